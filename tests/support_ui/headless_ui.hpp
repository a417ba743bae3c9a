// A windowless Dear ImGui context for UI tests: frames run without a display or GPU, input is fed
// by hand (mouse, keys, typed text, also into the frame's key queue), and what a frame drew is
// read back as draw commands, as the texts its glyphs spell and as the images it showed. Fonts
// given with load_fonts are built as the window shell builds them (at the zoom factor, between
// frames); images (icons) rasterise into memory textures whose pixels can be read back.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gui/dark_mode.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/textures.hpp"

namespace test_ui {

// One draw command of the last frame.
struct DrawnCommand {
    std::string owner;  // the draw list's owner (the window name), empty for the overlays
    ImVec4 clip_rect;
    ImTextureID texture;
    unsigned elem_count;
};

// A run of glyphs drawn on one line, read back from the draw lists. Spaces are rebuilt from the
// gaps between glyphs; glyphs cut by a clip rectangle are left out.
struct DrawnText {
    std::string owner;
    std::string text;  // UTF-8
    ImVec2 pos;        // pen position of the first glyph: left edge, top of the line
    float size;        // font size as drawn, pixels
    ImU32 color;       // colour of the first glyph
    // Each drawn glyph: its byte offset in `text` and its colour (a run may change colour).
    std::vector<std::pair<std::size_t, ImU32>> glyph_colors;
    // The colour of the glyph that starts at byte `offset` of `text`, or 0 when none does.
    ImU32 color_at(std::size_t offset) const {
        for (const auto& [at, c] : glyph_colors) {
            if (at == offset) return c;
        }
        return 0;
    }
};

// An image drawn in the last frame (a textured quad outside the font atlas).
struct DrawnImage {
    std::string owner;
    ImTextureID texture;
    ImVec2 min, max;  // screen rectangle, points
    ImU32 tint;       // the colour of its vertices
};

// A desktop mode fixed by the test (none: the desktop says nothing), changeable between frames.
class FakeSystemTheme final : public platform::SystemTheme {
  public:
    std::optional<bool> dark;
    std::optional<bool> dark_mode() override { return dark; }
};

class HeadlessUi {
  public:
    // Creates and selects a new ImGui context of the given display size (points at zoom 1) and
    // frame time. Fonts added to the atlas by hand before the first frame are built then (the
    // default font when none is added), unless load_fonts is used. The desktop's dark mode is
    // the fake's (unknown until set), never the machine's.
    explicit HeadlessUi(ImVec2 display_size = {1200, 800}, float delta_time = 1.0f / 60.0f);
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }
    ImGuiContext* context() const { return context_; }

    // Installs font definitions (platform::set_fonts): the atlas is built before the next frame.
    void load_fonts(platform::FontDefinitions definitions);
    // The desktop's mode as this context sees it.
    FakeSystemTheme& system_theme() { return *system_theme_; }
    // The display size in pixels; the display in points is this divided by the zoom factor.
    void set_display_size(ImVec2 size) { display_size_ = size; }

    // Runs one frame: the input fed since the previous frame, ImGui::NewFrame, `body`, Render;
    // then collects what was drawn (kept meshes written back into their draw lists). With glyphs
    // on demand (platform::set_glyphs_on_demand), a frame that drew what the font atlas lacked is
    // made again first, as the window shell does (`body` then runs more than once).
    void frame(const std::function<void()>& body);
    void frames(int n, const std::function<void()>& body);

    // Mouse input for the next frame.
    void mouse_move(ImVec2 pos);
    void mouse_down(int button = 0);
    void mouse_up(int button = 0);
    void wheel(float dy, float dx = 0.0f);
    // Moves to `pos`, then presses and releases the button over three frames of `body`.
    void click(ImVec2 pos, const std::function<void()>& body, int button = 0);

    // One press of `key` with the modifiers `mods` (Mod bits) in the next frame: the key and the
    // modifier keys are down in that frame, the press is in the key queue, and all of them are
    // released after the frame.
    void press_key(platform::Key key, int mods = platform::MOD_NONE);
    // A key held down (with its press event) from the next frame until `key_up`.
    void key_down(platform::Key key, int mods = platform::MOD_NONE);
    void key_up(platform::Key key);
    // Characters typed in the next frame (ImGui's input characters and the key queue's).
    void type_text(std::string_view utf8);

    // What the last frame drew.
    const std::vector<DrawnCommand>& commands() const { return commands_; }
    const std::vector<DrawnText>& texts() const { return texts_; }
    const std::vector<DrawnImage>& images() const { return images_; }
    // The pixels of a texture made in this context (an image's), or null.
    const platform::RgbaPixels* texture_pixels(ImTextureID id) const;
    // Whether some drawn text contains `needle`.
    bool drew_text(std::string_view needle) const;
    // The first drawn text containing `needle`, or null.
    const DrawnText* find_text(std::string_view needle) const;

  private:
    struct GlyphTable;
    void set_key(platform::Key key, bool down);
    void collect();

    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    ImVec2 display_size_;
    std::shared_ptr<FakeSystemTheme> system_theme_;
    std::shared_ptr<platform::MemoryTextures> textures_;
    std::shared_ptr<GlyphTable> glyphs_;
    std::vector<platform::Key> release_after_frame_;
    std::vector<DrawnCommand> commands_;
    std::vector<DrawnText> texts_;
    std::vector<DrawnImage> images_;
};

}  // namespace test_ui
