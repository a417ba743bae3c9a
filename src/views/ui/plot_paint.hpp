// Texts painted straight into a plot's draw list: the monospace face at a size, and a text placed
// by an anchor point.
#pragma once

#include <imgui.h>

#include <string_view>

#include "platform/gui/color.hpp"
#include "platform/gui/painter.hpp"

// The monospace face at `size`, else the current font (a context without our fonts).
ImFont* mono_font(float size);

// Paints `text` as it stands (already through plot_text) in the monospace face at `size`, its
// `anchor` corner or middle at `pos`; returns its rectangle. Nothing is painted for an empty text
// or a transparent colour.
platform::Rect paint_mono(ImDrawList* dl, ImVec2 pos, platform::Align2 anchor,
                          std::string_view text, float size, platform::Color32 colour);
