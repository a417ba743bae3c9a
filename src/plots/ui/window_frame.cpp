/*
 * Builds the placement order that fits a window into an area, using margins doubled from ImGui's
 * per-side padding.
 */
#include "plots/ui/window_frame.hpp"

#include <imgui.h>

#include <algorithm>

RequestedRect maximized_rect(const platform::Rect& area, FrameMargins margins) {
    RequestedRect r;
    r.state = RequestedRect::State::PositionSize;
    r.pos = {area.min.x, area.min.y};
    // A width of 50 less margins of 16 gives 34, raised to 60, wider than the area.
    r.size = {std::max(area.width() - margins.x, 60.0f),
              std::max(area.height() - margins.y, 30.0f)};
    return r;
}

FrameMargins frame_margins() {
    const ImGuiStyle& st = ImGui::GetStyle();
    return {2 * st.WindowPadding.x, 2 * st.WindowPadding.y};
}
