// The context menu of a time window in a windowless context: a secondary click opens it, its
// entries change the window and its curves (layout, zoom, cursor settings, areas, the curve
// menus with their calibration, area and reference-line submenus), and the channel picker and
// instrument channel list work inside any window.
#include "plots/ui/time_menu.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "plots/plot_curve.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/plot_fields.hpp"
#include "plots/ui/time_trace_view.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "windows/plot_window.hpp"

namespace {

constexpr float kWidth = 1000.0f;
constexpr float kHeight = 700.0f;

// Ten seconds at 100 Hz. Channel c is a sawtooth from 100c to 100c + 199, so the first runs from 0
// to 199 and the second from 100 to 299. The tests below count on these bounds and on the 0 to 10
// s range.
SessionData session_of(std::vector<std::string> names) {
    SessionData s;
    const std::size_t n = 1001;
    for (std::size_t i = 0; i < n; ++i) s.time.push_back(0.01 * static_cast<double>(i));
    for (std::size_t c = 0; c < names.size(); ++c) {
        Channel ch;
        ch.name = names[c];
        for (std::size_t i = 0; i < n; ++i)
            ch.values.push_back(static_cast<double>(c * 100 + i % 200));
        s.channels.push_back(std::move(ch));
    }
    return s;
}

// Drives a time window with simulated input. Window, session and cursor live across frames, while
// the interface is drawn anew in each one: input takes effect in a following frame, and a text's
// position is looked up in what was drawn last. Each helper therefore draws the frames its own
// action needs before it returns.
class TimeMenuUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        // Draws frames already, so the language and the fonts must be set before it.
        reset_window({0, 1});
    }
    void TearDown() override { LANG.store(saved_lang); }

    // Replaces the whole window, with its menu choices and zoom history, and binds one curve per
    // entry to the current session; a channel listed twice gives two curves. After a change of
    // session it must run again, or the curves keep values of the old one. The two frames let the
    // new window's layout settle.
    void reset_window(std::vector<std::size_t> channels) {
        std::vector<PlotCurve> curves;
        for (const std::size_t c : channels) {
            curves.push_back(new_curve(c, {200, 100, 50, 255}));
            refresh_curve_values(curves.back(), session);
        }
        window = new_plot_window(3, "t", std::move(curves), YLayout{});
        frames(2);
    }
    // The window takes just the upper 300 of 700 pixels, which leaves the menus room to open below
    // the click.
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({kWidth, 300});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // The environment starts afresh in each frame, so nothing set by one pass leaks into the
        // next; what has to last is in the window or in the links.
        env = TimeWindowEnv{};
        env.links = &links;
        env.keys = &platform::frame_keys();
        draw_time_window(window, {{0, 0}, {kWidth, 300}}, session, cursor, {}, env);
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A secondary click on the plot without moving: the context menu.
    void open_menu() {
        // Move, press and release each get a frame of their own, as the click is recognised from
        // the change between frames. The release comes at the same spot, which tells a click from
        // a drag. The frames after it give the popup time to be measured and then shown.
        ui.mouse_move({500, 150});
        frame();
        ui.mouse_down(1);
        frame();
        ui.mouse_up(1);
        frames(2);
    }
    // A point just inside the text, at half its height. A missing text fails the test but does not
    // end it, so the point returned then lies off the screen, where a click hits no entry.
    ImVec2 at(std::string_view text) {
        const test_ui::DrawnText* t = ui.find_text(text);
        EXPECT_NE(t, nullptr) << "no text " << text;
        if (!t) return {-100, -100};
        return {t->pos.x + 4.0f, t->pos.y + t->size * 0.5f};
    }
    // Rests the pointer on an entry: a submenu opens beside it.
    void hover(std::string_view text) {
        ui.mouse_move(at(text));
        // The submenu needs time to open and be laid out before its entries can be found by their
        // text.
        frames(3);
    }
    void click(std::string_view text) {
        // ui.click draws frames itself, so it is handed the same body; without it the menu would
        // be gone in the frame of the click.
        ui.click(at(text), [&] { body(); });
        frames(2);  // a menu that grew shows its new rows whole
    }
    bool shows(std::string_view text) const { return ui.drew_text(text); }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = session_of({"speed", "rpm"});
    PlotWindow window;
    platform::PlotLinks links;
    TimeWindowEnv env;
    double cursor = 0.0;
};

}  // namespace

TEST_F(TimeMenuUi, SecondaryClickOpensTheMenuLayoutEntriesCloseIt) {
    EXPECT_FALSE(shows("Y layout"));
    open_menu();
    ASSERT_TRUE(shows("Y layout"));
    EXPECT_TRUE(shows("Curves"));
    EXPECT_TRUE(shows("● speed"));
    EXPECT_TRUE(shows("● rpm"));
    // Min/Max on graph toggles with the menu left open.
    click("Min/Max on graph");
    EXPECT_TRUE(window.show_minmax);
    click("Min/Max on graph");
    EXPECT_FALSE(window.show_minmax);
    ASSERT_TRUE(shows("Y layout"));
    click("Lanes");
    EXPECT_EQ(window.y_layout.kind, YLayout::Lanes);
    EXPECT_FALSE(shows("Y layout"));
    // "Fixed" spans the curves and shows its two bounds.
    open_menu();
    click("Fixed");
    // The bounds span both curves: 0 is the lowest value of speed and 299 the highest of rpm.
    EXPECT_EQ(window.y_layout, (YLayout{YLayout::SharedFixed, 0.0, 299.0}));
    // Layout entries close the menu, so it has to be opened again to see the fields of the chosen
    // layout.
    open_menu();
    EXPECT_TRUE(shows("min"));
    // The 3D view's entry turns it on, and off again.
    click("3D view");
    EXPECT_TRUE(window.fx3d);
    click("3D view");
    EXPECT_FALSE(window.fx3d);
    click("Split lap at cursor");
    // The menu does not cut the lap itself; it leaves the cursor's time in cut_request for the
    // caller to act on.
    ASSERT_TRUE(window.cut_request);
    EXPECT_DOUBLE_EQ(*window.cut_request, cursor);
}

TEST_F(TimeMenuUi, FrenchTexts) {
    // Texts are looked up while drawing, so switching after the window was built is enough.
    // TearDown restores the language.
    LANG.store(0);
    open_menu();
    for (const char* t : {"Curseur", "Disposition Y", "Superposé", "Décalé", "Manuel", "Zones",
                          "Couper le lap au curseur", "Courbes"})
        EXPECT_TRUE(shows(t)) << t;
    hover("Curseur");
    for (const char* t :
         {"Aspect", "Croix multiples", "Suivre le curseur", "Ce qu'on lit", "Étendue",
          "Accrocher aux échantillons", "Axe horizontal", "Poser le datum"})
        EXPECT_TRUE(shows(t)) << t;
}

TEST_F(TimeMenuUi, ZoomSubmenuAndItsGreyedHistory) {
    open_menu();
    hover("Zoom");
    ASSERT_TRUE(shows("Zoom in"));
    // Undo is greyed while the list is empty: a click does nothing.
    click("Zoom undo");
    // Both the history and the request are checked, since a click that got through could show in
    // either.
    EXPECT_TRUE(window.undo.empty());
    EXPECT_FALSE(window.range_request);
    click("Zoom in");
    EXPECT_FALSE(shows("Zoom undo"));  // the menu closed
    // The click leaves a request; the frames after it apply the range and record the view that was
    // left.
    frames(2);
    ASSERT_EQ(window.undo.size(), 1u);
    // Zoom in keeps 0.6 of the span, so 10 s become 6 s.
    EXPECT_NEAR(window.x_range.second - window.x_range.first, 6.0, 1e-9);
    open_menu();
    hover("Zoom");
    click("Zoom undo");
    frames(2);
    // Undo brings back the full recording, and the 6 s view moves to the redo list.
    EXPECT_EQ(window.x_range, (std::pair{0.0, 10.0}));
    EXPECT_EQ(window.redo.size(), 1u);
}

TEST_F(TimeMenuUi, CursorSubmenuSettings) {
    open_menu();
    hover("Cursor");
    // These choices leave the menu open, so the clicks follow one another without opening it
    // again.
    click("Multiple cross");
    EXPECT_EQ(window.cursor_mode, CursorMode::MultipleCross);
    click("Follow cursor");
    EXPECT_EQ(window.value_mode, ValueMode::Follow);
    click("Average");
    EXPECT_EQ(window.trace.readout_stat, ReadoutStat::Average);
    click("Distance");
    // The choice sets both the axis and the older-style flag x_dist, which have to agree for code
    // that reads either.
    EXPECT_EQ(window.x_axis, XAxis::Distance);
    EXPECT_TRUE(window.x_dist);
    // The entry appears once a reference time is set; the same check turns round after the datum.
    EXPECT_FALSE(shows("Remove reference time"));
    // Moved away from 0 so that the stored datum can be told from a default value.
    cursor = 2.5;
    click("Set datum");
    EXPECT_EQ(window.trace.reference_time, 2.5);
    EXPECT_FALSE(shows("Set datum"));  // it closed the menu
    open_menu();
    hover("Cursor");
    ASSERT_TRUE(shows("Remove reference time"));
    click("Go to");
    EXPECT_TRUE(window.trace.goto_open);
    // The field opens filled with the cursor's time rather than empty.
    EXPECT_EQ(window.trace.goto_text, rfmt("{:.3}", cursor));
}

TEST_F(TimeMenuUi, AreasSubmenu) {
    open_menu();
    hover("Areas");
    ASSERT_TRUE(shows("1 area(s)"));
    // With one area left there is no entry to remove it, which keeps the list from becoming empty.
    EXPECT_FALSE(shows("Remove last area"));
    click("Add area");
    EXPECT_EQ(window.area_heights.size(), 2u);
    ASSERT_TRUE(shows("2 area(s)"));  // the menu stays open, the new count shows
    EXPECT_TRUE(shows("Remove last area"));
    EXPECT_TRUE(shows("Equalize heights"));
    // Put into the area about to go: removing it must move the curve to the remaining one, or its
    // index would point past the end of the list.
    window.curves[1].area = 1;
    click("Remove last area");
    EXPECT_EQ(window.area_heights.size(), 1u);
    EXPECT_EQ(window.curves[1].area, 0u);
}

TEST_F(TimeMenuUi, CurveMenuEntries) {
    // With a second area the curve menu has somewhere to move the curve to.
    window.area_heights = {1.0f, 1.0f};
    open_menu();
    hover("● rpm");
    ASSERT_TRUE(shows("Hide graph"));
    EXPECT_TRUE(shows("Calibration…"));
    EXPECT_TRUE(shows("Area: 1"));
    click("Hide graph");
    EXPECT_TRUE(window.curves[1].hidden);
    EXPECT_TRUE(shows("Hide graph"));  // still open
    click("Auto (visible)");
    // Clicked straight after hiding the curve, which works because both entries leave the menu
    // open.
    EXPECT_EQ(window.curves[1].y_mode.kind, CurveYMode::AutoVisible);
    hover("Reference line");
    // Clear all is offered once there is a line to clear, as the check after adding the minimum
    // shows.
    EXPECT_FALSE(shows("Clear all"));
    click("Minimum");
    EXPECT_EQ(window.curves[1].ref_lines, (std::vector<RefLine>{{RefLine::Min}}));
    EXPECT_TRUE(shows("Clear all"));
    hover("Area: 1");
    click("Area 2");
    // Menu texts count areas from 1 and the curve stores them from 0, so "Area 2" becomes 1.
    EXPECT_EQ(window.curves[1].area, 1u);
    EXPECT_FALSE(shows("Hide graph"));  // the area entry closes the menu
    // The entries changed the curve whose submenu was open and left its neighbour alone.
    EXPECT_FALSE(window.curves[0].hidden);
}

TEST_F(TimeMenuUi, CalibrationTypedWithACommaBecomesThePendingEdit) {
    open_menu();
    hover("● speed");
    hover("Calibration…");
    ASSERT_TRUE(shows("shown = slope × raw + offset"));
    EXPECT_FALSE(shows("Reset to raw"));
    // The slope field: double-click to type.
    const test_ui::DrawnText* slope = nullptr;
    // Compares the whole text, because the formula row above also contains the word slope.
    for (const auto& t : ui.texts())
        if (t.text == "slope") slope = &t;
    ASSERT_NE(slope, nullptr);
    // The label stands left of its field, so the field is reached by going 80 pixels to the right
    // at the same height.
    const ImVec2 field{slope->pos.x + 80.0f, slope->pos.y + slope->size * 0.5f};
    ui.mouse_move(field);
    frame();
    // A double-click turns the drag field into a text box. Each press and release gets its own
    // frame, so that two separate clicks are counted.
    for (int k = 0; k < 2; ++k) {
        ui.mouse_down(0);
        frame();
        ui.mouse_up(0);
        frame();
    }
    frames(2);
    // Selects the old number, so that the typed text replaces it instead of being added to it.
    ui.press_key(platform::Key::A, platform::MOD_CTRL);
    frame();
    ui.type_text("2,5");
    frame();
    ui.press_key(platform::Key::Enter);
    frames(2);
    // The typed calibration waits in pending_cal with its channel and is handed on from there. The
    // outer optional says that there is an edit; the inner one would be empty for a reset to raw.
    ASSERT_TRUE(window.pending_cal);
    EXPECT_EQ(window.pending_cal->channel, 0u);
    ASSERT_TRUE(window.pending_cal->cal);
    EXPECT_DOUBLE_EQ(window.pending_cal->cal->scale, 2.5);
    // Editing the slope leaves the other field at its neutral value.
    EXPECT_DOUBLE_EQ(window.pending_cal->cal->offset, 0.0);
}

TEST_F(TimeMenuUi, RemoveTheCurveAtTheEndOfThePass) {
    window.curves[1].shift_x = 0.5;
    reset_window({0, 1, 0});
    // Marks the last curve. Curves 0 and 2 show the same channel, so after the middle one is
    // removed the flag proves that the last one moved down to position 1 with its settings.
    window.curves[2].hidden = true;
    open_menu();
    hover("● rpm");
    click("Remove the curve");
    ASSERT_EQ(window.curves.size(), 2u);
    EXPECT_EQ(window.curves[1].channel, 0u);
    EXPECT_TRUE(window.curves[1].hidden);
}

TEST_F(TimeMenuUi, EqualChannelNamesKeepTheirOwnMenus) {
    session = session_of({"speed", "speed"});
    // The curves were bound to the old session, so the window is built again after the exchange.
    reset_window({0, 1});
    open_menu();
    // ImGui derives a widget's identity from its label, so two menus with the same title would
    // share one state unless each curve adds something of its own. A click in the second could
    // then change the first.
    const test_ui::DrawnText* first = ui.find_text("● speed");
    ASSERT_NE(first, nullptr);
    // The second title is the lower one.
    ImVec2 second{-1, -1};
    // The margin of 2 pixels skips the first title itself. The search accepts longer texts that
    // contain the title.
    for (const auto& t : ui.texts())
        if (t.text.find("● speed") != std::string::npos && t.pos.y > first->pos.y + 2.0f)
            second = {t.pos.x + 4.0f, t.pos.y + t.size * 0.5f};
    // The start value −1 is still there when no second title was drawn, and the test ends here
    // instead of hovering nothing.
    ASSERT_GT(second.x, 0.0f);
    ui.mouse_move(second);
    frames(3);
    click("Hide graph");
    EXPECT_FALSE(window.curves[0].hidden);
    EXPECT_TRUE(window.curves[1].hidden);
}

// The picker and the channel list embedded in a plain window.
class PickerUi : public ::testing::Test {
  protected:
    // Sets up no session or window: each test brings its own data and passes the widget to draw.
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
    }
    void TearDown() override { LANG.store(saved_lang); }
    // The pane sits at the origin without a title bar, so widget positions depend on its padding
    // alone. The content is passed in for every frame, since a widget left out of a frame loses
    // its focus or its popup.
    static void pane(const std::function<void()>& content) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({500, 500});
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
        content();
        ImGui::End();
    }
    void frame(const std::function<void()>& content) {
        ui.frame([&] { pane(content); });
    }
    void click(ImVec2 at, const std::function<void()>& content) {
        ui.click(at, [&] { pane(content); });
    }
    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{600, 600}};
};

TEST_F(PickerUi, SearchPickAndKeptText) {
    SessionData s = session_of({"rpm", "Speed_FL", "gps_speed"});
    std::optional<std::size_t> picked;
    // The picker reports a choice in the frame of the click and nothing in the others, so the
    // result is kept here and not overwritten by later frames.
    auto picker = [&] {
        if (auto p = channel_picker(s, std::size_t{0})) picked = p;
    };
    frame(picker);
    EXPECT_TRUE(ui.drew_text("Search…"));
    EXPECT_TRUE(ui.drew_text("rpm"));
    const test_ui::DrawnText* box = ui.find_text("Search…");
    ASSERT_NE(box, nullptr);
    click({box->pos.x + 10, box->pos.y + 5}, picker);
    // Blanks at the ends and letter case do not count: the text still finds both Speed_FL and
    // gps_speed.
    ui.type_text(" SPEED ");
    frame(picker);
    frame(picker);
    EXPECT_FALSE(ui.drew_text("rpm"));
    const test_ui::DrawnText* gps = ui.find_text("gps_speed");
    const test_ui::DrawnText* fl = ui.find_text("Speed_FL");
    ASSERT_TRUE(gps && fl);
    // The list is sorted without regard to case. In session order, or by character code, Speed_FL
    // would come first.
    EXPECT_LT(gps->pos.y, fl->pos.y);
    click({fl->pos.x + 4, fl->pos.y + 5}, picker);
    // The result is the channel's index in the session, not its row in the filtered list, where it
    // is second of two after another order.
    EXPECT_EQ(picked, 1u);
    // The search text stays for the next opening.
    frame(picker);
    EXPECT_FALSE(ui.drew_text("rpm"));

    SessionData none;
    // A session without channels gets a message in place of an empty list.
    frame([&] { channel_picker(none, std::nullopt); });
    EXPECT_TRUE(ui.drew_text("No channel"));
}

TEST_F(PickerUi, InstrumentChannelListRemovesWithItsCross) {
    SessionData s = session_of({"speed", "rpm"});
    // The unit carries blanks on purpose; the label below shows it trimmed, as "speed [km/h]".
    s.channels[0].cal = ChannelCal{1.0, 0.0, " km/h "};
    PlotWindow w = new_plot_window(1, "g", {}, YLayout{});
    for (std::size_t c : {0u, 1u}) {
        w.curves.push_back(new_curve(c, {90, 200, 90, 255}));
        refresh_curve_values(w.curves.back(), s);
    }
    // Stands for a table computed from both curves. Removing a curve must drop it, or the window
    // would go on showing figures for a curve that is gone.
    w.lap_stats.table.emplace();
    auto list = [&] { instrument_channel_list(w, s); };
    frame(list);
    EXPECT_TRUE(ui.drew_text("Channels"));
    ASSERT_TRUE(ui.drew_text("speed [km/h]"));
    const test_ui::DrawnText* cross = ui.find_text("×");
    ASSERT_NE(cross, nullptr);
    // Each row has its own cross and the first one found belongs to speed, so rpm has to be the
    // curve that remains.
    click({cross->pos.x + 3.0f, cross->pos.y + 6.0f}, list);
    ASSERT_EQ(w.curves.size(), 1u);
    EXPECT_EQ(w.curves[0].channel, 1u);
    EXPECT_FALSE(w.lap_stats.table);
    w.curves.clear();
    frame(list);
    EXPECT_TRUE(ui.drew_text("(drag from the panel)"));
}

TEST_F(PickerUi, FilterAndLinearizationMenusInAWindow) {
    SessionData s = session_of({"speed"});
    // A calibration is what puts the tick into the menu title and the reset entry into the menu.
    s.channels[0].cal = ChannelCal{2.0, 1.0, "bar"};
    PlotCurve c = new_curve(0, {1, 1, 1, 255});
    refresh_curve_values(c, s);
    std::optional<ChannelCalEdit> cal;
    auto menus = [&] {
        curve_filter_menu(s, c);
        // The edit is returned in the frame of the click, so it is stored as soon as it comes.
        if (auto e = linearization_menu(s, 0)) cal = e;
    };
    frame(menus);
    ASSERT_TRUE(ui.drew_text("Linearization ✔"));
    const test_ui::DrawnText* lin = ui.find_text("Linearization ✔");
    click({lin->pos.x + 4, lin->pos.y + 6}, menus);
    // One more frame, so that the submenu opened by the click is laid out and its entry can be
    // found.
    frame(menus);
    ASSERT_TRUE(ui.drew_text("Reset to raw"));
    const test_ui::DrawnText* reset = ui.find_text("Reset to raw");
    click({reset->pos.x + 4, reset->pos.y + 6}, menus);
    ASSERT_TRUE(cal);
    // An edit without a calibration means back to raw values. The menu returns it and leaves the
    // applying to its caller.
    EXPECT_EQ(*cal, (ChannelCalEdit{0, std::nullopt}));
}

TEST_F(PickerUi, NumberFieldCommitsOnceAndTakesTheComma) {
    double v = 1.0;
    int changes = 0;
    auto field = [&] {
        // Counts the frames in which the field reports a change, which has to be one for each
        // finished edit and not one for each key.
        if (number_field("shfix_min_1", "min", v)) ++changes;
    };
    frame(field);
    const test_ui::DrawnText* label = ui.find_text("min");
    ASSERT_NE(label, nullptr);
    const ImVec2 box{label->pos.x + 50.0f, label->pos.y + 6.0f};
    click(box, field);
    ui.press_key(platform::Key::A, platform::MOD_CTRL);
    frame(field);
    ui.type_text("2,75");
    frame(field);
    ui.press_key(platform::Key::Enter);
    frame(field);
    // A second frame after Enter would raise the count if the field reported the same edit again.
    frame(field);
    EXPECT_DOUBLE_EQ(v, 2.75);
    EXPECT_EQ(changes, 1);
    // Enter again without an edit, then text that is no number: no change, the value shown back.
    click(box, field);
    // The text still equals the value, so finishing the edit is not a change.
    ui.press_key(platform::Key::Enter);
    frame(field);
    click(box, field);
    ui.press_key(platform::Key::A, platform::MOD_CTRL);
    frame(field);
    ui.type_text("abc");
    frame(field);
    // A click elsewhere takes the focus away and ends the edit as Enter does; text that is not a
    // number is then dropped and the old value comes back.
    ui.click({300, 300}, [&] { pane(field); });
    frame(field);
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(v, 2.75);
    EXPECT_TRUE(ui.drew_text("2.75"));
}

TEST_F(PickerUi, DragFieldsShowFrenchNumbersAndClampTypedValues) {
    LANG.store(0);
    double v = -0.5;
    double hz = 5.0;
    auto fields = [&] {
        // The braces hold the suffix, the drag speed and the two limits. Empty limits leave the
        // value unbounded, so −0.5 is kept as it is.
        drag_field("plain", v, {" s", 0.01f, {}, {}});
        drag_field("low_pass", hz, {" Hz", 0.1f, kLowPassMinHz, kLowPassMaxHz});
    };
    frame(fields);
    EXPECT_TRUE(ui.drew_text("−0,5 s"));
    // A whole number is shown without decimals, hence "5 Hz" and not "5,0 Hz".
    const test_ui::DrawnText* f = ui.find_text("5 Hz");
    ASSERT_NE(f, nullptr);
    const ImVec2 at{f->pos.x, f->pos.y + 6.0f};
    ui.mouse_move(at);
    frame(fields);
    for (int k = 0; k < 2; ++k) {
        ui.mouse_down(0);
        frame(fields);
        ui.mouse_up(0);
        frame(fields);
    }
    frame(fields);
    ui.press_key(platform::Key::A, platform::MOD_CTRL);
    frame(fields);
    // Zero lies below the low-pass minimum. The limits hold for typed numbers as well as for
    // dragging, so the field settles on the minimum.
    ui.type_text("0");
    frame(fields);
    ui.press_key(platform::Key::Enter);
    frame(fields);
    frame(fields);
    EXPECT_DOUBLE_EQ(hz, kLowPassMinHz);
}

TEST_F(PickerUi, DragFieldsKeepEveryKeyTypedRightAfterTheDoubleClick) {
    // Keys as fast as 20 a second come one per frame or several in one frame (a frame is drawn
    // only when an event comes), from the frame right after the double-click.
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // the characters of each frame
        double want;
    };
    // No wanted number touches the limits 0 and 1000, so a wrong result comes from the typing and
    // not from clamping.
    const Case cases[] = {
        {"one per frame", {"3", "0"}, 30.0},
        {"several in one frame", {"45"}, 45.0},
        {"one then several", {"1", "25"}, 125.0},
        {"a decimal comma", {"2", ",", "5"}, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from 7, both to find the field by "7 m" and to notice an old digit left
        // in the text.
        double v = 7.0;
        auto field = [&] { drag_field("typed", v, {" m", 1.0f, 0.0, 1000.0}); };
        // Half a second apart: the cases' clicks make no double-click together.
        for (int k = 0; k < 30; ++k) frame(field);
        const test_ui::DrawnText* f = ui.find_text("7 m");
        ASSERT_NE(f, nullptr);
        ui.mouse_move({f->pos.x, f->pos.y + 6.0f});
        frame(field);
        for (int k = 0; k < 2; ++k) {
            ui.mouse_down(0);
            frame(field);
            ui.mouse_up(0);
            frame(field);
        }
        // No select-all here: the box has to open with its old text selected, so that the first
        // key replaces it. If the first key were lost, "3" then "0" would give 0 instead of 30,
        // and "1" then "25" would give 25.
        for (const std::string& typed : c.frames) {
            ui.type_text(typed);
            frame(field);
        }
        ui.press_key(platform::Key::Enter);
        frame(field);
        frame(field);
        EXPECT_DOUBLE_EQ(v, c.want);
        frame(field);
    }
}

TEST_F(PickerUi, TheSearchBoxHoldsTheKeyboardWhenThePickerOpens) {
    SessionData s = session_of({"rpm", "Speed_FL", "gps_speed"});
    // Asks for the popup in a single frame, so that the typing below goes to a picker that has
    // just opened.
    bool open = false;
    auto menu = [&] {
        if (open) {
            ImGui::OpenPopup("pick");
            open = false;
        }
        if (ImGui::BeginPopup("pick")) {
            (void)channel_picker(s, std::nullopt);
            ImGui::EndPopup();
        }
    };
    frame(menu);
    open = true;
    frame(menu);
    // Typed at once, with no click in the box, one key then two.
    ui.type_text("g");
    frame(menu);
    ui.type_text("ps");
    frame(menu);
    frame(menu);
    // Just gps_speed contains "gps", so seeing it without the other two shows that the typed text
    // reached the filter.
    EXPECT_TRUE(ui.drew_text("gps_speed"));
    EXPECT_FALSE(ui.drew_text("rpm"));
    EXPECT_FALSE(ui.drew_text("Speed_FL"));
}

TEST_F(PickerUi, CurveFilterChoices) {
    SessionData s = session_of({"speed"});
    PlotCurve c = new_curve(0, {1, 1, 1, 255});
    refresh_curve_values(c, s);
    // Remembered so that a recalculation can be noticed without comparing the values themselves.
    const auto before = c.values_version;
    auto menu = [&] { curve_filter_menu(s, c); };
    frame(menu);
    // The entry is the filter icon alone, at the top of the pane.
    click({20, 14}, menu);
    // The popup opened by the click needs a further frame before its rows can be found.
    frame(menu);
    ASSERT_TRUE(ui.drew_text("Signal filter"));
    const test_ui::DrawnText* low = ui.find_text("Low-pass");
    ASSERT_NE(low, nullptr);
    click({low->pos.x + 4, low->pos.y + 6}, menu);
    EXPECT_EQ(c.filter.kind, Filter::Kind::LowPass);
    EXPECT_DOUBLE_EQ(c.filter.param, 5.0);        // the field's value when none was set
    EXPECT_NE(c.values_version, before);          // recomputed at once
    ASSERT_TRUE(ui.drew_text("Moving average"));  // the menu stays open
    const test_ui::DrawnText* ma = ui.find_text("Moving average");
    click({ma->pos.x + 4, ma->pos.y + 6}, menu);
    EXPECT_EQ(c.filter.kind, Filter::Kind::MovingAverage);
    // Changing the kind also brings that kind's own starting value; the low-pass's 5 is not
    // carried over.
    EXPECT_DOUBLE_EQ(c.filter.param, 100.0);
}

TEST_F(PickerUi, DropHintCentresEachLineDimmed) {
    // The line break splits the hint into two drawn texts, which are placed one by one: each is
    // centred by its own width.
    frame([] { drop_channels_hint("Glissez des canaux ici\nou un lap"); });
    // The pane is 500 × 500 at the origin; its content area sits inside the padding.
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    // Holds left, top, right and bottom. Equal padding on both sides keeps the middle at 250,
    // whatever the style sets.
    const ImVec4 content(pad.x, pad.y, 500 - pad.x, 500 - pad.y);
    const float mid_x = (content.x + content.z) / 2;
    std::vector<test_ui::DrawnText> lines;
    for (const test_ui::DrawnText& t : ui.texts()) lines.push_back(t);
    // Nothing else may be drawn in the pane, as the two entries are taken as the first and second
    // line of the hint.
    ASSERT_EQ(lines.size(), 2u);
    const float top = lines[0].pos.y, bottom = lines[1].pos.y + lines[1].size;
    for (const test_ui::DrawnText& t : lines) {
        const float w = ImGui::CalcTextSize(t.text.c_str()).x;
        EXPECT_NEAR(t.pos.x + w / 2, mid_x, 2.0f) << t.text;
        EXPECT_EQ(t.color, ImGui::GetColorU32(ImGuiCol_TextDisabled)) << t.text;
    }
    EXPECT_EQ(lines[0].text, "Glissez des canaux ici");
    // Vertically the two lines are centred as one block, from the top of the first to the bottom
    // of the second, with one row gap as tolerance.
    EXPECT_NEAR((top + bottom) / 2, (content.y + content.w) / 2, ImGui::GetStyle().ItemSpacing.y);
}
