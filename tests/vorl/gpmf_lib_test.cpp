// Telemetry extraction from MP4 files built here (a gpmd track with GPS5, GPS9, ACCL and GYRO
// streams) and from a real GoPro recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/vorl/mp4_writer.hpp"
#include "vorl-gpmf/lib.hpp"

using namespace mp4w;

namespace {

// Runs the whole path in memory: the reader takes the bytes, the movie is parsed, then the
// telemetry is extracted. A parse error is wrapped as `Kind::Mp4`, so callers can print failures
// of both stages with `display_gpmf_error`.
GpmfResult<GpmfExtraction> extract(const Buf& file_bytes) {
    auto movie = mp4_read_movie(Mp4Reader::owning_bytes(file_bytes));
    if (!movie) {
        GpmfError e;
        e.kind = GpmfError::Kind::Mp4;
        e.mp4 = movie.error();
        return e;
    }
    return gpmf_extract(std::move(movie).value());
}

// The pointer refers into `x.series`, so it is valid only while the extraction lives and its
// series are unchanged. `key` must have at least four characters; a missing key gives null.
const GpmfSeries* find_series(const GpmfExtraction& x, const char* key) {
    for (const GpmfSeries& s : x.series)
        if (s.key == FourCc(key[0], key[1], key[2], key[3])) return &s;
    return nullptr;
}

// Two telemetry seconds with hand-picked raw values.
std::vector<TelemetrySecond> two_seconds() {
    // The raw values are mostly multiples of the divisors, which keeps the expected results short:
    // 418 in "ACCL" and 3755 in "GYRO" both decode to 1.
    TelemetrySecond a, b;
    a.accl = {{418, -836, 209}, {0, 418, 0}, {-418, 0, 836}, {1, 2, 3}};
    a.gyro = {{3755, 0, -7510}, {0, 0, 0}};
    a.gps5 = {{488566000, 23522000, 35000, 12345, 1500}, {488567000, 23523000, 35500, 12000, 1400}};
    a.gps9 = {{488566000, 23522000, 35000, 12345, 1500, 8766, 43200500, 120, 3},
              {488567000, 23523000, 35500, 12000, 1400, 8766, 43201000, 110, 3}};
    b = a;
    // Only the acceleration differs between the two seconds. Its first value decodes to 836 / 418
    // = 2, which shows where the second sample begins in the joined series.
    b.accl = {{836, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    return {a, b};
}

// The telemetry track has two samples of 1000 ticks, so with the default timescale each covers one
// second. The video track comes first, and tests rely on index 1 being the telemetry.
Movie telemetry_movie(std::uint32_t timescale = 1000) {
    Track video;
    video.handler = "vide";
    video.codec = "avc1";
    video.width = 64, video.height = 32;
    video.durations = {1001, 1001};
    Track gpmd;
    gpmd.id = 2;
    gpmd.timescale = timescale;
    gpmd.durations = {1000, 1000};
    Movie m;
    m.tracks = {video, gpmd};
    return m;
}

// The outer list follows the order of the tracks: two filler chunks for the two video samples,
// then the telemetry. The movie passed in must therefore still have both tracks.
Buf telemetry_file(Movie m, const std::vector<Buf>& samples) {
    return file(std::move(m), {{Buf(500, 0xAA), Buf(500, 0xBB)}, samples});
}

Buf disp_entry(const Buf& compressed) {
    // With a structure size of 1, the repeat count is the payload length. It is cast to 16 bits,
    // so the compressed data must stay below 65536 bytes.
    return klv("DISP", '#', 1, static_cast<std::uint16_t>(compressed.size()), compressed);
}

// A compressed "B" payload of `repeat` copies of one byte (its channel is only an end code).
Buf constant_payload(std::uint8_t value, std::uint16_t repeat) {
    // The four header bytes, the value and the quantiser take 6 bytes, so the end code already
    // starts at an even position and no padding is needed.
    Buf p;
    u8(p, 'B'), u8(p, 1), u16(p, repeat), u8(p, value), u8(p, 1);  // structure, quantiser
    u16(p, 0xE3C5);
    return p;
}

// Owns a file on disk for the tests that need a real path, and removes it when it goes out of
// scope.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const Buf& bytes) {
        // `mkstemp` replaces the X characters in place, so the name must be a writable array and
        // is read only after the call.
        char name[] = "/tmp/ostrale_gpmf_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
        }
    }
    ~TempFile() { std::filesystem::remove(path); }
};

}  // namespace

TEST(GpmfExtract, SeriesFromATelemetryTrack) {
    const auto secs = two_seconds();
    Movie m = telemetry_movie();
    auto x = extract(telemetry_file(m, {devc(secs[0]), devc(secs[1])}));
    ASSERT_TRUE(x) << display_gpmf_error(x.error());
    EXPECT_EQ(x->device_name, "Camera");
    EXPECT_EQ(x->devc_count, 2u);
    // Two samples of 1000 ticks at 1000 ticks per second.
    EXPECT_DOUBLE_EQ(x->duration_s, 2.0);
    EXPECT_FALSE(x->metadata);
    EXPECT_TRUE(x->disparity.empty());
    ASSERT_EQ(x->series.size(), 4u);
    EXPECT_EQ(x->series[0].key, FourCc("ACCL"));
    EXPECT_EQ(x->series[1].key, FourCc("GYRO"));
    EXPECT_EQ(x->series[2].key, FourCc("GPS5"));
    EXPECT_EQ(x->series[3].key, FourCc("GPS9"));

    const GpmfSeries& accl = x->series[0];
    EXPECT_EQ(accl.name, "Accelerometer");
    EXPECT_EQ(accl.channels, 3u);
    EXPECT_FALSE(accl.timed_by_stmp);
    ASSERT_EQ(accl.times.size(), 8u);
    // Without stamps, the four readings of a sample are spread evenly over its one second: reading
    // i of sample n falls at n + i / 4.
    const double accl_times[] = {0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(accl.times[i], accl_times[i]);
    // Values are stored flat, three per reading: -836 / 418 = -2 and 209 / 418 = 0.5. Index 12 is
    // the first value of the second sample, after 4 readings of 3 channels.
    const double accl_values[] = {1, -2,        0.5,       0,         1, 0, -1, 0,
                                  2, 1 / 418.0, 2 / 418.0, 3 / 418.0, 2, 0, 0};
    for (int i = 0; i < 15; ++i) EXPECT_DOUBLE_EQ(accl.values[i], accl_values[i]) << i;

    const GpmfSeries& gyro = x->series[1];
    EXPECT_EQ(gyro.units, (std::vector<std::string>{"rad/s"}));
    EXPECT_DOUBLE_EQ(gyro.values[0], 1.0);
    EXPECT_DOUBLE_EQ(gyro.values[2], -2.0);
    // Two readings share the second, so they are half a second apart, unlike the four of the
    // accelerometer.
    EXPECT_DOUBLE_EQ(gyro.times[1], 0.5);

    const GpmfSeries& gps5 = x->series[2];
    EXPECT_EQ(gps5.units, (std::vector<std::string>{"deg", "deg", "m", "m/s", "m/s"}));
    auto fixes = gpmf_gps_samples(gps5);
    ASSERT_EQ(fixes.size(), 4u);
    // Each channel has its own divisor: 488566000 / 1e7 here, 35000 / 1000 for the altitude and
    // 1500 / 100 for the last speed.
    EXPECT_DOUBLE_EQ(fixes[0].latitude, 48.8566);
    EXPECT_DOUBLE_EQ(fixes[0].longitude, 2.3522);
    EXPECT_DOUBLE_EQ(fixes[0].altitude, 35.0);
    EXPECT_DOUBLE_EQ(fixes[0].speed_2d, 12.345);
    EXPECT_DOUBLE_EQ(fixes[0].speed_3d, 15.0);
    // The fourth fix is the second of the second sample: 1 + 1 / 2.
    EXPECT_DOUBLE_EQ(fixes[3].time, 1.5);
    // The five "GPS5" channels hold no date or time, so no fix gets a UTC value.
    EXPECT_FALSE(fixes[0].utc);

    auto gps9 = gpmf_gps_samples(x->series[3]);
    ASSERT_EQ(gps9.size(), 4u);
    ASSERT_TRUE(gps9[0].utc);
    // The sixth channel counts days from 2000-01-01 and the seventh is seconds of the day times
    // 1000: 946684800 + 8766 × 86400 + 43200.5 = 1704110400.5.
    EXPECT_DOUBLE_EQ(*gps9[0].utc, 1704110400.5);  // 2024-01-01 12:00:00.5 UTC
    EXPECT_DOUBLE_EQ(*gps9[1].utc, 1704110401.0);
    EXPECT_DOUBLE_EQ(gps9[0].dop, 1.2);
    EXPECT_EQ(gps9[0].fix, 3);
    EXPECT_DOUBLE_EQ(gps9[1].latitude, 48.8567);
    EXPECT_DOUBLE_EQ(gps9[2].time, 1.0);
}

TEST(GpmfExtract, StampsMetadataAndTwoDevicesInOneSample) {
    auto secs = two_seconds();
    // Stamps are in microseconds, so the two samples start at 5 s and 6 s instead of at their
    // track times 0 and 1.
    secs[0].stmp = 5000000;
    secs[1].stmp = 6000000;
    Movie m = telemetry_movie();
    Buf settings = nest("DEVC", {str("DVNM", "Global Settings"), str("MINF", "HERO12 Black")});
    m.gpmf = settings;
    auto x = extract(telemetry_file(m, {devc(secs[0]), devc(secs[1])}));
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->metadata);
    EXPECT_EQ(x->metadata->model, "HERO12 Black");
    EXPECT_TRUE(x->series[0].timed_by_stmp);
    EXPECT_DOUBLE_EQ(x->series[0].times[0], 5.0);
    // Index 5 is the second reading of the second sample: 6 + 1 / 4.
    EXPECT_DOUBLE_EQ(x->series[0].times[5], 6.25);

    // Two containers in one sample, with junk before and between them.
    TelemetrySecond g;
    g.gyro = {{3755, 0, 0}};
    // The junk has odd lengths, so both containers start at unaligned offsets. The first has an
    // empty name, which makes the choice of the device name visible.
    Buf sample = cat({Buf{1, 2, 3}, devc(secs[0], ""), Buf{9}, devc(g, "Second")});
    m = telemetry_movie();
    m.tracks[1].durations = {1000};
    x = extract(file(m, {{Buf(10, 0)}, {sample}}));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->devc_count, 2u);
    EXPECT_EQ(x->device_name, "Second");  // the first non-empty name
    const GpmfSeries* gyro = find_series(*x, "GYRO");
    ASSERT_TRUE(gyro);
    // Two readings from the first container and one from the second join in a single series.
    ASSERT_EQ(gyro->times.size(), 3u);
    EXPECT_DOUBLE_EQ(gyro->times[2], 0.0);  // both chunks start with the sample
}

TEST(GpmfExtract, TrackChoiceAndTimescale) {
    Movie m = telemetry_movie();
    // Leaves just the video track, so there is nothing to extract from.
    m.tracks.pop_back();
    auto x = extract(file(m, {{Buf(10, 0), Buf(10, 0)}}));
    ASSERT_FALSE(x);
    EXPECT_EQ(display_gpmf_error(x.error()), "no GPMF telemetry track ('gpmd') in this file");

    // A "meta" handler track with another codec is taken.
    const auto secs = two_seconds();
    m = telemetry_movie();
    m.tracks[1].codec = "abcd";
    x = extract(telemetry_file(m, {devc(secs[0]), devc(secs[1])}));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->series.size(), 4u);

    // Timescale 0: no duration, sample times are the raw decode times.
    m = telemetry_movie(0);
    x = extract(telemetry_file(m, {devc(secs[0]), devc(secs[1])}));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->duration_s, 0.0);
    // Index 4 is the first reading of the second sample, which starts at tick 1000. With no
    // timescale to divide by, the tick count itself is the time.
    EXPECT_DOUBLE_EQ(x->series[0].times[4], 1000.0);

    // A track of samples without telemetry still gives an extraction.
    x = extract(telemetry_file(telemetry_movie(), {Buf(16, 0), Buf{}}));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->devc_count, 0u);
    EXPECT_TRUE(x->series.empty());
}

TEST(GpmfExtract, SamplesOutsideTheFile) {
    const auto secs = two_seconds();
    Movie m = telemetry_movie();
    Buf f = telemetry_file(m, {devc(secs[0]), devc(secs[1])});
    // The same movie with the second sample moved past the end of the file.
    m.tracks[0].sizes = {500, 500};
    // The payload of "mdat" starts at byte 28. The two video chunks take 500 bytes each, which
    // puts the first telemetry sample at 1028.
    m.tracks[0].offsets = {28, 528};
    m.tracks[1].sizes = {static_cast<std::uint32_t>(devc(secs[0]).size()), 16};
    m.tracks[1].offsets = {1028, 100000};
    // The "moov" box is written last, so its own size doesn't move the offsets set above.
    Buf moved = cat(
        {ftyp("mp42"), box("mdat", cat({Buf(1000, 0), devc(secs[0]), devc(secs[1])})), moov(m)});
    // One unreadable sample fails the whole extraction, although the first sample is intact.
    auto x = extract(moved);
    ASSERT_FALSE(x);
    EXPECT_EQ(display_gpmf_error(x.error()), "I/O error: unexpected end of file");

    // Samples that add up to more than the file repeat its bytes: refused before reading.
    m.tracks[1].sizes = std::vector<std::uint32_t>(2000, 1000);
    m.tracks[1].offsets = std::vector<std::uint64_t>(2000, 28);
    m.tracks[1].durations = std::vector<std::uint32_t>(2000, 1);
    x = extract(cat({ftyp("mp42"), box("mdat", Buf(2000, 0)), moov(m)}));
    ASSERT_FALSE(x);
    EXPECT_EQ(display_gpmf_error(x.error()),
              "inconsistent sample table: samples exceed the file size");

    // Just the prefix is compared, because the rest of the message depends on the system.
    EXPECT_EQ(
        display_gpmf_error(gpmf_read_file("/nonexistent/x.mp4").error()).rfind("I/O error: ", 0),
        0u);
}

TEST(GpmfExtract, DisparityMaps) {
    // A float payload, which decompression refuses. It stands second among the four entries to
    // show that the ones after it are still read.
    const Buf broken = {'f', 1, 0, 4, 0, 0, 0, 0, 0};
    const Buf strm = nest(
        "STRM", {str("STNM", "disparity"), disp_entry(constant_payload(7, 5)), disp_entry(broken),
                 disp_entry(constant_payload(8, 3)), disp_entry(constant_payload(9, 2))});
    const Buf d = nest("DEVC", {str("DVNM", "MAX"), strm});
    GpmfCursor c{d};
    auto entry = next_klv_entry(c);
    ASSERT_TRUE(entry);
    std::vector<DisparityMap> maps;
    // The three maps that decode share the one-second span evenly from 10.0. The refused entry
    // takes no slot, so the step is 1/3 and not 1/4.
    gpmf_payloads(*entry, 10.0, 1.0, maps);
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[0].bytes, Buf(5, 7));
    EXPECT_EQ(maps[1].bytes, Buf(3, 8));
    EXPECT_DOUBLE_EQ(maps[0].time_s, 10.0);
    EXPECT_DOUBLE_EQ(maps[1].time_s, 10.0 + 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(maps[2].time_s, 10.0 + 2.0 / 3.0);

    // A budget keeps maps while they fit in it.
    maps.clear();
    // The maps take 5, 3 and 2 bytes. The first two use 8 of the 9, and the third doesn't fit in
    // the 1 left. Times are spread over the maps kept, so the second moves to 10 + 1 / 2.
    std::uint64_t budget = 9;
    gpmf_payloads(*entry, 10.0, 1.0, maps, &budget);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].bytes, Buf(3, 8));
    EXPECT_DOUBLE_EQ(maps[1].time_s, 10.5);
    EXPECT_EQ(budget, 1u);

    // Through a file: maps travel with the extraction.
    Movie m = telemetry_movie();
    m.tracks[1].durations = {1000};
    auto x = extract(file(m, {{Buf(10, 0)}, {d}}));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->disparity.size(), 3u);
    EXPECT_EQ(x->device_name, "MAX");
}

TEST(GpmfExtract, WorkerThread) {
    EXPECT_FALSE(read_gpmf_thread("/nonexistent/video.mp4"));
    const auto secs = two_seconds();
    // Declared before the job so that it is destroyed after it, since locals go in reverse order.
    TempFile tmp(telemetry_file(telemetry_movie(), {devc(secs[0]), devc(secs[1])}));
    GpmfReadThread job(tmp.path);
    auto x = job.join();
    ASSERT_TRUE(x);
    EXPECT_EQ(x->series.size(), 4u);
    EXPECT_FALSE(job.join());              // the result is taken once
    { GpmfReadThread dropped(tmp.path); }  // left to finish on its own
    // Starting a job on a missing file is not an error in itself; the failure shows as an empty
    // result from `join`.
    GpmfReadThread missing("/nonexistent/video.mp4");
    EXPECT_FALSE(missing.join());
}

TEST(GpmfExtract, RealGoProMaxRecording) {
    const std::filesystem::path path = OSTRALE_FIXTURES_DIR "/gpmf/max-heromode.mp4";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
    auto x = gpmf_read_file(path);
    ASSERT_TRUE(x) << display_gpmf_error(x.error());
    EXPECT_EQ(x->device_name, "GoPro Max");
    EXPECT_EQ(x->devc_count, 11u);
    EXPECT_NEAR(x->duration_s, 10.543, 1e-9);
    ASSERT_TRUE(x->metadata);
    EXPECT_EQ(x->metadata->firmware, "H19.03.01.30.00");
    for (const char* key : {"ACCL", "GYRO", "GPS5", "GRAV", "CORI"}) {
        SCOPED_TRACE(key);
        const GpmfSeries* s = find_series(*x, key);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->timed_by_stmp);
        // The layout rule for each series: one time per reading and `channels` values per time.
        EXPECT_EQ(s->values.size(), s->times.size() * s->channels);
        // Times may repeat but must not go back, also where one telemetry sample follows another.
        for (std::size_t i = 1; i < s->times.size(); ++i) ASSERT_GE(s->times[i], s->times[i - 1]);
        EXPECT_GT(s->times.front(), 0.0);
        EXPECT_LT(s->times.back(), 11.0);
    }
    // The dereference relies on the loop above, which has already ended the test if "GPS5" is
    // missing.
    auto fixes = gpmf_gps_samples(*find_series(*x, "GPS5"));
    ASSERT_FALSE(fixes.empty());
    EXPECT_NEAR(fixes[0].latitude, 33.12677, 1e-5);
    EXPECT_NEAR(fixes[0].longitude, -117.32734, 1e-5);
    EXPECT_EQ(find_series(*x, "ACCL")->channels, 3u);
    EXPECT_EQ(find_series(*x, "GRAV")->channels, 3u);
}
