// The XYZ window's drawing, interaction and menu.
#include "views/ui/xyz_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "base/bilingual.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/plot_area.hpp"
#include "plots/plot_curve.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/kept_draw.hpp"
#include "theme.hpp"
#include "views/vues3d.hpp"
#include "views/xy_window.hpp"

namespace {

using platform::Align;
using platform::Align2;
using platform::Color32;
using platform::FontFamily;
using platform::FontId;
using platform::Rect;

// With zoom_view's exp(0.002 * s), one notch of 50 points multiplies the zoom by e^0.1, about
// 1.105; ten notches forward take a zoom of 1.0 to about 2.72.
constexpr float kPointsPerNotch = 50.0f;
// In screen points; pick_screen_point compares strictly, so a point exactly 24 away is not picked.
constexpr float kPickRadius = 24.0f;

// The index goes to the palette as it is, so it must name an existing slot; series_rgba below
// wraps its own instead.
Color32 pal(std::size_t i) { return current_palette()[i]; }
Color32 curve_colour(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }
Color32 dimmed(Color32 c) { return c.at_percent(70.0f); }
ImVec2 v2(std::array<float, 2> p) { return {p[0], p[1]}; }
std::string str(std::string_view v) { return std::string(v); }

const FontId& small_font() {
    static const FontId f{11.0f, FontFamily::monospace()};
    return f;
}
const FontId& name_font() {
    static const FontId f{12.0f, FontFamily::monospace()};
    return f;
}

// Wraps after eight colours: k = 8 gives the colour of k = 0 again.
Rgba series_rgba(std::size_t k) {
    const Color32 c = current_palette()[k % 8];
    return {c.r, c.g, c.b, c.a};
}

// Room kept at the bottom of the view for the info line, which no axis label covers.
constexpr float kInfoLine = 20.0f;

// The labels painted so far in a frame's view: a later one moves a line or two up or down
// rather than be printed over them.
struct Placed {
    // The box paints at most nine labels (a name and two ends for each of three axes) and the
    // legend two in a set of its own. Beyond twelve, text_inside would still paint a label but no
    // longer record it, so later ones could cover it.
    std::array<Rect, 12> rects;
    std::size_t count = 0;
    // The comparisons are strict, so rectangles that only share an edge count as clear: one ending
    // at y = 20 does not block one starting at 20.
    bool clear_of(const Rect& r) const {
        for (std::size_t i = 0; i < count; ++i) {
            const Rect& o = rects[i];
            if (r.min.x < o.max.x && o.min.x < r.max.x && r.min.y < o.max.y && o.min.y < r.max.y)
                return false;
        }
        return true;
    }
};

// `text` at `pos` with `anchor`, moved as little as needed to lie wholly inside what the view
// shows (`area` within the painter's clip, `bottom_reserve` points at its bottom left free), and
// clear of the labels already placed when a line up or down makes it so: a label near the
// window's edge is never cut, nor printed over another.
void text_inside(const platform::Painter& p, const Rect& area, Placed& placed, ImVec2 pos,
                 Align2 anchor, std::string_view text, const FontId& font, Color32 colour,
                 float bottom_reserve = kInfoLine) {
    const ImVec2 s = platform::text_size(text, font);
    // Turns an anchored coordinate into the left or top one: a text 40 wide at 100 starts at 100
    // for Min, 80 for Center and 60 for Max.
    auto start = [](Align a, float at, float extent) {
        return a == Align::Min ? at : a == Align::Center ? at - extent * 0.5f : at - extent;
    };
    const ImVec2 clip_min = p.draw_list()->GetClipRectMin();
    const ImVec2 clip_max = p.draw_list()->GetClipRectMax();
    const float left = std::max(area.min.x, clip_min.x) + 2.0f;
    const float right = std::min(area.max.x, clip_max.x) - 2.0f;
    const float top = std::max(area.min.y, clip_min.y) + 2.0f;
    const float bottom = std::min(area.max.y, clip_max.y) - 2.0f - bottom_reserve;
    // The upper bound is applied before the lower one, so a text wider than the space keeps its
    // beginning visible: with left 2, right 50 and a width of 80, min gives -30 and max brings it
    // back to 2. std::clamp would not do here, as its bounds may be crossed.
    const float x = std::max(std::min(start(anchor.x, pos.x, s.x), right - s.x), left);
    const float y0 = start(anchor.y, pos.y, s.y);
    auto at = [&](float y) {
        // Only y varies between tries, x being settled above. The limits are applied to each try,
        // so near the bottom a step down may land on the same place and fail, leaving it to a step
        // up.
        y = std::max(std::min(y, bottom - s.y), top);
        return Rect{{x, y}, {x + s.x, y + s.y}};
    };
    Rect r = at(y0);
    static constexpr float kSteps[] = {1.0f, -1.0f, 2.0f, -2.0f};
    // Tries one line down, one up, two down, two up, and stops at the first clear place. A line is
    // the text's height plus one, so a label 13 high moves by 14. When none is clear, r is still
    // the first position and the text is painted there over the other.
    for (std::size_t k = 0; !placed.clear_of(r) && k < std::size(kSteps); ++k) {
        const Rect moved = at(y0 + kSteps[k] * (s.y + 1.0f));
        if (placed.clear_of(moved)) r = moved;
    }
    p.text(r.min, Align2::left_top(), text, font, colour);
    // Records where the label really went, after the moves, since that is what later labels must
    // avoid.
    if (placed.count < placed.rects.size()) placed.rects[placed.count++] = r;
}

// The labels of one box edge from corner a to corner b: the name below its middle, the range's
// ends below each corner.
void paint_axis_labels(const platform::Painter& p, const Rect& area, Placed& placed, ImVec2 a,
                       ImVec2 b, std::string_view name, Color32 colour, std::string_view lo,
                       std::string_view hi) {
    const Align2 top_centre{Align::Center, Align::Min};
    // The name goes first and so has first claim on its place; the two ends then move around it.
    text_inside(p, area, placed, {0.5f * (a.x + b.x), 0.5f * (a.y + b.y) + 10.0f}, top_centre, name,
                name_font(), colour);
    text_inside(p, area, placed, {a.x, a.y + 12.0f}, top_centre, lo, small_font(), dimmed(colour));
    text_inside(p, area, placed, {b.x, b.y + 12.0f}, top_centre, hi, small_font(), dimmed(colour));
}

// Needs an X curve and a Y curve, since it takes the front of both lists. The caller ensures it by
// painting only while the cache exists, and refresh_xyz_cache drops the cache when either list is
// empty.
void paint_box(const ViewWindowBase& w, const XyzCache& c, const Projection3d& proj,
               const Rect& area, const platform::Painter& p) {
    // Corners 0 to 3 go round the bottom face as (-,-), (+,-), (+,+), (-,+) in x and y, and 4 to 7
    // repeat them at the top, so corner i + 4 stands right above corner i. The edge table and the
    // label calls below rely on this numbering.
    std::array<ImVec2, 8> k;
    for (int i = 0; i < 8; ++i) {
        const float x = (i == 1 || i == 2 || i == 5 || i == 6) ? 0.5f : -0.5f;
        const float y = (i % 4 == 2 || i % 4 == 3) ? 0.5f : -0.5f;
        const float z = i >= 4 ? 0.5f : -0.5f;
        k[static_cast<std::size_t>(i)] = v2(project_point(proj, {x, y, z}));
    }
    // Four edges of the bottom face, four of the top one, then the four uprights.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    const platform::Stroke edge{1.0f, pal(43)};
    for (const auto& e : kEdges) p.line_segment(k[e[0]], k[e[1]], edge);
    // The X edge runs c0 → c1, the Y edge c1 → c2; a label meeting one already painted (the
    // X's high end and the Y's low end share c1) moves a line away.
    const bool z = c.has_z && w.curves.size() >= 2;
    // The size test keeps curves[1] in range; without a Z curve the colour stays a default that
    // nothing below uses.
    const Color32 zc = z ? curve_colour(w.curves[1].color) : Color32{};
    Placed placed;
    paint_axis_labels(p, area, placed, k[0], k[1], c.x_name,
                      curve_colour(w.xy_x_curves.front().color), c.x_lo, c.x_hi);
    paint_axis_labels(p, area, placed, k[1], k[2], c.y_name, curve_colour(w.curves.front().color),
                      c.y_lo, c.y_hi);
    // The Z labels follow the upright from corner 0 to corner 4, right-aligned 8 points to its
    // left. They come after the X and Y labels, so in a collision they are the ones that move.
    if (z)
        text_inside(p, area, placed, {0.5f * (k[0].x + k[4].x) - 8.0f, 0.5f * (k[0].y + k[4].y)},
                    Align2::right_center(), c.z_name, name_font(), zc);
    if (z) {
        text_inside(p, area, placed, {k[0].x - 8.0f, k[0].y}, Align2::right_center(), c.z_lo,
                    small_font(), dimmed(zc));
        text_inside(p, area, placed, {k[4].x - 8.0f, k[4].y}, Align2::right_center(), c.z_hi,
                    small_font(), dimmed(zc));
    }
}

// Call it only with a Z curve: the texts at the bar's ends are the Z range's, and the bar shows
// the same colour map that build_cloud applied to the points.
void paint_legend(const XyzCache& c, const Rect& area, const platform::Painter& p) {
    const float x0 = area.max.x - 18.0f, x1 = area.max.x - 8.0f;
    const float top = area.min.y + 24.0f, bottom = area.max.y - 24.0f;
    const float h = bottom - top;
    // Step 0 is at the bottom. Each step takes the colour of its lower end, so the top one shows
    // 31/32, about 0.97, and not 1.
    for (int i = 0; i < 32; ++i) {
        const Rgba col = value_colormap(static_cast<double>(i) / 32.0);
        p.draw_list()->AddRectFilled({x0, bottom - h * static_cast<float>(i + 1) / 32.0f},
                                     {x1, bottom - h * static_cast<float>(i) / 32.0f},
                                     IM_COL32(col[0], col[1], col[2], col[3]));
    }
    const float mid = 0.5f * (x0 + x1);
    // A separate set from the box's, so these two labels yield only to each other. The bottom
    // reserve is 0 because the low label sits in the 24 points under the bar; the usual 20 would
    // push it up onto the bar.
    Placed placed;
    text_inside(p, area, placed, {mid, top - 3.0f}, {Align::Center, Align::Max}, c.z_hi,
                small_font(), pal(40), 0.0f);
    text_inside(p, area, placed, {mid, bottom + 3.0f}, {Align::Center, Align::Min}, c.z_lo,
                small_font(), pal(40), 0.0f);
}

// Expects c.screen to be projected already for this frame's view, with one entry for each entry of
// c.times, and of c.colours when there is a Z.
void paint_cloud(const ViewWindowBase& w, XyzCache& c, const Rect& area, double cursor_time,
                 const platform::Painter& p) {
    ImDrawList* dl = p.draw_list();
    // The projected points are handed to ImGui in place, without a copy; the assert stops the
    // build should the two types ever differ in size.
    static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
    const std::span<const ImVec2> screen(reinterpret_cast<const ImVec2*>(c.screen.data()),
                                         c.screen.size());
    const ImU32 colour = platform::to_imgui(curve_colour(w.curves.front().color));
    // The screen points change with the cloud or the projection (both in screen_key).
    const std::uint64_t key = XyKey64{}
                                  .integer(c.screen_key)
                                  .integer(w.xyz_connect ? 1 : 0)
                                  .integer(c.has_z ? 1 : 0)
                                  .integer(colour)
                                  .value();
    // The key must hold whatever the callback reads, or a change would leave the earlier drawing
    // on screen: a new option used inside has to join the key too. A cloud rebuilt under an
    // unchanged view is covered by refresh_xyz_cache, which clears drawn.valid.
    draw_kept(dl, c.drawn, key, [&](ImDrawList* list) {
        // The line goes in first so that the squares lie on top of it.
        if (w.xyz_connect && screen.size() >= 2)
            platform::draw_polyline(list, screen, IM_COL32(70, 80, 94, 255), 1.0f);
        platform::draw_squares(list, screen,
                               c.has_z ? std::span<const Rgba>(c.colours) : std::span<const Rgba>(),
                               colour, 1.2f);
    });
    if (c.has_z) paint_legend(c, area, p);
    // The index found in times serves for screen as well, both being in the order of the kept
    // points. The ring stays out of the kept drawing because the cursor moves without changing its
    // key.
    if (const auto k = nearest_time(c.times, cursor_time))
        dl->AddCircle(screen[*k], 5.0f, platform::to_imgui(pal(42)), 0, 1.6f);
    p.text({area.min.x + 6.0f, area.max.y - 4.0f}, {Align::Min, Align::Max}, c.info.text(),
           small_font(), pal(40));
}

void axis_submenu(ViewWindowBase& w, const SessionData& session, std::vector<PlotCurve>& curves,
                  std::size_t index, Bilingual axis, const char* id, std::size_t colour) {
    const std::string name = index < curves.size()
                                 ? channel_display_name(session.channels, curves[index].channel)
                                 : str(tr("(aucun)", "(none)"));
    // The trailing "###" id keeps the channel's name out of the widget id.
    const std::string title = rfmt("{} — {}###{}", tr(axis.fr, axis.en), name, id);
    if (!ImGui::BeginMenu(title.c_str())) return;
    // Opening the submenu is enough to give an empty axis its curve, and the menus below then
    // index it without a test. One push reaches only the next free place, so index may not exceed
    // the list's size; both callers pass 0.
    if (curves.size() <= index) {
        PlotCurve c = new_curve(0, series_rgba(colour));
        refresh_curve_values(c, session);
        curves.push_back(std::move(c));
    }
    curve_channel_menu(session, str(tr("Canal…", "Channel…")).c_str(), curves, index);
    curve_filter_menu(session, curves[index]);
    // The session is const here, so a chosen linearization is left in pending_cal instead of being
    // applied; with no choice this frame, an earlier pending one is kept.
    if (auto cal = linearization_menu(session, curves[index].channel)) w.pending_cal = cal;
    ImGui::EndMenu();
}

}  // namespace

float wheel_scroll_points() { return ImGui::GetIO().MouseWheel * kPointsPerNotch; }

// Pushes a clip rectangle, so each call needs its end_view_area once the view is painted. Text
// placed by text_inside in between is held within that clip.
ViewArea begin_view_area(const Rect& ui_rect, const char* id) {
    // For example 10.02 becomes 321/32 = 10.03125. The projection's centre and scale, and through
    // them the key that decides on a new projection, come from these rounded coordinates.
    auto round32 = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    ViewArea a;
    a.rect = {{round32(ui_rect.min.x), round32(ui_rect.min.y)},
              {round32(ui_rect.max.x), round32(ui_rect.max.y)}};
    ImGui::SetCursorScreenPos(a.rect.min);
    // ImGui refuses a button of zero size, hence the minimum of 1 when the window is squeezed
    // flat. The hover and active queries below speak of the last item, so no other widget may come
    // between.
    const bool pressed = ImGui::InvisibleButton(
        id, {std::max(a.rect.width(), 1.0f), std::max(a.rect.height(), 1.0f)},
        ImGuiButtonFlags_MouseButtonLeft);
    a.hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    // The item stays active while the button is held, so a drag begun here goes on turning the
    // view outside the area, and one begun elsewhere does not turn it.
    a.dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // Takes this frame's movement only; the travel made before the drag threshold was passed is
    // not caught up, so the view does not jump.
    if (a.dragging) a.drag = {io.MouseDelta.x, io.MouseDelta.y};
    // The release that ends a drag is no click.
    if (pressed && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) &&
        ImGui::IsMousePosValid())
        a.click = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The last argument intersects with the clip already in force, so a partly hidden view does
    // not paint outside its host window.
    dl->PushClipRect(a.rect.min, a.rect.max, true);
    paint_paper_background(palette_index, platform::Painter(dl), a.rect);
    return a;
}

void end_view_area() { ImGui::GetWindowDrawList()->PopClipRect(); }

// The order matters: input changes the view, the cache is refreshed, then its texts, then the
// projection, and only then is anything painted or picked. The menu comes last, so what it changes
// shows in the next frame.
void draw_xyz_window(ViewWindowBase& w, const Rect& ui_rect, const SessionData& session,
                     double& cursor_time, TimeWindowEnv& env) {
    // Keeps the area and popup ids of several XYZ windows apart.
    ImGui::PushID(static_cast<int>(w.id));
    const ViewArea va = begin_view_area(ui_rect, "xyz_area");
    const Rect& area = va.rect;
    const platform::Painter painter(ImGui::GetWindowDrawList());

    // Rotation and zoom.
    if (va.dragging) rotate_view(w.xyz_yaw, w.xyz_pitch, va.drag[0], va.drag[1], 1.55f);
    // Both gestures are applied before the projection is computed, so this frame already shows
    // them. A frame without wheel movement passes 0, which zoom_view ignores.
    if (va.hovered) zoom_view(w.xyz_zoom, wheel_scroll_points(), 0.2f, 10.0f);

    // The cloud.
    refresh_xyz_cache(w, session);
    // A cache without points (nothing finite, an empty period, or a failed allocation) gets the
    // hint too.
    if (w.xyz_cache && !w.xyz_cache->points.empty()) {
        XyzCache& c = *w.xyz_cache;
        // Must follow the refresh, whose ranges it formats, and precede paint_box and
        // paint_legend, which read the strings.
        refresh_xyz_texts(w, session);
        const ImVec2 centre = area.center();
        const Projection3d proj = xyz_projection(w.xyz_yaw, w.xyz_pitch, w.xyz_zoom, w.xyz_persp,
                                                 centre.x, centre.y, area.width(), area.height());
        // Projected again only when the view changed since the cloud's last projection.
        const std::uint64_t view = XyKey64{}
                                       .number(proj.cos_yaw)
                                       .number(proj.sin_yaw)
                                       .number(proj.cos_pitch)
                                       .number(proj.sin_pitch)
                                       .number(proj.cx)
                                       .number(proj.cy)
                                       .number(proj.scale)
                                       .integer(proj.perspective ? 1 : 0)
                                       .integer(c.points.size())
                                       .value();
        if (!c.screen_valid || c.screen_key != view) {
            project_points(c, proj);
            c.screen_key = view;
            c.screen_valid = true;
            // The kept drawing holds the old screen positions and has to be recorded again.
            c.drawn.valid = false;
        }
        paint_box(w, c, proj, area, painter);
        paint_cloud(w, c, area, cursor_time, painter);
        // A click on a point moves the cursor to its instant.
        if (va.click) {
            // Picks among the positions just painted. The ring was drawn with the earlier time, so
            // a repaint is requested to show it at the new one; a click too far from the points
            // leaves the cursor alone.
            if (const auto k = pick_screen_point(c.screen, *va.click, kPickRadius)) {
                cursor_time = c.times[*k];
                env.repaint = true;
            }
        }
    } else {
        // The invisible button moved ImGui's layout cursor past the area, so it is brought back to
        // the top left for the hint.
        ImGui::SetCursorScreenPos(area.min);
        drop_channels_hint(
            tr("Choisissez les axes X, Y (et Z) — clic droit, ou glissez des canaux.",
               "Pick the X, Y (and Z) axes — right-click, or drop channels."));
    }
    end_view_area();

    // The area senses only the left button, so the right one is watched by hand. Opening and
    // drawing the popup must happen under the same pushed id for ImGui to match them.
    if (va.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("xyz_ctx");
    if (ImGui::BeginPopup("xyz_ctx")) {
        xyz_menu(w, session);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void xyz_menu(ViewWindowBase& w, const SessionData& session) {
    ImGui::TextDisabled("%s", str(tr("Fenêtre XYZ (3D)", "XYZ window (3D)")).c_str());
    ImGui::TextDisabled("%s", str(tr("Glisser : pivoter · molette : zoom · clic : curseur",
                                     "Drag: rotate · wheel: zoom · click: cursor"))
                                  .c_str());
    ImGui::Separator();
    ImGui::TextDisabled("Axes");
    // X has a list of its own, while Y and Z are entries 0 and 1 of w.curves.
    axis_submenu(w, session, w.xy_x_curves, 0, {"Axe X", "X axis"}, "xyz_x_axis", 0);
    axis_submenu(w, session, w.curves, 0, {"Axe Y", "Y axis"}, "xyz_y_axis", 1);
    // Z is optional, so it does not go through axis_submenu, which would create a missing curve
    // just by being opened.
    if (w.curves.size() >= 2) {
        const std::string title = rfmt("{} — {}###xyz_z_axis", tr("Axe Z", "Z axis"),
                                       channel_display_name(session.channels, w.curves[1].channel));
        if (ImGui::BeginMenu(title.c_str())) {
            curve_channel_menu(session, str(tr("Canal…", "Channel…")).c_str(), w.curves, 1);
            curve_filter_menu(session, w.curves[1]);
            if (auto cal = linearization_menu(session, w.curves[1].channel)) w.pending_cal = cal;
            if (ImGui::Button(str(tr("Retirer l'axe Z", "Remove Z axis")).c_str())) {
                // Leaves Y alone in the list. It has to stay the last use of curves[1] in this
                // menu, since the entry is gone afterwards.
                w.curves.resize(1);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndMenu();
        }
    } else if (ImGui::BeginMenu(str(tr("Ajouter un axe Z…", "Add a Z axis…")).c_str())) {
        pick_channel_as_curve(session, w.curves, PickColour::Third);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    // The three switches differ in cost: perspective leads to a new projection, connecting to a
    // new drawing only, and following may change the period in the cloud's key and so rebuild the
    // cloud.
    ImGui::Checkbox(
        str(tr("Perspective (sinon orthographique)", "Perspective (else orthographic)")).c_str(),
        &w.xyz_persp);
    ImGui::Checkbox(
        str(tr("Relier les points (chronologie)", "Connect points (time order)")).c_str(),
        &w.xyz_connect);
    ImGui::Checkbox(
        str(tr("Suivre le zoom (période visible)", "Follow zoom (visible period)")).c_str(),
        &w.xyz_follow);
    // Resets the angles and the zoom; the three switches above keep their state.
    if (ImGui::Button(str(tr("Réinitialiser la vue", "Reset view")).c_str())) reset_xyz_view(w);
}
