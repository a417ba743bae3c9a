#include "textures.hpp"

#include <GL/gl.h>

#include <cstdint>
#include <utility>

namespace platform {

namespace {

bool well_formed(const RgbaPixels& p) {
    return p.width > 0 && p.height > 0 &&
           p.rgba.size() == static_cast<std::size_t>(p.width) * p.height * 4;
}

class GlTextures final : public TextureBackend {
  public:
    ImTextureID create(const RgbaPixels& p) override {
        if (!well_formed(p)) return ImTextureID{};
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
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
    const ImTextureID id = reinterpret_cast<ImTextureID>(next_++);
    textures_.emplace(id, pixels);
    return id;
}

void MemoryTextures::destroy(ImTextureID id) { textures_.erase(id); }

bool MemoryTextures::update(ImTextureID id, const RgbaPixels& pixels) {
    const auto it = textures_.find(id);
    if (!well_formed(pixels) || it == textures_.end() || it->second.width != pixels.width ||
        it->second.height != pixels.height)
        return false;
    // Same size: the copy reuses the kept buffer.
    it->second.rgba.assign(pixels.rgba.begin(), pixels.rgba.end());
    return true;
}

ImTextureID upload_texture(TextureBackend& backend, ImTextureID current, const RgbaPixels& pixels) {
    if (current != ImTextureID{} && backend.update(current, pixels)) return current;
    if (current != ImTextureID{}) backend.destroy(current);
    return backend.create(pixels);
}

const RgbaPixels* MemoryTextures::pixels(ImTextureID id) const {
    const auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
}

std::unique_ptr<TextureBackend> gl_textures() { return std::make_unique<GlTextures>(); }

}  // namespace platform
