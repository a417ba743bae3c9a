// The pieces the report windows lay their tables out with: the monospace face, a text painted
// at an anchor, a fixed-size cell with its text centred, and the window body as a child region.
#pragma once

#include <imgui.h>

#include <string_view>

#include "platform/gui/color.hpp"
#include "platform/gui/painter.hpp"

namespace report_ui {

inline constexpr float kCellH = 18.0f;

// The monospace face at `size`, else the current font.
ImFont* mono(float size);

// Paints `text` in the monospace face of `size` with its anchor at `pos`.
void paint(ImDrawList* dl, ImVec2 pos, platform::Align2 anchor, std::string_view text, float size,
           platform::Color32 colour);

// A fixed cell at the layout cursor with `text` centred in it (monospace `size`, or the current
// font when `size` is 0), then the cursor on the same line.
void cell(float width, std::string_view text, platform::Color32 colour, float size = 0.0f);

// The window body as a child region at `body`, so that every kind lays out the same in the tiles
// and in the floating windows; `inset`: a small padding inside it (a tile's body starts at the
// pane's edge). Always to be closed by ImGui::EndChild.
bool begin_body(const char* id, const platform::Rect& body, bool inset);

}  // namespace report_ui
