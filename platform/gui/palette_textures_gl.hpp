// OpenGL textures with indexed ones among them: an indexed texture keeps its 16-bit indices and
// its palette on the card, and the RGBA texture the toolkit draws is painted from them there
// whenever the palette changes, so a new palette costs its own upload and one pass on the card.
#pragma once

#include <memory>

#include "gl_api.hpp"
#include "textures.hpp"

namespace platform {

// The textures of gl_textures() plus indexed ones, on the current GL context (3.3 core, which
// must be current whenever textures are made, changed or destroyed). The painting program is
// made with the first indexed texture. With no entry points, or a context that refuses that
// program, indexed textures cannot be made (create_indexed gives 0) and everything else is
// gl_textures()'s.
std::unique_ptr<TextureBackend> gl_palette_textures(const gl::Api* api);

}  // namespace platform
