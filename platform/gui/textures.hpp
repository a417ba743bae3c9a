// Textures from RGBA pixels, made by the renderer of the context: OpenGL in the window shell,
// memory in headless contexts (where tests can read the pixels back).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace platform {

// 8-bit RGBA pixels, straight alpha, rows from the top.
struct RgbaPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class TextureBackend {
  public:
    virtual ~TextureBackend() = default;
    // A texture of the pixels (linear filtering, clamped edges); 0 when it cannot be made.
    virtual ImTextureID create(const RgbaPixels& pixels) = 0;
    virtual void destroy(ImTextureID id) = 0;
    // Replaces the pixels of a live texture of the same size in place; false (nothing changed)
    // when the id is not live or the size differs.
    virtual bool update(ImTextureID id, const RgbaPixels& pixels) = 0;
};

// The texture `current` showing `pixels`: updated in place when it is live and of the same size,
// else destroyed (when not 0) and replaced by a new one (0 when that cannot be made).
ImTextureID upload_texture(TextureBackend& backend, ImTextureID current, const RgbaPixels& pixels);

// Keeps the pixels of each texture; ids count up from 1000 (clear of the font atlas's id in a
// headless context).
class MemoryTextures final : public TextureBackend {
  public:
    ImTextureID create(const RgbaPixels& pixels) override;
    void destroy(ImTextureID id) override;
    bool update(ImTextureID id, const RgbaPixels& pixels) override;
    // The pixels of a live texture, or null.
    const RgbaPixels* pixels(ImTextureID id) const;
    std::size_t live() const { return textures_.size(); }

  private:
    std::intptr_t next_ = 1000;
    std::map<ImTextureID, RgbaPixels> textures_;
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

}  // namespace platform
