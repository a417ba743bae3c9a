/*
 * Splits index ranges over threads in three ways and turns a caught exception into a message.
 * parallel_for cuts the range into fixed runs on fresh threads, and parallel_queue builds on it by
 * running one draining loop per worker over a shared counter. kept_workers_for_calls instead hands
 * the loop to a process-wide KeptWorkers, whose sleeping threads wake on a new generation number.
 * In each case the calling thread works too, and the call returns once the loop's work is over.
 */
#include "jobs.hpp"

#include <system_error>

#include "i18n.hpp"

std::string internal_error_text(const std::exception_ptr& e) {
    std::string what;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
        what = tr("exception inconnue", "unknown exception");
    }
    return trf("Erreur interne : {}", "Internal error: {}", what);
}

std::size_t worker_count(std::size_t n, std::size_t max_workers) {
    std::size_t procs = std::thread::hardware_concurrency();
    if (procs == 0) procs = 1;
    std::size_t w = std::min(n, procs);
    if (max_workers != 0) w = std::min(w, max_workers);
    return w;
}

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn,
                  std::size_t max_workers) {
    // worker_count gives 0 for n = 0, which would make the chunk division below divide by zero.
    if (n == 0) return;
    const std::size_t workers = worker_count(n, max_workers);
    // Rounded up so the runs cover everything: n = 10 with 4 workers gives chunk 3, so threads get
    // [0,3), [3,6), [6,9) and the caller [9,10).
    const std::size_t chunk = (n + workers - 1) / workers;

    std::mutex error_mutex;
    std::exception_ptr first_error;
    auto run = [&](std::size_t begin, std::size_t end) {
        try {
            for (std::size_t i = begin; i < end; ++i) fn(i);
        } catch (...) {
            std::lock_guard lock(error_mutex);
            // A throw abandons the rest of its own run only; the other runs go on to their end.
            if (!first_error) first_error = std::current_exception();
        }
    };

    // The calling thread takes the last run itself.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    std::size_t begin = 0;
    while (begin + chunk < n) {
        try {
            threads.emplace_back(run, begin, begin + chunk);
        } catch (const std::system_error&) {
            run(begin, begin + chunk);  // no thread to be had: do that run here
        }
        begin += chunk;
    }
    run(begin, n);
    for (auto& t : threads) t.join();
    if (first_error) std::rethrow_exception(first_error);
}

namespace {

// The threads of kept_workers_for, and the loop they are given.
class KeptWorkers {
  public:
    KeptWorkers() {
        const unsigned procs = std::thread::hardware_concurrency();
        const std::size_t count = procs > 1 ? std::min<std::size_t>(procs - 1, 15) : 0;
        threads_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;  // fewer threads: the calling thread does the rest
            }
        }
    }
    ~KeptWorkers() {
        {
            const std::lock_guard lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
    }

    // False when another loop is under way (the caller then runs its own alone).
    bool run(std::size_t n, void (*call)(void*, std::size_t), void* fn) {
        const std::unique_lock busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || threads_.empty()) return false;
        {
            std::unique_lock lock(m_);
            // A thread still holding the last loop's call leaves it first.
            idle_.wait(lock, [&] { return active_ == 0; });
            loop_ = {call, fn, n};
            next_.store(0, std::memory_order_relaxed);
            done_.store(0, std::memory_order_relaxed);
            ++generation_;
        }
        wake_.notify_all();
        take(loop_);
        std::unique_lock lock(m_);
        // Waiting for active_ as well as done_ keeps the counters still until woken threads have
        // left take().
        idle_.wait(lock, [&] { return done_.load() == n && active_ == 0; });
        return true;
    }

  private:
    struct Loop {
        void (*call)(void*, std::size_t) = nullptr;
        void* fn = nullptr;
        std::size_t n = 0;
    };

    // Calls the loop's next indices until none is left.
    void take(const Loop& loop) {
        for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < loop.n;) {
            loop.call(loop.fn, i);
            if (done_.fetch_add(1) + 1 == loop.n) {
                // Taking m_ before notifying closes the gap between the waiter's test of done_ and
                // its sleep, where the wake-up would be lost.
                const std::lock_guard lock(m_);
                idle_.notify_all();
            }
        }
    }

    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            Loop loop;
            {
                std::unique_lock lock(m_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                // Remembering the generation makes a thread join each published loop at most once.
                seen = generation_;
                loop = loop_;
                ++active_;
            }
            take(loop);
            const std::lock_guard lock(m_);
            if (--active_ == 0) idle_.notify_all();
        }
    }

    std::mutex busy_;
    std::mutex m_;
    std::condition_variable wake_, idle_;
    Loop loop_;
    std::uint64_t generation_ = 0;
    std::size_t active_ = 0;
    bool stop_ = false;
    std::atomic<std::size_t> next_{0}, done_{0};
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

void kept_workers_for_calls(std::size_t n, void (*call)(void*, std::size_t), void* fn) {
    if (n == 0) return;
    static KeptWorkers workers;
    if (n > 1 && workers.run(n, call, fn)) return;
    for (std::size_t i = 0; i < n; ++i) call(fn, i);
}

void parallel_queue(std::size_t n, const std::function<void(std::size_t)>& fn,
                    std::size_t max_workers) {
    std::atomic<std::size_t> next{0};
    // Here parallel_for's index is just a worker number. If a thread cannot start, its call runs
    // on the calling thread and drains the queue there.
    parallel_for(worker_count(n, max_workers), [&](std::size_t) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
    });
}
