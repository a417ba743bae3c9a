/*
 * Runs Dear ImGui frames without a window or GL and reads back what they drew. Input calls change
 * the ImGui io state and the platform key events, and the next frame() hands both to the body.
 * After rendering, collect() turns the draw data into commands, images and text, recognising
 * letters by their texture rectangles in the font atlas. These results describe the last frame()
 * and are replaced by the next one, so input comes first, then frame(), then the queries.
 */
#include "tests/support_ui/headless_ui.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

#include "platform/core/tile_fetch.hpp"

#include "platform/gui/images.hpp"
#include "platform/gui/kept_mesh.hpp"
#include "platform/gui/style.hpp"

namespace test_ui {

using platform::Key;

namespace {

// The atlas texture of a headless context; any non-null id does.
const ImTextureID FONT_TEXTURE = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1));

// KeysDown is indexed by the platform's key values, and KeyMap tells ImGui which index stands for
// each of its own keys. set_key() writes by the same index, so a key missing here doesn't reach
// ImGui's navigation or shortcuts under its ImGui name.
void map_keys(ImGuiIO& io) {
    const std::pair<ImGuiKey_, Key> keys[] = {
        {ImGuiKey_Tab, Key::Tab},
        {ImGuiKey_LeftArrow, Key::Left},
        {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},
        {ImGuiKey_DownArrow, Key::Down},
        {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown},
        {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},
        {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},
        {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::KpEnter},
        {ImGuiKey_A, Key::A},
        {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},
        {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    for (const auto& [imgui_key, key] : keys) io.KeyMap[imgui_key] = static_cast<int>(key);
}

struct GlyphRef {
    const ImFont* font;
    const ImFontGlyph* glyph;
};
using UvRect = std::tuple<float, float, float, float>;

// Invisible glyphs such as the space are left out, as they draw no quad. When two glyphs share a
// rectangle the first one met stays. The entries point into the fonts' glyph arrays, so the table
// must be refilled once the atlas is rebuilt.
void fill_glyph_table(const ImFontAtlas& atlas, std::map<UvRect, GlyphRef>& table) {
    table.clear();
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible) table.emplace(UvRect{g.U0, g.V0, g.U1, g.V1}, GlyphRef{font, &g});
        }
    }
}

void append_utf8(std::string& out, unsigned int c) {
    // Room for the four bytes of the longest UTF-8 sequence and its closing zero.
    char buf[5];
    out += ImTextCharToUtf8(buf, c);
}

// A text run being read back.
struct Run {
    DrawnText text;
    const ImFont* font = nullptr;
    float scale = 1.0f;
    float line_y = 0.0f;
    // Where a glyph following without a space would have its pen; the distance from here to the
    // real pen tells how many spaces lie between.
    float next_pen = 0.0f;
};

}  // namespace

// The glyphs of the atlas by their texture rectangle, made again whenever the atlas changes.
struct HeadlessUi::GlyphTable {
    std::map<UvRect, GlyphRef> glyphs;
    const void* pixels = nullptr;  // the atlas texture the table was read from
    // No atlas has -1 fonts, so the first comparison in collect() fails and fills the table.
    int fonts = -1;
    // Catches a rebuild that ends with the same texture address and the same number of fonts.
    std::uint64_t rebuilds = 0;
};

HeadlessUi::HeadlessUi(ImVec2 display_size, float delta_time)
    : display_size_(display_size),
      system_theme_(std::make_shared<FakeSystemTheme>()),
      textures_(std::make_shared<platform::MemoryTextures>()),
      glyphs_(std::make_shared<GlyphTable>()) {
    // A map drawn in a test never reaches the tile services: a loopback port nobody serves,
    // unless the test points the hosts at its own server.
    static const bool tiles_local = [] {
        // Set once per process, so a later instance doesn't undo the hosts a test has chosen in
        // the meantime.
        tiles::hosts() = {"http://127.0.0.1:9", "http://127.0.0.1:9", true};
        return true;
    }();
    (void)tiles_local;
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    // Creating a context doesn't make it current when another one already is, hence the explicit
    // switch.
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file, window positions and sizes neither come from an earlier run nor pass to
    // a later one.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = delta_time;
    // As the OpenGL 3 renderer does: large draw lists keep 16-bit indices through vertex offsets.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    map_keys(io);
    // Key events live outside this object, so those left by an earlier instance are dropped here
    // and again in the destructor.
    platform::frame_keys().clear();
    platform::set_system_theme(system_theme_);
    platform::set_texture_backend(textures_);
}

void HeadlessUi::load_fonts(platform::FontDefinitions definitions) {
    ImGui::SetCurrentContext(context_);
    platform::set_fonts(std::move(definitions));
}

const platform::RgbaPixels* HeadlessUi::texture_pixels(ImTextureID id) const {
    return textures_->pixels(id);
}

HeadlessUi::~HeadlessUi() {
    ImGui::DestroyContext(context_);
    // The context current before this one comes back, so nested instances must end in reverse
    // order. Null is passed if it was this very context, which no longer exists.
    ImGui::SetCurrentContext(previous_ != context_ ? previous_ : nullptr);
    platform::frame_keys().clear();
}

void HeadlessUi::frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // As the window shell does: points of zoom × 1 pixel, style and fonts settled between frames.
    const float ppp = platform::zoom_factor();
    // At zoom 2 a display of 1280 × 720 becomes 640 × 360 points with a framebuffer scale of 2.
    io.DisplaySize = {display_size_.x / ppp, display_size_.y / ppp};
    io.DisplayFramebufferScale = {ppp, ppp};
    if (platform::prepare_frame(ppp) || !io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Called for its effect of building the atlas, which NewFrame requires; the pixels
        // themselves go unused. The texture id set next is how collect() tells text commands from
        // images.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(FONT_TEXTURE);
    }
    auto down = [&](Key a, Key b) {
        return io.KeysDown[static_cast<int>(a)] || io.KeysDown[static_cast<int>(b)];
    };
    // Taken from the held keys before NewFrame, which reads these flags; either the left or the
    // right key is enough.
    io.KeyCtrl = down(Key::LeftControl, Key::RightControl);
    io.KeyShift = down(Key::LeftShift, Key::RightShift);
    io.KeyAlt = down(Key::LeftAlt, Key::RightAlt);
    io.KeySuper = down(Key::LeftSuper, Key::RightSuper);

    platform::frame_keys().begin_frame();
    ImGui::NewFrame();
    if (body) body();
    ImGui::Render();
    // With glyphs on demand, a frame that drew what the atlas lacked is made again before it
    // counts, as the window shell does.
    for (int pass = 0;
         platform::glyphs_on_demand() && platform::remake_for_fonts(*ImGui::GetDrawData(), pass);
         ++pass) {
        if (platform::prepare_frame(ppp)) {
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
            io.Fonts->SetTexID(FONT_TEXTURE);
        }
        platform::frame_keys().begin_frame();
        ImGui::NewFrame();
        // The body can thus run several times within one frame() call, so a counter in it may rise
        // by more than one.
        if (body) body();
        ImGui::Render();
    }
    collect();

    // Keys from press_key() stay down through all passes of one frame() call and are let go once
    // the results are collected.
    for (Key k : release_after_frame_) {
        set_key(k, false);
        platform::frame_keys().push_key(k, platform::KeyAction::Release);
    }
    release_after_frame_.clear();
    io.MouseWheel = 0.0f;
    io.MouseWheelH = 0.0f;
}

void HeadlessUi::frames(int n, const std::function<void()>& body) {
    for (int i = 0; i < n; ++i) frame(body);
}

// Positions are in points, like DisplaySize: at zoom 2 the pixel (200, 100) is (100, 50). Position
// and buttons hold until changed.
void HeadlessUi::mouse_move(ImVec2 pos) { io().MousePos = pos; }
void HeadlessUi::mouse_down(int button) { io().MouseDown[button] = true; }
void HeadlessUi::mouse_up(int button) { io().MouseDown[button] = false; }

void HeadlessUi::wheel(float dy, float dx) {
    // Calls before the same frame add up: two of 1 scroll by 2.
    io().MouseWheel += dy;
    io().MouseWheelH += dx;
}

// Each step needs a frame of its own: ImGui samples the button state once per frame, so a press
// and release between two frames would go unseen. The first frame lets the target become hovered
// before the press.
void HeadlessUi::click(ImVec2 pos, const std::function<void()>& body, int button) {
    mouse_move(pos);
    frame(body);
    mouse_down(button);
    frame(body);
    mouse_up(button);
    frame(body);
}

void HeadlessUi::set_key(Key key, bool down) {
    const int k = static_cast<int>(key);
    // Values outside KeysDown are ignored here, though callers still push their key event.
    if (k >= 0 && k < IM_ARRAYSIZE(io().KeysDown)) io().KeysDown[k] = down;
}

// Works on the next frame() call. With MOD_CTRL and Key::C, LeftControl and C are marked down,
// frame() derives KeyCtrl from that, and one press event for C carries the modifier bits.
void HeadlessUi::press_key(Key key, int mods) {
    const std::pair<int, Key> modifier_keys[] = {{platform::MOD_SHIFT, Key::LeftShift},
                                                 {platform::MOD_CTRL, Key::LeftControl},
                                                 {platform::MOD_ALT, Key::LeftAlt},
                                                 {platform::MOD_SUPER, Key::LeftSuper}};
    for (const auto& [bit, mod_key] : modifier_keys) {
        if (mods & bit) {
            set_key(mod_key, true);
            release_after_frame_.push_back(mod_key);
        }
    }
    set_key(key, true);
    platform::frame_keys().push_key(key, platform::KeyAction::Press, mods);
    release_after_frame_.push_back(key);
}

// Here mods goes into the event alone. For KeyCtrl and its like to be set in ImGui, the modifier
// key must be held with a call of its own.
void HeadlessUi::key_down(Key key, int mods) {
    set_key(key, true);
    platform::frame_keys().push_key(key, platform::KeyAction::Press, mods);
}

void HeadlessUi::key_up(Key key) {
    set_key(key, false);
    platform::frame_keys().push_key(key, platform::KeyAction::Release);
}

void HeadlessUi::type_text(std::string_view utf8) {
    // A string_view need not end in a zero, which the ImGui call relies on, hence the copy.
    const std::string text(utf8);
    io().AddInputCharactersUTF8(text.c_str());
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        // Stops when decoding makes no progress, which would otherwise loop forever. A two-byte
        // character gives n = 2 and one pushed character.
        if (n <= 0) break;
        platform::frame_keys().push_char(static_cast<char32_t>(c));
        p += n;
    }
}

bool HeadlessUi::drew_text(std::string_view needle) const { return find_text(needle) != nullptr; }

// Searches each run by itself in drawing order, so words split over two runs don't match. The
// pointer leads into texts_ and holds until the next frame() call.
const DrawnText* HeadlessUi::find_text(std::string_view needle) const {
    for (const DrawnText& t : texts_) {
        if (t.text.find(needle) != std::string::npos) return &t;
    }
    return nullptr;
}

void HeadlessUi::collect() {
    commands_.clear();
    texts_.clear();
    images_.clear();
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid) return;
    // Nothing is uploaded without GL: kept meshes are read back as if drawn into their lists.
    platform::inline_kept_meshes(*data);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (glyphs_->pixels != atlas.TexPixelsAlpha8 || glyphs_->fonts != atlas.Fonts.Size ||
        glyphs_->rebuilds != platform::font_rebuilds()) {
        fill_glyph_table(atlas, glyphs_->glyphs);
        glyphs_->pixels = atlas.TexPixelsAlpha8;
        glyphs_->fonts = atlas.Fonts.Size;
        glyphs_->rebuilds = platform::font_rebuilds();
    }
    const auto& glyphs = glyphs_->glyphs;

    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const std::string owner = list->_OwnerName ? list->_OwnerName : "";
        // A run may go on over several commands of one list but never into another list.
        Run run;
        bool in_run = false;
        auto finish = [&] {
            if (in_run && !run.text.text.empty()) texts_.push_back(run.text);
            in_run = false;
        };

        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            commands_.push_back({owner, cmd.ClipRect, cmd.TextureId, cmd.ElemCount});
            // Indices count from the command's own vertex offset, so both bases are needed to
            // reach the right vertices.
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            if (cmd.TextureId != atlas.TexID) {
                // An image: one quad, corners on vertices a (top left) and a+2 (bottom right).
                for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 6) {
                    const ImDrawVert& tl = vtx[idx[i]];
                    const ImDrawVert& br = vtx[idx[i + 2]];
                    images_.push_back({owner, cmd.TextureId, tl.pos, br.pos, tl.col});
                }
                continue;
            }
            // A glyph is one quad written as [a, a+1, a+2, a, a+2, a+3] with the glyph's corner
            // UVs on vertices a (top left) and a+2 (bottom right). Other shapes may leave an odd
            // number of triangles (an anti-aliased filled path does), so quads are looked for at
            // every triangle.
            for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 3) {
                const unsigned a = idx[i];
                if (idx[i + 1] != a + 1 || idx[i + 2] != a + 2 || idx[i + 3] != a ||
                    idx[i + 4] != a + 2 || idx[i + 5] != a + 3) {
                    continue;
                }
                i += 3;  // with the loop's step, past the quad's two triangles
                const ImDrawVert& tl = vtx[a];
                const ImDrawVert& br = vtx[a + 2];
                const auto found = glyphs.find(UvRect{tl.uv.x, tl.uv.y, br.uv.x, br.uv.y});
                // A filled rectangle has the same index pattern but not a glyph's UVs. It is
                // passed over without ending the run, so text around it can still join up.
                if (found == glyphs.end()) continue;
                const ImFont* font = found->second.font;
                const ImFontGlyph& g = *found->second.glyph;
                // A glyph 8 wide in the font and 16 wide on screen gives 2. Height serves when the
                // glyph has no width, and 1 stays when it has neither.
                float scale = 1.0f;
                if (g.X1 > g.X0) {
                    scale = (br.pos.x - tl.pos.x) / (g.X1 - g.X0);
                } else if (g.Y1 > g.Y0) {
                    scale = (br.pos.y - tl.pos.y) / (g.Y1 - g.Y0);
                }
                // Taking off the glyph's own offset gives the pen: a quad at x = 102 with X0 = 1
                // and scale 2 has its pen at 100. The same in y gives tall and low letters one
                // common line_y.
                const float pen = tl.pos.x - g.X0 * scale;
                const float line_y = tl.pos.y - g.Y0 * scale;

                const ImFontGlyph* space = font->FindGlyphNoFallback(' ');
                const float space_advance =
                    (space ? space->AdvanceX : font->FontSize * 0.25f) * scale;
                const float gap = pen - run.next_pen;
                // The gap may be slightly negative from rounding, but a larger step back, or eight
                // spaces and more ahead, starts a new run, which keeps distant columns apart.
                const bool continues = in_run && run.font == font &&
                                       std::fabs(run.scale - scale) < 0.01f &&
                                       std::fabs(run.line_y - line_y) < 0.5f && gap > -0.5f &&
                                       gap < 8.0f * space_advance;
                if (continues) {
                    // Spaces draw nothing and are worked out from the gap: with an advance of 5, a
                    // gap of 10 gives two and a gap of 0.4 gives none.
                    const int spaces =
                        space_advance > 0 ? static_cast<int>(std::lround(gap / space_advance)) : 0;
                    // A tiny negative gap can round to -1 when the space is very narrow;
                    // unclamped, the cast would make it a huge count.
                    run.text.text.append(static_cast<std::size_t>(std::max(spaces, 0)), ' ');
                } else {
                    finish();
                    run = Run{};
                    run.text =
                        DrawnText{owner, "", ImVec2(pen, line_y), font->FontSize * scale, tl.col};
                    run.font = font;
                    run.scale = scale;
                    run.line_y = line_y;
                    in_run = true;
                }
                // The offset is in bytes and is taken after the spaces but before the letter, so
                // it marks where the letter starts in the text.
                run.text.glyph_colors.emplace_back(run.text.text.size(), tl.col);
                append_utf8(run.text.text, g.Codepoint);
                // Uses the advance, not the quad's right edge, because the side bearings belong to
                // the spacing and would otherwise show up as a gap.
                run.next_pen = pen + g.AdvanceX * scale;
            }
        }
        // The last run has no following glyph to close it, so it is stored here.
        finish();
    }
}

}  // namespace test_ui
