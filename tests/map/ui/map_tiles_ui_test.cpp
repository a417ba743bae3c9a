// The map's tile backgrounds in the windowless harness: the cache folder under the profile (none
// without HOME, and no message), the User-Agent, one source per background made on first use,
// tiles from the loopback server drawn as textures under the track, a server that comes up late
// filling the map left open, and a zoom beyond the services' highest taking their tiles enlarged.
#include "map/ui/map_tiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "map/ui/gps_map_window.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/mercator.hpp"
#include "map/map_window.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/textures.hpp"
#include "tests/support/tile_test_server.hpp"
#include "tests/support/channels.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope (none: unset), and puts it back.
struct EnvGuard {
    std::string name;
    std::optional<std::string> saved;
    EnvGuard(std::string n, std::optional<std::string> value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) saved = v;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~EnvGuard() {
        if (saved)
            ::setenv(name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(TileOptions, TheCacheFolderFollowsTheProfileFolder) {
    app_test::Folder home;
    {
        EnvGuard profile("USERPROFILE", std::nullopt);
        EnvGuard h("HOME", home.path().string());
        const auto dir = tile_cache_dir();
        ASSERT_TRUE(dir);
        EXPECT_EQ(*dir, home.path() / ".ostrale" / "tiles" / "ostrale-tiles-1");
        struct stat st {};
        ASSERT_EQ(::stat(dir->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        const tiles::TileHttpOptions o = tile_http_options();
        EXPECT_EQ(o.cache_dir, dir);
        EXPECT_EQ(o.max_parallel, 6u);
        EXPECT_EQ(o.http.user_agent.rfind("Ostrale/0311 (+", 0), 0u) << o.http.user_agent;
        EXPECT_EQ(o.http.user_agent.back(), ')');
    }
    {
        // No profile folder: no disk cache, and nothing to tell.
        EnvGuard profile("USERPROFILE", std::nullopt);
        EnvGuard h("HOME", std::nullopt);
        EXPECT_FALSE(tile_cache_dir());
        EXPECT_FALSE(tile_http_options().cache_dir);
    }
    {
        // A profile folder where the cache cannot be made: none either.
        EnvGuard profile("USERPROFILE", std::nullopt);
        EnvGuard h("HOME", (home.path() / "file").string());
        std::ofstream(home.path() / "file") << "x";
        EXPECT_FALSE(tile_cache_dir());
    }
}

SessionData east_session() {
    SessionData s;
    s.source = "/data/east.ld";
    for (int i = 0; i < 20; ++i) s.time.push_back(0.1 * i);
    std::vector<double> lat(20, 48.0), lng;
    for (int i = 0; i < 20; ++i) lng.push_back(2.0 + 1e-5 * i);
    s.channels.push_back(test_channels::chan("gps_lat", lat));
    s.channels.push_back(test_channels::chan("gps_lng", lng));
    return s;
}

struct Host {
    app_test::LangGuard lang;
    test_ui::HeadlessUi ui{{1200, 800}};
    Host() { ui.load_fonts(theme::fonts()); }
    void body(MapView& view, const SessionData& s) {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1200, 800});
            ImGui::Begin("map_host");
            map_window_body(view, {{20, 40}, {1100, 700}}, &s, 0.0);
            ImGui::End();
        });
    }
};

TEST(MapTiles, OneSourcePerBackgroundMadeOnFirstUse) {
    Host h;
    const SessionData s = east_session();
    MapView view = new_map_view(s, 1, "gps_lat", "gps_lng");
    view.background = MapBackground::Aucun;
    h.body(view, s);
    EXPECT_FALSE(view.plan_tiles);
    EXPECT_FALSE(view.satellite_tiles);
    view.background = MapBackground::Plan;
    h.body(view, s);
    ASSERT_TRUE(view.plan_tiles);
    const TileSource* plan = view.plan_tiles.get();
    EXPECT_EQ(plan->service().name, "osm");
    view.background = MapBackground::Satellite;
    h.body(view, s);
    ASSERT_TRUE(view.satellite_tiles);
    const TileSource* satellite = view.satellite_tiles.get();
    EXPECT_EQ(satellite->service().name, "esri_imagery");
    h.body(view, s);
    view.background = MapBackground::Plan;
    h.body(view, s);
    EXPECT_EQ(view.plan_tiles.get(), plan) << "Plan reused";
    EXPECT_EQ(view.satellite_tiles.get(), satellite) << "Satellite made once";
    // The attribution shows in the corner.
    EXPECT_TRUE(h.ui.drew_text("OpenStreetMap contributors"));
}

// Draws the tile layer alone over a map of `rect` at `zoom` until the tiles came.
void draw_tiles(Host& h, TileSource& source, std::array<double, 2> centre, double zoom) {
    const platform::Rect rect{{0, 0}, {512, 512}};
    auto frame = [&] {
        h.ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({600, 600});
            ImGui::Begin("tiles_host");
            TileLayerPlugin plugin(source);
            platform::MapPlugin* plugins[] = {&plugin};
            platform::MapMemory memory;
            platform::slippy_map("##map", rect, memory, zoom, centre, plugins);
            ImGui::End();
        });
    };
    frame();
    for (int i = 0; i < 1000 && source.loading(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frame();
    }
    frame();
}

TEST(MapTiles, LoopbackTilesBecomeTexturesAndZoomsBeyond19Enlarge) {
    Host h;
    app_test::Folder root;
    // The tiles around 48° N, 2° E at zoom 16 and at zoom 19.
    const std::array<double, 2> centre{2.0, 48.0};
    const auto u = mercator::unit(centre[0], centre[1]);
    for (std::uint32_t z : {16u, 19u}) {
        const double n = std::exp2(z);
        const auto x = static_cast<std::uint32_t>(u[0] * n), y = static_cast<std::uint32_t>(u[1] * n);
        tile_server::write_tiles(root.path(), z, x - 2, x + 2, y - 2, y + 2);
    }
    auto server = tile_server::Server::start(root.path());
    if (!server) GTEST_SKIP() << "python3 could not start the local tile server";
    tiles::TileHttpOptions options;
    options.http = tile_server::Server::options();
    TileSource source(server->service("ok"), options, [] {});
    draw_tiles(h, source, centre, 16.0);
    const double n16 = std::exp2(16);
    const tiles::TileKey middle{16, static_cast<std::uint32_t>(u[0] * n16),
                                static_cast<std::uint32_t>(u[1] * n16)};
    EXPECT_TRUE(source.holds(middle));
    EXPECT_GE(source.textures(), 4u);
    // Every shown tile is an image of the layer.
    std::size_t images = 0;
    for (const test_ui::DrawnCommand& c : h.ui.commands())
        images += c.texture != nullptr && h.ui.texture_pixels(c.texture) != nullptr &&
                  h.ui.texture_pixels(c.texture)->width == 256;
    EXPECT_GT(images, 0u);
    // At zoom 20.5 the zoom-19 tiles are asked for, drawn larger.
    draw_tiles(h, source, centre, 20.5);
    const double n19 = std::exp2(19);
    EXPECT_TRUE(source.holds({19, static_cast<std::uint32_t>(u[0] * n19),
                              static_cast<std::uint32_t>(u[1] * n19)}));
}

TEST(MapTiles, AServerThatComesUpLateFillsTheMapLeftOpen) {
    Host h;
    app_test::Folder root;
    const std::array<double, 2> centre{2.0, 48.0};
    const auto u = mercator::unit(centre[0], centre[1]);
    const double n = std::exp2(16);
    const tiles::TileKey middle{16, static_cast<std::uint32_t>(u[0] * n),
                                static_cast<std::uint32_t>(u[1] * n)};
    tile_server::write_tiles(root.path(), 16, middle.x - 2, middle.x + 2, middle.y - 2,
                             middle.y + 2);
    auto server = tile_server::Server::start(root.path());
    if (!server) GTEST_SKIP() << "python3 could not start the local tile server";
    const std::string late = server->late_origin();
    ASSERT_FALSE(late.empty());
    tile_server::ManualClock clock;
    tiles::TileHttpOptions options;
    options.http = tile_server::Server::options();
    options.clock = clock.function();
    TileSource source(server->service("ok", late), options, [] {});
    // The network is down: the map stays empty, and asks to be drawn again when the first
    // retry is due.
    draw_tiles(h, source, centre, 16.0);
    EXPECT_EQ(source.textures(), 0u);
    platform::repaint_scheduler().begin_frame();
    draw_tiles(h, source, centre, 16.0);
    const double wait = platform::repaint_scheduler().wait_s(platform::clock_s(), 100.0);
    EXPECT_GT(wait, 0.0);
    EXPECT_LE(wait, 2.0);
    // The server comes up; once the wait is over the same source, drawn again, gets its tiles.
    ASSERT_TRUE(server->come_up());
    clock.advance(tiles::kFirstRetry);
    draw_tiles(h, source, centre, 16.0);
    EXPECT_TRUE(source.holds(middle));
    EXPECT_GE(source.textures(), 4u);
}

TEST(MapTiles, TheTexturesKeptAreBoundedLeastRecentlyDrawnFirst) {
    Host h;
    app_test::Folder root;
    const std::array<double, 2> centre{2.0, 48.0};
    const auto u = mercator::unit(centre[0], centre[1]);
    const double n = std::exp2(16);
    const auto x = static_cast<std::uint32_t>(u[0] * n), y = static_cast<std::uint32_t>(u[1] * n);
    tile_server::write_tiles(root.path(), 16, x - 6, x + 6, y - 2, y + 2);
    auto server = tile_server::Server::start(root.path());
    if (!server) GTEST_SKIP() << "python3 could not start the local tile server";
    tiles::TileHttpOptions options;
    options.http = tile_server::Server::options();
    TileSource source(server->service("ok"), options, [] {}, 16);
    draw_tiles(h, source, centre, 16.0);
    std::vector<tiles::TileKey> first;
    for (std::uint32_t i = x - 6; i <= x + 6; ++i)
        for (std::uint32_t j = y - 2; j <= y + 2; ++j)
            if (source.holds({16, i, j})) first.push_back({16, i, j});
    ASSERT_GE(first.size(), 9u);
    ASSERT_LE(first.size(), 16u);
    // Further east: the new tiles take the place of the ones drawn longest ago.
    const std::array<double, 2> east = mercator::position((x + 5.0) / n, (y + 0.5) / n);
    draw_tiles(h, source, east, 16.0);
    EXPECT_LE(source.textures(), 16u);
    for (std::uint32_t i = x + 4; i <= x + 6; ++i) EXPECT_TRUE(source.holds({16, i, y})) << i;
    std::size_t kept = 0;
    for (const auto& k : first) kept += source.holds(k);
    EXPECT_LT(kept, first.size());
}

}  // namespace
