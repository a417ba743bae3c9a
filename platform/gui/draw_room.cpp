/*
 * Walks the window and viewport draw lists of the current context, reserves more room in buffers
 * that are nearly full, and points the lists' write pointers at the buffers' new ends.
 */
#include "draw_room.hpp"

#include <imgui_internal.h>

namespace platform {

namespace {

template <class T>
void keep_room(ImVector<T>& v) {
    // With a capacity of 100, 75 elements change nothing and 76 reserve 152.
    if (v.Size > v.Capacity - v.Capacity / 4) v.reserve(v.Size * 2);
}

void keep_room(ImDrawList* dl) {
    if (!dl) return;
    keep_room(dl->VtxBuffer);
    keep_room(dl->IdxBuffer);
    keep_room(dl->CmdBuffer);
    // The list writes through pointers into its buffers: they follow the buffers moved.
    dl->_VtxWritePtr = dl->VtxBuffer.Data + dl->VtxBuffer.Size;
    dl->_IdxWritePtr = dl->IdxBuffer.Data + dl->IdxBuffer.Size;
}

}  // namespace

void keep_draw_list_room() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    for (ImGuiWindow* w : ctx->Windows) keep_room(w->DrawList);
    for (ImGuiViewportP* v : ctx->Viewports) {
        keep_room(v->DrawLists[0]);
        keep_room(v->DrawLists[1]);
    }
}

}  // namespace platform
