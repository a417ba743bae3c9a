// The picture tool with the two video dialogs: the linked-video choice after a QXR file whose
// folder analysis paired it with two videos, and the no-overlap window after a VBOX log of
// another day imported over a recording.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/jobs.hpp"
#include "qxr/qxr.hpp"
#include "tests/app/shot_picture_support.hpp"
#include "stockage/analyse_dossier.hpp"
#include "studio/gpmf_mp4.hpp"
#include "tests/support/gps_telemetry_fixture.hpp"
#include "tests/support/fixtures.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

// A new folder for each test, removed with its content when the test ends, also when an assertion
// ends it early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen letters over the X's, so it needs a modifiable string. If it
        // fails, `path` stays empty.
        std::string t = (fs::temp_directory_path() / "frames_shot_test.XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        // The error_code form does not report a failed removal by an exception, which would end
        // the program from a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A camera video whose movie header says it was made at `creation` (Unix seconds).
void write_camera_video(const fs::path& path, std::int64_t creation, std::uint32_t duration_ms) {
    const std::vector<GpmfTrackSample> samples{
        {gps_fixture::gps_devc({{0.0, 0}}, false), duration_ms}};
    auto bytes = build_gpmf_mp4(samples, 1000);
    ASSERT_TRUE(bytes) << bytes.error();
    const std::string_view tag = "mvhd";
    const auto it = std::search(bytes->begin(), bytes->end(), tag.begin(), tag.end());
    ASSERT_NE(it, bytes->end());
    // Skips the 4 bytes of the tag and the 4 of version and flags. The creation time follows, as
    // 32 bits in a version 0 header.
    const std::size_t at = static_cast<std::size_t>(it - bytes->begin()) + 8;
    // MP4 counts seconds from 1904, and the constant is the distance to 1970. 1700000010 becomes
    // 3782844810, which still fits in 32 unsigned bits; the sum is made in 64 bits before the
    // cast.
    const auto since_1904 = static_cast<std::uint32_t>(creation + 2082844800);
    // MP4 numbers are big-endian, so the shifts run 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<std::uint8_t>(since_1904 >> (24 - 8 * i));
    ASSERT_TRUE(replace_file(path, std::span<const std::uint8_t>(*bytes)));
}

// A recording of a minute from `start`.
void write_recording(const fs::path& path, double start) {
    SessionData s;
    s.source = "test";
    s.epoch_utc = start;
    s.time = {0.0, 30.0, 60.0};
    Channel c;
    c.name = "speed";
    c.values = {1.0, 2.0, 3.0};
    s.channels.push_back(std::move(c));
    ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt));
}

// Counts the pixels whose red, green or blue differ, four bytes a pixel, with alpha ignored.
// Pictures of different sizes give 0, so the tests' lower bounds fail instead of passing on a
// mismatch.
std::size_t differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

}  // namespace

// The recording covers 0 to 60 s after 1.7e9, and the videos 10 to 30 s and 30 to 50 s. Both lie
// inside it, so the folder scan links both and there is a choice to offer.
TEST(FramesShot, TheLinkedVideoChoice) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    TempDir dir;
    const fs::path qxr = dir.path / "run.qxr";
    write_recording(qxr, 1.7e9);
    write_camera_video(dir.path / "GX010001.MP4", 1700000010, 20000);
    write_camera_video(dir.path / "GX010002.MP4", 1700000030, 20000);
    auto [tx, rx] = make_channel<AnalysisMessage>();
    const Correspondances pairs = scan_folder_pairs(dir.path, tx);
    ASSERT_EQ(pairs.liens.size(), 2u);
    // The tool runs as a separate process, so the pairs reach it through this file in the folder.
    ASSERT_TRUE(write_correspondances(pairs, dir.path));

    const std::vector<unsigned char> choice =
        app_test::shoot_pixels(SHOT_EXE, qxr, {"--open", "linked-video"}, dir.path, "linked_video");
    // With the pairs gone, the second picture shows the same recording without a linked video to
    // offer.
    fs::remove(dir.path / std::string(kCorrespondancesFile));
    const std::vector<unsigned char> bare =
        app_test::shoot_pixels(SHOT_EXE, qxr, {}, dir.path, "bare");
    ASSERT_FALSE(choice.empty());
    EXPECT_GT(differing(choice, bare), 3000u) << "the window is drawn";
}

TEST(FramesShot, TheNoOverlapWindow) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    const fs::path vbo = fs::path(OSTRALE_FIXTURES_DIR) / "vbox/Example_File.VBO";
    SKIP_WITHOUT_FIXTURE(vbo);
    TempDir dir;
    const fs::path qxr = dir.path / "run.qxr";
    // The start is set far from the log's own day, so the two share no instant and the window has
    // a reason to open.
    write_recording(qxr, 1.0e9);
    const std::vector<unsigned char> window = app_test::shoot_pixels(
        SHOT_EXE, qxr, {"--open", "no-overlap", "--video", vbo.string()}, dir.path, "no_overlap");
    const std::vector<unsigned char> bare =
        app_test::shoot_pixels(SHOT_EXE, qxr, {}, dir.path, "bare");
    ASSERT_FALSE(window.empty());
    EXPECT_GT(differing(window, bare), 5000u) << "the window is drawn";
}
