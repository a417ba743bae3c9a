// The X/Y window's model.
#include "views/xy_window.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/jobs.hpp"
#include "base/numbers.hpp"
#include "plots/plot_text.hpp"
#include "views/view_window_base.hpp"
#include "session/session.hpp"
#include "plots/time_trace.hpp"

namespace {

// Models an X/Y plot in which the values of one X curve are paired, sample by sample, with those
// of the window's Y curves. Setup picks the X curve; the pairing step then puts a Y curve with
// another time base onto the X instants and keeps the result in a cache per curve. Fits, drawing
// and picking work on such pairs: fits refresh the pairings themselves, while picking only reads
// them and skips a curve whose pairing is not valid. Drawing reduces the pairs to pixels on
// several workers. Zooms go through undo and redo stacks and leave the new bounds pending in the
// state.
constexpr double kTiny = 0x1p-52;

// f(), or none when memory runs out.
template <class F>
auto or_none(F&& f) -> std::optional<decltype(f())> {
    // Only the two exceptions a failed or oversized container allocation raises become an empty
    // result; other exceptions pass through. When f itself returns an optional, the result is
    // nested, so the caller has to test both levels.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

}  // namespace

// Must run before code that counts on an X curve and on valid curve indices. With no X curve yet,
// the first of at least two curves becomes X and leaves the Y list; for example curves A, B, C
// give X = A and Y = B, C. Returns false while either side is still empty.
bool xy_setup(ViewWindowBase& window) {
    if (window.xy_x_curves.empty() && window.curves.size() >= 2) {
        window.xy_x_curves.push_back(std::move(window.curves.front()));
        // The curve was moved from just above, so its empty shell has to leave the list; the
        // remaining curves shift down by one index.
        window.curves.erase(window.curves.begin());
    }
    if (window.xy_x_curves.empty() || window.curves.empty()) return false;
    // Extra X curves are dropped: the rest of the code reads the front one only.
    window.xy_x_curves.resize(1);
    XyState& s = window.xy;
    // The Y list may have become shorter since these indices were set. Resetting them here lets
    // later code index the curves with them.
    if (s.single_curve && *s.single_curve >= window.curves.size()) s.single_curve.reset();
    if (s.selected_curve && *s.selected_curve >= window.curves.size()) s.selected_curve.reset();
    return true;
}

std::vector<std::size_t> shown_y_curves(std::span<const PlotCurve> curves,
                                        std::optional<std::size_t> single_curve) {
    std::vector<std::size_t> out;
    shown_y_curves_into(curves, single_curve, out);
    return out;
}

// Fills a list the caller keeps, so its storage can be reused. The hidden flag wins over the
// single-curve choice: a single curve that is hidden gives an empty list.
void shown_y_curves_into(std::span<const PlotCurve> curves,
                         std::optional<std::size_t> single_curve, std::vector<std::size_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (curves[i].hidden) continue;
        if (single_curve && *single_curve != i) continue;
        out.push_back(i);
    }
}

// The result is a (bottom, top) pair in fractions of the plot height, growing upwards. A curve
// shown alone takes nearly the full height whatever the layout, and so does a kind without a case
// here or a manual index past the end.
std::pair<double, double> xy_lane_band(const YLayout& layout, std::span<const PlotCurve> curves,
                                       std::size_t index, std::optional<std::size_t> single_curve) {
    if (single_curve && *single_curve == index) return {0.02, 0.98};
    switch (layout.kind) {
        case YLayout::Kind::Lanes: {
            const double n = static_cast<double>(std::max<std::size_t>(curves.size(), 1));
            // Lane 0 is at the top, so the index is counted from the other end. With 4 curves,
            // index 0 gives k = 3 and the band (3.06 / 4, 3.96 / 4) = (0.765, 0.99). Hidden curves
            // count in n too, so hiding one does not move the others.
            const double k = n - 1.0 - static_cast<double>(index);
            return {(k + 0.06) / n, (k + 0.96) / n};
        }
        case YLayout::Kind::Manual: {
            if (index >= curves.size()) break;
            // Capped at 0.98 so that top + 0.02, the lower limit of the next clamp, does not pass
            // its upper limit of 1; std::clamp requires ordered limits.
            const double top = std::clamp(static_cast<double>(curves[index].man_top), 0.0, 0.98);
            const double mb = static_cast<double>(curves[index].man_bottom);
            // A NaN bottom means down to the bottom of the plot. The band keeps a height of at
            // least 0.02.
            const double bottom = std::clamp(std::isnan(mb) ? 1.0 : mb, top + 0.02, 1.0);
            // The manual values are measured from the top down, the band from the bottom up. A top
            // of 0.25 and a bottom of 0.5 give the band (0.5, 0.75).
            return {1.0 - bottom, 1.0 - top};
        }
        default:
            break;
    }
    return {0.02, 0.98};
}

namespace {

// Whether two time bases hold the same instants.
bool same_times(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return false;
    // Two curves sharing one time base are settled here without reading the instants.
    if (a.data() == b.data()) return true;
    return std::equal(a.begin(), a.end(), b.begin(), [](double p, double q) {
        // NaN differs from itself, so without this test two identical bases holding a NaN at the
        // same place would count as different and force a resampling.
        return p == q || (std::isnan(p) && std::isnan(q));
    });
}

}  // namespace

// Gives Y values that can be read at the same index as the X values. The span points either into
// the session's data or into the cache, so it must not be used after the cache is rebuilt or the
// data changes.
std::span<const double> paired_y_values(const PlotCurve& x, const PlotCurve& y,
                                        const SessionData& session, XyPairing& cache) {
    const std::span<const double> yv = curve_values(y, session);
    // The cache is keyed by the two values counters only: a change of time base is noticed here
    // only if one of these counters changes with it.
    if (!cache.valid || cache.x_version != x.values_version ||
        cache.y_version != y.values_version) {
        cache = XyPairing{};
        cache.x_version = x.values_version;
        cache.y_version = y.values_version;
        cache.valid = true;
        const std::span<const double> xt = curve_time(x, session);
        const std::span<const double> yt = curve_time(y, session);
        // With equal time bases nothing is copied and the curve's own values are returned. Without
        // Y values there is nothing to interpolate, so the empty span is returned as it is.
        if (!same_times(xt, yt) && !yv.empty()) {
            // Only instants that also have an X value are worth interpolating; the others could
            // not form a pair.
            const std::size_t nx = std::min(xt.size(), curve_values(x, session).size());
            auto resampled = or_none([&] { return resample_linear(yt, yv, xt.first(nx)); });
            // Set even when memory ran out: the curve then has an empty list and no pairs, instead
            // of its raw values being matched by index with X samples of other instants.
            cache.resampled = true;
            if (resampled) cache.values = std::move(*resampled);
        }
    }
    if (cache.resampled) return cache.values;
    return yv;
}

// Keeps the pairings parallel to window.curves, one per curve at the same index, hidden ones
// included. The state is a parameter, so the caller may refresh one other than the window's own.
void refresh_pairings(const ViewWindowBase& window, const SessionData& session, XyState& state) {
    state.pairings.resize(window.curves.size());
    if (window.xy_x_curves.empty()) return;
    for (std::size_t i = 0; i < window.curves.size(); ++i)
        (void)paired_y_values(window.xy_x_curves.front(), window.curves[i], session,
                              state.pairings[i]);
}

// Maps a value linearly from its range into its band: with range (0, 10) and band (0.5, 0.75), 4
// gives 0.5 + 0.4 × 0.25 = 0.6. Values outside the range leave the band, as nothing is clamped.
// The floor kTiny keeps a flat range from dividing by zero.
double xy_band_y(double v, std::pair<double, double> range, std::pair<double, double> band) {
    return band.first + (v - range.first) / std::max(range.second - range.first, kTiny) *
                            (band.second - band.first);
}

// Values outside the range are counted in the edge cells. With range (0, 10) and 5 cells, 4 falls
// in cell 2, and 10 gives 5, which is brought back to cell 4, so the upper end belongs to the last
// cell.
std::size_t xy_grid_cell(double v, std::pair<double, double> range, std::size_t cells) {
    if (cells == 0) return 0;
    const double f = (v - range.first) / std::max(range.second - range.first, kTiny) *
                     static_cast<double>(cells);
    // The cast comes before the clamp, and a plain cast of a value too large for the integer type
    // would be undefined; the saturating one stops at the type's limits.
    const std::int64_t c = saturating_cast<std::int64_t>(f);
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(c, 0, static_cast<std::int64_t>(cells) - 1));
}

// Rebuilds the grid from nothing, row by row, with row 0 holding the lowest y values. Surplus
// values of the longer list are ignored, and a pair with a non-finite coordinate is counted
// nowhere, not even in the total.
void count_grid(std::span<const double> xs, std::span<const double> ys,
                std::pair<double, double> x_range, std::pair<double, double> y_range,
                std::size_t columns, std::size_t rows, XyGrid& grid) {
    grid.columns = columns;
    grid.rows = rows;
    grid.counts.assign(columns * rows, 0);
    grid.total = 0;
    // Starts at 1, not 0, so that an empty grid still has a maximum a count can be divided by.
    grid.max = 1;
    grid.x_range = x_range;
    grid.y_range = y_range;
    grid.valid = true;
    if (columns == 0 || rows == 0) return;
    const std::size_t n = std::min(xs.size(), ys.size());
    for (std::size_t k = 0; k < n; ++k) {
        const double x = xs[k];
        const double y = ys[k];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        const std::size_t c = xy_grid_cell(x, x_range, columns);
        const std::size_t r = xy_grid_cell(y, y_range, rows);
        std::uint32_t& cell = grid.counts[r * columns + c];
        // A full cell stays at the 32-bit limit instead of wrapping to 0, while the total goes on
        // counting.
        if (cell < std::numeric_limits<std::uint32_t>::max()) ++cell;
        grid.max = std::max(grid.max, cell);
        ++grid.total;
    }
}

// Interpolates linearly between the two stops around v, with a fixed alpha of 190. For v = 0.2 the
// stops are 0 and 0.4, so f = 0.5 and the colour is (35, 112, 144) once the fractions are cut off.
Rgba value_colormap(double v) {
    struct Stop {
        double at;
        double r, g, b;
    };
    static constexpr Stop kStops[] = {
        {0.0, 24, 42, 74}, {0.4, 47, 182, 214}, {0.7, 245, 166, 35}, {1.0, 224, 58, 58}};
    // NaN takes the colour of 0: std::clamp would let it through, and converting NaN to an integer
    // is undefined.
    const double t = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    // Index of the stop below t. The search ends at the last but one stop, so i + 1 stays inside
    // the table even for t = 1.
    std::size_t i = 0;
    while (i + 2 < std::size(kStops) && t > kStops[i + 1].at) ++i;
    const Stop& a = kStops[i];
    const Stop& b = kStops[i + 1];
    const double f = (t - a.at) / (b.at - a.at);
    auto mix = [f](double p, double q) {
        return static_cast<std::uint8_t>(std::clamp(p + (q - p) * f, 0.0, 255.0));
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 190};
}

// Keeps the degree within 1 to 6; 0 is raised to a straight line.
std::uint64_t fit_degree(std::uint64_t asked) {
    if (asked == 0) return 1;
    return std::min<std::uint64_t>(asked, 6);
}

// Least-squares fit, coefficients from the constant term up. None comes back when too few finite
// pairs are left, when a power of x overflows or when the decomposition fails. A failed allocation
// is thrown, so the caller has to catch it.
std::optional<std::vector<double>> fit_polynomial(std::span<const double> xs,
                                                  std::span<const double> ys,
                                                  std::uint64_t degree) {
    const std::size_t d = static_cast<std::size_t>(fit_degree(degree));
    const std::size_t n = std::min(xs.size(), ys.size());
    // Thins long curves to bound the size of the matrix: 50000 pairs give a step of 2 and 25000
    // rows. The whole division leaves the count just under 40000 at worst.
    const std::size_t step = std::max<std::size_t>(n / 20000, 1);
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < n; k += step)
        if (std::isfinite(xs[k]) && std::isfinite(ys[k])) picked.push_back(k);
    const std::size_t m = picked.size();
    // A polynomial of degree d has d + 1 coefficients and needs at least as many points.
    if (m <= d) return std::nullopt;
    Eigen::MatrixXd a(static_cast<Eigen::Index>(m), static_cast<Eigen::Index>(d + 1));
    Eigen::VectorXd b(static_cast<Eigen::Index>(m));
    for (std::size_t i = 0; i < m; ++i) {
        const double x = xs[picked[i]];
        // Each row holds 1, x, x² and so on up to x^d, each power made from the one before.
        double p = 1.0;
        for (std::size_t j = 0; j <= d; ++j) {
            a(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = p;
            p *= x;
        }
        b(static_cast<Eigen::Index>(i)) = ys[picked[i]];
    }
    // A large x can overflow at the higher powers even though x itself is finite: 1e60 to the
    // sixth is infinite. The decomposition is not given such a matrix.
    if (!a.allFinite()) return std::nullopt;
    // Working on the matrix itself avoids squaring its condition number, as normal equations
    // would; that matters with powers up to 6. The thin factors keep U at m × (d + 1) instead of m
    // × m.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success) return std::nullopt;
    // Singular values at or below 1e-12 (absolute) count as zero: the minimum-norm solution.
    const Eigen::VectorXd s = svd.singularValues();
    const Eigen::VectorXd utb = svd.matrixU().transpose() * b;
    // Applies the pseudo-inverse: w is Uᵀb divided by the singular values, and the coefficients
    // are V·w. A skipped direction stays 0, so repeated x values, which make columns dependent, do
    // not cause a division by almost nothing.
    Eigen::VectorXd w = Eigen::VectorXd::Zero(s.size());
    for (Eigen::Index i = 0; i < s.size(); ++i)
        if (s(i) > 1e-12) w(i) = utb(i) / s(i);
    const Eigen::VectorXd c = svd.matrixV() * w;
    if (!c.allFinite()) return std::nullopt;
    return std::vector<double>(c.data(), c.data() + c.size());
}

// Keeps each curve's fit cache in step with the degree asked for. A curve without a fit loses its
// cache, and a fit that gave no coefficients is tried again at every call.
void refresh_best_fits(ViewWindowBase& window, const SessionData& session) {
    // Has to come first: it sizes the pairings list that the loop indexes by curve.
    refresh_pairings(window, session, window.xy);
    for (std::size_t i = 0; i < window.curves.size(); ++i) {
        PlotCurve& c = window.curves[i];
        if (!c.best_fit) {
            c.fit_cache.reset();
            continue;
        }
        // Compared with the degree as asked, not as limited, since that is what the cache stores:
        // a request for 9 is fitted as 6 but still matches its cache on the next call.
        if (c.fit_cache && c.fit_cache->degree == *c.best_fit && c.fit_cache->coefficients)
            continue;
        FitCache cache;
        cache.degree = *c.best_fit;
        if (!window.xy_x_curves.empty()) {
            const PlotCurve& x = window.xy_x_curves.front();
            const std::span<const double> ys =
                paired_y_values(x, c, session, window.xy.pairings[i]);
            auto fit =
                or_none([&] { return fit_polynomial(curve_values(x, session), ys, *c.best_fit); });
            // The outer level is empty when memory ran out, the inner one when no fit exists. In
            // both cases the cache is stored with its degree but without coefficients.
            if (fit && *fit) cache.coefficients = std::move(**fit);
        }
        c.fit_cache = std::move(cache);
    }
}

// Horner's scheme from the highest power down. Coefficients 1, 2, 3 at x = 2 give 3, then 3 × 2 +
// 2 = 8, then 8 × 2 + 1 = 17. An empty list gives 0.
double eval_fit(std::span<const double> coefficients, double x) {
    double v = 0.0;
    for (std::size_t k = coefficients.size(); k-- > 0;) v = v * x + coefficients[k];
    return v;
}

// Writes the terms from the highest power down and leaves out those that are exactly zero; with
// none left the text is "y = 0".
std::string polynomial_text(std::span<const double> coefficients) {
    std::string terms;
    for (std::size_t k = coefficients.size(); k-- > 0;) {
        const double c = coefficients[k];
        if (c == 0.0) continue;
        // The shortest text that reads back as the coefficient, so that the copied polynomial
        // evaluates to the fit: a high-degree term's coefficient is far below any fixed decimals.
        const double m = std::abs(c);
        std::string term = m < 1e-3 || m > 1e6 ? format_exp(c) : format_f64(c);
        // A negative number brings its own sign, so only the others get one. The first term is
        // treated the same way and may therefore start with a plus.
        if (!(c < 0.0)) term.insert(term.begin(), '+');
        if (k >= 2) {
            term += rfmt("·x^{}", k);
        } else if (k == 1) {
            term += "·x";
        }
        if (!terms.empty()) terms += ' ';
        terms += plot_text(std::move(term));
    }
    if (terms.empty()) return "y = 0";
    return "y = " + terms;
}

// Takes the area as left, top, right, bottom. The y origin is the bottom edge because screen y
// grows downwards while plot y grows upwards.
XyScreen xy_screen(const XyBounds& bounds, std::array<float, 4> rect) {
    XyScreen s;
    s.lo_x = bounds.x_lo;
    s.lo_y = bounds.y_lo;
    s.x0 = rect[0];
    s.y0 = rect[3];
    s.x_scale = (rect[2] - rect[0]) / std::max(bounds.x_hi - bounds.x_lo, kTiny);
    s.y_scale = (rect[3] - rect[1]) / std::max(bounds.y_hi - bounds.y_lo, kTiny);
    return s;
}

namespace {

// Screen position as one multiply-add per axis: the band mapping folded into the screen's.
struct ScreenMap {
    // Screen x is ax · x + bx and screen y is ay · y + by, with x and y the raw curve values.
    double ax, bx, ay, by;
};
// Combines range to band, band to bounds and bounds to screen in one step, so that the walks do
// two multiply-adds per pair. ay carries the minus sign that turns the y axis over.
ScreenMap screen_map(const XyScreen& screen, std::pair<double, double> range,
                     std::pair<double, double> band) {
    const double span = std::max(range.second - range.first, kTiny);
    const double band_scale = (band.second - band.first) / span;
    return {screen.x_scale, screen.x0 - screen.lo_x * screen.x_scale,
            -screen.y_scale * band_scale,
            screen.y0 - (band.first - range.first * band_scale - screen.lo_y) * screen.y_scale};
}

}  // namespace

namespace {

// The plot area and the screen map as the vertex walks read them.
struct Plane {
    ScreenMap m{};
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;  // left, top, right, bottom
    std::int64_t w = 0, h = 0;                      // pixel cells across and down
    // All four edges belong to the area. A NaN position fails the comparisons and counts as
    // outside.
    bool inside(double sx, double sy) const { return sx >= a0 && sx <= a2 && sy >= a1 && sy <= a3; }
    // The side code of a vertex off the area (its screen position held within ±1e6).
    int code(double sx, double sy) const {
        const double x = std::clamp(sx, -1e6, 1e6);
        const double y = std::clamp(sy, -1e6, 1e6);
        return (x < a0 ? 1 : 0) | (x > a2 ? 2 : 0) | (y < a1 ? 4 : 0) | (y > a3 ? 8 : 0);
    }
};

// The plane of an area, none when the area is too large for a cell grid (nothing is drawn).
std::optional<Plane> make_plane(const XyScreen& screen, std::pair<double, double> range,
                                std::pair<double, double> band, std::array<float, 4> area) {
    Plane p;
    // The extra cell holds positions exactly on the right edge, which count as inside: a width of
    // 100 gives cells 0 to 100.
    p.w = std::max<std::int64_t>(saturating_cast<std::int64_t>(std::ceil(area[2] - area[0])) + 1, 1);
    p.h = std::max<std::int64_t>(saturating_cast<std::int64_t>(std::ceil(area[3] - area[1])) + 1, 1);
    // At most 32768 cells each way, so the product stays within 2^30 and a cell number fits in 32
    // bits.
    if (p.w > (1 << 15) || p.h > (1 << 15)) return std::nullopt;
    p.m = screen_map(screen, range, band);
    p.a0 = area[0];
    p.a1 = area[1];
    p.a2 = area[2];
    p.a3 = area[3];
    return p;
}

// The line walk: a segment wholly on the far side of one edge is left out (a break),
// consecutive vertices on one pixel are merged, and a one-pixel step onto a pixel the line already
// went through is left out (its pixels are painted already). Fed the pairs in index order.
class LineWalk {
  public:
    // Allocates one byte per pixel cell and keeps references to the plane and the output list,
    // which have to outlive the walk.
    LineWalk(std::span<const double> xs, std::span<const double> ys, const Plane& p,
             std::vector<std::array<float, 2>>& out)
        : xs_(xs), ys_(ys), p_(p), out_(out),
          seen_(static_cast<std::size_t>(p.w * p.h), 0) {}

    // last_emitted_ tells whether last_ is already the end of the output. When it is false the
    // output is empty or ends with a break, so a new stretch can start by writing last_ first.
    // Each path that leaves a segment out keeps this rule by breaking the line before clearing the
    // flag.
    void feed(std::size_t k) {
        const double x = xs_[k];
        const double y = ys_[k];
        const double sx = p_.m.ax * x + p_.m.bx;
        const double sy = p_.m.ay * y + p_.m.by;
        // Most samples of a dense curve land on the pixel of the one before: settled here
        // without building the vertex (NaN fails the area test and takes the long road).
        if (last_ && last_->code == 0 && p_.inside(sx, sy) &&
            static_cast<std::int64_t>(sx - p_.a0) == last_->px &&
            static_cast<std::int64_t>(sy - p_.a1) == last_->py) {
            // A vertex already written stays where it is. One still waiting moves to the newest
            // sample, so that the next segment starts from there.
            if (!last_emitted_) *last_ = vertex(sx, sy);
            return;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // A non-finite sample leaves a gap: the line ends here and the next finite sample
            // starts afresh, with no segment across.
            if (last_emitted_) brk();
            last_.reset();
            last_emitted_ = false;
            return;
        }
        const Vertex v = vertex(sx, sy);
        if (!last_) {
            last_ = v;
            last_emitted_ = false;
            return;
        }
        // Both ends lie beyond one same edge, so nothing of the segment shows. The new vertex
        // still becomes the last one, since the next segment may come back into the area.
        if ((last_->code & v.code) != 0) {
            if (last_emitted_) brk();
            last_ = v;
            last_emitted_ = false;
            return;
        }
        if (v.code == 0 && v.px == last_->px && v.py == last_->py) {
            if (!last_emitted_) last_ = v;
            return;
        }
        const std::uint8_t* c = seen_at(v);
        if (c && *c && last_->code == 0 && std::abs(v.px - last_->px) <= 1 &&
            std::abs(v.py - last_->py) <= 1) {
            if (last_emitted_) brk();
            last_ = v;
            last_emitted_ = false;
            return;
        }
        // The waiting vertex is written only now, when a segment really starts from it, so
        // isolated samples leave nothing in the output.
        if (!last_emitted_) emit(*last_);
        emit(v);
        last_ = v;
        last_emitted_ = true;
    }

    void finish() {
        // A break at the very end separates nothing and is removed.
        if (!out_.empty() && std::isnan(out_.back()[0])) out_.pop_back();
    }

  private:
    struct Vertex {
        double x = 0.0, y = 0.0;
        std::int64_t px = 0, py = 0;
        int code = 0;  // 1 left, 2 right, 4 above, 8 below
    };
    // The vertex at screen position (sx, sy), held within ±1e6.
    Vertex vertex(double sx, double sy) const {
        Vertex v;
        v.x = std::clamp(sx, -1e6, 1e6);
        v.y = std::clamp(sy, -1e6, 1e6);
        v.code = (v.x < p_.a0 ? 1 : 0) | (v.x > p_.a2 ? 2 : 0) | (v.y < p_.a1 ? 4 : 0) |
                 (v.y > p_.a3 ? 8 : 0);
        // Off the area only the side matters; pixels are kept for the area's vertices.
        v.px = v.code ? -1 : static_cast<std::int64_t>(v.x - p_.a0);
        v.py = v.code ? -1 : static_cast<std::int64_t>(v.y - p_.a1);
        return v;
    }
    // Gives no cell for a vertex off the area, so such vertices are neither marked nor found as
    // already painted.
    std::uint8_t* seen_at(const Vertex& v) {
        if (v.code != 0 || v.px < 0 || v.py < 0 || v.px >= p_.w || v.py >= p_.h) return nullptr;
        return &seen_[static_cast<std::size_t>(v.py * p_.w + v.px)];
    }
    void emit(const Vertex& v) {
        out_.push_back({static_cast<float>(v.x), static_cast<float>(v.y)});
        if (std::uint8_t* c = seen_at(v)) *c = 1;
    }
    void brk() {
        constexpr float kBreak = std::numeric_limits<float>::quiet_NaN();
        // Never puts a break at the start or two in a row; one NaN vertex separates two stretches.
        if (!out_.empty() && !std::isnan(out_.back()[0])) out_.push_back({kBreak, kBreak});
    }

    std::span<const double> xs_, ys_;
    const Plane& p_;
    std::vector<std::array<float, 2>>& out_;
    std::vector<std::uint8_t> seen_;
    std::optional<Vertex> last_;
    bool last_emitted_ = false;
};

// The samples a line walk needs from a run of pairs, the others left out. A run of samples on
// one pixel of the area needs only its first and last (the walk merges the rest into the last
// vertex it keeps), and so does a run whose finite samples all lie beyond one same edge, non-finite
// ones among them (each step within it only breaks the line once and moves the last vertex).
// Runs are merged across blocks; a sample of neither kind is kept alone.
class LineKeep {
  public:
    explicit LineKeep(std::vector<std::uint32_t>& out) : out_(out) {}
    // Stretches the current run when the pixel is the same, else ends it and starts another. The
    // runs have to be told in index order, as only the latest one is held.
    void pixel(std::size_t first, std::size_t last, std::int64_t px, std::int64_t py) {
        if (kind_ == Kind::Pixel && px == px_ && py == py_) {
            last_ = last;
            return;
        }
        flush();
        kind_ = Kind::Pixel;
        px_ = px;
        py_ = py;
        first_ = first;
        last_ = last;
    }
    void side(std::size_t first, std::size_t last, int mask) {
        if (kind_ == Kind::Side && (mask_ & mask) != 0) {
            // Keeps only the edges common to the whole run. Codes 5, 15, 1 leave 1 and stay one
            // run; a 4 after that shares nothing with 1 and starts a new run. A non-finite sample
            // is told as 15, which changes nothing in the mask.
            mask_ &= mask;
            last_ = last;
            return;
        }
        flush();
        kind_ = Kind::Side;
        mask_ = mask;
        first_ = first;
        last_ = last;
    }
    void single(std::size_t k) {
        flush();
        out_.push_back(static_cast<std::uint32_t>(k));
    }
    // Writes the held run as its first and last samples, or once when they are the same. It must
    // also be called after the last sample, or the final run is lost.
    void flush() {
        if (kind_ == Kind::None) return;
        out_.push_back(static_cast<std::uint32_t>(first_));
        if (last_ != first_) out_.push_back(static_cast<std::uint32_t>(last_));
        kind_ = Kind::None;
    }

  private:
    enum class Kind : std::uint8_t { None, Pixel, Side };
    std::vector<std::uint32_t>& out_;
    Kind kind_ = Kind::None;
    std::int64_t px_ = 0, py_ = 0;
    int mask_ = 0;
    std::size_t first_ = 0, last_ = 0;
};

// The first sample of each pixel of the area within a run of pairs, in index order: `seen` is a
// zeroed grid of the area's cells, given back zeroed.
struct PointHit {
    std::uint32_t cell = 0;
    std::uint32_t sample = 0;
};
class PointKeep {
  public:
    PointKeep(std::vector<PointHit>& out, std::uint8_t* seen, std::int64_t w)
        : out_(out), seen_(seen), w_(w) {}
    // Clears only the cells that were marked, which costs less than wiping the whole grid. It
    // reads the hit list, so that list must still be intact when the object is destroyed.
    ~PointKeep() {
        for (const PointHit& h : out_) seen_[h.cell] = 0;
    }
    void pixel(std::size_t first, std::size_t, std::int64_t px, std::int64_t py) {
        const auto cell = static_cast<std::uint32_t>(py * w_ + px);
        if (seen_[cell]) return;
        seen_[cell] = 1;
        out_.push_back({cell, static_cast<std::uint32_t>(first)});
    }
    // A point off the area is not drawn, and unlike a line it has no segment that could cross it,
    // so side runs and lone samples are ignored.
    void side(std::size_t, std::size_t, int) {}
    void single(std::size_t) {}

  private:
    std::vector<PointHit>& out_;
    std::uint8_t* seen_;
    std::int64_t w_;
};

// Each sample of [a, b) told to `keep` as a pixel of the area, a side run or a sample alone, with
// the very arithmetic of the walks.
template <class Keep>
void keep_samples(const Plane& p, const double* xs, const double* ys, std::size_t a,
                  std::size_t b, Keep& keep) {
    for (std::size_t k = a; k < b; ++k) {
        const double x = xs[k];
        const double y = ys[k];
        const double sx = p.m.ax * x + p.m.bx;
        const double sy = p.m.ay * y + p.m.by;
        if (p.inside(sx, sy)) {
            keep.pixel(k, k, static_cast<std::int64_t>(sx - p.a0),
                       static_cast<std::int64_t>(sy - p.a1));
            continue;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // All four bits are set because a non-finite sample may join a run beyond whichever
            // edge.
            keep.side(k, k, 15);
            continue;
        }
        const int code = p.code(sx, sy);
        if (code == 0) {
            keep.single(k);  // a finite pair the map sends to NaN
        } else {
            keep.side(k, k, code);
        }
    }
}

// The same over [a, b) with the pairs' min/max pyramids: a block whose extremes put every
// sample on one pixel, or every finite sample beyond one edge, is told at once; others are halved
// down to the pyramid's leaves. The map is monotonic in each value, so the extremes' screen
// positions bound every sample's.
template <class Keep>
void keep_blocks(const Plane& p, std::span<const double> xs, std::span<const double> ys,
                 const MinMaxPyramid& xp, const MinMaxPyramid& yp, std::size_t a, std::size_t b,
                 Keep& keep) {
    // Small blocks are read directly. Longer ones span at least three leaves, so the split further
    // down gives two non-empty halves and the recursion ends.
    if (b - a <= 2 * MinMaxPyramid::kLeaf) {
        keep_samples(p, xs.data(), ys.data(), a, b, keep);
        return;
    }
    const MinMaxPyramid::Extremes ex = xp.query(xs, a, b);
    const MinMaxPyramid::Extremes ey = yp.query(ys, a, b);
    // If either coordinate has no finite value in the block, no pair in it can be drawn.
    if (!ex.any_finite || !ey.any_finite) {
        keep.side(a, b - 1, 15);
        return;
    }
    const double sx0 = p.m.ax * ex.lo_value + p.m.bx;
    const double sx1 = p.m.ax * ex.hi_value + p.m.bx;
    const double sy0 = p.m.ay * ey.lo_value + p.m.by;
    const double sy1 = p.m.ay * ey.hi_value + p.m.by;
    if (!std::isnan(sx0) && !std::isnan(sx1) && !std::isnan(sy0) && !std::isnan(sy1)) {
        const double xl = std::min(sx0, sx1), xh = std::max(sx0, sx1);
        const double yl = std::min(sy0, sy1), yh = std::max(sy0, sy1);
        // Each edge is tested with the extreme nearest to the area: the rightmost position for the
        // left edge, the leftmost for the right, the lowest on screen for the top and the highest
        // for the bottom. If even that one lies beyond, the whole block does.
        const int mask = (p.code(xh, yl) & 1) | (p.code(xl, yl) & 2) | (p.code(xl, yh) & 4) |
                         (p.code(xl, yl) & 8);
        if (mask != 0) {
            keep.side(a, b - 1, mask);
            return;
        }
        if (p.inside(xl, yl) && p.inside(xh, yh)) {
            const auto px = static_cast<std::int64_t>(xl - p.a0);
            const auto py = static_cast<std::int64_t>(yl - p.a1);
            // A broken block cannot be reduced to its two ends, since a gap inside it would vanish
            // and the line would be joined across it.
            if (!ex.broken && !ey.broken && px == static_cast<std::int64_t>(xh - p.a0) &&
                py == static_cast<std::int64_t>(yh - p.a1)) {
                keep.pixel(a, b - 1, px, py);
                return;
            }
            // Wholly inside and crossing a pixel per leaf or more: few of its leaves stay on
            // one pixel, so the samples are read at once.
            const double leaves = static_cast<double>(b - a) / MinMaxPyramid::kLeaf;
            if (std::max(xh - xl, yh - yl) >= leaves) {
                keep_samples(p, xs.data(), ys.data(), a, b, keep);
                return;
            }
        }
    }
    // Halves on leaf boundaries (a block starts on one, so its halves stay on the pyramid's nodes).
    const std::size_t leaves = (b - a + MinMaxPyramid::kLeaf - 1) / MinMaxPyramid::kLeaf;
    // The left part takes the largest power of two of leaves below the total: 5 leaves are split
    // into 4 and 1, and 8 into 4 and 4.
    const std::size_t mid = a + std::bit_ceil(leaves) / 2 * MinMaxPyramid::kLeaf;
    keep_blocks(p, xs, ys, xp, yp, a, std::min(mid, b), keep);
    if (mid < b) keep_blocks(p, xs, ys, xp, yp, mid, b, keep);
}

}  // namespace

// Builds the vertices of several curves in two passes. The first cuts long curves into items that
// the workers reduce independently to the samples that matter; the second walks those samples in
// index order, one curve per task, because each step of a line depends on the one before. Short
// curves skip the first pass. Each job needs its own output list, as the lists are filled at the
// same time.
void xy_build_vertices(std::span<const XyVertexJob> jobs, std::size_t max_workers, XySplit split) {
    // Whole leaves per item, so that items cut the pyramid on its nodes.
    const std::size_t item = std::max<std::size_t>(split.item / MinMaxPyramid::kLeaf, 1) * MinMaxPyramid::kLeaf;
    struct Work {
        std::optional<Plane> plane;
        std::size_t n = 0;
        bool split = false;
        std::size_t first_item = 0, items = 0;
        const MinMaxPyramid* xp = nullptr;
        const MinMaxPyramid* yp = nullptr;
    };
    std::vector<Work> work(jobs.size());
    std::size_t items = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const XyVertexJob& job = jobs[j];
        job.out->clear();
        Work& wk = work[j];
        wk.n = std::min(job.xs.size(), job.ys.size());
        wk.plane = make_plane(job.screen, job.range, job.band, job.area);
        // The output was cleared above, so a curve whose area is too large ends up empty.
        if (!wk.plane) continue;
        // Positions are held within ±1e6 before their side is found. With the edges strictly
        // inside that limit, a vertex off the area keeps its side after being held.
        const bool finite_area = std::all_of(job.area.begin(), job.area.end(), [](float v) {
            return std::abs(v) < 1e6f;
        });
        // The kept samples are numbered in 32 bits.
        wk.split = finite_area && wk.n >= std::max<std::size_t>(split.from, 1) &&
                   wk.n <= std::numeric_limits<std::uint32_t>::max() &&
                   static_cast<std::uint64_t>(wk.plane->w * wk.plane->h) <=
                       std::numeric_limits<std::uint32_t>::max();
        if (!wk.split) continue;
        // A pyramid is used only when its size equals that of the values, since its extremes would
        // otherwise describe other samples.
        auto built = [](const MinMaxPyramid* pyr, std::span<const double> v) {
            return pyr && !pyr->empty() && pyr->size() == v.size() ? pyr : nullptr;
        };
        wk.xp = built(job.x_pyramid, job.xs);
        wk.yp = built(job.y_pyramid, job.ys);
        // The block test needs both coordinates, so one pyramid alone is of no use and the samples
        // are read one by one.
        if (!wk.xp || !wk.yp) wk.xp = wk.yp = nullptr;
        wk.first_item = items;
        wk.items = (wk.n + item - 1) / item;
        items += wk.items;
    }
    // First pass, on all workers: each item's kept samples (lines) or first hits (points).
    std::vector<std::vector<std::uint32_t>> kept(items);
    std::vector<std::vector<PointHit>> hits(items);
    // Items of all curves share one numbering, so that workers can take them from a single
    // counter; this gives the curve each item belongs to.
    std::vector<std::size_t> item_job(items);
    for (std::size_t j = 0; j < jobs.size(); ++j)
        for (std::size_t i = 0; i < work[j].items; ++i) item_job[work[j].first_item + i] = j;
    std::atomic<std::size_t> next{0};
    parallel_for(worker_count(items, max_workers), [&](std::size_t) {
        std::vector<std::uint8_t> seen;
        // Each fetch_add hands out a different item, so no two workers fill the same list, and a
        // worker that finishes early takes more. Nothing else is synchronised through the counter,
        // hence the relaxed order.
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
            const std::size_t j = item_job[i];
            const XyVertexJob& job = jobs[j];
            const Work& wk = work[j];
            const Plane& p = *wk.plane;
            // Items are numbered across curves, samples within one: item 5 of a curve whose first
            // item is 3 starts at 2 × item.
            const std::size_t a = (i - wk.first_item) * item;
            const std::size_t b = std::min(a + item, wk.n);
            auto walk = [&](auto& keep) {
                if (wk.xp) {
                    keep_blocks(p, job.xs, job.ys, *wk.xp, *wk.yp, a, b, keep);
                } else {
                    keep_samples(p, job.xs.data(), job.ys.data(), a, b, keep);
                }
            };
            // Each item fills a list of its own thread and hands it over at the end: lists
            // side by side in one array would share cache lines between the workers.
            if (job.points) {
                // The grid is reused between items. Cells added by the resize are zero and the
                // older ones were cleared by the previous keeper, so it is zero at the start of
                // each item.
                seen.resize(static_cast<std::size_t>(p.w * p.h), 0);
                std::vector<PointHit> mine;
                {
                    // The inner scope destroys the keeper before the list is moved away; its
                    // destructor needs the list to clear the grid.
                    PointKeep keep(mine, seen.data(), p.w);
                    walk(keep);
                }
                hits[i] = std::move(mine);
            } else {
                std::vector<std::uint32_t> mine;
                mine.reserve((b - a) / 8);
                LineKeep keep(mine);
                walk(keep);
                keep.flush();
                kept[i] = std::move(mine);
            }
        }
    });
    // Second pass, one worker per curve: the walks over what the first pass kept.
    parallel_for(
        jobs.size(),
        [&](std::size_t j) {
            const XyVertexJob& job = jobs[j];
            const Work& wk = work[j];
            if (!wk.plane) return;
            const Plane& p = *wk.plane;
            std::vector<std::array<float, 2>>& out = *job.out;
            if (job.points) {
                std::vector<std::uint8_t> seen(static_cast<std::size_t>(p.w * p.h), 0);
                // Only the first sample on a pixel is drawn. Items are read in index order, so a
                // pixel hit in several of them keeps its earliest sample, as in a walk over the
                // whole curve.
                auto add = [&](std::size_t k, std::size_t cell) {
                    if (seen[cell]) return;
                    seen[cell] = 1;
                    out.push_back({static_cast<float>(p.m.ax * job.xs[k] + p.m.bx),
                                   static_cast<float>(p.m.ay * job.ys[k] + p.m.by)});
                };
                if (!wk.split) {
                    for (std::size_t k = 0; k < wk.n; ++k) {
                        const double sx = p.m.ax * job.xs[k] + p.m.bx;
                        const double sy = p.m.ay * job.ys[k] + p.m.by;
                        // NaN and the infinities fail these tests as well.
                        if (!p.inside(sx, sy)) continue;
                        const std::int64_t px = saturating_cast<std::int64_t>(sx - p.a0);
                        const std::int64_t py = saturating_cast<std::int64_t>(sy - p.a1);
                        add(k, static_cast<std::size_t>(py * p.w + px));
                    }
                    return;
                }
                for (std::size_t i = 0; i < wk.items; ++i)
                    for (const PointHit& h : hits[wk.first_item + i]) add(h.sample, h.cell);
                return;
            }
            LineWalk walk(job.xs, job.ys, p, out);
            if (!wk.split) {
                for (std::size_t k = 0; k < wk.n; ++k) walk.feed(k);
            } else {
                for (std::size_t i = 0; i < wk.items; ++i)
                    for (const std::uint32_t k : kept[wk.first_item + i]) walk.feed(k);
            }
            walk.finish();
        },
        max_workers);
}

void xy_screen_vertices(std::span<const double> xs, std::span<const double> ys,
                        std::pair<double, double> range, std::pair<double, double> band,
                        const XyScreen& screen, std::array<float, 4> area, bool points,
                        std::vector<std::array<float, 2>>& out, const MinMaxPyramid* x_pyramid,
                        const MinMaxPyramid* y_pyramid, std::size_t max_workers) {
    const XyVertexJob job{xs, ys, x_pyramid, y_pyramid, range, band, screen, area, points, &out};
    xy_build_vertices({&job, 1}, max_workers);
}

// Gives the sample nearest to the pointer over the shown curves, or none at 26 screen units or
// more. On equal distances the first curve and sample win. The pairings must have been refreshed
// beforehand for the same state.
std::optional<XyHit> xy_point_under(const ViewWindowBase& window, const SessionData& session,
                                    const XyState& state, const XyScreen& screen,
                                    std::array<double, 2> pointer) {
    if (window.xy_x_curves.empty()) return std::nullopt;
    const PlotCurve& xc = window.xy_x_curves.front();
    const std::span<const double> xs = curve_values(xc, session);
    std::optional<XyHit> best;
    for (std::size_t i = 0; i < window.curves.size(); ++i) {
        // The shown curves (shown_y_curves), without a list.
        if (window.curves[i].hidden || (state.single_curve && *state.single_curve != i)) continue;
        if (i >= state.pairings.size() || !state.pairings[i].valid) continue;
        const PlotCurve& yc = window.curves[i];
        const std::span<const double> ys = state.pairings[i].resampled
                                               ? std::span<const double>(state.pairings[i].values)
                                               : curve_values(yc, session);
        const auto band = xy_lane_band(window.y_layout, window.curves, i, state.single_curve);
        // The same padded range and band must be used here as for drawing, or the hit would not
        // match the point on screen.
        const auto yr = padded_range(yc.value_range.first, yc.value_range.second);
        const std::size_t n = std::min(xs.size(), ys.size());
        // Bounds the work per curve: 120000 pairs are tested two by two, so a skipped sample
        // cannot be returned.
        const std::size_t stride = std::max<std::size_t>(n / 60000, 1);
        for (std::size_t k = 0; k < n; k += stride) {
            const double x = xs[k];
            const double y = ys[k];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            const double dx = screen.sx(x) - pointer[0];
            const double dy = screen.sy(xy_band_y(y, yr, band)) - pointer[1];
            const double d2 = dx * dx + dy * dy;
            // Holds the squared distance during the search, which spares a root per sample; it is
            // turned into a real distance only for the hit returned.
            if (!best || d2 < best->distance) best = XyHit{i, k, d2};
        }
    }
    if (!best || !(best->distance < 26.0 * 26.0)) return std::nullopt;
    best->distance = std::sqrt(best->distance);
    return best;
}

// The index belongs to the X curve's time base. It also fits the paired Y values as long as it
// lies within their length.
std::optional<std::size_t> xy_cursor_sample(const ViewWindowBase& window,
                                            const SessionData& session, double cursor_time) {
    if (window.xy_x_curves.empty()) return std::nullopt;
    return nearest_sample(curve_time(window.xy_x_curves.front(), session), cursor_time);
}

// Only the x range follows the data; y keeps the defaults of XyBounds, since the curves are placed
// in bands rather than by their own values.
XyBounds xy_default_bounds(const ViewWindowBase& window) {
    XyBounds b;
    if (!window.xy_x_curves.empty()) {
        const auto& r = window.xy_x_curves.front().value_range;
        std::tie(b.x_lo, b.x_hi) = padded_range(r.first, r.second);
    }
    return b;
}

// Records the current bounds for undo and leaves the new ones pending. A fresh zoom clears the
// redo stack, because its entries followed from a view that has now been left.
void xy_zoom_to(XyState& state, const XyBounds& current, const XyBounds& next) {
    state.zoom_undo.push_back(current);
    state.zoom_redo.clear();
    state.pending_bounds = next;
}

bool xy_zoom_undo(XyState& state, const XyBounds& current) {
    if (state.zoom_undo.empty()) return false;
    state.pending_bounds = state.zoom_undo.back();
    state.zoom_undo.pop_back();
    // The bounds being left go onto the other stack, so undo followed by redo comes back to them.
    // With nothing to undo, the state is untouched.
    state.zoom_redo.push_back(current);
    return true;
}

bool xy_zoom_redo(XyState& state, const XyBounds& current) {
    if (state.zoom_redo.empty()) return false;
    state.pending_bounds = state.zoom_redo.back();
    state.zoom_redo.pop_back();
    state.zoom_undo.push_back(current);
    return true;
}

namespace {

// Scales about the centre: (0, 10) by 0.6 gives (2, 8), and by 1 / 0.6 back to (0, 10), up to
// rounding.
XyBounds scaled(const XyBounds& b, double factor) {
    const double cx = 0.5 * (b.x_lo + b.x_hi);
    const double cy = 0.5 * (b.y_lo + b.y_hi);
    const double hx = 0.5 * (b.x_hi - b.x_lo) * factor;
    const double hy = 0.5 * (b.y_hi - b.y_lo) * factor;
    return {cx - hx, cx + hx, cy - hy, cy + hy};
}

}  // namespace

// Returns whether the key had an effect. Home and both zoom keys go through the undo stack, so
// they can be undone like a box zoom.
bool xy_apply_key(ViewWindowBase& window, XyKey key, const XyBounds& current) {
    XyState& s = window.xy;
    const std::size_t n = window.curves.size();
    switch (key) {
        case XyKey::Home:
            xy_zoom_to(s, current, xy_default_bounds(window));
            return true;
        case XyKey::ZoomIn:
            xy_zoom_to(s, current, scaled(current, 0.6));
            return true;
        case XyKey::ZoomOut:
            xy_zoom_to(s, current, scaled(current, 1.0 / 0.6));
            return true;
        case XyKey::Undo:
            return xy_zoom_undo(s, current);
        case XyKey::Redo:
            return xy_zoom_redo(s, current);
        case XyKey::Right:
            if (n == 0) return false;
            // Cycles through none, 0, 1 up to n - 1 and back to none; Left runs through the same
            // cycle the other way.
            if (!s.single_curve) {
                s.single_curve = 0;
            } else if (*s.single_curve + 1 < n) {
                s.single_curve = *s.single_curve + 1;
            } else {
                s.single_curve.reset();
            }
            return true;
        case XyKey::Left:
            if (n == 0) return false;
            if (!s.single_curve) {
                s.single_curve = n - 1;
            } else if (*s.single_curve > 0) {
                s.single_curve = *s.single_curve - 1;
            } else {
                s.single_curve.reset();
            }
            return true;
        case XyKey::Tab:
            if (n == 0) return false;
            // Wraps from the last curve to the first without passing through none. Hidden curves
            // are selected too, which is what lets the Hide key show them again.
            s.selected_curve = s.selected_curve ? (*s.selected_curve + 1) % n : 0;
            return true;
        case XyKey::Hide:
            if (!s.selected_curve || *s.selected_curve >= n) return false;
            window.curves[*s.selected_curve].hidden = !window.curves[*s.selected_curve].hidden;
            return true;
        case XyKey::Escape: {
            const bool had = s.selected_curve || s.single_curve;
            s.selected_curve.reset();
            s.single_curve.reset();
            return had;
        }
    }
    return false;
}

bool xy_box_zoom(XyState& state, const XyBounds& current, const XyScreen& screen,
                 std::array<float, 2> start, std::array<float, 2> end) {
    // Both sides of the box have to exceed 8 screen units, so a click or a nearly straight drag
    // does not zoom. The negated form also refuses NaN.
    if (!(std::abs(end[0] - start[0]) > 8.0f) || !(std::abs(end[1] - start[1]) > 8.0f))
        return false;
    const double x0 = screen.x_of(start[0]);
    const double x1 = screen.x_of(end[0]);
    const double y0 = screen.y_of(start[1]);
    const double y1 = screen.y_of(end[1]);
    xy_zoom_to(state, current,
               {std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)});
    return true;
}
