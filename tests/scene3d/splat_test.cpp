/*
 * Builds small 3DGS PLY and .splat files in memory, byte by byte, and checks what the readers make
 * of them: positions, packed colours, covariances, thinning and error texts. Rows go through
 * gs_ply or dot_splat into a byte vector, which parse_splats takes with an extension and a budget.
 * load_splats and splat_load_thread are tried on real paths instead. Error texts depend on the
 * global LANG, so a test that sets it puts it back to 0 before it ends.
 */
#include "scene3d/splat.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/error_texts.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 62 float properties of a degree-3 3DGS export, in the trainers' order.
std::vector<std::string> gs_properties() {
    // 9 names here, 45 f_rest and 8 more make 62 floats, so a row is 248 bytes. The overflow test
    // relies on that size.
    std::vector<std::string> p = {"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"};
    for (int i = 0; i < 45; ++i) p.push_back("f_rest_" + std::to_string(i));
    for (const char* n :
         {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
        p.push_back(n);
    return p;
}

// The defaults describe a neutral splat: identity rotation with w first, and log scales of 0,
// which the reader turns into scales of 1. A test sets only the fields it is about.
struct GsRow {
    float x = 0, y = 0, z = 0;
    float dc[3] = {0, 0, 0};
    float opacity = 0;
    float log_scale[3] = {0, 0, 0};
    float rot[4] = {1, 0, 0, 0};
};

void put_f32(Bytes& b, float f) {
    // Shifting the bit pattern writes the low byte first whatever the host's byte order, so 1.0f
    // (0x3F800000) becomes 00 00 80 3F.
    const auto u = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// The extra text lands after the vertex properties, so a property line in it belongs to the vertex
// element unless an element line comes before it. The row count is only declared: callers append
// the rows, or leave them out on purpose.
std::string ply_header(std::uint64_t n, const std::vector<std::string>& props,
                       std::string_view extra = "") {
    std::string h = "ply\nformat binary_little_endian 1.0\ncomment made by the test\n";
    h += "element vertex " + std::to_string(n) + "\n";
    for (const auto& p : props) h += "property float " + p + "\n";
    h += extra;
    h += "end_header\n";
    return h;
}

Bytes gs_ply(const std::vector<GsRow>& rows) {
    const auto props = gs_properties();
    const std::string h = ply_header(rows.size(), props);
    Bytes b(h.begin(), h.end());
    for (const GsRow& r : rows) {
        // Values are written in the order of the header's own property list, so header and rows
        // cannot disagree. Normals and f_rest values match no test below and stay 0.
        for (const auto& name : props) {
            float v = 0;
            if (name == "x") v = r.x;
            if (name == "y") v = r.y;
            if (name == "z") v = r.z;
            // The digit in the name is the array index: character 5 of f_dc_2 is '2', which picks
            // dc[2]. The scale and rot names work alike at positions 6 and 4.
            if (name.starts_with("f_dc_")) v = r.dc[name[5] - '0'];
            if (name == "opacity") v = r.opacity;
            if (name.starts_with("scale_")) v = r.log_scale[name[6] - '0'];
            if (name.starts_with("rot_")) v = r.rot[name[4] - '0'];
            put_f32(b, v);
        }
    }
    return b;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each record is 32 bytes: six floats for position and linear scale, four colour bytes, then four
// rotation bytes. Record i sits at x = i, so records can be told apart.
Bytes dot_splat(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        for (float f : {float(i), 0.f, 0.f, 1.f, 2.f, 3.f}) put_f32(b, f);
        for (std::uint8_t c :
             {std::uint8_t(10), std::uint8_t(20), std::uint8_t(30), std::uint8_t(40),
              std::uint8_t(255), std::uint8_t(128), std::uint8_t(128), std::uint8_t(128)})
            b.push_back(c);
    }
    return b;
}

}  // namespace

TEST(SplatReader, RealSplatFileMatchesItsPublishedValues) {
    const auto path = std::filesystem::path(OSTRALE_FIXTURES_DIR) / "splat" / "minimal.splat";
    auto c = load_splats(path, 0);
    ASSERT_TRUE(c) << c.error();
    // The size must be asserted, not just expected, because the loop below indexes four entries.
    ASSERT_EQ(c->positions.size(), 4u);
    EXPECT_EQ(c->total_count, 4u);
    EXPECT_EQ(c->source, path);
    const std::array<std::array<float, 3>, 4> pos = {
        {{-1, 0, -1}, {0, 0, -1}, {-1, 0, 0}, {0, 0, 0}}};
    // Red is the lowest byte: 0x8055AA is red 0xAA, green 0x55, blue 0x80. Alpha, 230 for all
    // four, goes in the top byte.
    const std::array<std::uint32_t, 4> rgb = {0x805555, 0x8055AA, 0x80AA55, 0x80AAAA};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c->positions[i], pos[i]);
        EXPECT_EQ(c->colours[i], rgb[i] | (230u << 24));
        // Rotation bytes 128, 128, 128, 255 decode to (0, 0, 0, 0.99): normalised, a rotation
        // of nearly 180° about z, which leaves an isotropic covariance of 0.01 on each axis.
        EXPECT_NEAR(c->covariances[i][0], 0.01f, 1e-6);
        // The six values are the upper triangle of the symmetric matrix, row by row: xx, xy, xz,
        // yy, yz, zz. The diagonal is therefore at 0, 3 and 5.
        EXPECT_NEAR(c->covariances[i][3], 0.01f, 1e-6);
        EXPECT_NEAR(c->covariances[i][5], 0.01f, 1e-6);
        EXPECT_NEAR(c->covariances[i][1], 0.0f, 1e-6);
    }
}

TEST(SplatReader, ExtensionChoosesTheReaderAndNeverTheContent) {
    const Bytes ply = gs_ply({GsRow{}});
    // The bytes are the same valid PLY in each case, so only the name decides. Case is ignored and
    // the last dot counts, but a name that merely starts with a dot, such as .ply, has no
    // extension.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {{"scene.ply", true}, {"scene.Ply", true}, {"scene.plyx", false}, {"scene", false},
                 {".ply", false},     {"scene.", false},   {"a.splat.ply", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse_splats(ply, splat_extension(c.name), 0);
        EXPECT_EQ(r.has_value(), c.ok) << r.error();
    }
    EXPECT_EQ(splat_extension(".."), "");
    EXPECT_TRUE(parse_splats(dot_splat(1), splat_extension("x.SPLAT"), 0));
    test_texts::expect_texts([&] { return parse_splats(ply, "plyx", 0).error(); },
                             "Format non géré (attendu : .ply 3DGS ou .splat).",
                             "Unsupported format (expected a 3DGS .ply or a .splat).");
}

TEST(SplatReader, OpenErrorComesBeforeTheExtension) {
    // The path is wrong in two ways, missing and with an unsupported extension, so the text
    // returned shows which check runs first.
    const auto missing = std::filesystem::temp_directory_path() / "ostrale_no_such_model.txt";
    LANG = 1;
    const auto r = load_splats(missing, 0);
    // LANG is put back before the assertion, since a failed ASSERT leaves the test at once and
    // later tests would then run in the other language.
    LANG = 0;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Cannot open file: ")) << r.error();
}

TEST(SplatReader, SplatSizeMustBeAPositiveMultipleOf32) {
    // Zero is a multiple of 32 but is refused with the same text, so an empty file is an error and
    // not an empty cloud.
    for (std::size_t size : {0u, 33u}) {
        SCOPED_TRACE(size);
        const Bytes b(size, 0);
        test_texts::expect_texts([&] { return parse_splats(b, "splat", 0).error(); },
                                 "Fichier .splat invalide (taille non multiple de 32).",
                                 "Invalid .splat file (size not a multiple of 32).");
    }
    const auto one = parse_splats(dot_splat(1), "splat", 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->total_count, 1u);
    // Bytes 10, 20, 30, 40 are 0x0A, 0x14, 0x1E, 0x28, and with red lowest they pack to
    // 0x281E140A.
    EXPECT_EQ(one->colours[0], 0x281E140Au);
    // Identity quaternion (255 decodes to 0.9921875, normalised) with scale (1, 2, 3).
    const std::array<float, 6> cov{1, 0, 0, 4, 0, 9};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(one->covariances[0][k], cov[k], 1e-5);
}

TEST(SplatReader, PlyHeaderErrors) {
    const auto props = gs_properties();
    // The header declares no rows, so a missing property is the sole reason for an error.
    auto without = [&](std::initializer_list<const char*> drop) {
        std::vector<std::string> p;
        for (const auto& n : props)
            if (std::find(drop.begin(), drop.end(), n) == drop.end()) p.push_back(n);
        return text_bytes(ply_header(0, p));
    };
    std::string ascii = ply_header(0, props);
    // The 20 is the length of binary_little_endian.
    ascii.replace(ascii.find("binary_little_endian"), 20, "ascii");
    struct Case {
        const char* name;
        Bytes bytes;
        const char* fr;
        const char* en;
    } cases[] = {
        {"no end_header", text_bytes("ply\nformat binary_little_endian 1.0\n"),
         "PLY : en-tête sans end_header.", "PLY: header has no end_header."},
        {"short file", text_bytes("ply"), "PLY : en-tête sans end_header.",
         "PLY: header has no end_header."},
        {"no line feed", text_bytes("ply\nend_header"), "PLY : en-tête tronqué.",
         "PLY: truncated header."},
        {"not ply", text_bytes("plx\nformat binary_little_endian 1.0\nend_header\n"),
         "Pas un fichier PLY.", "Not a PLY file."},
        {"ascii", text_bytes(ascii), "PLY : seul le binaire little-endian est géré.",
         "PLY: only little-endian binary is supported."},
        {"count -12",
         text_bytes(
             ply_header(0, props).replace(ply_header(0, props).find("vertex 0"), 8, "vertex -12")),
         "PLY : nombre de sommets.", "PLY: vertex count."},
        {"count 12a",
         text_bytes(
             ply_header(0, props).replace(ply_header(0, props).find("vertex 0"), 8, "vertex 12a")),
         "PLY : nombre de sommets.", "PLY: vertex count."},
        {"uchar red", text_bytes(ply_header(0, props, "property uchar red\n")),
         "PLY : propriété red de type uchar (float attendu).",
         "PLY: property red of type uchar (float expected)."},
        {"no z", without({"z"}), "PLY : propriétés x/y/z absentes.",
         "PLY: x/y/z properties missing."},
        {"no f_dc_1", without({"f_dc_1"}), "PLY : pas un modèle 3DGS (f_dc_* absents).",
         "PLY: not a 3DGS model (f_dc_* missing)."},
        {"no scale_2", without({"scale_2"}), "PLY : opacité/échelles absentes.",
         "PLY: opacity/scales missing."},
        {"no rot_3", without({"rot_3"}), "PLY : rotation absente.", "PLY: rotation missing."},
        {"x and rot missing: x first", without({"x", "rot_0"}), "PLY : propriétés x/y/z absentes.",
         "PLY: x/y/z properties missing."},
    };
    // The order of the checks matters too: with both x and rot_0 missing, the position error is
    // the one reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_texts::expect_texts([&] { return parse_splats(c.bytes, "ply", 0).error(); }, c.fr,
                                 c.en);
    }
}

TEST(SplatReader, PlyHeaderLinesThatAreIgnoredOrAccepted) {
    const auto props = gs_properties();
    struct Case {
        const char* name;
        std::string header;
        std::uint64_t total;
    } cases[] = {
        {"uchar under face", ply_header(0, props, "element face 1\nproperty uchar red\n"), 0},
        {"list property", ply_header(0, props, "property list uchar int vertex_indices\n"), 0},
        {"count +12 with no rows needed",
         [&] {
             auto h = ply_header(0, props);
             return h.replace(h.find("vertex 0"), 8, "vertex +0");
         }(),
         0},
        {"CRLF lines",
         [&] {
             std::string h = ply_header(0, props), out;
             // Each line feed becomes a carriage return and line feed, so the parser has to drop
             // the trailing carriage return from every header line.
             for (char ch : h) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return out;
         }(),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse_splats(text_bytes(c.header), "ply", 0);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->total_count, c.total);
        // With a count of 0 a bare header is a complete file, and it gives an empty cloud and not
        // an error.
        EXPECT_TRUE(r->positions.empty());
    }
    // +12 is twelve rows: with none present the data is truncated, not the count refused.
    auto h = ply_header(12, props);
    h.replace(h.find("vertex 12"), 9, "vertex +12");
    LANG = 1;
    EXPECT_EQ(parse_splats(text_bytes(h), "ply", 0).error(), "PLY: truncated data.");
    LANG = 0;
}

TEST(SplatReader, EndHeaderMustLieInTheFirst64KiB) {
    const auto props = gs_properties();
    const std::string head = ply_header(0, props);
    const std::string body = head.substr(0, head.find("end_header"));
    // end_header is 10 bytes long: starting at 65526 it ends exactly at 65536, and one byte later
    // it crosses the limit. The line feed after it may lie beyond.
    for (std::size_t at : {65526u, 65527u}) {
        SCOPED_TRACE(at);
        std::string pad = "comment ";
        // The padding and its line feed fill the gap after body, hence the 1 taken off. The ASSERT
        // below confirms the offset, on which the whole case depends.
        pad.resize(at - body.size() - 1, 'x');
        const std::string text = body + pad + "\nend_header\n";
        ASSERT_EQ(text.find("end_header"), at);
        EXPECT_EQ(parse_splats(text_bytes(text), "ply", 0).has_value(), at == 65526u);
    }
}

TEST(SplatReader, CraftedVertexCountCannotOverflowTheSizeCheck) {
    // 2^64 / 248 rows would wrap N × row size to a small number.
    const auto props = gs_properties();
    // This n is 74382032555280452, and n × 248 is 2^64 + 480, which wraps to 480 in 64 bits. The
    // 744 bytes appended below would satisfy a check against 480, so only a check that does not
    // wrap reports truncation.
    const std::uint64_t n = (~std::uint64_t{0}) / 248 + 2;
    Bytes b = text_bytes(ply_header(n, props));
    b.resize(b.size() + 248 * 3, 0);
    LANG = 1;
    EXPECT_EQ(parse_splats(b, "ply", 0).error(), "PLY: truncated data.");
    LANG = 0;
}

TEST(SplatReader, PlyColoursOpacityAndScales) {
    struct Case {
        const char* name;
        float dc, opacity;
        std::uint32_t channel, alpha;
    } cases[] = {
        {"zero", 0, 0, 127, 127},
        {"large", 10, 1000, 255, 255},
        {"negative", -10, -1000, 0, 0},
        {"nan", NAN, NAN, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GsRow r;
        // All three channels get the same value, so this loop tests the conversion and not the
        // channel order. Zero maps to half, and 127.5 is cut to 127; large values saturate, and
        // NaN ends at 0.
        r.dc[0] = r.dc[1] = r.dc[2] = c.dc;
        r.opacity = c.opacity;
        const auto cloud = parse_splats(gs_ply({r}), "ply", 0);
        ASSERT_TRUE(cloud);
        EXPECT_EQ(cloud->colours[0], c.channel | c.channel << 8 | c.channel << 16 | c.alpha << 24);
    }
    GsRow r;
    r.x = 1.5f, r.y = -2, r.z = 3;
    // The file stores logarithms, so these stand for scales 1, 2 and 3.
    r.log_scale[0] = 0, r.log_scale[1] = std::log(2.0f), r.log_scale[2] = std::log(3.0f);
    r.rot[0] = 0.7071f, r.rot[3] = 0.7071f;  // 90° about z
    const auto c = parse_splats(gs_ply({r}), "ply", 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->positions[0], (std::array<float, 3>{1.5f, -2, 3}));
    // The variances are the squared scales 1, 4 and 9. The quarter turn about z swaps the first
    // two, which gives 4, 1 and 9.
    const std::array<float, 6> cov{4, 0, 0, 1, 0, 9};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(c->covariances[0][k], cov[k], 1e-4);
}

TEST(SplatReader, ThinningKeepsEverySthRecord) {
    std::vector<GsRow> rows(7);
    for (int i = 0; i < 7; ++i) rows[i].x = static_cast<float>(i);
    const Bytes ply = gs_ply(rows);
    struct Case {
        // A budget of 0 means no limit. Otherwise the stride is the count over the budget, rounded
        // up: 7 over 3 gives 3 and keeps 0, 3, 6, while 7 over 2 gives 4 and keeps 0, 4.
        std::uint64_t budget;
        std::vector<float> xs;
    } cases[] = {{0, {0, 1, 2, 3, 4, 5, 6}},
                 {7, {0, 1, 2, 3, 4, 5, 6}},
                 {3, {0, 3, 6}},
                 {2, {0, 4}},
                 {100, {0, 1, 2, 3, 4, 5, 6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        const auto cloud = parse_splats(ply, "ply", c.budget);
        ASSERT_TRUE(cloud);
        // The total stays the number of rows in the file, however few are kept.
        EXPECT_EQ(cloud->total_count, 7u);
        std::vector<float> xs;
        for (const auto& p : cloud->positions) xs.push_back(p[0]);
        EXPECT_EQ(xs, c.xs);
    }
    // With rounding up, these counts fit only a budget of 2,500,000: one row past twice the budget
    // already needs a stride of 3.
    EXPECT_EQ(splat_stride(5'000'001, SPLAT_LOAD_BUDGET), 3u);
    EXPECT_EQ(splat_stride(2'500'000, SPLAT_LOAD_BUDGET), 1u);
    EXPECT_EQ(splat_stride(3'000'000, SPLAT_LOAD_BUDGET), 2u);
}

// An all-zero quaternion has no length to divide by, so it must give the identity's result and not
// NaN.
TEST(SplatCovariance, RotationsAndTheZeroQuaternion) {
    struct Case {
        const char* name;
        std::array<float, 4> q;
        std::array<float, 6> expected;
    } cases[] = {
        {"identity", {1, 0, 0, 0}, {1, 0, 0, 4, 0, 9}},
        {"unnormalised identity", {3, 0, 0, 0}, {1, 0, 0, 4, 0, 9}},
        {"90 deg about z", {0.7071f, 0, 0, 0.7071f}, {4, 0, 0, 1, 0, 9}},
        {"all zero", {0, 0, 0, 0}, {1, 0, 0, 4, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scales are linear here, unlike the logarithms in GsRow.
        const auto cov = splat_covariance(c.q, {1, 2, 3});
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(cov[k], c.expected[k], 1e-4);
    }
}

TEST(SplatReader, LoadThreadSendsTheCloudOrTheText) {
    const auto dir = std::filesystem::temp_directory_path() / "ostrale_splat_thread_test";
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes the stream, so the bytes are on disk before the loader opens the
        // file.
        std::ofstream f(dir / "two.splat", std::ios::binary);
        const Bytes b = dot_splat(2);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    }
    auto [tx, rx] = make_channel<Result<std::shared_ptr<const SplatCloud>>>();
    // Both loads are called directly and finish before the first try_recv, so no waiting is
    // needed. two.txt was never created, and its failure must still arrive as a message.
    splat_load_thread(dir / "two.splat", tx);
    splat_load_thread(dir / "two.txt", tx);
    auto a = rx.try_recv();
    // There are two layers to check: whether a message came, and whether its Result holds a cloud.
    // The second message below must exist yet hold an error.
    ASSERT_TRUE(a && *a);
    EXPECT_EQ((**a)->positions.size(), 2u);
    auto b = rx.try_recv();
    ASSERT_TRUE(b);
    EXPECT_FALSE(*b);
    std::filesystem::remove_all(dir);
}
