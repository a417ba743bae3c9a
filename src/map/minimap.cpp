/*
 * Turns a session's track into a drawable outline and works out where the mini-map window sits and
 * when its frame hides. refresh_minimap_outline caches a thinned track in MinimapState, and
 * fit_outline then derives the transform that OutlineFit::project applies to its points. Placement
 * goes through one stored distance: minimap_anchor_offset measures it during a drag and
 * minimap_anchored_position turns it back into a position. Nothing here draws, and only the
 * outline refresh and the frame timer modify the state.
 */
#include "map/minimap.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "map/map_window.hpp"

namespace {

constexpr float kMargin = 12.0f;
constexpr std::array<float, 2> kLastSize{220.0f, 160.0f};

}  // namespace

std::vector<LatLon> resample_track(const std::vector<LatLon>& points, std::size_t n) {
    const std::size_t len = points.size();
    if (!(n > 1 && n < len)) return points;
    // With 10 points and n = 4 the step is 10/3, so the loop takes indices 0, 3 and 6 and the
    // final push adds index 9. Dividing by n - 1 leaves the last slot for the true end of the
    // track.
    const double step = static_cast<double>(len) / static_cast<double>(n - 1);
    std::vector<LatLon> out;
    out.reserve(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto k = static_cast<std::size_t>(std::floor(step * static_cast<double>(i)));
        out.push_back(points[std::min(k, len - 1)]);
    }
    out.push_back(points.back());
    return out;
}

bool refresh_minimap_outline(MinimapState& state, const SessionData* session, std::string_view lat,
                             std::string_view lng) {
    if (!session) return false;
    // Compared in place: a steady frame copies nothing.
    const auto& k = state.outline_key;
    // All four parts must match to keep the cached outline; resetting outline_key forces a rebuild
    // on the next call that has a session.
    if (k && k->source == session->source && k->lat == lat && k->lng == lng &&
        k->samples == session->time.size())
        return false;
    state.outline = resample_track(track_for_session(*session, lat, lng), kOutlinePoints);
    state.outline_key =
        MinimapOutlineKey{session->source, std::string(lat), std::string(lng), session->time.size()};
    return true;
}

std::optional<OutlineFit> fit_outline(const std::vector<LatLon>& outline,
                                      const std::array<float, 4>& area) {
    if (outline.empty()) return std::nullopt;
    double lat_min = INFINITY, lat_max = -INFINITY, lon_min = INFINITY, lon_max = -INFINITY;
    for (const LatLon& p : outline) {
        lat_min = std::min(lat_min, p[0]);
        lat_max = std::max(lat_max, p[0]);
        lon_min = std::min(lon_min, p[1]);
        lon_max = std::max(lon_max, p[1]);
    }
    OutlineFit f;
    f.mid_lat = (lat_min + lat_max) / 2.0;
    f.mid_lon = (lon_min + lon_max) / 2.0;
    // A degree of longitude narrows with the cosine of latitude: at 60° k is 0.5. The floor keeps
    // k positive at the poles.
    f.k = std::max(std::cos(f.mid_lat * std::numbers::pi / 180.0), 1e-6);
    const double left = area[0] + 8.0, top = area[1] + 8.0;
    const double right = area[2] - 8.0, bottom = area[3] - 8.0;
    f.cx = (left + right) / 2.0;
    f.cy = (top + bottom) / 2.0;
    // The tighter axis sets the scale, so the whole outline fits without distortion. The 1e-9
    // floors prevent division by zero for a single point or a straight north-south or east-west
    // track.
    f.scale = std::min((right - left) / std::max((lon_max - lon_min) * f.k, 1e-9),
                       (bottom - top) / std::max(lat_max - lat_min, 1e-9));
    return f;
}

std::array<float, 2> minimap_default_size(const std::array<float, 2>& available) {
    return {std::clamp(available[0] - 24.0f, 80.0f, 220.0f),
            std::clamp(available[1] - 24.0f, 60.0f, 160.0f)};
}

std::pair<std::array<float, 2>, std::array<float, 2>> minimap_restore_placement(
    const std::array<float, 4>& screen, const std::array<float, 4>& requested) {
    const float sw = screen[2] - screen[0], sh = screen[3] - screen[1];
    // The lower bound wins when the bounds cross, a case std::clamp does not allow: on a screen 90
    // wide, hi is 66 and the width becomes 80.
    const auto clamp = [](float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); };
    const std::array<float, 2> size{clamp(requested[2] - requested[0], 80.0f, sw - 24.0f),
                                    clamp(requested[3] - requested[1], 60.0f, sh - 24.0f)};
    return {{screen[2] - kMargin - size[0], screen[3] - kMargin - size[1]}, size};
}

std::array<float, 2> minimap_anchored_position(const MinimapState& state,
                                               const std::array<float, 4>& screen) {
    const std::array<float, 2> offset = state.anchor_offset.value_or(std::array{kMargin, kMargin});
    std::array<float, 2> size = kLastSize;
    if (state.rect) size = {(*state.rect)[2] - (*state.rect)[0], (*state.rect)[3] - (*state.rect)[1]};
    // If the window is larger than the screen, the left and top edges win and the overflow goes
    // right and down.
    return {std::max(screen[2] - offset[0] - size[0], screen[0]),
            std::max(screen[3] - offset[1] - size[1], screen[1])};
}

std::array<float, 2> minimap_anchor_offset(const std::array<float, 4>& screen,
                                           const std::array<float, 4>& window) {
    return {std::max(screen[2] - window[2], 0.0f), std::max(screen[3] - window[3], 0.0f)};
}

// The result is an instant on the same clock as `now`, not a delay: activity at 10.0 gives 11.5.
// This function only hides the frame; showing it again is up to the caller.
std::optional<double> minimap_frame_timer(MinimapState& state, double now, bool hovered) {
    if (hovered) state.last_activity = now;
    if (!state.transparent || !state.frame_visible) return std::nullopt;
    if (!state.last_activity) {
        state.last_activity = now;
        return now + 1.5;
    }
    if (now - *state.last_activity < 1.5) return *state.last_activity + 1.5;
    state.frame_visible = false;
    return std::nullopt;
}
