// Curves: binding by channel name, their values through calibration and filters, and the
// vertical ranges of curves and windows.
#include "plots/plot_curve.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "plots/plot_window_base.hpp"
#include "session/session.hpp"

namespace {

// Turns a curve's channel name into a channel index, then into the values it shows, and from those
// into the vertical ranges the windows draw against. refresh_curve_values is the hub: it binds the
// name, applies calibration and filters, drops the curve's caches and stamps a new values_version.
// Lap slices and mean blocks are not cleared there; they carry the version they were built for and
// are rebuilt when it differs. So a curve is refreshed first, then its lap slices, and only then
// are ranges asked for. The range functions take curves as const and fall back to a direct scan
// when a cache does not match.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One counter for every curve, so that a refreshed curve never meets the number of its past.
std::atomic<std::uint64_t> next_values_version{1};

const Channel* channel_at(const SessionData& session, std::size_t index) {
    return index < session.channels.size() ? &session.channels[index] : nullptr;
}

// [first time >= lo, max(that, first time > hi)) on `times`, end held to `count`.
std::pair<std::size_t, std::size_t> index_range(std::span<const double> times, double lo, double hi,
                                                std::size_t count) {
    // With times 0, 1, 2, 3 and the window 1 to 2, start is 1 and past is 3, which gives [1, 3);
    // with only two values, end drops to 2 and the result is [1, 2). A reversed window puts past
    // before start, and the max turns that into an empty range.
    const std::size_t start =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), lo) - times.begin());
    const std::size_t past =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), hi) - times.begin());
    const std::size_t end = std::min(std::max(start, past), count);
    return {std::min(start, end), end};
}

ValueExtent extent_of(std::span<const double> values, std::size_t a, std::size_t b) {
    ValueExtent e;
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        // NaN and infinite samples are skipped, so one bad sample cannot spoil the extent. Callers
        // test the bounds with isfinite to recognise a range that held no finite value.
        if (!std::isfinite(v)) continue;
        e.min = std::min(e.min, v);
        e.max = std::max(e.max, v);
    }
    return e;
}

// The curve's visible extent: the reduction cache's when built for exactly t0, t1 and the
// current shift and values, else a scan of the visible index range.
ValueExtent visible_extent(const PlotCurve& curve, const SessionData& session, double t0,
                           double t1) {
    // The cached bounds are compared exactly, so a slightly different window takes the scan, whose
    // cost grows with the visible samples. Nothing is stored from here, as the curve is const.
    const auto& c = curve.reduction;
    if (c && c->t0 == t0 && c->t1 == t1 && c->shift == curve.shift_x &&
        c->values_version == curve.values_version)
        return c->reduced.extent;
    const auto [a, b] = visible_index_range(curve, session, t0, t1);
    return extent_of(curve_values(curve, session), a, b);
}

// Binds the curve's index to its name: adopted from the index when the curve has none yet;
// otherwise the index is kept while it names that channel, else the first channel of that exact
// name, else no channel.
void bind_by_name(PlotCurve& curve, const SessionData& session) {
    const Channel* ch = channel_at(session, curve.channel);
    if (curve.channel_name.empty()) {
        if (ch) curve.channel_name = ch->name;
        // With neither a name nor a valid index, the curve stays unbound and its index is left as
        // it was.
        return;
    }
    // Keeping an index that still fits matters when two channels share a name: a curve on the
    // second one is not pulled back to the first.
    if (ch && ch->name == curve.channel_name) return;
    if (auto found = channel_index_exact(session, curve.channel_name)) {
        curve.channel = *found;
    } else {
        // The largest index lies beyond any channel list, so channel_at gives null for it. The
        // name is kept, which lets a later refresh find the channel again.
        curve.channel = std::numeric_limits<std::size_t>::max();
    }
}

}  // namespace

PlotCurve new_curve(std::size_t channel, Rgba color) {
    PlotCurve c;
    c.channel = channel;
    c.color = color;
    return c;
}

void set_curve_channel(PlotCurve& curve, const SessionData& session, std::size_t channel) {
    curve.channel = channel;
    const Channel* ch = channel_at(session, channel);
    // The name has to change together with the index and before the refresh. With the old name
    // still in place, bind_by_name would move the curve back to its former channel. An index out
    // of range clears the name, so the curve counts as unbound, not as absent.
    curve.channel_name = ch ? ch->name : std::string();
    refresh_curve_values(curve, session);
}

std::span<const double> curve_time(const PlotCurve& curve, const SessionData& session) {
    if (const Channel* ch = channel_at(session, curve.channel)) return channel_time(session, *ch);
    return session.time;
}

// The span is a view into the curve's own vector or into the session's storage, so it must not be
// held across a refresh of the curve or a change of the channel's values.
std::span<const double> curve_values(const PlotCurve& curve, const SessionData& session) {
    if (curve.effective) return *curve.effective;
    if (const Channel* ch = channel_at(session, curve.channel)) return ch->values;
    return {};
}

CurveValues effective_channel_values(const SessionData& session, std::size_t channel,
                                     const Filter& filter) {
    CurveValues out;
    const Channel* ch = channel_at(session, channel);
    if (!ch) return out;
    out.stored = ch->values;
    const std::span<const double> times = channel_time(session, *ch);
    // Each stage reads out.values(), which is the result of the stage before it, or the stored
    // values when no earlier stage applied. The order therefore matters: calibration, then the
    // channel's filter, then the extra one. With no stage, owned stays empty and nothing is
    // copied.
    if (ch->cal) out.owned = displayed_values(*ch);
    if (!ch->filter.is_none()) out.owned = apply_filter(ch->filter, times, out.values());
    if (!filter.is_none()) out.owned = apply_filter(filter, times, out.values());
    return out;
}

void refresh_curve_values(PlotCurve& curve, const SessionData& session) {
    // These caches are dropped before the early return below, so a curve that loses its channel
    // does not keep drawing data from the old one.
    curve.reduction.reset();
    curve.fit_cache.reset();
    curve.pyramid.clear();
    // Relaxed order is enough because the counter only has to hand out distinct numbers; it
    // publishes no other data.
    curve.values_version = next_values_version.fetch_add(1, std::memory_order_relaxed);
    bind_by_name(curve, session);
    if (!channel_at(session, curve.channel)) {
        curve.effective.reset();
        curve.value_range = {0.0, 1.0};
        return;
    }
    // Only the owned result is kept. When nothing applied it is empty, and curve_values then falls
    // through to the channel's stored values. This has to be set before curve_values is called
    // below.
    curve.effective = effective_channel_values(session, curve.channel, curve.filter).owned;

    const std::span<const double> values = curve_values(curve, session);
    double lo = kInf;
    double hi = -kInf;
    double sum = 0.0;
    std::size_t count = 0;
    for (const double v : values) {
        // The mean counts finite samples only: 2, NaN, 4 gives 6 / 2 = 3.
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++count;
    }
    curve.value_range = std::isfinite(lo) && std::isfinite(hi) && lo < hi
                            ? std::pair<double, double>{lo, hi}
                            : std::pair<double, double>{0.0, 1.0};
    curve.mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
}

std::pair<std::size_t, std::size_t> visible_index_range(const PlotCurve& curve,
                                                        const SessionData& session, double t0,
                                                        double t1) {
    // The shift is taken off the window instead of being added to every time. With a shift of 2 s,
    // the window 10 to 20 looks up the channel's times 8 to 18.
    return index_range(curve_time(curve, session), t0 - curve.shift_x, t1 - curve.shift_x,
                       curve_values(curve, session).size());
}

std::pair<double, double> curve_y_range(const PlotCurve& curve, const SessionData& session,
                                        double t0, double t1) {
    switch (curve.y_mode.kind) {
        case CurveYMode::AutoFull:
            return curve.value_range;
        case CurveYMode::Fixed:
            // Fixed limits are returned as they are set, without going through padded_range.
            return {curve.y_mode.min, curve.y_mode.max};
        case CurveYMode::AutoVisible:
            break;
    }
    return curve_visible_range(curve, session, t0, t1);
}

std::pair<double, double> curve_visible_range(const PlotCurve& curve, const SessionData& session,
                                              double t0, double t1) {
    const ValueExtent e = visible_extent(curve, session, t0, t1);
    // A window that lies in a gap or holds no finite sample falls back to the whole curve's range.
    if (!std::isfinite(e.min) || !std::isfinite(e.max)) return curve.value_range;
    return padded_range(e.min, e.max);
}

namespace {

// The union of every curve's value range (hidden ones included), when finite with min < max,
// else (0, 1).
std::pair<double, double> full_range(const PlotWindowBase& window) {
    double lo = kInf;
    double hi = -kInf;
    // This reads the ranges stored by the last refresh and touches no samples, so it costs one
    // step per curve.
    for (const PlotCurve& c : window.curves) {
        lo = std::min(lo, c.value_range.first);
        hi = std::max(hi, c.value_range.second);
    }
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) return {lo, hi};
    return {0.0, 1.0};
}

}  // namespace

WindowRange curve_min_max(const PlotWindowBase& window, const SessionData& session, double t0,
                          double t1) {
    ValueExtent vis;
    for (const PlotCurve& c : window.curves) {
        // Hidden curves do not stretch the visible range, though they do count in the full_range
        // fallback below.
        if (c.hidden) continue;
        const ValueExtent e = visible_extent(c, session, t0, t1);
        vis.min = std::min(vis.min, e.min);
        vis.max = std::max(vis.max, e.max);
    }
    WindowRange out;
    // The raw extremes are handed out before any padding and are not finite when no visible curve
    // has a finite sample in the window.
    out.visible_min = vis.min;
    out.visible_max = vis.max;
    if (std::isfinite(vis.min) && std::isfinite(vis.max)) {
        std::tie(out.lo, out.hi) = padded_range(vis.min, vis.max);
    } else {
        std::tie(out.lo, out.hi) = full_range(window);
    }
    return out;
}

namespace {

// The sum of the finite values of [a, b) about `origin`, and their count.
std::pair<double, std::size_t> sum_about(std::span<const double> values, std::size_t a,
                                         std::size_t b, double origin) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        // Summing differences from a nearby origin keeps the running sum small, which loses less
        // precision: 1000.1 and 1000.3 about 1000.1 add up to 0.2, not 2000.4. The caller adds the
        // origin back after dividing.
        sum += v - origin;
        ++n;
    }
    return {sum, n};
}

// One origin serves all blocks, so their sums can be added to each other directly. It stays 0 when
// no value is finite.
void build_mean_blocks(MeanBlocks& m, std::span<const double> values, std::uint64_t version) {
    m = MeanBlocks{};
    for (const double v : values) {
        if (std::isfinite(v)) {
            m.origin = v;
            break;
        }
    }
    // The division drops a last partial block: 600 values give two blocks, and samples 512 to 599
    // are scanned by curve_range_mean when asked for.
    const std::size_t blocks = values.size() / MeanBlocks::kBlock;
    m.sums.resize(blocks);
    m.finite.resize(blocks);
    for (std::size_t k = 0; k < blocks; ++k) {
        const auto [sum, n] =
            sum_about(values, k * MeanBlocks::kBlock, (k + 1) * MeanBlocks::kBlock, m.origin);
        m.sums[k] = sum;
        m.finite[k] = static_cast<std::uint32_t>(n);
    }
    // The count and version are written last, once both vectors are filled, since they are what
    // marks the blocks as valid.
    m.count = values.size();
    m.values_version = version;
}

}  // namespace

// The values must be the curve's current ones, as curve_values returns them: the block cache is
// matched by size and values_version alone and would not notice another list of the same length.
double curve_range_mean(PlotCurve& curve, std::span<const double> values, std::size_t a,
                        std::size_t b) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    b = std::min(b, values.size());
    if (a >= b) return kNaN;
    constexpr std::size_t B = MeanBlocks::kBlock;
    // Ranges under 2048 samples are scanned directly. Longer ones cover at least seven whole
    // blocks, so below, first never passes past.
    if (b - a < 8 * B) {
        double origin = 0.0;
        std::size_t i = a;
        while (i < b && !std::isfinite(values[i])) ++i;
        if (i == b) return kNaN;
        origin = values[i];
        const auto [sum, n] = sum_about(values, i, b, origin);
        // The scan starts at a finite sample, so n is at least 1 here.
        return origin + sum / static_cast<double>(n);
    }
    MeanBlocks& m = curve.mean_blocks;
    if (m.count != values.size() || m.values_version != curve.values_version) {
        try {
            build_mean_blocks(m, values, curve.values_version);
        } catch (const std::bad_alloc&) {
            // Without memory for the blocks, the cache is emptied and the mean comes from a plain
            // scan of the range, so the caller still gets an answer.
            m = MeanBlocks{};
            const auto [sum, n] = sum_about(values, a, b, 0.0);
            return n > 0 ? sum / static_cast<double>(n) : kNaN;
        }
    }
    // Rounding a up and b down leaves a partial block at each end. For a = 100 and b = 2300, first
    // is 355 / 256 = 1 and past is 8: samples 100 to 255 and 2048 to 2299 are scanned, and blocks
    // 1 to 7 are read from the sums.
    const std::size_t first = (a + B - 1) / B;  // first whole block
    const std::size_t past = b / B;             // one past the last whole block
    auto [sum, n] = sum_about(values, a, first * B, m.origin);
    const auto [tail, tail_n] = sum_about(values, past * B, b, m.origin);
    sum += tail;
    n += tail_n;
    for (std::size_t k = first; k < past; ++k) {
        sum += m.sums[k];
        n += m.finite[k];
    }
    return n > 0 ? m.origin + sum / static_cast<double>(n) : kNaN;
}

namespace {

// Serves both as the count of rebuilds and as the source of slice serials. Serials start at 1, so
// 0 is left to a slice that was never built.
std::atomic<std::uint64_t> g_lap_slices{0};
constexpr std::size_t kNoChannel = std::numeric_limits<std::size_t>::max();

// The key of lap `lap` for the curve: its channel found by the curve's channel name.
LapSlice::Key lap_slice_key(const PlotCurve& curve, const SessionData& session,
                            const ComparedLap& lap) {
    LapSlice::Key k;
    k.session = lap.session;
    k.start = lap.start;
    k.end = lap.end;
    k.curve_filter = curve.filter;
    k.values_version = curve.values_version;
    // The early returns below leave this marker in the key. Such a key is still complete enough to
    // compare, so a lap without the channel is not tried again until something in the key changes.
    k.channel = kNoChannel;
    if (!lap.session) return k;
    // Filled in before the name lookup, so that adding or removing a channel changes the key even
    // when the name was not found.
    k.channel_count = lap.session->channels.size();
    if (curve.channel >= session.channels.size()) return k;
    const std::string& name = session.channels[curve.channel].name;
    const std::optional<std::size_t> idx = channel_index_exact(*lap.session, name);
    if (!idx) return k;
    const Channel& ch = lap.session->channels[*idx];
    const std::span<const double> t = channel_time(*lap.session, ch);
    k.channel = *idx;
    // The addresses and lengths stand for the stored data: they reveal replaced storage without
    // comparing samples.
    k.stored = ch.values.data();
    k.stored_count = ch.values.size();
    k.times = t.data();
    k.time_count = t.size();
    k.cal = ch.cal;
    k.channel_filter = ch.filter;
    return k;
}

void build_lap_slice(LapSlice& slice, const PlotCurve& curve, const SessionData& session,
                     const ComparedLap& lap, const LapSlice::Key& key) {
    slice = LapSlice{};
    slice.serial = g_lap_slices.fetch_add(1, std::memory_order_relaxed) + 1;
    if (key.channel == kNoChannel) {
        slice.key = key;
        return;
    }
    const SessionData& ls = *lap.session;
    const Channel& ch = ls.channels[key.channel];
    slice.found = true;
    // The curve's own values can be read without a copy only when the lap is of this same session
    // object and the lookup landed on the curve's own index.
    slice.own = &ls == &session && key.channel == curve.channel;
    const std::span<const double> times = channel_time(ls, ch);
    // Declared outside the branch because values may view its storage until the end of the
    // function.
    CurveValues computed;
    std::span<const double> values;
    if (slice.own) {
        values = curve_values(curve, session);
    } else {
        computed = effective_channel_values(ls, key.channel, curve.filter);
        values = computed.values();
    }
    // Lap bounds are on the channel's own times, so the curve's shift_x plays no part here.
    const auto [a, b] = index_range(times, lap.start, lap.end, values.size());
    slice.first = a;
    slice.last = b;
    if (!slice.own)
        slice.values.assign(values.begin() + static_cast<std::ptrdiff_t>(a),
                            values.begin() + static_cast<std::ptrdiff_t>(b));
    slice.extent = extent_of(values, a, b);
    // The key is set last, so a slice that carries one has its values in place.
    slice.key = key;
}

}  // namespace

void refresh_lap_slices(PlotCurve& curve, const SessionData& session,
                        std::span<const ComparedLap> compared_laps) {
    // Slices are matched to laps by position. Removing the first of three laps leaves the slots
    // holding keys for other laps, so both remaining slices are rebuilt.
    curve.lap_slices.resize(compared_laps.size());
    for (std::size_t i = 0; i < compared_laps.size(); ++i) {
        LapSlice& slice = curve.lap_slices[i];
        const LapSlice::Key key = lap_slice_key(curve, session, compared_laps[i]);
        if (slice.key && *slice.key == key) continue;
        try {
            build_lap_slice(slice, curve, session, compared_laps[i], key);
        } catch (const std::bad_alloc&) {
            slice = LapSlice{};
            slice.key = key;  // tried once for this key; the lap draws nothing
        }
    }
}

std::uint64_t lap_slices_built() { return g_lap_slices.load(std::memory_order_relaxed); }

std::pair<std::span<const double>, std::span<const double>> lap_slice_series(
    const LapSlice& slice, const PlotCurve& curve, const SessionData& session) {
    // The spans returned view the slice, the curve and the session. The session pointer in the key
    // is followed here, so that session must still exist and still have the channel.
    if (!slice.found || !slice.key || !slice.key->session) return {};
    const SessionData& ls = *slice.key->session;
    const std::span<const double> times = channel_time(ls, ls.channels[slice.key->channel]);
    std::span<const double> values =
        slice.own ? curve_values(curve, session) : std::span<const double>(slice.values);
    std::size_t n = slice.last - slice.first;
    // An own slice keeps indices into the curve's whole list, while a copied one starts at its
    // first sample. With first = 100 and last = 150, the own case takes samples 100 to 149 of the
    // curve.
    if (slice.own) {
        values = values.size() >= slice.last ? values.subspan(slice.first, n)
                                             : std::span<const double>();
    }
    // Both spans get the same length. A time base that ends before the slice does gives zero, and
    // the clamped start on the next line keeps subspan within bounds.
    n = std::min({n, values.size(), times.size() >= slice.last ? n : std::size_t{0}});
    return {times.subspan(std::min(slice.first, times.size()), n), values.first(n)};
}

std::optional<std::pair<double, double>> channel_range_in_windows(
    std::span<const Channel> channels, const PlotCurve& curve,
    std::span<const ComparedLap> compared_laps) {
    const std::string name =
        curve.channel < channels.size() ? channels[curve.channel].name : std::string();
    double lo = kInf;
    double hi = -kInf;
    for (std::size_t i = 0; i < compared_laps.size(); ++i) {
        const ComparedLap& lap = compared_laps[i];
        if (!lap.session) continue;
        // The slice is valid when built for this lap and this name.
        if (i < curve.lap_slices.size() && curve.lap_slices[i].key) {
            const LapSlice& slice = curve.lap_slices[i];
            const LapSlice::Key& k = *slice.key;
            // These checks stand in for lap_slice_key, so that a matching slice costs no search by
            // name.
            const bool same_lap = k.session == lap.session && k.start == lap.start &&
                                  k.end == lap.end && k.values_version == curve.values_version &&
                                  k.curve_filter == curve.filter &&
                                  k.channel_count == lap.session->channels.size();
            const Channel* ch = same_lap && k.channel < lap.session->channels.size()
                                    ? &lap.session->channels[k.channel]
                                    : nullptr;
            if (same_lap && k.channel == kNoChannel) {
                // The slice found no channel. When the name is still missing the lap is skipped;
                // when it now exists, control falls to the direct computation below.
                if (!channel_index_exact(*lap.session, name)) continue;
            } else if (ch && ch->name == name && ch->values.data() == k.stored &&
                       ch->values.size() == k.stored_count && ch->cal == k.cal &&
                       ch->filter == k.channel_filter) {
                // After a failed build the key is present but the extent is still the default one,
                // so the samples are not computed again here.
                lo = std::min(lo, slice.extent.min);
                hi = std::max(hi, slice.extent.max);
                continue;
            }
        }
        const std::optional<std::size_t> idx = channel_index_exact(*lap.session, name);
        if (!idx) continue;
        const Channel& ch = lap.session->channels[*idx];
        // The slow path, for a slice that is missing or out of date: it calibrates and filters the
        // whole channel on each call and stores nothing. Calling refresh_lap_slices beforehand
        // avoids it.
        const CurveValues vals = effective_channel_values(*lap.session, *idx, curve.filter);
        const std::span<const double> values = vals.values();
        const auto [a, b] =
            index_range(channel_time(*lap.session, ch), lap.start, lap.end, values.size());
        const ValueExtent e = extent_of(values, a, b);
        lo = std::min(lo, e.min);
        hi = std::max(hi, e.max);
    }
    if (std::isfinite(lo) && std::isfinite(hi)) return std::pair<double, double>{lo, hi};
    return std::nullopt;
}

std::vector<std::pair<double, double>> auto_y_range(const PlotWindowBase& window,
                                                    const SessionData& session,
                                                    std::span<const ComparedLap> compared_laps,
                                                    double t0, double t1) {
    std::vector<std::pair<double, double>> out;
    auto_y_range(window, session, compared_laps, t0, t1, out);
    return out;
}

void auto_y_range(const PlotWindowBase& window, const SessionData& session,
                  std::span<const ComparedLap> compared_laps, double t0, double t1,
                  std::vector<std::pair<double, double>>& out) {
    const std::size_t n = window.curves.size();
    out.clear();
    if (!compared_laps.empty()) {
        // Each curve on its own range over the laps; the shared layouts over several areas put
        // every curve on their union, as they do outside comparison.
        auto pad_flat = [](std::pair<double, double> r) {
            // A flat range at 200 gets a pad of 10 and becomes 190 to 210; at 0 the pad is 0.05.
            // Unlike padded_range, this takes a span below 1e-9 as flat and has a floor of 0.05,
            // not 0.5.
            if (std::abs(r.second - r.first) < 1e-9) {
                const double pad = std::max(std::abs(r.second), 1.0) * 0.05;
                r.first -= pad;
                r.second += pad;
            }
            return r;
        };
        double lo = kInf;
        double hi = -kInf;
        out.resize(n);
        std::size_t found = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const PlotCurve& c = window.curves[i];
            // Infinite bounds mark a curve without a range of its own; the second loop tests for
            // them.
            out[i] = {kInf, -kInf};
            if (c.hidden) continue;
            if (auto r = channel_range_in_windows(session.channels, c, compared_laps)) {
                out[i] = *r;
                lo = std::min(lo, r->first);
                hi = std::max(hi, r->second);
                ++found;
            }
        }
        if (found > 0) {
            // Sharing needs at least two areas. In comparison even SharedFixed takes the union of
            // the laps, not its set limits.
            const bool shared = window.area_heights.size() >= 2 &&
                                (window.y_layout.kind == YLayout::SharedAuto ||
                                 window.y_layout.kind == YLayout::SharedAutoVisible ||
                                 window.y_layout.kind == YLayout::SharedFixed);
            // At least one curve gave a finite range, so the union is finite.
            const std::pair<double, double> all = pad_flat({lo, hi});
            for (std::size_t i = 0; i < n; ++i) {
                // Hidden curves and curves no lap has take the union, so their lanes stay sound.
                const bool own = std::isfinite(out[i].first) && std::isfinite(out[i].second);
                out[i] = shared || !own ? all : pad_flat(out[i]);
            }
            return;
        }
        // The vector was resized to n for the laps. Without this, the push_back loop at the end
        // would add n more entries after those.
        out.clear();
    }
    // With fewer than two areas the shared layouts have no effect, and each curve follows its own
    // y_mode.
    if (window.area_heights.size() >= 2) {
        switch (window.y_layout.kind) {
            case YLayout::SharedAuto:
                out.assign(n, full_range(window));
                return;
            case YLayout::SharedAutoVisible: {
                const WindowRange r = curve_min_max(window, session, t0, t1);
                out.assign(n, {r.lo, r.hi});
                return;
            }
            case YLayout::SharedFixed:
                out.assign(n, {window.y_layout.min, window.y_layout.max});
                return;
            default:
                break;
        }
    }
    for (const PlotCurve& c : window.curves) out.push_back(curve_y_range(c, session, t0, t1));
}

std::pair<double, double> padded_range(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 1.0};
    if (lo < hi) return {lo, hi};
    // A level of 20 gets a pad of 1 and becomes 19 to 21; a level of 4 gets the floor of 0.5 and
    // becomes 3.5 to 4.5. Reversed bounds also arrive here and are treated as flat at lo.
    const double pad = std::max(std::abs(lo) * 0.05, 0.5);
    return {lo - pad, lo + pad};
}

std::pair<std::string_view, std::string_view> channel_label_parts(
    std::span<const Channel> channels, std::size_t index) {
    if (index >= channels.size()) return {};
    const Channel& ch = channels[index];
    // The name is a view into the channel, valid only while that channel is unchanged.
    return {ch.name, trim(channel_unit(ch))};
}

std::string channel_display_name(std::span<const Channel> channels, std::size_t index) {
    std::string out;
    channel_display_name_into(channels, index, out);
    return out;
}

void channel_display_name_into(std::span<const Channel> channels, std::size_t index,
                               std::string& out) {
    const auto [name, unit] = channel_label_parts(channels, index);
    // Assigning replaces whatever out held, also for an index outside the list, where it becomes
    // empty. A name "Speed" with the unit " km/h " gives "Speed [km/h]".
    out.assign(name);
    if (unit.empty()) return;
    out += " [";
    out.append(unit);
    out += ']';
}

bool curve_channel_absent(const SessionData& session, const PlotCurve& curve) {
    // This relies on the index left by the last refresh, as the name is not looked up here.
    return curve.channel >= session.channels.size() && !curve.channel_name.empty();
}

std::string curve_display_name(const SessionData& session, const PlotCurve& curve) {
    std::string out;
    curve_display_name_into(session, curve, out);
    return out;
}

void curve_display_name_into(const SessionData& session, const PlotCurve& curve, std::string& out) {
    if (!curve_channel_absent(session, curve)) {
        // A curve with neither channel nor name also comes this way, and its index out of range
        // yields an empty label.
        channel_display_name_into(session.channels, curve.channel, out);
        return;
    }
    out.assign(curve.channel_name);
    out += tr(" (absent)", " (missing)");
}
