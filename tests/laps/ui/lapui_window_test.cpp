// The whole window under X with each lap and comparison window open over the QXR copy of the
// MoTeC sample (cut into laps, which the raw sample has none of; a workspace alias gives it the
// speed the distance is made from): the lap cutting window, the
// cursor cut confirmation, the circuit library, the geo-reference window, the merge dialog and
// the comparison panel with two laps ticked, whose delta channel the update computes. A
// screenshot of each is kept in the build folder (lapui_screenshots/).
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/comparaison.hpp"
#include "app/mod.hpp"
#include "app/laps_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "base/version.hpp"
#include "formats/importers.hpp"
#include "tests/app/lap_state_support.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "qxr/qxr.hpp"
#include "session/session.hpp"
#include "tests/app/shot_window_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::optional<test_ui::Screenshot> shot;
    std::string error;
    std::size_t laps = 0;
    bool delta = false;
    bool window_open = false;
    bool delta_window = false;  // a live window titled as the delta window
};

TEST(LapUiWindow, EachWindowDrawsAndTwoLapsGiveTheirDelta) {
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(ld);
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    app_test::EnvGuard display_guard("DISPLAY", display->name());
    app_test::Folder home;
    lap_state_test::HomeGuard home_guard(home.path());

    // The workspace gives the MoTeC file a "speed" (as the install tests do), which the distance
    // and the delta channels are computed from.
    LayoutConfig layout;
    layout.aliases = {{"speed", {{"Ground Speed", 1.0, 0.0}}}};
    ASSERT_TRUE(save_layout(layout, layout_path()));

    auto motec = import_by_extension(ld);
    ASSERT_TRUE(motec) << motec.error();
    const fs::path qxr = home.path() / "Sample1.qxr";
    LapConfig cuts;
    const double t0 = motec->time.front();
    cuts.manual = {t0 + 100.0, t0 + 200.0, t0 + 300.0};
    ASSERT_TRUE(write_qxr(qxr, *motec, cuts, {}, std::nullopt, std::nullopt));

    struct Case {
        const char* name;
        std::function<void(::App&)> first;
        std::function<bool(const ::App&)> open;
    };
    const Case cases[] = {
        {"laps",
         [](::App& app) {
             app.dialogs.laps_window_open = true;
             app.data.lap_config.lap0 = Lap0Config{2.0, 10.0};
         },
         [](const ::App& app) { return app.dialogs.laps_window_open; }},
        {"split_confirm",
         [](::App& app) {
             app.data.split_mode = true;
             app.data.split_marks = {10.0, 20.0};
             app.data.split_confirm = true;
         },
         [](const ::App& app) { return app.data.split_confirm; }},
        {"circuits",
         [](::App& app) {
             app.dialogs.circuits_open = true;
             Circuit c;
             c.name = "Calder";
             c.splits = {Seg{}};
             c.finish = Seg{};
             app.data.circuits.circuits.push_back(c);
         },
         [](const ::App& app) { return app.dialogs.circuits_open; }},
        {"georef", [](::App& app) { app.dialogs.georef_open = true; },
         [](const ::App& app) { return app.dialogs.georef_open; }},
        {"merge",
         [&](::App& app) {
             app.dialogs.merge_open = true;
             app.dialogs.merge_sources.push_back(merge_source_from(*motec, "/data/gps.vbo"));
         },
         [](const ::App& app) { return app.dialogs.merge_open; }},
        {"compare",
         [](::App& app) {
             app.data.compare_mode = true;
             toggle_compared_selection(app, std::nullopt, 1);
             toggle_compared_selection(app, std::nullopt, 2);
             // "Voir les écarts" once the deltas are there.
             refresh_comparison(app);
             show_delta_window(app);
         },
         [](const ::App& app) { return app.data.compare_mode; }},
    };

    const fs::path shots = app_test::build_folder() / "lapui_screenshots";
    fs::create_directories(shots);
    const WindowSpec desc = app_test::program_window_spec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shot_path = (shots / (std::string(c.name) + ".png")).string();
        fs::remove(shot_path);
        Outcome out;
        AppStart start;
        start.path = qxr;
        start.prefs_file = home.path() / "prefs.json";
        start.keyring = std::make_unique<keyring::FakeKeyring>();
        const int code = platform::run_native(desc.name, native_options(desc), [&] {
            platform::set_fonts(theme::fonts());
            theme::apply(ImGui::GetCurrentContext(), Settings{Theme::Paper});
            app_test::ShotWindow::Hooks hooks{
                c.first,
                [&](const ::App& app) {
                    out.laps = app.data.laps.size();
                    for (const PlotWindow& w : app.workspace.plot_windows)
                        out.delta_window |= w.title == delta_window_title();
                    out.window_open = c.open(app);
                    out.delta =
                        app.data.session && channel_index_exact(*app.data.session, "delta_t");
                },
                8};
            return std::make_unique<app_test::ShotWindow>(
                std::move(start), display->env(), shot_path, out.shot, out.error, std::move(hooks));
        });
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(out.shot) << out.error;
        EXPECT_EQ(out.laps, 4u) << "the QXR copy's own cuts";
        EXPECT_TRUE(out.window_open) << "still open after its frames";
        if (std::string(c.name) == "compare") {
            EXPECT_TRUE(out.delta) << "two ticked laps of the session give delta_t";
            EXPECT_TRUE(out.delta_window);
        }
    }
}

}  // namespace
