// Generated vehicle runs for the navigation fusion: a level vehicle at constant speed and constant
// yaw rate (0: straight) over the WGS84 earth, its ideal IMU (specific force and body rate in
// forward/right/down axes, earth and transport rate included) with white noise, and GNSS fixes at
// a lower rate with noise, held between fixes on the session's time base or on their own base.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "session/data.hpp"
#include "signal/fusion.hpp"
#include "signal/fusion_records.hpp"

namespace fusion_traj {

struct Motion {
    double speed = 20.0;     // m/s
    double yaw_rate = 0.0;   // rad/s about down
    double yaw0_deg = 60.0;  // initial heading
};

struct Options {
    double rate_hz = 100.0;
    double duration_s = 120.0;
    double gnss_hz = 10.0;
    double lat0_deg = 45.0, lon0_deg = 6.0, h0 = 300.0;
    double sigma_h = 1.0, sigma_v = 2.0;  // fix noise, m
    double sigma_speed = 0.1;             // m/s
    double sigma_course_deg = 0.5;        // degrees
    double sigma_accel = 0.05;            // m/s² per sample
    double sigma_gyro = 0.002;            // rad/s per sample
    bool gnss_own_base = false;           // fixes on their own time base instead of held
    double gnss_start_s = 0.0;            // first fix time
    std::uint64_t seed = 1;
};

struct Truth {
    std::vector<double> lat, lon, h, yaw_deg;  // rad, rad, m, degrees
    std::vector<double> vn, ve;
};

struct Run {
    SessionData session;
    Truth truth;
};

// Deterministic standard normal numbers (splitmix64 and Box-Muller).
class Normal {
  public:
    explicit Normal(std::uint64_t seed) : s_(seed) {}
    double operator()() {
        const double u1 = (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53;
        const double u2 = static_cast<double>(next() >> 11) * 0x1p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

  private:
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t s_;
};

inline Channel series(std::string name, std::vector<double> values,
                      std::optional<std::vector<double>> time = std::nullopt) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    if (time) c.time = TimeBase(std::move(*time));
    return c;
}

inline Run generate(const Motion& m, const Options& o) {
    const std::size_t n = static_cast<std::size_t>(std::llround(o.duration_s * o.rate_hz)) + 1;
    const double dt = 1.0 / o.rate_hz;
    const double deg = M_PI / 180.0;
    Normal noise(o.seed);
    Run run;
    Truth& tr = run.truth;
    std::vector<double> t(n), ax(n), ay(n), az(n), wx(n), wy(n), wz(n);
    tr.lat.resize(n);
    tr.lon.resize(n);
    tr.h.assign(n, o.h0);
    tr.yaw_deg.resize(n);
    tr.vn.resize(n);
    tr.ve.resize(n);
    double lat = o.lat0_deg * deg, lon = o.lon0_deg * deg;
    for (std::size_t k = 0; k < n; ++k) {
        t[k] = static_cast<double>(k) * dt;
        const double psi = m.yaw0_deg * deg + m.yaw_rate * t[k];
        const double vn = m.speed * std::cos(psi), ve = m.speed * std::sin(psi);
        if (k > 0) {  // trapezoid over the step, as the mechanisation integrates
            const Radii r = radii_of_curvature(lat);
            const double vn_bar = (vn + tr.vn[k - 1]) / 2, ve_bar = (ve + tr.ve[k - 1]) / 2;
            const double lat_prev = lat;
            lat += dt * vn_bar / (r.m + o.h0);
            lon += dt * ve_bar / ((r.n + o.h0) * std::cos(lat_prev));
        }
        tr.lat[k] = lat;
        tr.lon[k] = lon;
        tr.vn[k] = vn;
        tr.ve[k] = ve;
        tr.yaw_deg[k] = std::fmod(std::fmod(psi / deg, 360.0) + 360.0, 360.0);

        // The IMU sample of the step ending at k, taken at the middle of the step.
        const double pm = psi - (k > 0 ? m.yaw_rate * dt / 2 : 0.0);
        const double mvn = m.speed * std::cos(pm), mve = m.speed * std::sin(pm);
        const Radii r = radii_of_curvature(lat);
        const Vec3 ie{wgs84::omega * std::cos(lat), 0.0, -wgs84::omega * std::sin(lat)};
        const Vec3 en{mve / (r.n + o.h0), -mvn / (r.m + o.h0), -mve * std::tan(lat) / (r.n + o.h0)};
        const Vec3 om{2 * ie[0] + en[0], 2 * ie[1] + en[1], 2 * ie[2] + en[2]};
        const Vec3 acc{-m.speed * m.yaw_rate * std::sin(pm), m.speed * m.yaw_rate * std::cos(pm),
                       0.0};
        // f = dv/dt − g + Ωs × v, in NED, then into the level body frame of heading pm.
        const Vec3 fn{acc[0] + (om[1] * 0.0 - om[2] * mve), acc[1] + (om[2] * mvn - om[0] * 0.0),
                      acc[2] - normal_gravity(lat, o.h0) + (om[0] * mve - om[1] * mvn)};
        const Vec3 win{ie[0] + en[0], ie[1] + en[1], ie[2] + en[2]};
        const double c = std::cos(pm), s = std::sin(pm);
        ax[k] = c * fn[0] + s * fn[1] + o.sigma_accel * noise();
        ay[k] = -s * fn[0] + c * fn[1] + o.sigma_accel * noise();
        az[k] = fn[2] + o.sigma_accel * noise();
        wx[k] = c * win[0] + s * win[1] + o.sigma_gyro * noise();
        wy[k] = -s * win[0] + c * win[1] + o.sigma_gyro * noise();
        wz[k] = win[2] + m.yaw_rate + o.sigma_gyro * noise();
    }

    // GNSS fixes every 1/gnss_hz from gnss_start_s.
    const std::size_t every = static_cast<std::size_t>(std::llround(o.rate_hz / o.gnss_hz));
    const std::size_t first = static_cast<std::size_t>(std::llround(o.gnss_start_s * o.rate_hz));
    std::vector<double> ft, flat, flon, falt, fsp, fco;
    for (std::size_t k = first; k < n; k += every) {
        const Radii r = radii_of_curvature(tr.lat[k]);
        ft.push_back(t[k]);
        flat.push_back(tr.lat[k] + o.sigma_h * noise() / (r.m + o.h0));
        flon.push_back(tr.lon[k] + o.sigma_h * noise() / ((r.n + o.h0) * std::cos(tr.lat[k])));
        falt.push_back(o.h0 + o.sigma_v * noise());
        fsp.push_back(m.speed + o.sigma_speed * noise());
        fco.push_back(std::fmod(tr.yaw_deg[k] + o.sigma_course_deg * noise() + 360.0, 360.0));
    }

    SessionData& ses = run.session;
    ses.time = TimeBase(t);
    for (auto [name, v] :
         {std::pair{"ax", &ax}, {"ay", &ay}, {"az", &az}, {"wx", &wx}, {"wy", &wy}, {"wz", &wz}})
        ses.channels.push_back(series(name, *v));
    const std::pair<const char*, std::vector<double>*> gnss[] = {
        {"lat", &flat}, {"lon", &flon}, {"alt", &falt}, {"speed", &fsp}, {"course", &fco}};
    for (auto [name, v] : gnss) {
        if (o.gnss_own_base) {
            ses.channels.push_back(series(name, *v, ft));
            continue;
        }
        // Held on the session's samples: NaN before the first fix.
        std::vector<double> held(n, std::nan(""));
        for (std::size_t j = 0; j < ft.size(); ++j)
            for (std::size_t k = first + j * every; k < std::min(n, first + (j + 1) * every); ++k)
                held[k] = (*v)[j];
        ses.channels.push_back(series(name, std::move(held)));
    }
    return run;
}

// Settings that read the generated channels (SI units; course in degrees), in Navigation mode:
// the fix noise of the generation, the IMU noise settings of a new record.
inline FusionConfig config_for(const Options& o) {
    FusionConfig c;
    c.mode = FusionMode::Navigation;
    c.ax = {"ax", 1.0};
    c.ay = {"ay", 1.0};
    c.az = {"az", 1.0};
    c.wx = {"wx", 1.0};
    c.wy = {"wy", 1.0};
    c.wz = {"wz", 1.0};
    c.gps_lat = {"lat", 1.0};
    c.gps_lon = {"lon", 1.0};
    c.gps_alt = {"alt", 1.0};
    c.gps_speed = {"speed", 1.0};
    c.gps_course = {"course", 1.0};
    c.gnss_horiz_std = o.sigma_h;
    c.gnss_vert_std = o.sigma_v;
    c.gnss_vel_std = 0.3;
    c.accel_noise = 0.2;
    c.gyro_noise = 0.02;
    return c;
}

// A run's fixes (own time base): times (s), latitude and longitude (rad).
struct Fixes {
    std::vector<double> t, lat, lon;
};
inline Fixes fixes_of(const SessionData& s) {
    Fixes f;
    for (const Channel& c : s.channels) {
        if (c.name == "lat" && c.time) {
            f.t.assign(c.time->begin(), c.time->end());
            f.lat = c.values;
        }
        if (c.name == "lon") f.lon = c.values;
    }
    return f;
}

// Moves the fixes stamped from `from_s` to `to_s` (both included) `metres` to the east: one
// outlier, or a receiver jumping to another datum. With `with_truth` the truth moves as well from
// `from_s` on, so errors are taken against the place the fixes jumped to.
inline void move_fixes_east(Run& run, double from_s, double to_s, double metres, bool with_truth) {
    const Radii r = radii_of_curvature(run.truth.lat.front());
    const double dlon = metres / ((r.n + run.truth.h.front()) * std::cos(run.truth.lat.front()));
    for (Channel& c : run.session.channels) {
        if (c.name != "lon" || !c.time) continue;
        for (std::size_t j = 0; j < c.values.size(); ++j)
            if ((*c.time)[j] >= from_s && (*c.time)[j] <= to_s) c.values[j] += dlon;
    }
    if (!with_truth) return;
    const std::span<const double> t = run.session.time.span();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] >= from_s) run.truth.lon[i] += dlon;
}

// A drive the filters are held to against plain yardsticks: 120 s at 20 m/s, straight or
// turning at `yaw_rate`, fixes at `gnss_hz` on their own time base with 3 m of horizontal and
// 5 m of vertical noise (the σ the settings hold by default), one of them 15 m off at 60 s.
struct NoisyDrive {
    Options options;
    Run run;
};
inline NoisyDrive noisy_drive_with_outlier(double yaw_rate, double gnss_hz) {
    NoisyDrive d;
    d.options.gnss_hz = gnss_hz;
    d.options.sigma_h = 3.0;
    d.options.sigma_v = 5.0;
    d.options.gnss_own_base = true;
    d.run = generate({20.0, yaw_rate, 60.0}, d.options);
    move_fixes_east(d.run, 60.0, 60.0, 15.0, false);
    return d;
}

// Horizontal distances (m) from a track (latitude and longitude in degrees, one per session
// sample) to the truth, from `settle_s` on; samples without a position are left out.
inline std::vector<double> horizontal_errors(const Run& run, std::span<const double> lat_deg,
                                             std::span<const double> lon_deg, double settle_s) {
    constexpr double deg = M_PI / 180.0;
    const std::span<const double> t = run.session.time.span();
    std::vector<double> out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] < settle_s || !std::isfinite(lat_deg[i]) || !std::isfinite(lon_deg[i])) continue;
        const Radii r = radii_of_curvature(run.truth.lat[i]);
        const double dn = (lat_deg[i] * deg - run.truth.lat[i]) * (r.m + run.truth.h[i]);
        const double de = (lon_deg[i] * deg - run.truth.lon[i]) * (r.n + run.truth.h[i]) *
                          std::cos(run.truth.lat[i]);
        out.push_back(std::hypot(dn, de));
    }
    return out;
}

// The value of rank ⌊q·size⌋ in ascending order (the upper middle one for q = 0.5); NaN when
// empty.
inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return std::nan("");
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}
inline double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

// The yardsticks of a fused track, in degrees per session sample like the fused channels.
struct Track {
    std::vector<double> lat_deg, lon_deg;
};

// The fixes joined by straight lines (it looks at the next fix); NaN outside their span.
inline Track linear_interpolation(const Run& run) {
    const Fixes f = fixes_of(run.session);
    const std::span<const double> t = run.session.time.span();
    Track out;
    const std::size_t n = t.size();
    out.lat_deg.assign(n, std::nan(""));
    out.lon_deg.assign(n, std::nan(""));
    for (std::size_t i = 0, j = 0; i < n; ++i) {
        while (j + 1 < f.t.size() && f.t[j + 1] <= t[i]) ++j;
        if (t[i] < f.t.front() || t[i] > f.t.back()) continue;
        const double a = j + 1 < f.t.size() ? (t[i] - f.t[j]) / (f.t[j + 1] - f.t[j]) : 0.0;
        const std::size_t k = std::min(j + 1, f.t.size() - 1);
        out.lat_deg[i] = (f.lat[j] + a * (f.lat[k] - f.lat[j])) * 180.0 / M_PI;
        out.lon_deg[i] = (f.lon[j] + a * (f.lon[k] - f.lon[j])) * 180.0 / M_PI;
    }
    return out;
}

// A plain constant-velocity Kalman filter on the fixes' positions, forward only, north and east
// apart: white acceleration of density `q` (m²/s³), fixes of σ `sigma` (m), each taken at the
// first session sample at or after its time; from the first fix on, with a broad velocity.
inline Track constant_velocity_filter(const Run& run, double q, double sigma) {
    const Fixes f = fixes_of(run.session);
    const std::span<const double> t = run.session.time.span();
    const std::size_t n = t.size();
    Track out;
    out.lat_deg.assign(n, std::nan(""));
    out.lon_deg.assign(n, std::nan(""));
    const Radii r0 = radii_of_curvature(f.lat.front());
    const double lat0 = f.lat.front(), lon0 = f.lon.front();
    const double mn = r0.m, me = r0.n * std::cos(lat0);
    struct Axis {
        double x = 0, v = 0, pxx = 0, pxv = 0, pvv = 0;
    } ax[2];
    bool started = false;
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dt = i > 0 ? t[i] - t[i - 1] : 0.0;
        if (started) {
            for (Axis& a : ax) {
                a.x += a.v * dt;
                const double pxx = a.pxx + 2 * dt * a.pxv + dt * dt * a.pvv + q * dt * dt * dt / 3;
                const double pxv = a.pxv + dt * a.pvv + q * dt * dt / 2;
                a.pvv += q * dt;
                a.pxx = pxx;
                a.pxv = pxv;
            }
        }
        bool fix = false;
        while (j < f.t.size() && f.t[j] <= t[i]) {
            fix = true;
            ++j;
        }
        if (fix) {
            const double z[2] = {(f.lat[j - 1] - lat0) * mn, (f.lon[j - 1] - lon0) * me};
            for (std::size_t k = 0; k < 2; ++k) {
                Axis& a = ax[k];
                if (!started) {
                    a = {z[k], 0.0, sigma * sigma, 0.0, 1e4};
                    continue;
                }
                const double s = a.pxx + sigma * sigma;
                const double kx = a.pxx / s, kv = a.pxv / s, y = z[k] - a.x;
                a.x += kx * y;
                a.v += kv * y;
                const double pxx = (1 - kx) * a.pxx, pxv = (1 - kx) * a.pxv;
                a.pvv -= kv * a.pxv;
                a.pxx = pxx;
                a.pxv = pxv;
            }
            started = true;
        }
        if (!started) continue;
        out.lat_deg[i] = (lat0 + ax[0].x / mn) * 180.0 / M_PI;
        out.lon_deg[i] = (lon0 + ax[1].x / me) * 180.0 / M_PI;
    }
    return out;
}

// Whether two lists of channels hold the same names and values, bit for bit (NaN included).
inline bool same_bits(const std::vector<Channel>& a, const std::vector<Channel>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].name != b[c].name || a[c].values.size() != b[c].values.size()) return false;
        for (std::size_t i = 0; i < a[c].values.size(); ++i)
            if (std::bit_cast<std::uint64_t>(a[c].values[i]) !=
                std::bit_cast<std::uint64_t>(b[c].values[i]))
                return false;
    }
    return true;
}

}  // namespace fusion_traj
