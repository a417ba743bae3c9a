// The "save as QXR" road: the proposed file name, the clean-up of the session information, the
// video link record and the write of the whole session or of the laps of its lap list.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/aliases.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "formats/filemeta.hpp"
#include "laps/laps.hpp"
#include "formats/video_link.hpp"

// The file name the save dialog proposes for a session's `source`: the stem of its last
// component (the whole name when its only dot is the first character) followed by ".qxr";
// "capture.qxr" when there is no usable name.
std::string default_qxr_name(std::string_view source);

// The seven texts trimmed of Unicode white space; custom fields kept, trimmed, only when their
// trimmed name is not empty. None when every text is empty and no field remains.
std::optional<Infos> trimmed_session_infos(const Infos& infos);
// The session information of a file summary (its texts and custom fields).
Infos infos_of(const FileMeta& meta);
// The summary with the texts and custom fields of a block (the format is kept).
void set_infos(FileMeta& meta, const Infos& infos);

// The link values of the video window: its video's path, its offset, its optional UTC start
// and its 360-degree flag.
struct VideoLinkValues {
    std::filesystem::path path;
    double offset_s = 0.0;
    std::optional<double> epoch_utc;
    bool spherical = false;
};
// The record written with a save: source "ostrale", the video's file name, `rec_time_s` = video
// epoch − session epoch − offset when both epochs are known, else −offset. None when the file
// name is missing or not valid UTF-8.
std::optional<VideoLien> build_video_link(const VideoLinkValues& link,
                                          std::optional<double> session_epoch);

// What a save writes beside the session.
struct QxrSaveInput {
    std::span<const Lap> laps;  // the lap list of the session
    bool laps_erased = false;   // laps were erased in the lap-cutting window
    LapConfig lap_config;
    std::span<const AliasConfig> aliases;
    std::optional<VideoLinkValues> video;  // the open video window's link
    std::optional<Infos> infos;            // already trimmed
};
// Writes the session to `path`: with `laps_erased` and a lap list, only those laps back to back
// with one manual cut per lap after the first, `min_lap_s` 0 and no video link; else the whole
// session with its lap configuration and video link. Errors: those of write_qxr; its warnings
// are added to `warnings` when given.
Result<void> save_session_qxr(const std::filesystem::path& path, const SessionData& session,
                              const QxrSaveInput& input,
                              std::vector<std::string>* warnings = nullptr);
