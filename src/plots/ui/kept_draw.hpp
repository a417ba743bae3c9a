// Drawing through a KeptDrawing: the first frame under a key draws into a list of its own and
// keeps what it wrote as a kept mesh; every frame adds that mesh to the draw list, where the
// renderer draws it from its own buffer.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <memory>

#include "base/key64.hpp"
#include "plots/kept_drawing.hpp"
#include "platform/gui/kept_mesh.hpp"

// Draws through `draw(list)` into `dl`, from the geometry kept in `kept` when it was drawn under
// the same `key` (what the drawing depends on) and draw list set-up. A list that takes no vertex
// offset is drawn into directly, and so is a second drawing of the same `kept` in one frame
// under another key.
template <class Draw>
void draw_kept(ImDrawList* dl, KeptDrawing& kept, std::uint64_t key, Draw&& draw) {
    if ((dl->Flags & ImDrawListFlags_AllowVtxOffset) == 0) {
        draw(dl);
        return;
    }
    const ImDrawListSharedData* data = dl->_Data;
    const std::uint64_t full = XyKey64{}
                                   .integer(key)
                                   .integer(reinterpret_cast<std::uintptr_t>(data))
                                   .number(data->TexUvWhitePixel.x)
                                   .number(data->TexUvWhitePixel.y)
                                   .number(data->CurveTessellationTol)
                                   .integer(static_cast<std::uint64_t>(dl->Flags))
                                   .number(dl->_FringeScale)
                                   .value();
    if (!kept.mesh) kept.mesh = std::make_shared<platform::KeptMesh>();
    platform::KeptMesh& mesh = *kept.mesh;
    if (!kept.valid || !mesh.holds(full)) {
        if (mesh.added_this_frame()) {
            draw(dl);
            return;
        }
        const platform::RecordingList tmp(dl);
        draw(tmp.list());
        mesh.take(*tmp.list(), full);
        kept.valid = true;
    }
    mesh.add_to(dl);
}
