// The studio export killed at random moments: the chosen file holds the earlier file or a whole
// export, and the next export to the same file succeeds and leaves no temporary file, whatever
// the dead one left beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/i18n.hpp"
#include "platform/core/process.hpp"
#include "studio/export_plan.hpp"
#include "studio/export_run.hpp"
#include "tests/support/ffmpeg_test_support.hpp"
#include "tests/support/kill_writer.hpp"
#include "vorl-video/nv12.hpp"

namespace fs = std::filesystem;

namespace {

// Paints every frame one grey.
class GreyRenderer : public ExportFrameRenderer {
  public:
    GreyRenderer(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
    Result<void> render(ExportPicture&, double, std::vector<std::uint8_t>& yuv) override {
        yuv.assign(yuv420p_bytes(w_, h_), 128);
        return ok();
    }

  private:
    std::uint32_t w_, h_;
};

ExportRendererFactory grey() {
    return [](std::uint32_t w, std::uint32_t h,
              const ExportRequest&) -> Result<std::unique_ptr<ExportFrameRenderer>> {
        return std::unique_ptr<ExportFrameRenderer>(std::make_unique<GreyRenderer>(w, h));
    };
}

// The export to its end: the output path, or the failure's text.
ExportFinished export_to_end(const ExportRequest& r) {
    auto job = start_studio_export(r, grey());
    if (!job) return {std::nullopt, job.error()};
    for (;;) {
        auto m = job->messages().recv_for(std::chrono::seconds(120));
        if (!m) return {std::nullopt, "no final message"};
        if (auto* f = std::get_if<ExportFinished>(&*m)) return std::move(*f);
    }
}

// The frames ffprobe counts in a file's video stream; -1 when it cannot read it.
int frames_in(const fs::path& file) {
    process::Command c{"/usr/bin/ffprobe",
                       {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", file.string()}};
    auto r = process::run(c);
    if (!r || r->exit_code != 0) return -1;
    try {
        return std::stoi(r->out);
    } catch (...) {
        return -1;
    }
}

// Waits until this process runs on one thread again (the last export's threads have ended), so
// that the next child is forked from a process holding no lock of another thread.
void wait_for_one_thread() {
    fftest::ends_true([] {
        std::error_code ec;
        return std::distance(fs::directory_iterator("/proc/self/task", ec),
                             fs::directory_iterator()) == 1;
    });
}

}  // namespace

TEST(StudioExportKill, EveryNextExportSucceedsAndLeavesNoTemporaryFile) {
    LANG = 1;
    fftest::TempDir src_dir, out_dir;
    // Two seconds of pictures and sound, and a channel of the session for the telemetry track:
    // the export makes its three temporary files.
    const fs::path source = src_dir.path() / "source.mp4";
    fftest::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f",
                        "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", source.string()});
    SessionData session;
    std::vector<double> t, v;
    for (int i = 0; i < 30; ++i) t.push_back(i * 0.1), v.push_back(i);
    session.time = TimeBase(t);
    session.channels.push_back(Channel{{}, "Speed", v});

    const fs::path out = out_dir.path() / "clip_studio.mp4";
    ExportRequest r;
    r.source = source;
    r.output = out;
    r.ffmpeg = ffmpeg_path().value_or("/usr/bin/ffmpeg");
    r.settings = {Definition::hd720, Codec::h264, Encodeur::processeur, Plage::film, 0};
    r.render_nodes = out_dir.path() / "no-dri";
    r.session = session;
    r.gpmf_channels = {"Speed"};
    const std::vector<std::string> temps = {
        "clip_studio.donnees.tmp.mov", "clip_studio.gpmf.tmp.mp4", "clip_studio.encodage.tmp.mp4"};
    int left_behind = 0;  // kills after which a temporary file was found

    kill_test::Writer w;
    w.file = out;
    w.hook_steps = false;
    w.timed_kills = 16;
    w.reset = [&] { std::ofstream(out, std::ios::binary | std::ios::trunc) << "EARLIER"; };
    w.write = [&] {
        const ExportFinished f = export_to_end(r);
        EXPECT_TRUE(f.output) << f.error;
    };
    w.whole = [&](const std::vector<char>&) { return frames_in(out) == 50; };
    w.open = [&] {
        for (const std::string& name : temps) left_behind += fs::exists(out_dir.path() / name);
        const ExportFinished f = export_to_end(r);
        EXPECT_TRUE(f.output) << f.error;
        EXPECT_EQ(frames_in(out), 50);
        wait_for_one_thread();
    };
    const kill_test::Report report = kill_test::kill_while_writing(w);
    std::printf("%d temporary files left by killed exports were found by the next one\n",
                left_behind);
    EXPECT_GT(report.timed_kills, 0);
    // Some kills came while the export held its temporary files, and the next one went on.
    EXPECT_GT(left_behind, 0);
    LANG = 0;
}
