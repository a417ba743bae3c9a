// The GNSS correction window: the session section, the public-network and own-box base sections,
// the job rows, the log and the result summaries, drawn over the headless state of rtk_window.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "gnss/gnss.hpp"
#include "gnss/rtk_window.hpp"

namespace dialogs {
struct OpenRequest;
}

// Shows an open dialog for an RTCM file; `base` tells whether the answer is the base's file or
// the rover's. The answer comes in a later frame (the dialog runs beside the window).
using AskRtcmFile = std::function<void(const dialogs::OpenRequest& request, bool base)>;

// One frame of the window while `window_open` is set: the state is prepared for the session and
// the jobs are polled, then the window is drawn. The channels of a result turned into channels in
// this frame (present in that frame only).
std::optional<std::vector<CorrectedChannel>> show_rtk_window(RtkWindowState& state,
                                                             const SessionData& session,
                                                             const AskRtcmFile& ask_file);

// The window's contents inside an open ImGui window; the channels of this frame's result.
std::optional<std::vector<CorrectedChannel>> rtk_window_body(RtkWindowState& state,
                                                             const SessionData& session,
                                                             const AskRtcmFile& ask_file);
