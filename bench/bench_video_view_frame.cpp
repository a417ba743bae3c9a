// Steady frames of the video view through the windowless harness: a flat picture already in its
// texture, two compared lanes with their pictures, the cursor-outside warning, and a 360 view
// with its mount text and turned caption. Nothing changes between the measured frames, so nothing
// is converted, uploaded or formatted again: `allocs` counts the heap allocations of one frame
// (0 expected) and the time is the CPU time of the view's call on the UI thread.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "alloc_count.hpp"
#include "base/i18n.hpp"
#include "session/data.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "video_window/ui/video_view.hpp"

namespace {

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

TimeStep grey_step(double time, std::uint32_t w, std::uint32_t h) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(std::size_t{w} * h * 3 / 2, 128);
    TimeStep step;
    step.time = time;
    step.frames.push_back(std::move(f));
    return step;
}

LaneRequest lane(const char* key, const char* path, const char* label, double time) {
    LaneRequest r;
    r.source = VideoSource{std::nullopt, path, 0.0, false};
    r.key = key;
    r.label = label;
    r.time = time;
    r.lap_range = std::pair{100.0, 160.0};
    r.color = 0xFF3080F0u;
    return r;
}

enum class Scene { Flat, TwoLanes, Outside, Spherical };

struct View {
    test_ui::HeadlessUi ui{{1300, 800}};
    SessionData session;
    VideoWindow w = new_video_window(VideoSource{std::nullopt, "/v/main.mp4", 0.0, false});
    double cursor = 10.0;
    double frame_s = 0.0;
    std::uint64_t frame_allocs = 0;

    explicit View(Scene scene) {
        ui.load_fonts(theme::fonts());
        LANG = 1;
        session.time = TimeBase(std::vector<double>{0.0, 50.0, 100.0});
        w.duration_s = 100.0;
        w.decoder.emplace();
        w.decoder->duration_s = 100.0;
        w.decoder->shown = grey_step(10.0, 1920, 1080);
        if (scene == Scene::TwoLanes) {
            assign_lanes(w, {lane(":3", "/v/a.mp4", "a.mp4 · Lap 3", 130.0),
                             lane(":4", "/v/a.mp4", "a.mp4 · Lap 4", 140.0)});
            for (VideoLane& l : w.lanes) {
                l.decoder.emplace();
                l.decoder->duration_s = 300.0;
                l.decoder->shown = grey_step(l.time, 640, 360);
            }
        }
        if (scene == Scene::Outside) w.outside_gap_s = 7200.0;
        if (scene == Scene::Spherical) {
            // The bar's mount, level, lock and caption; the picture is shown flat without a
            // layout, as a decoder of neither kind is.
            w.spherical = true;
            w.mount_deg = 90.0f;
            w.views[0].yaw = 35.0f;
        }
        for (int i = 0; i < 5; ++i) frame();  // fonts, icons, the pictures' textures
    }
    ~View() { LANG = 0; }
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1280.0f, 780.0f});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = allocations_so_far();
            benchmark::DoNotOptimize(
                video_view(w, {{10.0f, 10.0f}, {1270.0f, 770.0f}}, session, cursor, w.views[0].id));
            frame_allocs = allocations_so_far() - a0;
            frame_s = thread_cpu_s() - t0;
            ImGui::End();
        });
    }
};

void BM_VideoViewSteadyFrame(benchmark::State& st) {
    View v(static_cast<Scene>(st.range(0)));
    std::uint64_t allocs = 0, frames = 0;
    for (auto _ : st) {
        v.frame();
        st.SetIterationTime(v.frame_s);
        allocs += v.frame_allocs;
        ++frames;
    }
    st.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}
BENCHMARK(BM_VideoViewSteadyFrame)
    ->ArgName("flat0_lanes1_outside2_sphere3")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
