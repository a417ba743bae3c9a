// The vector ground picture: the scanline filler and the thick lines on small pictures, the style
// tables through whole drawings, and the Chicago tile drawn at 768 × 768 and saved as PNG.
#include "map/vector_ground.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "tests/support/fixtures.hpp"

namespace {

constexpr GroundColour kRed{255, 0, 0};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

GroundImage picture(std::uint32_t w, std::uint32_t h) {
    GroundImage g;
    g.width = w;
    g.height = h;
    g.rgba.assign(std::size_t{w} * h * 4, 0);
    for (std::size_t i = 0; i < g.rgba.size(); i += 4)
        std::copy(kGroundBackground.begin(), kGroundBackground.end(), g.rgba.begin() + i);
    return g;
}

GroundColour at(const GroundImage& g, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = g.rgba.data() + (std::size_t{y} * g.width + x) * 4;
    return {p[0], p[1], p[2]};
}

std::size_t count(const GroundImage& g, GroundColour c) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < g.height; ++y)
        for (std::uint32_t x = 0; x < g.width; ++x) n += at(g, x, y) == c;
    return n;
}

std::vector<VectorPoint> square(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(VectorGroundFill, RingsOnSmallPictures) {
    const struct {
        const char* name;
        GroundRings rings;
        std::size_t filled;
        std::vector<std::array<std::uint32_t, 2>> inside, outside;
    } cases[] = {
        {"a square", {square(2, 2, 6, 6)}, 16, {{2, 2}, {5, 5}}, {{6, 6}, {1, 1}}},
        {"a square with a square hole", {square(1, 1, 9, 9), square(3, 3, 7, 7)}, 64 - 16,
         {{1, 1}, {8, 8}, {2, 5}}, {{3, 3}, {6, 6}, {5, 5}}},
        {"a ring of two points", {{{1, 1}, {8, 8}}}, 0, {}, {{4, 4}}},
        {"partly left of and above the picture", {square(-5, -5, 3, 3)}, 9, {{0, 0}, {2, 2}},
         {{3, 3}}},
        {"past the right and bottom edges", {square(7, 7, 40, 40)}, 9, {{9, 9}}, {{6, 6}}},
        {"far beyond the float range of a row", {square(-3e38f, -3e38f, 3e38f, 3e38f)}, 100,
         {{0, 0}, {9, 9}}, {}},
        {"a point that is not finite is left out", {{{2, 2}, {6, 2}, {kNaN, 4}, {6, 6}, {2, 6}}},
         16, {{3, 3}}, {{7, 7}}},
        {"no finite point at all", {{{kNaN, kNaN}, {kNaN, 1}, {1, kNaN}}}, 0, {}, {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroundImage g = picture(10, 10);
        fill_polygon(g, c.rings, kRed);
        EXPECT_EQ(count(g, kRed), c.filled);
        for (auto [x, y] : c.inside) EXPECT_EQ(at(g, x, y), kRed) << x << "," << y;
        for (auto [x, y] : c.outside) EXPECT_NE(at(g, x, y), kRed) << x << "," << y;
        // Alpha is never written.
        for (std::size_t i = 3; i < g.rgba.size(); i += 4) ASSERT_EQ(g.rgba[i], 255);
    }
}

TEST(VectorGroundStroke, WidthsJoinsAndSinglePoints) {
    const struct {
        const char* name;
        std::vector<VectorPoint> line;
        float width;
        std::size_t min_filled, max_filled;
    } cases[] = {
        {"one point, 2.5 pixels: nothing", {{10, 10}}, 2.5f, 0, 0},
        {"one point, 6 pixels: an octagon", {{10, 10}}, 6.0f, 20, 36},
        {"a horizontal 4-pixel line", {{2, 10}, {18, 10}}, 4.0f, 16 * 4, 16 * 4 + 2 * 16},
        {"a thin line keeps at least 1.2 pixels", {{2, 10.4f}, {18, 10.4f}}, 0.1f, 16, 16},
        {"a zero-length segment draws nothing", {{5, 5}, {5, 5}}, 2.0f, 0, 0},
        {"a NaN point breaks the line", {{2, 5}, {kNaN, 5}, {18, 5}}, 2.0f, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroundImage g = picture(20, 20);
        stroke_polyline(g, c.line, kRed, c.width);
        const std::size_t n = count(g, kRed);
        EXPECT_GE(n, c.min_filled);
        EXPECT_LE(n, c.max_filled);
    }
}

TEST(VectorGroundStyle, ClassTables) {
    EXPECT_EQ(vector_class_colour("landcover", "wood"), (GroundColour{173, 209, 162}));
    EXPECT_EQ(vector_class_colour("landuse", "cemetery"), (GroundColour{201, 219, 194}));
    EXPECT_FALSE(vector_class_colour("landuse", "wood"));
    EXPECT_FALSE(vector_class_colour("landuse", ""));
    EXPECT_FALSE(vector_class_colour("landcover", "Wood"));
    EXPECT_FALSE(vector_class_colour("water", "lake"));
    const auto motorway = road_style("motorway_link");
    ASSERT_TRUE(motorway);
    EXPECT_EQ(motorway->width_m, 9.0);
    EXPECT_EQ(motorway->casing, (GroundColour{201, 145, 68}));
    const auto rail = road_style("rail");
    ASSERT_TRUE(rail);
    EXPECT_FALSE(rail->casing);
    EXPECT_FALSE(road_style("ferry"));
}

// One layer holding one feature of the given class (none: no tag) and geometry.
VectorLayer layer(std::string name, std::optional<std::string> cls, std::uint8_t type,
                  GroundRings rings, std::uint32_t extent = 100) {
    VectorLayer l;
    l.name = std::move(name);
    l.extent = extent;
    VectorFeature f;
    f.geom_type = type;
    f.rings = std::move(rings);
    if (cls) {
        l.keys = {"name", "class"};
        l.values = {"x", *cls};
        f.tags = {{0, 0}, {1, 1}};
    }
    l.features.push_back(std::move(f));
    return l;
}

// A 100 × 100 picture of one tile at (0, 0), one tile unit a pixel.
GroundImage draw(std::vector<VectorLayer> layers, double metres_per_pixel = 1.0) {
    VectorTile t;
    t.layers = std::move(layers);
    GroundImage g = picture(100, 100);
    render_vector_ground({t}, 0, 0, 100, 1.0, metres_per_pixel, g);
    return g;
}

TEST(VectorGroundDrawing, WhatEachLayerDraws) {
    const GroundColour landuse_pitch{194, 222, 198};
    const GroundColour water{166, 199, 232};
    const GroundColour background{236, 233, 225};
    const struct {
        const char* name;
        VectorLayer l;
        GroundColour centre;
    } cases[] = {
        {"land use without class: not drawn",
         layer("landuse", std::nullopt, 3, {square(10, 10, 90, 90)}), background},
        {"land use pitch", layer("landuse", "pitch", 3, {square(10, 10, 90, 90)}), landuse_pitch},
        {"water without class: drawn", layer("water", std::nullopt, 3, {square(10, 10, 90, 90)}),
         water},
        {"a line in a polygon layer: not drawn",
         layer("water", std::nullopt, 2, {{{0, 50}, {100, 50}}}), background},
        {"a road class outside the table: not drawn",
         layer("transportation", "ferry", 2, {{{0, 50}, {100, 50}}}), background},
        {"a road in the old layer name: not drawn",
         layer("road", "motorway", 2, {{{0, 50}, {100, 50}}}), background},
        {"a motorway", layer("transportation", "motorway", 2, {{{0, 50}, {100, 50}}}),
         GroundColour{247, 192, 107}},
        {"a building", layer("building", std::nullopt, 3, {square(20, 20, 80, 80)}),
         GroundColour{214, 207, 196}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GroundImage g = draw({c.l});
        EXPECT_EQ(at(g, 50, 50), c.centre);
    }
    // The building's outline is 1.2 pixels on its edge.
    const GroundImage b = draw({layer("building", std::nullopt, 3, {square(20, 20, 80, 80)})});
    EXPECT_EQ(at(b, 50, 20), (GroundColour{187, 178, 164}));
    EXPECT_EQ(at(b, 50, 22), (GroundColour{214, 207, 196}));
}

TEST(VectorGroundDrawing, MotorwayWidthsFollowTheScale) {
    const struct {
        const char* name;
        double metres_per_pixel;
        std::size_t fill_rows, casing_rows;
    } cases[] = {
        {"0.5 m a pixel: 18 pixels in a 20.4-pixel casing", 0.5, 18, 2},
        {"10 m a pixel: clamped to 1.2 pixels in 3.6", 10.0, 1, 3},
    };
    const GroundColour fill{247, 192, 107}, casing{201, 145, 68};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GroundImage g = draw({layer("transportation", "motorway", 2,
                                          {{{-50, 50.3f}, {150, 50.3f}}})},
                                   c.metres_per_pixel);
        std::size_t f = 0, k = 0;
        for (std::uint32_t y = 0; y < 100; ++y) {
            f += at(g, 50, y) == fill;
            k += at(g, 50, y) == casing;
        }
        EXPECT_EQ(f, c.fill_rows);
        EXPECT_EQ(k, c.casing_rows);
    }
}

TEST(VectorGroundDrawing, CasingsOfEveryTileComeBeforeAnyFill) {
    // Two tiles side by side, each with a road that reaches across the other's junction.
    VectorTile a, b;
    a.x = 0;
    b.x = 1;
    a.layers.push_back(layer("transportation", "primary", 2, {{{0, 50}, {150, 50}}}));
    b.layers.push_back(layer("transportation", "primary", 2, {{{-50, 0}, {-50, 100}}}));
    GroundImage g = picture(200, 100);
    render_vector_ground({a, b}, 0, 0, 100, 1.0, 1.0, g);
    // Where they cross the fill covers the second road's casing.
    EXPECT_EQ(at(g, 50, 50), (GroundColour{252, 227, 168}));
    EXPECT_EQ(at(g, 54, 50), (GroundColour{252, 227, 168}));
}

TEST(VectorGroundDrawing, APictureWithoutItsPixelsIsLeftAlone) {
    GroundImage g;
    g.width = 4000;
    g.height = 4000;
    render_vector_ground({}, 0, 0, 256, 1.0, 1.0, g);
    EXPECT_TRUE(g.rgba.empty());
}

TEST(VectorGroundDrawing, TheChicagoTileIsSavedForTheEye) {
    const std::filesystem::path file = std::filesystem::path(OSTRALE_FIXTURES_DIR) / "mvt" /
                                       "real-world" / "chicago" / "13-2098-3042.mvt";
    SKIP_WITHOUT_FIXTURE(file);
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto tile = decode_vector_tile(bytes);
    ASSERT_TRUE(tile) << tile.error();
    tile->x = 2098;
    tile->y = 3042;
    for (VectorLayer& l : tile->layers)
        if (l.name == "road") l.name = "transportation";
    GroundImage g = picture(768, 768);
    // Drawn as the vector-tile fetch hands its tiles to its renderer.
    const VectorGroundRenderer renderer = render_vector_ground;
    renderer({*tile}, 2098, 3042, 768, 1.0, 4.75, g);
    // Roads and water reach the picture.
    EXPECT_GT(count(g, {166, 199, 232}), 100u);
    EXPECT_GT(count(g, {255, 255, 255}), 1000u);
    const std::filesystem::path out = std::filesystem::current_path() / "vector_ground_chicago.png";
    EXPECT_NE(stbi_write_png(out.string().c_str(), 768, 768, 4, g.rgba.data(), 768 * 4), 0);
}

}  // namespace
