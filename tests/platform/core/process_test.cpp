// Child processes: argument vectors reach the program untouched, standard input is nothing, the
// outputs are piped or discarded, nothing of ours leaks in, and no child is left behind.
#include "platform/core/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "tests/support/ffmpeg_test_support.hpp"

namespace {

using fftest::read_all;
using process::Output;

struct Ran {
    std::string out, err;
    int code = -1;
};

Ran run(process::Command c) {
    Ran r;
    auto child = process::spawn(c);
    EXPECT_TRUE(child) << child.error();
    if (!child) return r;
    if (c.out == Output::Pipe) r.out = read_all(child->out());
    if (c.err == Output::Pipe) r.err = read_all(child->err());
    auto code = child->wait();
    EXPECT_TRUE(code) << code.error();
    r.code = code ? *code : -1;
    return r;
}

TEST(Process, ArgumentsArriveOneByOneWithoutAShell) {
    const Ran r =
        run({"/usr/bin/printf", {"[%s]", "a b", "$(id)", "*", "; echo planted", "'\"", "", "-n"}});
    EXPECT_EQ(r.out, "[a b][$(id)][*][; echo planted]['\"][][-n]");
    EXPECT_EQ(r.code, 0);
}

TEST(Process, StandardInputIsNothingAndOutputsGoWhereAsked) {
    EXPECT_EQ(run({"/usr/bin/readlink", {"/proc/self/fd/0"}}).out, "/dev/null\n");
    // cat on standard input ends at once instead of waiting for ours.
    EXPECT_EQ(run({"/usr/bin/cat", {}}).out, "");

    const Ran discarded = run({"/usr/bin/sh",
                               {"-c", "x=$(readlink /proc/$$/fd/1); echo \"$x\" >&2; echo lost"},
                               Output::Discard,
                               Output::Pipe});
    EXPECT_EQ(discarded.err, "/dev/null\n");
    const Ran quiet =
        run({"/usr/bin/sh", {"-c", "echo kept; echo lost >&2"}, Output::Pipe, Output::Discard});
    EXPECT_EQ(quiet.out, "kept\n");
}

TEST(Process, NothingOfOursLeaksIn) {
    // A descriptor opened without close-on-exec, as a library might.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    const Ran fds = run({"/usr/bin/ls", {"/proc/self/fd"}});
    ::close(leaky);
    // ls sees 0, 1, 2 and the folder it lists.
    EXPECT_EQ(fds.out, "0\n1\n2\n3\n");

    // An ignored SIGPIPE and a blocked SIGUSR1 of ours are not the child's.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const Ran status = run({"/usr/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGPIPE, &saved, nullptr);
    // The C library keeps two real-time signals of its own (32 and 33) ignored.
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    ASSERT_EQ(std::sscanf(status.out.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored),
              2)
        << status.out;
    EXPECT_EQ(blocked, 0u);
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u);
}

TEST(Process, ExitCodesAndSignals) {
    EXPECT_EQ(run({"/usr/bin/sh", {"-c", "exit 3"}}).code, 3);
    EXPECT_EQ(run({"/usr/bin/sh", {"-c", "kill -TERM $$"}}).code, 128 + SIGTERM);

    auto child = process::spawn({"/usr/bin/sleep", {"100"}});
    ASSERT_TRUE(child) << child.error();
    child->kill();
    auto code = child->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 128 + SIGKILL);
    // Collected: asking again gives the same answer, and killing does nothing.
    child->kill();
    EXPECT_EQ(child->wait().value(), 128 + SIGKILL);
}

TEST(Process, TryWaitAnswersAtOnceWhileTheChildRuns) {
    auto child = process::spawn({"/usr/bin/sleep", {"100"}});
    ASSERT_TRUE(child) << child.error();
    auto running = child->try_wait();
    ASSERT_TRUE(running) << running.error();
    EXPECT_FALSE(*running);
    child->kill();
    // The end may take a moment to be seen; wait() then agrees with what try_wait saw.
    std::optional<int> code;
    while (!code) {
        auto polled = child->try_wait();
        ASSERT_TRUE(polled) << polled.error();
        code = *polled;
        if (!code) ::usleep(1000);
    }
    EXPECT_EQ(*code, 128 + SIGKILL);
    EXPECT_EQ(child->try_wait().value(), code);
    EXPECT_EQ(child->wait().value(), 128 + SIGKILL);
}

TEST(Process, ProgramsThatCannotStartGiveTheSystemsText) {
    fftest::TempDir dir;
    const auto not_executable = dir.path() / "plain";
    fftest::write_file(not_executable, "#!/bin/sh\n", std::filesystem::perms::owner_read);
    struct Case {
        const char* name;
        std::filesystem::path program;
        int err;
    } cases[] = {
        {"missing", dir.path() / "missing", ENOENT},
        {"not executable", not_executable, EACCES},
        {"a folder", dir.path(), EACCES},
        // Not looked up on PATH: a bare name is a file of the current folder.
        {"bare name", "ls", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = process::spawn({c.program, {}});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error(), system_error_text(c.err));
    }
}

TEST(Process, AChildBlockedOnAFullPipeIsKilledAndCollected) {
    pid_t first = -1, second = -1;
    {
        auto child = process::spawn({"/usr/bin/yes", {}});
        ASSERT_TRUE(child);
        first = child->pid();
        std::uint8_t some[16];
        ASSERT_TRUE(child->out().read(some));  // it runs, and soon fills the pipe
        child->kill_and_wait();
        EXPECT_TRUE(fftest::process_gone(first));
        EXPECT_FALSE(child->out().is_open());
        EXPECT_EQ(child->wait().value(), 128 + SIGKILL);

        auto other = process::spawn({"/usr/bin/yes", {}});
        ASSERT_TRUE(other);
        second = other->pid();
    }
    // Dropped without a wait: the destructor kills and collects it.
    EXPECT_TRUE(fftest::process_gone(second));
}

TEST(Process, AChildOfItsOwnGroupIsKilledWithTheProgramsItStarted) {
    // A wrapper that runs its program as a child (not through exec), the program writing on.
    process::Command c{"/usr/bin/sh", {"-c", "/usr/bin/yes; exit 0"}};
    c.own_group = true;
    auto child = process::spawn(c);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(::getpgid(child->pid()), child->pid());
    EXPECT_NE(::getpgid(0), child->pid());
    process::Pipe out = std::move(child->out());
    std::uint8_t some[16];
    ASSERT_TRUE(out.read(some));  // the program runs, and soon fills the pipe
    child->kill_and_wait();
    EXPECT_EQ(child->wait().value(), 128 + SIGKILL);
    // The program went with the wrapper: nothing holds the pipe open any more.
    read_all(out);
}

TEST(Process, TheEndOfAChildOfItsOwnGroupEndsWhatItLeftThere) {
    // A wrapper that leaves a program holding its outputs and ends: in its group, the program
    // goes when the wrapper's end is collected; in a session of its own it stays, but cannot hold
    // a run that reads the outputs.
    struct Case {
        const char* name;
        bool in_group;
        bool through_run;  // process::run, else spawn and wait
    } cases[] = {
        {"left in the group, waited for", true, false},
        {"left in the group, run", true, true},
        {"of another session, run", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fftest::TempDir dir;
        const auto pids = dir.path() / "pids";
        const std::string script =
            fftest::pipe_holder_line(pids, c.in_group) + "echo out; echo err >&2; exit 3";
        process::Command command{"/usr/bin/sh", {"-c", script}};
        command.own_group = true;
        if (c.through_run) {
            auto done = fftest::within(std::chrono::seconds(60),
                                       [command] { return process::run(command); });
            ASSERT_TRUE(done) << "the run waited on the outputs the program holds";
            ASSERT_TRUE(*done) << done->error();
            EXPECT_EQ((*done)->exit_code, 3);
            EXPECT_EQ((*done)->out, "out\n");
            EXPECT_EQ((*done)->err, "err\n");
        } else {
            command.out = Output::Discard;
            command.err = Output::Discard;
            auto child = process::spawn(command);
            ASSERT_TRUE(child) << child.error();
            EXPECT_EQ(child->wait().value(), 3);
        }
        const auto left = fftest::pids_in(pids);
        ASSERT_EQ(left.size(), 1u);
        if (c.in_group) {
            EXPECT_TRUE(fftest::ends_true([&] { return fftest::process_ended(left[0]); }));
        } else {
            EXPECT_FALSE(fftest::process_ended(left[0]));
            ::kill(left[0], SIGKILL);
        }
    }
}

TEST(Process, AReadWaitingOnAWakeLeavesAHeldPipe) {
    // The child writes a little and goes on holding its output open, or hands it to a program of
    // another session and ends.
    fftest::TempDir dir;
    const auto pids = dir.path() / "pids";
    struct Case {
        const char* name;
        std::string script;
        bool watch;  // the child's end raises the wake, else raise() does
        process::OnWake on_wake;
        std::string read;  // what the reads give before their 0
    } cases[] = {
        {"raised, leaving", "printf abc; exec sleep 600", false, process::OnWake::Leave, ""},
        {"raised, draining", "printf abc; exec sleep 600", false, process::OnWake::Drain, "abc"},
        {"the child's end, draining", fftest::pipe_holder_line(pids, false) + "printf abc; exit 0",
         true, process::OnWake::Drain, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        process::Command command{"/usr/bin/sh", {"-c", c.script}};
        command.own_group = true;
        command.err = Output::Discard;
        auto child = process::spawn(command);
        ASSERT_TRUE(child) << child.error();
        auto wake = std::make_shared<process::Wake>();
        ASSERT_TRUE(wake->valid());
        if (c.watch) {
            ASSERT_TRUE(wake->watch(*child));
        } else {
            // The bytes are in the pipe before the raise.
            pollfd p{child->out().fd(), POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 10'000), 1);
            wake->raise();
        }
        auto read = fftest::within(std::chrono::seconds(60), [&, wake] {
            std::string got;
            std::uint8_t buf[2];  // a drain over several reads
            for (;;) {
                auto n = child->out().read(buf, *wake, c.on_wake);
                if (!n || *n == 0) return got;
                got.append(reinterpret_cast<const char*>(buf), *n);
            }
        });
        ASSERT_TRUE(read) << "the read waited on a pipe held open";
        EXPECT_EQ(*read, c.read);
        child->kill_and_wait();
    }
    for (pid_t pid : fftest::pids_in(pids)) ::kill(pid, SIGKILL);
}

TEST(Process, AMovedChildIsOwnedOnce) {
    auto started = process::spawn({"/usr/bin/sh", {"-c", "echo moved"}});
    ASSERT_TRUE(started);
    process::Child a = std::move(started).value();
    process::Child b = std::move(a);
    EXPECT_EQ(a.pid(), -1);
    EXPECT_EQ(read_all(b.out()), "moved\n");
    EXPECT_EQ(b.wait().value(), 0);
    EXPECT_FALSE(a.wait());  // nothing to wait for
}

TEST(Process, RunDrainsBothOutputsTogether) {
    // Each output gets far more than a pipe holds, interleaved: reading one to its end before
    // the other would leave the child blocked on the full one.
    const std::string loop =
        "i=0; while [ $i -lt 200 ]; do head -c 4096 /dev/zero | tr '\\0' o; "
        "head -c 4096 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done; echo last >&2; exit 7";
    auto done = process::run({"/usr/bin/sh", {"-c", loop}, Output::Discard, Output::Discard});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->exit_code, 7);
    EXPECT_EQ(done->out.size(), 200u * 4096u);  // piped whatever the command said
    EXPECT_EQ(done->err.size(), 200u * 4096u + 5u);
    EXPECT_EQ(done->err.substr(done->err.size() - 6), "elast\n");

    // Past the limit only the tail stays.
    auto tail = process::run({"/usr/bin/sh", {"-c", "seq 1 100000; echo end >&2"}}, 13);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->out, "99999\n100000\n");
    EXPECT_EQ(tail->err, "end\n");
    EXPECT_EQ(tail->exit_code, 0);

    auto missing = process::run({"/nonexistent/tool", {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), system_error_text(ENOENT));
}

TEST(Process, RunForKillsAChildPastItsLimit) {
    struct Case {
        const char* name;
        std::string script;
        bool finishes;
    };
    const Case cases[] = {
        {"quick and loud: read while it runs", "head -c 300000 /dev/zero; echo done >&2", true},
        {"still running", "sleep 30", false},
        // The outputs are closed but the child goes on.
        {"outputs closed, still running", "exec >/dev/null 2>&1; sleep 30", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = process::run_for({"/usr/bin/sh", {"-c", c.script}},
                                     std::chrono::milliseconds(c.finishes ? 20'000 : 300));
        if (c.finishes) {
            ASSERT_TRUE(done) << done.error();
            EXPECT_EQ(done->exit_code, 0);
            EXPECT_EQ(done->out.size(), 300000u);
            EXPECT_EQ(done->err, "done\n");
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), "sh n'a pas fini à temps.");
        }
    }
}

}  // namespace

namespace process_input {

// Bytes written to a piped standard input reach the child whole, and closing our end is its end
// of file; a child that stops reading gives a broken-pipe error, never a SIGPIPE.
TEST(ProcessInput, PipedInputReachesTheChildAndClosingEndsIt) {
    process::Command c{"/usr/bin/wc", {"-c"}};
    c.in = process::Input::Pipe;
    auto child = process::spawn(c);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->in().is_open());
    // Larger than any pipe's default capacity, so the write has to wait for the reader.
    const std::vector<std::uint8_t> bytes(1 << 20, 0x5a);
    ASSERT_TRUE(child->in().write_all(bytes));
    child->in().close();
    EXPECT_EQ(read_all(child->out()), std::to_string(bytes.size()) + "\n");
    EXPECT_EQ(child->wait().value_or(-1), 0);
}

TEST(ProcessInput, AChildThatClosedItsInputGivesAnErrorInsteadOfASignal) {
    process::Command c{"/usr/bin/sh", {"-c", "exec 0<&-; sleep 0.2"}};
    c.in = process::Input::Pipe;
    auto child = process::spawn(c);
    ASSERT_TRUE(child) << child.error();
    const std::vector<std::uint8_t> bytes(1 << 20, 1);
    // The first write may fill the pipe before the child closes it; keep writing until it fails.
    Result<void> put = ok();
    for (int i = 0; i < 200 && put; ++i) put = child->in().write_all(bytes);
    ASSERT_FALSE(put);
    EXPECT_FALSE(put.error().empty());
    // The signal was taken away: nothing is left pending on this thread.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_EQ(child->wait().value_or(-1), 0);
}

TEST(ProcessInput, WithoutAPipeTheInputEndIsClosedAndWritesFail) {
    auto child = process::spawn({"/usr/bin/true", {}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_FALSE(child->in().is_open());
    const std::uint8_t one = 1;
    EXPECT_FALSE(child->in().write_all({&one, 1}));
    EXPECT_EQ(child->wait().value_or(-1), 0);
}

}  // namespace process_input
