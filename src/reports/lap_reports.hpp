// The lap report, the session summary and the lap trend without drawing: which laps a report
// covers, the best lap and best sectors, the trend's values, bounds and geometry, and the texts
// each window keeps between frames so that a steady frame computes and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/data.hpp"
#include "laps/lap_stats.hpp"
#include "laps/laps.hpp"
#include "plots/curve_records.hpp"
#include "session/session.hpp"

// The rows of a lap report or the laps of a summary: the window's laps when there are any, else
// `whole` set to one lap (number 1, not a standing start) over the session's common time base.
// None when there are no laps and the time base is empty or its last time is not above its first.
std::optional<std::span<const Lap>> lap_report_rows(std::span<const Lap> laps,
                                                    const SessionData& session, Lap& whole);

// What every report says, in the current language, when laps are defined but none is timed
// (is_timed_lap): "Aucun tour complet : pas de meilleur tour." / "No full lap: no best lap.".
std::string_view no_full_lap_text();

// Laps are defined and none of them is a timed lap with a duration (fastest_timed_lap): no report
// names a best lap.
bool lacks_timed_lap(std::span<const Lap> laps, std::size_t lap_count);

// The best row: the fastest timed lap of the rows (fastest_timed_lap against `lap_count`, the
// main session's lap count). None with fewer than two rows.
std::optional<std::size_t> best_lap_row(std::span<const Lap> rows, std::size_t lap_count);

// The number of sector columns: the longest sector list, 0 when that is below 2.
std::size_t sector_column_count(std::span<const std::vector<double>> sector_times);

// For each sector column, the index of the list holding its smallest finite entry (IEEE total
// order, so -0 sorts below +0; the earliest of equal entries), among the lists of the timed rows
// (list i belongs to row i); none when no such list has a finite entry there.
std::vector<std::optional<std::size_t>> best_sector_rows(
    std::span<const std::vector<double>> sector_times, std::size_t columns,
    std::span<const Lap> rows, std::size_t lap_count);

// The session summary's figures: lap_statistics over every lap, where only the timed laps bring
// their time and their sectors (the others count in `lap_count` only); the whole-file lap (no
// laps defined) counts as it is.
LapStatistics summary_statistics(std::span<const Lap> laps, std::size_t lap_count, bool whole_file,
                                 std::span<const std::vector<double>> sector_times,
                                 double keep_pct);

// The trend's value of one lap: its max, min, mean, or max - min.
double trend_value(TrendStat stat, const LapStat& s);

// The value span of a trend series: (lo, hi) of its finite values when hi > lo; lo ± max(5 % of
// |lo|, 0.5) when they are equal; (0, 1) when none is finite.
std::pair<double, double> trend_bounds(std::span<const double> values);

// The plot area of the trend, in screen points.
struct TrendArea {
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float bottom() const { return top + height; }
};
struct TrendPoint {
    float x = 0.0f, y = 0.0f;
};

// The screen points of one series over `n` lap slots, laps with a non-finite value left out;
// written into `out` (cleared first).
void trend_points(std::span<const double> values, std::pair<double, double> bounds,
                  const TrendArea& area, std::size_t n, std::vector<TrendPoint>& out);

// The lap slot under the pointer's x: the nearest slot centre, clamped to [0, n - 1] (n > 0).
std::size_t trend_hovered_lap(float x, const TrendArea& area, std::size_t n);

// Every how many laps an axis label is written: max(n / 12, 1).
std::size_t trend_label_step(std::size_t n);

// The statistic's name in the menu and the text lines ("max", "min", "moy"/"avg",
// "étendue"/"range"), in the current language.
std::string_view trend_stat_name(TrendStat stat);

// The label of a curve's channel: "{name} [{unit}]", the name alone without a unit, empty when
// the index is outside the session's channels.
std::string curve_channel_label(const SessionData& session, std::size_t channel);

// The best lap's top speed and average: the largest finite speed sample inside the laps (the
// first lap reaching it), none when no lap holds one.
struct TopSpeed {
    double kmh = 0.0;
    std::size_t lap = 0;  // index into the laps
};
std::optional<TopSpeed> top_speed(std::span<const double> times, std::span<const double> kmh,
                                  std::span<const Lap> laps);

// ---- what each window keeps between frames ----

// The texts of the lap report's table, rebuilt when `key` changes.
struct LapReportView {
    struct Row {
        double start = 0.0, end = 0.0;
        std::string lap, start_text, time_text;
        std::vector<std::string> sectors;
        std::vector<bool> best_sector;
        std::vector<std::string> stats;  // per curve: min, max, mean
        bool best = false;
    };
    bool filled = false;
    std::uint64_t key = 0;
    bool whole_file = false;
    bool no_full_lap = false;  // laps but no timed lap: no best row, the note instead
    std::size_t sectors = 0;
    std::vector<std::string> headers;  // per curve
    std::vector<Row> rows;
};

// One row of the session summary.
struct SummaryRow {
    std::string label;
    std::string value;
    bool highlighted = false;
    std::string_view hover;
};

// The session summary's rows and the inputs they were made from; they stand until one of these
// changes.
struct SessionSummaryView {
    bool filled = false;
    // The inputs.
    std::vector<Lap> laps;
    std::uint64_t lap_count = 0;  // the main session's, which says which laps are timed
    std::vector<std::vector<double>> sector_times;
    std::uint64_t keep_bits = 0;
    const SessionData* session = nullptr;
    std::uint64_t values_version = 0;
    std::uint8_t lang = 0;
    // The rows.
    bool no_data = false;
    std::size_t kept_count = 0;
    std::string count_text;
    std::vector<SummaryRow> rows;
    std::vector<SummaryRow> sector_rows;  // empty: no best-sector block
    bool speeds = false;
    std::vector<SummaryRow> speed_rows;
};

// The trend's laps (the timed ones), series values and text lines, and reused buffers.
struct TrendView {
    std::vector<Lap> laps;  // refilled every frame into the same storage
    std::uint64_t key = 0;
    bool filled = false;
    std::vector<std::vector<double>> values;  // per series, per lap
    std::vector<std::pair<double, double>> bounds;
    std::uint64_t lines_key = 0;
    bool lines_filled = false;
    std::vector<std::string> lines;  // the lap line, then one per series
    std::vector<TrendPoint> points;
};

struct LapReportsState {
    LapReportView report;
    SessionSummaryView summary;
    TrendView trend;
};
