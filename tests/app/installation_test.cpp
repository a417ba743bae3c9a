// Installing an opened recording (what of the previous one goes, the computed channels, the
// workspace file, the file's own settings, the circuit recognised), applying circuits and the
// track-frame geo-reference, and the compared files with the refresh of their delta channels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/circuits_ui.hpp"
#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "formats/importers.hpp"
#include "tests/app/lap_state_support.hpp"
#include "session/session.hpp"
#include "tests/support/error_texts.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

using lap_state_test::bound_names;
using lap_state_test::channel;
using lap_state_test::count_named;
using lap_state_test::Fixture;
using lap_state_test::track_session;
using lap_state_test::window_on;

// The east end of the circle of track_session, where every lap starts.
GeoPoint start_point(double lat0 = 45.0, double lon0 = 5.0) {
    // Turns 200 m into degrees of longitude. A degree of longitude shrinks with the cosine of the
    // latitude, so at 45 degrees the offset is 200 / 78715, about 0.00254 degrees.
    return {lat0, lon0 + 200.0 / (111320.0 * std::cos(lat0 * M_PI / 180.0))};
}
// The segment keeps one latitude and reaches 0.0003 degrees west and east of the start point,
// about 24 m either side at 45 degrees. The circle runs north-south there, so the laps cross it
// squarely.
Seg finish_line(double lat0 = 45.0, double lon0 = 5.0) {
    const GeoPoint p = start_point(lat0, lon0);
    return {{p[0], p[1] - 0.0003}, {p[0], p[1] + 0.0003}};
}
// Builds a library entry centred on the given point. The box is given as latitude low and high,
// then longitude low and high, and its half side of 0.01 degrees leaves ample room around the
// circle of 200 m radius. Without a finish, the entry can bring splits but no gate.
Circuit circuit_around(std::string name, double lat0, double lon0, bool with_finish) {
    Circuit c;
    c.name = std::move(name);
    c.bbox = {lat0 - 0.01, lat0 + 0.01, lon0 - 0.01, lon0 + 0.01};
    if (with_finish) c.finish = finish_line(lat0, lon0);
    c.splits = {{{lat0 - 0.01, lon0}, {lat0 + 0.01, lon0}}};  // north-south through the centre
    return c;
}

// Fills the state with leftovers between two installs, then checks what the second install drops,
// resets or keeps. A new per-recording field in the application data belongs in both halves:
// dirtied after the first install and checked after the second.
TEST(Install, ASecondFileStartsFromAClearedState) {
    Fixture f;
    App& app = f.app;
    // Set before the first install, so the check at the end shows that this preference survives
    // two installs, while the manual cuts and the gate set later do not.
    app.data.lap_config.lap0 = Lap0Config{5, 20};
    app.install_session(track_session(), std::nullopt);
    // State the first file gathered.
    app.workspace.floating_windows.push_back(window_on(*app.data.session, {"gps_lat"}));
    app.workspace.tabs.push_back({"Panneau 2", {}, std::nullopt});
    app.workspace.map = session_gps_track(*app.data.session, 3);
    app.data.compared_files.push_back(std::make_unique<ComparedFile>());
    app.data.split_lines = {finish_line()};
    // Selects a lap so that both the selection and the colour counter have something to lose. The
    // counter must go back to 0 along with the list.
    toggle_compared_selection(app, std::nullopt, std::nullopt);
    app.data.lap_config.manual = {30};
    app.data.lap_config.gate = GateConfig{};
    app.data.cuts = {0};
    app.data.split_mode = true;
    app.status_warning = "old alert";
    app.data.rtk_channels = {{}};

    // Language 0 is French here, which the expected tab name "Panneau 1" relies on.
    LANG.store(0);
    SessionData second = track_session(50, 2);
    second.warnings = {"w1", "w2"};
    app.install_session(second, std::nullopt);
    EXPECT_EQ(app.workspace.cursor_time, 0.0);
    // The recording's warnings are joined into one message with a middle dot, written as its two
    // UTF-8 bytes. They go to the status message, flagged as an error, while the old alert in the
    // separate warning field is cleared.
    EXPECT_EQ(app.status_message, "w1 \xC2\xB7 w2");
    EXPECT_TRUE(app.status_is_error);
    EXPECT_FALSE(app.status_warning);
    EXPECT_TRUE(app.workspace.floating_windows.empty());
    EXPECT_FALSE(app.workspace.map);
    ASSERT_EQ(app.workspace.tabs.size(), 1u);
    EXPECT_EQ(app.workspace.tabs[0].name, "Panneau 1");
    EXPECT_TRUE(app.workspace.plot_windows.empty()) << "no window opens by itself";
    EXPECT_TRUE(app.data.compared_files.empty());
    EXPECT_TRUE(app.data.split_lines.empty());
    EXPECT_TRUE(app.data.compare_selection.empty());
    EXPECT_EQ(app.data.selection_colour_counter, 0u);
    EXPECT_TRUE(app.data.cuts.empty());
    EXPECT_FALSE(app.data.cut_session);
    EXPECT_FALSE(app.data.split_mode);
    EXPECT_TRUE(app.data.rtk_channels.empty());
    EXPECT_TRUE(app.data.lap_config.manual.empty());
    EXPECT_FALSE(app.data.lap_config.gate);
    EXPECT_EQ(app.data.lap_config.min_lap_s, 5.0);
    EXPECT_EQ(app.data.lap_config.lap0, (Lap0Config{5, 20})) << "a preference, kept";
    ASSERT_TRUE(app.data.fusion);
    // The distance is added once, and the next check finds a computed channel at the end of the
    // list, after the recorded ones.
    EXPECT_EQ(count_named(*app.data.session, "distance"), 1u);
    EXPECT_TRUE(app.data.session->channels.back().computed);
}

// Installs one recording that already holds some of the derived channels and one that holds none
// of them. The acceleration calculation is replaced by a stub with constant results, so the test
// depends on which channels get added and not on their values.
TEST(Install, ComputedChannelsOnlyWhereTheRecordingLacksThem) {
    Fixture f;
    App& app = f.app;
    // The hook is global, so it is put back at the end for the tests that follow. The checks in
    // between are EXPECT and not ASSERT, because a failed ASSERT would return before the restoring
    // line.
    const GpsAccelerationsFn saved = gps_accelerations_hook;
    gps_accelerations_hook = [](const SessionData& s) -> std::optional<GpsAccelerations> {
        const std::vector<double> t(s.time.begin(), s.time.end());
        return GpsAccelerations{t, std::vector<double>(t.size(), 0.1),
                                std::vector<double>(t.size(), 0.2),
                                std::vector<double>(t.size(), 0.0), std::nullopt};
    };
    SessionData recorded = track_session(20, 1);
    recorded.channels.push_back(channel("distance", std::vector<double>(recorded.time.size(), 1)));
    // One recorded channel of the group is enough to hold back the others: with gps_slope present,
    // gps_a_long is expected to stay out although the stub could supply it.
    recorded.channels.push_back(channel("gps_slope", std::vector<double>(recorded.time.size())));
    app.install_session(recorded, std::nullopt);
    EXPECT_EQ(count_named(*app.data.session, "distance"), 1u);
    EXPECT_FALSE(channel_index_exact(*app.data.session, "gps_a_long"));

    app.install_session(track_session(20, 1), std::nullopt);
    for (const char* name : {"distance", "gps_a_long", "gps_a_lat", "gps_slope"})
        EXPECT_EQ(count_named(*app.data.session, name), 1u) << name;
    gps_accelerations_hook = saved;
}

// Checks the order of precedence during an install: the workspace file supplies aliases and
// windows, the recording's own settings come over it, and the recognised circuit then fills the
// gate that those settings left empty.
TEST(Install, WorkspaceThenTheFileSettingsThenLapsAndCircuit) {
    Fixture f;
    App& app = f.app;
    // The workspace file: an alias and a tab with a time window on it.
    LayoutConfig layout;
    layout.aliases = {{"speed", {{"gps_speed_kmh", 1.0, 0.0}}}};
    TabConfig tab;
    tab.name = "Vitesse";
    WindowConfig w;
    w.title = "Graphe";
    CurveConfig c;
    c.channel = "speed";
    w.curves = {c};
    tab.windows = {w};
    layout.tabs = {tab};
    // The layout has to be on disk before the install, which reads it from there. The next check
    // makes sure that the path lies in the fixture's own folder.
    ASSERT_TRUE(save_layout(layout, layout_path()));
    ASSERT_EQ(layout_path().parent_path(), f.folder.path());

    app.data.lap_config.lap0 = Lap0Config{3, 10};
    // The order of the list matters. The first entry's box lies elsewhere, and the other two both
    // contain the track, so the earlier one must win. Had "Ring too" been taken, there would be no
    // finish line to make a gate from.
    app.data.circuits.circuits = {circuit_around("Far away", 10, 10, true),
                                  circuit_around("Ring", 45, 5, true),
                                  circuit_around("Ring too", 45, 5, false)};
    LapConfig from_file;
    // The threshold of 1e9 is far above any speed in the recording, so the trigger is kept as a
    // setting but cuts nothing. The four laps counted below therefore come from the circuit's
    // gate.
    from_file.trigger = TriggerConfig{"gps_speed_kmh", 1e9, Edge::Rising};
    LANG.store(0);
    app.install_session(track_session(60, 4), StoredQxr{from_file, {}});

    // The workspace's alias stays (the file has none) and its window shows the alias channel.
    ASSERT_EQ(app.data.aliases.size(), 1u);
    EXPECT_TRUE(channel_index_exact(*app.data.session, "speed"));
    ASSERT_EQ(app.workspace.tabs.size(), 1u);
    EXPECT_EQ(app.workspace.tabs[0].name, "Vitesse");
    ASSERT_EQ(app.workspace.plot_windows.size(), 1u);
    EXPECT_EQ(bound_names(app.workspace.plot_windows[0], *app.data.session),
              (std::vector<std::string>{"speed"}));
    // The file's trigger with the lap 0 in force; the circuit first in the list gives the gate.
    ASSERT_TRUE(app.data.lap_config.trigger);
    EXPECT_EQ(app.data.lap_config.trigger->channel, "gps_speed_kmh");
    EXPECT_EQ(app.data.lap_config.lap0, (Lap0Config{3, 10}));
    ASSERT_TRUE(app.data.lap_config.gate);
    EXPECT_EQ(app.data.lap_config.gate->a, finish_line().a);
    EXPECT_EQ(app.data.laps.size(), 4u);
    ASSERT_EQ(app.data.lap_sectors.size(), 4u);
    // The line through the centre meets the circle twice, at the north and at the south, yet the
    // lap is expected to have two sectors and not three.
    EXPECT_EQ(app.data.lap_sectors[1].size(), 2u) << "the split line across the circle";
    EXPECT_EQ(app.status_message, "Circuit reconnu : Ring (ligne d'arrivée et splits appliqués).");
    EXPECT_FALSE(app.status_is_error);
    // Running the recognition again in the other language shows that the message is built from the
    // language in force at the time of the call.
    LANG.store(1);
    recognise_circuit(app);
    EXPECT_EQ(app.status_message, "Circuit recognised: Ring (finish line and splits applied).");
}

TEST(Install, TheFileAliasesReplaceAndAnEarlierAliasChannelNeverRemovesARecordedOne) {
    Fixture f;
    App& app = f.app;
    // For the first file gps_lat exists because the alias makes it from lat_box. Its name is then
    // remembered in alias_channel_names, and that leftover name is what the second install must
    // not use to delete a recorded channel.
    app.data.aliases = {{"gps_lat", {{"lat_box", 1, 0}}}};
    app.install_session(lap_state_test::plain_session(2, {channel("lat_box", {45, 45})}),
                        std::nullopt);
    ASSERT_EQ(app.data.alias_channel_names, (std::vector<std::string>{"gps_lat"}));
    // The next file records gps_lat itself and brings its own aliases.
    app.install_session(
        lap_state_test::plain_session(2, {channel("gps_lat", {46, 46}), channel("ax", {1, 2})}),
        StoredQxr{std::nullopt, {{"acc_x", {{"ax", 2, 0}}}}});
    const SessionData& s = *app.data.session;
    EXPECT_EQ(count_named(s, "gps_lat"), 1u);
    // The value 46 at index 0 is the one recorded by the second file. A 45 here would mean that
    // data from the first had survived.
    EXPECT_EQ(s.channels[0].values[0], 46.0);
    ASSERT_TRUE(channel_index_exact(s, "acc_x"));
    // The alias multiplies by its factor: the second sample of ax is 2, and 2 * 2 + 0 gives 4.
    EXPECT_EQ(s.channels[*channel_index_exact(s, "acc_x")].values[1], 4.0);
}

TEST(Circuits, ApplyingKeepsAnOwnGateAndReplacesTheSplits) {
    Fixture f;
    App& app = f.app;
    f.open(track_session(60, 3));
    app.data.circuits.circuits = {circuit_around("No finish", 45, 5, false),
                                  circuit_around("Zero", 0, 0, true)};
    // With neither a finish nor splits, this circuit has nothing to give. Applying it thus
    // separates the two rules: the gate already set stays, but the split lines are replaced even
    // by an empty list.
    app.data.circuits.circuits[0].splits.clear();
    const GateConfig own{{1, 1}, {2, 2}};
    app.data.lap_config.gate = own;
    app.data.split_lines = {finish_line()};
    apply_circuit(app, 0);
    EXPECT_EQ(app.data.lap_config.gate, own);
    EXPECT_TRUE(app.data.split_lines.empty());
    apply_circuit(app, 5);  // out of range: nothing
    EXPECT_EQ(app.data.lap_config.gate, own);

    // Positions all (0, 0) or NaN are never recognised, even inside a box around (0, 0).
    f.open(lap_state_test::plain_session(
        3, {channel("gps_lat", {0, std::nan(""), 0}), channel("gps_lng", {0, 1, 0})}));
    // Cleared first so that a message found afterwards could come from nothing but the
    // recognition. The "Zero" circuit is in the library with a box around (0, 0), so a plain box
    // test on these samples would match it.
    app.status_message.reset();
    recognise_circuit(app);
    EXPECT_FALSE(app.status_message);
    EXPECT_EQ(app.data.lap_config.gate, own);
}

TEST(Circuits, TrackFrameOntoTheEarth) {
    Fixture f;
    App& app = f.app;
    struct Case {
        const char* name;
        double lat0, rot_deg;
        double east_step, north_step;  // expected metres for a pos_x step of 1
    };
    // With no rotation a step along pos_x goes east. Turned by 90 degrees, the same step goes
    // north, which fixes the sign of the rotation: a clockwise turn would give -1 for the north
    // step.
    const Case cases[] = {{"no rotation", 45, 0, 1, 0}, {"quarter turn", 45, 90, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pos_y is deliberately 10 samples shorter than pos_x. The positions must stop at the
        // shorter of the two, hence the 990 values expected below.
        f.open(lap_state_test::plain_session(1000, {channel("pos_x", std::vector<double>(1000)),
                                                    channel("pos_y", std::vector<double>(990))}));
        auto& x = app.data.session->channels[0].values;
        // A ramp of one unit per sample, so the difference between samples 0 and 1 is the
        // displacement for a step of 1.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
        app.workspace.map.reset();
        app.data.track_georef = {c.lat0, 5, c.rot_deg, 1};
        track_xy_to_gps(app);
        const SessionData& s = *app.data.session;
        const Channel& lat = s.channels[*channel_index_exact(s, "gps_lat")];
        const Channel& lng = s.channels[*channel_index_exact(s, "gps_lng")];
        ASSERT_EQ(lat.values.size(), 990u);
        ASSERT_EQ(lng.values.size(), 990u);
        EXPECT_EQ(channel_unit(lat), "\xC2\xB0");
        // Converts the degrees back to metres. One metre is only about 0.000009 degrees of
        // latitude, so the comparison is made in metres, with a tolerance of one centimetre.
        const double north = (lat.values[1] - lat.values[0]) * 111132.0;
        const double east = (lng.values[1] - lng.values[0]) * 111412.0 * std::cos(45 * M_PI / 180);
        EXPECT_NEAR(north, c.north_step, 0.01);
        EXPECT_NEAR(east, c.east_step, 0.01);
        ASSERT_TRUE(app.workspace.map) << "the map follows";
        EXPECT_EQ(app.workspace.map->lat_channel, "gps_lat");
    }
    // At the pole the cosine of the latitude is practically zero, and a longitude divided by it
    // would blow up. The check asks for a finite number and nothing more. The session is the one
    // left by the last case, so gps_lat and gps_lng already exist when the conversion runs again.
    app.data.track_georef = {90, 5, 0, 1};
    track_xy_to_gps(app);
    const SessionData& s = *app.data.session;
    EXPECT_TRUE(std::isfinite(s.channels[*channel_index_exact(s, "gps_lng")].values[5]));
}

// ---- compared files and the delta refresh ----

TEST(ComparedFiles, AFileThatDoesNotOpenOnlySetsTheAlert) {
    Fixture f;
    App& app = f.app;
    f.open(track_session());
    const fs::path missing = f.folder.path() / "missing.ld";
    // The importer's own error text depends on the language, so it is fetched once per language
    // and used to build the expected alerts, without copying its wording here.
    std::string reason[2];
    for (std::uint8_t l : {0, 1}) {
        LANG.store(l);
        reason[l] = import_by_extension(missing).error();
    }
    test_texts::expect_texts(
        [&] {
            add_compared_file(app, missing);
            EXPECT_TRUE(app.data.compared_files.empty());
            return app.status_warning.value_or("");
        },
        "Comparaison : " + reason[0], "Comparison: " + reason[1]);
}

TEST(ComparedFiles, AddedFileIsMadeComparableAndCut) {
    Fixture f;
    App& app = f.app;
    SessionData main = track_session(60, 3);
    main.channels.push_back(channel("rpm", std::vector<double>(main.time.size(), 3000), "tr/min"));
    // A calibration, a filter and a formula channel on the open session are the three things whose
    // effect on the added file is checked below.
    main.channels.back().cal->scale = 2;
    main.channels.back().filter = Filter::moving_average(0);
    Channel twice;
    twice.name = "rpm_x2";
    twice.formula = "rpm * 2";
    main.channels.push_back(twice);
    f.open(main);
    app.data.lap_config.gate = GateConfig{finish_line().a, finish_line().b};
    after_load_setup(app);

    // The second line of the CSV holds the units, so the data are the three rows from 0 to 2 s.
    // The file has no rpm_x2 and no position.
    const fs::path csv =
        f.folder.write("other.csv", "Time,rpm,thr\ns,rpm,%\n0,1000,1\n1,1100,2\n2,1200,3\n");
    app.status_warning = "older";
    add_compared_file(app, csv);
    ASSERT_EQ(app.data.compared_files.size(), 1u);
    EXPECT_FALSE(app.status_warning);
    const ComparedFile& file = *app.data.compared_files[0];
    EXPECT_EQ(file.name, "other.csv");
    EXPECT_EQ(file.infos.format, "CSV");
    const SessionData& s = file.session;
    const Channel& rpm = s.channels[*channel_index_exact(s, "rpm")];
    // The raw 1100 times the scale of 2 gives 2200. Because the values already include the scale,
    // the calibration itself must be gone, or it would count twice.
    EXPECT_EQ(rpm.values[1], 2200.0) << "the main session's calibration, baked in";
    EXPECT_FALSE(rpm.cal);
    EXPECT_TRUE(rpm.filter.is_none());
    const Channel& x2 = s.channels[*channel_index_exact(s, "rpm_x2")];
    // The formula runs after the calibration: 1200 * 2 = 2400, then 2400 * 2 = 4800. On raw values
    // it would give 2400.
    EXPECT_EQ(x2.values[2], 4800.0) << "the virtual channel over the calibrated values";
    EXPECT_TRUE(file.laps.empty()) << "no position: no gate crossing";
    EXPECT_EQ(app.data.laps.size(), 3u);
}

TEST(ComparedFiles, DeltaChannelsFollowTheComparisonNotTheOffsets) {
    Fixture f;
    App& app = f.app;
    f.open(track_session(60, 4));
    app.data.lap_config.gate = GateConfig{finish_line().a, finish_line().b};
    auto other = std::make_unique<ComparedFile>();
    other->session = track_session(60, 3, 45, 5, 1.0);  // one second slower every lap
    other->name = "other.csv";
    // Added before the setup call below, which cuts the laps of the compared file as well as those
    // of the open recording, using the same gate.
    app.data.compared_files.push_back(std::move(other));
    after_load_setup(app);
    ASSERT_EQ(app.data.laps.size(), 4u);
    ASSERT_EQ(app.data.compared_files[0]->laps.size(), 3u);

    app.data.compare_mode = true;
    // The first argument names the source, with no value for the open recording and 0 for the
    // first compared file. The second is the lap index from zero, so both calls pick the second
    // lap.
    toggle_compared_selection(app, std::nullopt, 1);
    toggle_compared_selection(app, 0, 1);
    EXPECT_TRUE(refresh_comparison(app));
    // References and not copies, so the checks after the selection is cleared read the channels as
    // the refresh has left them.
    const SessionData& main = *app.data.session;
    const SessionData& cmp = app.data.compared_files[0]->session;
    for (const SessionData* s : {&main, &cmp}) {
        EXPECT_EQ(count_named(*s, "delta_t"), 1u);
        EXPECT_EQ(count_named(*s, "delta_gps"), 1u);
    }
    // The other file's lap 2 (61 s) against the reference lap 2 of the open file (60 s): about a
    // second lost by its end.
    const Channel& dt = cmp.channels[*channel_index_exact(cmp, "delta_t")];
    EXPECT_NEAR(dt.values[1200], 1.0, 0.05);

    // The return value tells whether anything was rebuilt. Nothing has changed since the last
    // call, so the answer is no. The steps below change one input at a time to find out which ones
    // count.
    EXPECT_FALSE(refresh_comparison(app));
    app.data.compare_selection[1].offset_s = 3.0;
    EXPECT_FALSE(refresh_comparison(app)) << "an offset is not part of the comparison";
    app.data.delta_ref_mode = DeltaRefMode::First;
    EXPECT_TRUE(refresh_comparison(app));
    // Points at the second lap of compared file 0. Choosing a reference by hand must trigger a
    // rebuild just as changing the mode does.
    app.data.chosen_delta_ref = LapRef{0, 1};
    EXPECT_TRUE(refresh_comparison(app));

    // Windows of every kind showing a delta channel lose that curve when the comparison ends;
    // the others stay bound by name although the channels moved.
    app.workspace.plot_windows.push_back(window_on(main, {"delta_t", "gps_speed_kmh"}));
    app.workspace.tabs.push_back({"Panneau 2", {window_on(main, {"delta_gps"})}, std::nullopt});
    app.workspace.floating_windows.push_back(window_on(main, {"distance", "delta_t"}));
    app.data.compare_selection.clear();
    EXPECT_TRUE(refresh_comparison(app));
    for (const SessionData* s : {&main, &cmp}) {
        EXPECT_EQ(count_named(*s, "delta_t"), 0u);
        EXPECT_EQ(count_named(*s, "delta_gps"), 0u);
    }
    EXPECT_EQ(bound_names(app.workspace.plot_windows[0], main),
              (std::vector<std::string>{"gps_speed_kmh"}));
    // The window itself stays in its tab, even with its last curve gone.
    EXPECT_TRUE(app.workspace.tabs[1].windows[0].curves.empty());
    EXPECT_EQ(bound_names(app.workspace.floating_windows[0], main),
              (std::vector<std::string>{"distance"}));
}

TEST(ComparedFiles, AResetThatMakesTheDistanceRebuildsTheCutSession) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::plain_session(
        100, {channel("gps_speed_kmh", std::vector<double>(100, 36.0), "km/h")}));
    // A single manual cut at 50 provides laps without any position in the recording, so that there
    // is a piece to select by index next.
    app.data.lap_config.manual = {50};
    after_load_setup(app);
    app.data.cuts = {1};
    apply_cuts(app);
    ASSERT_TRUE(app.data.cut_session);
    // The cut session is made before any refresh has added the distance, so it lacks that channel
    // at first.
    EXPECT_FALSE(channel_index_exact(*app.data.cut_session, "distance"));
    // Nothing is being compared here, yet the refresh must report a change: it adds the distance
    // to the session, and the cut session has to be built again to receive it.
    mark_comparison_stale(app);  // as after an install
    EXPECT_TRUE(refresh_comparison(app));
    ASSERT_TRUE(app.data.cut_session);
    EXPECT_TRUE(channel_index_exact(*app.data.cut_session, "distance"));
}

}  // namespace
