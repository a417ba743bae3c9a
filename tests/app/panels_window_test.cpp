// The whole window with its side panes: the QXR copy of the shared MoTeC sample (the raw .ld file
// has no laps; the copy carries two cuts of its own, so three laps), drawn with the lap strip and
// the channel list; the screenshot is kept in the build folder (panes_screenshots/frame.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "formats/importers.hpp"
#include "tests/app/lap_state_support.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/shell.hpp"
#include "qxr/qxr.hpp"
#include "tests/app/shot_window_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace fs = std::filesystem;

namespace {

struct Seen {
    std::size_t laps = 0;
    std::size_t channels = 0;
    float pane_left = 0, pane_bottom = 0;
};

TEST(PanesWindow, FrameWithLapsAndChannelsOfTheMotecSample) {
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(ld);
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    app_test::EnvGuard display_guard("DISPLAY", display->name());
    app_test::Folder home;
    lap_state_test::HomeGuard home_guard(home.path());

    // The QXR copy of the MoTeC file, with two cuts of its own.
    const fs::path qxr = home.path() / "Sample1.qxr";
    const auto written = app_test::write_motec_qxr_copy(ld, qxr);
    ASSERT_TRUE(written) << written.error();

    const fs::path shots = app_test::build_folder() / "panes_screenshots";
    fs::create_directories(shots);
    const std::string shot_path = (shots / "frame.png").string();
    fs::remove(shot_path);
    std::optional<test_ui::Screenshot> shot;
    std::string error;
    Seen seen;
    AppStart start;
    start.path = qxr;
    start.prefs_file = home.path() / "prefs.json";
    start.keyring = std::make_unique<keyring::FakeKeyring>();
    const WindowSpec desc = app_test::program_window_spec();
    const int code = platform::run_native(desc.name, native_options(desc), [&] {
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), Settings{Theme::Paper});
        app_test::ShotWindow::Hooks hooks{
            [](::App& app) {
                app.appearance.lang = static_cast<Lang>(1);
                // A pinned channel, and the middle lap as the reference.
                app.channel_list.pins = {"Engine RPM"};
                app.data.selected_lap = 1;
            },
            [&](const ::App& app) {
                seen.laps = app.data.laps.size();
                seen.channels = app.data.session ? app.data.session->channels.size() : 0;
                seen.pane_left = app.workspace.pane_left;
                seen.pane_bottom = app.workspace.pane_bottom;
            },
            8};
        return std::make_unique<app_test::ShotWindow>(std::move(start), display->env(), shot_path,
                                                      shot, error, std::move(hooks));
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(shot) << error;
    EXPECT_EQ(seen.laps, 3u);
    EXPECT_GT(seen.channels, 10u);
    EXPECT_EQ(seen.pane_left, 220.0f);
    EXPECT_EQ(seen.pane_bottom, 200.0f);

    // Both panes hold drawn content: neither region is one flat colour.
    auto busy = [&](int x0, int y0, int x1, int y1) {
        const test_ui::Rgb first = shot->at(x0, y0);
        int differing = 0;
        for (int x = x0; x < x1; x += 3)
            for (int y = y0; y < y1; y += 3)
                if (!test_ui::near(shot->at(x, y), first, 20)) ++differing;
        return differing;
    };
    EXPECT_GT(busy(10, 60, 210, 500), 100) << "the channel list";
    EXPECT_GT(busy(10, 620, 1150, 760), 100) << "the lap cards";
}

}  // namespace
