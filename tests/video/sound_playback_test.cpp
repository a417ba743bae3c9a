// Sound playback: the output callback's counts, the device sample forms, the queue, the feeder
// (limits, carried bytes, a read held across a restart), the callback's allocations, the opening
// errors and the per-frame step with a stand-in device and real ffmpeg runs, and SDL's dummy
// driver.
#include "video/sound_playback.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <random>
#include <thread>

#include "base/i18n.hpp"
#include "tests/support/ffmpeg_test_support.hpp"
#include "video_window/video_window_state.hpp"

// Allocations made by the current thread, counted to show that the callback makes none. The
// replacements pair malloc with free; GCC cannot see that through inlined standard containers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Counted per thread, so allocations made by a feeder or by SDL's thread never enter the figure
// that DataCallback compares.
thread_local std::size_t g_allocations = 0;
}
// Replaces the global operator new for the whole test program; the default array form forwards
// here, so vectors and arrays are counted alike. A request of 0 bytes becomes 1, because operator
// new must not return null while malloc(0) may.
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must end in free, since the memory comes from malloc above; the sized form is there
// because compilers may call it where the size is known.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using audio::OutputConfig;
using audio::SampleFormat;
using namespace std::chrono_literals;

// Switches the global language for one scope. The destructor puts the old value back even when a
// failed ASSERT leaves the test early, so later tests are not affected. In the expectations below
// 0 selects the French texts and 1 the English ones.
struct Lang {
    explicit Lang(std::uint8_t l) : saved(LANG.load()) { LANG = l; }
    ~Lang() { LANG = saved; }
    std::uint8_t saved;
};

// Waits (bounded) until `done` holds; false when it never did.
template <class F>
bool eventually(F done) {
    // 1000 tries 5 ms apart, so at least 5 s pass before giving up.
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One more look after the last sleep, so a condition that came true during it still counts.
    return done();
}

// Reads the queue without consuming it: the copy is popped, and the original stays as the feeder
// left it. The lock is needed because a feeder thread may be pushing at the same moment.
std::vector<float> queued(SoundShared& s) {
    std::lock_guard lock(s.queue_mutex);
    std::vector<float> out(s.queue.size());
    SampleQueue copy = s.queue;
    copy.pop(out);
    return out;
}

// Pushes n equal samples, not frames: at 2 channels, 300 samples are 150 frames. The lock is
// released on return, before the caller runs the output callback.
void queue_samples(SoundShared& s, std::size_t n, float value = 0.25f) {
    std::vector<float> v(n, value);
    std::lock_guard lock(s.queue_mutex);
    s.queue.push(v);
}

// Two units meet here: the output buffer and the queue count samples, while `skip` and `played`
// count frames. `skip` holds the frames replaced by silence, which must be thrown away when they
// arrive late so that the sound stays in time.
TEST(FillSoundOutput, CountsOwedAndPlayedFrames) {
    // Inactive: silence, nothing counted.
    {
        SoundShared s;
        queue_samples(s, 10);
        // Filled with 1.0 beforehand, so that the zeros expected afterwards must have been written
        // by the call.
        std::vector<float> out(8, 1.0f);
        fill_sound_output(s, out, 2);
        EXPECT_EQ(out, std::vector<float>(8, 0.0f));
        EXPECT_EQ(s.played, 0u);
        EXPECT_EQ(s.queue.size(), 10u);
    }
    // 960 samples at 2 channels with 300 queued: 150 frames copied, 330 owed, 480 played.
    {
        SoundShared s;
        s.active = true;
        queue_samples(s, 300);
        std::vector<float> out(960, 1.0f);
        fill_sound_output(s, out, 2);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 300, 0.25f), 300);
        EXPECT_EQ(std::count(out.begin() + 300, out.end(), 0.0f), 660);
        // 480 frames asked less 150 delivered leaves 330 owed.
        EXPECT_EQ(s.skip, 330u);
        // The silent frames count as played too: the device's clock goes on while the queue is
        // empty.
        EXPECT_EQ(s.played, 480u);
        // 1000 samples arrive: the 330 owed frames (660 samples) go first, 340 are left.
        queue_samples(s, 1000, 0.5f);
        // An empty output only settles the debt: the owed frames leave the queue, and `played`
        // does not move because no frame was asked for.
        fill_sound_output(s, std::span<float>(), 2);
        EXPECT_EQ(s.queue.size(), 340u);
        EXPECT_EQ(s.skip, 0u);
        EXPECT_EQ(s.played, 480u);
        std::vector<float> next(200);
        fill_sound_output(s, next, 2);
        EXPECT_EQ(next, std::vector<float>(200, 0.5f));
        EXPECT_EQ(s.played, 580u);
    }
    // More owed than queued: all whole frames go, the rest stays owed; half a frame stays.
    {
        SoundShared s;
        s.active = true;
        s.skip = 100;
        queue_samples(s, 61);
        // 61 samples hold 30 whole frames, so the debt falls from 100 to 70. The odd sample must
        // stay: dropping it would shift every later sample to the other channel.
        fill_sound_output(s, std::span<float>(), 2);
        EXPECT_EQ(s.skip, 70u);
        EXPECT_EQ(s.queue.size(), 1u);
    }
    // A channel count of 0 counts as 1.
    {
        SoundShared s;
        s.active = true;
        queue_samples(s, 3);
        std::vector<float> out(5);
        // With 1 channel the 5 samples are 5 frames; 3 are queued, so 2 become owed.
        fill_sound_output(s, out, 0);
        EXPECT_EQ(s.played, 5u);
        EXPECT_EQ(s.skip, 2u);
    }
}

// The inputs cover the exact ends, finite values out of range, the floats nearest to full scale,
// NaN and infinity.
TEST(DeviceSamples, FormsAndSaturation) {
    const std::vector<float> in{0.5f,          -1.0f,  1.0f,        1.5f,      -2.0f,
                                std::nanf(""), -1e30f, 0.99999994f, -0.99999f, INFINITY};
    std::vector<std::int16_t> i16(in.size());
    write_device_samples(in, i16.data(), SampleFormat::I16);
    // The scale is 32768 and fractions are cut toward zero: 0.5 gives 16384, and -0.99999 gives
    // -32767.67, kept as -32767. 1.0 would be 32768 and saturates to 32767. Finite values out of
    // range saturate, whereas NaN and infinity become 0.
    EXPECT_EQ(i16, (std::vector<std::int16_t>{16384, -32768, 32767, 32767, -32768, 0, -32768, 32767,
                                              -32767, 0}));
    std::vector<std::uint16_t> u16(in.size());
    write_device_samples(in, u16.data(), SampleFormat::U16);
    // Each value is the signed 16-bit result plus 32768: 16384 becomes 49152, -32767 becomes 1,
    // and silence is 32768 instead of 0.
    EXPECT_EQ(u16,
              (std::vector<std::uint16_t>{49152, 0, 65535, 65535, 0, 32768, 0, 65535, 1, 32768}));
    std::vector<std::int32_t> i32(in.size());
    write_device_samples(in, i32.data(), SampleFormat::I32);
    // The scale is 2^31, so 0.5 gives 2^30. The largest float below 1 is 1 - 2^-24, which lands
    // 128 below 2^31, at 2147483520.
    EXPECT_EQ(i32, (std::vector<std::int32_t>{1 << 30, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN,
                                              0, INT32_MIN, 2147483520, -2147462144, 0}));
    std::vector<float> f32(in.size());
    write_device_samples(in, f32.data(), SampleFormat::F32);
    // Compared as bytes because NaN is not equal to itself. Floats pass through untouched, 1.5 and
    // infinity included.
    EXPECT_EQ(std::memcmp(f32.data(), in.data(), in.size() * sizeof(float)), 0);
}

// Each round pushes, pops or drops up to 699 samples in both the ring and a plain deque, which
// must agree afterwards. The fixed seed gives the same sequence in every run, so a failure can be
// repeated.
TEST(SampleQueueRing, MatchesADequeThroughWrapsAndGrowth) {
    SampleQueue q;
    std::deque<float> model;
    std::mt19937 rng(7);
    // Each pushed sample gets its own number, so a lost, repeated or swapped one shows. At most
    // 2000 × 699, about 1.4 million, are used, well under 2^24, up to which a float counts
    // exactly.
    float next = 0.0f;
    for (int round = 0; round < 2000; ++round) {
        const std::size_t n = rng() % 700;
        switch (rng() % 3) {
            case 0: {
                std::vector<float> v(n);
                for (float& x : v) x = next++;
                q.push(v);
                model.insert(model.end(), v.begin(), v.end());
                break;
            }
            case 1: {
                // -1 is never pushed, so a slot that pop counts but does not fill would show.
                std::vector<float> out(n, -1.0f);
                const std::size_t got = q.pop(out);
                ASSERT_EQ(got, std::min(n, model.size()));
                for (std::size_t i = 0; i < got; ++i) {
                    ASSERT_EQ(out[i], model.front());
                    model.pop_front();
                }
                break;
            }
            default: {
                // The ring is asked to drop n even when it holds less and must stop at empty; the
                // deque needs the clamp because erasing past its end is undefined.
                const std::size_t d = std::min(n, model.size());
                q.drop(n);
                model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(d));
            }
        }
        ASSERT_EQ(q.size(), model.size());
    }
}

// A pipe of scripted reads; a read may be held until the test lets it go.
struct ScriptedPipe {
    // Guards the chunks and all the flags, which the feeder thread and the test both use.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::vector<std::uint8_t>> chunks;
    // `hold` blocks reads once `free_reads` is 0; `in_read` tells the test that a read has begun;
    // `error_at_end` makes the exhausted pipe fail instead of reporting end of file.
    bool hold = false, in_read = false, error_at_end = false;
    int free_reads = -1;  // reads made before `hold` applies (negative: all)

    // The returned function keeps a pointer to this object, so the pipe must outlive the thread
    // that reads from it.
    PipeRead reader() {
        return [this](std::span<std::uint8_t> buf) -> Result<std::size_t> {
            std::unique_lock lock(m);
            // Announced before the possible wait, so the test can tell that the feeder is inside a
            // read and not just about to make one.
            in_read = true;
            cv.notify_all();
            // The test for 0 comes before the countdown: with `free_reads` = 1 the first read
            // passes and brings it to 0, and the second one waits. A negative count never reaches
            // 0, so nothing is held.
            if (free_reads == 0) cv.wait(lock, [&] { return !hold; });
            if (free_reads > 0) --free_reads;
            in_read = false;
            if (chunks.empty()) {
                if (error_at_end) return fail(std::string("Input/output error"));
                // A read of 0 bytes stands for end of file.
                return std::size_t{0};
            }
            std::vector<std::uint8_t> c = std::move(chunks.front());
            chunks.pop_front();
            // A chunk is handed out whole, never split over two reads, so it has to fit the
            // feeder's buffer.
            EXPECT_LE(c.size(), buf.size());
            std::memcpy(buf.data(), c.data(), c.size());
            return c.size();
        };
    }
};

// Gives the floats as the machine lays them out in memory, the form in which the feeder takes them
// from the pipe.
std::vector<std::uint8_t> float_bytes(std::initializer_list<float> values) {
    std::vector<std::uint8_t> out;
    for (float v : values) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// The 12 bytes of three floats come as 5, 2 and 5. After the first read one float is complete and
// 1 byte is carried; after the second, 3 bytes are carried; the third completes the other two
// floats.
TEST(Feeder, CarriesPartialFloatsAndEndsOnEndOfFileOrError) {
    for (bool error : {false, true}) {
        auto shared = std::make_shared<SoundShared>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        ScriptedPipe pipe;
        const auto bytes = float_bytes({0.5f, -0.25f, 1.0f});
        pipe.chunks = {std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5),
                       std::vector<std::uint8_t>(bytes.begin() + 5, bytes.begin() + 7),
                       std::vector<std::uint8_t>(bytes.begin() + 7, bytes.end()),
                       {0x00, 0x00}};  // half a float left at the end: dropped
        pipe.error_at_end = error;
        std::thread t(sound_output_thread, stop, shared, 1000, pipe.reader());
        // The stop flag is never set here, so the join returns only because end of file, or the
        // error, ends the thread by itself.
        t.join();
        EXPECT_EQ(queued(*shared), (std::vector<float>{0.5f, -0.25f, 1.0f}));
    }
}

TEST(Feeder, KeepsAboutOneSecondQueued) {
    // 48000 Hz at 2 channels: a limit of 96000 samples, passed by less than one read.
    auto shared = std::make_shared<SoundShared>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const std::size_t limit = 48000 * 2;
    std::atomic<std::size_t> reads{0};
    // Never runs dry: only the queue limit can hold the feeder back, and only the stop flag can
    // end it.
    PipeRead endless = [&](std::span<std::uint8_t> buf) -> Result<std::size_t> {
        ++reads;
        std::memset(buf.data(), 0, buf.size());
        return buf.size();
    };
    std::thread t(sound_output_thread, stop, shared, limit, endless);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(shared->queue_mutex);
        return shared->queue.size() >= limit;
    }));
    const std::size_t at_limit = reads;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(reads, at_limit);  // waiting, not reading
    {
        std::lock_guard lock(shared->queue_mutex);
        // A read starts only below the limit and brings at most 16384 bytes, that is 4096 floats,
        // so the queue ends at limit + 4095 at worst.
        EXPECT_LT(shared->queue.size(), limit + 4096);
    }
    // The feeder is waiting for room that nobody makes; the flag must get it out of that wait, or
    // the join would hang.
    stop->store(true);
    t.join();
}

TEST(Feeder, AChunkReadAcrossARestartIsDropped) {
    auto shared = std::make_shared<SoundShared>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    ScriptedPipe pipe;
    // The second chunk would add 4096 samples, so it could not go unnoticed if it were queued
    // after the restart.
    pipe.chunks = {float_bytes({0.1f, 0.2f}), std::vector<std::uint8_t>(16384, 0x3f)};
    pipe.free_reads = 1;
    pipe.hold = true;
    std::thread t(sound_output_thread, stop, shared, 100000, pipe.reader());
    // The first chunk lands; the feeder is then held inside its second read.
    ASSERT_TRUE(eventually([&] { return queued(*shared).size() == 2; }));
    {
        std::unique_lock lock(pipe.m);
        // Both conditions are needed: `in_read` alone does not say which read it is, while
        // `free_reads` at 0 shows that the first one is over.
        pipe.cv.wait(lock, [&] { return pipe.in_read && pipe.free_reads == 0; });
    }
    // The restart stops the feeder and empties the queue while that read is under way.
    sound_detail::stop_and_empty(*shared, stop.get());
    {
        std::lock_guard lock(pipe.m);
        // Let go only after the queue was emptied, so the read returns its data to a feeder
        // already told to stop. It has to look at the flag again after reading, or the old sound
        // would land in the queue of the new run.
        pipe.hold = false;
    }
    pipe.cv.notify_all();
    t.join();
    EXPECT_TRUE(queued(*shared).empty());
}

TEST(DataCallback, NoAllocationAfterWarmUpAndDeviceForms) {
    auto shared = std::make_shared<SoundShared>();
    shared->active = true;
    // Room made in advance, so that the pushes below do not grow the queue and add to the count.
    shared->queue.reserve(100000);
    auto cb = sound_detail::make_data_callback(shared, 2, SampleFormat::I16);
    std::vector<std::int16_t> device(960);
    cb(device.data(), device.size());  // warm-up: the scratch buffer grows once
    const std::size_t before = g_allocations;
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(shared->queue_mutex);
            // An array on the stack, since a vector here would itself allocate and be counted.
            std::array<float, 700> chunk;
            chunk.fill(0.5f);
            shared->queue.push(chunk);
        }
        // Calls alternate between 480 and 960 samples, 720 on average against 700 pushed, so the
        // queue does not pile up over the 200 rounds.
        cb(device.data(), i % 2 ? device.size() : 480);
    }
    EXPECT_EQ(g_allocations, before);
    // The rounds may leave owed frames and queued samples; both are cleared, or the 960 samples
    // pushed next would be partly skipped or come out late.
    shared->skip = 0;
    {
        std::lock_guard lock(shared->queue_mutex);
        shared->queue.clear();
    }
    queue_samples(*shared, 960, 0.5f);
    cb(device.data(), device.size());
    EXPECT_EQ(device, std::vector<std::int16_t>(960, 16384));
    // Inactive: silence in the device's form (32768 for unsigned 16-bit).
    shared->active = false;
    std::vector<std::uint16_t> u(16, 1);
    sound_detail::make_data_callback(shared, 2, SampleFormat::U16)(u.data(), u.size());
    EXPECT_EQ(u, std::vector<std::uint16_t>(16, 32768));
}

// A stand-in output: one device whose configuration, stream build and start can be made to
// fail; the test plays the audio thread by calling the data callback itself.
struct FakeAudio : audio::AudioOutput {
    // The fields are read at each call, so a test can change them between two attempts on the same
    // object.
    bool has_device = true;
    OutputConfig config{2, 48000, SampleFormat::F32};
    std::optional<std::string> config_error, build_error, start_error;
    // Counts the attempts to open an output, failed ones included; the playback tests use it to
    // show that no attempt was made.
    int devices_asked = 0;
    // The callbacks of the last stream built are kept here and not in the stream, so the test can
    // reach them without holding the stream.
    audio::DataCallback data;
    audio::ErrorCallback error;

    struct Stream : audio::OutputStream {
        // Streams and devices point back to the FakeAudio, which therefore has to outlive them.
        FakeAudio* owner;
        explicit Stream(FakeAudio* o) : owner(o) {}
        Result<void> start() override {
            if (owner->start_error) return fail(*owner->start_error);
            return ok();
        }
    };
    struct Device : audio::OutputDevice {
        FakeAudio* owner;
        explicit Device(FakeAudio* o) : owner(o) {}
        Result<OutputConfig> default_config() override {
            if (owner->config_error) return fail(*owner->config_error);
            return owner->config;
        }
        Result<std::unique_ptr<audio::OutputStream>> build_stream(const OutputConfig&,
                                                                  audio::DataCallback d,
                                                                  audio::ErrorCallback e) override {
            // Refused before the callbacks are taken over, so a failed build leaves the earlier
            // ones in place.
            if (owner->build_error) return fail(*owner->build_error);
            owner->data = std::move(d);
            owner->error = std::move(e);
            return std::unique_ptr<audio::OutputStream>(std::make_unique<Stream>(owner));
        }
    };
    // A null pointer means that there is no output device; the request is counted all the same.
    std::unique_ptr<audio::OutputDevice> default_device() override {
        ++devices_asked;
        if (!has_device) return nullptr;
        return std::make_unique<Device>(this);
    }
};

// Makes each stage of the opening fail in turn: ffmpeg, device, sample format, configuration,
// stream build, start. Each cause is removed before the next is set, so every message can come
// from one stage only.
TEST(OpenSoundOutput, Errors) {
    const fs::path ffmpeg = "/usr/bin/ffmpeg";
    auto error_of = [&](FakeAudio& a, std::optional<fs::path> ff) {
        auto r = sound_detail::open_sound_output("/v/a.mp4", {&a, ff});
        // A success is returned as a text too, so an attempt that should have failed shows up as a
        // plain mismatch.
        return r ? std::string("(opened)") : r.error();
    };
    for (auto lang : {0, 1}) {
        Lang l(static_cast<std::uint8_t>(lang));
        const bool en = lang == 1;
        FakeAudio a;
        EXPECT_EQ(error_of(a, std::nullopt),
                  en ? "ffmpeg not found: no sound" : "ffmpeg introuvable : pas de son");
        a.has_device = false;
        EXPECT_EQ(error_of(a, ffmpeg), en ? "no sound output" : "pas de sortie son");
        a.has_device = true;
        for (auto [format, name] : {std::pair{SampleFormat::I8, "i8"},
                                    {SampleFormat::I24, "i24"},
                                    {SampleFormat::I64, "i64"},
                                    {SampleFormat::U8, "u8"},
                                    {SampleFormat::U32, "u32"},
                                    {SampleFormat::U64, "u64"},
                                    {SampleFormat::F64, "f64"}}) {
            a.config.format = format;
            EXPECT_EQ(error_of(a, ffmpeg), std::string(en ? "unsupported sound output format: "
                                                          : "format de sortie son non pris en "
                                                            "charge : ") +
                                               name);
        }
        // The loop ends on F64, which is refused; a supported form is needed for the later stages
        // to be reached.
        a.config.format = SampleFormat::U16;
        a.config_error = std::string(audio::stream_type_not_supported_text());
        // This text and the two device errors below are expected in English under both languages,
        // unlike the messages above.
        EXPECT_EQ(error_of(a, ffmpeg), "The requested stream type is not supported by the device.");
        a.config_error.reset();
        a.build_error = audio::backend_error_text("ALSA: busy");
        EXPECT_EQ(error_of(a, ffmpeg), "A backend-specific error has occurred: ALSA: busy");
        a.build_error.reset();
        a.start_error = std::string(audio::device_not_available_text());
        EXPECT_EQ(error_of(a, ffmpeg),
                  "The requested device is no longer available. For example, it has been "
                  "unplugged.");
        a.start_error.reset();
        // With all causes removed the output opens, but idle: no feeder runs and `active` is
        // false. The per-frame step starts both.
        auto p = sound_detail::open_sound_output("/v/a.mp4", {&a, ffmpeg});
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->rate, 48000u);
        EXPECT_EQ(p->channels, 2);
        EXPECT_EQ(p->path, fs::path("/v/a.mp4"));
        EXPECT_EQ(p->start_s, 0.0);
        EXPECT_FALSE(p->feeder);
        EXPECT_FALSE(p->error);
        EXPECT_FALSE(p->shared->active);
    }
}

class Playback : public testing::Test {
  protected:
    // The 4 s stereo tone is made once and shared by the tests of the suite, hence the static
    // pointer, freed in TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = new fftest::TempDir;
        fftest::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-ac", "2",
                            (dir_->path() / "tone.wav").string()});
    }
    static void TearDownTestSuite() { delete dir_; }

    // Puts the window in the state in which sound plays: one view, no lanes, sound on and video
    // playing. Each test then changes one of these.
    void SetUp() override {
        system_ = {&audio_, ffmpeg_path()};
        ASSERT_TRUE(system_.ffmpeg);
        w_.path = dir_->path() / "tone.wav";
        w_.views.resize(1);
        w_.sound_on = true;
        w_.playing = true;
    }
    void frame() { sound_detail::update_video_sound(w_, system_); }
    // Gives -1 when there is no playback or no feeder. A changed pid is how the tests recognise a
    // restart.
    pid_t feeder_pid() const {
        return w_.sound && w_.sound->feeder ? w_.sound->feeder->child.pid() : -1;
    }

    static fftest::TempDir* dir_;
    // Declared before the window, so it is destroyed after it: the window's playback holds a
    // stream that points to this object.
    FakeAudio audio_;
    sound_detail::SoundSystem system_;
    VideoWindow w_;
};
fftest::TempDir* Playback::dir_ = nullptr;

TEST_F(Playback, PlaysPausesAndRestartsOnDrift) {
    w_.video_time = 1.0;
    frame();
    ASSERT_TRUE(w_.sound) << w_.sound_error.value_or("");
    // The reference stays good across restarts, which change the feeder and the counts inside the
    // same playback; it must not be used once the lanes end the playback below.
    SoundPlayback& p = *w_.sound;
    EXPECT_TRUE(p.shared->active);
    EXPECT_EQ(p.start_s, 1.0);
    const pid_t first = feeder_pid();
    ASSERT_GT(first, 0);
    // ffmpeg's samples reach the queue and the device.
    ASSERT_TRUE(eventually([&] { return queued(*p.shared).size() >= 9600; }));
    std::vector<float> device(960);
    audio_.data(device.data(), device.size());
    EXPECT_GT(*std::max_element(device.begin(), device.end()), 0.05f);  // ffmpeg's sine: 1/8
    EXPECT_EQ(p.shared->played, 480u);

    // Paused: silence, ffmpeg and the queue kept.
    w_.playing = false;
    frame();
    EXPECT_FALSE(p.shared->active);
    EXPECT_EQ(feeder_pid(), first);
    // Another speed: silent, no restart while it lasts, even as the video moves.
    w_.playing = true;
    w_.speed = 2.0;
    w_.video_time = 3.0;
    frame();
    EXPECT_FALSE(p.shared->active);
    EXPECT_EQ(feeder_pid(), first);
    // Normal speed again, 2 s away: one restart at the video time.
    w_.speed = 1.0;
    // The sound stands at 1 s + 480 / 48000 = 1.01 s and the video at 3 s, far beyond the allowed
    // drift.
    frame();
    EXPECT_TRUE(p.shared->active);
    EXPECT_EQ(p.start_s, 3.0);
    const pid_t second = feeder_pid();
    EXPECT_NE(second, first);
    EXPECT_TRUE(eventually([&] { return fftest::process_gone(first); }));

    // A drift of exactly 0.25 s keeps the run; 0.2500001 s restarts it.
    p.shared->played = 48000;  // one second played: the sound is at 4 s
    w_.video_time = 4.25;
    frame();
    EXPECT_EQ(feeder_pid(), second);
    EXPECT_EQ(p.start_s, 3.0);
    w_.video_time = 4.2500001;
    frame();
    EXPECT_NE(feeder_pid(), second);
    EXPECT_EQ(p.start_s, 4.2500001);
    // Both counts begin again with the run: old played frames would put the new position too far
    // ahead, and old owed frames would eat its first samples.
    EXPECT_EQ(p.shared->played, 0u);
    EXPECT_EQ(p.shared->skip, 0u);
    // A negative video time starts ffmpeg at 0.
    w_.video_time = -0.3;
    frame();
    EXPECT_EQ(p.start_s, 0.0);

    // Lanes appear: the playback goes, and ffmpeg with it.
    const pid_t last = feeder_pid();
    w_.lanes.resize(2);
    frame();
    EXPECT_FALSE(w_.sound);
    // Ending the playback this way is no failure, so no error is kept to block a later start.
    EXPECT_FALSE(w_.sound_error);
    EXPECT_TRUE(eventually([&] { return fftest::process_gone(last); }));
}

TEST_F(Playback, NothingWithoutSoundOrViews) {
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one list.
    for (auto setup :
         {+[](VideoWindow& w) { w.sound_on = false; }, +[](VideoWindow& w) { w.views.clear(); },
          +[](VideoWindow& w) { w.lanes.resize(1); }}) {
        VideoWindow w;
        w.path = w_.path;
        w.views.resize(1);
        w.sound_on = true;
        w.playing = true;
        setup(w);
        sound_detail::update_video_sound(w, system_);
        EXPECT_FALSE(w.sound);
        EXPECT_FALSE(w.sound_error);
    }
    // The output was not even asked for: these conditions are checked before any device is opened.
    EXPECT_EQ(audio_.devices_asked, 0);
}

TEST_F(Playback, AKeptErrorStopsEveryAttempt) {
    audio_.has_device = false;
    frame();
    EXPECT_FALSE(w_.sound);
    EXPECT_EQ(w_.sound_error, std::string(tr("pas de sortie son", "no sound output")));
    audio_.has_device = true;
    for (double t : {0.0, 5.0, 1.0}) {  // across pauses and seeks
        w_.video_time = t;
        // The three turns leave the window paused, which is why `playing` is set again before the
        // last attempt.
        w_.playing = !w_.playing;
        frame();
    }
    EXPECT_FALSE(w_.sound);
    EXPECT_EQ(audio_.devices_asked, 1);
    // Clearing it (the sound button) opens the output again.
    w_.sound_error.reset();
    w_.playing = true;
    frame();
    EXPECT_TRUE(w_.sound);
}

TEST_F(Playback, DeviceErrorEndsThePlayback) {
    frame();
    ASSERT_TRUE(w_.sound);
    const pid_t pid = feeder_pid();
    // Called as the audio side would, between two frames; the playback is taken down by the next
    // frame.
    audio_.error(std::string(audio::stream_device_gone_text()));
    frame();
    EXPECT_FALSE(w_.sound);
    EXPECT_EQ(w_.sound_error, "the device associated with the stream is no longer available");
    EXPECT_TRUE(eventually([&] { return fftest::process_gone(pid); }));
}

TEST_F(Playback, FfmpegThatCannotStart) {
    const fs::path not_exe = dir_->path() / "not-ffmpeg";
    // Readable but not executable, so starting it as a program fails.
    fftest::write_file(not_exe, "x", fs::perms::owner_read);
    system_.ffmpeg = not_exe;
    for (auto [lang, prefix] :
         {std::pair{0, "le son ne démarre pas : "}, std::pair{1, "sound does not start: "}}) {
        Lang l(static_cast<std::uint8_t>(lang));
        // A fresh window for each language, because an error kept from the first would stop the
        // second attempt.
        VideoWindow w = {};
        w.path = w_.path;
        w.views.resize(1);
        w.sound_on = true;
        w.playing = true;
        sound_detail::update_video_sound(w, system_);
        EXPECT_FALSE(w.sound);
        ASSERT_TRUE(w.sound_error);
        EXPECT_TRUE(w.sound_error->starts_with(prefix)) << *w.sound_error;
        // Some reason must follow the prefix; its wording comes from the system and is not fixed
        // here.
        EXPECT_GT(w.sound_error->size(), std::strlen(prefix));
    }
}

TEST_F(Playback, SeekAndStopLeaveNoProgramOfAWrapperNorItsPipes) {
    // ffmpeg named through a wrapper that leaves a program holding the sound pipe open, in the
    // wrapper's group or in a session of its own, before it writes its samples. A seek stops the
    // first run, the sound switched off the second: each ends the wrapper's group, and each
    // feeder leaves the pipe (its thread lets go of the run) even where a program still holds it.
    struct Case {
        const char* name;
        bool in_group;
    } cases[] = {{"a program left in the group", true}, {"a program of another session", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fftest::TempDir dir;
        const fs::path pids = dir.path() / "pids";
        const fs::path wrapper = dir.path() / "ffmpeg";
        // A few samples, far fewer than the feeder queues: it then waits on the pipe.
        fftest::write_script(wrapper, fftest::pipe_holder_line(pids, c.in_group) +
                                          "head -c 4096 /dev/zero\nexec sleep 60");
        sound_detail::SoundSystem system{&audio_, wrapper};
        VideoWindow w;
        w.path = w_.path;
        w.views.resize(1);
        w.sound_on = true;
        w.playing = true;
        w.video_time = 1.0;
        sound_detail::update_video_sound(w, system);
        ASSERT_TRUE(w.sound && w.sound->feeder) << w.sound_error.value_or("");
        // A weak pointer, so the test does not keep the flag alive itself. It expires once the
        // playback and the feeder thread have both let go, which shows that the thread has ended
        // its work even if it was detached from the window.
        std::weak_ptr<std::atomic<bool>> first = w.sound->feeder->stop;
        ASSERT_TRUE(eventually([&] { return !queued(*w.sound->shared).empty(); }));
        w.video_time = 3.0;  // a seek
        sound_detail::update_video_sound(w, system);
        ASSERT_TRUE(w.sound && w.sound->feeder);
        std::weak_ptr<std::atomic<bool>> second = w.sound->feeder->stop;
        EXPECT_TRUE(fftest::ends_true([&] { return first.expired(); }))
            << "the first feeder still waits on its pipe";
        // Waits for samples from the second run too, so that the stop meets a feeder already
        // reading its pipe.
        ASSERT_TRUE(eventually([&] { return !queued(*w.sound->shared).empty(); }));
        w.sound_on = false;  // the stop
        sound_detail::update_video_sound(w, system);
        EXPECT_FALSE(w.sound);
        EXPECT_TRUE(fftest::ends_true([&] { return second.expired(); }))
            << "the second feeder still waits on its pipe";
        // One program for each of the two runs.
        ASSERT_TRUE(fftest::ends_true([&] { return fftest::pids_in(pids).size() == 2; }));
        for (pid_t pid : fftest::pids_in(pids)) {
            if (c.in_group) {
                EXPECT_TRUE(fftest::ends_true([&] { return fftest::process_ended(pid); }))
                    << "the wrapper's program " << pid << " is left";
            } else {
                // Ending the group does not touch a program in another session, so the test has to
                // kill it, or it would outlive the run.
                EXPECT_FALSE(fftest::process_ended(pid));  // out of reach, holding the pipe
                ::kill(pid, SIGKILL);
            }
        }
    }
}

TEST(SdlOutput, DummyDriverRunsTheCallbackAndTheWholeStep) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto device = audio::sdl_audio_output().default_device();
    ASSERT_TRUE(device);
    auto config = device->default_config();
    ASSERT_TRUE(config) << config.error();
    EXPECT_GT(config->rate, 0u);
    EXPECT_GT(config->channels, 0);
    // Atomic because the callback runs on SDL's thread while the test reads them; declared outside
    // the block so that they outlive the stream that refers to them.
    std::atomic<int> calls{0};
    std::atomic<std::size_t> last{0};
    {
        auto stream = device->build_stream(
            *config,
            [&](void* data, std::size_t n) {
                // n counts samples, so the size in bytes depends on the device's format.
                std::memset(data, 0, n * audio::sample_bytes(config->format));
                // Stored before the count goes up, so a test that sees the count also finds a
                // size.
                last = n;
                ++calls;
            },
            [](std::string) {});
        ASSERT_TRUE(stream) << stream.error();
        ASSERT_TRUE((*stream)->start());
        EXPECT_TRUE(eventually([&] { return calls >= 3; }));
        // A device must ask for whole frames, or the channels would drift apart.
        EXPECT_EQ(last % config->channels, 0u);
    }
    // The block has destroyed the stream; no callback may run after that, since it would write to
    // variables it holds by reference.
    const int after_close = calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, after_close);

    // The program's own step, with SDL and the system's ffmpeg.
    fftest::TempDir dir;
    fftest::run_ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", (dir.path() / "t.wav").string()});
    VideoWindow w;
    w.path = dir.path() / "t.wav";
    w.views.resize(1);
    w.sound_on = true;
    w.playing = true;
    update_video_sound(w);
    ASSERT_TRUE(w.sound) << w.sound_error.value_or("");
    // Nobody calls the callback by hand here: the count moves only if SDL's thread is pulling
    // sound.
    EXPECT_TRUE(eventually([&] { return w.sound->shared->played > 0; }));
    w.sound_on = false;
    update_video_sound(w);
    EXPECT_FALSE(w.sound);
}

}  // namespace
