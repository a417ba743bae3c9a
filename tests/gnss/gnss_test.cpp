/*
 * Checks positioning code against answers known in advance: synthetic satellite epochs computed
 * for a chosen receiver position, series worked out by hand, and recorded streams converted by
 * convbin. The tests climb from geometry and matrix helpers through single-point fixes, outlier
 * masking and smoothing to the base solve, then to the channels and JSON descriptions built from
 * its results. Most solver tests go through solve(), which feeds the synthetic orbits to
 * base_spp_solve and captures its progress messages. Message language is a process-wide setting,
 * LANG, where 0 gives French and 1 English, so a test that changes it has to put it back for those
 * that follow. Tests on recorded streams are skipped when the external programs they run are not
 * installed.
 */
#include "gnss/gnss.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/json.hpp"
#include "error_texts.hpp"
#include "gnss/rtcm.hpp"
#include "gnss/rtk.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/gnss_synthetic.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "tests/support/ppk_synthetic.hpp"
#include "tests/support/rinex_test_writers.hpp"

namespace {

using namespace gnss_synth;

// The synthetic constellation flies in October 2012, when GPS time ran 16 s ahead of UTC.
constexpr double kGpsAheadOfUtc = 16;

// Serves both as poisoned input and as an expected value. NaN never equals itself, so results are
// tested with std::isnan instead of an equality check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The ECEF offset of an east/north/up vector at the truth.
Ecef enu_offset(double e, double n, double u) {
    // The three columns of the rotation are the east, north and up unit vectors at the truth,
    // written in ECEF axes. At latitude 0 and longitude 0 it would reduce to {u, e, n}: up points
    // along x, east along y and north along z.
    const Geodetic g = ecef_to_geodetic(kTruth[0], kTruth[1], kTruth[2]);
    const double sp = std::sin(g.lat), cp = std::cos(g.lat), sl = std::sin(g.lon),
                 cl = std::cos(g.lon);
    return {-sl * e - sp * cl * n + cp * cl * u, cl * e - sp * sl * n + cp * sl * u,
            cp * n + sp * u};
}

Ecef plus(const Ecef& a, const Ecef& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Builds a session whose time 0 is first_utc itself, because debut_s is 0. It asks for absolute
// correction by default, so a test that wants a relative one has to clear that flag.
ParamsErreurBase session_over(double first_utc, double seconds) {
    ParamsErreurBase p;
    p.epoque_utc = first_utc;
    p.debut_s = 0;
    p.fin_s = seconds;
    p.lissage_s = 30;
    p.absolue_demandee = true;
    return p;
}

Result<ErreurBase> solve(const std::vector<EpoqueObs>& epochs, std::optional<Ecef> official,
                         std::optional<Ecef> approx, ParamsErreurBase params,
                         std::vector<std::string>* progress = nullptr) {
    // The note "avant" stands for remarks the caller already has. Tests expect it first in
    // remarques with the solver's own notes after it, which is why they can read a new note with
    // back().
    return base_spp_solve(epochs, constellation().eph, official, approx, params, {"avant"},
                          {"GMSD", "IGS", 12.3456}, [&](std::string s) {
                              // The callback captures the pointer by reference and runs during the
                              // solve, so the vector has to outlive this call. A null pointer
                              // drops the messages.
                              if (progress) progress->push_back(std::move(s));
                          });
}

// ---- Geometry helpers -------------------------------------------------------------------------

TEST(Gnss, EcefToGeodeticMatchesGeographicLib) {
    // Reference values from GeographicLib's CartConvert -r -p 9.
    struct Case {
        // The rows cover both signs of longitude, a point on the equator at zero height, and a
        // negative height, so that a lost sign or a swapped axis shows up in at least one of them.
        const char* name;
        Ecef xyz;
        double lat_deg, lon_deg, h;
    } cases[] = {
        {"Barcelona",
         {4789028.4701, 176610.0133, 4195017.031},
         41.38871004979784,
         2.11199931958356,
         166.250852134},
        {"equator", {6378137, 0, 0}, 0, 0, 0},
        {"west, below the ellipsoid",
         {-2694045, -4293642, 3857878},
         37.46023713052558,
         -122.10620920760212,
         -302.495544367},
        {"45° east", {4510731, 4510731, 0}, 0, 45, 999.956416753},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geodetic g = ecef_to_geodetic(c.xyz[0], c.xyz[1], c.xyz[2]);
        // A tolerance of 1e-10 degree is about 0.01 mm on the ground, the same order as the height
        // tolerance below, so the conversion has to be good to well under a millimetre.
        EXPECT_NEAR(g.lat / kDeg, c.lat_deg, 1e-10);
        EXPECT_NEAR(g.lon / kDeg, c.lon_deg, 1e-10);
        EXPECT_NEAR(g.h, c.h, 1e-5);
    }
    // The header position 0, 0, 0 of a file without one.
    const Geodetic zero = ecef_to_geodetic(0, 0, 0);
    // NaN is the agreed answer at the Earth's centre, where latitude has no meaning. The later
    // tests that start a solve from 0, 0, 0 expect no fix there.
    EXPECT_TRUE(std::isnan(zero.lat));
    EXPECT_TRUE(std::isnan(zero.h));
}

TEST(Gnss, Invert4) {
    // Stored row by row: element (i, k) is m[i * 4 + k]. The matrix is not symmetric, so an
    // inverse returned transposed would fail the product check below.
    const Mat4 m = {4, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1, 2, 0, 1, 6};
    const auto inv = invert4(m);
    ASSERT_TRUE(inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            // Multiplies the matrix by its claimed inverse and compares with the identity, so no
            // inverse has to be written out by hand.
            for (int k = 0; k < 4; ++k) s += m[i * 4 + k] * (*inv)[k * 4 + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
        }
    struct Case {
        const char* name;
        Mat4 m;
    } refused[] = {
        {"zero", {}},
        {"two equal rows", {1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0}},
        {"NaN", {kNaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"infinite", {kInf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(invert4(c.m));
    }
}

TEST(Gnss, MedianUpper) {
    struct Case {
        const char* name;
        std::vector<double> v;
        double expected;
    } cases[] = {
        {"even count: the upper middle", {4, 1, 3, 2}, 3},
        {"odd count", {5, -1, 2}, 2},
        {"one", {7}, 7},
        {"NaN sorts last", {kNaN, 1, 2}, 2},
        {"-0 before +0", {0.0, -0.0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(median_upper(c.v), c.expected);
    }
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the table row alone could not tell the order of
    // the two zeros. The sign bit can: index 1 has to hold +0.
    EXPECT_FALSE(std::signbit(median_upper(std::vector<double>{0.0, -0.0})));
    // No values means no median, and NaN says so without an error path. A caller has to expect it.
    EXPECT_TRUE(std::isnan(median_upper({})));
}

// ---- Single-point fixes -----------------------------------------------------------------------

TEST(Gnss, SyntheticFixesComeOutAtTheTruth) {
    const Constellation& c = constellation();
    // The satellite counts checked below, 8 without the low satellite and 9 with it, hold only for
    // this constellation, so its shape is confirmed first.
    ASSERT_EQ(c.high.size(), 8u);
    ASSERT_NEAR(c.low_el / kDeg, 8.0, 1.5) << c.low_el;

    std::vector<std::uint8_t> with_low = c.high;
    with_low.push_back(c.low);
    // Three metres east, four south and two up. The third epoch is observed from here, so a solver
    // that merely repeated its previous fix would miss by more than five metres.
    const Ecef moved = plus(kTruth, enu_offset(3, -4, 2));
    // The order matters: epoch 1, the one with the low satellite, follows a good fix at the same
    // place, and its satellite count depends on that.
    std::vector<EpoqueObs> epochs = {epoch_of(c.high, kT0, kTruth),
                                     epoch_of(with_low, kT0 + 1, kTruth),
                                     epoch_of(c.high, kT0 + 2, moved)};
    // A start 100 km off converges all the same.
    const auto fixes = spp_epochs(epochs, c.eph, plus(kTruth, enu_offset(1e5, 0, 0)));
    ASSERT_EQ(fixes.size(), 3u);
    const Ecef expect[] = {kTruth, kTruth, moved};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fixes[i].t_gps, epochs[i].t_gps);
        EXPECT_NEAR(fixes[i].x, expect[i][0], 1e-3);
        EXPECT_NEAR(fixes[i].y, expect[i][1], 1e-3);
        EXPECT_NEAR(fixes[i].z, expect[i][2], 1e-3);
        // The synthetic ranges fit one position almost exactly, so the residuals have to be as
        // small as the position error. A larger value would point to a mismatch between the
        // simulated and the solved range models.
        EXPECT_LT(fixes[i].rms_m, 1e-3);
    }
    EXPECT_EQ(fixes[0].nb_sats, 8u);
    // The 8° satellite takes part in the first two iterations and is gone from the third: from
    // the previous fix the solution stops after one, from far it needs more.
    EXPECT_EQ(fixes[1].nb_sats, 9u);
    // The span holds epoch 1 alone, so there is no earlier fix to start from and the iteration
    // begins 100 km away. The same observations that gave 9 satellites above now give 8.
    const auto far =
        spp_epochs(std::span(&epochs[1], 1), c.eph, plus(kTruth, enu_offset(1e5, 0, 0)));
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].nb_sats, 8u);
    EXPECT_NEAR(far[0].x, kTruth[0], 1e-3);
}

TEST(Gnss, EpochsWithoutEnoughSatellitesGiveNoFix) {
    const Constellation& c = constellation();
    // Five satellites is the smallest set that yields a fix here. Four would be enough for the
    // four unknowns of position and clock, but leave no redundancy, and the table expects them to
    // be refused.
    const std::vector<std::uint8_t> five(c.high.begin(), c.high.begin() + 5),
        four(c.high.begin(), c.high.begin() + 4);
    // All eight satellites stay in the epoch and just lose their second frequency, so the case
    // shows that a satellite without an L2 range does not count towards the minimum.
    EpoqueObs no_p2 = epoch_of(c.high, kT0, kTruth);
    for (MesureSat& m : no_p2.satellites) m.p2.reset();
    EpoqueObs short_range = epoch_of(five, kT0, kTruth);
    // Both ranges are set to the same too-short value, so the range itself is out of bounds and
    // not merely the difference between the two frequencies. One satellite lost from five leaves
    // four, hence no fix.
    short_range.satellites[0].c1 = short_range.satellites[0].p2.value() - 1e7;  // P < 15,000 km
    short_range.satellites[0].p2 = short_range.satellites[0].c1;
    EpoqueObs no_eph = epoch_of(five, kT0, kTruth);
    // The ephemeris table has no entry for this number. The observation has to be passed over,
    // which again leaves four usable satellites.
    no_eph.satellites[1].prn = 77;
    // Two spoiled ranges out of eight would still leave six satellites, above the minimum of five.
    // The NaN time is what rules out the whole epoch, as there is no instant to compute orbits
    // for.
    EpoqueObs poisoned = epoch_of(c.high, kT0, kTruth);
    poisoned.satellites[2].c1 = kNaN;
    poisoned.satellites[3].p2 = kInf;
    poisoned.t_gps = kNaN;
    struct Case {
        const char* name;
        EpoqueObs epoch;
        std::size_t fixes;
    } cases[] = {
        {"five satellites", epoch_of(five, kT0, kTruth), 1},
        {"four satellites", epoch_of(four, kT0, kTruth), 0},
        {"no L2 range", no_p2, 0},
        {"one range out of bounds", short_range, 0},
        {"one satellite without ephemeris", no_eph, 0},
        {"NaN and infinite fields", poisoned, 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // A span over one element lets a single epoch be passed without copying it into a vector.
        // Each case therefore starts from the truth and not from another case's fix.
        const auto fixes = spp_epochs(std::span(&cs.epoch, 1), c.eph, kTruth);
        EXPECT_EQ(fixes.size(), cs.fixes);
        for (const SolutionSpp& f : fixes) {
            EXPECT_NEAR(f.x, kTruth[0], 1e-3);
            EXPECT_EQ(f.nb_sats, 5u);
        }
    }
    // The header position 0, 0, 0: no geodetic frame, so no fix at all.
    EXPECT_TRUE(spp_epochs(epochs_of(3), c.eph, {0, 0, 0}).empty());
    EXPECT_TRUE(spp_epochs(epochs_of(3), c.eph, {kNaN, kInf, -kInf}).empty());
}

// ---- Smoothing --------------------------------------------------------------------------------

// The running median and mean written out plainly.
std::vector<double> smoothed_by_hand(const std::vector<double>& t, const std::vector<double>& v,
                                     double w) {
    // Works in two passes over unevenly spaced times: a median over the samples within w / 2
    // either side, then a mean of those medians within w / 4. It compares each sample with every
    // other one, slow but hard to get wrong, which makes it a fit reference for lisser_erreur.
    std::vector<double> med(t.size()), out(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        std::vector<double> run;
        for (std::size_t j = 0; j < t.size(); ++j)
            if (std::abs(t[j] - t[i]) <= w / 2) run.push_back(v[j]);
        std::sort(run.begin(), run.end());
        // The same upper middle as median_upper takes. The run is never empty for finite times,
        // since a sample lies at distance 0 from itself.
        med[i] = run[run.size() / 2];
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        double s = 0;
        int n = 0;
        for (std::size_t j = 0; j < t.size(); ++j)
            if (std::abs(t[j] - t[i]) <= w / 4) s += med[j], ++n;
        out[i] = s / n;
    }
    return out;
}

TEST(Gnss, LisserErreur) {
    std::vector<double> t, v;
    for (int i = 0; i < 200; ++i) {
        // Each seventh sample comes 0.4 s late, which makes the spacing uneven. Code that counted
        // samples instead of measuring time would pick the wrong neighbours.
        t.push_back(1000 + i * 1.5 + (i % 7 == 0 ? 0.4 : 0));
        // A slow wave of 3 m with a 40 m spike each 23 samples: the median has to remove the
        // spikes while the wave shows whether the right samples were averaged.
        v.push_back(std::sin(i * 0.37) * 3 + (i % 23 == 0 ? 40 : 0));
    }
    // The series lasts about 300 s. At 900 s the median reaches 450 s either side and covers the
    // whole series, while the mean reaches only 225 s and still varies along it.
    for (double w : {10.0, 31.0, 90.0, 900.0}) {
        SCOPED_TRACE(w);
        // The comparison is exact, down to the last bit. A faster mean kept by adding and
        // subtracting samples could round differently and fail here.
        EXPECT_EQ(lisser_erreur(t, v, w), smoothed_by_hand(t, v, w));
    }
    // A spike narrower than half the window is gone.
    const std::vector<double> flat = {1, 1, 1, 9, 1, 1, 1};
    const std::vector<double> tf = {0, 1, 2, 3, 4, 5, 6};
    // With a window of 4 s the median at the spike sees 1, 1, 9, 1, 1 and returns 1. At time 1,
    // near the edge, it sees 1, 1, 1, 9 and the upper middle is still 1.
    EXPECT_EQ(lisser_erreur(tf, flat, 4), std::vector<double>(7, 1.0));
    EXPECT_TRUE(lisser_erreur({}, {}, 10).empty());
    // Non-finite input stays in bounds and gives one value a sample.
    const std::vector<double> bad_t = {kNaN, 1, kInf, -kInf, 2}, bad_v = {1, kNaN, kInf, 2, 3};
    // Neither the times nor the window can be relied on to be ordered or finite here. The
    // requirement is limited to one output per input, with no claim on the values.
    for (double w : {kNaN, kInf, -kInf, 0.0, 10.0})
        EXPECT_EQ(lisser_erreur(bad_t, bad_v, w).size(), 5u);
}

TEST(Gnss, SmoothingWindow) {
    struct Case {
        double in, out;
    } cases[] = {{5, 10},     {10, 10},   {300, 300},  {900, 900},
                 {3600, 900}, {kNaN, 10}, {-kInf, 10}, {kInf, 900}};
    for (const Case& c : cases) EXPECT_EQ(smoothing_window(c.in), c.out) << c.in;
}

// ---- Base solve -------------------------------------------------------------------------------

TEST(Gnss, BaseSolveAbsoluteAndRelative) {
    // The epochs are one second apart, so forty of them span 39 s, the length given to the session
    // below.
    const auto epochs = epochs_of(40);
    const double first_utc = kT0 - kGpsAheadOfUtc;
    const Ecef error_enu = {3, -2, 1.5};
    // Official coordinates placed so that the base's fixes are off by the error above.
    const Ecef official = plus(kTruth, enu_offset(-error_enu[0], -error_enu[1], -error_enu[2]));
    // Puts the fixes 20 m east of the official point, too far for the coordinates to be believed.
    // The solve then succeeds all the same, but falls back to a relative correction and says so in
    // a note.
    const Ecef twenty_off = plus(kTruth, enu_offset(-20, 0, 0));

    struct Case {
        const char* name;
        std::optional<Ecef> official;
        bool demandee;
        // What was asked for (demandee) and what is obtained (absolue) are separate: absolute
        // needs the request, official coordinates, and agreement between those coordinates and the
        // observations.
        bool absolue;
        Ecef mean;
        std::vector<std::string> notes_en;
    } cases[] = {
        {"official and asked for", official, true, true, error_enu, {"avant"}},
        {"official 20 m off",
         twenty_off,
         true,
         false,
         {0, 0, 0},
         {"avant", "Official coordinates inconsistent with observations: relative correction."}},
        {"official, relative asked for", official, false, false, {0, 0, 0}, {"avant"}},
        {"no official, absolute asked for",
         std::nullopt,
         true,
         false,
         {0, 0, 0},
         {"avant", "No official coordinates: relative correction (drift only)."}},
        {"no official, relative", std::nullopt, false, false, {0, 0, 0}, {"avant"}},
    };
    // The setting is atomic and shared by the whole process, so the value found on entry is kept
    // and put back at the end.
    const std::uint8_t saved = LANG.load();
    LANG = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamsErreurBase p = session_over(first_utc, 39);
        p.absolue_demandee = c.demandee;
        std::vector<std::string> progress;
        const auto r = solve(epochs, c.official, kTruth, p, &progress);
        ASSERT_TRUE(r) << r.error();
        // Comparing the whole vector also proves that the message is sent once, not once per
        // epoch.
        EXPECT_EQ(progress, std::vector<std::string>{"Base SPP solve (40 epochs)…"});
        EXPECT_EQ(r->absolue, c.absolue);
        EXPECT_EQ(r->remarques, c.notes_en);
        EXPECT_EQ(r->nb_epoques, 40u);
        ASSERT_EQ(r->temps_utc.size(), 40u);
        // The epochs carry GPS time and the result UTC. The first one has to come out exactly 16 s
        // earlier, on the session's start.
        EXPECT_EQ(r->temps_utc.front(), first_utc);
        ASSERT_EQ(r->de.size(), 40u);
        // A sample from the middle of the series. In the relative cases it is near zero because a
        // constant offset has been taken out; in the absolute case the offset remains and is the
        // correction.
        EXPECT_NEAR(r->de[17], c.mean[0], 2e-3);
        EXPECT_NEAR(r->dn[17], c.mean[1], 2e-3);
        EXPECT_NEAR(r->du[17], c.mean[2], 2e-3);
        EXPECT_NEAR(r->moyenne_e, c.mean[0], 2e-3);
        EXPECT_NEAR(r->moyenne_n, c.mean[1], 2e-3);
        EXPECT_NEAR(r->moyenne_u, c.mean[2], 2e-3);
        // The simulated error does not change over the session, so its spread is close to zero
        // even where its mean is 3 m.
        EXPECT_LT(r->sigma_e, 1e-3);
        EXPECT_EQ(r->identite.nom, "GMSD");
    }
    LANG = 0;
    std::vector<std::string> progress;
    const auto fr = solve(epochs, twenty_off, kTruth, session_over(first_utc, 39), &progress);
    ASSERT_TRUE(fr);
    EXPECT_EQ(progress, std::vector<std::string>{"Calcul SPP de la base (40 époques)…"});
    EXPECT_EQ(fr->remarques.back(),
              "Coordonnées officielles incohérentes avec les observations : correction "
              "relative.");
    const auto fr2 = solve(epochs, std::nullopt, kTruth, session_over(first_utc, 39));
    EXPECT_EQ(fr2->remarques.back(),
              "Pas de coordonnées officielles : correction relative (dérive seulement).");
    LANG = saved;
}

TEST(Gnss, BaseSolveFailures) {
    const double first_utc = kT0 - kGpsAheadOfUtc;
    const auto p = session_over(first_utc, 10);
    // Without official or approximate coordinates there is nowhere to start the iteration from,
    // and this is reported before any count of fixes.
    test_texts::expect_texts(
        [&] { return solve(epochs_of(12), std::nullopt, std::nullopt, p).error(); },
        "Position approchée de la base introuvable.", "No approximate base position available.");
    // All nine epochs are solved, yet the solve is refused: at least ten fixes are needed. The
    // text gives the valid fixes over the epochs supplied.
    test_texts::expect_texts([&] { return solve(epochs_of(9), kTruth, kTruth, p).error(); },
                             "Trop peu de solutions SPP valides (9/9).",
                             "Too few valid SPP solutions (9/9).");
    // The header position 0, 0, 0 as the only start: no fix at all.
    EXPECT_EQ(solve(epochs_of(12), std::nullopt, Ecef{0, 0, 0}, p).error(),
              "Trop peu de solutions SPP valides (0/12).");

    // Ten fixes, one of them 15 m east: nine kept is too scattered; eleven leave ten.
    for (std::size_t n : {10u, 11u}) {
        SCOPED_TRACE(n);
        auto epochs = epochs_of(n);
        // The epoch keeps its time and is observed from 15 m further east. Its fix is therefore
        // good in itself, with small residuals, and only its distance from the others marks it as
        // an outlier. MasqueAberrants shows the horizontal limit at 12 m.
        epochs[4] =
            epoch_of(constellation().high, epochs[4].t_gps, plus(kTruth, enu_offset(15, 0, 0)));
        const auto r = solve(epochs, kTruth, kTruth, p);
        if (n == 10) {
            test_texts::expect_texts([&] { return solve(epochs, kTruth, kTruth, p).error(); },
                                     "Erreur de base trop dispersée (aberrants).",
                                     "Base error too scattered (outliers).");
        } else {
            ASSERT_TRUE(r) << r.error();
            // The count is that of the epochs kept, not of those supplied: eleven less the
            // outlier.
            EXPECT_EQ(r->nb_epoques, 10u);
            EXPECT_TRUE(r->absolue);
            // Removing epoch 4 closes the gap, so index 4 of the result holds what was epoch 5.
            // Positions in the result do not match positions in the input, and the times have to
            // be used instead.
            EXPECT_EQ(r->temps_utc[4], epochs[5].t_gps - kGpsAheadOfUtc);
        }
    }
}

TEST(Gnss, MasqueAberrants) {
    // Sits just inside the quality limits, with five satellites and a residual of 7.9 m. The two
    // copies below each break one of them, so a rejection has a single cause.
    SolutionSpp good{0, 0, 0, 0, 5, 7.9};
    SolutionSpp bad_rms = good, few = good;
    bad_rms.rms_m = 8;
    few.nb_sats = 4;
    const std::vector<SolutionSpp> fixes = {good, good, good, good, bad_rms, few, good};
    // Each fix tests one limit: 11.9 m passes and 12 m does not, in either direction, so the bound
    // is exclusive. Height is allowed more, -19.9 m being kept. The NaN in the last fix has to
    // count as an outlier, not slip through a comparison that is false.
    const std::vector<double> e = {11.9, 12, 0, 0, 0, 0, kNaN}, n = {0, 0, -12, 0, 0, 0, 0},
                              u = {0, 0, 0, -19.9, 0, 0, 0};
    EXPECT_EQ(masque_aberrants(e, n, u, fixes),
              (std::vector<bool>{true, false, false, true, false, false, false}));
}

TEST(Gnss, BaseCoverageNote) {
    // Forty epochs; the session starts 60 or 61 s before the base's first fix.
    const auto epochs = epochs_of(40);
    const double first_utc = kT0 - kGpsAheadOfUtc;
    const std::uint8_t saved = LANG.load();
    for (double lead : {60.0, 61.0}) {
        SCOPED_TRACE(lead);
        // The session is lengthened by the lead, so its end stays on the last base epoch and the
        // missing stretch is at the start alone.
        const auto p = session_over(first_utc - lead, lead + 39);
        LANG = 1;
        const auto r = solve(epochs, std::nullopt, kTruth, p);
        ASSERT_TRUE(r) << r.error();
        // The base covers 39 of 99 s here and 39 of 100 s in the other pass, about 39 % both
        // times. The note therefore depends on the length of the gap, with 60 s still tolerated,
        // and not on the percentage.
        if (lead == 60) {
            EXPECT_EQ(r->remarques.size(), 2u);  // the caller's and the drift-only note
        } else {
            EXPECT_EQ(r->remarques.back(),
                      "The base only covers part of the session (39 % ).");  // 39 / 100 s
            LANG = 0;
            EXPECT_EQ(solve(epochs, std::nullopt, kTruth, p)->remarques.back(),
                      "La base ne couvre qu'une partie de la session (39 % ).");
        }
    }
    LANG = saved;
}

TEST(Gnss, BaseSolveOnPoisonedInput) {
    // NaN and infinities in every field: a result or one error text, never a NaN position.
    const double bad[] = {kNaN, kInf, -kInf};
    auto epochs = epochs_of(12);
    for (double b : bad) {
        SCOPED_TRACE(b);
        auto e = epochs;
        // The damage is spread over four epochs. The first loses its time, while the next three
        // each lose one satellite of eight and can still be solved.
        e[0].t_gps = b;
        e[1].satellites[0].c1 = b;
        e[2].satellites[1].p2 = b;
        e[3].satellites[2].prn = 0;
        ParamsErreurBase p = session_over(b, b);
        p.lissage_s = b;
        const auto r = solve(e, Ecef{b, b, b}, Ecef{b, 0, b}, p);
        // With the session, the official position and the start all non-finite there is nothing
        // left to solve from, so a failure with some text is required.
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error().empty());
        // Here the coordinates are good, and the epochs left after the damage, eleven of twelve,
        // are still above the minimum of ten. Bad session times and a bad smoothing window must
        // not make such a solve fail.
        ParamsErreurBase q = session_over(kT0 - kGpsAheadOfUtc, 11);
        q.lissage_s = b;
        q.epoque_utc = q.debut_s = b;
        const auto s = solve(e, kTruth, kTruth, q);
        ASSERT_TRUE(s) << s.error();
        for (double v : s->de) EXPECT_TRUE(std::isfinite(v));

        // Each ephemeris field of one satellite poisoned in turn: no fix then carries a
        // non-finite position (a satellite with a NaN orbit takes its epochs with it).
        for (std::size_t field = 0; field < sizeof(Ephemeride) / sizeof(double); ++field) {
            // A fresh copy for each pass keeps the damage to one field of one satellite's first
            // record. Otherwise earlier damage would pile up and hide which field is at fault.
            EphemeridesGps eph = constellation().eph;
            double* fields = reinterpret_cast<double*>(&eph.at(constellation().high[0]).front());
            fields[field] = b;
            const auto fixes = spp_epochs(epochs, eph, kTruth);
            // The number of fixes is left open, since some fields spoil the orbit and others do
            // not. What matters is that a bad satellite leads to a missing fix and never to a
            // non-finite one.
            EXPECT_LE(fixes.size(), epochs.size()) << field;
            for (const SolutionSpp& f : fixes)
                EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
        }
    }
}

// ---- Corrected channels and descriptions ------------------------------------------------------

TEST(Gnss, WriteRtkChannels) {
    const double origin = 1.6e9;
    // Turns seconds of the session into the GPS time that solution points carry. The origin is a
    // UTC instant in 2020, when the two differed by 18 s.
    auto at = [&](double r) { return origin + 18 + r; };
    const std::vector<PosPoint> points = {
        {at(-1.1), 1, 2, 3, 0.1, 0.1, 0.2, 0, 1, 12},  // dropped
        {at(-0.9), 45, 7, 100, 0.3, 0.4, 0.5, 3.2, 1, 12},
        {at(50), 45.1, 7.1, 101, kNaN, kNaN, kNaN, 0, 2, 9},
        {at(10), 45.2, 7.2, 102, 0, 0, 0, 0, 5, 7},  // out of order: kept where it is
        {at(101.1), 1, 2, 3, 0, 0, 0, 0, 1, 5},      // dropped
    };
    // Points up to a second outside the session are kept: -0.9 s stays and -1.1 s goes, and at the
    // far end 101.1 s goes with a session that stops at 100 s.
    const auto ch = write_rtk_channels(points, origin, 0, 100);
    ASSERT_EQ(ch.size(), 6u);
    struct Expect {
        const char* name;
        const char* unit;
        std::vector<double> values;
    } expect[] = {
        {"gps_rtk_lat", "deg", {45, 45.1, 45.2}}, {"gps_rtk_lng", "deg", {7, 7.1, 7.2}},
        {"gps_rtk_alt", "m", {100, 101, 102}},    {"gps_rtk_q", "", {1, 2, 5}},
        {"gps_rtk_ns", "", {12, 9, 7}},           {"gps_rtk_sd", "m", {0.5, kNaN, 0}},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(expect[i].name);
        EXPECT_EQ(ch[i].name, expect[i].name);
        EXPECT_EQ(ch[i].unit, expect[i].unit);
        ASSERT_TRUE(ch[i].time);
        ASSERT_EQ(ch[i].time->size(), 3u);
        // At 1.6e9 s neighbouring doubles are about 2.4e-7 apart, so -0.9 cannot survive the round
        // trip exactly, while the whole number 50 can.
        EXPECT_NEAR((*ch[i].time)[0], -0.9, 1e-6);
        EXPECT_EQ((*ch[i].time)[1], 50);
        ASSERT_EQ(ch[i].values.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            // Missing deviations have to stay NaN instead of becoming zero, which would read as a
            // perfect solution. They need their own branch because NaN fails an equality check.
            if (std::isnan(expect[i].values[k]))
                EXPECT_TRUE(std::isnan(ch[i].values[k]));
            else
                EXPECT_DOUBLE_EQ(ch[i].values[k], expect[i].values[k]);
        }
    }
    // Every point outside the session: six empty channels.
    const auto none = write_rtk_channels(points, origin + 1e6, 0, 100);
    ASSERT_EQ(none.size(), 6u);
    // The time base has to be present but empty. Without one, a channel would be read on the
    // session's shared time base.
    for (const auto& c : none) EXPECT_TRUE(c.values.empty() && c.time && c.time->empty());
}

// The count of leap seconds real RINEX files write in their header is the one of their date.
TEST(Gnss, LeapSecondsOfRealRinexHeaders) {
    struct Case {
        const char* file;
        double utc;
    } cases[] = {
        {"rinex/demo.10o", double(*unix_from_civil(2010, 3, 5))},
        {"rinex/demo3.10o", double(*unix_from_civil(2010, 3, 5))},
        {"rinex/BRDC00IGS_R_20201360000_01D_MN.rnx", double(*unix_from_civil(2020, 5, 15))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = test_fixtures::path(c.file);
        SKIP_WITHOUT_FIXTURE(path);
        std::ifstream in(path);
        std::string line;
        std::optional<int> written;
        while (std::getline(in, line) && !written)
            if (line.find("LEAP SECONDS") == 60) written = std::stoi(line.substr(0, 6));
        ASSERT_TRUE(written);
        EXPECT_EQ(gps_minus_utc(c.utc), *written);
    }
}

// GPS time runs ahead of UTC by the leap seconds of the date: 16 s in 2012, 17 s in 2016, 18 s
// from 2017 on. A base's RINEX epochs and a PPK solution's .pos lines of those years land on the
// session's clock with their own year's count.
TEST(Gnss, RinexEpochsAndPosLinesAlignOnTheirYearsLeapSeconds) {
    struct Case {
        const char* name;
        // Whole weeks keep the time of the week unchanged, which lets the same orbits serve in
        // three different years.
        int weeks;  // after the synthetic constellation's
        double ahead;
    } cases[] = {{"October 2012", 0, 16}, {"June 2016", 192, 17}, {"April 2024", 600, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double shift = c.weeks * 604800.0;
        const double t_gps = kT0 + shift;
        const double utc = t_gps - c.ahead;  // the session's start

        // A solution line at that GPS time is the session's time 0.
        const double gps_s = t_gps - 315964800.0;
        const double week = std::floor(gps_s / 604800.0);
        char line[160];
        std::snprintf(line, sizeof line,
                      "%4.0f %10.3f %14.9f %14.9f %10.4f %3d %3d %8.4f %8.4f %8.4f", week,
                      gps_s - week * 604800.0, 41.38871, 2.111999, 166.25, 1, 9, 0.01, 0.01, 0.02);
        const auto points =
            read_pos_points(std::string("%  GPST latitude(deg) longitude(deg)\n") + line + "\n");
        ASSERT_EQ(points.size(), 1u);
        const auto ch = write_rtk_channels(points, utc, 0, 10);
        ASSERT_TRUE(ch[0].time);
        ASSERT_EQ(ch[0].time->size(), 1u);
        // A leap second count wrong by one could leave the point inside the session's one-second
        // margin, with a time of 1 or -1. Checking the number of points is therefore not enough
        // and the value itself is compared.
        EXPECT_NEAR(ch[0].time->front(), 0.0, 1e-6);

        // A base's RINEX epochs from then: the constellation moved by whole weeks, so that the
        // same orbits are seen at the same time of the week.
        EphemeridesGps eph = constellation().eph;
        for (auto& [prn, records] : eph)
            for (Ephemeride& e : records) e.toe += shift, e.toc += shift;
        auto epochs = epochs_of(20);
        for (EpoqueObs& e : epochs) e.t_gps += shift;
        // The bounds are wide enough to take in any real date, so nothing is cut from the file and
        // twenty epochs have to come back.
        const auto obs = read_rinex_obs(rinex_test::rinex2_obs_text(epochs, kTruth), -1e12, 1e12);
        ASSERT_TRUE(obs) << obs.error();
        ASSERT_EQ(obs->epoques_obs.size(), 20u);
        EXPECT_EQ(obs->epoques_obs.front().t_gps, t_gps);
        const auto r = base_spp_solve(obs->epoques_obs, eph, kTruth, kTruth, session_over(utc, 19),
                                      {}, {"GMSD", "IGS", 1.0}, [](std::string) {});
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->temps_utc.size(), 20u);
        EXPECT_EQ(r->temps_utc.front(), utc);
        // Checks the last epoch as well as the first, so that the spacing is shown to survive the
        // trip through the RINEX text.
        EXPECT_EQ(r->temps_utc.back(), utc + 19);
    }
}

TEST(Gnss, Descriptions) {
    ErreurBase e;
    e.absolue = true;
    e.identite = {"GMSD", "Pelmar", 12.3456};
    e.moyenne_e = 0.25;
    e.moyenne_n = kNaN;
    e.moyenne_u = -1.5;
    e.nb_epoques = 240;
    // Fixes the exact text: keys in alphabetical order, distances rounded to two decimals so that
    // 12.3456 becomes 12.35, and NaN written as null, because JSON has no notation for it.
    EXPECT_EQ(json::write(describe_dgnss_correction(e)),
              R"({"absolue":true,"base":"GMSD","decalage_moyen_enu_m":[0.25,null,-1.5],)"
              R"("dist_km":12.35,"epoques":240,"mode":"positions","reseau":"Pelmar",)"
              R"("source":"pelmar-rtcm"})");
    struct Case {
        const char* reseau;
        double dist;
        const char* source;
        const char* dist_text;
    } cases[] = {
        {"IGS", kNaN, "reseau-public", "null"},
        {"pelmar", 0.125, "reseau-public", "0.13"},
        {"Pelmar", -0.125, "pelmar-rtcm", "-0.13"},
        {"", kInf, "reseau-public", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reseau);
        e.identite = {"b", c.reseau, c.dist};
        const std::string s = json::write(describe_dgnss_correction(e));
        EXPECT_NE(s.find(std::string("\"source\":\"") + c.source + "\""), std::string::npos) << s;
        EXPECT_NE(s.find(std::string("\"dist_km\":") + c.dist_text + ","), std::string::npos) << s;
    }

    PpkResult ppk;
    ppk.points.resize(3);
    ppk.nom_base = "base_20240501.rtcm";
    // Shares are rounded to three decimals, finer than distances: 0.87654 becomes 0.877, and
    // 0.0005 becomes 0.001 instead of vanishing.
    ppk.part_fixe = 0.87654;
    ppk.part_flottante = 0.0005;
    ppk.dist_km = 12.3456;
    EXPECT_EQ(json::write(describe_ppk_correction(ppk)),
              R"({"base":"base_20240501.rtcm","dist_km":12.35,"mode":"ppk",)"
              R"("outil":"RTKLIB rnx2rtkp","part_fixe":0.877,"part_flottante":0.001,)"
              R"("positions":3,"source":"pelmar-rtcm"})");
    ppk.dist_km = ppk.part_fixe = ppk.part_flottante = kNaN;
    EXPECT_NE(json::write(describe_ppk_correction(ppk))
                  .find(R"("dist_km":null,"mode":"ppk","outil":"RTKLIB rnx2rtkp",)"
                        R"("part_fixe":null,"part_flottante":null)"),
              std::string::npos);
}

// ---- DGNSS alignment --------------------------------------------------------------------------

TEST(Gnss, InterpClamped) {
    // At and after the last time: the last element of the values, extra ones included.
    const std::vector<double> t = {10, 20, 20, 30}, v = {1, 2, 5, 7, 99};
    // The doubled time 20 is a step. At 20 the first of the two values, 2, is returned, while 25
    // interpolates from the second, halfway between 5 and 7, giving 6.
    struct Case {
        double x, expected;
    } cases[] = {{-1e9, 1}, {10, 1}, {15, 1.5}, {20, 2}, {25, 6}, {30, 99}, {1e9, 99}};
    for (const Case& c : cases) EXPECT_EQ(interp_clamped(t, v, c.x).value(), c.expected) << c.x;
    const std::string err_en = "Incomplete base error series.";
    test_texts::expect_texts([&] { return interp_clamped({}, v, 1).error(); },
                             "Série d'erreur de base incomplète.", err_en);
    LANG = 1;
    // Three values for four times is an error, whereas surplus values, as in the table above, are
    // accepted.
    EXPECT_EQ(interp_clamped(t, std::span(v).first(3), 1).error(), err_en);
    LANG = 0;
}

// Builds a four-sample track with the irregularities that matter: a NaN latitude, one longitude
// more than there are times, and an optional latitude time base that starts before the session and
// ends in NaN.
SessionData track_session(bool lat_own_time, bool with_alt) {
    SessionData s;
    s.time = std::vector<double>{0, 1, 2, 3};
    Channel lat, lon, alt;
    lat.name = "gps_lat";
    lat.values = {45, 45, kNaN, 45};
    if (lat_own_time) lat.time = TimeBase(std::vector<double>{-5, 1, 2, kNaN});
    lon.name = "gps_lng";
    lon.values = {7, 7, 7, 7, 7};  // one value beyond the time base
    alt.name = "gps_alt";
    alt.values = {100, 100, 100, 0};
    s.channels.push_back(lat);
    s.channels.push_back(lon);
    if (with_alt) s.channels.push_back(alt);
    return s;
}

// East and north errors are constant, so they show the conversion from metres to degrees. The
// vertical error grows by 1 m each second, which makes it reveal the time at which it was read.
ErreurBase unit_error() {
    ErreurBase e;
    for (int i = 0; i < 10; ++i) {
        e.temps_utc.push_back(1000 + i);
        e.de.push_back(1);
        e.dn.push_back(1);
        e.du.push_back(0.5 + i);
    }
    return e;
}

TEST(Gnss, ApplyDgnssCorrection) {
    const ErreurBase err = unit_error();
    // A 1 m north and east error at 45° and height 0.
    {
        // The altitude channel is asked for but absent from this session. That is not an error:
        // height counts as 0 and no corrected altitude is returned, leaving four channels.
        const auto r = apply_dgnss_correction(track_session(false, false), err, "gps_lat",
                                              "gps_lng", "gps_alt", 1000);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->size(), 4u);
        const char* names[] = {"gps_rtk_lat", "gps_rtk_lng", "gps_rtk_de", "gps_rtk_dn"};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*r)[i].name, names[i]);
        // One metre divided by the meridian radius at 45°, about 6,367,382 m, is 8.998e-6 degree.
        // The sign is negative because the error is subtracted. The longitude below uses the
        // radius of the parallel, about 4,517,591 m, and so moves further.
        EXPECT_NEAR((*r)[0].values[0] - 45, -8.998326e-6, 1e-12);
        EXPECT_NEAR((*r)[1].values[0] - 7, -1.2682817e-5, 1e-12);
        EXPECT_TRUE(std::isnan((*r)[0].values[2]));  // a NaN sample stays NaN
        // The fifth longitude is kept as NaN and not cut off, so the corrected channel stays the
        // same length as its source.
        ASSERT_EQ((*r)[1].values.size(), 5u);
        EXPECT_TRUE(std::isnan((*r)[1].values[4]));  // no time for it
        // The shift channels hold what was added to the position, hence the error with its sign
        // reversed.
        EXPECT_EQ((*r)[2].values, std::vector<double>(4, -1.0));
        EXPECT_EQ((*r)[0].unit, "deg");
        EXPECT_EQ((*r)[3].unit, "m");
        for (const auto& c : *r) EXPECT_FALSE(c.time);
    }
    // Own latitude time base: the latitude and the shifts carry a copy, the longitude none.
    {
        const auto r = apply_dgnss_correction(track_session(true, true), err, "gps_lat", "gps_lng",
                                              "gps_alt", 1000);
        ASSERT_TRUE(r) << r.error();
        // The altitude comes third when there is one and pushes the two shift channels to indices
        // 3 and 4. Callers should look channels up by name.
        ASSERT_EQ(r->size(), 5u);
        EXPECT_EQ((*r)[2].name, "gps_rtk_alt");
        const std::vector<double> lat_time = {-5, 1, 2, kNaN};
        for (std::size_t i : {0u, 3u, 4u}) {
            ASSERT_TRUE((*r)[i].time);
            EXPECT_EQ((*r)[i].time->size(), 4u);
            EXPECT_EQ((*r)[i].time->at(1), 1);
        }
        EXPECT_FALSE((*r)[1].time);
        EXPECT_FALSE((*r)[2].time);
        // Before the first error time: the first value; at a base time: exactly that point's.
        EXPECT_EQ((*r)[2].values[0], 100 - 0.5);
        // The altitude has no times of its own and runs on the session's: sample 3 is at 1000 + 3
        // = 1003, where the vertical error is 0.5 + 3 = 3.5. Read on the latitude's times it would
        // be NaN.
        EXPECT_EQ((*r)[2].values[3], 0 - 3.5);
        EXPECT_TRUE(std::isnan((*r)[4].values[3]));  // NaN time
        // With a height the factors shrink.
        EXPECT_GT((*r)[1].values[0] - 7, -1.2682817e-5);
    }
    // Sample times in any order meet the same interpolation as one call each.
    {
        ErreurBase wavy = unit_error();
        for (std::size_t i = 0; i < wavy.de.size(); ++i) wavy.de[i] = std::sin(i * 1.3) * 4;
        SessionData s = track_session(true, false);
        // Goes backwards, repeats 4.25, and steps outside the error series at both ends, with -2
        // before its start and 9.9 after its last point at 9. A search that only moves forward
        // from the previous sample would go wrong.
        const std::vector<double> times = {3.5, 3.6, 9.9, -2, 4.25, 4.25, 0.1, 8, 7.5, 2};
        s.channels[0].time = TimeBase(times);
        s.channels[0].values.assign(times.size(), 45.0);
        const auto r = apply_dgnss_correction(s, wavy, "gps_lat", "gps_lng", "", 1000);
        ASSERT_TRUE(r) << r.error();
        // Exact equality again: whatever shortcut is taken for a run of samples has to give the
        // same bits as a separate interp_clamped call for each.
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ((*r)[2].values[i],
                      -interp_clamped(wavy.temps_utc, wavy.de, times[i] + 1000).value())
                << times[i];
    }
    // Errors.
    SessionData zeros = track_session(false, false);
    // Neither a zero nor a non-finite latitude counts as a position, so a channel made of nothing
    // else is reported as empty although it has four samples.
    zeros.channels[0].values = {0, 0, kNaN, kInf};
    struct Case {
        const char* name;
        SessionData s;
        ErreurBase e;
        const char* lat;
        const char* error;
    } cases[] = {
        {"no latitude", track_session(false, false), err, "lat", "Canal lat introuvable."},
        {"empty latitude", zeros, err, "gps_lat", "Canal latitude vide."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_dgnss_correction(c.s, c.e, c.lat, "gps_lng", "", 0).error(), c.error);
    }
    EXPECT_EQ(
        apply_dgnss_correction(track_session(false, false), err, "gps_lat", "lng", "", 0).error(),
        "Canal lng introuvable.");
    // Two ways for a series to be incomplete: one component shorter than the times, and no samples
    // at all. The altitude is included in the session below so that the shortened vertical
    // component is needed.
    ErreurBase short_series = err, no_time;
    short_series.du.pop_back();
    LANG = 1;
    for (const ErreurBase* e : {&short_series, &no_time})
        EXPECT_EQ(apply_dgnss_correction(track_session(false, true), *e, "gps_lat", "gps_lng",
                                         "gps_alt", 0)
                      .error(),
                  "Incomplete base error series.");
    LANG = 0;
}

// ---- Real data --------------------------------------------------------------------------------

TEST(Gnss, Gmsd7ThroughConvbin) {
    // Debian's convbin writes only BeiDou types from GMSD7's MSM7, and rnx2rtkp solves no epoch
    // of it; the navigation file still holds GPS ephemerides, and the solve with the header's
    // 0, 0, 0 position fails with the no-fix text.
    gnss_test::TempDir dir;
    const auto gmsd =
        gnss_test::convbin_fixture(dir, "GMSD7_20121014.rtcm3", "2012/10/14", "0:00:00");
    if (!gmsd) GTEST_SKIP() << "convbin (Debian's rtklib) is not installed";
    const auto eph = read_rinex_nav(gmsd->nav);
    ASSERT_TRUE(eph) << eph.error();
    const auto obs = read_rinex_obs(gmsd->obs, -1e12, 1e12);
    // The file exists but holds no GPS observation to read, so reading it has to fail instead of
    // returning an empty list.
    ASSERT_FALSE(obs);
    std::vector<EpoqueObs> none;
    // Solves with no epochs at all, which gives the 0/0 in the text. The session start is midnight
    // UTC on 14 October 2012, and a null progress callback is accepted.
    const auto r = base_spp_solve(none, *eph, std::nullopt, Ecef{0, 0, 0},
                                  session_over(1350172800, 240), {}, {}, nullptr);
    EXPECT_EQ(r.error(), "Trop peu de solutions SPP valides (0/0).");
}

// A base whose 1005 announces 0, 0, 0 (a receiver that has not finished its survey), with its
// ephemerides after its MSM7 epochs, so that convbin cannot put a point solve of its own in the
// header either: the header position is 0, 0, 0, and a solve that starts there finds no fix in
// any epoch (the local frame at the Earth's centre is undefined), which fails as too few fixes
// quoting the real epoch count.
TEST(Gnss, ZeroHeaderPositionThroughConvbin) {
    gnss_test::TempDir dir;
    const auto files = ppk_synth::write_ppk_files(dir.path(), 120, Ecef{0, 0, 0}, true);
    ASSERT_TRUE(files);
    const auto base = gnss_test::convbin_file(dir, files->base, "2024/05/12", "09:30:00");
    if (!base) GTEST_SKIP() << "convbin (Debian's rtklib) is not installed";
    const auto obs = read_rinex_obs(base->obs, -1e12, 1e12);
    const auto eph = read_rinex_nav(base->nav);
    ASSERT_TRUE(obs) << obs.error();
    ASSERT_TRUE(eph) << eph.error();
    ASSERT_EQ(obs->epoques_obs.size(), 120u);
    // Makes sure orbits are available. Without this the absence of fixes could come from an empty
    // navigation file instead of the zero position.
    EXPECT_FALSE(eph->empty());
    ASSERT_TRUE(obs->position_approchee);
    // Zero has to arrive as a position that is present, not as a missing one. The two fail with
    // different texts, as BaseSolveFailures shows.
    EXPECT_EQ(*obs->position_approchee, (Ecef{0, 0, 0}));
    EXPECT_TRUE(spp_epochs(obs->epoques_obs, *eph, *obs->position_approchee).empty());
    test_texts::expect_texts(
        [&] {
            // These epochs are from 2024, when GPS time was 18 s ahead, so the session starts 18 s
            // before the first GPS time.
            return base_spp_solve(obs->epoques_obs, *eph, std::nullopt, obs->position_approchee,
                                  session_over(ppk_synth::kT0 - 18, 119), {}, {}, nullptr)
                .error();
        },
        "Trop peu de solutions SPP valides (0/120).", "Too few valid SPP solutions (0/120).");
    // The same epochs from the true place are solved: the zero start is what fails.
    EXPECT_EQ(spp_epochs(obs->epoques_obs, *eph, ppk_synth::kBase).size(), 120u);
}

// testglo (a station in Japan) solved here and by rnx2rtkp -p 0 on the same RINEX files. RTKLIB's
// single mode uses the L1 code with a broadcast ionosphere model where we take the
// ionosphere-free combination, so the two agree within metres, not centimetres.
TEST(Gnss, TestgloAgainstRnx2rtkp) {
    gnss_test::TempDir dir;
    const auto glo = gnss_test::convbin_fixture(dir, "testglo.rtcm3", "2009/12/18", "23:20:00");
    if (!glo || !gnss_test::have_program("rnx2rtkp"))
        GTEST_SKIP() << "convbin or rnx2rtkp (Debian's rtklib) is not installed";
    const auto obs = read_rinex_obs(glo->obs, -1e12, 1e12);
    const auto eph = read_rinex_nav(glo->nav);
    ASSERT_TRUE(obs) << obs.error();
    ASSERT_TRUE(eph) << eph.error();
    ASSERT_TRUE(obs->position_approchee);
    const auto fixes = spp_epochs(obs->epoques_obs, *eph, *obs->position_approchee);
    EXPECT_EQ(fixes.size(), obs->epoques_obs.size());

    const auto obs_path = dir.write("glo.obs", glo->obs), nav_path = dir.write("glo.nav", glo->nav);
    const auto pos_path = dir.path() / "glo.pos";
    // Restricts the other program to single-point mode and GPS satellites, with a 10° elevation
    // mask, so that the two solutions are of the same kind.
    ASSERT_EQ(gnss_test::run_program({"rnx2rtkp", "-p", "0", "-sys", "G", "-m", "10", "-o",
                                      pos_path.string(), obs_path.string(), nav_path.string()}),
              0);
    std::istringstream pos(gnss_test::read_text(pos_path));
    std::map<double, Geodetic> peer;
    for (std::string line; std::getline(pos, line);) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream f(line);
        double week = 0, sow = 0, lat = 0, lon = 0, h = 0;
        // Rebuilds the same time scale as t_gps: GPS seconds counted from the Unix origin with no
        // leap seconds removed. Rows that do not parse are passed over.
        if (f >> week >> sow >> lat >> lon >> h)
            peer[week * 604800 + sow + 315964800] = {lat * kDeg, lon * kDeg, h};
    }
    ASSERT_GT(peer.size(), 100u);
    double max_h = 0, max_v = 0, sum_h = 0;
    std::size_t matched = 0;
    for (const SolutionSpp& f : fixes) {
        // Looks the time up by exact equality, which works when both programs give the same
        // decimal time. A mismatch would just be skipped, so the number of matches is checked
        // after the loop to keep the test from passing on nothing.
        const auto it = peer.find(f.t_gps);
        if (it == peer.end()) continue;
        const Geodetic g = ecef_to_geodetic(f.x, f.y, f.z);
        // A mean Earth radius is enough to turn these small angles into metres: it is wrong by
        // well under one percent, against limits of 10 and 20 m.
        const double dn = (g.lat - it->second.lat) * 6371000.0;
        const double de = (g.lon - it->second.lon) * 6371000.0 * std::cos(g.lat);
        const double horiz = std::hypot(de, dn), vert = std::abs(g.h - it->second.h);
        max_h = std::max(max_h, horiz);
        max_v = std::max(max_v, vert);
        sum_h += horiz;
        ++matched;
    }
    ASSERT_GT(matched, 100u);
    std::printf(
        "testglo: %zu epochs matched, horizontal mean %.2f m max %.2f m, vertical max %.2f m\n",
        matched, sum_h / static_cast<double>(matched), max_h, max_v);
    EXPECT_LT(max_h, 10.0);
    EXPECT_LT(max_v, 20.0);

    // Against the surveyed antenna position the file's 1005 gives: every fix within 3 m
    // horizontally and 8 m in 3D.
    const auto scan =
        scan_rtcm_file(gnss_test::fixture("rtcm", "testglo.rtcm3"), 1261178400.0);  // 23:20 UTC
    ASSERT_TRUE(scan) << scan.error();
    ASSERT_TRUE(scan->position_ecef);
    const Ecef survey = *scan->position_ecef;
    const Geodetic sg = ecef_to_geodetic(survey[0], survey[1], survey[2]);
    const double sp = std::sin(sg.lat), cp = std::cos(sg.lat), sl = std::sin(sg.lon),
                 cl = std::cos(sg.lon);
    double worst_h = 0, worst_3d = 0;
    for (const SolutionSpp& f : fixes) {
        const double dx = f.x - survey[0], dy = f.y - survey[1], dz = f.z - survey[2];
        // Projects the difference on the local east and north axes, the inverse of the rotation in
        // enu_offset but taken at the surveyed point.
        const double e = -sl * dx + cl * dy;
        const double n = -sp * cl * dx - sp * sl * dy + cp * dz;
        const double horiz = std::hypot(e, n), d3 = std::sqrt(dx * dx + dy * dy + dz * dz);
        worst_h = std::max(worst_h, horiz);
        worst_3d = std::max(worst_3d, d3);
        EXPECT_LE(horiz, 3.0) << f.t_gps;
        EXPECT_LE(d3, 8.0) << f.t_gps;
    }
    std::printf("testglo against its 1005: %zu fixes, horizontal max %.2f m, 3D max %.2f m\n",
                fixes.size(), worst_h, worst_3d);

    // No official coordinates: the relative (drift-only) error series over the whole file.
    // December 2009: GPS time was 15 s ahead of UTC.
    const double first_utc = obs->epoques_obs.front().t_gps - 15;
    const double span = obs->epoques_obs.back().t_gps - obs->epoques_obs.front().t_gps;
    LANG = 1;
    // The caller passes no notes and a NaN distance, and neither prevents the solve. The single
    // remark expected below is thus the solver's own.
    const auto r =
        base_spp_solve(obs->epoques_obs, *eph, std::nullopt, *obs->position_approchee,
                       session_over(first_utc, span), {}, {"testglo", "IGS", kNaN}, nullptr);
    LANG = 0;
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->absolue);
    EXPECT_EQ(r->remarques, std::vector<std::string>{
                                "No official coordinates: relative correction (drift only)."});
    EXPECT_GT(r->nb_epoques, 150u);
    std::printf("testglo relative: %llu kept, sigma e/n/u %.2f %.2f %.2f m\n",
                static_cast<unsigned long long>(r->nb_epoques), r->sigma_e, r->sigma_n, r->sigma_u);
    // A relative series has its constant offset removed, so its mean has to stay near zero however
    // far the fixes are from the true position. Real noise and rejected epochs leave some
    // remainder, hence 2 m here against 2 mm for the synthetic data.
    EXPECT_LT(std::hypot(r->moyenne_e, r->moyenne_n), 2.0);
}

}  // namespace
