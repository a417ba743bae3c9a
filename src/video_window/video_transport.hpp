// The headless half of a video view's transport bar: the texts its controls show and the field
// changes their clicks make. The bar draws from these and keeps no state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "video_window/video_window_state.hpp"

struct SessionData;

// Link: toggles `linked`; linking again puts the cursor at once at the video time's session time.
void toggle_link(VideoWindow& w, const SessionData& session, double& cursor);

// The text beside the rotation icon: "{:.0}°" of the mount angle, none below 0.001 in size.
std::string mount_button_text(float mount_deg);
// A choice of the rotation menu, begun at `start`: taken when it differs from the start by more
// than 0.001 and from the window's angle by at least 0.001; true when the angle changed (every
// view's pictures must then be made again).
bool apply_mount_choice(VideoWindow& w, float start, float chosen);

// Sound: the hover text and whether the icon is drawn in the alert colour; a click toggles the
// sound and clears the kept error so the output is opened again.
struct SoundButton {
    std::string hover;
    bool alert = false;
};
SoundButton sound_button(const VideoWindow& w);
// Whether the icon is drawn in the alert colour (the sound is on and its output failed).
bool sound_alert(const VideoWindow& w);
void toggle_sound(VideoWindow& w);

// Level: toggles levelling; turning it on counts as taking the angle by hand.
void toggle_level(VideoWindow& w);
// Angle lock: locks, or unlocks and counts as taking the angle by hand.
void toggle_angle_lock(VideoWindow& w);
// The .LRV button: Full when the companion was in use, else Light.
void toggle_lrv(VideoWindow& w);

// "×{}" of a speed in its shortest form (×0.25, ×1, ×4).
std::string speed_text(double speed);

// The decoding button's text: "[vendor · ]way · {width} px[ · n sautée(s)][ · émulé]", or without
// a way "{width} px…". `skipped` is the open decoder's count.
std::string decoding_button_text(std::optional<std::string_view> way,
                                 std::optional<std::string_view> vendor, std::uint32_t width,
                                 std::uint64_t skipped, bool emulated);

// A decoding detail chosen in the menu: a new one sets its width, clears `degraded`, the step
// count and the current measurement (the step still to be judged, the half cadence and giving
// up stay) and reopens every decoder at that width; the detail in force changes nothing.
void apply_quality_choice(VideoWindow& w, VideoQuality chosen);
