// The program's appearance: six themes over five colour palettes of 48 colours, the visual
// style and text styles built from a palette, the embedded Geist faces, the interface scale,
// and the painted paper backgrounds of the data windows.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "appearance.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/style.hpp"

// ---- palettes ----

// One of the built-in palettes: colours 0..47 (alpha premultiplied), the paper its data windows
// paint under their content, and whether the palette is dark.
struct Palette {
    std::array<platform::Color32, 48> colours;
    std::uint8_t paper_style = 0;  // 0 plain, 1 oscilloscope graticule, 2 graph paper, 3 ruled
    bool dark = false;

    platform::Color32 operator[](std::size_t i) const { return colours[i]; }
};

// Paper, Night, Oscilloscope, Lab, Draft, in this order.
extern const std::array<Palette, 5> PALETTES;

// The index of the active palette, 0..4. Written only by theme::apply; read by every themed
// widget on the UI thread.
inline std::uint8_t palette_index = 0;

// PALETTES[palette_index], or the first palette when the index is above 4.
inline const Palette& current_palette() { return PALETTES[palette_index > 4 ? 0 : palette_index]; }

// Paints the paper of palette `palette` (0..4; an index above 4 paints palette 0) into `rect`,
// screen points: the fill in colour 39, then the palette's graticule, graph paper or ruling.
void paint_paper_background(std::uint8_t palette, const platform::Painter& painter,
                            const platform::Rect& rect);

// The lines of a palette's paper over `rect`, in painting order, each handed to
// `line(a, b, colour)`: every one is a straight segment 1 px wide.
template <class LineFn>
void paper_lines(const Palette& palette, const platform::Rect& rect, LineFn&& line);

// What theme::apply last applied to a context, kept in its temporary memory under
// theme::APPLIED_ID: the font size and scale as given (not clamped), the palette chosen and the
// flat-buttons flag.
struct AppliedTheme {
    float font_size = 0.0f;
    float scale = 0.0f;
    std::uint8_t palette = 0;
    bool buttons = false;
};

// The palette of a theme: System gives 1 (Night) when the desktop reports a dark mode, else 0
// (also when it reports nothing); Paper 0, Night 1, Oscilloscope 2, Lab 3, any other value 4.
std::uint8_t palette_for_theme(Theme theme, ImGuiContext* context);

namespace theme {

inline constexpr std::string_view APPLIED_ID = "xeloframework::theme::applied";

// The toolkit's font definitions with the five Geist faces added ("Geist", "Geist-Medium",
// "Geist-SemiBold", "GeistMono", "GeistMono-Medium") and put first in the proportional and
// monospace families, and the named families "Geist-Medium", "Geist-SemiBold" and
// "GeistMono-Medium", each followed by the toolkit's faces of its kind.
platform::FontDefinitions fonts();

// Applies the appearance at once: palette, visuals, text styles, the dark or light preference,
// and the zoom factor when the scale changed since the last apply; records AppliedTheme.
void apply(ImGuiContext* context, const Settings& settings);

// Once per frame: applies only when the settings, or for System the desktop's mode, differ
// from what was applied, and then asks for a repaint.
void ensure_applied(ImGuiContext* context, const Settings& settings);

// The visual style of a palette (flat_buttons: resting buttons without fill).
platform::Visuals visuals(const Palette& palette, bool flat_buttons);

// Puts the visuals and the text styles of `font_size` into both the dark and the light style of
// the context.
void install_style(ImGuiContext* context, const platform::Visuals& visuals, float font_size);

// Replaces the style's text styles by the six of base size `font_size` (already clamped) and
// sets its spacing.
void text_styles(platform::Style& style, float font_size);

// The AppliedTheme of a context, none before the first apply.
std::optional<AppliedTheme> applied(ImGuiContext* context);

}  // namespace theme

// ---- implementation of paper_lines ----

template <class LineFn>
void paper_lines(const Palette& p, const platform::Rect& r, LineFn&& line) {
    using platform::Color32;
    const float left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const float w = r.width(), h = r.height();
    // Steps that should land exactly on the far edge still reach it despite rounding.
    constexpr float EDGE = 1e-3f;
    switch (p.paper_style) {
        case 1: {
            if (w < 24.0f || h < 24.0f) return;
            const float cw = w / 10.0f, ch = h / 8.0f;
            const Color32 fine = p[44], strong = p[43];
            for (int k = 1; k <= 9; ++k) {
                const float x = left + k * cw;
                line(ImVec2{x, top}, ImVec2{x, bottom}, fine);
            }
            for (int k = 1; k <= 7; ++k) {
                const float y = top + k * ch;
                line(ImVec2{left, y}, ImVec2{right, y}, fine);
            }
            const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
            line(ImVec2{cx, top}, ImVec2{cx, bottom}, strong);
            line(ImVec2{left, cy}, ImVec2{right, cy}, strong);
            const float tx = cw / 5.0f, ty = ch / 5.0f;
            for (int k = 0;; ++k) {
                const float x = left + k * tx;
                if (x > right + EDGE) break;
                line(ImVec2{x, cy - 3.0f}, ImVec2{x, cy + 3.0f}, strong);
            }
            for (int k = 0;; ++k) {
                const float y = top + k * ty;
                if (y > bottom + EDGE) break;
                line(ImVec2{cx - 3.0f, y}, ImVec2{cx + 3.0f, y}, strong);
            }
            return;
        }
        case 2: {
            if (w < 20.0f || h < 20.0f) return;
            const Color32 tenth = p[43].at_percent(75.0f), fifth = p[44],
                          other = p[44].at_percent(55.0f);
            auto colour = [&](int n) { return n % 10 == 0 ? tenth : n % 5 == 0 ? fifth : other; };
            for (int n = 0;; ++n) {
                const float x = left + 5.0f * n;
                if (x > right) break;
                line(ImVec2{x, top}, ImVec2{x, bottom}, colour(n));
            }
            for (int n = 0;; ++n) {
                const float y = top + 5.0f * n;
                if (y > bottom) break;
                line(ImVec2{left, y}, ImVec2{right, y}, colour(n));
            }
            return;
        }
        case 3: {
            if (h < 44.0f) return;
            for (int k = 1;; ++k) {
                const float y = top + 22.0f * k;
                if (y > bottom) break;
                line(ImVec2{left, y}, ImVec2{right, y}, p[44]);
            }
            if (w > 38.0f) {
                line(ImVec2{left + 38.0f, top}, ImVec2{left + 38.0f, bottom},
                     p[42].at_percent(35.0f));
            }
            return;
        }
        default:
            return;
    }
}
