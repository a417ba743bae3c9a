/*
 * Runs the 3D replay window. show_splat_window is the way in: it brings the path up to date, takes
 * in a model a load thread has finished, then has splat_window_view lay out the controls and paint
 * the scene. SplatWindow carries the state from frame to frame, and load threads hand their
 * results back through its channels. Within the view the georeference, ground, car and camera are
 * worked out in that order, because each can use the one before. GL work is only queued on the
 * draw list and runs when the frame renders, so a picture read for recording is picked up by a
 * later call.
 */
#include "scene3d/ui/render3d_window.hpp"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "widgets/buttons.hpp"
#include "scene3d/ui/view3d_window.hpp"
#include "scene3d/ui/mesh_gpu_paint.hpp"
#include "scene3d/ui/splat_gpu_paint.hpp"
#include "base/i18n.hpp"
#include "session/data.hpp"
#include "icons.hpp"
#include "scene3d/mesh_gpu.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/gl_paint.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/textures.hpp"
#include "scene3d/splat_gpu.hpp"
#include "theme.hpp"
#include "video_window/video_transport.hpp"
#include "widgets/common.hpp"

namespace {

using Clock = std::chrono::steady_clock;

ImU32 col(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return IM_COL32(r, g, b, a);
}

platform::Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return platform::Color32::rgb(r, g, b);
}

void same_line() { ImGui::SameLine(); }

// Wraps the row when the next item of `width` points would pass the window's right edge.
void wrap_before(float width) {
    // The content region is relative to the window while the cursor is in screen coordinates, so
    // the window's position is added before the two are compared.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

// snprintf cuts the text at 63 characters, so a huge value comes out shortened and cannot overrun
// the buffer.
std::string number_text(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return french_minus_sign(buf);
}

// std::thread throws when the system cannot start a thread, which becomes false here. The thread
// is detached and nobody joins it, so the body must own all it uses; start_model_load therefore
// captures the path and the sender by value.
bool spawn_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The test used when the window has no gpu_available function of its own.
bool window_gpu_available() { return platform::gl::window_api() != nullptr; }

// Borrowed pointers, either of which may be null. They hold only while the window keeps the same
// model, so they are taken afresh for each call and not stored.
LoadedModel loaded(const SplatWindow& w) { return {w.cloud.get(), w.mesh.get()}; }

// Points into the window's optional, so the result is good only until model_path is next assigned.
// Null means that no model has been installed.
const std::filesystem::path* model_file(const SplatWindow& w) {
    return w.model_path ? &*w.model_path : nullptr;
}

// Once a model is installed: the georeference chosen for it, the camera aimed.
void model_arrived(SplatWindow& w, const std::filesystem::path& path) {
    // Call this after the new cloud or mesh is stored in the window, since loaded(w) reads it. The
    // old georeference message goes before the choice is made, so that a message about the new
    // model is not wiped.
    w.geo.georef_message.clear();
    w.model_path = path;
    choose_georef_on_arrival(w.geo, path, loaded(w));
    w.geo.load_message.clear();
}

// The read-back step queued at the end of the view while recording: the view's pixels, rows
// turned top first.
void read_view_pixels(void* user, const platform::GlPaintArea& area) {
    auto* c = static_cast<ViewCapture*>(user);
    c->wanted = false;
    if (area.width <= 0 || area.height <= 0) return;
    const auto w = static_cast<std::uint32_t>(area.width);
    const auto h = static_cast<std::uint32_t>(area.height);
    try {
        // Four bytes a pixel: a view of 1280 by 720 takes 3,686,400 bytes. If the memory is
        // refused, ready is not set, so this picture is skipped and the recording goes on.
        c->rgba.resize(std::size_t{w} * h * 4);
    } catch (const std::bad_alloc&) {
        c->rgba.clear();
        return;
    }
    // Rows are written without padding, as the row length of width times 4 used below expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(area.x, area.y, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE,
                 c->rgba.data());
    const std::size_t row = std::size_t{w} * 4;
    // GL gives the bottom row first, so rows are swapped in pairs from the two ends. With a height
    // of 5, rows 0 and 4 then 1 and 3 change places, and row 2 stays.
    for (std::uint32_t y = 0; y < h / 2; ++y)
        std::swap_ranges(c->rgba.begin() + static_cast<long>(y * row),
                         c->rgba.begin() + static_cast<long>((y + 1) * row),
                         c->rgba.begin() + static_cast<long>((h - 1 - y) * row));
    c->width = w;
    c->height = h;
    // Set last, once the pixels and both sizes agree: splat_window_view takes the picture as soon
    // as it sees this flag.
    c->ready = true;
}

}  // namespace

// paint_mesh_pieces copies whole runs of vertices with memcpy on the strength of this match. If
// either struct gains, loses or moves a field, the build stops here.
static_assert(sizeof(PainterVertex) == sizeof(ImDrawVert) &&
                  offsetof(PainterVertex, x) == offsetof(ImDrawVert, pos) &&
                  offsetof(PainterVertex, u) == offsetof(ImDrawVert, uv) &&
                  offsetof(PainterVertex, rgba) == offsetof(ImDrawVert, col),
              "a painter vertex is laid out as the toolkit's");

// The pieces vector belongs to the caller, so its storage can serve again from one call to the
// next.
void paint_painter_mesh(ImDrawList& list, const PainterMesh& mesh, std::vector<MeshPiece>& pieces) {
    mesh_pieces(mesh, PAINT_CHUNK_VERTICES, pieces);
    paint_mesh_pieces(list, mesh, pieces);
}

// Appends the pieces to the list in one of two ways. A loose piece is a single triangle whose
// corners are fetched through the index list; any other piece is an unbroken run of vertices,
// copied whole, with its indices moved to where the run lands. The texture and blend set at the
// start are undone at the end, so what is drawn next gets the toolkit's own blend back.
void paint_mesh_pieces(ImDrawList& list, const PainterMesh& mesh,
                       std::span<const MeshPiece> pieces) {
    if (pieces.empty()) return;
    // The mesh's colours and its texture are premultiplied: blended as they are, the toolkit's
    // straight alpha would apply each splat's opacity and Gaussian twice.
    platform::begin_premultiplied_blend(list);
    list.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(mesh.texture)));
    auto vertex = [&](const PainterVertex& v) {
        list.PrimWriteVtx({v.x, v.y}, {v.u, v.v}, v.rgba);
    };
    for (const MeshPiece& p : pieces) {
        if (p.loose) {
            // Reserve first, read the base after: PrimReserve can open a new vertex offset and
            // restart _VtxCurrentIdx at 0 when 16-bit indices would run out. The base must also be
            // read before the vertices are written, because PrimWriteVtx advances the same
            // counter.
            list.PrimReserve(3, 3);
            const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
            for (std::uint64_t k = 0; k < 3; ++k) vertex(mesh.vertices[mesh.indices[p.index_first + k]]);
            for (ImDrawIdx k = 0; k < 3; ++k) list.PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
            continue;
        }
        // Makes room for the whole piece and sets the write pointers used below. As above, the
        // base is valid only when read after this call.
        list.PrimReserve(static_cast<int>(p.index_count), static_cast<int>(p.vertex_count));
        const auto base = static_cast<std::uint32_t>(list._VtxCurrentIdx);
        // The painter's vertex is the toolkit's, field for field: a piece is copied whole.
        std::memcpy(static_cast<void*>(list._VtxWritePtr), &mesh.vertices[p.vertex_first],
                    std::size_t{p.vertex_count} * sizeof(ImDrawVert));
        // The memcpy bypasses PrimWriteVtx, so the write pointer and the vertex counter are moved
        // on by hand. Without this the next piece would overwrite this one and its base would be
        // wrong.
        list._VtxWritePtr += p.vertex_count;
        list._VtxCurrentIdx += p.vertex_count;
        ImDrawIdx* idx = list._IdxWritePtr;
        const std::uint32_t* from = mesh.indices.data() + p.index_first;
        // Worked case: with base 10 and vertex_first 1000, shift is 4294966306, which stands for
        // -990 in 32 bits. A source index of 1003 plus shift wraps to 13, the fourth vertex of the
        // piece in the list.
        const std::uint32_t shift = base - p.vertex_first;  // wraps: the sum is the piece's index
        for (std::uint64_t k = 0; k < p.index_count; ++k)
            idx[k] = static_cast<ImDrawIdx>(from[k] + shift);
        // Moved on by exactly the index count reserved, so that the next primitive writes after
        // this piece.
        list._IdxWritePtr += p.index_count;
    }
    list.PopTextureID();
    platform::end_premultiplied_blend(list);
}

// Draws the processor-made splats from a kept copy of the geometry. The copy is made again only
// when the mesh's serial differs from the one held, so a steady view costs no copying. A mesh with
// no quads returns at once and leaves the kept copy as it was.
void paint_splat_mesh(ImDrawList& list, const SplatMesh& mesh, platform::KeptMesh& kept) {
    if (mesh.quads == 0) return;
    if (!kept.holds(mesh.serial)) {
        static_assert(sizeof(ImDrawIdx) == sizeof(std::uint16_t), "16-bit indices");
        // Both arrays get their final size before the runs below take their addresses, since a
        // resize may move the storage.
        platform::KeptMeshGeometry& g = kept.rewrite_recording(mesh.serial);
        g.vertices.resize(mesh.vertices.size());
        g.indices.resize(mesh.indices.size());
        // The lists copied in equal runs of bytes on the scoped workers.
        struct Run {
            unsigned char* to;
            const unsigned char* from;
            std::size_t bytes;
        };
        const Run runs[] = {{reinterpret_cast<unsigned char*>(g.vertices.data()),
                             reinterpret_cast<const unsigned char*>(mesh.vertices.data()),
                             mesh.vertices.size() * sizeof(PainterVertex)},
                            {reinterpret_cast<unsigned char*>(g.indices.data()),
                             reinterpret_cast<const unsigned char*>(mesh.indices.data()),
                             mesh.indices.size() * sizeof(ImDrawIdx)}};
        const std::size_t workers = splat_workers();
        // Worker c takes the bytes from bytes*c/workers up to bytes*(c+1)/workers. Ten bytes over
        // three workers give 0 to 3, 3 to 6 and 6 to 10: each end is the next start, so every byte
        // is copied once and by one worker. A cut may fall inside a vertex, which does not matter
        // to a plain byte copy. The lambda refers to locals, so the call must not return before
        // the workers are done.
        kept_workers_for(workers, [&](std::size_t c) {
            for (const Run& run : runs) {
                const std::size_t b = run.bytes * c / workers;
                const std::size_t e = run.bytes * (c + 1) / workers;
                std::memcpy(run.to + b, run.from + b, e - b);
            }
        });
        g.pieces.resize(mesh.pieces.size());
        for (std::size_t i = 0; i < mesh.pieces.size(); ++i)
            g.pieces[i] = {mesh.pieces[i].vertices, mesh.pieces[i].indices};
    }
    // Premultiplied colours and texture: blended as they are (see paint_mesh_pieces).
    platform::begin_premultiplied_blend(list);
    list.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(mesh.texture)));
    // Adds the kept geometry whether or not it was rewritten above; only the copying is skipped
    // for an unchanged serial.
    kept.add_to(&list);
    list.PopTextureID();
    platform::end_premultiplied_blend(list);
}

namespace {

// Mat3 is indexed by row then column, and the result by column then row: m[0][2] ends up in
// c[2][0]. Both paint requests take the model matrix in this form.
std::array<std::array<float, 3>, 3> columns_of(const Mat3& m) {
    std::array<std::array<float, 3>, 3> c{};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) c[j][i] = static_cast<float>(m[i][j]);
    return c;
}

// Narrows to the floats the paint requests hold. The arithmetic before this point stays in double.
std::array<float, 3> to_f(const Vec3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

constexpr double kPi = 3.14159265358979323846;

// Paints the overlay at the replay cursor: time and frame rate in the top corners, speed dial at
// the bottom left, g-g diagram at the bottom right. Positions are fixed offsets in points from the
// view's edges, and the shapes go to the painter's own list, so later calls cover earlier ones.
void paint_hud(const platform::Painter& painter, const SplatWindow& w, const SessionData& session,
               double cursor, const platform::Rect& r) {
    ImDrawList* list = painter.draw_list();
    const platform::FontId mono18{18.0f, platform::FontFamily::monospace()};
    painter.text({r.left() + 10.0f, r.top() + 8.0f}, platform::Align2::left_top(),
                 french_minus_sign(replay_time_text(cursor)), mono18, rgb(232, 238, 248));
    painter.text({r.right() - 10.0f, r.top() + 8.0f}, {platform::Align::Max, platform::Align::Min},
                 french_minus_sign(number_text(w.frame_rate, 0)) + " img/s",
                 platform::FontId{11.0f, platform::FontFamily::monospace()}, rgb(120, 120, 120));
    // Speed dial.
    const ImVec2 c{r.left() + 78.0f, r.bottom() - 96.0f};
    list->AddCircleFilled(c, 62.0f, col(11, 14, 19, 175), 48);
    // Gives the point of the dial at a speed and a radius. Screen y grows downwards, so a growing
    // angle turns clockwise.
    auto at = [&](double kmh, float radius) {
        const double a = dial_angle_deg(kmh) * kPi / 180.0;
        return ImVec2{c.x + radius * static_cast<float>(std::cos(a)),
                      c.y + radius * static_cast<float>(std::sin(a))};
    };
    // Seven ticks, at 0, 40, 80 and so on up to 240 km/h, drawn from radius 46 to 52.
    for (int v = 0; v <= 240; v += 40) list->AddLine(at(v, 46), at(v, 52), col(120, 120, 120), 1.5f);
    const double speed = hud_speed_kmh(session, w.path.smoothed, cursor);
    // The arc from 0 to the current speed is cut into 40 equal steps, hence 41 points. At 120 km/h
    // each step is 3 km/h; at 0 all the points fall together on the zero mark.
    ImVec2 arc[41];
    for (int j = 0; j <= 40; ++j) arc[j] = at(speed * j / 40.0, 50);
    list->AddPolyline(arc, 41, col(245, 166, 35), ImDrawFlags_None, 3.0f);
    painter.text({c.x, c.y - 4.0f}, platform::Align2::center_center(), number_text(speed, 0),
                 platform::FontId{24.0f, platform::FontFamily::monospace()}, rgb(232, 238, 248));
    painter.text({c.x, c.y + 16.0f}, platform::Align2::center_center(), "km/h",
                 platform::FontId{11.0f, platform::FontFamily::proportional()}, rgb(120, 120, 120));
    // G-G diagram.
    const ImVec2 g{r.right() - 84.0f, r.bottom() - 96.0f};
    list->AddCircleFilled(g, 64.32f, col(11, 14, 19, 175), 48);
    // The 1g label below starts at 39 points from the centre, just outside the middle ring of
    // radius 36.
    for (float ring : {18.0f, 36.0f, 54.0f}) list->AddCircle(g, ring, col(72, 72, 72, 153), 48, 1.0f);
    list->AddLine({g.x - 55.8f, g.y}, {g.x + 55.8f, g.y}, col(48, 48, 48, 102), 1.0f);
    list->AddLine({g.x, g.y - 55.8f}, {g.x, g.y + 55.8f}, col(48, 48, 48, 102), 1.0f);
    painter.text({g.x + 39.0f, g.y - 10.0f}, {platform::Align::Min, platform::Align::Center}, "1g",
                 platform::FontId{10.0f, platform::FontFamily::proportional()}, rgb(120, 120, 120));
    // The trail covers the last 1.5 s in steps of 0.1 s. It runs from the oldest dot to the
    // newest, so that newer dots are drawn over older ones.
    for (int k = 15; k >= 1; --k) {
        const auto p = hud_gg_at(session, w.path.smoothed, cursor - 0.1 * k);
        // Moments without a value leave a gap in the trail and do not end it.
        if (!p) continue;
        const auto o = gg_offset((*p)[0], (*p)[1]);
        // Opacity grows towards the present and stays faint: k = 15 gives an alpha of about 6 out
        // of 255, and k = 1 gives 84.
        const float a = (1.0f - static_cast<float>(k) / 16.0f) * 90.0f / 255.0f;
        const auto pm = [a](int v) { return static_cast<std::uint8_t>(std::lround(v * a)); };
        // The toolkit takes straight alpha: the premultiplied colour is converted once here.
        const platform::Color32 dot =
            platform::Color32::premultiplied(pm(230), pm(60), pm(50), pm(255));
        list->AddCircleFilled({g.x + static_cast<float>(o[0]), g.y + static_cast<float>(o[1])},
                              2.0f, platform::to_imgui(dot), 8);
    }
    // The current point comes last, larger and with a white rim, so it stays visible on top of its
    // trail.
    if (const auto p = hud_gg_at(session, w.path.smoothed, cursor)) {
        const auto o = gg_offset((*p)[0], (*p)[1]);
        const ImVec2 q{g.x + static_cast<float>(o[0]), g.y + static_cast<float>(o[1])};
        list->AddCircleFilled(q, 4.5f, col(230, 50, 50), 12);
        list->AddCircle(q, 4.5f, col(255, 255, 255), 12, 1.5f);
    }
}

}  // namespace

SplatWindow::~SplatWindow() {
    // Nothing is left to show the outcome to: the file is written or its temporary removed.
    if (recorder) (void)stop_3d_recording(*recorder);
}

std::string load_thread_error() {
    return std::string(tr("Chargement impossible : le fil de chargement n'a pas pu démarrer.",
                          "Cannot load: the load thread could not be started."));
}

// Starts a load on its own thread and returns at once; poll_model_loads collects the result. The
// file name decides between the mesh and splat loaders, and each has its own channel, so one load
// of each kind can be under way together. A second load of the same kind replaces the receiver,
// and the result of the first is then no longer collected. The model on screen stays until a new
// one has arrived.
void start_model_load(SplatWindow& w, const std::filesystem::path& path) {
    w.geo.load_message.clear();
    // The window's own spawn function, when set, takes the place of the detached thread. It must
    // return false if the body will not run.
    auto spawn = w.spawn ? w.spawn : spawn_thread;
    if (is_mesh_file(path.string())) {
        auto [tx, rx] = make_channel<MeshArrival>();
        w.mesh_channel = std::move(rx);
        w.mesh_path = path;
        // The thread gets its own copy of the path and the sending end, so it depends neither on
        // this call's locals nor on the window.
        if (!spawn([path, tx = std::move(tx)]() { mesh_load_thread(path, tx); })) {
            // Dropping the receiver at once keeps the toolbar from showing a spinner for a load
            // that never began.
            w.mesh_channel.reset();
            w.geo.load_message = load_thread_error();
        }
    } else {
        auto [tx, rx] = make_channel<SplatArrival>();
        w.splat_channel = std::move(rx);
        w.splat_path = path;
        if (!spawn([path, tx = std::move(tx)]() { splat_load_thread(path, tx); })) {
            w.splat_channel.reset();
            w.geo.load_message = load_thread_error();
        }
    }
}

// Takes in finished loads without waiting and returns true while one is still pending. Each
// channel is closed after its first result, good or bad. A failed load changes only the message,
// so the model shown before stays in place.
bool poll_model_loads(SplatWindow& w) {
    if (w.mesh_channel) {
        if (auto got = w.mesh_channel->try_recv()) {
            if (*got) {
                // The window shows one model at a time: a mesh that arrives drops the cloud and
                // its packed data, and a cloud that arrives below drops the mesh.
                w.cloud.reset();
                w.splat_data.reset();
                w.mesh = std::move(got->value());
                // This number travels with each paint request and tells the renderer that the mesh
                // is a new one to upload.
                ++w.mesh_version;
                // The new mesh has to be in place first: model_arrived reads it through loaded(w),
                // and value_or evaluates its fallback, w.mesh->source, even when mesh_path is set.
                model_arrived(w, w.mesh_path.value_or(w.mesh->source));
            } else {
                w.geo.load_message = got->error();
            }
            w.mesh_channel.reset();
        } else if (w.mesh_channel->disconnected()) {
            w.mesh_channel.reset();
        }
    }
    // Handled after the mesh, so if both kinds arrive in the same call the cloud is the one that
    // remains.
    if (w.splat_channel) {
        if (auto got = w.splat_channel->try_recv()) {
            if (*got) {
                std::shared_ptr<const SplatCloud> cloud = std::move(got->value());
                // The data is packed before anything in the window is replaced. If packing fails,
                // the earlier model is still whole and only the message changes.
                auto packed = pack_splat_data(*cloud);
                if (packed) {
                    w.splat_data =
                        std::make_shared<const std::vector<float>>(std::move(packed.value()));
                    // Counted up for the same reason as mesh_version: the splat paint request
                    // carries it beside the data.
                    ++w.splat_data_version;
                    w.mesh.reset();
                    w.cloud = std::move(cloud);
                    model_arrived(w, w.splat_path.value_or(w.cloud->source));
                } else {
                    w.geo.load_message = packed.error();
                }
            } else {
                w.geo.load_message = got->error();
            }
            w.splat_channel.reset();
        } else if (w.splat_channel->disconnected()) {
            w.splat_channel.reset();
        }
    }
    return w.mesh_channel || w.splat_channel;
}

// Writes the choice straight into the window's budget. The view passes it to update_budget_subset
// on each frame, so nothing has to be reloaded.
void budget_menu(std::uint64_t& budget) {
    for (const std::uint64_t b : SPLAT_BUDGETS) {
        const std::string label(budget_label(b));
        if (ImGui::Selectable(label.c_str(), budget == b)) budget = b;
    }
}

// Each choice sets axes and z_up together, and the two must agree. The highlighted row follows the
// stored axes value, while the closed combo in georef_panel follows effective_axes, so a value
// outside 1 to 3 highlights no row although the combo still names one.
void axes_menu(GeoRef& g) {
    struct Choice {
        std::string_view fr, en;
        std::uint8_t axes;
        bool z_up;
    };
    const Choice choices[] = {{"Y bas (3DGS)", "Y down (3DGS)", 1, false},
                              {"Z haut", "Z up", 2, true},
                              {"Y haut (OBJ)", "Y up (OBJ)", 3, false}};
    for (const Choice& c : choices) {
        if (ImGui::Selectable(labelled(tr(c.fr, c.en), c.en), g.axes == c.axes)) {
            g.axes = c.axes;
            g.z_up = c.z_up;
        }
    }
}

// Lays out the controls in a row that wraps, each one acting directly on the window's state. The
// number given to wrap_before is an estimate of the width the next items need, so it should change
// with them.
void splat_toolbar(const SplatWindowShell& shell, SplatWindow& w, double& cursor,
                   std::array<double, 2> range) {
    // 1. Import.
    if (icon_text_button("folder-open", std::string(tr("Importer…", "Import…")))) {
        dialogs::OpenRequest req;
        req.title = std::string(tr("Importer un environnement 3D", "Import a 3D environment"));
        req.filters = {{std::string(tr("Modèle 3D", "3D model")), {"ply", "splat", "obj"}}};
        // The callback captures nothing and receives the window as an argument, because the dialog
        // may be answered in a later frame when this function's locals are gone.
        shell.choose_path(shell.context, req, [](SplatWindow& sw, const std::filesystem::path& p) {
            start_model_load(sw, p);
        });
    }
    item_tooltip(tr("Environnement 3D : .ply (3DGS), .splat, ou .obj (maillage texturé + .mtl)",
                    "3D environment: .ply (3DGS), .splat, or .obj (textured mesh + .mtl)"));
    // 2. Loading.
    if (w.mesh_channel || w.splat_channel) {
        wrap_before(90.0f);
        job_spinner();
        same_line();
        ImGui::TextUnformatted(tr("Chargement…", "Loading…").data());
    }
    // 3. Budget and size.
    if (w.cloud) {
        wrap_before(70.0f);
        ImGui::SetNextItemWidth(70.0f);
        const std::string closed(budget_label(w.budget));
        if (ImGui::BeginCombo("##splat_budget", closed.c_str())) {
            budget_menu(w.budget);
            ImGui::EndCombo();
        }
        item_tooltip(tr("Gaussiennes affichées (appliqué en direct)",
                        "Displayed gaussians (applied live)"));
        wrap_before(120.0f);
        ImGui::TextUnformatted(tr("taille", "size").data());
        same_line();
        ImGui::SetNextItemWidth(80.0f);
        ImGui::SliderFloat("##splat_size", &w.splat_size, 0.5f, 2.0f, "%.2f");
        item_tooltip(tr("Multiplicateur de la taille des taches (1 = fidèle)",
                        "Splat size multiplier (1 = faithful)"));
    }
    // 4. Follow.
    wrap_before(60.0f);
    // Only the flag changes here. The view moves the camera after the car's pose is known.
    if (toggle_button(std::string(tr("Suivre", "Follow")), w.follow)) w.follow = !w.follow;
    item_tooltip(tr("Garder la voiture au centre (rejeu au curseur)",
                    "Keep the car centered (cursor replay)"));
    // 5-6. Play and pause.
    wrap_before(50.0f);
    // Play is greyed while playing and pause while stopped. BeginDisabled and EndDisabled are
    // called whatever the flag says, since ImGui needs them in pairs.
    ImGui::BeginDisabled(w.clock.playing);
    if (icon_button("play", current_palette()[19]).clicked) press_play(w.clock, range, cursor);
    ImGui::EndDisabled();
    item_tooltip(tr("Rejouer (temps réel)", "Play (real time)"));
    same_line();
    ImGui::BeginDisabled(!w.clock.playing);
    if (icon_button("pause", current_palette()[19]).clicked) w.clock.playing = false;
    ImGui::EndDisabled();
    item_tooltip("Pause");
    // 7. Speed.
    wrap_before(56.0f);
    ImGui::SetNextItemWidth(56.0f);
    // The closed text is made again only when the speed changes: a steady frame makes no text.
    const std::string& speed =
        w.speed_label.get(w.clock.speed, [&] { return speed_text(w.clock.speed); });
    if (ImGui::BeginCombo("##splat_speed", speed.c_str())) {
        // These speeds are powers of two, which a double holds exactly, so plain == finds the
        // current one.
        for (const double s : {0.25, 0.5, 1.0, 2.0, 4.0})
            if (ImGui::Selectable(speed_text(s).c_str(), w.clock.speed == s)) w.clock.speed = s;
        ImGui::EndCombo();
    }
    item_tooltip(tr("Vitesse de lecture", "Playback speed"));
    // 8. HUD.
    wrap_before(50.0f);
    if (toggle_button("HUD", w.hud)) w.hud = !w.hud;
    item_tooltip(tr("Surimpression : temps, compteur de vitesse, diagramme g-g",
                    "Overlay: time, speedometer, g-g diagram"));
    // 9. Smoothing.
    wrap_before(150.0f);
    ImGui::TextUnformatted(tr("lissage", "smoothing").data());
    same_line();
    ImGui::SetNextItemWidth(80.0f);
    ImGui::SliderFloat("##splat_smoothing", &w.smoothing, 0.0f, 2.0f, "%.2f s");
    item_tooltip(tr("Fenêtre de lissage de la trajectoire de rejeu : plus large = plus fluide, "
                    "mais arrondit les épingles",
                    "Replay trajectory smoothing window: wider = smoother, but rounds off "
                    "hairpins"));
    // 10. Ground.
    wrap_before(70.0f);
    if (toggle_button(std::string(tr("Sol 3D", "3D ground")), w.ground)) {
        w.ground = !w.ground;
        // Forgetting the generation marks the grid as never built, so the view makes a new one
        // after the switch is turned on. Turning it off leaves the grid in memory, and ground_at
        // is then told not to use it.
        if (w.ground) w.ground_generation.reset();
    }
    item_tooltip(tr("Poser la voiture (et la trace) sur le sol du modèle 3D, au lieu de "
                    "l'altitude GPS",
                    "Rest the car (and the track) on the 3D model's ground, instead of the GPS "
                    "altitude"));
    // 11. Recording.
    wrap_before(30.0f);
    // Read once before the button, so that the tint and the action taken on a click go by the same
    // state.
    const bool recording = w.recorder.has_value();
    const platform::Color32 rec_tint = recording ? rgb(224, 64, 56) : current_palette()[19];
    if (icon_button("circle-dot", rec_tint).clicked) {
        if (!recording) {
            dialogs::OpenRequest req;
            req.title = std::string(tr("Enregistrer la vue 3D", "Record the 3D view"));
            req.filters = {{"MP4", {"mp4"}}};
            req.save = true;
            req.proposed_name = "pelmar.mp4";
            auto record = [](SplatWindow& sw, const std::filesystem::path& p) {
                // Checked again because the dialog is answered later: a recording may have begun
                // meanwhile, and starting another would replace it.
                if (sw.recorder) return;
                // The rate of 30 is the one named in the tooltip. The step at the end of the view
                // spaces its captures by the recorder's frame rate.
                sw.recorder = start_3d_recording(p, 30);
                sw.recorder_message.clear();
            };
            shell.choose_path(shell.context, req, record);
        } else {
            // The recorder is moved out and the optional emptied before the stop, so the window no
            // longer counts as recording whatever the result, and its destructor will not stop it
            // a second time.
            Recorder rec = std::move(*w.recorder);
            w.recorder.reset();
            const auto result = stop_3d_recording(rec);
            // A finished recording is reported in the toolbar, while a failure goes to the message
            // line that load errors use.
            if (result)
                w.recorder_message = recording_result_text(result.value());
            else
                w.geo.load_message = result.error();
        }
    }
    item_tooltip(tr("Enregistrer la vue 3D en vidéo MP4 (H.264, 30 im/s)",
                    "Record the 3D view as an MP4 video (H.264, 30 fps)"));
    // 12-14. Messages and counts.
    if (!w.recorder_message.empty()) {
        // Here the width is measured and not estimated, because the length of the text varies.
        wrap_before(ImGui::CalcTextSize(w.recorder_message.c_str()).x);
        ImGui::TextUnformatted(w.recorder_message.c_str());
    }
    if (w.cloud) {
        const std::string t =
            splat_count_text(w.budget, w.cloud->positions.size(), w.cloud->total_count);
        wrap_before(ImGui::CalcTextSize(t.c_str()).x);
        ImGui::TextUnformatted(t.c_str());
    }
    if (w.mesh) {
        const std::string t = mesh_count_text(w.mesh->indices.size(), w.mesh->textures.size());
        wrap_before(ImGui::CalcTextSize(t.c_str()).x);
        ImGui::TextUnformatted(t.c_str());
    }
}

// The slider works on a copy of the cursor, which is written back only when the user moves it to a
// finite value. Merely showing the bar therefore never changes the replay time.
void replay_time_bar(double& cursor, std::array<double, 2> range) {
    ImGui::TextUnformatted(french_minus_sign(replay_time_text(cursor)).c_str());
    same_line();
    // Leaves 64 points for the end time but never goes below 80: 500 points available give a
    // slider of 436, and 100 give 80.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 64.0f, 80.0f));
    double t = cursor;
    if (ImGui::SliderScalar("##splat_time", ImGuiDataType_Double, &t, &range[0], &range[1], "")) {
        if (std::isfinite(t)) cursor = t;
    }
    same_line();
    ImGui::TextUnformatted(french_minus_sign(replay_time_text(range[1])).c_str());
}

// Edits the georeference in place. The caller compares it with a copy taken beforehand, so nothing
// here reports ordinary edits; metadata_flag is raised only when a metadata.xml was imported
// during this call, so that the caller can tell the two apart.
void georef_panel(const SplatWindowShell& shell, SplatWindow& w, bool& metadata_flag) {
    GeoRefState& s = w.geo;
    GeoRef& g = s.georef;
    ImGui::TextUnformatted(tr("Géoréf", "Georef").data());
    // Limits apply only when hi is above lo, so the defaults of 0 and 0 mean no limits. With
    // limits, AlwaysClamp holds typed values to them as well as dragged ones.
    auto drag = [](const char* id, double& v, float speed, const char* format, float width,
                   double lo = 0, double hi = 0) {
        ImGui::SetNextItemWidth(width);
        const bool clamp = hi > lo;
        return ImGui::DragScalar(id, ImGuiDataType_Double, &v, speed, clamp ? &lo : nullptr,
                                 clamp ? &hi : nullptr, format,
                                 clamp ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None);
    };
    // With a path origin, the position is edited in metres east and north of it. Without one there
    // is nothing to measure from, so latitude and longitude are edited directly.
    if (s.path_origin) {
        const auto& o = *s.path_origin;
        auto en = latlon_to_local(g.lat, g.lon, o[0], o[1]);
        wrap_before(100.0f);
        ImGui::TextUnformatted("E");
        same_line();
        bool changed = drag("##georef_e", en[0], 0.5f, "%.1f m", 80.0f);
        wrap_before(100.0f);
        ImGui::TextUnformatted("N");
        same_line();
        // The drag is called on the right of |=, so the north field is drawn even when the east
        // one has just changed.
        changed |= drag("##georef_n", en[1], 0.5f, "%.1f m", 80.0f);
        // Converted back only after an edit. Doing so on every frame could shift the stored
        // position by rounding, and the caller would see that as a change.
        if (changed) {
            const auto ll = local_to_latlon(en[0], en[1], o[0], o[1]);
            g.lat = ll[0];
            g.lon = ll[1];
        }
        wrap_before(120.0f);
        if (ImGui::Button(labelled(tr("Poser sur la trace", "Snap to track"), "georef_snap"))) {
            // Putting the model on the origin makes both offsets 0, shown from the next frame on.
            // The camera is aimed again because the model may have moved far out of view.
            g.lat = o[0];
            g.lon = o[1];
            aim_at_model(s, loaded(w));
        }
        item_tooltip(tr("Place l'origine du modèle sur le départ de la trace",
                        "Put the model origin at the track start"));
    } else {
        wrap_before(120.0f);
        ImGui::TextUnformatted("lat");
        same_line();
        // One step of 0.00001 degree of latitude is about 1.1 m on the ground.
        drag("##georef_lat", g.lat, 0.00001f, "%.7f", 100.0f);
        wrap_before(120.0f);
        ImGui::TextUnformatted("lon");
        same_line();
        drag("##georef_lon", g.lon, 0.00001f, "%.7f", 100.0f);
    }
    // metadata.xml.
    wrap_before(120.0f);
    // Decides what the button does: a known file is imported again at once, otherwise a dialog
    // asks for one.
    const bool known = s.metadata_path.has_value();
    if (icon_text_button("file-code", known ? "metadata.xml" : "metadata.xml…", "##georef_meta")) {
        // A file picked in the dialog arrives in a later frame, outside the panel: its change
        // is noted here, keeping the message the import set.
        auto read = [](SplatWindow& sw, const std::filesystem::path& xml) {
            const GeoRef before = sw.geo.georef;
            if (import_metadata(sw.geo, xml, loaded(sw)))
                note_georef_change(sw.geo, before, true, std::chrono::steady_clock::now());
        };
        if (known) {
            // Copied first, because import_metadata is given s, which owns the original path.
            const std::filesystem::path xml = *s.metadata_path;
            if (import_metadata(s, xml, loaded(w))) metadata_flag = true;
        } else {
            dialogs::OpenRequest req;
            req.title = "metadata.xml";
            req.filters = {{"XML", {"xml"}}};
            req.proposed_name = "metadata.xml";
            // The dialog opens in the model's own folder.
            if (const auto* m = model_file(w)) req.start_folder = m->parent_path();
            shell.choose_path(shell.context, req, read);
        }
    }
    item_tooltip(known ? tr("Replacer le modèle d'après le metadata.xml de l'export (repère ENU "
                            "local : nord vrai, échelle métrique, Z haut). L'altitude se cale sur "
                            "le premier fix GPS — corrigez « U » si les datums verticaux "
                            "diffèrent.",
                            "Reposition the model from the export's metadata.xml (local ENU "
                            "frame: true north, metric scale, Z up). Altitude is tied to the "
                            "first GPS fix — correct “U” if the vertical datums differ.")
                       : tr("Aucun metadata.xml trouvé près du modèle — cliquez pour le désigner "
                            "(export MipMap ou ContextCapture).",
                            "No metadata.xml found next to the model — click to pick one (MipMap "
                            "or ContextCapture export)."));
    struct Field {
        const char* label_fr;
        const char* label_en;
        const char* id;
        double* value;
        float speed;
        const char* format;
    };
    // The values are pointers into the live georeference, so a drag writes straight to it. Labels
    // change with the language while the ids stay fixed, which keeps a widget's identity when the
    // language is switched.
    const Field fields[] = {{"U", "U", "##georef_u", &g.alt, 0.2f, "%.1f m"},
                            {"lacet", "yaw", "##georef_yaw", &g.yaw_deg, 0.5f, "%.1f°"},
                            {"tang.", "pitch", "##georef_pitch", &g.pitch_deg, 0.2f, "%.1f°"},
                            {"roulis", "roll", "##georef_roll", &g.roll_deg, 0.2f, "%.1f°"}};
    for (const Field& f : fields) {
        wrap_before(110.0f);
        ImGui::TextUnformatted(tr(f.label_fr, f.label_en).data());
        same_line();
        drag(f.id, *f.value, f.speed, f.format, 70.0f);
    }
    wrap_before(130.0f);
    ImGui::TextUnformatted(tr("échelle", "scale").data());
    same_line();
    // The one field with limits: from 0.001 to 1000, so neither zero nor a negative scale can be
    // entered here.
    drag("##georef_scale", g.scale, 0.01f, "%.3f", 70.0f, 0.001, 1000.0);
    // Axis convention.
    wrap_before(70.0f);
    ImGui::SetNextItemWidth(70.0f);
    // Shows the convention in effect, which need not be the stored number. Results other than 2
    // and 3 read as Y down.
    const std::uint8_t eff = effective_axes(g);
    const std::string closed(eff == 2   ? std::string_view("Z↑")
                             : eff == 3 ? std::string_view("Y↑")
                                        : tr("Y bas", "Y down"));
    if (ImGui::BeginCombo("##splat_axes", closed.c_str())) {
        axes_menu(g);
        ImGui::EndCombo();
    }
    item_tooltip(tr("Convention d'axes du modèle source", "Source model axis convention"));
    // Calibration switch.
    wrap_before(30.0f);
    const platform::Color32 tint = s.calibrating ? current_palette()[42] : current_palette()[19];
    if (icon_button("ruler", tint).clicked) {
        // Cleared on switching either way, so a calibration starts without points left over from
        // an earlier one.
        s.calibration_picks.clear();
        s.calibrating = !s.calibrating;
    }
    item_tooltip(tr("Étalonner l'échelle : cliquez 2 points du décor dont vous connaissez la "
                    "distance réelle (largeur de route, longueur d'un bâtiment…)",
                    "Calibrate the scale: click 2 points of the scene with a known real distance "
                    "(road width, building length…)"));
}

// Leads the user through the two picks by their count: none, one, then the measured distance
// beside the real one. The picks are added by splat_window_view after this row is drawn, so the
// prompt moves on in the next frame. If two picks give no measure, only the cancel button is
// shown.
void scale_calibration(SplatWindow& w) {
    GeoRefState& s = w.geo;
    if (!s.calibrating) return;
    const platform::Color32 tint = current_palette()[42];
    if (s.calibration_picks.empty()) {
        icon_label("ruler", tint,
                   tr("Cliquez le PREMIER point (Échap : annuler)",
                      "Click the FIRST point (Esc: cancel)"));
    } else if (s.calibration_picks.size() == 1) {
        icon_label("ruler", tint, tr("Cliquez le SECOND point", "Click the SECOND point"));
    } else if (const auto measured = calibration_measured(s)) {
        const std::string text = std::string(tr("mesuré :", "measured:")) + " " +
                                 number_text(*measured, 2) + " m — " +
                                 std::string(tr("distance réelle :", "real distance:"));
        ImGui::TextUnformatted(text.c_str());
        same_line();
        ImGui::SetNextItemWidth(90.0f);
        // The real distance is held between 0.1 and 10000 m, typed values included, so it cannot
        // be zero when the scale is applied.
        const double lo = 0.1, hi = 10000;
        ImGui::DragScalar("##calibration_real", ImGuiDataType_Double, &s.real_distance, 0.1f, &lo,
                          &hi, "%.2f m", ImGuiSliderFlags_AlwaysClamp);
        same_line();
        if (ImGui::Button(labelled(tr("Appliquer", "Apply"), "calibration_apply")))
            apply_scale_calibration(s);
    }
    same_line();
    // Ends the mode and drops the picks together, as the Escape key does in the view.
    if (ImGui::Button(labelled(tr("Annuler", "Cancel"), "calibration_cancel"))) {
        s.calibrating = false;
        s.calibration_picks.clear();
    }
}

// One frame of the window's contents. Playback, controls and messages come before the size test in
// step 4, so they keep working when the view is too small to draw; the camera, the scene and the
// recording wait until there is room.
void splat_window_view(const SplatWindowShell& shell, SplatWindow& w, const SessionData& session,
                       double& cursor) {
    // One time for the whole frame, shared by the replay clock, the georeference changes and the
    // recording.
    const Clock::time_point now = Clock::now();
    // 1. Path.
    if (path_upkeep(w.path, session, w.smoothing)) ++w.path_serial;
    w.geo.path_origin = w.path.origin;
    w.geo.ref_alt = w.path.ref_alt;
    // 2. Playback.
    const std::array<double, 2> range = render_replay_range(session);
    if (advance_render_replay(w.clock, range, cursor, now)) platform::request_repaint();
    // 3. Controls.
    splat_toolbar(shell, w, cursor, range);
    replay_time_bar(cursor, range);
    const bool has_model = w.cloud || w.mesh;
    if (!has_model) {
        if (!w.mesh_channel && !w.splat_channel) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(
                tr("Importez un environnement 3D — .ply (3DGS), .splat, ou .obj texturé — puis "
                   "placez-le géographiquement : la trace GPS et la voiture (curseur) se rejouent "
                   "dedans.",
                   "Import a 3D environment — .ply (3DGS), .splat, or a textured .obj — then "
                   "georeference it: the GPS track and the car (cursor) replay inside.")
                    .data());
            ImGui::PopTextWrapPos();
        }
    } else {
        // Taken before the panel runs, so that one comparison afterwards covers its fields, the
        // snap button and the calibration.
        const GeoRef before = w.geo.georef;
        bool metadata_flag = false;
        georef_panel(shell, w, metadata_flag);
        if (w.geo.calibrating) {
            scale_calibration(w);
            // Escape is consumed only while calibrating; otherwise it is left for others that read
            // the frame's keys.
            if (platform::frame_keys().consume(platform::Key::Escape, platform::MOD_NONE,
                                               platform::MOD_SHIFT | platform::MOD_ALT) > 0) {
                w.geo.calibrating = false;
                w.geo.calibration_picks.clear();
            }
        }
        if (!w.geo.georef_message.empty()) ImGui::TextUnformatted(w.geo.georef_message.c_str());
        note_georef_change(w.geo, before, metadata_flag, now);
    }
    if (!w.geo.load_message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui(current_palette()[47]));
        ImGui::TextUnformatted(w.geo.load_message.c_str());
        ImGui::PopStyleColor();
    }
    // 4. View rectangle.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Cuts coordinates down to steps of 1/32 point: 10.05 becomes 321/32, or 10.03125. All four
    // edges go through it, so the width and height are multiples of the same step.
    auto cut = [](float v) { return std::trunc(v * 32.0f) / 32.0f; };
    const platform::Rect r{{cut(min.x), cut(min.y)}, {cut(min.x + avail.x), cut(min.y + avail.y)}};
    // Also keeps an empty size from reaching InvisibleButton, which asserts on zero.
    if (r.width() < 40.0f || r.height() < 40.0f) return;
    // One invisible item covers the view and takes both mouse buttons, so a right drag makes it
    // active as well.
    ImGui::InvisibleButton("##splat_view", {r.width(), r.height()},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // These three calls refer to the last item submitted, so no other widget may come between them
    // and the button.
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    ImGuiIO& io = ImGui::GetIO();
    // 5. Ground grid.
    const Mat3 m = georef_matrix(w.geo.georef);
    // This matrix and translation serve the ground grid and either model renderer, so that all of
    // them place the model alike.
    const Vec3 t = georef_translation(w.geo.georef, w.geo.path_origin);
    // Without a built generation, the largest 64-bit number stands for never built.
    if (model_ground_due(w.ground, w.ground_generation.value_or(~std::uint64_t{0}),
                         w.geo.generation, w.geo.change_time, now, has_model)) {
        std::vector<std::array<double, 2>> en;
        en.reserve(w.path.smoothed.points.size());
        // The grid needs only the ground position of each path point, so the height is left out.
        for (const Vec3& p : w.path.smoothed.points) en.push_back({p[0], p[1]});
        try {
            w.ground_grid = build_model_ground(en, w.geo.orbit_target, loaded(w), m, t);
        } catch (const std::bad_alloc&) {
            // Without a grid, ground_at is handed a null one together with the height to fall back
            // on.
            w.ground_grid.reset();
        }
        // Recorded even when the memory ran out, so a failed build is not tried again on every
        // frame. The serial also rises in both cases, which makes the track be drawn again.
        w.ground_generation = w.geo.generation;
        ++w.ground_serial;
    }
    const ModelGroundGrid* grid = w.ground_grid ? &*w.ground_grid : nullptr;
    auto ground_at = [&](double x, double y, double fallback) {
        return model_ground_height_at(grid, w.ground, x, y, fallback);
    };
    // 6. Frame time.
    const double dt = frame_step(io.DeltaTime);
    // A running average that steadies the figure in the overlay: at 60, a single frame lasting
    // 1/30 s brings it to 0.92 * 60 + 0.08 * 30 = 57.6.
    w.frame_rate = 0.92f * w.frame_rate + 0.08f * static_cast<float>(1.0 / dt);
    // 7. Car pose.
    OrbitCamera orbit{w.geo.orbit_target, w.yaw, w.pitch, w.distance};
    const std::optional<Vec3> at = trajectory_at(w.path.smoothed, cursor);
    if (at) {
        const double heading = path_heading_at(w.path.smoothed, cursor);
        const Vec3 target{(*at)[0], (*at)[1], ground_at((*at)[0], (*at)[1], (*at)[2])};
        // The car moves first and the camera then follows its smoothed position, not the raw
        // target. Each asks for another frame as long as it reports movement.
        if (glide_car(w.car, target, heading, dt)) platform::request_repaint();
        if (w.follow && follow_car(orbit, *w.car.position, dt)) platform::request_repaint();
    }
    // 8. Camera input.
    if (active && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        const double dx = io.MouseDelta.x, dy = io.MouseDelta.y;
        if (ImGui::IsMouseDown(ImGuiMouseButton_Right) || io.KeyShift)
            pan_drag(orbit, dx, dy);
        else if (ImGui::IsMouseDown(ImGuiMouseButton_Left))
            orbit_drag(orbit, dx, dy);
    }
    // The wheel needs only the pointer over the view. One notch counts as 100.
    if (hovered && io.MouseWheel != 0) wheel_zoom(orbit, io.MouseWheel * 100.0);
    // Saved before the camera is used for drawing, so the next frame starts from what is shown
    // now.
    w.geo.orbit_target = orbit.target;
    w.yaw = orbit.yaw;
    w.pitch = orbit.pitch;
    w.distance = orbit.distance;
    // 9. Camera.
    const ViewCamera camera = orbit_view_camera(orbit, r.left(), r.top(), r.width(), r.height());
    // 10. Calibration picks.
    if (w.geo.calibrating && w.geo.calibration_picks.size() < 2 && clicked &&
        ImGui::IsMousePosValid()) {
        // A click gives only a direction, so the pick is where it meets a horizontal plane, set at
        // the height of the path near the camera's target. If it yields no point, the click adds
        // nothing.
        const double h = nearest_path_height(w.path.raw, w.geo.orbit_target);
        if (auto p = pick_on_plane(camera, io.MousePos.x, io.MousePos.y, h))
            w.geo.calibration_picks.push_back(*p);
    }
    // 11. Model.
    const platform::Painter painter = platform::Painter::window();
    ImDrawList* list = painter.draw_list();
    // Keeps all that follows inside the view. It is popped at the end of the function, so a return
    // added in between would leave the clip in force.
    list->PushClipRect(r.min, r.max, true);
    list->AddRectFilled(r.min, r.max, col(14, 18, 24));
    const bool gpu = w.gpu_available ? w.gpu_available() : window_gpu_available();
    if (w.mesh) {
        // Meshes have no processor fallback, unlike splats, so the view explains why it stays
        // empty.
        if (!gpu) {
            painter.text(r.center(), platform::Align2::center_center(),
                         tr("Le rendu d'un maillage demande le moteur de rendu GPU.",
                            "Mesh rendering needs the GPU renderer."),
                         platform::FontId{14.0f, platform::FontFamily::proportional()},
                         rgb(160, 160, 160));
        } else {
            // Made on the first frame that shows a mesh, then kept. After a failure the pointer
            // stays null, so the error is shown and creation is tried again on the next frame.
            if (!w.mesh_gpu) {
                auto made = mesh_pipeline(platform::gl::window_api());
                if (made) w.mesh_gpu = std::move(made.value());
                else w.geo.load_message = made.error();
            }
            if (w.mesh_gpu) {
                MeshPaint paint;
                paint.mesh = w.mesh;
                paint.mesh_version = w.mesh_version;
                paint.vp = mesh_clip_matrix(camera, r.width(), r.height());
                // The off-screen picture is sized in pixels: 720 points at a display scale of 1.5
                // give 1080.
                paint.size = {static_cast<std::uint32_t>(r.width() * io.DisplayFramebufferScale.x),
                              static_cast<std::uint32_t>(r.height() * io.DisplayFramebufferScale.y)};
                paint.m = columns_of(m);
                paint.t = to_f(t);
                // The request receives its own shared pointer to the renderer, as painting happens
                // after this function has returned.
                queue_mesh_paint(*list, r.min, r.max, w.mesh_gpu, std::move(paint));
            }
        }
    }
    if (w.cloud) {
        // The drawing order is made in this frame for this frame's camera (the GPU's order
        // array here, the processor's with its drawing below).
        update_budget_subset(w.order, *w.cloud, w.budget);
        const float k = w.splat_size;
        // Once the GPU route has failed, no_gpu stays set and the processor draws from then on;
        // nothing here clears it, so the pipeline is not tried on every frame. no_gpu_pending is
        // raised at the same moment.
        if (!w.no_gpu) {
            if (!w.splat_gpu && gpu) {
                auto made = splat_pipeline(platform::gl::window_api(), platform::gl::window_version());
                // Success may still hold a null pipeline, so both the result and its value are
                // tested.
                if (made && made.value()) w.splat_gpu = std::move(made.value());
            }
            if (!w.splat_gpu) {
                w.no_gpu = true;
                w.no_gpu_pending = true;
            }
        }
        if (w.splat_gpu && !w.no_gpu) {
            // Must come before gpu_order, which turns this ordering into the array the request
            // carries.
            order_for_camera(w.order, *w.cloud, m, w.geo.generation, camera.forward, camera.eye,
                             true);
            SplatPaint paint;
            paint.data = w.splat_data;
            paint.data_version = w.splat_data_version;
            paint.order = gpu_order(w.order, *w.cloud, w.geo.generation);
            paint.order_version = w.order.order_version;
            // In points and not pixels, because the camera was made from the same rectangle.
            paint.viewport = {r.width(), r.height()};
            paint.model = columns_of(m);
            paint.translation = to_f(t);
            paint.right = to_f(camera.right);
            paint.up = to_f(camera.up);
            paint.fwd = to_f(camera.forward);
            paint.campos = to_f(camera.eye);
            paint.focal = static_cast<float>(camera.focal);
            // The size slider scales lengths, so its square goes to the renderer: 1.5 becomes
            // 2.25.
            paint.size_squared = k * k;
            // Without an order nothing is drawn. The count is a signed 32-bit number, so a larger
            // size is capped before the cast.
            paint.count = paint.order ? static_cast<std::int32_t>(std::min<std::size_t>(
                                            paint.order->size(), INT32_MAX))
                                      : 0;
            queue_splat_paint(*list, r.min, r.max, w.splat_gpu, std::move(paint));
        } else {
            // Made on the first frame the processor draws and then kept. The pixels must fill 64
            // by 64 at four bytes each, 16,384 bytes.
            if (!w.splat_texture) {
                // Premultiplied white, drawn by paint_painter_mesh with the premultiplied blend.
                platform::RgbaPixels px;
                px.width = 64;
                px.height = 64;
                px.rgba = splat_gauss_pixels();
                w.splat_texture = platform::make_owned_texture(px);
            }
            const auto tex = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w.splat_texture.get()));
            const SplatMesh& mesh =
                splat_mesh_cpu(w.order, w.cloud.get(), m, t, w.geo.generation, camera,
                               {r.left(), r.top(), r.right(), r.bottom()}, k, tex);
            // The window's kept copy is compared by serial, so the geometry is copied again only
            // if splat_mesh_cpu produced a new one.
            paint_splat_mesh(*list, mesh, w.splat_mesh);
        }
    }
    // 12. Track: drawn again only when the camera, the path or the ground changed.
    const RenderPath& sp = w.path.smoothed;
    // A line needs at least two points.
    if (sp.points.size() >= 2) {
        platform::MeshKey key;
        // The key must cover whatever the drawing below reads: the camera's vectors, focal length
        // and centre, the path, and the ground. Anything read there but left out here would go on
        // showing old lines after it changed.
        for (const Vec3* v : {&camera.eye, &camera.right, &camera.up, &camera.forward})
            for (double c : *v) key.number(c);
        key.number(camera.focal).number(camera.centre[0]).number(camera.centre[1]);
        key.integer(w.path_serial).integer(sp.points.size());
        key.integer(w.ground ? 1 : 0).integer(grid ? w.ground_serial : 0);
        platform::draw_kept(list, w.track_lines, key.value(), [&](ImDrawList* into) {
            // Thins long paths by whole steps: 3,000 points give 1, 10,000 give 2 and so 5,000
            // points drawn, 100,000 give 25. As the division rounds down, up to 7,999 points are
            // drawn without thinning.
            const std::size_t step = std::max<std::size_t>(sp.points.size() / 4000, 1);
            std::optional<ImVec2> prev;
            for (std::size_t i = 0; i < sp.points.size(); i += step) {
                const Vec3& p = sp.points[i];
                const auto q =
                    project_point(camera, {p[0], p[1], ground_at(p[0], p[1], p[2]) + 0.15});
                if (!q) {
                    // A point that cannot be projected breaks the line, so no segment is drawn
                    // across the gap.
                    prev.reset();
                    continue;
                }
                const ImVec2 s{q->screen[0], q->screen[1]};
                if (prev) into->AddLine(*prev, s, col(60, 156, 255), 2.0f);
                prev = s;
            }
        });
    }
    // 13. Car.
    if (at && w.car.position) {
        const auto deg = [&](std::string_view name) { return nearest_channel_value(session, name, cursor); };
        // Yaw comes from the first source that has a value near the cursor: fused_yaw, then
        // gps_course, then the heading kept with the glided car. The channels are in degrees and
        // are turned to radians.
        double yaw = w.car.heading.value_or(0);
        if (auto y = deg("fused_yaw")) yaw = *y * kPi / 180.0;
        else if (auto c = deg("gps_course")) yaw = *c * kPi / 180.0;
        // A missing pitch or roll channel counts as 0, which leaves the car level on that axis.
        const double pitch = deg("fused_pitch").value_or(0) * kPi / 180.0;
        const double roll = deg("fused_roll").value_or(0) * kPi / 180.0;
        // The faces are made afresh around the origin on each frame, so adding the car's position
        // below does not build up from frame to frame. The vector is kept in the window for reuse.
        car_model_faces_into(attitude_matrix(yaw, pitch, roll), w.car_faces);
        for (Face3d& f : w.car_faces)
            for (Vec3& p : f.points)
                for (int k = 0; k < 3; ++k) p[k] += (*w.car.position)[k];
        paint_faces(painter, camera, w.car_faces, w.face_scratch);
    }
    // 14. Calibration overlay.
    if (w.geo.calibrating) {
        ImVec2 seen[2];
        int n = 0;
        for (const Vec3& p : w.geo.calibration_picks) {
            // Holds n within the two places of the array.
            if (n == 2) break;
            if (auto q = project_point(camera, p)) seen[n++] = {q->screen[0], q->screen[1]};
        }
        // The line needs both ends on screen terms; if one pick cannot be projected, the other
        // still gets its dot.
        if (n == 2) list->AddLine(seen[0], seen[1], col(245, 166, 35), 2.0f);
        for (int i = 0; i < n; ++i) {
            list->AddCircleFilled(seen[i], 5.0f, col(245, 166, 35), 12);
            list->AddCircle(seen[i], 5.0f, col(255, 255, 255), 12, 1.5f);
        }
    }
    // 15. HUD.
    if (w.hud && !sp.empty()) paint_hud(painter, w, session, cursor, r);
    // 16. Help line.
    painter.text({r.left() + 6.0f, r.bottom() - 6.0f}, {platform::Align::Min, platform::Align::Max},
                 tr("glisser : orbite — Maj/droit : déplacer — molette : distance",
                    "drag: orbit — Shift/right: pan — wheel: distance"),
                 platform::FontId{11.0f, platform::FontFamily::proportional()}, rgb(140, 140, 140));
    // 17. Recording.
    if (w.recorder) {
        // Recording spreads over frames: a capture is queued at the end of this block, the
        // read-back fills it when the frame renders, and a later call finds it ready here and
        // hands it to the recorder.
        Recorder& rec = *w.recorder;
        if (w.capture.ready) {
            // Cleared first, so the same picture is not sent twice even if the cut fails.
            w.capture.ready = false;
            const float ppp = io.DisplayFramebufferScale.x;
            // The rectangle is asked for in points and covers the whole capture: 1080 pixels at a
            // scale of 1.5 make 720 points.
            if (auto c = recording_cut(w.capture.width, w.capture.height, 0, 0,
                                       static_cast<float>(w.capture.width) / ppp,
                                       static_cast<float>(w.capture.height) / ppp, ppp)) {
                RecordedFrame frame;
                frame.pixels = cut_out_rgb(w.capture.rgba, w.capture.width, *c);
                frame.width = c->width;
                frame.height = c->height;
                if (!frame.pixels.empty()) push_recorder_frame(rec, std::move(frame));
            }
        }
        // Before the first frame there is no earlier time, so a huge gap makes the first capture
        // due at once.
        const double since =
            rec.last_frame ? std::chrono::duration<double>(now - *rec.last_frame).count() : 1e9;
        // Asks for a new frame for as long as the recording runs, even when nothing moves and the
        // user does nothing.
        platform::request_repaint();
        const ImU32 red = col(224, 64, 56);
        // The mark and the elapsed time enter the list before the read-back step, so they appear
        // in the video too, as do the overlay and the help line.
        list->AddCircleFilled({r.left() + 16.0f, r.top() + 44.0f}, 5.0f, red, 12);
        painter.text({r.left() + 26.0f, r.top() + 37.0f}, platform::Align2::left_top(),
                     rec_text(std::chrono::duration<double>(now - rec.started).count()),
                     platform::FontId{13.0f, platform::FontFamily::monospace()}, rgb(224, 64, 56));
        // At 30 frames a second a capture is due after 0.0333 s. The floor of 1 keeps a rate of 0
        // from dividing by zero.
        if (since >= 1.0 / std::max<std::uint32_t>(rec.frame_rate, 1)) {
            w.capture.wanted = true;
            // The list keeps the address of w.capture until the frame renders, so the window must
            // outlive that moment.
            platform::add_gl_paint(*list, r.min, r.max, read_view_pixels, &w.capture);
        }
    }
    list->PopClipRect();
    // 18. Repaint while the pointer acts on the view.
    if (hovered || active) platform::request_repaint();
}

// Runs one frame of the window, or only the pending save when it is closed. Loads are not polled
// while it is closed, so a model that finishes then waits in its channel until the window opens
// again. A null session is treated as an empty one.
void show_splat_window(const SplatWindowShell& shell, SplatWindow& w, const SessionData* session,
                       double& cursor) {
    if (!w.open) {
        // A metadata.xml picked in a dialog that ended after the window closed is saved too.
        save_georef_if_dirty(w.geo, model_file(w));
        return;
    }
    // Static, so the reference below stays valid and the empty session is made only once.
    static const SessionData kNone;
    const SessionData& data = session != nullptr ? *session : kNone;
    // The path first, so that a model arriving on the window's first frame is placed at its
    // origin.
    if (path_upkeep(w.path, data, w.smoothing)) ++w.path_serial;
    w.geo.path_origin = w.path.origin;
    w.geo.ref_alt = w.path.ref_alt;
    // While a load is pending, a repaint every 0.15 s looks at the channel again even if the user
    // does nothing.
    if (poll_model_loads(w)) platform::request_repaint_after(0.15);
    ImGui::SetNextWindowSize({720.0f, 540.0f}, ImGuiCond_FirstUseEver);
    // The part after ### is the window's ImGui id, so the title can change without losing its
    // saved place. The close button clears w.open.
    if (ImGui::Begin("3D Render###splat_window", &w.open,
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        splat_window_view(shell, w, data, cursor);
    }
    // ImGui needs End after every Begin, even one that returned false because the window is
    // collapsed.
    ImGui::End();
    // Runs after the view, so that edits made in this frame are already noted.
    save_georef_if_dirty(w.geo, model_file(w));
}

// A closed window does not count even if its clock was left playing, since only the open view
// advances the replay.
bool splat_window_replaying(const SplatWindow& w) { return w.open && w.clock.playing; }
