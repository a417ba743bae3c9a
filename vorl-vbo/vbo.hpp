// Reader of Racelogic VBOX .vbo logs: the sections of the text, the data columns as numbers, a
// time base in seconds, GPS samples, the lap-timing gates and the video file the log names.
// Knows nothing of sessions; its texts are English only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorl-gpmf/series.hpp"
#include "vorl-mp4/expected.hpp"

// One column of the section [data].
struct VboColumn {
    std::string name;            // as written in the file
    std::string long_name;       // the [header] line of the same index, trimmed; else the name
    std::string unit;            // possibly empty
    std::vector<double> values;  // one per data row, NaN where the row had no usable number
};

// The video files of a log ([avi] section and the avitime column).
struct VboAvi {
    std::string prefix;                     // first [avi] line, trimmed
    std::string extension;                  // second line, trimmed, leading "." removed; "avi"
    std::vector<std::uint32_t> file_index;  // one per row: avifileindex, else 1
    std::vector<double> avitime_s;          // avitime / 1000: seconds of video time
};

// A lap-timing gate: two points, each latitude then longitude, in degrees.
struct VboGate {
    std::string name;
    std::array<double, 2> a{};
    std::array<double, 2> b{};
};

struct VboLog {
    std::filesystem::path path;         // the log (its folder holds the videos)
    std::string first_line;             // line 0 trimmed, when it is not a section header
    std::vector<std::string> comments;  // the [comments] lines, unchanged
    std::vector<VboColumn> columns;
    std::vector<double> time;         // seconds from the first row (NaN throughout when its
                                      // time of day is NaN)
    std::vector<double> time_of_day;  // UTC seconds from midnight of the first day, or the
                                      // synthetic 0, period, 2·period …
    std::vector<GpsSample> gps;       // one per row with latitude and longitude columns
    std::vector<VboGate> gates;       // the usable [laptiming] lines
    std::optional<VboAvi> avi;        // with an [avi] line and an avitime column
};

struct VboError {
    enum class Kind : std::uint8_t { Io, NoData, NoColumnNames, NoRows, TooLarge };
    Kind kind = Kind::NoData;
    std::string io;           // Io: the system's text
    std::size_t rows = 0;     // TooLarge
    std::size_t columns = 0;  // TooLarge
};

// Io: the system's text; "no [data] section: this is not a VBO log"; "no [column names] or
// [header] section to name the columns"; "the [data] section holds no usable rows"; "too many
// columns ({}) for the {} rows of the [data] section".
std::string display_vbo_error(const VboError& e);

template <class T>
using VboResult = Expected<T, VboError>;

// The text of a log's bytes: UTF-8 as it stands; a byte that is not part of a UTF-8 sequence is
// read as Windows-1252, the code page the logger's software writes ("°" as 0xB0, "¬" as 0xAC),
// and U+FFFD where that code page has no character.
std::string decode_vbo_text(std::span<const std::uint8_t> bytes);

// Reads the whole file (Io on failure) and parses its bytes (parse_vbo_bytes).
VboResult<VboLog> read_vbo_file(const std::filesystem::path& path);
// decode_vbo_text, then parse_vbo.
VboResult<VboLog> parse_vbo_bytes(std::span<const std::uint8_t> bytes,
                                  const std::filesystem::path& path);
// Parses the text of a log; `path` is kept in the result. Empty lines count nowhere except in
// [channel units], where one is the place of a column without a unit (empty lines after the
// last unit excepted); a unit "(null)" is no unit. The columns are named by the first line of
// [column names], else by [header] (one name a line); the header names them too when its count
// is the count of values of each of the first 8 data rows and the names line's count is not (a
// name holding a space). Malformed numbers become NaN, never an error. Fails with NoData (no [data]
// section), NoColumnNames, NoRows (no data line), or TooLarge when the rows times the columns are
// far more values than the text could write (a few missing tokens per row are fine; a column list
// that would make gigabytes of NaN from a small file is not).
VboResult<VboLog> parse_vbo(std::string_view text, const std::filesystem::path& path);

// The built-in unit of a column name (ASCII case ignored): "°" for lat, long, heading; "s" for
// time, tsample, sampleperiod; "ms" for avitime; "m" for height; "km/h" for velocity; "m/s" for
// vert-vel; empty for any other name.
std::string_view vbo_unit_for_column(std::string_view name);

// The video of the log: prefix + the first file index written with at least four digits + "." +
// extension, beside the log, when that file exists and is not a folder. None without [avi], and
// none when the name is not a plain file name (a separator, a drive colon, a NUL byte, "." or
// ".."): a log never points outside its own folder.
std::optional<std::filesystem::path> vbo_video_path(const VboLog& log);
// Video time minus log time in seconds, from the first row where both the video time and the
// log time are finite; none without [avi] or such a row.
std::optional<double> vbo_video_offset(const VboLog& log);
