// Probing and opening videos: tracks, cube-face layouts, decode sizes, .LRV companions, gravity,
// the picture-size bound, and an opening that decodes a real file.
#include "video/video_open.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/i18n.hpp"
#include "tests/support/ffmpeg_test_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/vorl/mp4_writer.hpp"
#include "video/video_reserve.hpp"
#include "tests/support/video_test_support.hpp"

namespace fs = std::filesystem;
using videotest::Lang;
using namespace std::chrono_literals;

namespace {

// Four samples of 500 units at 1000 units a second give 2000 / 1000 = 2 s and 4 / 2 = 2 frames a
// second. The probe and seek tests below rest on these two figures, so changing the durations
// changes their expected values too.
mp4w::Track video_track(std::uint32_t id, std::uint16_t w, std::uint16_t h) {
    mp4w::Track t;
    t.handler = "vide";
    // A counted string: the first byte, 11, is the number of characters after it, the two trailing
    // spaces included. The hex escape ends before the G, which is not a hex digit.
    t.handler_name = "\x0bGoPro AVC  ";
    t.codec = "hvc1";
    t.id = id;
    t.timescale = 1000;
    t.width = w, t.height = h;
    t.durations = {500, 500, 500, 500};  // 4 samples over 2 s
    return t;
}

struct MovieSpec {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> videos;
    // Takes effect only when there is a second video, since the sound track is written just before
    // it.
    bool sound_between = false;
    std::optional<std::array<std::uint32_t, 2>> pmod;  // GoPro metadata with PRJT and PMOD
};

// Keeps m.tracks and samples parallel: each track pushed gets its sample list pushed at the same
// index. Returns the path it was given so that a call can be nested in a probe.
fs::path write_movie(const fs::path& path, const MovieSpec& movie) {
    mp4w::Movie m;
    std::vector<std::vector<mp4w::Buf>> samples;
    std::uint32_t id = 1;
    for (std::size_t i = 0; i < movie.videos.size(); ++i) {
        // Puts the sound track at file index 1, which moves the second video to index 2.
        if (i == 1 && movie.sound_between) {
            mp4w::Track a;
            a.handler = "soun", a.codec = "mp4a", a.id = id++, a.durations = {1000};
            m.tracks.push_back(a);
            samples.push_back({mp4w::Buf(4, 0)});
        }
        m.tracks.push_back(video_track(id++, movie.videos[i].first, movie.videos[i].second));
        // One sample for each of the four durations in video_track. They hold only zeros, so these
        // movies serve to test what the headers and metadata say, not decoded pictures.
        samples.push_back(std::vector<mp4w::Buf>(4, mp4w::Buf(8, 0)));
    }
    // Without pmod the movie carries no GoPro metadata at all, which is the "no user data" case.
    if (movie.pmod) {
        m.gpmf = mp4w::nest("DEVC", {mp4w::str("PRJT", "EAC"),
                                     mp4w::numbers<std::uint32_t>(
                                         "PMOD", 'L', {(*movie.pmod)[0], (*movie.pmod)[1]})});
    }
    const mp4w::Buf bytes = mp4w::file(m, samples);
    fftest::write_file(path, std::string(bytes.begin(), bytes.end()), fs::perms::owner_all);
    return path;
}

}  // namespace

TEST(VideoProbe, TracksLayoutsAndSizes) {
    fftest::TempDir dir;
    struct Case {
        const char* name;
        MovieSpec movie;
        // Indices count every track of the file, not only the videos: with sound in between, the
        // pair is {0, 2}. When the two tracks cannot form one projection, only the first video is
        // kept.
        std::vector<std::size_t> tracks;
        // Either both are set or both are empty; the loop tests face alone before it reads offset.
        // In the fitting cases 32 + 3 x 1344 + 32 = 4096, the full width of the picture.
        std::optional<std::uint32_t> face, offset;
    } cases[] = {
        {"GoPro EAC", {{{4096, 1344}, {4096, 1344}}, false, {{32, 1408}}}, {0, 1}, 1344, 32},
        {"EAC with a sound track between",
         {{{4096, 1344}, {4096, 1344}}, true, {{32, 1408}}},
         {0, 2},
         1344,
         32},
        {"second track of another size",
         {{{4096, 1344}, {4096, 1340}}, false, {{32, 1408}}},
         {0},
         std::nullopt,
         std::nullopt},
        {"no user data",
         {{{4096, 1344}, {4096, 1344}}, false, std::nullopt},
         {0},
         std::nullopt,
         std::nullopt},
        {"faces that do not fit",
         {{{4096, 1344}, {4096, 1344}}, false, {{0, 1408}}},
         {0},
         std::nullopt,
         std::nullopt},
        {"one track", {{{1920, 1080}}, false, std::nullopt}, {0}, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file =
            write_movie(dir.path() / ("v" + std::to_string(n++) + ".mp4"), c.movie);
        auto v = probe_video(file, std::nullopt);
        ASSERT_TRUE(v) << display_video_error(v.error());
        EXPECT_EQ(v->tracks, c.tracks);
        EXPECT_EQ(v->codec, "hvc1");
        EXPECT_EQ(v->source_width, c.movie.videos[0].first);
        // No size was requested, so the decode width stays that of the source.
        EXPECT_EQ(v->decode_width, c.movie.videos[0].first);
        EXPECT_DOUBLE_EQ(v->duration_s, 2.0);
        EXPECT_DOUBLE_EQ(v->fps, 2.0);
        EXPECT_EQ(v->bit_depth, 8);  // no configuration
        // Must stop the test on a mismatch, because the checks below dereference the layout.
        ASSERT_EQ(v->layout.has_value(), c.face.has_value());
        if (c.face) {
            EXPECT_EQ(v->layout->face_size, *c.face);
            EXPECT_EQ(v->layout->x_origin, *c.offset);
        }
    }
}

TEST(VideoProbe, RequestedSizesAndErrors) {
    fftest::TempDir dir;
    const fs::path eac =
        write_movie(dir.path() / "eac.mp4", {{{4096, 1344}, {4096, 1344}}, false, {{32, 1408}}});
    // 4096 / 2048 and 1344 / 672 are both 2, so the layout scales with the picture: faces of 1344
    // / 2 = 672 starting at 32 / 2 = 16.
    auto half = probe_video(eac, PictureSize{2048, 672});
    ASSERT_TRUE(half);
    EXPECT_EQ(half->layout->face_size, 672u);
    EXPECT_EQ(half->layout->x_origin, 16u);
    EXPECT_EQ(half->decode_height, 672u);
    // The height still divides by 2, but 4096 / 2000 = 2.048 is not a whole factor.
    auto odd = probe_video(eac, PictureSize{2000, 672});
    ASSERT_FALSE(odd);
    EXPECT_EQ(display_video_error(odd.error()),
              "ffmpeg failed: cannot scale the 4096x1344 projection to 2000x672 without splitting "
              "a pixel");

    const fs::path none = dir.path() / "none.mp4";
    {
        mp4w::Movie m;
        mp4w::Track t;  // the telemetry track alone
        m.tracks.push_back(t);
        const mp4w::Buf b = mp4w::file(m, {{mp4w::Buf(4, 0)}});
        fftest::write_file(none, std::string(b.begin(), b.end()), fs::perms::owner_all);
    }
    auto no_video = probe_video(none, std::nullopt);
    ASSERT_FALSE(no_video);
    EXPECT_EQ(display_video_error(no_video.error()), "no video track at index 0");

    // A crafted size is refused before any reader allocates a picture of it.
    const fs::path huge = write_movie(dir.path() / "huge.mp4", {{{65535, 65535}}});
    // 65535 is the largest side the 16-bit track fields can hold.
    auto refused = probe_video(huge, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(display_video_error(refused.error()),
              "ffmpeg failed: picture of 65535x65535 pixels is larger than 16384 a side");
    // The bound is inclusive: a side of exactly 16384 passes.
    EXPECT_TRUE(probe_video(write_movie(dir.path() / "max.mp4", {{{16384, 16384}}}), std::nullopt));

    auto missing = probe_video(dir.path() / "missing.mp4", std::nullopt);
    ASSERT_FALSE(missing);
    // rfind at position 0 is a "starts with" test; the rest of the message is left unchecked.
    EXPECT_EQ(display_video_error(missing.error()).rfind("I/O error: ", 0), 0u);
}

TEST(VideoOpen, FailuresAreOneTextInEachLanguage) {
    fftest::TempDir dir;
    const fs::path huge = write_movie(dir.path() / "huge.mp4", {{{65535, 65535}}});
    VideoOpenOptions o;
    o.ffmpeg = dir.path() / "ffmpeg";
    struct Case {
        std::uint8_t lang;
        // Only the sentence around the reason is translated. The reason itself reads the same in
        // both languages, and the French form puts a space before the colon.
        std::string text;
    } cases[] = {
        {1, "Unreadable video “" + huge.string() +
                "”: ffmpeg failed: picture of 65535x65535 pixels is larger than 16384 a side"},
        {0, "Vidéo illisible « " + huge.string() +
                " » : ffmpeg failed: picture of 65535x65535 pixels is larger than 16384 a side"},
    };
    for (const Case& c : cases) {
        // Has to be in place before open_video, whose error is already a finished string.
        Lang lang(c.lang);
        auto r = open_video(huge, 1920, {}, 0.0, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
    }
}

TEST(VideoOpen, DecodeDivisors) {
    // The cases hold pointers into this optional, so it must outlive them.
    const auto eac = gopro_eac_layout(4096, 1344, 32, 1408);
    ASSERT_TRUE(eac);
    struct Case {
        const char* name;
        std::uint32_t w, h;
        const EacLayout* layout;
        // max is a wish, not a guarantee. 3840 / 8 = 480 is still above 100, yet 8 is the largest
        // divisor; 1366 / 2 = 683 is odd, so that picture stays whole although 1366 exceeds 640.
        std::uint32_t max, divisor;
    } cases[] = {
        {"EAC halves for 2048", 4096, 1344, &*eac, 2048, 2},
        {"EAC fits", 4096, 1344, &*eac, 4096, 1},
        {"below every size: largest divisor", 3840, 2160, nullptr, 100, 8},
        {"1080p for 1024", 1920, 1080, nullptr, 1024, 2},
        {"no divisor keeps 1366 x 768 even", 1366, 768, nullptr, 640, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_divisor(c.w, c.h, c.layout, c.max), c.divisor);
    }
}

TEST(VideoOpen, DualFisheyeAndCompanions) {
    struct Fish {
        const char* path;
        std::size_t tracks;
        std::uint32_t w, h;
        // True needs a single track, the LRV extension in either case, and a picture about twice
        // as wide as high: 1920 / 958 = 2.004 passes, 1920 / 950 = 2.021 does not. A size of 0 x 0
        // is refused.
        bool dual;
    } fish[] = {
        {"a/clip.LRV", 1, 1920, 960, true},  {"a/clip.lrv", 1, 1920, 958, true},
        {"a/clip.LRV", 1, 1920, 950, false}, {"a/clip.mp4", 1, 1920, 960, false},
        {"a/clip.LRV", 2, 1920, 960, false}, {"a/clip.LRV", 1, 0, 0, false},
    };
    for (const Fish& f : fish) {
        SCOPED_TRACE(f.path + std::to_string(f.h));
        EXPECT_EQ(is_dual_fisheye(f.path, f.tracks, f.w, f.h), f.dual);
    }

    fftest::TempDir dir;
    const fs::path video = dir.path() / "clip.MP4";
    const auto touch = [&](const fs::path& p) {
        fftest::write_file(p, "", fs::perms::owner_read | fs::perms::owner_write);
    };
    touch(video);
    EXPECT_EQ(find_lrv_companion(video), std::nullopt);
    touch(dir.path() / "Clip.LRV");                   // another stem
    fs::create_directories(dir.path() / "clip.lrv");  // a folder, not a file
    EXPECT_EQ(find_lrv_companion(video), std::nullopt);
    // The subfolder is searched too, and the case of the extension does not matter.
    touch(dir.path() / "Lrv" / "clip.Lrv");
    EXPECT_EQ(find_lrv_companion(video), dir.path() / "Lrv" / "clip.Lrv");
    touch(dir.path() / "clip.lrv.LRV");  // stem "clip.lrv"
    touch(dir.path() / "clip.LRV");
    // The file beside the video wins over the one in Lrv, which still exists here.
    EXPECT_EQ(find_lrv_companion(video), dir.path() / "clip.LRV");
    EXPECT_EQ(find_lrv_companion("clip.MP4"), std::nullopt);  // no parent folder
}

TEST(VideoOpen, GravityFromTelemetry) {
    GpmfSeries accl, grav;
    // Comes first in the list with values of its own, so taking the first series instead of
    // looking for the GRAV key would show.
    accl.key = FourCc("ACCL"), accl.channels = 3, accl.times = {0}, accl.values = {9, 9, 9};
    grav.key = FourCc("GRAV"), grav.channels = 3;
    const double nan = std::nan("");
    grav.times = {0.0, 0.1, 0.2, 0.3};
    // Three values for each time. The second vector holds a NaN and is dropped together with its
    // time, 0.1, which keeps times and vectors the same length.
    grav.values = {0, 1, 0, nan, 1, 0, 0, 0.2, 0, 0, 2, 0};
    const GravityInfo g = gravity_from_series({accl, grav});
    EXPECT_EQ(g.times, (std::vector<double>{0.0, 0.2, 0.3}));
    ASSERT_EQ(g.vectors.size(), 3u);
    EXPECT_TRUE(g.valid);
    // The vectors of length 1 and 2 would average 1.5 if taken as they are; a mean of 1 shows that
    // length does not count.
    EXPECT_FLOAT_EQ(g.mean[1], 1.0f);  // the short vector is left out of the mean

    GpmfSeries opposed = grav;
    opposed.times = {0, 1};
    // Two opposite vectors cancel out, so no mean direction is left and the result is not valid.
    opposed.values = {0, 1, 0, 0, -1, 0};
    EXPECT_FALSE(gravity_from_series({opposed}).valid);
    EXPECT_FALSE(gravity_from_series({accl}).valid);
    EXPECT_TRUE(gravity_from_series({accl}).times.empty());
}

TEST(VideoOpen, NewDecoderStartsInFlightTowardsItsStart) {
    fftest::TempDir dir;
    const fs::path eac =
        write_movie(dir.path() / "eac.mp4", {{{4096, 1344}, {4096, 1344}}, false, {{32, 1408}}});
    VideoOpenOptions o;
    o.ffmpeg = videotest::fake_ffmpeg(dir.path(), "exit 1");
    const VideoInstant t0{std::chrono::seconds(1000)};
    // A frozen clock lets the seek times below be compared exactly.
    o.timing.now = [t0] { return t0; };
    auto d = open_video(eac, 2048, {}, 9.0, o);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->decode_size, (PictureSize{2048, 672}));
    ASSERT_TRUE(d->layout);
    EXPECT_EQ(d->layout->face_size, 672u);
    EXPECT_FLOAT_EQ(d->decode_scale, 0.5f);
    EXPECT_EQ(d->shown_tracks, (std::vector<bool>{true, true}));
    // Past the end: one frame (0.5 s at 2 frames a second) before the end of the 2 s clip.
    EXPECT_EQ(d->inflight_seek, 1.5);
    EXPECT_EQ(d->seek_target, 1.5);
    EXPECT_EQ(d->seek_sent_at, t0);
    EXPECT_EQ(d->last_seek_at, t0 - 140ms);
    EXPECT_DOUBLE_EQ(d->latency_s, 1.0);
    EXPECT_FALSE(d->gravity.valid);
    // The fake fails every way: the status says so once the thread has tried them.
    for (int i = 0; i < 2000 && !decoder_status(*d).error; ++i) std::this_thread::sleep_for(5ms);
    // The loop above waits at most 2000 x 5 ms, about 10 s, so a decoder that never reports fails
    // here instead of hanging the test.
    EXPECT_TRUE(decoder_status(*d).error);
}

// The start is held between 0 and the duration less one frame: 9.0 in a 2 s clip at 2 frames a
// second becomes 2 - 0.5 = 1.5. For a clip shorter than a frame, 0.05 - 0.5 is negative and gives
// 0. A duration of 0 means unknown, so the time passes through unchanged.
TEST(VideoOpen, LatestStartIsOneFrameBeforeTheEnd) {
    struct Case {
        const char* name;
        double time, duration, fps, start;
    } cases[] = {
        {"inside", 1.0, 2.0, 2.0, 1.0},
        {"past the end", 9.0, 2.0, 2.0, 1.5},
        {"at the end", 10.5105, 10.5105, 30000.0 / 1001, 10.5105 - 1001.0 / 30000},
        {"before the start", -1.0, 2.0, 2.0, 0.0},
        {"not a number", std::nan(""), 2.0, 2.0, 0.0},
        {"unknown length", 12.0, 0.0, 30.0, 12.0},
        {"shorter than a frame", 0.1, 0.05, 2.0, 0.0},
        {"no frame rate: 30 a second", 9.0, 3.0, 0.0, 3.0 - 1.0 / 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(latest_start(c.time, c.duration, c.fps), c.start);
    }
}

TEST(VideoOpen, OpeningThreadDecodesARealFile) {
    const fs::path fixture = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf" / "max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(fixture);
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    auto rx = spawn_video_open(fixture, 4096, {}, 0.0);
    ASSERT_TRUE(rx) << rx.error();
    // Two layers: the optional is empty until the opening thread has sent something, and the
    // Result inside then tells success from failure. Both are asserted before use.
    std::optional<Result<LaneDecoder>> opened;
    for (int i = 0; i < 4000 && !opened; ++i) {
        opened = rx->try_recv();
        if (!opened) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(opened);
    ASSERT_TRUE(*opened) << opened->error();
    // Refers into opened, which must stay alive and unchanged from here on.
    LaneDecoder& d = **opened;
    for (int i = 0; i < 4000 && !d.shown; ++i) {
        // Frames reach d.shown through this call, so it has to be repeated while waiting; sleeping
        // alone would not bring one.
        poll_frames(d, 0.0);
        if (!d.shown) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(d.shown) << decoder_status(d).error.value_or("");
    ASSERT_EQ(d.shown->frames.size(), 1u);
    EXPECT_EQ(d.shown->frames[0].data.size(), 610560u);
    EXPECT_TRUE(decoder_status(d).decoding);
}
