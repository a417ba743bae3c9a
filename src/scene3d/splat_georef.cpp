// GeoRef, its sidecar, the model-to-world transform and the metadata.xml proposal.

#include "scene3d/splat_georef.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/json.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "scene3d/mesh.hpp"
#include "scene3d/splat.hpp"

namespace {

// Places a loaded model in a local frame of metres, east, north and up. A GeoRef becomes a matrix
// and a translation, which are applied to positions and covariances. When a model arrives,
// choose_georef_on_arrival takes the GeoRef from the sidecar, else from a nearby metadata.xml,
// else from defaults. Later edits go through import_metadata, note_georef_change or
// apply_scale_calibration, which share one GeoRefState; its dirty flag makes save_georef_if_dirty
// write the sidecar. The matrix and translation are not stored there, so they must be computed
// again after a change.
constexpr double kDeg = std::numbers::pi / 180.0;

struct Radii {
    double m;  // meridian
    double n;  // prime vertical
    double cos_lat;
};

// Curvature radii in metres at one latitude. At the equator s is 0 and w is 1, so they are simply
// the two numerators and cos_lat is 1.
Radii radii_at(double lat_deg) {
    const double phi = lat_deg * kDeg;
    const double s = std::sin(phi);
    const double w = 1.0 - 0.0066943799901413165 * s * s;
    return {6335439.3272928195 / (w * std::sqrt(w)), 6378137.0 / std::sqrt(w), std::cos(phi)};
}

// The product a·b applies b first to a column vector, which fixes the order of the factors in
// georef_matrix.
Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

// The comma-separated numbers of an ENU or SRSOrigin text.
std::optional<std::vector<double>> parse_number_list(std::string_view text) {
    std::vector<double> out;
    // Runs at least once, so a text without a comma is a list of one. One unreadable piece rejects
    // the whole list; "48.5, 2.25" gives 48.5 and 2.25, as blanks around each piece are trimmed.
    while (true) {
        const std::size_t comma = text.find(',');
        const auto v = parse_f64(trim(text.substr(0, comma)));
        if (!v) return std::nullopt;
        out.push_back(*v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

// Resolves the axis convention to 1, 2 or 3. A stored 0 defers to z_up (2 when set, else 1), and
// an unknown value such as 7 counts as 1.
std::uint8_t effective_axes(const GeoRef& g) {
    const std::uint8_t a = g.axes != 0 ? g.axes : (g.z_up ? 2 : 1);
    return a == 2 || a == 3 ? a : 1;
}

std::filesystem::path georef_sidecar_path(const std::filesystem::path& model) {
    std::filesystem::path p = model;
    // Appends to the full file name, extension included, so a.ply and a.splat get separate
    // sidecars.
    p += std::string(GEOREF_SUFFIX);
    return p;
}

// Writes the raw axes rather than the effective ones, so a 0 that defers to z_up survives saving
// and loading. The keys must match those in parse_georef_json, which refuses a sidecar lacking one
// of the seven numbers.
std::string georef_json(const GeoRef& g) {
    const json::Value v = json::object({{"lat", g.lat},
                                        {"lon", g.lon},
                                        {"alt", g.alt},
                                        {"yaw_deg", g.yaw_deg},
                                        {"pitch_deg", g.pitch_deg},
                                        {"roll_deg", g.roll_deg},
                                        {"scale", g.scale},
                                        {"z_up", g.z_up},
                                        {"axes", static_cast<unsigned>(g.axes)}});
    return json::write(v, json::Style::Pretty);
}

// The seven numbers are required, while z_up and axes may be absent and then keep GeoRef's
// defaults. A value of the wrong type rejects the whole text, so a partly filled GeoRef is never
// returned.
std::optional<GeoRef> parse_georef_json(std::string_view text) {
    json::ParseOptions opt;
    opt.duplicates = json::Duplicates::Refuse;
    const auto tree = json::parse(text, opt);
    if (!tree || !tree->is_object()) return std::nullopt;
    GeoRef g;
    const std::pair<std::string_view, double*> numbers[] = {{"lat", &g.lat},
                                                            {"lon", &g.lon},
                                                            {"alt", &g.alt},
                                                            {"yaw_deg", &g.yaw_deg},
                                                            {"pitch_deg", &g.pitch_deg},
                                                            {"roll_deg", &g.roll_deg},
                                                            {"scale", &g.scale}};
    for (const auto& [key, out] : numbers) {
        const json::Value* v = tree->find(key);
        if (!v || !v->is_number()) return std::nullopt;
        *out = v->as_double();
    }
    if (const json::Value* v = tree->find("z_up")) {
        if (!v->is_bool()) return std::nullopt;
        g.z_up = v->as_bool();
    }
    if (const json::Value* v = tree->find("axes")) {
        // Checked before the narrowing cast, which would turn 258 into 2. Values from 4 to 255 are
        // kept and read as 1 by effective_axes.
        if (v->type() != json::Type::Int || v->as_int() < 0 || v->as_int() > 255)
            return std::nullopt;
        g.axes = static_cast<std::uint8_t>(v->as_int());
    }
    return g;
}

// An unreadable sidecar and a malformed one both give nullopt, so the caller moves on to its next
// source in either case.
std::optional<GeoRef> load_georef(const std::filesystem::path& model) {
    remove_stale_temps(georef_sidecar_path(model));
    const auto text = read_text_file(georef_sidecar_path(model));
    if (!text) return std::nullopt;
    return parse_georef_json(*text);
}

bool save_georef(const GeoRef& g, const std::filesystem::path& model) {
    // A number the reader would refuse (the writer gives null for NaN) is never written.
    for (double d : {g.lat, g.lon, g.alt, g.yaw_deg, g.pitch_deg, g.roll_deg, g.scale})
        if (!std::isfinite(d)) return false;
    return replace_file(georef_sidecar_path(model), georef_json(g)).has_value();
}

// Builds scale · Rz(yaw) · Ry(pitch) · Rx(roll) · A, where A first turns the model's axes into
// Z-up ones. With Z-up axes and a yaw of 90, the model's x axis (1, 0, 0) goes to (0, 1, 0), from
// east to north.
Mat3 georef_matrix(const GeoRef& g) {
    const double y = g.yaw_deg * kDeg, p = g.pitch_deg * kDeg, r = g.roll_deg * kDeg;
    const Mat3 rz{{{std::cos(y), -std::sin(y), 0}, {std::sin(y), std::cos(y), 0}, {0, 0, 1}}};
    const Mat3 ry{{{std::cos(p), 0, std::sin(p)}, {0, 1, 0}, {-std::sin(p), 0, std::cos(p)}}};
    const Mat3 rx{{{1, 0, 0}, {0, std::cos(r), -std::sin(r)}, {0, std::sin(r), std::cos(r)}}};
    Mat3 a;
    switch (effective_axes(g)) {
        case 2:
            a = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
            break;
        case 3:
            // Sends (x, y, z) to (x, -z, y): the model's +y points up.
            a = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
            break;
        default:
            // Sends (x, y, z) to (x, z, -y): the model's -y points up.
            a = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
            break;
    }
    Mat3 m = mul(mul(mul(rz, ry), rx), a);
    // The scale is part of the matrix, so transform_covariance applies it twice, as a covariance
    // needs, with no separate factor.
    for (auto& row : m)
        for (double& v : row) v *= g.scale;
    return m;
}

// Takes latitude first but returns east first. It is a flat approximation with the radii of the
// reference point, so its error grows with distance. At a reference latitude of 0, 0.001° is about
// 111.32 m east or 110.57 m north.
std::array<double, 2> latlon_to_local(double lat, double lon, double ref_lat, double ref_lon) {
    const Radii r = radii_at(ref_lat);
    return {(lon - ref_lon) * kDeg * r.n * r.cos_lat, (lat - ref_lat) * kDeg * r.m};
}

// Inverse of latlon_to_local, returning latitude first. The two cancel only when given the same
// reference point.
std::array<double, 2> local_to_latlon(double east, double north, double ref_lat, double ref_lon) {
    const Radii r = radii_at(ref_lat);
    return {ref_lat + north / r.m / kDeg, ref_lon + east / (r.n * r.cos_lat) / kDeg};
}

Vec3 georef_translation(const GeoRef& g, const PathOrigin& origin) {
    // Without a path origin there is no point to measure from: the model sits at east 0, north 0,
    // and its lat and lon have no effect.
    if (!origin) return {0, 0, g.alt};
    const auto en = latlon_to_local(g.lat, g.lon, (*origin)[0], (*origin)[1]);
    return {en[0], en[1], g.alt};
}

Vec3 model_to_world(const Mat3& m, const Vec3& t, const std::array<float, 3>& p) {
    Vec3 w;
    for (int i = 0; i < 3; ++i) w[i] = t[i] + m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
    return w;
}

// Computes M·C·Mᵀ. The translation plays no part, and a scale of 2 multiplies the entries by 4.
std::array<float, 6> transform_covariance(const Mat3& m, const std::array<float, 6>& c) {
    const double s[3][3] = {{c[0], c[1], c[2]}, {c[1], c[3], c[4]}, {c[2], c[4], c[5]}};
    double ms[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ms[i][j] = m[i][0] * s[0][j] + m[i][1] * s[1][j] + m[i][2] * s[2][j];
    auto out = [&](int i, int j) {
        return static_cast<float>(ms[i][0] * m[j][0] + ms[i][1] * m[j][1] + ms[i][2] * m[j][2]);
    };
    return {out(0, 0), out(0, 1), out(0, 2), out(1, 1), out(1, 2), out(2, 2)};
}

// Output k belongs to splat indices[k], so the results follow the order of `indices`, not of the
// cloud. Nothing is checked here: both output spans need at least indices.size() entries, and each
// index must be below the cloud's size.
void transform_splat_chunk(std::span<const std::uint32_t> indices, const SplatCloud& cloud,
                           const Mat3& m, const Vec3& t, std::span<std::array<float, 3>> out_pos,
                           std::span<std::array<float, 6>> out_cov) {
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const std::uint32_t i = indices[k];
        const Vec3 w = model_to_world(m, t, cloud.positions[i]);
        out_pos[k] = {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
        out_cov[k] = transform_covariance(m, cloud.covariances[i]);
    }
}

std::optional<Vec3> splat_model_centre(const SplatCloud& cloud, const Mat3& m, const Vec3& t) {
    const std::size_t n = cloud.positions.size();
    if (n == 0) return std::nullopt;
    // Limits the work to fewer than 2,000 samples: 2,500,000 splats use a step of 2,500 and 1,000
    // samples, while 1,999 splats use a step of 1. The result is a mean of the samples, not the
    // middle of the bounding box.
    const std::size_t step = std::max<std::size_t>(1, n / 1000);
    Vec3 sum{0, 0, 0};
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; i += step, ++count) {
        const Vec3 w = model_to_world(m, t, cloud.positions[i]);
        for (int k = 0; k < 3; ++k) sum[k] += w[k];
    }
    // The first splat is always sampled, so count is at least 1.
    for (double& v : sum) v /= static_cast<double>(count);
    return sum;
}

Vec3 mesh_model_centre(const MeshModel& mesh, const Mat3& m, const Vec3& t) {
    return model_to_world(m, t, mesh.centre);
}

std::optional<std::filesystem::path> find_metadata_xml(const std::filesystem::path& model) {
    std::filesystem::path dir = model.parent_path();
    // A bare file name has an empty parent; "." stands for the current folder, so the search can
    // start there.
    if (dir.empty()) dir = ".";
    for (int level = 0; level < 4; ++level) {
        std::error_code ec;
        const auto candidate = dir / "metadata.xml";
        // The error-code overload does not throw on a file system error; such a candidate counts
        // as absent and the search goes on.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        std::filesystem::path parent = std::filesystem::absolute(dir, ec).parent_path();
        // The parent of a root folder is the root itself, so equality means there is nowhere
        // higher to look.
        if (ec || parent.empty() || parent == std::filesystem::absolute(dir, ec)) break;
        dir = parent;
    }
    return std::nullopt;
}

// Returns a view, valid only while the searched text lives. The match includes the closing ">", so
// "SRS" does not stop at <SRSOrigin>, and a tag with attributes is not found.
std::optional<std::string_view> xml_tag_text(std::string_view text, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t a = text.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t from = a + open.size();
    const std::size_t b = text.find(close, from);
    if (b == std::string_view::npos) return std::nullopt;
    return trim(text.substr(from, b - from));
}

// "ENU:48.5,2.25" gives latitude 48.5 and longitude 2.25. <SRSOrigin> is optional and its absence
// keeps the default offsets, but one that is present and unreadable is an error.
Result<PhotogrammetryOrigin> parse_photogrammetry_metadata(std::string_view text) {
    const auto srs = xml_tag_text(text, "SRS");
    if (!srs)
        return fail(std::string(
            tr("metadata.xml : balise <SRS> absente.", "metadata.xml: missing <SRS> tag.")));
    if (!srs->starts_with("ENU:"))
        return fail(trf("metadata.xml : repère non géré — « {} ».",
                        "metadata.xml: unsupported reference frame — “{}”.", *srs));
    const std::string_view rest = srs->substr(4);
    const auto ll = parse_number_list(rest);
    // The size is tested before the elements are indexed. Writing the ranges as !(… <= …) also
    // refuses NaN, which would pass a plain > test.
    if (!ll || ll->size() != 2 || !(std::abs((*ll)[0]) <= 90) || !(std::abs((*ll)[1]) <= 180))
        return fail(trf("metadata.xml : origine ENU illisible — « {} ».",
                        "metadata.xml: unreadable ENU origin — “{}”.", rest));
    PhotogrammetryOrigin o;
    o.lat = (*ll)[0];
    o.lon = (*ll)[1];
    if (const auto origin = xml_tag_text(text, "SRSOrigin")) {
        const auto enu = parse_number_list(*origin);
        if (!enu || enu->size() != 3)
            return fail(trf("metadata.xml : <SRSOrigin> illisible — « {} ».",
                            "metadata.xml: unreadable <SRSOrigin> — “{}”.", *origin));
        o.east = (*enu)[0];
        o.north = (*enu)[1];
        o.up = (*enu)[2];
    }
    return o;
}

Result<PhotogrammetryOrigin> read_photogrammetry_metadata(const std::filesystem::path& path) {
    std::error_code ec;
    auto bytes = read_file(path);
    if (!bytes) {
        // The system's description without the reader's own prefix.
        std::string detail = bytes.error();
        // Finds the first colon followed by a space, which cuts both "Ouverture impossible : " and
        // "Cannot open file: ".
        if (const std::size_t colon = detail.find(": "); colon != std::string::npos)
            detail = detail.substr(colon + 2);
        return fail(path.string() + std::string(tr(" : ", ": ")) + detail);
    }
    return parse_photogrammetry_metadata(from_utf8_lossy(*bytes));
}

// Moves the east and north offsets into lat and lon, so the GeoRef holds the position of the
// model's own zero. The altitude is relative to ref_alt: up 120 with a reference of 100 gives 20,
// and without a reference it stays 120.
GeoRef georef_from_origin(const PhotogrammetryOrigin& o, std::optional<double> ref_alt) {
    GeoRef g;
    const auto ll = local_to_latlon(o.east, o.north, o.lat, o.lon);
    g.lat = ll[0];
    g.lon = ll[1];
    g.alt = o.up - ref_alt.value_or(0.0);
    g.scale = 1;
    g.axes = 2;
    g.z_up = true;
    return g;
}

// Shows the ENU origin from the file, not the shifted lat and lon that georef_from_origin stores.
std::string georef_metadata_message(const PhotogrammetryOrigin& o, std::optional<double> ref_alt) {
    std::string m = std::string(tr("origine ENU", "ENU origin")) + " " + format_fixed(o.lat, 7) +
                    "° / " + format_fixed(o.lon, 7) + "° — " +
                    std::string(tr("Z haut, échelle 1", "Z up, scale 1"));
    if (ref_alt)
        m += ", " + std::string(tr("zéro vertical au 1er fix", "vertical zero at 1st fix")) + " " +
             format_fixed(*ref_alt, 1) + " m";
    return french_minus(std::move(m));
}

// Uses the GeoRef and path origin as they are now, so it must run after they are set. The cloud
// takes precedence over a mesh, and an empty cloud leaves the orbit target where it was.
void aim_at_model(GeoRefState& s, const LoadedModel& model) {
    const Mat3 m = georef_matrix(s.georef);
    const Vec3 t = georef_translation(s.georef, s.path_origin);
    if (model.cloud) {
        if (const auto c = splat_model_centre(*model.cloud, m, t)) s.orbit_target = *c;
    } else if (model.mesh) {
        s.orbit_target = mesh_model_centre(*model.mesh, m, t);
    }
}

// Drops the reason for a failure, which simply leads to the defaults on arrival; import_metadata
// is the path that reports it.
std::optional<GeoRef> georef_from_metadata(const GeoRefState& s) {
    if (!s.metadata_path) return std::nullopt;
    const auto o = read_photogrammetry_metadata(*s.metadata_path);
    if (!o) return std::nullopt;
    return georef_from_origin(*o, s.ref_alt);
}

// Needs path_origin and ref_alt set beforehand, as both feed the placement. It does not set dirty,
// so showing a model does not by itself cause a sidecar to be written.
void choose_georef_on_arrival(GeoRefState& s, const std::filesystem::path& model_path,
                              const LoadedModel& model) {
    s.metadata_path = find_metadata_xml(model_path);
    std::optional<GeoRef> g = load_georef(model_path);
    if (!g) g = georef_from_metadata(s);
    if (!g) {
        GeoRef d;
        if (s.path_origin) {
            d.lat = (*s.path_origin)[0];
            d.lon = (*s.path_origin)[1];
        }
        // A mesh without a cloud gets the +y-up convention; otherwise 0 leaves the choice to z_up.
        d.axes = model.mesh && !model.cloud ? 3 : 0;
        g = d;
    }
    s.georef = *g;
    ++s.generation;
    s.change_time.reset();
    aim_at_model(s, model);
}

// On failure the current GeoRef and metadata_path stay as they were. On success neither dirty nor
// generation changes here; note_georef_change updates them when given the GeoRef from before the
// import.
bool import_metadata(GeoRefState& s, const std::filesystem::path& xml, const LoadedModel& model) {
    const auto o = read_photogrammetry_metadata(xml);
    if (!o) {
        s.load_message = o.error();
        s.georef_message.clear();
        return false;
    }
    s.georef = georef_from_origin(*o, s.ref_alt);
    aim_at_model(s, model);
    s.metadata_path = xml;
    s.load_message.clear();
    s.georef_message = georef_metadata_message(*o, s.ref_alt);
    return true;
}

// Compares the effective axes, so 0 with z_up set equals 2: both give the same matrix. The numbers
// are compared exactly, with no tolerance.
bool georef_same(const GeoRef& a, const GeoRef& b) {
    return a.lat == b.lat && a.lon == b.lon && a.alt == b.alt && a.yaw_deg == b.yaw_deg &&
           a.pitch_deg == b.pitch_deg && a.roll_deg == b.roll_deg && a.scale == b.scale &&
           effective_axes(a) == effective_axes(b);
}

// `before` must be a copy taken ahead of the edit, since it is compared with the state's current
// GeoRef.
bool note_georef_change(GeoRefState& s, const GeoRef& before, bool metadata_flag,
                        std::chrono::steady_clock::time_point now) {
    if (georef_same(before, s.georef)) return false;
    s.dirty = true;
    ++s.generation;
    s.change_time = now;
    // The message describes a placement taken from metadata, so another kind of edit makes it out
    // of date.
    if (!metadata_flag) s.georef_message.clear();
    return true;
}

std::optional<double> calibration_measured(const GeoRefState& s) {
    if (s.calibration_picks.size() < 2) return std::nullopt;
    const Vec3& a = s.calibration_picks[0];
    const Vec3& b = s.calibration_picks[1];
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Scales the model about the midpoint p of the two picks: a translation T becomes p - k·(p - T),
// which keeps p in place. If 2 is measured for a real 5, k is 2.5, and an altitude of 1 with p at
// height 3 becomes 3 - 2.5 × 2 = -2.
bool apply_scale_calibration(GeoRefState& s) {
    const auto measured = calibration_measured(s);
    // Refuses picks that nearly coincide, which would make k huge, and also NaN, since the
    // comparison is negated.
    if (!measured || !(*measured > 0.000001)) return false;
    const double k = s.real_distance / *measured;
    const Vec3& a = s.calibration_picks[0];
    const Vec3& b = s.calibration_picks[1];
    const Vec3 p{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    // Without a path origin, lat and lon do not affect the translation, so only scale and altitude
    // change.
    if (s.path_origin) {
        const auto [o_lat, o_lon] = *s.path_origin;
        const auto e0n0 = latlon_to_local(s.georef.lat, s.georef.lon, o_lat, o_lon);
        const auto ll =
            local_to_latlon(p[0] - k * (p[0] - e0n0[0]), p[1] - k * (p[1] - e0n0[1]), o_lat, o_lon);
        s.georef.lat = ll[0];
        s.georef.lon = ll[1];
    }
    s.georef.scale *= k;
    s.georef.alt = p[2] - k * (p[2] - s.georef.alt);
    s.calibrating = false;
    // The picks were measured at the old scale and no longer fit the model. This also ends the use
    // of a and b, which refer into the vector.
    s.calibration_picks.clear();
    s.dirty = true;
    ++s.generation;
    return true;
}

void save_georef_if_dirty(GeoRefState& s, const std::filesystem::path* model_path) {
    if (!s.dirty) return;
    if (model_path) (void)save_georef(s.georef, *model_path);
    // Cleared after one attempt, whatever its result, and also when there is no model path; the
    // next write waits for a new change.
    s.dirty = false;
}
