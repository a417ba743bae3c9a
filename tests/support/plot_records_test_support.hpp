// A plot window record with every setting away from its absent value, shared by the record and
// persistence tests.
#pragma once

#include <string>

#include "windows/plot_records.hpp"

namespace plot_records_test {

// A curve record on that channel, red.
inline CurveConfig curve(std::string channel) {
    CurveConfig c;
    c.channel = std::move(channel);
    c.color = {255, 0, 0, 255};
    return c;
}

// A window that sets every key away from its absent value, its curves on the channels "speed"
// and "rpm", its X curve on "lat_acc".
inline WindowConfig busy_window() {
    WindowConfig w;
    w.title = "Vitesse \"moteur\"";
    w.y_layout = YLayout{YLayout::SharedFixed, -2.5, 250.0};
    CurveConfig a = curve("speed");
    a.filter = Filter::low_pass(2.0);
    a.y_mode = CurveYMode{CurveYMode::Fixed, 0.0, 10.0};
    a.hidden = true;
    a.shift_x = -0.125;
    a.ref_lines = {RefLine{RefLine::Max}, RefLine{RefLine::Custom, 12.5}, RefLine{RefLine::Avg}};
    a.area = 2;
    a.man_top = 0.25f;
    a.man_bottom = 0.75f;
    a.best_fit = 3;
    a.x_axis = 1;
    CurveConfig b = curve("rpm");
    b.filter = Filter::moving_average(200.0);
    b.y_mode = CurveYMode{CurveYMode::AutoVisible};
    w.curves = {a, b};
    w.kind = PlotKind::DeltaReport;
    w.rect = std::array<float, 4>{0.1f, 0.2f, 0.4f, 0.3f};
    w.cursor_mode = CursorMode::SingleCross;
    w.value_mode = ValueMode::Follow;
    w.step_ms = 2.5;
    w.snap_auto = true;
    w.show_minmax = true;
    w.linked = false;
    w.x_dist = true;
    w.x_axis = XAxis::Distance;
    w.delta_rezero = false;
    w.lap_bands = false;
    w.corner_cfg = CornerConfig{120.0, 30.0, 15.0};
    w.seg_mode = SegMode::Step;
    w.seg_step_m = 150.0;
    w.keep_pct = 105.5;
    w.area_heights = {2.0f, 1.0f, 0.5f};
    w.fx3d = true;
    w.fx3d_yaw = 0.1f;
    w.fx3d_pitch = 0.2f;
    w.fx3d_zoom = 1.5f;
    w.xy_mode = XyMode::Percent;
    w.xy_points = true;
    w.xy_marker = XyMarker::Asterisk;
    w.xy_point_radius = 3.5f;
    w.xy_point_filled = false;
    w.xy_x_curves = {curve("lat_acc")};
    w.table_hz = 20.0;
    w.hist_bins = 64;
    w.hist_percent = false;
    w.hist_overlay = true;
    w.hist_follow = false;
    w.psd_nfft = 4096;
    w.psd_db = false;
    w.psd_window = PsdWindow::Rect;
    w.psd_follow = false;
    w.rain_nfft = 512;
    w.rain_db = 60.0f;
    w.rain_follow = false;
    w.gg_follow = false;
    w.gg_max = 2.5;
    w.trend_stat = TrendStat::Range;
    w.bars_follow = false;
    w.xyz_yaw = 1.25f;
    w.xyz_pitch = 0.5f;
    w.xyz_zoom = 0.75f;
    w.xyz_persp = true;
    w.xyz_connect = true;
    w.xyz_follow = false;
    return w;
}

}  // namespace plot_records_test
