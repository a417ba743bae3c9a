// The five palettes and the painted paper backgrounds.
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using platform::Color32;
using platform::Rect;

TEST(Palettes, KindsAndPaperStyles) {
    const struct {
        const char* name;
        std::uint8_t paper;
        bool dark;
    } expected[] = {
        {"Paper", 0, false}, {"Night", 0, true},  {"Oscilloscope", 1, true},
        {"Lab", 2, false},   {"Draft", 3, false},
    };
    // An assertion rather than an expectation, because the loop indexes five entries and must not
    // run on a shorter table.
    ASSERT_EQ(PALETTES.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].name);
        // The style selects the pattern that paper_lines draws: 0 none, 1 the graticule, 2 graph
        // paper, 3 ruled paper. Paper and Night share style 0 and are told apart by the dark flag.
        EXPECT_EQ(PALETTES[i].paper_style, expected[i].paper);
        EXPECT_EQ(PALETTES[i].dark, expected[i].dark);
    }
}

// Rows picked across the table (first, middle, last, and the translucent shadow), so a shifted
// or mistyped row shows.
TEST(Palettes, ColourTableRows) {
    const struct {
        int colour;
        Color32 values[5];  // Paper, Night, Oscilloscope, Lab, Draft
    } rows[] = {
        {0,
         {Color32::rgb(30, 58, 138), Color32::rgb(108, 168, 255), Color32::rgb(61, 255, 110),
          Color32::rgb(18, 63, 140), Color32::rgb(44, 74, 122)}},
        {7,
         {Color32::rgb(108, 139, 218), Color32::rgb(255, 165, 90), Color32::rgb(208, 255, 138),
          Color32::rgb(96, 104, 16), Color32::rgb(102, 69, 116)}},
        {11,
         {Color32::rgb(246, 247, 250), Color32::rgb(16, 18, 26), Color32::rgb(4, 13, 8),
          Color32::rgb(245, 249, 243), Color32::rgb(251, 248, 239)}},
        {19,
         {Color32::rgb(12, 14, 20), Color32::rgb(241, 243, 247), Color32::rgb(188, 245, 201),
          Color32::rgb(27, 42, 30), Color32::rgb(36, 48, 63)}},
        {23,
         {Color32::rgb(30, 58, 138), Color32::rgb(91, 132, 232), Color32::rgb(47, 216, 102),
          Color32::rgb(26, 110, 82), Color32::rgb(63, 90, 143)}},
        {32,
         {Color32::rgb(255, 243, 241), Color32::rgb(255, 243, 241), Color32::rgb(3, 20, 9),
          Color32::rgb(255, 255, 255), Color32::rgb(249, 245, 234)}},
        {38,
         {Color32::premultiplied(2, 3, 5, 26), Color32::premultiplied(0, 0, 0, 120),
          Color32::premultiplied(0, 0, 0, 140), Color32::premultiplied(2, 3, 5, 26),
          Color32::premultiplied(2, 3, 5, 26)}},
        {39,
         {Color32::rgb(253, 252, 250), Color32::rgb(12, 14, 20), Color32::rgb(4, 13, 8),
          Color32::rgb(252, 253, 248), Color32::rgb(247, 242, 230)}},
        {43,
         {Color32::rgb(201, 206, 218), Color32::rgb(58, 63, 78), Color32::rgb(31, 107, 62),
          Color32::rgb(125, 160, 134), Color32::rgb(176, 162, 136)}},
        {44,
         {Color32::rgb(233, 236, 242), Color32::rgb(26, 29, 39), Color32::rgb(17, 58, 36),
          Color32::rgb(198, 220, 203), Color32::rgb(221, 210, 186)}},
        {47,
         {Color32::rgb(192, 40, 34), Color32::rgb(255, 138, 130), Color32::rgb(255, 106, 90),
          Color32::rgb(192, 40, 34), Color32::rgb(192, 40, 34)}},
    };
    // Each row holds one colour index across the five palettes, in the order of PALETTES, so a
    // failure names both the colour and the palette.
    for (const auto& row : rows) {
        for (std::size_t p = 0; p < 5; ++p) {
            SCOPED_TRACE("colour " + std::to_string(row.colour) + " of palette " +
                         std::to_string(p));
            EXPECT_EQ(PALETTES[p][row.colour], row.values[p]);
        }
    }
    // Colour 38 is the only translucent one.
    for (std::size_t p = 0; p < 5; ++p) {
        // Indices 0 to 47 with 38 left out make 47 opaque colours per palette; the alphas of 38
        // are in the table above.
        for (std::size_t c = 0; c < 48; ++c) {
            if (c != 38) {
                EXPECT_EQ(PALETTES[p][c].a, 255) << "palette " << p << " colour " << c;
            }
        }
    }
}

TEST(Palettes, IndexAboveFourMeansPaper) {
    // The index is global, so it is put back at the end for the tests that run later in the same
    // program.
    const std::uint8_t saved = palette_index;
    palette_index = 7;
    // Addresses are compared, which shows that current_palette refers to the table entry itself
    // and not to an equal copy.
    EXPECT_EQ(&current_palette(), &PALETTES[0]);
    palette_index = 3;
    EXPECT_EQ(&current_palette(), &PALETTES[3]);
    palette_index = saved;
}

// ---- paper ----

struct Line {
    ImVec2 a, b;
    Color32 colour;
};

// Records the lines in the order paper_lines emits them, and the tests below rely on that order
// when they index the result. No ImGui context is needed, since the callback takes the place of a
// draw list.
std::vector<Line> lines_of(std::size_t palette, Rect r) {
    std::vector<Line> out;
    paper_lines(PALETTES[palette], r, [&](ImVec2 a, ImVec2 b, Color32 c) {
        out.push_back({a, b, c});
    });
    return out;
}

std::vector<Line> vertical(const std::vector<Line>& lines) {
    std::vector<Line> v;
    for (const Line& l : lines) {
        // Exact comparison is enough here, because both ends of a vertical line carry the same x.
        if (l.a.x == l.b.x) v.push_back(l);
    }
    return v;
}

TEST(Paper, PlainPaperIsOnlyTheFill) {
    // Palettes 0 and 1 both have style 0, so the callback is never called.
    EXPECT_TRUE(lines_of(0, {{0, 0}, {500, 500}}).empty());
    EXPECT_TRUE(lines_of(1, {{0, 0}, {500, 500}}).empty());
}

TEST(Paper, GraphPaperLinesEveryFivePixels) {
    const Palette& lab = PALETTES[3];
    const Color32 tenth = lab[43].at_percent(75), fifth = lab[44], other = lab[44].at_percent(55);
    {
        const auto lines = lines_of(3, {{100, 200}, {120, 220}});
        // A 20 px side has lines at 0, 5, 10, 15 and 20, both edges included: five each way,
        // verticals first.
        ASSERT_EQ(lines.size(), 10u);
        const auto v = vertical(lines);
        ASSERT_EQ(v.size(), 5u);
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(v[n].a.x, 100.0f + 5 * n);
            EXPECT_EQ(v[n].a.y, 200.0f);
            EXPECT_EQ(v[n].b.y, 220.0f);
            EXPECT_EQ(v[n].colour, n == 0 ? tenth : other);
        }
        EXPECT_EQ(lines[5].a.y, 200.0f);
        EXPECT_EQ(lines[9].a.y, 220.0f);
        EXPECT_EQ(lines[9].a.x, 100.0f);
        EXPECT_EQ(lines[9].b.x, 120.0f);
    }
    {
        const auto v = vertical(lines_of(3, {{0, 0}, {60, 60}}));
        // 60 / 5 + 1 = 13 lines, so index 5 is at 25 px and index 10 at 50 px.
        ASSERT_EQ(v.size(), 13u);
        EXPECT_EQ(v[5].a.x, 25.0f);
        EXPECT_EQ(v[5].colour, fifth);
        EXPECT_EQ(v[10].a.x, 50.0f);
        EXPECT_EQ(v[10].colour, tenth);
    }
    // Either side under 20 px suppresses the whole grid, even with the other at 300; the 20 px
    // square above still gets its lines.
    EXPECT_TRUE(lines_of(3, {{0, 0}, {19, 300}}).empty());
    EXPECT_TRUE(lines_of(3, {{0, 0}, {300, 19.5f}}).empty());
}

TEST(Paper, OscilloscopeGraticule) {
    const Palette& osc = PALETTES[2];
    EXPECT_TRUE(lines_of(2, {{0, 0}, {23, 400}}).empty());
    EXPECT_TRUE(lines_of(2, {{0, 0}, {400, 23}}).empty());

    // 333 × 170 px: cells of 33.3 × 21.25; ticks every fifth of a cell, both edges included.
    const Rect r{{10, 20}, {343, 190}};
    const auto lines = lines_of(2, r);
    // Ten columns and eight rows: 9 and 7 inner lines, 2 axes, then 10 × 5 + 1 = 51 ticks along
    // the horizontal axis and 8 × 5 + 1 = 41 along the vertical one. The indices below follow this
    // order: 0–8, 9–15, 16–17, 18–68, 69–109.
    ASSERT_EQ(lines.size(), 9u + 7u + 2u + 51u + 41u);
    for (int k = 0; k < 9; ++k) {
        // The k + 1 leaves out the left edge: the first line is at 43.3 and the last at 309.7.
        EXPECT_FLOAT_EQ(lines[k].a.x, 10.0f + (k + 1) * 33.3f);
        EXPECT_EQ(lines[k].colour, osc[44]);
    }
    for (int k = 0; k < 7; ++k) {
        EXPECT_FLOAT_EQ(lines[9 + k].a.y, 20.0f + (k + 1) * 21.25f);
        EXPECT_EQ(lines[9 + k].a.x, 10.0f);
        EXPECT_EQ(lines[9 + k].b.x, 343.0f);
    }
    // The fifth inner line also falls at 10 + 5 × 33.3 = 176.5. The axis comes later in the list,
    // so its colour 43 is painted over the grid's 44.
    EXPECT_EQ(lines[16].a.x, 176.5f);  // vertical centre axis
    EXPECT_EQ(lines[17].a.y, 105.0f);  // horizontal centre axis
    EXPECT_EQ(lines[16].colour, osc[43]);
    const Line& first_tick = lines[18];
    EXPECT_EQ(first_tick.a.x, 10.0f);
    // A tick reaches 3 px to each side of its axis, here 105 − 3 and 105 + 3.
    EXPECT_EQ(first_tick.a.y, 102.0f);
    EXPECT_EQ(first_tick.b.y, 108.0f);
    EXPECT_NEAR(lines[18 + 50].a.x, 343.0f, 1e-3);
    const Line& last_tick = lines.back();
    // The last of the 41 ticks: 20 + 40 × 4.25 = 190, the bottom edge.
    EXPECT_NEAR(last_tick.a.y, 190.0f, 1e-3);
    EXPECT_EQ(last_tick.a.x, 173.5f);
    EXPECT_EQ(last_tick.b.x, 179.5f);
    EXPECT_EQ(last_tick.colour, osc[43]);
}

TEST(Paper, RuledPaper) {
    const Palette& draft = PALETTES[4];
    // Under 44 px high, which is two spacings of 22, nothing is drawn, not even the margin.
    EXPECT_TRUE(lines_of(4, {{0, 0}, {200, 43}}).empty());
    auto lines = lines_of(4, {{5, 10}, {205, 54}});
    ASSERT_EQ(lines.size(), 3u);
    // Lines are counted from the top of the rectangle, which has none itself: 10 + 22 = 32, then
    // 54 on the bottom edge. The margin follows them at 5 + 38 = 43.
    EXPECT_EQ(lines[0].a.y, 32.0f);
    EXPECT_EQ(lines[1].a.y, 54.0f);
    EXPECT_EQ(lines[0].colour, draft[44]);
    EXPECT_EQ(lines[2].a.x, 43.0f);
    EXPECT_EQ(lines[2].a.y, 10.0f);
    EXPECT_EQ(lines[2].b.y, 54.0f);
    EXPECT_EQ(lines[2].colour, draft[42].at_percent(35));
    // No margin line unless wider than 38 px.
    EXPECT_EQ(lines_of(4, {{0, 0}, {38, 44}}).size(), 2u);
    // At a width of 38 the margin would fall exactly on the right edge; half a pixel more puts it
    // inside.
    EXPECT_EQ(lines_of(4, {{0, 0}, {38.5f, 44}}).size(), 3u);
}

// What reaches the draw list: the fill in colour 39 first, then one stroke per line.
TEST(Paper, PaintedIntoTheDrawList) {
    test_ui::HeadlessUi ui;
    // 3 is graph paper; 9 is out of range and must paint like palette 0.
    for (std::uint8_t palette : {std::uint8_t{3}, std::uint8_t{9}}) {
        SCOPED_TRACE(static_cast<int>(palette));
        const std::uint8_t shown = palette > 4 ? 0 : palette;
        ImDrawList* list = nullptr;
        int vertices_after_fill = 0;
        ui.frame([&] {
            list = ImGui::GetForegroundDrawList();
            const int before = list->VtxBuffer.Size;
            paint_paper_background(palette, platform::Painter(list), {{0, 0}, {100, 50}});
            // Inside the lambda a failed assertion leaves only the lambda, so the count stays 0
            // and the test goes on.
            ASSERT_GT(list->VtxBuffer.Size, before);
            // The first vertex added by the call belongs to whatever was drawn first, so its
            // colour shows that the fill precedes the lines.
            EXPECT_EQ(list->VtxBuffer[before].col, platform::to_imgui(PALETTES[shown][39]));
            vertices_after_fill = list->VtxBuffer.Size - before;
        });
        // Plain paper draws the fill alone.
        if (shown == 0) {
            EXPECT_LE(vertices_after_fill, 8);
        } else {
            // The 100 px width alone has 100 / 5 + 1 = 21 vertical lines, counted at four vertices
            // each on top of the 8 allowed for the fill: more than 92. The horizontal lines
            // provide the margin.
            EXPECT_GT(vertices_after_fill, 8 + 21 * 4);
        }
    }
}

}  // namespace
