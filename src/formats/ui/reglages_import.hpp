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
// The window "Réglages d'import" / "Import settings" over its state, the preview refreshed first;
// gives what it asked for, which its caller carries out.
ImportSettingsRequests import_settings_window(ImportSettingsDialog& dialog);
