#include "repaint.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::mutex waker_mutex;
std::function<void()> waker;
std::thread::id loop_thread;

// The loop reads the scheduler after each frame before it sleeps, so a request made on its own
// thread needs no wake-up.
void wake() {
    std::lock_guard lock(waker_mutex);
    if (waker && std::this_thread::get_id() != loop_thread) waker();
}

}  // namespace

double clock_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RepaintScheduler::request_at(double at_s) {
    double cur = next_.load(std::memory_order_relaxed);
    while (at_s < cur && !next_.compare_exchange_weak(cur, at_s, std::memory_order_relaxed)) {
    }
}

void RepaintScheduler::begin_frame() { next_.store(NONE, std::memory_order_relaxed); }

bool RepaintScheduler::due(double now_s) const {
    return next_.load(std::memory_order_relaxed) <= now_s;
}

double RepaintScheduler::wait_s(double now_s, double max_wait_s) const {
    const double next = next_.load(std::memory_order_relaxed);
    if (next == NONE) return max_wait_s;
    return std::clamp(next - now_s, 0.0, max_wait_s);
}

RepaintScheduler& repaint_scheduler() {
    static RepaintScheduler scheduler;
    return scheduler;
}

void request_repaint() {
    repaint_scheduler().request_at(clock_s());
    wake();
}

void request_repaint_after(double delay_s) {
    if (!(delay_s > 0.0)) delay_s = 0.0;
    repaint_scheduler().request_at(clock_s() + delay_s);
    // The sleeping loop recomputes its wait from the scheduler when woken.
    wake();
}

void set_repaint_waker(std::function<void()> wake_fn) {
    std::lock_guard lock(waker_mutex);
    waker = std::move(wake_fn);
    loop_thread = waker ? std::this_thread::get_id() : std::thread::id();
}

}  // namespace platform
