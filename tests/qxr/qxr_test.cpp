// QXR container framing, value and time encodings, writer and reader.
#include "qxr/qxr.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <queue>
#include <random>

#include "tests/support/qxr_test_helpers.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace qxr_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using VK = ValEnc::Kind;
using TK = TimeEnc::Kind;

// --- Container ----------------------------------------------------------------------------------

TEST(QxrContainer, MagicAndVersion) {
    // Fifteen bytes are one short of the fixed header: a 4-byte magic, then three 32-bit numbers
    // for the version, the stored metadata length and the raw metadata length. A file too short
    // for that is reported as unrecognised, not as truncated.
    std::vector<std::uint8_t> good = Crafted{meta_json(R"({"Segments":[]})", "")}.bytes();
    expect_texts([&] { return error_of(check_qxr_magic(Bytes(good).first(15))); },
                 "Fichier QXR non reconnu (magic).", "Unrecognised QXR file (magic).");
    std::vector<std::uint8_t> other = good;
    // The digit at index 3 belongs to the magic. The format version is the separate number at
    // offset 4, so changing this digit gives the magic error, not the version error.
    other[3] = '2';
    expect_texts([&] { return error_of(check_qxr_magic(other)); },
                 "Fichier QXR non reconnu (magic).", "Unrecognised QXR file (magic).");

    Crafted v7{meta_json(R"({"Segments":[]})", "")};
    // A version above the supported one is refused by its number, before the metadata is looked
    // at. The message names that number, 7 here.
    v7.version = 7;
    const auto seven = v7.bytes();
    expect_texts([&] { return error_of(check_qxr_magic(seven)); },
                 "Fichier QXR de format 7 — cette version ne lit que ≤ 1.",
                 "QXR file of format 7 — this version only reads ≤ 1.");

    Crafted v0{meta_json(R"({"Segments":[]})", "")};
    // The version check has an upper bound only: 0 passes and the file reads in full.
    v0.version = 0;
    const auto zero = v0.bytes();
    ASSERT_TRUE(check_qxr_magic(zero).has_value());
    EXPECT_TRUE(read_qxr(zero, "v0").has_value());
}

TEST(QxrContainer, HeaderChecks) {
    const std::string meta = meta_json(R"({"Segments":[]})", "");
    const auto file = Crafted{meta}.bytes();
    // With no blob, the file is the 16-byte header, the compressed metadata and a 4-byte blob
    // count, so the stored metadata length is the size minus 20. The header reader must stop right
    // before the count.
    const std::size_t end = 16 + (file.size() - 20);  // the block ends 4 bytes before the file

    auto header = read_qxr_header(file);
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_EQ(header->end, end);
    EXPECT_EQ(std::string(header->meta.begin(), header->meta.end()), meta);

    // Ending exactly at the block passes; one byte short does not.
    EXPECT_TRUE(read_qxr_header(Bytes(file).first(end)).has_value());
    // The blob count is not the header reader's concern: a file cut right after the metadata
    // passes above, and only the loss of a metadata byte makes it truncated.
    expect_texts([&] { return error_of(read_qxr_header(Bytes(file).first(end - 1))); },
                 "Méta QXR tronquée.", "Truncated QXR metadata.");

    // The declared raw length must match the inflated text exactly. One too few and one too many
    // both end in the same size error.
    for (int delta : {-1, 1}) {
        Crafted c{meta};
        c.meta_raw_delta = delta;
        const auto bytes = c.bytes();
        expect_texts([&] { return error_of(read_qxr_header(bytes)); },
                     "Taille de méta QXR incohérente.", "Inconsistent QXR metadata size.");
    }

    std::vector<std::uint8_t> garbage = file;
    // Byte 16 is the first of the compressed metadata. The check below is on a prefix, because the
    // text after the colon gives the cause of the inflate failure and is not fixed here.
    garbage[16] = 0x00;  // not a zlib header
    expect_texts([&] { return error_of(read_qxr_header(garbage)); },
                 "Méta QXR illisible : ", "Unreadable QXR metadata: ", true);
}

TEST(QxrContainer, BlobFraming) {
    const auto rec = blob_record(f64_bytes({1.0, 2.0}));
    // A blob record is the stored length, the raw length, both 32-bit little-endian, and then the
    // zlib stream. A successful read moves the cursor past all of it, so the next read starts at
    // the following record.
    std::size_t cursor = 0;
    auto blob = read_qxr_blob(rec, cursor);
    ASSERT_TRUE(blob.has_value()) << blob.error();
    EXPECT_EQ(cursor, rec.size());
    EXPECT_EQ(decode_f64_le(*blob), (std::vector<double>{1.0, 2.0}));

    // Cut short: the cursor does not move.
    for (std::size_t cut : {std::size_t{0}, std::size_t{7}, rec.size() - 1}) {
        // The cuts fall at three places: nothing at all, one byte short of the 8-byte frame
        // header, and one byte short of the stream's end. Each must be found before the cursor is
        // touched.
        SCOPED_TRACE(cut);
        expect_texts(
            [&] {
                // The callable sets the cursor itself, so every call made by the helper starts at
                // the head of the record whatever the previous one left behind.
                cursor = 0;
                return error_of(read_qxr_blob(Bytes(rec).first(cut), cursor));
            },
            "Blob tronqué.", "Truncated blob.");
        EXPECT_EQ(cursor, 0u);
    }

    // Not a zlib stream: the cursor has moved past the blob.
    std::vector<std::uint8_t> junk;
    // The frame is complete and consistent, with 3 stored bytes, 3 raw bytes and "abc", so only
    // inflation can fail. By then the cursor has already advanced by 8 + 3 = 11.
    put_u32(junk, 3);
    put_u32(junk, 3);
    put(junk, bytes_of("abc"));
    expect_texts(
        [&] {
            cursor = 0;
            return error_of(read_qxr_blob(junk, cursor));
        },
        "Décompression QXR échouée : ", "QXR inflate failed: ", true);
    EXPECT_EQ(cursor, junk.size());

    // r = 0 with the stream of empty input is valid; c = 0 is not.
    const auto empty = blob_record({});
    // Even empty data has a stream of its own, with header and checksum, so its stored length is
    // not zero. The eight zero bytes tried next declare no stream at all, and that fails to
    // inflate.
    cursor = 0;
    auto none = read_qxr_blob(empty, cursor);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->empty());
    std::vector<std::uint8_t> zero_c(8, 0);
    expect_texts(
        [&] {
            cursor = 0;
            return error_of(read_qxr_blob(zero_c, cursor));
        },
        "Décompression QXR échouée : ", "QXR inflate failed: ", true);

    // Raw length one off either way.
    for (int delta : {-1, 1}) {
        std::vector<std::uint8_t> off = rec;
        // Byte 4 is the low byte of the raw length. Two doubles make 16 bytes, so the record now
        // declares 15 or 17 while its stream still yields 16.
        off[4] = static_cast<std::uint8_t>(off[4] + delta);
        expect_texts(
            [&] {
                cursor = 0;
                return error_of(read_qxr_blob(off, cursor));
            },
            "Taille de blob QXR incohérente.", "Inconsistent QXR blob size.");
    }
}

TEST(QxrContainer, InflationIsBoundedByTheDeclaredLength) {
    // 64 MiB of zeros compress to about 64 KiB; declared as 1000 bytes, the stream is refused
    // once 1000 bytes have come out, without inflating the rest.
    const std::vector<std::uint8_t> zeros(64u << 20, 0);
    const auto z = zlib(zeros);
    std::vector<std::uint8_t> bomb;
    // The frame is built by hand: the stored length is the true one, so the record is not
    // truncated, and only the raw length is false.
    put_u32(bomb, static_cast<std::uint32_t>(z.size()));
    put_u32(bomb, 1000);
    put(bomb, z);
    std::size_t cursor = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(read_qxr_blob(bomb, cursor)), "Taille de blob QXR incohérente.");
    // The error alone would not show when the reader gave up. The time limit does, since the
    // refusal has to come without working through the whole stream.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // A huge declared length on a tiny stream allocates only what the stream can give.
    auto small = blob_record(f64_bytes({1.0}));
    // All four bytes of the raw length become 0xFF, which declares 4,294,967,295 bytes for a
    // stream that holds 8. The length is only a claim until the stream has been inflated, so it
    // must not be allocated up front.
    small[4] = small[5] = small[6] = small[7] = 0xFF;
    cursor = 0;
    EXPECT_EQ(error_of(read_qxr_blob(small, cursor)), "Taille de blob QXR incohérente.");

    // The same stream with its true length inflates completely, so the refusal above came from the
    // declared length and not from a bad stream.
    const auto inflated = qxr_detail::inflate_zlib(z, zeros.size());
    EXPECT_EQ(inflated.status, qxr_detail::InflateStatus::Ok);
    EXPECT_EQ(inflated.data, zeros);
}

// A whole file comes back as it is, read in slices on several threads when it is large: sizes
// around the slice, and an empty file.
TEST(QxrContainer, WholeFileReadInSlices) {
    TempDir dir;
    // The sizes cover no bytes, less than a slice, exactly one 16 MiB slice, and two slices with a
    // partial third. If the reader's slice size changes, this constant has to follow or the edges
    // are no longer tested.
    constexpr std::size_t kSlice = std::size_t{16} << 20;
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, kSlice, 2 * kSlice + 12345}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        // An xorshift generator fills the buffer, so a slice that is swapped, repeated or left out
        // changes the content, which a constant fill would hide. Its state must not start at zero,
        // because zero would stay zero.
        std::uint64_t x = 0x9E3779B97F4A7C15ull + size;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<std::uint8_t>(x);
        }
        const fs::path path = dir / "f.bin";
        write_bytes(path, bytes);
        auto image = qxr_detail::read_file_image(path);
        ASSERT_TRUE(image.has_value()) << image.error();
        const Bytes got = image->bytes();
        // The form of std::equal with both ends given also fails when the lengths differ, so a
        // short or overlong image cannot pass.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin(), bytes.end()));
    }
    EXPECT_FALSE(qxr_detail::read_file_image(dir / "missing.qxr").has_value());
}

TEST(QxrContainer, DecodeF64) {
    // Fewer than eight bytes hold no double, so the result is empty rather than an error. The next
    // check shows the same for a rest: 12 bytes give one value and the last four are ignored.
    for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_TRUE(decode_f64_le(std::vector<std::uint8_t>(n, 1)).empty());
    }
    auto twelve = f64_bytes({-2.5});
    twelve.resize(12, 0xAA);
    EXPECT_EQ(decode_f64_le(twelve), std::vector<double>{-2.5});
}

// --- Value encodings ----------------------------------------------------------------------------

TEST(QxrEncoding, ValueEncodingChoice) {
    struct Case {
        const char* name;
        std::vector<double> values;
        ValEnc want;
    };
    // An integer encoding stores (value - offset) / scale, in the smallest width that holds the
    // largest code: {0, 300} needs codes 0 and 1 and fits U8, while adding a 1 forces scale 1 and
    // code 300, hence U16. A span over 32 bits, NaN or infinity leads to floats, F32 if every
    // number survives the narrowing and F64 otherwise, as for 0.1 or 1e39.
    const Case cases[] = {
        {"constant", {1.0, 1.0, 1.0}, {VK::U8, 1.0, 1.0}},
        {"single", {0.1}, {VK::U8, 1.0, 0.1}},
        {"halves", {0.0, 0.5, 1.0}, {VK::U8, 0.5, 0.0}},
        {"one step", {0, 300}, {VK::U8, 300, 0}},
        {"u16", {0, 1, 300}, {VK::U16, 1, 0}},
        {"u32", {0, 1, 70000}, {VK::U32, 1, 0}},
        {"span above 4e9", {0, 1, 5e9}, {VK::F32}},
        {"NaN, f32-exact", {1.5, kNaN}, {VK::F32}},
        {"NaN, not f32-exact", {0.1, kNaN}, {VK::F64}},
        {"tenths", {0.1, 0.2}, {VK::U8, 0.1, 0.1}},
        {"empty", {}, {VK::F32}},
        {"infinity", {-kInf, 2.0}, {VK::F32}},
        {"beyond binary32", {1e39, kNaN}, {VK::F64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_value_encoding(c.values), c.want);
    }
}

TEST(QxrEncoding, CodesAndRawValues) {
    const EncodedChannel halves = encode_channel(Channel{.name = "h", .values = {0.0, 0.5, 1.0}});
    // The least value is the offset 0 and the scale is 0.5, so the codes are 0, 1 and 2. A
    // constant channel, next, has its value as offset and all codes zero.
    EXPECT_EQ(halves.blob, (std::vector<std::uint8_t>{0, 1, 2}));
    const EncodedChannel flat = encode_channel(Channel{.name = "c", .values = {1.0, 1.0, 1.0}});
    EXPECT_EQ(flat.blob, (std::vector<std::uint8_t>{0, 0, 0}));
    const EncodedChannel u16 = encode_channel(Channel{.name = "w", .values = {0, 1, 300}});
    // Codes are little-endian: 300 is 0x012C and is stored as 2C 01.
    EXPECT_EQ(u16.blob, (std::vector<std::uint8_t>{0, 0, 1, 0, 0x2C, 0x01}));
    const EncodedChannel empty = encode_channel(Channel{.name = "e"});
    EXPECT_EQ(empty.meta.enc.kind, VK::F32);
    EXPECT_TRUE(empty.blob.empty());

    // NaN and infinities reach the blob unchanged in kind.
    const EncodedChannel special =
        encode_channel(Channel{.name = "s", .values = {kNaN, kInf, -kInf, 0.1}});
    // NaN and the infinities would all fit binary32; it is 0.1 that does not survive the narrowing
    // and forces F64. Integer codes are ruled out, since they have no place for a non-finite
    // value.
    ASSERT_EQ(special.meta.enc.kind, VK::F64);
    auto back = decode_channel(special.meta, special.blob);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::isnan(back->values[0]));
    EXPECT_EQ(back->values[1], kInf);
    EXPECT_EQ(back->values[2], -kInf);
    EXPECT_EQ(back->values[3], 0.1);
}

// Channels of large magnitude keep the resolution they were recorded at: a tolerance relative to
// the value alone would let UTC seconds come back rounded to whole tenths of a second or worse.
TEST(QxrEncoding, QuantiserIsLosslessAtTheRecordedResolution) {
    // The seed is fixed, so repeated runs on the same standard library see the same noise.
    std::mt19937_64 rng(42);
    std::normal_distribution<double> noise(0.0, 1.0);
    struct Case {
        const char* name;
        std::vector<double> values;
        double resolution;
    };
    std::vector<Case> cases;
    // Two lengths of the same signal are tried: 2,000 samples last 200 seconds and 36,000 last an
    // hour, so codes in tenths reach 1,999 and 35,999.
    for (std::size_t n : {std::size_t{2000}, std::size_t{36000}}) {
        std::vector<double> utc(n);  // GPS UTC seconds at 10 Hz
        for (std::size_t i = 0; i < n; ++i) utc[i] = 1.7e9 + 0.1 * static_cast<double>(i);
        cases.push_back({n == 2000 ? "UTC 10 Hz, short" : "UTC 10 Hz, one hour", utc, 0.1});
    }
    {
        std::vector<double> us(50000);  // microsecond counter since the epoch, 1 kHz, jittery
        double t = 1.7e15;
        for (double& v : us) {
            // Each step is rounded to a whole number of microseconds. Doubles hold whole numbers
            // exactly up to about 9e15, so a counter near 1.7e15 carries no rounding of its own
            // into the test.
            t += 1000 + std::round(noise(rng) * 3);
            v = t;
        }
        cases.push_back({"microsecond counter, jitter", us, 1.0});
        std::vector<double> steady(4000);  // the same without jitter
        for (std::size_t i = 0; i < steady.size(); ++i) {
            steady[i] = 1.7e15 + 1000.0 * static_cast<double>(i);
        }
        cases.push_back({"microsecond counter, steady", steady, 1.0});
    }
    {
        std::vector<double> p(100000);  // a pressure recorded at 0.001 bar
        for (std::size_t i = 0; i < p.size(); ++i) {
            const double x =
                4.0 + 3.0 * std::sin(static_cast<double>(i) * 1e-3) + 0.01 * noise(rng);
            // Rounding to thousandths gives the data the grid of a recorder with that resolution.
            // The noise added before it is then part of the recorded value and must be kept.
            p[i] = std::round(x * 1000.0) / 1000.0;
        }
        cases.push_back({"pressure 0.001", p, 0.001});
    }
    {
        std::vector<double> gear(20000);
        for (std::size_t i = 0; i < gear.size(); ++i)
            gear[i] = static_cast<double>(1 + (i / 3000) % 6);
        cases.push_back({"gear", gear, 1.0});
    }

    // The common time base stays empty because the channels differ in length, from 2,000 to
    // 100,000 samples. Each one gets its own time base in the loop below.
    SessionData s = session_of({}, {});
    for (const Case& c : cases) {
        std::vector<double> t(c.values.size());
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.01 * static_cast<double>(i);
        s.channels.push_back(Channel{.name = c.name, .values = c.values, .time = t});
    }
    const auto image = image_of(s);
    auto back = read_qxr(image, "abs");
    ASSERT_TRUE(back.has_value()) << back.error();
    // The reader returns decoded values without telling how they were stored, so the metadata is
    // parsed separately for the encodings checked at the end.
    auto meta = deserialize_meta(meta_of(image));
    ASSERT_TRUE(meta.has_value());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const auto& got = back->session.channels[k].values;
        ASSERT_EQ(got.size(), c.values.size());
        // The limit is a millionth of the recorded step. For UTC seconds that is 1e-7, less than
        // the spacing of doubles near 1.7e9 (about 2.4e-7), and the microsecond counters have a
        // spacing of 0.25 against a limit of 1e-6. Those channels therefore have to come back
        // exactly.
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, std::fabs(got[i] - c.values[i]));
        }
        EXPECT_LE(worst, 1e-6 * c.resolution)
            << "encoding " << static_cast<int>(meta->channels[k].enc.kind);
    }
    // Small-magnitude channels still get integer codes.
    EXPECT_EQ(meta->channels[4].enc.kind, VK::U16);  // pressure: 0.001 steps over about 6 bar
    // The indices follow the order in which the cases were pushed: two UTC, two counters,
    // pressure, gear. A case inserted earlier shifts them.
    EXPECT_EQ(meta->channels[5].enc.kind, VK::U8);   // gear
    // 4,000 samples at steps of 1,000 need codes 0 to 3,999, too many for one byte but well within
    // two, although the values themselves are near 1.7e15.
    EXPECT_EQ(meta->channels[3].enc.kind, VK::U16);  // steady counter: exact 1000 µs codes
}

// --- Time encodings -----------------------------------------------------------------------------

TEST(QxrEncoding, TimeSegments) {
    std::vector<double> two_runs;
    for (int i = 0; i < 5; ++i) two_runs.push_back(i);
    for (int i = 10; i < 15; ++i) two_runs.push_back(i);
    std::vector<double> hundredths;
    for (int i = 0; i < 100; ++i) hundredths.push_back(i * 0.01);
    struct Case {
        const char* name;
        std::vector<double> times;
        TimeEnc want;
    };
    // Runs hold a start, a step and a count. The rows put the break-even at five samples per run:
    // four samples stay an array, five become a run, and ten samples in two runs sit on the limit
    // and still become runs. A non-finite time keeps the whole array even if the average would
    // allow runs, as with the eleven samples of "infinite end".
    const Case cases[] = {
        {"four samples", {0, 1, 2, 3}, {TK::Array}},
        {"five samples", {0, 1, 2, 3, 4}, {TK::Segments, {{0, 1, 5}}}},
        {"two runs, 40 = 40", two_runs, {TK::Segments, {{0, 1, 5}, {10, 1, 5}}}},
        {"hundredths", hundredths, {TK::Segments, {{0, 0.01, 100}}}},
        {"single", {7.5}, {TK::Array}},
        {"empty", {}, {TK::Segments}},
        {"NaN inside", {0, 1, 2, 3, kNaN, 5, 6, 7, 8, 9, 10, 11}, {TK::Array}},
        {"infinite end", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, kInf}, {TK::Array}},
        {"NaN at start", {kNaN, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {TK::Array}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segment_time_axis(c.times), c.want);
    }
    // The comparison is exact. Start + i * step gives the very doubles built above as i * 0.01,
    // while adding the step again and again would gather rounding errors and fail.
    EXPECT_EQ(rebuild_time_axis(std::vector<TimeSegment>{{0, 0.01, 100}}), hundredths);
    EXPECT_EQ(rebuild_time_axis(std::vector<TimeSegment>{{0, 1, 5}, {10, 1, 5}}), two_runs);
    EXPECT_TRUE(rebuild_time_axis({}).empty());
}

TEST(QxrEncoding, DecodeChecks) {
    // Four U16 codes need 8 bytes, so 7 cannot hold the declared values. The blob passed here is
    // the inflated content, without the lengths that frame it in a file.
    ChanMeta m{.name = "rpm", .n = 4, .enc = {VK::U16, 1, 0}};
    expect_texts([&] { return error_of(decode_channel(m, std::vector<std::uint8_t>(7, 0))); },
                 "Blob de valeurs tronqué.", "Truncated value blob.");
    // A channel with a stored time array keeps both in one blob, the values first and the times as
    // doubles after them. Here 8 bytes of codes are followed by three times for four values, which
    // is a mismatch.
    m.time = {TK::Array};
    std::vector<std::uint8_t> blob(8, 0);
    const auto times = f64_bytes({0, 1, 2});
    blob.insert(blob.end(), times.begin(), times.end());
    expect_texts([&] { return error_of(decode_channel(m, blob)); },
                 "Canal rpm : temps/valeurs désalignés.",
                 "Channel rpm: time and values are misaligned.");
    // The same rule holds for runs: their counts must add up to the number of values, and 3 is not
    // 4.
    m.time = {TK::Segments, {{0, 1, 3}}};
    EXPECT_EQ(error_of(decode_channel(m, std::vector<std::uint8_t>(8, 0))),
              "Canal rpm : temps/valeurs désalignés.");
    // A blob longer than its values is accepted on a shared time base.
    m.time = {TK::Shared};
    // Eight bytes are needed and twenty are given. With a shared time base nothing is read after
    // the values, so the rest is ignored.
    EXPECT_TRUE(decode_channel(m, std::vector<std::uint8_t>(20, 0)).has_value());
}

// --- Parallel compression -----------------------------------------------------------------------

TEST(QxrWriter, ParallelCompressionKeepsOrder) {
    EXPECT_TRUE(compress_blobs_parallel({}, 6).empty());
    std::vector<std::vector<std::uint8_t>> inputs;
    for (int i = 0; i < 37; ++i) {
        // The lengths grow from 1,000 to 4,492 bytes, so the blobs do not all take the same time
        // and may finish in another order than they were given.
        std::vector<std::uint8_t> b(1000 + 97 * i);
        for (std::size_t j = 0; j < b.size(); ++j) b[j] = static_cast<std::uint8_t>((j * i) >> 3);
        inputs.push_back(std::move(b));
    }
    // The run with one worker is the reference. Each other worker count, 0 included, must return
    // the same streams at the same indices.
    const auto one = compress_blobs_parallel(inputs, 6, 1);
    for (std::size_t workers : {std::size_t{2}, std::size_t{5}, std::size_t{0}}) {
        EXPECT_EQ(compress_blobs_parallel(inputs, 6, workers), one) << workers;
    }
    // Agreement between the runs does not show that the streams are right, so each is inflated and
    // compared with the input at its own index.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto back = qxr_detail::inflate_zlib(one[i], inputs[i].size());
        ASSERT_EQ(back.status, qxr_detail::InflateStatus::Ok);
        EXPECT_EQ(back.data, inputs[i]);
    }
}

// The order the writer's workers take blobs in, played out with every blob taking as long as its
// raw size: file order while no blob is large against what is left, so that the file is written
// as it is compressed; a large blob early enough that the save ends within a small blob or two
// of the least it could take (the larger of the workers' even share and the largest blob).
TEST(QxrWriter, WorkersTakeLargeBlobsEarlyAndTheRestInFileOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> sizes;
        std::size_t workers;
    };
    std::vector<Case> cases = {
        {"equal blobs", std::vector<std::uint64_t>(50, 10), 4},
        {"a long blob last", std::vector<std::uint64_t>(40, 10), 4},
        {"rates of a logger, slow first", {}, 15},
        {"rates of a logger, fast first", {}, 15},
    };
    // In plain file order the four workers would finish the 40 small blobs at 100 and the long one
    // at 400. The limit checked below is 300 + 2 * 10 = 320, so the long blob has to start early.
    cases[1].sizes.push_back(300);
    for (int i = 0; i < 240; ++i) {
        // Sizes double from 1 to 64 in each group of seven, and halve from 64 to 1 in the other
        // case. The first case totals 4,321, which is about 288.1 for each of 15 workers, so its
        // last blob has to end by 290.
        cases[2].sizes.push_back(std::uint64_t{1} << (i % 7));
        cases[3].sizes.push_back(std::uint64_t{64} >> (i % 7));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qxr_detail::BlobOrder order(c.sizes, c.workers);
        // Each blob goes to the worker that is free first.
        std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> free;
        // The queue holds the time at which each worker is next free, with the earliest on top.
        // All start at 0.
        for (std::size_t w = 0; w < c.workers; ++w) free.push(0);
        std::vector<std::size_t> taken;
        std::uint64_t end = 0;
        // next() returns an optional index. The loop tests whether there is one, so index 0 does
        // not end it; an empty result does.
        while (const auto k = order.next()) {
            const std::uint64_t start = free.top();
            free.pop();
            free.push(start + c.sizes[*k]);
            end = std::max(end, start + c.sizes[*k]);
            taken.push_back(*k);
        }
        std::vector<std::size_t> sorted = taken;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted.size(), c.sizes.size());
        // Once sorted, the indices must be exactly 0, 1, 2 and so on. A blob given out twice or
        // left out breaks the sequence.
        for (std::size_t k = 0; k < sorted.size(); ++k) ASSERT_EQ(sorted[k], k);  // each once

        // The 0ull sets the type of the sum; a plain 0 would make std::accumulate add in int.
        const std::uint64_t total = std::accumulate(c.sizes.begin(), c.sizes.end(), 0ull);
        const std::uint64_t largest = *std::max_element(c.sizes.begin(), c.sizes.end());
        const std::uint64_t smallest = *std::min_element(c.sizes.begin(), c.sizes.end());
        // No schedule can beat this bound: the work cannot be split finer than evenly among the
        // workers, and the largest blob has to run on a single one.
        const double least =
            std::max(static_cast<double>(total) / c.workers, static_cast<double>(largest));
        EXPECT_LE(static_cast<double>(end), least + 2.0 * smallest);
        // The first blob of the file is among the first taken, so writing starts at once.
        EXPECT_LT(std::find(taken.begin(), taken.end(), 0) - taken.begin(),
                  static_cast<std::ptrdiff_t>(c.workers));
    }
    // With equal sizes no blob stands out, so the order is strictly that of the file. Asked again
    // after the last one, it returns an empty optional.
    qxr_detail::BlobOrder equal(std::vector<std::uint64_t>(50, 10), 4);
    for (std::size_t k = 0; k < 50; ++k) EXPECT_EQ(equal.next(), k);
    EXPECT_EQ(equal.next(), std::nullopt);
}

// --- Writer -------------------------------------------------------------------------------------

std::uint32_t blob_count_of(std::span<const std::uint8_t> image) {
    // The stored metadata length is at offset 8 and the metadata starts at 16, so the blob count
    // is the 32-bit number right after it.
    const std::uint32_t meta_len = load_le<std::uint32_t>(image.data() + 8);
    return load_le<std::uint32_t>(image.data() + 16 + meta_len);
}

TEST(QxrWriter, LayoutAndMetadataKeys) {
    // No channel, evenly sampled: no blob.
    const auto even = image_of(session_of({0, 1, 2, 3, 4}, {}));
    // Five evenly spaced times become one run in the metadata, so neither times nor channels need
    // a blob.
    EXPECT_EQ(blob_count_of(even), 0u);
    EXPECT_EQ(std::string(even.begin(), even.begin() + 4), "QXR1");
    EXPECT_EQ(load_le<std::uint32_t>(even.data() + 4), 1u);
    // With no blob, the image is the 16-byte header, the metadata and the 4-byte count, and
    // nothing may follow. The metadata text checked below writes absent laps and epochs as null,
    // but has no key for a missing video link.
    EXPECT_EQ(even.size(), 20 + load_le<std::uint32_t>(even.data() + 8));
    const std::string text = meta_of(even);
    EXPECT_EQ(load_le<std::uint32_t>(even.data() + 12), text.size());
    EXPECT_EQ(
        text,
        R"({"format":1,"app_version":"0311","source":"test","time":{"Segments":[[0.0,1.0,5]]},)"
        R"("channels":[],"laps":null,"aliases":[],"epoch_utc":null,"epoch_hint_utc":null})");

    // Three times: a first blob of 24 bytes holding them.
    const auto three =
        image_of(session_of({0, 0.5, 2}, {Channel{.name = "a", .values = {1, 2, 3}}}));
    // Three samples are too few for a run, so the times go into a blob ahead of the one channel
    // blob.
    EXPECT_EQ(blob_count_of(three), 2u);
    // The first record starts after the 16-byte header, the metadata and the 4-byte count. Its
    // second number, 4 bytes in, is the raw length: three doubles make 24.
    std::size_t cursor = 20 + load_le<std::uint32_t>(three.data() + 8);
    EXPECT_EQ(load_le<std::uint32_t>(three.data() + cursor + 4), 24u);
    auto times = read_qxr_blob(three, cursor);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(decode_f64_le(*times), (std::vector<double>{0, 0.5, 2}));

    // Channel entries: without cal, with an empty unit, computed, formula.
    SessionData s = session_of(
        {0, 1, 2, 3, 4},
        {
            Channel{.name = "plain", .values = {1, 2, 3, 4, 5}},
            Channel{.name = "unitless", .values = {1, 2, 3, 4, 5}, .cal = ChannelCal{1.0, 0.0, ""}},
            Channel{.filter = Filter::low_pass(5),
                    .name = "dist",
                    .values = {0, 1, 2, 3, 4},
                    .computed = true},
            Channel{.name = "v", .values = {2, 4, 6, 8, 10}, .formula = std::string("speed*2")},
        });
    s.epoch_utc = 1.7e9;
    const std::string entries = meta_of(image_of(s));
    // The values 1 to 5 are stored as codes 0 to 4 with offset 1. A channel with no calibration
    // writes null, which differs from the next one, whose calibration is the identity with an
    // empty unit.
    EXPECT_THAT(entries,
                HasSubstr(R"({"name":"plain","is_virtual":false,"cal":null,"filter":"None",)"
                          R"("formula":null,"n":5,"enc":{"U8":{"scale":1.0,"offset":1.0}},)"
                          R"("time":"Shared"})"));
    EXPECT_THAT(entries, HasSubstr(R"("cal":{"scale":1.0,"offset":0.0,"unit":""})"));
    // is_virtual is written from computed. The channel with a formula below has it false, so the
    // two properties are independent.
    EXPECT_THAT(entries, HasSubstr(R"({"name":"dist","is_virtual":true,"cal":null,)"
                                   R"("filter":{"LowPass":{"cutoff_hz":5.0}})"));
    EXPECT_THAT(entries, HasSubstr(R"({"name":"v","is_virtual":false,"cal":null,"filter":"None",)"
                                   R"("formula":"speed*2")"));
    EXPECT_THAT(entries, HasSubstr(R"("epoch_utc":1700000000.0,"epoch_hint_utc":null})"));
}

TEST(QxrWriter, WritesThroughATemporaryFileAndKeepsTheOldOneOnFailure) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    const SessionData s =
        session_of({0, 1, 2, 3, 4}, {Channel{.name = "a", .values = {1, 2, 3, 4, 5}}});
    ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt).has_value());
    const auto saved = read_bytes(path);
    // The saved file and the image built in memory must be the same bytes; the save adds nothing
    // of its own.
    EXPECT_EQ(saved, image_of(s));

    // A save refused before writing leaves the file as it was.
    SessionData bad = s;
    // A non-finite filter makes the whole save fail, unlike a non-finite calibration, which is
    // saved with a warning. The file left by the good save above must then be byte for byte the
    // same.
    bad.channels[0].filter = Filter::moving_average(kNaN);
    expect_texts(
        [&] {
            return error_of(write_qxr(path, bad, std::nullopt, {}, std::nullopt, std::nullopt));
        },
        "Méta QXR : nombre non fini dans le filtre du canal « a »",
        "QXR metadata: non-finite number in the filter of channel “a”");
    EXPECT_EQ(read_bytes(path), saved);

    // A save that fails on disk (the target is a folder) leaves no temporary file behind.
    const fs::path folder = dir / "taken.qxr";
    fs::create_directory(folder);
    // The inner folder keeps the target from being empty, so putting a file in its place cannot
    // succeed even on a system that lets an empty folder be replaced. It also shows afterwards
    // that the folder's content was not touched.
    fs::create_directory(folder / "inside");
    EXPECT_THAT(error_of(write_qxr(folder, s, std::nullopt, {}, std::nullopt, std::nullopt)),
                StartsWith("Écriture impossible : "));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    std::size_t entries = 0;
    // A leftover temporary file would show up as a third entry beside the saved file and the
    // folder.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // run.qxr and the folder

    // A folder that does not exist.
    const fs::path missing = dir / "nope" / "run.qxr";
    expect_texts(
        [&] {
            return error_of(write_qxr(missing, s, std::nullopt, {}, std::nullopt, std::nullopt));
        },
        "Écriture impossible : ", "Cannot write file: ", true);
    // The save does not create the missing parent folder, so nothing may exist at the path
    // afterwards.
    EXPECT_FALSE(fs::exists(missing));
}

// Every place a number can go, with NaN and with infinities: what is written reads back.
TEST(QxrWriter, NonFiniteNumbersNeverMakeAnUnreadableFile) {
    struct Case {
        const char* name;
        // Each row changes the inputs through set before the image is built, then judges what was
        // read back. The functions take all four parts, and a row's lambda names only those it
        // touches.
        std::function<void(SessionData&, LapConfig&, std::vector<AliasConfig>&, VideoLien&)> set;
        // Checks the read-back contents; null when the save must be refused.
        std::function<void(const QxrContents&, const QxrHead&)> check;
    };
    const auto nan_or = [](double v) { return std::isnan(v); };
    const Case cases[] = {
        {"epoch NaN", [](auto& s, auto&, auto&, auto&) { s.epoch_utc = kNaN; },
         [](const QxrContents& c, const QxrHead& h) {
             // Epochs are numbers in the metadata text, where a non-finite one becomes null and
             // reads as absent. The head reader must agree with the full one.
             EXPECT_FALSE(c.session.epoch_utc);
             EXPECT_FALSE(h.first_utc);
         }},
        {"epoch infinite", [](auto& s, auto&, auto&, auto&) { s.epoch_utc = kInf; },
         [](const QxrContents& c, const QxrHead&) { EXPECT_FALSE(c.session.epoch_utc); }},
        {"epoch hint -inf", [](auto& s, auto&, auto&, auto&) { s.epoch_hint_utc = -kInf; },
         [](const QxrContents& c, const QxrHead&) { EXPECT_FALSE(c.session.epoch_hint_utc); }},
        {"common time NaN", [](auto& s, auto&, auto&, auto&) { s.time[3] = kNaN; },
         [](const QxrContents& c, const QxrHead&) { EXPECT_TRUE(std::isnan(c.session.time[3])); }},
        {"common time +inf first", [](auto& s, auto&, auto&, auto&) { s.time[0] = kInf; },
         [](const QxrContents& c, const QxrHead&) { EXPECT_EQ(c.session.time[0], kInf); }},
        {"own time -inf", [](auto& s, auto&, auto&, auto&) { (*s.channels[1].time)[5] = -kInf; },
         [](const QxrContents& c, const QxrHead&) {
             // Times stored as an array are raw doubles in a blob, so -inf keeps its sign here.
             // Numbers that pass through the JSON text come back as NaN or as absent.
             EXPECT_EQ((*c.session.channels[1].time)[5], -kInf);
         }},
        {"values",
         [](auto& s, auto&, auto&, auto&) {
             // The two non-finite samples force a float encoding, which carries both unchanged.
             // They must also stay at their own positions.
             s.channels[0].values[1] = kNaN;
             s.channels[0].values[2] = kInf;
         },
         [](const QxrContents& c, const QxrHead&) {
             EXPECT_TRUE(std::isnan(c.session.channels[0].values[1]));
             EXPECT_EQ(c.session.channels[0].values[2], kInf);
         }},
        {"manual cut",
         [](auto&, auto& l, auto&, auto&) {
             l.manual = {1.0, kNaN, kInf};
         },
         [&](const QxrContents& c, const QxrHead&) {
             // A non-finite cut is kept as an entry, so the list still has three elements and the
             // finite one keeps its place.
             ASSERT_EQ(c.laps->manual.size(), 3u);
             EXPECT_EQ(c.laps->manual[0], 1.0);
             EXPECT_TRUE(nan_or(c.laps->manual[1]) && nan_or(c.laps->manual[2]));
         }},
        {"trigger threshold",
         [](auto&, auto& l, auto&, auto&) {
             l.trigger = TriggerConfig{"rpm", kNaN};
         },
         [](const QxrContents& c, const QxrHead&) {
             EXPECT_TRUE(std::isnan(c.laps->trigger->threshold));
         }},
        {"gate point",
         [](auto&, auto& l, auto&, auto&) {
             l.gate = GateConfig{{kInf, 2}, {3, kNaN}};
         },
         [](const QxrContents& c, const QxrHead&) {
             EXPECT_TRUE(std::isnan(c.laps->gate->a[0]));
             // Only the non-finite coordinates are lost. The finite one beside them reads back as
             // it was.
             EXPECT_EQ(c.laps->gate->a[1], 2.0);
             EXPECT_TRUE(std::isnan(c.laps->gate->b[1]));
         }},
        {"min lap", [](auto&, auto& l, auto&, auto&) { l.min_lap_s = -kInf; },
         [](const QxrContents& c, const QxrHead&) { EXPECT_TRUE(std::isnan(c.laps->min_lap_s)); }},
        {"lap 0",
         [](auto&, auto& l, auto&, auto&) {
             l.lap0 = Lap0Config{kNaN, kInf};
         },
         [](const QxrContents& c, const QxrHead&) {
             EXPECT_TRUE(std::isnan(c.laps->lap0->go_kmh));
         }},
        {"alias",
         [](auto&, auto&, auto& a, auto&) {
             a = {AliasConfig{"x", {{"y", kNaN, kInf}}}};
         },
         [](const QxrContents& c, const QxrHead&) {
             EXPECT_TRUE(std::isnan(c.aliases[0].candidates[0].scale));
             EXPECT_TRUE(std::isnan(c.aliases[0].candidates[0].offset));
         }},
        {"video times",
         [](auto&, auto&, auto&, auto& v) {
             v.rec_time_s = kNaN;
             v.start_utc = kInf;
         },
         [](const QxrContents& c, const QxrHead& h) {
             // The video times are optional, so their null reads as unset, whereas a lap setting
             // or an alias number reads null as NaN.
             EXPECT_FALSE(c.video->rec_time_s);
             EXPECT_FALSE(c.video->start_utc);
             EXPECT_FALSE(h.video->start_utc);
         }},
        // Every sample kept; the non-finite number stored as the identity's.
        {"calibration",
         [](auto& s, auto&, auto&, auto&) {
             // Repair is per number, not per calibration: the first channel gets scale 1 and
             // offset 0 and keeps its unit, while the second keeps its scale of 2 and only has its
             // offset replaced by 0.
             s.channels[0].cal = ChannelCal{kNaN, kInf, "m"};
             s.channels[1].cal = ChannelCal{2, -kInf, "s"};
         },
         [](const QxrContents& c, const QxrHead&) {
             const auto& a = c.session.channels[0];
             ASSERT_TRUE(a.cal && c.session.channels[1].cal);
             EXPECT_EQ(a.cal->scale, 1.0);
             EXPECT_EQ(a.cal->offset, 0.0);
             EXPECT_EQ(a.cal->unit, "m");
             EXPECT_EQ(a.values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
             EXPECT_EQ(c.session.channels[1].cal->scale, 2.0);
             EXPECT_EQ(c.session.channels[1].cal->offset, 0.0);
         }},
        {"filter",
         [](auto& s, auto&, auto&, auto&) { s.channels[1].filter = Filter::moving_average(kNaN); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> t(10), own(10);
        // Both time bases hold the same ten regular times, so a row that puts a non-finite number
        // into one leaves the other as a valid axis.
        for (int i = 0; i < 10; ++i) t[i] = own[i] = i * 0.1;
        SessionData s = session_of(
            t, {Channel{.name = "a", .values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                Channel{.name = "b", .values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, .time = own}});
        s.epoch_utc = 1.7e9;
        LapConfig laps;
        std::vector<AliasConfig> aliases;
        VideoLien video{.source = "ostrale", .file = "run.mp4"};
        c.set(s, laps, aliases, video);
        auto image = build_qxr_image(s, laps, aliases, video, std::nullopt);
        // A row without a check expects the save to be refused. It must be handled before the
        // image is used, because the result then holds an error.
        if (!c.check) {
            EXPECT_THAT(error_of(image), StartsWith("Méta QXR : nombre non fini"));
            continue;
        }
        ASSERT_TRUE(image.has_value()) << image.error();
        auto back = read_qxr(*image, "x");
        ASSERT_TRUE(back.has_value()) << back.error();
        auto head = read_qxr_head(*image);
        ASSERT_TRUE(head.has_value()) << head.error();
        // The checks dereference laps and video directly, so both are confirmed here first.
        ASSERT_TRUE(back->laps && back->video);
        c.check(*back, *head);
    }
}

TEST(QxrWriter, NonFiniteCalibrationIsAWarningNamingTheChannel) {
    SessionData s = session_of({0, 1}, {Channel{.name = "oil", .values = {1, 2}}});
    s.channels[0].cal = ChannelCal{kInf, 0, "bar"};
    expect_texts(
        [&] {
            // The list is created inside the callable, so each call counts its own warnings and
            // the expected count stays 1.
            std::vector<std::string> warnings;
            auto image =
                build_qxr_image(s, std::nullopt, {}, std::nullopt, std::nullopt, &warnings);
            EXPECT_TRUE(image.has_value()) << image.error();
            EXPECT_EQ(warnings.size(), 1u);
            // EXPECT_EQ does not stop the test, so the empty list is handled here instead of being
            // indexed.
            return warnings.empty() ? std::string() : warnings[0];
        },
        "Calibration non finie du canal « oil » : enregistrée avec l'échelle 1 et le décalage 0 "
        "à la place de ses nombres non finis",
        "Non-finite calibration of channel “oil”: saved with scale 1 and offset 0 in place of "
        "its non-finite numbers");
}

TEST(QxrWriter, ChannelWhoseOwnTimeIsShorterKeepsItsPairs) {
    // Four times are given for six values. The pairs that can be formed are kept, so values 5 and
    // 6 are dropped and the file does not fail later as misaligned.
    SessionData s = session_of({}, {Channel{.name = "p",
                                            .values = {1, 2, 3, 4, 5, 6},
                                            .time = std::vector<double>{0, 1, 2, 3}}});
    auto back = read_qxr(image_of(s), "x");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->session.channels[0].values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(*back->session.channels[0].time, (std::vector<double>{0, 1, 2, 3}));
}

TEST(QxrWriter, TextThatIsNotUtf8IsStoredReadably) {
    // The byte E9 followed by an ASCII letter is not valid UTF-8. It is replaced by U+FFFD on
    // writing, which changes one character of the name but keeps the JSON readable and the channel
    // usable.
    SessionData s =
        session_of({0, 1, 2, 3, 4}, {Channel{.name = "temp\xE9rature", .values = {1, 2, 3, 4, 5}}});
    auto back = read_qxr(image_of(s), "x");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->session.channels[0].name, "temp\uFFFDrature");
}

// --- Round trip ---------------------------------------------------------------------------------

SessionData rich_session() {
    // The three time bases differ in kind: an even one at 10 ms shared by the session, an even one
    // at 100 ms that starts at 0.05, and one near 66.7 ms moved by up to 1 ms either way, so that
    // it cannot be stored as runs.
    std::vector<double> t(2000);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.01 * static_cast<double>(i);
    std::vector<double> gps_t(200), jitter_t(300);
    for (std::size_t i = 0; i < gps_t.size(); ++i) gps_t[i] = 0.1 * static_cast<double>(i) + 0.05;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1e-3, 1e-3);
    for (std::size_t i = 0; i < jitter_t.size(); ++i)
        jitter_t[i] = 0.0667 * static_cast<double>(i) + u(rng);

    // f is called once per index in rising order. The noise channel draws from the same generator
    // as the jitter above, so moving either changes the data of the session.
    auto series = [&](std::size_t n, auto f) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = f(i);
        return v;
    };
    SessionData s;
    s.epoch_utc = 1700000000.25;
    s.epoch_hint_utc = 1699990000.0;
    s.source = "C:\\runs\\monza.csv";
    s.time = t;
    // Channels with no time of their own have the 2,000 samples of the common base, and the others
    // match the length of their own. The set also covers an empty channel, a formula, a computed
    // channel, units outside ASCII and a NaN at every tenth sample.
    s.channels = {
        Channel{.name = "rpm",
                .values = series(2000, [](auto i) { return double(8000 + (i % 500) * 4); }),
                .cal = ChannelCal{1.0, 0.0, "tr/min"}},
        Channel{.filter = Filter::moving_average(200),
                .name = "speed",
                .values = series(2000, [](auto i) { return 0.01 * double(i % 3000); })},
        Channel{.name = "noise", .values = series(2000, [&](auto) { return u(rng) * 1234.567; })},
        Channel{.name = "flag",
                .values = series(2000, [](auto i) { return i < 1000 ? 0.0 : 1.0; })},
        Channel{.name = "f32",
                .values = series(2000, [](auto i) { return double(float(i) * 0.25f + 1e6f); })},
        Channel{.name = "gps_lat",
                .values = series(200, [](auto i) { return 45.6 + 1e-7 * double(i * 37 % 1000); }),
                .time = gps_t,
                .cal = ChannelCal{1.0, 0.0, "°"}},
        Channel{.name = "jitter",
                .values = series(300, [](auto i) { return double(i % 7); }),
                .time = jitter_t},
        Channel{.name = "GoPro:acc",
                .values = series(300, [](auto i) { return std::sin(double(i)); }),
                .time = jitter_t,
                .cal = ChannelCal{9.81, -0.5, "m/s²"},
                .computed = true},
        Channel{.name = "ratio",
                .values = series(2000, [](auto i) { return double(i) / 3.0; }),
                .formula = std::string("rpm / speed")},
        Channel{.name = "empty", .time = std::vector<double>{}},
        Channel{.name = "missing",
                .values = series(2000, [](auto i) { return i % 10 ? double(i) : kNaN; })},
    };
    return s;
}

void expect_same_values(const std::vector<double>& got, const std::vector<double>& want,
                        const ValEnc& enc) {
    // ASSERT returns from this helper only, so the calling test goes on with its next channel
    // after a length mismatch.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN is handled first, because both comparisons below would fail on it.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << i;
        } else if (enc.is_integer()) {
            // Integer codes may differ by the smaller of two limits: one relative to the value,
            // one a millionth of the step. At 8000 with a scale of 4 these are 8e-6 and 4e-6, so
            // 4e-6 applies. The 1e-30 keeps the relative limit from being zero at a value of 0.
            EXPECT_LE(std::fabs(got[i] - want[i]),
                      std::min(1e-9 * std::fabs(want[i]) + 1e-30, 1e-6 * enc.scale))
                << i;
        } else {
            EXPECT_EQ(got[i], want[i]) << i;
        }
    }
}

TEST(QxrRoundTrip, EverythingWrittenReadsBack) {
    TempDir dir;
    const fs::path path = dir / "session.qxr";
    const SessionData s = rich_session();
    LapConfig laps{.manual = {12.5, 98.25},
                   .trigger = TriggerConfig{"beacon", 0.5, Edge::Falling},
                   .gate = GateConfig{{45.62, 9.28}, {45.621, 9.281}},
                   .min_lap_s = 30,
                   .lap0 = Lap0Config{3, 20}};
    const std::vector<AliasConfig> aliases{{"gps_lat", {{"GPS_Lat", 1e-7, 0}, {"lat"}}},
                                           {"acc_y", {}}};
    const VideoLien video{.source = "ostrale",
                          .camera = "front",
                          .folder = "D:\\videos",
                          .file = "run1.mp4",
                          .rec_time_s = 12.5,
                          .start_utc = 1700000012.75,
                          .model = "HERO12",
                          .firmware = "H23.01",
                          .spherical = true};
    // The quotes, the newline and the trailing backslash all need escaping in JSON, and the pair
    // of empty strings must not be dropped.
    const Infos infos{.pilote = "Anne \"A\" Dupont",
                      .circuit = "Monza",
                      .date = "2026-12-21",
                      .commentaire = "line1\nline2\\",
                      .autres = {{"pneus", "slick"}, {"", ""}}};
    ASSERT_TRUE(write_qxr(path, s, laps, aliases, video, infos).has_value());

    auto read = read_qxr(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    const SessionData& b = read->session;
    // The session takes the path it was read from as its source. The source stored in the file is
    // returned beside it, in the contents.
    EXPECT_EQ(b.source, path.string());
    EXPECT_EQ(read->source, s.source);
    EXPECT_EQ(b.epoch_utc, s.epoch_utc);
    EXPECT_EQ(b.epoch_hint_utc, s.epoch_hint_utc);
    EXPECT_EQ(b.time, s.time);
    EXPECT_TRUE(b.warnings.empty());
    EXPECT_EQ(read->laps, laps);
    EXPECT_EQ(read->aliases, aliases);
    EXPECT_EQ(read->video, video);

    // The infos and the encodings are checked on the metadata itself, which is read and parsed
    // apart from the session.
    auto meta_text = read_qxr_meta(path);
    ASSERT_TRUE(meta_text.has_value());
    auto meta = deserialize_meta(*meta_text);
    ASSERT_TRUE(meta.has_value()) << meta.error();
    EXPECT_EQ(meta->infos, infos);
    EXPECT_EQ(meta->app_version, "0311");

    ASSERT_EQ(b.channels.size(), s.channels.size());
    for (std::size_t k = 0; k < s.channels.size(); ++k) {
        const Channel& want = s.channels[k];
        const Channel& got = b.channels[k];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.filter, want.filter);
        EXPECT_EQ(got.cal, want.cal);
        EXPECT_EQ(got.formula, want.formula);
        EXPECT_EQ(got.computed, want.computed);
        // Whether a channel has its own time base must survive even for the empty channel, whose
        // base is present but holds no samples.
        ASSERT_EQ(got.time.has_value(), want.time.has_value());
        if (want.time) {
            // Arrays come back bit for bit, runs within their step tolerance.
            ASSERT_EQ(got.time->size(), want.time->size());
            for (std::size_t i = 0; i < want.time->size(); ++i) {
                EXPECT_NEAR((*got.time)[i], (*want.time)[i], 1e-9) << i;
            }
        }
        expect_same_values(got.values, want.values, meta->channels[k].enc);
    }
    // The encodings exercised.
    std::vector<VK> kinds;
    for (const auto& c : meta->channels) kinds.push_back(c.enc.kind);
    // This guards the test data: if a change to the session or to the encoder leaves one of these
    // four kinds unused, the round trip no longer covers it and the test says so.
    EXPECT_THAT(kinds, ::testing::IsSupersetOf({VK::U8, VK::U16, VK::F32, VK::F64}));

    // Saving what was read again gives the same data, with the read path as source.
    ASSERT_TRUE(write_qxr(path, b, read->laps, read->aliases, read->video, infos).has_value());
    auto again = read_qxr(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->source, path.string());
    for (std::size_t k = 0; k < b.channels.size(); ++k) {
        SCOPED_TRACE(b.channels[k].name);
        const auto& x = again->session.channels[k].values;
        const auto& y = b.channels[k].values;
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_TRUE(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i]))) << i;
        }
    }
}

// --- Files of the serial zlib writer and of the parallel writer --------------------------------

using Compressor = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

// Every stream made by zlib itself at level 6.
std::vector<std::uint8_t> zlib_level6(std::span<const std::uint8_t> raw) {
    // compressBound gives the largest size the stream can take. compress2 receives it in n as the
    // capacity and leaves the true length there, to which the buffer is then cut.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(n);
    return out;
}

// The file a serial writer makes: the channels encoded one after the other on one thread, every
// stream made by `z`, the image assembled in file order.
std::vector<std::uint8_t> serial_image(const SessionData& s, const Compressor& z) {
    Meta meta;
    meta.time = segment_time_axis(s.time);
    std::vector<std::vector<std::uint8_t>> blobs;
    // When the common time base is an array, its blob comes before those of the channels. Blobs
    // carry no names, so the reader can match them to channels by position alone.
    if (meta.time.kind == TK::Array) blobs.push_back(qxr_detail::f64_le_bytes(s.time));
    for (const Channel& c : s.channels) {
        EncodedChannel enc = encode_channel(c);
        meta.channels.push_back(std::move(enc.meta));
        blobs.push_back(std::move(enc.blob));
    }
    // The text has to equal the writer's own metadata, so the version string is the one it stores.
    // Laps, aliases, video and infos stay at their defaults, which matches the saves compared with
    // this image: they pass none.
    meta.app_version = "0311";
    meta.source = s.source;
    meta.epoch_utc = s.epoch_utc;
    meta.epoch_hint_utc = s.epoch_hint_utc;
    std::string text;
    serialize_meta(meta, text);
    std::vector<std::uint8_t> out = bytes_of("QXR1");
    put_u32(out, 1);
    // The metadata passes through the same compressor as the blobs. Its stored length goes into
    // the header before its raw length, the order each blob record uses too.
    const auto mz = z(qxr_detail::text_bytes(text));
    put_u32(out, static_cast<std::uint32_t>(mz.size()));
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    put(out, mz);
    put_u32(out, static_cast<std::uint32_t>(blobs.size()));
    for (const auto& b : blobs) {
        const auto bz = z(b);
        put_u32(out, static_cast<std::uint32_t>(bz.size()));
        put_u32(out, static_cast<std::uint32_t>(b.size()));
        put(out, bz);
    }
    return out;
}

// A file taken apart as a reader built on zlib alone would: the metadata text and every blob's
// content, each stream inflated by zlib to its declared length.
struct ZlibView {
    std::string meta;
    std::vector<std::vector<std::uint8_t>> blobs;
};
ZlibView inflate_with_zlib(std::span<const std::uint8_t> file) {
    ZlibView v;
    // Offsets count from the start of the file, and the numbers are little-endian.
    auto u32 = [&](std::size_t at) { return load_le<std::uint32_t>(file.data() + at); };
    auto inflate = [&](std::size_t at, std::uint32_t stored, std::uint32_t raw) {
        std::vector<std::uint8_t> out(raw);
        uLongf n = raw;
        // The buffer has exactly the declared size, so a stream that yields more does not return
        // Z_OK. The check on n below catches one that yields less.
        EXPECT_EQ(uncompress(out.data(), &n, file.data() + at, stored), Z_OK);
        EXPECT_EQ(n, raw);
        return out;
    };
    const std::uint32_t meta_len = u32(8);
    const auto meta = inflate(16, meta_len, u32(12));
    v.meta.assign(meta.begin(), meta.end());
    std::size_t at = 16 + meta_len;
    const std::uint32_t count = u32(at);
    at += 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t c = u32(at), r = u32(at + 4);
        v.blobs.push_back(inflate(at + 8, c, r));
        // Each record takes 8 bytes for its two lengths plus the stored stream. After the last one
        // the offset must equal the file size, so trailing bytes are caught as well.
        at += 8 + c;
    }
    EXPECT_EQ(at, file.size());
    return v;
}

// The file of the serial zlib writer.
std::vector<std::uint8_t> serial_zlib_image(const SessionData& s) {
    return serial_image(s, zlib_level6);
}

// Sessions the two writers must agree on: the common time base stored or described by runs, own
// time bases, every value encoding, many channels of very different lengths (which the parallel
// writer encodes out of order), and long channels after many short ones (which its workers take
// first).
std::vector<std::pair<std::string, SessionData>> writer_cases() {
    // A later test takes the third case by index and changes its channels 3, 17, 25 and 30, so
    // that case has to keep its place and its names.
    std::vector<std::pair<std::string, SessionData>> cases;
    cases.emplace_back("rich session", rich_session());
    cases.emplace_back("no channel, stored time base", session_of({0.0, 0.3, 0.31}, {}));
    SessionData many = session_of({}, {});
    std::mt19937_64 rng(11);
    for (int k = 0; k < 40; ++k) {
        // The lengths jump about: channel 0 is empty, channel 1 has 2,919 + 1 = 2,920 samples and
        // channel 9 has 1,271.
        const std::size_t n = (k * 7919) % 5000 + (k % 9 == 0 ? 0 : 1);
        Channel c{.name = "c" + std::to_string(k), .time = std::vector<double>(n)};
        c.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            (*c.time)[i] = static_cast<double>(i) / (1 + k % 5);
            // The values rotate through three kinds: multiples of a tenth, thirds computed in
            // float, and random 53-bit integers scaled by 2^-40, which in general need a full
            // double.
            c.values[i] = k % 3 == 0   ? static_cast<double>(rng() % 1000) * 0.1
                          : k % 3 == 1 ? static_cast<double>(static_cast<float>(rng() % 77) / 3)
                                       : std::ldexp(static_cast<double>(rng() >> 11), -40);
        }
        many.channels.push_back(std::move(c));
    }
    cases.emplace_back("40 channels of mixed lengths", std::move(many));
    SessionData tail = session_of({}, {});
    for (int k = 0; k < 60; ++k) {
        // The first 57 channels have 50 to 106 samples and the last three 117,000 to 119,000, so
        // nearly all the work lies at the end of the file.
        const std::size_t n = k >= 57 ? 60000 + 1000 * k : 50 + k;
        Channel c{.name = "t" + std::to_string(k), .time = std::vector<double>(n)};
        c.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            (*c.time)[i] = static_cast<double>(i) * 0.01;
            c.values[i] = std::sin(static_cast<double>(i + k) * 0.001) * 100.0;
        }
        tail.channels.push_back(std::move(c));
    }
    cases.emplace_back("three long channels after many short ones", std::move(tail));
    return cases;
}

TEST(QxrCompatibility, SerialZlibFilesAndParallelFilesReadBothWays) {
    TempDir dir;
    for (const auto& [name, s] : writer_cases()) {
        SCOPED_TRACE(name);
        const fs::path path = dir / "new.qxr";
        ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt).has_value());
        const std::vector<std::uint8_t> fresh = read_bytes(path);
        const std::vector<std::uint8_t> old = serial_zlib_image(s);

        // The content of every stream is the same, whichever compressor made it, and a reader
        // built on zlib inflates the new file.
        const ZlibView a = inflate_with_zlib(old), b = inflate_with_zlib(fresh);
        // The files themselves are not compared, since two compressors may make different streams
        // from the same data. The metadata text and the raw blobs must agree completely.
        EXPECT_EQ(a.meta, b.meta);
        EXPECT_EQ(a.blobs, b.blobs);

        // This reader takes the old file and the new one to the same session, bit for bit.
        auto from_old = read_qxr(old, "x");
        auto from_new = read_qxr(fresh, "x");
        ASSERT_TRUE(from_old.has_value()) << from_old.error();
        ASSERT_TRUE(from_new.has_value()) << from_new.error();
        const SessionData& x = from_old->session;
        const SessionData& y = from_new->session;
        EXPECT_TRUE(std::equal(
            x.time.begin(), x.time.end(), y.time.begin(), y.time.end(), [](double p, double q) {
                // Comparing bit patterns lets a NaN equal itself and tells -0.0 from 0.0; == on
                // doubles does neither.
                return std::bit_cast<std::uint64_t>(p) == std::bit_cast<std::uint64_t>(q);
            }));
        ASSERT_EQ(x.channels.size(), s.channels.size());
        ASSERT_EQ(y.channels.size(), s.channels.size());
        for (std::size_t k = 0; k < s.channels.size(); ++k) {
            SCOPED_TRACE(s.channels[k].name);
            const auto same_bits = [](std::span<const double> p, std::span<const double> q) {
                return std::equal(p.begin(), p.end(), q.begin(), q.end(), [](double u, double v) {
                    return std::bit_cast<std::uint64_t>(u) == std::bit_cast<std::uint64_t>(v);
                });
            };
            EXPECT_TRUE(same_bits(x.channels[k].values, y.channels[k].values));
            // channel_time gives the times that belong to a channel, so this compares the channels
            // on the common base as well as those with their own.
            EXPECT_TRUE(same_bits(channel_time(x, x.channels[k]), channel_time(y, y.channels[k])));
            EXPECT_EQ(x.channels[k].values.size(), s.channels[k].values.size());
        }
    }
}

// The streamed save writes the image that build_qxr_image assembles, byte for byte the file of a
// serial writer with the same compressor, whatever order its workers take the blobs in; its
// warnings and failures are the channel-by-channel ones: the first channel that cannot be stored.
TEST(QxrWriter, StreamedSaveMatchesTheImageAndReportsTheFirstFailingChannel) {
    TempDir dir;
    const fs::path path = dir / "run.qxr";
    // Byte equality with the saved file needs the writer's own compressor at the same level. The
    // zlib-based image of the test above has equal contents but may have other bytes.
    const Compressor ours = [](std::span<const std::uint8_t> raw) {
        return qxr_detail::deflate_zlib(raw, 6);
    };
    for (const auto& [name, s] : writer_cases()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt).has_value());
        const std::vector<std::uint8_t> saved = read_bytes(path);
        EXPECT_EQ(saved, image_of(s));
        EXPECT_TRUE(saved == serial_image(s, ours));
    }

    SessionData s = writer_cases()[2].second;
    // Two calibrations draw a warning and two filters make the save fail. Channel 17 lies between
    // the calibrations, so what is reported shows where the check stops.
    s.channels[3].cal = ChannelCal{kInf, 0.0, "u"};
    s.channels[30].cal = ChannelCal{1.0, kNaN, "u"};
    s.channels[17].filter = Filter::moving_average(kNaN);
    s.channels[25].filter = Filter::moving_average(kInf);
    std::vector<std::string> warnings;
    // LANG is global, so the guard puts the former language back when the test ends, also when an
    // ASSERT returns early.
    struct English {
        std::uint8_t saved = LANG.load();
        English() { LANG = 1; }
        ~English() { LANG = saved; }
    } english;
    auto r = write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt, &warnings);
    ASSERT_FALSE(r.has_value());
    // Workers may come to channel 25 before 17, yet the error must name 17, the first in file
    // order. The warning of channel 30 must be missing for the same reason.
    EXPECT_EQ(r.error(), "QXR metadata: non-finite number in the filter of channel “c17”");
    ASSERT_EQ(warnings.size(), 1u);  // only the channels before the failing one
    EXPECT_THAT(warnings[0], HasSubstr("“c3”"));

    // With the filters repaired the save succeeds, and both calibrations are still bad. Their
    // warnings have to come in file order, whichever channel was encoded first.
    s.channels[17].filter = Filter::none();
    s.channels[25].filter = Filter::none();
    warnings.clear();
    ASSERT_TRUE(
        write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt, &warnings).has_value());
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_THAT(warnings[0], HasSubstr("“c3”"));
    EXPECT_THAT(warnings[1], HasSubstr("“c30”"));
}

// --- Reader -------------------------------------------------------------------------------------

TEST(QxrReader, ErrorTexts) {
    // One run of three samples serves as the common time base for most of the crafted files below,
    // so a channel with three values fits it.
    const std::string segs = R"({"Segments":[[0,1,3]]})";
    const auto three = f64_bytes({1, 2, 3});
    const auto good = Crafted{
        meta_json(segs, chan_json("a", 3) + "," + chan_json("b", 3)),
        {three, three}}.bytes();
    ASSERT_TRUE(read_qxr(good, "x").has_value());
    // This is the offset of the blob count: the 16-byte header plus the stored metadata length.
    // The damaged copies below are addressed from here.
    const std::size_t meta_end = 16 + load_le<std::uint32_t>(good.data() + 8);

    std::vector<std::uint8_t> v9 = good;
    // Byte 4 is the low byte of the version number.
    v9[4] = 9;
    std::vector<std::uint8_t> corrupt_blob = good;
    // After the count come the two lengths of the first record, so 4 + 8 bytes on is the first
    // byte of its stream.
    corrupt_blob[meta_end + 4 + 8] ^= 0xFF;  // the zlib header of the first blob
    std::vector<std::uint8_t> bad_raw = good;
    // Skipping the count and the stored length reaches the low byte of the raw length. The record
    // now declares 25 bytes for the 24 of three doubles.
    bad_raw[meta_end + 4 + 4] += 1;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string_view fr, en;
        bool prefix = false;
    };
    // The cuts move through the file in order: magic, metadata, blob count, blobs. "short values"
    // declares 4 doubles, or 32 bytes, and supplies 24. In "huge run list" each count fits in 32
    // bits but their sum, 8,000,000,000, does not, and it must be refused before any times are
    // allocated.
    const Case cases[] = {
        {"short", bytes_of("QXR1"), "Fichier QXR non reconnu (magic).",
         "Unrecognised QXR file (magic)."},
        {"version", v9, "Fichier QXR de format 9 — cette version ne lit que ≤ 1.",
         "QXR file of format 9 — this version only reads ≤ 1."},
        {"cut in metadata", std::vector<std::uint8_t>(good.begin(), good.begin() + meta_end - 1),
         "Méta QXR tronquée.", "Truncated QXR metadata."},
        {"cut after metadata", std::vector<std::uint8_t>(good.begin(), good.begin() + meta_end),
         "Fichier QXR tronqué.", "Truncated QXR file."},
        {"cut in blob count", std::vector<std::uint8_t>(good.begin(), good.begin() + meta_end + 3),
         "Fichier QXR tronqué.", "Truncated QXR file."},
        {"missing blob",
         Crafted{
             meta_json(segs, chan_json("a", 3) + "," + chan_json("b", 3) + "," + chan_json("c", 3)),
             {three, three}}
             .bytes(),
         "Blob tronqué.", "Truncated blob."},
        {"cut in last blob", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         "Blob tronqué.", "Truncated blob."},
        {"corrupt blob", corrupt_blob,
         "Décompression QXR échouée : ", "QXR inflate failed: ", true},
        {"blob raw length", bad_raw, "Taille de blob QXR incohérente.",
         "Inconsistent QXR blob size."},
        {"short values", Crafted{meta_json(segs, chan_json("a", 4)), {three}}.bytes(),
         "Blob de valeurs tronqué.", "Truncated value blob."},
        {"misaligned",
         Crafted{meta_json(segs, chan_json("lat", 3, "\"F64\"", "\"Array\"")),
                 {f64_bytes({1, 2, 3, 0, 1})}}
             .bytes(),
         "Canal lat : temps/valeurs désalignés.", "Channel lat: time and values are misaligned."},
        {"shared time", Crafted{meta_json("\"Shared\"", "")}.bytes(),
         "Axe de temps du dataset marqué « partagé ».", "Dataset time axis marked as “shared”."},
        {"bad JSON", Crafted{R"({"format":1,)"}.bytes(), "Méta QXR : EOF while parsing",
         "QXR metadata: EOF while parsing", true},
        {"no app_version", Crafted{R"({"format":1,"time":"Array","channels":[]})"}.bytes(),
         "Méta QXR : missing field `app_version` at line 1 column 41",
         "QXR metadata: missing field `app_version` at line 1 column 41"},
        {"huge run list",
         Crafted{meta_json(R"({"Segments":[[0,1,4000000000],[0,1,4000000000]]})", "")}.bytes(),
         "Axe de temps QXR trop long.", "QXR time axis too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return error_of(read_qxr(c.bytes, "x")); }, c.fr, c.en, c.prefix);
    }

    TempDir dir;
    expect_texts([&] { return error_of(read_qxr(dir / "absent.qxr")); },
                 "Ouverture impossible : ", "Cannot open file: ", true);
}

TEST(QxrReader, MetadataDefaultsAndTimeBases) {
    // No source, no laps, no aliases; a blob longer than needed and extra blobs are accepted.
    auto extra = f64_bytes({1, 2, 3, 4});
    const auto file = Crafted{
        R"({"format":2,"app_version":"x","time":{"Segments":[]},)"
        R"("channels":[{"name":"a","filter":"None","n":3,"enc":"F64","time":"Shared"}]})",
        {extra, extra}}.bytes();
    // The metadata gives its own format as 2 and the file still reads: the version check is made
    // on the number in the header. The name passed here becomes the source of the session.
    auto read = read_qxr(file, "/data/a.qxr");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->source, "");
    EXPECT_EQ(read->session.source, "/data/a.qxr");
    EXPECT_TRUE(read->session.time.empty());
    EXPECT_FALSE(read->laps);
    EXPECT_TRUE(read->aliases.empty());
    // The blob holds four doubles and the channel declares three, so the fourth is ignored, as is
    // the whole second blob.
    EXPECT_EQ(read->session.channels[0].values, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(read->session.channels[0].computed);
    EXPECT_FALSE(read->session.channels[0].cal);

    // A common time base stored in full.
    const auto arr =
        Crafted{meta_json("\"Array\"", chan_json("a", 2)), {f64_bytes({5, 6}), f64_bytes({7, 8})}}
            .bytes();
    auto read_arr = read_qxr(arr, "x");
    ASSERT_TRUE(read_arr.has_value()) << read_arr.error();
    // With an "Array" time base the first blob holds the times, and the first channel takes the
    // second one.
    EXPECT_EQ(read_arr->session.time, (std::vector<double>{5, 6}));
    EXPECT_EQ(read_arr->session.channels[0].values, (std::vector<double>{7, 8}));

    // A run list longer than the channels is kept whole within the sample budget of the file
    // (1 MiB of times for a small one), and refused past it.
    const auto long_time = Crafted{
        meta_json(R"({"Segments":[[0,0.001,100000]]})", chan_json("a", 2)),
        {f64_bytes({1, 2})}}.bytes();
    // 100,000 times take 800,000 bytes, within the 1 MiB allowance, though the channel has just
    // two values. The 1,000,000 times of the next file would take 8,000,000 bytes, from a file
    // that stays tiny.
    auto read_long = read_qxr(long_time, "x");
    ASSERT_TRUE(read_long.has_value()) << read_long.error();
    EXPECT_EQ(read_long->session.time.size(), 100000u);
    const auto too_long = Crafted{
        meta_json(R"({"Segments":[[0,0.001,1000000]]})", chan_json("a", 2)),
        {f64_bytes({1, 2})}}.bytes();
    expect_texts([&] { return error_of(read_qxr(too_long, "x")); }, "Axe de temps QXR trop long.",
                 "QXR time axis too long.");
}

TEST(QxrReader, UsableEpoch) {
    struct Case {
        const char* name;
        const char* app;
        std::optional<double> epoch;
        std::optional<double> first;
        std::optional<double> want;
    };
    // For files of the box, the epoch dates the first sample, so the time of that sample is
    // subtracted: 1.7e9 - 12.5 = 1699999987.5. Without a first time it is used as it is, and the
    // old date 5e8 is rejected. For other programs the epoch is returned unchanged, even 5e8, and
    // the name must match in case.
    const Case cases[] = {
        {"box, dated", "pelmar-fw", 1.7e9, 12.5, 1699999987.5},
        {"box, old date", "pelmar-fw", 5e8, 12.5, std::nullopt},
        {"box, no time", "pelmar-fw", 1.7e9, std::nullopt, 1.7e9},
        {"program", "0311", 5e8, 12.5, 5e8},
        {"no epoch", "0311", std::nullopt, 0.0, std::nullopt},
        {"case matters", "Pelmar-fw", 5e8, 1.0, 5e8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Meta m;
        m.app_version = c.app;
        m.epoch_utc = c.epoch;
        EXPECT_EQ(usable_epoch(m, c.first), c.want);
    }
}

// The seed files of the fuzz targets stay valid files.
TEST(QxrReader, FuzzSeedsRead) {
    for (const char* target : {"fuzz_qxr", "fuzz_qxr_head"}) {
        const fs::path dir = fs::path(OSTRALE_SOURCE_DIR) / "fuzz" / "corpus" / target;
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() != ".qxr")
                continue;  // the other seeds are wrapped by the target
            SCOPED_TRACE(e.path().string());
            const auto bytes = read_bytes(e.path());
            // Both readers must accept the seeds of both folders, so a seed stays useful whichever
            // target runs it.
            EXPECT_TRUE(read_qxr(bytes, "seed").has_value());
            EXPECT_TRUE(read_qxr_head(bytes).has_value());
            ++files;
        }
        // A folder with no session file would otherwise pass without having checked anything.
        EXPECT_GT(files, 0u) << target;
    }
}

// Regenerates the fuzz seeds (run with --gtest_also_run_disabled_tests).
TEST(QxrReader, DISABLED_WriteFuzzSeeds) {
    // This writes into the source tree, which is why the test is disabled by default and has to be
    // asked for.
    const fs::path root = fs::path(OSTRALE_SOURCE_DIR) / "fuzz" / "corpus";
    SessionData rich = rich_session();
    for (Channel& c : rich.channels) {
        // The seeds are kept small by cutting to 60 samples. The size test matters, because resize
        // would lengthen a shorter channel with zeros. The common time base is cut to the same 60,
        // so channels and times still line up.
        if (c.values.size() > 60) c.values.resize(60);
        if (c.time && c.time->size() > 60) c.time->resize(60);
    }
    rich.time.resize(60);
    const LapConfig laps{
        .manual = {1.5}, .trigger = TriggerConfig{"beacon", 0.5}, .lap0 = Lap0Config{3, 20}};
    const std::vector<AliasConfig> aliases{{"gps_lat", {{"lat", 1e-7, 0}}}};
    const VideoLien video{
        .source = "ostrale", .file = "run1.mp4", .rec_time_s = 12.5, .spherical = false};
    const Infos infos{.pilote = "Anne", .autres = {{"pneus", "slick"}}};
    // Four uneven times are stored as an array, which gives the seeds a file with a time blob at
    // the front.
    SessionData jittered =
        session_of({0, 0.013, 0.021, 0.5}, {Channel{.name = "a", .values = {1, 2, 3, 4}}});
    jittered.epoch_utc = 1.7e9;
    // A file of the logger box: its epoch dates the first sample.
    const std::vector<std::uint8_t> box = Crafted{
        R"({"format":1,"app_version":"pelmar-fw","source":"box","time":{"Segments":)"
        R"([[12.5,0.5,0],[12.5,1.0,601]]},"channels":[{"name":"rpm","is_virtual":false,)"
        R"("cal":{"scale":0.5,"offset":0.0,"unit":"tr/min"},"filter":"None","formula":null,)"
        R"("n":3,"enc":{"U16":{"scale":1.0,"offset":800.0}},"time":"Shared"}],"laps":null,)"
        R"("aliases":[],"epoch_utc":1700000000.0,"epoch_hint_utc":null,)"
        R"("video":{"source":"pelmar","file":"GX010001.MP4","start_utc":1700000001.5}})",
        {{1, 0, 2, 0, 3, 0}}}.bytes();
    struct Seed {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The four files cover most metadata keys, a stored time array, an empty session, and the box.
    // The box file starts with a run of zero samples before the one of 601, and its codes 1, 2, 3
    // with offset 800 stand for 801, 802 and 803.
    const Seed seeds[] = {
        {"rich.qxr", image_of(rich, laps, aliases, video, infos)},
        {"array_time.qxr", image_of(jittered)},
        {"empty.qxr", image_of(session_of({}, {}))},
        {"box.qxr", box},
    };
    for (const char* target : {"fuzz_qxr", "fuzz_qxr_head"}) {
        fs::create_directories(root / target);
        for (const Seed& s : seeds) write_bytes(root / target / s.name, s.bytes);
    }

    // Inputs that fuzz_qxr wraps into a file itself: metadata text, a zero byte, then blobs of
    // 8 × n bytes each led by n.
    const auto led = [](std::string_view meta, std::vector<std::vector<std::uint8_t>> blobs) {
        std::vector<std::uint8_t> out = bytes_of(meta);
        out.push_back(0);
        for (const auto& b : blobs) {
            // The length goes into one byte, counted in units of 8, so a blob has to be a multiple
            // of 8 bytes long and at most 255 * 8 = 2,040.
            out.push_back(static_cast<std::uint8_t>(b.size() / 8));
            put(out, b);
        }
        return out;
    };
    std::vector<std::uint8_t> two_f32(8);
    const float f32s[] = {1.5f, 2.5f};
    // Two binary32 values fill 8 bytes. The two times appended below add 16, so the blob is led by
    // 3 and serves the channel "lat", which has F32 values followed by its own time array.
    std::memcpy(two_f32.data(), f32s, 8);
    const auto times = f64_bytes({0.0, 1.0});
    two_f32.insert(two_f32.end(), times.begin(), times.end());
    // The blobs follow the channels in order. The four U16 codes 1 to 4 with scale 0.5 and offset
    // 800 mean 800.5 to 802; the last channel needs only the codes 0 and 1, and six zero bytes pad
    // it to a unit of 8.
    write_bytes(
        root / "fuzz_qxr" / "json_led.bin",
        led(R"({"format":1,"app_version":"0311","source":"s","time":{"Segments":[[0.0,0.5,4]]},)"
            R"("channels":[{"name":"rpm","is_virtual":false,"cal":{"scale":2.0,"offset":1.0,)"
            R"("unit":"tr/min"},"filter":"None","formula":null,"n":4,)"
            R"("enc":{"U16":{"scale":0.5,"offset":800.0}},"time":"Shared"},)"
            R"({"name":"lat","is_virtual":true,"cal":null,"filter":{"LowPass":{"cutoff_hz":2.0}},)"
            R"("formula":"a+b","n":2,"enc":"F32","time":"Array"},)"
            R"({"name":"v","filter":{"MovingAverage":{"window_ms":50}},"n":2,"enc":{"U8":[1,0]},)"
            R"("time":{"Segments":[[0,1,2]]}}],"laps":{"manual":[1.5],"trigger":{"channel":"c",)"
            R"("threshold":1,"edge":"Both"},"gate":{"a":[1,2],"b":[3,4]},"min_lap_s":5,)"
            R"("lap0":[3,20]},"aliases":[{"target":"t","candidates":[{"channel":"c","scale":2,)"
            R"("offset":null}]}],"epoch_utc":1700000000.0,"epoch_hint_utc":null,)"
            R"("video":{"source":"ostrale","file":"run1.mp4","rec_time_s":12.5,"spherical":true},)"
            R"("infos":{"pilote":"Zoé","autres":[["a","b"]]}})",
            {{1, 0, 2, 0, 3, 0, 4, 0},
             two_f32,
             std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}}));
    // Here the metadata is in array form, with its fields given by position. The common time base
    // is an array, so the first blob holds the times 12.5 and 13.0 and the second the single value
    // of the channel.
    write_bytes(
        root / "fuzz_qxr" / "json_led_array.bin",
        led(R"([1,"pelmar-fw","box","Array",[{"name":"x","filter":"None","n":1,"enc":"F64",)"
            R"("time":"Shared"}],null,[],1700000000.0])",
            {f64_bytes({12.5, 13.0}), f64_bytes({7.0})}));
}

}  // namespace
