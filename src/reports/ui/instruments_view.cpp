// The instrument windows' drawing and menus.
#include "reports/ui/instruments_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "reports/instruments.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/kept_draw.hpp"
#include "plots/ui/plot_fields.hpp"
#include "theme.hpp"

namespace {

using platform::Color32;
using platform::Rect;

// Draws four instruments, a G-G diagram, bar graphs, dial gauges and big digits, from the curves
// of a report window at the cursor time. Each draw function hands a paint callback and a menu
// callback to one shared frame, which shows a hint while there are too few curves and otherwise
// opens a clipped surface, paints, closes it and then runs the context menu. What lasts between
// frames, such as curves, caches and scale options, lives in the window. The menus run after
// painting, so a setting changed in one shows from the next frame on.
constexpr double kPi = 3.14159265358979323846;

Color32 pal(std::size_t i) { return current_palette()[i]; }
Color32 colour_of(const Rgba& c) { return Color32{c[0], c[1], c[2], c[3]}; }
ImU32 u32(Color32 c) { return platform::to_imgui(c); }
// ImGui labels are C strings and a string_view need not end in a zero byte, so the text is copied.
// The temporary lives until the end of the full expression, long enough for the call it is passed
// to.
std::string str(std::string_view v) { return std::string(v); }

enum class Face : std::uint8_t { Proportional, Mono };
// When the platform has no font for this size and family, ImGui's current font stands in, so
// callers can use the result without a null check.
ImFont* face(Face f, float size) {
    const platform::FontFamily family =
        f == Face::Mono ? platform::FontFamily::monospace() : platform::FontFamily::proportional();
    if (ImFont* font = platform::font({size, family})) return font;
    return ImGui::GetFont();
}

// Where the anchor sits on the text: 0 left/top, 0.5 centre, 1 right/bottom.
struct Anchor {
    float x = 0.0f;
    float y = 0.0f;
};
constexpr Anchor kLeftTop{0.0f, 0.0f};
constexpr Anchor kCentreTop{0.5f, 0.0f};
constexpr Anchor kCentreBottom{0.5f, 1.0f};
constexpr Anchor kCentre{0.5f, 0.5f};
constexpr Anchor kLeftBottom{0.0f, 1.0f};
constexpr Anchor kRightCentre{1.0f, 0.5f};
constexpr Anchor kRightBottom{1.0f, 1.0f};

// Measures the text unwrapped at its drawn size, then shifts it by the anchor's share of that
// size. A 40 by 12 text anchored kRightBottom at (100, 50) starts at (60, 38). Empty text and
// fully transparent colours add nothing to the draw list.
void paint_text(ImDrawList* dl, ImVec2 at, Anchor anchor, std::string_view text, Face f, float size,
                Color32 colour) {
    if (text.empty() || colour.a == 0) return;
    ImFont* font = face(f, size);
    const ImVec2 s =
        font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 p{at.x - s.x * anchor.x, at.y - s.y * anchor.y};
    dl->AddText(font, size, p, u32(colour), text.data(), text.data() + text.size());
}

// Angles run counter-clockwise from the right, as in mathematics. Screen y grows downwards, hence
// the minus: angle pi/2 with r = 10 gives the point 10 pixels above c.
ImVec2 polar(ImVec2 c, double angle, double r) {
    return {to_screen_float(c.x + r * std::cos(angle)), to_screen_float(c.y - r * std::sin(angle))};
}

// The cloud's points as filled discs of radius 1.3 (hexagons, written straight into the draw
// list: tens of thousands of them each frame).
void paint_cloud(ImDrawList* dl, std::span<const std::array<float, 2>> cloud, ImVec2 c, double k,
                 ImU32 colour) {
    if ((colour & IM_COL32_A_MASK) == 0) return;
    constexpr float kR = 1.3f;
    constexpr float kS = kR * 0.8660254f;  // sin 60°
    // Every vertex samples the white texel of the font atlas, so the discs take the plain vertex
    // colour and share the texture that the text uses.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const float kf = to_screen_float(k);
    // In batches, each written through the draw list's write pointers.
    constexpr std::size_t kBatch = 1000;
    // A cloud of 2500 points is written as batches of 1000, 1000 and 500. One batch needs at most
    // 6000 vertices, well within what 16-bit indices can address.
    for (std::size_t first = 0; first < cloud.size(); first += kBatch) {
        const std::size_t n = std::min(kBatch, cloud.size() - first);
        // A hexagon is 6 vertices and a fan of 4 triangles, so 12 indices. The reservation must
        // equal what the loop writes, because PrimReserve already adds the count to the draw
        // command and resizes both buffers.
        dl->PrimReserve(static_cast<int>(12 * n), static_cast<int>(6 * n));
        // The write pointers and the index base are read only after PrimReserve, since it can
        // reallocate the buffers and, where the draw list allows vertex offsets, restart the
        // vertex index at 0.
        ImDrawVert* vtx = dl->_VtxWritePtr;
        ImDrawIdx* idx = dl->_IdxWritePtr;
        auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        for (std::size_t i = first; i < first + n; ++i) {
            const float x = c.x + cloud[i][0] * kf;
            const float y = c.y - cloud[i][1] * kf;
            const ImVec2 corners[6] = {{x + kR, y}, {x + kR / 2, y + kS}, {x - kR / 2, y + kS},
                                       {x - kR, y}, {x - kR / 2, y - kS}, {x + kR / 2, y - kS}};
            for (const ImVec2& v : corners) *vtx++ = ImDrawVert{v, uv, colour};
            // Fan around corner 0: triangles (0,1,2), (0,2,3), (0,3,4) and (0,4,5).
            for (ImDrawIdx t = 1; t <= 4; ++t) {
                *idx++ = base;
                *idx++ = static_cast<ImDrawIdx>(base + t);
                *idx++ = static_cast<ImDrawIdx>(base + t + 1);
            }
            base = static_cast<ImDrawIdx>(base + 6);
        }
        // Hands the advanced positions back to the draw list. Without this the next primitive
        // would overwrite these vertices and refer to the wrong indices.
        dl->_VtxWritePtr = vtx;
        dl->_IdxWritePtr = idx;
        dl->_VtxCurrentIdx += static_cast<unsigned int>(6 * n);
    }
}

// The popup of a surface: opened by its secondary click, filled by `menu`.
template <class Menu>
void surface_menu(const InstrumentSurface& s, const char* id, Menu&& menu) {
    // The popup id is hashed with the current ID stack, so opening and beginning must happen in
    // the same scope. BeginPopup is asked on every frame, not just on the click, because that is
    // what keeps an open menu showing.
    if (s.secondary_click) ImGui::OpenPopup(id);
    if (ImGui::BeginPopup(id)) {
        menu();
        ImGui::EndPopup();
    }
}

// One frame of an instrument: its hint over the body while it has fewer than `min_curves`
// curves, else `paint` on its surface, then its context menu `menu` under `menu_id`.
template <class Paint, class Menu>
void instrument_frame(ReportWindowBase& w, const Rect& body, std::size_t min_curves,
                      std::string_view hint, const char* menu_id, Paint&& paint, Menu&& menu) {
    // Windows of the same kind use the same surface and menu names; the window id on the ID stack
    // keeps their buttons and popups apart.
    ImGui::PushID(static_cast<int>(w.id));
    // This check is the precondition of the paint callbacks: paint_gg indexes curves 0 and 1, and
    // the others divide by or lay out a curve count that must not be zero.
    if (w.curves.size() < min_curves) {
        ImGui::SetCursorScreenPos(body.min);
        drop_channels_hint(hint);
    } else {
        const InstrumentSurface surf = instrument_surface(body);
        paint(surf.draw, surf.rect);
        // The clip rectangle is popped before the menu runs, which keeps pushes and pops balanced
        // on this window's draw list. Running the menu last also lets it add, remove or swap
        // curves when no paint code still holds references to them.
        end_instrument_surface(surf);
        surface_menu(surf, menu_id, menu);
    }
    ImGui::PopID();
}

}  // namespace

// Claims the body as one invisible button, so that left and right presses on it belong to the
// instrument, and returns the rectangle, draw list and click state. It leaves a clip rectangle
// pushed, so each call must be matched by end_instrument_surface.
InstrumentSurface instrument_surface(const Rect& body) {
    // Snaps coordinates to 1/32 pixel, which floats hold exactly: 100.03 becomes 100.03125. Tiny
    // layout differences then mostly give the same centre and scale, and with them the same keys
    // for the kept drawings of paint_gg.
    auto r32 = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    InstrumentSurface s;
    s.rect = {{r32(body.min.x), r32(body.min.y)}, {r32(body.max.x), r32(body.max.y)}};
    ImGui::SetCursorScreenPos(s.rect.min);
    // ImGui asserts on a button of zero size and gives negative sizes another meaning, so a
    // collapsed body still gets at least 1 pixel each way.
    ImGui::InvisibleButton("instrument_surface",
                           {std::max(s.rect.width(), 1.0f), std::max(s.rect.height(), 1.0f)},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // The menu opens on release, not on press, and a right drag that starts and ends on the
    // surface counts as well.
    s.secondary_click = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    s.draw = ImGui::GetWindowDrawList();
    // The last argument intersects with the clip rectangle already in force, so an instrument
    // partly scrolled out of view does not paint outside its parent.
    s.draw->PushClipRect(s.rect.min, s.rect.max, true);
    return s;
}

void end_instrument_surface(const InstrumentSurface& surface) { surface.draw->PopClipRect(); }

// ---- G-G diagram ----

namespace {

// The G-G body; returns the scale in use.
double paint_gg(ReportWindowBase& w, ImDrawList* dl, const Rect& r, const SessionData& session,
                double cursor) {
    const auto [p0, p1] = gg_period(session, w.gg_follow, w.follow_period);
    // Must come before the dereference below: gg_menu empties the cache when the curves change,
    // and this call fills it again for the two curves and the period.
    refresh_gg_cache(w.gg_cache, w.curves[0], w.curves[1], session, p0, p1);
    GgCache& cache = *w.gg_cache;

    const ImVec2 c = r.center();
    // Half the shorter side less a 22 pixel margin, but at least 30. A 400 by 300 body gives 150 -
    // 22 = 128, while an 80 by 80 one gives 18, raised to 30.
    const double R = std::max(std::min(r.width(), r.height()) / 2.0 - 22.0, 30.0);
    const double S = gg_scale(w.gg_max, cache.largest);
    // Pixels per unit, the same on both axes so that the rings are true circles. With R = 128 and
    // S = 2, k is 64 and a value of 1.5 lies 96 pixels from the centre.
    const double k = R / S;
    auto at = [&](double x, double y) {
        return ImVec2{to_screen_float(c.x + x * k), to_screen_float(c.y - y * k)};
    };

    const GgRings rings = gg_rings(S);
    double ring = rings.step;
    ShortText text;
    for (std::size_t i = 0; i < rings.count; ++i, ring += rings.step) {
        const float rad = to_screen_float(ring * k);
        dl->AddCircle(c, rad, u32(pal(44)), 0, 1.0f);
        text.clear();
        text.append_number(ring, static_cast<int>(rings.decimals));
        paint_text(dl, {c.x + 2.0f, c.y - rad - 2.0f}, kLeftBottom, text.view(), Face::Mono, 10.0f,
                   pal(40));
    }
    const auto Rf = static_cast<float>(R);
    dl->AddLine({c.x - Rf, c.y}, {c.x + Rf, c.y}, u32(pal(43)), 1.0f);
    dl->AddLine({c.x, c.y - Rf}, {c.x, c.y + Rf}, u32(pal(43)), 1.0f);

    // The cloud is a new one whenever its points change: its place, scale and colour key it.
    const ImU32 cloud_colour = u32(colour_of(w.curves[1].color).at_percent(50.0f));
    const std::uint64_t cloud_key =
        XyKey64{}.number(c.x).number(c.y).number(k).integer(cloud_colour).value();
    // The callback draws into the list it is given, not into dl. Its picture may depend only on
    // inputs covered by the key, so anything new that changes the drawing has to be added there
    // too.
    draw_kept(dl, cache.cloud_drawn, cloud_key,
              [&](ImDrawList* list) { paint_cloud(list, cache.cloud, c, k, cloud_colour); });

    // The last 1.5 s before the cursor, on X's samples, Y by nearest sample.
    const PlotCurve& cx = w.curves[0];
    const PlotCurve& cy = w.curves[1];
    // A curve may refer to a channel index that this session does not have; the trail is then left
    // out.
    if (cx.channel < session.channels.size() && cy.channel < session.channels.size()) {
        const std::span<const double> xt = curve_time(cx, session);
        const std::span<const double> xv = curve_values(cx, session);
        const std::span<const double> yt = curve_time(cy, session);
        const std::span<const double> yv = curve_values(cy, session);
        const ImU32 trail_colour = u32(pal(42).at_percent(80.0f));
        // Addresses and lengths reveal a series that was replaced or resized, and the version
        // numbers tell keys apart when both stay the same. The cursor is part of the key, so the
        // trail is kept only while the cursor rests.
        const std::uint64_t trail_key = XyKey64{}
                                            .number(cursor)
                                            .number(c.x)
                                            .number(c.y)
                                            .number(k)
                                            .integer(trail_colour)
                                            .integer(reinterpret_cast<std::uintptr_t>(xt.data()))
                                            .integer(xt.size())
                                            .integer(reinterpret_cast<std::uintptr_t>(xv.data()))
                                            .integer(xv.size())
                                            .integer(reinterpret_cast<std::uintptr_t>(yt.data()))
                                            .integer(yt.size())
                                            .integer(reinterpret_cast<std::uintptr_t>(yv.data()))
                                            .integer(yv.size())
                                            .integer(cx.values_version)
                                            .integer(cy.values_version)
                                            .value();
        draw_kept(dl, cache.trail_drawn, trail_key, [&](ImDrawList* list) {
            // Binary search, which relies on ascending sample times. With the cursor at 10 the
            // range starts at the first sample at or after 8.5 and ends with the last one at or
            // before 10.
            const auto j0 = static_cast<std::size_t>(
                std::lower_bound(xt.begin(), xt.end(), cursor - 1.5) - xt.begin());
            // upper_bound gives one past the last sample wanted. Limiting it to the number of
            // values keeps the loop inside xv when there are more times than values.
            const std::size_t j1 =
                std::min(static_cast<std::size_t>(std::upper_bound(xt.begin(), xt.end(), cursor) -
                                                  xt.begin()),
                         xv.size());
            int points = 0;
            for (std::size_t j = j0; j < j1; ++j) {
                const double x = xv[j];
                const double y = nearest_sample_value(yt, yv, xt[j]);
                // A sample without a finite X or Y is skipped, and the line then joins its
                // neighbours directly.
                if (!std::isfinite(x) || !std::isfinite(y)) continue;
                list->PathLineTo(at(x, y));
                ++points;
            }
            if (points >= 2) {
                list->PathStroke(trail_colour, 0, 1.6f);
            } else {
                // PathStroke empties the path itself. When it is not called, a single collected
                // point must be cleared by hand, or it would become the start of the next path
                // drawn on this list.
                list->PathClear();
            }
        });
    }

    const double vx = curve_value_at(cx, session, cursor);
    const double vy = curve_value_at(cy, session, cursor);
    if (std::isfinite(vx) && std::isfinite(vy)) {
        const ImVec2 p = at(vx, vy);
        dl->AddCircleFilled(p, 4.5f, u32(pal(42)));
        dl->AddCircle(p, 7.0f, u32(pal(42)), 0, 1.5f);
    }
    const double values[2] = {vx, vy};
    for (std::size_t i = 0; i < 2; ++i) {
        text.clear();
        gg_axis_line_into(text, session.channels, w.curves[i].channel, values[i]);
        paint_text(dl, {r.left() + 8.0f, r.top() + 6.0f + 16.0f * static_cast<float>(i)}, kLeftTop,
                   text.view(), Face::Mono, 12.0f, colour_of(w.curves[i].color));
    }
    // Returned so that the menu can show the scale in use while no maximum is set.
    return S;
}

}  // namespace

void draw_gg(ReportWindowBase& w, const Rect& body, const SessionData& session, double cursor) {
    // Carries the scale from the paint callback to the menu callback. The frame calls paint first
    // whenever it calls the menu, so the menu sees the painted scale and not this starting value.
    double scale = 1.0;
    instrument_frame(
        w, body, 2,
        tr("Déposez 2 canaux : latéral (X) puis longitudinal (Y) — ex. acc_y, acc_x.",
           "Drop 2 channels: lateral (X) then longitudinal (Y) — e.g. acc_y, acc_x."),
        "gg_menu",
        [&](ImDrawList* dl, const Rect& r) { scale = paint_gg(w, dl, r, session, cursor); },
        [&] { gg_menu(w, session, scale); });
}

void gg_menu(ReportWindowBase& w, const SessionData& session, double scale) {
    ImGui::TextDisabled("%s", str(tr("Diagramme G-G", "G-G diagram")).c_str());
    ImGui::Checkbox(
        str(tr("Suivre le zoom des fenêtres temps", "Follow the time windows' zoom")).c_str(),
        &w.gg_follow);
    // A gg_max of 0 means automatic; the field then shows the scale currently drawn as a starting
    // point for editing.
    double shown = w.gg_max > 0.0 ? w.gg_max : scale;
    // NaN and negative entries both fall back to 0, that is, automatic. NaN needs its own test
    // because std::max(NaN, 0.0) returns NaN.
    if (number_field(rfmt("gg_max_{}", w.id), tr("échelle max", "max scale"), shown))
        w.gg_max = std::isnan(shown) ? 0.0 : std::max(shown, 0.0);
    if (w.gg_max > 0.0) {
        ImGui::SameLine();
        if (ImGui::Button("auto")) w.gg_max = 0.0;
    }
    if (w.curves.size() > 1 &&
        icon_text_button("arrow-right-left", tr("Échanger X et Y", "Swap X and Y"), "##gg_swap")) {
        std::swap(w.curves[0], w.curves[1]);
        // The cached points were built with curve 0 as X and curve 1 as Y, so they no longer fit
        // after the swap.
        w.gg_cache.reset();
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    // A changed count shows that the list below added or removed a curve, which can alter which
    // curves serve as X and Y, so the cache is dropped.
    const std::size_t before = w.curves.size();
    instrument_channel_list(w, session);
    if (w.curves.size() != before) w.gg_cache.reset();
}

// ---- bar graphs ----

namespace {

void paint_bars(ReportWindowBase& w, ImDrawList* dl, const Rect& r, const SessionData& session,
                double cursor) {
    const auto [p0, p1] = bars_period(session, w.bars_follow, w.follow_period);
    // Each curve gets an equal column, and its bar fills the middle 64 percent: a slot 100 pixels
    // wide has its bar from 18 to 82.
    const float slot = r.width() / static_cast<float>(w.curves.size());
    const float y_top = r.top() + 24.0f;
    const float y_bottom = r.bottom() - 26.0f;
    const float H = y_bottom - y_top;
    // Turns a fraction of the range into a screen height, 0 at the bottom and 1 at the top. With
    // y_bottom = 300 and H = 200, 0.25 lands at 250.
    auto y_of = [&](double f) { return y_bottom - H * static_cast<float>(f); };
    ShortText text;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        PlotCurve& c = w.curves[i];
        const Color32 colour = colour_of(c.color);
        const float xi = r.left() + slot * static_cast<float>(i);
        const float a = xi + 0.18f * slot;
        const float b = xi + 0.82f * slot;
        const float xc = xi + 0.5f * slot;
        const auto [lo, hi] = instrument_range(c);
        dl->AddRectFilled({a, y_top}, {b, y_bottom}, u32(pal(39)), 3.0f);
        dl->AddRect({a, y_top}, {b, y_bottom}, u32(pal(43)), 3.0f, 0, 1.0f);
        const double v = curve_value_at(c, session, cursor);
        if (std::isfinite(v)) {
            const BarFill f = bar_fill(v, lo, hi);
            const float yv = y_of(f.value);
            const float yb = y_of(f.base);
            // The fill runs between base and value, and either may be the higher one, so min and
            // max put the corners in order. The 2 pixel inset leaves the frame visible.
            dl->AddRectFilled({a + 2.0f, std::min(yv, yb)}, {b - 2.0f, std::max(yv, yb)},
                              u32(colour.at_percent(85.0f)), 2.0f);
        }
        // There may be no marks for the period; the bar is then drawn without them.
        if (const auto marks = bar_marks(c, session, p0, p1)) {
            const ImU32 mc = u32(colour.at_percent(60.0f));
            for (const double m : {marks->first, marks->second}) {
                const float y = y_of(scale_fraction(m, lo, hi));
                dl->AddLine({a - 4.0f, y}, {b + 4.0f, y}, mc, 1.2f);
            }
        }
        // The zero line appears only when zero lies strictly inside the range. For a range of 0 to
        // 10 it would merely repeat the bar's lower edge.
        if (lo < 0.0 && 0.0 < hi) {
            const float y0 = y_of(scale_fraction(0.0, lo, hi));
            dl->AddLine({a, y0}, {b, y0}, u32(pal(45)), 1.0f);
        }
        text.clear();
        append_channel_label(text, session.channels, c.channel);
        paint_text(dl, {xc, r.top() + 4.0f}, kCentreTop, text.view(), Face::Proportional, 11.5f,
                   colour);
        text.clear();
        // A non-finite value has no fill above and shows a placeholder here, so the column keeps
        // its place.
        if (std::isfinite(v)) {
            text.append_number(v, 3);
        } else {
            text.append("\xE2\x80\x94");
        }
        paint_text(dl, {xc, r.bottom() - 4.0f}, kCentreBottom, text.view(), Face::Mono, 12.0f,
                   colour);
    }
}

}  // namespace

void draw_bars(ReportWindowBase& w, const Rect& body, const SessionData& session, double cursor) {
    instrument_frame(
        w, body, 1,
        tr("Glissez des canaux ici : une barre par canal (valeur au curseur).",
           "Drop channels here: one bar per channel (value at cursor)."),
        "bars_menu", [&](ImDrawList* dl, const Rect& r) { paint_bars(w, dl, r, session, cursor); },
        [&] { bars_menu(w, session); });
}

// The checkbox writes bars_follow, which paint_bars passes to bars_period when it picks the time
// span for the min/max marks.
void bars_menu(ReportWindowBase& w, const SessionData& session) {
    ImGui::TextDisabled("Bargraph");
    ImGui::Checkbox(
        str(tr("Repères min/max sur la période zoomée", "Min/max marks over the zoomed period"))
            .c_str(),
        &w.bars_follow);
    ImGui::Separator();
    instrument_channel_list(w, session);
}

// ---- gauges ----

namespace {

void paint_gauges(ReportWindowBase& w, ImDrawList* dl, const Rect& r, const SessionData& session,
                  std::span<const ComparedLap> compared, double cursor) {
    const GaugeGrid g = gauge_grid(w.curves.size(), r.width(), r.height());
    const bool comparing = !compared.empty();
    // Done once per frame for this cursor, ahead of the loop, because the per-lap lookups below
    // read the same cache for every curve.
    map_compared_laps(w.compared_cache, compared, cursor);
    const double R = g.radius;
    ShortText text;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        PlotCurve& c = w.curves[i];
        const Color32 colour = colour_of(c.color);
        // Cells fill row by row: with 3 columns, curve 4 goes to column 1 of row 1, both counted
        // from 0.
        const float cell_x = r.left() + g.cell_width * static_cast<float>(i % g.columns);
        const float cell_y = r.top() + g.cell_height * static_cast<float>(i / g.columns);
        // The dial sits 6 percent of the cell height below the middle, which leaves room for the
        // channel label at the top.
        const ImVec2 centre{cell_x + g.cell_width / 2.0f,
                            cell_y + g.cell_height / 2.0f + 0.06f * g.cell_height};
        double lo = 0.0, hi = 1.0;
        // A fixed scale wins even when laps are compared. Otherwise comparing takes the range over
        // the compared laps' windows, and falls back to the curve's own value range when that
        // yields nothing.
        if (c.y_mode.kind == CurveYMode::Fixed || !comparing) {
            std::tie(lo, hi) = instrument_range(c);
        } else {
            // Brings the curve's lap slices up to date before the range over the same laps is
            // taken, and needs the curve to be modifiable for that.
            refresh_lap_slices(c, session, compared);
            const auto range = channel_range_in_windows(session.channels, c, compared);
            std::tie(lo, hi) = range ? padded_range(range->first, range->second)
                                     : padded_range(c.value_range.first, c.value_range.second);
        }
        // The 0 is only a filler while comparing: the value arc, the single needle and the single
        // text that use v are all drawn in the other mode.
        const double v = comparing ? 0.0 : curve_value_at(c, session, cursor);

        for (int j = 0; j <= 40; ++j) dl->PathLineTo(polar(centre, dial_angle(j / 40.0), R));
        dl->PathStroke(u32(pal(43)), 0, 5.0f);
        if (!comparing && std::isfinite(v)) {
            const double fv = scale_fraction(v, lo, hi);
            // The same 40 segments are squeezed into the filled part. With fv = 0.5 the last point
            // is at fraction 0.5, halfway round the dial.
            for (int j = 0; j <= 40; ++j)
                dl->PathLineTo(polar(centre, dial_angle(j / 40.0 * fv), R));
            dl->PathStroke(u32(colour.at_percent(90.0f)), 0, 5.0f);
        }
        for (int t = 0; t <= 4; ++t) {
            const double a = dial_angle(t / 4.0);
            dl->AddLine(polar(centre, a, R - 3.0), polar(centre, a, R - 9.0), u32(pal(40)), 1.4f);
        }
        // The precision follows the gap between ticks, a quarter of the range: 50 for a dial from
        // 0 to 200.
        const auto decimals = static_cast<int>(scale_decimals((hi - lo) * 0.25));
        text.clear();
        text.append_number(lo, decimals);
        // The low end is labelled at 210 degrees, lower left, and the high end at -30 degrees,
        // lower right. These angles have to agree with where dial_angle puts fractions 0 and 1.
        paint_text(dl, polar(centre, 7.0 * kPi / 6.0, R + 11.0), kCentre, text.view(), Face::Mono,
                   10.0f, pal(40));
        text.clear();
        text.append_number(hi, decimals);
        paint_text(dl, polar(centre, -kPi / 6.0, R + 11.0), kCentre, text.view(), Face::Mono, 10.0f,
                   pal(40));

        // The line runs from a short tail behind the centre to 12 pixels inside the arc: with R =
        // 50, from 6 pixels behind to 38 in front. The reference lap's needle is thicker, and a
        // non-finite value gets none.
        auto needle = [&](double value, Color32 nc, bool reference) {
            if (!std::isfinite(value)) return;
            const double a = dial_angle(scale_fraction(value, lo, hi));
            dl->AddLine(polar(centre, a + kPi, 0.12 * R), polar(centre, a, R - 12.0), u32(nc),
                        reference ? 3.4f : 2.4f);
        };
        const std::string_view unit = instrument_unit(session.channels, c.channel);
        if (comparing) {
            for (std::size_t l = 0; l < compared.size(); ++l)
                if (const auto cv =
                        cached_compared_value(w.compared_cache, w.curves, i, session, compared, l))
                    needle(cv->value, colour_of(cv->color), cv->is_reference);
        } else {
            needle(v, pal(42), false);
        }
        // Drawn after the needles so that the hub covers the point where they cross.
        dl->AddCircleFilled(centre, 3.5f, u32(pal(40)));
        text.clear();
        append_channel_label(text, session.channels, c.channel);
        paint_text(dl, {cell_x + g.cell_width / 2.0f, cell_y + 3.0f}, kCentreTop, text.view(),
                   Face::Proportional, 11.5f, colour);
        if (comparing) {
            std::size_t line = 0;
            for (std::size_t l = 0; l < compared.size(); ++l) {
                const auto cv =
                    cached_compared_value(w.compared_cache, w.curves, i, session, compared, l);
                if (!cv) continue;
                text.clear();
                value_text_into(text, cv->value, unit);
                const float y = centre.y + 0.32f * static_cast<float>(R) +
                                static_cast<float>(line) * (g.text_size + 2.0f);
                paint_text(dl, {centre.x, y}, kCentreTop, text.view(), Face::Mono, g.text_size,
                           colour_of(cv->color));
                ++line;
            }
        } else {
            text.clear();
            value_text_into(text, v, unit);
            paint_text(dl, {centre.x, centre.y + 0.55f * static_cast<float>(R)}, kCentre,
                       text.view(), Face::Mono, 12.5f, colour);
        }
    }
}

}  // namespace

void draw_gauges(ReportWindowBase& w, const Rect& body, const SessionData& session,
                 std::span<const ComparedLap> compared, double cursor) {
    instrument_frame(
        w, body, 1,
        tr("Glissez des canaux ici : un cadran par canal (valeur au curseur).",
           "Drop channels here: one gauge per channel (value at cursor)."),
        "gauges_menu",
        [&](ImDrawList* dl, const Rect& r) { paint_gauges(w, dl, r, session, compared, cursor); },
        [&] { gauges_menu(w, session); });
}

void gauges_menu(ReportWindowBase& w, const SessionData& session) {
    ImGui::TextDisabled("%s", str(tr("Jauges", "Gauges")).c_str());
    ImGui::TextDisabled("%s", str(tr("Plage du cadran = min/max du canal (ou échelle fixe de la "
                                     "courbe).",
                                     "Dial range = channel min/max (or the curve's fixed scale)."))
                                  .c_str());
    ImGui::TextDisabled("%s",
                        str(tr("Comparaison : une aiguille par tour comparé, dans sa couleur.",
                               "Compare mode: one needle per compared lap, in its colour."))
                            .c_str());
    ImGui::Separator();
    instrument_channel_list(w, session);
}

// ---- big digits ----

namespace {

void paint_value(ReportWindowBase& w, ImDrawList* dl, const Rect& r, const SessionData& session,
                 std::span<const ComparedLap> compared, double cursor) {
    const ValueSizes sz = value_sizes(w.curves.size(), r.height());
    // Prepares the compared laps for this cursor before the rows look up their values in the same
    // cache.
    map_compared_laps(w.compared_cache, compared, cursor);
    // An optional second time on the trace. When it is set, each row also shows how the value at
    // the cursor differs from the value at that time.
    const std::optional<double>& datum = w.trace.reference_time;
    ShortText text;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const Color32 colour = colour_of(c.color);
        const float y = r.top() + sz.row * static_cast<float>(i);
        const double v = curve_value_at(c, session, cursor);
        const std::string_view unit = instrument_unit(session.channels, c.channel);
        text.clear();
        append_channel_label(text, session.channels, c.channel);
        paint_text(dl, {r.left() + 10.0f, y + 0.16f * sz.row}, kLeftTop, text.view(),
                   Face::Proportional, sz.name, colour.at_percent(80.0f));
        text.clear();
        value_text_into(text, v, unit);
        paint_text(dl, {r.right() - 12.0f, y + sz.row / 2.0f}, kRightCentre, text.view(),
                   Face::Mono, sz.value, colour);
        text.clear();
        if (datum) append_datum_delta(text, v, curve_value_at(c, session, *datum));
        // Lap values go on the same line as the datum difference, in the order of the compared
        // laps; a lap without a value is left out.
        for (std::size_t l = 0; l < compared.size(); ++l)
            if (const auto cv =
                    cached_compared_value(w.compared_cache, w.curves, i, session, compared, l))
                append_lap_value(text, compared[l].label, cv->value);
        if (!text.empty())
            paint_text(dl, {r.right() - 12.0f, y + sz.row - 4.0f}, kRightBottom, text.view(),
                       Face::Mono, sz.secondary, colour.at_percent(65.0f));
        // Separators go between rows only, so three curves get two lines and the last row has
        // none.
        if (i + 1 < w.curves.size())
            dl->AddLine({r.left() + 6.0f, y + sz.row}, {r.right() - 6.0f, y + sz.row}, u32(pal(44)),
                        1.0f);
    }
}

}  // namespace

void draw_value(ReportWindowBase& w, const Rect& body, const SessionData& session,
                std::span<const ComparedLap> compared, double cursor) {
    instrument_frame(
        w, body, 1,
        tr("Glissez des canaux ici : valeur au curseur en gros chiffres.",
           "Drop channels here: value at cursor in big digits."),
        "value_menu",
        [&](ImDrawList* dl, const Rect& r) { paint_value(w, dl, r, session, compared, cursor); },
        [&] { value_menu(w, session); });
}

void value_menu(ReportWindowBase& w, const SessionData& session) {
    ImGui::TextDisabled("%s", str(tr("Affichage de valeurs", "Display value")).c_str());
    instrument_channel_list(w, session);
}
