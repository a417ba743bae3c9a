// Shared by the tests that run the picture tool: a private temporary folder, a curve record of a
// channel in a colour, and counting the pixels of a picture near a colour.
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gui/color.hpp"
#include "plot_records.hpp"
#include "tests/support_ui/child_process.hpp"
#include "workspace_file.hpp"

namespace shot_test {

// A folder of its own under the temporary folder, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const char* stem) {
        std::string t =
            (std::filesystem::temp_directory_path() / (std::string(stem) + ".XXXXXX")).string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Runs the picture tool `exe` on `file` with `layout` as its workspace at 1600 × 1000; the
// picture goes to `dir`/out.png (returned in `out`).
inline test_ui::ProcessOutput shoot(const std::string& exe, const std::filesystem::path& file,
                                    const LayoutConfig& layout, const std::filesystem::path& dir,
                                    std::filesystem::path& out) {
    const std::filesystem::path ws = dir / "w.json";
    std::ofstream(ws) << serialize_layout(layout);
    out = dir / "out.png";
    return test_ui::run_process(
        {exe, file.string(), out.string(), "--workspace", ws.string(), "--size", "1600x1000"}, {},
        60.0);
}

inline CurveConfig curve(const char* name, platform::Color32 col) {
    CurveConfig c;
    c.channel = name;
    c.color = {col.r, col.g, col.b, col.a};
    return c;
}

// RGBA pixels of a `width`-wide picture in columns [x0, x1) whose colour is within
// `tolerance` of `c` on each component.
inline int count_near(const unsigned char* px, int width, int height, int x0, int x1,
                      std::array<int, 3> c, int tolerance) {
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = px + 4 * (y * width + x);
            if (std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance &&
                std::abs(p[2] - c[2]) <= tolerance)
                ++count;
        }
    }
    return count;
}

}  // namespace shot_test
