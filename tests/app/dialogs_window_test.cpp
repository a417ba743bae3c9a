// The dialogs of the File menu on a real window under X (session information, folder browser,
// QXR metadata, import settings), each kept as a screenshot in the build folder
// (dialogs_screenshots/) for a person to look at; the test checks that each was drawn with text.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/infos_seance.hpp"
#include "app/qxr_windows.hpp"
#include "app/mod.hpp"
#include "app/formats_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/app/app_window_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "workspace/prefs.hpp"
#include "qxr/qxr.hpp"
#include "qxr/qxr_meta_view.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

// The window is created under this class and the screenshot finds it by the same name, so the two
// uses must agree.
constexpr const char* WINDOW_CLASS = "OstraleDialogsTest";
// A dialog gets twelve frames to settle before its picture is taken; four scenes make 48 frames in
// all.
constexpr int FRAMES_PER_SCENE = 12;

using app_test::Shot;

struct Scene {
    const char* file;    // the picture's name
    const char* window;  // the window's full name
};
// The index ties three things together: the case in update(), the entry here and the result in the
// output array. A new scene needs all of them in the same order. The titles are French because
// update() sets LANG to 0.
constexpr std::array<Scene, 4> kScenes{{
    {"session-information.png", "Informations de séance###infos_seance"},
    {"folder-browser.png", "Parcourir un dossier###parcourir"},
    {"qxr-metadata.png", "Métadonnées QXR###meta_qxr"},
    {"import-settings.png", "Réglages d'import###reglages_import"},
}};

// Plays the scenes one after another from a frame counter and writes what it saw into the array
// given by the test, which reads it once the window has closed.
class DialogsWindow final : public platform::App {
  public:
    DialogsWindow(const app_test::Folder& dir, test_ui::EnvOverrides env, fs::path folder,
                  std::array<Shot, 4>* out)
        : env_(std::move(env)), folder_(std::move(folder)), out_(out) {
        const fs::path csv = dir.write("run.csv", app_test::kCsv);
        app_ = std::make_unique<::App>(app_test::start_in(dir, csv));
        FileMeta& info = app_->data.session_info;
        info.pilote = "Ana Duval";
        info.circuit = "Calder";
        info.session = "Run 5";
        info.autres = {{"Pneus", "Soft"}};
        app_->dialogs.session_info_modified = true;
        // A QXR file beside it, for the metadata viewer and the folder browser.
        SessionData s = *app_->data.session;
        Infos infos;
        infos.pilote = "Ana Duval";
        const fs::path qxr = dir.path() / "run.qxr";
        (void)write_qxr(qxr, s, std::nullopt, {}, std::nullopt, infos);
        // The folder is listed after the QXR file is written, so that the browser has it to show.
        list_folder_files(*app_, dir.path());
        load_qxr_meta_text(app_->dialogs.qxr_meta, qxr);
        // The text is loaded ahead of time, but the viewer stays shut until its own scene opens
        // it.
        app_->dialogs.qxr_meta.open = false;
    }

    void update(platform::Frame& frame) override {
        LANG = 0;
        theme::ensure_applied(ImGui::GetCurrentContext(), app_->appearance.settings);
        // Integer division picks the scene: frames 0 to 11 give 0, frames 12 to 23 give 1.
        const std::size_t scene = static_cast<std::size_t>(frames_ / FRAMES_PER_SCENE);
        // This applies to the next window begun, which is the scene's dialog, and puts it in the
        // same place in each picture.
        ImGui::SetNextWindowPos({30, 30}, ImGuiCond_Always);
        switch (scene) {
            case 0:
                app_->dialogs.session_info_open = true;
                session_info_window(*app_);
                break;
            case 1:
                app_->dialogs.browse_open = true;
                folder_browser_window(*app_);
                break;
            case 2:
                app_->dialogs.qxr_meta.open = true;
                qxr_meta_window(*app_);
                break;
            default:
                // The settings are opened once and then kept; opening them anew in each frame
                // would start the dialog over.
                if (!app_->dialogs.import_settings) open_import_settings_dialog(*app_);
                import_settings_window(*app_);
                break;
        }
        if (scene < kScenes.size()) {
            Shot& shot = (*out_)[scene];
            // A window from an earlier scene still exists in ImGui, so being found is not enough:
            // Active tells that it was submitted in this frame.
            if (ImGuiWindow* w = ImGui::FindWindowByName(kScenes[scene].window); w && w->Active) {
                shot.drawn = w->Rect();
                shot.found = true;
            }
            // The picture is taken on the scene's last frame, that is 11, 23, 35 and 47, when the
            // dialog has been drawn several times.
            if (frames_ % FRAMES_PER_SCENE == FRAMES_PER_SCENE - 1)
                test_ui::shoot_window_of_class(env_, WINDOW_CLASS,
                                               (folder_ / kScenes[scene].file).string(), shot.shot,
                                               shot.error);
        }
        ++frames_;
        // The counter is already advanced here: after frame 47 it is 48, a multiple of 12 in the
        // last scene, and the window closes.
        if (scene + 1 >= kScenes.size() && frames_ % FRAMES_PER_SCENE == 0) {
            frame.close();
            return;
        }
        // No input arrives during the test, so the next frame has to be asked for or the scenes
        // would stop advancing.
        platform::request_repaint();
    }

    platform::Rgba clear_color() const override {
        const ImVec4 c = platform::to_imgui_vec4(current_palette()[10]);
        return {c.x, c.y, c.z, 1.0f};
    }

  private:
    std::unique_ptr<::App> app_;
    test_ui::EnvOverrides env_;
    fs::path folder_;
    // Not owned: the array belongs to the test and must outlive the window.
    std::array<Shot, 4>* out_;
    int frames_ = 0;
};

TEST(DialogsWindow, EachDialogIsDrawnAndPictured) {
    const fs::path folder = app_test::screenshot_folder("dialogs_screenshots");
    // Old pictures are removed first, so that one left by an earlier run is not taken for a new
    // one.
    for (const Scene& s : kScenes) fs::remove(folder / s.file);
    const app_test::Folder dir;
    std::array<Shot, 4> out;
    std::string why;
    const auto code = app_test::run_on_test_display(
        WINDOW_CLASS, {1100, 860},
        [&](const test_ui::EnvOverrides& env) {
            return std::make_unique<DialogsWindow>(dir, env, folder, &out);
        },
        why);
    // Without a display there is no exit code and the test is skipped; a code other than 0 is a
    // real failure.
    if (!code) GTEST_SKIP() << "no X display for the window test: " << why;
    ASSERT_EQ(*code, 0);
    const Palette& p = current_palette();
    for (std::size_t i = 0; i < kScenes.size(); ++i) {
        SCOPED_TRACE(kScenes[i].file);
        app_test::expect_drawn(out[i], p, 100.0f, 800);
    }
}

}  // namespace
