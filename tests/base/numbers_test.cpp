/*
 * Pins the conversion of numbers to text and back to the rules of Rust's formatting and parsing.
 * The formatting half runs a table of one-argument templates through rfmt_args, then checks rfmt
 * with several arguments, the spec parser and the direct format functions. The parsing half covers
 * accepted syntax, refusals and range limits for floats and integers, and saturating_cast closes
 * with float to integer conversion. The two halves meet in a randomised test that formats a
 * double, parses the text and expects the same value. Expected texts are compared exactly, so a
 * change of one digit, sign or space fails.
 */
#include "numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// NaN is unequal to itself, so it serves here as a formatting input, while parsed NaNs are checked
// with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One template, its single argument and the exact text wanted.
struct FormatCase {
    const char* tmpl;
    FmtArg arg;
    std::string_view expected;
};

// Rules the rows fix together: numbers align right and texts left by default; width counts
// characters, not bytes, so "é€" in width 5 gets three spaces. Zero padding goes after the sign
// (-1.5 in 08.3 gives -001.500) and applies to infinity, but a text is padded with spaces. Uneven
// centring puts the extra space on the right. Precision cuts texts and leaves integers alone.
// Hexadecimal of a negative keeps the argument's own width: -1 gives ffffffff as an int and ff as
// an int8_t. Debug form changes to an exponent at 1e16 and, going down, between 0.0001 and
// 0.00001.
const FormatCase kFormatCases[] = {
    // {} of floats: shortest round trip, never an exponent.
    {"{}", 1.0, "1"},
    {"{}", 0.1, "0.1"},
    {"{}", 0.1 + 0.2, "0.30000000000000004"},
    {"{}", 100.0, "100"},
    {"{}", 123.456, "123.456"},
    {"{}", 1e15, "1000000000000000"},
    {"{}", 1e20, "100000000000000000000"},
    {"{}", 1e-7, "0.0000001"},
    {"{}", 1.5e-10, "0.00000000015"},
    {"{}", -2.5, "-2.5"},
    {"{}", -0.0, "-0"},
    {"{}", 0.0, "0"},
    {"{}", kNaN, "NaN"},
    {"{}", -kNaN, "NaN"},
    {"{}", kInf, "inf"},
    {"{}", -kInf, "-inf"},
    {"{}", 0.1f, "0.1"},
    {"{}", 0.3f, "0.3"},
    {"{}", 1e10f, "10000000000"},
    {"{}", 16777216.0f, "16777216"},
    {"{}", static_cast<double>(0.3f), "0.30000001192092896"},
    // {:.N}: fixed, rounded half to even on the exact binary value.
    {"{:.3}", 1.23456, "1.235"},
    {"{:.3}", 2.0005, "2.001"},  // 2.000500000000000167
    {"{:.2}", 0.125, "0.12"},
    {"{:.2}", 0.375, "0.38"},
    {"{:.2}", 1.005, "1.00"},  // 1.00499999…
    {"{:.0}", 0.5, "0"},
    {"{:.0}", 1.5, "2"},
    {"{:.0}", 2.5, "2"},
    {"{:.0}", -2.5, "-2"},
    {"{:.1}", 0.05, "0.1"},  // 0.05000000000000000277
    {"{:.1}", -0.04, "-0.0"},
    {"{:.3}", -0.0, "-0.000"},
    {"{:.4}", 3.0, "3.0000"},
    {"{:.0}", 1e21, "1000000000000000000000"},
    {"{:.3}", kNaN, "NaN"},
    {"{:.3}", kInf, "inf"},
    {"{:.1}", -kInf, "-inf"},
    {"{:.2}", 0.125f, "0.12"},
    {"{:.3}", 0.1f, "0.100"},
    {"{:.9}", 0.1f, "0.100000001"},
    // Signs.
    {"{:+.3}", 1.5, "+1.500"},
    {"{:+.3}", -1.5, "-1.500"},
    {"{:+.3}", 0.0, "+0.000"},
    {"{:+.2}", kNaN, "NaN"},
    {"{:+.2}", kInf, "+inf"},
    {"{:+.6}", 0.5, "+0.500000"},
    {"{:+}", 2.0, "+2"},
    {"{:+}", -1.5, "-1.5"},
    {"{:+}", 3, "+3"},
    {"{:+}", 0, "+0"},
    {"{:+}", -2, "-2"},
    // Width, fill, alignment, zero padding.
    {"{:06.3}", 3.456, "03.456"},
    {"{:06.3}", 23.456, "23.456"},
    {"{:06.3}", 0.0, "00.000"},
    {"{:06.3}", -1.5, "-1.500"},
    {"{:08.3}", -1.5, "-001.500"},
    {"{:06}", kInf, "000inf"},
    {"{:>8.3}", 1.5, "   1.500"},
    {"{:>8.3}", -12.25, " -12.250"},
    {"{:>8.3}", 123456.0, "123456.000"},
    {"{:<8.3}", 1.5, "1.500   "},
    {"{:^9.1}", 1.0, "   1.0   "},
    {"{:8.2}", 1.0, "    1.00"},
    {"{:*<6}", 1.5, "1.5***"},
    {"{:02.0}", 5.0, "05"},
    {"{:02.0}", 59.0, "59"},
    {"{:04}", 311, "0311"},
    {"{:04}", -5, "-005"},
    {"{:+05}", 42, "+0042"},
    {"{:>6}", 42, "    42"},
    {"{:6}", 42, "    42"},
    {"{:<6}", 42, "42    "},
    {"{:^6}", 42, "  42  "},
    {"{:^7}", 42, "  42   "},
    {"{:.0}", 7, "7"},
    {"{:02.0}", 5, "05"},
    {"{:03}", 7u, "007"},
    {"{:2}", 12345, "12345"},
    // Integers.
    {"{}", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
    {"{}", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    {"{}", std::uint8_t{200}, "200"},
    {"{}", std::int8_t{-5}, "-5"},
    {"{:?}", 12, "12"},
    {"{:x}", 255, "ff"},
    {"{:X}", 255, "FF"},
    {"{:#x}", 255, "0xff"},
    {"{:#06x}", 255, "0x00ff"},
    {"{:04x}", 0x1a, "001a"},
    {"{:x}", -1, "ffffffff"},
    {"{:x}", std::int8_t{-1}, "ff"},
    {"{:b}", 5, "101"},
    {"{:#b}", 5, "0b101"},
    {"{:o}", 8, "10"},
    // Debug form of floats.
    {"{:?}", 1.0, "1.0"},
    {"{:?}", 0.1, "0.1"},
    {"{:?}", -0.0, "-0.0"},
    {"{:?}", 0.0, "0.0"},
    {"{:?}", 123456.0, "123456.0"},
    {"{:?}", 1e15, "1000000000000000.0"},
    {"{:?}", 1e16, "1e16"},
    {"{:?}", 1e20, "1e20"},
    {"{:?}", 1.2345678901234567e16, "1.2345678901234568e16"},
    {"{:?}", 0.0001, "0.0001"},
    {"{:?}", 0.00001, "1e-5"},
    {"{:?}", 1e-7, "1e-7"},
    {"{:?}", -1.5e-7, "-1.5e-7"},
    {"{:?}", kNaN, "NaN"},
    {"{:?}", -kInf, "-inf"},
    {"{:?}", 0.1f, "0.1"},
    {"{:.2?}", 1.0, "1.00"},
    // Exponent notation.
    {"{:e}", 1234.5, "1.2345e3"},
    {"{:e}", 1.0, "1e0"},
    {"{:e}", 0.0, "0e0"},
    {"{:e}", -0.00012, "-1.2e-4"},
    {"{:E}", 1e-7, "1E-7"},
    {"{:.3e}", 1.2341e-5, "1.234e-5"},
    {"{:.3e}", 1.2346e-5, "1.235e-5"},
    {"{:.3e}", 0.0, "0.000e0"},
    {"{:.3e}", -1234.5, "-1.234e3"},  // exact tie, to even
    {"{:.2e}", 1e100, "1.00e100"},
    {"{:.0e}", 2.5, "2e0"},
    {"{:.3e}", kNaN, "NaN"},
    {"{:+.1e}", 1.0, "+1.0e0"},
    // Texts, characters, booleans.
    {"{}", "abc", "abc"},
    {"{:6}", "ab", "ab    "},
    {"{:>6}", "ab", "    ab"},
    {"{:>5}", "é€", "   é€"},
    {"{:*^8}", "ab", "***ab***"},
    {"{:-^7}", "mid", "--mid--"},
    {"{:→>4}", "a", "→→→a"},
    {"{:.2}", "abcdef", "ab"},
    {"{:.1}", "éa", "é"},
    {"{:>4.2}", "abcdef", "  ab"},
    {"{:05}", "ab", "ab   "},
    {"{}", std::string("owned"), "owned"},
    {"{}", std::string_view("view"), "view"},
    {"{}", 'x', "x"},
    {"{:>3}", U'é', "  é"},
    {"{}", true, "true"},
    {"{:>6}", false, " false"},
    // Literal text and braces around the placeholder.
    {"{{{}}}", 5, "{5}"},
    {"{{}} {}", 1, "{} 1"},
    {"{} Mo", 3, "3 Mo"},
    {"« {:.1} »", 2.25, "« 2.2 »"},
    {"no placeholder", 1, "no placeholder"},
};

TEST(Rfmt, TableOfRustFormats) {
    for (const auto& c : kFormatCases) {
        // The loop goes on after a mismatch, so the template is added to the failure message to
        // tell the rows apart.
        SCOPED_TRACE(c.tmpl);
        // The span covers just this row's argument, without going through the variadic rfmt.
        EXPECT_EQ(rfmt_args(c.tmpl, std::span<const FmtArg>(&c.arg, 1)), c.expected);
    }
}

TEST(Rfmt, SeveralArgumentsPositionsAndStarPrecision) {
    EXPECT_EQ(rfmt("{}:{:06.3}", 1, 23.456), "1:23.456");
    EXPECT_EQ(rfmt("{}  {:>8.3}→{:>8.3} ({:.3}s)", "Tour 1", 12.5, 95.25, 82.75),
              "Tour 1    12.500→  95.250 (82.750s)");
    // Numbered placeholders do not move the counter of the bare ones: {1} and {0} give b and a,
    // then {} still starts at argument 0 and gives a again.
    EXPECT_EQ(rfmt("{1} {0} {}", "a", "b"), "b a a");
    // A star precision consumes two arguments, first the precision (2), then the value.
    EXPECT_EQ(rfmt("{:.*}", 2, 1.23456), "1.23");
    // 2.25 is an exact tie at one decimal and goes to the even 2.2, padded to eight characters.
    // The star took arguments 0 and 1, so the next placeholder gets "x".
    EXPECT_EQ(rfmt("{:>8.*} {}", 1, 2.25, "x"), "     2.2 x");
    EXPECT_EQ(rfmt("{:+.6}·x^{}", -0.5, 3), "-0.500000·x^3");
    // With no argument at all the template must still be scanned, as the doubled braces on the
    // next line show.
    EXPECT_EQ(rfmt("plain"), "plain");
    EXPECT_EQ(rfmt("{{}}"), "{}");
    std::string name = "abc";
    EXPECT_EQ(rfmt("{} {}", name, std::string("tmp")), "abc tmp");
}

TEST(Rfmt, ParsesSpecs) {
    // The spec is what follows the colon. This one sets each field the test reads, in the order
    // fill, alignment, sign, alternate form, zero flag, width, precision, type. The 0 before 10 is
    // read as the flag and leaves 10 as the width.
    auto s = parse_format_spec("*^+#010.3e");
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fill, U'*');
    EXPECT_EQ(s->align, FormatSpec::Align::Center);
    EXPECT_TRUE(s->plus);
    EXPECT_TRUE(s->alternate);
    EXPECT_TRUE(s->zero);
    EXPECT_EQ(s->width, 10);
    EXPECT_EQ(s->precision, 3);
    EXPECT_EQ(s->type, 'e');
    // Refused for different reasons: a point without digits, an unknown type letter, a width taken
    // from an argument, or something left over. In ">>>" the first two are fill and alignment and
    // the third has no meaning; in "++" the second sign has none.
    for (const char* bad : {"q", ".", ".x", "8.3f", ">>>", "1$", "++"})
        EXPECT_FALSE(parse_format_spec(bad)) << bad;
}

TEST(FormatFunctions, MatchTheTemplates) {
    EXPECT_EQ(format_f64(1e20), "100000000000000000000");
    EXPECT_EQ(format_f32(0.1f), "0.1");
    EXPECT_EQ(format_fixed(2.5, 0), "2");
    // -1.25 is exact in binary, so this is a true tie, and half to even gives -1.2 and not -1.3.
    EXPECT_EQ(format_fixed(-1.25, 1), "-1.2");
    EXPECT_EQ(format_debug(1.0), "1.0");
    EXPECT_EQ(format_debug(1e-7), "1e-7");
    EXPECT_EQ(format_exp(1.234e-5, 3), "1.234e-5");
    EXPECT_EQ(format_exp(1.234e-5), "1.234e-5");
    // The extremes keep every digit.
    std::string max = format_f64(std::numeric_limits<double>::max());
    // The largest double is about 1.8e308: its 17 shortest digits are followed by 292 zeros, 309
    // characters without an exponent.
    EXPECT_EQ(max.size(), 309u);
    EXPECT_EQ(max.substr(0, 17), "17976931348623157");
    std::string tiny = format_f64(std::numeric_limits<double>::denorm_min());
    // The smallest subnormal prints as 5e-324 written out: "0.", 323 zeros and the 5, which makes
    // 326 characters.
    EXPECT_EQ(tiny.size(), 326u);
    EXPECT_EQ(tiny.substr(0, 4), "0.00");
    EXPECT_EQ(tiny.back(), '5');
    // More decimals than the shortest form has must still all be written: "0." and 330 digits.
    EXPECT_EQ(format_fixed(std::numeric_limits<double>::denorm_min(), 330).size(), 332u);
}

TEST(FormatFunctions, ShortestFormsReadBackAndFixedMatchesPrintf) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        // Random bits, copied into a double, reach all exponents, subnormals included, where a
        // uniform range of values would rarely produce very small ones. Infinities and NaNs are
        // skipped since the equality below is meant for finite values.
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        SCOPED_TRACE(format_debug(d));
        auto back = parse_f64(format_f64(d));
        ASSERT_TRUE(back);
        // Exact equality is intended: the shortest text must still identify one double.
        EXPECT_EQ(*back, d);
        auto back_debug = parse_f64(format_debug(d));
        ASSERT_TRUE(back_debug);
        EXPECT_EQ(*back_debug, d);
        auto back_exp = parse_f64(format_exp(d));
        ASSERT_TRUE(back_exp) << format_exp(d);
        EXPECT_EQ(*back_exp, d);
        // Values of everyday size with a tie-prone binary fraction, against the C library.
        double v = std::ldexp(static_cast<double>(rng() % 1000000), -static_cast<int>(rng() % 16));
        // v is an integer below 1000000 divided by a power of two up to 2^15, so it often ends
        // exactly halfway: 5/8 = 0.625 at two decimals is a tie. Up to seven decimals are asked
        // for, and six integer digits, the point and those decimals fit the buffer easily.
        int decimals = static_cast<int>(rng() % 8);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        EXPECT_EQ(format_fixed(v, decimals), buf);
    }
}

// A text and the value it must parse to; nullopt means the parser must refuse it.
template <class T>
struct ParseCase {
    const char* text;
    std::optional<T> expected;
};

TEST(ParseF64, RustSyntax) {
    // The whole text must be a number: spaces, separators, hexadecimal, suffixes and a missing
    // digit are refused. Going out of range is no refusal: 1e400 gives infinity, and a hugely
    // negative exponent gives zero. Exponents too long for a 64-bit integer are among the rows, so
    // the parser must cope with them without wrapping.
    const ParseCase<double> cases[] = {
        {"1", 1.0},
        {"-1.5", -1.5},
        {"+1.5", 1.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"-.5", -0.5},
        {"1e5", 1e5},
        {"1E-5", 1e-5},
        {"1e+5", 1e5},
        {"2.5e-3", 2.5e-3},
        {"00012", 12.0},
        {"0.1", 0.1},
        {"1e-7", 1e-7},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e99999999999999999999", kInf},
        {"123456789e-999999999999", 0.0},
        {"0e99999", 0.0},
        {"inf", kInf},
        {"-inf", -kInf},
        {"+inf", kInf},
        {"Inf", kInf},
        {"infinity", kInf},
        {"-INFINITY", -kInf},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"1_0", std::nullopt},
        {"nan(1)", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"in", std::nullopt},
        {"infinit", std::nullopt},
        {"infinityy", std::nullopt},
        {"1.5.2", std::nullopt},
        {"1.0f", std::nullopt},
        {"\u0661", std::nullopt},
        {"1\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_f64(c.text);
        // Stops here when one side has a value and the other does not, so the comparison below
        // never dereferences an empty optional.
        ASSERT_EQ(v.has_value(), c.expected.has_value());
        if (v) {
            EXPECT_EQ(*v, *c.expected);
        }
    }
    // Kept out of the table because its equality check would fail on NaN; either sign and any of
    // these letter cases is accepted.
    for (const char* nan : {"NaN", "nan", "NAN", "-nan", "+NaN"}) {
        auto v = parse_f64(nan);
        ASSERT_TRUE(v) << nan;
        EXPECT_TRUE(std::isnan(*v)) << nan;
    }
    // -0.0 equals 0.0, so the sign has to be read from the sign bit. The same holds for -1e-400,
    // which underflows to zero and must keep its minus.
    auto neg_zero = parse_f64("-0");
    ASSERT_TRUE(neg_zero);
    EXPECT_TRUE(std::signbit(*neg_zero));
    auto neg_tiny = parse_f64("-1e-400");
    ASSERT_TRUE(neg_tiny);
    EXPECT_EQ(*neg_tiny, 0.0);
    EXPECT_TRUE(std::signbit(*neg_tiny));
}

TEST(ParseF32, RoundsOnceToFloat) {
    EXPECT_EQ(parse_f32("0.1"), 0.1f);
    EXPECT_EQ(parse_f32("3.4028235e38"), std::numeric_limits<float>::max());
    // Past the largest float by more than half a step, so it rounds to infinity; 1e-46 is below
    // half the smallest subnormal and rounds to zero.
    EXPECT_EQ(parse_f32("3.5e38"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_f32("1e-46"), 0.0f);
    // 2^24 + 1 lies halfway between the floats 16777216 and 16777218, and the tie goes to the even
    // one.
    EXPECT_EQ(parse_f32("16777217"), 16777216.0f);
    // Just above the midpoint of 1 and the next float: rounding through a double would tie and
    // go down to 1.
    EXPECT_EQ(parse_f32("1.000000059604644775390626"), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(parse_f32("-inf"), -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(parse_f32("1f"));
    EXPECT_FALSE(parse_f32(""));
}

TEST(ParseIntegers, RustSyntaxAndRanges) {
    EXPECT_EQ(parse_u32("+5"), 5u);
    EXPECT_EQ(parse_u32("007"), 7u);
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_i64("+9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    // A signed type accepts "-0", whereas the unsigned parsers refuse any minus, even before a
    // zero.
    EXPECT_EQ(parse_i64("-0"), 0);
    EXPECT_EQ(parse_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(parse_u8("255"), 255);
    // Digits of a larger base may mix upper and lower case, and a plus is allowed before them.
    EXPECT_EQ(parse_u16("+1aF", 16), 0x1af);
    EXPECT_EQ(parse_u16("FFFF", 16), 0xffff);
    EXPECT_EQ(parse_u32("z", 36), 35u);

    const char* refused_u32[] = {"",      "+",   "-",          "-0",  "-1",  " 1",  "1 ",    "0x10",
                                 "1_000", "1.0", "4294967296", "++1", "+-1", "1e3", "\u0661"};
    // 4294967296 is 2^32, one past the largest value: overflow is refused and does not wrap to 0.
    for (const char* s : refused_u32) EXPECT_FALSE(parse_u32(s)) << s;
    for (const char* s : {"9223372036854775808", "-9223372036854775809", "--1", "+-1", "-"})
        EXPECT_FALSE(parse_i64(s)) << s;
    EXPECT_FALSE(parse_i32("2147483648"));
    EXPECT_FALSE(parse_u8("256"));
    EXPECT_FALSE(parse_u64("18446744073709551616"));
    EXPECT_FALSE(parse_u16("10000", 16));
    EXPECT_FALSE(parse_u16("g", 16));
    EXPECT_FALSE(parse_u16("-1", 16));
    // Base 36 uses up the ten digits and 26 letters, so 37 is refused even though the digit 1
    // would be valid.
    EXPECT_FALSE(parse_u32("1", 37));
}

}  // namespace

TEST(SaturatingCast, DropsTheFractionAndStopsAtTheTypeRange) {
    EXPECT_EQ(saturating_cast<std::int32_t>(2.9), 2);
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.9), -2);
    EXPECT_EQ(saturating_cast<std::int32_t>(1e30), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-1e30), std::numeric_limits<std::int32_t>::min());
    // NaN has no nearest integer and gives 0.
    EXPECT_EQ(saturating_cast<std::int32_t>(std::nan("")), 0);
    // The fraction is dropped before the range matters, so -0.5 becomes 0 for an unsigned type and
    // 255.5 becomes 255.
    EXPECT_EQ(saturating_cast<std::uint8_t>(-0.5), 0);
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.5), 255);
    // This double is exactly 2^64, since the largest uint64_t cannot be held in a double. A plain
    // cast of it would be undefined, so the bound has to be tested before converting.
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_cast<std::int64_t>(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::max());
}
