#include "app/qxr_windows.hpp"

#include <string>

#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "formats/ouvrir.hpp"
#include "qxr/qxr_meta_view.hpp"
#include "qxr/ui/meta_qxr.hpp"

void open_qxr_metadata_viewer(App& app) {
    dialogs::OpenRequest request;
    request.title = std::string(tr("Métadonnées QXR", "QXR metadata"));
    request.filters = {qxr_dialog_filter()};
    const QxrMetaView& view = app.dialogs.qxr_meta;
    if (view.path)
        request.start_folder = view.path->parent_path();
    else if (auto open = current_qxr_path(app.main_session()))
        request.start_folder = open->parent_path();
    choose_path(app, request, [](App& a, const std::filesystem::path& p) {
        load_qxr_meta_text(a.dialogs.qxr_meta, p);
    });
}

void qxr_meta_window(App& app) {
    if (qxr_meta_window(app.dialogs.qxr_meta) == QxrMetaRequest::Open)
        open_qxr_metadata_viewer(app);
}
