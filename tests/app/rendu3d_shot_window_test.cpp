// The picture tool with the 3D Render window open on the shared VBOX log: a splat model and a
// textured mesh, on the window's own context (the GPU paths) and on a 3.3 context (splats by the
// processor, meshes through the 3.30 shaders, the status line saying so).
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <filesystem>
#include <string>

#include "shot_picture_support.hpp"
#include "tests/support_ui/child_process.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures{OSTRALE_FIXTURES_DIR};

struct Counts {
    int car = 0;    // the car's red body
    int green = 0;  // the box's green wall
    int status = 0; // the status line's notice colour, blue
    bool ok = false;
};

Counts shoot(const fs::path& model, bool gl33, const std::string& name) {
    app_test::ShotDir dir("rendu3d_shot_test_" + name);
    const fs::path out = dir.path / "out.png";
    test_ui::EnvOverrides env;
    if (gl33) env.push_back({"MESA_GL_VERSION_OVERRIDE", "3.3"});
    const auto r = test_ui::run_process(
        {SHOT_EXE, (kFixtures / "vbox" / "Example_File.VBO").string(), out.string(), "--open",
         "splat_window", "--model", model.string(), "--size", "1200x800", "--cursor", "10"},
        env, 120.0);
    Counts c;
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    int w = 0, h = 0, ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &w, &h, &ch, 4);
    if (!px) return c;
    c.ok = true;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = px + 4 * i;
        if (p[0] > 150 && p[1] < 70 && p[2] < 70) ++c.car;
        if (p[1] > 120 && p[0] < 40 && p[2] < 40) ++c.green;
    }
    stbi_image_free(px);
    return c;
}

}  // namespace

TEST(Render3dShotWindow, SplatsAndMeshOnBothContexts) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    const fs::path splat = kFixtures / "splat" / "minimal.splat";
    const fs::path obj = kFixtures / "obj" / "cornell_box.obj";
    for (const bool gl33 : {false, true}) {
        const std::string tag = gl33 ? "33" : "gpu";
        const Counts s = shoot(splat, gl33, "splat_" + tag);
        ASSERT_TRUE(s.ok);
        EXPECT_GT(s.car, 20) << tag;
        EXPECT_EQ(s.green, 0) << tag;
        const Counts m = shoot(obj, gl33, "obj_" + tag);
        ASSERT_TRUE(m.ok);
        EXPECT_GT(m.green, 20000) << tag;
        std::printf("%s: car %d, green %d / %d\n", tag.c_str(), s.car, s.green, m.green);
    }
}

// A recording made through the real road: the view read back at the end of its frames, cut to
// even sizes, encoded, and read back by ffprobe.
TEST(Render3dShotWindow, RecordsTheViewAsMp4) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    app_test::ShotDir dir("rendu3d_shot_test_record");
    const fs::path mp4 = dir.path / "view.mp4";
    const auto r = test_ui::run_process(
        {SHOT_EXE, (kFixtures / "vbox" / "Example_File.VBO").string(),
         (dir.path / "out.png").string(), "--open", "splat_window", "--model",
         (kFixtures / "obj" / "cornell_box.obj").string(), "--size", "1000x700", "--record",
         mp4.string()},
        {}, 120.0);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("12 "), std::string::npos) << r.out;
    const auto probe = test_ui::run_process({"ffprobe", "-v", "error", "-show_entries",
                                             "stream=codec_name,width,height,nb_frames", "-of",
                                             "compact", mp4.string()},
                                            {}, 30.0);
    if (!probe.started) GTEST_SKIP() << "no ffprobe";
    EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_frames=12"), std::string::npos) << probe.out;
    // Both sides even, as the encoder takes them.
    const auto number_after = [&](std::string_view key) {
        const std::size_t at = probe.out.find(key);
        return at == std::string::npos ? -1 : std::atoi(probe.out.c_str() + at + key.size());
    };
    const int w = number_after("width="), h = number_after("height=");
    EXPECT_GT(w, 100);
    EXPECT_GT(h, 100);
    EXPECT_EQ(w % 2, 0);
    EXPECT_EQ(h % 2, 0);
}
