#include "scene3d/splat_order.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

SplatCloud cloud_along_x(int n) {
    SplatCloud c;
    for (int i = 0; i < n; ++i) {
        c.positions.push_back({static_cast<float>(i), 0, 0});
        c.covariances.push_back({1, 0, 0, 1, 0, 1});
        c.colours.push_back(0xFF808080u);
    }
    c.total_count = n;
    return c;
}

const Mat3 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Looking north from the origin; 100 points of focal length, view 100 × 100 centred at 50, 50.
SplatCamera north_camera() {
    SplatCamera c;
    c.focal = 100;
    c.centre = {50, 50};
    return c;
}
const ClipRect kView{0, 0, 100, 100};

// Waits for the ordering thread (tests only).
void wait_for_order(SplatOrderState& s) {
    for (int i = 0; i < 2000 && poll_depth_order(s); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST(SplatSubset, StrideFromTheBudget) {
    struct Case {
        std::uint64_t n, budget, size, second;
    } cases[] = {{10, 0, 10, 1}, {1'000'000, 300'000, 250'000, 4}, {10, 100, 10, 1}, {7, 3, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        const auto s = budget_subset(c.n, c.budget);
        ASSERT_EQ(s.size(), c.size);
        EXPECT_EQ(s[1], c.second);
    }
    EXPECT_TRUE(budget_subset(0, 5).empty());
}

TEST(SplatSort, FarthestFirstAndStableBuckets) {
    SplatCloud c = cloud_along_x(6);
    c.positions[4] = {2, 0, 0};  // the same depth as splat 2
    const std::vector<std::uint32_t> subset{0, 1, 2, 3, 4, 5};
    const auto sorted = sort_splats_by_depth(c, subset, {1, 0, 0});
    EXPECT_EQ(sorted.order, (std::vector<std::uint32_t>{5, 3, 2, 4, 1, 0}));
    const auto flat = sort_splats_by_depth(c, subset, {0, 1, 0});  // all depths equal
    EXPECT_EQ(flat.order, subset);
    // A subset of every other splat: positions index the subset, order the cloud.
    const std::vector<std::uint32_t> every_other{1, 3, 5};
    const auto thin = sort_splats_by_depth(c, every_other, {-1, 0, 0});
    EXPECT_EQ(thin.positions, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(thin.order, (std::vector<std::uint32_t>{1, 3, 5}));
    // A NaN depth takes key 0, the nearest bucket, in subset order with the nearest splat.
    c.positions[0] = {NAN, 0, 0};
    const auto nan = sort_splats_by_depth(c, subset, {1, 0, 0});
    EXPECT_EQ(nan.order, (std::vector<std::uint32_t>{5, 3, 2, 4, 0, 1}));
}

TEST(SplatSort, WhenToReorder) {
    SplatOrderState s;
    const SplatCloud c = cloud_along_x(4);
    update_budget_subset(s, c, 0);
    s.depth_order.positions = {0, 1, 2, 3};
    s.depth_order.subset_count = 4;
    s.depth_order.georef_generation = 7;
    s.depth_order.forward = {0, 1, 0};
    s.depth_order.eye = {0, 0, 0};
    auto turned = [](double deg) {
        const double r = deg * std::numbers::pi / 180;
        return Vec3{std::sin(r), std::cos(r), 0};
    };
    struct Case {
        const char* name;
        std::uint64_t generation;
        Vec3 forward, eye;
        double orbit;
        bool needed;
    } cases[] = {
        {"still", 7, {0, 1, 0}, {0, 0, 0}, 10, false},
        {"turned 2 deg", 7, turned(2), {0, 0, 0}, 10, false},
        {"turned 3 deg", 7, turned(3), {0, 0, 0}, 10, true},
        {"moved 4 m at 10 m", 7, {0, 1, 0}, {4, 0, 0}, 10, false},
        {"moved 6 m at 10 m", 7, {0, 1, 0}, {6, 0, 0}, 10, true},
        {"moved 24 m at 100 m", 7, {0, 1, 0}, {0, 24, 0}, 100, false},
        {"moved 26 m at 100 m", 7, {0, 1, 0}, {0, 26, 0}, 100, true},
        {"new georef", 8, {0, 1, 0}, {0, 0, 0}, 10, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(depth_order_needed(s, k.generation, k.forward, k.eye, k.orbit), k.needed);
    }
    update_budget_subset(s, c, 2);  // a new subset makes the ordering stale
    EXPECT_TRUE(depth_order_needed(s, 7, {0, 1, 0}, {0, 0, 0}, 10));
}

TEST(SplatSort, BackgroundOrderingAndItsHandover) {
    auto big = std::make_shared<const SplatCloud>(cloud_along_x(50));
    SplatOrderState s;
    update_budget_subset(s, *big, 0);
    ASSERT_TRUE(request_depth_order(s, big, kIdentity, 1, {1, 0, 0}, {0, 0, 0}, 10));
    EXPECT_FALSE(
        request_depth_order(s, big, kIdentity, 1, {1, 0, 0}, {0, 0, 0}, 10));  // one at a time
    wait_for_order(s);
    ASSERT_FALSE(s.sort_job);
    EXPECT_EQ(s.order_version, 1u);
    ASSERT_TRUE(s.depth_order.order);
    EXPECT_EQ(s.depth_order.order->front(), 49u);
    EXPECT_EQ(gpu_order(s, *big, 1), s.depth_order.order);
    // A result for an older georef is kept but not handed on, and a new one is asked for.
    EXPECT_EQ(gpu_order(s, *big, 2), nullptr);
    EXPECT_TRUE(depth_order_needed(s, 2, {1, 0, 0}, {0, 0, 0}, 10));
    // A smaller model arrives: the old order would make the GPU read past the new buffer.
    const SplatCloud small = cloud_along_x(5);
    update_budget_subset(s, small, 0);
    EXPECT_EQ(gpu_order(s, small, 1), nullptr);
    // Model-space direction: Mᵀ·forward, so a model turned by 90° sorts along its own y.
    const Mat3 turn{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    SplatCloud along_y = cloud_along_x(3);
    for (auto& p : along_y.positions) p = {0, p[0], 0};
    auto ay = std::make_shared<const SplatCloud>(along_y);
    SplatOrderState t;
    update_budget_subset(t, *ay, 0);
    ASSERT_TRUE(request_depth_order(t, ay, turn, 1, {-1, 0, 0}, {0, 0, 0}, 10));
    wait_for_order(t);
    ASSERT_TRUE(t.depth_order.order);
    EXPECT_EQ(*t.depth_order.order, (std::vector<std::uint32_t>{2, 1, 0}));
}

TEST(SplatProjection, CutOffsAndWidening) {
    struct Case {
        const char* name;
        std::array<float, 3> pos;
        std::array<float, 6> cov;
        std::uint32_t opacity;
        bool drawn;
        float half_width;  // of the quad along screen x, when drawn
        std::uint32_t alpha;
    } cases[] = {
        {"ordinary", {0, 100, 0}, {1, 0, 0, 1, 0, 1}, 255, true, 3 * std::sqrt(1.15f), 255},
        {"0.05 m in front", {0, 0.05f, 0}, {1, 0, 0, 1, 0, 1}, 255, false, 0, 0},
        {"behind", {0, -10, 0}, {1, 0, 0, 1, 0, 1}, 255, false, 0, 0},
        {"100 points left", {-150, 100, 0}, {1, 0, 0, 1, 0, 1}, 255, true, 0, 255},
        {"130 points left", {-180, 100, 0}, {1, 0, 0, 1, 0, 1}, 255, false, 0, 0},
        {"opacity 1", {0, 100, 0}, {1, 0, 0, 1, 0, 1}, 1, false, 0, 0},
        {"both radii 0.3", {0, 100, 0}, {-0.14f, 0, 0, 0, 0, -0.14f}, 200, true, 0.9f, 22},
        {"minor radius 0.3", {0, 100, 0}, {0.85f, 0, 0, 0, 0, -0.14f}, 200, true, 3, 66},
        {"too large", {0, 100, 0}, {30000, 0, 0, 0, 0, 30000}, 255, false, 0, 0},
        {"needle", {0, 100, 0}, {1000, 0, 0, 0, 0, -0.149f}, 255, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<std::array<float, 3>, 1> pos{c.pos};
        const std::array<std::array<float, 6>, 1> cov{c.cov};
        const std::uint32_t subset[] = {0};
        const std::uint32_t colours[] = {c.opacity << 24 | 0x646464u};
        const std::uint32_t chunk[] = {0};
        const PainterMesh m =
            project_splats_cpu(chunk, pos, cov, subset, colours, north_camera(), kView, 1, 9);
        EXPECT_EQ(m.texture, 9u);
        ASSERT_EQ(m.vertices.size(), c.drawn ? 4u : 0u);
        if (!c.drawn) continue;
        EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(m.vertices[0].rgba >> 24, c.alpha);
        if (c.half_width > 0)
            EXPECT_NEAR((m.vertices[1].x - m.vertices[0].x) / 2, c.half_width, 1e-4);
        EXPECT_EQ(m.vertices[2].u, 1);
        EXPECT_EQ(m.vertices[2].v, 1);
    }
}

TEST(SplatProjection, PremultipliedColour) {
    const std::array<std::array<float, 3>, 1> pos{{{0, 100, 0}}};
    const std::array<std::array<float, 6>, 1> cov{{{1, 0, 0, 1, 0, 1}}};
    const std::uint32_t subset[] = {0}, chunk[] = {0};
    const std::uint32_t colours[] = {128u << 24 | 0x00FF8001u};
    const auto m =
        project_splats_cpu(chunk, pos, cov, subset, colours, north_camera(), kView, 1, 0);
    ASSERT_EQ(m.vertices.size(), 4u);
    // 255·128/255 = 128, 128·128/255 = 64.25 → 64, 1·128/255 → 1 (exact rounding).
    EXPECT_EQ(m.vertices[0].rgba, 128u << 24 | 0x00804001u);
}

TEST(SplatProjection, ChunksMergeInDrawingOrder) {
    const SplatCloud c = cloud_along_x(10);
    std::vector<std::array<float, 3>> pos(10);
    std::vector<std::array<float, 6>> cov(10);
    std::vector<std::uint32_t> subset(10);
    for (std::uint32_t i = 0; i < 10; ++i) {
        subset[i] = i;
        pos[i] = {static_cast<float>(i) - 5, 100, 0};
        cov[i] = {1, 0, 0, 1, 0, 1};
    }
    const std::vector<std::uint32_t> positions{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const auto one =
        project_splats_cpu(positions, pos, cov, subset, c.colours, north_camera(), kView, 1, 0);
    for (std::size_t workers : {1u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        const auto merged = project_splats_parallel(positions, pos, cov, subset, c.colours,
                                                    north_camera(), kView, 1, 0, workers);
        ASSERT_EQ(merged.vertices.size(), one.vertices.size());
        EXPECT_EQ(merged.indices, one.indices);
        for (std::size_t i = 0; i < one.vertices.size(); ++i)
            EXPECT_EQ(merged.vertices[i].x, one.vertices[i].x);
    }
}

TEST(SplatProjection, WorldCacheAndProcessorMeshCache) {
    const SplatCloud c = cloud_along_x(4);
    SplatOrderState s;
    update_budget_subset(s, c, 0);
    s.depth_order.positions = {3, 2, 1, 0};
    GeoRef g;
    g.axes = 2;
    const Mat3 m = georef_matrix(g);
    SplatCamera cam = north_camera();
    cam.eye = {0, -100, 0};
    const auto first = splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5);
    EXPECT_EQ(s.world_positions.size(), 4u);
    EXPECT_EQ(s.world_generation, 3u);
    // The world cache emptied the stale ordering, so nothing is drawn until a new one.
    EXPECT_TRUE(first->vertices.empty());
    s.depth_order.positions = {3, 2, 1, 0};
    s.processor_mesh.reset();
    const auto drawn = splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5);
    EXPECT_EQ(drawn->vertices.size(), 16u);
    EXPECT_EQ(splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5), drawn);  // cached
    cam.eye[0] = 0.01;  // under the key's 2 cm grain
    EXPECT_EQ(splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5), drawn);
    cam.eye[0] = 0.03;
    EXPECT_NE(splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5), drawn);
    EXPECT_TRUE(splat_mesh_cpu(s, nullptr, m, {0, 0, 0}, 3, cam, kView, 1, 5)->vertices.empty());
}

TEST(SplatProjection, GaussTexture) {
    const auto px = splat_gauss_pixels();
    ASSERT_EQ(px.size(), 64u * 64u * 4u);
    auto at = [&](int x, int y) { return px[(y * 64 + x) * 4]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(31, 31), 254);
    EXPECT_EQ(at(31, 31), at(32, 32));
    EXPECT_EQ(px[(31 * 64 + 31) * 4 + 3], 254);  // premultiplied white: alpha = value
}
