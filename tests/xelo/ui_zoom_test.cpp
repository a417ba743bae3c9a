// The interface scale: its eleven steps, the keyboard shortcuts, the palette commands, the status
// bar's control and the menu rows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "widgets/zoom.hpp"

namespace {

using platform::Key;
using platform::KeyAction;

// A scale within a small tolerance of a step counts as that step: 0.9995 goes up to 1.1 and not to
// 1.0. Between two steps the move goes to the nearer end in that direction, so 1.3 gives 1.5 or
// 1.25.
TEST(ZoomSteps, MoveToTheNeighbouringStep) {
    struct Case {
        float scale, up, down;
    };
    // Outside the range both directions lead back to the nearest end: 3.0 gives 2.0 even for a
    // step up, and 0.3 gives 0.5 even for a step down.
    const Case cases[] = {
        {1.0f, 1.1f, 0.9f},
        {1.3f, 1.5f, 1.25f},
        {0.9995f, 1.1f, 0.9f},
        {1.0005f, 1.1f, 0.9f},
        {0.5f, 0.67f, 0.5f},
        {2.0f, 2.0f, 1.75f},
        {0.5005f, 0.67f, 0.5f},
        {1.9995f, 2.0f, 1.75f},
        {3.0f, 2.0f, 2.0f},
        {0.3f, 0.5f, 0.5f},
        {1.76f, 2.0f, 1.75f},
        {0.66f, 0.67f, 0.5f},
        // A scale that is not finite is applied as 1, and steps from there.
        {std::numeric_limits<float>::quiet_NaN(), 1.1f, 0.9f},
        {std::numeric_limits<float>::infinity(), 1.1f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale));
        EXPECT_FLOAT_EQ(step_up(c.scale), c.up);
        EXPECT_FLOAT_EQ(step_down(c.scale), c.down);
    }
    // Eleven steps, each reached from the one before.
    float s = 0.5f;
    // Starts at 1 because 0.5 itself is the first step.
    int steps = 1;
    // Ends only if step_up always moves on below 2 and reaches 2.0 itself.
    while (s < 2.0f) {
        const float next = step_up(s);
        // Going up and down again must return to the same step, so the two functions have to agree
        // on one list.
        EXPECT_FLOAT_EQ(step_down(next), s);
        s = next;
        ++steps;
    }
    EXPECT_EQ(steps, 11);
}

// One key event for the queue. Most rows mean a plain press, hence the default; repeats and
// releases are spelled out.
struct Press {
    Key key;
    int mods;
    KeyAction action = KeyAction::Press;
};

TEST(ZoomShortcuts, CtrlKeysStepTheScale) {
    constexpr int CTRL = platform::MOD_CTRL;
    struct Case {
        const char* name;
        float scale;
        std::vector<Press> presses;
        float expected;
        // The return value of zoom_shortcuts: whether there is a change to save, not whether a key
        // was found.
        bool changed;
        std::size_t left;  // presses still in the input afterwards
    };
    // At most one key is taken per call, and all its presses and repeats go with it as a single
    // step. Two Ctrl = events thus leave none behind, while a Ctrl 0 beside a keypad plus leaves
    // the plus in the queue.
    const Case cases[] = {
        {"zoom in at 2", 2.0f, {{Key::Equal, CTRL}}, 2.0f, false, 0},
        {"zoom out at 0.5", 0.5f, {{Key::Minus, CTRL}}, 0.5f, false, 0},
        {"zoom out between steps", 1.3f, {{Key::Minus, CTRL}}, 1.25f, true, 0},
        {"zoom in between steps", 1.3f, {{Key::Equal, CTRL}}, 1.5f, true, 0},
        {"zoom in just under a step", 0.9995f, {{Key::Equal, CTRL}}, 1.1f, true, 0},
        {"reset at 1", 1.0f, {{Key::Num0, CTRL}}, 1.0f, false, 0},
        {"reset within the tolerance", 1.0005f, {{Key::Num0, CTRL}}, 1.0f, false, 0},
        {"reset from 1.5", 1.5f, {{Key::Num0, CTRL}}, 1.0f, true, 0},
        {"shift does not matter", 1.0f, {{Key::Equal, CTRL | platform::MOD_SHIFT}}, 1.1f, true, 0},
        {"keypad plus", 1.0f, {{Key::KpAdd, CTRL}}, 1.1f, true, 0},
        {"keypad minus", 1.0f, {{Key::KpSubtract, CTRL}}, 0.9f, true, 0},
        {"keypad 0", 1.5f, {{Key::Kp0, CTRL}}, 1.0f, true, 0},
        {"without ctrl", 1.0f, {{Key::Equal, 0}, {Key::KpAdd, 0}, {Key::Minus, 0}}, 1.0f, false, 3},
        {"with ctrl and alt", 1.0f, {{Key::Equal, CTRL | platform::MOD_ALT}}, 1.1f, true, 0},
        {"reset wins over plus", 1.5f, {{Key::KpAdd, CTRL}, {Key::Num0, CTRL}}, 1.0f, true, 1},
        {"two presses, one step",
         1.0f,
         {{Key::Equal, CTRL}, {Key::Equal, CTRL, KeyAction::Repeat}},
         1.1f,
         true,
         0},
        {"plus before equals", 1.0f, {{Key::Equal, CTRL}, {Key::KpAdd, CTRL}}, 1.1f, true, 1},
        {"releases are not presses",
         1.0f,
         {{Key::Equal, CTRL, KeyAction::Release}},
         1.0f,
         false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::KeyQueue keys;
        for (const Press& p : c.presses) keys.push_key(p.key, p.action, p.mods);
        // The events are pushed before begin_frame, and the shortcuts look at them after it.
        keys.begin_frame();
        Settings s;
        s.scale = c.scale;
        // A key can be consumed without a change: zooming in at 2 returns false and still leaves
        // nothing in the queue.
        EXPECT_EQ(zoom_shortcuts(s, keys), c.changed);
        // EXPECT_FLOAT_EQ allows only a few units in the last place. So a reset from 1.0005 really
        // has to store 1, although it is reported as no change.
        EXPECT_FLOAT_EQ(s.scale, c.expected);
        EXPECT_EQ(keys.events().size(), c.left);
    }
    // A stored scale that is not finite is replaced, and that is a change to save.
    platform::KeyQueue keys;
    keys.push_key(Key::Num0, KeyAction::Press, CTRL);
    keys.begin_frame();
    Settings s;
    s.scale = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(zoom_shortcuts(s, keys));
    EXPECT_FLOAT_EQ(s.scale, 1.0f);
}

// The order is one of priority, not of arrival: Reset is found first although Minus was pushed
// before it. The press and the repeat of 0 go together, Minus is left for the next call, and an
// empty queue gives None.
TEST(ZoomShortcuts, KeyFoundIsConsumedAndTheOthersLeft) {
    platform::KeyQueue keys;
    keys.push_key(Key::Minus, KeyAction::Press, platform::MOD_CTRL);
    keys.push_key(Key::Num0, KeyAction::Press, platform::MOD_CTRL);
    keys.push_key(Key::Num0, KeyAction::Repeat, platform::MOD_CTRL);
    keys.begin_frame();
    EXPECT_EQ(zoom_shortcut_key(keys), ZoomKey::Reset);
    ASSERT_EQ(keys.events().size(), 1u);
    EXPECT_EQ(keys.events()[0].key, Key::Minus);
    EXPECT_EQ(zoom_shortcut_key(keys), ZoomKey::Out);
    EXPECT_EQ(zoom_shortcut_key(keys), ZoomKey::None);
}

// The percentage is rounded, so 1.125 gives 113, and a scale beyond the limits is shown as stored:
// 3.0 reads 300 although it is applied as 2. NaN reads 100, in line with how it is applied.
TEST(ZoomText, PercentagesInBothLanguages) {
    struct Case {
        float scale;
        // French puts a no-break space before the percent sign, so that the text can't wrap there.
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {0.67f, "67\u00A0%", "67%"},
        {1.1f, "110\u00A0%", "110%"},
        {1.0f, "100\u00A0%", "100%"},
        {0.5f, "50\u00A0%", "50%"},
        {1.125f, "113\u00A0%", "113%"},
        {3.0f, "300\u00A0%", "300%"},
        {std::numeric_limits<float>::quiet_NaN(), "100\u00A0%", "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        LANG = 0;
        EXPECT_EQ(zoom_percent_text(c.scale), c.fr);
        LANG = 1;
        EXPECT_EQ(zoom_percent_text(c.scale), c.en);
    }
    // LANG is shared by the whole process, so it is set back to French for the tests that follow.
    LANG = 0;
}

TEST(ZoomCommands, ThreeCommandsForThePalette) {
    LANG = 0;
    const std::vector<Command> fr = zoom_commands("Actions");
    ASSERT_EQ(fr.size(), 3u);
    const char* ids[] = {"xelo.zoom.in", "xelo.zoom.out", "xelo.zoom.reset"};
    const char* labels[] = {"Agrandir l'interface", "Réduire l'interface", "Taille réelle"};
    // The second shortcut is written with the minus sign U+2212 and not with a hyphen, so a search
    // for "Ctrl -" would not match it.
    const char* shortcuts[] = {"Ctrl +", "Ctrl \u2212", "Ctrl 0"};
    const char* icons[] = {"zoom-in", "zoom-out", "undo-2"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fr[i].id, ids[i]);
        EXPECT_EQ(fr[i].label, labels[i]);
        EXPECT_EQ(fr[i].shortcut, shortcuts[i]);
        EXPECT_EQ(fr[i].icon, icons[i]);
        // The section is passed through as given, without translation.
        EXPECT_EQ(fr[i].section, "Actions");
        EXPECT_EQ(fr[i].trigger, -1);
        EXPECT_FALSE(fr[i].search_only);
    }
    LANG = 1;
    // The labels are fixed when the list is built, so a change of language needs a new list.
    const std::vector<Command> en = zoom_commands("Actions");
    EXPECT_EQ(en[0].label, "Zoom in");
    EXPECT_EQ(en[1].label, "Zoom out");
    EXPECT_EQ(en[2].label, "Actual size");
    LANG = 0;

    struct Case {
        const char* id;
        float scale, expected;
        // Tells whether the id was recognised, not whether the scale moved. Zooming in at 2 is
        // known and changes nothing, which differs from the return value of zoom_shortcuts. Ids
        // match exactly, capitals included, and an unknown one leaves the scale alone.
        bool known;
    };
    const Case cases[] = {
        {"xelo.zoom.in", 1.0f, 1.1f, true},
        {"xelo.zoom.in", 2.0f, 2.0f, true},
        {"xelo.zoom.out", 1.3f, 1.25f, true},
        {"xelo.zoom.out", 0.5f, 0.5f, true},
        {"xelo.zoom.reset", 1.75f, 1.0f, true},
        {"xelo.zoom.IN", 1.0f, 1.0f, false},
        {"open", 1.5f, 1.5f, false},
        {"", 1.5f, 1.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Settings s;
        s.scale = c.scale;
        EXPECT_EQ(run_zoom_command(c.id, s), c.known);
        EXPECT_FLOAT_EQ(s.scale, c.expected);
    }
}

// ---- the control and the menu rows ----

struct Themed : test_ui::HeadlessUi {
    // French is set before anything is drawn, since the tests look for French texts. The fonts
    // come before the theme, whose text styles name them.
    Themed() {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    // Some tests switch to English midway; this undoes it also when an ASSERT leaves the test
    // early.
    ~Themed() { LANG = 0; }
};

// Holds the settings that the control edits and counts the frames in which it reported a change.
// It never applies the scale to the toolkit, so the layout stays put while the scale changes and
// click positions remain usable.
struct ControlHost {
    Settings settings;
    int changes = 0;
    bool menu = false;  // draw the menu rows instead of the control
    void frame() {
        // A fixed place and size keep the widgets at the same spot from one frame to the next.
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("barre");
        const bool changed = menu ? zoom_menu_items(settings) : zoom_control(settings);
        if (changed) ++changes;
        ImGui::End();
    }
    // The callable refers to this object, so the host has to stay alive and in place while frames
    // are run with it.
    std::function<void()> body() {
        return [this] { frame(); };
    }
};

// A text as read back from the glyphs: the no-break space, which draws nothing, comes back as a
// space.
std::string as_drawn(std::string text) {
    // The no-break space takes two bytes in UTF-8, hence the length of 2. Each pass removes one,
    // so the loop ends when none is left.
    for (std::size_t at; (at = text.find("\u00A0")) != std::string::npos;) text.replace(at, 2, " ");
    return text;
}

// The three buttons of the control from left to right, found by their icons and the text.
struct ControlParts {
    // Points to click, in screen coordinates.
    ImVec2 out, reset, in;
};

// Works on what the last frame drew, so a frame showing this very percentage must have been run.
// The text gives the reset button, and the two icons are told apart by their horizontal position,
// not by drawing order. A part that is not found stays at 0, 0.
ControlParts parts(const Themed& ui, const std::string& percent) {
    ControlParts p{};
    const test_ui::DrawnText* t = ui.find_text(as_drawn(percent));
    // A few points inside the text, as its position is the top left corner and a click there could
    // miss.
    if (t != nullptr) p.reset = {t->pos.x + 2, t->pos.y + 4};
    std::vector<ImVec2> icons;
    for (const test_ui::DrawnImage& img : ui.images()) {
        icons.push_back({(img.min.x + img.max.x) / 2, (img.min.y + img.max.y) / 2});
    }
    // With any other number of images on screen, left and right could not be matched to out and
    // in.
    if (icons.size() == 2) {
        p.out = icons[0].x < icons[1].x ? icons[0] : icons[1];
        p.in = icons[0].x < icons[1].x ? icons[1] : icons[0];
    }
    return p;
}

TEST(ZoomControl, ButtonsStepAndReset) {
    Themed ui;
    ControlHost host;
    ui.frames(3, host.body());
    ASSERT_EQ(ui.images().size(), 2u);
    for (const test_ui::DrawnImage& img : ui.images()) {
        EXPECT_NEAR(img.max.x - img.min.x, 13.0f, 0.01f);
        EXPECT_EQ(img.tint, platform::to_imgui(PALETTES[0][21]));
    }
    // Searched with an ordinary space, the form in which the drawn text is read back.
    const test_ui::DrawnText* percent = ui.find_text("100 %");
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->color, platform::to_imgui(PALETTES[0][20]));
    ControlParts p = parts(ui, "100\u00A0%");
    // No spacing between the three: 20 + at least 44 + 20 points.
    EXPECT_NEAR(p.in.x - p.out.x, 20.0f + 44.0f, 0.6f);

    ui.click(p.in, host.body());
    EXPECT_FLOAT_EQ(host.settings.scale, 1.1f);
    EXPECT_EQ(host.changes, 1);
    // From 1.1 the first click leads to 1.0 and the second to 0.9, which with the click on zoom in
    // makes three changes.
    ui.click(p.out, host.body());
    ui.click(p.out, host.body());
    EXPECT_FLOAT_EQ(host.settings.scale, 0.9f);
    EXPECT_EQ(host.changes, 3);
    // One more frame, so that the text reads 90 before parts searches for it.
    ui.frame(host.body());
    p = parts(ui, "90\u00A0%");
    ui.click(p.reset, host.body());
    EXPECT_FLOAT_EQ(host.settings.scale, 1.0f);
    EXPECT_EQ(host.changes, 4);
    // Resetting at 1 is no change.
    ui.click(p.reset, host.body());
    EXPECT_EQ(host.changes, 4);
}

// Covers both ends and values within the tolerance of them: 0.5005 already counts as the smallest
// step, so its zoom-out button is disabled too.
TEST(ZoomControl, EndButtonsDisabledAtTheEnds) {
    Themed ui;
    ControlHost host;
    struct Case {
        float scale;
        bool out_enabled, in_enabled;
    };
    for (const Case& c : {Case{0.5f, false, true}, Case{0.5005f, false, true},
                          Case{2.0f, true, false}, Case{1.9995f, true, false}}) {
        SCOPED_TRACE(std::to_string(c.scale));
        host.settings.scale = c.scale;
        host.changes = 0;
        ui.frames(2, host.body());
        const ControlParts p = parts(ui, zoom_percent_text(c.scale));
        // Compared after the click, so that a scale of 0.5005 is not quietly moved to 0.5 by a
        // disabled button.
        const float before = host.settings.scale;
        // Dimmed icons: the tint's alpha is the style's disabled alpha.
        for (const test_ui::DrawnImage& img : ui.images()) {
            const bool is_out = (img.min.x + img.max.x) / 2 < p.reset.x;
            const bool enabled = is_out ? c.out_enabled : c.in_enabled;
            // 153 of 255 is an alpha of 0.6. The tint of the enabled icon has to stay fully opaque
            // in the same frame.
            EXPECT_EQ((img.tint >> IM_COL32_A_SHIFT) & 0xFF, enabled ? 255u : 153u);
        }
        // Clicks the button that is disabled in this case.
        ui.click(c.out_enabled ? p.in : p.out, host.body());
        EXPECT_FLOAT_EQ(host.settings.scale, before);
        EXPECT_EQ(host.changes, 0);
    }
}

TEST(ZoomControl, HoverTexts) {
    Themed ui;
    ControlHost host;
    ui.frames(2, host.body());
    const ControlParts p = parts(ui, "100\u00A0%");
    ui.mouse_move(p.out);
    // The move takes effect in the next frame, and the second one gives the hover text time to
    // appear.
    ui.frames(2, host.body());
    EXPECT_TRUE(ui.drew_text("Réduire l'interface (Ctrl \u2212)"));
    ui.mouse_move(p.reset);
    ui.frames(2, host.body());
    EXPECT_TRUE(ui.drew_text("Taille réelle (Ctrl 0)"));
    // The language is read while drawing, so the next text comes in English without rebuilding the
    // control.
    LANG = 1;
    ui.mouse_move(p.in);
    ui.frames(2, host.body());
    EXPECT_TRUE(ui.drew_text("Zoom in (Ctrl +)"));
}

TEST(ZoomMenu, ThreeRowsWithTheirShortcuts) {
    Themed ui;
    ControlHost host;
    // The host now draws the menu rows. Clicks and change counting work as for the control.
    host.menu = true;
    ui.frames(3, host.body());
    for (const char* text :
         {"Agrandir", "Réduire", "Taille réelle (100 %)", "Ctrl +", "Ctrl \u2212", "Ctrl 0"}) {
        EXPECT_TRUE(ui.drew_text(text)) << text;
    }
    const test_ui::DrawnText* in = ui.find_text("Agrandir");
    ASSERT_NE(in, nullptr);
    ui.click({in->pos.x + 4, in->pos.y + 6}, host.body());
    EXPECT_FLOAT_EQ(host.settings.scale, 1.1f);
    EXPECT_EQ(host.changes, 1);
    // The click changed the scale after the row's text may have been drawn, so the new percentage
    // is looked for one frame later.
    ui.frame(host.body());
    EXPECT_TRUE(ui.drew_text("Taille réelle (110 %)"));
    // Only the fixed start of the label is given, as the percentage after it varies.
    const test_ui::DrawnText* reset = ui.find_text("Taille réelle");
    ASSERT_NE(reset, nullptr);
    ui.click({reset->pos.x + 4, reset->pos.y + 6}, host.body());
    EXPECT_FLOAT_EQ(host.settings.scale, 1.0f);
    EXPECT_EQ(host.changes, 2);

    // At 0.5 the zoom-out row is dimmed and ignores clicks.
    host.settings.scale = 0.5f;
    ui.frames(2, host.body());
    const test_ui::DrawnText* out = ui.find_text("Réduire");
    ASSERT_NE(out, nullptr);
    // The text is dimmed to the same alpha as the disabled icons of the control, while the row for
    // zooming in stays opaque.
    EXPECT_EQ((out->color >> IM_COL32_A_SHIFT) & 0xFF, 153u);
    EXPECT_EQ((ui.find_text("Agrandir")->color >> IM_COL32_A_SHIFT) & 0xFF, 255u);
    ui.click({out->pos.x + 4, out->pos.y + 6}, host.body());
    EXPECT_FLOAT_EQ(host.settings.scale, 0.5f);
    EXPECT_EQ(host.changes, 2);

    LANG = 1;
    host.settings.scale = 1.0f;
    ui.frames(2, host.body());
    EXPECT_TRUE(ui.drew_text("Actual size (100%)"));
    EXPECT_TRUE(ui.drew_text("Zoom out"));
}

// The application's order in a frame: the shortcuts first, then the theme, which hands the new
// scale to the toolkit in the same frame; the next frame is laid out at that scale.
TEST(ZoomShortcuts, NewScaleReachesTheToolkitInTheSameFrame) {
    Themed ui;
    Settings settings;
    float zoom_seen = 0.0f;
    bool changed = false;
    auto body = [&] {
        // Without a queue argument, the shortcuts read the toolkit's own input, which press_key
        // feeds below.
        changed = zoom_shortcuts(settings);
        theme::ensure_applied(ImGui::GetCurrentContext(), settings);
        // Recorded inside the frame: reading it after the frame could not show whether the scale
        // arrived in time.
        zoom_seen = platform::zoom_factor();
    };
    ui.frames(2, body);
    EXPECT_FLOAT_EQ(zoom_seen, 1.0f);
    ui.press_key(Key::Equal, platform::MOD_CTRL);
    ui.frame(body);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(settings.scale, 1.1f);
    EXPECT_FLOAT_EQ(zoom_seen, 1.1f);
    // No key is pressed now, so the earlier press must not be seen twice. This is also the first
    // frame laid out at 1.1.
    ui.frame(body);
    EXPECT_FALSE(changed);
    // The display size is in points: 1200 pixels at 1.1 are about 1090.9 points.
    EXPECT_NEAR(ImGui::GetIO().DisplaySize.x, 1200.0f / 1.1f, 0.01f);
    // One press per frame, because several in one frame count as a single step. Eleven steps have
    // ten gaps, so twelve presses reach 0.5 from anywhere and the surplus ones must do nothing.
    for (int i = 0; i < 12; ++i) {
        ui.press_key(Key::Minus, platform::MOD_CTRL);
        ui.frame(body);
    }
    EXPECT_FLOAT_EQ(settings.scale, 0.5f);
    EXPECT_FLOAT_EQ(zoom_seen, 0.5f);
    // Shift held along with Ctrl 0 must not prevent the reset.
    ui.press_key(Key::Num0, platform::MOD_CTRL | platform::MOD_SHIFT);
    ui.frame(body);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(zoom_seen, 1.0f);
}

}  // namespace
