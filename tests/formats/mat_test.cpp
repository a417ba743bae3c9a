/*
 * Checks the MAT level 5 reader on files assembled byte by byte in memory, then on real files
 * where they are installed. The builders nest: encode turns values into bytes, matrix_data puts
 * flags, dimensions and name before them, element adds the outer tag, and mat_file sets the result
 * behind a 128-byte header. Tests damage or misdeclare one layer at a time and look at which
 * channels survive. A matrix becomes a channel when it is a pair of columns or of rows, times
 * first and values second, and the session's times count from the earliest one.
 */
#include "formats/mat.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "base/files.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/zip_test_builder.hpp"

namespace fs = std::filesystem;
using ziptest::Buffer;
using ziptest::expect_texts;
using ziptest::ZipBuilder;

namespace {

// The MAT files that Debian's python3-scipy ships for its own tests, written by MATLAB.
const fs::path kScipyData = "/usr/lib/python3/dist-packages/scipy/io/matlab/tests/data";

// ---- Builders ---------------------------------------------------------------------------------

enum MiType : std::uint32_t {
    // These numbers are part of the file format, so the order of the names matters: the values
    // without an initialiser count up from 1 to 7 for miSINGLE.
    miINT8 = 1,
    miUINT8,
    miINT16,
    miUINT16,
    miINT32,
    miUINT32,
    miSINGLE,
    // Given explicitly because the format's numbering has gaps here; counting on from miSINGLE
    // would give 8.
    miDOUBLE = 9,
    miINT64 = 12,
    miMATRIX = 14,
    miCOMPRESSED = 15
};
// The class says what the variable is in MATLAB, the data type above how its bytes are stored. The
// two numberings differ, for example 6 against 9 for double, so they must not be swapped.
enum MxClass : std::uint8_t {
    mxCELL = 1,
    mxSTRUCT = 2,
    mxCHAR = 4,
    mxSPARSE = 5,
    mxDOUBLE = 6,
    mxSINGLE,
    mxINT8,
    mxUINT8,
    mxINT16,
    mxUINT16,
    mxINT32,
    mxUINT32,
    mxINT64,
    mxUINT64
};

// Pads to a multiple of 8 of everything written so far, not of the last item, so the writer must
// have been aligned before that item. Nothing is added when the size already fits.
void pad8(ByteWriter& w) {
    while (w.size() % 8) w.u8(0);
}

// A normal-form sub-element: tag, data, zero padding.
void sub(ByteWriter& w, std::uint32_t type, const Buffer& data) {
    w.u32_le(type);
    // The length leaves out the padding; a reader has to round it up itself to find the next tag.
    w.u32_le(static_cast<std::uint32_t>(data.size()));
    w.bytes(data);
    pad8(w);
}
// A small-form sub-element: up to 4 data bytes inside the 8-byte tag.
void small_sub(ByteWriter& w, std::uint32_t type, const Buffer& data) {
    // The byte count goes in the upper 16 bits and the type in the lower 16: two int8 values give
    // 0x00020001. A non-zero upper half is what tells this form from a normal tag.
    w.u32_le(static_cast<std::uint32_t>(data.size()) << 16 | type);
    Buffer four = data;
    // Short data is filled with zeros up to the end of the tag. More than 4 bytes would be cut off
    // here while the tag still announced them, so callers must stay within 4.
    four.resize(4, 0);
    w.bytes(four);
}

// Values in the byte form of a data type.
Buffer encode(std::uint32_t type, const std::vector<double>& values) {
    ByteWriter w;
    for (double v : values) {
        switch (type) {
            case miINT8:
                // Goes through the signed type first, because converting a negative double
                // straight to an unsigned integer is undefined. -5 becomes the byte 0xFB.
                w.u8(static_cast<std::uint8_t>(static_cast<std::int8_t>(v)));
                break;
            case miUINT8:
                w.u8(static_cast<std::uint8_t>(v));
                break;
            case miINT16:
                w.u16_le(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
                break;
            case miUINT16:
                w.u16_le(static_cast<std::uint16_t>(v));
                break;
            case miINT32:
                w.u32_le(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
                break;
            case miUINT32:
                w.u32_le(static_cast<std::uint32_t>(v));
                break;
            case miSINGLE:
                w.f32_le(static_cast<float>(v));
                break;
            case miINT64:
                w.u64_le(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
                break;
            // miDOUBLE lands here, and so would any type without a case of its own.
            default:
                w.f64_le(v);
                break;
        }
    }
    return Buffer(w.out().begin(), w.out().end());
}

// Describes one variable without checking it: the dimensions need not agree with the number of
// values, nor the class with the storage type. Tests use that to build files that contradict
// themselves.
struct Matrix {
    std::string name;
    std::vector<std::int32_t> dims;
    std::vector<double> values;  // column after column
    std::uint8_t cls = mxDOUBLE;
    std::uint32_t type = miDOUBLE;
    bool small_name = false;
};

// The data of a type-14 element.
Buffer matrix_data(const Matrix& m) {
    ByteWriter w;
    // The array flags: the class is the low byte of the first little-endian word, and the zeros
    // after it leave the complex, global and logical flags unset.
    sub(w, miUINT32, Buffer{m.cls, 0, 0, 0, 0, 0, 0, 0});
    ByteWriter dims;
    for (std::int32_t d : m.dims) dims.u32_le(static_cast<std::uint32_t>(d));
    sub(w, miINT32, Buffer(dims.out().begin(), dims.out().end()));
    if (m.small_name) {
        small_sub(w, miINT8, ziptest::to_buffer(m.name));
    } else {
        sub(w, miINT8, ziptest::to_buffer(m.name));
    }
    const Buffer real = encode(m.type, m.values);
    // Real data of 1 to 4 bytes takes the small form, as for a 2 x 2 int8 matrix. Empty data keeps
    // the normal form with length 0, since a small tag with a count of 0 would look like a normal
    // one.
    if (real.size() <= 4 && !real.empty()) {
        small_sub(w, m.type, real);
    } else {
        sub(w, m.type, real);
    }
    return Buffer(w.out().begin(), w.out().end());
}

// A top-level element: tag and data, padded to 8 bytes unless `pad` is false.
Buffer element(std::uint32_t type, const Buffer& data, bool pad = true) {
    ByteWriter w;
    w.u32_le(type);
    // As in the sub-elements, the length excludes the padding. With `pad` false the next element
    // starts right after the last data byte, at any alignment.
    w.u32_le(static_cast<std::uint32_t>(data.size()));
    w.bytes(data);
    if (pad) pad8(w);
    return Buffer(w.out().begin(), w.out().end());
}
// No padding is ever added here in practice, as each part written by matrix_data already ends on
// an 8-byte boundary.
Buffer plain(const Matrix& m) { return element(miMATRIX, matrix_data(m)); }
// A compressed element as MATLAB writes it: the zlib stream of one whole matrix element, with no
// padding after it.
Buffer compressed(const Matrix& m, bool pad = false) {
    return element(miCOMPRESSED, ziptest::deflate_bytes(plain(m), true), pad);
}

Buffer mat_file(const std::vector<Buffer>& elements, bool little = true) {
    std::string text = "MATLAB 5.0 MAT-file, Platform: test";
    // Descriptive text of 116 bytes, 8 zero bytes, the version and the byte-order mark make up the
    // 128-byte header.
    text.resize(116, ' ');
    Buffer out(text.begin(), text.end());
    out.resize(124, 0);
    out.push_back(0x00);
    out.push_back(0x01);
    // "IM" is how the mark reads in a little-endian file. Passing false swaps these two bytes
    // only; the version and the elements stay little-endian.
    out.push_back(little ? 'I' : 'M');
    out.push_back(little ? 'M' : 'I');
    for (const Buffer& e : elements) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Two columns: times then values.
Matrix columns(std::string name, const std::vector<double>& t, const std::vector<double>& v) {
    Matrix m{std::move(name), {static_cast<std::int32_t>(t.size()), 2}, t};
    m.values.insert(m.values.end(), v.begin(), v.end());
    return m;
}

std::vector<double> ramp(std::size_t n, double start, double step) {
    std::vector<double> out(n);
    // Computed from the index rather than by repeated addition, so rounding errors do not pile up
    // over long ramps.
    for (std::size_t i = 0; i < n; ++i) out[i] = start + step * static_cast<double>(i);
    return out;
}

Result<SessionData> read(const Buffer& file) { return read_mat_file(Bytes(file), "test.mat"); }
// Gives a marker text on success, so a file that is read against expectation shows up as a plain
// text mismatch.
std::string error_of(const Buffer& file) {
    auto s = read(file);
    return s ? "(no error)" : s.error();
}

// ---- File structure -----------------------------------------------------------------------------

TEST(MatFile, ErrorTexts) {
    // With no elements the file is exactly the 128-byte header, which is long enough to be
    // accepted; one byte less is not.
    Buffer short_file = mat_file({});
    short_file.pop_back();
    const Matrix scalar{"x", {1, 1}, {1.0}};
    // This one has the right shape and counts as a channel, but no time in it can be used. That is
    // why its message differs from that of the lone scalar.
    Matrix nan_times = columns("n", {NAN, NAN}, {1, 2});
    struct Case {
        const char* name;
        Buffer file;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"127 bytes", short_file, "Fichier MAT tronqué.", "Truncated MAT file."},
        {"big-endian", mat_file({plain(columns("a", {0, 1}, {2, 3}))}, false),
         "Fichier MAT non reconnu (pas little-endian v5).",
         "Unrecognised MAT file (not little-endian v5)."},
        {"header only", mat_file({}), "Aucun canal exploitable dans le fichier MAT.",
         "No usable channel in the MAT file."},
        {"only a scalar", mat_file({plain(scalar)}), "Aucun canal exploitable dans le fichier MAT.",
         "No usable channel in the MAT file."},
        {"every time NaN", mat_file({plain(nan_times)}),
         "Aucun échantillon horodaté dans le fichier MAT.",
         "No time-stamped sample in the MAT file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return error_of(c.file); }, c.fr, c.en);
    }
}

TEST(MatFile, TimesStartAtTheEarliestSample) {
    const auto t = ramp(1000, 12.5, 0.01);
    const auto v = ramp(1000, 100, 1);
    // The second variable holds the earliest time, 10.0, which shows that the origin is taken over
    // all channels and not from the first one.
    const Buffer file =
        mat_file({plain(columns("Speed", t, v)), plain(columns("RPM", {10.0, 11.0}, {5, 6}))});
    auto s = read(file);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->source, "test.mat");
    EXPECT_FALSE(s->epoch_utc);
    EXPECT_FALSE(s->epoch_hint_utc);
    EXPECT_TRUE(s->warnings.empty());
    ASSERT_EQ(s->channels.size(), 2u);
    const Channel& speed = s->channels[0];
    EXPECT_EQ(speed.name, "Speed");
    ASSERT_TRUE(speed.time);
    ASSERT_EQ(speed.time->size(), 1000u);
    // 12.5 - 10.0, so channels keep their offsets from each other.
    EXPECT_DOUBLE_EQ(speed.time->front(), 2.5);
    EXPECT_EQ(speed.values.front(), 100.0);
    EXPECT_EQ(speed.values.back(), 1099.0);
    EXPECT_EQ(s->channels[1].time->front(), 0.0);
    // The session's own time holds just the two ends of the recording, as each channel carries its
    // own times. The end is 22.49 - 10, about 12.49.
    EXPECT_EQ(s->time.size(), 2u);
    EXPECT_EQ(s->time[0], 0.0);
    EXPECT_DOUBLE_EQ(s->time[1], t.back() - 10.0);
}

TEST(MatFile, ShapesAndSkippedVariables) {
    // 2 x 3 stored column after column: (t0, v0), (t1, v1), (t2, v2).
    const Matrix rows{"Rows", {2, 3}, {0, 10, 1, 11, 2, 12}};
    // Two rows and two columns fit both readings. The expected result takes columns: times 0 and
    // 1, values 20 and 21.
    const Matrix square{"Square", {2, 2}, {0, 1, 20, 21}};
    // Refused for having three dimensions, even though the last is 1 and the first two would do.
    const Matrix three_dims{"Three", {2, 3, 1}, {0, 1, 2, 3, 4, 5}};
    const Matrix wide{"Wide", {4, 3}, ramp(12, 0, 1)};
    // The next three have a usable shape and plain numbers inside, so it is their class alone that
    // rules them out.
    Matrix chars{"Label", {1, 2}, {65, 66}, mxCHAR, miUINT16};
    Matrix sparse{"Sparse", {2, 2}, {0, 1, 2, 3}, mxSPARSE};
    Matrix cell{"Cell", {1, 2}, {0, 1}, mxCELL};
    Matrix int64_data{"Int64", {1, 2}, {0, 1}, mxINT64, miINT64};
    // Trimming leaves an empty name, and a variable without a name is skipped.
    Matrix unnamed{"  ", {1, 2}, {0, 1}};
    // 3 x 2 calls for six values and only five are stored.
    Matrix bad_count{"Count", {3, 2}, {0, 1, 2, 3, 4}};
    Matrix zero_rows{"Zero", {0, 2}, {}};
    const Buffer file = mat_file({plain(rows), plain(square), plain(three_dims), plain(wide),
                                  plain(chars), plain(sparse), plain(cell), plain(int64_data),
                                  plain(unnamed), plain(bad_count), plain(zero_rows)});
    auto s = read(file);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->channels.size(), 3u);
    EXPECT_EQ(s->channels[0].name, "Rows");
    EXPECT_EQ(*s->channels[0].time, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(s->channels[0].values, (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(s->channels[1].name, "Square");
    EXPECT_EQ(*s->channels[1].time, (std::vector<double>{0, 1}));
    EXPECT_EQ(s->channels[1].values, (std::vector<double>{20, 21}));
    EXPECT_EQ(s->channels[2].name, "Int64");  // 64-bit integers are read
    // A 1 x 2 matrix is one sample: time 0, value 1.
    EXPECT_EQ(s->channels[2].values, (std::vector<double>{1}));
}

TEST(MatFile, NumericClassesAndDataTypes) {
    struct Case {
        const char* name;
        std::uint8_t cls;
        std::uint32_t type;
        double value;
    };
    const Case cases[] = {
        {"double", mxDOUBLE, miDOUBLE, -1.25},
        {"single", mxSINGLE, miSINGLE, 1.5},
        {"int8", mxINT8, miINT8, -5},
        {"uint8", mxUINT8, miUINT8, 250},
        {"int16", mxINT16, miINT16, -30000},
        {"uint16", mxUINT16, miUINT16, 60000},
        {"int32", mxINT32, miINT32, -2e9},
        {"uint32", mxUINT32, miUINT32, 4e9},
        {"int64 class stored as int32", mxINT64, miINT32, 7},
        {"uint64 class stored as uint8", mxUINT64, miUINT8, 9},
        {"double class stored as uint8", mxDOUBLE, miUINT8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case mixes the times 0 and 1 with the value in the same storage type. The one-byte
        // types come to 4 bytes and so use the small form, the others the normal one.
        const Matrix m{"x", {2, 2}, {0, 1, c.value, c.value}, c.cls, c.type};
        auto s = read(mat_file({plain(m)}));
        ASSERT_TRUE(s) << s.error();
        // The last three cases show that the bytes are decoded by their storage type, whatever the
        // class says.
        EXPECT_EQ(s->channels.at(0).values, (std::vector<double>{c.value, c.value}));
    }
    // A 1 x 2 int8 matrix keeps its two bytes in the small form.
    const Matrix tiny{"t", {1, 2}, {4, -3}, mxINT8, miINT8, true};
    auto s = read(mat_file({plain(tiny)}));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->channels.at(0).values, (std::vector<double>{-3}));
}

TEST(MatFile, NamesAreTrimmedOfNulsAndSpaces) {
    // The length of 12 is needed to keep the two NULs: without it the string would end at the
    // first one and only the blanks would be tested.
    const Matrix m = columns(std::string(" Throttle \0\0", 12), {0, 1}, {2, 3});
    Matrix small = columns("ab", {0, 1}, {2, 3});
    small.small_name = true;
    auto s = read(mat_file({plain(m), plain(small)}));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->channels.at(0).name, "Throttle");
    EXPECT_EQ(s->channels.at(1).name, "ab");
}

TEST(MatFile, OnlyIncreasingFiniteTimesAreKept) {
    // A time is kept when it is finite and greater than the last one kept. The second 0.1 and 0.05
    // are dropped, and so is the infinity, which must not become the new limit or 0.3 would be
    // lost as well.
    const Matrix m =
        columns("Lat", {0.0, 0.1, 0.1, 0.05, 0.2, INFINITY, 0.3}, {1, 2, 3, 4, NAN, 6, 7});
    auto s = read(mat_file({plain(m)}));
    ASSERT_TRUE(s) << s.error();
    const Channel& c = s->channels.at(0);
    EXPECT_EQ(*c.time, (std::vector<double>{0.0, 0.1, 0.2, 0.3}));
    ASSERT_EQ(c.values.size(), 4u);
    EXPECT_EQ(c.values[0], 1.0);
    EXPECT_EQ(c.values[1], 2.0);
    // Only times are filtered. A NaN value at a good time stays as a gap in the channel.
    EXPECT_TRUE(std::isnan(c.values[2]));
    EXPECT_EQ(c.values[3], 7.0);
    EXPECT_DOUBLE_EQ(s->time[1], 0.3);
}

TEST(MatFile, NanFirstTimeDoesNotSetTheOrigin) {
    // The origin is 4.0, from "b". The NaN row of "a" is dropped, and its 5.0 and 6.0 become 1.0
    // and 2.0.
    const Buffer file = mat_file(
        {plain(columns("a", {NAN, 5.0, 6.0}, {1, 2, 3})), plain(columns("b", {4.0, 8.0}, {1, 2}))});
    auto s = read(file);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s->channels.at(0).time, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(*s->channels.at(1).time, (std::vector<double>{0.0, 4.0}));
}

// ---- Element walk -------------------------------------------------------------------------------

TEST(MatWalk, CompressedElementsWithAndWithoutPadding) {
    const Matrix a = columns("A", ramp(37, 0, 0.1), ramp(37, 1, 1));
    const Matrix b = columns("B", ramp(5, 0, 0.2), ramp(5, 2, 1));
    const Matrix c = columns("C", ramp(9, 0, 0.3), ramp(9, 3, 1));
    const Buffer ca = compressed(a);
    // The 8 subtracted bytes are the tag. If the stream happened to end on a boundary, a reader
    // that wrongly rounded up would still find the next element and the test would prove nothing.
    ASSERT_NE((ca.size() - 8) % 8, 0u) << "the first stream should not end on an 8-byte boundary";
    // MATLAB's layout: each compressed element straight after the previous one.
    auto s = read(mat_file({ca, compressed(b), plain(c)}));
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->channels.size(), 3u);
    EXPECT_EQ(s->channels[0].values.size(), 37u);
    EXPECT_EQ(s->channels[1].name, "B");
    EXPECT_EQ(s->channels[2].name, "C");
    // Padded with zeros to the next boundary.
    auto padded = read(mat_file({compressed(a, true), compressed(b, true), plain(c)}));
    ASSERT_TRUE(padded) << padded.error();
    EXPECT_EQ(padded->channels.size(), 3u);
}

TEST(MatWalk, DamagedAndForeignElementsAreSkipped) {
    const Matrix a = columns("A", {0, 1}, {1, 2});
    Buffer broken = compressed(a, true);
    // Past the 8 tag bytes and the 2-byte zlib header, so the damage hits the compressed data and
    // not the header.
    broken[8 + 4] ^= 0xFF;  // inside the deflate data
    Buffer bad_checksum = compressed(columns("Sum", {0, 1}, {1, 2}));
    // Built without padding so that the last byte belongs to the checksum. The data itself still
    // inflates, yet the element must be refused.
    bad_checksum.back() ^= 0x01;  // adler-32
    // A compressed element holding a character array, then one holding no matrix at all.
    const Buffer chars = compressed(Matrix{"s", {1, 3}, {65, 66, 67}, mxCHAR, miUINT16});
    const Buffer not_matrix = element(
        miCOMPRESSED, ziptest::deflate_bytes(element(miDOUBLE, encode(miDOUBLE, {1, 2})), true));
    // An element of 5 bytes: its 3 padding bytes are skipped before the next tag.
    const Buffer odd = element(miUINT8, Buffer{1, 2, 3, 4, 5});
    ASSERT_EQ(odd.size(), 16u);
    const Buffer file = mat_file(
        {broken, bad_checksum, chars, not_matrix, odd, plain(columns("Good", {0, 1}, {7, 8}))});
    auto s = read(file);
    ASSERT_TRUE(s) << s.error();
    // The outer lengths are all intact, so each bad element costs only itself and the walk reaches
    // the last one.
    ASSERT_EQ(s->channels.size(), 1u);
    EXPECT_EQ(s->channels[0].name, "Good");
}

TEST(MatWalk, ElementPassingTheEndStopsTheWalk) {
    Buffer file = mat_file(
        {plain(columns("First", {0, 1}, {1, 2})), plain(columns("Second", {0, 1}, {1, 2}))});
    // Cuts one byte from the last value of "Second": its tag now announces more than the file
    // holds, while "First" is complete and is kept.
    file.resize(file.size() - 1);
    auto s = read(file);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->channels.size(), 1u);
    EXPECT_EQ(s->channels[0].name, "First");

    // A matrix whose real part claims more bytes than the matrix holds is refused alone.
    Buffer liar = plain(columns("Liar", {0, 1}, {1, 2}));
    // Counted from the end: four doubles take 32 bytes and their tag the 8 before them.
    const std::size_t real_tag = liar.size() - 32 - 8;
    // Low byte of the length, which goes from 32 to 200. The outer tag is unchanged, so the walk
    // still knows where "Next" begins.
    liar[real_tag + 4] = 200;
    auto l = read(mat_file({liar, plain(columns("Next", {0, 1}, {1, 2}))}));
    ASSERT_TRUE(l) << l.error();
    ASSERT_EQ(l->channels.size(), 1u);
    EXPECT_EQ(l->channels[0].name, "Next");
}

TEST(MatWalk, CompressedElementIsBounded) {
    // 1,048,576 bytes, just below the 1,120,000 that 140,000 doubles need. The limit applies to
    // the inflated size, however small the stream is.
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    const Matrix big =
        columns("Big", ramp(70'000, 0, 0.001), std::vector<double>(70'000, 0.0));  // 1.12 MB
    const Buffer file = mat_file({compressed(big)});
    expect_texts(
        [&] {
            // Going over the limit fails the whole file with its own message, unlike a damaged
            // element, which is passed over.
            auto r = parse_mat_v5(file, kLimit);
            return r ? std::string("(no error)") : r.error();
        },
        "Élément compressé du fichier MAT trop volumineux (plus de 1 Mo une fois décompressé).",
        "Compressed element of the MAT file too large (over 1 MB once inflated).");
    auto whole = parse_mat_v5(file);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->at(0).times.size(), 70'000u);
}

// ---- Zip archives -------------------------------------------------------------------------------

TEST(MatZip, FirstMatMemberOnly) {
    const Buffer good = mat_file({plain(columns("Speed", {0, 1}, {1, 2}))});
    const Buffer other = mat_file({plain(columns("Other", {0, 1}, {1, 2}))});
    // The member is found in a subfolder, with its extension in capitals, and after a file of
    // another kind. "b.mat" is valid as well but is left unread.
    const Buffer archive = ZipBuilder()
                               .stored("readme.txt", "x")
                               .deflated("export/Data.MAT", good)
                               .stored("b.mat", other)
                               .build();
    auto s = read_mat_in_zip(Bytes(archive), "/x/export.zip");
    ASSERT_TRUE(s) << s.error();
    // The source is the path of the archive, not the name of the member inside it.
    EXPECT_EQ(s->source, "/x/export.zip");
    ASSERT_EQ(s->channels.size(), 1u);
    EXPECT_EQ(s->channels[0].name, "Speed");
}

TEST(MatZip, ErrorTexts) {
    const Buffer good = mat_file({plain(columns("Speed", {0, 1}, {1, 2}))});
    // The low three bits of 0x07 mark a final block with the reserved type 3, which inflating
    // refuses at once. The good "b.mat" behind it must not be used instead.
    Buffer damaged_member =
        ZipBuilder().raw("a.mat", Buffer{0x07, 0, 0}, 8, 100).stored("b.mat", good).build();
    struct Case {
        const char* name;
        Buffer archive;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"not a zip", Buffer(40, 0), "Aucun fichier .mat lisible dans ce zip.",
         "No readable .mat file in this zip."},
        {"no .mat member", ZipBuilder().stored("a.txt", "x").stored("mat", "y").build(),
         "Aucun fichier .mat lisible dans ce zip.", "No readable .mat file in this zip."},
        {"first .mat is short", ZipBuilder().stored("a.mat", "short").stored("b.mat", good).build(),
         "Fichier MAT tronqué.", "Truncated MAT file."},
        {"first .mat member is damaged", damaged_member,
         "Décompression de « a.mat » échouée : invalid block type",
         "Failed to inflate “a.mat”: invalid block type"},
    };
    // A member called just "mat" has no extension and does not count, and bytes that are not a zip
    // give the same message as a zip without a MAT file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return read_mat_in_zip(Bytes(c.archive), "x.zip").error(); }, c.fr,
                     c.en);
    }
}

TEST(MatZip, ReadsFromPath) {
    // The process id in the name keeps test runs that overlap from sharing, or deleting, each
    // other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("ostrale_mat_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Buffer file = mat_file({compressed(columns("Speed", {0, 1}, {1, 2}))});
    ASSERT_TRUE(replace_file(dir / "a.mat", Bytes(file)));
    ASSERT_TRUE(replace_file(dir / "a.zip", Bytes(ZipBuilder().deflated("a.mat", file).build())));
    auto m = read_mat_file(dir / "a.mat");
    auto z = read_mat_in_zip(dir / "a.zip");
    // The message is chosen when the error is made, so English is needed only around these two
    // calls.
    LANG = 1;
    auto missing = read_mat_file(dir / "none.mat");
    auto missing_zip = read_mat_in_zip(dir / "none.zip");
    LANG = 0;
    // The results are checked after the folder is removed and the language restored, because a
    // failing ASSERT would leave the test before either was done.
    fs::remove_all(dir);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->source, (dir / "a.mat").string());
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z->source, (dir / "a.zip").string());
    ASSERT_FALSE(missing);
    // Finding the prefix at position 0 is a "starts with" test; what follows it is left open.
    EXPECT_EQ(missing.error().rfind("Cannot open file: ", 0), 0u) << missing.error();
    ASSERT_FALSE(missing_zip);
    EXPECT_EQ(missing_zip.error().rfind("Cannot open file: ", 0), 0u) << missing_zip.error();
}

// ---- Files written by MATLAB
// -----------------------------------------------------------------------

TEST(MatRealFiles, ScipyTestData) {
    // The MATLAB files of python3-scipy's tests.
    SKIP_WITHOUT_FIXTURE(kScipyData);
    LANG = 1;
    // A 2 x 2 single matrix [[2, 3], [3, 4]] saved compressed by MATLAB on Linux.
    auto le = read_mat_file(kScipyData / "little_endian.mat");
    ASSERT_TRUE(le) << le.error();
    ASSERT_EQ(le->channels.size(), 1u);
    EXPECT_EQ(le->channels[0].name, "floats");
    EXPECT_EQ(*le->channels[0].time, (std::vector<double>{0.0, 1.0}));
    // Stored column after column as 2, 3, 3, 4: the first column gives the times, which shift to 0
    // and 1, and the second the values.
    EXPECT_EQ(le->channels[0].values, (std::vector<double>{3.0, 4.0}));
    // A 2 x 1 logical (uint8) column [1; 0], saved on Windows: read as one row pair.
    auto b = read_mat_file(kScipyData / "testbool_8_WIN64.mat");
    ASSERT_TRUE(b) << b.error();
    // One column of two entries is a pair of rows: the 1 on top is the time, which becomes the
    // origin, and the 0 below is the value.
    EXPECT_EQ(*b->channels.at(0).time, (std::vector<double>{0.0}));
    EXPECT_EQ(b->channels.at(0).values, (std::vector<double>{0.0}));

    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"big_endian.mat", "Unrecognised MAT file (not little-endian v5)."},
        {"testvec_4_GLNX86.mat", "Truncated MAT file."},                      // level 4, 93 bytes
        {"testmatrix_7.4_GLNX86.mat", "No usable channel in the MAT file."},  // 3 x 5
        {"testmulti_7.4_GLNX86.mat", "No usable channel in the MAT file."},
        {"teststruct_7.4_GLNX86.mat", "No usable channel in the MAT file."},
        {"testsparse_7.4_GLNX86.mat", "No usable channel in the MAT file."},
        {"corrupted_zlib_data.mat", "No usable channel in the MAT file."},
        {"testhdf5_7.4_GLNX86.mat", "No usable channel in the MAT file."},
    };
    for (const Case& c : cases) {
        // Names the file in a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.file);
        auto r = read_mat_file(kScipyData / c.file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    LANG = 0;
}

TEST(MatRealFiles, MatioTestFile) {
    const fs::path path = fs::path(OSTRALE_FIXTURES_DIR) / "mat" / "test.mat";
    if (!fs::exists(path)) GTEST_SKIP() << "fixture missing: " << path.string();
    // Seven compressed variables, none of them two columns or two rows (5 x 10 matrices, a cell, a
    // structure). Every variable is walked: a two-column copy of one of them is found after them.
    auto bytes = read_file(path);
    ASSERT_TRUE(bytes) << bytes.error();
    LANG = 1;
    // Fails only because no variable has a usable shape; the next part must therefore change
    // nothing but the tail.
    EXPECT_EQ(read_mat_file(Bytes(*bytes), "test.mat").error(),
              "No usable channel in the MAT file.");
    LANG = 0;
    Buffer extended = *bytes;
    const Buffer tail = compressed(columns("Tail", {0, 1}, {1, 2}));
    // A MAT file has no index or element count in its header, so a variable can be added by
    // appending its bytes.
    extended.insert(extended.end(), tail.begin(), tail.end());
    auto s = read_mat_file(Bytes(extended), "test.mat");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->channels.size(), 1u);
    EXPECT_EQ(s->channels[0].name, "Tail");
}

}  // namespace
