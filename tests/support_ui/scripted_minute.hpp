// The scripted minute of play over every window open in one tab (every_window.hpp), as the
// benchmark of the whole frame and the allocation test drive it through the windowless harness:
// the cursor moves every frame as while playing (20 s of the session a second at 60 frames a
// second, wrapping at the session's end) with the pointer sweeping over the first time window,
// every `zoom_every` frames a wheel notch over the next window in turn (in and out by turns), and
// the Down key (the next lap) half-way.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>

#include "app/mod.hpp"
#include "platform/gui/keys.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "windows/plot_window.hpp"

namespace scripted_minute {

inline constexpr int kFrames = 3600;
inline constexpr int kZoomEvery = 100;

// Where the wheel zooms window `w`: inside its pane, below its title row (from the last frame's
// texts; none before the window has drawn its title).
inline std::optional<ImVec2> body_point(const test_ui::HeadlessUi& ui, const PlotWindow& w) {
    const test_ui::DrawnText* t = ui.find_text(w.title);
    if (!t) return std::nullopt;
    return ImVec2{t->pos.x + 60.0f, t->pos.y + 70.0f};
}

class Script {
  public:
    // Over `app` drawn by `ui`, on a session of `seconds`, for a script of `frames` frames.
    Script(App& app, test_ui::HeadlessUi& ui, double seconds, int frames = kFrames,
           int zoom_every = kZoomEvery)
        : app_(app),
          ui_(ui),
          seconds_(seconds),
          frames_(frames),
          zoom_every_(zoom_every),
          t0_(app.workspace.cursor_time) {}

    int frames() const { return frames_; }
    // Whether frame `i` zooms a window or changes the lap.
    bool zooms(int i) const { return i % zoom_every_ == zoom_every_ / 2; }
    bool changes_lap(int i) const { return i == frames_ / 2; }
    // How many zooms the script has made so far.
    std::size_t zoomed() const { return zoomed_; }

    // Feeds the input of frame `i`, before it runs.
    void before_frame(int i) {
        app_.set_cursor_time(std::fmod(t0_ + i * (20.0 / 60.0), seconds_));
        const auto& ws = app_.workspace.plot_windows;
        if (!ws.empty()) {
            if (auto p = body_point(ui_, ws.front()))
                ui_.mouse_move({p->x + static_cast<float>(i % 120), p->y});
        }
        if (zooms(i) && !ws.empty()) {
            const bool in = zoomed_ % 2 == 0;
            const PlotWindow& w = ws[zoomed_++ % ws.size()];
            if (auto p = body_point(ui_, w)) {
                ui_.mouse_move(*p);
                ui_.wheel(in ? 1.0f : -1.0f);
            }
        }
        if (changes_lap(i)) ui_.press_key(platform::Key::Down);
    }

  private:
    App& app_;
    test_ui::HeadlessUi& ui_;
    double seconds_;
    int frames_;
    int zoom_every_;
    double t0_;
    std::size_t zoomed_ = 0;
};

}  // namespace scripted_minute
