/*
 * Hands out an X display that has been seen to answer xdpyinfo: the one in DISPLAY, or a new Xvfb
 * that reports its number through a pipe. Both ways end in hold_open, which keeps a client
 * connected. name_ must be set before that call, because the client's environment is made from it.
 */
#include "tests/support_ui/test_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_ui {

bool display_usable(const std::string& display) {
    if (display.empty()) return false;
    const ProcessOutput r = run_process({"xdpyinfo"}, {{"DISPLAY", display}}, 10.0);
    // A display that accepts the client but does not answer counts as unusable once the 10 seconds
    // are over.
    return r.started && !r.timed_out && r.exit_code == 0;
}

std::unique_ptr<TestDisplay> TestDisplay::open(int width, int height, std::string* why) {
    // The size asked for applies to a private server; a display found here keeps its own.
    if (const char* d = std::getenv("DISPLAY"); d != nullptr && display_usable(d)) {
        auto display = std::unique_ptr<TestDisplay>(new TestDisplay);
        display->name_ = d;
        display->hold_open();
        return display;
    }
    return open_private(width, height, why);
}

std::unique_ptr<TestDisplay> TestDisplay::open_private(int width, int height, std::string* why) {
    auto display = std::unique_ptr<TestDisplay>(new TestDisplay);
    // Xvfb picks a free display number itself and writes it to the descriptor given with
    // -displayfd once it accepts clients; a few tries cover a server that failed on a race.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string last_error = "Xvfb did not start";
    // A server that gives no number or does not answer is tried again, up to three times. A
    // missing pipe or an Xvfb that cannot be run ends the tries at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) break;
        ChildProcess server = ChildProcess::start(
            {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {},
            {}, fds[1]);
        // Leaves the server's side as the writer, so its exit shows up as end of file in the read
        // below.
        close(fds[1]);
        if (!server.started()) {
            close(fds[0]);
            last_error = "Xvfb cannot be run (package xvfb)";
            break;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // Waits in steps of 100 ms, at most 150 of them, so that a server that has ended is
        // noticed without sitting out the 15 seconds.
        for (int waited_ms = 0; waited_ms < 15000 && server.running(); waited_ms += 100) {
            if (poll(&p, 1, 100) > 0) {
                char buf[32];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                number.append(buf, static_cast<std::size_t>(n));
                if (number.find('\n') != std::string::npos) break;
            }
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
            number.pop_back();
        }
        if (!number.empty() && display_usable(":" + number)) {
            display->name_ = ":" + number;
            // The server moves into the returned object and so outlives this attempt.
            display->server_ = std::move(server);
            display->hold_open();
            return display;
        }
        last_error = "Xvfb started but its display does not answer";
    }
    if (why) *why = last_error;
    return nullptr;
}

void TestDisplay::hold_open() {
    // xprop watching the root window: a quiet client that stays connected until ended.
    holder_ = ChildProcess::start({"xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"}, env());
}

}  // namespace test_ui
