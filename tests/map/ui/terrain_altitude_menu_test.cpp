// The terrain altitude channel from the application: the Channels menu's source submenu and its
// running row, a second request replacing the first, the status and warning texts, and a new
// session dropping a job's answer; the elevation answers come from the local test server.
#include "app/map_windows.hpp"
#include "map/ui/terrain_altitude_menu.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "platform/gui/keys.hpp"
#include "session/session.hpp"
#include "tests/support/geodata_test_support.hpp"
#include "tests/support/channels.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

// Three samples in three cells of every source, heading north at 2° E.
SessionData north_session(double lat0 = 48.0) {
    SessionData s;
    s.source = "/data/north.ld";
    s.time = {0.0, 1.0, 2.0};
    s.channels.push_back(test_channels::chan("gps_lat", {lat0, lat0 + 0.01, lat0 + 0.02}));
    s.channels.push_back(test_channels::chan("gps_lng", {2.0, 2.0, 2.0}));
    return s;
}

// The batch URL of the session's three cells for a source.
std::string batch_path(DemSource source, double lat0 = 48.0) {
    const double c = dem_cell_deg(source);
    std::vector<std::string> la, lo;
    for (double lat : {lat0, lat0 + 0.01, lat0 + 0.02}) {
        la.push_back(format_fixed(std::round(lat / c) * c, 5));
        lo.push_back(format_fixed(std::round(2.0 / c) * c, 5));
    }
    return elevation_request_url(source, la, lo);
}

// An answer whose body stalls `seconds` after its first bytes: the job keeps running meanwhile.
test_http::Answer slow_answer(std::string body, double seconds) {
    test_http::Answer a{200, {}, std::move(body)};
    a.stall_after = 4;
    a.stall_s = seconds;
    return a;
}

struct Host {
    app_test::LangGuard lang;
    app_test::Folder folder;
    test_ui::HeadlessUi ui{{1200, 800}};
    std::unique_ptr<App> app;
    explicit Host(test_http::TestServer* server) {
        LANG = 0;
        ui.load_fonts(theme::fonts());
        app = std::make_unique<App>(app_test::start_in(folder));
        app->data.session = north_session();
        if (server) app->geo = geotest::Fixture(server).services;
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // Frames until the job has answered (its slot emptied), at most about 20 s.
    void until_answered() {
        for (int i = 0; i < 400 && app->jobs.elevation; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            frame();
        }
    }
    void open_submenu() {
        ui.click(app_test::centre_of(ui, "Canaux", false, "##MainMenuBar"),
                 [&] { update_frame(*app, ui.context(), platform::frame_keys()); });
        frame();
        if (!ui.drew_text("Altitude (terrain)")) return;
        ui.mouse_move(app_test::centre_of(ui, "Altitude (terrain)", false, "##Menu_"));
        frame();
        frame();
    }
};

std::vector<double> channel_values(const SessionData& s, std::string_view name) {
    const auto k = find_channel(s, name);
    return k ? s.channels[*k].values : std::vector<double>{};
}

TEST(TerrainAltitudeMenu, ThreeSourcesTheRunningRowAndTheChannel) {
    REQUIRE_TEST_SERVER(server);
    Host h(server);
    // A slow answer keeps the job running while the menu is drawn again.
    const test_http::Answer slow = slow_answer(R"({"elevation":[100,110,120]})", 1.0);
    ASSERT_TRUE(server->route(batch_path(DemSource::OpenMeteo), {slow}));
    h.frame();
    h.open_submenu();
    for (const char* text :
         {"Source d'élévation (DEM)", "Open-Meteo — Copernicus 90 m (mondial, bonne dispo)",
          "OpenTopoData — SRTM 30 m (mondial)", "OpenTopoData — EU-DEM 25 m (Europe)"})
        EXPECT_TRUE(h.ui.drew_text(text)) << text;
    h.ui.click(app_test::centre_of(h.ui, "Open-Meteo", false, "##Menu_"),
               [&] { update_frame(*h.app, h.ui.context(), platform::frame_keys()); });
    ASSERT_TRUE(h.app->jobs.elevation) << "the click starts the job";
    h.frame();
    EXPECT_FALSE(h.ui.drew_text("Source d'élévation (DEM)")) << "the whole menu closed";
    // While it runs the submenu gives way to the running row, which starts nothing.
    h.ui.click(app_test::centre_of(h.ui, "Canaux", false, "##MainMenuBar"),
               [&] { update_frame(*h.app, h.ui.context(), platform::frame_keys()); });
    h.frame();
    EXPECT_TRUE(h.ui.drew_text("Altitude…  (en cours)"));
    EXPECT_FALSE(h.ui.drew_text("Altitude (terrain)"));
    h.until_answered();
    ASSERT_FALSE(h.app->jobs.elevation);
    EXPECT_EQ(channel_values(*h.app->data.session, "altitude"),
              (std::vector<double>{100, 110, 120}));
    EXPECT_EQ(h.app->data.elevation_values, (std::vector<double>{100, 110, 120}));
    EXPECT_FALSE(h.app->status_warning);
    // Without position channels the submenu cannot be opened and says why.
    h.app->data.session->channels.clear();
    h.frame();
    h.frame();
    h.open_submenu();
    EXPECT_FALSE(h.ui.drew_text("Source d'élévation (DEM)"));
}

TEST(TerrainAltitudeMenu, ASecondRequestReplacesTheFirst) {
    REQUIRE_TEST_SERVER(server);
    Host h(server);
    const test_http::Answer slow = slow_answer(R"({"results":[{"elevation":1},{"elevation":2},
        {"elevation":3}],"status":"OK"})", 1.5);
    ASSERT_TRUE(server->route(batch_path(DemSource::Srtm30m), {slow}));
    ASSERT_TRUE(server->route(batch_path(DemSource::OpenMeteo),
                              {{200, {}, R"({"elevation":[7,8,9]})"}}));
    request_terrain_altitude(*h.app, DemSource::Srtm30m);
    ASSERT_TRUE(h.app->jobs.elevation);
    request_terrain_altitude(*h.app, DemSource::OpenMeteo);
    h.until_answered();
    EXPECT_EQ(channel_values(*h.app->data.session, "altitude"), (std::vector<double>{7, 8, 9}));
    // The first job's late answer finds nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    h.frame();
    EXPECT_EQ(channel_values(*h.app->data.session, "altitude"), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(h.app->data.elevation_values, (std::vector<double>{7, 8, 9}));
}

TEST(TerrainAltitudeMenu, StatusAndWarningTexts) {
    const struct {
        const char* name;
        SessionData session;
        const char* status;   // the status message, empty for none
        const char* warning;  // the warning line, empty for none
    } cases[] = {
        {"no position channels", SessionData{}, "Canaux gps_lat / gps_lng absents.", ""},
        {"every position at (0, 0)", north_session(0.0), "",
         "Altitude : Aucune position GPS valide pour interroger l'altitude."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h(nullptr);
        SessionData s = c.session;
        if (!s.channels.empty()) {
            s.channels[0].values.assign(3, 0.0);
            s.channels[1].values.assign(3, 0.0);
        }
        s.time = {0.0, 1.0, 2.0};
        h.app->data.session = std::move(s);
        request_terrain_altitude(*h.app, DemSource::OpenMeteo);
        h.until_answered();
        EXPECT_EQ(h.app->status_message.value_or(""), c.status);
        EXPECT_EQ(h.app->status_warning.value_or(""), c.warning);
        EXPECT_FALSE(find_channel(*h.app->data.session, "altitude"));
    }
    // No session: nothing happens.
    Host h(nullptr);
    h.app->data.session.reset();
    request_terrain_altitude(*h.app, DemSource::OpenMeteo);
    EXPECT_FALSE(h.app->jobs.elevation);
    EXPECT_FALSE(h.app->status_message);
}

TEST(TerrainAltitudeMenu, ANewSessionDropsTheRunningJob) {
    REQUIRE_TEST_SERVER(server);
    Host h(server);
    const test_http::Answer slow = slow_answer(R"({"elevation":[100,110,120]})", 1.0);
    ASSERT_TRUE(server->route(batch_path(DemSource::OpenMeteo), {slow}));
    h.app->data.elevation_values = {1, 2, 3};
    request_terrain_altitude(*h.app, DemSource::OpenMeteo);
    ASSERT_TRUE(h.app->jobs.elevation);
    const std::uint64_t before = h.app->data.session_id;
    h.app->install_session(north_session(), std::nullopt);
    EXPECT_FALSE(h.app->jobs.elevation);
    EXPECT_TRUE(h.app->data.elevation_values.empty());
    EXPECT_EQ(h.app->data.session_id, before + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    h.frame();
    EXPECT_FALSE(find_channel(*h.app->data.session, "altitude"));
}

}  // namespace
