/*
 * Checks where floating windows are asked to go, using plain structs instead of windows on screen.
 * The tests fill FloatPlacement and FloatingState by hand, call the placement, snap or recording
 * function, and read `requested`, where the wanted position and size are left. Between frames a
 * place is kept in `relative` as fractions of the area, which a resize multiplies out again and a
 * resize snap compares against.
 */
#include "workspace/floating.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Taken off tiled and snapped sizes, so a 1000 × 600 cell asks for 984 × 560.
const FrameMargins kMargins{16.0f, 40.0f};

std::vector<FloatPlacement*> pointers(std::vector<FloatPlacement>& ps) {
    std::vector<FloatPlacement*> out;
    for (FloatPlacement& p : ps) out.push_back(&p);
    return out;
}

FloatRequest placed(float x, float y, float w, float h) {
    return FloatRequest{FloatRequest::PositionAndSize, x, y, w, h};
}

TEST(Mosaic, GridCells) {
    struct Case {
        const char* name;
        FloatRect area;
        std::size_t windows;
        bool map;
        std::vector<FloatRequest> expected;  // the first and last cells, then the map's
    };
    // Five windows in 900 × 600 give cells of 300 × 300, so the fifth starts at column 1, row 1,
    // which is (300, 300). The map takes the cell after the last window. In the tiny area sizes
    // are raised to 60 × 30 while origins keep the 33.3 × 20 grid, so windows overlap.
    const std::vector<Case> cases{
        {"one fills the area", {10, 20, 1000, 600}, 1, false, {placed(10, 20, 984, 560)}},
        {"two side by side",
         {0, 0, 1000, 600},
         2,
         false,
         {placed(0, 0, 484, 560), placed(500, 0, 484, 560)}},
        {"five on 3 × 2",
         {0, 0, 900, 600},
         5,
         false,
         {placed(0, 0, 284, 260), placed(300, 300, 284, 260)}},
        {"four and the map",
         {0, 0, 900, 600},
         4,
         true,
         {placed(0, 0, 284, 260), placed(0, 300, 284, 260), placed(300, 300, 284, 260)}},
        {"ten on 4 × 3",
         {0, 0, 1000, 600},
         10,
         false,
         {placed(0, 0, 234, 160), placed(250, 400, 234, 160)}},
        {"tiny area gives minimum sizes",
         {0, 0, 100, 60},
         9,
         false,
         {placed(0, 0, 60, 30), placed(200.0f / 3, 40, 60, 30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FloatPlacement> ws(c.windows);
        FloatPlacement map;
        FloatingState state;
        request_tile_windows(state);
        place_floating_windows(state, c.area, pointers(ws), c.map ? &map : nullptr, kMargins);
        EXPECT_EQ(state.mosaic_frames, 2u);
        EXPECT_EQ(ws.front().requested, c.expected[0]);
        if (c.expected.size() > 1 && ws.size() > 1) {
            const FloatRequest& last = c.map ? ws[ws.size() - 1].requested : ws.back().requested;
            EXPECT_EQ(last, c.expected[1]);
        }
        if (c.map) {
            EXPECT_EQ(map.requested, c.expected[2]);
        }
    }
}

TEST(Mosaic, LastsThreeFramesAndCountsWithNoWindow) {
    FloatingState state;
    request_tile_windows(state);
    // Three calls bring the count to 0 and the fourth must leave it there; frames are used up even
    // with an empty window list.
    for (int i = 0; i < 4; ++i) place_floating_windows(state, {0, 0, 100, 100}, {}, nullptr, {});
    EXPECT_EQ(state.mosaic_frames, 0u);
}

TEST(Placement, PendingAndResize) {
    std::vector<FloatPlacement> ws(2);
    ws[0].pending = std::array<float, 4>{0.5f, 0.5f, 0.01f, 0.01f};
    ws[1].relative = std::array<float, 4>{0.0f, 0.0f, 0.5f, 0.5f};
    FloatingState state;
    const auto ptrs = pointers(ws);
    place_floating_windows(state, {10, 20, 1000, 600}, ptrs, nullptr, kMargins);
    // 10 + 0.5 × 1000 and 20 + 0.5 × 600 give (510, 320). The size 10 × 6 is raised to 60 × 40,
    // but `relative` keeps the fractions as given.
    EXPECT_EQ(ws[0].requested, placed(510, 320, 60, 40));
    EXPECT_EQ(ws[0].relative, (std::array<float, 4>{0.5f, 0.5f, 0.01f, 0.01f}));
    EXPECT_FALSE(ws[0].pending);
    EXPECT_EQ(ws[1].requested.state, FloatRequest::None);  // no previous area yet

    ws[0].requested = ws[1].requested = {};
    place_floating_windows(state, {10, 20, 1000.4f, 600}, ptrs, nullptr, kMargins);
    EXPECT_EQ(ws[1].requested.state, FloatRequest::None);  // 0.4 point: nothing
    // The width has now changed by about a point or more, so both windows are placed again from
    // their fractions.
    place_floating_windows(state, {10, 20, 1001.4f, 600}, ptrs, nullptr, kMargins);
    EXPECT_EQ(ws[1].requested, placed(10, 20, 1001.4f * 0.5f, 300));
    EXPECT_EQ(ws[0].requested.state, FloatRequest::PositionAndSize);

    // An unusable area records nothing.
    FloatingState fresh;
    place_floating_windows(fresh, {0, 0, 0.5f, 600}, ptrs, nullptr, kMargins);
    EXPECT_FALSE(fresh.previous_area);
}

TEST(Snap, MovedWindowTakesTheNearerLine) {
    const FloatRect area{0, 0, 1000, 600};
    std::vector<FloatPlacement> ps(2);
    // Left edge 8 points right of the area's edge, right edge 3 points left of the other window.
    std::vector<ShownWindow> shown{{&ps[0], {8, 100, 289, 200}, true},
                                   {&ps[1], {300, 300, 200, 200}, false}};
    // The right edge, 8 + 289 = 297, is 3 from the line at 300, nearer than the left edge's 8, so
    // x becomes 11. A move leaves the requested size at 0.
    snap_floating_windows(area, shown, kMargins);
    EXPECT_EQ(ps[0].requested, (FloatRequest{FloatRequest::Position, 11, 100, 0, 0}));
    EXPECT_EQ(ps[1].requested.state, FloatRequest::None);
}

TEST(Snap, ResizedByTheRightEdge) {
    const FloatRect area{0, 0, 1000, 600};
    const std::array<float, 4> rel{0.1f, 0.1f, 0.2f, 0.2f};  // 100, 60, 200 × 120
    for (const float gap : {12.0f, 9.0f}) {
        SCOPED_TRACE(gap);
        std::vector<FloatPlacement> ps(2);
        ps[0].relative = rel;
        // Its right edge dragged to `gap` points left of the other window's left edge (at 500).
        std::vector<ShownWindow> shown{{&ps[0], {100, 60, 400 - gap, 120}, false},
                                       {&ps[1], {500, 300, 100, 100}, false}};
        snap_floating_windows(area, shown, kMargins);
        if (gap > 10) {
            EXPECT_EQ(ps[0].requested.state, FloatRequest::None);
        } else {
            // The right edge goes from 491 to 500: 400 − 16 gives 384 and 120 − 40 gives 80.
            EXPECT_EQ(ps[0].requested, placed(100, 60, 384, 80));
        }
    }
    // Resized by the left edge: the left no longer matches the placement, no snap.
    std::vector<FloatPlacement> ps(2);
    ps[0].relative = rel;
    // 95 + 396 is 491 again, the same 9 points that snapped above, so the changed left edge is
    // what prevents it.
    std::vector<ShownWindow> shown{{&ps[0], {95, 60, 396, 120}, false},
                                   {&ps[1], {500, 300, 100, 100}, false}};
    snap_floating_windows(area, shown, kMargins);
    EXPECT_EQ(ps[0].requested.state, FloatRequest::None);
}

TEST(Placement, RecordedFromTheDrawnRectangle) {
    FloatPlacement p;
    const std::vector<ShownWindow> shown{{&p, {110, 80, 250, 150}, false}};
    record_relative_rects({10, 20, 1000, 600}, shown);
    // The area's origin comes off first: (110 − 10) / 1000 and (80 − 20) / 600 both give 0.1.
    EXPECT_EQ(p.relative, (std::array<float, 4>{0.1f, 0.1f, 0.25f, 0.25f}));
}

}  // namespace
