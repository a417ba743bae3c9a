// Elevation services against a scripted HTTP server on 127.0.0.1: URLs, answers, retries and
// their waits (recorded, never slept), and the grid query.
#include "map/elevation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "tests/support/geodata_test_support.hpp"
#include "tests/support/error_texts.hpp"

using geotest::Fixture;
using test_http::Answer;
using test_texts::expect_texts;

namespace {

// Pairing is by index and stops at the shorter list: three latitudes with one longitude yield only
// `1.0,4.0`. The two URL shapes differ as well: Open-Meteo takes one comma list per axis, while
// the other two sources take `lat,lng` pairs joined by an encoded pipe (`%7C`).
TEST(ElevationUrl, BuildsEachSourceAndDropsUnpairedEntries) {
    struct Case {
        const char* name;
        DemSource source;
        std::vector<std::string> lat, lng;
        const char* url;
    } cases[] = {
        {"open-meteo",
         DemSource::OpenMeteo,
         {"45.12300", "45.12400"},
         {"6.01000", "6.01100"},
         "/v1/elevation?latitude=45.12300,45.12400&longitude=6.01000,6.01100"},
        {"srtm",
         DemSource::Srtm30m,
         {"45.12300", "45.12400"},
         {"6.01000", "6.01100"},
         "/v1/srtm30m?locations=45.12300,6.01000%7C45.12400,6.01100&interpolation=bilinear"},
        {"eudem, longer latitudes",
         DemSource::EuDem25m,
         {"1.0", "2.0", "3.0"},
         {"4.0"},
         "/v1/eudem25m?locations=1.0,4.0&interpolation=bilinear"},
        {"open-meteo, longer longitudes",
         DemSource::OpenMeteo,
         {"1"},
         {"2", "3"},
         "/v1/elevation?latitude=1&longitude=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elevation_request_url(c.source, c.lat, c.lng), c.url);
    }
}

// The accepted form is whole seconds with optional surrounding spaces and at most one plus sign,
// clamped to 1..60. So "0" becomes 1, "120" becomes 60, and a number too long for an integer also
// becomes 60 instead of failing. Negative numbers, fractions, dates and an empty text give no
// value, which leaves the choice of wait to the caller.
TEST(ElevationRetryAfter, WholeSecondsClampedElseNone) {
    struct Case {
        const char* text;
        std::optional<long long> seconds;
    } cases[] = {{"3", 3},
                 {" 3 ", 3},
                 {"+7", 7},
                 {"0", 1},
                 {"120", 60},
                 {"99999999999999999999", 60},
                 {"-2", {}},
                 {"+", {}},
                 {"-", {}},
                 {"", {}},
                 {"1.5", {}},
                 {"++1", {}},
                 {"Wed, 21 Oct 2015 07:28:00 GMT", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = parse_retry_after(c.text);
        // Comparing presence first, with an assertion that stops the test, means both optionals
        // are known to hold a value when the next line reads them.
        ASSERT_EQ(s.has_value(), c.seconds.has_value());
        if (s) EXPECT_EQ(s->count(), *c.seconds);
    }
}

TEST(ElevationAnswer, ReadsEachFormAndRefusesBadOnes) {
    // The space after the closing brace is deliberate: trailing whitespace is accepted, whereas
    // the " x" after the value in the refused cases below is not.
    auto ok = read_elevation_answer(DemSource::OpenMeteo, R"({"elevation":[1.5, 2, -3]} )");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, (std::vector<double>{1.5, 2.0, -3.0}));

    auto topo = read_elevation_answer(
        DemSource::Srtm30m,
        R"({"results":[{"elevation":10.5,"location":{}},{"elevation":null},{}]})");
    ASSERT_TRUE(topo) << topo.error();
    // An entry without a usable height keeps its place as NaN, so three results stay three values
    // and each index still matches the point asked for. That holds for an explicit null and for an
    // absent key alike.
    ASSERT_EQ(topo->size(), 3u);
    EXPECT_EQ((*topo)[0], 10.5);
    EXPECT_TRUE(std::isnan((*topo)[1]));
    EXPECT_TRUE(std::isnan((*topo)[2]));
    // An empty result list is a success when the status is OK; the same empty list with another
    // status becomes an error carrying that status.
    EXPECT_TRUE(read_elevation_answer(DemSource::EuDem25m, R"({"results":[],"status":"OK"})"));

    expect_texts(
        [] {
            return read_elevation_answer(DemSource::Srtm30m,
                                         R"({"results":[],"status":"INVALID_REQUEST"})")
                .error();
        },
        "API élévation : INVALID_REQUEST", "Elevation API: INVALID_REQUEST");

    // A null is refused in the Open-Meteo form, although the results form above turns it into NaN.
    struct Bad {
        const char* name;
        DemSource source;
        const char* body;
    } bad[] = {
        {"null in open-meteo", DemSource::OpenMeteo, R"({"elevation":[1,null]})"},
        {"text after the value", DemSource::OpenMeteo, R"({"elevation":[1]} x)"},
        {"missing results", DemSource::Srtm30m, R"({"status":"OK"})"},
        {"not json", DemSource::Srtm30m, "<html>"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // `LANG` is a global read when the error text is built: 0 gives French, 1 gives English.
        // The body is therefore parsed once per language, and French is put back at the end
        // because later tests compare against French messages.
        LANG = 0;
        auto fr = read_elevation_answer(b.source, b.body);
        ASSERT_FALSE(fr);
        EXPECT_TRUE(fr.error().starts_with("Réponse illisible : ")) << fr.error();
        LANG = 1;
        auto en = read_elevation_answer(b.source, b.body);
        EXPECT_TRUE(en.error().starts_with("Unreadable response: ")) << en.error();
        LANG = 0;
    }
}

// Header values are in seconds and recorded waits in milliseconds, so a `Retry-After` of 3 is
// expected as 3000. A header that cannot be parsed falls back to the doubling waits: the date
// gives 1000, then the "-5" on the second answer gives 2000.
TEST(ElevationGet, RetriesWithTheRightWaits) {
    REQUIRE_TEST_SERVER(server);
    const std::string path = elevation_request_url(DemSource::OpenMeteo, {"1.00000"}, {"2.00000"});
    const Answer good{200, {}, R"({"elevation":[42.0]})"};
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::vector<long long> waits;
    } cases[] = {
        {"retry-after 3", {{429, {{"Retry-After", "3"}}, ""}, good}, {3000}},
        {"retry-after 0", {{429, {{"Retry-After", "0"}}, ""}, good}, {1000}},
        {"retry-after 120", {{429, {{"Retry-After", "120"}}, ""}, good}, {60000}},
        {"retry-after date",
         {{503, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, ""},
          {503, {{"Retry-After", "-5"}}, ""},
          good},
         {1000, 2000}},
        {"500 then fine", {{500, {}, ""}, good}, {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(server);
        // All cases ask for the same path, so the server is reset before each one scripts its own
        // answers.
        ASSERT_TRUE(server->reset());
        ASSERT_TRUE(server->route(path, c.answers));
        auto r = http_get_with_retry(f.services, DemSource::OpenMeteo, path);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, std::vector<double>{42.0});
        EXPECT_EQ(*f.waits, c.waits);
        // Each wait is followed by exactly one more request, hence one request more than there are
        // waits.
        EXPECT_EQ(f.paths().size(), c.waits.size() + 1);
    }
}

// The wait doubles from 1 s to 16 s over five retries, and the sixth 503 is returned as the error.
// The single scripted answer serves every request, so it need not be listed six times.
TEST(ElevationGet, GivesUpAfterFiveRetriesAndNeverRetriesOtherStatuses) {
    REQUIRE_TEST_SERVER(server);
    const std::string path = elevation_request_url(DemSource::Srtm30m, {"1.00000"}, {"2.00000"});
    {
        Fixture f(server);
        ASSERT_TRUE(server->route(path, {{503, {}, "busy"}}));
        expect_texts(
            [&] { return http_get_with_retry(f.services, DemSource::Srtm30m, path).error(); },
            "API élévation : HTTP 503 (limite de débit ? réessayez plus tard)",
            "API élévation : HTTP 503 (limite de débit ? réessayez plus tard)");
        // Two calls of six requests each.
        EXPECT_EQ(*f.waits, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 1000, 2000, 4000,
                                                    8000, 16000}));
        EXPECT_EQ(f.paths().size(), 12u);
    }
    {
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        ASSERT_TRUE(server->route(path, {{404, {}, "no"}}));
        auto r = http_get_with_retry(f.services, DemSource::Srtm30m, path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "API élévation : HTTP 404 (limite de débit ? réessayez plus tard)");
        // A 404 is final: one request, no wait, and the error comes straight back.
        EXPECT_TRUE(f.waits->empty());
        EXPECT_EQ(f.paths().size(), 1u);
    }
}

TEST(ElevationGet, TransportFailuresAndGzipBodies) {
    REQUIRE_TEST_SERVER(server);
    const std::string path = elevation_request_url(DemSource::OpenMeteo, {"1.00000"}, {"2.00000"});
    Fixture f(server);
    // A truncated body is a transport failure, not retried.
    ASSERT_TRUE(server->route(path, {{200, {}, R"({"elevation":[1]})", std::size_t{400}}}));
    auto cut = http_get_with_retry(f.services, DemSource::OpenMeteo, path);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Réseau : ")) << cut.error();
    EXPECT_TRUE(f.waits->empty());

    // A closed port.
    GeoServices closed = f.services;
    // Only the copy points at the closed port; `f.services` keeps the test server's address for
    // the gzip request that follows.
    closed.open_meteo_origin = "http://127.0.0.1:" + std::to_string(geotest::closed_port());
    auto refused = http_get_with_retry(closed, DemSource::OpenMeteo, path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Réseau : ")) << refused.error();

    // A gzip Content-Encoding is undone by the client: {"elevation":[7]} compressed.
    static const unsigned char kGz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03,
                                        0xab, 0x56, 0x4a, 0xcd, 0x49, 0x2d, 0x4b, 0x2c, 0xc9, 0xcc,
                                        0xcf, 0x53, 0xb2, 0x8a, 0x36, 0x8f, 0xad, 0x05, 0x00, 0x81,
                                        0x52, 0x72, 0x76, 0x11, 0x00, 0x00, 0x00};
    // The compressed bytes include zeros, so the string is built with an explicit length; built
    // from the pointer alone it would end at the first zero. Routing the path again replaces the
    // truncated answer set earlier.
    ASSERT_TRUE(
        geotest::route_binary(*server, path,
                              {{200,
                                {{"Content-Encoding", "gzip"}},
                                std::string(reinterpret_cast<const char*>(kGz), sizeof kGz)}}));
    auto gz = http_get_with_retry(f.services, DemSource::OpenMeteo, path);
    ASSERT_TRUE(gz) << gz.error();
    EXPECT_EQ(*gz, std::vector<double>{7.0});
}

TEST(ElevationGet, StopRequestEndsARetryWait) {
    REQUIRE_TEST_SERVER(server);
    const std::string path = elevation_request_url(DemSource::OpenMeteo, {"1.00000"}, {"2.00000"});
    Fixture f(server);
    ASSERT_TRUE(server->route(path, {{503, {}, ""}}));
    std::stop_source stop;
    f.services.stop = stop.get_token();
    f.services.sleep = {};  // the real wait, which must end on the stop request
    std::thread stopper([&] { stop.request_stop(); });
    // Joining here means the stop is already requested before the call starts. The 503 leads to a
    // retry wait, which ends at once and turns into the "stopped" error in place of the HTTP one.
    stopper.join();
    expect_texts(
        [&] { return http_get_with_retry(f.services, DemSource::OpenMeteo, path).error(); },
        "Interrompu.", "Stopped.");
    // The real sleep returns false when it is cut short. If it ignored the token, this line would
    // block for an hour.
    EXPECT_FALSE(geo_sleep_real(std::chrono::hours(1), stop.get_token()));
}

using geotest::grid_points;

// Scripts the answer for one batch of `count` points from `start`, and returns the path so that
// callers can check the request order. Each height is the point's index in the whole grid: start
// 200 with 89 answered gives 200 to 288. Passing `answered` below `count` produces a short reply.
// `start + count` must not exceed the size of `pts`.
std::string route_batch(const test_http::TestServer& server,
                        const std::vector<std::pair<std::string, std::string>>& pts,
                        std::size_t start, std::size_t count, std::size_t answered) {
    std::vector<std::string> la, lo;
    std::string body = R"({"elevation":[)";
    for (std::size_t k = start; k < start + count; ++k) {
        la.push_back(pts[k].first);
        lo.push_back(pts[k].second);
    }
    for (std::size_t k = 0; k < answered; ++k) body += (k ? "," : "") + std::to_string(start + k);
    body += "]}";
    const std::string path = elevation_request_url(DemSource::OpenMeteo, la, lo);
    // This is an `EXPECT_` because the `ASSERT_` macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(server.route(path, {{200, {}, body}}));
    return path;
}

TEST(ElevationGrid, SendsBatchesOfAHundredWithPauses) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    // 17 points a side make 289, which splits into batches of 100, 100 and 89.
    const auto pts = grid_points(17, 45.0, 6.0, 220.0);
    ASSERT_EQ(pts.size(), 289u);
    // The first point is the south-west corner, 220 m south and west of the centre.
    EXPECT_EQ(pts[0].first, format_fixed(45.0 - 220.0 / 6378137.0 * 180.0 / std::numbers::pi, 6));
    const std::vector<std::string> paths = {route_batch(*server, pts, 0, 100, 100),
                                            route_batch(*server, pts, 100, 100, 100),
                                            route_batch(*server, pts, 200, 89, 89)};
    auto r = elevation_grid(f.services, 17, 45.0, 6.0, 220.0);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 289u);
    // Since the scripted heights are the indices, this catches batches joined in the wrong order
    // as well as lost values.
    for (std::size_t k = 0; k < 289; ++k) EXPECT_EQ((*r)[k], static_cast<double>(k));
    EXPECT_EQ(f.paths(), paths);
    // Pauses fall between batches only: three requests, two waits of 400 ms, none after the last.
    EXPECT_EQ(*f.waits, (std::vector<long long>{400, 400}));

    // n = 1 asks for a 2 × 2 grid in one request.
    ASSERT_TRUE(server->reset());
    f.waits->clear();
    const auto four = grid_points(2, 45.0, 6.0, 220.0);
    route_batch(*server, four, 0, 4, 4);
    auto small = elevation_grid(f.services, 1, 45.0, 6.0, 220.0);
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->size(), 4u);
    EXPECT_TRUE(f.waits->empty());

    // A short answer ends the query.
    ASSERT_TRUE(server->reset());
    // Three heights for four points must fail as a whole, not return a partial grid whose last
    // point has no height.
    route_batch(*server, four, 0, 4, 3);
    expect_texts([&] { return elevation_grid(f.services, 2, 45.0, 6.0, 220.0).error(); },
                 "Réponse d'élévation incomplète.", "Incomplete elevation response.");
}

}  // namespace
