// The video window's floating view windows: one window per view of the video window, its body
// drawn by the caller's pane, which keeps the view on the shared cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gui/painter.hpp"
#include "video_window/ui/video_view.hpp"
#include "video_window/video_window_state.hpp"

// Draws the view `view_id` into `area` and tells what its bar asked for: a function and the
// context it is called with, so that a frame builds nothing to call it.
struct VideoPane {
    ViewRequest (*draw)(void* context, const platform::Rect& area, std::uint64_t view_id) = nullptr;
    void* context = nullptr;
};

// What the floating windows asked for in one frame: the views whose window was closed (by its
// close button or the bar's), in the views' order, and whether a bar's "+" asked for a view.
struct FloatingVideoViews {
    std::vector<std::uint64_t> closed;
    bool add = false;
};

// One "Vidéo · {direction}" / "Video · {direction}" window per view of `video`, 640 × 420 at
// first, its body drawn by `pane`; the loop stops when the pane leaves no video window. The views
// are closed and added by the caller.
FloatingVideoViews floating_video_views(std::optional<VideoWindow>& video, const VideoPane& pane);
