// The map's overlays: the track slices of laps, the corner markers' texts and colours, and the
// change keys of the corners and of the compared-lap tracks.
#include "map/map_overlays.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each lap becomes an index pair into t, from the first sample at or after its start to one past
// the last sample at or before its end. Lap 2, 1.5 to 3.5, takes samples 2 and 3, hence {2, 4}.
TEST(MapOverlays, LapTrackSlices) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5};
    struct Case {
        Lap lap;
        std::pair<std::size_t, std::size_t> range;
    };
    const Case cases[] = {
        {{1, 1.0, 3.0}, {1, 4}},    // both ends included
        {{2, 1.5, 3.5}, {2, 4}},    // between samples
        {{3, -5.0, 0.5}, {0, 1}},   // starting before the track
        {{4, 6.0, 9.0}, {6, 6}},    // after it: empty
        {{5, -9.0, -1.0}, {0, 0}},  // before it: empty
    };
    std::vector<Lap> laps;
    for (const Case& c : cases) laps.push_back(c.lap);
    const auto slices = lap_track_slices(t, laps);
    // A lap with no samples still gets a pair with equal ends, so slices stay parallel to laps and
    // can be read by the same index.
    ASSERT_EQ(slices.size(), laps.size());
    for (std::size_t i = 0; i < laps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slices[i], cases[i].range);
    }
}

TEST(MapOverlays, CornerMarkersAndColours) {
    const std::array<std::array<std::uint8_t, 3>, 8> table{{{232, 59, 46},
                                                            {46, 139, 232},
                                                            {242, 159, 28},
                                                            {39, 179, 105},
                                                            {192, 74, 214},
                                                            {23, 190, 187},
                                                            {224, 81, 140},
                                                            {138, 176, 23}}};
    // Sixteen indices run through the eight-colour table twice, which checks the wrap: index 8
    // gives the first colour again.
    for (std::size_t i = 0; i < 16; ++i) {
        const auto c = corner_colour(i);
        EXPECT_EQ((std::array<std::uint8_t, 3>{c[0], c[1], c[2]}), table[i % 8]) << i;
        EXPECT_EQ(c[3], 255);
    }
    // The second row sets neither left nor path, so its "D" rests on the default of left, and a
    // row without a path still gets its marker.
    CornerRow left, right;
    left.corner.number = 1;
    left.corner.left = true;
    left.path = {{45.0, 5.0}, {45.1, 5.1}};
    right.corner.number = 12;
    const CornerRow rows[] = {left, right};
    const auto markers = corner_markers(rows, corner_colour(2));
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].text, "T1 G");
    EXPECT_EQ(markers[1].text, "T12 D");
    EXPECT_EQ(markers[0].line, left.path);
    EXPECT_EQ(markers[1].color, corner_colour(2));
}

TEST(MapOverlays, ChangeKeys) {
    SessionData s;
    s.source = "/data/run.ld";
    const ComparedLapInput laps[] = {{"L3", &s, 60.0, 120.12345}, {"OUT", &s, 0.0, 60.0}};
    // Numbers enter the key rounded: 12.25 prints as 12.2, so changes smaller than the printed
    // decimals leave the key as it was.
    EXPECT_EQ(corner_key("gps_lat", "gps_lng", CornerConfig{150.0, 25.0, 12.25}, laps),
              "gps_lat|gps_lng|150.0:25.0:12.2|L3:60.000:120.123|OUT:0.000:60.000");
    // With no laps the key ends after the configuration, without a trailing bar.
    EXPECT_EQ(corner_key("a", "b", CornerConfig{}, {}), "a|b|150.0:25.0:25.0");
    ComparedLap lap;
    lap.session = &s;
    lap.start = 1.5;
    lap.end = 62.25;
    // The colour ends the key as two hex digits per component: 232 is e8, 59 is 3b, 46 is 2e and
    // 255 is ff.
    lap.color = {232, 59, 46, 255};
    const ComparedLap compared[] = {lap};
    EXPECT_EQ(compared_tracks_key("lat", "lon", compared),
              "lat|lon|/data/run.ld:1.500:62.250:e83b2eff");
}

}  // namespace
