// The reports' rows, best marks and trend geometry.
#include "reports/lap_reports.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "base/i18n.hpp"

// Works out what the lap report, summary and trend show, without drawing any of it. Callers first
// settle which laps to cover, falling back on one lap over the whole time base, then pass those
// rows with their sector lists to the best-mark and statistics functions, where list i belongs to
// row i. For the trend, each lap gives one value, the values give bounds, and the bounds with the
// plot area give points. Nothing is kept between calls; results go back by value or into storage
// the caller owns.
std::optional<std::span<const Lap>> lap_report_rows(std::span<const Lap> laps,
                                                    const SessionData& session, Lap& whole) {
    if (!laps.empty()) return laps;
    const TimeBase& t = session.time;
    // Written as a negated "greater than" so that a first or last time that is NaN is refused too.
    if (t.empty() || !(t[t.size() - 1] > t[0])) return std::nullopt;
    whole = Lap{1, t[0], t[t.size() - 1], false};
    // The span points at the caller's `whole`, which must outlive it and stay unchanged while the
    // rows are in use.
    return std::span<const Lap>(&whole, 1);
}

std::string_view no_full_lap_text() {
    return tr("Aucun tour complet : pas de meilleur tour.", "No full lap: no best lap.");
}

bool lacks_timed_lap(std::span<const Lap> laps, std::size_t lap_count) {
    return !laps.empty() && !fastest_timed_lap(laps, lap_count);
}

std::optional<std::size_t> best_lap_row(std::span<const Lap> rows, std::size_t lap_count) {
    if (rows.size() < 2) return std::nullopt;
    return fastest_timed_lap(rows, lap_count);
}

std::size_t sector_column_count(std::span<const std::vector<double>> sector_times) {
    std::size_t s = 0;
    for (const auto& list : sector_times) s = std::max(s, list.size());
    // Lists of 3, 1 and 0 sectors give 3 columns; lists of one sector each give none.
    return s < 2 ? 0 : s;
}

std::vector<std::optional<std::size_t>> best_sector_rows(
    std::span<const std::vector<double>> sector_times, std::size_t columns,
    std::span<const Lap> rows, std::size_t lap_count) {
    std::vector<std::optional<std::size_t>> best(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        // Surplus lists or rows on either side are ignored, so both indexes stay in range.
        for (std::size_t row = 0; row < sector_times.size() && row < rows.size(); ++row) {
            if (!is_timed_lap(rows[row], lap_count)) continue;
            const auto& list = sector_times[row];
            if (list.size() <= i || !std::isfinite(list[i])) continue;
            // best[i] is set only from a list with a finite entry in column i, so reading it back
            // is in range. The strict comparison keeps the earlier row: 31.2, 30.9, 30.9 gives row
            // 1.
            if (!best[i] || std::strong_order(list[i], sector_times[*best[i]][i]) < 0)
                best[i] = row;
        }
    }
    return best;
}

LapStatistics summary_statistics(std::span<const Lap> laps, std::size_t lap_count, bool whole_file,
                                 std::span<const std::vector<double>> sector_times,
                                 double keep_pct) {
    std::vector<double> times;
    std::vector<std::uint64_t> numbers;
    std::vector<std::vector<double>> sectors;
    times.reserve(laps.size());
    numbers.reserve(laps.size());
    sectors.reserve(laps.size());
    // Each lap adds one entry to all three lists, counted or not, so index i means the same lap in
    // each.
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const Lap& l = laps[i];
        const bool counted = whole_file || is_timed_lap(l, lap_count);
        // A time that is not a number is no lap time for the statistics.
        times.push_back(counted ? l.end - l.start : std::numeric_limits<double>::quiet_NaN());
        numbers.push_back(l.number);
        sectors.push_back(counted && i < sector_times.size() ? sector_times[i]
                                                             : std::vector<double>{});
    }
    return lap_statistics(times, numbers, sectors, keep_pct);
}

double trend_value(TrendStat stat, const LapStat& s) {
    switch (stat) {
        case TrendStat::Max:
            return s.max;
        case TrendStat::Min:
            return s.min;
        case TrendStat::Avg:
            return s.mean;
        case TrendStat::Range:
            return s.max - s.min;
    }
    return s.max;
}

std::pair<double, double> trend_bounds(std::span<const double> values) {
    double lo = std::numeric_limits<double>::infinity();
    // Starting from reversed infinities lets the first finite value replace both ends.
    double hi = -lo;
    bool any = false;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        any = true;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!any) return {0.0, 1.0};
    if (hi > lo) return {lo, hi};
    // Equal values still need a span above zero, because trend_points divides by it. All at 100
    // gives (95, 105); all at 2 gives (1.5, 2.5).
    const double d = std::max(0.05 * std::abs(lo), 0.5);
    return {lo - d, lo + d};
}

void trend_points(std::span<const double> values, std::pair<double, double> bounds,
                  const TrendArea& area, std::size_t n, std::vector<TrendPoint>& out) {
    out.clear();
    if (n == 0) return;
    const auto [e, f] = bounds;
    const double w = area.width;
    const double h = area.height;
    for (std::size_t j = 0; j < values.size() && j < n; ++j) {
        const double v = values[j];
        if (!std::isfinite(v)) continue;
        // Points sit at slot centres: with left 0, width 300 and n 3, laps 0, 1 and 2 fall at 50,
        // 150 and 250.
        const double x = area.left + (static_cast<double>(j) + 0.5) * w / static_cast<double>(n);
        // Screen y grows downwards, so the lower bound lands on the area's bottom and the upper
        // bound on its top.
        const double y = area.bottom() - h * (v - e) / (f - e);
        out.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
}

std::size_t trend_hovered_lap(float x, const TrendArea& area, std::size_t n) {
    if (n == 0) return 0;
    const double nd = static_cast<double>(n);
    // Inverse of the slot centre in trend_points: with left 0, width 300 and n 3, x = 140 gives
    // 0.9, which rounds to lap 1. An area without width gives lap 0.
    const double at = area.width > 0.0f ? nd * (x - area.left) / area.width - 0.5 : 0.0;
    const double r = std::round(std::clamp(at, 0.0, nd - 1.0));
    return static_cast<std::size_t>(r);
}

// The division rounds down: 40 laps give a label every 3, and 5 laps give 0, raised to 1 so that
// the step is never zero.
std::size_t trend_label_step(std::size_t n) { return std::max<std::size_t>(n / 12, 1); }

std::string_view trend_stat_name(TrendStat stat) {
    switch (stat) {
        case TrendStat::Max:
            return "max";
        case TrendStat::Min:
            return "min";
        case TrendStat::Avg:
            return tr("moy", "avg");
        case TrendStat::Range:
            return tr("étendue", "range");
    }
    return "max";
}

std::string curve_channel_label(const SessionData& session, std::size_t channel) {
    if (channel >= session.channels.size()) return {};
    const Channel& c = session.channels[channel];
    const std::string_view unit = channel_unit(c);
    if (unit.empty()) return c.name;
    std::string out = c.name;
    out += " [";
    out += unit;
    out += ']';
    return out;
}

// `times` must be ascending for the binary searches, and kmh[i] is the speed at times[i]; the
// longer of the two is cut to the other's length.
std::optional<TopSpeed> top_speed(std::span<const double> times, std::span<const double> kmh,
                                  std::span<const Lap> laps) {
    std::optional<TopSpeed> best;
    const std::size_t n = std::min(times.size(), kmh.size());
    const auto* begin = times.data();
    for (std::size_t lap = 0; lap < laps.size(); ++lap) {
        const std::size_t first =
            static_cast<std::size_t>(std::lower_bound(begin, begin + n, laps[lap].start) - begin);
        const std::size_t past =
            static_cast<std::size_t>(std::upper_bound(begin, begin + n, laps[lap].end) - begin);
        for (std::size_t i = first; i < past; ++i) {
            const double v = kmh[i];
            if (!std::isfinite(v)) continue;
            // Both ends of a lap are inclusive, so a sample on a shared boundary is looked at for
            // both laps; the strict comparison leaves it with the earlier one.
            if (!best || v > best->kmh) best = TopSpeed{v, lap};
        }
    }
    return best;
}
