// The studio export's plan, without running anything: the exported portion, the shifted timecode
// and creation date, the argument vectors of ffmpeg's copy and encoder runs, the decoders'
// scaling, the telemetry channels and samples, the export's own temporary files, and its texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "session/data.hpp"
#include "studio/gpmf_writer.hpp"
#include "studio/studio_file.hpp"
#include "vorl-video/lib.hpp"

// The portion [t0, t0 + dur) of a source of `duration_s` seconds. t0 is `start_s` within
// [0, duration_s], moved back to the latest telemetry sample start at most 1 µs after it.
// Error: "Portion vide : rien à exporter." / "Empty range: nothing to export." when fps ≤ 0 or
// the portion is empty, a start at or past min(end_s, duration_s) included.
struct ExportPortion {
    double t0 = 0;
    double dur = 0;
};
Result<ExportPortion> export_portion(double start_s, double end_s, double duration_s, double fps,
                                     std::span<const double> telemetry_starts);

// The trimmed value of the first line "key: value" of ffmpeg's banner whose trimmed key is `key`.
std::optional<std::string> ffmpeg_banner_value(std::string_view text, std::string_view key);
// A "hh:mm:ss:ff" (or ";"-separated) timecode moved on by t0 seconds at fps frames a second,
// wrapping at midnight; none unless it has exactly four whole-number fields.
std::optional<std::string> shifted_timecode(std::string_view timecode, double fps, double t0);
// An RFC 3339 date moved on by t0 seconds, written "YYYY-MM-DDTHH:MM:SS.ffffffZ"; none when it
// does not parse.
std::optional<std::string> shifted_creation_time(std::string_view text, double t0);
// ffmpeg's "-r" text: the first known rate within 0.05 % ("30000/1001", "25" …), else six
// decimals.
std::string frame_rate_text(double fps);
// Six decimals: 12.5 gives "12.500000".
std::string seconds_text(double s);

// The files of one export: the chosen output, and the three temporary files beside it named by
// replacing the output's extension (the part after the last dot of its name, else appended with
// a dot): "donnees.tmp.mov" (the copy of sound and telemetry), "gpmf.tmp.mp4" (the telemetry
// track), "encodage.tmp.mp4" (the encoder's output, renamed over the chosen file on success).
struct ExportFiles {
    std::filesystem::path output;
    std::filesystem::path data_copy;
    std::filesystem::path telemetry;
    std::filesystem::path encoded;
};
std::filesystem::path export_temp_path(const std::filesystem::path& output,
                                       std::string_view extension);
// The output and its temporary names, made absolute.
Result<ExportFiles> export_files(const std::filesystem::path& output);

// The temporary files of a running export: each made new by it, and held under an exclusive
// lock (flock) from its making to its removal, so that a file of these names that nobody holds
// was left by an export that no longer runs.
class ExportTemps {
  public:
    ExportTemps() = default;
    ExportTemps(const ExportTemps&) = delete;
    ExportTemps& operator=(const ExportTemps&) = delete;
    ExportTemps(ExportTemps&&) = default;
    // Deletes every file it made that its name still names, and lets go of them.
    ~ExportTemps();

    // Refuses an output or a temporary name that is the source itself ("Le fichier exporté ne
    // peut pas remplacer la vidéo d'origine." / "The export cannot replace the original
    // video."). Removes what an export that no longer runs left under the three temporary names
    // (regular files of this user that nobody holds; a link is neither followed nor removed),
    // then makes the three files, empty and private, and holds them. Fails when one still exists
    // (held by a running export, or a link, a folder, another user's file: "Le fichier
    // temporaire {} existe déjà." / "The temporary file {} already exists.") or cannot be made
    // (the system's text).
    static Result<ExportTemps> create(const std::filesystem::path& source,
                                      const ExportFiles& files);

    const ExportFiles& files() const { return files_; }
    // Writes `bytes` as the whole telemetry track file, into the file it holds. Error: the
    // system's text.
    Result<void> write_telemetry(std::span<const std::uint8_t> bytes);
    // Gives the encoder's output the user's normal mode (0666 less the umask, as any new file of
    // theirs) and renames it over the chosen file. Error: the system's text.
    Result<void> commit();

  private:
    struct Held {
        std::filesystem::path path;
        int fd = -1;  // open, locked
    };
    ExportFiles files_;
    std::vector<Held> held_;
};

// `ffmpeg -hide_banner -i SOURCE`, which prints the source's banner.
Result<std::vector<std::string>> probe_run_args(const std::filesystem::path& source);
// The copy of sound and telemetry into the data copy; `telemetry_track` is the index of the
// "gpmd" track among all tracks.
Result<std::vector<std::string>> copy_run_args(const std::filesystem::path& source,
                                               const ExportPortion& portion, bool has_sound,
                                               std::optional<std::size_t> telemetry_track,
                                               const std::filesystem::path& data_copy);

// The mode a new file of the user gets: 0666 less the process's umask (read without changing it).
unsigned user_file_mode();

// The codec arguments of an encoder choice.
std::vector<std::string> encoder_codec_args(Codec codec, Encodeur encodeur);
// The graphics card's row through VAAPI (the Linux form of the `carte` rows): "-vaapi_device"
// and the render node when one is known, the upload filter "format=nv12,hwupload", then
// "h264_vaapi" or "hevc_vaapi" (with "-tag:v" "hvc1"). Without a node ffmpeg fails with its own
// text, as on any machine without that card.
std::vector<std::string> vaapi_codec_args(Codec codec, const std::optional<std::string>& device);

// ffmpeg's one-frame trial of the VAAPI encoder on `device`: a small generated picture uploaded
// and encoded to nothing, as the export's own encoder run would.
std::vector<std::string> vaapi_probe_args(Codec codec, const std::string& device);

struct EncoderRun {
    ReglagesExport settings;
    double fps = 30;
    bool data_copy = false;  // the copy run took place
    bool telemetry = false;  // a telemetry track was written
    std::optional<std::string> timecode;
    std::optional<std::string> creation_time;
    // The `carte` rows through VAAPI on `vaapi_device` instead of the table's.
    bool vaapi = false;
    std::optional<std::string> vaapi_device;
    // The colour matrix of the frames piped in (limited range), written into the stream.
    YuvMatrix matrix = YuvMatrix::Bt709;
};
// The encoder run reading raw yuv420p frames on its standard input, writing `files.encoded`. The
// stream says which matrix and range its pictures are in ("-colorspace", "-color_range" "tv"
// after the codec's arguments): a player left to guess takes BT.601, ffmpeg's own conversion
// from RGB, and would show BT.709 pictures with shifted colours.
Result<std::vector<std::string>> encoder_run_args(const EncoderRun& run, const ExportFiles& files);

// What the decoders deliver: the source size, or for a flat source wider than the output
// W × H′ with H′ = ⌊W × height ÷ width⌋ rounded down to even.
struct DecoderSize {
    bool scale = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
DecoderSize decoder_scaling(bool spherical, std::uint32_t source_width, std::uint32_t source_height,
                            std::uint32_t output_width);

// The telemetry channels: each name found in the session, in order, with its samples whose
// export time (time + session epoch − video epoch when both are known + video offset − t0) lies
// in [0, dur), values as displayed, narrowed to 32 bits. Empty without a session. At most
// kGpmfMaxChannels: the channels found beyond them are left out with one warning, "{} canaux au
// plus dans la télémétrie : les {} suivants ne sont pas exportés." / "At most {} channels in
// the telemetry: the next {} are not exported.".
struct GpmfChannelList {
    std::vector<GpmfChannel> channels;
    std::vector<std::string> warnings;
};
GpmfChannelList collect_gpmf_channels(const SessionData* session,
                                      std::span<const std::string> names,
                                      std::optional<double> video_epoch_utc, double video_offset_s,
                                      const ExportPortion& portion);

// One sample of the data copy's telemetry track.
struct SourceTelemetrySample {
    GpmfBytes payload;
    std::uint64_t decode_time = 0;
    std::uint32_t duration = 0;
};
// The source's telemetry cut to the portion: every STMP lowered by t0, and the added streams of
// each sample's span appended as device containers. The added streams are stamped with their
// export times as they are: those come from the session's clock, which is the one the program
// reads the camera's streams on (by their STMP), so the camera's offset between its STMP and its
// sample times is in them already and is not added a second time. Errors of gpmf_encode.
Result<std::vector<GpmfTrackSample>> retimed_source_telemetry(
    std::vector<SourceTelemetrySample> samples, std::uint32_t timescale, double t0,
    std::span<const GpmfChannel> channels, std::span<std::uint32_t> counters);
// A new track of the added streams: one sample a second over max(1, ⌈dur⌉) seconds.
Result<std::vector<GpmfTrackSample>> new_telemetry(std::span<const GpmfChannel> channels,
                                                   std::span<std::uint32_t> counters, double dur);

// The export's texts.
std::string export_empty_text();
std::string export_cancelled_text();
std::string export_decoding_stalled_text();
std::string export_copy_failed_text(std::string_view ffmpeg_error);
std::string export_encoding_failed_text(std::string_view ffmpeg_error);
std::string export_start_failed_text(std::string_view system_error);
std::string export_done_text(const std::filesystem::path& output);
std::string export_replaces_source_text();
// "Pas d'encodeur matériel disponible : encodage par le processeur." / "No hardware encoder
// available: encoding on the processor."
std::string export_no_hardware_text();
