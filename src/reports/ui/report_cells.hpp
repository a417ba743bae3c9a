// The pieces the report windows lay their tables out with: the monospace face, a text painted
// at an anchor, a fixed-size cell with its text centred, and the window body as a child region.
#pragma once

#include <imgui.h>

#include <span>
#include <string_view>
#include <vector>

#include "platform/gui/color.hpp"
#include "platform/gui/painter.hpp"

namespace report_ui {

inline constexpr float kCellH = 18.0f;

// The monospace face at `size`, else the current font.
ImFont* mono(float size);

// Paints `text` in the monospace face of `size` with its anchor at `pos`.
void paint(ImDrawList* dl, ImVec2 pos, platform::Align2 anchor, std::string_view text, float size,
           platform::Color32 colour);

// The width of `text` in the monospace face of `size`, or in the current font when `size` is 0.
float text_width(std::string_view text, float size = 0.0f);

// `text` centred in the box at (x, y), `width` × kCellH, of `dl` (monospace `size`, or the
// current font when `size` is 0); a text wider than the box is cut and ends with "…", so that it
// never runs over its neighbours.
void paint_cell(ImDrawList* dl, float x, float y, float width, std::string_view text,
                platform::Color32 colour, float size = 0.0f);

// A fixed cell at the layout cursor with `text` centred in it as paint_cell draws it, then the
// cursor on the same line.
void cell(float width, std::string_view text, platform::Color32 colour, float size = 0.0f);

// Column widths fitted to `available` points with `spacing` between columns: the natural
// widths when they fit; otherwise each column gives up room toward its least width in proportion
// to what it can give; when even the least widths do not fit, the least widths with the spacing
// narrowed as far as `least_spacing` (a natural width below its least counts as the least).
// `out` gets one width per column; returns the spacing to lay them out with.
float fit_columns(std::span<const float> natural, std::span<const float> least, float spacing,
                  float least_spacing, float available, std::vector<float>& out);

// The window body as a child region at `body`, so that every kind lays out the same in the tiles
// and in the floating windows; `inset`: a small padding inside it (a tile's body starts at the
// pane's edge). Always to be closed by ImGui::EndChild.
bool begin_body(const char* id, const platform::Rect& body, bool inset);

}  // namespace report_ui
