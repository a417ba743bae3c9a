// The PSD and rainfall windows' drawing and menus: the Welch spectrum of each curve as one line
// over a frequency axis (dB or linear) with its legend, and each curve's spectrogram as a picture
// in its own band over time with the shared cursor. What they compute is spectre.hpp.
#pragma once

#include <optional>

#include "session/data.hpp"
#include "platform/gui/painter.hpp"
#include "views/view_window_base.hpp"
#include "plots/ui/time_trace_view.hpp"

// Draws a PSD window over `rect` for one frame; the menu's calibration edit goes to
// `pending_cal`.
void draw_psd(ViewWindowBase& window, const platform::Rect& rect, const SessionData& session,
              TimeWindowEnv& env);
// The PSD window's menu, drawn inside an open popup; the calibration edit made this frame.
std::optional<ChannelCalEdit> psd_menu(ViewWindowBase& window, const SessionData& session);

// Draws a rainfall window over `rect` for one frame; a primary click moves `cursor_time`.
void draw_rainfall(ViewWindowBase& window, const platform::Rect& rect, const SessionData& session,
                   double& cursor_time, TimeWindowEnv& env);
// The rainfall window's menu, drawn inside an open popup; the calibration edit made this frame.
std::optional<ChannelCalEdit> rainfall_menu(ViewWindowBase& window, const SessionData& session);
