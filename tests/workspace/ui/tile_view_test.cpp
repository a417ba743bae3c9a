// The tile container drawing a tab's tile tree in a windowless context: where the panes go, and
// what dragging a pane, a splitter or clicking a tab does to the tree.
#include "workspace/ui/tile_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <string>

#include "tests/support_ui/headless_ui.hpp"

namespace {

// Draws each pane as a header (its title, which starts a drag) and nothing else.
class Behaviour final : public platform::TileBehaviour {
  public:
    explicit Behaviour(const TileTree& tree) : tree_(tree) {}

    bool pane_ui(std::uint32_t tile, const platform::Rect&) override {
        ImGui::Button(pane_tab_title(tile).c_str(), {-1, 24});
        drawn.push_back(tile);
        return ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    }
    std::string pane_tab_title(std::uint32_t tile) override {
        const Tile* t = tree_.tile(tile);
        if (!t || !t->pane) return "";
        return t->pane->kind == Pane::Map ? "Carte GPS" : "Fenêtre " + std::to_string(t->pane->id);
    }
    float gap() const override { return 4.0f; }

    std::vector<std::uint32_t> drawn;

  private:
    const TileTree& tree_;
};

class TileViewTest : public ::testing::Test {
  protected:
    test_ui::HeadlessUi ui{{804, 604}};
    TileTree tree = TileTree::grid(tile_tree_id(0),
                                   std::vector<Pane>{Pane::plot(0), Pane::plot(1), Pane::map()});
    platform::TilesResult last;

    // One frame of the central area: the whole display, actions applied to the tree.
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({804, 604});
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
            Behaviour b(tree);
            last = platform::show_tiles(tree.id(), tile_layout(tree), {{0, 0}, {804, 604}}, b);
            ImGui::End();
        });
        for (const platform::TileAction& a : last.actions) apply_tile_action(tree, a);
    }

    platform::Rect rect_of(const Pane& p) const {
        for (const platform::ShownTile& s : last.shown) {
            if (s.tile == *tree.find(p)) return s.rect;
        }
        return {};
    }
};

TEST_F(TileViewTest, GridOfThreePanes) {
    frame();
    // 2 columns × 2 rows of 400 × 300 with 4 points between them.
    EXPECT_EQ(rect_of(Pane::plot(0)).min.x, 0);
    EXPECT_EQ(rect_of(Pane::plot(1)).min.x, 404);
    EXPECT_EQ(rect_of(Pane::map()).min.y, 304);
    EXPECT_EQ(rect_of(Pane::map()).width(), 400);
    EXPECT_TRUE(ui.drew_text("Carte GPS"));
    EXPECT_TRUE(ui.drew_text("Fenêtre 1"));
}

TEST_F(TileViewTest, DraggingAPaneOntoTheLeftOfAnother) {
    frame();
    // Press on the map's header, drag to the left edge of window 1, release.
    const platform::Rect map = rect_of(Pane::map());
    const platform::Rect target = rect_of(Pane::plot(1));
    ui.mouse_move({map.left() + 40, map.top() + 20});
    frame();
    ui.mouse_down();
    frame();
    ui.mouse_move({map.left() + 80, map.top() + 60});
    frame();
    ui.mouse_move({target.left() + 20, target.center().y});
    frame();
    EXPECT_EQ(platform::drop_zone(target, {target.left() + 20, target.center().y}),
              platform::TileDrop::Left);
    ui.mouse_up();
    frame();
    const TileId split = *tree.parent(*tree.find(Pane::map()));
    EXPECT_EQ(tree.tile(split)->kind, ContainerKind::Horizontal);
    EXPECT_EQ(tree.tile(split)->children,
              (std::vector<TileId>{*tree.find(Pane::map()), *tree.find(Pane::plot(1))}));
    frame();
    EXPECT_LT(rect_of(Pane::map()).left(), rect_of(Pane::plot(1)).left());
}

TEST_F(TileViewTest, SplitterAndTabs) {
    ASSERT_TRUE(tree.move(*tree.find(Pane::plot(1)), *tree.find(Pane::plot(0)), DropZone::Right));
    ASSERT_TRUE(tree.move(*tree.find(Pane::map()), *tree.find(Pane::plot(0)), DropZone::Center));
    frame();
    // The tabs hold window 0 and the map, the map shown.
    EXPECT_TRUE(ui.drew_text("Fenêtre 0"));
    const TileId tabs = *tree.parent(*tree.find(Pane::map()));
    EXPECT_EQ(tree.tile(tabs)->active, tree.find(Pane::map()));
    const TileId split = *tree.parent(tabs);
    const platform::Rect right = rect_of(Pane::plot(1));

    // Drag the splitter 100 points to the left.
    const ImVec2 handle{right.left() - 2, right.center().y};
    ui.mouse_move(handle);
    frame();
    ui.mouse_down();
    frame();
    ui.mouse_move({handle.x - 100, handle.y});
    frame();
    ui.mouse_up();
    frame();
    const std::vector<float>& shares = tree.tile(split)->shares;
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_NEAR(shares[0], 0.5f - 100.0f / 800.0f, 1e-3);

    // A click on the first tab shows window 0.
    const test_ui::DrawnText* tab = ui.find_text("Fenêtre 0");
    ASSERT_NE(tab, nullptr);
    ui.mouse_move({tab->pos.x + 4, tab->pos.y + 4});
    frame();
    ui.mouse_down();
    frame();
    ui.mouse_up();
    frame();
    EXPECT_EQ(tree.tile(tabs)->active, tree.find(Pane::plot(0)));
}

}  // namespace
