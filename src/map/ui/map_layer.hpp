// The track layer of the map: what the map draws over its tiles for the session — corners with
// their labels, the compared laps' tracks or the track (coloured by a channel or plain) with the
// period the time windows show, split and finish lines, the picking aids, the cars and the colour
// legend — and the position of a click while a picking mode is on. Built every frame from the
// map view; it reads the view's lists in place and draws through buffers kept across frames.
#pragma once

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "map/map_window.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/kept_mesh.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/plot_area.hpp"
#include "platform/gui/slippy_map.hpp"

// One part of a corner label and its colour.
struct LabelPart {
    std::string text;
    platform::Color32 color;
};

// Buffers the layer reuses from frame to frame.
struct TrackLayerBuffers {
    std::vector<ImVec2> screen;  // one projected polyline (a corner, a compared lap)
    // The projected track, and the track and view it was projected for.
    std::vector<ImVec2> track_screen;
    struct ProjectionKey {
        std::uint64_t revision = 0;
        std::size_t count = 0;
        double lon = NAN, lat = NAN, zoom = NAN;
        platform::Rect rect;
        bool operator==(const ProjectionKey& o) const {
            return revision == o.revision && count == o.count && lon == o.lon && lat == o.lat &&
                   zoom == o.zoom && rect.min.x == o.rect.min.x && rect.min.y == o.rect.min.y &&
                   rect.max.x == o.rect.max.x && rect.max.y == o.rect.max.y;
        }
    } projection_key;
    struct Run {                 // points [first, first + count) of one colour level
        std::size_t first = 0, count = 0;
        int level = 0;
    };
    std::vector<Run> run_list;
    std::vector<platform::PolylineRun> draw_runs;
    // What `run_list` and `draw_runs` were made from: the track's revision (0: none kept), the
    // values' count and the scale.
    struct RunsKey {
        std::uint64_t revision = 0;
        std::size_t count = 0;
        double lo = NAN, hi = NAN;
        bool operator==(const RunsKey&) const = default;
    } runs_key;
    // The track's lines (highlight and track) as last drawn, kept while their view, highlight,
    // values and scale stay.
    platform::KeptMesh track_mesh;
    std::vector<platform::Rect> labels;
    // The corner labels' parts and widths, and the legend's texts, made again only when what
    // they show (or the language or font) changes.
    struct CornerText {
        std::string name;
        std::array<std::uint8_t, 4> color{};
        std::vector<std::pair<double, std::array<std::uint8_t, 4>>> speeds;
        std::vector<LabelPart> parts;
        std::vector<float> widths;
    };
    std::vector<CornerText> corner_texts;
    std::uint8_t texts_lang = 255;
    const void* texts_font = nullptr;
    platform::Color32 texts_ink;
    struct LegendText {
        std::string name, unit;
        double lo = NAN, hi = NAN;
        std::uint8_t lang = 255;
        std::string title, lo_text, hi_text;
    } legend;
    struct Placed {
        ImVec2 anchor, centre;
    };
    std::vector<Placed> placed;
};

struct TrackLayer {
    std::optional<std::pair<std::size_t, std::size_t>> highlight;  // [start, end) into points
    std::optional<CarMarker> car;
    std::optional<Seg> finish_line;
    std::optional<std::array<double, 2>> pick_first_point;                // [lat, lon]
    std::optional<std::pair<std::string_view, std::string_view>> legend;  // name, unit
    std::span<const std::array<double, 2>> points;                        // [lon, lat]
    // The unit Web Mercator coordinates of `points`, computed when the track was built; when
    // they do not match `points` in count the points are projected one by one.
    std::span<const std::array<double, 2>> points_world;
    std::span<const ComparedTrack> corner_segments;  // [lat, lon] points, one colour each
    std::span<const double> values;
    // The identity of `points`, `points_world` and `values` (the track's revision): the track's
    // screen points are kept between frames while it, their count and the view stay the same, its
    // colour runs while it, their count and the scale do; 0 makes both again every frame.
    std::uint64_t revision = 0;
    std::span<const CarMarker> compared_markers;
    std::span<const Seg> split_lines;
    std::span<const CornerMarker> corners;
    std::optional<std::array<double, 2>>* click_out = nullptr;  // [lat, lon]
    double color_lo = 0.0;
    double color_hi = 1.0;
    bool picking = false;
    // The palette: dark or light, accent and text colours.
    bool dark = false;
    platform::Color32 accent = platform::Color32::rgb(30, 58, 138);
    platform::Color32 text = platform::Color32::rgb(12, 14, 20);
    TrackLayerBuffers* buffers = nullptr;  // required
};

// The colour of t on the five-stop gradient (t clamped to 0..1; NaN gives the first stop).
platform::Color32 gradient_color(double t);
// The colour level 0..31 of a finite value on the scale (lo, hi), hi > lo.
int colour_level(double v, double lo, double hi);
// Every channel, alpha included, times f (+0.5, truncated, at most 255).
platform::Color32 scaled_colour(platform::Color32 c, double f);
// An 8-bit RGBA colour as the painter takes it (alpha premultiplied).
platform::Color32 rgba_colour(const std::array<std::uint8_t, 4>& c);

// The level runs of a coloured track, as slices of `points`: consecutive points of one level,
// each run ending on the first point of the next level (where that run starts); a non-finite
// value ends a run and leaves a gap. Runs of fewer than two points are dropped.
void collect_level_runs(std::span<const ImVec2> points, std::span<const double> values, double lo,
                        double hi, TrackLayerBuffers& out);

// The finish line's dashes along a line of length `length` points: how many of 8 points each.
std::size_t finish_dash_count(float length);

// A legend scale value: 0 decimals from 100 up in absolute value, else 2; French minus.
std::string legend_value_text(double v);
// The legend title: the name, then the trimmed unit in parentheses when there is one.
std::string legend_title(std::string_view name, std::string_view unit);

// The parts of a corner's label into `out`: its name, each finite speed (two spaces before the
// first entry of the list, " / " before the others; 0 decimals with one entry, 1 with more),
// then " km/h" in `text` when a speed was shown.
void corner_label_parts(const CornerMarker& corner, platform::Color32 text,
                        std::vector<LabelPart>& out);
// The box of a label whose parts are `widths` wide, centred on `centre`.
platform::Rect label_rect(std::span<const float> widths, ImVec2 centre);
// Whether two rectangles overlap or touch.
bool rects_touch(const platform::Rect& a, const platform::Rect& b);

// The car silhouette at `p`, turned by `heading` (radians, clockwise from north).
void draw_car(const platform::Painter& painter, ImVec2 p, double heading, platform::Color32 colour);

// Draws the layer over the map and writes a click into click_out while picking.
void run_track_layer(TrackLayer& layer, const platform::Painter& painter,
                     const platform::MapInput& input, const platform::MapProjector& projector);

// The layer as the map's drawing plugin.
class TrackLayerPlugin final : public platform::MapPlugin {
  public:
    explicit TrackLayerPlugin(TrackLayer& layer) : layer_(layer) {}
    void run(const platform::Painter& painter, const platform::MapInput& input,
             const platform::MapProjector& projector) override {
        run_track_layer(layer_, painter, input, projector);
    }

  private:
    TrackLayer& layer_;
};
