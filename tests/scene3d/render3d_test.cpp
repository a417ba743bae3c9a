// The 3D render window's headless rules: channel choice and path rebuild, position and motion on
// the path, the replay clock, the orbit camera's limits, the car's glide, the HUD clamps, the
// recording cut-out, the toolbar's texts and the painter mesh pieces.
#include "scene3d/render3d.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/i18n.hpp"
#include "session/data.hpp"
#include "scene3d/recorder.hpp"
#include "scene3d/splat_georef.hpp"

namespace {

Channel channel(std::string name, std::vector<double> values,
                std::optional<std::vector<double>> time = std::nullopt) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    if (time) c.time = TimeBase(std::move(*time));
    return c;
}

// A session on a straight north-bound line: one degree of latitude per 10^5 samples.
SessionData line_session(std::size_t n, double step_deg = 1e-5) {
    SessionData s;
    std::vector<double> t(n), lat(n), lon(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) * 0.1;
        lat[i] = 45.0 + step_deg * static_cast<double>(i);
        lon[i] = 5.0;
    }
    s.time = TimeBase(t);
    s.channels.push_back(channel("gps_lat", lat));
    s.channels.push_back(channel("gps_lng", lon));
    return s;
}

RenderPath path_of(std::vector<double> t, std::vector<Vec3> p) {
    RenderPath r;
    r.time.assign(t.begin(), t.end());
    r.points.assign(p.begin(), p.end());
    return r;
}

}  // namespace

TEST(Render3dPath, ChannelChoice) {
    SessionData s = line_session(10);
    RenderPathState st;
    ASSERT_TRUE(path_upkeep(st, s, 0.0f));
    EXPECT_EQ(st.lat_channel, "gps_lat");
    EXPECT_EQ(st.lon_channel, "gps_lng");
    EXPECT_EQ(st.alt_channel, "");
    EXPECT_EQ(st.smoothed.points.size(), 10u);
    // A later RTK channel does not take over while "gps_lat" is still there.
    s.channels.push_back(channel("gps_rtk_lat", {45.1, 45.1}));
    s.channels.push_back(channel("gps_rtk_lng", {5.1, 5.1}));
    path_upkeep(st, s, 0.0f);
    EXPECT_EQ(st.lat_channel, "gps_lat");
    // A fresh state takes RTK even though it is shorter.
    RenderPathState fresh;
    path_upkeep(fresh, s, 0.0f);
    EXPECT_EQ(fresh.lat_channel, "gps_rtk_lat");
    // Fused channels alone.
    SessionData f;
    f.time = TimeBase(std::vector<double>{0, 1});
    f.channels.push_back(channel("fused_lat", {45, 45.001}));
    f.channels.push_back(channel("fused_lon", {5, 5}));
    RenderPathState fs;
    path_upkeep(fs, f, 0.0f);
    EXPECT_EQ(fs.lat_channel, "fused_lat");
    EXPECT_EQ(fs.smoothed.points.size(), 2u);
    // Prefix matches do not count.
    SessionData p;
    p.channels.push_back(channel("gps_lat2", {1}));
    const std::array<std::string_view, 1> names{"gps_lat"};
    EXPECT_EQ(pick_channel_name(p, names), "");
}

TEST(Render3dPath, SkippedSamplesAndOrigin) {
    SessionData s;
    s.time = TimeBase(std::vector<double>{0, 1, 2, 3, 4});
    const double nan = std::nan("");
    s.channels.push_back(channel("gps_lat", {0, nan, 45.0, 45.0001, 45.0002}));
    s.channels.push_back(channel("gps_lng", {0, 5.0, 5.0, 5.0, 5.0}));
    s.channels.push_back(channel("gps_alt", {99, 99, 200, nan, 210}));
    RenderPathState st;
    path_upkeep(st, s, 0.0f);
    ASSERT_TRUE(st.origin);
    EXPECT_DOUBLE_EQ((*st.origin)[0], 45.0);
    ASSERT_TRUE(st.ref_alt);
    EXPECT_DOUBLE_EQ(*st.ref_alt, 200);
    ASSERT_EQ(st.raw.points.size(), 3u);
    EXPECT_DOUBLE_EQ(st.raw.time[0], 2);
    EXPECT_DOUBLE_EQ(st.raw.points[0][0], 0);
    EXPECT_DOUBLE_EQ(st.raw.points[1][2], -200);  // non-finite altitude counts as 0
    EXPECT_DOUBLE_EQ(st.raw.points[2][2], 10);
    EXPECT_NEAR(st.raw.points[1][1], 11.1, 0.1);
}

TEST(Render3dPath, ResampledLongitudeAndRebuildKey) {
    SessionData s;
    s.time = TimeBase(std::vector<double>{0, 1, 2});
    s.channels.push_back(channel("gps_lat", {45, 45.0001, 45.0002}));
    s.channels.push_back(channel("gps_lng", {5, 5.001}, std::vector<double>{0, 2}));
    RenderPathState st;
    EXPECT_TRUE(path_upkeep(st, s, 0.0f));
    ASSERT_EQ(st.raw.points.size(), 3u);
    EXPECT_GT(st.raw.points[1][0], 30);  // halfway east
    EXPECT_FALSE(path_upkeep(st, s, 0.0f));
    EXPECT_TRUE(path_upkeep(st, s, 2.0f));  // another smoothing
    s.channels[0].values.push_back(45.0003);
    EXPECT_TRUE(path_upkeep(st, s, 2.0f));  // a longer channel
    // No valid sample: the path stays empty and is tried again.
    SessionData z;
    z.time = TimeBase(std::vector<double>{0});
    z.channels.push_back(channel("gps_lat", {0}));
    z.channels.push_back(channel("gps_lng", {0}));
    RenderPathState zs;
    EXPECT_TRUE(path_upkeep(zs, z, 0.0f));
    EXPECT_TRUE(zs.smoothed.empty());
    EXPECT_TRUE(path_upkeep(zs, z, 0.0f));
}

// A long session is built in runs on several workers: the path is the one plain loops give, with
// a standstill across a run's start, invalid fixes and a time gap; a change of smoothing alone
// smooths the same raw path again.
TEST(Render3dPath, ALongPathBuiltInRunsIsThePlainOne) {
    const std::size_t n = 300'000;  // 100 Hz for 50 min
    SessionData s;
    std::vector<double> t(n), lat(n), lon(n), alt(n);
    double a = 0;
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = 0.01 * static_cast<double>(i) + (i >= 200'000 ? 30.0 : 0.0);
        // Standing still for 10 s across sample 37 500, and at every 20 000th sample for 2 s.
        const bool still = (i >= 37'000 && i < 38'000) || i % 20'000 < 200;
        if (!still) a += 1e-4;
        lat[i] = 45.0 + 0.002 * std::sin(a);
        lon[i] = 5.0 + 0.003 * std::cos(a);
        alt[i] = 100.0 + std::sin(3 * a);
        if (i % 997 == 0) lat[i] = NAN;
        if (i % 1013 == 0) lat[i] = lon[i] = 0;
    }
    s.time = TimeBase(t);
    s.channels.push_back(channel("gps_lat", lat));
    s.channels.push_back(channel("gps_lng", lon));
    s.channels.push_back(channel("gps_alt", alt));
    RenderPathState st;
    ASSERT_TRUE(path_upkeep(st, s, 0.5f));
    // The plain loops: valid fixes, points more than 1 mm from the last kept one, means of the
    // kept points within ±0.25 s (the edges with the times' tie tolerance).
    std::vector<double> kt;
    std::vector<Vec3> kp;
    std::size_t valid = 0;
    const double lat0 = lat[1], lon0 = lon[1], z0 = alt[1];  // sample 0 is (NaN, 0)
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(lat[i]) || (lat[i] == 0 && lon[i] == 0)) continue;
        ++valid;
        const auto en = latlon_to_local(lat[i], lon[i], lat0, lon0);
        const Vec3 p{en[0], en[1], alt[i] - z0};
        if (!kp.empty() &&
            std::hypot(p[0] - kp.back()[0], p[1] - kp.back()[1], p[2] - kp.back()[2]) <= 0.001)
            continue;
        kt.push_back(t[i]);
        kp.push_back(p);
    }
    ASSERT_EQ(st.raw.points.size(), valid);
    ASSERT_EQ(st.kept.size(), kp.size());
    ASSERT_EQ(st.smoothed.points.size(), kp.size());
    const double w = 0.25 + time_tie_tolerance(t);
    for (std::size_t j = 0; j < kp.size(); j += 101) {
        const auto lo = std::lower_bound(kt.begin(), kt.end(), kt[j] - w) - kt.begin();
        const auto hi = std::upper_bound(kt.begin(), kt.end(), kt[j] + w) - kt.begin();
        Vec3 mean{0, 0, 0};
        for (auto k = lo; k < hi; ++k)
            for (int c = 0; c < 3; ++c) mean[c] += kp[k][c] / static_cast<double>(hi - lo);
        ASSERT_DOUBLE_EQ(st.smoothed.time[j], kt[j]) << j;
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(st.smoothed.points[j][c], mean[c], 1e-6) << j;
    }
    // Another smoothing: the raw path is kept as it is, only smoothed again.
    const double* raw = st.raw.points.data()->data();
    ASSERT_TRUE(path_upkeep(st, s, 0.0f));
    EXPECT_EQ(st.raw.points.data()->data(), raw);
    for (std::size_t j = 0; j < kp.size(); j += 997)
        EXPECT_EQ(st.smoothed.points[j], st.raw.points[st.kept[j]]);
}

TEST(Render3dPath, SmoothingMilliseconds) {
    EXPECT_EQ(smoothing_ms(0.5f), 500u);
    EXPECT_EQ(smoothing_ms(-1.0f), 0u);
    EXPECT_EQ(smoothing_ms(std::nanf("")), 0u);
    EXPECT_EQ(smoothing_ms(1e30f), std::numeric_limits<std::uint32_t>::max());
}

TEST(Render3dPath, DedupeAndSmooth) {
    const RenderPath raw = path_of({0, 1, 2, 3, 4}, {{0, 0, 0}, {0.0005, 0, 0}, {1, 0, 0},
                                                     {2, 0, 0}, {6, 0, 0}});
    const RenderPath kept = dedupe_path(raw);
    ASSERT_EQ(kept.points.size(), 4u);
    EXPECT_DOUBLE_EQ(kept.time[1], 2);
    const RenderPath same = smooth_path(kept, 0);
    for (std::size_t i = 0; i < kept.points.size(); ++i)
        EXPECT_EQ(same.points[i], kept.points[i]);
    // 2 s: each point is the mean of those within ±1 s (times 0, 2, 3, 4).
    const RenderPath sm = smooth_path(kept, 2);
    EXPECT_DOUBLE_EQ(sm.points[0][0], 0);
    EXPECT_DOUBLE_EQ(sm.points[1][0], 1.5);      // t 2: points at 2, 3
    EXPECT_DOUBLE_EQ(sm.points[2][0], 3);        // t 3: 2, 3, 4
    EXPECT_DOUBLE_EQ(sm.points[3][0], 4);        // t 4: 3, 4
    EXPECT_DOUBLE_EQ(sm.time[2], 3);
}

TEST(Render3dPath, TrajectoryAndClamps) {
    EXPECT_FALSE(trajectory_at(RenderPath{}, 1));
    const RenderPath one = path_of({5}, {{1, 2, 3}});
    ASSERT_TRUE(trajectory_at(one, 100));
    EXPECT_EQ(*trajectory_at(one, -4), (Vec3{1, 2, 3}));
    const RenderPath p = path_of({0, 1, 1, 2}, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 10, 0}});
    struct Case {
        double t;
        Vec3 want;
    };
    const Case cases[] = {{-5, {0, 0, 0}}, {0.5, {5, 0, 0}}, {1, {10, 0, 0}},
                          {1.5, {20, 5, 0}}, {9, {20, 10, 0}}};
    for (const Case& c : cases) {
        const auto got = trajectory_at(p, c.t);
        ASSERT_TRUE(got) << c.t;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*got)[k], c.want[k], 1e-9) << c.t;
    }
}

TEST(Render3dPath, MotionAndHeading) {
    // 20 m/s north, then a constant turn would need more; a straight line gives no g.
    std::vector<double> t;
    std::vector<Vec3> pts;
    for (int i = 0; i <= 100; ++i) {
        t.push_back(i * 0.1);
        pts.push_back({0, i * 2.0, 0});
    }
    const RenderPath p = path_of(t, pts);
    const auto m = car_motion_at(p, 5);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->speed, 20, 1e-9);
    EXPECT_NEAR(m->longitudinal_g, 0, 1e-9);
    EXPECT_NEAR(m->lateral_g, 0, 1e-9);
    EXPECT_NEAR(path_heading_at(p, 5), 0, 1e-12);
    // East-bound: heading π/2; a stop: no motion direction.
    const RenderPath east = path_of({0, 1, 2, 3, 4, 5}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},
                                                        {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
    EXPECT_NEAR(path_heading_at(east, 2.5), std::numbers::pi / 2, 1e-12);
    const RenderPath still = path_of({0, 1}, {{0, 0, 0}, {0.01, 0, 0}});
    EXPECT_DOUBLE_EQ(path_heading_at(still, 0.5), 0);
    const auto s = car_motion_at(still, 0.5);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->lateral_g, 0);
    // A right turn (north then east) gives a positive lateral g.
    std::vector<double> tt;
    std::vector<Vec3> arc;
    for (int i = 0; i <= 60; ++i) {
        const double a = i * 0.05;  // radians around a 50 m circle, clockwise seen from above
        tt.push_back(i * 0.1);
        arc.push_back({50 - 50 * std::cos(a), 50 * std::sin(a), 0});
    }
    const auto turn = car_motion_at(path_of(tt, arc), 3);
    ASSERT_TRUE(turn);
    EXPECT_GT(turn->lateral_g, 0.5);
}

TEST(Render3dReplay, RangeAndClock) {
    EXPECT_EQ(render_replay_range(SessionData{}), (std::array<double, 2>{0, 1}));
    SessionData s = line_session(11);
    EXPECT_EQ(render_replay_range(s), (std::array<double, 2>{0, 1}));
    ReplayClock c;
    double cursor = 0.2;
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
    EXPECT_FALSE(advance_render_replay(c, {0, 1}, cursor, t0));
    press_play(c, {0, 1}, cursor);
    EXPECT_DOUBLE_EQ(cursor, 0.2);
    c.speed = 2;
    EXPECT_TRUE(advance_render_replay(c, {0, 1}, cursor, t0));
    EXPECT_DOUBLE_EQ(cursor, 0.2);  // no last tick yet
    advance_render_replay(c, {0, 1}, cursor, t0 + std::chrono::milliseconds(100));
    EXPECT_NEAR(cursor, 0.4, 1e-9);
    advance_render_replay(c, {0, 1}, cursor, t0 + std::chrono::seconds(5));
    EXPECT_DOUBLE_EQ(cursor, 1);
    EXPECT_FALSE(c.playing);
    advance_render_replay(c, {0, 1}, cursor, t0 + std::chrono::seconds(6));
    EXPECT_FALSE(c.last_tick);
    // Play at the end restarts from the start.
    press_play(c, {0, 1}, cursor);
    EXPECT_DOUBLE_EQ(cursor, 0);
    EXPECT_TRUE(c.playing);
}

TEST(Render3dCamera, Limits) {
    OrbitCamera c;
    orbit_drag(c, 0, 10000);
    EXPECT_DOUBLE_EQ(c.pitch, 1.45);
    orbit_drag(c, 100, -100000);
    EXPECT_DOUBLE_EQ(c.pitch, -1.45);
    EXPECT_NEAR(c.yaw, 0.6 + 0.8, 1e-12);
    wheel_zoom(c, 1e6);
    EXPECT_DOUBLE_EQ(c.distance, 2);
    wheel_zoom(c, -1e6);
    EXPECT_DOUBLE_EQ(c.distance, 5000);
    // Pan keeps the height and moves along the view.
    OrbitCamera p;
    p.yaw = 0;
    p.distance = 1000;
    pan_drag(p, 0, 10);
    EXPECT_NEAR(p.target[1], 15, 1e-9);
    EXPECT_DOUBLE_EQ(p.target[2], 0);
    // The camera looks at the target, 55° vertically.
    OrbitCamera o;
    const ViewCamera v = orbit_view_camera(o, 10, 20, 400, 300);
    const auto q = project_point(v, o.target);
    ASSERT_TRUE(q);
    EXPECT_NEAR(q->screen[0], 210, 1e-3);
    EXPECT_NEAR(q->screen[1], 170, 1e-3);
    EXPECT_NEAR(q->depth, 120, 1e-9);
    // A click at the centre picks the target on its plane; a ray toward the sky misses.
    const auto pick = pick_on_plane(v, 210, 170, 0);
    ASSERT_TRUE(pick);
    EXPECT_NEAR((*pick)[0], 0, 1e-6);
    EXPECT_NEAR((*pick)[1], 0, 1e-6);
    EXPECT_FALSE(pick_on_plane(v, 210, -100000, 0));
    // The mesh matrix maps the target's depth between 0 and 1, 0.2 m to 0.
    const auto m = mesh_clip_matrix(v, 400, 300);
    auto clip = [&](const Vec3& w) {
        std::array<double, 4> r{};
        for (int row = 0; row < 4; ++row)
            r[row] = m[0 * 4 + row] * w[0] + m[1 * 4 + row] * w[1] + m[2 * 4 + row] * w[2] +
                     m[3 * 4 + row];
        return r;
    };
    const auto ct = clip(o.target);
    EXPECT_NEAR(ct[0] / ct[3], 0, 1e-4);
    EXPECT_GT(ct[2] / ct[3], 0);
    EXPECT_LT(ct[2] / ct[3], 1);
    Vec3 near;
    for (int k = 0; k < 3; ++k) near[k] = v.eye[k] + 0.2 * v.forward[k];
    const auto cn = clip(near);
    EXPECT_NEAR(cn[2] / cn[3], 0, 1e-3);
}

TEST(Render3dCar, GlideAndJump) {
    CarGlide car;
    EXPECT_FALSE(glide_car(car, {0, 0, 0}, 0, 0.016));
    EXPECT_EQ(*car.position, (Vec3{0, 0, 0}));
    EXPECT_TRUE(glide_car(car, {5, 0, 0}, 0.5, 0.016));  // glides
    EXPECT_GT((*car.position)[0], 0);
    EXPECT_LT((*car.position)[0], 5);
    glide_car(car, {100, 0, 0}, 0.5, 0.016);  // a lap away: jumps
    EXPECT_EQ(*car.position, (Vec3{100, 0, 0}));
    // The heading takes the short way round.
    CarGlide h;
    glide_car(h, {0, 0, 0}, 3.1, 0.1);
    glide_car(h, {0, 0, 0}, -3.1, 0.1);
    EXPECT_GT(*h.heading, 3.1);
    EXPECT_DOUBLE_EQ(frame_step(0), 0.001);
    EXPECT_DOUBLE_EQ(frame_step(5), 0.1);
    OrbitCamera c;
    EXPECT_TRUE(follow_car(c, {10, 0, 0}, 0.1));
    EXPECT_GT(c.target[0], 5);
}

TEST(Render3dHud, Clamps) {
    EXPECT_DOUBLE_EQ(dial_angle_deg(0), 135);
    EXPECT_DOUBLE_EQ(dial_angle_deg(240), 405);
    EXPECT_DOUBLE_EQ(dial_angle_deg(300), 405);
    EXPECT_DOUBLE_EQ(dial_angle_deg(-20), 135);
    const auto g = gg_offset(3, 4);  // 5 g in direction (0.6, −0.8)
    EXPECT_NEAR(std::hypot(g[0], g[1]), 55.8, 1e-9);
    EXPECT_NEAR(g[0], 55.8 * 0.6, 1e-9);
    EXPECT_NEAR(g[1], -55.8 * 0.8, 1e-9);
    const auto small = gg_offset(1, 0);
    EXPECT_DOUBLE_EQ(small[0], 36);
    // Dial sources in order; negative speeds show 0.
    SessionData s = line_session(20);
    const RenderPath empty;
    EXPECT_DOUBLE_EQ(hud_speed_kmh(s, empty, 0.5), 0);
    s.channels.push_back(channel("GPS_Speed", std::vector<double>(20, 10.0)));
    EXPECT_DOUBLE_EQ(hud_speed_kmh(s, empty, 0.5), 36);
    s.channels.push_back(channel("gps_speed_kmh", std::vector<double>(20, 50.0)));
    EXPECT_DOUBLE_EQ(hud_speed_kmh(s, empty, 0.5), 50);
    s.channels.back().values.assign(20, -5.0);
    EXPECT_DOUBLE_EQ(hud_speed_kmh(s, empty, 0.5), 0);
    EXPECT_FALSE(hud_gg_at(s, empty, 0.5));
    s.channels.push_back(channel("fus_glat", std::vector<double>(20, 0.5)));
    EXPECT_FALSE(hud_gg_at(s, empty, 0.5));
    s.channels.push_back(channel("fus_glon", std::vector<double>(20, -0.25)));
    ASSERT_TRUE(hud_gg_at(s, empty, 0.5));
    EXPECT_DOUBLE_EQ((*hud_gg_at(s, empty, 0.5))[1], -0.25);
}

TEST(Render3dRecording, CutOut) {
    struct Case {
        float left, top, right, bottom, ppp;
        std::optional<std::array<std::uint32_t, 4>> want;
    };
    const Case cases[] = {
        {0, 0, 1501, 901, 1, std::array<std::uint32_t, 4>{0, 0, 1500, 900}},
        {10.6f, 20.2f, 110.9f, 80, 2, std::array<std::uint32_t, 4>{21, 40, 200, 120}},
        {-5, -5, 3000, 3000, 1, std::array<std::uint32_t, 4>{0, 0, 1920, 1080}},
        {0, 0, 15, 400, 1, std::nullopt},
        {0, 0, 400, 17, 1, std::array<std::uint32_t, 4>{0, 0, 400, 16}},
        {500, 500, 100, 100, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = recording_cut(1920, 1080, c.left, c.top, c.right, c.bottom, c.ppp);
        if (!c.want) {
            EXPECT_FALSE(got) << c.left << " " << c.right;
            continue;
        }
        ASSERT_TRUE(got) << c.left;
        EXPECT_EQ(got->x0, (*c.want)[0]);
        EXPECT_EQ(got->y0, (*c.want)[1]);
        EXPECT_EQ(got->width, (*c.want)[2]);
        EXPECT_EQ(got->height, (*c.want)[3]);
    }
    // RGB rows from the top, alpha dropped; a cut past the image gives nothing.
    std::vector<std::uint8_t> rgba(4 * 3 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i);
    const auto rgb = cut_out_rgb(rgba, 4, CutOut{1, 1, 2, 2});
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_EQ(rgb[0], 20);
    EXPECT_EQ(rgb[3], 24);
    EXPECT_EQ(rgb[6], 36);
    EXPECT_TRUE(cut_out_rgb(rgba, 4, CutOut{3, 0, 2, 2}).empty());
    EXPECT_EQ(rec_text(125.9), "REC 02:05");
    EXPECT_EQ(rec_text(-1), "REC 00:00");
}

TEST(Render3dTexts, Toolbar) {
    struct T {
        double t;
        const char* want;
    };
    for (const T& c : {T{-3, "00:00.00"}, T{3600, "60:00.00"}, T{75.5, "01:15.50"},
                       T{59.999, "01:00.00"}, T{std::nan(""), "00:00.00"}})
        EXPECT_EQ(replay_time_text(c.t), c.want) << c.t;
    EXPECT_EQ(budget_label(0), "tout");
    EXPECT_EQ(budget_label(1'000'000), "1 M");
    EXPECT_EQ(budget_label(12345), "300 k");
    EXPECT_EQ(splat_count_text(300'000, 2'000'000, 6'000'000), "300 k / 6000 k");
    EXPECT_EQ(splat_count_text(0, 2'000'000, 6'000'000), "2000 k / 6000 k");
    EXPECT_EQ(splat_count_text(300'000, 4, 4), "0 k / 0 k");
    EXPECT_EQ(mesh_count_text(36 * 1000, 2), "12 k tris — 2 tex");
    // The recorder's line after a stop.
    const std::uint8_t lang = LANG.load();
    LANG = 1;
    EXPECT_EQ(recording_result_text({912, 0}), "912 frames recorded");
    LANG = 0;
    EXPECT_EQ(recording_result_text({912, 0}), "912 images enregistrées");
    // French texts keep the point: only the minus sign changes.
    EXPECT_EQ(french_minus_sign(replay_time_text(3600)), "60:00.00");
    LANG.store(lang);
    for (const char* p : {"Model.OBJ", "/a/b/scene.obj", "x.Obj"}) EXPECT_TRUE(is_mesh_file(p)) << p;
    for (const char* p : {"scene.ply3", "scene.ply", "obj", "/a.obj/file", ".obj", "a.objx"})
        EXPECT_FALSE(is_mesh_file(p)) << p;
}

TEST(Render3dPieces, SixteenBitPieces) {
    // 70,000 vertices of quads, as the processor splat mesh makes them: every triangle lands in
    // a piece, no piece past the limit, every index fits 16 bits once its base is taken off.
    PainterMesh m;
    const std::uint32_t quads = 17'500;
    m.vertices.resize(quads * 4);
    for (std::uint32_t q = 0; q < quads; ++q) {
        const std::uint32_t b = q * 4;
        for (std::uint32_t i : {b, b + 1, b + 2, b, b + 2, b + 3}) m.indices.push_back(i);
    }
    std::vector<MeshPiece> pieces;
    mesh_pieces(m, PAINT_CHUNK_VERTICES, pieces);
    ASSERT_GE(pieces.size(), 2u);
    std::uint64_t triangles = 0, next_index = 0;
    for (const MeshPiece& p : pieces) {
        EXPECT_FALSE(p.loose);
        EXPECT_LE(p.vertex_count, PAINT_CHUNK_VERTICES);
        EXPECT_EQ(p.index_first, next_index);
        next_index = p.index_first + p.index_count;
        for (std::uint64_t k = p.index_first; k < p.index_first + p.index_count; ++k) {
            ASSERT_GE(m.indices[k], p.vertex_first);
            ASSERT_LT(m.indices[k] - p.vertex_first, p.vertex_count);
        }
        triangles += p.index_count / 3;
    }
    EXPECT_EQ(triangles, std::uint64_t{quads} * 2);
    // A triangle spread wider than a piece is copied alone; one past the vertices is skipped.
    PainterMesh w;
    w.vertices.resize(70'000);
    w.indices = {0, 1, 69'999, 0, 1, 2, 5, 6, 70'000};
    mesh_pieces(w, PAINT_CHUNK_VERTICES, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].loose);
    EXPECT_EQ(pieces[1].index_first, 3u);
    EXPECT_EQ(pieces[1].vertex_count, 3u);
}
