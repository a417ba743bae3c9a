#include "textures.hpp"

#include <GL/gl.h>

#include <cstdint>

namespace platform {

namespace {

class GlTextures final : public TextureBackend {
  public:
    ImTextureID create(const RgbaPixels& p) override {
        if (p.width <= 0 || p.height <= 0 ||
            p.rgba.size() != static_cast<std::size_t>(p.width) * p.height * 4) {
            return ImTextureID{};
        }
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
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(tex));
    }

    void destroy(ImTextureID id) override {
        const GLuint tex = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id));
        if (tex != 0) glDeleteTextures(1, &tex);
    }
};

}  // namespace

ImTextureID MemoryTextures::create(const RgbaPixels& pixels) {
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4) {
        return ImTextureID{};
    }
    const ImTextureID id = reinterpret_cast<ImTextureID>(next_++);
    textures_.emplace(id, pixels);
    return id;
}

void MemoryTextures::destroy(ImTextureID id) { textures_.erase(id); }

const RgbaPixels* MemoryTextures::pixels(ImTextureID id) const {
    const auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
}

std::unique_ptr<TextureBackend> gl_textures() { return std::make_unique<GlTextures>(); }

}  // namespace platform
