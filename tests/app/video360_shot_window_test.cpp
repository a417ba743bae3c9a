// The picture tool on the shared MoTeC sample with a workspace whose video is a small two-track
// 360 clip made here with ffmpeg: its two views (front and rear) are drawn by the graphics card,
// and the decoding panel says so without its alert line.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "video/ffmpeg.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/app/shot_picture_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/vorl/mp4_writer.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

// Track 0 (left, front, right faces) and track 1 (bottom, back, top) in two plain colours.
constexpr std::array<int, 3> kFront{224, 192, 32};
constexpr std::array<int, 3> kBack{48, 64, 224};

std::string hex(const std::array<int, 3>& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X%02X%02X", c[0], c[1], c[2]);
    return buf;
}

// A 416 × 128 two-track H.264 clip with the camera's EAC projection (faces of 128 pixels,
// 16 pixels of margin): ffmpeg writes the movie box last, so the camera's entry is appended to
// its user data without moving any sample. Empty with the reason in `why` when it cannot be made.
fs::path make_360_clip(const fs::path& dir, std::string& why) {
    const auto ffmpeg = ffmpeg_path();
    if (!ffmpeg) {
        why = "no ffmpeg";
        return {};
    }
    const fs::path plain = dir / "plain.mp4";
    const std::string size = ":size=416x128:rate=10:duration=4";
    const auto r = test_ui::run_process({ffmpeg->string(),
                                         "-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "color=c=" + hex(kFront) + size,
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "color=c=" + hex(kBack) + size,
                                         "-map",
                                         "0:v",
                                         "-map",
                                         "1:v",
                                         "-map_metadata",
                                         "-1",
                                         "-c:v",
                                         "libx264",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-g",
                                         "10",
                                         plain.string()},
                                        {}, 60.0);
    if (!r.started || r.exit_code != 0) {
        why = "ffmpeg: " + r.err;
        return {};
    }
    std::ifstream in(plain, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto size_at = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
               std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    const auto grow = [&](std::size_t at, std::size_t by) {
        const auto n = static_cast<std::uint32_t>(size_at(at) + by);
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(n >> (24 - 8 * k));
    };
    // The boxes from `begin` to `end`, each (offset, type); the last must end at `end`.
    const auto boxes = [&](std::size_t begin, std::size_t end) {
        std::vector<std::pair<std::size_t, std::string>> list;
        std::size_t at = begin;
        while (at + 8 <= end) {
            const std::uint32_t n = size_at(at);
            if (n < 8 || at + n > end) return decltype(list){};
            list.emplace_back(at, std::string(bytes.begin() + at + 4, bytes.begin() + at + 8));
            at += n;
        }
        if (at != end) list.clear();
        return list;
    };
    const auto top = boxes(0, bytes.size());
    if (top.empty() || top.back().second != "moov") {
        why = "unexpected box layout";
        return {};
    }
    const std::size_t moov = top.back().first;
    const auto children = boxes(moov + 8, bytes.size());
    const mp4w::Buf gpmf = mp4w::box(
        "GPMF", mp4w::nest("DEVC", {mp4w::str("PRJT", "EAC"),
                                    mp4w::numbers<std::uint32_t>("PMOD", 'L', {8, 144})}));
    // ffmpeg's own user data (its last child) takes the camera's entry; else a new one.
    if (!children.empty() && children.back().second == "udta") {
        grow(children.back().first, gpmf.size());
        grow(moov, gpmf.size());
        bytes.insert(bytes.end(), gpmf.begin(), gpmf.end());
    } else {
        const mp4w::Buf udta = mp4w::box("udta", gpmf);
        grow(moov, udta.size());
        bytes.insert(bytes.end(), udta.begin(), udta.end());
    }
    const fs::path clip = dir / "sphere.mp4";
    std::ofstream(clip, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return clip;
}

// A workspace whose video is `clip`, spherical, open, with a front and a rear view.
fs::path sphere_workspace(const fs::path& dir, const fs::path& clip) {
    LayoutConfig layout;
    VideoConfig video;
    video.path = clip.string();
    video.spherical = true;
    video.open = true;
    VideoViewConfig front, back;
    back.yaw = 180.0f;
    video.views = {front, back};
    layout.video = video;
    const fs::path ws = dir / "w.json";
    std::ofstream(ws) << serialize_layout(layout);
    return ws;
}

}  // namespace

TEST(Video360ShotWindow, TwoViewsOnTheGpuAndThePanelSaysSo) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(app_test::motec_sample());
    app_test::ShotDir dir("video360_shot_test");
    ASSERT_FALSE(dir.path.empty());
    std::string why;
    const fs::path clip = make_360_clip(dir.path, why);
    if (clip.empty()) GTEST_SKIP() << why;

    const fs::path ws = sphere_workspace(dir.path, clip);
    const fs::path out = dir.path / "out.png";
    const auto r = test_ui::run_process(
        {SHOT_EXE, app_test::motec_sample().string(), out.string(), "--workspace", ws.string(),
         "--size", "1600x1000", "--open", "decoding"},
        {}, 90.0);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int width = 0, height = 0, channels = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &width, &height, &channels, 4);
    ASSERT_TRUE(px);
    const int n = width * height;
    // Each view fills most of a pane of about 800 × 900 pixels with its own track's colour.
    EXPECT_GT(app_test::count_near(px, n, kFront, 10), 200000);
    EXPECT_GT(app_test::count_near(px, n, kBack, 10), 200000);
    // The panel (drawn at 40, 60) has no line in the red alert colour: the view is not computed
    // on the processor (whose line there has some 470 such pixels at this size).
    int alert = 0;
    for (int y = 60; y < std::min(height, 760); ++y)
        for (int x = 40; x < std::min(width, 500); ++x) {
            const unsigned char* p = px + 4 * (static_cast<std::size_t>(y) * width + x);
            alert += p[0] > p[1] + 60 && p[0] > p[2] + 60;
        }
    EXPECT_LT(alert, 20);
    stbi_image_free(px);
}

// The studio window over the same clip: its full-canvas video element (yaw 0) is drawn by the
// graphics card with the video window's 360 resources, in the front track's colour.
TEST(Video360ShotWindow, StudioViewOnTheGpu) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(app_test::motec_sample());
    app_test::ShotDir dir("video360_studio_shot_test");
    ASSERT_FALSE(dir.path.empty());
    std::string why;
    const fs::path clip = make_360_clip(dir.path, why);
    if (clip.empty()) GTEST_SKIP() << why;
    const fs::path ws = sphere_workspace(dir.path, clip);
    const fs::path out = dir.path / "studio.png";
    const auto r = test_ui::run_process(
        {SHOT_EXE, app_test::motec_sample().string(), out.string(), "--workspace", ws.string(),
         "--size", "1600x1000", "--open", "studio_video"},
        {}, 90.0);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int width = 0, height = 0, channels = 0;
    unsigned char* px = stbi_load(out.string().c_str(), &width, &height, &channels, 4);
    ASSERT_TRUE(px);
    std::error_code ec;
    fs::copy_file(out, app_test::build_folder() / "studio_screenshots" / "studio_360.png",
                  fs::copy_options::overwrite_existing, ec);
    EXPECT_GT(app_test::count_near(px, width * height, kFront, 10), 50000);
    stbi_image_free(px);
}
