// Drawing through a KeptDrawing: the first frame under a key draws into a list of its own and
// keeps what it wrote; a frame under the same key copies that in.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kept_drawing.hpp"
#include "xy_window.hpp"

// Draws through `draw(list)` into `dl`, from the geometry kept in `kept` when it was drawn under
// the same `key` (what the drawing depends on) and draw list set-up: such a frame copies the kept
// vertices and indices, each piece under its own vertex offset. A list that takes no vertex
// offset is drawn into directly.
template <class Draw>
void draw_kept(ImDrawList* dl, KeptDrawing& kept, std::uint64_t key, Draw&& draw) {
    static_assert(sizeof(ImDrawIdx) == sizeof(std::uint16_t));
    static_assert(sizeof(ImDrawVert) == sizeof(KeptDrawing::Vertex));
    static_assert(offsetof(ImDrawVert, col) == offsetof(KeptDrawing::Vertex, colour));
    static_assert(std::is_trivially_copyable_v<ImDrawVert> &&
                  std::is_trivially_copyable_v<KeptDrawing::Vertex>);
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
    if (!kept.valid || kept.key != full) {
        ImDrawList tmp(data);
        tmp._ResetForNewFrame();
        tmp.Flags = dl->Flags;
        tmp._FringeScale = dl->_FringeScale;
        draw(&tmp);
        kept.vertices.resize(static_cast<std::size_t>(tmp.VtxBuffer.Size));
        kept.indices.resize(static_cast<std::size_t>(tmp.IdxBuffer.Size));
        if (tmp.VtxBuffer.Size > 0)
            std::memcpy(static_cast<void*>(kept.vertices.data()), tmp.VtxBuffer.Data,
                        kept.vertices.size() * sizeof(ImDrawVert));
        if (tmp.IdxBuffer.Size > 0)
            std::memcpy(kept.indices.data(), tmp.IdxBuffer.Data,
                        kept.indices.size() * sizeof(ImDrawIdx));
        // One piece per vertex offset: its vertices up to the next offset, its commands'
        // indices (consecutive in the buffer).
        kept.pieces.clear();
        for (int k = 0; k < tmp.CmdBuffer.Size;) {
            const unsigned offset = tmp.CmdBuffer[k].VtxOffset;
            KeptDrawing::Piece piece;
            int e = k;
            for (; e < tmp.CmdBuffer.Size && tmp.CmdBuffer[e].VtxOffset == offset; ++e)
                piece.indices += tmp.CmdBuffer[e].ElemCount;
            const unsigned end = e < tmp.CmdBuffer.Size ? tmp.CmdBuffer[e].VtxOffset
                                                        : static_cast<unsigned>(tmp.VtxBuffer.Size);
            piece.vertices = end - offset;
            kept.pieces.push_back(piece);
            k = e;
        }
        kept.key = full;
        kept.valid = true;
    }
    std::size_t v = 0, ix = 0;
    for (const KeptDrawing::Piece& piece : kept.pieces) {
        if (piece.indices > 0 && piece.vertices > 0) {
            dl->_CmdHeader.VtxOffset = static_cast<unsigned>(dl->VtxBuffer.Size);
            dl->_OnChangedVtxOffset();
            dl->PrimReserve(static_cast<int>(piece.indices), static_cast<int>(piece.vertices));
            std::memcpy(static_cast<void*>(dl->_VtxWritePtr), kept.vertices.data() + v,
                        piece.vertices * sizeof(ImDrawVert));
            std::memcpy(dl->_IdxWritePtr, kept.indices.data() + ix,
                        piece.indices * sizeof(ImDrawIdx));
            dl->_VtxWritePtr += piece.vertices;
            dl->_IdxWritePtr += piece.indices;
            dl->_VtxCurrentIdx += piece.vertices;
        }
        v += piece.vertices;
        ix += piece.indices;
    }
}
