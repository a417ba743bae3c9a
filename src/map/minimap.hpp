// The mini-map's headless side: the window's state (kept in the workspace), the 2000-point
// outline of the track and its cache key, the equal-scale fit of the outline into the window,
// the window's size, placement and anchoring to the screen's bottom-right corner, the
// transparent frame's timer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "session/session.hpp"

using LatLon = std::array<double, 2>;

// What the mini-map's outline was built from: the session's source text, the position channels
// and the length of the session's time base.
struct MinimapOutlineKey {
    std::string source;
    std::string lat;
    std::string lng;
    std::size_t samples = 0;

    friend bool operator==(const MinimapOutlineKey&, const MinimapOutlineKey&) = default;
};

// The mini-map window's state: what the workspace file keeps (open, transparent, rect), the
// restore's placement request and counter, and what lives only in memory.
struct MinimapState {
    bool open = false;
    bool transparent = false;
    std::optional<std::array<float, 4>> rect;  // left, top, right, bottom
    std::array<float, 4> requested{0, 0, 220, 160};
    std::uint64_t generation = 0;
    // Run-time only.
    std::vector<std::array<double, 2>> outline;  // [lat, lon], at most 2000 points
    std::optional<MinimapOutlineKey> outline_key;
    bool frame_visible = false;                       // in transparent mode, shown for a while
    std::optional<double> last_activity;              // seconds of the repaint clock
    std::optional<std::array<float, 2>> anchor_offset;  // to the screen's bottom-right corner
    std::uint64_t placed_generation = 0;  // the restore whose placement was applied
};

// The number of points of a resampled outline.
inline constexpr std::size_t kOutlinePoints = 2000;

// The points at ⌊i·L/(n−1)⌋ for i < n−1, then the last one: n points, when 1 < n < L; the list
// unchanged otherwise.
std::vector<LatLon> resample_track(const std::vector<LatLon>& points, std::size_t n);

// Rebuilds the outline (track_for_session resampled to 2000 points) when a session is given and
// the key (source, channels, time-base length) differs or none is stored; without a session the
// outline stays. True when it was rebuilt.
bool refresh_minimap_outline(MinimapState& state, const SessionData* session, std::string_view lat,
                             std::string_view lng);

// The outline drawn north up at equal scale in a content area shrunk by 8 points on each side:
// longitudes shrink by k = max(cos(mid latitude), 1e-6), the latitude taken in radians.
struct OutlineFit {
    double k = 1.0;
    double scale = 1.0;
    double mid_lat = 0.0;
    double mid_lon = 0.0;
    double cx = 0.0;
    double cy = 0.0;

    // The screen point of [lat, lon].
    std::array<float, 2> project(double lat, double lon) const {
        return {static_cast<float>(cx + scale * k * (lon - mid_lon)),
                static_cast<float>(cy - scale * (lat - mid_lat))};
    }
};
// None for an empty outline. `area` is left, top, right, bottom.
std::optional<OutlineFit> fit_outline(const std::vector<LatLon>& outline,
                                      const std::array<float, 4>& area);

// The first size: the screen's available size less 24 points, between 80 × 60 and 220 × 160.
std::array<float, 2> minimap_default_size(const std::array<float, 2>& available);

// The one-time placement of a restore: position and size at the bottom-right corner of `screen`
// (left, top, right, bottom), 12 points from both edges, the size of `requested` (left, top,
// right, bottom) kept between 80 × 60 and the screen less 24 points.
std::pair<std::array<float, 2>, std::array<float, 2>> minimap_restore_placement(
    const std::array<float, 4>& screen, const std::array<float, 4>& requested);

// Each frame while no window is dragged: the screen's bottom-right corner less the anchor offset
// (12, 12 without one) less the window's size (its last rectangle's, else 220 × 160), never
// beyond the screen's top-left corner.
std::array<float, 2> minimap_anchored_position(const MinimapState& state,
                                               const std::array<float, 4>& screen);

// While the user drags the window: its offset to the screen's bottom-right corner, at least 0.
std::array<float, 2> minimap_anchor_offset(const std::array<float, 4>& screen,
                                           const std::array<float, 4>& window);

// The frame's timer at `now` (seconds): hovering marks activity; in transparent mode a shown frame
// stays 1.5 s after the last activity, then hides. The instant a repaint is wanted, when one is.
std::optional<double> minimap_frame_timer(MinimapState& state, double now, bool hovered);
