// The records of the curves and of the view settings that the plot modules, the views and the
// reports share with the window record (windows/plot_records.hpp): how the curves share the
// vertical space, a curve's scale and reference lines, the window kinds, the enumerations of the
// cursor, the x axis, the segments, the X/Y drawing and the trend statistic, and the first two
// runs of the window settings table. Their JSON forms are in windows/plot_records.hpp.
#pragma once

#include <cstdint>

// How the curves share the vertical space and scale. `SharedFixed` carries `min` and `max`.
struct YLayout {
    enum Kind : std::uint8_t { SharedAuto, SharedAutoVisible, SharedFixed, Overlay, Lanes, Manual };
    Kind kind = Overlay;
    double min = 0.0;  // SharedFixed only
    double max = 1.0;

    friend bool operator==(const YLayout& a, const YLayout& b) {
        return a.kind == b.kind && (a.kind != SharedFixed || (a.min == b.min && a.max == b.max));
    }
};

// A curve's own scale in the Overlay and Lanes layouts. `Fixed` carries `min` and `max`.
struct CurveYMode {
    enum Kind : std::uint8_t { AutoFull, AutoVisible, Fixed };
    Kind kind = AutoFull;
    double min = 0.0;  // Fixed only
    double max = 1.0;

    friend bool operator==(const CurveYMode& a, const CurveYMode& b) {
        return a.kind == b.kind && (a.kind != Fixed || (a.min == b.min && a.max == b.max));
    }
};

// One horizontal reference line of a curve. `Custom` carries its value.
struct RefLine {
    enum Kind : std::uint8_t { Min, Max, Avg, Custom };
    Kind kind = Min;
    double value = 0.0;  // Custom only

    friend bool operator==(const RefLine& a, const RefLine& b) {
        return a.kind == b.kind && (a.kind != Custom || a.value == b.value);
    }
};

enum class CursorMode : std::uint8_t {
    Vertical,
    Horizontal,
    Intersection,
    MultipleCross,
    SingleCross
};
enum class ValueMode : std::uint8_t { Right, Left, Follow };
enum class XAxis : std::uint8_t { Time, Distance, Position };
enum class SegMode : std::uint8_t { Sectors, Corners, Step };
enum class XyMode : std::uint8_t { Graph, Smooth, Percent };
enum class XyMarker : std::uint8_t { Circle, Diamond, Square, Cross, Plus, Asterisk };
enum class TrendStat : std::uint8_t { Max, Min, Avg, Range };

// The kind of a plot window (its row of windows/window_kinds.hpp).
enum class PlotKind : std::uint8_t {
    Time,
    Xy,
    Table,
    Histogram,
    Psd,
    Rainfall,
    Xyz,
    Gg,
    Bars,
    Gauge,
    Value,
    LapReport,
    CornerReport,
    DeltaReport,
    SessionStats,
    Trend
};

// The first two runs of the window settings table (windows/plot_records.hpp): the view settings
// of every kind, then those of the X/Y window and of the 3D time view, each
// X(type, name, value of a new window).
#define OSTRALE_WINDOW_VIEW_SETTINGS(X)                               \
    X(CursorMode, cursor_mode, CursorMode::Vertical)                  \
    X(ValueMode, value_mode, ValueMode::Right)                        \
    X(double, step_ms, 10.0)                                          \
    X(bool, snap_auto, false)                                         \
    X(bool, show_minmax, false)                                       \
    X(bool, linked, true)                                             \
    X(bool, x_dist, false) /* true exactly when x_axis is Distance */ \
    X(XAxis, x_axis, XAxis::Time)                                     \
    X(bool, delta_rezero, true)                                       \
    X(bool, lap_bands, true)
#define OSTRALE_WINDOW_XY_SETTINGS(X)        \
    X(bool, fx3d, false)                     \
    X(float, fx3d_yaw, 0.55f)                \
    X(float, fx3d_pitch, 0.35f)              \
    X(float, fx3d_zoom, 1.0f)                \
    X(XyMode, xy_mode, XyMode::Graph)        \
    X(bool, xy_points, false)                \
    X(XyMarker, xy_marker, XyMarker::Circle) \
    X(float, xy_point_radius, 2.0f)          \
    X(bool, xy_point_filled, true)
// A member with the value of a new window.
#define OSTRALE_DECLARE_SETTING(type, name, init) type name = init;
