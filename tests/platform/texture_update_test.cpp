/*
 * Exercises the store that keeps textures in memory, both through its own methods and through
 * platform::upload_texture, which takes the present id and returns the one to use from then on.
 * Two tests cover straight RGBA textures: reuse at equal size, replacement at another, refusal of
 * bad input. The other two cover textures made of palette indices, whose RGBA pixels must follow
 * each palette change. The count from live() is read after creating or releasing, so a leaked
 * texture shows as a wrong number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/gui/textures.hpp"

namespace {

// Every byte is v, alpha included, so a single byte tells which upload a texture holds. The cast
// makes the product a size_t: 4 by 2 gives 32 bytes.
platform::RgbaPixels filled(int w, int h, std::uint8_t v) {
    platform::RgbaPixels p;
    p.width = w;
    p.height = h;
    p.rgba.assign(static_cast<std::size_t>(w) * h * 4, v);
    return p;
}

}  // namespace

TEST(TextureUpdate, SameSizeReusesAnotherSizeMakesANewOne) {
    platform::MemoryTextures textures;
    const ImTextureID first = platform::upload_texture(textures, ImTextureID{}, filled(4, 2, 1));
    ASSERT_NE(first, ImTextureID{});

    const ImTextureID same = platform::upload_texture(textures, first, filled(4, 2, 7));
    EXPECT_EQ(same, first);
    EXPECT_EQ(textures.live(), 1u);
    EXPECT_EQ(textures.pixels(same)->rgba[5], 7);

    // 2 by 4 needs the same 32 bytes as 4 by 2, so comparing byte counts alone would wrongly reuse
    // the old texture.
    const ImTextureID other = platform::upload_texture(textures, same, filled(2, 4, 9));
    EXPECT_NE(other, first);
    EXPECT_EQ(textures.live(), 1u);
    EXPECT_EQ(textures.pixels(first), nullptr);
    EXPECT_EQ(textures.pixels(other)->width, 2);
}

TEST(TextureUpdate, RefusesUnknownIdsAndMalformedPixels) {
    platform::MemoryTextures textures;
    const ImTextureID id = textures.create(filled(2, 2, 1));
    platform::RgbaPixels short_rows = filled(2, 2, 3);
    // Leaves 15 bytes where 2 by 2 needs 16, while width and height still claim the full size.
    short_rows.rgba.pop_back();
    EXPECT_FALSE(textures.update(id, short_rows));
    // A refused update must leave the earlier pixels whole, hence the 1 from the first fill.
    EXPECT_EQ(textures.pixels(id)->rgba[0], 1);
    EXPECT_FALSE(textures.update(reinterpret_cast<ImTextureID>(std::intptr_t{5}), filled(2, 2, 3)));
    // Malformed pixels make no texture, and the old one is released.
    EXPECT_EQ(platform::upload_texture(textures, id, short_rows), ImTextureID{});
    EXPECT_EQ(textures.live(), 0u);
}

namespace {

// The index count is not checked against w * h, so tests can build pictures that contradict
// themselves.
platform::IndexedPixels indices(int w, int h, std::vector<std::uint16_t> index) {
    platform::IndexedPixels p;
    p.width = w;
    p.height = h;
    p.index = std::move(index);
    return p;
}

// Copying the bytes keeps r, g, b, a in memory order on any machine; shifting them into place
// would depend on its byte order.
std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

std::vector<std::uint8_t> bytes_of(std::initializer_list<std::uint32_t> colours) {
    std::vector<std::uint8_t> out(colours.size() * 4);
    std::memcpy(out.data(), std::data(colours), out.size());
    return out;
}

}  // namespace

TEST(TextureIndexed, PixelsThroughThePaletteAndPaletteChanges) {
    platform::MemoryTextures textures;
    const std::uint32_t red = packed(255, 0, 0, 255), blue = packed(0, 0, 255, 128),
                        grey = packed(9, 9, 9, 9);
    const std::vector<std::uint32_t> palette = {red, blue};
    // Index 2 lies past the palette: transparent black.
    const ImTextureID id = textures.create_indexed(indices(3, 2, {0, 1, 1, 2, 0, 0}), palette);
    ASSERT_NE(id, ImTextureID{});
    EXPECT_EQ(textures.live(), 1u);
    const platform::RgbaPixels* px = textures.pixels(id);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->width, 3);
    EXPECT_EQ(px->height, 2);
    EXPECT_EQ(px->rgba, bytes_of({red, blue, blue, 0, red, red}));
    ASSERT_NE(textures.indices(id), nullptr);
    EXPECT_EQ(textures.indices(id)->index[3], 2);

    // Every colour moves up one place: index 0 turns from red to grey, 1 from blue to red, and 2,
    // until now past the end, becomes blue. This works only if the indices outlive the first
    // conversion.
    const std::vector<std::uint32_t> three = {grey, red, blue};
    EXPECT_TRUE(textures.set_palette(id, three));
    EXPECT_EQ(textures.pixels(id)->rgba, bytes_of({grey, red, red, blue, grey, grey}));
    // An indexed texture takes no RGBA pixels; a straight one has no palette.
    EXPECT_FALSE(textures.update(id, filled(3, 2, 1)));
    const ImTextureID straight = textures.create(filled(3, 2, 1));
    EXPECT_FALSE(textures.set_palette(straight, three));
    EXPECT_EQ(textures.indices(straight), nullptr);
    textures.destroy(id);
    EXPECT_EQ(textures.pixels(id), nullptr);
    EXPECT_FALSE(textures.set_palette(id, three));
    EXPECT_EQ(textures.live(), 1u);
}

TEST(TextureIndexed, RefusesMalformedIndicesAndPalettes) {
    platform::MemoryTextures textures;
    const std::vector<std::uint32_t> one = {packed(1, 2, 3, 4)};
    const std::vector<std::uint32_t> none;
    const std::vector<std::uint32_t> too_long(platform::kMaxPaletteColours + 1, 0);
    // Three indices for four pixels.
    EXPECT_EQ(textures.create_indexed(indices(2, 2, {0, 0, 0}), one), ImTextureID{});
    EXPECT_EQ(textures.create_indexed(indices(0, 0, {}), one), ImTextureID{});
    EXPECT_EQ(textures.create_indexed(indices(1, 1, {0}), none), ImTextureID{});
    EXPECT_EQ(textures.create_indexed(indices(1, 1, {0}), too_long), ImTextureID{});
    EXPECT_EQ(textures.live(), 0u);
    const ImTextureID id = textures.create_indexed(indices(1, 1, {0}), one);
    EXPECT_FALSE(textures.set_palette(id, none));
    EXPECT_FALSE(textures.set_palette(id, too_long));
    EXPECT_EQ(textures.pixels(id)->rgba, bytes_of({one[0]}));
    // A backend without indexed textures refuses them.
    struct Plain final : platform::TextureBackend {
        // create_indexed and set_palette are not overridden here, so the calls below reach the
        // base class's own versions.
        ImTextureID create(const platform::RgbaPixels&) override { return ImTextureID{}; }
        void destroy(ImTextureID) override {}
        bool update(ImTextureID, const platform::RgbaPixels&) override { return false; }
    } plain;
    EXPECT_EQ(plain.create_indexed(indices(1, 1, {0}), one), ImTextureID{});
    EXPECT_FALSE(plain.set_palette(id, one));
}
