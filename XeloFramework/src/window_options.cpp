/*
 * Turns a WindowSpec into the shell's options, decoding the icon on the way. A missing or
 * undecodable icon leaves options.icon empty and the window is still described in full.
 */
#include "window_options.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <climits>

platform::NativeOptions native_options(const WindowSpec& desc) {
    platform::NativeOptions options;
    options.title = desc.name + " \u2014 v" + desc.version;
    options.app_id = desc.name;
    if (desc.icon) options.icon = decode_window_icon(*desc.icon);
    options.inner_size = desc.inner_size;
    options.min_inner_size = desc.min_inner_size;
    options.resizable = true;
    options.decorated = true;
    return options;
}

std::optional<platform::IconImage> decode_window_icon(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P',  'N',  'G',
                                                                  '\r', '\n', 0x1a, '\n'};
    // stb_image reads other formats too, so the signature test is what refuses a JPEG. The INT_MAX
    // bound protects the cast to int below.
    if (bytes.size() < PNG_SIGNATURE.size() || bytes.size() > static_cast<std::size_t>(INT_MAX) ||
        !std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin())) {
        return std::nullopt;
    }
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count
    // and is not used.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    platform::IconImage image;
    image.width = width;
    image.height = height;
    // Widening width first makes the product a size_t: 32 × 32 gives 4096 bytes. The copy must
    // precede the free.
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return image;
}
