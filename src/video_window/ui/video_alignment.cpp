/*
 * Writes the texts that explain how a video lies in time against the open file. The information
 * rows are built on each call and need the caller's two-column table to be open, while the
 * warning's texts are kept between frames.
 */
#include "video_window/ui/video_alignment.hpp"

#include <imgui.h>

#include <string>

#include "base/i18n.hpp"
#include "theme.hpp"
#include "video/video_gap.hpp"
#include "video_window/ui/kept_icon.hpp"
#include "video_window/video_window_state.hpp"

namespace {

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void info_row(std::string_view label, std::string_view value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text(label);
    ImGui::TableNextColumn();
    text(value);
}

}  // namespace

void video_info_panel(const std::optional<std::pair<double, double>>& file_span,
                      std::string_view file_name,
                      const std::optional<std::pair<double, double>>& video_span,
                      std::string_view video_name, double gap_s) {
    info_row(tr("Fichier ouvert", "Open file"),
             std::string(file_name) + "   " + utc_span_text(file_span));
    info_row(tr("Vidéo", "Video"), std::string(video_name) + "   " + utc_span_text(video_span));
    info_row(tr("Écart", "Gap"), format_gap(gap_s));
}

void cursor_outside_warning(double gap_s, double gap_h, ViewTexts& kept) {
    // The language is part of both keys, so switching it remakes the texts though the gap stands
    // still.
    const double lang = LANG.load(std::memory_order_relaxed);
    const std::string& outside =
        kept.outside.get({gap_s, lang}, [&] { return cursor_outside_text(gap_s); });
    // A missing hint is kept as an empty string, so it is not asked for again either, and the
    // warning ends after its first line.
    const std::string& hint =
        kept.hint.get({gap_h, lang}, [&] { return local_clock_hint(gap_h).value_or(""); });
    const auto& p = current_palette();
    kept_icon_label("triangle-alert", p[47], outside);
    if (hint.empty()) return;
    // Wrapped at the wrap position in force, else at the window's edge.
    ImGui::TextWrapped("%s", hint.c_str());
}
