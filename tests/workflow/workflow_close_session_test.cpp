// Fichier → Fermer la séance with a video open, then another file, then a restart: the video
// stays closed (in the program and in the layout file it writes), and the time window shows the
// new file's whole range, not the closed clip's.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "base/json.hpp"
#include "formats/importers.hpp"
#include "session/data.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/workflow_steps.hpp"

namespace workflow {
namespace {

const fs::path kClip = test_fixtures::path("gpmf/max-heromode.mp4").lexically_normal();
const fs::path kSample = test_fixtures::path("motec/Sample1.ld").lexically_normal();

// The span of the recording's channels, by the reader outside the program.
std::pair<double, double> recording_span(const SessionData& session) {
    double lo = INFINITY, hi = -INFINITY;
    for (const Channel& c : session.channels) {
        const std::span<const double> t = channel_time(session, c);
        if (t.empty()) continue;
        lo = std::min(lo, t.front());
        hi = std::max(hi, t.back());
    }
    return {lo, hi};
}

// The video the layout file names ("" when its `video` is null); none when it cannot be read.
std::optional<std::string> layout_video(const fs::path& layout) {
    std::ifstream in(layout, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = json::parse(text);
    if (!doc) return std::nullopt;
    const json::Value* video = doc->find("video");
    if (video == nullptr) return std::nullopt;
    if (video->is_null()) return std::string();
    const json::Value* path = video->find("path");
    return path != nullptr ? path->as_string() : std::string("(a video without a path)");
}

// The time window's visible period as the program's state holds it.
std::optional<std::pair<double, double>> time_window(const Frame& f) {
    const std::string v = f.value("time_window").value_or("");
    double a = 0, b = 0;
    if (std::sscanf(v.c_str(), "%lf %lf", &a, &b) != 2) return std::nullopt;
    return std::pair{a, b};
}

TEST(WorkflowCloseSession, ClosedVideoStaysClosedWithTheNextFileAndAfterARestart) {
    SKIP_WITHOUT_FIXTURE(kClip);
    SKIP_WITHOUT_FIXTURE(kSample);
    auto sample = import_by_extension(kSample);
    ASSERT_TRUE(sample) << sample.error();
    const auto [lo, hi] = recording_span(*sample);
    ASSERT_GT(hi - lo, 400.0);

    std::string why;
    auto desk = Desk::open(OSTRALE_EXE, &why);
    if (!desk) GTEST_SKIP() << why;
    ASSERT_TRUE(desk->start());
    ASSERT_TRUE(dismiss_about(*desk));
    ASSERT_TRUE(import_video(*desk, kClip));
    ASSERT_TRUE(
        desk->wait_value("video", [](const std::string& v) { return v == kClip.string(); }));
    ASSERT_TRUE(open_time_graph(*desk, "gps_alt"));

    ASSERT_TRUE(desk->menu({"Fichier", "Fermer la séance…"}));
    ASSERT_TRUE(desk->wait_text("La vidéo sera fermée.", "###fermer_seance"));
    ASSERT_TRUE(desk->click_text("Fermer", "###fermer_seance"));
    ASSERT_TRUE(desk->wait_value("session", [](const std::string& v) { return v.empty(); }));
    EXPECT_EQ(desk->matched().value("video"), std::string());
    // What the close leaves for the next file and the next run.
    const auto closed = [&] { return layout_video(desk->layout_file()); };
    if (!desk->wait_for(
            "the layout file naming no video", [&](const Frame&) { return closed() == ""; }, 5.0)) {
        EXPECT_EQ(closed(), std::string()) << "the video the layout file names after the close";
    }

    ASSERT_TRUE(open_file(*desk, kSample));
    const auto whole_range = [&](const Frame& f) {
        const auto w = time_window(f);
        return w && w->first <= lo + 1.0 && w->second >= hi - 1.0 &&
               w->second - w->first < 1.1 * (hi - lo);
    };
    if (!desk->wait_for(
            "no video and Sample1's whole range in the time window",
            [&](const Frame& f) { return f.value("video") == "" && whole_range(f); }, 5.0)) {
        const Frame f = desk->frame();
        EXPECT_EQ(f.value("video"), std::string()) << "the video open with Sample1";
        EXPECT_TRUE(whole_range(f))
            << "the time window shows " << f.value("time_window").value_or("")
            << " s, Sample1 runs from " << lo << " to " << hi << " s";
    }

    ASSERT_TRUE(quit(*desk));
    EXPECT_EQ(layout_video(desk->layout_file()), std::string()) << "after Quit";
    // The next run opens the last file again, without the video.
    ASSERT_TRUE(desk->start());
    ASSERT_TRUE(desk->wait_for("Sample1 open again, its time window shown", [](const Frame& f) {
        return f.value("session") == kSample.string() && time_window(f).has_value();
    }));
    EXPECT_EQ(desk->matched().value("video"), std::string()) << "the video open after the restart";
}

}  // namespace
}  // namespace workflow
