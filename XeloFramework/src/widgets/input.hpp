// The search field of the program's lists: a framed single-line text input with a search icon
// and, while it holds text, a button that empties it.
#pragma once

#include <string>
#include <string_view>

#include "platform/gui/response.hpp"

// The response of the text input itself.
struct TextFieldResponse : platform::Response {
    bool changed = false;    // the text changed in this frame (typing, or the clear button)
    bool has_focus = false;  // the input holds the keyboard focus
};

// A frame filled with colour 11, with a 1-point border in colour 16 (radius 4, margins 8, 8, 0,
// 0), holding a row as wide as the available width and 24 points high: the "search" icon
// (13 × 13, colour 21), the input bound to `text` showing `hint` while the text is empty, and,
// only while the text is not empty, an icon button "x" (colour 21) at the right end; the input
// is then 24 points narrower. A click on that button empties the text and gives the keyboard
// focus back to the input. Identified by "xelo_text_field" (PushID for two fields in a window).
TextFieldResponse text_field(std::string& text, std::string_view hint);
