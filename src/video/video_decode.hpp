// Decoding a video's tracks into NV12 time steps through ffmpeg children: the decoding ways and
// the order in which they are tried (remembered per video format in acceleration.txt), the
// ffmpeg command of one track, the assembly of one picture per track into a time step, and the
// decode thread that tries the ways, then restarts at every seek command.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "session/bounded_channel.hpp"
#include "platform/core/process.hpp"
#include "vorl-video/lib.hpp"

using VideoClock = std::chrono::steady_clock;
using VideoInstant = VideoClock::time_point;

// The clock of the decoding and the reserve; tests give their own.
using ClockFn = std::function<VideoInstant()>;

enum class DecodeWay : std::uint8_t { D3d11, Nvdec, QuickSync, Processor };
inline constexpr DecodeWay kDecodeWays[] = {DecodeWay::D3d11, DecodeWay::Nvdec,
                                            DecodeWay::QuickSync, DecodeWay::Processor};

// "Direct3D 11", "NVDEC", "Intel Quick Sync", "processeur" (the same in both languages).
std::string_view decode_way_label(DecodeWay way);
std::optional<DecodeWay> decode_way_from_label(std::string_view label);

// The way preference of the settings; another stored value counts as automatic.
enum class AccelPreference : std::uint8_t { Automatic = 0, GraphicsCard = 1, Processor = 2 };
// The process-wide video decoding choice: 0 automatic, 1 graphics card, 2 processor. Set at
// start from the preferences, changed later by the Display menu and the options window; read
// from any thread.
inline std::atomic<std::uint8_t> video_accel_mode{0};
// The process-wide choice (video_accel_mode, set by the Display menu), read at each opening.
AccelPreference accel_preference();

using PictureSize = std::pair<std::uint32_t, std::uint32_t>;

// How a decode process labels its pictures: by the frame rate from its start (picture n at
// start + n ÷ fps, one picture per frame time, what a fixed-rate export reads), or by each
// frame's own presentation time as ffmpeg reports it (every decoded frame once, what the lanes
// show: the frame on screen at a time).
enum class FrameLabels : std::uint8_t { Rate, Presentation };

// Frame and clock times closer than this are the same instant: a clock time worked out from a
// frame's own (through the session's and the video's clocks) may land a hair before it.
inline constexpr double kFrameTimeTolerance = 1e-4;

// Where ffmpeg starts decoding to show the frame at `target`: two frame times before it (0 when
// that is before the start), so that the frame on screen at the target comes out even when its
// own time lies just before the target.
double decode_start_for(double target, double fps);
// The next start to try when decoding from `start` gave no frame at all (the target lies past
// the last frame, or the clip's length overstates its pictures): four times further back from
// the target, at least 1 s, never before 0.
double earlier_decode_start(double start, double target);

// The decode thread's fixed context.
struct DecodeJob {
    std::filesystem::path ffmpeg;
    std::filesystem::path file;
    std::vector<std::size_t> tracks;  // track indices in the movie, one or two
    std::size_t track_count = 1;
    std::string codec;
    std::uint32_t source_width = 0, source_height = 0;
    double fps = 0.0;
    std::optional<PictureSize> decode_size;  // reduced size, none at source size
    std::uint8_t bit_depth = 8;
    YuvMatrix matrix = YuvMatrix::Bt709;
    FrameLabels labels = FrameLabels::Presentation;
};

struct DecodeCommand {
    std::vector<bool> shown_tracks;  // one per track position; a missing entry counts as true
    double time = 0.0;               // where decoding starts
    std::uint64_t generation = 0;
};
// What the decoder's owner sends: a command, or (none) stop.
using DecoderMessage = std::optional<DecodeCommand>;

// One decoded instant: one picture per track position (an empty placeholder for a track not
// decoded) and the time of its first entry.
struct TimeStep {
    std::vector<DecodedFrame> frames;
    double time = 0.0;
};
// A step on its way to the reserve, with the generation of the command it answers.
struct GenerationStep {
    TimeStep step;
    std::uint64_t generation = 0;
};

struct DecoderStatus {
    std::optional<std::string> error;  // why decoding stopped or failed
    std::optional<std::string> label;  // the way in use
    bool decoding = false;             // a way has delivered a picture
};
struct SharedDecoderStatus {
    std::mutex mutex;
    DecoderStatus value;
};
// Sets the error under the status lock.
void set_decoder_error(SharedDecoderStatus& status, std::string text);

// Picture buffers handed back by the reserve and reused by the picture readers, so that a stream
// of large pictures does not map, fault in and zero fresh memory for each one. A reused buffer is
// overwritten whole before its picture is sent. Shared by every decoder of the process.
namespace picture_pool {
// A buffer of exactly `bytes` bytes, reused when one of that size is waiting.
std::vector<std::uint8_t> take(std::size_t bytes);
// Keeps the buffer for a later picture (at most a few dozen are kept).
void give(std::vector<std::uint8_t>&& buffer);
// Gives back every picture of the step.
void give(TimeStep&& step);
}  // namespace picture_pool

// ---- acceleration.txt --------------------------------------------------------------------------

// The format text "{codec} {w}x{h}/{tracks} {bits}b" of a job; its key adds "ffmpeg | " before it.
std::string decode_format_text(const DecodeJob& job);
std::string acceleration_key(std::string_view format);

// The (key, label) entries of the file's text, in file order: each line ("\n" or "\r\n") split at
// its first "=", both sides trimmed; a line without "=" or whose key lacks " | " is left out.
std::vector<std::pair<std::string, std::string>> parse_acceleration_text(std::string_view text);

// The remembered decoding ways of one file, loaded on first use and kept behind one lock.
class AccelerationMemory {
  public:
    // A memory stored in `path`; none: nothing is read or written.
    explicit AccelerationMemory(std::optional<std::filesystem::path> path);
    std::optional<std::string> label_for(std::string_view format);
    // Makes `label` the format's way: when another (or none) is remembered, every entry of the
    // key is removed, (key, label) appended and the file rewritten whole (write errors ignored).
    // True when the file was rewritten.
    bool remember(std::string_view format, std::string_view label);

  private:
    void load();
    std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
    bool loaded_ = false;
    std::vector<std::pair<std::string, std::string>> entries_;
};

// "acceleration.txt" in the program's per-user local folder (ostrale_local_dir).
std::optional<std::filesystem::path> acceleration_file_path();
// The process-wide memory over acceleration_file_path().
AccelerationMemory& acceleration_memory();
// The label remembered for a format text in the process-wide memory.
std::optional<std::string> read_acceleration_memory(std::string_view format);

// The order adjusted to the acceleration choice: 0 (automatic, or any value above 2) keeps it;
// 1 (graphics card) removes every Direct3D 11 entry and puts one first, the others keeping their
// order behind it; 2 (processor) gives the processor way alone.
std::vector<DecodeWay> apply_accel_choice(std::uint8_t choice, std::vector<DecodeWay> order);

// Base order D3D11, NVDEC, Quick Sync, processor (NVDEC, Quick Sync, D3D11, processor for a
// reduced size); the remembered way moves to the front; then apply_accel_choice.
std::vector<DecodeWay> acceleration_order(const DecodeJob& job, AccelerationMemory& memory,
                                          AccelPreference preference);
std::vector<DecodeWay> acceleration_order(const DecodeJob& job);

// ---- ffmpeg children ---------------------------------------------------------------------------

// The layout of the pictures a decode process writes: NV12 (the Y plane, then U and V
// interleaved), or yuv420p (the Y plane, then the U plane, then the V plane), which the studio's
// export passes to its encoder as it comes. Both are width × height × 3 ÷ 2 bytes at even sizes.
enum class DecodedPixels : std::uint8_t { Nv12, Yuv420p };

// The "-vf" chain of a way, bit depth and size (decode size when reduced); for yuv420p the
// processor's chain converts to "yuv420p" in place of "nv12", a card's adds ",format=yuv420p".
std::string decode_filter_chain(DecodeWay way, std::uint8_t bit_depth,
                                std::optional<PictureSize> decode_size,
                                DecodedPixels pixels = DecodedPixels::Nv12);
// The arguments after the program name. By rate: "-nostdin" "-loglevel" "error", the way's
// "-hwaccel" and "-hwaccel_output_format", "-ss" with six decimals when time > 0, "-i" input,
// "-map" "0:{track}", "-vf" chain, "-r" with six decimals when fps > 0, "-f" "rawvideo" "-".
// By presentation time: "-nostdin" "-loglevel" "level+info" "-nostats", the way's options,
// "-copyts" "-start_at_zero", the "-ss", input and map, "-vf" chain + ",showinfo=checksum=0"
// (its times without the cost of checksums), "-fps_mode" "passthrough", "-f" "rawvideo" "-":
// ffmpeg then writes each frame once, and its time on the clip's axis to the error output.
std::vector<std::string> decode_arguments(const std::string& input, std::size_t track,
                                          DecodeWay way, std::optional<PictureSize> decode_size,
                                          double fps, double time, std::uint8_t bit_depth,
                                          FrameLabels labels = FrameLabels::Rate,
                                          DecodedPixels pixels = DecodedPixels::Nv12);

// One line of the error output of a process decoding by presentation time ("level+info"): a
// time base or a frame of the showinfo filter, an error line (level error, fatal or panic, or
// a line without a level; its text without the level tag), or anything else.
struct DecodeLogLine {
    enum class Kind : std::uint8_t { Other, TimeBase, Frame, Error } kind = Kind::Other;
    std::int64_t num = 0, den = 0;    // TimeBase, both positive
    std::uint64_t n = 0;              // Frame: its position in the output, from 0
    std::optional<std::int64_t> pts;  // Frame, in the time base (none for NOPTS)
    std::optional<double> pts_time;   // Frame, seconds as printed (six significant digits)
    std::string text;                 // Error
};
DecodeLogLine read_decode_log_line(std::string_view line);

// The standard-error text of a child, written once by its reader.
struct ChildErrorText {
    std::mutex mutex;
    std::string text;
    bool done = false;  // the reader has reached the end of the error output
    // Appends the reader's text and marks it done.
    void finish(std::string_view more);
    void append(std::string_view more);
    // The text once the reader is done; none before.
    std::optional<std::string> final_text();
};

// One ffmpeg child (the leader of its own process group) with its picture reader and its error
// reader (by presentation time one reader serves both outputs, so that a frame's reported time
// has been read when its picture is labelled). Destroying it (or stop()) kills the child's group,
// waits for the child, wakes the readers off their pipes and joins them: it never waits on a pipe.
class DecodeProcess {
  public:
    DecodeProcess() = default;
    DecodeProcess(DecodeProcess&&) noexcept = default;
    DecodeProcess& operator=(DecodeProcess&&) noexcept;
    ~DecodeProcess() { stop(); }
    void stop();

    process::Child child;
    BoundedReceiver<DecodedFrame> pictures;
    std::shared_ptr<ChildErrorText> error = std::make_shared<ChildErrorText>();
    bool ended = false;
    // Raised when the process is stopped: its readers then leave their pipes at once, even one
    // that a program of the child's still holds open.
    std::shared_ptr<process::Wake> wake;
    std::thread picture_reader, error_reader;
};

// Starts ffmpeg on one track. Pictures of W × H × 3 ÷ 2 bytes (the decode size, else the source
// size) come numbered from 0, at most `capacity` waiting, labelled at time + n / fps (n / 30
// without a frame rate), or by presentation time each frame's own (time + n / fps for a frame
// whose time ffmpeg did not give). Error: "ffmpeg n'a pas pu démarrer : {}" / "ffmpeg could not
// start: {}".
Result<DecodeProcess> ffmpeg_decode_command(const std::filesystem::path& ffmpeg,
                                            const std::filesystem::path& file, std::size_t track,
                                            DecodeWay way, std::optional<PictureSize> decode_size,
                                            std::uint32_t source_width, std::uint32_t source_height,
                                            double fps, double time, std::uint8_t bit_depth,
                                            std::size_t capacity,
                                            YuvMatrix matrix = YuvMatrix::Bt709,
                                            FrameLabels labels = FrameLabels::Rate,
                                            DecodedPixels pixels = DecodedPixels::Nv12);

// One start of decoding: a process per decoded track and a waiting picture for each.
struct DecodeAttempt {
    std::vector<DecodeProcess> processes;
    std::vector<std::optional<DecodedFrame>> waiting;
    std::vector<std::size_t> positions;  // track position of each process
    std::size_t track_count = 1;

    bool all_ended() const;
    void stop();
};

// Starts one process per shown track at `time` (where ffmpeg starts), labelled as the job says.
Result<DecodeAttempt> start_decode_process(const DecodeJob& job, DecodeWay way,
                                           const std::vector<bool>& shown_tracks, double time);

// A complete step, nothing yet, or the error text of a process that ended with one.
struct PollNothing {};
using PollResult = std::variant<TimeStep, PollNothing, std::string>;
PollResult poll_time_step(DecodeAttempt& attempt);

// ---- the decode thread -------------------------------------------------------------------------

struct DecodeTiming {
    ClockFn now = [] { return VideoClock::now(); };
    std::chrono::milliseconds first_picture_deadline{20000};
};

struct DecodeThreadArgs {
    DecodeJob job;
    Receiver<DecoderMessage> commands;
    BoundedSender<GenerationStep> steps;
    std::function<void()> repaint;
    std::shared_ptr<SharedDecoderStatus> status;
    double start_time = 0.0;
    DecodeTiming timing;
    AccelerationMemory* memory = nullptr;       // none: the process-wide memory
    std::optional<AccelPreference> preference;  // none: the process-wide preference
};

// The thread body: tries the ways in order until one delivers a step within the deadline, then
// sends steps and restarts at each command until stopped or a fatal error. Each start (the first
// and every command's) aims at its time: decoding starts a little before it and the steps before
// the frame on screen at that time (the last whose time is at or before it) are dropped; a start
// that gives no frame at all goes further back, so a time past the last frame shows the last
// frame. Every attempt it ends is killed and waited for. Allocation failure ends it with the
// out-of-memory text as its error.
void decode_thread(DecodeThreadArgs args);
