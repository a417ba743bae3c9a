/*
 * Checks the grid of ground heights taken from a model: how points are binned, which height a cell
 * gets, how holes are filled, how the grid is sampled and when it is due to be built. Data runs
 * from ground_bins_for, which lays cells around a path, through bin_model_ground, which adds one
 * point per call, to finish_model_ground, whose grid model_ground_height_at reads.
 * build_model_ground is tested end to end, from a splat cloud or mesh to a sampled height. NaN
 * stands for a cell without a height.
 */
#include "scene3d/splat_ground.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene3d/mesh.hpp"
#include "scene3d/splat.hpp"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::array<double, 2>> span_path(double w, double h) { return {{0, 0}, {w, h}}; }

// Heights run along x first: cell (i, j) is at i + nx·j. With a cell of 2 the centres lie at 1 and
// 3 on both axes, which the sampling cases count on.
ModelGroundGrid grid_of(std::uint64_t nx, std::uint64_t ny, std::vector<float> heights) {
    ModelGroundGrid g;
    g.nx = nx, g.ny = ny, g.cell = 2, g.heights = std::move(heights);
    return g;
}

}  // namespace

TEST(ModelGround, CellSizeFromTheArea) {
    struct Case {
        const char* name;
        double w, h;
        double cell;
        std::uint64_t nx, ny;
    } cases[] = {
        {"1000 x 600 m", 1000, 600, 2, 560, 360},
        {"3000 x 2000 m", 3000, 2000, 4.5, 694, 472},
        {"one point", 0, 0, 2, 60, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The area is the path's box plus 60 m on each side, so 1000 x 600 becomes 1120 x 720, or
        // 560 x 360 cells of 2 m. At 4.5 m a partly covered cell counts as a whole one: 3120 / 4.5
        // = 693.3 gives 694.
        const auto b = ground_bins_for(span_path(c.w, c.h), {0, 0, 0});
        EXPECT_DOUBLE_EQ(b.cell, c.cell);
        EXPECT_EQ(b.nx, c.nx);
        EXPECT_EQ(b.ny, c.ny);
        EXPECT_EQ(b.x0, -60);
        EXPECT_EQ(b.slots.size(), c.nx * c.ny);
    }
    // No path (or only NaN): the orbit target ± 150 m, plus the margins.
    const std::vector<std::array<double, 2>> nan_path{{NAN, NAN}};
    for (const auto& path : {std::vector<std::array<double, 2>>{}, nan_path}) {
        // Both paths must give the same area: 2·(150 + 60) = 420 m across, hence 210 cells of 2 m.
        const auto b = ground_bins_for(path, {1000, 2000, 5});
        EXPECT_EQ(b.x0, 1000 - 210);
        EXPECT_EQ(b.y0, 2000 - 210);
        EXPECT_EQ(b.nx, 210u);
    }
    // With neither a path nor a finite target there is nothing to lay cells around; the bins
    // shrink to one cell rather than to none.
    const auto bad = ground_bins_for({}, {NAN, 0, 0});
    EXPECT_EQ(bad.slots.size(), 1u);
}

TEST(ModelGround, BinsKeepTheEightLowestAndSkipTheFarEdge) {
    GroundBins b = ground_bins_for(span_path(1000, 600), {0, 0, 0});
    // The heights fall, so from the ninth on each one has to push out the highest kept. Rising
    // heights would pass even if a full cell ignored every later point.
    for (int i = 0; i < 20; ++i) bin_model_ground(b, b.x0 + 1, b.y0 + 1, 20.0 - i);  // 20 … 1
    // The count covers all points binned, not just the eight kept, because the height's rank
    // depends on it.
    EXPECT_EQ(b.counts[0], 20);
    std::array<float, 8> kept = b.slots[0];
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cell_ground_height(b.slots[0], b.counts[0]), 7);  // the seventh lowest
    // Just below the area's east edge: ⌊1119.9999 / 2⌋ reaches nx = 560 → ignored, not written
    // into the next row.
    const std::size_t before = std::count(b.counts.begin(), b.counts.end(), 0);
    bin_model_ground(b, std::nextafter(b.x_end, 0.0), b.y0 + 1, 0.0);
    bin_model_ground(b, b.x_end, b.y0 + 1, 0.0);
    bin_model_ground(b, -61, b.y0 + 1, 0.0);
    bin_model_ground(b, b.x0 + 1, NAN, 0.0);
    const std::size_t after = std::count(b.counts.begin(), b.counts.end(), 0);
    // Counts only grow, so the unsigned difference cannot wrap. At most one of the four points,
    // the one just inside the edge, may have filled an empty cell.
    EXPECT_LE(before - after, 1u);
    // A write at column 560 of row 0 would land at index 560, which is column 0 of row 1, and fail
    // here. Index 559, the last column, is allowed, and cell 0 was filled above.
    for (std::size_t k = 0; k < b.counts.size(); ++k)
        if (b.counts[k] && k != 0) EXPECT_EQ(k % b.nx, b.nx - 1) << k;
}

TEST(ModelGround, CellHeight) {
    struct Case {
        const char* name;
        std::array<float, 8> slots;
        std::uint16_t count;
        float expected;
    } cases[] = {
        {"three points", {1, 2, 3, kInf, kInf, kInf, kInf, kInf}, 3, NAN},
        {"four points", {4, 1, 3, 2, kInf, kInf, kInf, kInf}, 4, 3},
        {"one finite", {5, kInf, kInf, kInf, kInf, kInf, kInf, kInf}, 9, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rank follows the count: four points give the third lowest, while twenty gave the
        // seventh above. A count of nine with a single finite slot must give that 5, never the
        // infinity of an unused slot. The slots may come unsorted.
        const float h = cell_ground_height(c.slots, c.count);
        // NaN compares unequal to itself, so EXPECT_EQ could not check it.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(h));
        else
            EXPECT_EQ(h, c.expected);
    }
}

TEST(ModelGround, HoleFilling) {
    GroundBins b = ground_bins_for(span_path(0, 0), {0, 0, 0});
    // Fill every cell but one in the middle (cell 30, 30) and a 9-cell-wide band at j = 10.
    auto centre = [&](std::uint64_t i, std::uint64_t j) {
        return std::array<double, 2>{b.x0 + (i + 0.5) * b.cell, b.y0 + (j + 0.5) * b.cell};
    };
    for (std::uint64_t j = 0; j < b.ny; ++j)
        for (std::uint64_t i = 0; i < b.nx; ++i) {
            if (i == 30 && j == 30) continue;
            if (j == 10 && i >= 20 && i < 29) continue;
            const auto p = centre(i, j);
            // Three points would leave a cell without a height, so each filled cell gets four.
            // Their height is the column number, which lets the expected value show which
            // neighbours a filled hole was averaged from.
            for (int k = 0; k < 4; ++k) bin_model_ground(b, p[0], p[1], static_cast<double>(i));
        }
    const ModelGroundGrid g = finish_model_ground(b);
    EXPECT_FLOAT_EQ(g.heights[30 + g.nx * 30], 30.0f);  // mean of 29, 31, 30, 30
    // The band is nine cells long along i but one cell high, so its neighbours above and below
    // close it in one pass.
    EXPECT_TRUE(std::isfinite(g.heights[24 + g.nx * 10]));
}

TEST(ModelGround, WideHolesKeepTheirCentre) {
    GroundBins b = ground_bins_for(span_path(0, 0), {0, 0, 0});
    for (std::uint64_t j = 0; j < b.ny; ++j)
        for (std::uint64_t i = 0; i < b.nx; ++i) {
            if (i >= 20 && i < 29 && j >= 20 && j < 29) continue;  // 9 × 9 hole
            for (int k = 0; k < 4; ++k)
                bin_model_ground(b, b.x0 + (i + 0.5) * b.cell, b.y0 + (j + 0.5) * b.cell, 1.0);
        }
    const ModelGroundGrid g = finish_model_ground(b);
    // Cell 24 is the fifth from each side of the hole (20 to 28), and cell 22 the third from its
    // west side. Filling works inwards from the rim and must stop between the two.
    EXPECT_TRUE(std::isnan(g.heights[24 + g.nx * 24]));
    EXPECT_TRUE(std::isfinite(g.heights[22 + g.nx * 24]));
}

TEST(ModelGround, Sampling) {
    const ModelGroundGrid g = grid_of(2, 2, {1, 3, NAN, NAN});
    struct Case {
        const char* name;
        bool on;
        double x, y;
        double expected;
    } cases[] = {
        {"switch off", false, 2, 2, -7},
        {"two known, two unknown: their mean", true, 2, 2, 2},
        {"at a known cell's centre", true, 1, 1, 2},  // (1 + 3)/2: still only two known around
        {"half a cell beyond the edge", true, -0.5, -0.5, 1},  // only cell (0, 0) around it
        {"more than half a cell beyond", true, -1.5, 1, -7},
        {"far outside", true, -10, 50, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // −7 is the fallback, returned when the switch is off, the grid is null or no known cell
        // lies around the point. At −0.5 the centre at 1 is 0.75 cells away and still counts; at
        // −1.5 it is 1.25 cells away and does not.
        EXPECT_DOUBLE_EQ(model_ground_height_at(&g, c.on, c.x, c.y, -7), c.expected);
    }
    const ModelGroundGrid full = grid_of(2, 2, {0, 4, 8, 12});
    EXPECT_DOUBLE_EQ(model_ground_height_at(&full, true, 2, 2, -7), 6);    // bilinear centre
    EXPECT_DOUBLE_EQ(model_ground_height_at(&full, true, 1.5, 1, -7), 1);  // a quarter along x
    EXPECT_DOUBLE_EQ(model_ground_height_at(nullptr, true, 2, 2, -7), -7);
}

TEST(ModelGround, BuildFromSplatsAndMeshes) {
    SplatCloud c;
    for (int i = 0; i < 8; ++i) {
        c.positions.push_back({1, static_cast<float>(-i), 1});  // Y down: world z = i
        c.covariances.push_back({});
        // The top byte is the opacity. 100 is just enough to count as ground and 99 is not, so the
        // splats at heights 4 to 7 must drop out.
        c.colours.push_back((i < 4 ? 100u : 99u) << 24);
    }
    GeoRef g;  // axes 0, z_up false: Y down
    const Mat3 m = georef_matrix(g);
    const auto grid = build_model_ground({}, {0, 0, 0}, LoadedModel{&c, nullptr}, m, {0, 0, 0});
    // Only the four splats with opacity 100 count (world z 0 … 3): the third lowest, 2.
    EXPECT_FLOAT_EQ(static_cast<float>(model_ground_height_at(&grid, true, 1, 1, -1)), 2.0f);
    MeshModel mesh;
    for (float z : {5.f, 6.f, 7.f, 8.f}) mesh.vertices.push_back({1, 1, z, 0, 0, 0, 0, 0});
    g.axes = 2;
    // The offset is added to the model's heights: 5 to 8 become 15 to 18, and the third lowest of
    // those is 17.
    const auto mg = build_model_ground({}, {0, 0, 0}, LoadedModel{nullptr, &mesh}, georef_matrix(g),
                                       {0, 0, 10});
    EXPECT_FLOAT_EQ(static_cast<float>(model_ground_height_at(&mg, true, 1, 1, -1)), 17.0f);
}

TEST(ModelGround, WhenToBuild) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    struct Case {
        const char* name;
        bool on;
        std::uint64_t grid_gen;
        std::optional<steady_clock::time_point> changed;
        bool model;
        bool due;
    } cases[] = {
        {"first build", true, 0, std::nullopt, true, true},
        {"switch off", false, 0, std::nullopt, true, false},
        {"up to date", true, 3, std::nullopt, true, false},
        {"changed 0.3 s ago", true, 0, now - milliseconds(300), true, false},
        {"changed 0.4 s ago", true, 0, now - milliseconds(400), true, true},
        {"no model", true, 0, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wanted generation is 3, so a grid of generation 0 is out of date. A recent change
        // holds the build back until somewhere between 0.3 and 0.4 s have passed. Passing `now` in
        // keeps these ages exact, however slowly the test runs.
        EXPECT_EQ(model_ground_due(c.on, c.grid_gen, 3, c.changed, now, c.model), c.due);
    }
}
