// 360-degree views on the graphics card, the part that needs no GL: what the shader knows of the
// source picture (its geometry), the 352-byte std140 uniform block of one view, the slot a view
// or lane draws through, the colour matrix handed to the shader, and the GLSL 3.30 text itself.
// The GL objects live in platform/gui/video360_renderer; the video view and the studio reach
// both through src/video_window/video360_paint.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorl-proj/eac.hpp"
#include "vorl-video/lib.hpp"

// One cube face as the shader reads it.
struct Video360Face {
    Vec3f centre{}, right{}, down{};
    std::uint32_t track = 0, column = 0;
    bool operator==(const Video360Face&) const = default;
};
using Video360Faces = std::array<Video360Face, 6>;

enum class Video360Source : std::uint8_t { Eac = 0, DualFisheye = 1, Unset = 2 };

// What the shader must know of the source; copied into the renderer's owner when it changes.
struct Video360Geometry {
    std::uint32_t frame_width = 0, frame_height = 0;
    std::uint32_t face_size = 0, face_stride = 0, x_offset = 0;
    std::uint32_t top = 0;  // first row of the faces
    Video360Faces faces{};
    Video360Source source_kind = Video360Source::Unset;
};

// The geometry of an EAC layout (the faces' columns and rows in the picture).
Video360Geometry eac_geometry(const EacLayout& layout);
// The geometry of a dual-fisheye picture: its size, nothing else.
Video360Geometry fisheye_geometry(std::uint32_t width, std::uint32_t height);

// True when the six faces (centre, right, down, track, column) are equal.
bool video360_uniform_eq(const Video360Faces& a, const Video360Faces& b);
// True when `stored` must be replaced by `now`: never set, or another picture size, face size,
// stride, offset, top row, source kind or face table.
bool video360_geometry_changed(const Video360Geometry& stored, const Video360Geometry& now);

// Uniform slots of one renderer; views and lanes past the last share it.
inline constexpr std::size_t VIDEO360_SLOTS = 16;
inline std::uint32_t video360_slot(std::size_t index) {
    return static_cast<std::uint32_t>(index < VIDEO360_SLOTS ? index : VIDEO360_SLOTS - 1);
}

// One view to draw: the levelling orientation (w, x, y, z; identity when there is none), the
// slot, the direction and field of view in degrees, and height ÷ width of the rectangle.
struct Video360View {
    Quatf orientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t slot = 0;
    float yaw = 0.0f, pitch = 0.0f, fov = 100.0f;
    float aspect = 9.0f / 16.0f;
};

// The std140 block `Globals` as 88 floats (352 bytes): orientation (x, y, z, w) at 0, params at
// 16 (tan(fov/2), aspect, fisheye flag, sRGB flag), geom at 32 (face size, stride, offset, top),
// frame at 48 (width, height, 0, 0), then six faces of 48 bytes from 64: centre and track,
// right and column, down and 0.
inline constexpr std::size_t VIDEO360_GLOBALS_FLOATS = 88;
using Video360Globals = std::array<float, VIDEO360_GLOBALS_FLOATS>;
Video360Globals pack_video360_globals(const Video360Geometry& geometry, const Video360View& view,
                                      bool target_srgb);

// The limited-range expansion the shader applies with the picture's matrix: (rv, gu, gv, bu) as
// in yuv_coefficients, the luma and chroma scales being fixed (255/219, 255/224).
std::array<float, 4> video360_yuv(YuvMatrix matrix);

// The program's GLSL 3.30 core texts. The fragment stage reads `luma` and `chroma`
// (sampler2DArray, units 0 and 1), the block `Globals` and the plain uniform vec4 `yuv`.
std::string_view video360_vertex_glsl();
std::string_view video360_fragment_glsl();
