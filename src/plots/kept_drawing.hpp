// What a piece of a window's picture was last drawn as, kept so that a steady frame adds it to
// the draw list as it stands instead of drawing it again (plots/ui/kept_draw.hpp draws through
// it; the geometry lives in a platform::KeptMesh, made there).
#pragma once

#include <memory>

namespace platform {
class KeptMesh;
}

// The kept geometry of one drawing; `valid` false makes the next frame draw it again. A copy
// starts empty, so that two owners never share one drawing.
struct KeptDrawing {
    bool valid = false;
    std::shared_ptr<platform::KeptMesh> mesh;

    KeptDrawing() = default;
    KeptDrawing(const KeptDrawing&) {}
    KeptDrawing& operator=(const KeptDrawing& other) {
        if (this != &other) {
            valid = false;
            mesh.reset();
        }
        return *this;
    }
    KeptDrawing(KeptDrawing&&) noexcept = default;
    KeptDrawing& operator=(KeptDrawing&&) noexcept = default;
    ~KeptDrawing() = default;
};
