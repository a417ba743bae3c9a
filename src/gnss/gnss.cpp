// Base single-point solution and error series, DGNSS alignment, corrected channels and the
// correction descriptions.
#include "gnss/gnss.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"

namespace {

// Returned by mean, sigma and median_upper for empty input, and written into corrected channels
// wherever a sample has no usable value or time.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kC = 299792458.0;
constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
// Equals 1 - kE2. It is kept as its own constant for the starting latitude in ecef_to_geodetic.
constexpr double kOneMinusE2 = 0.9933056200098587;
// Squared ratio of the GPS L1 and L2 carrier frequencies, (77/60)² = 1.646944. The ionospheric
// delay on L2 is this many times the delay on L1, which is what lets spp_epochs cancel it.
constexpr double kGamma = 1.6469444444444445;
constexpr double kGammaMinus1 = 0.6469444444444445;
constexpr double kMinElevation = 0.17453292519943295;  // 10°
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

// Ordering key of the total order of doubles (negative NaN < -inf < … < inf < NaN).
std::int64_t total_key(double v) {
    const auto i = std::bit_cast<std::int64_t>(v);
    // For a negative value the arithmetic shift gives all ones, so the mask flips every bit except
    // the sign and larger magnitudes get smaller keys; positive values stay unchanged. For
    // instance -0.0 maps to -1 and +0.0 to 0. The sign bit is never touched, so applying the
    // function twice returns the original bits, which lisser_erreur relies on.
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// A strict ordering even when NaN is present. The built-in < is not one in that case, and
// std::nth_element requires it.
bool total_less(double a, double b) { return total_key(a) < total_key(b); }

struct Enu {
    double e, n, u;
};

// Pure rotation of an ECEF difference into the local frame of a reference point: sp, cp are the
// sine and cosine of its latitude, sl, cl those of its longitude. Lengths are preserved. Callers
// compute the four terms once per reference and reuse them for many differences.
Enu to_enu(double dx, double dy, double dz, double sp, double cp, double sl, double cl) {
    return {-sl * dx + cl * dy, -sp * cl * dx - sp * sl * dy + cp * dz,
            cp * cl * dx + cp * sl * dy + sp * dz};
}

// Saastamoinen-type zenith delay of a standard atmosphere at height h, over the mapping.
double tropo_delay(double h, double sin_el) {
    // Early iterations of the solve can produce absurd heights. Above about 44 km the base of the
    // power below would turn negative and the result NaN, so the height is held to 0..5000 m.
    const double hh = std::clamp(h, 0.0, 5000.0);
    const double pr = 1013.25 * std::pow(1.0 - 2.2557e-5 * hh, 5.2568);
    const double t = 288.15 - 0.0065 * hh;
    const double e = 4.2756 * std::exp((17.15 * t - 4684.0) / (t - 38.45));
    // At sea level and zenith this gives about 2.43 m, and twice that at 30° elevation. The caller
    // must keep sin_el away from zero, which is why elevations are floored before they get here.
    return 0.002277 * (pr + (1255.0 / t + 0.05) * e) / sin_el;
}

// One satellite as seen from the current position estimate. The list is rebuilt at every
// iteration, and entry k belongs with pseudorange ps[k] in spp_epochs, so both must be filled
// together.
struct UsedSat {
    Ecef pos;  // rotated to the reception frame
    double range;
    double clock;  // seconds
    double el;     // at least 0.05 rad
};

double mean(std::span<const double> v) {
    if (v.empty()) return kNaN;
    double s = 0.0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

// Population deviation in two passes, mean first and then squared distances. With an empty list
// the loop does not run and NaN is returned.
double sigma(std::span<const double> v) {
    const double m = mean(v);
    double s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return v.empty() ? kNaN : std::sqrt(s / static_cast<double>(v.size()));
}

std::string solve_failure_memory() {
    return std::string(tr("Mémoire insuffisante pour le calcul SPP de la base.",
                          "Not enough memory for the base SPP solve."));
}

}  // namespace

Geodetic ecef_to_geodetic(double x, double y, double z) {
    const double lon = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y);
    // This is the exact latitude for a point on the ellipsoid (h = 0), so the loop only has to
    // correct for height.
    double lat = std::atan(z / (p * kOneMinusE2));
    double h = 0.0;
    for (int k = 0; k < 5; ++k) {
        const double s = std::sin(lat);
        const double n = kA / std::sqrt(1.0 - kE2 * s * s);
        h = p / std::cos(lat) - n;
        // Uses the n and h just computed from the previous latitude. At h = 0 the bracket reduces
        // to 1 - kE2, the starting formula, so such a point stays where it is.
        lat = std::atan(z / (p * (1.0 - kE2 * n / (n + h))));
    }
    return {lat, lon, h};
}

std::optional<Mat4> invert4(const Mat4& m) {
    // Holds the transposed cofactors until the final division, so an element here is not yet an
    // inverse element.
    Mat4 inv;
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first row of m. It reuses the first column of cofactors, so those four
    // entries must be filled before this line and not yet divided.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero or a non-finite determinant is refused; a nearly singular matrix still
    // yields an inverse with large entries.
    if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
    for (double& v : inv) v /= det;
    return inv;
}

double median_upper(std::span<const double> values) {
    if (values.empty()) return kNaN;
    // nth_element reorders its input, and the caller's values are read-only, hence the copy.
    std::vector<double> v(values.begin(), values.end());
    // Four values 1, 2, 3, 4 give index 2, so the result is 3 and not 2.5: the median is always
    // one of the inputs.
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end(), total_less);
    return *mid;
}

// Each epoch goes through three stages: form ionosphere-free ranges, iterate a weighted
// least-squares solve for position and receiver clock, then judge the fix by its residuals. An
// epoch that fails at any stage is skipped without affecting its neighbours, so the result can be
// shorter than the input and must be matched by t_gps, not by index.
std::vector<SolutionSpp> spp_epochs(std::span<const EpoqueObs> epochs,
                                    const EphemeridesGps& ephemerides, const Ecef& start) {
    std::vector<SolutionSpp> fixes;
    // Position of the last accepted fix. Rejected epochs leave it alone, so one bad solution
    // cannot become the starting point of the next.
    Ecef carried = start;
    struct Range {
        // Points into the caller's ephemerides, which must stay unchanged during the call; null
        // when the satellite has no entry there.
        const std::vector<Ephemeride>* list;
        double p;
    };
    std::vector<Range> ranges;
    std::vector<UsedSat> used;
    for (const EpoqueObs& epoch : epochs) {
        const double t = epoch.t_gps;
        ranges.clear();
        for (const MesureSat& m : epoch.satellites) {
            if (!m.p2) continue;
            const double p = (m.c1 * kGamma - *m.p2) / kGammaMinus1;
            // Written as a negated range test so that a NaN pseudorange is dropped too.
            if (!(p >= 15'000'000.0 && p <= 50'000'000.0)) continue;
            const auto it = ephemerides.find(m.prn);
            ranges.push_back({it == ephemerides.end() ? nullptr : &it->second, p});
        }
        // Early exit on the raw count. Satellites without ephemeris are still included here; the
        // binding check is repeated on the satellites actually used in each iteration.
        if (ranges.size() < 5) continue;

        Ecef pos = carried;
        // Receiver clock bias in metres. It enters the range model linearly, so restarting from 0
        // at each epoch needs no good initial value.
        double b = 0.0;
        bool failed = false;
        std::vector<double> ps;
        // Running through all eight passes without meeting the step limit is not a failure in
        // itself; the residual test after the loop decides.
        for (int iter = 0; iter < 8 && !failed; ++iter) {
            const Geodetic g = ecef_to_geodetic(pos[0], pos[1], pos[2]);
            const double sp = std::sin(g.lat), cp = std::cos(g.lat);
            const double sl = std::sin(g.lon), cl = std::cos(g.lon);
            // Satellite directions, elevations and the mask depend on the current position, so
            // both lists are rebuilt at every pass.
            used.clear();
            ps.clear();
            for (const Range& r : ranges) {
                if (!r.list) continue;
                const auto eph = choose_ephemeris(*r.list, t);
                if (!eph) continue;
                const SatellitePosition s = satellite_position(*eph, t, r.p);
                const double dist =
                    std::hypot(s.ecef[0] - pos[0], s.ecef[1] - pos[1], s.ecef[2] - pos[2]);
                // Angle the Earth turns while the signal travels. For 21 000 km that is about 0.07
                // s and 5.1e-6 rad, which moves a satellite 26 000 km from the rotation axis by
                // some 133 m; without this rotation the east component would be biased.
                const double th = kOmegaE * dist / kC;
                const Ecef sat = {s.ecef[0] * std::cos(th) + s.ecef[1] * std::sin(th),
                                  s.ecef[1] * std::cos(th) - s.ecef[0] * std::sin(th), s.ecef[2]};
                const Enu l =
                    to_enu(sat[0] - pos[0], sat[1] - pos[1], sat[2] - pos[2], sp, cp, sl, cl);
                const double el = std::atan2(l.u, std::hypot(l.e, l.n));
                // The first two passes accept every elevation, because the starting position may
                // be far off and the angles computed from it meaningless. From the third pass on,
                // satellites below 10° are left out, as are those with a NaN elevation.
                if (iter >= 2 && !(el >= kMinElevation)) continue;
                // The floor matters in the passes without a mask, where a satellite may lie at or
                // below the horizon and the tropospheric mapping 1 / sin would blow up or change
                // sign.
                used.push_back({sat, 0.0, s.clock_offset, std::max(el, 0.05)});
                ps.push_back(r.p);
            }
            // Four unknowns need four satellites. The fifth gives redundancy: with exactly four
            // the residuals would vanish whatever the data, and the rms test below would prove
            // nothing.
            if (used.size() < 5) {
                failed = true;
                break;
            }
            // Normal equations of the linearised system: a gathers the weighted products of the
            // design rows and rhs the weighted products with the residuals. The unknowns are three
            // position corrections and the clock correction, all in metres.
            Mat4 a{};
            std::array<double, 4> rhs{};
            for (std::size_t k = 0; k < used.size(); ++k) {
                const UsedSat& s = used[k];
                const double dx = s.pos[0] - pos[0], dy = s.pos[1] - pos[1], dz = s.pos[2] - pos[2];
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                const double sin_el = std::sin(s.el);
                // Measured minus predicted range. The satellite clock is in seconds and is scaled
                // by the speed of light, whereas b is already in metres.
                const double v = ps[k] - (r + b - kC * s.clock + tropo_delay(g.h, sin_el));
                // Low satellites count less: weight 1 at zenith, 0.25 at 30°, 0.03 at 10°. The
                // 0.01 floor corresponds to about 5.7° and so acts only before the elevation mask
                // starts.
                const double w = std::max(sin_el * sin_el, 0.01);
                // Derivatives of the predicted range: moving the receiver towards the satellite
                // shortens it, hence the minus signs, and the clock bias adds one for one.
                const std::array<double, 4> row = {-dx / r, -dy / r, -dz / r, 1.0};
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) a[i * 4 + j] += w * row[i] * row[j];
                    rhs[i] += w * row[i] * v;
                }
            }
            const auto inv = invert4(a);
            if (!inv) {
                failed = true;
                break;
            }
            std::array<double, 4> d{};
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) d[i] += (*inv)[i * 4 + j] * rhs[j];
            pos[0] += d[0];
            pos[1] += d[1];
            pos[2] += d[2];
            b += d[3];
            // Converged once the position step is below 0.1 mm; the clock step is not tested.
            if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 1e-4) break;
        }
        if (failed) continue;

        // The residuals are recomputed at the final position, since those in the loop belong to
        // the position before the last correction. Satellites and their coordinates are those of
        // the last pass, and the rms is unweighted.
        const double h = ecef_to_geodetic(pos[0], pos[1], pos[2]).h;
        double sum = 0.0;
        for (std::size_t k = 0; k < used.size(); ++k) {
            const UsedSat& s = used[k];
            const double r = std::hypot(s.pos[0] - pos[0], s.pos[1] - pos[1], s.pos[2] - pos[2]);
            const double v =
                ps[k] - (r + b - kC * s.clock + tropo_delay(h, std::max(std::sin(s.el), 0.05)));
            sum += v * v;
        }
        const double rms = std::sqrt(sum / static_cast<double>(used.size()));
        // Coarse gate that also stops NaN and infinity. masque_aberrants applies a tighter 8 m
        // limit later.
        if (!(std::isfinite(rms) && rms <= 30.0)) continue;
        fixes.push_back({t, pos[0], pos[1], pos[2], used.size(), rms});
        carried = pos;
    }
    return fixes;
}

std::vector<bool> masque_aberrants(std::span<const double> e, std::span<const double> n,
                                   std::span<const double> u, std::span<const SolutionSpp> fixes) {
    const std::size_t count = std::min({e.size(), n.size(), u.size(), fixes.size()});
    std::vector<bool> keep(count);
    // The comparisons are strict and false for NaN, so an error of exactly 12 m or a NaN component
    // drops the fix.
    for (std::size_t i = 0; i < count; ++i)
        keep[i] = std::abs(e[i]) < 12.0 && std::abs(n[i]) < 12.0 && std::abs(u[i]) < 20.0 &&
                  fixes[i].rms_m < 8.0 && fixes[i].nb_sats > 4;
    return keep;
}

// The median pass removes isolated spikes and the narrower mean pass then smooths the steps a
// median leaves. Both slide an inclusive index window [lo, hi] that only moves forward, which is
// why times must be ascending.
std::vector<double> lisser_erreur(std::span<const double> times, std::span<const double> values,
                                  double window_s) {
    const std::size_t n = std::min(times.size(), values.size());
    const double half = window_s / 2.0, quarter = window_s / 4.0;
    // The median is selected on the total-order keys, plain integers: the key is its own
    // inverse, so the selected value is the same as a sort of the doubles would give.
    std::vector<std::int64_t> keys(n), run;
    for (std::size_t i = 0; i < n; ++i) keys[i] = total_key(values[i]);
    std::vector<double> medians(n), out(n);
    std::size_t lo = 0, hi = 0;
    // With a 10 s window and times 0, 4, 8, 12, the sample at 8 takes indices 1 to 3: 0 is 8 s
    // away, beyond the 5 s half width, while 4 and 12 are within it.
    for (std::size_t i = 0; i < n; ++i) {
        while (lo < i && !(std::abs(times[lo] - times[i]) <= half)) ++lo;
        // After a gap in the times hi may still be on the previous sample. Raising it to i,
        // together with the lo < i guard, keeps sample i in its own window, so the run is never
        // empty.
        hi = std::max(hi, i);
        while (hi + 1 < n && std::abs(times[hi + 1] - times[i]) <= half) ++hi;
        run.assign(keys.begin() + static_cast<std::ptrdiff_t>(lo),
                   keys.begin() + static_cast<std::ptrdiff_t>(hi + 1));
        const auto mid = run.begin() + static_cast<std::ptrdiff_t>(run.size() / 2);
        std::nth_element(run.begin(), mid, run.end());
        // Turns the selected key back into the double it came from; total_key takes a double,
        // hence the inner cast.
        medians[i] = std::bit_cast<double>(total_key(std::bit_cast<double>(*mid)));
    }
    // The second pass has a different width, so its window starts again from the beginning.
    lo = hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (lo < i && !(std::abs(times[lo] - times[i]) <= quarter)) ++lo;
        hi = std::max(hi, i);
        while (hi + 1 < n && std::abs(times[hi + 1] - times[i]) <= quarter) ++hi;
        double s = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) s += medians[j];
        out[i] = s / static_cast<double>(hi - lo + 1);
    }
    return out;
}

double smoothing_window(double lissage_s) {
    // std::clamp would hand a NaN straight back, so it is caught first.
    if (std::isnan(lissage_s)) return 10.0;
    return std::clamp(lissage_s, 10.0, 900.0);
}

// Fixes are computed, expressed as east/north/up offsets from a reference, masked, and only then
// smoothed. That order matters: the mask tests absolute sizes, so the reference has to be settled
// before it, and a spike removed by the mask cannot leak into the smoothed series.
Result<ErreurBase> base_spp_solve(std::span<const EpoqueObs> epochs,
                                  const EphemeridesGps& ephemerides,
                                  const std::optional<Ecef>& official,
                                  const std::optional<Ecef>& approximate,
                                  const ParamsErreurBase& params,
                                  std::vector<std::string> remarques, IdentiteBase identite,
                                  const std::function<void(std::string)>& progress) {
    try {
        if (progress)
            progress(rfmt("{} ({} {})…", tr("Calcul SPP de la base", "Base SPP solve"),
                          epochs.size(), tr("époques", "epochs")));
        // The official position is preferred as the starting point even when only a relative
        // correction was asked for.
        const std::optional<Ecef>& start = official ? official : approximate;
        if (!start)
            return fail(std::string(tr("Position approchée de la base introuvable.",
                                       "No approximate base position available.")));
        const std::vector<SolutionSpp> fixes = spp_epochs(epochs, ephemerides, *start);
        if (fixes.size() < 10)
            return fail(rfmt("{} ({}/{}).",
                             tr("Trop peu de solutions SPP valides", "Too few valid SPP solutions"),
                             fixes.size(), epochs.size()));

        const std::size_t n = fixes.size();
        // Both conditions are needed. Without them the reference is the median of the fixes, and
        // the series then shows only how the base error varies, not its constant part.
        const bool absolute_ref = official && params.absolue_demandee;
        Ecef ref;
        if (absolute_ref) {
            ref = *official;
        } else {
            // The median is taken axis by axis, so the reference need not coincide with any one
            // fix, but a few wild epochs barely move it.
            std::vector<double> c(n);
            for (int k = 0; k < 3; ++k) {
                for (std::size_t i = 0; i < n; ++i)
                    c[i] = k == 0 ? fixes[i].x : k == 1 ? fixes[i].y : fixes[i].z;
                ref[static_cast<std::size_t>(k)] = median_upper(c);
            }
        }
        // One local frame at the reference serves all fixes.
        const Geodetic g = ecef_to_geodetic(ref[0], ref[1], ref[2]);
        const double sp = std::sin(g.lat), cp = std::cos(g.lat);
        const double sl = std::sin(g.lon), cl = std::cos(g.lon);
        std::vector<double> e(n), no(n), u(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Enu l = to_enu(fixes[i].x - ref[0], fixes[i].y - ref[1], fixes[i].z - ref[2], sp,
                                 cp, sl, cl);
            e[i] = l.e;
            no[i] = l.n;
            u[i] = l.u;
        }

        bool absolue = false;
        if (!absolute_ref) {
            if (!official && params.absolue_demandee)
                remarques.emplace_back(
                    tr("Pas de coordonnées officielles : correction relative (dérive seulement).",
                       "No official coordinates: relative correction (drift only)."));
        } else {
            const double me = median_upper(e), mn = median_upper(no), mu = median_upper(u);
            // Compares the median 3D offset with the limit. Medians of 9 m east, 0 north and 12 m
            // up give exactly 15 m, which still passes as absolute.
            if (std::sqrt(me * me + mn * mn + mu * mu) > 15.0) {
                remarques.emplace_back(tr(
                    "Coordonnées officielles incohérentes avec les observations : correction "
                    "relative.",
                    "Official coordinates inconsistent with observations: relative correction."));
                // Removing the medians turns the offsets into relative errors without recomputing
                // them. It must happen before the mask, which would otherwise discard nearly every
                // fix of a base whose stated position is, say, 50 m off.
                for (std::size_t i = 0; i < n; ++i) {
                    e[i] -= me;
                    no[i] -= mn;
                    u[i] -= mu;
                }
            } else {
                absolue = true;
            }
        }

        const std::vector<bool> keep = masque_aberrants(e, no, u, fixes);
        // The kept times and errors are compacted together so that index i means the same fix in
        // all four lists.
        std::vector<double> kt, ke, kn, ku;
        for (std::size_t i = 0; i < n; ++i) {
            if (!keep[i]) continue;
            kt.push_back(fixes[i].t_gps);
            ke.push_back(e[i]);
            kn.push_back(no[i]);
            ku.push_back(u[i]);
        }
        if (kt.size() <= 9)
            return fail(std::string(tr("Erreur de base trop dispersée (aberrants).",
                                       "Base error too scattered (outliers).")));

        ErreurBase out;
        // Taken from the raw kept errors, before smoothing, so they describe the scatter of the
        // fixes; the means further down come from the smoothed series.
        out.sigma_e = sigma(ke);
        out.sigma_n = sigma(kn);
        out.sigma_u = sigma(ku);
        const double w = smoothing_window(params.lissage_s);
        out.de = lisser_erreur(kt, ke, w);
        out.dn = lisser_erreur(kt, kn, w);
        out.du = lisser_erreur(kt, ku, w);
        out.moyenne_e = mean(out.de);
        out.moyenne_n = mean(out.dn);
        out.moyenne_u = mean(out.du);

        const double first = utc_from_gps(kt.front()), last = utc_from_gps(kt.back());
        const double start_s = params.epoque_utc + params.debut_s;
        const double end_s = params.epoque_utc + params.fin_s;
        // A gap of up to 60 s at either end is tolerated without a note.
        if (first > start_s + 60.0 || last < end_s - 60.0) {
            // Overlap of base and session over the session length. A session from 0 to 3600 s with
            // a base from 900 s to the end gives 75 %. The outer maximum yields 0 when they do not
            // overlap, and the divisor is at least 1 s so that an empty session does not divide by
            // zero.
            const double share = std::max(0.0, std::min(last, end_s) - std::max(first, start_s)) /
                                 std::max(end_s - start_s, 1.0) * 100.0;
            remarques.push_back(rfmt("{} ({:.0} % ).",
                                     tr("La base ne couvre qu'une partie de la session",
                                        "The base only covers part of the session"),
                                     share));
        }

        out.temps_utc.reserve(kt.size());
        for (double t : kt) out.temps_utc.push_back(utc_from_gps(t));
        out.identite = std::move(identite);
        out.remarques = std::move(remarques);
        out.nb_epoques = kt.size();
        out.absolue = absolue;
        return out;
    } catch (const std::bad_alloc&) {
        return fail(solve_failure_memory());
    }
}

// ---- Corrected channels ----------------------------------------------------------------------

namespace {

// scale is a power of ten for the decimals kept: with 100, 12.3456 becomes 12.35.
double round_to(double v, double scale) { return std::round(v * scale) / scale; }

}  // namespace

std::vector<CorrectedChannel> write_rtk_channels(std::span<const PosPoint> points, double origin,
                                                 double t_first, double t_last) {
    std::vector<double> time, lat, lng, alt, q, ns, sd;
    for (const PosPoint& p : points) {
        const double r = utc_from_gps(p.t_gps) - origin;
        // The negated form also skips points whose time is NaN.
        if (!(r >= t_first - 1.0 && r <= t_last + 1.0)) continue;
        time.push_back(r);
        lat.push_back(p.lat);
        lng.push_back(p.lon);
        alt.push_back(p.hauteur);
        q.push_back(static_cast<double>(p.q));
        ns.push_back(static_cast<double>(p.ns));
        // Horizontal deviation from the north and east parts; if either is NaN the sample is NaN.
        sd.push_back(std::sqrt(p.sdn * p.sdn + p.sde * p.sde));
    }
    std::vector<CorrectedChannel> out;
    out.reserve(6);
    out.push_back({std::move(lat), time, "gps_rtk_lat", "deg"});
    out.push_back({std::move(lng), time, "gps_rtk_lng", "deg"});
    out.push_back({std::move(alt), time, "gps_rtk_alt", "m"});
    out.push_back({std::move(q), time, "gps_rtk_q", ""});
    out.push_back({std::move(ns), time, "gps_rtk_ns", ""});
    // The shared time base is copied into the first five channels and moved into this one, so this
    // must stay the last use of it.
    out.push_back({std::move(sd), std::move(time), "gps_rtk_sd", "m"});
    return out;
}

json::Value describe_dgnss_correction(const ErreurBase& erreur) {
    json::Value v = json::object({
        {"absolue", erreur.absolue},
        {"base", erreur.identite.nom},
        {"decalage_moyen_enu_m", json::Array{erreur.moyenne_e, erreur.moyenne_n, erreur.moyenne_u}},
        {"dist_km", round_to(erreur.identite.nombre, 100.0)},
        {"epoques", erreur.nb_epoques},
        {"mode", "positions"},
        {"reseau", erreur.identite.source},
        {"source", erreur.identite.source == "Pelmar" ? "pelmar-rtcm" : "reseau-public"},
    });
    // Sorting after construction makes the key order independent of the order in the list above.
    json::sort_keys(v);
    return v;
}

json::Value describe_ppk_correction(const PpkResult& ppk) {
    json::Value v = json::object({
        {"base", ppk.nom_base},
        {"dist_km", round_to(ppk.dist_km, 100.0)},
        {"mode", "ppk"},
        {"outil", "RTKLIB rnx2rtkp"},
        {"part_fixe", round_to(ppk.part_fixe, 1000.0)},
        {"part_flottante", round_to(ppk.part_flottante, 1000.0)},
        {"positions", static_cast<std::uint64_t>(ppk.points.size())},
        {"source", "pelmar-rtcm"},
    });
    json::sort_keys(v);
    return v;
}

// ---- DGNSS alignment -------------------------------------------------------------------------

namespace {

// interp_clamped on a series already checked (times non-empty, values at least as long). `hint`
// is the upper index of the previous call's pair: ascending queries find theirs at or just after
// it, others by bisection. Either way the pair is times[i0] < x <= times[i1], i1 = i0 + 1.
double interp_checked(std::span<const double> times, std::span<const double> values, double x,
                      std::size_t& hint) {
    const std::size_t m = times.size();
    // These two returns hold queries outside the series to its end values. A finite x that gets
    // past them lies strictly between the first and last times, so there are at least two entries.
    if (x <= times[0]) return values[0];
    if (x >= times[m - 1]) return values.back();
    std::size_t hi = hint;
    // The hint is checked before use, so a stale one, or 0, costs only a bisection and never
    // changes the result.
    if (!(hi >= 1 && hi < m && times[hi - 1] < x && x <= times[hi])) {
        if (hi >= 1 && hi + 1 < m && times[hi] < x && x <= times[hi + 1]) {
            ++hi;
        } else {
            // Finds the first time not below x. For times 0, 10, 20 and x = 12 that is index 2;
            // with values 1, 2, 4 the result is 2 + 2 * 2 / 10 = 2.4.
            const auto it = std::lower_bound(times.begin(), times.end(), x);
            hi = std::clamp<std::size_t>(static_cast<std::size_t>(it - times.begin()), 1, m - 1);
        }
    }
    hint = hi;
    const std::size_t lo = hi - 1;
    if (times[lo] == times[hi]) return values[lo];
    return values[lo] + (x - times[lo]) * (values[hi] - values[lo]) / (times[hi] - times[lo]);
}

std::string series_error() {
    return std::string(tr("Série d'erreur de base incomplète.", "Incomplete base error series."));
}

// A view on one error component; the ErreurBase it refers to must outlive it.
struct Series {
    std::span<const double> times, values;
    // Remembered across calls, which makes ascending queries cheap. Because at() changes it
    // despite being const, one Series must not be queried from two threads at once.
    mutable std::size_t hint = 1;
    double at(double x) const { return interp_checked(times, values, x, hint); }
};

// A channel may have more values than times; the NaN makes callers write NaN for the surplus
// instead of reading past the end.
double time_at(std::span<const double> times, std::size_t i) {
    return i < times.size() ? times[i] : kNaN;
}

// The series gives metres and factor converts them to radians, so the product with -kRadToDeg is
// the error in degrees with its sign reversed. An error of 2 m north with a radius of 6 370 000 m
// lowers the latitude by about 1.8e-5°.
CorrectedChannel correct_position_channel(const SessionData& session, const Channel& channel,
                                          double factor, const Series& series, double time_offset,
                                          std::string name, std::string unit) {
    const std::span<const double> times = channel_time(session, channel);
    CorrectedChannel out;
    out.values.resize(channel.values.size());
    for (std::size_t i = 0; i < channel.values.size(); ++i) {
        const double v = channel.values[i], t = time_at(times, i);
        out.values[i] = std::isfinite(v) && std::isfinite(t)
                            ? v + factor * series.at(t + time_offset) * (-kRadToDeg)
                            : kNaN;
    }
    // Copied only when the channel has its own time base; otherwise the field stays empty.
    if (channel.time) out.time = std::vector<double>(channel.time->begin(), channel.time->end());
    out.name = std::move(name);
    out.unit = std::move(unit);
    return out;
}

// Reports the shift applied to the track, hence the minus sign: a base error of +2 m gives -2 m.
// It is sized by the time base and ignores the latitude values, so a sample with a missing
// position still gets a shift.
CorrectedChannel shift_channel(const SessionData& session, const Channel& lat, const Series& series,
                               double time_offset, std::string name) {
    const std::span<const double> times = channel_time(session, lat);
    CorrectedChannel out;
    out.values.resize(times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        out.values[i] = std::isfinite(times[i]) ? -series.at(times[i] + time_offset) : kNaN;
    if (lat.time) out.time = std::vector<double>(lat.time->begin(), lat.time->end());
    out.name = std::move(name);
    out.unit = "m";
    return out;
}

// Exact, first match; the pointer refers into the session and is null when nothing matches.
const Channel* find_exact(const SessionData& session, std::string_view name) {
    for (const Channel& c : session.channels)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

Result<double> interp_clamped(std::span<const double> times, std::span<const double> values,
                              double x) {
    if (times.empty() || values.size() < times.size()) return fail(series_error());
    // Zero fails the hint check, so a single query goes straight to the bisection.
    std::size_t hint = 0;
    return interp_checked(times, values, x, hint);
}

Result<std::vector<CorrectedChannel>> apply_dgnss_correction(
    const SessionData& session, const ErreurBase& result, std::string_view lat_name,
    std::string_view lon_name, std::string_view alt_name, double time_offset) {
    try {
        const Channel* lat = find_exact(session, lat_name);
        if (!lat) return fail("Canal " + std::string(lat_name) + " introuvable.");
        const Channel* lon = find_exact(session, lon_name);
        if (!lon) return fail("Canal " + std::string(lon_name) + " introuvable.");
        const Channel* alt = alt_name.empty() ? nullptr : find_exact(session, alt_name);

        // Exact zeros are left out of the latitude median as well as non-finite values. The
        // altitude median below keeps zeros.
        std::vector<double> usable;
        for (double v : lat->values)
            if (std::isfinite(v) && v != 0.0) usable.push_back(v);
        if (usable.empty()) return fail(std::string("Canal latitude vide."));
        // One median latitude and height set the metre-to-angle scale for the whole track, so the
        // factors stay constant from sample to sample.
        const double phi = median_upper(usable) * kDegToRad;
        double h = 0.0;
        if (alt) {
            usable.clear();
            for (double v : alt->values)
                if (std::isfinite(v)) usable.push_back(v);
            if (!usable.empty()) h = median_upper(usable);
        }

        const std::size_t m = result.temps_utc.size();
        // interp_checked does no checks of its own, so the lengths must be verified before the
        // Series are built.
        if (m == 0 || result.de.size() < m || result.dn.size() < m || result.du.size() < m)
            return fail(series_error());
        const Series de{result.temps_utc, result.de}, dn{result.temps_utc, result.dn},
            du{result.temps_utc, result.du};

        const double s = std::sin(phi);
        const double w = 1.0 - kE2 * s * s;
        // Meridian radius of curvature; the constant is kA * kOneMinusE2. At 45° it is about 6 367
        // 400 m, so 1 m north is 9.0e-6°.
        const double rm = 6335439.3272928195 / (w * std::sqrt(w));
        const double rn = kA / std::sqrt(w);
        const double k_n = 1.0 / (rm + h);
        // The cosine accounts for meridians drawing closer: at 45° 1 m east is about 1.27e-5° of
        // longitude.
        const double k_e = 1.0 / (std::cos(phi) * (rn + h));

        std::vector<CorrectedChannel> out;
        // Latitude takes the north error with k_n and longitude the east error with k_e; the pairs
        // must not be mixed.
        out.push_back(
            correct_position_channel(session, *lat, k_n, dn, time_offset, "gps_rtk_lat", "deg"));
        out.push_back(
            correct_position_channel(session, *lon, k_e, de, time_offset, "gps_rtk_lng", "deg"));
        if (alt) {
            const std::span<const double> times = channel_time(session, *alt);
            CorrectedChannel c;
            c.values.resize(alt->values.size());
            for (std::size_t i = 0; i < alt->values.size(); ++i) {
                const double v = alt->values[i], t = time_at(times, i);
                // Altitude is already in metres, so the up error is subtracted directly.
                // time_offset moves session time onto the UTC scale of temps_utc.
                c.values[i] =
                    std::isfinite(v) && std::isfinite(t) ? v - du.at(t + time_offset) : kNaN;
            }
            if (alt->time) c.time = std::vector<double>(alt->time->begin(), alt->time->end());
            c.name = "gps_rtk_alt";
            c.unit = "m";
            out.push_back(std::move(c));
        }
        // Both shift channels use the latitude channel's time base, whether or not longitude has
        // its own.
        out.push_back(shift_channel(session, *lat, de, time_offset, "gps_rtk_de"));
        out.push_back(shift_channel(session, *lat, dn, time_offset, "gps_rtk_dn"));
        return out;
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour l'alignement DGNSS.",
                                   "Not enough memory for the DGNSS alignment.")));
    }
}
