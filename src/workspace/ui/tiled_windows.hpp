// The tiles arrangement of the live plot windows: the active tab's tile tree (rebuilt as a grid
// whenever the set of panes changes), each pane with its header (title, close control) and body,
// keyboard focus between panes (Alt with the arrows), and maximising the focused one (Alt+Enter).
#pragma once

#include "platform/gui/painter.hpp"

class App;

// Prepares the tree, draws it in `area` of the current window, applies what the user did (tabs,
// splits, drops, closed panes) and moves the focus; closed windows are removed.
void draw_tiled_windows(App& app, const platform::Rect& area);
