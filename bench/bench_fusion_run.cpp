// The fusion run's cost to the UI thread next to the filter's own, for each mode over one hour
// at 100 Hz: the frame that copies the inputs and starts the job, the frame that installs the
// result in the session (channels replaced, curves rebound, ranges re-fitted), and the filter
// run itself on the copy (the job's work, on its own thread in the program).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/fin_de_trame.hpp"
#include "app/signal_windows.hpp"
#include "signal/ui/fusion_window.hpp"
#include "app/mod.hpp"
#include "bench_support.hpp"
#include "private_app.hpp"
#include "signal/fusion_run.hpp"
#include "platform/core/keyring.hpp"
#include "workspace/prefs.hpp"
#include "tests/support/fusion_trajectory.hpp"

namespace {

const SessionData& hour() {
    static const SessionData s = [] {
        fusion_traj::Options o;
        o.duration_s = 3600.0;
        return fusion_traj::generate(fusion_traj::Motion{}, o).session;
    }();
    return s;
}

FusionConfig config_of(FusionMode mode) {
    FusionConfig c = fusion_traj::config_for(fusion_traj::Options{});
    c.mode = mode;
    return c;
}

// An application over the hour, its profile in a private folder.
struct Fixture {
    bench_support::Scratch scratch{"ostrale-bench-fusion-"};
    std::unique_ptr<App> app;
    explicit Fixture(FusionMode mode) {
        app = bench_support::private_app(scratch);
        app->install_session(hour(), std::nullopt);
        app->data.fusion = config_of(mode);
    }
};

void BM_FusionStartFrame(benchmark::State& st) {
    Fixture f(static_cast<FusionMode>(st.range(0)));
    for (auto _ : st) {
        request_fusion(*f.app);
        st.PauseTiming();
        cancel_fusion(*f.app);
        st.ResumeTiming();
    }
}

void BM_FusionInstallFrame(benchmark::State& st) {
    const auto mode = static_cast<FusionMode>(st.range(0));
    Fixture f(mode);
    const std::vector<Channel> outputs = run_fusion_filter(hour(), config_of(mode));
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<Channel> copy = outputs;
        st.ResumeTiming();
        benchmark::DoNotOptimize(install_fusion_result(*f.app, std::move(copy)));
    }
}

void BM_FusionFilterRun(benchmark::State& st) {
    const auto mode = static_cast<FusionMode>(st.range(0));
    const FusionConfig c = config_of(mode);
    const SessionData inputs = fusion_inputs_copy(hour(), c);
    for (auto _ : st) benchmark::DoNotOptimize(run_fusion_filter(inputs, c));
}

// 0 Orientation, 1 Navigation, 2 MonoAntenna.
BENCHMARK(BM_FusionStartFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FusionInstallFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FusionFilterRun)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
