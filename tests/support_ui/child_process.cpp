/*
 * Starts programs through posix_spawnp and reaps them, either to the end with captured output or
 * in the background under an owning object. Both ways go through spawn(), which builds the
 * environment and descriptors and gives back a pid or -1. run_process() then reads two pipes until
 * both end or the deadline passes, while ChildProcess polls with waitpid and keeps the decoded
 * status. A pid may be waited for successfully just once, so exit_code_ marks a child as already
 * reaped.
 */
#include "tests/support_ui/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace test_ui {

namespace {

using Clock = std::chrono::steady_clock;

// Parent entries named in env are left out before the overrides go in, so a parent with HOME=/a
// and an override HOME=/b gives just HOME=/b. An entry without an equals sign counts as a name in
// full.
std::vector<std::string> child_environment(const EnvOverrides& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : env) replaced = replaced || k == name;
        if (!replaced) out.push_back(std::move(entry));
    }
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until the spawn call returns. The closing null is what ends argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Starts the child with the given descriptors as its 1, 2 and 3 (-1: 1 and 2 go to /dev/null,
// 3 is not given).
pid_t spawn(const std::vector<std::string>& argv, const EnvOverrides& env, int out_fd, int err_fd,
            int extra_fd) {
    // Copies, because the spawn call wants writable char pointers. argv needs at least one
    // element, as args[0] names the program.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = child_environment(env);
    auto arg_p = pointers(args);
    auto env_p = pointers(envs);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        // The duplicate made by dup2 has no close-on-exec flag, so it outlives the exec while the
        // original closes there.
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (err_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    int moved_fd = -1;
    if (extra_fd == 3) {
        // dup2 onto itself would keep its close-on-exec flag: hand over a copy instead.
        moved_fd = fcntl(extra_fd, F_DUPFD_CLOEXEC, 10);
        extra_fd = moved_fd;
    }
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a stray terminal signal aimed at the test does not reach it first.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, arg_p.data(), env_p.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (moved_fd >= 0) close(moved_fd);
    return rc == 0 ? pid : -1;
}

}  // namespace

ProcessOutput run_process(const std::vector<std::string>& argv, const EnvOverrides& env,
                          double timeout_s) {
    ProcessOutput result;
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    const pid_t pid = spawn(argv, env, out_pipe[1], err_pipe[1], -1);
    // The parent must drop its write ends, or the reads below would never meet the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid <= 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }
    result.started = true;

    const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_s);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    while (open_fds > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // An interrupted poll goes round again with the time left worked out anew, so signals
        // don't lengthen the limit.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too, since bytes may still wait in the pipe; just a read of 0 or a
            // real error closes it.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = decode_status(status);
    return result;
}

ChildProcess ChildProcess::start(const std::vector<std::string>& argv, const EnvOverrides& env,
                                 const std::string& log_path, int extra_fd) {
    ChildProcess child;
    int log_fd = -1;
    if (!log_path.empty()) {
        log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    // Output and error share one open file and thus one offset, so neither overwrites the other.
    child.pid_ = spawn(argv, env, log_fd, log_fd, extra_fd);
    if (log_fd >= 0) close(log_fd);
    return child;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first, which can block for the default grace time; the
        // moved-from object is left with no child to end.
        terminate();
        pid_ = std::exchange(other.pid_, -1);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    }
    return *this;
}

// A waitpid error also returns false, but leaves exit_code_ empty.
bool ChildProcess::running() {
    if (pid_ <= 0 || exit_code_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        exit_code_ = decode_status(status);
        return false;
    }
    return r == 0;
}

bool ChildProcess::terminate(double grace_s) {
    // A child that never started or has already ended counts as success, which lets the destructor
    // call this unconditionally.
    if (!running()) return true;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::duration<double>(grace_s);
    while (Clock::now() < deadline) {
        if (!running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL can't be caught, so this blocking wait reaps the child and leaves no zombie.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code_ = decode_status(status);
    return false;
}

}  // namespace test_ui
