#include "app/formats_windows.hpp"

#include <string>
#include <string_view>

#include "app/barre_menus.hpp"
#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "formats/ouvrir.hpp"

namespace fs = std::filesystem;

namespace {

std::string s(std::string_view v) { return std::string(v); }

}  // namespace

void list_folder_files(App& app, const fs::path& folder) {
    app.dialogs.browse_files = folder_entries(folder);
    app.dialogs.browse_folder = folder;
}

void browse_folder(App& app) {
    dialogs::OpenRequest request;
    request.title = s(tr("Parcourir un dossier", "Browse a folder"));
    request.folder = true;
    const Emplacement& rover = app.data.gnss_settings.rover;
    request.start_folder = app.dialogs.browse_folder
                               ? app.dialogs.browse_folder
                               : dialog_start_folder(!rover_remote(rover), rover.chemin);
    choose_path(app, request, [](App& a, const fs::path& folder) { list_folder_files(a, folder); });
}

void apply_browse_requests(App& app, const BrowseRequests& r) {
    if (r.choose) browse_folder(app);
    if (r.open) {
        open_data_file(app, *r.open);
        app.dialogs.browse_open = false;
    } else if (r.closed) {
        app.dialogs.browse_open = false;
    }
}

void folder_browser_window(App& app) {
    if (!app.dialogs.browse_open) return;
    apply_browse_requests(app, folder_browser_window(app.dialogs.browse_folder,
                                                     app.dialogs.browse_files));
}
