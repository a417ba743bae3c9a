#include "windows/plot_persistence.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "windows/window_kinds.hpp"

namespace {

template <class From, class To>
void copy_curve_settings(const From& f, To& t) {
    t.y_mode = f.y_mode;
    t.hidden = f.hidden;
    t.shift_x = f.shift_x;
    t.ref_lines = f.ref_lines;
    t.area = f.area;
    t.man_top = f.man_top;
    t.man_bottom = f.man_bottom;
    t.best_fit = f.best_fit;
    t.x_axis = f.x_axis;
}

// The records of `curves` written over `out`, its elements' storage reused.
void curves_to_config(const SessionData& session, const std::vector<PlotCurve>& curves,
                      std::vector<CurveConfig>& out) {
    out.resize(curves.size());
    for (std::size_t k = 0; k < curves.size(); ++k) curve_to_config(session, curves[k], out[k]);
}

std::vector<PlotCurve> curves_from_config(const SessionData& session,
                                          const std::vector<CurveConfig>& records) {
    std::vector<PlotCurve> out;
    for (const CurveConfig& r : records) {
        if (auto c = curve_from_config(session, r)) out.push_back(std::move(*c));
    }
    return out;
}

}  // namespace

CurveConfig curve_to_config(const SessionData& session, const PlotCurve& curve) {
    CurveConfig r;
    curve_to_config(session, curve, r);
    return r;
}

void curve_to_config(const SessionData& session, const PlotCurve& curve, CurveConfig& r) {
    // A curve whose channel this session lacks keeps the name it was bound to, so that saving
    // the layout while another recording is open never strips it.
    if (curve.channel < session.channels.size())
        r.channel = session.channels[curve.channel].name;
    else
        r.channel = curve.channel_name;
    r.color = curve.color;
    r.filter = curve.filter;
    copy_curve_settings(curve, r);
}

std::optional<PlotCurve> curve_from_config(const SessionData& session, const CurveConfig& record) {
    if (record.channel.empty()) return std::nullopt;
    // A channel the session lacks gives a curve bound to no channel that keeps the name: it is
    // listed as absent and finds its channel again in a recording that has it.
    std::size_t index = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        if (session.channels[i].name == record.channel) {
            index = i;
            break;
        }
    }
    PlotCurve c = new_curve(index, record.color);
    c.channel_name = record.channel;
    c.filter = record.filter;
    refresh_curve_values(c, session);
    copy_curve_settings(record, c);
    return c;
}

WindowConfig window_to_config(const SessionData& session, const PlotWindow& window) {
    WindowConfig r;
    window_to_config(session, window, r);
    return r;
}

void window_to_config(const SessionData& session, const PlotWindow& window, WindowConfig& r) {
    r.title = window.title;
    r.y_layout = window.y_layout;
    curves_to_config(session, window.curves, r.curves);
    r.kind = window.kind;
    r.rect = window.relative_rect;
    copy_plain_settings(window, r);
    r.corner_cfg = window.corner_cfg;
    r.seg_mode = window.seg_mode;
    r.seg_step_m = window.seg_step_m;
    r.keep_pct = window.keep_pct;
    r.area_heights = window.area_heights;
    curves_to_config(session, window.xy_x_curves, r.xy_x_curves);
}

std::optional<PlotWindow> window_from_config(const SessionData& session, const WindowConfig& record,
                                             std::uint64_t& counter) {
    std::vector<PlotCurve> curves = curves_from_config(session, record.curves);
    // Curves on absent channels count: a window is left out only when it names no channel.
    if (curves.empty() && window_kind(record.kind).needs_curves) return std::nullopt;
    PlotWindow w = new_plot_window(counter, record.title, std::move(curves), record.y_layout);
    w.kind = record.kind;
    copy_plain_settings(record, w);
    if (record.corner_cfg) w.corner_cfg = *record.corner_cfg;
    if (record.seg_mode) w.seg_mode = *record.seg_mode;
    if (record.seg_step_m) w.seg_step_m = *record.seg_step_m;
    if (record.keep_pct) w.keep_pct = *record.keep_pct;
    if (!record.area_heights.empty()) w.area_heights = record.area_heights;
    w.xy_x_curves = curves_from_config(session, record.xy_x_curves);
    w.pending_relative_rect = record.rect;
    ++counter;
    return w;
}
