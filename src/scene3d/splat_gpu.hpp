// What the GPU splat drawing needs on the processor side: the packed data array of a cloud, the
// 144-byte uniform of a paint request, the rules that decide which buffers a prepare step
// creates or rewrites and how many instances a paint step draws (against any device), and a C++
// copy of the program's vertex stage that the tests compare the GPU with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "scene3d/splat.hpp"

// Twelve f32 per splat: position xyz, the colour word's bits, covariance xx, xy, xz, yy, then
// yz, zz, 0, 0 (three vec4 per splat, read by the program as `data`).
inline constexpr std::size_t SPLAT_WORDS = 12;

// The data array of a cloud, in the cloud's order, allocated once. Error: the out-of-memory text
// "Mémoire insuffisante pour les splats." / "Not enough memory for the splats.".
Result<std::vector<float>> pack_splat_data(const SplatCloud& cloud);

// One paint request of the 3D render view, built every frame. The arrays are shared read-only so
// a request can outlive the view's frame; the versions change whenever the arrays do.
struct SplatPaint {
    std::shared_ptr<const std::vector<float>> data;
    std::shared_ptr<const std::vector<std::uint32_t>> order;  // farthest splat first
    std::uint64_t data_version = 0;
    std::uint64_t order_version = 0;
    std::array<float, 2> viewport{0, 0};                                           // W, H in points
    std::array<std::array<float, 3>, 3> model{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // columns of M
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 3> right{1, 0, 0};
    std::array<float, 3> up{0, 0, 1};
    std::array<float, 3> fwd{0, 1, 0};
    std::array<float, 3> campos{0, 0, 0};
    float focal = 1;         // points
    float size_squared = 1;  // k²
    // Instances the view wants drawn: the length of the current order array, 0 while gpu_order
    // gives none (an order computed for an earlier cloud must not be drawn over a new one).
    std::int32_t count = 0;
};

// The uniform block `U`: m0, m1, m2, t, right, up, fwd, campos (xyz, w = 0), then fsk = (focal,
// W, H, k²).
struct SplatUniform {
    std::array<float, 36> words{};
};
static_assert(sizeof(SplatUniform) == 144);
SplatUniform splat_uniform(const SplatPaint& paint);

// The buffers a device holds for one renderer, as the rules see them.
struct SplatBufferState {
    bool data_buffer = false;
    bool order_buffer = false;
    bool bind_group = false;
    bool bind_stale = false;
    std::uint64_t order_capacity = 0;  // u32 entries
    std::uint64_t data_length = 0;     // f32 words in the data buffer
    std::uint64_t data_version = ~std::uint64_t{0};
    std::uint64_t order_version = ~std::uint64_t{0};
    std::uint32_t instance_count = 0;
};

// What the rules ask of a GPU. The GL renderer implements it; the tests use a recording fake.
class SplatDevice {
  public:
    virtual ~SplatDevice() = default;
    // A new data buffer with these contents (the old one released).
    virtual void create_data(std::span<const float> data) = 0;
    // A new order buffer holding exactly these entries (the old one released).
    virtual void create_order(std::span<const std::uint32_t> order) = 0;
    // The entries written at offset 0 of the existing order buffer.
    virtual void write_order(std::span<const std::uint32_t> order) = 0;
    // The binding of uniform, data and order buffers rebuilt.
    virtual void create_bind() = 0;
    virtual void write_uniform(const SplatUniform& uniform) = 0;
};

// The prepare step: uploads a data array whose version changed (an empty one changes nothing),
// recreates the order buffer when the new array does not fit, writes it in place when it does
// (an empty one changes nothing), rebuilds the binding when a buffer was recreated and both
// exist, and always writes the uniform.
void splat_buffers(SplatBufferState& state, const SplatPaint& paint, SplatDevice& device);

// Instances the paint step draws: min(instance count, max(request count, 0)), 0 until the
// binding exists.
std::uint32_t splat_draw_count(const SplatBufferState& state, std::int32_t request_count);

// The screen footprint of one splat as the vertex stage computes it: centre in points (y down),
// the two axes (3-sigma radii along the major and minor directions) and the colour with its
// alpha after the sub-pixel compensation.
struct SplatFootprint {
    std::array<float, 2> centre{0, 0};
    std::array<float, 2> major{0, 0};  // v1 · e1 with y flipped
    std::array<float, 2> minor{0, 0};
    std::array<float, 2> axis{1, 0};  // v1, normalised
    float e1 = 0, e2 = 0;
    std::array<float, 4> colour{0, 0, 0, 0};  // r, g, b, alpha on 0 … 1
};

// The footprint of splat `index` of `data`, or none when the vertex stage returns its default:
// an index past the data, closer than 0.1 along fwd (or behind), a needle (e2 < 0.5 and
// e1 > 60·e2), a major radius above 600 points or an alpha below 0.008 after widening.
std::optional<SplatFootprint> splat_footprint(const SplatUniform& u, std::span<const float> data,
                                              std::uint32_t index);

// One vertex of the strip (v in 0 … 3) of instance k, as the program outputs it: clip position,
// colour and the corner in units of three standard deviations. The default for a splat not drawn
// (or an instance past the order array) is clip (0, 0, −3, 1) and colour 0.
struct SplatVertex {
    std::array<float, 4> clip{0, 0, -3, 1};
    std::array<float, 4> colour{0, 0, 0, 0};
    std::array<float, 2> uv{0, 0};
};
SplatVertex splat_vertex(const SplatUniform& u, std::span<const float> data,
                         std::span<const std::uint32_t> order, std::uint32_t instance,
                         std::uint32_t vertex);
