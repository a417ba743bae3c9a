// The GL objects that draw 360-degree views from NV12 pictures: the program, the luma (R8) and
// chroma (RG8) texture arrays with one layer per track, sixteen 352-byte uniform buffers, a
// linear sampler and an empty vertex array (the triangle comes from gl_VertexID).
//
// Use, on the thread whose GL context is current (the window's, or a HeadlessGl's):
//   1. create() once, with the shader texts (video360_vertex_glsl / video360_fragment_glsl);
//   2. upload() the NV12 pictures of the picture time on screen: once per time, however many
//      views draw it;
//   3. per view, paint() records a paint step into a draw list: it writes the view's uniform
//      block into its slot and draws, when the frame renders. The block is copied at paint(), so
//      views sharing a slot still draw their own direction. draw() does the same at once into
//      the current viewport (off-screen rendering, tests).
// The block and the colour coefficients come from pack_video360_globals / video360_yuv
// (src/video_window/video360_gpu.hpp); src/video_window/ui/video360_paint.hpp wraps all of this for a decoder.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gl_api.hpp"
#include "gl_paint.hpp"

namespace platform {

// One NV12 picture: width × height luma bytes then width × height / 2 bytes of U/V pairs. An
// empty one (no bytes or a zero side) stands for a track not decoded.
struct Nv12Picture {
    std::span<const std::uint8_t> bytes;
    std::uint32_t width = 0, height = 0;
};

class Video360Renderer : public std::enable_shared_from_this<Video360Renderer> {
  public:
    static constexpr std::size_t SLOTS = 16;
    static constexpr std::size_t BLOCK_FLOATS = 88;  // 352 bytes
    static constexpr std::size_t LAYERS = 2;

    // Compiles and links the program and makes the sampler and buffers; the reason when the GL
    // cannot (a shader error, an object not made). `target_srgb`: the framebuffer painted into
    // encodes sRGB on write (the block's sRGB flag should then be set).
    static Result<std::shared_ptr<Video360Renderer>> create(const gl::Api& gl,
                                                            std::string_view vertex,
                                                            std::string_view fragment,
                                                            bool target_srgb);
    ~Video360Renderer();
    Video360Renderer(const Video360Renderer&) = delete;
    Video360Renderer& operator=(const Video360Renderer&) = delete;

    // Brings the texture arrays to the size of the first non-empty picture (even sides, height
    // at least 2; pictures of another shape leave the arrays as they are) and, when `time`
    // differs from the last upload's, writes layer k from picture k when it has that size and
    // all its bytes; an empty picture leaves its layer. A size past GL_MAX_TEXTURE_SIZE or
    // arrays the driver cannot allocate leave no textures at all (has_textures() false) and are
    // not tried again at that size.
    void upload(std::span<const Nv12Picture> pictures, double time);
    bool has_textures() const { return luma_ != 0; }
    std::array<std::uint32_t, 2> texture_size() const { return size_; }
    // How many picture times were written to the textures, and layer writes in all.
    std::uint64_t uploads() const { return uploads_; }
    std::uint64_t layer_writes() const { return layer_writes_; }
    bool target_srgb() const { return srgb_; }

    // Records a paint step into `list` over [min, max] drawing with `block` through slot
    // min(slot, 15). `frame` is the caller's frame number (ImGui::GetFrameCount()): the steps of
    // an older frame are let go on the first paint of a new one. The renderer stays alive until
    // its steps have run. Nothing is drawn without textures.
    void paint(ImDrawList& list, ImVec2 min, ImVec2 max, std::uint32_t slot,
               const std::array<float, BLOCK_FLOATS>& block, const std::array<float, 4>& yuv,
               int frame);
    // Draws one view at once into the current framebuffer's viewport.
    void draw(std::uint32_t slot, const std::array<float, BLOCK_FLOATS>& block,
              const std::array<float, 4>& yuv);

  private:
    struct Step {
        std::shared_ptr<Video360Renderer> keep;
        std::array<float, BLOCK_FLOATS> block{};
        std::array<float, 4> yuv{};
        std::uint32_t slot = 0;
    };
    explicit Video360Renderer(const gl::Api& gl) : gl_(gl) {}
    static void run_step(void* user, const GlPaintArea& area);
    bool make_textures(std::uint32_t width, std::uint32_t height);
    void drop_textures();

    const gl::Api& gl_;
    bool srgb_ = false;
    GLuint program_ = 0, vao_ = 0, sampler_ = 0;
    GLint yuv_location_ = -1;
    std::array<GLuint, SLOTS> buffers_{};
    GLuint luma_ = 0, chroma_ = 0;
    std::array<std::uint32_t, 2> size_{0, 0};
    std::array<std::uint32_t, 2> refused_size_{0, 0};
    double last_time_ = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t uploads_ = 0, layer_writes_ = 0;
    std::vector<std::unique_ptr<Step>> steps_;
    std::size_t steps_used_ = 0;
    int steps_frame_ = -1;
};

}  // namespace platform
