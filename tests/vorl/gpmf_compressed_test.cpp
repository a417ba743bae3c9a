// GPMF compressed payloads: the code table and decompression, on payloads encoded here.
#include <gtest/gtest.h>

#include <string>

#include "tests/vorl/mp4_writer.hpp"
#include "vorl-gpmf/compressed.hpp"

using namespace mp4w;

namespace {

// Appends bit strings most significant bit first.
struct Bits {
    Buf bytes;
    std::size_t n = 0;
    Bits& put(std::string_view s) {
        for (char c : s) {
            if (n % 8 == 0) bytes.push_back(0);
            if (c == '1') bytes.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
            ++n;
        }
        return *this;
    }
    Bits& word(unsigned v, int len) {
        std::string s;
        for (int i = len - 1; i >= 0; --i) s.push_back((v >> i) & 1 ? '1' : '0');
        return put(s);
    }
    Bits& end() {
        word(0xE3C5, 16);
        while (n % 16) put("0");
        return *this;
    }
};

// A compressed payload: header, first structure, then per channel a quantiser, padding to an
// even position and its code stream.
struct Channel {
    unsigned quantiser;
    Bits codes;
};
Buf payload(char type, std::uint8_t size, std::uint16_t repeat, const Buf& first,
            const std::vector<Channel>& channels) {
    Buf p;
    u8(p, static_cast<std::uint8_t>(type)), u8(p, size), u16(p, repeat);
    append(p, first);
    const bool word = type != 'b' && type != 'B';
    for (const Channel& c : channels) {
        word ? u16(p, c.quantiser) : u8(p, c.quantiser);
        if (p.size() % 2) p.push_back(0);
        append(p, c.codes.bytes);
    }
    return p;
}

std::vector<int> words16(const DecompressedPayload& d) {
    std::vector<int> out;
    for (std::size_t i = 0; i + 1 < d.bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(d.bytes[i] << 8 | d.bytes[i + 1]));
    return out;
}

Buf be16s(std::initializer_list<int> v) {
    Buf b;
    for (int x : v) u16(b, static_cast<std::uint16_t>(x));
    return b;
}

}  // namespace

TEST(GpmfCodeTable, Windows) {
    const GpmfCodeTable& t = gpmf_code_table();
    struct Case {
        const char* name;
        unsigned window;
        GpmfCode::Kind kind;
        unsigned bits, run;
        bool has_value;
        int delta;
    } cases[] = {
        {"all zeros", 0x0000, GpmfCode::Value, 16, 16, false, 0},
        {"+1", 0x8000, GpmfCode::Value, 3, 0, true, 1},
        {"zero then +1", 0x4000, GpmfCode::Value, 4, 1, true, 1},
        {"run 128 and six zeros", 0xFF40, GpmfCode::Value, 16, 134, false, 0},
        {"run 16 then +2", 0b1111110110000000, GpmfCode::Value, 12, 16, true, 2},
        {"+4", 0b1110100000000000, GpmfCode::Value, 6, 0, true, 4},
        {"-4", 0b1110110000000000, GpmfCode::Value, 6, 0, true, -4},
        {"+38", 0b1110001111000110, GpmfCode::Value, 16, 0, true, 38},
        {"escape", 0xE3C4, GpmfCode::Escape, 16, 0, false, 0},
        {"end", 0xE3C5, GpmfCode::End, 16, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GpmfCode& e = t[c.window];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.bits, c.bits);
        EXPECT_EQ(e.run, c.run);
        EXPECT_EQ(e.has_value, c.has_value);
        EXPECT_EQ(e.delta, c.delta);
    }
    // Every window decodes, and every code moves the stream on.
    for (unsigned w = 0; w < 65536; ++w) {
        ASSERT_GE(t[w].bits, 1) << w;
        ASSERT_LE(t[w].bits, 16) << w;
        if (t[w].kind == GpmfCode::Value) {
            ASSERT_TRUE(t[w].has_value || t[w].run > 0) << w;
        }
    }
    EXPECT_EQ(&gpmf_code_table(), &t);
}

TEST(GpmfDecompress, EndCodeRepeatsTheFirstStructure) {
    auto d = decompress_payload(
        payload('s', 4, 3, be16s({7, -9}), {{1, Bits().end()}, {1, Bits().end()}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, 's');
    EXPECT_EQ(d->size, 4);
    EXPECT_EQ(d->repeat, 3);
    EXPECT_EQ(words16(*d), (std::vector<int>{7, -9, 7, -9, 7, -9}));
}

TEST(GpmfDecompress, DeltasRunsAndEscapes) {
    // q = 3 from 100: +1, -4, a zero, then the end fills the last structure.
    Bits codes;
    codes.put("100").put("111011").put("0").end();
    auto d = decompress_payload(payload('s', 2, 5, be16s({100}), {{3, codes}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(words16(*d), (std::vector<int>{100, 103, 91, 91, 91}));

    // A run of 16 with +2: the 16 run structures and the next all take m + 2q.
    codes = Bits();
    codes.put("1111110").put("11000").end();
    d = decompress_payload(payload('S', 2, 20, be16s({10}), {{5, codes}}));
    ASSERT_TRUE(d);
    std::vector<int> expected(20, 20);
    expected[0] = 10;
    EXPECT_EQ(words16(*d), expected);

    // An escape with 0xFFFE adds q × 65534, that is −2q after wrapping.
    codes = Bits();
    codes.word(0xE3C4, 16).word(0xFFFE, 16).end();
    d = decompress_payload(payload('s', 2, 2, be16s({50}), {{4, codes}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(words16(*d), (std::vector<int>{50, 42}));

    // Byte words: a signed escape byte and wrapping at 8 bits.
    codes = Bits();
    codes.word(0xE3C4, 16).word(0xFE, 8).put("100").end();
    d = decompress_payload(payload('b', 1, 4, {5}, {{10, codes}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, (Buf{5, static_cast<std::uint8_t>(-15), static_cast<std::uint8_t>(-5),
                             static_cast<std::uint8_t>(-5)}));
    codes = Bits();
    codes.put("100").end();
    d = decompress_payload(payload('B', 1, 2, {250}, {{10, codes}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, (Buf{250, 4}));
}

TEST(GpmfDecompress, ChannelsFollowEachOther) {
    // Two 16-bit channels of an "l" element: the second block starts at the word after the
    // first channel's end code.
    Bits first, second;
    first.put("100").end();             // +1 × 2
    second.put("1100").put("1").end();  // −2 × 7
    Buf head;
    u32(head, 0x00010005);
    auto d = decompress_payload(payload('L', 4, 2, head, {{2, first}, {7, second}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, (Buf{0, 1, 0, 5, 0, 3, 0xFF, 0xF7}));
}

TEST(GpmfDecompress, RefusedPayloads) {
    Bits end;
    end.end();
    Bits runaway;
    runaway.put("100");  // no end code: zero bits decode as runs past the last structure
    Bits overflow;
    overflow.put("1111111101").put("0").end();  // a run of 129 into 3 structures
    struct Case {
        const char* name;
        Buf bytes;
    } cases[] = {
        {"float payload", payload('f', 4, 2, Buf(4, 0), {{1, end}})},
        {"seven bytes", Buf{'s', 2, 0, 1, 0, 0, 0}},
        {"no structures", payload('s', 2, 0, be16s({1}), {{1, end}})},
        {"structure holds no channel", payload('s', 1, 4, {1}, {{1, end}})},
        {"missing end code", payload('s', 2, 4, be16s({1}), {{1, runaway}})},
        {"first structure cut", Buf{'s', 8, 0, 1, 0, 0, 0, 0}},
        {"quantiser outside the data", Buf{'s', 4, 0, 2, 0, 1, 0, 2}},
        {"write past the output", payload('s', 2, 3, be16s({1}), {{1, overflow}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decompress_payload(c.bytes));
    }
    // An output larger than allowed is refused before it is made.
    const Buf big = payload('s', 254, 65535, Buf(254, 0), std::vector<Channel>(127, {1, end}));
    EXPECT_TRUE(decompress_payload(big));
    EXPECT_FALSE(decompress_payload(big, 1u << 20));
}
