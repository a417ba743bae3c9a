// Typing into the boxes that drag fields and number fields open, fed as the window shell feeds
// the real window: each key alone in the frame its event wakes, the shell's frames after an
// input and none between keys, on the shared MoTeC sample's lap cutting window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/chargement.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "platform/gui/keys.hpp"
#include "plots/ui/plot_fields.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::LangGuard;
using app_test::start_in;

const fs::path kSample = test_fixtures::path("motec/Sample1.ld");

// The program over a recording, drawn by the real update (and `extra`, drawn after it). An input
// is followed by the frames the shell draws after one (three, back to back); then, while a text
// box holds the keyboard, one frame each time the caret blinks (0.4 s), and none otherwise.
struct Program {
    LangGuard lang;
    Folder folder;
    app_test::EnvGuard profile{"USERPROFILE", std::nullopt};
    app_test::EnvGuard home{"HOME", folder.path().string()};
    test_ui::HeadlessUi ui{{1200, 800}};
    std::unique_ptr<App> app;
    std::function<void()> extra;

    explicit Program(const fs::path& file) {
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json", R"({"hide_about_on_startup": true})");
        app = std::make_unique<App>(start_in(folder, file));
        after_input();
    }
    void frame(float dt = 1.0f / 60.0f) {
        ui.io().DeltaTime = dt;
        ui.frame([&] {
            update_frame(*app, ui.context(), platform::frame_keys());
            if (extra) extra();
        });
    }
    void after_input() {
        for (int i = 0; i < 3; ++i) frame();
    }
    // The time until the next input, `s` seconds after the last one; returns the time left for
    // the next input's own frame.
    float wait(double s) {
        double left = s - 3.0 / 60.0;
        while (ImGui::GetIO().WantTextInput && left >= 0.4) {
            frame(0.4f);
            left -= 0.4;
        }
        return static_cast<float>(std::max(left, 1.0 / 60.0));
    }
    const test_ui::DrawnText& text(std::string_view needle) {
        const test_ui::DrawnText* t = ui.find_text(needle);
        if (!t) ADD_FAILURE() << "not drawn: " << needle;
        static const test_ui::DrawnText none{};
        return t ? *t : none;
    }
    ImVec2 centre_of(std::string_view needle) { return app_test::centre_in(text(needle), needle); }
    // A press and release of the left button at `at`, as one input (with `mods` held).
    void click(ImVec2 at, int mods = platform::MOD_NONE) {
        ui.mouse_move(at);
        after_input();
        if (mods & platform::MOD_CTRL) ui.key_down(platform::Key::LeftControl, mods);
        ui.mouse_down();
        frame();
        ui.mouse_up();
        after_input();
        if (mods & platform::MOD_CTRL) ui.key_up(platform::Key::LeftControl);
        after_input();
    }
    void double_click(ImVec2 at) {
        ui.mouse_move(at);
        after_input();
        for (int i = 0; i < 2; ++i) {
            ui.mouse_down();
            frame();
            ui.mouse_up();
            frame();
        }
        after_input();
    }
    // One key typed `gap_s` after the last input: its press, its character and its release in
    // the frame its event wakes, then the frames after an input.
    void type(char c, double gap_s = 0.1) {
        platform::Key key = platform::Key::Period;
        if (c >= '0' && c <= '9') key = platform::Key(int(platform::Key::Num0) + (c - '0'));
        if (c >= 'a' && c <= 'z') key = platform::Key(int(platform::Key::A) + (c - 'a'));
        if (c >= 'A' && c <= 'Z') key = platform::Key(int(platform::Key::A) + (c - 'A'));
        if (c == ' ') key = platform::Key::Space;
        const float dt = wait(gap_s);
        ui.press_key(key, c >= 'A' && c <= 'Z' ? platform::MOD_SHIFT : platform::MOD_NONE);
        ui.type_text(std::string(1, c));
        frame(dt);
        after_input();
    }
    void type(std::string_view text, double gap_s = 0.1) {
        for (const char c : text) type(c, gap_s);
    }
    void press(platform::Key key, double gap_s = 0.1) {
        const float dt = wait(gap_s);
        ui.press_key(key);
        frame(dt);
        after_input();
    }
};

// The times between keys tried: a fast typist, a slow one, and pauses of several caret blinks.
constexpr double kGaps[] = {0.04, 0.08, 0.3, 1.5};

// The trigger threshold of the lap cutting window, typed after a double-click with the trigger
// on "Running Lap Time" and its falling edge: the sample's lap time falls to about 2 s at each
// line, never below the first threshold (1), so the first key ("3") makes the laps appear, and
// with them the lap strip, a window that takes the focus as it appears; the second key must
// still reach the box. Escape then cancels a new typing.
TEST(TypingBoxes, TheTriggerThresholdKeepsEveryKey) {
    SKIP_WITHOUT_FIXTURE(kSample);
    Program p(kSample);
    App& app = *p.app;
    ASSERT_TRUE(app.data.session);
    app.dialogs.laps_window_open = true;
    p.after_input();
    p.click(p.centre_of("Trigger : couper au franchissement d'un seuil"));
    ASSERT_TRUE(app.data.lap_config.trigger);
    p.click(p.centre_of("canal : "));
    p.type("Running");  // into the picker's search box
    p.click(p.centre_of("Running Lap Time"));
    ASSERT_EQ(app.data.lap_config.trigger->channel, "Running Lap Time");
    p.click(p.centre_of("Front descendant"));
    ASSERT_EQ(app.data.lap_config.trigger->edge, Edge::Falling);
    for (const double gap : kGaps) {
        SCOPED_TRACE(gap);
        // Back to the first threshold, where no lap is cut and the lap strip is gone.
        app.data.lap_config.trigger->threshold = 1.0;
        after_load_setup(app);
        p.after_input();
        ASSERT_LE(app.data.laps.size(), 1u) << "no lap cut";

        // The field follows the label "seuil" at the end of the channel's row.
        const test_ui::DrawnText* row = nullptr;
        for (const test_ui::DrawnText& t : p.ui.texts())
            if (t.text.ends_with("seuil")) row = &t;
        ASSERT_TRUE(row);
        const ImVec2 field{row->pos.x + ImGui::CalcTextSize(row->text.c_str()).x + 40.0f,
                           row->pos.y + 6.0f};
        p.double_click(field);
        p.type("30", gap);
        p.press(platform::Key::Enter, gap);
        EXPECT_EQ(app.data.lap_config.trigger->threshold, 30.0);
        EXPECT_EQ(app.data.laps.size(), 5u);

        p.double_click(field);
        p.type("7", gap);
        p.press(platform::Key::Escape, gap);
        EXPECT_EQ(app.data.lap_config.trigger->threshold, 30.0);
    }
}

// The program's own fields: a drag field opened for typing by a double-click or Ctrl+click, and a
// number field; a window appears after the first key (the About window, which takes the focus).
// Every key reaches the box, Enter stores the number, Escape leaves the value as it was.
TEST(TypingBoxes, DragAndNumberFieldsKeepEveryKeyWhenAWindowAppears) {
    enum class Open : std::uint8_t { DoubleClick, CtrlClick, Click };
    const struct {
        const char* name;
        bool number;
        Open open;
    } cases[] = {{"drag field, double-click", false, Open::DoubleClick},
                 {"drag field, Ctrl+click", false, Open::CtrlClick},
                 {"number field", true, Open::Click}};
    for (const auto& c : cases) {
        for (const double gap : kGaps) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(gap));
            Folder data;
            Program p(data.write("run.csv", app_test::kCsv));
            double value = 1.0;
            p.extra = [&] {
                ImGui::SetNextWindowPos({400, 300});
                ImGui::SetNextWindowSize({300, 120});
                ImGui::Begin("typing_probe");
                if (c.number)
                    number_field("probe_number", "n", value);
                else
                    drag_field("probe_drag", value, {" s", 0.1f});
                ImGui::End();
            };
            p.after_input();
            const ImVec2 box = c.number ? ImVec2{460, 340} : ImVec2{445, 340};
            for (const bool cancel : {false, true}) {
                SCOPED_TRACE(cancel ? "Escape" : "Enter");
                if (c.open == Open::DoubleClick) p.double_click(box);
                if (c.open == Open::CtrlClick) p.click(box, platform::MOD_CTRL);
                if (c.open == Open::Click) p.click(box);
                ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the box holds the keyboard";
                p.type('4', gap);
                p.app->dialogs.about_open = !cancel;
                p.type('2', gap);
                p.press(cancel ? platform::Key::Escape : platform::Key::Enter, gap);
                // The drag field's box starts with its number selected; the number field's click
                // puts the caret after the "1" it shows.
                EXPECT_EQ(value, c.number ? 142.0 : 42.0);
                p.app->dialogs.about_open = false;
                p.after_input();
            }
        }
    }
}

}  // namespace
