// What a widget reports about itself in the frame it was drawn: its rectangle and how the
// pointer dealt with it.
#pragma once

#include <imgui.h>

namespace platform {

struct Response {
    ImGuiID id = 0;
    ImVec2 min{0, 0}, max{0, 0};  // screen rectangle, points
    bool hovered = false;
    bool clicked = false;  // the primary button went down over it in this frame

    ImVec2 size() const { return {max.x - min.x, max.y - min.y}; }
};

// The response of the last ImGui item drawn in the current window.
Response last_item_response();

}  // namespace platform
