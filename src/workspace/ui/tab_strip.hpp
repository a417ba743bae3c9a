// The workspace tab strip: one button per tab (click to make it live, double-click to rename),
// a close control per tab while there are two or more, "+" for a new tab, and Alt with a digit
// to recall one of the first nine tabs. Each tab keeps its windows, map and tile tree while
// another is live.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/gui/keys.hpp"
#include "platform/gui/painter.hpp"
#include "workspace/ui/live_workspace.hpp"

// Moves the live windows, map and tile tree into the active tab's record, leaving them empty.
void stash_active_tab(Workspace& ws);
// Makes tab n live: its stored windows, map and tile tree move into the live slots.
void activate_tab(Workspace& ws, std::size_t n);

// What the strip reported in a frame.
struct TabStripReport {
    std::optional<std::size_t> activate;
    std::optional<std::size_t> start_rename;
    bool rename_finished = false;
    std::optional<std::size_t> close;
    bool new_tab = false;
};
// Applies the reports in their fixed order: start renaming, rename finished (the trimmed text,
// unless blank, names the tab), make a tab live, a new tab "Panneau n" / "Panel n" (n the new
// count) with nothing in it, close a tab (only with two or more); each switch ends a rename.
void apply_tab_strip(Workspace& ws, const TabStripReport& report);

// Alt with 1..9 (the first pressed, in that order) makes that tab live when it exists and is not
// already; nothing while a widget holds the keyboard.
void tab_keys(Workspace& ws, platform::KeyQueue& keys, bool text_focus);

// The strip's height in points.
float tab_strip_height();
// Draws the strip, panel "tab_bar", at the top of `free` (the work area the side panes leave to
// the central area), and applies what it reported.
void tab_strip_panel(Workspace& ws, const platform::Rect& free);
