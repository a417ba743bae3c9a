// MoTeC .ld reader: files written by a generator from a table of channels, read back and
// compared; header, chain and channel errors; scaling, long names, duplicates, dates; the real
// sample recording.
#include "formats/motec.hpp"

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
#include <optional>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/fixtures.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// ---- Fixture generator -------------------------------------------------------------------------

// One channel to write. `raw` values are encoded by (size, type word): i16 or i32 for the
// integer words 0, 3, 5, f32 for (4, 7); any other pair writes zero bytes of `size` per sample.
struct LdChan {
    std::string name;  // Latin-1 bytes, at most 32 written
    std::string unit;  // at most 12
    std::uint16_t rate = 10;
    std::uint16_t size = 2;
    std::uint16_t type = 3;
    // The expected values in SampleTypesAndScaling follow (raw / div / 10^exp + shift) * mult. The
    // defaults 0, 1, 1, 0 leave a sample as stored, while a div of 0 is an error for a channel
    // that has samples.
    std::int16_t shift = 0, mult = 1, div = 1, exp = 0;
    // Numbers as stored in the file, before scaling. A double holds i16, i32 and f32 values
    // exactly, so one vector serves the three encodings.
    std::vector<double> raw;
    std::string tail;  // bytes written right after the 104-byte record
};

// A whole file to generate. The date and time defaults are well-formed, so a test that does not
// concern the start date can ignore them.
struct LdSpec {
    std::vector<LdChan> channels;
    std::string date = "23/11/2005";
    std::string time = "09:53:00";
    // Written to the header as it stands, without touching the chain, so a test can make the
    // header disagree with the records. 0 is a value of its own and differs from leaving it unset.
    std::optional<std::uint16_t> declared;  // default: the number of channels
};

struct LdFile {
    std::vector<std::uint8_t> bytes;
    // Tests add a field offset to these to patch one value in place: +0 is the back-pointer, +4
    // the next pointer, +8 the data offset, +12 the sample count.
    std::vector<std::uint32_t> records;  // offset of each record
    std::uint32_t data_offset = 0;
};

// Little-endian and without bounds checks: the buffer must already reach at + 1. make_ld sizes the
// whole file first, so these helpers never grow it.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
// Writes no terminator. Shorter text ends in the zeros already in the buffer, while text that
// fills the width runs straight into the next field. The name and date tests depend on both cases.
void put_text(std::vector<std::uint8_t>& b, std::size_t at, std::string_view s, std::size_t width) {
    std::memcpy(b.data() + at, s.data(), std::min(s.size(), width));
}

constexpr std::uint32_t kFirstRecord = 0x100;

// Builds the file in two passes: the first fixes the record offsets, since each record stores its
// successor's, and the second writes the fields. The layout is a header up to 0x100, the records
// with their tails, a 16-byte gap, then the samples. Two channels without tails sit at 0x100 and
// 0x168, with data at 0x1E0.
LdFile make_ld(const LdSpec& desc) {
    LdFile f;
    std::uint32_t at = kFirstRecord;
    for (const auto& c : desc.channels) {
        f.records.push_back(at);
        at += 104 + static_cast<std::uint32_t>(c.tail.size());
    }
    f.data_offset = at + 16;
    std::size_t total = f.data_offset;
    for (const auto& c : desc.channels) total += c.raw.size() * c.size;
    // The zero fill matters: it pads short text, fills the gap before the data and supplies the
    // samples of types the generator cannot encode.
    f.bytes.assign(total, 0);
    auto& b = f.bytes;
    put32(b, 0, 0x40);
    put32(b, 8, desc.channels.empty() ? f.data_offset - 16 : kFirstRecord);
    put32(b, 12, f.data_offset);
    put16(b, 86, desc.declared.value_or(static_cast<std::uint16_t>(desc.channels.size())));
    put_text(b, 94, desc.date, 16);
    put_text(b, 126, desc.time, 16);
    // Write cursor for the samples, carried across channels, so each channel's block starts where
    // the previous one ended.
    std::uint32_t data = f.data_offset;
    for (std::size_t i = 0; i < desc.channels.size(); ++i) {
        const LdChan& c = desc.channels[i];
        const std::uint32_t r = f.records[i];
        // The records form a doubly linked list of absolute file offsets, with 0 as the
        // back-pointer of the first record and the next pointer of the last.
        put32(b, r + 0, i == 0 ? 0 : f.records[i - 1]);
        put32(b, r + 4, i + 1 < desc.channels.size() ? f.records[i + 1] : 0);
        put32(b, r + 8, data);
        put32(b, r + 12, static_cast<std::uint32_t>(c.raw.size()));
        put16(b, r + 18, c.type);
        put16(b, r + 20, c.size);
        put16(b, r + 22, c.rate);
        put16(b, r + 24, static_cast<std::uint16_t>(c.shift));
        put16(b, r + 26, static_cast<std::uint16_t>(c.mult));
        put16(b, r + 28, static_cast<std::uint16_t>(c.div));
        put16(b, r + 30, static_cast<std::uint16_t>(c.exp));
        put_text(b, r + 32, c.name, 32);
        // At most 7 characters, so a zero byte always ends this 8-byte field. It directly follows
        // the 32-byte name, so a name that fills its field has the short name right behind it
        // instead of a zero.
        put_text(b, r + 64, c.name.substr(0, 7), 8);  // the short name
        put_text(b, r + 72, c.unit, 12);
        put_text(b, r + 104, c.tail, c.tail.size());
        for (double v : c.raw) {
            const bool integer = c.type == 0 || c.type == 3 || c.type == 5;
            // A pair with no branch here writes nothing, yet the cursor still advances by its
            // size. The file then stays long enough, and the reader's complaint is about the type
            // rather than about missing data.
            if (c.size == 2 && integer) {
                // The step through int16_t is needed because converting a negative double straight
                // to an unsigned type is undefined. With it, -1 becomes 0xFFFF.
                put16(b, data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
            } else if (c.size == 4 && integer) {
                put32(b, data, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
            } else if (c.size == 4 && c.type == 7) {
                put32(b, data, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
            }
            data += c.size;
        }
    }
    return f;
}

// Shortcut for an i16 channel with no unit and identity scaling; callers change size, type or
// scaling on the returned value.
LdChan chan(std::string name, std::vector<double> raw, std::uint16_t rate = 10) {
    return LdChan{.name = std::move(name), .rate = rate, .raw = std::move(raw)};
}

Result<SessionData> read(const LdFile& f) { return read_motec_ld(Bytes(f.bytes), "mem.ld"); }

// Sets the global message language for a scope and restores the previous one on exit, including
// when a failed ASSERT returns early. Guards can nest, because each remembers the value it
// replaced.
struct LangGuard {
    explicit LangGuard(std::uint8_t lang) : old(LANG.load()) { LANG.store(lang); }
    ~LangGuard() { LANG.store(old); }
    std::uint8_t old;
};

// The exact error text of a read in French and in English.
template <class F>
void expect_error(F read_call, const std::string& fr, const std::string& en) {
    // 0 selects French and 1 English. The read runs again for each language, with the guard
    // already in place, because the error comes back as finished text.
    for (auto [lang, want] : {std::pair<std::uint8_t, std::string>{0, fr}, {1, en}}) {
        LangGuard g(lang);
        SCOPED_TRACE(lang == 1 ? "english" : "french");
        const auto res = read_call();
        ASSERT_FALSE(res.has_value());
        EXPECT_EQ(res.error(), want);
    }
}

// A successful read returns the marker "(read)", so a comparison with an expected error fails with
// a readable message instead of accessing a missing error.
std::string english_error(const LdFile& f) {
    LangGuard g(1);
    auto res = read(f);
    return res ? std::string("(read)") : res.error();
}

// ---- Header, chain and channel errors ----------------------------------------------------------

TEST(MotecLd, HeaderErrors) {
    const LdFile good = make_ld({.channels = {chan("a", {1, 2})}});
    // Proves the unmodified file reads, so each failure below comes from its one change.
    ASSERT_TRUE(read(good).has_value());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Applies one change to a fresh copy of the good file, so the cases cannot affect each other.
    auto with = [&](auto change) {
        auto b = good.bytes;
        change(b);
        return b;
    };
    // The last header pointer occupies bytes 12 to 15, so a 15-byte file cuts it short. The good
    // file has 380 bytes (data at 376 plus two i16 samples), so the data offset one past the end
    // is 381. All the cases share a single message.
    const Case cases[] = {
        {"15 bytes", std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 15)},
        {"marker 0x41", with([](auto& b) { b[0] = 0x41; })},
        {"first record at 103", with([](auto& b) { put32(b, 8, 103); })},
        {"data offset equal to the first record",
         with([&](auto& b) { put32(b, 12, kFirstRecord); })},
        {"data offset one past the end",
         with([&](auto& b) { put32(b, 12, static_cast<std::uint32_t>(b.size() + 1)); })},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error([&] { return read_motec_ld(Bytes(c.bytes), "x"); },
                     "Pas un fichier MoTeC .ld (marqueur ou pointeurs invalides).",
                     "Not a MoTeC .ld file (bad marker or pointers).");
    }
}

TEST(MotecLd, ChainErrors) {
    // Two channels are the smallest chain with a link to break. The offsets are asserted next
    // because the expected messages spell them out.
    const LdFile two = make_ld({.channels = {chan("a", {1}), chan("b", {2})}});
    const std::uint32_t r0 = two.records[0], r1 = two.records[1];
    ASSERT_EQ(r0, 0x100u);
    ASSERT_EQ(r1, 0x168u);

    auto patched = [&](std::size_t at, std::uint32_t v) {
        LdFile f = two;
        put32(f.bytes, at, v);
        return f;
    };
    // Each text once in both languages.
    expect_error([&] { return read(patched(r1 + 0, 0)); },
                 "Chaînage des canaux incohérent à 0x168 (retour 0x0, attendu 0x100).",
                 "Inconsistent channel chain at 0x168 (back-pointer 0x0, expected 0x100).");
    // A record pointing at itself. Requiring each next offset to be larger than the current one is
    // also what keeps a looping chain from being walked forever.
    expect_error([&] { return read(patched(r1 + 4, r1)); },
                 "Chaînage des canaux non croissant à 0x168 (suivant 0x168).",
                 "Channel chain does not advance at 0x168 (next 0x168).");
    // A 104-byte record at size - 103 would end one byte past the file. Here that is 484 - 103 =
    // 381, which still lies after the second record at 360, so the chain advances and the bounds
    // check is the one that fails.
    const auto outside = static_cast<std::uint32_t>(two.bytes.size() - 103);
    expect_error([&] { return read(patched(r1 + 4, outside)); },
                 rfmt("Enregistrement de canal hors du fichier (offset {:#x}).", outside),
                 rfmt("Channel record lies outside the file (offset {:#x}).", outside));

    struct Case {
        const char* name;
        LdFile file;
        std::string error;
    };
    // The far pointer 0xFFFFFFF0 plus 104 would wrap to 0x58 in 32 bits and look as if it were
    // inside the file, so the case needs a wider sum to be refused.
    const Case cases[] = {
        {"next points to an earlier record", patched(r1 + 4, r0),
         "Channel chain does not advance at 0x168 (next 0x100)."},
        {"first record with a back-pointer", patched(r0 + 0, 0x20),
         "Inconsistent channel chain at 0x100 (back-pointer 0x20, expected 0x0)."},
        {"next far past the end", patched(r1 + 4, 0xFFFFFFF0u),
         "Channel record lies outside the file (offset 0xfffffff0)."},
        {"first record past the end",
         [&] {
             LdFile f = make_ld({.channels = {chan("a", {1})}});
             // Leaves 359 bytes where the record at 256 needs 360. The data offset must be lowered
             // as well: its original value, 376, would lie past the new end and raise the header
             // error before the record is looked at.
             f.bytes.resize(kFirstRecord + 103);
             put32(f.bytes, 12, kFirstRecord + 50);
             return f;
         }(),
         "Channel record lies outside the file (offset 0x100)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(english_error(c.file), c.error);
    }
}

TEST(MotecLd, ChannelErrors) {
    expect_error(
        [] {
            // The channel before it is valid, which shows that one bad channel fails the whole
            // read instead of being dropped.
            return read(make_ld({.channels = {chan("ok", {1}), chan("Speed", {1}, 0)}}));
        },
        "Canal « Speed » : cadence nulle.", "Channel “Speed”: zero sample rate.");
    expect_error(
        [] {
            LdChan c = chan("Rpm", {1, 2});
            c.size = 2;
            c.type = 7;
            return read(make_ld({.channels = {c}}));
        },
        "Canal « Rpm » : type d'échantillon inconnu (taille 2, type 7).",
        "Channel “Rpm”: unknown sample type (size 2, type 7).");
    expect_error(
        [] {
            LdChan c = chan("Gear", {1, 2});
            c.div = 0;
            c.exp = 1;
            return read(make_ld({.channels = {c}}));
        },
        "Canal « Gear » : facteur d'échelle nul.", "Channel “Gear”: zero scale factor.");
    LdFile cut = make_ld({.channels = {chan("Lambda", {1, 2, 3})}});
    // Three i16 samples start at 376 and should end at 382 (0x17e), but the file now has 381
    // bytes. The message gives the end the data needed, hence the + 1 below.
    cut.bytes.pop_back();  // the data area ends one byte early
    const std::size_t end = cut.bytes.size() + 1;
    expect_error([&] { return read(cut); },
                 rfmt("Canal « Lambda » : données hors du fichier (fin attendue {:#x}).", end),
                 rfmt("Channel “Lambda”: data lies outside the file (expected end {:#x}).", end));
    // Channels without samples are skipped without an error, so a file holding nothing else ends
    // with no channel at all and is refused for that reason.
    expect_error(
        [] {
            return read(make_ld({.channels = {chan("a", {}), chan("b", {})}}));
        },
        "Aucun canal exploitable dans ce fichier MoTeC.", "No usable channel in this MoTeC file.");

    struct Case {
        const char* name;
        LdSpec desc;
        std::string error;  // empty: reads
    };
    auto typed = [](std::uint16_t size, std::uint16_t type) {
        LdChan c = chan("T", {1});
        c.size = size;
        c.type = type;
        return c;
    };
    // The zero-rate pair shows two rules: a rate of 0 is accepted when there are no samples, and
    // otherwise it stops the read before the unknown type of the next channel is reported. Type
    // word 0x107 has 7 in its low byte, so it is refused only if the full 16 bits are compared.
    const Case cases[] = {
        {"0 samples at rate 0 is skipped",
         {.channels = {chan("empty", {}, 0), chan("x", {1})}},
         ""},
        {"rate 0 ends the reading before later channels",
         {.channels = {chan("z", {1}, 0), typed(3, 3)}},
         "Channel “z”: zero sample rate."},
        {"size 1",
         {.channels = {typed(1, 3)}},
         "Channel “T”: unknown sample type (size 1, type 3)."},
        {"type word 1",
         {.channels = {typed(4, 1)}},
         "Channel “T”: unknown sample type (size 4, type 1)."},
        {"size 8 float",
         {.channels = {typed(8, 7)}},
         "Channel “T”: unknown sample type (size 8, type 7)."},
        {"type word 0x107",
         {.channels = {typed(4, 0x107)}},
         "Channel “T”: unknown sample type (size 4, type 263)."},
        {"integer words 0 and 5", {.channels = {typed(2, 0), typed(4, 5)}}, ""},
        {"zero divisor with identity fields otherwise",
         [] {
             LdChan c = chan("d", {1});
             // Shift, multiplier and exponent stay neutral, so a shortcut for unscaled channels
             // must look at the divisor too.
             c.div = 0;
             return LdSpec{.channels = {c}};
         }(),
         "Channel “d”: zero scale factor."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LdFile f = make_ld(c.desc);
        if (c.error.empty()) {
            // english_error reads the file again just to print the reason when the first read
            // fails.
            EXPECT_TRUE(read(f).has_value()) << english_error(f);
        } else {
            EXPECT_EQ(english_error(f), c.error);
        }
    }
}

TEST(MotecLd, DataOffsetOverflowIsRefused) {
    // A sample offset near 4 GiB with a large count must not wrap around.
    LdFile f = make_ld({.channels = {chan("big", {1})}});
    // 0xFFFFFFF0 plus 0xFFFFFFFF samples of 2 bytes gives 0x2ffffffee. A 32-bit sum would give
    // 0xffffffee, so the exact number in the message shows that the arithmetic is wider.
    put32(f.bytes, f.records[0] + 8, 0xFFFFFFF0u);
    put32(f.bytes, f.records[0] + 12, 0xFFFFFFFFu);
    EXPECT_EQ(english_error(f),
              "Channel “big”: data lies outside the file (expected end 0x2ffffffee).");
}

// ---- Samples, scaling, rates
// ---------------------------------------------------------------------

TEST(MotecLd, SampleTypesAndScaling) {
    struct Case {
        const char* name;
        LdChan chan;
        std::vector<double> want;
    };
    // The scaling array is in the order shift, multiplier, divisor, exponent, as in the case
    // names.
    auto c = [](std::uint16_t size, std::uint16_t type, std::vector<double> raw,
                std::array<std::int16_t, 4> scaling = {0, 1, 1, 0}) {
        return LdChan{.name = "c",
                      .size = size,
                      .type = type,
                      .shift = scaling[0],
                      .mult = scaling[1],
                      .div = scaling[2],
                      .exp = scaling[3],
                      .raw = std::move(raw)};
    };
    // The (5, 2, 10, 1) case pins the order of operations: 1000 / 10 = 100, / 10^1 = 10, + 5 = 15,
    // * 2 = 30. Adding the shift last would give 25. In the same way -7 is (10 - 3) * -1, and the
    // scaled f32 is (1.5 / 2 + 1) * 2 = 3.5.
    const Case cases[] = {
        {"i16 as stored", c(2, 3, {0, 1, -1, 32767, -32768}), {0, 1, -1, 32767, -32768}},
        {"i16, type word 0", c(2, 0, {-5, 6}), {-5, 6}},
        {"i32 as stored", c(4, 3, {2147483647, -2147483648.0, 7}), {2147483647, -2147483648.0, 7}},
        {"i32, type word 5", c(4, 5, {-100000}), {-100000}},
        {"f32 as stored", c(4, 7, {0.5, -1.25, 3.0e38}), {0.5, -1.25, static_cast<float>(3.0e38)}},
        {"(5, 2, 10, 1)", c(2, 3, {1000}, {5, 2, 10, 1}), {30}},
        {"decimal exponent 1", c(2, 3, {199, 201}, {0, 1, 1, 1}), {19.9, 20.1}},
        {"negative exponent", c(2, 3, {3, -4}, {0, 1, 1, -2}), {300, -400}},
        {"negative multiplier and shift", c(2, 3, {10}, {-3, -1, 1, 0}), {-7}},
        {"negative divisor", c(4, 3, {100}, {0, 1, -4, 0}), {-25}},
        {"f32 scaled", c(4, 7, {1.5}, {1, 2, 2, 0}), {3.5}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = read(make_ld({.channels = {k.chan}}));
        ASSERT_TRUE(s.has_value()) << s.error();
        ASSERT_EQ(s->channels.size(), 1u);
        const auto& v = s->channels[0].values;
        ASSERT_EQ(v.size(), k.want.size());
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_DOUBLE_EQ(v[i], k.want[i]) << i;
    }
}

TEST(MotecLd, EveryChannelKeepsItsOwnRate) {
    LdSpec desc;
    const std::uint16_t rates[] = {1, 2, 10, 100, 1000, 3};
    for (std::uint16_t r : rates) {
        // 2 × rate + 1 samples put the last one at index 2 × rate, which is exactly 2 s at each of
        // these rates.
        std::vector<double> raw(static_cast<std::size_t>(r) * 2 + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<double>(i);
        desc.channels.push_back(chan(rfmt("ch{}", r), raw, r));
    }
    desc.channels.push_back(chan("one sample", {5}, 7));
    auto s = read(make_ld(desc));
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_EQ(s->channels.size(), std::size(rates) + 1);
    for (std::size_t c = 0; c < std::size(rates); ++c) {
        SCOPED_TRACE(rates[c]);
        const Channel& ch = s->channels[c];
        EXPECT_EQ(ch.name, rfmt("ch{}", rates[c]));
        ASSERT_TRUE(ch.time.has_value());
        ASSERT_EQ(ch.time->size(), ch.values.size());
        // The comparison below is exact, so the reader must multiply the index by the period as
        // done here. At 10 Hz, 3 * 0.1 is 0.30000000000000004, while 3 / 10 gives 0.3 and would
        // fail.
        const double dt = 1.0 / rates[c];
        for (std::size_t i = 0; i < ch.time->size(); ++i) {
            EXPECT_EQ((*ch.time)[i], static_cast<double>(i) * dt);
            EXPECT_EQ(ch.values[i], static_cast<double>(i));
        }
        EXPECT_EQ(ch.filter.kind, Filter::Kind::None);
        EXPECT_FALSE(ch.computed);
        EXPECT_FALSE(ch.formula.has_value());
    }
    // A single sample gets a time axis of one point at 0, whatever its rate.
    EXPECT_EQ(*s->channels.back().time, std::vector<double>{0.0});
    // The longest duration: 2 s for every channel at 2 × rate + 1 samples.
    EXPECT_EQ(s->time, (std::vector<double>{0.0, 2.0}));
    EXPECT_FALSE(s->epoch_utc.has_value());
    EXPECT_EQ(s->source, "mem.ld");
    EXPECT_TRUE(s->warnings.empty());
}

TEST(MotecLd, OneSampleChannelsGiveTheMinimalTimeBase) {
    auto s = read(make_ld({.channels = {chan("a", {1}), chan("b", {2}, 1000)}}));
    ASSERT_TRUE(s.has_value());
    // Both channels last 0 s, so the session's end is raised to 1e-6 to keep its two time points
    // distinct.
    EXPECT_EQ(s->time, (std::vector<double>{0.0, 1e-6}));
}

TEST(MotecLd, EmptyChannelsAreSkippedButCounted) {
    LdSpec desc{.channels = {chan("a", {1}), chan("none", {}), chan("b", {2})}};
    auto s = read(make_ld(desc));
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->channels.size(), 2u);
    EXPECT_EQ(s->channels[1].name, "b");
    EXPECT_TRUE(s->warnings.empty());  // three records walked, three declared
}

// ---- Names, units, warnings -------------------------------------------------------------------

TEST(MotecLd, UnitsAndLatin1) {
    LdChan temp = chan("Temp", {1});
    // The literal is split because a hex escape takes in every hex digit that follows: "\xB0C"
    // would be read as one oversized escape. The same goes for "\x96" before the letter b.
    temp.unit =
        "\xB0"
        "C";
    LdChan dash = chan(
        "a\x96"
        "b",
        {1});
    LdChan bare = chan("bare", {1});
    auto s = read(make_ld({.channels = {temp, dash, bare}}));
    ASSERT_TRUE(s.has_value());
    ASSERT_TRUE(s->channels[0].cal.has_value());
    // Each Latin-1 byte maps to the code point of the same number, so 0xB0 becomes U+00B0. Byte
    // 0x96 below becomes the control character U+0096, not the dash it stands for in Windows-1252.
    EXPECT_EQ(s->channels[0].cal->unit, "\u00B0C");
    EXPECT_EQ(s->channels[0].cal->scale, 1.0);
    EXPECT_EQ(s->channels[0].cal->offset, 0.0);
    EXPECT_EQ(s->channels[1].name, "a\u0096b");
    EXPECT_FALSE(s->channels[2].cal.has_value());  // no unit
}

TEST(MotecLd, LongNames) {
    const std::string name32 = "Engine Oil Temperature Sensor Bx";  // 32 bytes
    ASSERT_EQ(name32.size(), 32u);
    struct Case {
        const char* name;
        std::string tail;
        std::string want;
    };
    const std::string nul(1, '\0');
    // The longer name is searched for after the record's fixed fields; a search that included the
    // 32-byte name field would match there first and pick up the short name behind it. A match
    // counts if a zero byte ends it within the window and it is at most 256 bytes long (32 + 224);
    // otherwise the 32-byte name stays.
    const Case cases[] = {
        {"six more letters", "xx" + name32 + "Backup" + nul, name32 + "Backup"},
        {"first match only", name32 + "A" + nul + name32 + "BBBB" + nul, name32 + "A"},
        {"no zero byte in the window", name32 + "Backup", name32},
        {"256 bytes taken", name32 + std::string(224, 'q') + nul, name32 + std::string(224, 'q')},
        {"257 bytes ignored", name32 + std::string(225, 'q') + nul, name32},
        {"not repeated", std::string(40, 'z') + nul, name32},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LdChan c = chan(name32, {1});
        c.tail = k.tail;
        // The second channel bounds the window of the first. Its record begins with the bytes of
        // 0x100, the first of them zero, so a search running past the window would end "Backup"
        // there and fail the case without a zero byte.
        auto s = read(make_ld({.channels = {c, chan("next", {2})}}));
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_EQ(s->channels[0].name, k.want);
        EXPECT_EQ(s->channels[1].name, "next");
    }

    // The window of the last record ends at the data area; a name shorter than 32 bytes is never
    // searched for.
    LdChan last = chan(name32, {1});
    last.tail = name32 + "Tail" + nul;
    LdChan short_name = chan("Short", {1});
    // The tail does begin with the channel's name, so "Short" is kept because of the length rule
    // and not for lack of a match.
    short_name.tail = "Short name with more" + nul;
    auto s = read(make_ld({.channels = {short_name, last}}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->channels[0].name, "Short");
    EXPECT_EQ(s->channels[1].name, name32 + "Tail");
}

TEST(MotecLd, DuplicateNamesAndDeclaredCount) {
    // Warnings are text fixed at read time, so the language must be set before the read.
    LangGuard english(1);
    LdSpec desc{
        .channels = {chan("Speed", {1}), chan("Rpm", {1}), chan("Speed", {2}), chan("Speed", {3})},
        .declared = 5};
    auto s = read(make_ld(desc));
    ASSERT_TRUE(s.has_value());
    std::vector<std::string> names;
    for (const auto& c : s->channels) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Rpm", "Speed (2)", "Speed (3)"}));
    EXPECT_EQ(s->channels[3].values, std::vector<double>{3});
    // The order is part of what is tested: the count mismatch comes first, then one warning per
    // renamed channel in file order. The numbering continues from the first use of the name,
    // giving (2) and then (3).
    ASSERT_EQ(s->warnings.size(), 3u);
    EXPECT_EQ(s->warnings[0], "Header declares 5 channels, 4 read — the file may be damaged.");
    EXPECT_EQ(s->warnings[1], "Two channels named “Speed”: the duplicate becomes “Speed (2)”.");
    EXPECT_EQ(s->warnings[2], "Two channels named “Speed”: the duplicate becomes “Speed (3)”.");
    {
        // Nested guard: when this block ends the language goes back to English for the rest of the
        // test.
        LangGuard g(0);
        auto fr = read(make_ld(desc));
        ASSERT_TRUE(fr.has_value());
        EXPECT_EQ(fr->warnings[0],
                  "L'en-tête annonce 5 canaux, 4 lus — fichier possiblement altéré.");
        EXPECT_EQ(fr->warnings[2],
                  "Deux canaux nommés « Speed » : le doublon devient « Speed (3) ».");
    }
    // A renamed duplicate is not compared again: "Speed (2)" read from the file stays as it is.
    auto again =
        read(make_ld({.channels = {chan("Speed", {1}), chan("Speed", {1}), chan("Speed (2)", {1})},
                      .declared = 0}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->channels[2].name, "Speed (2)");
    // The one warning is for the second "Speed".
    EXPECT_EQ(again->warnings.size(), 1u);  // a declared count of 0 never warns
}

// ---- Start date
// ----------------------------------------------------------------------------------

TEST(MotecLd, StartDate) {
    struct Case {
        const char* name;
        std::string date, time;
        std::optional<double> want;
    };
    // Day first wins whenever it is valid: "05/06/2021" is 5 June, and "1/2/2003" is 1 February.
    // "12/25/2021" has no month 25, so it falls back to 25 December. "31/02/2021" fails both ways.
    // The field is taken as UTC without any shift.
    const Case cases[] = {
        {"day first", "05/06/2021", "10:20:30", 1622888430.0},
        {"month first when the day-first form fails", "12/25/2021", "00:00:00", 1640390400.0},
        {"sample file", "23/11/2005", "09:53:00", 1132739580.0},
        {"surrounding spaces", " 01/02/2003 ", " 04:05:06", 1044072306.0},
        {"no leading zeros", "1/2/2003", "4:5:6", 1044072306.0},
        {"empty date", "", "10:00:00", std::nullopt},
        {"empty time", "05/06/2021", "", std::nullopt},
        {"no such date", "31/02/2021", "10:00:00", std::nullopt},
        {"full field without a zero byte", "05/06/2021xxxxxx", "10:00:00", std::nullopt},
        {"text after the time", "05/06/2021", "10:00:00 pm", std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = read(make_ld({.channels = {chan("a", {1})}, .date = k.date, .time = k.time}));
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->epoch_hint_utc, k.want);
        // The header's date is offered just as a hint; the session's real epoch stays unset even
        // when the date parses.
        EXPECT_FALSE(s->epoch_utc.has_value());
    }
}

// ---- Files -------------------------------------------------------------------------------------

TEST(MotecLd, MissingFile) {
    LangGuard g(1);
    auto s = read_motec_ld(std::filesystem::path("/nonexistent/folder/run.ld"));
    ASSERT_FALSE(s.has_value());
    // rfind with position 0 tests for a prefix, so what follows the prefix in the message is left
    // open.
    EXPECT_EQ(s.error().rfind("Cannot open file: ", 0), 0u) << s.error();
}

TEST(MotecLd, ReadsFromAPath) {
    const LdFile f = make_ld({.channels = {chan("a", {1, 2, 3})}});
    // The process id keeps test processes that run at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      rfmt("ostrale_motec_test_{}.ld", static_cast<long>(::getpid()));
    {
        // The inner scope closes the stream, which flushes it, before the file is read back.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<long>(f.bytes.size()));
    }
    auto s = read_motec_ld(path);
    // Removed before the assertions, so a failed read does not leave the file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->source, path.string());
    EXPECT_EQ(s->channels[0].values, (std::vector<double>{1, 2, 3}));
}

// A file large enough to be decoded on several workers: every sample buffer is taken on the
// calling thread before the workers start (taking one changes the memory map, which would hold up
// the other workers' page faults), so the workers allocate nothing; the samples are the file's,
// read from bytes and from a path.
TEST(MotecLd, LargeFileBuffersAreTakenBeforeTheWorkersStart) {
    LdSpec desc;
    constexpr std::size_t kSamples = 400000;  // 8 channels of 2 or 4 bytes: over 4 MB of samples
    for (int k = 0; k < 8; ++k) {
        // Rates cycle through 100, 200 and 400 Hz. Sizes alternate between 2 and 4 bytes, and
        // channels 3 and 7 are f32, so one file mixes the three encodings.
        LdChan c = chan("ch" + std::to_string(k), {}, static_cast<std::uint16_t>(100 << (k % 3)));
        c.size = k % 2 ? 4 : 2;
        c.type = k % 4 == 3 ? 7 : 3;
        // A different length for each channel, from 400000 down to 393000, so a buffer sized for
        // the wrong channel shows up in the comparison.
        c.raw.resize(kSamples - 1000 * k);
        // Values run from -15000 to 14999, which fit i16 and are exact in f32, so the result can
        // be compared for equality. The conversion to double comes before the subtraction because
        // the index arithmetic is unsigned and would wrap below zero.
        for (std::size_t i = 0; i < c.raw.size(); ++i)
            c.raw[i] = static_cast<double>((i * 37 + k) % 30000) - 15000;
        desc.channels.push_back(std::move(c));
    }
    const LdFile f = make_ld(desc);
    const auto path = std::filesystem::temp_directory_path() /
                      rfmt("ostrale_motec_large_{}.ld", static_cast<long>(::getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<long>(f.bytes.size()));
    }
    for (const bool from_path : {false, true}) {
        SCOPED_TRACE(from_path ? "path" : "bytes");
        // The optional lets the read happen inside the measured call while its result outlives it;
        // *s is the Result and **s the session.
        std::optional<Result<SessionData>> s;
        const std::uint64_t elsewhere = allocations_elsewhere_during(
            [&] { s.emplace(from_path ? read_motec_ld(path) : read(f)); });
        ASSERT_TRUE(*s) << (*s).error();
        EXPECT_EQ(elsewhere, 0u);
        const SessionData& got = **s;
        ASSERT_EQ(got.channels.size(), desc.channels.size());
        for (std::size_t k = 0; k < desc.channels.size(); ++k) {
            EXPECT_EQ(got.channels[k].values, desc.channels[k].raw) << desc.channels[k].name;
            const TimeBase& t = *got.channels[k].time;
            ASSERT_EQ(t.size(), desc.channels[k].raw.size());
            EXPECT_EQ(t[t.size() - 1], static_cast<double>(t.size() - 1) *
                                           (1.0 / static_cast<double>(desc.channels[k].rate)));
        }
    }
    std::filesystem::remove(path);
}

TEST(MotecLd, SampleRecording) {
    const std::filesystem::path path =
        std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    // The recording is not required: without it the test is skipped rather than failed.
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_EQ(s->channels.size(), 78u);
    EXPECT_TRUE(s->warnings.empty());
    EXPECT_EQ(s->epoch_hint_utc, 1132739580.0);  // 23/11/2005 09:53:00
    std::size_t samples = 0;
    for (const auto& c : s->channels) samples += c.values.size();
    // A total over the whole file, which catches a wrong count in channels the table below does
    // not list.
    EXPECT_EQ(samples, 592470u);

    struct Fact {
        std::size_t index;
        const char* name;
        const char* unit;
        double rate;
        std::size_t count;
    };
    const Fact facts[] = {
        {0, "Air Temp Inlet", "C", 2, 908},
        {1, "Brake Temp FL", "C", 10, 4540},
        {77, "Steered Angle", "deg", 20, 9080},
    };
    for (const auto& f : facts) {
        SCOPED_TRACE(f.name);
        const Channel& c = s->channels[f.index];
        EXPECT_EQ(c.name, f.name);
        ASSERT_TRUE(c.cal.has_value());
        EXPECT_EQ(c.cal->unit, f.unit);
        ASSERT_EQ(c.values.size(), f.count);
        ASSERT_TRUE(c.time.has_value());
        // The second time point equals one sample period, which checks the rate read from the
        // record.
        EXPECT_EQ((*c.time)[1], 1.0 / f.rate);
    }
    const double first[] = {19.9, 19.9, 20.1, 19.9, 19.9};
    for (std::size_t i = 0; i < std::size(first); ++i) {
        EXPECT_NEAR(s->channels[0].values[i], first[i], 1e-9) << i;
    }
    double longest = 0;
    for (const auto& c : s->channels) longest = std::max(longest, c.time->back());
    EXPECT_EQ(s->time, (std::vector<double>{0.0, longest}));
    // Point 0 is at 0 s, so 908 samples at 2 Hz end at 907 / 2 = 453.5 s. Channels with a higher
    // rate may end slightly later, hence a lower bound.
    EXPECT_GE(longest, 453.5);  // 908 samples at 2 Hz
}

// Regenerates the seed files of the fuzz target into $OSTRALE_SEEDS_DIR:
//   motec_test --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds*'
TEST(MotecLd, DISABLED_WriteFuzzSeeds) {
    const char* dir = std::getenv("OSTRALE_SEEDS_DIR");
    ASSERT_NE(dir, nullptr);
    LdChan scaled = chan("Oil Press", {100, 200, -300}, 50);
    scaled.unit = "bar";
    // With these fields the raw value 100 reads as (100 / 10 / 10 + 5) * 2 = 12, so each scaling
    // step has an effect.
    scaled.shift = 5, scaled.mult = 2, scaled.div = 10, scaled.exp = 1;
    LdChan f32 = chan("Lat G", {0.5, -0.25}, 100);
    f32.size = 4, f32.type = 7;
    LdChan i32 = chan("Distance", {1, 100000}, 1);
    i32.size = 4;
    LdChan longname = chan("Engine Oil Temperature Sensor Bx", {7}, 1);
    // The zero is appended as a char because a zero inside the literal would end the string there;
    // without it the longer name would not be accepted.
    longname.tail = std::string("Engine Oil Temperature Sensor BxBackup") + '\0';
    // The seeds cover the three sample types, scaling, a duplicate name, a declared count of 6 for
    // 5 records, a long name, an empty channel at rate 0 and a month-first date.
    const std::pair<const char*, LdSpec> seeds[] = {
        {"mixed.ld",
         {.channels = {scaled, f32, i32, chan("Speed", {1, 2, 3}, 20), chan("Speed", {4}, 20)},
          .declared = 6}},
        {"long_name.ld", {.channels = {longname, chan("none", {}, 0)}}},
        {"one.ld", {.channels = {chan("a", {1})}, .date = "12/25/2021", .time = "23:59:59"}},
    };
    for (const auto& [file, desc] : seeds) {
        const LdFile f = make_ld(desc);
        std::ofstream out(std::filesystem::path(dir) / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<long>(f.bytes.size()));
    }
}

}  // namespace
