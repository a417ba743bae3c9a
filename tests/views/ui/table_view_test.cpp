// The numeric table window in a windowless context: the empty hint, the header and rows, the
// cursor row, a click that moves the cursor (on the last of two million rows too), following,
// French numbers, and the menu (rates, copy, channel names drawn as they stand, removal).
#include "views/ui/table_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "views/numeric_table.hpp"
#include "plots/plot_curve.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

// Drives draw_table frame by frame without a real window and checks what it draws and what it
// changes. The fixture owns the session, plot window and cursor; frame() passes them to the view,
// which writes back into the cursor and the window's settings, so each test adds curves, runs
// frames, then reads drawn texts or those fields. Mouse input takes effect only through later
// frames, and curves are added after the session's channels have their final values.
constexpr float kWidth = 700.0f;
constexpr float kHeight = 400.0f;

// 0 .. 10 s at 1 Hz: "speed" = -1.5 t (unit km/h), "odd%s##name" = t.
SessionData ten_seconds() {
    SessionData s;
    Channel a, b;
    a.name = "speed";
    // Only the unit is meant to show: the values stay -1.5 t, and the header becomes "speed
    // [km/h]".
    a.cal = ChannelCal{1.0, 0.0, "km/h"};
    // The name holds a printf conversion and ImGui's "##" id marker, so using it as a format or a
    // plain label would change the drawn text.
    b.name = "odd%s##name";
    for (int i = 0; i <= 10; ++i) {
        s.time.push_back(i);
        a.values.push_back(-1.5 * i);
        b.values.push_back(i);
    }
    s.channels = {a, b};
    return s;
}

class TableUi : public ::testing::Test {
  protected:
    void SetUp() override {
        // LANG is global to the process, so the value found here is put back in TearDown;
        // otherwise the language would leak into later tests.
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        window = new_plot_window(3, "table", {}, YLayout{});
        window.kind = PlotKind::Table;
    }
    void TearDown() override { LANG.store(saved_lang); }
    void add(std::size_t channel) {
        PlotCurve c = new_curve(channel, Rgba{200, 80, 40, 255});
        refresh_curve_values(c, session);
        window.curves.push_back(std::move(c));
    }
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({width, kHeight});
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            // A fresh env each frame discards the previous frame's requests, so copied text is
            // kept in `clipboard`, where it outlives the further frames that click() runs.
            env = TimeWindowEnv{};
            draw_table(window, {{0, 0}, {width, kHeight}}, session, cursor, env);
            if (!env.clipboard.empty()) clipboard = env.clipboard;
            ImGui::End();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Moving, pressing and releasing each get their own frame, because ImGui compares input
    // between frames; the fourth frame draws the outcome, such as a menu that has opened or
    // closed.
    void click(ImVec2 at, int button = 0) {
        ui.mouse_move(at);
        frame();
        ui.mouse_down(button);
        frame();
        ui.mouse_up(button);
        frame();
        frame();
    }
    // The first drawn text exactly `text`.
    const test_ui::DrawnText* exact(std::string_view text) const {
        // Compares whole texts, unlike find_text, which accepts a part: "0.00" would also be found
        // inside "10.00". Returns null when nothing matches, so callers assert before
        // dereferencing.
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.text == text) return &t;
        return nullptr;
    }
    float pitch() const { return 18.0f + ImGui::GetStyle().ItemSpacing.y; }

    std::uint8_t saved_lang = 0;
    float width = kWidth;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = ten_seconds();
    PlotWindow window;
    TimeWindowEnv env;
    std::string clipboard;
    double cursor = 0.0;
};

}  // namespace

TEST_F(TableUi, EmptyShowsTheHintOnly) {
    frame();
    EXPECT_TRUE(ui.drew_text("Drop channels here (from the channel panel)."));
    EXPECT_FALSE(ui.drew_text("t (s)"));
}

TEST_F(TableUi, HeaderRowsAndTheCursorRow) {
    add(0);
    // Between two rows of the 1 Hz grid: 3.4 s marks row 3, not row 4.
    cursor = 3.4;
    frames(2);
    EXPECT_TRUE(exact("t (s)"));
    EXPECT_TRUE(exact("speed [km/h]"));
    EXPECT_TRUE(exact("0.00"));
    EXPECT_TRUE(exact("10.00"));
    const test_ui::DrawnText* row3 = exact("3.00");
    const test_ui::DrawnText* row4 = exact("4.00");
    ASSERT_TRUE(row3 && row4);
    EXPECT_EQ(row3->color, platform::to_imgui(current_palette()[42]));
    EXPECT_EQ(row4->color, platform::to_imgui(current_palette()[40]));
    const test_ui::DrawnText* v3 = exact("-4.500");
    const test_ui::DrawnText* v4 = exact("-6.000");
    ASSERT_TRUE(v3 && v4);
    EXPECT_EQ(v3->color, IM_COL32(200, 80, 40, 255));
    // Off the cursor row the curve's colour is at three quarters, alpha included: 200, 80, 40, 255
    // become 150, 60, 30, 191.
    EXPECT_EQ(v4->color, IM_COL32(150, 60, 30, 191));
    EXPECT_EQ(window.table_last_row, 3u);
}

TEST_F(TableUi, FrenchNumbersOnScreen) {
    add(0);
    cursor = 1.0;
    LANG.store(0);
    frames(2);
    // French numbers use the true minus sign U+2212 and a decimal comma, where the English ones
    // have an ASCII hyphen and a point.
    EXPECT_TRUE(exact("\u22121,500"));
    EXPECT_TRUE(exact("1,00"));
}

TEST_F(TableUi, AClickMovesTheCursorToTheRowUnderThePointer) {
    add(0);
    frames(2);
    const test_ui::DrawnText* row5 = exact("5.00");
    ASSERT_TRUE(row5);
    click({row5->pos.x, row5->pos.y + 4.0f});
    EXPECT_EQ(cursor, 5.0);
    EXPECT_EQ(window.table_last_row, 5u);
}

TEST_F(TableUi, TheLastOfTwoMillionRowsIsFollowedAndClicked) {
    // 400,000 s at 10 Hz would be 4 M rows: capped at 2 M, the last at 199,999.9 s.
    session.time = std::vector<double>{0.0, 400'000.0};
    // Two values to match the two times of the new base, set before add() reads the channel.
    for (Channel& c : session.channels) c.values = {0.0, 1.0};
    add(0);
    window.table_hz = 10.0;
    const TableGrid grid = table_grid(session, window.table_hz);
    ASSERT_EQ(grid.rows, kTableMaxRows);
    // Following puts a deep cursor row at 40 % of the rows' height (header above them).
    cursor = table_row_time(grid, 1'500'000);
    frames(2);
    const test_ui::DrawnText* deep = exact("150000.00");
    ASSERT_TRUE(deep);
    EXPECT_NEAR(deep->pos.y, 0.4f * kHeight, 40.0f);
    // The last row: scrolled to the end.
    cursor = 1e9;
    frames(2);
    // Following must be off before the cursor returns to 0, or the table would scroll back to the
    // top. With the cursor at 0, only the click can bring it to the last row.
    window.table_follow = false;
    cursor = 0.0;
    frame();
    const test_ui::DrawnText* last = exact("199999.90");
    ASSERT_TRUE(last);
    EXPECT_GT(last->pos.y, kHeight - 2.0f * pitch() - 20.0f);
    // At 18 px or more each, two million rows span over 36 million px, beyond the 16,777,216 up to
    // which a float holds every whole number; a position rounded that way would pick a
    // neighbouring row.
    click({last->pos.x, last->pos.y + 4.0f});
    EXPECT_DOUBLE_EQ(cursor, table_row_time(grid, kTableMaxRows - 1));
    // One row higher selects the row before.
    const test_ui::DrawnText* before = exact("199999.80");
    ASSERT_TRUE(before);
    click({before->pos.x, before->pos.y + 4.0f});
    EXPECT_DOUBLE_EQ(cursor, table_row_time(grid, kTableMaxRows - 2));
}

TEST_F(TableUi, TheMenuOffersRatesCopiesAndDrawsNamesAsTheyStand) {
    add(0);
    add(1);
    frames(2);
    click({300.0f, 200.0f}, 1);
    EXPECT_TRUE(ui.drew_text("Numeric table"));
    EXPECT_TRUE(ui.drew_text("1 Hz  ·  speed, odd%s##name"));
    EXPECT_TRUE(ui.drew_text("● odd%s##name"));
    EXPECT_TRUE(ui.drew_text("Follow cursor"));
    const test_ui::DrawnText* copy = ui.find_text("Copy (clipboard)");
    ASSERT_TRUE(copy);
    click({copy->pos.x + 5.0f, copy->pos.y + 5.0f});
    // The 74 characters are the header (31), the first row (24) and 19 of the second. Copied times
    // have three decimals and values six, more than on screen. The first speed is -1.5 * 0, a
    // negative zero, yet it is written without a sign.
    EXPECT_EQ(clipboard.substr(0, 74),
              "t (s)\tspeed [km/h]\todd%s##name\n0.000\t0.000000\t0.000000\n"
              "1.000\t-1.500000\t1.0");
    EXPECT_FALSE(ui.drew_text("Follow cursor")) << "the copy closes the menu";
}

TEST_F(TableUi, TheLastCurveCannotBeRemovedTheOthersCan) {
    add(0);
    frames(2);
    click({300.0f, 200.0f}, 1);
    const test_ui::DrawnText* entry = ui.find_text("● speed");
    ASSERT_TRUE(entry);
    ui.mouse_move({entry->pos.x + 5.0f, entry->pos.y + 5.0f});
    // The pointer rests on the entry for a few frames so that its submenu opens.
    frames(3);
    EXPECT_TRUE(ui.drew_text("Color"));
    EXPECT_FALSE(ui.drew_text("Remove"));
    add(1);
    click({300.0f, 200.0f}, 1);
    const test_ui::DrawnText* second = ui.find_text("● odd");
    ASSERT_TRUE(second);
    ui.mouse_move({second->pos.x + 5.0f, second->pos.y + 5.0f});
    frames(3);
    const test_ui::DrawnText* remove = ui.find_text("Remove");
    ASSERT_TRUE(remove);
    click({remove->pos.x + 5.0f, remove->pos.y + 5.0f});
    ASSERT_EQ(window.curves.size(), 1u);
    EXPECT_EQ(window.curves[0].channel_name, "speed");
}

TEST_F(TableUi, ScrolledSidewaysTheHeaderStaysOverItsColumns) {
    // Four columns in a window that shows about three: gear = 2 t, temp = 3 t + 0.25.
    Channel gear, temp;
    gear.name = "gear";
    temp.name = "temp";
    for (int i = 0; i <= 10; ++i) {
        gear.values.push_back(2.0 * i);
        temp.values.push_back(3.0 * i + 0.25);
    }
    session.channels.push_back(gear);
    session.channels.push_back(temp);
    for (std::size_t c = 0; c < 4; ++c) add(c);
    width = 400.0f;
    frames(2);
    auto column_offset = [&](std::string_view header, std::string_view value) {
        // Horizontal distance between the centres of a header and of a value below it; near 0 when
        // they share a column.
        const ImVec2 h = app_test::centre_of(ui, header);
        const ImVec2 v = app_test::centre_of(ui, value, true);
        return h.x - v.x;
    };
    const float gear_before = app_test::centre_of(ui, "gear").x;
    // "2.000" is gear's value in row 1; "odd%s##name" reads the same in row 2, but in another
    // column.
    EXPECT_NEAR(column_offset("gear", "2.000"), 0.0f, 2.0f);
    // A sideways wheel over the rows scrolls them, and the header with them.
    ui.mouse_move({150.0f, 200.0f});
    for (int i = 0; i < 4; ++i) {
        ui.wheel(0.0f, -2.0f);
        frame();
    }
    frame();
    const float gear_after = app_test::centre_of(ui, "gear").x;
    // Without real movement the alignment checks below would prove nothing.
    ASSERT_LT(gear_after, gear_before - 40.0f) << "scrolled";
    EXPECT_NEAR(column_offset("gear", "2.000"), 0.0f, 2.0f);
    EXPECT_NEAR(column_offset("temp", "3.250"), 0.0f, 2.0f);
    // The header stays above the rows whichever way they scroll.
    const test_ui::DrawnText* head = ui.find_text("temp");
    ASSERT_TRUE(head);
    EXPECT_LT(head->pos.y, 30.0f);
}
