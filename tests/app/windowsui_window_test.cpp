// The options window and the open Display menu on a real window under X, each kept as a
// screenshot in the build folder (windowsui_screenshots/) for a person to look at; the test
// checks that each was drawn where the toolkit placed it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "app/options.hpp"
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

// A single shell run drives two scenes in turn, paced by a frame counter: the options window
// first, then the menu bar with its Display menu forced open. Each update draws the current scene,
// notes where the toolkit put it and, at two fixed counts, captures the native window found by its
// class name. The rectangles, pictures and errors go into a structure owned by the test, which
// inspects it once the run has ended.
constexpr const char* WINDOW_CLASS = "OstraleWindowsUiTest";
constexpr int FRAMES_BEFORE_SHOT = 12;

using app_test::Shot;

struct Outcome {
    Shot options, display;
    std::uint8_t palette = 0;
};

// One window run shows the options window, then the open Display menu (one native window per
// process: the toolkit's shell is started once).
class SceneWindow final : public platform::App {
  public:
    // The keyring is created before the preferences store, which is handed a reference to it;
    // moving the owning pointers afterwards leaves the object at the same address.
    SceneWindow(fs::path prefs, test_ui::EnvOverrides env, fs::path folder, Outcome* out)
        : env_(std::move(env)), folder_(std::move(folder)), out_(out) {
        AppStart s;
        s.keyring = std::make_unique<keyring::FakeKeyring>();
        s.prefs = std::make_unique<PrefsStore>(prefs, *s.keyring);
        app_ = std::make_unique<::App>(std::move(s));
        app_->data.session.emplace();
        app_->data.session->source = "/nowhere/run.csv";
        // With a session present and tiles mode off, the mosaic and layout entries of the Display
        // menu are enabled rather than greyed.
        app_->workspace.tiles_mode = false;
        app_->dialogs.options_open = true;
        Emplacement& rover = app_->data.gnss_settings.rover;
        rover.protocole = Protocole::Webdav;
        rover.hote = "dav.example.org";
        rover.utilisateur = "equipe";
        rover.mot_de_passe = "secret";
        rover.chemin = "/donnees/qxr";
        app_->data.gnss_settings.base.chemin = "/srv/rtcm";
        app_->options_ui.tests[1].last = TestListed{12};
    }

    // Counting from 0, the options scene covers updates 0 to 12 and is captured at the end of
    // update 11; the menu is opened in update 14 and captured at the end of update 23, which is
    // the last.
    void update(platform::Frame& frame) override {
        // The popup identifier below is hashed from the French label, so the language must be
        // French whenever the menu bar is drawn.
        LANG = 0;
        theme::ensure_applied(ImGui::GetCurrentContext(), app_->appearance.settings);
        const bool display_scene = frames_ > kOptionsShot;
        if (frames_ == kOptionsShot + 2) {
            if (ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar")) {
                // Rebuilds the identifier the toolkit gives the menu, label hashed within
                // "##menubar" within the bar's window. It is opened before the bar is drawn, so
                // the menu appears in this same update.
                const ImGuiID menus = ImHashStr("##menubar", 0, bar->ID);
                ImGui::OpenPopupEx(ImHashStr("Affichage", 0, menus));
            }
        }
        menu_bar_panel(*app_, true, false);
        if (!display_scene) {
            ImGui::SetNextWindowPos({40, 40}, ImGuiCond_FirstUseEver);
            options_window(*app_);
        }
        out_->palette = palette_index;
        Shot& shot = display_scene ? out_->display : out_->options;
        const char* name = display_scene ? "##Menu_00" : "Options###options";
        // The toolkit still finds a window by name after it stops being drawn; Active restricts
        // this to windows submitted in the current frame.
        if (ImGuiWindow* w = ImGui::FindWindowByName(name); w && w->Active) {
            shot.drawn = w->Rect();
            shot.found = true;
        }
        ++frames_;
        if (frames_ == kOptionsShot) {
            test_ui::shoot_window_of_class(env_, WINDOW_CLASS,
                                           (folder_ / "options-window.png").string(), shot.shot,
                                           shot.error);
        }
        // The counter advances only through updates, so each one before the last asks for another.
        if (frames_ < kDisplayShot) {
            platform::request_repaint();
            return;
        }
        test_ui::shoot_window_of_class(env_, WINDOW_CLASS, (folder_ / "display-menu.png").string(),
                                       shot.shot, shot.error);
        frame.close();
    }

    platform::Rgba clear_color() const override {
        const ImVec4 c = platform::to_imgui_vec4(current_palette()[10]);
        return {c.x, c.y, c.z, 1.0f};
    }

  private:
    static constexpr int kOptionsShot = FRAMES_BEFORE_SHOT;
    static constexpr int kDisplayShot = 2 * FRAMES_BEFORE_SHOT;
    std::unique_ptr<::App> app_;
    test_ui::EnvOverrides env_;
    fs::path folder_;
    Outcome* out_;
    int frames_ = 0;
};

TEST(WindowsUiWindow, OptionsWindowThenDisplayMenu) {
    const fs::path folder = app_test::screenshot_folder("windowsui_screenshots");
    // Pictures left by an earlier run must not pass for this run's result.
    fs::remove(folder / "options-window.png");
    fs::remove(folder / "display-menu.png");
    const app_test::Folder prefs_dir;

    Outcome out;
    std::string why;
    const auto code = app_test::run_on_test_display(
        WINDOW_CLASS, {1100, 860},
        [&](const test_ui::EnvOverrides& env) {
            return std::make_unique<SceneWindow>(prefs_dir.prefs(), env, folder, &out);
        },
        why);
    // An empty code means the run had no display and skips the test, whereas a non-zero exit code
    // fails it.
    if (!code) GTEST_SKIP() << "no X display for the window test: " << why;
    const int exit_code = *code;
    ASSERT_EQ(exit_code, 0);
    const Palette& p = PALETTES[out.palette > 4 ? 0 : out.palette];
    app_test::expect_drawn(out.options, p, 400, 1500);
    // The four submenus, the lap bar, the arrangement and the layout entries: eleven rows.
    app_test::expect_drawn(out.display, p, 11 * 20.0f, 1500);
}

}  // namespace
