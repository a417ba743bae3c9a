// A time window on a real window under X with its context menu open and the menu of a curve
// open beside it; the screenshot is kept in the build folder (menus_screenshots/curve-menu.png)
// for a person to look at, and the two menus are checked to be drawn.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/i18n.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "plots/plot_curve.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"
#include "windows/plot_window.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* WINDOW_CLASS = "OstraleTimeMenuTest";
// Counted in calls of update: the context menu is opened in the 3rd, the pointer moves in the 6th
// and the shot comes in the 14th, which leaves eight calls for the second menu to open and settle.
constexpr int FRAMES_BEFORE_SHOT = 14;

// Filled by MenuWindow through a pointer and read once the window has closed. The rectangles and
// flags are overwritten in each frame that finds the menu, so they hold its latest state; a menu
// never found leaves its flag false.
struct Outcome {
    std::optional<test_ui::Screenshot> shot;
    ImRect context, curve;
    bool context_open = false, curve_open = false;
    std::string error;
};

// 2001 samples from 0 to 20 s. Speed swings between 60 and 180, rpm between 6500 and 11500, and
// speed alone carries a calibration.
SessionData sample() {
    SessionData s;
    Channel speed, rpm;
    speed.name = "speed";
    speed.cal = ChannelCal{1.0, 0.0, "km/h"};
    rpm.name = "rpm";
    for (int i = 0; i <= 2000; ++i) {
        const double t = 0.01 * i;
        s.time.push_back(t);
        speed.values.push_back(120.0 + 60.0 * std::sin(t * 0.7));
        rpm.values.push_back(9000.0 + 2500.0 * std::sin(t * 1.3));
    }
    s.channels = {speed, rpm};
    return s;
}

class MenuWindow final : public platform::App {
  public:
    // Curve c reads channel c of the session, so the two colours go to speed and rpm in that
    // order.
    MenuWindow(test_ui::EnvOverrides env, std::string path, Outcome* out)
        : env_(std::move(env)), path_(std::move(path)), out_(out) {
        const std::array<Rgba, 2> colours{Rgba{232, 110, 60, 255}, Rgba{80, 160, 230, 255}};
        std::vector<PlotCurve> curves;
        for (std::size_t c = 0; c < 2; ++c) {
            curves.push_back(new_curve(c, colours[c]));
            refresh_curve_values(curves.back(), session_);
        }
        window_ = new_plot_window(1, "t", std::move(curves), YLayout{});
    }

    void update(platform::Frame& frame) override {
        LANG = 1;
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (frames_ == 2) {
            // The context menu, as a secondary click on the plot opens it.
            ImGui::PushID(static_cast<int>(window_.id));
            // ImGui hashes a popup's name with the ID stack, so this must run inside "host" and
            // under the window's id to name the same popup as the drawing code.
            ImGui::OpenPopup("time_ctx");
            ImGui::PopID();
        }
        TimeWindowEnv env;
        env.links = &links_;
        draw_time_window(window_, {{0, 0}, size}, session_, cursor_, {}, env);
        ImGui::End();

        ImGuiContext& g = *ImGui::GetCurrentContext();
        // The stack holds open popups by nesting level: 0 is the context menu, 1 the menu opened
        // from it. Window stays null until the popup has been begun, hence the second test.
        if (g.OpenPopupStack.Size >= 1 && g.OpenPopupStack[0].Window) {
            ImGuiWindow* menu = g.OpenPopupStack[0].Window;
            out_->context = menu->Rect();
            out_->context_open = menu->Active;
            // The pointer rests on the last curve's entry: its menu opens beside it.
            if (frames_ == 5) {
                const float y = menu->Rect().Max.y - g.Style.WindowPadding.y - g.FontSize * 0.5f;
                // Done in a single frame: the real pointer then rests there, 40 pixels inside the
                // menu's left edge, and later frames see it hovering.
                glfwSetCursorPos(glfwGetCurrentContext(), menu->Rect().Min.x + 40.0, y);
            }
        }
        if (g.OpenPopupStack.Size >= 2 && g.OpenPopupStack[1].Window) {
            out_->curve = g.OpenPopupStack[1].Window->Rect();
            out_->curve_open = g.OpenPopupStack[1].Window->Active;
        }
        if (++frames_ == FRAMES_BEFORE_SHOT) {
            test_ui::shoot_window_of_class(env_, WINDOW_CLASS, path_, out_->shot, out_->error);
            frame.close();
        } else {
            // Asks for the next frame, so the count goes on to the shot without any input.
            platform::request_repaint();
        }
    }

  private:
    // Initialised before the constructor's body runs, which fills the curves from it.
    SessionData session_ = sample();
    PlotWindow window_;
    platform::PlotLinks links_;
    double cursor_ = 6.0;
    test_ui::EnvOverrides env_;
    std::string path_;
    // Not owned; it must outlive the window.
    Outcome* out_;
    int frames_ = 0;
};

}  // namespace

TEST(TimeMenuWindow, CurveMenuOpen) {
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    const test_ui::DisplayScope on_display(display->name());
    const std::string path =
        (test_ui::screenshot_folder("menus_screenshots") / "curve-menu.png").string();
    // Removes the picture of an earlier run, so one found afterwards comes from this run.
    fs::remove(path);

    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = "0311";
    desc.inner_size = {1100, 720};
    desc.min_inner_size = {720, 480};
    platform::NativeOptions options = native_options(desc);
    // The screenshot looks the window up by this same class.
    options.app_id = WINDOW_CLASS;

    Outcome out;
    // Fonts and theme are set inside the factory because the theme needs a current ImGui context.
    const int code = platform::run_native("Ostrale", options, [&] {
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), Settings{});
        return std::make_unique<MenuWindow>(display->env(), path, &out);
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(out.shot.has_value()) << out.error;
    EXPECT_TRUE(out.context_open);
    ASSERT_TRUE(out.curve_open) << "the curve menu did not open";
    // The curve menu stands beside the context menu (left of it when the right has no room) and
    // holds its dozen rows.
    EXPECT_TRUE(out.curve.Min.x >= out.context.Max.x - 8.0f ||
                out.curve.Max.x <= out.context.Min.x + 8.0f);
    EXPECT_GT(out.curve.GetHeight(), 10 * 17.0f);
    // Both menus are drawn: their fills differ from the plot's paper somewhere inside.
    const test_ui::Screenshot& shot = *out.shot;
    auto differs_from_paper = [&](const ImRect& r) {
        int n = 0;
        // Takes the paper colour 30 pixels left of the context menu: a menu starting at x = 500
        // reads pixel (470, 40).
        const test_ui::Rgb paper = shot.at(static_cast<int>(out.context.Min.x) - 30, 40);
        // Tests every third pixel each way, 2 pixels in from the border: a 200 by 300 menu gives
        // 66 x 99 = 6534 samples, of which more than 100 must differ.
        for (int y = static_cast<int>(r.Min.y) + 2; y < static_cast<int>(r.Max.y) - 2; y += 3)
            for (int x = static_cast<int>(r.Min.x) + 2; x < static_cast<int>(r.Max.x) - 2; x += 3)
                if (!test_ui::near(shot.at(x, y), paper, 6)) ++n;
        return n;
    };
    EXPECT_GT(differs_from_paper(out.context), 100);
    EXPECT_GT(differs_from_paper(out.curve), 100);
}
