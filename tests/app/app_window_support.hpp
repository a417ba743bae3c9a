// Shared by the application's window tests: one native program window on a private X display,
// with DISPLAY pointed at it for the run and put back afterwards, and the check of a picture.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gui/fonts.hpp"
#include "platform/gui/shell.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace app_test {

// The folder `name` beside the test programs' folder (the build folder), created, where window
// tests keep their screenshots for a person to look at.
inline std::filesystem::path screenshot_folder(const std::string& name) {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    const auto build = ec ? std::filesystem::current_path() : exe.parent_path().parent_path();
    std::filesystem::create_directories(build / name, ec);
    return build / name;
}

// Runs the application `make` builds (given the display's environment) in a window "Ostrale" of
// X class `window_class` and inner size `inner`, with the program's fonts and default theme. The
// shell's exit code; none when there is no display (`why` says why; the caller skips).
inline std::optional<int> run_on_test_display(
    const char* window_class, std::array<float, 2> inner,
    const std::function<std::unique_ptr<platform::App>(const test_ui::EnvOverrides&)>& make,
    std::string& why) {
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) return std::nullopt;
    const char* previous = std::getenv("DISPLAY");
    const std::string saved_display = previous ? previous : "";
    setenv("DISPLAY", display->name().c_str(), 1);

    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = "0311";
    desc.inner_size = {inner[0], inner[1]};
    desc.min_inner_size = {720, 480};
    platform::NativeOptions options = native_options(desc);
    options.app_id = window_class;
    const int code = platform::run_native("Ostrale", options, [&] {
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), Settings{});
        return make(display->env());
    });
    if (previous) {
        setenv("DISPLAY", saved_display.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    return code;
}

// One picture: the rectangle of the window or menu looked at, and the screenshot.
struct Shot {
    std::optional<test_ui::Screenshot> shot;
    ImRect drawn;
    bool found = false;
    std::string error;
};

// The picture was taken, the window found at least `min_height` high, and more than `min_bright`
// of its pixels stand far from the background (colour 10 of `p`): it was drawn with content.
inline void expect_drawn(const Shot& s, const Palette& p, float min_height, int min_bright) {
    ASSERT_TRUE(s.shot.has_value()) << s.error;
    ASSERT_TRUE(s.found);
    EXPECT_GT(s.drawn.GetHeight(), min_height);
    const test_ui::Screenshot& shot = *s.shot;
    const test_ui::Rgb bg{p[10].r, p[10].g, p[10].b};
    int bright = 0;
    const ImRect& r = s.drawn;
    for (int y = std::max(0, int(r.Min.y)); y < std::min(shot.height, int(r.Max.y)); ++y) {
        for (int x = std::max(0, int(r.Min.x)); x < std::min(shot.width, int(r.Max.x)); ++x) {
            const test_ui::Rgb c = shot.at(x, y);
            if (std::abs(c.r - bg.r) + std::abs(c.g - bg.g) + std::abs(c.b - bg.b) > 120) ++bright;
        }
    }
    EXPECT_GT(bright, min_bright);
}

}  // namespace app_test
