// Small widgets windows of every folder share: a button with an icon and a text, a button drawn
// pressed while its choice is the current one, the hover text of the last item (shown also on
// disabled items), a label with an identity of its own, and the spinner of a running job.
#pragma once

#include <string>
#include <string_view>

// A button holding a 14-point icon and a text (the text is its identity in the ID scope).
bool icon_text_button(std::string_view icon, const std::string& text);
// The same button identified by `id` (an ImGui id, "##…"), whatever its label says.
bool icon_text_button(std::string_view icon, std::string_view label, const char* id);
// A plain button drawn in the pressed colour while `selected`.
bool toggle_button(const std::string& label, bool selected);
// The hover text of the last item.
void item_tooltip(std::string_view text);
// "text###id" in a buffer every call reuses: a label shown as `text` whose identity is `id`,
// valid until the next call (for the one ImGui call that reads it).
const char* labelled(std::string_view text, std::string_view id);
// A turning arc as tall as an interaction row, beside what a running job shows.
void job_spinner();
