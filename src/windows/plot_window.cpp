// The plot window record: new windows, their titles, the constructors of the new-window menu,
// the channel drop rule, the per-kind dispatch and the shared time-range operation.
#include "windows/plot_window.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "session/session.hpp"

PlotWindow new_plot_window(std::uint64_t id, std::string title, std::vector<PlotCurve> curves,
                           YLayout y_layout) {
    PlotWindow w;
    w.id = id;
    w.title = std::move(title);
    w.curves = std::move(curves);
    w.y_layout = y_layout;
    return w;
}

// The name is looked up in the current language at each call. A window keeps the title text built
// from it, so a later language switch does not by itself rename windows already made.
std::string_view plot_kind_title_name(PlotKind kind) {
    const Bilingual& name = window_kind(kind).name;
    return tr(name.fr, name.en);
}

// Name "Time graph" with n = 3 gives "Time graph — #3".
std::string plot_window_title(std::string_view name, std::uint64_t n) {
    return rfmt("{} \u2014 #{}", name, n);
}

namespace {

// Builds, numbers and appends one window; nothing without a main session.
void add_window(PlotWindowHost& host, PlotKind kind, std::string_view name) {
    // All three pointers start null in the host, so each is tested. Leaving here also leaves the
    // counter untouched.
    if (!host.main_session || !host.live || !host.window_counter) return;
    const SessionData& session = *host.main_session;
    std::vector<PlotCurve> curves;
    // Both channels are needed: with only one of them the window starts empty. The order matters
    // as well, because drop_channel later replaces curves[1], which here is acc_x, and keeps acc_y
    // in front.
    if (kind == PlotKind::Gg) {
        const auto lat = find_channel(session, "acc_y");
        const auto lon = find_channel(session, "acc_x");
        if (lat && lon) {
            curves.push_back(new_curve(*lat, host.series[0]));
            curves.push_back(new_curve(*lon, host.series[1]));
            for (PlotCurve& c : curves) refresh_curve_values(c, session);
        }
    }
    // One number serves as both id and title number. With the counter at 4, the window gets id 4
    // and "#4", and the counter ends at 5.
    const std::uint64_t n = *host.window_counter;
    PlotWindow w = new_plot_window(n, plot_window_title(name, n), std::move(curves),
                                   YLayout{YLayout::Overlay});
    w.kind = kind;
    // Appending may reallocate the vector, so pointers and references to live windows must not be
    // held across this call. The counter moves on only once the window is in.
    host.live->push_back(std::move(w));
    *host.window_counter += 1;
}

void add_named_kind(PlotWindowHost& host, PlotKind kind) {
    add_window(host, kind, plot_kind_title_name(kind));
}

}  // namespace

void new_time_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Time); }
void new_xy_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Xy); }
void new_table_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Table); }
void new_histogram_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Histogram); }
void new_psd_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Psd); }
void new_rainfall_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Rainfall); }
void new_xyz_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Xyz); }
void new_gg_window(PlotWindowHost& host) { add_named_kind(host, PlotKind::Gg); }

// The name only changes the title; the starting curves still follow from the kind.
void new_window_of_kind(PlotWindowHost& host, PlotKind kind, std::string_view name) {
    add_window(host, kind, name);
}

bool drop_channel(PlotWindow& window, const SessionData& session, std::size_t channel,
                  const std::array<Rgba, 8>& series) {
    // Only Y curves are compared, so a channel that serves as the X curve can still be dropped as
    // a Y curve.
    for (const PlotCurve& c : window.curves)
        if (c.channel == channel) return false;
    // Counted before the new curve goes in: 7 curves and 2 X curves give 9 % 8 = 1.
    const std::size_t colour = (window.curves.size() + window.xy_x_curves.size()) % 8;
    PlotCurve curve = new_curve(channel, series[colour]);
    // Must come before the curve is placed, since settle_added_curve reads its value range.
    refresh_curve_values(curve, session);
    const bool xy = window.kind == PlotKind::Xy || window.kind == PlotKind::Xyz;
    // The missing X curve is filled first. In an empty XYZ window the first drop becomes X, the
    // next two are appended as Y, and later ones replace curves[1].
    if (xy && window.xy_x_curves.empty()) {
        window.xy_x_curves.clear();
        window.xy_x_curves.push_back(std::move(curve));
    } else if ((window.kind == PlotKind::Xyz || window.kind == PlotKind::Gg) &&
               window.curves.size() >= 2) {
        window.curves[1] = std::move(curve);
    } else {
        window.curves.push_back(std::move(curve));
        settle_added_curve(window, window.curves.size() - 1);
    }
    return true;
}

void settle_added_curve(PlotWindow& w, std::size_t index) {
    if (w.kind != PlotKind::Time || w.y_layout.kind != YLayout::SharedFixed ||
        index >= w.curves.size())
        return;
    const double lo = w.y_layout.min, hi = w.y_layout.max;
    const auto [a, b] = w.curves[index].value_range;
    // A range without finite ends cannot be compared with the scale, so the layout stays.
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    // Allows for rounding at the ends: a scale from 0 to 200 tolerates 2e-7, and a span below 1
    // tolerates 1e-9.
    const double tolerance = 1e-9 * std::max(std::abs(hi - lo), 1.0);
    if (a >= lo - tolerance && b <= hi + tolerance) return;
    // The shared limits vanish with the layout change below, so the other curves take them over
    // first. A curve that already has its own fixed range keeps it.
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        CurveYMode& m = w.curves[i].y_mode;
        if (i != index && m.kind != CurveYMode::Fixed) m = CurveYMode{CurveYMode::Fixed, lo, hi};
    }
    constexpr std::size_t kMaxAreas = 10;
    // The existing area is written out first, so that the append below yields a second area and
    // not the first.
    if (w.area_heights.empty()) w.area_heights = {1.0f};
    if (w.area_heights.size() < kMaxAreas) {
        // The new area gets the mean of the present heights, each counted as at least 0.05:
        // heights 3 and 1 give 2. The stored heights do not change.
        float sum = 0.0f;
        for (const float h : w.area_heights) sum += std::max(h, 0.05f);
        w.area_heights.push_back(sum / static_cast<float>(w.area_heights.size()));
    }
    // Areas count from 0: two heights put the curve in area 1, ten in area 9.
    w.curves[index].area = std::min(w.area_heights.size(), kMaxAreas) - 1;
    w.y_layout = YLayout{YLayout::Overlay};
}

DrawDispatch draw_dispatch(const PlotWindow& window) {
    const WindowKindRow& row = window_kind(window.kind);
    return window.fx3d ? row.draw_fx3d : row.draw;
}

void set_time_windows_x_range(std::span<PlotWindow> live, double& cursor_time, double t0,
                              double t1) {
    // Equal or reversed bounds fail this test, and so does a bound that is not a number; the
    // windows then keep their ranges and history.
    if (t0 < t1) {
        for (PlotWindow& w : live) {
            if (w.kind != PlotKind::Time) continue;
            // x_range still holds the old range here, because the new one is only left as a
            // request.
            record_zoom(w, w.x_range);
            w.range_request = std::pair<double, double>{t0, t1};
        }
    }
    // The shared cursor never takes a value that is not a number.
    if (std::isfinite(t0)) cursor_time = t0;
}

// ---- operations over whole windows ----

void rebind_all_curves(const SessionData* active, std::span<PlotWindow> live,
                       std::span<std::vector<PlotWindow>> other_tabs) {
    if (!active) return;
    auto rebind = [&](PlotWindow& w) {
        for (PlotCurve& c : w.curves) refresh_curve_values(c, *active);
        for (PlotCurve& c : w.xy_x_curves) refresh_curve_values(c, *active);
        // These caches hold results of the earlier curve values, so they are emptied along with
        // the refresh.
        w.psd_cache.clear();
        w.rainfall_cache.clear();
    };
    for (PlotWindow& w : live) rebind(w);
    for (auto& tab : other_tabs)
        for (PlotWindow& w : tab) rebind(w);
}

bool curves_need_refill(const PlotWindow& window, const SessionData& session) {
    if (!window_kind(window.kind).reduces_curves) return false;
    return window_points_out_of_date(window, session);
}

void refill_out_of_date_windows(std::span<PlotWindow> windows, const SessionData& session) {
    std::vector<PlotWindow*> todo;
    // A closed window is passed over even when out of date; it is tested again on the next call
    // after it reopens.
    for (PlotWindow& w : windows)
        if (w.open && curves_need_refill(w, session)) todo.push_back(&w);
    if (todo.size() == 1) {
        refill_window_points(*todo.front(), session);
        return;
    }
    std::vector<std::jthread> workers;
    workers.reserve(todo.size());
    // Each worker changes only its own window and shares the session read-only. The pointers and
    // the session reference stay valid because the threads are joined before this function
    // returns.
    for (PlotWindow* w : todo) {
        try {
            workers.emplace_back([w, &session] { refill_window_points(*w, session); });
        } catch (const std::system_error&) {
            refill_window_points(*w, session);  // no thread to be had: this one does it
        }
    }
    // The jthreads join as they leave scope.
}

WindowRequests take_window_requests(std::span<PlotWindow> windows) {
    WindowRequests out;
    for (PlotWindow& w : windows) {
        // The exchange empties each request as it is read, so it is delivered once. Results follow
        // the order of the windows.
        if (auto e = std::exchange(w.pending_cal, std::nullopt)) out.calibrations.push_back(*e);
        if (auto t = std::exchange(w.cut_request, std::nullopt)) out.cuts.push_back(*t);
        if (auto m = std::exchange(w.status_request, std::nullopt))
            out.status_texts.push_back(std::move(*m));
    }
    return out;
}
