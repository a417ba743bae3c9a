// The native window shell: one GLFW window with an OpenGL 4.5 core context (3.3 where that is all
// the system offers; gl_api.hpp records which) and Dear ImGui on it,
// and the event loop that asks the application for a frame when there is something to draw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Size2 {
    float width = 0;
    float height = 0;
};

// An 8-bit RGBA picture, rows from the top, 4 bytes a pixel.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// How the main window is made. Sizes are in points (screen coordinates times the monitor's
// content scale).
struct NativeOptions {
    std::string title;   // empty: the application name
    std::string app_id;  // the window class (X11 WM_CLASS); empty: the application name
    std::optional<IconImage> icon;
    std::optional<Size2> inner_size;  // none: 800 x 600
    std::optional<Size2> min_inner_size;
    bool resizable = true;
    bool decorated = true;
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

// What the application may do with the window during one frame.
struct Frame {
    // Points to pixels of the window's monitor (1 on a standard display).
    float native_pixels_per_point = 1.0f;
    bool close_requested = false;
    // Ends the event loop after this frame.
    void close() { close_requested = true; }
};

// The application run by the shell.
class App {
  public:
    virtual ~App() = default;
    // Called once per drawn frame on the UI thread, between ImGui::NewFrame and ImGui::Render.
    virtual void update(Frame& frame) = 0;
    // The colour the window is cleared to under the ImGui draw lists.
    virtual Rgba clear_color() const { return {0.09f, 0.10f, 0.12f, 1.0f}; }
};

// Builds the application once the window, the GL context and the ImGui context exist (fonts can be
// added and the style set here). Returning null ends the program.
using CreateApp = std::function<std::unique_ptr<App>()>;

// Sets up the toolkit's context before the window exists (fonts, style, the toolkit's memory;
// no GL): the font atlas is then built while the window is being made.
using PrepareContext = std::function<void()>;

// Opens the window, builds the application and runs the event loop until the window is closed.
// `prepare`, when given, runs first, on the new ImGui context, before the window is made;
// `create` runs once the window, its GL context and the toolkit's renderer exist.
// While nothing happens the loop sleeps: it draws after input (and a few frames more, so ImGui
// settles), on request_repaint (repaint.hpp), and never spins. The first frame, and a frame that
// drew text the font atlas lacked, are made again before they are shown. Returns the process
// exit code; when the window cannot be opened it writes one line to stderr and returns 1.
int run_native(std::string_view app_name, const NativeOptions& options, const CreateApp& create,
               const PrepareContext& prepare = {});

}  // namespace platform
