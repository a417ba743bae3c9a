// One car downloaded into a recording, against a real HTTP server on 127.0.0.1, and the lap list
// built from the service's lap rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "f1/f1.hpp"
#include "tests/support/f1_test_support.hpp"

using f1test::English;
using f1test::expect_texts;
using f1test::Fixture;
using test_http::Answer;

namespace {

constexpr double kT0 = 1694869200.0;  // 2023-09-16T13:00:00Z

// The session key 9161 and verstappen()'s driver number 1 are also written into kCarPath, kLocPath
// and kLapsPath, so they have to change together. The start date is a day after the samples, which
// tells the session's date apart from the time origin read from the rows.
Session race() {
    Session s;
    s.session_key = 9161;
    s.session_name = "Race";
    s.session_type = "Race";
    s.circuit_short_name = "Singapore";
    s.country_name = "Singapore";
    s.date_start = "2023-09-17T12:00:00+00:00";
    s.year = 2023;
    return s;
}

Driver verstappen() {
    Driver d;
    d.driver_number = 1;
    d.full_name = "Max VERSTAPPEN";
    d.name_acronym = "VER";
    d.team_name = "Red Bull Racing";
    d.team_colour = "3671C6";
    return d;
}

const char* kCarPath = "/car_data?session_key=9161&driver_number=1";
const char* kLocPath = "/location?session_key=9161&driver_number=1";
const char* kLapsPath = "/laps?session_key=9161&driver_number=1";

// The samples lie on quarter seconds, which a double near 1.69e9 holds exactly (its steps there
// are 2^-22), so times are compared with no tolerance. The null speed in the last row leaves speed
// with two samples where throttle has three.
const char* kCar = R"([
 {"date":"2023-09-16T13:00:00+00:00","speed":100,"throttle":50,"brake":0,"drs":0,"n_gear":3,"rpm":9000,"driver_number":1},
 {"date":"2023-09-16T13:00:00.250000+00:00","speed":110,"throttle":60,"brake":0,"drs":0,"n_gear":3,"rpm":9500},
 {"date":"2023-09-16T13:00:00.500000+00:00","speed":null,"throttle":70,"brake":100,"drs":8,"n_gear":4,"rpm":10000}
])";
// Positions have their own dates, 0.125 and 0.625 s after the first car sample. The last one is
// later than the last car row at 0.5, so the recording's end has to come from the positions.
const char* kLoc = R"([
 {"date":"2023-09-16T13:00:00.125000+00:00","x":1,"y":2,"z":3},
 {"date":"2023-09-16T13:00:00.625000+00:00","x":4,"y":5,"z":6}
])";
// Counted from 13:00:00, lap 1 starts at -0.125 and lap 2 at 0.375. Lap 1 has no duration and
// takes its end from lap 2's start; lap 2 ends at 0.375 + 0.25 = 0.625.
const char* kLaps = R"([
 {"lap_number":1,"lap_duration":null,"date_start":"2023-09-16T12:59:59.875000+00:00"},
 {"lap_number":2,"lap_duration":0.25,"date_start":"2023-09-16T13:00:00.375000+00:00"}
])";

// Good answers by default, so a test changes only the part it is about. The bodies are plain
// pointers and not owned: the text must outlive the object, as the literals used here do.
struct Served {
    const char* car = kCar;
    const char* loc = kLoc;
    const char* laps = kLaps;
    long car_status = 200, loc_status = 200, laps_status = 200;
};

// Sets all three routes even when a test expects fewer requests, so that an unwanted request shows
// in the log. ASSERT_TRUE in a helper leaves only the helper: the calling test goes on after a
// route that could not be set.
void serve(test_http::TestServer* server, const Served& s) {
    ASSERT_TRUE(server->route(Fixture::route(kCarPath), {{s.car_status, {}, s.car}}));
    ASSERT_TRUE(server->route(Fixture::route(kLocPath), {{s.loc_status, {}, s.loc}}));
    ASSERT_TRUE(server->route(Fixture::route(kLapsPath), {{s.laps_status, {}, s.laps}}));
}

// The pointer goes into s.channels, so it holds only while the recording lives and its channel
// list does not change. Null means no channel has that name.
const Channel* channel(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Keeps the recording's order, so a comparison checks the order of the channels too.
std::vector<std::string> names(const SessionData& s) {
    std::vector<std::string> out;
    for (const Channel& c : s.channels) out.push_back(c.name);
    return out;
}

std::vector<std::string> paths(const std::vector<test_http::LoggedRequest>& log) {
    std::vector<std::string> out;
    for (const auto& r : log) out.push_back(r.path);
    return out;
}

TEST(F1Download, OneCarWithPositionsAndLaps) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    serve(server, {});
    auto r = download_f1_driver(f.service, race(), verstappen(), true, true);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session_data;
    EXPECT_EQ(s.epoch_utc, kT0);
    EXPECT_FALSE(s.epoch_hint_utc);
    EXPECT_EQ(s.source, "OpenF1:9161:1");
    // The recording's own time has two points only, the first and the last sample over all
    // channels: here the first car row and the last position.
    EXPECT_EQ(s.time, (std::vector<double>{0.0, 0.625}));
    EXPECT_TRUE(s.warnings.empty());
    EXPECT_EQ(names(s), (std::vector<std::string>{"speed", "throttle", "brake", "n_gear", "rpm",
                                                  "drs", "pos_x", "pos_y", "pos_z"}));

    struct Expect {
        const char* name;
        std::vector<double> time, values;
        const char* unit;  // null: no unit
    };
    const Expect expected[] = {
        {"speed", {0, 0.25}, {100, 110}, "km/h"},
        {"throttle", {0, 0.25, 0.5}, {50, 60, 70}, "%"},
        {"brake", {0, 0.25, 0.5}, {0, 0, 100}, "%"},
        {"n_gear", {0, 0.25, 0.5}, {3, 3, 4}, nullptr},
        {"rpm", {0, 0.25, 0.5}, {9000, 9500, 10000}, "tr/min"},
        {"drs", {0, 0.25, 0.5}, {0, 0, 8}, nullptr},
        {"pos_x", {0.125, 0.625}, {1, 4}, nullptr},
        {"pos_y", {0.125, 0.625}, {2, 5}, nullptr},
        {"pos_z", {0.125, 0.625}, {3, 6}, nullptr},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const Channel* c = channel(s, e.name);
        ASSERT_NE(c, nullptr);
        // Each channel has a time base of its own, since rows without its value are left out. The
        // check comes first because the next line reads through it.
        ASSERT_TRUE(c->time);
        EXPECT_EQ(*c->time, e.time);
        EXPECT_EQ(c->values, e.values);
        EXPECT_FALSE(c->computed);
        EXPECT_FALSE(c->formula);
        EXPECT_FALSE(c->labels);
        if (e.unit) {
            ASSERT_TRUE(c->cal);
            EXPECT_EQ(*c->cal, (ChannelCal{1.0, 0.0, e.unit}));
        } else {
            EXPECT_FALSE(c->cal);
        }
    }

    EXPECT_EQ(r->label, "VER — Singapore 2023 Race");
    // Whole records are compared below, so a field not set here must keep its default. The date is
    // the session's start text as received, not the date of the first sample.
    FileMeta meta;
    meta.format = "OpenF1";
    meta.pilote = "Max VERSTAPPEN";
    meta.session = "Race";
    meta.circuit = "Singapore";
    meta.voiture = "Red Bull Racing";
    meta.date = "2023-09-17T12:00:00+00:00";
    EXPECT_EQ(r->file_meta, meta);
    // The first lap began before the data: it starts at 0; the last ends after its duration.
    EXPECT_EQ(r->lap_list, (std::vector<Lap>{{1, 0.0, 0.375, false}, {2, 0.375, 0.625, false}}));

    const auto log = server->log();
    EXPECT_EQ(paths(log),
              (std::vector<std::string>{Fixture::route(kCarPath), Fixture::route(kLocPath),
                                        Fixture::route(kLapsPath)}));
    EXPECT_EQ(*f.waits, (std::vector<long long>{350, 350, 350}));

    // A second download of the same car reads the three answers from the cache.
    auto again = download_f1_driver(f.service, race(), verstappen(), true, true);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(names(again->session_data), names(s));
    EXPECT_EQ(again->lap_list, r->lap_list);
    EXPECT_EQ(server->log().size(), 3u);
    // The count of waits stays as well: the pause belongs to a request that is sent, not to an
    // answer that is read back.
    EXPECT_EQ(f.waits->size(), 3u);
}

// If the location were read, its row an hour before the car data would move the origin to 12:00:00
// and add 3600 s to the car channels' times.
TEST(F1Download, WithoutPositionsTheLocationIsNeverAskedFor) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    Served s;
    s.loc = R"([{"date":"2023-09-16T12:00:00Z","x":1,"y":2,"z":3}])";  // earlier, but not asked
    serve(server, s);
    auto r = download_f1_driver(f.service, race(), verstappen(), false, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->session_data.epoch_utc, kT0);
    EXPECT_EQ(names(r->session_data),
              (std::vector<std::string>{"speed", "throttle", "brake", "n_gear", "rpm", "drs"}));
    EXPECT_EQ(r->session_data.time, (std::vector<double>{0.0, 0.5}));
    EXPECT_TRUE(r->lap_list.empty());
    EXPECT_EQ(paths(server->log()), std::vector<std::string>{Fixture::route(kCarPath)});
}

// An empty car answer is no failure as long as the positions have dates and values. The origin
// moves to the first of them, so 0.125 becomes 0 and 0.625 becomes 0.5.
TEST(F1Download, PositionsAloneGiveTheOriginAndTheChannels) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    Served s;
    s.car = "[]";
    serve(server, s);
    auto r = download_f1_driver(f.service, race(), verstappen(), true, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->session_data.epoch_utc, kT0 + 0.125);
    EXPECT_EQ(names(r->session_data), (std::vector<std::string>{"pos_x", "pos_y", "pos_z"}));
    EXPECT_EQ(*channel(r->session_data, "pos_x")->time, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(r->session_data.time, (std::vector<double>{0.0, 0.5}));
}

// A channel keeps a sample only when its date is later than the last one that channel kept. The
// rows stand at 1, 1, no date, 0.5 and 2 s; with the origin at 0.5 they become 0.5, 0.5, none, 0
// and 1.5. For rpm that leaves 9000 and 9200.
TEST(F1Download, SamplesAreDroppedPerChannel) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    Served s;
    s.car = R"([
     {"date":"2023-09-16T13:00:01Z","rpm":9000,"throttle":10},
     {"date":"2023-09-16T13:00:01Z","rpm":9100,"speed":200},
     {"date":"not a date","rpm":1,"speed":1},
     {"date":"2023-09-16T13:00:00.5Z","rpm":8000,"brake":1},
     {"date":"2023-09-16T13:00:02Z","rpm":9200,"throttle":20}
    ])";
    serve(server, s);
    auto r = download_f1_driver(f.service, race(), verstappen(), false, false);
    ASSERT_TRUE(r) << r.error();
    const SessionData& d = r->session_data;
    EXPECT_EQ(d.epoch_utc, kT0 + 0.5);  // the earliest parsed date, whatever its row order
    // No row carries n_gear or drs: those channels do not exist.
    EXPECT_EQ(names(d), (std::vector<std::string>{"speed", "throttle", "brake", "rpm"}));
    // The repeated date gives rpm only once; the row out of order is dropped from rpm but is
    // the first brake sample.
    EXPECT_EQ(*channel(d, "rpm")->time, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(channel(d, "rpm")->values, (std::vector<double>{9000, 9200}));
    // The second row repeats a date that rpm already has, but it is the first with a speed, so
    // speed keeps it.
    EXPECT_EQ(*channel(d, "speed")->time, (std::vector<double>{0.5}));
    EXPECT_EQ(channel(d, "speed")->values, (std::vector<double>{200}));
    EXPECT_EQ(*channel(d, "throttle")->time, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(*channel(d, "brake")->time, (std::vector<double>{0.0}));
    // The start is brake's only sample and the end comes from rpm and throttle: no single channel
    // spans this range.
    EXPECT_EQ(d.time, (std::vector<double>{0.0, 1.5}));
}

TEST(F1Download, RpmWithoutSpeed) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    Served s;
    s.car =
        R"([{"date":"2023-09-16T13:00:00Z","rpm":9000},{"date":"2023-09-16T13:00:01Z","rpm":9100}])";
    serve(server, s);
    auto r = download_f1_driver(f.service, race(), verstappen(), false, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(names(r->session_data), std::vector<std::string>{"rpm"});
    EXPECT_EQ(channel(r->session_data, "rpm")->cal, (ChannelCal{1.0, 0.0, "tr/min"}));
}

// With one sample the first and last times are equal, so the end is put one microsecond after the
// start to give the time base a length.
TEST(F1Download, SingleSampleGivesTheShortestTimeBase) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    Served s;
    s.car = R"([{"date":"2023-09-16T13:00:00Z","speed":1}])";
    serve(server, s);
    auto r = download_f1_driver(f.service, race(), verstappen(), false, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->session_data.time, (std::vector<double>{0.0, 0.000001}));
}

// Without an acronym the label takes the driver's number after a #. The rows served are those of
// car 1: the driver and session in the result come from the arguments, not from the rows.
TEST(F1Download, LabelWithoutAcronym) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    ASSERT_TRUE(server->route(Fixture::route("/car_data?session_key=9500&driver_number=44"),
                              {{200, {}, kCar}}));
    Session q;
    q.session_key = 9500;
    q.session_name = "Qualifying";
    q.circuit_short_name = "Monza";
    q.year = 2024;
    Driver d;
    d.driver_number = 44;
    auto r = download_f1_driver(f.service, q, d, false, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->label, "#44 — Monza 2024 Qualifying");
    EXPECT_EQ(r->session_data.source, "OpenF1:9500:44");
}

TEST(F1Download, Failures) {
    REQUIRE_TEST_SERVER(server);
    English en;
    struct Case {
        const char* name;
        Served served;
        bool positions, laps;
        std::string error;
        // Requests made by the time of the refusal, which shows where the download stopped. The
        // order is car, location, laps; with positions off, the laps come second.
        std::size_t requests;
    };
    Served empty_car;
    empty_car.car = "[]";
    // Two ways for a date not to parse: day first, and no offset. The location has to fail as
    // well, since one good date there would be enough for an origin.
    Served undated;
    undated.car =
        R"([{"date":"16/09/2023 13:00","speed":1},{"date":"2023-09-16T13:00:00","speed":2}])";
    undated.loc = R"([{"date":"yesterday","x":1}])";
    // The dates parse, so an origin is found and the refusal is the one about channels.
    Served valueless;
    valueless.car =
        R"([{"date":"2023-09-16T13:00:00Z"},{"date":"2023-09-16T13:00:01Z","speed":null}])";
    valueless.loc = R"([{"date":"2023-09-16T13:00:00Z","x":null}])";
    Served car_missing;
    car_missing.car_status = 404;
    Served car_unreadable;
    car_unreadable.car = R"([{"speed":1}])";
    Served loc_missing;
    loc_missing.loc_status = 404;
    Served laps_missing;
    laps_missing.laps_status = 404;
    Served laps_unreadable;
    laps_unreadable.laps = R"([{"lap_number":1.5}])";
    const Case cases[] = {
        {"empty car, no positions", empty_car, false, true, "No time-stamped data for this driver.",
         1},
        {"no date parses", undated, true, true, "No time-stamped data for this driver.", 2},
        {"no value anywhere: laps not asked", valueless, true, true,
         "No usable channel for this driver.", 2},
        {"car answer missing", car_missing, true, true,
         "OpenF1: HTTP 404 (rate limit? try again later)", 1},
        {"car answer unreadable", car_unreadable, true, true,
         "Unreadable OpenF1 response: missing field `date` at line 1 column 12", 1},
        {"positions missing", loc_missing, true, true,
         "OpenF1: HTTP 404 (rate limit? try again later)", 2},
        {"laps missing after the channels", laps_missing, true, true,
         "OpenF1: HTTP 404 (rate limit? try again later)", 3},
        {"laps unreadable", laps_unreadable, false, true,
         "Unreadable OpenF1 response: invalid type: floating point `1.5`, expected i64 at line "
         "1 column 18",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log has to start empty, as the request count is for this case alone. The cache is
        // off because the cases ask for the same paths and expect other answers.
        ASSERT_TRUE(server->reset());
        Fixture f(server, /*with_cache=*/false);
        serve(server, c.served);
        auto r = download_f1_driver(f.service, race(), verstappen(), c.positions, c.laps);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(server->log().size(), c.requests);
    }
}

TEST(F1Download, FailureTextsInBothLanguages) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server, /*with_cache=*/false);
    Served s;
    s.car = "[]";
    serve(server, s);
    expect_texts(
        [&] { return download_f1_driver(f.service, race(), verstappen(), false, false).error(); },
        "Aucune donnée horodatée pour ce pilote.", "No time-stamped data for this driver.");
    // Changing s does nothing to the routes already set, so serve is called again. The row now has
    // a date but no value, which moves the refusal from the origin to the channels.
    s.car = R"([{"date":"2023-09-16T13:00:00Z"}])";
    serve(server, s);
    expect_texts(
        [&] { return download_f1_driver(f.service, race(), verstappen(), false, false).error(); },
        "Aucun canal exploitable pour ce pilote.", "No usable channel for this driver.");
}

// Offsets are applied: 15:00 at +02:00 and 12:30 at -00:30 are both 13:00 UTC. Digits past the
// microsecond are cut, not rounded, so .5000019 gives .500001. A date needs its seconds, an offset
// and a day that its month has.
TEST(F1Dates, Table) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    const Case cases[] = {
        {"2023-09-16T13:00:00+00:00", kT0},
        {"2023-09-16T13:00:00.250000+00:00", kT0 + 0.25},
        {"2023-09-16t13:00:00z", kT0},
        {"2023-09-16 15:00:00+02:00", kT0},
        {"2023-09-16T12:30:00-00:30", kT0},
        {"2023-09-16T13:00:00.0000009Z", kT0},  // below the microsecond: dropped
        {"2023-09-16T13:00:00.5000019Z", kT0 + 0.500001},
        {"2023-09-16T13:00:00", std::nullopt},  // no offset
        {"2023-09-16", std::nullopt},
        {"2023-09-16T13:00Z", std::nullopt},
        {"2023-02-30T13:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(f1_date_unix(c.text), c.unix);
    }

    // Dates that do not parse are passed over. The rows at 2 s and 1 s give 1, and the car alone
    // gives 2. With no date left the result is infinity, the mark for no origin.
    const CarData car[] = {{"bad"}, {"2023-09-16T13:00:02Z"}};
    const LocRow pos[] = {{"2023-09-16T13:00:01Z"}, {"nope"}};
    EXPECT_EQ(f1_earliest_date(car, pos), kT0 + 1);
    EXPECT_EQ(f1_earliest_date(car, {}), kT0 + 2);
    EXPECT_EQ(f1_earliest_date({}, {}), std::numeric_limits<double>::infinity());
    const CarData undated[] = {{"13:00"}};
    EXPECT_EQ(f1_earliest_date(undated, {}), std::numeric_limits<double>::infinity());
}

LapRow lap_row(std::optional<std::int64_t> n, std::optional<double> duration,
               std::optional<std::string> start) {
    LapRow r;
    r.lap_number = n;
    r.lap_duration = duration;
    r.date_start = std::move(start);
    return r;
}

// Seconds after 2023-09-16T13:00:00Z as a date text (whole and quarter seconds).
std::string at(double s) {
    // floor, and not a plain cast, sends a negative s to the second below: -20 gives 46780,
    // written 12:59:40, and -0.25 gives 12:59:59.75. The day is fixed in the text, so s must be at
    // least -46800 and below 39600.
    const long total = 13 * 3600 + static_cast<long>(std::floor(s));
    const int quarter = static_cast<int>((s - std::floor(s)) * 4);
    char buf[64];
    std::snprintf(buf, sizeof buf, "2023-09-16T%02ld:%02ld:%02ld.%02d+00:00", total / 3600,
                  (total / 60) % 60, total % 60, quarter * 25);
    return buf;
}

// Missing and negative numbers become 0 at this step, and rows without a start that parses are
// dropped. The row order is kept, 100 before 5: sorting belongs to the lap list.
TEST(F1Laps, SamplesFromRows) {
    const LapRow rows[] = {
        lap_row(3, 90.0, at(10)),      lap_row(std::nullopt, std::nullopt, at(100)),
        lap_row(-2, 1.0, at(5)),       lap_row(4, 1.0, std::nullopt),
        lap_row(5, 1.0, "not a date"),
    };
    EXPECT_EQ(openf1_rows_to_samples(rows, kT0),
              (std::vector<LapSample>{{3, 10.0, 90.0}, {0, 100.0, std::nullopt}, {0, 5.0, 1.0}}));
    // The infinite origin that f1_earliest_date gives when no row has a date must yield no laps,
    // not starts at minus infinity.
    EXPECT_TRUE(openf1_rows_to_samples(rows, std::numeric_limits<double>::infinity()).empty());
}

// A lap ends at the next lap's start, and its duration counts only when it is the last: lap 2 with
// 99 s from 40 still ends at 80. Starts and ends are held between 0 and the end of the data, and a
// lap left with no length is dropped. Starts at -20, -10 and 10 thus give 0 to 0, dropped, then 0
// to 10.
TEST(F1Laps, LapListTable) {
    using V = std::vector<Lap>;
    struct Case {
        const char* name;
        std::vector<LapRow> rows;
        double end;
        V laps;
    };
    // With equal starts the row order counts: lap 1 gets the empty span from 10 to 10 and lap 2
    // the 9 s, so the sort must keep ties as they came. The lap at 150 is past the end, yet lap 2
    // before it runs to 100 and not to 80, because another lap follows it.
    const Case cases[] = {
        {"none", {}, 100.0, {}},
        {"each lap ends where the next starts",
         {lap_row(1, 30, at(0)), lap_row(2, 99, at(40)), lap_row(3, 35, at(80))},
         200.0,
         V{{1, 0, 40, false}, {2, 40, 80, false}, {3, 80, 115, false}}},
        {"rows sorted by start",
         {lap_row(2, 10, at(40)), lap_row(1, 10, at(0))},
         200.0,
         V{{1, 0, 40, false}, {2, 40, 50, false}}},
        {"before the origin starts at zero",
         {lap_row(1, 5, at(-20)), lap_row(2, 5, at(10))},
         100.0,
         V{{1, 0, 10, false}, {2, 10, 15, false}}},
        {"entirely before the origin",
         {lap_row(1, 5, at(-20)), lap_row(2, 5, at(-10)), lap_row(3, 5, at(10))},
         100.0,
         V{{2, 0, 10, false}, {3, 10, 15, false}}},
        {"last without duration ends at the end",
         {lap_row(1, 30, at(0)), lap_row(2, std::nullopt, at(40))},
         75.5,
         V{{1, 0, 40, false}, {2, 40, 75.5, false}}},
        {"duration past the end is held to it",
         {lap_row(7, 500, at(60))},
         100.0,
         V{{7, 60, 100, false}}},
        {"after the end of the data is left out",
         {lap_row(1, 30, at(0)), lap_row(2, 30, at(50)), lap_row(3, 30, at(150))},
         100.0,
         V{{1, 0, 50, false}, {2, 50, 100, false}}},
        {"numbers: none, zero and negative count as one",
         {lap_row(std::nullopt, 1, at(0)), lap_row(0, 1, at(10)), lap_row(-4, 1, at(20))},
         100.0,
         V{{1, 0, 10, false}, {1, 10, 20, false}, {1, 20, 21, false}}},
        {"same start: the first is empty and left out",
         {lap_row(1, 9, at(10)), lap_row(2, 9, at(10))},
         100.0,
         V{{2, 10, 19, false}}},
        {"zero duration is left out", {lap_row(1, 0, at(10))}, 100.0, V{}},
        {"unparsed dates dropped",
         {lap_row(1, 5, "garbage"), lap_row(2, 5, at(10))},
         100.0,
         V{{2, 10, 15, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f1_laps_to_lap_list(c.rows, kT0, c.end), c.laps);
    }
}

}  // namespace
