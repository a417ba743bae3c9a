// Shared by the tests that run the picture tool: a private folder for the workspace and the
// picture, removed with its contents, a count of the picture's pixels near a colour, the curve
// records of the workspaces they write, and a run of the tool with such a workspace.
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/gui/color.hpp"
#include "plot_records.hpp"
#include "tests/support_ui/child_process.hpp"
#include "workspace_file.hpp"

namespace app_test {

// A new folder "<prefix>.XXXXXX" in the temporary folder (empty `path` when it cannot be made).
struct ShotDir {
    std::filesystem::path path;
    explicit ShotDir(std::string_view prefix) {
        std::string t =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
        if (mkdtemp(t.data())) path = t;
    }
    ~ShotDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ShotDir(const ShotDir&) = delete;
    ShotDir& operator=(const ShotDir&) = delete;
};

// The pixels of an RGBA picture of n pixels within `tolerance` of `c` in each of R, G and B.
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

// A curve record of a workspace file on the channel `name`, in the colour `col`.
inline CurveConfig curve_record(const char* name, platform::Color32 col) {
    CurveConfig c;
    c.channel = name;
    c.color = {col.r, col.g, col.b, col.a};
    return c;
}

// Runs the picture tool `exe` on `recording` with `layout` written as the workspace, at
// 1600 × 1000, saving the picture as dir/out.png.
inline test_ui::ProcessOutput shoot(const std::string& exe, const std::filesystem::path& recording,
                                    const LayoutConfig& layout, const ShotDir& dir) {
    const std::filesystem::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(layout);
    const std::filesystem::path out = dir.path / "out.png";
    return test_ui::run_process(
        {exe, recording.string(), out.string(), "--workspace", ws.string(), "--size", "1600x1000"},
        {}, 60.0);
}

}  // namespace app_test
