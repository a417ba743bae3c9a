// The studio's export controls.
#include "studio/ui/export_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "laps/ui/lap_strip.hpp"
#include "base/i18n.hpp"
#include "base/keyed_text.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/probe.hpp"
#include "platform/gui/style.hpp"
#include "theme.hpp"

namespace {

// Makes an owned, null-terminated string of a view, for the ImGui calls that take a C string and
// for the functions here that return std::string.
std::string s(std::string_view v) { return std::string(v); }

// The longest prefix of `text` of at most `max` bytes that does not end inside a UTF-8 sequence.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max) {
    // Past this return, `max` is below text.size(), so text[n] in the loop stays inside the view.
    if (text.size() <= max) return text.size();
    // Looks at the first byte left out: while it is a continuation byte, the cut would split a
    // character. For "aé" (61 C3 A9) and max 2, text[2] is A9, so n drops to 1, where C3 starts a
    // character, and "a" is kept.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

std::string definition_text(Definition d) {
    const DefinitionInfo info = definition_info(d);
    return rfmt("{} ({}×{})", info.label, info.width, info.height);
}

std::string_view codec_text(Codec c) { return c == Codec::hevc ? "HEVC (H.265)" : "H.264"; }

std::string_view encoder_text(Encodeur e) {
    return e == Encodeur::processeur ? tr("Processeur", "Processor")
                                     : tr("Carte graphique", "Graphics card");
}

std::uint32_t shown_bitrate(const ReglagesExport& settings) {
    // A stored 0 means the rate follows the definition: changing the definition then changes the
    // rate shown, until a value is dragged in studio_settings_panel.
    return settings.debit_mbps ? settings.debit_mbps
                               : definition_info(settings.definition).default_mbps;
}

std::string export_summary_text(const ReglagesExport& settings, const LapRangeSummary& laps) {
    std::string range;
    // The lap range is named only when the session has laps; a lap range chosen on a session
    // without laps reads as the whole video.
    if (settings.plage == Plage::tours && !laps.session_laps.empty()) {
        range = laps.has_span ? rfmt("{}{}{}", laps.ticked, tr(" tour(s), ", " lap(s), "),
                                     format_lap_time(laps.span_s))
                              : s(tr("aucun tour coché", "no lap ticked"));
    } else {
        range = s(tr("film entier", "whole video"));
    }
    return rfmt("{} · {} · {} · {}", definition_text(settings.definition),
                codec_text(settings.codec), encoder_text(settings.encodeur), range);
}

double export_rate(std::uint64_t done, std::optional<double> elapsed_s) {
    // The negated comparison also refuses NaN, which `<= 0` would let through to the division.
    if (!elapsed_s || !(*elapsed_s > 0)) return 0.0;
    return static_cast<double>(done) / *elapsed_s;
}

std::string export_progress_text(std::uint64_t done, std::uint64_t total,
                                 std::optional<double> elapsed_s) {
    const double rate = export_rate(done, elapsed_s);
    // The counts are unsigned, so a `done` past `total` would wrap to a huge remainder; it gives 0
    // frames left.
    const double left_frames = total > done ? static_cast<double>(total - done) : 0.0;
    // 60 of 300 frames in 10 s make 6 frames a second, and the 240 left take 40 s. With no rate
    // yet the time left is shown as 0 and nothing is divided by zero.
    const double left_s = rate > 0 ? left_frames / rate : 0.0;
    if (english()) {
        return rfmt("Export: {} / {} frames · {:.1} fps · {} left", done, total, rate,
                    format_lap_time(left_s));
    }
    return rfmt("Export : {} / {} images · {:.1} i/s · reste {}", done, total, rate,
                format_lap_time(left_s));
}

bool gpmf_filter_matches(std::string_view filter, std::string_view name) {
    // An empty or blank filter trims to nothing and matches every name. Otherwise both sides are
    // lower-cased, so " GpS " finds "QXR_GPS".
    const std::string f = to_lower(trim(filter));
    return f.empty() || to_lower(name).find(f) != std::string::npos;
}

void set_gpmf_channel(std::vector<std::string>& chosen, std::string_view name, bool ticked) {
    if (ticked) {
        // Does not look for the name first: gpmf_channel_list passes true only after failing to
        // find it. The list is therefore in ticking order, not in channel order.
        chosen.emplace_back(name);
    } else {
        std::erase(chosen, std::string(name));
    }
}

void export_lap_list(bool enabled, const LapRangeSummary& laps, std::set<std::size_t>& ticked) {
    ImGui::BeginDisabled(!enabled);
    // The right edge in the window's own coordinates, the same as GetCursorPosX. It is taken
    // before the first box because the room left shrinks as the cursor moves along the row.
    const float right = ImGui::GetContentRegionAvail().x + ImGui::GetCursorPosX();
    const ImGuiStyle& st = ImGui::GetStyle();
    for (std::size_t i = 0; i < laps.session_laps.size(); ++i) {
        const ExportLapEntry& lap = laps.session_laps[i];
        // The index separates the ids of two laps that carry the same label.
        ImGui::PushID(static_cast<int>(i));
        // A box that would pass the right edge starts the next line.
        const float w = ImGui::GetFrameHeight() + st.ItemInnerSpacing.x +
                        ImGui::CalcTextSize(lap.label.c_str()).x;
        if (i > 0) {
            // Goes back to the previous row first, so that the cursor tells where this box would
            // start. With the edge at 300, a box 70 wide starting at 250 would end at 320 and
            // moves to a new line.
            ImGui::SameLine();
            if (ImGui::GetCursorPosX() + w > right) ImGui::NewLine();
        }
        // The set is the only state; the check box flips this copy and the change is carried back
        // by index.
        bool on = ticked.contains(i);
        if (ImGui::Checkbox(lap.label.c_str(), &on)) {
            if (on) {
                ticked.insert(i);
            } else {
                ticked.erase(i);
            }
        }
        // Without this flag the lap times could not be read while the list is disabled.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::SetTooltip("%s", format_lap_time(lap.end - lap.start).c_str());
        }
        ImGui::PopID();
    }
    if (ImGui::Button(tr("Tous", "All").data())) {
        // The set is replaced, not added to, so an index ticked earlier that is not in the new
        // list does not survive.
        const auto all = index_range_list(0, laps.session_laps.size());
        ticked = std::set<std::size_t>(all.begin(), all.end());
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Aucun", "None").data())) ticked.clear();
    ImGui::EndDisabled();
}

namespace {

// One label cell and one combo cell, so it must run inside a table. The memo below is shared by
// every call with the same T and N, and its key holds the value and the language but not `text`:
// two rows of one type need the same text function.
template <class T, std::size_t N>
void combo_row(const char* label, const char* id, T& value, const T (&choices)[N],
               std::string (*text)(T)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    // The shown choice's text, made again only when the choice or the language changes (one
    // memo per kind of choice: each is asked once a frame).
    static KeyedText<std::pair<T, bool>> shown;
    const std::string& preview = shown.get({value, english()}, [&] { return text(value); });
    // EndCombo may be called only when BeginCombo returned true, hence the early return for a
    // closed combo. The texts of the choices are made only while the list is open.
    if (!ImGui::BeginCombo(id, preview.c_str())) {
        probe::item(id + 2);  // the id without its "##"
        return;
    }
    for (const T c : choices) {
        if (ImGui::Selectable(text(c).c_str(), c == value)) value = c;
    }
    ImGui::EndCombo();
}

// combo_row takes a plain function returning std::string; codec_text and encoder_text return
// views, so they need these wrappers to fit.
std::string def_label(Definition d) { return definition_text(d); }
std::string codec_label(Codec c) { return s(codec_text(c)); }
std::string encoder_label(Encodeur e) { return s(encoder_text(e)); }

}  // namespace

void studio_settings_panel(ReglagesExport& settings) {
    // The order of each array is the order of its drop-down list.
    static constexpr Definition kDefs[] = {Definition::hd720, Definition::hd, Definition::trois_k,
                                           Definition::quatre_k};
    static constexpr Codec kCodecs[] = {Codec::h264, Codec::hevc};
    static constexpr Encodeur kEncoders[] = {Encodeur::carte, Encodeur::processeur};
    combo_row(tr("Définition", "Resolution").data(), "##studio_def", settings.definition, kDefs,
              def_label);
    combo_row("Codec", "##studio_codec", settings.codec, kCodecs, codec_label);
    combo_row(tr("Encodage", "Encoding").data(), "##studio_enc", settings.encodeur, kEncoders,
              encoder_label);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(tr("Débit", "Bitrate").data());
    ImGui::TableNextColumn();
    // DragInt edits an int, so it works on a copy that starts at the rate in force, default
    // included.
    int rate = static_cast<int>(shown_bitrate(settings));
    // The copy is stored only when the field was changed. Merely showing a default rate leaves
    // `debit_mbps` at 0, still tied to the definition.
    if (ImGui::DragInt("##studio_debit", &rate, 0.2f, 2, 200, "%d Mb/s",
                       ImGuiSliderFlags_AlwaysClamp)) {
        // Clamped before the cast, so a negative number cannot become a huge unsigned one. The
        // lower bound of 2 also keeps the field from storing 0, which would mean the default.
        settings.debit_mbps = static_cast<std::uint32_t>(std::clamp(rate, 2, 200));
    }
}

void telemetry_filter_row(std::vector<std::string>& chosen, std::string& filter,
                          std::size_t chosen_count) {
    char buf[256];
    // A longer filter is cut at a character boundary, never inside a UTF-8 sequence.
    const std::size_t n = utf8_prefix_length(filter, sizeof buf - 1);
    // string::copy writes no terminator. `n` is at most 255, which leaves the last byte of the
    // buffer for it.
    filter.copy(buf, n);
    buf[n] = '\0';
    ImGui::SetNextItemWidth(150);
    if (ImGui::InputTextWithHint("##telemetry_filter", s(tr("Filtrer…", "Filter…")).c_str(), buf,
                                 sizeof buf)) {
        // The string is replaced only on an edit, so a filter too long for the buffer keeps its
        // full length, and keeps filtering by it, until someone types.
        filter = buf;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(chosen_count == 0);
    // Empties the whole choice, including the channels that the current filter hides from the
    // list.
    if (ImGui::Button(s(tr("Aucun", "None")).c_str())) chosen.clear();
    ImGui::EndDisabled();
}

void gpmf_channel_list(const SessionData* session, std::vector<std::string>& chosen,
                       std::string& filter) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        s(tr("Rangées dans la télémétrie GoPro du film exporté, au temps de l'image : lisibles "
             "par Ostrale (canaux QXR_…) et par les outils GoPro.",
             "Stored in the exported video's GoPro telemetry, timed with the picture: readable "
             "by Ostrale (QXR_… channels) and by GoPro tools."))
            .c_str());
    ImGui::PopTextWrapPos();
    // Without a session there are no channels to list; `chosen` and `filter` stay as they are for
    // the next one.
    if (!session) {
        ImGui::TextUnformatted(tr("Pas de séance ouverte.", "No session open.").data());
        return;
    }
    telemetry_filter_row(chosen, filter, chosen.size());
    // EndChild must be called whatever BeginChild returned, unlike EndCombo and EndTable; the
    // result only tells whether the contents are worth building.
    if (ImGui::BeginChild("studio_gpmf_liste", ImVec2(0, 180), false)) {
        for (std::size_t i = 0; i < session->channels.size(); ++i) {
            const std::string& name = session->channels[i].name;
            if (!gpmf_filter_matches(filter, name)) continue;
            // The id is the channel's index in the session, not its place among the filtered rows,
            // so it does not change as the filter is typed.
            ImGui::PushID(static_cast<int>(i));
            // The tick is found again by name each frame. A chosen name that the open session
            // lacks gets no box, but it stays in `chosen`.
            bool on = std::find(chosen.begin(), chosen.end(), name) != chosen.end();
            if (ImGui::Checkbox(name.c_str(), &on)) set_gpmf_channel(chosen, name, on);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

namespace {

// The message row: one line, cut with "…" to the room left on the row, the whole message on
// hover when it holds more than that line shows. The texts are made again only when the message
// or the room changes.
void export_message(ExportMessageRow& row, const std::string& text, bool error,
                    const std::vector<std::string>& notes) {
    ImGui::SameLine(0.0f, 12.0f);
    ImGui::AlignTextToFramePadding();
    // At least 1, so it never equals the -1 that a new ExportMessageRow starts with: the first
    // call lays the texts out without a flag of its own.
    const float room = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (row.room != room || row.source.text != text || row.source.error != error ||
        row.source.notes != notes) {
        row.source = ExportOutcome{text, error, notes};
        row.room = room;
        const std::string line = export_outcome_line(row.source);
        row.full = export_outcome_full(row.source);
        row.shown = line;
        if (ImGui::CalcTextSize(line.c_str()).x > room) {
            const std::string_view ellipsis = "\u2026";
            // Negative when the room is narrower than the ellipsis itself; the loop then runs down
            // to n = 0 and the ellipsis stands alone.
            const float keep = room - ImGui::CalcTextSize(ellipsis.data()).x;
            // Cut at a character boundary, never inside a UTF-8 sequence.
            std::size_t n = line.size();
            while (n > 0 && ImGui::CalcTextSize(line.data(), line.data() + n).x > keep) {
                // One step back, then on over continuation bytes to the start of a character. In
                // "caché" n goes from 6 to 5 (A9) and on to 4 (C3), which leaves "cach".
                do --n;
                while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80);
            }
            row.shown = line.substr(0, n) + std::string(ellipsis);
        }
    }
    probe::value("export_message", row.full);
    if (error) {
        ImGui::PushStyleColor(ImGuiCol_Text,
                              platform::to_imgui_vec4(platform::style().visuals.error_fg_color));
    }
    ImGui::TextUnformatted(row.shown.c_str());
    if (error) ImGui::PopStyleColor();
    // The hover test is about the last item drawn, so it has to follow the message text directly.
    if (row.shown != row.full && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
        ImGui::TextUnformatted(row.full.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

}  // namespace

void export_dialog(const ReglagesExport& settings, bool has_video, StudioExportState& state) {
    const Palette& pal = current_palette();
    if (!state.job) {
        ImGui::BeginDisabled(!has_video);
        ImGui::PushFont(platform::font({20.0f, platform::FontFamily::proportional()}));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, platform::to_imgui_vec4(pal[23]));
        // The hovered colour is the resting one, so the button does not change under the pointer.
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, platform::to_imgui_vec4(pal[23]));
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(pal[28]));
        // Both labels are literals: the identity suffix goes with each.
        const char* label = tr("Exporter…##studio_exporter", "Export…##studio_exporter").data();
        // The last argument leaves out what follows "##", so the id suffix does not widen the
        // button.
        const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        if (ImGui::Button(label, ImVec2(std::max(200.0f, text.x + 2 * pad.x),
                                                std::max(44.0f, text.y + 2 * pad.y)))) {
            // Only raises the flag. Nothing in this function starts a job or lowers the flag
            // again; that is for the owner of the state.
            state.requested = true;
        }
        ImGui::PopStyleColor(3);
        ImGui::PopStyleVar();
        ImGui::PopFont();
        ImGui::EndDisabled();
        // The button is still the last item after EndDisabled. The flag lets the tooltip tell why
        // the button is greyed out when there is no video.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::SetTooltip(
                "%s",
                has_video
                    ? s(tr("Réencode la mise en page image par image. Le son, la télémétrie "
                           "GoPro, le timecode et la date d'origine sont gardés, décalés du "
                           "début de la portion.",
                           "Re-encodes the layout frame by frame. The original sound, GoPro "
                           "telemetry, timecode and date are kept, shifted by the start of "
                           "the range."))
                          .c_str()
                    : s(tr("Pas de vidéo dans la séance.", "No video in the session.")).c_str());
        }
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        // Made again only when what it sums up changes.
        static KeyedText<std::tuple<Definition, Codec, Encodeur, Plage, std::size_t, bool,
                                    std::uint64_t, std::size_t, bool>>
            summary;
        const LapRangeSummary& laps = state.laps;
        // The key must hold all that export_summary_text shows, or the text goes stale; the bit
        // rate is absent because the summary does not show it. The span goes in as its bits, so
        // the comparison is exact.
        ImGui::TextUnformatted(
            summary
                .get({settings.definition, settings.codec, settings.encodeur, settings.plage,
                      laps.ticked, laps.has_span, std::bit_cast<std::uint64_t>(laps.span_s),
                      laps.session_laps.size(), english()},
                     [&] { return export_summary_text(settings, laps); })
                .c_str());
    } else {
        ImGui::PushFont(platform::font({17.0f, platform::FontFamily::proportional()}));
        const std::string label = s(tr("Annuler", "Cancel")) + "##studio_annuler";
        const ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        if (ImGui::Button(label.c_str(), ImVec2(std::max(120.0f, text.x + 2 * pad.x),
                                                std::max(40.0f, text.y + 2 * pad.y)))) {
            // The row stays in its running form after the click, until the owner of the state
            // clears `state.job`.
            state.job->cancel();
        }
        ImGui::PopFont();
        ImGui::SameLine();
        const std::uint64_t done = state.progress.done, total = state.progress.total;
        // A total of 0, before any progress is known, gives an empty bar instead of 0 / 0. The
        // division is made in double because large frame counts do not fit a float exactly; 60 of
        // 300 gives 0.2.
        const float fraction = total == 0
                                   ? 0.0f
                                   : std::min(1.0f, static_cast<float>(static_cast<double>(done) /
                                                                       static_cast<double>(total)));
        // Left empty until the start instant is known; export_progress_text then shows a rate of
        // 0.
        std::optional<double> elapsed;
        if (state.started) {
            elapsed =
                std::chrono::duration<double>(StudioExportState::Clock::now() - *state.started)
                    .count();
        }
        const float width = std::min(520.0f, ImGui::GetContentRegionAvail().x);
        ImGui::ProgressBar(fraction, ImVec2(width, 26.0f),
                           export_progress_text(done, total, elapsed).c_str());
    }
    static const std::string kNone;
    // While a job runs only its notices are shown, and the previous outcome is held back. Both
    // cases can share one message row because a frame draws at most one of them, and a change of
    // source makes its texts again.
    if (state.job) {
        if (!state.notices.empty()) export_message(state.message_row, kNone, false, state.notices);
    } else if (state.last_message) {
        const ExportOutcome& m = *state.last_message;
        export_message(state.message_row, m.text, m.error, m.notes);
    }
}
