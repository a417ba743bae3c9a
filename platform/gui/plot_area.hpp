// The plot area: one 2-D plot drawn straight into the current window's draw list, in the
// begin / setup / items / end shape. Setup (axes, link, bounds) is open until the first item and
// locked after it; the x axis may be linked through a range the application owns, shared by every
// plot that names it. Lines are drawn as batched quads within the 16-bit index windows of the
// draw list; each plot keeps only its bounds between frames.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "painter.hpp"

namespace platform {

// A point in plot units.
struct PlotXY {
    double x = 0.0;
    double y = 0.0;
};

struct PlotLimits {
    double lo = 0.0;
    double hi = 1.0;
};

// The shared x ranges, by group id, owned by the application. A group takes the range of the
// first plot that joins it.
class PlotLinks {
  public:
    PlotLimits* group(std::string_view id);

  private:
    std::map<std::string, PlotLimits, std::less<>> groups_;
};

// The label of an x tick of value v with spacing step; `origin` is handed through.
using TickFormatter = void (*)(double v, double step, double origin, char* out, std::size_t cap);

struct PlotSetup {
    bool y_fit = false;     // fit the y axis to the items of the previous frame
    bool show_grid = true;  // grid lines at the ticks
    bool pan_x = true;      // a primary-button drag pans the x axis
    // The plot owns its view: both bounds are kept between frames, the first showing fits them
    // to the items, a primary drag pans both axes, the wheel zooms both about the pointer and a
    // double click fits them again. Bounds set during setup still win for that frame.
    bool free_view = false;
};

struct LineStyle {
    ImU32 color = IM_COL32_WHITE;
    float width = 1.0f;
    float dash = 0.0f;  // dash length in points; 0: solid
};

// Forgets what every plot kept of its view between frames (bounds, fits): each one met again
// starts afresh, as a plot first shown. For a new recording, whose windows may reuse the ids of
// the previous one's. Not between begin_plot and end_plot.
void forget_plot_views();

// Starts a plot over `rect` (axis labels included). The id is hashed with the ID stack. Always
// true today; end_plot must follow.
bool begin_plot(std::string_view id, const Rect& rect, const PlotSetup& setup);
// The x axis's label and tick formatter (none: a plain number with the step's decimals). The
// label must live until setup_finish.
void setup_x_axis(std::string_view label, TickFormatter fmt = nullptr, double origin = 0.0);
// The x bounds are read from and written back to `link` (a group of PlotLinks).
void setup_x_link(PlotLimits* link);
// The x range the axis shows when the plot was not shown in the previous frame.
void setup_x_initial(double lo, double hi);
// Replaces the x bounds (setup only).
void set_x_bounds(double lo, double hi);
// Replaces the y bounds for this frame (setup only).
void set_y_bounds(double lo, double hi);
// A y axis with tick labels left of the data area (which moves right by its width), labels from
// `fmt` (none: a plain number with the step's decimals), and, when given, the axis name turned a
// quarter left beside them (it must live until setup_finish).
void setup_y_axis(TickFormatter fmt = nullptr, std::string_view label = {});
// Fits a free view to the items once they have been drawn (from the next frame).
void request_fit();
// The width the y axis takes, points.
inline constexpr float kYAxisWidth = 52.0f;
// Locks the setup; the first item does it by itself.
void setup_finish();

// What the current plot reports (valid from begin to end).
PlotLimits plot_x_bounds();
PlotLimits plot_y_bounds();
Rect plot_data_area();  // the data area, below which the x axis lies
bool plot_hovered();
bool plot_active();  // pressed with either button and held
bool plot_dragged(int button);
std::optional<PlotXY> plot_mouse();  // the pointer in plot units, while hovered
float x_to_screen(double x);
float y_to_screen(double y);
double screen_to_x(float sx);
double screen_to_y(float sy);

// Items, drawn in the order added. A style with a dash draws every item dashed: a line's dashes
// run along its length and start over after each break (a point whose y is not finite).
void plot_line(std::span<const PlotXY> points, const LineStyle& style);
void plot_hline(double y, const LineStyle& style);
void plot_vline(double x, const LineStyle& style);

void end_plot();

// A polyline of `points` (screen) as quads of `width`, skipping NaN breaks, in batches that fit
// 16-bit indices. Returns the number of segments drawn.
std::size_t draw_polyline(ImDrawList* list, std::span<const ImVec2> points, ImU32 color,
                          float width);
// Several polylines over one list of points, each its slice [first, first + count) in its own
// colour, drawn as draw_polyline draws them, in one batch.
struct PolylineRun {
    std::size_t first = 0;
    std::size_t count = 0;
    ImU32 color = 0;
};
std::size_t draw_polyline_runs(ImDrawList* list, std::span<const ImVec2> points,
                               std::span<const PolylineRun> runs, float width);
// Filled squares 2 × `half` wide centred on `centres` (NaN ones skipped), each in its straight
// RGBA colour of `colours` (one per centre), or all in `color` when `colours` is empty; in
// batches that fit 16-bit indices. Returns the number drawn.
std::size_t draw_squares(ImDrawList* list, std::span<const ImVec2> centres,
                         std::span<const std::array<std::uint8_t, 4>> colours, ImU32 color,
                         float half);

// One small shape at each of `centres`: `draw_one(list, centre)` draws it at the first centre,
// and the vertices and indices it wrote are copied, moved, to every other centre, so a scatter
// of thousands of markers costs one shape's geometry and a copy each. A shape that opens a new
// draw command or is too large to copy is drawn by `draw_one` at every centre instead.
struct StampMark {
    int vtx = 0, idx = 0, cmds = 0;
};
StampMark stamp_mark(const ImDrawList* list);
// Copies what was written since `mark` (drawn at `first`) to each of `rest`; false when it
// could not (the caller then draws them one by one).
bool repeat_stamp(ImDrawList* list, const StampMark& mark, ImVec2 first,
                  std::span<const ImVec2> rest);
template <class DrawOne>
void draw_stamps(ImDrawList* list, std::span<const ImVec2> centres, DrawOne&& draw_one) {
    if (centres.empty()) return;
    const StampMark mark = stamp_mark(list);
    draw_one(list, centres.front());
    if (repeat_stamp(list, mark, centres.front(), centres.subspan(1))) return;
    for (const ImVec2 c : centres.subspan(1)) draw_one(list, c);
}

}  // namespace platform
