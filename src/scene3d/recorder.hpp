// The 3D render view's recorder: RGB frames handed over by the view are converted to I420 and
// encoded with OpenH264 on a thread of their own, and written as an H.264 MP4 file (one video
// track) under a temporary name that replaces the chosen file once the movie box is written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

// One picture of the view: RGB, 3 bytes per pixel, rows from the top, no padding.
struct RecordedFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Frames waiting for the encoding thread: one sender (the view), one receiver (the thread),
// at most `capacity` frames (a full queue refuses a frame instead of growing).
class RecorderQueue {
  public:
    explicit RecorderQueue(std::size_t capacity) : capacity_(capacity) {}
    enum class Push { sent, full, closed };
    // Queues the frame unless the queue is full or the receiver has gone.
    Push push(RecordedFrame&& frame);
    // The sender is done: the receiver takes what is queued, then sees the end.
    void close_sender();
    // The next frame, waiting for one; none once the sender closed and nothing is left.
    std::optional<RecordedFrame> pop();
    // The receiver is done: later pushes fail and queued frames are freed.
    void close_receiver();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<RecordedFrame> frames_;
    std::size_t capacity_;
    bool sender_open_ = true;
    bool receiver_open_ = true;
};

// Frames that may wait for the encoder: about 100 MB at 1080p.
inline constexpr std::size_t RECORDER_QUEUE_FRAMES = 16;

// The outcome of a finished recording.
struct RecordingResult {
    std::uint64_t frames = 0;   // pictures written to the file
    std::uint64_t dropped = 0;  // frames refused because the queue was full
};

// A running recording, kept by the render window.
struct Recorder {
    std::shared_ptr<RecorderQueue> sender;  // none once stopped
    std::optional<std::thread> thread;      // none once stopped, or when it could not start
    bool thread_failed = false;             // the thread could not be started
    std::shared_ptr<std::optional<Result<std::uint64_t>>> outcome;  // set by the thread
    std::chrono::steady_clock::time_point started;
    std::optional<std::chrono::steady_clock::time_point> last_frame;
    std::uint64_t frames_sent = 0;
    std::uint64_t frames_dropped = 0;
    std::uint32_t frame_rate = 30;
};

// Starts the encoding thread writing `path` at `frame_rate` pictures per second (the toolbar
// passes 30). A thread that cannot start is reported by stop_3d_recording.
Recorder start_3d_recording(const std::filesystem::path& path, std::uint32_t frame_rate);

// Hands a frame to the encoding thread; counts it and notes the instant when it was queued.
// A full queue drops the frame and counts it as dropped; once the thread has ended (after a
// failure) the frame is dropped silently. False when the frame was not queued.
bool push_recorder_frame(Recorder& recorder, RecordedFrame&& frame);

// Closes the sender, waits for the thread to encode what is queued and finish the file, and
// returns the pictures written with the frames dropped, or the thread's error text. Errors:
// those of record_3d_view, "thread d'encodage" (a thread that could not start or did not end
// normally), "déjà arrêté" / "already stopped" on the second call.
Result<RecordingResult> stop_3d_recording(Recorder& recorder);

// The toolbar's line for a finished recording: "{n} images enregistrées" / "{n} frames
// recorded", followed by " · {k} image(s) perdue(s)" / " · {k} frame(s) dropped" when k > 0.
std::string recording_result_text(const RecordingResult& result);

// The thread's body: encodes every frame until the queue's sender closes and every queued frame
// is taken, then writes the movie box and renames the file over `path`. Frames under 16 pixels on
// a side, and frames of another size than the first kept one, are dropped. Returns the pictures
// written, or: "OpenH264 : …", "encodage : …" (a picture past 3840 × 2160 or 2160 × 3840 gives
// "encodage : Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical"), "H.264 :
// SPS/PPS absents de la première frame." / "H.264: SPS/PPS missing from the first frame.",
// "Création du fichier : …" / "Creating the file: …", "MP4 : …", "MP4 piste : …",
// "MP4 échantillon : …" / "MP4 sample: …", "MP4 finalisation : …", "Aucune frame
// enregistrée." / "No frame recorded.". On failure nothing replaces `path` and the receiver is
// closed. Never throws.
Result<std::uint64_t> record_3d_view(const std::filesystem::path& path, std::uint32_t frame_rate,
                                     RecorderQueue& queue);

// BT.601 studio-range I420 of an RGB picture of even width and height: Y (w × h), then U and V
// (w/2 × h/2 each), into `out` of w·h·3/2 bytes.
void rgb_to_i420(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                 std::span<std::uint8_t> out);

// The NAL units of an Annex B byte string (start codes 00 00 01 and 00 00 00 01), without their
// start codes; bytes before the first start code are ignored.
std::vector<std::span<const std::uint8_t>> annexb_nal_units(std::span<const std::uint8_t> bytes);

// The largest picture the encoder takes: "Encoder max resolution 3840x2160 horizontal or
// 2160x3840 vertical" past it.
bool recorder_size_supported(std::uint32_t width, std::uint32_t height);
