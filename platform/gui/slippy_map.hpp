// A slippy map drawn into the current window: a centre kept between frames, a Web Mercator
// projector from positions to screen points and back (the difference to the centre is taken in
// double precision, so points stay exact at the deepest zoom), panning by dragging, and drawing
// plugins called over the map area in order. The map has no zoom gestures of its own: the caller
// changes the zoom.
#pragma once

#include <imgui.h>

#include <array>
#include <optional>
#include <span>

#include "painter.hpp"
#include "response.hpp"

namespace platform {

// What the map keeps between frames.
struct MapMemory {
    std::optional<std::array<double, 2>> center;  // [lon, lat]; none: the default centre
};

class MapProjector {
  public:
    MapProjector(const Rect& rect, std::array<double, 2> center_lonlat, double zoom);

    // A point of the unit world (mercator::unit) on screen.
    ImVec2 project_unit(const std::array<double, 2>& u) const {
        return {centre_x_ + static_cast<float>(u[0] * size_ - world_x_),
                centre_y_ + static_cast<float>(u[1] * size_ - world_y_)};
    }
    // A position [lon, lat] on screen.
    ImVec2 project(double lon, double lat) const;
    // The position [lon, lat] under a screen point.
    std::array<double, 2> unproject(ImVec2 p) const;

    const Rect& rect() const { return rect_; }
    double zoom() const { return zoom_; }
    std::array<double, 2> center() const { return center_; }

  private:
    Rect rect_;
    std::array<double, 2> center_;
    double zoom_;
    double size_;               // world size, points
    double world_x_, world_y_;  // the centre in world points
    float centre_x_, centre_y_;
};

// Where the pointer and the primary button were over the map in this frame.
struct MapInput {
    Response response;               // hovered; clicked: released without dragging
    std::optional<ImVec2> pointer;   // while hovered and known
    std::optional<ImVec2> interact;  // where the click was, when clicked
};

class MapPlugin {
  public:
    virtual ~MapPlugin() = default;
    virtual void run(const Painter& painter, const MapInput& input,
                     const MapProjector& projector) = 0;
};

// The map over `rect` at `zoom` (the widget id is hashed with the ID stack): a drag pans the
// centre; then each plugin draws, clipped to the rectangle. Returns the frame's input and the
// projector of the frame (after panning).
struct MapFrame {
    MapInput input;
    MapProjector projector;
};
MapFrame slippy_map(const char* id, const Rect& rect, MapMemory& memory, double zoom,
                    std::array<double, 2> default_center, std::span<MapPlugin* const> plugins);

}  // namespace platform
