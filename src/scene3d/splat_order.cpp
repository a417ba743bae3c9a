// Splat depth ordering and the processor drawing path.

#include "scene3d/splat_order.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "base/numbers.hpp"

namespace {

// Orders splats from far to near and turns them into textured screen quads on the processor. A
// budget keeps every s-th splat, and orderings hold places in that subset, so a lookup goes from
// place to subset entry to cloud index. update_budget_subset has to run first; splat_mesh_cpu then
// refreshes the world cache, sorts for the camera and projects, while the GPU route takes its
// array from order_for_camera through gpu_order. SplatOrderState carries the results between
// frames, and keys and generation numbers decide what is redone. Parallel steps cut the work into
// consecutive chunks that write only their own slots, so the drawing order does not depend on the
// number of workers.
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double dot(const Vec3& a, const std::array<float, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Consecutive chunks of ceil(items / workers), at least 1.
struct Chunks {
    std::size_t count;
    std::size_t len;
};
// Both divisions round up, so the last chunk may be short and there may be fewer chunks than
// workers: 10 items on 4 workers give lengths 3, 3, 3, 1, and 9 items on 8 workers give 5 chunks
// of at most 2. No items give no chunks, but the length stays 1. Callers find a chunk as [c·len,
// min(n, c·len + len)).
Chunks chunks_of(std::size_t items, std::size_t workers) {
    workers = std::max<std::size_t>(workers, 1);
    const std::size_t len = std::max<std::size_t>(1, (items + workers - 1) / workers);
    return {items == 0 ? 0 : (items + len - 1) / len, len};
}

// Runs fn(c) for every chunk on the process's kept workers and the calling thread, and waits for
// all of them (no thread is started, nothing allocated, frame after frame).
template <class F>
void fan_out(std::size_t chunks, F&& fn) {
    // The lambdas passed in capture locals of their callers by reference, which holds only because
    // the call waits. Chunks may run at the same time, so a lambda must write nothing that another
    // chunk reads or writes.
    kept_workers_for(chunks, fn);
}

// Of the fan-out's chunks, how many a parallel sort of `items` uses: a chunk of at least
// 32,768 items (a smaller one costs more to start than to sort).
std::size_t sort_workers(std::size_t items, std::size_t workers) {
    constexpr std::size_t kLeast = 32768;
    // 100,000 items on 8 workers give 3 chunks, and 20,000 items give 0, which the clamp raises to
    // 1, so a short list is sorted as a single chunk.
    return std::clamp<std::size_t>(items / kLeast, 1, std::max<std::size_t>(workers, 1));
}

constexpr std::uint32_t kBuckets = 4096;

// The bucket of a depth: trunc(scale × (depth − lo)), NaN giving 0, kept below 4096.
std::uint16_t depth_key(float depth, float lo, double scale) {
    // With depths from 10 to 20 the scale is 409.5: depth 15 gives 2047.5 and lands in bucket
    // 2047, and depth 20 lands in 4095. A larger key is farther away. Both sorts go through this
    // function, which keeps their orders equal.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(
        saturating_cast<std::uint16_t>(scale * (static_cast<double>(depth) - lo)), kBuckets - 1));
}

// One splat projected to a screen quad (four vertices, corners in the order the indices take
// them), or false when it is not drawn.
bool project_splat(const std::array<float, 3>& w, const std::array<float, 6>& c, std::uint32_t rgba,
                   const SplatCamera& cam, const ClipRect& clip, double k2, PainterVertex* quad) {
    const double f = cam.focal;
    const Vec3 p{w[0] - cam.eye[0], w[1] - cam.eye[1], w[2] - cam.eye[2]};
    const double z = dot(cam.forward, p);
    // Written as a negated test so that a NaN depth is rejected too. It also keeps the divisions
    // by z below away from zero and from points behind the eye.
    if (!(z > 0.1)) return false;
    const double x = dot(cam.right, p), y = dot(cam.up, p);
    const float sx = static_cast<float>(cam.centre[0] + x * f / z);
    const float sy = static_cast<float>(cam.centre[1] - y * f / z);
    // The centre may lie up to 120 pixels outside the rectangle, because a wide splat can still
    // reach into it. NaN coordinates fail the comparisons and are dropped.
    if (!(sx >= clip.left - 120 && sx <= clip.right + 120 && sy >= clip.top - 120 &&
          sy <= clip.bottom + 120))
        return false;
    Vec3 j1, j2;
    // j1 and j2 are the derivatives of the screen position with respect to the world position,
    // taken at the splat's centre. j2 points up while screen y grows downwards, so the axes found
    // from them have to be flipped in y before they are used on screen.
    for (int a = 0; a < 3; ++a) {
        j1[a] = f / z * (cam.right[a] - x / z * cam.forward[a]);
        j2[a] = f / z * (cam.up[a] - y / z * cam.forward[a]);
    }
    // The six stored numbers are the upper triangle of the symmetric covariance, row by row: xx,
    // xy, xz, yy, yz, zz.
    const double sg[3][3] = {{c[0], c[1], c[2]}, {c[1], c[3], c[4]}, {c[2], c[4], c[5]}};
    auto quadratic = [&](const Vec3& u, const Vec3& v) {
        double r = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) r += u[a] * sg[a][b] * v[b];
        return r;
    };
    // The covariance carried to the screen, in square pixels; k scales lengths, so its square
    // scales variances. The added 0.15 widens both directions equally and leaves the axes
    // unturned: a splat that shrinks to a point still has a radius of 3·√0.15, about 1.16 pixels.
    const double ca = quadratic(j1, j1) * k2 + 0.15;
    const double cc = quadratic(j2, j2) * k2 + 0.15;
    const double cb = quadratic(j1, j2) * k2;
    const double mid = (ca + cc) / 2;
    // The eigenvalues of [[ca, cb], [cb, cc]] are mid ± rr. With ca = 5, cc = 2 and cb = 2, mid is
    // 3.5 and rr is 2.5, giving 6 and 1. The floor of 1e-8 keeps rounding from sending a negative
    // number into the square roots.
    const double rr = std::sqrt(cb * cb + (ca - cc) / 2 * ((ca - cc) / 2));
    const double l1 = std::max(mid + rr, 1e-8), l2 = std::max(mid - rr, 1e-8);
    // (l1 − ca, cb) is the short axis in screen coordinates, already flipped in y, and the long
    // axis u is this vector turned by a right angle. In the example above w is (1, 2) and u is (2,
    // −1), both before normalising.
    double wx = l1 - ca, wy = cb;
    // |w| as the root of its squared length (hypot's care for overflow is not needed here, and
    // costs a quarter of the projection).
    const double wl = std::sqrt(wx * wx + wy * wy);
    // The length vanishes when cb is zero and ca is already the larger variance, or when the
    // ellipse is a circle. The long axis then lies along screen x, and dividing would have given
    // NaN.
    if (wl >= 1e-12) {
        wx /= wl, wy /= wl;
    } else {
        wx = 0, wy = 1;
    }
    const double ux = wy, uy = -wx;
    // The quad reaches three standard deviations along each axis, which is what the falloff in
    // splat_gauss_pixels is made for; the two have to change together.
    double r1 = 3 * std::sqrt(l1), r2 = 3 * std::sqrt(l2);
    // Very large splats are not drawn. The negated test also catches a NaN that came in through
    // the covariance, since std::max passes a NaN first argument on.
    if (!(r1 <= 500)) return false;
    if (r2 < 0.5 && r1 > 60 * r2) return false;
    double alpha = static_cast<double>(rgba >> 24);
    if (r1 < 0.9 || r2 < 0.9) {
        const double g1 = std::max(0.9 / r1, 1.0), g2 = std::max(0.9 / r2, 1.0);
        r1 *= g1, r2 *= g2;
        alpha /= g1 * g2;
    }
    if (alpha < 2) return false;
    const std::uint32_t a8 = std::min<std::uint32_t>(saturating_cast<std::uint32_t>(alpha), 255);
    std::uint32_t out = rgba & 0x00FFFFFFu;
    // The colour comes in unmultiplied and leaves multiplied by alpha; at 255 nothing needs
    // changing. The shifts divide by 255 with rounding and without a division: value 200 at alpha
    // 128 gives t = 25728 and the result 100.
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
    // The corners go around the quad, so the triangles 0-1-2 and 0-2-3 cover it. The array is
    // written only after every test has passed, so a rejected splat leaves it untouched.
    quad[0] = {sx - ax - bx, sy - ay - by, 0, 0, out};
    quad[1] = {sx + ax - bx, sy + ay - by, 1, 0, out};
    quad[2] = {sx + ax + bx, sy + ay + by, 1, 1, out};
    quad[3] = {sx - ax + bx, sy - ay + by, 0, 1, out};
    return true;
}

// Every new ordering has to be stored through here: the version tells users of the order that it
// changed, and the processor mesh drawn from the old ordering stops counting as valid.
void store_order(SplatOrderState& s, DepthOrder o) {
    s.depth_order = std::move(o);
    ++s.order_version;
    s.mesh_valid = false;
}

}  // namespace

std::vector<std::uint32_t> budget_subset(std::uint64_t n, std::uint64_t budget) {
    const std::uint32_t n32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
    const std::uint32_t s =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(splat_stride(n32, budget), UINT32_MAX));
    std::vector<std::uint32_t> out;
    // The stride must be at least 1, as it is a divisor here and the step of the loop. Ten splats
    // with stride 3 reserve 9 / 3 + 1 = 4 places for 0, 3, 6 and 9.
    out.reserve(n32 == 0 ? 0 : (n32 - 1) / s + 1);
    // The counter has 64 bits so that adding the stride near the top of the 32-bit range cannot
    // wrap around and keep the loop going.
    for (std::uint64_t i = 0; i < n32; i += s) out.push_back(static_cast<std::uint32_t>(i));
    return out;
}

SortedSplats sort_splats_by_depth(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                                  const Vec3& d) {
    const std::size_t n = subset.size();
    std::vector<float> depth(n);
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (std::size_t i = 0; i < n; ++i) {
        const float z = static_cast<float>(dot(d, cloud.positions[subset[i]]));
        depth[i] = z;
        if (z < lo) lo = z;
        if (z > hi) hi = z;
    }
    // With equal depths, no splats or only NaN depths, lo < hi is false and the scale is 0. Every
    // key is then 0 and the result keeps subset order.
    const double scale = lo < hi ? 4095.0 / (static_cast<double>(hi) - lo) : 0.0;
    std::vector<std::uint16_t> keys(n);
    std::vector<std::uint32_t> offset(kBuckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // NaN gives 0; rounding cannot reach past 4095 but the bucket is kept in range anyway.
        keys[i] = depth_key(depth[i], lo, scale);
        ++offset[keys[i]];
    }
    std::uint32_t at = 0;
    // Turns the counts into starting places, walking from the farthest bucket down. If bucket 4095
    // holds 2 splats and 4094 holds 3, they start at 0 and 2, and the next bucket starts at 5.
    for (std::uint32_t k = kBuckets; k-- > 0;) {
        const std::uint32_t c = offset[k];
        offset[k] = at;
        at += c;
    }
    SortedSplats out;
    out.positions.resize(n);
    // Going through the subset in ascending order and advancing the bucket's place after each
    // write is what makes the sort stable.
    for (std::size_t i = 0; i < n; ++i)
        out.positions[offset[keys[i]]++] = static_cast<std::uint32_t>(i);
    out.order.resize(n);
    for (std::size_t j = 0; j < n; ++j) out.order[j] = subset[out.positions[j]];
    return out;
}

void sort_splats_by_depth_parallel(const SplatCloud& cloud, std::span<const std::uint32_t> subset,
                                   const Vec3& d, std::size_t workers, DepthSortScratch& w,
                                   std::vector<std::uint32_t>& positions,
                                   std::vector<std::uint32_t>* order) {
    const std::size_t n = subset.size();
    const Chunks ch = chunks_of(n, sort_workers(n, workers));
    const std::size_t len = ch.len;
    w.depth.resize(n);
    w.keys.resize(n);
    // The extremes are reset here because the chunks start from the stored values. The other
    // arrays are only resized and may hold numbers from an earlier sort, which the passes below
    // overwrite before reading.
    w.lo.assign(ch.count, std::numeric_limits<float>::infinity());
    w.hi.assign(ch.count, -std::numeric_limits<float>::infinity());
    w.offsets.resize(ch.count * kBuckets);
    positions.resize(n);
    if (order) order->resize(n);
    // Depths, and each chunk's extremes (NaN ignored).
    fan_out(ch.count, [&](std::size_t c) {
        const std::size_t b = c * len, e = std::min(n, b + len);
        float lo = w.lo[c], hi = w.hi[c];
        for (std::size_t i = b; i < e; ++i) {
            const float z = static_cast<float>(dot(d, cloud.positions[subset[i]]));
            w.depth[i] = z;
            if (z < lo) lo = z;
            if (z > hi) hi = z;
        }
        w.lo[c] = lo;
        w.hi[c] = hi;
    });
    // The chunk extremes have to be merged before any key is made: keys from different chunks are
    // comparable only when they share the same lo and scale.
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (std::size_t c = 0; c < ch.count; ++c) {
        if (w.lo[c] < lo) lo = w.lo[c];
        if (w.hi[c] > hi) hi = w.hi[c];
    }
    const double scale = lo < hi ? 4095.0 / (static_cast<double>(hi) - lo) : 0.0;
    // Keys, and each chunk's count of every key.
    fan_out(ch.count, [&](std::size_t c) {
        const std::size_t b = c * len, e = std::min(n, b + len);
        std::uint32_t* count = &w.offsets[c * kBuckets];
        // The table still holds the places of the previous sort, so each chunk clears its own 4096
        // entries before counting.
        std::fill_n(count, kBuckets, 0u);
        for (std::size_t i = b; i < e; ++i) {
            w.keys[i] = depth_key(w.depth[i], lo, scale);
            ++count[w.keys[i]];
        }
    });
    // The farthest bucket first; within a bucket, the chunks in subset order.
    std::uint32_t at = 0;
    for (std::uint32_t k = kBuckets; k-- > 0;) {
        for (std::size_t c = 0; c < ch.count; ++c) {
            // The count is read before its slot is replaced by a starting place. With at = 10, a
            // bucket holding 2 splats of chunk 0 and 3 of chunk 1 gives them the places 10 and 12,
            // and the next bucket starts at 15.
            std::uint32_t& o = w.offsets[c * kBuckets + k];
            const std::uint32_t count = o;
            o = at;
            at += count;
        }
    }
    fan_out(ch.count, [&](std::size_t c) {
        const std::size_t b = c * len, e = std::min(n, b + len);
        std::uint32_t* offset = &w.offsets[c * kBuckets];
        for (std::size_t i = b; i < e; ++i) {
            // Each chunk owns a separate range of places in every bucket, so the writes to the
            // shared output never meet and need no lock.
            const std::uint32_t j = offset[w.keys[i]]++;
            positions[j] = static_cast<std::uint32_t>(i);
            if (order) (*order)[j] = subset[i];
        }
    });
}

std::vector<std::uint8_t> splat_gauss_pixels() {
    std::vector<std::uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Texels 0 to 63 map to −1 to 1, so the border texels have r2 of at least 1 and are
            // fully transparent. With the quad edge at three standard deviations, −4.5·r2 is the
            // usual Gaussian exponent −d²/(2σ²), since 3²/2 = 4.5. All four channels get the same
            // value, which is white premultiplied by its alpha.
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
    // pos and cov must be at least as long as the subset, because each chunk cuts its output from
    // them at the same offsets as its input.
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
    const double k2 = static_cast<double>(k) * k;
    PainterVertex quad[4];
    for (const std::uint32_t i : chunk) {
        // The entry i is a place in the subset and in the world arrays, while subset[i] indexes
        // the cloud's colours. A place or index outside its array skips the splat.
        if (i >= subset.size() || i >= world_pos.size() || i >= world_cov.size()) continue;
        const std::uint32_t s = subset[i];
        if (s >= colours.size()) continue;
        if (!project_splat(world_pos[i], world_cov[i], colours[s], cam, clip, k2, quad)) continue;
        const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), quad, quad + 4);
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
        // Each part counts its indices from 0, so the vertices already merged are added. This has
        // to be read before the insert: after a first part of 8 vertices, index 0 of the second
        // becomes 8.
        const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.insert(out.vertices.end(), p.vertices.begin(), p.vertices.end());
        for (std::uint32_t i : p.indices) out.indices.push_back(base + i);
    }
    return out;
}

std::uint64_t processor_mesh_key(const SplatCamera& c, float view_w, float view_h, float k,
                                 std::uint64_t georef_generation, std::uint64_t subset_count) {
    // Numbers are cut to whole steps, so small camera movements keep the key and the stored mesh:
    // k = 1 and k = 1.004 both give 100.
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
            // The bytes are taken by shifting, lowest first, so the key does not depend on the
            // machine's byte order. The unsigned multiplication is meant to wrap.
            h ^= static_cast<std::uint64_t>(v) >> (8 * b) & 0xFF;
            h *= 0x100000001b3ull;
        }
    return h;
}

std::uint64_t depth_order_key(const Vec3& forward, const Vec3& eye, std::uint64_t georef_generation,
                              std::uint64_t subset_count) {
    // These parts and their scales also appear in processor_mesh_key. That lets splat_mesh_cpu
    // return on an unchanged mesh key without checking the ordering, so a scale changed here has
    // to change there as well.
    const std::int64_t parts[] = {saturating_cast<std::int64_t>(50 * eye[0]),
                                  saturating_cast<std::int64_t>(50 * eye[1]),
                                  saturating_cast<std::int64_t>(50 * eye[2]),
                                  saturating_cast<std::int64_t>(20000 * forward[0]),
                                  saturating_cast<std::int64_t>(20000 * forward[1]),
                                  saturating_cast<std::int64_t>(20000 * forward[2]),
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
    // A new list is made instead of editing the old one, so a holder of the previous shared
    // pointer keeps a list that does not change.
    s.subset = std::make_shared<const std::vector<std::uint32_t>>(
        budget_subset(cloud.positions.size(), budget));
    s.subset_source = source;
    // The highest number marks the world cache as belonging to no generation. Without it, a new
    // subset of equal length could be drawn with the positions of the old one.
    s.world_generation = ~std::uint64_t{0};
    s.world_count = 0;
    s.mesh_valid = false;
}

bool depth_order_needed(const SplatOrderState& s, const SplatCloud& cloud,
                        std::uint64_t georef_generation, const Vec3& forward, const Vec3& eye,
                        bool with_order) {
    const DepthOrder& o = s.depth_order;
    const std::size_t count = s.subset ? s.subset->size() : 0;
    if (o.positions.size() != count || o.georef_generation != georef_generation ||
        o.subset_count != count || o.cloud_size != cloud.positions.size())
        return true;
    // An ordering made for the processor path has no GPU array, so asking for one sorts again even
    // when the camera has not moved.
    if (with_order && (!o.order || o.order->size() != count)) return true;
    return o.camera_key != depth_order_key(forward, eye, georef_generation, count);
}

// Sorting along Mᵀ·forward gives the same order as transforming each splat first, because
// forward·(M·p) equals (Mᵀ·forward)·p. The translation and the eye only shift all depths by the
// same amount, so neither enters the direction. Without a subset nothing is made and the result is
// false.
bool order_for_camera(SplatOrderState& s, const SplatCloud& cloud, const Mat3& m,
                      std::uint64_t georef_generation, const Vec3& forward, const Vec3& eye,
                      bool with_order, std::size_t workers) {
    if (!s.subset) return false;
    if (!depth_order_needed(s, cloud, georef_generation, forward, eye, with_order)) return false;
    // Mᵀ·forward: the forward vector in model coordinates.
    const Vec3 d{m[0][0] * forward[0] + m[1][0] * forward[1] + m[2][0] * forward[2],
                 m[0][1] * forward[0] + m[1][1] * forward[1] + m[2][1] * forward[2],
                 m[0][2] * forward[0] + m[1][2] * forward[1] + m[2][2] * forward[2]};
    const std::vector<std::uint32_t>& subset = *s.subset;
    // The stored ordering is moved out so that its positions vector can be filled again without a
    // new allocation; the state gets it back in store_order.
    DepthOrder o = std::move(s.depth_order);
    std::shared_ptr<std::vector<std::uint32_t>> order;
    if (with_order) {
        // An array no paint request holds any more (only the pool does), else a new one.
        o.order.reset();
        // The stored ordering's own hold was dropped just above; otherwise its array would count 2
        // and never be found free. A count of 1 means that only the pool owns the array, so
        // overwriting it changes nothing another holder reads. The pool grows only when every
        // array in it is still held.
        for (const auto& a : s.order_pool)
            if (a.use_count() == 1) order = a;
        if (!order) {
            order = std::make_shared<std::vector<std::uint32_t>>();
            s.order_pool.push_back(order);
        }
    }
    sort_splats_by_depth_parallel(cloud, subset, d, workers, s.sort, o.positions, order.get());
    // Without with_order this stores null, dropping an earlier array that would no longer match
    // the new positions.
    o.order = order;
    o.forward = forward;
    o.eye = eye;
    o.georef_generation = georef_generation;
    o.subset_count = subset.size();
    o.cloud_size = cloud.positions.size();
    o.camera_key = depth_order_key(forward, eye, georef_generation, subset.size());
    store_order(s, std::move(o));
    return true;
}

// Returns null when the array is missing or was made for another generation, subset length or
// cloud size. The camera is not compared, so an ordering from an earlier view is still handed out.
// The returned pointer counts as a holder, which keeps order_for_camera from overwriting the array
// while it is in use.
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

void project_splats_into(SplatMesh& mesh, std::span<const std::uint32_t> positions,
                         std::span<const WorldSplat> world, const SplatCamera& camera,
                         const ClipRect& clip, float k, std::uint64_t texture,
                         std::size_t workers) {
    const Chunks ch = chunks_of(positions.size(), workers);
    const std::size_t len = ch.len;
    mesh.texture = texture;
    // Room is made for every position, drawn or not, so a chunk knows where its region starts
    // before the others finish: one that begins at position 1000 writes from vertex 4000 and index
    // 6000.
    mesh.vertices.resize(4 * positions.size());
    mesh.indices.resize(6 * positions.size());
    const double k2 = static_cast<double>(k) * k;
    // The quads each chunk wrote.
    std::array<std::size_t, 64> stack_counts{};
    std::vector<std::size_t> heap_counts;
    std::size_t* counts = stack_counts.data();
    if (ch.count > stack_counts.size()) {
        heap_counts.resize(ch.count);
        counts = heap_counts.data();
    }
    fan_out(ch.count, [&](std::size_t c) {
        const std::size_t b = c * len, e = std::min(positions.size(), b + len);
        PainterVertex* v = mesh.vertices.data() + 4 * b;
        std::uint16_t* x = mesh.indices.data() + 6 * b;
        std::size_t q = 0;
        constexpr std::size_t kAhead = 12;
        for (std::size_t j = b; j < e; ++j) {
            // The splats a few places on are read from memory while this one is projected.
            if (j + kAhead < e) __builtin_prefetch(&world[positions[j + kAhead]]);
            const std::uint32_t i = positions[j];
            if (i >= world.size()) continue;
            const WorldSplat& w = world[i];
            // The quad is written straight into the mesh. A rejected splat does not advance q, so
            // the next one takes its place and the drawn quads stay packed at the start of the
            // region.
            if (!project_splat(w.position, w.covariance, w.rgba, camera, clip, k2, v + 4 * q))
                continue;
            // Numbering restarts with every piece. The last quad of a full piece ends at 4·16383 +
            // 3 = 65535, the largest 16-bit value, so kSplatPieceQuads cannot grow without wider
            // indices.
            const auto first = static_cast<std::uint16_t>(4 * (q % kSplatPieceQuads));
            std::uint16_t* to = x + 6 * q;
            to[0] = first;
            to[1] = static_cast<std::uint16_t>(first + 1);
            to[2] = static_cast<std::uint16_t>(first + 2);
            to[3] = first;
            to[4] = static_cast<std::uint16_t>(first + 2);
            to[5] = static_cast<std::uint16_t>(first + 3);
            ++q;
        }
        counts[c] = q;
    });
    mesh.pieces.clear();
    mesh.quads = 0;
    for (std::size_t c = 0; c < ch.count; ++c) {
        // The last chunk may cover fewer positions than len, and its region is shorter to match.
        const std::size_t room = std::min(positions.size(), c * len + len) - c * len;
        const std::size_t q = counts[c];
        mesh.quads += q;
        // 20,000 quads become runs of 16,384 and 3,616. The runs have to break at the same
        // multiples as the index numbering above.
        for (std::size_t done = 0; done < q;) {
            const auto run =
                static_cast<std::uint32_t>(std::min<std::size_t>(q - done, kSplatPieceQuads));
            mesh.pieces.push_back({4 * run, 6 * run});
            done += run;
        }
        // The pieces of a region must add up to its full room, or every later piece would start at
        // the wrong offset. With room for 100 quads and 70 written, {120, 0} and {0, 180} step
        // over the rest, which may hold leftovers of an earlier drawing.
        if (q < room) {
            const auto unused = static_cast<std::uint32_t>(room - q);
            mesh.pieces.push_back({4 * unused, 0});
            mesh.pieces.push_back({0, 6 * unused});
        }
    }
    ++mesh.serial;
}

namespace {

// The world cache's entries packed with their colours for the projection.
void pack_world_splats(SplatOrderState& s, const SplatCloud& cloud) {
    const std::vector<std::uint32_t>& subset = *s.subset;
    s.world_splats.resize(subset.size());
    const Chunks ch = chunks_of(subset.size(), splat_workers());
    fan_out(ch.count, [&](std::size_t c) {
        const std::size_t b = c * ch.len, e = std::min(subset.size(), b + ch.len);
        for (std::size_t i = b; i < e; ++i) {
            WorldSplat& w = s.world_splats[i];
            w.position = s.world_positions[i];
            w.covariance = s.world_covariances[i];
            w.rgba = subset[i] < cloud.colours.size() ? cloud.colours[subset[i]] : 0;
        }
    });
}

}  // namespace

const SplatMesh& splat_mesh_cpu(SplatOrderState& s, const SplatCloud* cloud, const Mat3& m,
                                const Vec3& t, std::uint64_t georef_generation,
                                const SplatCamera& camera, const ClipRect& rect, float k,
                                std::uint64_t texture) {
    // The vectors are cleared, not freed, and the serial still moves on so that users of the mesh
    // notice that it is now empty.
    if (!cloud || !s.subset) {
        s.mesh.texture = texture;
        s.mesh.vertices.clear();
        s.mesh.indices.clear();
        s.mesh.pieces.clear();
        s.mesh.quads = 0;
        ++s.mesh.serial;
        s.mesh_valid = false;
        return s.mesh;
    }
    const std::size_t count = s.subset->size();
    // m and t are not compared, so whoever changes the placement has to move the georef generation
    // as well, or the old world positions stay in use.
    if (s.world_generation != georef_generation || s.world_count != count) {
        s.world_positions.assign(count, {0, 0, 0});
        s.world_covariances.assign(count, {0, 0, 0, 0, 0, 0});
        transform_splats_parallel(*cloud, *s.subset, m, t, s.world_positions, s.world_covariances,
                                  splat_workers());
        pack_world_splats(s, *cloud);
        s.world_generation = georef_generation;
        s.world_count = count;
        s.mesh_valid = false;
    }
    const std::uint64_t key = processor_mesh_key(
        camera, rect.right - rect.left, rect.bottom - rect.top, k, georef_generation, count);
    // The texture is compared separately because it is not part of the key.
    if (s.mesh_valid && s.processor_key == key && s.mesh.texture == texture) return s.mesh;
    // Has to come before the projection, which reads the positions, and before mesh_valid is set,
    // since storing a new ordering clears that flag. A false result means the stored ordering
    // still fits, so it is ignored.
    order_for_camera(s, *cloud, m, georef_generation, camera.forward, camera.eye, false);
    project_splats_into(s.mesh, s.depth_order.positions, s.world_splats, camera, rect, k, texture,
                        splat_workers());
    s.mesh_valid = true;
    s.processor_key = key;
    return s.mesh;
}
