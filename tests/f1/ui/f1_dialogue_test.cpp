// The OpenF1 download window against a local HTTP server with the service's answers: the chain
// of lists and what each choice empties, the team colours, the cars installed as the session and
// as compared files, a failing car, a download that goes on with the window closed, and a job
// thread the system refuses.
#include "f1/ui/f1_dialogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/chargement.hpp"
#include "app/f1_windows.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "laps/circuits.hpp"
#include "session/data.hpp"
#include "tests/support/f1_test_support.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using f1test::Fixture;
using test_http::Answer;

// Listed with the later meeting first, so that the date order expected in the window differs from
// the order of the answer.
const char* kMeetings = R"([
 {"meeting_key":1219,"meeting_name":"Singapore Grand Prix","circuit_short_name":"Singapore","country_name":"Singapore","date_start":"2023-09-15T09:30:00+00:00","year":2023},
 {"meeting_key":1141,"meeting_name":"Bahrain Grand Prix","circuit_short_name":"Sakhir","country_name":"Bahrain","date_start":"2023-03-03T11:30:00+00:00","year":2023}
])";
// The race stands at index 1, which choose_race relies on; its key 9161 is part of the car
// addresses below.
const char* kSessions = R"([
 {"session_key":9158,"session_name":"Practice 1","session_type":"Practice","circuit_short_name":"Singapore","country_name":"Singapore","date_start":"2023-09-15T09:30:00+00:00","year":2023},
 {"session_key":9161,"session_name":"Race","session_type":"Race","circuit_short_name":"Singapore","country_name":"Singapore","date_start":"2023-09-17T12:00:00+00:00","year":2023}
])";
const char* kDrivers = R"([
 {"driver_number":1,"full_name":"Max VERSTAPPEN","name_acronym":"VER","team_name":"Red Bull Racing","team_colour":"3671C6"},
 {"driver_number":11,"full_name":"Sergio PEREZ","name_acronym":"PER","team_name":"Red Bull Racing","team_colour":"3671C6"},
 {"driver_number":44,"full_name":"Lewis HAMILTON","name_acronym":"HAM","team_name":"Mercedes","team_colour":"6CD3BF"}
])";
// Three samples one second apart, covering the same two seconds as the positions in kLoc and the
// two laps in kLaps.
const char* kCar = R"([
 {"date":"2023-09-17T12:00:00+00:00","speed":100,"throttle":50,"brake":0,"drs":0,"n_gear":3,"rpm":9000},
 {"date":"2023-09-17T12:00:01+00:00","speed":110,"throttle":60,"brake":0,"drs":0,"n_gear":3,"rpm":9500},
 {"date":"2023-09-17T12:00:02+00:00","speed":120,"throttle":70,"brake":0,"drs":0,"n_gear":4,"rpm":10000}
])";
const char* kLoc = R"([
 {"date":"2023-09-17T12:00:00+00:00","x":1,"y":2,"z":3},
 {"date":"2023-09-17T12:00:02+00:00","x":4,"y":5,"z":6}
])";
const char* kLaps = R"([
 {"lap_number":1,"lap_duration":1.0,"date_start":"2023-09-17T12:00:00+00:00"},
 {"lap_number":2,"lap_duration":1.0,"date_start":"2023-09-17T12:00:01+00:00"}
])";

// The address must match the client's request exactly, including the order of the two parameters,
// or the route is not found.
std::string car_route(std::string_view what, int driver) {
    return Fixture::route(std::string("/") + std::string(what) +
                          "?session_key=9161&driver_number=" + std::to_string(driver));
}

// The server's answers for the chain and for cars 1 and 11 (car 11's telemetry with `status`).
void serve(test_http::TestServer* server, long car11_status = 200) {
    ASSERT_TRUE(server->route(Fixture::route("/meetings?year=2023"), {{200, {}, kMeetings}}));
    ASSERT_TRUE(server->route(Fixture::route("/meetings?year=2024"), {{200, {}, "[]"}}));
    ASSERT_TRUE(
        server->route(Fixture::route("/sessions?meeting_key=1219"), {{200, {}, kSessions}}));
    // An empty list is still a good answer: choosing this meeting ends its job without an error
    // and leaves no sessions.
    ASSERT_TRUE(server->route(Fixture::route("/sessions?meeting_key=1141"), {{200, {}, "[]"}}));
    ASSERT_TRUE(server->route(Fixture::route("/drivers?session_key=9161"), {{200, {}, kDrivers}}));
    for (int d : {1, 11}) {
        // The given status reaches car 11's telemetry alone. Its positions and laps still answer
        // 200, so a failure can be traced to that one request.
        const long status = d == 11 ? car11_status : 200;
        ASSERT_TRUE(
            server->route(car_route("car_data", d), {{status, {}, status == 200 ? kCar : ""}}));
        ASSERT_TRUE(server->route(car_route("location", d), {{200, {}, kLoc}}));
        ASSERT_TRUE(server->route(car_route("laps", d), {{200, {}, kLaps}}));
    }
}

// Member order matters. The app is started in the profile folder and uses the fixture's service,
// so both are declared before it and are destroyed after it.
struct Harness {
    app_test::LangGuard lang;
    app_test::Folder profile;
    test_http::TestServer* server;
    Fixture f1;
    std::unique_ptr<App> app = std::make_unique<App>(app_test::start_in(profile));
    test_ui::HeadlessUi ui{{1200, 900}};
    explicit Harness(test_http::TestServer* s) : server(s), f1(s) {
        // The tests compare English texts, so the language is set before a window is opened.
        LANG = 1;
        ui.load_fonts(theme::fonts());
        // Replaces the app's own service, so that requests go to the local server and files to the
        // fixture's cache folder.
        app->f1.service = f1.service;
    }
    F1DialogState& st() { return app->f1; }
    void frames(int n) {
        // A frame also takes in the results of finished jobs, even when the window is closed, so
        // tests must run frames for a download to arrive.
        ui.frames(n, [&] { f1_dialog_frame(*app); });
    }
    // One job slot for each list and one for the cars; a slot is empty again once its result has
    // been taken in.
    bool busy() {
        return st().meetings_job || st().sessions_job || st().drivers_job || st().cars_job;
    }
    // Frames until every job has reported (bounded, in case one never does).
    void settle() {
        // The sleep gives the job threads time between frames. With 4000 rounds of at least 2 ms
        // the limit is about 8 seconds or more.
        for (int i = 0; i < 4000 && busy(); ++i) {
            frames(1);
            if (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(busy());
        // One more frame draws the window with the final state, since the last result may have
        // come in during the frame before.
        frames(1);
    }
    // Goes the way of a user's input: take the present choices, change some, and apply them
    // together. What was not changed must be equal to the state, so that it does not count as a
    // new choice.
    void edit(const std::function<void(F1DialogEdits&)>& change) {
        F1DialogEdits e = f1_current_edits(st());
        change(e);
        apply_f1_edits(*app, e);
    }
    // Season 2023, the Singapore Grand Prix, its race, every list in.
    void choose_race() {
        // Each step needs the list loaded by the step before, because the selections are positions
        // in those lists. Once sorted by date, Bahrain is 0 and Singapore is 1; in the sessions
        // the race is 1.
        edit([](F1DialogEdits& e) { e.season = 2023; });
        settle();
        edit([](F1DialogEdits& e) { e.gp_selection = 1; });
        settle();
        edit([](F1DialogEdits& e) { e.session_selection = 1; });
        settle();
    }
};

TEST(F1Dialog, TheChainOfListsAndWhatEachChoiceEmpties) {
    REQUIRE_TEST_SERVER(server);
    serve(server);
    Harness h(server);
    open_f1_dialog(*h.app);
    EXPECT_TRUE(h.st().dialog_open);
    // Checked before a frame has run: opening the window starts the first job and sets the text at
    // once.
    EXPECT_EQ(h.st().status_line, "Loading Grands Prix…");
    h.settle();
    EXPECT_TRUE(h.st().meetings.empty());  // 2024 has none here
    h.choose_race();
    // Meetings in date order; the Grand Prix and the session lists as answered.
    ASSERT_EQ(h.st().meetings.size(), 2u);
    EXPECT_EQ(h.st().meetings[0].meeting_name, "Bahrain Grand Prix");
    EXPECT_EQ(h.st().sessions.size(), 2u);
    EXPECT_EQ(h.st().drivers.size(), 3u);
    EXPECT_TRUE(h.st().status_line.empty());
    h.frames(2);
    EXPECT_TRUE(h.ui.drew_text("1  VER \xE2\x80\x94 Red Bull Racing"));
    // Reopening with Grands Prix listed asks nothing.
    const std::size_t requests = server->log().size();
    h.st().dialog_open = false;
    open_f1_dialog(*h.app);
    h.frames(2);
    EXPECT_EQ(server->log().size(), requests);
    // Another Grand Prix empties the sessions, the drivers and the ticks at once.
    h.edit([](F1DialogEdits& e) { e.ticked = {1}; });
    h.edit([](F1DialogEdits& e) { e.gp_selection = 0; });
    // These checks come before settle, so the lists were emptied by the choice itself and not by
    // the answer. Old drivers could otherwise be picked while the new sessions load.
    EXPECT_TRUE(h.st().sessions.empty());
    EXPECT_TRUE(h.st().drivers.empty());
    EXPECT_TRUE(h.st().ticked.empty());
    EXPECT_FALSE(h.st().session_selection);
    EXPECT_EQ(h.st().status_line, "Loading sessions…");
    h.settle();
    // A new year empties everything below it.
    h.edit([](F1DialogEdits& e) { e.season = 2024; });
    EXPECT_TRUE(h.st().meetings.empty());
    EXPECT_FALSE(h.st().gp_selection);
    EXPECT_EQ(h.st().status_line, "Loading Grands Prix…");
    h.settle();
}

TEST(F1Dialog, SeasonsRunTo2026OrTheCurrentYear) {
    // A lower bound and not an equality, because the result grows with the current year after
    // 2026.
    EXPECT_GE(f1_last_season(), 2026);
    app_test::Folder profile;
    App app(app_test::start_in(profile));
    EXPECT_EQ(app.f1.season, 2024);
    // Drops the work instead of running it: changing the season would start a download, and this
    // test is about the limits alone.
    app.f1.start_thread = [](std::function<void()>) {};
    F1DialogEdits e = f1_current_edits(app.f1);
    e.season = 1999;
    apply_f1_edits(app, e);
    // A season outside the range is moved to the nearest end: 1999 to the first season, 99999 to
    // the last.
    EXPECT_EQ(app.f1.season, kF1FirstSeason);
    e.season = 99999;
    apply_f1_edits(app, e);
    EXPECT_EQ(app.f1.season, f1_last_season());
}

TEST(F1Dialog, TeamColours) {
    // The colour given for text that is not six hexadecimal digits: empty, seven digits long, or
    // holding a letter such as G. Blanks around and several leading # signs are accepted.
    const platform::Color32 grey = platform::Color32::rgb(160, 160, 160);
    const struct {
        const char* text;
        platform::Color32 colour;
    } cases[] = {
        {"#3671C6", platform::Color32::rgb(0x36, 0x71, 0xC6)},
        {"3671c6", platform::Color32::rgb(0x36, 0x71, 0xC6)},
        {"  ##3671C6 ", platform::Color32::rgb(0x36, 0x71, 0xC6)},
        {"", grey},
        {"3671C60", grey},
        {"3671G6", grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const platform::Color32 got = parse_team_colour(c.text);
        EXPECT_EQ(std::tie(got.r, got.g, got.b, got.a),
                  std::tie(c.colour.r, c.colour.g, c.colour.b, c.colour.a));
    }
}

TEST(F1Dialog, TwoCarsGiveTheSessionAndAComparedFileWithTheirOwnLaps) {
    REQUIRE_TEST_SERVER(server);
    serve(server);
    Harness h(server);
    // The library's circuit of that name (any case, blanks around) places the car on the earth.
    Circuit singapore;
    singapore.name = "  SINGAPORE ";
    singapore.bbox = {1.28, 1.30, 103.85, 103.87};
    // The first two values are the middle of the box above: 1.29 lies between 1.28 and 1.30, and
    // 103.86 between 103.85 and 103.87.
    singapore.georef = GeoTransform{1.29, 103.86, 0.0, 1.0};
    h.app->data.circuits.circuits = {singapore};
    h.choose_race();
    h.edit([](F1DialogEdits& e) {
        // Car 11 is named first, yet car 1 becomes the session below and car 11 the compared file,
        // so the order written here does not decide.
        e.ticked = {11, 1};
        e.download = true;
    });
    EXPECT_EQ(h.st().status_line, "Downloading 2 car(s)…");
    // Closing the window during the download: the cars still arrive.
    h.st().dialog_open = false;
    // Frames go on with the window closed, and that is how the results still reach the app.
    h.settle();
    EXPECT_EQ(h.st().status_line, "Done: 2 car(s).");
    EXPECT_EQ(h.st().cars_received, 2u);
    ASSERT_TRUE(h.app->data.session);
    // The source joins the service, the session key and the car number, which tells the two cars
    // of one session apart.
    EXPECT_EQ(h.app->data.session->source, "OpenF1:9161:1");
    EXPECT_EQ(h.app->data.session_info.format, "OpenF1");
    EXPECT_EQ(h.app->data.session_info.pilote, "Max VERSTAPPEN");
    const auto& channels = h.app->data.session->channels;
    // The answers hold x, y and z but no latitude, so this channel can exist only if the circuit
    // was matched by name and its georeference applied.
    EXPECT_TRUE(std::any_of(channels.begin(), channels.end(),
                            [](const Channel& c) { return c.name == "gps_lat"; }));
    ASSERT_EQ(h.app->data.compared_files.size(), 1u);
    EXPECT_EQ(h.app->data.compared_files[0]->session.source, "OpenF1:9161:11");
    EXPECT_TRUE(h.app->data.compared_files[0]->keep_laps);
    EXPECT_TRUE(h.app->data.compare_mode);
    // The delivered laps stay through any later lap computation.
    ASSERT_EQ(h.app->data.laps.size(), 2u);
    // A copy, because the next call works on the app's own list and the comparison needs the laps
    // from before it.
    const std::vector<Lap> laps = h.app->data.laps;
    after_load_setup(*h.app);
    EXPECT_EQ(h.app->data.laps.size(), laps.size());
    EXPECT_EQ(h.app->data.laps[1].start, laps[1].start);
    EXPECT_EQ(h.app->data.compared_files[0]->laps.size(), 2u);
}

TEST(F1Dialog, AFailingCarIsToldInTheStatusBarAndTheNextOneFollows) {
    REQUIRE_TEST_SERVER(server);
    // A 404 is not retried, so car 11 fails at its first telemetry request.
    serve(server, 404);
    Harness h(server);
    h.choose_race();
    h.edit([](F1DialogEdits& e) {
        e.ticked = {1, 11};
        e.download = true;
    });
    h.settle();
    EXPECT_EQ(h.st().status_line, "Done: 1 car(s).");
    ASSERT_TRUE(h.app->status_message);
    // rfind with position 0 tests for a prefix. The car is named by its driver's letters, PER for
    // number 11, and the cause that follows is left open.
    EXPECT_EQ(h.app->status_message->rfind("Car PER: ", 0), 0u) << *h.app->status_message;
    EXPECT_TRUE(h.app->status_is_error);
    EXPECT_TRUE(h.app->data.session);
    // The car that arrived became the session; the failed one must not leave an empty compared
    // file behind.
    EXPECT_TRUE(h.app->data.compared_files.empty());
}

TEST(F1Dialog, AThreadTheSystemRefusesIsToldInTheWindow) {
    app_test::LangGuard lang;
    app_test::Folder profile;
    App app(app_test::start_in(profile));
    LANG = 1;
    // Throws what std::thread throws when the system has no thread to give, so the failure comes
    // while the job is being started.
    app.f1.start_thread = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    open_f1_dialog(app);
    // The slot must be empty after the failure: a job left there would have no thread to finish
    // it, and the window would wait for it without end.
    EXPECT_FALSE(app.f1.meetings_job);
    EXPECT_EQ(app.f1.status_line.rfind("Cannot start the OpenF1 job: ", 0), 0u)
        << app.f1.status_line;
    // Polling after it is harmless.
    EXPECT_FALSE(poll_f1_jobs(app));
}

}  // namespace
