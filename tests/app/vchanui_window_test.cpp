// The virtual channel window and the function reference on a real window under X, over a small
// session with a formula channel and a computed one, kept as a screenshot in the build folder
// (vchanui_screenshots/) for a person to look at; the test checks both windows were drawn.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/mod.hpp"
#include "app/vchan_panel.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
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

SessionData small_session() {
    SessionData s;
    s.source = "/nowhere/run.csv";
    std::vector<double> t;
    // 200 samples 0.05 s apart, from 0 to 9.95 s. The list is kept after the time base is built
    // because add computes each channel from it, which gives values of the same length.
    for (int i = 0; i < 200; ++i) t.push_back(i * 0.05);
    s.time = TimeBase(t);
    auto add = [&](const char* name, double k) {
        Channel c;
        c.name = name;
        // Stays between 0 and 2k: 0 to 20 for the channels added with 10, 0 to 6 for distance.
        for (double x : t) c.values.push_back(k * (1.0 + std::sin(x)));
        s.channels.push_back(std::move(c));
    };
    for (const char* n : {"gps_speed_kmh", "rpm", "acc_x", "acc_y", "Speed FL", "throttle"})
        add(n, 10.0);
    add("distance", 3.0);
    s.channels.back().computed = true;
    return s;
}

// Belongs to the test and is filled on the scene's last frame; the flags tell a window that was
// not drawn from one with an empty rectangle.
struct Drawn {
    ImRect panel, reference;
    bool panel_found = false, reference_found = false;
};

// ImGui takes the window's identity from the part starting at ###, so these names find the windows
// whatever title is shown before it.
constexpr const char* kPanel = "Canaux virtuels###vchan_window";
constexpr const char* kReference = "Canaux virtuels — référence des fonctions###vchan_reference";

// The program's application with both windows open side by side; after a few frames the window
// is saved as PNG and the two windows' rectangles are noted.
class Scene final : public platform::App {
  public:
    // shot, error and drawn are kept as references: they must outlive the scene, and the test
    // reads them after the run.
    Scene(AppStart start, test_ui::EnvOverrides env, std::string path,
          std::optional<test_ui::Screenshot>& shot, std::string& error, Drawn& drawn)
        : app_(std::move(start)),
          env_(std::move(env)),
          path_(std::move(path)),
          shot_(shot),
          error_(error),
          drawn_(drawn) {
        app_.dialogs.about_open = false;
        app_.data.session = small_session();
        VchanEditorState& st = app_.vchan;
        st.open = true;
        st.name = "acc_xy";
        st.unit = "g";
        st.formula = "sqrt(acc_x^2 + acc_y^2)";
        // Needs the session set above. The call after it edits the last channel, so it must come
        // second to find the formula channel rather than distance there.
        submit_virtual_channel(st, *app_.data.session);
        begin_edit_virtual_channel(st, app_.data.session->channels,
                                   app_.data.session->channels.size() - 1);
        st.reference.open = true;
        st.reference.search = "lag";
    }

    void update(platform::Frame& frame) override {
        LANG = 0;
        // The first update has created both windows by now; setting the position of a window ImGui
        // does not know has no effect.
        if (frames_ == 1) {
            ImGui::SetWindowPos(kPanel, {30, 60});
            ImGui::SetWindowPos(kReference, {520, 60});
        }
        app_.update(frame);
        // Updates 1 to 11 ask for another frame and return, so the run goes on without input; the
        // 12th notes the rectangles, takes the picture and closes.
        if (++frames_ < kFrames) {
            platform::request_repaint();
            return;
        }
        auto note = [](const char* name, ImRect& rect, bool& found) {
            // ImGui also keeps windows that are no longer shown; Active limits this to those drawn
            // in the current frame, so it must run after app_.update.
            if (ImGuiWindow* w = ImGui::FindWindowByName(name); w && w->Active) {
                rect = w->Rect();
                found = true;
            }
        };
        note(kPanel, drawn_.panel, drawn_.panel_found);
        note(kReference, drawn_.reference, drawn_.reference_found);
        test_ui::shoot_window_of_class(env_, "Ostrale", path_, shot_, error_);
        frame.close();
    }
    platform::Rgba clear_color() const override { return app_.clear_color(); }

  private:
    static constexpr int kFrames = 12;
    ::App app_;
    test_ui::EnvOverrides env_;
    std::string path_;
    std::optional<test_ui::Screenshot>& shot_;
    std::string& error_;
    Drawn& drawn_;
    int frames_ = 0;
};

TEST(VchanUiWindow, PanelAndReferenceScreenshot) {
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    // Set before the window opens, so that it lands on the test display.
    app_test::EnvGuard display_guard("DISPLAY", display->name());
    app_test::Folder home;

    const fs::path shots = test_ui::screenshot_folder("vchanui_screenshots");
    const std::string path = (shots / "vchan-windows.png").string();
    // A picture left by an earlier run must not pass for this one's.
    fs::remove(path);
    std::optional<test_ui::Screenshot> shot;
    std::string error;
    Drawn drawn;
    AppStart start = app_test::start_in(home);
    const WindowSpec desc = app_test::program_window_spec();
    const int code = platform::run_native(desc.name, native_options(desc), [&] {
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), Settings{});
        return std::make_unique<Scene>(std::move(start), display->env(), path, shot, error, drawn);
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(shot) << error;
    ASSERT_TRUE(drawn.panel_found);
    ASSERT_TRUE(drawn.reference_found);
    EXPECT_GT(drawn.panel.GetWidth(), 400.0f);
    EXPECT_GT(drawn.reference.GetHeight(), 400.0f);

    // Each window holds text: many pixels far from the colour at its centre line's left edge.
    for (const ImRect& r : {drawn.panel, drawn.reference}) {
        // The offsets step in from the left edge and down from the top, and the bounds keep the
        // reads inside the picture.
        const int x0 = std::max(0, int(r.Min.x) + 4), y0 = std::max(0, int(r.Min.y) + 30);
        const test_ui::Rgb bg = shot->at(x0, y0);
        int differing = 0;
        for (int y = y0; y < std::min(shot->height, int(r.Max.y) - 4); y += 2)
            for (int x = x0; x < std::min(shot->width, int(r.Max.x) - 4); x += 2)
                if (!test_ui::near(shot->at(x, y), bg, 40)) ++differing;
        // Only every second pixel each way is tested, so 300 hits stand for about 1200 pixels.
        EXPECT_GT(differing, 300);
    }
}

}  // namespace
