// Cosworth PDS reader: files written by a generator from tables of names, blocks and calibration
// records, read back and compared; directory choice, sample types, rates and block selection,
// names, calibrations, the offset repair, dates and the error texts.
#include "formats/pds.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/i18n.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// ---- Fixture generator -------------------------------------------------------------------------

struct PdsName {
    // Written from byte 8 of a 304-byte entry, up to 80 units; what does not fit is cut.
    std::u16string name;
    std::u16string qualifier;
    // It lies at byte 208 of the entry, inside the qualifier's field, which starts at 176. A
    // qualifier longer than 16 units therefore runs over it.
    std::uint8_t type_byte = 0;  // sample type code + 1; 0: none
};

// One index entry. Its samples are written one after another in the data area, encoded as
// `enc`; `offset` and `count` override what the index says.
struct PdsBlockSpec {
    // The position of the name in the names table. An id beyond the table is allowed and gives a
    // channel called chan_ and the number.
    std::uint32_t id = 0;
    // Start and period are counted in ticks of 100 ns, so the default period of 100 means a sample
    // each 10 µs.
    std::uint64_t start = 0;
    std::uint32_t period = 100;
    // Tells only how the generator writes the samples. The index has no such field, so the reader
    // has to learn the type from the names table or a calibration, or else takes UInt16.
    PdsSampleType enc = PdsSampleType::UInt16;
    std::vector<double> samples;
    // Changes the index entry and nothing else: the samples still go to their regular place, and a
    // wrong offset makes the reader look elsewhere.
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> count;
};

struct DirEntry {
    // The pair says what an entry points at: 1 and 3 for the names table, 1 and 1 for the data
    // index.
    std::uint32_t type = 1, subtype = 0;
    std::uint64_t count = 0, offset = 0;
};

struct PdsSpec {
    std::vector<PdsName> names;
    std::vector<PdsBlockSpec> blocks;
    std::string xml;  // between the index and the samples
    std::array<std::uint16_t, 7> date{2021, 6, 5, 10, 20, 30, 250};  // y m d h min s ms
    // Clearing this or the next flag leaves out the directory entry alone. The table's bytes are
    // still written, so the reader fails for want of the entry, not of the data.
    bool names_table = true;
    bool index = true;
    std::vector<DirEntry> extra;  // directory entries after the two tables
};

struct PdsFile {
    std::vector<std::uint8_t> bytes;
    // Places of the tables, kept so that a test can patch single fields after the file is made.
    std::uint32_t names_at = 0, index_at = 0;
    std::vector<std::uint32_t> data_at;  // where each block's samples were written
};

// Writes the low bytes of the value, lowest first, and drops the rest. Nothing checks the range,
// so the caller must have sized the buffer to hold them.
void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
// Writes no terminator. The buffer is zero-filled, so a shorter string ends at the next unit, and
// one that fills its field has no end mark.
void put_utf16(std::vector<std::uint8_t>& b, std::size_t at, const std::u16string& s,
               std::size_t max_units) {
    for (std::size_t i = 0; i < s.size() && i < max_units; ++i) put(b, at + 2 * i, s[i], 2);
}

// Eight entries of 32 bytes are reserved after the 144-byte header, which puts the names table at
// byte 400. Further entries are silently left out.
constexpr std::uint32_t kDirSlots = 8;

// Lays out header, directory, names, index, XML and samples in this order. Positions are worked
// out first, because the directory and the index must point at parts that come later. With one
// name and one block the index is at 704 and the XML at 784.
PdsFile make_pds(const PdsSpec& desc) {
    PdsFile f;
    f.names_at = 144 + 32 * kDirSlots;
    f.index_at = f.names_at + 304 * static_cast<std::uint32_t>(desc.names.size());
    const std::uint32_t xml_at =
        f.index_at + 16 + 64 * static_cast<std::uint32_t>(desc.blocks.size());
    std::uint32_t data = xml_at + static_cast<std::uint32_t>(desc.xml.size());
    for (const auto& blk : desc.blocks) {
        // Each block's place is the sum of the sizes before it, by its written encoding. The index
        // uses this place unless the block overrides it.
        f.data_at.push_back(data);
        data += static_cast<std::uint32_t>(blk.samples.size() * pds_sample_size(blk.enc));
    }
    f.bytes.assign(data, 0);
    auto& b = f.bytes;
    put(b, 0, 1, 4);
    // The fields are not evenly placed: day follows month after a gap of two bytes at 28, which
    // stays zero.
    const std::size_t date_at[] = {24, 26, 30, 32, 34, 36, 38};
    for (int i = 0; i < 7; ++i) put(b, date_at[i], desc.date[i], 2);
    // The names entry comes first and the index entry second. Tests that patch the directory count
    // on this: byte 160 is the offset of the names and byte 184 the count of the index.
    std::vector<DirEntry> dir;
    if (desc.names_table) dir.push_back({1, 3, desc.names.size(), f.names_at});
    if (desc.index) dir.push_back({1, 1, desc.blocks.size(), f.index_at});
    dir.insert(dir.end(), desc.extra.begin(), desc.extra.end());
    for (std::size_t k = 0; k < dir.size() && k < kDirSlots; ++k) {
        const std::size_t e = 144 + 32 * k;
        put(b, e, dir[k].type, 4);
        put(b, e + 4, dir[k].subtype, 4);
        put(b, e + 8, dir[k].count, 8);
        put(b, e + 16, dir[k].offset, 8);
    }
    for (std::size_t i = 0; i < desc.names.size(); ++i) {
        const std::size_t e = f.names_at + 304 * i;
        put_utf16(b, e + 8, desc.names[i].name, 80);
        put_utf16(b, e + 176, desc.names[i].qualifier, 60);
        // Runs after the qualifier is written, so a given type wins over a long qualifier. Zero
        // writes nothing and leaves what the qualifier put there.
        if (desc.names[i].type_byte != 0) b[e + 208] = desc.names[i].type_byte;
    }
    for (std::size_t j = 0; j < desc.blocks.size(); ++j) {
        const auto& blk = desc.blocks[j];
        // The index starts with 16 bytes that hold no entry; 64 bytes per block follow.
        const std::size_t e = f.index_at + 16 + 64 * j;
        put(b, e, blk.start, 8);
        put(b, e + 8, blk.period, 4);
        put(b, e + 12, blk.count.value_or(static_cast<std::uint32_t>(blk.samples.size())), 4);
        put(b, e + 40, blk.offset.value_or(f.data_at[j]), 4);
        put(b, e + 52, blk.id, 4);
        // Uses the real place, not the override, for a wrong offset in the index must not move the
        // samples.
        std::size_t at = f.data_at[j];
        const std::size_t size = pds_sample_size(blk.enc);
        for (double v : blk.samples) {
            std::uint64_t bits = 0;
            switch (blk.enc) {
                case PdsSampleType::Byte:
                case PdsSampleType::UInt16:
                case PdsSampleType::UInt32:
                    bits = static_cast<std::uint64_t>(v);
                    break;
                case PdsSampleType::Int16:
                case PdsSampleType::Int32:
                    // Signed samples go through a signed integer first, since converting a
                    // negative double straight to an unsigned type is undefined. Cutting to the
                    // width then gives two's complement: -1 as Int16 becomes FF FF.
                    bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
                    break;
                case PdsSampleType::Single:
                    // Stores the bit pattern of the value rounded to float, so a double that float
                    // cannot hold exactly comes back changed.
                    bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
                    break;
            }
            put(b, at, bits, static_cast<int>(size));
            at += size;
        }
    }
    // The room for the text was set aside between index and samples when the positions were worked
    // out, so nothing is overwritten.
    std::memcpy(b.data() + xml_at, desc.xml.data(), desc.xml.size());
    return f;
}

// A calibration record answering to `name`: value = offset + scale × raw, as a plus-of-mult tree.
std::string pcode(std::string_view name, double scale, double offset,
                  std::string_view data_type = "UInt16") {
    // The tree multiplies first and adds afterwards: with scale 0.5 and offset 10 a raw 4 becomes
    // 12. The default type is also the one the reader falls back to, so it does not change how
    // samples are read.
    return rfmt(
        "<PcodeRecord name=\"{}\" dataType=\"{}\">"
        "<mathNode xsi:type=\"BinaryNode\" mathOperator=\"plus\">"
        "<mathNode xsi:type=\"BinaryNode\" mathOperator=\"mult\">"
        "<mathNode xsi:type=\"ChannelNode\"/><mathNode xsi:type=\"ConstNode\" value=\"{}\"/>"
        "</mathNode><mathNode xsi:type=\"ConstNode\" value=\"{}\"/></mathNode></PcodeRecord>",
        name, data_type, scale, offset);
}

// Reads from memory; the second argument becomes the session's source, which one test checks.
Result<SessionData> read(const PdsFile& f) { return read_pds(Bytes(f.bytes), "mem.pds"); }

// Sets the global language for a scope. The destructor puts the earlier one back even when an
// assertion returns early, so a failure does not change the texts of later tests.
struct LangGuard {
    explicit LangGuard(std::uint8_t lang) : old(LANG.load()) { LANG.store(lang); }
    ~LangGuard() { LANG.store(old); }
    std::uint8_t old;
};

// Runs the reading once in French and once in English and compares the whole text. It takes a
// callable and not a result because the language counts at the moment the error is made.
template <class F>
void expect_error(F read_call, const std::string& fr, const std::string& en) {
    for (auto [lang, want] : {std::pair<std::uint8_t, std::string>{0, fr}, {1, en}}) {
        LangGuard g(lang);
        SCOPED_TRACE(lang == 1 ? "english" : "french");
        const auto res = read_call();
        // Protects the access to the error below; it ends this helper, not the calling test.
        ASSERT_FALSE(res.has_value());
        EXPECT_EQ(res.error(), want);
    }
}

// A block of UInt16 samples by default. Tests that need another encoding set it afterwards.
PdsBlockSpec block(std::uint32_t id, std::vector<double> samples, std::uint64_t start = 0,
                   std::uint32_t period = 100) {
    return PdsBlockSpec{.id = id, .start = start, .period = period, .samples = std::move(samples)};
}

// Keeps the order of the channels, which is part of what the tests compare.
std::vector<std::string> names_of(const SessionData& s) {
    std::vector<std::string> out;
    for (const auto& c : s.channels) out.push_back(c.name);
    return out;
}

// ---- Errors ------------------------------------------------------------------------------------

TEST(Pds, Errors) {
    // The smallest file that can be read. The next line proves it, so each variant below fails
    // because of the one thing changed in it.
    const PdsSpec good{.names = {{u"A"}}, .blocks = {block(0, {1, 2})}};
    ASSERT_TRUE(read(make_pds(good)).has_value());

    PdsFile magic2 = make_pds(good);
    magic2.bytes[0] = 2;
    // The magic is four bytes wide, so three bytes cannot hold it and give the same error as a
    // wrong number.
    std::vector<std::uint8_t> three = {1, 0, 0};
    for (const std::vector<std::uint8_t>* bytes : {&magic2.bytes, &three}) {
        expect_error([&] { return read_pds(Bytes(*bytes), "x"); },
                     "Fichier PDS non reconnu (magic ≠ 1).", "Unrecognised PDS file (magic ≠ 1).");
    }
    // The names-table text exists in French only.
    PdsSpec no_names = good;
    no_names.names_table = false;
    expect_error([&] { return read(make_pds(no_names)); }, "Table des noms (1/3) introuvable.",
                 "Table des noms (1/3) introuvable.");
    PdsSpec no_index = good;
    no_index.index = false;
    expect_error([&] { return read(make_pds(no_index)); },
                 "Index maître des données (1/1) introuvable.",
                 "Master data index (1/1) not found.");
    PdsSpec periods = good;
    // A period of zero gives no sampling rate, so both blocks are passed over and no channel is
    // left.
    periods.blocks = {block(0, {1}, 0, 0), block(0, {1}, 5, 0)};
    expect_error([&] { return read(make_pds(periods)); },
                 "Aucun canal loggé exploitable dans le PDS.",
                 "No usable logged channel in the PDS.");
    PdsSpec outside = good;
    // Here the channel itself is usable but its data lie past the end of the file, so a different
    // text follows.
    outside.blocks[0].offset = 0xFFFFFF00u;
    expect_error([&] { return read(make_pds(outside)); }, "Aucun échantillon lisible dans le PDS.",
                 "No readable sample in the PDS.");

    LangGuard english(1);
    struct Case {
        const char* name;
        PdsFile file;
        std::string error;
    };
    // Takes the file by value, so the caller's file keeps its length.
    const auto cut = [](PdsFile f, std::size_t size) {
        f.bytes.resize(size);
        return f;
    };
    // Cutting one byte damages only the second of the two samples, yet the whole block is lost: a
    // block is read completely or not at all. The file of four bytes passes the magic and then has
    // no directory.
    const Case cases[] = {
        {"magic only", cut(make_pds(good), 4), "Table des noms (1/3) introuvable."},
        {"zero counts only", make_pds({.names = {{u"A"}}, .blocks = {PdsBlockSpec{.count = 0}}}),
         "No usable logged channel in the PDS."},
        {"no index entry", make_pds({.names = {{u"A"}}}), "No usable logged channel in the PDS."},
        {"samples cut by the end of the file", cut(make_pds(good), make_pds(good).bytes.size() - 1),
         "No readable sample in the PDS."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = read(c.file);
        ASSERT_FALSE(res.has_value());
        EXPECT_EQ(res.error(), c.error);
    }
}

// ---- Directory ---------------------------------------------------------------------------------

TEST(Pds, DirectoryChoosesTheLargestMatchingTable) {
    // The generator's table has 12 names; a second entry of 10 items points at the same table
    // shifted by one entry, so reading it would name id 0 "N1".
    PdsSpec desc;
    // Names run N0 to N9 and then N0 and N1 again; only the first three matter for the results.
    for (int i = 0; i < 12; ++i) {
        desc.names.push_back({std::u16string(u"N") + static_cast<char16_t>(u'0' + i % 10)});
    }
    desc.blocks = {block(0, {1}), block(1, {2})};
    const PdsFile base = make_pds(desc);
    struct Case {
        const char* name;
        std::vector<DirEntry> extra;
        std::vector<std::string> want;
    };
    // One entry is 304 bytes, so a reader that follows this offset sees N1 where N0 should be, and
    // the names tell which table was used.
    const std::uint64_t shifted = base.names_at + 304;
    // The largest count wins if it is below 10,000,000 and the offset lies in the file. The case
    // of 9,999,999 claims far more than the file holds and is still chosen; entries past the end
    // are simply not there.
    const Case cases[] = {
        {"12 items over 10", {{1, 3, 10, shifted}}, {"N0", "N1"}},
        {"equal counts: the first", {{1, 3, 12, shifted}}, {"N0", "N1"}},
        {"10,000,000 items ignored", {{1, 3, 10'000'000, shifted}}, {"N0", "N1"}},
        {"9,999,999 items taken", {{1, 3, 9'999'999, shifted}}, {"N1", "N2"}},
        {"offset past the end ignored", {{1, 3, 100, 1u << 30}}, {"N0", "N1"}},
        {"other type ignored", {{2, 3, 100, shifted}}, {"N0", "N1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdsSpec with = desc;
        with.extra = c.extra;
        auto s = read(make_pds(with));
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_EQ(names_of(*s), c.want);
    }
}

// ---- Sample types ----------------------------------------------------------------------------

TEST(Pds, SampleTypes) {
    using T = PdsSampleType;
    struct Case {
        const char* name;
        // One more than the sample type's code, so 1 to 6 name a type and any other value names
        // none.
        std::uint8_t type_byte;
        std::string xml;
        T enc;
        std::vector<double> samples;
    };
    // The type is taken from the names table, then from the calibration, then UInt16. The last
    // case has both, and Int16 from the table wins over Int32 from the record.
    const Case cases[] = {
        {"byte", 1, "", T::Byte, {0, 200, 255}},
        {"int16", 2, "", T::Int16, {-32768, -1, 32767}},
        {"uint16", 3, "", T::UInt16, {0, 40000, 65535}},
        {"int32", 4, "", T::Int32, {-2147483648.0, -5, 2147483647}},
        {"uint32", 5, "", T::UInt32, {0, 4294967295.0}},
        {"single", 6, "", T::Single, {0.5, -1e-3f, 3.0e38f}},
        {"no type: uint16", 0, "", T::UInt16, {65535, 3}},
        {"type byte 7: uint16", 7, "", T::UInt16, {65535, 3}},
        {"no type: the calibration's type", 0, pcode("Ch", 1, 0, "Int32"), T::Int32, {-7, 9}},
        {"type byte 255 with a calibration", 255, pcode("Ch", 1, 0, "Single"), T::Single, {2.5}},
        {"the table's type over the calibration's",
         2,
         pcode("Ch", 1, 0, "Int32"),
         T::Int16,
         {-2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdsBlockSpec b = block(0, c.samples);
        // The bytes are written in the type the reader should settle on, so another choice would
        // give different numbers or another count.
        b.enc = c.enc;
        auto s =
            read(make_pds({.names = {{u"Ch", u"", c.type_byte}}, .blocks = {b}, .xml = c.xml}));
        ASSERT_TRUE(s.has_value()) << s.error();
        ASSERT_EQ(s->channels.size(), 1u);
        std::vector<double> want = c.samples;
        // The file holds floats, so the expected values get the same rounding before the exact
        // comparison.
        if (c.enc == T::Single) {
            for (double& v : want) v = static_cast<float>(v);
        }
        EXPECT_EQ(s->channels[0].values, want);
    }
}

TEST(Pds, QualifierOfSeventeenUnitsSetsTheTypeByte) {
    // Unit 16 of the qualifier is the type byte: u'\x04' there reads as Int32.
    std::u16string q = u"abcdefghijklmnop";
    // The seventeenth unit lands on byte 208. Its low byte, 4, is one more than the code of Int32,
    // so the type is set although no type byte was given.
    q += u'\x04';
    PdsBlockSpec b = block(0, {-3});
    b.enc = PdsSampleType::Int32;
    auto s = read(make_pds({.names = {{u"Q", q}}, .blocks = {b}}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->channels[0].values, std::vector<double>{-3});
    // The unit is still part of the qualifier's text, so it also shows up in the name.
    EXPECT_EQ(s->channels[0].name, "Q (abcdefghijklmnop\x04)");
}

// ---- Rates, blocks, times --------------------------------------------------------------------

TEST(Pds, ChannelsKeepTheirOwnRatesAndTimes) {
    // Ticks are 100 ns: 100 ticks = 100 kHz, 10000 ticks = 1 kHz.
    PdsSpec desc{.names = {{u"Fast"}, {u"Slow"}, {u"Mixed"}}};
    // The smallest start, 30,000,000 ticks, becomes time zero for the channels, although it is not
    // the first entry of the index.
    desc.blocks = {
        block(1, {10, 11, 12}, 50'000'000, 1'000'000),  // 10 Hz from 5 s
        block(0, {1, 2, 3, 4}, 30'000'000, 10'000),     // 1 kHz from 3 s: t0
        block(2, {7, 8}, 30'000'000, 200),              // dropped: slower than the 100-tick blocks
        block(2, {5, 6}, 40'000'000, 100),
        block(2, {9}, 35'000'000, 100),
        block(0, {5, 6}, 30'040'000, 10'000),
    };
    auto s = read(make_pds(desc));
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(names_of(*s), (std::vector<std::string>{"Slow", "Fast", "Mixed"}));  // index order

    const Channel& slow = s->channels[0];
    EXPECT_EQ(slow.values, (std::vector<double>{10, 11, 12}));
    ASSERT_TRUE(slow.time.has_value());
    // The block starts 20,000,000 ticks after time zero, at 2 s. The expected times use the sum of
    // scaled start and scaled step, since the comparison is exact and another order could round
    // differently.
    EXPECT_EQ(*slow.time, (std::vector<double>{1e-7 * 20'000'000, 1e-7 * 20'000'000 + 1e-7 * 1e6,
                                               1e-7 * 20'000'000 + 1e-7 * 2e6}));
    const Channel& fast = s->channels[1];
    // The first block's four samples of 10,000 ticks end where the second block starts, at
    // 30,040,000, so the two join without a gap.
    EXPECT_EQ(fast.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ((*fast.time)[0], 0.0);
    EXPECT_EQ((*fast.time)[3], 1e-7 * (3.0 * 10'000));
    EXPECT_EQ((*fast.time)[4], 1e-7 * 40'000.0);
    const Channel& mixed = s->channels[2];
    // For one channel only the blocks with its shortest period stay, here 100 ticks. The sample 9
    // comes first because its start, 35,000,000, is before 40,000,000.
    EXPECT_EQ(mixed.values, (std::vector<double>{9, 5, 6}));  // by start, 200-tick block dropped
    EXPECT_FALSE(mixed.cal.has_value());
    EXPECT_EQ(mixed.filter.kind, Filter::Kind::None);

    // The end counts every kept block, the dropped slower one too: the 10 Hz block ends at 2.2 s.
    EXPECT_EQ(s->time.size(), 2u);
    EXPECT_EQ(s->time[0], 0.0);
    // The last sample of the 10 Hz block is at 50,000,000 + 2 × 1,000,000 ticks; less 30,000,000
    // that is 22,000,000 ticks, or 2.2 s.
    EXPECT_DOUBLE_EQ(s->time[1], 2.2);
    EXPECT_EQ(s->source, "mem.pds");
    EXPECT_FALSE(s->epoch_utc.has_value());
    EXPECT_TRUE(s->warnings.empty());
}

TEST(Pds, SessionEndCountsDroppedBlocks) {
    // The 200-tick block ends later than anything kept.
    auto s = read(make_pds(
        {.names = {{u"A"}}, .blocks = {block(0, {1, 2}, 0, 100), block(0, {1, 2, 3}, 0, 200000)}}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->channels[0].values, (std::vector<double>{1, 2}));
    // The dropped block's last sample is two periods after its start: 2 × 200,000 ticks are 0.04
    // s, though no channel has a sample there.
    EXPECT_DOUBLE_EQ(s->time[1], 0.04);
    // A single sample gives the minimal time base.
    auto one = read(make_pds({.names = {{u"A"}}, .blocks = {block(0, {1})}}));
    ASSERT_TRUE(one.has_value());
    // One sample would make start and end equal, so the end is put at a microsecond to keep the
    // time base increasing.
    EXPECT_EQ(one->time, (std::vector<double>{0.0, 1e-6}));
}

// Blocks are taken by start, the longer first when starts are equal, and a sample is kept only if
// it is later than the last one kept. In the first case the second block has ticks 200, 300 and
// 400; the first block ends at 300, so only the 7 at 400 is added.
TEST(Pds, OverlappingBlocksKeepTimesIncreasing) {
    struct Case {
        const char* name;
        std::vector<PdsBlockSpec> blocks;
        std::vector<double> values;
        std::vector<double> ticks;  // expected times in ticks
    };
    const Case cases[] = {
        {"later block overlaps the end",
         {block(0, {1, 2, 3, 4}, 0, 100), block(0, {5, 6, 7}, 200, 100)},
         {1, 2, 3, 4, 7},
         {0, 100, 200, 300, 400}},
        {"equal starts: the longer block first",
         {block(0, {1, 2}, 0, 100), block(0, {3, 4, 5}, 0, 100)},
         {3, 4, 5},
         {0, 100, 200}},
        {"block inside another",
         {block(0, {1, 2, 3, 4}, 0, 100), block(0, {9}, 150, 100)},
         {1, 2, 3, 4},
         {0, 100, 200, 300}},
        {"samples between those of the other block",
         {block(0, {1, 2}, 0, 100), block(0, {8, 9}, 150, 100)},
         {1, 2, 8, 9},
         {0, 100, 150, 250}},
        {"index order does not matter",
         {block(0, {5, 6}, 1000, 100), block(0, {1, 2}, 0, 100)},
         {1, 2, 5, 6},
         {0, 100, 1000, 1100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = read(make_pds({.names = {{u"A"}}, .blocks = c.blocks}));
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_EQ(s->channels[0].values, c.values);
        ASSERT_EQ(s->channels[0].time->size(), c.ticks.size());
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            // A tick is 1e-7 s, so this tolerance takes up rounding and could not hide a sample at
            // the wrong tick.
            EXPECT_NEAR((*s->channels[0].time)[i], c.ticks[i] * 1e-7, 1e-15) << i;
        }
    }
}

TEST(Pds, TimesThatRoundToEqualValuesKeepTheFirstSample) {
    // 2^60 ticks after t0 one tick is far below the spacing of doubles: runs of samples share a
    // time, and only the first of each run is kept.
    const std::uint64_t start = std::uint64_t{1} << 60;
    std::vector<double> raw(400);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<double>(i);
    // The single sample at tick 0 fixes time zero. Without it the late block would itself start at
    // zero and its times would be finely spaced.
    auto s = read(make_pds({.names = {{u"t0"}, {u"late"}},
                            .blocks = {block(0, {1}), block(1, raw, start, 1)}}));
    ASSERT_TRUE(s.has_value());
    const Channel& late = s->channels[1];
    std::vector<double> want_t, want_v;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const double t = 1e-7 * static_cast<double>(start) + 1e-7 * static_cast<double>(k);
        // The same rule as the reader's, written so that a time equal to the last one is skipped
        // with its value.
        if (!want_t.empty() && !(t > want_t.back())) continue;
        want_t.push_back(t);
        want_v.push_back(static_cast<double>(k));
    }
    // Makes sure that the case is a real one: more than one time is left, and some samples were
    // dropped.
    ASSERT_GT(want_t.size(), 1u);
    ASSERT_LT(want_t.size(), raw.size());
    EXPECT_EQ(*late.time, want_t);
    EXPECT_EQ(late.values, want_v);
}

TEST(Pds, DamagedIndexDropsData) {
    // A block past the end of the file and a zero-count entry are skipped; an index that runs
    // past the end of the file stops there.
    PdsBlockSpec lost = block(1, {1, 2});
    // The offset is near the top of 32 bits, far beyond this small file, so no part of the block
    // can be read.
    lost.offset = 0xFFFFFFF0u;
    PdsBlockSpec empty = block(2, {});
    PdsSpec desc{.names = {{u"A"}, {u"B"}, {u"C"}},
                 .blocks = {block(0, {1, 2}), lost, empty, block(0, {3}, 200)}};
    auto s = read(make_pds(desc));
    ASSERT_TRUE(s.has_value());
    // B and C lose their only blocks and give no channel at all, rather than an empty one.
    EXPECT_EQ(names_of(*s), std::vector<std::string>{"A"});
    EXPECT_EQ(s->channels[0].values, (std::vector<double>{1, 2, 3}));

    PdsFile f = make_pds(desc);
    // This is the count field of the directory's second slot. After the four real entries less
    // than one entry's length of the file is left, so the reader stops there and the result does
    // not change.
    put(f.bytes, 144 + 32 + 8, 1000, 8);  // the index claims 1000 entries
    auto many = read(f);
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many->channels[0].values, (std::vector<double>{1, 2, 3}));
}

// ---- Names -----------------------------------------------------------------------------------

TEST(Pds, Names) {
    struct Case {
        const char* name;
        std::vector<PdsName> table;
        // One block is made for each id, and the channels come back in this order.
        std::vector<std::uint32_t> ids;
        std::string xml;
        std::vector<std::string> want;
    };
    // An empty name becomes chan_ and the id. The words Raw and Rx are taken off only when the
    // rest is itself a name in the table, and the qualifier stays. Names are compared after the
    // qualifier is added, and a repeated one gets its id, as in "Speed #9". The explicit length of
    // 5 keeps the zero unit inside the string.
    const Case cases[] = {
        {"beyond the table", {{u"A"}}, {0, 7}, "", {"A", "chan_7"}},
        {"empty name", {{u""}, {u"  "}}, {0, 1}, "", {"chan_0", "chan_1"}},
        {"white space trimmed", {{u" \u3000Speed\t"}}, {0}, "", {"Speed"}},
        {"stops at the zero unit", {{std::u16string(u"Ab\0Cd", 5)}}, {0}, "", {"Ab"}},
        {"unpaired surrogate",
         {{std::u16string(u"x") + char16_t(0xD800) + u"y"}},
         {0},
         "",
         {"x\uFFFDy"}},
        {"qualifier", {{u"Damper", u"Front"}}, {0}, "", {"Damper (Front)"}},
        {"Raw … Rx with a table name",
         {{u"Raw Throttle Rx"}, {u"Throttle"}},
         {0},
         "",
         {"Throttle"}},
        {"Raw … Rx without", {{u"Raw Throttle Rx"}, {u"Brake"}}, {0}, "", {"Raw Throttle Rx"}},
        {"Raw … Rx and a qualifier",
         {{u"Raw Gear Rx", u"Box"}, {u"Gear"}},
         {0},
         "",
         {"Gear (Box)"}},
        {"Raw  Rx with an empty name in the table", {{u"Raw  Rx"}, {u""}}, {0}, "", {"chan_0"}},
        {"duplicates",
         {{u"a"}, {u"b"}, {u"c"}, {u"d"}, {u"Speed"}, {u"e"}, {u"f"}, {u"g"}, {u"h"}, {u"Speed"}},
         {4, 9},
         "",
         {"Speed", "Speed #9"}},
        {"duplicate after the qualifier",
         {{u"P", u"F"}, {u"P", u"F"}, {u"P"}},
         {0, 1, 2},
         "",
         {"P (F)", "P (F) #1", "P"}},
        {"Latin-1 and beyond",
         {{u"Temp \u00B0C \U0001F697"}},
         {0},
         "",
         {"Temp \u00B0C \U0001F697"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdsSpec desc{.names = c.table, .xml = c.xml};
        // The number of blocks so far serves as the start, so no two blocks begin at the same
        // tick.
        for (std::uint32_t id : c.ids) desc.blocks.push_back(block(id, {1}, desc.blocks.size()));
        auto s = read(make_pds(desc));
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_EQ(names_of(*s), c.want);
    }
}

TEST(Pds, NamesTableCutByTheEndOfTheFile) {
    // The last entry's name lies inside the file, its qualifier does not.
    PdsSpec desc{.names = {{u"A"}, {u"B", u"q"}}, .blocks = {block(0, {1}), block(1, {2})}};
    PdsFile f = make_pds(desc);
    // Move the names table to the end so that entry 1 is cut after its name.
    const std::uint32_t at = static_cast<std::uint32_t>(f.bytes.size());
    // Copies the first entry whole and 200 bytes of the second. The name field ends at byte 168,
    // but only 24 bytes of the qualifier's field remain. The letter q is among them, yet the cut
    // field is dropped whole.
    std::vector<std::uint8_t> table(f.bytes.begin() + f.names_at,
                                    f.bytes.begin() + f.names_at + 304 + 200);
    f.bytes.insert(f.bytes.end(), table.begin(), table.end());
    // Points the names entry, in the first slot, at the copy. The table at the old place remains
    // but nothing refers to it.
    put(f.bytes, 144 + 16, at, 8);
    auto s = read(f);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(names_of(*s), (std::vector<std::string>{"A", "B"}));
}

// ---- Calibrations ------------------------------------------------------------------------------

TEST(Pds, CalibrationsAreApplied) {
    struct Case {
        const char* name;
        std::string xml;
        std::vector<double> raw;
        std::vector<double> want;
    };
    // One degree in radians. Scales near it, or near ten times or a hundredth of it, are taken as
    // radians and the result is turned into degrees.
    const double rad = 0.017453292519943295;
    // In the second case the offset is converted as well: two degrees in radians become 2, so raw
    // 90 gives 92. The factor 1.00001 is off by 1e-5, outside the tolerance, and its value stays
    // in radians.
    const Case cases[] = {
        {"plus of mult", pcode("Ch", 0.5, 10), {0, 4}, {10, 12}},
        {"radians to degrees", pcode("Ch", rad, 2 * rad), {0, 90}, {2, 92}},
        {"ten times radians", pcode("Ch", 10 * rad, 0), {3}, {30}},
        {"hundredth of radians", pcode("Ch", 0.01 * rad, 0), {100}, {1}},
        {"scale 1 stays", pcode("Ch", 1, 0), {57}, {57}},
        {"near radians but not within 1e-6", pcode("Ch", rad * 1.00001, 0), {1}, {rad * 1.00001}},
        {"key by keyInputTag",
         "<PcodeRecord keyInputTag=\"Ch\" name=\"Other\"><mathNode xsi:type=\"UnaryNode\" "
         "mathOperator=\"neg\"><mathNode xsi:type=\"ChannelNode\"/></mathNode></PcodeRecord>",
         {5},
         {-5}},
        {"first record wins", pcode("Ch", 2, 0) + pcode("Ch", 3, 0), {5}, {10}},
        {"other key", pcode("Brake", 2, 0), {5}, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = read(make_pds({.names = {{u"Ch"}}, .blocks = {block(0, c.raw)}, .xml = c.xml}));
        ASSERT_TRUE(s.has_value()) << s.error();
        ASSERT_EQ(s->channels[0].values.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            // The tolerance grows with the expected value but never falls below 1e-9.
            EXPECT_NEAR(s->channels[0].values[i], c.want[i],
                        1e-9 * std::max(1.0, std::fabs(c.want[i])));
        }
        // The values already include the calibration, so the channel must not carry one that could
        // be applied again.
        EXPECT_FALSE(s->channels[0].cal.has_value());
    }
}

// The id has no entry in the names table, so the made-up name chan_7 is what finds the record. It
// supplies both the type, Int32, and the line: 2 × -4 + 1 = -7.
TEST(Pds, IdBeyondTheTableTakesItsCalibrationByName) {
    const std::string xml = pcode("chan_7", 2, 1, "Int32");
    PdsBlockSpec b = block(7, {-4});
    b.enc = PdsSampleType::Int32;
    auto s = read(make_pds({.names = {{u"A"}}, .blocks = {b}, .xml = xml}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(names_of(*s), std::vector<std::string>{"chan_7"});
    EXPECT_EQ(s->channels[0].values, std::vector<double>{-7});
}

// ---- Offset repair
// -------------------------------------------------------------------------------

TEST(Pds, OffsetRepair) {
    // Blocks of 10, 20, 30 and 40 one-byte samples lie one after another; the index gives each
    // one the offset of the block before it (the first two share one).
    const PdsSpec desc = [] {
        PdsSpec desc{.names = {{u"A", u"", 1}, {u"B", u"", 1}, {u"C", u"", 1}, {u"D", u"", 1}}};
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Each block has its own length and its own value, so the samples show at once which
            // block's bytes were read.
            PdsBlockSpec b = block(i, std::vector<double>(10 * (i + 1), 1.0 + i), 0);
            b.enc = PdsSampleType::Byte;
            desc.blocks.push_back(b);
        }
        return desc;
    }();
    PdsFile f = make_pds(desc);
    const std::uint32_t base = f.data_at[0];
    // The real places are base, base + 10, base + 30 and base + 60. Each block after the first is
    // given the place of the one before it.
    const std::uint32_t offsets[] = {base, base, base + 10, base + 30};
    // Overwrites the offset field, at byte 40 of each index entry, after the file is made; the
    // samples stay where they are.
    for (std::size_t j = 0; j < 4; ++j) put(f.bytes, f.index_at + 16 + 64 * j + 40, offsets[j], 4);
    auto s = read(f);
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_EQ(s->channels.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s->channels[i].values, std::vector<double>(10 * (i + 1), 1.0 + i));
    }

    // Blocks already where they belong are not moved, equal lengths included.
    PdsSpec even{.names = {{u"A", u"", 1}}};
    for (int i = 0; i < 5; ++i) {
        // With equal lengths a block moved by one would still start on a block boundary, so only
        // the values 10 to 14 could reveal a wrong repair. The starts are 1000 ticks apart, so no
        // samples overlap.
        PdsBlockSpec b = block(0, std::vector<double>(4, 10.0 + i), 1000 * i);
        b.enc = PdsSampleType::Byte;
        even.blocks.push_back(b);
    }
    auto e = read(make_pds(even));
    ASSERT_TRUE(e.has_value());
    std::vector<double> want;
    for (int i = 0; i < 5; ++i) want.insert(want.end(), 4, 10.0 + i);
    EXPECT_EQ(e->channels[0].values, want);

    // Two shifted blocks are not a run of three: left alone.
    PdsSpec two = desc;
    two.blocks.resize(2);
    PdsFile t = make_pds(two);
    // Gives the second entry the place of the first block, the same kind of shift as above but on
    // one block only.
    put(t.bytes, t.index_at + 16 + 64 + 40, t.data_at[0], 4);
    auto r = read(t);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->channels[1].values[0], 1.0);  // read from the first block's bytes
}

// ---- Start date ---------------------------------------------------------------------------------

TEST(Pds, StartDate) {
    struct Case {
        const char* name;
        // Year, month, day, hour, minute, second and millisecond, in the order in which the
        // generator writes them.
        std::array<std::uint16_t, 7> date;
        std::optional<double> want;
    };
    // Years 2000 to 2100 are accepted, both included, and the day must exist in its month.
    // Milliseconds from 1000 to 1999 pass only at second 59 and then run into the next minute: 59
    // s and 1500 ms are 60.5 s.
    const Case cases[] = {
        {"plain", {2021, 6, 5, 10, 20, 30, 250}, 1622888430.25},
        {"year 2000", {2000, 1, 1, 0, 0, 0, 0}, 946684800.0},
        {"year 2100", {2100, 12, 31, 23, 59, 59, 999}, 4133980799.999},
        {"year 1999", {1999, 6, 5, 10, 20, 30, 0}, std::nullopt},
        {"year 2101", {2101, 6, 5, 10, 20, 30, 0}, std::nullopt},
        {"month 13", {2021, 13, 5, 10, 20, 30, 0}, std::nullopt},
        {"month 0", {2021, 0, 5, 10, 20, 30, 0}, std::nullopt},
        {"30 February", {2020, 2, 30, 0, 0, 0, 0}, std::nullopt},
        {"29 February of a leap year", {2020, 2, 29, 0, 0, 0, 0}, 1582934400.0},
        {"hour 24", {2021, 6, 5, 24, 0, 0, 0}, std::nullopt},
        {"minute 60", {2021, 6, 5, 10, 60, 0, 0}, std::nullopt},
        {"second 60", {2021, 6, 5, 10, 0, 60, 0}, std::nullopt},
        {"millisecond 1500 at second 59", {2021, 6, 5, 10, 20, 59, 1500}, 1622888459.0 + 1.5},
        {"millisecond 1000 at second 58", {2021, 6, 5, 10, 20, 58, 1000}, std::nullopt},
        {"millisecond 2000 at second 59", {2021, 6, 5, 10, 20, 59, 2000}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = read(make_pds({.names = {{u"A"}}, .blocks = {block(0, {1})}, .date = c.date}));
        ASSERT_TRUE(s.has_value());
        // The date is only a hint and the epoch itself stays empty, so a session read from this
        // format does not claim a known UTC start.
        EXPECT_EQ(s->epoch_hint_utc, c.want);
        EXPECT_FALSE(s->epoch_utc.has_value());
    }
    // The milliseconds occupy bytes 38 and 39, so a header of 39 bytes is one short and gives no
    // date instead of reading past its end.
    const std::vector<std::uint8_t> short_header(39, 0);
    EXPECT_FALSE(pds_start_time(Bytes(short_header)).has_value());
}

// ---- Files
// ---------------------------------------------------------------------------------------

TEST(Pds, Files) {
    {
        LangGuard g(1);
        auto missing = read_pds(std::filesystem::path("/nonexistent/folder/run.pds"));
        ASSERT_FALSE(missing.has_value());
        // Only the beginning is compared, because the rest is the system's own wording.
        EXPECT_EQ(missing.error().rfind("Cannot open file: ", 0), 0u) << missing.error();
    }
    const PdsFile f = make_pds({.names = {{u"A"}}, .blocks = {block(0, {1, 2})}});
    // The process id in the name keeps test runs at the same time from writing to the same file.
    const auto path = std::filesystem::temp_directory_path() /
                      rfmt("ostrale_pds_test_{}.pds", static_cast<long>(::getpid()));
    {
        // The stream lives in its own block so that it is closed, and all bytes are written out,
        // before the file is read.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<long>(f.bytes.size()));
    }
    auto s = read_pds(path);
    // Removed before the first assertion, so a failure leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->source, path.string());
    EXPECT_EQ(s->channels[0].values, (std::vector<double>{1, 2}));
}

// Regenerates the seed files of the fuzz target into $OSTRALE_SEEDS_DIR:
//   pds_test --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds*'
TEST(Pds, DISABLED_WriteFuzzSeeds) {
    const char* dir = std::getenv("OSTRALE_SEEDS_DIR");
    // The folder comes from the environment and has no default, so without the variable the run
    // stops here before it writes anything.
    ASSERT_NE(dir, nullptr);
    PdsBlockSpec i32 = block(1, {-1, 2, -3}, 500, 200);
    i32.enc = PdsSampleType::Int32;
    PdsBlockSpec f32 = block(2, {0.25, 0.5}, 0, 10000);
    f32.enc = PdsSampleType::Single;
    const PdsFile repair = [] {
        // Four blocks, the last three given the offset of the one before them.
        PdsSpec desc{.names = {{u"A", u"", 1}, {u"B", u"", 1}, {u"C", u"", 1}, {u"D", u"", 1}}};
        for (std::uint32_t i = 0; i < 4; ++i) {
            PdsBlockSpec b = block(i, std::vector<double>(4 * (i + 1), i + 1), 0);
            b.enc = PdsSampleType::Byte;
            desc.blocks.push_back(b);
        }
        PdsFile f = make_pds(desc);
        const std::uint32_t offsets[] = {f.data_at[0], f.data_at[0], f.data_at[1], f.data_at[2]};
        for (std::size_t j = 0; j < 4; ++j)
            put(f.bytes, f.index_at + 16 + 64 * j + 40, offsets[j], 4);
        return f;
    }();
    // The first seed mixes types, rates, a qualifier, calibrations and an id beyond the table in
    // one file, so that many paths of the reader start from valid input. The second leads into the
    // offset repair.
    const std::pair<const char*, PdsFile> seeds[] = {
        {"mixed.pds", make_pds({.names = {{u"Speed", u"", 3},
                                          {u"Raw Throttle Rx", u"", 5},
                                          {u"Throttle", u"Front", 6}},
                                .blocks = {block(0, {1, 2, 3}), i32, f32, block(0, {4, 5}, 300),
                                           block(0, {6}, 0, 50), block(9, {7})},
                                .xml = pcode("Speed", 0.5, 10) +
                                       pcode("chan_9", 0.017453292519943295, 0, "Byte")})},
        {"repair.pds", repair},
    };
    for (const auto& [file, f] : seeds) {
        // Binary mode keeps the bytes as they are, and a seed of the same name from an earlier run
        // is replaced.
        std::ofstream out(std::filesystem::path(dir) / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<long>(f.bytes.size()));
    }
}

}  // namespace
