// GoPro camera metadata from the "GPMF" user-data box.
#include <gtest/gtest.h>

#include "tests/support/fixtures.hpp"
#include "tests/vorl/mp4_writer.hpp"
#include "vorl-gpmf/gopro.hpp"
#include "vorl-mp4/boxes.hpp"

using namespace mp4w;

namespace {

// The view takes exactly four characters from `id` whatever its length, so `id` must hold at least
// four. Type 'F' makes the device identifier a four-character code instead of a number.
Buf fourcc_id(const char* id) {
    Buf p;
    text(p, std::string_view(id, 4));
    return klv("DVID", 'F', 4, 1, p);
}

// Each float goes out as its raw bit pattern, four bytes per value, with the list length as the
// repeat count. An empty list gives an entry with no payload, which the "SFTR" case below uses to
// check a default.
Buf f32s(std::string_view key, std::initializer_list<float> values) {
    Buf p;
    for (float v : values) u32(p, std::bit_cast<std::uint32_t>(v));
    return klv(key, 'f', 4, static_cast<std::uint16_t>(values.size()), p);
}

}  // namespace

// The containers differ by their "DVID": the first is numeric and holds camera-wide texts, the
// second has none, and the last three carry the codes "GEOC", "BACK" and "FRNT" that send them to
// the geometry or to the lens list.
TEST(GoProMetadata, CameraTextsProjectionAndLenses) {
    const Buf gpmf = cat({
        Buf{0xDE, 0xAD},  // not GPMF: skipped by the resynchronisation
        nest("DEVC", {numbers<std::uint32_t>("DVID", 'L', {1}), str("DVNM", "Global Settings"),
                      str("MINF", "GoPro Max"), str("FMWR", "H19.03.01.30.00"),
                      str("CASN", "C3353424500199"), str("A360", "Y"), str("PRJT", "EAC"),
                      numbers<std::uint32_t>("PMOD", 'L', {64, 1472}),
                      numbers<std::uint32_t>("VFPS", 'L', {30000}), f32s("SROT", {1.5f}),
                      numbers<std::uint32_t>("RFRM", 'L', {7, 8})}),
        nest("DEVC", {str("MINF", "second"), numbers<std::uint32_t>("LINF", 'L', {42})}),
        nest("DEVC", {fourcc_id("GEOC"), f32s("SHFX", {0.5f}), f32s("ANGZ", {-2.0f}),
                      numbers<int>("CALW", 'l', {-4}), numbers<std::uint32_t>("CAPH", 'L', {1920}),
                      f32s("SCLV", {0.25f})}),
        nest("DEVC", {fourcc_id("BACK"), str("DVNM", "Back lens"), f32s("KLNS", {1.0f, 2.0f, 3.0f}),
                      f32s("CTRX", {100.0f}), f32s("SFTR", {})}),
        nest("DEVC", {fourcc_id("FRNT"), str("DVNM", "Front lens"), f32s("MFOV", {190.0f})}),
    });
    const GoProMetadata m = gopro_metadata(gpmf);
    // The count takes in the geometry and lens containers too, not just those with camera texts.
    EXPECT_EQ(m.devices.size(), 5u);
    EXPECT_EQ(m.model, "GoPro Max");  // the first device holding the key
    EXPECT_EQ(m.firmware, "H19.03.01.30.00");
    EXPECT_EQ(m.serial, "C3353424500199");
    // The first device has no "LINF", so the lookup goes on to the second. A lone whole number
    // becomes text without a decimal part.
    EXPECT_EQ(m.lens_info, "42");
    // With two values the text is a bracketed list, and there whole numbers do get a decimal part.
    EXPECT_EQ(m.rfrm, "[7.0, 8.0]");
    EXPECT_TRUE(m.is_360);

    ASSERT_TRUE(m.projection);
    EXPECT_EQ(m.projection->kind, ProjectionKind::Eac);
    // The code is padded with spaces to four characters, so "EAC" compares equal only with its
    // trailing space.
    EXPECT_EQ(m.projection->code, "EAC ");
    // "PMOD" gives two of the four values; the remaining slots stay 0.
    EXPECT_EQ(m.projection->pmod, (std::array<std::uint32_t, 4>{64, 1472, 0, 0}));
    EXPECT_EQ(m.projection->vres, (std::array<std::uint32_t, 2>{0, 0}));
    // A single "VFPS" value fills the first slot and the second defaults to 1, not to 0 as in the
    // other arrays.
    EXPECT_EQ(m.projection->vfps, (std::array<std::uint32_t, 2>{30000, 1}));
    EXPECT_EQ(m.projection->srot, 1.5);
    EXPECT_EQ(m.projection->soff, 0u);

    ASSERT_TRUE(m.geoc);
    // Each axis has its own entry: "SHFX" sets index 0 here and "ANGZ" sets index 2 below, while
    // axes without an entry stay 0.
    EXPECT_EQ(m.geoc->shift, (std::array<double, 3>{0.5, 0, 0}));
    EXPECT_EQ(m.geoc->angle, (std::array<double, 3>{0, 0, -2.0}));
    EXPECT_EQ(m.geoc->cal_width, 0u);  // negative saturates to 0
    EXPECT_EQ(m.geoc->cap_height, 1920u);
    // No entry sets this one, so it shows the default of 1.0 beside the explicit 0.25.
    EXPECT_EQ(m.geoc->scale_h, 1.0);
    EXPECT_EQ(m.geoc->scale_v, 0.25);

    ASSERT_EQ(m.lenses.size(), 2u);
    // Lenses keep the order of their containers, so the back lens comes first here.
    EXPECT_EQ(m.lenses[0].name, "Back lens");
    EXPECT_EQ(m.lenses[0].id, FourCc("BACK"));
    EXPECT_EQ(m.lenses[0].klns, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(m.lenses[0].ctrx, 100.0);
    EXPECT_EQ(m.lenses[0].sftr, 1.0);  // empty: the default
    EXPECT_EQ(m.lenses[1].id, FourCc("FRNT"));
    EXPECT_EQ(m.lenses[1].mfov, 190.0);
    EXPECT_TRUE(m.lenses[1].klns.empty());
}

TEST(GoProMetadata, ProjectionKindsAndA360) {
    struct Case {
        const char* prjt;
        ProjectionKind kind;
        const char* code;
    } cases[] = {
        {"EACO", ProjectionKind::EacOverlap, "EACO"},
        {"EAC0", ProjectionKind::Eac, "EAC0"},
        {"EQUI", ProjectionKind::Equirectangular, "EQUI"},
        {"ERP", ProjectionKind::Equirectangular, "ERP "},
        {"FISH", ProjectionKind::Fisheye, "FISH"},
        {"FSFB", ProjectionKind::Fisheye, "FSFB"},
        {"CUBEMAP", ProjectionKind::Other, "CUBE"},
        {"", ProjectionKind::Other, "    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prjt);
        auto m = gopro_metadata(nest("DEVC", {str("PRJT", c.prjt)}));
        // Even an empty "PRJT" text creates a projection, of kind Other.
        ASSERT_TRUE(m.projection);
        EXPECT_EQ(m.projection->kind, c.kind);
        // The code is cut or padded to four characters: "CUBEMAP" gives "CUBE", "ERP" gives "ERP "
        // and an empty text gives four spaces.
        EXPECT_EQ(m.projection->code, c.code);
        EXPECT_EQ(m.projection->vfps, (std::array<std::uint32_t, 2>{0, 1}));
    }
    // The flag needs more than a present "A360" entry: lower case, a longer word and an empty text
    // all leave it false, while "Y" sets it in the test above.
    for (const char* a360 : {"y", "YES", ""}) {
        SCOPED_TRACE(a360);
        EXPECT_FALSE(gopro_metadata(nest("DEVC", {str("A360", a360)})).is_360);
    }
}

TEST(GoProMetadata, BytesWithoutDevicesGiveDefaults) {
    const GoProMetadata m = gopro_metadata(Buf{1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(m.devices.empty());
    EXPECT_EQ(m.model, "");
    EXPECT_FALSE(m.is_360);
    EXPECT_FALSE(m.projection);
    EXPECT_FALSE(m.geoc);
    EXPECT_TRUE(m.lenses.empty());
}

TEST(GoProMetadata, AttributeTexts) {
    // Only `numbers` is filled, so the text must come from the values: one value stands bare,
    // several are bracketed, and none gives "[]".
    const auto text_of = [](std::vector<double> numbers) {
        GpmfAttribute a;
        a.numbers = std::move(numbers);
        return gpmf_attribute_text(a);
    };
    EXPECT_EQ(text_of({5}), "5");
    EXPECT_EQ(text_of({1.5}), "1.5");
    EXPECT_EQ(text_of({-3}), "-3");
    EXPECT_EQ(text_of({1, 2.5}), "[1.0, 2.5]");
    EXPECT_EQ(text_of({}), "[]");
}

TEST(GoProMetadata, RealMaxRecording) {
    SKIP_WITHOUT_FIXTURE(test_fixtures::path("gpmf/max-heromode.mp4"));
    auto movie = mp4_open_path(test_fixtures::path("gpmf/max-heromode.mp4"));
    ASSERT_TRUE(movie);
    // Asserted before the dereference below, since the box is optional in a movie.
    ASSERT_TRUE(movie->user_data.gpmf);
    const GoProMetadata m = gopro_metadata(*movie->user_data.gpmf);
    ASSERT_FALSE(m.devices.empty());
    EXPECT_EQ(m.devices[0].name, "Global Settings");
    EXPECT_EQ(m.firmware, "H19.03.01.30.00");
    EXPECT_EQ(m.serial, "C3353424500199");
    // `rfind` with position 0 can match only at the start, so this is a prefix test and the model
    // may carry more text after it.
    EXPECT_EQ(m.model.rfind("GoPro Max", 0), 0u);
}
