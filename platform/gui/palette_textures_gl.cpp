/*
 * Turns 16-bit index images into RGBA textures by drawing one triangle through a palette lookup
 * shader, and hands ordinary RGBA textures to a wrapped backend. Creating an indexed texture
 * uploads indices and palette, paints the target and records the trio under the target's GL name;
 * a palette change uploads colours and paints again. Both calls hold a state guard for their whole
 * length, because uploading and painting rebind textures, framebuffer and program without putting
 * them back. The map of recorded targets also decides which ids are handled here and which go to
 * the wrapped backend.
 */
#include "palette_textures_gl.hpp"

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// The palette texture: 256 × 256 colours, index i at column i % 256 of row i / 256.
constexpr int kPaletteSide = 256;

// Vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so positions (-1,-1), (3,-1) and (-1,3):
// the triangle covers the whole clip square and the viewport cuts off the rest. No vertex
// attributes are read.
constexpr std::string_view kVertex = R"(#version 330 core
void main() {
    // One triangle over the whole target.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each pixel of the target takes the palette's colour of its cell's index: row y of the target
// is row y of the indices (both the rows of their upload, from the top). The indices are read
// normalised (i / 65535) and rounded back to i, which is exact for every 16-bit index.
constexpr std::string_view kFragment = R"(#version 330 core
uniform sampler2D cells;
uniform sampler2D palette;
out vec4 colour;
void main() {
    uint i = uint(texelFetch(cells, ivec2(gl_FragCoord.xy), 0).r * 65535.0 + 0.5);
    colour = texelFetch(palette, ivec2(int(i & 255u), int(i >> 8u)), 0);
}
)";

// The signs are tested before the product, so a negative side is never converted to a huge size.
// The product is taken in size_t, since 70000 × 70000 = 4,900,000,000 would not fit a 32-bit int.
bool well_formed(const IndexedPixels& p) {
    return p.width > 0 && p.height > 0 &&
           p.index.size() == static_cast<std::size_t>(p.width) * p.height;
}

bool usable(std::span<const std::uint32_t> palette) {
    return !palette.empty() && palette.size() <= kMaxPaletteColours;
}

GLint get_int(GLenum what) {
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

// The state a painting pass changes, put back as it was when the pass ends.
class SavedState {
  public:
    // Reads the state without changing it, apart from the active unit, which has to be switched to
    // query bindings per unit.
    explicit SavedState(const gl::Api& gl) : gl_(gl) {
        program_ = get_int(GL_CURRENT_PROGRAM);
        vao_ = get_int(GL_VERTEX_ARRAY_BINDING);
        draw_fb_ = get_int(GL_DRAW_FRAMEBUFFER_BINDING);
        read_fb_ = get_int(GL_READ_FRAMEBUFFER_BINDING);
        unpack_buffer_ = get_int(GL_PIXEL_UNPACK_BUFFER_BINDING);
        // Read before the loop below switches units; afterwards the caller's active unit could no
        // longer be found out.
        active_ = get_int(GL_ACTIVE_TEXTURE);
        glGetIntegerv(GL_VIEWPORT, viewport_.data());
        glGetBooleanv(GL_COLOR_WRITEMASK, mask_.data());
        // Units 0 and 1 are the two that paint() binds, for the indices and the palette. A pass
        // using a further unit would need this loop, the one in the destructor and both arrays
        // widened.
        for (int unit = 0; unit < 2; ++unit) {
            gl_.ActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            textures_[unit] = get_int(GL_TEXTURE_BINDING_2D);
            samplers_[unit] = get_int(GL_SAMPLER_BINDING);
        }
        gl_.ActiveTexture(static_cast<GLenum>(active_));
        for (std::size_t k = 0; k < kCaps.size(); ++k) enabled_[k] = glIsEnabled(kCaps[k]);
    }
    ~SavedState() {
        for (std::size_t k = 0; k < kCaps.size(); ++k)
            enabled_[k] ? glEnable(kCaps[k]) : glDisable(kCaps[k]);
        for (int unit = 0; unit < 2; ++unit) {
            gl_.ActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[unit]));
            gl_.BindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers_[unit]));
        }
        // Comes after the loop, which leaves unit 1 active.
        gl_.ActiveTexture(static_cast<GLenum>(active_));
        glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        gl_.BindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer_));
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb_));
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb_));
        gl_.BindVertexArray(static_cast<GLuint>(vao_));
        gl_.UseProgram(static_cast<GLuint>(program_));
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

    // Every capability that could change what the pass writes, off during it.
    static constexpr std::array<GLenum, 8> kCaps = {
        GL_BLEND,     GL_SCISSOR_TEST, GL_DEPTH_TEST,       GL_STENCIL_TEST,
        GL_CULL_FACE, GL_DITHER,       GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD};

  private:
    // Held by reference, so the entry points must outlive the guard.
    const gl::Api& gl_;
    GLint program_ = 0, vao_ = 0, draw_fb_ = 0, read_fb_ = 0, unpack_buffer_ = 0, active_ = 0;
    std::array<GLint, 4> viewport_{};
    std::array<GLboolean, 4> mask_{};
    std::array<GLint, 2> textures_{}, samplers_{};
    std::array<GLboolean, kCaps.size()> enabled_{};
};

class GlPaletteTextures final : public TextureBackend {
  public:
    GlPaletteTextures(const gl::Api& gl, std::unique_ptr<TextureBackend> plain)
        : gl_(gl), plain_(std::move(plain)) {}

    // Needs the GL context still current, as it deletes GL objects directly.
    ~GlPaletteTextures() override {
        for (const auto& [target, t] : indexed_) release(target, t);
        // The vertex array and framebuffer are made together with the program, so without a
        // program there is nothing more to delete.
        if (program_ == 0) return;
        gl_.DeleteFramebuffers(1, &framebuffer_);
        gl_.DeleteVertexArrays(1, &vao_);
        gl_.DeleteProgram(program_);
    }

    ImTextureID create(const RgbaPixels& pixels) override { return plain_->create(pixels); }

    void destroy(ImTextureID id) override {
        const auto it = indexed_.find(name_of(id));
        if (it == indexed_.end()) {
            plain_->destroy(id);
            return;
        }
        // Released before the erase, which would invalidate the iterator that both arguments are
        // read through.
        release(it->first, it->second);
        indexed_.erase(it);
    }

    // An indexed target gets its pixels from paint() alone, so RGBA pixels for it are refused; the
    // next palette change would overwrite them.
    bool update(ImTextureID id, const RgbaPixels& pixels) override {
        if (indexed_.count(name_of(id)) != 0) return false;
        return plain_->update(id, pixels);
    }

    ImTextureID create_indexed(const IndexedPixels& p,
                               std::span<const std::uint32_t> palette) override {
        // The order matters: ready() fills in max_side_, which is still 0 before its first
        // success, so the size tests must follow it. Bad input is turned away before the program
        // is built.
        if (!well_formed(p) || !usable(palette) || !ready() || p.width > max_side_ ||
            p.height > max_side_)
            return ImTextureID{};
        // Restores the caller's state on both returns below, after paint() or release() has run.
        const SavedState saved(gl_);
        // With an unpack buffer bound, GL would take the data pointers below as offsets into that
        // buffer.
        gl_.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        gl_.ActiveTexture(GL_TEXTURE0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        Indexed t;
        t.width = p.width;
        t.height = p.height;
        std::array<GLuint, 3> names{};
        glGenTextures(3, names.data());
        const GLuint target = names[0];
        t.cells = names[1];
        t.palette = names[2];
        // The target as gl_textures() makes its textures: linear filtering, clamped edges.
        glBindTexture(GL_TEXTURE_2D, target);
        parameters(GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, t.cells);
        parameters(GL_NEAREST);
        // Index rows are tightly packed 16-bit values. A width of 3 gives 6 bytes a row, where an
        // alignment of 4 would make GL step 8 and skew the rows after the first.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16, p.width, p.height, 0, GL_RED, GL_UNSIGNED_SHORT,
                     p.index.data());
        glBindTexture(GL_TEXTURE_2D, t.palette);
        parameters(GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        zeros_.resize(kMaxPaletteColours, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPaletteSide, kPaletteSide, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, zeros_.data());
        // Works on the palette texture bound just above, with the alignment of 4 set for it.
        upload(t, palette);
        // On failure all three textures go and nothing enters the map, so the caller gets a zero
        // id and has nothing to destroy.
        if (target == 0 || !paint(target, t)) {
            release(target, t);
            return ImTextureID{};
        }
        indexed_.emplace(target, t);
        // The id is the target's GL name widened to pointer size; name_of() reverses this to find
        // the map entry.
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(target));
    }

    // The id stays valid and unchanged, as the same target is repainted. An unknown id or an
    // unusable palette gives false before any GL call; when paint() gives false, the new palette
    // has already been uploaded.
    bool set_palette(ImTextureID id, std::span<const std::uint32_t> palette) override {
        const auto it = indexed_.find(name_of(id));
        if (it == indexed_.end() || !usable(palette)) return false;
        const SavedState saved(gl_);
        gl_.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        gl_.ActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, it->second.palette);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        upload(it->second, palette);
        return paint(it->first, it->second);
    }

  private:
    // The painting program, made with the first indexed texture (most runs make none): false
    // when the context refuses it, and for good.
    bool ready() {
        if (program_ != 0) return true;
        if (refused_) return false;
        Result<GLuint> program = gl::build_gl_program(gl_, kVertex, kFragment);
        if (!program) {
            // Remembered so that later calls return at once instead of building the program again.
            refused_ = true;
            return false;
        }
        program_ = *program;
        // A core profile context draws only with a vertex array bound, even when the shader reads
        // no attributes.
        gl_.GenVertexArrays(1, &vao_);
        gl_.GenFramebuffers(1, &framebuffer_);
        // This runs before create_indexed() makes its guard, so the current program is put back by
        // hand.
        const GLint previous = get_int(GL_CURRENT_PROGRAM);
        gl_.UseProgram(program_);
        // Uniform values stay with the program, so setting them once is enough. Units 0 and 1 must
        // match the ones paint() binds.
        gl_.Uniform1i(gl_.GetUniformLocation(program_, "cells"), 0);
        gl_.Uniform1i(gl_.GetUniformLocation(program_, "palette"), 1);
        gl_.UseProgram(static_cast<GLuint>(previous));
        max_side_ = get_int(GL_MAX_TEXTURE_SIZE);
        return true;
    }

    // What the card holds for one indexed texture besides its target, whose name is the map key.
    struct Indexed {
        GLuint cells = 0, palette = 0;
        int width = 0, height = 0;
        std::size_t colours = 0;  // the palette's length on the card
    };

    static GLuint name_of(ImTextureID id) {
        return static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id));
    }

    // Acts on the texture bound to the active unit, so it must follow the bind.
    static void parameters(GLint filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }

    // Writes `palette` into the bound palette texture, the colours past it (of a longer palette
    // before) made transparent black again.
    void upload(Indexed& t, std::span<const std::uint32_t> palette) {
        // Splits a run of colours at the palette's row ends. With first = 300 and count = 700 it
        // starts at column 44 of row 1: 212 colours finish that row, one full row of 256 follows,
        // and the last 232 go into row 3.
        auto write = [](std::size_t first, std::size_t count, const std::uint32_t* colours) {
            while (count > 0) {
                const auto x = static_cast<int>(first % kPaletteSide);
                const auto y = static_cast<int>(first / kPaletteSide);
                std::size_t n = 0;
                int rows = 1;
                // Whole rows go up in one call, possible only from column 0 with at least a row
                // left.
                if (x == 0 && count >= kPaletteSide) {
                    rows = static_cast<int>(count / kPaletteSide);
                    n = static_cast<std::size_t>(rows) * kPaletteSide;
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, kPaletteSide, rows, GL_RGBA,
                                    GL_UNSIGNED_BYTE, colours);
                } else {
                    n = std::min<std::size_t>(count, kPaletteSide - static_cast<std::size_t>(x));
                    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, static_cast<GLsizei>(n), 1, GL_RGBA,
                                    GL_UNSIGNED_BYTE, colours);
                }
                first += n;
                count -= n;
                colours += n;
            }
        };
        write(0, palette.size(), palette.data());
        // Going from 1000 colours to 300 clears entries 300 to 999, so indices past the new end
        // don't show old colours. A new texture has colours = 0 and skips this, its storage having
        // been zeroed at creation.
        if (t.colours > palette.size()) {
            zeros_.resize(kMaxPaletteColours, 0);
            write(palette.size(), t.colours - palette.size(), zeros_.data());
        }
        t.colours = palette.size();
    }

    // Paints the target from the indices through the palette; false when the target cannot be
    // drawn into.
    bool paint(GLuint target, const Indexed& t) {
        gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        const bool complete = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            // Uses the guard's own list, so whatever is switched off here is also restored; a
            // capability added there is covered on both sides.
            for (const GLenum cap : SavedState::kCaps) glDisable(cap);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glViewport(0, 0, t.width, t.height);
            gl_.UseProgram(program_);
            gl_.ActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, t.cells);
            // A bound sampler object would override the texture's own parameters.
            gl_.BindSampler(0, 0);
            gl_.ActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, t.palette);
            gl_.BindSampler(1, 0);
            gl_.BindVertexArray(vao_);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // Detached whether or not the pass ran, so the shared framebuffer doesn't keep hold of a
        // target that may be deleted later.
        gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        return complete;
    }

    // Doesn't touch the map; taking the entry out is left to the caller. Names that are 0 are
    // ignored by glDeleteTextures.
    void release(GLuint target, const Indexed& t) {
        const std::array<GLuint, 3> names = {target, t.cells, t.palette};
        glDeleteTextures(3, names.data());
    }

    const gl::Api& gl_;
    // Shared by all indexed textures and 0 until ready() succeeds; program_ doubles as the sign
    // that the other two exist.
    GLuint program_ = 0, vao_ = 0, framebuffer_ = 0;
    bool refused_ = false;
    GLint max_side_ = 0;
    std::unique_ptr<TextureBackend> plain_;
    std::map<GLuint, Indexed> indexed_;
    std::vector<std::uint32_t> zeros_;  // transparent black for the palette's unused colours
};

}  // namespace

// Without entry points the plain backend is returned itself, unwrapped. Otherwise the wrapper owns
// it but only refers to *api, which must outlive the result.
std::unique_ptr<TextureBackend> gl_palette_textures(const gl::Api* api) {
    std::unique_ptr<TextureBackend> plain = gl_textures();
    if (!api) return plain;
    return std::make_unique<GlPaletteTextures>(*api, std::move(plain));
}

}  // namespace platform
