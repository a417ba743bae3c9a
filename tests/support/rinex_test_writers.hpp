// RINEX texts written in tests: header records, broadcast navigation records, and the files of a
// synthetic constellation (RINEX 2.11 GPS observations, RINEX 3.04 GPS navigation).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "gnss/rinex.hpp"

namespace rinex_test {

// Pads the content with blanks to 60 columns, or cuts it there, so that the label starts in column
// 61, where RINEX readers look for it.
inline std::string rec(std::string content, const std::string& label) {
    content.resize(60, ' ');
    return content + label + "\n";
}

// The version must be nine characters wide: with the eleven blanks after it, the file type falls
// in column 21 and the system in column 41.
inline std::string nav_header(const char* version = "     3.04") {
    return rec(std::string(version) + "           N: GNSS NAV DATA    M: MIXED",
               "RINEX VERSION / TYPE") +
           rec("", "END OF HEADER");
}

// A field as broadcast files write it: 19 columns, "D" exponent; none gives blanks.
inline std::string field(std::optional<double> v) {
    if (!v) return std::string(19, ' ');
    char buf[32];
    // Twelve decimals and a two-digit exponent take 18 columns, leaving one for the sign: 1.5e-4
    // gives " 1.500000000000D-04". Values keep 13 significant digits, so one read back may differ
    // slightly from the original.
    std::snprintf(buf, sizeof buf, "%19.12E", *v);
    std::string s = buf;
    std::replace(s.begin(), s.end(), 'E', 'D');
    return s;
}

// The values of one GPS record, in the broadcast orbit layout.
struct Orbit {
    double af0 = 1.5e-4, af1 = -2e-12, af2 = 0;
    double iode = 10, crs = 20.5, delta_n = 4.5e-9, m0 = 1.2;
    double cuc = 1e-6, e = 0.01, cus = 2e-6, sqrt_a = 5153.7;
    // Seconds into `week`, not an absolute time: 432000 is five days after the week starts.
    double toe = 432000, cic = 1e-7, omega0 = -2.1, cis = -1e-7;
    double i0 = 0.96, crc = 250.0, omega = 0.7, omega_dot = -8e-9;
    double idot = 1e-10, codes = 1, week = 2106, l2p = 0;
    double accuracy = 2, health = 0, tgd = -1e-8, iodc = 10;
};

// `head` is everything before the first clock value. The 23 characters that rinex3_nav_text passes
// make an 80-column line with the three fields, as wide as the 4 blanks and four fields of the
// lines below.
inline std::string gps_record(const std::string& head, const Orbit& o, bool blank_week = false) {
    std::string s = head + field(o.af0) + field(o.af1) + field(o.af2) + "\n";
    auto line = [&](std::optional<double> a, std::optional<double> b, std::optional<double> c,
                    std::optional<double> d) {
        s += "    " + field(a) + field(b) + field(c) + field(d) + "\n";
    };
    line(o.iode, o.crs, o.delta_n, o.m0);
    line(o.cuc, o.e, o.cus, o.sqrt_a);
    line(o.toe, o.cic, o.omega0, o.cis);
    line(o.i0, o.crc, o.omega, o.omega_dot);
    // A blank week still fills its 19 columns, so `l2p` stays in place.
    line(o.idot, o.codes, blank_week ? std::nullopt : std::optional<double>(o.week), o.l2p);
    line(o.accuracy, o.health, o.tgd, o.iodc);
    s += "    " + field(0.0) + field(4.0) + "\n";
    return s;
}

// A RINEX 2.11 GPS observation text with C1 and P2 for the epochs (times on the GPS calendar).
inline std::string rinex2_obs_text(const std::vector<EpoqueObs>& epochs,
                                   const std::array<double, 3>& approx) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%14.4f%14.4f%14.4f", approx[0], approx[1], approx[2]);
    std::string s = rec("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                    rec(buf, "APPROX POSITION XYZ") +
                    rec("     2    C1    P2", "# / TYPES OF OBSERV") + rec("", "END OF HEADER");
    for (const EpoqueObs& e : epochs) {
        const auto when = civil_from_unix(static_cast<std::int64_t>(std::floor(e.t_gps)));
        // Flooring the time for both the calendar second and the fraction keeps them consistent:
        // 100.25 s gives second 40 and 0.25, written as 40.2500000.
        const double sec = when->second + (e.t_gps - std::floor(e.t_gps));
        std::snprintf(buf, sizeof buf, " %02d %2d %2d %2d %2d%11.7f  0%3d",
                      static_cast<int>(when->year % 100), when->month, when->day, when->hour,
                      when->minute, sec, static_cast<int>(e.satellites.size()));
        s += buf;
        for (const MesureSat& m : e.satellites) {
            std::snprintf(buf, sizeof buf, "G%02d", m.prn);
            s += buf;
        }
        s += "\n";
        // Same order as the list on the epoch line, since these lines carry no satellite number
        // and are matched by position.
        for (const MesureSat& m : e.satellites) {
            // C1 then P2, as the header declares them. Each takes 14 columns plus two blank flag
            // columns, and a missing P2 is written as 0.000, which RINEX 2 reads as no
            // observation.
            std::snprintf(buf, sizeof buf, "%14.3f  %14.3f  ", m.c1, m.p2.value_or(0.0));
            s += buf;
            s += "\n";
        }
    }
    return s;
}

// A RINEX 3.04 navigation text of the GPS ephemerides (toc on the GPS calendar).
inline std::string rinex3_nav_text(const EphemeridesGps& eph) {
    std::string s = nav_header();
    for (const auto& [prn, list] : eph) {
        for (const Ephemeride& e : list) {
            const auto when = civil_from_unix(static_cast<std::int64_t>(e.toc));
            char head[32];
            std::snprintf(head, sizeof head, "G%02d %04d %02d %02d %02d %02d %02d", prn,
                          static_cast<int>(when->year), when->month, when->day, when->hour,
                          when->minute, when->second);
            // Fields not assigned below, such as `iode`, `iodc`, `accuracy` and `tgd`, keep the
            // defaults of Orbit whatever the ephemeris holds.
            Orbit o;
            o.af0 = e.af0, o.af1 = e.af1, o.af2 = e.af2;
            o.crs = e.crs, o.delta_n = e.delta_n, o.m0 = e.m0;
            o.cuc = e.cuc, o.e = e.e, o.cus = e.cus, o.sqrt_a = e.sqrt_a;
            // Seconds since the GPS epoch, 6 January 1980, split into a full week count without
            // the 1024-week rollover and the seconds within that week. A toe of 1715508000 gives
            // 1399543200, hence week 2314 and 36000 s.
            const double since = e.toe - 315964800.0;
            o.week = std::floor(since / 604800.0);
            o.toe = since - o.week * 604800.0;
            o.cic = e.cic, o.omega0 = e.omega0, o.cis = e.cis;
            o.i0 = e.i0, o.crc = e.crc, o.omega = e.omega, o.omega_dot = e.omega_dot;
            o.idot = e.idot, o.health = 0;
            s += gps_record(head, o);
        }
    }
    return s;
}

}  // namespace rinex_test
