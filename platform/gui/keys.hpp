// The frame's keyboard input as a list of events: Dear ImGui 1.86 only keeps which keys are down,
// so short presses, repeats and shortcuts are read here, and a consumed press is hidden from ImGui.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Keys, numbered as GLFW numbers them (the same numbers index ImGui's io.KeysDown[]).
// Printable keys are named after their place on a US keyboard.
// clang-format off
enum class Key : int {
    Space = 32,
    Apostrophe = 39,
    Comma = 44,
    Minus = 45,
    Period = 46,
    Slash = 47,
    Num0 = 48, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Semicolon = 59,
    Equal = 61,
    A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    LeftBracket = 91,
    Backslash = 92,
    RightBracket = 93,
    GraveAccent = 96,
    Escape = 256,
    Enter = 257,
    Tab = 258,
    Backspace = 259,
    Insert = 260,
    Delete = 261,
    Right = 262,
    Left = 263,
    Down = 264,
    Up = 265,
    PageUp = 266,
    PageDown = 267,
    Home = 268,
    End = 269,
    F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Kp0 = 320, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
    KpDecimal = 330,
    KpDivide = 331,
    KpMultiply = 332,
    KpSubtract = 333,
    KpAdd = 334,
    KpEnter = 335,
    KpEqual = 336,
    LeftShift = 340,
    LeftControl = 341,
    LeftAlt = 342,
    LeftSuper = 343,
    RightShift = 344,
    RightControl = 345,
    RightAlt = 346,
    RightSuper = 347,
};
// clang-format on

// Modifier bits of a key event, as GLFW gives them.
enum Mod : int {
    MOD_NONE = 0,
    MOD_SHIFT = 0x1,
    MOD_CTRL = 0x2,
    MOD_ALT = 0x4,
    MOD_SUPER = 0x8,
};
inline constexpr int MOD_ALL = MOD_SHIFT | MOD_CTRL | MOD_ALT | MOD_SUPER;

enum class KeyAction : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
    Key key;
    KeyAction action;
    int mods;  // Mod bits held when the event came
    bool pressed() const { return action != KeyAction::Release; }
};

// The key and character events of one frame. The window shell (or a test) pushes events as they
// come; `begin_frame` makes them the current frame's input and starts collecting the next.
class KeyQueue {
  public:
    // Records one GLFW key event (`glfw_action`: 0 release, 1 press, 2 repeat); unknown keys
    // (GLFW_KEY_UNKNOWN) are dropped.
    void push_key(int glfw_key, int glfw_action, int mods);
    void push_key(Key key, KeyAction action, int mods = MOD_NONE);
    // Records one typed character (a Unicode code point).
    void push_char(char32_t code_point);

    // The events pushed since the previous call become this frame's input.
    void begin_frame();
    // Drops everything, pending events included.
    void clear();

    std::span<const KeyEvent> events() const { return events_; }
    std::span<const char32_t> chars() const { return chars_; }

    // Removes every press (repeats included) of `key` in this frame whose modifiers, leaving out
    // the bits of `ignored`, are exactly `mods`; returns how many were removed. When any was, the
    // key's press is also hidden from the current ImGui context for the rest of the frame.
    int consume(Key key, int mods, int ignored = MOD_SHIFT | MOD_ALT);
    // Whether this frame holds such a press, without removing it.
    bool has_press(Key key, int mods, int ignored = MOD_SHIFT | MOD_ALT) const;

  private:
    std::vector<KeyEvent> events_, pending_events_;
    std::vector<char32_t> chars_, pending_chars_;
};

// The UI thread's key queue, filled by the running window (or by a headless test context).
KeyQueue& frame_keys();

// Makes ImGui's widgets see no fresh press or repeat of `key` in the current frame (the key stays
// held). Does nothing without a current ImGui context.
void hide_key_from_imgui(Key key);

}  // namespace platform
