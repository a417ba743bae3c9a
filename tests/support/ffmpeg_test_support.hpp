// Shared pieces of the child-process, ffmpeg and sound tests: a private scratch folder, reading a
// pipe to its end, small executable scripts, stand-ins that leave a program holding their
// outputs, a bounded wait for a call that might hang, and clips made by ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "platform/core/process.hpp"
#include "video/ffmpeg.hpp"

namespace fftest {

namespace fs = std::filesystem;

// A fresh folder (mode 0700) in the user's private temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        auto base = private_temp_dir();
        EXPECT_TRUE(base) << base.error();
        std::string tmpl =
            ((base ? *base : fs::temp_directory_path()) / "ffmpeg_test_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline std::string read_all(process::Pipe& pipe) {
    std::string out;
    std::vector<std::uint8_t> buf(4096);
    for (;;) {
        auto got = pipe.read(buf);
        if (!got || *got == 0) break;
        out.append(reinterpret_cast<const char*>(buf.data()), *got);
    }
    return out;
}

inline void write_file(const fs::path& p, const std::string& text, fs::perms perms) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

// An executable shell script (test fixture only: the product never runs a shell).
inline void write_script(const fs::path& p, const std::string& body) {
    write_file(p, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
}

// True once the process is gone and collected: a zombie would still answer kill(pid, 0).
inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True once the process has ended: gone, or a zombie its new parent has not collected yet.
inline bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Asks `done` until it says true, 5 ms apart, for at most `guard`; its last answer.
template <class F>
bool ends_true(F done, std::chrono::seconds guard = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Shell lines for a stand-in program: it starts, in the background, a program that holds the
// stand-in's outputs open for ten minutes without writing, left in the stand-in's process group,
// or in a session of its own (out of reach of a kill of the group), and goes on once the
// program's pid is appended to `pids`.
inline std::string pipe_holder_line(const fs::path& pids, bool in_group) {
    const std::string file = "'" + pids.string() + "'";
    return std::string(in_group ? "" : "setsid ") + "sh -c 'echo $$ >> \"$0\"; exec sleep 600' " +
           file + " &\nheld=$!\nuntil grep -qx \"$held\" " + file +
           " 2>/dev/null; do sleep 0.01; done\n";
}

// The pids a stand-in's programs appended to `pids`.
inline std::vector<pid_t> pids_in(const fs::path& pids) {
    std::ifstream in(pids);
    std::vector<pid_t> out;
    for (long pid; in >> pid;) out.push_back(static_cast<pid_t>(pid));
    return out;
}

// Runs `f` on a thread of its own and gives its result; none when it has not returned within
// `guard`, a bound far above any normal run that only keeps a hang from holding the test (the
// thread is then left behind: the test has failed).
template <class F>
auto within(std::chrono::seconds guard, F f) -> std::optional<decltype(f())> {
    using R = decltype(f());
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::optional<R> result;
    };
    auto state = std::make_shared<State>();
    std::thread([state, f = std::move(f)]() mutable {
        R r = f();
        std::lock_guard lock(state->m);
        state->result.emplace(std::move(r));
        state->cv.notify_all();
    }).detach();
    std::unique_lock lock(state->m);
    state->cv.wait_for(lock, guard, [&] { return state->result.has_value(); });
    if (!state->result) return std::nullopt;
    return std::move(state->result);
}

// Runs the ffmpeg found for this process with `args` (after "-hide_banner -loglevel error -y")
// and expects it to succeed.
inline void run_ffmpeg(const std::vector<std::string>& args) {
    const auto& exe = ffmpeg_path();
    ASSERT_TRUE(exe) << "ffmpeg is not installed";
    process::Command c{*exe, {"-hide_banner", "-loglevel", "error", "-y", "-nostdin"}};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.out = process::Output::Discard;
    auto child = process::spawn(c);
    ASSERT_TRUE(child) << child.error();
    const std::string err = read_all(child->err());
    auto code = child->wait();
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(*code, 0) << err;
}

}  // namespace fftest
