// What a frame showed, for the tests that drive the whole program through the X server: when the
// environment variable OSTRALE_PROBE names a file, the window shell writes there, after each
// frame that changed it, the texts the frame drew (with their places), the toolkit's windows,
// the places of a few named widgets and a few named values of the program's state. Off (the
// variable unset), every call returns at once and allocates nothing.
#pragma once

#include <string_view>

namespace probe {

// Whether OSTRALE_PROBE names a file (read once).
bool on();

// The screen rectangle of the last item drawn and whether it is active (being typed into or
// dragged), under `id`: a fixed name of the program's (never a text of the user's); `index` tells
// the rows of one list apart (-1: not a row).
void item(std::string_view id, int index = -1);

// A value of the program's state as the frame left it, under a fixed name `id`.
void value(std::string_view id, std::string_view text);

// Called by the window shell after ImGui::Render: adds the drawn texts and the windows, and
// writes the file (a temporary file renamed over it) when what it holds changed.
void end_frame(float pixels_per_point);

}  // namespace probe
