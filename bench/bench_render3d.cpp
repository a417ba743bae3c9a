// The 3D Render window's costs. The path rebuild (channel choice, resampling, de-duplication,
// smoothing) of a 1 h 1 kHz session next to three plain passes over the same arrays, and the
// rebuild after a change of smoothing alone; the window's steady frame (toolbar, track, car and
// heads-up display, the camera still) on 1 minute and on 1 hour at 1 kHz, with no model and with
// 300 k splats on the processor path, its CPU time and allocations per frame, with the camera
// still and turning; one frame of the view with 300 k splats on the processor path, the camera
// turned to an angle never seen before (the depth order made for it, the projection on the
// scoped workers, the drawing painted into a draw list through its kept mesh) next to the same
// frame through the GPU pipeline (the same order, then the upload of the order and the draw on
// Mesa); the depth order alone, serial and on 1 to 8 workers.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "alloc_count.hpp"
#include "scene3d/ui/render3d_window.hpp"
#include "app/mod.hpp"
#include "app/scene3d_windows.hpp"
#include "scene3d/ui/splat_gpu_paint.hpp"
#include "bench_support.hpp"
#include "private_app.hpp"
#include "session/data.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/headless_gl.hpp"
#include "workspace/prefs.hpp"
#include "scene3d/render3d.hpp"
#include "scene3d/splat_gpu.hpp"
#include "scene3d/splat_order.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

// `seconds` at 1 kHz: a 1 km circle at 30 m/s, with altitude, each channel on the session's base.
SessionData circle_session(double seconds) {
    {
        SessionData d;
        d.source = "/data/circle.vbo";
        const auto n = static_cast<std::size_t>(seconds * 1000);
        std::vector<double> t(n), lat(n), lon(n), alt(n);
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = static_cast<double>(i) * 0.001;
            const double a = t[i] * 30.0 / 160.0;
            lat[i] = 45.0 + 0.00144 * std::sin(a);
            lon[i] = 7.0 + 0.00204 * std::cos(a);
            alt[i] = 300.0 + std::sin(a * 3.0);
        }
        d.time = TimeBase(std::move(t));
        for (auto& [name, v] : {std::pair{"gps_lat", &lat}, {"gps_lng", &lon}, {"gps_alt", &alt}}) {
            Channel c;
            c.name = name;
            c.values = std::move(*v);
            d.channels.push_back(std::move(c));
        }
        return d;
    }
}

const SessionData& long_session() {
    static const SessionData s = circle_session(3600);
    return s;
}

void BM_PathRebuild(benchmark::State& state) {
    const SessionData& s = long_session();
    for (auto _ : state) {
        RenderPathState p;
        path_upkeep(p, s, 0.5f);
        benchmark::DoNotOptimize(p.smoothed.points.data());
    }
    state.counters["samples"] = static_cast<double>(s.time.size());
}
BENCHMARK(BM_PathRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebuild when only the smoothing changed (a drag of its slider): the raw path is kept.
void BM_PathSmoothingChange(benchmark::State& state) {
    const SessionData& s = long_session();
    RenderPathState p;
    path_upkeep(p, s, 0.5f);
    int k = 0;
    for (auto _ : state) {
        path_upkeep(p, s, (k++ & 1) ? 0.5f : 0.6f);
        benchmark::DoNotOptimize(p.smoothed.points.data());
    }
}
BENCHMARK(BM_PathSmoothingChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three passes over the three arrays: reading each, writing one output of the same length.
void BM_ThreePlainPasses(benchmark::State& state) {
    const SessionData& s = long_session();
    for (auto _ : state) {
        std::vector<double> out(s.time.size());
        for (int pass = 0; pass < 3; ++pass) {
            const std::vector<double>& v = s.channels[static_cast<std::size_t>(pass)].values;
            for (std::size_t i = 0; i < v.size(); ++i) out[i] += v[i] * 0.5 + s.time[i];
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ThreePlainPasses)->Unit(benchmark::kMillisecond);

// 300 k splats 5 to 25 cm across spread over 100 m × 100 m × 20 m around the origin.
std::shared_ptr<const SplatCloud> cloud_300k() {
    static const auto c = [] {
        auto cl = std::make_shared<SplatCloud>();
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> xy(-50, 50), z(-10, 10), s(0.05f, 0.25f);
        std::uniform_int_distribution<std::uint32_t> rgb(0, 0xFFFFFF), a(128, 255);
        const std::size_t n = 300'000;
        for (std::size_t i = 0; i < n; ++i) {
            cl->positions.push_back({xy(rng), xy(rng), z(rng)});
            const float v = s(rng) * s(rng);
            cl->covariances.push_back({v, 0, 0, v, 0, v});
            cl->colours.push_back(rgb(rng) | (a(rng) << 24));
        }
        cl->total_count = n;
        return std::shared_ptr<const SplatCloud>(std::move(cl));
    }();
    return c;
}

// The camera of frame k: turned by 0.0137 rad a frame from yaw 0.6, so that no frame's angle is
// one seen before (the step is no fraction of a turn) and every frame needs a new depth order.
ViewCamera frame_camera(int k) {
    OrbitCamera o;
    o.distance = 120;
    o.yaw = 0.6 + 0.0137 * k;
    return orbit_view_camera(o, 0, 0, 1280, 720);
}

struct Gui {
    ImGuiContext* ctx = ImGui::CreateContext();
    ~Gui() { ImGui::DestroyContext(ctx); }
};

void BM_ProcessorFrame300k(benchmark::State& state) {
    static Gui gui;
    const auto cloud = cloud_300k();
    SplatOrderState s;
    update_budget_subset(s, *cloud, 300'000);
    const Mat3 id{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    ImDrawList list(ImGui::GetDrawListSharedData());
    platform::KeptMesh kept;
    // The world cache is made once, with the model (the first frame).
    splat_mesh_cpu(s, cloud.get(), id, {0, 0, 0}, 1, frame_camera(-1), {0, 0, 1280, 720}, 1.0f, 1);
    int k = 0;
    std::uint64_t versions = s.order_version, quads = 0;
    for (auto _ : state) {
        const ViewCamera cam = frame_camera(k++);
        const SplatMesh& mesh =
            splat_mesh_cpu(s, cloud.get(), id, {0, 0, 0}, 1, cam, {0, 0, 1280, 720}, 1.0f, 1);
        list._ResetForNewFrame();
        list.PushClipRect({0, 0}, {1280, 720});
        paint_splat_mesh(list, mesh, kept);
        list.PopClipRect();
        benchmark::DoNotOptimize(list.CmdBuffer.Data);
        quads += mesh.quads;
    }
    state.counters["splats"] = 300'000;
    state.counters["workers"] = static_cast<double>(splat_workers());
    // Every frame made its own order for its own camera.
    state.counters["orders_per_frame"] =
        static_cast<double>(s.order_version - versions) / static_cast<double>(state.iterations());
    state.counters["quads"] = static_cast<double>(quads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessorFrame300k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The depth order of 300 k splats alone: the serial sort, then the same order on 1 to 8 workers.
void BM_DepthOrder300k(benchmark::State& state) {
    const auto cloud = cloud_300k();
    const auto subset = budget_subset(cloud->positions.size(), 0);
    DepthSortScratch scratch;
    std::vector<std::uint32_t> positions, order;
    int k = 0;
    for (auto _ : state) {
        const Vec3 d = frame_camera(k++).forward;
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(sort_splats_by_depth(*cloud, subset, d).order.data());
        } else {
            sort_splats_by_depth_parallel(*cloud, subset, d,
                                          static_cast<std::size_t>(state.range(0)), scratch,
                                          positions, &order);
            benchmark::DoNotOptimize(order.data());
        }
    }
    state.SetLabel(state.range(0) == 0 ? "serial" : "parallel");
}
BENCHMARK(BM_DepthOrder300k)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GpuFrame300k(benchmark::State& state) {
    auto made = platform::HeadlessGl::create(4, 5);
    if (!made) return state.SkipWithError("no 4.5 context");
    auto ctx = std::move(*made);
    const platform::gl::Api* api = ctx->api();
    if (api == nullptr) return state.SkipWithError("no GL entry points");
    GLuint fbo = 0, rb = 0;
    api->GenFramebuffers(1, &fbo);
    api->BindFramebuffer(GL_FRAMEBUFFER, fbo);
    api->GenRenderbuffers(1, &rb);
    api->BindRenderbuffer(GL_RENDERBUFFER, rb);
    api->RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1280, 720);
    api->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glViewport(0, 0, 1280, 720);
    auto gpu = splat_pipeline(api, ctx->version());
    if (!gpu || !*gpu) return state.SkipWithError("no splat pipeline");
    const auto cloud = cloud_300k();
    auto packed = pack_splat_data(*cloud);
    if (!packed) return state.SkipWithError(packed.error().c_str());
    const auto data = std::make_shared<const std::vector<float>>(std::move(packed.value()));
    SplatOrderState s;
    update_budget_subset(s, *cloud, 300'000);
    int k = 0;
    const Mat3 id{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (auto _ : state) {
        const ViewCamera cam = frame_camera(k++);
        order_for_camera(s, *cloud, id, 1, cam.forward, cam.eye, true);
        SplatPaint p;
        p.data = data;
        p.data_version = 1;
        p.order = gpu_order(s, *cloud, 1);
        p.order_version = s.order_version;
        p.viewport = {1280, 720};
        auto f = [](const Vec3& v) {
            return std::array<float, 3>{static_cast<float>(v[0]), static_cast<float>(v[1]),
                                        static_cast<float>(v[2])};
        };
        p.right = f(cam.right);
        p.up = f(cam.up);
        p.fwd = f(cam.forward);
        p.campos = f(cam.eye);
        p.focal = static_cast<float>(cam.focal);
        p.count = p.order ? static_cast<std::int32_t>(p.order->size()) : 0;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        splat_buffers(**gpu, p);
        draw_splats(**gpu, p);
        glFinish();
    }
    state.counters["splats"] = 300'000;
}
BENCHMARK(BM_GpuFrame300k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The window on an application over a session, in the windowless harness; its profile in a
// private folder. Frames are timed on the thread's CPU clock and on the wall clock (the scoped
// workers' share shows only there), their allocations counted.
struct WindowHarness {
    bench_support::Scratch scratch{"ostrale-bench-render3d-"};
    test_ui::HeadlessUi ui{{1280, 900}};
    std::unique_ptr<App> app;
    double frame_s = 0.0;
    double frame_wall_s = 0.0;
    std::uint64_t frame_allocs = 0;

    WindowHarness(double seconds, bool splats) {
        ui.load_fonts(theme::fonts());
        app = bench_support::private_app(scratch);
        app->install_session(circle_session(seconds), std::nullopt);
        app->dialogs.about_open = false;
        app->workspace.cursor_time = seconds / 2;
        SplatWindow& w = app->splat_window;
        w.open = true;
        w.hud = true;
        w.gpu_available = [] { return false; };
        if (splats) {
            w.cloud = cloud_300k();
            w.geo.georef.lat = 45.0;
            w.geo.georef.lon = 7.0;
            w.geo.georef.axes = 2;
            ++w.geo.generation;
            // The camera on the model, the car passing in front of it.
            w.follow = false;
            w.geo.path_origin = std::array<double, 2>{45.0, 7.00204};
            aim_at_model(w.geo, LoadedModel{w.cloud.get(), nullptr});
        }
        // The path, the ground grid, the depth order and the processor mesh settle; the car and
        // the camera come to rest.
        for (int i = 0; i < 400; ++i) frame();
    }
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1280, 900});
            const std::uint64_t a0 = thread_allocations_so_far();
            const double t0 = bench_support::thread_cpu_s();
            const auto w0 = std::chrono::steady_clock::now();
            splat_window_frame(*app);
            frame_wall_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            frame_s = bench_support::thread_cpu_s() - t0;
            frame_allocs = thread_allocations_so_far() - a0;
        });
    }
};

// Frames of the window, timed on the interface thread's CPU clock; `turning`: the camera turns
// by 0.0137 rad a frame (an angle never seen before each time), timed on the wall clock.
void window_frames(benchmark::State& st, double seconds, bool splats, bool turning = false) {
    WindowHarness h(seconds, splats);
    SplatWindow& w = h.app->splat_window;
    double cpu = 0.0, wall = 0.0;
    std::uint64_t allocs = 0, frames = 0;
    const std::uint64_t versions = w.order.order_version;
    for (auto _ : st) {
        if (turning) w.yaw += 0.0137;
        h.frame();
        st.SetIterationTime(turning ? h.frame_wall_s : h.frame_s);
        cpu += h.frame_s;
        wall += h.frame_wall_s;
        allocs += h.frame_allocs;
        ++frames;
    }
    const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    st.counters["cpu_ms"] = benchmark::Counter(1e3 * cpu / n);
    st.counters["wall_ms"] = benchmark::Counter(1e3 * wall / n);
    st.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocs) / n);
    st.counters["orders_per_frame"] =
        benchmark::Counter(static_cast<double>(w.order.order_version - versions) / n);
    st.counters["track_points"] =
        benchmark::Counter(static_cast<double>(w.path.smoothed.points.size()));
    st.counters["splat_quads"] = benchmark::Counter(static_cast<double>(w.order.mesh.quads));
}

void BM_WindowFrame_one_minute(benchmark::State& st) { window_frames(st, 60, false); }
void BM_WindowFrame_one_hour(benchmark::State& st) { window_frames(st, 3600, false); }
void BM_WindowFrame_one_hour_300k_processor(benchmark::State& st) { window_frames(st, 3600, true); }
void BM_WindowFrame_one_hour_300k_processor_turning(benchmark::State& st) {
    window_frames(st, 3600, true, true);
}
BENCHMARK(BM_WindowFrame_one_minute)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrame_one_hour)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrame_one_hour_300k_processor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrame_one_hour_300k_processor_turning)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
