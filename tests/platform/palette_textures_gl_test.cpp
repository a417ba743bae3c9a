// Indexed textures on a GL context without a window: what the card paints from the indices and
// the palette, and what the toolkit's draw data shows of it beside the same RGBA texture.
#include "platform/gui/palette_textures_gl.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gui/draw_data_gl.hpp"
#include "platform/gui/headless_gl.hpp"

namespace {

// A 3.3 core context current on this thread, its framebuffer of w × h, and the backend.
struct GlFixture {
    std::unique_ptr<platform::HeadlessGl> context;
    const platform::gl::Api* gl = nullptr;
    GLuint fbo = 0, rb = 0;
    int width = 0, height = 0;

    bool open(int w, int h) {
        auto made = platform::HeadlessGl::create(3, 3);
        if (!made) return false;
        context = std::move(*made);
        if (!context->make_current()) return false;
        gl = context->api();
        if (!gl) return false;
        width = w;
        height = h;
        gl->GenFramebuffers(1, &fbo);
        gl->BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl->GenRenderbuffers(1, &rb);
        gl->BindRenderbuffer(GL_RENDERBUFFER, rb);
        gl->RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        return gl->CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~GlFixture() {
        if (!gl) return;
        gl->DeleteFramebuffers(1, &fbo);
        gl->DeleteRenderbuffers(1, &rb);
        context->release();
    }
    std::vector<std::uint8_t> read() const {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // The pixels of a texture, rows in their upload order, through a framebuffer of its own.
    std::vector<std::uint8_t> texture(ImTextureID id, int w, int h) const {
        GLuint f = 0;
        gl->GenFramebuffers(1, &f);
        gl->BindFramebuffer(GL_FRAMEBUFFER, f);
        gl->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                 static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id)), 0);
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        gl->BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl->DeleteFramebuffers(1, &f);
        return px;
    }
};

std::uint64_t next(std::uint64_t& seed) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 33;
}

// palette[index] of each cell, transparent black past the palette.
std::vector<std::uint8_t> resolved(const platform::IndexedPixels& p,
                                   const std::vector<std::uint32_t>& palette) {
    std::vector<std::uint8_t> out(p.index.size() * 4, 0);
    for (std::size_t k = 0; k < p.index.size(); ++k)
        if (p.index[k] < palette.size()) std::memcpy(&out[k * 4], &palette[p.index[k]], 4);
    return out;
}

TEST(PaletteTexturesGl, TheCardPaintsThePaletteOfEachIndex) {
    GlFixture f;
    if (!f.open(8, 8)) GTEST_SKIP() << "no GL 3.3 context without a window";
    auto backend = platform::gl_palette_textures(f.gl);
    // Odd rows of 16-bit indices, a palette over two rows of the palette texture, and indices
    // past it.
    platform::IndexedPixels cells;
    cells.width = 37;
    cells.height = 23;
    std::uint64_t seed = 7;
    for (int k = 0; k < cells.width * cells.height; ++k)
        cells.index.push_back(static_cast<std::uint16_t>(next(seed) % 320));
    cells.index[5] = 65535;
    std::vector<std::uint32_t> palette(300);
    for (std::uint32_t& c : palette) c = static_cast<std::uint32_t>(next(seed));
    const ImTextureID id = backend->create_indexed(cells, palette);
    ASSERT_NE(id, ImTextureID{});
    EXPECT_EQ(f.texture(id, cells.width, cells.height), resolved(cells, palette));

    // Another palette, shorter: what the longer one coloured past it is transparent again. The
    // context's bindings and switches are left as they were.
    std::vector<std::uint32_t> shorter(10);
    for (std::uint32_t& c : shorter) c = static_cast<std::uint32_t>(next(seed));
    glEnable(GL_BLEND);
    glViewport(1, 2, 3, 4);
    f.gl->BindFramebuffer(GL_FRAMEBUFFER, f.fbo);
    ASSERT_TRUE(backend->set_palette(id, shorter));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 3);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), f.fbo);
    glDisable(GL_BLEND);
    EXPECT_EQ(f.texture(id, cells.width, cells.height), resolved(cells, shorter));

    // An indexed texture takes no RGBA pixels; malformed indices and palettes are refused.
    platform::RgbaPixels rgba{cells.width, cells.height, resolved(cells, shorter)};
    EXPECT_FALSE(backend->update(id, rgba));
    EXPECT_FALSE(backend->set_palette(id, {}));
    platform::IndexedPixels short_rows = cells;
    short_rows.index.pop_back();
    EXPECT_EQ(backend->create_indexed(short_rows, palette), ImTextureID{});
    backend->destroy(id);
    EXPECT_FALSE(backend->set_palette(id, shorter));
    // Without entry points the backend has straight textures only.
    EXPECT_EQ(platform::gl_palette_textures(nullptr)->create_indexed(cells, palette),
              ImTextureID{});
}

TEST(PaletteTexturesGl, DrawnAsTheSameRgbaTextureIs) {
    GlFixture f;
    if (!f.open(160, 90)) GTEST_SKIP() << "no GL 3.3 context without a window";
    auto backend = platform::gl_palette_textures(f.gl);
    auto draw = platform::DrawDataGl::create(*f.gl);
    ASSERT_TRUE(draw) << draw.error();
    platform::IndexedPixels cells;
    cells.width = 37;
    cells.height = 23;
    std::uint64_t seed = 11;
    for (int k = 0; k < cells.width * cells.height; ++k)
        cells.index.push_back(static_cast<std::uint16_t>(next(seed) % 64));
    std::vector<std::uint32_t> palette(64);
    for (std::uint32_t& c : palette) c = static_cast<std::uint32_t>(next(seed)) | 0xff000000u;
    const ImTextureID indexed = backend->create_indexed(cells, palette);
    ASSERT_NE(indexed, ImTextureID{});
    const ImTextureID straight =
        backend->create({cells.width, cells.height, resolved(cells, palette)});
    ASSERT_NE(straight, ImTextureID{});

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    // The picture magnified at a fractional place and shrunk, as the rainfall's bands draw it.
    auto drawn = [&](ImTextureID id) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRect({0, 0}, {160, 90});
        list.PushTextureID(id);
        list.AddImage(id, {3.3f, 5.7f}, {104.3f, 62.7f});
        list.AddImage(id, {120.0f, 4.0f}, {137.0f, 15.0f}, {0, 0}, {1, 1},
                      IM_COL32(255, 255, 255, 200));
        ImDrawList* lists[] = {&list};
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.DisplayPos = {0, 0};
        data.DisplaySize = {160, 90};
        data.FramebufferScale = {1, 1};
        f.gl->BindFramebuffer(GL_FRAMEBUFFER, f.fbo);
        glViewport(0, 0, 160, 90);
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        (*draw)->render(data);
        return f.read();
    };
    const std::vector<std::uint8_t> old_way = drawn(straight);
    const std::vector<std::uint8_t> new_way = drawn(indexed);
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
    // The images cover much of the picture (its corner is the clear colour), so the comparison
    // is not of two cleared ones.
    std::size_t painted = 0;
    for (std::size_t k = 0; k < old_way.size(); k += 4)
        painted += std::memcmp(&old_way[k], old_way.data(), 4) != 0;
    EXPECT_GT(painted, 5000u);
    EXPECT_TRUE(old_way == new_way);
    backend->destroy(indexed);
    backend->destroy(straight);
}

}  // namespace
