/*
 * Copies ImGui's last-item state, which the next item submitted overwrites.
 */
#include "response.hpp"

#include <imgui_internal.h>

namespace platform {

Response last_item_response() {
    Response r;
    r.id = ImGui::GetItemID();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    // False inside the rectangle too while a popup or another active item blocks it.
    r.hovered = ImGui::IsItemHovered();
    r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    return r;
}

}  // namespace platform
