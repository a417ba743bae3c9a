// The window layer: the frame's key queue, repaint requests, the headless test context, and the
// real program's main window under X (title, class, size limits, icon, a drawn frame, an idle
// loop that sleeps, a first frame shown complete).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gui/keys.hpp"
#include "platform/gui/repaint.hpp"
#include "tests/support_ui/child_process.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "tests/support_ui/screen_file.hpp"
#include "tests/support_ui/test_display.hpp"

#ifndef OSTRALE_EXE
#error "OSTRALE_EXE names the program built by this tree"
#endif

namespace {

using platform::Key;
using platform::KeyAction;
using platform::KeyQueue;
using platform::MOD_ALT;
using platform::MOD_CTRL;
using platform::MOD_NONE;
using platform::MOD_SHIFT;

// ---- key queue ----

TEST(KeyQueue, EventsBelongToTheFrameAfterThem) {
    KeyQueue q;
    q.push_key(Key::A, KeyAction::Press);
    q.push_char(U'a');
    // Pushed input stays out of events() until begin_frame() hands it over, so a key that arrives
    // while a frame is being built shows up in the next one as a whole.
    EXPECT_TRUE(q.events().empty());
    q.begin_frame();
    ASSERT_EQ(q.events().size(), 1u);
    EXPECT_EQ(q.events()[0].key, Key::A);
    ASSERT_EQ(q.chars().size(), 1u);
    EXPECT_EQ(q.chars()[0], U'a');
    // With nothing pushed since the last call, begin_frame() must empty both lists: input lives
    // for one frame, read or not.
    q.begin_frame();
    EXPECT_TRUE(q.events().empty());
    EXPECT_TRUE(q.chars().empty());
}

// The integer overload takes the key, action and modifier numbers as GLFW reports them and must
// turn them into the same events as the typed overload.
TEST(KeyQueue, GlfwEventsAreMapped) {
    KeyQueue q;
    q.push_key(61, 1, MOD_CTRL | 0x10);  // Equals pressed with Ctrl, Caps Lock bit dropped
    q.push_key(61, 2, MOD_CTRL);         // repeat
    q.push_key(61, 0, 0);                // release
    q.push_key(-1, 1, 0);                // unknown key: dropped
    q.begin_frame();
    // Four pushes give three events, since the unknown key leaves no entry behind, not even an
    // empty one.
    ASSERT_EQ(q.events().size(), 3u);
    // Equality, not a bit test: a leftover Caps Lock bit would make this fail, and shortcuts would
    // then depend on the lock state.
    EXPECT_EQ(q.events()[0].mods, MOD_CTRL);
    EXPECT_EQ(q.events()[1].action, KeyAction::Repeat);
    EXPECT_FALSE(q.events()[2].pressed());
}

// Ctrl has to agree in both directions, while extra Shift or Alt on the event is ignored.
// Ctrl+Shift therefore satisfies a wanted Ctrl, but Ctrl alone does not satisfy a wanted MOD_NONE.
TEST(KeyQueue, ConsumeMatchesModifiersLeavingShiftAndAltOut) {
    const struct {
        const char* name;
        int event_mods;
        int wanted_mods;
        bool consumed;
    } cases[] = {
        {"ctrl", MOD_CTRL, MOD_CTRL, true},
        {"ctrl+shift", MOD_CTRL | MOD_SHIFT, MOD_CTRL, true},
        {"ctrl+alt", MOD_CTRL | MOD_ALT, MOD_CTRL, true},
        {"no ctrl", MOD_NONE, MOD_CTRL, false},
        {"shift only", MOD_SHIFT, MOD_CTRL, false},
        {"ctrl when none wanted", MOD_CTRL, MOD_NONE, false},
        {"plain when none wanted", MOD_SHIFT, MOD_NONE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyQueue q;
        q.push_key(Key::Equal, KeyAction::Press, c.event_mods);
        q.begin_frame();
        // has_press() is asked before consume() and must leave the event in place; if it removed
        // the event, the count on the next line would be 0 for the matching cases.
        EXPECT_EQ(q.has_press(Key::Equal, c.wanted_mods), c.consumed);
        EXPECT_EQ(q.consume(Key::Equal, c.wanted_mods), c.consumed ? 1 : 0);
        EXPECT_EQ(q.events().size(), c.consumed ? 0u : 1u);
    }
}

// Of the six events, one press and two repeats of plain Down are taken, which makes 3. The
// release, the Ctrl press and the other key stay, in the order they were pushed.
TEST(KeyQueue, ConsumeTakesEveryPressAndRepeatButLeavesTheRest) {
    KeyQueue q;
    q.push_key(Key::Down, KeyAction::Press);
    q.push_key(Key::Down, KeyAction::Repeat);
    q.push_key(Key::Down, KeyAction::Repeat);
    q.push_key(Key::Down, KeyAction::Release);
    q.push_key(Key::Down, KeyAction::Press, MOD_CTRL);
    q.push_key(Key::Up, KeyAction::Press);
    q.begin_frame();
    EXPECT_EQ(q.consume(Key::Down, MOD_NONE), 3);
    ASSERT_EQ(q.events().size(), 3u);
    EXPECT_EQ(q.events()[0].action, KeyAction::Release);
    EXPECT_EQ(q.events()[1].mods, MOD_CTRL);
    EXPECT_EQ(q.events()[2].key, Key::Up);
    // A second call finds nothing left, so two callers in one frame cannot both act on the same
    // press.
    EXPECT_EQ(q.consume(Key::Down, MOD_NONE), 0);
}

// A consumed press must not reach an ImGui widget drawn later in the frame (Escape would revert
// a text field), and the key must work again in later frames.
TEST(KeyQueue, ConsumedPressIsHiddenFromImGui) {
    test_ui::HeadlessUi ui;
    ui.frame([] {});
    ui.press_key(Key::Escape);
    bool imgui_saw = true;
    ui.frame([&] {
        // ImGui must see the press before consume() runs; otherwise the later "not pressed" would
        // prove nothing.
        EXPECT_TRUE(ImGui::IsKeyPressed(static_cast<int>(Key::Escape)));
        EXPECT_EQ(platform::frame_keys().consume(Key::Escape, MOD_NONE), 1);
        // Asked again in the same frame, the press is gone, yet the key still reads as down:
        // consume() hides the press and leaves the key state alone.
        imgui_saw = ImGui::IsKeyPressed(static_cast<int>(Key::Escape));
        EXPECT_TRUE(ImGui::IsKeyDown(static_cast<int>(Key::Escape)));
    });
    // The flag starts as true, so this also fails if the frame's body never ran.
    EXPECT_FALSE(imgui_saw);
    // After another frame, a new press has to reach ImGui again, so the hiding must not outlast
    // the frame in which consume() was called.
    ui.frame([] {});
    ui.press_key(Key::Escape);
    ui.frame([&] { EXPECT_TRUE(ImGui::IsKeyPressed(static_cast<int>(Key::Escape))); });
}

// ImGui reports a press in the frame where a key goes from up to down. If hiding made ImGui
// believe the key was up, the key still held here would look newly pressed one frame later. The
// false argument leaves key repeat out, so only such a second press could fail the test.
TEST(KeyQueue, HeldKeyHiddenOnceDoesNotPressAgainNextFrame) {
    test_ui::HeadlessUi ui;
    ui.key_down(Key::Enter);
    ui.frame([] { platform::frame_keys().consume(Key::Enter, MOD_NONE); });
    ui.frame([] { EXPECT_FALSE(ImGui::IsKeyPressed(static_cast<int>(Key::Enter), false)); });
    ui.key_up(Key::Enter);
    ui.frame([] {});
}

// ---- repaint requests ----

TEST(RepaintScheduler, EarliestRequestWinsAndAFrameSatisfiesAll) {
    platform::RepaintScheduler s;
    // With no request pending nothing is due, and the wait is the full limit passed as the second
    // argument.
    EXPECT_FALSE(s.due(100.0));
    EXPECT_EQ(s.wait_s(100.0, 1.0), 1.0);
    s.request_at(100.5);
    s.request_at(100.15);
    s.request_at(100.9);
    EXPECT_FALSE(s.due(100.1));
    // The earliest request is 100.15, though it was made second, so 0.05 s remain at 100.1. The
    // comparison is approximate because the subtraction is not exact in doubles.
    EXPECT_NEAR(s.wait_s(100.1, 1.0), 0.05, 1e-9);
    EXPECT_TRUE(s.due(100.15));
    // A request already passed gives a wait of 0, never a negative one that a caller might hand on
    // as a timeout.
    EXPECT_EQ(s.wait_s(100.2, 1.0), 0.0);
    // One frame answers the three requests together. The later ones, 100.5 and 100.9, are dropped
    // too, so nothing is due even at 1000.
    s.begin_frame();
    EXPECT_FALSE(s.due(1000.0));
    EXPECT_EQ(s.wait_s(100.2, 1.0), 1.0);
}

// Both threads lower the same earliest time at once. Thread a asks for 50 to 1049 and thread b for
// 10 to 1009, so the result must be 10 however the calls interleave; a lost update could leave a
// later time.
TEST(RepaintScheduler, RequestsFromOtherThreadsAreKept) {
    platform::RepaintScheduler s;
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i) s.request_at(50.0 + i);
    });
    std::thread b([&] {
        for (int i = 0; i < 1000; ++i) s.request_at(10.0 + i);
    });
    // Both threads must be joined before reading, so that all 2000 requests are in and neither
    // thread outlives the scheduler.
    a.join();
    b.join();
    EXPECT_TRUE(s.due(10.0));
    EXPECT_FALSE(s.due(9.99));
}

// ---- headless context ----

TEST(HeadlessUi, ReadsBackDrawnTextsAndCommands) {
    test_ui::HeadlessUi ui;
    auto body = [] {
        ImGui::SetNextWindowPos({20, 20});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("fenetre_test");
        ImGui::TextUnformatted("Tour 3  temps 1:32.418");
        ImGui::Button("Appliquer");
        // The draw list takes screen coordinates, not window ones. The point (100, 150) lies
        // inside the window, which spans 20 to 420 by 20 to 220, so the text is not clipped away.
        ImGui::GetWindowDrawList()->AddText({100, 150}, IM_COL32(255, 0, 0, 255), "rouge");
        ImGui::End();
    };
    // ImGui sizes a new window from what it measured the frame before, so the content is drawn
    // twice before it is read back.
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("Tour 3  temps 1:32.418"));
    EXPECT_TRUE(ui.drew_text("Appliquer"));
    const test_ui::DrawnText* red = ui.find_text("rouge");
    // A text that was not drawn gives a null pointer, so the test has to stop here before reading
    // the fields.
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->owner, "fenetre_test");
    EXPECT_EQ(red->color, IM_COL32(255, 0, 0, 255));
    EXPECT_NEAR(red->pos.x, 100.0f, 0.5f);
    EXPECT_NEAR(red->pos.y, 150.0f, 0.5f);
    EXPECT_FALSE(ui.drew_text("absent"));
    EXPECT_FALSE(ui.commands().empty());
}

// Centre, in screen coordinates, of the item submitted last. Call it right after the widget,
// because the next widget replaces that rectangle.
ImVec2 item_center() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

TEST(HeadlessUi, ClickAndTypeReachWidgets) {
    test_ui::HeadlessUi ui;
    int clicks = 0;
    char buf[64] = "";
    ImVec2 button_center, field_center;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 200});
        ImGui::Begin("saisie");
        if (ImGui::Button("Plus")) ++clicks;
        button_center = item_center();
        ImGui::InputText("##champ", buf, sizeof buf);
        field_center = item_center();
        ImGui::End();
    };
    // The centres are known only once the widgets have been laid out, so frames run before the
    // first click uses them.
    ui.frames(2, body);
    ui.click(button_center, body);
    EXPECT_EQ(clicks, 1);
    // The click gives the field the keyboard focus; without it the typed characters would reach no
    // widget.
    ui.click(field_center, body);
    ui.type_text("Magny-Cours é");
    // Typed characters are handed to the field while a frame runs, so buf is compared only after
    // this one. The é takes two bytes in UTF-8, and the comparison is by bytes.
    ui.frame(body);
    EXPECT_STREQ(buf, "Magny-Cours é");
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Magny-Cours"));
}

// ---- the program's window ----

struct XWindow {
    // The id is kept as the hexadecimal text xwininfo prints, so it can go straight back to
    // xwininfo and xprop. The position is the absolute one on the screen, not relative to a parent
    // window.
    std::string id;
    int width = 0, height = 0, x = 0, y = 0;
};

// The mapped top-level window of the given class, read from `xwininfo -root -tree`.
std::optional<XWindow> find_window(const test_ui::EnvOverrides& env, const std::string& klass) {
    const auto tree = test_ui::run_process({"xwininfo", "-root", "-tree"}, env, 10.0);
    // A failed call reads the same as "no window yet", so a polling caller simply tries again.
    if (tree.exit_code != 0) return std::nullopt;
    // Groups: 1 is the id, 2 the instance, 3 the class, 4 and 5 the size, 6 and 7 the absolute
    // position. The position relative to the parent comes first on the line and is matched without
    // being captured. The expression is static because the search is polled and compiling a regex
    // is slow.
    static const std::regex line(
        R"re(^\s*(0x[0-9a-fA-F]+) .*\("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::istringstream in(tree.out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line) || m[3] != klass) continue;
        // The tree also lists windows that are not mapped, so a class match alone is not enough. A
        // window that vanished between the two calls has no map state to show and is skipped in
        // the same way.
        const auto info = test_ui::run_process({"xwininfo", "-id", m[1]}, env, 10.0);
        if (info.out.find("Map State: IsViewable") == std::string::npos) continue;
        return XWindow{m[1], std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])};
    }
    return std::nullopt;
}

// CPU time used by a process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so fields are counted from the last one. If the file cannot be read the text is empty and
    // the result is 0.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Fields after the name start with the state (field 3); utime and stime are fields 14, 15.
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14) utime = std::stod(field);
        if (n == 15) stime = std::stod(field);
    }
    // The kernel counts in clock ticks: at 100 ticks per second, 30 ticks are 0.3 s.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Rgb {
    int r, g, b;
};

// Pixels lie row after row, three bytes each with no padding. at() does no range check, so the
// caller must compare its coordinates with width and height first.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const {
        // In a picture 1400 wide, pixel (10, 2) starts at byte (2 * 1400 + 10) * 3 = 8430.
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

std::optional<Screenshot> take_screenshot(const test_ui::EnvOverrides& env,
                                          const std::string& path) {
    // The whole root window is captured, so a window's absolute position can be used directly as
    // pixel coordinates.
    const auto r = test_ui::run_process({"import", "-window", "root", path}, env, 30.0);
    if (r.exit_code != 0) return std::nullopt;
    Screenshot shot;
    int channels = 0;
    // Asking for 3 channels makes stb convert whatever the file holds to RGB. The channels
    // variable receives the file's own count, which is not needed.
    unsigned char* px = stbi_load(path.c_str(), &shot.width, &shot.height, &channels, 3);
    if (px == nullptr) return std::nullopt;
    // The pixels are copied because stb's buffer has to be released with its own function.
    shot.rgb.assign(px, px + static_cast<std::size_t>(shot.width) * shot.height * 3);
    stbi_image_free(px);
    return shot;
}

// What the X server shows where nothing was drawn.
constexpr Rgb UNDRAWN = {0, 0, 0};

// Two steps of tolerance per channel: (2, 2, 2) still counts as undrawn black, (3, 0, 0) counts as
// painted.
bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// Polls about every 100 ms and asks one last time after the deadline, so a condition that came
// true during the final sleep still counts. The steady clock keeps the wait independent of changes
// to the system time.
template <class F>
bool wait_until(double seconds, F&& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

TEST(ProgramWindow, OpensTitledSizedDrawnAndIdle) {
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    // A machine without a usable X display skips the test instead of failing it.
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;

    const std::filesystem::path exe = OSTRALE_EXE;
    const std::filesystem::path build = exe.parent_path();
    std::string home_template = (build / "window_test_home.XXXXXX").string();
    // mkdtemp() replaces the X letters in place, which is why the template is a mutable string,
    // and the folder's real name is read from it afterwards.
    ASSERT_NE(mkdtemp(home_template.data()), nullptr);
    const std::filesystem::path home = home_template;
    // The destructor also runs when an ASSERT leaves the test early. The program is declared later
    // and so is destroyed first, before its folder is removed. With the error code, a failed
    // removal does not throw out of the destructor.
    struct RemoveHome {
        std::filesystem::path p;
        ~RemoveHome() {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    } remove_home{home};

    test_ui::EnvOverrides env = display->env();
    // HOME and XDG_DATA_HOME point into the private folder, so the run neither reads nor changes
    // the files of the person running the test.
    env.push_back({"HOME", home.string()});
    env.push_back({"XDG_DATA_HOME", (home / "data").string()});
    const std::string log = (home / "ostrale.log").string();
    test_ui::ChildProcess program =
        test_ui::ChildProcess::start({exe.string(), (home / "tour_rapide.csv").string()}, env, log);
    ASSERT_TRUE(program.started()) << "cannot start " << exe;
    auto program_log = [&] {
        std::ifstream f(log);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };

    std::optional<XWindow> window;
    const bool appeared = wait_until(30.0, [&] {
        // A program that has ended stops the wait at once instead of using up the 30 s. The
        // assertions after it tell an ended program from a missing window.
        if (!program.running()) return true;
        window = find_window(display->env(), "Ostrale");
        return window.has_value();
    });
    ASSERT_TRUE(program.running())
        << "the program ended (exit " << program.exit_code().value_or(-2) << "): " << program_log();
    ASSERT_TRUE(appeared && window) << "no window of class Ostrale appeared on " << display->name();

    EXPECT_EQ(window->width, 1200);
    EXPECT_EQ(window->height, 800);

    const auto props = test_ui::run_process(
        {"xprop", "-id", window->id, "_NET_WM_NAME", "WM_CLASS", "WM_NORMAL_HINTS"},
        display->env());
    EXPECT_NE(props.out.find("_NET_WM_NAME(UTF8_STRING) = \"Ostrale \u2014 v0311\""),
              std::string::npos)
        << props.out;
    EXPECT_NE(props.out.find("WM_CLASS(STRING) = \"Ostrale\", \"Ostrale\""), std::string::npos)
        << props.out;
    EXPECT_NE(props.out.find("program specified minimum size: 720 by 480"), std::string::npos)
        << props.out;
    // The icon property begins with its width and height, 4 bytes each, so 12 bytes are enough to
    // learn the size without fetching the 256 * 256 * 4 = 262144 bytes of pixels.
    const auto icon = test_ui::run_process(
        {"xprop", "-id", window->id, "-len", "12", "-notype", "_NET_WM_ICON"}, display->env());
    EXPECT_NE(icon.out.find("Icon (256 x 256)"), std::string::npos) << icon.out;

    // The first frame: the window's inside is painted, centre and corners (the screen around it
    // stays as the server left it).
    // Taken into the private folder, kept in the build folder once checked.
    const std::string shot_path = (home / "screenshot.png").string();
    std::optional<Screenshot> shot;
    // Points 2 % in from the edges: in a window of 1200 by 800 these are 24 and 1176 across, 16
    // and 784 down, each added to the window's position.
    std::vector<std::pair<int, int>> probes;
    const XWindow w = *window;
    for (auto [fx, fy] :
         {std::pair{0.5, 0.5}, {0.02, 0.02}, {0.98, 0.02}, {0.02, 0.98}, {0.98, 0.98}}) {
        probes.push_back(
            {w.x + static_cast<int>(fx * w.width), w.y + static_cast<int>(fy * w.height)});
    }
    // A window can be mapped before its first frame is on screen, so pictures are taken until the
    // five points are painted.
    const bool drawn = wait_until(15.0, [&] {
        shot = take_screenshot(display->env(), shot_path);
        // The picture must reach the window's far edges before a pixel is read, as at() would
        // otherwise index past the data.
        if (!shot || shot->width < w.x + w.width || shot->height < w.y + w.height) return false;
        for (auto [x, y] : probes) {
            if (near(shot->at(x, y), UNDRAWN)) return false;
        }
        return true;
    });
    ASSERT_TRUE(shot.has_value()) << "no screenshot (ImageMagick's import) at " << shot_path;
    if (!drawn) {
        for (auto [x, y] : probes) {
            const Rgb c = shot->at(x, y);
            ADD_FAILURE() << "pixel " << x << "," << y << " is " << c.r << "," << c.g << "," << c.b
                          << ", not painted";
        }
    }

    // The private folder lies inside the build folder, so the move is a plain rename. A failure is
    // ignored because the picture is kept only for people to look at.
    std::error_code ec;
    std::filesystem::rename(shot_path, build / "window_test_screenshot.png", ec);

    // With nothing happening the loop sleeps: a spinning loop would burn a whole core.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Only the difference over the 2 s counts, so the work of starting up is left out. A spinning
    // loop would use close to 2 s of CPU; the limit of 0.3 s is 15 % of one core.
    const double cpu_before = cpu_seconds(program.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idle_cpu = cpu_seconds(program.pid()) - cpu_before;
    EXPECT_LT(idle_cpu, 0.3) << "CPU seconds used in 2 s of idling";

    // This check is needed after the idle one: a process whose times cannot be read counts as 0 s
    // and would pass as perfectly idle.
    EXPECT_TRUE(program.running()) << program_log();
    EXPECT_TRUE(program.terminate()) << "the program did not end on SIGTERM";
}

// The first frame the window shows is the picture its start settles on (within a few pixels: a
// scroll bar that finds its length), read where the X server draws it: not a frame drawn before
// the windows that size themselves have their size (the About window of a first start), nor one
// drawing a recording's names before the glyphs they need are in the font atlas.
TEST(ProgramWindow, TheFirstFrameShownIsTheCompleteOne) {
    const std::filesystem::path exe = OSTRALE_EXE;
    std::string dir_template = (exe.parent_path() / "first_frame_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    const std::filesystem::path dir = dir_template;
    struct RemoveDir {
        std::filesystem::path p;
        ~RemoveDir() {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    } remove_dir{dir};
    std::filesystem::create_directories(dir / "screen");
    std::string why;
    auto screen = test_ui::ScreenFile::open(1280, 900, dir / "screen", &why);
    if (!screen) GTEST_SKIP() << "no X server with a mapped screen: " << why;

    // Channel names with characters beyond the first glyph blocks (∫, ⇒), shown in the channel
    // list; the About window stays closed so that nothing covers them.
    const std::filesystem::path csv = dir / "couple.csv";
    {
        // The inner block closes the stream, so the rows are on disk before the program opens the
        // file.
        std::ofstream out(csv);
        // Names on the first line and units on the second, then 200 rows 0.01 s apart, from 0 to
        // 1.99 s.
        out << "Time,\u222B couple,\u0394p \u21D2 frein\ns,Nm,bar\n";
        for (int i = 0; i < 200; ++i) out << i * 0.01 << "," << i % 17 << "," << i % 5 << "\n";
    }
    const struct {
        const char* name;
        std::optional<std::filesystem::path> file;
        const char* prefs;
    } cases[] = {
        {"first start: the About window", std::nullopt, nullptr},
        {"names beyond the first glyphs", csv, R"({"hide_about_on_startup": true})"},
    };
    int n = 0;
    // Each case gets its own home folder, so preferences saved by the first run cannot change what
    // the second one shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path home = dir / ("home" + std::to_string(n++));
        std::filesystem::create_directories(home / "data");
        // The temporary stream is closed at the end of this statement, well before the program
        // starts and can look for its preferences.
        if (c.prefs) std::ofstream(home / ".pelmar_viewer_prefs.json") << c.prefs;
        test_ui::EnvOverrides env = screen->env();
        env.insert(env.end(), {{"HOME", home.string()},
                               {"XDG_DATA_HOME", (home / "data").string()},
                               {"XDG_CONFIG_HOME", (home / "config").string()},
                               {"XDG_CACHE_HOME", (home / "cache").string()}});
        std::vector<std::string> args{exe.string()};
        if (c.file) args.push_back(c.file->string());
        const std::string log = (home / "ostrale.log").string();
        // Taken before the launch, so the time spent starting the process falls inside the watch.
        const auto t0 = std::chrono::steady_clock::now();
        test_ui::ChildProcess program = test_ui::ChildProcess::start(args, env, log);
        ASSERT_TRUE(program.started()) << "cannot start " << exe;
        const auto changes = screen->watch(t0, 1.5, 60.0, [&] { return program.running(); });
        ASSERT_TRUE(program.running()) << "the program ended";
        ASSERT_FALSE(changes.empty()) << "the window showed nothing";
        // The first picture shown is compared with the last one seen, so a window that opens,
        // moves or resizes in between shows up as differing pixels.
        const std::size_t differing =
            screen->differing(changes.front().picture, changes.back().picture);
        EXPECT_LE(differing, 32u)
            << "pixels of the first frame shown that the start changed later (" << changes.size()
            << " frames shown)";
        EXPECT_TRUE(program.terminate());
        // The screen has to be black again before the next case; otherwise what is left of this
        // window could be taken for the next program's first frame.
        ASSERT_TRUE(wait_until(10.0, [&] { return screen->black(); }));
    }
}

}  // namespace
