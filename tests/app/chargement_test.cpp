// The lap recomputation after a cut change (lap-indexed state trimmed, compared files cut on their
// own position channels, top speeds), the derived session with its curves, and the alias channels.
#include "app/chargement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "tests/app/lap_state_support.hpp"

namespace {

using lap_state_test::channel;
using lap_state_test::Fixture;

// Cuts the same recording twice. The first pass gives five laps and fills the state indexed by
// lap, the second gives three, and after_load_setup must then drop each index that no longer names
// a lap.
TEST(LapRecomputation, ACutChangeTrimsEverythingIndexedByLap) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::plain_session(
        101, {channel("fus_speed_kmh", std::vector<double>(101, 0.0), "km/h")}));
    auto& speed = app.data.session->channels[0].values;
    // A sawtooth from 0 to 29, so the top speed of a lap depends on where it is cut: 0-20 s peaks
    // at 20, while 20-40 s contains sample 29 and peaks at 29.
    for (std::size_t i = 0; i < speed.size(); ++i) speed[i] = static_cast<double>(i % 30);
    // The NaN falls in the last lap, 80-100 s, whose expected top speed is still the 29 of sample
    // 89: a missing sample must not spoil the maximum.
    speed[95] = std::nan("");
    app.data.lap_config.manual = {20, 40, 60, 80};
    after_load_setup(app);
    ASSERT_EQ(app.data.laps.size(), 5u);
    EXPECT_EQ(app.data.lap_max_speeds,
              (std::vector<double>{20, 29, 29, 20, 29}));  // fus_speed_kmh, ends included
    EXPECT_EQ(app.data.lap_sectors.size(), 5u);

    // Cuts are lap indices counted from 0, in pick order. With three laps left, 4 goes and 1
    // stays.
    app.data.cuts = {4, 1};
    app.data.lap_tags = {1, 2, 3, 4, 5};
    // Only this selection names a lap of the open file, index 4, so it is the one the second pass
    // must remove; the other two name whole files.
    toggle_compared_selection(app, std::nullopt, 4);
    toggle_compared_selection(app, std::nullopt, std::nullopt);
    toggle_compared_selection(app, 3, std::nullopt);  // a whole file stays whatever its index
    // Points at the last of the three selections, so losing one selection leaves it out of range.
    app.data.mouse_offset_selection = 2;
    app.data.laps_edited = true;

    // Two marks make three laps: 0-30, 30-60 and 60-100 s.
    app.data.lap_config.manual = {30, 60};
    after_load_setup(app);
    ASSERT_EQ(app.data.laps.size(), 3u);
    EXPECT_EQ(app.data.cuts, (std::vector<std::size_t>{1}));
    EXPECT_EQ(app.data.lap_tags, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(app.data.compare_selection.size(), 2u);
    // The selection of lap 4 was first in the list, so the whole open file moves up to index 0.
    EXPECT_FALSE(app.data.compare_selection[0].lap);
    EXPECT_FALSE(app.data.mouse_offset_selection) << "2 is no longer below the selection count";
    EXPECT_FALSE(app.data.laps_edited);
    ASSERT_TRUE(app.data.cut_session) << "lap 1 is still cut";

    // No session: everything empty, no derived session.
    app.data.session.reset();
    after_load_setup(app);
    EXPECT_TRUE(app.data.laps.empty());
    EXPECT_TRUE(app.data.lap_sectors.empty());
    EXPECT_TRUE(app.data.lap_max_speeds.empty());
    EXPECT_FALSE(app.data.cut_session);
}

// The speed channel has its own sparse time base, so its samples must be assigned to laps by time
// and not by row number.
TEST(LapRecomputation, ALapWithoutSpeedSampleHasNoTopSpeed) {
    Fixture f;
    App& app = f.app;
    SessionData s = lap_state_test::plain_session(100, {});
    Channel sparse = channel("gps_speed_kmh", {50, 80}, "km/h");
    // Samples at 5 s and 70 s fall in laps 0-30 and 60-99 s; nothing falls between 30 and 60 s.
    sparse.time = TimeBase{std::vector<double>{5, 70}};
    s.channels.push_back(sparse);
    f.open(s);
    app.data.lap_config.manual = {30, 60};
    after_load_setup(app);
    ASSERT_EQ(app.data.lap_max_speeds.size(), 3u);
    EXPECT_EQ(app.data.lap_max_speeds[0], 50.0);
    // A NaN marks the lap without a sample and keeps the list aligned with the laps. It needs
    // isnan because NaN never equals itself.
    EXPECT_TRUE(std::isnan(app.data.lap_max_speeds[1]));
    EXPECT_EQ(app.data.lap_max_speeds[2], 80.0);
}

// Each file must be cut from its own positions and its own times. The lap periods differ, 60 s
// against 55 s, so that laps borrowed from the open file would show.
TEST(LapRecomputation, CompareFilesAreCutOnTheirOwnPositionChannels) {
    Fixture f;
    App& app = f.app;
    // The open file is cut on its corrected pair; the compared one only has gps_lat/gps_lng.
    SessionData main = lap_state_test::track_session(60, 3);
    // The braced list holds copies of both channels, so push_back may reallocate main.channels
    // during the loop. The renamed copies are added beside the original pair.
    for (Channel c : {main.channels[0], main.channels[1]}) {
        c.name = c.name == "gps_lat" ? "gps_rtk_lat" : "gps_rtk_lng";
        main.channels.push_back(c);
    }
    f.open(main);
    auto file = std::make_unique<ComparedFile>();
    file->session = lap_state_test::track_session(55, 3);
    app.data.compared_files.push_back(std::move(file));
    auto kept = std::make_unique<ComparedFile>();
    // This file has an empty session and one lap set by hand; keep_laps must stop the
    // recomputation from replacing that lap.
    kept->keep_laps = true;
    kept->laps = {{1, 0, 1, false}};
    app.data.compared_files.push_back(std::move(kept));

    // A finish line across the start, on the east side of the circle.
    const double lat0 = 45.0, lon0 = 5.0 + 200.0 / (111320.0 * std::cos(45.0 * M_PI / 180.0));
    // Both ends share a latitude, so the line runs east-west, about 24 m to each side of a point
    // 200 m east of the centre, where the circle heads north-south.
    app.data.lap_config.gate = GateConfig{{lat0, lon0 - 0.0003}, {lat0, lon0 + 0.0003}};
    app.data.lap_config.min_lap_s = 10;
    after_load_setup(app);
    EXPECT_EQ(app.data.laps.size(), 3u);
    ASSERT_EQ(app.data.compared_files[0]->laps.size(), 3u);
    // The second lap starts after one 55 s turn of the compared file; the open file's cut would
    // give 60 s, far outside the tolerance.
    EXPECT_NEAR(app.data.compared_files[0]->laps[1].start, 55.0, 0.2);
    EXPECT_EQ(app.data.compared_files[1]->laps.size(), 1u) << "kept as it was";
}

// Laps 1 and 3 of five are kept, 100-200 s and 300-400 s, and joined into a derived session of 200
// s that the curves read in place of the recording.
TEST(CutSession, KeptLapsInRecordingOrderCursorClampedCurvesOnTheDerivedSession) {
    Fixture f;
    App& app = f.app;
    std::vector<double> v(600);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
    f.open(lap_state_test::plain_session(600, {channel("rpm", v), channel("thr", v)}));
    app.data.lap_config.manual = {100, 200, 300, 400};
    after_load_setup(app);
    app.workspace.plot_windows.push_back(lap_state_test::window_on(*app.data.session, {"thr"}));
    // One curve sits in each window list, since both lists have to follow a change of session.
    app.workspace.floating_windows.push_back(lap_state_test::window_on(*app.data.session, {"rpm"}));
    // Inside the recording but past the end of the 200 s derived session, so the cursor has to be
    // clamped to 200.
    app.workspace.cursor_time = 500;

    app.data.cuts = {3, 1};
    apply_cuts(app);
    ASSERT_TRUE(app.data.cut_session);
    EXPECT_EQ(app.data.cut_duration, 200.0);
    EXPECT_EQ(app.workspace.cursor_time, 200.0);
    ASSERT_EQ(app.data.cut_laps.size(), 2u);
    // Numbers count from 1 and cuts from 0, so index 1 carries number 2.
    EXPECT_EQ(app.data.cut_laps[0].number, 2u) << "lap 1 first, whatever the pick order";
    EXPECT_EQ(app.data.cut_segments[1].source_start, 300.0);
    EXPECT_EQ(app.data.cut_sectors.size(), 2u);
    const PlotCurve& c = app.workspace.floating_windows[0].curves[0];
    EXPECT_EQ(curve_values(c, *app.data.cut_session).size(), app.data.cut_session->time.size())
        << "floating windows read the derived session too";

    // Two ways to end up without a derived session: a cut naming no existing lap, and a valid cut
    // while comparison mode is on. The curves must then hold all 600 samples of the recording
    // again.
    for (auto [cuts, compare] : {std::pair{std::vector<std::size_t>{7}, false},
                                 std::pair{std::vector<std::size_t>{1}, true}}) {
        app.data.cuts = cuts;
        app.data.compare_mode = compare;
        apply_cuts(app);
        EXPECT_FALSE(app.data.cut_session);
        EXPECT_TRUE(app.data.cut_laps.empty());
        EXPECT_EQ(curve_values(app.workspace.plot_windows[0].curves[0], *app.data.session).size(),
                  600u);
    }
}

// Covers the choice of source, the scaling, and a second run over the same aliases that must add
// nothing.
TEST(Aliases, TargetsMadeOnceFromTheFirstCandidatePresent) {
    Fixture f;
    App& app = f.app;
    Channel own = channel("ax_raw", {1, 2});
    // This source has its own time base, which the alias channel must take along with the values.
    own.time = TimeBase{std::vector<double>{0.5, 1.5}};
    f.open(lap_state_test::plain_session(
        2, {channel("acc_lat", {1, -1}), own, channel("gps_lat", {45, 45})}));
    // Each entry is a target name followed by candidates in order of preference, each with a
    // source name, a factor and an offset.
    app.data.aliases = {
        {"gps_lat", {{"lat_box", 1, 0}}},                         // exists: nothing made
        {" acc_x ", {{"missing", 1, 0}, {"ax_raw", 9.81, 1}}},    // trimmed, second candidate
        {"acc_x", {{"acc_lat", 1, 0}}},                           // same target: ignored
        {"acc_y", {{"GoPro:acc_lat", 1, 0}, {"ACC_LAT", 1, 0}}},  // no exact match
    };
    // The second call finds acc_x already there and must neither duplicate it nor lose its name
    // from the list of alias channels.
    apply_channel_aliases(app);
    apply_channel_aliases(app);
    const SessionData& s = *app.data.session;
    ASSERT_EQ(s.channels.size(), 4u) << "one copy after two runs";
    const Channel& made = s.channels[3];
    EXPECT_EQ(made.name, "acc_x");
    // Factor first, then offset: 1 and 2 become 10.81 and 20.62. These values also show that the
    // later acc_x entry, built on acc_lat, did not win.
    EXPECT_EQ(made.values, (std::vector<double>{1 * 9.81 + 1, 2 * 9.81 + 1}));
    ASSERT_TRUE(made.time);
    EXPECT_EQ(made.time->size(), 2u);
    EXPECT_FALSE(made.cal);
    EXPECT_TRUE(made.computed) << "an alias channel is never saved as recorded data";
    EXPECT_EQ(app.data.alias_channel_names, (std::vector<std::string>{"acc_x"}));
}

}  // namespace
