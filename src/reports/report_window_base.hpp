// What a plot window holds for the reports on top of what the views keep
// (views/view_window_base.hpp): the corner and segment settings, the kept-lap percentage, the
// circuit's split lines, each report's rows and texts between frames, and the zoom it leaves
// for every time window. The window record (windows/plot_window.hpp) builds on it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "formats/lap_config_records.hpp"
#include "laps/corner_records.hpp"
#include "plots/curve_records.hpp"
#include "reports/distance_reports.hpp"
#include "reports/instruments.hpp"
#include "reports/lap_reports.hpp"
#include "views/view_window_base.hpp"

struct ReportWindowBase : ViewWindowBase {
    // ---- settings ----
    CornerConfig corner_cfg{150.0, 25.0, 25.0};
    SegMode seg_mode = SegMode::Sectors;
    double seg_step_m = 200.0;
    double keep_pct = 107.0;

    // ---- runtime, never saved ----
    std::vector<Seg> split_lines;  // of the current circuit
    LapReportsState reports;       // the report kinds' texts and buffers kept between frames
    DeltaCache delta_cache;        // the delta report's rows and texts
    CornerCache corner_cache;      // the corner report's rows and texts
    // The application's values counter, advanced whenever curves are rebound after values change.
    std::uint64_t session_values_version = 0;
    // The G-G diagram's cloud (absent until its first draw), and what the gauges and value
    // windows keep of the compared laps.
    std::optional<GgCache> gg_cache;
    ComparedLapCache compared_cache;
    // A range every time window must zoom to; taken by the application after the windows are
    // drawn.
    std::optional<std::pair<double, double>> zoom_all_request;
};
