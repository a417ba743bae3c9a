// Shared by the picture tool's window tests that write a workspace: a private temporary folder,
// the curve records of the workspace, a run of the tool on a recording with that workspace, and
// counting the pixels near a colour.
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/gui/color.hpp"
#include "plot_records.hpp"
#include "tests/support_ui/child_process.hpp"
#include "workspace_file.hpp"

namespace shot_test {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed with everything in it.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& prefix) {
        std::string t = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// How many of the n RGBA pixels at `px` lie within `tolerance` of `c` on each channel.
inline int count_near(const unsigned char* px, int n, std::array<int, 3> c, int tolerance) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = px + 4 * i;
        if (std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance &&
            std::abs(p[2] - c[2]) <= tolerance)
            ++count;
    }
    return count;
}

// A curve record on the channel of that name in that colour.
inline CurveConfig curve(const char* name, platform::Color32 col) {
    CurveConfig c;
    c.channel = name;
    c.color = {col.r, col.g, col.b, col.a};
    return c;
}

// Runs the picture tool `exe` on `recording` with `layout` written as the workspace, at
// 1600 × 1000, saving the picture as dir/out.png.
inline test_ui::ProcessOutput shoot(const std::string& exe, const fs::path& recording,
                                    const LayoutConfig& layout, const TempDir& dir) {
    const fs::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(layout);
    const fs::path out = dir.path / "out.png";
    return test_ui::run_process(
        {exe, recording.string(), out.string(), "--workspace", ws.string(), "--size", "1600x1000"},
        {}, 60.0);
}

}  // namespace shot_test
