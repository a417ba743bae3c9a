// The body of the program's About window: the rights notice, the notice that the software is
// experimental, the components shipped with the program and the online services it uses with
// their licences, the logo of the publisher's other product in a card, and a note on that
// product with a link. The application draws its own heading, then about_sections.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gui/textures.hpp"

// What the application tells the About window.
struct AboutInfo {
    // (name, licence) of every component the program is made of, in the order shown.
    std::vector<std::pair<std::string, std::string>> components;
    // (name, terms) of online services and data; the section is left out when empty.
    std::vector<std::pair<std::string, std::string>> services;
    std::string rights;  // the rights line shown first (holder and year)
    std::string link_text, link_url;
};

// The texture name of the other product's logo, and the product's address.
inline constexpr std::string_view LOGO_TEXTURE_NAME = "xelo_gravolinte_logo";
inline constexpr std::string_view GRAVOLINTE_URL = "https://gravolinte.example";

// The embedded logo: a PNG picture of 600 × 132 pixels.
std::span<const std::uint8_t> gravolinte_logo_png();

// The About window's slot for the logo texture: empty at first, filled on the first frame the
// body is drawn and never reloaded while it holds the texture, which goes with the slot (or with
// its ImGui context, whichever goes first).
class AboutLogo {
  public:
    AboutLogo() = default;
    ~AboutLogo() { reset(); }
    AboutLogo(AboutLogo&& other) noexcept { *this = std::move(other); }
    AboutLogo& operator=(AboutLogo&& other) noexcept;
    AboutLogo(const AboutLogo&) = delete;
    AboutLogo& operator=(const AboutLogo&) = delete;

    bool empty() const { return texture_ == ImTextureID{}; }
    ImTextureID texture() const { return texture_; }
    // The picture's size in pixels (0 × 0 while empty).
    ImVec2 pixel_size() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }
    // Decodes the logo into 8-bit RGBA and makes its texture in the current context, unless the
    // slot holds it there already.
    void ensure_loaded();
    // Frees the texture (when its context still lives) and empties the slot.
    void reset();

  private:
    ImTextureID texture_{};
    int width_ = 0, height_ = 0;
    ImGuiContext* context_ = nullptr;
    platform::TextureBackend* backend_ = nullptr;
    std::shared_ptr<const bool> context_alive_;
};

// The whole body, top to bottom: the rights notice (centred), the experimental-software heading
// and paragraph, "Licences" and the licence list in a scroll area "xelo_about_licences" at most
// 150 points high, the logo card, and the note on the other product (centred).
void about_sections(AboutLogo& logo, const AboutInfo& info);

// "Shipped with the application", one row per component (the built-in list, then the
// application's), the online services when there are any, and the note on the licence texts.
void licences_section(const AboutInfo& info);

// The rights line (strong), "All rights reserved." (weak) and the link.
void rights_notice(const AboutInfo& info);

// A sentence on Gravolinte, the publisher's other product, and a link to its page.
void sister_product_note();
