// The floating arrangement of a tab's data windows: placements kept as fractions of the central
// area (so windows keep their share when the main window is resized, and a workspace file
// restores them in proportion), the "Tile windows" grid, and edge snapping while a window is
// moved or resized. Headless: the windows' frames apply the requested rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "plots/window_frame_records.hpp"

// A rectangle in screen points.
struct FloatRect {
    float left = 0, top = 0, width = 0, height = 0;

    float right() const { return left + width; }
    float bottom() const { return top + height; }
    friend bool operator==(const FloatRect&, const FloatRect&) = default;
};

// A one-frame placement order for a floating frame; the frame clears it once applied.
struct FloatRequest {
    enum State : std::uint8_t { None, Position, PositionAndSize };
    State state = None;
    float x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const FloatRequest&, const FloatRequest&) = default;
};

// The floating placement every plot window and the map view hold.
struct FloatPlacement {
    std::optional<std::array<float, 4>> relative;  // x, y, width, height, fractions of the area
    std::optional<std::array<float, 4>> pending;   // from a workspace file, taken next frame
    FloatRequest requested;
};

// What the application keeps between frames for the arrangement.
struct FloatingState {
    std::optional<FloatRect> previous_area;
    std::uint32_t mosaic_frames = 0;  // frames during which the grid is still to be applied
};

// "Mosaïque" / "Tile windows": asks for the grid on the next three frames.
void request_tile_windows(FloatingState& state);

// The per-frame step in floating mode, before the windows are drawn: pending placements are
// taken, every placement is applied again in proportion when the area moved or was resized by
// more than half a point, and the grid is laid while asked for (plot windows in order, then the
// map). `map` may be null.
void place_floating_windows(FloatingState& state, const FloatRect& area,
                            std::span<FloatPlacement* const> windows, FloatPlacement* map,
                            FrameMargins margins);

// The rectangle a relative placement gives in an area: at least 60 × 40 points.
FloatRect rect_from_relative(const FloatRect& area, const std::array<float, 4>& relative);

// A plot window as drawn this frame: its rectangle and whether the user is moving it.
struct ShownWindow {
    FloatPlacement* placement = nullptr;
    FloatRect rect;
    bool moving = false;
};

// After the floating windows are drawn: a window moved within 10 points of an edge of the area or
// of another shown window is asked to sit on it; a window resized by its right or bottom edge
// within 10 points of such a line is asked to reach it. The request takes effect next frame.
void snap_floating_windows(const FloatRect& area, std::span<ShownWindow> shown,
                           FrameMargins margins);

// Records the placement of each shown window from the rectangle it took this frame.
void record_relative_rects(const FloatRect& area, std::span<const ShownWindow> shown);
