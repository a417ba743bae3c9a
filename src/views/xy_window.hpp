// The X/Y window's model: the per-frame set-up of its curves, the lane bands and value ranges,
// the pairing of X and Y samples (by index on a shared time base, else Y resampled at X's
// instants), the density and percent grids, the polynomial best fit and its text, the point under
// the pointer, the keys, the box zoom and the zoom history. Headless: the drawing lives in
// plot_window/xy_view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "plots/kept_drawing.hpp"
#include "plots/plot_curve.hpp"
#include "plots/curve_records.hpp"
#include "plots/plot_text.hpp"
#include "base/key64.hpp"
#include "base/keyed_text.hpp"

struct ViewWindowBase;  // view_window_base.hpp

// Plot bounds: x in X units, y on the normalised [0, 1] axis.
struct XyBounds {
    double x_lo = 0.0;
    double x_hi = 1.0;
    double y_lo = -0.02;
    double y_hi = 1.02;
    bool operator==(const XyBounds&) const = default;
};

// The Y values of one curve paired with the X curve's samples: a view of the curve's own values
// when both share one time base, else its values resampled at the X times, kept until either
// values counter changes.
struct XyPairing {
    std::uint64_t x_version = 0;
    std::uint64_t y_version = 0;
    bool valid = false;
    bool resampled = false;
    std::vector<double> values;  // the resampled values (resampled only)
    MinMaxPyramid pyramid;       // over `values`, built on first need
};

// Cell counts of a grid over the X range (columns) and the first Y curve's range (rows), row 0 at
// the bottom, kept until a values counter or the ranges change.
struct XyGrid {
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<std::uint32_t> counts;  // row-major, columns × rows
    std::uint64_t total = 0;
    std::uint32_t max = 1;
    // What it was counted for.
    std::uint64_t x_version = 0;
    std::uint64_t y_version = 0;
    std::pair<double, double> x_range{0.0, 1.0};
    std::pair<double, double> y_range{0.0, 1.0};
    bool valid = false;
};

// The screen vertices of one curve, reduced per pixel, kept until the bounds, the plot area,
// the band, the style or a values counter change.
struct XyBatch {
    struct Key {
        XyBounds bounds;
        std::array<float, 4> area{};
        std::pair<double, double> band{0.0, 1.0};
        std::pair<double, double> range{0.0, 1.0};
        std::uint64_t x_version = 0;
        std::uint64_t y_version = 0;
        bool points = false;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key;
    std::vector<std::array<float, 2>> vertices;  // NaN x: a break in a line
    std::uint64_t serial = 0;                    // changes with every rebuild of the vertices
    // What the vertices were last drawn as, keyed on the vertices' serial and the style: a
    // steady frame copies it.
    KeptDrawing drawn;
};

// A text kept between frames, remade only when the key of what it shows changes.
using XyText = KeyedText<std::uint64_t>;
// The scale labels of one curve, kept the same way.
struct XyScaleTexts {
    std::uint64_t key = 0;
    bool valid = false;
    std::vector<ScaleLabel> labels;
};
// The window's texts and lists kept between frames, so that a steady frame allocates nothing.
struct XyKept {
    std::vector<std::size_t> shown;  // the shown Y curves of this frame
    std::string x_name, y_name;      // the axis labels of this frame
    std::vector<XyText> readouts;    // the X line, then one per Y curve
    std::vector<XyScaleTexts> scales;  // one per Y curve
    std::vector<XyText> cells;         // the percent grid's cells, then the cursor's share
    XyText fit_title;                  // the coefficients window's title
    std::vector<XyText> fit_heads;     // per Y curve: its line over the polynomial, then …
    std::vector<XyText> fit_polys;     // … the polynomial
    XyText fit_copy;                   // what the coefficients window's Copy button copies
    XyText menu_x;                     // the menu's X axis entry
    std::vector<XyText> menu_y;        // the menu's entry of each Y curve
};

// The X/Y window's run-time state (never saved).
struct XyState {
    std::optional<std::size_t> selected_curve;
    std::optional<std::size_t> single_curve;
    std::optional<XyBounds> pending_bounds;
    std::vector<XyBounds> zoom_undo;
    std::vector<XyBounds> zoom_redo;
    std::optional<std::array<float, 2>> box_zoom_start;
    bool fit_window_open = false;
    XyMode shown_mode = XyMode::Graph;  // the mode of the last frame drawn
    std::vector<XyPairing> pairings;    // one per Y curve
    std::vector<XyBatch> batches;       // one per Y curve
    XyGrid grid;
    std::optional<XyBounds> view;   // the bounds of the last frame drawn
    bool show_grid_region = false;  // the next binned frame moves the view onto its grid
    XyKept kept;
};

// Step 1 of every frame: a window without X curve and with two or more Y curves moves its first
// Y curve to X; extra X curves are dropped; an out-of-range single curve is cleared. True when
// the window then has an X curve and at least one Y curve.
bool xy_setup(ViewWindowBase& window);

// The indices of the Y curves shown: not hidden and, with a single curve set, that one.
std::vector<std::size_t> shown_y_curves(std::span<const PlotCurve> curves,
                                        std::optional<std::size_t> single_curve);
// The same into `out`, its storage reused.
void shown_y_curves_into(std::span<const PlotCurve> curves,
                         std::optional<std::size_t> single_curve, std::vector<std::size_t>& out);

// The band (lo, hi) of Y curve `index` on the normalised axis (0 at the bottom) under `layout`.
std::pair<double, double> xy_lane_band(const YLayout& layout, std::span<const PlotCurve> curves,
                                       std::size_t index, std::optional<std::size_t> single_curve);

// The Y values paired with the X curve's samples (see XyPairing); brings `cache` up to date.
// Index-paired when the Y curve's time base is the X curve's (the same buffer or equal times).
std::span<const double> paired_y_values(const PlotCurve& x, const PlotCurve& y,
                                        const SessionData& session, XyPairing& cache);
// The same for every Y curve of the window, `state.pairings` resized to them.
void refresh_pairings(const ViewWindowBase& window, const SessionData& session, XyState& state);

// The y of a value mapped into its band: lo_band + (v - lo) / max(hi - lo, 2^-52) × (band height).
double xy_band_y(double v, std::pair<double, double> range, std::pair<double, double> band);

// The grid cell of a value on an axis of `cells` cells over `range`: truncated toward zero and
// held within [0, cells - 1] (any value, NaN and infinities included).
std::size_t xy_grid_cell(double v, std::pair<double, double> range, std::size_t cells);
// Counts the finite pairs of (xs, ys) (over the shorter length) into a grid of that size.
void count_grid(std::span<const double> xs, std::span<const double> ys,
                std::pair<double, double> x_range, std::pair<double, double> y_range,
                std::size_t columns, std::size_t rows, XyGrid& grid);

// The colour of v in [0, 1] on the four-stop scale of the density map: 0 → (24, 42, 74),
// 0.4 → (47, 182, 214), 0.7 → (245, 166, 35), 1 → (224, 58, 58), linear between, alpha 190.
Rgba value_colormap(double v);

// The least-squares polynomial of degree `degree` through the finite pairs of (xs, ys) at indices
// 0, s, 2s … (s = max(n / 20000, 1)); the degree asked is taken as 1 for 0 and 6 above 6. None
// with no more pairs than the degree or when the solve fails. Coefficients constant first.
std::optional<std::vector<double>> fit_polynomial(std::span<const double> xs,
                                                  std::span<const double> ys, std::uint64_t degree);
// The degree a fit of the asked degree is computed at.
std::uint64_t fit_degree(std::uint64_t asked);
// Brings every Y curve's fit cache up to date against the X curve (pairings refreshed first).
void refresh_best_fits(ViewWindowBase& window, const SessionData& session);
// Horner's rule; 0 for no coefficient.
double eval_fit(std::span<const double> coefficients, double x);
// "y = +0.5·x^2 -1.25·x +3": each coefficient with its sign in the shortest form that reads back
// as the same double, in exponent notation below 1e-3 and above 1e6 ("-4.3127e-5"); terms
// through french_minus, zeros skipped; "y = 0" when nothing is left.
std::string polynomial_text(std::span<const double> coefficients);

// A linear map from plot units to screen points on both axes.
struct XyScreen {
    double x0 = 0.0, x_scale = 1.0;  // screen x = x0 + (x - bounds.x_lo) × x_scale
    double y0 = 0.0, y_scale = 1.0;  // screen y = y0 - (y - bounds.y_lo) × y_scale
    double lo_x = 0.0, lo_y = 0.0;
    double sx(double x) const { return x0 + (x - lo_x) * x_scale; }
    double sy(double y) const { return y0 - (y - lo_y) * y_scale; }
    double x_of(double screen_x) const { return lo_x + (screen_x - x0) / x_scale; }
    double y_of(double screen_y) const { return lo_y + (y0 - screen_y) / y_scale; }
};
// The map of `bounds` onto the screen rectangle (left, top, right, bottom).
XyScreen xy_screen(const XyBounds& bounds, std::array<float, 4> rect);

// The screen vertices of the finite pairs of (xs, ys) (Y mapped into `band`) over the plot area
// `area` (left, top, right, bottom): as a line (a NaN vertex breaks it at a non-finite pair),
// segments wholly beyond one edge left out, consecutive vertices on one pixel merged and a
// one-pixel step onto a pixel the line already went through left out; as points, one vertex per
// occupied pixel inside the area, at its first sample. The picture stays within a pixel of every
// sample's; the count is bounded by the pixels of the area, not by the samples.
// Long curves are read on `max_workers` workers (0: every processor), through the min/max
// pyramids of xs and ys when both are given and built for those very lists: blocks of samples on
// one pixel, or beyond one edge, are taken whole. The vertices are those of one walk over every
// pair in order, whatever the pyramids and the workers.
void xy_screen_vertices(std::span<const double> xs, std::span<const double> ys,
                        std::pair<double, double> range, std::pair<double, double> band,
                        const XyScreen& screen, std::array<float, 4> area, bool points,
                        std::vector<std::array<float, 2>>& out,
                        const MinMaxPyramid* x_pyramid = nullptr,
                        const MinMaxPyramid* y_pyramid = nullptr, std::size_t max_workers = 0);

// One curve's vertices to build, as xy_screen_vertices takes them.
struct XyVertexJob {
    std::span<const double> xs;
    std::span<const double> ys;
    const MinMaxPyramid* x_pyramid = nullptr;
    const MinMaxPyramid* y_pyramid = nullptr;
    std::pair<double, double> range{0.0, 1.0};
    std::pair<double, double> band{0.0, 1.0};
    XyScreen screen;
    std::array<float, 4> area{};
    bool points = false;
    std::vector<std::array<float, 2>>* out = nullptr;
};
// xy_screen_vertices for several curves at once, their samples shared out over the same workers.
// Curves of `from` pairs or more are read in pieces of `item` pairs (whole pyramid leaves) on the
// workers, then walked over what the pieces kept; shorter ones by one plain walk.
struct XySplit {
    std::size_t from = std::size_t{1} << 17;
    std::size_t item = std::size_t{1} << 16;
};
void xy_build_vertices(std::span<const XyVertexJob> jobs, std::size_t max_workers = 0,
                       XySplit split = {});

// The sample nearest to the pointer (screen) over the shown Y curves, visiting every
// max(n / 60000, 1)-th pair: the first with the smallest distance (earlier curve, then earlier
// sample). None when no finite pair is within 26 points.
struct XyHit {
    std::size_t curve = 0;
    std::size_t sample = 0;
    double distance = 0.0;
};
std::optional<XyHit> xy_point_under(const ViewWindowBase& window, const SessionData& session,
                                    const XyState& state, const XyScreen& screen,
                                    std::array<double, 2> pointer);

// The cursor sample of the X curve: the sample nearest to the cursor time (halfway: the earlier).
std::optional<std::size_t> xy_cursor_sample(const ViewWindowBase& window,
                                            const SessionData& session, double cursor_time);

// The default view: x = the X curve's padded value range, y = -0.02 to 1.02.
XyBounds xy_default_bounds(const ViewWindowBase& window);

// The window's keys, taken while the pointer is over the plot.
enum class XyKey : std::uint8_t {
    Home,
    ZoomIn,   // Plus or Equals
    ZoomOut,  // Minus
    Undo,     // Ctrl+Z
    Redo,     // Ctrl+Y
    Right,
    Left,
    Tab,
    Hide,  // H
    Escape
};
// Applies one key with the current bounds; true when it changed anything.
bool xy_apply_key(ViewWindowBase& window, XyKey key, const XyBounds& current);
// Zoom history moves shared by the keys and the menu: a new view (current bounds pushed, redo
// emptied), undo and redo (nothing when their list is empty).
void xy_zoom_to(XyState& state, const XyBounds& current, const XyBounds& next);
bool xy_zoom_undo(XyState& state, const XyBounds& current);
bool xy_zoom_redo(XyState& state, const XyBounds& current);
// The end of a right-button box drag from `start` to `end` (screen): zooms to the rectangle when
// it measures more than 8 points both across and down. True when it zoomed.
bool xy_box_zoom(XyState& state, const XyBounds& current, const XyScreen& screen,
                 std::array<float, 2> start, std::array<float, 2> end);
