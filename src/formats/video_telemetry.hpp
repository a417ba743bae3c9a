// Video telemetry import: a GoPro video or a VBOX log opened as a telemetry source, the VBOX
// clock correction, and the check that the source shares an instant with the loaded session,
// whose answer the overlap window shows. No dialog here: the shell shows the file dialog and the
// overlap window and attaches the source.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.hpp"
#include "formats/gopro_channels.hpp"
#include "vorl-vbo/vbo.hpp"

// The extensions of the import's file dialog, and its filter name ("Vidéo GoPro / VBOX" /
// "GoPro / VBOX video").
inline constexpr std::array<std::string_view, 6> kTelemetryDialogExtensions = {"360", "mp4", "mov",
                                                                               "lrv", "vbo", "avi"};
std::string telemetry_dialog_filter_name();

// The extension of a path's file name, ASCII-lower-cased: the text after its last "." when that
// dot is not the name's first character; none without one or when the name is not UTF-8.
std::optional<std::string> telemetry_extension(const std::filesystem::path& path);
// Whether the comparison window opens the file as telemetry: extension 360, avi, lrv, mov, mp4
// or vbo, in any case.
bool is_telemetry_file(const std::filesystem::path& path);
// The name a source is shown under: the path's last component when it is UTF-8, else "video".
std::string telemetry_source_name(const std::filesystem::path& path);

// Opens a .vbo file (any case) as a VBOX log, anything else as GoPro telemetry
// (gopro_to_channels). Errors of the VBOX road: "Journal VBOX illisible « {} » : {}" /
// "Unreadable VBOX log “{}”: {}" (the reader's text), "Journal VBOX vide « {} »." / "Empty VBOX
// log “{}”." for fewer than two rows.
Result<TelemetrySource> open_telemetry_source(const std::filesystem::path& path);

// The source of a parsed VBOX log (rows ≥ 2 checked by the caller): gps_lat, gps_lng, gps_alt,
// gps_speed_kmh, gps_valid from the GPS samples, gps_utc (the time of day), one channel per
// other column (lower-cased name, its unit), and gps_unix when the first line dates the log; the
// video named by the log, when it is there, with its offset.
TelemetrySource telemetry_source_from_vbo(const VboLog& log);

// The UTC epoch of a VBOX log from its first line: the first token with two "/" gives the date
// (day/month, or month/day when only that reading works; years below 100 from 2000), plus the
// first time of day; the first token with two ":" moves it a day when it and the time of day
// are more than half a day apart. None when the date does not read or the time is not finite.
std::optional<double> vbo_epoch(std::string_view first_line, double first_time_of_day);

// Adds hours × 3600 to the session's epoch, to the video's UTC start and to every value of the
// first channel named exactly gps_unix; nothing when that is 0 or not finite.
void apply_vbo_utc_offset(TelemetrySource& source, double hours);

// A source waiting for the user's answer: the loaded session and it share no instant.
struct PendingTelemetryImport {
    TelemetrySource source;                  // already corrected by the remembered VBOX offset
    std::pair<double, double> session_span;  // UTC start and end, Unix seconds
    std::pair<double, double> source_span;
    std::string source_name;
    std::string session_name;
    double gap_s = 0.0;    // between the spans; 0 when they touch
    double shift_h = 0.0;  // suggested correction, a multiple of 0.25 h
    bool is_vbo = false;
    bool remember = false;  // initial state of "remember for the next VBOX logs"
};

// A source that can be attached at once, under its name.
struct ReadyTelemetryImport {
    TelemetrySource source;
    std::string name;
};

using TelemetryImport = std::variant<ReadyTelemetryImport, PendingTelemetryImport>;

// The import after the file dialog: opens the path, applies `vbo_utc_offset_h` to a VBOX log
// (when not 0), then compares the UTC spans of the loaded session (may be null) and the source
// when both have a finite epoch and an ordered time base. No shared instant (the spans at most
// touch) gives the pending record; otherwise the source is ready. Errors: those of
// open_telemetry_source.
Result<TelemetryImport> prepare_telemetry_import(const std::filesystem::path& path,
                                                 double vbo_utc_offset_h,
                                                 const SessionData* loaded);
