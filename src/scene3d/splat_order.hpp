// Drawing order and processor drawing of a splat model: the budget subset, the back-to-front
// counting sort (serial, and the same order on scoped workers), made in the frame for the
// frame's own camera, the order handed to the GPU, and the fallback that transforms the splats
// to the world, projects them to screen ellipses on scoped workers and writes them into one
// textured mesh kept between frames.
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
    std::uint64_t camera_key = 0;  // depth_order_key of the camera it was made for
};

struct SortedSplats {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> order;
};

// Counting sort over 4096 depth buckets (stable within a bucket) along model-space direction d:
// the largest d·p first.
SortedSplats sort_splats_by_depth(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                                  const Vec3& d);

// The parallel sort's working storage, kept between orderings.
struct DepthSortScratch {
    std::vector<float> depth;
    std::vector<std::uint16_t> keys;
    std::vector<std::uint32_t> offsets;  // per chunk, one per bucket
    std::vector<float> lo, hi;           // per chunk
};

// The same positions (and, when `order` is given, the same order) as sort_splats_by_depth,
// made over consecutive chunks of the subset on up to `workers` scoped workers: each chunk
// counts its own keys, and its place in every bucket comes after the chunks before it, so that
// a bucket keeps subset order. The lists are written in place (their storage reused).
void sort_splats_by_depth_parallel(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                                   const Vec3& d, std::size_t workers, DepthSortScratch& scratch,
                                   std::vector<std::uint32_t>& positions,
                                   std::vector<std::uint32_t>* order);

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

// What an ordering is made for: the camera's eye to 2 cm and its direction to 5·10⁻⁵ (the grain
// of the processor mesh key), the georef generation and the subset length.
std::uint64_t depth_order_key(const Vec3& forward, const Vec3& eye, std::uint64_t georef_generation,
                              std::uint64_t subset_count);

// One subset entry as the projection reads it, in one cache line: its world position and
// covariance (the world cache's) and its colour (0, drawn as nothing, past the cloud's colours).
struct alignas(64) WorldSplat {
    std::array<float, 3> position;
    std::array<float, 6> covariance;
    std::uint32_t rgba;
};

// The processor drawing, kept between frames: each chunk of the drawing order writes its quads
// into a region of four vertices and six indices per position, from the region's start; the
// pieces walk the regions in order, each drawing run of at most kSplatPieceQuads quads followed
// by the unused end of its region as two runs that draw nothing (one with vertices only, one
// with indices only). Indices count from their piece's first vertex, so they fit 16 bits.
inline constexpr std::uint32_t kSplatPieceQuads = 16384;
struct SplatMeshPiece {
    std::uint32_t vertices = 0;
    std::uint32_t indices = 0;
};
struct SplatMesh {
    std::uint64_t texture = 0;
    std::vector<PainterVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<SplatMeshPiece> pieces;
    std::uint64_t quads = 0;   // drawn
    std::uint64_t serial = 0;  // changes with every drawing written
};

// The ordering and processor-drawing fields of the 3D render window.
struct SplatOrderState {
    std::shared_ptr<const std::vector<std::uint32_t>> subset;
    std::optional<std::array<std::uint64_t, 2>> subset_source;  // budget, cloud size
    DepthOrder depth_order;
    std::uint64_t order_version = 0;
    DepthSortScratch sort;
    // The GPU order arrays made so far: one no paint request holds any more is written again.
    std::vector<std::shared_ptr<std::vector<std::uint32_t>>> order_pool;
    std::vector<std::array<float, 3>> world_positions;
    std::vector<std::array<float, 6>> world_covariances;
    std::vector<WorldSplat> world_splats;
    std::uint64_t world_generation = ~std::uint64_t{0};
    std::uint64_t world_count = 0;
    SplatMesh mesh;
    bool mesh_valid = false;  // `mesh` is the drawing of `processor_key`
    std::uint64_t processor_key = 0;
};

// Rebuilds the subset when the budget or the cloud size changed; drops the world cache and the
// processor mesh then.
void update_budget_subset(SplatOrderState& s, const SplatCloud& cloud, std::uint64_t budget);

// Whether the stored ordering must be made again for this camera: it is stale (not as long as
// the subset, another georef generation, subset length or cloud), or it was made for another
// camera key (depth_order_key), or `with_order` asks for the GPU order array it lacks.
bool depth_order_needed(const SplatOrderState& s, const SplatCloud& cloud,
                        std::uint64_t georef_generation, const Vec3& forward, const Vec3& eye,
                        bool with_order);

// Makes the ordering for this camera in the calling frame when it is needed (direction
// Mᵀ·forward, sort_splats_by_depth_parallel on `workers`), with the GPU order array when
// `with_order`. True when a new ordering was stored (the order version then moves on).
bool order_for_camera(SplatOrderState& s, const SplatCloud& cloud, const Mat3& m,
                      std::uint64_t georef_generation, const Vec3& forward, const Vec3& eye,
                      bool with_order, std::size_t workers = splat_workers());

// The order array for the GPU, only while it belongs to the current cloud: same georef
// generation and subset count, every index below the cloud's size; none otherwise.
std::shared_ptr<const std::vector<std::uint32_t>> gpu_order(const SplatOrderState& s,
                                                            const SplatCloud& cloud,
                                                            std::uint64_t georef_generation);

// The positions (in drawing order) projected as project_splats_cpu projects them, the same
// quads in the same order, into `mesh` (its storage reused), the positions cut into consecutive
// chunks, one scoped worker each.
void project_splats_into(SplatMesh& mesh, std::span<const std::uint32_t> positions,
                         std::span<const WorldSplat> world, const SplatCamera& camera,
                         const ClipRect& clip, float k, std::uint64_t texture, std::size_t workers);

// The processor path: world cache, cache key, then, when the key changed, the ordering for this
// camera and the projection into the state's mesh; an empty mesh without a cloud.
const SplatMesh& splat_mesh_cpu(SplatOrderState& s, const SplatCloud* cloud, const Mat3& m,
                                const Vec3& t, std::uint64_t georef_generation,
                                const SplatCamera& camera, const ClipRect& rect, float k,
                                std::uint64_t texture);
