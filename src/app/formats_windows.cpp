/*
 * Turns what the folder browser and the import settings window ask for into changes of app.dialogs
 * and file openings. Each window function draws from the state kept there, gets back a request
 * record and hands it at once to the matching apply function, which does the work. That state also
 * decides visibility: browse_open for the browser, the presence of import_settings for the other
 * window.
 */
#include "app/formats_windows.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "formats/import_colonnes.hpp"
#include "formats/open_file.hpp"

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
    // The callback captures nothing and takes the application as an argument, because it may run
    // in a later frame, when request and rover are out of scope.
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

void open_import_settings_dialog(App& app, const std::optional<fs::path>& memory_file) {
    if (!app.data.session) return;
    const std::string path = app.data.session->source;
    auto lines = read_text_file(fs::path(path), kGuessLines);
    if (!lines) {
        app.set_file_error(lines.error());
        return;
    }
    ImportSettingsDialog d;
    d.guess = guess_column_settings(*lines);
    const auto remembered =
        memory_file ? remembered_settings_in(*memory_file, path) : remembered_settings(path);
    // The guess is kept beside the settings being edited, even when remembered ones replace it as
    // the starting point, because applying compares the two.
    d.edited = remembered.value_or(d.guess);
    d.remembered = remembered.has_value();
    d.path = path;
    d.lines = std::move(*lines);
    app.dialogs.import_settings = std::move(d);
}

void apply_import_settings_requests(App& app, const ImportSettingsRequests& r,
                                    const std::optional<fs::path>& memory_file) {
    if (!app.dialogs.import_settings) return;
    if (r.apply) {
        // Moved out before the reset, since the path and the edited settings are still needed once
        // the window's state is gone.
        ImportSettingsDialog d = std::move(*app.dialogs.import_settings);
        app.dialogs.import_settings.reset();
        // Stays empty when the user ends on the guess, whatever was remembered before; otherwise
        // it carries the edited settings.
        std::optional<ReglagesColonnes> keep;
        if (!(d.edited == d.guess)) keep = d.edited;
        // A memory that cannot be written is not worth a message: the file opens all the same.
        if (memory_file)
            (void)save_import_memory_in(*memory_file, d.path, keep);
        else
            (void)save_import_memory(d.path, keep);
        open_data_file(app, fs::path(d.path));
    } else if (r.close) {
        app.dialogs.import_settings.reset();
    }
}

void import_settings_window(App& app) {
    if (!app.dialogs.import_settings) return;
    apply_import_settings_requests(app, import_settings_window(*app.dialogs.import_settings));
}
