/*
 * Brings derived data back in line after a fusion run and keeps the workspace file up to date.
 * install_fusion_result replaces the computed channels, has the curves rebound and refits the plot
 * ranges last, so that the ranges are measured on the new channels. workspace_autosave works apart
 * from this, through a store that is made on first use and then shared by way of
 * app.workspace_store.
 */
#include "app/fin_de_trame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/canaux_calcules.hpp"
#include "app/mod.hpp"
#include "app/time_windows.hpp"
#include "plots/plot_curve.hpp"
#include "platform/gui/repaint.hpp"
#include "windows/plot_window.hpp"
#include "session/session.hpp"
#include "session/vchan.hpp"
#include "workspace/workspace_file.hpp"

namespace {

// The smallest and largest finite values a curve shows; NaN for both when it has none.
std::pair<double, double> data_span(const PlotCurve& c, const SessionData& session) {
    // The range starts inverted, so lo > hi at the end means that no finite value was seen; the
    // first finite value sets both bounds.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : curve_values(c, session)) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo > hi) return {std::nan(""), std::nan("")};
    return {lo, hi};
}

}  // namespace

void refit_window_ranges(PlotWindow& w, const SessionData& session) {
    if (w.y_layout.kind == YLayout::SharedFixed) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const PlotCurve& c : w.curves) {
            const auto [a, b] = data_span(c, session);
            if (std::isfinite(a)) lo = std::min(lo, a);
            if (std::isfinite(b)) hi = std::max(hi, b);
        }
        const bool ok = std::isfinite(lo) && std::isfinite(hi) && hi > lo;
        w.y_layout.min = ok ? lo : 0.0;
        w.y_layout.max = ok ? hi : 1.0;
    }
    for (PlotCurve& c : w.curves) {
        if (c.y_mode.kind != CurveYMode::Fixed) continue;
        const auto [lo, hi] = data_span(c, session);
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            c.y_mode.min = 0.0;
            c.y_mode.max = 1.0;
        } else if (hi > lo) {
            c.y_mode.min = lo;
            c.y_mode.max = hi;
        } else {
            // A flat curve gets a margin of 5 % of its magnitude, but at least 0.5: a constant 100
            // is shown from 95 to 105, a constant 2 from 1.5 to 2.5, and a constant 0 still gets a
            // range of non-zero height.
            const double m = std::max(0.05 * std::fabs(lo), 0.5);
            c.y_mode.min = lo - m;
            c.y_mode.max = lo + m;
        }
    }
}

bool install_fusion_result(App& app, std::vector<Channel> outputs) {
    if (!app.data.session || outputs.empty()) return false;
    // Has to be recorded while the old indices still match the old channel list;
    // main_session_changed receives it once the new list is complete.
    const ShownChannels shown = record_shown_channels(app);
    SessionData& session = *app.data.session;
    // Both tests are needed: a channel that merely has the prefix but is not marked computed
    // stays.
    std::erase_if(session.channels,
                  [](const Channel& c) { return c.computed && c.name.starts_with("fused_"); });
    for (Channel& c : outputs) {
        c.computed = true;
        session.channels.push_back(std::move(c));
    }
    if (!app.data.elevation_values.empty())
        upsert_computed_channel(session, "altitude", app.data.elevation_values,
                                app.data.elevation_time, "");
    for (const AlignedChannel& a : app.data.aligned_channels)
        upsert_computed_channel(session, a.name, a.values, a.time, a.unit);
    // Runs after the last insertion, so the virtual channels are worked out with the fused,
    // altitude and aligned ones in place.
    recompute_virtual_channels(session);
    // Every tab, not only the live one: a stashed tab would otherwise keep indices into the
    // channel list as it was before the fused channels moved.
    main_session_changed(app, &shown);
    if (const SessionData* active = app.active_session())
        for (PlotWindow& w : app.workspace.plot_windows) refit_window_ranges(w, *active);
    return true;
}

WorkspaceAutosave& workspace_autosave_store(App& app) {
    if (!app.workspace_store) {
        app.workspace_store = std::make_shared<WorkspaceAutosave>(
            WorkspaceAutosave{WorkspaceStore(layout_path(), app.keyring()), false, {}, {}});
        if (app.settings_in_background)
            app.workspace_store->store.write_in_background([] { platform::request_repaint(); });
        // The store erases the keyring's entry when handed an empty key it has not read.
        auto key = app.workspace_store->store.load_maptiler_key();
        if (key && app.options_ui.maptiler_key.empty()) app.options_ui.maptiler_key = *key;
        for (StatusNote& n : app.workspace_store->store.take_notes())
            app.append_status_message(n.text, n.is_error);
    }
    return *app.workspace_store;
}

void workspace_autosave(App& app) {
    if (!app.data.session) return;
    WorkspaceAutosave& autosave = workspace_autosave_store(app);
    WorkspaceStore& store = autosave.store;
    store.poll();
    // Only the snapshot and the write are held back after a failed restore; the store is still
    // polled and its notes still reach the status messages.
    if (!autosave.restore_failed) {
        app_layout_snapshot(app, autosave.state, autosave.snapshot);
        store.autosave(autosave.snapshot, app.options_ui.maptiler_key);
    }
    for (StatusNote& n : store.take_notes()) app.append_status_message(n.text, n.is_error);
}
