// Packing, uniform, buffer rules and the vertex stage's footprint of the GPU splat drawing.
#include "scene3d/splat_gpu.hpp"

#include <bit>
#include <cmath>
#include <new>

#include "base/i18n.hpp"

// Packs a splat cloud and a per-frame paint request into flat float arrays, decides which device
// buffers to touch, and works out on the processor the ellipse each splat covers on screen.
// splat_buffers uploads the data and the order array separately, each when its version changes,
// and records the instance count that caps splat_draw_count, so it has to run first. splat_vertex
// finds its splat through the order array and places a corner from splat_footprint. The footprint
// reads words at the offsets the packing and uniform functions write, so these must change
// together.
Result<std::vector<float>> pack_splat_data(const SplatCloud& cloud) {
    try {
        const std::size_t n = cloud.positions.size();
        // Arrays of different lengths give an empty result, not an error; splat_buffers then keeps
        // the data buffer it has.
        if (cloud.covariances.size() != n || cloud.colours.size() != n) return std::vector<float>{};
        std::vector<float> out;
        out.reserve(n * SPLAT_WORDS);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& p = cloud.positions[i];
            const auto& c = cloud.covariances[i];
            // The colour keeps its exact bits in a float slot, since a numeric conversion would
            // round large words.
            out.insert(out.end(), {p[0], p[1], p[2], std::bit_cast<float>(cloud.colours[i]), c[0],
                                   c[1], c[2], c[3], c[4], c[5], 0.0f, 0.0f});
        }
        return out;
    } catch (const std::bad_alloc&) {
        return fail(std::string(
            tr("Mémoire insuffisante pour les splats.", "Not enough memory for the splats.")));
    }
}

// Eight vectors of four words fill words 0 to 31, so the scalars start at 32. The model goes in as
// columns, whereas Mat3 holds rows.
SplatUniform splat_uniform(const SplatPaint& p) {
    SplatUniform u;
    auto put = [&u](std::size_t vec, const std::array<float, 3>& v) {
        u.words[vec * 4 + 0] = v[0];
        u.words[vec * 4 + 1] = v[1];
        u.words[vec * 4 + 2] = v[2];
        u.words[vec * 4 + 3] = 0.0f;
    };
    put(0, p.model[0]);
    put(1, p.model[1]);
    put(2, p.model[2]);
    put(3, p.translation);
    put(4, p.right);
    put(5, p.up);
    put(6, p.fwd);
    put(7, p.campos);
    u.words[32] = p.focal;
    u.words[33] = p.viewport[0];
    u.words[34] = p.viewport[1];
    u.words[35] = p.size_squared;
    return u;
}

void splat_buffers(SplatBufferState& s, const SplatPaint& p, SplatDevice& device) {
    // The stored version starts at the largest 64-bit value, so a first array of version 0 still
    // counts as changed.
    if (p.data && !p.data->empty() && p.data_version != s.data_version) {
        device.create_data(*p.data);
        s.data_buffer = true;
        s.data_length = p.data->size();
        s.data_version = p.data_version;
        s.bind_stale = true;
    }
    if (p.order && !p.order->empty() && p.order_version != s.order_version) {
        const std::span<const std::uint32_t> order(*p.order);
        // The capacity only grows: after 100 entries, an order of 80 is written in place and the
        // instance count keeps the 20 leftovers from being drawn.
        if (!s.order_buffer || s.order_capacity < order.size()) {
            device.create_order(order);
            s.order_buffer = true;
            s.order_capacity = order.size();
            s.bind_stale = true;
        } else {
            device.write_order(order);
        }
        s.instance_count = static_cast<std::uint32_t>(order.size());
        s.order_version = p.order_version;
    }
    // With only one buffer present the stale flag stays set, and a later call builds the binding
    // once the other exists.
    if (s.bind_stale && s.data_buffer && s.order_buffer) {
        device.create_bind();
        s.bind_group = true;
        s.bind_stale = false;
    }
    device.write_uniform(splat_uniform(p));
}

std::uint32_t splat_draw_count(const SplatBufferState& s, std::int32_t request_count) {
    // The sign is tested before the cast, which would turn -1 into 4294967295 and draw every
    // instance.
    if (!s.bind_group || request_count <= 0) return 0;
    return std::min(s.instance_count, static_cast<std::uint32_t>(request_count));
}

namespace {

using V3 = std::array<float, 3>;

V3 vec(const SplatUniform& u, std::size_t i) {
    return {u.words[i * 4], u.words[i * 4 + 1], u.words[i * 4 + 2]};
}
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 scale(const V3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

}  // namespace

std::optional<SplatFootprint> splat_footprint(const SplatUniform& u, std::span<const float> data,
                                              std::uint32_t index) {
    // An order entry past the data (an order made for a larger, earlier cloud) draws nothing.
    if (std::uint64_t{index} * SPLAT_WORDS + SPLAT_WORDS > data.size()) return std::nullopt;
    const float* t = data.data() + std::size_t{index} * SPLAT_WORDS;
    const V3 m0 = vec(u, 0), m1 = vec(u, 1), m2 = vec(u, 2), tr = vec(u, 3);
    const V3 right = vec(u, 4), up = vec(u, 5), fwd = vec(u, 6), campos = vec(u, 7);
    const float f = u.words[32], w = u.words[33], h = u.words[34], k2 = u.words[35];

    const V3 pw = add(add(add(scale(m0, t[0]), scale(m1, t[1])), scale(m2, t[2])), tr);
    const V3 rel = sub(pw, campos);
    const float z = dot(rel, fwd);
    // Written as a negation so that a NaN depth is rejected too; the divisions by z below rely on
    // it.
    if (!(z >= 0.1f)) return std::nullopt;
    const float x = dot(rel, right), y = dot(rel, up);
    const float sp = f / z;
    // r1 and r2 are the gradients of the screen position f·x/z and f·y/z with respect to the world
    // point, which makes the projection linear around the splat's centre.
    const V3 r1 = scale(sub(right, scale(fwd, x / z)), sp);
    const V3 r2 = scale(sub(up, scale(fwd, y / z)), sp);
    // Taking the gradients back through the model matrix lets the covariance be used in model
    // space as packed.
    const V3 q1{dot(m0, r1), dot(m1, r1), dot(m2, r1)};
    const V3 q2{dot(m0, r2), dot(m1, r2), dot(m2, r2)};
    const float xx = t[4], xy = t[5], xz = t[6], yy = t[7], yz = t[8], zz = t[9];
    auto sigma = [&](const V3& q) -> V3 {
        return {xx * q[0] + xy * q[1] + xz * q[2], xy * q[0] + yy * q[1] + yz * q[2],
                xz * q[0] + yz * q[1] + zz * q[2]};
    };
    // Adding 0.15 to both diagonal terms widens the splat equally in all directions without
    // turning it; a zero covariance still gets a radius of 3·√0.15, about 1.16 points.
    const float a = dot(q1, sigma(q1)) * k2 + 0.15f;
    const float b = dot(q1, sigma(q2)) * k2;
    const float d = dot(q2, sigma(q2)) * k2 + 0.15f;

    // Closed-form eigenvalues of the symmetric matrix (a, b; b, d). For a = 5, b = 2, d = 2: mid
    // 3.5, sd 2.5, so l1 = 6 and l2 = 1, with major direction (2, 1) before normalising.
    const float mid = (a + d) / 2.0f;
    const float half = (a - d) / 2.0f;
    const float sd = std::sqrt(std::max(half * half + b * b, 0.0f));
    const float l1 = std::max(mid + sd, 1e-8f);
    const float l2 = std::max(mid - sd, 1e-8f);
    std::array<float, 2> v1{b, l1 - a};
    const float len2 = v1[0] * v1[0] + v1[1] * v1[1];
    // With b = 0 and a ≥ d the vector vanishes; the major axis is then x itself.
    if (len2 < 1e-18f) {
        v1 = {1.0f, 0.0f};
    } else {
        const float len = std::sqrt(len2);
        v1 = {v1[0] / len, v1[1] / len};
    }
    float e1 = 3.0f * std::sqrt(l1);
    float e2 = 3.0f * std::sqrt(l2);
    // Tested before the widening below, which would lift e2 to 0.9 and hide a needle.
    if (e2 < 0.5f && e1 > 60.0f * e2) return std::nullopt;

    const std::uint32_t word = std::bit_cast<std::uint32_t>(t[3]);
    SplatFootprint fp;
    fp.colour = {
        static_cast<float>(word & 0xFF) / 255.0f, static_cast<float>((word >> 8) & 0xFF) / 255.0f,
        static_cast<float>((word >> 16) & 0xFF) / 255.0f, static_cast<float>(word >> 24) / 255.0f};
    // A radius under 0.9 is widened to 0.9 and alpha divided by the same factor, so 0.45 doubles
    // and its alpha halves.
    const float g1 = std::max(0.9f / e1, 1.0f), g2 = std::max(0.9f / e2, 1.0f);
    fp.colour[3] = fp.colour[3] / (g1 * g2);
    e1 *= g1;
    e2 *= g2;
    if (e1 > 600.0f || fp.colour[3] < 0.008f) return std::nullopt;

    fp.centre = {w / 2.0f + f * x / z, h / 2.0f - f * y / z};
    fp.axis = v1;
    fp.major = {v1[0] * e1, -v1[1] * e1};
    // The perpendicular of v1 with y flipped, then negated as a whole; the sign does not matter
    // for a symmetric ellipse.
    fp.minor = {v1[1] * e2, v1[0] * e2};
    fp.e1 = e1;
    fp.e2 = e2;
    return fp;
}

SplatVertex splat_vertex(const SplatUniform& u, std::span<const float> data,
                         std::span<const std::uint32_t> order, std::uint32_t instance,
                         std::uint32_t vertex) {
    SplatVertex out;
    // Bit 0 of the vertex picks the side along the major axis and bit 1 the side along the minor:
    // 0 to 3 give (-1,-1), (1,-1), (-1,1), (1,1).
    const float cx = static_cast<float>(vertex & 1u) * 2.0f - 1.0f;
    const float cy = static_cast<float>(vertex >> 1) * 2.0f - 1.0f;
    out.uv = {cx, cy};
    // On this and the next early return all four corners share the default clip point, so the
    // strip has no area.
    if (instance >= order.size()) return out;
    const auto fp = splat_footprint(u, data, order[instance]);
    if (!fp) return out;
    const float w = u.words[33], h = u.words[34];
    const float px = fp->centre[0] + cx * fp->major[0] + cy * fp->minor[0];
    const float py = fp->centre[1] + cx * fp->major[1] + cy * fp->minor[1];
    // Points run down from the top left, clip space up from the centre: in a view 800 wide, px =
    // 200 gives -0.5. Depth is constant, so overlap follows the order array.
    out.clip = {2.0f * px / w - 1.0f, 1.0f - 2.0f * py / h, 0.0f, 1.0f};
    out.colour = fp->colour;
    return out;
}
