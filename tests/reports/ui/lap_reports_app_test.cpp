// The report windows inside the application: their Windows menu entries act, a click on the
// whole-file row zooms every time window through the frame's requests, the values counter
// follows every rebinding, and the summary of the shared MoTeC sample cut where its running lap
// time restarts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/canaux_calcules.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "formats/importers.hpp"
#include "tests/app/lap_state_support.hpp"
#include "session/session.hpp"
#include "tests/app/shot_window_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::LangGuard;

// An application on `file` whose profile folder is a private one (the workspace it saves stays
// there), drawn in a windowless context.
struct Running {
    // Members are built in this order and destroyed in reverse: home needs the path of folder, and
    // app goes first, while the context, the folder and the language guard still stand.
    LangGuard lang;
    Folder folder;
    lap_state_test::HomeGuard home{folder.path()};
    test_ui::HeadlessUi ui{{1400, 900}};
    std::unique_ptr<App> app;

    // The preferences are written before start_in, so they are already in the folder when the
    // application starts. The language is set both in the application's appearance and in LANG, as
    // the tests look for English texts.
    explicit Running(const fs::path& file) {
        folder.write("prefs.json",
                     R"({"appearance": {"theme": "Night"}, "hide_about_on_startup": true})");
        ui.load_fonts(theme::fonts());
        app = std::make_unique<App>(app_test::start_in(folder, file));
        app->appearance.lang = static_cast<Lang>(1);
        LANG.store(1);
        frame();
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Relies on the new window being appended. Code that runs frames afterwards had better keep
    // the window's id than this reference, as the values counter test does.
    PlotWindow& open(PlotKind kind) {
        PlotWindowHost host = plot_window_host(*app);
        new_window_of_kind(host, kind, plot_kind_title_name(kind));
        return app->workspace.plot_windows.back();
    }
};

TEST(LapReportsApp, WindowsMenuEntriesAct) {
    Folder files;
    Running r(files.write("run.csv", app_test::kCsv));
    ASSERT_TRUE(r.app->data.session);
    const auto entries = commands_of(CommandMenu::Windows);
    for (const PlotKind kind : {PlotKind::LapReport, PlotKind::SessionStats, PlotKind::Trend}) {
        SCOPED_TRACE(std::string(window_kind(kind).record_key));
        const auto e = std::find_if(entries.begin(), entries.end(),
                                    [&](const CommandRow& m) { return m.kind == kind; });
        ASSERT_NE(e, entries.end());
        EXPECT_TRUE(e->enabled(*r.app)) << command_hover(*e, *r.app);
        // Counted anew for each kind, so every entry must add exactly one window, at the end of
        // the list.
        const std::size_t before = r.app->workspace.plot_windows.size();
        e->act(*r.app);
        ASSERT_EQ(r.app->workspace.plot_windows.size(), before + 1);
        EXPECT_EQ(r.app->workspace.plot_windows.back().kind, kind);
    }
    // One text for each window opened above: the whole-file row of the lap report, a label of the
    // summary, and the hint of a trend without curves.
    r.frames(2);
    EXPECT_TRUE(r.ui.drew_text("Run"));
    EXPECT_TRUE(r.ui.drew_text("Best lap"));
    EXPECT_TRUE(r.ui.drew_text("Drop channels here: one statistic per lap, plotted per lap."));
}

TEST(LapReportsApp, AClickOnTheWholeFileRowZoomsEveryTimeWindow) {
    Folder files;
    Running r(files.write("run.csv", app_test::kCsv));
    r.app->workspace.tiles_mode = false;
    PlotWindowHost host = plot_window_host(*r.app);
    new_time_window(host);
    r.open(PlotKind::LapReport);
    r.frames(3);
    PlotWindow& time = r.app->workspace.plot_windows.front();
    // A range narrower than the file on both sides, so that the click has a visible effect: 0.1 to
    // 0.2 must widen to 0.0 to 0.3.
    time.x_range = {0.1, 0.2};
    r.frames(2);
    const ImVec2 at = app_test::centre_of(r.ui, "Run", true);
    r.ui.click(at, [&] { update_frame(*r.app, r.ui.context(), platform::frame_keys()); });
    r.frames(2);
    EXPECT_EQ(r.app->workspace.plot_windows.front().x_range, (std::pair{0.0, 0.3}));
    EXPECT_EQ(r.app->workspace.cursor_time, 0.0);
}

TEST(LapReportsApp, EveryRebindingAdvancesTheValuesCounter) {
    Folder files;
    Running r(files.write("run.csv", app_test::kCsv));
    PlotWindow& w = r.open(PlotKind::SessionStats);
    const std::uint64_t id = w.id;
    r.frame();
    // Looks the window up by id at every call, so no reference is held across a rebinding or a
    // frame.
    auto window = [&]() -> PlotWindow& {
        for (PlotWindow& p : r.app->workspace.plot_windows)
            if (p.id == id) return p;
        throw std::runtime_error("window gone");
    };
    const std::uint64_t before = r.app->data.values_version;
    EXPECT_EQ(window().session_values_version, before);
    // Both ways of rebinding must advance the counter, by one each: before + 1 here, before + 2
    // after the next.
    rebind_curves_by_name(*r.app);
    EXPECT_EQ(r.app->data.values_version, before + 1);
    r.app->rebind_all_curves();
    EXPECT_EQ(r.app->data.values_version, before + 2);
    // The window's copy of the counter and the key of its summary rows are checked only after a
    // frame has drawn with the new value.
    r.frame();
    EXPECT_EQ(window().session_values_version, before + 2);
    EXPECT_EQ(window().reports.summary.values_version, before + 2);
}

// Where the running lap time of the MoTeC sample starts again from zero (the first sample after
// a drop, less the time it already shows): the logger's lap cuts, read through the importer.
std::vector<double> running_lap_restarts(const SessionData& s) {
    std::vector<double> out;
    const auto index = find_channel(s, "Running Lap Time");
    // Without the channel the list is empty, and the caller's size check then fails.
    if (!index) return out;
    const Channel& c = s.channels[*index];
    const auto t = channel_time(s, c);
    for (std::size_t i = 1; i < std::min(t.size(), c.values.size()); ++i) {
        const double v = displayed_value(c, c.values[i]);
        // Only a drop of more than 1 counts, so small dips are not taken for a new lap. A sample
        // at 200.05 s that shows 0.05 after 63.60 puts the restart at 200.00 s.
        if (v < displayed_value(c, c.values[i - 1]) - 1.0) out.push_back(t[i] - v);
    }
    return out;
}

TEST(LapReportsApp, SummaryOfTheMotecSampleCutAtItsLaps) {
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(ld);
    auto motec = import_by_extension(ld);
    ASSERT_TRUE(motec) << motec.error();
    const double start = motec->time.front();
    const double end = motec->time[motec->time.size() - 1];
    // Seconds from the start of the recording. The differences give the three middle laps: 63.68,
    // 65.19 and 63.76 s.
    const std::vector<double> cuts{159.31, 222.99, 288.18, 351.94};
    const std::vector<double> restarts = running_lap_restarts(*motec);
    // Stops the test on a mismatch, since the loop below indexes restarts by the positions of
    // cuts.
    ASSERT_EQ(restarts.size(), cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i)
        EXPECT_NEAR(restarts[i] - start, cuts[i], 0.011) << i;
    // The out and in laps are slower than 107 % of the best lap.
    EXPECT_GT(cuts.front(), 68.1);
    EXPECT_GT(end - start - cuts.back(), 68.1);

    Folder files;
    const fs::path qxr = files.path() / "Sample1.qxr";
    const auto written = app_test::write_motec_qxr_copy(ld, qxr, cuts);
    ASSERT_TRUE(written) << written.error();
    Running r(qxr);
    ASSERT_TRUE(r.app->data.session);
    // Four cuts make five laps, the out lap and the in lap included.
    ASSERT_EQ(r.app->data.laps.size(), 5u);
    r.open(PlotKind::SessionStats);
    r.open(PlotKind::LapReport);
    // Traced from the kept laps 63.68, 65.19 and 63.76: the median is 63.76 (1:03.760) and the
    // mean 192.63 / 3 = 64.21 (1:04.210). The squared deviations sum to 1.4438, and the root of
    // half of that is 0.850 s, 1.32 % of the mean. The drift is the fitted slope, (63.76 - 63.68)
    // / 2 = 0.040 s per lap. The last three texts are the lap report's times in plain seconds.
    r.frames(3);
    for (const char* text : {"3 / 5 laps", "1:03.680   (Lap 2)", "1:03.760", "1:04.210",
                             "0.850 s   (1.32 %)", "+0.040 s / lap", "63.680", "65.190", "63.760"})
        EXPECT_TRUE(r.ui.drew_text(text)) << text;
}

}  // namespace
