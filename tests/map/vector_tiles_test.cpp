// Vector tiles: the protobuf reader on small byte arrays, the decoder on the mvt-fixtures files
// and a real tile, and the fetch against the local test server with a recording renderer.
#include "map/vector_tiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/i18n.hpp"
#include "tests/support/geodata_test_support.hpp"
#include "tests/support/error_texts.hpp"
#include "tests/support/fixtures.hpp"

using geotest::BinaryAnswer;
using geotest::Fixture;
using test_texts::expect_texts;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::optional<std::filesystem::path> fixture_dir() {
    const std::filesystem::path p = std::filesystem::path(OSTRALE_FIXTURES_DIR) / "mvt";
    if (std::filesystem::is_directory(p)) return p;
    return std::nullopt;
}

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Protobuf writing for the fixtures built here.
void varint(Bytes& b, std::uint64_t v) {
    while (v >= 0x80) {
        b.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    b.push_back(static_cast<std::uint8_t>(v));
}
void key(Bytes& b, std::uint64_t field, std::uint32_t wire) { varint(b, field << 3 | wire); }
void bytes_field(Bytes& b, std::uint64_t field, const Bytes& payload) {
    key(b, field, 2);
    varint(b, payload.size());
    b.insert(b.end(), payload.begin(), payload.end());
}
void text_field(Bytes& b, std::uint64_t field, std::string_view s) {
    bytes_field(b, field, Bytes(s.begin(), s.end()));
}
Bytes packed(std::initializer_list<std::uint64_t> vs) {
    Bytes b;
    for (auto v : vs) varint(b, v);
    return b;
}
Bytes layer_with_feature(const Bytes& feature) {
    Bytes layer;
    text_field(layer, 1, "hello");
    bytes_field(layer, 2, feature);
    Bytes tile;
    bytes_field(tile, 3, layer);
    return tile;
}
Bytes geometry_tile(std::initializer_list<std::uint64_t> cmds) {
    Bytes feature;
    key(feature, 3, 0);
    varint(feature, 1);
    bytes_field(feature, 4, packed(cmds));
    return layer_with_feature(feature);
}

TEST(Protobuf, Varints) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::uint64_t> value;
        const char* en;
    } cases[] = {
        {"one byte", {0x01}, 1, ""},
        {"two bytes", {0xAC, 0x02}, 300, ""},
        {"largest", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, UINT64_MAX, ""},
        {"tenth byte keeps bit 0 only",
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x03},
         std::uint64_t{1} << 63,
         ""},
        {"truncated", {0x80}, std::nullopt, "truncated varint"},
        {"empty", {}, std::nullopt, "truncated varint"},
        {"too long",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81},
         std::nullopt,
         "varint too long"},
    };
    LANG = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtoReader r{c.bytes, 0};
        auto v = read_varint(r);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v)
            EXPECT_EQ(*v, *c.value);
        else
            EXPECT_EQ(v.error(), c.en);
    }
    LANG = 0;
    expect_texts(
        [] {
            Bytes b{0x80};
            ProtoReader r{b, 0};
            return read_varint(r).error();
        },
        "varint tronqué", "truncated varint");
}

TEST(Protobuf, LengthsAndSkips) {
    const Bytes huge{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    expect_texts(
        [&] {
            ProtoReader r{huge, 1};
            return read_length_delimited(r).error();
        },
        "longueur invalide", "invalid length");
    const Bytes shortb{0x05, 0x01, 0x02};
    expect_texts(
        [&] {
            ProtoReader r{shortb, 0};
            return read_length_delimited(r).error();
        },
        "champ tronqué", "truncated field");
    ProtoReader whole{shortb, 1};
    Bytes two{0x02, 0xAA, 0xBB};
    ProtoReader lr{two, 0};
    auto s = read_length_delimited(lr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), 2u);
    EXPECT_EQ(lr.pos, 3u);

    const Bytes three{1, 2, 3};
    for (std::uint32_t wt : {1u, 5u}) {
        SCOPED_TRACE(wt);
        expect_texts(
            [&] {
                ProtoReader r{three, 0};
                return skip_field(r, wt).error();
            },
            "dépassement", "overflow");
    }
    for (std::uint32_t wt : {3u, 4u, 6u, 7u}) {
        ProtoReader r{three, 0};
        auto e = skip_field(r, wt);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), "wire type inconnu : " + std::to_string(wt));
    }
    const Bytes eight(8, 0);
    ProtoReader r8{eight, 0};
    EXPECT_TRUE(skip_field(r8, 1));
    EXPECT_EQ(r8.pos, 8u);
}

TEST(VectorTileDecode, ValuesAsText) {
    struct Case {
        const char* name;
        Bytes value;
        const char* text;
    } cases[] = {
        {"string",
         [] {
             Bytes b;
             text_field(b, 1, "abc");
             return b;
         }(),
         "abc"},
        {"float 2", {0x15, 0x00, 0x00, 0x00, 0x40}, "2"},
        {"double 0.1", {0x19, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1"},
        {"int64 -1", {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "-1"},
        {"uint64", {0x28, 0xAC, 0x02}, "300"},
        {"sint64 3", {0x30, 0x03}, "-2"},
        {"bool 5", {0x38, 0x05}, "true"},
        {"bool 0", {0x38, 0x00}, "false"},
        {"last field wins", {0x28, 0x01, 0x30, 0x04}, "2"},
        {"empty", {}, ""},
        {"bad utf-8",
         [] {
             Bytes b;
             bytes_field(b, 1, {'a', 0xFF});
             return b;
         }(),
         "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes layer;
        text_field(layer, 1, "l");
        bytes_field(layer, 4, c.value);
        Bytes tile;
        bytes_field(tile, 3, layer);
        auto t = decode_vector_tile(tile);
        ASSERT_TRUE(t) << t.error();
        ASSERT_EQ(t->layers.size(), 1u);
        ASSERT_EQ(t->layers[0].values.size(), 1u);
        EXPECT_EQ(t->layers[0].values[0], c.text);
        EXPECT_EQ(t->layers[0].extent, 4096u);
    }
    // A float with too few bytes.
    Bytes layer;
    bytes_field(layer, 4, {0x15, 0x00, 0x00});
    Bytes tile;
    bytes_field(tile, 3, layer);
    LANG = 1;
    EXPECT_EQ(decode_vector_tile(tile).error(), "overflow");
    LANG = 0;
}

TEST(VectorTileDecode, GeometryCommands) {
    auto rings = [](const Bytes& tile) {
        auto t = decode_vector_tile(tile);
        EXPECT_TRUE(t) << t.error();
        return t ? t->layers.at(0).features.at(0).rings : std::vector<std::vector<VectorPoint>>{};
    };
    // MoveTo(2) with four parameters: two one-point rings; parameter 3 moves by -2.
    auto two = rings(geometry_tile({(2 << 3) | 1, 4, 6, 3, 3}));
    ASSERT_EQ(two.size(), 2u);
    ASSERT_EQ(two[0].size(), 1u);
    EXPECT_EQ(two[0][0].x, 2.0f);
    EXPECT_EQ(two[0][0].y, 3.0f);
    EXPECT_EQ(two[1][0].x, 0.0f);
    EXPECT_EQ(two[1][0].y, 1.0f);
    // A line, then a LineTo that runs out of parameters: the ring being built is dropped.
    auto cut = rings(geometry_tile({9, 2, 2, (1 << 3) | 2, 2, 2, 9, 4, 4, (2 << 3) | 2, 2, 2, 2}));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), 2u);
    // ClosePath is ignored; an unknown command stops the geometry.
    auto closed = rings(geometry_tile({9, 0, 0, (2 << 3) | 2, 2, 0, 0, 2, 15, 4, 9, 8, 8}));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].size(), 3u);
    // Cursor sums wrap instead of overflowing.
    auto wrap = rings(geometry_tile({(2 << 3) | 1, UINT64_MAX - 1, 0, UINT64_MAX - 1, 0}));
    ASSERT_EQ(wrap.size(), 2u);
    // A truncated varint inside a feature drops the whole tile.
    Bytes feature;
    bytes_field(feature, 4, {0x09, 0x80});
    expect_texts([&] { return decode_vector_tile(layer_with_feature(feature)).error(); },
                 "varint tronqué", "truncated varint");
    // Tags in pairs, an odd last one dropped; extent read.
    Bytes f2;
    bytes_field(f2, 2, packed({0, 1, 2, 3, 4}));
    Bytes layer;
    bytes_field(layer, 2, f2);
    key(layer, 5, 0);
    varint(layer, 512);
    Bytes tile;
    bytes_field(tile, 3, layer);
    auto t = decode_vector_tile(tile);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->layers[0].extent, 512u);
    EXPECT_EQ(t->layers[0].features[0].tags.size(), 2u);
    EXPECT_EQ(t->layers[0].features[0].tags[1], (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
}

TEST(VectorTileDecode, Fixtures) {
    SKIP_WITHOUT_FIXTURE(test_fixtures::path("mvt"));
    auto dir = fixture_dir();
    ASSERT_TRUE(dir);
    struct Case {
        const char* name;
        bool valid;
        std::size_t layers, features, values;
        std::uint8_t type;
    } cases[] = {
        {"001", true, 0, 0, 0, 0},  {"002", true, 1, 1, 1, 1},  {"003", false, 1, 1, 0, 0},
        {"007", false, 0, 0, 0, 0}, {"017", true, 1, 1, 1, 1},  {"018", true, 1, 1, 1, 2},
        {"019", true, 1, 1, 1, 3},  {"022", true, 1, 1, 1, 3},  {"038", true, 1, 1, 7, 1},
        {"040", false, 0, 0, 0, 0}, {"044", false, 0, 0, 0, 0}, {"051", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = decode_vector_tile(read_file(*dir / c.name / "tile.mvt"));
        if (!c.valid) continue;  // a result or a reader text, never a crash
        ASSERT_TRUE(t) << t.error();
        ASSERT_EQ(t->layers.size(), c.layers);
        if (c.layers == 0) continue;
        const VectorLayer& l = t->layers[0];
        EXPECT_EQ(l.name, "hello");
        EXPECT_EQ(l.features.size(), c.features);
        EXPECT_EQ(l.values.size(), c.values);
        EXPECT_EQ(l.features[0].geom_type, c.type);
        EXPECT_EQ(l.extent, 4096u);
    }
    auto point = decode_vector_tile(read_file(*dir / "017/tile.mvt"));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->layers[0].values[0], "world");
    ASSERT_EQ(point->layers[0].features[0].rings.size(), 1u);
    EXPECT_EQ(point->layers[0].features[0].rings[0][0].x, 25.0f);
    EXPECT_EQ(point->layers[0].features[0].rings[0][0].y, 17.0f);
    auto all = decode_vector_tile(read_file(*dir / "038/tile.mvt"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->layers[0].values,
              (std::vector<std::string>{"ello", "true", "6", "1.23", "3.1", "-87948", "87948"}));
    auto unknown = decode_vector_tile(read_file(*dir / "003/tile.mvt"));
    ASSERT_TRUE(unknown) << unknown.error();
    EXPECT_EQ(unknown->layers[0].features[0].geom_type, 0);

    auto chicago = decode_vector_tile(read_file(*dir / "real-world/chicago/13-2098-3042.mvt"));
    ASSERT_TRUE(chicago) << chicago.error();
    const std::pair<const char*, std::size_t> layers[] = {
        {"landuse", 154},          {"waterway", 1},        {"water", 1},       {"barrier_line", 15},
        {"building", 1},           {"landuse_overlay", 7}, {"road", 172},      {"place_label", 21},
        {"rail_station_label", 2}, {"poi_label", 3},       {"road_label", 149}};
    ASSERT_EQ(chicago->layers.size(), std::size(layers));
    for (std::size_t i = 0; i < std::size(layers); ++i) {
        EXPECT_EQ(chicago->layers[i].name, layers[i].first);
        EXPECT_EQ(chicago->layers[i].features.size(), layers[i].second);
        EXPECT_EQ(chicago->layers[i].extent, 4096u);
    }
}

struct Rendered {
    std::vector<std::pair<std::int64_t, std::int64_t>> tiles;
    double scale = 0;
    std::int64_t x0 = 0, y0 = 0;
    int calls = 0;
};

VectorGroundRenderer recorder(Rendered& out) {
    return [&out](const std::vector<VectorTile>& tiles, std::int64_t x0, std::int64_t y0,
                  std::uint32_t, double scale, double, GroundImage&) {
        ++out.calls;
        out.x0 = x0;
        out.y0 = y0;
        out.scale = scale;
        for (const auto& t : tiles) out.tiles.emplace_back(t.x, t.y);
    };
}

std::string tile_path(int z, long long x, long long y, std::string_view key = "k") {
    return rfmt("/tiles/v3/{}/{}/{}.pbf?key={}", z, x, y, key);
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(VectorTileFetch, TilesAndErrors) {
    REQUIRE_TEST_SERVER(server);
    const std::string good = as_string(geometry_tile({9, 2, 2}));
    {
        Fixture f(server);
        Rendered out;
        expect_texts(
            [&] {
                return fetch_vector_tile(f.services, 0, 0, 3, 3, 256, "  ", 1.0, recorder(out))
                    .error();
            },
            "clé MapTiler requise (bouton 🔑 de la Vue 3D)",
            "MapTiler key required (3D view's 🔑 button)");
        EXPECT_TRUE(f.paths().empty());
    }
    {
        // Zoom 16 fetched at 14: one column 8500, rows 8500 and 8501; one row answers 404.
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        ASSERT_TRUE(geotest::route_binary(*server, tile_path(14, 8500, 8500), {{200, {}, good}}));
        Rendered out;
        auto img =
            fetch_vector_tile(f.services, 34000, 34002, 16, 3, 256, " k ", 1.0, recorder(out));
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, 768u);
        EXPECT_EQ(img->rgba.size(), 768u * 768u * 4u);
        EXPECT_EQ(f.paths(),
                  (std::vector<std::string>{tile_path(14, 8500, 8500), tile_path(14, 8500, 8501)}));
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.scale, 4.0);
        EXPECT_EQ(out.x0, 34000);
        EXPECT_EQ(out.tiles, (std::vector<std::pair<std::int64_t, std::int64_t>>{{8500, 8500}}));
        for (const auto& r : server->log()) {
            EXPECT_EQ(r.headers.at("user-agent"), "Pelmar-Viewer/1.0 (3D view)");
        }
    }
    {
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        Rendered out;
        auto all404 = fetch_vector_tile(f.services, 0, 0, 2, 2, 256, "k", 1.0, recorder(out));
        ASSERT_FALSE(all404);
        EXPECT_EQ(all404.error(), "tuile vectorielle : HTTP 404");
        EXPECT_EQ(out.calls, 0);
        EXPECT_EQ(f.paths().size(), 4u);
        expect_texts(
            [&] {
                return fetch_vector_tile(f.services, 10, 10, 2, 2, 256, "k", 1.0, recorder(out))
                    .error();
            },
            "aucune tuile vectorielle", "no vector tile");
    }
    {
        // A refused key fails at once.
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        ASSERT_TRUE(server->route(tile_path(2, 0, 0, "bad"), {{403, {}, "no"}}));
        Rendered out;
        expect_texts(
            [&] {
                return fetch_vector_tile(f.services, 0, 0, 2, 2, 256, "bad", 1.0, recorder(out))
                    .error();
            },
            "HTTP 403 — clé MapTiler invalide ?", "HTTP 403 — invalid MapTiler key?");
        EXPECT_EQ(f.paths().size(), 2u);
    }
    {
        // A truncated tile drops that tile with the reader's text.
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        Bytes feature;
        bytes_field(feature, 4, {0x09, 0x80});
        ASSERT_TRUE(geotest::route_binary(*server, tile_path(0, 0, 0),
                                          {{200, {}, as_string(layer_with_feature(feature))}}));
        Rendered out;
        expect_texts(
            [&] {
                return fetch_vector_tile(f.services, 0, 0, 0, 1, 256, "k", 1.0, recorder(out))
                    .error();
            },
            "décodage MVT : varint tronqué", "MVT decoding: truncated varint");
    }
}

TEST(VectorTileFetch, GzipBodiesAndTheKeyInMessages) {
    REQUIRE_TEST_SERVER(server);
    SKIP_WITHOUT_FIXTURE(test_fixtures::path("mvt"));
    auto dir = fixture_dir();
    ASSERT_TRUE(dir);
    const std::string gz = as_string(read_file(*dir / "real-world/compressed/14-9385-9577.mvt.gz"));
    Fixture f(server);
    Rendered out;
    // Served as it is stored: the transport did not undo it.
    ASSERT_TRUE(geotest::route_binary(*server, tile_path(14, 9385, 9577), {{200, {}, gz}}));
    expect_texts(
        [&] {
            return fetch_vector_tile(f.services, 9385, 9577, 14, 1, 256, "k", 1.0, recorder(out))
                .error();
        },
        "décodage MVT : tuile compressée (gzip) non décodée par le transport",
        "MVT decoding: gzip-compressed tile not decoded by the transport");
    // With its Content-Encoding, the client hands over the tile itself.
    ASSERT_TRUE(geotest::route_binary(*server, tile_path(14, 9385, 9577),
                                      {{200, {{"Content-Encoding", "gzip"}}, gz}}));
    std::size_t layers = 0;
    auto ok = fetch_vector_tile(
        f.services, 9385, 9577, 14, 1, 256, "k", 1.0,
        [&](const std::vector<VectorTile>& t, auto...) { layers = t.at(0).layers.size(); });
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(layers, 9u);

    GeoServices closed = f.services;
    closed.maptiler_origin = "http://127.0.0.1:" + std::to_string(geotest::closed_port());
    GeoServices refused = f.services;
    refused.http.allow_loopback_http = false;
    for (const GeoServices* s : {&closed, &refused}) {
        for (std::uint8_t lang : {0, 1}) {
            LANG = lang;
            auto r = fetch_vector_tile(*s, 0, 0, 0, 1, 256, "SECRET", 1.0, recorder(out));
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
            EXPECT_TRUE(r.error().starts_with(lang ? "network: " : "réseau : ")) << r.error();
        }
    }
    LANG = 0;
}

}  // namespace
