// What a QXR session file gives the open road (`QxrContents`), and the QXR readers the importer
// chooser, the open road and the file information call. The readers are the qxr module's, which
// sits above this folder: it installs them here (qxr/container.cpp) as the program starts, in
// every program that reads or writes QXR files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "session/aliases.hpp"
#include "session/data.hpp"
#include "formats/lap_config_records.hpp"
#include "formats/video_link.hpp"

// What read_qxr gives: the session and what the file records beside it.
struct QxrContents {
    SessionData session;  // `source` is the path of the file read
    std::optional<LapConfig> laps;
    std::optional<VideoLien> video;
    std::vector<AliasConfig> aliases;
    std::string source;  // the metadata's `source`, "" when missing
};

// The session part of a QXR read; the rest is dropped.
SessionData session_of_qxr_contents(QxrContents contents);

// The QXR operations this folder calls, by what they do in qxr.hpp.
struct QxrReaders {
    // read_qxr of a path: the whole file.
    Result<QxrContents> (*read)(const std::filesystem::path& path) = nullptr;
    // read_qxr_meta of a path: the metadata JSON text as stored.
    Result<std::string> (*read_meta)(const std::filesystem::path& path) = nullptr;
    // remove_leftover_qxr_temp: the leftover of a killed in-place rewrite beside the file.
    void (*remove_leftover_temp)(const std::filesystem::path& path) = nullptr;
};

// Replaces the installed readers.
void install_qxr_readers(const QxrReaders& readers);
// The installed readers; before install_qxr_readers, readers that refuse every QXR file with a
// text (and remove nothing).
const QxrReaders& qxr_readers();
