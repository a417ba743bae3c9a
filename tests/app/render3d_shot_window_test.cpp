// The picture tool with the 3D Render window open on the shared VBOX log: a splat model and a
// textured mesh, on the window's own context (the GPU paths) and on a 3.3 context (splats by the
// processor, meshes through the 3.30 shaders); a plane of coloured splats in the same colours on
// both paths; the heads-up display's G-G trail composited once.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shot_picture_support.hpp"
#include "tests/support_ui/child_process.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures{OSTRALE_FIXTURES_DIR};

// A picture of the tool, RGBA rows from the top.
struct Picture {
    std::vector<unsigned char> px;
    int w = 0, h = 0;
    const unsigned char* at(int x, int y) const { return px.data() + 4 * (y * w + x); }
};

// The 3D Render window (with its heads-up display) on `file` at the cursor, the model loaded, on
// the window's context or on a 3.3 one.
Picture picture(const fs::path& file, const std::optional<fs::path>& model, bool gl33,
                const std::string& cursor, const std::string& name) {
    app_test::ShotDir dir("rendu3d_shot_test_" + name);
    const fs::path out = dir.path / "out.png";
    test_ui::EnvOverrides env;
    if (gl33) env.push_back({"MESA_GL_VERSION_OVERRIDE", "3.3"});
    std::vector<std::string> args{SHOT_EXE, file.string(), out.string(), "--open", "splat_window",
                                  "--size", "1200x800",    "--cursor",   cursor};
    if (model) {
        args.push_back("--model");
        args.push_back(model->string());
    }
    const auto r = test_ui::run_process(args, env, 120.0);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    Picture p;
    int ch = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &p.w, &p.h, &ch, 4);
    if (!px) return p;
    p.px.assign(px, px + 4 * p.w * p.h);
    stbi_image_free(px);
    return p;
}

struct Counts {
    int car = 0;     // the car's red body
    int green = 0;   // the box's green wall
    int status = 0;  // the status line's notice colour, blue, right of the cursor's time
    bool ok = false;
};

Counts shoot(const fs::path& model, bool gl33, const std::string& name) {
    const Picture p = picture(kFixtures / "vbox" / "Example_File.VBO", model, gl33, "10", name);
    Counts c;
    c.ok = !p.px.empty();
    for (int i = 0; i < p.w * p.h; ++i) {
        const unsigned char* q = p.px.data() + 4 * i;
        if (q[0] > 150 && q[1] < 70 && q[2] < 70) ++c.car;
        if (q[1] > 120 && q[0] < 40 && q[2] < 40) ++c.green;
        const int x = i % p.w, y = i / p.w;
        if (y >= p.h - 24 && x > 300 && q[2] > 150 && q[2] > q[0] + 60) ++c.status;
    }
    return c;
}

void put_f32(std::string& out, float v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// A .splat file: a horizontal plane of 100 × 100 splats 0.5 m apart around the model's origin (its
// y axis points down), each 0.25 m across one standard deviation, opacity 200, coloured from
// (40, 210, 160) to (160, 210, 40) across it: green dominates every splat.
void write_plane(const fs::path& path) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 100; ++j) {
            put_f32(bytes, -25.0f + 0.5f * static_cast<float>(i));
            put_f32(bytes, 0.0f);
            put_f32(bytes, -25.0f + 0.5f * static_cast<float>(j));
            for (int k = 0; k < 3; ++k) put_f32(bytes, 0.25f);
            bytes.push_back(static_cast<char>(40 + 120 * i / 99));
            bytes.push_back(static_cast<char>(210));
            bytes.push_back(static_cast<char>(160 - 120 * j / 99));
            bytes.push_back(static_cast<char>(200));
            for (const int q : {255, 128, 128, 128}) bytes.push_back(static_cast<char>(q));
        }
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// A pixel where a splat shows: green above red and blue by 30 levels.
bool splat_pixel(const unsigned char* q) { return q[1] > q[0] + 30 && q[1] > q[2] + 30; }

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
        // The processor path is said in the status line on the 3.3 context only.
        if (gl33)
            EXPECT_GT(s.status, 50);
        else
            EXPECT_EQ(s.status, 0);
        const Counts m = shoot(obj, gl33, "obj_" + tag);
        ASSERT_TRUE(m.ok);
        EXPECT_GT(m.green, 20000) << tag;
        std::printf("%s: car %d, green %d / %d, notice %d\n", tag.c_str(), s.car, s.green, m.green,
                    s.status);
    }
}

// The same plane of splats through the GPU pipeline and, on a 3.3 context, through the processor
// path and the toolkit's painter: both draw it, and its mean colour agrees within 3 % on every
// channel (opacity and Gaussian applied once on both paths).
TEST(Render3dShotWindow, TheProcessorPathPaintsTheGpuColours) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    app_test::ShotDir dir("rendu3d_shot_test_plane");
    const fs::path plane = dir.path / "plane.splat";
    write_plane(plane);
    const fs::path vbo = kFixtures / "vbox" / "Example_File.VBO";
    const Picture gpu = picture(vbo, plane, false, "0", "plane_gpu");
    const Picture cpu = picture(vbo, plane, true, "0", "plane_33");
    ASSERT_FALSE(gpu.px.empty());
    ASSERT_EQ(cpu.w, gpu.w);
    ASSERT_EQ(cpu.h, gpu.h);
    int gpu_splats = 0, cpu_splats = 0;
    std::array<double, 3> gpu_sum{}, cpu_sum{};
    for (int i = 0; i < gpu.w * gpu.h; ++i) {
        const unsigned char* g = gpu.px.data() + 4 * i;
        const unsigned char* c = cpu.px.data() + 4 * i;
        cpu_splats += splat_pixel(c);
        if (!splat_pixel(g)) continue;
        ++gpu_splats;
        for (int k = 0; k < 3; ++k) {
            gpu_sum[k] += g[k];
            cpu_sum[k] += c[k];
        }
    }
    EXPECT_GT(gpu_splats, 5000);
    EXPECT_GT(cpu_splats, 5000);
    for (int k = 0; k < 3; ++k) {
        const double g = gpu_sum[k] / std::max(gpu_splats, 1);
        const double c = cpu_sum[k] / std::max(gpu_splats, 1);
        EXPECT_NEAR(c, g, 0.03 * g) << "channel " << k;
        std::printf("channel %d: GPU %.1f, processor %.1f\n", k, g, c);
    }
    std::printf("splat pixels: GPU %d, processor %d\n", gpu_splats, cpu_splats);
}

// The G-G diagram's trail: 15 dots on a 27-point circle round the current point (between the
// 0.5 g and 1 g rings, clear of the "1g" label), from "fus_glat" and "fus_glon" 0.1 s apart. The
// reddest pixel of each dot is its colour (230, 60, 50) at alpha (1 − k/16) · 90 laid once over
// the disk beside it.
TEST(Render3dShotWindow, TheGgTrailIsCompositedOnce) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    app_test::ShotDir dir("rendu3d_shot_test_trail");
    const fs::path csv = dir.path / "run.csv";
    constexpr double kPi = 3.14159265358979323846;
    auto angle = [&](int k) { return (90.0 + 24.0 * k) * kPi / 180.0; };
    {
        std::ofstream out(csv);
        out << "Time,gps_lat,gps_lng,fus_glat,fus_glon\ns,deg,deg,g,g\n";
        for (int i = 0; i < 300; ++i) {
            const int k = 200 - i;  // 0.1 k s before the cursor at 20 s
            const bool trail = k >= 1 && k <= 15;
            const double lat_g = trail ? 27.0 / 36.0 * std::cos(angle(k)) : 0.0;
            const double long_g = trail ? 27.0 / 36.0 * std::sin(angle(k)) : 0.0;
            char row[160];
            std::snprintf(row, sizeof row, "%.2f,%.8f,%.8f,%.6f,%.6f\n", 0.1 * i, 45.0 + 1e-5 * i,
                          7.0 + 1e-5 * i, lat_g, long_g);
            out << row;
        }
    }
    const Picture p = picture(csv, std::nullopt, false, "20", "trail");
    ASSERT_FALSE(p.px.empty());
    // The current point, (230, 50, 50) filled: its centre is the diagram's.
    double cx = 0, cy = 0;
    int n = 0;
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const unsigned char* q = p.at(x, y);
            if (std::abs(q[0] - 230) <= 1 && std::abs(q[1] - 50) <= 1 && std::abs(q[2] - 50) <= 1) {
                cx += x;
                cy += y;
                ++n;
            }
        }
    }
    ASSERT_GT(n, 10);
    cx = cx / n + 0.5;
    cy = cy / n + 0.5;
    // The last dot lies on the vertical axis line: the others are clear of lines and of each other.
    for (int k = 1; k < 15; ++k) {
        SCOPED_TRACE(k);
        // Screen y grows downward: the longitudinal g is drawn upward.
        const double dx = 27.0 * std::cos(angle(k)), dy = -27.0 * std::sin(angle(k));
        // The disk beside the dot, 5 points further out (the 1 g ring is 9 points out).
        const unsigned char* disk =
            p.at(static_cast<int>(cx + dx * 32.0 / 27.0), static_cast<int>(cy + dy * 32.0 / 27.0));
        const unsigned char* best = nullptr;
        auto red = [](const unsigned char* q) { return q[0] - q[1]; };
        for (int y = static_cast<int>(cy + dy) - 2; y <= static_cast<int>(cy + dy) + 2; ++y)
            for (int x = static_cast<int>(cx + dx) - 2; x <= static_cast<int>(cx + dx) + 2; ++x)
                if (best == nullptr || red(p.at(x, y)) > red(best)) best = p.at(x, y);
        const double a = (1.0 - k / 16.0) * 90.0 / 255.0;
        const int dot[3] = {230, 60, 50};
        for (int c = 0; c < 3; ++c) {
            const double want = disk[c] + a * (dot[c] - disk[c]);
            EXPECT_NEAR(best[c], want, 4.0) << "channel " << c << " over " << int(disk[c]);
        }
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
