// Shared time bases: copies share one buffer and a change through one holder never reaches
// another; readers give the channels of one rate one buffer; the QXR reader's parallel decoding
// and its run-list sharing give the same session as before.
#include "session/time_base.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "session/data.hpp"
#include "formats/gopro_channels.hpp"
#include "formats/motec.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/qxr_test_helpers.hpp"
#include "session/vchan.hpp"

namespace {

using qxr_test::TempDir;

// Comparing bytes tells 0.0 from -0.0 and accepts equal NaNs, neither of which == would do. Empty
// spans are settled first, because their data pointer may be null and memcmp must not be given
// one.
bool same_bits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(TimeBase, CopiesShareAndChangesStayWithTheirHolder) {
    const TimeBase a = std::vector<double>{0.0, 0.5, 1.0};
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer, so the table can hold
        // one kind of change per row.
        void (*change)(TimeBase&);
        std::vector<double> want;
    };
    const Case cases[] = {
        {"element", [](TimeBase& t) { t[1] = 9.0; }, {0.0, 9.0, 1.0}},
        {"push_back", [](TimeBase& t) { t.push_back(2.0); }, {0.0, 0.5, 1.0, 2.0}},
        {"resize", [](TimeBase& t) { t.resize(2); }, {0.0, 0.5}},
        {"clear", [](TimeBase& t) { t.clear(); }, {}},
        {"assign", [](TimeBase& t) { t.assign(2, 3.0); }, {3.0, 3.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy that still shares a's buffer. The change must then
        // give b a buffer of its own and leave a's numbers alone.
        TimeBase b = a;
        EXPECT_TRUE(b.shares(a));
        c.change(b);
        EXPECT_EQ(b, c.want);
        EXPECT_EQ(a, (std::vector<double>{0.0, 0.5, 1.0}));
        // The sharing check applies where b still has elements; after "clear" there are none and
        // it is skipped.
        EXPECT_FALSE(!b.empty() && b.shares(a));
    }
    // A sole holder changes its buffer in place.
    TimeBase own = std::vector<double>{1.0, 2.0};
    // The address of the buffer shows whether a write made a copy: with a single holder it has to
    // stay the same.
    const void* before = own.buffer_id();
    own[0] = 5.0;
    EXPECT_EQ(own.buffer_id(), before);
    EXPECT_EQ(own, (std::vector<double>{5.0, 2.0}));
}

TEST(TimeBase, EqualBasesAreSharedBitForBit) {
    SessionData s;
    s.time = {0.0, 1.0};
    auto chan = [](std::vector<double> t) {
        Channel c;
        // The size is read before the next line moves the times away.
        c.values.assign(t.size(), 1.0);
        c.time = std::move(t);
        return c;
    };
    s.channels.push_back(chan({0.0, 0.1, 0.2}));
    s.channels.push_back(chan({0.0, 0.1, 0.2}));
    s.channels.push_back(chan({-0.0, 0.1, 0.2}));  // equal as numbers, not as bits
    s.channels.push_back(chan({0.0, 1.0}));        // the session's
    s.channels.push_back(chan({qxr_test::kNaN, 0.1, 0.2}));
    s.channels.push_back(chan({qxr_test::kNaN, 0.1, 0.2}));
    // The session's base and the six channels' bases each start with a buffer of their own.
    EXPECT_EQ(distinct_time_buffers(s), 7u);
    // Three bases are replaced by an earlier equal one: the second channel takes the first's, the
    // fourth the session's and the sixth the fifth's. Seven minus three leaves four buffers.
    EXPECT_EQ(share_equal_time_bases(s), 3u);
    EXPECT_EQ(distinct_time_buffers(s), 4u);
    EXPECT_TRUE(s.channels[0].time->shares(*s.channels[1].time));
    EXPECT_FALSE(s.channels[0].time->shares(*s.channels[2].time));
    EXPECT_TRUE(s.channels[3].time->shares(s.time));
    EXPECT_TRUE(s.channels[4].time->shares(*s.channels[5].time));
    // Merging by numeric equality would have turned this -0.0 into 0.0.
    EXPECT_TRUE(std::signbit((*s.channels[2].time)[0]));
}

// A MoTeC .ld of channels at several rates (sizes 2 and 4, integer and float samples), laid out
// as a logger writes it: header, channel records, then the samples of each channel in turn.
struct LdChannel {
    std::uint16_t rate;
    std::uint32_t count;
    int kind;  // 0 = i16, 1 = i32, 2 = f32
};

std::vector<std::uint8_t> make_ld(const std::vector<LdChannel>& chans) {
    std::vector<std::uint8_t> b;
    // Writes the low n bytes of v at a given offset, lowest byte first, and grows the buffer with
    // zeros when needed. The header can therefore be written in any order, and the bytes in
    // between stay 0.
    auto put = [&](std::size_t at, std::uint64_t v, int n) {
        if (b.size() < at + n) b.resize(at + n, 0);
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    constexpr std::uint32_t first = 0x100, record = 124;
    const auto k = static_cast<std::uint32_t>(chans.size());
    // The samples start right after the last record. With two channels the records lie at 256 and
    // 380 and the samples at 504.
    const std::uint32_t data_at = first + record * k;
    put(0, 0x40, 4);
    put(8, first, 4);
    put(12, data_at, 4);
    put(86, k, 2);
    std::uint64_t data = data_at;
    for (std::uint32_t i = 0; i < k; ++i) {
        const LdChannel& c = chans[i];
        const std::uint32_t at = first + record * i;
        const int size = c.kind ? 4 : 2;
        // The records form a doubly linked list by file offset; 0 ends it on either side.
        put(at, i ? at - record : 0, 4);
        put(at + 4, i + 1 < k ? at + record : 0, 4);
        put(at + 8, data, 4);
        put(at + 12, c.count, 4);
        put(at + 18, c.kind == 2 ? 7 : 3, 2);
        put(at + 20, size, 2);
        put(at + 22, c.rate, 2);
        // With these four settings the reader returns the samples unscaled, which the value check
        // in the test below relies on.
        put(at + 24, 0, 2), put(at + 26, 1, 2), put(at + 28, 1, 2), put(at + 30, 0, 2);
        const std::string name = "ch" + std::to_string(i);
        std::memcpy(b.data() + at + 32, name.data(), name.size());
        data += std::uint64_t{c.count} * size;
    }
    // Here data is the end of the last channel's samples, so the buffer gets its full size at once
    // and the loop below does not have to grow it.
    b.resize(data, 0);
    std::uint64_t p = data_at;
    for (const LdChannel& c : chans) {
        // The samples must follow the same order and sizes as the offsets stored above. The 16-bit
        // pattern is masked with 0x7FFF, so it stays non-negative when read back as signed.
        for (std::uint32_t j = 0; j < c.count; ++j) {
            if (c.kind == 2)
                put(p, std::bit_cast<std::uint32_t>(static_cast<float>(j) * 0.25f), 4), p += 4;
            else if (c.kind == 1)
                put(p, j * 3, 4), p += 4;
            else
                put(p, j * 7 & 0x7FFF, 2), p += 2;
        }
    }
    return b;
}

// Large enough for the parallel decoding and the release of the read pages.
const std::vector<LdChannel> kMultiRate = {
    {10, 20'000, 0},      {100, 200'000, 1}, {1000, 2'000'000, 2}, {100, 200'000, 0},
    {1000, 2'000'000, 0}, {10, 20'000, 2},   {1000, 2'000'000, 1}, {100, 199'999, 2},
    {20, 40'000, 1},      {10, 20'000, 1},
};

TEST(TimeBase, MultiRateLdHoldsOneBasePerRateAndLength) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = make_ld(kMultiRate);
    // `bytes` is kept after writing, because the same content is also read directly from memory.
    qxr_test::write_bytes(dir / "multi.ld", bytes);
    // From the file (whose read pages are given back as channels are decoded) and from memory.
    auto from_file = read_motec_ld(dir / "multi.ld");
    auto from_memory = read_motec_ld(Bytes(bytes), "multi.ld");
    ASSERT_TRUE(from_file.has_value()) << from_file.error();
    ASSERT_TRUE(from_memory.has_value()) << from_memory.error();
    for (const SessionData* s : {&*from_file, &*from_memory}) {
        ASSERT_EQ(s->channels.size(), kMultiRate.size());
        // (10, 20000), (100, 200000), (1000, 2000000), (100, 199999), (20, 40000), and the
        // session's two-point base.
        EXPECT_EQ(distinct_time_buffers(*s), 6u);
        for (std::size_t i = 0; i < kMultiRate.size(); ++i) {
            SCOPED_TRACE(i);
            const Channel& c = s->channels[i];
            const LdChannel& want = kMultiRate[i];
            ASSERT_TRUE(c.time.has_value());
            ASSERT_EQ(c.time->size(), want.count);
            ASSERT_EQ(c.values.size(), want.count);
            const double dt = 1.0 / want.rate;
            // Every 997th sample is checked, which keeps the run short for the channels of two
            // million samples.
            for (std::uint32_t j = 0; j < want.count; j += 997) {
                // The time must be the index multiplied by 1 / rate, to the last bit; dividing the
                // index by the rate can round differently.
                EXPECT_EQ(std::bit_cast<std::uint64_t>((*c.time)[j]),
                          std::bit_cast<std::uint64_t>(static_cast<double>(j) * dt));
                // The product is formed in float, as when the sample was written, and widened
                // afterwards.
                const double v = want.kind == 2   ? static_cast<float>(j) * 0.25f
                                 : want.kind == 1 ? static_cast<double>(j * 3)
                                                  : static_cast<double>(j * 7 & 0x7FFF);
                EXPECT_EQ(c.values[j], v);
            }
        }
    }
    for (std::size_t i = 0; i < kMultiRate.size(); ++i) {
        EXPECT_TRUE(same_bits(from_file->channels[i].values, from_memory->channels[i].values));
    }
    EXPECT_TRUE(from_file->channels[0].time->shares(*from_file->channels[5].time));
    // Both channels run at 100 Hz, but one has 200000 samples and the other 199999, so they cannot
    // use one buffer.
    EXPECT_FALSE(from_file->channels[1].time->shares(*from_file->channels[7].time));
}

TEST(TimeBase, QxrRoundTripKeepsValuesAndSharing) {
    TempDir dir;
    auto ld = read_motec_ld(Bytes(make_ld(kMultiRate)), "multi.ld");
    ASSERT_TRUE(ld.has_value()) << ld.error();
    SessionData& s = *ld;
    // An own base stored as an array (irregular steps) beside the run lists.
    Channel odd;
    odd.name = "odd";
    std::vector<double> t;
    // The product wraps at 32 bits, and its remainder by 97 adds 0 to 0.00096 s to each time. That
    // is less than the step of 0.01, so the times still rise but are not uniform.
    for (std::uint32_t i = 0; i < 50'000; ++i)
        t.push_back(i * 0.01 + (i * 2654435761u % 97) * 1e-5);
    odd.values.assign(t.size(), 2.5);
    odd.time = t;
    s.channels.push_back(odd);
    odd.name = "odd2";
    // The first channel got a copy of these times and this one takes the vector itself, so equal
    // content starts out in two buffers. After reading back it must be one, as the count at the
    // end shows.
    odd.time = std::move(t);
    s.channels.push_back(odd);
    ASSERT_TRUE(write_qxr(dir / "a.qxr", s, std::nullopt, {}, std::nullopt, std::nullopt));
    auto back = read_qxr(dir / "a.qxr");
    ASSERT_TRUE(back.has_value()) << back.error();
    const SessionData& r = back->session;
    ASSERT_EQ(r.channels.size(), s.channels.size());
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        SCOPED_TRACE(s.channels[i].name);
        EXPECT_TRUE(same_bits(r.channels[i].values, s.channels[i].values));
        // channel_time is used on both sides so that the times in effect are compared, however
        // they were stored.
        EXPECT_TRUE(same_bits(channel_time(r, r.channels[i]), channel_time(s, s.channels[i])));
    }
    EXPECT_TRUE(same_bits(r.time, s.time));
    // The five uniform bases, the two-point session base and the one irregular base.
    EXPECT_EQ(distinct_time_buffers(r), 7u);
}

TEST(TimeBase, QxrReportsTheFirstDamagedBlobInFileOrder) {
    TempDir dir;
    auto ld = read_motec_ld(Bytes(make_ld(kMultiRate)), "multi.ld");
    ASSERT_TRUE(ld.has_value());
    ASSERT_TRUE(write_qxr(dir / "a.qxr", *ld, std::nullopt, {}, std::nullopt, std::nullopt));
    std::vector<std::uint8_t> bytes = qxr_test::read_bytes(dir / "a.qxr");
    auto header = read_qxr_header(bytes);
    ASSERT_TRUE(header.has_value());
    // The blobs are walked from here; each call to locate_qxr_blob moves the cursor on to the next
    // one.
    std::size_t cursor = header->end + 4;
    std::vector<qxr_detail::BlobPlace> places;
    while (places.size() < ld->channels.size()) {
        auto p = qxr_detail::locate_qxr_blob(bytes, cursor);
        ASSERT_TRUE(p.has_value());
        places.push_back(*p);
    }
    std::vector<std::uint8_t> damaged = bytes;
    // A wrong inflated size on the first blob; a broken stream on the third (largest).
    const std::uint32_t wrong = places[0].size + 1;
    std::memcpy(damaged.data() + places[0].at - 4, &wrong, 4);
    damaged[places[2].at] ^= 0xFF;
    damaged[places[2].at + 1] ^= 0xFF;
    // Blobs may be decoded in parallel, and the third can fail before the first is done. The
    // message must still be that of the first blob, so that the same file gives the same error on
    // each run.
    qxr_test::expect_texts([&] { return qxr_test::error_of(read_qxr(damaged, "damaged.qxr")); },
                           "Taille de blob QXR incohérente.", "Inconsistent QXR blob size.");
}

TEST(TimeBase, FormulaAndGoProChannelsKeepTheSharedBase) {
    SessionData s;
    const TimeBase base = std::vector<double>{0.0, 0.1, 0.2, 0.3};
    // The session's own base differs from the channel's, so the shared buffer checked below can
    // only have come from "a".
    s.time = {0.0, 0.3};
    Channel a;
    a.name = "a";
    a.values = {1, 2, 3, 4};
    a.time = base;
    s.channels.push_back(a);
    Channel f;
    f.name = "twice";
    f.formula = "a * 2";
    s.channels.push_back(f);
    recompute_virtual_channels(s, nullptr);
    ASSERT_TRUE(s.channels[1].time.has_value());
    EXPECT_TRUE(s.channels[1].time->shares(base));
    EXPECT_EQ(s.channels[1].values, (std::vector<double>{2, 4, 6, 8}));

    // Moved onto the session's clock: still one base for both, the original left as it was.
    std::vector<Channel> gopro = {a, a};
    TelemetryVideo video;
    video.offset_s = 1.0;
    prefix_gopro_channels(gopro, video, std::nullopt);
    EXPECT_TRUE(gopro[0].time->shares(*gopro[1].time));
    // The offset of 1 s is subtracted from each time. The wanted values are written as differences
    // so that they carry the same rounding, as 0.1 - 1.0 need not equal -0.9 exactly.
    EXPECT_EQ(*gopro[0].time, (std::vector<double>{0.0 - 1.0, 0.1 - 1.0, 0.2 - 1.0, 0.3 - 1.0}));
    EXPECT_EQ(base, (std::vector<double>{0.0, 0.1, 0.2, 0.3}));
}

}  // namespace
