#include "scene3d/mesh.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/bounded_child.hpp"
#include "tests/support/error_texts.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/image_findings.hpp"

namespace {

const std::filesystem::path kObj = test_fixtures::path("obj");

// Files served from memory, as a folder would.
MeshFiles memory_files(std::map<std::string, std::string> mtl,
                       std::map<std::string, std::vector<std::uint8_t>> tex = {}) {
    MeshFiles f;
    f.material_library = [mtl](std::string_view n) -> std::optional<std::string> {
        auto it = mtl.find(std::string(n));
        if (it == mtl.end()) return std::nullopt;
        return it->second;
    };
    f.texture = [tex](std::string_view n) -> std::optional<std::vector<std::uint8_t>> {
        auto it = tex.find(std::string(n));
        if (it == tex.end()) return std::nullopt;
        return it->second;
    };
    return f;
}

std::string obj_error(std::string_view obj) {
    auto r = parse_obj_mesh(obj, memory_files({}));
    return r ? std::string("(loaded)") : r.error();
}

std::vector<std::uint8_t> png(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 200);
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(data),
                      static_cast<std::uint8_t*>(data) + size);
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

// A black grey-scale PNG of the given bit depth, as small as deflate makes it (its CRCs are left
// zero: the image reader does not check them).
std::vector<std::uint8_t> grey_png(std::uint32_t w, std::uint32_t h, std::uint8_t depth) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [&](std::uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be32(0);
    };
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    ihdr.insert(ihdr.end(), {depth, 0, 0, 0, 0});
    chunk("IHDR", ihdr);
    // Each row: filter 0, then the samples.
    const std::vector<std::uint8_t> raw(static_cast<std::size_t>(h) * (1 + w * depth / 8), 0);
    uLongf packed_len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_len);
    EXPECT_EQ(compress2(packed.data(), &packed_len, raw.data(), static_cast<uLong>(raw.size()), 9),
              Z_OK);
    packed.resize(packed_len);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

std::array<std::uint8_t, 4> texel(const MeshTexture& t) {
    return {t.pixels[0], t.pixels[1], t.pixels[2], t.pixels[3]};
}

}  // namespace

TEST(MeshLoader, CornellBoxFromItsFolder) {
    SKIP_WITHOUT_FIXTURE(kObj);
    auto m = load_obj_mesh(kObj / "cornell_box.obj");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->textures.size(), 5u);  // white, red, green, blue, light
    // 18 quads: 36 triangles in 8 objects with faces (front_wall has none).
    EXPECT_EQ(m->indices.size(), 36u * 3);
    EXPECT_EQ(m->groups.size(), 8u);
    for (const auto& g : m->groups) EXPECT_LT(g.material, m->textures.size());
    // Kd of red is 1 0 0.
    EXPECT_EQ(texel(m->textures[1]), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    for (const auto& v : m->vertices) {
        const float len = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
        EXPECT_NEAR(len, 1.0f, 1e-4);
    }
}

TEST(MeshLoader, FixturesThatFailOrFallBack) {
    SKIP_WITHOUT_FIXTURE(kObj);
    LANG = 1;
    EXPECT_EQ(load_obj_mesh(kObj / "invalid-relative-vertex-index.obj").error(),
              "OBJ : face vertex index out of bounds");
    EXPECT_EQ(load_obj_mesh(kObj / "issue-140-zero-face-idx.obj").error(),
              "OBJ : face parse error");
    EXPECT_EQ(load_obj_mesh(kObj / "no-such-file.obj").error(), "OBJ : open file failed");
    LANG = 0;
    auto missing = load_obj_mesh(kObj / "missing_material_file.obj");
    ASSERT_TRUE(missing) << missing.error();
    ASSERT_EQ(missing->textures.size(), 1u);
    EXPECT_EQ(texel(missing->textures[0]), (std::array<std::uint8_t, 4>{170, 170, 170, 255}));
    for (const auto& g : missing->groups) EXPECT_EQ(g.material, 0u);
    auto options = load_obj_mesh(kObj / "texture-options-issue-85.obj");
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->textures.size(), 3u);
    EXPECT_EQ(options->indices.size(), 3u);
}

TEST(MeshLoader, EveryIndexIsCheckedBeforeUse) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    struct Case {
        const char* name;
        std::string obj;
        const char* error;
    } cases[] = {
        {"vertex past the end", tri + "f 1 2 9\n", "OBJ : face vertex index out of bounds"},
        {"relative before the first", "f -4 -3 -2\n", "OBJ : face vertex index out of bounds"},
        {"texcoord past the end", tri + "f 1/2 2/1 3/1\n",
         "OBJ : face texcoord index out of bounds"},
        {"normal past the end", tri + "f 1//1 2//5 3//1\n",
         "OBJ : face normal index out of bounds"},
        {"zero index", tri + "f 0 1 2\n", "OBJ : face parse error"},
        {"all good", tri + "f 1/1/1 2/1/1 3/1/1\n", "(loaded)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(obj_error(c.obj), c.error);
    }
    test_texts::expect_texts([] { return obj_error("v 0 0 0\nv 1 0 0\n"); },
                             "OBJ : aucun triangle.", "OBJ: no triangle.");
}

// The OBJ reader takes a field it cannot read as 0; the loader refuses the line instead, with the
// reader's text for that statement (the same in both languages). Face lines keep theirs.
TEST(MeshLoader, MalformedVertexNumbersAreRefused) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string face = "f 1 2 3\n";
    struct Case {
        const char* name;
        std::string obj;
        const char* error;
    } cases[] = {
        {"letters for a position", tri + "v abc 0 0\n" + face, "OBJ : position parse error"},
        {"a number with a tail", "v 0 0 0\nv 1.5abc 0 0\nv 0 1 0\n" + face,
         "OBJ : position parse error"},
        {"a position short of a field", "v 0 0\nv 1 0 0\nv 0 1 0\n" + face,
         "OBJ : position parse error"},
        {"a position out of range", tri + "v 1e39 0 0\n" + face, "OBJ : position parse error"},
        {"nan as a position", tri + "v nan 0 0\n" + face, "OBJ : position parse error"},
        {"a bad colour field", tri + "v 0 0 1 0.5 red 0.5\n" + face, "OBJ : position parse error"},
        {"a bad line after CR line ends", "v 0 0 0\r\nv 1 0 0\rv x 1 0\r\n" + face,
         "OBJ : position parse error"},
        {"letters for a normal", tri + "vn x y z\n" + face, "OBJ : normal parse error"},
        {"a normal short of a field", tri + "vn 0 1\n" + face, "OBJ : normal parse error"},
        {"letters for a texcoord", tri + "vt q r\n" + face, "OBJ : texcoord parse error"},
        {"a texcoord without a field", tri + "vt\t\n" + face, "OBJ : texcoord parse error"},
        {"a comma for a point", tri + "vt 0,5 0\n" + face, "OBJ : texcoord parse error"},
        {"a face of letters keeps its text", tri + "f a b c\n", "OBJ : face parse error"},
        // What real files hold and the reader takes.
        {"signs, exponents and bare points", "v +1 -.5 2.\nv 1e-3 0E+2 -0\nv\t0 1 0 \n" + face,
         "(loaded)"},
        {"colours, a weight and a comment", "v 0 0 0 1 0 0\nv 1 0 0 1.0\nv 0 1 0 # top\n" + face,
         "(loaded)"},
        {"one and three texcoord fields", tri + "vt 0.5\nvt 0 1 0\n" + face, "(loaded)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(obj_error(c.obj), c.error);
    }
    for (std::uint8_t lang : {0, 1}) {
        LANG = lang;
        EXPECT_EQ(obj_error(tri + "vn x y z\n" + face), "OBJ : normal parse error");
    }
    LANG = 0;
}

// Statements the loader has no use for, as modelling and photogrammetry exporters write them,
// are passed over: the file loads with its triangles.
TEST(MeshLoader, CommonStatementsOfExportersStillLoad) {
    const std::string obj =
        "# exported\n"
        "mtllib scene.mtl\n"
        "o body\n"
        "g body part\n"
        "s off\n"
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
        "vt 0 0\nvt 1 0\nvt 0 1\n"
        "vn 0 0 1\n"
        "vp 0.5 0.5\n"
        "usemtl none\n"
        "s 1\n"
        "f 1/1/1 2/2/1 3/3/1\n"
        "l 1 2\n"
        "p 4\n"
        "mg 1 0.5\n"
        "cstype bspline\n"
        "deg 3\n"
        "curv 0.0 1.0 1 2 3 4\n"
        "parm u 0 0 0 0 1 1 1 1\n"
        "end\n"
        "bevel off\n"
        "c_interp off\n"
        "lod 1\n"
        "f 2 4 3\n";
    auto m = parse_obj_mesh(obj, memory_files({}));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->indices.size(), 6u);
}

TEST(MeshLoader, GeometryNormalsTexcoordsAndCentre) {
    // Two objects: the first without normals (a quad of two triangles, one degenerate extra),
    // the second with normals and texture coordinates.
    const std::string obj =
        "o a\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3\nf 1 3 4\nf 1 1 2\n"
        "o b\nv 0 0 4\nv 1 0 4\nv 0 1 4\nvt 0.25 0.75\nvn 0 0 -1\nf 5/1/1 6/1/1 7/1/1\n";
    auto m = parse_obj_mesh(obj, memory_files({}));
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->groups.size(), 2u);
    EXPECT_EQ(m->groups[0].first_index, 0u);
    EXPECT_EQ(m->groups[0].index_count, 9u);
    EXPECT_EQ(m->groups[1].first_index, 9u);
    EXPECT_EQ(m->vertices.size(), 7u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(m->vertices[i].nz, 1.0f);  // counter-clockwise seen from +z
        EXPECT_EQ(m->vertices[i].u, 0.0f);
        EXPECT_EQ(m->vertices[i].v, 0.0f);
    }
    EXPECT_FLOAT_EQ(m->vertices[4].nz, -1.0f);
    EXPECT_FLOAT_EQ(m->vertices[4].u, 0.25f);
    EXPECT_FLOAT_EQ(m->vertices[4].v, 0.25f);  // flipped: 1 − 0.75
    EXPECT_EQ(m->centre, (std::array<float, 3>{1, 1, 2}));
}

TEST(MeshLoader, MaterialsBecomeTextures) {
    const std::string obj =
        "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "o first\nusemtl bright\nf 1 2 3\n"
        "o second\nusemtl nokd\nf 1 2 3\n"
        "o third\nusemtl pic\nf 1 2 3\n"
        "o fourth\nusemtl unknown\nf 1 2 3\n"
        "o fifth\nf 1 2 3\n";
    const std::string mtl =
        "newmtl bright\nKd 1.2 -0.1 0.5\n"
        "newmtl nokd\nNs 10\n"
        "newmtl pic\nKd 0 0 0\nmap_Kd tex/p.png\n";
    auto m = parse_obj_mesh(obj, memory_files({{"m.mtl", mtl}}, {{"tex/p.png", png(3, 2)}}));
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->textures.size(), 3u);
    EXPECT_EQ(texel(m->textures[0]), (std::array<std::uint8_t, 4>{255, 0, 127, 255}));
    EXPECT_EQ(texel(m->textures[1]), (std::array<std::uint8_t, 4>{178, 178, 178, 255}));
    EXPECT_EQ(m->textures[2].width, 3u);
    EXPECT_EQ(m->textures[2].height, 2u);
    EXPECT_EQ(texel(m->textures[2]), (std::array<std::uint8_t, 4>{200, 200, 200, 200}));
    std::vector<std::uint32_t> mats;
    for (const auto& g : m->groups) mats.push_back(g.material);
    // Without a material, or with one the library lacks, an object takes the last texture.
    EXPECT_EQ(mats, (std::vector<std::uint32_t>{0, 1, 2, 2, 2}));
}

TEST(MeshTextures, SizeCapsAndScaling) {
    const auto big = decode_mesh_texture(png(10000, 5000));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 8192u);
    EXPECT_EQ(big->height, 4096u);
    EXPECT_EQ(big->pixels.size(), 8192u * 4096u * 4u);
    EXPECT_FALSE(decode_mesh_texture(std::vector<std::uint8_t>{1, 2, 3}));
    // A header that claims 20000 × 20000 pixels (1.6 GB of RGBA) is refused from its size alone.
    auto header = png(1, 1);
    auto put_be = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put_be(16, 20000);
    put_be(20, 20000);
    EXPECT_FALSE(decode_mesh_texture(header));
    // One that claims 5000 × 5000 (100 MB) from a few bytes cannot hold them: not decoded either.
    put_be(16, 5000);
    put_be(20, 5000);
    EXPECT_FALSE(decode_mesh_texture(header));
    // 4000 × 4000 grey pixels make 64 MB of RGBA, within the floor, from 31 KB of PNG. At 8 bits
    // they decode; at 16 bits the reader first holds them as 128 MB of 16-bit RGBA, 4000 times
    // the file: refused.
    const auto grey8 = grey_png(4000, 4000, 8);
    ASSERT_TRUE(decode_mesh_texture(grey8));
    const auto grey16 = grey_png(4000, 4000, 16);
    ASSERT_LT(grey16.size(), 64u << 10);
    EXPECT_FALSE(decode_mesh_texture(grey16));
    // A data chunk that declares more bytes than follow it (1 GiB here) is refused before the
    // reader reserves them.
    header = png(4, 4);
    ASSERT_TRUE(decode_mesh_texture(header));
    put_be(33, 1u << 30);
    EXPECT_TRUE(
        bounded::within(bounded::run([&] { return decode_mesh_texture(header) ? 1 : 0; }), 0));
}

// A Radiance texture whose run-length data stops before its scanline is whole: the image reader
// would go on reading counts of zero for ever. Refused at once (the mesh keeps a flat colour).
TEST(MeshTextures, ARadianceFileCutInItsRunsIsRefused) {
    // The whole literal: its NUL byte is part of the scanline's header.
    static constexpr char kCut[] =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n\x02\x02\x00\x08\x88\x10";
    const std::vector<std::uint8_t> bytes(kCut, kCut + sizeof kCut - 1);
    EXPECT_TRUE(
        bounded::within(bounded::run([&] { return decode_mesh_texture(bytes) ? 1 : 0; }), 0));
}

// Every picture the fuzz targets found the image reader mishandling is refused as a texture (the
// mesh keeps a flat colour), each decoded in a child of its own under a memory bound and a
// time-out; a whole picture decodes within the same bounds.
TEST(MeshTextures, TheImageReadersFindingsAreRefusedWithinBounds) {
    for (const image_findings::Finding& f : image_findings::kFindings) {
        SCOPED_TRACE(std::string(f.seed) + ": " + f.what);
        const auto bytes = image_findings::bytes_of(f.seed);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(
            bounded::within(bounded::run([&] { return decode_mesh_texture(bytes) ? 1 : 0; }), 0));
    }
    const auto whole = image_findings::bytes_of("fuzz_tile/tile_rgb.png");
    EXPECT_TRUE(
        bounded::within(bounded::run([&] { return decode_mesh_texture(whole) ? 1 : 0; }), 1));
}

TEST(MeshFiles, NamesStayInsideTheModelFolder) {
    const auto root = std::filesystem::temp_directory_path() / "ostrale_mesh_files_test";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "model" / "tex");
    std::ofstream(root / "model" / "tex" / "a.mtl") << "newmtl a\n";
    std::ofstream(root / "secret.mtl") << "newmtl s\n";
    const MeshFiles f = mesh_files_in(root / "model");
    EXPECT_TRUE(f.material_library("tex/a.mtl"));
    for (const char* bad : {"../secret.mtl", "tex/../../secret.mtl", "", "/etc/passwd"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(f.material_library(bad));
        EXPECT_FALSE(f.texture(bad));
    }
    std::filesystem::remove_all(root);
}
