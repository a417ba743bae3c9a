// The About window's body: its texts in both languages, the licence list and its scroll area,
// the logo texture's life, and the links.
#include "about.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "widgets/hyperlink.hpp"
#include "window_options.hpp"

namespace {

// A list of components as a program gives it.
const std::vector<std::pair<std::string, std::string>> kSampleComponents = {
    {"Dear ImGui, GLFW", "MIT, Zlib"},
    {"Geist, Geist Mono (Vercel)", "OFL-1.1"},
    {"Lucide icons", "ISC"},
    {"stb_image", "MIT OR Unlicense"},
    {"librsvg, cairo", "LGPL-2.1-or-later, LGPL-2.1-only OR MPL-1.1"},
    {"GLib, GIO", "LGPL-2.1-or-later"},
    {"FreeType", "FTL OR GPL-2.0-or-later"},
    {"DejaVu fonts", "Bitstream-Vera"},
    {"{fmt}", "MIT"},
    {"ICU", "Unicode-DFS-2016"},
    {"zlib", "Zlib"},
    {"libcurl", "curl"},
};

// Services stay empty here, so a test that needs them adds its own. The link's text and its
// address differ, which lets the click test tell what is drawn from what is opened.
AboutInfo sample_info() {
    AboutInfo info;
    info.components = kSampleComponents;
    info.rights = "© 2026 Ostrale";
    info.link_text = "ostrale.example";
    info.link_url = "https://ostrale.example/";
    return info;
}

// LANG is a global that outlives a test, so it is set to French (0) on entry and put back on exit.
// A test that switches to English therefore does not change the texts the next one looks for.
struct Themed : test_ui::HeadlessUi {
    Themed() {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    ~Themed() { LANG = 0; }
};

// The logo slot lives in the host rather than in the frame, so a texture loaded by the first frame
// is still there for the next ones. Tests change info between frames to see the window follow it.
struct AboutHost {
    AboutLogo logo;
    AboutInfo info = sample_info();
    void frame() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({520, 780});
        ImGui::Begin("a_propos");
        about_sections(logo, info);
        ImGui::End();
    }
    // The closure holds a pointer to this host, so the host must stay alive and in place while
    // frames run with it.
    std::function<void()> body() {
        return [this] { frame(); };
    }
};

// ImGui builds a child window's full name from its parent's name and an id, so the area is found
// by the part of the name that is known. The result is null until a frame has created the area.
const ImGuiWindow* licences_area() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::string(w->Name).find("xelo_about_licences") != std::string::npos) return w;
    }
    return nullptr;
}

// Decoding needs no ImGui context. The same proportions, 600 to 132, give the drawn width expected
// in the logo slot test.
TEST(AboutLogoPicture, EmbeddedPngOf600By132) {
    const auto image = decode_window_icon(gravolinte_logo_png());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 600);
    EXPECT_EQ(image->height, 132);
}

TEST(AboutBody, TextsAndOrderInFrench) {
    Themed ui;
    AboutHost host;
    // ImGui sizes scrolling content from what it measured in the frame before, so several frames
    // run before positions are read.
    ui.frames(3, host.body());
    const char* in_order[] = {"© 2026 Ostrale",
                              "Tous droits réservés.",
                              "ostrale.example",
                              "Logiciel expérimental, en cours de développement",
                              "Il n'est destiné ni",
                              "Licences",
                              "Livré avec l'application",
                              "Dear ImGui, GLFW",
                              "Gravolinte, du même éditeur"};
    // The window starts at y = 0, so -1 lets the first text pass. The comparison is strict: two
    // texts on the same row would fail.
    float y = -1.0f;
    for (const char* text : in_order) {
        const test_ui::DrawnText* t = ui.find_text(text);
        ASSERT_NE(t, nullptr) << text;
        EXPECT_GT(t->pos.y, y) << text;
        y = t->pos.y;
    }
    // The loop has already asserted that these texts were drawn, so the result is used without a
    // null check.
    EXPECT_EQ(ui.find_text("Logiciel expérimental")->color,
              platform::to_imgui(current_palette()[29]));
    EXPECT_EQ(ui.find_text("Tous droits réservés.")->color,
              platform::to_imgui(current_palette()[21]));
    // The rights block is centred in the window's width.
    const test_ui::DrawnText* rights = ui.find_text("Tous droits réservés.");
    const ImGuiWindow* w = ImGui::FindWindowByName("a_propos");
    const float middle = (w->WorkRect.Min.x + w->WorkRect.Max.x) / 2;
    // Two bounds on the left edge stand in for an exact centre: text starting at the middle or
    // beyond fails the first, and left-aligned text fails the second.
    EXPECT_LT(rights->pos.x, middle);
    EXPECT_GT(rights->pos.x, w->WorkRect.Min.x + 100);
    // No services: no services title.
    EXPECT_FALSE(ui.drew_text("Services et données consultés en ligne"));
}

TEST(AboutBody, LanguageSwitchesOnTheNextFrame) {
    Themed ui;
    AboutHost host;
    ui.frames(3, host.body());
    LANG = 1;
    // A single frame must be enough, which holds only if the texts are chosen again each time the
    // body runs.
    ui.frame(host.body());
    for (const char* text : {"All rights reserved.", "Experimental software, under development",
                             "It is intended neither", "Licences", "Shipped with the application",
                             "from the same publisher"}) {
        EXPECT_TRUE(ui.drew_text(text)) << text;
    }
    // "Licences" is not in this list because it is spelled the same in both languages.
    for (const char* text : {"Tous droits", "Livré", "du même éditeur"}) {
        EXPECT_FALSE(ui.drew_text(text)) << text;
    }
}

// With everything visible (a tall area), the list shows the application's components in their
// order, then the services; the licence identifiers stay as they are in both languages.
TEST(AboutLicences, ComponentsThenServicesThenTheNote) {
    Themed ui;
    AboutInfo info = sample_info();
    info.components.push_back({"Eigen", "MPL-2.0"});
    info.services = {{"OpenF1", "CC BY-NC-SA 4.0"}, {"OpenStreetMap", "ODbL-1.0"}};
    // The section is called directly because inside the About window its area stops at 150 points,
    // and rows below that, such as libcurl, are not drawn and could not be found.
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({520, 780});
        ImGui::Begin("licences");
        licences_section(info);
        ImGui::End();
    };
    for (std::uint8_t lang : {0, 1}) {
        LANG = lang;
        ui.frames(3, body);
        float y = -1.0f;
        // Each call compares with the y left by the one before, so the calls form a chain from top
        // to bottom. ASSERT_NE returns from the lambda only: a missing text is reported, y stays
        // as it was, and the checks after it still run.
        auto after = [&](std::string_view text) {
            const test_ui::DrawnText* t = ui.find_text(text);
            ASSERT_NE(t, nullptr) << text;
            EXPECT_GT(t->pos.y, y) << text;
            y = t->pos.y;
        };
        after(tr("Livré avec l'application", "Shipped with the application"));
        for (const auto& c : kSampleComponents) after(c.first);
        after("Eigen");
        after(tr("Services et données consultés en ligne", "Services and data used online"));
        after("OpenF1");
        after("OpenStreetMap");
        after(tr("Le texte intégral", "The full text"));
        for (const char* id : {"OFL-1.1", "ISC", "MPL-2.0", "ODbL-1.0"}) {
            EXPECT_TRUE(ui.drew_text(id)) << id;
        }
        // Name, then its licence as a weak label on the same row.
        const test_ui::DrawnText* lucide = ui.find_text("Lucide icons");
        ASSERT_NE(lucide, nullptr);
        // Name and licence are recorded as one text, so the licence is located by its offset and
        // its colour read there: 19 for the name, 21 for the licence.
        const std::size_t at = lucide->text.find("ISC");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(lucide->color, platform::to_imgui(current_palette()[19]));
        EXPECT_EQ(lucide->color_at(at), platform::to_imgui(current_palette()[21]));
    }
}

TEST(AboutLicences, ServicesLeftOutWhenThereAreNone) {
    Themed ui;
    AboutInfo info = sample_info();
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({520, 780});
        ImGui::Begin("licences");
        licences_section(info);
        ImGui::End();
    };
    ui.frames(3, body);
    const test_ui::DrawnText* last = ui.find_text(kSampleComponents.back().first);
    const test_ui::DrawnText* note = ui.find_text("Le texte intégral");
    ASSERT_NE(last, nullptr);
    ASSERT_NE(note, nullptr);
    // The last row (24 points, text centred in it) then 6 points, then the note.
    const float row_bottom = last->pos.y + (24.0f + last->size) / 2.0f;
    // A services title or an empty gap left in its place would push the note further down and fail
    // this.
    EXPECT_NEAR(note->pos.y - row_bottom, 6.0f, 1.0f);
    EXPECT_FALSE(ui.drew_text("Services et données"));
}

TEST(AboutLicences, AreaNeverTallerThan150Points) {
    Themed ui;
    AboutHost host;
    ui.frames(3, host.body());
    const ImGuiWindow* area = licences_area();
    ASSERT_NE(area, nullptr);
    EXPECT_FLOAT_EQ(area->Size.y, 150.0f);
    EXPECT_GT(area->ContentSize.y, 150.0f);  // it scrolls
    EXPECT_TRUE(ui.drew_text("Dear ImGui, GLFW"));
    EXPECT_FALSE(ui.drew_text("libcurl"));  // below the fold

    // A short list would leave the area as high as its content; many more components still
    // keep it at 150.
    for (int i = 0; i < 40; ++i)
        host.info.components.push_back({"Composant " + std::to_string(i), "MIT"});
    ui.frames(2, host.body());
    EXPECT_FLOAT_EQ(licences_area()->Size.y, 150.0f);
}

TEST(AboutLogoSlot, LoadedOnceAndFreedWithTheSlot) {
    Themed ui;
    // Held in an optional so that the host, and the slot in it, can be destroyed while the ImGui
    // context is still alive.
    std::optional<AboutHost> host;
    host.emplace();
    EXPECT_TRUE(host->logo.empty());
    ui.frame(host->body());
    ASSERT_FALSE(host->logo.empty());
    const ImTextureID texture = host->logo.texture();
    ui.frames(3, host->body());
    // The same texture after three more frames shows that the picture is not uploaded again each
    // frame.
    EXPECT_EQ(host->logo.texture(), texture);
    const platform::RgbaPixels* px = ui.texture_pixels(texture);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->width, 600);
    EXPECT_EQ(px->height, 132);
    // Drawn fitted within 260 × 57 points, proportions kept.
    const test_ui::DrawnImage* shown = nullptr;
    // The logo is recognised by its texture, since the window may draw other images.
    for (const test_ui::DrawnImage& img : ui.images()) {
        if (img.texture == texture) shown = &img;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->max.y - shown->min.y, 57.0f, 0.01f);
    // The height is the limit that binds: 57 × 600 / 132 is about 259.1, just under 260, while
    // filling the width of 260 would need a height of 57.2.
    EXPECT_NEAR(shown->max.x - shown->min.x, 57.0f * 600.0f / 132.0f, 0.01f);
    EXPECT_LE(shown->max.x - shown->min.x, 260.0f);
    host.reset();
    // The context is still running here, so the texture can only have gone with the slot.
    EXPECT_EQ(ui.texture_pixels(texture), nullptr);

    // A slot that outlives its context lets the texture go with the context.
    AboutLogo outliving;
    {
        Themed other;
        other.frame([&] {
            ImGui::Begin("a_propos");
            about_sections(outliving, sample_info());
            ImGui::End();
        });
        EXPECT_FALSE(outliving.empty());
    }
    // The context that held the texture ended with the block above, so reset has to empty the slot
    // without it.
    outliving.reset();
    EXPECT_TRUE(outliving.empty());
}

TEST(AboutLinks, ClickOpensTheAddress) {
    Themed ui;
    AboutHost host;
    std::vector<std::string> opened;
    // The opener is shared by the whole program; this one records each address as its own string,
    // so clicks can be counted and compared.
    set_url_opener([&](std::string_view url) { opened.emplace_back(url); });
    ui.frames(3, host.body());
    const test_ui::DrawnText* link = ui.find_text("ostrale.example");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->color, platform::to_imgui(current_palette()[23]));
    // The point lies a little inside the text's top left corner, so that the pointer is on the
    // link and not on its edge.
    ui.click({link->pos.x + 4, link->pos.y + 6}, host.body());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://ostrale.example/");

    const test_ui::DrawnText* sister = ui.find_text("gravolinte.example");
    ASSERT_NE(sister, nullptr);
    ui.click({sister->pos.x + 4, sister->pos.y + 6}, host.body());
    ASSERT_EQ(opened.size(), 2u);
    // This address comes from a constant, not from the info the host passes in.
    EXPECT_EQ(opened[1], GRAVOLINTE_URL);

    // Only web addresses are handed on.
    host.info.link_url = "file:///etc/passwd";
    ui.frames(2, host.body());
    // Looked up again because the frames since the first search have drawn the text anew. The
    // visible text is unchanged; only the address behind it differs.
    link = ui.find_text("ostrale.example");
    ui.click({link->pos.x + 4, link->pos.y + 6}, host.body());
    EXPECT_EQ(opened.size(), 2u);
    open_url("javascript:alert(1)");
    open_url("https://example.org/");
    // Of the last two calls only the https one gets through, which takes the count from 2 to 3.
    EXPECT_EQ(opened.size(), 3u);
    // The recording lambda refers to the local vector, so it is removed before that vector goes
    // away.
    set_url_opener({});
}

}  // namespace
