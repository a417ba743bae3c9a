// The parallel font atlas builder against the toolkit's own stb_truetype builder: the same atlas
// (texture size, every pixel, every glyph's place, advance and texture rectangle, the custom
// rectangles) for the program's faces, merged families, both glyph sets, several scales and the
// rasteriser's options, on one thread and on several.
#include "platform/gui/font_builder.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/fonts.hpp"
#include "theme.hpp"

namespace {

using platform::FontFamily;

// Builds each atlas description twice, once with ImGui's stb_truetype builder as the reference and
// once with the parallel builder, and demands identical results. An AtlasCase goes through fill(),
// which only registers fonts and rectangles; the caller then picks the builder and calls Build(),
// and expect_same_atlas() compares the two. That comparison goes by index, so both atlases must be
// filled in the same order from the same case. The worker count is set outside the atlas, so it
// has to be set before Build().
struct AtlasCase {
    const char* name;
    bool first_blocks;
    float pixels_per_point;
    int oversample_h, oversample_v;
    float multiply;
    bool pixel_snap;
};

// The program's families at the text sizes of the default theme (and one large size), each face
// of a family merged into its first, with the icon slot's custom glyph and one custom rectangle.
void fill(ImFontAtlas& atlas, const AtlasCase& c) {
    const platform::FontDefinitions defs = theme::fonts();
    const struct {
        FontFamily family;
        float size;
    } fonts[] = {{FontFamily::proportional(), 13.0f},
                 {FontFamily::proportional(), 11.0f},
                 {FontFamily::named("Geist-SemiBold"), 16.0f},
                 {FontFamily::monospace(), 12.0f},
                 {FontFamily::named("GeistMono-Medium"), 40.0f}};
    for (const auto& f : fonts) {
        ImFont* first = nullptr;
        for (const std::string& face : defs.families.at(f.family)) {
            const auto data = defs.font_data.at(face);
            ImFontConfig cfg;
            // ImGui frees font data it owns with its own allocator; false keeps it from freeing
            // these bytes.
            cfg.FontDataOwnedByAtlas = false;
            // ImGui merges into a font that already exists, so the first face creates one and the
            // family's later faces join it.
            cfg.MergeMode = first != nullptr;
            cfg.OversampleH = c.oversample_h;
            cfg.OversampleV = c.oversample_v;
            cfg.RasterizerMultiply = c.multiply;
            cfg.PixelSnapH = c.pixel_snap;
            // Sizes may be fractional: 13 points at 1.25 give 16.25 pixels, with no rounding here.
            const float px = f.size * c.pixels_per_point;
            // The atlas keeps the pointer to the glyph ranges and reads it in Build(), so that
            // array must outlive this function.
            ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()),
                                                      static_cast<int>(data.size()), px, &cfg,
                                                      platform::atlas_glyph_ranges(c.first_blocks));
            if (first == nullptr) first = font;
        }
        // Takes one pixel of texture but advances by 16, whatever the case's scale.
        atlas.AddCustomRectFontGlyph(first, platform::ICON_SLOT, 1, 1, 16.0f);
    }
    atlas.AddCustomRectRegular(3, 2);
}

// A failed ASSERT leaves only this function, so the caller goes on to its next worker count.
void expect_same_atlas(const ImFontAtlas& want, const ImFontAtlas& got) {
    // Equal dimensions are needed before the pixel loop, which indexes both buffers with one
    // offset bounded by the reference's size.
    ASSERT_EQ(want.TexWidth, got.TexWidth);
    ASSERT_EQ(want.TexHeight, got.TexHeight);
    ASSERT_NE(want.TexPixelsAlpha8, nullptr);
    ASSERT_NE(got.TexPixelsAlpha8, nullptr);
    const std::size_t bytes = static_cast<std::size_t>(want.TexWidth) * want.TexHeight;
    // Differences are counted so that a bad atlas gives one message instead of one per pixel.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        differing += want.TexPixelsAlpha8[i] != got.TexPixelsAlpha8[i];
    EXPECT_EQ(differing, 0u) << "pixels of " << bytes;
    // Texture coordinates and metrics are compared without tolerance: a result that is merely
    // close fails.
    EXPECT_EQ(want.TexUvWhitePixel.x, got.TexUvWhitePixel.x);
    EXPECT_EQ(want.TexUvWhitePixel.y, got.TexUvWhitePixel.y);
    ASSERT_EQ(want.CustomRects.Size, got.CustomRects.Size);
    for (int i = 0; i < want.CustomRects.Size; ++i) {
        EXPECT_EQ(want.CustomRects[i].X, got.CustomRects[i].X) << "custom rect " << i;
        EXPECT_EQ(want.CustomRects[i].Y, got.CustomRects[i].Y) << "custom rect " << i;
    }
    ASSERT_EQ(want.Fonts.Size, got.Fonts.Size);
    for (int f = 0; f < want.Fonts.Size; ++f) {
        SCOPED_TRACE("font " + std::to_string(f));
        const ImFont& a = *want.Fonts[f];
        const ImFont& b = *got.Fonts[f];
        EXPECT_EQ(a.FontSize, b.FontSize);
        EXPECT_EQ(a.Ascent, b.Ascent);
        EXPECT_EQ(a.Descent, b.Descent);
        EXPECT_EQ(a.FallbackChar, b.FallbackChar);
        EXPECT_EQ(a.EllipsisChar, b.EllipsisChar);
        ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size);
        for (int g = 0; g < a.Glyphs.Size; ++g) {
            const ImFontGlyph& x = a.Glyphs[g];
            const ImFontGlyph& y = b.Glyphs[g];
            // Stops at the first code point out of step, since later glyphs would be compared with
            // unrelated ones.
            ASSERT_EQ(x.Codepoint, y.Codepoint) << "glyph " << g;
            // One combined check, so a glyph that differs in several fields is reported once, by
            // its code point.
            EXPECT_TRUE(x.Visible == y.Visible && x.AdvanceX == y.AdvanceX && x.X0 == y.X0 &&
                        x.Y0 == y.Y0 && x.X1 == y.X1 && x.Y1 == y.Y1 && x.U0 == y.U0 &&
                        x.V0 == y.V0 && x.U1 == y.U1 && x.V1 == y.V1)
                << "U+" << std::hex << x.Codepoint;
        }
    }
}

TEST(FontBuilder, BuildsTheToolkitsAtlasOnOneThreadAndOnSeveral) {
    const AtlasCase cases[] = {
        {"every block, as the program draws", false, 1.0f, 2, 1, 1.0f, false},
        {"first blocks", true, 1.0f, 2, 1, 1.0f, false},
        {"zoomed 125 %", false, 1.25f, 2, 1, 1.0f, false},
        {"oversampled both ways, brightened, snapped", true, 1.5f, 3, 2, 1.4f, true},
    };
    for (const AtlasCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImFontAtlas want;
        fill(want, c);
        // Set explicitly because Build() otherwise takes ImGui's compile-time default, which can
        // be FreeType.
        want.FontBuilderIO = ImFontAtlasGetBuilderForStbTruetype();
        ASSERT_TRUE(want.Build());
        for (unsigned workers : {1u, 2u, 7u}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            platform::set_font_builder_workers(workers);
            // A fresh atlas for each worker count, while the reference is built once per case.
            ImFontAtlas got;
            fill(got, c);
            got.FontBuilderIO = platform::parallel_font_builder();
            ASSERT_TRUE(got.Build());
            expect_same_atlas(want, got);
        }
    }
    // The setting outlives the atlases; without this call the loop's last value, 7, would carry
    // over to later tests in the process.
    platform::set_font_builder_workers(0);
}

}  // namespace
