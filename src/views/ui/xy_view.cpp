// The X/Y window's drawing and menu.
#include "views/ui/xy_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/bilingual.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/numbers.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/plot_area.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/kept_draw.hpp"
#include "plots/ui/plot_fields.hpp"
#include "views/ui/plot_paint.hpp"
#include "theme.hpp"
#include "plots/time_menu_state.hpp"

namespace {

using platform::Align;
using platform::Align2;
using platform::Color32;
using platform::PlotXY;
using platform::Rect;

// Draws Y curves against an X curve as a line, a scatter, or a density or percent grid, and
// handles its zooming, readout, fits and menu. draw_xy_window stops at a hint until xy_setup
// succeeds, refreshes the fits, then goes either to binned_view or through Graph mode. There the
// plot library fixes the axes first, refresh_vertices rebuilds only the curves whose inputs
// changed, and the painting uses the resulting screen mapping. Zoom requests wait in
// pending_bounds until the next frame, which is why they ask for a repaint. The menu runs after
// the painting because it can add or erase curves that the frame's spans and indices refer to.
Color32 pal(std::size_t i) { return current_palette()[i]; }
Color32 curve_colour(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }
ImU32 u32(Color32 c) { return platform::to_imgui(c); }
Color32 with_alpha(Color32 c, std::uint8_t a) {
    // The integer division rounds down: 200 at alpha 110 gives 86. The colour's own alpha is
    // replaced, not combined.
    auto ch = [a](std::uint8_t v) { return static_cast<std::uint8_t>(v * a / 255); };
    return {ch(c.r), ch(c.g), ch(c.b), a};
}
// `v` as a C string for the toolkit, valid until the next call on this thread (written over a
// kept buffer: no allocation once it has held a text as long).
const char* str(std::string_view v) {
    // One buffer per thread means a second call overwrites the first result, so a single toolkit
    // call may take only one text from here.
    thread_local std::string buf;
    buf.assign(v);
    return buf.c_str();
}

// The key of a channel's display name (its name and unit parts) and of the language.
XyKey64 channel_key(const SessionData& session, std::size_t channel) {
    const auto [name, unit] = channel_label_parts(session.channels, channel);
    // The language is part of the key because the texts cached under it also contain translated
    // words.
    return XyKey64{}.text(name).text(unit).integer(LANG.load(std::memory_order_relaxed));
}

// A menu entry that leaves the menu open when chosen.
bool staying_item(std::string_view label, bool selected) {
    // Pushed for this one item and popped right after it, so that later entries in the menu still
    // close it.
    ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    const bool chosen = ImGui::MenuItem(str(label), nullptr, selected);
    ImGui::PopItemFlag();
    return chosen;
}

Rect paint(ImDrawList* dl, ImVec2 pos, Align2 anchor, std::string_view text, float size,
           Color32 colour) {
    return paint_mono(dl, pos, anchor, text, size, colour);
}

std::pair<double, double> range_of(const PlotCurve& c) {
    return padded_range(c.value_range.first, c.value_range.second);
}

// The Y values of curve i paired with the X curve.
std::span<const double> paired(ViewWindowBase& w, const SessionData& session, std::size_t i) {
    // Value k of the result belongs to X sample k, so one index serves both axes. An X curve and a
    // pairing at index i have to exist.
    return paired_y_values(w.xy_x_curves.front(), w.curves[i], session, w.xy.pairings[i]);
}

// `r` is half the marker's width. `filled` matters for the circle, diamond and square; the other
// shapes are strokes and ignore it.
void draw_marker(ImDrawList* dl, ImVec2 p, XyMarker m, float r, bool filled, ImU32 c) {
    switch (m) {
        case XyMarker::Circle:
            if (filled) {
                dl->AddCircleFilled(p, r, c, 8);
            } else {
                dl->AddCircle(p, r, c, 8);
            }
            return;
        case XyMarker::Diamond: {
            // Corners in order top, right, bottom, left; any other order would cross the outline.
            const ImVec2 a{p.x, p.y - r}, b{p.x + r, p.y}, d{p.x, p.y + r}, e{p.x - r, p.y};
            if (filled) {
                dl->AddQuadFilled(a, b, d, e, c);
            } else {
                dl->AddQuad(a, b, d, e, c);
            }
            return;
        }
        case XyMarker::Square:
            if (filled) {
                dl->AddRectFilled({p.x - r, p.y - r}, {p.x + r, p.y + r}, c);
            } else {
                dl->AddRect({p.x - r, p.y - r}, {p.x + r, p.y + r}, c);
            }
            return;
        case XyMarker::Cross:
            dl->AddLine({p.x - r, p.y - r}, {p.x + r, p.y + r}, c);
            dl->AddLine({p.x - r, p.y + r}, {p.x + r, p.y - r}, c);
            return;
        case XyMarker::Plus:
            dl->AddLine({p.x - r, p.y}, {p.x + r, p.y}, c);
            dl->AddLine({p.x, p.y - r}, {p.x, p.y + r}, c);
            return;
        case XyMarker::Asterisk:
            dl->AddLine({p.x - r, p.y}, {p.x + r, p.y}, c);
            // 0.5 and 0.87 are about the cosine and sine of 60°, so the three strokes are evenly
            // spread and equally long.
            dl->AddLine({p.x - r * 0.5f, p.y - r * 0.87f}, {p.x + r * 0.5f, p.y + r * 0.87f}, c);
            dl->AddLine({p.x - r * 0.5f, p.y + r * 0.87f}, {p.x + r * 0.5f, p.y - r * 0.87f}, c);
            return;
    }
}

// Returns one action per call and consumes its key, so the caller loops until it gets nothing.
// When several keys came in the same frame, the order of the tests decides which acts first.
std::optional<XyKey> key_of_frame(platform::KeyQueue& keys) {
    using platform::Key;
    using platform::MOD_CTRL;
    using platform::MOD_NONE;
    if (keys.consume(Key::Home, MOD_NONE) > 0) return XyKey::Home;
    if (keys.consume(Key::Equal, MOD_NONE, platform::MOD_SHIFT | platform::MOD_ALT) > 0 ||
        keys.consume(Key::KpAdd, MOD_NONE) > 0)
        return XyKey::ZoomIn;
    // The keypad key is looked at only if the main one was not pressed; if both were, the second
    // is found on the next call.
    if (keys.consume(Key::Minus, MOD_NONE) > 0 || keys.consume(Key::KpSubtract, MOD_NONE) > 0)
        return XyKey::ZoomOut;
    if (keys.consume(Key::Z, MOD_CTRL) > 0) return XyKey::Undo;
    if (keys.consume(Key::Y, MOD_CTRL) > 0) return XyKey::Redo;
    if (keys.consume(Key::Right, MOD_NONE) > 0) return XyKey::Right;
    if (keys.consume(Key::Left, MOD_NONE) > 0) return XyKey::Left;
    if (keys.consume(Key::Tab, MOD_NONE) > 0) return XyKey::Tab;
    if (keys.consume(Key::H, MOD_NONE) > 0) return XyKey::Hide;
    if (keys.consume(Key::Escape, MOD_NONE) > 0) return XyKey::Escape;
    return std::nullopt;
}

// The window's Y scales and the scale line (Graph mode).
void paint_scales(ViewWindowBase& w, const Rect& wr, float margin, const Rect& area,
                  const XyScreen& screen, std::span<const std::size_t> shown, ImDrawList* dl) {
    // Indexed by curve and not by position among the shown ones, so hiding a curve does not
    // disturb the cached labels of the others.
    w.xy.kept.scales.resize(w.curves.size());
    const float line_x = wr.min.x + margin + 1.0f;
    dl->AddLine({line_x, area.min.y}, {line_x, area.max.y}, u32(pal(43)), 1.0f);
    // Bands may overlap in these two layouts, so each shown curve gets its own column of labels;
    // otherwise they all sit on the shared scale line.
    const bool spread = w.y_layout.kind == YLayout::Overlay || w.y_layout.kind == YLayout::Manual;
    // Undoes the margin reckoned in draw_xy_window: three curves give a margin of 162 and a step
    // of 158 / 3, about 52.7 points. The two formulas have to change together.
    const float step = (margin - 4.0f) / static_cast<float>(std::max<std::size_t>(shown.size(), 1));
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const std::size_t i = shown[k];
        const PlotCurve& c = w.curves[i];
        const auto band = xy_lane_band(w.y_layout, w.curves, i, w.xy.single_curve);
        const auto r = range_of(c);
        const float x = spread ? wr.min.x + static_cast<float>(k + 1) * step : line_x;
        // The band's height in screen points, taken as absolute because screen y runs opposite to
        // the plot's.
        const double height = std::abs(screen.sy(band.second) - screen.sy(band.first));
        const Color32 col = curve_colour(c.color);
        // Kept until the range, the band or its height change (labels carry the language's
        // typography).
        XyScaleTexts& kept = w.xy.kept.scales[i];
        const std::uint64_t key = XyKey64{}
                                      .number(r.first)
                                      .number(r.second)
                                      .number(band.first)
                                      .number(band.second)
                                      .number(height)
                                      .integer(LANG.load(std::memory_order_relaxed))
                                      .value();
        // `valid` covers an entry that was never filled, whose stored key means nothing yet.
        if (!kept.valid || kept.key != key) {
            kept.labels = lane_value_labels(r.first, r.second, band.first, band.second, height);
            kept.key = key;
            kept.valid = true;
        }
        for (const ScaleLabel& l : kept.labels) {
            const float y = static_cast<float>(screen.sy(l.band_pos));
            // When zoomed in, a band can reach beyond the plot; labels more than a point outside
            // it are skipped, as this painting is not clipped.
            if (y < area.min.y - 1.0f || y > area.max.y + 1.0f) continue;
            dl->AddLine({x - 3.0f, y}, {x, y}, u32(col), 1.0f);
            paint(dl, {x - 5.0f, y}, Align2::right_center(), l.text, 11.0f, col);
        }
    }
}

// The text of a readout line, kept until what it shows changes: "name = value" (3 decimals),
// "  (BF°d)" after it with a fit, "▶ " before it when selected, typography applied.
const std::string& readout_text(XyText& kept, const SessionData& session, std::size_t channel,
                                double value, std::optional<std::uint64_t> fit, bool selected) {
    const auto [name, unit] = channel_label_parts(session.channels, channel);
    // The degree is stored plus one, which leaves 0 to mean "no fit". Anything added to the line's
    // text must enter this key too, or the old text would stay.
    const std::uint64_t key = XyKey64{}
                                  .text(name)
                                  .text(unit)
                                  .number(value)
                                  .integer(fit ? *fit + 1 : 0)
                                  .integer(selected ? 1 : 0)
                                  .integer(LANG.load(std::memory_order_relaxed))
                                  .value();
    const std::string_view name_text = name, unit_text = unit;
    return kept.get(key, [&](std::string& out) {
        out.clear();
        if (selected) out += "▶ ";
        // The channel's display name: "name [unit]", or the name alone.
        if (unit_text.empty())
            append_french(out, "{} = {:.3}", name_text, value);
        else
            append_french(out, "{} [{}] = {:.3}", name_text, unit_text, value);
        if (fit) append_french(out, "  (BF°{})", *fit);
    });
}

// The readout at the top right of the plot; a click on a Y line selects that curve.
void readout(ViewWindowBase& w, const SessionData& session, std::optional<std::size_t> cursor,
             const Rect& area, ImDrawList* dl) {
    const float right = area.max.x - 8.0f;
    float top = area.min.y + 6.0f;
    // With no cursor sample, or one past the end of the values, the line shows NaN instead of
    // reading out of range.
    auto value_at = [&](std::span<const double> v) {
        return cursor && *cursor < v.size() ? v[*cursor] : std::nan("");
    };
    std::vector<XyText>& kept = w.xy.kept.readouts;
    // Entry 0 is the X line and curve i uses entry i + 1.
    kept.resize(w.curves.size() + 1);
    const PlotCurve& x = w.xy_x_curves.front();
    paint(dl, {right, top}, Align2{Align::Max, Align::Min},
          readout_text(kept[0], session, x.channel, value_at(curve_values(x, session)),
                       std::nullopt, false),
          12.5f, curve_colour(x.color));
    top += 17.0f;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        // An empty selection compares unequal to any index, so no separate test is needed.
        const bool selected = w.xy.selected_curve == i;
        // A degree is passed on only once the fit has coefficients; a fit that was requested but
        // has none shows no mark.
        const std::optional<std::uint64_t> fit =
            c.fit_cache && c.fit_cache->coefficients
                ? std::optional<std::uint64_t>(fit_degree(c.fit_cache->degree))
                : std::nullopt;
        const std::string& text = readout_text(kept[i + 1], session, c.channel,
                                               value_at(paired(w, session, i)), fit, selected);
        const Color32 col = curve_colour(c.color);
        const Rect r = paint(dl, {right, top}, Align2{Align::Max, Align::Min}, text, 12.5f, col);
        // The button is laid over the rectangle the text was just painted in, so the clickable
        // area follows the text's width.
        ImGui::SetCursorScreenPos(r.min);
        ImGui::PushID("xy_readout");
        ImGui::PushID(static_cast<int>(i));
        // ImGui rejects an invisible button with a zero side, hence the minimum of 1. Clicking the
        // selected line again clears the selection.
        if (ImGui::InvisibleButton("line", {std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)}))
            w.xy.selected_curve = selected ? std::nullopt : std::optional<std::size_t>(i);
        ImGui::PopID();
        ImGui::PopID();
        const float mid = 0.5f * (r.min.y + r.max.y);
        // A line struck through marks a curve that is not plotted, either hidden or set aside by
        // the single-curve view; it remains clickable.
        if (c.hidden || (w.xy.single_curve && *w.xy.single_curve != i))
            dl->AddLine({r.min.x, mid}, {r.max.x, mid}, u32(col), 1.0f);
        if (selected) dl->AddLine({r.min.x, r.max.y}, {r.max.x, r.max.y}, u32(col), 1.0f);
        top += 17.0f;
    }
}

// Rebuilds the vertices of the shown curves whose key changed, all of them at once on every
// worker, through the curves' pyramids (built here first when a curve is long).
void refresh_vertices(ViewWindowBase& w, const SessionData& session,
                      std::span<const std::size_t> shown, const XyBounds& bounds,
                      const std::array<float, 4>& area4, const XyScreen& screen) {
    PlotCurve& xc = w.xy_x_curves.front();
    const std::span<const double> xs = curve_values(xc, session);
    // `jobs` and `stale` grow together: stale[k] is the curve that jobs[k] builds.
    std::vector<XyVertexJob> jobs;
    std::vector<std::size_t> stale;
    for (const std::size_t i : shown) {
        const PlotCurve& c = w.curves[i];
        const auto band = xy_lane_band(w.y_layout, w.curves, i, w.xy.single_curve);
        const auto yr = range_of(c);
        // Holds the inputs of the vertices: view bounds, plot area, band, range, both value
        // versions, and points or line. The colour and marker are absent because they affect only
        // the drawing, which has its own key.
        const XyBatch::Key key{bounds,           area4,      band, yr, xc.values_version,
                               c.values_version, w.xy_points};
        if (w.xy.batches[i].key == key) continue;
        w.xy.batches[i].key = key;
        // The style key used by draw_kept says nothing about vertices, so the kept drawing has to
        // be dropped here or the old shape would be replayed.
        w.xy.batches[i].drawn.valid = false;
        stale.push_back(i);
        XyVertexJob job;
        job.xs = xs;
        job.ys = paired(w, session, i);
        job.range = yr;
        job.band = band;
        job.screen = screen;
        job.area = area4;
        job.points = w.xy_points;
        // A pointer into the batches, valid because draw_xy_window has sized that vector
        // beforehand and nothing resizes it until the build is done.
        job.out = &w.xy.batches[i].vertices;
        jobs.push_back(job);
    }
    if (jobs.empty()) return;
    // The pyramids of long curves, built once per change of their values.
    constexpr std::size_t kPyramidFrom = std::size_t{1} << 17;
    std::vector<std::pair<MinMaxPyramid*, std::span<const double>>> build;
    // A pyramid whose size differs from the sample count is taken as not built. Below 131072
    // samples none is built.
    if (xs.size() >= kPyramidFrom && xc.pyramid.size() != xs.size())
        build.push_back({&xc.pyramid, xs});
    for (std::size_t k = 0; k < stale.size(); ++k) {
        const std::size_t i = stale[k];
        XyPairing& pairing = w.xy.pairings[i];
        // Resampled Y values are not the curve's own samples, so they have a pyramid of their own
        // in the pairing; without resampling the curve's pyramid fits and is used.
        MinMaxPyramid& pyr = pairing.resampled ? pairing.pyramid : w.curves[i].pyramid;
        const std::span<const double> ys = jobs[k].ys;
        // Each pyramid enters the list once, since two workers building the same one at the same
        // time would corrupt it.
        if (ys.size() >= kPyramidFrom && pyr.size() != ys.size() &&
            std::none_of(build.begin(), build.end(),
                         [&](const auto& b) { return b.first == &pyr; }))
            build.push_back({&pyr, ys});
        jobs[k].x_pyramid = &xc.pyramid;
        jobs[k].y_pyramid = &pyr;
    }
    parallel_for(build.size(), [&](std::size_t k) {
        // Caught inside the worker, so running out of memory on one pyramid does not stop the
        // others.
        try {
            build[k].first->build(build[k].second);
        } catch (const std::bad_alloc&) {
            build[k].first->clear();  // the vertices are then read sample by sample
        }
    });
    try {
        xy_build_vertices(jobs);
    } catch (const std::bad_alloc&) {
        // Nothing drawn for these curves this frame; the next frame tries again.
        for (const std::size_t i : stale) {
            // The key was already set when the job was queued; without this reset the next frame
            // would take the empty batch for an up-to-date one.
            w.xy.batches[i].key.reset();
            w.xy.batches[i].vertices.clear();
        }
    }
}

// The coefficients window; its texts kept until a curve's name, fit or the language changes.
void best_fit_window(ViewWindowBase& w, const SessionData& session, TimeWindowEnv& env) {
    // The window state is a flag on the plot window, set from the menu and cleared here when the
    // user closes it.
    if (!w.xy.fit_window_open) return;
    // A height of 0 lets the window fit its content, and the condition applies the size only the
    // first time it appears.
    ImGui::SetNextWindowSize({460.0f, 0.0f}, ImGuiCond_FirstUseEver);
    bool open = true;
    XyKept& kept = w.xy.kept;
    // The part after "###" carries the plot window's id, so each plot has its own coefficients
    // window.
    const std::string& title = kept.fit_title.get(
        w.id, [&] { return rfmt("Best Fit — coefficients###xy_fit_wnd{}", w.id); });
    if (ImGui::Begin(title.c_str(), &open)) {
        kept.fit_heads.resize(w.curves.size());
        kept.fit_polys.resize(w.curves.size());
        // Gathers the index and key of every curve with a fit, so the copied text is rebuilt as
        // soon as one of them changes, appears or goes.
        XyKey64 all;
        bool any = false;
        for (std::size_t i = 0; i < w.curves.size(); ++i) {
            const PlotCurve& c = w.curves[i];
            if (!c.fit_cache || !c.fit_cache->coefficients) continue;
            any = true;
            const std::span<const double> coefficients = *c.fit_cache->coefficients;
            // Covers the name, language, degree and each coefficient; the heading and the
            // polynomial share it.
            XyKey64 key = channel_key(session, c.channel).integer(c.fit_cache->degree);
            for (const double k : coefficients) key.number(k);
            all.integer(i).integer(key.value());
            const std::string& head = kept.fit_heads[i].get(key.value(), [&] {
                return rfmt("{} — {} {}", channel_display_name(session.channels, c.channel),
                            tr("degré", "degree"), c.fit_cache->degree);
            });
            const std::string& poly =
                kept.fit_polys[i].get(key.value(), [&] { return polynomial_text(coefficients); });
            ImGui::PushStyleColor(ImGuiCol_Text, u32(curve_colour(c.color)));
            ImGui::TextUnformatted(head.c_str());
            ImGui::PopStyleColor();
            ImGui::TextUnformatted(poly.c_str());
            ImGui::Dummy({0.0f, 4.0f});
        }
        if (any) {
            ImGui::Separator();
            // Built from the polynomial texts refreshed in the loop above, so it has to come after
            // it. Each curve gives one line of name, degree and polynomial separated by tabs,
            // ready to paste into a spreadsheet.
            const std::string& copy = kept.fit_copy.get(all.value(), [&] {
                std::string text;
                for (std::size_t i = 0; i < w.curves.size(); ++i) {
                    const PlotCurve& c = w.curves[i];
                    if (!c.fit_cache || !c.fit_cache->coefficients) continue;
                    text += rfmt("{}\t{}\t{}\n", channel_display_name(session.channels, c.channel),
                                 c.fit_cache->degree, kept.fit_polys[i].text());
                }
                return text;
            });
            if (ImGui::Button(str(tr("Copier", "Copy")))) env.clipboard = copy;
        } else {
            ImGui::TextUnformatted(str(tr("Aucun canal avec Best Fit actif (menu de la courbe).",
                                          "No channel with Best Fit enabled (curve menu).")));
        }
    }
    // ImGui needs End even when Begin reports a collapsed window, so it stands outside the test.
    ImGui::End();
    if (!open) w.xy.fit_window_open = false;
}

void open_menu_on_secondary_click(bool hovered) {
    // Opens under the current id scope, which has to be the one menu_popup runs in, or the popup
    // would not be found.
    if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("xy_ctx");
}

void menu_popup(ViewWindowBase& w, const SessionData& session, const XyBounds* bounds,
                TimeWindowEnv& env) {
    if (ImGui::BeginPopup("xy_ctx")) {
        xy_menu(w, session, bounds);
        ImGui::EndPopup();
        // A zoom chosen in the menu is applied when the window is next drawn, so a frame is
        // requested for it.
        if (w.xy.pending_bounds) env.repaint = true;
    }
}

// A number written through `tmpl` (one placeholder), typography applied, kept until the number
// or the language changes.
const std::string& kept_text(XyText& kept, std::string_view tmpl, double v) {
    // The template is part of the key, so a slot reused with another format is rewritten.
    const std::uint64_t key =
        XyKey64{}.text(tmpl).number(v).integer(LANG.load(std::memory_order_relaxed)).value();
    return kept.get(key, [&] { return plot_text(rfmt(tmpl, v)); });
}

// The density or percent grid over the plot (Smooth and Percent modes).
void binned_view(ViewWindowBase& w, const SessionData& session, double cursor_time, const Rect& wr,
                 TimeWindowEnv& env) {
    const bool percent = w.xy_mode == XyMode::Percent;
    // Percent mode prints a number in each occupied cell and uses 12 by 9 = 108 large ones;
    // density mode only colours them and uses 48 by 36 = 1728.
    const std::size_t cols = percent ? 12 : 48;
    const std::size_t rows = percent ? 9 : 36;
    const PlotCurve& x = w.xy_x_curves.front();
    const PlotCurve& y = w.curves.front();
    const auto xr = range_of(x);
    const auto yr = range_of(y);
    XyGrid& g = w.xy.grid;
    // Counting goes through all the samples, so it is repeated only when the grid's shape, either
    // curve's values or either range changed. Panning and zooming reuse the counts.
    if (!g.valid || g.columns != cols || g.rows != rows || g.x_version != x.values_version ||
        g.y_version != y.values_version || g.x_range != xr || g.y_range != yr) {
        count_grid(curve_values(x, session), paired(w, session, 0), xr, yr, cols, rows, g);
        g.x_version = x.values_version;
        g.y_version = y.values_version;
    }
    // One entry per cell plus a last one for the share shown beside the cursor.
    w.xy.kept.cells.resize(rows * cols + 1);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Palette& palette = current_palette();
    if (palette.paper_style != 0) paint_paper_background(palette_index, platform::Painter(dl), wr);
    platform::PlotSetup setup;
    setup.show_grid = palette.paper_style == 0;
    platform::begin_plot("xy_plot", wr, setup);
    channel_display_name_into(session.channels, x.channel, w.xy.kept.x_name);
    channel_display_name_into(session.channels, y.channel, w.xy.kept.y_name);
    platform::setup_x_axis(w.xy.kept.x_name, plot_value_ticks);
    platform::setup_y_axis(plot_value_ticks, w.xy.kept.y_name);
    // The view jumps to the full ranges on a change of mode or a fit request. Otherwise only the
    // last Y bounds are handed back to the plot.
    const bool to_grid = w.xy.show_grid_region || w.fit_requested;
    if (to_grid) {
        platform::set_x_bounds(xr.first, xr.second);
        platform::set_y_bounds(yr.first, yr.second);
    } else if (w.xy.view) {
        platform::set_y_bounds(w.xy.view->y_lo, w.xy.view->y_hi);
    }
    // Both requests are spent in this frame; left set, they would undo any zoom on the next.
    w.xy.show_grid_region = false;
    w.fit_requested = false;
    // Axes and bounds have to be set before this call, and the data area and final bounds are read
    // after it, while the plot is still open.
    platform::setup_finish();
    const Rect area = platform::plot_data_area();
    const auto xb = platform::plot_x_bounds();
    const auto yb = platform::plot_y_bounds();
    const bool hovered = platform::plot_hovered();
    platform::end_plot();
    w.xy.view = XyBounds{xb.lo, xb.hi, yb.lo, yb.hi};
    const XyScreen screen = xy_screen(*w.xy.view, {area.min.x, area.min.y, area.max.x, area.max.y});
    // The cells are painted after the plot has ended, so they need a clip of their own to stay
    // inside the data area.
    dl->PushClipRect(area.min, area.max, true);
    const double cw = (xr.second - xr.first) / static_cast<double>(cols);
    const double ch = (yr.second - yr.first) / static_cast<double>(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            const double x0 = xr.first + cw * static_cast<double>(c);
            const double y0 = yr.first + ch * static_cast<double>(r);
            // Cells wholly outside the view are skipped before anything is projected or formatted.
            if (x0 > xb.hi || x0 + cw < xb.lo || y0 > yb.hi || y0 + ch < yb.lo) continue;
            // The upper left corner takes the cell's higher Y value, since screen y grows
            // downwards.
            const ImVec2 a{static_cast<float>(screen.sx(x0)),
                           static_cast<float>(screen.sy(y0 + ch))};
            const ImVec2 b{static_cast<float>(screen.sx(x0 + cw)),
                           static_cast<float>(screen.sy(y0))};
            // Counts are stored row by row, row 0 holding the lowest Y values.
            const std::uint32_t n = g.counts[r * cols + c];
            if (percent) {
                dl->AddRect(a, b, u32(pal(44)), 0.0f, 0, 1.0f);
                if (n > 0) {
                    // The total is taken as at least 1 to avoid dividing by zero: 3 samples of 40
                    // print 7.5.
                    const double pct =
                        100.0 * n / static_cast<double>(std::max<std::uint64_t>(g.total, 1));
                    paint(dl, {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}, Align2::center_center(),
                          kept_text(w.xy.kept.cells[r * cols + c], "{:.1}", pct), 10.5f, pal(41));
                }
            } else if (n > 0) {
                // The square root lifts sparse cells: one with 25 samples against a maximum of 100
                // gets 0.5 of the colour scale instead of 0.25. An occupied cell implies a maximum
                // above 0.
                const Rgba col = value_colormap(
                    std::min(std::sqrt(static_cast<double>(n) / static_cast<double>(g.max)), 1.0));
                dl->AddRectFilled(a, b, IM_COL32(col[0], col[1], col[2], col[3]));
            }
        }
    }
    // The cursor sample and the share of its cell.
    if (const auto k = xy_cursor_sample(w, session, cursor_time)) {
        const auto xs = curve_values(x, session);
        const auto ys = paired(w, session, 0);
        // The index has to lie within both value lists, and a sample with a gap on either axis has
        // no position to draw.
        if (*k < xs.size() && *k < ys.size() && std::isfinite(xs[*k]) && std::isfinite(ys[*k])) {
            const ImVec2 p{static_cast<float>(screen.sx(xs[*k])),
                           static_cast<float>(screen.sy(ys[*k]))};
            dl->AddCircle(p, 6.0f, IM_COL32_WHITE, 16, 2.0f);
            const std::size_t c = xy_grid_cell(xs[*k], xr, cols);
            const std::size_t r = xy_grid_cell(ys[*k], yr, rows);
            const double pct = 100.0 * g.counts[r * cols + c] /
                               static_cast<double>(std::max<std::uint64_t>(g.total, 1));
            // Uses the extra last entry, so it never overwrites a cell's own percentage.
            paint(dl, {p.x + 10.0f, p.y - 10.0f}, Align2{Align::Min, Align::Max},
                  kept_text(w.xy.kept.cells[rows * cols], "({:.1} %)", pct), 12.0f, pal(42));
        }
    }
    dl->PopClipRect();
    open_menu_on_secondary_click(hovered);
    // No bounds are passed, so the menu leaves out its zoom entries in these modes.
    menu_popup(w, session, nullptr, env);
}

}  // namespace

void draw_xy_window(ViewWindowBase& w, const Rect& ui_rect, const SessionData& session,
                    double& cursor_time, TimeWindowEnv& env) {
    // Snaps to 1/32 of a point (10.01 becomes 10.0), so tiny changes in the layout seldom alter
    // the plot area, which is part of the vertices' key.
    auto round32 = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const Rect wr{{round32(ui_rect.min.x), round32(ui_rect.min.y)},
                  {round32(ui_rect.max.x), round32(ui_rect.max.y)}};
    ImGui::PushID(static_cast<int>(w.id));
    // Everything below reads the first X curve, so the function has to leave here when setup
    // fails. The invisible button gives the empty area something to hover, which lets a
    // right-click open the menu and choose channels.
    if (!xy_setup(w)) {
        ImGui::SetCursorScreenPos(wr.min);
        ImGui::InvisibleButton("xy_empty",
                               {std::max(wr.width(), 1.0f), std::max(wr.height(), 1.0f)});
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        paint(dl, {0.5f * (wr.min.x + wr.max.x), 0.5f * (wr.min.y + wr.max.y)},
              Align2::center_center(),
              tr("Choisissez les canaux X et Y (clic droit), ou glissez des canaux ici.",
                 "Choose the X and Y channels (right-click), or drop channels here."),
              13.0f, pal(41));
        open_menu_on_secondary_click(hovered);
        menu_popup(w, session, nullptr, env);
        ImGui::PopID();
        return;
    }
    refresh_best_fits(w, session);
    // The modes do not share a Y axis: the grids plot real values while Graph mode plots positions
    // within bands. A view carried over from one to the other would be meaningless, so each switch
    // resets it.
    if (w.xy_mode != w.xy.shown_mode) {
        w.xy.shown_mode = w.xy_mode;
        if (w.xy_mode != XyMode::Graph) w.xy.show_grid_region = true;
        if (w.xy_mode == XyMode::Graph) w.xy.pending_bounds = xy_default_bounds(w);
    }
    if (w.xy_mode != XyMode::Graph) {
        binned_view(w, session, cursor_time, wr, env);
        best_fit_window(w, session, env);
        ImGui::PopID();
        return;
    }

    // Graph mode.
    shown_y_curves_into(w.curves, w.xy.single_curve, w.xy.kept.shown);
    const std::span<const std::size_t> shown = w.xy.kept.shown;
    const bool spread = w.y_layout.kind == YLayout::Overlay || w.y_layout.kind == YLayout::Manual;
    // Each shown curve gets 52 points for its scale: three curves make 162, and an empty plot
    // still keeps room for one. Layouts with a shared scale line take 58.
    const float margin =
        spread ? 52.0f * static_cast<float>(std::max<std::size_t>(shown.size(), 1)) + 6.0f : 58.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Palette& palette = current_palette();
    if (palette.paper_style != 0) paint_paper_background(palette_index, platform::Painter(dl), wr);
    // Leaves the plot at least 60 points: in a window 150 wide starting at 0, a margin of 162
    // would ask for 166 and gets 90. If the window is narrower than 60, the plot starts at its
    // left edge.
    const float left = std::max(std::min(wr.min.x + margin + 4.0f, wr.max.x - 60.0f), wr.min.x);
    const Rect plot_rect{{left, wr.min.y}, wr.max};
    const PlotCurve& xc = w.xy_x_curves.front();
    const XyBounds home = xy_default_bounds(w);
    platform::PlotSetup setup;
    setup.show_grid = palette.paper_style == 0;
    platform::begin_plot("xy_plot", plot_rect, setup);
    channel_display_name_into(session.channels, xc.channel, w.xy.kept.x_name);
    platform::setup_x_axis(w.xy.kept.x_name, plot_value_ticks);
    platform::setup_x_initial(home.x_lo, home.x_hi);
    // A pending zoom wins over a fit request, which wins over the last view; the first frame
    // starts from the default bounds.
    XyBounds target = w.xy.view.value_or(home);
    bool set_x = false;
    // Taken and cleared in one step, so a zoom is applied once.
    if (auto p = std::exchange(w.xy.pending_bounds, std::nullopt)) {
        target = *p;
        set_x = true;
    } else if (w.fit_requested) {
        target = home;
        set_x = true;
    }
    w.fit_requested = false;
    // X is forced only for a zoom or a fit and is otherwise left to the plot, while Y is set on
    // every frame.
    if (set_x) platform::set_x_bounds(target.x_lo, target.x_hi);
    platform::set_y_bounds(target.y_lo, target.y_hi);
    platform::setup_finish();
    const Rect area = platform::plot_data_area();
    const auto xb = platform::plot_x_bounds();
    const auto yb = platform::plot_y_bounds();
    const XyBounds bounds{xb.lo, xb.hi, yb.lo, yb.hi};
    const std::array<float, 4> area4{area.min.x, area.min.y, area.max.x, area.max.y};
    const XyScreen screen = xy_screen(bounds, area4);
    const std::optional<std::size_t> cursor = xy_cursor_sample(w, session, cursor_time);
    const std::span<const double> xs = curve_values(xc, session);
    // Has to precede refresh_vertices, which indexes the batches by curve and keeps pointers to
    // their vertices during the build.
    w.xy.batches.resize(w.curves.size());
    refresh_vertices(w, session, shown, bounds, area4, screen);
    for (const std::size_t i : shown) {
        const PlotCurve& c = w.curves[i];
        const auto band = xy_lane_band(w.y_layout, w.curves, i, w.xy.single_curve);
        const auto yr = range_of(c);
        const std::span<const double> ys = paired(w, session, i);
        XyBatch& batch = w.xy.batches[i];
        const bool selected = w.xy.selected_curve == i;
        const ImU32 col = u32(curve_colour(c.color));
        dl->PushClipRect(area.min, area.max, true);
        static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
        // The vertices are stored as pairs of floats and viewed as ImVec2 without a copy; the
        // assertion above guards the size this depends on.
        const std::span<const ImVec2> vertices(
            reinterpret_cast<const ImVec2*>(batch.vertices.data()), batch.vertices.size());
        const float r = w.xy_point_radius + (selected ? 1.5f : 0.0f);
        const float width = selected ? 2.6f : 1.2f;
        // Covers the look alone. New vertices need no entry because refresh_vertices has already
        // marked the kept drawing invalid for them.
        const std::uint64_t style = XyKey64{}
                                        .integer(w.xy_points ? 1 : 0)
                                        .integer(static_cast<std::uint64_t>(w.xy_marker))
                                        .number(w.xy_points ? r : width)
                                        .integer(w.xy_point_filled ? 1 : 0)
                                        .integer(col)
                                        .value();
        draw_kept(dl, batch.drawn, style, [&](ImDrawList* list) {
            if (w.xy_points) {
                platform::draw_stamps(list, vertices, [&](ImDrawList* l, ImVec2 p) {
                    draw_marker(l, p, w.xy_marker, r, w.xy_point_filled, col);
                });
            } else {
                platform::draw_polyline(list, vertices, col, width);
            }
        });
        dl->PopClipRect();
        if (c.fit_cache && c.fit_cache->coefficients) {
            // The fit is evaluated at 201 evenly spaced X positions over the visible range, so it
            // stays smooth at any zoom. The polynomial gives real values, which are then moved
            // into the curve's band like its samples.
            std::array<PlotXY, 201> pts;
            for (std::size_t j = 0; j <= 200; ++j) {
                const double e = xb.lo + (xb.hi - xb.lo) * static_cast<double>(j) / 200.0;
                pts[j] = {e, xy_band_y(eval_fit(*c.fit_cache->coefficients, e), yr, band)};
            }
            auto dim = [](std::uint8_t v) {
                return static_cast<std::uint8_t>(std::lround(v * 0.75));
            };
            platform::LineStyle st;
            st.color = IM_COL32(dim(c.color[0]), dim(c.color[1]), dim(c.color[2]), dim(c.color[3]));
            st.width = 2.0f;
            st.dash = 8.0f;
            platform::plot_line(pts, st);
        }
        if (cursor && *cursor < xs.size() && *cursor < ys.size() && std::isfinite(xs[*cursor]) &&
            std::isfinite(ys[*cursor])) {
            const ImVec2 p{static_cast<float>(screen.sx(xs[*cursor])),
                           static_cast<float>(screen.sy(xy_band_y(ys[*cursor], yr, band)))};
            // Tested by hand because the clip was popped above, and a dot outside the plot would
            // otherwise be painted over the margin.
            if (area.contains(p)) dl->AddCircleFilled(p, 5.0f, u32(pal(42)), 16);
        }
    }
    // Separators at k / n of the plot's height: three curves give lines at 1/3 and 2/3. All curves
    // count here, hidden ones included.
    if (w.y_layout.kind == YLayout::Lanes && w.curves.size() >= 2) {
        const double n = static_cast<double>(w.curves.size());
        platform::LineStyle st;
        st.color = u32(pal(44));
        for (std::size_t k = 1; k < w.curves.size(); ++k)
            platform::plot_hline(static_cast<double>(k) / n, st);
    }
    // Asked while the plot is still open, then reused for the keys, box zoom and crosshair.
    const bool hovered = platform::plot_hovered();
    platform::end_plot();
    w.xy.view = bounds;
    paint_scales(w, wr, margin, area, screen, shown, dl);

    // Box zoom.
    const ImGuiIO& io = ImGui::GetIO();
    // Only the start has to lie in the plot; the drag may leave it, as the steps below do not test
    // hovering.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        w.xy.box_zoom_start = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
    bool secondary_click = false;
    if (w.xy.box_zoom_start && ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        const ImVec2 a{(*w.xy.box_zoom_start)[0], (*w.xy.box_zoom_start)[1]};
        dl->AddRectFilled(a, io.MousePos, u32(with_alpha(pal(42), 16)));
        dl->AddRect(a, io.MousePos, u32(pal(42)), 0.0f, 0, 1.0f);
    }
    if (w.xy.box_zoom_start && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        // Cleared on release whatever comes next, so a finished drag cannot go on in a later
        // frame.
        const auto start = *std::exchange(w.xy.box_zoom_start, std::nullopt);
        if (xy_box_zoom(w.xy, bounds, screen, start, {io.MousePos.x, io.MousePos.y})) {
            env.repaint = true;
        } else {
            // A release that did not zoom counts as a click if it moved at most 8 points on each
            // axis: 5 by 6 opens the menu, 20 by 3 does nothing.
            secondary_click = std::abs(io.MousePos.x - start[0]) <= 8.0f &&
                              std::abs(io.MousePos.y - start[1]) <= 8.0f;
        }
    }
    // Keys.
    if (hovered && env.keys) {
        while (const auto k = key_of_frame(*env.keys)) xy_apply_key(w, *k, bounds);
        if (w.xy.pending_bounds) env.repaint = true;
    }
    // Crosshair and the point under the pointer.
    const ImVec2 m = io.MousePos;
    dl->PushClipRect(area.min, area.max, true);
    // Hidden during a box drag, which also keeps the shared cursor still while the box is drawn.
    if (hovered && !w.xy.box_zoom_start && area.contains(m)) {
        const ImU32 cross = u32(with_alpha(pal(42), 110));
        dl->AddLine({m.x, area.min.y}, {m.x, area.max.y}, cross, 1.0f);
        dl->AddLine({area.min.x, m.y}, {area.max.x, m.y}, cross, 1.0f);
        if (const auto hit = xy_point_under(w, session, w.xy, screen, {m.x, m.y})) {
            const auto band = xy_lane_band(w.y_layout, w.curves, hit->curve, w.xy.single_curve);
            // The hit's sample index counts X samples, so it reads the paired values and not the
            // curve's own.
            const double y = paired(w, session, hit->curve)[hit->sample];
            const ImVec2 p{
                static_cast<float>(screen.sx(xs[hit->sample])),
                static_cast<float>(screen.sy(xy_band_y(y, range_of(w.curves[hit->curve]), band)))};
            dl->AddCircle(p, 7.0f, IM_COL32_WHITE, 16, 1.6f);
            const std::span<const double> times = curve_time(xc, session);
            // The cursor is written and a frame requested only if the time really differs;
            // otherwise a pointer resting on a sample would keep the window repainting. Hovering
            // is enough, no click is needed.
            if (hit->sample < times.size() && std::abs(times[hit->sample] - cursor_time) > 1e-9) {
                cursor_time = times[hit->sample];
                env.repaint = true;
            }
        }
    }
    // Uses the cursor sample found at the start of the frame; a time set just above shows up on
    // the next one.
    readout(w, session, cursor, area, dl);
    paint(dl, {area.min.x + 8.0f, area.max.y - 6.0f}, {Align::Min, Align::Max},
          tr("clic droit : options — ←/→ : canal unique — cadre : glisser droit",
             "right-click: options — ←/→: single channel — box: right-drag"),
          11.0f, Color32::rgb(93, 102, 117));
    dl->PopClipRect();
    if (secondary_click) ImGui::OpenPopup("xy_ctx");
    // Comes after the painting because its entries can erase curves, which would leave the spans
    // and indices used above dangling.
    menu_popup(w, session, &bounds, env);
    best_fit_window(w, session, env);
    ImGui::PopID();
}

void best_fit_row(PlotCurve& c) {
    bool on = c.best_fit.has_value();
    // A stored degree is brought into 1 to 6 for display; with no fit the field starts at 2.
    double degree =
        c.best_fit ? static_cast<double>(std::clamp<std::uint64_t>(*c.best_fit, 1, 6)) : 2.0;
    const bool ticked = ImGui::Checkbox("Best Fit", &on);
    ImGui::SameLine();
    const bool moved = drag_field("best_fit_degree", degree, {"°", 0.05f, 1.0, 6.0}, 60.0f);
    const auto d = static_cast<std::uint64_t>(std::clamp(std::round(degree), 1.0, 6.0));
    if (ticked) {
        // Ticking the box takes the degree shown in the field beside it.
        c.best_fit = on ? std::optional<std::uint64_t>(d) : std::nullopt;
        // The cached fit belongs to the former setting and is dropped, so no coefficients of the
        // old degree are shown under the new one.
        c.fit_cache.reset();
    } else if (moved && c.best_fit) {
        // Reached only with the fit switched on; dragging the field while it is off stores
        // nothing.
        c.best_fit = d;
        c.fit_cache.reset();
    }
}

void xy_menu(ViewWindowBase& w, const SessionData& session, const XyBounds* bounds) {
    ImGui::TextDisabled("%s", str(tr("Fenêtre X/Y", "X/Y window")));
    const Palette& palette = current_palette();
    // Cycles through the first eight palette colours, so the ninth curve has the colour of the
    // first.
    auto series = [&](std::size_t k) {
        const Color32 c = palette[k % 8];
        return Rgba{c.r, c.g, c.b, c.a};
    };
    // X channel.
    if (!w.xy_x_curves.empty()) {
        PlotCurve& x = w.xy_x_curves.front();
        // The fixed id after "###" keeps the submenu open while the channel, and with it the
        // visible label, is being changed.
        const std::string& label =
            w.xy.kept.menu_x.get(channel_key(session, x.channel).value(), [&] {
                return rfmt("{} {}###xy_x_axis", tr("Axe X —", "X axis —"),
                            channel_display_name(session.channels, x.channel));
            });
        ImGui::PushStyleColor(ImGuiCol_Text, u32(curve_colour(x.color)));
        const bool open = ImGui::BeginMenu(label.c_str());
        // Popped before the submenu's content, which would otherwise inherit the curve's colour.
        ImGui::PopStyleColor();
        if (open) {
            curve_channel_menu(session, str(tr("Canal →", "Channel →")), w.xy_x_curves, 0);
            colour_row(w.xy_x_curves.front());
            curve_filter_menu(session, w.xy_x_curves.front());
            if (auto cal = linearization_menu(session, w.xy_x_curves.front().channel))
                w.pending_cal = cal;
            ImGui::EndMenu();
        }
    } else if (ImGui::BeginMenu(str(tr("Axe X — choisir…", "X axis — pick…")))) {
        if (auto picked = channel_picker(session, std::nullopt)) {
            PlotCurve c = new_curve(*picked, series(0));
            // The values are filled in before the curve joins the list, so the next drawing finds
            // them ready.
            refresh_curve_values(c, session);
            w.xy_x_curves.push_back(std::move(c));
        }
        ImGui::EndMenu();
    }
    // Y channels.
    if (ImGui::BeginMenu(str(tr("Canaux Y", "Y channels")))) {
        // Only noted inside the loop and carried out after it, so the curve references and indices
        // in use stay valid.
        std::optional<std::size_t> removal;
        w.xy.kept.menu_y.resize(w.curves.size());
        for (std::size_t i = 0; i < w.curves.size(); ++i) {
            // All the labels share the id "###y_curve", so the index keeps their submenus apart.
            ImGui::PushID(static_cast<int>(i));
            const std::size_t channel = w.curves[i].channel;
            const std::string& label =
                w.xy.kept.menu_y[i].get(channel_key(session, channel).value(), [&] {
                    return rfmt("● {}###y_curve", channel_display_name(session.channels, channel));
                });
            ImGui::PushStyleColor(ImGuiCol_Text, u32(curve_colour(w.curves[i].color)));
            const bool open = ImGui::BeginMenu(label.c_str());
            ImGui::PopStyleColor();
            if (open) {
                PlotCurve& c = w.curves[i];
                colour_row(c);
                curve_filter_menu(session, c);
                if (auto cal = linearization_menu(session, c.channel)) w.pending_cal = cal;
                ImGui::Separator();
                if (staying_item(tr("Cacher  (H)", "Hide  (H)"), c.hidden)) c.hidden = !c.hidden;
                best_fit_row(c);
                if (w.y_layout.kind == YLayout::Manual) placement_row(c, 98.0);
                if (ImGui::MenuItem(str(tr("Supprimer", "Remove")))) removal = i;
                ImGui::EndMenu();
            }
            ImGui::PopID();
        }
        ImGui::Separator();
        if (ImGui::BeginMenu(str(tr("Ajouter un canal Y…", "Add a Y channel…")))) {
            if (auto picked = channel_picker(session, std::nullopt)) {
                // The colour index counts the X curve as well: with one X and two Y curves the new
                // one takes series 3, not yet used if colours were assigned in order.
                PlotCurve c = new_curve(*picked, series(w.curves.size() + w.xy_x_curves.size()));
                refresh_curve_values(c, session);
                w.curves.push_back(std::move(c));
            }
            ImGui::EndMenu();
        }
        if (removal && *removal < w.curves.size()) {
            w.curves.erase(w.curves.begin() + static_cast<std::ptrdiff_t>(*removal));
            // Both are indices into the list just shortened and could now point to another curve
            // or past the end.
            w.xy.selected_curve.reset();
            w.xy.single_curve.reset();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    // Mode.
    if (ImGui::BeginMenu("Mode")) {
        struct Choice {
            Bilingual text;
            XyMode mode;
        };
        static constexpr Choice kModes[] = {
            {{"Graphe", "Graph"}, XyMode::Graph},
            {{"Lissé (densité)", "Smooth (density)"}, XyMode::Smooth},
            {{"Pourcent", "Percent"}, XyMode::Percent}};
        for (const Choice& c : kModes)
            if (ImGui::MenuItem(str(tr(c.text.fr, c.text.en)), nullptr, w.xy_mode == c.mode))
                w.xy_mode = c.mode;
        ImGui::TextDisabled("%s", str(tr("Lissé/Pourcent : 1er couple X/Y uniquement",
                                         "Smooth/Percent: first X/Y pair only")));
        ImGui::EndMenu();
    }
    if (w.xy_mode == XyMode::Graph && ImGui::BeginMenu("Points")) {
        ImGui::Checkbox(str(tr("Nuage de points", "Scatter (points)")), &w.xy_points);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", str(tr("Trace les couples (x, y) en points non connectés",
                                           "Draws the (x, y) pairs as unconnected points")));
        // Shape, size and filling apply to the scatter alone, so they are greyed out while the
        // line is drawn.
        ImGui::BeginDisabled(!w.xy_points);
        ImGui::TextUnformatted(str(tr("Forme", "Shape")));
        struct Shape {
            Bilingual text;
            XyMarker marker;
        };
        static constexpr Shape kShapes[] = {{{"● Cercle", "● Circle"}, XyMarker::Circle},
                                            {{"♦ Diamant", "♦ Diamond"}, XyMarker::Diamond},
                                            {{"■ Carré", "■ Square"}, XyMarker::Square},
                                            {{"✖ Croix", "✖ Cross"}, XyMarker::Cross},
                                            {{"+ Plus", "+ Plus"}, XyMarker::Plus},
                                            {{"✳ Astérisque", "✳ Asterisk"}, XyMarker::Asterisk}};
        // These entries leave the menu open, so shapes can be tried one after another.
        for (const Shape& sh : kShapes)
            if (staying_item(tr(sh.text.fr, sh.text.en), w.xy_marker == sh.marker))
                w.xy_marker = sh.marker;
        marker_diameter_row(w.xy_point_radius);
        ImGui::Checkbox(str(tr("Plein", "Filled")), &w.xy_point_filled);
        ImGui::EndDisabled();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(str(tr("Disposition Y", "Y layout")))) {
        struct Lay {
            Bilingual text;
            YLayout::Kind kind;
        };
        static constexpr Lay kLayouts[] = {{{"Parallèle", "Parallel"}, YLayout::Lanes},
                                           {{"Superposé", "Overlay"}, YLayout::Overlay},
                                           {{"Manuel", "Manual"}, YLayout::Manual}};
        // Choosing a layout replaces the whole value, so everything in it besides the kind returns
        // to its default, even if the same kind is picked again.
        for (const Lay& l : kLayouts)
            if (ImGui::MenuItem(str(tr(l.text.fr, l.text.en)), nullptr, w.y_layout.kind == l.kind))
                w.y_layout = YLayout{l.kind};
        ImGui::EndMenu();
    }
    // Shown only when the caller supplies the current view, which each zoom action needs as its
    // starting point.
    if (bounds && ImGui::BeginMenu("Zoom")) {
        if (ImGui::MenuItem(str(tr("Tout afficher  (Début)", "Zoom max  (Home)"))))
            xy_zoom_to(w.xy, *bounds, xy_default_bounds(w));
        if (ImGui::MenuItem(str(tr("Annuler le zoom  (Ctrl+Z)", "Zoom undo  (Ctrl+Z)"))))
            xy_zoom_undo(w.xy, *bounds);
        if (ImGui::MenuItem(str(tr("Rétablir le zoom  (Ctrl+Y)", "Zoom redo  (Ctrl+Y)"))))
            xy_zoom_redo(w.xy, *bounds);
        ImGui::TextDisabled("%s", str(tr("Cadre : glisser bouton droit — +/− : zoom",
                                         "Box: right-drag — +/−: zoom")));
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Best Fit — coefficients…", nullptr, w.xy.fit_window_open))
        w.xy.fit_window_open = !w.xy.fit_window_open;
}
