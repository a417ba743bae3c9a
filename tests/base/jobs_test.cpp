/*
 * Checks the background work layer: channels that close when their last sender is gone, jobs that
 * run a callable on another thread and deliver its results through such a channel, and the index
 * loops parallel_for and kept_workers_for. Most job tests collect their results with drain, which
 * polls until the channel reads closed and then joins. The loops are judged by atomic counters per
 * index, read once the call has returned, so a call that came back before its workers were done
 * would show up too.
 */
#include "jobs.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <set>
#include <stdexcept>

#include "i18n.hpp"

namespace {

using namespace std::chrono_literals;

// The destructor does the restoring because a failed ASSERT_ macro returns from the test at once
// and would skip a store at the end.
class LangGuard {
  public:
    explicit LangGuard(std::uint8_t lang) : old_(LANG.load()) { LANG.store(lang); }
    ~LangGuard() { LANG.store(old_); }

  private:
    std::uint8_t old_;
};

// Polls as the UI does, a frame at a time, until the job's channel closes.
template <class T>
std::vector<Result<T>> drain(Job<T>& job) {
    std::vector<Result<T>> got;
    // The bound makes a channel that never closes fail the expectation below after about five
    // seconds, instead of polling forever.
    for (int frame = 0; frame < 5000; ++frame) {
        while (auto v = job.rx.try_recv()) got.push_back(std::move(*v));
        // Asked after the queue has been emptied. A value that arrives in between keeps
        // disconnected() false, so the next frame picks it up.
        if (job.rx.disconnected()) break;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(job.rx.disconnected());
    job.join();
    return got;
}

TEST(Channel, OrderDisconnectionAndClosedReceiver) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_FALSE(rx.try_recv());
    EXPECT_FALSE(rx.disconnected());
    EXPECT_TRUE(tx.send(1));
    Sender<int> copy = tx;
    EXPECT_TRUE(copy.send(2));
    tx.reset();
    EXPECT_FALSE(rx.disconnected()) << "a copy still sends";
    EXPECT_TRUE(copy.send(3));
    copy.reset();
    // Values sent before the last sender left are still taken before the channel reads closed.
    EXPECT_FALSE(rx.disconnected());
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), 3);
    EXPECT_FALSE(rx.try_recv());
    EXPECT_TRUE(rx.disconnected());
    // With no sender left and nothing queued, the blocking recv must return empty at once; waiting
    // here would hang the test.
    EXPECT_FALSE(rx.recv());

    auto [tx2, rx2] = make_channel<std::string>();
    EXPECT_TRUE(tx2.receiver_alive());
    rx2.close();
    EXPECT_FALSE(tx2.receiver_alive());
    EXPECT_FALSE(tx2.send("dropped"));
}

TEST(Channel, BlockingReceiveOnWorkers) {
    auto [tx, rx] = make_channel<int>();
    // The sender is moved into the thread, so it goes away with the lambda and ends the loop
    // below. A copy left in the test would keep the channel open and recv waiting.
    std::jthread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 1000; ++i) tx.send(i);
    });
    int expected = 0;
    while (auto v = rx.recv()) EXPECT_EQ(*v, expected++);
    EXPECT_EQ(expected, 1000);
    EXPECT_FALSE(rx.recv_for(1ms));
}

TEST(Jobs, TryRecvNeverWaitsForTheJob) {
    std::latch release(1);
    auto job = spawn_job<int>([&](JobContext<int>&) {
        release.wait();
        return 42;
    });
    // The job is parked: polling gives nothing at once, again and again, and the job is alive.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(job.rx.try_recv());
    EXPECT_FALSE(job.rx.disconnected());
    release.count_down();
    auto got = drain(job);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(*got[0], 42);
}

TEST(Jobs, StreamsValuesAndProgress) {
    // The callable returns nothing, so the four results are just what it sent: three strings and a
    // failure, which travels as an ordinary item.
    auto job = spawn_job<std::string>([](JobContext<std::string>& ctx) {
        ctx.progress.total = 3;
        for (int i = 0; i < 3; ++i) {
            ctx.tx.send(std::to_string(i));
            ctx.progress.done = static_cast<std::uint64_t>(i + 1);
        }
        ctx.tx.send(fail("last one failed"));
    });
    auto got = drain(job);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(*got[0], "0");
    EXPECT_EQ(*got[2], "2");
    EXPECT_FALSE(got[3]);
    EXPECT_EQ(got[3].error(), "last one failed");
    EXPECT_EQ(job.progress->fraction(), 1.0);
}

TEST(Jobs, ExceptionsBecomeAFailureText) {
    struct Case {
        const char* name;
        std::function<int(JobContext<int>&)> fn;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"runtime error", [](JobContext<int>&) -> int { throw std::runtime_error("boom"); },
         "Erreur interne : boom", "Internal error: boom"},
        {"out of memory",
         [](JobContext<int>&) -> int {
             throw std::bad_alloc();  // what a hostile count brings
         },
         "Erreur interne : std::bad_alloc", "Internal error: std::bad_alloc"},
        {"not a std::exception", [](JobContext<int>&) -> int { throw 7; },
         "Erreur interne : exception inconnue", "Internal error: unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint8_t lang : {0, 1}) {
            // The guard covers both the start of the job and the draining, so the language holds
            // whenever the failure text is built.
            LangGuard guard(lang);
            auto job = spawn_job<int>(c.fn);
            auto got = drain(job);
            ASSERT_EQ(got.size(), 1u);
            ASSERT_FALSE(got[0]);
            EXPECT_EQ(got[0].error(), lang == 1 ? c.en : c.fr);
        }
    }
}

TEST(Jobs, DroppingAJobAsksItToStopWithoutWaiting) {
    // The flag is shared with the job by value, since the callable may still be running after the
    // block has destroyed its handle.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        auto job = spawn_job<int>([finished](JobContext<int>& ctx) {
            while (!ctx.stop.stop_requested()) std::this_thread::sleep_for(1ms);
            // The receiver is gone by now: sending fails quietly.
            EXPECT_FALSE(ctx.tx.send(1));
            finished->store(true);
        });
        std::this_thread::sleep_for(5ms);
    }
    for (int i = 0; i < 5000 && !finished->load(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(finished->load());
}

TEST(ParallelFor, VisitsEachIndexOnceInConsecutiveRuns) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        for (std::size_t max_workers : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " max=" << max_workers);
            std::vector<std::atomic<int>> hits(n);
            std::vector<std::thread::id> who(n);
            parallel_for(
                n,
                [&](std::size_t i) {
                    hits[i].fetch_add(1);
                    who[i] = std::this_thread::get_id();
                },
                max_workers);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(hits[i].load(), 1);
            // Each worker took one run of consecutive indices.
            std::set<std::thread::id> seen;
            for (std::size_t i = 0; i < n; ++i) {
                // A change of thread between neighbours starts a new run. If insert finds the
                // thread already there, that worker came back for a second run.
                if (i == 0 || who[i] != who[i - 1]) {
                    EXPECT_TRUE(seen.insert(who[i]).second);
                }
            }
            EXPECT_EQ(seen.size(), worker_count(n, max_workers));
        }
    }
}

TEST(ParallelFor, RethrowsAfterJoiningEveryWorker) {
    std::atomic<int> done{0};
    // This is the run length, rounded up. With four workers it is (64 + 3) / 4 = 16: the failing
    // run finishes indices 0 to 4, the other three runs 48, so 64 - 16 + 5 = 53 calls are counted.
    const int chunk = static_cast<int>((64 + worker_count(64, 4) - 1) / worker_count(64, 4));
    EXPECT_THROW(parallel_for(
                     64,
                     [&](std::size_t i) {
                         if (i == 5) throw std::runtime_error("bad blob");
                         // The delay keeps the other runs busy when index 5 throws, so a rethrow
                         // before the join would leave the count too low.
                         std::this_thread::sleep_for(100us);
                         done.fetch_add(1);
                     },
                     4),
                 std::runtime_error);
    // The failing run stops at its throw; the other runs all completed before the rethrow.
    EXPECT_EQ(done.load(), 64 - chunk + 5);
}

TEST(ParallelFor, WorkerCount) {
    EXPECT_EQ(worker_count(0), 0u);
    EXPECT_EQ(worker_count(1), 1u);
    EXPECT_EQ(worker_count(5, 2), 2u);
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of one.
    EXPECT_EQ(worker_count(1000), std::max(1u, std::thread::hardware_concurrency()));
}

// The kept workers call every index once and return only when all calls have ended, loop after
// loop; a loop asked for while another runs (from within it, or from another thread at once) is
// done too, on its caller alone when it must be.
TEST(KeptWorkers, EveryIndexOnceLoopAfterLoopNestedAndFromTwoThreads) {
    for (int loop = 0; loop < 200; ++loop) {
        // The size goes through 0 to 12, so empty loops are covered too.
        const std::size_t n = static_cast<std::size_t>(loop % 13);
        std::vector<std::atomic<int>> hits(n);
        kept_workers_for(n, [&](std::size_t i) {
            // Delays of 0, 20 or 40 microseconds by index make the calls end out of order, which
            // would expose a return before the last one.
            std::this_thread::sleep_for(std::chrono::microseconds(i % 3 * 20));
            hits[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << loop << " " << i;
    }
    // Nested: the inner loops run while the outer one holds the workers.
    std::vector<std::atomic<int>> inner(8 * 5);
    kept_workers_for(8, [&](std::size_t i) {
        kept_workers_for(5, [&](std::size_t j) { inner[i * 5 + j].fetch_add(1); });
    });
    for (const auto& h : inner) EXPECT_EQ(h.load(), 1);
    // Two threads at once, many times.
    std::vector<std::atomic<int>> a(6 * 300), b(7 * 300);
    std::thread other([&] {
        for (std::size_t k = 0; k < 300; ++k)
            kept_workers_for(7, [&](std::size_t i) { b[k * 7 + i].fetch_add(1); });
    });
    for (std::size_t k = 0; k < 300; ++k)
        kept_workers_for(6, [&](std::size_t i) { a[k * 6 + i].fetch_add(1); });
    other.join();
    for (const auto& h : a) EXPECT_EQ(h.load(), 1);
    for (const auto& h : b) EXPECT_EQ(h.load(), 1);
}

}  // namespace

