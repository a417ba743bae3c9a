// The floating arrangement: proportional placements, the grid and edge snapping.
#include "workspace/floating.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Turns stored window placements into rectangles requested for the next frame, and turns the
// rectangles windows really took back into stored placements. In each frame,
// `place_floating_windows` runs before drawing; `snap_floating_windows` and then
// `record_relative_rects` run after it. That last order matters: snapping detects a resize by
// comparing the drawn rectangle with the placement recorded earlier, and recording first would
// erase the difference. Nothing here moves a window directly; the results are left in each
// placement's `requested` field, where a later request replaces an earlier one.
constexpr float kSnapDistance = 10.0f;
// Differences up to half a point count as no change, so rounding in the fraction arithmetic does
// not look like a move or a resize.
constexpr float kSlack = 0.5f;

void request(FloatPlacement& p, const FloatRect& r) {
    p.requested = FloatRequest{FloatRequest::PositionAndSize, r.left, r.top, r.width, r.height};
}

bool area_moved(const FloatRect& a, const FloatRect& b) {
    return std::abs(a.left - b.left) > kSlack || std::abs(a.top - b.top) > kSlack ||
           std::abs(a.width - b.width) > kSlack || std::abs(a.height - b.height) > kSlack;
}

// The nearest line within the snap distance of `edge`, the first of equally near ones.
std::optional<float> nearest_line(const std::vector<float>& lines, float edge) {
    std::optional<float> best;
    for (float line : lines) {
        const float d = std::abs(line - edge);
        if (d <= kSnapDistance && (!best || d < std::abs(*best - edge))) best = line;
    }
    return best;
}

// A moved window: the offset that puts its nearer edge (start or end) on a line, if any.
std::optional<float> snap_offset(const std::vector<float>& lines, float start, float end) {
    std::optional<float> offset;
    float taken = 0;
    for (float line : lines) {
        for (const float edge : {start, end}) {
            const float d = std::abs(line - edge);
            if (d <= kSnapDistance && (!offset || d < taken)) {
                offset = line - edge;
                taken = d;
            }
        }
    }
    return offset;
}

}  // namespace

void request_tile_windows(FloatingState& state) { state.mosaic_frames = 3; }

// The minimum applies to the size only, so the position stays proportional. In an area 1000 wide
// starting at 0, fractions of 0.5 and 0.05 give left 500 and width 60, not 50.
FloatRect rect_from_relative(const FloatRect& area, const std::array<float, 4>& rel) {
    return FloatRect{area.left + area.width * rel[0], area.top + area.height * rel[1],
                     std::max(area.width * rel[2], 60.0f), std::max(area.height * rel[3], 40.0f)};
}

void place_floating_windows(FloatingState& state, const FloatRect& area,
                            std::span<FloatPlacement* const> windows, FloatPlacement* map,
                            FrameMargins margins) {
    // An area under one point in either direction is skipped without being remembered, so pending
    // placements wait and the next usable area is compared with the last usable one.
    if (area.width >= 1 && area.height >= 1) {
        const bool resized = state.previous_area && area_moved(*state.previous_area, area);
        const auto place = [&](FloatPlacement& p) {
            // A pending placement wins over the stored one and is consumed here, so it is applied
            // once.
            if (p.pending) {
                p.relative = p.pending;
                p.pending.reset();
                request(p, rect_from_relative(area, *p.relative));
            } else if (resized && p.relative) {
                request(p, rect_from_relative(area, *p.relative));
            }
        };
        for (FloatPlacement* w : windows) place(*w);
        if (map) place(*map);
        state.previous_area = area;
    }
    // The grid comes after the proportional placement, so its requests overwrite those made above
    // in the same frame.
    if (state.mosaic_frames == 0) return;
    const std::size_t n = windows.size() + (map ? 1 : 0);
    if (n > 0) {
        // The grid is as near square as the count allows. Five windows give ceil(2.24) = 3 columns
        // and (5 + 2) / 3 = 2 rows; index 4 lands in column 1, row 1.
        const auto cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
        const std::size_t rows = (n + cols - 1) / cols;
        const float cw = area.width / static_cast<float>(cols);
        const float ch = area.height / static_cast<float>(rows);
        const auto cell = [&](FloatPlacement& p, std::size_t i) {
            const auto col = static_cast<float>(i % cols);
            const auto row = static_cast<float>(i / cols);
            request(p, FloatRect{area.left + cw * col, area.top + ch * row,
                                 std::max(cw - margins.x, 60.0f), std::max(ch - margins.y, 30.0f)});
        };
        for (std::size_t i = 0; i < windows.size(); ++i) cell(*windows[i], i);
        if (map) cell(*map, windows.size());
    }
    // The count drops even with no windows to lay out, so a request for the grid expires instead
    // of waiting for one to open.
    --state.mosaic_frames;
}

void snap_floating_windows(const FloatRect& area, std::span<ShownWindow> shown,
                           FrameMargins margins) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ShownWindow& w = shown[i];
        std::vector<float> xs{area.left, area.right()};
        std::vector<float> ys{area.top, area.bottom()};
        for (std::size_t j = 0; j < shown.size(); ++j) {
            // A window's own edges are left out; at distance 0 they would beat every other line.
            if (j == i) continue;
            xs.push_back(shown[j].rect.left);
            xs.push_back(shown[j].rect.right());
            ys.push_back(shown[j].rect.top);
            ys.push_back(shown[j].rect.bottom());
        }
        const FloatRect& r = w.rect;
        if (w.moving) {
            const std::optional<float> dx = snap_offset(xs, r.left, r.right());
            const std::optional<float> dy = snap_offset(ys, r.top, r.bottom());
            // The axes snap independently, and an axis without a line keeps its present
            // coordinate. An offset of 0 still counts as a snap.
            if (dx || dy) {
                w.placement->requested =
                    FloatRequest{FloatRequest::Position, r.left + dx.value_or(0.0f),
                                 r.top + dy.value_or(0.0f), 0, 0};
            }
            continue;
        }
        if (!w.placement->relative) continue;
        const FloatRect placed = rect_from_relative(area, *w.placement->relative);
        // A top left corner that stayed in place means the right or bottom edge was dragged. A
        // change that also shifts that corner gets no snapping.
        const bool anchored =
            std::abs(r.left - placed.left) <= kSlack && std::abs(r.top - placed.top) <= kSlack;
        const bool width_changed = std::abs(r.width - placed.width) > kSlack;
        const bool height_changed = std::abs(r.height - placed.height) > kSlack;
        if (!anchored || !(width_changed || height_changed)) continue;
        float right = r.right();
        float bottom = r.bottom();
        bool moved = false;
        // Only an edge that really changed may snap; otherwise widening a window could also pull
        // its untouched bottom edge to a nearby line.
        if (std::abs(right - placed.right()) > kSlack) {
            if (auto line = nearest_line(xs, right)) {
                right = *line;
                moved = true;
            }
        }
        if (std::abs(bottom - placed.bottom()) > kSlack) {
            if (auto line = nearest_line(ys, bottom)) {
                bottom = *line;
                moved = true;
            }
        }
        const float width = right - r.left;
        const float height = bottom - r.top;
        // A snap that would shrink the window below 60 × 40 is dropped. The frame margins come off
        // only after this test.
        if (moved && width >= 60.0f && height >= 40.0f) {
            w.placement->requested = FloatRequest{FloatRequest::PositionAndSize, r.left, r.top,
                                                  std::max(width - margins.x, 60.0f),
                                                  std::max(height - margins.y, 30.0f)};
        }
    }
}

void record_relative_rects(const FloatRect& area, std::span<const ShownWindow> shown) {
    // The floor of 1 keeps the divisions below from dividing by zero when the area is empty.
    const float w = std::max(area.width, 1.0f);
    const float h = std::max(area.height, 1.0f);
    for (const ShownWindow& s : shown) {
        s.placement->relative =
            std::array<float, 4>{(s.rect.left - area.left) / w, (s.rect.top - area.top) / h,
                                 s.rect.width / w, s.rect.height / h};
    }
}
