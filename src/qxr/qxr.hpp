// QXR session files, the program's own format: a 16-byte header, the session's metadata as
// zlib-compressed JSON, and one zlib-compressed blob of raw samples per channel (plus one for the
// common time base when it cannot be described by constant-step runs). The container, the value
// and time encodings, the metadata record, the writer, the reader, the partial reads and the
// in-place rewrites. Every operation returns its result or one error text in the current language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/aliases.hpp"
#include "base/bytes.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/version.hpp"
#include "session/data.hpp"
#include "session/dsp.hpp"
#include "laps/laps.hpp"
#include "formats/video_link.hpp"
#include "formats/qxr_records.hpp"

// The highest container version read; files are written with it.
inline constexpr std::uint32_t kQxrVersion = 1;
// What the writer puts in `app_version`: the build number, four digits.
inline constexpr std::string_view kQxrAppVersion = kBuildText;
// The `app_version` of files written by the logger box, whose `epoch_utc` dates the first sample.
inline constexpr std::string_view kQxrBoxAppVersion = "pelmar-fw";

// ---- Container -------------------------------------------------------------------------------
// Little-endian u32 fields: "QXR1", version, meta_len, meta_raw_len, the zlib stream of the
// metadata (meta_len bytes), blob_count, then blobs of {compressed length c, raw length r, c bytes
// of zlib stream}. Every decompression is bounded by the raw length the file declares: a stream
// that would inflate past it is refused as inconsistent before anything more is allocated.

// meta_len, after checking the magic and the version. Errors: "Unrecognised QXR file (magic)."
// (shorter than 16 bytes, or not "QXR1"), "QXR file of format {} — this version only reads ≤ {}."
Result<std::uint32_t> check_qxr_magic(Bytes file);

struct QxrHeader {
    std::vector<std::uint8_t> meta;  // the decompressed metadata text, not yet decoded
    std::size_t end = 0;             // offset just after the metadata block, 16 + meta_len
};
// The metadata block of a file, or of as much of its beginning as was read. Errors: those of
// check_qxr_magic, "Truncated QXR metadata.", "Unreadable QXR metadata: {}", "Inconsistent QXR
// metadata size.".
Result<QxrHeader> read_qxr_header(Bytes file);

// The content of the blob at `cursor`; the cursor moves past the blob as soon as its length is
// known (so it has moved after an inflate failure, not after "Truncated blob."). Errors:
// "Truncated blob.", "QXR inflate failed: {}", "Inconsistent QXR blob size.".
Result<std::vector<std::uint8_t>> read_qxr_blob(Bytes file, std::size_t& cursor);

// Consecutive little-endian binary64 values; a last group of fewer than 8 bytes is ignored.
std::vector<double> decode_f64_le(Bytes bytes);

// ---- Value and time encodings ----------------------------------------------------------------

// How a channel's values are stored: integer codes k rebuilt as offset + scale * k (one
// multiplication, rounded, then one addition), or binary32 / binary64 values.
struct ValEnc {
    enum class Kind : std::uint8_t { U8, U16, U32, F32, F64 };
    Kind kind = Kind::F64;
    double scale = 1.0;   // integer kinds only
    double offset = 0.0;  // integer kinds only

    // Bytes of one raw value: 1, 2, 4, 4, 8.
    std::size_t width() const;
    bool is_integer() const { return kind <= Kind::U32; }
    friend bool operator==(const ValEnc&, const ValEnc&) = default;
};

// One run of samples at a constant step: sample j is at t0 + dt * j.
struct TimeSegment {
    double t0 = 0.0;
    double dt = 0.0;  // 0 for a run of one sample
    std::uint32_t n = 0;
    friend bool operator==(const TimeSegment&, const TimeSegment&) = default;
};

// How a time base is stored: the session's common one (channels only), runs, or in full.
struct TimeEnc {
    enum class Kind : std::uint8_t { Shared, Segments, Array };
    Kind kind = Kind::Shared;
    std::vector<TimeSegment> segments;  // Segments only
    friend bool operator==(const TimeEnc&, const TimeEnc&) = default;
};

// The encoding of a channel's values. Integer codes when every value is finite and comes back
// from its code within 1e-9 * |value| + 1e-30 and within a millionth of the quantum (so that
// large-magnitude channels such as UTC seconds or microsecond counters come back at the
// resolution they were recorded at); else F32 when every finite value is exact in binary32, else
// F64. An empty channel is F32.
ValEnc choose_value_encoding(std::span<const double> values);

// Constant-step runs of a time base (a step stays in its run while it is within
// |dt| * 1e-9 + 1e-12 of the run's first step), or Array when the runs would take more room
// (20 bytes a run against 4 a sample) or when a run could not be written as finite numbers.
// An empty time base gives an empty Segments list.
TimeEnc segment_time_axis(std::span<const double> times);
// The sample times of a list of runs.
std::vector<double> rebuild_time_axis(std::span<const TimeSegment> segments);

// The metadata entry of one channel blob.
struct ChanMeta {
    std::string name;
    bool is_virtual = false;  // the channel's computed flag
    std::optional<ChannelCal> cal;
    Filter filter;
    std::optional<std::string> formula;
    std::uint32_t n = 0;  // number of values in the blob
    ValEnc enc;
    TimeEnc time;
    friend bool operator==(const ChanMeta&, const ChanMeta&) = default;
};

struct EncodedChannel {
    ChanMeta meta;
    std::vector<std::uint8_t> blob;  // raw values, then the own times when `time` is Array
};
// Encodes one channel. A channel of more than 4,294,967,295 values keeps only that many: callers
// check the size first (write_qxr refuses such a channel).
EncodedChannel encode_channel(const Channel& channel);

struct DecodedChannel {
    std::vector<double> values;
    std::optional<std::vector<double>> time;  // none for Shared
};
// Decodes one channel blob. Errors: "Truncated value blob.", "Channel {}: time and values are
// misaligned." (own times whose count differs from `n`).
// Without `build_runs`, own times of a run list are checked but left for the caller to build
// (once for every channel of the same runs).
Result<DecodedChannel> decode_channel(const ChanMeta& meta, Bytes blob, bool build_runs = true);

// ---- Metadata record -------------------------------------------------------------------------

struct Meta {
    std::uint32_t format = 1;
    std::string app_version;
    std::string source;
    TimeEnc time;
    std::vector<ChanMeta> channels;
    std::optional<LapConfig> laps;
    std::vector<AliasConfig> aliases;
    std::optional<double> epoch_utc;
    std::optional<double> epoch_hint_utc;
    std::optional<VideoLien> video;
    std::optional<Infos> infos;
};

// Appends the compact JSON text of a Meta: keys in field order, `video` and `infos` left out when
// absent, non-finite numbers as null.
void serialize_meta(const Meta& meta, std::string& out);
// Reads a Meta from the whole metadata text (only white space may follow the root value) or from
// a parsed tree. `format`, `app_version`, `time` and `channels` are required; `source` defaults
// to "", `aliases` to empty, the others to absent (null too). Errors are the JSON reader's texts
// ("missing field `format` at line 1 column 2", "unknown variant `U12`, expected one of `U8`,
// `U16`, `U32`, `F32`, `F64`", "invalid length 3, expected struct Meta with 11 elements", …).
Result<Meta> deserialize_meta(std::string_view text);
Result<Meta> meta_from_value(const json::Value& tree);

// The eight keys of a channel entry as a tree, members in ascending key order (`cal`, `enc`,
// `filter`, `formula`, `is_virtual`, `n`, `name`, `time`), as a parsed document keeps them.
json::Value chan_meta_to_value(const ChanMeta& meta);
Result<ChanMeta> deserialize_chan_meta(std::string_view text);
Result<ChanMeta> chan_meta_from_value(const json::Value& tree);

// Field-table readers of the records above.
Result<void> read_value(const json::Value& v, ValEnc& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, TimeSegment& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, TimeEnc& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ChanMeta& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Meta& out, const json::Reader& r);

// ---- Writer ----------------------------------------------------------------------------------

// Compresses each buffer into one zlib stream at `level`, on scoped workers (one per processor,
// at most `max_workers` when not 0, each taking a run of consecutive buffers), joined before it
// returns. Each input is released once compressed. The streams come back in input order.
std::vector<std::vector<std::uint8_t>> compress_blobs_parallel(
    std::vector<std::vector<std::uint8_t>> buffers, int level, std::size_t max_workers = 0);

// The whole file image of a session with its lap configuration, aliases, video link and session
// information. A channel calibration that is not finite is stored with scale 1 and offset 0 in
// place of its non-finite numbers, every sample kept, and a warning naming the channel is added
// to `warnings` when given (see encode_for_file). Errors: "QXR metadata: {}" for a filter
// parameter that is not finite (the file would not read back), "Cannot write file: {}" when a
// channel, the time base or the metadata passes the format's 32-bit sizes.
Result<std::vector<std::uint8_t>> build_qxr_image(const SessionData& session,
                                                  const std::optional<LapConfig>& laps,
                                                  std::span<const AliasConfig> aliases,
                                                  const std::optional<VideoLien>& video,
                                                  const std::optional<Infos>& infos,
                                                  std::vector<std::string>* warnings = nullptr);

// Saves a session as a QXR file: the image is built in memory, written to a temporary file beside
// the target and renamed over it, so a failed save leaves an existing file as it was; a leftover
// of a killed in-place rewrite beside it goes first (remove_leftover_qxr_temp). Errors: those of
// build_qxr_image, "Cannot write file: {}"; its warnings are added to `warnings`.
Result<void> write_qxr(const std::filesystem::path& path, const SessionData& session,
                       const std::optional<LapConfig>& laps, std::span<const AliasConfig> aliases,
                       const std::optional<VideoLien>& video, const std::optional<Infos>& infos,
                       std::vector<std::string>* warnings = nullptr);

// ---- Reader ----------------------------------------------------------------------------------

// What read_qxr gives (`QxrContents`, the session and what the file records beside it) is in
// formats/qxr_records.hpp, where the open road reads it.

// Reads a whole file. Errors: "Cannot open file: {}", those of read_qxr_header, "QXR metadata:
// {}", "Truncated QXR file.", "Dataset time axis marked as “shared”.", "QXR time axis too
// long." (a run list describing far more times than the file's channels hold), those of
// read_qxr_blob and decode_channel.
Result<QxrContents> read_qxr(const std::filesystem::path& path);
// The same over the file's bytes; `source_path` becomes the session's `source`.
Result<QxrContents> read_qxr(Bytes file, std::string_view source_path);

// The UTC of time 0 (Unix seconds): none without `epoch_utc`; for a file of the logger box
// (`app_version` "pelmar-fw") `epoch_utc` minus the first time (0 when there is none), and only
// when `epoch_utc` is above 1e9; else `epoch_utc`.
std::optional<double> usable_epoch(const Meta& meta, std::optional<double> first_time);

// ---- Partial reads ---------------------------------------------------------------------------
// Both read the file in a few pieces, each bounded by what is left of the file.

// The metadata JSON text as stored, reading 16 + meta_len bytes at most. Errors: "Cannot open
// file: {}", "Cannot read file: {}", those of read_qxr_header, "QXR metadata: {}" (not UTF-8).
Result<std::string> read_qxr_meta(const std::filesystem::path& path);
Result<std::string> read_qxr_meta(Bytes file);

// When the recording starts and ends in UTC, and its video link.
struct QxrHead {
    std::optional<double> first_utc;  // both present or both absent
    std::optional<double> last_utc;
    std::optional<VideoLien> video;
};
// Reads the header, the metadata and, only when the common time base is stored in full, its blob.
// Errors: "Cannot open file: {}", "Cannot read file: {}", those of read_qxr_header and
// read_qxr_blob, "QXR metadata: {}", "Truncated QXR file.".
Result<QxrHead> read_qxr_head(const std::filesystem::path& path);
Result<QxrHead> read_qxr_head(Bytes file);

// ---- In-place rewrites -----------------------------------------------------------------------
// Both edit the metadata as a generic JSON document (unknown keys survive; a rewritten file lists
// every object's keys in ascending order), copy the existing blobs byte for byte from file to
// file without reading them into memory, and replace the file through the temporary file
// qxr_temp_path(path), locked while it is written, and a rename: on any failure the existing
// file is left as it was. They run to the end before returning.

// The file's path with its extension replaced by "qxr.tmp" ("run.qxr" → "run.qxr.tmp",
// "RUN.QXR" → "RUN.qxr.tmp", "run" → "run.qxr.tmp").
std::filesystem::path qxr_temp_path(const std::filesystem::path& path);
// Removes qxr_temp_path(path) when a rewrite killed half-way left it there and no running
// rewrite holds it (remove_leftover_temp); called when a QXR file is opened or saved.
void remove_leftover_qxr_temp(const std::filesystem::path& path);

// Sets (or, given none, removes) the `infos` key. Errors: "Cannot open file: {}", "Cannot read
// file: {}", those of read_qxr_header, "QXR metadata: {}", "QXR metadata: JSON object
// expected.", "Cannot write file: {}".
Result<void> rewrite_qxr_infos(const std::filesystem::path& path,
                               const std::optional<Infos>& infos);

// One extra top-level metadata key set by rewrite_qxr_channels.
struct QxrExtraEntry {
    std::string key;
    json::Value value;
};
// Adds channels: each given channel takes the place of every entry of the same name (exact bytes),
// the first given of that name winning, except that a computed channel never takes the place of a
// recorded or formula channel; the given channels not placed are appended in order. Then sets the
// extra key when one is given. Errors: "Cannot open file: {}", "Cannot read file: {}", those of
// read_qxr_header, "QXR metadata: {}", "Truncated QXR file.", "Truncated blob.", "Inconsistent
// QXR file (blobs).", "QXR metadata without channels.", "Cannot write file: {}".
Result<void> rewrite_qxr_channels(const std::filesystem::path& path,
                                  std::span<const Channel> channels,
                                  const std::optional<QxrExtraEntry>& extra);
