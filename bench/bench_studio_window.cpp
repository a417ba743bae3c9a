// One frame of the studio window in the windowless harness: the default layout with eight more
// elements over a 1920 × 1080 flat picture already in the canvas's texture, next to the same
// frame with an empty layout (their ratio), and a frame whose picture time is new each time. Each
// reports the pictures loaded into the texture and the heap allocations per frame: a repaint
// loads none, a new frame time loads one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "alloc_count.hpp"
#include "studio/ui/studio_window.hpp"
#include "session/data.hpp"
#include "studio/layouts.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "video_window/video_window_state.hpp"

namespace {

DecodedFrame nv12_frame(std::uint32_t w, std::uint32_t h) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.resize(std::size_t{w} * h * 3 / 2);
    for (std::size_t i = 0; i < f.data.size(); ++i)
        f.data[i] = static_cast<std::uint8_t>(16 + (i * 2654435761u >> 24) % 220);
    return f;
}

SessionData small_session() {
    SessionData s;
    s.time = {0.0, 1.0, 2.0};
    for (const char* name : {"gps_speed_kmh", "rpm", "gps_a_lat", "gps_a_long", "throttle"}) {
        Channel c;
        c.name = name;
        c.values = {0.0, 1.0, 2.0};
        s.channels.push_back(std::move(c));
    }
    return s;
}

struct Studio {
    test_ui::HeadlessUi ui{{1600, 1000}};
    SessionData session = small_session();
    StudioState state;
    StudioWindowState window;
    VideoWindow video;
    StudioInputs in;
    explicit Studio(bool with_elements) {
        ui.load_fonts(theme::fonts());
        theme::apply(ui.context(), Settings{});
        state.fenetre_ouverte = true;
        if (with_elements) {
            state.mise_en_page = default_studio_layout(&session);
            const NouvelElement kinds[] = {NouvelElement::vue, NouvelElement::cadran,
                                           NouvelElement::chiffres, NouvelElement::gg,
                                           NouvelElement::plan};
            for (int i = 0; i < 8; ++i) {
                add_element(window.editeur, state.mise_en_page, kinds[i % 5], &session);
            }
            window.editeur.selection = 1;
        }
        video.decoder.emplace();
        video.decoder->shown = TimeStep{{nv12_frame(1920, 1080)}, 1.0};
        in.session = &session;
        in.video = &video;
        for (int i = 0; i < 3; ++i) frame();
    }
    // Allocations made by the window's own drawing, apart from the schedule and the harness.
    std::uint64_t window_allocs = 0;
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            run_studio_save_schedule(
                state, StudioState::Clock::time_point{},
                [&] {
                    const std::uint64_t before = allocations_so_far();
                    const bool open = show_studio_window(state, window, in, platform::frame_keys());
                    window_allocs += allocations_so_far() - before;
                    return open;
                },
                [](StudioState& s) { s.modifie_depuis.reset(); });
        });
    }
};

void report(benchmark::State& st, const Studio& s, std::uint64_t uploads0, std::uint64_t allocs0) {
    const double n = static_cast<double>(st.iterations());
    st.counters["uploads_per_frame"] = static_cast<double>(s.video.studio_preview.uploads - uploads0) / n;
    st.counters["allocs_per_frame"] = static_cast<double>(allocations_so_far() - allocs0) / n;
    st.counters["window_allocs_per_frame"] = static_cast<double>(s.window_allocs) / n;
}

void BM_StudioFrameLayout(benchmark::State& st) {
    Studio s(true);
    s.window_allocs = 0;
    const std::uint64_t uploads0 = s.video.studio_preview.uploads;
    const std::uint64_t allocs0 = allocations_so_far();
    for (auto _ : st) s.frame();
    report(st, s, uploads0, allocs0);
}
BENCHMARK(BM_StudioFrameLayout)->Unit(benchmark::kMicrosecond);

void BM_StudioFrameEmpty(benchmark::State& st) {
    Studio s(false);
    s.window_allocs = 0;
    const std::uint64_t uploads0 = s.video.studio_preview.uploads;
    const std::uint64_t allocs0 = allocations_so_far();
    for (auto _ : st) s.frame();
    report(st, s, uploads0, allocs0);
}
BENCHMARK(BM_StudioFrameEmpty)->Unit(benchmark::kMicrosecond);

// Both frames in turn, timed here: the layout frame's time over the empty one's.
void BM_StudioFrameRatio(benchmark::State& st) {
    Studio full(true);
    Studio empty(false);
    using Clock = std::chrono::steady_clock;
    Clock::duration a{}, b{};
    for (auto _ : st) {
        const auto t0 = Clock::now();
        full.frame();
        const auto t1 = Clock::now();
        empty.frame();
        const auto t2 = Clock::now();
        a += t1 - t0;
        b += t2 - t1;
    }
    st.counters["layout_over_empty"] =
        b.count() > 0 ? static_cast<double>(a.count()) / static_cast<double>(b.count()) : 0.0;
}
BENCHMARK(BM_StudioFrameRatio)->Unit(benchmark::kMicrosecond);

// A new picture time each frame: one upload per frame.
void BM_StudioFrameNewPicture(benchmark::State& st) {
    Studio s(true);
    s.window_allocs = 0;
    const std::uint64_t uploads0 = s.video.studio_preview.uploads;
    const std::uint64_t allocs0 = allocations_so_far();
    double t = 1.0;
    for (auto _ : st) {
        t += 1.0 / 30.0;
        s.video.decoder->shown->time = t;
        s.frame();
    }
    report(st, s, uploads0, allocs0);
}
BENCHMARK(BM_StudioFrameNewPicture)->Unit(benchmark::kMillisecond);

}  // namespace
