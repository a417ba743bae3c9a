// Synthetic NV12 pictures and cubemap layouts for the 360-degree tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "video/video360.hpp"
#include "vorl-proj/eac.hpp"
#include "vorl-video/lib.hpp"
#include "vorl-video/nv12.hpp"

// The GoPro face table with square faces of `face` pixels, `origin` pixels left and right of
// the three columns, and `rows` rows.
inline EacLayout test_layout(std::uint32_t face, std::uint32_t origin, std::uint32_t rows) {
    EacLayout l;
    l.faces = gopro_eac_faces();
    l.face_size = face;
    l.column_pitch = face;
    l.x_origin = origin;
    l.width = 3 * face + 2 * origin;
    l.height = rows;
    return l;
}

// A picture whose luma is luma(column, row), clamped to a byte, with neutral chroma.
inline DecodedFrame test_picture(std::uint32_t w, std::uint32_t h,
                                 const std::function<int(std::uint32_t, std::uint32_t)>& luma) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(std::size_t{w} * h * 3 / 2, 128);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const int v = luma(x, y);
            f.data[std::size_t{y} * w + x] = static_cast<std::uint8_t>(v < 0     ? 0
                                                                       : v > 255 ? 255
                                                                                 : v);
        }
    return f;
}

// A fixed pseudo-random texture in [16, 235].
inline int test_texture(std::uint32_t x, std::uint32_t y) {
    std::uint32_t v = x * 73856093u ^ y * 19349663u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return 16 + static_cast<int>(v % 220);
}

// A colour field smooth over the whole sphere: limited-range Y, U, V of a unit direction.
inline std::array<double, 3> smooth_field(const Vec3f& d) {
    return {126.0 + 70.0 * (0.6 * d[0] + 0.5 * d[1] + 0.62 * d[2]),
            128.0 + 60.0 * (0.8 * d[1] - 0.6 * d[2]), 128.0 + 60.0 * (0.7 * d[0] + 0.7 * d[2])};
}

// The exact colour of the field in direction d (any length), as RGB bytes.
inline std::array<int, 3> smooth_field_rgb(Vec3f d) {
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& c : d) c /= n;
    const auto [y, u, v] = smooth_field(d);
    const Rgbf c = yuv_to_rgb(static_cast<float>(y), static_cast<float>(u), static_cast<float>(v),
                              yuv_coefficients(YuvMatrix::Bt709));
    return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
            static_cast<int>(std::lround(c[2] * 255))};
}

// The two pictures of an EAC recording of the smooth field: every face pixel (luma) and every
// face chroma pixel (centred on two by two luma pixels) takes the field in its direction; the
// margins around the faces hold a grey luma and a chroma far from anything on the faces, as a
// camera's margins hold what belongs to no face.
inline std::vector<DecodedFrame> smooth_eac_pictures(const EacLayout& l) {
    const double side = l.face_size;
    const std::uint32_t top = l.height >= l.face_size ? (l.height - l.face_size) / 2 : 0;
    const auto direction = [&](std::uint32_t track, double x, double y) -> std::optional<Vec3f> {
        if (x < l.x_origin || y < top || y >= top + side) return std::nullopt;
        const double col = std::floor((x - l.x_origin) / side);
        if (col > 2) return std::nullopt;
        for (const EacFace& f : l.faces) {
            if (f.track != track || f.column != col) continue;
            const double u = (x - l.x_origin - col * side) / side * 2 - 1;
            const double v = (y - top) / side * 2 - 1;
            const double tu = std::tan(u * M_PI / 4), tv = std::tan(v * M_PI / 4);
            Vec3f d;
            for (int i = 0; i < 3; ++i)
                d[i] = static_cast<float>(f.center[i] + tu * f.u_axis[i] + tv * f.v_axis[i]);
            const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (float& c : d) c /= n;
            return d;
        }
        return std::nullopt;
    };
    const auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    std::vector<DecodedFrame> frames(2);
    for (std::uint32_t t = 0; t < 2; ++t) {
        DecodedFrame& f = frames[t];
        f.width = l.width;
        f.height = l.height;
        f.data.resize(std::size_t{l.width} * l.height * 3 / 2);
        for (std::uint32_t y = 0; y < l.height; ++y)
            for (std::uint32_t x = 0; x < l.width; ++x) {
                const auto d = direction(t, x + 0.5, y + 0.5);
                f.data[std::size_t{y} * l.width + x] = d ? byte(smooth_field(*d)[0]) : 60;
            }
        std::uint8_t* c = f.data.data() + std::size_t{l.width} * l.height;
        for (std::uint32_t y = 0; y < l.height / 2; ++y)
            for (std::uint32_t x = 0; x < l.width / 2; ++x) {
                const auto d = direction(t, 2.0 * x + 1, 2.0 * y + 1);
                std::uint8_t* uv = c + 2 * (std::size_t{y} * (l.width / 2) + x);
                uv[0] = d ? byte(smooth_field(*d)[1]) : 16;
                uv[1] = d ? byte(smooth_field(*d)[2]) : 240;
            }
    }
    return frames;
}

// Views of the smooth field that cross face edges of every kind: the four sides, up and down,
// and two cube corners.
struct SeamView {
    const char* name;
    float yaw, pitch;
};
inline constexpr SeamView kSeamViews[] = {
    {"front", 0, 0}, {"right", 90, 0}, {"rear", 180, 0},      {"left", -90, 0},
    {"up", 0, -90},  {"down", 0, 90},  {"a corner", 45, -35}, {"another", 225, 40},
};

// How far a view of the smooth field strays from the field's exact colours on the pixels whose
// direction lies within `band` (in face coordinates) of a face edge: the largest difference of a
// channel, and the pixels compared.
struct EdgeError {
    int worst = 0;
    std::size_t compared = 0;
};
inline EdgeError smooth_edge_error(const EacLayout& l, const std::vector<std::uint8_t>& rgba,
                                   const RayBasis& b, std::uint32_t w, std::uint32_t h,
                                   float band) {
    EdgeError e;
    for (std::uint32_t j = 0; j < h; ++j)
        for (std::uint32_t i = 0; i < w; ++i) {
            const Vec3f d{b.origin[0] + i * b.step_x[0] + j * b.step_y[0],
                          b.origin[1] + i * b.step_x[1] + j * b.step_y[1],
                          b.origin[2] + i * b.step_x[2] + j * b.step_y[2]};
            int hint = -1;
            const auto hit = locate_face(l, d, hint);
            if (!hit || 1.0f - std::max(std::fabs(hit->eu), std::fabs(hit->ev)) >= band) continue;
            const auto want = smooth_field_rgb(d);
            const std::size_t o = (std::size_t{j} * w + i) * 4;
            for (int k = 0; k < 3; ++k)
                e.worst = std::max(e.worst, std::abs(rgba[o + k] - want[k]));
            ++e.compared;
        }
    return e;
}
