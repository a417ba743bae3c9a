// Shared by the tests that run the picture tool: a private folder for the workspace and the
// picture, removed with its contents, a count of the picture's pixels near a colour, the curve
// records of the workspaces they write, and a run of the tool with such a workspace (its picture
// read back with stb_image, whose implementation the including test provides).
#pragma once

// Once only: a test that defines STB_IMAGE_IMPLEMENTATION may have included it already.
#ifndef STBI_INCLUDE_STB_IMAGE_H
#include <stb/stb_image.h>
#endif

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/color.hpp"
#include "windows/plot_records.hpp"
#include "tests/support_ui/child_process.hpp"
#include "workspace/workspace_file.hpp"

namespace app_test {

// The shared MoTeC sample.
inline std::filesystem::path motec_sample() {
    return std::filesystem::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
}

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

// The pixels of a `width`-wide RGBA picture in columns [x0, x1) within `tolerance` of `c` in
// each of R, G and B.
inline int count_near_columns(const unsigned char* px, int width, int height, int x0, int x1,
                              std::array<int, 3> c, int tolerance) {
    int count = 0;
    for (int y = 0; y < height; ++y)
        count += count_near(px + 4 * (y * width + x0), x1 - x0, c, tolerance);
    return count;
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

// The picture the tool saved: RGBA rows from the top; `error` says why there is none.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    std::string error;
    // Pixels within `tolerance` of `c` in every channel.
    int count_near(std::array<int, 3> c, int tolerance) const {
        return app_test::count_near(rgba.data(), width * height, c, tolerance);
    }
};

// Runs the picture tool `exe` on `file` with `layout` as its workspace at `size` ("WxH") in a
// private folder named after `prefix`, and reads the picture back.
inline Picture shoot_picture(const std::string& exe, const std::filesystem::path& file,
                             const LayoutConfig& layout, const std::string& size,
                             const std::string& prefix,
                             const std::vector<std::string>& extra = {}) {
    Picture pic;
    ShotDir dir(prefix);
    const std::filesystem::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(layout);
    const std::filesystem::path out = dir.path / "out.png";
    std::vector<std::string> argv{exe,         file.string(), out.string(), "--workspace",
                                  ws.string(), "--size",      size};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = test_ui::run_process(argv, {}, 60.0);
    if (!r.started || r.exit_code != 0) {
        pic.error =
            r.started ? "exit " + std::to_string(r.exit_code) + ": " + r.err : "not started";
        return pic;
    }
    int ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &pic.width, &pic.height, &ch, 4);
    if (!px) {
        pic.error = "no picture";
        return pic;
    }
    pic.rgba.assign(px, px + static_cast<std::size_t>(pic.width) * pic.height * 4);
    stbi_image_free(px);
    return pic;
}

// Runs the picture tool `exe` on `recording` at 1000 × 700 with the extra arguments, saving the
// picture as dir/name.png, and gives its RGBA pixels (empty when it could not be read).
inline std::vector<unsigned char> shoot_pixels(const std::string& exe,
                                               const std::filesystem::path& recording,
                                               const std::vector<std::string>& extra,
                                               const std::filesystem::path& dir,
                                               const std::string& name) {
    const std::filesystem::path out = dir / (name + ".png");
    std::vector<std::string> argv{exe, recording.string(), out.string(), "--size", "1000x700"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = test_ui::run_process(argv, {}, 120.0);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    int w = 0, h = 0, ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &w, &h, &ch, 4);
    std::vector<unsigned char> pixels;
    if (px) pixels.assign(px, px + 4 * w * h);
    stbi_image_free(px);
    return pixels;
}

}  // namespace app_test
