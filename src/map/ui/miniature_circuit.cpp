/*
 * Shows the circuit's outline and the car markers in a small floating window that can go
 * transparent and hide its frame. Each call refreshes the outline, places the window, draws the
 * header and track, then records where the window ended up. The state passed in carries everything
 * between calls, so a click in one call mostly shows its effect in the next. Position comes from a
 * workspace restore once, and otherwise from the stored anchor, which a drag of this window
 * updates.
 */
#include "map/ui/miniature_circuit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "map/map_overlays.hpp"
#include "map/minimap.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/repaint.hpp"
#include "plots/ui/drop_hint.hpp"
#include "session/session.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// The points of the outline on screen, kept across frames.
std::vector<ImVec2>& outline_buffer() {
    // One buffer serves every call, so a caller must clear it first and finish with it before
    // another use.
    static std::vector<ImVec2> points;
    return points;
}

// A colour at p: every channel, alpha included, times p, plus 0.5, truncated, at most 255.
ImU32 scaled(ImU32 c, double p) {
    // An alpha of 255 at 0.35 gives 89.25 + 0.5, truncated to 89. There is no lower bound, so p
    // must not be negative.
    const auto ch = [&](int shift) {
        const double v = static_cast<double>((c >> shift) & 0xff) * p + 0.5;
        return static_cast<ImU32>(std::min(v, 255.0)) << shift;
    };
    return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) |
           ch(IM_COL32_A_SHIFT);
}

// The title and the three controls, while the frame shows.
void header(MinimapState& st, double now) {
    const Palette& p = current_palette();
    const std::string_view title = tr("Miniature circuit", "Circuit thumbnail");
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    const float side = 20.0f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Must match the number of buttons drawn below, as it sets where the row starts. With a right
    // edge of 200 and a spacing of 8, three buttons start at 200 - 60 - 16 = 124.
    const int buttons = st.transparent ? 3 : 2;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // An offset of 0 means directly after the previous item, so in a very narrow window the
    // buttons follow the title.
    ImGui::SameLine(std::max(right - buttons * side - (buttons - 1) * spacing, 0.0f));
    if (icon_button("x", p[19]).clicked) st.open = false;
    hover_tooltip(tr("Fermer la miniature", "Close the thumbnail"));
    ImGui::SameLine();
    if (icon_button("eye-off", p[19]).clicked) {
        // The frame flag copies the new value: switching to transparent leaves the frame up at
        // first, and the activity time makes its timer count from this click.
        st.transparent = !st.transparent;
        st.frame_visible = st.transparent;
        st.last_activity = now;
    }
    hover_tooltip(tr("Fond transparent : seule la trace se voit, par-dessus le reste. Un clic sur la "
               "miniature fait revenir le cadre.",
               "Transparent background: only the track shows, above everything else. A click on "
               "the thumbnail brings the frame back."));
    // Offered only in transparent mode, because an opaque window shows its frame whatever
    // frame_visible says.
    if (st.transparent) {
        ImGui::SameLine();
        if (icon_button("check", p[19]).clicked) st.frame_visible = false;
        hover_tooltip(tr("Masquer le cadre", "Hide the frame"));
    }
}

void draw_outline(const MinimapState& st, const platform::Rect& area, bool halo,
                  std::span<const CarMarker> markers) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool dark = current_palette().dark;
    if (st.outline.empty()) {
        ImGui::SetCursorScreenPos(area.min);
        const float font = ImGui::GetFontSize();
        // The scale is relative: a 16-point font gets 11 / 16 = 0.6875. It belongs to the window,
        // so it is set back to 1 after the hint.
        ImGui::SetWindowFontScale(font > 0.0f ? 11.0f / font : 1.0f);
        drop_channels_hint(tr("Pas de trace GPS", "No GPS track"));
        ImGui::SetWindowFontScale(1.0f);
        return;
    }
    // The outline and the markers go through the same fit, which keeps the cars on the track.
    // Without a fit neither is drawn.
    const auto fit = fit_outline(st.outline, {area.min.x, area.min.y, area.max.x, area.max.y});
    if (!fit) return;
    std::vector<ImVec2>& pts = outline_buffer();
    pts.clear();
    for (const LatLon& q : st.outline) {
        const auto xy = fit->project(q[0], q[1]);
        pts.push_back({xy[0], xy[1]});
    }
    const int n = static_cast<int>(pts.size());
    // Drawn first so that it lies under the line: 5 wide beneath 2 leaves an edge of 1.5 on each
    // side, which sets the track off from whatever is behind.
    if (halo) {
        list->AddPolyline(pts.data(), n, dark ? IM_COL32(0, 0, 0, 190) : IM_COL32(200, 200, 200, 200),
                          ImDrawFlags_None, 5.0f);
    }
    list->AddPolyline(pts.data(), n, dark ? IM_COL32(225, 225, 225, 255) : IM_COL32(40, 40, 40, 255),
                      ImDrawFlags_None, 2.0f);
    for (const CarMarker& m : markers) {
        const auto xy = fit->project(m.lat, m.lon);
        const ImVec2 c{xy[0], xy[1]};
        const ImU32 colour = IM_COL32(m.color[0], m.color[1], m.color[2], m.color[3]);
        list->AddCircleFilled(c, 5.5f, colour);
        list->AddCircle(c, 5.5f, IM_COL32_WHITE, 0, 1.5f);
        if (m.heading) {
            const auto h = static_cast<float>(*m.heading);
            // Heading is in radians, and screen y grows downwards, hence the minus: 0 points up,
            // and π/2 points right.
            list->AddLine(c, {c.x + 10.0f * std::sin(h), c.y - 10.0f * std::cos(h)}, colour, 2.0f);
        }
    }
}

}  // namespace

void show_minimap(MinimapState& st, const SessionData* session, std::string_view lat,
                  std::string_view lng, std::span<const CarMarker> markers, double now,
                  float status_bar_height) {
    // Runs before the open test, so the outline also follows the session while the window is
    // closed.
    refresh_minimap_outline(st, session, lat, lng);
    if (!st.open) return;
    // The screen the mini-map is placed on: the work area above the status bar, which it never
    // covers (its zoom buttons sit in the bottom-right corner).
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The max keeps the bottom from rising above the top when the status bar is taller than the
    // work area.
    const float bottom = std::max(vp->WorkPos.y, vp->WorkPos.y + vp->WorkSize.y - status_bar_height);
    const std::array<float, 4> screen{vp->WorkPos.x, vp->WorkPos.y, vp->WorkPos.x + vp->WorkSize.x,
                                      bottom};
    ImGuiContext& g = *GImGui;
    // A workspace restore: the frame hidden, the anchor forgotten, one placement.
    if (st.generation != st.placed_generation) {
        // Recorded at once, so this branch runs a single time for each generation.
        st.placed_generation = st.generation;
        st.frame_visible = false;
        st.anchor_offset.reset();
        const auto [pos, size] = minimap_restore_placement(screen, st.requested);
        ImGui::SetNextWindowPos({pos[0], pos[1]});
        ImGui::SetNextWindowSize({size[0], size[1]});
        st.rect = std::array<float, 4>{pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
    } else {
        const auto size = minimap_default_size({screen[2] - screen[0], screen[3] - screen[1]});
        // Applies only while the window has never been given a size, so a resize by the user or a
        // restore is kept.
        ImGui::SetNextWindowSize({size[0], size[1]}, ImGuiCond_FirstUseEver);
        // Forcing the position during a drag would pull the window back under the mouse. Outside a
        // drag it is set on each call, so the window follows changes of the screen area.
        if (!(g.MovingWindow && ImGui::IsMouseDragging(ImGuiMouseButton_Left))) {
            const auto pos = minimap_anchored_position(st, screen);
            ImGui::SetNextWindowPos({pos[0], pos[1]});
        }
    }
    const bool frame = !st.transparent || st.frame_visible;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoSavedSettings;
    int styles = 0;
    int colours = 0;
    // The counters record what was pushed, so that the pops after Begin match in each of the three
    // looks.
    if (st.transparent && !frame) {
        flags |= ImGuiWindowFlags_NoBackground;
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ++styles;
    } else if (st.transparent) {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, scaled(ImGui::GetColorU32(ImGuiCol_WindowBg), 0.35));
        ++colours;
    }
    char name[64];
    // ImGui takes the window's identity from the part starting at ###, so generation 3 gives
    // "###miniature_circuit3", a new window that inherits no size or position from the one before.
    std::snprintf(name, sizeof name, "###miniature_circuit%llu",
                  static_cast<unsigned long long>(st.generation));
    const bool shown = ImGui::Begin(name, nullptr, flags);
    // Begin has already used the pushed values; popping here keeps them away from the contents.
    ImGui::PopStyleColor(colours);
    ImGui::PopStyleVar(styles);
    if (shown) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        if (frame) header(st, now);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // InvisibleButton does not accept a zero size, which a tiny window could otherwise
        // produce.
        const ImVec2 size{std::max(avail.x, 40.0f), std::max(avail.y, 30.0f)};
        // Takes the mouse press over the drawing, so that a press there does not start moving the
        // window.
        ImGui::InvisibleButton("##minimap_area", size);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && st.transparent && !st.frame_visible) {
            st.frame_visible = true;
            st.last_activity = now;
        }
        const platform::Rect area{min, {min.x + size.x, min.y + size.y}};
        // frame still holds its value from before Begin, so a click handled above does not change
        // the halo halfway through the drawing.
        draw_outline(st, area, st.transparent && !frame, markers);
        // Hovering still counts while an item is held down, so a long press on the drawing is not
        // taken for the mouse having left.
        const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                                    ImGuiHoveredFlags_ChildWindows);
        // The repaint at the returned moment lets the timer run again even if no input arrives.
        if (const auto at = minimap_frame_timer(st, now, hovered))
            platform::repaint_scheduler().request_at(*at);
        const std::array<float, 4> r{window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x,
                                     window->Pos.y + window->Size.y};
        st.rect = r;
        // Only a drag of this window moves the anchor; moving another window leaves it alone.
        if (g.MovingWindow == window && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
            st.anchor_offset = minimap_anchor_offset(screen, r);
    }
    // End is needed even when Begin returned false.
    ImGui::End();
}
