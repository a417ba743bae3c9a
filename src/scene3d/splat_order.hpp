// Drawing order and processor drawing of a splat model: the budget subset, the back-to-front
// counting sort run on a background thread, the order handed to the GPU, and the fallback that
// transforms the splats to the world, projects them to screen ellipses on scoped workers and
// merges them into one textured painter mesh.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/jobs.hpp"
#include "scene3d/scene3d.hpp"
#include "scene3d/splat.hpp"
#include "scene3d/splat_georef.hpp"

// Every s-th splat of n so that at most `budget` (0 = all) are drawn: indices 0, s, 2s, … as
// u32.
std::vector<std::uint32_t> budget_subset(std::uint64_t n, std::uint64_t budget);

// One finished ordering, farthest first.
struct DepthOrder {
    std::vector<std::uint32_t> positions;                     // into the budget subset
    std::shared_ptr<const std::vector<std::uint32_t>> order;  // into the cloud (GPU order array)
    Vec3 forward{0, 0, 0};
    Vec3 eye{0, 0, 0};
    std::uint64_t georef_generation = 0;
    std::uint64_t subset_count = 0;
    std::uint64_t cloud_size = 0;  // size of the cloud the order indexes
};

struct SortedSplats {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> order;
};

// Counting sort over 4096 depth buckets (stable within a bucket) along model-space direction d:
// the largest d·p first.
SortedSplats sort_splats_by_depth(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                                  const Vec3& d);

// What the processor path projects with: the 3D windows' one camera record (scene3d.hpp).
using SplatCamera = ViewCamera;

struct ClipRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The GUI toolkit's triangle mesh: colours premultiplied, R in the low byte.
struct PainterVertex {
    float x, y, u, v;
    std::uint32_t rgba;
};
struct PainterMesh {
    std::uint64_t texture = 0;
    std::vector<PainterVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The "splat_gauss" texture's 64 × 64 premultiplied white RGBA pixels.
std::vector<std::uint8_t> splat_gauss_pixels();

// Workers of the scoped fan-outs: the processor count, at most 8, and 4 when it is unknown.
std::size_t splat_workers();

// World position and covariance of every subset entry, cut into `workers` consecutive chunks.
void transform_splats_parallel(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                               const Mat3& m, const Vec3& t, std::span<std::array<float, 3>> pos,
                               std::span<std::array<float, 6>> cov, std::size_t workers);

// Projection of one chunk of subset positions (in drawing order) to screen quads.
PainterMesh project_splats_cpu(std::span<const std::uint32_t> chunk,
                               std::span<const std::array<float, 3>> world_pos,
                               std::span<const std::array<float, 6>> world_cov,
                               std::span<const std::uint32_t> subset,
                               std::span<const std::uint32_t> colours, const SplatCamera& camera,
                               const ClipRect& clip, float k, std::uint64_t texture);

// The positions cut into consecutive chunks, one scoped worker each, merged in chunk order.
PainterMesh project_splats_parallel(std::span<const std::uint32_t> positions,
                                    std::span<const std::array<float, 3>> world_pos,
                                    std::span<const std::array<float, 6>> world_cov,
                                    std::span<const std::uint32_t> subset,
                                    std::span<const std::uint32_t> colours,
                                    const SplatCamera& camera, const ClipRect& clip, float k,
                                    std::uint64_t texture, std::size_t workers);

// Cache key of the processor mesh.
std::uint64_t processor_mesh_key(const SplatCamera& camera, float view_w, float view_h, float k,
                                 std::uint64_t georef_generation, std::uint64_t subset_count);

// The ordering and processor-drawing fields of the 3D render window.
struct SplatOrderState {
    std::shared_ptr<const std::vector<std::uint32_t>> subset;
    std::optional<std::array<std::uint64_t, 2>> subset_source;  // budget, cloud size
    DepthOrder depth_order;
    std::uint64_t order_version = 0;
    std::optional<Job<DepthOrder>> sort_job;
    std::vector<std::array<float, 3>> world_positions;
    std::vector<std::array<float, 6>> world_covariances;
    std::uint64_t world_generation = ~std::uint64_t{0};
    std::uint64_t world_count = 0;
    std::shared_ptr<const PainterMesh> processor_mesh;
    std::uint64_t processor_key = 0;
};

// Rebuilds the subset when the budget or the cloud size changed; drops the world cache and the
// processor mesh then.
void update_budget_subset(SplatOrderState& s, const SplatCloud& cloud, std::uint64_t budget);

// Takes a finished ordering without waiting. Returns true while a job is still in flight (the
// caller asks for a repaint in 20 ms).
bool poll_depth_order(SplatOrderState& s);

// Whether the stored ordering must be redone for this camera.
bool depth_order_needed(const SplatOrderState& s, std::uint64_t georef_generation,
                        const Vec3& forward, const Vec3& eye, double orbit_distance);

// Starts an ordering when one is needed and none is in flight (direction Mᵀ·forward). A thread
// that cannot start has the sort run here. True when a job was started.
bool request_depth_order(SplatOrderState& s, std::shared_ptr<const SplatCloud> cloud, const Mat3& m,
                         std::uint64_t georef_generation, const Vec3& forward, const Vec3& eye,
                         double orbit_distance);

// The order array for the GPU, only while it belongs to the current cloud: same georef
// generation and subset count, every index below the cloud's size; none otherwise.
std::shared_ptr<const std::vector<std::uint32_t>> gpu_order(const SplatOrderState& s,
                                                            const SplatCloud& cloud,
                                                            std::uint64_t georef_generation);

// The processor path: world cache, cache key, projection and merge; an empty mesh without a
// cloud.
std::shared_ptr<const PainterMesh> splat_mesh_cpu(SplatOrderState& s, const SplatCloud* cloud,
                                                  const Mat3& m, const Vec3& t,
                                                  std::uint64_t georef_generation,
                                                  const SplatCamera& camera, const ClipRect& rect,
                                                  float k, std::uint64_t texture);
