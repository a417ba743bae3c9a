// RINEX 3 navigation reader (healthy GPS broadcast ephemerides), the choice of an ephemeris for
// an epoch and the satellite position and clock from it (IS-GPS-200).
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "gnss/rinex.hpp"
#include "gnss/rinex_lines.hpp"

using namespace rinex_lines;

namespace {

// The Earth constants and kF are the values IS-GPS-200 prescribes, in SI units. The broadcast
// elements are fitted with these exact figures, so a more modern gravity constant here would move
// the satellites rather than refine them.
constexpr double kMu = 3.986005e14;
constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kC = 299792458.0;
constexpr double kF = -4.442807633e-10;
// 1980-01-06 00:00 written as Unix seconds. Times in this reader count from 1970 on the GPS scale
// with no leap second removed, so the epochs passed to the functions below must be on that same
// scale.
constexpr double kGpsOrigin = 315964800.0;
constexpr double kWeek = 604800.0;
// Largest gap in seconds between an ephemeris' toe and the wanted epoch, on either side and
// inclusive: 2 h 5 min.
constexpr double kValidity = 7500.0;

// The toc of a record's epoch line, or none when a field is missing, fractional or impossible.
std::optional<double> record_epoch(std::string_view line) {
    std::array<std::string_view, 6> t;
    std::size_t n = 0;
    // Tokens after the sixth are ignored, and fewer than six reject the record. The range stops at
    // column 23 because af0 starts there and may touch the seconds with no blank between.
    for_each_token(cols(line, 3, 23), [&](std::string_view tok) {
        if (n < t.size()) t[n++] = tok;
    });
    if (n < t.size()) return std::nullopt;
    const auto y = parse_i64(t[0]);
    const auto mo = parse_u32(t[1]), d = parse_u32(t[2]), h = parse_u32(t[3]), mi = parse_u32(t[4]),
               s = parse_u32(t[5]);
    // Month and day are bounded as unsigned values before the casts to int, so a huge number
    // cannot turn into a plausible negative one on its way to the date check.
    if (!y || !mo || !d || !h || !mi || !s || *mo > 12 || *d > 31 ||
        !is_valid_date(*y, static_cast<int>(*mo), static_cast<int>(*d)))
        return std::nullopt;
    const std::int64_t days = days_from_civil(*y, static_cast<int>(*mo), static_cast<int>(*d));
    return static_cast<double>(days) * 86400.0 + static_cast<double>(*h) * 3600.0 +
           static_cast<double>(*mi) * 60.0 + static_cast<double>(*s);
}

// The total order of IEEE floats (negative NaN < -inf < … < inf < NaN).
bool total_less(double a, double b) {
    // Positive doubles already sort like their bit patterns. For a negative one, i >> 63 is all
    // ones, and the shift by one then leaves a mask that flips every bit but the sign, which
    // reverses the order among negatives. Unlike operator<, the result stays a valid sort order
    // even with NaN.
    auto key = [](double v) {
        auto i = std::bit_cast<std::int64_t>(v);
        return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
    };
    return key(a) < key(b);
}

// What one evaluation at a given time yields: the eccentric anomaly in radians and the satellite
// clock offset in seconds, relativistic term included.
struct Pass {
    double e_anomaly, clock;
};

// Mean and eccentric anomalies at tk, then the clock offset at dt from toc.
Pass anomaly_and_clock(const Ephemeride& eph, double n, double tk, double dt) {
    const double m = eph.m0 + n * tk;
    double e = m;
    // Kepler's equation by fixed-point iteration. Each round shrinks the error by about the
    // eccentricity, so at 0.01 ten rounds gain some twenty decimal digits, beyond what a double
    // holds. A strongly eccentric orbit would converge far more slowly.
    for (int k = 0; k < 10; ++k) e = m + eph.e * std::sin(e);
    // Relativistic effect of the orbit's eccentricity. With e = 0.01 and sqrt_a = 5153.7 it peaks
    // near 23 ns, about 7 m of range, so it cannot be dropped.
    const double rel = kF * eph.e * eph.sqrt_a * std::sin(e);
    return {e, eph.af0 + eph.af1 * dt + eph.af2 * dt * dt + rel};
}

}  // namespace

// Field k of a navigation line, 19 columns wide after a 4-column margin: k = 0 covers columns 4 to
// 22 and k = 1 covers 23 to 41. On the epoch line the date occupies field 0, so its clock terms
// start at k = 1. A blank, absent or unreadable field gives NaN, which the caller must test.
double nav_field(std::string_view line, unsigned k) {
    const std::size_t from = 4 + 19 * std::size_t{k};
    if (line.size() < from) return std::numeric_limits<double>::quiet_NaN();
    std::string text(cols(line, from, from + 19));
    // RINEX writers may use the Fortran exponent letter, so 1.5D-04 is rewritten as 1.5E-04 before
    // parsing.
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    return parse_f64(blank_trim(text)).value_or(std::numeric_limits<double>::quiet_NaN());
}

Result<EphemeridesGps> read_rinex_nav(std::string_view text) {
    try {
        LineCursor lines(text);
        double version = 0.0;
        // The header loop leaves the cursor on the first record. A text without the end label is
        // consumed whole here, and the read then ends in the error for no ephemeris.
        while (auto line = lines.next()) {
            const std::string_view lab = label(*line);
            if (lab == "END OF HEADER") break;
            if (lab == "RINEX VERSION / TYPE")
                version = parse_f64(blank_trim(cols(*line, 0, 9))).value_or(0.0);
        }
        // Written as a negated comparison so that a NaN version is refused too; a missing or
        // unreadable version line counts as 0 and is refused likewise.
        if (!(version >= 3.0))
            return fail(rfmt("Navigation RINEX v{} (v3 attendue).", format_f64(version)));

        EphemeridesGps out;
        std::array<std::string_view, 8> rec;
        while (auto line = lines.next()) {
            // A record starts with its system letter in column 0, while continuation lines start
            // with a blank. Skipping blanks lets the loop find the next record after a stray or
            // surplus line.
            if (line->size() < 23 || line->front() == ' ') continue;
            const char sys = line->front();
            // GLONASS and SBAS records have three continuation lines here, the other systems
            // seven. Records of other systems are consumed too, so that their lines are not taken
            // for the start of a GPS record.
            const std::size_t follow = sys == 'R' || sys == 'S' ? 3 : 7;
            rec[0] = *line;
            std::size_t got = 0;
            while (got < follow) {
                const auto next = lines.next();
                if (!next) break;
                rec[++got] = *next;
            }
            // Rejection waits until the continuation lines are read, which keeps the cursor
            // aligned. A GPS record cut by the end of the file is dropped.
            if (sys != 'G' || got < 7) continue;
            const auto prn = parse_u8(blank_trim(cols(rec[0], 1, 3)));
            if (!prn || *prn == 0) continue;
            const auto toc = record_epoch(rec[0]);
            if (!toc) continue;
            Ephemeride eph;
            eph.toc = *toc;
            eph.af0 = nav_field(rec[0], 1);
            eph.af1 = nav_field(rec[0], 2);
            eph.af2 = nav_field(rec[0], 3);
            eph.crs = nav_field(rec[1], 1);
            eph.delta_n = nav_field(rec[1], 2);
            eph.m0 = nav_field(rec[1], 3);
            eph.cuc = nav_field(rec[2], 0);
            eph.e = nav_field(rec[2], 1);
            eph.cus = nav_field(rec[2], 2);
            eph.sqrt_a = nav_field(rec[2], 3);
            const double toe_sow = nav_field(rec[3], 0);
            eph.cic = nav_field(rec[3], 1);
            eph.omega0 = nav_field(rec[3], 2);
            eph.cis = nav_field(rec[3], 3);
            eph.i0 = nav_field(rec[4], 0);
            eph.crc = nav_field(rec[4], 1);
            eph.omega = nav_field(rec[4], 2);
            eph.omega_dot = nav_field(rec[4], 3);
            eph.idot = nav_field(rec[5], 0);
            const double week = nav_field(rec[5], 2);
            eph.sante = nav_field(rec[6], 1);
            // NaN differs from 0.0, so an unreadable health field rejects the record just like an
            // unhealthy one. The root of the semi-major axis must exceed 1000 because the position
            // code divides by its sixth power.
            if (!std::isfinite(toe_sow) || !std::isfinite(week) || eph.sante != 0.0 ||
                !std::isfinite(eph.sqrt_a) || !(eph.sqrt_a > 1000.0))
                continue;
            // toe is broadcast as seconds of the week and becomes absolute with the week number:
            // week 2314 and 7200 s give 315964800 + 1399507200 + 7200 = 1715479200.
            eph.toe = toe_sow + kGpsOrigin + week * kWeek;
            out[*prn].push_back(eph);
        }
        for (auto& [prn, list] : out)
            std::stable_sort(
                list.begin(), list.end(),
                [](const Ephemeride& a, const Ephemeride& b) { return total_less(a.toe, b.toe); });
        if (out.empty())
            return fail(std::string(tr("Aucune éphéméride GPS saine dans le fichier de navigation.",
                                       "No sane GPS ephemeris in the navigation file.")));
        return out;
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour lire le fichier de navigation.",
                                   "Not enough memory to read the navigation file.")));
    }
}

// Picks the ephemeris whose toe is nearest to t, before or after it, and gives none when the list
// is empty or every toe is too far away.
std::optional<Ephemeride> choose_ephemeris(const std::vector<Ephemeride>& list, double t) {
    const Ephemeride* best = nullptr;
    double best_gap = 0.0;
    for (const Ephemeride& eph : list) {
        const double gap = std::abs(eph.toe - t);
        // The negated test also discards a NaN gap, which would otherwise become the best one and
        // never be beaten.
        if (!(gap <= kValidity)) continue;
        // The strict comparison keeps the first of two equal gaps: with toes 7200 and 14400 and t
        // = 10800 both gaps are 3600, and the 7200 one stays.
        if (!best || gap < best_gap) {
            best = &eph;
            best_gap = gap;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Evaluates the orbit at emission, not reception. t is the receiver time on the GPS scale and
// pseudorange is in metres. The coordinates are in the Earth-fixed frame of the emission instant;
// the Earth's rotation during the signal's flight is not applied here.
SatellitePosition satellite_position(const Ephemeride& eph, double t, double pseudorange) {
    // Reception time minus the apparent travel time is the emission time as read on the
    // satellite's own clock, so it still contains that clock's offset.
    const double t1 = t - pseudorange / kC;
    const double a = eph.sqrt_a * eph.sqrt_a;
    // Mean motion from Kepler's third law plus the broadcast correction. For sqrt_a = 5153.7 the
    // first term is about 1.4585e-4 rad/s, an orbit of nearly 12 hours.
    const double n = eph.delta_n + std::sqrt(kMu / (a * a * a));
    const Pass first = anomaly_and_clock(eph, n, t1 - eph.toe, t1 - eph.toc);
    // The first pass serves only to get the clock offset. Removing it gives the GPS time of
    // emission, and the second pass recomputes anomaly and clock there, so that position and clock
    // belong to the same instant.
    const double t2 = t1 - first.clock;
    const double tk = t2 - eph.toe;
    const Pass second = anomaly_and_clock(eph, n, tk, t2 - eph.toc);
    const double e_anom = second.e_anomaly;

    // atan2 keeps the true anomaly in the right quadrant all round the orbit, which an arctangent
    // of the ratio would not.
    const double nu =
        std::atan2(std::sqrt(1.0 - eph.e * eph.e) * std::sin(e_anom), std::cos(e_anom) - eph.e);
    const double phi = nu + eph.omega;
    const double s2 = std::sin(2.0 * phi), c2 = std::cos(2.0 * phi);
    // The harmonic corrections all use twice the uncorrected argument of latitude phi, so s2 and
    // c2 must not be recomputed from u.
    const double u = phi + eph.cus * s2 + eph.cuc * c2;
    const double r = a * (1.0 - eph.e * std::cos(e_anom)) + eph.crs * s2 + eph.crc * c2;
    const double inc = eph.i0 + eph.idot * tk + eph.cis * s2 + eph.cic * c2;
    // The node formula needs toe as seconds of the week, recovered here from the absolute value.
    // fmod keeps the sign of its first argument, hence the added week for a toe before the GPS
    // origin.
    double w = std::fmod(eph.toe - kGpsOrigin, kWeek);
    if (w < 0) w += kWeek;
    // omega0 refers to the start of the GPS week, so the Earth's rotation is removed over both
    // parts of the time since then: tk after toe, and w from the week's start to toe.
    const double node = eph.omega0 + (eph.omega_dot - kOmegaE) * tk - kOmegaE * w;

    const double xp = r * std::cos(u), yp = r * std::sin(u);
    SatellitePosition out;
    out.ecef = {xp * std::cos(node) - yp * std::cos(inc) * std::sin(node),
                xp * std::sin(node) + yp * std::cos(inc) * std::cos(node), yp * std::sin(inc)};
    out.clock_offset = second.clock;
    out.t_emission = t2;
    return out;
}
