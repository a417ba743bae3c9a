// Sample tables: sizes, chunk maps, durations, sync samples, error texts and hostile counts.
#include <gtest/gtest.h>

#include "tests/vorl/mp4_writer.hpp"
#include "vorl-mp4/boxes.hpp"
#include "vorl-mp4/sample_table.hpp"

using namespace mp4w;

namespace {

// A nonzero size holds for all samples, so no list follows the count.
Buf stsz_uniform(std::uint32_t size, std::uint32_t count) {
    Buf p;
    u32(p, size), u32(p, count);
    return full_box("stsz", 0, p);
}
// A size field of 0 is what announces a list of sizes.
Buf stsz_list(std::initializer_list<std::uint32_t> sizes) {
    Buf p;
    u32(p, 0), u32(p, sizes.size());
    for (auto s : sizes) u32(p, s);
    return full_box("stsz", 0, p);
}
Buf stts(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
    Buf p;
    u32(p, entries.size());
    for (auto [n, d] : entries) u32(p, n), u32(p, d);
    return full_box("stts", 0, p);
}
// Chunk numbers start at 1, and an entry holds until the next one takes over. The third field is
// set to 1 throughout.
Buf stsc(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
    Buf p;
    u32(p, entries.size());
    for (auto [first, per] : entries) u32(p, first), u32(p, per), u32(p, 1);
    return full_box("stsc", 0, p);
}
Buf stco(std::initializer_list<std::uint64_t> offsets, bool wide = false) {
    Buf p;
    u32(p, offsets.size());
    for (auto o : offsets) wide ? u64(p, o) : u32(p, o);
    return full_box(wide ? "co64" : "stco", 0, p);
}
Buf stss(std::initializer_list<std::uint32_t> numbers) {
    Buf p;
    u32(p, numbers.size());
    for (auto n : numbers) u32(p, n);
    return full_box("stss", 0, p);
}
// A box with a raw payload (no version field), to cut headers short.
Buf raw(std::string_view type, std::size_t len) { return box(type, Buf(len, 0)); }

// Counts samples in the 100 bytes from each offset, so a test must keep its chunks at least 100
// bytes apart and shorter than that: five samples of 10 bytes fit.
std::vector<std::uint32_t> chunk_counts(const std::vector<Mp4Sample>& s,
                                        std::initializer_list<std::uint64_t> offsets) {
    std::vector<std::uint32_t> out;
    for (auto o : offsets) {
        std::uint32_t n = 0;
        for (const auto& x : s)
            if (x.offset >= o && x.offset < o + 100) ++n;
        out.push_back(n);
    }
    return out;
}

}  // namespace

TEST(SampleTable, UniformSizesCoverTheCountWhateverFollows) {
    Buf sz;
    u32(sz, 1000), u32(sz, 3), u32(sz, 0xEEEEEEEE);  // what follows the count is not an entry
    Buf stbl = cat({full_box("stsz", 0, sz), stts({{3, 10}}), stsc({{1, 3}}), stco({5000})});
    auto s = mp4_sample_table(stbl);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*s)[i].size, 1000u);
        EXPECT_EQ((*s)[i].offset, 5000u + 1000u * i);
        EXPECT_EQ((*s)[i].index, i);
        EXPECT_EQ((*s)[i].decode_time, 10u * i);
        // Without an stss box, all samples count as sync.
        EXPECT_TRUE((*s)[i].sync);
    }
}

TEST(SampleTable, DurationsFromTimeToSample) {
    auto s = mp4_sample_table(
        cat({stsz_list({1, 2, 3, 4}), stts({{2, 512}}), stsc({{1, 4}}), stco({100})}));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The table covers two of the four samples; the last duration carries on, giving decode
        // times 0, 512, 1024 and 1536.
        EXPECT_EQ((*s)[i].duration, 512u);
        EXPECT_EQ((*s)[i].decode_time, 512u * i);
    }
    EXPECT_EQ((*s)[3].offset, 100u + 1 + 2 + 3);

    // Entries never reach past the sample count.
    s = mp4_sample_table(
        cat({stsz_list({1, 1, 1}), stts({{2, 7}, {5, 9}}), stsc({{1, 3}}), stco({0})}));
    ASSERT_TRUE(s);
    // Two samples of 7 come first, so the third starts at 14. Of the run of five, one is used.
    EXPECT_EQ((*s)[2].duration, 9u);
    EXPECT_EQ((*s)[2].decode_time, 14u);

    s = mp4_sample_table(cat({stsz_list({1, 1}), stts({}), stsc({{1, 2}}), stco({0})}));
    ASSERT_TRUE(s);
    // With no entry there is no last duration to carry on, so all times are 0.
    EXPECT_EQ((*s)[1].duration, 0u);
    EXPECT_EQ((*s)[1].decode_time, 0u);
}

TEST(SampleTable, SampleToChunkMap) {
    auto s = mp4_sample_table(cat({stsz_uniform(10, 6), stts({{6, 1}}), stsc({{1, 2}, {3, 1}}),
                                   stco({1000, 2000, 3000, 4000})}));
    ASSERT_TRUE(s);
    // Chunks 1 and 2 follow the first entry, chunk 3 starts the second, and chunk 4 keeps it: 2 +
    // 2 + 1 + 1 covers the six samples.
    EXPECT_EQ(chunk_counts(*s, {1000, 2000, 3000, 4000}), (std::vector<std::uint32_t>{2, 2, 1, 1}));
    EXPECT_EQ((*s)[1].offset, 1010u);

    // A first entry starting at chunk 2 leaves chunk 1 empty.
    s = mp4_sample_table(
        cat({stsz_uniform(10, 3), stts({{3, 1}}), stsc({{2, 2}}), stco({1000, 2000, 3000})}));
    ASSERT_TRUE(s);
    // Chunk 3 could take two, but just one of the three samples is left.
    EXPECT_EQ(chunk_counts(*s, {1000, 2000, 3000}), (std::vector<std::uint32_t>{0, 2, 1}));

    // Unsorted entries: the entry in effect is the one before the first that starts later.
    s = mp4_sample_table(cat({stsz_uniform(10, 9), stts({{9, 1}}), stsc({{3, 5}, {1, 2}}),
                              stco({1000, 2000, 3000, 4000})}));
    ASSERT_TRUE(s);
    // For chunks 1 and 2 the first entry, at 3, already starts later and nothing stands before it,
    // so they get no samples. From chunk 3 on no entry starts later, so the last one applies with
    // 2 samples, and the 5 has no effect.
    EXPECT_EQ(chunk_counts(*s, {1000, 2000, 3000, 4000}), (std::vector<std::uint32_t>{0, 0, 2, 2}));

    // Samples no chunk covers are not produced; 64-bit chunk offsets are kept.
    s = mp4_sample_table(cat({stsz_uniform(10, 5), stts({{5, 1}}), stsc({{1, 1}}),
                              stco({1ull << 33, (1ull << 33) + 100}, true)}));
    ASSERT_TRUE(s);
    // Two chunks of one sample hold two of the five; the result is shortened instead of failing.
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ((*s)[1].offset, (1ull << 33) + 100);
}

TEST(SampleTable, SyncSamples) {
    const Buf base = cat({stsz_uniform(1, 4), stts({{4, 1}}), stsc({{1, 4}}), stco({0})});
    // Sample numbers start at 1, so 0 and 5 name none of the four samples. They are ignored
    // without an error, and because the box is present no sample is sync.
    auto s = mp4_sample_table(cat({base, stss({0, 5})}));
    ASSERT_TRUE(s);
    for (const auto& x : *s) EXPECT_FALSE(x.sync);
    s = mp4_sample_table(cat({base, stss({1, 3})}));
    ASSERT_TRUE(s);
    EXPECT_TRUE((*s)[0].sync);
    EXPECT_FALSE((*s)[1].sync);
    EXPECT_TRUE((*s)[2].sync);
    EXPECT_FALSE((*s)[3].sync);
}

TEST(SampleTable, CompactSizes) {
    const auto table = [](std::uint8_t bits, std::uint32_t count, Buf entries) {
        Buf p;
        // Three reserved bytes come before the width in bits.
        zeros(p, 3), u8(p, bits), u32(p, count), append(p, entries);
        return mp4_sample_table(
            cat({full_box("stz2", 0, p), stts({{count, 1}}), stsc({{1, count}}), stco({0})}));
    };
    // Two sizes share a byte, upper half first: 0x12 gives 1 and 2, 0x30 gives 3 and an unused
    // half.
    auto s4 = table(4, 3, {0x12, 0x30});
    ASSERT_TRUE(s4);
    EXPECT_EQ((*s4)[0].size, 1u);
    EXPECT_EQ((*s4)[1].size, 2u);
    EXPECT_EQ((*s4)[2].size, 3u);
    EXPECT_EQ((*s4)[2].offset, 3u);
    auto s8 = table(8, 2, {200, 7});
    ASSERT_TRUE(s8);
    EXPECT_EQ((*s8)[0].size, 200u);
    auto s16 = table(16, 1, {0x12, 0x34});
    ASSERT_TRUE(s16);
    EXPECT_EQ((*s16)[0].size, 0x1234u);
    // Two 16-bit sizes need four bytes and two are there; the text is the one used for stsz.
    auto cut = table(16, 2, {0x12, 0x34});
    ASSERT_FALSE(cut);
    EXPECT_STREQ(cut.error(), "stsz entry");
}

TEST(SampleTable, ErrorTexts) {
    // These four tables are valid together, so a case that damages or omits one of them fails for
    // that reason alone. The raw lengths stop one byte short of a field's end: 3 cuts the version
    // and flags, 7 the next field, 11 the stsz count.
    const Buf sz = stsz_uniform(1, 1), tt = stts({{1, 1}}), sc = stsc({{1, 1}}), co = stco({0});
    struct Case {
        const char* text;
        Buf stbl;
    } cases[] = {
        {"no stsz", cat({tt, sc, co})},
        {"no stts", cat({sz, sc, co})},
        {"no stsc", cat({sz, tt, co})},
        {"stsz header", cat({raw("stsz", 3), tt, sc, co})},
        {"stsz uniform", cat({raw("stsz", 7), tt, sc, co})},
        {"stsz count", cat({raw("stsz", 11), tt, sc, co})},
        {"stsz entry", cat({stsz_list({1, 2}), tt, sc, co})},  // cut below
        {"no stco or co64", cat({sz, tt, sc})},
        {"stco header", cat({sz, tt, sc, raw("stco", 3)})},
        {"stco count", cat({sz, tt, sc, raw("stco", 7)})},
        {"stco entry", cat({sz, tt, sc,
                            [] {
                                Buf p;
                                // The count says two, but one offset follows.
                                u32(p, 2), u32(p, 0);
                                return full_box("stco", 0, p);
                            }()})},
        {"co64 header", cat({sz, tt, sc, raw("co64", 3)})},
        {"co64 count", cat({sz, tt, sc, raw("co64", 7)})},
        {"co64 entry", cat({sz, tt, sc,
                            [] {
                                Buf p;
                                // Four bytes are half of a 64-bit offset.
                                u32(p, 1), u32(p, 0);
                                return full_box("co64", 0, p);
                            }()})},
        {"stsc header", cat({sz, tt, raw("stsc", 3), co})},
        {"stsc count", cat({sz, tt, raw("stsc", 7), co})},
        {"stsc entry", cat({sz, tt,
                            [] {
                                Buf p;
                                // The second entry ends after its chunk number, before its samples
                                // per chunk.
                                u32(p, 2), u32(p, 1), u32(p, 1), u32(p, 1), u32(p, 2);
                                return full_box("stsc", 0, p);
                            }(),
                            co})},
        {"stts header", cat({sz, raw("stts", 3), sc, co})},
        {"stts count", cat({sz, raw("stts", 7), sc, co})},
        {"stts entry", cat({sz,
                            [] {
                                Buf p;
                                u32(p, 1), u32(p, 1);
                                return full_box("stts", 0, p);
                            }(),
                            sc, co})},
        {"stss header", cat({sz, tt, sc, co, raw("stss", 3)})},
        {"stss count", cat({sz, tt, sc, co, raw("stss", 7)})},
        {"stss entry", cat({sz, tt, sc, co,
                            [] {
                                Buf p;
                                u32(p, 3), u32(p, 1);
                                return full_box("stss", 0, p);
                            }()})},
    };
    // The per-sample list of the "stsz entry" case loses its last entry.
    {
        // The index has to follow the case if entries are added before it.
        Buf& b = cases[6].stbl;
        // Offset 20 is where the size list starts: 8 bytes of box header, 4 of version and flags,
        // 4 of uniform size, 4 of count. Four bytes go, so one size is left for a count of two.
        b.erase(b.begin() + 4 + 12 + 4, b.begin() + 4 + 12 + 8);
        // The low byte of the box size drops by the same 4, from 28 to 24; otherwise the box would
        // take in the first bytes of stts.
        b[3] -= 4;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = mp4_sample_table(c.stbl);
        ASSERT_FALSE(s);
        EXPECT_STREQ(s.error(), c.text);
    }
    // The last stsc entry may stop right after its two first fields.
    Buf short_last;
    u32(short_last, 1), u32(short_last, 1), u32(short_last, 1);
    EXPECT_TRUE(mp4_sample_table(cat({sz, tt, full_box("stsc", 0, short_last), co})));
}

TEST(SampleTable, HostileCountsAllocateNothingTheFileCannotHold) {
    // Four billion uniform samples in a 200-byte file: only what fits is described.
    auto s = mp4_sample_table(cat({stsz_uniform(1, 0xFFFFFFFF), stts({{0xFFFFFFFF, 1}}),
                                   stsc({{1, 0xFFFFFFFF}}), stco({0})}),
                              200);
    ASSERT_TRUE(s);
    // The single chunk starts at 0 with one-byte samples, so 200 of them end exactly at the file
    // size.
    EXPECT_EQ(s->size(), 200u);
    // The same count in a 4 GiB file whose chunk table describes two chunks of three samples:
    // six samples, and no table of four billion entries.
    s = mp4_sample_table(cat({stsz_uniform(1, 0xFFFFFFFF), stts({{0xFFFFFFFF, 1}}),
                              stsc({{1, 3}}), stco({0, 100})}),
                         std::uint64_t{4} << 30);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->size(), 6u);
    // The last sample is the third in the chunk at 100, two one-byte samples in.
    EXPECT_EQ((*s)[5].offset, 102u);
    EXPECT_EQ((*s)[5].decode_time, 5u);
    // Huge entry counts in tiny boxes are refused before any allocation.
    const auto huge = [](std::string_view type, std::size_t header) {
        Buf p;
        // In stsz a size field of 0 comes before the count and asks for a list; the other tables
        // have the count straight after version and flags.
        if (header == 12) u32(p, 0);
        u32(p, 0xFFFFFFFF);
        u32(p, 1);
        return full_box(type, 0, p);
    };
    const Buf tt = stts({{1, 1}}), sc = stsc({{1, 1}}), co = stco({0});
    struct Case {
        const char* text;
        Buf stbl;
    } cases[] = {
        {"stsz entry", cat({huge("stsz", 12), tt, sc, co})},
        {"stco entry", cat({stsz_uniform(1, 1), tt, sc, huge("stco", 8)})},
        {"co64 entry", cat({stsz_uniform(1, 1), tt, sc, huge("co64", 8)})},
        {"stsc entry", cat({stsz_uniform(1, 1), tt, huge("stsc", 8), co})},
        {"stts entry", cat({stsz_uniform(1, 1), huge("stts", 8), sc, co})},
        {"stss entry", cat({stsz_uniform(1, 1), tt, sc, co, huge("stss", 8)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // At four bytes or more an entry, the claimed count is far beyond both the box and the
        // 100-byte file, so it can be refused from the lengths alone.
        auto r = mp4_sample_table(c.stbl, 100);
        ASSERT_FALSE(r);
        EXPECT_STREQ(r.error(), c.text);
    }
}
