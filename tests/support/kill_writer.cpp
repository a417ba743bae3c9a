/*
 * Runs a writer in forked children, ends them at chosen or random moments, and judges from the
 * parent what each one left on disk. One undisturbed run comes first, because its step count,
 * duration and resulting bytes set the kill steps, the range of the random delays and the content
 * later checks compare with. Every further round resets the file, runs one child and checks the
 * folder, in that order. Parent and child talk over two pipes: one byte says the write is about to
 * start, an int at the end gives the steps counted.
 */
#include "tests/support/kill_writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "base/files.hpp"

namespace fs = std::filesystem;

namespace kill_test {

namespace {

using Clock = std::chrono::steady_clock;

// An absent file gives nullopt and an empty one an empty vector, so a comparison can tell a lost
// file from a truncated one.
std::optional<std::vector<char>> contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename());
    return out;
}

// The child's side: the hook counts the steps of the write, or kills the child at one of them.
int g_kill_at = -1;
int g_steps = 0;

// The count is compared before it is raised, so steps are numbered from 0: with g_kill_at 2 the
// third call kills the child. With -1 no call matches and the hook only counts. SIGKILL cannot be
// caught, so no destructor or cleanup of the writer runs after it.
void on_step(FileWriteStep) {
    if (g_steps++ == g_kill_at) ::raise(SIGKILL);
}

struct Child {
    pid_t pid = -1;
    int status = 0;
    int steps = 0;
    Clock::duration took{};
};

void write_all(int fd, const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = ::write(fd, c, n);
        if (w <= 0) return;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
}

// False means the pipe ended or failed before n bytes came, which is how the parent notices a
// child that died without reporting.
bool read_all(int fd, void* p, std::size_t n) {
    char* c = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t r = ::read(fd, c, n);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The processes of the session `sid` that have not ended (a zombie counts as ended).
std::vector<pid_t> running_in_session(pid_t sid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one: in "42 (a) b) S 1 42 42" the state S starts two
        // characters after it.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        long ppid = 0, pgrp = 0, session = 0;
        if (!(fields >> state >> ppid >> pgrp >> session)) continue;
        if (session == sid && state != 'Z') out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// Waits for what a writer's child started to end by itself; fails naming what is left after a
// minute (and ends it, so that the next child starts alone).
void wait_for_session(pid_t sid) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    std::vector<pid_t> left;
    while (!(left = running_in_session(sid)).empty() && Clock::now() < until) {
        ::usleep(5000);
    }
    for (pid_t p : left) {
        ADD_FAILURE() << "process " << p << " started by the writer is left running";
        ::kill(p, SIGKILL);
    }
}

// Starts a child that writes; `kill_at` is the hook step it dies at (-1: none), `delay` the time
// after which this process signals it (none: it is left to end).
Child run_child(const Writer& w, int kill_at, std::optional<Clock::duration> delay, int signal) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // Text still buffered here would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::close(ready[0]);
        ::close(done[0]);
        // Set after the fork, so the step to die at and the count change only in the child's copy
        // of the globals.
        g_kill_at = kill_at;
        g_steps = 0;
        set_file_write_hook(&on_step);
        const char go = 1;
        write_all(ready[1], &go, 1);
        try {
            w.write();
        } catch (...) {
            ::_exit(3);
        }
        set_file_write_hook(nullptr);
        write_all(done[1], &g_steps, sizeof g_steps);
        ::_exit(::testing::Test::HasFailure() ? 4 : 0);
    }
    ::close(ready[1]);
    ::close(done[1]);
    Child c;
    c.pid = pid;
    char go = 0;
    const bool started = read_all(ready[0], &go, 1);
    const Clock::time_point t0 = Clock::now();
    // The delay starts at the child's byte, so the fork and setup do not use it up. The child is
    // reaped only further down, so its pid still names it even if it has already ended, and a late
    // signal leaves its exit status as it was.
    if (started && delay) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*delay).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (::nanosleep(&ts, &ts) != 0) {
        }
        ::kill(pid, signal);
    }
    if (!read_all(done[0], &c.steps, sizeof c.steps)) c.steps = -1;
    while (::waitpid(pid, &c.status, 0) < 0 && errno == EINTR) {
    }
    c.took = Clock::now() - t0;
    // The child's setsid made its pid the session id, so the programs it started can be found even
    // after it is gone.
    wait_for_session(pid);
    ::close(ready[0]);
    ::close(done[0]);
    return c;
}

bool killed(const Child& c) { return WIFSIGNALED(c.status); }
bool ended(const Child& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0; }

struct Expect {
    const Writer& w;
    std::optional<std::vector<char>> before;
    std::optional<std::vector<char>> after;
    std::set<std::string> others;  // the folder's other names before any write

    // What a killed or finished child left, then the program's next open of the file.
    void check(const std::string& when) const {
        SCOPED_TRACE(when);
        const auto now = contents(w.file);
        // An absent file equals `before` when the reset left none, so a kill before a new file
        // appears passes.
        const bool whole_new = w.whole ? now && now != before && w.whole(*now) : now == after;
        EXPECT_TRUE(now == before || whole_new)
            << (now ? "the file holds neither the previous bytes nor the new ones whole"
                    : "the file is gone");
        w.open();
        std::set<std::string> left = names_in(w.file.parent_path());
        left.erase(w.file.filename());
        for (const std::string& n : left) {
            EXPECT_TRUE(others.contains(n)) << n << " is left in the folder after the open";
        }
    }
};

}  // namespace

Report kill_while_writing(const Writer& w) {
    Report r;
    w.reset();
    Expect e{w, contents(w.file), std::nullopt, {}};
    e.others = names_in(w.file.parent_path());
    e.others.erase(w.file.filename());

    // One whole write: its steps, its time and the bytes it leaves.
    const Child whole = run_child(w, -1, std::nullopt, 0);
    EXPECT_TRUE(ended(whole)) << "the writer did not end its write (status " << whole.status << ")";
    // Without a complete first run there is no step count, time or content to measure the kills
    // against, so the report goes back with zeros.
    if (!ended(whole)) return r;
    r.steps = whole.steps;
    e.after = contents(w.file);
    EXPECT_TRUE(e.after.has_value()) << "the write left no file";
    EXPECT_NE(e.after, e.before) << "the write must change the file for the kills to tell";
    e.check("after a whole write");
    if (w.hook_steps) {
        EXPECT_GE(r.steps, 3) << "the write went through no replacement with its steps";
    }

    for (int k = 0; w.hook_steps && k < r.steps; ++k) {
        w.reset();
        const Child c = run_child(w, k, std::nullopt, 0);
        EXPECT_TRUE(killed(c)) << "step " << k << " of " << r.steps << ": status " << c.status;
        r.step_kills += killed(c);
        e.check("killed at step " + std::to_string(k) + " of " + std::to_string(r.steps));
    }

    // Signals at random moments within the time one write takes.
    std::mt19937_64 rng(0x5eed ^ static_cast<std::uint64_t>(r.steps));
    const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(whole.took);
    std::uniform_int_distribution<std::int64_t> pick(0, std::max<std::int64_t>(span.count(), 1));
    for (int i = 0; i < w.timed_kills; ++i) {
        w.reset();
        const auto delay = std::chrono::nanoseconds(pick(rng));
        // Every third child gets SIGTERM, which a program can handle, and the others SIGKILL: of
        // 24 children, 8 and 16.
        const Child c = run_child(w, -1, delay, i % 3 == 2 ? SIGTERM : SIGKILL);
        // A delay near the measured span can outlast this write, so a child that ended cleanly
        // passes too; an exit code of 3 or 4 does not.
        EXPECT_TRUE(killed(c) || ended(c)) << "status " << c.status;
        r.timed_kills += killed(c);
        r.completed += ended(c);
        e.check("signalled after " + std::to_string(delay.count()) + " ns");
    }
    std::printf("%s: killed at each of %d steps; %d signalled mid-write, %d after it\n",
                w.file.filename().c_str(), w.hook_steps ? r.steps : 0, r.timed_kills, r.completed);
    return r;
}

}  // namespace kill_test
