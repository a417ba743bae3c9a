// When the window loop must draw again without new input: at once, or after a delay (a background
// job's progress, a blinking caret). Requests come from any thread and wake the sleeping loop.
#pragma once

#include <atomic>
#include <functional>
#include <limits>

namespace platform {

// Seconds on a steady clock, the time base of every repaint request.
double clock_s();

// The earliest frame wanted by the requests made since the last frame began. A frame satisfies
// every request made before it starts, so code that needs frames regularly asks again in each.
class RepaintScheduler {
  public:
    // Any thread: a frame is wanted at `at_s` (clock_s time) or sooner; the earliest request wins.
    void request_at(double at_s);
    // UI thread, when a frame starts: the requests made so far are satisfied.
    void begin_frame();
    // UI thread: whether a wanted frame is due at `now_s`.
    bool due(double now_s) const;
    // UI thread: how long the loop may sleep at `now_s` before a wanted frame is due (0 when one is
    // due already, `max_wait_s` when none is wanted).
    double wait_s(double now_s, double max_wait_s) const;

  private:
    static constexpr double NONE = std::numeric_limits<double>::infinity();
    std::atomic<double> next_{NONE};
};

// The process's scheduler, read by the running window loop.
RepaintScheduler& repaint_scheduler();

// Asks for a new frame as soon as possible, or after `delay_s` seconds; callable from any thread.
// Without a running window the request only waits in the scheduler.
void request_repaint();
void request_repaint_after(double delay_s);

// The running window loop installs, from its own thread, the function that wakes it from its wait
// (an empty value when it stops); callers of request_repaint never race with that change.
void set_repaint_waker(std::function<void()> wake);

}  // namespace platform
