#include "signal/vehicle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "base/i18n.hpp"
#include "laps/corners.hpp"
#include "laps/dist.hpp"
#include "session/session.hpp"
#include "session/vchan.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kSlopeHalfWindowM = 15.0;
constexpr double kSpeedHalfWindowS = 0.25;  // at least; wider on a sparse path
constexpr double kSpeedWindowSteps = 1.5;   // half-width in median steps of the path
constexpr double kSparseStepS = 0.25;       // a path whose median step is longer is sparse
constexpr double kSlopeLimit = 0.35;

double at(std::span<const double> xs, std::size_t i) { return i < xs.size() ? xs[i] : kNaN; }

// The session's GPS path from its first to its last common time.
std::optional<LapPath> session_path(const SessionData& session) {
    if (session.time.empty()) return std::nullopt;
    const auto [lat, lng] = resolve_position_source(session);
    return lap_path_metres(session, lat, lng, session.time.span().front(),
                           session.time.span().back());
}

// Ground speed (m/s) at the path samples from speed_channel, else none.
std::optional<std::vector<double>> speed_from_channel(const SessionData& session,
                                                      std::span<const double> times) {
    const std::optional<Series> speed = speed_channel(session);
    if (!speed) return std::nullopt;
    std::vector<double> v(times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        v[i] = interp_linear(speed->times, speed->values, times[i]) / 3.6;
    return v;
}

// The median time step of the path times `t` (0 with fewer than two finite steps).
double median_step(std::span<const double> t) {
    std::vector<double> steps;
    steps.reserve(t.size());
    for (std::size_t i = 1; i < t.size(); ++i) {
        const double step = t[i] - t[i - 1];
        if (std::isfinite(step)) steps.push_back(step);
    }
    if (steps.empty()) return 0.0;
    const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    if (steps.size() % 2 != 0) return *mid;
    return 0.5 * (*mid + *std::max_element(steps.begin(), mid));
}

// The half-width (s) of the speed and acceleration regressions for a path of median step
// `step`: 0.25 s, or 1.5 steps when that is wider, so that a path logged at 1 or 2 Hz still has
// a sample on each side of every centre; at 5 Hz and faster the windows hold the same samples
// as 0.25 s.
double speed_half_width(double step) {
    return std::max(kSpeedHalfWindowS, kSpeedWindowSteps * step);
}

// The path's curvature (1/m) at its samples, for a path of median time step `step`. On a path
// sparser than 0.25 s the stations between two samples lie on the chord joining them, so the
// profile gathers each turn at the samples themselves: there a sample takes the mean of the
// profile over its own stretch of path (from half-way to the previous sample to half-way to the
// next), its turn over its share of the length. Denser paths read the profile at each sample.
std::vector<double> sample_curvature(const LapPath& path, double step) {
    if (!(step > kSparseStepS)) return curvature_at_samples(path);
    const CurvatureProfile profile = path_curvature(path);
    const std::vector<double>& st = profile.stations;
    const std::vector<double>& k = profile.kappa;
    const std::size_t m = std::min(st.size(), k.size());
    if (m < 2) return curvature_at_samples(path);
    const std::size_t n = path.s.size();
    std::vector<double> out(n, kNaN);
    std::vector<double> area(m, 0.0);  // the profile's integral from the first station
    for (std::size_t j = 1; j < m; ++j)
        area[j] = area[j - 1] + (st[j] - st[j - 1]) * (k[j - 1] + k[j]) * 0.5;
    // The integral up to x of the profile, held at its end values beyond its stations.
    const auto integral = [&](double x) {
        if (x <= st[0]) return (x - st[0]) * k[0];
        if (x >= st[m - 1]) return area[m - 1] + (x - st[m - 1]) * k[m - 1];
        const auto j = static_cast<std::size_t>(
            std::upper_bound(st.begin(), st.begin() + static_cast<std::ptrdiff_t>(m), x) -
            st.begin() - 1);
        const double kx = k[j] + (x - st[j]) * (k[j + 1] - k[j]) / (st[j + 1] - st[j]);
        return area[j] + (x - st[j]) * (k[j] + kx) * 0.5;
    };
    const std::vector<double>& s = path.s;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = i > 0 ? 0.5 * (s[i - 1] + s[i]) : s[i];
        const double b = i + 1 < n ? 0.5 * (s[i] + s[i + 1]) : s[i];
        out[i] = b > a ? (integral(b) - integral(a)) / (b - a)
                       : interp_linear(std::span(st.data(), m), std::span(k.data(), m), s[i]);
    }
    return out;
}

}  // namespace

// --- Series helpers -----------------------------------------------------------------------------

std::optional<std::vector<double>> channel_at_times(const SessionData& session,
                                                    std::string_view name,
                                                    std::span<const double> query_times,
                                                    double factor) {
    const std::optional<std::size_t> index = find_channel(session, name);
    if (!index) return std::nullopt;
    const Channel& ch = session.channels[*index];
    const std::span<const double> time = channel_time(session, ch);
    if (ch.values.size() != time.size() || ch.values.size() <= 1) return std::nullopt;
    std::vector<double> values(ch.values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = displayed_value(ch, ch.values[i]) * factor;
    return resample_linear(time, values, query_times);
}

std::optional<std::vector<double>> session_path_times(const SessionData& session) {
    std::optional<LapPath> path = session_path(session);
    if (!path) return std::nullopt;
    return std::move(path->t);
}

// --- Per-sample kernels -------------------------------------------------------------------------

std::vector<double> lateral_g(std::span<const double> v, std::span<const double> kappa,
                              std::size_t first, std::size_t end) {
    std::vector<double> out;
    if (end <= first) return out;
    out.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const double s = at(v, i);
        out.push_back(s * s * at(kappa, i) / kStandardGravity);
    }
    return out;
}

std::vector<double> grip_use_percent(std::span<const double> gx, std::span<const double> gy,
                                     double grip, std::size_t first, std::size_t end) {
    std::vector<double> out;
    if (end <= first) return out;
    out.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const double x = at(gx, i);
        const double y = at(gy, i);
        out.push_back(std::sqrt(x * x + y * y) / grip * 100.0);
    }
    return out;
}

std::vector<double> longitudinal_g_with_slope(std::span<const double> a,
                                              std::span<const double> theta, std::size_t first,
                                              std::size_t end) {
    std::vector<double> out;
    if (end <= first) return out;
    out.reserve(end - first);
    for (std::size_t i = first; i < end; ++i)
        out.push_back((at(a, i) + std::sin(at(theta, i)) * kStandardGravity) / kStandardGravity);
    return out;
}

// --- GPS accelerations --------------------------------------------------------------------------

std::vector<double> windowed_slope(std::span<const double> xs, std::span<const double> ys,
                                   double half_width) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::vector<double> out(n, kNaN);
    if (!(half_width >= 0.0)) return out;  // an empty interval around every sample
    // Running sums over the window's usable samples, each taken relative to an origin (x0, y0)
    // that follows the window's first usable sample, so that they stay small whatever the
    // offsets: a long standstill keeps every sample in one window at the cost of one add and one
    // remove.
    double x0 = 0.0, y0 = 0.0;
    double c = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    const auto usable = [&](std::size_t j) { return std::isfinite(xs[j]) && std::isfinite(ys[j]); };
    const auto add = [&](std::size_t j, double sign) {
        if (sign > 0.0 && c < 0.5) {
            // An empty window starts afresh on its first sample, its rounding forgotten.
            x0 = xs[j];
            y0 = ys[j];
            c = sx = sy = sxx = sxy = 0.0;
        }
        const double dx = xs[j] - x0;
        const double dy = ys[j] - y0;
        c += sign;
        sx += sign * dx;
        sy += sign * dy;
        sxx += sign * dx * dx;
        sxy += sign * dx * dy;
    };
    std::size_t lo = 0;     // the window's first sample
    std::size_t end = 0;    // one past its last
    std::size_t first = 0;  // its first usable sample (end when it has none)
    std::size_t last = 0;   // its last usable sample, when it has one
    for (std::size_t k = 0; k < n; ++k) {
        // Samples leave before new ones come in (a sample at k or later never leaves at k), and
        // the origin moves onto the window's first usable sample in between, so new samples are
        // taken relative to a point at most 2 half-widths away and the sums of a window whose
        // usable samples share one abscissa are those of fresh sums.
        while (lo < end && xs[lo] < xs[k] - half_width) {
            if (usable(lo)) add(lo, -1.0);
            ++lo;
        }
        first = std::max(first, lo);
        while (first < end && !usable(first)) ++first;
        if (c > 0.5 && first < end && (xs[first] != x0 || ys[first] != y0)) {
            const double dx = xs[first] - x0;
            const double dy = ys[first] - y0;
            sxx += -2.0 * dx * sx + c * dx * dx;
            sxy += -dy * sx - dx * sy + c * dx * dy;
            sx -= c * dx;
            sy -= c * dy;
            x0 = xs[first];
            y0 = ys[first];
        }
        while (end < n && xs[end] <= xs[k] + half_width) {
            if (usable(end)) {
                add(end, 1.0);
                last = end;
            }
            ++end;
        }
        // x0 is now the abscissa of the first usable sample, and xs ascends: when the last one
        // has it too there is no spread at all, whatever the rounding left in the sums.
        if (c < 1.5 || xs[last] == x0) continue;
        const double var = sxx - sx * sx / c;
        if (var > 1e-12) out[k] = (sxy - sx * sy / c) / var;
    }
    return out;
}

std::optional<GpsAccelerations> compute_gps_accelerations(const SessionData& session) {
    try {
        const std::optional<LapPath> path = session_path(session);
        if (!path) return std::nullopt;
        const std::vector<double>& t = path->t;
        const std::size_t n = t.size();
        GpsAccelerations out;

        // Altitude: the latitude channel's "…alt" twin first, then the usual names.
        const std::string lat_name = resolve_position_source(session).first;
        std::vector<std::string> candidates;
        if (lat_name.size() >= 3 && lat_name.ends_with("lat"))
            candidates.push_back(lat_name.substr(0, lat_name.size() - 3) + "alt");
        for (const char* name : {"gps_alt", "height", "altitude"}) candidates.emplace_back(name);
        std::vector<double> slope(n, 0.0);
        for (const std::string& candidate : candidates) {
            const std::optional<std::string> stored = resolve_channel_name(session, candidate);
            if (!stored) continue;
            // An altitude that cannot be read on the path leaves the slope at 0 and unnamed.
            if (const auto z = channel_at_times(session, *stored, t, 1.0)) {
                slope = windowed_slope(path->s, *z, kSlopeHalfWindowM);
                for (double& g : slope)
                    g = std::isfinite(g) ? std::clamp(g, -kSlopeLimit, kSlopeLimit) : 0.0;
                out.altitude_channel = *stored;
            }
            break;
        }
        std::vector<double> theta(n);
        for (std::size_t i = 0; i < n; ++i) theta[i] = std::atan(slope[i]);

        const double step = median_step(t);
        const double half_width = speed_half_width(step);
        std::optional<std::vector<double>> v = speed_from_channel(session, t);
        if (!v) v = windowed_slope(t, path->s, half_width);
        std::vector<double> u(n);
        for (std::size_t i = 0; i < n; ++i) u[i] = (*v)[i] / std::cos(theta[i]);
        const std::vector<double> dv = windowed_slope(t, u, half_width);
        const std::vector<double> kappa = sample_curvature(*path, step);

        out.a_long = longitudinal_g_with_slope(dv, theta, 0, n);
        out.a_lat = lateral_g(*v, kappa, 0, n);
        out.slope_pct.resize(n);
        for (std::size_t i = 0; i < n; ++i) out.slope_pct[i] = slope[i] * 100.0;
        out.times = t;
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// --- Vehicle dynamics channels ------------------------------------------------------------------

std::string accel_source_label(AccelSource source) {
    switch (source) {
        case AccelSource::LoggerFusion:
            return std::string(tr("fusion du boîtier (fus_*)", "logger fusion (fus_*)"));
        case AccelSource::ClientFusion:
            return std::string(
                tr("fusion Kalman du client (fused_*)", "client Kalman fusion (fused_*)"));
        case AccelSource::GpsTrajectory:
            break;
    }
    return std::string(tr("trajectoire GPS seule", "GPS trajectory only"));
}

std::optional<VehicleDynamics> vehicle_dynamics_channels(const SessionData& session,
                                                         const VehicleConfig& config) {
    try {
        const std::optional<LapPath> path = session_path(session);
        if (!path) return std::nullopt;
        const std::vector<double>& t = path->t;
        const std::vector<double>& s = path->s;
        const std::size_t n = t.size();
        const std::vector<double> kappa = sample_curvature(*path, median_step(t));

        std::optional<std::vector<double>> v = speed_from_channel(session, t);
        if (!v) {
            v.emplace(n, kNaN);
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t a = i > 0 ? i - 1 : 0;
                const std::size_t b = std::min(i + 1, n - 1);
                if (t[b] - t[a] > 0.0) (*v)[i] = (s[b] - s[a]) / (t[b] - t[a]);
            }
        }

        // Accelerations in g, lateral positive to the left.
        struct AccelPair {
            const char* lon;
            const char* lat;
            double lon_factor;
            double lat_factor;
            AccelSource source;
        };
        static constexpr AccelPair kPairs[] = {
            {"fus_glon", "fus_glat", 1.0, 1.0, AccelSource::LoggerFusion},
            {"fused_a_long", "fused_a_lat", 1.0 / kStandardGravity, -1.0 / kStandardGravity,
             AccelSource::ClientFusion},
        };
        VehicleDynamics out;
        std::vector<double> ax, ay;
        bool found = false;
        for (const AccelPair& p : kPairs) {
            auto lon = channel_at_times(session, p.lon, t, p.lon_factor);
            auto lat = channel_at_times(session, p.lat, t, p.lat_factor);
            if (!lon || !lat) continue;
            ax = std::move(*lon);
            ay = std::move(*lat);
            out.source = p.source;
            found = true;
            break;
        }
        if (!found) {
            std::optional<GpsAccelerations> gps = compute_gps_accelerations(session);
            if (!gps || gps->times.size() != n) return std::nullopt;
            ax = std::move(gps->a_long);
            ay = std::move(gps->a_lat);
            out.source = AccelSource::GpsTrajectory;
        }

        // The bounded copy of the description; a NaN bound takes the bound, a NaN share stays.
        const auto at_least = [](double value, double bound) {
            return std::isnan(value) ? bound : std::max(value, bound);
        };
        const double grip = at_least(config.grip_g, 0.05);
        const double m = at_least(config.mass_kg, 1.0);
        const double wheelbase = at_least(config.wheelbase_m, 0.5);
        const double track = at_least(config.track_m, 0.5);
        const double h = at_least(config.cg_height_m, 0.01);
        const double f = std::isnan(config.front_mass_pct)
                             ? kNaN
                             : std::clamp(config.front_mass_pct / 100.0, 0.05, 0.95);

        std::vector<double> fl(n, kNaN), fr(n, kNaN), rl(n, kNaN), rr(n, kNaN), front(n, kNaN);
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(ax[i]) || !std::isfinite(ay[i])) continue;
            ++out.finite_accelerations;
            const double dx = h * (m * ax[i]) / wheelbase;
            const double dy = h * (m * ay[i]) / track;
            const double half_front = (m * f - dx) * 0.5;
            const double front_lat = f * dy * 0.5;
            fl[i] = std::max(half_front - front_lat, 0.0);
            fr[i] = std::max(half_front + front_lat, 0.0);
            const double half_rear = (m * (1.0 - f) + dx) * 0.5;
            const double rear_lat = (1.0 - f) * dy * 0.5;
            rl[i] = std::max(half_rear - rear_lat, 0.0);
            rr[i] = std::max(half_rear + rear_lat, 0.0);
            const double total = ((fl[i] + fr[i]) + rl[i]) + rr[i];
            if (total > 0.0) front[i] = (fl[i] + fr[i]) / total * 100.0;
        }
        out.channels.push_back({"grip_use", grip_use_percent(ax, ay, grip, 0, n), "%"});
        out.channels.push_back({"load_fl", std::move(fl), "kg"});
        out.channels.push_back({"load_fr", std::move(fr), "kg"});
        out.channels.push_back({"load_rl", std::move(rl), "kg"});
        out.channels.push_back({"load_rr", std::move(rr), "kg"});
        out.channels.push_back({"load_front", std::move(front), "%"});

        // Yaw rate in °/s, positive to the left; the path's own turn rate is taken off it.
        struct YawSource {
            const char* name;
            double factor;
        };
        static constexpr YawSource kYaw[] = {
            {"fus_yawrate", 1.0}, {"fused_yaw_rate", -1.0}, {"bno_gz", -1.0}, {"qmi_gz", -1.0}};
        for (const YawSource& y : kYaw) {
            const auto r = channel_at_times(session, y.name, t, y.factor);
            if (!r) continue;
            std::vector<double> dbeta(n);
            for (std::size_t i = 0; i < n; ++i) dbeta[i] = (*r)[i] - (*v)[i] * kappa[i] * kRadToDeg;
            out.channels.push_back({"dbeta_dt", std::move(dbeta), "°/s"});
            break;
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

VehicleDynamicsOutcome apply_vehicle_dynamics(SessionData& session, const VehicleConfig& config) {
    const auto failed = [] {
        return VehicleDynamicsOutcome{
            false, std::string(tr("Trace GPS inexploitable : les canaux de dynamique en dépendent "
                                  "(courbure de la trajectoire).",
                                  "Unusable GPS track: the vehicle dynamics channels depend on it "
                                  "(trajectory curvature)."))};
    };
    std::optional<VehicleDynamics> run = vehicle_dynamics_channels(session, config);
    if (!run) return failed();
    if (run->source == AccelSource::GpsTrajectory && run->finite_accelerations == 0) {
        return {false, std::string(tr("Accélérations GPS indisponibles : la trajectoire n'a pas "
                                      "assez de points valides.",
                                      "GPS accelerations unavailable: the path has too few valid "
                                      "points."))};
    }
    std::optional<std::vector<double>> times = session_path_times(session);
    if (!times) return failed();
    const TimeBase base(std::move(*times));
    std::string names;
    for (DynamicsChannel& ch : run->channels) {
        if (!names.empty()) names += ", ";
        names += ch.name;
        upsert_computed_channel(session, ch.name, std::move(ch.values), base, ch.unit);
    }
    (void)recompute_virtual_channels(session);
    return {true, trf("{} canaux de dynamique ajoutés ({}) — accélérations issues de : {}.",
                      "{} vehicle dynamics channels added ({}) — accelerations from: {}.",
                      run->channels.size(), names, accel_source_label(run->source))};
}
