// The end-of-frame steps: the range re-fit, the fusion run with its rebinding of every tab, and
// the workspace auto-save (written once per change, never with the MapTiler key, a failed write
// reported once).
#include "app/fin_de_trame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/mod.hpp"
#include "app/time_window_requests.hpp"
#include "tests/app/app_test_support.hpp"
#include "signal/fusion_run.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_window.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::EnvGuard;
using app_test::Folder;
using app_test::LangGuard;
using app_test::start_in;

Channel channel(std::string name, std::vector<double> values, bool computed = false) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.computed = computed;
    return c;
}

// A curve on channel `index` with its values already read from the session, as the re-fit and the
// checks need them. The default mode is AutoFull, as the shared-range check in RangeRefit shows.
PlotCurve bound(const SessionData& s, std::size_t index, CurveYMode mode = {}) {
    PlotCurve c = new_curve(index, {255, 0, 0, 255});
    c.y_mode = mode;
    refresh_curve_values(c, s);
    return c;
}

// Checks the re-fit for a curve's own fixed range and for the window's shared one. They differ on
// flat data: a curve's own range gets a margin around the value, while the shared range falls back
// to 0 to 1.
TEST(EndOfFrame, RangeRefit) {
    const double nan = std::nan("");
    SessionData s;
    s.time = std::vector<double>{0.0, 1.0, 2.0};
    struct Case {
        const char* name;
        std::vector<double> values;
        // The expected range. A flat channel gets room on both sides, 1 around 20 and 0.5 around
        // 0. Without a finite value the range is 0 to 1, and a NaN among numbers is passed over. A
        // spread is taken as it is, without margin.
        double lo, hi;
    } cases[] = {
        {"flat 20", {20, 20, 20}, 19.0, 21.0},
        {"flat 0", {0, 0, 0}, -0.5, 0.5},
        {"no finite value", {nan, nan, nan}, 0.0, 1.0},
        {"spread with a NaN", {3, nan, -2}, -2.0, 3.0},
    };
    for (const Case& c : cases) s.channels.push_back(channel(c.name, c.values));
    // 5 to 6 matches none of the expected ranges, so a re-fit that did nothing would fail in each
    // case.
    const CurveYMode fixed{CurveYMode::Fixed, 5.0, 6.0};
    // Channels were added in the order of the cases, so `i` is both the case and the channel
    // index.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        PlotWindow w = new_plot_window(1, "w", {bound(s, i, fixed)}, {YLayout::Overlay});
        refit_window_ranges(w, s);
        EXPECT_EQ(w.curves[0].y_mode.min, cases[i].lo);
        EXPECT_EQ(w.curves[0].y_mode.max, cases[i].hi);
    }
    // The shared range spans the curves' data; a curve in another mode is left alone.
    PlotWindow w =
        new_plot_window(1, "w", {bound(s, 0), bound(s, 3)}, {YLayout::SharedFixed, 7, 8});
    refit_window_ranges(w, s);
    EXPECT_EQ(w.y_layout.min, -2.0);
    // 20 is the flat channel's value without its margin of 1: margins are not added before the
    // curves are joined. The other end, -2, comes from the curve with the NaN.
    EXPECT_EQ(w.y_layout.max, 21.0 - 1.0);
    EXPECT_EQ(w.curves[0].y_mode.kind, CurveYMode::AutoFull);
    // A lone flat curve at 20 gives the shared range 0 to 1, not the 19 to 21 that a curve's own
    // fixed range gets.
    PlotWindow flat = new_plot_window(1, "w", {bound(s, 0)}, {YLayout::SharedFixed, 7, 8});
    refit_window_ranges(flat, s);
    EXPECT_EQ(flat.y_layout.min, 0.0);
    EXPECT_EQ(flat.y_layout.max, 1.0);
}

// An edit is left in a window's pending_cal and carried out by apply_time_window_requests. The
// test follows one edit from the window that made it to a formula drawn in another tab.
TEST(EndOfFrame, CalibrationEditsRefreshTheFormulasReadingThemInEveryTab) {
    LangGuard lang;
    Folder f;
    // Anything the application keeps under the home folder goes to the test's folder instead.
    EnvGuard home("HOME", f.path().string());
    auto app = std::make_unique<App>(start_in(f));
    SessionData s;
    s.time = std::vector<double>{0.0, 1.0};
    s.channels.push_back(channel("a", {1.0, 2.0}));
    s.channels.push_back(channel("b", {10.0, 20.0}));
    // No values of its own: what its curve shows has to come from evaluating the formula.
    Channel twice = channel("twice", {});
    twice.formula = "a * 2";
    s.channels.push_back(twice);
    app->install_session(std::move(s), std::nullopt);
    // Taken after the installation, so that the curves below are bound to the channels the
    // application holds.
    const SessionData& live = *app->data.session;
    app->workspace.plot_windows = {new_plot_window(1, "one", {bound(live, 0)}, {YLayout::Overlay}),
                                   new_plot_window(2, "two", {bound(live, 1)}, {YLayout::Overlay})};
    app->workspace.tabs.push_back(
        {"other", {new_plot_window(3, "f", {bound(live, 2)}, {YLayout::Overlay})}, std::nullopt});
    // Two windows hand over an edit each in the same frame; one names no channel.
    app->workspace.plot_windows[0].pending_cal = ChannelCalEdit{0, ChannelCal{10.0, 0.0, "m"}};
    // The session has three channels, so index 9 matches none. The edit must be dropped, its
    // request cleared like the valid one, and it must not stop the other edit from being applied.
    app->workspace.plot_windows[1].pending_cal = ChannelCalEdit{9, ChannelCal{3.0, 0.0, ""}};
    apply_time_window_requests(*app);
    EXPECT_FALSE(app->workspace.plot_windows[0].pending_cal);
    EXPECT_FALSE(app->workspace.plot_windows[1].pending_cal);
    const SessionData& after = *app->data.session;
    EXPECT_EQ(after.channels[0].cal->unit, "m");
    const PlotCurve& formula = app->workspace.tabs.back().windows[0].curves[0];
    // With a = {1, 2} and a factor of 10 the calibrated values are {10, 20}, so a * 2 gives {20,
    // 40}. Reading the raw channel would give {2, 4}.
    const auto shown = curve_values(formula, after);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_DOUBLE_EQ(shown[0], 20.0) << "the formula reads the calibrated a";
    EXPECT_DOUBLE_EQ(shown[1], 40.0);
}

// A car at rest at 45° north: enough for the navigation filter to give its channels.
SessionData rest_session() {
    // The order of the channels matters to the fusion test, which binds curves by index: fused_old
    // is 0, lat is 2 and lon is 3.
    SessionData s;
    s.source = "rest.csv";
    // 200 samples 0.01 s apart, about two seconds at 100 Hz.
    const std::size_t n = 200;
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * 0.01;
    s.time = t;
    // Flagged as computed, unlike fused_recorded below. Both names start with fused_, so it is the
    // flag that decides which of them a fusion run may remove.
    s.channels.push_back(channel("fused_old", std::vector<double>(n, 1.0), true));
    s.channels.push_back(channel("az", std::vector<double>(n, -9.806)));
    // Latitude and longitude are in radians: 45° is about 0.785.
    s.channels.push_back(channel("lat", std::vector<double>(n, 45 * M_PI / 180)));
    s.channels.push_back(channel("lon", std::vector<double>(n, 0.1)));
    s.channels.push_back(channel("fused_recorded", std::vector<double>(n, 2.0)));
    return s;
}

// Counts exact names, so a result of 1 shows both that the channel is there and that it was not
// added twice.
std::size_t count_named(const SessionData& s, std::string_view name) {
    return static_cast<std::size_t>(std::count_if(
        s.channels.begin(), s.channels.end(), [&](const Channel& c) { return c.name == name; }));
}

// Runs the fusion three times on one application: a first run, a repeat in the same mode, and one
// in another mode. Curves are bound by index, and removing channel 0 shifts the ones after it, so
// each curve has to be found again by its channel's name.
TEST(EndOfFrame, FusionRunReplacesFusedChannelsAndRebindsEveryTabByName) {
    LangGuard lang;
    Folder f;
    EnvGuard home("HOME", f.path().string());
    auto app = std::make_unique<App>(start_in(f));
    app->install_session(rest_session(), std::nullopt);
    SessionData& s = *app->data.session;
    FusionConfig config;
    config.mode = FusionMode::Navigation;
    config.az = {"az", 1.0};
    config.gps_lat = {"lat", 1.0};
    config.gps_lon = {"lon", 1.0};
    config.gnss_vel_std = 0.0;
    app->data.fusion = config;
    app->data.elevation_values = std::vector<double>(s.time.size(), 123.0);
    const std::size_t lon = 3;
    // The first curve shows fused_old, which the run removes. The second shows lat with the fixed
    // range 0 to 0, which the run has to re-fit.
    app->workspace.plot_windows = {new_plot_window(
        1, "live", {bound(s, 0), bound(s, 2, {CurveYMode::Fixed, 0, 0})}, {YLayout::Overlay})};
    app->workspace.tabs.push_back(
        {"stashed",
         {new_plot_window(2, "other", {bound(s, lon)}, {YLayout::Overlay})},
         std::nullopt});

    // The filter only computes a result from the current session; install_fusion_result then
    // changes the application. Here both happen in one call, without a worker.
    auto run_fusion = [](App& a) {
        return install_fusion_result(a, run_fusion_filter(*a.data.session, *a.data.fusion));
    };
    ASSERT_TRUE(run_fusion(*app));
    const SessionData& after = *app->data.session;
    EXPECT_EQ(count_named(after, "fused_old"), 0u) << "a computed fused_ channel goes";
    EXPECT_EQ(count_named(after, "fused_recorded"), 1u) << "a recorded one stays";
    EXPECT_EQ(count_named(after, "fused_lat"), 1u);
    EXPECT_EQ(count_named(after, "altitude"), 1u);
    // The flag is what lets the next run recognise these channels as its own and replace them.
    for (const Channel& c : after.channels)
        if (c.name.starts_with("fused_lat")) EXPECT_TRUE(c.computed);
    // The live window lost the curve of the channel that is gone, the other follows "lat" and
    // its fixed range was re-fitted to the flat latitude.
    const PlotWindow& live = app->workspace.plot_windows.at(0);
    // The curve whose channel is gone is removed, not bound to whichever channel now has index 0.
    ASSERT_EQ(live.curves.size(), 1u);
    EXPECT_EQ(after.channels.at(live.curves[0].channel).name, "lat");
    // The latitude is flat at about 0.785, so its range starts 0.5 lower, at about 0.285.
    EXPECT_NEAR(live.curves[0].y_mode.min, 45 * M_PI / 180 - 0.5, 1e-12);
    // The stashed tab's curve still shows "lon", though the channel moved in the list.
    const PlotCurve& stashed = app->workspace.tabs.back().windows.at(0).curves.at(0);
    EXPECT_EQ(after.channels.at(stashed.channel).name, "lon");

    // Copied now, because `after` refers to the session that the second run changes.
    const std::size_t count = after.channels.size();
    ASSERT_TRUE(run_fusion(*app));
    EXPECT_EQ(app->data.session->channels.size(), count) << "a second run replaces the first";
    EXPECT_EQ(count_named(*app->data.session, "fused_lat"), 1u);

    // Another mode replaces every fused channel of the previous run.
    app->data.fusion->mode = FusionMode::Orientation;
    ASSERT_TRUE(run_fusion(*app));
    // The orientation run gives no fused_lat, yet the old one goes: a run clears the computed
    // channels of the run before, not only those it has a new value for.
    EXPECT_EQ(count_named(*app->data.session, "fused_lat"), 0u);
    EXPECT_EQ(count_named(*app->data.session, "fused_roll"), 1u);
}

// Follows one file through three states: not written without a session, written at the first save
// with one, then written again only when the workspace has changed.
TEST(EndOfFrame, AutoSaveWritesOncePerChangeAndNeverTheKey) {
    LangGuard lang;
    Folder f;
    // With USERPROFILE unset, HOME decides where the layout file goes.
    EnvGuard profile("USERPROFILE", std::nullopt);
    EnvGuard home("HOME", f.path().string());
    auto app = std::make_unique<App>(start_in(f));
    const fs::path file = layout_path();
    // Stops the test before anything is written if the layout path lies outside the test's folder,
    // where it could be the user's own file.
    ASSERT_EQ(file.parent_path(), f.path());
    workspace_autosave(*app);
    EXPECT_FALSE(fs::exists(file)) << "nothing without a session";

    app->install_session(rest_session(), std::nullopt);
    app->options_ui.maptiler_key = "MY-SECRET-KEY";
    workspace_autosave(*app);
    ASSERT_TRUE(fs::exists(file));
    const std::string first = f.read(file.filename().string());
    EXPECT_EQ(first.find("MY-SECRET-KEY"), std::string::npos);
    // The field itself stays in the file with an empty value; only the key's text is left out.
    EXPECT_NE(first.find("\"maptiler_key\":\"\""), std::string::npos);
    EXPECT_TRUE(parse_layout(first));
    // With the file removed, any write would bring it back. Comparing contents would not show that
    // the same text had been written again.
    fs::remove(file);
    for (int i = 0; i < 5; ++i) workspace_autosave(*app);
    EXPECT_FALSE(fs::exists(file)) << "an unchanged workspace is not written again";

    // One switched setting is enough to make the next save write.
    app->workspace.tiles_mode = !app->workspace.tiles_mode;
    workspace_autosave(*app);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(f.read(file.filename().string()), first);
}

// The path is a full circle: a layout is saved, an application starts from it, its auto-save
// writes the layout again, and the result is compared with the start. It is done with values kept,
// with values cleared, and with the video file missing.
TEST(EndOfFrame, AutoSaveWritesWhatTheApplicationShowsAndTheVideoWindow) {
    LangGuard lang;
    Folder f;
    EnvGuard profile("USERPROFILE", std::nullopt);
    EnvGuard home("HOME", f.path().string());
    LayoutConfig before;
    before.aliases = {{"speed", {{"Ground Speed", 1.0, 0.0}}}};
    before.pins = {"lat", "lon"};
    before.channel_sort_az = true;
    VideoConfig video;
    // The file has to exist for the record to become a window, but its content does not matter
    // here.
    video.path = f.write("onboard.mp4", "x").string();
    video.views = {VideoViewConfig{}};
    video.open = true;
    video.quality = VideoQuality::Balanced;
    before.video = video;
    before.minimap = MinimapConfig{true, true, std::array<float, 4>{10, 20, 300, 200}};
    AnalyseurConfig analyser;
    analyser.nfft = 4096;
    // The recorded 15 is shown as 20 once the application has started, while the nfft of 4096
    // survives the round trip unchanged.
    analyser.saut_max_pct = 15.0;
    before.analyseur_son = analyser;
    // Saved before the application is made, since the layout is read when it starts.
    ASSERT_TRUE(save_layout(before, layout_path()));

    // A data file is opened as well, because the auto-save writes nothing without a session.
    auto app = std::make_unique<App>(start_in(f, f.write("run.csv", app_test::kCsv)));
    ASSERT_TRUE(app->data.session);
    EXPECT_EQ(app->channel_list.pins, (std::set<std::string>{"lat", "lon"}));
    EXPECT_TRUE(app->workspace.minimap.open);
    EXPECT_EQ(app->sound.settings.saut_max_pct, 20.0);
    workspace_autosave(*app);
    auto after = load_layout(layout_path());
    ASSERT_TRUE(after) << after.error();
    // The save starts from the application's state, so the aliases read at the start must have
    // been carried along to be written back.
    EXPECT_EQ(after->aliases, before.aliases);
    // The window was made from the record and is written back from the window.
    ASSERT_TRUE(app->video);
    // 2048 is the decode width of a window made from a record saved as Balanced.
    EXPECT_EQ(app->video->decode_width, 2048u);
    ASSERT_TRUE(after->video);
    EXPECT_EQ(after->video->path, video.path);
    EXPECT_EQ(after->video->quality, VideoQuality::Balanced);
    EXPECT_EQ(after->video->views, video.views);
    EXPECT_EQ(after->video->level, true);  // never null once written from a window
    EXPECT_EQ(after->minimap, before.minimap);
    ASSERT_TRUE(after->analyseur_son);
    EXPECT_EQ(after->analyseur_son->nfft, 4096u);

    // What the application shows is written as it is now, cleared values included.
    app->channel_list.pins.clear();
    // Empty and switched-off values must replace those in the file. A save that merged with the
    // old layout would bring back the two pins and the sorting.
    app->channel_list.sort_az = false;
    app->workspace.minimap.open = false;
    workspace_autosave(*app);
    after = load_layout(layout_path());
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(after->pins.empty());
    EXPECT_FALSE(after->channel_sort_az);
    ASSERT_TRUE(after->minimap) << "always an object";
    EXPECT_FALSE(after->minimap->open);
    ASSERT_TRUE(after->video);
    EXPECT_EQ(after->video->path, video.path);

    // A record whose video file is gone makes no window, and none is written.
    before.video->path = (f.path() / "gone.mp4").string();
    // Written after the last auto-save, which would otherwise have replaced it, and before the
    // next application reads it.
    ASSERT_TRUE(save_layout(before, layout_path()));
    // run.csv is still in the folder from the first application, so there is a session again and
    // the auto-save has something to write.
    app = std::make_unique<App>(start_in(f, f.path() / "run.csv"));
    EXPECT_FALSE(app->video);
    workspace_autosave(*app);
    after = load_layout(layout_path());
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(after->video);
}

// The message is given once for a run of failures, while the unsaved text stays with the writer
// for a later attempt.
TEST(EndOfFrame, AFailedAutoSaveIsKeptForRetryAndReportedOnce) {
    LangGuard lang;
    Folder f;
    EnvGuard profile("USERPROFILE", std::nullopt);
    // A profile folder that does not exist: no file can be written there, root or not.
    EnvGuard home("HOME", (f.path() / "gone").string());
    auto app = std::make_unique<App>(start_in(f));
    app->install_session(rest_session(), std::nullopt);
    // Start-up or the installation may have left a message; cleared, the next one has to come from
    // the save.
    app->status_message.reset();
    workspace_autosave(*app);
    ASSERT_TRUE(app->status_message);
    EXPECT_TRUE(app->status_is_error);
    const std::string told = *app->status_message;
    // A further change gives the writer something new to save, which fails as well. The message
    // must still be the first one.
    app->workspace.tiles_mode = !app->workspace.tiles_mode;
    workspace_autosave(*app);
    workspace_autosave(*app);
    EXPECT_EQ(app->status_message, told) << "told once while the failures last";
    // An empty last_written means that no save counts as done, so the content cannot be taken for
    // unchanged and dropped.
    EXPECT_TRUE(app->workspace_store->store.writer().last_written().empty());
    EXPECT_TRUE(app->workspace_store->store.writer().pending()) << "kept for the retry";
    // A failed save does not create the missing profile folder either.
    EXPECT_FALSE(fs::exists(f.path() / "gone"));
}

}  // namespace
