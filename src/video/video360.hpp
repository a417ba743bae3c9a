// 360-degree video on the processor: the colour a cubemap recording shows in any direction, the
// levelling orientation of a view, and flat perspective views of EAC and dual-fisheye pictures
// rendered into RGBA, with a small cache of per-pixel source positions for still views.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "video/stitch.hpp"
#include "vorl-proj/eac.hpp"
#include "vorl-video/nv12.hpp"

// ---- Cube-face sampling ------------------------------------------------------------------------

// A direction located on a face: its face coordinates eu, ev in [−1, 1], its picture position
// (pixel centres at half-integers) and the face's top-left corner in the picture.
struct FaceHit {
    const EacFace* face = nullptr;  // into the layout's face list
    float eu = 0, ev = 0, x = 0, y = 0, x0 = 0, y0 = 0;
};

// The face that sees direction d: the hinted face (−1: none, else 0 to 5) when d lies inside
// it, else the face with the largest dot product (a later face wins a tie), which becomes the
// hint. None for a zero or non-finite direction; the hint is then unchanged.
std::optional<FaceHit> locate_face(const EacLayout& layout, Vec3f d, int& hint);

// True for a picture of at least 2 × 2 pixels that holds all its bytes; only those are read.
bool picture_readable(const DecodedFrame& frame);
// The left edge of a face in its track's picture.
float face_left(const EacLayout& layout, const EacFace& face);

// Bilinear NV12 sample of the picture at `track` (the first picture when track is past the
// list). Black without a picture or for an empty or short one.
Rgbf sample_frame_rgb(std::span<const DecodedFrame> frames, std::uint32_t track, float x, float y);

// The colour seen in direction d; within 3 % of a face edge the taps are taken across the edge
// from the neighbouring face and both faces' colours pull towards each other. The chroma of a
// face is read no further out than its outermost chroma pixels' centres. Black for no face.
Rgbf sample_direction(const EacLayout& layout, std::span<const DecodedFrame> frames, Vec3f d,
                      int& hint);

// ---- View geometry -----------------------------------------------------------------------------

// Hamilton product: a ⊗ b applies b first.
Quatf quat_mul(const Quatf& a, const Quatf& b);
// q·v·q⁻¹ for a unit quaternion q.
Vec3f quat_rotate(const Quatf& q, Vec3f v);

// The rotation that levels a view on the measured vertical (camera frame, only when levelling is
// on) and turns it by the mount correction in degrees about z; none when nothing turns.
std::optional<Quatf> view_orientation(std::optional<Vec3f> vertical, float mount_deg);

// orientation ⊗ yaw (about +y) ⊗ pitch (about +x), angles in degrees.
Quatf view_rotation(const std::optional<Quatf>& orientation, float yaw, float pitch);

// The unnormalised ray through pixel (i, j) is origin + i·step_x + j·step_y.
struct RayBasis {
    Vec3f origin{}, step_x{}, step_y{};
};
// Rays of a W × H picture with horizontal field of view `fov` degrees, turned by q.
RayBasis ray_basis(const Quatf& q, float fov, std::uint32_t width, std::uint32_t height);

// The output size for an asked size: at least 16 × 16, at most 1280 × 720, same aspect ratio.
std::pair<std::uint32_t, std::uint32_t> reprojection_size(std::uint32_t width,
                                                          std::uint32_t height);

// Whether a view of that size and direction needs track 0 and track 1 (with a 5-degree margin
// on each side); (true, true) when it sees neither.
std::pair<bool, bool> tracks_seen(const EacLayout& layout, std::uint32_t width,
                                  std::uint32_t height, const std::optional<Quatf>& orientation,
                                  float yaw, float pitch, float fov);

// Focal length of the .LRV fisheye lenses, as a fraction of the picture height.
inline constexpr float LRV_FOCAL = 0.314f;
// Where a unit direction lies in a W × H dual-fisheye picture (front lens left, rear right).
std::array<float, 2> lrv_pixel(Vec3f d, std::uint32_t width, std::uint32_t height);

// ---- Reprojection ------------------------------------------------------------------------------

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4, rows top to bottom, A = 255
};

// One output geometry; equal when every field is equal (floats by value).
struct ReprojectionKey {
    std::optional<Quatf> orientation;
    std::optional<SeamResult> seams;
    std::array<std::uint32_t, 5> source{};  // EAC: width, height, face_size, pitch, origin
    float yaw = 0, pitch = 0, fov = 0;
    std::uint32_t width = 0, height = 0;
    bool operator==(const ReprojectionKey&) const = default;
};

// Per output pixel: a track (0 to 253) and a position to sample, or one of the two marks.
struct TableEntry {
    static constexpr std::uint8_t NO_FACE = 254;   // black
    static constexpr std::uint8_t EVALUATE = 255;  // near an edge or seam: worked out each frame
    float x = 0, y = 0;
    std::uint8_t track = NO_FACE;
};

struct ReprojectionTable {
    ReprojectionKey key;
    RayBasis basis;
    std::vector<TableEntry> entries;  // width × height, row-major
    std::uint32_t width = 0, height = 0;
};

// One per video window: tables of still views, most recently used first, and the geometries
// asked for once, most recently added first.
struct ReprojectionCache {
    static constexpr std::size_t MAX_TABLES = 4;
    static constexpr std::size_t MAX_SEEN = 8;
    std::vector<ReprojectionTable> tables;
    std::vector<ReprojectionKey> seen;
};

// The view of an EAC recording. `frames` hold one picture per track (empty placeholders for
// tracks not decoded); `seams` only when a seam measurement exists. A geometry seen for the
// first time renders directly, its second time builds a table, later times reuse it.
RgbaImage reproject_360_cpu(ReprojectionCache& cache, const EacLayout& layout,
                            std::span<const DecodedFrame> frames, std::uint32_t width,
                            std::uint32_t height, const std::optional<SeamState>& seams,
                            const std::optional<Quatf>& orientation, float yaw, float pitch,
                            float fov);

// The view of a dual-fisheye picture (the first of `frames`); none without a usable one.
std::optional<RgbaImage> reproject_lrv_cpu(ReprojectionCache& cache,
                                           std::span<const DecodedFrame> frames, float yaw,
                                           float pitch, float fov, std::uint32_t width,
                                           std::uint32_t height,
                                           const std::optional<Quatf>& orientation);

// The rendering steps, with the number of workers given (1: the calling thread alone). Rows
// are shared out in chunks of 4, so any count gives the same picture.
RgbaImage render_rows_direct(const EacLayout& layout, std::span<const DecodedFrame> frames,
                             const RayBasis& basis, std::uint32_t width, std::uint32_t height,
                             const std::optional<SeamState>& seams, std::size_t workers);
RgbaImage render_from_table(const ReprojectionTable& table, const EacLayout& layout,
                            std::span<const DecodedFrame> frames,
                            const std::optional<SeamState>& seams, std::size_t workers);
// The table of an EAC view (built on the calling thread).
ReprojectionTable build_eac_table(const ReprojectionKey& key, const EacLayout& layout,
                                  const std::optional<SeamResult>& seams);
// The number of rendering workers: the logical processors (1 when unknown), at most 8.
std::size_t reprojection_workers();
