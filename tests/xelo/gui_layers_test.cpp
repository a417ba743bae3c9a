// The toolkit layers under the framework: per-context memory, the font book, SVG images and
// their cache, the painter, the style written into ImGui, and the desktop's dark mode.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/gui/context_memory.hpp"
#include "platform/gui/dark_mode.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/style.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using platform::Color32;
using platform::FontFamily;
using platform::FontId;

// ---- per-context memory ----

TEST(ContextMemory, KeepsValuesByIdAndTypePerContext) {
    test_ui::HeadlessUi a;
    auto& mem_a = platform::context_memory(a.context());
    const platform::MemoryId id = platform::memory_id("essai::valeur");
    EXPECT_EQ(mem_a.get<int>(id), nullptr);
    mem_a.insert<int>(id, 7);
    mem_a.insert<std::string>(id, "sept");
    ASSERT_NE(mem_a.get<int>(id), nullptr);
    EXPECT_EQ(*mem_a.get<int>(id), 7);
    EXPECT_EQ(*mem_a.get<std::string>(id), "sept");
    EXPECT_EQ(mem_a.get<float>(id), nullptr);

    test_ui::HeadlessUi b;
    EXPECT_EQ(platform::context_memory(b.context()).get<int>(id), nullptr);
    EXPECT_EQ(*platform::context_memory(a.context()).get<int>(id), 7);
    mem_a.remove<int>(id);
    EXPECT_EQ(mem_a.get<int>(id), nullptr);
    EXPECT_NE(mem_a.get<std::string>(id), nullptr);
}

// A context made after another was destroyed starts empty, even at the same address.
TEST(ContextMemory, GoesWithItsContext) {
    struct Counted {
        int* alive;
        explicit Counted(int* a) : alive(a) { ++*alive; }
        Counted(Counted&& o) noexcept : alive(o.alive) { o.alive = nullptr; }
        ~Counted() {
            if (alive) --*alive;
        }
    };
    int alive = 0;
    const platform::MemoryId id = platform::memory_id("essai::compte");
    {
        test_ui::HeadlessUi ui;
        platform::context_memory().insert(id, Counted(&alive));
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
    test_ui::HeadlessUi again;
    EXPECT_EQ(platform::context_memory().get<Counted>(id), nullptr);
}

// ---- font book ----

const ImFontGlyph* own_glyph(ImFont* f, ImWchar c) {
    return f ? f->FindGlyphNoFallback(c) : nullptr;
}

TEST(FontBook, BuildsFamiliesWithTheFallbackFaceMerged) {
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    const FontId wanted[] = {{13.0f, FontFamily::proportional()}, {12.0f, FontFamily::monospace()}};
    platform::want_fonts(wanted);
    ui.frame([] {});
    ImFont* body = platform::font({13.0f, FontFamily::proportional()});
    ASSERT_NE(body, nullptr);
    // Letters come from Geist; the symbols Geist lacks come from DejaVu, merged into the font.
    for (ImWchar c :
         {u'A', u'é', u'«', u'»', u'−', u'—', u'→', u'≤', u'≈', u'Δ', u'Σ', u'π', u'★', u'✔'}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_NE(own_glyph(body, c), nullptr);
    }
    ImFont* mono = platform::font({12.0f, FontFamily::monospace()});
    ASSERT_NE(mono, nullptr);
    EXPECT_NE(mono, body);
    EXPECT_NE(own_glyph(mono, u'≤'), nullptr);
    // A monospace face gives every digit one advance.
    EXPECT_EQ(own_glyph(mono, u'1')->AdvanceX, own_glyph(mono, u'8')->AdvanceX);
    // Every font holds the icon slot.
    const ImFontGlyph* slot = own_glyph(body, platform::ICON_SLOT);
    ASSERT_NE(slot, nullptr);
    EXPECT_FLOAT_EQ(slot->AdvanceX, platform::ICON_SLOT_WIDTH);
}

TEST(FontBook, RebuildsOnlyWhenSizesOrScaleChange) {
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    theme::apply(ui.context(), Settings{});
    ui.frame([] {});
    const auto built = platform::font_rebuilds();
    EXPECT_EQ(built, 1u);
    ui.frames(5, [] { platform::font({13.0f, FontFamily::proportional()}); });
    EXPECT_EQ(platform::font_rebuilds(), built);

    // A size not held yet is drawn from the nearest one, and held from the next frame on.
    const FontId odd{17.5f, FontFamily::named("Geist-Medium")};
    ImFont* first = nullptr;
    ui.frame([&] { first = platform::font(odd); });
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->FontSize, 17.5f);
    ImFont* later = nullptr;
    ui.frames(2, [&] { later = platform::font(odd); });
    EXPECT_EQ(platform::font_rebuilds(), built + 1);
    EXPECT_FLOAT_EQ(later->FontSize, 17.5f);

    // The zoom factor changes the pixels of every font: one rebuild, at the new scale.
    platform::set_zoom_factor(1.5f);
    ui.frames(3, [] {});
    EXPECT_EQ(platform::font_rebuilds(), built + 2);
    ImFont* zoomed = platform::font({13.0f, FontFamily::proportional()});
    EXPECT_FLOAT_EQ(zoomed->FontSize, 13.0f * 1.5f);
    ui.frame([&] { EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.0f); });
    EXPECT_FLOAT_EQ(ui.io().DisplaySize.x, 1200.0f / 1.5f);
}

TEST(FontBook, DrawnTextIsReadBackInItsFont) {
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    const FontId heading{16.0f, FontFamily::named("Geist-SemiBold")};
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("textes");
        platform::Painter::window().text({20, 40}, platform::Align2::left_top(), "Δt ≤ 0,5 s → ✔",
                                         heading, Color32::rgb(200, 50, 42));
        ImGui::End();
    };
    ui.frames(3, body);
    const test_ui::DrawnText* t = ui.find_text("Δt ≤ 0,5 s → ✔");
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->size, 16.0f, 0.01f);
    EXPECT_EQ(t->color, IM_COL32(200, 50, 42, 255));
    EXPECT_NEAR(t->pos.x, 20.0f, 0.5f);
}

// A window drawing `text` at the body style: as a line of text, or on a button narrower than it
// (its label then cut glyph by glyph at the button's edge), or out of sight (clipped away).
enum class Shown { Line, NarrowButton, ClippedAway };
std::function<void()> text_window(const char* text, Shown shown = Shown::Line) {
    return [=] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 100});
        ImGui::Begin("lettres", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos({20, 20});
        if (shown == Shown::NarrowButton) {
            ImGui::Button(text, {24, 0});
        } else {
            if (shown == Shown::ClippedAway) ImGui::PushClipRect({0, 0}, {10, 100}, true);
            ImGui::TextUnformatted(text);
            if (shown == Shown::ClippedAway) ImGui::PopClipRect();
        }
        ImGui::End();
    };
}

// The number of times one frame of `draw` is made.
int makings_of(test_ui::HeadlessUi& ui, const std::function<void()>& draw) {
    int n = 0;
    ui.frame([&] {
        ++n;
        draw();
    });
    return n;
}

TEST(FontBook, GlyphsOnDemandStartWithTheProgramsOwnAndNeverShowAMissingOne) {
    test_ui::HeadlessUi ui;
    platform::set_glyphs_on_demand(true);
    ui.load_fonts(theme::fonts());
    theme::apply(ui.context(), Settings{});
    ui.frame(text_window("Δt ≤ 0,5 s → ✔ « été » −3 °C"));
    EXPECT_FALSE(platform::all_glyphs_built());
    const auto built = platform::font_rebuilds();
    ImFont* body = platform::font({13.0f, FontFamily::proportional()});
    ASSERT_NE(body, nullptr);
    for (ImWchar c : {u'é', u'Œ', u'Ω', u'—', u'…', u'−', u'→', u'≤', u'✔', u'★', u'⚙'}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_NE(own_glyph(body, c), nullptr);
    }
    EXPECT_EQ(own_glyph(body, u'∫'), nullptr);
    EXPECT_TRUE(ui.drew_text("Δt ≤ 0,5 s → ✔"));
    // Texts of the first blocks draw nothing missing: each frame is made once.
    EXPECT_EQ(platform::frame_fonts_missing(*ImGui::GetDrawData()), platform::FontsMissing::None);
    EXPECT_EQ(makings_of(ui, text_window("Ωmax = 2 ★")), 1);
    EXPECT_EQ(platform::font_rebuilds(), built);
    EXPECT_FALSE(platform::all_glyphs_built());

    // A name from a recording with a character beyond them: that frame is made again with every
    // block before it counts, so the character itself is what the frame drew.
    EXPECT_EQ(makings_of(ui, text_window("∫ couple ⇒ ♥")), 2);
    EXPECT_TRUE(platform::all_glyphs_built());
    EXPECT_EQ(platform::font_rebuilds(), built + 1);
    EXPECT_TRUE(ui.drew_text("∫ couple ⇒ ♥"));
    body = platform::font({13.0f, FontFamily::proportional()});
    EXPECT_NE(own_glyph(body, u'∫'), nullptr);
    // Complete now: nothing more is looked for, and a character of no block takes the
    // replacement character as it always did, without another build.
    EXPECT_EQ(makings_of(ui, text_window("\xe4\xb8\x80")), 1);  // U+4E00
    EXPECT_EQ(platform::font_rebuilds(), built + 1);
}

TEST(FontBook, AMissingGlyphIsFoundCutByAnEdgeAndOutsideEveryBlock) {
    const struct {
        const char* name;
        const char* text;
        Shown shown;
        int makings;
    } cases[] = {
        {"a block not built yet", "x ∫", Shown::Line, 2},
        {"cut at a button's edge", "xx∫∫∫∫", Shown::NarrowButton, 2},
        {"in no block at all", "\xe4\xb8\x80", Shown::Line, 2},
        {"out of sight: nothing drawn, nothing missing", "∫", Shown::ClippedAway, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_ui::HeadlessUi ui;
        platform::set_glyphs_on_demand(true);
        ui.load_fonts(theme::fonts());
        theme::apply(ui.context(), Settings{});
        ui.frame(text_window("x"));
        ASSERT_FALSE(platform::all_glyphs_built());
        EXPECT_EQ(makings_of(ui, text_window(c.text, c.shown)), c.makings);
        EXPECT_EQ(platform::all_glyphs_built(), c.makings == 2);
    }
}

// ---- images ----

constexpr std::string_view CIRCLE_SVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#FFFFFF" stroke-width="2"><circle cx="12" cy="12" r="10"/></svg>)";

platform::ImageSource circle_source() {
    return {"bytes://essai/cercle.svg",
            {reinterpret_cast<const std::uint8_t*>(CIRCLE_SVG.data()), CIRCLE_SVG.size()}};
}

TEST(Images, SvgRasterisesWhiteAtTheRequestedSize) {
    const auto px = platform::rasterize_svg(circle_source().bytes, 48, 48);
    ASSERT_TRUE(px.has_value());
    EXPECT_EQ(px->width, 48);
    EXPECT_EQ(px->height, 48);
    auto at = [&](int x, int y) { return &px->rgba[(static_cast<std::size_t>(y) * 48 + x) * 4]; };
    // The ring passes through (24, 4): opaque white; the centre is empty.
    const std::uint8_t* ring = at(24, 4);
    EXPECT_EQ(ring[3], 255);
    EXPECT_EQ(ring[0], 255);
    EXPECT_EQ(ring[1], 255);
    EXPECT_EQ(ring[2], 255);
    EXPECT_EQ(at(24, 24)[3], 0);

    const std::string_view broken = "<svg";
    EXPECT_FALSE(platform::rasterize_svg(
                     {reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()}, 16, 16)
                     .has_value());
}

TEST(Images, CachedByAddressAndPixelSize) {
    test_ui::HeadlessUi ui;
    const platform::Image image{circle_source(), {20, 20}, Color32::rgb(255, 0, 0)};
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("images");
        platform::add_image(image);
        platform::add_image(image);
        ImGui::End();
    };
    ui.frames(4, body);
    EXPECT_EQ(platform::image_rasterisations(), 1u);
    ASSERT_EQ(ui.images().size(), 2u);
    const test_ui::DrawnImage& drawn = ui.images()[0];
    EXPECT_EQ(drawn.tint, IM_COL32(255, 0, 0, 255));
    EXPECT_NEAR(drawn.max.x - drawn.min.x, 20.0f, 0.01f);
    const platform::RgbaPixels* px = ui.texture_pixels(drawn.texture);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->width, 20);

    // Another size of the same address is another picture; at zoom 2 the same 20 points take
    // 40 pixels.
    platform::set_zoom_factor(2.0f);
    ui.frames(2, body);
    EXPECT_EQ(platform::image_rasterisations(), 2u);
    EXPECT_EQ(ui.texture_pixels(ui.images()[0].texture)->width, 40);

    // Bytes that are no SVG are tried once, and draw nothing.
    const std::string_view junk = "pas une image";
    const platform::Image bad{{"bytes://essai/rien.svg",
                               {reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}},
                              {14, 14}};
    ui.frames(3, [&] {
        ImGui::Begin("images");
        platform::add_image(bad);
        ImGui::End();
    });
    EXPECT_EQ(platform::image_rasterisations(), 3u);
    EXPECT_TRUE(ui.images().empty());
}

// ---- painter ----

TEST(Painter, TranslucentColoursReachImGuiUnpremultiplied) {
    // Colour 38 of the Paper palette: 2 3 5 at alpha 26, premultiplied.
    const Color32 shadow = Color32::premultiplied(2, 3, 5, 26);
    EXPECT_EQ(platform::to_imgui(shadow), IM_COL32(20, 29, 49, 26));
    EXPECT_EQ(platform::from_imgui(platform::to_imgui(Color32::rgb(12, 14, 20))),
              Color32::rgb(12, 14, 20));
    // At 55 %, rounding each premultiplied channel.
    EXPECT_EQ(Color32::rgb(233, 236, 242).at_percent(55.0f),
              Color32::premultiplied(128, 130, 133, 140));
    EXPECT_EQ(Color32::rgb(200, 50, 42).at_percent(35.0f), Color32::premultiplied(70, 18, 15, 89));
}

TEST(Painter, RectanglesAndTextLandWhereAsked) {
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    platform::Rect text_rect;
    ui.frames(2, [&] {
        platform::Painter p(ImGui::GetForegroundDrawList());
        p.rect_filled({{10, 10}, {110, 60}}, 4.0f, Color32::rgb(1, 2, 3));
        p.rect_stroke({{10, 10}, {110, 60}}, 4.0f, {1.0f, Color32::rgb(4, 5, 6)});
        p.line_segment({0, 100}, {50, 100}, {1.0f, Color32::rgb(7, 8, 9)});
        text_rect = p.text({300, 300}, platform::Align2::center_center(), "Tour",
                           {13.0f, FontFamily::proportional()}, Color32::rgb(10, 11, 12));
    });
    const ImVec2 size = platform::text_size("Tour", {13.0f, FontFamily::proportional()});
    EXPECT_NEAR(text_rect.center().x, 300.0f, 0.01f);
    EXPECT_NEAR(text_rect.center().y, 300.0f, 0.01f);
    EXPECT_NEAR(text_rect.width(), size.x, 0.01f);
    const test_ui::DrawnText* t = ui.find_text("Tour");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->color, IM_COL32(10, 11, 12, 255));
    EXPECT_NEAR(t->pos.x, 300.0f - size.x / 2, 1.0f);  // glyphs snap to whole pixels
}

// ---- style ----

TEST(Style, ActiveStyleFollowsThePreferenceAndReachesImGui) {
    test_ui::HeadlessUi ui;
    platform::Style dark = platform::Style::stock(true);
    dark.visuals.window_fill = Color32::rgb(1, 2, 3);
    platform::Style light = platform::Style::stock(false);
    light.visuals.window_fill = Color32::rgb(250, 251, 252);
    platform::set_dark_style(dark);
    platform::set_light_style(light);
    platform::set_theme_preference(platform::ThemePreference::Light);
    ui.frame([] {});
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
              IM_COL32(250, 251, 252, 255));
    const auto installs = platform::style_installs();
    ui.frames(3, [] {});
    EXPECT_EQ(platform::style_installs(), installs);

    // System follows the desktop between frames.
    platform::set_theme_preference(platform::ThemePreference::System);
    ui.system_theme().dark = true;
    ui.frame([] {});
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
              IM_COL32(1, 2, 3, 255));
    ui.system_theme().dark.reset();
    ui.frame([] {});
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
              IM_COL32(250, 251, 252, 255));
}

// ---- the desktop's dark mode ----

TEST(DesktopTheme, GtkThemeVariableDecides) {
    const char* before = std::getenv("GTK_THEME");
    const std::string saved = before ? before : "";
    const struct {
        const char* value;
        std::optional<bool> dark;
    } cases[] = {
        {"Adwaita:dark", true},
        {"Adwaita:light", false},
        {"Adwaita-dark", true},
        {"HighContrast", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("GTK_THEME", c.value, 1);
        EXPECT_EQ(platform::desktop_system_theme()->dark_mode(), c.dark);
    }
    if (before) {
        setenv("GTK_THEME", saved.c_str(), 1);
    } else {
        unsetenv("GTK_THEME");
    }
}

}  // namespace
