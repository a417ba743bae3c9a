// Links to web pages: a text in the style's link colour that opens its address in the desktop's
// browser when clicked.
#pragma once

#include <functional>
#include <string_view>

#include "platform/gui/response.hpp"

// Opens `url` in the desktop's browser through xdg-open (started with an argument vector, never
// a shell, and not waited for). Only "https://" and "http://" addresses are opened; anything
// else is ignored.
void open_url(std::string_view url);

// Opens a local file the program wrote, given as a "file://" address, the same way (and through
// the same replacement in tests). Any other scheme is ignored.
void open_file_url(std::string_view url);

// Replaces what open_url and open_file_url do (tests record the address instead); an empty function restores
// the desktop's browser.
void set_url_opener(std::function<void(std::string_view)> opener);

// The text in the style's hyperlink colour, underlined while hovered, with the pointing hand;
// a click opens `url`. Identified by the address.
platform::Response hyperlink(std::string_view text, std::string_view url);
