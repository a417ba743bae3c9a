// The GPS map window: its body (title row, picking prompts, the fit to the track, following the
// car, the map with its track layer, the wheel zoom about the pointer, the picked points), the
// floating frame, and the look-ups the body makes every frame.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "map/ui/map_layer.hpp"
#include "session/data.hpp"
#include "map/map_window.hpp"
#include "platform/gui/painter.hpp"

// The sample nearest to t in ascending times (a tie to the earlier one, the first before and
// the last after them); none for no times.
std::optional<std::size_t> cursor_sample(std::span<const double> times, double t);

// The car's heading at t along the track (from the points three samples before and after),
// turned by the view's slip channel when it has a finite value; none without silhouette, without
// samples or for a car standing still.
std::optional<double> track_heading(const MapView& view, const SessionData* session, double t);

// The samples [j, i) of the track inside the period the time windows show, when it is a strict
// part of the track (0.5 % of the track's time is given at each end) and holds two samples.
std::optional<std::pair<std::size_t, std::size_t>> highlight_range(
    std::span<const double> times, const std::optional<std::pair<double, double>>& period);

// The zoom that fits the bounds into a map of w × h points, between 2 and 18; none for a NaN.
std::optional<double> fit_zoom(const GpsTrack& track, float w, float h);

// This frame's wheel input: notches (lines) and the pinch factor (1 without one).
std::pair<double, double> wheel_zoom_input();

// Zooms by dz about the screen point `pointer` of the map `rect`: the position under it stays
// under it. The zoom stays within 0..26.
void zoom_about(MapView& view, const platform::Rect& rect, ImVec2 pointer, double dz);

// The body of the map in `area` (the floating window's content or a tile pane).
void map_window_body(MapView& view, const platform::Rect& area, const SessionData* session,
                     double cursor_time);

// The floating map window within the screen area; its outer rectangle when it was shown.
std::optional<std::array<float, 4>> show_map_window(MapView& view, const SessionData* session,
                                                    const platform::Rect& screen,
                                                    double cursor_time);

