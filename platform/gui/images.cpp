/*
 * Turns SVG bytes into textures and draws them through ImGui. The drawing functions convert a size
 * in points to pixels and ask image_texture, which answers from the cache or rasterises with
 * librsvg and hands the pixels to the current TextureBackend. Cache, backend and counters sit
 * together in one ImageState per context memory. Owned textures use the same backend but bypass
 * the cache, and live as long as their shared pointer and their backend do.
 */
#include "images.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "context_memory.hpp"

namespace platform {

namespace {

// Past this many cached pictures (every size of every address) the cache starts again, which
// only happens when sizes keep changing (a zoom animation).
constexpr std::size_t MAX_CACHED = 2048;

struct Cached {
    int width, height;
    ImTextureID texture;  // 0: the bytes did not rasterise
};

// The textures and the cache that holds them, together so the textures go before their backend.
struct ImageState {
    // Textures are made in memory until set_texture_backend gives another backend.
    std::shared_ptr<TextureBackend> backend = std::make_shared<MemoryTextures>();
    std::unordered_map<std::string, std::vector<Cached>> cache;
    std::size_t count = 0;
    // Counts attempts, failed ones included; drop leaves it running.
    std::uint64_t rasterisations = 0;

    ImageState() = default;
    ImageState(ImageState&&) = default;
    ImageState& operator=(ImageState&&) = default;
    ~ImageState() { drop(); }

    // Destroys the cached textures through the backend that made them, so it must run before that
    // backend is replaced. A moved-from state has a null backend and nothing to destroy.
    void drop() {
        if (!backend) return;
        for (auto& [uri, sizes] : cache) {
            for (const Cached& c : sizes) {
                if (c.texture) backend->destroy(c.texture);
            }
        }
        cache.clear();
        count = 0;
    }
};

ImageState& state() {
    static const MemoryId ID = memory_id("platform::images");
    return context_memory().get_or_insert_with<ImageState>(ID, [] { return ImageState{}; });
}

// Rounds to whole pixels between 1 and 4096: 14 points at 1.25 pixels per point is 17.5, giving
// 18. The negated test also sends NaN to 1, which a plain px < 1 would let through to the cast.
int to_pixels(float points, float ppp) {
    const float px = std::round(points * ppp);
    if (!(px >= 1.0f)) return 1;
    return static_cast<int>(std::min(px, 4096.0f));
}

// Falls back to 1 when the scale is zero, negative or not finite, as before a display size is
// known.
float pixels_per_point() {
    const float s = ImGui::GetIO().DisplayFramebufferScale.x;
    return s > 0.0f && std::isfinite(s) ? s : 1.0f;
}

}  // namespace

// The document is rendered by Cairo, then copied out row by row. The error, the handle and the
// surface are each released on every path after they are made.
std::optional<RgbaPixels> rasterize_svg(std::span<const std::uint8_t> svg, int width_px,
                                        int height_px) {
    if (svg.empty() || width_px <= 0 || height_px <= 0) return std::nullopt;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
    if (handle == nullptr) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_px, height_px);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width_px),
                                 static_cast<double>(height_px)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    g_object_unref(handle);

    std::optional<RgbaPixels> out;
    // Cairo returns an error surface rather than null when it cannot allocate, so the status is
    // what tells a failed creation or drawing.
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Pending drawing must reach the memory before it is read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Cairo may pad its rows, so the source advances by stride while the output is packed at
        // four bytes a pixel.
        const int stride = cairo_image_surface_get_stride(surface);
        RgbaPixels p;
        p.width = width_px;
        p.height = height_px;
        p.rgba.resize(static_cast<std::size_t>(width_px) * height_px * 4);
        for (int y = 0; y < height_px; ++y) {
            const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width_px; ++x) {
                // Cairo's ARGB32: one native-endian 32-bit word, colour premultiplied.
                std::uint32_t argb;
                std::memcpy(&argb, row + x * 4, 4);
                const unsigned a = argb >> 24;
                unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
                // Undoes the premultiplication, rounding to nearest: alpha 128 with red 64 gives
                // (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by zero and alpha 255 needs no
                // change, so both are copied as they are.
                if (a != 0 && a != 255) {
                    r = std::min(255u, (r * 255 + a / 2) / a);
                    g = std::min(255u, (g * 255 + a / 2) / a);
                    b = std::min(255u, (b * 255 + a / 2) / a);
                }
                std::uint8_t* o = &p.rgba[(static_cast<std::size_t>(y) * width_px + x) * 4];
                o[0] = static_cast<std::uint8_t>(r);
                o[1] = static_cast<std::uint8_t>(g);
                o[2] = static_cast<std::uint8_t>(b);
                o[3] = static_cast<std::uint8_t>(a);
            }
        }
        out = std::move(p);
    }
    cairo_surface_destroy(surface);
    return out;
}

// Cached pictures are dropped with the old backend still in place and are rasterised again on
// demand. A null argument returns to in-memory textures.
void set_texture_backend(std::shared_ptr<TextureBackend> backend) {
    ImageState& s = state();
    s.drop();
    s.backend = backend ? std::move(backend) : std::make_shared<MemoryTextures>();
}

TextureBackend& texture_backend() { return *state().backend; }

std::shared_ptr<void> make_owned_texture(const RgbaPixels& pixels) {
    const std::shared_ptr<TextureBackend>& backend = state().backend;
    const ImTextureID id = backend->create(pixels);
    if (!id) return nullptr;
    // A weak reference, so a texture kept by a caller does not keep the backend alive; once the
    // backend has gone, the deleter does nothing.
    std::weak_ptr<TextureBackend> maker = backend;
    return std::shared_ptr<void>(id, [maker](void* tex) {
        if (const auto b = maker.lock()) b->destroy(tex);
    });
}

std::shared_ptr<void> make_owned_indexed_texture(const IndexedPixels& pixels,
                                                 std::span<const std::uint32_t> palette) {
    const std::shared_ptr<TextureBackend>& backend = state().backend;
    const ImTextureID id = backend->create_indexed(pixels, palette);
    if (!id) return nullptr;
    std::weak_ptr<TextureBackend> maker = backend;
    return std::shared_ptr<void>(id, [maker](void* tex) {
        if (const auto b = maker.lock()) b->destroy(tex);
    });
}

// The search is linear over the sizes of one address. The address alone identifies the bytes:
// other bytes under a cached address and size would return the old picture.
ImTextureID image_texture(const ImageSource& source, int width_px, int height_px) {
    ImageState& s = state();
    width_px = std::max(width_px, 1);
    height_px = std::max(height_px, 1);
    auto& sizes = s.cache[source.uri];
    for (const Cached& c : sizes) {
        if (c.width == width_px && c.height == height_px) return c.texture;
    }
    // Dropping clears the map and leaves the sizes reference dangling, so the lookup starts again
    // from the top. The count is then 0, so this recursion goes one level deep.
    if (s.count >= MAX_CACHED) {
        s.drop();
        return image_texture(source, width_px, height_px);
    }
    ++s.rasterisations;
    ImTextureID texture{};
    if (auto pixels = rasterize_svg(source.bytes, width_px, height_px)) {
        texture = s.backend->create(*pixels);
    }
    // Stored even when the texture is 0, which keeps bytes that cannot be read from being parsed
    // every frame.
    sizes.push_back({width_px, height_px, texture});
    ++s.count;
    return texture;
}

Response add_image(const Image& image) { return add_image(image.source, image.size, image.tint); }

Response add_image(const ImageSource& source, ImVec2 size, Color32 tint) {
    const float ppp = pixels_per_point();
    const ImTextureID tex = image_texture(source, to_pixels(size.x, ppp), to_pixels(size.y, ppp));
    if (tex) {
        ImGui::Image(tex, size, {0, 0}, {1, 1}, to_imgui_vec4(tint));
    } else {
        // Takes the same room as the picture, so the layout holds and the response below still
        // describes an item.
        ImGui::Dummy(size);
    }
    return last_item_response();
}

// The rectangle decides the size; image.size is not used.
void paint_image(ImDrawList* list, ImVec2 min, ImVec2 max, const Image& image) {
    paint_image(list, min, max, image.source, image.tint);
}

// Adds only to the draw list: no ImGui item, no layout space, and nothing at all when there is no
// texture.
void paint_image(ImDrawList* list, ImVec2 min, ImVec2 max, const ImageSource& source,
                 Color32 tint) {
    const float ppp = pixels_per_point();
    const ImTextureID tex =
        image_texture(source, to_pixels(max.x - min.x, ppp), to_pixels(max.y - min.y, ppp));
    if (tex) list->AddImage(tex, min, max, {0, 0}, {1, 1}, to_imgui(tint));
}

std::uint64_t image_rasterisations() { return state().rasterisations; }
std::size_t cached_images() { return state().count; }

}  // namespace platform
