#include "workspace/tile_tree.hpp"

#include <gtest/gtest.h>

namespace {

const Pane P0 = Pane::plot(0);
const Pane P1 = Pane::plot(1);
const Pane P2 = Pane::plot(2);

std::vector<Pane> visible_panes(const TileTree& t) {
    std::vector<Pane> out;
    for (TileId id : t.visible_tiles()) {
        if (t.tile(id)->pane) out.push_back(*t.tile(id)->pane);
    }
    return out;
}

TEST(TileTree, GridOfPanes) {
    const std::vector<Pane> panes{P0, P1, Pane::map(), Pane::video(7)};
    const TileTree t = TileTree::grid(tile_tree_id(0), panes);
    ASSERT_TRUE(t.root());
    EXPECT_EQ(t.tile(*t.root())->kind, ContainerKind::Grid);
    EXPECT_EQ(t.panes(), panes);
    EXPECT_EQ(visible_panes(t), panes);
    EXPECT_NE(tile_tree_id(0), tile_tree_id(1));
    EXPECT_FALSE(TileTree::grid(1, {}).root());
    EXPECT_EQ(TileTree::grid_columns(5, 0), 3u);
    EXPECT_EQ(TileTree::grid_columns(4, 0), 2u);
}

TEST(TileTree, SplitMoveAndClose) {
    TileTree t = TileTree::grid(1, std::vector<Pane>{P0, P1});
    // Splitting P0 to its right puts P2 after it, side by side, in equal shares.
    ASSERT_TRUE(t.split(*t.find(P0), P2, DropZone::Right));
    const TileId split = *t.parent(*t.find(P2));
    EXPECT_EQ(t.tile(split)->kind, ContainerKind::Horizontal);
    EXPECT_EQ(t.tile(split)->children, (std::vector<TileId>{*t.find(P0), *t.find(P2)}));
    EXPECT_EQ(t.tile(split)->shares, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(t.panes(), (std::vector<Pane>{P0, P2, P1}));
    EXPECT_FALSE(t.split(*t.find(P0), P2, DropZone::Left));  // already in the tree

    // Splitting again inside the same direction halves the target's share.
    ASSERT_TRUE(t.split(*t.find(P2), Pane::map(), DropZone::Left));
    EXPECT_EQ(t.tile(split)->shares, (std::vector<float>{0.5f, 0.25f, 0.25f}));
    EXPECT_EQ(t.panes(), (std::vector<Pane>{P0, Pane::map(), P2, P1}));

    // Moving P1 under P0 stacks them; a tile cannot go into itself.
    ASSERT_TRUE(t.move(*t.find(P1), *t.find(P0), DropZone::Bottom));
    EXPECT_EQ(t.tile(*t.parent(*t.find(P1)))->kind, ContainerKind::Vertical);
    EXPECT_FALSE(t.move(split, *t.find(P0), DropZone::Left));
    // The grid that held P1 beside the split now holds only the split: it gives way to it.
    EXPECT_EQ(*t.root(), split);

    // Closing panes collapses containers of one child.
    ASSERT_TRUE(t.close(P1));
    EXPECT_EQ(t.tile(*t.parent(*t.find(P0)))->kind, ContainerKind::Horizontal);
    ASSERT_TRUE(t.close(Pane::map()));
    EXPECT_EQ(t.tile(split)->shares, (std::vector<float>{0.5f / 0.75f, 0.25f / 0.75f}));
    ASSERT_TRUE(t.close(P2));
    EXPECT_EQ(t.tile(*t.root())->pane, P0);
    ASSERT_TRUE(t.close(P0));
    EXPECT_FALSE(t.root());
    EXPECT_FALSE(t.close(P0));
}

TEST(TileTree, TabsShowTheirActiveChild) {
    TileTree t = TileTree::grid(1, std::vector<Pane>{P0, P1});
    ASSERT_TRUE(t.split(*t.find(P0), P2, DropZone::Center));
    const TileId tabs = *t.parent(*t.find(P2));
    EXPECT_EQ(t.tile(tabs)->kind, ContainerKind::Tabs);
    EXPECT_EQ(visible_panes(t), (std::vector<Pane>{P2, P1}));
    EXPECT_FALSE(t.is_visible(*t.find(P0)));
    ASSERT_TRUE(t.set_active(tabs, *t.find(P0)));
    EXPECT_EQ(visible_panes(t), (std::vector<Pane>{P0, P1}));
    EXPECT_FALSE(t.set_active(*t.root(), *t.find(P0)));  // not a tabs container
    // Moving P1 onto a tab joins that container; closing the shown tab shows the first left.
    ASSERT_TRUE(t.move(*t.find(P1), *t.find(P0), DropZone::Center));
    EXPECT_EQ(t.tile(tabs)->children.size(), 3u);
    EXPECT_EQ(visible_panes(t), (std::vector<Pane>{P1}));
    ASSERT_TRUE(t.close(P1));
    EXPECT_EQ(visible_panes(t), (std::vector<Pane>{P0}));
}

TEST(TileTree, SharesOfASplit) {
    TileTree t = TileTree::grid(1, std::vector<Pane>{P0});
    ASSERT_TRUE(t.split(*t.find(P0), P1, DropZone::Top));
    const TileId split = *t.parent(*t.find(P0));
    const std::vector<float> shares{1.0f, 3.0f};
    EXPECT_TRUE(t.set_shares(split, shares));
    EXPECT_EQ(t.tile(split)->shares, (std::vector<float>{0.25f, 0.75f}));
    const std::vector<float> bad{1.0f, 0.0f};
    EXPECT_FALSE(t.set_shares(split, bad));
    EXPECT_FALSE(t.set_shares(split, std::vector<float>{1.0f}));
    EXPECT_EQ(t.panes(), (std::vector<Pane>{P1, P0}));
}

TEST(PaneList, FilterAndMaximise) {
    const std::vector<std::uint64_t> windows{3, 4};
    const std::vector<std::uint64_t> lanes{9};
    struct Case {
        const char* name;
        ViewFilter filter;
        std::vector<Pane> expected;
    };
    const std::vector<Case> cases{
        {"all", 0, {Pane::plot(3), Pane::plot(4), Pane::map(), Pane::video(9)}},
        {"plots", 1, {Pane::plot(3), Pane::plot(4)}},
        {"video", 2, {Pane::video(9)}},
        {"map", 3, {Pane::map()}},
        {"all but the map", 4, {Pane::plot(3), Pane::plot(4), Pane::video(9)}},
        {"all but the map (5)", 5, {Pane::plot(3), Pane::plot(4), Pane::video(9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Pane> none;
        EXPECT_EQ(build_pane_list(windows, true, lanes, c.filter, none), c.expected);
    }
    // A filter that leaves nothing keeps every pane.
    std::optional<Pane> none;
    EXPECT_EQ(build_pane_list(windows, false, {}, 3, none).size(), 2u);
    // Maximised: that pane alone; once it is gone the state ends.
    std::optional<Pane> max = Pane::plot(4);
    EXPECT_EQ(build_pane_list(windows, true, lanes, 0, max), std::vector<Pane>{Pane::plot(4)});
    const std::vector<std::uint64_t> fewer{3};
    EXPECT_EQ(build_pane_list(fewer, true, lanes, 0, max).size(), 3u);
    EXPECT_FALSE(max);
}

TEST(PaneList, TreeIsKeptWhileThePanesStay) {
    std::optional<TileTree> tree;
    std::vector<Pane> built;
    const std::vector<Pane> two{P0, P1};
    prepare_tile_tree(tree, built, two, 2);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->id(), tile_tree_id(2));
    ASSERT_TRUE(tree->move(*tree->find(P1), *tree->find(P0), DropZone::Top));
    prepare_tile_tree(tree, built, two, 2);
    EXPECT_EQ(tree->panes(), (std::vector<Pane>{P1, P0}));  // the drag arrangement stays
    const std::vector<Pane> three{P0, P1, P2};
    prepare_tile_tree(tree, built, three, 2);
    EXPECT_EQ(tree->tile(*tree->root())->kind, ContainerKind::Grid);
    EXPECT_EQ(tree->panes(), three);
    EXPECT_EQ(built, three);
}

TEST(Focus, SettleMoveAndMaximise) {
    // A 2 × 2 grid of 100 × 50 cells.
    const std::vector<PaneRect> grid{{P0, 0, 0, 100, 50},
                                     {P1, 100, 0, 200, 50},
                                     {P2, 0, 50, 100, 100},
                                     {Pane::map(), 100, 50, 200, 100}};
    EXPECT_EQ(settle_focus(std::nullopt, grid), P0);
    EXPECT_EQ(settle_focus(Pane::video(1), grid), P0);
    EXPECT_EQ(settle_focus(P2, grid), P2);
    EXPECT_EQ(settle_focus(P2, {}), std::nullopt);

    struct Case {
        Pane from;
        Arrow arrow;
        Pane to;
    };
    const Case cases[] = {
        {P0, Arrow::Right, P1},  // not the lower right: its score is larger by half a row
        {P0, Arrow::Down, P2},           {P1, Arrow::Left, P0}, {Pane::map(), Arrow::Up, P1},
        {P0, Arrow::Left, P0},  // nothing to the left: the focus stays
        {P2, Arrow::Right, Pane::map()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(move_focus(c.from, grid, c.arrow), c.to);
    }

    std::optional<Pane> max;
    toggle_maximised(max, P1);
    EXPECT_EQ(max, P1);
    toggle_maximised(max, P0);
    EXPECT_FALSE(max);
}

}  // namespace
