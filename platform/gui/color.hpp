// Colours as the program writes them (8-bit channels, alpha premultiplied) and their translation
// to ImGui's straight-alpha colours, with strokes and shadows built from them.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

// Red, green, blue and alpha, 0..255 each, the colour channels already multiplied by alpha.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    static constexpr Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {r, g, b, 255};
    }
    static constexpr Color32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                           std::uint8_t a) {
        return {r, g, b, a};
    }
    static constexpr Color32 transparent() { return {0, 0, 0, 0}; }

    // The colour at `percent` %: every channel times percent / 100, rounded to the nearest
    // integer and capped at 255.
    Color32 at_percent(float percent) const {
        // In double, channel × percent first: 50 at 35 % is exactly 17.5, which rounds to 18.
        auto ch = [percent](std::uint8_t c) {
            const double v = std::round(static_cast<double>(c) * percent / 100.0);
            return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        };
        return {ch(r), ch(g), ch(b), ch(a)};
    }

    bool operator==(const Color32&) const = default;
};

// The same colour as ImGui takes it (straight alpha, IM_COL32 packing).
inline ImU32 to_imgui(Color32 c) {
    if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
    if (c.a == 0) return IM_COL32(0, 0, 0, 0);
    auto un = [a = c.a](std::uint8_t v) {
        return static_cast<unsigned>(std::min(255, (v * 255 + a / 2) / a));
    };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}
inline ImVec4 to_imgui_vec4(Color32 c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

// An ImGui colour (straight alpha) with its channels premultiplied.
inline Color32 from_imgui(ImU32 c) {
    const unsigned r = (c >> IM_COL32_R_SHIFT) & 0xFF, g = (c >> IM_COL32_G_SHIFT) & 0xFF,
                   b = (c >> IM_COL32_B_SHIFT) & 0xFF, a = (c >> IM_COL32_A_SHIFT) & 0xFF;
    auto pm = [a](unsigned v) { return static_cast<std::uint8_t>((v * a + 127) / 255); };
    return {pm(r), pm(g), pm(b), static_cast<std::uint8_t>(a)};
}
inline Color32 from_imgui_vec4(const ImVec4& c) {
    return from_imgui(ImGui::ColorConvertFloat4ToU32(c));
}

struct Stroke {
    float width = 0.0f;
    Color32 color;
    bool operator==(const Stroke&) const = default;
};

// A soft shadow under a rectangle: moved by `offset`, blurred over `blur` points and grown by
// `spread` points.
struct Shadow {
    ImVec2 offset{0, 0};
    float blur = 0.0f;
    float spread = 0.0f;
    Color32 color;
    bool operator==(const Shadow& o) const {
        return offset.x == o.offset.x && offset.y == o.offset.y && blur == o.blur &&
               spread == o.spread && color == o.color;
    }
};

}  // namespace platform
