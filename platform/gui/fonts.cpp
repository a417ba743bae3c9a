#include "fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "context_memory.hpp"
#include "font_builder.hpp"
#include "repaint.hpp"

namespace gui_res {
extern const unsigned char dejavu_sans[];
extern const std::size_t dejavu_sans_size;
extern const unsigned char dejavu_sans_mono[];
extern const std::size_t dejavu_sans_mono_size;
}  // namespace gui_res

namespace platform {

namespace {

// The characters the atlas holds: Latin (Western and Central European, the hooked f, the
// modifier letters), Greek letters, punctuation, super- and subscripts, the euro, letter-like
// symbols, arrows, mathematical operators, the keyboard and media signs, geometric shapes, and
// the common symbols and dingbats (stars, the gear, check marks, crosses). Faces later in a family
// fill only what the earlier ones lack. Each glyph is rasterised for every size in use, so the
// blocks are kept to what the interface writes (a test walks the program's texts against them).
const ImWchar GLYPH_RANGES[] = {
    0x0020, 0x017F,  // Basic Latin, Latin-1, Latin Extended-A
    0x0192, 0x0192,  // latin small f with hook (formula channel labels)
    0x02B0, 0x02B8,  // modifier small letters h to y (the r of 1ʳᵉ)
    0x02E0, 0x02E4,  // modifier small letters gamma to x (the exponent of eˣ)
    0x0391, 0x03C9,  // Greek letters
    0x1D2C, 0x1D61,  // modifier capital and small letters (the e of 1ʳᵉ)
    0x2010, 0x205E,  // General Punctuation
    0x2070, 0x209F,  // superscripts and subscripts
    0x20AC, 0x20AC,  // euro sign
    0x2100, 0x214F,  // letter-like symbols
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators
    0x2300, 0x232B,  // technical: place of interest, option, erase keys
    0x23CE, 0x23CF,  // return, eject
    0x23E9, 0x23FA,  // media controls
    0x25A0, 0x25FF,  // geometric shapes
    0x2600, 0x2627,  // weather, stars, warning signs
    0x2660, 0x266F,  // card suits, notes
    0x2699, 0x2699,  // gear (the map's settings menu)
    0x26A0, 0x26A1,  // warning, high voltage
    0x2700, 0x2757,  // dingbats: check marks, crosses, stars
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// The part of GLYPH_RANGES built first when glyphs come on demand: the Latin and Greek letters,
// the punctuation, and each other character the program's own texts write (a test walks them
// against this list), so that only a recording's own names and units can need the rest.
const ImWchar FIRST_GLYPH_RANGES[] = {
    0x0020, 0x017F,  // Basic Latin, Latin-1, Latin Extended-A
    0x0192, 0x0192,  // latin small f with hook
    0x02B3, 0x02B3,  // modifier small r
    0x02E3, 0x02E3,  // modifier small x
    0x0391, 0x03C9,  // Greek letters
    0x1D49, 0x1D49,  // modifier small e
    0x2010, 0x205E,  // General Punctuation
    0x20AC, 0x20AC,  // euro sign
    0x2190, 0x2193,  // arrows left, up, right, down
    0x21BA, 0x21BA,  // anticlockwise open circle arrow
    0x2212, 0x2212,  // minus sign
    0x221A, 0x221A,  // square root
    0x2248, 0x2248,  // almost equal to
    0x2260, 0x2260,  // not equal to
    0x2264, 0x2265,  // less-than or equal to, greater-than or equal to
    0x25A0, 0x25A0,  // black square
    0x25B6, 0x25B6,  // black right-pointing triangle
    0x25CF, 0x25CF,  // black circle
    0x2605, 0x2605,  // black star
    0x2666, 0x2666,  // black diamond suit
    0x2699, 0x2699,  // gear
    0x2714, 0x2714,  // heavy check mark
    0x2716, 0x2716,  // heavy multiplication x
    0x2733, 0x2733,  // eight spoked asterisk
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// While the atlas holds FIRST_GLYPH_RANGES only, every font draws a character it lacks with this
// glyph: one transparent texel shared by all fonts, which a frame's vertices reveal.
constexpr ImWchar NOT_BUILT_GLYPH = 0xE0FF;

// How often a frame is made while it waits for font sizes (the last making is shown as it is).
constexpr int MAX_PASSES_FOR_SIZES = 3;

// Beyond this many sizes asked for outside the text styles, new sizes are drawn scaled from the
// nearest one held, so a caller that varies sizes freely cannot grow the atlas without end.
constexpr std::size_t MAX_EXTRA_SIZES = 48;

struct FontBook {
    bool installed = false;
    FontDefinitions definitions;
    std::set<FontId> style_fonts;
    std::set<FontId> extra_fonts;
    FontId default_font{13.0f, FontFamily::proportional()};
    bool dirty = true;
    float built_ppp = 0.0f;
    std::vector<std::pair<FontId, ImFont*>> built;  // sorted by id
    std::uint64_t rebuilds = 0;
    // Glyphs on demand: the atlas holds FIRST_GLYPH_RANGES until a frame draws a character beyond
    // them (`all_glyphs` then becomes true for good).
    bool on_demand = false;
    bool all_glyphs = true;
    // The not-built glyph's texel, as texture coordinates, while the atlas lacks glyphs.
    std::optional<std::pair<ImVec2, ImVec2>> not_built_uv;
};

FontBook& book() {
    static const MemoryId ID = memory_id("platform::font_book");
    return context_memory().get_or_insert_with<FontBook>(ID, [] { return FontBook{}; });
}

FontId sane(FontId id) {
    if (!std::isfinite(id.size)) id.size = 13.0f;
    id.size = std::clamp(id.size, 1.0f, 256.0f);
    return id;
}

bool held(const FontBook& b, const FontId& id) {
    return b.style_fonts.count(id) || b.extra_fonts.count(id) || b.default_font == id;
}

void want(FontBook& b, const FontId& id) {
    if (held(b, id)) return;
    if (b.extra_fonts.size() >= MAX_EXTRA_SIZES) return;
    b.extra_fonts.insert(id);
    b.dirty = true;
    request_repaint();
}

const std::vector<std::string>& faces_of(const FontDefinitions& d, const FontFamily& family) {
    static const std::vector<std::string> none;
    if (auto it = d.families.find(family); it != d.families.end()) return it->second;
    if (auto it = d.families.find(FontFamily::proportional()); it != d.families.end()) {
        return it->second;
    }
    return none;
}

ImFont* add_font(ImFontAtlas& atlas, const FontDefinitions& d, const FontId& id, float ppp,
                 const ImWchar* ranges) {
    const float px = id.size * ppp;
    ImFont* font = nullptr;
    for (const std::string& name : faces_of(d, id.family)) {
        const auto data = d.font_data.find(name);
        if (data == d.font_data.end() || data->second.empty()) continue;
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;
        cfg.MergeMode = font != nullptr;
        cfg.SizePixels = px;
        cfg.OversampleH = 2;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %gpt", name.c_str(), id.size);
        ImFont* f =
            atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->second.data()),
                                       static_cast<int>(data->second.size()), px, &cfg, ranges);
        if (font == nullptr) font = f;
    }
    if (font == nullptr) {
        ImFontConfig cfg;
        cfg.SizePixels = px;
        font = atlas.AddFontDefault(&cfg);
    }
    atlas.AddCustomRectFontGlyph(font, ICON_SLOT, 1, 1, ICON_SLOT_WIDTH * ppp);
    return font;
}

void rebuild(FontBook& b, float ppp) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    assert(!atlas.Locked && "fonts are rebuilt between frames");
    io.FontDefault = nullptr;
    atlas.Clear();
    // stb_truetype with twofold horizontal oversampling (about half the build time of FreeType),
    // its rasterisation shared between threads.
    atlas.FontBuilderIO = parallel_font_builder();

    std::set<FontId> all = b.style_fonts;
    all.insert(b.extra_fonts.begin(), b.extra_fonts.end());
    all.insert(b.default_font);
    const bool partial = b.on_demand && !b.all_glyphs;
    const ImWchar* ranges = partial ? FIRST_GLYPH_RANGES : GLYPH_RANGES;
    b.built.clear();
    for (const FontId& id : all) {
        ImFont* f = add_font(atlas, b.definitions, id, ppp, ranges);
        if (partial) atlas.AddCustomRectFontGlyph(f, NOT_BUILT_GLYPH, 1, 1, 0.0f);
        b.built.emplace_back(id, f);
    }
    atlas.Build();

    b.not_built_uv.reset();
    if (partial) {
        // Each font draws what it lacks with the not-built glyph, all of them with the first
        // font's texel, as wide as the font's own fallback so that a line keeps its length.
        std::optional<std::pair<ImVec2, ImVec2>> uv;
        for (const auto& [id, f] : b.built) {
            auto* g = const_cast<ImFontGlyph*>(f->FindGlyphNoFallback(NOT_BUILT_GLYPH));
            if (g == nullptr) continue;
            if (!uv) uv.emplace(ImVec2{g->U0, g->V0}, ImVec2{g->U1, g->V1});
            g->U0 = uv->first.x;
            g->V0 = uv->first.y;
            g->U1 = uv->second.x;
            g->V1 = uv->second.y;
            g->AdvanceX = f->FallbackAdvanceX;
            f->FallbackGlyph = g;
        }
        b.not_built_uv = uv;
    }

    io.FontGlobalScale = 1.0f / ppp;
    for (const auto& [id, f] : b.built) {
        if (id == b.default_font) io.FontDefault = f;
    }
    b.built_ppp = ppp;
    b.dirty = false;
    ++b.rebuilds;
}

}  // namespace

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions d;
    d.font_data["DejaVuSans"] = {gui_res::dejavu_sans, gui_res::dejavu_sans_size};
    d.font_data["DejaVuSansMono"] = {gui_res::dejavu_sans_mono, gui_res::dejavu_sans_mono_size};
    d.families[FontFamily::proportional()] = {"DejaVuSans"};
    d.families[FontFamily::monospace()] = {"DejaVuSansMono"};
    return d;
}

bool FontDefinitions::operator==(const FontDefinitions& o) const {
    if (families != o.families || font_data.size() != o.font_data.size()) return false;
    auto a = font_data.begin();
    for (auto b = o.font_data.begin(); b != o.font_data.end(); ++a, ++b) {
        if (a->first != b->first || a->second.data() != b->second.data() ||
            a->second.size() != b->second.size()) {
            return false;
        }
    }
    return true;
}

void set_fonts(FontDefinitions definitions) {
    FontBook& b = book();
    if (b.installed && b.definitions == definitions) return;
    b.definitions = std::move(definitions);
    b.installed = true;
    b.dirty = true;
    request_repaint();
}

bool fonts_installed() { return book().installed; }

namespace {

ImFont* sane_font(const FontId& id) {
    FontBook& b = book();
    const auto it = std::lower_bound(b.built.begin(), b.built.end(), id,
                                     [](const auto& e, const FontId& k) { return e.first < k; });
    if (it != b.built.end() && it->first == id) return it->second;
    if (b.installed) want(b, id);

    ImFont* nearest = nullptr;
    float best = 0.0f;
    for (const auto& [built_id, f] : b.built) {
        if (built_id.family != id.family) continue;
        const float d = std::fabs(built_id.size - id.size);
        if (nearest == nullptr || d < best) {
            nearest = f;
            best = d;
        }
    }
    if (nearest != nullptr) return nearest;
    if (ImFont* f = ImGui::GetIO().FontDefault) return f;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return atlas.Fonts.empty() ? nullptr : atlas.Fonts[0];
}

}  // namespace

ImFont* font(const FontId& wanted_id) {
    // An id already sane is looked up as given: a copy would copy its family's name.
    const float size = wanted_id.size;
    if (std::isfinite(size) && size >= 1.0f && size <= 256.0f) return sane_font(wanted_id);
    return sane_font(sane(wanted_id));
}

void want_fonts(std::span<const FontId> ids) {
    FontBook& b = book();
    for (const FontId& id : ids) want(b, sane(id));
}

void set_style_fonts(std::span<const FontId> ids) {
    FontBook& b = book();
    std::set<FontId> fonts;
    for (const FontId& id : ids) fonts.insert(sane(id));
    if (fonts == b.style_fonts) return;
    // A size that moves into the style set no longer counts against the extra sizes.
    for (const FontId& id : fonts) b.extra_fonts.erase(id);
    b.style_fonts = std::move(fonts);
    b.dirty = true;
    request_repaint();
}

void set_default_font(const FontId& id) {
    FontBook& b = book();
    const FontId s = sane(id);
    if (b.default_font == s) return;
    b.default_font = s;
    b.dirty = true;
    request_repaint();
}

bool prepare_fonts(float pixels_per_point) {
    FontBook& b = book();
    if (!b.installed) return false;
    const float ppp =
        pixels_per_point > 0.0f && std::isfinite(pixels_per_point) ? pixels_per_point : 1.0f;
    if (!b.dirty && ppp == b.built_ppp && ImGui::GetIO().Fonts->IsBuilt()) return false;
    rebuild(b, ppp);
    return true;
}

std::uint64_t font_rebuilds() { return book().rebuilds; }

const ImWchar* atlas_glyph_ranges(bool first_blocks) {
    return first_blocks ? FIRST_GLYPH_RANGES : GLYPH_RANGES;
}

void set_glyphs_on_demand(bool on) {
    FontBook& b = book();
    if (b.on_demand == on) return;
    b.on_demand = on;
    // Turned on before the first build, the atlas starts with the first ranges; turned on later,
    // it keeps what it holds. Turned off, the next build holds every range.
    if (on && b.built.empty()) b.all_glyphs = false;
    if (!on && !b.all_glyphs) {
        b.all_glyphs = true;
        b.dirty = true;
    }
}

bool glyphs_on_demand() { return book().on_demand; }

bool all_glyphs_built() {
    const FontBook& b = book();
    return b.all_glyphs || !b.installed;
}

namespace {

// Whether a vertex of the frame lies in the not-built glyph's texel. Every vertex is looked at,
// whatever texture it is drawn with: a picture's vertex that happens to fall in that texel only
// makes the atlas complete itself sooner. Texture coordinates inside the atlas are not negative,
// so their bits compare as the numbers do; a negative one wraps around and never matches.
bool drew_not_built_glyph(const ImDrawData& draw_data, const ImVec2& uv0, const ImVec2& uv1) {
    const std::uint32_t x0 = std::bit_cast<std::uint32_t>(uv0.x);
    const std::uint32_t y0 = std::bit_cast<std::uint32_t>(uv0.y);
    const std::uint32_t dx = std::bit_cast<std::uint32_t>(uv1.x) - x0;
    const std::uint32_t dy = std::bit_cast<std::uint32_t>(uv1.y) - y0;
    for (int l = 0; l < draw_data.CmdListsCount; ++l) {
        const ImDrawList& list = *draw_data.CmdLists[l];
        bool hit = false;
        // A glyph cut by the clip rectangle keeps coordinates inside its texel.
        for (const ImDrawVert& v : list.VtxBuffer) {
            hit |= (std::bit_cast<std::uint32_t>(v.uv.x) - x0 <= dx) &
                   (std::bit_cast<std::uint32_t>(v.uv.y) - y0 <= dy);
        }
        if (hit) return true;
    }
    return false;
}

}  // namespace

FontsMissing frame_fonts_missing(const ImDrawData& draw_data) {
    FontBook& b = book();
    if (!b.installed) return FontsMissing::None;
    if (b.not_built_uv && !b.all_glyphs &&
        drew_not_built_glyph(draw_data, b.not_built_uv->first, b.not_built_uv->second)) {
        b.all_glyphs = true;
        b.dirty = true;
        return FontsMissing::Glyphs;
    }
    return b.dirty ? FontsMissing::Sizes : FontsMissing::None;
}

bool remake_for_fonts(const ImDrawData& draw_data, int pass) {
    const FontsMissing missing = frame_fonts_missing(draw_data);
    return missing == FontsMissing::Glyphs ||
           (missing == FontsMissing::Sizes && pass + 1 < MAX_PASSES_FOR_SIZES);
}

}  // namespace platform
