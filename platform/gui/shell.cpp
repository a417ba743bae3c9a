#include "shell.hpp"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "base/i18n.hpp"
#include "fonts.hpp"
#include "gl_api.hpp"
#include "imgui_lock.hpp"
#include "kept_mesh.hpp"
#include "keys.hpp"
#include "palette_textures_gl.hpp"
#include "probe.hpp"
#include "repaint.hpp"
#include "style.hpp"
#include "textures.hpp"

namespace platform {

namespace {

// Frames drawn after any input, so that ImGui's state changes (hover, popups that size themselves
// in a hidden first frame) reach the screen before the loop sleeps again.
constexpr int FRAMES_AFTER_INPUT = 3;
// The longest sleep of the idle loop; it only bounds how long a lost wake-up could go unseen.
constexpr double MAX_IDLE_WAIT_S = 1.0;
// While a text field has the focus, the caret blinks.
constexpr double CARET_BLINK_S = 0.4;
// The frame time given to ImGui when a frame is made again at once.
constexpr float MIN_FRAME_TIME_S = 1e-4f;

std::string last_glfw_error;

void on_glfw_error(int code, const char* text) {
    last_glfw_error = text ? text : "";
    (void)code;
}

// The window's input side: records key and character events into the frame's key queue and hands
// every event on to the ImGui backend.
struct InputState {
    std::atomic<bool> seen{false};
    // Keys pressed since the last frame began. A key pressed and released before ImGui sees a
    // frame would be missed by ImGui 1.86 (it only reads which keys are down), so such a release
    // is held back until that frame has been drawn.
    std::vector<int> pressed_since_frame;
    struct Held {
        int key, scancode, mods;
    };
    std::vector<Held> deferred_releases;
};

InputState* input(GLFWwindow* w) { return static_cast<InputState*>(glfwGetWindowUserPointer(w)); }

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
    const std::lock_guard guard(imgui_lock());
    InputState* in = input(w);
    in->seen = true;
    frame_keys().push_key(key, action, mods);
    if (action == GLFW_PRESS) {
        in->pressed_since_frame.push_back(key);
        // Pressed again before its held-back release reached ImGui: the key is down again.
        std::erase_if(in->deferred_releases,
                      [key](const InputState::Held& h) { return h.key == key; });
    } else if (action == GLFW_RELEASE &&
               std::find(in->pressed_since_frame.begin(), in->pressed_since_frame.end(), key) !=
                   in->pressed_since_frame.end()) {
        in->deferred_releases.push_back({key, scancode, mods});
        return;
    }
    ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
}

void on_char(GLFWwindow* w, unsigned int c) {
    const std::lock_guard guard(imgui_lock());
    input(w)->seen = true;
    frame_keys().push_char(static_cast<char32_t>(c));
    ImGui_ImplGlfw_CharCallback(w, c);
}

void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
    const std::lock_guard guard(imgui_lock());
    input(w)->seen = true;
    ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
}

void on_scroll(GLFWwindow* w, double dx, double dy) {
    const std::lock_guard guard(imgui_lock());
    input(w)->seen = true;
    ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
}

void on_cursor_enter(GLFWwindow* w, int entered) {
    const std::lock_guard guard(imgui_lock());
    input(w)->seen = true;
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}

void on_focus(GLFWwindow* w, int focused) {
    const std::lock_guard guard(imgui_lock());
    input(w)->seen = true;
    ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}

void on_cursor_pos(GLFWwindow* w, double, double) { input(w)->seen = true; }
void on_refresh(GLFWwindow* w) { input(w)->seen = true; }
void on_size(GLFWwindow* w, int, int) { input(w)->seen = true; }

int points_to_screen(float points, float scale) {
    return std::max(1, static_cast<int>(std::lround(points * scale)));
}

// ImGui works in points: the display size, the mouse and the framebuffer scale that the GLFW
// backend set in screen coordinates are turned into points of `pixels_per_point` pixels.
void use_points(GLFWwindow* window, ImGuiIO& io, float pixels_per_point) {
    int win_w = 0, win_h = 0, fb_w = 0, fb_h = 0;
    glfwGetWindowSize(window, &win_w, &win_h);
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    if (win_w <= 0 || win_h <= 0) return;
    const float px_per_screen_x = static_cast<float>(fb_w) / static_cast<float>(win_w);
    const float px_per_screen_y = static_cast<float>(fb_h) / static_cast<float>(win_h);
    io.DisplaySize = {static_cast<float>(fb_w) / pixels_per_point,
                      static_cast<float>(fb_h) / pixels_per_point};
    io.DisplayFramebufferScale = {pixels_per_point, pixels_per_point};
    if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX) {
        io.MousePos = {io.MousePos.x * px_per_screen_x / pixels_per_point,
                       io.MousePos.y * px_per_screen_y / pixels_per_point};
    }
}

// Whether a window appeared in this frame. A new window measures itself in a frame it is not
// shown in: one more frame shows it, whatever woke this one (an input, or a repaint request such
// as a file dialog's answer, after which no input may come).
bool window_appeared() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Active && w->Appearing) return true;
    }
    return false;
}

void fail_to_open(std::string_view what) {
    std::string detail = last_glfw_error.empty() ? std::string(what) : last_glfw_error;
    std::fprintf(
        stderr, "%s\n",
        trf("Impossible d'ouvrir la fenêtre : {}", "Cannot open the window: {}", detail).c_str());
}

}  // namespace

int run_native(std::string_view app_name, const NativeOptions& options, const CreateApp& create,
               const PrepareContext& prepare) {
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) {
        fail_to_open("GLFW");
        return 1;
    }

    // The toolkit's context comes first: its fonts and style are set up, and the font atlas is
    // built on another thread while this one makes the window and its GL context (which takes a
    // GL driver tens of milliseconds). Nothing here touches the context until that thread ends.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // The program keeps its own workspace file; ImGui writes nothing to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The atlas starts with the characters the program writes; the rest comes when drawn.
    set_glyphs_on_demand(true);
    std::thread fonts_ahead;
    if (prepare) {
        prepare();
        // The window takes its monitor's scale; a window that turns out otherwise rebuilds the
        // atlas before its first frame.
        float monitor_scale = 1.0f, unused = 1.0f;
        if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
            glfwGetMonitorContentScale(monitor, &monitor_scale, &unused);
        if (!(monitor_scale > 0.0f)) monitor_scale = 1.0f;
        const float ppp = monitor_scale * zoom_factor();
        fonts_ahead = std::thread([ppp] { prepare_frame(ppp); });
    }
    auto context_ready = [&] {
        if (fonts_ahead.joinable()) fonts_ahead.join();
    };

    const std::string name(app_name);
    const std::string title = options.title.empty() ? name : options.title;
    const std::string app_id = options.app_id.empty() ? name : options.app_id;
    const Size2 inner = options.inner_size.value_or(Size2{800, 600});

    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    // Shown once its size limits and icon are set, so it never appears without them.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_id.c_str());

    // A 4.5 core context first (the splat pipeline's storage buffers), then 3.3, which everything
    // else needs; the toolkit's shaders stay at 330 on both. Through EGL first, which the
    // off-screen contexts use too and which a driver makes ready sooner than GLX, then through
    // the window system's own interface.
    GLFWwindow* window = nullptr;
    for (const int api : {GLFW_EGL_CONTEXT_API, GLFW_NATIVE_CONTEXT_API}) {
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, api);
        for (const gl::Version want : {gl::Version{4, 5}, gl::Version{3, 3}}) {
            glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, want.major);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, want.minor);
            window = glfwCreateWindow(points_to_screen(inner.width, 1.0f),
                                      points_to_screen(inner.height, 1.0f), title.c_str(), nullptr,
                                      nullptr);
            if (window != nullptr) break;
        }
        if (window != nullptr) break;
    }
    if (window == nullptr) {
        fail_to_open("OpenGL 3.3");
        context_ready();
        ImGui::DestroyContext();
        glfwTerminate();
        return 1;
    }
    InputState input_state;
    glfwSetWindowUserPointer(window, &input_state);

    float scale_x = 1.0f, scale_y = 1.0f;
    glfwGetWindowContentScale(window, &scale_x, &scale_y);
    if (!(scale_x > 0.0f)) scale_x = 1.0f;
    if (options.min_inner_size) {
        glfwSetWindowSizeLimits(window, points_to_screen(options.min_inner_size->width, scale_x),
                                points_to_screen(options.min_inner_size->height, scale_x),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    }
    if (options.icon && options.icon->width > 0 && options.icon->height > 0 &&
        options.icon->rgba.size() ==
            static_cast<std::size_t>(options.icon->width) * options.icon->height * 4) {
        GLFWimage image{options.icon->width, options.icon->height,
                        const_cast<unsigned char*>(options.icon->rgba.data())};
        glfwSetWindowIcon(window, 1, &image);
    }
    glfwShowWindow(window);

    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    gl::set_window_version(gl::current_context_version());

    context_ready();
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    // Indexed pictures (the rainfall's) keep their indices on the card and change palette there.
    set_texture_backend(gl_palette_textures(gl::window_api()));

    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetCursorPosCallback(window, on_cursor_pos);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetFramebufferSizeCallback(window, on_size);

    frame_keys().clear();
    RepaintScheduler& scheduler = repaint_scheduler();
    set_repaint_waker([] { glfwPostEmptyEvent(); });

    std::unique_ptr<App> app = create ? create() : nullptr;
    int frames_left = app ? FRAMES_AFTER_INPUT : 0;
    bool renderer_started = false;
    bool first_frame = true;
    while (app && !glfwWindowShouldClose(window)) {
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
            // Nothing is drawn while iconified; restoring the window sends a refresh.
            glfwWaitEventsTimeout(MAX_IDLE_WAIT_S);
            frames_left = 0;
            continue;
        }
        if (frames_left > 0) {
            glfwPollEvents();
        } else {
            const double wait = scheduler.wait_s(clock_s(), MAX_IDLE_WAIT_S);
            if (wait > 0.0) {
                glfwWaitEventsTimeout(wait);
            } else {
                glfwPollEvents();
            }
        }
        if (input_state.seen.exchange(false)) frames_left = FRAMES_AFTER_INPUT;
        if (scheduler.due(clock_s())) frames_left = std::max(frames_left, 1);
        if (frames_left == 0) continue;
        --frames_left;
        // An off-screen renderer on another thread switches the toolkit's context only between
        // our frames.
        const std::lock_guard frame_lock(imgui_lock());

        Frame frame;
        glfwGetWindowContentScale(window, &frame.native_pixels_per_point, &scale_y);
        if (!(frame.native_pixels_per_point > 0.0f)) frame.native_pixels_per_point = 1.0f;
        const float pixels_per_point = frame.native_pixels_per_point * zoom_factor();
        // A frame is made again before it is shown when its text asked for what the font atlas
        // did not hold yet (a size, a character of a block not built): the atlas is rebuilt in
        // between. The window's first frame is always made twice: ImGui measures the windows
        // that size themselves (the About window) in a hidden first frame.
        for (int pass = 0;; ++pass) {
            scheduler.begin_frame();
            frame_keys().begin_frame();
            input_state.pressed_since_frame.clear();
            // The style and the font atlas change between frames only; the renderer makes the
            // atlas texture on its first frame, and again whenever the atlas was rebuilt after.
            const bool atlas_rebuilt = prepare_frame(pixels_per_point);
            if (atlas_rebuilt && renderer_started) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            ImGui_ImplOpenGL3_NewFrame();
            renderer_started = true;
            ImGui_ImplGlfw_NewFrame();
            // A frame made again follows the previous one closely; ImGui needs time to pass.
            if (!(io.DeltaTime > 0.0f)) io.DeltaTime = MIN_FRAME_TIME_S;
            use_points(window, io, pixels_per_point);
            ImGui::NewFrame();
            app->update(frame);
            ImGui::Render();
            const bool again =
                (first_frame && pass == 0) || remake_for_fonts(*ImGui::GetDrawData(), pass);
            if (!again) break;
        }
        first_frame = false;
        probe::end_frame(pixels_per_point);

        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(window, &fb_w, &fb_h);
        const Rgba clear = app->clear_color();
        glViewport(0, 0, fb_w, fb_h);
        glClearColor(clear.r, clear.g, clear.b, clear.a);
        glClear(GL_COLOR_BUFFER_BIT);
        {
            // Kept meshes draw from their buffers on this context.
            const KeptMeshGl kept(gl::window_api());
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        glfwSwapBuffers(window);

        // The short presses ImGui has now seen for one frame are released.
        for (const auto& r : input_state.deferred_releases) {
            ImGui_ImplGlfw_KeyCallback(window, r.key, r.scancode, GLFW_RELEASE, r.mods);
        }
        if (!input_state.deferred_releases.empty()) {
            input_state.deferred_releases.clear();
            frames_left = std::max(frames_left, 1);
        }
        if (window_appeared()) frames_left = std::max(frames_left, 1);
        if (io.WantTextInput) request_repaint_after(CARET_BLINK_S);
        if (frame.close_requested) glfwSetWindowShouldClose(window, GLFW_TRUE);
    }

    app.reset();
    set_repaint_waker({});
    // The context's textures go while their GL context is still current.
    set_texture_backend(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace platform
