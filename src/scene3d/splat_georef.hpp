// Georeference of a 3D model (splat cloud or mesh): the GeoRef record and its sidecar, the
// model-to-world matrix, the local east-north conversion, the splat transform, the proposal read
// from a photogrammetry export's metadata.xml, the choice made when a model arrives, the
// two-point scale calibration and the change detection around the georeference panel.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

struct SplatCloud;
struct MeshModel;

using Mat3 = std::array<std::array<double, 3>, 3>;  // rows
using Vec3 = std::array<double, 3>;

// Placement of a model, angles in degrees.
struct GeoRef {
    double lat = 0;
    double lon = 0;
    double alt = 0;  // metres above the reference altitude
    double yaw_deg = 0;
    double pitch_deg = 0;
    double roll_deg = 0;
    double scale = 1;       // metres per model unit
    std::uint8_t axes = 0;  // 1 Y down (3DGS), 2 Z up, 3 Y up (OBJ), 0 decided by z_up
    bool z_up = false;
};

// The axis convention in force: axes when not 0, else 2 when z_up, else 1; values above 3 act
// as 1.
std::uint8_t effective_axes(const GeoRef& g);

struct PhotogrammetryOrigin {
    double lat = 0;
    double lon = 0;
    double east = 0;
    double north = 0;
    double up = 0;
};

inline constexpr std::string_view GEOREF_SUFFIX = ".georef.json";

// The sidecar of a model: its full path with ".georef.json" appended (scene.ply gives
// scene.ply.georef.json).
std::filesystem::path georef_sidecar_path(const std::filesystem::path& model);
// The sidecar text: pretty JSON, keys "lat", "lon", "alt", "yaw_deg", "pitch_deg", "roll_deg",
// "scale", "z_up", "axes" in that order.
std::string georef_json(const GeoRef& g);
// Parses a sidecar text: "lat" … "scale" required numbers, "z_up" (bool, default false) and
// "axes" (integer 0–255, default 0); other keys ignored; none on any fault.
std::optional<GeoRef> parse_georef_json(std::string_view text);
// Reads the model's sidecar; none when it cannot be read or parsed.
std::optional<GeoRef> load_georef(const std::filesystem::path& model);
// Writes the sidecar, replacing it as one step; false on failure (which callers ignore).
bool save_georef(const GeoRef& g, const std::filesystem::path& model);

// G = scale · Rz(yaw) · Ry(pitch) · Rx(roll) · A(axes).
Mat3 georef_matrix(const GeoRef& g);

// WGS-84 local east-north around a reference point.
std::array<double, 2> latlon_to_local(double lat, double lon, double ref_lat, double ref_lon);
std::array<double, 2> local_to_latlon(double east, double north, double ref_lat, double ref_lon);

// The path origin (latitude, longitude) of the world frame, when known.
using PathOrigin = std::optional<std::array<double, 2>>;

// T of world(p) = T + G·p: (east, north) of the georef at the path origin (0, 0 without one),
// and alt.
Vec3 georef_translation(const GeoRef& g, const PathOrigin& origin);
Vec3 model_to_world(const Mat3& m, const Vec3& t, const std::array<float, 3>& p);

// G·Σ·Gᵀ of a covariance (xx, xy, xz, yy, yz, zz), in f64, stored as f32.
std::array<float, 6> transform_covariance(const Mat3& m, const std::array<float, 6>& c);
// For each listed splat index, slot k of the outputs gets the world position and covariance of
// splat indices[k].
void transform_splat_chunk(std::span<const std::uint32_t> indices, const SplatCloud& cloud,
                           const Mat3& m, const Vec3& t, std::span<std::array<float, 3>> out_pos,
                           std::span<std::array<float, 6>> out_cov);

// The world point the camera aims at for a model: the mean of about a thousand sampled splats,
// or the mesh's box centre; none for an empty cloud.
std::optional<Vec3> splat_model_centre(const SplatCloud& cloud, const Mat3& m, const Vec3& t);
Vec3 mesh_model_centre(const MeshModel& mesh, const Mat3& m, const Vec3& t);

// The first regular file "metadata.xml" in the model's folder or up to three enclosing folders.
std::optional<std::filesystem::path> find_metadata_xml(const std::filesystem::path& model);
// The trimmed text between the first "<name>" and the next "</name>"; none when either is
// missing.
std::optional<std::string_view> xml_tag_text(std::string_view text, std::string_view name);
// Parses metadata.xml text. Errors: "metadata.xml : balise <SRS> absente." / "metadata.xml:
// missing <SRS> tag.", the unsupported-frame, ENU-origin and <SRSOrigin> texts.
Result<PhotogrammetryOrigin> parse_photogrammetry_metadata(std::string_view text);
// Reads a metadata.xml file; a read failure gives "path : system text" / "path: system text".
Result<PhotogrammetryOrigin> read_photogrammetry_metadata(const std::filesystem::path& path);
// The georef a metadata origin gives: origin shifted by its offset, alt = up − reference
// altitude, no rotation, scale 1, Z up.
GeoRef georef_from_origin(const PhotogrammetryOrigin& o, std::optional<double> ref_alt);
// The line shown above the view after a metadata import ("origine ENU …" / "ENU origin …").
std::string georef_metadata_message(const PhotogrammetryOrigin& o, std::optional<double> ref_alt);

// The georeference part of the 3D render window's state.
struct GeoRefState {
    GeoRef georef;
    std::uint64_t generation = 0;
    std::optional<std::chrono::steady_clock::time_point> change_time;
    bool dirty = false;
    std::optional<std::filesystem::path> metadata_path;
    std::string georef_message;
    std::string load_message;
    bool calibrating = false;
    std::vector<Vec3> calibration_picks;
    double real_distance = 10.0;
    Vec3 orbit_target{0, 0, 0};
    PathOrigin path_origin;
    std::optional<double> ref_alt;
};

// What the window holds when a model arrives: a cloud or a mesh.
struct LoadedModel {
    const SplatCloud* cloud = nullptr;
    const MeshModel* mesh = nullptr;
};

// Sets the orbit target to the model's world centre (unchanged with no model or an empty
// cloud).
void aim_at_model(GeoRefState& s, const LoadedModel& model);
// The georef the loaded metadata.xml proposes; none without one or when it fails to read.
std::optional<GeoRef> georef_from_metadata(const GeoRefState& s);
// A model arrived: metadata path found again; georef from the sidecar, else metadata.xml, else
// the defaults (path origin, axes 3 for a mesh and 0 for a cloud); generation + 1, change time
// cleared, aimed at the model.
void choose_georef_on_arrival(GeoRefState& s, const std::filesystem::path& model_path,
                              const LoadedModel& model);
// The panel's metadata.xml import from a file; on success the georef, aim, message and metadata
// path are set and true returned; on failure the load message is set.
bool import_metadata(GeoRefState& s, const std::filesystem::path& xml, const LoadedModel& model);
// Same position, rotation, scale and effective axis convention.
bool georef_same(const GeoRef& a, const GeoRef& b);
// Change detection after the panel and the calibration row: on a difference from `before`,
// dirty, generation + 1, change time = now, and the georef message cleared unless it came from
// metadata.xml in this frame. True when there was a change.
bool note_georef_change(GeoRefState& s, const GeoRef& before, bool metadata_flag,
                        std::chrono::steady_clock::time_point now);
// The calibration's measured distance (first two picks), none with fewer than two.
std::optional<double> calibration_measured(const GeoRefState& s);
// "Apply": rescales about the midpoint of the two picks so that their distance becomes the real
// distance; does nothing (false) when the measured distance is at most 1e-6 m.
bool apply_scale_calibration(GeoRefState& s);
// End of frame: writes the sidecar beside the model when dirty, then clears the flag.
void save_georef_if_dirty(GeoRefState& s, const std::filesystem::path* model_path);
