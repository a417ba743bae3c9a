// Splat depth ordering and the processor drawing path.

#include "scene3d/splat_order.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "base/numbers.hpp"

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double dot(const Vec3& a, const std::array<float, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Consecutive chunks of ceil(items / workers), at least 1.
struct Chunks {
    std::size_t count;
    std::size_t len;
};
Chunks chunks_of(std::size_t items, std::size_t workers) {
    workers = std::max<std::size_t>(workers, 1);
    const std::size_t len = std::max<std::size_t>(1, (items + workers - 1) / workers);
    return {items == 0 ? 0 : (items + len - 1) / len, len};
}

// Runs fn(c) for every chunk on its own scoped worker (a worker that cannot start has its chunk
// run on the calling thread).
template <class F>
void fan_out(std::size_t chunks, F&& fn) {
    if (chunks == 0) return;
    parallel_for(
        chunks, [&](std::size_t c) { fn(c); }, chunks);
}

DepthOrder sort_job_body(const SplatCloud& cloud, const std::vector<std::uint32_t>& subset,
                         const Vec3& d, const Vec3& forward, const Vec3& eye,
                         std::uint64_t generation) {
    SortedSplats sorted = sort_splats_by_depth(cloud, subset, d);
    DepthOrder o;
    o.positions = std::move(sorted.positions);
    o.order = std::make_shared<const std::vector<std::uint32_t>>(std::move(sorted.order));
    o.forward = forward;
    o.eye = eye;
    o.georef_generation = generation;
    o.subset_count = subset.size();
    o.cloud_size = cloud.positions.size();
    return o;
}

void store_order(SplatOrderState& s, DepthOrder o) {
    s.depth_order = std::move(o);
    ++s.order_version;
    s.processor_mesh.reset();
}

}  // namespace

std::vector<std::uint32_t> budget_subset(std::uint64_t n, std::uint64_t budget) {
    const std::uint32_t n32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
    const std::uint32_t s =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(splat_stride(n32, budget), UINT32_MAX));
    std::vector<std::uint32_t> out;
    out.reserve(n32 == 0 ? 0 : (n32 - 1) / s + 1);
    for (std::uint64_t i = 0; i < n32; i += s) out.push_back(static_cast<std::uint32_t>(i));
    return out;
}

SortedSplats sort_splats_by_depth(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                                  const Vec3& d) {
    constexpr std::uint32_t kBuckets = 4096;
    const std::size_t n = subset.size();
    std::vector<float> depth(n);
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (std::size_t i = 0; i < n; ++i) {
        const float z = static_cast<float>(dot(d, cloud.positions[subset[i]]));
        depth[i] = z;
        if (z < lo) lo = z;
        if (z > hi) hi = z;
    }
    const double scale = lo < hi ? 4095.0 / (static_cast<double>(hi) - lo) : 0.0;
    std::vector<std::uint16_t> keys(n);
    std::vector<std::uint32_t> offset(kBuckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // NaN gives 0; rounding cannot reach past 4095 but the bucket is kept in range anyway.
        const std::uint32_t key = std::min<std::uint32_t>(
            saturating_cast<std::uint16_t>(scale * (static_cast<double>(depth[i]) - lo)),
            kBuckets - 1);
        keys[i] = static_cast<std::uint16_t>(key);
        ++offset[key];
    }
    std::uint32_t at = 0;
    for (std::uint32_t k = kBuckets; k-- > 0;) {
        const std::uint32_t c = offset[k];
        offset[k] = at;
        at += c;
    }
    SortedSplats out;
    out.positions.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out.positions[offset[keys[i]]++] = static_cast<std::uint32_t>(i);
    out.order.resize(n);
    for (std::size_t j = 0; j < n; ++j) out.order[j] = subset[out.positions[j]];
    return out;
}

std::vector<std::uint8_t> splat_gauss_pixels() {
    std::vector<std::uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double u = (x - 31.5) / 31.5, v = (y - 31.5) / 31.5;
            const double r2 = u * u + v * v;
            const std::uint8_t value =
                r2 < 1 ? saturating_cast<std::uint8_t>(std::exp(-4.5 * r2) * 255.0) : 0;
            std::fill_n(px.begin() + (y * 64 + x) * 4, 4, value);
        }
    return px;
}

std::size_t splat_workers() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 4 : std::min<std::size_t>(n, 8);
}

void transform_splats_parallel(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                               const Mat3& m, const Vec3& t, std::span<std::array<float, 3>> pos,
                               std::span<std::array<float, 6>> cov, std::size_t workers) {
    const Chunks ch = chunks_of(subset.size(), workers);
    const std::size_t len = ch.len;
    fan_out(ch.count, [&](std::size_t c) {
        const std::size_t b = c * len, e = std::min(subset.size(), b + len);
        transform_splat_chunk(subset.subspan(b, e - b), cloud, m, t, pos.subspan(b, e - b),
                              cov.subspan(b, e - b));
    });
}

PainterMesh project_splats_cpu(std::span<const std::uint32_t> chunk,
                               std::span<const std::array<float, 3>> world_pos,
                               std::span<const std::array<float, 6>> world_cov,
                               std::span<const std::uint32_t> subset,
                               std::span<const std::uint32_t> colours, const SplatCamera& cam,
                               const ClipRect& clip, float k, std::uint64_t texture) {
    PainterMesh mesh;
    mesh.texture = texture;
    const double f = cam.focal;
    const double k2 = static_cast<double>(k) * k;
    for (const std::uint32_t i : chunk) {
        if (i >= subset.size() || i >= world_pos.size() || i >= world_cov.size()) continue;
        const std::uint32_t s = subset[i];
        if (s >= colours.size()) continue;
        const auto& w = world_pos[i];
        const Vec3 p{w[0] - cam.eye[0], w[1] - cam.eye[1], w[2] - cam.eye[2]};
        const double z = dot(cam.forward, p);
        if (!(z > 0.1)) continue;
        const double x = dot(cam.right, p), y = dot(cam.up, p);
        const float sx = static_cast<float>(cam.centre[0] + x * f / z);
        const float sy = static_cast<float>(cam.centre[1] - y * f / z);
        if (!(sx >= clip.left - 120 && sx <= clip.right + 120 && sy >= clip.top - 120 &&
              sy <= clip.bottom + 120))
            continue;
        Vec3 j1, j2;
        for (int a = 0; a < 3; ++a) {
            j1[a] = f / z * (cam.right[a] - x / z * cam.forward[a]);
            j2[a] = f / z * (cam.up[a] - y / z * cam.forward[a]);
        }
        const auto& c = world_cov[i];
        const double sg[3][3] = {{c[0], c[1], c[2]}, {c[1], c[3], c[4]}, {c[2], c[4], c[5]}};
        auto quad = [&](const Vec3& u, const Vec3& v) {
            double r = 0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) r += u[a] * sg[a][b] * v[b];
            return r;
        };
        const double ca = quad(j1, j1) * k2 + 0.15;
        const double cc = quad(j2, j2) * k2 + 0.15;
        const double cb = quad(j1, j2) * k2;
        const double mid = (ca + cc) / 2;
        const double rr = std::sqrt(cb * cb + (ca - cc) / 2 * ((ca - cc) / 2));
        const double l1 = std::max(mid + rr, 1e-8), l2 = std::max(mid - rr, 1e-8);
        double wx = l1 - ca, wy = cb;
        const double wl = std::hypot(wx, wy);
        if (wl >= 1e-12) {
            wx /= wl, wy /= wl;
        } else {
            wx = 0, wy = 1;
        }
        const double ux = wy, uy = -wx;
        double r1 = 3 * std::sqrt(l1), r2 = 3 * std::sqrt(l2);
        if (!(r1 <= 500)) continue;
        if (r2 < 0.5 && r1 > 60 * r2) continue;
        const std::uint32_t rgba = colours[s];
        double alpha = static_cast<double>(rgba >> 24);
        if (r1 < 0.9 || r2 < 0.9) {
            const double g1 = std::max(0.9 / r1, 1.0), g2 = std::max(0.9 / r2, 1.0);
            r1 *= g1, r2 *= g2;
            alpha /= g1 * g2;
        }
        if (alpha < 2) continue;
        const std::uint32_t a8 =
            std::min<std::uint32_t>(saturating_cast<std::uint32_t>(alpha), 255);
        std::uint32_t out = rgba & 0x00FFFFFFu;
        if (a8 != 255) {
            out = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint32_t v = (rgba >> (8 * ch)) & 0xFF;
                const std::uint32_t t = v * a8 + 128;
                out |= ((t + (t >> 8)) >> 8) << (8 * ch);
            }
        }
        out |= a8 << 24;
        const float ax = static_cast<float>(ux * r1), ay = static_cast<float>(uy * r1);
        const float bx = static_cast<float>(wx * r2), by = static_cast<float>(wy * r2);
        const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({sx - ax - bx, sy - ay - by, 0, 0, out});
        mesh.vertices.push_back({sx + ax - bx, sy + ay - by, 1, 0, out});
        mesh.vertices.push_back({sx + ax + bx, sy + ay + by, 1, 1, out});
        mesh.vertices.push_back({sx - ax + bx, sy - ay + by, 0, 1, out});
        for (std::uint32_t d : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + d);
    }
    return mesh;
}

PainterMesh project_splats_parallel(std::span<const std::uint32_t> positions,
                                    std::span<const std::array<float, 3>> world_pos,
                                    std::span<const std::array<float, 6>> world_cov,
                                    std::span<const std::uint32_t> subset,
                                    std::span<const std::uint32_t> colours,
                                    const SplatCamera& camera, const ClipRect& clip, float k,
                                    std::uint64_t texture, std::size_t workers) {
    const Chunks ch = chunks_of(positions.size(), workers);
    const std::size_t len = ch.len;
    std::vector<PainterMesh> parts(ch.count);
    fan_out(ch.count, [&](std::size_t c) {
        const std::size_t b = c * len, e = std::min(positions.size(), b + len);
        parts[c] = project_splats_cpu(positions.subspan(b, e - b), world_pos, world_cov, subset,
                                      colours, camera, clip, k, texture);
    });
    PainterMesh out;
    out.texture = texture;
    std::size_t nv = 0, ni = 0;
    for (const auto& p : parts) nv += p.vertices.size(), ni += p.indices.size();
    out.vertices.reserve(nv);
    out.indices.reserve(ni);
    for (const auto& p : parts) {
        const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.insert(out.vertices.end(), p.vertices.begin(), p.vertices.end());
        for (std::uint32_t i : p.indices) out.indices.push_back(base + i);
    }
    return out;
}

std::uint64_t processor_mesh_key(const SplatCamera& c, float view_w, float view_h, float k,
                                 std::uint64_t georef_generation, std::uint64_t subset_count) {
    const std::int64_t parts[] = {saturating_cast<std::int64_t>(50 * c.eye[0]),
                                  saturating_cast<std::int64_t>(50 * c.eye[1]),
                                  saturating_cast<std::int64_t>(50 * c.eye[2]),
                                  saturating_cast<std::int64_t>(20000 * c.forward[0]),
                                  saturating_cast<std::int64_t>(20000 * c.forward[1]),
                                  saturating_cast<std::int64_t>(20000 * c.forward[2]),
                                  saturating_cast<std::int64_t>(view_w),
                                  saturating_cast<std::int64_t>(view_h),
                                  saturating_cast<std::int64_t>(100.0 * k),
                                  static_cast<std::int64_t>(georef_generation),
                                  static_cast<std::int64_t>(subset_count)};
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the bytes
    for (std::int64_t v : parts)
        for (int b = 0; b < 8; ++b) {
            h ^= static_cast<std::uint64_t>(v) >> (8 * b) & 0xFF;
            h *= 0x100000001b3ull;
        }
    return h;
}

void update_budget_subset(SplatOrderState& s, const SplatCloud& cloud, std::uint64_t budget) {
    const std::array<std::uint64_t, 2> source{budget, cloud.positions.size()};
    if (s.subset && s.subset_source == source) return;
    s.subset = std::make_shared<const std::vector<std::uint32_t>>(
        budget_subset(cloud.positions.size(), budget));
    s.subset_source = source;
    s.world_generation = ~std::uint64_t{0};
    s.world_count = 0;
    s.processor_mesh.reset();
}

bool poll_depth_order(SplatOrderState& s) {
    if (!s.sort_job) return false;
    if (auto r = s.sort_job->rx.try_recv()) {
        if (*r) store_order(s, std::move(*r).value());
        s.sort_job.reset();
        return false;
    }
    if (s.sort_job->rx.disconnected()) {
        s.sort_job.reset();
        return false;
    }
    return true;
}

bool depth_order_needed(const SplatOrderState& s, std::uint64_t georef_generation,
                        const Vec3& forward, const Vec3& eye, double orbit_distance) {
    const DepthOrder& o = s.depth_order;
    const std::size_t count = s.subset ? s.subset->size() : 0;
    if (o.positions.size() != count || o.georef_generation != georef_generation ||
        o.subset_count != count)
        return true;
    if (dot(forward, o.forward) < 0.999) return true;
    const double moved = std::hypot(eye[0] - o.eye[0], eye[1] - o.eye[1], eye[2] - o.eye[2]);
    return moved > std::max(0.25 * orbit_distance, 5.0);
}

bool request_depth_order(SplatOrderState& s, std::shared_ptr<const SplatCloud> cloud, const Mat3& m,
                         std::uint64_t georef_generation, const Vec3& forward, const Vec3& eye,
                         double orbit_distance) {
    if (s.sort_job || !cloud || !s.subset) return false;
    if (!depth_order_needed(s, georef_generation, forward, eye, orbit_distance)) return false;
    // Mᵀ·forward: the forward vector in model coordinates.
    const Vec3 d{m[0][0] * forward[0] + m[1][0] * forward[1] + m[2][0] * forward[2],
                 m[0][1] * forward[0] + m[1][1] * forward[1] + m[2][1] * forward[2],
                 m[0][2] * forward[0] + m[1][2] * forward[1] + m[2][2] * forward[2]};
    auto subset = s.subset;
    try {
        s.sort_job = spawn_job<DepthOrder>(
            [cloud, subset, d, forward, eye, georef_generation](JobContext<DepthOrder>&) {
                return sort_job_body(*cloud, *subset, d, forward, eye, georef_generation);
            });
        return true;
    } catch (const std::system_error&) {
        // No thread to be had: order here, once.
        store_order(s, sort_job_body(*cloud, *subset, d, forward, eye, georef_generation));
        return false;
    }
}

std::shared_ptr<const std::vector<std::uint32_t>> gpu_order(const SplatOrderState& s,
                                                            const SplatCloud& cloud,
                                                            std::uint64_t georef_generation) {
    const DepthOrder& o = s.depth_order;
    if (!o.order || !s.subset) return nullptr;
    if (o.georef_generation != georef_generation || o.subset_count != s.subset->size() ||
        o.cloud_size != cloud.positions.size() || o.order->size() != o.subset_count)
        return nullptr;
    return o.order;
}

std::shared_ptr<const PainterMesh> splat_mesh_cpu(SplatOrderState& s, const SplatCloud* cloud,
                                                  const Mat3& m, const Vec3& t,
                                                  std::uint64_t georef_generation,
                                                  const SplatCamera& camera, const ClipRect& rect,
                                                  float k, std::uint64_t texture) {
    if (!cloud || !s.subset) {
        auto empty = std::make_shared<PainterMesh>();
        empty->texture = texture;
        return empty;
    }
    const std::size_t count = s.subset->size();
    if (s.world_generation != georef_generation || s.world_count != count) {
        s.world_positions.assign(count, {0, 0, 0});
        s.world_covariances.assign(count, {0, 0, 0, 0, 0, 0});
        transform_splats_parallel(*cloud, *s.subset, m, t, s.world_positions, s.world_covariances,
                                  splat_workers());
        s.world_generation = georef_generation;
        s.world_count = count;
        s.depth_order.positions.clear();
        s.processor_mesh.reset();
    }
    const std::uint64_t key = processor_mesh_key(
        camera, rect.right - rect.left, rect.bottom - rect.top, k, georef_generation, count);
    if (s.processor_mesh && s.processor_key == key) return s.processor_mesh;
    auto mesh = std::make_shared<const PainterMesh>(project_splats_parallel(
        s.depth_order.positions, s.world_positions, s.world_covariances, *s.subset, cloud->colours,
        camera, rect, k, texture, splat_workers()));
    s.processor_mesh = mesh;
    s.processor_key = key;
    return mesh;
}
