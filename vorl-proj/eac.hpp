// Equi-angular cubemap (EAC) of 360-degree videos: the face layout, pixel ↔ direction mappings
// and the shortest-arc rotation between two directions. 32-bit floats; +z front, +x right, +y up.
// Pure functions, safe to call from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

using Vec3f = std::array<float, 3>;
// A unit quaternion stored (w, x, y, z).
using Quatf = std::array<float, 4>;

struct EacFace {
    std::uint32_t track = 0;   // which video track holds the face (0 or 1)
    std::uint32_t column = 0;  // 0, 1 or 2 in that track
    Vec3f center{};            // direction through the face's centre
    Vec3f u_axis{};            // direction of increasing x on the face
    Vec3f v_axis{};            // direction of increasing y on the face
    std::uint8_t id = 0;       // 0 to 5
};

struct EacLayout {
    std::array<EacFace, 6> faces{};
    std::uint32_t width = 0, height = 0;  // one track's frame
    std::uint32_t face_size = 0;
    std::uint32_t column_pitch = 0;  // between the left edges of neighbouring columns
    std::uint32_t x_origin = 0;      // left edge of column 0
};

// The six faces of a GoPro 360 recording: left, front, right upright in track 0; bottom, back,
// top turned a quarter turn in track 1.
std::array<EacFace, 6> gopro_eac_faces();

// Top row of the faces: centred vertically, 0 when the frame is lower than a face.
std::uint32_t eac_y_origin(const EacLayout& layout);

// The unit direction seen at pixel (x, y) of a track; nothing outside every face.
std::optional<Vec3f> eac_pixel_to_direction(const EacLayout& layout, std::uint32_t track, float x,
                                            float y);

struct EacPixel {
    std::uint32_t track = 0;
    float x = 0.0f, y = 0.0f;
    std::uint8_t face = 0;
};
// Where a direction is seen: the face whose centre is nearest (a later face wins a tie); nothing
// for the zero vector.
std::optional<EacPixel> eac_direction_to_pixel(const EacLayout& layout, Vec3f direction);

// The quaternion that turns `from` onto `to` along the shortest arc.
Quatf rotation_between_vectors(Vec3f from, Vec3f to);
