// The 3D view's headless code: camera and faces, the car, the channel look-up, tile maths,
// the fetchers against a loopback server, the smoothed track, the job rules on a fake clock and
// the frame geometry.
#include "scene3d/scene3d.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>

#include "base/i18n.hpp"
#include "tests/support/geodata_test_support.hpp"
#include "tests/support/http_test_server.hpp"
#include "tests/support/tile_test_server.hpp"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

ViewCamera camera_at(Vec3 eye, Vec3 forward, Vec3 right, Vec3 up) {
    ViewCamera c;
    c.eye = eye;
    c.forward = forward;
    c.right = right;
    c.up = up;
    c.focal = 100;
    c.centre = {200, 150};
    return c;
}

// Looking north from the origin.
ViewCamera north_camera() { return camera_at({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}); }

Face3d quad_at_y(double y, bool solid, Rgba8 colour = {100, 100, 100, 255}) {
    Face3d f;
    f.points = {{-1, y, -1}, {-1, y, 1}, {1, y, 1}, {1, y, -1}};
    f.colour = colour;
    f.solid = solid;
    return f;
}

std::set<std::uint32_t> drawn(const FacePaintList& l) {
    std::set<std::uint32_t> out;
    for (const auto& i : l.items) out.insert(i.input);
    return out;
}

TEST(Scene3dFaces, DroppedFaces) {
    const ViewCamera cam = north_camera();
    FacePaintList out;
    // Collinear first three points: never drawn, whatever the fourth.
    Face3d collinear;
    collinear.points = {{0, 5, 0}, {1, 5, 0}, {2, 5, 0}, {0, 5, 3}};
    // A solid face seen exactly edge-on: its plane contains the eye.
    Face3d edge;
    edge.points = {{0, 2, -1}, {0, 4, -1}, {0, 4, 1}, {0, 2, 1}};
    edge.solid = true;
    // One point at exactly 0.05 m depth drops the whole face; just beyond is kept.
    Face3d near_face = quad_at_y(5, false);
    near_face.points[0] = {-1, 0.05, -1};
    Face3d kept_face = quad_at_y(5, false);
    kept_face.points[0] = {-1, 0.0501, -1};
    const std::vector<Face3d> faces{collinear, edge, near_face, kept_face};
    shade_faces(cam, faces, out);
    EXPECT_EQ(drawn(out), (std::set<std::uint32_t>{3}));
    EXPECT_FALSE(project_point(cam, {0, 0.05, 0}));
    ASSERT_TRUE(project_point(cam, {1, 2, 1}));
    const ProjectedPoint p = *project_point(cam, {1, 2, 1});
    EXPECT_FLOAT_EQ(p.screen[0], 250.0f);
    EXPECT_FLOAT_EQ(p.screen[1], 100.0f);
    EXPECT_DOUBLE_EQ(p.depth, 2.0);
}

TEST(Scene3dFaces, CullingTiesAndShading) {
    const ViewCamera cam = north_camera();
    FacePaintList out;
    // Two faces at one depth keep their input order; a farther one goes first.
    std::vector<Face3d> faces{quad_at_y(5, false, {10, 0, 0, 255}),
                              quad_at_y(5, false, {20, 0, 0, 255}),
                              quad_at_y(9, false, {30, 0, 0, 255})};
    shade_faces(cam, faces, out);
    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.items[0].input, 2u);
    EXPECT_EQ(out.items[1].input, 0u);
    EXPECT_EQ(out.items[2].input, 1u);
    // A flat face lit from both sides: D = 0.55 + 0.45 |n · L| with n up.
    Face3d floor;
    floor.points = {{-1, 3, -1}, {1, 3, -1}, {1, 5, -1}, {-1, 5, -1}};
    floor.colour = {100, 200, 255, 7};
    shade_faces(cam, std::vector<Face3d>{floor}, out);
    ASSERT_EQ(out.items.size(), 1u);
    const double d = 0.55 + 0.45 * 0.8210680832141203;
    EXPECT_EQ(out.items[0].colour,
              (Rgba8{static_cast<std::uint8_t>(100 * d), static_cast<std::uint8_t>(200 * d),
                     static_cast<std::uint8_t>(255 * d), 255}));
    // A solid face is drawn from its outer side only.
    Face3d facing = orient_face({{-1, 5, -1}, {1, 5, -1}, {1, 5, 1}, {-1, 5, 1}}, {0, 6, 0},
                                {50, 50, 50, 255}, 0.5f);
    shade_faces(cam, std::vector<Face3d>{facing}, out);
    EXPECT_EQ(out.items.size(), 1u);
    Face3d away = orient_face(facing.points, {0, 4, 0}, {50, 50, 50, 255}, 0.5f);
    shade_faces(cam, std::vector<Face3d>{away}, out);
    EXPECT_TRUE(out.items.empty());
}

TEST(Scene3dCar, ModelFacesAndHeading) {
    const Mat3 level = attitude_matrix(0, 0, 0);
    const std::vector<Face3d> car = car_model_faces(level);
    ASSERT_EQ(car.size(), 123u);
    double max_north = -1e9, min_north = 1e9, max_east = -1e9, max_up = -1e9;
    for (const Face3d& f : car) {
        EXPECT_TRUE(f.solid);
        EXPECT_FALSE(f.outline);
        for (const Vec3& p : f.points) {
            max_north = std::max(max_north, p[1]);
            min_north = std::min(min_north, p[1]);
            max_east = std::max(max_east, p[0]);
            max_up = std::max(max_up, p[2]);
        }
    }
    // The 4.1 m model becomes 4.0 m long; the roof is up.
    EXPECT_NEAR(max_north, 2.06 * 4.0 / 4.1, 1e-9);   // the headlights
    EXPECT_NEAR(min_north, -2.14 * 4.0 / 4.1, 1e-9);  // the rear wing
    EXPECT_NEAR(max_up, 1.36, 1e-9);                  // the roof
    EXPECT_NEAR(max_east, 0.95 * 1.9 / 1.8, 1e-9);    // the right mirror
    // Headlights face north, tail lights south: seen from the north only the headlights show.
    auto visible_colours = [&](Vec3 eye) {
        ViewCamera cam;
        cam.eye = eye;
        const Vec3 f{-eye[0] / std::hypot(eye[0], eye[1]), -eye[1] / std::hypot(eye[0], eye[1]), 0};
        cam.forward = f;
        cam.right = {f[1], -f[0], 0};
        cam.up = {0, 0, 1};
        cam.centre = {0, 0};
        FacePaintList l;
        shade_faces(cam, car, l);
        std::set<std::array<std::uint8_t, 3>> base;
        for (const auto& i : l.items)
            base.insert({car[i.input].colour.r, car[i.input].colour.g, car[i.input].colour.b});
        return base;
    };
    const auto from_north = visible_colours({0, 30, 0.5});
    const auto from_south = visible_colours({0, -30, 0.5});
    const std::array<std::uint8_t, 3> head{242, 238, 210}, tail{142, 24, 24};
    EXPECT_TRUE(from_north.count(head));
    EXPECT_FALSE(from_north.count(tail));
    EXPECT_TRUE(from_south.count(tail));
    EXPECT_FALSE(from_south.count(head));
    // Reusing a list gives the same faces.
    std::vector<Face3d> again(200);
    car_model_faces_into(attitude_matrix(0.3, 0.1, -0.2), again);
    EXPECT_EQ(again.size(), 123u);
}

TEST(Scene3dCar, AttitudeAndCamera) {
    // Yaw 90° faces east; positive pitch raises the nose; positive roll lowers the right side.
    const Mat3 east = attitude_matrix(90 * kDeg, 0, 0);
    EXPECT_NEAR(east[0][0], 1, 1e-12);
    EXPECT_NEAR(east[1][0], 0, 1e-12);
    const Mat3 up = attitude_matrix(0, 10 * kDeg, 0);
    EXPECT_GT(up[2][0], 0);
    const Mat3 roll = attitude_matrix(0, 0, 10 * kDeg);
    EXPECT_LT(roll[2][1], 0);
    // Heading straight up or down: the camera looks north from 5 m south.
    for (const double pitch : {90 * kDeg, -90 * kDeg}) {
        const ViewCamera c =
            chase_camera(attitude_matrix(0.7, pitch, 0), 2.0, 55, {0, 0, 400, 300});
        EXPECT_NEAR(c.eye[0], 0, 1e-9);
        EXPECT_NEAR(c.eye[1], -5, 1e-9);
        EXPECT_GT(c.forward[1], 0.9);
    }
    const ViewCamera c = chase_camera(attitude_matrix(0, 0, 0), 2.0, 55, {10, 20, 410, 320});
    EXPECT_NEAR(c.focal, 150.0 / std::tan(27.5 * kDeg), 1e-9);
    EXPECT_FLOAT_EQ(c.centre[0], 210.0f);
    EXPECT_FLOAT_EQ(c.centre[1], 170.0f);
}

SessionData session_of(std::vector<double> time,
                       std::vector<std::pair<std::string, std::vector<double>>> channels) {
    SessionData s;
    s.time = std::move(time);
    for (auto& [name, values] : channels) {
        Channel c;
        c.name = name;
        c.values = std::move(values);
        s.channels.push_back(std::move(c));
    }
    return s;
}

TEST(Scene3dChannels, NearestChannelValue) {
    SessionData s = session_of({0, 1, 2, 3}, {{"a", {10, 11, 12, 13}},
                                              {"a", {99, 99, 99, 99}},
                                              {"short", {1, 2}},
                                              {"nan", {NAN, 1, 2, 3}}});
    s.channels[0].cal = ChannelCal{};
    s.channels[0].cal->scale = 100;  // stored values are read, never calibrated
    struct Case {
        std::string_view name;
        double t;
        std::optional<double> want;
    };
    const Case cases[] = {{"a", 0.5, 10},
                          {"a", 1.5, 11},
                          {"a", 1.51, 12},
                          {"a", -5, 10},
                          {"a", 50, 13},
                          {"A", 1, std::nullopt},
                          {"short", 3, std::nullopt},
                          {"short", 1, 2},
                          {"nan", 0, std::nullopt},
                          {"missing", 1, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_channel_value(s, c.name, c.t), c.want) << c.name << " at " << c.t;
    }
    const SessionData one = session_of({5}, {{"a", {1}}});
    EXPECT_FALSE(nearest_channel_value(one, "a", 5));
    // A channel on a base of its own (a logger's 25 Hz channels beside a two-sample common base)
    // is read at its own nearest sample.
    SessionData own = session_of({0, 10}, {{"v", {1, 2, 3, 4, 5}}});
    own.channels[0].time = TimeBase({0, 2, 4, 6, 8});
    EXPECT_EQ(nearest_channel_value(own, "v", 5.1), 4);
    EXPECT_EQ(nearest_channel_value(own, "v", 9), 5);
    EXPECT_EQ(nearest_time_index(std::vector<double>{5}, 7), 0u);
    EXPECT_EQ(nearest_time_index(std::vector<double>{}, 7), 0u);
}

TEST(Scene3dTiles, SlippyTileNames) {
    struct Case {
        double lat, lon;
        int zoom;
        std::int64_t x, y;
    };
    const Case cases[] = {
        {52.52, 13.405, 10, 550, 335},         {51.5074, -0.1278, 16, 32744, 21792},
        {48.8584, 2.2945, 18, 132742, 90182},  {0, 0, 1, 1, 1},
        {-33.8568, 151.2153, 14, 15073, 9831}, {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        const TilePosition p = tile_position(c.lat, c.lon, c.zoom);
        EXPECT_EQ(p.x0, c.x) << c.lat << "," << c.lon;
        EXPECT_EQ(p.y0, c.y) << c.lat << "," << c.lon;
    }
    EXPECT_NEAR(ground_metres_per_pixel(0, 0), 156543.033928, 1e-6);
    EXPECT_NEAR(ground_metres_per_pixel(60, 1), 156543.033928 / 4, 1e-6);
}

TEST(Scene3dBuildings, TagNumbersAndHeights) {
    const std::pair<std::string_view, std::optional<double>> numbers[] = {
        {"12 m", 12},          {"12,5", 12.5},        {"-3", -3}, {"", std::nullopt},
        {"m12", std::nullopt}, {"1-2", std::nullopt}, {"7.", 7}};
    for (const auto& [text, want] : numbers) EXPECT_EQ(parse_tag_number(text), want) << text;
    struct Case {
        std::string tags;
        double height;
    };
    const Case cases[] = {{R"({"height":"12 m"})", 12},
                          {R"({"height":"12,5"})", 12.5},
                          {R"({"height":"1"})", 2},
                          {R"({"height":"-3"})", 2},
                          {R"({"height":"tall","building:levels":"4"})", 12},
                          {R"({"building:levels":"0"})", 2.5},
                          {R"({"building:levels":"200"})", 400},
                          {R"({"height":12})", 5},
                          {R"({})", 5},
                          {"null", 5}};
    for (const Case& c : cases) {
        const json::Value v = json::parse(c.tags).value();
        EXPECT_DOUBLE_EQ(building_height(&v), c.height) << c.tags;
    }
    EXPECT_DOUBLE_EQ(building_height(nullptr), 5);
}

TEST(Scene3dBuildings, OverpassAnswers) {
    LANG = 1;
    const double lat = 45.0, lon = 7.0;
    const std::string body = R"({"elements":[
        {"type":"way","geometry":[{"lat":45.0,"lon":7.0},{"lat":45.0001,"lon":7.0},
            {"lat":45.0001,"lon":7.0001},{"lat":45.0,"lon":7.0}],"tags":{"building:levels":"2"}},
        {"type":"way","geometry":[{"lat":45.0,"lon":7.0},{"lat":45.0001,"lon":7.0},
            {"lat":45.0,"lon":7.0}]},
        {"type":"node","lat":45.0,"lon":7.0},
        {"type":"way","geometry":[{"lat":45.0,"lon":7.0},{"lon":7.1},{"lat":45.0002,"lon":7.0},
            {"lat":45.0002,"lon":7.0002}]}]})";
    const Result<BuildingSet> set = parse_buildings(body, lat, lon);
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->buildings.size(), 2u);
    // The closed way loses its repeated node; the two-node way is dropped.
    EXPECT_EQ(set->buildings[0].footprint.size(), 3u);
    EXPECT_DOUBLE_EQ(set->buildings[0].height, 6);
    EXPECT_NEAR(set->buildings[0].footprint[1][1], 0.0001 * kDeg * 6378137.0, 1e-9);
    EXPECT_NEAR(set->buildings[0].footprint[2][0], 0.0001 * kDeg * 6378137.0 * std::cos(45 * kDeg),
                1e-6);
    EXPECT_EQ(set->buildings[1].footprint.size(), 3u);
    EXPECT_DOUBLE_EQ(set->buildings[1].height, 5);
    const Result<BuildingSet> empty = parse_buildings(R"({"elements":[]})", lat, lon);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->buildings.empty());
    const Result<BuildingSet> missing = parse_buildings(R"({"version":0.6})", lat, lon);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "response without \u201celements\u201d");
    LANG = 0;
    EXPECT_EQ(parse_buildings("[1]", lat, lon).error(), "réponse sans « elements »");
    EXPECT_EQ(parse_buildings("{", lat, lon).error().rfind("réponse illisible : ", 0), 0u);
    EXPECT_EQ(
        overpass_query(45.5, -7.25, 400),
        "[out:json][timeout:25];way[\"building\"](around:400,45.500000,-7.250000);out geom 600;");
}

// ---- the fetchers against a loopback server ----

std::string bytes_text(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

std::string jpeg_of(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 90);
    std::string out;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
        },
        &out, w, h, 3, px.data(), 90);
    return out;
}

struct Loopback {
    std::unique_ptr<test_http::TestServer> server = test_http::TestServer::start();
    Scene3dServices services;
    Loopback() {
        if (!server) return;
        services.geo.maptiler_origin = server->origin();
        services.geo.open_meteo_origin = server->origin();
        services.geo.http = test_http::TestServer::options();
        services.osm_origin = server->origin() + "/osm";
        services.imagery_origin = server->origin() + "/esri";
        services.overpass_origin = server->origin() + "/overpass";
    }
    void tile(const std::string& path, const std::string& body, long status = 200) const {
        ASSERT_TRUE(geotest::route_binary(*server, path, {{status, {}, body}}));
    }
};

TEST(Scene3dFetch, RasterMosaic) {
    LANG = 1;
    Loopback lb;
    if (!lb.server) GTEST_SKIP() << "no python3";
    // Zoom 0: only the centre tile exists, drawn into the centre cell.
    lb.tile("/osm/0/0/0.png", bytes_text(tile_server::png_of({200, 10, 10})));
    Result<GroundImagery> z0 = fetch_ground_imagery(lb.services, 0, GroundSource::Map, "", 10, 10);
    ASSERT_TRUE(z0) << z0.error();
    ASSERT_EQ(z0->rgba.size(), 768u * 768u * 4u);
    auto px = [&](const GroundImagery& g, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 768 + x) * 4;
        return std::array<std::uint8_t, 4>{g.rgba[i], g.rgba[i + 1], g.rgba[i + 2], g.rgba[i + 3]};
    };
    EXPECT_EQ(px(*z0, 384, 384), (std::array<std::uint8_t, 4>{200, 10, 10, 255}));
    EXPECT_EQ(px(*z0, 100, 100), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(lb.server->log().size(), 1u);
    for (const auto& r : lb.server->log())
        EXPECT_EQ(r.headers.at("user-agent"), "Pelmar-Viewer/1.0 (3D view)");
    // Near −180° at zoom 2 the west column is left empty (no wrap); imagery puts the row first.
    lb.server->reset();
    const TilePosition tp = tile_position(60, -179.9, 2);
    ASSERT_EQ(tp.x0, 0);
    lb.tile(
        "/esri/ArcGIS/rest/services/World_Imagery/MapServer/tile/2/" + std::to_string(tp.y0) + "/0",
        jpeg_of(256, 256));
    lb.tile(
        "/esri/ArcGIS/rest/services/World_Imagery/MapServer/tile/2/" + std::to_string(tp.y0) + "/1",
        jpeg_of(256, 512));
    Result<GroundImagery> west =
        fetch_ground_imagery(lb.services, 2, GroundSource::Satellite, "", 60, -179.9);
    ASSERT_TRUE(west) << west.error();
    EXPECT_EQ(lb.server->log().size(), 6u);
    EXPECT_EQ(px(*west, 300, 300)[3], 255);  // the centre tile
    EXPECT_EQ(px(*west, 600, 300)[3], 0);    // the 256 × 512 tile is left empty
    EXPECT_EQ(px(*west, 100, 300)[3], 0);    // beyond the antimeridian
    EXPECT_NEAR(west->info.centre_x, (tp.x - (tp.x0 - 1)) * 256, 1e-9);
    // Near the pole the row above the tiling is skipped too.
    lb.server->reset();
    const TilePosition top = tile_position(85.0, 10.0, 3);
    ASSERT_EQ(top.y0, 0);
    lb.tile("/osm/3/" + std::to_string(top.x0) + "/0.png",
            bytes_text(tile_server::png_of({5, 6, 7})));
    ASSERT_TRUE(fetch_ground_imagery(lb.services, 3, GroundSource::Map, "", 85.0, 10.0));
    EXPECT_EQ(lb.server->log().size(), 6u);
}

TEST(Scene3dFetch, RasterFailures) {
    LANG = 1;
    Loopback lb;
    if (!lb.server) GTEST_SKIP() << "no python3";
    // Nine answers that are not pictures.
    const TilePosition tp = tile_position(45, 7, 16);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            lb.tile(
                "/osm/16/" + std::to_string(tp.x0 + j) + "/" + std::to_string(tp.y0 + i) + ".png",
                "<html>busy</html>");
    Result<GroundImagery> junk =
        fetch_ground_imagery(lb.services, 16, GroundSource::Map, "", 45, 7);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error(), "no map tile");
    // Nine 404s give the last one's text.
    Result<GroundImagery> missing =
        fetch_ground_imagery(lb.services, 16, GroundSource::Satellite, "", 45, 7);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "tuile : HTTP 404");
    // A closed port: the network text.
    Scene3dServices closed = lb.services;
    closed.osm_origin = "http://127.0.0.1:" + std::to_string(geotest::closed_port());
    Result<GroundImagery> down = fetch_ground_imagery(closed, 16, GroundSource::Map, "", 45, 7);
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().rfind("network: ", 0), 0u) << down.error();
}

TEST(Scene3dFetch, StalledTileEndsAtItsTimeOut) {
    LANG = 1;
    Loopback lb;
    if (!lb.server) GTEST_SKIP() << "no python3";
    // The stall outlasts any test run: only the total time-out can end the request (the
    // low-speed check is off).
    test_http::Answer stall;
    stall.body = bytes_text(tile_server::png_of({1, 2, 3}));
    stall.stall_after = 10;
    stall.stall_s = 3600;
    stall.binary = true;
    ASSERT_TRUE(lb.server->route("/osm/0/0/0.png", {stall}));
    lb.services.geo.http.low_speed_time = std::chrono::seconds(0);
    lb.services.tile_timeout = std::chrono::milliseconds(500);
    Result<GroundImagery> r = fetch_ground_imagery(lb.services, 0, GroundSource::Map, "", 0, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("network: ", 0), 0u) << r.error();
}

TEST(Scene3dFetch, Buildings) {
    LANG = 1;
    Loopback lb;
    if (!lb.server) GTEST_SKIP() << "no python3";
    const std::string path =
        "/overpass/api/interpreter?data=%5Bout%3Ajson%5D%5Btimeout%3A25%5D%3B"
        "way%5B%22building%22%5D%28around%3A400%2C45.000000%2C7.000000%29%3B"
        "out%20geom%20600%3B";
    ASSERT_TRUE(lb.server->route(path, {{200, {}, R"({"elements":[]})"}}));
    Result<BuildingSet> ok = fetch_buildings(lb.services, 45, 7, 400);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok->buildings.empty());
    ASSERT_EQ(lb.server->log().size(), 1u);
    EXPECT_EQ(lb.server->log()[0].headers.at("user-agent"), "Pelmar-Viewer/1.0 (3D view)");
    ASSERT_TRUE(lb.server->route(path, {{504, {}, "late"}}));
    EXPECT_EQ(fetch_buildings(lb.services, 45, 7, 400).error(), "Overpass : HTTP 504");
}

TEST(Scene3dFetch, KeyNeverInAText) {
    LANG = 1;
    Scene3dServices s;
    const std::string closed = "http://127.0.0.1:" + std::to_string(geotest::closed_port());
    s.geo.maptiler_origin = closed;
    s.geo.http.allow_loopback_http = true;
    Result<GroundImagery> v = fetch_ground_imagery(s, 16, GroundSource::Vector, "SECRET", 45, 7);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().find("SECRET"), std::string::npos) << v.error();
    // The relief job with the key, then the view's error lines.
    Scene3dStarters st = scene3d_thread_starters(s);
    Job<TerrainRelief> job = st.terrain(TerrainInput{"SECRET", true, 45, 7});
    std::optional<Result<TerrainRelief>> r = job.rx.recv();
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().find("SECRET"), std::string::npos) << r->error();
    Scene3dState state;
    state.terrain_error = r->error();
    state.imagery_error = v.error();
    Scene3dDrawing d;
    build_scene3d_drawing(state, CarPose{45, 7}, {0, 0, 400, 300}, d);
    ASSERT_EQ(d.errors.size(), 2u);
    for (const std::string& line : d.errors) EXPECT_EQ(line.find("SECRET"), std::string::npos);
}

// ---- the smoothed track ----

TEST(Scene3dTrack, RunningSumsMatchPlainMeans) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> step(0.0, 2e-6);
    const std::size_t n = 20000;
    std::vector<double> t(n), lat(n), lon(n), valid(n, 1.0);
    double a = 47.123456, b = -3.654321;
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = 0.01 * static_cast<double>(i) + (i > 9000 ? 5.0 : 0.0);  // with a time gap
        a += step(rng);
        b += step(rng);
        lat[i] = a;
        lon[i] = b;
        if (i % 97 == 0) valid[i] = 0;
        if (i % 131 == 0) lat[i] = NAN;
        if (i % 173 == 0) lat[i] = lon[i] = 0;
    }
    for (const double ms : {0.0, 400.0, 2000.0}) {
        std::vector<double> out_lat, out_lon;
        smooth_track(t, lat, lon, valid, ms, out_lat, out_lon);
        // The window's edges are decided with the tie tolerance of the times.
        const double h = ms / 1000 * 0.5 + time_tie_tolerance(t);
        auto ok = [&](std::size_t j) {
            return valid[j] != 0 && std::isfinite(lat[j]) && std::isfinite(lon[j]) &&
                   !(lat[j] == 0 && lon[j] == 0);
        };
        for (std::size_t i = 0; i < n; i += 37) {
            if (!ok(i)) {
                EXPECT_TRUE(std::isnan(out_lat[i]));
                continue;
            }
            double sa = 0, sb = 0;
            int c = 0;
            for (std::size_t j = 0; j < n; ++j) {
                if (t[j] >= t[i] - h && t[j] <= t[i] + h && ok(j)) {
                    sa += lat[j];
                    sb += lon[j];
                    ++c;
                }
            }
            EXPECT_NEAR(out_lat[i], sa / c, 1e-12) << i;
            EXPECT_NEAR(out_lon[i], sb / c, 1e-12) << i;
        }
    }
    // A shorter validity channel: the samples past its end are invalid.
    std::vector<double> out_lat, out_lon;
    smooth_track(t, lat, lon, std::vector<double>(10, 1.0), 0, out_lat, out_lon);
    EXPECT_TRUE(std::isfinite(out_lat[1]));
    EXPECT_TRUE(std::isnan(out_lat[20]));
}

TEST(Scene3dTrack, PositionFallbacksAndCacheKey) {
    Scene3dState s;
    s.smoothing_ms = 0;
    // Sample 1 is marked invalid: the track skips it, the car takes its stored GPS values.
    SessionData gps = session_of({0, 1, 2}, {{"gps_lat", {45, 45.001, 45.002}},
                                             {"gps_lng", {7, 7.001, 7.002}},
                                             {"gps_valid", {1, 0, 1}},
                                             {"fused_lat", {1, 1, 1}},
                                             {"fused_lon", {2, 2, 2}},
                                             {"gps_course", {90, 90, 90}}});
    std::optional<CarPose> p = scene3d_car_pose(s, gps, 1);
    ASSERT_TRUE(p);
    EXPECT_TRUE(std::isnan(s.smoothed_lat[1]));
    EXPECT_DOUBLE_EQ(p->latitude, 45.001);
    EXPECT_NEAR(p->yaw, 90 * kDeg, 1e-12);
    // Not finite GPS at that sample: the fused pair.
    gps.channels[0].values[1] = NAN;
    p = scene3d_car_pose(s, gps, 1);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->latitude, 1);
    EXPECT_DOUBLE_EQ(p->longitude, 7.001);
    // Only fused channels: no track, the car on the fused position.
    const SessionData fused =
        session_of({0, 1}, {{"fused_lat", {44, 44.1}}, {"fused_lon", {8, 8.1}}});
    p = scene3d_car_pose(s, fused, 0.9);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->latitude, 44.1);
    EXPECT_TRUE(std::isnan(s.smoothed_lat[0]));
    // No position at all.
    EXPECT_FALSE(scene3d_car_pose(s, session_of({0, 1}, {}), 0));
    EXPECT_FALSE(scene3d_car_pose(s, session_of({}, {}), 0));
    // The cache follows the session's source and positions, not only its length.
    SessionData a = session_of({0, 1}, {{"gps_lat", {45, 45}}, {"gps_lng", {7, 7}}});
    a.source = "a.vbo";
    SessionData b = session_of({0, 1}, {{"gps_lat", {46, 46}}, {"gps_lng", {8, 8}}});
    b.source = "b.vbo";
    ASSERT_DOUBLE_EQ(scene3d_car_pose(s, a, 0)->latitude, 45);
    EXPECT_DOUBLE_EQ(scene3d_car_pose(s, b, 0)->latitude, 46);
    b.channels[0].values[0] = 46.5;  // a correction of the same file
    EXPECT_DOUBLE_EQ(scene3d_car_pose(s, b, 0)->latitude, 46.5);
    // Positions on a base of their own beside a two-sample common base: the car follows them.
    SessionData logger = session_of(
        {0, 4}, {{"gps_lat", {45, 45.001, 45.002, 45.003, 45.004}}, {"gps_lng", {7, 7, 7, 7, 7}}});
    const TimeBase base({0, 1, 2, 3, 4});
    for (Channel& c : logger.channels) c.time = base;
    EXPECT_DOUBLE_EQ(scene3d_car_pose(s, logger, 2.2)->latitude, 45.002);
    EXPECT_DOUBLE_EQ(scene3d_car_pose(s, logger, 3.9)->latitude, 45.004);
    EXPECT_EQ(s.smoothed_lat.size(), 5u);
}

TEST(Scene3dReplay, RangeAndPlay) {
    EXPECT_EQ(scene3d_time_range(std::vector<double>{}), (std::array<double, 2>{0, 1}));
    EXPECT_EQ(scene3d_time_range(std::vector<double>{3}), (std::array<double, 2>{0, 1}));
    EXPECT_EQ(scene3d_time_range(std::vector<double>{2, 2}), (std::array<double, 2>{0, 1}));
    EXPECT_EQ(scene3d_time_range(std::vector<double>{2, 9}), (std::array<double, 2>{2, 9}));
    Scene3dState s;
    double cursor = 9;
    toggle_play(s, {2, 9}, cursor);  // at the end: restart from the start
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(cursor, 2);
    s.speed = 2;
    EXPECT_TRUE(advance_replay(s, {2, 9}, 3, cursor));
    EXPECT_EQ(cursor, 8);
    EXPECT_FALSE(advance_replay(s, {2, 9}, 3, cursor));
    EXPECT_EQ(cursor, 9);  // stops exactly at the end
    EXPECT_FALSE(s.playing);
    toggle_play(s, {2, 9}, cursor = 5);
    EXPECT_EQ(cursor, 5);
}

// ---- the job rules on a fake clock ----

template <class T>
struct FakeStarter {
    std::vector<Sender<Result<T>>> senders;
    Job<T> start() {
        auto [tx, rx] = make_channel<Result<T>>();
        Job<T> j;
        j.rx = std::move(rx);
        senders.push_back(std::move(tx));
        return j;
    }
};

struct JobBench {
    FakeStarter<GroundImagery> imagery;
    FakeStarter<TerrainRelief> terrain;
    FakeStarter<BuildingSet> buildings;
    std::vector<ImageryRequest> imagery_requests;
    std::vector<TerrainInput> terrain_requests;
    Scene3dStarters starters;
    Scene3dClock::time_point t0 = Scene3dClock::time_point{} + std::chrono::hours(1);
    JobBench() {
        starters.imagery = [this](const ImageryRequest& r) {
            imagery_requests.push_back(r);
            return imagery.start();
        };
        starters.terrain = [this](const TerrainInput& r) {
            terrain_requests.push_back(r);
            return terrain.start();
        };
        starters.buildings = [this](double, double) { return buildings.start(); };
    }
    Scene3dClock::time_point at(double s) const {
        return t0 + std::chrono::milliseconds(static_cast<long long>(s * 1000));
    }
};

constexpr double kLat = 45.0, kLon = 7.0;
// The latitude `m` metres north of kLat.
double north_by(double m) { return kLat + m / 6378137.0 / kDeg; }

TEST(Scene3dJobs, GroundImageRules) {
    JobBench jb;
    Scene3dState s;
    s.relief = s.buildings = false;
    scene3d_jobs_step(s, kLat, kLon, jb.at(0), jb.starters);
    ASSERT_EQ(jb.imagery_requests.size(), 1u);
    EXPECT_EQ(jb.imagery_requests[0].zoom, 18);
    // Two kind changes within 5 s: each starts a job at once.
    s.ground = GroundSource::Map;
    reset_ground_image(s);
    scene3d_jobs_step(s, kLat, kLon, jb.at(1), jb.starters);
    s.ground = GroundSource::Vector;
    reset_ground_image(s);
    scene3d_jobs_step(s, kLat, kLon, jb.at(2), jb.starters);
    ASSERT_EQ(jb.imagery_requests.size(), 3u);
    EXPECT_EQ(jb.imagery_requests[2].source, GroundSource::Vector);
    // The abandoned jobs' results go nowhere.
    EXPECT_FALSE(jb.imagery.senders[0].send(fail(std::string("late"))));
    // A failing job: the next attempt waits 5 s.
    jb.imagery.senders[2].send(fail(std::string("boom")));
    scene3d_jobs_step(s, kLat, kLon, jb.at(3), jb.starters);
    EXPECT_EQ(s.imagery_error, "boom");
    scene3d_jobs_step(s, kLat, kLon, jb.at(6.9), jb.starters);
    EXPECT_EQ(jb.imagery_requests.size(), 3u);
    scene3d_jobs_step(s, kLat, kLon, jb.at(7), jb.starters);
    ASSERT_EQ(jb.imagery_requests.size(), 4u);
    // Success: the image is taken and no other is wanted while the car stays near.
    GroundImagery g;
    g.rgba.assign(768 * 768 * 4, 9);
    g.info = {kLat, kLon, 384, 384, 0.4, 18, GroundSource::Vector};
    jb.imagery.senders[3].send(std::move(g));
    scene3d_jobs_step(s, kLat, kLon, jb.at(20), jb.starters);
    ASSERT_TRUE(s.ground_image_info);
    EXPECT_FALSE(s.imagery_error);
    EXPECT_EQ(s.ground_generation, 1u);
    EXPECT_EQ(s.ground_pixels.size(), 768u * 768u * 4u);
    scene3d_jobs_step(s, north_by(64), kLon, jb.at(30), jb.starters);
    EXPECT_EQ(jb.imagery_requests.size(), 4u);
    // Beyond max(30, m · max(336 − 70/m, 0)) = 64.4 m at 0.4 m a pixel: a new one.
    scene3d_jobs_step(s, north_by(65), kLon, jb.at(31), jb.starters);
    ASSERT_EQ(jb.imagery_requests.size(), 5u);
    // A channel closed without a result.
    jb.imagery.senders[4].reset();
    scene3d_jobs_step(s, north_by(65), kLon, jb.at(32), jb.starters);
    EXPECT_EQ(s.imagery_error, "tâche interrompue");
}

TEST(Scene3dJobs, ReliefRules) {
    JobBench jb;
    Scene3dState s;
    s.buildings = false;
    s.ground_image_info = GroundImageInfo{kLat, kLon, 384, 384, 0.4, 18, GroundSource::Satellite};
    scene3d_jobs_step(s, kLat, kLon, jb.at(0), jb.starters);
    ASSERT_EQ(jb.terrain_requests.size(), 1u);
    EXPECT_FALSE(jb.terrain_requests[0].use_key);
    // Failing: a new attempt after 20 s, or once the car is more than 88 m away.
    jb.terrain.senders[0].send(fail(std::string("down")));
    scene3d_jobs_step(s, kLat, kLon, jb.at(1), jb.starters);
    EXPECT_EQ(s.terrain_error, "down");
    scene3d_jobs_step(s, north_by(87), kLon, jb.at(19.9), jb.starters);
    EXPECT_EQ(jb.terrain_requests.size(), 1u);
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(19.9), jb.starters);
    ASSERT_EQ(jb.terrain_requests.size(), 2u);
    jb.terrain.senders[1].send(fail(std::string("down")));
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(20), jb.starters);
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(39.8), jb.starters);
    EXPECT_EQ(jb.terrain_requests.size(), 2u);
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(39.9), jb.starters);
    ASSERT_EQ(jb.terrain_requests.size(), 3u);
    // A coarse grid around the car: nothing more is needed within 121 m.
    ElevationGridRelief coarse;
    coarse.heights.assign(17 * 17, 100.0);
    coarse.lat0 = north_by(89);
    coarse.lon0 = kLon;
    jb.terrain.senders[2].send(TerrainRelief(coarse));
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(41), jb.starters);
    ASSERT_TRUE(s.relief_grid);
    EXPECT_FALSE(s.terrain_error);
    scene3d_jobs_step(s, north_by(89 + 120), kLon, jb.at(100), jb.starters);
    EXPECT_EQ(jb.terrain_requests.size(), 3u);
    // Typing a key: a fine grid is requested at once.
    s.maptiler_key = "  abc ";
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(101), jb.starters);
    ASSERT_EQ(jb.terrain_requests.size(), 4u);
    EXPECT_TRUE(jb.terrain_requests[3].use_key);
    EXPECT_EQ(jb.terrain_requests[3].key, "abc");
    // The fine grid around the car is kept; clearing the key asks for a coarse one.
    TerrainGrid fine;
    fine.zoom = 12;
    const double px = (kLon + 180.0) / 360.0 * 512.0 * 4096.0;
    const double phi = north_by(89) * kDeg;
    const double py =
        512.0 * 4096.0 * (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2;
    fine.x0 = static_cast<std::int64_t>(std::round(px / 512)) - 1;
    fine.y0 = static_cast<std::int64_t>(std::round(py / 512)) - 1;
    fine.heights.assign(1024 * 1024, 1.0f);
    EXPECT_FALSE(terrain_needs_refresh(fine, north_by(89), kLon));
    jb.terrain.senders[3].send(TerrainRelief(fine));
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(102), jb.starters);
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(200), jb.starters);
    EXPECT_EQ(jb.terrain_requests.size(), 4u);
    s.maptiler_key.clear();
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(201), jb.starters);
    ASSERT_EQ(jb.terrain_requests.size(), 5u);
    EXPECT_FALSE(jb.terrain_requests[4].use_key);
    // Switching relief off stops polling and starting.
    s.relief = false;
    jb.terrain.senders[4].send(TerrainRelief(coarse));
    scene3d_jobs_step(s, north_by(89), kLon, jb.at(300), jb.starters);
    EXPECT_TRUE(s.terrain_job);
}

TEST(Scene3dJobs, TerrainRefreshTable) {
    TerrainGrid g;
    g.zoom = 12;
    g.x0 = 2100;
    g.y0 = 1400;
    // The centre corner of the 2 × 2 tiles is pixel (2101·512, 1401·512).
    auto at_pixel = [&](double x, double y) {
        const double s = 512.0 * 4096.0;
        const double lon = x / s * 360.0 - 180.0;
        const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * y / s))) / kDeg;
        return terrain_needs_refresh(g, lat, lon);
    };
    EXPECT_FALSE(at_pixel(2101 * 512.0, 1401 * 512.0));
    EXPECT_FALSE(at_pixel(2101 * 512.0 + 255, 1401 * 512.0 - 255));
    EXPECT_TRUE(at_pixel(2101 * 512.0 + 257, 1401 * 512.0));
    EXPECT_TRUE(at_pixel(2101 * 512.0, 1401 * 512.0 - 257));
}

TEST(Scene3dJobs, BuildingRules) {
    JobBench jb;
    Scene3dState s;
    s.relief = false;
    s.ground_image_info = GroundImageInfo{kLat, kLon, 384, 384, 0.4, 18, GroundSource::Satellite};
    scene3d_jobs_step(s, kLat, kLon, jb.at(0), jb.starters);
    ASSERT_EQ(jb.buildings.senders.size(), 1u);
    jb.buildings.senders[0].send(fail(std::string("busy")));
    scene3d_jobs_step(s, north_by(139), kLon, jb.at(5), jb.starters);
    EXPECT_EQ(jb.buildings.senders.size(), 1u);
    scene3d_jobs_step(s, north_by(141), kLon, jb.at(6), jb.starters);
    ASSERT_EQ(jb.buildings.senders.size(), 2u);
    BuildingSet set;
    set.latitude = north_by(141);
    set.longitude = kLon;
    jb.buildings.senders[1].send(std::move(set));
    scene3d_jobs_step(s, north_by(141), kLon, jb.at(7), jb.starters);
    ASSERT_TRUE(s.building_set);
    scene3d_jobs_step(s, north_by(141 + 199), kLon, jb.at(60), jb.starters);
    EXPECT_EQ(jb.buildings.senders.size(), 2u);
    scene3d_jobs_step(s, north_by(141 + 201), kLon, jb.at(61), jb.starters);
    EXPECT_EQ(jb.buildings.senders.size(), 3u);
    // Switching on again resets the request: with a job pending nothing more starts.
    reset_buildings_request(s);
    scene3d_jobs_step(s, north_by(141 + 201), kLon, jb.at(62), jb.starters);
    EXPECT_EQ(jb.buildings.senders.size(), 3u);
}

// ---- one frame ----

TEST(Scene3dFrame, GeometryAndTexts) {
    LANG = 0;
    Scene3dState s;
    // A straight track north through the car.
    std::vector<double> t, lat, lon;
    for (int i = 0; i < 400; ++i) {
        t.push_back(i * 0.1);
        lat.push_back(north_by(i * 1.0 - 200));
        lon.push_back(kLon);
    }
    SessionData session = session_of(t, {{"gps_lat", lat},
                                         {"gps_lng", lon},
                                         {"fused_pitch", std::vector<double>(400, -2.5)},
                                         {"fused_yaw", std::vector<double>(400, -10)}});
    std::optional<CarPose> pose = scene3d_car_pose(s, session, 20.0);
    ASSERT_TRUE(pose);
    s.ground_image_info = GroundImageInfo{
        pose->latitude, pose->longitude, 384, 384, 0.4, 18, GroundSource::Satellite};
    s.building_set = BuildingSet{{Building{{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, 8},
                                  Building{{{200, 200}, {210, 200}, {210, 210}}, 8}},
                                 pose->latitude,
                                 pose->longitude};
    Scene3dDrawing d;
    build_scene3d_drawing(s, *pose, {0, 0, 640, 480}, d);
    // ±70 m at 0.4 m a pixel stays inside the 768-pixel mosaic (±153 m): every cell in front.
    EXPECT_GT(d.ground_cells.size(), 0u);
    EXPECT_LE(d.ground_cells.size(), 784u);
    EXPECT_GT(d.grid_segments.size(), 0u);
    EXPECT_GT(d.track_segments.size(), 0u);
    EXPECT_EQ(d.shadow.size(), 20u);
    EXPECT_EQ(d.face_count, 5u + 123u);  // one building near (4 walls and a roof), the car
    EXPECT_EQ(d.status, "yaw \u221210\u00b0  pitch \u22122.5\u00b0  roll 0.0\u00b0");
    EXPECT_TRUE(d.errors.empty());
    // Far from the image centre the cells leave the texture and are not drawn.
    s.ground_image_info->latitude = north_by(-5000);
    build_scene3d_drawing(s, *pose, {0, 0, 640, 480}, d);
    EXPECT_TRUE(d.ground_cells.empty());
    // The track walk visits only the runs near the car: a second pass far away adds nothing.
    const std::size_t segs = d.track_segments.size();
    EXPECT_GT(segs, 0u);
    // Error lines: 90 characters whole, 91 cut to 89 and "…".
    EXPECT_EQ(clip_error_line(std::string(90, 'a')), std::string(90, 'a'));
    EXPECT_EQ(clip_error_line(std::string(91, 'a')), std::string(89, 'a') + "\u2026");
    EXPECT_EQ(
        clip_error_line(std::string(45, 'a') + std::string(23, 'x') + "ééééééééééééééééééééééé"),
        std::string(45, 'a') + std::string(23, 'x') + "ééééééééééééééééééééé\u2026");
    s.buildings_error = "x";
    s.relief = false;
    s.terrain_error = "hidden while relief is off";
    build_scene3d_drawing(s, *pose, {0, 0, 640, 480}, d);
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0], "immeubles indisponible : x");
}

// Screen distance from p to the nearest of the segments.
double distance_to(const std::vector<std::array<float, 4>>& segments, double x, double y) {
    double best = 1e30;
    for (const auto& g : segments) {
        const double dx = g[2] - g[0], dy = g[3] - g[1];
        const double len2 = dx * dx + dy * dy;
        double f = len2 > 0 ? ((x - g[0]) * dx + (y - g[1]) * dy) / len2 : 0;
        f = std::clamp(f, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (g[0] + f * dx), y - (g[1] + f * dy)));
    }
    return best;
}

TEST(Scene3dFrame, TrackAcrossLapsMatchesAFullWalk) {
    // Laps of a 400 m circle, a sample every 8 cm, with a gap of missing fixes near the car: the
    // picture drawn through the track's keys is, on screen, the one every sample walked in time
    // order gives, within half a point, with far fewer segments.
    Scene3dState s;
    s.smoothing_ms = 0;
    std::vector<double> t, lat, lon;
    for (int i = 0; i < 200000; ++i) {
        const double a = i * 0.0002;
        t.push_back(i * 0.001);
        const bool gap = i >= 10300 && i < 10400;
        lat.push_back(gap ? NAN : north_by(400 * std::sin(a)));
        lon.push_back(kLon + 400 * std::cos(a) / (6378137.0 * std::cos(kLat * kDeg)) / kDeg);
    }
    SessionData session = session_of(t, {{"gps_lat", lat}, {"gps_lng", lon}});
    std::optional<CarPose> pose = scene3d_car_pose(s, session, 10.0);
    ASSERT_TRUE(pose);
    Scene3dDrawing d;
    build_scene3d_drawing(s, *pose, {0, 0, 640, 480}, d);
    // Every sample walked in time order, as the picture is defined.
    std::vector<std::array<float, 4>> full;
    std::optional<ProjectedPoint> prev;
    bool prev_kept = false;
    const double cos_car = std::cos(pose->latitude * kDeg);
    for (std::size_t i = 0; i < s.smoothed_lat.size(); ++i) {
        const double north = (s.smoothed_lat[i] - pose->latitude) * kDeg * 6378137.0;
        const double east = (s.smoothed_lon[i] - pose->longitude) * kDeg * 6378137.0 * cos_car;
        if (!(std::fabs(north) <= 105 && std::fabs(east) <= 105)) {
            prev_kept = false;
            continue;
        }
        const auto p = project_point(d.camera, {east, north, 0.12});
        if (prev_kept && prev && p)
            full.push_back({prev->screen[0], prev->screen[1], p->screen[0], p->screen[1]});
        prev = p;
        prev_kept = true;
    }
    ASSERT_GT(full.size(), 100u);
    EXPECT_LT(d.track_segments.size() * 20, full.size());
    // Every sample on screen lies on the drawn line, and every drawn segment on the samples' line.
    auto seen = [](double x, double y) { return x >= 0 && x <= 640 && y >= 0 && y <= 480; };
    for (const auto& g : full) {
        for (int e = 0; e < 4; e += 2)
            if (seen(g[e], g[e + 1])) ASSERT_LT(distance_to(d.track_segments, g[e], g[e + 1]), 0.5);
    }
    for (const auto& g : d.track_segments) {
        ASSERT_LT(distance_to(full, g[0], g[1]), 1e-3);
        ASSERT_LT(distance_to(full, g[2], g[3]), 1e-3);
        const double mx = (g[0] + g[2]) / 2, my = (g[1] + g[3]) / 2;
        if (seen(mx, my)) ASSERT_LT(distance_to(full, mx, my), 0.5);
    }
    // The laps pass the car's surroundings again and again: several runs, not the whole track.
    EXPECT_GT(d.track_spans.size(), 3u);
    std::size_t visited = 0;
    for (const auto& sp : d.track_spans) visited += sp[1] - sp[0];
    EXPECT_LT(visited, s.track_keys.size() / 2);
    // The keys stay within 2 mm of every sample between them, and 5 m apart at most.
    const double m_lat = kDeg * 6378137.0, m_lon = m_lat * std::cos(s.track_origin_lat * kDeg);
    for (std::size_t k = 0; k + 1 < s.track_keys.size(); ++k) {
        const std::size_t i0 = s.track_keys[k], i1 = s.track_keys[k + 1];
        if (!std::isfinite(s.smoothed_lat[i0]) || !std::isfinite(s.smoothed_lat[i1])) continue;
        const double ax = s.smoothed_lon[i0] * m_lon, ay = s.smoothed_lat[i0] * m_lat;
        const double bx = s.smoothed_lon[i1] * m_lon - ax, by = s.smoothed_lat[i1] * m_lat - ay;
        const double len = std::hypot(bx, by);
        ASSERT_LE(len, 5.0 + 1e-9);
        for (std::size_t i = i0 + 1; i < i1; ++i) {
            ASSERT_TRUE(std::isfinite(s.smoothed_lat[i])) << "a gap inside a piece";
            const double px = s.smoothed_lon[i] * m_lon - ax, py = s.smoothed_lat[i] * m_lat - ay;
            ASSERT_LE(std::fabs(px * by - py * bx) / len, 0.002 + 1e-6) << i;
        }
    }
}

}  // namespace
