// Small vector and attitude helpers shared by the orientation and single-antenna filters: cross
// products, rotation by R(q) and its transpose, the angle wrap and the yaw of a quaternion.
#pragma once

#include <cmath>
#include <numbers>

#include "signal/fusion.hpp"
#include "signal/fusion_matrix.hpp"

namespace fusion_att {

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// [v×] and R as 3 × 3 matrices.
inline Mat<3, 3> skew(const Vec3& v) {
    Mat<3, 3> m;
    m(0, 1) = -v[2];
    m(0, 2) = v[1];
    m(1, 0) = v[2];
    m(1, 2) = -v[0];
    m(2, 0) = -v[1];
    m(2, 1) = v[0];
    return m;
}

inline Mat<3, 3> as_mat(const Rot& r) {
    Mat<3, 3> m;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) m(i, j) = r[i][j];
    return m;
}

// R·v and Rᵀ·v with R row by row (rotation_matrix).
inline Vec3 rot(const Rot& r, const Vec3& v) {
    return {r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2],
            r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
            r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2]};
}
inline Vec3 rot_t(const Rot& r, const Vec3& v) {
    return {r[0][0] * v[0] + r[1][0] * v[1] + r[2][0] * v[2],
            r[0][1] * v[0] + r[1][1] * v[1] + r[2][1] * v[2],
            r[0][2] * v[0] + r[1][2] * v[1] + r[2][2] * v[2]};
}

// An angle brought into (−π, π] by adding or subtracting 2π; a non-finite angle stays so.
inline double wrap_pi(double a) {
    if (!std::isfinite(a)) return a;
    constexpr double pi = std::numbers::pi;
    if (a > pi || a <= -pi) {
        a = std::remainder(a, 2.0 * pi);  // exact, in [−π, π]
        if (a <= -pi) a += 2.0 * pi;
    }
    return a;
}

// atan2(2(xy + zw), w² + x² − y² − z²), rad.
inline double quat_yaw(const Quat& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return std::atan2(2.0 * (x * y + z * w), w * w + x * x - y * y - z * z);
}

}  // namespace fusion_att
