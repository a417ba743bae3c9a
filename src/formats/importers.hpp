// The importer chooser: which reader a data file goes to, by its extension in the table of
// formats (a .zip by its content), and the call of that reader. Shared by the open road, the
// comparison's file adder and the merge window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "session/data.hpp"
#include "formats/file_formats.hpp"
#include "formats/qxr_records.hpp"

// A short stable name of a reader, its row's: "motec", "pds", "mat", "wintax_ztx", "wintax_zip",
// "mat_zip", "qxr", "columns".
std::string_view import_reader_name(ImportReader reader);

// The reader by extension alone, the first row's that reads it (Columns when none does); a .zip
// gives MatZip (its content decides, see below).
ImportReader reader_for_extension(const std::filesystem::path& path);

// Camera videos, raw GoPro telemetry and VBOX logs (extensions 360, avi, lrv, mov, mp4, gpmf
// and vbo, any case): the video telemetry import reads them, the importers here do not.
bool is_video_telemetry_file(const std::filesystem::path& path);

// "Ouverture impossible : {}" / "Cannot open file: {}" with the system's description.
std::string cannot_open_text(std::string_view detail);
// A reader's error with a file read failure ("Lecture impossible : {}" / "Cannot read file: {}")
// worded as a failure to open; other errors unchanged.
std::string as_open_failure(std::string error);
// The text for a path that cannot be opened for reading, or that is a folder (unless
// `folder_allowed`); none when it opens.
std::optional<std::string> open_failure(const std::filesystem::path& path, bool folder_allowed);

// The reader of a file: its extension's first row, unless a later row reading the extension takes
// the file by its content test (a WinTAX .zip), with the bytes that test read (so they are read
// once). Error for a path that cannot be opened, a folder (but for a .ztx run folder) and a file
// a content test cannot read (a .zip): "Ouverture impossible : {}" / "Cannot open file: {}"; for a
// video telemetry file: "Les fichiers .{} s'ouvrent par l'import vidéo (Fichier → Importer vidéo
// (GoPro / VBOX)…)." / ".{} files come in through the video import (File → Import video (GoPro /
// VBOX)…)." with the lower-cased extension.
struct ImportChoice {
    ImportReader reader = ImportReader::Columns;
    std::optional<std::vector<std::uint8_t>> zip_bytes;
};
Result<ImportChoice> choose_importer(const std::filesystem::path& path);

// A session and the reader that gave it.
struct Imported {
    SessionData session;
    ImportReader reader = ImportReader::Columns;
};
// Reads a file with the reader chosen for it; the reader's error text is passed on unchanged but
// for a file read failure, worded as a failure to open.
Result<Imported> import_with_reader(const std::filesystem::path& path);
Result<SessionData> import_by_extension(const std::filesystem::path& path);
