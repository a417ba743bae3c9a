// The shell's side of the workspace windows: the tab strip and the tiled and floating
// arrangements of the central area, drawn over the App's live workspace with what only the shell
// holds (the active session, the video window, the time windows' frame steps, the side panes).
#pragma once

#include "platform/gui/keys.hpp"
#include "platform/gui/painter.hpp"
#include "workspace/ui/tab_strip.hpp"

class App;

// The tab strip's reports applied to the App's workspace (apply_tab_strip of tab_strip.hpp).
void apply_tab_strip(App& app, const TabStripReport& report);
// Alt with 1..9 recalls a tab of the App's workspace (tab_keys of tab_strip.hpp).
void tab_keys(App& app, platform::KeyQueue& keys, bool text_focus);
// Draws the strip at the top of the central area the side panes leave, and applies what it
// reported.
void tab_strip_panel(App& app);

// The tile tree of the App's live tab over its active session (nothing without one), then the
// time windows' frame step: what they asked is carried out, the closed ones removed.
void draw_tiled_windows(App& app, const platform::Rect& area);
// The floating windows of the App's live tab over its active session (nothing without one), then
// the time windows' frame step.
void draw_floating_windows(App& app, const platform::Rect& area);
