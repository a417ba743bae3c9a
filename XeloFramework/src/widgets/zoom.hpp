// The interface scale in eleven fixed steps from half size to double size, and every way of
// moving along them: the keyboard shortcuts, the three palette commands, the compact control of
// the status bar and three menu rows. Each changes `Settings::scale` in place and tells the caller
// whether it changed (by more than ZOOM_TOLERANCE), so that the caller saves the preferences; the
// theme application hands the new scale to the toolkit.
//
// A scale that is not finite counts as 1 here, as the theme applies it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/keys.hpp"
#include "theme.hpp"
#include "widgets/command_palette.hpp"

inline constexpr std::array<float, 11> ZOOM_STEPS = {0.5f, 0.67f, 0.75f, 0.8f,  0.9f, 1.0f,
                                                     1.1f, 1.25f, 1.5f,  1.75f, 2.0f};
// Two scales closer than this are the same scale.
inline constexpr float ZOOM_TOLERANCE = 0.001f;

// The first step above scale + ZOOM_TOLERANCE, else 2.
float step_up(float scale);
// The last step below scale − ZOOM_TOLERANCE, else 0.5.
float step_down(float scale);

enum class ZoomKey { None, In, Out, Reset };

// Looks, among this frame's key presses with Ctrl (Shift and Alt ignored), for 0 (reset), Plus
// (zoom in), Equals (zoom in) and Minus (zoom out), in this order, each on the main keys or the
// keypad; the first found gives the result and every press of it with Ctrl is removed from the
// input. The keys after it are left alone.
ZoomKey zoom_shortcut_key(platform::KeyQueue& keys = platform::frame_keys());

// Applies the shortcut of this frame: zoom in steps up, zoom out steps down, reset sets 1.
// Returns whether the scale changed.
bool zoom_shortcuts(Settings& settings, platform::KeyQueue& keys = platform::frame_keys());

// The palette's three commands "xelo.zoom.in", "xelo.zoom.out", "xelo.zoom.reset", in `section`.
std::vector<Command> zoom_commands(std::string_view section);

// Runs a zoom command by its id: true for the three zoom ids (changed or not), false and nothing
// done for any other.
bool run_zoom_command(std::string_view id, Settings& settings);

// The scale as a percentage of the nearest whole number: "110 %" in French (a no-break space
// before the sign), "110%" in English.
std::string zoom_percent_text(float scale);

// The status bar's control: the zoom-out icon button, the percentage button (back to 1) and the
// zoom-in icon button, side by side, each with its hover text; the end buttons are disabled at
// their end of the range. Returns whether a click changed the scale.
bool zoom_control(Settings& settings);

// Three menu rows: zoom in, zoom out (each disabled at its end of the range) and actual size with
// the percentage. Returns whether a click changed the scale.
bool zoom_menu_items(Settings& settings);
