// Process-wide settings that the headless modules read: the zoom factor per mouse-wheel notch of
// the map (wheel_factor_map, declared by the map that reads it) and of the plot windows, and the
// video decoding choice (video_accel_mode, declared by the decoding that reads it). Set at start
// from the preferences; changed later by the menus and the options window; read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "map/map_window.hpp"
#include "video/video_decode.hpp"

// The plot windows' zoom factor per mouse-wheel notch, 1.01..2.
inline std::atomic<double> wheel_factor_plot{1.1};
