// Runs one step of a test in a child process of its own, with a bound on the memory it may add
// (its peak address space: what it touches and what it only reserves) and a time-out: a reader that
// reserves far more than its input can hold, or loops without end, then fails that step, instead of
// passing by luck (its allocation failed or was never touched) or holding the whole test run. The
// bound is watched, not a speed assertion: the time-out is generous and only stops a step that
// would never end.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace bounded {

struct Limits {
    std::uint64_t memory_bytes = std::uint64_t{256} << 20;  // address space the step may add
    unsigned timeout_s = 60;
};

struct Outcome {
    bool finished = false;          // the step returned
    int result = 0;                 // what it returned (0 to 255)
    int signal = 0;                 // the signal that ended the child, else 0
    std::uint64_t added_bytes = 0;  // growth of the child's peak address space over the step
};

namespace detail {

// A size line of /proc/self/status ("VmPeak:", "VmSize:"), in bytes; 0 when it cannot be read.
inline std::uint64_t status_bytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t kib = 0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0) {
            kib = std::strtoull(line + n, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace detail

// Forks, runs `step` in the child and collects what it returned and what it took. In the child
// the address space is also capped well above the bound (8 times it; not under the address
// sanitizer, whose shadow memory needs the room), so that a step that touches what it reserves
// cannot take the machine's memory.
inline Outcome run(const std::function<int()>& step, Limits limits = {}) {
    Outcome out;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return out;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return out;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (!detail::kAddressSanitizer) {
            const std::uint64_t cap = detail::status_bytes("VmSize:") + 8 * limits.memory_bytes;
            const rlimit r{cap, cap};
            ::setrlimit(RLIMIT_AS, &r);
        }
        ::alarm(limits.timeout_s);
        const std::uint64_t before = detail::status_bytes("VmPeak:");
        const int result = step();
        const std::uint64_t after = detail::status_bytes("VmPeak:");
        const std::uint64_t report[2] = {static_cast<std::uint64_t>(result & 255),
                                         after > before ? after - before : 0};
        const ssize_t written = ::write(fds[1], report, sizeof report);
        ::_exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::uint64_t report[2] = {0, 0};
    ssize_t got = 0;
    while ((got = ::read(fds[0], report, sizeof report)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == sizeof report) {
        out.finished = true;
        out.result = static_cast<int>(report[0]);
        out.added_bytes = report[1];
    }
    return out;
}

// The outcome as a test reads it: returned `expected`, within the memory bound, in time.
inline ::testing::AssertionResult within(const Outcome& o, int expected, Limits limits = {}) {
    if (o.signal == SIGALRM)
        return ::testing::AssertionFailure()
               << "still running after " << limits.timeout_s << " s (stopped)";
    if (o.signal != 0)
        return ::testing::AssertionFailure()
               << "ended by signal " << o.signal << " (" << strsignal(o.signal) << ")";
    if (!o.finished) return ::testing::AssertionFailure() << "the child did not report";
    if (o.added_bytes > limits.memory_bytes)
        return ::testing::AssertionFailure()
               << "reserved " << (o.added_bytes >> 20) << " MiB, more than the "
               << (limits.memory_bytes >> 20) << " MiB allowed";
    if (o.result != expected)
        return ::testing::AssertionFailure() << "returned " << o.result << ", not " << expected;
    return ::testing::AssertionSuccess();
}

}  // namespace bounded
