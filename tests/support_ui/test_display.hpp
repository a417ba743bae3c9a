// An X display for the whole-window tests: the one named by DISPLAY when it answers, else a
// private Xvfb started on a free display number and stopped with this object.
#pragma once

#include <memory>
#include <string>

#include "tests/support_ui/child_process.hpp"

namespace test_ui {

class TestDisplay {
  public:
    // The display to use, or null with the reason in `why` (no usable DISPLAY and Xvfb could not
    // be started).
    static std::unique_ptr<TestDisplay> open(int width, int height, std::string* why);
    // A private Xvfb of that size, whatever DISPLAY says: nothing else draws on it.
    static std::unique_ptr<TestDisplay> open_private(int width, int height, std::string* why);

    // The DISPLAY value, such as ":3".
    const std::string& name() const { return name_; }
    // Whether this object started the server.
    bool own_server() const { return server_.started(); }
    // Environment for children that must draw on this display. While this object lives the
    // server never resets between clients, so windows can be opened one after another.
    EnvOverrides env() const { return {{"DISPLAY", name_}}; }

  private:
    // Holds one client connection open for as long as this object lives: an X server resets
    // itself when its last client leaves, and a window opened during the reset fails.
    void hold_open();

    std::string name_;
    ChildProcess server_;
    ChildProcess holder_;
};

// Whether `display` answers (xdpyinfo succeeds on it).
bool display_usable(const std::string& display);

}  // namespace test_ui
