/*
 * Draws the confirmation dialog for closing the open session and carries out the closing. On each
 * frame the dialog is open, the window function takes a fresh view of the session, draws from it,
 * gathers the clicks into an actions struct and applies them after the window has ended.
 * Confirming empties the session data and, if the box is ticked, resets the layout both in memory
 * and in the workspace file. Cancelling or using the close button only lowers the open flag in
 * `app.dialogs`.
 */
#include "app/fermer_seance.hpp"

#include <imgui.h>

#include <filesystem>

#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "app/fin_de_trame.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "platform/gui/color.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"
#include "workspace.hpp"
#include "workspace_file.hpp"

namespace {

// Makes an owning, null-terminated copy, since a string_view's data need not end in a null and
// ImGui reads C strings. A pointer taken from the temporary lasts until the end of the full
// expression, which covers the call it is passed to.
std::string s(std::string_view v) { return std::string(v); }

// The workspace file's layout goes with the one in memory, so that the next file opened does
// not bring it back; the file's other settings stay. Nothing is written when the file could not
// be read or the last restore from it stopped half-way.
void forget_saved_layout(App& app) {
    WorkspaceAutosave& autosave = workspace_autosave_store(app);
    if (!autosave.restore_failed) {
        if (std::optional<LayoutConfig> record = autosave.store.load()) {
            clear_layout_record(*record, tr("Panneau 1", "Panel 1"));
            autosave.store.autosave(*record, app.options_ui.maptiler_key);
        }
    }
    // Runs even when the layout was left alone, so that notes from the load or the write just
    // made, or still waiting in the store, reach the status bar.
    for (StatusNote& n : autosave.store.take_notes())
        app.append_status_message(std::move(n.text), n.is_error);
}

}  // namespace

CloseSessionView close_session_view(const App& app) {
    CloseSessionView v;
    if (app.data.session) {
        const std::string& source = app.data.session->source;
        const std::filesystem::path p(source);
        // A source of "runs/lap.csv" shows as "lap.csv"; one ending in a separator, such as
        // "runs/", has no file name and is shown whole.
        v.file_name = p.has_filename() ? p.filename().string() : source;
    }
    v.compared_files = app.data.compared_files.size();
    // This build opens no video beside a session.
    v.video_open = false;
    return v;
}

// Clears the session together with what was derived from it: cuts, comparison, split marks, map
// state. The preferences are saved whether or not the tabs are reset. The workspace file's layout
// is not touched here; the caller does that separately.
void close_session(App& app, bool reset_tabs) {
    SessionLaps& d = app.data;
    app.fusion_run.job.reset();
    d.session.reset();
    d.installed_cals.clear();
    d.cut_session.reset();
    d.cut_laps.clear();
    d.cut_sectors.clear();
    d.cut_segments.clear();
    d.cut_duration = 0.0;
    d.cuts.clear();
    d.compare_mode = false;
    d.compared_files.clear();
    forget_compared_values(app);
    d.compare_selection.clear();
    d.mouse_offset_selection.reset();
    d.split_mode = false;
    d.split_marks.clear();
    d.split_confirm = false;
    mark_comparison_stale(app);
    app.workspace.map.reset();
    app.clear_correction_offer();
    if (reset_tabs) {
        Workspace& w = app.workspace;
        w.plot_windows.clear();
        w.floating_windows.clear();
        w.tabs.clear();
        // One empty tab is always put back, so `active_tab` 0 stays a valid index. Its title is
        // the same one given to the cleared record in the workspace file.
        w.tabs.push_back({std::string(tr("Panneau 1", "Panel 1")), {}, std::nullopt});
        w.active_tab = 0;
        w.tab_rename.reset();
        // Restarting the count goes with having emptied both window lists just above.
        w.window_counter = 0;
        w.focused_pane.reset();
        w.maximised_pane.reset();
    }
    app.save_prefs();
}

// Confirm wins if several actions arrive in one frame. With none set, nothing changes and the
// dialog stays up.
void apply_close_session(App& app, const CloseSessionActions& actions) {
    if (actions.confirm) {
        close_session(app, app.dialogs.close_resets_layout);
        app.dialogs.close_session_open = false;
        app.status_message = s(tr("Séance fermée.", "Session closed."));
        app.status_is_error = false;
        // Comes after the status message is assigned: the store's notes are appended to it, and
        // assigning later would wipe them out.
        if (app.dialogs.close_resets_layout) forget_saved_layout(app);
        return;
    }
    if (actions.cancel || actions.closed) app.dialogs.close_session_open = false;
}

void close_session_window(App& app) {
    if (!app.dialogs.close_session_open) return;
    const CloseSessionView view = close_session_view(app);
    CloseSessionActions a;
    bool open = true;
    // ImGui takes the window's identity from the part after "###", so switching language changes
    // the title without making it a new window.
    const std::string title = s(tr("Fermer la séance", "Close the session")) + "###fermer_seance";
    ImGui::SetNextWindowSize({480.0f, 0.0f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoCollapse)) {
        // A fixed wrap position gives the auto-resized window a stable text width to fit itself
        // around.
        ImGui::PushTextWrapPos(460.0f);
        // The text goes through "%s" because a file name may contain a percent sign, which ImGui
        // would otherwise read as a format.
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
        ImGui::Checkbox(s(tr("Réinitialiser aussi la disposition (fenêtres et onglets)",
                             "Also reset the layout (windows and tabs)"))
                            .c_str(),
                        &app.dialogs.close_resets_layout);
        // Tests the last item submitted, so it must directly follow the checkbox.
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
    // ImGui requires End even when Begin returned false, hence its place outside the block.
    ImGui::End();
    a.closed = !open;
    // Applied once drawing is finished, so the session and layout don't change halfway through the
    // window.
    apply_close_session(app, a);
}
