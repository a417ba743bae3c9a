// Public base-station catalogues: the retrying GET (waits through an injected sleep), the four
// list readers, and whole catalogue runs against the loopback HTTP server.
#include "gnss/gnss_catalogues.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/gnss_web_test_support.hpp"
#include "tests/support/http_test_server.hpp"

using test_texts::expect_texts;
using namespace std::chrono_literals;

namespace {

using Kind = HttpFetch::Kind;

using gnss_web_test::status;
using gnss_web_test::TestWeb;
// Shorthand for an answer that succeeds with this text, so the case tables below read as sequences
// of bodies and error statuses.
test_http::Answer body(std::string b) { return gnss_web_test::text(std::move(b)); }

// ---- The GET ----------------------------------------------------------------------------------

TEST(RetryAfter, Values) {
    // An empty optional means the header gives no usable wait. Readable values are held between 1
    // and 30 seconds: "0" is raised to 1, "31" lowered to 30. Spaces around the number, a leading
    // plus and leading zeros are accepted, while a sign alone, a minus, a fraction or an HTTP date
    // is not. The twenty-digit value is too large for 64 bits and must still count as a long wait
    // of 30, not as unreadable.
    struct Case {
        const char* value;
        std::optional<long> seconds;
    } cases[] = {{"120", 30},
                 {"30", 30},
                 {"31", 30},
                 {" 7 ", 7},
                 {"+5", 5},
                 {"0", 1},
                 {"000", 1},
                 {"0012", 12},
                 {"99999999999999999999", 30},
                 {"", {}},
                 {"+", {}},
                 {"-3", {}},
                 {"1.5", {}},
                 {"Wed, 21 Oct 2015 07:28:00 GMT", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto w = retry_after_wait(c.value);
        // Stops the test when only one side has a value, so the dereference of c.seconds below is
        // valid whenever w is set.
        ASSERT_EQ(w.has_value(), c.seconds.has_value());
        if (w) {
            EXPECT_EQ(w->count(), *c.seconds);
        }
    }
}

TEST(HttpGetRetryAfter, StatusRuns) {
    REQUIRE_TEST_SERVER(server);
    // The server plays the answers in order and then repeats the last one, which is how a single
    // 503 answers four requests. A run makes at most four requests and waits only between them, so
    // three waits at most. Without a usable header the waits are 1, 2 and 4 seconds by attempt
    // number. A Retry-After replaces the wait of its own attempt only: "0" gives 1 s for the
    // first, then the unreadable "soon" gives 2 s, the normal second step.
    struct Case {
        const char* name;
        std::vector<test_http::Answer> answers;
        Kind kind;
        std::vector<std::chrono::milliseconds> waits;
        std::size_t requests;
    } cases[] = {
        {"found at once", {body("ok")}, Kind::Found, {}, 1},
        {"500 three times then 200",
         {status(500), status(500), status(500), body("ok")},
         Kind::Found,
         {1s, 2s, 4s},
         4},
        {"429 with retry-after 120",
         {status(429, {{"Retry-After", "120"}}), body("ok")},
         Kind::Found,
         {30s},
         2},
        {"retry-after 0 and a date",
         {status(503, {{"retry-after", "0"}}), status(502, {{"retry-after", "soon"}}), body("ok")},
         Kind::Found,
         {1s, 2s},
         3},
        {"404", {status(404)}, Kind::NotFound, {}, 1},
        {"403", {status(403)}, Kind::NotFound, {}, 1},
        {"400 at once", {status(400)}, Kind::Failed, {}, 1},
        {"503 four times", {status(503)}, Kind::Failed, {1s, 2s, 4s}, 4},
        {"429 four times", {status(429, {{"retry-after", "3"}})}, Kind::Failed, {3s, 3s, 3s}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the routes and the request log of the previous case, so that the log size checked
        // below counts this case's requests alone.
        ASSERT_TRUE(server->reset());
        ASSERT_TRUE(server->route("/file", c.answers));
        // Made anew for each case because its list of waits grows with every recorded wait.
        TestWeb t(*server);
        const HttpFetch f = http_get_retry_after(server->url("/file"), t.web);
        EXPECT_EQ(f.kind, c.kind) << f.error;
        EXPECT_EQ(t.waits, c.waits);
        EXPECT_EQ(server->log().size(), c.requests);
        if (c.kind == Kind::Found) {
            EXPECT_EQ(std::string(f.body.begin(), f.body.end()), "ok");
        }
        // The last listed answer is also the one that ended the run, since the server repeats it,
        // so its status is the one the error must quote, followed by the address.
        if (c.kind == Kind::Failed) {
            EXPECT_EQ(f.error, "HTTP " + std::to_string(c.answers.back().status) + " — " +
                                   server->url("/file"));
        }
    }
}

TEST(HttpGetRetryAfter, NoAnswerAndRefusedAddresses) {
    REQUIRE_TEST_SERVER(server);
    TestWeb t(*server);
    // Nothing listens on port 9 of the loopback.
    const std::string url = "http://127.0.0.1:9/x";
    // LANG is a global that picks the language of the texts, 0 for French and 1 for English. Tests
    // that change it put it back to 0, because later tests expect French.
    LANG = 0;
    const HttpFetch f = http_get_retry_after(url, t.web);
    ASSERT_EQ(f.kind, Kind::Failed);
    EXPECT_TRUE(f.error.starts_with("réseau : ")) << f.error;
    EXPECT_TRUE(f.error.ends_with(" — " + url)) << f.error;
    // With no answer at all the waits start at half a second and double, 0.5, 1 and 2 s, instead
    // of the 1, 2 and 4 s used for error statuses. The check has to come before the English call
    // below, which uses the same t.web and would add its own waits to the list.
    EXPECT_EQ(t.waits, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms}));
    LANG = 1;
    EXPECT_TRUE(http_get_retry_after(url, t.web).error.starts_with("network: "));
    LANG = 0;

    // Plain HTTP elsewhere than the loopback goes only where the caller allows it.
    GnssWeb strict = t.web;
    // Replacing the whole options object drops the loopback allowance that the test support sets.
    // The timeout is set afterwards, or this assignment would overwrite it.
    strict.http = http::ClientOptions{};
    strict.http.connect_timeout = 2000ms;
    // The address belongs to a block reserved for documentation, so no real host should answer.
    // The error must name HTTPS, which tells a refusal by rule from a mere connection failure.
    const HttpFetch refused = http_get_retry_after("http://192.0.2.1:2101/", strict);
    ASSERT_EQ(refused.kind, Kind::Failed);
    EXPECT_NE(refused.error.find("HTTPS"), std::string::npos) << refused.error;
}

// ---- List readers -----------------------------------------------------------------------------

TEST(EpnSsc, PositionAndVelocityLines) {
    // A station needs a position line directly followed by its velocity line. Of the five
    // identifiers here only PARI and BRST pass. GRAS loses its place when the BRST position line
    // arrives, and that line then starts a fresh pair, so a dropped station does not spoil the
    // next one.
    const std::string ssc =
        "DOMES NB. SITE NAME        TECH. ID.         X/Vx         Y/Vy         Z/Vz.\n"
        "10001M004 PARIS            GPS PARI  4201575.000   189861.000  4779065.000 0.001 "
        "0.001 0.001 96:001:00000\n"
        "10001M004                            -0.0123       0.0171       0.0101\n"
        // A second solution of the same station replaces the first.
        "10001M004 PARIS            GPS PARI  4201576.000   189862.000  4779066.000 0.001 "
        "0.001 0.001 10:032:00000\n"
        "10001M004                            -0.0100       0.0170       0.0100\n"
        // A position line followed by another position line is dropped.
        "10002M006 GRASSE           GPS GRAS  4581691.000   556114.000  4389360.000 0 0 0 "
        "05:001:0\n"
        "10003M001 BREST            GPS BRST  4231162.000  -332746.000  4745131.000 0 0 0 "
        "nothing\n"
        "10003M001                             0.0100       0.0100       0.0100\n"
        // A velocity of 1 m a year or more is refused.
        "10004M001 TOULOUSE         GPS TLSE  4627852.000   119640.000  4372994.000 0 0 0 "
        "15:100:0\n"
        "10004M001                             1.0000       0.0100       0.0100\n"
        // Too short an identifier before the triple.
        "10005M001 X                GPS ABC   4627852.000   119640.000  4372994.000 0 0 0 "
        "15:100:0\n"
        "10005M001                             0.0100       0.0100       0.0100\n";
    const auto s = parse_epn_ssc(ssc);
    ASSERT_EQ(s.size(), 2u);
    const StationCoordinates& pari = s.at("PARI");
    EXPECT_EQ(pari.x, 4201576.0);
    EXPECT_EQ(pari.vx, -0.01);
    // The token 10:032 means year 2010, day 32. Days count from 1, so 31 whole days have passed,
    // and they are divided by a mean year of 365.25 days.
    EXPECT_DOUBLE_EQ(pari.epoch, 2010.0 + 31.0 / 365.25);
    // Reading goes on without a usable date: the station is kept, with 2010.0 as its epoch.
    const StationCoordinates& brst = s.at("BRST");
    EXPECT_EQ(brst.epoch, 2010.0);  // its last token holds no two numbers
    EXPECT_EQ(brst.vz, 0.01);
    EXPECT_TRUE(parse_epn_ssc("").empty());
}

TEST(Rgp, LinesVelocitiesAndEpoch) {
    // A valid line has an unsigned or plus-signed number, an identifier of four characters, one
    // more word and three coordinates. The refused lines each break one of these rules.
    struct Case {
        const char* line;
        bool ok;
    } cases[] = {{"1 ABMF 97103M001 2919785.712 -5383745.067 1774604.692", true},
                 {"+12 ABMF x 1 2 3", true},
                 {"12 ABMFX x 1 2 3", false},
                 {"-1 ABMF x 1 2 3", false},
                 {"12 ABMF x 1 2", false},
                 {"a ABMF x 1 2 3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_rgp_line(c.line).has_value(), c.ok);
    }
    // Velocities are keyed by the leading station number, not by the identifier. Station 2 is
    // refused for its component of 1.5, and the second line for station 1 replaces the first, so
    // 0.1 is what remains.
    const auto vel =
        rgp_velocity_map("1 ABMF x 0.01 0.02 0.03\n2 ABCD x 1.5 0 0\n1 ABMF x 0.1 0 0\n");
    ASSERT_EQ(vel.size(), 1u);
    EXPECT_EQ(vel.at(1)[0], 0.1);
    // The first of March 2019 comes after 31 + 28 = 59 full days, hence 59 / 365.25. The label is
    // found in the middle of a line that follows a header.
    EXPECT_DOUBLE_EQ(rgp_epoch("header\n REFERENCE FRAME: ITRF2014  EPOCH: 2019-03-01\n"),
                     2019.0 + 59.0 / 365.25);
    // A label without a date gives the default epoch 2009.0, which differs from the 2010.0 used
    // for the EPN file.
    EXPECT_EQ(rgp_epoch("EPOCH: soon\nno epoch\n"), 2009.0);
}

TEST(NoaaPages, FeaturesStatusAndPaging) {
    // Two of these six features become stations. OLD1 is out for its status, the next ones for a
    // numeric SITEID, a LAT given as text and missing attributes. NOST has no STATUS and is kept,
    // with an empty info.
    const auto page = parse_noaa_page(
        R"({"exceededTransferLimit":true,"features":[)"
        R"({"attributes":{"SITEID":"YORK","LAT":39.9,"LON":-76.7,"STATUS":"Operational"}},)"
        R"({"attributes":{"SITEID":"OLD1","LAT":40,"LON":-77,"STATUS":"DeCommissioned"}},)"
        R"({"attributes":{"SITEID":"NOST","LAT":41,"LON":-78}},)"
        R"({"attributes":{"SITEID":7,"LAT":41,"LON":-78}},)"
        R"({"attributes":{"SITEID":"STR1","LAT":"41","LON":-78}},)"
        R"({"geometry":{}}]})");
    ASSERT_TRUE(page) << page.error();
    // Counts the entries of the page as received, including the four that give no station.
    EXPECT_EQ(page->features, 6u);
    EXPECT_TRUE(page->exceeded);
    ASSERT_EQ(page->stations.size(), 2u);
    // The identifier is stored in lower case, although the page has YORK.
    EXPECT_EQ(page->stations[0].id, "york");
    EXPECT_EQ(page->stations[0].info, "Operational");
    EXPECT_EQ(page->stations[0].network, BaseNetwork::NoaaCors);
    EXPECT_TRUE(page->stations[0].has_archive);
    EXPECT_FALSE(page->stations[0].coordinates);
    EXPECT_EQ(page->stations[1].info, "");
    // A wrong type inside valid JSON is not an error: features that are no array count as none,
    // and a flag that is no boolean reads as false. Only text that is not JSON fails the page.
    EXPECT_EQ(parse_noaa_page(R"({"features":3})")->features, 0u);
    EXPECT_FALSE(parse_noaa_page(R"({"exceededTransferLimit":"yes"})")->exceeded);
    auto bad = parse_noaa_page("<html>");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("JSON ArcGIS : ")) << bad.error();
}

TEST(Sourcetable, StrLines) {
    // Fields are split at semicolons, with the identifier at index 1, latitude at 9 and longitude
    // at 10, counting STR as 0. TEN stops after its latitude, ZERO has the position 0, 0 and BAD
    // has a word for a latitude, so all three are skipped, as is the CAS line.
    const std::string table =
        "SOURCETABLE 200 OK\r\n"
        "CAS;caster.centipede.fr;2101;Centipede;INRAE;0;FRA;46.0;2.0\r\n"
        "STR;LIENSS;La "
        "Rochelle;RTCM3;1004;2;GPS+GLO;NONE;FRA;46.15;-1.15;0;0;sNTRIP;none;B;N;0;\r\n"
        "STR;TEN;Ten fields;RTCM3;x;2;GPS;NONE;FRA;46.1\r\n"
        "STR;ZERO;At 0 0;RTCM3;x;2;GPS;NONE;FRA;0;0;0\r\n"
        "STR;BAD;Word;RTCM3;x;2;GPS;NONE;FRA;north;1;0\r\n"
        "ENDSOURCETABLE\r\n";
    LANG = 1;
    const auto s = parse_sourcetable(table);
    // The info text is chosen while parsing, so going back to French here leaves the English text
    // in s unchanged. The last check parses again to get the French one.
    LANG = 0;
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].id, "LIENSS");
    EXPECT_EQ(s[0].lat, 46.15);
    EXPECT_EQ(s[0].lon, -1.15);
    EXPECT_EQ(s[0].info, "real-time (NTRIP) only");
    EXPECT_FALSE(s[0].has_archive);
    EXPECT_EQ(parse_sourcetable(table)[0].info, "temps réel (NTRIP) seulement");
}

// The distance uses a sphere 12742 km across. A quarter of its circumference is 12742 × π / 4,
// about 10007.5 km, and the Paris to London pair gets a tolerance of 1 km.
TEST(Haversine, KnownDistances) {
    EXPECT_EQ(haversine_km(48.85, 2.35, 48.85, 2.35), 0.0);
    // A quarter of a great circle.
    EXPECT_NEAR(haversine_km(0, 0, 0, 90), 12742.0 * 3.141592653589793 / 4.0, 1e-9);
    EXPECT_NEAR(haversine_km(48.8566, 2.3522, 51.5074, -0.1278), 343.5, 1.0);
}

// ---- Whole runs -------------------------------------------------------------------------------

std::string noaa_query(std::size_t offset) {
    // The query string is part of the route, so the order and escaping of the parameters must
    // match the loader's request exactly. Only the offset varies, which lets each page have its
    // own answer.
    return "/C8EMgrsFcRFL6LrL/arcgis/rest/services/NOAA_CORS_Network_Test/FeatureServer/0/"
           "query?where=1%3D1&outFields=SITEID,LAT,LON,STATUS&returnGeometry=false&resultOffset=" +
           std::to_string(offset) + "&f=json";
}

// Stations N0, N1 and so on go north from lat0 in steps of 0.01 degree, all at longitude 2.35.
// With n = 0 the result is still valid JSON with an empty list.
std::string noaa_features(std::size_t n, double lat0, bool exceeded) {
    std::string s = std::string(R"({"exceededTransferLimit":)") + (exceeded ? "true" : "false") +
                    R"(,"features":[)";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ",";
        s += R"({"attributes":{"SITEID":"N)" + std::to_string(i) + R"(","LAT":)" +
             std::to_string(lat0 + 0.01 * static_cast<double>(i)) + R"(,"LON":2.35}})";
    }
    return s + "]}";
}

// An SSC line pair for a station at a latitude near Paris.
std::string ssc_station(const std::string& id, double dz) {
    // The id must have four characters for the parser to accept it. A larger dz, in metres, raises
    // Z and so moves the station north.
    return "10001M004 X GPS " + id + " 4201575.0 189860.0 " + std::to_string(4779064.0 + dz) +
           " 0 0 0 15:001:0\n10001M004 0.001 0.001 0.001\n";
}

TEST(LoadBaseCatalogues, FourNetworksMergedAndKeptNearestFirst) {
    REQUIRE_TEST_SERVER(server);
    std::string ssc;
    // Gives EP0X to EP7X, each with a Z 1000 m above the one before.
    for (int i = 0; i < 8; ++i) ssc += ssc_station("EP" + std::to_string(i) + "X", 1000.0 * i);
    ASSERT_TRUE(
        server->route("/pub/station/coord/EPN/EUR0OPSSNX_1996001_00U_SOL.SSC", {status(404)}));
    ASSERT_TRUE(server->route("/pub/station/coord/EPN/EPN_A_IGS14.SSC", {body(ssc)}));
    // RGP: one station repeats an EPN one in other letter case (dropped), one is new.
    ASSERT_TRUE(server->route(
        "/pub/products/ITRF_coord_MaJ/RGP19_I14_ADD.CRD",
        {body("EPOCH: 2019-01-01\n1 EP0X d 4201575.0 189860.0 4779064.0\n2 RGP1 d 4201575.0 "
              "189860.0 4779564.0\n")}));
    // Joined to the coordinates by station number 2, which is where the vz of 0.03 checked below
    // comes from.
    ASSERT_TRUE(server->route("/pub/products/ITRF_coord_MaJ/RGP19_I14_ADD.VEL",
                              {body("2 RGP1 d 0.01 0.02 0.03\n")}));
    // Three features with the flag set make the loader ask for the next page at offset 3. The flag
    // is false there and ends the paging.
    ASSERT_TRUE(server->route(noaa_query(0), {body(noaa_features(3, 48.9, true))}));
    ASSERT_TRUE(server->route(noaa_query(3), {body(noaa_features(2, 49.5, false))}));
    std::string table = "SOURCETABLE 200 OK\n";
    // Latitudes run from 48.0 to 48.7, all south of the search point at 48.85, so the nearest five
    // are M3 to M7.
    for (int i = 0; i < 8; ++i) {
        table += "STR;M" + std::to_string(i) + ";x;RTCM3;x;2;GPS;NONE;FRA;" +
                 std::to_string(48.0 + 0.1 * i) + ";2.35;0\n";
    }
    ASSERT_TRUE(server->route("/", {body(table)}));
    TestWeb t(*server);
    auto cat = load_base_catalogues(48.85, 2.35, t.web);
    ASSERT_TRUE(cat) << cat.error();
    EXPECT_TRUE(cat->failures.empty());
    // 8 EPN + 1 RGP + 5 NOAA = 14 with archives (12 kept), 8 Centipede (5 kept).
    std::size_t with = 0, without = 0, rgp = 0;
    for (std::size_t i = 0; i < cat->stations.size(); ++i) {
        const BaseStation& s = cat->stations[i];
        (s.has_archive ? with : without)++;
        rgp += s.network == BaseNetwork::IgnRgp;
        if (i > 0) {
            // The two groups are capped separately, but the list they form must be in order of
            // distance as a whole.
            EXPECT_LE(cat->stations[i - 1].distance_km, s.distance_km);
        }
        // Exact equality holds only if the loader calls the same function with the arguments in
        // this order.
        EXPECT_EQ(s.distance_km, haversine_km(48.85, 2.35, s.lat, s.lon));
        if (s.network == BaseNetwork::IgnRgp) {
            EXPECT_EQ(s.id, "RGP1");
            EXPECT_EQ(s.coordinates->vz, 0.03);
            EXPECT_DOUBLE_EQ(s.coordinates->epoch, 2019.0);
        }
    }
    // The two left out are the stations of the second NOAA page, at 49.50 and 49.51. They lie over
    // 70 km away, farther than the eight EPN stations, RGP1 and the first page.
    EXPECT_EQ(with, 12u);
    EXPECT_EQ(without, 5u);
    EXPECT_EQ(rgp, 1u);
    // The pages were asked for at offsets 0 and 3, and nothing waited.
    std::size_t pages = 0;
    for (const auto& r : server->log()) pages += r.path.find("resultOffset=") != std::string::npos;
    EXPECT_EQ(pages, 2u);
    // The 404 on the first SSC address moves on to the second file at once, without a retry.
    EXPECT_TRUE(t.waits.empty());
}

TEST(LoadBaseCatalogues, NoaaPagingStops) {
    REQUIRE_TEST_SERVER(server);
    // Paging ends on an empty page even when the flag is still set, since the offset would
    // otherwise stay at 2 for ever. It also ends once the next offset would pass 20000: 20001 is
    // not asked for, 20000 itself still is.
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::string>> pages;
        std::size_t requests;
    } cases[] = {
        {"exceeded but empty",
         {{0, noaa_features(2, 40, true)}, {2, noaa_features(0, 40, true)}},
         2},
        {"offset cap", {{0, noaa_features(20001, 40, true)}}, 1},
        {"offset at the cap",
         {{0, noaa_features(20000, 40, true)}, {20000, noaa_features(1, 40, false)}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server->reset());
        for (const auto& [offset, page] : c.pages)
            ASSERT_TRUE(server->route(noaa_query(offset), {body(page)}));
        TestWeb t(*server);
        auto cat = load_base_catalogues(40, 2.35, t.web);
        // One network that delivers is enough for a result. The others only add a line to
        // failures.
        ASSERT_TRUE(cat) << cat.error();
        std::size_t pages = 0;
        for (const auto& r : server->log())
            pages += r.path.find("resultOffset=") != std::string::npos;
        EXPECT_EQ(pages, c.requests);
        EXPECT_EQ(cat->failures.size(), 3u);  // the other three networks answer 404
    }
}

TEST(LoadBaseCatalogues, NetworkFailures) {
    REQUIRE_TEST_SERVER(server);
    // Everything answers 404 but one NOAA page: each other network says why.
    ASSERT_TRUE(server->route(noaa_query(0), {body(noaa_features(1, 48.9, false))}));
    TestWeb t(*server);
    // The failure texts are built during the run, so the language matters only around this call.
    LANG = 1;
    auto cat = load_base_catalogues(48.85, 2.35, t.web);
    LANG = 0;
    ASSERT_TRUE(cat) << cat.error();
    EXPECT_EQ(cat->failures, (std::vector<std::string>{"EUREF : SSC file not found",
                                                       "IGN RGP : RGP coordinates not found",
                                                       "Centipede : caster injoignable"}));

    // A failing page discards the earlier pages; an unreadable or empty list has its text.
    ASSERT_TRUE(server->reset());
    ASSERT_TRUE(server->route(noaa_query(0), {body(noaa_features(2, 48.9, true))}));
    // The two stations of the first page are lost with this answer. NOAA then counts as failed,
    // and with the other three failing too the whole load returns an error.
    ASSERT_TRUE(server->route(noaa_query(2), {status(400)}));
    ASSERT_TRUE(
        server->route("/pub/station/coord/EPN/EUR0OPSSNX_1996001_00U_SOL.SSC", {body("junk\n")}));
    ASSERT_TRUE(server->route("/pub/products/ITRF_coord_MaJ/RGP19_I14_ADD.CRD",
                              {body("1 RGP1 d 4201575.0 189860.0 4779564.0\n")}));
    // The coordinates above are readable, but an error other than not found on the velocity file
    // still fails the network.
    ASSERT_TRUE(server->route("/pub/products/ITRF_coord_MaJ/RGP19_I14_ADD.VEL", {status(500)}));
    ASSERT_TRUE(server->route("/", {body("SOURCETABLE 200 OK\nENDSOURCETABLE\n")}));
    LANG = 0;
    auto all_fail = load_base_catalogues(48.85, 2.35, t.web);
    ASSERT_FALSE(all_fail);
    // The message is an opening sentence followed by the failures in fixed network order, joined
    // by the same dash that separates a status from its address.
    EXPECT_EQ(
        all_fail.error(),
        "Aucun catalogue de bases accessible. EUREF : SSC EPN illisible. — IGN RGP : HTTP 500 "
        "— " +
            server->url("/pub/products/ITRF_coord_MaJ/RGP19_I14_ADD.VEL") +
            " — NOAA CORS : HTTP 400 — " + server->url(noaa_query(2)) +
            " — Centipede : sourcetable vide.");
    LANG = 1;
    ASSERT_TRUE(server->reset());
    EXPECT_TRUE(load_base_catalogues(48.85, 2.35, t.web)
                    .error()
                    .starts_with("No base catalogue reachable. EUREF : SSC file not found — "));
    LANG = 0;
}

TEST(LoadBaseCatalogues, OnlyTheSourcetableMayUsePlainHttp) {
    REQUIRE_TEST_SERVER(server);
    TestWeb t(*server);
    // Without the loopback allowance every plain-HTTP address is refused before any connection,
    // but the sourcetable's, which is tried (nothing listens there).
    t.web.http = http::ClientOptions{};
    t.web.http.connect_timeout = 2000ms;
    // All four addresses point to a port where nothing listens, so the one that is tried fails
    // quickly, with a text other than the refusal.
    t.web.hosts = GnssHosts{"http://127.0.0.1:9",
                            "http://127.0.0.1:9",
                            "http://127.0.0.1:9",
                            "http://127.0.0.1:9",
                            "",
                            "",
                            "",
                            ""};
    LANG = 1;
    auto cat = load_base_catalogues(48.85, 2.35, t.web);
    LANG = 0;
    ASSERT_FALSE(cat);
    const std::string& e = cat.error();
    EXPECT_NE(e.find("EUREF : network: Address refused (only HTTPS is allowed)"), std::string::npos)
        << e;
    EXPECT_NE(e.find("NOAA CORS : network: Address refused (only HTTPS is allowed)"),
              std::string::npos)
        << e;
    const std::size_t centipede = e.find("Centipede : network: ");
    // Must hold before the next search: starting from npos, find would return npos and the check
    // would pass without testing anything.
    ASSERT_NE(centipede, std::string::npos) << e;
    // The search starts at the Centipede entry because the entries before it do contain this
    // refusal.
    EXPECT_EQ(e.find("Address refused", centipede), std::string::npos) << e;
}

}  // namespace
