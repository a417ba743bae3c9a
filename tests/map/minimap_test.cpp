// The mini-map's headless side: the resampled outline and its key, the equal-scale fit (a square
// at 60° N, a meridian), the window's sizes, placement and anchoring, the transparent frame's
// timer on a fake clock, and the studio's outline cache with its counter ranges.
#include "map/minimap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "studio/outline_cache.hpp"
#include "tests/support/channels.hpp"

namespace {

// Each point's latitude is its own index, so a resampled list shows directly which source points
// were kept.
std::vector<LatLon> numbered(std::size_t n) {
    std::vector<LatLon> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<double>(i), 0.0});
    return out;
}

// A session whose samples run along the given [lat, lon] points.
SessionData track_session(const std::vector<LatLon>& points, std::string source = "/data/a.ld") {
    SessionData s;
    s.source = std::move(source);
    std::vector<double> lat, lng;
    for (std::size_t i = 0; i < points.size(); ++i) {
        s.time.push_back(0.1 * static_cast<double>(i));
        lat.push_back(points[i][0]);
        lng.push_back(points[i][1]);
    }
    s.channels.push_back(test_channels::chan("gps_lat", lat));
    s.channels.push_back(test_channels::chan("gps_lng", lng));
    return s;
}

// With n = 0 or n = 1 a list comes back whole. For n = 1 the divisor n − 1 of the index formula
// below would be zero.
TEST(MinimapOutline, ResampleKeepsTheLastPoint) {
    const struct {
        const char* name;
        std::size_t length, n, expected;
    } cases[] = {
        {"3000 points to 2000", 3000, 2000, 2000},
        {"1500 points are kept whole", 1500, 2000, 1500},
        {"as many points as asked", 2000, 2000, 2000},
        {"n = 1 keeps the list", 10, 1, 10},
        {"n = 0 keeps the list", 10, 0, 10},
        {"an empty track", 0, 2000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto points = numbered(c.length);
        const auto out = resample_track(points, c.n);
        ASSERT_EQ(out.size(), c.expected);
        if (out.empty()) continue;
        EXPECT_EQ(out.front(), points.front());
        EXPECT_EQ(out.back(), points.back());
        // Strictly rising latitudes prove that no source point is repeated and that the order is
        // kept.
        for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1][0], out[i][0]);
    }
    // ⌊i × 3000/1999⌋: the second point is index 1, the one before last index 2998.
    const auto out = resample_track(numbered(3000), 2000);
    // The step is about 1.50, so i = 1 gives 1 and i = 1998 gives 2998.499, cut to 2998. At i =
    // 1999 the formula gives 3000, one past the last index 2999, so the last point needs a bound
    // of its own.
    EXPECT_EQ(out[1][0], 1.0);
    EXPECT_EQ(out[1998][0], 2998.0);
}

// The return value says whether the outline was rebuilt, not whether a track was found. The
// changes below add up on one state, so each refresh is compared with the key left by the one
// before it.
TEST(MinimapOutline, RebuiltOnlyWhenItsKeyChanges) {
    MinimapState st;
    std::vector<LatLon> points;
    for (int i = 0; i < 3000; ++i) points.push_back({48.0 + 1e-5 * i, 2.0});
    SessionData s = track_session(points);
    EXPECT_TRUE(refresh_minimap_outline(st, &s, "gps_lat", "gps_lng"));
    EXPECT_EQ(st.outline.size(), 2000u);
    EXPECT_EQ(st.outline.back(), points.back());
    EXPECT_FALSE(refresh_minimap_outline(st, &s, "gps_lat", "gps_lng")) << "same key";
    // Without a session the last outline stays.
    EXPECT_FALSE(refresh_minimap_outline(st, nullptr, "gps_lat", "gps_lng"));
    EXPECT_EQ(st.outline.size(), 2000u);
    // Another length of the time base, another recording, another channel pair: rebuilt.
    s.time.push_back(1000.0);
    // The time base now has 3001 entries against 3000 in the GPS channels; its length alone forces
    // the rebuild.
    EXPECT_TRUE(refresh_minimap_outline(st, &s, "gps_lat", "gps_lng"));
    s.source = "/data/b.ld";
    EXPECT_TRUE(refresh_minimap_outline(st, &s, "gps_lat", "gps_lng"));
    // Unlike the null session above, a session without the named channels replaces the old outline
    // with an empty one.
    EXPECT_TRUE(refresh_minimap_outline(st, &s, "lat", "lng"));
    EXPECT_TRUE(st.outline.empty()) << "no such channels: no track";
}

// A degree of longitude shrinks with the cosine of the latitude: cos 60° = 0.5, so 0.02° counts as
// 0.01° and matches the height. Degrees passed to the cosine would give about −0.95, a shape
// almost twice as wide as high.
TEST(MinimapOutline, EqualScaleFitTakesTheLatitudeInRadians) {
    const std::array<float, 4> area{0, 0, 216, 116};  // 200 × 100 once shrunk by 8
    // A square of 0.01° of latitude at 60° N spans 0.02° of longitude: drawn square.
    const std::vector<LatLon> square{{60.0, 10.0}, {60.0, 10.02}, {60.01, 10.02}, {60.01, 10.0}};
    const auto fit = fit_outline(square, area);
    ASSERT_TRUE(fit);
    const auto a = fit->project(60.0, 10.0), b = fit->project(60.01, 10.02);
    // Screen y grows downwards, so the northern corner b has the smaller y.
    const float w = b[0] - a[0], h = a[1] - b[1];
    EXPECT_NEAR(w, h, 0.05f * h);
    EXPECT_NEAR(h, 100.0f, 0.5f) << "the latitude extent fills the height";
    EXPECT_NEAR((a[0] + b[0]) / 2, 108.0f, 1e-3f) << "centred";
    // A meridian: a vertical line through the centre, scaled by its latitude extent.
    const std::vector<LatLon> meridian{{45.0, 3.0}, {45.5, 3.0}, {46.0, 3.0}};
    // Without a longitude extent the width cannot set the scale. One degree of latitude over 100
    // pixels puts 46° at y = 8 and 45° at y = 108.
    const auto m = fit_outline(meridian, area);
    ASSERT_TRUE(m);
    for (const LatLon& p : meridian) EXPECT_FLOAT_EQ(m->project(p[0], p[1])[0], 108.0f);
    EXPECT_FLOAT_EQ(m->project(46.0, 3.0)[1], 8.0f);
    EXPECT_FLOAT_EQ(m->project(45.0, 3.0)[1], 108.0f);
    EXPECT_FALSE(fit_outline({}, area));
}

TEST(MinimapWindow, SizesPlacementAndAnchoring) {
    const struct {
        const char* name;
        std::array<float, 2> available, size;
    } sizes[] = {
        {"a large screen", {1920, 1080}, {220, 160}},
        {"a small one", {150, 110}, {126, 86}},
        {"a tiny one", {50, 40}, {80, 60}},
    };
    // The default is 220 × 160, limited to the available space less 24 and then raised to at least
    // 80 × 60: 150 − 24 = 126 is used, 50 − 24 = 26 becomes 80.
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(minimap_default_size(c.available), c.size);
    }
    // Rectangles hold left, top, right and bottom, so this screen is 1200 wide and 780 high.
    const std::array<float, 4> screen{0, 20, 1200, 800};
    const struct {
        const char* name;
        std::array<float, 4> requested;
        std::array<float, 2> pos, size;
    } restores[] = {
        {"the saved size", {5, 6, 305, 206}, {888, 588}, {300, 200}},
        {"no saved rectangle", {0, 0, 220, 160}, {968, 628}, {220, 160}},
        {"too small", {0, 0, 10, 10}, {1108, 728}, {80, 60}},
        {"larger than the screen", {0, 0, 5000, 5000}, {12, 32}, {1176, 756}},
    };
    for (const auto& c : restores) {
        SCOPED_TRACE(c.name);
        // Only the size of the request counts. The window goes to the bottom right with a margin
        // of 12: 1200 − 12 − 300 = 888 and 800 − 12 − 200 = 588. An oversized request is cut to
        // 1200 − 24 by 780 − 24.
        const auto [pos, size] = minimap_restore_placement(screen, c.requested);
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ(size, c.size);
    }
    MinimapState st;
    EXPECT_EQ(minimap_anchored_position(st, screen), (std::array<float, 2>{968, 628}));
    st.rect = std::array<float, 4>{0, 0, 300, 200};
    st.anchor_offset = std::array<float, 2>{100, 50};
    // The offset runs from the window's bottom right corner to the screen's: 1200 − 100 − 300 =
    // 800 and 800 − 50 − 200 = 550.
    EXPECT_EQ(minimap_anchored_position(st, screen), (std::array<float, 2>{800, 550}));
    st.anchor_offset = std::array<float, 2>{5000, 5000};
    // An offset that would push the window off the screen stops at the top left corner.
    EXPECT_EQ(minimap_anchored_position(st, screen), (std::array<float, 2>{0, 20}));
    EXPECT_EQ(minimap_anchor_offset(screen, {100, 100, 400, 300}),
              (std::array<float, 2>{800, 500}));
    // The window overhangs by 100 both ways; the offset is held at 0 instead of going negative.
    EXPECT_EQ(minimap_anchor_offset(screen, {1000, 700, 1300, 900}),
              (std::array<float, 2>{0, 0}));
}

// The timer returns the moment the frame is due to disappear, 1.5 s after the last activity, or
// nothing when there is no moment to wait for.
TEST(MinimapWindow, TheTransparentFrameStaysOneAndAHalfSecondsOnAFakeClock) {
    MinimapState st;
    // Not transparent: nothing is timed; hovering still marks activity.
    EXPECT_FALSE(minimap_frame_timer(st, 10.0, true));
    EXPECT_EQ(st.last_activity, 10.0);
    st.transparent = true;
    st.frame_visible = true;
    st.last_activity.reset();
    EXPECT_EQ(minimap_frame_timer(st, 20.0, false), 21.5) << "activity starts now";
    EXPECT_EQ(minimap_frame_timer(st, 21.0, false), 21.5);
    EXPECT_TRUE(st.frame_visible);
    // The pointer over the window keeps it.
    EXPECT_EQ(minimap_frame_timer(st, 21.5, true), 23.0);
    EXPECT_EQ(minimap_frame_timer(st, 22.75, false), 23.0);
    // The deadline itself already counts as expired.
    EXPECT_FALSE(minimap_frame_timer(st, 23.0, false));
    EXPECT_FALSE(st.frame_visible) << "1.5 s after the last activity";
    // Hovering a hidden frame does not bring it back.
    EXPECT_FALSE(minimap_frame_timer(st, 30.0, true));
    EXPECT_FALSE(st.frame_visible);
}

TEST(CircuitOutlineCache, OutlineAndCounterRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SessionData s = track_session({{48.0, 2.0}, {48.001, 2.0}, {48.002, 2.001}});
    s.channels.push_back(test_channels::chan("speed", {10, nan, 30, 20}));
    MiseEnPage layout;
    // A channel named by two counters gets a single range, hence two ranges for three counters.
    for (const char* name : {"speed", "rpm", "speed"}) {
        ElementPlan e;
        e.contenu.kind = ContenuCompteur{name};
        layout.elements.push_back(e);
    }
    ElementPlan map;
    map.contenu.kind = ContenuPlan{};
    layout.elements.push_back(map);
    OutlineCache cache;
    circuit_outline_cache(cache, &s, &layout);
    // The number in the key counts channels (gps_lat, gps_lng, speed), not points, although both
    // are 3 here.
    EXPECT_EQ(cache.key, "/data/a.ld|3");
    EXPECT_EQ(cache.outline.size(), 3u);
    ASSERT_TRUE(cache.source);
    EXPECT_EQ(cache.source->lat, "gps_lat");
    ASSERT_EQ(cache.channel_ranges.size(), 2u);
    // The NaN sample is skipped; it takes no part in the minimum or the maximum.
    EXPECT_EQ(cache.channel_ranges["speed"], (std::pair{10.0, 30.0}));
    EXPECT_EQ(cache.channel_ranges["rpm"], (std::pair{0.0, 1.0})) << "missing";
    // A new channel changes the key: the ranges are taken again.
    s.channels.push_back(test_channels::chan("rpm", {nan, nan}));
    circuit_outline_cache(cache, &s, &layout);
    EXPECT_EQ(cache.key, "/data/a.ld|4");
    EXPECT_EQ(cache.channel_ranges["rpm"], (std::pair{0.0, 1.0})) << "no finite value";
    // Without a session: an empty key, no outline.
    circuit_outline_cache(cache, nullptr, &layout);
    EXPECT_EQ(cache.key, "");
    // A null session clears the outline here, whereas refresh_minimap_outline keeps the last one.
    EXPECT_TRUE(cache.outline.empty());
    EXPECT_FALSE(cache.source);
}

}  // namespace
