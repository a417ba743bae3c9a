// The session changes: the derived session across the raw/compare switch, the alias channels of
// successive recordings, the comparison refresh of the distance and delta channels, and the
// command palette's list and dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/palette.hpp"
#include "base/i18n.hpp"
#include "tests/app/lap_state_support.hpp"
#include "platform/core/dialogs.hpp"
#include "session/session.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using lap_state_test::channel;
using lap_state_test::count_named;
using lap_state_test::Fixture;
using lap_state_test::plain_session;
using lap_state_test::track_session;

// Calls the app's state functions directly on small sessions built in memory, then reads the
// outcome back from the App held by the fixture. Lap clicks are followed by carry_out_requests
// before the derived session is looked at, while palette actions are checked as soon as they
// return. Comparison tests set up files and ticked laps first, then refresh and look at the
// channels written into the sessions. The language is a global that outlives a test, so the tests
// that expect exact labels store it before building the list.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 600 s at 1 Hz cut into laps at 100, 200, 300 and 400 s (OUT, 1, 2, 3, IN).
void open_cut_recording(Fixture& f) {
    std::vector<double> v(600);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
    f.open(plain_session(600, {channel("rpm", v)}));
    f.app.data.lap_config.manual = {100, 200, 300, 400};
    // The cut times go in once the recording is open, so the setup has to run after them for the
    // laps to follow these times.
    after_load_setup(f.app);
}

// ---- kept laps across the raw / compare switch ----

TEST(SessionChange, TheCompareSwitchDropsAndRebuildsTheDerivedSession) {
    Fixture f;
    App& app = f.app;
    open_cut_recording(f);
    // Chip indices start at 0 with OUT, so 2 and 1 are the laps 200-300 s and 100-200 s. Clicked
    // in reverse order, they still add up to the 200 s checked below.
    click_lap_chip(app, 2);
    click_lap_chip(app, 1);
    carry_out_requests(app);
    ASSERT_TRUE(app.data.cut_session);
    EXPECT_EQ(app.data.cut_duration, 200.0);
    // Compares addresses, not contents: the active session has to be the derived object itself,
    // and the main one again once comparison mode is on.
    EXPECT_EQ(app.active_session(), &*app.data.cut_session);

    // The bar's switch and the palette's entry go through the same rebuild.
    EXPECT_TRUE(set_compare_mode(app, true));
    carry_out_requests(app);
    EXPECT_FALSE(app.data.cut_session) << "comparison mode reads the main session";
    EXPECT_EQ(app.active_session(), &*app.data.session);
    // No carry_out_requests follows this call: the derived session is expected to be rebuilt by
    // the time the action returns.
    run_palette_action(app, {PaletteKind::CompareMode});
    EXPECT_FALSE(app.data.compare_mode);
    ASSERT_TRUE(app.data.cut_session) << "back to raw: the kept laps are still there";
    EXPECT_EQ(app.data.cut_laps.size(), 2u);
    run_palette_action(app, {PaletteKind::CompareMode});
    EXPECT_FALSE(app.data.cut_session);

    // Comparison mode has to be off first. While it is on there is no derived session anyway, and
    // the check after clearing the kept laps would prove nothing.
    set_compare_mode(app, false);
    click_lap_chip(app, std::nullopt);  // "All"
    carry_out_requests(app);
    EXPECT_FALSE(app.data.cut_session) << "no kept lap: the whole file";
}

// ---- alias channels of successive recordings ----

TEST(SessionChange, AliasChannelsBelongToTheirRecordingOnly) {
    Fixture f;
    App& app = f.app;
    // acc_x is to be made from ax_raw times 9.81, so the third sample, 3, becomes 29.43.
    app.data.aliases = {{"acc_x", {{"ax_raw", 9.81, 0}}}};
    // Installing the session is enough to make the alias channel: apply_channel_aliases is not
    // called before the checks.
    app.install_session(plain_session(3, {channel("ax_raw", {1, 2, 3})}), std::nullopt);
    {
        // The reference lives in its own block because the next install_session replaces the
        // recording it points into.
        const SessionData& s = *app.data.session;
        const auto made = channel_index_exact(s, "acc_x");
        ASSERT_TRUE(made);
        EXPECT_TRUE(s.channels[*made].computed) << "never saved as recorded data";
        EXPECT_DOUBLE_EQ(s.channels[*made].values[2], 3 * 9.81);
        EXPECT_EQ(app.data.alias_channel_names, (std::vector<std::string>{"acc_x"}));
    }

    // The second recording has its own acc_x: it wins, and no rerun takes it away.
    app.install_session(
        plain_session(3, {channel("ax_raw", {1, 2, 3}), channel("acc_x", {7, 8, 9})}),
        std::nullopt);
    // The list names what the aliases made for the current recording. Nothing was made here, so
    // the name left by the first recording has to be gone.
    EXPECT_TRUE(app.data.alias_channel_names.empty());
    apply_channel_aliases(app);
    const SessionData& s = *app.data.session;
    ASSERT_EQ(count_named(s, "acc_x"), 1u);
    EXPECT_FALSE(s.channels[*channel_index_exact(s, "acc_x")].computed);
    EXPECT_EQ(s.channels[*channel_index_exact(s, "acc_x")].values[0], 7.0);

    // A list left over from another recording never removes a recorded namesake.
    app.data.alias_channel_names = {"acc_x", "ax_raw"};
    // acc_x is on the list but is not flagged as computed, so a removal that went by name alone
    // would lose recorded data.
    apply_channel_aliases(app);
    EXPECT_EQ(count_named(*app.data.session, "acc_x"), 1u);
    EXPECT_EQ(count_named(*app.data.session, "ax_raw"), 1u);
    EXPECT_TRUE(app.data.alias_channel_names.empty());

    // Closed: the list goes with the recording.
    app.data.alias_channel_names = {"acc_x"};
    // The call has to cope with an empty session, and still clear the list.
    app.data.session.reset();
    apply_channel_aliases(app);
    EXPECT_TRUE(app.data.alias_channel_names.empty());
}

// ---- comparison refresh ----

TEST(ComparisonRefresh, LapRelativeDistance) {
    // 10 m/s from 0 to 10 s; laps 2-5 and 5-8, and one starting before the series.
    Series d;
    for (int i = 0; i <= 10; ++i) {
        d.times.push_back(i);
        d.values.push_back(10.0 * i);
    }
    d.values[9] = kNan;
    d.times.push_back(11);  // the longer column is cut to the shorter
    // The third lap ends at -1 s, before the first sample, so it covers no row and must not
    // disturb the others.
    const std::vector<Lap> laps = {{1, 2, 5, false}, {2, 5, 8, false}, {3, -3, -1, false}};
    const Series r = lap_relative_distance(d, laps);
    ASSERT_EQ(r.times.size(), 11u);
    ASSERT_EQ(r.values.size(), 11u);
    // Distance counts from the value at the lap's start: at 4 s it is 40 - 20 = 20. The sample at
    // 5 s is both the end of one lap and the start of the next, and the later lap wins with 0. The
    // end of the last lap, 8 s, is still inside and gives 80 - 50 = 30. Rows outside the laps are
    // NaN, not 0.
    const double expected[] = {kNan, kNan, 0, 10, 20, 0, 10, 20, 30, kNan, kNan};
    for (std::size_t i = 0; i < 11; ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(r.values[i])) << i;
        else
            EXPECT_DOUBLE_EQ(r.values[i], expected[i]) << i;
    }
}

TEST(ComparisonRefresh, ReplayCursorLoopsInsideTheLongestTickedLap) {
    Fixture f;
    App& app = f.app;
    f.open(plain_session(300, {}));
    // The laps last 90 s and 95 s; the third has no known end, so it has no length to offer.
    app.data.laps = {{1, 0, 90, false}, {2, 90, 185, false}, {3, 185, kNan, false}};
    app.data.compare_mode = true;
    // The last entry names compared file 4, though this test adds no compared file. Such an entry
    // has to be passed over, not looked up.
    app.data.compare_selection = {{std::nullopt, 0, 0, {}},
                                  {std::nullopt, 1, 0, {}},
                                  {std::nullopt, 2, 0, {}},
                                  {4, 0, 0, {}}};
    EXPECT_EQ(longest_ticked_lap(app), 95.0);
    struct Case {
        double cursor;
        double wrapped;
    };
    // A cursor at 96 s goes back by the 95 s of the lap to 1, and the exact end counts as the
    // start. Far beyond the lap it goes to 0: 200 does not become 10, the remainder of the
    // division. Times before 0 are left as they are.
    for (const Case& c :
         {Case{96, 1}, Case{200, 0}, Case{95, 0}, Case{50, 50}, Case{-2, -2}, Case{kInf, 0}}) {
        app.workspace.cursor_time = c.cursor;
        wrap_replay_cursor(app, true);
        EXPECT_EQ(app.workspace.cursor_time, c.wrapped) << c.cursor;
    }
    // Checked apart from the table because NaN never equals itself, so EXPECT_EQ would fail even
    // on the right result.
    app.workspace.cursor_time = kNan;
    wrap_replay_cursor(app, true);
    EXPECT_TRUE(std::isnan(app.workspace.cursor_time));
    // 96 lies past the 95 s lap, so an unchanged cursor shows that wrapping was really held back,
    // here and in the next check.
    app.workspace.cursor_time = 96;
    wrap_replay_cursor(app, false);
    EXPECT_EQ(app.workspace.cursor_time, 96.0) << "no replay";
    app.data.compare_mode = false;
    wrap_replay_cursor(app, true);
    EXPECT_EQ(app.workspace.cursor_time, 96.0) << "outside comparison mode";
}

TEST(ComparisonRefresh, ChannelsFollowTheSelectionInTheFilesTakingPart) {
    Fixture f;
    App& app = f.app;
    f.open(track_session(60, 4));
    // A finish line across the track's eastmost point, where every lap starts.
    const double east = 5.0 + 200.0 / (111320.0 * std::cos(45.0 * M_PI / 180.0));
    // The line runs east to west at latitude 45, centred 200 m east of longitude 5. There 0.0003
    // degrees is about 24 m, so the gate reaches that far on both sides of the track.
    app.data.lap_config.gate = GateConfig{{45.0, east - 0.0003}, {45.0, east + 0.0003}};
    // Two files with the same track: the first gets ticked below, the second stays out and serves
    // as the control.
    for (int k = 0; k < 2; ++k) {
        auto other = std::make_unique<ComparedFile>();
        other->session = track_session(60, 3, 45, 5, 1.0);
        other->name = k ? "idle.csv" : "other.csv";
        app.data.compared_files.push_back(std::move(other));
    }
    // The first compared file records its own distance channel.
    SessionData& cmp_rw = app.data.compared_files[0]->session;
    // A travelled distance grows along the lap, so a constant 5.0 tells the recorded column from a
    // computed one.
    cmp_rw.channels.push_back(
        channel("distance", std::vector<double>(cmp_rw.time.size(), 5.0), "m"));
    const SessionData& cmp = cmp_rw;
    // Runs after the gate and the compared files are in place, since the laps of the main file and
    // of the others are both expected from this call.
    after_load_setup(app);
    ASSERT_EQ(app.data.laps.size(), 4u);
    ASSERT_EQ(app.data.compared_files[0]->laps.size(), 3u);
    const SessionData& main = *app.data.session;
    const SessionData& idle = app.data.compared_files[1]->session;
    // Counted before the refresh, so that a channel added to the file left out would show.
    const std::size_t idle_channels = idle.channels.size();

    EXPECT_EQ(comparison_key(app), "") << "outside comparison mode";
    app.data.compare_mode = true;
    // No file index means the main session; 0 is the first compared file. Both ticks are for lap
    // index 1.
    toggle_compared_selection(app, std::nullopt, 1);
    toggle_compared_selection(app, 0, 1);
    const std::string key = comparison_key(app);
    // In the key the main file is written as "-", followed by its lap index, 1. The refresh does
    // its work again when this key changes and returns false when it has not.
    EXPECT_EQ(key.substr(0, 6), "0|-:1:") << key;
    EXPECT_TRUE(refresh_comparison(app));
    for (const SessionData* s : {&main, &cmp}) {
        EXPECT_EQ(count_named(*s, "delta_t"), 1u);
        EXPECT_EQ(count_named(*s, "delta_gps"), 1u);
    }
    EXPECT_EQ(idle.channels.size(), idle_channels) << "a file not ticked is left alone";
    ASSERT_EQ(count_named(cmp, "distance"), 1u) << "the recorded distance is never replaced";
    EXPECT_EQ(cmp.channels[*channel_index_exact(cmp, "distance")].values[700], 5.0);

    // The main distance restarts at every lap start.
    const Channel& dist = main.channels[*channel_index_exact(main, "distance")];
    // The distance is read against its own time column, so that an index found in t is valid in
    // dist.values too.
    const std::span<const double> t = channel_time(main, dist);
    // Lap index 2 is not ticked: the restart applies to the laps of a file taking part, not just
    // to the chosen ones.
    const Lap& lap2 = app.data.laps[2];
    // Ends on the first sample at or after the lap's start. This lap begins well inside the
    // recording, so the loop stops before the end of t and i - 1 exists.
    std::size_t i = 0;
    while (t[i] < lap2.start) ++i;
    EXPECT_LT(dist.values[i], 25.0);
    EXPECT_GT(dist.values[i - 1], 1000.0) << "the end of the previous lap";

    EXPECT_FALSE(refresh_comparison(app));
    // The same laps in another order make another key.
    std::swap(app.data.compare_selection[0], app.data.compare_selection[1]);
    EXPECT_TRUE(refresh_comparison(app));

    // Leaving comparison mode resets once: the deltas go, the distance is plain again.
    app.data.compare_mode = false;
    // The change of mode counts as a change, so the first call does the reset and returns true;
    // the second finds nothing left to do.
    EXPECT_TRUE(refresh_comparison(app));
    EXPECT_FALSE(refresh_comparison(app));
    for (const SessionData* s : {&main, &cmp}) {
        EXPECT_EQ(count_named(*s, "delta_t"), 0u);
        EXPECT_EQ(count_named(*s, "delta_gps"), 0u);
    }
    // Looked up again, because removing the delta channels can move the others in the vector and
    // leave the earlier reference pointing elsewhere. The index i still means the same sample, now
    // counted from the start of the recording.
    const Channel& plain = main.channels[*channel_index_exact(main, "distance")];
    EXPECT_GT(plain.values[i], 1000.0);
}

// ---- command palette ----

std::vector<std::string> labels_of(const PaletteList& list, std::string_view section) {
    // Keeps the order of the palette's list, which lets the tests compare whole sections as
    // vectors.
    std::vector<std::string> out;
    for (const Command& c : list.commands)
        if (c.section == section) out.push_back(c.label);
    return out;
}

// Returns the first match or null. The pointer goes into the list passed in, so that list has to
// outlive it.
const Command* find_command(const PaletteList& list, std::string_view label) {
    for (const Command& c : list.commands)
        if (c.label == label) return &c;
    return nullptr;
}

TEST(CommandPalette, ListWithoutSession) {
    Fixture f;
    App& app = f.app;
    auto other = std::make_unique<ComparedFile>();
    other->name = "other.ld";
    app.data.compared_files.push_back(std::move(other));
    // 0 is French and 1 is English. It is stored before the list is built because the labels are
    // put into words at that moment.
    LANG.store(0);
    const PaletteList list = palette_list(app);
    // Commands and actions are parallel: the command at position i runs the action at position i,
    // and its id is that position as text.
    ASSERT_EQ(list.commands.size(), list.actions.size());
    for (std::size_t i = 0; i < list.commands.size(); ++i)
        EXPECT_EQ(list.commands[i].id, std::to_string(i));
    const std::vector<std::string> actions = labels_of(list, "Actions");
    ASSERT_GE(actions.size(), 12u);
    EXPECT_EQ(actions.front(), "Ouvrir un fichier…");
    for (const char* label : {"Graphe temporel…", "Canal distance (m)", "Mode Comparaison",
                              "Thème Gravolinte Nuit", "Thème Gravolinte Papier"})
        EXPECT_TRUE(find_command(list, label)) << label;
    // Fixed actions, then the three zoom commands, then the compared file: nothing else.
    const std::size_t n = list.actions.size();
    // The one entry outside the Actions section is the compared file. It sits last, at n - 1,
    // which puts the three zoom commands at n - 4 to n - 2.
    ASSERT_EQ(actions.size() + 1, n);
    for (std::size_t k = n - 4; k < n - 1; ++k)
        EXPECT_EQ(list.actions[k].kind, PaletteKind::ZoomCommand);
    EXPECT_EQ(list.actions[n - 4].command, "xelo.zoom.in");
    EXPECT_EQ(list.actions[n - 2].command, "xelo.zoom.reset");
    const Command& file = list.commands.back();
    EXPECT_EQ(file.label, "other.ld");
    EXPECT_EQ(file.shortcut, "comparaison");
    EXPECT_EQ(file.section, "Fichiers");
    // The trigger is the character that narrows the search to one family: '@' for files, '#' for
    // laps, and -1 where there is none.
    EXPECT_EQ(file.trigger, '@');
    EXPECT_TRUE(file.search_only);
    // The action carries the position in compared_files, not the file's name.
    EXPECT_EQ(list.actions.back().file, std::optional<std::size_t>{0});
    // Whatever is listed can act; what is not built is left out.
    for (const PaletteAction& a : list.actions) EXPECT_TRUE(palette_action_ready(app, a.kind));
}

TEST(CommandPalette, LapsFilesAndChannelsInBothLanguages) {
    Fixture f;
    App& app = f.app;
    SessionData s = plain_session(200, {channel("speed", std::vector<double>(200, 1), "km/h")});
    // The list is expected to show the last part of this path, essai.ld, and not the folders.
    s.source = "/data/runs/essai.ld";
    Channel slow = channel("temp", {20, 21, 22, 23});
    // Samples 2 s apart give 1 / 2 = 0.50 Hz. The channel has a time column of its own, so the
    // session's 1 Hz must not be shown for it.
    slow.time = TimeBase{std::vector<double>{0, 2, 4, 6}};
    s.channels.push_back(slow);
    Channel fast = channel("rpm", std::vector<double>(100, 1), "km/h");
    std::vector<double> ft(100);
    // Steps of 0.01 s, which the list shows as 100 Hz.
    for (std::size_t i = 0; i < ft.size(); ++i) ft[i] = i * 0.01;
    fast.time = TimeBase{ft};
    s.channels.push_back(fast);
    Channel lone = channel("flag", {1}, "V");
    // A single sample has no interval to take a rate from.
    lone.time = TimeBase{std::vector<double>{3}};
    s.channels.push_back(lone);
    s.channels.push_back(channel("bare", {1}));
    s.channels.back().time = TimeBase{std::vector<double>{3}};
    Channel formula = channel("twice", {});
    formula.formula = "speed*2";
    s.channels.push_back(formula);
    f.open(std::move(s));
    upsert_computed_channel(*app.data.session, "distance", {0, 1},
                            TimeBase{std::vector<double>{0, 1}}, "m");
    // The first fields run from 1 to 4, yet the labels go by position: the first lap is OUT, the
    // last is IN, and those between count from 1. The start at -0.5 s is there to bring out the
    // minus sign in both languages.
    app.data.laps = {
        {1, -0.5, 50, false}, {2, 50, 100, false}, {3, 100, 150, false}, {4, 150, 199, false}};

    struct Lang {
        std::uint8_t byte;
        std::vector<std::string> laps;
        std::string shortcut, current, laps_section, channels_section;
    };
    // French takes the minus sign U+2212 and a decimal comma. Its literal is cut in two because a
    // hexadecimal escape goes on as long as hex digits follow, and the 0 of "0,5" would be read as
    // part of \x92.
    for (const Lang& l :
         {Lang{0,
               {"OUT", "Tour 1", "Tour 2", "IN"},
               "t = \xE2\x88\x92"
               "0,5 s",
               "courant",
               "Tours",
               "Canaux"},
          Lang{1, {"OUT", "Lap 1", "Lap 2", "IN"}, "t = -0.5 s", "current", "Laps", "Channels"}}) {
        LANG.store(l.byte);
        const PaletteList list = palette_list(app);
        EXPECT_EQ(labels_of(list, l.laps_section), l.laps);
        const Command& out = *find_command(list, "OUT");
        EXPECT_EQ(out.shortcut, l.shortcut);
        EXPECT_EQ(out.trigger, '#');
        EXPECT_TRUE(out.search_only);
        EXPECT_EQ(out.icon, "flag");
        const Command& file = *find_command(list, "essai.ld");
        EXPECT_EQ(file.shortcut, l.current);
        EXPECT_EQ(labels_of(list, l.channels_section),
                  (std::vector<std::string>{"speed", "temp", "rpm", "flag", "bare", "twice",
                                            "distance"}));
    }
    // The loop leaves the language on English, hence the decimal point expected in "0.50 Hz". The
    // list is kept in a variable because the pointers found below point into it.
    const PaletteList list = palette_list(app);
    EXPECT_EQ(find_command(list, "speed")->shortcut, "1 Hz  km/h");
    EXPECT_EQ(find_command(list, "temp")->shortcut, "0.50 Hz");
    EXPECT_EQ(find_command(list, "rpm")->shortcut, "100 Hz  km/h");
    EXPECT_EQ(find_command(list, "flag")->shortcut, "  V") << "no rate: the unit keeps its blanks";
    // With neither rate nor unit the text is empty, without the two blanks that stand before a
    // lone unit.
    EXPECT_EQ(find_command(list, "bare")->shortcut, "");
    // The icon tells three origins apart: recorded, written as a formula, and computed by the app.
    EXPECT_EQ(find_command(list, "speed")->icon, "chart-line");
    EXPECT_EQ(find_command(list, "twice")->icon, "square-function");
    EXPECT_EQ(find_command(list, "distance")->icon, "sigma");
    EXPECT_EQ(find_command(list, "distance")->trigger, -1);
    EXPECT_TRUE(find_command(list, "distance")->search_only);

    // A standing start is lap 0.
    app.data.laps[0].standing_start = true;
    LANG.store(1);
    // The temporary list lives until the end of this statement, long enough for a null test but
    // not for keeping the pointer.
    EXPECT_TRUE(find_command(palette_list(app), "Lap 0"));
}

TEST(CommandPalette, EachFamilyActs) {
    Fixture f;
    App& app = f.app;
    dialogs::FakeDialogs native;
    app.native_dialogs = &native;
    const std::filesystem::path csv = f.folder.write("run.csv", app_test::kCsv);

    // A menu action: the open dialog, and the file opens at once.
    native.answers.push_back(csv);
    run_palette_action(app, {PaletteKind::OpenFile});
    ASSERT_EQ(native.requests.size(), 1u);
    ASSERT_TRUE(app.data.session);
    EXPECT_EQ(app.data.session->source, csv.string());

    // Over an open session the palette opens the close-session dialog, its box unticked.
    app.dialogs.close_resets_layout = true;
    run_palette_action(app, {PaletteKind::CloseSession});
    EXPECT_TRUE(app.dialogs.close_session_open);
    EXPECT_FALSE(app.dialogs.close_resets_layout);
    app.dialogs.close_session_open = false;

    PaletteAction channel_action{PaletteKind::OpenChannel};
    channel_action.index = 1;
    // The new window takes the current number, 4, in its title, and the counter then moves on to
    // 5.
    app.workspace.window_counter = 4;
    const std::size_t windows = app.workspace.plot_windows.size();
    run_palette_action(app, channel_action);
    ASSERT_EQ(app.workspace.plot_windows.size(), windows + 1);
    const PlotWindow& w = app.workspace.plot_windows.back();
    const std::string name = app.data.session->channels[1].name;
    EXPECT_EQ(w.title, name + " \xE2\x80\x94 #4");
    EXPECT_EQ(app.workspace.window_counter, 5u);
    ASSERT_EQ(w.curves.size(), 1u);
    EXPECT_EQ(w.curves[0].channel_name, name);
    EXPECT_EQ(w.y_layout.kind, YLayout::SharedFixed);
    // The vertical axis is fixed to the range of the single curve, so the window opens with the
    // whole channel in view.
    EXPECT_EQ(w.y_layout.min, w.curves[0].value_range.first);
    EXPECT_EQ(w.y_layout.max, w.curves[0].value_range.second);
    // An index past the last channel has to be ignored, without adding an empty window.
    channel_action.index = 999;
    run_palette_action(app, channel_action);
    EXPECT_EQ(app.workspace.plot_windows.size(), windows + 1) << "no such channel";

    PaletteAction lap{PaletteKind::GoToLap};
    lap.time = 0.2;
    run_palette_action(app, lap);
    EXPECT_EQ(app.workspace.cursor_time, 0.2);

    // The current file, twice: comparison mode, then its whole-file entry in and out.
    run_palette_action(app, {PaletteKind::ToggleFileComparison});
    EXPECT_TRUE(app.data.compare_mode);
    ASSERT_EQ(app.data.compare_selection.size(), 1u);
    // An entry with neither file nor lap stands for the main recording as a whole.
    EXPECT_FALSE(app.data.compare_selection[0].file);
    EXPECT_FALSE(app.data.compare_selection[0].lap);
    run_palette_action(app, {PaletteKind::ToggleFileComparison});
    // Taking out the last entry empties the selection but does not leave comparison mode.
    EXPECT_TRUE(app.data.compare_mode);
    EXPECT_TRUE(app.data.compare_selection.empty());

    PaletteAction theme{PaletteKind::SetTheme};
    theme.theme = Theme::Night;
    run_palette_action(app, theme);
    EXPECT_EQ(app.appearance.settings.theme, Theme::Night);
    EXPECT_NE(f.folder.read("prefs.json").find("Night"), std::string::npos);

    PaletteAction zoom{PaletteKind::ZoomCommand};
    zoom.command = "xelo.zoom.in";
    // Read just before the zoom, after the theme was saved, so the difference found below comes
    // from the zoom alone.
    const std::string prefs_before = f.folder.read("prefs.json");
    run_palette_action(app, zoom);
    EXPECT_GT(app.appearance.settings.scale, 1.0f);
    EXPECT_NE(f.folder.read("prefs.json"), prefs_before) << "the preferences are written at once";

    const std::size_t before = app.workspace.plot_windows.size();
    run_palette_action(app, {PaletteKind::TimeGraph});
    EXPECT_EQ(app.workspace.plot_windows.size(), before + 1);

    // With no session there is nothing to close, so the same action must leave the dialog shut.
    app.data.session.reset();
    run_palette_action(app, {PaletteKind::CloseSession});
    EXPECT_FALSE(app.dialogs.close_session_open);
}

TEST(CommandPalette, CtrlKOpensClosesAndTheChosenEntryActsInTheFrame) {
    Fixture f;
    App& app = f.app;
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    f.open(plain_session(300, {channel("rpm", std::vector<double>(300, 1))}));
    app.data.laps = {{1, 0, 100, false}, {2, 100, 200, false}, {3, 200, 299, false}};
    // The palette reads its keys while a frame is built, so a key press has no effect until the
    // next call of frame().
    auto frame = [&] { ui.frame([&] { command_palette_frame(app, platform::frame_keys()); }); };
    CommandPalette& p = app.dialogs.command_palette;

    frame();
    EXPECT_FALSE(p.open);
    ui.press_key(platform::Key::K, platform::MOD_CTRL);
    frame();
    EXPECT_TRUE(p.open);
    // Either language will do, because this test does not store one and an earlier test may have
    // left its own.
    EXPECT_TRUE(ui.drew_text("Ouvrir un fichier…") || ui.drew_text("Open a file…"));
    ui.press_key(platform::Key::K, platform::MOD_CTRL);
    frame();
    EXPECT_FALSE(p.open);

    // Leftovers planted while the palette is closed: opening it has to clear the text and go back
    // to the first row.
    p.query = "stale";
    p.selected = 3;
    ui.press_key(platform::Key::K, platform::MOD_CTRL);
    frame();
    EXPECT_TRUE(p.open);
    EXPECT_TRUE(p.query.empty());
    EXPECT_EQ(p.selected, 0u);

    // "#" lists the laps; Down then Enter picks the second one.
    for (int i = 0; i < 3; ++i) frame();  // the text field takes the keyboard
    ui.type_text("#");
    frame();
    frame();
    EXPECT_EQ(p.query, "#");
    ui.press_key(platform::Key::Down);
    frame();
    EXPECT_EQ(p.selected, 1u);
    // One frame is enough to close the palette and carry out the choice. Row 1 is the lap from 100
    // to 200 s, so the cursor lands on its start, 100.
    ui.press_key(platform::Key::Enter);
    frame();
    EXPECT_FALSE(p.open);
    EXPECT_EQ(app.workspace.cursor_time, 100.0);
}

}  // namespace
