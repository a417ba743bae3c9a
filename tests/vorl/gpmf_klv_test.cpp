// GPMF entries, values, streams and devices, on built bytes and on real camera payloads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/vorl/mp4_writer.hpp"
#include "vorl-gpmf/klv.hpp"
#include "vorl-gpmf/value.hpp"

using namespace mp4w;

namespace {

// A failed walk is recorded without stopping the test, and a default entry is returned so that the
// caller's own checks still run. Callers build the buffer and decode the entry in one expression,
// which keeps the bytes alive throughout.
GpmfEntry entry_of(const Buf& b) {
    GpmfCursor c{b};
    auto e = next_klv_entry(c);
    EXPECT_TRUE(e);
    return e.value_or(GpmfEntry{});
}

// Only the first entry is read, so bytes after the container are ignored and a whole file tail can
// be passed in. The empty result covers both a failed walk and a container that `parse_klv`
// refuses; a test that expects no device can't tell them apart.
std::optional<GpmfDevice> device_of(const Buf& devc_bytes) {
    GpmfCursor c{devc_bytes};
    auto e = next_klv_entry(c);
    if (!e) return std::nullopt;
    return parse_klv(*e);
}

// A file that can't be opened gives an empty buffer, not an error, so callers test for emptiness
// before they use it.
Buf read_fixture(const std::string& name) {
    std::ifstream in(std::string(OSTRALE_FIXTURES_DIR) + "/gpmf/" + name, std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(in), {});
}

// The cast wraps negative values to two's complement: -1 is stored as 0xFFFF.
Buf be16s(std::initializer_list<int> v) {
    Buf b;
    for (int x : v) u16(b, static_cast<std::uint16_t>(x));
    return b;
}

}  // namespace

TEST(GpmfEntries, WalkPaddingAndTruncation) {
    Buf b = cat({klv("ABCD", 'B', 3, 1, {1, 2, 3}), klv("EFGH", 'L', 4, 1, {0, 0, 0, 9})});
    GpmfCursor c{b};
    auto first = next_klv_entry(c);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload.size(), 3u);
    // Eight header bytes and three payload bytes make 11, and the cursor moves on to the next
    // multiple of four.
    EXPECT_EQ(c.pos, 12u);  // one padding byte
    auto second = next_klv_entry(c);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->key, FourCc("EFGH"));
    EXPECT_FALSE(next_klv_entry(c));

    // An entry whose payload runs past the range ends the walk; entries before it stay.
    Buf cut = cat({klv("ABCD", 'B', 1, 1, {7}), klv("LONG", 'B', 1, 40, Buf(40, 0))});
    // The second entry promises 40 payload bytes and 30 remain after the cut.
    cut.resize(cut.size() - 10);
    c = GpmfCursor{cut};
    EXPECT_TRUE(next_klv_entry(c));
    EXPECT_FALSE(next_klv_entry(c));

    // The last entry's padding may be missing.
    Buf unpadded = klv("ABCD", 'B', 1, 1, {7});
    // Eight header bytes and one payload byte are kept, and the three padding bytes are dropped.
    // The cursor must then stop at 9, the end of the data, and not at the aligned position 12.
    unpadded.resize(9);
    c = GpmfCursor{unpadded};
    EXPECT_TRUE(next_klv_entry(c));
    EXPECT_EQ(c.pos, 9u);
}

// The search returns the byte offset of each complete "DEVC" container and steps over whatever
// lies between them.
TEST(GpmfEntries, DeviceResynchronisation) {
    const Buf devc = nest("DEVC", {str("DVNM", "Cam")});
    EXPECT_EQ(find_devc_offsets(cat({Buf{1, 2, 3, 4}, devc})), (std::vector<std::size_t>{4}));
    Buf typed = devc;
    // The type byte follows the four key bytes, hence index 4.
    typed[4] = 'c';  // "DEVC" with a non-zero type is not a container
    EXPECT_TRUE(find_devc_offsets(typed).empty());
    // One stray byte puts the second container at an odd offset, so the search must not move in
    // steps of four.
    EXPECT_EQ(find_devc_offsets(cat({devc, Buf{9}, devc})),
              (std::vector<std::size_t>{0, devc.size() + 1}));
    Buf cut = devc;
    // The byte removed lies inside the container's declared payload, unlike the missing padding
    // accepted in the test above, so the container counts as cut and is not reported.
    cut.pop_back();
    EXPECT_TRUE(find_devc_offsets(cut).empty());
    // Three bytes are less than a key, let alone a header.
    EXPECT_TRUE(find_devc_offsets(Buf{'D', 'E', 'V'}).empty());
}

// The letters 'q' and 'Q' are fixed point with half of their bits as fraction: 0x00008000 / 65536
// is 0.5, and 0xFFFFFFFF00000000 taken as signed over 2^32 is -1. A number needs all the bytes of
// its type, so three bytes for 'l' give nothing, as do letters that don't stand for a number.
TEST(GpmfValues, NumbersByTypeLetter) {
    struct Case {
        char type;
        Buf bytes;
        std::optional<double> value;
    } cases[] = {
        {'b', {0xFF}, -1.0},
        {'B', {0xFF}, 255.0},
        {'s', {0xFF, 0xFE}, -2.0},
        {'S', {0xFF, 0xFE}, 65534.0},
        {'l', {0xFF, 0xFF, 0xFF, 0xFD}, -3.0},
        {'L', {0xFF, 0xFF, 0xFF, 0xFD}, 4294967293.0},
        {'f', {0x3F, 0xC0, 0, 0}, 1.5},
        {'q', {0, 1, 0, 0}, 1.0},
        {'q', {0, 0, 0x80, 0}, 0.5},
        {'j', {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1.0},
        {'J', {0, 0, 0, 1, 0, 0, 0, 0}, 4294967296.0},
        {'d', {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, 3.141592653589793},
        {'Q', {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, -1.0},
        {'l', {0, 0, 1}, std::nullopt},
        {'c', {'a'}, std::nullopt},
        {'F', {'a', 'b', 'c', 'd'}, std::nullopt},
        {'?', {1, 2, 3, 4}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        // The comparison is exact on purpose: each expected value has an exact double form, and an
        // empty result must equal `std::nullopt`.
        EXPECT_EQ(gpmf_number(static_cast<std::uint8_t>(c.type), c.bytes), c.value);
    }
    EXPECT_EQ(gpmf_numbers(entry_of(klv("SCAL", 's', 2, 3, be16s({1, -1, 10})))),
              (std::vector<double>{1, -1, 10}));
    // A text entry yields an empty list, not character codes.
    EXPECT_TRUE(gpmf_numbers(entry_of(str("STNM", "abcd"))).empty());
}

TEST(GpmfValues, TextsAndUnits) {
    // Type 'G' is shown as lower-case hexadecimal, two digits per byte.
    EXPECT_EQ(gpmf_text(entry_of(klv("CINF", 'G', 2, 1, {0x0A, 0xFF}))), "0aff");
    // Trailing spaces and zero bytes are both trimmed, even when mixed.
    EXPECT_EQ(gpmf_text(entry_of(klv("STNM", 'c', 1, 8, {'w', 'o', 'r', 'd', ' ', ' ', 0, 0}))),
              "word");
    // A byte that isn't valid text becomes U+FFFD, three bytes in UTF-8. The expected literal is
    // split because the letter b is a hexadecimal digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(gpmf_text(entry_of(klv("STNM", 'c', 1, 3, {'a', 0xFF, 'b'}))),
              "a\xEF\xBF\xBD"
              "b");
    Buf units;
    text(units, "m/s");
    text(units, "rad");
    // The structure size sets where the text is cut: 3 bytes, twice.
    EXPECT_EQ(gpmf_units(entry_of(klv("SIUN", 'c', 3, 2, units))),
              (std::vector<std::string>{"m/s", "rad"}));
    Buf gps_units;
    // The explicit length of 15 is needed because the zero bytes that pad "m" would otherwise end
    // the string early.
    text(gps_units, std::string_view("degdegm\0\0m/sm/s", 15));
    EXPECT_EQ(gpmf_units(entry_of(klv("UNIT", 'c', 3, 5, gps_units))),
              (std::vector<std::string>{"deg", "deg", "m", "m/s", "m/s"}));
    // With a structure size of 0 there is nothing to cut, so the result is empty whatever the
    // repeat count.
    EXPECT_TRUE(gpmf_units(entry_of(klv("UNIT", 'c', 0, 5, {}))).empty());
}

TEST(GpmfValues, DecodingSamples) {
    // With several divisors, each channel uses the one at its own index: 50 / 10 = 5 and 200 / 100
    // = 2. The third channel has no divisor and keeps its raw 7.
    const std::vector<double> scal{10, 100};
    auto s = decode_samples(entry_of(klv("ACCL", 's', 6, 1, be16s({50, 200, 7}))), {}, scal);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 1u);
    EXPECT_EQ(std::vector<double>((*s)[0].begin(), (*s)[0].end()), (std::vector<double>{5, 2, 7}));

    // A divisor of 0 leaves the values unscaled, so the last one stays 6.
    const std::vector<double> zero{0};
    s = decode_samples(entry_of(klv("ACCL", 's', 4, 2, be16s({3, 4, 5, 6}))), {}, zero);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ((*s)[1][1], 6.0);

    // A single divisor applies to every channel: -8 / 2 = -4 and 4000000000 / 2 = 2000000000. The
    // second raw value is too large for a signed 32-bit integer, so reading 'L' as signed would
    // show.
    const std::vector<double> one{2};
    Buf complex;
    u32(complex, static_cast<std::uint32_t>(-8)), u32(complex, 4000000000u);
    s = decode_samples(entry_of(klv("KBAT", '?', 8, 1, complex)), "lL", one);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[0][0], -4.0);
    EXPECT_EQ((*s)[0][1], 2000000000.0);

    // Refusal is all or nothing. For the 8-byte structure, "lLl" would need 12 bytes, and one
    // unknown or character letter rejects the whole entry. For the plain type 's', 5 bytes don't
    // divide into 2-byte values.
    struct Refused {
        const char* name;
        Buf entry;
        std::optional<std::string_view> type;
    } refused[] = {
        {"character inside a complex structure", klv("KBAT", '?', 8, 1, complex), "cL"},
        {"no TYPE", klv("KBAT", '?', 8, 1, complex), std::nullopt},
        {"TYPE wider than the structure", klv("KBAT", '?', 8, 1, complex), "lLl"},
        {"unknown letter", klv("KBAT", '?', 8, 1, complex), "lx"},
        {"size not a multiple of the width", klv("ACCL", 's', 5, 1, Buf(5, 0)), std::nullopt},
        {"text", str("STNM", "abc"), std::nullopt},
        {"fourcc", klv("DVID", 'F', 4, 1, {'a', 'b', 'c', 'd'}), std::nullopt},
        {"compressed", klv("DISP", '#', 4, 1, Buf(4, 0)), std::nullopt},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(decode_samples(entry_of(r.entry), r.type, {}));
    }
    // Structures of no bytes hold nothing, however many the entry repeats.
    s = decode_samples(entry_of(klv("ACCL", 's', 0, 65535, {})), {}, {});
    // The decode succeeds with no samples at all, not with 65535 empty ones.
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->empty());
}

TEST(GpmfDevices, StreamDescriptionAndDataKey) {
    // The payloads are 40 and 120 bytes so that the choice of the data entry by size is visible,
    // and their fill bytes 1 and 2 tell which one was decoded.
    const Buf data40 = klv("AAAA", 'B', 1, 40, Buf(40, 1));
    const Buf data120 = klv("BBBB", 'B', 1, 120, Buf(120, 2));
    Buf gpsu;
    text(gpsu, "170417173103.000");
    auto d = device_of(nest(
        "DEVC",
        {numbers<std::uint32_t>("DVID", 'L', {1}), str("DVNM", "Camera"),
         nest("STRM", {str("STNM", "only names"), numbers<int>("SCAL", 's', {2})}),
         nest("STRM",
              {data40, data120, numbers<std::uint64_t>("STMP", 'J', {1000000}),
               numbers<std::uint32_t>("TSMP", 'L', {199}), numbers<std::uint32_t>("EMPT", 'L', {3}),
               str("UNIT", "xx"), str("SIUN", "m"), str("UNIT", "yy"), str("ORIN", "ZXY"),
               klv("TMPC", 'f', 4, 1, {0x41, 0xC8, 0, 0}), klv("GPSU", 'U', 16, 1, gpsu),
               numbers<std::uint32_t>("GPSF", 'L', {3}), str("PRJT", "EAC")}),
         nest("STRM",
              {data40, klv("CCCC", 'B', 1, 40, Buf(40, 3)), str("UNIT", "u"), str("SIUN", "s")}),
         numbers<std::uint32_t>("TICK", 'L', {7}), str("MINF", "HERO"),
         nest("XTRA", {str("STNM", "ignored")})}));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "Camera");
    EXPECT_EQ(d->id, 1u);
    EXPECT_FALSE(d->id_fourcc);
    ASSERT_EQ(d->streams.size(), 2u);  // the stream of only STNM and SCAL is dropped

    const GpmfStream& s = d->streams[0];
    EXPECT_EQ(s.key, FourCc("BBBB"));  // the larger payload
    EXPECT_EQ(s.data_type, 'B');
    // One-byte structures give one sample each, with a single channel. There is no "SCAL" in this
    // stream, so the raw 2 comes through unchanged.
    EXPECT_EQ(s.samples.size(), 120u);
    EXPECT_EQ(s.channels, 1u);
    EXPECT_EQ(s.samples[0][0], 2.0);
    EXPECT_EQ(s.stmp, 1000000u);
    EXPECT_EQ(s.tsmp, 199u);
    EXPECT_EQ(s.empty_count, 3u);
    EXPECT_EQ(s.units, (std::vector<std::string>{"m"}));  // "UNIT" after "SIUN" is ignored
    EXPECT_TRUE(s.units_are_si);
    EXPECT_EQ(s.orientation, "ZXY");
    // The bytes 0x41C80000 are the float 25.0.
    EXPECT_EQ(s.temperature, 25.0);
    // These attributes keep the order of the payload, with "GPSU" first and "PRJT" last. Entries
    // that have their own field, such as "STMP" or "ORIN", are not repeated here.
    ASSERT_EQ(s.text_attributes.size(), 3u);
    EXPECT_EQ(s.text_attributes[0],
              (std::pair<FourCc, std::string>{FourCc("GPSU"), "170417173103.000"}));
    EXPECT_EQ(s.text_attributes[2].second, "EAC");

    const GpmfStream& tie = d->streams[1];
    EXPECT_EQ(tie.key, FourCc("AAAA"));                     // equal payloads: the first
    EXPECT_EQ(tie.units, (std::vector<std::string>{"s"}));  // "SIUN" replaces an earlier "UNIT"
    EXPECT_TRUE(tie.units_are_si);

    // Just "TICK" and "MINF" remain: the identifier, the name and the streams have their own
    // fields, and the unknown container "XTRA" adds nothing.
    ASSERT_EQ(d->attributes.size(), 2u);
    EXPECT_EQ(d->attributes[0].key, FourCc("TICK"));
    EXPECT_EQ(d->attributes[0].numbers, (std::vector<double>{7}));
    EXPECT_EQ(d->attributes[1].text, "HERO");
}

TEST(GpmfDevices, IdentifiersAndRefusedContainers) {
    auto numeric = device_of(nest("DEVC", {numbers<std::uint32_t>("DVID", 'L', {1})}));
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->id, 1u);
    EXPECT_FALSE(numeric->id_fourcc);

    auto negative = device_of(nest("DEVC", {numbers<int>("DVID", 'l', {-5})}));
    ASSERT_TRUE(negative);
    // A negative identifier saturates to 0 and does not wrap to a large unsigned value.
    EXPECT_EQ(negative->id, 0u);

    auto named = device_of(nest("DEVC", {klv("DVID", 'F', 4, 1, {'G', 'E', 'O', 'C'})}));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->id_fourcc, FourCc("GEOC"));

    // A four-character identifier of two bytes makes the whole device fail, not just its
    // identifier.
    EXPECT_FALSE(device_of(nest("DEVC", {klv("DVID", 'F', 2, 1, {'G', 'E'})})));
    Buf typed = nest("DEVC", {str("DVNM", "x")});
    typed[4] = 'c';
    EXPECT_FALSE(device_of(typed));
    // The key is checked too: a "STRM" container is not taken for a device, even with a device
    // name inside.
    EXPECT_FALSE(device_of(nest("STRM", {str("DVNM", "x")})));
}

TEST(GpmfDevices, RealCameraPayloads) {
    // The key lists are ordered prefixes. A device may hold more streams than listed, but the
    // first ones must match in this order.
    struct Case {
        const char* file;
        std::size_t devices;
        const char* name;
        std::vector<const char*> keys;  // of the first device's streams
    } cases[] = {
        {"hero5.raw", 1, "Camera", {"ACCL", "GYRO", "GPS5", "ISOG", "SHUT"}},
        {"hero6.raw", 1, "Hero6 Black", {"ACCL", "GYRO", "GPS5", "FACE", "FCNM"}},
        {"Fusion.raw", 1, "Fusion", {"ACCL", "GYRO", "MAGN", "GPS5", "ISOG", "SHUT"}},
        {"karma.raw", 2, "Camera", {"ACCL", "GYRO", "ISOG", "SHUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Buf raw = read_fixture(c.file);
        // A skip here leaves the whole test, so one missing file also drops the cases after it and
        // the detailed checks below.
        if (raw.empty()) GTEST_SKIP() << "fixture missing: " << c.file;
        const auto offsets = find_devc_offsets(raw);
        ASSERT_EQ(offsets.size(), c.devices);
        auto d = device_of(Buf(raw.begin() + static_cast<long>(offsets[0]), raw.end()));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->name, c.name);
        ASSERT_GE(d->streams.size(), c.keys.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(fourcc_display(d->streams[i].key), c.keys[i]) << i;
    }

    const Buf hero5 = read_fixture("hero5.raw");
    if (hero5.empty()) GTEST_SKIP() << "fixture missing: hero5.raw";
    auto d = device_of(hero5);
    ASSERT_TRUE(d);
    const GpmfStream& accl = d->streams[0];
    ASSERT_EQ(accl.samples.size(), 199u);
    EXPECT_EQ(accl.channels, 3u);
    EXPECT_EQ(accl.tsmp, 199u);
    // The camera writes a Latin-1 "²" (0xB2).
    EXPECT_EQ(accl.units, (std::vector<std::string>{"m/s\xC2\xB2"}));
    // First structure 0x0ff4, 0xffb4, 0x0183 over SCAL 418.
    EXPECT_DOUBLE_EQ(accl.samples[0][0], 4084.0 / 418.0);
    // 0xffb4 read as a signed 16-bit value is -76.
    EXPECT_DOUBLE_EQ(accl.samples[0][1], -76.0 / 418.0);
    EXPECT_DOUBLE_EQ(accl.samples[0][2], 387.0 / 418.0);
    const GpmfStream& gps = d->streams[2];
    ASSERT_EQ(gps.samples.size(), 18u);
    EXPECT_EQ(gps.channels, 5u);
    // False because these units come from "UNIT" and not from "SIUN".
    EXPECT_FALSE(gps.units_are_si);
    EXPECT_EQ(gps.units, (std::vector<std::string>{"deg", "deg", "m", "m/s", "m/s"}));
    // The first two channels have the divisor 1e7, so the raw integers are degrees times ten
    // million.
    EXPECT_DOUBLE_EQ(gps.samples[0][0], 331264969.0 / 1e7);
    EXPECT_DOUBLE_EQ(gps.samples[0][1], -1173273542.0 / 1e7);
    ASSERT_EQ(gps.text_attributes.size(), 3u);
    EXPECT_EQ(gps.text_attributes[1].second, "170417173103.000");

    // The drone's complex streams decode through their TYPE.
    const Buf karma = read_fixture("karma.raw");
    // No check for an empty buffer is needed: the loop above reads the same file and skips the
    // test if it is missing.
    const auto offsets = find_devc_offsets(karma);
    ASSERT_EQ(offsets.size(), 2u);
    // The second container starts at the second offset; `device_of` would otherwise return the
    // first device.
    auto drone = device_of(Buf(karma.begin() + static_cast<long>(offsets[1]), karma.end()));
    ASSERT_TRUE(drone);
    EXPECT_EQ(drone->name, "GoPro Karma v1.0");
    // The stream is looked up by key, so this check doesn't depend on where the device puts it.
    const auto kbat = std::find_if(drone->streams.begin(), drone->streams.end(),
                                   [](const GpmfStream& s) { return s.key == FourCc("KBAT"); });
    ASSERT_NE(kbat, drone->streams.end());
    // The 15 channels come from the letters of "TYPE", while `data_type` keeps the '?' of the
    // entry itself.
    EXPECT_EQ(kbat->channels, 15u);
    EXPECT_EQ(kbat->data_type, '?');
    // First element: the "l" 0xffffbd1a over SCAL 1000.
    EXPECT_DOUBLE_EQ(kbat->samples[0][0], -17126.0 / 1000.0);
}
