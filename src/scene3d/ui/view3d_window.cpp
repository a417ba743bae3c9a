/*
 * Draws the 3D view window once a frame from the state kept in Scene3dWindow, which the methods
 * below share. show_scene3d_window opens the window and hands over to scene3d_view, which runs the
 * settings row, moves the replay clock, finds the car's pose for the cursor time and then steps
 * the background jobs. Only after that are the ground texture, the lines key and the drawing
 * brought up to date, since each depends on what the earlier steps left in the state. Painting
 * goes from back to front: ground, lines, shadow, faces, then texts. The faces painter also serves
 * callers that bring their own camera and faces.
 */
#include "scene3d/ui/view3d_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "session/data.hpp"
#include "icons.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/textures.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

ImU32 col(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return IM_COL32(r, g, b, a);
}

// A straight-alpha colour as the painter takes it (premultiplied).
platform::Color32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Adding 127 before the division rounds to the nearest value instead of down: v = 190 with a =
    // 150 gives (28500 + 127) / 255 = 112, where plain division would give 111.
    auto m = [a](std::uint8_t v) {
        return static_cast<std::uint8_t>((static_cast<unsigned>(v) * a + 127) / 255);
    };
    return platform::Color32::premultiplied(m(r), m(g), m(b), a);
}

// The closing SameLine leaves the cursor on the row, so the next widget continues it; a call at
// the end of a row would pull the following item up.
void row_separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

// Keeps the ground texture in step with the state: made from the image that arrived, dropped with
// a reset.
void sync_ground_texture(Scene3dWindow& w) {
    Scene3dState& s = w.state;
    if (!s.ground_image_info) {
        w.ground_texture.reset();
        return;
    }
    // One upload per generation. When the generation is new but the pixels are empty, the old
    // texture stays and the generation is not recorded, so a later frame looks again.
    if (w.texture_generation == s.ground_generation || s.ground_pixels.empty()) return;
    platform::RgbaPixels px;
    px.width = static_cast<int>(kGroundSide);
    px.height = static_cast<int>(kGroundSide);
    px.rgba = std::move(s.ground_pixels);
    // A moved-from container is only promised to be valid, not empty; clearing it makes the
    // empty() test above reliable.
    s.ground_pixels.clear();
    w.ground_texture = platform::make_owned_texture(px);
    w.texture_generation = s.ground_generation;
}

// What the grid and track lines of a scene's drawing are made from: the car's pose, the camera's
// height and field, the viewport, the smoothed track (its storage, count, smoothing, origin and
// a few of its samples) and the relief.
std::uint64_t scene_lines_key(const Scene3dState& s, const CarPose& pose,
                              const std::array<float, 4>& viewport) {
    // Whatever moves a grid or track line has to be in this key: scene3d_view and draw_kept both
    // go by it, so an input left out would leave old lines on the screen.
    platform::MeshKey k;
    k.number(pose.latitude).number(pose.longitude).number(pose.yaw).number(pose.pitch);
    k.number(pose.roll).number(s.camera_height).number(s.fov_deg);
    for (float v : viewport) k.number(v);
    // The two lists are read in pairs, so only their common length counts.
    const std::size_t n = std::min(s.smoothed_lat.size(), s.smoothed_lon.size());
    // The storage addresses and counts stand in for the samples, which keeps the cost the same for
    // a long track as for a short one.
    k.integer(reinterpret_cast<std::uintptr_t>(s.smoothed_lat.data()))
        .integer(reinterpret_cast<std::uintptr_t>(s.smoothed_lon.data()))
        .integer(n)
        .integer(s.smoothed_count)
        .number(s.smoothed_for_ms)
        .integer(s.track_keys.size())
        .integer(s.track_runs.size())
        .number(s.track_origin_lat)
        .number(s.track_origin_lon);
    // Samples catch a track rewritten in place at the same address: n = 10 reads indices 0, 3, 5
    // and 9. With n = 0 the last index stays 0 instead of wrapping round, and the i < n test then
    // reads nothing.
    for (std::size_t i : {std::size_t{0}, n / 3, n / 2, n - (n > 0 ? 1 : 0)}) {
        if (i < n) k.number(s.smoothed_lat[i]).number(s.smoothed_lon[i]);
    }
    // The grid is dereferenced for its address only when it is there and switched on; otherwise 0
    // goes in.
    const bool relief = s.relief && s.relief_grid;
    k.integer(relief ? 1 : 0)
        .integer(std::hash<std::string>{}(s.relief_key))
        .integer(relief ? reinterpret_cast<std::uintptr_t>(&*s.relief_grid) : 0)
        .integer(s.ground_image_info ? 1 : 0)
        .integer(s.zoom);
    return k.value();
}

// A draw list paints in the order of the calls, so the lines lie over the ground and the shadow
// over both. The ground and the shadow are added afresh at each call; only the lines are kept
// under `lines_key`.
void paint_drawing(const platform::Painter& painter, Scene3dWindow& w, std::uint64_t lines_key) {
    const Scene3dDrawing& d = w.drawing;
    ImDrawList* list = painter.draw_list();
    if (w.ground_texture) {
        const auto tex = static_cast<ImTextureID>(w.ground_texture.get());
        // Each cell is a textured quad whose corners and texture coordinates share one index. The
        // white tint leaves the image's colours as they are.
        for (const Scene3dDrawing::Cell& c : d.ground_cells) {
            auto p = [&](int k) { return ImVec2(c.screen[k][0], c.screen[k][1]); };
            auto uv = [&](int k) { return ImVec2(c.uv[k][0], c.uv[k][1]); };
            list->AddImageQuad(tex, p(0), p(1), p(2), p(3), uv(0), uv(1), uv(2), uv(3),
                               col(255, 255, 255));
        }
    }
    // The segments go into the list that draw_kept passes in, not into `list`: they are recorded
    // for reuse while the key stays the same.
    platform::draw_kept(list, w.lines, lines_key, [&](ImDrawList* into) {
        for (const auto& s : d.grid_segments)
            into->AddLine({s[0], s[1]}, {s[2], s[3]}, col(120, 135, 155, 70), 1.0f);
        for (const auto& s : d.track_segments)
            into->AddLine({s[0], s[1]}, {s[2], s[3]}, col(60, 156, 255), 3.0f);
    });
    // Fewer than three points enclose no area. The path is cleared first so that points left by an
    // earlier caller cannot join the polygon.
    if (d.shadow.size() >= 3) {
        list->PathClear();
        for (const auto& p : d.shadow) list->PathLineTo({p[0], p[1]});
        list->PathFillConvex(col(0, 0, 0, 85));
    }
}

// A tooltip of one line with the key icon between two texts.
void key_icon_tooltip(std::string_view before, std::string_view after) {
    // The test is on the last item submitted, so the call must directly follow the widget it
    // explains. The flag lets the tooltip show for a disabled widget too.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(before.data(), before.data() + before.size());
    ImGui::SameLine(0.0f, 0.0f);
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint_icon(ImGui::GetWindowDrawList(), at, {at.x + h, at.y + h}, "key-round",
               current_palette()[20]);
    // Painting into the draw list does not move the layout cursor; the dummy reserves the icon's
    // square so that the second text starts after it.
    ImGui::Dummy({h, h});
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted(after.data(), after.data() + after.size());
    ImGui::EndTooltip();
}

// One overlay line at `at` (left, top): the key emoji, beyond what the toolkit draws, is the
// "key-round" icon in the line's colour.
void overlay_line(const platform::Painter& painter, ImVec2 at, std::string_view line,
                  const platform::FontId& font, platform::Color32 colour) {
    constexpr std::string_view kKey = "\U0001F511";
    // With no key in the line, k is npos, and substr(0, npos) paints the whole line before the
    // return below.
    const std::size_t k = line.find(kKey);
    const platform::Rect before =
        painter.text(at, platform::Align2::left_top(), line.substr(0, k), font, colour);
    if (k == std::string_view::npos) return;
    const float side = font.size;
    const ImVec2 icon{before.max.x, at.y};
    // The icon starts at the right edge of the text just painted and is a square as high as the
    // font size.
    platform::paint_image(painter.draw_list(), icon, {icon.x + side, icon.y + side},
                          icon_source("key-round"), colour);
    // The rest of the line may hold further keys. Each call drops at least the key's bytes from
    // the line, so the recursion ends.
    overlay_line(painter, {icon.x + side, at.y}, line.substr(k + kKey.size()), font, colour);
}

// Paints shaded faces in their order.
void paint_face_list(const platform::Painter& painter, const FacePaintList& scratch) {
    ImDrawList* list = painter.draw_list();
    // An item holds no points of its own: `first` and `count` select a run in the shared `points`
    // array. Nothing is sorted here, so the order of the items decides which face covers which.
    for (const FacePaintList::Item& item : scratch.items) {
        const ImU32 fill = col(item.colour.r, item.colour.g, item.colour.b);
        list->PathClear();
        for (std::uint32_t k = 0; k < item.count; ++k) {
            const auto& p = scratch.points[item.first + k];
            list->PathLineTo({p[0], p[1]});
        }
        if (item.outline) {
            // PathFillConvex clears the path: the outline walks the points again.
            list->PathFillConvex(fill);
            for (std::uint32_t k = 0; k < item.count; ++k) {
                const auto& p = scratch.points[item.first + k];
                list->PathLineTo({p[0], p[1]});
            }
            list->PathStroke(col(32, 32, 36), ImDrawFlags_Closed, 1.0f);
        } else {
            list->PathFillConvex(fill);
        }
    }
}

}  // namespace

void paint_faces(const platform::Painter& painter, const ViewCamera& camera,
                 std::span<const Face3d> faces, FacePaintList& scratch) {
    // Shading has to come first, as it fills the list that is then painted. scene3d_view skips
    // this step because build_scene3d_drawing hands it a finished list.
    shade_faces(camera, faces, scratch);
    paint_face_list(painter, scratch);
}

void paint_faces(const platform::Painter& painter, const ViewCamera& camera,
                 std::span<const Face3d> faces) {
    // The storage of this list ends with the call; a caller that paints every frame can pass its
    // own list and reuse it.
    FacePaintList scratch;
    paint_faces(painter, camera, faces, scratch);
}

// The widgets write straight into the state that scene3d_view reads later in the same frame, so a
// change shows at once. Both forms of the play button carry the same "##scene3d_play" id, so it
// stays one widget when its icon and text change.
void scene3d_panel(Scene3dWindow& w, double& cursor, std::array<double, 2> range) {
    Scene3dState& s = w.state;
    // 1-2. Play and speed.
    const bool clicked = s.playing
                             ? icon_text_button("pause", tr("Pause", "Pause"), "##scene3d_play")
                             : icon_text_button("play", tr("Lecture", "Play"), "##scene3d_play");
    if (clicked) toggle_play(s, range, cursor);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(64.0f);
    const double speed_min = 0.1, speed_max = 20.0;
    // AlwaysClamp holds typed values to the limits as well as dragged ones, so this widget cannot
    // set a speed of zero or below.
    ImGui::DragScalar("##scene3d_speed", ImGuiDataType_Double, &s.speed, 0.05f, &speed_min,
                      &speed_max, "%.2f\u00d7", ImGuiSliderFlags_AlwaysClamp);
    hover_tooltip(tr("Vitesse de lecture temps réel", "Real-time playback speed"));
    row_separator();
    // 4. Ground kind.
    struct Kind {
        GroundSource source;
        std::string_view fr, en, tip_fr, tip_en;
    };
    static constexpr Kind kKinds[] = {
        {GroundSource::Satellite, "Satellite", "Satellite", "Imagerie Esri", "Esri imagery"},
        {GroundSource::Map, "Plan", "Map", "Tuiles OpenStreetMap", "OpenStreetMap tiles"},
        {GroundSource::Vector, "Vecteur", "Vector",
         "Tuiles vectorielles MapTiler (clé requise) — routes/eau/bâtiments nets à tout zoom",
         "MapTiler vector tiles (key required) — crisp roads/water/buildings at any zoom"},
    };
    for (const Kind& k : kKinds) {
        // All three choices pass the same id text, "scene3d_ground"; the pushed enum value is what
        // keeps their ids apart.
        ImGui::PushID(static_cast<int>(k.source));
        const std::string_view label = tr(k.fr, k.en);
        const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
        // The text's own size is passed because a Selectable of zero width would stretch over the
        // rest of the row. A click on the current kind is ignored, so it does not throw away the
        // image already there.
        if (ImGui::Selectable(labelled(label, "scene3d_ground"), s.ground == k.source, 0, size) &&
            s.ground != k.source) {
            s.ground = k.source;
            reset_ground_image(s);
        }
        hover_tooltip(tr(k.tip_fr, k.tip_en));
        ImGui::PopID();
        ImGui::SameLine();
    }
    // The loop has already ended with SameLine, so only the second half of row_separator is needed
    // here.
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // 6. Zoom.
    ImGui::TextUnformatted("zoom");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    const std::uint32_t zmin = 14, zmax = 19;
    // The slider edits a copy so that the new value can be compared with the old one. The ground
    // image is reset once per step passed: a slow drag from 16 to 18 resets it at 17 and again at
    // 18.
    std::uint32_t zoom = s.zoom;
    if (ImGui::SliderScalar("##scene3d_zoom", ImGuiDataType_U32, &zoom, &zmin, &zmax, "%u",
                            ImGuiSliderFlags_AlwaysClamp) &&
        zoom != s.zoom) {
        s.zoom = zoom;
        reset_ground_image(s);
    }
    row_separator();
    // 8-10. Relief, key, buildings.
    if (ImGui::Checkbox(labelled(tr("Relief", "Terrain"), "scene3d_relief"), &s.relief) &&
        s.relief) {
        // The checkbox has already flipped the flag when it is tested, so this runs on switching
        // on only; switching off resets nothing.
        reset_relief_request(s);
    }
    // The key emoji of this text is beyond what the toolkit draws: the "key-round" icon stands in.
    key_icon_tooltip(tr("Sol en relief — MapTiler Terrain-RGB (~13 m) si une clé est renseignée "
                        "(bouton ",
                        "Terrain relief — MapTiler Terrain-RGB (~13 m) when an API key is set ("),
                     tr("), sinon Open-Meteo (~90 m)", " button), else Open-Meteo (~90 m)"));
    ImGui::SameLine();
    // A key of nothing but white space counts as no key. The result is held in a constant so that
    // the push and the pop of the button colour below stay paired.
    const bool has_key = !trim(s.maptiler_key).empty();
    if (has_key)
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::PushID("scene3d_key");
    if (icon_button("key-round", platform::Color32::rgb(220, 220, 220)).clicked)
        s.key_requested = true;
    ImGui::PopID();
    if (has_key) ImGui::PopStyleColor();
    hover_tooltip(has_key
                      ? tr("Clé MapTiler renseignée : relief fin (~13 m) et fond « Vecteur ». "
                           "Cliquer pour la modifier.",
                           "MapTiler key set: fine relief (~13 m) and \u201cVector\u201d ground. "
                           "Click to change it.")
                      : tr("Aucune clé MapTiler : relief Open-Meteo (~90 m), fond « Vecteur » "
                           "indisponible. Cliquer pour en saisir une.",
                           "No MapTiler key: Open-Meteo relief (~90 m), \u201cVector\u201d ground "
                           "unavailable. Click to enter one."));
    ImGui::SameLine();
    if (ImGui::Checkbox(labelled(tr("Immeubles", "Buildings"), "scene3d_buildings"),
                        &s.buildings) &&
        s.buildings) {
        // As with the relief, only switching on starts the request afresh.
        reset_buildings_request(s);
    }
    hover_tooltip(tr("Bâtiments OpenStreetMap extrudés (hauteur des tags OSM)",
                     "Extruded OpenStreetMap buildings (heights from OSM tags)"));
    row_separator();
    // 12. Camera height.
    ImGui::TextUnformatted(tr("hauteur", "height").data());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(64.0f);
    const double hmin = 0.3, hmax = 80.0;
    ImGui::DragScalar("##scene3d_height", ImGuiDataType_Double, &s.camera_height, 0.1f, &hmin,
                      &hmax, "%.1f m", ImGuiSliderFlags_AlwaysClamp);
    hover_tooltip(tr("Hauteur de la caméra au-dessus du sol", "Camera height above the ground"));
    row_separator();
    // 14. Smoothing.
    ImGui::TextUnformatted(tr("lissage", "smoothing").data());
    hover_tooltip(
        tr("Lissage de la trajectoire (moyenne mobile sur le GPS). 0 = GPS brut ; plus = "
           "plus lisse, mais offset un peu plus grand en virage.",
           "Trajectory smoothing (moving average over GPS). 0 = raw GPS; higher = "
           "smoother but slightly more offset in corners."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    const double smin = 0.0, smax = 2000.0;
    ImGui::SliderScalar("##scene3d_smoothing", ImGuiDataType_Double, &s.smoothing_ms, &smin, &smax,
                        "%.0f ms", ImGuiSliderFlags_AlwaysClamp);
}

void scene3d_view(Scene3dWindow& w, const SessionData& session, double& cursor) {
    Scene3dState& s = w.state;
    const std::span<const double> time(session.time.data(), session.time.size());
    const std::array<double, 2> range = scene3d_time_range(time);
    // 1. The settings row and its separator.
    scene3d_panel(w, cursor, range);
    ImGui::Separator();
    // 2. Replay clock.
    if (advance_replay(s, range, static_cast<double>(ImGui::GetIO().DeltaTime), cursor) ||
        s.playing) {
        // The replay moves only when a frame runs, so playing asks for the next one.
        // advance_replay stands on the left of the || and is therefore called on every frame,
        // playing or not.
        platform::request_repaint();
    }
    // Only the local time is clamped; a cursor outside the range keeps its value. std::clamp needs
    // range[0] <= range[1], also for the empty session that show_scene3d_window may pass.
    const double t = std::clamp(cursor, range[0], range[1]);
    // 3-5. Attitude, smoothed track, car position.
    const std::optional<CarPose> pose = scene3d_car_pose(s, session, t);
    // 6. Viewport.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Corners snap to steps of 1/32 point: 100.51 * 32 = 3216.32 rounds to 3216, which gives
    // 100.5. The corners are part of the lines key, so jitter within one step leaves the key
    // alone.
    auto round32 = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const platform::Rect view{{round32(min.x), round32(min.y)},
                              {round32(min.x + avail.x), round32(min.y + avail.y)}};
    // Too small to show anything. The settings row and the clock have already run, so the replay
    // goes on; the jobs and the picture are skipped.
    if (view.width() < 10.0f || view.height() < 10.0f) return;
    const platform::Painter painter = platform::Painter::window();
    painter.rect_filled(view, 0.0f, platform::Color32::rgb(14, 18, 24));
    const platform::FontId small{12.0f, platform::FontFamily::proportional()};
    // Without a pose there is no place to request ground for, so this returns before the jobs
    // step. The dummy still claims the area, as at the normal end.
    if (!pose) {
        painter.text(view.center(), platform::Align2::center_center(),
                     tr("Pas de position GPS / fusion à cet instant.",
                        "No GPS / fusion position at this time."),
                     platform::FontId{14.0f, platform::FontFamily::proportional()},
                     platform::Color32::rgb(160, 160, 160));
        ImGui::Dummy({view.width(), view.height()});
        return;
    }
    // 7. Jobs, then the ground texture from the image that arrived.
    if (!w.starters) w.starters = scene3d_thread_starters(w.services);
    // The jobs go before the texture step so that an image taken over here can be painted in this
    // same frame.
    scene3d_jobs_step(s, pose->latitude, pose->longitude, Scene3dClock::now(), *w.starters);
    sync_ground_texture(w);
    // A job finishes outside the frame, so the view looks again every 0.2 seconds while one is
    // pending. A terrain or buildings job whose layer is switched off does not keep the repaints
    // going.
    if (s.imagery_job || (s.relief && s.terrain_job) || (s.buildings && s.buildings_job))
        platform::request_repaint_after(0.2);
    // 8-15. The picture.
    const std::array<float, 4> viewport{view.min.x, view.min.y, view.max.x, view.max.y};
    // The grid and track lines are projected again only when what decides them changed.
    const std::uint64_t lines_key = scene_lines_key(s, *pose, viewport);
    // The last argument says whether the lines already in `drawing` still fit. lines_built_key
    // starts empty and an empty optional equals no number, so the first picture always builds
    // them.
    build_scene3d_drawing(s, *pose, viewport, w.drawing, w.lines_built_key == lines_key);
    // Stored only after the comparison above; stored earlier, it would always match and the lines
    // would never be built again.
    w.lines_built_key = lines_key;
    ImDrawList* list = painter.draw_list();
    // Lines and faces may reach past the view; the clip keeps them off the settings row. `true`
    // intersects it with the window's own clip, and the pop below must match it.
    list->PushClipRect(view.min, view.max, true);
    paint_drawing(painter, w, lines_key);
    // These faces come ready shaded from build_scene3d_drawing and go over the ground, the lines
    // and the shadow.
    paint_face_list(painter, w.drawing.painted);
    // 16. Overlay texts.
    painter.text({view.left() + 8.0f, view.top() + 6.0f}, platform::Align2::left_top(),
                 w.drawing.status, small, platform::Color32::rgb(200, 210, 224));
    // The status line sits 6 points below the top; error lines follow at 22, 38, 54 and so on, one
    // per 16 points.
    float y = view.top() + 22.0f;
    for (const std::string& line : w.drawing.errors) {
        overlay_line(painter, {view.left() + 8.0f, y}, line, small,
                     platform::Color32::rgb(245, 166, 35));
        y += 16.0f;
    }
    // Max on both axes anchors the text by its bottom right corner, so it grows to the left, away
    // from the edge.
    if (w.drawing.attribution) {
        painter.text({view.right() - 6.0f, view.bottom() - 4.0f},
                     {platform::Align::Max, platform::Align::Max},
                     "\u00a9 MapTiler \u00a9 OpenStreetMap contributors",
                     platform::FontId{10.0f, platform::FontFamily::proportional()},
                     premultiplied(190, 198, 210, 150));
    }
    list->PopClipRect();
    // The viewport is claimed for hovering only: it takes no pointer input.
    ImGui::Dummy({view.width(), view.height()});
}

void show_scene3d_window(Scene3dWindow& w, const SessionData* session, double& cursor) {
    // A closed window does no work at all: its replay clock and its jobs stand still from here
    // until it is opened again.
    if (!w.state.open) return;
    ImGui::SetNextWindowSize({640.0f, 480.0f}, ImGuiCond_FirstUseEver);
    const char* title = labelled(tr("Vue 3D", "3D view"), "scene3d_window");
    // Begin clears `open` when the close button is pressed, which takes effect at the next call.
    // It returns false for a collapsed window, whose content, clock and jobs are then skipped.
    if (ImGui::Begin(title, &w.state.open,
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        // Without a session the view has no position and says so.
        static const SessionData kNone;
        scene3d_view(w, session != nullptr ? *session : kNone, cursor);
    }
    // End is due after every Begin, also when Begin returned false, so it stays outside the if.
    ImGui::End();
}
