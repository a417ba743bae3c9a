// 360-degree views on the graphics card next to the processor, from the same two 4096 × 1344
// cubemap pictures: a 1280 × 720 view drawn by the GL program into a framebuffer (to glFinish)
// and by the processor's table on 8 workers, their ratio, and the upload of both NV12 pictures
// (glTexSubImage3D) next to a memcpy of the same bytes. On Mesa llvmpipe the "card" is the
// processor too, so the GL figures are a floor of what a real card does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "eac_layout.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/video360_renderer.hpp"
#include "video/video360.hpp"
#include "video_window/video360_gpu.hpp"

namespace {

constexpr std::uint32_t kW = 1280, kH = 720;

int texture(std::uint32_t x, std::uint32_t y) {
    std::uint32_t v = x * 73856093u ^ y * 19349663u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return 16 + static_cast<int>(v % 220);
}

// The order of the members matters: they are destroyed in reverse, so renderer lets go of its
// object before gl, which it was created from, goes away. The constructor may stop early and leave
// renderer null, so a benchmark that draws or uploads must test it first.
struct Scene {
    EacLayout l = gopro_bench_layout(1344);
    std::vector<DecodedFrame> frames;
    std::unique_ptr<platform::HeadlessGl> gl;
    std::shared_ptr<platform::Video360Renderer> renderer;
    GLuint fbo = 0, colour = 0;
    Video360View view;

    Scene() {
        // Pictures and view are filled in before any GL call, so the processor benchmarks still
        // have their input when no context can be made.
        frames.resize(2);
        for (std::uint32_t t = 0; t < 2; ++t) {
            DecodedFrame& f = frames[t];
            f.width = l.width;
            f.height = l.height;
            f.data.assign(std::size_t{f.width} * f.height * 3 / 2, 128);
            for (std::uint32_t y = 0; y < f.height; ++y)
                for (std::uint32_t x = 0; x < f.width; ++x)
                    f.data[std::size_t{y} * f.width + x] =
                        static_cast<std::uint8_t>(texture(x + 5000 * t, y));
        }
        view.yaw = 30;
        view.pitch = 10;
        view.fov = 100;
        // Height over width: 720 / 1280 = 0.5625.
        view.aspect = static_cast<float>(kH) / static_cast<float>(kW);
        auto made = platform::HeadlessGl::create(3, 3);
        if (!made) return;
        gl = std::move(*made);
        const platform::gl::Api* api = gl->api();
        if (api == nullptr) return;
        auto r = platform::Video360Renderer::create(*api, video360_vertex_glsl(),
                                                    video360_fragment_glsl(), false);
        if (!r) return;
        renderer = *r;
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        // The null pointer reserves storage without filling it; the texture only serves as the
        // framebuffer's colour target.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        api->GenFramebuffers(1, &fbo);
        // The framebuffer is left bound after the constructor, with a viewport of its full size,
        // so later draws land in it without binding it again.
        api->BindFramebuffer(GL_FRAMEBUFFER, fbo);
        api->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glViewport(0, 0, kW, kH);
        // A first upload gives the renderer its pictures before any benchmark asks has_textures()
        // or draws. It dereferences renderer, so it must come after the checks above.
        upload(0.0);
    }
    std::vector<platform::Nv12Picture> pictures() const {
        return {{frames[0].data, frames[0].width, frames[0].height},
                {frames[1].data, frames[1].width, frames[1].height}};
    }
    void upload(double time) { renderer->upload(pictures(), time); }
    void draw() {
        renderer->draw(0, pack_video360_globals(eac_geometry(l), view, false),
                       video360_yuv(YuvMatrix::Bt709));
        // GL may queue commands and return at once. Waiting here makes the measured time include
        // the drawing itself, not just its submission.
        glFinish();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// Takes the angles from the same view that draw() packs and the same output size, so both ways
// render one picture and their times can be compared.
ReprojectionTable table(const Scene& s) {
    ReprojectionKey k;
    k.source = {s.l.width, s.l.height, s.l.face_size, s.l.column_pitch, s.l.x_origin};
    k.yaw = s.view.yaw;
    k.pitch = s.view.pitch;
    k.fov = s.view.fov;
    k.width = kW;
    k.height = kH;
    return build_eac_table(k, s.l, std::nullopt);
}

// Milliseconds of one table rendering on 8 workers, the mean of five.
double table_ms(const Scene& s, const ReprojectionTable& t) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        RgbaImage img = render_from_table(t, s.l, s.frames, std::nullopt, 8);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    // Total elapsed time over the five renderings: 40 ms in all gives 8 ms.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           5.0;
}

void BM_GpuView(benchmark::State& st) {
    Scene& s = scene();
    // The null test comes first so that has_textures() is not called through an empty pointer. The
    // return is needed too, since SkipWithError does not leave the function and s.draw() would
    // follow.
    if (!s.renderer || !s.renderer->has_textures()) {
        st.SkipWithError("no GL 3.3 context or textures");
        return;
    }
    // One untimed draw, so that work done only on first use stays out of the figures.
    s.draw();
    // The loop keeps its own sum because the ratio below needs the mean draw time while the
    // benchmark is still running.
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        s.draw();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        ++n;
    }
    // The processor table on 8 workers, measured in the same run, over the GL view's time.
    const ReprojectionTable t = table(s);
    // Computed after the loop, so the table's build and its five renderings do not count as GL
    // time. With 12 ms for the table and 3 ms for GL the counter shows 4; above 1 means GL is
    // faster.
    st.counters["table8_over_gl"] = table_ms(s, t) / (total / static_cast<double>(n));
}
BENCHMARK(BM_GpuView)->Unit(benchmark::kMillisecond)->UseRealTime();

// Needs no GL, so it runs even where BM_GpuView is skipped.
void BM_TableView(benchmark::State& st) {
    const Scene& s = scene();
    const ReprojectionTable t = table(s);
    for (auto _ : st) {
        RgbaImage img = render_from_table(t, s.l, s.frames, std::nullopt, 8);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
BENCHMARK(BM_TableView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadBothPictures(benchmark::State& st) {
    Scene& s = scene();
    if (!s.renderer || !s.renderer->has_textures()) {
        st.SkipWithError("no GL 3.3 context or textures");
        return;
    }
    // Starts after the 0.0 used by the constructor and grows by one per pass, so no two uploads in
    // a run carry the same time.
    double time = 1.0;
    for (auto _ : st) {
        s.upload(time);
        time += 1.0;
        // Waits for the transfer to complete; otherwise part of it could fall outside the timed
        // pass.
        glFinish();
    }
    // Both pictures have the same size, so twice the first is the total: 2 × 8,257,536 bytes at
    // 4096 × 1344.
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(s.frames[0].data.size() * 2));
}
BENCHMARK(BM_UploadBothPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyBothPictures(benchmark::State& st) {
    const Scene& s = scene();
    // Allocated and zero-filled before the loop, so the passes time copying into memory that has
    // already been written once.
    std::vector<std::uint8_t> to(s.frames[0].data.size() * 2);
    for (auto _ : st) {
        std::memcpy(to.data(), s.frames[0].data.data(), s.frames[0].data.size());
        std::memcpy(to.data() + s.frames[0].data.size(), s.frames[1].data.data(),
                    s.frames[1].data.size());
        // Together these two make the compiler treat the buffer as read by someone else, so it
        // cannot drop the copies as unused.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(to.size()));
}
BENCHMARK(BM_MemcpyBothPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
