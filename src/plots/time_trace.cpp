// What a time window decides without drawing.
#include "plots/time_trace.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "base/i18n.hpp"
#include "base/key64.hpp"
#include "base/numbers.hpp"
#include "laps/delta.hpp"
#include "plots/number_field.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_window_base.hpp"
#include "session/session.hpp"

namespace {

// Smallest width used for a range: it keeps map_to_band from dividing by zero on a flat curve and
// gives clamp_x_range a positive full width when xmin equals xmax.
constexpr double kTiny = 0x1p-52;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Two distances closer than this fraction of the sample step make a halfway time.
constexpr double kTieFraction = 1e-9;

// A zero or negative height counts as 0.05, so the sum over a non-empty list stays positive and an
// area never collapses to nothing.
double raised(float h) { return std::max(static_cast<double>(h), 0.05); }

}  // namespace

std::string_view readout_suffix(ReadoutStat stat) {
    switch (stat) {
        case ReadoutStat::Current:
            return "";
        case ReadoutStat::Min:
            return " min";
        case ReadoutStat::Max:
            return " max";
        case ReadoutStat::Range:
            return " étendue";
        case ReadoutStat::Delta:
            return " Δ";
        case ReadoutStat::Average:
            return " moy";
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new statistic lacks its case.
    return "";
}

// ---- areas and lanes ----

void normalise_area_heights(std::vector<float>& heights) {
    if (heights.empty()) heights.push_back(1.0f);
    if (heights.size() > kMaxAreas) heights.resize(kMaxAreas);
}

std::vector<std::pair<double, double>> area_spans(std::span<const float> heights) {
    std::vector<std::pair<double, double>> out;
    area_spans(heights, out);
    return out;
}

// Works in two passes, because each edge is a share of the total height. Heights {1, 3} sum to 4
// and give (0.75, 1) for the first area and (0, 0.75) for the second.
void area_spans(std::span<const float> heights, std::vector<std::pair<double, double>>& out) {
    out.clear();
    if (heights.empty()) {
        out.emplace_back(0.0, 1.0);
        return;
    }
    double s = 0.0;
    for (float h : heights) s += raised(h);
    double c = 0.0;
    for (float h : heights) {
        // The top repeats the expression that gave the previous area's bottom, with the same c, so
        // neighbouring areas share exactly the same edge with no rounding gap.
        const double top = 1.0 - c / s;
        c += raised(h);
        out.emplace_back(1.0 - c / s, top);
    }
}

// True when curves are drawn in 0 to 1 plot units through their bands; lane_bands returns no band
// when this is false.
bool layout_normalised(const YLayout& layout, std::size_t areas) {
    return layout.kind == YLayout::Overlay || layout.kind == YLayout::Lanes ||
           layout.kind == YLayout::Manual || areas >= 2;
}

std::size_t curve_area(std::uint64_t area, std::size_t areas) {
    // Without this test areas - 1 would wrap round to the largest std::size_t. The minimum below
    // is taken in 64 bits before the cast, so a large stored area number lands in the last area
    // instead of being truncated.
    if (areas == 0) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(area, areas - 1));
}

void lane_bands(const YLayout& layout, std::span<const PlotCurve> curves,
                std::span<const std::pair<double, double>> spans,
                std::vector<std::pair<double, double>>& out) {
    out.clear();
    if (!layout_normalised(layout, spans.size()) || spans.empty()) return;
    // Fixed arrays indexed by area: areas is capped at kMaxAreas below and curve_area stays under
    // areas, so the indexes fit even if spans is longer.
    std::array<std::size_t, kMaxAreas> count{};
    std::array<std::size_t, kMaxAreas> seen{};
    const std::size_t areas = std::min(spans.size(), kMaxAreas);
    // The totals must be complete before the first band is placed, since a lane's height depends
    // on how many curves share its area; seen then gives each curve its rank in that area.
    for (const PlotCurve& c : curves) ++count[curve_area(c.area, areas)];
    for (const PlotCurve& c : curves) {
        const std::size_t a = curve_area(c.area, areas);
        const auto [b, t] = spans[a];
        const double h = t - b;
        const std::size_t j = seen[a]++;
        if (layout.kind == YLayout::Manual) {
            // Manual edges are fractions measured downwards from the area's top. Capping m at 0.98
            // keeps m + 0.02 within 1, as std::clamp needs its bounds in order, and leaves a band
            // at least 2 % of the area high. In area (0, 1), 0.25 and 0.5 give the band (0.5,
            // 0.75).
            const double m = std::clamp(static_cast<double>(c.man_top), 0.0, 0.98);
            const double n = std::clamp(static_cast<double>(c.man_bottom), m + 0.02, 1.0);
            out.emplace_back(t - n * h, t - m * h);
        } else if (layout.kind == YLayout::Lanes) {
            // Lanes stack from the top in curve order, with 6 % of the lane free below and 4 %
            // above. Two curves in area (0, 1) have g = 0.5: the first gets (0.53, 0.98), the
            // second (0.03, 0.48).
            const double k = static_cast<double>(std::max<std::size_t>(count[a], 1));
            const double g = h / k;
            const double base = b + h * (k - 1.0 - static_cast<double>(j)) / k;
            out.emplace_back(base + 0.06 * g, base + 0.96 * g);
        } else {
            // In the remaining layouts all curves of an area share one band, inset by 3 % of its
            // height at both ends.
            out.emplace_back(b + 0.03 * h, t - 0.03 * h);
        }
    }
}

// Linear and not clamped: a y outside the range falls outside the band. With range (0, 10) and
// band (0.5, 1), y = 5 gives 0.75; on a flat range y = ymin gives the band's lower edge.
double map_to_band(double y, std::pair<double, double> range, std::pair<double, double> band) {
    const auto [ymin, ymax] = range;
    return band.first + (y - ymin) / std::max(ymax - ymin, kTiny) * (band.second - band.first);
}

void drag_area_divider(std::vector<float>& heights, std::size_t i, float dy, float plot_h) {
    // The last area has no divider below it; the same test turns away an empty list.
    if (i + 1 >= heights.size()) return;
    double s = 0.0;
    for (float h : heights) s += raised(h);
    const double m = 0.08 * s;
    // A plot height below one point counts as one, which avoids a division by zero.
    const double hh = std::max(static_cast<double>(plot_h), 1.0);
    double d = s * static_cast<double>(dy) / hh;
    // A positive d grows area i at the expense of i + 1. Heights {1, 1} in 200 points with dy = 50
    // give d = 0.5 and {1.5, 0.5}; dy = 180 asks for 1.8 but is held to 1 - 0.16 = 0.84. The limit
    // for area i is applied last, so it wins if both cannot be met.
    d = std::min(d, static_cast<double>(heights[i + 1]) - m);
    d = std::max(d, m - static_cast<double>(heights[i]));
    heights[i] = static_cast<float>(heights[i] + d);
    heights[i + 1] = static_cast<float>(heights[i + 1] - d);
}

// ---- x range ----

std::pair<double, double> clamp_x_range(double lo, double hi, double xmin, double xmax) {
    const double full = std::max(xmax - xmin, kTiny);
    if (hi - lo >= full) return {xmin, xmax};
    // The range is narrower than the extent here, so it can overrun only one end. In extent (0,
    // 100), (-10, 20) becomes (0, 30) and (90, 120) becomes (70, 100).
    if (lo < xmin) {
        hi += xmin - lo;
        lo = xmin;
    }
    if (hi > xmax) {
        // The shift alone would stay inside the extent; the maximum catches a rounding error that
        // takes lo just below xmin.
        lo = std::max(lo - (hi - xmax), xmin);
        hi = xmax;
    }
    return {lo, hi};
}

std::pair<double, double> settle_x_range(const XRangeInputs& in) {
    double lo = in.lo, hi = in.hi;
    if (in.hovered && in.notches != 0.0 && std::isfinite(in.notches)) {
        // Notches compound: each one divides the width by wheel_factor, and negative ones widen
        // it. With factor 1.1, one notch about 50 turns (0, 100) into about (4.55, 95.45).
        const double f = std::pow(in.wheel_factor, in.notches);
        // The anchor is kept inside the bounds; with bounds out of order (never set so by this
        // code) the cursor itself is taken rather than an undefined clamp.
        double a = in.cursor_x;
        if (lo <= hi && std::isfinite(a)) a = std::clamp(a, lo, hi);
        // A very large notch count can make the power overflow to infinity or underflow to zero;
        // the bounds are then left as they were.
        if (std::isfinite(a) && f > 0.0 && std::isfinite(f)) {
            lo = a - (a - lo) / f;
            hi = a + (hi - a) / f;
        }
    }
    // The request replaces the result of the wheel rather than combining with it, and its two ends
    // may come in either order.
    if (in.request) {
        lo = std::min(in.request->first, in.request->second);
        hi = std::max(in.request->first, in.request->second);
    }
    // This must come before the clamp: comparisons with NaN are false, so clamp_x_range would let
    // such bounds through.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {in.xmin, in.xmax};
    return clamp_x_range(lo, hi, in.xmin, in.xmax);
}

std::pair<double, double> zoom_about(double lo, double hi, double c, double factor, double xmin,
                                     double xmax) {
    // std::clamp is undefined for bounds out of order, so the anchor is then used as given.
    if (lo <= hi) c = std::clamp(c, lo, hi);
    double a = c - (c - lo) * factor;
    double b = c + (hi - c) * factor;
    // Each end is cut on its own, not shifted as in clamp_x_range. In extent (0, 100), widening
    // (0, 30) about 15 by 5/3 gives (-10, 40), which becomes (0, 40).
    a = std::max(a, xmin);
    b = std::min(b, xmax);
    return {a, b};
}

void record_zoom(PlotWindowBase& window, std::pair<double, double> current) {
    window.undo.push_back(current);
    // The oldest range is at the front, the one zoom_undo takes next at the back.
    if (window.undo.size() > PlotWindowBase::kUndoDepth) window.undo.erase(window.undo.begin());
    // The undone ranges led on from a view that this zoom has replaced, so they can no longer be
    // redone.
    window.redo.clear();
}

namespace {

// Takes the last range of `from` as the request, and puts the current one onto `to`.
bool step_history(PlotWindowBase& window, std::vector<std::pair<double, double>>& from,
                  std::vector<std::pair<double, double>>& to, std::pair<double, double> current) {
    if (from.empty()) return false;
    // The view itself does not change here: the range is only left as a request, the kind of input
    // settle_x_range takes.
    window.range_request = from.back();
    from.pop_back();
    // The caller passes the range shown before the step, so the opposite key can return to it. One
    // entry leaves a list as one joins the other, so the combined length stays the same and needs
    // no trimming here.
    to.push_back(current);
    return true;
}

}  // namespace

bool zoom_undo(PlotWindowBase& window, std::pair<double, double> current) {
    return step_history(window, window.undo, window.redo, current);
}

bool zoom_redo(PlotWindowBase& window, std::pair<double, double> current) {
    return step_history(window, window.redo, window.undo, current);
}

// ---- distance table and extent ----

std::optional<DistanceTable> session_distance_table(const SessionData& session) {
    for (const Channel& ch : session.channels) {
        // The first match decides: if it is unusable the result is none, and a later channel of
        // the same name is not tried.
        if (ch.name != "distance") continue;
        const std::span<const double> t = channel_time(session, ch);
        if (ch.values.size() < 2 || ch.values.size() != t.size()) return std::nullopt;
        return DistanceTable{std::vector<double>(t.begin(), t.end()), ch.values};
    }
    return std::nullopt;
}

std::pair<double, double> data_extent(const PlotWindowBase& window, const SessionData& session,
                                      std::span<const ComparedLap> compared) {
    if (!compared.empty()) {
        // Compared laps are laid over each other from 0, so only their durations count, not where
        // they lie in their sessions.
        double hi = 0.0;
        for (const ComparedLap& lap : compared) hi = std::max(hi, lap.end - lap.start);
        return {0.0, std::max(hi, 1e-6)};
    }
    if (const auto& o = window.trace.extent_override; o && o->first < o->second) return *o;
    // The size test must come first, as front and back are undefined on an empty vector. A single
    // sample has equal ends and falls through to (0, 1).
    if (session.time.size() >= 1 && session.time.back() > session.time.front())
        return {session.time.front(), session.time.back()};
    return {0.0, 1.0};
}

XAxis effective_x_axis(const PlotWindowBase& window) {
    if (window.x_axis == XAxis::Time && window.x_dist) return XAxis::Distance;
    return window.x_axis;
}

namespace {

// The key of a lap's map: its session, bounds, and the channel the map is read from.
LapMapsCache::LapKey lap_map_key(const ComparedLap& lap, XAxis axis) {
    // Identifies the source channel by address and length without reading its samples, which makes
    // it cheap enough to compare on every call. Without a matching channel the address stays null.
    LapMapsCache::LapKey k{lap.session, lap.start, lap.end, nullptr, 0};
    if (!lap.session) return k;
    const SessionData& s = *lap.session;
    if (axis == XAxis::Distance) {
        if (auto i = channel_index_exact(s, "distance")) {
            k.data = s.channels[*i].values.data();
            k.count = s.channels[*i].values.size();
        }
    } else if (axis == XAxis::Position) {
        if (auto p = gps_position_channels(s)) {
            k.data = s.channels[p->first].values.data();
            // One field holds both channel lengths. The shift keeps two equal lengths from
            // cancelling out: 100 and 100 give 100 ^ 200 = 172, where a plain exclusive or would
            // give 0.
            k.count =
                s.channels[p->first].values.size() ^ (s.channels[p->second].values.size() << 1);
        }
    }
    return k;
}

// Chains two relations: lap time to the matching reference time, then reference time to path
// length. The spans need non-null sessions; comparison_lap_maps makes sure of that before calling.
std::vector<std::optional<DistanceTable>> position_lap_maps(std::span<const LapSpan> spans) {
    // Sized at once, so every early return still gives one empty entry per lap.
    std::vector<std::optional<DistanceTable>> out(spans.size());
    if (spans.empty()) return out;
    const Lap ref_lap{1, spans[0].start, spans[0].end, false};
    const DeltaReference ref = delta_reference(*spans[0].session, ref_lap, std::nullopt);
    if (ref.points.size() < 2) return out;
    std::vector<double> ref_t, ref_s;
    ref_t.reserve(ref.points.size());
    ref_s.reserve(ref.points.size());
    for (const RefPoint& p : ref.points) {
        ref_t.push_back(p.t);
        ref_s.push_back(p.s);
    }
    const std::vector<std::optional<DeltaCurve>> curves = delta_curves(spans, ref);
    for (std::size_t i = 0; i < curves.size() && i < out.size(); ++i) {
        // A lap for which no curve could be made keeps its empty entry, so the indexes still match
        // the laps.
        if (!curves[i]) continue;
        DistanceTable table;
        table.t = curves[i]->lap_t;
        table.d.reserve(table.t.size());
        // If lap time 12 matches reference time 11.5, and the reference lap had then covered 400
        // m, the table gets the pair (12, 400).
        for (const double rt : curves[i]->ref_t) table.d.push_back(interp_linear(ref_t, ref_s, rt));
        out[i] = std::move(table);
    }
    return out;
}

}  // namespace

std::uint64_t next_table_serial() {
    static std::atomic<std::uint64_t> serials{0};
    // Relaxed order is enough because only the uniqueness of the number matters. The first result
    // is 1, which leaves 0 to mean a cache that was never built.
    return serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

const std::vector<std::optional<DistanceTable>>& comparison_lap_maps(
    LapMapsCache& cache, std::span<const ComparedLap> compared, XAxis axis) {
    // Dropping the laps on Time lets the empty result stay cached whatever laps are compared.
    if (axis == XAxis::Time) compared = {};
    // A new cache already has axis Time and no keys, so it would match an empty request; the
    // serial test forces that first build. The size test also keeps keys[i] in range in the loop
    // below.
    bool same = cache.axis == axis && cache.keys.size() == compared.size() && cache.serial != 0;
    for (std::size_t i = 0; same && i < compared.size(); ++i)
        same = cache.keys[i] == lap_map_key(compared[i], axis);
    // The reference points into the cache: a later call that rebuilds replaces the contents behind
    // it.
    if (same) return cache.maps;
    cache.axis = axis;
    cache.keys.clear();
    cache.maps.clear();
    // Taken before the build, so the number changes even when the build ends without maps.
    cache.serial = next_table_serial();
    std::vector<LapSpan> spans;
    for (const ComparedLap& lap : compared) {
        cache.keys.push_back(lap_map_key(lap, axis));
        if (!lap.session) break;
        spans.push_back({lap.session, lap.start, lap.end});
    }
    if (spans.size() != compared.size()) {
        cache.maps.assign(compared.size(), std::nullopt);  // a lap without session: no maps
        return cache.maps;
    }
    try {
        cache.maps =
            axis == XAxis::Distance ? distance_series_of_laps(spans) : position_lap_maps(spans);
    } catch (const std::bad_alloc&) {
        // The keys stay in place, so a build that ran out of memory is not repeated on every call,
        // only once the laps, a source channel or the axis changes.
        cache.maps.assign(compared.size(), std::nullopt);
    }
    return cache.maps;
}

std::optional<std::pair<double, double>> lap_maps_extent(
    std::span<const std::optional<DistanceTable>> maps) {
    bool any = false;
    double hi = 0.0;
    for (const auto& m : maps) {
        if (!m || m->d.empty()) continue;
        any = true;
        // Takes the last x as the length of the map, which relies on x rising along the lap.
        hi = std::max(hi, m->d.back());
    }
    if (!any) return std::nullopt;
    return std::pair<double, double>{0.0, std::max(hi, 1e-6)};
}

std::string_view time_axis_label(XAxis axis, bool has_table, bool has_lap_maps) {
    if (axis == XAxis::Position && has_lap_maps)
        return tr("position sur le tracé (m)", "position along the path (m)");
    // The table decides here, not the axis: Position without lap maps is labelled as distance when
    // a table exists, and Distance without a table as time.
    if (has_table) return "distance (m)";
    return tr("temps (s)", "time (s)");
}

double view_time_to_lap(double u, const ComparedLap& lap, const DistanceTable* table,
                        const std::optional<DistanceTable>* lap_map) {
    if (table && lap_map && *lap_map) {
        const double x = interp_linear(table->t, table->d, u);
        // Swapping the d and t columns reads the map backwards. If the view's table puts u = 10 at
        // 300 m, and this lap reaches 300 m after 10.4 s with start 100, the result is 110.4.
        return interp_linear((*lap_map)->d, (*lap_map)->t, x) + lap.start;
    }
    // With u = 10, start 100 and offset 0.5 the lap's own clock reads 109.5.
    return u + lap.start - lap.time_offset;
}

// ---- cursor and readouts ----

std::optional<std::size_t> nearest_sample(std::span<const double> times, double t) {
    if (times.empty()) return std::nullopt;
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    // Covers a t at or before the first sample, and also NaN, which compares false with every
    // sample.
    if (it == times.begin()) return 0;
    if (it == times.end()) return times.size() - 1;
    const std::size_t j = static_cast<std::size_t>(it - times.begin());
    // Stamps and query times are sums and products of rounded steps (i / rate, t0 + i / hz), so
    // a time meant halfway lands a few ulps to either side: it counts as halfway when the two
    // distances agree to 1e-9 of the step between the samples, and then the earlier one wins.
    const double before = t - times[j - 1];
    const double after = times[j] - t;
    // Positive here, since the search leaves times[j - 1] < t <= times[j]. With samples at 0 and
    // 0.1, t = 0.03 takes the first and t = 0.05 counts as halfway and takes it too.
    const double step = times[j] - times[j - 1];
    if (std::abs(before - after) < kTieFraction * step) return j - 1;
    return before < after ? j - 1 : j;
}

double nearest_sample_value(std::span<const double> times, std::span<const double> values,
                            double t) {
    const auto i = nearest_sample(times, t);
    return i && *i < values.size() ? values[*i] : kNaN;
}

double nearest_sample_value(const PlotCurve& curve, const SessionData& session, double t) {
    // shift_x moves the curve along the axis, so it is taken off t before searching the curve's
    // own times.
    return nearest_sample_value(curve_time(curve, session), curve_values(curve, session),
                                t - curve.shift_x);
}

double snap_to_sample(std::span<const PlotCurve> curves, const SessionData& session, double t) {
    const PlotCurve* best = nullptr;
    std::size_t best_n = 0;
    for (const PlotCurve& c : curves) {
        if (c.hidden) continue;
        const std::size_t n = curve_values(c, session).size();
        if (!best || n >= best_n) {
            best = &c;
            best_n = n;
        }
    }
    if (!best) return t;
    const std::span<const double> times = curve_time(*best, session);
    // The search runs in the curve's own times and the shift is added back to the result. With
    // shift 2, t = 5.03 looks up 3.03; a nearest sample at 3.0 gives 5.0.
    const auto i = nearest_sample(times, t - best->shift_x);
    if (!i) return t;
    return times[*i] + best->shift_x;
}

double readout_value(ReadoutStat stat, std::span<const double> times,
                     std::span<const double> values, double t0, double t1, double tc) {
    const std::size_t n = std::min(times.size(), values.size());
    // Only the times are cut, which is enough: an index found in them is then valid in values as
    // well.
    times = times.first(n);
    if (stat == ReadoutStat::Current) {
        const auto i = nearest_sample(times, tc);
        return i ? values[*i] : kNaN;
    }
    // a is the first sample at or after t0 and b the one past the last at or before t1, so both
    // ends count. With t1 before t0 the loop does not run and the result is NaN.
    const std::size_t a =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t0) - times.begin());
    const std::size_t b =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t1) - times.begin());
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    double first = kNaN, last = kNaN;
    // The mean is accumulated about the first finite value (exact for large offsets).
    double origin = 0.0, sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        if (count == 0) {
            first = v;
            origin = v;
        }
        last = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        // Summing differences keeps the digits that a sum of large values would lose: 1e9 + 1 and
        // 1e9 + 3 add up to 2 about the origin, and the average is 1e9 + 2.
        sum += v - origin;
        ++count;
    }
    if (count == 0) return kNaN;
    switch (stat) {
        case ReadoutStat::Min:
            return lo;
        case ReadoutStat::Max:
            return hi;
        case ReadoutStat::Range:
            return hi - lo;
        case ReadoutStat::Delta:
            // Last minus first in time order, so it is negative for a falling channel, unlike
            // Range.
            return last - first;
        case ReadoutStat::Average:
            return origin + sum / static_cast<double>(count);
        // Current has already returned above; the case only keeps the switch complete.
        case ReadoutStat::Current:
            break;
    }
    return kNaN;
}

void readout_text(std::string& out, std::string_view name, ReadoutStat stat, double v,
                  std::optional<double> ref_value, bool highlighted) {
    out.clear();
    if (highlighted) out += "▶ ";
    if (std::isfinite(v))
        append_french(out, "{}{} = {:.3}", name, readout_suffix(stat), v);
    else
        append_french(out, "{}{} = —", name, readout_suffix(stat));
    // The difference is a number of its own: its sign follows "Δ", not a letter's hyphen.
    if (ref_value && std::isfinite(v) && std::isfinite(*ref_value)) {
        out += "  Δ";
        append_french(out, "{:+.3}", v - *ref_value);
    }
}

void cursor_chip_text(std::string& out, double cursor, std::optional<double> reference,
                      std::optional<double> cursor_m) {
    out.clear();
    if (cursor_m)
        append_french(out, "{:.0} m  {:.3} s", *cursor_m, cursor);
    else
        append_french(out, "{:.3} s", cursor);
    // The difference is in seconds even when the chip also shows metres.
    if (reference) {
        out += "  Δ";
        append_french(out, "{:+.3} s", cursor - *reference);
    }
}

std::optional<VisibleExtremes> visible_extremes(std::span<const double> times,
                                                std::span<const double> values, double t0,
                                                double t1) {
    const std::size_t n = std::min(times.size(), values.size());
    times = times.first(n);
    const std::size_t a =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t0) - times.begin());
    const std::size_t b =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t1) - times.begin());
    std::optional<VisibleExtremes> out;
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        if (!out) {
            // The first finite sample serves as both extremes, so a lone one gives equal indexes.
            // The strict comparisons below keep the earliest of equal values.
            out = VisibleExtremes{i, i};
            continue;
        }
        if (v < values[out->min_i]) out->min_i = i;
        if (v > values[out->max_i]) out->max_i = i;
    }
    return out;
}

// ---- lap and sector bands ----

BandRows lap_band_rows(std::span<const Lap> laps, std::span<const std::vector<double>> sectors,
                       std::size_t lap_count) {
    BandRows rows;
    std::vector<std::optional<std::pair<double, double>>> spans;
    // Keeps the count passed to lap_label from being smaller than the list being labelled.
    const std::size_t n = std::max(lap_count, laps.size());
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const Lap& lap = laps[i];
        rows.laps.push_back({lap_label(lap, n), lap.start, lap.end, i});
        // The sector list may be shorter than the lap list; laps beyond its end get a lap band
        // only.
        if (i < sectors.size() && sectors[i].size() >= 2) {
            // A sector of a missed split line has no place on the time axis: no band.
            sector_spans(lap, sectors[i], spans);
            // Numbering follows the sector's place, not the bands made: if the second of three has
            // no span, the bands are S1 and S3, with indexes 0 and 2.
            for (std::size_t k = 0; k < spans.size(); ++k)
                if (spans[k])
                    rows.sectors.push_back(
                        {rfmt("S{}", k + 1), spans[k]->first, spans[k]->second, k});
        }
    }
    return rows;
}

// ---- Max & Min and Go to ----

std::optional<CurveStats> curve_stats(const SessionData& session, const PlotCurve& curve,
                                      bool over_all, double t0, double t1) {
    const std::span<const double> times = curve_time(curve, session);
    const std::span<const double> values = curve_values(curve, session);
    const std::size_t n = std::min(times.size(), values.size());
    std::size_t a = 0, b = n;
    if (!over_all) {
        const auto tt = times.first(n);
        // t0 and t1 are on the window's axis, so the shift comes off before the search and is
        // added back to min_t and max_t below.
        a = static_cast<std::size_t>(std::lower_bound(tt.begin(), tt.end(), t0 - curve.shift_x) -
                                     tt.begin());
        b = static_cast<std::size_t>(std::upper_bound(tt.begin(), tt.end(), t1 - curve.shift_x) -
                                     tt.begin());
    }
    CurveStats s;
    std::size_t count = 0, imin = 0, imax = 0;
    // Welford's running mean and squared deviations, about the first finite value: the spread
    // of a channel of Unix times is kept to its own digits.
    double origin = 0.0, mean = 0.0, m2 = 0.0, abs_sum = 0.0;
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        if (count == 0) {
            origin = v;
            imin = imax = i;
        } else {
            if (v < values[imin]) imin = i;
            if (v > values[imax]) imax = i;
        }
        ++count;
        const double x = v - origin;
        // The order matters: d uses the mean before this sample, m2 the mean after it. Values 10
        // and 14 give x = 0 and 4, mean 2 and m2 = 4 * 2 = 8, so the row shows mean 12 and
        // deviation sqrt(8 / 2) = 2.
        const double d = x - mean;
        mean += d / static_cast<double>(count);
        m2 += d * (x - mean);
        // Uses v itself, not its offset from the origin, because absolute values cannot be
        // corrected by adding the origin back.
        abs_sum += std::abs(v);
    }
    if (count == 0) return std::nullopt;
    s.name = channel_display_name(session.channels, curve.channel);
    s.min = values[imin];
    s.min_t = times[imin] + curve.shift_x;
    s.max = values[imax];
    s.max_t = times[imax] + curve.shift_x;
    s.mean = origin + mean;
    s.mean_abs = abs_sum / static_cast<double>(count);
    // Divides by the count, not the count less one, so a single sample gives 0.
    s.sd = std::sqrt(std::max(m2 / static_cast<double>(count), 0.0));
    s.n = count;
    s.color = curve.color;
    return s;
}

std::vector<CurveStats> collect_curve_stats(std::span<const PlotCurve> curves,
                                            const SessionData& session, double t0, double t1,
                                            bool over_all) {
    std::vector<CurveStats> rows;
    for (const PlotCurve& c : curves) {
        if (c.hidden) continue;
        // Hidden curves and those without a finite sample leave no row, so a row's index is not
        // the curve's index.
        if (auto s = curve_stats(session, c, over_all, t0, t1)) rows.push_back(std::move(*s));
    }
    return rows;
}

std::uint64_t curves_stats_key(std::span<const PlotCurve> curves) {
    XyKey64 h;
    h.integer(curves.size());
    for (const PlotCurve& c : curves) {
        // Colour is part of the key because the rows carry a copy of it. The four bytes take
        // separate places in one integer: {1, 2, 3, 255} becomes 0x010203FF.
        h.integer(c.channel)
            .integer(c.values_version)
            .integer(c.hidden ? 1 : 0)
            .number(c.shift_x)
            .integer((std::uint64_t{c.color[0]} << 24) | (std::uint64_t{c.color[1]} << 16) |
                     (std::uint64_t{c.color[2]} << 8) | c.color[3]);
    }
    return h.value();
}

const std::vector<CurveStats>& maxmin_rows(PlotWindowBase& window, const SessionData& session,
                                           double t0, double t1) {
    auto& cache = window.trace.maxmin;
    const bool over_all = window.trace.maxmin_over_all;
    const std::uint64_t key = curves_stats_key(window.curves);
    if (!cache || cache->t0 != t0 || cache->t1 != t1 || cache->over_all != over_all ||
        cache->curves_key != key) {
        // Range, flag, key and rows are replaced together, so the rows always belong to the values
        // stored beside them. The returned reference lasts until the next rebuild.
        cache = MaxMinCache{t0, t1, over_all, key,
                            collect_curve_stats(window.curves, session, t0, t1, over_all)};
    }
    return cache->rows;
}

std::string maxmin_copy_text(std::span<const CurveStats> rows) {
    std::string out;
    out += tr("Canal", "Channel");
    out += "\tMin\tMin X\tMax\tMax X\t";
    out += tr("Moy", "Avg");
    out += "\t";
    out += tr("Moy |x|", "Avg |x|");
    out += "\tσ\tN\n";
    for (const CurveStats& r : rows) {
        // The nine fields must keep the order of the heading above, where each extreme is followed
        // by its time.
        out += rfmt("{}\t{:.6}\t{:.3}\t{:.6}\t{:.3}\t{:.6}\t{:.6}\t{:.6}\t{}\n", r.name, r.min,
                    r.min_t, r.max, r.max_t, r.mean, r.mean_abs, r.sd, r.n);
    }
    return out;
}

std::string maxmin_range_label(double t0, double t1) {
    return french_minus(rfmt("T1 = {:.3} s    T2 = {:.3} s", t0, t1));
}

bool apply_goto(std::string_view text, std::pair<double, double> extent, double& cursor_time) {
    const std::optional<double> t = parse_field_number(text);
    if (!t || !std::isfinite(*t)) return false;
    const auto [lo, hi] = extent;
    // An extent of (0, 90) turns an entry of 120 into 90. With the ends out of order std::clamp
    // would be undefined, so the number is taken as typed.
    cursor_time = lo <= hi ? std::clamp(*t, lo, hi) : *t;
    return true;
}
