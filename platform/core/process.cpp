// Child processes through posix_spawn.
#include "platform/core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <utility>

#include "base/files.hpp"
#include "base/i18n.hpp"

// Runs child programs and moves their standard streams through pipes. spawn() prepares
// descriptors, signals and process group, then returns a Child that owns the pid and our pipe
// ends; run() and run_for() build on it, polling both outputs, keeping their tails and collecting
// the exit code. wait() and try_wait() both go through reap(), whose collected flag tells kill()
// when the pid may no longer be signalled. A Wake adds two descriptors to a reader's poll(), so a
// pipe held open by some other program cannot keep that reader waiting. The environ declared here
// hands our environment on to the child.
extern char** environ;

namespace process {

// The counter starts at 0, so the descriptor is not readable until raise() adds to it. Pipe::read
// only polls it and does not read the counter back, so a raised wake stays raised for every reader
// sharing it.
Wake::Wake() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wake::~Wake() {
    if (event_ >= 0) ::close(event_);
    if (end_ >= 0) ::close(end_);
}

bool Wake::watch(const Child& child) {
    // A wake stays with the first child it managed to watch: a later call returns true without
    // looking at its argument.
    if (end_ >= 0) return true;
    if (child.pid() <= 0) return false;
    // Readable once the process has ended; opened while the child is not yet collected, so the
    // number cannot name another process.
    end_ = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
    if (end_ >= 0) (void)::fcntl(end_, F_SETFD, FD_CLOEXEC);
    return end_ >= 0;
}

void Wake::raise() const {
    const std::uint64_t one = 1;
    // The event is non-blocking, so this cannot stall the caller. The write would be refused only
    // with the counter at its maximum, and then the descriptor is readable already, so the result
    // can be ignored.
    if (event_ >= 0) (void)!::write(event_, &one, sizeof one);
}

Pipe& Pipe::operator=(Pipe&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
        // The drain count belongs to the descriptor and moves with it, so a pipe moved in
        // mid-drain goes on from the same byte.
        drain_left_ = std::exchange(o.drain_left_, kNotDraining);
    }
    return *this;
}

// drain_left_ carries the state between calls: kNotDraining until a raise is seen with Drain, then
// the bytes still owed to the caller. With 20000 bytes held and a 16384-byte buffer, the calls
// give 16384, then 3616, then 0 without touching the descriptor. That final 0 is repeated until
// the pipe is closed or assigned to.
Result<std::size_t> Pipe::read(std::span<std::uint8_t> buf, const Wake& wake, OnWake on_wake) {
    if (fd_ < 0 || buf.empty()) return std::size_t{0};
    if (drain_left_ == kNotDraining) {
        for (;;) {
            // A descriptor of -1 is passed over by poll().
            pollfd p[3] = {
                {fd_, POLLIN, 0}, {wake.event_fd(), POLLIN, 0}, {wake.end_fd(), POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return fail(system_error_text(errno));
            }
            // poll() has no timeout, so with neither wake descriptor set it is the pipe that is
            // ready, and the plain read finds data or end of file. When pipe and wake are ready
            // together, the wake wins.
            if (p[1].revents == 0 && p[2].revents == 0) return read(buf);
            if (on_wake == OnWake::Leave) return std::size_t{0};
            int held = 0;
            // The amount is measured once. Bytes written afterwards by a surviving program are not
            // added, which is what bounds the drain. An empty pipe, or a failed query, gives 0 and
            // ends it at once.
            drain_left_ =
                ::ioctl(fd_, FIONREAD, &held) == 0 && held > 0 ? static_cast<std::size_t>(held) : 0;
            break;
        }
    }
    if (drain_left_ == 0) return std::size_t{0};
    auto got = read(buf.first(std::min(buf.size(), drain_left_)));
    // End of file before the count runs out ends the drain too; a failed read leaves the count as
    // it was.
    if (got) drain_left_ = *got == 0 ? 0 : drain_left_ - *got;
    return got;
}

Result<std::size_t> Pipe::read(std::span<std::uint8_t> buf) {
    if (fd_ < 0 || buf.empty()) return std::size_t{0};
    for (;;) {
        const ssize_t got = ::read(fd_, buf.data(), buf.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(system_error_text(errno));
    }
}

bool Pipe::set_capacity(std::size_t bytes) {
    if (fd_ < 0) return false;
    // Bounded before the cast because fcntl() takes an int: a request for 5 GiB becomes 1 GiB
    // instead of wrapping.
    const int want = static_cast<int>(std::min<std::size_t>(bytes, 1 << 30));
    return ::fcntl(fd_, F_SETPIPE_SZ, want) >= 0;
}

void Pipe::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    drain_left_ = kNotDraining;
}

WritePipe& WritePipe::operator=(WritePipe&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

bool WritePipe::set_capacity(std::size_t bytes) {
    if (fd_ < 0) return false;
    const int want = static_cast<int>(std::min<std::size_t>(bytes, 1 << 30));
    return ::fcntl(fd_, F_SETPIPE_SZ, want) >= 0;
}

Result<void> WritePipe::write_all(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return fail(system_error_text(EBADF));
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // Held back on this thread only; a SIGPIPE already pending for another reason stays pending.
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    // Tells a SIGPIPE that was waiting before this write from the one the write may cause; only
    // the latter may be taken away below.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    int error = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (put >= 0) {
            // A write may take just part of the bytes, so the loop resumes after them. If a later
            // write fails, what was already written stays in the pipe and the error does not say
            // how much that was.
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (errno == EINTR) continue;
        error = errno;
        break;
    }
    if (error == EPIPE && !was_pending) {
        // The zero timeout makes this a check rather than a wait, repeated only when interrupted.
        // It has to come before the old mask is restored, or the pending signal would be delivered
        // at that moment.
        const timespec none{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (error != 0) return fail(system_error_text(error));
    return ok();
}

void WritePipe::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// The source is left with pid -1, so its destructor neither signals nor waits for the child that
// now belongs here.
Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      collected_(o.collected_),
      group_(o.group_),
      exit_code_(o.exit_code_),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      in_(std::move(o.in_)) {}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        // The child held so far must be ended before its pid is overwritten; afterwards nothing
        // could collect it.
        kill_and_wait();
        pid_ = std::exchange(o.pid_, -1);
        collected_ = o.collected_;
        group_ = o.group_;
        exit_code_ = o.exit_code_;
        out_ = std::move(o.out_);
        err_ = std::move(o.err_);
        in_ = std::move(o.in_);
    }
    return *this;
}

Result<std::optional<int>> Child::reap(int flags) {
    if (pid_ <= 0) return fail(system_error_text(ECHILD));
    if (collected_) return std::optional<int>(exit_code_);
    if (group_) {
        // Its end is seen first without collecting it: the group is still its own, and what the
        // child left in it goes before the child is collected.
        siginfo_t info{};
        for (;;) {
            // WNOWAIT leaves the ended child uncollected, so its pid, which is also the group's
            // number, cannot be reused before the group is killed.
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | flags) == 0)
                break;
            if (errno == EINTR) continue;
            const int err = errno;
            if (err == ECHILD) collected_ = true;
            return fail(system_error_text(err));
        }
        // With WNOHANG, waitid() also returns 0 when nothing has ended, and a zero si_pid is what
        // tells the two cases apart.
        if (info.si_pid == 0) return std::optional<int>();  // still running
        ::kill(-pid_, SIGKILL);
    }
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid_, &status, flags);
        if (got == 0) return std::optional<int>();
        if (got == pid_) break;
        if (errno == EINTR) continue;
        const int err = errno;
        // Collected elsewhere: the pid is no longer ours to signal.
        if (err == ECHILD) collected_ = true;
        return fail(system_error_text(err));
    }
    collected_ = true;
    // An exit with status 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    exit_code_ = WIFEXITED(status)     ? WEXITSTATUS(status)
                 : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                       : -1;
    return std::optional<int>(exit_code_);
}

Result<int> Child::wait() {
    auto r = reap(0);
    if (!r) return fail(r.error());
    return r.value().value_or(exit_code_);
}

Result<std::optional<int>> Child::try_wait() { return reap(WNOHANG); }

void Child::kill() {
    // A collected child's pid may already belong to another process.
    if (pid_ > 0 && !collected_) ::kill(group_ ? -pid_ : pid_, SIGKILL);
}

void Child::kill_and_wait() {
    if (pid_ > 0 && !collected_) {
        // The kill comes first because wait() has no time limit. The pipes can be closed
        // afterwards: a child blocked on a full pipe still dies from SIGKILL.
        kill();
        (void)wait();
    }
    in_.close();
    out_.close();
    err_.close();
}

namespace {

// The posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Connects the child's descriptor `target` to a new pipe (our end in `ours`) or to /dev/null.
int plan_output(SpawnSetup& s, Output mode, int target, int (&fds)[2]) {
    if (mode == Output::Discard) {
        return posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", O_WRONLY, 0);
    }
    // pipe2() reports through errno while the posix_spawn functions return the error number;
    // returning errno lets spawn() treat both alike.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    // Both pipe ends are close-on-exec, but the copy made by dup2 is not, so the child keeps the
    // pipe under the target number.
    return posix_spawn_file_actions_adddup2(&s.actions, fds[1], target);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(std::exchange(fd, -1));
}

}  // namespace

Result<Child> spawn(const Command& command) {
    std::vector<std::string> strings;
    strings.reserve(command.args.size() + 1);
    strings.push_back(command.program.native());
    strings.insert(strings.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    // argv points into `strings`, which must not change or go away before posix_spawn() returns.
    for (std::string& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup s;
    int in_fds[2] = {-1, -1}, out_fds[2] = {-1, -1}, err_fds[2] = {-1, -1};
    auto close_all = [&] {
        close_fd(in_fds[0]), close_fd(in_fds[1]);
        close_fd(out_fds[0]), close_fd(out_fds[1]);
        close_fd(err_fds[0]), close_fd(err_fds[1]);
    };
    // Holds the first error: each later step runs only while it is 0, so one check after the spawn
    // covers the whole preparation.
    int rc = 0;
    if (command.in == Input::Pipe) {
        rc = ::pipe2(in_fds, O_CLOEXEC) != 0 ? errno : 0;
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, in_fds[0], STDIN_FILENO);
    } else {
        rc = posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (rc == 0) rc = plan_output(s, command.out, STDOUT_FILENO, out_fds);
    if (rc == 0) rc = plan_output(s, command.err, STDERR_FILENO, err_fds);
    // Nothing else of ours leaks into the child (descriptors opened without close-on-exec by
    // other threads or libraries included).
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Exec resets caught signals by itself, but ignored ones stay ignored and the mask is
    // inherited. Without these two attributes a child could start with, say, SIGPIPE ignored.
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
    // The attributes set on `s.attr` take effect only when their flag is given here as well.
    int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (command.own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attr, 0);  // its own pid as group
    }
    if (rc == 0) rc = posix_spawnattr_setflags(&s.attr, static_cast<short>(flags));
    pid_t pid = -1;
    if (rc == 0) rc = posix_spawn(&pid, argv[0], &s.actions, &s.attr, argv.data(), environ);
    if (rc != 0) {
        close_all();
        return fail(system_error_text(rc));
    }
    // The child has its own copies of these ends. If we kept the write ends of its outputs, our
    // reads would never see end of file; if we kept the read end of its input, writing after it
    // has gone would not report a broken pipe.
    close_fd(in_fds[0]);
    close_fd(out_fds[1]);
    close_fd(err_fds[1]);
    Child child;
    // The exchange leaves a single owner for each descriptor. For a stream that has no pipe the
    // value is still -1, which makes a closed pipe object.
    child.in_ = WritePipe(std::exchange(in_fds[1], -1));
    child.pid_ = pid;
    child.group_ = command.own_group;
    child.out_ = Pipe(std::exchange(out_fds[0], -1));
    child.err_ = Pipe(std::exchange(err_fds[0], -1));
    return child;
}

namespace {

// Appends to a bounded tail: beyond `keep` bytes the oldest ones go.
void keep_tail(std::string& into, const std::uint8_t* data, std::size_t n, std::size_t keep) {
    into.append(reinterpret_cast<const char*>(data), n);
    // Trims from the front after appending: with 8 bytes held, 5 added and `keep` at 10, the 3
    // oldest go.
    if (into.size() > keep) into.erase(0, into.size() - keep);
}

}  // namespace

Result<Finished> run(Command command, std::size_t keep_bytes) {
    return run_for(std::move(command), std::nullopt, keep_bytes);
}

Result<Finished> run_for(Command command, std::optional<std::chrono::milliseconds> limit,
                         std::size_t keep_bytes) {
    using Clock = std::chrono::steady_clock;
    // Taken before the child is started, so the time spent starting it counts against the limit.
    const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
    // Milliseconds left for poll(), -1 without a limit, 0 once the limit is reached.
    const auto left_ms = [&]() -> int {
        if (!deadline) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        // A wait is cut into slices of at most a minute, which also keeps the value within an int:
        // a limit of 150 seconds is polled as about 60, 60 and 30. Less than a millisecond left
        // rounds down to 0 and counts as reached.
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
    };
    const auto timed_out = [&](Child& child) -> Result<Finished> {
        child.kill_and_wait();
        return fail(trf("{} n'a pas fini à temps.", "{} did not finish in time.",
                        command.program.filename().string()));
    };
    command.in = Input::Null;
    command.out = Output::Pipe;
    command.err = Output::Pipe;
    auto started = spawn(command);
    if (!started) return fail(started.error());
    Child child = std::move(started).value();
    Finished done;
    std::string* sinks[2] = {&done.out, &done.err};
    // These point into `child`, which must not be moved from here on.
    Pipe* pipes[2] = {&child.out(), &child.err()};
    // A child of its own group is watched: its end ends the reading.
    Wake wake;
    // If the system cannot watch the child, reading falls back to waiting for end of file on both
    // pipes.
    const bool watched = command.own_group && wake.watch(child);
    std::uint8_t buf[16384];
    for (;;) {
        pollfd fds[3];
        int idx[2];
        nfds_t n = 0;
        for (int i = 0; i < 2; ++i) {
            if (!pipes[i]->is_open()) continue;
            fds[n] = pollfd{pipes[i]->fd(), POLLIN, 0};
            // Closed pipes are skipped, so poll slots and outputs can differ: once standard output
            // is closed, slot 0 is standard error and idx[0] is 1.
            idx[n++] = i;
        }
        // Tested before the end descriptor is added; otherwise the count would not reach 0 for a
        // watched child and the loop would not finish.
        if (n == 0) break;
        const nfds_t outputs = n;
        if (watched) fds[n++] = pollfd{wake.end_fd(), POLLIN, 0};
        const int wait_ms = left_ms();
        if (wait_ms == 0) return timed_out(child);
        const int ready = ::poll(fds, n, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // An early return such as this one leaves the child to its destructor, which kills and
            // collects it.
            return fail(system_error_text(errno));
        }
        if (ready == 0) continue;
        const bool ended = watched && fds[outputs].revents != 0;
        for (nfds_t k = 0; k < outputs; ++k) {
            // Once the child has ended, both pipes are read even if poll() did not mark them: the
            // draining read cannot block, and its 0 is what closes a pipe that another program
            // still holds open.
            if (!ended && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            Pipe& p = *pipes[idx[k]];
            auto got = watched ? p.read(buf, wake, OnWake::Drain) : p.read(buf);
            if (!got) return fail(got.error());
            if (*got == 0) {
                p.close();
                continue;
            }
            keep_tail(*sinks[idx[k]], buf, *got, keep_bytes);
        }
    }
    if (deadline) {
        // Both outputs closed; the child may still run (it closed them itself).
        for (;;) {
            // wait() could block past the limit, so the child is asked every 2 milliseconds
            // instead. Asking before checking the time means a child that has already ended gives
            // its exit code even when the limit has just passed.
            auto ended = child.try_wait();
            if (!ended) return fail(ended.error());
            if (*ended) {
                done.exit_code = **ended;
                return done;
            }
            if (left_ms() == 0) return timed_out(child);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    auto code = child.wait();
    if (!code) return fail(code.error());
    done.exit_code = *code;
    return done;
}

}  // namespace process
