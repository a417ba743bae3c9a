/*
 * Checks how splats are thinned, sorted by depth and turned into screen quads. budget_subset picks
 * the splats, the sorts list them farthest first, and the projection functions write the quads in
 * that order. SplatOrderState carries the subset, the last ordering and the cached mesh between
 * frames, so update_budget_subset has to run before order_for_camera. The parallel variants are
 * held to the output of the serial ones, and the caches are probed with camera moves just below
 * and above the grain of their key.
 */
#include "scene3d/splat_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

namespace {

// Splat i sits at x = i, so a sort along x can be read straight off the indices. The six
// covariance values are the upper triangle row by row (xx, xy, xz, yy, yz, zz), here the identity.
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
    // At 100 m ahead one metre covers one point, so sizes and positions in the cases below read
    // the same in metres and in points: x = −150 lands at 50 − 150 = −100.
    c.focal = 100;
    c.centre = {50, 50};
    return c;
}
const ClipRect kView{0, 0, 100, 100};

// `n` splats 0.5 m apart at random over a few depths along x and y (many share a bucket), some
// far away, with NaN positions here and there.
SplatCloud crowded_cloud(std::size_t n, unsigned seed) {
    SplatCloud c;
    std::mt19937 rng(seed);
    // There are 81 steps per axis, so 300,000 splats share 6561 places, about 46 on each. Roughly
    // one splat in 998 gets a NaN x and as many the far y.
    std::uniform_int_distribution<int> cell(-40, 40), odd(0, 997);
    for (std::size_t i = 0; i < n; ++i) {
        std::array<float, 3> p{0.5f * static_cast<float>(cell(rng)),
                               0.5f * static_cast<float>(cell(rng)), 0};
        const int o = odd(rng);
        if (o == 0) p[0] = NAN;
        if (o == 1) p[1] = 1e6f;
        c.positions.push_back(p);
        c.covariances.push_back({1, 0, 0, 1, 0, 1});
        c.colours.push_back(0xFF808080u);
    }
    c.total_count = n;
    return c;
}

}  // namespace

TEST(SplatSubset, StrideFromTheBudget) {
    struct Case {
        std::uint64_t n, budget, size, second;
    } cases[] = {{10, 0, 10, 1}, {1'000'000, 300'000, 250'000, 4}, {10, 100, 10, 1}, {7, 3, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        // The stride is n / budget rounded up, which keeps the subset within the budget: 1,000,000
        // / 300,000 gives 4, and 7 / 3 gives 3 (splats 0, 3, 6). A budget of 0 sets no limit. The
        // subset starts at splat 0, so its second entry is the stride.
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
    // The depths are 0, 1, 2, 3, 2, 5. Splats 2 and 4 tie and keep their subset order, which stops
    // equal depths from swapping places between sorts.
    const auto sorted = sort_splats_by_depth(c, subset, {1, 0, 0});
    EXPECT_EQ(sorted.order, (std::vector<std::uint32_t>{5, 3, 2, 4, 1, 0}));
    const auto flat = sort_splats_by_depth(c, subset, {0, 1, 0});  // all depths equal
    EXPECT_EQ(flat.order, subset);
    // A subset of every other splat: positions index the subset, order the cloud.
    const std::vector<std::uint32_t> every_other{1, 3, 5};
    // Looking along −x makes splat 1 the farthest, so the subset is already in drawing order.
    // Position k stands for splat subset[k], hence 0, 1, 2 against 1, 3, 5.
    const auto thin = sort_splats_by_depth(c, every_other, {-1, 0, 0});
    EXPECT_EQ(thin.positions, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(thin.order, (std::vector<std::uint32_t>{1, 3, 5}));
    // A NaN depth takes key 0, the nearest bucket, in subset order with the nearest splat.
    c.positions[0] = {NAN, 0, 0};
    const auto nan = sort_splats_by_depth(c, subset, {1, 0, 0});
    EXPECT_EQ(nan.order, (std::vector<std::uint32_t>{5, 3, 2, 4, 0, 1}));
}

// The parallel sort gives the serial sort's lists, byte for byte, whatever the chunks: clouds
// large enough for eight chunks of the least size, crowded buckets, NaN depths, all depths
// equal, a thinned subset; then smaller lists in the same storage.
TEST(SplatSort, ParallelChunksGiveTheSerialOrderByteForByte) {
    const SplatCloud big = crowded_cloud(300'000, 5);
    const SplatCloud small = crowded_cloud(1000, 6);
    const auto all = budget_subset(big.positions.size(), 0);
    const auto thin = budget_subset(big.positions.size(), 120'000);
    struct Case {
        const char* name;
        const SplatCloud* cloud;
        const std::vector<std::uint32_t>* subset;
        Vec3 d;
    };
    const auto small_all = budget_subset(small.positions.size(), 0);
    const std::vector<std::uint32_t> none;
    const Case cases[] = {
        {"along x", &big, &all, {1, 0, 0}},
        {"turned", &big, &all, {0.6, -0.8, 0}},
        {"all depths equal", &big, &all, {0, 0, 1}},
        {"thinned subset", &big, &thin, {-0.3, 0.95, 0.1}},
        {"one chunk", &small, &small_all, {0.8, 0.6, 0}},
        {"no splat", &small, &none, {1, 0, 0}},
    };
    // The scratch and both lists are shared by all cases and worker counts. Sizes or values left
    // by the 300,000 splat runs would show up in the small and empty cases, which come last for
    // that reason.
    DepthSortScratch scratch;
    std::vector<std::uint32_t> positions, order;
    for (const Case& c : cases) {
        const SortedSplats serial = sort_splats_by_depth(*c.cloud, *c.subset, c.d);
        for (std::size_t workers : {1u, 2u, 3u, 8u, 64u}) {
            SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(workers));
            sort_splats_by_depth_parallel(*c.cloud, *c.subset, c.d, workers, scratch, positions,
                                          &order);
            ASSERT_EQ(positions.size(), serial.positions.size());
            ASSERT_EQ(order.size(), serial.order.size());
            // An empty vector may return a null data(), which memcmp must not be given even for
            // zero bytes.
            EXPECT_TRUE(positions.empty() ||
                        std::memcmp(positions.data(), serial.positions.data(),
                                    positions.size() * sizeof(std::uint32_t)) == 0);
            EXPECT_TRUE(order.empty() || std::memcmp(order.data(), serial.order.data(),
                                                     order.size() * sizeof(std::uint32_t)) == 0);
        }
        // Without the order array, the same positions.
        sort_splats_by_depth_parallel(*c.cloud, *c.subset, c.d, 8, scratch, positions, nullptr);
        EXPECT_EQ(positions, serial.positions) << c.name;
    }
}

TEST(SplatSort, MadeAgainForEveryOtherCamera) {
    SplatOrderState s;
    const SplatCloud c = cloud_along_x(4);
    update_budget_subset(s, c, 0);
    auto turned = [](double deg) {
        const double r = deg * std::numbers::pi / 180;
        return Vec3{std::sin(r), std::cos(r), 0};
    };
    // A camera well inside the key's grain on every coordinate.
    const Vec3 ahead = turned(37), eye{1.003, 0, 0};
    ASSERT_TRUE(order_for_camera(s, c, kIdentity, 7, ahead, eye, false));
    struct Case {
        const char* name;
        std::uint64_t generation;
        Vec3 forward, eye;
        bool with_order;
        bool needed;
    } cases[] = {
        {"still", 7, ahead, eye, false, false},
        {"moved 1 cm (under the key's 2 cm)", 7, ahead, {1.013, 0, 0}, false, false},
        {"moved 3 cm", 7, ahead, {1.033, 0, 0}, false, true},
        {"turned 0.001 deg (under 5e-5)", 7, turned(37.001), eye, false, false},
        {"turned 0.01 deg", 7, turned(37.01), eye, false, true},
        {"turned 2 deg", 7, turned(39), eye, false, true},
        {"new georef", 8, ahead, eye, false, true},
        {"the GPU's order array asked for", 7, ahead, eye, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The loop only asks and never sorts, so every case is compared with the one ordering made
        // above. The key cuts the eye into 2 cm steps: 1.003 and 1.013 both lie between 1.00 and
        // 1.02, while 1.033 does not. A turn of 0.01 degrees moves the sine by about 1.4e-4, more
        // than a whole step of 5e-5. The last case is due because that ordering was made without
        // the order array.
        EXPECT_EQ(depth_order_needed(s, c, k.generation, k.forward, k.eye, k.with_order), k.needed);
    }
    // Made once for a camera: the same camera asks for nothing more.
    const std::uint64_t version = s.order_version;
    // The result tells whether an ordering was made. Of the two calls only the first sorts, so the
    // version rises by one.
    EXPECT_TRUE(order_for_camera(s, c, kIdentity, 7, turned(39), eye, false));
    EXPECT_FALSE(order_for_camera(s, c, kIdentity, 7, turned(39), eye, false));
    EXPECT_EQ(s.order_version, version + 1);
    EXPECT_EQ(s.depth_order.forward, turned(39));
    update_budget_subset(s, c, 2);  // a new subset makes the ordering stale
    EXPECT_TRUE(depth_order_needed(s, c, 7, turned(39), eye, false));
    const SplatCloud other = cloud_along_x(5);
    // The full subset and a fresh ordering are put back first, so that the other cloud is the only
    // thing left that can make the ordering stale.
    update_budget_subset(s, c, 0);
    order_for_camera(s, c, kIdentity, 7, ahead, eye, false);
    EXPECT_TRUE(depth_order_needed(s, other, 7, ahead, eye, false)) << "another cloud";
}

TEST(SplatSort, TheGpuOrderArrayAndItsModelDirection) {
    const SplatCloud big = cloud_along_x(50);
    SplatOrderState s;
    update_budget_subset(s, big, 0);
    ASSERT_TRUE(order_for_camera(s, big, kIdentity, 1, {1, 0, 0}, {0, 0, 0}, true));
    EXPECT_EQ(s.order_version, 1u);
    ASSERT_TRUE(s.depth_order.order);
    EXPECT_EQ(s.depth_order.order->front(), 49u);
    EXPECT_EQ(gpu_order(s, big, 1), s.depth_order.order);
    // An order for an older georef is not handed on, and a new one is made.
    EXPECT_EQ(gpu_order(s, big, 2), nullptr);
    EXPECT_TRUE(depth_order_needed(s, big, 2, {1, 0, 0}, {0, 0, 0}, true));
    // A paint request still holds the array: the next order is written in another one, and the
    // one held keeps its values.
    const auto held = gpu_order(s, big, 1);
    const std::vector<std::uint32_t> was = *held;
    // The opposite direction reverses the list, so writing into the held array would change its
    // first entry from 49 to 0.
    ASSERT_TRUE(order_for_camera(s, big, kIdentity, 1, {-1, 0, 0}, {0, 0, 0}, true));
    EXPECT_NE(s.depth_order.order, held);
    EXPECT_EQ(*held, was);
    EXPECT_EQ(s.depth_order.order->front(), 0u);
    // A smaller model arrives: the old order would make the GPU read past the new buffer.
    const SplatCloud small = cloud_along_x(5);
    update_budget_subset(s, small, 0);
    // The last order still names splats up to 49, while the new cloud has five.
    EXPECT_EQ(gpu_order(s, small, 1), nullptr);
    // Model-space direction: Mᵀ·forward, so a model turned by 90° sorts along its own y.
    const Mat3 turn{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    SplatCloud along_y = cloud_along_x(3);
    // The right side is built in full before it is assigned, so p[0] is still the old x when it
    // moves to y.
    for (auto& p : along_y.positions) p = {0, p[0], 0};
    SplatOrderState t;
    update_budget_subset(t, along_y, 0);
    // Mᵀ·(−1, 0, 0) is (0, 1, 0), which puts the splat at y = 2 farthest. Using M in place of its
    // transpose would give (0, −1, 0) and the reverse list.
    ASSERT_TRUE(order_for_camera(t, along_y, turn, 1, {-1, 0, 0}, {0, 0, 0}, true));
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
        // Each screen variance gets 0.15 added and the quad reaches three deviations: 3·√1.15 for
        // a unit splat. The negative covariances cancel most of that: −0.14 + 0.15 = 0.01 gives a
        // radius of 0.3. Such a radius is widened to 0.9 and the opacity shrinks by the same
        // factor: 200 / 9 gives 22 with both radii widened, 200 / 3 gives 66 with one.
        const PainterMesh m =
            project_splats_cpu(chunk, pos, cov, subset, colours, north_camera(), kView, 1, 9);
        EXPECT_EQ(m.texture, 9u);
        // A splat that is cut off leaves no vertices at all, not a quad of zero size. The
        // left-hand cases put the cut-off between 100 and 130 points outside the view.
        ASSERT_EQ(m.vertices.size(), c.drawn ? 4u : 0u);
        if (!c.drawn) continue;
        // Two triangles share the diagonal from corner 0 to corner 2. Corner 1 follows corner 0
        // along screen x, which the width check below uses.
        EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(m.vertices[0].rgba >> 24, c.alpha);
        // A half width of 0 in the table means that the width is not checked, not that the quad is
        // flat.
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
    // The three channels cover the full value, a middle one and the smallest. The last, 1·128/255
    // = 0.502, tells rounding from truncation, which would give 0.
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
        // All ten splats land inside the view, between 45 and 49 + 5 points across, so none is
        // dropped and the vertex counts depend on the merging alone.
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
        // Equal indices mean that each chunk's indices were moved on by the vertices of the chunks
        // before it; otherwise later chunks would draw the first chunk's quads again.
        EXPECT_EQ(merged.indices, one.indices);
        for (std::size_t i = 0; i < one.vertices.size(); ++i)
            EXPECT_EQ(merged.vertices[i].x, one.vertices[i].x);
    }
}

// The drawing written into regions gives project_splats_cpu's quads, in its order, vertex for
// vertex and index for index, once the pieces are walked (their skipped runs dropped): chunks
// of one worker, of several, more chunks than pieces, and regions longer than a piece.
TEST(SplatProjection, RegionsWalkedByTheirPiecesAreTheMergedQuads) {
    const SplatCloud c = crowded_cloud(40'000, 9);
    const auto subset = budget_subset(c.positions.size(), 0);
    std::vector<std::array<float, 3>> pos(subset.size());
    std::vector<std::array<float, 6>> cov(subset.size());
    std::vector<WorldSplat> world(subset.size());
    for (std::size_t i = 0; i < subset.size(); ++i) {
        // The shift by 40 puts the crowd 20 to 60 m ahead of the camera. It adds the same to each
        // depth, so sorting the unshifted cloud along y still gives the right order.
        pos[i] = {c.positions[i][0], 40 + c.positions[i][1], c.positions[i][2]};
        cov[i] = {0.01f, 0, 0, 0.01f, 0, 0.01f};
        // Every seventh splat has opacity 1, which is too faint to be drawn. These gaps, spread
        // over all chunks, are what the regions have to skip.
        world[i] = {pos[i], cov[i], i % 7 == 0 ? 0x01FFFFFFu : 0xC0406080u};
    }
    std::vector<std::uint32_t> colours(subset.size());
    for (std::size_t i = 0; i < subset.size(); ++i) colours[i] = world[i].rgba;
    const auto positions = sort_splats_by_depth(c, subset, {0, 1, 0}).positions;
    const PainterMesh one =
        project_splats_cpu(positions, pos, cov, subset, colours, north_camera(), kView, 1, 3);
    ASSERT_GT(one.vertices.size(), 4u * kSplatPieceQuads) << "more than a piece";
    SplatMesh mesh;
    // One mesh serves all runs, and the last goes back to one worker after eight, so pieces and
    // storage left by a more divided run must not leak into it.
    for (std::size_t workers : {1u, 3u, 8u, 1u}) {
        SCOPED_TRACE(workers);
        const std::uint64_t serial = mesh.serial;
        project_splats_into(mesh, positions, world, north_camera(), kView, 1, 3, workers);
        EXPECT_NE(mesh.serial, serial);
        EXPECT_EQ(mesh.texture, 3u);
        EXPECT_EQ(mesh.quads * 4, one.vertices.size());
        std::vector<PainterVertex> vertices;
        std::vector<std::uint32_t> indices;
        std::size_t v = 0, x = 0;
        for (const SplatMeshPiece& p : mesh.pieces) {
            if (p.vertices > 0 && p.indices > 0) {
                EXPECT_LE(p.vertices, 4 * kSplatPieceQuads);
                // Indices count from the first vertex of their piece, so the number of vertices
                // gathered so far is added: with 8 gathered, index 2 becomes 10. This has to come
                // before the piece's own vertices are appended.
                for (std::size_t k = 0; k < p.indices; ++k)
                    indices.push_back(static_cast<std::uint32_t>(vertices.size()) +
                                      mesh.indices[x + k]);
                vertices.insert(vertices.end(), mesh.vertices.begin() + static_cast<long>(v),
                                mesh.vertices.begin() + static_cast<long>(v + p.vertices));
            }
            // Skipped runs move both offsets on too, since they take up room in the arrays.
            // Leaving them out would shift every later piece.
            v += p.vertices;
            x += p.indices;
        }
        // Together the pieces have to cover both arrays exactly, with nothing left over at the
        // end.
        EXPECT_EQ(v, mesh.vertices.size());
        EXPECT_EQ(x, mesh.indices.size());
        ASSERT_EQ(vertices.size(), one.vertices.size());
        EXPECT_EQ(std::memcmp(vertices.data(), one.vertices.data(),
                              vertices.size() * sizeof(PainterVertex)),
                  0);
        EXPECT_EQ(indices, one.indices);
    }
}

TEST(SplatProjection, WorldCacheAndProcessorMeshCache) {
    const SplatCloud c = cloud_along_x(4);
    SplatOrderState s;
    update_budget_subset(s, c, 0);
    GeoRef g;
    g.axes = 2;
    const Mat3 m = georef_matrix(g);
    SplatCamera cam = north_camera();
    cam.eye = {0, -100, 0};
    cam.forward = {0, 1, 0};
    cam.right = {1, 0, 0};
    cam.up = {0, 0, 1};
    // The first frame draws at once, in an order made for its camera.
    const SplatMesh& first = splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5);
    EXPECT_EQ(s.world_positions.size(), 4u);
    EXPECT_EQ(s.world_generation, 3u);
    EXPECT_EQ(first.quads, 4u);
    EXPECT_EQ(s.depth_order.camera_key, depth_order_key(cam.forward, cam.eye, 3, 4));
    // The serial is copied because `first` is a reference, and a later redraw may change the mesh
    // behind it.
    const std::uint64_t drawn = first.serial;
    EXPECT_EQ(splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5).serial, drawn);  // cached
    cam.eye[0] = 0.01;  // under the key's 2 cm grain
    EXPECT_EQ(splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5).serial, drawn);
    cam.eye[0] = 0.03;
    const std::uint64_t version = s.order_version;
    // 0.03 lies past the 2 cm step that holds 0 and 0.01, so the frame is sorted and drawn again
    // in the same call rather than shown in the old order.
    EXPECT_NE(splat_mesh_cpu(s, &c, m, {0, 0, 0}, 3, cam, kView, 1, 5).serial, drawn);
    EXPECT_EQ(s.order_version, version + 1) << "drawn in the order of its own camera";
    // Without a cloud the result has to be an empty mesh, not the quads cached from the frame
    // before.
    EXPECT_EQ(splat_mesh_cpu(s, nullptr, m, {0, 0, 0}, 3, cam, kView, 1, 5).quads, 0u);
}

TEST(SplatProjection, GaussTexture) {
    const auto px = splat_gauss_pixels();
    ASSERT_EQ(px.size(), 64u * 64u * 4u);
    auto at = [&](int x, int y) { return px[(y * 64 + x) * 4]; };
    EXPECT_EQ(at(0, 0), 0);
    // The centre falls between texels 31 and 32, so no texel sits on the peak. With the edge at
    // three deviations, texel 31 is 0.5 / 32 · 3 = 0.047 off on each axis, and exp(−0.0022) · 255
    // is about 254.4.
    EXPECT_EQ(at(31, 31), 254);
    EXPECT_EQ(at(31, 31), at(32, 32));
    EXPECT_EQ(px[(31 * 64 + 31) * 4 + 3], 254);  // premultiplied white: alpha = value
}
