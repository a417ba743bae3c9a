// Background work: a thread per job with a channel back to the UI thread, polled each frame
// without blocking; and a scoped parallel loop whose workers are joined before it returns.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "result.hpp"

namespace jobs_detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace jobs_detail

template <class T>
class Receiver;

// The sending end of a channel. Copies share the channel; the channel is disconnected for the
// receiver once every sender is gone and the queue is drained.
template <class T>
class Sender {
  public:
    Sender() = default;
    Sender(const Sender& o) : state_(o.state_) { add(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues a value; false (and the value dropped) when the receiver is gone.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }
    // True while a receiver may still take values.
    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }
    // Drops this sender now.
    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->ready.notify_all();
        state_.reset();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<jobs_detail::ChannelState<T>> s) : state_(std::move(s)) {
        add();
    }
    void add() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    std::shared_ptr<jobs_detail::ChannelState<T>> state_;
};

// The receiving end of a channel (one owner, typically the UI thread).
template <class T>
class Receiver {
  public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        state_ = std::move(o.state_);
        return *this;
    }
    ~Receiver() { close(); }

    // The oldest queued value, or none when nothing is queued. Never waits: when a sender holds
    // the lock at that instant, it returns none and the value comes at the next call.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex, std::try_to_lock);
        if (!lock.owns_lock() || state_->queue.empty()) return std::nullopt;
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        return v;
    }
    // Waits for a value; none once the channel is disconnected (for worker threads, never the
    // UI thread).
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        return v;
    }
    // Waits at most `timeout` for a value.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout,
                               [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        return v;
    }
    // True when every sender is gone and nothing is left to take (no value is ever lost: a
    // value sent before the last sender left is still taken first).
    bool disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }
    bool valid() const { return state_ != nullptr; }
    // Drops the receiving end; later sends fail.
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
        }
        state_.reset();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<jobs_detail::ChannelState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<jobs_detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<jobs_detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// Progress of a job, written by the job and read by the UI each frame.
struct JobProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    // done / total in 0..1; 0 while the total is unknown.
    double fraction() const {
        std::uint64_t t = total.load(std::memory_order_relaxed);
        std::uint64_t d = done.load(std::memory_order_relaxed);
        return t == 0 ? 0.0 : std::min(1.0, static_cast<double>(d) / static_cast<double>(t));
    }
};

// What a job's function gets: the channel to send results on, a stop request to honour, and the
// progress counters.
template <class T>
struct JobContext {
    Sender<Result<T>> tx;
    std::stop_token stop;
    JobProgress& progress;
};

// A running job, owned by the UI. Its results arrive on `rx`; the job ended when
// rx.disconnected(). Destroying it asks the job to stop and lets the thread finish on its own,
// so the UI never waits for it.
template <class T>
struct Job {
    Receiver<Result<T>> rx;
    std::shared_ptr<JobProgress> progress;
    std::jthread thread;

    Job() = default;
    Job(Job&&) noexcept = default;
    Job& operator=(Job&& o) noexcept {
        release();
        rx = std::move(o.rx);
        progress = std::move(o.progress);
        thread = std::move(o.thread);
        return *this;
    }
    ~Job() { release(); }

    void request_stop() { thread.request_stop(); }
    // Waits for the thread (tests and shutdown only).
    void join() {
        if (thread.joinable()) thread.join();
    }

  private:
    void release() {
        if (thread.joinable()) {
            // The receiver goes first: a job that sees the stop request can no longer send.
            rx.close();
            thread.request_stop();
            thread.detach();
        }
    }
};

// The failure text of a job that ended with an exception: "Erreur interne : {}" /
// "Internal error: {}" with the exception's text.
std::string internal_error_text(const std::exception_ptr& e);

// Starts `fn(JobContext<T>&)` on its own thread. When fn returns a Result<T> (or a T), that
// value is sent; when it returns void, it sends what it wants itself. Any exception that leaves
// fn (std::bad_alloc included) is caught and sent as the failure text above.
template <class T, class F>
Job<T> spawn_job(F fn) {
    auto [tx, rx] = make_channel<Result<T>>();
    Job<T> job;
    job.rx = std::move(rx);
    job.progress = std::make_shared<JobProgress>();
    job.thread = std::jthread([fn = std::move(fn), tx = std::move(tx),
                               progress = job.progress](std::stop_token st) mutable {
        JobContext<T> ctx{tx, st, *progress};
        try {
            using R = std::invoke_result_t<F&, JobContext<T>&>;
            if constexpr (std::is_void_v<R>) {
                fn(ctx);
            } else {
                tx.send(Result<T>(fn(ctx)));
            }
        } catch (...) {
            try {
                tx.send(Result<T>(fail(internal_error_text(std::current_exception()))));
            } catch (...) {
                // Out of memory even for the text: the receiver sees the channel close without a
                // result.
            }
        }
    });
    return job;
}

// The number of workers for n items: the processor count (1 when unknown), at most n and at
// most max_workers when that is not 0.
std::size_t worker_count(std::size_t n, std::size_t max_workers = 0);

// Runs fn(i) for every i in [0, n) on scoped workers, each taking one run of consecutive
// indices (chunk = ceil(n / workers)); returns when every worker has ended. The first exception
// thrown by fn is rethrown here after all workers are joined.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn,
                  std::size_t max_workers = 0);

// Runs fn(i) for every i in [0, n) on threads the process keeps for such loops (started on the
// first one: one fewer than the processors, at most 15) and on the calling thread, each index
// once, and returns when every call has ended. A loop made every frame thus starts no thread and
// allocates nothing. While another such loop is under way (another thread's, or fn's own), this
// one runs on the calling thread alone. fn must not throw.
void kept_workers_for_calls(std::size_t n, void (*call)(void* fn, std::size_t i), void* fn);
template <class F>
void kept_workers_for(std::size_t n, F&& fn) {
    kept_workers_for_calls(
        n, [](void* f, std::size_t i) { (*static_cast<std::remove_reference_t<F>*>(f))(i); },
        const_cast<void*>(static_cast<const void*>(&fn)));
}

// Calls fn(first, end) over runs of consecutive items of [0, count) on all cores, one run per
// worker; `cost` is an item's size (samples, cells), so that a job under 65,536 of them in all
// stays on the calling thread.
template <class Fn>
void for_each_run(std::size_t count, std::size_t cost, Fn&& fn) {
    constexpr std::size_t kPerWorker = std::size_t{1} << 16;
    const std::size_t by_work = std::max<std::size_t>(count * cost / kPerWorker, 1);
    const std::size_t workers = worker_count(count, by_work);
    if (workers <= 1) {
        fn(std::size_t{0}, count);
        return;
    }
    parallel_for(workers,
                 [&](std::size_t w) { fn(count * w / workers, count * (w + 1) / workers); });
}

// Runs fn(i) for every i in [0, n) on scoped workers that each take the next index nobody has
// taken yet, so that items of very different cost spread evenly (number them largest first);
// returns when every worker has ended. Exceptions as parallel_for.
void parallel_queue(std::size_t n, const std::function<void(std::size_t)>& fn,
                    std::size_t max_workers = 0);
