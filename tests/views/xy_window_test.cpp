// The X/Y window's model: set-up, bands, pairing, grids, best fit, hover, keys, box zoom, and the
// vertices of long curves against the single walk they replace.
#include "views/xy_window.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

#include "base/i18n.hpp"
#include "formats/motec.hpp"
#include "tests/support/plot_test_support.hpp"
#include "windows/plot_window.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;

// Holds LANG at the given value for one scope. The language decides the decimal sign and the minus
// of the polynomial texts below, and the destructor puts back what was there, so the order of
// tests does not matter.
struct Lang {
    explicit Lang(std::uint8_t lang) : saved(LANG.load()) { LANG = lang; }
    ~Lang() { LANG = saved; }
    std::uint8_t saved;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Infinity is tested apart from NaN because it passes ordinary comparisons: it is greater than any
// upper limit, while NaN fails both sides of a range test.
constexpr double kInf = std::numeric_limits<double>::infinity();

PlotCurve bound(const SessionData& s, std::size_t ch) {
    PlotCurve c = new_curve(ch, {255, 0, 0, 255});
    refresh_curve_values(c, s);
    return c;
}

// Fills the two lists exactly as given and does not call xy_setup, so that a test can hand over
// lists which the set-up still has to rearrange, such as no X or two X curves.
PlotWindow xy_window(const SessionData& s, std::vector<std::size_t> x, std::vector<std::size_t> y) {
    PlotWindow w = new_plot_window(1, "xy", {}, YLayout{});
    w.kind = PlotKind::Xy;
    for (std::size_t c : x) w.xy_x_curves.push_back(bound(s, c));
    for (std::size_t c : y) w.curves.push_back(bound(s, c));
    return w;
}

// With the default of 5 samples, a runs 0 … 4, b runs 0 … 8 and c runs 0 … -4, all on the
// session's own time base.
SessionData three_channels(std::size_t n = 5) {
    return plot_test::session(
        ramp(n), {channel("a", ramp(n)), channel("b", ramp(n, 2.0)), channel("c", ramp(n, -1.0))});
}

TEST(XyWindow, SetUpMovesTheFirstDropToXAndKeepsOneX) {
    const SessionData s = three_channels();
    struct Case {
        const char* name;
        std::vector<std::size_t> x, y;
        bool plot;
        std::size_t want_x, want_y;
        std::string first_x;
    };
    // want_x and want_y count the curves after the set-up. A lone Y curve stays where it is,
    // because moving it to X would leave nothing to plot against it. Surplus X curves are dropped:
    // they do not turn into Y curves.
    const Case cases[] = {
        {"one Y, no X: empty", {}, {0}, false, 0, 1, ""},
        {"two Y, no X: the first becomes X", {}, {0, 1}, true, 1, 1, "a"},
        {"three Y, no X", {}, {0, 1, 2}, true, 1, 2, "a"},
        {"two X and a Y keep the first X", {1, 2}, {0}, true, 1, 1, "b"},
        {"X without Y", {0}, {}, false, 1, 0, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotWindow w = xy_window(s, c.x, c.y);
        // xy_setup both rearranges the lists and tells whether there is something to plot, so it
        // has to run before the lists are inspected.
        EXPECT_EQ(xy_setup(w), c.plot);
        EXPECT_EQ(w.curves.size(), c.want_y);
        ASSERT_EQ(w.xy_x_curves.size(), c.want_x);
        if (c.want_x) EXPECT_EQ(w.xy_x_curves[0].channel_name, c.first_x);
    }
    // The window's own drop rule: the first channel on an empty window is X.
    PlotWindow w = xy_window(s, {}, {});
    // The drops take effect before any call of xy_setup: channel 1 goes straight to X on the empty
    // window, and channel 2 then finds X taken and becomes Y.
    ASSERT_TRUE(drop_channel(w, s, 1, {}));
    EXPECT_EQ(w.xy_x_curves.size(), 1u);
    ASSERT_TRUE(drop_channel(w, s, 2, {}));
    EXPECT_EQ(w.curves.size(), 1u);
    EXPECT_TRUE(xy_setup(w));
    // An isolated curve beyond the list is cleared.
    w.xy.single_curve = 3;
    EXPECT_TRUE(xy_setup(w));
    // Index 3 pointed beyond a list of one curve. Clearing it brings back the view of all curves,
    // where a stale index would leave nothing to show.
    EXPECT_FALSE(w.xy.single_curve);
}

TEST(XyWindow, LaneAndManualBands) {
    const SessionData s = three_channels();
    PlotWindow w = xy_window(s, {0}, {0, 1, 2});
    struct Case {
        const char* name;
        YLayout::Kind layout;
        float top, bottom;
        std::size_t index;
        std::optional<std::size_t> single;
        double lo, hi;
    };
    // Bands are measured from the bottom, man_top and man_bottom from the top. With three lanes
    // each is a third high and keeps a margin at both ends, so the first covers 2.06 / 3 … 2.96 /
    // 3. In manual mode the top is held to 0.98 and the bottom to between top + 0.02 and 1: top
    // 0.5 with bottom 0.3 uses 0.52, giving 0.48 … 0.5.
    const Case cases[] = {
        {"lanes, first on top", YLayout::Kind::Lanes, 0, 1, 0, {}, 2.06 / 3, 2.96 / 3},
        {"lanes, last at the bottom", YLayout::Kind::Lanes, 0, 1, 2, {}, 0.06 / 3, 0.96 / 3},
        {"overlay", YLayout::Kind::Overlay, 0, 1, 1, {}, 0.02, 0.98},
        {"manual", YLayout::Kind::Manual, 0.25f, 0.75f, 1, {}, 0.25, 0.75},
        {"manual top past 0.98", YLayout::Kind::Manual, 0.99f, 1, 1, {}, 0.0, 0.02},
        {"manual bottom past 1", YLayout::Kind::Manual, 0.5f, 1.5f, 1, {}, 0.0, 0.5},
        {"manual bottom above top", YLayout::Kind::Manual, 0.5f, 0.3f, 1, {}, 0.48, 0.5},
        {"single curve, full height", YLayout::Kind::Lanes, 0, 1, 2, 2, 0.02, 0.98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YLayout layout;
        layout.kind = c.layout;
        // Each curve gets the same manual limits; the other layouts must ignore them.
        for (PlotCurve& k : w.curves) {
            k.man_top = c.top;
            k.man_bottom = c.bottom;
        }
        const auto band = xy_lane_band(layout, w.curves, c.index, c.single);
        EXPECT_NEAR(band.first, c.lo, 1e-6);
        EXPECT_NEAR(band.second, c.hi, 1e-6);
    }
    // Hidden and isolated curves.
    w.curves[1].hidden = true;
    EXPECT_EQ(shown_y_curves(w.curves, std::nullopt), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(shown_y_curves(w.curves, 2), (std::vector<std::size_t>{2}));
    // Isolating a hidden curve shows nothing: hidden wins over single, and the other curves do not
    // come back in its place.
    EXPECT_TRUE(shown_y_curves(w.curves, 1).empty());
}

TEST(XyWindow, PaddedRange) {
    struct Case {
        const char* name;
        double lo, hi, want_lo, want_hi;
    };
    // A range that does not rise is treated as flat at its lower value and widened by 5 % of it,
    // or by 0.5 if that is more: 100 gives 95 … 105, and the inverted 5 … 1 gives 4.5 … 5.5. A
    // limit that is not finite gives 0 … 1, so later divisions have a finite span above zero.
    const Case cases[] = {
        {"ordinary", 1, 3, 1, 3},   {"flat 100", 100, 100, 95, 105},
        {"flat 2", 2, 2, 1.5, 2.5}, {"inverted", 5, 1, 4.5, 5.5},
        {"NaN", kNan, 1, 0, 1},     {"infinite", -kInf, kInf, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = padded_range(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(r.first, c.want_lo);
        EXPECT_DOUBLE_EQ(r.second, c.want_hi);
    }
}

TEST(XyWindow, PairingFollowsTimeWhenTheBasesDiffer) {
    // X at 10 Hz on the session base; Y at 20 Hz on its own base, y = 2 t.
    std::vector<double> t20 = ramp(41, 0.05);
    std::vector<double> y20(t20.size());
    for (std::size_t i = 0; i < t20.size(); ++i) y20[i] = 2.0 * t20[i];
    // Channel z shares the session base with x while y brings its own times, so the two Y curves
    // of one window take the two different ways of pairing.
    const SessionData s = plot_test::session(
        ramp(21, 0.1),
        {channel("x", ramp(21, 0.1)), channel("y", y20, t20), channel("z", ramp(21, 3.0))});
    PlotWindow w = xy_window(s, {0}, {1, 2});
    ASSERT_TRUE(xy_setup(w));
    refresh_pairings(w, s, w.xy);
    ASSERT_EQ(w.xy.pairings.size(), 2u);
    const auto ys = paired_y_values(w.xy_x_curves[0], w.curves[0], s, w.xy.pairings[0]);
    ASSERT_EQ(ys.size(), 21u);
    // Instant k of X is 0.1 k, where y = 2 t is 0.2 k. Pairing by index would give 0.1 k instead,
    // since y has twice as many samples per second.
    for (std::size_t k = 0; k < ys.size(); ++k) EXPECT_NEAR(ys[k], 0.2 * k, 1e-12) << k;
    EXPECT_TRUE(w.xy.pairings[0].resampled);
    // A shared base pairs by index, reading the curve's own values.
    const auto zs = paired_y_values(w.xy_x_curves[0], w.curves[1], s, w.xy.pairings[1]);
    EXPECT_FALSE(w.xy.pairings[1].resampled);
    // The same address shows that no copy is made when the bases agree; the span points into the
    // curve's own values.
    EXPECT_EQ(zs.data(), curve_values(w.curves[1], s).data());
    // A refresh of the Y curve renews the pairing.
    const std::uint64_t before = w.xy.pairings[0].y_version;
    refresh_curve_values(w.curves[0], s);
    refresh_pairings(w, s, w.xy);
    // The values are the same as before, yet the version must move: the pairing is renewed by the
    // curve's version and not by comparing numbers.
    EXPECT_NE(w.xy.pairings[0].y_version, before);
}

TEST(XyWindow, MotecWheelSpeedAgainstGroundSpeedCorrelates) {
    const std::filesystem::path path = test_fixtures::path("motec/Sample1.ld");
    // The recording may be absent on a machine; the test is then skipped and does not fail.
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    std::optional<std::size_t> wheel, ground;
    for (std::size_t i = 0; i < s->channels.size(); ++i) {
        if (s->channels[i].name == "Wheel Speed FL") wheel = i;
        if (s->channels[i].name == "Ground Speed") ground = i;
    }
    // Both names have to be found before their positions are used to build the window.
    ASSERT_TRUE(wheel && ground);
    PlotWindow w = xy_window(*s, {*wheel}, {*ground});
    ASSERT_TRUE(xy_setup(w));
    refresh_pairings(w, *s, w.xy);
    const auto xs = curve_values(w.xy_x_curves[0], *s);
    const auto ys = paired_y_values(w.xy_x_curves[0], w.curves[0], *s, w.xy.pairings[0]);
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t k = 0; k < std::min(xs.size(), ys.size()); ++k) {
        // A single NaN or infinity would carry through all six sums and spoil the result.
        if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) continue;
        n += 1;
        sx += xs[k];
        sy += ys[k];
        sxx += xs[k] * xs[k];
        syy += ys[k] * ys[k];
        sxy += xs[k] * ys[k];
    }
    // Pearson's correlation from running sums. It reaches 1 when the pairs lie on a rising
    // straight line, so values taken at different instants would pull it down.
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GT(r, 0.99);
}

TEST(XyWindow, GridCellsStayInsideTheGrid) {
    struct Case {
        const char* name;
        double v;
        std::pair<double, double> range;
        std::size_t want;
    };
    // The cell is (v - lo) / span · 12 cut to a whole number and held to 0 … 11: 5.5 of 10 gives
    // 6.6 and cell 6, while 10 itself gives 12 and is held at 11. 1e308 is far beyond an integer,
    // so the limit has to act before the conversion. The span of -1e308 … 1e308 overflows to
    // infinity and falls back to cell 0.
    const Case cases[] = {
        {"low end", 0, {0, 10}, 0},
        {"high end", 10, {0, 10}, 11},
        {"middle", 5.5, {0, 10}, 6},
        {"below", -3, {0, 10}, 0},
        {"1e308", 1e308, {0, 10}, 11},
        {"-1e308", -1e308, {0, 10}, 0},
        {"infinite", kInf, {0, 10}, 11},
        {"NaN", kNan, {0, 10}, 0},
        {"huge span", 1e308, {-1e308, 1e308}, 0},
        {"infinite span", 1.0, {-kInf, kInf}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xy_grid_cell(c.v, c.range, 12), c.want);
    }
}

TEST(XyWindow, PercentGridHolds108CellsSumming100) {
    // Sine and cosine are scaled to the grid's own limits, so the thousand regular pairs lie
    // within it.
    std::vector<double> xs, ys;
    for (int i = 0; i < 1000; ++i) {
        xs.push_back(std::sin(i * 0.37) * 50.0);
        ys.push_back(std::cos(i * 0.11) * 3.0);
    }
    // Two special pairs: the one with NaN has no cell and must be left out, the one at ±1e308 is
    // finite and must be counted in an edge cell.
    xs.push_back(kNan);
    ys.push_back(1.0);
    xs.push_back(1e308);
    ys.push_back(-1e308);
    XyGrid g;
    count_grid(xs, ys, {-50, 50}, {-3, 3}, 12, 9, g);
    ASSERT_EQ(g.counts.size(), 108u);
    // 1000 regular pairs and the extreme one; the NaN pair is missing from the total as well, or
    // the percentages would not add up to 100.
    EXPECT_EQ(g.total, 1001u);
    double sum = 0;
    std::uint64_t counted = 0;
    for (std::uint32_t c : g.counts) {
        sum += 100.0 * c / static_cast<double>(g.total);
        counted += c;
    }
    EXPECT_NEAR(sum, 100.0, 1e-9);
    // Each counted pair sits in exactly one cell, so the cells add up to the total.
    EXPECT_EQ(counted, g.total);
    // The extreme pair falls in the bottom-right cell.
    EXPECT_GE(g.counts[11], 1u);
}

TEST(XyWindow, DensityColours) {
    struct Case {
        double v;
        Rgba want;
    };
    // Stops at 0, 0.4, 0.7 and 1 with linear blends between them; 2.0 takes the last colour and
    // NaN the first, so any input has a colour.
    const Case cases[] = {{0.0, {24, 42, 74, 190}},   {0.4, {47, 182, 214, 190}},
                          {0.7, {245, 166, 35, 190}}, {1.0, {224, 58, 58, 190}},
                          {0.2, {35, 112, 144, 190}}, {2.0, {224, 58, 58, 190}},
                          {kNan, {24, 42, 74, 190}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(value_colormap(c.v), c.want);
    }
}

TEST(XyWindow, FitDegreesAndPairCounts) {
    struct Case {
        const char* name;
        std::uint64_t asked;
        std::size_t pairs;
        std::optional<std::size_t> coefficients;
    };
    // The degree asked for is brought into 1 … 6, and d + 1 pairs are needed for it. Degree 3
    // therefore works on 4 pairs and gives nothing on 3; it is not lowered to suit the data.
    const Case cases[] = {
        {"degree 0 fits a line", 0, 10, 2},
        {"degree 9 fits degree 6", 9, 10, 7},
        {"degree 3 on 4 pairs", 3, 4, 4},
        {"degree 3 on 3 pairs: none", 3, 3, std::nullopt},
        {"degree 1 on 1 pair: none", 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xs, ys;
        for (std::size_t i = 0; i < c.pairs; ++i) {
            xs.push_back(static_cast<double>(i) * 0.5 - 1.0);
            // The exponential is not a polynomial, so the curve passes through all the points only
            // when there are as many coefficients as pairs.
            ys.push_back(std::exp(xs.back()));
        }
        const auto fit = fit_polynomial(xs, ys, c.asked);
        // Stops before the fit is read when its presence differs from what the case expects.
        ASSERT_EQ(fit.has_value(), c.coefficients.has_value());
        if (!fit) continue;
        EXPECT_EQ(fit->size(), *c.coefficients);
        // d + 1 distinct pairs are interpolated.
        if (fit->size() == c.pairs)
            for (std::size_t i = 0; i < c.pairs; ++i)
                EXPECT_NEAR(eval_fit(*fit, xs[i]), ys[i], 1e-9);
    }
}

TEST(XyWindow, FitWampler1AndDegenerateSeries) {
    // y = 1 + x + x^2 + x^3 + x^4 + x^5 at x = 0 … 20.
    std::vector<double> xs, ys;
    for (int i = 0; i <= 20; ++i) {
        const double x = i;
        xs.push_back(x);
        // All six true coefficients are 1, so one expected value serves for the constant and for
        // the fifth power alike.
        ys.push_back(1 + x + x * x + x * x * x + x * x * x * x + x * x * x * x * x);
    }
    const auto fit = fit_polynomial(xs, ys, 5);
    ASSERT_TRUE(fit);
    ASSERT_EQ(fit->size(), 6u);
    // At x = 20 the fifth power is 3.2 million beside a constant column of 1. Keeping every
    // coefficient within 1e-8 across that spread tests the solver's accuracy, not just the shape
    // of the curve.
    for (double c : *fit) EXPECT_NEAR(c, 1.0, 1e-8);

    // A flat series fits a constant; collinear points at degree 3 give the line.
    const std::vector<double> flat(10, 4.0);
    const auto f0 = fit_polynomial(ramp(10), flat, 2);
    ASSERT_TRUE(f0);
    // The result keeps its three coefficients, with zeros in the upper ones, so its size still
    // tells the degree.
    EXPECT_NEAR((*f0)[0], 4.0, 1e-9);
    EXPECT_NEAR((*f0)[1], 0.0, 1e-9);
    EXPECT_NEAR((*f0)[2], 0.0, 1e-9);
    // The ramp starts at 1 and steps by 2, so the points lie on y = 1 + 2 x and the square and
    // cubic terms must vanish.
    const auto f3 = fit_polynomial(ramp(10), ramp(10, 2.0, 1.0), 3);
    ASSERT_TRUE(f3);
    EXPECT_NEAR((*f3)[0], 1.0, 1e-8);
    EXPECT_NEAR((*f3)[1], 2.0, 1e-8);
    EXPECT_NEAR((*f3)[2], 0.0, 1e-8);
    EXPECT_NEAR((*f3)[3], 0.0, 1e-8);
    // Non-finite pairs are skipped; all X equal gives the minimum-norm answer, still finite.
    const auto fx =
        fit_polynomial(std::vector<double>{1, 1, 1, kNan}, std::vector<double>{2, 2, 2, 9}, 1);
    ASSERT_TRUE(fx);
    // Many lines pass through the one point (1, 2), so the value there is checked and not the two
    // coefficients. The 9 paired with NaN must not pull it away from 2.
    EXPECT_NEAR(eval_fit(*fx, 1.0), 2.0, 1e-9);
}

TEST(XyWindow, FitCacheFollowsTheSettingAndTheValues) {
    std::vector<double> y(100000);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 3.0 + 0.5 * static_cast<double>(i);
    const SessionData s =
        plot_test::session(ramp(100000), {channel("x", ramp(100000)), channel("y", y)});
    PlotWindow w = xy_window(s, {0}, {1});
    ASSERT_TRUE(xy_setup(w));
    // best_fit is the setting; the coefficients appear in fit_cache once refresh_best_fits has
    // run.
    w.curves[0].best_fit = 1;
    refresh_best_fits(w, s);
    ASSERT_TRUE(w.curves[0].fit_cache && w.curves[0].fit_cache->coefficients);
    EXPECT_NEAR((*w.curves[0].fit_cache->coefficients)[0], 3.0, 1e-6);
    EXPECT_NEAR((*w.curves[0].fit_cache->coefficients)[1], 0.5, 1e-9);
    w.curves[0].best_fit.reset();
    refresh_best_fits(w, s);
    // Taking the setting away must also remove the cached curve, or an old fit would stay on show.
    EXPECT_FALSE(w.curves[0].fit_cache);
    w.curves[0].best_fit = 0;
    refresh_best_fits(w, s);
    ASSERT_TRUE(w.curves[0].fit_cache);
    // The cache records the degree as asked, 0, although a line with two coefficients was fitted.
    // Comparing the setting with this number then finds them equal at the next refresh.
    EXPECT_EQ(w.curves[0].fit_cache->degree, 0u);
    EXPECT_EQ(w.curves[0].fit_cache->coefficients->size(), 2u);
    refresh_curve_values(w.curves[0], s);
    // New values drop the fit at once, and the next refresh_best_fits has to compute it again;
    // until then no fit for the old values can be read.
    EXPECT_FALSE(w.curves[0].fit_cache);
}

TEST(XyWindow, PolynomialText) {
    struct Case {
        const char* name;
        std::vector<double> c;
        std::uint8_t lang;
        std::string want;
    };
    // Coefficients come in with the constant first and are written with the highest power first.
    // Signs are always written, zero terms are skipped, and a polynomial with no term left reads y
    // = 0. Numbers use the shortest digits that read back to the same double, hence 16 digits for
    // one third. Very small and very large values take an exponent: 0.001 and 1000000 do not,
    // 4.3127e-5 and 2.5e7 do.
    const Case cases[] = {
        {"zeros", {0, 0, 0}, 1, "y = 0"},
        {"empty", {}, 0, "y = 0"},
        {"English", {3, -1.25, 0.5}, 1, "y = +0.5·x^2 -1.25·x +3"},
        {"French", {3, -1.25, 0.5}, 0, "y = +0,5·x^2 \u22121,25·x +3"},
        {"zero term skipped", {0, 2}, 1, "y = +2·x"},
        {"shortest round trip", {0.1, 1.0 / 3.0}, 1, "y = +0.3333333333333333·x +0.1"},
        {"small in exponent form", {1e-3, -4.3127e-5}, 1, "y = -4.3127e-5·x +0.001"},
        {"small in French", {0, -4.3127e-5}, 0, "y = \u22124,3127e-5·x"},
        {"large in exponent form", {1e6, 2.5e7, -1.5e12}, 1, "y = -1.5e12·x^2 +2.5e7·x +1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard lives for one case, since the cases switch between the languages.
        Lang l(c.lang);
        EXPECT_EQ(polynomial_text(c.c), c.want);
    }
}

namespace {

// The coefficients (constant first) of a polynomial text "y = +a·x^k … +c" in either language;
// none when a term does not read back.
std::optional<std::vector<double>> parse_polynomial(std::string text) {
    // Turns each U+2212 into an ASCII minus, which strtod understands. The sign takes several
    // bytes in the string, so its full length is replaced. The loop ends because the replacement
    // holds no further U+2212.
    for (std::size_t at; (at = text.find("\u2212")) != std::string::npos;)
        text.replace(at, std::string("\u2212").size(), "-");
    // The text has no grouping of thousands, so a comma can only be a decimal comma.
    for (char& c : text)
        if (c == ',') c = '.';
    // rfind limited to position 0 tests the prefix without searching the rest of the text.
    if (text.rfind("y = ", 0) != 0) return std::nullopt;
    std::vector<double> c;
    std::istringstream terms(text.substr(4));
    // Splitting at blanks gives one term at a time, because the sign is attached to its number. "y
    // = +0,5·x^2 −1,25·x +3" becomes three terms and ends as {3, -1.25, 0.5}.
    for (std::string term; terms >> term;) {
        const std::size_t x = term.find("\u00B7x");
        // For the constant term x is npos, and substr then returns the whole term.
        const std::string number = term.substr(0, x);
        std::size_t power = 0;
        if (x != std::string::npos) {
            const std::string rest = term.substr(x + std::string("\u00B7x").size());
            // Nothing after the x means power 1; otherwise the caret is skipped and the digits
            // after it are read.
            power = rest.empty() ? 1 : std::stoul(rest.substr(1));
        }
        char* end = nullptr;
        const double v = std::strtod(number.c_str(), &end);
        // The number must be used up to its last character, so a stray sign or letter makes the
        // text unreadable instead of being cut off silently.
        if (end != number.c_str() + number.size()) return std::nullopt;
        // The highest power arrives first and sets the size; powers skipped in the text stay 0,
        // which is the value they had.
        if (c.size() <= power) c.resize(power + 1, 0.0);
        c[power] = v;
    }
    return c;
}

}  // namespace

TEST(XyWindow, CopiedPolynomialOfTheMotecSampleEvaluatesToTheFit) {
    const std::filesystem::path path = test_fixtures::path("motec/Sample1.ld");
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto speed = channel_index_exact(*s, "Ground Speed");
    const auto rpm = channel_index_exact(*s, "Engine RPM");
    ASSERT_TRUE(speed && rpm);
    for (const std::uint64_t degree : {3u, 4u, 6u}) {
        SCOPED_TRACE(degree);
        // At 200 the sixth power is 6.4e13, so a coefficient off by as little as 1e-13 moves the
        // curve by 6.4. That is why the text has to carry the full digits of small coefficients.
        PlotWindow w = xy_window(*s, {*speed}, {*rpm});
        w.curves[0].best_fit = degree;
        ASSERT_TRUE(xy_setup(w));
        refresh_best_fits(w, *s);
        // Both levels are checked: the cache may exist while its coefficients are absent, as when
        // there are too few pairs.
        ASSERT_TRUE(w.curves[0].fit_cache && w.curves[0].fit_cache->coefficients);
        const std::vector<double>& fit = *w.curves[0].fit_cache->coefficients;
        // The same fit is written in both languages, since the comma and the long minus must read
        // back to the same bits as the plain form.
        for (const std::uint8_t lang : {0, 1}) {
            SCOPED_TRACE(lang == 0 ? "French" : "English");
            Lang l(lang);
            const std::string text = polynomial_text(fit);
            const auto parsed = parse_polynomial(text);
            ASSERT_TRUE(parsed) << text;
            // Read back coefficient for coefficient, so it evaluates to the fit everywhere; the
            // speeds of the recording and 200 km/h with them.
            EXPECT_EQ(*parsed, fit) << text;
            for (const double x : {0.0, 50.0, 120.0, 200.0})
                EXPECT_EQ(eval_fit(*parsed, x), eval_fit(fit, x)) << text;
        }
    }
}

TEST(XyWindow, CursorSampleAndPointUnderThePointer) {
    // Two Y curves drawing the same points, samples 1 and 2 equal: ties go to the first curve
    // and the first sample.
    const SessionData s =
        plot_test::session(ramp(5), {channel("x", {0, 1, 1, 3, 4}), channel("y", {0, 1, 1, 3, 4}),
                                     channel("y2", {0, 1, 1, 3, 4})});
    PlotWindow w = xy_window(s, {0}, {1, 2});
    ASSERT_TRUE(xy_setup(w));
    refresh_pairings(w, s, w.xy);
    const XyBounds b{0, 4, 0, 1};
    // The view of 0 … 4 is 400 points wide, so one unit of X is 100 points and samples 1 and 2 are
    // drawn at x = 100.
    const XyScreen screen = xy_screen(b, {0, 0, 400, 100});
    // The value 1 of 0 … 4 lies a quarter of the way up its band: 0.02 + 0.25 · 0.96 = 0.26. With
    // the pointer on that height and at x = 101, the distance is the 1 point in x.
    const double py = screen.sy(xy_band_y(1, {0, 4}, {0.02, 0.98}));
    const auto hit = xy_point_under(w, s, w.xy, screen, {101, py});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->curve, 0u);
    EXPECT_EQ(hit->sample, 1u);
    EXPECT_NEAR(hit->distance, 1.0, 1e-9);
    // Nothing within 26 points.
    EXPECT_FALSE(xy_point_under(w, s, w.xy, screen, {250, -200}));
    // With the first curve hidden the second one answers.
    w.curves[0].hidden = true;
    // The hidden curve's points are at the same distance as before, so getting curve 1 shows that
    // hidden curves are passed over in the search.
    const auto second = xy_point_under(w, s, w.xy, screen, {101, py});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->curve, 1u);

    struct Case {
        double t;
        std::size_t want;
    };
    // Samples lie at 0 … 4 s. A cursor halfway, as at 0.5 or 2.5, takes the earlier sample, 0.51
    // already takes the next, and cursors outside the recording take its first or last sample.
    for (const Case& c : {Case{-5, 0}, Case{0.5, 0}, Case{0.51, 1}, Case{2.5, 2}, Case{9, 4}})
        EXPECT_EQ(xy_cursor_sample(w, s, c.t), c.want) << c.t;
}

TEST(XyWindow, HalfwayCursorOnRealStampsTakesTheEarlierSample) {
    // The X channel at 5 Hz stamped as the MoTeC reader stamps it, the cursor on the rows of a
    // 10 Hz and a 20 Hz table.
    const std::size_t n = 4540;
    SessionData s = plot_test::logger_session(5, n);
    // Y is a copy of X because the values play no part here; what is tested is which instant the
    // cursor chooses.
    s.channels.push_back(s.channels[0]);
    s.channels[1].name = "y";
    PlotWindow w = xy_window(s, {0}, {1});
    ASSERT_TRUE(xy_setup(w));
    // Samples are 0.2 s apart, so rows at 10 Hz and 20 Hz fall on instants such as 0.1 s, midway
    // between two of them. Such decimals have no exact binary form, so the two distances can
    // differ in their last bits and the tie must be recognised all the same.
    for (const unsigned hz : {10u, 20u}) {
        SCOPED_TRACE(hz);
        // The lambda answers for one row whether the sample chosen is the expected one; the misses
        // over the whole recording must be zero.
        EXPECT_EQ(plot_test::grid_misses(n, 5, hz,
                                         [&](double t, std::size_t want) {
                                             return xy_cursor_sample(w, s, t) == want;
                                         }),
                  0u);
    }
}

TEST(XyWindow, Keys) {
    const SessionData s = three_channels();
    struct Step {
        // single and selected are the state after the key, and changed is what xy_apply_key
        // returns. The steps of a case build on each other.
        XyKey key;
        bool changed;
        std::optional<std::size_t> single, selected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    using K = XyKey;
    const std::optional<std::size_t> none;
    // Right and Left pass through "all curves" once per round, so four presses on three curves
    // lead back to the start. Tab has no such empty stop: after the last curve it goes to the
    // first. Isolating and selecting are independent, which is why Right keeps the selection made
    // by Tab.
    const Case cases[] = {
        {"right cycles all, 1, 2, 3, all",
         {{K::Right, true, 0, none},
          {K::Right, true, 1, none},
          {K::Right, true, 2, none},
          {K::Right, true, none, none}}},
        {"left cycles backwards",
         {{K::Left, true, 2, none},
          {K::Left, true, 1, none},
          {K::Left, true, 0, none},
          {K::Left, true, none, none}}},
        {"tab wraps",
         {{K::Tab, true, none, 0},
          {K::Tab, true, none, 1},
          {K::Tab, true, none, 2},
          {K::Tab, true, none, 0}}},
        {"escape clears both",
         {{K::Tab, true, none, 0}, {K::Right, true, 0, 0}, {K::Escape, true, none, none}}},
        {"hide without selection does nothing", {{K::Hide, false, none, none}}},
        {"undo and redo with empty lists do nothing",
         {{K::Undo, false, none, none}, {K::Redo, false, none, none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotWindow w = xy_window(s, {0}, {0, 1, 2});
        for (const Step& st : c.steps) {
            // The view passed in may be a default one, because none of the keys in these cases
            // records it; the two checks after the steps confirm that.
            EXPECT_EQ(xy_apply_key(w, st.key, XyBounds{}), st.changed);
            EXPECT_EQ(w.xy.single_curve, st.single);
            EXPECT_EQ(w.xy.selected_curve, st.selected);
        }
        EXPECT_TRUE(w.xy.zoom_undo.empty());
        EXPECT_FALSE(w.xy.pending_bounds);
    }
    // H flips the selected curve's hidden flag.
    PlotWindow w = xy_window(s, {0}, {0, 1, 2});
    // Two presses select curve 1, so that the hidden flag is seen to follow the selection and not
    // simply the first curve.
    xy_apply_key(w, K::Tab, {});
    xy_apply_key(w, K::Tab, {});
    EXPECT_TRUE(xy_apply_key(w, K::Hide, {}));
    EXPECT_TRUE(w.curves[1].hidden);
    EXPECT_FALSE(w.curves[0].hidden);
}

TEST(XyWindow, ZoomKeysHistoryAndBoxZoom) {
    const SessionData s = three_channels();
    // X is channel b with values 0 … 8, which is narrower than the view of 0 … 10 below, so Home
    // gives a visibly different X range.
    PlotWindow w = xy_window(s, {1}, {0});
    const XyBounds cur{0, 10, 0, 1};
    // Plus shrinks to 0.6 about the centre; Minus grows by 1 / 0.6; Home shows everything.
    struct Case {
        XyKey key;
        XyBounds want;
    };
    // Zooming in keeps the centre (5, 0.5) and takes 0.6 of each half width: 5 · 0.6 = 3 gives 2 …
    // 8, and 0.5 · 0.6 = 0.3 gives 0.2 … 0.8. Home takes X from the values and adds a margin of
    // 0.02 below and above in Y.
    const Case cases[] = {
        {XyKey::ZoomIn, {2, 8, 0.2, 0.8}},
        {XyKey::ZoomOut, {5 - 5 / 0.6, 5 + 5 / 0.6, 0.5 - 0.5 / 0.6, 0.5 + 0.5 / 0.6}},
        {XyKey::Home, {0, 8, -0.02, 1.02}}};
    for (const Case& c : cases) {
        w.xy = XyState{};
        // A leftover redo entry is planted so that the check for an empty list proves it was
        // cleared; a new zoom makes the former redo steps meaningless.
        w.xy.zoom_redo.push_back({});
        ASSERT_TRUE(xy_apply_key(w, c.key, cur));
        // The keys do not change the view themselves. They leave the wanted one in pending_bounds,
        // and it has to be there before it is read.
        ASSERT_TRUE(w.xy.pending_bounds);
        EXPECT_NEAR(w.xy.pending_bounds->x_lo, c.want.x_lo, 1e-12);
        EXPECT_NEAR(w.xy.pending_bounds->x_hi, c.want.x_hi, 1e-12);
        EXPECT_NEAR(w.xy.pending_bounds->y_lo, c.want.y_lo, 1e-12);
        EXPECT_NEAR(w.xy.pending_bounds->y_hi, c.want.y_hi, 1e-12);
        // What goes on the undo list is the view before the zoom, as passed in by the caller.
        EXPECT_EQ(w.xy.zoom_undo, std::vector<XyBounds>{cur});
        EXPECT_TRUE(w.xy.zoom_redo.empty());
    }
    // Undo then redo.
    w.xy = XyState{};
    xy_zoom_to(w.xy, cur, {1, 2, 0, 1});
    const XyBounds zoomed{1, 2, 0, 1};
    // The caller passes the view now on show. Undo puts that on the redo list and takes its target
    // from the undo list; Redo does the reverse, so the pair ends where it began.
    EXPECT_TRUE(xy_apply_key(w, XyKey::Undo, zoomed));
    EXPECT_EQ(w.xy.pending_bounds, cur);
    EXPECT_EQ(w.xy.zoom_redo, std::vector<XyBounds>{zoomed});
    EXPECT_TRUE(w.xy.zoom_undo.empty());
    EXPECT_TRUE(xy_apply_key(w, XyKey::Redo, cur));
    EXPECT_EQ(w.xy.pending_bounds, zoomed);
    EXPECT_EQ(w.xy.zoom_undo, std::vector<XyBounds>{cur});

    // Box zoom: more than 8 points both ways.
    const XyScreen screen = xy_screen(cur, {0, 0, 100, 100});
    struct Box {
        std::array<float, 2> a, b;
        bool zooms;
    };
    // The sizes test the limit in each direction: 8 points in either one is too little, 9 in both
    // is enough. The last box is dragged up and to the left and must give the same kind of view as
    // one dragged the other way.
    const Box boxes[] = {{{10, 10}, {18, 50}, false},
                         {{10, 10}, {50, 18}, false},
                         {{10, 10}, {19, 19}, true},
                         {{60, 70}, {20, 10}, true}};
    for (const Box& box : boxes) {
        w.xy = XyState{};
        EXPECT_EQ(xy_box_zoom(w.xy, cur, screen, box.a, box.b), box.zooms);
        // A box that is too small leaves no undo entry, so a mere click does not add a step that
        // appears to do nothing.
        EXPECT_EQ(w.xy.zoom_undo.size(), box.zooms ? 1u : 0u);
        if (!box.zooms) continue;
        const XyBounds& p = *w.xy.pending_bounds;
        // The screen shows 0 … 10 over 100 points, hence the division by 10. Y is turned round
        // because screen y grows downwards: the box from 10 to 19 gives X 1 … 1.9 and Y 0.81 …
        // 0.9.
        EXPECT_NEAR(p.x_lo, std::min(box.a[0], box.b[0]) / 10.0, 1e-6);
        EXPECT_NEAR(p.x_hi, std::max(box.a[0], box.b[0]) / 10.0, 1e-6);
        EXPECT_NEAR(p.y_lo, 1.0 - std::max(box.a[1], box.b[1]) / 100.0, 1e-6);
        EXPECT_NEAR(p.y_hi, 1.0 - std::min(box.a[1], box.b[1]) / 100.0, 1e-6);
    }
}

// ---- vertices -----------------------------------------------------------------------------------

// The vertex walk as it was when every pair was read in one loop on the calling thread: the
// reference the split, pyramid-guided build has to equal vertex for vertex.
struct ReferenceMap {
    // Factor and offset for each axis: sx = ax · x + bx and sy = ay · y + by, from data value
    // straight to screen.
    double ax, bx, ay, by;
};
ReferenceMap reference_map(const XyScreen& screen, std::pair<double, double> range,
                           std::pair<double, double> band) {
    // The floor on the span keeps the division below finite for a range without width.
    const double span = std::max(range.second - range.first, 0x1p-52);
    const double band_scale = (band.second - band.first) / span;
    // A value is first placed in its band and then on the screen; both steps are folded into one
    // factor and one offset. ay is negative because screen y grows downwards. The rounding of
    // these four numbers reaches the vertices, which are compared bit for bit, so rearranging the
    // expressions can change the outcome.
    return {screen.x_scale, screen.x0 - screen.lo_x * screen.x_scale,
            -screen.y_scale * band_scale,
            screen.y0 - (band.first - range.first * band_scale - screen.lo_y) * screen.y_scale};
}

void reference_vertices(std::span<const double> xs, std::span<const double> ys,
                        std::pair<double, double> range, std::pair<double, double> band,
                        const XyScreen& screen, std::array<float, 4> area, bool points,
                        std::vector<std::array<float, 2>>& out) {
    out.clear();
    // X and Y may differ in length; the samples they have in common are drawn.
    const std::size_t n = std::min(xs.size(), ys.size());
    constexpr float kBreak = std::numeric_limits<float>::quiet_NaN();
    if (points) {
        // One cell more than the rounded-up width, because the area's edges are inclusive. In
        // height, 964 points need 965 rows: a point exactly on the lower edge falls in row 964.
        const std::int64_t w = std::max<std::int64_t>(
            saturating_cast<std::int64_t>(std::ceil(area[2] - area[0])) + 1, 1);
        const std::int64_t h = std::max<std::int64_t>(
            saturating_cast<std::int64_t>(std::ceil(area[3] - area[1])) + 1, 1);
        // Beyond 32768 pixels either way nothing is drawn, which bounds the table of seen pixels
        // at 2^30 cells.
        if (w > (1 << 15) || h > (1 << 15)) return;
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(w * h), 0);
        const ReferenceMap m = reference_map(screen, range, band);
        for (std::size_t k = 0; k < n; ++k) {
            const double sx = m.ax * xs[k] + m.bx;
            const double sy = m.ay * ys[k] + m.by;
            // NaN and the infinities fail these tests as well.
            if (!(sx >= area[0] && sx <= area[2] && sy >= area[1] && sy <= area[3])) continue;
            // The test before has made the difference zero or more, so cutting off the fraction
            // gives the pixel it lies in.
            const std::int64_t px = saturating_cast<std::int64_t>(sx - area[0]);
            const std::int64_t py = saturating_cast<std::int64_t>(sy - area[1]);
            std::uint8_t& cell = seen[static_cast<std::size_t>(py * w + px)];
            // The first pair on a pixel is kept with its exact position and later ones are
            // dropped. The output therefore depends on the order of the samples, and a build in
            // pieces has to let the earliest piece win.
            if (cell) continue;
            cell = 1;
            out.push_back({static_cast<float>(sx), static_cast<float>(sy)});
        }
        return;
    }
    // Lines: a segment wholly on the far side of one edge is left out (a break), consecutive
    // vertices on one pixel are merged, and a one-pixel step onto a pixel the line already went
    // through is left out (its pixels are painted already).
    const std::int64_t w =
        std::max<std::int64_t>(saturating_cast<std::int64_t>(std::ceil(area[2] - area[0])) + 1, 1);
    const std::int64_t h =
        std::max<std::int64_t>(saturating_cast<std::int64_t>(std::ceil(area[3] - area[1])) + 1, 1);
    if (w > (1 << 15) || h > (1 << 15)) return;
    // Marks the pixels of the vertices written so far; a segment passing over a pixel does not
    // mark it.
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(w * h), 0);
    struct Vertex {
        double x = 0.0, y = 0.0;
        std::int64_t px = 0, py = 0;
        // Bits for the sides on which the vertex lies outside the area, 0 when inside. Two
        // vertices sharing a bit lie beyond the same edge, so the line between them cannot enter
        // the area.
        int code = 0;  // 1 left, 2 right, 4 above, 8 below
    };
    const ReferenceMap m = reference_map(screen, range, band);
    auto vertex = [&](double x, double y) {
        Vertex v;
        // Clamping keeps far vertices within what a float holds to a sixteenth of a point. Callers
        // pass finite x and y here: the short cut in the loop has tested the area, and the other
        // path has tested std::isfinite.
        v.x = std::clamp(m.ax * x + m.bx, -1e6, 1e6);
        v.y = std::clamp(m.ay * y + m.by, -1e6, 1e6);
        v.code = (v.x < area[0] ? 1 : 0) | (v.x > area[2] ? 2 : 0) | (v.y < area[1] ? 4 : 0) |
                 (v.y > area[3] ? 8 : 0);
        // Off the area only the side matters; pixels are kept for the area's vertices.
        v.px = v.code ? -1 : static_cast<std::int64_t>(v.x - area[0]);
        v.py = v.code ? -1 : static_cast<std::int64_t>(v.y - area[1]);
        return v;
    };
    // Gives the mark of the vertex's pixel, or null off the area. Such vertices are never marked,
    // so they cannot cause a later segment to be left out.
    auto seen_at = [&](const Vertex& v) -> std::uint8_t* {
        if (v.code != 0 || v.px < 0 || v.py < 0 || v.px >= w || v.py >= h) return nullptr;
        return &seen[static_cast<std::size_t>(v.py * w + v.px)];
    };
    // Writing a vertex and marking its pixel happen together; the skip rule for pixels already
    // drawn relies on that.
    auto emit = [&](const Vertex& v) {
        out.push_back({static_cast<float>(v.x), static_cast<float>(v.y)});
        if (std::uint8_t* c = seen_at(v)) *c = 1;
    };
    // Adds no break at the very start or straight after another one, so each break separates two
    // drawn runs.
    auto brk = [&] {
        if (!out.empty() && !std::isnan(out.back()[0])) out.push_back({kBreak, kBreak});
    };
    std::optional<Vertex> last;
    // A vertex is written late: last holds the newest one, and this flag tells whether it is
    // already in out. A start point is written when a segment leaves it, so lone points and
    // skipped stretches add nothing to the lines.
    bool last_emitted = false;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = xs[k];
        const double y = ys[k];
        // Most samples of a dense curve land on the pixel of the one before: settled here
        // without building the vertex (NaN fails the area test and takes the long road).
        if (last && last->code == 0) {
            const double sx = m.ax * x + m.bx;
            const double sy = m.ay * y + m.by;
            if (sx >= area[0] && sx <= area[2] && sy >= area[1] && sy <= area[3] &&
                static_cast<std::int64_t>(sx - area[0]) == last->px &&
                static_cast<std::int64_t>(sy - area[1]) == last->py) {
                // As long as the pixel's vertex is not written, the newest sample replaces it, so
                // the next segment starts from the last sample on that pixel. Once written, it
                // stays as it is.
                if (!last_emitted) *last = vertex(x, y);
                continue;
            }
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // A gap ends the run if one was open; the next finite sample becomes a new start with
            // no line leading to it.
            if (last_emitted) brk();
            last.reset();
            last_emitted = false;
            continue;
        }
        const Vertex v = vertex(x, y);
        if (!last) {
            last = v;
            last_emitted = false;
            continue;
        }
        // Codes 1 (left) and 5 (left and above) share the left bit and the segment is dropped.
        // Codes 1 and 4 share none, so the segment is kept even if it happens to pass the corner
        // outside.
        if ((last->code & v.code) != 0) {
            if (last_emitted) brk();
            last = v;
            last_emitted = false;
            continue;
        }
        if (v.code == 0 && v.px == last->px && v.py == last->py) {
            if (!last_emitted) last = v;
            continue;
        }
        // Three conditions hold for leaving the step out: the new pixel is already marked, the
        // start lies inside the area, and the step is at most one pixel each way. A longer step
        // would cross pixels in between that may not be painted yet, so it is drawn even when its
        // end is marked.
        const std::uint8_t* c = seen_at(v);
        if (c && *c && last->code == 0 && std::abs(v.px - last->px) <= 1 &&
            std::abs(v.py - last->py) <= 1) {
            if (last_emitted) brk();
            last = v;
            last_emitted = false;
            continue;
        }
        // The start is written here if it is still pending, directly before its segment's end,
        // which keeps the vertices in line order.
        if (!last_emitted) emit(*last);
        emit(v);
        last = v;
        last_emitted = true;
    }
    // A break with nothing after it separates nothing, so the list ends on a real vertex.
    if (!out.empty() && std::isnan(out.back()[0])) out.pop_back();
}

// Two vertex lists equal bit for bit (a break's NaN equal to a break's NaN).
::testing::AssertionResult same_vertices(const std::vector<std::array<float, 2>>& want,
                                         const std::vector<std::array<float, 2>>& got) {
    // Compared first, since the loop below indexes both lists by the length of the first.
    if (want.size() != got.size())
        return ::testing::AssertionFailure()
               << "vertex counts " << want.size() << " and " << got.size();
    // Comparing bits and not floats lets a break equal a break, as NaN would differ from itself,
    // and also tells -0 from 0. The first difference is reported with both vertices.
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int a = 0; a < 2; ++a)
            if (std::bit_cast<std::uint32_t>(want[i][a]) !=
                std::bit_cast<std::uint32_t>(got[i][a]))
                return ::testing::AssertionFailure()
                       << "vertex " << i << ": (" << want[i][0] << ", " << want[i][1]
                       << ") against (" << got[i][0] << ", " << got[i][1] << ")";
    return ::testing::AssertionSuccess();
}

// One pairing of X and Y values, their pyramids and the Y range, as the window draws it.
struct Pairs {
    // Views and pointers into data owned by the caller, which has to stay alive until the
    // comparison is done. A pyramid may be null, as in the run without them.
    std::span<const double> xs, ys;
    const MinMaxPyramid* xp = nullptr;
    const MinMaxPyramid* yp = nullptr;
    std::pair<double, double> x_range, y_range;
};

// Every view of `cases` drawn as lines and as points by the reference and by the build: with and
// without pyramids, on one worker and on all, in the default pieces and in small ones (so that
// runs and pixels cross the pieces' edges), for a full band and a lane.
void expect_reference_vertices(const Pairs& p) {
    // The left and right edges are off the whole pixels, so an origin rounded in one walk and not
    // in the other would shift vertices to other pixels.
    const std::array<float, 4> area{58.5f, 4.0f, 1591.25f, 968.0f};
    const double xw = p.x_range.second - p.x_range.first;
    struct View {
        const char* name;
        XyBounds bounds;
    };
    // The views are fractions of the X range, so they suit any data. The narrow one spreads 0.0003
    // of the range over the full width, where consecutive samples lie far apart; the widest
    // squeezes the curve into about 2 of some 1533 pixels, where nearly everything merges.
    const View views[] = {
        {"home", {p.x_range.first, p.x_range.second, -0.02, 1.02}},
        {"middle quarter", {p.x_range.first + 0.375 * xw, p.x_range.first + 0.625 * xw, 0.3, 0.7}},
        {"corner, curve crossing two edges",
         {p.x_range.first + 0.6 * xw, p.x_range.first + 1.1 * xw, 0.55, 1.3}},
        {"a few pixels", {p.x_range.first + 0.5 * xw, p.x_range.first + 0.5003 * xw, 0.5, 0.5003}},
        {"far out, the whole curve on a few pixels",
         {p.x_range.first - 400 * xw, p.x_range.first + 400 * xw, -300.0, 300.0}},
    };
    const std::pair<double, double> bands[] = {{0.02, 0.98}, {0.3733, 0.6733}};
    struct Split {
        const char* name;
        bool pyramids;
        std::size_t workers;
        XySplit split;
    };
    // The worker count 0 stands for all of them. The same expected vertices serve for each entry,
    // so neither the number of workers, the size of the pieces nor the use of pyramids may show in
    // the output.
    const Split splits[] = {{"default", true, 0, {}},
                            {"small pieces, all workers", true, 0, {1, 96}},
                            {"small pieces, one worker", true, 1, {1, 4096}},
                            {"no pyramid", false, 0, {1, 8192}}};
    // Both buffers are reused throughout, so got still holds the result of the run before; the
    // build has to replace its contents and not add to them.
    std::vector<std::array<float, 2>> want, got;
    for (const View& v : views) {
        for (const auto& band : bands) {
            for (const bool points : {false, true}) {
                SCOPED_TRACE(std::string(v.name) + (points ? ", points" : ", lines") +
                             ", band " + std::to_string(band.first));
                const XyScreen screen = xy_screen(v.bounds, area);
                // The reference depends on view, band and mode but not on the split, so it is
                // walked once for the four runs that follow.
                reference_vertices(p.xs, p.ys, p.y_range, band, screen, area, points, want);
                // Guards against two empty lists agreeing: the view of the whole range must draw
                // something.
                if (std::string_view(v.name) == "home") EXPECT_FALSE(want.empty());
                for (const Split& s : splits) {
                    SCOPED_TRACE(s.name);
                    const XyVertexJob job{p.xs,          p.ys,   s.pyramids ? p.xp : nullptr,
                                          s.pyramids ? p.yp : nullptr,
                                          p.y_range,     band,   screen,
                                          area,          points, &got};
                    // One job is passed as a span of length one. The call has filled got by the
                    // time it returns, as the comparison follows directly.
                    xy_build_vertices({&job, 1}, s.workers, s.split);
                    EXPECT_TRUE(same_vertices(want, got));
                }
            }
        }
    }
}

TEST(XyWindow, VerticesEqualTheSingleWalkOnTheMotecSample) {
    const std::filesystem::path path = test_fixtures::path("motec/Sample1.ld");
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    std::optional<std::size_t> wheel, ground, steer;
    for (std::size_t i = 0; i < s->channels.size(); ++i) {
        if (s->channels[i].name == "Wheel Speed FL") wheel = i;
        if (s->channels[i].name == "Ground Speed") ground = i;
        if (s->channels[i].name == "Steered Angle") steer = i;
    }
    // All three channels are needed; a missing one would otherwise be dereferenced in the next
    // statement.
    ASSERT_TRUE(wheel && ground && steer);
    PlotWindow w = xy_window(*s, {*ground}, {*wheel, *steer});
    ASSERT_TRUE(xy_setup(w));
    refresh_pairings(w, *s, w.xy);
    PlotCurve& x = w.xy_x_curves[0];
    const auto xs = curve_values(x, *s);
    // Built from the very values handed over as xs, because a pyramid describes the samples it was
    // built from by position.
    x.pyramid.build(xs);
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        SCOPED_TRACE(w.curves[i].channel_name);
        const auto ys = paired_y_values(x, w.curves[i], *s, w.xy.pairings[i]);
        // A pyramid of the paired values, not of the channel: resampled values have other
        // positions and another length. It lives until the end of the pass, beyond the call that
        // uses it.
        MinMaxPyramid yp;
        yp.build(ys);
        // The ranges are padded, so a channel that stays at one value still has a width to be
        // scaled by.
        expect_reference_vertices({xs, ys, &x.pyramid, &yp,
                                   padded_range(x.value_range.first, x.value_range.second),
                                   padded_range(w.curves[i].value_range.first,
                                                w.curves[i].value_range.second)});
    }
}

// An hour at 1 kHz: a speed-like X, a Y that wanders fast and slow, with a gap of NaN, lone
// NaN and infinite samples and a stretch held at one value; a second Y at 400 Hz on its own base,
// resampled at X's instants.
TEST(XyWindow, VerticesEqualTheSingleWalkOnAGeneratedHour) {
    constexpr std::size_t n = 3'600'000;
    std::vector<double> t(n), x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double ti = 1e-3 * static_cast<double>(i);
        t[i] = ti;
        // A slow swing with a faster ripple on top, so X runs back and forth and the line returns
        // to pixels it has already drawn, which exercises the skip rule.
        x[i] = 150.0 + 100.0 * std::sin(0.05 * ti) + 3.0 * std::sin(1.7 * ti);
        y[i] = 2.0 * std::sin(0.9 * ti) * std::cos(0.05 * ti) + 0.01 * std::sin(97.0 * ti);
    }
    // Four seconds without X: long enough to cover whole pieces of the small splits, so a break
    // has to be carried across their edges.
    std::fill(x.begin() + 1'000'000, x.begin() + 1'004'000, kNan);
    // Y stands still for 50 s while X goes on, which gives horizontal runs with many samples to a
    // pixel.
    for (std::size_t i = 2'000'000; i < 2'050'000; ++i) y[i] = 0.25;
    // One bad sample each, of three kinds: NaN in Y, +infinity in Y and -infinity in X. A single
    // one must break the line even where its neighbours share a pixel.
    y[123'457] = kNan;
    y[2'500'001] = kInf;
    x[3'000'003] = -kInf;
    std::vector<double> t2, z;
    for (std::size_t i = 0; i < n; i += 2) {
        // The offset keeps these instants from falling on those of X, so the values have to be
        // interpolated. X also starts 0.2 ms before the first of them and ends after the last,
        // leaving both ends outside the span.
        const double ti = 1e-3 * static_cast<double>(i) + 2e-4;
        t2.push_back(ti);
        z.push_back(9000.0 * (0.5 + 0.5 * std::sin(0.05 * ti + 0.3 * std::sin(ti))));
    }
    const SessionData s = plot_test::session(
        t, {channel("x", x), channel("y", y), channel("z", z, t2)});
    PlotWindow w = xy_window(s, {0}, {1, 2});
    ASSERT_TRUE(xy_setup(w));
    refresh_pairings(w, s, w.xy);
    // Makes sure the second curve really takes the resampled way; otherwise the test would compare
    // two curves paired by index.
    ASSERT_TRUE(w.xy.pairings[1].resampled);
    PlotCurve& xc = w.xy_x_curves[0];
    const auto xs = curve_values(xc, s);
    xc.pyramid.build(xs);
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        SCOPED_TRACE(w.curves[i].channel_name);
        // The curve on X's own base gives its own values, the other one values computed at X's
        // instants. Both come out aligned with xs by index, which the walk relies on.
        const auto ys = paired_y_values(xc, w.curves[i], s, w.xy.pairings[i]);
        MinMaxPyramid yp;
        yp.build(ys);
        expect_reference_vertices({xs, ys, &xc.pyramid, &yp,
                                   padded_range(xc.value_range.first, xc.value_range.second),
                                   padded_range(w.curves[i].value_range.first,
                                                w.curves[i].value_range.second)});
    }
}

}  // namespace
