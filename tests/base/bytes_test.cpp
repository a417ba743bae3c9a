/*
 * Pins down how binary numbers are read, written and range-checked, with expected values worked
 * out by hand. A reader walks a span it cannot pass and keeps its first failure; a writer appends
 * to a string that a second reader then takes back in the same order. Beside these cursors stand
 * free functions that work at a given address or offset, and helpers that give an empty result
 * where a sum, a product or a conversion would not fit. Most tests share one sixteen-byte array,
 * so the offsets in them refer to its layout.
 */
#include "bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// The first eight bytes all differ, so a wrong byte order or a wrong offset changes the value
// read. Bytes 8 to 11 are 0x3FC00000 with the low byte first, which is the float 1.5; the last
// four are letters. Tests below count on these offsets and on the length of 16.
const std::uint8_t kData[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                              0x00, 0x00, 0xC0, 0x3F, 'm',  'o',  'o',  'v'};

// Each read moves the position by the width of its type, so u16_le takes bytes 0 and 1 and u16_be
// takes bytes 2 and 3. The seeks go back to compare both orders on the same bytes.
TEST(ByteReader, ReadsNamedByteOrders) {
    ByteReader r(kData);
    EXPECT_EQ(r.u16_le(), 0x0201);
    EXPECT_EQ(r.u16_be(), 0x0304);
    r.seek(0);
    EXPECT_EQ(r.u32_le(), 0x04030201u);
    r.seek(0);
    EXPECT_EQ(r.u32_be(), 0x01020304u);
    r.seek(0);
    EXPECT_EQ(r.u64_le(), 0x0807060504030201ull);
    r.seek(0);
    EXPECT_EQ(r.u64_be(), 0x0102030405060708ull);
    // No seek here: the 64-bit read has left the position at 8, where the float begins. The tag
    // after it takes the last four bytes, first letter in the highest byte, and so brings the
    // reader exactly to its end without failing.
    EXPECT_EQ(r.f32_le(), 1.5f);
    EXPECT_EQ(r.fourcc(), 0x6D6F6F76u);
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.ok());

    // Split as FF, FE FF, FF FF, 80. The sign must come from the top bit of the type's own width:
    // 0xFFFE is -2 as 16 bits but would be 65534 if widened without its sign.
    const std::uint8_t neg[] = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x80};
    ByteReader n(neg);
    EXPECT_EQ(n.i8(), -1);
    EXPECT_EQ(n.i16_le(), -2);  // FE FF
    EXPECT_EQ(n.i16_be(), -1);  // FF FF
    EXPECT_EQ(n.i8(), -128);
}

// After one failure all later calls give zero or nothing, even those that ask for no bytes. A
// parser can therefore make a run of reads and test ok() once at the end. The position stays at 2,
// where the read that failed began, and seeking back does not clear the state.
TEST(ByteReader, FailureIsSticky) {
    ByteReader r(std::span<const std::uint8_t>(kData, 3));
    EXPECT_EQ(r.u16_le(), 0x0201);
    EXPECT_EQ(r.u16_le(), 0) << "only one byte left";
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0) << "a byte would fit, but the reader has failed";
    EXPECT_TRUE(r.bytes(0).empty());
    EXPECT_FALSE(r.skip(0));
    EXPECT_FALSE(r.seek(0));
    EXPECT_EQ(r.pos(), 2u);

    ByteReader s(kData);
    // A length taken from a file can be any 64-bit number; the largest one must be refused, not
    // wrapped or cut down to what is left.
    EXPECT_FALSE(s.skip(std::numeric_limits<std::uint64_t>::max()));
    ByteReader b(kData);
    EXPECT_TRUE(b.bytes(std::numeric_limits<std::uint64_t>::max()).empty());
    EXPECT_FALSE(b.ok());
    ByteReader k(kData);
    // The end itself is a valid position and one byte further is not: seeking to 16 works and
    // leaves nothing to read, seeking to 17 fails.
    EXPECT_FALSE(k.seek(sizeof kData + 1));
    ByteReader e(kData);
    EXPECT_TRUE(e.seek(sizeof kData));
    EXPECT_TRUE(e.at_end());
}

// The child covers bytes 2 to 5 only. Its 32-bit read uses them up, so the next byte fails in the
// child although the parent still has ten bytes from position 6 on.
TEST(ByteReader, SubReaderCannotPassItsParent) {
    ByteReader r(kData);
    r.skip(2);
    ByteReader child = r.sub(4);
    EXPECT_EQ(r.pos(), 6u) << "the parent moves past the child's bytes";
    EXPECT_EQ(child.size(), 4u);
    EXPECT_EQ(child.u32_be(), 0x03040506u);
    EXPECT_EQ(child.u8(), 0);
    EXPECT_FALSE(child.ok());
    EXPECT_TRUE(r.ok()) << "a child's failure stays in the child";

    // Asking for 100 bytes with 10 left fails both readers: the parent because its request could
    // not be met, the child so that code holding only the child sees the failure too.
    ByteReader too_long = r.sub(100);
    EXPECT_FALSE(too_long.ok());
    EXPECT_FALSE(r.ok());
    ByteReader after = r.sub(0);
    EXPECT_FALSE(after.ok()) << "a failed parent gives failed children";
}

// rest() shows what is left without consuming it, since text(4) still finds the four letters
// afterwards. The next text(1) has no byte left, gives an empty string and fails the reader.
TEST(ByteReader, TextAndRest) {
    ByteReader r(kData);
    r.seek(12);
    EXPECT_EQ(r.rest().size(), 4u);
    EXPECT_EQ(r.text(4), "moov");
    EXPECT_EQ(r.text(1), "");
    EXPECT_FALSE(r.ok());
}

// The fields are written without padding or type marks, so the reader must ask for the same types
// in the same order. The sizes add up to 56 bytes.
TEST(ByteWriter, RoundTripsThroughTheReader) {
    ByteWriter w;
    w.u8(0xAB);
    w.u16_le(0x1234);
    w.u16_be(0x1234);
    w.u32_le(0xDEADBEEF);
    w.u32_be(0xDEADBEEF);
    w.u64_le(0x0102030405060708ull);
    w.u64_be(0x0102030405060708ull);
    w.f32_le(-2.5f);
    // The smallest positive double has a single bit set, the lowest of its eight bytes; it would
    // come back as zero if the value were rounded or flushed on the way.
    w.f64_le(std::numeric_limits<double>::denorm_min());
    w.f32_be(3.25f);
    w.f64_be(-0.0);
    w.text("end");
    EXPECT_EQ(w.size(), 1u + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 4 + 8 + 3);
    const std::string& out = w.out();
    EXPECT_EQ(static_cast<std::uint8_t>(out[1]), 0x34) << "little-endian puts the low byte first";
    EXPECT_EQ(static_cast<std::uint8_t>(out[3]), 0x12) << "big-endian puts the high byte first";

    // The writer keeps its bytes in a std::string, whose elements are char, while the reader takes
    // unsigned bytes; the cast views the same storage without copying it.
    ByteReader r(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()),
                                               out.size()));
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.u16_le(), 0x1234);
    EXPECT_EQ(r.u16_be(), 0x1234);
    EXPECT_EQ(r.u32_le(), 0xDEADBEEFu);
    EXPECT_EQ(r.u32_be(), 0xDEADBEEFu);
    EXPECT_EQ(r.u64_le(), 0x0102030405060708ull);
    EXPECT_EQ(r.u64_be(), 0x0102030405060708ull);
    EXPECT_EQ(r.f32_le(), -2.5f);
    EXPECT_EQ(r.f64_le(), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(r.f32_be(), 3.25f);
    // Negative zero compares equal to 0.0, so only the sign bit shows that it survived.
    double z = r.f64_be();
    EXPECT_EQ(z, 0.0);
    EXPECT_TRUE(std::signbit(z));
    EXPECT_EQ(r.text(3), "end");
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.ok());
}

// The first product has two 32-bit operands and would wrap to 0 if multiplied at that width; it
// must be 2^62. The refused product of 2^32 by itself is 2^64, one more than the type can hold.
TEST(CheckedArithmetic, RefusesOverflow) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(checked_mul(1u << 31, 1u << 31), std::uint64_t{1} << 62);
    EXPECT_EQ(checked_mul(kMax, 1), kMax);
    EXPECT_EQ(checked_mul(0, kMax), 0u);
    EXPECT_FALSE(checked_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 32));
    EXPECT_FALSE(checked_mul(kMax, 2));
    EXPECT_EQ(checked_add(kMax - 1, 1), kMax);
    EXPECT_FALSE(checked_add(kMax, 1));
}

// The fraction is dropped before the range is judged: 255.5 still fits eight bits as 255, while
// 256.0 does not. NaN and the infinities have no integer value and give an empty result.
TEST(ToIntChecked, RangeAndNonFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double v;
        // The expected results for all four target types are held as signed 64-bit numbers, which
        // cannot express an unsigned result of 2^63 or more.
        std::optional<std::int64_t> i32, i64, u8, u64;
    };
    const Case cases[] = {
        {"zero", 0.0, 0, 0, 0, 0},
        {"negative zero", -0.0, 0, 0, 0, 0},
        {"fraction truncates", 2.9, 2, 2, 2, 2},
        {"negative fraction", -2.9, -2, -2, std::nullopt, std::nullopt},
        {"u8 top", 255.5, 255, 255, 255, 255},
        {"u8 over", 256.0, 256, 256, std::nullopt, 256},
        {"i32 max", 2147483647.0, 2147483647, 2147483647, std::nullopt, 2147483647},
        {"i32 over", 2147483648.0, std::nullopt, 2147483648, std::nullopt, 2147483648},
        {"i32 min", -2147483648.0, -2147483648LL, -2147483648LL, std::nullopt, std::nullopt},
        {"i32 under", -2147483649.0, std::nullopt, -2147483649LL, std::nullopt, std::nullopt},
        {"2^63", 9223372036854775808.0, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt /* checked below */},
        {"-2^63", -9223372036854775808.0, std::nullopt, std::numeric_limits<std::int64_t>::min(),
         std::nullopt, std::nullopt},
        {"NaN", nan, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"inf", inf, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"-inf", -inf, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // Brings an optional of any of the integer types to the type the table uses, keeping an empty
    // one empty.
    auto widen = [](auto o) -> std::optional<std::int64_t> {
        if (!o) return std::nullopt;
        return static_cast<std::int64_t>(*o);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widen(to_int_checked<std::int32_t>(c.v)), c.i32);
        EXPECT_EQ(widen(to_int_checked<std::int64_t>(c.v)), c.i64);
        EXPECT_EQ(widen(to_int_checked<std::uint8_t>(c.v)), c.u8);
        // Skips the unsigned check from 2^63 up, where the table cannot hold the answer. NaN fails
        // the first comparison as it fails any ordering, so the second half, true only for NaN,
        // lets it in.
        if (c.v < 9223372036854775808.0 || !(c.v == c.v)) {
            EXPECT_EQ(widen(to_int_checked<std::uint64_t>(c.v)), c.u64);
        }
    }
    EXPECT_EQ(to_int_checked<std::uint64_t>(9223372036854775808.0), std::uint64_t{1} << 63);
    // The largest double below 2^64 is 2^64 - 2048, so these two lines test neighbouring doubles
    // on either side of the limit.
    EXPECT_EQ(to_int_checked<std::uint64_t>(18446744073709549568.0), 18446744073709549568ull);
    EXPECT_FALSE(to_int_checked<std::uint64_t>(18446744073709551616.0));
    // The largest signed value, 2^63 - 1, becomes 2^63 when converted to double. A bound written
    // as "not above the maximum" would let this number through.
    EXPECT_FALSE(to_int_checked<std::int64_t>(9223372036854775808.0));
}

// The load functions take a bare pointer and cannot know the length, so the caller must have
// enough bytes there. The _at functions take the span with an offset and check it.
TEST(BytesAt, ValuesInBothOrdersBoundsCheckedAndInBulk) {
    const Bytes b(kData);
    EXPECT_EQ(load_le<std::uint16_t>(kData), 0x0201);
    EXPECT_EQ(load_be<std::uint16_t>(kData), 0x0102);
    EXPECT_EQ(load_le<std::uint32_t>(kData), 0x04030201u);
    EXPECT_EQ(load_be<std::uint32_t>(kData), 0x01020304u);
    EXPECT_EQ(load_le<std::uint64_t>(kData), 0x0807060504030201ull);
    EXPECT_EQ(load_be<std::uint64_t>(kData), 0x0102030405060708ull);
    EXPECT_EQ(load_le<std::int8_t>(kData), 1);
    EXPECT_FLOAT_EQ(load_le<float>(kData + 8), 1.5f);
    EXPECT_EQ(load_be<std::uint32_t>(kData + 12), 0x6D6F6F76u);
    // Past the end, or straddling it: 0, never a read beyond.
    EXPECT_EQ(le_at<std::uint32_t>(b, 12), 0x766F6F6Du);
    // Four bytes from offset 13 would end at 17, one past the data; the three that exist are not
    // returned as a partial value.
    EXPECT_EQ(le_at<std::uint32_t>(b, 13), 0u);
    EXPECT_EQ(be_at<std::uint16_t>(b, 16), 0u);
    // Offset plus width wraps round to 1 here, so a check that adds the two before comparing would
    // wrongly accept it.
    EXPECT_EQ(be_at<std::uint16_t>(b, ~std::uint64_t{0}), 0u);
    // Bulk: as many whole values as both sides hold.
    std::vector<std::uint16_t> out(10, 0xFFFF);
    // Five bytes hold two whole 16-bit values; the odd byte is left over and the output slots
    // after the second keep their filler.
    EXPECT_EQ(decode_le<std::uint16_t>(b.first(5), out), 2u);
    EXPECT_EQ(out[0], 0x0201);
    EXPECT_EQ(out[1], 0x0403);
    EXPECT_EQ(out[2], 0xFFFF);
    std::vector<std::uint32_t> two(2);
    // Here the output sets the limit: sixteen bytes hold four values, but there is room for two.
    EXPECT_EQ(decode_be<std::uint32_t>(b, two), 2u);
    EXPECT_EQ(two[1], 0x05060708u);
}

// Every width in both orders, signed, unsigned and floating, against the bytes written out by
// hand: the load of the bytes gives the value, the store and the append of the value give the
// bytes.
TEST(BytesAt, LoadStoreAndAppendEveryWidthAndOrder) {
    // The callbacks hide the value's type, so that one table and one loop can serve integers,
    // characters and floats of different widths.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> le, be;  // the value's bytes in each order
        std::function<void(const std::uint8_t* le, const std::uint8_t* be)> check_loads;
        std::function<void(std::uint8_t* le, std::uint8_t* be)> store;
        std::function<void(std::vector<std::uint8_t>& le, std::vector<std::uint8_t>& be)> append;
    };
    // The type under test is deduced from the value, which is why the integer cases below name
    // their type. The lambdas copy the value, since they run after this call has returned.
    auto make = [](const char* name, auto value, std::vector<std::uint8_t> be) {
        using T = decltype(value);
        // Only the big-endian bytes are written by hand; reversing them gives the other order,
        // without using the functions under test.
        std::vector<std::uint8_t> le(be.rbegin(), be.rend());
        return Case{name,
                    le,
                    be,
                    [value](const std::uint8_t* l, const std::uint8_t* b) {
                        EXPECT_EQ(load_le<T>(l), value);
                        EXPECT_EQ(load_be<T>(b), value);
                    },
                    [value](std::uint8_t* l, std::uint8_t* b) {
                        store_le<T>(l, value);
                        store_be<T>(b, value);
                    },
                    [value](std::vector<std::uint8_t>& l, std::vector<std::uint8_t>& b) {
                        append_le<T>(l, value);
                        append_be<T>(b, value);
                    }};
    };
    const Case cases[] = {
        make("u8", std::uint8_t{0xFE}, {0xFE}),
        make("i8", std::int8_t{-2}, {0xFE}),
        make("u16", std::uint16_t{0xA1B2}, {0xA1, 0xB2}),
        make("i16", std::int16_t{-2}, {0xFF, 0xFE}),
        make("i16 min", std::int16_t{-32768}, {0x80, 0x00}),
        make("char16", char16_t{0x20AC}, {0x20, 0xAC}),
        make("u32", std::uint32_t{0xA1B2C3D4}, {0xA1, 0xB2, 0xC3, 0xD4}),
        make("i32", std::int32_t{-65536}, {0xFF, 0xFF, 0x00, 0x00}),
        make("f32", -1.5f, {0xBF, 0xC0, 0x00, 0x00}),
        make("u64", std::uint64_t{0xA1B2C3D4E5F60718},
             {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}),
        make("i64", std::int64_t{-2}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}),
        make("f64", 0.1, {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check_loads(c.le.data(), c.be.data());
        // The store writes its bytes and none around them.
        std::vector<std::uint8_t> le(c.le.size() + 2, 0x55), be(c.be.size() + 2, 0x55);
        // Storing one byte in leaves a filler byte on each side, so a store that is too wide or
        // misplaced changes one of them.
        c.store(le.data() + 1, be.data() + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(le.begin() + 1, le.end() - 1), c.le);
        EXPECT_EQ(std::vector<std::uint8_t>(be.begin() + 1, be.end() - 1), c.be);
        EXPECT_EQ(le.front(), 0x55);
        EXPECT_EQ(le.back(), 0x55);
        EXPECT_EQ(be.back(), 0x55);
        // The append goes after what is there.
        std::vector<std::uint8_t> la{0x01}, ba{0x01};
        // Both vectors start with one byte, so an append that overwrote the contents or began at
        // the front would show.
        c.append(la, ba);
        EXPECT_EQ(std::vector<std::uint8_t>(la.begin() + 1, la.end()), c.le);
        EXPECT_EQ(std::vector<std::uint8_t>(ba.begin() + 1, ba.end()), c.be);
        EXPECT_EQ(la.front(), 0x01);
    }
}

}  // namespace
