// The numeric entry widgets of the plot menus: the drag field (drag sideways, double-click or
// Ctrl+click to type) showing its number through the French typography, and number_field, a
// label and a small text box that commits when it loses focus. Both read typed text with
// parse_field_number, so a decimal comma and the minus sign are taken.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

// The options of a drag field: suffix after the number, change per point dragged, inclusive
// bounds (none: unbounded), and the decimals shown (none: up to six, trailing zeros dropped).
struct DragOptions {
    std::string_view suffix;
    float speed = 1.0f;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<int> decimals;
};

// A drag field identified by `id` within the current ID scope; true when the value changed.
bool drag_field(const char* id, double& value, const DragOptions& options, float width = 90.0f);

// A label, then a 76-point text box; `key` is the text that with the enclosing ID scope
// identifies the field (the caller gives its own ids, "shfix_min" and the window id …). The
// typed text lives in temporary memory while the box is focused. True when the bound value was
// changed (a parsed number that differs from it, at focus loss).
bool number_field(std::string_view key, std::string_view label, double& value);

// A single-line text box editing `text`, `width` points wide, with a greyed hint while empty;
// true when edited this frame. With `caret_to_end`, the caret is put after the text with nothing
// selected in each frame the box holds the keyboard (for the frame it takes it from a focus
// request, which would select it all).
bool text_box(const char* id, std::string& text, std::string_view hint, float width,
              bool caret_to_end = false);

// The characters typed this frame, for a box that asked for the keyboard and does not hold it
// yet: appended to `text` and taken out of the frame's input, so that no key is lost while the
// focus comes (a frame is drawn only when an event comes). True when it took some.
bool take_typed_characters(std::string& text);

// Per-identifier temporary texts of the current ImGui context (the toolkit's storage holds no
// strings): none when nothing is kept under `id`.
std::string* temp_text(ImGuiID id);
std::string& temp_text_or(ImGuiID id, std::string_view initial);
void drop_temp_text(ImGuiID id);
