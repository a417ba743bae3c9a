// The plot window record: new windows, their titles, the constructors of the new-window menu,
// the channel drop rule, the per-kind dispatch and the shared time-range operation.
#include "windows/plot_window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "laps/lap_stats_source.hpp"
#include "session/session.hpp"

std::size_t window_lap_count(const PlotWindow& window) {
    return std::max<std::size_t>(window.lap_count, window.laps.size());
}

PlotWindow new_plot_window(std::uint64_t id, std::string title, std::vector<PlotCurve> curves,
                           YLayout y_layout) {
    PlotWindow w;
    w.id = id;
    w.title = std::move(title);
    w.curves = std::move(curves);
    w.y_layout = y_layout;
    return w;
}

std::string_view plot_kind_title_name(PlotKind kind) {
    const Bilingual& name = window_kind(kind).name;
    return tr(name.fr, name.en);
}

std::string plot_window_title(std::string_view name, std::uint64_t n) {
    return rfmt("{} \u2014 #{}", name, n);
}

namespace {

// Builds, numbers and appends one window; nothing without a main session.
void add_window(PlotWindowHost& host, PlotKind kind, std::string_view name) {
    if (!host.main_session || !host.live || !host.window_counter) return;
    const SessionData& session = *host.main_session;
    std::vector<PlotCurve> curves;
    if (kind == PlotKind::Gg) {
        const auto lat = find_channel(session, "acc_y");
        const auto lon = find_channel(session, "acc_x");
        if (lat && lon) {
            curves.push_back(new_curve(*lat, host.series[0]));
            curves.push_back(new_curve(*lon, host.series[1]));
            for (PlotCurve& c : curves) refresh_curve_values(c, session);
        }
    }
    const std::uint64_t n = *host.window_counter;
    PlotWindow w = new_plot_window(n, plot_window_title(name, n), std::move(curves),
                                   YLayout{YLayout::Overlay});
    w.kind = kind;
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

void new_window_of_kind(PlotWindowHost& host, PlotKind kind, std::string_view name) {
    add_window(host, kind, name);
}

bool drop_channel(PlotWindow& window, const SessionData& session, std::size_t channel,
                  const std::array<Rgba, 8>& series) {
    for (const PlotCurve& c : window.curves)
        if (c.channel == channel) return false;
    const std::size_t colour = (window.curves.size() + window.xy_x_curves.size()) % 8;
    PlotCurve curve = new_curve(channel, series[colour]);
    refresh_curve_values(curve, session);
    const bool xy = window.kind == PlotKind::Xy || window.kind == PlotKind::Xyz;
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
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    const double tolerance = 1e-9 * std::max(std::abs(hi - lo), 1.0);
    if (a >= lo - tolerance && b <= hi + tolerance) return;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        CurveYMode& m = w.curves[i].y_mode;
        if (i != index && m.kind != CurveYMode::Fixed) m = CurveYMode{CurveYMode::Fixed, lo, hi};
    }
    constexpr std::size_t kMaxAreas = 10;
    if (w.area_heights.empty()) w.area_heights = {1.0f};
    if (w.area_heights.size() < kMaxAreas) {
        float sum = 0.0f;
        for (const float h : w.area_heights) sum += std::max(h, 0.05f);
        w.area_heights.push_back(sum / static_cast<float>(w.area_heights.size()));
    }
    w.curves[index].area = std::min(w.area_heights.size(), kMaxAreas) - 1;
    w.y_layout = YLayout{YLayout::Overlay};
}

DrawDispatch draw_dispatch(const PlotWindow& window) {
    const WindowKindRow& row = window_kind(window.kind);
    return window.fx3d ? row.draw_fx3d : row.draw;
}

void set_time_windows_x_range(std::span<PlotWindow> live, double& cursor_time, double t0,
                              double t1) {
    if (t0 < t1) {
        for (PlotWindow& w : live) {
            if (w.kind != PlotKind::Time) continue;
            record_zoom(w, w.x_range);
            w.range_request = std::pair<double, double>{t0, t1};
        }
    }
    // The shared cursor never takes a value that is not a number.
    if (std::isfinite(t0)) cursor_time = t0;
}

// ---- lap statistics of a window's curves (declared in laps/lap_stats.hpp) ----

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

void mix(std::uint64_t& h, std::uint64_t w) { h = (h ^ w) * kFnvPrime; }
void mix(std::uint64_t& h, double d) { mix(h, std::bit_cast<std::uint64_t>(d)); }

// The key of a curve's inputs: its channel index, the bits of its value range, its value count
// and values counter, and where its values and times are.
std::uint64_t curve_key(const PlotCurve& c, const SessionData& session) {
    std::uint64_t h = kFnvOffset;
    const std::span<const double> values = curve_values(c, session);
    const std::span<const double> times = curve_time(c, session);
    mix(h, static_cast<std::uint64_t>(c.channel));
    mix(h, c.value_range.first);
    mix(h, c.value_range.second);
    mix(h, static_cast<std::uint64_t>(values.size()));
    mix(h, c.values_version);
    mix(h, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(values.data())));
    mix(h, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(times.data())));
    mix(h, static_cast<std::uint64_t>(times.size()));
    return h;
}

// The window's Y curves, in curve order.
class WindowLapStatsCurves final : public LapStatsSource {
  public:
    WindowLapStatsCurves(const PlotWindow& window, const SessionData& session)
        : window_(window), session_(session) {}
    std::size_t curve_count() const override { return window_.curves.size(); }
    LapStatsCurve curve(std::size_t index) const override {
        const PlotCurve& c = window_.curves[index];
        return {curve_key(c, session_), curve_time(c, session_), curve_values(c, session_)};
    }

  private:
    const PlotWindow& window_;
    const SessionData& session_;
};

}  // namespace

std::uint64_t lap_stats_fingerprint(const PlotWindow& window, const SessionData& session,
                                    std::span<const Lap> laps) {
    return lap_stats_fingerprint(WindowLapStatsCurves(window, session), laps);
}

const LapStatsTable& lap_stats_cache(PlotWindow& window, const SessionData& session,
                                     std::span<const Lap> laps) {
    return lap_stats_cache(window.lap_stats, WindowLapStatsCurves(window, session), laps);
}
