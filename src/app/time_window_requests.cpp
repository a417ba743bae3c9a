/*
 * Applies what the plot windows and the split confirmation asked for, once drawing has filled in
 * the requests. Each request is taken out of its holder as it is read, so it acts once. Cuts from
 * both sources pass through the same conversion from cursor time to recording time, join the
 * manual cuts of the lap configuration, and take effect through the post-load set-up.
 */
#include "app/time_window_requests.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/chargement.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "laps/laps.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/style.hpp"
#include "session/session.hpp"
#include "plots/time_menu_state.hpp"
#include "session/vchan.hpp"

double comparison_shift(const App& app) {
    if (!app.data.compare_mode) return 0.0;
    for (const CompareSelection& entry : app.data.compare_selection) {
        if (entry.file) continue;
        // With a lap starting at 120 s and an offset of 1.5 s the shift is 118.5 s, so a cursor at
        // 10 s means 128.5 s in the recording. A missing lap gives 0 without trying later entries.
        if (entry.lap && *entry.lap < app.data.laps.size())
            return app.data.laps[*entry.lap].start - entry.offset_s;
        return 0.0;
    }
    return 0.0;
}

double cursor_to_session_time(const App& app, double t) {
    // Segments take precedence: the comparison shift is not added on top of them.
    if (!app.data.cut_segments.empty()) return cut_to_raw_time(app.data.cut_segments, t);
    return t + comparison_shift(app);
}

void apply_time_window_requests(App& app) {
    WindowRequests r = take_window_requests(app.workspace.plot_windows);
    for (std::string& text : r.status_texts) app.append_status_message(std::move(text), false);
    std::optional<std::pair<double, double>> zoom;
    double shift = 0.0;
    for (PlotWindow& w : app.workspace.plot_windows) {
        if (auto z = std::exchange(w.zoom_all_request, std::nullopt)) zoom = z;
        shift += std::exchange(w.shift_request, std::nullopt).value_or(0.0);
    }
    // Done before the cuts are converted, because comparison_shift reads this offset.
    const auto selected = app.data.mouse_offset_selection;
    if (shift != 0.0 && selected && *selected < app.data.compare_selection.size())
        app.data.compare_selection[*selected].offset_s += shift;
    if (zoom && zoom->first < zoom->second)
        set_time_windows_x_range(app.workspace.plot_windows, app.workspace.cursor_time, zoom->first,
                                 zoom->second);
    // Requests were already taken above, so without a session calibrations and cuts are dropped.
    if (!app.data.session) return;
    SessionData& session = *app.data.session;
    bool calibrated = false;
    for (const ChannelCalEdit& e : r.calibrations) {
        // The |= does not short-circuit, so every edit is applied even after one has succeeded.
        calibrated |= apply_channel_cal_edit(session, e);
        if (app.data.cut_session) apply_channel_cal_edit(*app.data.cut_session, e);
    }
    if (calibrated) {
        // A formula reading a calibrated channel changes with it.
        recompute_virtual_channels(session);
        if (app.data.cut_session) recompute_virtual_channels(*app.data.cut_session);
        app.rebind_all_curves();
    }
    // All cuts are converted before the set-up runs, and it runs once however many were added.
    bool cut = false;
    for (const double t : r.cuts)
        cut |= add_manual_cut(app.data.lap_config.manual, cursor_to_session_time(app, t));
    if (cut) after_load_setup(app);
}

void apply_split_marks(App& app) {
    SessionLaps& d = app.data;
    std::vector<double>& manual = d.lap_config.manual;
    for (const double t : std::exchange(d.split_marks, {})) {
        // Marks are cursor times, taken to the recording as the windows' cut requests are.
        const double raw = cursor_to_session_time(app, t);
        // A NaN would break the ordering std::sort relies on.
        if (std::isfinite(raw)) manual.push_back(raw);
    }
    std::sort(manual.begin(), manual.end());
    std::vector<double> merged;
    // Compares with the last kept cut, not the previous one: of 10, 10.0000006 and 10.0000012, the
    // second is dropped and the third stays, 1.2e-6 from the first. Earlier manual cuts are merged
    // too.
    for (const double t : manual)
        if (merged.empty() || t - merged.back() >= 1e-6) merged.push_back(t);
    manual = std::move(merged);
    d.split_confirm = false;
    d.split_mode = false;
    after_load_setup(app);
}

void split_confirm_window(App& app) {
    if (!app.data.split_confirm) return;
    bool open = true;
    bool apply = false;
    bool cancel = false;
    // ImGui takes the window's identity from the part after ###, so a change of language keeps the
    // same window.
    const std::string title =
        std::string(tr("Valider la découpe", "Confirm split")) + "###split_confirm";
    ImGui::SetNextWindowSize({0, 0});
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings)) {
        const std::string question =
            std::string(tr("Appliquer", "Apply")) + " " +
            std::to_string(app.data.split_marks.size()) + " " +
            std::string(tr("coupe(s) au fichier ?", "cut(s) to the file?"));
        ImGui::TextUnformatted(question.c_str());
        ImGui::Dummy({0.0f, 4.0f});
        ImGui::PushFont(
            platform::font(platform::style().text_font(platform::TextStyle::monospace())));
        for (const double t : app.data.split_marks) ImGui::Text("\xE2\x80\xA2 %.3f s", t);
        ImGui::PopFont();
        ImGui::Separator();
        confirm_row(apply, cancel);
    }
    // ImGui requires End whatever Begin returned.
    ImGui::End();
    if (!open) cancel = true;
    // Acted on after the window is finished, since applying empties the list drawn above; apply
    // wins over a cancel in the same frame.
    if (apply) {
        apply_split_marks(app);
    } else if (cancel) {
        app.data.split_confirm = false;
    }
}
