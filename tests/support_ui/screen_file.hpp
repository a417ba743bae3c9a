// A private X server whose screen is a file mapped into this process (Xvfb -fbdir): what a
// program shows is read where the server draws it, as it draws it, without asking the server
// anything and without a hook in the program. The root is black and no pointer is drawn, so the
// screen changes only where a window draws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support_ui/child_process.hpp"

namespace test_ui {

class ScreenFile {
  public:
    // A server of `width` × `height` pixels, its screen file in `folder`; null with the reason
    // in `why` when Xvfb cannot be started or its screen cannot be mapped.
    static std::unique_ptr<ScreenFile> open(int width, int height,
                                            const std::filesystem::path& folder, std::string* why);
    ~ScreenFile();
    ScreenFile(const ScreenFile&) = delete;
    ScreenFile& operator=(const ScreenFile&) = delete;

    // The DISPLAY value, and the environment for children that draw on it.
    const std::string& display() const { return display_; }
    EnvOverrides env() const { return {{"DISPLAY", display_}}; }

    int width() const { return width_; }
    int height() const { return height_; }
    // The screen as it is now: `height` rows of `stride` bytes, 4 bytes a pixel (blue, green,
    // red, unused).
    std::vector<std::uint8_t> copy() const;
    bool equals(const std::vector<std::uint8_t>& picture) const;
    bool black() const;
    // The number of pixels whose colour differs between two copies.
    std::size_t differing(const std::vector<std::uint8_t>& a,
                          const std::vector<std::uint8_t>& b) const;

    // One change of the screen: when it was first seen (seconds after `since`), and the picture
    // once the server has finished drawing it.
    struct Change {
        double t = 0.0;
        std::vector<std::uint8_t> picture;
    };
    // Looks at the screen every millisecond from now on and keeps each change (the first 15 and
    // the last), until the screen has stayed still for `quiet_s` after a change, `timeout_s`
    // have passed since `since`, or `alive` returns false.
    std::vector<Change> watch(std::chrono::steady_clock::time_point since, double quiet_s,
                              double timeout_s, const std::function<bool()>& alive) const;

  private:
    ScreenFile() = default;
    bool map(const std::filesystem::path& file, std::string* why);

    ChildProcess server_;
    std::string display_;
    int width_ = 0, height_ = 0;
    const std::uint8_t* base_ = nullptr;
    std::size_t mapped_ = 0, offset_ = 0, stride_ = 0;
};

}  // namespace test_ui
