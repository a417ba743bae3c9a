// A video's sound as raw PCM through ffmpeg: the one ffmpeg command of sound extraction and
// playback, and the whole-file extraction to mono 16-bit samples at 22050 Hz on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "platform/core/process.hpp"

// The decoded sound of one video.
struct AudioPcm {
    std::filesystem::path path;         // the video asked for
    std::vector<std::int16_t> samples;  // one channel, in time order
    double start_s = 0.0;               // time of the first sample on the video's axis
    std::uint32_t rate = 22050;         // samples per second
};

// What an extraction sends: any number of Progress, then one Done or Failed.
struct PcmMessage {
    struct Progress {
        float fraction;  // of the sound decoded so far, in [0, 1]
    };
    struct Done {
        AudioPcm pcm;
    };
    struct Failed {
        std::string text;  // already in the user's language
    };
    std::variant<Progress, Done, Failed> value;
};

// The ffmpeg run that writes a video's first sound stream as raw samples to standard output:
// "-hide_banner" "-nostats" "-nostdin", "-ss" start_s with three decimals when start_s > 0,
// "-i" and the video as ffmpeg_input names it, "-map" "0:a:0", "-vn" "-sn" "-dn", "-af"
// "aresample=async=1:first_pts=0" when start_s is not > 0, "-ac" channels, "-ar" rate, "-f"
// format, "pipe:1". Standard output and error are piped (a caller may discard the error).
// Errors: "ffmpeg introuvable : pas de son" / "ffmpeg not found: no sound" when there is no
// ffmpeg; "le son ne se décode pas : {}" / "the sound does not decode: {}" when the video's
// absolute path cannot be made.
Result<process::Command> ffmpeg_pcm_command(const std::filesystem::path& path,
                                            std::uint16_t channels, std::uint32_t rate,
                                            std::string_view format, double start_s);

// Starts the thread "audio-pcm", which runs extract_pcm on a copy of the path and sends its
// Progress messages and then Done or Failed (an exception becomes Failed too); returns at once.
// When the thread cannot be started the channel is simply disconnected.
Receiver<PcmMessage> spawn_pcm_extraction(const std::filesystem::path& path);

// Decodes the whole sound of a video to mono s16 at 22050 Hz, sending Progress (one per 2 % of
// the duration ffmpeg reports) on `tx`. Samples read make the result whatever ffmpeg's exit
// code. Errors: those of ffmpeg_pcm_command; "le son ne se décode pas : {}" / "the sound does
// not decode: {}" with the system's text when ffmpeg cannot start, or with ffmpeg's last 8
// diagnostic lines when it failed without a sample; "pas de son dans cette vidéo" / "no sound in
// this video" when it gave no sample otherwise; the system's text when reading its output or
// waiting for it fails (the process is then killed and waited for).
Result<AudioPcm> extract_pcm(const std::filesystem::path& path, const Sender<PcmMessage>& tx);

// n samples around time t (seconds, video time) as values in [−1, 1): centre = round((t −
// start_s) × rate), first = centre − n/2; none when the window does not lie within the samples.
std::optional<std::vector<double>> pcm_window(const AudioPcm& pcm, std::size_t n, double t);

// The duration of an ffmpeg diagnostic line "  Duration: 01:02:03.45, start: …" in seconds:
// hours × 3600 + minutes × 60 + seconds; none for any other line, or a duration written "N/A".
std::optional<double> parse_duration_line(std::string_view line);

// Pieces of the extraction, open to tests.
namespace pcm_detail {

// Appends little-endian s16 samples; an odd byte waits in `carry` for the next chunk.
void append_samples(std::vector<std::int16_t>& samples, std::optional<std::uint8_t>& carry,
                    std::span<const std::uint8_t> chunk);

// The progress fraction to send after a chunk, if any: p = samples ÷ 22050 ÷ duration (single
// precision) when it has grown by at least 0.02 since `last_sent` (updated to p), clamped to 1.
std::optional<float> progress_step(std::size_t samples, double duration, float& last_sent);

// Reads ffmpeg's diagnostics line by line (trailing "\n" or "\r\n" removed) until end of file, a
// read error or a line that is not UTF-8, sending each duration found; gives the last 8 lines
// joined with "\n". Once `wake` is raised, only what the pipe holds then is read. The pipe is
// closed on return.
std::string read_diagnostics(process::Pipe pipe, const Sender<double>& durations,
                             const process::Wake& wake);

// Starts the thread "audio-pcm" running `run`; its result, or the failure text of anything it
// throws ("Mémoire insuffisante…" for an allocation failure, "Erreur interne : {}" otherwise), is
// the run's last message.
using PcmRun = std::function<Result<AudioPcm>(const Sender<PcmMessage>&)>;
Receiver<PcmMessage> spawn_extraction(PcmRun run);

// ffmpeg_pcm_command with the executable given (absent: ffmpeg not found).
Result<process::Command> pcm_command(const std::optional<std::filesystem::path>& ffmpeg,
                                     const std::filesystem::path& path, std::uint16_t channels,
                                     std::uint32_t rate, std::string_view format, double start_s);

// One read of the output pipe, with the wake the extraction's reads wait on (raised by the
// child's end and when the child is killed); the extraction reads through this, tests swap it.
using ChunkReader = std::function<Result<std::size_t>(process::Child&, const process::Wake&,
                                                      std::span<std::uint8_t>)>;
// extract_pcm with the executable given and the output read through `read`.
Result<AudioPcm> extract_pcm(const std::optional<std::filesystem::path>& ffmpeg,
                             const std::filesystem::path& path, const Sender<PcmMessage>& tx,
                             const ChunkReader& read);

}  // namespace pcm_detail
