/*
 * Draws a studio layout, either live in the window or into the frames of an export, through one
 * element loop and one shape painter so that both look alike. The loop places and clips each
 * element, turns data elements into shapes and hands video elements to a callback, which draws a
 * flat texture or a reprojected 360° view. The preview takes its pictures from the window's
 * decoder; the export gets them from its caller. An export first creates a renderer with its own
 * GL and ImGui contexts, then asks for frames one at a time; each is drawn off screen and read
 * back as bytes.
 */
#include "studio/rendu.hpp"

#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/i18n.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/imgui_lock.hpp"
#include "platform/gui/textures.hpp"
#include "theme.hpp"
#include "video_window_state.hpp"
#include "vorl-video/nv12.hpp"
#include "widgets/paint.hpp"

namespace {

// Shape colours carry red, green and blue already multiplied by alpha, so they go through to_imgui
// and not straight into a vertex colour.
ImU32 colour_of(const std::array<std::uint8_t, 4>& c) {
    return platform::to_imgui(platform::Color32::premultiplied(c[0], c[1], c[2], c[3]));
}

// The anchor is the text's left edge, middle or right edge. For a text 40 wide, Center gives -20,
// so an anchor at x = 100 starts the text at 80.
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

// The painter's shapes through the toolkit's draw list (straight-alpha vertex colours).
void emit(ImDrawList* list, const StudioShapes& shapes) {
    for (const StudioShape& s : shapes.shapes) {
        const ImU32 col = colour_of(s.colour);
        switch (s.kind) {
            case StudioShape::Kind::RoundedRect:
                // A rectangle uses both points as corners; the circles below use only the first,
                // as their centre.
                list->AddRectFilled({s.x0, s.y0}, {s.x1, s.y1}, col, s.radius);
                break;
            case StudioShape::Kind::Circle:
                list->AddCircleFilled({s.x0, s.y0}, s.radius, col);
                break;
            case StudioShape::Kind::CircleStroke:
                // A segment count of 0 lets ImGui choose one from the radius.
                list->AddCircle({s.x0, s.y0}, s.radius, col, 0, s.width);
                break;
            case StudioShape::Kind::Line:
                list->AddLine({s.x0, s.y0}, {s.x1, s.y1}, col, s.width);
                break;
            case StudioShape::Kind::Polyline: {
                static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
                // Fewer than two points make no segment.
                if (s.count < 2) break;
                // ImVec2 and the point pairs are two floats each.
                const auto* pts = reinterpret_cast<const ImVec2*>(shapes.points.data() + s.first);
                list->AddPolyline(pts, static_cast<int>(s.count), col, ImDrawFlags_None, s.width);
                break;
            }
            case StudioShape::Kind::Text: {
                // Written as a negated comparison so that a NaN font size is refused along with
                // zero and negative ones.
                if (s.text.empty() || !(s.font_size > 0.0f)) break;
                const platform::FontId id{s.font_size, s.mono
                                                           ? platform::FontFamily::monospace()
                                                           : platform::FontFamily::proportional()};
                const widgets::TextFont font = widgets::TextFont::of(id);
                // The text is measured with the font it is painted in; otherwise centred and
                // right-aligned labels would be off their anchor.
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

std::array<float, 4> as_array(const platform::Rect& r) {
    return {r.min.x, r.min.y, r.max.x, r.max.y};
}
platform::Rect as_rect(const std::array<float, 4>& r) { return {{r[0], r[1]}, {r[2], r[3]}}; }

// The cut is made in texture coordinates alone: the rectangle is filled whole, and crop_uv chooses
// the part of the picture from both sizes.
void draw_cropped(ImDrawList* list, const platform::Rect& r, const StudioFlatTexture& t) {
    const auto uv = crop_uv(t.width, t.height, r.width(), r.height());
    list->AddImage(t.texture, r.min, r.max, {uv[0], uv[1]}, {uv[2], uv[3]}, IM_COL32_WHITE);
}

// `k` is the element's index among the video elements. It picks the slot, so several 360° views in
// one layout each keep their own texture.
Studio360Request request_for(const ContenuVideo& v, const platform::Rect& r, std::size_t k,
                             Studio360State* state, const Quatf& orientation) {
    Studio360Request q;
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
    std::size_t k = 0;
    for (const ElementPlan& e : layout.elements) {
        const platform::Rect r = as_rect(place_element(as_array(area), e.cadre));
        // The clip is intersected with the one already in force, so an element cannot draw outside
        // its own rectangle or the caller's clip. Each push is matched by the pop at the end of
        // the turn.
        list->PushClipRect(r.min, r.max, true);
        if (const auto* v = std::get_if<ContenuVideo>(&e.contenu.kind)) {
            // The index grows on video elements only, so adding or moving a data element leaves
            // the slots of the views unchanged.
            video(r, *v, k++);
        } else {
            paint_studio_layout(painter, r, e.contenu, context);
        }
        list->PopClipRect();
    }
}

}  // namespace

void paint_studio_layout(const platform::Painter& painter, const platform::Rect& rect,
                         const Contenu& contenu, const StudioPaintContext& context) {
    // One scratch list a thread: steady frames reuse its room.
    thread_local StudioShapes shapes;
    // The list still holds the shapes of the element painted before on this thread.
    shapes.clear();
    studio_element_shapes(as_array(rect), contenu, context, shapes);
    emit(painter.draw_list(), shapes);
}

// Reprojects the frames on the processor into the slot's texture, and only when something that
// shapes the picture has changed; otherwise the stored texture is drawn again. Nothing is drawn
// without a state, a layout or frames, or for a slot past the last one.
void paint_studio_360_view(ImDrawList* list, const platform::Rect& rect,
                           const Studio360Request& q) {
    if (!q.state || q.slot >= q.state->slots.size()) return;
    Studio360State& st = *q.state;
    // Held to the end of the function, because the frames, the cache and the slot are all read or
    // written below.
    const std::lock_guard guard(st.lock);
    if (!st.layout || st.frames.empty()) return;
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // The processor path works at no more than 1920 pixels across (the picture is scaled up).
    float px_w = std::max(1.0f, std::round(rect.width() * scale.x));
    float px_h = std::max(1.0f, std::round(rect.height() * scale.y));
    // The height shrinks by the same factor: 3840 × 2160 becomes 1920 × 1080.
    if (px_w > 1920.0f) {
        px_h = std::max(1.0f, std::round(px_h * 1920.0f / px_w));
        px_w = 1920.0f;
    }
    // The height has its own cap, so a tall rectangle also stays within 1920 × 1920 pixels.
    const auto w = static_cast<std::uint32_t>(px_w),
               h = static_cast<std::uint32_t>(std::min(px_h, 1920.0f));
    Studio360Slot& slot = st.slots[q.slot];
    const std::array<float, 3> angles{q.yaw, q.pitch, q.fov};
    // Exact float comparison is enough here, as the values are stored copies of earlier requests.
    // Any difference costs one reprojection.
    const bool same = slot.valid && slot.texture && slot.width == w && slot.height == h &&
                      slot.time == st.time && slot.angles == angles &&
                      slot.orientation == q.orientation;
    if (!same) {
        RgbaImage img = reproject_360_cpu(st.cache, *st.layout, st.frames, w, h, std::nullopt,
                                          q.orientation, q.yaw, q.pitch, q.fov);
        platform::RgbaPixels px{static_cast<int>(img.width), static_cast<int>(img.height),
                                std::move(img.pixels)};
        auto& backend = platform::texture_backend();
        // The texture is rewritten in place while its size holds. A refused update falls through
        // to a new texture made from the same pixels.
        if (!(slot.texture && slot.width == w && slot.height == h &&
              backend.update(static_cast<ImTextureID>(slot.texture.get()), px))) {
            slot.texture = platform::make_owned_texture(px);
        }
        slot.width = w;
        slot.height = h;
        slot.time = st.time;
        slot.angles = angles;
        slot.orientation = q.orientation;
        // If no texture could be made, the slot stays invalid and the next paint tries again.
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
                     // The spherical flag wins over a flat texture. With neither picture available
                     // nothing is drawn, and the caller's background shows.
                     if (video.spherical) {
                         paint_studio_360_view(
                             list, r, request_for(v, r, k, video.view360.get(), video.orientation));
                     } else if (video.flat && video.flat->texture) {
                         draw_cropped(list, r, *video.flat);
                     }
                 });
}

// Converts and uploads a decoded frame once per time. When a layout has several flat video
// elements, the first one does the work and the others get the same texture back.
std::optional<StudioFlatTexture> preview_flat_texture(StudioPreviewVideo& preview,
                                                      const DecodedFrame* frame, double time) {
    auto current = [&]() -> std::optional<StudioFlatTexture> {
        if (!preview.texture) return std::nullopt;
        return StudioFlatTexture{static_cast<ImTextureID>(preview.texture.get()), preview.width,
                                 preview.height};
    };
    if (!frame) return std::nullopt;
    // Tested before the NV12 conversion, which would otherwise run on each repaint of a paused
    // video.
    if (preview.texture && preview.has_time && preview.time == time) return current();
    if (frame->width == 0 || frame->height == 0) return std::nullopt;
    platform::RgbaPixels px{static_cast<int>(frame->width), static_cast<int>(frame->height),
                            nv12_to_rgba(*frame)};
    auto& backend = platform::texture_backend();
    // An update in place needs equal dimensions; a new size always leads to a new texture.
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
    // The time is recorded only once the texture holds the picture, so a failed upload is tried
    // again at the next repaint.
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
            // Without a window there is no decoder to ask, so a grey box with a centred word marks
            // where the video will be.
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
            // Laid down first, so the element is black whenever one of the exits below finds no
            // frame to draw.
            list->AddRectFilled(r.min, r.max, IM_COL32(0, 0, 0, 255));
            const LaneDecoder* d = window->decoder ? &*window->decoder : nullptr;
            const TimeStep* step = d && d->shown ? &*d->shown : nullptr;
            StudioPreviewVideo& preview = window->studio_preview;
            if (window->spherical) {
                if (!step || !d->layout || step->frames.empty()) return;
                // The frames are handed over only when the shown time changes, so further views in
                // the same repaint share them.
                if (!preview.view360->layout || preview.view360->time != step->time) {
                    take_360_frames(*preview.view360, *d->layout, step->frames, step->time);
                }
                std::optional<Vec3f> vertical;
                // The vertical is given only with levelling on and gravity vectors present. If no
                // orientation comes back, the identity quaternion leaves the view unturned.
                if (window->level && !d->gravity.vectors.empty()) vertical = d->gravity.mean;
                const Quatf orientation = view_orientation(vertical, window->mount_deg)
                                              .value_or(Quatf{1.0f, 0.0f, 0.0f, 0.0f});
                paint_studio_360_view(list, r,
                                      request_for(v, r, k, preview.view360.get(), orientation));
                return;
            }
            const DecodedFrame* frame = step && !step->frames.empty() ? &step->frames[0] : nullptr;
            if (auto t = preview_flat_texture(preview, frame, step ? step->time : 0.0)) {
                draw_cropped(list, r, *t);
            }
        });
}

// Edits the three angles in place and reports whether one was touched. The widgets are still laid
// out when disabled, so the panel keeps its shape.
bool video_view_controls(bool enabled, float& lacet, float& tangage, float& champ) {
    bool changed = false;
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::BeginTable("studio_angle", 2)) {
        struct Row {
            const char* id;
            std::string_view fr, en;
            float* value;
            float lo, hi;
        };
        const Row rows[] = {{"##lacet", "Lacet", "Yaw", &lacet, kLacetMin, kLacetMax},
                            {"##tangage", "Tangage", "Pitch", &tangage, kTangageMin, kTangageMax},
                            {"##champ", "Champ", "Field of view", &champ, kChampMin, kChampMax}};
        for (const Row& row : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // A string_view need not end in a zero byte, so it is copied before being passed as a
            // C string.
            ImGui::TextUnformatted(std::string(tr(row.fr, row.en)).c_str());
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1.0f);
            // The |= still draws the rows after a changed one, which a short-circuiting || would
            // skip. AlwaysClamp holds typed values to the row's range as well as dragged ones.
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
        if (ImGui::Button(std::string(tr(a.fr, a.en)).c_str()) && enabled) {
            // An aim sets the yaw and levels the pitch but keeps the field of view, so "Right"
            // gives 90, 0 and the present field.
            lacet = a.lacet;
            tangage = 0.0f;
            changed = true;
        }
        ImGui::PopID();
    }
    if (!enabled) ImGui::EndDisabled();
    return changed && enabled;
}

// ---- The export's frame renderer
// -----------------------------------------------------------------

struct StudioRenderer::Gl {
    std::unique_ptr<platform::HeadlessGl> context;
    const platform::gl::Api* api = nullptr;
    // Zero means not made yet. The destructor relies on this to free a renderer whose creation
    // stopped half-way.
    GLuint target = 0, framebuffer = 0, readback = 0, flat = 0;
    // The size the flat texture's storage was allocated with, compared with each new picture to
    // choose between a reallocation and a plain update.
    std::uint32_t flat_width = 0, flat_height = 0;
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
    // Members are built in declaration order, so the lock is held before the current context is
    // read. On the way out the destructor body restores the context before the lock is released.
    explicit GuiScope(ImGuiContext* context)
        : lock_(platform::imgui_lock()), previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~GuiScope() { ImGui::SetCurrentContext(previous_); }
    GuiScope(const GuiScope&) = delete;
    GuiScope& operator=(const GuiScope&) = delete;

  private:
    // Must stay declared before `previous_`. The mutex is recursive, so a thread that already
    // holds it can open another scope.
    std::lock_guard<std::recursive_mutex> lock_;
    ImGuiContext* previous_;
};

}  // namespace

// Works on plain bytes and makes no GL call. A null mapping and rows that cannot be unpadded give
// the same error.
Result<std::vector<std::uint8_t>> finish_readback(const std::uint8_t* mapped, std::size_t size,
                                                  std::size_t stride, std::uint32_t width,
                                                  std::uint32_t height) {
    if (!mapped) return fail(readback_error());
    std::vector<std::uint8_t> out;
    if (!unpad_rows({mapped, size}, stride, width, height, out)) return fail(readback_error());
    return out;
}

// Once `r` exists, each failure simply returns: the destructor then frees whatever had been made
// so far.
Result<std::unique_ptr<StudioRenderer>> StudioRenderer::create(std::uint32_t width,
                                                               std::uint32_t height) {
    const std::string cannot(tr("Rendu de l'export impossible : ", "Cannot render the export: "));
    if (width == 0 || height == 0 || width > 8192 || height > 8192) {
        return fail(cannot + rfmt("{} × {}", width, height));
    }
    auto context = platform::HeadlessGl::create(3, 3);
    if (!context) return fail(cannot + context.error());
    std::unique_ptr<StudioRenderer> r(new StudioRenderer());
    r->gl_ = std::make_unique<Gl>();
    Gl& gl = *r->gl_;
    gl.context = std::move(context.value());
    // The GL calls below act on the thread's current context, so this has to succeed before the
    // first of them.
    if (!gl.context->make_current()) return fail(cannot + "EGL");
    gl.api = gl.context->api();
    const platform::gl::Api* a = gl.api;
    // Checked once here, so that studio_render_frame can call these entry points without testing
    // them.
    if (!a || !a->GenFramebuffers || !a->BindFramebuffer || !a->FramebufferTexture2D ||
        !a->CheckFramebufferStatus || !a->GenBuffers || !a->BindBuffer || !a->BufferData ||
        !a->MapBufferRange || !a->UnmapBuffer) {
        return fail(cannot + "OpenGL 3.3");
    }
    r->width_ = width;
    r->height_ = height;
    r->stride_ = readback_stride(width);

    glGenTextures(1, &gl.target);
    glBindTexture(GL_TEXTURE_2D, gl.target);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    a->GenFramebuffers(1, &gl.framebuffer);
    a->BindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    a->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.target, 0);
    if (a->CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return fail(cannot + "framebuffer");
    }
    a->BindFramebuffer(GL_FRAMEBUFFER, 0);
    a->GenBuffers(1, &gl.readback);
    a->BindBuffer(GL_PIXEL_PACK_BUFFER, gl.readback);
    // Sized for whole padded rows. studio_render_frame maps the same stride × height, so size and
    // stride must not change after this.
    a->BufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(r->stride_ * height), nullptr,
                  GL_STREAM_READ);
    a->BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return fail(cannot + "OpenGL");

    // The scope starts with no current context and puts the caller's back on return. It is
    // declared after `r`, so on failure it closes before the renderer is destroyed.
    const GuiScope scope(nullptr);
    r->gui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(r->gui_);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep this context from reading or writing ImGui's settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
    io.DisplayFramebufferScale = {1.0f, 1.0f};
    io.DeltaTime = 1.0f / 60.0f;
    // Fonts and texture backend are set while the new context is current, as the destructor clears
    // the backend under the same context.
    platform::set_fonts(theme::fonts());
    platform::set_texture_backend(
        std::shared_ptr<platform::TextureBackend>(platform::gl_textures()));
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail(cannot + "OpenGL 3.3");
    return r;
}

StudioRenderer::~StudioRenderer() {
    // Made current first, because the texture, backend and object deletions below all need the GL
    // context. It is released last.
    if (gl_ && gl_->context) gl_->context->make_current();
    if (gui_) {
        const GuiScope scope(gui_);
        // Textures made in this context go while its GL context is current.
        for (auto& s : view360_->slots) s.texture.reset();
        platform::set_texture_backend(nullptr);
        // The backend data pointer is set by a successful init. Shutting down without it would
        // trip ImGui's assertion, which matters when creation stopped before that point.
        if (gui_started_ || ImGui::GetIO().BackendRendererUserData) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(gui_);
        ImGui::SetCurrentContext(nullptr);
    }
    if (gl_ && gl_->api) {
        const platform::gl::Api* a = gl_->api;
        // The delete functions were not among those checked at creation, so they are tested here.
        if (gl_->readback && a->DeleteBuffers) a->DeleteBuffers(1, &gl_->readback);
        if (gl_->framebuffer && a->DeleteFramebuffers) a->DeleteFramebuffers(1, &gl_->framebuffer);
        if (gl_->target) glDeleteTextures(1, &gl_->target);
        if (gl_->flat) glDeleteTextures(1, &gl_->flat);
        gl_->context->release();
    }
}

// Uploads or hands over the picture, builds the ImGui frame, draws it into the off-screen target
// and copies the pixels out. The calling thread gets the renderer's GL context made current.
Result<std::vector<std::uint8_t>> studio_render_frame(StudioRenderer& renderer,
                                                      const MiseEnPage& layout,
                                                      const ExportPicture& picture,
                                                      const StudioPaintContext& context) {
    StudioRenderer::Gl& gl = *renderer.gl_;
    const platform::gl::Api& a = *gl.api;
    if (!gl.context->make_current()) return fail(readback_error());
    const std::uint32_t W = renderer.width_, H = renderer.height_;

    StudioVideoInputs inputs;
    inputs.view360 = renderer.view360_;
    if (const auto* flat = std::get_if<FlatPicture>(&picture)) {
        // The cast makes the product size_t before it can overflow 32 bits. A 1920 × 1080 picture
        // needs 8,294,400 bytes.
        const std::size_t bytes = static_cast<std::size_t>(flat->width) * flat->height * 4;
        // A picture of another byte count than its size says (or none) shows black.
        const bool usable = flat->width > 0 && flat->height > 0 && flat->rgba.size() == bytes;
        if (usable) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // Storage is allocated only for the first picture or a new size; frames of a steady
            // video take the cheaper sub-image path.
            if (!gl.flat || gl.flat_width != flat->width || gl.flat_height != flat->height) {
                if (!gl.flat) glGenTextures(1, &gl.flat);
                glBindTexture(GL_TEXTURE_2D, gl.flat);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(flat->width),
                             static_cast<GLsizei>(flat->height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             flat->rgba.data());
                gl.flat_width = flat->width;
                gl.flat_height = flat->height;
            } else {
                glBindTexture(GL_TEXTURE_2D, gl.flat);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(flat->width),
                                static_cast<GLsizei>(flat->height), GL_RGBA, GL_UNSIGNED_BYTE,
                                flat->rgba.data());
            }
        }
        if (usable && gl.flat) {
            inputs.flat = StudioFlatTexture{
                reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(gl.flat)), gl.flat_width,
                gl.flat_height};
        }
    } else if (const auto* sphere = std::get_if<SphericalPicture>(&picture)) {
        take_360_frames(*renderer.view360_, sphere->layout, sphere->frames, sphere->time_s);
        // With no frames the spherical flag stays off and no flat texture is set, so the video
        // elements come out black.
        inputs.spherical = !sphere->frames.empty();
        inputs.orientation = sphere->orientation;
    }

    {
        // The block ends before the read-back, so the process-wide GUI lock is not held while the
        // pixels are fetched.
        const GuiScope scope(renderer.gui_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {static_cast<float>(W), static_cast<float>(H)};
        io.DisplayFramebufferScale = {1.0f, 1.0f};
        io.DeltaTime = 1.0f / 60.0f;
        // A layout's first frame may ask the atlas for sizes it lacks: the frame is made again
        // once with them, so the export draws the same glyphs as the preview.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool rebuilt = platform::prepare_fonts(1.0f);
            // Before the first NewFrame the backend has no font texture to replace; it makes one
            // itself. After that, a rebuilt atlas needs its texture made anew.
            if (rebuilt && renderer.gui_started_) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            // The second pass runs only if the first one led to a rebuild. Otherwise the loop
            // stops here and the draw data of the first pass is used.
            if (attempt == 1 && !rebuilt) break;
            ImGui_ImplOpenGL3_NewFrame();
            renderer.gui_started_ = true;
            ImGui::NewFrame();
            // The background list can be drawn on without opening an ImGui window.
            const platform::Painter painter(ImGui::GetBackgroundDrawList());
            const platform::Rect area{{0, 0}, {static_cast<float>(W), static_cast<float>(H)}};
            painter.rect_filled(area, 0.0f, platform::Color32::rgb(0, 0, 0));
            studio_preview_paint(painter, area, layout, context, inputs);
            ImGui::Render();
        }
        a.BindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
        glViewport(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
        // glClear obeys the scissor box, so a leftover one would leave old pixels around it.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    // Rows padded to the stride, bottom row first, into the read-back buffer.
    a.BindBuffer(GL_PIXEL_PACK_BUFFER, gl.readback);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The row length counts pixels, not bytes: at 4 bytes each, a stride of 7680 is 1920.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(renderer.stride_ / 4));
    // With a pack buffer bound, the null pointer is an offset of 0 into it, not a memory address.
    glReadPixels(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H), GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    a.BindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::size_t size = renderer.stride_ * H;
    const auto* mapped = static_cast<const std::uint8_t*>(
        glGetError() == GL_NO_ERROR
            ? a.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size),
                               GL_MAP_READ_BIT)
            : nullptr);
    // Running out of memory is caught inside the lambda, so the buffer is still unmapped below.
    Result<std::vector<std::uint8_t>> out = [&]() -> Result<std::vector<std::uint8_t>> {
        try {
            return finish_readback(mapped, size, renderer.stride_, W, H);
        } catch (const std::bad_alloc&) {
            return fail(readback_error());
        }
    }();
    // A buffer whose contents were lost while mapped gives no frame either.
    if (mapped && a.UnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_FALSE && out) {
        out = fail(readback_error());
    }
    a.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return out;
}
