// Shared by the tests that run the picture tool on a recording with a workspace they write: a
// private scratch folder, the run itself with the PNG read back, and pixel counts by colour.
#pragma once

#include <stb/stb_image.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support_ui/child_process.hpp"
#include "theme.hpp"
#include "workspace_file.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace shot_test {

namespace fs = std::filesystem;

// The shared MoTeC sample.
inline fs::path motec_sample() { return fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld"; }

// A scratch folder "<prefix>.XXXXXX" in the temporary folder, removed with its contents.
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
};

// A curve record on that channel and colour.
inline CurveConfig curve(const char* name, platform::Color32 col) {
    CurveConfig c;
    c.channel = name;
    c.color = {col.r, col.g, col.b, col.a};
    return c;
}

// The picture the tool saved: RGBA rows from the top; `error` says why there is none.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    std::string error;
    // Pixels within `tolerance` of `c` in every channel.
    int count_near(std::array<int, 3> c, int tolerance) const {
        int count = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - c[0]) <= tolerance &&
                std::abs(rgba[i + 1] - c[1]) <= tolerance &&
                std::abs(rgba[i + 2] - c[2]) <= tolerance)
                ++count;
        return count;
    }
};

// Runs the picture tool `exe` on `file` with `layout` as its workspace at `size` ("WxH").
inline Picture shoot(const std::string& exe, const fs::path& file, const LayoutConfig& layout,
                     const std::string& size, const std::string& prefix) {
    Picture pic;
    TempDir dir(prefix);
    const fs::path ws = dir.path / "w.json";
    std::ofstream(ws) << serialize_layout(layout);
    const fs::path out = dir.path / "out.png";
    const auto r = test_ui::run_process(
        {exe, file.string(), out.string(), "--workspace", ws.string(), "--size", size}, {}, 60.0);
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

}  // namespace shot_test
