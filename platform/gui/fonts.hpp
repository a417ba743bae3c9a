// The font book of a context: named TrueType faces, families that list faces in priority order
// (later faces only fill the characters the earlier ones lack), and the ImGui font atlas built
// from them at the sizes in use. Sizes are in points; the atlas holds them at points × pixels
// per point and is rebuilt, between frames, only when the faces, the sizes or the pixel scale
// change.
#pragma once

#include <imgui.h>

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FontFamily {
    enum class Kind : std::uint8_t { Proportional, Monospace, Named };
    Kind kind = Kind::Proportional;
    // For Named only: text with static storage (a literal), so that naming a family for a
    // lookup, every frame, copies nothing.
    std::string_view name;

    static FontFamily proportional() { return {Kind::Proportional, {}}; }
    static FontFamily monospace() { return {Kind::Monospace, {}}; }
    static FontFamily named(std::string_view n) { return {Kind::Named, n}; }
    auto operator<=>(const FontFamily&) const = default;
    bool operator==(const FontFamily&) const = default;
};

// A family at a size in points.
struct FontId {
    float size = 13.0f;
    FontFamily family;
    auto operator<=>(const FontId&) const = default;
    bool operator==(const FontId&) const = default;
};

// Faces by name (static bytes, never copied) and the face list of each family.
struct FontDefinitions {
    std::map<std::string, std::span<const std::uint8_t>> font_data;
    std::map<FontFamily, std::vector<std::string>> families;

    // The toolkit's own faces: "DejaVuSans" for the proportional family and "DejaVuSansMono" for
    // the monospace family; they cover the symbols that other faces often lack (− — → ≤ ≈ Δ Σ
    // π ★ ✔ « » …).
    static FontDefinitions defaults();

    bool operator==(const FontDefinitions& o) const;
};

// A blank character 16 points wide, in every font of the atlas: text that leaves room for a
// 14-point icon drawn over it and 2 points after it (a menu's icon column, which ImGui follows
// with the item spacing).
inline constexpr ImWchar ICON_SLOT = 0xE000;
inline constexpr const char* ICON_SLOT_UTF8 = "\xEE\x80\x80";
inline constexpr float ICON_SLOT_WIDTH = 16.0f;

// Installs the definitions in the current context; the atlas is rebuilt before the next frame
// when they differ from the installed ones. Until a first call the context keeps ImGui's
// own font and this book does nothing.
void set_fonts(FontDefinitions definitions);
// Whether set_fonts was called for the current context.
bool fonts_installed();

// The font of `id` for drawing at `id.size` points: the exact one when the atlas holds it;
// otherwise the nearest size of the same family (drawn scaled), and `id` is added to the
// atlas at the next rebuild (a repaint is requested). Null only before the first build.
ImFont* font(const FontId& id);
// Adds the ids to the sizes the atlas must hold (no effect for ids already held).
void want_fonts(std::span<const FontId> ids);
// The fonts of the active text styles, replacing the previous list (style.hpp calls it).
void set_style_fonts(std::span<const FontId> ids);
// The font ImGui's own widgets draw with; it is held by the atlas like any other.
void set_default_font(const FontId& id);

// Between frames (before ImGui::NewFrame): rebuilds the atlas when the faces, the wanted sizes
// or `pixels_per_point` changed. Returns true when it rebuilt, so the renderer uploads the atlas
// texture again. Does nothing (false) while no definitions are installed.
bool prepare_fonts(float pixels_per_point);

// Counts, for tests and benchmarks: atlas builds of the current context.
std::uint64_t font_rebuilds();

// Glyphs on demand for the current context (off by default; the window shell turns it on before
// its first frame): the atlas is first built with the characters of the program's own texts only
// (the Latin and Greek letters, the punctuation and the few symbols the texts write), and with
// every block once a frame has drawn a character beyond them. Until then a character the atlas
// lacks is drawn with a transparent placeholder that frame_needs_fonts finds.
void set_glyphs_on_demand(bool on);
bool glyphs_on_demand();
// Whether the atlas holds (or, before its first build, will hold) every block.
bool all_glyphs_built();
// The characters the atlas is built with, as ImGui's glyph ranges (pairs, ending in 0): every
// block, or the first blocks of glyphs on demand.
const ImWchar* atlas_glyph_ranges(bool first_blocks);

// After ImGui::Render: what the frame just made drew that the atlas does not hold yet. Glyphs: a
// character of a block not built yet (glyphs on demand), drawn as the transparent placeholder;
// the next build holds every block. Sizes: a size drawn scaled from the nearest one held, or new
// faces or sizes (the atlas changes before the next frame). Either way prepare_fonts builds what
// was missing, and such a frame is better made again than shown. Looks at the frame's vertices
// only while glyphs on demand lack a block.
enum class FontsMissing : std::uint8_t { None, Sizes, Glyphs };
FontsMissing frame_fonts_missing(const ImDrawData& draw_data);
// Whether a frame just made (its `pass`-th making, from 0) is to be made again, after
// prepare_fonts, before it is shown: always when it drew a missing glyph (the atlas completes
// itself, so this happens once), and while `pass` is below 2 when it waited for sizes.
bool remake_for_fonts(const ImDrawData& draw_data, int pass);

}  // namespace platform
