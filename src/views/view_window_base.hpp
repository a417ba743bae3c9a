// What a plot window holds for the views on top of what the plot modules keep
// (plots/plot_window_base.hpp): the X curves, the settings of the table, histogram, spectrum
// and XYZ windows, the linked period they follow, and each view's caches and state between
// frames. The reports and the window record (windows/plot_window.hpp) build on it.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "plots/kept_drawing.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_window_base.hpp"
#include "views/histogram.hpp"
#include "views/spectre.hpp"
#include "views/view_records.hpp"
#include "views/vues3d.hpp"
#include "views/xy_window.hpp"

struct ViewWindowBase : PlotWindowBase {
    // ---- settings ----
    std::vector<PlotCurve> xy_x_curves;  // X curves of X/Y and XYZ windows
    OSTRALE_WINDOW_KIND_SETTINGS(OSTRALE_DECLARE_SETTING)

    // ---- runtime, never saved ----
    bool fit_requested = false;
    std::optional<std::pair<double, double>> follow_period;
    XyState xy;  // the X/Y window's selection, zoom history and caches
    std::optional<XyzCache> xyz_cache;  // the XYZ window's point cloud
    std::size_t front_curve = 0;        // the 3D time view's front curve, modulo the visible count
    Time3dTexts time3d_texts;           // the 3D time view's texts for its last state
    std::vector<KeptDrawing> time3d_drawn;  // the 3D time view's curve lines, one per plane
    // The PSD and rainfall windows' per-curve spectra, in curve order; emptied whenever the
    // curves are rebound to a session (a texture goes with its entry).
    std::vector<PsdCacheEntry> psd_cache;
    std::vector<RainfallCacheEntry> rainfall_cache;
    std::optional<bool> psd_db_drawn;  // the scale of the PSD's last frame; a change refits it
    std::size_t psd_lines_drawn = 0;   // the PSD's lines of the last frame; a change refits it
    // The numeric table: keep the cursor row in view, and the cursor row of the last frame.
    bool table_follow = true;
    std::optional<std::size_t> table_last_row;
    std::vector<HistogramCacheEntry> histogram_cache;  // one entry per curve, in curve order
};
