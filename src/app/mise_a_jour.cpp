// The per-frame update.
#include "app/mise_a_jour.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/about_window.hpp"
#include "app/channel_aliases.hpp"
#include "app/barre_menus.hpp"
#include "app/barres.hpp"
#include "app/canaux_calcules.hpp"
#include "app/stockage_windows.hpp"
#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "app/correction_gnss.hpp"
#include "laps/ui/lap_cutting_window.hpp"
#include "stockage/ui/donnees.hpp"
#include "map/ui/gps_map_window.hpp"
#include "laps/ui/circuits_window.hpp"
#include "gnss/ui/correction_window.hpp"
#include "app/video_window_windows.hpp"
#include "app/f1_windows.hpp"
#include "app/close_session.hpp"
#include "app/file_chooser.hpp"
#include "app/map_windows.hpp"
#include "app/fin_de_trame.hpp"
#include "map/ui/miniature_circuit.hpp"
#include "laps/ui/fusion_fichiers.hpp"
#include "plots/ui/drop_hint.hpp"
#include "platform/gui/draw_room.hpp"
#include "video/ui/engine_speed_window.hpp"
#include "scene3d/ui/render3d_window.hpp"
#include "app/engine_speed_estimate.hpp"
#include "studio/ui/studio_window.hpp"
#include "app/scene3d_windows.hpp"
#include "app/studio_windows.hpp"
#include "app/glossary.hpp"
#include "app/infos_seance.hpp"
#include "platform/gui/probe.hpp"
#include "app/liaisons.hpp"
#include "app/qxr_windows.hpp"
#include "app/mod.hpp"
#include "app/workspace_windows.hpp"
#include "app/options.hpp"
#include "app/palette.hpp"
#include "app/panneau_canaux.hpp"
#include "app/laps_windows.hpp"
#include "app/panels.hpp"
#include "formats/ui/folder_browser.hpp"
#include "app/signal_windows.hpp"
#include "formats/ui/reglages_import.hpp"
#include "qxr/ui/qxr_save_window.hpp"
#include "app/formats_windows.hpp"
#include "signal/ui/vehicle_profile_window.hpp"
#include "app/video_windows.hpp"
#include "app/time_window_requests.hpp"
#include "app/time_windows.hpp"
#include "app/studio_export.hpp"
#include "app/vchan_panel.hpp"
#include "base/i18n.hpp"
#include "session/session.hpp"
#include "theme.hpp"
#include "widgets/zoom.hpp"

void frame_language(App& app) { LANG.store(static_cast<std::uint8_t>(app.appearance.lang)); }

bool frame_zoom(App& app, platform::KeyQueue& keys) {
    if (!zoom_shortcuts(app.appearance.settings, keys)) return false;
    app.save_prefs();
    return true;
}

void frame_theme(App& app, ImGuiContext* context) {
    theme::ensure_applied(context, app.appearance.settings);
}

void recolour_series(App& app, std::uint8_t current) {
    if (current > 4) current = 0;
    if (app.appearance.series_palette == current) return;
    if (app.appearance.series_palette == 0xff) {
        app.appearance.series_palette = current;
        return;
    }
    const Palette& from =
        PALETTES[app.appearance.series_palette > 4 ? 0 : app.appearance.series_palette];
    const Palette& to = PALETTES[current];
    auto recolour = [&](platform::Color32& c) {
        for (std::size_t k = 0; k < 8; ++k) {
            if (c == from[k]) {
                c = to[k];
                return;
            }
        }
    };
    auto recolour_windows = [&](std::vector<PlotWindow>& windows) {
        for (PlotWindow& w : windows) {
            for (PlotCurve& c : w.curves) {
                platform::Color32 col{c.color[0], c.color[1], c.color[2], c.color[3]};
                recolour(col);
                c.color = {col.r, col.g, col.b, col.a};
            }
        }
    };
    // The live tab's windows, the floating ones and those of every stashed tab.
    recolour_windows(app.workspace.plot_windows);
    recolour_windows(app.workspace.floating_windows);
    for (TabRecord& tab : app.workspace.tabs) recolour_windows(tab.windows);
    for (CompareSelection& entry : app.data.compare_selection) recolour(entry.colour);
    app.appearance.series_palette = current;
}

void split_keys(App& app, const platform::KeyQueue& keys, bool text_focus) {
    if (!app.data.split_mode || text_focus) return;
    auto pressed = [&](platform::Key k) {
        return keys.has_press(k, platform::MOD_NONE, platform::MOD_ALL);
    };
    if (pressed(platform::Key::Escape)) {
        app.data.split_marks.clear();
        app.data.split_mode = false;
        app.data.split_confirm = false;
        return;
    }
    if (app.data.split_confirm) return;
    if (pressed(platform::Key::L) && app.data.session) {
        const double t = app.workspace.cursor_time;
        const bool near = std::any_of(app.data.split_marks.begin(), app.data.split_marks.end(),
                                      [&](double m) { return std::abs(m - t) <= 1e-6; });
        if (!near) {
            app.data.split_marks.push_back(t);
            std::sort(app.data.split_marks.begin(), app.data.split_marks.end());
        }
    }
    if ((pressed(platform::Key::Enter) || pressed(platform::Key::KpEnter)) &&
        !app.data.split_marks.empty())
        app.data.split_confirm = true;
}

bool video_accel_mirror(App& app) {
    std::uint8_t mode = video_accel_mode.load();
    if (mode > 2) mode = 0;
    if (mode == app.appearance.video_accel) return false;
    app.appearance.video_accel = mode;
    app.save_prefs();
    return true;
}

void carry_out_requests(App& app) {
    for (const MenuRequest& r : std::exchange(app.requests, {})) {
        using K = MenuRequestKind;
        switch (r.kind) {
            case K::Quit:
                app.quit_requested = true;
                break;
            case K::ApplyCuts:
                apply_cuts(app);
                break;
            case K::NewTimeWindow:
                new_time_window(app);
                break;
            case K::OpenImportSettings:
                open_import_settings_dialog(app);
                break;
            case K::SaveQxr:
                save_qxr_dialog(app);
                break;
            case K::LoadQxrMeta:
                if (r.path) load_qxr_meta_text(app.dialogs.qxr_meta, *r.path);
                break;
            case K::OpenQxrMetadataViewer:
                open_qxr_metadata_viewer(app);
                break;
            case K::ListFolderFiles:
                if (r.path) list_folder_files(app, *r.path);
                break;
            case K::BrowseFolder:
                browse_folder(app);
                break;
            case K::ImportVideoTelemetry:
                import_video_telemetry_dialog(app);
                break;
            case K::SpawnRoverListing:
                spawn_rover_listing(app.storage, app.data.gnss_settings.rover);
                break;
            case K::SpawnRoverUpload:
                spawn_rover_upload(app.storage, app.data.gnss_settings.rover,
                                   current_qxr_path(app.main_session()));
                break;
            case K::PickAnalysisFolder:
                pick_analysis_folder(app);
                break;
            case K::Count:
                break;
        }
    }
}

namespace {

// Whether the main session has a position source, looked for again only when the session, its
// channel count or the values counter changes.
bool session_has_position_source(const App& app) {
    if (!app.data.session) return false;
    (void)kept_position_source(app, *app.data.session);
    return app.kept_position_source[0].any;
}

// The central area: the viewport's work area between the tab strip and the status bar.
void central_area(App& app) {
    // The tab strip lies at the top of the panes' free rectangle, the central area below it.
    const platform::Rect free = central_area_rect(app);
    const float strip = tab_strip_height();
    ImGui::SetNextWindowPos({free.min.x, free.min.y + strip});
    ImGui::SetNextWindowSize({free.width(), std::max(1.0f, free.height() - strip)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("xelo_central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);
    // The tile tree of the active tab, or the floating windows over this otherwise empty panel.
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const platform::Rect area{{min.x + 4.0f, min.y + 2.0f},
                              {min.x + size.x - 4.0f, min.y + size.y}};
    const bool floating = !app.workspace.tiles_mode;
    if (!app.active_session()) {
        empty_state_text();
    } else if (!floating) {
        draw_tiled_windows(app, area);
    }
    // A recording open with nothing to show yet: say how to show something.
    const Workspace& ws = app.workspace;
    const bool nothing_shown = floating ? ws.plot_windows.empty() && ws.floating_windows.empty() &&
                                              !ws.map
                                        : ws.tile_panes.empty();
    if (app.active_session() && nothing_shown) {
        ImGui::SetCursorScreenPos(area.min);
        drop_channels_hint(
            tr("Double-cliquez un canal pour l'ouvrir, ou Fenêtres → Graphe temporel…",
               "Double-click a channel to open it, or Windows → Time graph…"));
    }
    ImGui::End();
    if (app.active_session() && floating) draw_floating_windows(app, area);
    if (floating) video_view_windows(app);
    // What the map produced: the picked lines are taken, a closed map is dropped.
    take_picked_lines(app);
    if (app.workspace.map && !app.workspace.map->open) app.workspace.map.reset();
}

// ImGui hands the keyboard to a window as it appears, and clears the active item of another
// window then, unless told not to: told so for as long as the active item is a text box (the
// flag lasts until the next item becomes active).
void keep_typing_box_active(ImGuiContext& g) {
    if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) g.ActiveIdNoClearOnFocusLoss = true;
}

}  // namespace

std::span<const platform::FontId> start_fonts() {
    using platform::FontFamily;
    static const platform::FontId fonts[] = {
        {18.0f, FontFamily::named("Geist-SemiBold")},    // the About window's title
        {14.0f, FontFamily::named("Geist-SemiBold")},    // pane headings
        {13.0f, FontFamily::named("Geist-SemiBold")},    // bar labels
        {12.0f, FontFamily::proportional()},             // small labels
        {12.0f, FontFamily::named("Geist-Medium")},      // chips
        {11.0f, FontFamily::named("GeistMono-Medium")},  // the zoom control, the key chips
        {12.5f, FontFamily::monospace()},                // a time window's readouts and chip
        {11.0f, FontFamily::monospace()},                // a time window's scale
    };
    return fonts;
}

void update_frame(App& app, ImGuiContext* context, platform::KeyQueue& keys) {
    // A text box being typed into (a drag or number field's, or any other) keeps the keyboard
    // until Enter, Escape or a click elsewhere: a window that appears meanwhile (the lap strip
    // when a typed threshold first cuts laps) would otherwise take the focus and end the typing
    // after its first key.
    keep_typing_box_active(*context);
    // 1. Render state: handed to the 3D render and video windows once they exist.
    // 2-4. Language, UI zoom shortcuts, theme.
    frame_language(app);
    frame_zoom(app, keys);
    frame_theme(app, context);
    // 5. Curve colours follow a change of palette.
    recolour_series(app, palette_index);
    // 6. Split-mode keys, unless a text field holds the keyboard.
    split_keys(app, keys, ImGui::GetIO().WantTextInput);
    // 7. The menu bar; its requests go to their owners as they land, Quit closes the window.
    const bool position_source = app.data.session && has_position_source(*app.data.session);
    menu_bar_panel(app, app.data.session.has_value(), position_source);
    carry_out_requests(app);
    // The file dialogs on screen: the answers that came in since the last frame act here.
    poll_file_choosers(app);
    // 8. Video-acceleration mirror, then the options and MapTiler key windows.
    video_accel_mirror(app);
    if (app.dialogs.options_open) options_window(app);
    maptiler_key_window(app);
    // 9. The About window, then the help page it asked for and the preferences it changed. The
    // preferences file's retries and notes are taken at this point, so that their texts reach
    // this frame's status bar.
    about_frame(app);
    app.poll_prefs();
    app.poll_rtcm_offer();
    // 10-20. Dialogs of data and import, of folders, downloads, circuits and video: the lap
    // cutting window, the circuit library and the geo-reference, the merge dialog, the import
    // settings window, the folder browser, the QXR metadata window and the session information
    // window, each followed by its effects.
    lap_cutting_window(app);
    circuits_window(app);
    georef_window(app);
    vehicle_profile_window(app);
    merge_dialog_frame(app);
    import_settings_window(app);
    folder_browser_window(app);
    folder_analysis_frame(app);
    // 17. The linked-video choice that a QXR file's folder analysis left.
    linked_video_choice_window(app);
    f1_dialog_frame(app);
    qxr_meta_window(app);
    session_info_window(app);
    // The GNSS correction window, the proposal, the automatic job and its chip; the rover data
    // folder's jobs and window.
    gnss_correction_frame(app);
    rover_data_frame(app);
    // 20. The no-overlap window of an imported video; the close-session window.
    no_overlap_window(app);
    close_session_window(app);
    // 21. Command palette (Ctrl+K); the chosen entry acts in this frame.
    command_palette_frame(app, keys);
    // 22. Tab switching with Alt and a digit.
    tab_keys(app, keys, ImGui::GetIO().WantTextInput);
    // 23. Comparison refresh of the distance and delta-time channels.
    refresh_comparison(app);
    // The video window's compared-lap lanes; the 3D view, on the active session and the shared
    // cursor; the 3D Render window, open or not (its loads are taken while it is open); then the
    // video window's clock, openings, sound and saving (its views come later), so that a cursor
    // the 3D windows moved reaches the video in the same frame.
    video_lanes_frame(app);
    scene3d_window_frame(app);
    splat_window_frame(app);
    video_window_frame(app);
    // The studio export's job: progress and its final message.
    poll_studio_export(app.studio_export,
                       [&app](const std::string& text) { app.append_status_message(text, false); });
    // 24. Layout presets.
    const bool text_focus = ImGui::GetIO().WantTextInput;
    layout_preset_step(app, keys, text_focus);
    // 25. Status bar.
    status_bar_panel(app);
    // 26-27. Lap strip, channel list pane.
    lap_strip_step(app, keys, text_focus);
    list_pane_panel(app, 220.0f);
    // 28. Fusion dock, right of the channel list; comparison panel.
    const bool fusion_wanted = fusion_dock_panel(app);
    compare_panel(app);
    // 29. Tab strip.
    tab_strip_panel(app);
    // 30. Data-window feeds and the map's overlays.
    feed_time_windows(app);
    feed_map_window(app);
    // 31. Curve refill, on one worker per stale window when several are.
    refill_time_windows(app);
    // 32. Central area.
    central_area(app);
    // 33. Data windows and their dialogs: the channel aliases and glossary windows, the split
    // confirmation, the virtual channel windows; the mini-map.
    aliases_window(app);
    glossary_window(app);
    split_confirm_window(app);
    virtual_channel_windows(app);
    // The engine-speed estimate kept in step with the video, then the estimator window.
    engine_speed_upkeep(app);
    engine_speed_window_frame(app);
    // The studio window, around its save schedule.
    studio_window_frame(app, keys);
    minimap_step(app);
    // 34-37. The end-of-frame steps: the fusion run asked for in this frame starts (replacing
    // one under way), a finished one is installed; the elevation job's answer; then the
    // workspace save.
    if (fusion_wanted) request_fusion(app);
    poll_fusion(app);
    poll_elevation_job(app);
    workspace_autosave(app);
    // Room in the draw lists for the next frames' drawings (numbers that change while playing).
    platform::keep_draw_list_room();
}

namespace {

// What the whole-program tests read of the frame's state besides its texts (probe.hpp).
void probe_state(const App& app) {
    if (!probe::on()) return;
    probe::value("status", app.status_message.value_or(""));
    probe::value("file_error", app.file_error.value_or(""));
    probe::value("session", app.data.session ? app.data.session->source : std::string());
    probe::value("video", app.video ? app.video->path.string() : "");
    probe::value("typing", ImGui::GetIO().WantTextInput ? "1" : "0");
    char text[64] = "";
    if (const auto& period = app.workspace.follow_period) {
        std::snprintf(text, sizeof text, "%.17g %.17g", period->first, period->second);
    }
    probe::value("time_window", text);
    text[0] = '\0';
    if (const auto& ref = app.data.chosen_delta_ref) {
        // The file (-1: the main one) and the lap.
        std::snprintf(text, sizeof text, "%d %d", ref->first ? static_cast<int>(*ref->first) : -1,
                      ref->second ? static_cast<int>(*ref->second) : -1);
    }
    probe::value("delta_ref", text);
}

}  // namespace

void App::update(platform::Frame& frame) {
    update_frame(*this, ImGui::GetCurrentContext(), platform::frame_keys());
    probe_state(*this);
    if (quit_requested) frame.close();
}
