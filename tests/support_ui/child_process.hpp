// Child processes for the whole-window tests: outside tools run with an argument vector (never a
// shell line), with their output captured, a time limit, and no process left behind.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_ui {

// Environment changes for a child: each pair sets a variable (the parent's others are kept).
using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

struct ProcessOutput {
    bool started = false;    // false when the program could not be run at all
    bool timed_out = false;  // killed at the time limit
    int exit_code = -1;      // -1 when it ended by a signal
    std::string out, err;
};

// Runs `argv` (looked up on PATH) to its end, at most `timeout_s` seconds.
ProcessOutput run_process(const std::vector<std::string>& argv, const EnvOverrides& env = {},
                          double timeout_s = 20.0);

// A program started in the background; ended (SIGTERM, then SIGKILL) when this is destroyed.
class ChildProcess {
  public:
    ChildProcess() = default;
    // Starts `argv` with its standard output and error written to `log_path` (when not empty);
    // `extra_fd`, when not -1, becomes the child's descriptor 3.
    static ChildProcess start(const std::vector<std::string>& argv, const EnvOverrides& env = {},
                              const std::string& log_path = {}, int extra_fd = -1);
    ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess() { terminate(); }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether it still runs (reaps it when it has ended).
    bool running();
    // How it ended, once it has: the exit code, or -1 for a signal; none while it runs.
    std::optional<int> exit_code() const { return exit_code_; }
    // Sends SIGTERM, waits up to `grace_s` seconds, then SIGKILL; returns whether it ended within
    // the grace time.
    bool terminate(double grace_s = 5.0);

  private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

}  // namespace test_ui
