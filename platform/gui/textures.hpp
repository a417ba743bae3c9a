// Textures from RGBA pixels, made by the renderer of the context: OpenGL in the window shell,
// memory in headless contexts (where tests can read the pixels back).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// 8-bit RGBA pixels, straight alpha, rows from the top.
struct RgbaPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A picture of 16-bit colour indices, rows from the top, shown through a palette of one packed
// RGBA colour per index (the bytes in RgbaPixels's order); an index past the palette shows
// transparent black.
struct IndexedPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> index;
};
// The most colours of a palette.
inline constexpr std::size_t kMaxPaletteColours = std::size_t{1} << 16;

class TextureBackend {
  public:
    virtual ~TextureBackend() = default;
    // A texture of the pixels (linear filtering, clamped edges); 0 when it cannot be made.
    virtual ImTextureID create(const RgbaPixels& pixels) = 0;
    virtual void destroy(ImTextureID id) = 0;
    // Replaces the pixels of a live texture of the same size in place; false (nothing changed)
    // when the id is not live or the size differs.
    virtual bool update(ImTextureID id, const RgbaPixels& pixels) = 0;
    // A texture showing palette[index] of each cell, filtered and drawn as a texture of those
    // RGBA pixels is; 0 when it cannot be made (a backend without indexed textures: the caller
    // then makes the RGBA pixels itself). `update` refuses it.
    virtual ImTextureID create_indexed(const IndexedPixels& pixels,
                                       std::span<const std::uint32_t> palette) {
        (void)pixels;
        (void)palette;
        return ImTextureID{};
    }
    // Gives an indexed texture another palette (at most kMaxPaletteColours); false, nothing
    // changed, when the id is not a live indexed texture or the palette is empty or too long.
    virtual bool set_palette(ImTextureID id, std::span<const std::uint32_t> palette) {
        (void)id;
        (void)palette;
        return false;
    }
};

// The texture `current` showing `pixels`: updated in place when it is live and of the same size,
// else destroyed (when not 0) and replaced by a new one (0 when that cannot be made).
ImTextureID upload_texture(TextureBackend& backend, ImTextureID current, const RgbaPixels& pixels);

// Keeps the pixels of each texture; ids count up from 1000 (clear of the font atlas's id in a
// headless context). An indexed texture keeps its indices and palette, its pixels made when read.
class MemoryTextures final : public TextureBackend {
  public:
    ImTextureID create(const RgbaPixels& pixels) override;
    void destroy(ImTextureID id) override;
    bool update(ImTextureID id, const RgbaPixels& pixels) override;
    ImTextureID create_indexed(const IndexedPixels& pixels,
                               std::span<const std::uint32_t> palette) override;
    bool set_palette(ImTextureID id, std::span<const std::uint32_t> palette) override;
    // The pixels of a live texture (an indexed one's through its palette), or null.
    const RgbaPixels* pixels(ImTextureID id) const;
    // The indices of a live indexed texture, or null.
    const IndexedPixels* indices(ImTextureID id) const;
    std::size_t live() const { return textures_.size(); }

  private:
    struct Indexed {
        IndexedPixels cells;
        std::vector<std::uint32_t> palette;
        bool drawn = false;  // its pixels show the current palette
    };
    std::intptr_t next_ = 1000;
    // Every live texture's pixels; an indexed texture's are made again when read after a change.
    mutable std::map<ImTextureID, RgbaPixels> textures_;
    mutable std::map<ImTextureID, Indexed> indexed_;
};

// OpenGL textures of the current GL context (which must be current whenever textures are
// made or destroyed).
std::unique_ptr<TextureBackend> gl_textures();

// The backend of the current ImGui context: MemoryTextures until one is installed. Installing
// another drops every texture made so far, the image cache's included (images.hpp).
void set_texture_backend(std::shared_ptr<TextureBackend> backend);
TextureBackend& texture_backend();

// A texture of the pixels made by the current backend and owned by the handle (its pointer is
// the ImTextureID): destroyed with the handle's last copy, by the backend that made it, and
// left alone when that backend is gone. Null when it cannot be made.
std::shared_ptr<void> make_owned_texture(const RgbaPixels& pixels);
// The same for an indexed texture (TextureBackend::create_indexed).
std::shared_ptr<void> make_owned_indexed_texture(const IndexedPixels& pixels,
                                                 std::span<const std::uint32_t> palette);

}  // namespace platform
