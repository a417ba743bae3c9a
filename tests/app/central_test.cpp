// The live tab's data windows as the update hands them over: the tab strip's operations with the
// windows each tab keeps, Alt with a digit, what every window follows each frame, the curve
// refill, and the cuts and split marks taken from the cursor to the recording's time.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "app/chargement.hpp"  // rebuild_cut_session
#include "app/comparaison.hpp"
#include "app/liaisons.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/workspace_windows.hpp"
#include "app/panels.hpp"
#include "app/time_window_requests.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "plots/curve_reduction.hpp"
#include "tests/app/lap_state_support.hpp"
#include "laps/laps.hpp"
#include "laps/ui/comparison_panel.hpp"
#include "map/map_overlays.hpp"
#include "session/session.hpp"
#include "workspace/tab_names.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

using lap_state_test::Fixture;
using platform::Key;

namespace {

PlotWindow window_with_id(std::uint64_t id) {
    PlotWindow w = new_plot_window(id, "w", {}, {});
    return w;
}

std::vector<std::string> tab_names(const App& app) {
    std::vector<std::string> out;
    for (const TabRecord& t : app.workspace.tabs) out.push_back(t.name);
    return out;
}

// The identifier of the first live window, 0 without one.
std::uint64_t live_id(const App& app) {
    return app.workspace.plot_windows.empty() ? 0 : app.workspace.plot_windows.front().id;
}

// Three tabs "Panneau 1..3", tab i holding one window of identifier 10 + i, the third live.
void three_tabs(App& app) {
    app.workspace.plot_windows = {window_with_id(10)};
    for (int i = 1; i < 3; ++i) {
        apply_tab_strip(app, {.new_tab = true});
        app.workspace.plot_windows = {window_with_id(10 + i)};
    }
}

TEST(TabStrip, OperationsKeepEachTabsWindows) {
    Fixture f;
    LANG.store(0);
    App& app = f.app;
    ASSERT_EQ(tab_names(app), std::vector<std::string>{"Panneau 1"});

    // One tab: a close request is ignored.
    app.workspace.plot_windows = {window_with_id(10)};
    apply_tab_strip(app, {.close = 0});
    EXPECT_EQ(app.workspace.tabs.size(), 1u);
    EXPECT_EQ(live_id(app), 10u);

    // A new tab starts empty; the first keeps its window while it is not live.
    apply_tab_strip(app, {.new_tab = true});
    EXPECT_EQ(tab_names(app), (std::vector<std::string>{"Panneau 1", "Panneau 2"}));
    EXPECT_EQ(app.workspace.active_tab, 1u);
    EXPECT_TRUE(app.workspace.plot_windows.empty());
    ASSERT_EQ(app.workspace.tabs[0].windows.size(), 1u);
    apply_tab_strip(app, {.activate = 0});
    EXPECT_EQ(live_id(app), 10u);
    EXPECT_TRUE(app.workspace.tabs[0].windows.empty());
    apply_tab_strip(app, {.activate = 7});  // no such tab
    EXPECT_EQ(app.workspace.active_tab, 0u);
}

TEST(TabStrip, ClosingATab) {
    struct Case {
        const char* what;
        std::size_t live, closed;
        std::size_t expected_live;
        std::uint64_t expected_window;
    };
    const Case cases[] = {
        {"the live last tab: the new last is live", 2, 2, 1, 11},
        {"the first while the third is live: same tab, now second", 2, 0, 1, 12},
        {"the live first tab: the next is live", 0, 0, 0, 11},
        {"a later tab: the live one stays", 0, 1, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        three_tabs(f.app);
        apply_tab_strip(f.app, {.activate = c.live});
        apply_tab_strip(f.app, {.close = c.closed});
        EXPECT_EQ(f.app.workspace.tabs.size(), 2u);
        EXPECT_EQ(f.app.workspace.active_tab, c.expected_live);
        EXPECT_EQ(live_id(f.app), c.expected_window);
    }
}

TEST(TabStrip, NamesAndRenaming) {
    Fixture f;
    App& app = f.app;
    LANG.store(0);
    three_tabs(app);
    // A name typed with blanks around it is stored without them; blanks only keep the old one.
    apply_tab_strip(app, {.start_rename = 1});
    EXPECT_EQ(app.workspace.tab_rename, 1u);
    EXPECT_EQ(app.workspace.tab_rename_text, "Panneau 2");
    EXPECT_TRUE(app.workspace.tab_rename_focus);
    app.workspace.tab_rename_text = "  Essais  ";
    apply_tab_strip(app, {.rename_finished = true});
    EXPECT_FALSE(app.workspace.tab_rename);
    apply_tab_strip(app, {.start_rename = 0});
    app.workspace.tab_rename_text = " \t ";
    apply_tab_strip(app, {.rename_finished = true});
    EXPECT_EQ(tab_names(app), (std::vector<std::string>{"Panneau 1", "Essais", "Panneau 3"}));
    // A switch ends a rename.
    apply_tab_strip(app, {.start_rename = 2});
    apply_tab_strip(app, {.activate = 0});
    EXPECT_FALSE(app.workspace.tab_rename);

    // The next number even when a tab of that name exists already.
    apply_tab_strip(app, {.close = 1});
    apply_tab_strip(app, {.new_tab = true});
    EXPECT_EQ(tab_names(app), (std::vector<std::string>{"Panneau 1", "Panneau 3", "Panneau 3"}));
    LANG.store(1);
    apply_tab_strip(app, {.new_tab = true});
    EXPECT_EQ(app.workspace.tabs.back().name, "Panel 4");

    EXPECT_EQ(tab_label(0, "Essais"), "1\u00b7Essais");
    EXPECT_EQ(tab_label(8, "Neuf"), "9\u00b7Neuf");
    EXPECT_EQ(tab_label(9, "Dix"), "Dix");
}

TEST(TabStrip, AltDigitRecallsATab) {
    Fixture f;
    App& app = f.app;
    app.workspace.plot_windows = {window_with_id(10)};
    apply_tab_strip(app, {.new_tab = true});  // two tabs, the second live
    platform::KeyQueue keys;
    auto alt = [&](Key k, bool text_focus) {
        keys.push_key(k, platform::KeyAction::Press, platform::MOD_ALT);
        keys.begin_frame();
        tab_keys(app, keys, text_focus);
    };
    alt(Key::Num3, false);  // no third tab
    EXPECT_EQ(app.workspace.active_tab, 1u);
    alt(Key::Num2, false);  // already live
    EXPECT_EQ(app.workspace.active_tab, 1u);
    alt(Key::Num1, true);  // the rename field holds the keys
    EXPECT_EQ(app.workspace.active_tab, 1u);
    keys.push_key(Key::Num1, platform::KeyAction::Press);  // without Alt
    keys.begin_frame();
    tab_keys(app, keys, false);
    EXPECT_EQ(app.workspace.active_tab, 1u);
    alt(Key::Num1, false);
    EXPECT_EQ(app.workspace.active_tab, 0u);
    EXPECT_EQ(live_id(app), 10u);
}

// ---- feeds ----

TEST(DataWindowFeeds, FollowPeriodLapsAndCounts) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::track_session(60.0, 4));
    app.data.laps = {{1, 0, 60}, {2, 60, 120}, {3, 120, 180}, {4, 180, 240}};
    app.data.lap_sectors = {{60}, {60}, {60}, {60}};
    app.data.split_marks = {5.0};
    PlotWindow linked = window_with_id(1);
    linked.x_range = {30.0, 90.0};
    PlotWindow own = window_with_id(2);
    own.linked = false;
    own.x_range = {0.0, 10.0};
    // A time window shown in 3D has no visible period of its own.
    PlotWindow planes = window_with_id(3);
    planes.fx3d = true;
    planes.x_range = {0.0, 1.0};
    app.workspace.plot_windows = {own, planes, linked};

    update_follow_period(app);  // the first linked time window in 2D
    ASSERT_TRUE(app.workspace.follow_period);
    EXPECT_EQ(*app.workspace.follow_period, (std::pair<double, double>{30.0, 90.0}));
    feed_time_windows(app);
    EXPECT_FALSE(app.workspace.plot_windows[0].follow_period);
    EXPECT_EQ(app.workspace.plot_windows[1].follow_period, app.workspace.follow_period);
    EXPECT_EQ(app.workspace.plot_windows[2].follow_period, app.workspace.follow_period);
    // Switching `linked` off drops the follow period from the next feed.
    app.workspace.plot_windows[2].linked = false;
    feed_time_windows(app);
    EXPECT_FALSE(app.workspace.plot_windows[2].follow_period);
    update_follow_period(app);
    EXPECT_FALSE(app.workspace.follow_period);

    // With a derived session the windows get its laps, and the main session's lap count, so that
    // a kept lap 3 is not read as the in-lap.
    app.data.cuts = {2};
    rebuild_cut_session(app);
    ASSERT_TRUE(app.data.cut_session);
    feed_time_windows(app);
    for (const PlotWindow& w : app.workspace.plot_windows) {
        EXPECT_EQ(w.laps, app.data.cut_laps);
        EXPECT_EQ(w.lap_count, 4u);
        EXPECT_EQ(w.trace.sector_times, app.data.cut_sectors);
        EXPECT_EQ(w.trace.cut_marks, std::vector<double>{5.0});
    }
    ASSERT_EQ(app.workspace.plot_windows[0].laps.size(), 1u);
    EXPECT_EQ(lap_label(app.workspace.plot_windows[0].laps[0], 4), lap_label({3, 0, 60}, 4));
}

TEST(DataWindowFeeds, StaleWindowsAreRefilledOutsideComparison) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::track_session(60.0, 2));
    for (std::uint64_t id = 1; id <= 3; ++id) {
        PlotWindow w = lap_state_test::window_on(*app.data.session, {"gps_lat", "gps_speed_kmh"});
        w.id = id;
        w.x_range = {0.0, 50.0 + static_cast<double>(id)};
        app.workspace.plot_windows.push_back(std::move(w));
    }
    const SessionData& s = *app.data.session;
    app.data.compare_mode = true;
    refill_time_windows(app);
    for (const PlotWindow& w : app.workspace.plot_windows) EXPECT_TRUE(curves_need_refill(w, s));
    app.data.compare_mode = false;
    refill_time_windows(app);  // three stale windows, one worker each
    for (const PlotWindow& w : app.workspace.plot_windows) EXPECT_FALSE(curves_need_refill(w, s));
    app.workspace.plot_windows[1].x_range = {10.0, 20.0};
    EXPECT_TRUE(curves_need_refill(app.workspace.plot_windows[1], s));
    refill_time_windows(app);  // one: on this thread
    EXPECT_FALSE(curves_need_refill(app.workspace.plot_windows[1], s));
}

// ---- the map's feed ----

TEST(MapFeed, CornerMarkersFollowTheLapAndTheSetting) {
    Fixture f;
    App& app = f.app;
    LANG.store(0);
    // Four laps round a 200 m circle, the third a little slower: the circle is one left-hand
    // corner once the entry radius is above 200 m.
    f.open(lap_state_test::track_session(60.0, 4));
    app.data.laps = {{1, 0, 60}, {2, 60, 120}, {3, 120, 182}, {4, 182, 242}};
    app.workspace.map = session_gps_track(*app.data.session, 1);
    MapView& map = *app.workspace.map;
    map.corner_detection.r_enter = 300.0;
    app.data.split_lines = {Seg{{45.0, 5.0}, {45.1, 5.1}}};
    app.workspace.follow_period = std::pair{10.0, 20.0};

    feed_map_window(app);  // the display is off
    EXPECT_TRUE(map.corner_markers.empty());
    EXPECT_TRUE(map.corners_key.empty());
    EXPECT_EQ(map.split_lines.size(), 1u);
    EXPECT_EQ(map.follow_period, app.workspace.follow_period);
    EXPECT_EQ(map.lat_channel, "gps_lat");

    map.show_corners = true;
    app.workspace.cursor_time = 130.0;  // in lap 3 (labelled 2), a full lap
    feed_map_window(app);
    ASSERT_FALSE(map.corner_markers.empty());
    EXPECT_EQ(map.corner_markers[0].text, "T1 G");
    EXPECT_NE(map.corners_key.find("|2:120.000:182.000"), std::string::npos) << map.corners_key;
    // Lap 4 is the in-lap: the fastest full lap, lap 2 (labelled 1), is marked instead.
    app.workspace.cursor_time = 200.0;
    feed_map_window(app);
    EXPECT_NE(map.corners_key.find("|1:60.000:120.000"), std::string::npos) << map.corners_key;
    // The same key computes nothing again.
    map.corner_markers.clear();
    feed_map_window(app);
    EXPECT_TRUE(map.corner_markers.empty());

    map.show_corners = false;
    feed_map_window(app);
    EXPECT_TRUE(map.corners_key.empty());
    map.show_corners = true;
    feed_map_window(app);
    EXPECT_FALSE(map.corner_markers.empty());
}

TEST(MapFeed, TheReferenceLapGetsNoCorners) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::track_session(60.0, 4));
    app.data.laps = {{1, 0, 60}, {2, 60, 120}, {3, 120, 180}, {4, 180, 240}};
    app.workspace.map = session_gps_track(*app.data.session, 1);
    app.workspace.map->show_corners = true;
    app.workspace.map->corner_detection.r_enter = 300.0;
    app.data.compare_mode = true;
    CompareSelection e;
    e.lap = 1;
    app.data.compare_selection = {e};
    const std::vector<ComparedLap> compared = compared_lap_labels(app);
    ASSERT_EQ(compared.size(), 1u);
    ASSERT_TRUE(delta_reference_lap(app));  // the only ticked lap
    EXPECT_TRUE(laps_to_mark(app).empty());
    feed_map_window(app);
    EXPECT_TRUE(app.workspace.map->corner_markers.empty());
    // The compared lap's track: its slice of the recording, in its colour.
    ASSERT_EQ(app.workspace.map->compared_tracks.size(), 1u);
    EXPECT_EQ(app.workspace.map->compared_tracks[0].points_latlon.size(), 601u);
    EXPECT_EQ(app.workspace.map->compared_tracks[0].color, compared[0].color);

    CompareSelection other;
    other.lap = 2;
    app.data.compare_selection.push_back(other);
    const std::vector<ComparedLapInput> marked = laps_to_mark(app);
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_DOUBLE_EQ(marked[0].start, 120.0);
}

// "Virages" on a session without laps: no marker, and the status bar says where laps are made,
// once per turn of the setting, never in comparison mode (where an empty list has its reasons).
TEST(MapFeed, CornersWithoutLapsSaySo) {
    Fixture f;
    App& app = f.app;
    LANG.store(1);
    f.open(lap_state_test::track_session(60.0, 2));
    app.data.laps.clear();
    app.workspace.map = session_gps_track(*app.data.session, 1);
    MapView& map = *app.workspace.map;
    app.status_message.reset();
    feed_map_window(app);
    EXPECT_FALSE(app.status_message) << "the setting is off";
    map.show_corners = true;
    feed_map_window(app);
    EXPECT_TRUE(map.corner_markers.empty());
    EXPECT_EQ(app.status_message.value_or(""), "No laps — Session → Laps… to see the corners.");
    app.status_message.reset();
    feed_map_window(app);
    EXPECT_FALSE(app.status_message) << "said once";
    map.show_corners = false;
    feed_map_window(app);
    map.show_corners = true;
    LANG.store(0);
    feed_map_window(app);
    EXPECT_EQ(app.status_message.value_or(""),
              "Aucun tour — Séance → Laps… pour voir les virages.");
    app.status_message.reset();
    map.show_corners = false;
    feed_map_window(app);
    app.data.compare_mode = true;
    map.show_corners = true;
    feed_map_window(app);
    EXPECT_FALSE(app.status_message);
}

// ---- the cursor's time in the recording ----

TEST(CursorToRecording, CutTimelineSegments) {
    const std::vector<CutSegment> segments{{100.0, 160.0, 0.0}, {200.0, 230.0, 60.0}};
    struct Case {
        double t, raw;
    };
    const Case cases[] = {
        {0.0, 100.0},  {5.0, 105.0},  {60.0, 160.0},  // the first segment holding it wins
        {70.0, 210.0}, {90.0, 230.0}, {-3.0, 100.0}, {95.0, 230.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_DOUBLE_EQ(cut_to_raw_time(segments, c.t), c.raw);
    }
    EXPECT_DOUBLE_EQ(cut_to_raw_time({}, 42.0), 42.0);
}

TEST(CursorToRecording, ComparisonShift) {
    Fixture f;
    App& app = f.app;
    app.data.laps = {{1, 0, 60}, {2, 60, 120}, {3, 120, 180}, {4, 180, 240}};
    auto entry = [](std::optional<std::size_t> file, std::optional<std::size_t> lap, double off) {
        CompareSelection e;
        e.file = file;
        e.lap = lap;
        e.offset_s = off;
        return e;
    };
    struct Case {
        const char* what;
        bool compare;
        std::vector<CompareSelection> entries;
        double shift;
    };
    const Case cases[] = {
        {"lap 3 with an offset", true, {entry(std::nullopt, 2, 0.5)}, 119.5},
        {"another file's entry is skipped",
         true,
         {entry(0, 1, 0.0), entry(std::nullopt, 1, 0.0)},
         60.0},
        {"the first open-file entry names no lap",
         true,
         {entry(std::nullopt, std::nullopt, 0.0), entry(std::nullopt, 3, 0.0)},
         0.0},
        {"a lap that does not exist", true, {entry(std::nullopt, 9, 0.0)}, 0.0},
        {"outside comparison mode", false, {entry(std::nullopt, 2, 0.5)}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.data.compare_mode = c.compare;
        app.data.compare_selection = c.entries;
        EXPECT_DOUBLE_EQ(comparison_shift(app), c.shift);
    }
}

TEST(CursorToRecording, CutRequestsAndSplitMarks) {
    struct Case {
        const char* what;
        bool compare;      // comparison mode with an open-file entry on lap 3, offset 0.5 s
        bool cut_session;  // lap 2 kept in a derived session
        double at;
        double manual;
    };
    const Case cases[] = {
        {"plain", false, false, 10.0, 10.0},
        {"comparison: lap start less the offset added", true, false, 10.0, 129.5},
        {"derived session: through its segments", false, true, 10.0, 70.0},
    };
    for (const Case& c : cases) {
        for (const bool split : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (split ? ", split mark" : ", window request"));
            Fixture f;
            App& app = f.app;
            f.open(lap_state_test::track_session(60.0, 4));
            app.data.laps = {{1, 0, 60}, {2, 60, 120}, {3, 120, 180}, {4, 180, 240}};
            app.data.lap_sectors.resize(4);
            if (c.compare) {
                app.data.compare_mode = true;
                CompareSelection e;
                e.lap = 2;
                e.offset_s = 0.5;
                app.data.compare_selection = {e};
            }
            if (c.cut_session) {
                app.data.cuts = {1};
                rebuild_cut_session(app);
                ASSERT_FALSE(app.data.cut_segments.empty());
            }
            const double expected = c.cut_session ? app.data.laps[1].start + c.at : c.manual;
            if (split) {
                app.data.split_mode = true;
                app.data.split_confirm = true;
                app.data.split_marks = {c.at};
                apply_split_marks(app);
                EXPECT_FALSE(app.data.split_mode);
                EXPECT_FALSE(app.data.split_confirm);
                EXPECT_TRUE(app.data.split_marks.empty());
            } else {
                PlotWindow w = window_with_id(1);
                w.cut_request = c.at;
                app.workspace.plot_windows = {w};
                apply_time_window_requests(app);
                EXPECT_FALSE(app.workspace.plot_windows[0].cut_request);
            }
            EXPECT_EQ(app.data.lap_config.manual, std::vector<double>{expected});
        }
    }
}

TEST(WindowRequests, ZoomAllAndShift) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::track_session(60.0, 2));
    app.data.compare_selection.resize(2);
    app.data.mouse_offset_selection = 1;
    std::vector<PlotWindow> windows(3, window_with_id(1));
    windows[2].kind = PlotKind::Xy;
    windows[0].x_range = {0.0, 100.0};
    windows[0].zoom_all_request = std::pair{5.0, 9.0};
    windows[1].zoom_all_request = std::pair{10.0, 20.0};  // the last window's range wins
    windows[0].shift_request = 0.25;
    windows[2].shift_request = 0.5;
    app.workspace.plot_windows = windows;
    apply_time_window_requests(app);
    const auto& live = app.workspace.plot_windows;
    EXPECT_EQ(live[0].range_request, (std::pair{10.0, 20.0}));
    EXPECT_EQ(live[1].range_request, (std::pair{10.0, 20.0}));
    EXPECT_FALSE(live[2].range_request);  // not a time window
    EXPECT_EQ(live[0].undo.back(), (std::pair{0.0, 100.0}));
    EXPECT_DOUBLE_EQ(app.workspace.cursor_time, 10.0);
    EXPECT_DOUBLE_EQ(app.data.compare_selection[1].offset_s, 0.75);
    EXPECT_DOUBLE_EQ(app.data.compare_selection[0].offset_s, 0.0);
    for (const PlotWindow& w : live) {
        EXPECT_FALSE(w.zoom_all_request);
        EXPECT_FALSE(w.shift_request);
    }

    // A decreasing range and a shift without a selected entry are dropped.
    app.data.mouse_offset_selection.reset();
    app.workspace.plot_windows[0].range_request.reset();
    app.workspace.plot_windows[0].zoom_all_request = std::pair{30.0, 30.0};
    app.workspace.plot_windows[0].shift_request = 1.0;
    apply_time_window_requests(app);
    EXPECT_FALSE(app.workspace.plot_windows[0].range_request);
    EXPECT_DOUBLE_EQ(app.workspace.cursor_time, 10.0);
    EXPECT_DOUBLE_EQ(app.data.compare_selection[1].offset_s, 0.75);
}

TEST(CursorToRecording, SplitMarksCloserThanAMicrosecondMerge) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::track_session(60.0, 2));
    app.data.lap_config.manual = {30.0};
    app.data.split_marks = {10.0, 10.0000005, 30.0000002, 50.0};
    apply_split_marks(app);
    EXPECT_EQ(app.data.lap_config.manual, (std::vector<double>{10.0, 30.0, 50.0}));
}

}  // namespace

// ---- the comparison panel at the side ----

TEST(ComparisonPanel, DockedOnTheRightItNarrowsTheCentralArea) {
    Fixture f;
    App& app = f.app;
    f.open(lap_state_test::track_session(60.0, 2));
    test_ui::HeadlessUi ui{{1200, 800}};
    ui.load_fonts(theme::fonts());
    // As the window shell's backend does: windows then resize from their edges.
    ui.io().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    platform::Rect central;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            ui.frame([&] {
                update_frame(app, ui.context(), platform::frame_keys());
                central = central_area_rect(app);
            });
    };
    frames(2);
    const float full_right = central.max.x;
    EXPECT_EQ(app.workspace.pane_right, 0.0f);
    app.data.compare_mode = true;
    frames(3);
    ImGuiWindow* panel = ImGui::FindWindowByName("compare_tree");
    ASSERT_TRUE(panel);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Its default width against the right edge, from the top of the work area.
    EXPECT_FLOAT_EQ(panel->Size.x, kComparePanelWidth);
    EXPECT_FLOAT_EQ(panel->Pos.x + panel->Size.x, vp->WorkPos.x + vp->WorkSize.x);
    EXPECT_FLOAT_EQ(panel->Pos.y, vp->WorkPos.y);
    EXPECT_FLOAT_EQ(app.workspace.pane_right, kComparePanelWidth);
    EXPECT_FLOAT_EQ(central.max.x, full_right - kComparePanelWidth);
    EXPECT_TRUE(ui.drew_text("Comparaison"));
    // Dragged by its left edge: wider, and never narrower than 96 points.
    for (const float to : {1190.0f, 300.0f}) {
        ui.mouse_move({panel->Pos.x + 1.0f, 300.0f});
        frames(1);
        ui.mouse_down(0);
        frames(1);
        ui.mouse_move({to, 300.0f});
        frames(2);
        ui.mouse_up(0);
        frames(30);  // no double-click with the next drag
        panel = ImGui::FindWindowByName("compare_tree");
        EXPECT_FLOAT_EQ(panel->Pos.x + panel->Size.x, vp->WorkPos.x + vp->WorkSize.x);
        EXPECT_FLOAT_EQ(central.max.x, full_right - panel->Size.x);
        if (to > 1000.0f) EXPECT_FLOAT_EQ(panel->Size.x, 96.0f);
    }
    EXPECT_GT(panel->Size.x, 800.0f);
    app.data.compare_mode = false;
    frames(2);
    EXPECT_EQ(app.workspace.pane_right, 0.0f);
    EXPECT_FLOAT_EQ(central.max.x, full_right);
}
