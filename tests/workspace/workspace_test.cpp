/*
 * Checks the state behind the main window: tabs, the way a saved layout is applied to it and taken
 * back, and the requests that come from the central area. A LayoutConfig goes through apply_layout
 * into a WorkspaceState and a SessionData, and snapshot_layout builds a record from both again.
 * The windows of the active tab live in the state itself, while those of the other tabs rest in
 * their tab entries. Calibrations and virtual channels act on the session, so a test that applies
 * several layouts to one session also checks that the earlier ones leave nothing behind. Default
 * names depend on the global LANG, which InLang sets for a scope.
 */
#include "workspace/workspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "formats/motec.hpp"
#include "tests/support/records_test_support.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"
#include "windows/window_kinds.hpp"

using records_test::TempDir;
using records_test::write_text;

namespace {

// Runs the body in a language, then restores it.
struct InLang {
    explicit InLang(std::uint8_t lang) : saved(LANG.load()) { LANG = lang; }
    // Restoring in the destructor also covers a test that returns early through a failed ASSERT.
    // Without it, the tests that follow would look for names in the wrong language. Here 0 gives
    // the French names and 1 the English ones.
    ~InLang() { LANG = saved; }
    std::uint8_t saved;
};

Channel channel(std::string name, std::vector<double> values) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    return c;
}

// The tests rely on the order: rpm is channel 0, speed is channel 1 and the two GPS channels come
// last. With four recorded channels, a computed one lands at index 4.
SessionData session() {
    SessionData s;
    s.time = {0.0, 1.0, 2.0, 3.0};
    s.channels = {channel("rpm", {1000, 2000, 3000, 4000}), channel("speed", {10, 20, 30, 40}),
                  channel("gps_lat", {45.0, 45.001, 45.002, 45.003}),
                  channel("gps_lng", {3.0, 3.001, 3.002, 3.003})};
    return s;
}

WorkspaceWindow window(std::uint64_t id) {
    WorkspaceWindow w;
    w.id = id;
    w.config.title = "w" + std::to_string(id);
    return w;
}

TEST(Tabs, AddSwitchCloseAndRename) {
    InLang fr(0);
    WorkspaceState ws;
    ASSERT_EQ(ws.tabs.size(), 1u);
    EXPECT_EQ(ws.tabs[0].name, "Panneau 1");
    EXPECT_EQ(tab_label(0, ws.tabs[0].name), "1\u00b7Panneau 1");
    ws.windows.push_back(window(0));
    // Opening a tab moves the live windows into the entry of the tab being left, and the new tab
    // starts empty. Switching back moves them out again, so a window is never held in both places.
    ws.new_tab();
    EXPECT_EQ(ws.active_tab, 1u);
    EXPECT_TRUE(ws.windows.empty());
    ASSERT_EQ(ws.tabs[0].windows.size(), 1u);  // stashed in its entry
    ws.switch_tab(5);                          // beyond the list
    EXPECT_EQ(ws.active_tab, 1u);
    ws.switch_tab(0);
    EXPECT_EQ(ws.window_ids(), std::vector<std::uint64_t>{0});
    EXPECT_TRUE(ws.tabs[0].windows.empty());
    ws.new_tab();
    {
        // The default name is made in the language of the moment and then kept as plain text: the
        // third tab stays "Panneau 3" while the fourth is named "Panel 4".
        InLang en(1);
        ws.new_tab();
    }
    EXPECT_EQ(ws.tabs[2].name, "Panneau 3");
    EXPECT_EQ(ws.tabs[3].name, "Panel 4");

    // Closing: before, after and at the active tab.
    struct Case {
        const char* name;
        std::size_t tabs, active, closed, expected;
    };
    // Closing a tab before the active one shifts the list, so the index must drop by one to stay
    // on the same tab: with tab 1 of three active, closing tab 0 gives index 0. Closing a later
    // tab leaves the index alone. The only tab cannot be closed, and an index beyond the list is
    // ignored.
    const Case cases[] = {
        {"active second of two", 2, 1, 1, 0},
        {"first while second is active", 2, 1, 0, 0},
        {"third while second is active", 3, 1, 2, 1},
        {"first while second is active, of three", 3, 1, 0, 0},
        {"single tab", 1, 0, 0, 0},
        {"beyond the list", 2, 0, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceState w;
        // A new state already has one tab, so the count starts at 1.
        for (std::size_t i = 1; i < c.tabs; ++i) w.new_tab();
        w.switch_tab(c.active);
        const std::string survivor = w.tabs[c.active].name;
        w.close_tab(c.closed);
        EXPECT_EQ(w.active_tab, c.expected);
        // The index alone could be right while pointing at another tab, so the name is compared
        // too. This applies only when some other tab was really closed.
        if (c.closed != c.active && c.tabs > 1 && c.closed < c.tabs) {
            EXPECT_EQ(w.tabs[w.active_tab].name, survivor);
        }
    }

    ws.begin_rename(1);
    EXPECT_TRUE(ws.rename_focus);
    // The spaces around a new name are trimmed. A name of spaces only is dropped and the tab keeps
    // the one it had, but the rename ends in both cases.
    ws.rename_buffer = "  Essais  ";
    ws.end_rename();
    EXPECT_EQ(ws.tabs[1].name, "Essais");
    ws.begin_rename(1);
    ws.rename_buffer = "   ";
    ws.end_rename();
    EXPECT_EQ(ws.tabs[1].name, "Essais");
    EXPECT_FALSE(ws.rename_tab);
    // Only the first nine tabs carry their number in the label: index 8 shows 9, and index 9 shows
    // the name alone.
    EXPECT_EQ(tab_label(8, "x"), "9\u00b7x");
    EXPECT_EQ(tab_label(9, "x"), "x");
}

// A workspace file holding every kind of element, as the snapshot writes it.
LayoutConfig full_layout(const std::filesystem::path& video_path) {
    LayoutConfig c;
    const std::span<const WindowKindRow> kinds = window_kinds();
    for (int t = 0; t < 3; ++t) {
        TabConfig tab;
        tab.name = "Onglet " + std::to_string(t);
        // Starting at t and stepping by three deals the window kinds out over the three tabs
        // without repeats: kinds 0, 3, 6 go to the first tab, 1, 4, 7 to the second and so on. A
        // kind added to the table is covered without a change here.
        for (std::size_t k = t; k < kinds.size(); k += 3) {
            WindowConfig w;
            w.title = "fenêtre " + std::to_string(k);
            w.kind = kinds[k].kind;
            CurveConfig curve;
            curve.channel = k % 2 ? "rpm" : "speed";
            curve.color = {static_cast<std::uint8_t>(k * 10), 1, 2, 255};
            curve.filter = Filter::low_pass(3.0);
            w.curves = {curve};
            if (w.kind == PlotKind::Xy) w.xy_x_curves = {curve};
            w.corner_cfg = CornerConfig{};
            w.seg_mode = SegMode::Corners;
            w.seg_step_m = 150.0;
            w.keep_pct = 105.0;
            w.area_heights = {0.5f, 0.5f};
            // Only the odd kinds get a rectangle, so windows with a placement and windows without
            // one both go through the round trip.
            if (k % 2) w.rect = std::array<float, 4>{0.1f * t, 0.2f, 0.3f, 0.4f};
            tab.windows.push_back(w);
        }
        // The middle tab has no map, and it is the active one. The maps of the other two must
        // therefore survive in their tab entries while the live state has none.
        if (t != 1) {
            tab.map_open = true;
            tab.map_rect = std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f};
            tab.map_lat = "gps_lat";
            tab.map_lng = "gps_lng";
            tab.map_gps_manual = t == 2;
            tab.map_car = false;
            tab.map_slip = "speed";
            tab.map_slip_sign = -1.0;
            tab.map_color = "rpm";
            tab.map_color_auto = false;
            tab.map_color_lo = 1000.0;
            tab.map_color_hi = 5000.0;
            tab.map_corners = true;
            tab.map_corner_cfg = CornerConfig{120.0, 20.0, 30.0};
            tab.map_background = MapBackground::Aucun;
        }
        c.tabs.push_back(std::move(tab));
    }
    c.active_tab = 1;
    c.mode = LayoutMode::Floating;
    c.lang = Lang::En;
    c.fusion = FusionConfig{};
    c.vehicle = VehicleConfig{"Proto", 900.0, 2.5, 1.5, 0.3, 45.0, 1.8};
    VideoConfig v;
    v.path = video_path.string();
    v.open = true;
    v.views = {VideoViewConfig{0, 0, 100}, VideoViewConfig{180, -10, 120}};
    // A mounting angle of zero is a value, different from the null of an angle that was not set,
    // and must not be lost on the way.
    v.mount_deg = 0.0f;
    c.video = v;
    c.channel_cals = {ChannelCalConfig{"rpm", 0.001, 0.0, "ktr/min"}};
    c.channel_filters = {ChannelFilterConfig{"speed", Filter::moving_average(100)}};
    c.virtual_channels = {VirtualChannelConfig{"double_speed", "speed * 2"}};
    c.channel_sort_az = true;
    c.minimap = MinimapConfig{true, false, std::array<float, 4>{5, 6, 200, 150}};
    c.analyseur_son = AnalyseurConfig{
        true, AnalyseurMode::Rainfall, 4096, 5.0, 60.0f, 40.0, 250.0, 25.0, true, 6};
    c.pins = {"rpm", "speed"};
    c.aliases = {AliasConfig{"vitesse", {AliasCandidate{"speed", 1.0, 0.0}}}};
    c.glossary = {GlossaryEntry{"rpm", "Régime"}, GlossaryEntry{"speed", "Vitesse"}};
    return c;
}

TEST(WorkspaceApply, WriteReadApplySnapshotIsUnchanged) {
    TempDir dir;
    // The video has to exist as a file to come back from apply_layout. Its content does not matter
    // here.
    write_text(dir / "onboard.mp4", "not a real video");
    const LayoutConfig older_single_tab = [] {
        LayoutConfig c;
        WindowConfig w;
        w.title = "seule";
        CurveConfig curve;
        curve.channel = "rpm";
        w.curves = {curve};
        w.corner_cfg = CornerConfig{};
        w.seg_mode = SegMode::Sectors;
        w.seg_step_m = 200.0;
        w.keep_pct = 107.0;
        w.area_heights = {1.0f};
        c.windows = {w};
        c.map_open = true;
        return c;
    }();
    struct Case {
        const char* name;
        LayoutConfig file;
        // The expected counter equals the windows plus the open maps: one window per kind and two
        // maps for the full layout, and 1 + 1 = 2 for the older form.
        std::uint64_t counter;
    };
    const Case cases[] = {
        {"every kind of element", full_layout(dir / "onboard.mp4"), kWindowKindCount + 2},
        {"older single-tab form", older_single_tab, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = parse_layout(serialize_layout(c.file));
        ASSERT_TRUE(read) << read.error();
        SessionData s = session();
        WorkspaceState ws;
        apply_layout(ws, &s, *read);
        EXPECT_EQ(ws.window_counter, c.counter);
        // The language is not part of the workspace state, so the snapshot gets it as an argument,
        // here the one the file had.
        LayoutConfig back = snapshot_layout(ws, &s, c.file.lang);
        LayoutConfig expected = c.file;
        if (!c.file.windows.empty()) {
            // The older form comes back as one named tab with the default map keys filled in.
            InLang fr(0);
            ASSERT_EQ(back.tabs.size(), 1u);
            EXPECT_EQ(back.tabs[0].name, "Panneau 1");
            EXPECT_EQ(back.tabs[0].windows, c.file.windows);
            EXPECT_TRUE(back.tabs[0].map_open);
            EXPECT_EQ(back.tabs[0].map_lat, "gps_lat");
            EXPECT_TRUE(back.windows.empty());
            EXPECT_FALSE(back.map_open);
            continue;
        }
        EXPECT_EQ(back.tabs, expected.tabs);
        // The tabs have just been compared. Copying them over makes the next comparison speak only
        // of the remaining settings, so one wrong tab is not reported twice.
        expected.tabs = back.tabs;
        EXPECT_EQ(back, expected);
        // The channel settings reached the session.
        ASSERT_EQ(s.channels.size(), 5u);
        EXPECT_EQ(s.channels[4].name, "double_speed");
        EXPECT_EQ(s.channels[4].values, (std::vector<double>{20, 40, 60, 80}));
        // A second apply of what was snapshot gives the same again.
        WorkspaceState again;
        // The session already holds "double_speed" from the first apply. Meeting its own channel
        // again must neither drop the formula from the snapshot nor list it twice.
        apply_layout(again, &s, back);
        EXPECT_EQ(snapshot_layout(again, &s, c.file.lang), back);
    }
}

TEST(WorkspaceApply, EdgeCases) {
    InLang en(1);
    SessionData s = session();
    // Both channels start with a calibration, but the file names only rpm. That one must be
    // replaced by the file's and the one on speed removed, so applying a layout never leaves a mix
    // of old and new calibrations.
    s.channels[0].cal = ChannelCal{2.0, 0.0, "x"};
    s.channels[1].cal = ChannelCal{3.0, 0.0, "y"};
    WorkspaceState ws;
    ws.pins = {"old"};
    LayoutConfig c;
    c.tabs = {TabConfig{}, TabConfig{}, TabConfig{}};
    c.tabs[1].name = "  ";
    c.tabs[2].name = "Named";
    // An active tab beyond the list falls back to the last one: 7 becomes 2 with three tabs.
    c.active_tab = 7;
    c.channel_cals = {ChannelCalConfig{"rpm", 5.0, 1.0, "u"}, ChannelCalConfig{"none", 1, 1, ""}};
    c.virtual_channels = {VirtualChannelConfig{"rpm", "speed"}};
    c.analyseur_son = AnalyseurConfig{};
    // A value of 15 comes back as 20, whereas the 25 in full_layout passes through unchanged.
    c.analyseur_son->saut_max_pct = 15.0;
    // The pins are held as a set, so the duplicate "b" goes and the snapshot lists them in sorted
    // order. The earlier pin "old" is replaced, not merged.
    c.pins = {"b", "a", "b"};
    c.minimap = MinimapConfig{true, false, std::nullopt};
    apply_layout(ws, &s, c);
    EXPECT_EQ(ws.tabs[0].name, "Panel 1");
    EXPECT_EQ(ws.tabs[1].name, "Panel 2");
    EXPECT_EQ(ws.tabs[2].name, "Named");
    EXPECT_EQ(ws.active_tab, 2u);
    EXPECT_EQ(s.channels.size(), 4u);  // the virtual channel named as a recorded one is skipped
    EXPECT_EQ(s.channels[0].cal, (ChannelCal{5.0, 1.0, "u"}));
    EXPECT_FALSE(s.channels[1].cal);  // reset: the file has no calibration for it
    EXPECT_EQ(ws.analyseur->saut_max_pct, 20.0);
    EXPECT_EQ(ws.pins, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(snapshot_layout(ws, &s, Lang::En).pins, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ws.minimap.open);
    EXPECT_FALSE(ws.minimap.rect);
    // With no rectangle in the file, the minimap asks for a default place of 220 by 160 while its
    // own rectangle stays unset.
    EXPECT_EQ(ws.minimap.requested, (std::array<float, 4>{0, 0, 220, 160}));
    EXPECT_EQ(ws.minimap.generation, 1u);

    // "{}" leaves one empty tab in tiles mode, the analyser at its defaults and no pins.
    WorkspaceState empty;
    empty.pins = {"x"};
    empty.mode = LayoutMode::Floating;
    apply_layout(empty, &s, LayoutConfig{});
    ASSERT_EQ(empty.tabs.size(), 1u);
    EXPECT_EQ(empty.tabs[0].name, "Panel 1");
    EXPECT_EQ(empty.mode, LayoutMode::Tiles);
    EXPECT_EQ(empty.analyseur, AnalyseurConfig{});
    EXPECT_TRUE(empty.pins.empty());
    EXPECT_FALSE(empty.minimap.open);

    // Without a session only the aliases and the glossary are taken.
    WorkspaceState bare;
    LayoutConfig g;
    // The blank description is skipped and does not take the place of the real one that follows
    // for the same channel.
    g.glossary = {GlossaryEntry{"rpm", "   "}, GlossaryEntry{"rpm", "Régime"}};
    g.mode = LayoutMode::Floating;
    apply_layout(bare, nullptr, g);
    EXPECT_EQ(bare.glossary.at("rpm"), "Régime");
    EXPECT_EQ(bare.mode, LayoutMode::Tiles);
    // The glossary is held in the state, yet a snapshot without a session still gives the default
    // record. With a session, the entries come out again, except those whose description is blank.
    EXPECT_EQ(snapshot_layout(bare, nullptr, Lang::Fr), LayoutConfig{});
    bare.glossary["speed"] = "   ";
    EXPECT_EQ(snapshot_layout(bare, &s, Lang::Fr).glossary,
              (std::vector<GlossaryEntry>{{"rpm", "Régime"}}));
}

TEST(WorkspaceApply, AWorkspaceWithoutCalibrationsKeepsTheUnitsOfTheMotecSample) {
    const std::filesystem::path path =
        std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(path);
    auto read = read_motec_ld(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    SessionData s = std::move(*read);
    // Taken straight after reading, before the user's calibrations are set below. This list is
    // what a layout without calibrations must bring the channels back to, since for this format
    // the unit sits in the calibration.
    const std::vector<InstalledCal> installed = installed_cals(s);
    ASSERT_EQ(installed.size(), 78u);
    EXPECT_EQ(installed[0].cal, (ChannelCal{1.0, 0.0, "C"}));     // Air Temp Inlet
    EXPECT_EQ(installed[77].cal, (ChannelCal{1.0, 0.0, "deg"}));  // Steered Angle
    // The user's own calibrations: one the workspace holds, one it does not.
    const auto speed = channel_index_exact(s, "Ground Speed");
    ASSERT_TRUE(speed);
    s.channels[0].cal = ChannelCal{2.0, 0.0, "F"};
    s.channels[*speed].cal = ChannelCal{0.5, 0.0, "x"};
    LayoutConfig with_one;
    // The factor 1/3.6 turns km/h into m/s. The case checks that the file's own calibration wins
    // on this one channel while the others go back to the installed ones.
    with_one.channel_cals = {ChannelCalConfig{"Ground Speed", 1.0 / 3.6, 0.0, "m/s"}};
    struct Case {
        const char* name;
        LayoutConfig file;
    };
    const Case cases[] = {{"no calibration at all", LayoutConfig{}},
                          {"one calibration of its own", with_one}};
    // Both cases run on the same session. The first starts from the two user calibrations set
    // above, and the second from what the first has left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceState ws;
        ApplyHooks hooks;
        hooks.installed_cals = installed;
        apply_layout(ws, &s, c.file, hooks);
        // The loop below indexes both lists with i, so a different length has to end the test
        // here.
        ASSERT_EQ(s.channels.size(), installed.size());
        for (std::size_t i = 0; i < s.channels.size(); ++i) {
            SCOPED_TRACE(s.channels[i].name);
            if (i == *speed && !c.file.channel_cals.empty()) {
                EXPECT_EQ(s.channels[i].cal, (ChannelCal{1.0 / 3.6, 0.0, "m/s"}));
            } else {
                EXPECT_EQ(s.channels[i].cal, installed[i].cal);
            }
        }
        EXPECT_EQ(channel_unit(s.channels[0]), "C");
    }
}

TEST(WorkspaceApply, TheResetFindsEachChannelsOwnCalibrationByName) {
    // Two channels of one name take their own entries in order; a channel added since (a
    // formula's, or one with no entry) has none; the order of the channels does not matter.
    SessionData s = session();
    s.channels[0].cal = ChannelCal{1.0, 0.0, "rpm"};
    s.channels[1].name = "rpm";
    s.channels[1].cal = ChannelCal{1.0, 0.0, "tr/min"};
    const std::vector<InstalledCal> installed = installed_cals(s);
    // The swap moves channels away from the positions they had when the list was taken, so a match
    // by index would give itself away.
    std::swap(s.channels[2], s.channels[3]);
    s.channels.push_back(channel("added", {1, 2, 3, 4}));
    s.channels.back().cal = ChannelCal{2.0, 0.0, "u"};
    // Each channel now has a calibration that no expected result contains, so a channel the reset
    // passes over shows up at once. This also overwrites the one just given to the added channel.
    for (Channel& ch : s.channels) ch.cal = ChannelCal{9.0, 0.0, "user"};
    WorkspaceState ws;
    ApplyHooks hooks;
    hooks.installed_cals = installed;
    apply_layout(ws, &s, LayoutConfig{}, hooks);
    EXPECT_EQ(s.channels[0].cal, (ChannelCal{1.0, 0.0, "rpm"}));
    EXPECT_EQ(s.channels[1].cal, (ChannelCal{1.0, 0.0, "tr/min"}));
    EXPECT_FALSE(s.channels[2].cal);
    EXPECT_FALSE(s.channels[3].cal);
    EXPECT_FALSE(s.channels[4].cal);
}

TEST(WorkspaceApply, AChannelComputedAfterTheInstallKeepsItsOwnUnit) {
    // Computed after the install, so without an entry of its own: the GPS accelerations (in g) and
    // a terrain altitude without unit. The user's calibrations on them go; the unit comes back.
    SessionData s = session();
    const std::vector<InstalledCal> installed = installed_cals(s);
    // The last argument is the unit the computed channel keeps for itself. After the reset, "g"
    // comes back as a calibration of scale 1 and offset 0, and an empty unit as no calibration at
    // all.
    upsert_computed_channel(s, "gps_a_long", {0.1, 0.2, 0.3, 0.4}, std::nullopt, "g");
    upsert_computed_channel(s, "altitude", {1, 2, 3, 4}, std::nullopt, "");
    s.channels.push_back(channel("added", {1, 2, 3, 4}));  // recorded, no entry: none
    for (Channel& ch : s.channels) ch.cal = ChannelCal{9.81, 0.0, "user"};
    WorkspaceState ws;
    ApplyHooks hooks;
    hooks.installed_cals = installed;
    apply_layout(ws, &s, LayoutConfig{}, hooks);
    const auto cal_of = [&](std::string_view name) {
        for (const Channel& ch : s.channels)
            if (ch.name == name) return ch.cal;
        // A missing channel must be reported here: the empty result alone would look like a
        // channel without calibration and satisfy the EXPECT_FALSE checks. The explicit optional
        // gives the same return type as the calibration above, which the deduced type of the
        // lambda needs.
        ADD_FAILURE() << "no channel " << name;
        return std::optional<ChannelCal>{};
    };
    EXPECT_EQ(cal_of("gps_a_long"), (ChannelCal{1.0, 0.0, "g"}));
    EXPECT_FALSE(cal_of("altitude"));
    EXPECT_FALSE(cal_of("added"));
    EXPECT_EQ(s.channels[0].cal, installed[0].cal);

    // A layout's own calibration of it is applied over its unit.
    LayoutConfig with_cal;
    with_cal.channel_cals.push_back({"gps_a_long", 9.81, 0.0, "m/s²"});
    // The same session is applied to again, so the unit restored by the first pass is in place
    // before the layout's calibration replaces it.
    apply_layout(ws, &s, with_cal, hooks);
    EXPECT_EQ(cal_of("gps_a_long"), (ChannelCal{9.81, 0.0, "m/s²"}));
}

TEST(WorkspaceApply, WindowsAndVideoThatCannotComeBack) {
    SessionData s = session();
    // A restored window takes the counter's value as its id and moves the counter on; a refused
    // one uses no number. So the counter goes from 4 to 5, stays at 5 for the window that is lost,
    // and the gauge gets id 5 and leaves 6.
    std::uint64_t counter = 4;
    // A channel this session lacks keeps its curve (and so its window); only a curve without
    // a channel name is left out.
    WindowConfig absent;
    absent.title = "t";
    CurveConfig gone;
    gone.channel = "absent";
    absent.curves = {gone};
    auto kept = window_from_record(s, absent, counter);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->config.curves, absent.curves);
    EXPECT_EQ(counter, 5u);
    WindowConfig lost;
    lost.title = "t";
    lost.curves = {CurveConfig{}};
    EXPECT_FALSE(window_from_record(s, lost, counter));
    EXPECT_EQ(counter, 5u);
    lost.kind = PlotKind::Gauge;  // restored even without curves
    auto w = window_from_record(s, lost, counter);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->id, 5u);
    EXPECT_EQ(counter, 6u);
    EXPECT_TRUE(w->config.curves.empty());

    TempDir dir;
    write_text(dir / "v.mp4", "x");
    s.epoch_utc = 1000.0;
    VideoConfig v;
    v.path = (dir / "v.mp4").string();
    // The video runs from 900 to 950 and the session starts at 1000, so they share no moment and
    // the video is left out.
    v.duration_s = 50.0;
    v.epoch_utc = 900.0;  // ends before the session starts
    EXPECT_FALSE(video_overlaps_session(v, s));
    WorkspaceState ws;
    // A video is already present, so the check after the apply shows that a refused one clears the
    // old record and does not leave it standing.
    ws.video = VideoConfig{};
    LayoutConfig c;
    c.video = v;
    apply_layout(ws, &s, c);
    EXPECT_FALSE(ws.video);
    // Without a start time there is nothing to compare with the session, and the video is
    // accepted.
    c.video->epoch_utc.reset();
    c.video->open = true;
    apply_layout(ws, &s, c);
    ASSERT_TRUE(ws.video);
    ASSERT_EQ(ws.video->views.size(), 1u);  // open without a view: one default lane
    c.video->path = dir.path().string();    // a folder
    apply_layout(ws, &s, c);
    EXPECT_FALSE(ws.video);
}

TEST(WorkspaceApply, PlacementWaitingInTilesModeIsKept) {
    SessionData s = session();
    LayoutConfig c;
    c.tabs.resize(1);
    WindowConfig w;
    w.title = "g";
    w.kind = PlotKind::Gauge;
    w.rect = std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f};
    c.tabs[0].windows = {w};
    WorkspaceState ws;
    apply_layout(ws, &s, c);
    ASSERT_EQ(ws.windows.size(), 1u);
    // In tiles mode the saved rectangle waits in `placement.pending` until the window is shown
    // floating. The snapshot has to look there too, or a save made before that would lose the
    // position.
    EXPECT_EQ(ws.windows[0].placement.pending, w.rect);
    // Not yet shown floating: the next save still holds the placement.
    EXPECT_EQ(snapshot_layout(ws, &s, Lang::Fr).tabs[0].windows[0].rect, w.rect);
}

}  // namespace

namespace {

TEST(CentralArea, ChannelWindowTitle) {
    EXPECT_EQ(channel_window_title("rpm", 4), "rpm \u2014 #4");
}

TEST(CentralArea, VideoTimeOverACutTimeline) {
    // Two kept pieces are joined into a timeline of 20 seconds: source 0 to 10 at position 0, and
    // source 20 to 30 at position 10. Position 15 lies 5 into the second piece and so gives source
    // time 25. Positions outside the timeline are held to its ends.
    const CutTimeline cut{{{0, 10, 0}, {20, 30, 10}}, 20};
    struct Case {
        double cursor, source;
    };
    for (const Case c : {Case{15, 25}, Case{5, 5}, Case{-1, 0}, Case{25, 30}}) {
        EXPECT_EQ(cut_to_source_time(cut, c.cursor), c.source) << c.cursor;
    }
    bool playing = true;
    // Source time 12 falls in the part cut out and goes to 10, where the next piece begins. The
    // third argument is the present cursor, which matters once the source has run past the end,
    // and `playing` is passed by reference so that the call can stop playback.
    EXPECT_EQ(source_to_cut_time(cut, 12, 0, playing), 10);
    EXPECT_EQ(source_to_cut_time(cut, 25, 0, playing), 15);
    EXPECT_TRUE(playing);
    EXPECT_EQ(source_to_cut_time(cut, 31, 3, playing), 20);  // past the end: stops there
    EXPECT_FALSE(playing);
    playing = true;
    EXPECT_EQ(source_to_cut_time(cut, 31, 20, playing), 0);  // already at the end: wraps
    EXPECT_TRUE(playing);                                    // and plays on from the start
    // The assignment sets `playing` to false and passes that same variable on, so the check below
    // reads what the call left in it.
    EXPECT_EQ(source_to_cut_time(cut, 31, 20, playing = false), 20);  // paused: stays
    EXPECT_FALSE(playing);
    EXPECT_EQ(source_to_cut_time(CutTimeline{{}, 7}, 3, 0, playing), 7);
}

TEST(CentralArea, VideoPanesCloseTheirViewByIdentifier) {
    const std::uint64_t three[] = {1, 2, 3};
    // Two identifiers for three views do not match, so nothing can be closed by identifier and the
    // views must stay as they are.
    const std::uint64_t two[] = {1, 2};
    const struct {
        const char* name;
        std::vector<Pane> close;
        std::span<const std::uint64_t> ids;
        bool add;
        std::vector<float> yaws;
    } cases[] = {
        // Pane ids are identifiers from 1: read as positions, view 1 would remove the second.
        {"first of three", {Pane::video(1)}, three, false, {20, 30}},
        {"last of three", {Pane::video(3)}, three, false, {10, 20}},
        {"two of three", {Pane::video(3), Pane::video(1)}, three, false, {20}},
        {"unknown identifier", {Pane::video(9)}, three, false, {10, 20, 30}},
        {"identifier 0 is no position", {Pane::video(0)}, three, false, {10, 20, 30}},
        {"ids not matching the views", {Pane::video(1)}, two, false, {10, 20, 30}},
        {"closed then one more: Left", {Pane::video(2)}, three, true, {10, 30, -90}},
        {"a fourth and on: Rear", {}, three, true, {10, 20, 30, 180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceState ws;
        ws.video = VideoConfig{};
        ws.video->views = {VideoViewConfig{10, 0, 100}, VideoViewConfig{20, 0, 100},
                           VideoViewConfig{30, 0, 100}};
        handle_tile_requests(ws, TileRequests{c.close, c.add}, c.ids);
        std::vector<float> yaws;
        for (const VideoViewConfig& v : ws.video->views) yaws.push_back(v.yaw);
        EXPECT_EQ(yaws, c.yaws);
    }
    // No video record: the requests change nothing.
    WorkspaceState none;
    handle_tile_requests(none, TileRequests{{Pane::video(1)}, true}, three);
    EXPECT_FALSE(none.video);
}

TEST(CentralArea, TileRequestsAndReset) {
    InLang en(1);
    WorkspaceState ws;
    ws.windows = {window(0), window(1), window(2)};
    ws.map = WorkspaceMap{};
    ws.video = VideoConfig{};
    ws.video->views = {VideoViewConfig{1, 0, 100}, VideoViewConfig{2, 0, 100}};
    // The views' identifiers as the live window numbers them: the pane names view 7.
    const std::uint64_t view_ids[] = {4, 7};
    // View 7 is the second in the list and goes first. The added view then becomes the second
    // again and gets a yaw of 90, so a yaw of 2 left in that place would mean the wrong order.
    handle_tile_requests(ws, TileRequests{{Pane::plot(1), Pane::map(), Pane::video(7)}, true},
                         view_ids);
    ws.remove_closed_windows();
    EXPECT_EQ(ws.window_ids(), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_FALSE(ws.map);
    ASSERT_EQ(ws.video->views.size(), 2u);
    EXPECT_EQ(ws.video->views[0].yaw, 1.0f);
    // The appended view looks the way of its position: the second, to the right.
    EXPECT_EQ(ws.video->views[1].yaw, 90.0f);

    // Maximised pane closed: the full list comes back.
    ws.maximised = Pane::plot(2);
    // The maximised pane names window 2, which is removed here. Building the pane list notices
    // that it is gone, clears `maximised` through the reference and returns the one window left.
    ws.windows.pop_back();
    const auto ids = ws.window_ids();
    EXPECT_EQ(build_pane_list(ids, false, {}, 0, ws.maximised).size(), 1u);
    EXPECT_FALSE(ws.maximised);

    ws.new_tab();
    // The counter, the focus and the second tab are set away from their starting values first, so
    // the checks below show that the reset really touches them. Numbering begins at 0 again, which
    // is possible because no window is left.
    ws.window_counter = 9;
    ws.focused = Pane::plot(0);
    ws.reset_layout();
    ASSERT_EQ(ws.tabs.size(), 1u);
    EXPECT_EQ(ws.tabs[0].name, "Panel 1");
    EXPECT_EQ(ws.window_counter, 0u);
    EXPECT_TRUE(ws.windows.empty());
    EXPECT_FALSE(ws.focused);
}

}  // namespace
