// Laps compared along the distance driven, without drawing: which laps the delta and corner
// reports show, their GPS paths, the cutting of the reference lap into segments (split lines,
// corners or fixed steps), the time each lap takes to reach every segment end, and the rows of
// both reports with the keys that tell when they must be made again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "laps/compared_lap.hpp"
#include "laps/corners.hpp"
#include "session/data.hpp"
#include "signal/fusion_records.hpp"
#include "laps/laps.hpp"
#include "plots/curve_records.hpp"

using ReportColour = std::array<std::uint8_t, 4>;

// One lap shown by a report, on the time base of the session it belongs to.
struct ReportLap {
    std::string name;  // the source of the lap's session
    std::string label;
    double start = 0.0;
    double end = 0.0;
    ReportColour colour{0, 0, 0, 255};

    friend bool operator==(const ReportLap&, const ReportLap&) = default;
};

// One segment of the reference lap, metres along its path from its start.
struct LapSegment {
    std::string label;
    double start_m = 0.0;
    double end_m = 0.0;

    friend bool operator==(const LapSegment&, const LapSegment&) = default;
};

// The two palette colours the report laps take: the current lap's and the best lap's.
struct ReportLapColours {
    ReportColour accent{0, 0, 0, 255};
    ReportColour secondary{0, 0, 0, 255};
};

// The laps a report shows: the compared laps when there are any; else the lap under the cursor
// (the first containing it, else the first lap) and, with `add_best`, the fastest other timed lap
// (fastest_timed_lap against `lap_count`, the main session's lap count) labelled "Lap N (best)";
// else, without laps, the whole file ("File") when its time base spans some time. Writes into
// `out`, reusing its strings, so a steady frame allocates nothing.
void report_laps_into(std::vector<ReportLap>& out, std::span<const Lap> laps, std::size_t lap_count,
                      const SessionData& session, std::span<const ComparedLap> compared,
                      bool add_best, double cursor_time, const ReportLapColours& colours);
std::vector<ReportLap> report_laps(std::span<const Lap> laps, std::size_t lap_count,
                                   const SessionData& session,
                                   std::span<const ComparedLap> compared, bool add_best,
                                   double cursor_time, const ReportLapColours& colours);

// The session report lap i belongs to: compared lap i's while there is one, else the main one.
const SessionData& report_lap_session(std::size_t i, std::span<const ComparedLap> compared,
                                      const SessionData& session);

// The GPS path of every report lap, same order; each read on its own session's position
// channels (resolve_position_source of that session). None where lap_path_metres gives none.
std::vector<std::optional<LapPath>> report_lap_paths(std::span<const ReportLap> laps,
                                                     std::span<const ComparedLap> compared,
                                                     const SessionData& session);

struct DistanceReportScratch;

// report_lap_paths into the scratch's paths and has_path.
void report_lap_paths_into(DistanceReportScratch& scratch, std::span<const ReportLap> laps,
                           std::span<const ComparedLap> compared, const SessionData& session);

// The distances along `path` of the split lines first crossed strictly inside (start, end), on
// the track of the `lat`/`lon` channels, ascending.
std::vector<double> split_distances(const SessionData& session, const LapPath& path,
                                    std::span<const Seg> lines, std::string_view lat,
                                    std::string_view lon, double start, double end);

// At most this many segments in Step mode, whatever the path length.
inline constexpr std::size_t kMaxStepSegments = 10000;

// The segments of a lap of `lap_length_m` metres (none when it is not above 1 m): cut at the
// split distances (S1, S2 …), at the corner exits ("T3 G") or every `step_m` metres (raised to
// 10, "200 m"), the remainder above 1 m as a last segment ("S{n}" or "fin").
std::vector<LapSegment> build_segments(std::span<const Corner> corners,
                                       std::span<const double> split_distances, SegMode mode,
                                       double lap_length_m, double step_m);
// The same into `out` (replaced), its records kept in `spare` while they are not needed (base/
// kept.hpp).
void build_segments_into(std::vector<LapSegment>& out, std::vector<LapSegment>& spare,
                         std::span<const Corner> corners, std::span<const double> split_distances,
                         SegMode mode, double lap_length_m, double step_m);

// 0, then for every segment the time from the path's start to its end on that path; NaN for an
// end more than 1 m past the path's end.
std::vector<double> boundary_times(const LapPath& path, std::span<const LapSegment> segments);
void boundary_times_into(std::vector<double>& out, const LapPath& path,
                         std::span<const LapSegment> segments);

// ---- delta report ----

struct DeltaRow {
    std::pair<double, double> span{0.0, 0.0};  // the segment on the reference lap, s
    std::string label;
    // (segment delta, cumulative delta) per report lap other than the reference, s.
    std::vector<std::pair<double, double>> cells;
    double ref_time = 0.0;
};

struct DeltaTable {
    std::vector<DeltaRow> rows;
    double total = 0.0;         // sum of the finite reference times
    std::size_t reference = 0;  // index of the reference among the report laps
};

// The rows of the delta report for these laps; no rows without a path or without segments.
DeltaTable delta_table(std::span<const ReportLap> laps, std::span<const ComparedLap> compared,
                       const SessionData& session, std::span<const Seg> split_lines, SegMode mode,
                       double step_m, const CornerConfig& corner_cfg);
// The same into `table` (replaced, its rows' storage reused), working in `scratch`.
void delta_table_into(DeltaTable& table, std::span<const ReportLap> laps,
                      std::span<const ComparedLap> compared, const SessionData& session,
                      std::span<const Seg> split_lines, SegMode mode, double step_m,
                      const CornerConfig& corner_cfg, DistanceReportScratch& scratch);

// What the delta rows were made from; equal only when every float is equal (NaN never is).
struct DeltaKey {
    std::vector<ReportLap> laps;
    std::vector<Seg> split_lines;
    double step_m = 0.0;
    CornerConfig corner_cfg;
    SegMode mode = SegMode::Sectors;
    std::uint64_t values_version = 0;  // the session-wide values counter

    friend bool operator==(const DeltaKey&, const DeltaKey&) = default;
};

// ---- corner report ----

// One lap through one corner of the corner report.
struct CornerReportRow {
    CornerMetrics metrics;
    std::optional<double> delta;  // none on the corner's reference row
    std::string label;
    ReportColour colour{0, 0, 0, 255};
    Corner corner;
    bool first_of_corner = false;
};

// The corners of the first report lap with a path, each with one row per report lap whose path
// reaches the corner's exit; the first of them is the corner's reference.
std::vector<CornerReportRow> corner_report_rows(std::span<const ReportLap> laps,
                                                std::span<const ComparedLap> compared,
                                                const SessionData& session,
                                                const CornerConfig& corner_cfg);
// The same into `rows` (replaced, their labels' storage reused), working in `scratch`.
void corner_report_rows_into(std::vector<CornerReportRow>& rows, std::span<const ReportLap> laps,
                             std::span<const ComparedLap> compared, const SessionData& session,
                             const CornerConfig& corner_cfg, DistanceReportScratch& scratch);

// What the delta and corner reports work in while they make their rows, kept by a window so
// that making them again (the cursor in another lap, another setting) reuses its storage: the
// track being read, the paths and speeds of the report laps, the corner search, the segments and
// their boundary times. Only meaningful during one call.
struct DistanceReportScratch {
    TimedTrack track;
    const SessionData* track_session = nullptr;  // what `track` was read from in this call
    std::string lat, lng;                        // the position channels of that session
    std::string track_lat, track_lng;
    std::vector<LapPath> paths;  // per report lap
    std::vector<std::uint8_t> has_path;
    std::vector<const SessionData*> speed_sessions;
    std::vector<Series> speeds;  // per speed session
    std::vector<std::uint8_t> has_speed;
    std::vector<std::size_t> speed_of;  // per report lap, its session's speed
    CornerScratch corner;
    std::vector<Corner> corners;
    std::vector<double> splits, crossings;
    std::vector<LapSegment> segments;
    std::vector<std::vector<double>> bounds;  // per report lap
    // Records the last rows no longer needed, with their storage (base/kept.hpp).
    std::vector<LapSegment> spare_segments;
    std::vector<DeltaRow> spare_delta_rows;
    std::vector<CornerReportRow> spare_corner_rows;
};

struct CornerKey {
    std::vector<ReportLap> laps;
    CornerConfig corner_cfg;
    std::uint64_t values_version = 0;

    friend bool operator==(const CornerKey&, const CornerKey&) = default;
};

// ---- what each window keeps between frames ----

// One delta cell's text and colour (0 neutral, 1 gain, 2 loss).
struct DeltaCellText {
    std::string text;
    std::uint8_t tone = 0;
};

// The delta report's rows and their texts, made again when the key or the language changes.
struct DeltaCache {
    bool filled = false;
    DeltaKey key;
    std::uint8_t lang = 0;
    DeltaTable table;
    std::vector<std::string> ref_texts;      // per row
    std::vector<DeltaCellText> cell_texts;   // per row, two per other lap
    std::vector<DeltaCellText> total_cells;  // one per other lap
    std::string total_text;
    std::vector<std::string> headers;  // the reference's "{} (s)", then each other lap's label
    std::vector<ReportLap> scratch;    // this frame's report laps, reused
    DistanceReportScratch work;        // what making the rows works in
    // Records the texts no longer need, with their storage (base/kept.hpp).
    std::vector<std::string> spare_texts;
    std::vector<DeltaCellText> spare_cells;
};

// The corner report's rows and their texts.
struct CornerCache {
    bool filled = false;
    CornerKey key;
    std::uint8_t lang = 0;
    std::vector<CornerReportRow> rows;
    std::vector<std::string> texts;        // per row, kCornerTextColumns texts
    std::vector<std::uint8_t> delta_tone;  // per row: 1 gain, 2 loss, 0 "réf"
    std::vector<std::string> hovers;       // per row
    std::string count_text;
    std::vector<ReportLap> scratch;
    DistanceReportScratch work;
    std::string name;                      // a corner's name, while its texts are written
    std::vector<std::string> spare_texts;  // (base/kept.hpp)
};
inline constexpr std::size_t kCornerTextColumns = 11;

// The text and tone of a delta cell: "{:+.3}" through the French minus, loss above +0.001, gain
// below −0.001, neutral between (inclusive) and for "—".
DeltaCellText delta_cell_text(double v);
void delta_cell_text_into(DeltaCellText& out, double v);

// The corner report's delta cell: "{:+.3}" through the French minus, a loss above 0, else a
// gain (so +0.000 and −0.000 are gains); "réf" (neutral) when absent or not finite.
DeltaCellText corner_delta_text(const std::optional<double>& delta);
// The same text into `text` (replaced, its storage reused); the tone returned.
std::uint8_t corner_delta_text_into(std::string& text, const std::optional<double>& delta);
