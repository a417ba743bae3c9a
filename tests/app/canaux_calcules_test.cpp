// The computed channels and their messages, the corrected positions put in place of the old ones,
// and the rebinding by name of the curves of every tab and floating window afterwards (with the
// cut session rebuilt when the main session changed).
#include "app/canaux_calcules.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/chargement.hpp"
#include "app/mod.hpp"
#include "tests/app/lap_state_support.hpp"
#include "session/session.hpp"
#include "tests/support/error_texts.hpp"

namespace {

using lap_state_test::bound_names;
using lap_state_test::channel;
using lap_state_test::count_named;
using lap_state_test::Fixture;
using lap_state_test::window_on;

// Skips a recorded channel of the same name, so a test can tell the two apart. The result points
// into s.channels: adding or removing a channel can leave it dangling, so look the channel up
// again after each call that changes the session.
const Channel* computed_named(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels)
        if (c.computed && c.name == name) return &c;
    return nullptr;
}

TEST(ComputedChannels, DistanceAddedReplacedAndItsAlert) {
    Fixture f;
    App& app = f.app;
    test_texts::expect_texts(
        [&] {
            // Opening the session inside the callable gives each language run the same starting
            // point, with rpm as its only channel and therefore nothing to derive a distance from.
            f.open(lap_state_test::plain_session(3, {channel("rpm", {1, 2, 3})}));
            add_distance_channel(app);
            return app.status_warning.value_or("");
        },
        "Ni vitesse ni GPS : impossible de calculer la distance.",
        "Neither speed nor GPS: cannot compute distance.");
    // A refusal leaves the session as it was: rpm is still the only channel.
    EXPECT_EQ(app.data.session->channels.size(), 1u);

    // 36 km/h for one second: 10 m; a recorded "distance" stays beside the computed one.
    f.open(lap_state_test::plain_session(
        2, {channel("gps_speed_kmh", {36, 36}, "km/h"), channel("distance", {7, 7})}));
    app.status_warning = "older alert";
    test_texts::expect_texts(
        [&] {
            add_distance_channel(app);
            return app.status_message.value_or("");
        },
        "Canal « distance » ajouté (m). Axe X d'une fenêtre X/Y pour superposer par distance.",
        "Channel “distance” added (m). Use it as an X/Y window's X axis to overlay by distance.");
    EXPECT_EQ(app.status_warning, "older alert") << "the alert line is left as it is";
    // The two are the recorded channel and one computed channel. The callable runs for the French
    // and for the English text, so a second computed copy would make the count 3.
    EXPECT_EQ(count_named(*app.data.session, "distance"), 2u) << "replaced in place";
    const Channel* d = computed_named(*app.data.session, "distance");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->values, (std::vector<double>{0, 10}));
    EXPECT_EQ(channel_unit(*d), "m");
    // Index 1 is the recorded "distance"; the computed channel of the same name has neither
    // overwritten it nor taken its place.
    EXPECT_EQ(app.data.session->channels[1].values, (std::vector<double>{7, 7}));
}

TEST(ComputedChannels, DeltaChannelsReferenceAndAlerts) {
    Fixture f;
    App& app = f.app;
    // Laps OUT, 1 (61 s), 2 (60 s), IN: lap 2 is the reference and reads 0 against itself.
    SessionData s = lap_state_test::track_session(60, 4, 45, 5, 0);
    f.open(s);
    // The shortest of the four is the in lap, 239.9 - 181 = 58.9 s, so a plain minimum over all
    // durations would choose the wrong reference. Only the two middle laps, 61 s and 60 s, are
    // candidates.
    app.data.laps = {
        {1, 0, 60, false}, {2, 60, 121, false}, {3, 121, 181, false}, {4, 181, 239.9, false}};
    // The flag selects the matching and with it the channel written: false gives "delta_t", true
    // matches by GPS position and gives "delta_gps".
    compute_delta_channels(app, false);
    const Channel* dt = computed_named(*app.data.session, "delta_t");
    ASSERT_TRUE(dt) << app.status_warning.value_or("");
    EXPECT_EQ(channel_unit(*dt), "s");
    // Samples are 0.1 s apart, so index 1300 is at 130 s, within the lap from 121 to 181 s.
    EXPECT_NEAR(dt->values[1300], 0.0, 1e-9) << "inside the reference lap";
    EXPECT_FALSE(app.status_warning);
    test_texts::expect_texts(
        [&] {
            compute_delta_channels(app, true);
            return app.status_message.value_or("");
        },
        "Canal « delta_gps » ajouté (s) : écart au tour de référence apparié par position GPS "
        "(positif = plus lent).",
        "Channel delta_gps added (s): delta vs reference lap matched by GPS position (positive "
        "= slower).");

    // The lap chosen on the lap bar is the reference, even the out lap.
    app.data.reference_lap = 0;
    compute_delta_channels(app, false);
    // Index 100 is at 10 s, inside the out lap that is now the reference. The channel is looked up
    // again because the pointer taken earlier may not survive the recomputation.
    EXPECT_NEAR(computed_named(*app.data.session, "delta_t")->values[100], 0.0, 1e-9);

    // One refusal: the session and laps to start from, the matching asked for, and the warning
    // expected in each language.
    struct Case {
        const char* name;
        SessionData session;
        std::vector<Lap> laps;
        bool by_position;
        const char* fr;
        const char* en;
    };
    // The first case lacks channels as well as laps, so its text also fixes the order of the
    // checks: missing laps are reported first. The second has a speed channel, which does not help
    // when matching by position. A lone lap serves as the reference in the last two.
    const Case cases[] = {
        {"no laps",
         lap_state_test::plain_session(5, {}),
         {},
         false,
         "Aucun tour : découpez d'abord (Séance → Laps).",
         "No laps: split first (Session → Laps)."},
        {"no GPS on the reference lap",
         lap_state_test::plain_session(5, {channel("speed", {1, 1, 1, 1, 1})}),
         {{1, 0, 4, false}},
         true,
         "Pas de position GPS exploitable sur le tour de référence : écart par GPS impossible.",
         "No usable GPS position on the reference lap: GPS-matched delta impossible."},
        {"neither speed nor GPS",
         lap_state_test::plain_session(5, {}),
         {{1, 0, 4, false}},
         false,
         "Ni vitesse ni GPS, ou tour de référence trop court : delta-temps impossible.",
         "Neither speed nor GPS, or reference lap too short: delta-time impossible."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_texts::expect_texts(
            [&] {
                f.open(c.session);
                app.data.laps = c.laps;
                // The reference chosen earlier in the test and the warning of the previous run are
                // cleared, so that the text returned can only come from this call.
                app.data.reference_lap.reset();
                app.status_warning.reset();
                compute_delta_channels(app, c.by_position);
                // A refused computation adds no channel, not even an empty one.
                EXPECT_EQ(app.data.session->channels.size(), c.session.channels.size());
                return app.status_warning.value_or("");
            },
            c.fr, c.en);
    }
}

TEST(ComputedChannels, MetricPositionFromTheFirstValidFix) {
    Fixture f;
    App& app = f.app;
    // Four samples, one rule each: (0, 0) is no fix, (45, 5) is the first valid one and becomes
    // the origin, 45.001 lies due north of it, and the last has no latitude.
    f.open(lap_state_test::plain_session(
        4, {channel("gps_lat", {0, 45, 45.001, std::nan("")}, "\xC2\xB0"),
            channel("gps_lng", {0, 5, 5, 5}, "\xC2\xB0")}));
    test_texts::expect_texts(
        [&] {
            compute_gps_xy(app);
            return app.status_message.value_or("");
        },
        "Canaux « GPS_X » (est) et « GPS_Y » (nord) calculés en mètres depuis le départ, d'après "
        "« gps_lat » / « gps_lng ».",
        "Channels GPS_X (east) and GPS_Y (north) computed in metres from the start, from "
        "“gps_lat” / “gps_lng”.");
    const Channel* x = computed_named(*app.data.session, "GPS_X");
    const Channel* y = computed_named(*app.data.session, "GPS_Y");
    ASSERT_TRUE(x && y);
    EXPECT_TRUE(std::isnan(x->values[0])) << "(0, 0) is no fix";
    EXPECT_EQ(x->values[1], 0.0);
    EXPECT_EQ(y->values[1], 0.0);
    EXPECT_EQ(x->values[2], 0.0);
    // 0.001 degree of latitude at about 111.1 km per degree is 111.1 m; the tolerance leaves room
    // for the Earth radius used. The longitude does not change, hence exactly 0 for x.
    EXPECT_NEAR(y->values[2], 111.1, 0.2);
    // An unusable sample becomes NaN instead of being dropped, so index i still means the same
    // instant in every channel.
    EXPECT_TRUE(std::isnan(y->values[3]));

    test_texts::expect_texts(
        [&] {
            // With (0, 0) everywhere no sample can serve as origin, so the computation ends in a
            // warning.
            f.open(lap_state_test::plain_session(
                2, {channel("gps_lat", {0, 0}), channel("gps_lng", {0, 0})}));
            compute_gps_xy(app);
            return app.status_warning.value_or("");
        },
        "Aucun point GPS valide dans « gps_lat » / « gps_lng » : position en mètres impossible.",
        "No valid GPS point in “gps_lat” / “gps_lng”: metric position impossible.");
}

TEST(ComputedChannels, GpsAccelerationsThroughTheHookAndTheirNote) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::plain_session(3, {channel("gps_lat", {45, 45, 45})}));
    // The hook lives outside the fixture and outlasts it. It is put back at the end, otherwise
    // later tests in the same process would call the stub.
    const GpsAccelerationsFn saved = gps_accelerations_hook;
    // Static, so the lambda reads it without a capture and sees the name assigned between the two
    // calls. It starts empty, which gives the "no altitude" text first.
    static std::optional<std::string> altitude;
    gps_accelerations_hook = [](const SessionData&) -> std::optional<GpsAccelerations> {
        return GpsAccelerations{{0, 1}, {0.1, 0.2}, {-0.3, 0.4}, {1, 2}, altitude};
    };
    test_texts::expect_texts(
        [&] {
            add_gps_acceleration_channels(app);
            return app.status_message.value_or("");
        },
        "Canaux « gps_a_long », « gps_a_lat » (g) et « gps_slope » (%) calculés — sans altitude : "
        "pente nulle.",
        "Channels gps_a_long, gps_a_lat (g) and gps_slope (%) computed — no altitude: zero slope.");
    altitude = "gps_alt";
    test_texts::expect_texts(
        [&] {
            add_gps_acceleration_channels(app);
            return app.status_message.value_or("");
        },
        "Canaux « gps_a_long », « gps_a_lat » (g) et « gps_slope » (%) calculés — pente tirée de « "
        "gps_alt ».",
        "Channels gps_a_long, gps_a_lat (g) and gps_slope (%) computed — slope from “gps_alt”.");
    const auto& ch = app.data.session->channels;
    // The recorded latitude plus three computed channels: the repeated calls replaced their
    // channels and did not pile them up.
    ASSERT_EQ(ch.size(), 4u);
    EXPECT_EQ(ch[1].name, "gps_a_long");
    EXPECT_EQ(channel_unit(ch[1]), "g");
    EXPECT_EQ(ch[2].name, "gps_a_lat");
    EXPECT_EQ(ch[3].name, "gps_slope");
    EXPECT_EQ(channel_unit(ch[3]), "%");
    // The stub returns two instants while the session has three samples, so the channel must carry
    // its own time axis and not borrow the session's.
    EXPECT_EQ(ch[3].time->size(), 2u);

    gps_accelerations_hook = [](const SessionData&) -> std::optional<GpsAccelerations> {
        return std::nullopt;
    };
    test_texts::expect_texts(
        [&] {
            add_gps_acceleration_channels(app);
            return app.status_warning.value_or("");
        },
        "Trace GPS inexploitable : les accélérations GPS en dépendent.",
        "Unusable GPS track: the GPS accelerations depend on it.");
    gps_accelerations_hook = saved;
}

TEST(ComputedChannels, EngineSpeedFromTheSound) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::plain_session(2, {channel("rpm_sound", {1, 1})}));
    // Marked as computed by hand, so that it stands for an earlier result; the count after the
    // loop checks that it has gone.
    app.data.session->channels[0].computed = true;
    EngineSpeedState& e = app.data.engine_speed;
    app.sound.settings.estimer_regime = true;
    e.result = {{0.0, 1.0}, {200.0, 100.0}};
    // The expected value is frequency × 120 / cylinders, one firing per cylinder every two turns:
    // 200 × 120 / 4 = 6000. A count of 0 is taken as 1, which gives 24000 and avoids a division by
    // zero.
    for (auto [cylinders, rpm] : {std::pair{4u, 6000.0}, {0u, 24000.0}, {1u, 24000.0}}) {
        app.sound.settings.cylindres = cylinders;
        compute_sound_channels(app);
        const Channel* c = computed_named(*app.data.session, "RPM_VIDEO");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->values[0], rpm);
        EXPECT_EQ(channel_unit(*c), "tr/min");
    }
    EXPECT_EQ(count_named(*app.data.session, "rpm_sound"), 0u);
    // Applied with this count: nothing is done again.
    app.data.session->channels[0].values[0] = -1;
    compute_sound_channels(app);
    EXPECT_EQ(app.data.session->channels[0].values[0], -1);
}

TEST(CurveRebinding, EveryTabAndFloatingWindowFollowsItsChannelByName) {
    Fixture f;
    App& app = f.app;
    std::vector<double> v(300, 1.0);
    f.open(lap_state_test::plain_session(
        300, {channel("gps_speed_kmh", v, "km/h"), channel("rpm", v), channel("thr", v)}));
    // Boundaries at 100 and 200 s inside the 300 s recording, so that there is a second lap to
    // keep when the cut is made further down.
    app.data.lap_config.manual = {100, 200};
    after_load_setup(app);
    add_distance_channel(app);  // a computed channel before the recorded ones the windows show
    // A reference to the open session, which is edited in place below, so the later checks through
    // it see the edited channels.
    const SessionData& main = *app.data.session;
    app.workspace.plot_windows.push_back(window_on(main, {"thr", "distance"}));
    app.workspace.tabs.push_back({"Panneau 2", {window_on(main, {"rpm"})}, std::nullopt});
    app.workspace.floating_windows.push_back(window_on(main, {"distance", "thr"}));

    // Removing the computed channel shifts the others: curves follow their names, and those of
    // the removed channel go when the names were recorded before.
    ShownChannels shown = record_shown_channels(app);
    // Inserting at the front moves every channel up by one, and the removal that follows moves
    // back only those behind "distance". Curves kept by position would therefore not reliably show
    // the right channel.
    app.data.session->channels.insert(app.data.session->channels.begin(), channel("extra", v));
    remove_computed_channel(*app.data.session, "distance");
    main_session_changed(app, &shown);
    EXPECT_EQ(bound_names(app.workspace.plot_windows[0], main), (std::vector<std::string>{"thr"}));
    // The second tab is not live, so its windows sit in its own record and not in plot_windows;
    // they have to be rebound too.
    EXPECT_EQ(bound_names(app.workspace.tabs[1].windows[0], main),
              (std::vector<std::string>{"rpm"}));
    EXPECT_EQ(bound_names(app.workspace.floating_windows[0], main),
              (std::vector<std::string>{"thr"}));

    // With a cut session, adding a channel rebuilds it from the main session first.
    app.data.cuts = {1};
    apply_cuts(app);
    ASSERT_TRUE(app.data.cut_session);
    app.workspace.floating_windows[0] = window_on(*app.data.cut_session, {"rpm", "thr"});
    // Only the main session is edited here. Until main_session_changed runs, the cut session still
    // has the old channel order, the one the floating window was just bound to.
    app.data.session->channels.erase(app.data.session->channels.begin());
    upsert_computed_channel(*app.data.session, "fresh", v, std::nullopt, "");
    main_session_changed(app);
    // Taken after the call, because the rebuild replaces the cut session's contents.
    const SessionData& cut = *app.data.cut_session;
    EXPECT_TRUE(channel_index_exact(cut, "fresh"));
    EXPECT_EQ(bound_names(app.workspace.floating_windows[0], cut),
              (std::vector<std::string>{"rpm", "thr"}));
    EXPECT_EQ(bound_names(app.workspace.plot_windows[0], cut), (std::vector<std::string>{"thr"}));
}

TEST(CorrectedPositions, EveryOldCorrectionGoesCurvesFollowTheMapSwitches) {
    Fixture f;
    App& app = f.app;
    SessionData s = lap_state_test::track_session(20, 1);
    // Stands for a channel left by an earlier correction. The list applied below has no altitude,
    // so this one must disappear.
    s.channels.push_back(channel("gps_rtk_alt", std::vector<double>(s.time.size(), 300), "m"));
    f.open(s);
    // GPS_X and GPS_Y must come from the uncorrected track first, for the alignment to have
    // something to recompute.
    compute_gps_xy(app);
    const SessionData& main = *app.data.session;
    app.workspace.plot_windows.push_back(window_on(main, {"gps_rtk_alt", "gps_speed_kmh"}));
    app.workspace.map = session_gps_track(main, 9);
    ASSERT_EQ(app.workspace.map->lat_channel, "gps_lat");

    // Copies, not references: applying the alignment changes the channel list these values are
    // read from.
    std::vector<double> lat = main.channels[0].values, lng = main.channels[1].values;
    for (double& x : lat) x += 0.001;
    std::vector<CorrectedChannel> list = {{lat, std::nullopt, "gps_rtk_lat", "\xC2\xB0"},
                                          {lng, std::nullopt, "gps_rtk_lng", "\xC2\xB0"}};
    test_texts::expect_texts(
        [&] {
            apply_track_alignment(app, list);
            return app.status_message.value_or("");
        },
        "Recalage appliqué : « GPS_X » et « GPS_Y » recalculés d'après la trace recalée.",
        "Alignment applied: GPS_X and GPS_Y recomputed from the aligned track.");
    EXPECT_EQ(count_named(main, "gps_rtk_alt"), 0u)
        << "a corrected channel the new list does not hold is not kept";
    EXPECT_EQ(count_named(main, "gps_rtk_lat"), 1u) << "replaced, not added twice";
    EXPECT_EQ(app.data.rtk_channels.size(), 2u);
    // Only the curve of the removed channel goes; the window and its speed curve stay.
    EXPECT_EQ(bound_names(app.workspace.plot_windows[0], main),
              (std::vector<std::string>{"gps_speed_kmh"}));
    EXPECT_EQ(app.workspace.map->lat_channel, "gps_rtk_lat");
    EXPECT_EQ(app.workspace.map->lng_channel, "gps_rtk_lng");

    // A window on the corrected latitude keeps it through the next correction; an empty list
    // removes every corrected channel.
    app.workspace.plot_windows[0] = window_on(main, {"gps_rtk_lat"});
    // The same names come back in the new list, so the curve finds its channel again although the
    // old one was replaced.
    apply_track_alignment(app, list);
    EXPECT_EQ(bound_names(app.workspace.plot_windows[0], main),
              (std::vector<std::string>{"gps_rtk_lat"}));
    apply_track_alignment(app, {});
    EXPECT_EQ(count_named(main, "gps_rtk_lat") + count_named(main, "gps_rtk_lng"), 0u);
    // The window itself remains, without curves, once its only channel is gone.
    EXPECT_TRUE(app.workspace.plot_windows[0].curves.empty());
}

}  // namespace
