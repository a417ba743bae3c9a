// A tab of three panes on a real window under X: two plot windows and the map in the tile
// container (the first plot beside a stack of the second and the map), each pane with its
// header over a painted body, the focused pane outlined. The screenshot is kept in the build
// folder (tiles_screenshots/three-panes.png) for a person to look at, and a few pixels are checked.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "workspace/ui/tile_view.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace {

// Given to the native options as the app id and later used to look the window up for the
// screenshot; the two must match or no window is found.
constexpr const char* WINDOW_CLASS = "OstraleTilesTest";
// The counter is raised before the comparison, so frames 1 to 7 only ask for another and the 8th
// takes the shot.
constexpr int FRAMES_BEFORE_SHOT = 8;

ImU32 col(int n) { return platform::to_imgui(current_palette()[n]); }

// Filled by the window while it runs and read by the test once the window is gone, so it belongs
// to the test and is only pointed to here.
struct Outcome {
    std::optional<test_ui::Screenshot> shot;
    std::vector<platform::ShownTile> shown;
    // Keyed by tile, so each frame overwrites the last one's rectangles and the count stays at one
    // per pane.
    std::map<std::uint32_t, platform::Rect> bodies;
    std::string error;
};

// Each pane: its title in the header colour, a close control, a separator, then a body filled
// with the paper colour (plots: a curve; the map: a track).
class Behaviour final : public platform::TileBehaviour {
  public:
    Behaviour(const TileTree& tree, Outcome& out) : tree_(tree), out_(out) {}

    bool pane_ui(std::uint32_t tile, const platform::Rect&) override {
        ImGui::PushStyleColor(ImGuiCol_Text, col(41));
        ImGui::TextUnformatted(pane_tab_title(tile).c_str());
        ImGui::PopStyleColor();
        const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(0);
        ImGui::SameLine(ImGui::GetContentRegionMax().x - 16);
        ImGui::SmallButton("×");
        // Without zero spacing a strip of window background would show between the separator and
        // the body.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
        ImGui::Separator();
        ImGui::PopStyleVar();
        // Read after the header is laid out, so the body takes just what is left; in screen
        // coordinates, as the draw list expects.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const platform::Rect body{at, {at.x + avail.x, at.y + avail.y}};
        out_.bodies[tile] = body;
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(body.min, body.max, col(39));
        const Tile* t = tree_.tile(tile);
        const bool map = t && t->pane && t->pane->kind == Pane::Map;
        ImVec2 pts[120];
        for (int i = 0; i < 120; ++i) {
            // Dividing by 119 rather than 120 makes the last point land on exactly 1, so a plot's
            // curve reaches its right margin.
            const float f = i / 119.0f;
            if (map) {
                // One turn of cos(a) against sin(2a) draws a figure of eight that crosses at the
                // body's centre and spans 60% of its width and height.
                const float a = f * 6.2831853f;
                pts[i] = {body.center().x + body.width() * 0.3f * std::cos(a),
                          body.center().y + body.height() * 0.3f * std::sin(2 * a)};
            } else {
                // Ten pixels stay free at each side, and the tile number shifts the phase so that
                // the two plots differ.
                pts[i] = {body.left() + 10 + f * (body.width() - 20),
                          body.center().y +
                              body.height() * 0.3f * std::sin(f * 9.0f + static_cast<float>(tile))};
            }
        }
        list->AddPolyline(pts, 120, col(map ? 3 : 0), map ? ImDrawFlags_Closed : 0, 1.5f);
        // Draw list calls take no room in the layout; this item claims the body's area.
        ImGui::Dummy(avail);
        return dragged;
    }
    std::string pane_tab_title(std::uint32_t tile) override {
        const Tile* t = tree_.tile(tile);
        // A tile that holds no pane, such as a container, has no title.
        if (!t || !t->pane) return "";
        if (t->pane->kind == Pane::Map) return "Carte GPS";
        return t->pane->id == 0 ? "gps_speed_kmh — #0" : "rpm — #1";
    }

  private:
    const TileTree& tree_;
    Outcome& out_;
};

class TilesWindow final : public platform::App {
  public:
    TilesWindow(test_ui::EnvOverrides env, std::string path, Outcome* out)
        : env_(std::move(env)), path_(std::move(path)), out_(out) {
        tree_ = TileTree::grid(tile_tree_id(0), std::vector<Pane>{Pane::plot(0)});
        // Each split looks up a pane placed by the step before, so the order matters: plot 1 goes
        // right of plot 0, then the map goes below plot 1 and leaves the left half whole.
        tree_.split(*tree_.find(Pane::plot(0)), Pane::plot(1), DropZone::Right);
        tree_.split(*tree_.find(Pane::plot(1)), Pane::map(), DropZone::Bottom);
    }

    void update(platform::Frame& frame) override {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("central", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        // Rebuilt each frame at no loss: it holds only references, and what must last is in the
        // tree and the outcome.
        Behaviour b(tree_, *out_);
        const platform::Rect area{{vp->Pos.x + 8, vp->Pos.y + 8},
                                  {vp->Pos.x + vp->Size.x - 8, vp->Pos.y + vp->Size.y - 8}};
        const platform::TilesResult r =
            platform::show_tiles(tree_.id(), tile_layout(tree_), area, b);
        for (const platform::ShownTile& s : r.shown) {
            if (tree_.tile(s.tile)->pane == Pane::plot(0)) {
                outline_focused_pane(ImGui::GetWindowDrawList(), s.rect, col(23));
            }
        }
        out_->shown = r.shown;
        ImGui::End();
        if (++frames_ < FRAMES_BEFORE_SHOT) {
            // The test sends no input, so each early frame has to ask for the next.
            platform::request_repaint();
            return;
        }
        test_ui::shoot_window_of_class(env_, WINDOW_CLASS, path_, out_->shot, out_->error);
        // Closing comes after the shot, which needs the window still open; it lets run_native
        // return to the test.
        frame.close();
    }

    platform::Rgba clear_color() const override {
        const ImVec4 c = platform::to_imgui_vec4(current_palette()[10]);
        return {c.x, c.y, c.z, 1.0f};
    }

    const TileTree& tree() const { return tree_; }

  private:
    test_ui::EnvOverrides env_;
    std::string path_;
    Outcome* out_;
    TileTree tree_;
    int frames_ = 0;
};

TEST(TilesWindow, ThreePaneTab) {
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    const char* previous = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer from getenv; afterwards that pointer only
    // tells whether the variable was set.
    const std::string saved_display = previous ? previous : "";
    setenv("DISPLAY", display->name().c_str(), 1);

    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    // Two levels up from the executable: build/tests/run gives build/tiles_screenshots. If the
    // link can't be resolved, the current folder is used.
    const auto folder = (ec ? std::filesystem::current_path() : exe.parent_path().parent_path()) /
                        "tiles_screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "three-panes.png").string();
    // An earlier run's picture must not pass for this one's if the shot fails.
    std::filesystem::remove(path);

    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = "0311";
    desc.inner_size = {1200, 800};
    platform::NativeOptions options = native_options(desc);
    options.app_id = WINDOW_CLASS;
    Settings settings;
    settings.theme = Theme::Night;
    Outcome out;
    const int code = platform::run_native("Ostrale", options, [&] {
        // Fonts and theme are set inside the factory because they need the ImGui context, which
        // run_native provides.
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), settings);
        return std::make_unique<TilesWindow>(display->env(), path, &out);
    });
    // Restored before the first ASSERT, which would leave the test early and let later tests
    // inherit the changed display. A variable that was unset is removed, not left empty.
    if (previous) {
        setenv("DISPLAY", saved_display.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(out.shot.has_value()) << out.error;
    const test_ui::Screenshot& shot = *out.shot;
    EXPECT_EQ(shot.width, 1200);
    EXPECT_EQ(shot.height, 800);

    // Three pane bodies: the first fills the left half, the other two share the right half.
    ASSERT_EQ(out.bodies.size(), 3u);
    const Palette& p = current_palette();
    // The same palette entry that pane_ui fills the bodies with.
    const test_ui::Rgb paper{p[39].r, p[39].g, p[39].b};
    int left = 0, right = 0;
    for (const auto& [tile, body] : out.bodies) {
        SCOPED_TRACE(tile);
        // The tiled area is 1200 - 16 = 1184 wide, so half is about 592, less the gaps.
        EXPECT_GT(body.width(), 500);
        (body.center().x < 600 ? left : right)++;
        // Inside the body, away from the curve: the paper.
        const int x = static_cast<int>(body.left() + 4);
        // Four pixels in from the corner lies within the plots' ten-pixel margin, and the curves
        // keep to the middle 60% of the height. Body coordinates serve directly as picture pixels,
        // hence the size checks above.
        const int y = static_cast<int>(body.top() + 4);
        const test_ui::Rgb at = shot.at(x, y);
        EXPECT_TRUE(test_ui::near(at, paper, 3))
            << "body at " << x << "," << y << " is " << at.r << "," << at.g << "," << at.b;
    }
    // Centres fall near x = 300 for the first plot and near 900 for the stacked pair, well clear
    // of the dividing 600.
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 2);
}

}  // namespace
