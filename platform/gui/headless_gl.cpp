/*
 * Opens a core-profile OpenGL context through EGL with no window or surface, and counts the live
 * ones so that the display they share is terminated with the last. create runs its checks in order
 * and turns the first that fails into a translated Failure naming it. On success the context is
 * current on the calling thread and its version has been read back. The count changes only under
 * display_mutex, in create and in the destructor.
 */
#include "headless_gl.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

#include "base/i18n.hpp"

namespace platform {

namespace {

// Matches a whole space-separated word, since one extension's name can be the start of another's.
// For EGL_A in "EGL_AB EGL_A", the hit at 0 is followed by B and refused, the search resumes at 5,
// and the hit at 7 ends the list and counts.
bool has_extension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// EGL hands every caller the same surfaceless display, and terminating it ends every context made
// on it: it is terminated only when the last of our contexts goes.
std::recursive_mutex display_mutex;
int live_contexts = 0;

// Call with display_mutex held, or another thread could add a context between the test and the
// termination.
void terminate_if_unused(EGLDisplay display) {
    if (live_contexts == 0) eglTerminate(display);
}

Failure no_context(const char* detail) {
    return fail(trf("Contexte OpenGL hors écran impossible : {}",
                    "Cannot make an off-screen OpenGL context: {}", detail));
}

void* egl_proc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

gl::ProcLoader egl_loader() { return &eglGetProcAddress; }

}  // namespace

Result<std::unique_ptr<HeadlessGl>> HeadlessGl::create(int major, int minor) {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_MESA_platform_surfaceless"))
        return no_context("EGL_MESA_platform_surfaceless");
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        egl_proc("eglGetPlatformDisplayEXT"));
    if (get_display == nullptr) return no_context("eglGetPlatformDisplayEXT");
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint egl_major = 0, egl_minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &egl_major, &egl_minor))
        return no_context("eglInitialize");
    std::lock_guard lock(display_mutex);
    // Until a context is counted, failures go through drop, which closes the display just
    // initialised unless another context still uses it.
    auto drop = [&](const char* why) {
        terminate_if_unused(display);
        return no_context(why);
    };
    if (!has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        return drop("EGL_KHR_surfaceless_context");
    if (!eglBindAPI(EGL_OPENGL_API)) return drop("eglBindAPI");
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,      EGL_RED_SIZE,    8,
                                     EGL_GREEN_SIZE,      8,               EGL_BLUE_SIZE,
                                     8,                   EGL_ALPHA_SIZE,  8,
                                     EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, config_attribs, &config, 1, &configs) || configs < 1)
        return drop("eglChooseConfig");
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      major,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      minor,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    if (context == EGL_NO_CONTEXT) return drop("eglCreateContext");
    // Counted before the object takes the handles, as its destructor takes one off once display_
    // is set.
    ++live_contexts;
    std::unique_ptr<HeadlessGl> gl(new HeadlessGl());
    gl->display_ = display;
    gl->context_ = context;
    // On failure gl is destroyed while the lock is still held, and its destructor locks
    // display_mutex again on this thread, which is why the mutex is recursive. That destructor
    // also ends an unused display, so drop is not called.
    if (!gl->make_current()) return no_context("eglMakeCurrent");
    // Needs the context current; the driver may give a later version than the one asked for.
    gl->version_ = gl::current_context_version();
    return gl;
}

HeadlessGl::~HeadlessGl() {
    if (display_ == nullptr) return;
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) release();
    eglDestroyContext(static_cast<EGLDisplay>(display_), static_cast<EGLContext>(context_));
    std::lock_guard lock(display_mutex);
    --live_contexts;
    terminate_if_unused(static_cast<EGLDisplay>(display_));
}

bool HeadlessGl::make_current() {
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void HeadlessGl::release() {
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   EGL_NO_CONTEXT);
}

const gl::Api* HeadlessGl::api() const { return gl::load_api(egl_loader()); }

}  // namespace platform
