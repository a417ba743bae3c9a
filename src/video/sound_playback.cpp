// Sound playback of the video window.
#include "video/sound_playback.hpp"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "video/audio_pcm.hpp"
#include "base/bytes.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "video/ffmpeg.hpp"

namespace fs = std::filesystem;

namespace {

// Bytes asked for per pipe read, that is 4096 floats. The feeder checks the limit before a read
// and not after it, so the queue can pass its limit by up to one such read.
constexpr std::size_t kReadBytes = 16384;
// Short beside the one second of sound that the queue holds when the feeder starts to wait, so the
// queue stays nearly full.
constexpr std::chrono::milliseconds kFullWait{10};
constexpr double kResyncS = 0.25;
constexpr double kNormalSpeedTolerance = 1e-6;

}  // namespace

// Grows only. The pop unrolls the ring into the new buffer from index 0, oldest sample first,
// which is why head_ restarts at 0. It also brings size_ down to 0, so the count is saved before
// and put back after.
void SampleQueue::reserve(std::size_t n) {
    if (n <= buf_.size()) return;
    std::vector<float> grown(n);
    const std::size_t count = size_;
    pop(std::span<float>(grown).first(count));
    buf_ = std::move(grown);
    head_ = 0;
    size_ = count;
}

void SampleQueue::push(std::span<const float> samples) {
    if (samples.empty()) return;
    if (size_ + samples.size() > buf_.size()) {
        // Doubling keeps regrowth rare, and the second term covers an empty buffer or a large
        // append: a capacity of 0 with 4 samples gives 4.
        reserve(std::max(buf_.size() * 2, size_ + samples.size()));
    }
    const std::size_t cap = buf_.size();
    // Computed after the possible growth, which moves head_. The capacity cannot be 0 here, since
    // at least one sample has to fit.
    std::size_t tail = (head_ + size_) % cap;
    // The append may wrap. With a capacity of 8, head_ 6 and size_ 1, four samples start at index
    // 7: one goes there and the other three go to indexes 0 to 2.
    const std::size_t first = std::min(samples.size(), cap - tail);
    std::memcpy(buf_.data() + tail, samples.data(), first * sizeof(float));
    std::memcpy(buf_.data(), samples.data() + first, (samples.size() - first) * sizeof(float));
    size_ += samples.size();
}

std::size_t SampleQueue::pop(std::span<float> out) {
    const std::size_t n = std::min(out.size(), size_);
    // Besides saving work, this keeps a queue that never had a buffer away from the modulo by a
    // capacity of 0.
    if (n == 0) return 0;
    const std::size_t cap = buf_.size();
    const std::size_t first = std::min(n, cap - head_);
    std::memcpy(out.data(), buf_.data() + head_, first * sizeof(float));
    std::memcpy(out.data() + first, buf_.data(), (n - first) * sizeof(float));
    head_ = (head_ + n) % cap;
    size_ -= n;
    return n;
}

void SampleQueue::drop(std::size_t n) {
    n = std::min(n, size_);
    if (n == 0) return;
    head_ = (head_ + n) % buf_.size();
    size_ -= n;
}

void fill_sound_output(SoundShared& shared, std::span<float> out, std::uint16_t channels) {
    if (!shared.active.load()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    // Everything below counts in whole frames, one sample per channel, so a drop or a partial copy
    // cannot swap the channels.
    const std::size_t c = std::max<std::uint16_t>(channels, 1);
    const std::size_t requested = out.size() / c;
    std::size_t copied = 0, available = 0;
    {
        std::lock_guard lock(shared.queue_mutex);
        const std::uint64_t owed = shared.skip.load();
        if (owed > 0) {
            // Frames that come too late are thrown away to stay on the clock. With 212 owed and
            // 100 queued, all 100 are dropped and 112 stay owed for the next buffer.
            const std::uint64_t d = std::min<std::uint64_t>(shared.queue.size() / c, owed);
            shared.queue.drop(static_cast<std::size_t>(d) * c);
            shared.skip.fetch_sub(d);
        }
        available = shared.queue.size() / c;
        copied = std::min(requested, available);
        shared.queue.pop(out.first(copied * c));
    }
    // Starts after the last copied frame and runs to the end of the buffer, so it also clears a
    // tail too short to make a frame.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied * c), out.end(), 0.0f);
    // With 512 frames requested and 300 available, 300 play, 212 are silence and become owed. The
    // next 212 frames to arrive are dropped, because their time has already passed.
    if (available < requested) shared.skip.fetch_add(requested - copied);
    // Silence given for want of data counts too: the count follows the device's time, not the
    // sound received, and the per-frame step derives the playback position from it.
    shared.played.fetch_add(requested);
}

void write_device_samples(std::span<const float> in, void* out, audio::SampleFormat format) {
    using audio::SampleFormat;
    // Works in double, which holds 2147483647 exactly where float does not. The clamp comes before
    // the integer casts because casting an out-of-range value is undefined. For 16 bits, 0.5 gives
    // 16384, and 1.0 gives 32768, cut to 32767.
    auto scaled = [](float s, double scale, double lo, double hi) {
        if (!std::isfinite(s)) return 0.0;
        return std::clamp(std::trunc(static_cast<double>(s) * scale), lo, hi);
    };
    switch (format) {
        case SampleFormat::F32:
            std::memcpy(out, in.data(), in.size() * sizeof(float));
            break;
        case SampleFormat::I16:
        case SampleFormat::U16: {
            // U16 is the signed value moved up by half the range: -1.0 gives 0, silence 32768 and
            // 0.5 gives 49152.
            const int offset = format == SampleFormat::U16 ? 32768 : 0;
            auto* o = static_cast<std::uint8_t*>(out);
            for (std::size_t i = 0; i < in.size(); ++i) {
                const int v = static_cast<int>(scaled(in[i], 32768.0, -32768.0, 32767.0)) + offset;
                const auto bits = static_cast<std::uint16_t>(v);
                // Copied as bytes, so the device buffer needs no particular alignment.
                std::memcpy(o + 2 * i, &bits, 2);
            }
            break;
        }
        case SampleFormat::I32: {
            auto* o = static_cast<std::uint8_t*>(out);
            for (std::size_t i = 0; i < in.size(); ++i) {
                const auto v = static_cast<std::int32_t>(
                    scaled(in[i], 2147483648.0, -2147483648.0, 2147483647.0));
                std::memcpy(o + 4 * i, &v, 4);
            }
            break;
        }
        // Other formats leave the buffer untouched; open_sound_output refuses them before a stream
        // is built.
        default:
            break;
    }
}

void sound_output_thread(std::shared_ptr<std::atomic<bool>> stop,
                         std::shared_ptr<SoundShared> shared, std::size_t limit, PipeRead pipe) {
    try {
        std::vector<std::uint8_t> carry;
        std::vector<std::uint8_t> buf(kReadBytes);
        std::vector<float> floats;
        // Room for a full read plus the bytes left from the one before, so the loop does not
        // normally reallocate.
        carry.reserve(kReadBytes + 4);
        floats.reserve(kReadBytes / 4 + 1);
        for (;;) {
            if (stop->load()) return;
            std::size_t queued;
            {
                std::lock_guard lock(shared->queue_mutex);
                queued = shared->queue.size();
            }
            if (queued >= limit) {
                std::this_thread::sleep_for(kFullWait);
                continue;
            }
            // Read without holding the lock, since the pipe may block and the output callback
            // needs the same mutex.
            auto got = pipe(buf);
            if (!got || *got == 0) return;
            carry.insert(carry.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got));
            // A read can end inside a float. Ten bytes give 2 floats and leave 2 bytes in carry; 6
            // more bytes then make the next 2 floats.
            const std::size_t whole = carry.size() / 4;
            floats.resize(whole);
            decode_le<float>(carry, floats);
            carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole * 4));
            std::lock_guard lock(shared->queue_mutex);
            // A restart sets the flag under this lock before it empties the queue: a chunk read
            // before it must not land in the new run's queue.
            if (stop->load()) return;
            shared->queue.push(floats);
        }
    } catch (...) {
        // Out of memory: the feeder ends and the device plays silence.
    }
}

namespace sound_detail {

// Sets the feeder's flag and empties the queue under one hold of its lock.
void stop_and_empty(SoundShared& shared, std::atomic<bool>* stop) {
    std::lock_guard lock(shared.queue_mutex);
    if (stop) stop->store(true);
    // Clearing keeps the buffer's capacity, so the next run refills it without allocating.
    shared.queue.clear();
}

}  // namespace sound_detail

SoundPlayback::SoundPlayback(SoundPlayback&& o) noexcept
    : stream(std::move(o.stream)),
      feeder(std::move(o.feeder)),
      path(std::move(o.path)),
      error(std::move(o.error)),
      shared(std::move(o.shared)),
      start_s(o.start_s),
      rate(o.rate),
      channels(o.channels) {
    // A moved-from optional still holds a value. Without the reset, the destructor of o would try
    // to stop a child process that now belongs to this object.
    o.feeder.reset();
}

SoundPlayback& SoundPlayback::operator=(SoundPlayback&& o) noexcept {
    if (this != &o) {
        // The current run and device must be stopped before their handles are overwritten. This is
        // also why self-assignment is excluded: it would drop the state it is about to keep.
        drop();
        stream = std::move(o.stream);
        feeder = std::move(o.feeder);
        o.feeder.reset();
        path = std::move(o.path);
        error = std::move(o.error);
        shared = std::move(o.shared);
        start_s = o.start_s;
        rate = o.rate;
        channels = o.channels;
    }
    return *this;
}

// Does not join the feeder thread, which is detached and holds its own references to the flag, the
// queue, the pipe and the wake, so it can finish after this object is gone. Without a feeder it
// does nothing, so repeated calls are harmless.
void SoundPlayback::stop_feeder() {
    if (!feeder) return;
    if (feeder->stop) {
        if (shared) {
            std::lock_guard lock(shared->queue_mutex);
            feeder->stop->store(true);
        } else {
            feeder->stop->store(true);
        }
    }
    // The feeder's read then ends, on the pipe's end or on the wake, even while a program that
    // left the group still holds the pipe.
    feeder->child.kill_and_wait();
    if (feeder->wake) feeder->wake->raise();
    feeder.reset();
}

void SoundPlayback::drop() {
    // Cleared first, so that buffers requested while the feeder is being stopped are silent. A
    // moved-from playback has no shared state, hence the test.
    if (shared) shared->active.store(false);
    stop_feeder();
    stream.reset();
}

SoundPlayback::~SoundPlayback() { drop(); }

namespace sound_detail {

audio::DataCallback make_data_callback(std::shared_ptr<SoundShared> shared, std::uint16_t channels,
                                       audio::SampleFormat format) {
    // The callback owns a reference to the shared state, which therefore lives as long as the
    // stream can call it. Here n counts samples over all channels, not frames.
    return [shared = std::move(shared), channels, format, scratch = std::vector<float>()](
               void* data, std::size_t n) mutable {
        if (scratch.size() < n) {
            try {
                scratch.resize(n);
            } catch (const std::bad_alloc&) {
                // No room for this buffer: silence (0 in every format but U16's 32768).
                const std::uint16_t mid = 32768;
                auto* o = static_cast<std::uint8_t*>(data);
                for (std::size_t i = 0; i < n; ++i) {
                    if (format == audio::SampleFormat::U16) {
                        std::memcpy(o + 2 * i, &mid, 2);
                    } else {
                        std::memset(o + i * audio::sample_bytes(format), 0,
                                    audio::sample_bytes(format));
                    }
                }
                return;
            }
        }
        // Limited to n, because scratch keeps the size of the longest buffer seen so far.
        const std::span<float> out(scratch.data(), n);
        fill_sound_output(*shared, out, channels);
        write_device_samples(out, data, format);
    };
}

// Leaves the stream running but silent: active is still false and there is no feeder. The first
// update that wants sound sees the missing feeder and starts ffmpeg. On an early return, the
// destructor of p releases whatever was already built.
Result<SoundPlayback> open_sound_output(const fs::path& path, const SoundSystem& system) {
    using audio::SampleFormat;
    if (!system.ffmpeg)
        return fail(
            std::string(tr("ffmpeg introuvable : pas de son", "ffmpeg not found: no sound")));
    auto device = system.output ? system.output->default_device() : nullptr;
    if (!device) return fail(std::string(tr("pas de sortie son", "no sound output")));
    TRY(config, device->default_config());
    switch (config.format) {
        case SampleFormat::F32:
        case SampleFormat::I16:
        case SampleFormat::I32:
        case SampleFormat::U16:
            break;
        default:
            return fail(trf("format de sortie son non pris en charge : {}",
                            "unsupported sound output format: {}",
                            audio::sample_format_name(config.format)));
    }
    SoundPlayback p;
    p.shared = std::make_shared<SoundShared>();
    p.rate = config.rate;
    p.channels = config.channels;
    // Room for the feeder's whole second and one more read, so that it rarely grows.
    p.shared->queue.reserve(static_cast<std::size_t>(config.rate) * config.channels +
                            kReadBytes / 4 + 1);
    // The error callback holds only a weak reference, so an error reported after the shared state
    // is gone is ignored.
    std::weak_ptr<SoundShared> weak = p.shared;
    auto built =
        device->build_stream(config, make_data_callback(p.shared, config.channels, config.format),
                             [weak](std::string text) {
                                 if (auto s = weak.lock()) {
                                     std::lock_guard lock(s->error_mutex);
                                     s->error = std::move(text);
                                 }
                             });
    if (!built) return fail(built.error());
    p.stream = std::move(built).value();
    if (auto started = p.stream->start(); !started) return fail(started.error());
    p.path = path;
    return p;
}

namespace {

void set_error(SoundPlayback& p, std::string text) {
    // The first error is kept, and later ones do not replace it.
    if (!p.error) p.error = std::move(text);
}

// Starts ffmpeg at video time t (0 when negative or not a number) on an emptied queue.
void restart(SoundPlayback& p, double t, const SoundSystem& system) {
    p.shared->active.store(false);
    // Comes before stop_feeder so that the flag and the emptying share one hold of the lock: a
    // chunk is either queued before and cleared here, or refused by the feeder's second look at
    // the flag.
    stop_and_empty(*p.shared, p.feeder ? p.feeder->stop.get() : nullptr);
    p.stop_feeder();
    const double start = std::isfinite(t) && t > 0.0 ? t : 0.0;
    p.shared->played.store(0);
    // Frames owed by the former run would otherwise be cut from the beginning of the new one.
    p.shared->skip.store(0);
    p.start_s = start;
    auto command =
        pcm_detail::pcm_command(system.ffmpeg, p.path, p.channels, p.rate, "f32le", start);
    if (!command) return set_error(p, command.error());
    command->err = process::Output::Discard;
    auto wake = std::make_shared<process::Wake>();
    auto child = process::spawn(*command);
    if (!child) {
        return set_error(
            p, trf("le son ne démarre pas : {}", "sound does not start: {}", child.error()));
    }
    // The end of the run raises it too: its last samples are taken, then the feeder ends.
    wake->watch(*child);
    SoundFeeder feeder{std::move(child).value(), std::make_shared<std::atomic<bool>>(false), wake};
    try {
        // One second of sound, in samples: 48000 Hz in stereo gives 96000.
        const std::size_t limit = static_cast<std::size_t>(p.rate) * p.channels;
        // The pipe is held by a shared pointer because std::function needs a callable that can be
        // copied.
        std::thread([stop = feeder.stop, shared = p.shared, limit, wake,
                     pipe = std::make_shared<process::Pipe>(std::move(feeder.child.out()))] {
            pthread_setname_np(pthread_self(), "son-video");
            sound_output_thread(stop, shared, limit, [pipe, wake](std::span<std::uint8_t> b) {
                return pipe->read(b, *wake, process::OnWake::Drain);
            });
        }).detach();
    } catch (...) {
        // No feeder thread: the queue stays empty and the device plays silence.
    }
    // Stored even if the thread did not start, so that stop_feeder can still kill ffmpeg and wait
    // for it.
    p.feeder = std::move(feeder);
}

}  // namespace

void update_video_sound(const VideoSoundStep& step, std::optional<SoundPlayback>& sound,
                        std::optional<std::string>& sound_error, const SoundSystem& system) {
    if (!step.wanted) {
        // Destroying the playback stops ffmpeg and the device. An earlier sound_error is left as
        // it is.
        sound.reset();
        return;
    }
    if (!sound) {
        // After an error nothing is reopened until the caller clears sound_error; otherwise a
        // missing device would be tried again on each frame. When sound is wanted, step.path must
        // not be null, as it is dereferenced just below.
        if (sound_error) return;
        auto opened = open_sound_output(*step.path, system);
        if (!opened) {
            sound_error = opened.error();
            return;
        }
        sound = std::move(opened).value();
    }
    SoundPlayback& p = *sound;
    const bool wanted = step.playing && std::fabs(step.speed - 1.0) < kNormalSpeedTolerance;
    if (!p.error) {
        std::lock_guard lock(p.shared->error_mutex);
        if (p.shared->error) {
            p.error = std::move(p.shared->error);
            p.shared->error.reset();
        }
    }
    if (!p.error) {
        if (!wanted) {
            // Only the output is silenced. The feeder goes on until the queue is full and played
            // stands still, so a short pause resumes from the queue without a new ffmpeg run.
            p.shared->active.store(false);
        } else {
            const double t = step.video_time;
            // With start_s 12.0 and 24000 frames played at 48000 Hz, the position is 12.5. A video
            // time of 12.6 is left alone, while 12.8 is 0.3 s away and causes a restart there.
            const double position =
                p.start_s + static_cast<double>(p.shared->played.load()) / p.rate;
            const double drift = std::fabs(position - t);
            // Written as a negation so that a drift that is not a number also restarts. The feeder
            // stays set after ffmpeg reaches the end of the sound, so the silence that follows
            // does not start it again.
            if (!p.feeder || !(drift <= kResyncS)) restart(p, t, system);
            // Tested again because the restart may just have failed.
            if (!p.error) p.shared->active.store(true);
        }
    }
    if (p.error) {
        // Copied before the reset, which destroys the playback that p refers to.
        std::string text = *p.error;
        sound.reset();
        sound_error = std::move(text);
    }
}

}  // namespace sound_detail

Result<SoundPlayback> open_sound_output(const fs::path& path) {
    return sound_detail::open_sound_output(path, {&audio::sdl_audio_output(), ffmpeg_path()});
}

// The lookup happens on the first call and its result is reused, so an ffmpeg that appears later
// is not noticed by this overload.
void update_video_sound(const VideoSoundStep& step, std::optional<SoundPlayback>& sound,
                        std::optional<std::string>& sound_error) {
    // Both found once for the run: the frame's step copies no path.
    static const sound_detail::SoundSystem system{&audio::sdl_audio_output(), ffmpeg_path()};
    sound_detail::update_video_sound(step, sound, sound_error, system);
}
