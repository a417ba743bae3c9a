#include "probe.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/files.hpp"
#include "fonts.hpp"

namespace probe {

namespace {

struct State {
    std::filesystem::path file;
    std::string lines;    // the items and values of the frame being drawn
    std::string written;  // what the file holds
    // The atlas glyphs by their texture rectangle, read again when the atlas changes.
    std::map<std::tuple<float, float, float, float>, std::pair<const ImFont*, const ImFontGlyph*>>
        glyphs;
    const void* atlas_pixels = nullptr;
    std::uint64_t atlas_builds = ~std::uint64_t{0};
};

State* state() {
    static State* const s = []() -> State* {
        const char* path = std::getenv("OSTRALE_PROBE");
        if (path == nullptr || *path == '\0') return nullptr;
        auto* made = new State;  // lives as long as the process
        made->file = path;
        return made;
    }();
    return s;
}

// Tabs and line ends would split a line of the file.
void put_field(std::string& out, std::string_view text) {
    out += '\t';
    for (const char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
}

void put_rect(std::string& out, ImVec2 a, ImVec2 b) {
    out += fmt::format("\t{:.1f}\t{:.1f}\t{:.1f}\t{:.1f}", a.x, a.y, b.x, b.y);
}

void read_glyphs(State& s) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (s.atlas_pixels == atlas.TexPixelsAlpha8 && s.atlas_builds == platform::font_rebuilds()) {
        return;
    }
    s.glyphs.clear();
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible)
                s.glyphs.emplace(std::tuple{g.U0, g.V0, g.U1, g.V1}, std::pair{font, &g});
        }
    }
    s.atlas_pixels = atlas.TexPixelsAlpha8;
    s.atlas_builds = platform::font_rebuilds();
}

// The runs of glyphs the frame drew, with the owner window's name: a run is one line of glyphs
// with gaps of at most three spaces (a wider gap starts another, as between menus), written with
// where each of its characters starts. A glyph whose centre lies outside its clip rectangle is
// not seen, and is left out; so is the blank that holds an icon's place.
void put_texts(State& s, std::string& out) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid) return;
    read_glyphs(s);
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const std::string_view owner = list->_OwnerName ? list->_OwnerName : "";
        std::string text, xs;  // xs: where each character of `text` starts
        ImVec2 first{}, last{};
        float next_pen = 0.0f, line_y = 0.0f, line_h = 0.0f, space = 0.0f;
        auto finish = [&] {
            if (text.empty()) return;
            out += "text";
            put_field(out, owner);
            put_rect(out, first, last);
            put_field(out, text);
            out += '\t';
            out += xs;
            out += '\n';
            text.clear();
            xs.clear();
        };
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.TextureId != atlas) continue;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            // A glyph is one quad [a, a+1, a+2, a, a+2, a+3], its UV corners on a and a+2.
            for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 3) {
                const unsigned a = idx[i];
                if (idx[i + 1] != a + 1 || idx[i + 2] != a + 2 || idx[i + 3] != a ||
                    idx[i + 4] != a + 2 || idx[i + 5] != a + 3) {
                    continue;
                }
                i += 3;
                const ImDrawVert& tl = vtx[a];
                const ImDrawVert& br = vtx[a + 2];
                const auto found = s.glyphs.find(std::tuple{tl.uv.x, tl.uv.y, br.uv.x, br.uv.y});
                if (found == s.glyphs.end()) continue;
                const ImFont& font = *found->second.first;
                const ImFontGlyph& g = *found->second.second;
                if (g.Codepoint == platform::ICON_SLOT) continue;
                const float cx = (tl.pos.x + br.pos.x) * 0.5f, cy = (tl.pos.y + br.pos.y) * 0.5f;
                if (cx < cmd.ClipRect.x || cx > cmd.ClipRect.z || cy < cmd.ClipRect.y ||
                    cy > cmd.ClipRect.w) {
                    continue;
                }
                float scale = 1.0f;
                if (g.X1 > g.X0) {
                    scale = (br.pos.x - tl.pos.x) / (g.X1 - g.X0);
                } else if (g.Y1 > g.Y0) {
                    scale = (br.pos.y - tl.pos.y) / (g.Y1 - g.Y0);
                }
                const float pen = tl.pos.x - g.X0 * scale;
                const float top = tl.pos.y - g.Y0 * scale;
                const float gap = pen - next_pen;
                if (!text.empty() && std::fabs(top - line_y) < 0.5f && gap > -0.5f &&
                    gap < 3.0f * space) {
                    const long spaces = space > 0 ? std::lround(gap / space) : 0;
                    for (long k = 0; k < spaces; ++k) {
                        text += ' ';
                        xs += fmt::format("{:.0f} ", next_pen + gap * k / spaces);
                    }
                } else {
                    finish();
                    first = {pen, top};
                    line_y = top;
                    line_h = font.FontSize * scale;
                    const ImFontGlyph* sp = font.FindGlyphNoFallback(' ');
                    space = (sp != nullptr ? sp->AdvanceX : font.FontSize * 0.25f) * scale;
                }
                char utf8[5];
                text += ImTextCharToUtf8(utf8, g.Codepoint);
                xs += fmt::format("{:.0f} ", pen);
                next_pen = pen + g.AdvanceX * scale;
                last = {next_pen, line_y + line_h};
            }
        }
        finish();
    }
}

void put_windows(std::string& out) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Hidden) continue;
        out += "window";
        put_field(out, w->Name);
        put_rect(out, w->Pos, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y});
        out += '\n';
    }
}

}  // namespace

bool on() { return state() != nullptr; }

void item(std::string_view id, int index) {
    State* s = state();
    if (s == nullptr) return;
    s->lines += "item";
    put_field(s->lines, id);
    s->lines += fmt::format("\t{}", index);
    put_rect(s->lines, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    s->lines += ImGui::IsItemActive() ? "\t1\n" : "\t0\n";
}

void value(std::string_view id, std::string_view text) {
    State* s = state();
    if (s == nullptr) return;
    s->lines += "value";
    put_field(s->lines, id);
    put_field(s->lines, text);
    s->lines += '\n';
}

void end_frame(float pixels_per_point) {
    State* s = state();
    if (s == nullptr) return;
    std::string out = fmt::format("scale\t{}\n", pixels_per_point);
    out += s->lines;
    s->lines.clear();
    put_windows(out);
    put_texts(*s, out);
    if (out == s->written) return;
    // A failed write is tried again after the next frame.
    if (replace_file(s->file, out)) s->written = std::move(out);
}

}  // namespace probe
