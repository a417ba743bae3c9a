#include <gtest/gtest.h>

#include "platform/gui/textures.hpp"

namespace {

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
    short_rows.rgba.pop_back();
    EXPECT_FALSE(textures.update(id, short_rows));
    EXPECT_EQ(textures.pixels(id)->rgba[0], 1);
    EXPECT_FALSE(textures.update(reinterpret_cast<ImTextureID>(std::intptr_t{5}), filled(2, 2, 3)));
    // Malformed pixels make no texture, and the old one is released.
    EXPECT_EQ(platform::upload_texture(textures, id, short_rows), ImTextureID{});
    EXPECT_EQ(textures.live(), 0u);
}
