#include "app/time_window_requests.hpp"

#include "app/mod.hpp"
#include "laps.hpp"
#include "session.hpp"
#include "time_menus.hpp"
#include "vchan.hpp"

void apply_time_window_requests(App& app) {
    const WindowRequests r = take_window_requests(app.workspace.plot_windows);
    if (!app.data.session) return;
    SessionData& session = *app.data.session;
    bool calibrated = false;
    for (const ChannelCalEdit& e : r.calibrations) {
        calibrated |= apply_channel_cal_edit(session, e);
        if (app.data.cut_session) apply_channel_cal_edit(*app.data.cut_session, e);
    }
    if (calibrated) {
        // A formula reading a calibrated channel changes with it.
        recompute_virtual_channels(session);
        if (app.data.cut_session) recompute_virtual_channels(*app.data.cut_session);
        app.rebind_all_curves();
    }
    bool cut = false;
    for (const double t : r.cuts) cut |= add_manual_cut(app.data.lap_config.manual, t);
    if (cut) {
        const auto [lat, lon] = resolve_position_source(session);
        app.data.laps = compute_laps(session, app.data.lap_config, lat, lon);
        app.data.lap_count = app.data.laps.size();
        app.data.lap_sectors = compute_sector_times(session, app.data.laps, {}, lat, lon);
        app.data.lap_tags.resize(app.data.lap_count, 255);
    }
}
