// The program's main window under X: started on a recording (a column file made here, and the
// MoTeC fixture when present) as the creation callback builds it, it shows the status bar with
// the file's name, and the loaded session is the file's. A screenshot of each is kept in the
// build folder (app_screenshots/).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/barres.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "base/version.hpp"
#include "formats/importers.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "tests/app/shot_window_support.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::optional<test_ui::Screenshot> shot;
    std::optional<SessionData> session;
    std::optional<std::string> status_message;
    std::uint8_t palette = 0;
    std::string error;
};

TEST(AppWindow, StartsOnARecordingWithTheStatusBarAndItsSession) {
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    app_test::EnvGuard display_guard("DISPLAY", display->name());

    std::string t = (fs::temp_directory_path() / "app_window_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    const fs::path home = t;
    const fs::path csv = home / "tour.csv";
    {
        std::ofstream f(csv);
        f << "Time,Speed,Engine Speed\ns,km/h,rpm\n";
        for (int i = 0; i < 200; ++i)
            f << i * 0.05 << "," << 50 + i * 0.3 << "," << 3000 + i * 10 << "\n";
    }
    std::vector<fs::path> files{csv};
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    if (fs::exists(ld)) files.push_back(ld);

    const fs::path shots = app_test::build_folder() / "app_screenshots";
    fs::create_directories(shots);

    const WindowSpec desc = app_test::program_window_spec();

    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ofstream(home / "prefs.json") << R"({"appearance": {"theme": "Paper"}, "lang": "En"})";
        const std::string shot_path = (shots / (file.stem().string() + ".png")).string();
        fs::remove(shot_path);
        Outcome out;
        AppStart start;
        start.path = file;
        start.prefs_file = home / "prefs.json";
        start.keyring = std::make_unique<keyring::FakeKeyring>();
        LANG.store(1);
        const int code = platform::run_native(desc.name, native_options(desc), [&] {
            platform::set_fonts(theme::fonts());
            theme::apply(ImGui::GetCurrentContext(), Settings{Theme::Paper});
            app_test::ShotWindow::Hooks hooks;
            hooks.record = [&](const ::App& app) {
                out.session = app.data.session;
                out.status_message = app.status_message;
                out.palette = palette_index;
            };
            return std::make_unique<app_test::ShotWindow>(
                std::move(start), display->env(), shot_path, out.shot, out.error, std::move(hooks));
        });
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(out.shot) << out.error;

        // The session is the file's, as its importer reads it, before the channels the set-up
        // computes.
        ASSERT_TRUE(out.session) << out.status_message.value_or("no status message");
        EXPECT_EQ(out.session->source, file.string());
        auto expected = import_by_extension(file);
        ASSERT_TRUE(expected);
        ASSERT_GE(out.session->channels.size(), expected->channels.size());
        for (std::size_t i = 0; i < expected->channels.size(); ++i)
            EXPECT_EQ(out.session->channels[i].name, expected->channels[i].name);
        for (std::size_t i = expected->channels.size(); i < out.session->channels.size(); ++i)
            EXPECT_TRUE(out.session->channels[i].computed) << out.session->channels[i].name;

        // The status bar: its fill along the bottom edge, in the palette's colour 9.
        const test_ui::Screenshot& shot = *out.shot;
        EXPECT_EQ(shot.width, 1200);
        EXPECT_EQ(shot.height, 800);
        const Palette& p = PALETTES[out.palette];
        const test_ui::Rgb bar{p[9].r, p[9].g, p[9].b};
        const test_ui::Rgb px = shot.at(600, shot.height - 3);
        EXPECT_TRUE(test_ui::near(px, bar, 3)) << "status bar at 600," << shot.height - 3 << " is "
                                               << px.r << "," << px.g << "," << px.b;
        // Something is written in the bar's left part (the file name).
        int differing = 0;
        for (int x = 10; x < 300; ++x)
            for (int y = shot.height - 22; y < shot.height - 4; ++y)
                if (!test_ui::near(shot.at(x, y), bar, 12)) ++differing;
        EXPECT_GT(differing, 30) << "no text in the status bar";
    }
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
