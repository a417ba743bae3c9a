/*
 * Paints a studio layout into the live preview's draw list and, for the export, onto a headless
 * OpenGL target whose pixels are read back. Both go through one loop that turns data elements into
 * shapes and hands video elements, numbered among themselves, to a callback. An exported frame
 * becomes yuv420p either by being drawn whole and converted, or by passing a full-frame planar
 * picture through and blending the data elements over it. GUI painting runs under a process-wide
 * lock; the OpenGL drawing and read-back that follow run outside it, with the renderer's context
 * current.
 */
#include "studio/ui/rendu.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "base/i18n.hpp"
#include "platform/gui/draw_data_gl.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/imgui_lock.hpp"
#include "platform/gui/textures.hpp"
#include "theme.hpp"
#include "video_window/ui/video360_paint.hpp"
#include "video_window/video_window_state.hpp"
#include "vorl-video/nv12.hpp"
#include "widgets/paint.hpp"

namespace {

// The four bytes of a shape's colour are already multiplied by alpha, so they go through Color32
// and are not packed into an ImU32 directly.
ImU32 colour_of(const std::array<std::uint8_t, 4>& c) {
    return platform::to_imgui(platform::Color32::premultiplied(c[0], c[1], c[2], c[3]));
}

// The distance from the anchor to the left or top edge of a text of this extent: for 40 pixels, 0,
// -20 or -40.
float align_offset(StudioShape::Align a, float extent) {
    switch (a) {
        case StudioShape::Align::Min:
            return 0.0f;
        case StudioShape::Align::Center:
            return -extent * 0.5f;
        case StudioShape::Align::Max:
            return -extent;
    }
    return 0.0f;
}

// The painter's shapes from `from` (to the end unless `to` says) through the toolkit's draw list
// (straight-alpha vertex colours).
void emit(ImDrawList* list, const StudioShapes& shapes, std::size_t from = 0,
          std::size_t to = static_cast<std::size_t>(-1)) {
    // The default `to` is the largest size_t, so this turns it into the end of the list. A `from`
    // at or past the end draws nothing.
    to = std::min(to, shapes.shapes.size());
    for (std::size_t i = from; i < to; ++i) {
        const StudioShape& s = shapes.shapes[i];
        const ImU32 col = colour_of(s.colour);
        switch (s.kind) {
            case StudioShape::Kind::RoundedRect:
                list->AddRectFilled({s.x0, s.y0}, {s.x1, s.y1}, col, s.radius);
                break;
            // For both circle kinds, x0 and y0 are the centre, not a corner.
            case StudioShape::Kind::Circle:
                list->AddCircleFilled({s.x0, s.y0}, s.radius, col);
                break;
            case StudioShape::Kind::CircleStroke:
                // A segment count of 0 leaves it to ImGui to choose one from the radius.
                list->AddCircle({s.x0, s.y0}, s.radius, col, 0, s.width);
                break;
            case StudioShape::Kind::Line:
                list->AddLine({s.x0, s.y0}, {s.x1, s.y1}, col, s.width);
                break;
            case StudioShape::Kind::Polyline: {
                static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
                // A line needs two points. This also keeps the address below from being formed for
                // a polyline without points.
                if (s.count < 2) break;
                // ImVec2 and the point pairs are two floats each.
                const auto* pts = reinterpret_cast<const ImVec2*>(shapes.points.data() + s.first);
                // The points of all polylines lie in one array of the shape list; a shape holds
                // its first index and its count. Without the closed flag the last point is not
                // joined to the first.
                list->AddPolyline(pts, static_cast<int>(s.count), col, ImDrawFlags_None, s.width);
                break;
            }
            case StudioShape::Kind::Text: {
                // The negated comparison refuses a NaN size as well as zero and negative ones.
                if (s.text.empty() || !(s.font_size > 0.0f)) break;
                const platform::FontId id{s.font_size, s.mono
                                                           ? platform::FontFamily::monospace()
                                                           : platform::FontFamily::proportional()};
                const widgets::TextFont font = widgets::TextFont::of(id);
                // Measured first because the alignment needs the size: a text 40 wide centred on
                // x0 = 100 starts at 80.
                const ImVec2 size = widgets::measure(font, s.text);
                const ImVec2 pos{s.x0 + align_offset(s.align_x, size.x),
                                 s.y0 + align_offset(s.align_y, size.y)};
                widgets::paint_text(list, font, pos,
                                    platform::Color32::premultiplied(s.colour[0], s.colour[1],
                                                                     s.colour[2], s.colour[3]),
                                    s.text);
                break;
            }
        }
    }
}

// The order is left, top, right, bottom, which place_element, whole_pixels and the overlay
// rectangles share.
std::array<float, 4> as_array(const platform::Rect& r) {
    return {r.min.x, r.min.y, r.max.x, r.max.y};
}
platform::Rect as_rect(const std::array<float, 4>& r) { return {{r[0], r[1]}, {r[2], r[3]}}; }

// The texture coordinates come from both sizes, the picture's and the rectangle's, so they have to
// be found again whenever either changes.
void draw_cropped(ImDrawList* list, const platform::Rect& r, const StudioFlatTexture& t) {
    const auto uv = crop_uv(t.width, t.height, r.width(), r.height());
    list->AddImage(t.texture, r.min, r.max, {uv[0], uv[1]}, {uv[2], uv[3]}, IM_COL32_WHITE);
}

Studio360Request request_for(const ContenuVideo& v, const platform::Rect& r, std::size_t k,
                             Studio360State* state, const Quatf& orientation) {
    Studio360Request q;
    // May be null: the graphics card path uses only the angles, slot and aspect, while
    // paint_studio_360_view draws nothing without a state.
    q.state = state;
    q.orientation = orientation;
    q.slot = studio_view_slot(k);
    q.yaw = v.lacet;
    q.pitch = v.tangage;
    q.fov = v.champ;
    q.aspect = studio_view_aspect(r.width(), r.height());
    return q;
}

// The loop both feeds share: data elements painted, video elements handed to `video` with their
// rectangle and their index among video elements.
template <class VideoFn>
void element_loop(const platform::Painter& painter, const platform::Rect& area,
                  const MiseEnPage& layout, const StudioPaintContext& context, VideoFn&& video) {
    ImDrawList* list = painter.draw_list();
    // One shape list per element a thread, kept between frames: a steady frame takes its texts
    // and their room again.
    thread_local std::vector<StudioShapes> shapes;
    // Grows but never shrinks, and does so before the loop, because a resize inside it would move
    // the lists being filled.
    if (shapes.size() < layout.elements.size()) shapes.resize(layout.elements.size());
    // Counts video elements only. studio_copied_views, make_360_views and `in_target` number them
    // the same way, and a different count here would put a view in the wrong rectangle.
    std::size_t k = 0;
    for (std::size_t i = 0; i < layout.elements.size(); ++i) {
        const ElementPlan& e = layout.elements[i];
        const platform::Rect r = as_rect(place_element(as_array(area), e.cadre));
        // The true argument intersects with the clip already in force, so an element cannot paint
        // outside it either.
        list->PushClipRect(r.min, r.max, true);
        if (const auto* v = std::get_if<ContenuVideo>(&e.contenu.kind)) {
            // An early return in the callback leaves only the callback, so the clip pushed above
            // is still popped.
            video(r, *v, k++);
        } else {
            shapes[i].clear();
            studio_element_shapes(as_array(r), e.contenu, context, shapes[i]);
            emit(list, shapes[i]);
        }
        list->PopClipRect();
    }
}

}  // namespace

void paint_studio_layout(const platform::Painter& painter, const platform::Rect& rect,
                         const Contenu& contenu, const StudioPaintContext& context) {
    // One scratch list a thread: steady frames reuse its room.
    thread_local StudioShapes shapes;
    shapes.clear();
    studio_element_shapes(as_array(rect), contenu, context, shapes);
    emit(painter.draw_list(), shapes);
}

void paint_studio_360_view(ImDrawList* list, const platform::Rect& rect,
                           const Studio360Request& q) {
    // Without a state, or with a slot past the end of its array, nothing is drawn and the ground
    // under the view stays.
    if (!q.state || q.slot >= q.state->slots.size()) return;
    Studio360State& st = *q.state;
    // Held to the end of the function: the frames, the reprojection cache and the slots of the
    // state are all used below.
    const std::lock_guard guard(st.lock);
    if (!st.layout || st.frames.empty()) return;
    // The rectangle is in GUI units. The scale turns it into real pixels, so a high-density screen
    // gets a sharp picture.
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // The processor path works at no more than 1920 pixels across (the picture is scaled up).
    float px_w = std::max(1.0f, std::round(rect.width() * scale.x));
    float px_h = std::max(1.0f, std::round(rect.height() * scale.y));
    if (px_w > 1920.0f) {
        // The height follows the width to keep the shape: 2560 × 1440 becomes 1920 × 1080.
        px_h = std::max(1.0f, std::round(px_h * 1920.0f / px_w));
        px_w = 1920.0f;
    }
    const auto w = static_cast<std::uint32_t>(px_w),
               h = static_cast<std::uint32_t>(std::min(px_h, 1920.0f));
    Studio360Slot& slot = st.slots[q.slot];
    const std::array<float, 3> angles{q.yaw, q.pitch, q.fov};
    // The slot's picture is used again only when size, time, angles and orientation are all
    // unchanged. Anything new that alters the picture must join this test, or a stale view is
    // shown.
    const bool same = slot.valid && slot.texture && slot.width == w && slot.height == h &&
                      slot.time == st.time && slot.angles == angles &&
                      slot.orientation == q.orientation;
    if (!same) {
        RgbaImage img = reproject_360_cpu(st.cache, *st.layout, st.frames, w, h, std::nullopt,
                                          q.orientation, q.yaw, q.pitch, q.fov);
        platform::RgbaPixels px{static_cast<int>(img.width), static_cast<int>(img.height),
                                std::move(img.pixels)};
        auto& backend = platform::texture_backend();
        // The texture is updated in place only at the same size; otherwise, or when the update is
        // refused, a new one is made.
        if (!(slot.texture && slot.width == w && slot.height == h &&
              backend.update(static_cast<ImTextureID>(slot.texture.get()), px))) {
            slot.texture = platform::make_owned_texture(px);
        }
        slot.width = w;
        slot.height = h;
        slot.time = st.time;
        slot.angles = angles;
        slot.orientation = q.orientation;
        // If no texture could be made the slot stays invalid, so the next paint tries again even
        // with the same inputs.
        slot.valid = slot.texture != nullptr;
    }
    if (slot.texture) {
        list->AddImage(static_cast<ImTextureID>(slot.texture.get()), rect.min, rect.max);
    }
}

void studio_preview_paint(const platform::Painter& painter, const platform::Rect& area,
                          const MiseEnPage& layout, const StudioPaintContext& context,
                          const StudioVideoInputs& video) {
    ImDrawList* list = painter.draw_list();
    element_loop(painter, area, layout, context,
                 [&](const platform::Rect& r, const ContenuVideo& v, std::size_t k) {
                     // The first `in_target` video elements are already in the picture under this
                     // drawing; painting them again would cover it.
                     if (k < video.in_target) return;
                     // The sources go from the most finished to the least: a view made beforehand,
                     // then a reprojection on the processor, then the flat picture. With none of
                     // them the ground shows.
                     if (k < video.views.size() && video.views[k].texture) {
                         const StudioViewImage& view = video.views[k];
                         // A view drawn by OpenGL has its bottom row first, so its vertical
                         // coordinates are swapped to stand upright.
                         list->AddImage(view.texture, r.min, r.max,
                                        {0.0f, view.bottom_first ? 1.0f : 0.0f},
                                        {1.0f, view.bottom_first ? 0.0f : 1.0f});
                     } else if (video.spherical) {
                         paint_studio_360_view(
                             list, r, request_for(v, r, k, video.view360.get(), video.orientation));
                     } else if (video.flat && video.flat->texture) {
                         draw_cropped(list, r, *video.flat);
                     }
                 });
}

std::optional<StudioFlatTexture> preview_flat_texture(StudioPreviewVideo& preview,
                                                      const DecodedFrame* frame, double time) {
    // The kept texture with the size it was made at, not the size of the frame at hand.
    auto current = [&]() -> std::optional<StudioFlatTexture> {
        if (!preview.texture) return std::nullopt;
        return StudioFlatTexture{static_cast<ImTextureID>(preview.texture.get()), preview.width,
                                 preview.height};
    };
    // No frame means no picture, even if a texture is still kept from an earlier one.
    if (!frame) return std::nullopt;
    // Repaints at the same time stop here, before the costly NV12 conversion. The comparison is
    // exact because the time is a stored copy and not a computed value.
    if (preview.texture && preview.has_time && preview.time == time) return current();
    if (frame->width == 0 || frame->height == 0) return std::nullopt;
    platform::RgbaPixels px{static_cast<int>(frame->width), static_cast<int>(frame->height),
                            nv12_to_rgba(*frame)};
    auto& backend = platform::texture_backend();
    // The && order matters: the backend is asked to update only a texture that exists and has the
    // frame's size.
    const bool updated = preview.texture && preview.width == frame->width &&
                         preview.height == frame->height &&
                         backend.update(static_cast<ImTextureID>(preview.texture.get()), px);
    if (!updated) {
        std::shared_ptr<void> made = platform::make_owned_texture(px);
        // Not made: this repaint shows black, the texture keeps its picture and time.
        if (!made) return std::nullopt;
        preview.texture = std::move(made);
        preview.width = frame->width;
        preview.height = frame->height;
    }
    // Set only once the pixels are in the texture. A failure above leaves the old time, so the
    // next repaint converts and tries again.
    preview.time = time;
    preview.has_time = true;
    ++preview.uploads;
    return current();
}

void studio_preview(const platform::Painter& painter, const platform::Rect& area,
                    const MiseEnPage& layout, const StudioPaintContext& context,
                    VideoWindow* window) {
    ImDrawList* list = painter.draw_list();
    element_loop(
        painter, area, layout, context,
        [&](const platform::Rect& r, const ContenuVideo& v, std::size_t k) {
            // Without a video window there is no picture to show: a grey box with a centred word
            // marks the place.
            if (!window) {
                list->AddRectFilled(r.min, r.max, IM_COL32(40, 40, 40, 255));
                const std::string word(tr("vidéo", "video"));
                const widgets::TextFont font =
                    widgets::TextFont::of({14.0f, platform::FontFamily::proportional()});
                const ImVec2 size = widgets::measure(font, word);
                const ImVec2 c = r.center();
                widgets::paint_text(list, font, {c.x - size.x * 0.5f, c.y - size.y * 0.5f},
                                    platform::Color32::rgb(150, 150, 150), word);
                return;
            }
            // Laid under the picture first, so each return below that has nothing to draw leaves a
            // black rectangle.
            list->AddRectFilled(r.min, r.max, IM_COL32(0, 0, 0, 255));
            const LaneDecoder* d = window->decoder ? &*window->decoder : nullptr;
            // `step` is set only when there is a decoder, so code that has checked `step` may use
            // `d` freely.
            const TimeStep* step = d && d->shown ? &*d->shown : nullptr;
            StudioPreviewVideo& preview = window->studio_preview;
            if (window->spherical) {
                if (!step || step->frames.empty()) return;
                std::optional<Vec3f> vertical;
                // The vertical is passed only when levelling is on and gravity vectors were read.
                // If no orientation comes out, the identity quaternion leaves the view unturned.
                if (window->level && !d->gravity.vectors.empty()) vertical = d->gravity.mean;
                const Quatf orientation = view_orientation(vertical, window->mount_deg)
                                              .value_or(Quatf{1.0f, 0.0f, 0.0f, 0.0f});
                // On the graphics card with the video window's own 360 resources (its picture is
                // uploaded once per time for the window and the studio alike); else on the
                // processor.
                if (draw_video360(window->gpu, *d)) {
                    const Studio360Request q = request_for(v, r, k, nullptr, orientation);
                    paint_video360(
                        *window->gpu, *list, r.min, r.max,
                        Video360View{orientation, q.slot, q.yaw, q.pitch, q.fov, q.aspect});
                    return;
                }
                // The card path was refused, and the processor needs the layout of the 360 picture
                // to reproject it.
                if (!d->layout) return;
                // The frames are taken when the time changes, or the first time, so several video
                // elements in one repaint share them.
                if (!preview.view360->layout || preview.view360->time != step->time) {
                    take_360_frames(*preview.view360, *d->layout, step->frames, step->time);
                }
                paint_studio_360_view(list, r,
                                      request_for(v, r, k, preview.view360.get(), orientation));
                return;
            }
            const DecodedFrame* frame = step && !step->frames.empty() ? &step->frames[0] : nullptr;
            // The 0.0 given without a step is not used: the frame is null then, and
            // preview_flat_texture returns before it looks at the time.
            if (auto t = preview_flat_texture(preview, frame, step ? step->time : 0.0)) {
                draw_cropped(list, r, *t);
            }
        });
}

bool video_view_controls(bool enabled, float& lacet, float& tangage, float& champ) {
    bool changed = false;
    if (!enabled) ImGui::BeginDisabled();
    // EndTable may be called only when BeginTable returned true, so it stays inside this block.
    if (ImGui::BeginTable("studio_angle", 2)) {
        struct Row {
            const char* id;
            std::string_view fr, en;
            float* value;
            float lo, hi;
        };
        // Each row points at the caller's own float, so a drag writes straight into it.
        const Row rows[] = {{"##lacet", "Lacet", "Yaw", &lacet, kLacetMin, kLacetMax},
                            {"##tangage", "Tangage", "Pitch", &tangage, kTangageMin, kTangageMax},
                            {"##champ", "Champ", "Field of view", &champ, kChampMin, kChampMax}};
        for (const Row& row : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(std::string(tr(row.fr, row.en)).c_str());
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1.0f);
            // `|=` still draws the fields after one has changed; a short-circuiting || would skip
            // them for that frame. The clamp flag also covers values typed in by keyboard.
            changed |= ImGui::DragFloat(row.id, row.value, 0.5f, row.lo, row.hi, "%.1f\u00b0",
                                        ImGuiSliderFlags_AlwaysClamp);
        }
        ImGui::EndTable();
    }
    struct Aim {
        const char* id;
        std::string_view fr, en;
        float lacet;
    };
    const Aim aims[] = {{"front", "Avant", "Front", 0.0f},
                        {"right", "Droite", "Right", 90.0f},
                        {"rear", "Arrière", "Rear", 180.0f},
                        {"left", "Gauche", "Left", -90.0f}};
    bool first = true;
    for (const Aim& a : aims) {
        if (!first) ImGui::SameLine();
        first = false;
        ImGui::PushID(a.id);
        // Button is called before `enabled` is tested, so the buttons are drawn when disabled too.
        // An aim sets the yaw and levels the pitch but leaves the field of view: "Right" gives 90,
        // 0 and the same field.
        if (ImGui::Button(std::string(tr(a.fr, a.en)).c_str()) && enabled) {
            lacet = a.lacet;
            tangage = 0.0f;
            changed = true;
        }
        ImGui::PopID();
    }
    if (!enabled) ImGui::EndDisabled();
    return changed && enabled;
}

// ---- The export's frame renderer ------------------------------------------------------------

// One picture made for a video element before the frame: a texture of the renderer's context.
struct StudioViewTexture {
    // 0 until size_texture makes it. Width and height are those of its present storage, which that
    // function compares to decide between a new allocation and an update.
    GLuint texture = 0;
    std::uint32_t width = 0, height = 0;
    bool bottom_first = false;
};

struct StudioRenderer::Gl {
    // Declared first so that it is destroyed last, after the members whose textures and programs
    // live in this context.
    std::unique_ptr<platform::HeadlessGl> context;
    const platform::gl::Api* api = nullptr;
    std::unique_ptr<platform::DrawDataGl> draw;
    // 0 means not made yet, which the destructor relies on. `target` stays attached to
    // `framebuffer`, while `views_framebuffer` is attached to one view texture after another.
    GLuint target = 0, framebuffer = 0, views_framebuffer = 0, flat = 0;
    std::uint32_t flat_width = 0, flat_height = 0;
    std::shared_ptr<Video360Gpu> gpu;  // the 360 views on the card, as the preview's
    // `views` owns the textures from frame to frame; `images` says, under the same index, what the
    // painter may show this frame.
    std::vector<StudioViewTexture> views;
    std::vector<StudioViewImage> images;
    std::vector<std::uint8_t> turned;  // a picture's rows from the bottom, for the copy
    bool pack_invert = false;          // the driver reads back rows from the top itself
    FlatPicture planar_rgba;           // a planar picture made RGBA for the drawn road
    std::vector<std::uint8_t> rgba;    // a drawn frame on its way to yuv420p
    std::vector<std::uint8_t> patch;   // one overlay rectangle read back
    // Per data element, for the planes' road: the shapes of its last frame, and the leading
    // shapes that stayed the same drawn once into `kept_patch` (premultiplied RGBA over the
    // element's overlay rectangle), laid under the shapes drawn each frame.
    struct Layer {
        // `last` holds the shapes of the latest frame, `kept` the leading ones drawn into the
        // patch, and `now` is the scratch list swapped with `last`, so that neither gives up its
        // room.
        StudioShapes last, kept, now;
        std::vector<std::uint8_t> kept_patch;
        Yuv420pOverlay kept_overlay;  // `kept_patch` prepared for the planes
        // The patch is good only for the rectangle and place it was drawn at; lay_elements drops
        // it when either changes.
        std::array<std::uint32_t, 4> rect{};
        std::array<float, 4> place{};
        bool has_last = false, has_kept = false;
        std::size_t from = 0;          // this frame's first shape drawn on the target
        std::array<float, 4> drawn{};  // the bounds of its vertices (empty when min > max)
        bool redraw = false;           // `kept` changed: drawn again this frame
    };
    std::vector<Layer> layers;
};

namespace {

std::string readback_error() {
    return std::string(
        tr("Lecture de l'image GPU impossible.", "Cannot read the GPU picture back."));
}

// Selects the renderer's GUI context for the scope (under the process-wide lock) and gives the
// previous one back after.
class GuiScope {
  public:
    // Members are initialised in declaration order, so the lock is held before the current context
    // is read. On the way out the destructor's body gives the context back before the lock is
    // released.
    explicit GuiScope(ImGuiContext* context)
        : lock_(platform::imgui_lock()), previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~GuiScope() { ImGui::SetCurrentContext(previous_); }
    GuiScope(const GuiScope&) = delete;
    GuiScope& operator=(const GuiScope&) = delete;

  private:
    // The mutex is recursive, so a scope may open inside another on the same thread.
    std::lock_guard<std::recursive_mutex> lock_;
    ImGuiContext* previous_;
};

// A texture of `w` × `h` RGBA pixels (linear filtering, clamped edges), made or resized.
void size_texture(GLuint& texture, std::uint32_t& width, std::uint32_t& height, std::uint32_t w,
                  std::uint32_t h, const void* pixels) {
    if (!texture) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Both unpack settings belong to the context and may have been changed by other uploads; rows
    // here follow each other without a gap.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // New storage only when the size changes. At the same size, null pixels leave the texture as
    // it is, which suits one that is about to be drawn into.
    if (width != w || height != h) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                     0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        width = w;
        height = h;
    } else if (pixels) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                        GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
}

// A rectangle's whole-pixel bounds, when each side lies within a thousandth of a pixel.
std::optional<std::array<std::int64_t, 4>> whole_pixels(const std::array<float, 4>& r) {
    std::array<std::int64_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Rounding first absorbs small float errors from the placement: 1919.9999 counts as 1920,
        // while 960.5 gives nothing.
        const double v = std::round(static_cast<double>(r[i]));
        // Written as a negated test so that NaN and infinity, whose difference is NaN, are refused
        // before the cast to an integer.
        if (!(std::abs(static_cast<double>(r[i]) - v) < 1e-3)) return std::nullopt;
        out[i] = static_cast<std::int64_t>(v);
    }
    return out;
}

// The pixel size a view is made at: the rectangle's, at least 1.
std::array<std::uint32_t, 2> view_pixels(const std::array<float, 4>& r) {
    // A side of 0.3 pixel rounds to 0 and is raised to 1, since a texture of no size could not be
    // drawn into.
    const auto side = [](float a, float b) {
        return static_cast<std::uint32_t>(std::clamp(std::round(b - a), 1.0f, 8192.0f));
    };
    return {side(r[0], r[2]), side(r[1], r[3])};
}

}  // namespace

// Counts the leading video elements that a plain pixel copy can show: whole-pixel rectangles
// inside the area and exactly the picture's size, so without scaling.
std::size_t studio_copied_views(const MiseEnPage& layout, std::uint32_t width, std::uint32_t height,
                                float area_width, float area_height) {
    const std::array<float, 4> area{0.0f, 0.0f, area_width, area_height};
    std::size_t n = 0;
    for (const ElementPlan& e : layout.elements) {
        // Stops at the first data element. A later video has to cover it, and a copy made before
        // the drawing would end up underneath. Video, gauge, video therefore counts 1 at most.
        if (!std::holds_alternative<ContenuVideo>(e.contenu.kind)) break;
        const auto px = whole_pixels(place_element(area, e.cadre));
        // Sizes must match to the pixel: a 1920 × 1080 picture in a 960 × 540 rectangle needs
        // scaling, so it is left to the textured drawing.
        if (!px || (*px)[0] < 0 || (*px)[1] < 0 || (*px)[2] > area_width ||
            (*px)[3] > area_height || (*px)[2] - (*px)[0] != width ||
            (*px)[3] - (*px)[1] != height) {
            break;
        }
        ++n;
    }
    return n;
}

Result<std::vector<std::uint8_t>> finish_readback(const std::uint8_t* mapped, std::size_t size,
                                                  std::size_t stride, std::uint32_t width,
                                                  std::uint32_t height) {
    // A null mapping is a read-back that failed. unpad_rows then drops the padding between
    // `stride` and the row's own bytes.
    if (!mapped) return fail(readback_error());
    std::vector<std::uint8_t> out;
    if (!unpad_rows({mapped, size}, stride, width, height, out)) return fail(readback_error());
    return out;
}

Result<std::unique_ptr<StudioRenderer>> StudioRenderer::create(std::uint32_t width,
                                                               std::uint32_t height) {
    const std::string cannot(tr("Rendu de l'export impossible : ", "Cannot render the export: "));
    if (width == 0 || height == 0 || width > 8192 || height > 8192) {
        return fail(cannot + rfmt("{} × {}", width, height));
    }
    auto context = platform::HeadlessGl::create(3, 3);
    if (!context) return fail(cannot + context.error());
    // Owned from here on, so a failed step below returns through the destructor, which tests each
    // part before freeing it.
    std::unique_ptr<StudioRenderer> r(new StudioRenderer());
    r->gl_ = std::make_unique<Gl>();
    Gl& gl = *r->gl_;
    gl.context = std::move(context.value());
    if (!gl.context->make_current()) return fail(cannot + "EGL");
    gl.api = gl.context->api();
    const platform::gl::Api* a = gl.api;
    // These entry points are called without further checks below, so a context lacking one is
    // turned down here.
    if (!a || !a->GenFramebuffers || !a->BindFramebuffer || !a->FramebufferTexture2D ||
        !a->CheckFramebufferStatus) {
        return fail(cannot + "OpenGL 3.3");
    }
    r->width_ = width;
    r->height_ = height;
    r->stride_ = readback_stride(width);

    // Both start at 0, which makes size_texture allocate. The renderer keeps its size in width_
    // and height_, so these are not needed afterwards.
    std::uint32_t tw = 0, th = 0;
    size_texture(gl.target, tw, th, width, height, nullptr);
    a->GenFramebuffers(1, &gl.framebuffer);
    a->BindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    a->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.target, 0);
    if (a->CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return fail(cannot + "framebuffer");
    }
    a->BindFramebuffer(GL_FRAMEBUFFER, 0);
    a->GenFramebuffers(1, &gl.views_framebuffer);
    // Mesa reads the target back from its top row when asked (GL_MESA_pack_invert): the export
    // then needs no turning of its own.
    constexpr GLenum kPackInvert = 0x8758;
    // Empties the queue of older errors, so that the test after the next call speaks of that call
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(kPackInvert, GL_TRUE);
    // A driver without the extension reports an error for the unknown setting, and read_rect then
    // turns the rows itself.
    gl.pack_invert = glGetError() == GL_NO_ERROR;
    // Put back at once: left on, it would turn every read in this context. read_rect switches it
    // on around its own read only.
    if (gl.pack_invert) glPixelStorei(kPackInvert, GL_FALSE);
    auto draw = platform::DrawDataGl::create(*a);
    if (!draw) return fail(cannot + draw.error());
    gl.draw = std::move(*draw);
    if (glGetError() != GL_NO_ERROR) return fail(cannot + "OpenGL");

    // Takes the lock and remembers the caller's context. The new context made current below is
    // therefore swapped back when this function returns.
    const GuiScope scope(nullptr);
    r->gui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(r->gui_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from reading or writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
    io.DisplayFramebufferScale = {1.0f, 1.0f};
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendRendererName = "studio_export";
    // Tells ImGui that the renderer honours vertex offsets, so one draw list may hold more
    // vertices than 16-bit indices can reach.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // Fonts and texture backend are set while the new GUI context is current; the destructor
    // clears the backend under that same context.
    platform::set_fonts(theme::fonts());
    platform::set_texture_backend(
        std::shared_ptr<platform::TextureBackend>(platform::gl_textures()));
    return r;
}

std::uint64_t StudioRenderer::font_builds() const {
    // The count is read with this renderer's GUI context selected, not the one the calling code
    // had.
    const GuiScope scope(gui_);
    return platform::font_rebuilds();
}

StudioRenderer::~StudioRenderer() {
    // OpenGL deletes names in the current context, so this must come before any texture goes.
    if (gl_ && gl_->context) gl_->context->make_current();
    if (gui_) {
        const GuiScope scope(gui_);
        // Textures made in this context go while its GL context is current.
        for (auto& s : view360_->slots) s.texture.reset();
        // Cleared after the slots' textures have gone and before the GUI context does, so the
        // backend is still there when they are released.
        platform::set_texture_backend(nullptr);
        ImGui::DestroyContext(gui_);
        // The destroyed context must not stay current; `scope` then gives back the one that was
        // selected before.
        ImGui::SetCurrentContext(nullptr);
    }
    if (gl_ && gl_->api) {
        const platform::gl::Api* a = gl_->api;
        // Both hold OpenGL objects, so they are reset here, while the context is current, and not
        // later by Gl's own destruction.
        gl_->gpu.reset();
        gl_->draw.reset();
        for (const StudioViewTexture& v : gl_->views) {
            if (v.texture) glDeleteTextures(1, &v.texture);
        }
        if (gl_->views_framebuffer && a->DeleteFramebuffers) {
            a->DeleteFramebuffers(1, &gl_->views_framebuffer);
        }
        if (gl_->framebuffer && a->DeleteFramebuffers) a->DeleteFramebuffers(1, &gl_->framebuffer);
        if (gl_->target) glDeleteTextures(1, &gl_->target);
        if (gl_->flat) glDeleteTextures(1, &gl_->flat);
        // Last, because every deletion above needs the context to be current.
        gl_->context->release();
    }
}

namespace {

// The 360 views of one frame, made before its drawing: each video element's view at its
// rectangle's pixel size, on the card through the preview's resources (draw_video360), else on
// the processor from the frames the state took.
void make_360_views(StudioRenderer::Gl& gl, Studio360State& state, const MiseEnPage& layout,
                    const SphericalPicture& sphere, const std::array<float, 4>& area) {
    const platform::gl::Api& a = *gl.api;
    // Tried once for the whole frame: the video elements all read the same picture and differ only
    // in their angles and size.
    const bool on_card = draw_video360(gl.gpu, gl.api, false, eac_geometry(sphere.layout),
                                       sphere.frames, sphere.time_s);
    // The layout is kept either way (counted when it changes); the frames only for the
    // processor.
    take_360_frames(state, sphere.layout,
                    on_card ? std::span<const DecodedFrame>() : std::span(sphere.frames),
                    sphere.time_s);
    // Goes up for video elements only, as in element_loop, so that images[k] is found under the
    // same number when painting.
    std::size_t k = 0;
    for (const ElementPlan& e : layout.elements) {
        const auto* v = std::get_if<ContenuVideo>(&e.contenu.kind);
        if (!v) continue;
        if (gl.views.size() <= k) gl.views.resize(k + 1);
        if (gl.images.size() <= k) gl.images.resize(k + 1);
        StudioViewTexture& view = gl.views[k];
        const std::array<float, 4> r = place_element(area, e.cadre);
        auto [w, h] = view_pixels(r);
        const std::uint32_t slot = studio_view_slot(k);
        // Emptied first, so a view that cannot be made this frame does not show the picture of an
        // earlier one.
        gl.images[k] = {};
        if (on_card) {
            size_texture(view.texture, view.width, view.height, w, h, nullptr);
            a.BindFramebuffer(GL_FRAMEBUFFER, gl.views_framebuffer);
            // The one framebuffer serves all views, so the texture has to be attached anew for
            // each.
            a.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   view.texture, 0);
            // A clear respects the scissor; one left on from earlier drawing would leave part of
            // the view uncleared.
            glDisable(GL_SCISSOR_TEST);
            glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            const Video360View aim{
                sphere.orientation, slot,     v->lacet,
                v->tangage,         v->champ, studio_view_aspect(r[2] - r[0], r[3] - r[1])};
            gl.gpu->renderer->draw(slot, pack_video360_globals(gl.gpu->geometry, aim, false),
                                   video360_yuv(gl.gpu->matrix));
            view.bottom_first = true;
        } else {
            if (state.frames.empty()) {
                // The number is used up even without a picture, or the views after it would shift
                // to other elements.
                ++k;
                continue;
            }
            // The processor works at no more than 1920 pixels across.
            if (w > 1920) {
                // The height is scaled by the old width, so it must be computed before `w` is
                // overwritten: 3840 × 2160 becomes 1920 × 1080.
                h = std::max<std::uint32_t>(
                    1,
                    static_cast<std::uint32_t>(std::lround(static_cast<double>(h) * 1920.0 / w)));
                w = 1920;
            }
            const RgbaImage img =
                reproject_360_cpu(state.cache, sphere.layout, state.frames, w, std::min(h, 1920u),
                                  std::nullopt, sphere.orientation, v->lacet, v->tangage, v->champ);
            size_texture(view.texture, view.width, view.height, img.width, img.height,
                         img.pixels.data());
            // A reprojected picture has its top row first, unlike one drawn into a framebuffer, so
            // the painter must not flip it.
            view.bottom_first = false;
        }
        gl.images[k] = {reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(view.texture)),
                        view.bottom_first};
        ++k;
    }
    a.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

// What the frame functions reach of the renderer.
struct StudioRenderAccess {
    // The frame's shapes, under the lock: the toolkit has one current context for the process.
    // The draw data stays with the renderer's own context, which no other thread uses.
    static const ImDrawData* shapes(StudioRenderer& renderer, const MiseEnPage& layout,
                                    const StudioPaintContext& context,
                                    const StudioVideoInputs& inputs) {
        // The black ground is the target's clearing.
        return frame(renderer, [&](const platform::Painter& painter, const platform::Rect& rect) {
            studio_preview_paint(painter, rect, layout, context, inputs);
        });
    }

    // One frame of the renderer's GUI context painted by `paint(painter, whole output)`.
    template <class Paint>
    static const ImDrawData* frame(StudioRenderer& renderer, Paint&& paint) {
        StudioRenderer::Gl& gl = *renderer.gl_;
        const std::uint32_t W = renderer.width_, H = renderer.height_;
        // Held for the painting only. The caller reads the returned draw data after the lock is
        // gone, which works because it belongs to the renderer's own context.
        const GuiScope scope(renderer.gui_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {static_cast<float>(W), static_cast<float>(H)};
        io.DisplayFramebufferScale = {1.0f, 1.0f};
        io.DeltaTime = 1.0f / 60.0f;
        // A layout's first frame may ask the atlas for sizes it lacks: the frame is made again
        // once with them, so the export draws the same glyphs as the preview.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // True when the atlas was rebuilt; its texture must then be uploaded before anything
            // is drawn with the new glyph positions.
            const bool rebuilt = platform::prepare_fonts(1.0f);
            if (rebuilt || !renderer.fonts_uploaded_) {
                unsigned char* pixels = nullptr;
                int fw = 0, fh = 0;
                io.Fonts->GetTexDataAsRGBA32(&pixels, &fw, &fh);
                io.Fonts->SetTexID(gl.draw->set_font_texture(pixels, fw, fh));
                renderer.fonts_uploaded_ = true;
            }
            // A steady frame is painted once: the second round finds nothing rebuilt and stops.
            // When the first painting asked for a new font size, the second round rebuilds,
            // uploads and paints again.
            if (attempt == 1 && !rebuilt) break;
            ImGui::NewFrame();
            const platform::Painter painter(ImGui::GetBackgroundDrawList());
            const platform::Rect rect{{0, 0}, {static_cast<float>(W), static_cast<float>(H)}};
            // May run twice for one frame, so `paint` must give the same result again and reset
            // anything it gathers.
            paint(painter, rect);
            ImGui::Render();
        }
        // Valid until the next NewFrame in this context, so a caller must render it before asking
        // for another frame.
        return ImGui::GetDrawData();
    }

    static StudioRenderer::Gl& gl(StudioRenderer& renderer) { return *renderer.gl_; }
    static std::shared_ptr<Studio360State> view360(StudioRenderer& renderer) {
        return renderer.view360_;
    }
};

namespace {

// Pixels [r[0], r[2]) × [r[1], r[3]) of the bound target, on an output `height` high counted from
// its top, into `dst`: rows from the top, 4 bytes a pixel, no gap.
void read_rect(StudioRenderer::Gl& gl, std::uint32_t height, const std::array<std::uint32_t, 4>& r,
               std::vector<std::uint8_t>& dst) {
    const std::uint32_t w = r[2] - r[0], h = r[3] - r[1];
    const std::size_t row = std::size_t{w} * 4;
    // May throw std::bad_alloc; the callers catch it, since they must also unbind the framebuffer.
    dst.resize(row * h);
    // OpenGL counts rows from the bottom: in an output 1080 high, rows 100 to 300 from the top
    // start at y = 1080 - 300 = 780.
    const GLint x = static_cast<GLint>(r[0]), y = static_cast<GLint>(height - r[3]);
    // RGBA rows are a multiple of 4 bytes long, so this alignment adds no padding and `dst` has no
    // gaps.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    constexpr GLenum kPackInvert = 0x8758;
    if (gl.pack_invert) {
        glPixelStorei(kPackInvert, GL_TRUE);
        glReadPixels(x, y, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                     GL_UNSIGNED_BYTE, dst.data());
        glPixelStorei(kPackInvert, GL_FALSE);
        return;
    }
    gl.turned.resize(dst.size());
    glReadPixels(x, y, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                 gl.turned.data());
    // The first row wanted is the last one read: with h = 200, row 0 comes from row 199.
    for (std::uint32_t k = 0; k < h; ++k) {
        std::memcpy(dst.data() + k * row, gl.turned.data() + (h - 1 - k) * row, row);
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> studio_render_frame(StudioRenderer& renderer,
                                                      const MiseEnPage& layout,
                                                      const ExportPicture& picture,
                                                      const StudioPaintContext& context) {
    std::vector<std::uint8_t> out;
    if (auto r = studio_render_frame(renderer, layout, picture, context, out); !r) {
        return fail(r.error());
    }
    return out;
}

Result<void> studio_render_frame(StudioRenderer& renderer, const MiseEnPage& layout,
                                 const ExportPicture& picture, const StudioPaintContext& context,
                                 std::vector<std::uint8_t>& out) {
    StudioRenderer::Gl& gl = *renderer.gl_;
    const platform::gl::Api& a = *gl.api;
    // Needed at each frame, because other code on this thread may have made another context
    // current since the last one.
    if (!gl.context->make_current()) return fail(readback_error());
    const std::uint32_t W = renderer.width_, H = renderer.height_;
    const std::array<float, 4> area{0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};

    // The pictures, outside the toolkit lock.
    StudioVideoInputs inputs;
    inputs.view360 = renderer.view360_;
    // Set only when at least one video element can take the picture by a plain copy; null means
    // that all go through textures or views.
    const FlatPicture* copied = nullptr;  // copied into the target for the first video elements
    const FlatPicture* flat = std::get_if<FlatPicture>(&picture);
    if (const auto* planar = std::get_if<PlanarPicture>(&picture)) {
        gl.planar_rgba.width = planar->frame.width;
        gl.planar_rgba.height = planar->frame.height;
        try {
            // Converted into a buffer that stays with the renderer, so a steady export does not
            // allocate an RGBA frame each time. From here on the picture is handled like a flat
            // one.
            yuv420p_to_rgba(planar->frame, gl.planar_rgba.rgba);
        } catch (const std::bad_alloc&) {
            return fail(readback_error());
        }
        flat = &gl.planar_rgba;
    }
    if (flat) {
        const std::size_t bytes = static_cast<std::size_t>(flat->width) * flat->height * 4;
        // A picture of another byte count than its size says (or none) shows black.
        const bool usable = flat->width > 0 && flat->height > 0 && flat->rgba.size() == bytes;
        if (usable) {
            inputs.in_target =
                studio_copied_views(layout, flat->width, flat->height, area[2], area[3]);
            if (inputs.in_target > 0) copied = flat;
            std::size_t videos = 0;
            for (const ElementPlan& e : layout.elements)
                videos += std::holds_alternative<ContenuVideo>(e.contenu.kind);
            // The other video elements draw it from a texture.
            if (videos > inputs.in_target) {
                size_texture(gl.flat, gl.flat_width, gl.flat_height, flat->width, flat->height,
                             flat->rgba.data());
                inputs.flat = StudioFlatTexture{
                    reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(gl.flat)),
                    gl.flat_width, gl.flat_height};
            }
        }
    } else if (const auto* sphere = std::get_if<SphericalPicture>(&picture)) {
        make_360_views(gl, *renderer.view360_, layout, *sphere, area);
        // Lets the painter fall back on the processor for a view that was not made. Without frames
        // there is nothing to reproject, and the views stay black.
        inputs.spherical = !sphere->frames.empty();
        inputs.orientation = sphere->orientation;
        inputs.views = gl.images;
    }

    const ImDrawData* data = StudioRenderAccess::shapes(renderer, layout, context, inputs);

    // The drawing and the read-back, outside the lock, as the toolkit's renderer draws (row 0 at
    // the bottom).
    a.BindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
    glDisable(GL_SCISSOR_TEST);
    // A first copied view over the whole frame leaves nothing of the clearing to show.
    if (!copied || copied->width != W || copied->height != H) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    try {
        if (copied) {
            const std::size_t row = static_cast<std::size_t>(copied->width) * 4;
            // The target's first row in memory is its bottom one, so the picture's rows are turned
            // before they are copied in.
            gl.turned.resize(copied->rgba.size());
            for (std::uint32_t y = 0; y < copied->height; ++y) {
                std::memcpy(gl.turned.data() + (copied->height - 1 - y) * row,
                            copied->rgba.data() + y * row, row);
            }
            // Writes straight into the target's texture, without blending or filtering, so these
            // pixels reach the output unchanged. It must come after the clear and before the
            // drawing that goes on top.
            glBindTexture(GL_TEXTURE_2D, gl.target);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            std::size_t k = 0;
            for (const ElementPlan& e : layout.elements) {
                if (k == inputs.in_target) break;
                // Has a value for sure: studio_copied_views accepted these same leading elements
                // against the same area.
                const auto px = whole_pixels(place_element(area, e.cadre));
                glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>((*px)[0]),
                                static_cast<GLint>(H - (*px)[3]),
                                static_cast<GLsizei>(copied->width),
                                static_cast<GLsizei>(copied->height), GL_RGBA, GL_UNSIGNED_BYTE,
                                gl.turned.data());
                ++k;
            }
        }
        if (data && data->Valid) gl.draw->render(*data);
        read_rect(gl, H, {0, 0, W, H}, out);
    } catch (const std::bad_alloc&) {
        a.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return fail(readback_error());
    }
    a.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // OpenGL collects its errors quietly, so one test after the read-back covers the uploads, the
    // drawing and the read.
    if (glGetError() != GL_NO_ERROR) return fail(readback_error());
    return ok();
}

namespace {

// An element's overlay rectangle: a pixel around its clip `r` (which the scissor takes whole),
// grown to even bounds and cut to the output; the whole output when `r` is not finite; nothing
// when outside.
std::optional<std::array<std::uint32_t, 4>> element_overlay_rect(const std::array<float, 4>& r,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height) {
    // 4:2:0 chroma has one sample for each 2 × 2 pixels, so a rectangle with odd bounds would
    // cover part of a chroma block.
    const auto even_down = [](std::int64_t v) { return v - (v & 1); };
    const auto even_up = [](std::int64_t v) { return v + (v & 1); };
    // The whole output stands unless all four sides are finite, since no bounds can be drawn from
    // an infinite or NaN side.
    std::array<std::int64_t, 4> px{0, 0, width, height};
    if (std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); })) {
        const auto at = [](float v, bool up) {
            // One pixel of margin is added on each side: 100.4 as a left edge gives 99, 200.2 as a
            // right edge gives 202. The clamp is done in double, so the integer cast cannot go out
            // of range.
            const double d = up ? std::ceil(double{v}) + 1.0 : std::floor(double{v}) - 1.0;
            return static_cast<std::int64_t>(std::clamp(d, -1.0, 16385.0));
        };
        px = {at(r[0], false), at(r[1], false), at(r[2], true), at(r[3], true)};
    }
    px[0] = even_down(std::clamp<std::int64_t>(px[0], 0, width));
    px[1] = even_down(std::clamp<std::int64_t>(px[1], 0, height));
    // Rounding up to even could pass an odd output width, so the output's own edge has the last
    // word.
    px[2] = std::min<std::int64_t>(even_up(std::clamp<std::int64_t>(px[2], 0, width)), width);
    px[3] = std::min<std::int64_t>(even_up(std::clamp<std::int64_t>(px[3], 0, height)), height);
    if (px[2] <= px[0] || px[3] <= px[1]) return std::nullopt;
    return std::array<std::uint32_t, 4>{
        static_cast<std::uint32_t>(px[0]), static_cast<std::uint32_t>(px[1]),
        static_cast<std::uint32_t>(px[2]), static_cast<std::uint32_t>(px[3])};
}

// Compared with studio_copied_views, it tells whether every video is a plain copy; given as
// `in_target`, it makes the painter skip them all.
std::size_t video_elements(const MiseEnPage& layout) {
    std::size_t n = 0;
    for (const ElementPlan& e : layout.elements)
        n += std::holds_alternative<ContenuVideo>(e.contenu.kind);
    return n;
}

}  // namespace

std::vector<std::array<std::uint32_t, 4>> studio_overlay_rects(const MiseEnPage& layout,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
    const std::array<float, 4> area{0.0f, 0.0f, static_cast<float>(width),
                                    static_cast<float>(height)};
    std::vector<std::array<std::int64_t, 4>> rects;
    for (const ElementPlan& e : layout.elements) {
        if (std::holds_alternative<ContenuVideo>(e.contenu.kind)) continue;
        if (auto px = element_overlay_rect(place_element(area, e.cadre), width, height)) {
            rects.push_back({(*px)[0], (*px)[1], (*px)[2], (*px)[3]});
        }
    }
    // Overlapping rectangles become their bounding box, until none overlap: each pixel is then
    // read back and laid over the picture once.
    for (bool merged = true; merged;) {
        merged = false;
        // Starts over after each merge, because the grown box may now reach a rectangle it missed.
        // Of (0,0,10,10), (8,8,20,20) and (18,0,30,9), the first two make (0,0,20,20), which then
        // takes in the third. Each merge removes a rectangle, so this ends.
        for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                auto& a = rects[i];
                const auto& b = rects[j];
                // Strict comparisons: rectangles that only share an edge have no pixel in common
                // and stay apart.
                if (a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]) {
                    a = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]),
                         std::max(a[3], b[3])};
                    // `j` is after `i`, so erasing it does not move the box that `a` refers to;
                    // `b` is not used again.
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    std::vector<std::array<std::uint32_t, 4>> out;
    out.reserve(rects.size());
    for (const auto& r : rects) {
        out.push_back({static_cast<std::uint32_t>(r[0]), static_cast<std::uint32_t>(r[1]),
                       static_cast<std::uint32_t>(r[2]), static_cast<std::uint32_t>(r[3])});
    }
    return out;
}

bool studio_passes_planes(const MiseEnPage& layout, const ExportPicture& picture,
                          std::uint32_t width, std::uint32_t height) {
    const auto* planar = std::get_if<PlanarPicture>(&picture);
    // Odd sizes are drawn instead, because the chroma blocks would not line up with the output's
    // edge.
    if (!planar || width % 2 != 0 || height % 2 != 0) return false;
    const DecodedFrame& f = planar->frame;
    // The byte count is checked too, since the planes are later handed on and written over as a
    // buffer of exactly this size.
    if (f.width != width || f.height != height || f.data.size() != yuv420p_bytes(width, height)) {
        return false;
    }
    const std::size_t copied = studio_copied_views(layout, width, height, static_cast<float>(width),
                                                   static_cast<float>(height));
    // The picture has the output's size, so a copied view covers all of it. Requiring every video
    // element to be one means that nothing but data elements is left to draw, and all of them lie
    // above the picture.
    return copied > 0 && copied == video_elements(layout);
}

namespace {
// Whether shape `x` of `a` and shape `y` of `b` draw the same (a polyline's points by value).
bool same_shape(const StudioShapes& a, const StudioShape& x, const StudioShapes& b,
                const StudioShape& y) {
    // `first` is not compared: a polyline may start at another index of its list and still have
    // the same points.
    if (x.kind != y.kind || x.colour != y.colour || x.x0 != y.x0 || x.y0 != y.y0 || x.x1 != y.x1 ||
        x.y1 != y.y1 || x.radius != y.radius || x.width != y.width || x.mono != y.mono ||
        x.font_size != y.font_size || x.align_x != y.align_x || x.align_y != y.align_y ||
        x.count != y.count || x.text != y.text) {
        return false;
    }
    if (x.kind != StudioShape::Kind::Polyline) return true;
    // The subtraction comes after its own check and avoids first + count, which could overflow.
    if (x.first > a.points.size() || a.points.size() - x.first < x.count ||
        y.first > b.points.size() || b.points.size() - y.first < y.count) {
        return false;
    }
    const auto from = a.points.begin() + static_cast<std::ptrdiff_t>(x.first);
    return std::equal(from, from + static_cast<std::ptrdiff_t>(x.count),
                      b.points.begin() + static_cast<std::ptrdiff_t>(y.first));
}

// How many leading shapes `a` and `b` share.
std::size_t common_prefix(const StudioShapes& a, const StudioShapes& b) {
    // Stops at the first difference, so A B C against A B D gives 2. Equal shapes further on do
    // not count, because the changed one has to be drawn between them in order.
    const std::size_t n = std::min(a.shapes.size(), b.shapes.size());
    std::size_t k = 0;
    while (k < n && same_shape(a, a.shapes[k], b, b.shapes[k])) ++k;
    return k;
}

// Each rectangle cleared to transparent on the bound target (rows from the top of an output
// `height` high).
void clear_rects(std::uint32_t height, std::span<const std::array<std::uint32_t, 4>> rects) {
    // The scissor limits each clear to its rectangle. The rest of the target keeps old pixels, so
    // only cleared rectangles may be read back.
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (const auto& r : rects) {
        // An empty rectangle gives a scissor of no size, which clears nothing, so lay_elements can
        // pass one without a test.
        glScissor(static_cast<GLint>(r[0]), static_cast<GLint>(height - r[3]),
                  static_cast<GLsizei>(r[2] - r[0]), static_cast<GLsizei>(r[3] - r[1]));
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

// The planes' road when no two data elements' rectangles overlap. An element's leading shapes
// that drew the same in its last frame (its ground, scale and labels, as a rule) are drawn once
// into a kept patch, prepared for the planes; each frame lays it over them and draws only the
// shapes after it, inside their vertices' bounds, laid over in turn. Nothing when rectangles
// overlap (their elements are then drawn together, in order).
std::optional<Result<void>> lay_elements(StudioRenderer& renderer, const MiseEnPage& layout,
                                         const StudioPaintContext& context,
                                         std::vector<std::uint8_t>& out, YuvMatrix matrix) {
    StudioRenderer::Gl& gl = StudioRenderAccess::gl(renderer);
    const std::uint32_t W = renderer.width(), H = renderer.height();
    const std::array<float, 4> area{0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};
    struct Item {
        const Contenu* contenu;
        std::array<float, 4> place;
        std::array<std::uint32_t, 4> rect;
    };
    // Kept a thread for its room only: the `contenu` pointers go into `layout`, so the list is
    // emptied at the start of every call.
    thread_local std::vector<Item> items;
    items.clear();
    for (const ElementPlan& e : layout.elements) {
        if (std::holds_alternative<ContenuVideo>(e.contenu.kind)) continue;
        const std::array<float, 4> place = place_element(area, e.cadre);
        // An element wholly outside the output gets no item, so items and layers are numbered
        // together but not like the layout's elements.
        if (auto r = element_overlay_rect(place, W, H)) items.push_back({&e.contenu, place, *r});
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const auto &a = items[i].rect, &b = items[j].rect;
            // Leaves before `out` or a layer is touched, so the caller can draw the same frame the
            // other way.
            if (a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]) return std::nullopt;
        }
    }
    try {
        if (gl.layers.size() != items.size()) gl.layers.resize(items.size());
        bool redraw = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            StudioRenderer::Gl::Layer& l = gl.layers[i];
            const Item& it = items[i];
            // Layers are matched by position alone. When another element has come to this number,
            // or this one has moved, the changed rectangle or place discards the old patch.
            if (!(l.has_last && l.rect == it.rect && l.place == it.place)) {
                l.has_last = l.has_kept = false;
            }
            l.now.clear();
            studio_element_shapes(it.place, *it.contenu, context, l.now);
            l.redraw = false;
            l.from = 0;
            // The patch stays good while all its shapes still lead the new list. One that changed
            // inside it makes the whole patch useless, since it holds them already blended
            // together.
            if (l.has_kept && l.kept.shapes.size() <= l.now.shapes.size() &&
                common_prefix(l.now, l.kept) == l.kept.shapes.size()) {
                l.from = l.kept.shapes.size();
            } else {
                l.has_kept = false;
                // An example with ten shapes of which the last two move: frame 1 has nothing to
                // compare and draws all ten, frame 2 finds eight in common and puts them in a
                // patch, and frame 3 finds the patch valid and draws only two.
                if (l.has_last) l.from = common_prefix(l.now, l.last);
                if (l.from > 0) {
                    // The shapes are cut to the common ones, but the points are copied whole, so
                    // the polylines' indices still hold.
                    l.kept = l.now;
                    l.kept.shapes.resize(l.from);
                    l.redraw = redraw = true;
                }
            }
            // From here `last` holds this frame's shapes, and the drawing below reads them there;
            // `now` holds the older ones until it is cleared.
            std::swap(l.last, l.now);
            l.has_last = true;
            l.rect = it.rect;
            l.place = it.place;
        }
        // If nothing is to be redrawn and no shape is fresh, the prepared patches are laid on the
        // processor and OpenGL is not used at all.
        const bool fresh = std::any_of(gl.layers.begin(), gl.layers.end(),
                                       [](const auto& l) { return l.from < l.last.shapes.size(); });
        const platform::gl::Api& a = *gl.api;
        if (redraw || fresh) {
            if (!gl.context->make_current()) return fail(readback_error());
            a.BindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
            glViewport(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
        }
        const auto clip = [](ImDrawList* list, const std::array<float, 4>& r) {
            list->PushClipRect({r[0], r[1]}, {r[2], r[3]}, true);
        };
        thread_local std::vector<std::array<std::uint32_t, 4>> regions;
        // The kept shapes go first and are read back at once, because the fresh shapes use the
        // same target and clear parts of it.
        if (redraw) {
            const ImDrawData* data = StudioRenderAccess::frame(
                renderer, [&](const platform::Painter& painter, const platform::Rect&) {
                    ImDrawList* list = painter.draw_list();
                    for (const auto& l : gl.layers) {
                        if (!l.redraw) continue;
                        clip(list, l.place);
                        emit(list, l.kept);
                        list->PopClipRect();
                    }
                });
            regions.clear();
            for (const auto& l : gl.layers) {
                if (l.redraw) regions.push_back(l.rect);
            }
            clear_rects(H, regions);
            if (data && data->Valid) gl.draw->render(*data);
            for (auto& l : gl.layers) {
                if (!l.redraw) continue;
                read_rect(gl, H, l.rect, l.kept_patch);
                // Marked only after the read-back, once the patch holds the pixels of `kept`.
                l.has_kept = true;
            }
        }
        if (fresh) {
            const ImDrawData* data = StudioRenderAccess::frame(
                renderer, [&](const platform::Painter& painter, const platform::Rect&) {
                    ImDrawList* list = painter.draw_list();
                    for (auto& l : gl.layers) {
                        // Reset inside the painting because frame() may paint twice; the bounds
                        // must come from the last attempt. Starting with min above max marks an
                        // element that added no vertices.
                        l.drawn = {INFINITY, INFINITY, -INFINITY, -INFINITY};
                        if (l.from >= l.last.shapes.size()) continue;
                        // Vertices from this index on belong to this element, so their bounds can
                        // be taken without knowing the shapes.
                        const int first = list->VtxBuffer.Size;
                        clip(list, l.place);
                        emit(list, l.last, l.from);
                        list->PopClipRect();
                        for (int v = first; v < list->VtxBuffer.Size; ++v) {
                            const ImVec2 p = list->VtxBuffer[v].pos;
                            l.drawn = {std::min(l.drawn[0], p.x), std::min(l.drawn[1], p.y),
                                       std::max(l.drawn[2], p.x), std::max(l.drawn[3], p.y)};
                        }
                    }
                });
            // Each element's fresh shapes cover no pixel outside their vertices' bounds (a
            // pixel of margin kept) and its rectangle.
            regions.clear();
            for (const auto& l : gl.layers) {
                std::array<std::uint32_t, 4> q{};
                if (l.drawn[0] <= l.drawn[2] && l.drawn[1] <= l.drawn[3]) {
                    const auto cut = [](float v, std::uint32_t lo, std::uint32_t hi) {
                        return static_cast<std::uint32_t>(
                            std::clamp(static_cast<double>(v), double(lo), double(hi)));
                    };
                    // For vertices from 100.3 to 149.6 this gives 99 to 151, and the step to even
                    // bounds makes it 98 to 152, never beyond the element's rectangle.
                    q = {cut(std::floor(l.drawn[0]) - 1.0f, l.rect[0], l.rect[2]),
                         cut(std::floor(l.drawn[1]) - 1.0f, l.rect[1], l.rect[3]),
                         cut(std::ceil(l.drawn[2]) + 1.0f, l.rect[0], l.rect[2]),
                         cut(std::ceil(l.drawn[3]) + 1.0f, l.rect[1], l.rect[3])};
                    // Even bounds for the chroma blocks (the rectangle's own are even).
                    q = {q[0] & ~1u, q[1] & ~1u, std::min(q[2] + (q[2] & 1u), l.rect[2]),
                         std::min(q[3] + (q[3] & 1u), l.rect[3])};
                    if (q[2] <= q[0] || q[3] <= q[1]) q = {};
                }
                // Added even when empty, so that regions[i] goes with gl.layers[i] in the last
                // loop.
                regions.push_back(q);
            }
            clear_rects(H, regions);
            if (data && data->Valid) gl.draw->render(*data);
        }
        // The kept shapes, then the fresh ones over them (laying one patch over the planes after
        // the other is laying them over each other first, within rounding).
        for (std::size_t i = 0; i < gl.layers.size(); ++i) {
            auto& l = gl.layers[i];
            if (l.has_kept) {
                const Yuv420pOverlay& o = l.kept_overlay;
                // Preparing the patch is repeated only when its pixels, the colour matrix or the
                // output size changed; otherwise last frame's result is laid as it is.
                if (l.redraw || o.matrix != matrix || o.width != W || o.height != H) {
                    const auto& r = l.rect;
                    prepare_yuv420p_overlay(W, H, l.kept_patch.data(), std::size_t{r[2] - r[0]} * 4,
                                            r[0], r[1], r[2] - r[0], r[3] - r[1], matrix,
                                            l.kept_overlay);
                }
                lay_yuv420p_overlay(out.data(), l.kept_overlay);
            }
            // `fresh` must be tested first: without a fresh pass, `regions` holds the redraw
            // pass's list or an older one, which does not match the layers by index.
            if (!fresh || regions[i][2] <= regions[i][0]) continue;
            const auto& q = regions[i];
            read_rect(gl, H, q, gl.patch);
            blend_over_yuv420p(out.data(), W, H, gl.patch.data(), std::size_t{q[2] - q[0]} * 4,
                               q[0], q[1], q[2] - q[0], q[3] - q[1], matrix);
        }
        if (redraw || fresh) {
            a.BindFramebuffer(GL_FRAMEBUFFER, 0);
            if (glGetError() != GL_NO_ERROR) return fail(readback_error());
        }
    } catch (const std::bad_alloc&) {
        // The layers may be half updated when memory runs out, so all are dropped and the next
        // frame builds them anew.
        gl.layers.clear();
        if (gl.api && gl.api->BindFramebuffer) gl.api->BindFramebuffer(GL_FRAMEBUFFER, 0);
        return fail(readback_error());
    }
    return ok();
}

}  // namespace

Result<void> studio_render_yuv(StudioRenderer& renderer, const MiseEnPage& layout,
                               ExportPicture& picture, const StudioPaintContext& context,
                               std::vector<std::uint8_t>& out, StudioYuvRoad road) {
    StudioRenderer::Gl& gl = StudioRenderAccess::gl(renderer);
    const std::uint32_t W = renderer.width(), H = renderer.height();
    // Used for a flat picture, which names no matrix. Otherwise the picture's own is taken, so
    // that the overlays are converted by the same rule as the pixels they lie on.
    YuvMatrix matrix = YuvMatrix::Bt709;
    if (const auto* planar = std::get_if<PlanarPicture>(&picture)) matrix = planar->frame.matrix;
    if (const auto* sphere = std::get_if<SphericalPicture>(&picture)) {
        if (!sphere->frames.empty()) matrix = sphere->frames.front().matrix;
    }
    // The drawn road can take any picture, at the cost of converting and reading back the whole
    // frame.
    if (road == StudioYuvRoad::Drawn || !studio_passes_planes(layout, picture, W, H)) {
        if (auto r = studio_render_frame(renderer, layout, picture, context, gl.rgba); !r) {
            return r;
        }
        try {
            rgba_to_yuv420p(gl.rgba.data(), W, H, matrix, out);
        } catch (const std::bad_alloc&) {
            return fail(readback_error());
        }
        return ok();
    }

    // The picture goes through as it is; the other elements are drawn on a clear target inside
    // their rectangles only, read back and laid over its planes.
    out.swap(std::get<PlanarPicture>(picture).frame.data);
    const std::vector<std::array<std::uint32_t, 4>> rects = studio_overlay_rects(layout, W, H);
    // No data element touches the output, so the untouched planes are already the finished frame.
    if (rects.empty()) return ok();
    // A value, success or failure, settles the frame. An empty optional means that data elements
    // overlap, and they are drawn together below.
    if (auto laid = lay_elements(renderer, layout, context, out, matrix)) return *laid;
    const platform::gl::Api& a = *gl.api;
    if (!gl.context->make_current()) return fail(readback_error());
    StudioVideoInputs inputs;
    inputs.view360 = StudioRenderAccess::view360(renderer);
    inputs.in_target = video_elements(layout);  // the picture is in the planes already
    const ImDrawData* data = StudioRenderAccess::shapes(renderer, layout, context, inputs);

    a.BindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
    // Cleared to transparent, so that pixels no shape touches leave the picture as it is when
    // blended.
    clear_rects(H, rects);
    try {
        if (data && data->Valid) gl.draw->render(*data);
        glDisable(GL_SCISSOR_TEST);
        for (const auto& r : rects) {
            const std::uint32_t w = r[2] - r[0], h = r[3] - r[1];
            const std::size_t row = std::size_t{w} * 4;
            read_rect(gl, H, r, gl.patch);
            // The rectangles were merged until none overlap, so no pixel is blended twice, which
            // would make half-transparent shapes too dense.
            blend_over_yuv420p(out.data(), W, H, gl.patch.data(), row, r[0], r[1], w, h, matrix);
        }
    } catch (const std::bad_alloc&) {
        a.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return fail(readback_error());
    }
    a.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return fail(readback_error());
    return ok();
}

Result<void> studio_prepare_frame(StudioRenderer& renderer, const MiseEnPage& layout,
                                  const StudioPaintContext& context) {
    StudioRenderer::Gl& gl = StudioRenderAccess::gl(renderer);
    if (!gl.context->make_current()) return fail(readback_error());
    // Both roads paint the data elements' shapes through the toolkit's frame, which grows the
    // atlas to the sizes they ask for; the draw data is dropped.
    StudioVideoInputs inputs;
    inputs.view360 = StudioRenderAccess::view360(renderer);
    // Counts all videos as already placed, so only data elements are painted, the ones whose texts
    // need glyphs.
    inputs.in_target = video_elements(layout);
    (void)StudioRenderAccess::shapes(renderer, layout, context, inputs);
    return ok();
}

namespace {

// Ties one renderer to one export request. Both calls build their paint context in the same way,
// so the glyph sizes asked for in `prepare` are those that `render` will use for the same time.
class StudioFrameRenderer final : public ExportFrameRenderer {
  public:
    StudioFrameRenderer(std::unique_ptr<StudioRenderer> renderer, const ExportRequest& request)
        : renderer_(std::move(renderer)), request_(request) {}

    Result<void> prepare(double session_time_s) override {
        return studio_prepare_frame(*renderer_, request_.layout, context_at(session_time_s));
    }
    // Takes the picture by non-const reference because studio_render_yuv may swap its planes out.
    Result<void> render(ExportPicture& picture, double session_time_s,
                        std::vector<std::uint8_t>& yuv_out) override {
        return studio_render_yuv(*renderer_, request_.layout, picture, context_at(session_time_s),
                                 yuv_out);
    }

  private:
    // Made anew for each call; the ranges and the session are pointers into the request, not
    // copies, so they hold only as long as it does.
    StudioPaintContext context_at(double session_time_s) const {
        StudioPaintContext context;
        context.outline = request_.track_outline;
        context.ranges = &request_.channel_ranges;
        // Null when the request has no session, and the elements are then painted without one.
        context.session = request_.session ? &*request_.session : nullptr;
        context.time = session_time_s;
        context.position = request_.position_channels;
        return context;
    }

    std::unique_ptr<StudioRenderer> renderer_;
    const ExportRequest& request_;  // outlives the renderer (see ExportRendererFactory)
};

}  // namespace

ExportRendererFactory studio_frame_renderers() {
    // Captures nothing, so each call stands alone and makes a renderer with its own OpenGL and GUI
    // contexts for the size asked.
    return [](std::uint32_t width, std::uint32_t height,
              const ExportRequest& request) -> Result<std::unique_ptr<ExportFrameRenderer>> {
        auto renderer = StudioRenderer::create(width, height);
        // The renderer's message is passed on unchanged; it already says that the export cannot be
        // rendered and which step failed.
        if (!renderer) return fail(renderer.error());
        return std::unique_ptr<ExportFrameRenderer>(
            std::make_unique<StudioFrameRenderer>(std::move(*renderer), request));
    };
}
