// The records of the curves and of the view settings that the plot modules, the views and the
// reports share with the window record (windows/plot_records.hpp): how the curves share the
// vertical space, a curve's scale and reference lines, and the enumerations of the cursor, the
// x axis, the segments, the X/Y drawing and the trend statistic. Their JSON forms are in
// windows/plot_records.hpp.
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
