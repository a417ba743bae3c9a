// An OpenGL context with no window (EGL on Mesa's surfaceless platform): for off-screen rendering
// on a worker thread and for tests that read pixels back without a display.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "gl_api.hpp"

namespace platform {

class HeadlessGl {
  public:
    // A core-profile context of at least `major`.`minor`, or the reason it cannot be made (no EGL
    // display, no such version).
    static Result<std::unique_ptr<HeadlessGl>> create(int major, int minor);
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;

    // Makes the context current on the calling thread (no surface: draw into framebuffer objects).
    bool make_current();
    // Leaves no context current on the calling thread.
    void release();
    gl::Version version() const { return version_; }
    // The entry points through eglGetProcAddress; null when one is missing.
    const gl::Api* api() const;

  private:
    HeadlessGl() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    gl::Version version_;
};

}  // namespace platform
