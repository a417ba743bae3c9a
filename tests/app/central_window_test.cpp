// The whole window under X on the MoTeC sample: a second tab gets four time windows, shown as
// tiles, then as floating windows laid in a grid by "Mosaïque" / "Tile windows", then as tiles
// again. Each arrangement is kept as a screenshot in the build folder (central_screenshots/).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mod.hpp"
#include "app/workspace_windows.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "session/data.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "plots/plot_curve.hpp"
#include "tests/app/shot_window_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

// What one arrangement looked like once drawn.
struct Scene {
    std::optional<test_ui::Screenshot> shot;
    std::string error;
    bool tiles_mode = false;
    std::size_t tabs = 0, active_tab = 0, live_windows = 0, first_tab_windows = 0;
    std::vector<Pane> tile_panes;              // tiles: the panes of the live tree
    std::vector<std::array<float, 4>> frames;  // floating: each window's left, top, w, h
    std::vector<bool> relative;                // floating: each has its relative rect
};

struct Outcome {
    bool loaded = false;
    Scene tiles, floating, tiles_again;
};

constexpr int kSettle = 12;  // frames each arrangement is given before its picture

// The program's application with a script: once the sample is open, a new tab with four time
// windows; then a picture of each arrangement, switching from tiles to floating and back.
class CentralWindow final : public platform::App {
  public:
    CentralWindow(AppStart start, test_ui::EnvOverrides env, fs::path folder, Outcome& out)
        : app_(std::move(start)), env_(std::move(env)), folder_(std::move(folder)), out_(out) {}

    void update(platform::Frame& frame) override {
        if (frames_ == 1) build_tab();
        app_.update(frame);
        ++frames_;
        if (frames_ == kSettle) {
            take(out_.tiles, "tiles.png");
            app_.workspace.tiles_mode = false;
            request_tile_windows(app_.workspace.floating);
        } else if (frames_ == 2 * kSettle) {
            take(out_.floating, "floating.png");
            app_.workspace.tiles_mode = true;
        } else if (frames_ == 3 * kSettle) {
            take(out_.tiles_again, "tiles-again.png");
            frame.close();
            return;
        }
        platform::request_repaint();
    }
    platform::Rgba clear_color() const override { return app_.clear_color(); }

  private:
    void build_tab() {
        const SessionData* s = app_.active_session();
        out_.loaded = s != nullptr;
        if (!s) return;
        apply_tab_strip(app_, {.new_tab = true});
        const PlotWindowHost host = plot_window_host(app_);
        std::size_t next = 0;
        for (int k = 0; k < 4; ++k) {
            new_time_window(app_);
            PlotWindow& w = app_.workspace.plot_windows.back();
            while (next < s->channels.size() && paired_length(*s, s->channels[next]) < 2) ++next;
            if (next >= s->channels.size()) break;
            PlotCurve c = new_curve(next++, host.series[k % 8]);
            refresh_curve_values(c, *s);
            w.curves.push_back(std::move(c));
        }
    }

    void take(Scene& scene, const char* name) {
        test_ui::shoot_window_of_class(env_, "Ostrale", (folder_ / name).string(), scene.shot,
                                       scene.error);
        const Workspace& ws = app_.workspace;
        scene.tiles_mode = ws.tiles_mode;
        scene.tabs = ws.tabs.size();
        scene.active_tab = ws.active_tab;
        scene.live_windows = ws.plot_windows.size();
        scene.first_tab_windows = ws.tabs.empty() ? 0 : ws.tabs[0].windows.size();
        if (ws.tile_tree) scene.tile_panes = ws.tile_tree->panes();
        for (const PlotWindow& w : ws.plot_windows) {
            const std::string id = "###plot_window" + std::to_string(w.id);
            if (ImGuiWindow* win = ImGui::FindWindowByName(id.c_str()); win && win->Active)
                scene.frames.push_back({win->Pos.x, win->Pos.y, win->Size.x, win->Size.y});
            scene.relative.push_back(w.relative_rect.has_value());
        }
    }

    ::App app_;
    test_ui::EnvOverrides env_;
    fs::path folder_;
    Outcome& out_;
    int frames_ = 0;
};

bool overlap(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return a[0] + 1 < b[0] + b[2] && b[0] + 1 < a[0] + a[2] && a[1] + 1 < b[1] + b[3] &&
           b[1] + 1 < a[1] + a[3];
}

// How many distinct colours the picture holds (a blank window has a handful).
std::size_t colours(const test_ui::Screenshot& shot) {
    std::vector<bool> seen(1 << 15);
    std::size_t n = 0;
    for (int y = 0; y < shot.height; y += 2) {
        for (int x = 0; x < shot.width; x += 2) {
            const test_ui::Rgb c = shot.at(x, y);
            const int key = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
            if (!seen[key]) ++n;
            seen[key] = true;
        }
    }
    return n;
}

void expect_tiles(const Scene& s) {
    ASSERT_TRUE(s.shot) << s.error;
    EXPECT_TRUE(s.tiles_mode);
    EXPECT_EQ(s.tabs, 2u);
    EXPECT_EQ(s.active_tab, 1u);
    EXPECT_EQ(s.live_windows, 4u);
    EXPECT_EQ(s.first_tab_windows, 1u);  // the workspace file's window stays in tab 1
    ASSERT_EQ(s.tile_panes.size(), 4u);
    for (const Pane& p : s.tile_panes) EXPECT_EQ(p.kind, Pane::Plot);
    EXPECT_TRUE(s.frames.empty());  // no floating window in tiles mode
    EXPECT_GT(colours(*s.shot), 40u);
}

TEST(CentralWindow, FourTimeWindowsAsTilesThenFloatingThenTiles) {
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    SKIP_WITHOUT_FIXTURE(ld);
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    app_test::EnvGuard display_guard("DISPLAY", display->name());
    const app_test::Folder home;
    home.write("prefs.json", R"({"appearance": {"theme": "Night"}, "lang": "Fr"})");
    // The first tab opens with one time window, from the workspace file of the profile folder.
    app_test::EnvGuard profile("USERPROFILE", std::nullopt);
    app_test::EnvGuard home_guard("HOME", home.path().string());
    LayoutConfig layout;
    layout.tabs.emplace_back();
    WindowConfig first;
    first.title = "Graphe temporel — #0";
    first.curves.emplace_back().channel = "Engine RPM";
    layout.tabs[0].windows.push_back(first);
    ASSERT_TRUE(save_layout(layout, layout_path()));
    const fs::path folder = test_ui::screenshot_folder("central_screenshots");
    for (const char* name : {"tiles.png", "floating.png", "tiles-again.png"})
        fs::remove(folder / name);

    Outcome out;
    AppStart start;
    start.path = ld;
    start.prefs_file = home.prefs();
    start.keyring = std::make_unique<keyring::FakeKeyring>();
    const app_test::LangGuard lang;
    const WindowSpec desc = app_test::program_window_spec();
    const int code = platform::run_native(desc.name, native_options(desc), [&] {
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), Settings{});
        return std::make_unique<CentralWindow>(std::move(start), display->env(), folder, out);
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(out.loaded);

    {
        SCOPED_TRACE("tiles");
        expect_tiles(out.tiles);
    }
    {
        SCOPED_TRACE("floating, laid in a grid");
        const Scene& s = out.floating;
        ASSERT_TRUE(s.shot) << s.error;
        EXPECT_FALSE(s.tiles_mode);
        EXPECT_EQ(s.live_windows, 4u);
        ASSERT_EQ(s.frames.size(), 4u);
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            EXPECT_TRUE(s.relative[i]) << i;
            EXPECT_GT(s.frames[i][2], 200) << i;
            EXPECT_GT(s.frames[i][3], 150) << i;
            for (std::size_t j = i + 1; j < s.frames.size(); ++j)
                EXPECT_FALSE(overlap(s.frames[i], s.frames[j])) << i << " and " << j;
        }
        // Two columns, two rows: the first two side by side, the next two below them.
        EXPECT_LT(s.frames[0][0], s.frames[1][0]);
        EXPECT_FLOAT_EQ(s.frames[0][1], s.frames[1][1]);
        EXPECT_GT(s.frames[2][1], s.frames[0][1]);
        EXPECT_FLOAT_EQ(s.frames[2][0], s.frames[0][0]);
        EXPECT_GT(colours(*s.shot), 40u);
    }
    {
        SCOPED_TRACE("tiles again");
        expect_tiles(out.tiles_again);
    }
}

}  // namespace
