// The GPMF telemetry writer and its MP4: the entry layout against a hand-counted device, the
// stream limits, the time-stamp walk on real payloads, and the round trip through the readers.
#include "studio/gpmf_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>

#include "base/files.hpp"
#include "studio/gpmf_mp4.hpp"
#include "vorl-gpmf/lib.hpp"

namespace {

namespace fs = std::filesystem;
using Buf = std::vector<std::uint8_t>;

// The build must define OSTRALE_FIXTURES_DIR as a string, or this does not compile.
const fs::path kFixtures = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf";

// Appends the low n bytes of v, highest byte first, as GPMF stores its numbers: be(b, 27, 2) adds
// 00 1B. The index is signed so that the countdown can end below zero.
void be(Buf& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Adds the bare characters, without terminator or padding. Entry contents are filled up to four
// bytes, so the caller adds the zeros: one after "QXR", three after "Speed".
void text(Buf& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// Writes the eight bytes that open an entry: four of key, one of type, one of element size, two of
// repeat. A nest has type 0 and size 4, so its repeat counts four-byte words of content, padding
// included.
void head(Buf& b, std::string_view key, char type, int size, int repeat) {
    text(b, key);
    b.push_back(static_cast<std::uint8_t>(type));
    b.push_back(static_cast<std::uint8_t>(size));
    be(b, static_cast<std::uint64_t>(repeat), 2);
}

// Sample i gets the value i + 0.5, so a value read back tells which sample it was. These halves
// are exact in a float even at index 69,999, which allows comparison without a tolerance.
GpmfChannel channel(std::string name, std::optional<std::string> unit, std::vector<double> t) {
    GpmfChannel c{std::move(name), std::move(unit), std::move(t), {}};
    for (std::size_t i = 0; i < c.times.size(); ++i)
        c.values.push_back(static_cast<float>(i) + 0.5f);
    return c;
}

// The expected bytes are built without the encoder's own entry helper, so an error in that helper
// cannot hide on both sides of the comparison.
TEST(GpmfEncode, OneChannelDeviceByteForByte) {
    // Counted by hand from the entry layout: DEVC 116 bytes, repeat 27; STRM 80 bytes, repeat 18.
    Buf want;
    // 27 words are 108 bytes: 12 for DVID, 16 for DVNM and 80 for the whole STRM. The eight bytes
    // of the DEVC head are not part of its own repeat.
    head(want, "DEVC", 0, 4, 27);
    head(want, "DVID", 'L', 4, 1), text(want, "QXR"), want.push_back(0);
    head(want, "DVNM", 'c', 6, 1), text(want, "Pelmar"), want.push_back(0), want.push_back(0);
    // 18 words are 72 bytes: STMP 16, TSMP 12, STNM 16, SIUN 12 and QX00 16.
    head(want, "STRM", 0, 4, 18);
    // The stamp is the first sample's time in microseconds from the origin: 0.1 s with origin 0
    // gives 100000.
    head(want, "STMP", 'J', 8, 1), be(want, 100000, 8);
    // TSMP is the channel's running sample count with this slice included, here 0 + 2.
    head(want, "TSMP", 'L', 4, 1), be(want, 2, 4);
    // The size field holds the true length, 5; the three zeros of padding are not counted in it.
    head(want, "STNM", 'c', 5, 1), text(want, "Speed"), want.insert(want.end(), 3, 0);
    head(want, "SIUN", 'c', 4, 1), text(want, "km/h");
    head(want, "QX00", 'f', 4, 2);
    // The cast takes the float's raw bits, so be() can lay them out highest byte first whatever
    // the host's byte order.
    be(want, std::bit_cast<std::uint32_t>(0.5f), 4),
        be(want, std::bit_cast<std::uint32_t>(1.5f), 4);
    ASSERT_EQ(want.size(), 116u);

    const GpmfChannel ch = channel("Speed", "km/h", {0.1, 0.2});
    // The encoder updates this counter in place. A caller keeps it from one slice to the next,
    // because TSMP goes on from it.
    std::uint32_t counter = 0;
    auto devc = gpmf_encode(std::span(&ch, 1), std::span(&counter, 1), 0, 0.0, 1.0);
    // Two layers are opened here: the first check says that the encoding succeeded, the second
    // that the slice held something to write.
    ASSERT_TRUE(devc);
    ASSERT_TRUE(*devc);
    EXPECT_EQ(**devc, want);
    EXPECT_EQ(counter, 2u);
}

// The streams of an encoded slice, parsed back with the project's reader.
std::vector<GpmfStream> streams_of(const Buf& bytes, std::size_t* devices = nullptr) {
    std::vector<GpmfStream> out;
    GpmfCursor cur{Bytes(bytes.data(), bytes.size()), 0};
    std::size_t n = 0;
    // The top level may hold several DEVC entries in a row, as happens when the streams do not fit
    // one device, so the loop runs until the cursor gives no more.
    while (auto e = next_klv_entry(cur)) {
        auto dev = parse_klv(*e);
        // An entry that does not parse as a device is left out of the count and the list, so it
        // shows up as a wrong total in the calling test.
        if (!dev) continue;
        ++n;
        EXPECT_EQ(dev->name, "Pelmar");
        for (auto& s : dev->streams) out.push_back(std::move(s));
    }
    if (devices) *devices = n;
    return out;
}

TEST(GpmfEncode, SliceBoundsLabelsAndKeys) {
    std::vector<GpmfChannel> chans;
    // One sample on each bound and one between: the slice takes its start and leaves its end, so
    // neighbouring slices neither repeat nor lose a sample.
    chans.push_back(channel("edge", std::nullopt, {1.0, 1.5, 2.0}));
    chans.push_back(channel("", "°C", {1.25}));
    chans.push_back(channel(std::string(300, 'n'), "", {1.0}));
    chans.push_back(channel("empty", "x", {}));
    // These 96 channels fill positions 4 to 99 and have no sample in the slice, which puts the
    // next one at index 100. Only three streams get written, so its refusal shows that a key
    // follows the channel's position in the list, not the number of streams written.
    for (int i = 4; i < 100; ++i) chans.push_back(channel("c" + std::to_string(i), {}, {5.0}));
    chans.push_back(channel("hundred-and-first", {}, {1.75}));
    // Starting at 7 rather than 0 shows both that TSMP continues from the counter and that a
    // channel which writes nothing leaves it alone.
    std::vector<std::uint32_t> counters(chans.size(), 7);

    auto devc = gpmf_encode(chans, counters, -2'000'000, 1.0, 2.0);
    ASSERT_TRUE(devc && *devc);
    const auto streams = streams_of(**devc);
    // The 101st channel has no key of its own left: it is not written.
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].name, "edge");
    EXPECT_EQ(streams[0].samples.size(), 2u);  // 2.0 is the next slice's
    EXPECT_EQ(streams[0].stmp, 0u);            // 1 s − 2 s is before the origin
    EXPECT_EQ(streams[0].tsmp, 9u);
    EXPECT_TRUE(streams[0].units.empty());
    // The degree sign is two bytes in UTF-8 but gives one underscore: the replacement goes by
    // character, not by byte.
    EXPECT_EQ(streams[1].units, std::vector<std::string>{"_C"});
    // An entry's size field is one byte, so the name of 300 characters is cut to 255.
    EXPECT_EQ(streams[2].name.size(), 255u);
    EXPECT_TRUE(streams[2].units.empty());
    EXPECT_EQ(streams[0].key, FourCc("QX00"));
    EXPECT_EQ(streams[1].key, FourCc("QX01"));
    // Three reasons for writing nothing, one result: no samples at all, samples outside the slice,
    // and no key left.
    EXPECT_EQ(counters[3], 7u);
    EXPECT_EQ(counters[4], 7u);
    EXPECT_EQ(counters[100], 7u);

    // An empty name: an STNM of size 1 holding one zero byte.
    const Buf raw = **devc;
    const Buf empty_name = gpmf_klv("STNM", 'c', 1, 1, std::vector<std::uint8_t>{0});
    EXPECT_NE(std::search(raw.begin(), raw.end(), empty_name.begin(), empty_name.end()), raw.end());

    std::vector<std::uint32_t> c2(chans.size(), 0);
    // No channel has a sample from 3 s to 4 s. That is a success holding no device, which a caller
    // must tell apart from a failure.
    auto none = gpmf_encode(chans, c2, 0, 3.0, 4.0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(GpmfEncode, LongSlicesStayWithinWhatTheRepeatsCount) {
    // 70,000 samples: the stream keeps what its 16-bit repeat holds, the counter says so.
    std::vector<double> t(70000);
    // The last time is 69999/70000, still below 1.0, so all the samples belong to the slice and
    // only the size limit can drop some.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) / 70000.0;
    std::vector<GpmfChannel> chans{channel("Speed", "km/h", t)};
    std::uint32_t counter = 0;
    auto devc = gpmf_encode(chans, std::span(&counter, 1), 0, 0.0, 1.0);
    ASSERT_TRUE(devc && *devc);
    std::size_t devices = 0;
    auto streams = streams_of(**devc, &devices);
    ASSERT_EQ(streams.size(), 1u);
    // (262140 − 28 of the device's own entries − 8 − 64 of the stream's entries) / 4
    EXPECT_EQ(streams[0].samples.size(), 65510u);
    // The counter follows what was written, not what was offered; otherwise the next TSMP would
    // claim 4,490 samples that the payload does not hold.
    EXPECT_EQ(counter, 65510u);
    EXPECT_EQ(devices, 1u);

    // Three such channels do not fit one device: three devices, every stream whole.
    chans.push_back(channel("b", {}, t));
    chans.push_back(channel("c", {}, t));
    std::vector<std::uint32_t> counters(3, 0);
    devc = gpmf_encode(chans, counters, 0, 0.0, 1.0);
    ASSERT_TRUE(devc && *devc);
    streams = streams_of(**devc, &devices);
    // One such stream already takes nearly all of the 262,140 bytes that a device's repeat can
    // count, so a second one has to open a new device.
    EXPECT_EQ(devices, 3u);
    ASSERT_EQ(streams.size(), 3u);
    for (const auto& s : streams) EXPECT_GT(s.samples.size(), 65000u);
}

TEST(GpmfTrackSamples, OneSamplePerSecondEmptySecondsIncluded) {
    std::vector<GpmfChannel> chans{channel("a", {}, {0.5, 2.5})};
    std::vector<std::uint32_t> counters(1, 0);
    auto samples = gpmf_track_samples(chans, counters, 0, 3);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 3u);
    // Second 1 has no sample but still gets its place, as a bare DEVC head with repeat 0. Without
    // it, the payload of second 2 would play one second early.
    EXPECT_EQ((*samples)[1].payload, (Buf{'D', 'E', 'V', 'C', 0, 4, 0, 0}));
    for (const auto& s : *samples) EXPECT_EQ(s.duration, 1000u);
    // The same counter runs through the whole track: 1 after the first second, still 1 after the
    // empty one, 2 at the end.
    EXPECT_EQ(counters[0], 2u);
}

// A missing file is reported and gives an empty buffer. EXPECT is used because an ASSERT can only
// stand in a function that returns void.
Buf read_fixture(std::string_view name) {
    auto bytes = read_file(kFixtures / name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? *bytes : Buf{};
}

// Every STMP of a payload, walked through the project's reader.
std::vector<std::uint64_t> stamps(const Buf& payload) {
    std::vector<std::uint64_t> out;
    for (const std::size_t off : find_devc_offsets(Bytes(payload.data(), payload.size()))) {
        GpmfCursor cur{Bytes(payload.data(), payload.size()), off};
        auto e = next_klv_entry(cur);
        if (!e) continue;
        auto dev = parse_klv(*e);
        if (!dev) continue;
        // A stream without STMP gets an all-ones mark instead of being skipped, so that index i
        // means the same stream before and after a shift.
        for (const auto& s : dev->streams) out.push_back(s.stmp.value_or(~0ull));
    }
    return out;
}

TEST(GpmfStmp, RealPayloadsShiftAndKeepTheirStreams) {
    int stamped = 0;
    for (const char* name : {"hero5.raw", "hero6.raw", "Fusion.raw", "karma.raw", "hero11.raw"}) {
        SCOPED_TRACE(name);
        Buf payload = read_fixture(name);
        ASSERT_FALSE(payload.empty());
        const auto before = stamps(payload);
        const auto first = gpmf_first_stmp(payload);
        const auto known =
            std::find_if(before.begin(), before.end(), [](std::uint64_t s) { return s != ~0ull; });
        // A payload may carry no stamp at all; the byte walk must then find none either, and there
        // is nothing to shift.
        if (known == before.end()) {
            EXPECT_FALSE(first);
            continue;
        }
        ++stamped;
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, *known);

        const Buf original = payload;
        // If the first stamp were 5000, the shift would be 6000: 5000 stops at 0 instead of
        // wrapping round, and a later 6500 becomes 500.
        const std::uint64_t shift = *first + 1000;  // below the first, above some later ones
        const std::size_t changed = gpmf_shift_stmp(payload, shift);
        EXPECT_GT(changed, 0u);
        const auto after = stamps(payload);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i] == ~0ull) continue;
            EXPECT_EQ(after[i], before[i] < shift ? 0 : before[i] - shift) << i;
        }
        // Only the eight value bytes of each STMP changed.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < payload.size(); ++i) differing += payload[i] != original[i];
        // This is an upper bound, since a byte of a shifted stamp can keep its value, such as a
        // high byte that was zero and stays zero.
        EXPECT_LE(differing, changed * 8);
    }
    // Keeps the test from passing merely because the payloads had no stamps to check.
    EXPECT_GE(stamped, 2);
}

TEST(GpmfStmp, WalkEdgesAndDepth) {
    Buf nested;
    // 13 words are 52 bytes: the STRM head of 8 and its 44 bytes of content, which are a TSMP of
    // 12 and two STMP of 16.
    head(nested, "DEVC", 0, 4, 13);
    head(nested, "STRM", 0, 4, 11);
    head(nested, "TSMP", 'L', 4, 1), be(nested, 3, 4);
    head(nested, "STMP", 'J', 8, 1), be(nested, 42, 8);
    head(nested, "STMP", 'J', 8, 1), be(nested, 43, 8);
    EXPECT_EQ(gpmf_first_stmp(nested), 42u);
    Buf shifted = nested;
    // Both 42 and 43 lie below 100 and stop at 0; each still counts as changed.
    EXPECT_EQ(gpmf_shift_stmp(shifted, 100), 2u);
    EXPECT_EQ(gpmf_first_stmp(shifted), 0u);

    // A value cut off by the payload's end is not used; an empty payload has none.
    Buf cut(nested.begin(), nested.end() - 4);
    // The cut leaves half of the second value, while both nests still announce their full length.
    // The walk must therefore stop at the real end of the buffer too.
    EXPECT_EQ(gpmf_shift_stmp(cut, 1), 1u);
    EXPECT_EQ(gpmf_first_stmp(Buf{}), std::nullopt);
    EXPECT_EQ(gpmf_first_stmp(Buf(8, 0)), std::nullopt);

    // Nests deeper than the bound are not walked, and do not overflow the stack.
    Buf deep;
    head(deep, "STMP", 'J', 8, 1), be(deep, 5, 8);
    // Each turn adds an eight-byte head, taking 16 bytes to 40,016. The outermost repeat is 10,002
    // words and fits its 16 bits, so every nest has a correct length and only the depth can stop
    // the walk.
    for (int i = 0; i < 5000; ++i) {
        Buf outer;
        head(outer, "DEVC", 0, 4, static_cast<int>(std::min<std::size_t>(deep.size() / 4, 65535)));
        outer.insert(outer.end(), deep.begin(), deep.end());
        deep = std::move(outer);
    }
    EXPECT_EQ(gpmf_first_stmp(deep), std::nullopt);
}

// ---- The telemetry MP4 -------------------------------------------------------------------------

struct TempDir {
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path path = fs::temp_directory_path() / ("gpmf_mp4_test_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        // With an error code, remove_all reports a failed removal without throwing, and an
        // exception leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Reads four bytes, highest first; the caller must give an offset with four bytes behind it. The
// widening comes before the shift because a byte of 0x80 or more, shifted by 24 as an int, would
// reach the sign bit.
std::uint32_t u32_at(const Buf& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Offset of the payload of the first box of that type, found by its type bytes.
std::size_t find_box(const Buf& b, std::string_view type) {
    auto it = std::search(b.begin(), b.end(), type.begin(), type.end());
    // A box that is found gives at least 4, so 0 can stand for an absent one.
    return it == b.end() ? 0 : static_cast<std::size_t>(it - b.begin()) + 4;
}

TEST(GpmfMp4, TablesOfTheTrack) {
    struct Case {
        std::vector<std::uint32_t> durations;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;
        std::uint32_t total;
    };
    // Equal neighbouring durations merge into one stts run: 1001, 1001, 1000 gives two runs. In
    // the last case the sum is 8,000,000,000, too large for the 32-bit duration fields, which then
    // hold their maximum instead of a wrapped value.
    const Case cases[] = {
        {{}, {}, 0},
        {std::vector<std::uint32_t>(10, 1000), {{10, 1000}}, 10000},
        {{1001, 1001, 1000}, {{2, 1001}, {1, 1000}}, 3002},
        {{4000000000u, 4000000000u}, {{2, 4000000000u}}, 4294967295u},
    };
    for (const Case& c : cases) {
        std::vector<GpmfTrackSample> samples;
        for (std::size_t i = 0; i < c.durations.size(); ++i) {
            // The sizes are 8, 0, 16, 20 and so on, so an empty sample is covered too. The 0xAB
            // filler cannot spell a box type, which matters because find_box takes the first match
            // and mdat comes before the tables.
            samples.push_back({Buf(i == 1 ? 0 : 8 + 4 * i, 0xAB), c.durations[i]});
        }
        auto file = build_gpmf_mp4(samples, 1000);
        ASSERT_TRUE(file);
        const Buf& b = *file;
        EXPECT_EQ(u32_at(b, 0), 24u);
        std::uint64_t payloads = 0;
        for (const auto& s : samples) payloads += s.payload.size();
        EXPECT_EQ(u32_at(b, 24), 8 + payloads);  // mdat
        const std::size_t mvhd = find_box(b, "mvhd");
        // After the type come four bytes of version and flags and two four-byte times, then the
        // timescale and the duration.
        EXPECT_EQ(u32_at(b, mvhd + 4 + 8), 1000u);
        EXPECT_EQ(u32_at(b, mvhd + 4 + 12), c.total);
        EXPECT_EQ(u32_at(b, find_box(b, "mdhd") + 4 + 12), c.total);
        // The track header has a track id and a reserved field before its duration, hence 16 where
        // the other two headers need 12.
        EXPECT_EQ(u32_at(b, find_box(b, "tkhd") + 4 + 16), c.total);
        const std::size_t stts = find_box(b, "stts") + 4;
        ASSERT_EQ(u32_at(b, stts), c.stts.size());
        for (std::size_t i = 0; i < c.stts.size(); ++i) {
            EXPECT_EQ(u32_at(b, stts + 4 + 8 * i), c.stts[i].first);
            EXPECT_EQ(u32_at(b, stts + 8 + 8 * i), c.stts[i].second);
        }
        const std::size_t stco = find_box(b, "stco") + 4;
        // One chunk per sample: the table of chunk offsets has as many entries as there are
        // samples.
        ASSERT_EQ(u32_at(b, stco), samples.size());
        // Payloads start after the first box of 24 bytes and the mdat head of 8. With sizes 8, 0
        // and 16 the offsets are 32, 40 and 40, so an empty sample shares its offset with the next
        // one.
        std::uint32_t offset = 32;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(u32_at(b, stco + 4 + 4 * i), offset);
            offset += static_cast<std::uint32_t>(samples[i].payload.size());
        }
        EXPECT_EQ(u32_at(b, find_box(b, "stsz") + 8), samples.size());
    }
}

TEST(GpmfMp4, RoundTripThroughTheReaders) {
    TempDir dir;
    std::vector<GpmfChannel> chans;
    chans.push_back(channel("Speed", "km/h", {0.0, 0.25, 0.5, 1.0, 1.5, 2.75}));
    chans.push_back(channel("Régime", "tr/min", {0.1, 1.1, 2.1}));
    // A large, a negative and a zero value replace the default ones; each is exact in a float, so
    // the comparison below can ask for equality.
    chans[1].values = {1e6f, -3.25f, 0.0f};
    std::vector<std::uint32_t> counters(2, 0);
    auto samples = gpmf_track_samples(chans, counters, 0, 3);
    ASSERT_TRUE(samples);
    const fs::path path = dir.path / "t.gpmf.tmp.mp4";
    ASSERT_TRUE(write_gpmf_mp4(path, *samples, 1000));

    auto movie = mp4_open_path(path);
    ASSERT_TRUE(movie);
    std::size_t gpmd = 0;
    for (const auto& t : movie->tracks) gpmd += t.codec == FourCc("gpmd");
    EXPECT_EQ(gpmd, 1u);

    auto x = gpmf_read_file(path);
    ASSERT_TRUE(x) << display_gpmf_error(x.error());
    EXPECT_EQ(x->device_name, "Pelmar");
    ASSERT_EQ(x->series.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const GpmfSeries& s = x->series[k];
        EXPECT_EQ(s.key, FourCc(k == 0 ? "QX00" : "QX01"));
        EXPECT_EQ(s.name, k == 0 ? "Speed" : "R_gime");
        EXPECT_EQ(s.units, std::vector<std::string>{k == 0 ? "km/h" : "tr/min"});
        EXPECT_TRUE(s.timed_by_stmp);
        ASSERT_EQ(s.values.size(), chans[k].values.size());
        for (std::size_t i = 0; i < s.values.size(); ++i) {
            EXPECT_EQ(static_cast<float>(s.values[i]), chans[k].values[i]);
        }
    }
    // Each second's first sample sits at its STMP.
    const auto& rpm = x->series[1].times;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(rpm[i], chans[1].times[i], 1e-9);
    // Samples 3 and 5 of this channel open seconds 1 and 2. The others in a second have no stamp
    // of their own, so their times are not compared.
    EXPECT_NEAR(x->series[0].times[3], 1.0, 1e-9);
    EXPECT_NEAR(x->series[0].times[5], 2.75, 1e-9);
}

TEST(GpmfMp4, SourceSampleWithADeviceAppended) {
    // A real GoPro sample, re-timed and with the added streams appended, as the export does.
    auto movie = mp4_open_path(kFixtures / "max-heromode.mp4");
    ASSERT_TRUE(movie);
    const Mp4Track* track = nullptr;
    for (const auto& t : movie->tracks) {
        if (t.codec == FourCc("gpmd")) track = &t;
    }
    ASSERT_TRUE(track);
    ASSERT_FALSE(track->samples.empty());
    const Buf whole = read_fixture("max-heromode.mp4");
    const auto& first = track->samples[0];
    // The offset and size of the track's table count from the start of the file, so the sample can
    // be cut straight out of the whole file's bytes.
    Buf payload(whole.begin() + static_cast<std::ptrdiff_t>(first.offset),
                whole.begin() + static_cast<std::ptrdiff_t>(first.offset + first.size));
    const auto before = stamps(payload);
    ASSERT_FALSE(before.empty());
    const auto stmp0 = gpmf_first_stmp(payload);
    ASSERT_TRUE(stmp0);
    gpmf_shift_stmp(payload, 500);
    const std::size_t original_streams = before.size();

    std::vector<GpmfChannel> chans{channel("Speed", "km/h", {0.0, 0.5})};
    std::uint32_t counter = 0;
    // The added slice starts with a sample at 0.0, so its stamp is the origin itself. Taking 500
    // off the origin keeps it on the same time base as the shifted camera streams.
    auto devc = gpmf_encode(chans, std::span(&counter, 1), static_cast<std::int64_t>(*stmp0) - 500,
                            0.0, 1.0);
    ASSERT_TRUE(devc && *devc);
    payload.insert(payload.end(), (*devc)->begin(), (*devc)->end());
    const auto after = stamps(payload);
    ASSERT_EQ(after.size(), original_streams + 1);
    for (std::size_t i = 0; i < original_streams; ++i) {
        if (before[i] == ~0ull) continue;
        EXPECT_EQ(after[i], before[i] < 500 ? 0 : before[i] - 500);
    }
    EXPECT_EQ(after.back(), *stmp0 - 500);

    // The camera's sample alone and with the device appended, read back by the project's
    // reader: every camera series comes back with the same values, beside the added one.
    TempDir dir;
    const fs::path alone_path = dir.path / "alone.mp4";
    const fs::path path = dir.path / "src.mp4";
    // Taken after the shift, so the two files differ by the appended device and by nothing else.
    Buf camera_only(payload.begin(), payload.end() - static_cast<std::ptrdiff_t>((*devc)->size()));
    std::vector<GpmfTrackSample> alone{{camera_only, first.duration}};
    std::vector<GpmfTrackSample> samples{{payload, first.duration}};
    ASSERT_TRUE(write_gpmf_mp4(alone_path, alone, track->timescale));
    ASSERT_TRUE(write_gpmf_mp4(path, samples, track->timescale));
    auto before_x = gpmf_read_file(alone_path);
    auto x = gpmf_read_file(path);
    ASSERT_TRUE(before_x);
    ASSERT_TRUE(x);
    ASSERT_FALSE(before_x->series.empty());
    ASSERT_EQ(x->series.size(), before_x->series.size() + 1);
    for (const GpmfSeries& camera : before_x->series) {
        SCOPED_TRACE(fourcc_display(camera.key));
        // Series are matched by key, so the test does not depend on the order in which the reader
        // returns them.
        const auto same = std::find_if(x->series.begin(), x->series.end(),
                                       [&](const GpmfSeries& s) { return s.key == camera.key; });
        ASSERT_NE(same, x->series.end());
        EXPECT_EQ(same->name, camera.name);
        EXPECT_EQ(same->channels, camera.channels);
        ASSERT_EQ(same->values.size(), camera.values.size());
        ASSERT_FALSE(camera.values.empty());
        for (std::size_t i = 0; i < camera.values.size(); ++i) {
            // NaN is not equal to itself, so a gap in the camera's data needs its own check.
            if (std::isnan(camera.values[i])) {
                EXPECT_TRUE(std::isnan(same->values[i])) << i;
            } else {
                EXPECT_EQ(same->values[i], camera.values[i]) << i;
            }
        }
    }
    const auto added = std::find_if(x->series.begin(), x->series.end(),
                                    [](const GpmfSeries& s) { return s.key == FourCc("QX00"); });
    ASSERT_NE(added, x->series.end());
    EXPECT_EQ(added->name, "Speed");
    EXPECT_EQ(added->values, (std::vector<double>{0.5, 1.5}));
}

TEST(GpmfMp4, WriteFailureIsAText) {
    std::vector<GpmfTrackSample> none;
    // The folder does not exist, so the file cannot be created; the failure must come back as a
    // message and not as an exception.
    auto r = write_gpmf_mp4("/nonexistent-folder/x.mp4", none, 1000);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

}  // namespace
