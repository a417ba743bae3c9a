/*
 * Shows a Web Mercator map in a screen rectangle, one frame at a time. An invisible ImGui button
 * over the rectangle gathers hover, drag and release; a drag writes a new centre to the caller's
 * memory, and the plugins then draw through a projector built for that centre. The projector works
 * from offsets to the centre in world points, so a change of centre means building a new one.
 */
#include "slippy_map.hpp"

#include <cmath>

#include "base/mercator.hpp"

namespace platform {

MapProjector::MapProjector(const Rect& rect, std::array<double, 2> center_lonlat, double zoom)
    : rect_(rect), center_(center_lonlat), zoom_(zoom), size_(mercator::world_size(zoom)) {
    const std::array<double, 2> u = mercator::unit(center_lonlat[0], center_lonlat[1]);
    world_x_ = u[0] * size_;
    world_y_ = u[1] * size_;
    const ImVec2 c = rect.center();
    centre_x_ = c.x;
    centre_y_ = c.y;
}

ImVec2 MapProjector::project(double lon, double lat) const {
    return project_unit(mercator::unit(lon, lat));
}

std::array<double, 2> MapProjector::unproject(ImVec2 p) const {
    // Inverse of project_unit. With a world of 1024 points centred on 512, a point 256 right of
    // the rectangle's centre gives 768 / 1024 = 0.75.
    const double x = (world_x_ + (static_cast<double>(p.x) - centre_x_)) / size_;
    const double y = (world_y_ + (static_cast<double>(p.y) - centre_y_)) / size_;
    return mercator::position(x, y);
}

MapFrame slippy_map(const char* id, const Rect& rect, MapMemory& memory, double zoom,
                    std::array<double, 2> default_center, std::span<MapPlugin* const> plugins) {
    const std::array<double, 2> centre = memory.center.value_or(default_center);
    ImGui::SetCursorScreenPos(rect.min);
    // ImGui asserts on a zero-sized button, hence the floor of one point for a collapsed
    // rectangle.
    ImGui::InvisibleButton(id, {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)});
    MapInput input;
    input.response = last_item_response();
    // Clicks are decided further down, by how far the pointer travelled.
    input.response.clicked = false;
    const ImGuiIO& io = ImGui::GetIO();
    const auto known = [](ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (input.response.hovered && known(io.MousePos)) input.pointer = io.MousePos;
    MapProjector projector(rect, centre, zoom);
    // A drag moves the centre by the pointer's motion.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
        (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        const ImVec2 c = rect.center();
        // Dragging 10 points right makes the spot 10 points left of the middle the new centre, so
        // the map follows the pointer.
        const std::array<double, 2> moved =
            projector.unproject({c.x - io.MouseDelta.x, c.y - io.MouseDelta.y});
        memory.center = moved;
        // Rebuilt at once, so that plugins and the caller see the pan in this frame.
        projector = MapProjector(rect, moved, zoom);
    }
    // A click is a release over the map that did not drag.
    const float threshold = io.MouseDragThreshold;
    // The distance is kept squared: a threshold of 6 is compared as 36.
    if (ImGui::IsItemDeactivated() && input.response.hovered &&
        io.MouseDragMaxDistanceSqr[0] < threshold * threshold) {
        input.response.clicked = true;
        if (known(io.MousePos)) input.interact = io.MousePos;
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(rect.min, rect.max, true);
    const Painter painter(list);
    for (MapPlugin* plugin : plugins)
        if (plugin) plugin->run(painter, input, projector);
    list->PopClipRect();
    return {input, projector};
}

}  // namespace platform
