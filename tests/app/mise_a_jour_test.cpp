// The per-frame steps in their order, in a windowless context: language, UI zoom, theme, palette
// recolouring, split keys, video-acceleration mirror, job polling, the status message rules and
// the status bar.
#include "app/mise_a_jour.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/barres.hpp"
#include "app/mod.hpp"
#include "app/workspace_windows.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "laps/laps.hpp"
#include "platform/core/keyring.hpp"
#include "plots/plot_curve.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;
using platform::Key;

// Runs the application's per-frame update in a windowless context and checks what it leaves in the
// App's fields, in process-wide values such as LANG and palette_index, in the saved preferences
// and in the drawn text. The FrameSteps tests share a fixture that opens a small recording in a
// private folder; they change state or queue input, run a frame, then read the result back. Where
// a test needs exact control of the input it calls one step directly, such as split_keys or
// recolour_series. The tests after them build what they need themselves: a job channel, a bare
// session, or a whole start repeated to count font atlas builds.
constexpr Lang kFrench = static_cast<Lang>(0);
// These two values are also the numbers LANG holds, 0 for French and 1 for English, which is why
// the tests can compare LANG with plain integers.
constexpr Lang kEnglish = static_cast<Lang>(1);

namespace {

// The typographic minus sign in UTF-8, not the ASCII hyphen; the expected number texts below are
// built with it.
const std::string kMinus = "\xE2\x88\x92";

using app_test::Folder;
using app_test::kCsv;

using app_test::start_in;

using app_test::LangGuard;

// ---- the frame's steps ----

class FrameSteps : public ::testing::Test {
  protected:
    // The preferences must be on disk before start_in builds the app: the Night theme written here
    // is why the tests find palette 1 after their first frame.
    void SetUp() override {
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json", R"({"appearance": {"theme": "Night"}})");
        app.emplace(start_in(folder, folder.write("run.csv", kCsv)));
    }
    // The update runs inside the headless UI's frame, so input queued through `ui` beforehand
    // reaches it through frame_keys().
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // The preferences file's text with its blanks removed.
    std::string saved() const {
        std::ifstream in(folder.prefs());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Frees the searched texts from the JSON writer's spacing. Blanks inside string values go
        // too, so a needle must not contain any.
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    }
    bool saved_has(const std::string& needle) const {
        return saved().find(needle) != std::string::npos;
    }

    LangGuard lang_guard;
    Folder folder;
    test_ui::HeadlessUi ui;
    // Optional because it can only be built once SetUp has written the files. Declared last, it is
    // destroyed first, while the folder and the UI context still exist.
    std::optional<App> app;
};

TEST_F(FrameSteps, LanguageFollowsAppEveryFrame) {
    app->appearance.lang = kEnglish;
    // Starts from the language the app does not have, so the check passes only if the frame itself
    // copies the app's choice into LANG.
    LANG.store(0);
    frame();
    EXPECT_EQ(LANG.load(), 1);
    EXPECT_TRUE(ui.drew_text("samples"));
    app->appearance.lang = kFrench;
    frame();
    EXPECT_EQ(LANG.load(), 0);
    // The needle leaves out the word's accented first letter, so neither its case nor its encoding
    // matters.
    EXPECT_TRUE(ui.drew_text("chantillons"));
}

TEST_F(FrameSteps, ZoomShortcutChangesTheScaleAndSavesAtOnce) {
    frame();
    ui.press_key(Key::Equal, platform::MOD_CTRL);
    frame();
    EXPECT_GT(app->appearance.settings.scale, 1.0f);
    // Scale 1 may be written as 1.0 or 1, so both forms are ruled out. The comma ends the number:
    // without it, the needle for 1 would also match a scale of 1.1.
    EXPECT_FALSE(saved_has("\"scale\":1.0,")) << saved();
    EXPECT_FALSE(saved_has("\"scale\":1,")) << saved();
    ui.press_key(Key::Num0, platform::MOD_CTRL);
    frame();
    EXPECT_FLOAT_EQ(app->appearance.settings.scale, 1.0f);
    EXPECT_TRUE(saved_has("\"scale\":1")) << saved();
}

TEST_F(FrameSteps, ThemeAndPaletteRecolouring) {
    frame();
    ASSERT_EQ(palette_index, 1);  // Night
    EXPECT_EQ(app->appearance.series_palette,
              1);  // recorded on the first frame, nothing recoloured
    const platform::Color32 own = platform::Color32::rgb(1, 2, 3);
    // Two entries take slots 2 and 7 of palette 1 and must move to the same slots of palette 0.
    // The middle one has a colour of the user's own and must come through unchanged.
    app->data.compare_selection = {{std::nullopt, 0, 0.0, PALETTES[1][2]},
                                   {std::nullopt, 1, 0.0, own},
                                   {std::nullopt, 2, 0.0, PALETTES[1][7]}};
    app->appearance.settings.theme = Theme::Paper;
    frame();
    EXPECT_EQ(palette_index, 0);
    EXPECT_EQ(app->appearance.series_palette, 0);
    EXPECT_EQ(app->data.compare_selection[0].colour, PALETTES[0][2]);
    EXPECT_EQ(app->data.compare_selection[1].colour, own);
    EXPECT_EQ(app->data.compare_selection[2].colour, PALETTES[0][7]);
}

TEST_F(FrameSteps, FirstFrameNeverRecolours) {
    app->data.compare_selection = {{std::nullopt, 0, 0.0, PALETTES[0][2]}};
    // No frame has run, so there is no earlier palette to convert from: the call only records 1.
    // If it took 0 as the earlier palette, the entry below would turn into PALETTES[1][2].
    recolour_series(*app, 1);
    EXPECT_EQ(app->appearance.series_palette, 1);
    EXPECT_EQ(app->data.compare_selection[0].colour, PALETTES[0][2]);
    recolour_series(*app, 9);  // above 4 reads as Paper
    EXPECT_EQ(app->appearance.series_palette, 0);
}

TEST_F(FrameSteps, PaletteChangeRecoloursTheCurvesOfEveryTab) {
    frame();
    ASSERT_EQ(app->appearance.series_palette, 1);  // Night
    const platform::Color32 own = platform::Color32::rgb(1, 2, 3);
    auto curve = [](platform::Color32 c) {
        PlotCurve curve;
        // A curve stores its colour as four separate components, hence the conversion here and the
        // reverse one in `colours`.
        curve.color = {c.r, c.g, c.b, c.a};
        return curve;
    };
    // The colours of the curves of the window titled `title` in `windows`.
    auto colours = [](const std::vector<PlotWindow>& windows, std::string_view title) {
        std::vector<platform::Color32> out;
        for (const PlotWindow& w : windows)
            if (w.title == title)
                for (const PlotCurve& c : w.curves)
                    out.push_back({c.color[0], c.color[1], c.color[2], c.color[3]});
        return out;
    };
    using Colours = std::vector<platform::Color32>;
    // The active tab's windows live in workspace.plot_windows and those of the other tabs in
    // tabs[i].windows. This window goes in before the tab switch so that it ends up in the second
    // place, while "live" is added after it and stays in the first.
    app->workspace.plot_windows.push_back(
        new_plot_window(901, "stashed", {curve(PALETTES[1][3]), curve(own)}, {}));
    const std::size_t first = app->workspace.active_tab;
    apply_tab_strip(*app, {.new_tab = true});  // the first tab is stashed
    ASSERT_NE(app->workspace.active_tab, first);
    app->workspace.plot_windows.push_back(
        new_plot_window(902, "live", {curve(PALETTES[1][5])}, {}));
    // Confirms the starting point: the window has moved to the stashed tab and still has its
    // palette 1 colour, so the change seen later comes from the theme switch.
    ASSERT_EQ(colours(app->workspace.tabs.at(first).windows, "stashed"),
              (Colours{PALETTES[1][3], own}));

    app->appearance.settings.theme = Theme::Paper;
    frame();
    ASSERT_EQ(app->appearance.series_palette, 0);
    EXPECT_EQ(colours(app->workspace.plot_windows, "live"), Colours{PALETTES[0][5]});
    EXPECT_EQ(colours(app->workspace.tabs[first].windows, "stashed"),
              (Colours{PALETTES[0][3], own}))
        << "the stashed tab takes the new palette; a colour the user chose stays";

    // Back on the first tab, its curves keep the new palette.
    apply_tab_strip(*app, {.activate = first});
    EXPECT_EQ(colours(app->workspace.plot_windows, "stashed"), (Colours{PALETTES[0][3], own}));
}

TEST_F(FrameSteps, SplitConfirmationListsEachPendingCut) {
    // The marks and the confirmation are set by hand, without key presses, so the window can be
    // checked for a known list: three marks give "3 cut(s)", and 200.5 is shown as "200.500 s".
    app->data.split_mode = true;
    app->data.split_marks = {159.31, 200.5, 312.0};
    app->data.split_confirm = true;
    struct Case {
        Lang lang;
        const char* title;
        const char* question;
    };
    // The French title is split after the accented letter because a hexadecimal escape takes in
    // every hex digit that follows: the "c" of "coupe" would otherwise become part of it.
    const Case cases[] = {
        {kFrench,
         "Valider la d\xC3\xA9"
         "coupe",
         "Appliquer 3 coupe(s) au fichier ?"},
        {kEnglish, "Confirm split", "Apply 3 cut(s) to the file?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        app->appearance.lang = c.lang;
        frame();
        frame();  // a window that fits its content shows from its second frame
        EXPECT_TRUE(ui.drew_text(c.title));
        EXPECT_TRUE(ui.drew_text(c.question));
        for (const char* row :
             {"\xE2\x80\xA2 159.310 s", "\xE2\x80\xA2 200.500 s", "\xE2\x80\xA2 312.000 s"})
            EXPECT_TRUE(ui.drew_text(row)) << row;
    }
    // The rows follow the list in order.
    const test_ui::DrawnText* first = ui.find_text("159.310");
    // These runs come from the last frame drawn, the English one; a smaller y is higher on the
    // screen.
    const test_ui::DrawnText* last = ui.find_text("312.000");
    ASSERT_TRUE(first && last);
    EXPECT_LT(first->pos.y, last->pos.y);
    EXPECT_TRUE(app->data.split_confirm) << "drawing alone confirms nothing";
}

TEST_F(FrameSteps, ATextFieldKeepsEveryCharacterTypedWithinOneFrame) {
    app->appearance.lang = kEnglish;
    app->dialogs.laps_window_open = true;
    // The threshold of 1.0 is drawn with three decimals, and that "1.000" is how the test finds
    // the field.
    app->data.lap_config.trigger = TriggerConfig{"Speed", 1.0, Edge::Rising};
    frame();
    frame();
    const test_ui::DrawnText* field = ui.find_text("1.000");
    ASSERT_NE(field, nullptr);
    const ImVec2 at{field->pos.x + 4.0f, field->pos.y + 6.0f};
    // Ctrl+click turns the drag value into a text field.
    ui.key_down(Key::LeftControl);
    // Control must stay down for the whole click, which runs the update itself through the
    // callback; the key is released only afterwards.
    ui.click(at, [&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    ui.key_up(Key::LeftControl);
    frame();
    // Both characters are queued before a single frame runs. If only one were kept per frame, the
    // threshold would end as 3 or 0, not 30.
    ui.type_text("30");
    frame();
    frame();
    ui.press_key(Key::Enter);
    frame();
    frame();
    ASSERT_TRUE(app->data.lap_config.trigger);
    EXPECT_EQ(app->data.lap_config.trigger->threshold, 30.0);
}

TEST_F(FrameSteps, SplitKeys) {
    platform::KeyQueue keys;
    // A press lasts until the next begin_frame, so every split_keys call before the next `press`
    // sees the same key. The single L below therefore serves four calls, each with its own cursor
    // time or text-field flag.
    auto press = [&](Key k) {
        keys.push_key(k, platform::KeyAction::Press);
        keys.begin_frame();
    };
    app->data.split_mode = true;
    app->workspace.cursor_time = 1.5;
    press(Key::L);
    split_keys(*app, keys, false);
    app->workspace.cursor_time = 1.5 + 5e-7;
    split_keys(*app, keys, false);  // within 1e-6 s: one mark
    app->workspace.cursor_time = 0.5;
    split_keys(*app, keys, true);  // a text field holds the keys
    EXPECT_EQ(app->data.split_marks, (std::vector<double>{1.5}));
    split_keys(*app, keys, false);
    // 0.5 was marked after 1.5 but comes first: the marks are kept in ascending time.
    EXPECT_EQ(app->data.split_marks, (std::vector<double>{0.5, 1.5}));

    press(Key::Enter);
    split_keys(*app, keys, false);
    EXPECT_TRUE(app->data.split_confirm);
    press(Key::L);
    app->workspace.cursor_time = 3.0;
    split_keys(*app, keys, false);  // a confirmation is pending: L is ignored
    EXPECT_EQ(app->data.split_marks.size(), 2u);

    // Escape is pressed while the confirmation is pending. It does not merely close the question:
    // it leaves split mode and drops both marks.
    press(Key::Escape);
    split_keys(*app, keys, false);
    EXPECT_FALSE(app->data.split_mode);
    EXPECT_FALSE(app->data.split_confirm);
    EXPECT_TRUE(app->data.split_marks.empty());

    // Enter with no mark does nothing.
    app->data.split_mode = true;
    press(Key::Enter);
    split_keys(*app, keys, false);
    EXPECT_FALSE(app->data.split_confirm);
}

TEST_F(FrameSteps, SplitModeStatusBarShowsKeysAndCount) {
    app->appearance.lang = kEnglish;
    app->data.split_mode = true;
    frame();
    EXPECT_TRUE(ui.drew_text("Split mode"));
    EXPECT_TRUE(ui.drew_text("mark a cut"));
    EXPECT_FALSE(ui.drew_text("pending"));
    EXPECT_FALSE(ui.drew_text("run.csv"));
    ui.press_key(Key::L);
    frame();
    frame();
    EXPECT_TRUE(ui.drew_text("1 pending"));
    app->data.split_mode = false;
    frame();
    EXPECT_TRUE(ui.drew_text("run.csv"));
    // The streamed lambda runs only when the check fails; it then lists every text drawn, to show
    // what the bar held instead.
    EXPECT_TRUE(ui.drew_text("Ostrale \xC2\xB7 v0311")) << [&] {
        std::string all;
        for (const auto& t : ui.texts()) all += "[" + t.text + "]";
        return all;
    }();
}

TEST_F(FrameSteps, VideoAccelerationMirrorSavesOnce) {
    frame();
    // The mode is a process-wide value that can change outside the app's settings. The mirror
    // copies it into them, saves, and returns true only when the copy differed, so the second call
    // returns false.
    video_accel_mode.store(2);
    EXPECT_TRUE(video_accel_mirror(*app));
    EXPECT_EQ(app->appearance.video_accel, 2);
    EXPECT_TRUE(saved_has("\"accel_ffmpeg\":\"processeur\"")) << saved();
    EXPECT_FALSE(video_accel_mirror(*app));
    video_accel_mode.store(7);  // not a mode: automatic
    EXPECT_TRUE(video_accel_mirror(*app));
    EXPECT_EQ(app->appearance.video_accel, 0);
    // The mode outlives this test, so it goes back to automatic for those that follow in the same
    // process.
    video_accel_mode.store(0);
}

TEST_F(FrameSteps, StatusMessagesJoinAndOneClickDismissesThem) {
    app->appearance.lang = kEnglish;
    frame();
    app->append_status_message("first", false);
    app->append_status_message("second", true);
    EXPECT_EQ(app->status_message, "first \xC2\xB7 second");
    EXPECT_TRUE(app->status_is_error);
    frame();
    const test_ui::DrawnText* t = ui.find_text("first \xC2\xB7 second");
    ASSERT_NE(t, nullptr);
    ui.click({t->pos.x + 5, t->pos.y + t->size / 2},
             [&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    EXPECT_FALSE(app->status_message);
    EXPECT_TRUE(app->status_is_error);  // kept until the next message replaces it
    // The earlier message was dismissed, so this one starts afresh instead of joining it, and its
    // own flag replaces the error flag left behind.
    app->append_status_message("third", false);
    EXPECT_FALSE(app->status_is_error);
}

TEST_F(FrameSteps, WithoutSessionTheBarAndTheCentreSayNoData) {
    app->appearance.lang = kEnglish;
    app->data.session.reset();
    frame();
    EXPECT_TRUE(ui.drew_text("No data \xE2\x80\x94 File \xE2\x86\x92 Open file\xE2\x80\xA6"));
    EXPECT_TRUE(
        ui.drew_text("No data.  \xE2\x80\x9COpen file\xE2\x80\xA6\xE2\x80\x9D at the top left."));
}

TEST(JobPolling, TakesResultsWithoutWaitingAndDropsEndedJobs) {
    auto [tx, rx] = make_channel<int>();
    std::optional<Receiver<int>> slot(std::move(rx));
    std::vector<int> got;
    // The return value tells poll_job whether the job is over; true makes it empty the slot.
    auto apply = [&](int v) {
        got.push_back(v);
        return v == 2;  // 2 is the job's final message
    };
    EXPECT_EQ(poll_job(slot, 0.1, apply), JobPoll::Waiting);
    tx.send(1);
    // Both messages are waiting before the first poll, yet each poll hands over just one: 1 leaves
    // the receiver in place, 2 removes it.
    tx.send(2);
    EXPECT_EQ(poll_job(slot, 0.1, apply), JobPoll::Message);
    EXPECT_TRUE(slot);
    EXPECT_EQ(poll_job(slot, 0.1, apply), JobPoll::Message);
    EXPECT_FALSE(slot);
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_EQ(poll_job(slot, 0.1, apply), JobPoll::None);

    // A job that ends without a result: its receiver goes.
    auto [tx2, rx2] = make_channel<int>();
    std::optional<Receiver<int>> slot2(std::move(rx2));
    // Dropping the sender closes the channel with nothing in it, which must read as Ended and not
    // as Waiting.
    tx2.reset();
    EXPECT_EQ(poll_job(slot2, 0.1, apply), JobPoll::Ended);
    EXPECT_FALSE(slot2);
}

TEST(StatusBarTexts, NumbersSizesAndNames) {
    LangGuard lang_guard;
    // -0.25 has a whole part of 0, which carries no sign, so the minus must come from the value
    // itself. The second argument picks the decimal mark: false gives a comma, true a point.
    EXPECT_EQ(format_number(3, false, -0.25), kMinus + "0,250");
    EXPECT_EQ(format_number(3, true, -0.25), kMinus + "0.250");
    EXPECT_EQ(format_number(3, false, -1.5), kMinus + "1,500");
    EXPECT_EQ(format_number(0, true, 12.0), "12");
    EXPECT_EQ(status_cursor_text(-0.25, true), "t = " + kMinus + "0.250 s");

    SessionData s;
    s.source = "/data/runs/Run 3.ld";
    // With no channel the sample count comes from the time base, here 7. Once there are channels
    // the longest one counts: 2500 out of 100, 2500 and 40.
    s.time.resize(7);
    LANG.store(1);
    EXPECT_EQ(status_size_text(s), "\xC2\xB7 7 samples \xC2\xB7 0 channels");
    for (std::size_t n : {100u, 2500u, 40u}) {
        Channel c;
        c.values.resize(n);
        s.channels.push_back(c);
    }
    EXPECT_EQ(status_size_text(s), "\xC2\xB7 2500 samples \xC2\xB7 3 channels");
    EXPECT_EQ(status_file_name(s), "Run 3.ld");
    // A path with no file name part falls back on the whole source text, so the bar is not left
    // blank.
    s.source = "/";
    EXPECT_EQ(status_file_name(s), "/");
}

// The frames of a start (a first start: the About window; without a file, with a recording, with
// a kept workspace whose time window comes back) draw no font size beyond the text styles' and
// start_fonts(): the window builds one font atlas before its first frame, and none after it.
TEST(StartFonts, TheFramesOfAStartNeedOneFontAtlas) {
    LangGuard lang_guard;
    Folder folder;
    // A profile of this test's own: the workspace file is the one this test keeps.
    app_test::EnvGuard home("HOME", folder.path().string());
    const fs::path csv = folder.write("run.csv", kCsv);
    // Starts the program's way and runs `frames` frames; the atlas builds of the start.
    auto start = [&](std::optional<fs::path> file, const std::function<void(App&)>& before) {
        test_ui::HeadlessUi ui;
        ui.load_fonts(theme::fonts());
        theme::apply(ui.context(), Settings{});
        // The sizes must be requested before the first frame, so that the one atlas built then
        // already holds them.
        platform::want_fonts(start_fonts());
        App app(start_in(folder, std::move(file)));
        // An EXPECT because this lambda returns a count, and the ASSERT macros need a function
        // returning void. The `before` callbacks return void and can use them.
        EXPECT_TRUE(app.dialogs.about_open);
        if (before) before(app);
        ui.frames(4, [&] { update_frame(app, ui.context(), platform::frame_keys()); });
        EXPECT_TRUE(ui.drew_text("Ostrale"));
        return platform::font_rebuilds();
    };
    const char* why = "a size the start draws is missing from start_fonts()";
    {
        SCOPED_TRACE("no file");
        EXPECT_EQ(start(std::nullopt, {}), 1u) << why;
    }
    {
        SCOPED_TRACE("a recording");
        EXPECT_EQ(start(csv, [](App& app) { ASSERT_TRUE(app.data.session); }), 1u) << why;
    }
    {
        SCOPED_TRACE("a kept workspace with a time window");
        // A time window of the speed, saved at the end of a frame as the workspace.
        start(csv, [](App& app) {
            std::vector<PlotCurve> curves{new_curve(0, {200, 100, 50, 255})};
            refresh_curve_values(curves[0], *app.data.session);
            app.workspace.plot_windows.push_back(
                new_plot_window(1, "Speed", std::move(curves), YLayout{}));
        });
        EXPECT_EQ(start(csv, [](App& app) { ASSERT_EQ(app.workspace.plot_windows.size(), 1u); }),
                  1u)
            << why;
    }
}

}  // namespace
