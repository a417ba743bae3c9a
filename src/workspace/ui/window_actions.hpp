// What the data windows of the central area ask of the shell while they are drawn: every move of
// the shared cursor, a channel dropped from the shell's channel list, and the drawing and closing
// of the video panes. Plain functions over one context, made by the shell, so that a frame builds
// nothing to call them.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "platform/gui/painter.hpp"
#include "session/data.hpp"
#include "video_window/ui/video_view.hpp"
#include "windows/plot_window.hpp"

struct DataWindowActions {
    void* context = nullptr;
    // Moves the shared cursor to `t` (a time that is not a finite number is refused).
    void (*set_cursor_time)(void* context, double t) = nullptr;
    // Makes the rectangle a drop target for a channel dragged from the channel list; a release
    // over it adds the channel to the window. True when a channel was added.
    bool (*channel_drop_target)(void* context, PlotWindow& window, const SessionData& session,
                                ImVec2 min, ImVec2 max) = nullptr;
    // Draws video view `view_id` in `area`; what its transport bar asked.
    ViewRequest (*video_pane)(void* context, const platform::Rect& area,
                              std::uint64_t view_id) = nullptr;
    // Closes video view `view_id`.
    void (*close_video_view)(void* context, std::uint64_t view_id) = nullptr;
};
