// Cube-face sampling, view geometry and the processor reprojection of 360-degree pictures.
#include "video/video360.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/numbers.hpp"

namespace {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kFourOverPi = 1.2732395f;
constexpr float kDegToRad = 0.017453292f;
// Measured in face coordinates from the border, so it covers 0.015 of the face size in pixels: 15
// pixels on a 1000-pixel face. sample_direction corrects inside this band and build_eac_table
// marks the same band for evaluation, so both must use this one value.
constexpr float kEdgeBand = 0.03f;
constexpr std::uint32_t kRowsPerChunk = 4;
constexpr std::size_t kMaxWorkers = 8;

float dot(Vec3f a, Vec3f b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f normalised(Vec3f v) {
    const float sq = dot(v, v);
    // The negated test also catches NaN. A zero vector comes back unchanged rather than divided by
    // zero, and view_orientation relies on that when it tests the length afterwards.
    if (!(sq > 0.0f)) return v;
    const float len = std::sqrt(sq);
    return {v[0] / len, v[1] / len, v[2] / len};
}

// Arctangent: the Abramowitz–Stegun 4.4.49 polynomial on [−1, 1], the library beyond.
float fast_atan(float r) {
    if (std::fabs(r) <= 1.0f) {
        const float r2 = r * r;
        return r * (0.999866f +
                    r2 * (-0.3302995f + r2 * (0.180141f + r2 * (-0.085133f + r2 * 0.0208351f))));
    }
    return std::atan(r);
}

// Looks along face coordinates (u, v) of a face.
Vec3f face_direction(const EacFace& f, float u, float v) {
    // The result is not of unit length. Coordinates a little beyond ±1 still give a valid
    // direction, past the face's border, which tap_pixel uses to find the neighbouring face.
    const float tu = std::tan(u * kQuarterPi), tv = std::tan(v * kQuarterPi);
    Vec3f d;
    for (int i = 0; i < 3; ++i) d[i] = f.center[i] + tu * f.u_axis[i] + tv * f.v_axis[i];
    return d;
}

// A track without a picture of its own falls back to the first picture. The size check made here
// is what allows sample_picture to read the planes through raw pointers, so a picture must come
// through here first. The pointer is into the caller's span.
const DecodedFrame* picture_for(std::span<const DecodedFrame> frames, std::uint32_t track) {
    if (frames.empty()) return nullptr;
    const DecodedFrame& f = track < frames.size() ? frames[track] : frames[0];
    return picture_readable(f) ? &f : nullptr;
}

// The table is built once, at the first call, and the language makes that initialisation safe
// between the worker threads. The enumerator's value is the index, so the rows must keep the
// enum's order; a value out of range takes the first row.
const YuvCoefficients& coefficients(YuvMatrix m) {
    static const YuvCoefficients table[3] = {yuv_coefficients(YuvMatrix::Bt709),
                                             yuv_coefficients(YuvMatrix::Bt601),
                                             yuv_coefficients(YuvMatrix::Bt2020)};
    const auto i = static_cast<std::size_t>(m);
    return table[i < 3 ? i : 0];
}

// The same sample as nv12_sample_rgb (luma at x, y, chroma at ux, uy), read straight from the
// planes when every tap is inside.
Rgbf sample_picture(const DecodedFrame& f, float x, float y, float ux, float uy) {
    // Pixel centres lie at half coordinates: x = 10.5 gives px = 10 and weight 0, exactly pixel
    // 10. Chroma is at half resolution, so ux = 11 gives cx = 5, the centre of the chroma pixel
    // shared by luma columns 10 and 11.
    const float px = x - 0.5f, py = y - 0.5f;
    const float cx = ux * 0.5f - 0.5f, cy = uy * 0.5f - 0.5f;
    const float w = static_cast<float>(f.width), h = static_cast<float>(f.height);
    const float cw = static_cast<float>(f.width / 2), ch = static_cast<float>(f.height / 2);
    // The upper bounds are strict so that the taps one to the right and one below still exist. As
    // the whole condition is negated, a NaN coordinate also goes to nv12_sample_rgb instead of
    // becoming an index.
    if (!(px >= 0.0f && py >= 0.0f && cx >= 0.0f && cy >= 0.0f && px < w - 1.0f && py < h - 1.0f &&
          cx < cw - 1.0f && cy < ch - 1.0f))
        return nv12_sample_rgb(f, x, y, ux, uy);
    const float fpx = std::floor(px), fpy = std::floor(py);
    const float fcx = std::floor(cx), fcy = std::floor(cy);
    const auto ix = saturating_cast<std::size_t>(fpx), iy = saturating_cast<std::size_t>(fpy);
    const auto jx = saturating_cast<std::size_t>(fcx), jy = saturating_cast<std::size_t>(fcy);
    const float tx = px - fpx, ty = py - fpy, gx = cx - fcx, gy = cy - fcy;
    const std::size_t stride = f.width;
    const std::uint8_t* l = f.data.data() + iy * stride + ix;
    const float top = l[0] + tx * (float(l[1]) - float(l[0]));
    const float bottom = l[stride] + tx * (float(l[stride + 1]) - float(l[stride]));
    const float luma = top + ty * (bottom - top);
    // Chroma rows hold U and V interleaved, two bytes for each half-width pixel, so an odd width
    // rounds down: 7 luma columns have chroma rows of 6 bytes. The plane starts straight after
    // width × height luma bytes.
    const std::size_t cstride = (f.width / 2) * 2;
    const std::uint8_t* c = f.data.data() + std::size_t{f.width} * f.height + jy * cstride + jx * 2;
    float uv[2];
    for (int k = 0; k < 2; ++k) {
        const float t = c[k] + gx * (float(c[2 + k]) - float(c[k]));
        const float b = c[cstride + k] + gx * (float(c[cstride + 2 + k]) - float(c[cstride + k]));
        uv[k] = t + gy * (b - t);
    }
    return yuv_to_rgb(luma, uv[0], uv[1], coefficients(f.matrix));
}

// The sample at (x, y) of a face whose top-left corner is (x0, y0): the chroma is read no
// further out than the centres of the face's outermost chroma pixels (one luma pixel in from its
// border), so that a face never mixes in the chroma of the margin or of the picture's next face,
// which belong elsewhere on the sphere.
Rgbf sample_in_face(std::span<const DecodedFrame> frames, std::uint32_t track, float size, float x0,
                    float y0, float x, float y) {
    const DecodedFrame* f = picture_for(frames, track);
    if (!f) return {0, 0, 0};
    // With x0 = 0 and size = 100, ux stays in 1 … 99, which is chroma pixels 0 … 49. The luma
    // position is left alone. std::clamp needs ordered bounds, so a face must be at least 2 pixels
    // wide.
    const float ux = std::clamp(x, x0 + 1.0f, x0 + size - 1.0f);
    const float uy = std::clamp(y, y0 + 1.0f, y0 + size - 1.0f);
    return sample_picture(*f, x, y, ux, uy);
}

Rgbf sample_hit(const EacLayout& l, std::span<const DecodedFrame> frames, const FaceHit& hit,
                float x, float y) {
    return sample_in_face(frames, hit.face->track, static_cast<float>(l.face_size), hit.x0, hit.y0,
                          x, y);
}

// One face pixel, or past the face's border the pixel the cube really shows there.
Rgbf tap_pixel(const EacLayout& l, std::span<const DecodedFrame> frames, const FaceHit& hit,
               float ix, float iy) {
    const float size = static_cast<float>(l.face_size);
    // ix and iy are whole pixel indices held as floats; the half added here and below moves to the
    // pixel's centre. The range is half-open, so the first pixel past the right border already
    // belongs elsewhere.
    if (hit.x0 <= ix && ix < hit.x0 + size && hit.y0 <= iy && iy < hit.y0 + size)
        return sample_hit(l, frames, hit, ix + 0.5f, iy + 0.5f);
    // Past the border the coordinate simply runs on: with x0 = 0 and size = 100, ix = 100 gives u
    // = 1.01. The direction there is looked up again on the cube, and the colour is read at the
    // position found on the other face.
    const float u = ((ix + 0.5f) - hit.x0) / size * 2.0f - 1.0f;
    const float v = ((iy + 0.5f) - hit.y0) / size * 2.0f - 1.0f;
    // A separate hint makes locate_face compare all six faces and leaves the hint kept along the
    // row untouched.
    int hint = -1;
    const auto other = locate_face(l, face_direction(*hit.face, u, v), hint);
    if (!other) return {0, 0, 0};
    return sample_hit(l, frames, *other, other->x, other->y);
}

// Both are per channel. The spread is the local contrast next to the border, which
// sample_direction uses as the difference it tolerates between two faces.
struct EdgeColour {
    Rgbf colour, spread;
};

// The colour a face would have exactly at its border along e, continued from its two outermost
// pixels, and how much those two differ.
std::optional<EdgeColour> edge_extrapolate(const EacLayout& l, std::span<const DecodedFrame> frames,
                                           const EacFace& f, Vec3f e) {
    // The direction must point to the face's front side: g divides the two projections, and a
    // value near zero or negative would give huge or mirrored coordinates.
    const float g = dot(e, f.center);
    if (!(g > 1e-4f)) return std::nullopt;
    float u = fast_atan(dot(e, f.u_axis) / g) * kFourOverPi;
    float v = fast_atan(dot(e, f.v_axis) / g) * kFourOverPi;
    // The larger coordinate tells which border e is near. It is worked out anew for each face,
    // since a neighbour's axes may run another way than those of the face being drawn.
    const bool along_u = std::fabs(u) >= std::fabs(v);
    const float sigma = (along_u ? u : v) >= 0.0f ? 1.0f : -1.0f;
    const float size = static_cast<float>(l.face_size), half = size * 0.5f;
    const float x0 = face_left(l, f), y0 = static_cast<float>(eac_y_origin(l));
    Rgbf c[2];
    for (int k = 0; k < 2; ++k) {
        // The two samples are the centres of the outermost pixel and the one inside it, 0.5 and
        // 1.5 pixels from the border. With size = 100 that is ±0.99 and ±0.97, so the positive
        // side reads at 99.5 and 98.5.
        const float edge = sigma * (1.0f - (0.5f + static_cast<float>(k)) / half);
        const Vec3f p =
            normalised(along_u ? face_direction(f, edge, v) : face_direction(f, u, edge));
        const float gp = dot(p, f.center);
        if (!(gp > 1e-4f)) return std::nullopt;
        const float up = fast_atan(dot(p, f.u_axis) / gp) * kFourOverPi;
        const float vp = fast_atan(dot(p, f.v_axis) / gp) * kFourOverPi;
        // Near a corner the other coordinate can fall outside the face. There is then no colour to
        // compare, and the caller leaves its pixel uncorrected.
        if (!(up >= -1.0f && up <= 1.0f && vp >= -1.0f && vp <= 1.0f)) return std::nullopt;
        c[k] = sample_in_face(frames, f.track, size, x0, y0, up * half + half + x0,
                              vp * half + half + y0);
    }
    EdgeColour out;
    for (int k = 0; k < 3; ++k) {
        // A straight line through the samples at 0.5 and 1.5 pixels, continued to 0: colours 0.60
        // and 0.50 give 0.65. The result may leave 0 … 1; sample_direction clamps only its final
        // sum.
        out.colour[k] = 1.5f * c[0][k] - 0.5f * c[1][k];
        out.spread[k] = std::fabs(c[0][k] - c[1][k]);
    }
    return out;
}

}  // namespace

// ---- Cube-face sampling ------------------------------------------------------------------------

bool picture_readable(const DecodedFrame& f) {
    // Below 2 in either direction the half-size chroma plane would have no pixel.
    if (f.width < 2 || f.height < 2) return false;
    const std::size_t w = f.width, h = f.height;
    // Luma plus interleaved chroma without row padding: 1920 × 1080 needs 2073600 + 1036800 =
    // 3110400 bytes. The sizes are widened first so that the products do not wrap at 32 bits.
    return f.data.size() >= w * h + (w / 2) * (h / 2) * 2;
}

float face_left(const EacLayout& l, const EacFace& f) {
    return static_cast<float>(l.x_origin + f.column * l.column_pitch);
}

// The hint is read and written. A caller starts it at −1 and passes it along a row, where
// neighbouring rays mostly meet the same face; it changes only when the full search picks a face.
// The hit points into the layout, which must outlive it.
std::optional<FaceHit> locate_face(const EacLayout& l, Vec3f d, int& hint) {
    const EacFace* face = nullptr;
    float g = 0.0f;
    if (hint >= 0 && hint < 6) {
        const EacFace& f = l.faces[static_cast<std::size_t>(hint)];
        const float c = dot(d, f.center);
        // The sign of c is tested as well because the opposite face gives quotients of the same
        // size. Strictly inside a face there is no better one, so the search can be skipped; exact
        // borders are left to it.
        if (c > 0.0f && std::fabs(dot(d, f.u_axis) / c) < 1.0f &&
            std::fabs(dot(d, f.v_axis) / c) < 1.0f)
            face = &f, g = c;
    }
    if (!face) {
        int best = -1;
        float best_dot = -INFINITY;
        for (int i = 0; i < 6; ++i) {
            const float c = dot(d, l.faces[static_cast<std::size_t>(i)].center);
            // On a tie the later face wins. Comparisons with NaN fail, so a NaN direction leaves
            // best at −1 and gives no hit, as does a zero vector through the test below.
            if (c >= best_dot) best = i, best_dot = c;
        }
        if (best < 0 || !(best_dot > 0.0f)) return std::nullopt;
        hint = best;
        face = &l.faces[static_cast<std::size_t>(best)];
        g = best_dot;
    }
    FaceHit hit;
    hit.face = face;
    // Dividing by g cancels the length of d, so rays need not be normalised. A slope of 0.5 gives
    // 0.4636 rad and eu = 0.590; on a 1000-pixel face that is about 795 pixels from x0.
    hit.eu = fast_atan(dot(d, face->u_axis) / g) * kFourOverPi;
    hit.ev = fast_atan(dot(d, face->v_axis) / g) * kFourOverPi;
    hit.x0 = face_left(l, *face);
    hit.y0 = static_cast<float>(eac_y_origin(l));
    const float size = static_cast<float>(l.face_size);
    hit.x = (hit.eu + 1.0f) * 0.5f * size + hit.x0;
    hit.y = (hit.ev + 1.0f) * 0.5f * size + hit.y0;
    return hit;
}

// Chroma is read at the luma position without a face limit. The positions stored by
// build_eac_table lie at least 0.015 of the face size inside the border, so from 67 pixels up the
// limit in sample_in_face would change nothing for them.
Rgbf sample_frame_rgb(std::span<const DecodedFrame> frames, std::uint32_t track, float x, float y) {
    const DecodedFrame* f = picture_for(frames, track);
    if (!f) return {0, 0, 0};
    return sample_picture(*f, x, y, x, y);
}

Rgbf sample_direction(const EacLayout& l, std::span<const DecodedFrame> frames, Vec3f d,
                      int& hint) {
    const auto hit = locate_face(l, d, hint);
    if (!hit) return {0, 0, 0};
    const EacFace& face = *hit->face;
    // 0 at the face's border and 1 at its centre. Most of a face leaves through the next line with
    // a single sample.
    const float dist = 1.0f - std::max(std::fabs(hit->eu), std::fabs(hit->ev));
    if (!(dist < kEdgeBand)) return sample_hit(l, frames, *hit, hit->x, hit->y);

    const float size = static_cast<float>(l.face_size);
    // Top-left pixel of the 2 × 2 block around the position. If the whole block lies on the face,
    // one bilinear read does; otherwise each pixel is resolved on the cube separately and the
    // blend is made here in RGB.
    const float fx = std::floor(hit->x - 0.5f), fy = std::floor(hit->y - 0.5f);
    Rgbf base;
    if (hit->x0 <= fx && fx + 1.0f < hit->x0 + size && hit->y0 <= fy &&
        fy + 1.0f < hit->y0 + size) {
        base = sample_hit(l, frames, *hit, hit->x, hit->y);
    } else {
        const Rgbf c00 = tap_pixel(l, frames, *hit, fx, fy);
        const Rgbf c10 = tap_pixel(l, frames, *hit, fx + 1.0f, fy);
        const Rgbf c01 = tap_pixel(l, frames, *hit, fx, fy + 1.0f);
        const Rgbf c11 = tap_pixel(l, frames, *hit, fx + 1.0f, fy + 1.0f);
        const float tx = (hit->x - 0.5f) - fx, ty = (hit->y - 0.5f) - fy;
        for (int k = 0; k < 3; ++k) {
            const float top = c00[k] + (c10[k] - c00[k]) * tx;
            const float bottom = c01[k] + (c11[k] - c01[k]) * tx;
            base[k] = top + (bottom - top) * ty;
        }
    }

    // Colour matching across the nearer edge.
    Rgbf correction{0, 0, 0};
    const bool along_u = std::fabs(hit->eu) >= std::fabs(hit->ev);
    const float s = (along_u ? hit->eu : hit->ev) >= 0.0f ? 1.0f : -1.0f;
    const Vec3f& axis = along_u ? face.u_axis : face.v_axis;
    // The outward direction of the nearer edge. The face whose centre lies along it is the one
    // sharing that edge; requiring more than 0.9 skips the correction when no face fits.
    const Vec3f n{s * axis[0], s * axis[1], s * axis[2]};
    const EacFace* neighbour = nullptr;
    float best = -INFINITY;
    for (const EacFace& f : l.faces) {
        if (f.id == face.id) continue;
        const float c = dot(f.center, n);
        if (c > best) best = c, neighbour = &f;
    }
    if (neighbour && best > 0.9f) {
        // Half a pixel inside the border: 0.99 for a 100-pixel face. Both faces are then
        // extrapolated along this same direction, so the two colours compared belong to the same
        // place on the sphere.
        const float edge = s * (1.0f - 0.5f / (size * 0.5f));
        const Vec3f e = normalised(along_u ? face_direction(face, edge, hit->ev)
                                           : face_direction(face, hit->eu, edge));
        const auto mine = edge_extrapolate(l, frames, face, e);
        const auto theirs = edge_extrapolate(l, frames, *neighbour, e);
        if (mine && theirs) {
            // Half weight at the border, falling to 0 at the band's inner end: dist = 0.015 gives
            // 0.25. Each face goes at most half the way, so the two sides meet in the middle and
            // the correction fades out without a step.
            const float w = (1.0f - dist / kEdgeBand) * 0.5f;
            for (int k = 0; k < 3; ++k) {
                const float delta = theirs->colour[k] - mine->colour[k];
                // Only a difference larger than the picture's own contrast there is corrected, so
                // real detail across the edge survives. With delta = 0.10 and tau = 0.04 the
                // excess is 0.06, which moves the colour by 0.03 at the border.
                const float tau = (mine->spread[k] + theirs->spread[k]) * 0.5f;
                const float excess = std::fabs(delta) - tau;
                if (excess > 0.0f) correction[k] = w * excess * (delta >= 0.0f ? 1.0f : -1.0f);
            }
        }
    }
    Rgbf out;
    for (int k = 0; k < 3; ++k) out[k] = std::clamp(base[k] + correction[k], 0.0f, 1.0f);
    return out;
}

// ---- View geometry -----------------------------------------------------------------------------

Quatf quat_mul(const Quatf& a, const Quatf& b) {
    // Hamilton product with the scalar part first. In a product a · b the rotation b acts first,
    // then a; the order matters wherever these are chained below.
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

Vec3f quat_rotate(const Quatf& q, Vec3f v) {
    // The conjugate stands in for the inverse, which holds only for unit quaternions; another
    // length would scale the vector by its square.
    const Quatf p = quat_mul(quat_mul(q, {0.0f, v[0], v[1], v[2]}), {q[0], -q[1], -q[2], -q[3]});
    return {p[1], p[2], p[3]};
}

std::optional<Quatf> view_orientation(std::optional<Vec3f> vertical, float mount_deg) {
    // Quaternions take half the angle. m is the mount's turn about the z axis.
    const float a = mount_deg * kDegToRad * 0.5f;
    const Quatf m{std::cos(a), 0.0f, 0.0f, std::sin(a)};
    if (vertical) {
        const float th = mount_deg * kDegToRad;
        const float c = std::cos(th), s = std::sin(th);
        const Vec3f& g = *vertical;
        // The vertical is turned back by the mount angle before it is compared with the y axis,
        // since m is multiplied in again in front of the result.
        const Vec3f v = normalised({g[0] * c + g[1] * s, g[1] * c - g[0] * s, g[2]});
        // The length test rejects a zero or NaN vertical. The second test rejects one more than
        // about 150° away from +y, where nearly opposite vectors no longer fix a rotation axis.
        // Either way the mount angle alone is used.
        if (std::sqrt(dot(v, v)) >= 0.5f && v[1] >= -0.87f)
            return quat_mul(m, rotation_between_vectors({0.0f, 1.0f, 0.0f}, v));
    }
    // Without a usable vertical or a noticeable mount angle there is nothing to apply, and
    // view_rotation then uses yaw and pitch alone. NaN ends here too.
    if (!(std::fabs(mount_deg) >= 0.001f)) return std::nullopt;
    return m;
}

Quatf view_rotation(const std::optional<Quatf>& orientation, float yaw, float pitch) {
    const float y = yaw * kDegToRad * 0.5f, p = pitch * kDegToRad * 0.5f;
    // Pitch about x acts first, then yaw about y, so turning sideways does not roll the view. From
    // +z, positive yaw turns towards +x and positive pitch towards −y. The orientation is applied
    // last, around both.
    const Quatf q =
        quat_mul({std::cos(y), 0.0f, std::sin(y), 0.0f}, {std::cos(p), std::sin(p), 0.0f, 0.0f});
    return orientation ? quat_mul(*orientation, q) : q;
}

// The ray of a pixel is linear in its column and row, so only the first pixel's ray and two steps
// need rotating. fov is the horizontal angle in degrees and must stay below 180; width and height
// must not be 0.
RayBasis ray_basis(const Quatf& q, float fov, std::uint32_t width, std::uint32_t height) {
    const float t = std::tan(fov * kDegToRad * 0.5f);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float aspect = h / w;
    RayBasis b;
    // Through the centre of the top-left pixel on the plane z = 1. With fov = 90 and width = 1280,
    // x starts near −0.9992 and step_x is 0.0015625. Rows run downwards, hence the negative
    // step_y.
    b.origin =
        quat_rotate(q, {(0.5f / w * 2.0f - 1.0f) * t, aspect * (1.0f - 0.5f / h * 2.0f) * t, 1.0f});
    b.step_x = quat_rotate(q, {2.0f * t / w, 0.0f, 0.0f});
    b.step_y = quat_rotate(q, {0.0f, aspect * (-2.0f * t) / h, 0.0f});
    return b;
}

std::pair<std::uint32_t, std::uint32_t> reprojection_size(std::uint32_t width,
                                                          std::uint32_t height) {
    const double w = std::max(width, 16u), h = std::max(height, 16u);
    // Scales down to fit 1280 × 720 and never up: 3840 × 1080 becomes 1280 × 360. The floor of 16
    // is applied again after scaling, so a very thin picture such as 4000 × 16 ends as 1280 × 16
    // and loses its proportions.
    const double s = std::min({1280.0 / w, 720.0 / h, 1.0});
    const auto side = [](double v) {
        return std::max(saturating_cast<std::uint32_t>(std::round(v)), 16u);
    };
    return {side(w * s), side(h * s)};
}

namespace {

Vec3f ray(const RayBasis& b, float i, float j) {
    return {b.origin[0] + i * b.step_x[0] + j * b.step_y[0],
            b.origin[1] + i * b.step_x[1] + j * b.step_y[1],
            b.origin[2] + i * b.step_x[2] + j * b.step_y[2]};
}

}  // namespace

std::pair<bool, bool> tracks_seen(const EacLayout& layout, std::uint32_t width,
                                  std::uint32_t height, const std::optional<Quatf>& orientation,
                                  float yaw, float pitch, float fov) {
    const auto [w, h] = reprojection_size(width, height);
    // The extra 10 degrees also count a track lying just outside the view. The limit of 179 keeps
    // the tangent of the half angle finite.
    const float wide = std::clamp(fov + 10.0f, 1.0f, 179.0f);
    const RayBasis b = ray_basis(view_rotation(orientation, yaw, pitch), wide, w, h);
    bool seen[2] = {false, false};
    // A grid of 13 × 13 rays that includes the first and last row and column stands for the whole
    // view.
    for (int p = 0; p <= 12; ++p) {
        for (int z = 0; z <= 12; ++z) {
            const float i = static_cast<float>(w - 1) * static_cast<float>(z) / 12.0f;
            const float j = static_cast<float>(h - 1) * static_cast<float>(p) / 12.0f;
            int hint = -1;
            const auto hit = locate_face(layout, ray(b, i, j), hint);
            if (hit && hit->face->track < 2) seen[hit->face->track] = true;
        }
    }
    // When no ray finds one of the two tracks, both are reported rather than none.
    if (!seen[0] && !seen[1]) return {true, true};
    return {seen[0], seen[1]};
}

// Two round images side by side, each centred half a picture height from its own end, front on the
// left. d must be of unit length, because its z component is taken as the cosine of the angle from
// the axis.
std::array<float, 2> lrv_pixel(Vec3f d, std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    float cx = h * 0.5f;
    if (d[2] < 0.0f) {
        // Half a turn about y brings the rear direction in front of the lens, so the same formula
        // serves both circles.
        d = {-d[0], d[1], -d[2]};
        cx = w - h * 0.5f;
    }
    // Rounding can push z slightly past 1, where acos would give NaN. The distance from the
    // circle's centre then grows in proportion to the angle.
    const float theta = std::acos(std::clamp(d[2], -1.0f, 1.0f));
    const float r = LRV_FOCAL * h * theta;
    const float rho = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    float ux = 1.0f, uy = 0.0f;
    // On the axis there is no direction to divide out, but the radius is then about 0, so the
    // default of (1, 0) does no harm.
    if (rho > 1e-9f) ux = d[0] / rho, uy = d[1] / rho;
    return {cx + r * ux, h * 0.5f - r * uy};
}

// ---- Reprojection ------------------------------------------------------------------------------

std::size_t reprojection_workers() {
    // The standard lets this be 0 when the number is unknown.
    std::size_t n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    return std::min(n, kMaxWorkers);
}

namespace {

// Each channel clamped to [0, 1], scaled to 255 and rounded; NaN gives 0.
void put_colour(std::uint8_t* o, const Rgbf& c) {
    for (int k = 0; k < 3; ++k) {
        const float v = std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f;
        o[k] = static_cast<std::uint8_t>(std::min(saturating_cast<int>(v), 255));
    }
    o[3] = 255;
}

// Renders rows [begin, end) through fn(row) in chunks of 4 rows taken on demand by up to
// `workers` threads. A worker that cannot be started leaves its share to the others and to the
// calling thread, which takes chunks too once it has started the rest.
template <class F>
void for_row_chunks(std::uint32_t rows, std::size_t workers, const F& fn) {
    // Rounded up, so the last chunk may be short: 10 rows make 3 chunks, the last with 2 rows.
    const std::uint32_t chunks = (rows + kRowsPerChunk - 1) / kRowsPerChunk;
    std::mutex lock;
    std::uint32_t next = 0;
    const auto work = [&] {
        for (;;) {
            std::uint32_t chunk;
            {
                // The lock guards only the chunk counter. fn runs outside it and on several
                // threads at once, so it may write only to its own row, and it must not throw: an
                // exception leaving a thread's function ends the program.
                std::lock_guard guard(lock);
                if (next >= chunks) return;
                chunk = next++;
            }
            const std::uint32_t begin = chunk * kRowsPerChunk;
            const std::uint32_t end = std::min(rows, begin + kRowsPerChunk);
            for (std::uint32_t j = begin; j < end; ++j) fn(j);
        }
    };
    workers = std::clamp<std::size_t>(workers, 1, kMaxWorkers);
    if (workers == 1 || chunks <= 1) {
        work();
        return;
    }
    // Declared after the lock, the counter and `work`, so it is destroyed first: the jthreads join
    // there, and no worker outlives what it refers to. The join also means that all rows are done
    // when the function returns.
    std::vector<std::jthread> threads;
    try {
        // With the room reserved beforehand, adding threads never moves the vector's storage. If
        // even that fails, the calling thread renders all rows alone.
        threads.reserve(workers);
    } catch (const std::bad_alloc&) {
        work();
        return;
    }
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had
        }
    }
    work();
}

RgbaImage blank_image(std::uint32_t w, std::uint32_t h) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(std::size_t{w} * h * 4, 0);
    return img;
}

Rgbf evaluate(const EacLayout& layout, std::span<const DecodedFrame> frames, Vec3f d,
              const std::optional<SeamState>& seams, int& hint) {
    // Only the seam path gets a unit vector; locate_face works with ratios and accepts any length.
    // The hint is not used when seams are given.
    if (seams) return sample_with_seams(layout, frames, normalised(d), *seams);
    return sample_direction(layout, frames, d, hint);
}

ReprojectionKey make_key(const std::array<std::uint32_t, 5>& source, std::uint32_t w,
                         std::uint32_t h, const std::optional<SeamState>& seams,
                         const std::optional<Quatf>& orientation, float yaw, float pitch,
                         float fov) {
    ReprojectionKey key;
    key.orientation = orientation;
    // Of the seam state only `seams` enters the key, because that is the part build_eac_table
    // reads. Whatever else the state holds may change without making a table stale.
    if (seams) key.seams = seams->seams;
    key.source = source;
    key.yaw = yaw;
    key.pitch = pitch;
    key.fov = fov;
    key.width = w;
    key.height = h;
    return key;
}

// A table of the key's size and rays, its entries still to be filled.
ReprojectionTable empty_table(const ReprojectionKey& key) {
    ReprojectionTable t;
    t.key = key;
    t.width = key.width;
    t.height = key.height;
    t.basis = ray_basis(view_rotation(key.orientation, key.yaw, key.pitch), key.fov, key.width,
                        key.height);
    t.entries.resize(std::size_t{key.width} * key.height);
    return t;
}

// Moves the table with that key to the front; false when there is none.
bool bring_table_forward(ReprojectionCache& cache, const ReprojectionKey& key) {
    const auto it = std::find_if(cache.tables.begin(), cache.tables.end(),
                                 [&](const ReprojectionTable& t) { return t.key == key; });
    if (it == cache.tables.end()) return false;
    // The rotation puts the table in front and keeps the order of the others, so the list runs
    // from most to least recently used and store_table drops from its end.
    std::rotate(cache.tables.begin(), it, it + 1);
    return true;
}

// Removes every copy of the key from `seen`; true when there was one.
bool take_seen(ReprojectionCache& cache, const ReprojectionKey& key) {
    // The key is taken out even if building the table fails afterwards. The next frame then counts
    // as a first sighting again, and the one after it tries once more.
    const auto before = cache.seen.size();
    std::erase(cache.seen, key);
    return cache.seen.size() != before;
}

void remember_key(ReprojectionCache& cache, const ReprojectionKey& key) {
    cache.seen.insert(cache.seen.begin(), key);
    if (cache.seen.size() > ReprojectionCache::MAX_SEEN)
        cache.seen.resize(ReprojectionCache::MAX_SEEN);
}

void store_table(ReprojectionCache& cache, ReprojectionTable table) {
    cache.tables.insert(cache.tables.begin(), std::move(table));
    if (cache.tables.size() > ReprojectionCache::MAX_TABLES)
        cache.tables.erase(cache.tables.begin() + ReprojectionCache::MAX_TABLES,
                           cache.tables.end());
}

}  // namespace

RgbaImage render_rows_direct(const EacLayout& layout, std::span<const DecodedFrame> frames,
                             const RayBasis& basis, std::uint32_t width, std::uint32_t height,
                             const std::optional<SeamState>& seams, std::size_t workers) {
    RgbaImage img = blank_image(width, height);
    for_row_chunks(height, workers, [&](std::uint32_t j) {
        // Each row has a hint of its own: rows are drawn by different threads, and a shared one
        // would be a data race.
        int hint = -1;
        std::uint8_t* o = img.pixels.data() + std::size_t{j} * width * 4;
        for (std::uint32_t i = 0; i < width; ++i, o += 4) {
            const Vec3f d = ray(basis, static_cast<float>(i), static_cast<float>(j));
            put_colour(o, evaluate(layout, frames, d, seams, hint));
        }
    });
    return img;
}

// The table holds positions, not colours, so it serves every frame with the same key. Frames and
// seams must be those of the moment, with the layout the table was built for.
RgbaImage render_from_table(const ReprojectionTable& table, const EacLayout& layout,
                            std::span<const DecodedFrame> frames,
                            const std::optional<SeamState>& seams, std::size_t workers) {
    RgbaImage img = blank_image(table.width, table.height);
    const std::uint32_t width = table.width;
    for_row_chunks(table.height, workers, [&](std::uint32_t j) {
        int hint = -1;
        const std::size_t row = std::size_t{j} * width;
        std::uint8_t* o = img.pixels.data() + row * 4;
        for (std::uint32_t i = 0; i < width; ++i, o += 4) {
            const TableEntry& e = table.entries[row + i];
            if (e.track == TableEntry::NO_FACE) {
                put_colour(o, {0, 0, 0});
            } else if (e.track == TableEntry::EVALUATE) {
                // The ray comes from the table's own basis, the one its entries were made with, so
                // evaluated pixels line up with the directly read ones.
                const Vec3f d = ray(table.basis, static_cast<float>(i), static_cast<float>(j));
                put_colour(o, evaluate(layout, frames, d, seams, hint));
            } else {
                put_colour(o, sample_frame_rgb(frames, e.track, e.x, e.y));
            }
        }
    });
    return img;
}

ReprojectionTable build_eac_table(const ReprojectionKey& key, const EacLayout& layout,
                                  const std::optional<SeamResult>& seams) {
    ReprojectionTable t = empty_table(key);
    const float size = static_cast<float>(layout.face_size);
    // Reach of a seam on either side of its column, in face pixels: a 960-pixel face gives 145
    // before and 201 after. With the seam at column 480, columns 335 up to but not including 681
    // are evaluated for each frame instead of read at a fixed place.
    const float band_before = 0.15f * size + 1.0f, band_after = size * 18.75f / 90.0f + 1.0f;
    for (std::uint32_t j = 0; j < key.height; ++j) {
        int hint = -1;
        for (std::uint32_t i = 0; i < key.width; ++i) {
            TableEntry& e = t.entries[std::size_t{j} * key.width + i];
            const auto hit = locate_face(
                layout, ray(t.basis, static_cast<float>(i), static_cast<float>(j)), hint);
            if (!hit) {
                e.track = TableEntry::NO_FACE;
                continue;
            }
            // Three cases need the full evaluation: the edge band with its colour matching, a NaN
            // coordinate, caught by the negated test, and a track number from NO_FACE up, which in
            // one byte could be taken for that mark.
            bool full = !(1.0f - std::max(std::fabs(hit->eu), std::fabs(hit->ev)) >= kEdgeBand) ||
                        hit->face->track >= TableEntry::NO_FACE;
            if (!full && seams) {
                const SeamEntry& s = seams->faces[hit->face->id < 6 ? hit->face->id : 0];
                const float rel = hit->x - hit->x0;
                if (s.present && rel >= s.column - band_before && rel < s.column + band_after)
                    full = true;
            }
            if (full) {
                e.track = TableEntry::EVALUATE;
            } else {
                e.x = hit->x;
                e.y = hit->y;
                e.track = static_cast<std::uint8_t>(hit->face->track);
            }
        }
    }
    return t;
}

RgbaImage reproject_360_cpu(ReprojectionCache& cache, const EacLayout& layout,
                            std::span<const DecodedFrame> frames, std::uint32_t width,
                            std::uint32_t height, const std::optional<SeamState>& seams,
                            const std::optional<Quatf>& orientation, float yaw, float pitch,
                            float fov) {
    const auto [w, h] = reprojection_size(width, height);
    const ReprojectionKey key = make_key(
        {layout.width, layout.height, layout.face_size, layout.column_pitch, layout.x_origin}, w, h,
        seams, orientation, yaw, pitch, fov);
    const std::size_t workers = reprojection_workers();
    // A view is drawn directly the first time, gets a table the second time and is read from it
    // after that. A view that moves with each frame therefore never pays for tables it would not
    // use again.
    if (bring_table_forward(cache, key))
        return render_from_table(cache.tables.front(), layout, frames, seams, workers);
    if (take_seen(cache, key)) {
        try {
            store_table(cache, build_eac_table(key, layout, key.seams));
            return render_from_table(cache.tables.front(), layout, frames, seams, workers);
        } catch (const std::bad_alloc&) {
            // No room for a table: this frame is rendered directly.
        }
    } else {
        remember_key(cache, key);
    }
    // The same basis as empty_table would make for this key, so switching to a table later does
    // not shift the picture.
    const RayBasis basis = ray_basis(view_rotation(orientation, yaw, pitch), fov, w, h);
    return render_rows_direct(layout, frames, basis, w, h, seams, workers);
}

namespace {

ReprojectionTable build_lrv_table(const ReprojectionKey& key) {
    ReprojectionTable t = empty_table(key);
    for (std::uint32_t j = 0; j < key.height; ++j) {
        for (std::uint32_t i = 0; i < key.width; ++i) {
            const Vec3f d = normalised(ray(t.basis, static_cast<float>(i), static_cast<float>(j)));
            const auto [x, y] = lrv_pixel(d, key.source[0], key.source[1]);
            // Each pixel reads from track 0 at a fixed place. There are neither empty nor
            // evaluated entries, which is why reproject_lrv_cpu can pass a blank layout and no
            // seams.
            t.entries[std::size_t{j} * key.width + i] = {x, y, 0};
        }
    }
    return t;
}

}  // namespace

std::optional<RgbaImage> reproject_lrv_cpu(ReprojectionCache& cache,
                                           std::span<const DecodedFrame> frames, float yaw,
                                           float pitch, float fov, std::uint32_t width,
                                           std::uint32_t height,
                                           const std::optional<Quatf>& orientation) {
    if (frames.empty() || frames[0].width == 0 || frames[0].data.empty()) return std::nullopt;
    const auto [w, h] = reprojection_size(width, height);
    // The last three numbers stay 0, while a cube layout with real faces has a face size there, so
    // tables of the two kinds can share a cache without being confused.
    const ReprojectionKey key = make_key({frames[0].width, frames[0].height, 0, 0, 0}, w, h,
                                         std::nullopt, orientation, yaw, pitch, fov);
    const EacLayout none;
    const std::size_t workers = reprojection_workers();
    const auto first = frames.first(1);
    if (bring_table_forward(cache, key))
        return render_from_table(cache.tables.front(), none, first, std::nullopt, workers);
    try {
        // Unlike the cube path there is no direct renderer here. A first sighting builds a table
        // for this one frame and drops it; only a key seen before has its table kept.
        if (take_seen(cache, key)) {
            store_table(cache, build_lrv_table(key));
            return render_from_table(cache.tables.front(), none, first, std::nullopt, workers);
        }
        remember_key(cache, key);
        return render_from_table(build_lrv_table(key), none, first, std::nullopt, workers);
    } catch (const std::bad_alloc&) {
        // Without memory for the table or the picture this frame yields nothing, and the caller
        // has to cope with an empty result.
        return std::nullopt;
    }
}
