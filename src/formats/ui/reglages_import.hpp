// The import settings window of a column text file: the guessed settings corrected by hand with
// a live preview of the first lines, remembered for the file on Apply, which reopens the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "session/data.hpp"
#include "formats/import_colonnes.hpp"

class App;

// The window's state; the window is open exactly while App.dialogs.import_settings holds one.
struct ImportSettingsDialog {
    ReglagesColonnes guess;
    ReglagesColonnes edited;  // the remembered settings of the file, else the guess
    std::optional<ReglagesColonnes> previewed;
    std::optional<Result<SessionData>> preview;
    std::string path;                // the session's `source`
    std::vector<std::string> lines;  // the first kGuessLines lines of the file
    bool remembered = false;
};

// Reads the first lines of the open file and opens the window with the remembered settings or
// the guess (replacing a window already open). Without a session nothing happens; a file that
// cannot be read replaces `file_error` and opens nothing. `memory_file` none: the user's memory.
void open_import_settings_dialog(App& app,
                                 const std::optional<std::filesystem::path>& memory_file = {});
// Parses the lines again when the edited settings differ from the previewed ones (or there is
// no preview yet). Whether it parsed.
bool refresh_import_preview(ImportSettingsDialog& dialog);

// The column labels: "{i} · {name}", or "{i} · col{i}" when the name is missing, counted from 1.
std::vector<std::string> import_column_labels(const ImportSettingsDialog& dialog);

// What the window asked for in one frame.
struct ImportSettingsRequests {
    bool apply = false;
    bool close = false;
};
// Apply: the window closes, the settings are remembered (or forgotten when they equal the guess)
// and the file reopens. Close: the window closes without saving.
void apply_import_settings_requests(App& app, const ImportSettingsRequests& requests,
                                    const std::optional<std::filesystem::path>& memory_file = {});
// The window "Réglages d'import" / "Import settings" and its effects, while its state exists.
void import_settings_window(App& app);
