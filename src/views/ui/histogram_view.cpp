// The histogram window's drawing and menu.
#include "views/ui/histogram_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "base/i18n.hpp"
#include "views/histogram.hpp"
#include "platform/gui/color.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/plot_fields.hpp"
#include "views/ui/plot_paint.hpp"
#include "theme.hpp"
#include "plots/time_trace.hpp"

namespace {

using platform::Align;
using platform::Align2;
using platform::Color32;

// Draws a histogram window and its context menu each frame. draw_histogram refreshes the window's
// cache, has draw_curve paint each curve from the cache entry at the same index, then lays an
// invisible button over the area to catch the click that opens the menu. Since curves and entries
// are paired by position, removing a curve empties the cache. The label texts live in one shared
// static set of strings, so the drawing must stay on one thread. Calibration edits are passed on
// through pending_cal.
std::string str(std::string_view v) { return std::string(v); }

Color32 pal(std::size_t i) { return current_palette()[i]; }
// Scales all four components, alpha included, rounding to nearest: 255 at 0.5 becomes 128. The
// factor must stay within 0 to 1, since a result above 255 would not fit the eight-bit cast.
Color32 scaled(const Rgba& c, double f) {
    auto k = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
    return {k(c[0]), k(c[1]), k(c[2]), k(c[3])};
}
ImU32 u32(Color32 c) { return platform::to_imgui(c); }

// Per-frame texts, their storage kept from frame to frame (the UI thread draws every histogram).
struct HistTexts {
    std::string name, lo, hi, share, line;
};
HistTexts& texts() {
    // One instance serves every curve and window, so a text must be painted before the next
    // draw_curve call overwrites it.
    static HistTexts t;
    return t;
}

struct Frame {
    float left, top, right, bottom;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};

// Draws curve i into its band. Both w.curves and w.histogram_cache are indexed by i without a
// check, so the cache has to be refreshed for the current curve list first.
void draw_curve(const ViewWindowBase& w, const SessionData& session, double cursor_time,
                const Frame& r, std::size_t i, bool overlaid, ImDrawList* dl) {
    const PlotCurve& c = w.curves[i];
    const HistogramCacheEntry& e = w.histogram_cache[i];
    const std::size_t n = w.curves.size();
    // Overlaid curves list their names one under another, 15 px apart; this is the extra height
    // beyond the first line, 30 px for three curves.
    const double label_block = overlaid ? 15.0 * static_cast<double>(n - 1) : 0.0;
    const auto [band_top, band_bottom] = hist_band(overlaid, i, n, r.top, r.height());
    const double h = band_bottom - band_top;
    // At least one bin, so the bar width below never divides by zero.
    const std::size_t bins = std::max<std::size_t>(e.bins, 1);
    const double bar_w = r.width() / static_cast<double>(bins);
    const double maxfrac = hist_max_fraction(e);
    const double baseline = band_bottom - 16.0;
    // The 34 px are 16 below the baseline and 18 above the bars for the name line. A 200 px band
    // with three overlaid curves leaves 200 - 34 - 30 = 136 px, and a very low band still gets 8.
    const double usable = std::max(h - 34.0 - label_block, 8.0);
    const Color32 colour{c.color[0], c.color[1], c.color[2], c.color[3]};
    const ImU32 bar = u32(scaled(c.color, overlaid ? 0.5 : 0.85));
    auto fx = [](double v) { return static_cast<float>(v); };

    for (std::size_t j = 0; j < e.fractions.size(); ++j) {
        const double f = e.fractions[j];
        // Written as a negation so that NaN is skipped along with zero and negative shares.
        if (!(f > 0.0)) continue;
        const double x0 = r.left + static_cast<double>(j) * bar_w;
        // A share equal to maxfrac fills the usable height and half of it fills half. The 0.5 px
        // inset on each side leaves a 1 px gap between neighbours.
        dl->AddRectFilled({fx(x0 + 0.5), fx(baseline - f / maxfrac * usable)},
                          {fx(x0 + bar_w - 0.5), fx(baseline)}, bar);
    }
    // When overlaid, the line is drawn once, by curve 0, instead of once per curve.
    if (!overlaid || i == 0)
        dl->AddLine({r.left, fx(baseline)}, {r.right, fx(baseline)}, u32(pal(43)), 1.0f);

    HistTexts& t = texts();
    // One decimal count is derived from both ends, so the two range labels are written with the
    // same precision.
    const int d = hist_range_decimals(e.lo, e.hi);
    hist_range_label(t.lo, e.lo, d);
    hist_range_label(t.hi, e.hi, d);
    channel_display_name_into(session.channels, c.channel, t.name);
    const float label_y = fx(band_top + 3.0 + (overlaid ? 15.0 * static_cast<double>(i) : 0.0));
    // The overlaid layout has no range labels at the bottom, so the range is appended to the name
    // instead.
    if (overlaid) {
        t.name += "   [";
        t.name += t.lo;
        t.name += " … ";
        t.name += t.hi;
        t.name += ']';
    }
    paint_mono(dl, {r.left + 6.0f, label_y}, Align2{Align::Min, Align::Min}, t.name, 12.0f, colour);
    hist_share_text(t.share, maxfrac, e.span, w.hist_percent);
    t.line.assign(tr("pic", "peak"));
    t.line += ' ';
    t.line += t.share;
    paint_mono(dl, {r.right - 6.0f, label_y}, Align2{Align::Max, Align::Min}, t.line, 11.0f,
               overlaid ? scaled(c.color, 0.9) : pal(40));
    if (!overlaid) {
        const Color32 range = scaled(c.color, 0.8);
        paint_mono(dl, {r.left + 6.0f, fx(band_bottom - 2.0)}, Align2{Align::Min, Align::Max}, t.lo,
                   11.0f, range);
        paint_mono(dl, {r.right - 6.0f, fx(band_bottom - 2.0)}, Align2{Align::Max, Align::Max},
                   t.hi, 11.0f, range);
    }

    const double v = nearest_sample_value(c, session, cursor_time);
    // Without a finite sample value near the cursor, neither mark nor readout is drawn.
    if (std::isfinite(v)) {
        const std::size_t b = hist_value_bin(v, e.lo, e.hi, bins);
        // The mark stands at the middle of the bin, not at the exact value: with 10 bins over 500
        // px, bin 3 gives 3.5 * 50 = 175 px from the left edge.
        const double x = r.left + (static_cast<double>(b) + 0.5) * bar_w;
        const Color32 mark = overlaid ? colour : pal(42);
        dl->AddLine({fx(x), fx(band_top + 18.0 + label_block)}, {fx(x), fx(baseline)}, u32(mark),
                    1.4f);
        // bins is forced to at least 1 even when the entry holds no fractions, so the index is
        // checked and a missing bin reads as a share of 0.
        const double f = b < e.fractions.size() ? e.fractions[b] : 0.0;
        // t.share can be reused here because the peak text was already copied into t.line and
        // painted.
        hist_share_text(t.share, f, e.span, w.hist_percent);
        // Overlaid readouts start below the block of names and step down 13 px per curve, so they
        // do not cover one another.
        const double y =
            overlaid ? r.top + 16.0 + label_block + 13.0 * static_cast<double>(i) : band_top + 16.0;
        paint_mono(dl, {fx(hist_readout_x(x, r.left, r.right)), fx(y)},
                   Align2{Align::Center, Align::Min}, t.share, 11.0f, mark);
    }
    if (!overlaid && i + 1 < n)
        dl->AddLine({r.left, fx(band_bottom)}, {r.right, fx(band_bottom)}, u32(pal(44)), 1.0f);
}

// The bin count goes through hist_bin_count both when shown and when stored, and the setting is
// written only when the field reports a change.
void hist_bins_row(std::uint64_t& bins) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(str(tr("bandes", "bins")).c_str());
    ImGui::SameLine();
    double v = static_cast<double>(hist_bin_count(bins));
    if (drag_field(
            "hist_bins", v,
            {"", 1.0f, static_cast<double>(kHistMinBins), static_cast<double>(kHistMaxBins)}))
        bins = hist_bin_count(saturating_cast<std::uint64_t>(std::round(v)));
}

// Two entries side by side: the first selected while `on`, the second while off.
void pair_row(bool& on, std::string_view first, std::string_view second) {
    // Keeps the menu open after a click, so several settings can be changed in one visit. The flag
    // is popped at the end so that later items close it as usual.
    ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    const std::string a = str(first);
    const std::string b = str(second);
    // The explicit text size keeps the entry from taking the full row width, which leaves room for
    // the second one beside it.
    if (ImGui::Selectable(a.c_str(), on, 0, ImGui::CalcTextSize(a.c_str()))) on = true;
    ImGui::SameLine();
    // Reads `on` after the first entry may have changed it, so both entries agree within the same
    // frame.
    if (ImGui::Selectable(b.c_str(), !on, 0, ImGui::CalcTextSize(b.c_str()))) on = false;
    ImGui::PopItemFlag();
}

void hist_unit_row(bool& percent) { pair_row(percent, "%", tr("secondes", "seconds")); }

void hist_layout_row(bool& overlay) {
    // The first entry stands for stacked, the opposite of the stored flag, so the flag is inverted
    // on the way in and back out.
    bool stacked = !overlay;
    pair_row(stacked, tr("Empilés", "Stacked"), tr("Superposés", "Overlaid"));
    overlay = !stacked;
}

}  // namespace

std::optional<ChannelCalEdit> histogram_menu(ViewWindowBase& w, const SessionData& session) {
    std::optional<ChannelCalEdit> cal;
    ImGui::TextDisabled("%s", str(tr("Histogramme", "Histogram")).c_str());
    hist_bins_row(w.hist_bins);
    hist_unit_row(w.hist_percent);
    hist_layout_row(w.hist_overlay);
    ImGui::Checkbox(
        str(tr("Suivre le zoom (période visible)", "Follow zoom (visible period)")).c_str(),
        &w.hist_follow);
    // Refers to the last item submitted, so it has to follow the checkbox directly.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", str(tr("Distribution calculée sur la période zoomée des fenêtres "
                                       "temps ;\ndécoché : sur toute la série.",
                                       "Distribution computed over the time windows' zoomed "
                                       "period;\nunchecked: over the whole series."))
                                    .c_str());
    ImGui::Separator();
    const auto removal = curve_list_menus(w.curves, session, cal, true);
    if (removal && *removal < w.curves.size()) {
        w.curves.erase(w.curves.begin() + static_cast<std::ptrdiff_t>(*removal));
        // Entries are matched by position, so after removing curve 0 the old entry 0 would be
        // shown for the next curve. The bars of this frame are already drawn when the menu runs,
        // so nothing reads the empty cache before the next update.
        w.histogram_cache.clear();
    }
    return cal;
}

void draw_histogram(ViewWindowBase& w, const platform::Rect& rect, const SessionData& session,
                    double cursor_time, TimeWindowEnv& env) {
    (void)env;
    // The fixed item names below would clash between histogram windows without the window's id;
    // both ways out of the function pop it.
    ImGui::PushID(static_cast<int>(w.id));
    // InvisibleButton does not accept a zero size, so a collapsed window still counts as 1 px.
    const ImVec2 size{std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)};
    if (w.curves.empty()) {
        ImGui::SetCursorScreenPos(rect.min);
        if (ImGui::BeginChild("hist_pane", size, false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
            drop_channels_hint(tr("Glissez des canaux ici (depuis le panneau Canaux).",
                                  "Drop channels here (from the channel panel)."));
        // Has to be called even when BeginChild returns false.
        ImGui::EndChild();
        ImGui::PopID();
        return;
    }
    update_histogram_cache(w.histogram_cache, w.curves, session, w.hist_bins, w.hist_follow,
                           w.follow_period);
    // Snaps edges to 1/32 px: 10.02 becomes 321 / 32 = 10.03125.
    auto round32 = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const Frame r{round32(rect.min.x), round32(rect.min.y), round32(rect.max.x),
                  round32(rect.max.y)};
    const platform::Rect rr{{r.left, r.top}, {r.right, r.bottom}};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    paint_paper_background(palette_index, platform::Painter(dl), rr);
    dl->PushClipRect(rr.min, rr.max, true);
    const bool overlaid = hist_overlaid(w.hist_overlay, w.curves.size());
    for (std::size_t i = 0; i < w.curves.size(); ++i)
        draw_curve(w, session, cursor_time, r, i, overlaid, dl);
    dl->PopClipRect();
    // Painting into the draw list does not move the layout cursor, so it is set here to lay the
    // button over the whole drawing.
    ImGui::SetCursorScreenPos(rr.min);
    ImGui::InvisibleButton("hist_bg", size);
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        ImGui::OpenPopup("hist_ctx");
    if (ImGui::BeginPopup("hist_ctx")) {
        // Assigned only when an edit was made, so a frame without one leaves a pending edit in
        // place.
        if (auto cal = histogram_menu(w, session)) w.pending_cal = cal;
        ImGui::EndPopup();
    }
    ImGui::PopID();
}
