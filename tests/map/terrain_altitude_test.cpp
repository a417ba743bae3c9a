// Terrain altitude channel: cells, batches and pauses against the local test server, anchors
// and their interpolation, the request from a session, and the poll that inserts the channel.
#include "map/terrain_altitude.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "tests/support/geodata_test_support.hpp"
#include "session/session.hpp"
#include "tests/support/error_texts.hpp"

using geotest::Fixture;
using test_texts::expect_texts;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Routes one batch of cells (latitude index, longitude index) to the given heights ("null"
// allowed for OpenTopoData).
std::string route_cells(const test_http::TestServer& server, DemSource source,
                        const std::vector<std::pair<int, int>>& cells,
                        const std::vector<std::string>& heights) {
    // Cells are integer indices; multiplied by the cell size and written with five decimals they
    // give the coordinates of the request. The text has to match what the client sends, or the
    // route is not found.
    const double c = dem_cell_deg(source);
    std::vector<std::string> la, lo;
    for (auto [a, b] : cells) {
        la.push_back(format_fixed(a * c, 5));
        lo.push_back(format_fixed(b * c, 5));
    }
    std::string body;
    // Open-Meteo answers with one array of numbers, the other source with one object per cell.
    // Heights are pasted in as text, which is how "null" can stand for a cell without data.
    if (source == DemSource::OpenMeteo) {
        body = R"({"elevation":[)";
        for (std::size_t k = 0; k < heights.size(); ++k) body += (k ? "," : "") + heights[k];
        body += "]}";
    } else {
        body = R"({"results":[)";
        for (std::size_t k = 0; k < heights.size(); ++k)
            body += std::string(k ? "," : "") + R"({"elevation":)" + heights[k] + "}";
        body += R"(],"status":"OK"})";
    }
    // The path is returned so that a test can compare it with the requests the server received.
    const std::string path = elevation_request_url(source, la, lo);
    EXPECT_TRUE(server.route(path, {{200, {}, body}}));
    return path;
}

// Repeated cells must be asked once: 500 samples over 250 cells make batches of 100, 100 and 50.
// Heights are 10 × k, so a batch sent out of order or a shifted answer shows up in the result.
TEST(ElevationAlongTrack, BatchesOfDistinctCellsWithThePausesOfTheSource) {
    REQUIRE_TEST_SERVER(server);
    for (DemSource source : {DemSource::OpenMeteo, DemSource::Srtm30m}) {
        SCOPED_TRACE(static_cast<int>(source));
        // The reset drops the routes and recorded requests of the previous source.
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        const double c = dem_cell_deg(source);
        // 250 distinct cells, each visited by two samples in a row.
        std::vector<double> t, la, lo;
        std::vector<std::uint8_t> valid;
        std::vector<std::pair<int, int>> cells;
        for (int k = 0; k < 250; ++k) {
            // Rounding matters because the quotient may fall just below the whole index, and a
            // plain cast would then pick the neighbouring cell.
            const int a = static_cast<int>(std::lround(45.0 / c)) + k;
            const int b = static_cast<int>(std::lround(6.0 / c));
            cells.emplace_back(a, b);
            for (int s = 0; s < 2; ++s) {
                // Cell k is occupied at t = 2k and 2k + 1, which puts its anchor at 2k + 0.5.
                t.push_back(2.0 * k + s);
                la.push_back(a * c);
                lo.push_back(b * c);
                valid.push_back(1);
            }
        }
        std::vector<std::string> paths;
        // The last batch is short: start = 200 ends at 250, not 300.
        for (std::size_t start = 0; start < 250; start += 100) {
            const std::size_t end = std::min<std::size_t>(250, start + 100);
            std::vector<std::string> h;
            for (std::size_t k = start; k < end; ++k) h.push_back(std::to_string(10 * k));
            paths.push_back(route_cells(
                *server, source,
                std::vector<std::pair<int, int>>(cells.begin() + start, cells.begin() + end), h));
        }
        auto r = elevation_along_track(f.services, source, t, la, lo, valid);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(f.paths(), paths);
        const long long p = dem_pause(source).count();
        // Pauses fall between batches only: three requests, two waits, none after the last.
        EXPECT_EQ(*f.waits, (std::vector<long long>{p, p}));
        EXPECT_EQ(p, source == DemSource::OpenMeteo ? 400 : 1100);
        // Anchors at the middle of each pair of samples: t = 2k + 0.5 has height 10k, and the
        // samples between follow the line.
        ASSERT_EQ(r->size(), 500u);
        EXPECT_DOUBLE_EQ((*r)[0], 0.0);       // before the first anchor
        EXPECT_DOUBLE_EQ((*r)[1], 2.5);       // t = 1: a quarter of the way to the next anchor
        EXPECT_DOUBLE_EQ((*r)[499], 2490.0);  // after the last anchor
    }
}

// Consecutive usable samples in one cell form a run with a single anchor at its middle time, and
// heights are interpolated between anchors. A cell without data gives no anchor, and its own
// samples stay NaN.
TEST(ElevationAlongTrack, AnchorsRunsAndUnknownCells) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const DemSource src = DemSource::Srtm30m;
    const double c = dem_cell_deg(src);
    const int a0 = 150000, b0 = 20000;  // 45.0°, 6.0°
    // Standing in cell A from t = 10 to 20, then cells B (null), C, with NaN and invalid samples.
    std::vector<double> t, la, lo;
    std::vector<std::uint8_t> valid;
    // Sample i lands at index i of all four lists; the checks below rely on it, for example t = 21
    // at index 11.
    auto add = [&](double time, int a, int b, bool ok = true) {
        t.push_back(time);
        la.push_back(a * c);
        lo.push_back(b * c);
        valid.push_back(ok ? 1 : 0);
    };
    for (int s = 10; s <= 20; ++s) add(s, a0, b0);  // A: anchor at 15
    add(21, a0 + 1, b0);                            // B: no data
    add(22, a0 + 2, b0);                            // C: anchor at 22.5
    add(23, a0 + 2, b0);
    // This sample lies in C but does not lengthen its run: the anchor stays at (22 + 23) / 2 =
    // 22.5.
    add(24, a0 + 2, b0, false);  // invalid
    t.push_back(25);             // NaN position
    la.push_back(kNaN);
    lo.push_back(kNaN);
    valid.push_back(1);
    // (0, 0) is treated as no position, so it is absent from the cells routed below.
    add(26, 0, 0);    // (0, 0)
    add(27, a0, b0);  // back in A, past the end of the validity list
    // Removing the last flag leaves 17 flags for 18 samples, and a sample without a flag is
    // unusable. If it counted, A would gain an anchor at t = 27 and the height at t = 23 would
    // fall below 200.
    valid.pop_back();
    // The three cells are routed in the order of their first visit.
    route_cells(*server, src, {{a0, b0}, {a0 + 1, b0}, {a0 + 2, b0}}, {"100", "null", "200"});
    auto r = elevation_along_track(f.services, src, t, la, lo, valid);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), t.size());
    EXPECT_DOUBLE_EQ((*r)[0], 100.0);                       // t = 10, before 15
    EXPECT_DOUBLE_EQ((*r)[5], 100.0);                       // t = 15
    // The line joins A (15 s, 100 m) to C (22.5 s, 200 m) straight across B: 3 s of 7.5 s gives
    // 140 m.
    EXPECT_DOUBLE_EQ((*r)[8], 100.0 + 100.0 * 3.0 / 7.5);   // t = 18 on the line
    // The line would give 180 m at t = 21, but a sample in a cell without data is not filled in.
    EXPECT_TRUE(std::isnan((*r)[11]));                      // B: null
    EXPECT_DOUBLE_EQ((*r)[12], 200.0 - 100.0 * 0.5 / 7.5);  // t = 22
    EXPECT_DOUBLE_EQ((*r)[13], 200.0);                      // t = 23, after the last
    for (std::size_t i : {14u, 15u, 16u, 17u}) EXPECT_TRUE(std::isnan((*r)[i])) << i;

    // One distinct cell: its height at every usable sample.
    ASSERT_TRUE(server->reset());
    route_cells(*server, src, {{a0, b0}}, {"7.5"});
    // The middle sample has a NaN latitude, so only the first and last can take the height.
    const std::vector<double> one_t{0, 1, 2}, one_la{a0 * c, kNaN, a0 * c},
        one_lo{b0 * c, 1, b0 * c};
    const std::vector<std::uint8_t> ones{1, 1, 1};
    auto one = elevation_along_track(f.services, src, one_t, one_la, one_lo, ones);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ((*one)[0], 7.5);
    EXPECT_TRUE(std::isnan((*one)[1]));
    EXPECT_EQ((*one)[2], 7.5);

    // A short answer.
    ASSERT_TRUE(server->reset());
    // No heights for one requested cell: an answer of the wrong length must be an error, not a
    // partly filled result.
    route_cells(*server, src, {{a0, b0}}, {});
    // The lambda runs once for each language, so the request is repeated and the one routed answer
    // serves both.
    expect_texts(
        [&] { return elevation_along_track(f.services, src, one_t, one_la, one_lo, ones).error(); },
        "Réponse d'élévation incomplète.", "Incomplete elevation response.");
}

TEST(ElevationAlongTrack, NoUsablePositionSendsNothing) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::vector<double> t{0, 1}, zero{0, 0}, pos{45, 45};
    const std::vector<std::uint8_t> ones{1, 1}, none{0, 0};
    struct Case {
        // The spans only refer to the vectors declared above, which must outlive the cases.
        const char* name;
        std::span<const double> la, lo;
        std::span<const std::uint8_t> valid;
    } cases[] = {{"all (0, 0)", zero, zero, ones},
                 {"all invalid", pos, pos, none},
                 {"no validity flags", pos, pos, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts(
            [&] {
                return elevation_along_track(f.services, DemSource::OpenMeteo, t, c.la, c.lo,
                                             c.valid)
                    .error();
            },
            "Aucune position GPS valide pour interroger l'altitude.",
            "No valid GPS position to query elevation for.");
    }
    // Checked after all the cases, this covers the calls in both languages as well.
    EXPECT_TRUE(f.paths().empty());
}

// A 100 Hz session whose GPS channels have their own 10 Hz base.
SessionData gps_session(double lat, double lng) {
    SessionData s;
    std::vector<double> t100, t10, la, lo;
    for (int i = 0; i < 1000; ++i) t100.push_back(i * 0.01);
    for (int i = 0; i < 100; ++i) {
        t10.push_back(i * 0.1);
        la.push_back(lat);
        // The longitude jumps by 0.002° half-way, two Open-Meteo cells of 0.001°, so the track has
        // two runs of 50 samples.
        lo.push_back(lng + (i < 50 ? 0.0 : 0.002));
    }
    s.time = t100;
    s.channels.push_back(Channel{.name = "speed", .values = std::vector<double>(1000, 1.0)});
    // Both GPS channels get the same time base, while speed has none of its own and follows the
    // session's.
    const TimeBase gps(t10);
    s.channels.push_back(Channel{.name = "gps_lat", .values = la, .time = gps});
    s.channels.push_back(Channel{.name = "gps_lng", .values = lo, .time = gps});
    return s;
}

TEST(TerrainAltitude, RequestPollAndInsertOnTheGpsTimeBase) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    SessionData s = gps_session(45.0, 6.0);
    route_cells(*server, DemSource::OpenMeteo, {{45000, 6000}, {45000, 6002}}, {"100", "200"});
    auto job = request_terrain_altitude(s, 7, DemSource::OpenMeteo, f.services);
    ASSERT_TRUE(job) << job.error();
    std::optional<TerrainAltitudeJob> slot(std::move(*job));
    // Joining first makes the result ready, so a single poll is enough to take it.
    slot->job.join();
    std::string status = "busy";
    ASSERT_EQ(poll_terrain_altitude(slot, &s, 7, status), AltitudePoll::Inserted);
    EXPECT_FALSE(slot);
    EXPECT_EQ(status, "");
    const auto alt = channel_index_exact(s, "altitude");
    ASSERT_TRUE(alt);
    const Channel& ch = s.channels[*alt];
    EXPECT_TRUE(ch.computed);
    ASSERT_TRUE(ch.time);
    // The altitude has the 100 GPS times, not the 1000 samples of the session.
    EXPECT_EQ(ch.time->size(), 100u);
    ASSERT_EQ(ch.values.size(), 100u);
    // Anchors at 2.45 s (100 m) and 7.45 s (200 m), on the GPS times.
    EXPECT_DOUBLE_EQ(ch.values[0], 100.0);
    // Sample 50 is at t = 5.0, 2.55 s after the first anchor and 5 s before the end of neither
    // run: 100 + 100 × 2.55 / 5 = 151 m.
    EXPECT_NEAR(ch.values[50], 100.0 + 100.0 * (5.0 - 2.45) / 5.0, 1e-9);
    EXPECT_DOUBLE_EQ(ch.values[99], 200.0);
    // The insertion emptied the slot, so another poll has nothing to do.
    EXPECT_EQ(poll_terrain_altitude(slot, &s, 7, status), AltitudePoll::Idle);

    // A result for a session that was replaced meanwhile is dropped.
    auto again = request_terrain_altitude(s, 7, DemSource::OpenMeteo, f.services);
    ASSERT_TRUE(again);
    slot.emplace(std::move(*again));
    slot->job.join();
    SessionData other = gps_session(45.0, 6.0);
    // The job was requested under number 7 and is polled under 8. Both sessions hold the same
    // positions, so equal content does not save the result.
    EXPECT_EQ(poll_terrain_altitude(slot, &other, 8, status), AltitudePoll::Discarded);
    EXPECT_FALSE(channel_index_exact(other, "altitude"));
}

TEST(TerrainAltitude, ErrorsReachTheStatus) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    SessionData empty;
    empty.time = std::vector<double>{0, 1};
    expect_texts(
        [&] {
            // Missing channels are reported by the request itself, before there is a job to poll.
            return request_terrain_altitude(empty, 1, DemSource::OpenMeteo, f.services).error();
        },
        "Canaux gps_lat / gps_lng absents.", "Channels gps_lat / gps_lng are missing.");

    // gps_valid all 0: the job fails and the status carries the text.
    SessionData s = gps_session(45.0, 6.0);
    // The flags share the time base of gps_lat, channel 1. The request still succeeds since the
    // channels exist; the failure only appears when the job is polled.
    s.channels.push_back(Channel{
        .name = "gps_valid", .values = std::vector<double>(100, 0.0), .time = s.channels[1].time});
    for (std::uint8_t lang : {0, 1}) {
        // The language stays set from the request to the poll, because the status joins a prefix
        // and the job's own error text.
        LANG = lang;
        auto job = request_terrain_altitude(s, 1, DemSource::OpenMeteo, f.services);
        ASSERT_TRUE(job);
        std::optional<TerrainAltitudeJob> slot(std::move(*job));
        slot->job.join();
        std::string status;
        EXPECT_EQ(poll_terrain_altitude(slot, &s, 1, status), AltitudePoll::Failed);
        EXPECT_EQ(status,
                  lang ? "Elevation: No valid GPS position to query elevation for."
                       : "Altitude : Aucune position GPS valide pour interroger l'altitude.");
    }
    // LANG is global: left at 1, it would change the texts seen by later tests.
    LANG = 0;
    EXPECT_FALSE(channel_index_exact(s, "altitude"));
}

TEST(TerrainAltitude, StopEndsAJobWaitingBetweenRetries) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    SessionData s = gps_session(45.0, 6.0);
    // These are the two cells of gps_session in one batch, so the 503 meets the job's first
    // request.
    std::vector<std::string> la{format_fixed(45.0, 5), format_fixed(45.0, 5)},
        lo{format_fixed(6.0, 5), format_fixed(6.002, 5)};
    ASSERT_TRUE(
        server->route(elevation_request_url(DemSource::OpenMeteo, la, lo), {{503, {}, "busy"}}));
    GeoServices real = f.services;
    real.sleep = {};  // real waits: up to 31 s unless stopped
    auto job = request_terrain_altitude(s, 1, DemSource::OpenMeteo, real);
    ASSERT_TRUE(job);
    std::optional<TerrainAltitudeJob> slot(std::move(*job));
    // One call both ends the job, even in the middle of a wait, and empties the slot.
    stop_terrain_altitude(slot);
    EXPECT_FALSE(slot);
}

}  // namespace
