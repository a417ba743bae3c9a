// Terrain heights: Terrain-RGB tiles encoded here with lossless WebP (heights come back
// exactly), served by the local test server; the relief lookup; the key kept out of messages.
#include "map/terrain.hpp"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "tests/support/bounded_child.hpp"
#include "tests/support/error_texts.hpp"
#include "tests/support/geodata_test_support.hpp"
#include "tests/support/image_findings.hpp"

using geotest::BinaryAnswer;
using geotest::Fixture;
using test_http::Answer;
using test_texts::expect_texts;

namespace {

// The encoded value of pixel (c, r) of a tile: heights (v·0.1 − 10000) differ everywhere; the
// pixel (0, 0) of the tile is (1, 134, 160), 0 m.
std::uint32_t pixel_value(int c, int r) {
    return 100000u + static_cast<std::uint32_t>(r) * 600u + c;
}

std::string webp_tile(int size) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            const std::uint32_t v = pixel_value(c, r);
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(r) * size + c) * 3];
            p[0] = static_cast<std::uint8_t>(v >> 16);
            p[1] = static_cast<std::uint8_t>(v >> 8);
            p[2] = static_cast<std::uint8_t>(v);
        }
    }
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGB(rgb.data(), size, size, size * 3, &out);
    std::string s(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return s;
}

float expected_height(int c, int r) {
    return static_cast<float>(pixel_value(c, r)) * 0.1f - 10000.0f;
}

double lon_for_x(double x, int z) { return x * 360.0 / std::ldexp(1.0, z) - 180.0; }
// Latitude whose fractional tile row is y at zoom z.
double lat_for_y(double y, int z) {
    const double n = std::numbers::pi * (1.0 - 2.0 * y / std::ldexp(1.0, z));
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

std::string tile_path(int z, long long x, long long y, std::string_view key) {
    return rfmt("/tiles/terrain-rgb-v2/{}/{}/{}.webp?key={}", z, x, y, key);
}

TEST(TerrainRgb, PicksTheNearestBlockAndFillsTheGrid) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string tile = webp_tile(512);
    // X = 10.7: columns 10 and 11; Y = 9.7: rows 9 and 10; only tile (11, 10) exists.
    ASSERT_TRUE(geotest::route_binary(*server, tile_path(12, 11, 10, "k"), {{200, {}, tile}}));
    const double lat = lat_for_y(9.7, 12), lon = lon_for_x(10.7, 12);
    auto g = fetch_terrain_rgb(f.services, "k", lat, lon);
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->x0, 10);
    EXPECT_EQ(g->y0, 9);
    EXPECT_EQ(g->zoom, 12u);
    EXPECT_EQ(g->size, 1024u);
    EXPECT_EQ(f.paths(),
              (std::vector<std::string>{tile_path(12, 10, 9, "k"), tile_path(12, 11, 9, "k"),
                                        tile_path(12, 10, 10, "k"), tile_path(12, 11, 10, "k")}));
    // The decoded tile is the bottom-right quarter; (1, 134, 160) reads 0 m.
    EXPECT_EQ(g->heights[512 * 1024 + 512], 0.0f);
    EXPECT_EQ(g->heights[(512 + 7) * 1024 + 512 + 300], expected_height(300, 7));
    EXPECT_TRUE(std::isnan(g->heights[0]));

    const TerrainRelief relief = *g;
    // Inside the decoded quarter, on pixel centres of the grid, the lookup is exact.
    const double W = std::ldexp(512.0, 12);
    auto at = [&](double px, double py) {
        const double lo = (px + 10 * 512.0) / W * 360.0 - 180.0;
        const double la = lat_for_y((py + 9 * 512.0) / 512.0, 12);
        return terrain_height_at(relief, la, lo);
    };
    auto h = at(512 + 100, 512 + 50);
    ASSERT_TRUE(h);
    EXPECT_NEAR(*h, expected_height(100, 50), 0.2);
    EXPECT_FALSE(at(100, 100));                // a missing tile is NaN
    auto edge = at(1023 - 1e-7, 1023 - 1e-7);  // the last column and row: the edge value
    ASSERT_TRUE(edge);
    EXPECT_NEAR(*edge, expected_height(511, 511), 0.2);
    EXPECT_FALSE(at(1024, 600));  // one pixel further
    EXPECT_FALSE(at(600, -1));

    // X = 10.2 starts the block one column earlier.
    ASSERT_TRUE(server->reset());
    auto g2 = fetch_terrain_rgb(f.services, "k", lat_for_y(9.7, 12), lon_for_x(10.2, 12));
    EXPECT_FALSE(g2);
    ASSERT_FALSE(f.paths().empty());
    EXPECT_EQ(f.paths()[0], tile_path(12, 9, 9, "k"));
}

TEST(TerrainRgb, TileErrors) {
    REQUIRE_TEST_SERVER(server);
    const double lat = lat_for_y(19.7, 12), lon = lon_for_x(29.7, 12);
    {
        // Every tile refused: stop after zoom 12.
        Fixture f(server);
        for (int y : {19, 20})
            for (int x : {29, 30})
                ASSERT_TRUE(server->route(tile_path(12, x, y, "bad"), {{401, {}, "no"}}));
        expect_texts([&] { return fetch_terrain_rgb(f.services, "bad", lat, lon).error(); },
                     "Terrain-RGB : HTTP 401 — clé MapTiler invalide ?",
                     "Terrain-RGB : HTTP 401 — invalid MapTiler key?");
        EXPECT_EQ(f.paths().size(), 8u);  // four a call, zoom 11 never asked
    }
    {
        // A 256-pixel tile is not used; zoom 11 is tried after it.
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        const std::string small = webp_tile(256);
        for (int y : {19, 20})
            for (int x : {29, 30})
                ASSERT_TRUE(
                    geotest::route_binary(*server, tile_path(12, x, y, "k"), {{200, {}, small}}));
        for (int y : {9, 10})
            for (int x : {14, 15})
                ASSERT_TRUE(
                    geotest::route_binary(*server, tile_path(11, x, y, "k"), {{200, {}, small}}));
        auto r = fetch_terrain_rgb(f.services, "k", lat, lon);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "taille de tuile inattendue : 256px");
        EXPECT_EQ(f.paths().size(), 8u);
    }
    {
        // A body that is no image.
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        for (int y : {9, 10})
            for (int x : {14, 15})
                ASSERT_TRUE(server->route(tile_path(11, x, y, "k"), {{200, {}, "not a picture"}}));
        LANG = 1;
        auto r = fetch_terrain_rgb(f.services, "k", lat, lon);
        LANG = 0;
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("unreadable tile: ")) << r.error();
    }
}

// The 3D view's ground pictures come from a server too: a PNG whose chunk declares more bytes
// than follow it (1.5 GB in 118 bytes, which the image reader would allocate first) is refused,
// and so is a Radiance file cut in its runs; a whole picture decodes.
TEST(TerrainRgb, PictureWithAChunkLongerThanTheFile) {
    const auto corpus = std::filesystem::path(OSTRALE_SOURCE_DIR) / "fuzz/corpus/fuzz_tile";
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
    };
    const auto bad = read(corpus / "png-chunk-longer-than-the-file");
    ASSERT_EQ(bad.size(), 118u);
    // Each of the image reader's findings (a Radiance picture whose run-length data stops
    // half-way, which it would read for ever, among them) decoded in a child of its own under a
    // memory bound and a time-out, refused with the text of a corrupt image in both languages.
    for (const image_findings::Finding& f : image_findings::kFindings) {
        SCOPED_TRACE(std::string(f.seed) + ": " + f.what);
        const auto bytes = image_findings::bytes_of(f.seed);
        ASSERT_FALSE(bytes.empty());
        const auto refused = [&] {
            for (std::uint8_t lang : {0, 1}) {
                LANG = lang;
                const auto r = decode_rgb_image(bytes);
                if (r || r.error() != (lang ? "corrupt image" : "image corrompue")) return 1;
            }
            return 0;
        };
        EXPECT_TRUE(bounded::within(bounded::run(refused), 0));
    }
    LANG = 0;
    expect_texts([&] { return decode_rgb_image(bad).error(); }, "image corrompue", "corrupt image");
    const auto good = decode_rgb_image(read(corpus / "tile_rgb.png"));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->rgb.size(), static_cast<std::size_t>(good->width) * good->height * 3);
}

TEST(TerrainRgb, KeyNeverReachesTheMessage) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    GeoServices closed = f.services;
    closed.maptiler_origin = "http://127.0.0.1:" + std::to_string(geotest::closed_port());
    GeoServices refused = f.services;
    refused.http.allow_loopback_http = false;  // plain HTTP refused, with the URL in the text
    for (const GeoServices* s : {&closed, &refused}) {
        for (std::uint8_t lang : {0, 1}) {
            LANG = lang;
            auto r = fetch_terrain_rgb(*s, "SECRET", 45.0, 6.0);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
            EXPECT_TRUE(r.error().starts_with(lang ? "network: " : "réseau : ")) << r.error();
        }
    }
    LANG = 0;
    EXPECT_EQ(maptiler_network_text("x https://h/a.pbf?key=S3%2F&z=1 (k: S3/)", "S3/"),
              "réseau : x https://h/a.pbf?key=***&z=1 (k: ***)");
    EXPECT_EQ(url_encode_key("a b/é"), "a%20b%2F%C3%A9");
}

TEST(TerrainRelief, GridLookup) {
    ElevationGridRelief e;
    e.n = 17;
    e.lat0 = 45.0;
    e.lon0 = 6.0;
    e.half_size_m = 220.0;
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 17; ++c) e.heights.push_back(100.0 * r + c);
    const TerrainRelief relief = e;
    auto centre = terrain_height_at(relief, 45.0, 6.0);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(*centre, 808.0, 1e-9);
    const double north300 = 300.0 / 6378137.0 * 180.0 / std::numbers::pi;
    EXPECT_FALSE(terrain_height_at(relief, 45.0 + north300, 6.0));
    const double north110 = 110.0 / 6378137.0 * 180.0 / std::numbers::pi;
    auto up = terrain_height_at(relief, 45.0 + north110, 6.0);
    ASSERT_TRUE(up);
    EXPECT_NEAR(*up, 1208.0, 1e-6);  // a quarter of the way up: row 12
    e.heights[8 * 17 + 8] = std::nan("");
    EXPECT_FALSE(terrain_height_at(TerrainRelief(e), 45.0, 6.0));
}

TEST(TerrainJob, GridWithoutKeyAndStopAtShutdown) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    // The first grid batch answers 503: the job waits between retries until it is stopped.
    const auto pts = geotest::grid_points(17, 45.0, 6.0, 220.0);
    std::vector<std::string> la, lo;
    for (std::size_t k = 0; k < 100; ++k) {
        la.push_back(pts[k].first);
        lo.push_back(pts[k].second);
    }
    ASSERT_TRUE(
        server->route(elevation_request_url(DemSource::OpenMeteo, la, lo), {{503, {}, "busy"}}));
    GeoServices s = f.services;
    s.open_meteo_origin = server->origin();
    s.sleep = {};
    TerrainInput in;
    in.latitude = 45.0;
    in.longitude = 6.0;
    Job<TerrainRelief> job = spawn_terrain_job(s, in);
    job.request_stop();
    job.join();
    auto msg = job.rx.try_recv();
    ASSERT_TRUE(msg);
    ASSERT_FALSE(*msg);
    EXPECT_EQ(msg->error(), "Interrompu.");
}

}  // namespace
