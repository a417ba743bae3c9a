// The studio's drawing: the painter of one data element, the element loop that places a layout
// over a picture (live in the studio preview, off screen in the export), the view controls of a
// video element, and the export's frame renderer (a window-less GUI context on its own GL
// context, read back as RGBA bytes).
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "platform/gui/painter.hpp"
#include "studio/export_picture.hpp"
#include "studio/export_run.hpp"
#include "studio/studio_file.hpp"
#include "studio/studio_paint.hpp"

struct VideoWindow;

// Paints one element (not a video element: nothing) in `rect`; the caller clips to `rect`.
void paint_studio_layout(const platform::Painter& painter, const platform::Rect& rect,
                         const Contenu& contenu, const StudioPaintContext& context);

// The video part of the export's element loop for one frame.
struct StudioFlatTexture {
    ImTextureID texture = nullptr;
    std::uint32_t width = 0, height = 0;
};
// A video element's picture made before the frame's drawing (the export's 360 views): its
// texture, and whether its rows run from the bottom (a picture drawn by the graphics card).
struct StudioViewImage {
    ImTextureID texture = nullptr;
    bool bottom_first = false;
};
struct StudioVideoInputs {
    bool spherical = false;
    Quatf orientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<Studio360State> view360;
    std::optional<StudioFlatTexture> flat;
    // The pictures made for the video elements, by their index among video elements; an element
    // with one is drawn from it (none: from the inputs above).
    std::span<const StudioViewImage> views;
    // The first video elements whose picture is already in the target (nothing is drawn for
    // them).
    std::size_t in_target = 0;
};

// One 360 view of a video element: what the GPU paint step of a 360 view takes.
struct Studio360Request {
    Studio360State* state = nullptr;
    Quatf orientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t slot = 0;
    float yaw = 0, pitch = 0, fov = 90;
    float aspect = 1;  // height / width
};
// A 360 view on the processor: the state's frames reprojected (reproject_360_cpu) at the
// rectangle's size in pixels (at most 1920 across) into the slot's texture, made again only when
// the time, angles, orientation or size change. The window's preview draws its 360 views on the
// graphics card with the video window's 360 resources when it can (draw_video360) and comes here
// otherwise; the export's renderer makes its views before the frame (on the card through the same
// resources, else on the processor) and hands them in as `views`.
void paint_studio_360_view(ImDrawList* list, const platform::Rect& rect,
                           const Studio360Request& request);

// The element loop of the export over `area`: data elements painted, video elements drawn from
// the inputs (360 view, flat picture cropped to fill, else nothing).
void studio_preview_paint(const platform::Painter& painter, const platform::Rect& area,
                          const MiseEnPage& layout, const StudioPaintContext& context,
                          const StudioVideoInputs& video);
// The element loop of the studio window's preview: video elements come from the video window
// (none: a grey placeholder each), 360 views on the graphics card when the window's context can.
void studio_preview(const platform::Painter& painter, const platform::Rect& area,
                    const MiseEnPage& layout, const StudioPaintContext& context,
                    VideoWindow* window);
// The preview's texture of a flat frame shown at `time`: loaded only when that time differs from
// the one it holds; a frame with a zero side leaves it as it was. The texture to draw, or none.
std::optional<StudioFlatTexture> preview_flat_texture(StudioPreviewVideo& preview,
                                                      const DecodedFrame* frame, double time);

// The view controls of a video element ("studio_angle"); greyed and inert when not enabled.
// True when a value changed.
bool video_view_controls(bool enabled, float& lacet, float& tangage, float& champ);

// The export's frame renderer, made and used on the export thread. Only the building of the
// frame's shapes holds the process-wide toolkit lock; the pictures, the 360 views, the drawing
// and the read-back run outside it, on the renderer's own GL context.
class StudioRenderer {
  public:
    // width × height pixels (1 to 8192 each) on a GL 3.3 context of its own; the error text when
    // that context, its target or its GUI renderer cannot be made.
    static Result<std::unique_ptr<StudioRenderer>> create(std::uint32_t width,
                                                          std::uint32_t height);
    ~StudioRenderer();
    StudioRenderer(const StudioRenderer&) = delete;
    StudioRenderer& operator=(const StudioRenderer&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Bytes per row of the read-back.
    std::size_t stride() const { return stride_; }
    const Studio360State& view360() const { return *view360_; }
    // How many times the GUI context's font atlas has been built (for tests and benchmarks).
    std::uint64_t font_builds() const;
    // The GL objects (rendu.cpp).
    struct Gl;

  private:
    StudioRenderer() = default;
    friend Result<void> studio_render_frame(StudioRenderer&, const MiseEnPage&,
                                            const ExportPicture&, const StudioPaintContext&,
                                            std::vector<std::uint8_t>&);
    friend struct StudioRenderAccess;
    std::unique_ptr<Gl> gl_;
    ImGuiContext* gui_ = nullptr;
    std::shared_ptr<Studio360State> view360_ = std::make_shared<Studio360State>();
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
    bool fonts_uploaded_ = false;
};

// One output frame: black, the picture and the layout over it, read back as width × height × 4
// bytes of RGBA from the top (a PlanarPicture made RGBA first); "Lecture de l'image GPU impossible." / "Cannot read the GPU
// picture back." when the read-back cannot be had.
Result<std::vector<std::uint8_t>> studio_render_frame(StudioRenderer& renderer,
                                                      const MiseEnPage& layout,
                                                      const ExportPicture& picture,
                                                      const StudioPaintContext& context);
// The same into `out`, resized to width × height × 4 and reusing its storage.
Result<void> studio_render_frame(StudioRenderer& renderer, const MiseEnPage& layout,
                                 const ExportPicture& picture, const StudioPaintContext& context,
                                 std::vector<std::uint8_t>& out);
// How many leading video elements of `layout` show a flat picture of `width` × `height` pixels
// one to one in an output of `area_width` × `area_height` (whole-pixel rectangle of that size):
// the export copies the picture into its target for them instead of drawing it.
std::size_t studio_copied_views(const MiseEnPage& layout, std::uint32_t width, std::uint32_t height,
                                float area_width, float area_height);

// The frame from a mapped read-back (null when it could not be mapped) of `stride` bytes a row,
// bottom row first; the read-back error text when it is null or short.
Result<std::vector<std::uint8_t>> finish_readback(const std::uint8_t* mapped, std::size_t size,
                                                  std::size_t stride, std::uint32_t width,
                                                  std::uint32_t height);

// How studio_render_yuv makes a frame: through the planes where it can, or always drawn whole as
// RGBA and converted (the road every frame took before, kept for pictures the planes cannot
// pass and as the reference the planes are held to).
enum class StudioYuvRoad : std::uint8_t { Planes, Drawn };
// Whether a picture goes through the planes: a PlanarPicture of the output's even size holding
// all its bytes, which the layout's video elements all show one to one over the whole frame
// (studio_copied_views).
bool studio_passes_planes(const MiseEnPage& layout, const ExportPicture& picture,
                          std::uint32_t width, std::uint32_t height);
// The rectangles of the layout's other elements in an output of width × height pixels, in
// pixels [x0, y0, x1, y1): each element's rectangle grown by a pixel, to even bounds within the
// output (an element placed at a non-finite position takes the whole output), overlapping ones
// joined into their bounding box, so that no two overlap.
std::vector<std::array<std::uint32_t, 4>> studio_overlay_rects(const MiseEnPage& layout,
                                                              std::uint32_t width,
                                                              std::uint32_t height);
// One output frame as yuv420p (yuv420p_bytes of the renderer's size, limited range, with the
// picture's colour matrix) into `out`. A picture that goes through the planes becomes the frame
// as it is (its buffer is taken); the other elements are drawn on a clear target inside their
// overlay rectangles only, read back and laid over it (blend_over_yuv420p), which gives the
// drawn road's pixels within rounding. Any other picture, or the Drawn road, is drawn whole by
// studio_render_frame and converted (rgba_to_yuv420p). Errors: studio_render_frame's.
Result<void> studio_render_yuv(StudioRenderer& renderer, const MiseEnPage& layout,
                               ExportPicture& picture, const StudioPaintContext& context,
                               std::vector<std::uint8_t>& out,
                               StudioYuvRoad road = StudioYuvRoad::Planes);

// Readies `renderer` for a first frame of `layout` at `context` without drawing one: the fonts'
// atlas made at the sizes the layout's elements draw and uploaded, as that frame would make them
// on its way. Frames made after it are the same bytes as without it. Error: the read-back's text
// when the renderer's GL context cannot be made current.
Result<void> studio_prepare_frame(StudioRenderer& renderer, const MiseEnPage& layout,
                                  const StudioPaintContext& context);

// The export's frame renderers: each run makes a StudioRenderer of its own (its own GL context,
// on the export thread) and draws every frame with studio_render_yuv, the request's layout and
// a paint context viewing the request's outline, ranges, session and position channels, handing
// yuv420p frames on.
ExportRendererFactory studio_frame_renderers();
