// Screenshots for the whole-window tests: a window (or the whole screen) of an X display saved
// as PNG through ImageMagick's import, and read back as RGB pixels.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support_ui/child_process.hpp"

namespace test_ui {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Whether two colours differ by at most `tolerance` in every channel.
bool near(Rgb a, Rgb b, int tolerance = 2);

struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows from the top, 3 bytes a pixel
    Rgb at(int x, int y) const;
};

// The id ("0x…") of the mapped top-level window of X class `klass`, or none.
std::optional<std::string> find_x_window(const EnvOverrides& env, const std::string& klass);

// Saves `window` (an id, or "root" for the screen) of the display in `env` to `path` as PNG and
// reads it back; none when import fails or the file cannot be read.
std::optional<Screenshot> take_screenshot(const EnvOverrides& env, const std::string& window,
                                          const std::string& path);

// Saves the window of X class `klass` to `path` and reads it back into `shot`; on failure `error`
// says why ("no window of class …", "import could not take …").
void shoot_window_of_class(const EnvOverrides& env, const std::string& klass,
                           const std::string& path, std::optional<Screenshot>& shot,
                           std::string& error);

// The folder `name` of the build tree (beside the test executables' folder) where window tests
// keep their screenshots for a person to look at; made when missing.
std::filesystem::path screenshot_folder(std::string_view name);

// Points DISPLAY at another display while it lives, then puts the previous value back (or unsets
// it when there was none).
class DisplayScope {
  public:
    explicit DisplayScope(const std::string& display);
    ~DisplayScope();
    DisplayScope(const DisplayScope&) = delete;
    DisplayScope& operator=(const DisplayScope&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace test_ui
