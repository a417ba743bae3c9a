// The main window's options: title, application id, sizes, and the icon decoding.
#include "window_options.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_icon.hpp"

namespace {

// Copies the embedded bytes into a new vector, so a test can shorten or overwrite them without
// touching the program's own data.
std::vector<std::uint8_t> embedded_icon() {
    const auto icon = ostrale_res::app_icon();
    return {icon.begin(), icon.end()};
}

WindowSpec program_spec() {
    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = "0311";
    desc.icon = embedded_icon();
    desc.inner_size = {1200, 800};
    desc.min_inner_size = {720, 480};
    return desc;
}

TEST(NativeOptions, CarryTitleIdSizesAndIcon) {
    const platform::NativeOptions options = native_options(program_spec());
    EXPECT_EQ(options.title, "Ostrale \u2014 v0311");
    // Counting from the end works in bytes: "v0311" is five of them, while the dash before it
    // takes several in UTF-8.
    EXPECT_EQ(options.title.substr(options.title.size() - 5), "v0311");
    EXPECT_EQ(options.app_id, "Ostrale");
    // ASSERT stops the test here if the size is absent, since the next lines dereference the
    // optional.
    ASSERT_TRUE(options.inner_size.has_value());
    EXPECT_EQ(options.inner_size->width, 1200);
    EXPECT_EQ(options.inner_size->height, 800);
    ASSERT_TRUE(options.min_inner_size.has_value());
    EXPECT_EQ(options.min_inner_size->width, 720);
    EXPECT_EQ(options.min_inner_size->height, 480);
    EXPECT_TRUE(options.resizable);
    EXPECT_TRUE(options.decorated);
    ASSERT_TRUE(options.icon.has_value());
    EXPECT_EQ(options.icon->width, 256);
    EXPECT_EQ(options.icon->height, 256);
}

TEST(NativeOptions, WindowWithoutIconWhenAbsentOrUnreadable) {
    WindowSpec desc = program_spec();
    desc.icon.reset();
    EXPECT_FALSE(native_options(desc).icon.has_value());

    desc.icon = embedded_icon();
    // The start of the PNG stays intact, so this covers bytes that look like an icon but run out,
    // unlike the absent icon above.
    desc.icon->resize(desc.icon->size() / 2);
    const platform::NativeOptions options = native_options(desc);
    EXPECT_FALSE(options.icon.has_value());
    EXPECT_EQ(options.title, "Ostrale \u2014 v0311");  // the rest is unchanged
}

TEST(DecodeWindowIcon, EmbeddedIconIsRgba256) {
    const auto icon = decode_window_icon(ostrale_res::app_icon());
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
    // Transparent outside the rounded tile, opaque at its centre.
    EXPECT_EQ(icon->rgba[3], 0);
    // Row 128, column 40: halfway down and near the left edge. Four bytes per pixel, and + 3 picks
    // the alpha byte.
    EXPECT_EQ(icon->rgba[(128 * 256 + 40) * 4 + 3], 255);
}

TEST(DecodeWindowIcon, UnreadableBytesGiveNone) {
    const std::vector<std::uint8_t> png = embedded_icon();
    // The cuts and the header edit below index into these bytes without checking, so a short icon
    // must stop the test first.
    ASSERT_GT(png.size(), 100u);
    auto cut = [&](std::size_t n) {
        return std::vector<std::uint8_t>(png.begin(), png.begin() + n);
    };

    // A real picture in another format: not a PNG, so no icon.
    std::vector<std::uint8_t> bmp;
    const std::uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
    // The writer may hand over its output in several pieces, so the callback appends to the vector
    // passed as ctx.
    stbi_write_bmp_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
            out->insert(out->end(), static_cast<std::uint8_t*>(data),
                        static_cast<std::uint8_t*>(data) + size);
        },
        &bmp, 2, 2, 4, pixels);
    ASSERT_FALSE(bmp.empty());

    std::vector<std::uint8_t> bad_header = png;
    // A PNG has 8 signature bytes, then the header chunk's 4 length and 4 type bytes, so the width
    // is bytes 16 to 19.
    bad_header[16] = bad_header[17] = bad_header[18] = bad_header[19] = 0;  // width 0

    // 33 bytes are the signature plus the whole header chunk (8 + 4 + 4 + 13 + 4). The closing
    // chunk carries no data and takes 12 bytes, so cutting those leaves all the picture data in
    // place.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"signature only", cut(8)},
        {"header without data", cut(33)},
        {"half the file", cut(png.size() / 2)},
        {"all but the end chunk", cut(png.size() - 12)},
        {"zero width", bad_header},
        {"bmp picture", bmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_window_icon(c.bytes).has_value());
    }
}

}  // namespace
