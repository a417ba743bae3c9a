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
    if (n == 0) return;
    const std::size_t workers = worker_count(n, max_workers);
    const std::size_t chunk = (n + workers - 1) / workers;

    std::mutex error_mutex;
    std::exception_ptr first_error;
    auto run = [&](std::size_t begin, std::size_t end) {
        try {
            for (std::size_t i = begin; i < end; ++i) fn(i);
        } catch (...) {
            std::lock_guard lock(error_mutex);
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

void parallel_queue(std::size_t n, const std::function<void(std::size_t)>& fn,
                    std::size_t max_workers) {
    std::atomic<std::size_t> next{0};
    parallel_for(worker_count(n, max_workers), [&](std::size_t) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
    });
}
