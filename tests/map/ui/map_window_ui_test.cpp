// The GPS map window in the windowless harness: the track layer's shapes and texts, the body's
// look-ups (cursor sample, heading, highlight, fit, wheel zoom), picking with its Escape, the
// settings menu's flags and rebuilds, the compared-lap markers, and the map in both arrangements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "app/barre_menus.hpp"
#include "app/map_windows.hpp"
#include "map/ui/gps_map_window.hpp"
#include "workspace/ui/floating_windows.hpp"
#include "app/liaisons.hpp"
#include "map/ui/map_layer.hpp"
#include "map/ui/map_menus.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/commands.hpp"
#include "workspace/ui/tiled_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/mercator.hpp"
#include "icons.hpp"
#include "map/map_overlays.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/keys.hpp"
#include "session/session.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using platform::Color32;

// Takes both arguments by value and moves them in, so a caller's vector is copied once and stays
// usable. The calibration keeps its default; a channel with a unit has it set afterwards, as the
// speed channel below does.
Channel channel(std::string name, std::vector<double> values) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    return c;
}

// A run heading east at 48.0 N: n samples 0.1 s apart, 1e-5 degree of longitude each, with a
// speed channel in km/h.
SessionData east_session(std::size_t n = 50) {
    SessionData s;
    s.source = "/data/east.ld";
    std::vector<double> t, lat, lng, speed;
    for (std::size_t i = 0; i < n; ++i) {
        t.push_back(0.1 * static_cast<double>(i));
        lat.push_back(48.0);
        lng.push_back(2.0 + 1e-5 * static_cast<double>(i));
        // The speed equals the sample index, so a run of 50 samples spans 0 to 49 km/h; the colour
        // scale test counts on that maximum of 49.
        speed.push_back(static_cast<double>(i));
    }
    s.time = t;
    // The order of the channels matters: the standing-car test overwrites channels[1] and expects
    // it to be the longitude.
    s.channels.push_back(channel("gps_lat", lat));
    s.channels.push_back(channel("gps_lng", lng));
    Channel v = channel("speed", speed);
    v.cal = ChannelCal{1.0, 0.0, "km/h"};
    s.channels.push_back(v);
    return s;
}

// Draws one layer over a map of `rect` centred on `centre` at `zoom`, in a plain window.
void draw_layer(test_ui::HeadlessUi& ui, TrackLayer& layer, platform::Rect rect,
                std::array<double, 2> centre, double zoom) {
    // The map memory is made anew inside the frame, so no pan or zoom carries over from an earlier
    // call and the view is the centre and zoom passed in. What can last between calls is whatever
    // the layer's buffers hold, which is what the caching test looks at.
    ui.frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1200, 800});
        ImGui::Begin("map_layer_host");
        TrackLayerPlugin plugin(layer);
        platform::MapPlugin* plugins[] = {&plugin};
        platform::MapMemory memory;
        platform::slippy_map("##map", rect, memory, zoom, centre, plugins);
        ImGui::End();
    });
}

// The fonts are loaded in the constructor, before a test can draw a frame. The language guard is
// declared first, so it is destroyed last, after the interface.
struct Host {
    app_test::LangGuard lang;
    test_ui::HeadlessUi ui{{1200, 800}};
    Host() { ui.load_fonts(theme::fonts()); }
};

}  // namespace

TEST(MapProjection, DoubleOffsetsStayExactAtTheDeepestZoom) {
    const platform::Rect rect{{0, 0}, {800, 600}};
    // Centres and track points are longitude first, then latitude, in the order project() takes
    // them. Line segments such as gates are the other way round.
    const std::array<double, 2> centre{2.35, 48.85};
    const platform::MapProjector pr(rect, centre, 19.0);
    // The cached unit coordinates give bit for bit what the position gives.
    const std::vector<std::array<double, 2>> pts{
        {2.35, 48.85}, {2.3500001, 48.8500001}, {2.351, 48.849}, {-179.9, -85.0}};
    const auto world = track_world_of(pts);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const ImVec2 a = pr.project_unit(world[i]);
        const ImVec2 b = pr.project(pts[i][0], pts[i][1]);
        // Compares the bytes rather than the values, so even a difference in the last bit, or
        // between 0 and -0, fails. The fourth point lies far off the screen, which covers large
        // offsets too.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
    }
    // 1e-7 degree apart (about 1 cm): the double difference keeps them apart at zoom 19, a
    // world computed in single precision puts both at the same place.
    const ImVec2 p0 = pr.project(2.35, 48.85), p1 = pr.project(2.3500001, 48.8500001);
    // At zoom 19 the world is 256 * 2^19 = 134217728 points wide, so 1e-7 degree is about 0.037
    // point. A float near 400 has steps of about 0.00003, so the gap survives once the subtraction
    // from the centre has been done in double.
    EXPECT_NE(p0.x, p1.x);
    EXPECT_NEAR(p0.x, 400.0f, 1e-3f);
    // The single precision counterpart: the unit x of 2.35 degrees is about 0.5065, where floats
    // are 2^-24 apart. Multiplied by 2^27 points, one such step is 8 points on screen, far more
    // than the 0.037 to be told apart.
    const float size = static_cast<float>(mercator::world_size(19.0));
    auto float_x = [&](double lon) {
        const float ux = static_cast<float>(mercator::unit(lon, 48.85)[0]);
        return ux * size - static_cast<float>(mercator::unit(2.35, 48.85)[0]) * size;
    };
    EXPECT_EQ(float_x(2.35), float_x(2.3500001));
    // Back and forth.
    const auto back = pr.unproject(pr.project(2.351, 48.849));
    // The screen point in between is made of floats, so the position comes back within a tolerance
    // and not exactly.
    EXPECT_NEAR(back[0], 2.351, 1e-7);
    EXPECT_NEAR(back[1], 48.849, 1e-7);
}

TEST(TrackLayerColours, GradientAndLevels) {
    struct Case {
        double t;
        Color32 want;
    };
    // Out of range values take the nearest end and NaN takes the low end. The last case lies
    // between two stops: 0.125 is halfway from 0 to 0.25, so (36, 98, 224) and (30, 184, 208)
    // average to (33, 141, 216).
    const Case cases[] = {
        {0.0, Color32::rgb(36, 98, 224)}, {-0.5, Color32::rgb(36, 98, 224)},
        {NAN, Color32::rgb(36, 98, 224)}, {0.25, Color32::rgb(30, 184, 208)},
        {0.5, Color32::rgb(46, 196, 94)}, {1.0, Color32::rgb(232, 51, 37)},
        {7.0, Color32::rgb(232, 51, 37)}, {0.125, Color32::rgb(33, 141, 216)},
    };
    for (const Case& c : cases) EXPECT_EQ(gradient_color(c.t), c.want) << c.t;
    struct Level {
        double v;
        int want;
    };
    // There are 32 levels, 0 to 31, and values outside the scale go to the end levels. The 1e300
    // case needs the bound applied before any conversion to an integer, since a double that does
    // not fit an int has no defined result.
    const Level levels[] = {{10.0, 0}, {5.0, 0}, {20.0, 31}, {99.0, 31}, {15.0, 16}, {1e300, 31}};
    for (const Level& l : levels) EXPECT_EQ(colour_level(l.v, 10.0, 20.0), l.want) << l.v;
    // Alpha is scaled along with the colour: 200 * 0.55 = 110, 100 * 0.55 = 55 and 255 * 0.55 =
    // 140.25, kept as 140.
    EXPECT_EQ(scaled_colour(Color32::rgb(200, 100, 0), 0.55), (Color32{110, 55, 0, 140}));
}

TEST(TrackLayerColours, LevelRunsShareTheirEndsAndLeaveAGapAtNaN) {
    const std::vector<ImVec2> p{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    TrackLayerBuffers b;
    // Levels 0 0 31 31, NaN, 31 31.
    collect_level_runs(p, std::vector<double>{0, 0, 1, 1, NAN, 1, 1}, 0.0, 1.0, b);
    ASSERT_EQ(b.run_list.size(), 3u);
    EXPECT_EQ(b.run_list[0].level, 0);
    EXPECT_EQ(b.run_list[0].count, 3u);  // points 0, 1 and the first point of the next level
    EXPECT_EQ(b.run_list[0].first, 0u);
    EXPECT_EQ(b.run_list[1].level, 31);
    EXPECT_EQ(b.run_list[1].first, 2u);
    EXPECT_EQ(b.run_list[1].count, 2u);  // points 2, 3: the NaN at 4 cuts the segments 3-4, 4-5
    // Points 5 and 6 have the same level as the run before, yet start a run of their own: joining
    // them would draw a line across the NaN.
    EXPECT_EQ(b.run_list[2].first, 5u);
    EXPECT_EQ(b.run_list[2].count, 2u);
}

TEST(TrackLayerColours, RunsAndScreenPointsAreKeptWhileTheTrackScaleAndViewStay) {
    Host h;
    const platform::Rect rect{{0, 0}, {800, 600}};
    std::vector<std::array<double, 2>> points{
        {2.0, 48.0}, {2.0001, 48.0}, {2.0002, 48.0}, {2.0003, 48.0}};
    std::vector<double> values{0, 0, 1, 1};
    TrackLayerBuffers buffers;
    TrackLayer layer;
    layer.buffers = &buffers;
    // The layer looks at these vectors and does not copy them. The later writes keep the length of
    // four, so the storage stays where it is and the layer sees the new contents without being set
    // again.
    layer.points = points;
    layer.values = values;
    // A revision other than 0 names the contents of the track; together with the colour scale it
    // decides whether the runs can be kept. That is why changing values under the same number goes
    // unnoticed below.
    layer.revision = 7;
    layer.color_lo = 0.0;
    layer.color_hi = 1.0;
    const ImU32 low = platform::to_imgui(gradient_color(0.0));
    const ImU32 high = platform::to_imgui(gradient_color(1.0));
    // One colour per run, in drawing order. Values 0 0 1 1 give a low run and a high run, so the
    // list tells which values the runs were made from.
    auto colours = [&] {
        std::vector<ImU32> out;
        for (const platform::PolylineRun& r : buffers.draw_runs) out.push_back(r.color);
        return out;
    };
    draw_layer(h.ui, layer, rect, {2.0, 48.0}, 17.0);
    EXPECT_EQ(colours(), (std::vector<ImU32>{low, high}));
    // The same track and scale seen elsewhere: the runs are kept, even for values written over
    // in place (a track's values never change without a new revision).
    values = {1, 1, 1, 1};
    draw_layer(h.ui, layer, rect, {2.0001, 48.0}, 18.0);
    // Runs made from the new values, all 1, would be a single high run; seeing low then high
    // proves the earlier ones were drawn.
    EXPECT_EQ(colours(), (std::vector<ImU32>{low, high}));
    // The screen points follow the view.
    ASSERT_EQ(buffers.track_screen.size(), points.size());
    // The expected place comes from a projector built with the second view, so screen points left
    // over from the first view at zoom 17 would fail.
    const ImVec2 first = platform::MapProjector(rect, {2.0001, 48.0}, 18.0).project(2.0, 48.0);
    EXPECT_NEAR(buffers.track_screen[0].x, first.x, 1e-3f);
    EXPECT_NEAR(buffers.track_screen[0].y, first.y, 1e-3f);
    // The same view again: not projected again (points written over in place, as values above).
    points[0] = {2.1, 48.1};
    draw_layer(h.ui, layer, rect, {2.0001, 48.0}, 18.0);
    // The point was moved by 0.1 degree, far off this view, so an unchanged x means the projection
    // was not done again.
    EXPECT_EQ(buffers.track_screen[0].x, first.x);
    points[0] = {2.0, 48.0};
    // Another scale, another revision, or none: made again.
    layer.color_lo = 1.0;
    // On a scale from 1 to 2 the values, all 1, sit at the bottom and give one low run, where the
    // kept runs would still show two colours.
    layer.color_hi = 2.0;
    draw_layer(h.ui, layer, rect, {2.0, 48.0}, 17.0);
    EXPECT_EQ(colours(), (std::vector<ImU32>{low}));
    layer.color_lo = 0.0;
    layer.color_hi = 1.0;
    layer.revision = 8;
    draw_layer(h.ui, layer, rect, {2.0, 48.0}, 17.0);
    EXPECT_EQ(colours(), (std::vector<ImU32>{high}));
    // Revision 0 stands for no revision, so there is nothing to recognise the track by, and the
    // values just written must show up at once as high then low.
    layer.revision = 0;
    values = {1, 1, 0, 0};
    draw_layer(h.ui, layer, rect, {2.0, 48.0}, 17.0);
    EXPECT_EQ(colours(), (std::vector<ImU32>{high, low}));
    // Each track built has a revision of its own.
    const SessionData s = east_session();
    EXPECT_NE(build_gps_track(s, "gps_lat", "gps_lng").revision,
              build_gps_track(s, "gps_lat", "gps_lng").revision);
    // A built track must not get 0, which would make it look like one without a revision.
    EXPECT_NE(build_gps_track(s, "gps_lat", "gps_lng").revision, 0u);
}

TEST(TrackLayerTexts, DashesLegendAndLabels) {
    app_test::LangGuard lang;
    // The count never falls below one, and an infinite length gives one dash as well, while a huge
    // finite length stops at a million. The result can thus be used as a loop bound for any of
    // these lengths.
    EXPECT_EQ(finish_dash_count(20.0f), 3u);
    EXPECT_EQ(finish_dash_count(0.0f), 1u);
    EXPECT_EQ(finish_dash_count(1e12f), 1000000u);  // the count saturates
    EXPECT_EQ(finish_dash_count(INFINITY), 1u);
    LANG = 0;
    // Small values keep two decimals and 123.4 loses its own. The sign is the typographic minus
    // U+2212, so a comparison with an ASCII hyphen would fail.
    EXPECT_EQ(legend_value_text(-5.5), "\u22125.50");
    EXPECT_EQ(legend_value_text(123.4), "123");
    // Blanks around the unit are trimmed first, so a unit made of spaces counts as none and leaves
    // no empty brackets.
    EXPECT_EQ(legend_title("speed", " km/h "), "speed (km/h)");
    EXPECT_EQ(legend_title("speed", "  "), "speed");
    CornerMarker c;
    c.text = "T3 G";
    c.color = {232, 59, 46, 255};
    // The NaN speed is skipped along with its separator, and the other keeps its own colour. Two
    // speeds listed give " / 87.5" with a decimal even though one is missing; the single speed of
    // 61.2 in the drawing test below reads "61 km/h".
    c.speeds = {{NAN, {1, 2, 3, 255}}, {87.46, {4, 5, 6, 255}}};
    std::vector<LabelPart> parts;
    corner_label_parts(c, Color32::rgb(9, 9, 9), parts);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, "T3 G");
    EXPECT_EQ(parts[1].text, " / 87.5");
    EXPECT_EQ(parts[1].color, Color32::rgb(4, 5, 6));
    EXPECT_EQ(parts[2].text, " km/h");
    c.speeds = {{NAN, {1, 2, 3, 255}}};
    corner_label_parts(c, Color32::rgb(9, 9, 9), parts);
    EXPECT_EQ(parts.size(), 1u);  // the name alone
    const float w[] = {20.0f};
    // The text width of 20 gains 10 points of padding. Two such boxes are 30 wide, so centres 30
    // apart make them share an edge, which counts as touching, and 30.5 leaves a gap.
    const platform::Rect a = label_rect(w, {100, 100});
    EXPECT_EQ(a.width(), 30.0f);
    EXPECT_EQ(a.height(), 16.0f);
    EXPECT_TRUE(rects_touch(a, label_rect(w, {130, 100})));  // edges meet
    EXPECT_FALSE(rects_touch(a, label_rect(w, {130.5f, 100})));
}

TEST(TrackLayerDrawn, LegendLabelsAndASinglePoint) {
    Host h;
    LANG = 0;
    const platform::Rect rect{{0, 0}, {800, 600}};
    const std::array<double, 2> centre{2.0, 48.0};
    TrackLayerBuffers buffers;
    // A single point has no segment to draw, and no values are given either; the legend and the
    // labels must appear all the same.
    const std::vector<std::array<double, 2>> one{{2.0, 48.0}};
    std::vector<CornerMarker> corners(2);
    for (std::size_t i = 0; i < 2; ++i) {
        corners[i].text = i == 0 ? "T1 G" : "T2 D";
        // Corner lines hold latitude first, then longitude, unlike the track points and the centre
        // in this same test.
        corners[i].line = {{48.0, 2.0}, {48.0, 2.0001}};
        corners[i].label_lat = 48.0;
        corners[i].label_lon = 2.00005;  // on the centroid: both labels 26 points up, touching
        corners[i].speeds = {{61.2, {255, 0, 0, 255}}};
    }
    TrackLayer layer;
    layer.buffers = &buffers;
    layer.points = one;
    layer.corners = corners;
    layer.legend = std::pair<std::string_view, std::string_view>{"speed", "km/h"};
    layer.color_lo = -5.5;
    layer.color_hi = 123.4;
    draw_layer(h.ui, layer, rect, centre, 17.0);
    EXPECT_TRUE(h.ui.drew_text("speed (km/h)"));
    EXPECT_TRUE(h.ui.drew_text("\u22125.50"));
    EXPECT_TRUE(h.ui.drew_text("123"));
    EXPECT_TRUE(h.ui.drew_text("T1 G"));
    EXPECT_TRUE(h.ui.drew_text("61 km/h"));
    // Both labels want the same place. The first one drawn keeps it and the second is left out
    // rather than drawn over it.
    EXPECT_FALSE(h.ui.drew_text("T2 D"));
    const test_ui::DrawnText* label = h.ui.find_text("T1 G");
    ASSERT_NE(label, nullptr);
    const ImVec2 anchor = platform::MapProjector(rect, centre, 17.0).project(2.00005, 48.0);
    // Adding 5.5 takes the top of the text to about its middle, which is compared with the point
    // 26 above the anchor.
    EXPECT_NEAR(label->pos.y + 5.5f, anchor.y - 26.0f, 2.0f);
}

TEST(MapBody, CursorSampleHeadingHighlightAndFit) {
    const std::vector<double> t{0.0, 1.0, 2.0, 3.0};
    struct Sample {
        double at;
        std::size_t want;
    };
    // The nearest sample wins, and a tie goes to the earlier one: 0.5 lies midway between 0 and 1
    // and gives 0, while 1.6 gives 2. Times before the first or after the last sample stay on that
    // end.
    for (const Sample& c :
         {Sample{0.5, 0}, Sample{-4.0, 0}, Sample{9.0, 3}, Sample{1.6, 2}, Sample{2.0, 2}})
        EXPECT_EQ(cursor_sample(t, c.at), c.want) << c.at;
    // With no samples there is no index to give, so the result is empty rather than 0.
    EXPECT_FALSE(cursor_sample({}, 1.0));

    SessionData s = east_session(10);
    MapView v = new_map_view(s, 1, "gps_lat", "gps_lng");
    // Heading east at both ends (the first and last samples stand in); slip turns it.
    for (double at : {0.0, 0.35, 0.9, 5.0}) {
        const auto h = track_heading(v, &s, at);
        ASSERT_TRUE(h) << at;
        // Headings are in radians clockwise from north, so east is pi / 2.
        EXPECT_NEAR(*h, std::numbers::pi / 2, 1e-9) << at;
    }
    s.channels.push_back(channel("x:fused_beta", std::vector<double>(10, 90.0)));
    v.slip_channel = "x:fused_beta";
    // The slip channel is in degrees and its sign is applied before it is added: pi / 2 plus -1 *
    // 90 degrees gives 0, north.
    v.slip_sign = -1.0;
    EXPECT_NEAR(*track_heading(v, &s, 0.3), 0.0, 1e-9);
    v.car_silhouette = false;
    EXPECT_FALSE(track_heading(v, &s, 0.3));
    // A car standing still has no heading.
    SessionData still = east_session(10);
    // With the longitude constant as well as the latitude, the samples coincide and give no
    // direction.
    still.channels[1].values.assign(10, 2.0);
    MapView sv = new_map_view(still, 2, "gps_lat", "gps_lng");
    EXPECT_FALSE(track_heading(sv, &still, 0.5));

    // Highlight: within 0.5 % of the whole track at each end shows nothing; one sample neither.
    std::vector<double> times;
    // 1001 samples over 100 s, so 0.5 % is 0.5 s: a range from 0.4 to 99.6 leaves out 0.4 s at
    // each end and counts as the whole track.
    for (int i = 0; i <= 1000; ++i) times.push_back(i * 0.1);
    EXPECT_FALSE(highlight_range(times, std::pair{0.4, 99.6}));
    EXPECT_FALSE(highlight_range(times, std::pair{10.0, 10.05}));
    EXPECT_FALSE(highlight_range(times, std::nullopt));
    // The second index is one past the last sample: 10 s is sample 100 and 20 s is sample 200,
    // hence 201.
    EXPECT_EQ(highlight_range(times, std::pair{10.0, 20.0}),
              (std::pair<std::size_t, std::size_t>{100, 201}));

    // Fit: 0.01 degree of longitude in 520 points gives log2(442 / (0.01 / 360 * 256)).
    GpsTrack wide;
    wide.min_lon = 2.0;
    wide.max_lon = 2.01;
    wide.min_lat = wide.max_lat = 48.0;
    wide.points = {{2.0, 48.0}};
    // 442 is 85 % of the 520 points of width, the rest being margin. The latitude span is zero, so
    // the height sets no limit here.
    const double zx = std::log2(442.0 / (0.01 / 360.0 * 256.0));
    EXPECT_NEAR(zx, 15.92, 0.005);
    EXPECT_NEAR(*fit_zoom(wide, 520.0f, 2000.0f), zx, 1e-9);
    GpsTrack one = wide;
    one.max_lon = one.min_lon;
    // A track without extent would ask for an infinite zoom, so it gets the fixed value 18.
    EXPECT_EQ(fit_zoom(one, 520.0f, 420.0f), 18.0);
}

TEST(MapBody, TwoNotchesZoomAboutThePointer) {
    MapView v;
    v.center = {2.0, 48.0};
    v.zoom = 15.0;
    const platform::Rect rect{{0, 0}, {600, 400}};
    const ImVec2 pointer{450, 120};
    const auto under = platform::MapProjector(rect, v.center, v.zoom).unproject(pointer);
    // A notch multiplies the scale by 1.1, which is log2(1.1), about 0.1375, in zoom levels; two
    // make 0.275.
    zoom_about(v, rect, pointer, 2.0 * std::log2(1.1));
    EXPECT_NEAR(v.zoom - 15.0, 0.275, 5e-4);
    // The new centre goes to map_center and not to center, so the projector below must use it to
    // find the position back under the pointer.
    ASSERT_TRUE(v.map_center);
    const ImVec2 now =
        platform::MapProjector(rect, *v.map_center, v.zoom).project(under[0], under[1]);
    EXPECT_NEAR(now.x, pointer.x, 1e-3);
    EXPECT_NEAR(now.y, pointer.y, 1e-3);
    v.zoom = 25.9;
    zoom_about(v, rect, pointer, 5.0);
    EXPECT_EQ(v.zoom, 26.0);
    // A NaN step must leave the zoom alone: once stored, it would spread to each projection made
    // from the view.
    zoom_about(v, rect, pointer, NAN);
    EXPECT_EQ(v.zoom, 26.0);
}

namespace {

// The session is declared before the view because members are initialised in that order and the
// view is built from it. The view lasts between frames, so a pick can run over several clicks.
struct BodyHost : Host {
    SessionData session = east_session();
    MapView view = new_map_view(session, 7, "gps_lat", "gps_lng");
    const platform::Rect area{{0, 0}, {800, 600}};
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({800, 600});
            ImGui::Begin("map_body_host", nullptr, ImGuiWindowFlags_NoDecoration);
            map_window_body(view, area, &session, 0.0);
            ImGui::End();
        });
    }
    // The click needs the body drawn while the button goes down and up, so it is given the same
    // window, name and place as frame(); another window would not receive the click on the map.
    void click(ImVec2 at) {
        ui.click(at, [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({800, 600});
            ImGui::Begin("map_body_host", nullptr, ImGuiWindowFlags_NoDecoration);
            map_window_body(view, area, &session, 0.0);
            ImGui::End();
        });
    }
};

}  // namespace

TEST(MapBody, PickingAGateTakesTwoClicksAndEscapeForgets) {
    BodyHost h;
    // The first frame fits the map to the track. Doing this before picking means both clicks are
    // read against the same view.
    h.frame();
    EXPECT_TRUE(h.view.auto_zoom_done);
    h.view.picking_gate = true;
    h.view.picking_split = true;  // both on: the clicks go to the gate
    h.frame();
    EXPECT_TRUE(h.ui.drew_text("PREMIER point"));
    h.click({300, 300});
    ASSERT_TRUE(h.view.gate_first_point);
    h.frame();
    EXPECT_TRUE(h.ui.drew_text("SECOND point"));
    h.click({500, 300});
    ASSERT_TRUE(h.view.picked_gate);
    EXPECT_FALSE(h.view.picking_gate);
    EXPECT_TRUE(h.view.picking_split);
    EXPECT_FALSE(h.view.split_first_point);
    // Index 1 is the longitude; the clicks at x 300 and then 500 must become a and b in that
    // order.
    EXPECT_LT(h.view.picked_gate->a[1], h.view.picked_gate->b[1]);  // west to east
    // Escape and a click in the same frame: the mode ends, the click is not taken.
    h.view.picked_gate.reset();
    h.click({300, 300});
    ASSERT_TRUE(h.view.split_first_point);
    // The press gets a frame of its own, so that the release, which completes the click, falls in
    // the same frame as Escape.
    h.ui.mouse_move({500, 300});
    h.ui.mouse_down();
    h.frame();
    h.ui.press_key(platform::Key::Escape);
    h.ui.mouse_up();
    h.frame();
    EXPECT_FALSE(h.view.picking_split);
    EXPECT_FALSE(h.view.split_first_point);
    EXPECT_FALSE(h.view.picked_split);
}

TEST(MapBody, PickedLinesAreTakenInTheirFrame) {
    app_test::Folder folder;
    App app(app_test::start_in(folder));
    app.data.session = east_session();
    app.workspace.map = new_map_view(*app.data.session, 1, "gps_lat", "gps_lng");
    const Seg gate{{48.0, 2.0001}, {48.0001, 2.0001}};
    const Seg split{{48.0, 2.0002}, {48.0001, 2.0002}};
    app.workspace.map->picked_gate = gate;
    app.workspace.map->picked_split = split;
    // Moves each finished pick from the view to the app: the gate replaces the one in the lap
    // settings, the split is added to the list. Both picks are then cleared, or the next frame
    // would add the split again.
    take_picked_lines(app);
    ASSERT_TRUE(app.data.lap_config.gate);
    EXPECT_EQ(app.data.lap_config.gate->a, gate.a);
    ASSERT_EQ(app.data.split_lines.size(), 1u);
    EXPECT_EQ(app.data.split_lines[0], split);
    EXPECT_FALSE(app.workspace.map->picked_gate);
    EXPECT_FALSE(app.workspace.map->picked_split);
}

TEST(MapMenus, FlagsRebuildAndTheSourceLabel) {
    SessionData s = east_session();
    MapView v = new_map_view(s, 1, "gps_lat", "gps_lng");
    v.auto_zoom_done = true;
    // A hand pick, even of the same channel: the automatic choice stops, the map fits again.
    apply_map_menu_flags(v, &s, {true, true, false});
    EXPECT_FALSE(v.gps_auto);
    EXPECT_FALSE(v.auto_zoom_done);
    // A new colour rebuilds with values and leaves the map where it is.
    v.auto_zoom_done = true;
    v.color_channel = "speed";
    // The third flag stands for a colour change: the track is built again with values but the fit
    // is not asked for, unlike after the hand pick.
    apply_map_menu_flags(v, &s, {false, false, true});
    EXPECT_TRUE(v.auto_zoom_done);
    EXPECT_EQ(v.track.values.size(), v.track.points.size());
    // The last of the 50 speed samples, numbered from 0.
    EXPECT_EQ(v.color_data_max, 49.0);
    v.color_channel.reset();
    apply_map_menu_flags(v, &s, {false, false, true});
    // Uniform colour is told by an empty list of values, not by equal ones.
    EXPECT_TRUE(v.track.values.empty());
    EXPECT_TRUE(v.auto_zoom_done);

    app_test::LangGuard lang;
    LANG = 1;
    // A channel that is not a known position source gets a question mark instead of a wrong name.
    EXPECT_EQ(position_source_label(position_source_kind(s, "speed")), "?");
    EXPECT_EQ(position_source_label(PositionSourceKind::Logger), "Logger");
}

TEST(MapMenus, TheSettingsMenuClampsAStoredRadius) {
    Host h;
    SessionData s = east_session();
    MapView v = new_map_view(s, 1, "gps_lat", "gps_lng");
    // A radius below the minimum of 20, as old settings might hold; drawing the menu is enough to
    // correct it, with no click.
    v.corner_detection.r_enter = 10.0;
    v.corners_key = "gps_lat|gps_lng|10.0";
    MapMenuFlags flags;
    auto frame = [&] {
        h.ui.frame([&] {
            ImGui::Begin("settings_host");
            map_settings_menu(v, &s, flags);
            ImGui::End();
        });
    };
    frame();
    EXPECT_EQ(v.corner_detection.r_enter, 20.0);
    // The key says which settings the corners were found with. Emptying it makes it match none, so
    // they are looked for again with the corrected radius.
    EXPECT_TRUE(v.corners_key.empty());
    v.corners_key = "again";
    frame();
    EXPECT_EQ(v.corners_key, "again");  // a frame without change keeps it
    double lo = 0, hi = 0;
    // An assignment yields the variable itself, so lo is set to 1500 and then clamped in place to
    // 1000. The return value tells whether anything changed, which is what decides on emptying the
    // key.
    EXPECT_TRUE(clamp_corner_setting(lo = 1500.0, 20.0, 1000.0));
    EXPECT_EQ(lo, 1000.0);
    EXPECT_FALSE(clamp_corner_setting(hi = 50.0, 0.0, 200.0));
}

TEST(MapMenus, TheColourButtonCarriesThePaletteIcon) {
    Host h;
    SessionData s = east_session();
    MapView v = new_map_view(s, 1, "gps_lat", "gps_lng");
    MapMenuFlags flags;
    for (const std::uint8_t lang : {0, 1}) {
        LANG = lang;
        // Two frames: the menu's icon column takes its width from the one before.
        h.ui.frames(2, [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({600, 700});
            ImGui::Begin("settings_host");
            map_settings_menu(v, &s, flags);
            ImGui::End();
        });
        const test_ui::DrawnText* label = h.ui.find_text(lang == 0 ? "(uniforme)" : "(uniform)");
        ASSERT_NE(label, nullptr);
        // The palette icon, 14 points in the icon colour, on the button's row before its text.
        const ImTextureID palette_icon = platform::image_texture(icon_source("palette"), 14, 14);
        // Found by comparing textures, so asking for the same icon at the same size must give the
        // texture the menu drew with.
        const test_ui::DrawnImage* icon = nullptr;
        for (const test_ui::DrawnImage& im : h.ui.images())
            if (im.texture == palette_icon) icon = &im;
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->tint, platform::to_imgui(current_palette()[20]));
        EXPECT_FLOAT_EQ(icon->max.x - icon->min.x, 14.0f);
        EXPECT_LT(icon->max.x, label->pos.x);
        EXPECT_NEAR((icon->min.y + icon->max.y) / 2, label->pos.y + label->size / 2, 4.0f);
    }
}

TEST(MapMarkers, OnePerComparedLapAndNoneOutsideComparison) {
    const SessionData a = east_session(), b = east_session();
    std::vector<ComparedLap> laps(2);
    // The laps point to the sessions without owning them, so both must outlive the calls.
    laps[0].session = &a;
    laps[0].start = 1.0;
    laps[0].color = {1, 2, 3, 255};
    laps[1].session = &b;
    laps[1].start = 2.0;
    laps[1].time_offset = 0.5;
    laps[1].color = {4, 5, 6, 255};
    std::vector<CarMarker> out;
    // Each marker is looked up at its lap's start plus the time into the lap, less the lap's own
    // offset. The true asks for headings; the second call, with false, must clear those left in
    // the reused output.
    compared_lap_positions(laps, "gps_lat", "gps_lng", {}, true, 0.5, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].lon, 2.0 + 1e-5 * 15, 1e-12);  // 1.0 + 0.5 s
    EXPECT_NEAR(out[1].lon, 2.0 + 1e-5 * 20, 1e-12);  // 2.0 + 0.5 - 0.5 s
    EXPECT_EQ(out[1].color, (std::array<std::uint8_t, 4>{4, 5, 6, 255}));
    EXPECT_TRUE(out[0].heading);
    compared_lap_positions(laps, "gps_lat", "gps_lng", {}, false, 0.5, out);
    EXPECT_FALSE(out[0].heading);

    app_test::Folder folder;
    App app(app_test::start_in(folder));
    app.data.session = east_session();
    app.workspace.map = new_map_view(*app.data.session, 1, "gps_lat", "gps_lng");
    // Leftover markers, as after leaving the comparison; feeding the window must remove them and
    // not merely stop adding more.
    app.workspace.map->compared_markers.resize(3);
    app.data.compare_mode = false;
    feed_map_window(app);
    EXPECT_TRUE(app.workspace.map->compared_markers.empty());
}

TEST(MapWindowEntries, WindowsMenuAndPaletteOpenTheMapInBothArrangements) {
    Host h;
    app_test::Folder folder;
    auto app = std::make_unique<App>(app_test::start_in(folder));
    app->data.session = east_session();
    EXPECT_TRUE(command("gps_map").enabled(*app));
    // The command creates the view and picks the position channels by itself from the session.
    command("gps_map").act(*app);
    ASSERT_TRUE(app->workspace.map);
    EXPECT_TRUE(app->workspace.map->open);
    EXPECT_EQ(app->workspace.map->lat_channel, "gps_lat");
    for (bool tiles : {true, false}) {
        app->workspace.tiles_mode = tiles;
        h.ui.frames(3, [&] { update_frame(*app, h.ui.context(), platform::frame_keys()); });
        EXPECT_TRUE(h.ui.drew_text("Carte GPS") || h.ui.drew_text("GPS map")) << tiles;
        EXPECT_TRUE(h.ui.drew_text("Auto-zoom")) << tiles;
        bool floating_window = false;
        for (const test_ui::DrawnCommand& c : h.ui.commands())
            if (c.owner.find("gps_map_window") != std::string::npos) floating_window = true;
        // The floating window shows up by its name among the owners of the draw commands; in the
        // tiled arrangement the map is drawn without it, though its texts are there in both.
        EXPECT_EQ(floating_window, !tiles);
    }
    // Closing from the title row drops the view after the frame.
    app->workspace.map->open = false;
    h.ui.frame([&] { update_frame(*app, h.ui.context(), platform::frame_keys()); });
    EXPECT_FALSE(app->workspace.map);
}
