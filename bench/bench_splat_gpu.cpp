// One splat frame on the GPU (Mesa llvmpipe here) at 1280×720 for 1, 2 and 3 million synthetic
// splats, drawn through the renderer's storage buffers, next to the same instanced draw of plain
// quads of a similar size whose vertex stage reads nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "scene3d/ui/splat_gpu_paint.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/splat_renderer.hpp"

namespace {

// Times whole frames drawn into an off-screen 1280×720 target. Both benchmarks share one context
// and framebuffer, made on first use. The first builds a synthetic cloud, hands it to the
// renderer's buffers before timing starts, then clears and draws it in each iteration; the second
// draws generated quads with its own small program. Each iteration ends by waiting for the GPU,
// which makes the two times comparable.
constexpr int kW = 1280, kH = 720;

struct Gl {
    std::unique_ptr<platform::HeadlessGl> ctx;
    // Null means no usable context: both early returns in the constructor leave it so, and each
    // benchmark tests it before its first GL call.
    const platform::gl::Api* api = nullptr;
    GLuint fbo = 0, rb = 0;
    Gl() {
        auto made = platform::HeadlessGl::create(4, 5);
        if (!made) return;
        ctx = std::move(*made);
        api = ctx->api();
        if (api == nullptr) return;
        api->GenFramebuffers(1, &fbo);
        api->BindFramebuffer(GL_FRAMEBUFFER, fbo);
        api->GenRenderbuffers(1, &rb);
        api->BindRenderbuffer(GL_RENDERBUFFER, rb);
        api->RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
        api->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        glViewport(0, 0, kW, kH);
    }
};

Gl& gl() {
    static Gl g;
    return g;
}

// Splats in a 100 m × 180 m × 40 m box ahead of the camera, 5 to 25 cm across, farthest first.
SplatPaint scene(std::size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-50, 50), y(20, 200), z(-20, 20), s(0.0025f, 0.06f);
    std::uniform_int_distribution<std::uint32_t> rgb(0, 0xFFFFFF), a(128, 255);
    auto data = std::make_shared<std::vector<float>>();
    data->reserve(n * SPLAT_WORDS);
    std::vector<float> depth(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The product of two independent draws, so small values are commoner than large ones: v
        // runs from 4 × 0.0025² = 0.000025 to 4 × 0.06² = 0.0144.
        const float v = s(rng) * s(rng) * 4;
        depth[i] = y(rng);
        // Alpha (128 to 255) takes the top byte above 24 colour bits: 0x102030 with alpha 128
        // gives 0x80102030.
        const std::uint32_t colour = rgb(rng) | (a(rng) << 24);
        // bit_cast keeps the colour's bits unchanged inside a float, where a numeric conversion
        // would round them. The number of values appended here has to agree with SPLAT_WORDS.
        data->insert(data->end(), {x(rng), depth[i], z(rng), std::bit_cast<float>(colour), v, 0, 0,
                                   v, 0, v, 0, 0});
    }
    auto order = std::make_shared<std::vector<std::uint32_t>>(n);
    std::iota(order->begin(), order->end(), 0u);
    // Only the indices are sorted and the splat data stays where it is: depths 30, 150 and 90 give
    // the order 1, 2, 0.
    std::sort(order->begin(), order->end(),
              [&](std::uint32_t l, std::uint32_t r) { return depth[l] > depth[r]; });
    SplatPaint p;
    p.data = data;
    p.order = order;
    p.data_version = p.order_version = 1;
    p.viewport = {kW, kH};
    p.focal = 900;
    p.size_squared = 1;
    p.count = static_cast<std::int32_t>(n);
    return p;
}

void BM_SplatFrame(benchmark::State& state) {
    Gl& g = gl();
    if (g.api == nullptr) return state.SkipWithError("no 4.5 context");
    auto gpu = splat_pipeline(g.api, g.ctx->version());
    if (!gpu) return state.SkipWithError(gpu.error().c_str());
    const SplatPaint p = scene(static_cast<std::size_t>(state.range(0)));
    splat_buffers(**gpu, p);  // the upload happens once per cloud, not per frame
    // Waits for the upload to finish, or its cost would run into the first timed frame.
    glFinish();
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        splat_buffers(**gpu, p);
        draw_splats(**gpu, p);
        // GL calls may return before the drawing is done; without this wait the loop would time
        // little more than queuing the commands.
        glFinish();
    }
    state.counters["splats"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SplatFrame)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Arg(3'000'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Quads of 8 × 8 pixels at hashed places, the same fragment stage, no storage reads.
constexpr const char* kPlainVertex = R"(#version 430 core
out vec4 v_colour;
out vec2 v_uv;
uint hash(uint x) {
    x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
    return x;
}
void main() {
    uint v = uint(gl_VertexID);
    vec2 c = vec2(float(v & 1u), float(v >> 1u)) * 2.0 - 1.0;
    uint h = hash(uint(gl_InstanceID));
    vec2 centre = vec2(float(h & 0xFFFFu) / 65535.0, float(h >> 16) / 65535.0) * 2.0 - 1.0;
    gl_Position = vec4(centre + c * vec2(8.0 / 1280.0, 8.0 / 720.0), 0.0, 1.0);
    v_uv = c;
    v_colour = vec4(0.8, 0.5, 0.2, 0.9);
}
)";
// The corners lie at ±1, so the discard cuts the quad to a disc. Alpha falls from 0.9 at the
// centre to about 0.29 at half radius (r2 = 0.25) and 0.01 at the rim.
constexpr const char* kPlainFragment = R"(#version 430 core
in vec4 v_colour;
in vec2 v_uv;
out vec4 o;
void main() {
    float r2 = dot(v_uv, v_uv);
    if (r2 > 1.0) discard;
    float a = v_colour.a * exp(-4.5 * r2);
    o = vec4(v_colour.rgb * a, a);
}
)";

void BM_PlainQuads(benchmark::State& state) {
    Gl& g = gl();
    if (g.api == nullptr) return state.SkipWithError("no 4.5 context");
    auto program = platform::gl::build_gl_program(*g.api, kPlainVertex, kPlainFragment);
    if (!program) return state.SkipWithError(program.error().c_str());
    GLuint vao = 0;
    // The vertex stage has no attributes, yet a core profile still needs a vertex array bound to
    // draw.
    g.api->GenVertexArrays(1, &vao);
    const auto n = static_cast<GLsizei>(state.range(0));
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g.api->UseProgram(*program);
        g.api->BindVertexArray(vao);
        glEnable(GL_BLEND);
        // The source factor is GL_ONE because the fragment stage has already multiplied the colour
        // by alpha.
        g.api->BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Four vertices make one quad as a strip. Its half width of 8/1280 in clip space, where
        // the screen is 2 wide, is 4 pixels, hence 8 across.
        g.api->DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, n);
        glFinish();
    }
    g.api->DeleteVertexArrays(1, &vao);
    g.api->DeleteProgram(*program);
}
BENCHMARK(BM_PlainQuads)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Arg(3'000'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
