// Images drawn from bytes under a text address: SVG texts are rasterised (librsvg) at the size
// they are shown, in pixels, cached per context by address and pixel size, and tinted when
// drawn (ImGui multiplies the texture by the tint, so white pictures take the tint's colour).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "color.hpp"
#include "response.hpp"
#include "textures.hpp"

namespace platform {

// Where an image comes from: its address (the cache key, such as "bytes://lucide/x.svg") and
// its bytes, static data that outlives the context.
struct ImageSource {
    std::string uri;
    std::span<const std::uint8_t> bytes;
};

// An image to show: its source, its size in points and its tint.
struct Image {
    ImageSource source;
    ImVec2 size{14, 14};
    Color32 tint = Color32::rgb(255, 255, 255);
};

// The texture of a source rasterised at `pixels` (width and height in pixels, each at least 1):
// from the cache, or rasterised once and cached; 0 when the bytes are not a readable SVG (also
// cached, so a broken picture is tried once).
ImTextureID image_texture(const ImageSource& source, int width_px, int height_px);

// The image as an ImGui item of `image.size` points at the cursor, rasterised at the context's
// pixels per point (io.DisplayFramebufferScale); returns the item's response.
Response add_image(const Image& image);
// The same from a source kept by the caller, without copying it.
Response add_image(const ImageSource& source, ImVec2 size, Color32 tint);
// Paints the image into `rect` (points) of a draw list.
void paint_image(ImDrawList* list, ImVec2 min, ImVec2 max, const Image& image);
// The same from a source kept by the caller, without copying it.
void paint_image(ImDrawList* list, ImVec2 min, ImVec2 max, const ImageSource& source, Color32 tint);

// Rasterises an SVG text into straight-alpha RGBA of exactly that size (the picture's view box
// fitted inside, centred); none when the text is not a readable SVG.
std::optional<RgbaPixels> rasterize_svg(std::span<const std::uint8_t> svg, int width_px,
                                        int height_px);

// Counts, for tests and benchmarks: rasterisations in the current context, and the images held.
std::uint64_t image_rasterisations();
std::size_t cached_images();

}  // namespace platform
