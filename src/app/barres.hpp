// The frame's bars: the status bar along the bottom edge (split-mode keys, the reference-time
// prompt, or the open file, its size, the cursor time, the notice, the status message, the
// product and the UI zoom control) and the empty-state text of the central area.
#pragma once

#include <optional>
#include <string>

#include "base/i18n.hpp"
#include "session/data.hpp"

class App;

// Height of the status bar, points.
inline constexpr float kStatusBarHeight = 26.0f;

// The status bar's file name: the last component of `source` when it is a name, else the whole
// source text.
std::string status_file_name(const SessionData& session);
// The most values any channel holds (the common time base's length without channels).
std::size_t status_sample_count(const SessionData& session);
// "· {} échantillons · {} canaux" / "· {} samples · {} channels": status_sample_count, then the
// channel count.
std::string status_size_text(const SessionData& session);
// "t = {} s" with the cursor time in three decimals.
std::string status_cursor_text(double cursor_time, bool is_english);

// Draws the bottom panel "xelo_status_bar" (26 points high, palette colour 9). Its only effects
// on the application: a click on the status message dismisses it; a change of the zoom control
// changes App.settings and saves the preferences.
void status_bar_panel(App& app);

// "Aucune donnée.  « Ouvrir fichier… » en haut à gauche." / "No data.  “Open file…” at the top
// left.", centred in the current window.
void empty_state_text();
