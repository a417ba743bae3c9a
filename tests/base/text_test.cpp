/*
 * Checks the text helpers on UTF-8 input: white space and trimming, case mapping, repair of
 * invalid bytes, code point iteration, decoding from Latin-1 and UTF-16, line splitting and
 * character classes. Most tests walk a table of named cases. Invalid bytes recur throughout, since
 * the helpers must give a defined answer for them: kept by trimming, replaced by U+FFFD when
 * decoding.
 */
#include "text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00a0', U'\u1680',
                       U'\u2003', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    // The zero-width space, the byte order mark and U+180E look blank but lack the White_Space
    // property, so trimming must not remove them.
    for (char32_t c : {U'a', U'0', U'\0', U'\u200b', U'\ufeff', U'\u180e', U'_'})
        EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        const char* name;
        std::string_view in, trimmed, start, end;
    };
    // Each row gives the input and the results of trimming both ends, the start and the end. A
    // lone byte A0 would be a no-break space in Latin-1, but in UTF-8 it is a stray continuation
    // byte and stays.
    const Case cases[] = {
        {"ascii", "  ab c \t\r\n", "ab c", "ab c \t\r\n", "  ab c"},
        {"no-break and ideographic spaces", "\u00a0\u3000x\u2003", "x", "x\u2003", "\u00a0\u3000x"},
        {"only white space", " \u00a0 ", "", "", ""},
        {"empty", "", "", "", ""},
        {"zero-width space is kept", "\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b",
         "\u200bx\u200b"},
        {"invalid bytes are not white space", "\xa0x\xc2", "\xa0x\xc2", "\xa0x\xc2", "\xa0x\xc2"},
        {"non-ASCII inside", " é ü ", "é ü", "é ü ", " é ü"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim(c.in), c.trimmed);
        EXPECT_EQ(trim_start(c.in), c.start);
        EXPECT_EQ(trim_end(c.in), c.end);
    }
}

TEST(Text, FullCaseMapping) {
    struct Case {
        std::string_view in, lower, upper;
    };
    // Mappings may change the length, so they cannot be done in place: ß becomes SS, the ligature
    // ﬁ becomes FI, and U+0130 lowers to i and a combining dot. Lowering a capital sigma depends
    // on its neighbours: ς at the end of a word, σ elsewhere.
    const Case cases[] = {
        {"Hello World", "hello world", "HELLO WORLD"},
        {"straße", "straße", "STRASSE"},
        {"\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL"},
        {"ÉTÉ à Ü", "été à ü", "ÉTÉ À Ü"},
        {"ΟΔΟΣ ΣΑ", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03b1" /* final sigma, then medial */,
         "ΟΔΟΣ ΣΑ"},
        {"ﬁ", "ﬁ", "FI"},
        {"", "", ""},
        {"RPM_2", "rpm_2", "RPM_2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(to_upper(c.in), c.upper);
        EXPECT_EQ(to_lower(c.in), c.lower);
    }
}

TEST(Text, AsciiCaseHelpersLeaveOtherBytesAlone) {
    EXPECT_EQ(ascii_lower("ÉcHo.QXR"), "Écho.qxr");
    EXPECT_EQ(ascii_upper("ébc"), "éBC");
    EXPECT_TRUE(eq_ignore_ascii_case("Data.VBO", "data.vbo"));
    // The two letters differ in a byte outside ASCII, so they count as different here although
    // Unicode pairs them.
    EXPECT_FALSE(eq_ignore_ascii_case("É", "é"));
    EXPECT_FALSE(eq_ignore_ascii_case("abc", "abcd"));
    EXPECT_TRUE(ends_with_ignore_ascii_case("run.QXR", ".qxr"));
    // The text is shorter than the suffix, so the length must be checked before stepping back from
    // its end.
    EXPECT_FALSE(ends_with_ignore_ascii_case("qxr", ".qxr"));
    EXPECT_TRUE(starts_with_ignore_ascii_case("Lap_12", "lap_"));
    EXPECT_FALSE(starts_with_ignore_ascii_case("La", "lap_"));
    EXPECT_TRUE(ends_with_ignore_ascii_case("x", ""));
}

TEST(Text, LossyUtf8ReplacesMaximalSubparts) {
    struct Case {
        const char* name;
        std::string_view in, out;
    };
    // A cut-off sequence that began correctly becomes one U+FFFD: F0 9F 98 gives one. Where a byte
    // cannot follow its lead, the bytes are replaced one by one: after E0 the byte 80 is not
    // allowed, so E0 80 80 gives three.
    const Case cases[] = {
        {"valid text unchanged", "é€😀 U+FFFD \xef\xbf\xbd", "é€😀 U+FFFD \xef\xbf\xbd"},
        {"lone continuation", "a\x80z", "a\ufffdz"},
        {"truncated four-byte sequence is one replacement", "\xf0\x9f\x98", "\ufffd"},
        {"truncated then ASCII", "\xe2\x82z", "\ufffdz"},
        {"overlong two-byte is two replacements", "\xc0\x80", "\ufffd\ufffd"},
        {"overlong three-byte", "\xe0\x80\x80", "\ufffd\ufffd\ufffd"},
        {"surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
        {"F5 lead", "\xf5\x80", "\ufffd\ufffd"},
        {"two truncated sequences", "\xe2\x82\xe2\x82", "\ufffd\ufffd"},
        {"FF byte", "\xff", "\ufffd"},
        {"lead at the end", "ab\xc3", "ab\ufffd"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(from_utf8_lossy(c.in), c.out);
        // Ties the two functions together: a text is valid exactly when the repair leaves it
        // unchanged. This holds for the row with U+FFFD in its input, as that is itself valid
        // UTF-8.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(Text, CodePointIterationAndCount) {
    std::string_view s = "aé€😀\xff";
    std::vector<char32_t> got;
    std::vector<std::size_t> offsets;
    CodePoints cps(s);
    for (auto it = cps.begin(); it != cps.end(); ++it) {
        got.push_back(*it);
        offsets.push_back(it.offset());
    }
    EXPECT_EQ(got, (std::vector<char32_t>{U'a', U'é', U'€', U'😀', 0xFFFD}));
    // Offsets count bytes: the characters take 1, 2, 3 and 4 bytes, so they start at 0, 1, 3 and
    // 6, and the invalid byte, read as U+FFFD, at 10.
    EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 6, 10}));
    EXPECT_EQ(char_count(s), 5u);
    EXPECT_EQ(char_count(""), 0u);
    std::string out;
    // A surrogate and a value past U+10FFFF have no UTF-8 form and are written as U+FFFD.
    for (char32_t c : {U'a', U'é', U'😀', char32_t{0xD800}, char32_t{0x110000}}) append_utf8(out, c);
    EXPECT_EQ(out, "aé😀\ufffd\ufffd");
}

TEST(Text, Latin1IsOneCharacterPerByte) {
    const std::uint8_t raw[] = {'A', 0x00, 0x7F, 0x80, 0x9F, 0xA0, 0xE9, 0xFF};
    // The length 3 is passed because the literal holds a zero byte, at which a plain C string
    // would end. Bytes 80 to 9F map to the control characters of the same number.
    EXPECT_EQ(latin1_to_string(raw), std::string("A\0\x7f", 3) + "\u0080\u009f\u00a0é\u00ff");
    EXPECT_EQ(latin1_to_string(std::span<const std::uint8_t>()), "");
}

TEST(Text, Utf16DecodingReplacesLoneSurrogates) {
    // "é😀" then a lone high surrogate, a lone low surrogate, and "z".
    const char16_t units[] = {u'é', 0xD83D, 0xDE00, 0xD800, u'x', 0xDC00, u'z'};
    // D83D and DE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. D800 is followed by x, so it
    // is replaced alone and x is kept.
    EXPECT_EQ(utf16_to_string(units), "é😀\ufffdx\ufffdz");
    const char16_t high_at_end[] = {u'a', 0xD83D};
    EXPECT_EQ(utf16_to_string(high_at_end), "a\ufffd");

    // The same two characters as byte pairs, low byte first here and high byte first below.
    const std::uint8_t le[] = {0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x41};  // odd byte ignored
    EXPECT_EQ(utf16le_to_string(le), "é😀");
    const std::uint8_t be[] = {0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(utf16be_to_string(be), "é😀");
}

TEST(Text, SplitLinesAtLineFeeds) {
    struct Case {
        const char* name;
        std::string_view in;
        std::vector<std::string_view> lines;
    };
    // One carriage return directly before the line feed belongs to the line end, so "b\r\r\n"
    // keeps its first. A carriage return at the end of the text has no line feed after it and
    // stays.
    const Case cases[] = {
        {"crlf and lf", "a\r\nb\nc", {"a", "b", "c"}},
        {"final line feed adds no line", "a\nb\n", {"a", "b"}},
        {"empty text", "", {}},
        {"one empty line", "\n", {""}},
        {"blank lines kept", "a\n\n\nb", {"a", "", "", "b"}},
        {"lone carriage returns stay", "a\rb\r\r\nc\r", {"a\rb\r", "c\r"}},
        {"crlf only", "\r\n", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_lines(c.in), c.lines);
    }
}

TEST(Text, UnicodeClasses) {
    // U+0345 is a combining mark, not a letter, but Unicode still gives it the Alphabetic
    // property.
    for (char32_t c : {U'a', U'Z', U'é', U'Δ', U'ж', U'中', U'\u0345'})
        EXPECT_TRUE(is_alphabetic(c));
    // Numeric is wider than the decimal digits: superscripts, fractions and Roman numerals count,
    // so passing this test does not mean that an integer parser accepts the character.
    for (char32_t c : {U'0', U'²', U'½', U'Ⅻ', U'\u0661'}) EXPECT_TRUE(is_numeric(c));
    for (char32_t c : {U'-', U'_', U'.', U' ', U'→', U'\u2212'}) EXPECT_FALSE(is_alphanumeric(c));
}

}  // namespace
