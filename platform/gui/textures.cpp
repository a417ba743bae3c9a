/*
 * Implements the texture backends: one on OpenGL, and one in memory whose pixels can be read back.
 * Both check the pixel count before making or updating a texture and use 0 as the id for failure.
 * Callers with changing pictures go through upload_texture, which tries an update in place before
 * replacing the texture. In memory, an indexed texture stores its indices and palette, and its
 * RGBA bytes are worked out when pixels() is called after a change.
 */
#include "textures.hpp"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// OpenGL reads width × height × 4 bytes from a bare pointer, so the vector must hold exactly that:
// 2 × 3 pixels need 24 bytes. The cast comes first so that the product is formed in size_t rather
// than int.
bool well_formed(const RgbaPixels& p) {
    return p.width > 0 && p.height > 0 &&
           p.rgba.size() == static_cast<std::size_t>(p.width) * p.height * 4;
}

bool well_formed_indexed(const IndexedPixels& p) {
    return p.width > 0 && p.height > 0 &&
           p.index.size() == static_cast<std::size_t>(p.width) * p.height;
}

class GlTextures final : public TextureBackend {
  public:
    ImTextureID create(const RgbaPixels& p) override {
        if (!well_formed(p)) return ImTextureID{};
        GLint previous = 0;
        // The caller's binding is saved here and put back after the upload, so a texture can be
        // made in the middle of other GL work on the same texture unit.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Unpack state is global to the context and may have been changed elsewhere. A row length
        // of 0 means rows as long as the image; an alignment of 4 adds no padding, as an RGBA row
        // is a multiple of 4 bytes.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     p.rgba.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (tex != 0) sizes_[tex] = {p.width, p.height};
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(tex));
    }

    void destroy(ImTextureID id) override {
        const GLuint tex = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id));
        if (tex != 0) glDeleteTextures(1, &tex);
        sizes_.erase(tex);
    }

    bool update(ImTextureID id, const RgbaPixels& p) override {
        const GLuint tex = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id));
        const auto it = sizes_.find(tex);
        // Ids that this object did not make, or has already destroyed, are absent from the map and
        // are refused before any GL call.
        if (!well_formed(p) || it == sizes_.end() || it->second != std::pair{p.width, p.height})
            return false;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        p.rgba.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return true;
    }

  private:
    // The size of each live texture, for telling an update in place from a new texture.
    std::map<GLuint, std::pair<int, int>> sizes_;
};

}  // namespace

ImTextureID MemoryTextures::create(const RgbaPixels& pixels) {
    if (!well_formed(pixels)) return ImTextureID{};
    // The counter only goes up, so the id of a destroyed texture is not handed out again and a
    // stale id finds nothing.
    const ImTextureID id = reinterpret_cast<ImTextureID>(next_++);
    textures_.emplace(id, pixels);
    return id;
}

void MemoryTextures::destroy(ImTextureID id) {
    textures_.erase(id);
    indexed_.erase(id);
}

bool MemoryTextures::update(ImTextureID id, const RgbaPixels& pixels) {
    const auto it = textures_.find(id);
    // Indexed textures are refused because their bytes come from the indices: pixels written here
    // would be lost at the next palette change.
    if (!well_formed(pixels) || it == textures_.end() || indexed_.count(id) != 0 ||
        it->second.width != pixels.width || it->second.height != pixels.height)
        return false;
    // Same size: the copy reuses the kept buffer.
    it->second.rgba.assign(pixels.rgba.begin(), pixels.rgba.end());
    return true;
}

ImTextureID MemoryTextures::create_indexed(const IndexedPixels& pixels,
                                           std::span<const std::uint32_t> palette) {
    if (!well_formed_indexed(pixels) || palette.empty() || palette.size() > kMaxPaletteColours)
        return ImTextureID{};
    const ImTextureID id = reinterpret_cast<ImTextureID>(next_++);
    // The entry gets its size but no bytes yet; pixels() fills them on the first read. Having an
    // entry in both maps lets live() count an indexed texture once and lets pixels() find it like
    // any other.
    RgbaPixels& px = textures_[id];
    px.width = pixels.width;
    px.height = pixels.height;
    Indexed& kept = indexed_[id];
    kept.cells = pixels;
    kept.palette.assign(palette.begin(), palette.end());
    return id;
}

bool MemoryTextures::set_palette(ImTextureID id, std::span<const std::uint32_t> palette) {
    const auto it = indexed_.find(id);
    if (it == indexed_.end() || palette.empty() || palette.size() > kMaxPaletteColours)
        return false;
    // The kept storage is reused; the pixels are made when read.
    it->second.palette.assign(palette.begin(), palette.end());
    it->second.drawn = false;
    return true;
}

const IndexedPixels* MemoryTextures::indices(ImTextureID id) const {
    const auto it = indexed_.find(id);
    return it == indexed_.end() ? nullptr : &it->second.cells;
}

// The caller must keep the returned id in place of the old one. When the pixels are malformed the
// update fails, the old texture is destroyed and the result is 0.
ImTextureID upload_texture(TextureBackend& backend, ImTextureID current, const RgbaPixels& pixels) {
    if (current != ImTextureID{} && backend.update(current, pixels)) return current;
    if (current != ImTextureID{}) backend.destroy(current);
    return backend.create(pixels);
}

// Although const, this writes the mutable maps when an indexed texture is out of date. The pointer
// stays valid until the texture is destroyed, but after set_palette its bytes are stale until this
// is called again.
const RgbaPixels* MemoryTextures::pixels(ImTextureID id) const {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return nullptr;
    const auto indexed = indexed_.find(id);
    if (indexed != indexed_.end() && !indexed->second.drawn) {
        Indexed& kept = indexed->second;
        const std::vector<std::uint16_t>& index = kept.cells.index;
        std::vector<std::uint8_t>& rgba = it->second.rgba;
        rgba.resize(index.size() * 4);
        for (std::size_t k = 0; k < index.size(); ++k) {
            // With a palette of 2 colours, index 5 gives 0, four zero bytes. Copying the packed
            // colour as it lies in memory keeps its byte order; shifting channels out would tie
            // the result to the machine's endianness.
            const std::uint32_t c = index[k] < kept.palette.size() ? kept.palette[index[k]] : 0;
            std::memcpy(&rgba[k * 4], &c, 4);
        }
        kept.drawn = true;
    }
    return &it->second;
}

std::unique_ptr<TextureBackend> gl_textures() { return std::make_unique<GlTextures>(); }

}  // namespace platform
