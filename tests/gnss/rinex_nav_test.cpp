/*
 * Checks the path from a RINEX 3 navigation file to a satellite's position and clock. The tests
 * take the stages in turn: reading one numeric field, building lists of ephemerides by PRN,
 * choosing the record nearest a given time, and computing the position from it. Expected positions
 * and clock offsets are worked out in the tests from closed formulas rather than taken from
 * earlier results. The last test chains the stages on real data and compares measured ranges with
 * computed distances, which exposes an error in any of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "gnss/rinex.hpp"
#include "tests/support/rinex_test_writers.hpp"

namespace {

using namespace rinex_test;

// A GLONASS record has three lines after its first, against seven for GPS, so a reader that
// skipped a fixed GPS length would swallow the start of the record behind it.
std::string glonass_record() {
    std::string s = "R05 2020 05 15 00 15 00" + field(1e-5) + field(0) + field(0) + "\n";
    for (int k = 0; k < 3; ++k)
        s += "    " + field(1.0) + field(2.0) + field(3.0) + field(4.0) + "\n";
    return s;
}

std::string nav_error(const std::string& text) {
    auto r = read_rinex_nav(text);
    return r ? "(no error)" : r.error();
}

// Start of GPS week 0, 6 January 1980, in Unix seconds. Adding weeks of 604,800 s gives times with
// no leap seconds counted.
constexpr double kGpsOrigin = 315964800.0;

}  // namespace

TEST(NavField, Columns) {
    // After four leading columns the fields are 19 wide. The line mixes a lower-case "d" exponent,
    // as Fortran writes it, with a number lacking its leading zero, and ends before field 3.
    const std::string line = "    " + field(1.234e-5) + "  1.5d+02         " + "   -.5E-1";
    struct Case {
        unsigned k;
        double expected;  // NaN: absent
    };
    const Case cases[] = {{0, 1.234e-5}, {1, 150.0}, {2, -0.05}, {3, NAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const double v = nav_field(line, c.k);
        // NaN stands for an absent field and is unequal even to itself, so it needs its own test.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_DOUBLE_EQ(v, c.expected);
    }
    EXPECT_TRUE(std::isnan(nav_field("    ", 0)));      // blank
    EXPECT_TRUE(std::isnan(nav_field("", 0)));          // the line ends before the field
    EXPECT_TRUE(std::isnan(nav_field("    1.0x", 0)));  // unreadable
    EXPECT_DOUBLE_EQ(nav_field("    2.5", 0), 2.5);     // a field cut short by the line end
}

TEST(ReadRinexNav, RecordsKeptAndDropped) {
    Orbit o;
    const std::string head = "G05 2020 05 15 00 00 00";
    Orbit later = o;
    later.toe = o.toe + 7200;
    later.af0 = 2e-4;
    Orbit unhealthy = o;
    unhealthy.health = 1;
    // A square root of 1000 means a semi-major axis of 1,000 km, well inside the Earth, so the
    // record must be refused as impossible.
    Orbit low = o;
    low.sqrt_a = 1000.0;
    // Each record to be dropped has a PRN of its own, so one kept by mistake would add a key to
    // the map and break the size check. The valid G05 records come after a blank line, a stray
    // line and a GLONASS record, which the reader must get past without losing its place.
    const std::string text =
        nav_header() + "\n" + "short line\n" + glonass_record() +
        gps_record("G05 2020 05 15 02 00 00", later) + gps_record(head, o) +
        gps_record("G06 2020 05 15 00 00 00", unhealthy) +
        gps_record("G07 2020 05 15 00 00 00", low) +
        gps_record("G08 2020 05 15 00 00 00", o, true) +          // blank week
        gps_record("G09 2020 05 15 00 0 1.5", o) +                // fractional second
        gps_record("G10 2020 13 15 00 00 00", o) +                // month 13
        gps_record("G00 2020 05 15 00 00 00", o) +                // PRN 0
        gps_record("E11 2020 05 15 00 00 00", o) +                // Galileo
        gps_record("G12 2020 02 30 00 00 00", o) +                // 30 February
        gps_record("G13 2020 05 15 00 00 00", o).substr(0, 300);  // cut: too few lines
    const auto eph = read_rinex_nav(text);
    ASSERT_TRUE(eph) << eph.error();
    ASSERT_EQ(eph->size(), 1u);
    const auto& list = eph->at(5);
    ASSERT_EQ(list.size(), 2u);  // sorted by toe, though the later one came first
    const Ephemeride& e = list[0];
    EXPECT_DOUBLE_EQ(e.toc, static_cast<double>(*unix_from_civil(2020, 5, 15)));
    // toe is built from the week and the seconds of the week inside the record, whereas toc comes
    // from the date on its first line; neither is derived from the other.
    EXPECT_DOUBLE_EQ(e.toe, 432000 + kGpsOrigin + 2106 * 604800.0);
    EXPECT_DOUBLE_EQ(list[1].toe, e.toe + 7200);
    EXPECT_DOUBLE_EQ(list[1].af0, 2e-4);
    EXPECT_DOUBLE_EQ(e.af0, o.af0);
    EXPECT_DOUBLE_EQ(e.af1, o.af1);
    EXPECT_DOUBLE_EQ(e.crs, o.crs);
    EXPECT_DOUBLE_EQ(e.delta_n, o.delta_n);
    EXPECT_DOUBLE_EQ(e.m0, o.m0);
    EXPECT_DOUBLE_EQ(e.cuc, o.cuc);
    EXPECT_DOUBLE_EQ(e.e, o.e);
    EXPECT_DOUBLE_EQ(e.cus, o.cus);
    EXPECT_DOUBLE_EQ(e.sqrt_a, o.sqrt_a);
    EXPECT_DOUBLE_EQ(e.cic, o.cic);
    EXPECT_DOUBLE_EQ(e.omega0, o.omega0);
    EXPECT_DOUBLE_EQ(e.cis, o.cis);
    EXPECT_DOUBLE_EQ(e.i0, o.i0);
    EXPECT_DOUBLE_EQ(e.crc, o.crc);
    EXPECT_DOUBLE_EQ(e.omega, o.omega);
    EXPECT_DOUBLE_EQ(e.omega_dot, o.omega_dot);
    EXPECT_DOUBLE_EQ(e.idot, o.idot);
    EXPECT_EQ(e.sante, 0.0);
}

TEST(ReadRinexNav, ErrorTexts) {
    Orbit unhealthy;
    unhealthy.health = 1;
    struct Case {
        const char* name;
        std::string text;
        std::string fr, en;
    };
    const std::string none_fr = "Aucune éphéméride GPS saine dans le fichier de navigation.";
    const std::string none_en = "No sane GPS ephemeris in the navigation file.";
    // The version is judged before the records, and a header without a version record counts as
    // version 0. A file whose records are all dropped gives the same message as one with no
    // records.
    const Case cases[] = {
        {"RINEX 2.11", nav_header("     2.11"), "Navigation RINEX v2.11 (v3 attendue).",
         "Navigation RINEX v2.11 (v3 attendue)."},
        {"no version record", rec("", "END OF HEADER"), "Navigation RINEX v0 (v3 attendue).",
         "Navigation RINEX v0 (v3 attendue)."},
        {"only unhealthy records", nav_header() + gps_record("G05 2020 05 15 00 00 00", unhealthy),
         none_fr, none_en},
        {"only GLONASS", nav_header() + glonass_record(), none_fr, none_en},
        {"empty body", nav_header(), none_fr, none_en},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_texts::expect_texts([&] { return nav_error(c.text); }, c.fr, c.en);
    }
}

// The nearest toe wins if it is at most 7,500 s away, on either side, and a tie goes to the
// earlier record. At 1000 + 7201 the distances are 7,201 s and 7,199 s, so the second is chosen.
TEST(ChooseEphemeris, NearestWithinTheWindow) {
    std::vector<Ephemeride> list(3);
    list[0].toe = 1000.0;
    list[1].toe = 1000.0 + 14400;  // 2 h after the middle
    list[2].toe = 1000.0 + 30000;
    // af0 serves as a label here, to tell which record was returned.
    list[0].af0 = 1;
    list[1].af0 = 2;
    list[2].af0 = 3;
    struct Case {
        double t;
        std::optional<double> chosen;  // af0 of the chosen record
    };
    const Case cases[] = {
        {1000.0 + 7200, 1},   // 2 h from both: the earlier
        {1000.0 + 7201, 2},   //
        {1000.0 - 7500, 1},   // at the window's edge
        {1000.0 - 7501, {}},  // past it
        {1000.0 + 30000 + 7501, {}},
        {1000.0 + 22200, {}},  // 7,800 s from the second and from the third
        {1000.0 + 23000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto e = choose_ephemeris(list, c.t);
        if (!c.chosen) {
            EXPECT_FALSE(e);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->af0, *c.chosen);
    }
    // An empty list gives no record instead of failing.
    EXPECT_FALSE(choose_ephemeris({}, 0.0));
}

TEST(SatellitePosition, CircularOrbits) {
    constexpr double kOmegaE = 7.2921151467e-5;
    Ephemeride eph;
    eph.sqrt_a = 5153.7;
    const double a = eph.sqrt_a * eph.sqrt_a;
    // Mean motion from Kepler's third law. With no eccentricity and no corrections the satellite
    // moves at this constant rate, so the angle along the orbit is simply n times the time since
    // toe.
    const double n = std::sqrt(3.986005e14 / (a * a * a));
    struct Case {
        const char* name;
        double i0, toe_in_week, tk;
    };
    const Case cases[] = {
        {"equatorial at toe", 0.0, 0.0, 0.0},
        {"equatorial 1000 s on", 0.0, 0.0, 1000.0},
        {"polar 1000 s on", M_PI / 2, 0.0, 1000.0},
        {"toe an hour into the week", 0.0, 3600.0, -500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eph.i0 = c.i0;
        // Whole weeks are added so that the seconds into the week have to be recovered from an
        // absolute time.
        eph.toe = kGpsOrigin + 2000 * 604800.0 + c.toe_in_week;
        eph.toc = eph.toe;
        const SatellitePosition p = satellite_position(eph, eph.toe + c.tk, 0.0);
        // The node drifts with the Earth's rotation counted from the start of the week, not from
        // toe. For the last case that is 3600 - 500 = 3100 s, or about -0.226 rad.
        const double u = n * c.tk, node = -kOmegaE * (c.tk + c.toe_in_week);
        const double x = a * std::cos(u), y = a * std::sin(u);
        EXPECT_NEAR(p.ecef[0], x * std::cos(node) - y * std::cos(c.i0) * std::sin(node), 1e-4);
        EXPECT_NEAR(p.ecef[1], x * std::sin(node) + y * std::cos(c.i0) * std::cos(node), 1e-4);
        EXPECT_NEAR(p.ecef[2], y * std::sin(c.i0), 1e-4);
        // Exact equality holds because the range and the clock terms are zero, so nothing is
        // subtracted from the reception time.
        EXPECT_EQ(p.clock_offset, 0.0);
        EXPECT_EQ(p.t_emission, eph.toe + c.tk);
    }
}

TEST(SatellitePosition, ClockAndTransmissionTime) {
    Ephemeride eph;
    eph.sqrt_a = 5153.7;
    eph.e = 0.0;
    eph.toe = eph.toc = 1e9;
    eph.af0 = 1e-4;
    eph.af1 = 1e-9;
    eph.af2 = 1e-15;
    const double t = eph.toe + 100.0, range = 2.2e7;
    const SatellitePosition p = satellite_position(eph, t, range);
    // The signal's travel time comes off first, about 0.073 s for this range. The satellite clock
    // at that instant, about 1.001e-4 s, is then subtracted to give the transmission time, and the
    // reported offset is evaluated again at that corrected time.
    const double t1 = t - range / 299792458.0;
    const double dt1 = t1 - eph.toc;
    const double t2 = t1 - (eph.af0 + eph.af1 * dt1 + eph.af2 * dt1 * dt1);
    const double dt2 = t2 - eph.toc;
    EXPECT_DOUBLE_EQ(p.t_emission, t2);
    EXPECT_DOUBLE_EQ(p.clock_offset, eph.af0 + eph.af1 * dt2 + eph.af2 * dt2 * dt2);
    // The relativistic term, F e sqrt(A) sin E, at E = pi/2 and e = 0.01 (M = pi/2 - e).
    Ephemeride ecc = eph;
    // With the clock polynomial at zero, the relativistic term is all that remains, about -22.9 ns
    // for these values. In the first half of the test the zero eccentricity removed it instead.
    ecc.af0 = ecc.af1 = ecc.af2 = 0;
    ecc.e = 0.01;
    ecc.m0 = M_PI / 2 - ecc.e;
    const SatellitePosition q = satellite_position(ecc, ecc.toe, 0.0);
    EXPECT_NEAR(q.clock_offset, -4.442807633e-10 * 0.01 * ecc.sqrt_a, 1e-16);
}

TEST(RinexNavRealFiles, PublishedFilesAndConvbinOutput) {
    const std::string demo = gnss_test::read_text(gnss_test::fixture("rinex", "demo.10n"));
    EXPECT_EQ(nav_error(demo), "Navigation RINEX v2.11 (v3 attendue).");
    // Four Galileo records and no GPS one.
    const std::string brdc =
        gnss_test::read_text(gnss_test::fixture("rinex", "BRDC00IGS_R_20201360000_01D_MN.rnx"));
    // Compared with the message for an empty body rather than a fixed text, so the check does not
    // depend on the language in use.
    EXPECT_EQ(nav_error(brdc), nav_error(nav_header()));

    gnss_test::TempDir dir;
    const auto gmsd =
        gnss_test::convbin_fixture(dir, "GMSD7_20121014.rtcm3", "2012/10/14", "0:00:00");
    // The checks above need no converter and have already run when this skips the rest.
    if (!gmsd) GTEST_SKIP() << "convbin (Debian's rtklib) is not installed";
    const auto eph = read_rinex_nav(gmsd->nav);
    ASSERT_TRUE(eph) << eph.error();
    std::vector<unsigned> prns;
    for (const auto& [prn, list] : *eph) prns.push_back(prn);
    EXPECT_EQ(prns, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 28, 29, 30, 31, 32}));
    for (const auto& [prn, list] : *eph) {
        for (const Ephemeride& e : list) {
            // The nominal range puts the transmission some 0.07 s before toe, close enough for the
            // radius to stay within the perigee and apogee bounds below.
            const SatellitePosition p = satellite_position(e, e.toe, 2.2e7);
            const double r = std::hypot(p.ecef[0], p.ecef[1], p.ecef[2]);
            const double a = e.sqrt_a * e.sqrt_a;  // between perigee and apogee, corrections aside
            EXPECT_GT(r, a * (1 - e.e) - 2000) << prn;
            EXPECT_LT(r, a * (1 + e.e) + 2000) << prn;
            EXPECT_GT(a, 2.6e7) << prn;
        }
    }

    // testglo: the satellites of the first epoch, seen from the station's surveyed position.
    // Range minus geometric distance, plus the satellite clock, is the receiver's clock bias,
    // the same for every satellite but for the atmosphere and the Earth's rotation (tens of
    // metres); a wrong orbit would be off by kilometres.
    const auto glo = gnss_test::convbin_fixture(dir, "testglo.rtcm3", "2009/12/18", "23:20:00");
    ASSERT_TRUE(glo);
    const auto nav = read_rinex_nav(glo->nav);
    ASSERT_TRUE(nav) << nav.error();
    const auto obs = read_rinex_obs(glo->obs, -1e300, 1e300);
    ASSERT_TRUE(obs) << obs.error();
    ASSERT_FALSE(obs->epoques_obs.empty());
    const EpoqueObs& epoch = obs->epoques_obs.front();
    const double rx[3] = {-3869297.5138, 3436571.3345, 3717369.3757};
    std::vector<double> bias;
    for (const MesureSat& m : epoch.satellites) {
        const auto it = nav->find(m.prn);
        // Satellites with no usable ephemeris are passed over, so the size check after the loop is
        // needed: without it an empty list would reach front() and back().
        if (it == nav->end()) continue;
        const auto e = choose_ephemeris(it->second, epoch.t_gps);
        if (!e) continue;
        const SatellitePosition p = satellite_position(*e, epoch.t_gps, m.c1);
        const double d = std::hypot(p.ecef[0] - rx[0], p.ecef[1] - rx[1], p.ecef[2] - rx[2]);
        // The satellite clock cannot be left out: an offset of 1e-4 s is worth about 30 km of
        // range.
        bias.push_back(m.c1 + 299792458.0 * p.clock_offset - d);
    }
    ASSERT_GE(bias.size(), 4u);
    std::sort(bias.begin(), bias.end());
    // The spread is tested and not the values, since the receiver's own clock bias is unknown but
    // shared by the whole epoch.
    EXPECT_LT(bias.back() - bias.front(), 150.0);
}
