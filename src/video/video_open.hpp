// Opening a video for playback: probing its MP4/MOV structure (tracks, codec, size, rate, the
// cube faces of a two-track GoPro 360 file), choosing a reduced decode size, recognising a
// dual-fisheye .LRV companion, reading the camera's gravity, and starting the decode thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "video/video_decode.hpp"
#include "vorl-gpmf/lib.hpp"
#include "vorl-mp4/expected.hpp"
#include "vorl-video/lib.hpp"

// Pictures larger than this on either side are refused when probing: each reader would allocate
// a whole picture before reading it, and no camera records anything near it.
inline constexpr std::uint32_t kMaxPictureSide = 16384;

struct VideoInfo {
    std::filesystem::path path;
    std::vector<std::size_t> tracks;  // movie track indices to decode: one, or two for EAC
    std::string codec;                // the first video track's sample entry, displayable
    std::optional<EacLayout> layout;  // two-track EAC only, at the decode size
    std::uint32_t source_width = 0, source_height = 0;
    std::uint32_t decode_width = 0, decode_height = 0;
    double fps = 30.0;
    double duration_s = 0.0;
    std::uint8_t bit_depth = 8;
};

// What the camera measured as its vertical, from the GoPro telemetry of a 360 video.
struct GravityInfo {
    std::vector<double> times;
    std::vector<Vec3f> vectors;
    Vec3f mean{};
    bool valid = false;
};

// The video as probe_video reads it; `requested` is the decode size (none: the source size).
// Errors: an MP4 reading error; "no video track" (index 0); "cannot scale the …" when a layout
// cannot be divided to the requested size; a picture over kMaxPictureSide a side (Ffmpeg).
Expected<VideoInfo, VideoError> probe_video(const std::filesystem::path& path,
                                            std::optional<PictureSize> requested);

// The smallest divisor i in 1…8 that keeps both sides whole and even (and, with a layout, the
// face size, pitch and origin whole) with width ÷ i ≤ max_width; else the largest such divisor;
// 1 when none qualifies.
std::uint32_t decode_divisor(std::uint32_t width, std::uint32_t height, const EacLayout* layout,
                             std::uint32_t max_width);

// True for a one-track ".lrv" file (any case) whose width is within 4 of twice its height.
bool is_dual_fisheye(const std::filesystem::path& path, std::size_t video_tracks,
                     std::uint32_t width, std::uint32_t height);

// Gravity from the first "GRAV" series with three values a sample; samples with a non-finite
// value are left out; the mean is the normalised sum of the unit vectors longer than 0.5, valid
// when that sum is longer than half their count.
GravityInfo gravity_from_series(const std::vector<GpmfSeries>& series);

// The file of the same stem with extension "lrv" (any case) beside the video, else in a
// sub-folder named "lrv" (any case); stems compare exactly.
std::optional<std::filesystem::path> find_lrv_companion(const std::filesystem::path& path);

// The command end of a decode thread: dropping or replacing it sends the thread its stop message.
class DecodeCommands {
  public:
    DecodeCommands() = default;
    explicit DecodeCommands(Sender<DecoderMessage> tx) : tx_(std::move(tx)) {}
    DecodeCommands(DecodeCommands&&) noexcept = default;
    DecodeCommands& operator=(DecodeCommands&& o) noexcept {
        stop();
        tx_ = std::move(o.tx_);
        return *this;
    }
    ~DecodeCommands() { stop(); }
    // False when the thread has gone.
    bool send(DecodeCommand c) const { return tx_.send(DecoderMessage(std::move(c))); }

  private:
    void stop() { tx_.send(DecoderMessage()); }
    Sender<DecoderMessage> tx_;
};

// One video lane's decoder, owned by the UI thread. Dropping it stops the decode thread (which
// then finishes on its own) and discards the steps still in the channel.
struct LaneDecoder {
    std::optional<double> pending_seek;
    std::optional<double> inflight_seek;
    BoundedReceiver<GenerationStep> frames;
    DecodeCommands commands;
    double fps = 30.0, duration_s = 0.0;
    std::optional<PictureSize> decode_size;
    std::optional<EacLayout> layout;
    bool dual_fisheye = false;
    float decode_scale = 1.0f;
    GravityInfo gravity;
    std::vector<DisparityMap> telemetry_extra;
    std::vector<bool> shown_tracks{true};
    std::deque<TimeStep> reserve;
    std::optional<TimeStep> shown;
    std::uint64_t generation = 0;
    VideoInstant last_seek_at{};
    std::optional<VideoInstant> seek_sent_at;
    double seek_time = 0.0, seek_rate = 0.0;
    double seek_target = 0.0;           // the time the last seek (or the opening) asked for
    std::optional<double> seek_answer;  // the time of the first step that answered it
    double last_poll_time = 0.0;
    std::optional<VideoInstant> last_poll_at;
    double rate = 0.0;
    double latency_s = 1.0;
    std::uint64_t skipped = 0;
    std::shared_ptr<SharedDecoderStatus> status = std::make_shared<SharedDecoderStatus>();
    ClockFn clock = [] { return VideoClock::now(); };  // the reserve's clock
};

// The latest time a decoding is started for: one frame before the end of a clip of known length
// (its last frame starts there at the latest), else the time itself; never below 0.
double latest_start(double time, double duration_s, double fps);

struct VideoOpenOptions {
    std::optional<std::filesystem::path> ffmpeg;  // none: ffmpeg_path()
    DecodeTiming timing;
};

// Opens the video for playback at start_time (clamped into the video, a start at or past the end
// taken one frame before it) and starts its decode thread "ostrale-video". Errors: ffmpeg missing;
// "Vidéo illisible « {} » : {}" / "Unreadable video “{}”: {}"; the decode thread not starting.
Result<LaneDecoder> open_video(const std::filesystem::path& path, std::uint32_t max_decode_width,
                               std::function<void()> repaint, double start_time,
                               const VideoOpenOptions& options = {});

// Runs open_video on the thread "ostrale-video-open" and sends its result, then asks for a
// repaint. A result nobody receives any more is dropped, which stops its decode thread.
Result<Receiver<Result<LaneDecoder>>> spawn_video_open(const std::filesystem::path& path,
                                                       std::uint32_t max_decode_width,
                                                       std::function<void()> repaint,
                                                       double start_time,
                                                       VideoOpenOptions options = {});
