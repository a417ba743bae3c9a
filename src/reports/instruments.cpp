// The headless side of the instrument windows.
#include "reports/instruments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "plots/time_trace.hpp"
#include "laps/compared_lap.hpp"
#include "plots/plot_text.hpp"
#include "session/session.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr std::string_view kDash = "\xE2\x80\x94";
constexpr std::string_view kMinus = "\xE2\x88\x92";

// Raised by refresh_gg_cache for each rebuild and read by gg_clouds_built. Relaxed order is enough
// because the count guards no other data.
std::atomic<std::uint64_t> g_clouds{0};

bool french() { return !english(); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Tells append_typeset whether a following '-' is a hyphen inside a word. Bytes from 0x80 up
// belong to multi-byte UTF-8 characters, so a hyphen after an accented letter stays a hyphen. The
// cast comes first because plain char may be signed, and such bytes would then compare as
// negative.
bool continues_word(char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_digit(c) || c == '-' || c == '.' || c == '_' || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || u >= 0x80;
}

// First index whose time is not below t / above t.
std::size_t first_at_or_after(std::span<const double> times, double t) {
    // Both searches need times in ascending order. Used as a pair they give a half-open index
    // range that keeps the samples lying exactly on either end: for times 0, 1, 1, 2 and the
    // period 1 to 1 they give 1 and 3, so both samples at 1 are in.
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) -
                                    times.begin());
}
std::size_t one_past_at_or_before(std::span<const double> times, double t) {
    return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) -
                                    times.begin());
}

std::pair<double, double> session_extent(const SessionData& session) {
    if (session.time.empty()) return {0.0, 1.0};
    const double a = session.time.front();
    const double b = session.time.back();
    // Written as a negated test so that a NaN end also falls back to (0, 1), as a session of a
    // single instant does.
    if (!(b > a)) return {0.0, 1.0};
    return {a, b};
}

// The largest size_t, which no index into a channel vector can reach.
constexpr std::size_t kNoChannel = std::numeric_limits<std::size_t>::max();

}  // namespace

void ShortText::append(std::string_view s) {
    std::size_t n = std::min(s.size(), kCapacity - size_);
    // s[n] is the first byte left out, and it exists because n is below s.size(). While it is a
    // continuation byte the cut lies inside a character, so n steps back: with room for two bytes
    // of a three-byte dash, n goes 2, 1, 0 and nothing is copied.
    if (n < s.size()) {
        // Never cut inside a UTF-8 sequence.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    std::copy_n(s.data(), n, buf_.data() + size_);
    size_ += n;
}

void ShortText::append_number(double v, int decimals, bool plus) {
    if (std::isnan(v)) {
        append("NaN");
        return;
    }
    if (std::isinf(v)) {
        append(v < 0.0 ? (french() ? "\xE2\x88\x92inf" : "-inf") : (plus ? "+inf" : "inf"));
        return;
    }
    // The largest finite double has 309 digits before the point; with a sign, the point and 17
    // decimals that makes 328 characters, so 400 bytes hold any result.
    std::array<char, 400> tmp{};
    // A negative precision is an error to fmt, so it is raised to 0 before formatting.
    const int d = std::clamp(decimals, 0, 17);
    const auto r = plus ? fmt::format_to_n(tmp.data(), tmp.size(), "{:+.{}f}", v, d)
                        : fmt::format_to_n(tmp.data(), tmp.size(), "{:.{}f}", v, d);
    std::string_view text(tmp.data(), std::min(r.size, tmp.size()));
    if (!french()) {
        append(text);
        return;
    }
    // The number's own French typography: its minus is U+2212 and its one point, between two
    // digits, a comma.
    if (!text.empty() && text.front() == '-') {
        append(kMinus);
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    // With 0 decimals fmt writes no point and there is nothing to replace. Otherwise the text is
    // split around it: -12.5 has its minus written above, then "12", a comma and "5".
    if (point == std::string_view::npos) {
        append(text);
        return;
    }
    append(text.substr(0, point));
    append(",");
    append(text.substr(point + 1));
}

void ShortText::append_typeset(std::string_view s) {
    if (!french()) {
        append(s);
        return;
    }
    // french_minus over `s`, the text already held counting as what precedes its first
    // character; the neighbours are always those of the input.
    char before = size_ > 0 ? buf_[size_ - 1] : '\0';
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        const char next2 = i + 2 < s.size() ? s[i + 2] : '\0';
        // A point becomes a comma only between two digits: "0.5" turns into "0,5", while the point
        // in "-.5" stays although its minus is replaced.
        if (c == '.' && is_digit(before) && is_digit(next)) {
            append(",");
        } else if (c == '-' && !continues_word(before) &&
                   (is_digit(next) || (next == '.' && is_digit(next2)))) {
            append(kMinus);
        } else {
            append(std::string_view(&s[i], 1));
        }
        before = c;
    }
}

void ShortText::trim_end() {
    while (size_ > 0 && (buf_[size_ - 1] == ' ' || buf_[size_ - 1] == '\t' ||
                         buf_[size_ - 1] == '\n' || buf_[size_ - 1] == '\r'))
        --size_;
}

double curve_value_at(const PlotCurve& curve, const SessionData& session, double t) {
    return nearest_sample_value(curve, session, t);
}

namespace {

// The lap's channel of the curve's channel name; kNoChannel when there is none.
std::size_t lap_channel(const PlotCurve& curve, const SessionData& active, const ComparedLap& lap) {
    // The channel is looked up by name because the same channel may have another index in another
    // session.
    if (!lap.session) return kNoChannel;
    const std::string_view name = curve.channel < active.channels.size()
                                      ? std::string_view(active.channels[curve.channel].name)
                                      : std::string_view();
    return channel_index_exact(*lap.session, name).value_or(kNoChannel);
}

// Compares addresses, not contents: only the active session object itself counts. The index must
// match too, so a lookup that lands on another channel takes the filtered path instead of the
// curve's own values.
bool own_channel(const PlotCurve& curve, const SessionData& active, const ComparedLap& lap,
                 std::size_t channel) {
    return lap.session == &active && channel == curve.channel;
}

}  // namespace

// Works out the lap channel's values afresh on each call unless the channel is the curve's own.
// cached_compared_value takes the same path but keeps them between calls.
std::optional<ComparedValue> compared_lap_value(const PlotCurve& curve, const SessionData& active,
                                                const ComparedLap& lap, double m) {
    const std::size_t idx = lap_channel(curve, active, lap);
    if (idx == kNoChannel) return std::nullopt;
    const Channel& ch = lap.session->channels[idx];
    const std::span<const double> times = channel_time(*lap.session, ch);
    double v = kNaN;
    if (own_channel(curve, active, lap, idx)) {
        v = nearest_sample_value(times, curve_values(curve, active), m);
    } else {
        const CurveValues vals = effective_channel_values(*lap.session, idx, curve.filter);
        v = nearest_sample_value(times, vals.values(), m);
    }
    return ComparedValue{v, lap.color, lap.is_reference};
}

// Entries go by position in `laps`, so the same list must be passed to cached_compared_value
// afterwards. The mapped times are rewritten on each call because the cursor moves, while the
// distance tables stay until their key differs. A lap that changes place fails the key test and
// gets a new table.
void map_compared_laps(ComparedLapCache& cache, std::span<const ComparedLap> laps, double cursor) {
    if (cache.tables.size() != laps.size()) cache.tables.resize(laps.size());
    if (cache.mapped.size() != laps.size()) cache.mapped.resize(laps.size());
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const ComparedLap& lap = laps[i];
        ComparedLapCache::TableEntry& e = cache.tables[i];
        if (lap.cursor_distance && lap.session) {
            const std::optional<std::size_t> d = channel_index_exact(*lap.session, "distance");
            const double* data = d ? lap.session->channels[*d].values.data() : nullptr;
            const std::size_t count = d ? lap.session->channels[*d].values.size() : 0;
            // The distance channel is recognised by the address and length of its values, which
            // spares comparing samples on every frame.
            if (!e.built || e.session != lap.session || e.start != lap.start || e.end != lap.end ||
                e.distance != data || e.distance_count != count) {
                // The key is stored, with built set, before the table is made. If the allocation
                // then fails, later frames see a matching key and do not try again until something
                // in the key changes.
                e = {lap.session, lap.start, lap.end, data, count, true, std::nullopt};
                try {
                    e.table = distance_series(*lap.session, lap.start, lap.end);
                } catch (const std::bad_alloc&) {
                    e.table.reset();  // mapped by time offset
                }
            }
            cache.mapped[i] = source_time_at(lap, cursor, e.table);
        } else {
            // The table entry is left alone here, so a lap that returns to distance mapping with
            // the same key finds its table still usable.
            cache.mapped[i] = source_time_at(lap, cursor, std::nullopt);
        }
    }
}

std::optional<ComparedValue> cached_compared_value(
    ComparedLapCache& cache, std::span<const PlotCurve> curves, std::size_t curve_index,
    const SessionData& active, std::span<const ComparedLap> laps, std::size_t lap_index) {
    const std::size_t cells = curves.size() * laps.size();
    // The cell count alone is not enough: 2 curves by 3 laps and 3 curves by 2 laps both need 6
    // cells but lay them out differently. Hence the lap count is compared too, and clear() before
    // resize() empties the cells that would otherwise keep their old place.
    if (cache.values.size() != cells || cache.lap_count != laps.size()) {
        cache.values.clear();
        cache.values.resize(cells);
        cache.lap_count = laps.size();
    }
    // The last test turns away a lap for which map_compared_laps has not yet produced a time.
    if (curve_index >= curves.size() || lap_index >= laps.size() ||
        lap_index >= cache.mapped.size())
        return std::nullopt;
    const PlotCurve& curve = curves[curve_index];
    const ComparedLap& lap = laps[lap_index];
    const std::size_t idx = lap_channel(curve, active, lap);
    if (idx == kNoChannel) return std::nullopt;
    const Channel& ch = lap.session->channels[idx];
    const std::span<const double> times = channel_time(*lap.session, ch);
    const double m = cache.mapped[lap_index];
    // The curve's own values are read directly and leave the cache cell untouched.
    if (own_channel(curve, active, lap, idx))
        return ComparedValue{nearest_sample_value(times, curve_values(curve, active), m),
                             lap.color, lap.is_reference};
    // Cells run lap by lap within a curve: with 3 laps, curve 1 and lap 2 use cell 1 * 3 + 2 = 5.
    ComparedLapCache::ValuesEntry& e = cache.values[curve_index * laps.size() + lap_index];
    const ComparedLapCache::ValuesKey key{lap.session,
                                          idx,
                                          lap.session->channels.size(),
                                          ch.values.data(),
                                          ch.values.size(),
                                          ch.cal,
                                          ch.filter,
                                          curve.filter,
                                          curve.values_version};
    if (!e.key || !(*e.key == key)) {
        // The reset drops the old values and the own flag, and the key goes in before the work.
        // After a failed allocation the cell therefore stays empty under this key instead of
        // trying again every frame.
        e = {};
        e.key = key;
        try {
            CurveValues vals = effective_channel_values(*lap.session, idx, curve.filter);
            // An owned result was computed for this call, so its vector is moved into the cell
            // without a copy.
            if (vals.owned) {
                e.values = std::move(*vals.owned);
            } else {
                e.own = true;  // read the stored values in place
            }
        } catch (const std::bad_alloc&) {
            e.values.clear();
        }
    }
    // For own, the span is taken anew from the lap channel's stored values on each call; the cell
    // holds no copy of them.
    const std::span<const double> values =
        e.own ? std::span<const double>(ch.values) : std::span<const double>(e.values);
    return ComparedValue{nearest_sample_value(times, values, m), lap.color, lap.is_reference};
}

void append_channel_label(ShortText& out, std::span<const Channel> channels, std::size_t index) {
    const auto [name, unit] = channel_label_parts(channels, index);
    out.append(name);
    if (unit.empty()) return;
    out.append(" [");
    out.append(unit);
    out.append("]");
}

std::string_view instrument_unit(std::span<const Channel> channels, std::size_t index) {
    if (index >= channels.size()) return {};
    return channel_unit(channels[index]);
}

void value_text_into(ShortText& out, double value, std::string_view unit) {
    // Infinities get the dash as well as NaN, and the unit is left out with them.
    if (!std::isfinite(value)) {
        out.append(kDash);
        return;
    }
    out.append_number(value, 3);
    // The blank goes in before the unit is typeset, so the unit's first character is judged as
    // following a blank, not the last digit. With an empty unit it would be left hanging: 12.5
    // gives "12.500 " until trim_end shortens it.
    out.append(" ");
    out.append_typeset(unit);
    out.trim_end();
}

void gg_axis_line_into(ShortText& out, std::span<const Channel> channels, std::size_t index,
                       double value) {
    // The label is put together in its own buffer so that append_typeset sees name and unit as one
    // run with their true neighbours. Unlike value_text_into, this line writes out "NaN" and "inf"
    // for such values.
    ShortText label;
    append_channel_label(label, channels, index);
    out.append_typeset(label.view());
    out.append(" = ");
    out.append_number(value, 3);
}

std::string value_text(double value, std::string_view unit) {
    ShortText t;
    value_text_into(t, value, unit);
    return std::string(t.view());
}

float to_screen_float(double v) {
    // Converting a double beyond the float range is undefined behaviour. The limit lies well below
    // the float maximum of about 3.4e38, which leaves room for later arithmetic; infinities end up
    // at the limit too.
    constexpr double kLimit = 1e30;
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(v, -kLimit, kLimit));
}

double scale_fraction(double v, double lo, double hi) {
    const double f = (v - lo) / (hi - lo);
    // When lo equals hi, v on that point gives 0 / 0 and so 0, while a v above or below gives an
    // infinity that the clamp turns into 1 or 0.
    if (std::isnan(f)) return 0.0;
    return std::clamp(f, 0.0, 1.0);
}

// Needs a positive, finite v, since it takes the logarithm; gg_scale and gg_rings both see to that
// before calling. For 37 the power is 10 and q is 3.7, so the result is 50; 7 gives 10 and 2 stays
// 2.
double nice_number(double v) {
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    const double q = v / p;
    if (q <= 1.0) return p;
    if (q <= 2.0) return p * 2.0;
    if (q <= 5.0) return p * 5.0;
    return p * 10.0;
}

double gg_scale(double gg_max, double m) {
    if (gg_max > 0.0) return gg_max;
    const double a = std::max(m, 0.000001);
    const double v = std::isinf(a) ? 1.0 : nice_number(a);
    // Keeps the scale from dropping under m. With an infinite m the result is infinite as well,
    // and gg_rings then counts no ring.
    return std::max(v, m);
}

GgRings gg_rings(double scale) {
    GgRings r;
    const double third = scale / 3.0;
    r.step = third > 0.0 && std::isfinite(third) ? nice_number(third) : 1.0;
    // For an extremely small scale the power of ten can underflow to 0, and a step of 0 would put
    // all rings on the centre.
    if (!std::isfinite(r.step) || !(r.step > 0.0)) r.step = 1.0;
    r.decimals = scale_decimals(r.step);
    if (!std::isfinite(scale)) return r;  // nothing to space rings on
    // The margin absorbs rounding in the repeated addition. On a scale of 0.6 the step is 0.2, and
    // the third ring sums to slightly more than 0.6, yet it must still count.
    const double bound = scale * 1.0001;
    double ring = r.step;
    while (r.count < GgRings::kMaxRings && std::isfinite(ring) && ring <= bound) {
        ++r.count;
        ring += r.step;
    }
    return r;
}

std::pair<double, double> gg_period(const SessionData& session, bool follow,
                                    const std::optional<std::pair<double, double>>& follow_period) {
    auto [p0, p1] = session_extent(session);
    // A reversed, zero-length or NaN follow period fails this test and the whole extent is kept.
    if (follow && follow_period && follow_period->first < follow_period->second) {
        // A follow period outside the extent leaves the start after the end: extent 0 to 100 with
        // follow 120 to 130 gives (120, 100). refresh_gg_cache then finds no samples and builds an
        // empty cloud.
        p0 = std::max(p0, follow_period->first);
        p1 = std::min(p1, follow_period->second);
    }
    return {p0, p1};
}

std::pair<double, double> bars_period(
    const SessionData& session, bool follow,
    const std::optional<std::pair<double, double>>& follow_period) {
    // The follow period is not cut to the extent here; bar_marks looks only at the samples that
    // fall within it.
    if (follow && follow_period && follow_period->first < follow_period->second)
        return *follow_period;
    return session_extent(session);
}

namespace {

std::span<const double> series_values(const PlotCurve& c, const SessionData& session) {
    if (c.channel >= session.channels.size()) return {};
    return curve_values(c, session);
}

// Works on the bit patterns of the maxima, so a NaN maximum matches itself on the next call, which
// a comparison of doubles would deny.
std::uint64_t gg_fingerprint(const PlotCurve& x, const PlotCurve& y, std::size_t x_count) {
    return static_cast<std::uint64_t>(x_count) ^
           std::bit_cast<std::uint64_t>(x.value_range.second) ^
           std::bit_cast<std::uint64_t>(y.value_range.second);
}

}  // namespace

bool refresh_gg_cache(std::optional<GgCache>& cache, const PlotCurve& x, const PlotCurve& y,
                      const SessionData& session, double p0, double p1) {
    const std::span<const double> xv = series_values(x, session);
    const std::uint64_t fp = gg_fingerprint(x, y, xv.size());
    if (cache && cache->x_channel == x.channel && cache->y_channel == y.channel &&
        cache->period_start == p0 && cache->period_end == p1 && cache->fingerprint == fp &&
        cache->x_version == x.values_version && cache->y_version == y.values_version)
        return false;
    g_clouds.fetch_add(1, std::memory_order_relaxed);
    // Built aside and moved in at the end, which also replaces the kept drawings of the old cloud
    // and trail with fresh ones.
    GgCache c;
    c.x_channel = x.channel;
    c.y_channel = y.channel;
    c.period_start = p0;
    c.period_end = p1;
    c.fingerprint = fp;
    c.x_version = x.values_version;
    c.y_version = y.values_version;
    const std::span<const double> xt = curve_time(x, session);
    const std::span<const double> yv = series_values(y, session);
    const std::span<const double> yt = curve_time(y, session);
    const std::size_t i0 = first_at_or_after(xt, p0);
    const std::size_t i1 = one_past_at_or_before(xt, p1);
    const std::size_t n = i1 > i0 ? i1 - i0 : 0;
    // Integer division thins only from 40000 samples on: 39999 give stride 1 and all are kept,
    // 50000 give stride 2 and 25000 points. The cloud thus stays below 40000 points.
    const std::size_t stride = std::max<std::size_t>(1, n / 20000);
    // Y exists at every X instant once resampled: the end is bounded by both X lists.
    const std::size_t end = std::min({i1, xv.size(), xt.size()});
    try {
        if (!yv.empty() && end > i0) {
            std::vector<double> queries;
            // Division rounded up, matching the loop below: 5 samples at stride 2 need 3 places,
            // for offsets 0, 2 and 4.
            queries.reserve((end - i0 + stride - 1) / stride);
            for (std::size_t i = i0; i < end; i += stride) queries.push_back(xt[i]);
            const std::vector<double> ys = resample_linear(yt, yv, queries);
            c.cloud.reserve(queries.size());
            std::size_t k = 0;
            // Repeats the walk that filled queries, so k pairs each X sample with the Y resampled
            // at its instant. The two loops must keep the same bounds and stride.
            for (std::size_t i = i0; i < end; i += stride, ++k) {
                const double a = xv[i];
                const double b = ys[k];
                if (!std::isfinite(a) || !std::isfinite(b)) continue;
                c.cloud.push_back({to_screen_float(a), to_screen_float(b)});
                // Taken from the doubles, before to_screen_float limits them.
                c.largest = std::max({c.largest, std::abs(a), std::abs(b)});
            }
        }
    } catch (const std::bad_alloc&) {
        c.cloud.clear();
        c.cloud.shrink_to_fit();
        c.largest = 0.0;
    }
    // Reached after a failed allocation too: the empty cloud is stored with its key, so the next
    // call with the same inputs returns false without another attempt.
    cache = std::move(c);
    return true;
}

std::uint64_t gg_clouds_built() { return g_clouds.load(std::memory_order_relaxed); }

BarFill bar_fill(double v, double lo, double hi) {
    // On -5 to 15 the base is 0.25 and a value of 10 gives 0.75. A value of -5 gives 0, so the
    // value end may lie below the base and a bar must be drawn from the smaller to the larger.
    const double base = lo < 0.0 && 0.0 < hi ? 0.0 : lo;
    return {scale_fraction(v, lo, hi), scale_fraction(base, lo, hi)};
}

std::pair<double, double> instrument_range(const PlotCurve& curve) {
    if (curve.y_mode.kind == CurveYMode::Kind::Fixed)
        return padded_range(curve.y_mode.min, curve.y_mode.max);
    return padded_range(curve.value_range.first, curve.value_range.second);
}

std::optional<std::pair<double, double>> bar_marks(PlotCurve& curve, const SessionData& session,
                                                   double p0, double p1) {
    if (curve.channel >= session.channels.size()) return std::nullopt;
    const std::span<const double> times = curve_time(curve, session);
    const std::span<const double> values = curve_values(curve, session);
    const std::size_t j0 = first_at_or_after(times, p0);
    // The time base and the values may differ in length, so the end is held to the samples that
    // have a value.
    const std::size_t j1 = std::min(one_past_at_or_before(times, p1), values.size());
    if (j1 <= j0) return std::nullopt;
    if (curve.pyramid.size() != values.size()) {
        try {
            curve.pyramid.build(values);
        } catch (const std::bad_alloc&) {
            // The range holds at least one sample here, so a cleared pyramid no longer matches the
            // values and the plain scan below does the work without allocating.
            curve.pyramid.clear();
        }
    }
    if (curve.pyramid.size() == values.size()) {
        const MinMaxPyramid::Extremes e = curve.pyramid.query(values, j0, j1);
        if (!e.any_finite) return std::nullopt;
        return std::pair{e.lo_value, e.hi_value};
    }
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (std::size_t j = j0; j < j1; ++j) {
        if (!std::isfinite(values[j])) continue;
        lo = std::min(lo, values[j]);
        hi = std::max(hi, values[j]);
    }
    // With no finite sample lo is still +infinity and hi -infinity, so the comparison fails.
    if (!(lo <= hi)) return std::nullopt;
    return std::pair{lo, hi};
}

GaugeGrid gauge_grid(std::size_t n, float width, float height) {
    GaugeGrid g;
    // Leaves the defaults in place; going on would give 0 rows and divide the height by zero.
    if (n == 0) return g;
    // Finds the smallest column count whose square reaches n, then rounds the rows up: 5 dials
    // take 3 columns and 2 rows.
    std::size_t cols = 1;
    while (cols * cols < n) ++cols;
    g.columns = cols;
    g.rows = (n + cols - 1) / cols;
    g.cell_width = width / static_cast<float>(g.columns);
    g.cell_height = height / static_cast<float>(g.rows);
    // Half the shorter cell side less a margin of 20, but at least 18, even where the cell is too
    // small for it. Cells of 200 by 200 give 80, cells of 60 by 60 give 18 instead of 10.
    g.radius = std::max(std::min(g.cell_width, g.cell_height) / 2.0f - 20.0f, 18.0f);
    g.text_size = std::clamp(g.radius * 0.16f, 9.0f, 12.5f);
    return g;
}

// Runs from 210 degrees at f = 0 through 90 at 0.5 to -30 at 1, the angle falling as the value
// rises. f is not limited here; scale_fraction gives one already held to 0 to 1.
double dial_angle(double f) { return 7.0 * kPi / 6.0 - f * 4.0 * kPi / 3.0; }

ValueSizes value_sizes(std::size_t n, float height) {
    ValueSizes s;
    s.row = n == 0 ? height : height / static_cast<float>(n);
    // The two smaller sizes derive from the clamped value size, not from the row. Three rows on a
    // height of 300 give rows of 100 and a value size of 50; the name, at 17, is held to 16 and
    // the secondary text, at 16, to 15.
    s.value = std::clamp(s.row * 0.5f, 16.0f, 64.0f);
    s.name = std::clamp(s.value * 0.34f, 11.0f, 16.0f);
    s.secondary = std::clamp(s.value * 0.32f, 10.0f, 15.0f);
    return s;
}

void append_datum_delta(ShortText& out, double v, double datum) {
    if (!std::isfinite(v) || !std::isfinite(datum)) return;
    out.append("\xCE\x94");
    // The sign is always written for the difference: 10 against a datum of 12.5 gives -2.500, and
    // equal values give +0.000.
    out.append_number(v - datum, 3, true);
}

void append_lap_value(ShortText& out, std::string_view label, double u) {
    // Tested before the separator is written, so a lap without a value leaves no stray blanks. The
    // blanks also keep the label from being typeset as a continuation of the number before it.
    if (!std::isfinite(u)) return;
    if (!out.empty()) out.append("   ");
    out.append_typeset(label);
    out.append(" : ");
    out.append_number(u, 3);
}
