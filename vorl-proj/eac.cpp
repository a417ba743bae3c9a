// Equi-angular cubemap mappings.
#include "vorl-proj/eac.hpp"

#include <cmath>

namespace {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kFourOverPi = 1.2732395f;

float dot(Vec3f a, Vec3f b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(Vec3f a, Vec3f b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3f normalised(Vec3f v) {
    const float sq = dot(v, v);
    // The negated test also catches NaN, so a zero or NaN vector comes back unchanged and callers
    // must check for it.
    if (!(sq > 0.0f)) return v;
    const float len = std::sqrt(sq);
    return {v[0] / len, v[1] / len, v[2] / len};
}

}  // namespace

std::array<EacFace, 6> gopro_eac_faces() {
    return {{
        {0, 0, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 0},
        {0, 1, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 1},
        {0, 2, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, 2},
        {1, 0, {0, -1, 0}, {0, 0, -1}, {-1, 0, 0}, 3},
        {1, 1, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, 4},
        {1, 2, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, 5},
    }};
}

std::uint32_t eac_y_origin(const EacLayout& l) {
    // The comparison comes first because the unsigned difference would wrap round for a frame
    // lower than a face.
    return l.height < l.face_size ? 0 : (l.height - l.face_size) / 2;
}

std::optional<Vec3f> eac_pixel_to_direction(const EacLayout& l, std::uint32_t track, float x,
                                            float y) {
    const float size = static_cast<float>(l.face_size);
    for (const EacFace& f : l.faces) {
        if (f.track != track) continue;
        const float left = static_cast<float>(l.x_origin + f.column * l.column_pitch);
        if (!(left <= x && x < left + size)) continue;
        const float top = static_cast<float>(eac_y_origin(l));
        // Faces of a track share the same rows, so a miss here rules out the other columns too.
        if (!(top <= y && y < top + size)) return std::nullopt;
        const float a = ((x - left) / size) * 2.0f - 1.0f;
        const float b = ((y - top) / size) * 2.0f - 1.0f;
        const float ta = std::tan(a * kQuarterPi), tb = std::tan(b * kQuarterPi);
        Vec3f d;
        // Equal pixel steps are equal angles, not equal steps on the cube: three quarters across a
        // face, a is 0.5 and ta is tan(22.5°), about 0.414.
        for (int i = 0; i < 3; ++i) d[i] = f.center[i] + f.u_axis[i] * ta + f.v_axis[i] * tb;
        return normalised(d);
    }
    return std::nullopt;
}

std::optional<EacPixel> eac_direction_to_pixel(const EacLayout& l, Vec3f direction) {
    const Vec3f d = normalised(direction);
    // The length is now about 1, unless the input was zero or NaN, which fails here.
    if (!(std::sqrt(dot(d, d)) >= 0.5f)) return std::nullopt;
    const EacFace* best = nullptr;
    float best_dot = 0.0f;
    for (const EacFace& f : l.faces) {
        const float c = dot(d, f.center);
        // With >= the later face wins: (1, 1, 0) ties faces 2 and 5 and goes to 5.
        if (!best || c >= best_dot) best = &f, best_dot = c;
    }
    if (!(best_dot > 0.0f)) return std::nullopt;
    const EacFace& f = *best;
    const float size = static_cast<float>(l.face_size);
    EacPixel p;
    p.track = f.track;
    // Dividing by best_dot projects the direction onto the face's plane, undoing the sum in
    // eac_pixel_to_direction. A ratio of 1 lands on left + size, which that function counts as
    // outside the face.
    p.x = (std::atan(dot(d, f.u_axis) / best_dot) * kFourOverPi + 1.0f) * 0.5f * size +
          static_cast<float>(l.x_origin) + static_cast<float>(f.column * l.column_pitch);
    p.y = (std::atan(dot(d, f.v_axis) / best_dot) * kFourOverPi + 1.0f) * 0.5f * size +
          static_cast<float>(eac_y_origin(l));
    p.face = f.id;
    return p;
}

Quatf rotation_between_vectors(Vec3f from, Vec3f to) {
    from = normalised(from);
    to = normalised(to);
    const float c = dot(from, to);
    if (c >= 0.9999990f) return {1.0f, 0.0f, 0.0f, 0.0f};
    if (c <= -0.9999990f) {
        // Opposite vectors have no usable cross product, so any perpendicular axis serves; the
        // helper axis is switched when `from` lies close to x.
        Vec3f axis = std::fabs(from[0]) < 0.9f ? cross(from, {1, 0, 0}) : cross(from, {0, 1, 0});
        axis = normalised(axis);
        return {-4.371139e-8f, axis[0], axis[1], axis[2]};
    }
    const Vec3f a = cross(from, to);
    // This is the half-angle quaternion before scaling: x onto y gives (1, 0, 0, 1), a quarter
    // turn about z.
    Quatf q{1.0f + c, a[0], a[1], a[2]};
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(len > 0.0f)) return {1.0f, 0.0f, 0.0f, 0.0f};
    for (float& v : q) v /= len;
    return q;
}
