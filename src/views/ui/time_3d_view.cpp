// The 3D view of a time window: drawing, interaction and menu.
#include "views/ui/time_3d_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/keys.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/kept_draw.hpp"
#include "views/ui/xyz_view.hpp"
#include "theme.hpp"
#include "views/vues3d.hpp"

namespace {

using platform::Align;
using platform::Align2;
using platform::Color32;
using platform::FontFamily;
using platform::FontId;
using platform::Rect;

// Projects each visible curve onto its own plane in a rotatable, stacked 3D scene and lets a click
// pick a time on the front one. draw_time_3d applies rotation, zoom and front-curve keys first, so
// the frame already shows them, then refreshes the texts and paints the slots from last to first,
// slot 0 being the front. paint_plane leaves the front curve's samples and screen points in the
// shared Scratch, where the click handling at the end finds them. The line of a plane is kept
// between frames under a key of everything that shapes it, while the plane, cursor and labels are
// painted anew. The menu comes last, since it changes settings the drawing has read.
constexpr float kPickRadius = 40.0f;

Color32 pal(std::size_t i) { return current_palette()[i]; }
ImU32 u32(Color32 c) { return platform::to_imgui(c); }
std::string str(std::string_view v) { return std::string(v); }

// The curve's colour with its alpha replaced by `alpha`, premultiplied.
Color32 at_alpha(const Rgba& c, std::uint8_t alpha) {
    // Premultiplying scales each channel by the new alpha: 200 at alpha 20 gives lround(15.69) =
    // 16. The colour's own alpha is ignored.
    auto ch = [alpha](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(v * static_cast<double>(alpha) / 255.0));
    };
    return {ch(c[0]), ch(c[1]), ch(c[2]), alpha};
}
Color32 curve_colour(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

FontId mono(float size) { return {size, FontFamily::monospace()}; }

// The screen point of a model point.
struct View3d {
    // In order: cosine and sine of the yaw, cosine and sine of the pitch, the screen centre, and
    // points per model unit. `cy` is a cosine while `cy0` is the centre's vertical position.
    // draw_time_3d fills the fields by position, so their order matters.
    float cy = 1, sy = 0, cp = 1, sp = 0, cx = 0, cy0 = 0, scale = 1;
    ImVec2 at(double x, double y, double z) const {
        const auto fx = static_cast<float>(x), fy = static_cast<float>(y),
                   fz = static_cast<float>(z);
        // Turns by the yaw about the vertical axis, then by the pitch, and drops the depth without
        // perspective: planes keep their size at any depth. The vertical term is subtracted
        // because screen y grows downwards. With both angles 0 the point (0.6, 0.38, z) lands at
        // (cx + 0.6 scale, cy0 - 0.38 scale) for any z.
        return {cx + scale * (fx * cy + fz * sy),
                cy0 - scale * (fy * cp + (fz * cy - fx * sy) * sp)};
    }
};

// Scratch storage of the frame, reused so that steady frames keep their buffers.
struct Scratch {
    // Indices into the window's curves, in list order; slots and front_curve count positions in
    // this list.
    std::vector<std::size_t> visible;
    std::vector<PlanePoint> plane;
    // `front` and `front_screen` run in step: entry k of one is the sample whose screen point is
    // entry k of the other.
    std::vector<PlanePoint> front;
    std::vector<ImVec2> screen;
    std::vector<ImVec2> front_screen;
};
Scratch& scratch() {
    // One instance serves every 3D view, so its contents hold only until the next view is drawn.
    static Scratch s;
    return s;
}

void paint_plane(const ViewWindowBase& w, KeptDrawing& kept, const SessionData& session,
                 std::size_t slot, std::size_t n, std::pair<double, double> period, double cursor,
                 const View3d& v, const platform::Painter& p) {
    Scratch& s = scratch();
    const PlotCurve& c = w.curves[slot_curve(s.visible, w.front_curve, slot)];
    const bool front = slot == 0;
    const double z = slot_depth(slot, n);
    ImDrawList* dl = p.draw_list();
    // Plane.
    const std::array<ImVec2, 4> quad{v.at(-0.6, -0.38, z), v.at(0.6, -0.38, z), v.at(0.6, 0.38, z),
                                     v.at(-0.6, 0.38, z)};
    // Fill and outline are faint (alpha 20 and 150 of 255 in front, 12 and 70 behind), so the
    // planes further back show through.
    dl->AddConvexPolyFilled(quad.data(), 4, u32(at_alpha(c.color, front ? 20 : 12)));
    dl->AddPolyline(quad.data(), 4, u32(at_alpha(c.color, front ? 150 : 70)), ImDrawFlags_Closed,
                    front ? 1.4f : 0.8f);
    // Curve. Its line is drawn again only when the view, the period, the curve or its style
    // changed; the front curve's screen points stay for the click.
    const auto range = time3d_curve_range(c.value_range);
    std::vector<PlanePoint>& pts = front ? s.front : s.plane;
    std::vector<ImVec2>& screen = front ? s.front_screen : s.screen;
    // Fills the samples and their projected points together, one point per sample, which the click
    // relies on to turn a point index into a time.
    auto build = [&] {
        plane_points(c, session, period, range, pts);
        screen.clear();
        for (const PlanePoint& q : pts) screen.push_back(v.at(q.x, q.y, z));
    };
    const Color32 col = curve_colour(c.color);
    const ImU32 line_colour = u32(front ? col : col.at_percent(75.0f));
    const std::span<const double> times = curve_time(c, session);
    const std::span<const double> values = curve_values(c, session);
    // The key has to cover every input of the line: a value left out would let an outdated drawing
    // be shown after it changed. The data addresses and sizes catch replaced arrays, and
    // values_version catches values rewritten in place.
    const std::uint64_t key = XyKey64{}
                                  .number(v.cy)
                                  .number(v.sy)
                                  .number(v.cp)
                                  .number(v.sp)
                                  .number(v.cx)
                                  .number(v.cy0)
                                  .number(v.scale)
                                  .number(z)
                                  .number(period.first)
                                  .number(period.second)
                                  .number(range.first)
                                  .number(range.second)
                                  .number(c.shift_x)
                                  .integer(reinterpret_cast<std::uintptr_t>(times.data()))
                                  .integer(times.size())
                                  .integer(reinterpret_cast<std::uintptr_t>(values.data()))
                                  .integer(values.size())
                                  .integer(c.values_version)
                                  .integer(line_colour)
                                  .integer(front ? 1 : 0)
                                  .value();
    // The front curve is built on every frame, even when its kept drawing is reused, because the
    // click needs its points; the others are built only if draw_kept asks for a redraw.
    if (front) build();
    draw_kept(dl, kept, key, [&](ImDrawList* list) {
        if (!front) build();
        if (screen.size() >= 2)
            list->AddPolyline(screen.data(), static_cast<int>(screen.size()), line_colour,
                              ImDrawFlags_None, front ? 2.2f : 1.2f);
    });
    // Cursor line and value.
    const double xc = time3d_x(cursor, period);
    const platform::Stroke cursor_stroke{front ? 1.6f : 0.9f,
                                         front ? pal(42) : pal(42).at_percent(45.0f)};
    p.line_segment(v.at(xc, -0.38, z), v.at(xc, 0.38, z), cursor_stroke);
    // Sample times are unshifted, so the shift is taken off the cursor first: with a shift of 2 s,
    // a cursor at 10 s reads the sample near 8 s.
    const double value = value_near(c, session, cursor - c.shift_x);
    // A gap in the data has no dot; the cursor line is still drawn.
    if (std::isfinite(value))
        dl->AddCircleFilled(v.at(xc, time3d_y(value, range), z), front ? 3.4f : 2.2f, u32(pal(42)));
    // Name, and the front plane's scale.
    const Time3dTexts& texts = w.time3d_texts;
    // Texts are indexed by slot, not by curve, and must have been refreshed for the current front
    // curve.
    p.text(v.at(-0.6, 0.43, z), {Align::Min, Align::Max}, texts.names[slot],
           mono(front ? 12.0f : 11.0f), front ? col : col.at_percent(70.0f));
    // The range and period labels belong to the front plane alone.
    if (!front) return;
    p.text(v.at(-0.63, 0.38, z), Align2::right_center(), texts.range_hi, mono(11.0f), pal(40));
    p.text(v.at(-0.63, -0.38, z), Align2::right_center(), texts.range_lo, mono(11.0f), pal(40));
    const Align2 top_centre{Align::Center, Align::Min};
    p.text(v.at(-0.6, -0.43, z), top_centre, texts.period_start, mono(11.0f), pal(40));
    p.text(v.at(0.6, -0.43, z), top_centre, texts.period_end, mono(11.0f), pal(40));
}

// PageDown and PageUp pressed without modifiers in this frame, consumed.
std::pair<bool, bool> front_curve_keys(platform::KeyQueue& keys) {
    // Both keys are consumed before either is reported, so pressing the two together leaves
    // neither in the queue.
    const bool down = keys.consume(platform::Key::PageDown, platform::MOD_NONE, 0) > 0;
    const bool up = keys.consume(platform::Key::PageUp, platform::MOD_NONE, 0) > 0;
    return {down, up};
}

}  // namespace

void draw_time_3d(ViewWindowBase& w, const Rect& ui_rect, const SessionData& session,
                  double& cursor_time, TimeWindowEnv& env) {
    ImGui::PushID(static_cast<int>(w.id));
    const ViewArea va = begin_view_area(ui_rect, "time3d_area");
    const Rect& area = va.rect;
    const platform::Painter painter(ImGui::GetWindowDrawList());

    Scratch& s = scratch();
    visible_curve_indices(w.curves, s.visible);
    const std::size_t n = s.visible.size();
    // Rotation, zoom and the front curve.
    if (va.dragging) rotate_view(w.fx3d_yaw, w.fx3d_pitch, va.drag[0], va.drag[1], 1.5f);
    if (va.hovered) {
        zoom_view(w.fx3d_zoom, wheel_scroll_points(), 0.3f, 6.0f);
        // With fewer than two visible curves the keys are not consumed and stay in the queue.
        if (n >= 2 && env.keys) {
            const auto [down, up] = front_curve_keys(*env.keys);
            w.front_curve = step_front_curve(w.front_curve, n, down, up);
        }
    }
    const auto period = time3d_period(w.follow_period, session.time);
    const ImVec2 centre = area.center();
    // The smaller side sets the scale, so the scene fits either way: a 400 by 300 area at zoom 1
    // gives 156, and a plane 1.2 units wide spans about 187 points.
    const View3d view{std::cos(w.fx3d_yaw),
                      std::sin(w.fx3d_yaw),
                      std::cos(w.fx3d_pitch),
                      std::sin(w.fx3d_pitch),
                      centre.x,
                      centre.y,
                      std::min(area.width(), area.height()) * 0.52f * w.fx3d_zoom};
    // A cursor outside the period is drawn at the nearer edge of the planes instead of off them;
    // cursor_time itself is left alone.
    const double cursor = std::clamp(cursor_time, period.first, period.second);
    refresh_time3d_texts(w, session, s.visible, period, cursor);
    const Time3dTexts& texts = w.time3d_texts;
    // Emptied before the test for no curves: otherwise a click could pick a point left by an
    // earlier frame or another window.
    s.front.clear();
    s.front_screen.clear();
    if (n == 0) {
        ImGui::SetCursorScreenPos(area.min);
        drop_channels_hint(tr("Aucune courbe visible — glissez des canaux ici.",
                              "No visible curve — drop channels here."));
    } else {
        // One kept drawing per slot, sized before paint_plane takes references to its entries.
        w.time3d_drawn.resize(n);
        // Counts down from the last slot to 0, so that the front plane is painted over the others;
        // testing before decrementing keeps the unsigned index from wrapping.
        for (std::size_t k = n; k-- > 0;)
            paint_plane(w, w.time3d_drawn[k], session, k, n, period, cursor, view, painter);
        // Readout list, the front curve first.
        for (std::size_t k = 0; k < n; ++k) {
            const PlotCurve& c = w.curves[slot_curve(s.visible, w.front_curve, k)];
            const std::string& line = texts.readouts[k];
            // Lines are 17 points apart from 6 below the top edge: the third one starts at 40.
            const float top = area.min.y + 6.0f + 17.0f * static_cast<float>(k);
            const bool left = w.value_mode == ValueMode::Left;
            painter.text({left ? area.min.x + 8.0f : area.max.x - 8.0f, top},
                         {left ? Align::Min : Align::Max, Align::Min}, line, mono(12.5f),
                         curve_colour(c.color));
        }
    }
    painter.text({area.min.x + 6.0f, area.max.y - 4.0f}, {Align::Min, Align::Max},
                 texts.info.text(), mono(11.0f), pal(40));
    end_view_area();
    // A click near the front curve moves the cursor to that sample's time.
    if (va.click && !s.front_screen.empty()) {
        // The points are handed on as pairs of floats without copying, which needs both types to
        // have the same size.
        static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
        const std::span<const std::array<float, 2>> pts(
            reinterpret_cast<const std::array<float, 2>*>(s.front_screen.data()),
            s.front_screen.size());
        // No point within 40 points of the click leaves the cursor where it was.
        if (const auto k = pick_screen_point(pts, *va.click, kPickRadius)) {
            cursor_time = s.front[*k].time;
            // This frame was painted with the old cursor, so another one is needed to show the new
            // one.
            env.repaint = true;
        }
    }
    if (va.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        ImGui::OpenPopup("time3d_ctx");
    if (ImGui::BeginPopup("time3d_ctx")) {
        time_3d_menu(w, session, s.visible);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// `visible` holds curve indices, whereas front_curve is a position within it; the menu reads and
// writes the position.
void time_3d_menu(ViewWindowBase& w, const SessionData& session,
                  std::span<const std::size_t> visible) {
    ImGui::TextDisabled("%s",
                        str(tr("Vue 3D (plans par courbe)", "3D view (per-curve planes)")).c_str());
    ImGui::Checkbox(str(tr("Vue 3D active", "3D view enabled")).c_str(), &w.fx3d);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", str(tr("Décocher pour revenir au tracé 2D classique",
                                       "Uncheck to return to the classic 2D plot"))
                                    .c_str());
    const std::size_t n = visible.size();
    if (n >= 2 && ImGui::BeginMenu(str(tr("Courbe au premier plan", "Front curve")).c_str())) {
        for (std::size_t i = 0; i < n; ++i) {
            const PlotCurve& c = w.curves[visible[i]];
            const std::string label = "● " + channel_display_name(session.channels, c.channel);
            // The ids after "###" are identical for all entries, so the pushed index below is what
            // tells them apart.
            ImGui::PushID(static_cast<int>(i));
            // The remainder in the test below brings a position left over from a longer list back
            // into range: 4 with three visible curves marks entry 1.
            ImGui::PushStyleColor(ImGuiCol_Text, u32(curve_colour(c.color)));
            // The "###front" id keeps the channel's name out of the widget id.
            const bool chosen =
                ImGui::Selectable((label + "###front").c_str(), i == w.front_curve % n);
            ImGui::PopStyleColor();
            ImGui::PopID();
            if (chosen) {
                w.front_curve = i;
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::Button(str(tr("Réinitialiser la vue", "Reset view")).c_str())) reset_time3d_view(w);
    ImGui::TextDisabled("%s", str(tr("Période = zoom des fenêtres temps (axe lié).",
                                     "Period = the time windows' linked zoom."))
                                  .c_str());
}
