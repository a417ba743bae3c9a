// The X/Y window's model: set-up, bands, pairing, grids, best fit, hover, keys and box zoom.
#include "xy_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

#include "base/i18n.hpp"
#include "motec.hpp"
#include "plot_test_support.hpp"
#include "plot_window.hpp"
#include "session.hpp"
#include "tests/support/fixtures.hpp"

namespace {

using plot_test::channel;
using plot_test::ramp;

// Switches the global language, 0 for French and 1 for English, and puts the old one back when the
// scope ends, also when a failed ASSERT leaves the test early.
struct Lang {
    explicit Lang(std::uint8_t lang) : saved(LANG.load()) { LANG = lang; }
    ~Lang() { LANG = saved; }
    std::uint8_t saved;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// new_curve is not given the session, so what the curve takes from it, its values among them,
// comes with the refresh.
PlotCurve bound(const SessionData& s, std::size_t ch) {
    PlotCurve c = new_curve(ch, {255, 0, 0, 255});
    refresh_curve_values(c, s);
    return c;
}

// x and y are channel indices. The curves go straight into the two lists, past the rule of
// drop_channel, so a test can start from states such as two X curves or a Y without an X.
PlotWindow xy_window(const SessionData& s, std::vector<std::size_t> x, std::vector<std::size_t> y) {
    PlotWindow w = new_plot_window(1, "xy", {}, YLayout{});
    w.kind = PlotKind::Xy;
    for (std::size_t c : x) w.xy_x_curves.push_back(bound(s, c));
    for (std::size_t c : y) w.curves.push_back(bound(s, c));
    return w;
}

// With the default count, "a" runs from 0 to 4, "b" from 0 to 8 and "c" from 0 down to -4, on one
// shared base. The Home key test relies on the 0 to 8 of "b".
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
        // xy_setup reports whether there is something to plot and puts the lists in order on the
        // way. From Y {0, 1, 2} with no X, the first curve moves to X and two stay. A lone Y is
        // left alone, since moving it would leave nothing to draw against.
        EXPECT_EQ(xy_setup(w), c.plot);
        EXPECT_EQ(w.curves.size(), c.want_y);
        ASSERT_EQ(w.xy_x_curves.size(), c.want_x);
        if (c.want_x) EXPECT_EQ(w.xy_x_curves[0].channel_name, c.first_x);
    }
    // The window's own drop rule: the first channel on an empty window is X.
    PlotWindow w = xy_window(s, {}, {});
    ASSERT_TRUE(drop_channel(w, s, 1, {}));
    EXPECT_EQ(w.xy_x_curves.size(), 1u);
    ASSERT_TRUE(drop_channel(w, s, 2, {}));
    EXPECT_EQ(w.curves.size(), 1u);
    EXPECT_TRUE(xy_setup(w));
    // An isolated curve beyond the list is cleared.
    w.xy.single_curve = 3;
    EXPECT_TRUE(xy_setup(w));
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
    // Bands are fractions of the height counted from the bottom. Lane i of n runs from (n - 1 - i
    // + 0.06) / n to (n - 1 - i + 0.96) / n, so lane 0 of 3 gets 2.06 / 3 to 2.96 / 3. man_top and
    // man_bottom count from the top: 0.5 and 1.5 are cut to 0.5 and 1, which gives 0 to 0.5. A
    // manual band keeps a height of 0.02, hence 0.48 to 0.5 when the bottom lies above the top.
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
    // Hiding wins over isolating: curve 1 is both, and nothing is drawn.
    EXPECT_TRUE(shown_y_curves(w.curves, 1).empty());
}

TEST(XyWindow, PaddedRange) {
    struct Case {
        const char* name;
        double lo, hi, want_lo, want_hi;
    };
    // A range without height is widened about its low end by 5 % of the value, but by at least
    // 0.5: 100 gives 95 to 105, while 2 would get 0.1 and so gets 0.5. An inverted range counts as
    // flat at its low end, here 5, and an edge that is not finite gives 0 to 1.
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
    const SessionData s = plot_test::session(
        ramp(21, 0.1),
        {channel("x", ramp(21, 0.1)), channel("y", y20, t20), channel("z", ramp(21, 3.0))});
    PlotWindow w = xy_window(s, {0}, {1, 2});
    ASSERT_TRUE(xy_setup(w));
    // xy_setup has to come first: it may move a Y curve to X, and the pairings match w.curves
    // index for index.
    refresh_pairings(w, s, w.xy);
    ASSERT_EQ(w.xy.pairings.size(), 2u);
    const auto ys = paired_y_values(w.xy_x_curves[0], w.curves[0], s, w.xy.pairings[0]);
    ASSERT_EQ(ys.size(), 21u);
    // X sample k lies at 0.1 k seconds, where y is 0.2 k. Pairing by index would read y20[k],
    // which is 0.1 k, so the check tells the two ways apart.
    for (std::size_t k = 0; k < ys.size(); ++k) EXPECT_NEAR(ys[k], 0.2 * k, 1e-12) << k;
    EXPECT_TRUE(w.xy.pairings[0].resampled);
    // A shared base pairs by index, reading the curve's own values.
    const auto zs = paired_y_values(w.xy_x_curves[0], w.curves[1], s, w.xy.pairings[1]);
    EXPECT_FALSE(w.xy.pairings[1].resampled);
    // Equal addresses show that the shared case reads the curve's storage without a copy.
    EXPECT_EQ(zs.data(), curve_values(w.curves[1], s).data());
    // A refresh of the Y curve renews the pairing.
    const std::uint64_t before = w.xy.pairings[0].y_version;
    refresh_curve_values(w.curves[0], s);
    refresh_pairings(w, s, w.xy);
    EXPECT_NE(w.xy.pairings[0].y_version, before);
}

TEST(XyWindow, MotecWheelSpeedAgainstGroundSpeedCorrelates) {
    const std::filesystem::path path =
        std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    std::optional<std::size_t> wheel, ground;
    for (std::size_t i = 0; i < s->channels.size(); ++i) {
        if (s->channels[i].name == "Wheel Speed FL") wheel = i;
        if (s->channels[i].name == "Ground Speed") ground = i;
    }
    ASSERT_TRUE(wheel && ground);
    PlotWindow w = xy_window(*s, {*wheel}, {*ground});
    ASSERT_TRUE(xy_setup(w));
    refresh_pairings(w, *s, w.xy);
    const auto xs = curve_values(w.xy_x_curves[0], *s);
    const auto ys = paired_y_values(w.xy_x_curves[0], w.curves[0], *s, w.xy.pairings[0]);
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t k = 0; k < std::min(xs.size(), ys.size()); ++k) {
        // A pair with a gap on either side is left out of all six sums, n included; a single NaN
        // would otherwise turn r into NaN.
        if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) continue;
        n += 1;
        sx += xs[k];
        sy += ys[k];
        sxx += xs[k] * xs[k];
        syy += ys[k] * ys[k];
        sxy += xs[k] * ys[k];
    }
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
    // The cell is the share of the range times 12, rounded down: 5.5 in 0 to 10 gives 6.6 and so
    // cell 6. The high end gives 12, one past the last cell, and goes into 11. Limits have to
    // apply before the conversion to an integer, which is undefined for a double out of range. In
    // the huge span, hi - lo overflows to infinity, and the answer is cell 0.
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
    std::vector<double> xs, ys;
    for (int i = 0; i < 1000; ++i) {
        xs.push_back(std::sin(i * 0.37) * 50.0);
        ys.push_back(std::cos(i * 0.11) * 3.0);
    }
    xs.push_back(kNan);
    ys.push_back(1.0);
    xs.push_back(1e308);
    ys.push_back(-1e308);
    XyGrid g;
    // Of the 1002 pairs the one with NaN is skipped, which makes the total 1001; the one with
    // 1e308 counts, pushed into an edge cell. 12 columns by 9 rows give the 108 cells.
    count_grid(xs, ys, {-50, 50}, {-3, 3}, 12, 9, g);
    ASSERT_EQ(g.counts.size(), 108u);
    EXPECT_EQ(g.total, 1001u);
    double sum = 0;
    std::uint64_t counted = 0;
    for (std::uint32_t c : g.counts) {
        sum += 100.0 * c / static_cast<double>(g.total);
        counted += c;
    }
    EXPECT_NEAR(sum, 100.0, 1e-9);
    EXPECT_EQ(counted, g.total);
    // The extreme pair falls in the bottom-right cell.
    EXPECT_GE(g.counts[11], 1u);
}

TEST(XyWindow, DensityColours) {
    struct Case {
        double v;
        Rgba want;
    };
    // 0, 0.4, 0.7 and 1 are the colour stops, with straight mixing between them. 0.2 lies halfway
    // from the first to the second: 42 and 182 give 112, while 24 and 47 give 35.5, stored as 35.
    // Values above 1 take the last colour and NaN the first.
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
    // The degree asked for is limited to 1 to 6, and a degree d needs d + 1 pairs. So 9 becomes 6,
    // with 7 coefficients, and 3 works on 4 pairs but not on 3.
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
            ys.push_back(std::exp(xs.back()));
        }
        const auto fit = fit_polynomial(xs, ys, c.asked);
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
    // The terms reach 20^5 = 3,200,000 while each coefficient is 1, which makes the fit sensitive
    // to rounding. The sums are whole numbers that a double holds exactly, so an error comes from
    // the fit and not from the data.
    for (int i = 0; i <= 20; ++i) {
        const double x = i;
        xs.push_back(x);
        ys.push_back(1 + x + x * x + x * x * x + x * x * x * x + x * x * x * x * x);
    }
    const auto fit = fit_polynomial(xs, ys, 5);
    ASSERT_TRUE(fit);
    ASSERT_EQ(fit->size(), 6u);
    for (double c : *fit) EXPECT_NEAR(c, 1.0, 1e-8);

    // A flat series fits a constant; collinear points at degree 3 give the line.
    const std::vector<double> flat(10, 4.0);
    const auto f0 = fit_polynomial(ramp(10), flat, 2);
    ASSERT_TRUE(f0);
    EXPECT_NEAR((*f0)[0], 4.0, 1e-9);
    EXPECT_NEAR((*f0)[1], 0.0, 1e-9);
    EXPECT_NEAR((*f0)[2], 0.0, 1e-9);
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
    // With each X at 1 the data fix just the sum of the two coefficients, so the test checks the
    // value at 1 and not the coefficients. The pair with NaN must go as a whole, or its 9 would
    // shift the result.
    EXPECT_NEAR(eval_fit(*fx, 1.0), 2.0, 1e-9);
}

TEST(XyWindow, FitCacheFollowsTheSettingAndTheValues) {
    std::vector<double> y(100000);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 3.0 + 0.5 * static_cast<double>(i);
    const SessionData s =
        plot_test::session(ramp(100000), {channel("x", ramp(100000)), channel("y", y)});
    PlotWindow w = xy_window(s, {0}, {1});
    ASSERT_TRUE(xy_setup(w));
    w.curves[0].best_fit = 1;
    refresh_best_fits(w, s);
    ASSERT_TRUE(w.curves[0].fit_cache && w.curves[0].fit_cache->coefficients);
    EXPECT_NEAR((*w.curves[0].fit_cache->coefficients)[0], 3.0, 1e-6);
    EXPECT_NEAR((*w.curves[0].fit_cache->coefficients)[1], 0.5, 1e-9);
    w.curves[0].best_fit.reset();
    refresh_best_fits(w, s);
    EXPECT_FALSE(w.curves[0].fit_cache);
    w.curves[0].best_fit = 0;
    refresh_best_fits(w, s);
    ASSERT_TRUE(w.curves[0].fit_cache);
    // The cache records the degree as asked, 0, while the fit itself is a line with 2
    // coefficients.
    EXPECT_EQ(w.curves[0].fit_cache->degree, 0u);
    EXPECT_EQ(w.curves[0].fit_cache->coefficients->size(), 2u);
    refresh_curve_values(w.curves[0], s);
    // New values drop the fit at once, so an old polynomial does not stay beside new data.
    EXPECT_FALSE(w.curves[0].fit_cache);
}

TEST(XyWindow, PolynomialText) {
    struct Case {
        const char* name;
        std::vector<double> c;
        std::uint8_t lang;
        std::string want;
    };
    // Terms run from the highest power down, each with its sign, and zero terms are left out, down
    // to a bare 0 when none remains. Numbers use the fewest digits that read back as the same
    // double, so 1 / 3 needs 16 of them and 0.1 just one. French takes a decimal comma and U+2212
    // for the minus.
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
        // Needs a name: a temporary Lang would be destroyed at the end of this statement, before
        // polynomial_text runs.
        Lang l(c.lang);
        EXPECT_EQ(polynomial_text(c.c), c.want);
    }
}

namespace {

// The coefficients (constant first) of a polynomial text "y = +a·x^k … +c" in either language;
// none when a term does not read back.
std::optional<std::vector<double>> parse_polynomial(std::string text) {
    // U+2212 takes several bytes in UTF-8, so it is replaced by its full length; strtod reads just
    // the plain hyphen as a minus.
    for (std::size_t at; (at = text.find("\u2212")) != std::string::npos;)
        text.replace(at, std::string("\u2212").size(), "-");
    for (char& c : text)
        if (c == ',') c = '.';
    if (text.rfind("y = ", 0) != 0) return std::nullopt;
    std::vector<double> c;
    std::istringstream terms(text.substr(4));
    for (std::string term; terms >> term;) {
        // Without the middle dot and x, find gives npos, and substr(0, npos) then takes the whole
        // term as the constant.
        const std::size_t x = term.find("\u00B7x");
        const std::string number = term.substr(0, x);
        std::size_t power = 0;
        if (x != std::string::npos) {
            const std::string rest = term.substr(x + std::string("\u00B7x").size());
            power = rest.empty() ? 1 : std::stoul(rest.substr(1));
        }
        char* end = nullptr;
        const double v = std::strtod(number.c_str(), &end);
        // strtod stops where it cannot read on; unless that is the end of the string, part of the
        // number was not understood.
        if (end != number.c_str() + number.size()) return std::nullopt;
        // The first term has the highest power and sizes the list; powers whose terms were left
        // out keep 0.0. "y = +2·x" gives {0, 2}.
        if (c.size() <= power) c.resize(power + 1, 0.0);
        c[power] = v;
    }
    return c;
}

}  // namespace

TEST(XyWindow, CopiedPolynomialOfTheMotecSampleEvaluatesToTheFit) {
    const std::filesystem::path path =
        std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(path);
    auto s = read_motec_ld(path);
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto speed = channel_index_exact(*s, "Ground Speed");
    const auto rpm = channel_index_exact(*s, "Engine RPM");
    ASSERT_TRUE(speed && rpm);
    for (const std::uint64_t degree : {3u, 4u, 6u}) {
        SCOPED_TRACE(degree);
        PlotWindow w = xy_window(*s, {*speed}, {*rpm});
        w.curves[0].best_fit = degree;
        ASSERT_TRUE(xy_setup(w));
        refresh_best_fits(w, *s);
        ASSERT_TRUE(w.curves[0].fit_cache && w.curves[0].fit_cache->coefficients);
        const std::vector<double>& fit = *w.curves[0].fit_cache->coefficients;
        for (const std::uint8_t lang : {0, 1}) {
            SCOPED_TRACE(lang == 0 ? "French" : "English");
            Lang l(lang);
            const std::string text = polynomial_text(fit);
            const auto parsed = parse_polynomial(text);
            ASSERT_TRUE(parsed) << text;
            // Read back coefficient for coefficient, so it evaluates to the fit everywhere; the
            // speeds of the recording and 200 km/h with them.
            EXPECT_EQ(*parsed, fit) << text;
            // Equality is exact, with no tolerance: the text carries each double in full, and
            // equal coefficients go through the same arithmetic.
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
    const XyScreen screen = xy_screen(b, {0, 0, 400, 100});
    // Value 1 in the range 0 to 4 lies at 0.02 + 0.25 × 0.96 = 0.26 of the height. Taking py from
    // the same mapping leaves just the horizontal distance: sample 1 is drawn at 100, and the
    // pointer is at 101.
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
    const auto second = xy_point_under(w, s, w.xy, screen, {101, py});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->curve, 1u);

    struct Case {
        double t;
        std::size_t want;
    };
    // The nearest sample wins and a tie goes to the earlier: 2.5 gives 2, 0.51 gives 1. Times
    // outside the recording take the first or the last sample.
    for (const Case& c : {Case{-5, 0}, Case{0.5, 0}, Case{0.51, 1}, Case{2.5, 2}, Case{9, 4}})
        EXPECT_EQ(xy_cursor_sample(w, s, c.t), c.want) << c.t;
}

TEST(XyWindow, HalfwayCursorOnRealStampsTakesTheEarlierSample) {
    // The X channel at 5 Hz stamped as the MoTeC reader stamps it, the cursor on the rows of a
    // 10 Hz and a 20 Hz table.
    const std::size_t n = 4540;
    SessionData s = plot_test::logger_session(5, n);
    s.channels.push_back(s.channels[0]);
    s.channels[1].name = "y";
    PlotWindow w = xy_window(s, {0}, {1});
    ASSERT_TRUE(xy_setup(w));
    for (const unsigned hz : {10u, 20u}) {
        SCOPED_TRACE(hz);
        // Samples lie 0.2 s apart, so at 10 Hz every second row, such as 0.1 s, falls halfway
        // between two. Stamps that are not exact in binary can put such a row slightly to one
        // side, where a plain comparison of distances could pick the later sample.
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
        // The steps of a case run on one window, so each builds on the state the last one left.
        // The cycle of isolated curves passes through none, which shows all; Tab goes from 2
        // straight back to 0.
        for (const Step& st : c.steps) {
            EXPECT_EQ(xy_apply_key(w, st.key, XyBounds{}), st.changed);
            EXPECT_EQ(w.xy.single_curve, st.single);
            EXPECT_EQ(w.xy.selected_curve, st.selected);
        }
        EXPECT_TRUE(w.xy.zoom_undo.empty());
        EXPECT_FALSE(w.xy.pending_bounds);
    }
    // H flips the selected curve's hidden flag.
    PlotWindow w = xy_window(s, {0}, {0, 1, 2});
    xy_apply_key(w, K::Tab, {});
    xy_apply_key(w, K::Tab, {});
    EXPECT_TRUE(xy_apply_key(w, K::Hide, {}));
    EXPECT_TRUE(w.curves[1].hidden);
    EXPECT_FALSE(w.curves[0].hidden);
}

TEST(XyWindow, ZoomKeysHistoryAndBoxZoom) {
    const SessionData s = three_channels();
    PlotWindow w = xy_window(s, {1}, {0});
    const XyBounds cur{0, 10, 0, 1};
    // Plus shrinks to 0.6 about the centre; Minus grows by 1 / 0.6; Home shows everything.
    struct Case {
        XyKey key;
        XyBounds want;
    };
    // The centre of 0 to 10 is 5 and the half width 5 × 0.6 = 3, which gives 2 to 8. Home takes
    // the X range from the values of "b", 0 to 8, and the full height with 0.02 to spare at both
    // ends.
    const Case cases[] = {
        {XyKey::ZoomIn, {2, 8, 0.2, 0.8}},
        {XyKey::ZoomOut, {5 - 5 / 0.6, 5 + 5 / 0.6, 0.5 - 0.5 / 0.6, 0.5 + 0.5 / 0.6}},
        {XyKey::Home, {0, 8, -0.02, 1.02}}};
    for (const Case& c : cases) {
        w.xy = XyState{};
        // A leftover redo entry, there to show that a new zoom empties the list.
        w.xy.zoom_redo.push_back({});
        ASSERT_TRUE(xy_apply_key(w, c.key, cur));
        ASSERT_TRUE(w.xy.pending_bounds);
        EXPECT_NEAR(w.xy.pending_bounds->x_lo, c.want.x_lo, 1e-12);
        EXPECT_NEAR(w.xy.pending_bounds->x_hi, c.want.x_hi, 1e-12);
        EXPECT_NEAR(w.xy.pending_bounds->y_lo, c.want.y_lo, 1e-12);
        EXPECT_NEAR(w.xy.pending_bounds->y_hi, c.want.y_hi, 1e-12);
        EXPECT_EQ(w.xy.zoom_undo, std::vector<XyBounds>{cur});
        EXPECT_TRUE(w.xy.zoom_redo.empty());
    }
    // Undo then redo.
    w.xy = XyState{};
    xy_zoom_to(w.xy, cur, {1, 2, 0, 1});
    const XyBounds zoomed{1, 2, 0, 1};
    // The caller passes the bounds on screen, because undo puts them on the redo list and hands
    // back the old ones in pending_bounds. Redo does the same the other way round.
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
    // From 10 to 18 is exactly 8 and does not count; 10 to 19 does. Both sides have to pass, and
    // the last box is dragged from lower right to upper left.
    const Box boxes[] = {{{10, 10}, {18, 50}, false},
                         {{10, 10}, {50, 18}, false},
                         {{10, 10}, {19, 19}, true},
                         {{60, 70}, {20, 10}, true}};
    for (const Box& box : boxes) {
        w.xy = XyState{};
        EXPECT_EQ(xy_box_zoom(w.xy, cur, screen, box.a, box.b), box.zooms);
        // A refused box must leave no undo entry, or the next undo would seem to do nothing.
        EXPECT_EQ(w.xy.zoom_undo.size(), box.zooms ? 1u : 0u);
        if (!box.zooms) continue;
        const XyBounds& p = *w.xy.pending_bounds;
        // Ten points make one unit of X, and screen Y grows downwards, so the lower edge gives
        // y_lo. The box from (60, 70) to (20, 10) becomes X 2 to 6 and Y 0.3 to 0.9.
        EXPECT_NEAR(p.x_lo, std::min(box.a[0], box.b[0]) / 10.0, 1e-6);
        EXPECT_NEAR(p.x_hi, std::max(box.a[0], box.b[0]) / 10.0, 1e-6);
        EXPECT_NEAR(p.y_lo, 1.0 - std::max(box.a[1], box.b[1]) / 100.0, 1e-6);
        EXPECT_NEAR(p.y_hi, 1.0 - std::min(box.a[1], box.b[1]) / 100.0, 1e-6);
    }
}

}  // namespace
