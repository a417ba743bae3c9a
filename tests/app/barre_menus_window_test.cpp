// The menu bar on a real window under X with a session loaded and the File menu open; the
// screenshot is kept in the build folder (menus_screenshots/) for a person to look at, and the
// bar's fill and the open menu are checked.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/app/app_window_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "workspace/prefs.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace fs = std::filesystem;

namespace {

// Used both to create the window and to find it for the screenshot, so the two must stay the same
// name.
constexpr const char* WINDOW_CLASS = "OstraleMenusTest";
// The menu is opened in the third frame and the shot is taken in the tenth, which leaves frames
// between them for the menu to be laid out and shown.
constexpr int FRAMES_BEFORE_SHOT = 10;

// Owned by the test and filled by the window through a pointer, so the results are still there
// once the window is gone.
struct Outcome {
    std::optional<test_ui::Screenshot> shot;
    ImRect bar, menu;
    bool menu_open = false;
    std::uint8_t palette = 0;
    std::string error;
};

class MenuWindow final : public platform::App {
  public:
    MenuWindow(fs::path prefs, test_ui::EnvOverrides env, std::string path, Outcome* out)
        : env_(std::move(env)), path_(std::move(path)), out_(out) {
        AppStart s;
        s.keyring = std::make_unique<keyring::FakeKeyring>();
        s.prefs = std::make_unique<PrefsStore>(prefs, *s.keyring);
        app_ = std::make_unique<::App>(std::move(s));
        app_->data.session.emplace();
        app_->data.session->source = "/nowhere/run.csv";
        app_->data.lap_count = 3;
    }

    void update(platform::Frame& frame) override {
        LANG = 0;
        theme::ensure_applied(ImGui::GetCurrentContext(), app_->appearance.settings);
        // The first two frames have already created the menu bar's window, whose ID is needed
        // here.
        if (frames_ == 2) {
            // Opens "Fichier" as a click on its title would.
            if (ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar")) {
                // Repeats the chain ImGui hashes for a menu: bar window, "##menubar", then the
                // title. The title must be the French label drawn, which is why the language is
                // set in each frame, and the popup has to be opened before the bar is drawn.
                const ImGuiID menus = ImHashStr("##menubar", 0, bar->ID);
                ImGui::OpenPopupEx(ImHashStr("Fichier", 0, menus));
            }
        }
        menu_bar_panel(*app_, true, false);
        out_->palette = palette_index;
        if (ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar")) out_->bar = bar->Rect();
        // ImGui's own name for a first-level menu window. It may exist without being shown, so
        // `Active` tells whether it was drawn in this frame.
        if (ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00")) {
            out_->menu = menu->Rect();
            out_->menu_open = menu->Active;
        }
        if (++frames_ < FRAMES_BEFORE_SHOT) {
            // Asks for the next frame itself, since no input arrives to cause one and the count
            // would stop.
            platform::request_repaint();
            return;
        }
        test_ui::shoot_window_of_class(env_, WINDOW_CLASS, path_, out_->shot, out_->error);
        // Ends the run, which gives control back to the test with the outcome filled in.
        frame.close();
    }

    platform::Rgba clear_color() const override {
        // The same colour 10 that the test takes as background when it counts bright pixels, so
        // the two must change together.
        const ImVec4 c = platform::to_imgui_vec4(current_palette()[10]);
        return {c.x, c.y, c.z, 1.0f};
    }

  private:
    std::unique_ptr<::App> app_;
    test_ui::EnvOverrides env_;
    std::string path_;
    Outcome* out_;
    int frames_ = 0;
};

TEST(MenuBarWindow, FileMenuOpen) {
    const fs::path folder = app_test::screenshot_folder("menus_screenshots");
    const std::string path = (folder / "file-menu.png").string();
    fs::remove(path);
    const app_test::Folder prefs_dir;

    Outcome out;
    std::string why;
    const auto run = app_test::run_on_test_display(
        WINDOW_CLASS, {1000, 640},
        [&](const test_ui::EnvOverrides& env) {
            return std::make_unique<MenuWindow>(prefs_dir.prefs(), env, path, &out);
        },
        why);
    // An empty result means that no display could be opened and skips the test; otherwise it holds
    // the exit code.
    if (!run) GTEST_SKIP() << "no X display for the window test: " << why;
    const int code = *run;
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(out.shot.has_value()) << out.error;
    const test_ui::Screenshot& shot = *out.shot;
    EXPECT_TRUE(out.menu_open);
    // At least 20 pixels a row, so the menu must be taller than 280.
    EXPECT_GT(out.menu.GetHeight(), 14 * 20.0f);  // fourteen rows

    auto rgb = [](platform::Color32 c) { return test_ui::Rgb{c.r, c.g, c.b}; };
    // An index above 4 falls back to the first palette, so the lookup stays in range.
    const Palette& p = PALETTES[out.palette > 4 ? 0 : out.palette];
    // The bar's fill right of its content, and the menu's fill beside its rows' icons.
    const int bx = static_cast<int>(out.bar.Max.x) - 6;
    const int by = static_cast<int>(out.bar.GetCenter().y);
    EXPECT_TRUE(test_ui::near(shot.at(bx, by), rgb(p[9]), 4))
        << "bar at " << bx << "," << by << " is " << shot.at(bx, by).r << "," << shot.at(bx, by).g
        << "," << shot.at(bx, by).b;
    // The open menu's rows: bright label pixels inside its rectangle, none in as large an
    // empty stretch of the window right of it.
    auto bright = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        // Clipped to the screenshot, so a rectangle that reaches past its edge is counted only
        // where there are pixels.
        for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
                const test_ui::Rgb c = shot.at(x, y);
                const test_ui::Rgb bg = rgb(p[10]);
                // Sums the differences of the three channels: 50 on each gives 150 and counts, 30
                // on each gives 90 and does not.
                if (std::abs(c.r - bg.r) + std::abs(c.g - bg.g) + std::abs(c.b - bg.b) > 120) ++n;
            }
        }
        return n;
    };
    const ImRect m = out.menu;
    const int w = static_cast<int>(m.GetWidth());
    EXPECT_GT(bright(int(m.Min.x), int(m.Min.y), int(m.Max.x), int(m.Max.y)), 500);
    // Starts 20 pixels right of the menu to stay clear of its edge. The zero shows that the count
    // above comes from the menu and not from the background.
    EXPECT_EQ(bright(int(m.Max.x) + 20, int(m.Min.y), int(m.Max.x) + 20 + w, int(m.Max.y)), 0);
}

}  // namespace
