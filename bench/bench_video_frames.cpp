// One frame of the application's update on a 1 h, 100 Hz session in comparison mode with two
// ticked laps, with the video window and its view in a tile pane (two compared-lap lanes, their
// decoders faked with a picture each, so no file is opened), next to the same frame without the
// video window; BM_VideoFramesRatio reports both and their ratio. The time is the CPU time of the
// update on the UI thread, through the windowless harness, in a private profile folder.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/comparaison.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "platform/core/keyring.hpp"
#include "workspace/prefs.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

SessionData hour_at_100_hz() {
    constexpr std::size_t n = 3600 * 100;
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * 0.01;
    SessionData s;
    s.source = "/bench/hour.csv";
    s.time = TimeBase(std::move(t));
    for (const char* name : {"Speed", "Engine Speed", "Throttle"}) {
        Channel c;
        c.name = name;
        c.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) c.values[i] = static_cast<double>(i % 6000);
        s.channels.push_back(std::move(c));
    }
    return s;
}

TimeStep grey_step(double time) {
    DecodedFrame f;
    f.width = 640;
    f.height = 360;
    f.data.assign(std::size_t{640} * 360 * 3 / 2, 128);
    TimeStep step;
    step.time = time;
    step.frames.push_back(std::move(f));
    return step;
}

struct Update {
    fs::path folder;
    test_ui::HeadlessUi ui{{1600, 1000}};
    std::unique_ptr<App> app;
    double frame_s = 0.0;

    explicit Update(bool video) {
        std::string t = (fs::temp_directory_path() / "bench_video_frames.XXXXXX").string();
        if (mkdtemp(t.data())) folder = t;
        // A private profile: the workspace the update saves lands here, never in the user's.
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            setenv(var, folder.c_str(), 1);
        ui.load_fonts(theme::fonts());
        AppStart start;
        start.keyring = std::make_unique<keyring::FakeKeyring>();
        start.prefs = std::make_unique<PrefsStore>(folder / "prefs.json", *start.keyring);
        app = std::make_unique<App>(std::move(start));
        app->dialogs.about_open = false;
        app->install_session(hour_at_100_hz(), std::nullopt);
        app->data.laps = {Lap{1, 0.0, 90.0, false}, Lap{2, 90.0, 181.0, false},
                          Lap{3, 181.0, 270.0, false}};
        toggle_compared_selection(*app, std::nullopt, 1);
        toggle_compared_selection(*app, std::nullopt, 2);
        set_compare_mode(*app, true);
        app->workspace.tiles_mode = true;
        if (video) {
            app->video = new_video_window(TelemetryVideo{std::nullopt, "/bench/v.mp4", 0.0, false});
            app->video->decoder.emplace();
            app->video->decoder->duration_s = 3600.0;
            app->video->decoder->shown = grey_step(0.0);
        }
        for (int i = 0; i < 3; ++i) frame();
        // The lanes now exist: their decoders are faked as the window's is, with a picture.
        if (video) {
            for (VideoLane& l : app->video->lanes) {
                l.opening.reset();
                l.decoder.emplace();
                l.decoder->duration_s = 3600.0;
                l.decoder->shown = grey_step(l.time);
            }
        }
        for (int i = 0; i < 5; ++i) frame();
    }
    ~Update() {
        app.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void frame() {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            update_frame(*app, ui.context(), platform::frame_keys());
            frame_s = thread_cpu_s() - t0;
        });
    }
};

void BM_VideoFramesRatio(benchmark::State& st) {
    Update with(true), without(false);
    double with_s = 0.0, without_s = 0.0;
    std::uint64_t frames = 0;
    for (auto _ : st) {
        with.frame();
        without.frame();
        with_s += with.frame_s;
        without_s += without.frame_s;
        st.SetIterationTime(with.frame_s + without.frame_s);
        ++frames;
    }
    const double f = static_cast<double>(frames);
    st.counters["with_video_ms"] = 1e3 * with_s / f;
    st.counters["without_ms"] = 1e3 * without_s / f;
    st.counters["ratio"] = without_s > 0.0 ? with_s / without_s : 0.0;
    st.counters["lanes"] = with.app->video ? static_cast<double>(with.app->video->lanes.size()) : 0;
}
BENCHMARK(BM_VideoFramesRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
