/*
 * Asks for confirmation before closing the open session, then clears what depended on it, both in
 * memory and in the saved workspace record. close_session_window collects one frame's clicks and
 * hands them to apply_close_session once the window has ended. On confirmation the order matters:
 * close_session resets the status message, the closing message is set next, and
 * forget_saved_session then appends its notes to it. The same layout choice governs the live
 * windows and the saved record.
 */
#include "app/close_session.hpp"

#include <imgui.h>

#include <filesystem>

#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "app/video_window_windows.hpp"
#include "app/fin_de_trame.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "platform/gui/color.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_file.hpp"

namespace {

std::string s(std::string_view v) { return std::string(v); }

// The workspace file follows the closed session: its video goes (the next file opened, or the
// next run, must not bring it back) and, with `reset_layout`, its layout too; the file's other
// settings stay. Nothing is written when the file could not be read or the last restore from it
// stopped half-way.
void forget_saved_session(App& app, bool reset_layout) {
    WorkspaceAutosave& autosave = workspace_autosave_store(app);
    if (!autosave.restore_failed) {
        // The record is loaded, altered and written back whole, which is how the settings not
        // touched here survive.
        if (std::optional<LayoutConfig> record = autosave.store.load()) {
            record->video.reset();
            if (reset_layout) clear_layout_record(*record, tr("Panneau 1", "Panel 1"));
            autosave.store.autosave(*record, app.options_ui.maptiler_key);
        }
    }
    // Outside the test on purpose of order: notes are passed on whether or not the record was
    // loaded or written, so a failed read is still reported.
    for (StatusNote& n : autosave.store.take_notes())
        app.append_status_message(std::move(n.text), n.is_error);
}

}  // namespace

CloseSessionView close_session_view(const App& app) {
    CloseSessionView v;
    if (app.data.session) {
        const std::string& source = app.data.session->source;
        const std::filesystem::path p(source);
        // "/data/run.csv" gives "run.csv"; a source with no last component, such as one ending in
        // a separator, is shown in full.
        v.file_name = p.has_filename() ? p.filename().string() : source;
    }
    v.compared_files = app.data.compared_files.size();
    v.video_open = app.video.has_value();
    return v;
}

void close_session(App& app, bool reset_tabs) {
    SessionLaps& d = app.data;
    // Called while d.session still exists; the reset comes just after.
    forget_recording(app);
    d.session.reset();
    d.installed_cals.clear();
    d.compare_mode = false;
    // What waited for the recording goes with it: the merge list, the linked-video choice, the
    // video import whose clocks met none of its instants, and the video itself.
    app.dialogs.merge_sources.clear();
    app.dialogs.linked_video_choice.reset();
    app.dialogs.pending_telemetry_import.reset();
    drop_video_window(app);
    app.workspace.map.reset();
    // The next recording's time windows start on its own whole range, not on this one's zoom.
    forget_shared_views(app);
    app.status_message.reset();
    app.status_is_error = false;
    Workspace& w = app.workspace;
    if (reset_tabs) {
        w.plot_windows.clear();
        w.floating_windows.clear();
        w.tabs.clear();
        // The tab list is never left empty: one blank tab takes the place of the old ones, and
        // active_tab 0 points at it.
        w.tabs.push_back({std::string(tr("Panneau 1", "Panel 1")), {}, std::nullopt});
        w.active_tab = 0;
        w.tab_rename.reset();
        // Counting can start again from 0 because the map, the plot windows, the floating windows
        // and the tabs that held numbered windows are all gone.
        w.window_counter = 0;
        w.focused_pane.reset();
        w.maximised_pane.reset();
    } else {
        // The windows stay and fill up with the next file; what their reports kept was this one's.
        auto forget_reports = [](std::vector<PlotWindow>& windows) {
            // Fresh default objects replace the reports and caches, while the window itself and
            // the rest of its settings are kept.
            for (PlotWindow& pw : windows) {
                pw.reports = LapReportsState{};
                pw.delta_cache = DeltaCache{};
                pw.corner_cache = CornerCache{};
            }
        };
        // Three places hold windows: the live list, the floating list and each tab's own list.
        // Missing one would leave results of the closed recording on show there.
        forget_reports(w.plot_windows);
        forget_reports(w.floating_windows);
        for (TabRecord& t : w.tabs) forget_reports(t.windows);
    }
    app.save_prefs();
    // Comes last, once the session is gone and the window lists are final, so that curves in the
    // windows that stay are not left bound to the closed recording.
    app.rebind_all_curves();
}

void apply_close_session(App& app, const CloseSessionActions& actions) {
    if (actions.confirm) {
        // Confirmation is handled first and returns, so it prevails over a cancel or a closed
        // window reported in the same frame.
        close_session(app, app.dialogs.close_resets_layout);
        app.dialogs.close_session_open = false;
        // Must follow close_session, which clears the status message.
        app.status_message = s(tr("Séance fermée.", "Session closed."));
        app.status_is_error = false;
        forget_saved_session(app, app.dialogs.close_resets_layout);
        return;
    }
    if (actions.cancel || actions.closed) app.dialogs.close_session_open = false;
}

void close_session_window(App& app) {
    if (!app.dialogs.close_session_open) return;
    // Built again each frame, so the file name, the number of compared files and the video line
    // follow the current state.
    const CloseSessionView view = close_session_view(app);
    CloseSessionActions a;
    bool open = true;
    const std::string title = s(tr("Fermer la séance", "Close the session")) + "###fermer_seance";
    ImGui::SetNextWindowSize({480.0f, 0.0f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoCollapse)) {
        // The window sizes itself to its content, so the text needs a fixed wrap position;
        // TextWrapped keeps one that is already set.
        ImGui::PushTextWrapPos(460.0f);
        ImGui::TextWrapped("%s", trf("« {} » va être fermé, avec sa découpe de tours et ses "
                                     "canaux calculés.",
                                     "“{}” will be closed, along with its lap splitting and its "
                                     "computed channels.",
                                     view.file_name)
                                     .c_str());
        if (view.compared_files > 0)
            ImGui::TextWrapped("%s", trf("{} fichier(s) de comparaison seront retirés.",
                                         "{} comparison file(s) will be removed.",
                                         view.compared_files)
                                         .c_str());
        if (view.video_open)
            ImGui::TextUnformatted(s(tr("La vidéo sera fermée.", "The video will be closed.")).c_str());
        ImGui::Dummy({0.0f, 6.0f});
        // Writes straight into the dialog state, so the choice is remembered after a cancel; it
        // takes effect only on confirmation.
        ImGui::Checkbox(s(tr("Réinitialiser aussi la disposition (fenêtres et onglets)",
                             "Also reset the layout (windows and tabs)"))
                            .c_str(),
                        &app.dialogs.close_resets_layout);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", s(tr("Décoché, les fenêtres restent en place et se "
                                         "remplissent au prochain fichier ouvert",
                                         "Unchecked, the windows stay put and fill up with the "
                                         "next file opened"))
                                        .c_str());
        ImGui::Dummy({0.0f, 4.0f});
        ImGui::PushStyleColor(ImGuiCol_Text,
                              ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("%s", s(tr("Préférences conservées : thème, langue, alias, glossaire, "
                                      "canaux virtuels, réglages de fusion et de véhicule, "
                                      "circuits.",
                                      "Kept: theme, language, aliases, glossary, virtual "
                                      "channels, fusion and vehicle settings, circuits."))
                                     .c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ImGui::Dummy({0.0f, 10.0f});
        a.confirm = icon_menu_button("x", tr("Fermer", "Close")).clicked;
        ImGui::SameLine();
        a.cancel = ImGui::Button(s(tr("Annuler", "Cancel")).c_str());
    }
    ImGui::End();
    // `open` turns false when the title bar's close button is used, which counts as a cancel. If
    // Begin returned false, the two button flags keep their initial values.
    a.closed = !open;
    // Runs after End, so the session the text describes is not torn down while the window is being
    // drawn.
    apply_close_session(app, a);
}
