// The picture tool on the shared GoPro video with the engine-speed estimator open from the
// workspace, in both views: the sound is decoded by ffmpeg, the spectrum at the cursor is drawn
// as a line with its comb points, the rainfall as a coloured picture.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/child_process.hpp"
#include "workspace/workspace_file.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kVideo = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf" / "max-heromode.mp4";

// Pixels of the estimator's area (the window opens near the top left) that pass `keep`.
template <class Keep>
int count_in_window(const unsigned char* px, int width, int height, Keep keep) {
    int n = 0;
    for (int y = 150; y < std::min(height, 380); ++y)
        for (int x = 60; x < std::min(width, 580); ++x) {
            const unsigned char* p = px + 4 * (static_cast<std::size_t>(y) * width + x);
            if (keep(p[0], p[1], p[2])) ++n;
        }
    return n;
}

struct Picture {
    int width = 0, height = 0;
    unsigned char* px = nullptr;
    ~Picture() { stbi_image_free(px); }
};

}  // namespace

TEST(EstimatorShotWindow, BothViewsOnTheGoProSound) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kVideo);
    struct Case {
        AnalyseurMode mode;
        const char* what;
    } cases[] = {{AnalyseurMode::Instantane, "spectrum"}, {AnalyseurMode::Rainfall, "rainfall"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_test::ShotDir dir("estimator_shot_test");
        LayoutConfig layout;
        VideoConfig video;
        video.path = fs::absolute(kVideo).string();
        video.open = true;
        layout.video = video;
        AnalyseurConfig a;
        a.open = true;
        a.mode = c.mode;
        a.duree_s = 5.0;
        layout.analyseur_son = a;
        const fs::path ws = dir.path / "w.json";
        std::ofstream(ws) << serialize_layout(layout);
        const fs::path out = dir.path / "out.png";
        const auto r = test_ui::run_process({SHOT_EXE, kVideo.string(), out.string(),
                                             "--workspace", ws.string(), "--size", "1400x900",
                                             "--cursor", "6"},
                                            {}, 90.0);
        ASSERT_TRUE(r.started);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Picture p;
        int channels = 0;
        p.px = stbi_load(out.string().c_str(), &p.width, &p.height, &channels, 4);
        ASSERT_TRUE(p.px);
        const int teal = count_in_window(p.px, p.width, p.height, [](int r, int g, int b) {
            return b > r + 40 && g > r + 30;
        });
        const int red = count_in_window(p.px, p.width, p.height, [](int r, int g, int b) {
            return r > 150 && g < 120 && b < 120;
        });
        if (c.mode == AnalyseurMode::Rainfall) {
            EXPECT_GT(teal, 20000) << "the rainfall picture covers the window";
        } else {
            EXPECT_GT(red, 300) << "the spectrum line and its comb points";
            EXPECT_LT(teal, 2000);
        }
    }
}
