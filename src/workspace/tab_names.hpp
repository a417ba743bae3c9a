// The names of workspace tabs: a new tab's name and its button's label in the tab strip.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// "Panneau n" / "Panel n".
std::string default_tab_name(std::size_t number);
// The label of tab i (from 0) in the tab bar: "n·name" for the first nine, the name alone after.
std::string tab_label(std::size_t index, const std::string& name);
// The same label appended to `out`.
void append_tab_label(std::string& out, std::size_t index, std::string_view name);
// The live tab once tab `closed` of `count` tabs (at least two) is removed while `active` is
// live: the same tab when another closes (one less when it stood before it), else the smaller
// of the closed index and the new last index.
std::size_t live_tab_after_close(std::size_t count, std::size_t active, std::size_t closed);
