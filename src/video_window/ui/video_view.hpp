// One view of the video window, drawn in a tile pane or a floating window: the transport bar,
// the seek row, then the picture (the window's own, or the grid of compared-lap lanes).
#pragma once

#include <cstdint>

#include "platform/gui/painter.hpp"
#include "video_window/video_window_state.hpp"

struct SessionData;

// What the bar's view buttons asked of the pane.
enum class ViewRequest : std::uint8_t { None, Close, AddView };

// Draws the view `view_id` of the window into `area`; `cursor` is the shared cursor on the
// session's axis (moved by the seek row and by starting play at an end). No such view: nothing
// drawn, no request.
ViewRequest video_view(VideoWindow& w, const platform::Rect& area, const SessionData& session,
                       double& cursor, std::uint64_t view_id);

// Frees a view's picture and lane textures (for a closed view, or pictures to be made again).
void release_view_textures(VideoView& v);
