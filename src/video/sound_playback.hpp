// The video's sound played in step with the video clock: a separate ffmpeg run writes float
// samples at the device's rate and channel count, the "son-video" feeder thread queues them, the
// output callback plays from the queue while counting every frame the device asks for, and the
// per-frame step restarts ffmpeg at the video time when the two drift apart by over 0.25 s.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/core/audio.hpp"
#include "platform/core/process.hpp"

// A queue of interleaved float samples on one ring buffer: the feeder grows it, the output
// callback only copies and drops (it never allocates or frees). Not locked by itself.
class SampleQueue {
  public:
    std::size_t size() const { return size_; }
    // Appends the samples, growing the buffer when they do not fit.
    void push(std::span<const float> samples);
    // Moves the first out.size() samples (at most size()) to out; gives how many were moved.
    std::size_t pop(std::span<float> out);
    // Drops the first n samples (at most size()).
    void drop(std::size_t n);
    void clear() { head_ = size_ = 0; }
    // Makes room for n samples without growing later.
    void reserve(std::size_t n);

  private:
    std::vector<float> buf_;
    std::size_t head_ = 0, size_ = 0;
};

// What the window, the feeder and the output callback share.
struct SoundShared {
    std::mutex error_mutex;
    std::optional<std::string> error;  // stored by the stream's error callback
    std::mutex queue_mutex;
    SampleQueue queue;
    std::atomic<std::uint64_t> played{0};  // frames asked for since the (re)start while active
    std::atomic<std::uint64_t> skip{0};    // frames owed, dropped from the queue when they come
    std::atomic<bool> active{false};       // the callback plays from the queue only while set
};

// One device buffer of n = out.size() samples at `channels` (0 taken as 1): silence while not
// active; else the owed frames are dropped first, then as many frames as queued are copied, the
// rest is silence and owed, and the frames asked for are counted in `played`.
void fill_sound_output(SoundShared& shared, std::span<float> out, std::uint16_t channels);

// Writes float samples to a device buffer: as they are for F32; trunc(s × 32768) saturated to
// 16 bits for I16 (plus 32768 for U16), trunc(s × 2³¹) saturated for I32. A sample that is not
// finite becomes 0. Only those four formats.
void write_device_samples(std::span<const float> in, void* out, audio::SampleFormat format);

// One read of ffmpeg's output: up to buf.size() bytes, 0 at end of file.
using PipeRead = std::function<Result<std::size_t>(std::span<std::uint8_t> buf)>;

// The "son-video" feeder: while the queue holds less than `limit` samples, reads up to 16384
// bytes and queues them as little-endian floats (0 to 3 bytes carried to the next read); sleeps
// 10 ms while the queue is full; ends on `stop`, end of file or a read error. `stop` is looked at
// again under the queue's lock before each append, so a chunk read across a restart is dropped.
void sound_output_thread(std::shared_ptr<std::atomic<bool>> stop,
                         std::shared_ptr<SoundShared> shared, std::size_t limit, PipeRead pipe);

// One running ffmpeg run of the playback (the leader of its own process group), the stop flag of
// its detached feeder thread, and the wake its reads wait on beside the pipe: raised when the run
// is stopped and by the run's end, so that no program holding the pipe keeps the feeder.
struct SoundFeeder {
    process::Child child;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<process::Wake> wake;
};

// The sound state of one video window.
struct SoundPlayback {
    std::unique_ptr<audio::OutputStream> stream;  // dropping it stops the device
    std::optional<SoundFeeder> feeder;
    std::filesystem::path path;
    std::optional<std::string> error;  // the error that ends this playback
    std::shared_ptr<SoundShared> shared;
    double start_s = 0.0;  // video time at which the current ffmpeg run starts
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;

    SoundPlayback() = default;
    SoundPlayback(SoundPlayback&& o) noexcept;
    SoundPlayback& operator=(SoundPlayback&& o) noexcept;
    ~SoundPlayback();
    // Sets the feeder's stop flag (under the queue's lock), kills ffmpeg's group, waits for it
    // and raises the feeder's wake.
    void stop_feeder();
    // Clears `active`, stops the feeder, then releases the stream.
    void drop();
};

// Opens the default output for the video at `path`. Errors: "ffmpeg introuvable : pas de son" /
// "ffmpeg not found: no sound"; "pas de sortie son" / "no sound output"; "format de sortie son
// non pris en charge : {}" / "unsupported sound output format: {}" with the format's short name;
// the library's text when the configuration, the stream or its start fails.
Result<SoundPlayback> open_sound_output(const std::filesystem::path& path);

// What the sound step reads of a video window (video_window_state.hpp, whose update_video_sound
// fills it in): its path, whether sound is wanted (switched on, no compared lanes, at least one
// view), its playing state, speed and video time.
struct VideoSoundStep {
    const std::filesystem::path* path = nullptr;
    bool wanted = false;
    bool playing = false;
    double speed = 1.0;
    double video_time = 0.0;
};

// The per-frame sound step: opens the output when sound is wanted, plays from the queue while
// the video plays at normal speed, restarts ffmpeg at the video time on a drift over 0.25 s, and
// ends the playback into `sound_error` on any error.
void update_video_sound(const VideoSoundStep& step, std::optional<SoundPlayback>& sound,
                        std::optional<std::string>& sound_error);

// Seams open to tests: the output device and the ffmpeg executable.
namespace sound_detail {

struct SoundSystem {
    audio::AudioOutput* output = nullptr;
    std::optional<std::filesystem::path> ffmpeg;
};

Result<SoundPlayback> open_sound_output(const std::filesystem::path& path,
                                        const SoundSystem& system);
void update_video_sound(const VideoSoundStep& step, std::optional<SoundPlayback>& sound,
                        std::optional<std::string>& sound_error, const SoundSystem& system);

// The stream's data callback over `shared`: a scratch buffer of floats (grown only when a device
// buffer is longer than any before), fill_sound_output, then write_device_samples.
// Sets the feeder's stop flag (when given) and empties the queue under one hold of its lock,
// as a restart does.
void stop_and_empty(SoundShared& shared, std::atomic<bool>* stop);

audio::DataCallback make_data_callback(std::shared_ptr<SoundShared> shared, std::uint16_t channels,
                                       audio::SampleFormat format);

}  // namespace sound_detail
