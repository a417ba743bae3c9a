/*
 * Two file dialogs feed two actions: a picked file is loaded into the metadata viewer, and a
 * picked destination receives the main session. The dialogs' callbacks capture nothing and get the
 * App back as an argument from choose_path. The outcome of a save is not returned: it is left in
 * file_error and the status message.
 */
#include "app/qxr_windows.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "formats/open_file.hpp"
#include "qxr/qxr_meta_view.hpp"
#include "qxr/ui/qxr_metadata_window.hpp"
#include "qxr/ui/qxr_save_window.hpp"
#include "session/status.hpp"
#include "app/video_window_windows.hpp"

namespace fs = std::filesystem;

void open_qxr_metadata_viewer(App& app) {
    dialogs::OpenRequest request;
    request.title = std::string(tr("Métadonnées QXR", "QXR metadata"));
    request.filters = {qxr_dialog_filter()};
    const QxrMetaView& view = app.dialogs.qxr_meta;
    // The file shown in the viewer wins over the open one; with neither, start_folder keeps its
    // default.
    if (view.path)
        request.start_folder = view.path->parent_path();
    else if (auto open = current_qxr_path(app.main_session()))
        request.start_folder = open->parent_path();
    choose_path(app, request, [](App& a, const std::filesystem::path& p) {
        load_qxr_meta_text(a.dialogs.qxr_meta, p);
    });
}

void qxr_meta_window(App& app) {
    // The argument selects the overload that draws the view, so this is not a recursive call.
    if (qxr_meta_window(app.dialogs.qxr_meta) == QxrMetaRequest::Open)
        open_qxr_metadata_viewer(app);
}

void save_qxr_dialog(App& app) {
    if (!app.data.session) return;
    dialogs::OpenRequest request;
    request.title = std::string(tr("Sauver fichier QXR", "Save QXR file"));
    request.filters = {qxr_dialog_filter()};
    request.save = true;
    request.proposed_name = default_qxr_name(app.data.session->source);
    choose_path(app, request, [](App& a, const fs::path& chosen) { save_qxr_to(a, chosen); });
}

// The extension is appended, not substituted: a name "run.v2" that is_qxr_path turns down becomes
// "run.v2.qxr" and keeps its ".v2".
void save_qxr_to(App& app, fs::path path) {
    if (!app.data.session) return;
    // A name typed without the extension gets it, so that the file opens as a session file.
    if (!is_qxr_path(path)) path += ".qxr";
    QxrSaveInput input;
    input.laps = app.data.laps;
    input.lap_config = app.data.lap_config;
    input.aliases = app.data.aliases;
    input.infos = trimmed_session_infos(infos_of(app.data.session_info));
    input.video = video_link_values(app);
    std::vector<std::string> warnings;
    // A failed write returns here, before the warnings are joined, so only the error is reported.
    if (auto done = save_session_qxr(path, *app.data.session, input, &warnings); !done) {
        app.file_error = done.error();
        return;
    }
    app.file_error.reset();
    // What the writer changed on its way to the file is told as the import warnings are.
    if (auto text = join_status_texts(warnings)) app.append_status_message(std::move(*text), true);
}
