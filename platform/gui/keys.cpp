#include "keys.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace platform {

namespace {

bool matches(const KeyEvent& e, Key key, int mods, int ignored) {
    const int mask = MOD_ALL & ~ignored;
    return e.pressed() && e.key == key && (e.mods & mask) == (mods & mask);
}

}  // namespace

void KeyQueue::push_key(int glfw_key, int glfw_action, int mods) {
    if (glfw_key < 0) return;
    KeyAction action = glfw_action == 0   ? KeyAction::Release
                       : glfw_action == 2 ? KeyAction::Repeat
                                          : KeyAction::Press;
    push_key(static_cast<Key>(glfw_key), action, mods);
}

void KeyQueue::push_key(Key key, KeyAction action, int mods) {
    pending_events_.push_back({key, action, mods & MOD_ALL});
}

void KeyQueue::push_char(char32_t code_point) { pending_chars_.push_back(code_point); }

void KeyQueue::begin_frame() {
    events_.swap(pending_events_);
    pending_events_.clear();
    chars_.swap(pending_chars_);
    pending_chars_.clear();
}

void KeyQueue::clear() {
    events_.clear();
    pending_events_.clear();
    chars_.clear();
    pending_chars_.clear();
}

int KeyQueue::consume(Key key, int mods, int ignored) {
    const auto before = events_.size();
    std::erase_if(events_, [&](const KeyEvent& e) { return matches(e, key, mods, ignored); });
    const int removed = static_cast<int>(before - events_.size());
    if (removed > 0) hide_key_from_imgui(key);
    return removed;
}

bool KeyQueue::has_press(Key key, int mods, int ignored) const {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const KeyEvent& e) { return matches(e, key, mods, ignored); });
}

KeyQueue& frame_keys() {
    static KeyQueue queue;
    return queue;
}

void hide_key_from_imgui(Key key) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    const int k = static_cast<int>(key);
    ImGuiIO& io = ImGui::GetIO();
    if (k < 0 || k >= IM_ARRAYSIZE(io.KeysDownDuration)) return;
    // ImGui 1.86 sees a press when the held time is exactly 0, and repeats once the held time
    // passes the repeat delay. A held time just above 0 shows neither; it grows from there in the
    // next frames, so a key still held starts repeating again after the usual delay.
    float& held = io.KeysDownDuration[k];
    if (held < 0.0f) return;
    held = FLT_MIN;
    io.KeysDownDurationPrev[k] = held;
}

}  // namespace platform
