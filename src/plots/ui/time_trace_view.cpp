/*
 * Draws one time window per frame and turns its mouse, wheel and key input into changes of the
 * window's state. draw_time_window runs the whole sequence: it settles the x axis and bands, draws
 * the curves inside the plot, then lays scales, laps, readouts, markers and the cursor over it and
 * handles the popup and dialogs. A Frame carries this frame's ranges and limits between the steps,
 * while one static Scratch holds buffers that each window refills before using them. Texts,
 * statistics and mapped x values are kept under keys and made again when a key changes. A zoom is
 * left as a request on the window and applied by the next draw, hence the repaint flags.
 */
#include "plots/ui/time_trace_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <utility>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "plots/curve_reduction.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/time_menu.hpp"
#include "theme.hpp"
#include "plots/time_trace.hpp"

namespace {

using platform::Align;
using platform::Align2;
using platform::Color32;
using platform::PlotXY;
using platform::Rect;

// A palette colour by number.
Color32 pal(std::size_t i) { return current_palette()[i]; }
// A colour at strength s: each premultiplied channel times s, plus 0.5, truncated, capped.
Color32 strength(Color32 c, double s) {
    // Alpha takes the same factor as the colours, so the result stays premultiplied. A channel of
    // 224 at strength 0.10 gives 22.4 + 0.5 = 22.9, stored as 22. Only the upper end is capped, so
    // s must not be negative.
    auto ch = [s](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255.0, static_cast<double>(v) * s + 0.5));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}
Color32 curve_colour(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }
ImU32 u32(Color32 c) { return platform::to_imgui(c); }

// The monospace face at `size`, else the current font (a context without our fonts).
ImFont* mono(float size) {
    if (ImFont* f = platform::font({size, platform::FontFamily::monospace()})) return f;
    return ImGui::GetFont();
}
// Measures with the same face that paint uses, otherwise right and centre anchors would be off.
// FLT_MAX and 0 mean no width limit and no wrapping.
ImVec2 text_size(std::string_view text, float size) {
    return mono(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}
// paint_text: the text through the French typography is the caller's (plot_text); paints it
// with its anchor at `pos` and returns its rectangle.
Rect paint(ImDrawList* dl, ImVec2 pos, Align2 anchor, std::string_view text, float size,
           Color32 colour) {
    const ImVec2 s = text_size(text, size);
    // Offset from the anchor to the text's start along one axis: with a width of 40 and an anchor
    // at x = 100, Min starts at 100, Center at 80 and Max at 60.
    auto off = [](Align a, float e) {
        return a == Align::Min ? 0.0f : a == Align::Center ? -e * 0.5f : -e;
    };
    const ImVec2 at{pos.x + off(anchor.x, s.x), pos.y + off(anchor.y, s.y)};
    // An empty text or a fully transparent colour draws nothing, but the rectangle is still
    // returned for the caller's layout.
    if (!text.empty() && colour.a != 0)
        dl->AddText(mono(size), size, at, u32(colour), text.data(), text.data() + text.size());
    return Rect::from_min_size(at, s);
}

// Session time to plot x. Without a table the x axis is time itself, so the value passes through
// unchanged; callers need not ask which axis is shown.
double to_x(double t, const DistanceTable* table) {
    return table ? interp_linear(table->t, table->d, t) : t;
}
// The inverse of to_x, made by swapping the table's columns. Where the distance stands still
// several times share one x, so a round trip through both functions cannot tell them apart.
double to_t(double x, const DistanceTable* table) {
    return table ? interp_linear(table->d, table->t, x) : x;
}

// A text or label list made from a few numbers, kept until they change (compared bit for bit,
// so NaN matches NaN), so a steady frame formats nothing.
struct MemoKey {
    // The numbers as raw bits. 0.0 and -0.0 count as different here, which costs no more than one
    // extra remake.
    std::array<std::uint64_t, 4> bits{};
    const void* ptr = nullptr;
    std::uint64_t text = 0;  // a hash of the texts it is made of (names, units, labels)
    // Part of the key because the same numbers give another text after a language change.
    std::uint8_t lang = 255;
    bool operator==(const MemoKey&) const = default;
};
// Builds a key from four numbers. Callers with flags or small counts turn them into doubles and
// pass 0.0 for what they do not use; anything the text depends on has to be in one of the
// arguments, or a stale text is kept.
MemoKey memo_key(double a, double b, double c, double d, const void* ptr = nullptr,
                 std::uint64_t text = 0) {
    return {{std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b),
             std::bit_cast<std::uint64_t>(c), std::bit_cast<std::uint64_t>(d)},
            ptr,
            text,
            LANG.load(std::memory_order_relaxed)};
}
// FNV-1a of texts, each closed by its length so that ("ab", "c") and ("a", "bc") differ.
std::uint64_t text_hash(std::initializer_list<std::string_view> texts) {
    // The hash depends on the order of the texts. An empty list returns this start value, which
    // channel_label_hash uses for a channel that does not exist.
    std::uint64_t h = 1469598103934665603ull;
    auto byte = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (std::string_view t : texts) {
        for (const char c : t) byte(static_cast<unsigned char>(c));
        // The length goes in as eight bytes, lowest first. ("ab", "c") thus feeds a, b, 2, then c,
        // 1, while ("a", "bc") feeds a, 1, then b, c, 2.
        for (int k = 0; k < 8; ++k) byte(static_cast<unsigned char>(t.size() >> (8 * k)));
    }
    return h;
}
// The name and unit of a curve's channel as its label shows them (empty without channel).
std::uint64_t channel_label_hash(const SessionData& session, std::size_t channel) {
    // Every out-of-range channel gets the same hash, so the readouts mix in the curve's kept name
    // to tell such curves apart.
    if (channel >= session.channels.size()) return text_hash({});
    const Channel& ch = session.channels[channel];
    return text_hash({ch.name, channel_unit(ch)});
}

// A readout statistic kept while what it is computed from stays: a steady frame scans nothing.
struct ValueMemo {
    std::array<std::uint64_t, 4> bits{};  // t0, t1, cursor, shift
    std::uint64_t source = 0;             // values counter or lap slice serial
    std::size_t count = 0;
    // The start value must differ from the number of any statistic, or an untouched memo could
    // pass for a computed one.
    std::uint8_t stat = 255;
    double value = 0.0;
};
// Returns the kept statistic of `slot`, or runs `compute` when its inputs changed. The samples
// themselves are not compared: `source` and `count` stand for them, so `source` has to change
// whenever the values do. The list grows on demand, and `compute` must not touch it, since a
// reference into it is held meanwhile.
template <class Compute>
double memo_value(std::vector<ValueMemo>& list, std::size_t slot, ReadoutStat stat, double t0,
                  double t1, double tc, double shift, std::uint64_t source, std::size_t count,
                  Compute&& compute) {
    if (slot >= list.size()) list.resize(slot + 1);
    ValueMemo& m = list[slot];
    // The cursor enters the key for Current alone. Moving it from 3.0 to 4.0 while Average is
    // shown leaves the third entry at 0.0, and the long scan is not repeated.
    const std::array<std::uint64_t, 4> bits{
        std::bit_cast<std::uint64_t>(t0), std::bit_cast<std::uint64_t>(t1),
        std::bit_cast<std::uint64_t>(stat == ReadoutStat::Current ? tc : 0.0),
        std::bit_cast<std::uint64_t>(shift)};
    const auto st = static_cast<std::uint8_t>(stat);
    if (m.stat != st || m.bits != bits || m.source != source || m.count != count) {
        m.value = compute();
        m.stat = st;
        m.bits = bits;
        m.source = source;
        m.count = count;
    }
    return m.value;
}

// readout_value, with Min and Max read from the curve's pyramid when it is built for `values`.
double curve_readout(ReadoutStat stat, const MinMaxPyramid& pyramid, std::span<const double> times,
                     std::span<const double> values, double t0, double t1, double tc) {
    // The pyramid counts as built for these values when the sizes agree. An empty pyramid, another
    // size or another statistic falls through to the plain scan at the end.
    if ((stat == ReadoutStat::Min || stat == ReadoutStat::Max) && !pyramid.empty() &&
        pyramid.size() == values.size()) {
        const std::size_t n = std::min(times.size(), values.size());
        const auto tb = times.begin();
        const auto te = tb + static_cast<std::ptrdiff_t>(n);
        // Turns the closed time range into the half-open index range [a, b). With times 0, 1, 2, 3
        // and t0 = 1, t1 = 2 this gives a = 1 and b = 3, so both end samples count. The times must
        // be ascending for the binary searches.
        const auto a = static_cast<std::size_t>(std::lower_bound(tb, te, t0) - tb);
        const auto b = static_cast<std::size_t>(std::upper_bound(tb, te, t1) - tb);
        // No sample in the range, or t0 after t1, gives NaN; so does a range without any finite
        // value below.
        if (a >= b) return std::numeric_limits<double>::quiet_NaN();
        const MinMaxPyramid::Extremes e = pyramid.query(values, a, b);
        if (!e.any_finite) return std::numeric_limits<double>::quiet_NaN();
        return stat == ReadoutStat::Min ? e.lo_value : e.hi_value;
    }
    return readout_value(stat, times, values, t0, t1, tc);
}
template <class T>
struct Memo {
    // Empty until the value is first made, so the default value is not mistaken for a result.
    std::optional<MemoKey> key;
    T value;
};
// The memo of slot `slot` in `list`: `make()` runs only when the key changed.
template <class T, class Make>
const T& memo(std::vector<Memo<T>>& list, std::size_t slot, const MemoKey& key, Make&& make) {
    // The returned reference points into `list`. A later call with a higher slot may grow the list
    // and move its entries, so the value should be used before the next slot is asked for.
    if (slot >= list.size()) list.resize(slot + 1);
    Memo<T>& m = list[slot];
    if (!m.key || !(*m.key == key)) {
        m.value = make();
        m.key = key;
    }
    return m.value;
}
// The same where `fill(value)` writes the kept value in place (a text keeps its storage).
template <class T, class Fill>
const T& memo_fill(std::vector<Memo<T>>& list, std::size_t slot, const MemoKey& key, Fill&& fill) {
    // `fill` receives the old content and has to clear or replace it; the compared readouts start
    // with out.clear() for this reason. Otherwise the growth and lifetime rules of memo hold here
    // too.
    if (slot >= list.size()) list.resize(slot + 1);
    Memo<T>& m = list[slot];
    if (!m.key || !(*m.key == key)) {
        fill(m.value);
        m.key = key;
    }
    return m.value;
}
// The memos of one window.
struct WindowMemos {
    std::vector<Memo<std::string>> readouts;
    std::vector<ValueMemo> readout_values;
    std::vector<Memo<std::string>> compared;
    std::vector<ValueMemo> compared_values;
    std::vector<Memo<std::string>> chip;
    std::vector<Memo<std::vector<ScaleLabel>>> scales;
    std::string dist_group;  // the window's own link group on an axis in metres
    // One buffer shared by all readout lines of the window, so its content is good only inside the
    // fill that wrote it.
    std::string name;        // a curve's display name, while its readout is written
};

// Buffers kept across frames, so a steady frame allocates nothing.
struct Scratch {
    // The line being drawn, overwritten for each curve or lap.
    std::vector<PlotXY> points;
    // The value range of each curve for the current window, indexed like its curves; Frame::ranges
    // refers to it.
    std::vector<std::pair<double, double>> ranges;
    // Keyed by window id, so windows drawn in turn do not overwrite each other's texts.
    std::unordered_map<std::uint64_t, WindowMemos> memos;
    // The areas from top to bottom, each as its lower and upper edge on the normalised y axis. The
    // lower edge of area i is the divider to area i + 1.
    std::vector<std::pair<double, double>> spans;
    // The y band of each curve on the normalised axis. Empty when the y axis shows the values
    // themselves.
    std::vector<std::pair<double, double>> bands;
    // The distance table of the last session asked, keyed by its channel's storage.
    const SessionData* dist_session = nullptr;
    const double* dist_values = nullptr;
    std::size_t dist_count = 0;
    std::optional<DistanceTable> dist;
    std::uint64_t dist_serial = 0;       // changes with every new table
    const double* dist_times = nullptr;  // the time base the table was copied from
};
Scratch& scratch() {
    // One instance serves every window and has no lock, so all windows are to be drawn from one
    // thread, one after the other. Spans, bands and ranges belong to the window whose draw is
    // running.
    static Scratch s;
    return s;
}

// The distance table of the session, rebuilt when the session's address, the channel's storage or
// its sample count changes. The first channel named exactly "distance" is taken. A missing table
// is remembered as well, so a session without one is not searched for a table every frame.
const DistanceTable* cached_distance_table(const SessionData& session) {
    Scratch& s = scratch();
    const Channel* ch = nullptr;
    for (const Channel& c : session.channels) {
        if (c.name == "distance") {
            ch = &c;
            break;
        }
    }
    const double* data = ch ? ch->values.data() : nullptr;
    const std::size_t n = ch ? ch->values.size() : 0;
    // Refreshed on every call, outside the test below, because the time base is not part of the
    // key. build_time_plot compares addresses with it to find curves that share the table's rows.
    s.dist_times = ch ? channel_time(session, *ch).data() : nullptr;
    if (s.dist_session != &session || s.dist_values != data || s.dist_count != n) {
        s.dist_session = &session;
        s.dist_values = data;
        s.dist_count = n;
        s.dist = session_distance_table(session);
        // A fresh serial makes every curve's kept axis_x stale, as those distances came from the
        // old table.
        s.dist_serial = next_table_serial();
    }
    // Null leaves to_x and to_t as identities, so the window falls back to time.
    return s.dist ? &*s.dist : nullptr;
}

// A number with `decimals` decimals into `out`, with the French typography of numbers (decimal
// comma, minus sign U+2212) in French, as value_axis_label writes it, without allocating.
void number_label(double v, int decimals, char* out, std::size_t cap) {
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%.*f", decimals, tick_value(v, decimals));
    if (english()) {
        std::snprintf(out, cap, "%s", tmp);
        return;
    }
    std::size_t o = 0;
    // The margin of four leaves room for the three bytes of the minus sign and the closing zero,
    // so a long number is cut between characters and not within one. -1.5 becomes six bytes plus
    // the zero. `cap` must be at least 1.
    for (const char* c = tmp; *c && o + 4 < cap; ++c) {
        if (*c == '-') {
            out[o++] = '\xE2';
            out[o++] = '\x88';
            out[o++] = '\x92';
        } else {
            out[o++] = *c == '.' ? ',' : *c;
        }
    }
    out[o] = '\0';
}
// As many decimals as the step needs: 0.5 and 0.2 take one, 5 and 2 none.
void value_ticks(double v, double step, double, char* out, std::size_t cap) {
    // Step 0.5 has a logarithm of about -0.3, floored to -1: one decimal. Step 50 gives 1, clamped
    // to none. The 1e-9 keeps a power of ten such as 0.001 from being floored one too low by
    // rounding and getting a spare decimal. The step must be positive.
    const double l = std::floor(std::log10(step) + 1e-9);
    number_label(v, std::clamp(static_cast<int>(-l), 0, 6), out, cap);
}
void relative_ticks(double v, double step, double origin, char* out, std::size_t cap) {
    // Labels count from `origin`: with v = 12.5, origin 10 and step 0.5 there is one decimal and
    // the label reads 2.5. The tick itself stays at its true x.
    const int d = std::clamp(static_cast<int>(std::ceil(-std::log10(step))), 0, 6);
    number_label(v - origin, d, out, cap);
}

bool shared_layout(const YLayout& l) {
    // The kinds where curves share one value scale. One scale per area is enough for them, and a
    // box zoom can set a vertical range that means the same for every curve.
    return l.kind == YLayout::SharedAuto || l.kind == YLayout::SharedAutoVisible ||
           l.kind == YLayout::SharedFixed;
}

// The part of a channel name after its last ":" starts with "delta_".
bool is_delta_channel(std::string_view name) {
    // "a:b:delta_t" is tested as "delta_t", and a name without a colon is tested whole.
    const auto colon = name.rfind(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name.starts_with("delta_");
}

// The re-zero value of a delta channel in a lap: the first finite value at or after tr (clamped
// into the lap) whose time is not after the lap end; 0 when there is none.
double rezero_value(std::span<const double> times, std::span<const double> values,
                    const ComparedLap& lap, double tr) {
    // Written as a negation so that NaN bounds leave here too; std::clamp below needs an ordered
    // pair.
    if (!(lap.start <= lap.end)) return 0.0;
    tr = std::clamp(tr, lap.start, lap.end);
    const std::size_t n = std::min(times.size(), values.size());
    auto it = std::lower_bound(times.begin(), times.begin() + static_cast<long>(n), tr);
    for (auto i = static_cast<std::size_t>(it - times.begin()); i < n; ++i) {
        // Stops at the lap's end so that a sample of the following lap cannot become the zero. For
        // a lap from 10 to 20 and tr = 5, the search starts at 10 and gives up past 20.
        if (times[i] > lap.end) break;
        if (std::isfinite(values[i])) return values[i];
    }
    return 0.0;
}

// The frame's values of one window, shared by the steps after the plot.
struct Frame {
    // Both references point into the static scratch storage, so the frame costs no allocation but
    // is valid for the window being drawn only.
    explicit Frame(std::vector<std::pair<double, double>>& r, WindowMemos& m)
        : ranges(r), memos(m) {}
    std::pair<double, double> extent;
    // Null on a time axis. In comparison it is the first lap map present, which turns the view's x
    // into lap time.
    const DistanceTable* table = nullptr;
    std::uint64_t table_serial = 0;
    // Comparison mode: one optional lap map per compared lap (empty on a time axis).
    std::span<const std::optional<DistanceTable>> lap_maps;
    double xmin = 0.0, xmax = 1.0;
    // The visible range in time, whatever the x axis shows. It is set from the settled x range
    // inside the plot and again from the plot's final limits.
    double t0 = 0.0, t1 = 1.0;
    // True when y runs from 0 to 1 and curves are placed by bands, false when y holds the values
    // themselves.
    bool normalised = false;
    std::vector<std::pair<double, double>>& ranges;  // per curve, scratch storage
    WindowMemos& memos;
    Rect window_rect;
    Rect area;
    // The limits the plot ended up with; valid once the contents are built.
    platform::PlotLimits xb, yb;
    bool hovered = false;
    // Set inside the plot, where the pointer's plot position can be read, and used after it to
    // move the cursor. Empty when the plot reports no pointer.
    std::optional<double> pointer_time;
    // What the readouts (the window's legend) cover this frame: the cursor chip keeps off it.
    std::optional<Rect> legend;
    // Grows the covered rectangle to the union of all readouts. As the frame starts empty, a
    // readout that has gone leaves no trace.
    void cover(const Rect& r) {
        legend = legend ? Rect{{std::min(legend->min.x, r.min.x), std::min(legend->min.y, r.min.y)},
                               {std::max(legend->max.x, r.max.x), std::max(legend->max.y, r.max.y)}}
                        : r;
    }
};

// The band of curve i, or none.
std::optional<std::pair<double, double>> band_of(std::size_t i) {
    // No entry means no band, and the callers then keep the value as it is.
    const auto& b = scratch().bands;
    if (i < b.size()) return b[i];
    return std::nullopt;
}
double lane_y(double y, std::size_t i, const Frame& f) {
    // The same mapping as the factors k and m in build_time_plot. Reference lines and markers go
    // through here, so both have to agree or they would leave their curve.
    if (auto b = band_of(i); b && i < f.ranges.size()) return map_to_band(y, f.ranges[i], *b);
    return y;
}

// Steps 1 to 8 of the plot contents, inside the plot.
void build_time_plot(PlotWindowBase& w, const SessionData& session, double cursor_time,
                     std::span<const ComparedLap> compared,
                     std::optional<std::pair<double, double>> request, double notches,
                     double wheel_factor, Frame& f) {
    const auto cur = platform::plot_x_bounds();
    XRangeInputs in;
    in.lo = cur.lo;
    in.hi = cur.hi;
    in.notches = notches;
    in.hovered = f.hovered;
    in.wheel_factor = wheel_factor;
    in.cursor_x = to_x(cursor_time, f.table);
    in.request = request;
    in.xmin = f.xmin;
    in.xmax = f.xmax;
    // Wheel, pending request and limits are combined here into the range of this frame. What
    // follows uses lo and hi and not the bounds read above, which may be one zoom behind.
    const auto [lo, hi] = settle_x_range(in);
    if (lo != cur.lo || hi != cur.hi) platform::set_x_bounds(lo, hi);
    f.t0 = to_t(lo, f.table);
    f.t1 = to_t(hi, f.table);

    const bool comparison = !compared.empty();
    // Reduces the shown curves for the settled range before the y range is worked out. The drawing
    // loop asks again with the same arguments.
    if (!comparison) {
        for (PlotCurve& c : w.curves)
            if (!c.hidden) visible_points(c, session, w.plot_width, f.t0, f.t1);
    }
    auto_y_range(w, session, compared, f.t0, f.t1, f.ranges);

    // Vertical range, set before the first item locks the set-up.
    if (f.normalised) {
        // Leaves 1.5 percent free beyond the outermost bands, so a curve at the edge of its band
        // is not drawn on the plot's border.
        platform::set_y_bounds(-0.015, 1.015);
    } else if (w.y_layout.kind == YLayout::SharedAutoVisible) {
        // In comparison the laps' range (the session's visible part is not what is drawn).
        WindowRange r;
        if (comparison && !f.ranges.empty()) {
            // The union over the curves, as they share one axis here: ranges 0 to 10 and -5 to 3
            // give -5 to 10.
            r.lo = f.ranges.front().first;
            r.hi = f.ranges.front().second;
            for (const auto& [a, b] : f.ranges) {
                r.lo = std::min(r.lo, a);
                r.hi = std::max(r.hi, b);
            }
        } else {
            r = curve_min_max(w, session, f.t0, f.t1);
        }
        // Five percent of the span on each side: 0 to 100 is shown as -5 to 105. A flat range
        // takes the tiny floor in place of zero.
        const double pad = std::max((r.hi - r.lo) * 0.05, 0x1p-52);
        platform::set_y_bounds(r.lo - pad, r.hi + pad);
    } else if (w.y_layout.kind == YLayout::SharedFixed) {
        // The remaining case sets nothing here: a single automatic area is fitted by the plot,
        // through y_fit in draw_time_window.
        platform::set_y_bounds(w.y_layout.min, w.y_layout.max);
    }
    platform::setup_finish();

    // One buffer for all lines, refilled before each plot_line call.
    std::vector<PlotXY>& pts = scratch().points;
    const auto highlighted = w.trace.highlighted;
    if (!comparison) {
        for (std::size_t i = 0; i < w.curves.size(); ++i) {
            PlotCurve& c = w.curves[i];
            if (c.hidden) continue;
            const ReducedPoints& r = visible_points(c, session, w.plot_width, f.t0, f.t1);
            // The serial names the state of the reduction, so the distances below can tell whether
            // they still belong to these points.
            const std::uint64_t serial = c.reduction ? c.reduction->serial : 0;
            // y' = y·k + m: the lane mapping folded once per curve.
            double k = 1.0, m = 0.0;
            if (auto b = band_of(i); b && i < f.ranges.size()) {
                const auto [ymin, ymax] = f.ranges[i];
                // With a band of 0.5 to 1.0 and a range of 0 to 10, k is 0.05 and m is 0.5, so the
                // value 4 lands at 0.7. The floor under the range keeps a constant curve from
                // dividing by zero.
                k = (b->second - b->first) / std::max(ymax - ymin, 0x1p-52);
                m = b->first - ymin * k;
            }
            pts.resize(r.points.size());
            if (f.table) {
                // The points' distances are kept with the reduction: a steady frame looks up none.
                if (c.axis_reduction != serial || c.axis_table != f.table_serial ||
                    c.axis_x.size() != r.points.size()) {
                    // A curve on the distance channel's own time base reads its rows.
                    const std::span<const double> times = curve_time(c, session);
                    // The shortcut holds when sample i of the curve is row i of the table: the
                    // same storage and count, and no shift. A shifted curve has other times than
                    // the rows and must be interpolated.
                    if (c.shift_x == 0.0 && times.data() == scratch().dist_times &&
                        times.size() == f.table->t.size()) {
                        map_through_table_rows(r, times, *f.table, c.axis_x);
                    } else {
                        map_through_table(r.points, *f.table, c.axis_x);
                    }
                    c.axis_reduction = serial;
                    c.axis_table = f.table_serial;
                }
                for (std::size_t j = 0; j < r.points.size(); ++j)
                    pts[j] = {c.axis_x[j], r.points[j].y * k + m};
            } else {
                for (std::size_t j = 0; j < r.points.size(); ++j) {
                    const PlotPoint& p = r.points[j];
                    pts[j] = {p.x, p.y * k + m};
                }
            }
            const Color32 col = curve_colour(c.color);
            platform::plot_line(pts, {u32(col), highlighted == i ? 2.8f : 1.2f, 0.0f});
            for (const RefLine& ref : c.ref_lines) {
                // Min, Max and Avg lines read the curve's kept statistics, any other kind its own
                // fixed value. lane_y then puts the line into the curve's band.
                double v = ref.kind == RefLine::Min   ? c.value_range.first
                           : ref.kind == RefLine::Max ? c.value_range.second
                           : ref.kind == RefLine::Avg ? c.mean
                                                      : ref.value;
                platform::plot_hline(lane_y(v, i, f), {u32(strength(col, 0.55)), 1.0f, 6.0f});
            }
        }
    } else {
        for (std::size_t i = 0; i < w.curves.size(); ++i) {
            PlotCurve& c = w.curves[i];
            if (c.hidden) continue;
            // Re-zeroing applies to delta channels alone; the channel index is checked first
            // because a curve may refer to a channel this session lacks.
            const bool delta = w.delta_rezero && c.channel < session.channels.size() &&
                               is_delta_channel(session.channels[c.channel].name);
            // y' = y·k + m: the lane mapping folded once per curve, as outside comparison.
            double k = 1.0, m = 0.0;
            if (auto b = band_of(i); b && i < f.ranges.size()) {
                // The range belongs to the curve, so all its laps share one band and one scale and
                // can be compared by height.
                const auto [ymin, ymax] = f.ranges[i];
                k = (b->second - b->first) / std::max(ymax - ymin, 0x1p-52);
                m = b->first - ymin * k;
            }
            // Bounded by both lists, since a curve may hold fewer slices than there are laps.
            for (std::size_t j = 0; j < compared.size() && j < c.lap_slices.size(); ++j) {
                const ComparedLap& lap = compared[j];
                LapSlice& slice = c.lap_slices[j];
                const auto [times, values] = lap_slice_series(slice, c, session);
                if (times.empty()) continue;
                // Without a map the lap is drawn against time, moved by its own offset.
                const DistanceTable* map =
                    j < f.lap_maps.size() && f.lap_maps[j] ? &*f.lap_maps[j] : nullptr;
                // The visible part of the lap, on its own clock from its start.
                const double u0 = map ? interp_linear(map->d, map->t, lo) : f.t0 - lap.time_offset;
                // On a time axis showing 5 to 8, an offset of 2 gives u from 3 to 6; for a lap
                // starting at 100 that is session time 103 to 106. With a map, the same clock is
                // read back from the visible distances.
                const double u1 = map ? interp_linear(map->d, map->t, hi) : f.t1 - lap.time_offset;
                const ReducedPoints& red =
                    lap_visible_points(slice, times, values, lap.start, w.plot_width, u0, u1);
                const std::uint64_t serial = slice.reduction ? slice.reduction->serial : 0;
                // The serial is 0 without a map, and the offset below is 0 with one. A changed
                // time offset therefore does not redo the distances, which do not depend on it.
                const std::uint64_t map_serial = map ? f.table_serial : 0;
                const double offset = map ? 0.0 : lap.time_offset;
                // The points are on the lap's clock, so their x changes with the reduction, the
                // map or the offset. The offset matters while a lap is dragged: the reduction may
                // stay the same and the line still has to move.
                if (slice.axis_reduction != serial || slice.axis_map != map_serial ||
                    slice.axis_offset != offset || slice.axis_x.size() != red.points.size()) {
                    if (map) {
                        map_through_table(red.points, *map, slice.axis_x);
                    } else {
                        slice.axis_x.resize(red.points.size());
                        for (std::size_t p = 0; p < red.points.size(); ++p)
                            slice.axis_x[p] = red.points[p].x + offset;
                    }
                    slice.axis_reduction = serial;
                    slice.axis_map = map_serial;
                    slice.axis_offset = offset;
                }
                double r = 0.0;
                // The zero is taken at the left edge of the view, so panning moves it. If the
                // channel reads 0.3 there, a later 0.5 is drawn as 0.2. The subtraction comes
                // before the band mapping, as it is in the channel's unit.
                if (delta) r = rezero_value(times, values, lap, lap.start + u0);
                pts.resize(red.points.size());
                for (std::size_t p = 0; p < red.points.size(); ++p)
                    pts[p] = {slice.axis_x[p], (red.points[p].y - r) * k + m};
                platform::plot_line(
                    pts, {u32(curve_colour(lap.color)), lap.drag_shift ? 2.4f : 1.4f, 0.0f});
            }
        }
    }

    // Dividers.
    const auto& spans = scratch().spans;
    if (f.normalised) {
        // Draws the lower edge of every area but the last, whose edge is the bottom of the plot.
        for (std::size_t a = 0; a + 1 < spans.size(); ++a)
            platform::plot_hline(spans[a].first, {u32(pal(43)), 2.0f, 0.0f});
    } else {
        // With real values on the y axis, the zero line is drawn instead of dividers.
        platform::plot_hline(0.0, {u32(pal(45)), 1.0f, 0.0f});
    }
    if (w.y_layout.kind == YLayout::Lanes) {
        // Hidden curves are counted too. curve_area must stay below the number of spans, which in
        // turn may not exceed kMaxAreas.
        std::array<std::size_t, kMaxAreas> count{};
        for (const PlotCurve& c : w.curves) ++count[curve_area(c.area, spans.size())];
        for (std::size_t a = 0; a < spans.size(); ++a) {
            const auto [b, t] = spans[a];
            // Separates the lanes evenly: an area from 0 to 1 with four curves gets lines at 0.25,
            // 0.5 and 0.75.
            for (std::size_t j = 1; j < count[a]; ++j)
                platform::plot_hline(
                    b + (t - b) * static_cast<double>(j) / static_cast<double>(count[a]),
                    {u32(pal(44)), 1.0f, 0.0f});
        }
    }
    // Cursor and cut lines.
    const bool cursor_line = w.cursor_mode == CursorMode::Vertical ||
                             w.cursor_mode == CursorMode::Horizontal ||
                             w.cursor_mode == CursorMode::Intersection ||
                             (w.cursor_mode == CursorMode::SingleCross && !highlighted);
    // SingleCross falls back to this line while no curve is highlighted, because markers then has
    // no curve to put its cross on. MultipleCross gets no line.
    if (cursor_line) platform::plot_vline(to_x(cursor_time, f.table), {u32(pal(42)), 1.0f, 0.0f});
    for (double m : w.trace.cut_marks)
        platform::plot_vline(to_x(m, f.table), {IM_COL32(224, 48, 48, 255), 1.6f, 0.0f});
    // The time under the pointer.
    if (auto m = platform::plot_mouse()) f.pointer_time = to_t(m->x, f.table);
}

// The left scale column (after the plot).
void scale_column(const PlotWindowBase& w, Frame& f, ImDrawList* dl) {
    const float left = f.window_rect.min.x;
    // The strip left of the plot is 60 pixels wide. The clip reaches 9 pixels past the area above
    // and below so that a label centred on the edge is not cut in half.
    dl->PushClipRect({left, f.area.min.y - 9.0f}, {left + 60.0f, f.area.max.y + 9.0f}, true);
    dl->AddLine({left + 59.0f, f.area.min.y}, {left + 59.0f, f.area.max.y}, u32(pal(43)), 1.0f);
    // Counts the scales in drawing order and names their memo slots.
    std::size_t slot = 0;
    auto scale = [&](float x, Color32 colour, std::pair<double, double> band,
                     std::pair<double, double> range) {
        const float y_lo = platform::y_to_screen(band.first);
        const float y_hi = platform::y_to_screen(band.second);
        // Screen y grows downwards, so the lower band end has the larger coordinate; the absolute
        // value makes the height independent of that.
        const double height = std::abs(y_lo - y_hi);
        // Both band ends are packed into one number: 0 to 0.5 gives 1.0 and 0.5 to 1 gives 2.5.
        // The height is included because the labels are chosen for it.
        const MemoKey key =
            memo_key(range.first, range.second, band.first + 2.0 * band.second, height);
        const auto& labels = memo(f.memos.scales, slot++, key, [&] {
            return lane_value_labels(range.first, range.second, band.first, band.second, height);
        });
        // The labels keep positions on the y axis, not pixels, so they are converted to the screen
        // again each frame.
        for (const ScaleLabel& l : labels) {
            const float y = platform::y_to_screen(l.band_pos);
            dl->AddLine({x - 3.0f, y}, {x, y}, u32(colour), 1.0f);
            paint(dl, {x - 5.0f, y}, Align2::right_center(), l.text, 11.0f, colour);
        }
    };
    const auto& bands = scratch().bands;
    if (!bands.empty()) {
        const std::size_t areas = scratch().spans.size();
        for (std::size_t a = 0; a < areas; ++a) {
            // The number of shown curves in this area, needed before drawing because it sets the
            // spacing of the scales.
            std::size_t k = 0;
            for (std::size_t i = 0; i < w.curves.size(); ++i)
                if (!w.curves[i].hidden && curve_area(w.curves[i].area, areas) == a) ++k;
            std::size_t j = 0;
            for (std::size_t i = 0; i < w.curves.size() && i < f.ranges.size(); ++i) {
                const PlotCurve& c = w.curves[i];
                if (c.hidden || curve_area(c.area, areas) != a) continue;
                // The first shown curve stands for the whole area, as the scale is common to all.
                // The neutral colour says that it belongs to no single curve.
                if (shared_layout(w.y_layout)) {
                    scale(left + 59.0f, pal(40), bands[i], f.ranges[i]);
                    break;
                }
                if (w.y_layout.kind == YLayout::Lanes) {
                    scale(left + 59.0f, curve_colour(c.color), bands[i], f.ranges[i]);
                } else {
                    // Overlaid curves get their scales side by side across 54 pixels: three curves
                    // put them at 18, 36 and 54.
                    const float x = left + static_cast<float>(j + 1) * 54.0f /
                                               static_cast<float>(std::max<std::size_t>(k, 1));
                    scale(x, curve_colour(c.color), bands[i], f.ranges[i]);
                }
                ++j;
            }
        }
    } else {
        std::size_t visible = 0;
        // Ends as the last shown curve, and is read only when exactly one is shown.
        const PlotCurve* only = nullptr;
        for (const PlotCurve& c : w.curves)
            if (!c.hidden) {
                ++visible;
                only = &c;
            }
        const Color32 colour = visible == 1 ? curve_colour(only->color) : pal(40);
        // Band and range are both the axis limits, so each label stands at its own value.
        scale(left + 59.0f, colour, {f.yb.lo, f.yb.hi}, {f.yb.lo, f.yb.hi});
    }
    dl->PopClipRect();
}

// Area dividers (after the plot): a drag strip between areas.
void area_dividers(PlotWindowBase& w, const Frame& f, TimeWindowEnv& env) {
    const auto& spans = scratch().spans;
    if (spans.size() < 2) return;
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        // The grab strip is 8 pixels high, centred on the divider between areas i and i + 1. The
        // index in the ID keeps several strips apart.
        const float y = platform::y_to_screen(spans[i].first);
        ImGui::SetCursorScreenPos({f.area.min.x, y - 4.0f});
        ImGui::PushID("area_div");
        ImGui::PushID(static_cast<int>(i));
        ImGui::InvisibleButton("##div", {std::max(f.area.width(), 1.0f), 8.0f});
        ImGui::PopID();
        ImGui::PopID();
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (ImGui::IsItemActive()) {
            // The move since the last frame, not since the press, so the heights change step by
            // step during the drag.
            const float dy = ImGui::GetIO().MouseDelta.y;
            if (dy != 0.0f) {
                // This frame's spans were made before the drag was read, so the new heights show
                // in the next frame, which the repaint asks for.
                drag_area_divider(w.area_heights, i, dy, f.area.height());
                env.repaint = true;
            }
        }
    }
}

// A window's band rows, made again only when its laps, sectors, lap count or the language change
// (their labels are texts).
const BandRows& kept_band_rows(const PlotWindowBase& w) {
    struct Entry {
        std::uint64_t window = 0;
        std::vector<Lap> laps;
        std::vector<std::vector<double>> sectors;
        std::size_t lap_count = 0;
        bool english = false;
        BandRows rows;
    };
    // One entry per window, compared by content. The returned rows stay valid until another window
    // is added, since the list may then move its entries.
    thread_local std::vector<Entry> kept;
    Entry* e = nullptr;
    for (Entry& k : kept)
        if (k.window == w.id) e = &k;
    if (!e) {
        // At 64 windows the entry added first makes room; its rows are made again if that window
        // is drawn later.
        if (kept.size() >= 64) kept.erase(kept.begin());
        e = &kept.emplace_back();
        e->window = w.id;
        e->lap_count = w.lap_count + 1;  // never equal: the first call makes the rows
    }
    const bool same = e->lap_count == w.lap_count && e->english == english() &&
                      std::ranges::equal(e->laps, w.laps) &&
                      std::ranges::equal(e->sectors, w.trace.sector_times);
    if (!same) {
        e->laps.assign(w.laps.begin(), w.laps.end());
        e->sectors.assign(w.trace.sector_times.begin(), w.trace.sector_times.end());
        e->lap_count = w.lap_count;
        e->english = english();
        e->rows = lap_band_rows(w.laps, w.trace.sector_times, w.lap_count);
    }
    return e->rows;
}

// Lap and sector bands, then the lap start lines.
void lap_bands(const PlotWindowBase& w, const Frame& f, ImDrawList* dl) {
    if (w.laps.empty()) return;
    const double x0 = f.xb.lo, x1 = f.xb.hi;
    if (w.lap_bands) {
        const BandRows& rows = kept_band_rows(w);
        float top = f.area.min.y;
        // Draws one row at `top` and moves it down by 13 pixels, so the sectors come below the
        // laps.
        auto row = [&](const std::vector<BandRecord>& bands, Color32 base, float size) {
            for (const BandRecord& b : bands) {
                const double a = to_x(b.start, f.table), e = to_x(b.end, f.table);
                // Tested before the clamping. A band outside the view would otherwise collapse
                // onto the edge and leave its start line there.
                if (e < x0 || a > x1) continue;
                const float sa = std::clamp(platform::x_to_screen(a), f.area.min.x, f.area.max.x);
                const float se = std::clamp(platform::x_to_screen(e), f.area.min.x, f.area.max.x);
                // Neighbouring bands differ in strength by the parity of their index, so they can
                // be told apart without a border.
                dl->AddRectFilled({sa, top}, {se, top + 13.0f},
                                  u32(strength(base, b.index % 2 == 0 ? 0.22 : 0.10)));
                dl->AddLine({sa, top}, {sa, top + 13.0f}, u32(strength(base, 0.7)), 1.0f);
                // A band of 20 pixels or less stays without a text, which would run into its
                // neighbours.
                if (se - sa > 20.0f)
                    paint(dl, {(sa + se) * 0.5f, top + 6.5f}, Align2::center_center(), b.text, size,
                          pal(19));
            }
            dl->AddLine({f.area.min.x, top + 13.0f}, {f.area.max.x, top + 13.0f},
                        u32(strength(base, 0.5)), 1.0f);
            top += 13.0f;
        };
        row(rows.laps, pal(23), 10.5f);
        if (!rows.sectors.empty()) row(rows.sectors, pal(40), 9.5f);
    }
    // A single lap has no boundary worth a line.
    if (w.laps.size() >= 2) {
        const Color32 colour = strength(pal(40), 0.8);
        // The label gets the larger of the two counts, as the window may know of more laps than it
        // lists.
        const std::size_t n = std::max<std::size_t>(w.lap_count, w.laps.size());
        std::optional<float> last_text;
        for (const Lap& lap : w.laps) {
            const double x = to_x(lap.start, f.table);
            // The edges themselves are left out, and so is a NaN position.
            if (!(x > x0 && x < x1)) continue;
            const float sx = platform::x_to_screen(x);
            dl->AddLine({sx, f.area.min.y}, {sx, f.area.max.y}, u32(colour), 1.0f);
            // Every start in view gets its line, but a label needs more than 34 pixels from the
            // last one drawn. Starts at 100, 120 and 140 label the first and the third.
            if (!last_text || sx - *last_text > 34.0f) {
                paint(dl, {sx + 3.0f, f.area.max.y - 4.0f}, {Align::Min, Align::Max},
                      lap_label(lap, n), 10.5f, colour);
                last_text = sx;
            }
        }
    }
}

// Box zoom with the secondary button; true when the button was released without a box (a
// secondary click), which opens the context menu.
bool box_zoom(PlotWindowBase& w, const Frame& f, TimeWindowEnv& env, ImDrawList* dl) {
    const ImGuiIO& io = ImGui::GetIO();
    auto& st = w.trace;
    // The press has to begin over the plot. Drag and release are followed anywhere, so a box may
    // be finished outside.
    if (f.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        st.box_start = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
    if (st.box_start && ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        const ImVec2 a{(*st.box_start)[0], (*st.box_start)[1]};
        const Color32 c = pal(42);
        dl->AddRectFilled(a, io.MousePos, u32(strength(c, 16.0 / 255.0)));
        dl->AddRect(a, io.MousePos, u32(c), 0.0f, 0, 1.0f);
    }
    if (st.box_start && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        // Taking the start out of the state ends the gesture, whatever the release turns out to
        // mean.
        const auto start = *std::exchange(st.box_start, std::nullopt);
        const ImVec2 p = io.MousePos;
        // More than 8 pixels across makes a box. The range before the zoom is recorded first so
        // that undo can return to it.
        if (std::abs(p.x - start[0]) > 8.0f) {
            record_zoom(w, {f.xb.lo, f.xb.hi});
            const double a = platform::screen_to_x(start[0]);
            const double b = platform::screen_to_x(p.x);
            // A drag to the left gives the ends in reverse, so they are sorted. The next draw
            // applies the range.
            w.range_request = std::pair{std::min(a, b), std::max(a, b)};
            // The vertical range changes only with Ctrl held, for a box taller than 8 pixels and a
            // layout with a shared scale. With separate scales, one pair of limits would not fit
            // every curve.
            if (io.KeyCtrl && std::abs(p.y - start[1]) > 8.0f && shared_layout(w.y_layout)) {
                const double ya = platform::screen_to_y(start[1]);
                const double yb = platform::screen_to_y(p.y);
                w.y_layout = YLayout{YLayout::SharedFixed, std::min(ya, yb), std::max(ya, yb)};
            }
            env.repaint = true;
            return false;
        }
        // A click stayed within 8 pixels both ways. A drag of 3 across and 40 down is neither a
        // box nor a click, and nothing happens.
        return std::abs(p.x - start[0]) <= 8.0f && std::abs(p.y - start[1]) <= 8.0f;
    }
    return false;
}

// The horizontal shift of the compared lap marked for mouse shifting.
void lap_offset_drag(PlotWindowBase& w, std::span<const ComparedLap> compared, const Frame& f) {
    const bool any = std::any_of(compared.begin(), compared.end(),
                                 [](const ComparedLap& l) { return l.drag_shift; });
    // Needs a lap marked for shifting, the plot held by the pointer and the left button down.
    // draw_time_window turns panning off for such a lap, as both use the same drag.
    if (!any || !platform::plot_active() || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    const float dx = ImGui::GetIO().MouseDelta.x;
    if (dx == 0.0f) return;
    const float x = ImGui::IsMousePosValid() ? ImGui::GetIO().MousePos.x : f.area.center().x;
    // Converts a pixel move to x units as the difference of two positions: 10 pixels at 0.02 per
    // pixel give 0.2.
    const double amount = platform::screen_to_x(x) - platform::screen_to_x(x - dx);
    // Added to what is already waiting, so moves of several frames are not lost before the request
    // is taken.
    w.trace.lap_offset_request = w.trace.lap_offset_request.value_or(0.0) + amount;
}

// The readouts without compared laps; clickable.
void readouts(PlotWindowBase& w, const SessionData& session, double cursor, Frame& f,
              ImDrawList* dl, float cursor_sx) {
    auto& st = w.trace;
    // Hidden curves keep their line too, struck through below, so that they can still be clicked
    // and k stays the curve's index.
    for (std::size_t k = 0; k < w.curves.size(); ++k) {
        PlotCurve& c = w.curves[k];
        const std::span<const double> times = curve_time(c, session);
        const std::span<const double> values = curve_values(c, session);
        const double v = memo_value(
            f.memos.readout_values, k, st.readout_stat, f.t0, f.t1, cursor, c.shift_x,
            c.values_version, values.size(), [&] {
                // Long means read the curve's block sums, long extremes its pyramid.
                if (st.readout_stat == ReadoutStat::Average) {
                    const auto [a, b] = visible_index_range(c, session, f.t0, f.t1);
                    return curve_range_mean(c, values, a, b);
                }
                // A curve is drawn at its own time plus shift_x, so session times lose the shift
                // before the lookup: with a shift of 0.5, a cursor at 10 reads the sample at 9.5.
                return curve_readout(st.readout_stat, c.pyramid, times, values, f.t0 - c.shift_x,
                                     f.t1 - c.shift_x, cursor - c.shift_x);
            });
        // The value at the reference time, against which the readout can be set; empty while no
        // reference exists.
        std::optional<double> r;
        if (st.reference_time)
            r = readout_value(ReadoutStat::Current, times, values, 0.0, 0.0,
                              *st.reference_time - c.shift_x);
        const bool absent = curve_channel_absent(session, c);
        // The label's name and unit by content: a unit-only calibration change shows at once.
        const MemoKey key = memo_key(
            v, r.value_or(std::numeric_limits<double>::infinity()), static_cast<double>(c.channel),
            static_cast<double>(static_cast<int>(st.readout_stat) * 4 +
                                (st.highlighted == k ? 2 : 0) + (r ? 1 : 0)),
            nullptr,
            channel_label_hash(session, c.channel) ^
                (absent ? text_hash({c.channel_name, tr(" (absent)", " (missing)")}) : 0));
        // A curve on a channel this recording lacks is listed by the name it keeps, greyed.
        const std::string& text = memo_fill(f.memos.readouts, k, key, [&](std::string& out) {
            if (absent) return curve_display_name_into(session, c, out);
            channel_display_name_into(session.channels, c.channel, f.memos.name);
            readout_text(out, f.memos.name, st.readout_stat, v, r, st.highlighted == k);
        });
        // Measured before placing, because right-aligned and following texts need the width for
        // their left edge.
        const ImVec2 size = text_size(text, 12.5f);
        const float top = f.area.min.y + 6.0f + 17.0f * static_cast<float>(k);
        float x = 0.0f;
        switch (w.value_mode) {
            case ValueMode::Right:
                x = f.area.max.x - 8.0f - size.x;
                break;
            case ValueMode::Left:
                x = f.area.min.x + 8.0f;
                break;
            case ValueMode::Follow:
                x = cursor_sx + 14.0f;
                // Without room to the right of the cursor, the text moves to its left.
                if (x + size.x > f.area.max.x) x = cursor_sx - 14.0f - size.x;
                break;
        }
        const Color32 colour = absent
                                   ? platform::from_imgui(ImGui::GetColorU32(ImGuiCol_TextDisabled))
                                   : curve_colour(c.color);
        const Rect rr = paint(dl, {x, top}, Align2::left_top(), text, 12.5f, colour);
        // Tells cursor_chip, which is drawn later, where not to stand.
        f.cover(rr);
        ImGui::SetCursorScreenPos(rr.min);
        ImGui::PushID("readout");
        ImGui::PushID(static_cast<int>(k));
        // An invisible button over the text makes it clickable. ImGui does not accept a zero size,
        // hence the minimum of one pixel.
        ImGui::InvisibleButton("##r", {std::max(rr.width(), 1.0f), std::max(rr.height(), 1.0f)});
        ImGui::PopID();
        ImGui::PopID();
        // A second click on the highlighted curve removes the highlight.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
            st.highlighted = st.highlighted == k ? std::nullopt : std::optional<std::size_t>(k);
        if (c.hidden) {
            const float y = (rr.min.y + rr.max.y) * 0.5f;
            dl->AddLine({rr.min.x, y}, {rr.max.x, y}, u32(colour), 1.0f);
        }
        if (st.highlighted == k)
            dl->AddLine({rr.min.x, rr.max.y}, {rr.max.x, rr.max.y}, u32(colour), 1.0f);
    }
}

// The readouts of comparison mode: one line per shown curve and lap.
void compared_readouts(const PlotWindowBase& w, const SessionData& session, double cursor,
                       std::span<const ComparedLap> compared, Frame& f, ImDrawList* dl) {
    const auto& st = w.trace;
    // The line number gives both the vertical position and the memo slot, and moves on only for
    // lines really shown.
    std::size_t line = 0;
    for (const PlotCurve& c : w.curves) {
        if (c.hidden) continue;
        const bool delta = c.channel < session.channels.size() &&
                           is_delta_channel(session.channels[c.channel].name);
        const std::uint64_t label_hash = channel_label_hash(session, c.channel);
        for (std::size_t j = 0; j < compared.size() && j < c.lap_slices.size(); ++j) {
            const ComparedLap& lap = compared[j];
            const LapSlice& slice = c.lap_slices[j];
            // A lap without a slice of this curve takes no line.
            if (!slice.found) continue;
            const auto [times, values] = lap_slice_series(slice, c, session);
            const std::optional<DistanceTable>* map =
                j < f.lap_maps.size() ? &f.lap_maps[j] : nullptr;
            // From the view's time to the lap's own session time, through the maps on a distance
            // axis or the lap's offset otherwise.
            auto lap_t = [&](double u) { return view_time_to_lap(u, lap, f.table, map); };
            const double l0 = lap_t(f.t0), l1 = lap_t(f.t1);
            // The shift is 0.0 because the lap times already contain it. v is a copy: the re-zero
            // below must not reach the kept value, which would then be shifted again every frame.
            double v = memo_value(f.memos.compared_values, line, st.readout_stat, l0, l1,
                                  lap_t(cursor), 0.0, slice.serial, values.size(), [&] {
                                      return curve_readout(st.readout_stat, slice.pyramid, times,
                                                           values, l0, l1, lap_t(cursor));
                                  });
            bool mark = false;
            if (w.delta_rezero && delta &&
                (st.readout_stat == ReadoutStat::Current || st.readout_stat == ReadoutStat::Min ||
                 st.readout_stat == ReadoutStat::Max) &&
                lap.start <= lap.end) {
                // The same zero as the drawn line uses, at the view's left edge held inside the
                // lap. Only Current, Min and Max lose it, so a minimum of 0.2 over a zero of 0.3
                // reads -0.1.
                const double left = std::clamp(l0, lap.start, lap.end);
                v -= rezero_value(times, values, lap, left);
                // The sign in the label says that the zero is no longer the lap's start; 1e-6
                // absorbs rounding.
                mark = left - lap.start > 1e-6;
            }
            // The lap's hash is multiplied before it is mixed in, as two equal hashes would cancel
            // out under the exclusive or.
            const MemoKey key = memo_key(v, static_cast<double>(static_cast<int>(st.readout_stat)),
                                         mark ? 1.0 : 0.0, 0.0, nullptr,
                                         label_hash ^ (text_hash({lap.label}) * 31));
            const std::string& text = memo_fill(f.memos.compared, line, key, [&](std::string& out) {
                std::string& name = f.memos.name;
                channel_display_name_into(session.channels, c.channel, name);
                const std::string_view m = mark ? " ↺" : "";
                out.clear();
                if (std::isfinite(v))
                    append_french(out, "{}{}{} — {} = {:.3}", name, readout_suffix(st.readout_stat),
                                  m, lap.label, v);
                else
                    append_french(out, "{}{}{} — {} = —", name, readout_suffix(st.readout_stat), m,
                                  lap.label);
            });
            const float top = f.area.min.y + 6.0f + 15.0f * static_cast<float>(line++);
            const ImVec2 size = text_size(text, 11.5f);
            // Follow is treated like Right here; only Left changes the side.
            const float x = w.value_mode == ValueMode::Left ? f.area.min.x + 8.0f
                                                            : f.area.max.x - 8.0f - size.x;
            f.cover(paint(dl, {x, top}, Align2::left_top(), text, 11.5f, curve_colour(lap.color)));
        }
    }
}

// Cursor markers and the min/max markers (no compared laps).
void markers(const PlotWindowBase& w, const SessionData& session, double cursor, const Frame& f,
             ImDrawList* dl) {
    // All crosses share the cursor's screen x; only their heights differ.
    const float cx = platform::x_to_screen(to_x(cursor, f.table));
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        if (c.hidden) continue;
        const Color32 colour = curve_colour(c.color);
        const std::span<const double> times = curve_time(c, session);
        const std::span<const double> values = curve_values(c, session);
        // SingleCross marks the highlighted curve alone, the other two kinds mark every shown
        // curve.
        const bool cross = w.cursor_mode == CursorMode::Intersection ||
                           w.cursor_mode == CursorMode::MultipleCross ||
                           (w.cursor_mode == CursorMode::SingleCross && w.trace.highlighted == i);
        if (w.cursor_mode == CursorMode::Horizontal || cross) {
            const double v =
                readout_value(ReadoutStat::Current, times, values, 0.0, 0.0, cursor - c.shift_x);
            // No value at the cursor means no mark.
            if (std::isfinite(v)) {
                const float y = platform::y_to_screen(lane_y(v, i, f));
                if (w.cursor_mode == CursorMode::Horizontal) {
                    dl->AddLine({f.area.min.x, y}, {f.area.max.x, y}, u32(strength(colour, 0.7)),
                                1.0f);
                } else {
                    dl->AddLine({cx - 7.0f, y}, {cx + 7.0f, y}, u32(colour), 1.4f);
                    dl->AddLine({cx, y - 7.0f}, {cx, y + 7.0f}, u32(colour), 1.4f);
                }
            }
        }
        if (w.show_minmax) {
            // The visible range is moved to the curve's own clock for the search, and the shift is
            // added again when the sample found is placed.
            const auto e = visible_extremes(times, values, f.t0 - c.shift_x, f.t1 - c.shift_x);
            if (!e) continue;
            for (const bool is_min : {true, false}) {
                const std::size_t k = is_min ? e->min_i : e->max_i;
                const float x = platform::x_to_screen(to_x(times[k] + c.shift_x, f.table));
                const float y = platform::y_to_screen(lane_y(values[k], i, f));
                // Screen y grows downwards: +1 puts the minimum's triangle below its point, -1 the
                // maximum's above. The tip stays 4 pixels away, so the sample remains visible.
                const float s = is_min ? 1.0f : -1.0f;
                dl->AddTriangleFilled({x - 5.0f, y + 9.0f * s}, {x + 5.0f, y + 9.0f * s},
                                      {x, y + 4.0f * s}, u32(colour));
                // The value's text in storage kept between frames.
                thread_local std::string text;
                text.clear();
                append_french(text, "{:.3}", values[k]);
                paint(dl, {x + 8.0f, is_min ? y + 6.0f : y - 16.0f}, Align2::left_top(), text,
                      11.0f, colour);
            }
        }
    }
}

void cursor_chip(const PlotWindowBase& w, double cursor, Frame& f, ImDrawList* dl) {
    std::optional<double> metres;
    if (f.table) metres = to_x(cursor, f.table);
    // Infinity stands for a missing reference or distance, and the flags in the last number tell
    // it from a real value.
    const MemoKey key =
        memo_key(cursor, w.trace.reference_time.value_or(std::numeric_limits<double>::infinity()),
                 metres.value_or(std::numeric_limits<double>::infinity()),
                 (w.trace.reference_time ? 1.0 : 0.0) + (metres ? 2.0 : 0.0));
    const std::string& text = memo_fill(f.memos.chip, 0, key, [&](std::string& out) {
        cursor_chip_text(out, cursor, w.trace.reference_time, metres);
    });
    const ImVec2 s = text_size(text, 12.5f);
    const float cw = s.x + 12.0f, ch = s.y + 4.0f;
    const float cx = platform::x_to_screen(to_x(cursor, f.table));
    // Centred on the cursor, then pushed inside the area. The left edge is applied last and so
    // wins when the chip is wider than the area.
    float left = cx - cw * 0.5f;
    left = std::min(left, f.area.max.x - cw);
    left = std::max(left, f.area.min.x);
    // Over the legend (a narrow window, the cursor near the readouts), the chip goes below it.
    float top = f.area.min.y + 3.0f;
    // The usual overlap test of two rectangles. Below the legend the chip is still held inside the
    // area, so with a very tall legend it may overlap after all.
    if (f.legend && left < f.legend->max.x && left + cw > f.legend->min.x &&
        top < f.legend->max.y && top + ch > f.legend->min.y)
        top = std::max(std::min(f.legend->max.y + 3.0f, f.area.max.y - ch), f.area.min.y);
    dl->AddRectFilled({left, top}, {left + cw, top + ch}, u32(pal(42)), 4.0f);
    paint(dl, {left + 6.0f, top + 2.0f}, Align2::left_top(), text, 12.5f, Color32::rgb(26, 18, 6));
}

}  // namespace

double wheel_notches() { return static_cast<double>(ImGui::GetIO().MouseWheel); }

void plot_value_ticks(double v, double step, double origin, char* out, std::size_t cap) {
    value_ticks(v, step, origin, out, cap);
}

std::optional<double> time_window_keys(platform::KeyQueue& keys, PlotWindowBase& w,
                                       const SessionData& session, const TimeKeyInputs& in) {
    using platform::Key;
    using platform::MOD_ALT;
    using platform::MOD_CTRL;
    using platform::MOD_NONE;
    using platform::MOD_SHIFT;
    auto& st = w.trace;
    // True when the key was pressed at least once; several presses in one frame count once, which
    // suits switches.
    auto take = [&](Key k, int mods, int ignored = MOD_SHIFT | MOD_ALT) {
        return keys.consume(k, mods, ignored) > 0;
    };
    // From milliseconds to seconds, with a floor of 0.1 ms so that an arrow key still moves the
    // cursor when the step is zero or negative.
    const double step = std::max(w.step_ms / 1000.0, 0.0001);
    std::optional<double> cursor;
    // Clamps only to a valid extent, then snaps, and drops a result that is not finite, so the
    // caller keeps its old cursor.
    auto move = [&](double t) {
        const auto [lo, hi] = in.data_extent;
        if (lo <= hi) t = std::clamp(t, lo, hi);
        if (w.snap_auto) t = snap_to_sample(w.curves, session, t);
        if (std::isfinite(t)) cursor = t;
    };
    // Every press steps once.
    const int steps = keys.consume(Key::Right, MOD_NONE) - keys.consume(Key::Left, MOD_NONE);
    if (steps != 0) move(in.cursor_time + step * steps);
    if (take(Key::D, MOD_CTRL)) {
        st.reference_time.reset();
    } else if (take(Key::D, MOD_NONE)) {
        st.reference_time = in.cursor_time;
    }
    if (take(Key::M, MOD_CTRL, MOD_ALT)) st.maxmin_open = !st.maxmin_open;
    if (take(Key::M, MOD_SHIFT, MOD_ALT)) w.show_minmax = !w.show_minmax;
    if (take(Key::Insert, MOD_NONE)) {
        st.goto_open = true;
        // The dialog starts with the present cursor time as its text.
        st.goto_text = french_minus(rfmt("{:.3}", in.cursor_time));
    }
    const auto [lo, hi] = in.x_bounds;
    const auto [xmin, xmax] = in.x_extent;
    // Zooming keeps to the cursor, so its place is needed in x units, which may be metres.
    const double anchor =
        in.table ? interp_linear(in.table->t, in.table->d, in.cursor_time) : in.cursor_time;
    // Records the present range for undo, then leaves a request. The bounds change in the next
    // draw, since this one has already finished its plot.
    auto zoom = [&](std::pair<double, double> to) {
        record_zoom(w, in.x_bounds);
        w.range_request = to;
    };
    if (take(Key::Home, MOD_NONE)) zoom({xmin, xmax});
    const bool plus = take(Key::KpAdd, MOD_NONE) || take(Key::Equal, MOD_SHIFT, MOD_ALT);
    // 0.6 and the 5/3 below multiply to 1, so zooming in once and out once cancels unless a limit
    // intervenes.
    if (plus || take(Key::Equal, MOD_NONE)) zoom(zoom_about(lo, hi, anchor, 0.6, xmin, xmax));
    if (take(Key::Minus, MOD_NONE) || take(Key::KpSubtract, MOD_NONE))
        zoom(zoom_about(lo, hi, anchor, 5.0 / 3.0, xmin, xmax));
    if (take(Key::Z, MOD_CTRL)) zoom_undo(w, in.x_bounds);
    if (take(Key::Y, MOD_CTRL)) zoom_redo(w, in.x_bounds);
    // Starts at the first curve and wraps: with three curves, 2 is followed by 0.
    if (take(Key::Tab, MOD_NONE) && !w.curves.empty())
        st.highlighted = st.highlighted ? (*st.highlighted + 1) % w.curves.size() : 0;
    // The highlight is an index and may outlive its curve, so it is checked before use.
    if (take(Key::H, MOD_NONE) && st.highlighted && *st.highlighted < w.curves.size())
        w.curves[*st.highlighted].hidden = !w.curves[*st.highlighted].hidden;
    if (take(Key::Escape, MOD_NONE)) {
        // The first Escape ends the placing of the reference; a further one clears the highlight.
        if (st.placing_reference) {
            st.placing_reference = false;
        } else {
            st.highlighted.reset();
        }
    }
    return cursor;
}

// Has to be called inside an ImGui window, once per frame and window. `cursor_time` may be changed
// by the keys, the pointer, the Max & Min table and the Go to dialog, in this order, and a later
// one wins. What is drawn before a change still shows the old cursor, hence the repaints.
void draw_time_window(PlotWindowBase& w, const Rect& ui_rect, const SessionData& session,
                      double& cursor_time, std::span<const ComparedLap> compared,
                      TimeWindowEnv& env) {
    auto& st = w.trace;
    // An unordered_map keeps references to its values when it grows, so the memos stay valid while
    // others are added.
    Frame f(scratch().ranges, scratch().memos[w.id]);
    // 1. Extent, axis, distance table, x extent.
    f.extent = data_extent(w, session, compared);
    // With an overridden extent the time labels count from its start instead of from session zero.
    const double label_origin = st.extent_override ? st.extent_override->first : 0.0;
    const XAxis axis = effective_x_axis(w);
    bool has_lap_maps = false;
    if (!compared.empty()) {
        // Each lap on its own map; the first map present turns the view's x into lap time.
        const auto& maps = comparison_lap_maps(st.lap_maps, compared, axis);
        f.lap_maps = maps;
        for (const auto& m : maps) {
            if (!m) continue;
            // Maps may be missing for some laps. The first one found serves the shared conversions
            // of the view, while each lap is still drawn through its own.
            if (!f.table) f.table = &*m;
            has_lap_maps = true;
        }
        f.table_serial = st.lap_maps.serial;
        // The laps' values, calibrated and filtered once per change.
        for (PlotCurve& c : w.curves)
            if (!c.hidden) refresh_lap_slices(c, session, compared);
    } else if (axis == XAxis::Distance) {
        f.table = cached_distance_table(session);
        f.table_serial = scratch().dist_serial;
    }
    if (f.table && !compared.empty()) {
        // Without any map extent a tiny range is used, because an axis needs a width above zero.
        const auto e = lap_maps_extent(f.lap_maps).value_or(std::pair{0.0, 1e-6});
        f.xmin = e.first;
        f.xmax = e.second;
    } else if (f.table) {
        f.xmin = to_x(f.extent.first, f.table);
        f.xmax = to_x(f.extent.second, f.table);
    } else {
        f.xmin = f.extent.first;
        f.xmax = f.extent.second;
    }
    // 2. Wheel.
    const double notches = wheel_notches();
    // 3. Areas and bands.
    normalise_area_heights(w.area_heights);
    // The order matters: heights are normalised, then give the spans; their number decides whether
    // y is normalised, and the bands are cut from them.
    area_spans(w.area_heights, scratch().spans);
    f.normalised = layout_normalised(w.y_layout, scratch().spans.size());
    lane_bands(w.y_layout, w.curves, scratch().spans, scratch().bands);
    // 4. Paper.
    auto round32 = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    // Edges are rounded to 1/32 pixel: 10.02 becomes 10.03125.
    f.window_rect = {{round32(ui_rect.min.x), round32(ui_rect.min.y)},
                     {round32(ui_rect.max.x), round32(ui_rect.max.y)}};
    const Rect& wr = f.window_rect;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Palette& palette = current_palette();
    // Painted before the plot so that it lies under the curves. Such a paper replaces the plot's
    // own grid, which is switched off below.
    if (palette.paper_style != 0) paint_paper_background(palette_index, platform::Painter(dl), wr);
    // 5. Plot set-up.
    const float plot_left = std::max(std::min(wr.min.x + 62.0f, wr.max.x - 60.0f), wr.min.x);
    // The plot leaves 62 pixels for the scale column, but a narrow window gives way: from 0 to 100
    // the plot starts at 40 and keeps 60 pixels.
    const Rect plot_rect{{plot_left, wr.min.y}, wr.max};
    w.plot_width = static_cast<std::uint64_t>(std::max(wr.max.x - plot_left, 64.0f));
    const std::string_view label = time_axis_label(axis, f.table != nullptr, has_lap_maps);
    ImGui::PushID(static_cast<int>(w.id));
    // Taken out once, so a request is applied a single time. Anything requested later in this
    // frame waits for the next.
    const auto request = std::exchange(w.range_request, std::nullopt);
    platform::PlotSetup setup;
    setup.y_fit = w.y_layout.kind == YLayout::SharedAuto && scratch().spans.size() == 1;
    setup.show_grid = palette.paper_style == 0;
    // Off while a lap is marked for shifting, as the left drag moves the lap then.
    setup.pan_x = std::none_of(compared.begin(), compared.end(),
                               [](const ComparedLap& l) { return l.drag_shift; });
    platform::begin_plot("plot", plot_rect, setup);
    // Counting from an origin makes sense for time only; distances keep their own zero.
    if (!f.table && label_origin != 0.0) {
        platform::setup_x_axis(label, relative_ticks, label_origin);
    } else {
        platform::setup_x_axis(label, value_ticks);
    }
    // Windows on time share one group and move together. A distance axis gets a group of its own,
    // since metres written into the shared group would be read as seconds elsewhere.
    if (w.linked && env.links) {
        if (f.table) {
            if (f.memos.dist_group.empty()) f.memos.dist_group = rfmt("pelmar_dist_axis_{}", w.id);
            platform::setup_x_link(env.links->group(f.memos.dist_group));
        } else {
            platform::setup_x_link(env.links->group("pelmar_time_axis"));
        }
    }
    // A window shown before returns to its last range; the first time it shows the whole extent.
    if (st.shown) {
        platform::setup_x_initial(w.x_range.first, w.x_range.second);
    } else {
        platform::setup_x_initial(f.xmin, f.xmax);
    }
    st.shown = true;
    f.area = platform::plot_data_area();
    // A first answer for the wheel, needed while the plot is being built. It allows an active
    // item, so a running drag does not end the hover; the plot's own answer replaces it
    // afterwards.
    f.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                f.area.contains(ImGui::GetIO().MousePos);
    // 6. The plot's contents.
    build_time_plot(w, session, cursor_time, compared, request, notches, env.wheel_factor, f);
    f.hovered = platform::plot_hovered();
    f.xb = platform::plot_x_bounds();
    f.yb = platform::plot_y_bounds();
    platform::end_plot();
    // 7. After the plot.
    const auto old = w.x_range;
    // Both ends' changes are added and compared with a billionth of the width, so rounding noise
    // does not repaint for ever. At a width of 100 the limit is 1e-7.
    if (std::abs(f.xb.lo - old.first) + std::abs(f.xb.hi - old.second) >
        1e-9 * std::max(std::abs(f.xb.hi - f.xb.lo), 1.0))
        env.repaint = true;
    w.x_range = {f.xb.lo, f.xb.hi};
    f.t0 = to_t(f.xb.lo, f.table);
    f.t1 = to_t(f.xb.hi, f.table);
    // Filled only where x is not already time.
    w.x_range_time = f.table ? std::optional(std::pair{f.t0, f.t1}) : std::nullopt;
    scale_column(w, f, dl);
    area_dividers(w, f, env);
    if (compared.empty()) lap_bands(w, f, dl);
    // 8. Lap offset drag, box zoom.
    lap_offset_drag(w, compared, f);
    // Read here but acted on in the popup step, after everything under the popup has been drawn.
    const bool secondary_click = box_zoom(w, f, env, dl);
    // 9. Keys, while the pointer is over the plot.
    if (f.hovered && env.keys) {
        TimeKeyInputs in;
        in.cursor_time = cursor_time;
        in.x_bounds = {f.xb.lo, f.xb.hi};
        in.x_extent = {f.xmin, f.xmax};
        in.data_extent = f.extent;
        in.table = f.table;
        if (auto t = time_window_keys(*env.keys, w, session, in)) {
            cursor_time = *t;
            env.repaint = true;
        }
        // Covers a range requested by the keys, which sets no cursor and would otherwise wait for
        // the next event.
        if (w.range_request) env.repaint = true;
    }
    // 10. Pointer to cursor, only in frames where the pointer moved over the plot.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (f.hovered && f.pointer_time) {
        const std::array<float, 2> now{mouse.x, mouse.y};
        if (st.placing_reference && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            st.reference_time = *f.pointer_time;
            st.placing_reference = false;
        }
        // A resting pointer does not set the cursor. Otherwise it would pull back at once a cursor
        // moved by the arrow keys.
        if (!st.last_pointer || *st.last_pointer != now) {
            double t = *f.pointer_time;
            if (w.snap_auto) t = snap_to_sample(w.curves, session, t);
            if (std::isfinite(t)) cursor_time = t;
        }
        st.last_pointer = now;
        if (st.placing_reference) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    } else {
        // Forgetting the position makes the cursor follow at once when the pointer returns, even
        // to the same pixel.
        st.last_pointer.reset();
    }
    // Reference shading and line.
    const float cursor_sx = platform::x_to_screen(to_x(cursor_time, f.table));
    if (st.reference_time) {
        const float rx = platform::x_to_screen(to_x(*st.reference_time, f.table));
        dl->PushClipRect(f.area.min, f.area.max, true);
        // The reference may lie on either side of the cursor, so the edges are sorted.
        dl->AddRectFilled({std::min(rx, cursor_sx), f.area.min.y},
                          {std::max(rx, cursor_sx), f.area.max.y},
                          u32(Color32::premultiplied(9, 10, 11, 16)));
        dl->AddLine({rx, f.area.min.y}, {rx, f.area.max.y}, IM_COL32(224, 48, 48, 255), 1.6f);
        dl->PopClipRect();
    }
    dl->PushClipRect(f.area.min, f.area.max, true);
    if (compared.empty()) {
        readouts(w, session, cursor_time, f, dl, cursor_sx);
        // The markers' values may stand a little outside the data area, within the window.
        dl->PushClipRect(f.window_rect.min, f.window_rect.max, false);
        markers(w, session, cursor_time, f, dl);
        dl->PopClipRect();
    } else {
        compared_readouts(w, session, cursor_time, compared, f, dl);
    }
    // Map cursor.
    w.distance_cursor = !compared.empty() && f.table != nullptr;
    w.cursor_x = to_x(cursor_time, f.table);
    // Comes after the readouts because it needs the area they cover.
    cursor_chip(w, cursor_time, f, dl);
    // 11. Hint.
    paint(dl, {f.area.min.x + 8.0f, f.area.max.y - 6.0f}, {Align::Min, Align::Max},
          tr("clic droit : curseur · zoom · disposition — cadre : glisser droit",
             "right-click: cursor · zoom · layout — box: right-drag"),
          11.0f, Color32::rgb(93, 102, 117));
    dl->PopClipRect();
    // 12. Context menu.
    if (secondary_click) ImGui::OpenPopup("time_ctx");
    // The popup stays open over many frames, so its content is drawn whenever it is open and not
    // only on the click.
    if (ImGui::BeginPopup("time_ctx")) {
        TimeMenuInputs in;
        in.cursor_time = cursor_time;
        in.cursor_x = to_x(cursor_time, f.table);
        in.visible = {f.xb.lo, f.xb.hi};
        in.extent = {f.xmin, f.xmax};
        in.visible_t = {f.t0, f.t1};
        std::optional<ChannelCalEdit> cal;
        time_menu(w, session, in, cal);
        // Copied only when the menu made an edit, so a quiet frame does not erase one still
        // waiting.
        if (cal) w.pending_cal = cal;
        ImGui::EndPopup();
        if (w.range_request) env.repaint = true;
    }
    ImGui::PopID();

    // 13. Max & Min, then Go to.
    if (st.maxmin_open && w.kind == PlotKind::Time) {
        // Either the whole extent or the visible part, as chosen in the table's window.
        const double t0 = st.maxmin_over_all ? f.extent.first : f.t0;
        const double t1 = st.maxmin_over_all ? f.extent.second : f.t1;
        const std::vector<CurveStats>& rows = maxmin_rows(w, session, t0, t1);
        ImGui::SetNextWindowSize({620.0f, 0.0f}, ImGuiCond_FirstUseEver);
        bool open = true;
        // ImGui takes the part from ### on as the window's identity, so each plot window has its
        // own table window.
        const std::string title = rfmt("Max & Min###maxmin_wnd{}", w.id);
        // End has to be called even when Begin returns false, as for a collapsed window.
        if (ImGui::Begin(title.c_str(), &open)) {
            const MaxMinOutput out = maxmin_window(t0, t1, st.maxmin_over_all, rows, w.id);
            if (out.cursor && std::isfinite(*out.cursor)) {
                cursor_time = *out.cursor;
                env.repaint = true;
            }
            if (out.copy) env.clipboard = *out.copy;
        }
        ImGui::End();
        // The close button clears the flag through `open`.
        st.maxmin_open = open;
    }
    if (st.goto_open) {
        bool open = true;
        // The visible title changes with the language; the identity after ### does not, so the
        // dialog keeps its place.
        const std::string title = rfmt("{}###moveto_wnd{}", tr("Aller à…", "Go to…"), w.id);
        bool submitted = false;
        if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize))
            submitted = goto_time_dialog(st.goto_text);
        ImGui::End();
        // Submitting closes the dialog even when the text gives no new cursor. Otherwise it stays
        // until its close button is used.
        if (submitted) {
            if (apply_goto(st.goto_text, f.extent, cursor_time)) env.repaint = true;
            st.goto_open = false;
        } else {
            st.goto_open = open;
        }
    }
}

// Draws the table and reports what was clicked; the caller moves the cursor and fills the
// clipboard. A changed `over_all` takes effect with the next frame's rows, as the present ones are
// already computed.
MaxMinOutput maxmin_window(double t0, double t1, bool& over_all, std::span<const CurveStats> rows,
                           std::uint64_t window_id) {
    MaxMinOutput out;
    const std::string range = maxmin_range_label(t0, t1);
    ImGui::TextUnformatted(range.c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    const std::string visible(tr("Zone visible", "Visible range"));
    const std::string all(tr("Tout", "All"));
    // The size is that of the text. A Selectable takes the full width by default, which would push
    // the second choice out of the line.
    if (ImGui::Selectable(visible.c_str(), !over_all, 0, ImGui::CalcTextSize(visible.c_str())))
        over_all = false;
    ImGui::SameLine();
    if (ImGui::Selectable(all.c_str(), over_all, 0, ImGui::CalcTextSize(all.c_str())))
        over_all = true;
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    const std::string copy(tr("Copier", "Copy"));
    if (ImGui::Button(copy.c_str())) out.copy = maxmin_copy_text(rows);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(tr("Copier le tableau dans le presse-papiers",
                                               "Copy the table to the clipboard"))
                                    .c_str());
    ImGui::Separator();
    // Grows with the rows up to a limit: 5 rows give 140 pixels, 15 reach 360, and beyond that the
    // table scrolls.
    ImGui::BeginChild("##mm_scroll", {0.0f, std::min(360.0f, 30.0f + 22.0f * rows.size())});
    ImGui::PushID("mm_grid");
    ImGui::PushID(static_cast<int>(window_id));
    // Nine columns: the name, seven numbers and the count. The headings and the cells below must
    // keep this number and order.
    if (ImGui::BeginTable("##grid", 9, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        const std::string heads[9] = {std::string(tr("Canal", "Channel")),
                                      "Min",
                                      "Min X",
                                      "Max",
                                      "Max X",
                                      std::string(tr("Moy", "Avg")),
                                      std::string(tr("Moy |x|", "Avg |x|")),
                                      "σ",
                                      "N"};
        ImGui::TableNextRow();
        for (const std::string& h : heads) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(h.c_str());
        }
        auto number = [](double v) { return french_minus(rfmt("{:.3}", v)); };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const CurveStats& r = rows[i];
            // Two rows may show the same time, and equal texts would give clickable cells the same
            // identity without the row number.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  u32(Color32{r.color[0], r.color[1], r.color[2], r.color[3]}));
            ImGui::TextUnformatted(r.name.c_str());
            ImGui::PopStyleColor();
            // Entries 1 and 3 are times; the loop makes just these clickable.
            const double cells[7] = {r.min, r.min_t, r.max, r.max_t, r.mean, r.mean_abs, r.sd};
            for (int k = 0; k < 7; ++k) {
                ImGui::TableNextColumn();
                const std::string s = number(cells[k]);
                if (k == 1 || k == 3) {
                    ImGui::PushID(k);
                    // A click sends the cursor to the full value, not to the rounded one shown.
                    if (ImGui::Selectable(s.c_str())) out.cursor = cells[k];
                    ImGui::PopID();
                } else {
                    ImGui::TextUnformatted(s.c_str());
                }
            }
            ImGui::TableNextColumn();
            const std::string n = rfmt("{}", r.n);
            ImGui::TextUnformatted(n.c_str());
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopID();
    ImGui::PopID();
    ImGui::EndChild();
    const std::string hint(tr("Clic sur Min X / Max X : placer le curseur.",
                              "Click Min X / Max X to move the cursor."));
    ImGui::TextUnformatted(hint.c_str());
    return out;
}

bool goto_time_dialog(std::string& text) {
    const std::string label(tr("temps (s) :", "time (s):"));
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine();
    // The field holds 63 bytes and the closing zero; a longer text is cut.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    ImGui::SetNextItemWidth(90.0f);
    // Asked for every frame, so typing goes to the field as soon as the dialog opens.
    ImGui::SetKeyboardFocusHere();
    if (ImGui::InputText("##goto_text", buf, sizeof buf)) text = buf;
    // The field also ends its edit on Tab or a click elsewhere. Asking for an Enter key in the
    // same frame accepts only the deliberate end.
    const bool enter = ImGui::IsItemDeactivated() &&
                       (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    ImGui::SameLine();
    const bool ok = ImGui::Button("OK");
    return enter || ok;
}
