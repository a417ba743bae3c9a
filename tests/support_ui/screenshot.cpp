/*
 * Finds an X window by its class with xwininfo, has import save it as PNG and decodes that file
 * into 3-byte pixels. shoot_window_of_class chains the two steps and names the one that failed.
 * The child programs get their display through env, while DisplayScope changes DISPLAY in this
 * process itself.
 */
#include "tests/support_ui/screenshot.hpp"

#include <stb/stb_image.h>
#include <stdlib.h>

#include <cstdlib>
#include <regex>
#include <sstream>

namespace test_ui {

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

Rgb Screenshot::at(int x, int y) const {
    // A byte is never -1, so the equality operator tells a point outside the picture from a real
    // pixel.
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

std::optional<std::string> find_x_window(const EnvOverrides& env, const std::string& klass) {
    const auto tree = run_process({"xwininfo", "-root", "-tree"}, env, 10.0);
    if (tree.exit_code != 0) return std::nullopt;
    // Group 1 is the window id, group 2 the first quoted name in the brackets and group 3 the
    // class: 0x1400003 "Title": ("app" "App") gives 0x1400003, app and App.
    static const std::regex line(R"re(^\s*(0x[0-9a-fA-F]+) .*\("([^"]*)" "([^"]*)"\))re");
    std::istringstream in(tree.out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line) || m[3] != klass) continue;
        const auto info = run_process({"xwininfo", "-id", m[1]}, env, 10.0);
        // Unmapped windows of the class are passed over; the first viewable one in the tree's
        // order wins.
        if (info.out.find("Map State: IsViewable") == std::string::npos) continue;
        return m[1].str();
    }
    return std::nullopt;
}

std::optional<Screenshot> take_screenshot(const EnvOverrides& env, const std::string& window,
                                          const std::string& path) {
    const auto r = run_process({"import", "-window", window, path}, env, 30.0);
    if (r.exit_code != 0) return std::nullopt;
    Screenshot shot;
    int channels = 0;
    // The final 3 asks for RGB whatever the file holds, which is why the copy below counts 3 bytes
    // a pixel and not channels.
    unsigned char* px = stbi_load(path.c_str(), &shot.width, &shot.height, &channels, 3);
    if (px == nullptr) return std::nullopt;
    shot.rgb.assign(px, px + static_cast<std::size_t>(shot.width) * shot.height * 3);
    stbi_image_free(px);
    return shot;
}

void shoot_window_of_class(const EnvOverrides& env, const std::string& klass,
                           const std::string& path, std::optional<Screenshot>& shot,
                           std::string& error) {
    const auto id = find_x_window(env, klass);
    if (!id) {
        // shot keeps its old value on this path, whereas a failed import empties it.
        error = "no window of class " + klass;
        return;
    }
    shot = take_screenshot(env, *id, path);
    if (!shot) error = "import could not take " + path;
}

std::filesystem::path screenshot_folder(std::string_view name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto exe = fs::canonical("/proc/self/exe", ec);
    // Two levels up from the executable: /b/tests/ui gives /b, and the folder becomes /b/name. The
    // current folder stands in when the link cannot be read.
    const auto build = ec ? fs::current_path() : exe.parent_path().parent_path();
    const fs::path folder = build / fs::path(std::string(name));
    fs::create_directories(folder, ec);
    return folder;
}

DisplayScope::DisplayScope(const std::string& display) {
    // Copied into a string, since setenv may invalidate the pointer getenv returned. Nested scopes
    // have to end in reverse order to restore the first value.
    if (const char* v = std::getenv("DISPLAY")) previous_ = v;
    setenv("DISPLAY", display.c_str(), 1);
}

DisplayScope::~DisplayScope() {
    if (previous_) {
        setenv("DISPLAY", previous_->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace test_ui
