// Each record of the workspace file pinned to one text written by hand from the file's key table:
// keys in writing order, each at the value a missing key gives (a chosen value for the required
// ones). The text must read, and the record it gives must write back to the same text, so that a
// key misspelt alike in the writer and the reader is caught.
#include <gtest/gtest.h>

#include <string>

#include "session/channel_records.hpp"
#include "signal/fusion_records.hpp"
#include "windows/plot_records.hpp"
#include "tests/support/records_test_support.hpp"
#include "workspace/tab_record.hpp"
#include "video/video_records.hpp"

namespace {

using records_test::read_text;
using records_test::written;

// Reads the text as T, then writes the record with the given function and compares the two texts
// exactly. The input must therefore already be in the writer's own form: 3.0 for a floating value
// and not 3, and no spaces. A failed ASSERT leaves only this helper, so the calling test goes on
// with its next record.
template <class T, class WriteFn>
void expect_pinned(const std::string& text, WriteFn write) {
    auto record = read_text<T>(text);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(written(*record, write, json::Style::Compact), text);
}

// The text is used alone and inside the fusion record. It is also compared with what a default
// MonoConfig writes, so the long numbers need all their digits: a shortened one would still
// survive reading and writing but would differ from the default.
const std::string kMono =
    R"({"sigma_acc":0.08,"sigma_gyro":0.005235987755982988,"sigma_acc_bias":0.0005,)"
    R"("sigma_gyro_bias":0.00017453292519943296,"sigma_pos_h":3.0,"sigma_pos_v":5.0,)"
    R"("sigma_vel_h":0.3,"sigma_vel_v":0.5,"sigma_nhc_lat":0.1,"sigma_nhc_vert":0.1,)"
    R"("sigma_zupt":0.02,"nhc_lat_accel_gate":3.0,"nhc_lat_inflate":10000.0,"gate_chi2":25.0,)"
    R"("zupt_speed":0.3,"straight_recal":true,"straight_lat_gate":1.0,"straight_speed":3.0,)"
    R"("straight_relax_s":1.0,"sigma_straight_yaw_deg":2.0,"sigma_straight_roll_deg":2.0,)"
    R"("roll_gyro_only":true})";

// The curve is pinned alone and also forms part of kWindow. A curve key that goes wrong thus fails
// in both places, while a fault in the window's own keys fails only there.
const std::string kCurve =
    R"({"channel":"speed","color":[255,0,0,255],"filter":"None","y_mode":"AutoFull",)"
    R"("hidden":false,"shift_x":0.0,"ref_lines":[],"area":0,"man_top":0.0,"man_bottom":1.0,)"
    R"("best_fit":null,"x_axis":0})";

// Built from kCurve when the program starts. Globals of one source file are initialised in the
// order of their definitions, so kCurve must stay above this one or the text would be joined from
// a string not yet constructed.
const std::string kWindow =
    R"({"title":"Temps","y_layout":"Overlay","curves":[)" + kCurve +
    R"(],"kind":"Time","rect":null,"cursor_mode":"Vertical","value_mode":"Right",)"
    R"("step_ms":10.0,"snap_auto":false,"show_minmax":false,"linked":true,"x_dist":false,)"
    R"("x_axis":"Time","delta_rezero":true,"lap_bands":true,"corner_cfg":null,"seg_mode":null,)"
    R"("seg_step_m":null,"keep_pct":null,"area_heights":[],"fx3d":false,"fx3d_yaw":0.55,)"
    R"("fx3d_pitch":0.35,"fx3d_zoom":1.0,"xy_mode":"Graph","xy_points":false,)"
    R"("xy_marker":"Circle","xy_point_radius":2.0,"xy_point_filled":true,"xy_x_curves":[],)"
    R"("table_hz":1.0,"hist_bins":40,"hist_percent":true,"hist_overlay":false,)"
    R"("hist_follow":true,"psd_nfft":1024,"psd_db":true,"psd_window":"Hann","psd_follow":true,)"
    R"("rain_nfft":256,"rain_db":80.0,"rain_follow":true,"gg_follow":true,"gg_max":0.0,)"
    R"("trend_stat":"Max","bars_follow":true,"xyz_yaw":0.7,"xyz_pitch":0.42,"xyz_zoom":1.0,)"
    R"("xyz_persp":false,"xyz_connect":false,"xyz_follow":true})";

// Used alone, inside the second tab text and against a default CornerConfig, so a changed default
// shows up here even when reading and writing still agree.
const std::string kCorner = R"({"r_enter":150.0,"min_angle_deg":25.0,"merge_gap_m":25.0})";

TEST(WorkspaceRecords, PlotWindowAndCurve) {
    expect_pinned<CurveConfig>(kCurve, write_curve_config);
    expect_pinned<WindowConfig>(kWindow, write_window_config);
}

// The first text has the map settings at their absent values, and the second sets them. Both are
// needed: a reader that took only null for `map_lat`, or a writer that put null whatever the
// record holds, would pass with the first text alone.
TEST(WorkspaceRecords, Tab) {
    const std::string tab =
        R"({"name":"","windows":[],"map_open":false,"map_rect":null,"map_lat":null,)"
        R"("map_lng":null,"map_gps_manual":false,"map_car":true,"map_slip":null,)"
        R"("map_slip_sign":null,"map_color":null,"map_color_auto":null,"map_color_lo":null,)"
        R"("map_color_hi":null,"map_corners":null,"map_corner_cfg":null,)"
        R"("map_background":null})";
    expect_pinned<TabConfig>(tab, write_tab_config);
    // Ties the text to the initial values of the type itself. The check above would accept any
    // values, as it only needs the text to come back unchanged.
    EXPECT_EQ(written(TabConfig{}, write_tab_config, json::Style::Compact), tab);
    // The rectangle holds floats, and 0.1 has no exact float form. It must come back as 0.1 and
    // not as the longer digits of the same number widened to double, such as 0.10000000149011612.
    expect_pinned<TabConfig>(
        R"({"name":"Essais","windows":[)" + kWindow +
            R"(],"map_open":true,"map_rect":[0.1,0.1,0.4,0.3],"map_lat":"lat",)"
            R"("map_lng":"lon","map_gps_manual":true,"map_car":false,"map_slip":"slip",)"
            R"("map_slip_sign":-1.0,"map_color":"speed","map_color_auto":false,)"
            R"("map_color_lo":20.0,"map_color_hi":250.0,"map_corners":true,"map_corner_cfg":)" +
            kCorner + R"(,"map_background":"Satellite"})",
        write_tab_config);
}

TEST(WorkspaceRecords, ChannelSettings) {
    // An empty unit is written as an empty string and the key is not dropped. A record always
    // shows its full set of keys here.
    expect_pinned<ChannelCalConfig>(R"({"channel":"p_oil","scale":0.1,"offset":-5.0,"unit":""})",
                                    write_channel_cal_config);
    expect_pinned<ChannelFilterConfig>(R"({"channel":"acc_y","filter":"None"})",
                                       write_channel_filter_config);
    expect_pinned<VirtualChannelConfig>(R"({"channel":"v_ms","formula":"speed / 3.6"})",
                                        write_virtual_channel_config);
    expect_pinned<GlossaryEntry>(R"({"channel":"rpm","description":"Régime moteur"})",
                                 write_glossary_entry);
    expect_pinned<AliasConfig>(
        R"({"target":"gps_lat","candidates":[{"channel":"GPS Latitude","scale":1.0,)"
        R"("offset":0.0}]})",
        write_alias_config);
    // An alias without candidates keeps its target and an empty list; it is neither refused by the
    // reader nor written as null.
    expect_pinned<AliasConfig>(R"({"target":"acc_x","candidates":[]})", write_alias_config);
}

TEST(WorkspaceRecords, VideoAndSound) {
    // The video record is only pinned and not compared with a default one, since its text has a
    // chosen path and one view. The view and the analyser below get both checks.
    expect_pinned<VideoConfig>(
        R"({"path":"GX010042.MP4","spherical":false,"offset_s":0.0,"epoch_utc":null,)"
        R"("open":false,"views":[{"yaw":0.0,"pitch":0.0,"fov":100.0}],"duration_s":null,)"
        R"("linked":true,"quality":null,"level":null,"mount_deg":null,"lane_detail":null,)"
        R"("angle_locked":false})",
        write_video_config);
    const std::string view = R"({"yaw":0.0,"pitch":0.0,"fov":100.0})";
    expect_pinned<VideoViewConfig>(view, write_video_view_config);
    EXPECT_EQ(written(VideoViewConfig{}, write_video_view_config, json::Style::Compact), view);
    // The French key names and the unaccented "Instantane" belong to the file format. Renaming a
    // field or an enumerator in the code must leave these texts alone, or saved settings would no
    // longer be found.
    const std::string analyser =
        R"({"open":false,"mode":"Instantane","nfft":2048,"duree_s":10.0,"plage_db":80.0,)"
        R"("pics_min":30.0,"pics_max":300.0,"saut_max_pct":20.0,"estimer_regime":false,)"
        R"("cylindres":4})";
    expect_pinned<AnalyseurConfig>(analyser, write_analyseur_config);
    EXPECT_EQ(written(AnalyseurConfig{}, write_analyseur_config, json::Style::Compact), analyser);
}

TEST(WorkspaceRecords, FusionVehicleAndCorners) {
    // An input without a channel keeps its factor: `az` and `gps_alt` have a null channel beside a
    // number. The factors are unit conversions written in full: 0.017453292519943295 is pi/180,
    // from degrees to radians, and 0.2777777777777778 is 1/3.6, by which 36 km/h becomes 10 m/s.
    const std::string fusion =
        R"({"mode":"Navigation","ax":{"channel":"acc_x","mult":9.80665},)"
        R"("ay":{"channel":"acc_y","mult":9.80665},"az":{"channel":null,"mult":9.80665},)"
        R"("wx":{"channel":"gyr_x","mult":0.017453292519943295},)"
        R"("wy":{"channel":"gyr_y","mult":0.017453292519943295},)"
        R"("wz":{"channel":"gyr_z","mult":0.017453292519943295},)"
        R"("gps_lat":{"channel":"gps_lat","mult":1.0},"gps_lon":{"channel":"gps_lng","mult":1.0},)"
        R"("gps_alt":{"channel":null,"mult":1.0},"gps_speed":{"channel":"gps_speed_kmh",)"
        R"("mult":0.2777777777777778},"gps_course":{"channel":"gps_course","mult":1.0},)"
        R"("lever":[0.0,0.0,0.0],"gyro_noise":0.01,"accel_noise":0.1,"gyro_bias_std":0.001,)"
        R"("gyro_bias_tau":300.0,"accel_bias_std":0.05,"accel_bias_tau":300.0,"scale_std":0.01,)"
        R"("scale_tau":1000.0,"gnss_horiz_std":1.5,"gnss_vert_std":3.0,"gps_exact":true,)"
        R"("gnss_vel_std":0.3,"init_speed_gate":5.0,"comp_kinematic":true,"accel_gate":0.1,)"
        R"("accel_filter":"None","gyro_filter":"None","mono":)" +
        kMono + "}";
    expect_pinned<FusionConfig>(fusion, write_fusion_config);
    // The nested record is checked again on its own, so a failure can be placed either in the mono
    // settings or in the fusion keys around them.
    expect_pinned<MonoConfig>(kMono, write_mono_config);
    EXPECT_EQ(written(MonoConfig{}, write_mono_config, json::Style::Compact), kMono);

    // The application's first vehicle.
    const std::string vehicle =
        R"({"name":"","mass_kg":1300.0,"wheelbase_m":2.6,"track_m":1.55,"cg_height_m":0.5,)"
        R"("front_mass_pct":52.0,"grip_g":1.2})";
    expect_pinned<VehicleConfig>(vehicle, write_vehicle_config);
    EXPECT_EQ(written(VehicleConfig{}, write_vehicle_config, json::Style::Compact), vehicle);
    expect_pinned<CornerConfig>(kCorner, write_corner_config);
    EXPECT_EQ(written(CornerConfig{}, write_corner_config, json::Style::Compact), kCorner);
}

}  // namespace
