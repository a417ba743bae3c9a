// Live plot windows and curves turned into their workspace records and back. Curves are kept by
// channel name, so a workspace written with one recording reopens with another recording of the
// same logger; what cannot be found in the session is left out on the way back.
#pragma once

#include <cstdint>
#include <optional>

#include "session/data.hpp"
#include "windows/plot_records.hpp"
#include "windows/plot_window.hpp"

// The record of a curve: the name of the channel at its index in `session` (empty when the
// index is out of range) and every setting; the computed values are not kept.
CurveConfig curve_to_config(const SessionData& session, const PlotCurve& curve);
// The same written over `r`, every field set, its storage reused (a frame's snapshot into a kept
// record allocates nothing when nothing changed).
void curve_to_config(const SessionData& session, const PlotCurve& curve, CurveConfig& r);

// A curve on the first channel of `session` whose name equals the record's text byte for byte
// (no source-prefix rule), with the record's colour, filter and settings, its values computed.
// None when no channel has that name (an empty name included).
std::optional<PlotCurve> curve_from_config(const SessionData& session, const CurveConfig& record);

// The record of a window: every setting, its curves and X curves by curve_to_config in order,
// the relative rectangle as `rect`, and the four optional settings always written.
WindowConfig window_to_config(const SessionData& session, const PlotWindow& window);
// The same written over `r`, every field set, its storage reused.
void window_to_config(const SessionData& session, const PlotWindow& window, WindowConfig& r);

// A window rebuilt from its record with the next identifier of `counter` (which then grows by
// one). Curves that find no channel are left out; a Time, X/Y or Table window left without any
// curve gives none and leaves the counter alone (other kinds come back even without curves).
// `rect` becomes the pending relative rectangle; the optional settings and an empty
// `area_heights` leave the new window's values; runtime state starts as in a new window.
std::optional<PlotWindow> window_from_config(const SessionData& session, const WindowConfig& record,
                                             std::uint64_t& counter);
