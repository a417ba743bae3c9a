// A run of the picture tool read back as pixels, for the tests that compare two pictures of the
// same recording. The including test defines STB_IMAGE_IMPLEMENTATION before this header and
// includes stb_image itself nowhere else.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support_ui/child_process.hpp"

namespace app_test {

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
