// One frame of the channel glossary window's content through the windowless harness, over a
// session of 10,000 channels of which 5,000 are described, and over one of 100 (50 described).
// The time is the CPU time of the content's frame on the UI thread; `allocs` counts its heap
// allocations. BM_GlossaryRatio gives both frames and their ratio; BM_GlossaryNamesFresh the
// cost of merging and sorting the name set afresh, which the window keeps between frames.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "alloc_count.hpp"
#include "app/glossary.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

// `n` channels in a shuffled order (so that the sort has work), every other one described.
struct Data {
    SessionData session;
    Glossary glossary;
    explicit Data(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = (i * 7919) % n;
            char name[32];
            std::snprintf(name, sizeof name, "Channel_%05zu_%s", k, k % 3 ? "rpm" : "speed");
            Channel c;
            c.name = name;
            session.channels.push_back(std::move(c));
            if (k % 2 == 0) glossary[name] = "A description of channel " + std::to_string(k);
        }
    }
};

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Window {
    test_ui::HeadlessUi ui{{1200, 900}};
    Data data;
    std::string search;
    double frame_s = 0.0;
    std::uint64_t frame_allocs = 0;

    explicit Window(std::size_t n) : data(n) {
        ui.load_fonts(theme::fonts());
        for (int i = 0; i < 5; ++i) frame();  // fonts, the sorted names, the window's size
    }
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowSize({560.0f, 460.0f});
            ImGui::Begin("glossary");
            const double t0 = thread_cpu_s();
            const std::uint64_t a0 = allocations_so_far();
            benchmark::DoNotOptimize(
                channel_description_editor(&data.session, data.glossary, search));
            frame_s = thread_cpu_s() - t0;
            frame_allocs = allocations_so_far() - a0;
            ImGui::End();
        });
    }
};

void BM_GlossaryFrame(benchmark::State& st) {
    Window w(static_cast<std::size_t>(st.range(0)));
    std::uint64_t allocs = 0, frames = 0;
    for (auto _ : st) {
        w.frame();
        st.SetIterationTime(w.frame_s);
        allocs += w.frame_allocs;
        ++frames;
    }
    st.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}

void BM_GlossaryRatio(benchmark::State& st) {
    Window small(100), large(10000);
    double small_s = 0.0, large_s = 0.0;
    std::uint64_t frames = 0;
    for (auto _ : st) {
        // The window keeps one name list: the first frame after a switch sorts the other
        // session's names again, the second is the steady frame measured.
        small.frame();
        small.frame();
        large.frame();
        large.frame();
        small_s += small.frame_s;
        large_s += large.frame_s;
        st.SetIterationTime(large.frame_s);
        ++frames;
    }
    const double n = static_cast<double>(frames);
    st.counters["small_ms"] = benchmark::Counter(1e3 * small_s / n);
    st.counters["large_ms"] = benchmark::Counter(1e3 * large_s / n);
    st.counters["ratio"] = benchmark::Counter(small_s > 0 ? large_s / small_s : 0.0);
}

// The name set built from nothing each time: what a frame would cost without the kept sort.
void BM_GlossaryNamesFresh(benchmark::State& st) {
    const Data data(static_cast<std::size_t>(st.range(0)));
    for (auto _ : st) {
        GlossaryNames fresh;
        list_glossary_names(fresh, &data.session, data.glossary, "");
        benchmark::DoNotOptimize(fresh.shown.data());
    }
}

// The same with the sort kept: the merge and the filter of a steady frame.
void BM_GlossaryNamesKept(benchmark::State& st) {
    const Data data(static_cast<std::size_t>(st.range(0)));
    GlossaryNames kept;
    list_glossary_names(kept, &data.session, data.glossary, "");
    for (auto _ : st) {
        list_glossary_names(kept, &data.session, data.glossary, " RPM ");
        benchmark::DoNotOptimize(kept.shown.data());
    }
}

}  // namespace

BENCHMARK(BM_GlossaryFrame)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlossaryRatio)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlossaryNamesFresh)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlossaryNamesKept)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
