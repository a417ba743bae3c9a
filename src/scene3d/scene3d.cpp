/*
 * Turns a session's GPS and attitude channels into one frame of a chase view around the car:
 * ground cells, grid lines, track, shadow, shaded faces and status texts, all in metres east,
 * north and up from the point under the car. A frame starts with `scene3d_car_pose`, which
 * refreshes the smoothed track kept in the state and gives the pose. `scene3d_jobs_step` takes a
 * position, collects finished downloads of imagery, relief and buildings into the same state, and
 * starts new ones. `build_scene3d_drawing` then reads that state and fills a drawing whose storage
 * is reused from frame to frame. The fetch and parse functions do the network work inside the jobs
 * made by `scene3d_thread_starters`, so the frame code never waits for a reply.
 */
#include "scene3d/scene3d.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <utility>

#include "base/i18n.hpp"
#include "base/key64.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "platform/core/http.hpp"
#include "platform/core/tile_fetch.hpp"
#include "plots/time_trace.hpp"
#include "map/vector_ground.hpp"
#include "map/vector_tiles.hpp"

namespace {

constexpr double kPi = std::numbers::pi;
// Equatorial radius in metres. `kDeg * kEarth` is therefore the length of one degree of latitude,
// about 111,319.5 m, the factor behind the conversions between degrees and metres below.
constexpr double kEarth = 6378137.0;
constexpr double kDeg = kPi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so a caller cannot count on
// unit length for it.
Vec3 normalise(const Vec3& a) {
    const double n = norm(a);
    return n > 0 ? scale(a, 1.0 / n) : a;
}
Vec3 apply(const Mat3& m, const Vec3& p) {
    return {m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2],
            m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2],
            m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2]};
}
// The sums accumulate into `r`, which has to start at zero. The product applies `b` first and then
// `a`.
Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Needs at least one point: an empty span would give NaN coordinates. The callers here check for
// three points first.
Vec3 centroid(std::span<const Vec3> points) {
    Vec3 c{0, 0, 0};
    for (const Vec3& p : points) c = add(c, p);
    return scale(c, 1.0 / static_cast<double>(points.size()));
}

// The callers' values are products and blends of non-negative numbers, so the upper bound is the
// one that has to be capped before the cast.
std::uint8_t byte_of(double v) { return saturating_cast<std::uint8_t>(std::min(v, 255.0)); }

// ---- the car in its body frame (x forward, y right, z down), scaled and oriented once ----------

constexpr Rgba8 kBody{216, 51, 48, 255};
constexpr Rgba8 kGlass{40, 51, 68, 255};
constexpr Rgba8 kTyre{21, 23, 27, 255};
constexpr Rgba8 kHub{156, 164, 174, 255};
constexpr Rgba8 kHeadlight{242, 238, 210, 255};
constexpr Rgba8 kTail{142, 24, 24, 255};
constexpr Rgba8 kBox{29, 32, 38, 255};

// A cross-section of the body at `x`: the height of its top edge, then the half-widths at the
// bottom and at the top. Heights are stored positive and negated on use, because z points down in
// the body frame.
struct Station {
    double x, top, lower, upper;
};
// Ordered from the front (x = 2.05) to the rear (x = -2.05). The body loop joins each station to
// the next one, so the order matters, and the first and last entries also shape the end faces.
constexpr Station kStations[8] = {
    {2.05, 0.52, 0.82, 0.78},  {1.80, 0.70, 0.88, 0.84},  {0.95, 0.82, 0.90, 0.86},
    {0.42, 1.32, 0.90, 0.70},  {-0.62, 1.36, 0.90, 0.70}, {-1.30, 1.00, 0.90, 0.80},
    {-1.88, 0.94, 0.86, 0.80}, {-2.05, 0.54, 0.82, 0.76},
};
struct TopLook {
    Rgba8 colour;
    float specular;
};
// Entry k covers the top panel between stations k and k + 1, hence seven looks for eight stations.
// The two glass entries are the slopes up to the roof (k = 2) and down from it (k = 4).
constexpr TopLook kTops[7] = {{kBody, 0.55f},  {kBody, 0.55f}, {kGlass, 0.90f}, {kBody, 0.60f},
                              {kGlass, 0.85f}, {kBody, 0.55f}, {kBody, 0.50f}};
// Heights above the ground in metres: the underside of the body, and the line where the painted
// side gives way to the side glass.
constexpr double kFloor = 0.16;
constexpr double kBelt = 0.82;
// A point in the middle of the body, 0.7 m above the ground. `orient_face` turns the body panels
// away from it, which the culling in `shade_faces` relies on.
const Vec3 kInside{0.0, 0.0, -0.7};

std::vector<Face3d> car_body_frame() {
    std::vector<Face3d> out;
    // The exact count: 7 top panels, 20 side panels, 2 ends, 4 lights, 5 boxes of 6 faces and 4
    // wheels of 15 faces make 123.
    out.reserve(123);
    auto face = [&](std::vector<Vec3> pts, const Vec3& ref, Rgba8 c, float s) {
        out.push_back(orient_face(std::move(pts), ref, c, s));
    };
    for (int k = 0; k < 7; ++k) {
        const Station& a = kStations[k];
        const Station& b = kStations[k + 1];
        face({{a.x, -a.upper, -a.top},
              {a.x, a.upper, -a.top},
              {b.x, b.upper, -b.top},
              {b.x, -b.upper, -b.top}},
             kInside, kTops[k].colour, kTops[k].specular);
        for (const double side : {-1.0, 1.0}) {
            // Both stations must rise above the belt line for the side to be split into paint and
            // glass. That holds for k = 3, 4 and 5; at k = 2 the front station is 0.82 high, so
            // the side stays one painted panel.
            if (a.top > 0.84 && b.top > 0.84) {
                face({{a.x, side * a.lower, -kFloor},
                      {b.x, side * b.lower, -kFloor},
                      {b.x, side * b.lower, -kBelt},
                      {a.x, side * a.lower, -kBelt}},
                     kInside, kBody, 0.55f);
                face({{a.x, side * a.lower, -kBelt},
                      {b.x, side * b.lower, -kBelt},
                      {b.x, side * b.upper, -b.top},
                      {a.x, side * a.upper, -a.top}},
                     kInside, kGlass, 0.85f);
            } else {
                face({{a.x, side * a.lower, -kFloor},
                      {b.x, side * b.lower, -kFloor},
                      {b.x, side * b.upper, -b.top},
                      {a.x, side * a.upper, -a.top}},
                     kInside, kBody, 0.55f);
            }
        }
    }
    // Closes the body at the first and last station; each cap takes the shine of the top panel
    // next to it.
    for (const auto& [st, shine] :
         {std::pair{kStations[0], 0.55f}, std::pair{kStations[7], 0.50f}}) {
        face({{st.x, -st.lower, -kFloor},
              {st.x, st.lower, -kFloor},
              {st.x, st.upper, -st.top},
              {st.x, -st.upper, -st.top}},
             kInside, kBody, shine);
    }
    // Lights: quads just outside the front and rear faces.
    for (const double side : {-1.0, 1.0}) {
        // At x = 2.06 the quad stands 1 cm ahead of the front face at 2.05, so it does not share
        // that face's plane and its mean depth is smaller when seen from the front.
        face({{2.06, side * 0.30, -0.36},
              {2.06, side * 0.62, -0.36},
              {2.06, side * 0.62, -0.47},
              {2.06, side * 0.30, -0.47}},
             kInside, kHeadlight, 0.90f);
    }
    for (const double side : {-1.0, 1.0}) {
        face({{-2.06, side * 0.34, -0.40},
              {-2.06, side * 0.66, -0.40},
              {-2.06, side * 0.66, -0.50},
              {-2.06, side * 0.34, -0.50}},
             kInside, kTail, 0.70f);
    }
    // `box_faces` orients each face from the box's own centre. `kInside` would be the wrong
    // reference for parts that stick out of the body, since the sides toward the car would be
    // turned inward.
    auto boxes = [&](const Vec3& a, const Vec3& b, float s) {
        for (Face3d& f : box_faces(a, b, s)) out.push_back(std::move(f));
    };
    for (const double side : {-1.0, 1.0})
        boxes({0.62, side * 0.85, -0.92}, {0.78, side * 0.95, -1.00}, 0.40f);
    boxes({-2.14, -0.82, -1.05}, {-1.92, 0.82, -1.12}, 0.50f);
    for (const double side : {-1.0, 1.0})
        boxes({-2.02, side * 0.59, -0.94}, {-1.94, side * 0.65, -1.05}, 0.30f);
    // Wheels: a 12-sided tyre around an axle along y, from the front-most point at 30° steps.
    constexpr double kCentres[4][2] = {
        {1.3325, 0.8}, {1.3325, -0.8}, {-1.3325, 0.8}, {-1.3325, -0.8}};
    for (const auto& c : kCentres) {
        const double side = c[1] > 0 ? 1.0 : -1.0;
        // The wheel's own centre is the reference for its faces, for the same reason as with the
        // boxes. Its height of 0.31 equals the tyre radius, so the tyre touches the ground at z =
        // 0.
        const Vec3 centre{c[0], c[1], -0.31};
        // Twelve points of a circle of radius `r` in the plane at `y`. Both tyre rings start at
        // the same angle, so equal indices face each other and can be joined into tread quads.
        auto ring = [&](double r, double y) {
            std::vector<Vec3> pts;
            for (int k = 0; k < 12; ++k) {
                const double a = k * kPi / 6.0;
                pts.push_back({c[0] + r * std::cos(a), y, -0.31 - r * std::sin(a)});
            }
            return pts;
        };
        const std::vector<Vec3> inner = ring(0.31, side * (0.8 - 0.12));
        const std::vector<Vec3> outer = ring(0.31, side * (0.8 + 0.12));
        for (int k = 0; k < 12; ++k) {
            // Wraps the last step round to the first point: after 11 comes 0, which closes the
            // tread.
            const int n = (k + 1) % 12;
            face({inner[k], inner[n], outer[n], outer[k]}, centre, kTyre, 0.15f);
        }
        face(outer, centre, kTyre, 0.15f);
        face(inner, centre, kTyre, 0.15f);
        // The hub disc lies 0.012 m beyond the tyre's outer side, so its mean depth puts it in
        // front of the tyre when the wheel is seen from outside.
        face(ring(0.18, side * (0.8 + 0.132)), centre, kHub, 0.60f);
    }
    // The model's 4.1 m × 1.8 m become 4.0 m × 1.9 m; the scaling keeps the faces outward.
    for (Face3d& f : out)
        for (Vec3& p : f.points) p = {p[0] * 4.0 / 4.1, p[1] * 1.9 / 1.8, p[2]};
    return out;
}

// Built on the first call and shared from then on. The faces stay in the body frame;
// `car_faces_at` rotates copies of them for each frame.
const std::vector<Face3d>& car_body() {
    static const std::vector<Face3d> faces = car_body_frame();
    return faces;
}

// The next face of the drawing, reusing a slot (and its points' storage) when there is one.
Face3d& next_face(Scene3dDrawing& d) {
    // Growing the list can move its elements, so a reference returned earlier must not be used
    // after a further call.
    if (d.face_count == d.faces.size()) d.faces.emplace_back();
    Face3d& f = d.faces[d.face_count++];
    // Only the points are cleared. Colour, specular, solid and outline still hold what an earlier
    // frame left in the slot, so the caller has to set all four.
    f.points.clear();
    return f;
}

// Writes the rotated car into `faces` from index `start` on. The list grows when it is too short
// but is never shortened, so entries past the car may be left over from an earlier frame and the
// caller must keep the valid count itself.
void car_faces_at(const Mat3& m, std::vector<Face3d>& faces, std::size_t start) {
    const std::vector<Face3d>& body = car_body();
    if (faces.size() < start + body.size()) faces.resize(start + body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const Face3d& src = body[i];
        Face3d& dst = faces[start + i];
        // Resizing in place keeps the storage of a slot that held a face before, so frames with
        // the same layout allocate nothing here.
        dst.points.resize(src.points.size());
        for (std::size_t k = 0; k < src.points.size(); ++k) dst.points[k] = apply(m, src.points[k]);
        dst.colour = src.colour;
        dst.specular = src.specular;
        dst.solid = src.solid;
        dst.outline = src.outline;
    }
}

std::string network_text(std::string_view detail) {
    return std::string(tr("réseau : ", "network: ")) + std::string(detail);
}

// Compensated running sum: adding and taking away values keeps its error at the values' scale.
struct RunningSum {
    // `s` is the plain running total and `c` gathers the low-order parts that rounding drops from
    // it.
    double s = 0, c = 0;
    void add(double x) {
        const double t = s + x;
        // The smaller operand is the one that loses digits, so the lost part is recovered from it.
        // With s = 1e16 and x = 1 the sum t stays 1e16, and (s - t) + x puts the missing 1 into
        // `c`.
        if (std::fabs(s) >= std::fabs(x)) {
            c += (s - t) + x;
        } else {
            c += (x - t) + s;
        }
        s = t;
    }
    // The correction is added only when the value is read; folding it into `s` earlier would round
    // it away again.
    double value() const { return s + c; }
};

// Whole seconds, rounded toward zero: 4.9 s counts as 4. A test for more than 4.0 therefore first
// passes at 5 s, and a test for at least 20.0 at 20 s.
double age_seconds(Scene3dClock::time_point now, Scene3dClock::time_point then) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
}

constexpr std::string_view kJobInterrupted = "tâche interrompue";

// Collects a job's outcome without waiting. A value goes to `store` and clears the error, a
// failure replaces the error and leaves earlier data alone, and a worker that ended without a
// result leaves the interrupted text. In all three cases the job is dropped, which is what allows
// another one to start; a job still running is left untouched.
template <class T, class Store>
void poll_job(std::optional<Job<T>>& job, std::optional<std::string>& error, Store store) {
    if (!job) return;
    if (std::optional<Result<T>> r = job->rx.try_recv()) {
        if (*r) {
            store(std::move(r->value()));
            error.reset();
        } else {
            error = r->error();
        }
        job.reset();
        return;
    }
    // Looked at only after the attempt to receive, so a worker that delivered its result and then
    // ended counts as finished, not as interrupted.
    if (job->rx.disconnected()) {
        job.reset();
        // Into the text kept from the last failure: a job that keeps failing the same way (each
        // retry) allocates nothing.
        const std::string_view text = job_interrupted_text();
        if (error) {
            error->assign(text);
        } else {
            error.emplace(text);
        }
    }
}

// The start rule shared by the relief and buildings jobs.
bool may_start(bool needed, bool pending, bool requested, double moved, double max_move,
               const std::optional<Scene3dClock::time_point>& at, Scene3dClock::time_point now) {
    // One job at a time, and none while the data at hand still serves.
    if (!needed || pending) return false;
    // The first request goes out at once. Later ones wait until the car has moved more than
    // `max_move` or 20 s have passed since the last start, so a failing service is not asked again
    // on each frame.
    if (!requested) return true;
    if (moved > max_move || !at) return true;
    return age_seconds(now, *at) >= 20.0;
}

}  // namespace

// ---- Camera and faces ---------------------------------------------------------------------------

std::optional<ProjectedPoint> project_point(const ViewCamera& camera, const Vec3& p) {
    // The offset from the eye is split along the camera's forward, right and up vectors. They must
    // be unit length and perpendicular for the depth and the screen position to be true.
    const Vec3 d = sub(p, camera.eye);
    const double depth = dot(d, camera.forward);
    // Points behind the camera or within 5 cm of it have no usable projection. Written as a
    // negated comparison so that a NaN depth is refused as well.
    if (!(depth > 0.05)) return std::nullopt;
    ProjectedPoint out;
    // Perspective division: with a focal length of 500, a point 2 m to the right at a depth of 10
    // m lands 100 units right of the centre. The vertical term is subtracted because screen y
    // grows downward.
    out.screen = {
        static_cast<float>(camera.centre[0] + camera.focal * dot(d, camera.right) / depth),
        static_cast<float>(camera.centre[1] - camera.focal * dot(d, camera.up) / depth)};
    out.depth = depth;
    return out;
}

std::vector<std::array<float, 2>> screen_points(std::span<const ProjectedPoint> projected) {
    std::vector<std::array<float, 2>> out;
    out.reserve(projected.size());
    for (const ProjectedPoint& p : projected) out.push_back(p.screen);
    return out;
}

// Makes the face's normal, taken from its first three points, point away from `reference` by
// reversing the point order when it does not. The centroid gives the outward direction. If the
// first three points lie on one line the normal is zero and the order stays as given.
Face3d orient_face(std::vector<Vec3> points, const Vec3& reference, Rgba8 colour, float specular) {
    if (points.size() >= 3) {
        const Vec3 n = cross(sub(points[1], points[0]), sub(points[2], points[0]));
        if (dot(n, sub(centroid(points), reference)) < 0)
            std::reverse(points.begin(), points.end());
    }
    return Face3d{std::move(points), colour, specular, true, false};
}

// `a` and `b` are opposite corners in any order: each face is oriented from the midpoint, so a
// corner list that winds the wrong way is put right by `orient_face`.
std::vector<Face3d> box_faces(const Vec3& a, const Vec3& b, float specular) {
    const Vec3 c = scale(add(a, b), 0.5);
    const double x0 = a[0], x1 = b[0], y0 = a[1], y1 = b[1], z0 = a[2], z1 = b[2];
    std::vector<Face3d> out;
    out.reserve(6);
    for (const double z : {z0, z1})
        out.push_back(
            orient_face({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, c, kBox, specular));
    for (const double y : {y0, y1})
        out.push_back(
            orient_face({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, c, kBox, specular));
    for (const double x : {x0, x1})
        out.push_back(
            orient_face({{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}}, c, kBox, specular));
    return out;
}

std::vector<Face3d> car_model_faces(const Mat3& m) {
    std::vector<Face3d> out;
    car_faces_at(m, out, 0);
    return out;
}

void car_model_faces_into(const Mat3& m, std::vector<Face3d>& out) {
    // Cuts off extra entries first, because `car_faces_at` never shortens the list and this
    // function's result must hold the car's faces and nothing else.
    if (out.size() > car_body().size()) out.resize(car_body().size());
    car_faces_at(m, out, 0);
}

// Fills a flat paint list: projected points in one array, and items that refer to them by first
// index and count. Faces that are degenerate, turned away or partly behind the camera are left
// out, and the rest are sorted for painting from far to near. The lists are cleared but keep their
// storage.
void shade_faces(const ViewCamera& camera, std::span<const Face3d> faces, FacePaintList& out) {
    // Unit vector toward the light, which stands south-west and above in the east, north, up
    // frame. Its length of 1 lets the dot products with unit normals serve directly as cosines.
    static const Vec3 light{-0.35045588917675863, -0.45058614322726115, 0.8210680832141203};
    out.points.clear();
    out.items.clear();
    // Room for every face at once: the faces in front change with the camera, never their count.
    std::size_t points = 0;
    for (const Face3d& f : faces) points += f.points.size();
    out.points.reserve(points);
    out.items.reserve(faces.size());
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        const Face3d& f = faces[fi];
        if (f.points.size() < 3) continue;
        Vec3 n = cross(sub(f.points[1], f.points[0]), sub(f.points[2], f.points[0]));
        const double len = norm(n);
        // A face without area has no normal; going on would divide by a length near zero.
        if (len < 1e-12) continue;
        n = scale(n, 1.0 / len);
        const Vec3 c = centroid(f.points);
        std::array<double, 3> rgb{static_cast<double>(f.colour.r), static_cast<double>(f.colour.g),
                                  static_cast<double>(f.colour.b)};
        Rgba8 colour;
        if (f.solid) {
            const Vec3 v = normalise(sub(camera.eye, c));
            // A solid face whose outward normal points away from the eye is hidden by the rest of
            // its body and is skipped. This works only for faces wound by `orient_face`; the wrong
            // winding would show the far side instead.
            if (dot(n, v) <= 0) continue;
            // A face turned to the light gets 0.42 + 0.58 = 1, and one turned away keeps the 0.42
            // of ambient light.
            const double diffuse = std::min(0.42 + 0.58 * std::max(dot(n, light), 0.0), 1.0);
            // Half-way direction between the eye and the light. The highlight peaks where the
            // normal matches it, and the exponent of 24 keeps it narrow.
            const Vec3 h = normalise(add(v, light));
            const double s = std::clamp(
                0.8 * static_cast<double>(f.specular) * std::pow(std::max(dot(n, h), 0.0), 24.0),
                0.0, 1.0);
            std::array<std::uint8_t, 3> out_rgb{};
            for (int k = 0; k < 3; ++k) {
                const double b1 = byte_of(diffuse * rgb[k]);
                // The highlight moves the colour toward white by the share `s`. A body panel with
                // specular 0.55 has at most s = 0.44, so a channel at 100 rises to 100 + 0.44 ×
                // 155, about 168.
                out_rgb[k] = byte_of(b1 + s * (255.0 - b1));
            }
            colour = {out_rgb[0], out_rgb[1], out_rgb[2], 255};
        } else {
            // Faces not marked solid have no dependable winding, so they are neither culled nor
            // given a highlight, and the absolute cosine lights both sides alike.
            const double diffuse = std::min(0.55 + 0.45 * std::fabs(dot(n, light)), 1.0);
            colour = {byte_of(diffuse * rgb[0]), byte_of(diffuse * rgb[1]),
                      byte_of(diffuse * rgb[2]), 255};
        }
        // Remembered so that the points already appended can be taken back if a later corner
        // cannot be projected.
        const std::size_t first = out.points.size();
        double depth = 0;
        bool in_front = true;
        for (const Vec3& p : f.points) {
            const std::optional<ProjectedPoint> q = project_point(camera, p);
            if (!q) {
                // One corner without a projection drops the whole face; polygons are not clipped
                // at the near limit.
                in_front = false;
                break;
            }
            out.points.push_back(q->screen);
            depth += q->depth;
        }
        if (!in_front) {
            out.points.resize(first);
            continue;
        }
        FacePaintList::Item item;
        item.first = static_cast<std::uint32_t>(first);
        item.count = static_cast<std::uint32_t>(f.points.size());
        item.colour = colour;
        item.outline = f.outline;
        // The mean corner depth is the one sort key for painting. It cannot be NaN, since
        // `project_point` refuses such depths, so the comparison below is a valid ordering.
        item.depth = depth / static_cast<double>(f.points.size());
        // The index in the input breaks ties. `std::sort` is not stable, and without this, faces
        // of equal depth could swap places between frames.
        item.input = static_cast<std::uint32_t>(fi);
        out.items.push_back(item);
    }
    // Far to near; equal depths keep their input order (std::sort allocates nothing).
    std::sort(out.items.begin(), out.items.end(),
              [](const FacePaintList::Item& a, const FacePaintList::Item& b) {
                  if (a.depth != b.depth) return a.depth > b.depth;
                  return a.input < b.input;
              });
}

// Gives 0 with fewer than two times and when no nearest sample is found, so a caller must still
// check the index against its own array, which may be empty.
std::size_t nearest_time_index(std::span<const double> time, double t) {
    if (time.size() < 2) return 0;
    return nearest_sample(time, t).value_or(0);
}

// Uses the first channel of that name. The result is empty when there is none, when its time base
// has fewer than two samples, or when the nearest sample is absent or not finite, which lets
// callers chain fallbacks with plain tests.
std::optional<double> nearest_channel_value(const SessionData& session, std::string_view name,
                                            double t) {
    const Channel* ch = nullptr;
    for (const Channel& c : session.channels) {
        if (c.name == name) {
            ch = &c;
            break;
        }
    }
    if (ch == nullptr) return std::nullopt;
    // A channel on a time base of its own is read there: by the session's index its value would
    // belong to another instant.
    const std::span<const double> time = channel_time(session, *ch);
    if (time.size() < 2) return std::nullopt;
    const std::size_t i = nearest_time_index(time, t);
    // A channel can have fewer values than its time base has entries, so the index is checked
    // against the values as well.
    if (i >= ch->values.size() || !std::isfinite(ch->values[i])) return std::nullopt;
    return ch->values[i];
}

// ---- Ground imagery and buildings ---------------------------------------------------------------

TilePosition tile_position(double latitude, double longitude, std::int32_t zoom) {
    // Web Mercator: the world is 2^zoom tiles on a side. The fractional part of x and y is the
    // position inside the tile, and x0 and y0 are the tile's own numbers.
    const double n = std::ldexp(1.0, zoom);
    const double phi = latitude * kDeg;
    TilePosition p;
    // x runs from 0 at longitude -180 to n at +180: at zoom 1, longitude 0 gives 2 × 180 / 360 =
    // 1.
    p.x = n * (longitude + 180.0) / 360.0;
    // y runs downward from north to south: at zoom 1 the equator gives 2 × (1 - 0) / 2 = 1. The
    // formula has no finite value at the poles.
    p.y = n * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0;
    p.x0 = saturating_cast<std::int64_t>(std::floor(p.x));
    p.y0 = saturating_cast<std::int64_t>(std::floor(p.y));
    return p;
}

double ground_metres_per_pixel(double latitude, std::int32_t zoom) {
    return std::cos(latitude * kDeg) * 156543.033928 / std::ldexp(1.0, zoom);
}

http::ClientOptions scene3d_tile_options(const Scene3dServices& services) {
    // Starting from the shared options keeps what a job has put there, above all its stop handle;
    // the tile limits are then laid over them.
    http::ClientOptions o = services.geo.http;
    o.total_timeout = services.tile_timeout;
    o.max_body_bytes = services.tile_body_cap;
    o.user_agent = std::string(kMapTilerUserAgent);
    return o;
}

http::ClientOptions scene3d_overpass_options(const Scene3dServices& services) {
    http::ClientOptions o = services.geo.http;
    o.total_timeout = services.overpass_timeout;
    o.max_body_bytes = services.overpass_body_cap;
    o.user_agent = std::string(kMapTilerUserAgent);
    return o;
}

// Builds one image from the 3 × 3 tiles around the position's own tile. The info records the
// position, the scale and the pixel where the position falls, which is what the drawing needs
// later to lay the image under a car that has moved on.
Result<GroundImagery> fetch_ground_imagery(const Scene3dServices& services, std::int32_t zoom,
                                           GroundSource source, std::string_view key,
                                           double latitude, double longitude) {
    const TilePosition tp = tile_position(latitude, longitude, zoom);
    GroundImagery out;
    out.info.latitude = latitude;
    out.info.longitude = longitude;
    out.info.zoom = zoom;
    out.info.source = source;
    out.info.metres_per_pixel = ground_metres_per_pixel(latitude, zoom);
    // The position's pixel in the joined image, whose left edge is tile x0 - 1. For tp.x = 100.25
    // that edge is tile 99, so the pixel is 1.25 × 256 = 320. The result lies in the middle tile,
    // between 256 and 512.
    out.info.centre_x = (tp.x - static_cast<double>(tp.x0 - 1)) * 256.0;
    out.info.centre_y = (tp.y - static_cast<double>(tp.y0 - 1)) * 256.0;
    if (source == GroundSource::Vector) {
        GeoServices geo = services.geo;
        // The vector fetch takes its HTTP options from the geo services, so the tile timeout and
        // size cap have to be placed there.
        geo.http = scene3d_tile_options(services);
        Result<GroundImage> img =
            fetch_vector_tile(geo, tp.x0 - 1, tp.y0 - 1, static_cast<std::uint32_t>(zoom), 3, 256,
                              key, out.info.metres_per_pixel, render_vector_ground);
        if (!img) return fail(img.error());
        // The buffer is read later as a square of this exact size, so an image of other dimensions
        // is refused here.
        if (img->width != kGroundSide || img->height != kGroundSide ||
            img->rgba.size() != std::size_t{kGroundSide} * kGroundSide * 4) {
            return fail(std::string(tr("aucune tuile carto", "no map tile")));
        }
        out.rgba = std::move(img->rgba);
        return out;
    }
    const http::ClientOptions options = scene3d_tile_options(services);
    // Starting from zeros leaves the place of a tile that could not be fetched fully transparent.
    out.rgba.assign(std::size_t{kGroundSide} * kGroundSide * 4, 0);
    const double n = std::ldexp(1.0, zoom);
    std::optional<std::string> last_error;
    bool placed = false;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const std::int64_t x = tp.x0 - 1 + j;
            // Rows run southward, so i = 0 is the tile north of the centre one.
            const std::int64_t y = tp.y0 - 1 + i;
            // At the edge of the world the neighbour tiles do not exist. They are skipped, not
            // wrapped round to the other side, and do not count as errors.
            if (x < 0 || y < 0 || static_cast<double>(x) >= n || static_cast<double>(y) >= n)
                continue;
            const std::string z = std::to_string(zoom), xs = std::to_string(x),
                              ys = std::to_string(y);
            // The two services order their paths differently: zoom, column, row for the map and
            // zoom, row, column for the imagery.
            const std::string url =
                source == GroundSource::Map
                    ? services.osm_origin + "/" + z + "/" + xs + "/" + ys + ".png"
                    : services.imagery_origin +
                          "/ArcGIS/rest/services/World_Imagery/MapServer/tile/" + z + "/" + ys +
                          "/" + xs;
            Result<http::Response> r = http::get(url, {}, options);
            if (!r) {
                // A failed tile does not stop the others; its text is kept in case no tile at all
                // can be placed.
                last_error = network_text(r.error());
                continue;
            }
            if (r->status < 200 || r->status >= 300) {
                last_error = "tuile : HTTP " + std::to_string(r->status);
                continue;
            }
            Result<std::vector<std::uint8_t>> tile = tiles::decode_tile(r->body);
            // The copy below reads 256 rows of 256 RGBA pixels, so a tile of any other size must
            // not reach it.
            if (!tile || tile->size() != std::size_t{256} * 256 * 4) continue;
            for (std::size_t row = 0; row < 256; ++row) {
                // Tile row i and column j shift the target by whole tiles: for i = 1, j = 2 and
                // row 10 the pixels go to image row 266, starting at column 512.
                const std::size_t dst = ((static_cast<std::size_t>(i) * 256 + row) * kGroundSide +
                                         static_cast<std::size_t>(j) * 256) *
                                        4;
                std::copy_n(tile->data() + row * 256 * 4, 256 * 4, out.rgba.data() + dst);
            }
            placed = true;
        }
    }
    // One placed tile is enough for success. With none, the last network or HTTP error is reported
    // when there was one, else the general text.
    if (!placed) {
        if (last_error) return fail(std::move(*last_error));
        return fail(std::string(tr("aucune tuile carto", "no map tile")));
    }
    return out;
}

// Asks for the ways tagged as buildings within `radius` metres, with their coordinates inlined,
// and at most 600 of them. Six decimals of a degree are about 0.11 m of latitude.
std::string overpass_query(double latitude, double longitude, double radius) {
    return "[out:json][timeout:25];way[\"building\"](around:" + format_f64(radius) + "," +
           format_fixed(latitude, 6) + "," + format_fixed(longitude, 6) + ");out geom 600;";
}

// Reads the number at the start of a free-text tag and stops at the first other character, with a
// comma taken as the decimal point: "12,5 m" gives 12.5. Text that starts with anything else, even
// a space, gives nothing.
std::optional<double> parse_tag_number(std::string_view text) {
    std::string s;
    for (const char c : text) {
        const char d = c == ',' ? '.' : c;
        if ((d >= '0' && d <= '9') || d == '-' || d == '.') {
            s.push_back(d);
        } else {
            break;
        }
    }
    if (s.empty()) return std::nullopt;
    const std::optional<double> v = parse_f64(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Takes the tagged height first, then the number of levels at 3 m each, then 5 m. Three levels
// give 9 m. A height that cannot be read falls through to the levels. The clamps keep absurd tags
// from producing flat or endless towers.
double building_height(const json::Value* tags) {
    if (tags != nullptr && tags->is_object()) {
        if (const json::Value* h = tags->find("height"); h != nullptr && h->is_string()) {
            if (const std::optional<double> v = parse_tag_number(h->as_string()))
                return std::clamp(*v, 2.0, 400.0);
        }
        if (const json::Value* l = tags->find("building:levels"); l != nullptr && l->is_string()) {
            if (const std::optional<double> v = parse_tag_number(l->as_string()))
                return std::clamp(3.0 * *v, 2.5, 400.0);
        }
    }
    return 5.0;
}

// Footprints become metres east and north of the given position, which is stored in the set so
// that the drawing can shift them to wherever the car is. Elements that are not ways, lack a
// geometry or keep fewer than three corners are skipped without failing the rest.
Result<BuildingSet> parse_buildings(std::string_view body, double latitude, double longitude) {
    Result<json::Value> doc = json::parse(body);
    if (!doc) {
        return fail(std::string(tr("réponse illisible : ", "unreadable response: ")) + doc.error());
    }
    const json::Value* elements = doc->is_object() ? doc->find("elements") : nullptr;
    if (elements == nullptr || !elements->is_array()) {
        return fail(
            std::string(tr("réponse sans « elements »", "response without \u201celements\u201d")));
    }
    BuildingSet set;
    set.latitude = latitude;
    set.longitude = longitude;
    const double k = kDeg * kEarth;
    // One cosine, taken at the query position, serves the whole set. The drawing uses the same
    // latitude when it shifts the set, so both conversions agree.
    const double cos_lat = std::cos(latitude * kDeg);
    for (const json::Value& e : elements->as_array()) {
        if (!e.is_object()) continue;
        const json::Value* type = e.find("type");
        const json::Value* geometry = e.find("geometry");
        if (type == nullptr || !type->is_string() || type->as_string() != "way") continue;
        if (geometry == nullptr || !geometry->is_array()) continue;
        Building b;
        for (const json::Value& item : geometry->as_array()) {
            if (!item.is_object()) continue;
            const json::Value* lat = item.find("lat");
            const json::Value* lon = item.find("lon");
            if (lat == nullptr || lon == nullptr || !lat->is_number() || !lon->is_number())
                continue;
            b.footprint.push_back(
                {(lon->as_double() - longitude) * k * cos_lat, (lat->as_double() - latitude) * k});
        }
        if (b.footprint.size() >= 2) {
            const auto& first = b.footprint.front();
            const auto& last = b.footprint.back();
            // A closed way repeats its first corner at the end. It is dropped when it lies within
            // 1 cm, since the drawing closes the outline itself and would otherwise add a wall of
            // no width.
            if (std::fabs(last[0] - first[0]) <= 0.01 && std::fabs(last[1] - first[1]) <= 0.01)
                b.footprint.pop_back();
        }
        // Checked after the closing corner is gone: a way of three entries whose last repeats the
        // first has two real corners and encloses nothing.
        if (b.footprint.size() < 3) continue;
        b.height = building_height(e.find("tags"));
        set.buildings.push_back(std::move(b));
    }
    return set;
}

Result<BuildingSet> fetch_buildings(const Scene3dServices& services, double latitude,
                                    double longitude, double radius) {
    // The query holds brackets, quotes and semicolons, so it has to be percent-encoded to travel
    // in the URL.
    const std::string url = services.overpass_origin + "/api/interpreter?data=" +
                            percent_encode(overpass_query(latitude, longitude, radius));
    Result<http::Response> r = http::get(url, {}, scene3d_overpass_options(services));
    if (!r) return fail(network_text(r.error()));
    if (r->status < 200 || r->status >= 300)
        return fail("Overpass : HTTP " + std::to_string(r->status));
    // A view of the reply's bytes, not a copy; `r` keeps them alive until parsing has returned.
    const std::string_view body(reinterpret_cast<const char*>(r->body.data()), r->body.size());
    return parse_buildings(body, latitude, longitude);
}

// ---- Smoothed track
// ------------------------------------------------------------------------------

void smooth_track(std::span<const double> time, std::span<const double> lat,
                  std::span<const double> lon, std::span<const double> valid, double smoothing_ms,
                  std::vector<double>& out_lat, std::vector<double>& out_lon) {
    // A centred moving average over time, in one pass with two moving edges. Both outputs have one
    // entry per time, NaN where the sample itself is unusable, so indices stay shared with the
    // time base. The times must be ascending, because the edges only move forward.
    const std::size_t n = time.size();
    out_lat.assign(n, kNaN);
    out_lon.assign(n, kNaN);
    // A null pointer means there is no validity channel, whereas a non-null pointer with size 0
    // means the channel exists and marks nothing as valid. `scene3d_car_pose` depends on this
    // difference.
    const bool has_valid = valid.data() != nullptr;
    // Usable samples have finite coordinates, are not exactly (0, 0), which counts as no fix, and
    // are not flagged 0 by the validity channel. Arrays shorter than the time base make the
    // remaining samples unusable.
    auto ok = [&](std::size_t j) {
        if (j >= lat.size() || j >= lon.size()) return false;
        if (has_valid && (j >= valid.size() || valid[j] == 0.0)) return false;
        const double a = lat[j], b = lon[j];
        return std::isfinite(a) && std::isfinite(b) && !(a == 0.0 && b == 0.0);
    };
    std::size_t first = n;
    for (std::size_t j = 0; j < n; ++j) {
        if (ok(j)) {
            first = j;
            break;
        }
    }
    if (first == n) return;
    // The sums hold offsets from the first usable sample. These are tiny next to the coordinates
    // themselves, so the mean keeps more digits.
    const double lat0 = lat[first], lon0 = lon[first];
    // Both window edges taken with the same tolerance: a sample on an edge counts on both sides or
    // on neither, so the mean is not pulled toward one side by the rounding of its time.
    const double h = smoothing_ms / 1000.0 * 0.5 + time_tie_tolerance(time);
    RunningSum sum_lat, sum_lon;
    std::size_t count = 0, lo = first, hi = first;
    for (std::size_t i = first; i < n; ++i) {
        if (!ok(i)) continue;
        const double t = time[i];
        // Takes in the samples up to the window's late edge. `hi` is one past the last sample seen
        // and never goes back, so the whole pass is linear in the number of samples.
        while (hi < n && time[hi] <= t + h) {
            if (ok(hi)) {
                sum_lat.add(lat[hi] - lat0);
                sum_lon.add(lon[hi] - lon0);
                ++count;
            }
            ++hi;
        }
        while (lo < hi && time[lo] < t - h) {
            if (ok(lo)) {
                // Removal uses the same test and the same offset as the addition did; if the two
                // differed, the sums and `count` would drift apart.
                sum_lat.add(-(lat[lo] - lat0));
                sum_lon.add(-(lon[lo] - lon0));
                --count;
            }
            ++lo;
        }
        // Protects the division below; the outputs keep their NaN.
        if (count == 0) continue;
        const double c = static_cast<double>(count);
        out_lat[i] = lat0 + sum_lat.value() / c;
        out_lon[i] = lon0 + sum_lon.value() / c;
    }
}

namespace {

// The first channel of that name. The pointer refers into the session's list and is good only
// while that list is unchanged.
const Channel* channel_named(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

namespace {

// The time base of the track: the latitude's own when it has one, else the session's.
std::span<const double> track_time(const SessionData& session) {
    const Channel* lat = channel_named(session, "gps_lat");
    return lat != nullptr ? channel_time(session, *lat)
                          : std::span<const double>(session.time.data(), session.time.size());
}

// The key's parts that identify the data, without the source text.
void fill_track_key(const SessionData& session, TrackKey& k) {
    const std::span<const double> time = track_time(session);
    k.count = time.size();
    k.time = time.data();
    const Channel* lat = channel_named(session, "gps_lat");
    const Channel* lon = channel_named(session, "gps_lng");
    const Channel* valid = channel_named(session, "gps_valid");
    // The fingerprint covers the values themselves, so that new data placed in a buffer with the
    // same address and length can still be told apart.
    XyKey64 h;
    for (const Channel* c : {lat, lon, valid}) {
        if (c == nullptr) {
            // An absent channel adds a fixed marker, so that, for instance, a missing longitude
            // and a missing validity flag do not hash alike.
            h.integer(0x9e3779b97f4a7c15ull);
            continue;
        }
        const std::size_t n = c->values.size();
        h.integer(n);
        // At most a bounded number of values per channel is hashed, however long it is, because
        // the key is computed again for each pose. With 1000 values the step is 15: indices 0, 15,
        // … 990 are taken, and the last value, 999, is added after the loop.
        const std::size_t step = std::max<std::size_t>(1, n / 64);
        for (std::size_t i = 0; i < n; i += step) h.number(c->values[i]);
        if (n > 0) h.number(c->values[n - 1]);
    }
    k.lat = lat ? lat->values.data() : nullptr;
    k.lon = lon ? lon->values.data() : nullptr;
    k.lat_size = lat ? lat->values.size() : 0;
    k.lon_size = lon ? lon->values.size() : 0;
    k.fingerprint = h.value();
}

// Whether `key` was made from this session, without copying its source text.
bool same_track(const TrackKey& key, const SessionData& session) {
    // The plain text comparison comes first and avoids hashing the channels when the source
    // differs.
    if (key.source != session.source) return false;
    TrackKey now;
    fill_track_key(session, now);
    now.source = {};
    // A copy of the key without its source, matched against a key that has none either. A field
    // newly set in `fill_track_key` has to be copied here too, or the two would not compare equal
    // and the track would be smoothed again for each pose.
    TrackKey old = {};
    old.count = key.count;
    old.time = key.time;
    old.lat = key.lat;
    old.lon = key.lon;
    old.lat_size = key.lat_size;
    old.lon_size = key.lon_size;
    old.fingerprint = key.fingerprint;
    return old == now;
}

// Appends a number written in the current language's minus form (U+2212 in French), the decimal
// point kept.
void append_signed(std::string& out, double v, int decimals) {
    // Written into a buffer of its own: the status line is rebuilt every frame without
    // allocating.
    char buf[64];
    // A very large number in fixed notation can need more than 64 characters. That case, like a
    // value that is not finite, is reported as an error and takes the allocating path below.
    const std::to_chars_result r =
        std::isfinite(v)
            ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals)
            : std::to_chars_result{buf, std::errc::value_too_large};
    if (r.ec != std::errc{}) {
        out += format_fixed(v, decimals);
        return;
    }
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    // Only a leading minus is exchanged: in French -3.2 is written with U+2212, and in English the
    // text stays as it is.
    if (!english() && !text.empty() && text[0] == '-') {
        out += "\u2212";
        text.remove_prefix(1);
    }
    out += text;
}

}  // namespace

TrackKey track_key(const SessionData& session) {
    TrackKey k;
    k.source = session.source;
    fill_track_key(session, k);
    return k;
}

// ---- View state and its jobs
// ----------------------------------------------------------------------

std::string_view job_interrupted_text() { return kJobInterrupted; }

// Drops the image, any running job and the request time. Without a request time,
// `scene3d_jobs_step` treats the next request as due at once.
void reset_ground_image(Scene3dState& s) {
    s.ground_image_info.reset();
    s.ground_pixels.clear();
    s.imagery_job.reset();
    s.imagery_error.reset();
    s.imagery_requested_at.reset();
}

// Forgets that a request was made, so the next step may start one without waiting for 20 s or for
// movement. The grid already held and a job under way are kept.
void reset_relief_request(Scene3dState& s) {
    s.terrain_requested = false;
    s.terrain_requested_at.reset();
    s.terrain_error.reset();
}

// The same for the buildings: the set stays on screen until a new one replaces it.
void reset_buildings_request(Scene3dState& s) {
    s.buildings_requested = false;
    s.buildings_requested_at.reset();
    s.buildings_error.reset();
}

// Flat-earth distance in metres, good for the short ranges used here. The cosine is taken at the
// second position, so swapping the two can change the result slightly. A step of 0.001° in
// latitude is about 111.3 m.
double scene3d_distance(double lat, double lon, double lat_p, double lon_p) {
    return std::hypot(std::cos(lat_p * kDeg) * (lon - lon_p) * kDeg * kEarth,
                      (lat - lat_p) * kDeg * kEarth);
}

bool terrain_needs_refresh(const TerrainGrid& grid, double latitude, double longitude) {
    // Width of the world in pixels at the grid's zoom, for tiles of 512 pixels.
    const double s = 512.0 * std::ldexp(1.0, static_cast<int>(grid.zoom));
    const double phi = latitude * kDeg;
    const double x = (longitude + 180.0) / 360.0 * s;
    const double y = s * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0;
    // Rounding gives the tile corner nearest to the position. The grid still serves while that
    // corner is x0 + 1, y0 + 1. For x = 1300, 1300 / 512 = 2.54 rounds to 3, so a grid with x0 = 2
    // is kept and any other is refreshed.
    const std::int64_t cx = saturating_cast<std::int64_t>(std::round(x / 512.0));
    const std::int64_t cy = saturating_cast<std::int64_t>(std::round(y / 512.0));
    return cx != grid.x0 + 1 || cy != grid.y0 + 1;
}

// For each of the three sources, first collects a finished job and then decides whether to start
// another, so data that has just arrived can make a request needless. Relief and buildings are
// neither polled nor started while switched off; a finished job then waits until they are on
// again. An empty starter disables its source.
void scene3d_jobs_step(Scene3dState& s, double lat, double lon, Scene3dClock::time_point now,
                       const Scene3dStarters& starters) {
    // Blanks around the key are dropped, so a key of spaces counts as no key.
    const std::string key(trim(s.maptiler_key));
    // Ground image.
    poll_job(s.imagery_job, s.imagery_error, [&](GroundImagery&& g) {
        s.ground_image_info = g.info;
        s.ground_pixels = std::move(g.rgba);
        // Goes up with each stored image, which lets a reader that remembers the number notice a
        // new image without comparing pixels.
        ++s.ground_generation;
    });
    {
        // Ages are whole seconds, so a new attempt comes at the earliest 5 s after the last one.
        // This limits the retries after a failure as well as the requests while the car moves
        // fast.
        const bool aged =
            !s.imagery_requested_at || age_seconds(now, *s.imagery_requested_at) > 4.0;
        bool wanted = !s.ground_image_info;
        if (!wanted) {
            const GroundImageInfo& g = *s.ground_image_info;
            const double m = g.metres_per_pixel;
            // How far the car may get from the image's centre before a new one is asked for. The
            // formula equals 336 × m - 70, where 70 m is half the ground square, and is never
            // below 30 m. At 0.5 m per pixel it gives 98 m; at 0.2 the bracket is negative and the
            // 30 m apply.
            const double limit = std::max(30.0, m * std::max(336.0 - 70.0 / m, 0.0));
            wanted = g.source != s.ground || g.zoom != static_cast<std::int32_t>(s.zoom) ||
                     scene3d_distance(lat, lon, g.latitude, g.longitude) > limit;
        }
        if (aged && wanted && !s.imagery_job && starters.imagery) {
            // Stamped at the start, not at the arrival, so that a job which fails quickly still
            // leaves the full pause before the next one.
            s.imagery_requested_at = now;
            s.imagery_job = starters.imagery(
                ImageryRequest{key, lat, lon, static_cast<std::int32_t>(s.zoom), s.ground});
        }
    }
    // Relief.
    if (s.relief) {
        // A changed key lifts the waiting time, so the new one is tried as soon as no relief job
        // is running.
        if (s.maptiler_key != s.relief_key) {
            s.relief_key = s.maptiler_key;
            reset_relief_request(s);
        }
        poll_job(s.terrain_job, s.terrain_error,
                 [&](TerrainRelief&& r) { s.relief_grid = std::move(r); });
        bool needed = true;
        if (s.relief_grid) {
            // The coarse grid serves only without a key and within 55 % of its half-width. The
            // fine grid serves only with a key and while its tiles are still centred near the car.
            // Entering or removing a key therefore makes the other kind needed.
            if (const auto* coarse = std::get_if<ElevationGridRelief>(&*s.relief_grid)) {
                needed = !(key.empty() && scene3d_distance(lat, lon, coarse->lat0, coarse->lon0) <=
                                              0.55 * coarse->half_size_m);
            } else if (const auto* fine = std::get_if<TerrainGrid>(&*s.relief_grid)) {
                needed = !(!key.empty() && !terrain_needs_refresh(*fine, lat, lon));
            }
        }
        const double moved =
            scene3d_distance(lat, lon, s.terrain_request_lat, s.terrain_request_lon);
        if (starters.terrain && may_start(needed, s.terrain_job.has_value(), s.terrain_requested,
                                          moved, 88.0, s.terrain_requested_at, now)) {
            // The place of the request is kept apart from that of the data held: the next attempt
            // is measured from here even when this one fails.
            s.terrain_request_lat = lat;
            s.terrain_request_lon = lon;
            s.terrain_requested = true;
            s.terrain_requested_at = now;
            s.terrain_job = starters.terrain(TerrainInput{key, !key.empty(), lat, lon});
        }
    }
    // Buildings.
    if (s.buildings) {
        poll_job(s.buildings_job, s.buildings_error,
                 [&](BuildingSet&& b) { s.building_set = std::move(b); });
        // A set is good for 200 m around its centre. With the 119 m drawn around the car that
        // reaches 319 m, inside the 400 m that the thread starter fetches, so buildings do not go
        // missing at the rim before the next set arrives.
        const bool needed = !s.building_set || scene3d_distance(lat, lon, s.building_set->latitude,
                                                                s.building_set->longitude) > 200.0;
        const double moved =
            scene3d_distance(lat, lon, s.buildings_request_lat, s.buildings_request_lon);
        if (starters.buildings &&
            may_start(needed, s.buildings_job.has_value(), s.buildings_requested, moved, 140.0,
                      s.buildings_requested_at, now)) {
            s.buildings_request_lat = lat;
            s.buildings_request_lon = lon;
            s.buildings_requested = true;
            s.buildings_requested_at = now;
            s.buildings_job = starters.buildings(lat, lon);
        }
    }
}

// The starters hold their own copy of the services, so they and the threads they start do not
// depend on the caller's object staying alive.
Scene3dStarters scene3d_thread_starters(const Scene3dServices& services) {
    Scene3dStarters st;
    st.imagery = [services](const ImageryRequest& r) {
        return spawn_job<GroundImagery>(
            [services, r](JobContext<GroundImagery>& ctx) -> Result<GroundImagery> {
                Scene3dServices s = services;
                // The stop handle goes into a copy that belongs to this job. It is set on the geo
                // services as well as on their HTTP options, because the vector source is fetched
                // through the former.
                s.geo.http.stop = ctx.stop;
                s.geo.stop = ctx.stop;
                return fetch_ground_imagery(s, r.zoom, r.source, r.key, r.latitude, r.longitude);
            });
    };
    st.terrain = [services](const TerrainInput& input) {
        // Relief uses the same size cap as the tiles but a timeout of its own. The options are
        // complete before the services are moved into the job.
        GeoServices geo = services.geo;
        geo.http.total_timeout = services.terrain_timeout;
        geo.http.max_body_bytes = services.tile_body_cap;
        geo.http.user_agent = std::string(kMapTilerUserAgent);
        return spawn_terrain_job(std::move(geo), input);
    };
    st.buildings = [services](double lat, double lon) {
        return spawn_job<BuildingSet>(
            [services, lat, lon](JobContext<BuildingSet>& ctx) -> Result<BuildingSet> {
                Scene3dServices s = services;
                s.geo.http.stop = ctx.stop;
                return fetch_buildings(s, lat, lon, 400.0);
            });
    };
    return st;
}

// ---- One frame
// -------------------------------------------------------------------------------------

std::array<double, 2> scene3d_time_range(std::span<const double> time) {
    // An empty time base, or one that does not increase from first to last, gives [0, 1], so
    // callers always have a range of positive length.
    if (!time.empty() && time.back() > time.front()) return {time.front(), time.back()};
    return {0.0, 1.0};
}

// Moves the cursor by dt × speed and returns whether the replay goes on. With the end at 10, a
// cursor at 9.95, dt = 0.1 and speed 2 the step leads to 10.15: the cursor is set to 10 and
// playing stops.
bool advance_replay(Scene3dState& s, std::array<double, 2> range, double dt, double& cursor) {
    if (!s.playing) return false;
    const double next = cursor + dt * s.speed;
    // A step that is not finite is ignored; stored once, a NaN cursor would never recover.
    if (std::isfinite(next)) cursor = next;
    if (cursor >= range[1]) {
        cursor = range[1];
        s.playing = false;
    }
    return s.playing;
}

// Starting at the end first goes back to the beginning, since the next `advance_replay` would
// otherwise stop at once. Pausing leaves the cursor where it is.
void toggle_play(Scene3dState& s, std::array<double, 2> range, double& cursor) {
    if (!s.playing && cursor >= range[1]) cursor = range[0];
    s.playing = !s.playing;
}

// Side in metres of the square cells that index the track, so that drawing visits the stretches
// near the car and not the whole session.
constexpr double kTrackCell = 64.0;
// How far the drawn track may leave the smoothed one (a third of a point 3 m in front of the
// camera, the nearest ground it sees), and the longest straight piece (so that the line still
// follows the relief under it), metres.
constexpr double kTrackTolerance = 0.002;
constexpr double kTrackPiece = 5.0;

namespace {

// The smoothed track's sample i in metres east and north of the track's origin, or none.
struct TrackFrame {
    // A reference, not a copy: the state's smoothed arrays must not be resized while a frame is in
    // use.
    const Scene3dState& s;
    double cos0 = 1;
    // Returns false and leaves `e` and `n` as they were for a missing sample. The index is not
    // checked here, so it must be below both array lengths.
    bool at(std::size_t i, double& e, double& n) const {
        const double la = s.smoothed_lat[i], lo = s.smoothed_lon[i];
        if (!std::isfinite(la) || !std::isfinite(lo)) return false;
        e = (lo - s.track_origin_lon) * kDeg * kEarth * cos0;
        n = (la - s.track_origin_lat) * kDeg * kEarth;
        return true;
    }
};

// The last sample after `i` that a straight piece from i reaches with every sample between within
// the tolerance of it (the sleeve of directions that each sample leaves open narrows as the piece
// grows), at most kTrackPiece long and never turning back; i itself when sample i + 1 is missing.
std::size_t piece_end(const TrackFrame& f, std::size_t i, std::size_t n) {
    // The piece's start is taken as the zero point of what follows. It has to be a present sample,
    // which the caller checks before calling.
    double ae = 0, an = 0;
    f.at(i, ae, an);
    bool sleeve = false;
    double le = 0, ln = 0, re = 0, rn = 0;  // the sleeve's left and right edges, unit vectors
    double far = 0;
    std::size_t last = i;
    for (std::size_t j = i + 1; j < n; ++j) {
        double e = 0, nn = 0;
        if (!f.at(j, e, nn)) break;
        const double de = e - ae, dn = nn - an;
        const double r = std::sqrt(de * de + dn * dn);
        // Ends the piece when it would exceed its greatest length or when the track comes back
        // toward the start by more than the tolerance. A straight line could not show such a
        // reversal.
        if (r > kTrackPiece || r < far - kTrackTolerance) break;
        far = std::max(far, r);
        // A sample within 2 mm of the start is on the piece whatever its direction, so it leaves
        // the sleeve alone. This also keeps the division by `r` away from zero.
        if (r > kTrackTolerance) {
            const double ue = de / r, un = dn / r;
            // Inside the sleeve: right edge × u ≥ 0 and u × left edge ≥ 0.
            if (sleeve && (re * un - rn * ue < 0 || ue * ln - un * le < 0)) break;
            // The half-angle shrinks with distance: 1 m away the sine is 0.002, about 0.11°, and 5
            // m away it is 0.0004. Far samples therefore fix the direction much more tightly than
            // near ones.
            const double sn = kTrackTolerance / r, cs = std::sqrt(1 - sn * sn);
            // The directions this sample leaves open: u turned by ± asin(tolerance / r).
            const double l2e = ue * cs - un * sn, l2n = un * cs + ue * sn;
            const double r2e = ue * cs + un * sn, r2n = un * cs - ue * sn;
            if (!sleeve) {
                le = l2e, ln = l2n, re = r2e, rn = r2n;
                sleeve = true;
            } else {
                // The sleeve becomes the overlap of its old range and the one this sample allows,
                // so a direction inside it passes close enough to each sample so far.
                if (l2e * ln - l2n * le > 0) le = l2e, ln = l2n;  // the narrower left edge
                if (re * r2n - rn * r2e > 0) re = r2e, rn = r2n;  // the narrower right edge
            }
        }
        // Reached only by samples that passed the tests above, so the end returned always fits the
        // sleeve left by the samples before it.
        last = j;
    }
    return last;
}

}  // namespace

// Thins the smoothed track to key samples and groups these by map cell. It must run again whenever
// the smoothed arrays change, because keys and runs hold plain indices into them.
void index_smoothed_track(Scene3dState& s) {
    s.track_runs.clear();
    s.track_keys.clear();
    // Indices are stored in 32 bits, and one value is kept free so that the exclusive end of a run
    // fits too.
    const std::size_t n = std::min<std::size_t>(
        std::min(s.smoothed_lat.size(), s.smoothed_lon.size()), UINT32_MAX - 1);
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(s.smoothed_lat[i]) && std::isfinite(s.smoothed_lon[i])) {
            first = i;
            break;
        }
    }
    // A track without a usable sample leaves both lists empty, and nothing is drawn.
    if (first == n) return;
    s.track_origin_lat = s.smoothed_lat[first];
    s.track_origin_lon = s.smoothed_lon[first];
    const TrackFrame f{s, std::cos(s.track_origin_lat * kDeg)};
    // Stretches of a fixed length are keyed on as many workers, each from its own first sample
    // (so the keys do not depend on the number of processors), then joined in order.
    constexpr std::size_t kStretch = std::size_t{1} << 18;
    // Rounded up so that the remainder gets a stretch of its own: 300,000 samples with stretches
    // of 262,144 make 2.
    const std::size_t stretches = (n - first + kStretch - 1) / kStretch;
    std::vector<std::vector<std::uint32_t>> keys(stretches);
    // Each worker writes to its own list and otherwise only reads, so no lock is needed.
    parallel_for(stretches, [&](std::size_t k) {
        const std::size_t b = first + k * kStretch, end = std::min(n, b + kStretch);
        std::vector<std::uint32_t>& out = keys[k];
        for (std::size_t i = b; i < end;) {
            double e = 0, nn = 0;
            if (!f.at(i, e, nn)) {
                // A gap is represented by one key, its first missing sample. It later separates
                // the pieces on either side, while the rest of the gap is skipped.
                out.push_back(static_cast<std::uint32_t>(i));
                while (i < end && !f.at(i, e, nn)) ++i;
                continue;
            }
            out.push_back(static_cast<std::uint32_t>(i));
            const std::size_t last = piece_end(f, i, end);
            // A piece's last sample is the next piece's first, so the line stays joined. When no
            // piece could be formed the index still moves on by one, without which the loop would
            // never end.
            i = last == i ? i + 1 : last;
        }
    });
    std::size_t total = 0;
    for (const auto& k : keys) total += k.size();
    s.track_keys.reserve(total);
    for (const auto& k : keys) s.track_keys.insert(s.track_keys.end(), k.begin(), k.end());
    // Neighbouring keys in the same cell are merged into one run [begin, end) of positions in
    // `track_keys`. A track that leaves a cell and returns has several runs there.
    for (std::size_t k = 0; k < s.track_keys.size(); ++k) {
        double e = 0, nn = 0;
        // The key of a gap belongs to no run. The next run then does not begin where the last one
        // ended, and the drawing breaks the line at exactly that point.
        if (!f.at(s.track_keys[k], e, nn)) continue;
        // Rounded down, not toward zero, so that cells west and south of the origin have the same
        // size: 1 m west lies in cell -1, not 0.
        const std::int32_t ce = saturating_cast<std::int32_t>(std::floor(e / kTrackCell));
        const std::int32_t cn = saturating_cast<std::int32_t>(std::floor(nn / kTrackCell));
        const auto pos = static_cast<std::uint32_t>(k);
        if (!s.track_runs.empty()) {
            Scene3dState::TrackRun& r = s.track_runs.back();
            if (r.cell_e == ce && r.cell_n == cn && r.end == pos) {
                ++r.end;
                continue;
            }
        }
        s.track_runs.push_back({ce, cn, pos, pos + 1});
    }
    // Sorted by cell for the binary search in `build_scene3d_drawing`, and within a cell by
    // position along the track.
    std::sort(s.track_runs.begin(), s.track_runs.end(), [](const auto& a, const auto& b) {
        if (a.cell_e != b.cell_e) return a.cell_e < b.cell_e;
        if (a.cell_n != b.cell_n) return a.cell_n < b.cell_n;
        return a.begin < b.begin;
    });
}

// Smooths and indexes the track again when the samples, the window or the session have changed,
// then reads the car's place and attitude at `t`. Empty when neither the smoothed track nor the
// raw channels give a position.
std::optional<CarPose> scene3d_car_pose(Scene3dState& s, const SessionData& session, double t) {
    // The track lies on the latitude's time base, which is the session's unless the logger gave
    // the channel one of its own; the longitude and the validity are read at the same indices.
    const std::span<const double> time = track_time(session);
    // The cheap comparisons stand first. `same_track`, which hashes samples of the channels, is
    // reached only when they all pass.
    if (s.smoothed_count != time.size() || s.smoothed_for_ms != s.smoothing_ms ||
        s.smoothed_lat.empty() || !same_track(s.smoothed_key, session)) {
        s.smoothed_count = time.size();
        s.smoothed_for_ms = s.smoothing_ms;
        s.smoothed_key = track_key(session);
        const Channel* lat = channel_named(session, "gps_lat");
        const Channel* lon = channel_named(session, "gps_lng");
        const Channel* valid = channel_named(session, "gps_valid");
        try {
            if (lat != nullptr && lon != nullptr) {
                // A validity channel without values still counts as present (every fix invalid).
                const std::span<const double> v =
                    valid ? std::span<const double>(
                                valid->values.empty() ? &kNaN : valid->values.data(),
                                valid->values.size())
                          : std::span<const double>();
                smooth_track(time, lat->values, lon->values, v, s.smoothing_ms, s.smoothed_lat,
                             s.smoothed_lon);
            } else {
                // Filled with NaN and not left empty: an empty array would count as stale and be
                // rebuilt at the next call.
                s.smoothed_lat.assign(time.size(), kNaN);
                s.smoothed_lon.assign(time.size(), kNaN);
            }
            index_smoothed_track(s);
        } catch (const std::bad_alloc&) {
            // No memory for the track: the car falls back to the raw positions, nothing is drawn.
            s.smoothed_lat = {};
            // The emptied arrays also make the next call try again, through the `empty()` test
            // above.
            s.smoothed_lon = {};
            s.track_keys = {};
            s.track_runs = {};
        }
    }
    // The smoothed arrays share the indices of this time base, so one lookup serves latitude and
    // longitude.
    const std::size_t i = nearest_time_index(time, t);
    CarPose pose;
    if (i < s.smoothed_lat.size() && std::isfinite(s.smoothed_lat[i]) &&
        std::isfinite(s.smoothed_lon[i])) {
        pose.latitude = s.smoothed_lat[i];
        pose.longitude = s.smoothed_lon[i];
    } else {
        // Used where the smoothed track has no value, such as at a fix marked invalid. Latitude
        // and longitude each fall back from the GPS channel to the fused one on their own.
        std::optional<double> la = nearest_channel_value(session, "gps_lat", t);
        if (!la) la = nearest_channel_value(session, "fused_lat", t);
        std::optional<double> lo = nearest_channel_value(session, "gps_lng", t);
        if (!lo) lo = nearest_channel_value(session, "fused_lon", t);
        if (!la || !lo) return std::nullopt;
        pose.latitude = *la;
        pose.longitude = *lo;
    }
    // The fused yaw is preferred, then the GPS course, then 0, which is north. The channels are
    // read as degrees and the pose holds radians.
    std::optional<double> yaw = nearest_channel_value(session, "fused_yaw", t);
    if (!yaw) yaw = nearest_channel_value(session, "gps_course", t);
    pose.yaw = yaw.value_or(0.0) * kDeg;
    pose.pitch = nearest_channel_value(session, "fused_pitch", t).value_or(0.0) * kDeg;
    pose.roll = nearest_channel_value(session, "fused_roll", t).value_or(0.0) * kDeg;
    return pose;
}

// Columns 0, 1 and 2 are the car's forward, right and down axes in east, north, up. Roll is
// applied first, then pitch, then yaw, and `c` finally swaps the two horizontal axes and flips the
// vertical one. With all angles 0 the car faces (0, 1, 0), north; a yaw of 90° turns it to (1, 0,
// 0), east.
Mat3 attitude_matrix(double yaw, double pitch, double roll) {
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    const Mat3 c{{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};
    const Mat3 rz{{{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}}};
    const Mat3 ry{{{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}}};
    const Mat3 rx{{{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}}};
    return mul(c, mul(rz, mul(ry, rx)));
}

namespace {

// The ground direction of one of the car's axes, as a unit vector. An axis that is almost vertical
// has no such direction, and the fallback then avoids a division by nearly zero.
std::array<double, 2> horizontal(const Mat3& m, int column, std::array<double, 2> fallback) {
    const double x = m[0][column], y = m[1][column];
    const double len = std::hypot(x, y);
    if (len < 1e-6) return fallback;
    return {x / len, y / len};
}

}  // namespace

ViewCamera chase_camera(const Mat3& m, double camera_height, double fov_deg,
                        std::array<float, 4> viewport) {
    // Only the heading steers the camera: the car's pitch and roll do not tilt the view, so they
    // show as movement of the car.
    const std::array<double, 2> h = horizontal(m, 0, {0.0, 1.0});
    ViewCamera cam;
    // 5 m behind the car along the ground, looking at a point 0.8 m above its origin. That
    // horizontal distance keeps the view from being vertical, which the cross product for `right`
    // needs.
    cam.eye = {-5.0 * h[0], -5.0 * h[1], camera_height};
    cam.forward = normalise(sub({0, 0, 0.8}, cam.eye));
    cam.right = normalise(cross(cam.forward, {0, 0, 1}));
    cam.up = cross(cam.right, cam.forward);
    const double height = static_cast<double>(viewport[3] - viewport[1]);
    // `fov_deg` is the vertical angle: a view 600 high with 60° gives 300 / tan 30°, about 519.6.
    // The width plays no part, so a wider view shows more at the sides.
    cam.focal = (height / 2.0) / std::tan(fov_deg * kDeg / 2.0);
    cam.centre = {(viewport[0] + viewport[2]) * 0.5f, (viewport[1] + viewport[3]) * 0.5f};
    return cam;
}

namespace {

// clip_error_line in place: the text's storage is kept.
void clip_error_line_in_place(std::string& text) {
    // Characters are counted as code points of the UTF-8 text.
    std::size_t count = 0, cut = text.size();
    // Bytes of the form 10xxxxxx continue a character and are not counted. `cut` is the byte where
    // the 90th character begins, so the text is never cut inside one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == 89) cut = i;
            ++count;
        }
    }
    // Up to 90 characters stay as they are. A longer text keeps 89 and gets the ellipsis as its
    // 90th.
    if (count <= 90) return;
    text.resize(cut);
    text += "\u2026";
}

}  // namespace

std::string clip_error_line(std::string_view text) {
    std::string out(text);
    clip_error_line_in_place(out);
    return out;
}

// Overwrites `out` while keeping its storage. The origin is the ground point under the car, so
// nearly all positions are offsets from the pose. With `lines_kept` the grid and track of the last
// drawing are left as they are, which is right only if the camera, the pose and the data behind
// them have not changed since.
void build_scene3d_drawing(const Scene3dState& s, const CarPose& pose,
                           std::array<float, 4> viewport, Scene3dDrawing& out, bool lines_kept) {
    out.viewport = viewport;
    out.has_position = true;
    out.car = pose;
    out.ground_cells.clear();
    if (!lines_kept) {
        out.grid_segments.clear();
        out.track_segments.clear();
        out.track_spans.clear();
        // Room for every run at once: the runs visited change with the car, never their count.
        out.track_spans.reserve(s.track_runs.size() + 1);
    }
    out.shadow.clear();
    // The count goes back to zero while the faces stay, so that `next_face` can reuse their point
    // arrays.
    out.face_count = 0;
    // The error lines are written over the last frame's strings (their storage kept).
    std::size_t errors_used = 0;

    const Mat3 m = attitude_matrix(pose.yaw, pose.pitch, pose.roll);
    const ViewCamera& cam = out.camera = chase_camera(m, s.camera_height, s.fov_deg, viewport);
    const double lat_car = pose.latitude, lon_car = pose.longitude;
    const double cos_car = std::cos(lat_car * kDeg);

    // Terrain offsets relative to the car's own ground.
    const TerrainRelief* relief = s.relief && s.relief_grid ? &*s.relief_grid : nullptr;
    // Terrain heights are used relative to the ground under the car, which puts the car at height
    // 0 however high the place is.
    const double h_car = relief ? terrain_height_at(*relief, lat_car, lon_car).value_or(0.0) : 0.0;
    // Height of the ground at an offset in metres from the car. The offset is converted back to
    // degrees, with the cosine kept above zero for the division near a pole. Without relief or
    // without a value the ground is flat, and a step is limited to 120 m either way.
    auto offset = [&](double e, double n) {
        if (relief == nullptr) return 0.0;
        const double la = lat_car + n / kEarth / kDeg;
        const double lo = lon_car + e / (kEarth * std::max(cos_car, 1e-9)) / kDeg;
        const std::optional<double> h = terrain_height_at(*relief, la, lo);
        return h ? std::clamp(*h - h_car, -120.0, 120.0) : 0.0;
    };

    // The 29 × 29 lattice of the ground square, 5 m apart.
    constexpr int kN = 29;
    // Index i × 29 + j, with i counting northward and j eastward from the south-west corner at -70
    // m. The car stands at i = j = 14. The heights are computed once and shared by the image cells
    // and the grid lines.
    std::array<double, kN * kN> lattice_z{};
    std::array<std::optional<ProjectedPoint>, kN * kN> lattice{};
    for (int i = 0; i < kN; ++i) {
        for (int j = 0; j < kN; ++j) {
            const double e = -70.0 + 5.0 * j, n = -70.0 + 5.0 * i;
            lattice_z[i * kN + j] = offset(e, n);
        }
    }
    if (s.ground_image_info) {
        const GroundImageInfo& g = *s.ground_image_info;
        // How far the car has moved from the place the image was made for. This shift makes the
        // image stay put on the ground while the car drives over it.
        const double big_e = (lon_car - g.longitude) * kDeg * kEarth * std::cos(g.latitude * kDeg);
        const double big_n = (lat_car - g.latitude) * kDeg * kEarth;
        std::array<std::array<float, 2>, kN * kN> uv{};
        for (int i = 0; i < kN; ++i) {
            for (int j = 0; j < kN; ++j) {
                const double e = -70.0 + 5.0 * j, n = -70.0 + 5.0 * i;
                lattice[i * kN + j] = project_point(cam, {e, n, lattice_z[i * kN + j]});
                // Pixel position divided by the image side of 768. With centre_x = 320 and 1 m per
                // pixel, a point 64 m east of the image's position gives 384 / 768 = 0.5. The
                // north term is subtracted because image rows run southward.
                uv[i * kN + j] = {
                    static_cast<float>((g.centre_x + (big_e + e) / g.metres_per_pixel) / 768.0),
                    static_cast<float>((g.centre_y - (big_n + n) / g.metres_per_pixel) / 768.0)};
            }
        }
        for (int i = 0; i + 1 < kN; ++i) {
            for (int j = 0; j + 1 < kN; ++j) {
                // The corners go round the cell in order; a row-by-row order would fold the quad
                // over itself.
                const int c[4] = {i * kN + j, i * kN + j + 1, (i + 1) * kN + j + 1,
                                  (i + 1) * kN + j};
                bool ok = true;
                for (const int k : c) {
                    // A cell needs all four corners in front of the camera and inside the image.
                    // Others are left out whole, which uncovers the ground there.
                    ok = ok && lattice[k] && uv[k][0] >= 0.0f && uv[k][0] <= 1.0f &&
                         uv[k][1] >= 0.0f && uv[k][1] <= 1.0f;
                }
                if (!ok) continue;
                Scene3dDrawing::Cell cell;
                for (int k = 0; k < 4; ++k) {
                    cell.screen[k] = lattice[c[k]]->screen;
                    cell.uv[k] = uv[c[k]];
                }
                out.ground_cells.push_back(cell);
            }
        }
    }
    // Grid lines every 10 m, in 5 m segments 0.02 m above the ground.
    auto grid_point = [&](int i, int j) {
        const double e = -70.0 + 5.0 * j, n = -70.0 + 5.0 * i;
        return project_point(cam, {e, n, lattice_z[i * kN + j] + 0.02});
    };
    std::array<std::optional<ProjectedPoint>, kN * kN> raised{};
    if (!lines_kept) {
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j) raised[i * kN + j] = grid_point(i, j);
    }
    for (int line = 0; line < kN && !lines_kept; line += 2) {
        for (int k = 0; k + 1 < kN; ++k) {
            // A line running north at east index `line`, then one running east at north index.
            const auto& a = raised[k * kN + line];
            const auto& b = raised[(k + 1) * kN + line];
            if (a && b)
                out.grid_segments.push_back(
                    {a->screen[0], a->screen[1], b->screen[0], b->screen[1]});
            const auto& c = raised[line * kN + k];
            const auto& d = raised[line * kN + k + 1];
            if (c && d)
                out.grid_segments.push_back(
                    {c->screen[0], c->screen[1], d->screen[0], d->screen[1]});
        }
    }
    // The smoothed track within a 210 m square, 0.12 m above the ground, broken at gaps, drawn
    // through its keys (within 2 mm of every sample between them). Only the cell runs around the
    // car are visited: a key outside them lies outside the square and more than a piece from it.
    if (!lines_kept) {
        const std::size_t n = std::min(s.smoothed_lat.size(), s.smoothed_lon.size());
        const std::size_t nk = s.track_keys.size();
        const double cos0 = std::cos(s.track_origin_lat * kDeg);
        // The car in the track's own metres, worked out with the track origin's cosine as
        // `index_smoothed_track` did, so that it falls into the same cells.
        const double ce = (lon_car - s.track_origin_lon) * kDeg * kEarth * cos0;
        const double cn = (lat_car - s.track_origin_lat) * kDeg * kEarth;
        // The square below is measured with the car's cosine and the cells with the origin's, so
        // the half-width is scaled by their ratio. 1 m of margin and the length of one piece are
        // added, because a piece can enter the square from a key outside it.
        const double half_e = 105.0 * cos0 / std::max(cos_car, 1e-9) + 1.0 + kTrackPiece;
        const double half_n = 106.0 + kTrackPiece;
        const double e0 = std::floor((ce - half_e) / kTrackCell),
                     e1 = std::floor((ce + half_e) / kTrackCell);
        const double n0 = std::floor((cn - half_n) / kTrackCell),
                     n1 = std::floor((cn + half_n) / kTrackCell);
        // When the cell range is too wide, as it can be near a pole, or not finite, all keys are
        // visited as one span instead of looping over a huge number of cells.
        if (!(e1 - e0 < 64.0) || !std::isfinite(e0) || !std::isfinite(n0)) {
            if (nk > 0)
                out.track_spans.push_back(
                    {0, static_cast<std::uint32_t>(std::min<std::size_t>(nk, UINT32_MAX))});
        } else {
            // With the car at the origin and a half-width of 111 m, the cells run from
            // floor(-1.73) = -2 to floor(1.73) = 1, four in each direction.
            for (auto e = saturating_cast<std::int32_t>(e0); e <= saturating_cast<std::int32_t>(e1);
                 ++e) {
                for (auto c = saturating_cast<std::int32_t>(n0);
                     c <= saturating_cast<std::int32_t>(n1); ++c) {
                    const Scene3dState::TrackRun key{e, c, 0, 0};
                    // The comparison ignores the run's begin, so the search lands on the cell's
                    // first run and the loop after it walks through the rest.
                    auto it = std::lower_bound(s.track_runs.begin(), s.track_runs.end(), key,
                                               [](const auto& a, const auto& b) {
                                                   if (a.cell_e != b.cell_e)
                                                       return a.cell_e < b.cell_e;
                                                   return a.cell_n < b.cell_n;
                                               });
                    for (; it != s.track_runs.end() && it->cell_e == e && it->cell_n == c; ++it)
                        out.track_spans.push_back({it->begin, it->end});
                }
            }
            // The spans were gathered cell by cell. Sorting them by position restores the order
            // along the track, so that runs which follow one another directly can be joined.
            std::sort(out.track_spans.begin(), out.track_spans.end());
        }
        // Sample i's place around the car: none when it is missing; `inside` when it lies in the
        // square.
        enum class Place { Missing, Outside, Inside };
        auto place = [&](std::size_t i, double& east, double& north) {
            // `east` and `north` are set only when the sample is present.
            const double la = s.smoothed_lat[i], lo = s.smoothed_lon[i];
            if (!std::isfinite(la) || !std::isfinite(lo)) return Place::Missing;
            north = (la - lat_car) * kDeg * kEarth;
            east = (lo - lon_car) * kDeg * kEarth * cos_car;
            return std::fabs(north) <= 105.0 && std::fabs(east) <= 105.0 ? Place::Inside
                                                                         : Place::Outside;
        };
        auto project = [&](double east, double north) {
            return project_point(cam, {east, north, offset(east, north) + 0.12});
        };
        auto segment = [&](const std::optional<ProjectedPoint>& a,
                           const std::optional<ProjectedPoint>& b) {
            if (a && b)
                out.track_segments.push_back(
                    {a->screen[0], a->screen[1], b->screen[0], b->screen[1]});
        };
        // At most one segment a key visited, and the runs visit each key once at most: room for
        // every key, so that the segments around a moving car never grow the list.
        out.track_segments.reserve(nk);
        std::optional<ProjectedPoint> prev;
        Place prev_place = Place::Missing;
        std::size_t prev_i = 0;
        std::uint32_t last_end = 0;
        for (const auto& span : out.track_spans) {
            // Spans that do not touch have unvisited keys or a gap between them, so the line must
            // not be carried over.
            if (span[0] != last_end) prev_place = Place::Missing;
            last_end = span[1];
            for (std::size_t k = span[0]; k < span[1] && k < nk; ++k) {
                const std::size_t i = s.track_keys[k];
                if (i >= n) break;
                double east = 0, north = 0;
                const Place here = place(i, east, north);
                std::optional<ProjectedPoint> p;
                // Keys outside the square are not projected; the terrain lookup and the projection
                // would be wasted on them.
                if (here == Place::Inside) p = project(east, north);
                if (here == Place::Inside && prev_place == Place::Inside) {
                    segment(prev, p);
                } else if (here != Place::Missing && prev_place != Place::Missing &&
                           here != prev_place) {
                    // The piece crosses the square's edge: drawn up to, or from, the last sample
                    // inside, as the samples themselves would be.
                    const bool leaving = prev_place == Place::Inside;
                    // When leaving, the search goes forward from the last key inside; when
                    // entering, it goes backward from the new key. Either way `edge` ends on the
                    // sample farthest from the inside key that is still in the square without a
                    // break.
                    std::size_t j = leaving ? prev_i + 1 : i - 1, edge = leaving ? prev_i : i;
                    double je = 0, jn = 0;
                    while (j > prev_i && j < i && place(j, je, jn) == Place::Inside) {
                        edge = j;
                        j = leaving ? j + 1 : j - 1;
                    }
                    // If no sample between the keys lies inside there is nothing to add, and a
                    // segment of zero length is avoided.
                    if (edge != (leaving ? prev_i : i)) {
                        double ee = 0, en = 0;
                        place(edge, ee, en);
                        if (leaving)
                            segment(prev, project(ee, en));
                        else
                            segment(project(ee, en), p);
                    }
                }
                // Updated for missing and outside keys as well: the next key needs to know that
                // the line was interrupted or where it came from.
                prev = p;
                prev_place = here;
                prev_i = i;
            }
        }
    }
    // The shadow under the car.
    {
        // An ellipse along the car's heading, 2.25 m half-length and 1.05 m half-width, 2 cm above
        // the ground. The fallbacks keep it defined when an axis of the car points almost straight
        // up.
        const std::array<double, 2> h = horizontal(m, 0, {0.0, 1.0});
        const std::array<double, 2> l = horizontal(m, 1, {1.0, 0.0});
        bool all = true;
        for (int k = 0; k < 20 && all; ++k) {
            const double a = 2.0 * kPi * k / 20.0;
            const Vec3 p{h[0] * 2.25 * std::cos(a) + l[0] * 1.05 * std::sin(a),
                         h[1] * 2.25 * std::cos(a) + l[1] * 1.05 * std::sin(a), 0.02};
            const std::optional<ProjectedPoint> q = project_point(cam, p);
            if (!q) {
                all = false;
            } else {
                out.shadow.push_back(q->screen);
            }
        }
        // A partial outline would be a wrong shape, so one point that cannot be projected removes
        // the whole shadow.
        if (!all) out.shadow.clear();
    }
    // Buildings within 119 m, then the car.
    if (s.buildings && s.building_set) {
        const BuildingSet& set = *s.building_set;
        // Footprints are relative to the place the set was fetched for; subtracting this shift
        // makes them relative to the car.
        const double big_e =
            (lon_car - set.longitude) * kDeg * kEarth * std::cos(set.latitude * kDeg);
        const double big_n = (lat_car - set.latitude) * kDeg * kEarth;
        for (const Building& b : set.buildings) {
            if (b.footprint.size() < 3) continue;
            double ce = 0, cn = 0;
            for (const auto& p : b.footprint) {
                ce += p[0];
                cn += p[1];
            }
            // The mean of the corners stands for the building in the distance test, so a building
            // is drawn whole or not at all, even when it reaches across the limit.
            ce = ce / static_cast<double>(b.footprint.size()) - big_e;
            cn = cn / static_cast<double>(b.footprint.size()) - big_n;
            if (std::hypot(ce, cn) > 119.0) continue;
            // One ground height, taken at the mean of the corners, serves the whole building and
            // keeps its roof level on a slope.
            const double base = offset(ce, cn);
            const double top = base + b.height;
            const std::size_t k = b.footprint.size();
            for (std::size_t w = 0; w < k; ++w) {
                const auto& p = b.footprint[w];
                // The modulo joins the last corner to the first, which the parser left open.
                const auto& q = b.footprint[(w + 1) % k];
                Face3d& f = next_face(out);
                f.points.push_back({p[0] - big_e, p[1] - big_n, base});
                f.points.push_back({q[0] - big_e, q[1] - big_n, base});
                f.points.push_back({q[0] - big_e, q[1] - big_n, top});
                f.points.push_back({p[0] - big_e, p[1] - big_n, top});
                f.colour = {154, 161, 172, 255};
                f.specular = 0;
                // The winding of a mapped outline is not known, so the walls must not be culled.
                // This flag selects the two-sided shading in `shade_faces`.
                f.solid = false;
                f.outline = true;
            }
            // Taken after the walls are done: the call may move the list, and the reference to the
            // last wall is no longer used by then.
            Face3d& roof = next_face(out);
            for (const auto& p : b.footprint)
                roof.points.push_back({p[0] - big_e, p[1] - big_n, top});
            roof.colour = {113, 120, 132, 255};
            roof.specular = 0;
            roof.solid = false;
            roof.outline = true;
        }
    }
    // The car goes behind the building faces in the same list, so that one depth sort decides what
    // covers what.
    car_faces_at(m, out.faces, out.face_count);
    out.face_count += car_body().size();
    // Limited to `face_count`, because entries past it can be left over from an earlier frame with
    // more buildings.
    shade_faces(cam, std::span<const Face3d>(out.faces.data(), out.face_count), out.painted);

    // Overlay texts.
    // The numbers take the minus sign of French typography, never the decimal comma.
    out.status = "yaw ";
    // The pose is in radians, so dividing by `kDeg` gives degrees again: the yaw without decimals,
    // pitch and roll with one.
    append_signed(out.status, pose.yaw / kDeg, 0);
    out.status += "\u00b0  pitch ";
    append_signed(out.status, pose.pitch / kDeg, 1);
    out.status += "\u00b0  roll ";
    append_signed(out.status, pose.roll / kDeg, 1);
    out.status += "\u00b0";
    if (relief != nullptr) {
        out.status += std::holds_alternative<TerrainGrid>(*relief) ? "   MapTiler Terrain-RGB"
                                                                   : "   Open-Meteo ~90 m";
    }
    // Shown while a job is pending, even if older relief is still in use, and only while the
    // relief is switched on.
    if (s.relief && s.terrain_job) out.status += tr("   relief en cours…", "   terrain loading…");
    if (s.buildings && s.buildings_job)
        out.status += tr("   immeubles en cours…", "   buildings loading…");
    const std::string_view sep = tr(" indisponible : ", " unavailable: ");
    // Writes into the next string of the last frame, or adds one, and builds the line in place, so
    // an error that persists costs no allocation per frame.
    auto error_line = [&](std::string_view label, const std::optional<std::string>& e) {
        if (!e) return;
        if (errors_used == out.errors.size()) out.errors.emplace_back();
        std::string& line = out.errors[errors_used++];
        line.assign(label);
        line += sep;
        line += *e;
        clip_error_line_in_place(line);
    };
    // Errors of a source that is switched off are hidden but stay in the state, while those of the
    // ground image are always shown.
    if (s.relief) error_line(tr("relief", "terrain"), s.terrain_error);
    if (s.buildings) error_line(tr("immeubles", "buildings"), s.buildings_error);
    error_line(tr("texture sol", "ground texture"), s.imagery_error);
    // Removes lines left from an earlier frame that had more errors; until here the list may hold
    // outdated ones at its end.
    out.errors.resize(errors_used);
    out.attribution = s.ground == GroundSource::Vector;
}
