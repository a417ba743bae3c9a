// GoPro telemetry to channels: MP4 files with GPMF streams written by the test writer; the GPS
// stream choice, fix and epoch, GPS5 payload metadata (GPSF, GPSP, GPSU), stream channel names
// and units, errors, the session and channel builders, the shift of a linked video's channels,
// and real camera files.
#include "tests/support/error_texts.hpp"
#include "formats/gopro_channels.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "session/session.hpp"
#include "tests/vorl/mp4_writer.hpp"
#include "vorl-gpmf/klv.hpp"

namespace fs = std::filesystem;
using namespace mp4w;

namespace {

// A private folder for files, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "gopro_test_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path write(const fs::path& name, const Buf& bytes) const {
        const fs::path p = path / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // file before the returned path is opened.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return p;
    }
};

using test_texts::expect_texts;

// A file that opens against expectation gives "(opened)", so the comparison fails with a readable
// text instead of reading an error that is not there.
std::string error_of(const fs::path& p) {
    auto r = gopro_to_channels(p);
    return r ? std::string("(opened)") : r.error();
}

// One telemetry sample per payload, one second each; optionally the 360 flag in the user data.
Buf gopro_file(const std::vector<Buf>& payloads, bool spherical = false) {
    // The outer list passed to file() has one entry per track, here a single one, and the payloads
    // become that track's samples. Sample k therefore covers k to k + 1 s, which the expected
    // times rely on.
    Movie m;
    m.tracks = {Track{}};
    // The flag goes into the movie's own GPMF block and not into the payloads, so the telemetry is
    // the same with and without it.
    if (spherical) m.gpmf = nest("DEVC", {str("A360", "Y")});
    return file(m, {payloads});
}

// The streams follow the device's id and name in the order given. That order carries through to
// the channels, which is why the tests can compare whole lists of names.
Buf device(std::initializer_list<Buf> streams) {
    Buf c = cat({numbers<std::uint32_t>("DVID", 'L', {1}), str("DVNM", "Camera")});
    for (const Buf& s : streams) append(c, s);
    return nest("DEVC", c);
}

// A stream of `count` samples of `n` 16-bit values (sample k, element i holds 10k + i).
Buf stream(std::string_view key, std::size_t n, std::size_t count,
           std::initializer_list<Buf> description = {}) {
    Buf d;
    // Samples are written one after another, each with its n elements together. With n = 3,
    // element 1 of samples 0, 1 and 2 holds 1, 11 and 21, so a mix-up of rows and columns shows in
    // the values.
    for (std::size_t k = 0; k < count; ++k)
        for (std::size_t i = 0; i < n; ++i) u16(d, 10 * k + i);
    // A sample takes 2n bytes. The casts keep 8 bits of that size and 16 bits of the count, so n
    // must stay at 127 or below and count at 65535 or below.
    return strm_with(key, 's', static_cast<std::uint8_t>(2 * n), static_cast<std::uint16_t>(count),
                     d, description, std::nullopt);
}

// GPS9 samples: position, 2D speed (m/s), UTC as days since 2000 and seconds, DOP and fix.
struct Fix9 {
    // Degrees and metres per second, as plain numbers. gps9() turns them into the scaled integers
    // of the stream.
    double lat, lng, speed;
    std::int32_t days;
    double secs, dop;
    std::int32_t fix;
};
// One call makes one payload, so its fixes share one second evenly. Values are rounded, not cut,
// because a product such as 45.1 × 1e7 may land just below the whole number. The altitude is fixed
// at 12000 and the 3D speed at 0.
Buf gps9(std::initializer_list<Fix9> fixes) {
    TelemetrySecond s;
    for (const Fix9& f : fixes)
        s.gps9.push_back({static_cast<std::int32_t>(std::lround(f.lat * 1e7)),
                          static_cast<std::int32_t>(std::lround(f.lng * 1e7)), 12000,
                          static_cast<std::int32_t>(std::lround(f.speed * 1000)), 0, f.days,
                          static_cast<std::int32_t>(std::lround(f.secs * 1000)),
                          static_cast<std::int32_t>(std::lround(f.dop * 100)), f.fix});
    return devc(s);
}

// A GPS5 stream as cameras before GPS9 write it, with the fix, precision and clock entries of
// its payload when given.
Buf gps5_stream(std::size_t count, std::optional<std::uint32_t> fix,
                std::optional<std::string> gpsu, std::optional<int> gpsp, double lat = 45.0) {
    Buf d;
    for (std::size_t k = 0; k < count; ++k) {
        // Each sample moves 1e-5 degrees north, or 100 units at the scale of 1e7, so the samples
        // of a payload stay distinct.
        u32(d, static_cast<std::uint32_t>(std::lround((lat + 1e-5 * k) * 1e7)));
        u32(d, static_cast<std::uint32_t>(std::lround(6.0 * 1e7)));
        // Divided by the SCAL entries 1000, 1000 and 100, these are 250 m, 10 m/s and 10 m/s. The
        // five 32-bit values make the 20 bytes given as the sample size of GPS5 below.
        u32(d, 250000), u32(d, 10000), u32(d, 1000);
    }
    Buf desc = cat({str("STNM", "GPS (Lat., Long., Alt., 2D speed, 3D speed)"),
                    numbers<std::int64_t>("SCAL", 'l', {10000000, 10000000, 1000, 1000, 100})});
    // A missing entry is not the same as a zero: nullopt leaves GPSF out altogether, while 0
    // writes an entry that says there is no fix.
    if (fix) append(desc, numbers<std::uint32_t>("GPSF", 'L', {*fix}));
    if (gpsu) {
        Buf t;
        text(t, *gpsu);
        append(desc, klv("GPSU", 'U', static_cast<std::uint8_t>(gpsu->size()), 1, t));
    }
    if (gpsp) append(desc, numbers<int>("GPSP", 'S', {*gpsp}));
    // The description goes in before the samples because GPMF entries such as SCAL apply to the
    // data that follows them in the stream.
    Buf c = desc;
    append(c, klv("GPS5", 'l', 20, static_cast<std::uint16_t>(count), d));
    return nest("STRM", c);
}

// Points into the session's own list, so the result lasts only as long as that session and its
// channel list stay unchanged. It is null when the name is absent, which several tests use to
// check absence.
const Channel* find(const SessionData& s, std::string_view name) {
    auto i = find_channel(s, name);
    return i ? &s.channels[*i] : nullptr;
}

std::vector<std::string> names(const SessionData& s) {
    std::vector<std::string> out;
    for (const Channel& c : s.channels) out.push_back(c.name);
    return out;
}

// ---- GPS ---------------------------------------------------------------------------------------

TEST(GoproGps, Gps9FixEpochAndChannels) {
    TempDir dir;
    // Two payloads of two samples: no fix in the first, fix 3 in the second.
    const fs::path p =
        dir.write("GX010001.MP4", gopro_file({gps9({{45.0, 6.0, 10.0, 8000, 3599.0, 9.99, 0},
                                                    {45.1, 6.1, 10.0, 8000, 3599.5, 9.99, 0}}),
                                              gps9({{45.2, 6.2, 20.0, 8000, 3600.5, 1.5, 3},
                                                    {45.3, 6.3, 20.0, 8000, 3601.0, 1.5, 3}})}));
    auto r = gopro_to_channels(p);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    EXPECT_EQ(names(s), (std::vector<std::string>{"gps_lat", "gps_lng", "gps_alt", "gps_speed_kmh",
                                                  "gps_valid", "gps_dop", "gps_utc", "gps_unix"}));
    // UTC of the first fixed sample (8000 days after 2000, 3600.5 s) minus its time (1 s).
    const double epoch = 946684800.0 + 8000 * 86400.0 + 3600.5 - 1.0;
    ASSERT_TRUE(s.epoch_utc);
    // The epoch is the UTC of time zero, not of the first fix: the fixed sample lies at 1 s, so
    // its 3600.5 s of the day become 3599.5.
    EXPECT_DOUBLE_EQ(*s.epoch_utc, epoch);
    // Samples without a fix are kept and marked 0, so the position channels also cover the first
    // second.
    EXPECT_EQ(find(s, "gps_valid")->values, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(*find(s, "gps_lat")->time, (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
    EXPECT_NEAR(find(s, "gps_lat")->values[0], 45.0, 1e-9);
    // 20 m/s times 3.6 is 72 km/h.
    EXPECT_NEAR(find(s, "gps_speed_kmh")->values[2], 72.0, 1e-9);
    EXPECT_NEAR(find(s, "gps_dop")->values[2], 1.5, 1e-9);
    EXPECT_NEAR(find(s, "gps_unix")->values[3], epoch + 1.5, 1e-6);
    // The clock is counted from the epoch, not copied from the sample. Sample 0 carries 3599.0 s
    // from before the fix, but 3599.5 is expected, the epoch's own second of the day.
    EXPECT_NEAR(find(s, "gps_utc")->values[0], std::fmod(epoch, 86400.0), 1e-6);
    struct Unit {
        const char* name;
        const char* unit;
    } units[] = {{"gps_lat", "°"},  {"gps_lng", "°"}, {"gps_alt", "m"}, {"gps_speed_kmh", "km/h"},
                 {"gps_valid", ""}, {"gps_dop", ""},  {"gps_utc", "s"}, {"gps_unix", "s"}};
    for (const Unit& u : units) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(channel_unit(*find(s, u.name)), u.unit);
        EXPECT_FALSE(find(s, u.name)->computed);
    }
    // The session's time base holds just the two ends, 0 and 1.5 s, while each GPS channel keeps
    // its own four times.
    EXPECT_EQ(s.time, (std::vector<double>{0.0, 1.5}));
    EXPECT_TRUE(s.warnings.empty());
    ASSERT_TRUE(r->video);
    EXPECT_EQ(r->video->path, p);
    EXPECT_EQ(r->video->offset_s, 0.0);
    EXPECT_EQ(r->video->start_utc, s.epoch_utc);
    EXPECT_FALSE(r->video->spherical);
}

TEST(GoproGps, Gps9PreferredOverAnEarlierGps5) {
    TelemetrySecond both;
    // The two streams lie one degree apart, 45 against 46, so the latitude read shows which one
    // was chosen.
    both.gps5 = {{450000000, 60000000, 1000, 1000, 100}};
    both.gps9 = {{460000000, 70000000, 1000, 1000, 100, 8000, 1000, 250, 3}};
    TempDir dir;
    auto r = gopro_to_channels(dir.write("a.mp4", gopro_file({devc(both)})));
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR(find(r->session, "gps_lat")->values[0], 46.0, 1e-9);
    EXPECT_NEAR(find(r->session, "gps_dop")->values[0], 2.5, 1e-9);
    EXPECT_FALSE(find(r->session, "gps5_c0"));  // the other GPS stream makes no channels
}

TEST(GoproGps, EpochAtOrBeforeZeroIsAbsent) {
    // Days -10957 put the UTC at the seconds of 1970-01-01; the fixed sample lies at 1 s.
    for (double secs : {1.0, 0.5}) {
        // The epoch is the second of the day minus the sample's 1 s, so the two rows give exactly
        // 0 and -0.5. Both are dropped along with the two clock channels, but the position stays.
        SCOPED_TRACE(secs);
        TempDir dir;
        auto r = gopro_to_channels(dir.write(
            "a.mp4",
            gopro_file({gps9({{45, 6, 1, 0, 0, 1, 0}}), gps9({{45, 6, 1, -10957, secs, 1, 3}})})));
        ASSERT_TRUE(r) << r.error();
        EXPECT_FALSE(r->session.epoch_utc);
        EXPECT_FALSE(r->video->start_utc);
        EXPECT_TRUE(find(r->session, "gps_lat"));
        EXPECT_FALSE(find(r->session, "gps_utc"));
        EXPECT_FALSE(find(r->session, "gps_unix"));
    }
}

TEST(GoproGps, NoFixMeansNoGpsChannels) {
    TelemetrySecond s;
    // The accelerometer keeps the file usable once the GPS stream has been dropped. With the
    // unfixed GPS alone the file is refused, as GoproErrors checks.
    s.accl = {{1, 2, 3}};
    s.gps9 = {{450000000, 60000000, 0, 0, 0, 8000, 0, 999, 0}};
    TempDir dir;
    auto r = gopro_to_channels(dir.write("a.mp4", gopro_file({devc(s)})));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(names(r->session), (std::vector<std::string>{"accl_x", "accl_y", "accl_z"}));
    EXPECT_FALSE(r->session.epoch_utc);
}

// Cameras before GPS9 write GPS5, with the payload's fix (GPSF), precision (GPSP, DOP × 100)
// and UTC clock (GPSU) beside the samples.
TEST(GoproGps, Gps5TakesFixPrecisionAndClockFromItsPayload) {
    TempDir dir;
    // The payloads hold 3, 2 and 2 samples, seven in all, starting at 0, 1 and 2 s. GPSF and GPSP
    // are given once per payload and must be repeated for each of its samples.
    const fs::path p = dir.write(
        "GOPR0001.MP4",
        gopro_file({device({gps5_stream(3, 0, "170417173102.000", 9999), stream("ACCL", 3, 2)}),
                    device({gps5_stream(2, 3, "170417173103.500", 154)}),
                    device({gps5_stream(2, 2, "170417173104.500", 210)})}));
    auto r = gopro_to_channels(p);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    // A fix of 2 counts as valid, just as 3 does. Only the first payload, with 0, is marked
    // invalid.
    EXPECT_EQ(find(s, "gps_valid")->values, (std::vector<double>{0, 0, 0, 1, 1, 1, 1}));
    const std::vector<double> dop = find(s, "gps_dop")->values;
    ASSERT_EQ(dop.size(), 7u);
    EXPECT_NEAR(dop[0], 99.99, 1e-9);
    EXPECT_NEAR(dop[3], 1.54, 1e-9);
    EXPECT_NEAR(dop[6], 2.10, 1e-9);
    // The first fixed payload starts at 1 s: its clock reads 2017-04-17 17:31:03.5.
    ASSERT_TRUE(s.epoch_utc);
    EXPECT_DOUBLE_EQ(*s.epoch_utc, 1492450263.5 - 1.0);
    EXPECT_EQ(r->video->start_utc, s.epoch_utc);
    // Sample 5 is the first of the third payload, at 2 s: 1492450262.5 + 2 gives 1492450264.5,
    // which agrees with that payload's own clock.
    EXPECT_NEAR(find(s, "gps_unix")->values[5], 1492450264.5, 1e-6);
    EXPECT_NEAR(find(s, "gps_utc")->values[3], 17 * 3600 + 31 * 60 + 3.5, 1e-6);
    EXPECT_EQ(find(s, "gps_lat")->values.size(), 7u);
    EXPECT_TRUE(find(s, "accl_x"));
}

TEST(GoproGps, Gps5WithoutPayloadMetadata) {
    struct Case {
        const char* name;
        Buf payload;
        bool gps_channels;
    } cases[] = {
        {"no GPSF: no fix",
         device({gps5_stream(2, std::nullopt, "170417173103.000", 150), stream("ACCL", 3, 2)}),
         false},
        {"no GPSU: fixed, no clock",
         device({gps5_stream(2, 3, std::nullopt, 150), stream("ACCL", 3, 2)}), true},
        {"unreadable GPSU",
         device({gps5_stream(2, 3, "17041717310x.000", 150), stream("ACCL", 3, 2)}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto r = gopro_to_channels(dir.write("a.mp4", gopro_file({c.payload})));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(find(r->session, "gps_lat") != nullptr, c.gps_channels);
        // None of the three cases gives an epoch: the first has a clock but no fix, the second a
        // fix but no clock, and the third a letter among the clock's digits. A fix alone is still
        // enough for the position.
        EXPECT_FALSE(r->session.epoch_utc);
        EXPECT_FALSE(find(r->session, "gps_unix"));
        EXPECT_TRUE(find(r->session, "accl_z"));
        if (c.gps_channels) {
            EXPECT_NEAR(find(r->session, "gps_dop")->values[1], 1.5, 1e-9);
        }
    }
}

TEST(GoproGps, GpsuTimes) {
    // The text reads yymmddhhmmss with an optional fraction of any length, and years count from
    // 2000. Spaces around it are ignored. Dates are checked against the calendar, so 29 February
    // passes in 2020 and fails in 2017, and hour 24 is refused.
    struct Case {
        const char* text;
        std::optional<double> unix_s;
    } cases[] = {
        {"170417173103.000", 1492450263.0},
        {"170417173103", 1492450263.0},
        {"170417173103.25", 1492450263.25},
        {" 000101000000.000 ", 946684800.0},
        {"200229235959.999", 1583020799.999},
        {"170229120000.000", std::nullopt},  // no 29 February in 2017
        {"171317173103.000", std::nullopt},
        {"170417243103.000", std::nullopt},
        {"17041717310", std::nullopt},
        {"170417173103,000", std::nullopt},
        {"170417173103.0a0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = gpsu_unix_time(c.text);
        ASSERT_EQ(t.has_value(), c.unix_s.has_value());
        if (t) {
            EXPECT_NEAR(*t, *c.unix_s, 1e-6);
        }
    }
}

// ---- Stream channels ---------------------------------------------------------------------------

TEST(GoproStreams, NamesUnitsAndValues) {
    Buf units3;
    // Nine bytes, read as three units of three characters: "m/s", "rad" and " g ". The last loses
    // its spaces, so accl_z has the unit "g".
    text(units3, "m/srad g ");
    TempDir dir;
    // Each stream stands for one naming rule. Three elements take x, y, z, but WRGB takes r, g, b.
    // CORI takes w, x, y, z, while QUAT, with four elements too, is only numbered, as are HUES and
    // FIVE. A single element gets no suffix. QX07 is named after its STNM, while QX08 has none and
    // keeps its key in lower case. The unprintable byte is written out as \x01.
    const fs::path p = dir.write(
        "a.mp4", gopro_file({device({
                     stream("ACCL", 3, 3, {klv("SIUN", 'c', 3, 3, units3)}),
                     stream("WRGB", 3, 1),
                     stream("CORI", 4, 1, {unit("UNIT", " q ")}),
                     stream("QUAT", 4, 1, {klv("UNIT", 'c', 2, 2, Buf{'a', 'b', 'c', 'd'})}),
                     stream("ISOE", 1, 1, {unit("UNIT", "  ")}),
                     stream("HUES", 2, 1),
                     stream("FIVE", 5, 1),
                     stream("QX07", 1, 1, {str("STNM", " rpm ")}),
                     stream("QX08", 1, 1),
                     stream("\x01"
                            "BCD",
                            3, 1, {unit("SIUN", "dps")}),
                 })}));
    auto r = gopro_to_channels(p);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    EXPECT_EQ(
        names(s),
        (std::vector<std::string>{
            "accl_x",  "accl_y",  "accl_z",  "wrgb_r",     "wrgb_g",     "wrgb_b",    "cori_w",
            "cori_x",  "cori_y",  "cori_z",  "quat_c0",    "quat_c1",    "quat_c2",   "quat_c3",
            "isoe",    "hues_c0", "hues_c1", "five_c0",    "five_c1",    "five_c2",   "five_c3",
            "five_c4", "QXR_rpm", "qx08",    "\\x01bcd_x", "\\x01bcd_y", "\\x01bcd_z"}));
    struct Unit {
        const char* name;
        const char* unit;
    } units[] = {{"accl_x", "m/s"}, {"accl_y", "rad"}, {"accl_z", "g"},      {"cori_w", "q"},
                 {"cori_z", "q"},   {"quat_c0", "ab"}, {"quat_c1", "cd"},    {"quat_c2", ""},
                 {"isoe", ""},      {"wrgb_r", ""},    {"\\x01bcd_y", "dps"}};
    // One unit serves all the elements of a stream, as in CORI. A list that is too short leaves
    // the rest without one: QUAT has "ab" and "cd" for four elements, so quat_c2 is empty. A blank
    // unit counts as none.
    for (const Unit& u : units) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(channel_unit(*find(s, u.name)), u.unit);
    }
    // Element 1 of three samples over one second.
    const Channel& y = *find(s, "accl_y");
    EXPECT_EQ(y.values, (std::vector<double>{1, 11, 21}));
    ASSERT_TRUE(y.time);
    ASSERT_EQ(y.time->size(), 3u);
    // The payload's second is divided by its sample count, so three samples lie at 0, 1/3 and 2/3
    // s.
    EXPECT_NEAR((*y.time)[1], 1.0 / 3.0, 1e-12);
    EXPECT_EQ(find(s, "five_c4")->values, (std::vector<double>{4}));
    EXPECT_FALSE(s.epoch_utc);
    EXPECT_FALSE(r->video->start_utc);
}

TEST(GoproStreams, SphericalFlagFromTheCamera) {
    TempDir dir;
    for (bool spherical : {false, true}) {
        // The name ends in .360 in both passes, so the extension alone must not set the flag.
        auto r = gopro_to_channels(
            dir.write("a.360", gopro_file({device({stream("ACCL", 3, 2)})}, spherical)));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->video->spherical, spherical);
    }
}

// ---- Errors ------------------------------------------------------------------------------------

TEST(GoproErrors, Texts) {
    TempDir dir;
    const fs::path text_file = dir.write("notes.mp4", Buf{'h', 'e', 'l', 'l', 'o', '\n'});
    // The call is passed as a function so that it can run again for each language, because the
    // text is built when the file is read.
    expect_texts(
        [&] { return error_of(text_file); },
        "Télémétrie GoPro illisible dans « " + text_file.string() + " » : not an MP4/MOV file",
        "Unreadable GoPro telemetry in “" + text_file.string() + "”: not an MP4/MOV file");

    Movie video_only;
    Track v;
    // The track is a valid video one, so the file gets past the MP4 check and fails only for want
    // of a telemetry track.
    v.handler = "vide";
    v.codec = "avc1";
    v.handler_name = "video";
    v.width = 64, v.height = 32;
    video_only.tracks = {v};
    const fs::path no_track = dir.write("video.mp4", file(video_only, {{Buf(16, 0)}}));
    expect_texts([&] { return error_of(no_track); },
                 "Télémétrie GoPro illisible dans « " + no_track.string() +
                     " » : no GPMF telemetry track ('gpmd') in this file",
                 "Unreadable GoPro telemetry in “" + no_track.string() +
                     "”: no GPMF telemetry track ('gpmd') in this file");

    const fs::path missing = dir.path / "missing.mp4";
    LANG = 1;
    EXPECT_EQ(error_of(missing), "Unreadable GoPro telemetry in “" + missing.string() +
                                     "”: I/O error: No such file or directory");

    // A telemetry track without a usable stream: bytes that hold no device, and a GPS stream
    // that never had a fix.
    const fs::path empty = dir.write("empty.mp4", gopro_file({Buf(64, 0)}));
    expect_texts([&] { return error_of(empty); },
                 "Aucune télémétrie exploitable dans « " + empty.string() + " ».",
                 "No usable telemetry in “" + empty.string() + "”.");
    // The stream itself is well formed. The file is refused because GPSF 0 removes the GPS
    // channels and nothing else is left.
    const fs::path unfixed = dir.write(
        "unfixed.mp4", gopro_file({device({gps5_stream(3, 0, "170417173102.000", 9999)})}));
    LANG = 1;
    EXPECT_EQ(error_of(unfixed), "No usable telemetry in “" + unfixed.string() + "”.");
}

// ---- Builders ----------------------------------------------------------------------------------

TEST(GoproBuilders, TelemetryChannel) {
    const Channel c = make_telemetry_channel("speed", {1, 2}, {0.0, 0.1}, " km/h ");
    EXPECT_EQ(c.name, "speed");
    EXPECT_EQ(c.values, (std::vector<double>{1, 2}));
    EXPECT_EQ(c.time, (std::vector<double>{0.0, 0.1}));
    ASSERT_TRUE(c.cal);
    // The values are already in their final unit, so the calibration is 1.0 and 0.0 and serves
    // only to carry the trimmed unit. A unit made of blanks gives no calibration at all.
    EXPECT_EQ(*c.cal, (ChannelCal{1.0, 0.0, "km/h"}));
    EXPECT_EQ(c.filter.kind, Filter::Kind::None);
    EXPECT_FALSE(c.formula);
    EXPECT_FALSE(c.labels);
    EXPECT_FALSE(c.computed);
    EXPECT_FALSE(make_telemetry_channel("x", {}, {}, " \t").cal);
}

TEST(GoproBuilders, SessionTimeSpansTheChannels) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    auto chan = [](std::optional<std::vector<double>> t) {
        Channel c;
        c.time = std::move(t);
        return c;
    };
    // The start is the smallest first time and the end the largest last time. Values in between
    // are not looked at: the 9.0 in the first row is ignored and the end is 2.0. Channels without
    // times, or with an empty list, do not count. When no proper span is left, the result is 0 to
    // 0.000001, so the time base still has two increasing points.
    struct Case {
        const char* name;
        std::vector<Channel> channels;
        std::vector<double> time;
    } cases[] = {
        {"smallest first, largest last",
         {chan(std::vector<double>{0.5, 2.0}), chan(std::vector<double>{0.25, 9.0, 1.0}),
          chan(std::nullopt), chan(std::vector<double>{})},
         {0.25, 2.0}},
        {"non-finite ends ignored",
         {chan(std::vector<double>{nan, 3.0}), chan(std::vector<double>{1.0, nan})},
         {1.0, 3.0}},
        {"all NaN", {chan(std::vector<double>{nan, nan})}, {0.0, 0.000001}},
        {"one instant", {chan(std::vector<double>{4.0})}, {0.0, 0.000001}},
        {"no channel", {}, {0.0, 0.000001}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionData s = session_from_channels("/data/clip.mp4", c.channels, 12.5);
        EXPECT_EQ(s.time, c.time);
        EXPECT_EQ(s.source, "/data/clip.mp4");
        EXPECT_EQ(s.epoch_utc, 12.5);
        EXPECT_FALSE(s.epoch_hint_utc);
        EXPECT_EQ(s.channels.size(), c.channels.size());
    }
    // The byte FF is not valid UTF-8 and is replaced by U+FFFD, the three bytes EF BF BD, so the
    // source is text that can be stored and shown.
    EXPECT_EQ(session_from_channels(fs::path("/d/bad\xFF.mp4"), {}, std::nullopt).source,
              "/d/bad\xEF\xBF\xBD.mp4");
}

TEST(GoproBuilders, PrefixLinkedVideoChannels) {
    auto channels = [] {
        std::vector<Channel> out;
        out.push_back(make_telemetry_channel("gps_speed_kmh", {1, 2}, {0.0, 10.0}, "km/h"));
        // This channel has no time list of its own. It is expected to be removed, which is why
        // only two of the three remain.
        Channel shared;
        shared.name = "on_session_time";
        out.push_back(shared);
        out.push_back(make_telemetry_channel("accl_x", {3}, {5.0}, ""));
        return out;
    };
    struct Case {
        const char* name;
        TelemetryVideo video;
        std::optional<double> epoch;
        // The shift is minus the offset, plus the video's start minus the session's epoch when
        // both are known. In the last row that is 4 + (1000 - 990) = 14, so the times 0 and 10
        // become 14 and 24. With either clock missing, only the offset counts.
        double shift;
    } cases[] = {
        {"offset only", {std::nullopt, "v.mp4", 2.5, false}, 100.0, -2.5},
        {"no session epoch", {1000.0, "v.mp4", 2.5, false}, std::nullopt, -2.5},
        {"both clocks", {1000.0, "v.mp4", -4.0, false}, 990.0, 4.0 + 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is changed in place, so each case needs a fresh one. Otherwise prefixes and
        // shifts would add up.
        std::vector<Channel> list = channels();
        prefix_gopro_channels(list, c.video, c.epoch);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].name, "GoPro:gps_speed_kmh");
        EXPECT_EQ(list[1].name, "GoPro:accl_x");
        EXPECT_EQ(*list[0].time, (std::vector<double>{c.shift, 10.0 + c.shift}));
        EXPECT_EQ(*list[1].time, (std::vector<double>{5.0 + c.shift}));
        EXPECT_EQ(list[0].values, (std::vector<double>{1, 2}));
        EXPECT_EQ(channel_unit(list[0]), "km/h");
    }
}

// ---- Real files --------------------------------------------------------------------------------

TEST(GoproReal, MaxInHeroMode) {
    const fs::path path = OSTRALE_FIXTURES_DIR "/gpmf/max-heromode.mp4";
    // The recording may be absent, in which case the test is reported as skipped and not as
    // failed.
    if (!fs::exists(path)) GTEST_SKIP() << "fixture missing: " << path.string();
    auto r = gopro_to_channels(path);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    // A GoPro MAX writes GPS5: the fix and the clock come from its payloads.
    const Channel* lat = find(s, "gps_lat");
    ASSERT_TRUE(lat);
    EXPECT_NEAR(lat->values[0], 33.12677, 1e-5);
    for (double v : find(s, "gps_valid")->values) EXPECT_EQ(v, 1.0);
    EXPECT_NEAR(find(s, "gps_dop")->values[0], 1.54, 1e-9);
    ASSERT_TRUE(s.epoch_utc);
    // The first payload's clock reads 2019-11-18 23:45:14 at its first sample.
    EXPECT_NEAR(*s.epoch_utc + lat->time->front(), 1574120714.0, 1e-6);
    // 23:45:14 as seconds of the day, 85514. The date is gone from this channel and remains only
    // in gps_unix and the epoch.
    EXPECT_NEAR(find(s, "gps_utc")->values[0], 23 * 3600 + 45 * 60 + 14, 1e-6);
    for (const char* name : {"accl_x", "gyro_z", "grav_x", "cori_w", "iori_w", "wrgb_b"})
        EXPECT_TRUE(find(s, name)) << name;
    EXPECT_EQ(find(s, "accl_x")->values.size(), find(s, "accl_x")->time->size());
    EXPECT_LT(s.time.front(), s.time.back());
    EXPECT_FALSE(r->video->spherical);  // recorded in HERO mode
    // Ranked as a GoPro recording by the position source.
    const auto candidates = position_source_candidates(s);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0].kind, PositionSourceKind::GoPro);
}

TEST(GoproReal, CameraPayloadsWithGps5) {
    struct Case {
        const char* file;
        std::optional<double> epoch;  // the payload's GPSU, its first sample at 0 s
        double dop;                   // GPSP / 100
    } cases[] = {
        {"hero5.raw", 1492450263.0, 6.06},
        {"Fusion.raw", 1521825937.375, 6.74},
        {"hero6.raw", std::nullopt, 0.0},  // GPSF 0: no lock yet, no GPS channels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path raw = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf" / c.file;
        if (!fs::exists(raw)) GTEST_SKIP() << "fixture missing: " << raw.string();
        std::ifstream in(raw, std::ios::binary);
        // The file holds a bare payload with no MP4 around it. gopro_file wraps it as the only
        // sample, starting at 0 s, so the epoch equals the payload's own clock with nothing to
        // subtract.
        const Buf payload{std::istreambuf_iterator<char>(in), {}};
        TempDir dir;
        auto r = gopro_to_channels(dir.write("GOPR0001.MP4", gopro_file({payload})));
        ASSERT_TRUE(r) << r.error();
        const SessionData& s = r->session;
        EXPECT_TRUE(find(s, "accl_x"));
        EXPECT_EQ(s.epoch_utc.has_value(), c.epoch.has_value());
        EXPECT_EQ(find(s, "gps_lat") != nullptr, c.epoch.has_value());
        // Without a lock there is neither an epoch nor any GPS channel, so the checks below would
        // have nothing to read.
        if (!c.epoch) continue;
        EXPECT_NEAR(*s.epoch_utc, *c.epoch, 1e-6);
        for (double v : find(s, "gps_valid")->values) EXPECT_EQ(v, 1.0);
        EXPECT_NEAR(find(s, "gps_dop")->values.front(), c.dop, 1e-9);
    }
}

}  // namespace
