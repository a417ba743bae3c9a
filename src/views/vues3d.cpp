/*
 * Turns the window's X, Y and optional Z curves into a thinned point cloud in a unit box, projects
 * it to the screen, and supplies the geometry and texts of the 3D time view. For the cloud,
 * refresh_xyz_cache comes first and rebuilds when the key of its inputs changes; refresh_xyz_texts
 * and project_points then work from its ranges and points. For the time view, visible curves are
 * given slots from the front curve on, plane_points maps each onto its plane, and
 * refresh_time3d_texts rewrites the texts when their key changes. What lasts between frames is
 * kept in ViewWindowBase.
 */
#include "views/vues3d.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "plots/plot_text.hpp"
#include "views/view_window_base.hpp"
#include "session/session.hpp"
#include "plots/time_trace.hpp"
#include "views/xy_window.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keys compare times by bit pattern, so a NaN equals itself and does not force a rebuild each
// frame; 0.0 and -0.0 differ, which costs one needless rebuild at worst.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Without following, or with no linked period, the bounds are infinite, which build_cloud takes as
// the whole recording.
std::pair<double, double> xyz_period(const ViewWindowBase& w) {
    if (w.xyz_follow && w.follow_period) return *w.follow_period;
    return {-kInf, kInf};
}

// The index range [first, last) of `times` (ascending) within [t0, t1].
std::pair<std::size_t, std::size_t> period_indices(std::span<const double> times, double t0,
                                                   double t1) {
    // With times 0, 1, 2, 3 and the period [1, 2] this gives [1, 3), both bounds being included.
    // The second search starts at a, so the end never comes before the start, and a reversed
    // period gives an empty range.
    const auto a = std::lower_bound(times.begin(), times.end(), t0);
    const auto b = std::upper_bound(a, times.end(), t1);
    return {static_cast<std::size_t>(a - times.begin()),
            static_cast<std::size_t>(b - times.begin())};
}

// Needs an X and a Y curve, and c.period_start and c.period_end already set. Fills points and
// times (and colours when there is a Z) with matching indices, which picking and the cursor ring
// depend on.
void build_cloud(XyzCache& c, const ViewWindowBase& w, const SessionData& session) {
    const PlotCurve& xc = w.xy_x_curves.front();
    const PlotCurve& yc = w.curves.front();
    const PlotCurve* zc = w.curves.size() >= 2 ? &w.curves[1] : nullptr;
    const std::span<const double> xt = curve_time(xc, session);
    const std::span<const double> xv = curve_values(xc, session);
    std::size_t first = 0, last = xt.size();
    // An unbounded period skips the search; one finite bound is enough to need it.
    if (std::isfinite(c.period_start) || std::isfinite(c.period_end))
        std::tie(first, last) = period_indices(xt, c.period_start, c.period_end);
    const std::size_t n = last > first ? last - first : 0;
    // The integer division rounds down, so the cloud may hold up to nearly twice kXyzThin points:
    // a count just under 2 * kXyzThin still gives a stride of 1. The floor of 1 serves short
    // recordings.
    const std::size_t stride = std::max<std::size_t>(n / kXyzThin, 1);
    // Rounded up so that the last partial step still gives a point: 10 samples at stride 3 give 4,
    // at offsets 0, 3, 6 and 9.
    const std::size_t count = n == 0 ? 0 : (n + stride - 1) / stride;
    // Y, and Z below, are brought to the very X samples the stride picks, so entry k of each
    // belongs to the same instant.
    const std::vector<double> ys = resample_to_x_base(
        xt, curve_time(yc, session), curve_values(yc, session), first, stride, count);
    std::vector<double> zs;
    if (zc)
        zs = resample_to_x_base(xt, curve_time(*zc, session), curve_values(*zc, session), first,
                                stride, count);
    // Values are held as doubles until the loop has seen them all, because normalising needs the
    // final ranges.
    struct Raw {
        double x, y, z, t;
    };
    std::vector<Raw> kept;
    kept.reserve(count);
    double lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = first + k * stride;
        // Past a stride of 8 doubles, 64 bytes, neighbouring picks no longer share a usual cache
        // line, so the ones eight picks ahead are requested early. It is a hint only and does not
        // change the result.
        if (stride > 8 && i + 8 * stride < xv.size()) {
            __builtin_prefetch(xv.data() + i + 8 * stride);
            __builtin_prefetch(xt.data() + i + 8 * stride);
        }
        // A curve may have fewer values than its time base; such instants give no point.
        if (i >= xv.size()) continue;
        const double x = xv[i];
        const double y = ys[k];
        // Without a Z curve every z is 0. The flat range then widens to [-0.5, 0.5] and 0
        // normalises to 0, so the cloud lies in the box's middle plane.
        const double z = zc && k < zs.size() ? zs[k] : 0.0;
        // One non-finite coordinate drops the whole point, which keeps NaN and infinities out of
        // the ranges and the projection.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        kept.push_back({x, y, z, xt[i]});
        const double v[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
    const bool any = !kept.empty();
    c.x_range = xyz_axis_range(lo[0], hi[0], any);
    c.y_range = xyz_axis_range(lo[1], hi[1], any);
    c.z_range = xyz_axis_range(lo[2], hi[2], any);
    c.has_z = zc != nullptr;
    c.points.resize(kept.size());
    c.times.resize(kept.size());
    c.colours.resize(c.has_z ? kept.size() : 0);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Raw& r = kept[k];
        c.points[k] = {xyz_normalise(r.x, c.x_range), xyz_normalise(r.y, c.y_range),
                       xyz_normalise(r.z, c.z_range)};
        c.times[k] = r.t;
        // Adding 0.5 moves the normalised height from [-0.5, 0.5] to the [0, 1] that the legend
        // also feeds to the colour map.
        if (c.has_z) c.colours[k] = value_colormap(static_cast<double>(c.points[k][2]) + 0.5);
    }
    // Reserved here, inside the caller's try, so that the later resize in project_points has its
    // memory and need not allocate while drawing.
    c.screen.reserve(kept.size());
}

// `v` with `decimals` decimals, typography applied, then `suffix`, into `out` (replaced).
void axis_number(std::string& out, double v, int decimals, std::string_view suffix = {}) {
    out.clear();
    append_french(out, "{:.*}", decimals, v);
    out.append(suffix);
}

}  // namespace

// Collects what the cloud depends on: channels, value versions, the length of X's time base and
// the period. An input newly used by build_cloud has to be added here, or its changes would go
// unseen. Gives nothing while X or Y is missing.
std::optional<XyzKey> xyz_key(const ViewWindowBase& w, const SessionData& session) {
    if (w.xy_x_curves.empty() || w.curves.empty()) return std::nullopt;
    const PlotCurve& xc = w.xy_x_curves.front();
    const PlotCurve& yc = w.curves.front();
    XyzKey k;
    k.x_channel = xc.channel;
    k.y_channel = yc.channel;
    k.x_time_len = curve_time(xc, session).size();
    // The period in effect is stored, not the follow switch, so toggling the switch with no linked
    // period causes no rebuild.
    const auto [t0, t1] = xyz_period(w);
    k.period_start_bits = bits(t0);
    k.period_end_bits = bits(t1);
    k.x_version = xc.values_version;
    k.y_version = yc.values_version;
    // Without Z these fields keep their defaults, so adding or removing the axis changes the key.
    if (w.curves.size() >= 2) {
        k.z_channel = w.curves[1].channel;
        k.z_version = w.curves[1].values_version;
    }
    return k;
}

// Returns true only when a build was attempted, even one that ran out of memory; dropping the
// cache because an axis is missing returns false.
bool refresh_xyz_cache(ViewWindowBase& w, const SessionData& session) {
    const std::optional<XyzKey> key = xyz_key(w, session);
    if (!key) {
        w.xyz_cache.reset();
        return false;
    }
    if (w.xyz_cache && w.xyz_cache->key == *key) return false;
    if (!w.xyz_cache) w.xyz_cache.emplace();
    XyzCache& c = *w.xyz_cache;
    // Stored before the build, so a build that fails is not tried again each frame but only once
    // an input changes. The failure leaves an empty cloud, for which the window shows its hint.
    c.key = *key;
    std::tie(c.period_start, c.period_end) = xyz_period(w);
    // Set so that the language test in refresh_xyz_texts fails and the names and range ends are
    // written again for the new cloud.
    c.texts_lang = 255;
    // The view's key holds only the number of points, so a new cloud of the same size would
    // otherwise keep the old screen positions.
    c.screen_valid = false;
    c.drawn.valid = false;
    try {
        build_cloud(c, w, session);
    } catch (const std::bad_alloc&) {
        c.points.clear();
        c.times.clear();
        c.colours.clear();
    } catch (const std::length_error&) {
        c.points.clear();
        c.times.clear();
        c.colours.clear();
    }
    return true;
}

std::vector<double> resample_to_x_base(std::span<const double> x_times,
                                       std::span<const double> times,
                                       std::span<const double> values, std::size_t first,
                                       std::size_t stride, std::size_t count) {
    // A channel on the very same time base, recognised by address and length, is read directly
    // with no interpolation. Places past its values stay NaN, which build_cloud then drops.
    if (times.data() == x_times.data() && times.size() == x_times.size()) {
        std::vector<double> out(count, kNaN);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k * stride;
            if (i < values.size()) out[k] = values[i];
        }
        return out;
    }
    // The queries ascend as x_times does; an index past its end becomes infinity, which keeps that
    // order.
    std::vector<double> queries(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = first + k * stride;
        if (stride > 8 && i + 8 * stride < x_times.size())
            __builtin_prefetch(x_times.data() + i + 8 * stride);
        queries[k] = i < x_times.size() ? x_times[i] : kInf;
    }
    return resample_linear(times, values, queries);
}

// A flat axis is widened around its value by 5 %, and by at least 0.5: 100 gives [95, 105] and 2
// gives [1.5, 2.5]. Without points, lo and hi are still infinite and must not be used, hence [0,
// 1].
std::pair<double, double> xyz_axis_range(double lo, double hi, bool any) {
    if (!any) return {0.0, 1.0};
    if (hi > lo) return {lo, hi};
    const double p = std::max(0.05 * std::abs(lo), 0.5);
    return {lo - p, lo + p};
}

// Maps the range onto [-0.5, 0.5]: in [10, 20], 10 gives -0.5 and 15 gives 0. The difference is
// taken in double before the narrowing to float, and the tiny floor prevents a division by zero.
float xyz_normalise(double v, std::pair<double, double> r) {
    return static_cast<float>((v - r.first) / std::max(r.second - r.first, 0x1p-52) - 0.5);
}

// The sines and cosines are worked out once for the whole cloud. A box side measures 0.52 of the
// smaller screen side, so 156 points in a 400 by 300 area at zoom 1; half the box's diagonal is
// then 135, which fits the 150 available at every angle without perspective.
Projection3d xyz_projection(float yaw, float pitch, float zoom, bool perspective, float cx,
                            float cy, float width, float height) {
    Projection3d p;
    p.cos_yaw = std::cos(yaw);
    p.sin_yaw = std::sin(yaw);
    p.cos_pitch = std::cos(pitch);
    p.sin_pitch = std::sin(pitch);
    p.cx = cx;
    p.cy = cy;
    p.scale = std::min(width, height) * 0.52f * zoom;
    p.perspective = perspective;
    return p;
}

// Depth 0 keeps its size and depth 0.5 is enlarged by 2.6 / 2.1, about 1.24. Inside the unit box
// depth stays within about 0.87 either way, giving factors of roughly 0.75 to 1.5, so the limits
// serve points further out.
float perspective_factor(float depth) {
    float f = 2.6f / (2.6f - depth);
    // Beyond the eye (depth past 2.6) the factor is negative and is raised like a small one;
    // at the eye it is infinite and lowered to the top.
    if (!(f >= 0.3f)) f = 0.3f;
    return std::min(f, 3.0f);
}

// Turns by yaw around the vertical axis, then tilts by pitch. Screen y grows downwards, hence the
// minus: with both angles 0, scale 100 and centre (200, 150), the point (0.5, 0, 0.5) lands at
// (250, 100).
std::array<float, 2> project_point(const Projection3d& p, const std::array<float, 3>& q) {
    const float a = q[0] * p.cos_yaw + q[1] * p.sin_yaw;
    const float b = q[1] * p.cos_yaw - q[0] * p.sin_yaw;
    const float v = q[2] * p.cos_pitch + b * p.sin_pitch;
    float f = 1.0f;
    // The depth is measured towards the eye, so a larger one gives a larger factor.
    if (p.perspective) f = perspective_factor(b * p.cos_pitch - q[2] * p.sin_pitch);
    return {p.cx + a * p.scale * f, p.cy - v * p.scale * f};
}

// Keeps the order and length of c.points, so an index into screen is also one into times. The
// caller records the view's key and sets screen_valid.
void project_points(XyzCache& c, const Projection3d& p) {
    c.screen.resize(c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) c.screen[i] = project_point(p, c.points[i]);
}

// Chooses decimals that show about a hundredth of the range: 0 to 50 gives a step of 0.5 and one
// decimal, 0 to 2 gives 0.02 and two. From a range of 100 up there are none; an empty, reversed or
// NaN range gets the maximum of 6.
int axis_decimals(double lo, double hi) {
    const double s = (hi - lo) / 100.0;
    if (s >= 1.0) return 0;
    if (!(s > 0.0)) return 6;
    return std::min(saturating_cast<int>(-std::floor(std::log10(s))), 6);
}

std::optional<std::size_t> nearest_time(std::span<const double> times, double c) {
    return nearest_sample(times, c);
}

// Goes through all points comparing squared distances, which needs no square root. The strict test
// keeps the first of equally near points, and a NaN position can never win.
std::optional<std::size_t> pick_screen_point(std::span<const std::array<float, 2>> points,
                                             std::array<float, 2> pointer, float radius) {
    std::optional<std::size_t> best;
    float best_d2 = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float dx = points[i][0] - pointer[0];
        const float dy = points[i][1] - pointer[1];
        const float d2 = dx * dx + dy * dy;
        if (d2 < best_d2) {
            best_d2 = d2;
            best = i;
        }
    }
    if (best && best_d2 < radius * radius) return best;
    return std::nullopt;
}

// A drag of 100 points turns by one radian. Yaw grows without bound and is wrapped only for
// display; pitch is clamped, and the XYZ window's limit of 1.55 stays just short of a quarter turn
// (1.571), so the view never tips over the top.
void rotate_view(float& yaw, float& pitch, float dx, float dy, float pitch_limit) {
    yaw += dx * 0.01f;
    pitch = std::clamp(pitch + dy * 0.01f, -pitch_limit, pitch_limit);
}

void zoom_view(float& zoom, float s, float lo, float hi) {
    // A NaN would pass through the clamp and stay in the zoom for good, so such input is dropped.
    if (s == 0.0f || !std::isfinite(s)) return;
    // The exponential makes equal steps forward and back cancel out, unless a limit was met on the
    // way.
    zoom = std::clamp(static_cast<float>(zoom * std::exp(0.002 * s)), lo, hi);
}

double yaw_degrees(float yaw) {
    // fmod keeps the sign of its input, so negative angles are lifted by a full turn: -0.1 rad is
    // -5.73°, shown from 354.27.
    const double d = std::fmod(static_cast<double>(yaw) * 57.29578, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

std::string view_angles_text(float yaw, float pitch, float zoom) {
    // The saturating conversions keep extreme angles from overflowing, and the padded widths hold
    // the rest of the line in place while the view turns.
    const auto yaw_i = saturating_cast<std::int64_t>(std::round(yaw_degrees(yaw)));
    const auto pitch_i =
        saturating_cast<std::int64_t>(std::round(static_cast<double>(pitch) * 57.29578));
    return plot_text(rfmt("θ {:>4}°   φ {:>3}°   ×{:.2}", yaw_i, pitch_i, zoom));
}

std::string xyz_info_line(float yaw, float pitch, float zoom, std::size_t points, bool persp) {
    std::string s = view_angles_text(yaw, pitch, zoom);
    s += rfmt("   {} pts", points);
    if (persp) s += "   persp.";
    return s;
}

// Works at two rates: names and range ends are rewritten for a new cloud or another language, the
// info line whenever the view, the projection mode or the point count changes.
void refresh_xyz_texts(ViewWindowBase& w, const SessionData& session) {
    if (!w.xyz_cache) return;
    XyzCache& c = *w.xyz_cache;
    const std::uint8_t lang = LANG.load();
    if (c.texts_lang != lang) {
        c.texts_lang = lang;
        c.x_name = rfmt("X — {}", channel_display_name(session.channels, c.key.x_channel));
        c.y_name = rfmt("Y — {}", channel_display_name(session.channels, c.key.y_channel));
        c.z_name = c.key.z_channel
                       ? rfmt("Z — {}", channel_display_name(session.channels, *c.key.z_channel))
                       : std::string();
        auto ends = [](std::pair<double, double> r, std::string& lo, std::string& hi) {
            // Both ends take their decimals from the whole range, so they are written to the same
            // precision.
            const int d = axis_decimals(r.first, r.second);
            axis_number(lo, r.first, d);
            axis_number(hi, r.second, d);
        };
        ends(c.x_range, c.x_lo, c.x_hi);
        ends(c.y_range, c.y_lo, c.y_hi);
        ends(c.z_range, c.z_lo, c.z_hi);
    }
    const std::array<float, 3> view{w.xyz_yaw, w.xyz_pitch, w.xyz_zoom};
    c.info.get({view, w.xyz_persp, lang, c.points.size()}, [&] {
        return xyz_info_line(w.xyz_yaw, w.xyz_pitch, w.xyz_zoom, c.points.size(), w.xyz_persp);
    });
}

// These must stay equal to the defaults of xyz_yaw, xyz_pitch and xyz_zoom in view_records.hpp, or
// a reset would differ from a new window.
void reset_xyz_view(ViewWindowBase& w) {
    w.xyz_yaw = 0.7f;
    w.xyz_pitch = 0.42f;
    w.xyz_zoom = 1.0f;
}

void visible_curve_indices(std::span<const PlotCurve> curves, std::vector<std::size_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (!curves[i].hidden) out.push_back(i);
}

// front may exceed the visible count after curves are hidden, hence the modulo: with visible {0,
// 2, 5}, front 4 and k 1, the place is (1 + 1) % 3 = 2, curve 5. visible must not be empty.
std::size_t slot_curve(std::span<const std::size_t> visible, std::size_t front, std::size_t k) {
    const std::size_t n = visible.size();
    return visible[((front % n) + k) % n];
}

// Spreads the slots evenly from -0.45 to 0.45: three curves stand at -0.45, 0 and 0.45, and a lone
// one in the middle.
float slot_depth(std::size_t k, std::size_t n) {
    if (n < 2) return 0.0f;
    return static_cast<float>(static_cast<double>(k) * 0.9 / static_cast<double>(n - 1) - 0.45);
}

std::size_t step_front_curve(std::size_t front, std::size_t n, bool page_down, bool page_up) {
    if (n < 2) return front;
    if (page_down) front = (front + 1) % n;
    // Adding n - 1 steps back without going below zero in unsigned arithmetic: from 0 with n = 3
    // it gives 2.
    if (page_up) front = (front % n + n - 1) % n;
    return front;
}

// Takes the linked period, else the time base's extent, else [0, 1]. Each result has its end after
// its start, which time3d_x needs for its division.
std::pair<double, double> time3d_period(const std::optional<std::pair<double, double>>& follow,
                                        std::span<const double> time) {
    if (follow && follow->second > follow->first) return *follow;
    if (!time.empty() && time.back() > time.front()) return {time.front(), time.back()};
    return {0.0, 1.0};
}

// Non-finite bounds, as a curve without usable values may have, become [0, 1]; a flat range is
// widened like a flat XYZ axis, so time3d_y never divides by zero.
std::pair<double, double> time3d_curve_range(std::pair<double, double> r) {
    if (!std::isfinite(r.first) || !std::isfinite(r.second)) return {0.0, 1.0};
    if (r.second > r.first) return r;
    const double p = std::max(0.05 * std::abs(r.first), 0.5);
    return {r.first - p, r.first + p};
}

// Puts the period on [-0.6, 0.6] without clamping: in [10, 20], 15 gives 0 and 25 gives 1.2.
double time3d_x(double t, std::pair<double, double> p) {
    return (t - p.first) / (p.second - p.first) * 1.2 - 0.6;
}

// Values outside the range are held at the plane's upper or lower edge, at 0.38 or -0.38.
double time3d_y(double v, std::pair<double, double> r) {
    return std::clamp((v - r.first) / (r.second - r.first), 0.0, 1.0) * 0.76 - 0.38;
}

void plane_points(const PlotCurve& curve, const SessionData& session,
                  std::pair<double, double> period, std::pair<double, double> range,
                  std::vector<PlanePoint>& out) {
    out.clear();
    const std::span<const double> t = curve_time(curve, session);
    const std::span<const double> v = curve_values(curve, session);
    const double shift = curve.shift_x;
    // The period is moved back into the curve's own times for the search, and each sample is moved
    // forward again below: with a shift of 2, the period [10, 20] reads samples from 8 to 18.
    const auto [first, last] = period_indices(t, period.first - shift, period.second - shift);
    const std::size_t n = last > first ? last - first : 0;
    if (n <= 1) return;
    // Fewer than 1400 samples are all kept; 1500 give a stride of 2 and 750 points.
    const std::size_t stride = std::max<std::size_t>(n / 700, 1);
    for (std::size_t i = first; i < last; i += stride) {
        if (i >= t.size() || i >= v.size() || !std::isfinite(v[i])) continue;
        const double at = t[i] + shift;
        out.push_back({static_cast<float>(time3d_x(at, period)),
                       static_cast<float>(time3d_y(v[i], range)), at});
    }
}

// Gives NaN when there is no nearest sample or the values are shorter than the times;
// time3d_readout then leaves out the difference.
double value_near(const PlotCurve& curve, const SessionData& session, double t) {
    const std::span<const double> v = curve_values(curve, session);
    const auto k = nearest_sample(curve_time(curve, session), t);
    return k && *k < v.size() ? v[*k] : kNaN;
}

// out and name belong to the caller and are rewritten in place, so their storage serves again from
// one frame to the next.
void time3d_readout(std::string& out, const PlotCurve& curve, const SessionData& session,
                    double cursor, std::optional<double> datum, bool front_mark,
                    std::string& name) {
    const double v = value_near(curve, session, cursor - curve.shift_x);
    channel_display_name_into(session.channels, curve.channel, name);
    out.clear();
    append_french(out, "{}{} = {:.3}", front_mark ? "▶ " : "", name, v);
    if (datum) {
        const double d = value_near(curve, session, *datum - curve.shift_x);
        // The difference is typeset on its own: after "Δ" its sign would read as a hyphen.
        if (std::isfinite(v) && std::isfinite(d)) {
            out += "  Δ";
            append_french(out, "{:+.3}", v - d);
        }
    }
}

std::string time3d_readout(const PlotCurve& curve, const SessionData& session, double cursor,
                           std::optional<double> datum, bool front_mark) {
    std::string out, name;
    time3d_readout(out, curve, session, cursor, datum, front_mark, name);
    return out;
}

void refresh_time3d_texts(ViewWindowBase& w, const SessionData& session,
                          std::span<const std::size_t> visible, std::pair<double, double> period,
                          double cursor) {
    Time3dTexts& t = w.time3d_texts;
    const std::uint8_t lang = LANG.load();
    // The new key is built in scratch and swapped in only if it differs, so neither key's slot
    // list needs new memory once it has grown.
    Time3dTexts::Key& k = t.scratch;
    k.lang = lang;
    k.cursor_bits = bits(cursor);
    k.datum_bits =
        w.trace.reference_time ? std::optional(bits(*w.trace.reference_time)) : std::nullopt;
    k.period = period;
    k.slots.clear();
    // Slots are listed from the front curve on, so a change of front curve changes the key even
    // though the curves stay the same.
    for (std::size_t slot = 0; slot < visible.size(); ++slot) {
        const std::size_t i = slot_curve(visible, w.front_curve, slot);
        const PlotCurve& c = w.curves[i];
        k.slots.push_back({i, c.channel, c.values_version, c.shift_x});
    }
    if (k != t.key) {
        // From here t.key is the current key and scratch holds the old one, so the slots must be
        // read from t.key.
        std::swap(t.key, t.scratch);
        const std::size_t n = visible.size();
        t.names.resize(n);
        t.readouts.resize(n);
        for (std::size_t slot = 0; slot < n; ++slot) {
            const PlotCurve& c = w.curves[t.key.slots[slot].index];
            time3d_readout(t.readouts[slot], c, session, cursor, w.trace.reference_time,
                           slot == 0 && n >= 2, t.names[slot]);
        }
        // The value scale written at the edge is that of slot 0, the front curve; the other planes
        // have their own ranges, which are not labelled.
        if (n > 0) {
            const auto range = time3d_curve_range(w.curves[t.key.slots[0].index].value_range);
            const int vd = axis_decimals(range.first, range.second);
            const int td = axis_decimals(period.first, period.second);
            axis_number(t.range_lo, range.first, vd);
            axis_number(t.range_hi, range.second, vd);
            axis_number(t.period_start, period.first, td, " s");
            axis_number(t.period_end, period.second, td, " s");
        }
    }
    const std::array<float, 3> view{w.fx3d_yaw, w.fx3d_pitch, w.fx3d_zoom};
    t.info.get({view, lang}, [&] {
        return view_angles_text(w.fx3d_yaw, w.fx3d_pitch, w.fx3d_zoom) + "   " +
               std::string(tr("glisser : pivoter · molette : zoom · PgUp/PgDn : premier plan",
                              "drag: rotate · wheel: zoom · PgUp/PgDn: front curve"));
    });
}

void reset_time3d_view(ViewWindowBase& w) {
    w.fx3d_yaw = 0.55f;
    w.fx3d_pitch = 0.35f;
    w.fx3d_zoom = 1.0f;
}
