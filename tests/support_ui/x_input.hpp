// A hand on an X display for the whole-program tests: pointer moves, clicks, double-clicks, drags,
// wheel turns and keys sent through the XTest extension at a person's pace, the top-level windows
// as the server lists them, the keyboard given to a window as a window manager gives it, and the
// pixels of a screen rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_ui {

// A screen rectangle, pixels, [x0, x1) × [y0, y1).
struct ScreenRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// A top-level window of the display.
struct TopWindow {
    unsigned long id = 0;
    std::string name;   // _NET_WM_NAME, else WM_NAME
    std::string klass;  // the class part of WM_CLASS
    ScreenRect rect;    // on the root window
    bool viewable = false;
};

// The human timing of the hand: a key is held for half the time between two keys (as a typist
// holds it, at most 150 ms); a button is held `click_hold_ms`; the two presses of a double-click
// are `double_click_ms` apart (well inside the toolkits' double-click time).
struct HandPace {
    int ms_per_key = 90;
    int click_hold_ms = 80;
    int double_click_ms = 110;
};

class XInput {
  public:
    // Connects to `display` (":3"); null with the reason when it cannot, or lacks XTest.
    static std::unique_ptr<XInput> connect(const std::string& display, std::string* why);
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    HandPace pace;

    // The pointer glides to (x, y) in a few steps, then rests a moment, as a hand does.
    void move_to(int x, int y);
    // Moves there, presses and releases `button` (1 left, 2 middle, 3 right).
    void click(int x, int y, int button = 1);
    // Two clicks of the left button `pace.double_click_ms` apart.
    void double_click(int x, int y);
    // Presses the left button at the start, glides to the end and releases there.
    void drag(int x0, int y0, int x1, int y1);
    // Turns the wheel over (x, y): `notches` > 0 away from the user (up), < 0 towards.
    void wheel(int x, int y, int notches);

    // One key press, named as X names keysyms ("Return", "Right", "Escape", "a"), with
    // modifiers before it ("ctrl+a", "shift+Tab"). False when the display has no such key.
    bool key(std::string_view combo);
    // Types `text` (printable ASCII) one key every `ms_per_key` (pace.ms_per_key when 0),
    // with Shift where the character needs it. False at the first character without a key.
    bool type(std::string_view text, int ms_per_key = 0);

    // The top-level windows, bottom to top.
    std::vector<TopWindow> windows();
    // Gives the keyboard to `window`, as a window manager does with the window it raises.
    void focus(unsigned long window);
    unsigned long focused();
    // Whether some pixel inside `r` (root coordinates) differs from `background`
    // (0xRRGGBB): the window there has painted something.
    bool painted(const ScreenRect& r, std::uint32_t background = 0x000000);

  private:
    struct Impl;
    explicit XInput(std::unique_ptr<Impl> impl);
    void press_key(unsigned keycode, bool down);
    std::unique_ptr<Impl> impl_;
};

}  // namespace test_ui
