// The GNSS correction window's state: the preparation for a session, the polling of the job
// messages and the log rule, the frame values and their caches, the composed texts, the button
// rules and job inputs, the turning of a result into channels, and the jobs themselves against
// the real RTKLIB, fake tools, the loopback HTTP server and a real RTCM file.
#include "gnss/rtk_window.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "tests/support/gnss_web_test_support.hpp"
#include "tests/support/ppk_synthetic.hpp"
#include "gnss/rtk.hpp"
#include "tests/support/fixtures.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
#define MINUS "\u2212"

// Puts the language back when a test ends, including when an ASSERT leaves it early. LANG is
// shared by the whole program, so a test that sets it without this guard would change the texts
// that later tests compare.
struct LangGuard {
    std::uint8_t saved = LANG.load();
    ~LangGuard() { LANG.store(saved); }
};

// Sets an environment variable for one scope and then restores the earlier state, where "was not
// set" is kept apart from "was set to an empty text" by the optional.
class EnvGuard {
  public:
    EnvGuard(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable is changed.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the guard. The tests here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Leaves the channel without a time base of its own, so its samples are read against the session's
// time.
Channel channel(std::string name, std::vector<double> values) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    return c;
}

// A session of three samples at 0, 1 and 2 s. Every channel gets the same values, so the median
// latitude and the median longitude are both 48.2, the figure that the job input and click tests
// expect. No start date is set: tests that need one write it into the date texts or set epoch_utc.
SessionData session_of(std::vector<std::string> names, std::string source = "/data/run.qxr") {
    SessionData s;
    s.source = std::move(source);
    s.time = std::vector<double>{0.0, 1.0, 2.0};
    for (std::string& n : names) s.channels.push_back(channel(std::move(n), {48.1, 48.2, 48.3}));
    return s;
}

// An alignment with two points 100 s apart and constant shifts. The averages are set by hand and
// do not follow from de, dn and du; they serve the text tests, where 0.104 prints as +0.10 and
// 12.34 km as 12.3 km.
ErreurBase erreur(std::string name = "MAN2") {
    ErreurBase e;
    e.temps_utc = {1.7e9, 1.7e9 + 100.0};
    e.de = {0.5, 0.5};
    e.dn = {-0.25, -0.25};
    e.du = {0.0, 0.0};
    e.identite = {std::move(name), "IGN RGP", 12.34};
    e.nb_epoques = 3600;
    e.moyenne_e = 0.104;
    e.moyenne_n = -0.2;
    e.moyenne_u = 0.3;
    e.sigma_e = 0.5;
    e.sigma_n = 0.6;
    e.sigma_u = 0.7;
    e.absolue = true;
    return e;
}

// A job whose messages the test sends by hand.
template <class Msg>
struct FakeJob {
    // The sending end stays with the test. While it is open the job counts as running, even with
    // no message waiting; resetting it closes the channel, as the end of a job's thread would.
    Sender<Msg> tx;
    RtkJob<Msg> job;
    // The default source is the same path as in session_of, so results are accepted. Another path
    // makes the job belong to a file that is not loaded.
    explicit FakeJob(std::string source = "/data/run.qxr") {
        auto [s, r] = make_channel<Msg>();
        tx = std::move(s);
        job = RtkJob<Msg>{std::move(r), std::move(source)};
    }
};

// The archive flag is what matters to most callers: it decides whether a station is selected by
// itself, can be downloaded from, and can serve as a fallback.
BaseStation station(std::string id, bool archive, double km = 1.0) {
    BaseStation b;
    b.network = BaseNetwork::IgnRgp;
    b.id = std::move(id);
    b.has_archive = archive;
    b.distance_km = km;
    return b;
}

// Polls until no job runs (the jobs here end within seconds; the bound only keeps a broken
// job from hanging the test).
void poll_until_idle(RtkWindowState& st) {
    // Polls before it sleeps, so an idle state returns at once. The bound is 6000 rounds of 20 ms,
    // about two minutes; when it is reached the function returns without a word and the checks
    // that follow it must notice.
    for (int i = 0; i < 6000 && poll_correction_jobs(st); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// ---- Preparation ----

TEST(RtkPrepare, PositionChannelsFromTheCandidateLists) {
    // The search follows the order of the candidate list, not that of the session: fused_lat
    // stands first in the session and gps_lat is still taken. Names are compared with their case,
    // so GPS_LAT matches nothing, and an empty text means that no channel was found.
    struct Case {
        const char* name;
        std::vector<std::string> channels;
        std::string lat, lon, alt;
    } cases[] = {
        {"earlier candidate wins over channel order",
         {"fused_lat", "gps_lat", "GPS_Lat"},
         "gps_lat",
         "",
         ""},
        {"GPS_Long comes before gps_lon",
         {"gps_lon", "GPS_Long", "GPS_Alt", "altitude"},
         "",
         "GPS_Long",
         "GPS_Alt"},
        {"fused track",
         {"fused_lon", "fused_lat", "altitude"},
         "fused_lat",
         "fused_lon",
         "altitude"},
        {"none", {"speed", "GPS_LAT"}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtkWindowState st;
        prepare_for_session(st, session_of(c.channels));
        EXPECT_EQ(st.lat_channel, c.lat);
        EXPECT_EQ(st.lon_channel, c.lon);
        EXPECT_EQ(st.alt_channel, c.alt);
    }
}

TEST(RtkPrepare, StartDateAndItsOrigin) {
    // The hint is 1.7e9 as a Unix time. It differs from the start by months, so the expected texts
    // show which of the two was used.
    const double hint = static_cast<double>(*unix_from_civil(2023, 11, 14, 22, 13, 20));
    // The extra 0.7 s tells truncation from rounding: 08:30:45.7 must give 08:30:45, not 08:30:46.
    const double start = static_cast<double>(*unix_from_civil(2024, 6, 17, 8, 30, 45)) + 0.7;
    // The last field is the origin of the date: 0 for the session's own start, 1 for the hint, 2
    // for none. 946684800 is 2000-01-01 00:00:00 UTC, which counts as no date both as a start and
    // as a hint.
    struct Case {
        const char* name;
        std::optional<double> epoch, hint;
        const char *date, *time;
        std::uint8_t source;
    } cases[] = {
        {"absolute start, fraction truncated", start, hint, "2024-06-17", "08:30:45", 0},
        {"2000-01-01 exactly is not used, the hint is", 946684800.0, hint, "2023-11-14", "22:13:20",
         1},
        {"no usable start", 946684800.0, 946684800.0, "", "", 2},
        {"nothing", std::nullopt, std::nullopt, "", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtkWindowState st;
        // A leftover text shows that the date is overwritten even when no start is known: it must
        // become empty rather than stay "old".
        st.date_text = "old";
        st.utc_offset_h = 2.0;
        SessionData s = session_of({"gps_lat"});
        s.epoch_utc = c.epoch;
        s.epoch_hint_utc = c.hint;
        prepare_for_session(st, s);
        EXPECT_EQ(st.date_text, c.date);
        EXPECT_EQ(st.time_text, c.time);
        EXPECT_EQ(st.date_source, c.source);
        EXPECT_EQ(st.utc_offset_h, 2.0) << "never reset";
    }
}

TEST(RtkPrepare, ANewSourceClearsTheSessionThingsAndKeepsThePpkResult) {
    RtkWindowState st;
    // Everything set below belongs to file A. The two later calls differ only in the source path,
    // which is what decides between keeping and clearing.
    SessionData a = session_of({"gps_lat", "gps_lng"}, "/data/a.qxr");
    prepare_for_session(st, a);
    st.log = {"line"};
    st.error = "boom";
    st.alignment = erreur();
    st.nearby_bases = {station("A", true)};
    st.selected_base = 0;
    st.ppk_result = PpkResult{};
    st.description = json::Value(1.0);
    st.manual_lat = "48";
    // No channel of the session has this name. If the second call for the same source searched
    // again, the choice would fall back to gps_lat.
    st.lat_channel = "chosen";
    // The same source again (another file read from the same path): nothing changes.
    prepare_for_session(st, a);
    EXPECT_EQ(st.log.size(), 1u);
    EXPECT_TRUE(st.error && st.alignment && st.selected_base);
    EXPECT_EQ(st.lat_channel, "chosen");
    // A new path clears the log, the error, the alignment and the station list with its selection,
    // and searches the channels again. The PPK result, its description and the typed position
    // stay.
    prepare_for_session(st, session_of({"gps_lat"}, "/data/b.qxr"));
    EXPECT_TRUE(st.log.empty());
    EXPECT_FALSE(st.error || st.alignment || st.selected_base);
    EXPECT_TRUE(st.nearby_bases.empty());
    EXPECT_TRUE(st.ppk_result && st.description);
    EXPECT_EQ(st.manual_lat, "48");
    EXPECT_EQ(st.lat_channel, "gps_lat");
    EXPECT_EQ(st.session_source, "/data/b.qxr");
}

// A result that arrived for file A but was not yet turned into channels never becomes B's.
TEST(RtkPrepare, AResultNotAppliedIsNotAppliedToTheNextFile) {
    RtkWindowState st;
    SessionData a = session_of({"gps_lat", "gps_lng"}, "/data/a.qxr");
    prepare_for_session(st, a);
    st.ppk_result = PpkResult{};
    // A result together with applied == false is what apply_new_result waits for. The PPK result
    // itself survives the change of file, so the change must also end this waiting state;
    // otherwise A's positions would become channels of B.
    st.applied = false;
    SessionData b = session_of({"gps_lat", "gps_lng"}, "/data/b.qxr");
    prepare_for_session(st, b);
    EXPECT_FALSE(apply_new_result(st, b, rtk_frame_values(st, b)));
}

// ---- Polling and the log ----

TEST(RtkPoll, ProgressAndAResultInOneFrame) {
    LangGuard lang;
    LANG = 1;
    RtkWindowState st;
    prepare_for_session(st, session_of({"gps_lat"}));
    FakeJob<AlignMsg> f;
    // Five progress lines and the closing line make the six log lines expected below. All of them
    // are read in a single poll.
    for (int i = 0; i < 5; ++i) f.tx.send(RtkProgress{"step " + std::to_string(i)});
    f.tx.send(erreur());
    // Sent behind the result, so it must not reach the log: reading stops at the final message.
    f.tx.send(RtkProgress{"after the end"});
    st.align_job = std::move(f.job);
    // Set to true first, so that the check below proves the poll cleared it. That is how a
    // finished job hands its result over to apply_new_result.
    st.applied = true;
    st.error = "kept";
    // The return value says whether a job is still running. The only job ended during this call,
    // so it is false although messages were handled.
    EXPECT_FALSE(poll_correction_jobs(st));
    ASSERT_EQ(st.log.size(), 6u);
    EXPECT_EQ(st.log[0], "step 0");
    EXPECT_EQ(st.log[5], "Alignment done.");
    EXPECT_FALSE(st.align_job);
    EXPECT_TRUE(st.alignment);
    EXPECT_FALSE(st.applied);
    EXPECT_EQ(st.error, "kept") << "a success does not clear the error";
}

TEST(RtkPoll, EachJobAndEachMessage) {
    LangGuard lang;
    LANG = 0;
    RtkWindowState st;
    prepare_for_session(st, session_of({"gps_lat"}));
    {
        // Still running: put back, and a frame is wanted.
        FakeJob<CorrectMsg> f;
        // The sender stays open in f after the job has been moved into the state, so the poll
        // finds one message and then an empty but open channel.
        f.tx.send(RtkProgress{"conversion"});
        st.correct_job = std::move(f.job);
        EXPECT_TRUE(poll_correction_jobs(st));
        EXPECT_TRUE(st.correct_job);
        EXPECT_EQ(st.log, (std::vector<std::string>{"conversion"}));
        // Its thread ends without a final message: over, silently.
        f.tx.reset();
        // The closed channel removes the job. Without a final message there is neither a result
        // nor a failure to show, so the log and the error stay as they were.
        EXPECT_FALSE(poll_correction_jobs(st));
        EXPECT_FALSE(st.correct_job);
        EXPECT_EQ(st.log.size(), 1u);
        EXPECT_FALSE(st.error);
    }
    {
        FakeJob<CorrectMsg> f;
        f.tx.send(PpkResult{});
        st.correct_job = std::move(f.job);
        poll_correction_jobs(st);
        EXPECT_EQ(st.log.back(), "PPK terminé.");
        EXPECT_TRUE(st.ppk_result);
    }
    {
        FakeJob<CorrectMsg> f;
        // A Correct job can also end with an alignment instead of a PPK result. The closing log
        // line follows the kind of result, not the kind of job.
        f.tx.send(erreur("own"));
        st.correct_job = std::move(f.job);
        poll_correction_jobs(st);
        EXPECT_EQ(st.log.back(), "Recalage terminé.");
        EXPECT_EQ(st.alignment->identite.nom, "own") << "stored as from the download job";
    }
    {
        FakeJob<CorrectMsg> f;
        // The text of a failure becomes the window's error word for word. Results from the blocks
        // above are still in the state, which the last check of this block relies on.
        f.tx.send(RtkFailed{"convbin a échoué"});
        st.correct_job = std::move(f.job);
        poll_correction_jobs(st);
        EXPECT_EQ(st.error, "convbin a échoué");
        EXPECT_TRUE(st.alignment && st.ppk_result) << "earlier results stay";
    }
    {
        // Catalogue: the first station with archives is selected; no log line.
        const std::size_t lines = st.log.size();
        FakeJob<CatalogueMsg> f;
        // C has no archives and is passed over, so the selection is index 1, station A. B would
        // also do but comes later in the list.
        f.tx.send(BaseCatalogue{{station("C", false), station("A", true), station("B", true)},
                                {"NOAA CORS : down"}});
        st.catalogue_job = std::move(f.job);
        poll_correction_jobs(st);
        EXPECT_EQ(st.selected_base, 1u);
        EXPECT_EQ(st.nearby_bases.size(), 3u);
        EXPECT_EQ(st.base_notes, (std::vector<std::string>{"NOAA CORS : down"}));
        EXPECT_EQ(st.log.size(), lines);
        // A second catalogue replaces the first. The old selection, index 1, must go with it,
        // since the new list has a single entry and that one has no archives.
        FakeJob<CatalogueMsg> g;
        g.tx.send(BaseCatalogue{{station("C", false)}, {}});
        st.catalogue_job = std::move(g.job);
        poll_correction_jobs(st);
        EXPECT_FALSE(st.selected_base) << "no station with archives";
    }
}

// A Correct or Download-and-align result for a file that is no longer the loaded one is logged
// in one line and dropped.
TEST(RtkPoll, AResultForAnotherRecordingIsDropped) {
    LangGuard lang;
    LANG = 1;
    RtkWindowState st;
    prepare_for_session(st, session_of({"gps_lat", "gps_lng"}, "/data/b.qxr"));
    // The job carries the path of file A while B is loaded. The poll compares the two paths before
    // it stores anything.
    FakeJob<CorrectMsg> c("/data/a.qxr");
    c.tx.send(PpkResult{});
    st.correct_job = std::move(c.job);
    FakeJob<AlignMsg> a("/data/a.qxr");
    a.tx.send(erreur());
    st.align_job = std::move(a.job);
    // Must stay true: a dropped result leaves nothing to apply.
    st.applied = true;
    poll_correction_jobs(st);
    EXPECT_FALSE(st.ppk_result || st.alignment);
    EXPECT_TRUE(st.applied);
    // One line for each of the two jobs, showing only the file name of the path.
    EXPECT_EQ(st.log, (std::vector<std::string>(
                          2, "Result ignored: it was computed for another file (a.qxr).")));
}

// The log grows to 200 lines. The next one first removes the oldest hundred, 1 to 100, which
// leaves 101 to 200 plus the new line: 101 lines in all.
TEST(RtkLog, The201stLineRemovesTheOldestHundred) {
    std::vector<std::string> log;
    for (int i = 1; i <= 200; ++i) append_log(log, std::to_string(i));
    EXPECT_EQ(log.size(), 200u);
    append_log(log, "201");
    ASSERT_EQ(log.size(), 101u);
    EXPECT_EQ(log.front(), "101");
    EXPECT_EQ(log.back(), "201");
}

// ---- Frame values ----

TEST(RtkValues, StartEpochFromTheTexts) {
    // The expected moment in UTC. The texts hold local time and the offset is subtracted: 10:30:45
    // at +2 h is 08:30:45 UTC.
    const double at = static_cast<double>(*unix_from_civil(2024, 6, 17, 8, 30, 45));
    // Spaces around the texts are ignored and the seconds may be missing, in which case they count
    // as 0: hence 45 s less for 08:30. Any other notation gives no epoch instead of a guess.
    struct Case {
        const char *date, *time;
        double offset;
        std::optional<double> epoch;
    } cases[] = {
        {"2024-06-17", "10:30:45", 2.0, at},
        {" 2024-06-17 ", " 08:30 ", 0.0, at - 45.0},
        {"2024-06-17", "8h30", 0.0, std::nullopt},
        {"17/06/2024", "08:30:45", 0.0, std::nullopt},
        {"", "", 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        RtkWindowState st;
        st.date_text = c.date;
        st.time_text = c.time;
        st.utc_offset_h = c.offset;
        EXPECT_EQ(session_start_epoch(st), c.epoch);
    }
}

TEST(RtkValues, MedianOfTheFiniteNonZeroValues) {
    // Zeros, negative zero included, and NaN are left out before the median is taken: 3, 1 and 2
    // remain and give 2. Of two channels with the same name the first counts, so the 9 plays no
    // part. Channel z has nothing left and gives no median.
    const std::vector<Channel> channels{channel("x", {0.0, 3.0, kNaN, 1.0, 2.0}),
                                        channel("x", {9.0}), channel("z", {0.0, -0.0, kNaN})};
    EXPECT_EQ(channel_median(channels, "x"), 2.0);
    // Sorted, the values are 1, 2, 3, 4. The element at index 4 / 2 = 2 is 3; the two middle
    // values are not averaged.
    EXPECT_EQ(channel_median(std::vector<Channel>{channel("e", {4.0, 1.0, 3.0, 2.0})}, "e"), 3.0)
        << "upper middle for an even count";
    EXPECT_FALSE(channel_median(channels, "z"));
    EXPECT_FALSE(channel_median(channels, "missing"));
}

TEST(RtkValues, CachesFollowTheirInput) {
    SessionData s = session_of({"gps_lat"});
    MedianCache cache;
    EXPECT_EQ(cached_channel_median(cache, s, "gps_lat"), 48.2);
    // The two extra values move the middle from 48.2 to 48.3. A cache that looked only at the
    // source and the channel name would still return 48.2.
    s.channels[0].values.push_back(50.0);
    s.channels[0].values.push_back(51.0);
    EXPECT_EQ(cached_channel_median(cache, s, "gps_lat"), 48.3) << "a new length is a new key";
    // Now the path changes too, as when another file is loaded under the same channel name.
    s.source = "/other.qxr";
    s.channels[0].values = {1.0};
    EXPECT_EQ(cached_channel_median(cache, s, "gps_lat"), 1.0);
    EXPECT_FALSE(cached_channel_median(cache, s, "nothing"));

    TimeRangeCache range;
    // The smallest and the largest finite value count, wherever they stand: the times are not in
    // order and the first and last are NaN, so reading the two ends would not do.
    std::vector<double> t{kNaN, 2.0, -1.0, 5.0, kNaN};
    EXPECT_EQ(position_time_range(range, t), (std::pair{-1.0, 5.0}));
    // Without a single finite time, and likewise for an empty list, the range is 0 to 0 rather
    // than NaN or an untouched starting value.
    std::vector<double> none{kNaN};
    EXPECT_EQ(position_time_range(range, none), (std::pair{0.0, 0.0}));
    EXPECT_EQ(position_time_range(range, {}), (std::pair{0.0, 0.0}));
}

TEST(RtkValues, PositionTimeBaseIsTheLatitudeChannelsOwn) {
    SessionData s = session_of({"gps_lat", "gps_lng"});
    EXPECT_EQ(position_time_base(s, "gps_lat").size(), 3u);
    // Once the channel has its own times, these replace the session's. A name that is not found
    // falls back to the session's time, three samples here.
    s.channels[0].time = TimeBase{10.0, 20.0};
    EXPECT_EQ(position_time_base(s, "gps_lat")[0], 10.0);
    EXPECT_EQ(position_time_base(s, "missing").size(), 3u);
}

TEST(RtkValues, TypedPositionAndDecimals) {
    // Both the comma and the point are accepted as decimal sign, whatever the language, and spaces
    // around the number are ignored.
    EXPECT_EQ(parse_decimal(" 48,5 "), 48.5);
    EXPECT_EQ(parse_decimal("-3,25"), -3.25);
    EXPECT_FALSE(parse_decimal("abc"));
    const auto p = typed_position("48,5", "-3,25", "55");
    ASSERT_TRUE(p);
    // The typed position comes back as earth-centred metres. Converting it back gives radians,
    // hence the factor 180 / pi in the checks.
    const Geodetic g = ecef_to_geodetic((*p)[0], (*p)[1], (*p)[2]);
    EXPECT_NEAR(g.lat * 57.29577951308232, 48.5, 1e-9);
    EXPECT_NEAR(g.lon * 57.29577951308232, -3.25, 1e-9);
    EXPECT_NEAR(g.h, 55.0, 1e-6);
    // The limits themselves are allowed: 90.5 and 181 are refused, -90 and 180 are accepted. An
    // empty height makes the whole position invalid; it does not count as 0.
    EXPECT_FALSE(typed_position("90.5", "0", "0"));
    EXPECT_FALSE(typed_position("0", "181", "0"));
    EXPECT_FALSE(typed_position("0", "0", ""));
    EXPECT_TRUE(typed_position("-90", "180", "0"));
}

TEST(RtkValues, SourcePathsAndQxrFiles) {
    // A bare file name has an empty folder, which is not the same as no folder at all: the latter
    // is the answer when the source names no file.
    EXPECT_EQ(session_folder("/data/run.qxr"), "/data");
    EXPECT_EQ(session_folder("run.qxr"), "");
    EXPECT_FALSE(session_folder(""));
    EXPECT_FALSE(session_folder("/"));
    // Only the last extension counts, in any case. A name that consists of the extension alone,
    // such as ".qxr", has no extension by the rules of std::filesystem.
    for (const char* yes : {"/d/x.QXR", "run.qxr", "a.b.Qxr"}) EXPECT_TRUE(file_is_qxr(yes)) << yes;
    for (const char* no : {"/d/.qxr", "run.qxr.bak", "run.ld", "qxr", "/d/x.qxrs"})
        EXPECT_FALSE(file_is_qxr(no)) << no;
}

// ---- Texts ----

TEST(RtkTexts, SummariesInBothLanguages) {
    LangGuard lang;
    const ErreurBase e = erreur();
    PpkResult p;
    p.nom_base = "base.rtcm";
    p.dist_km = 1.234;
    // The texts use only the number of points, so empty points are enough.
    p.points.resize(120);
    // The shares are fractions and are printed as whole percentages: 0.954 gives 95 % and 0.046
    // gives 5 %.
    p.part_fixe = 0.954;
    p.part_flottante = 0.046;
    LANG = 1;
    // The languages differ in more than words: English writes a plain hyphen as the minus sign,
    // French the U+2212 character, and the French position text separates its two numbers with a
    // semicolon.
    EXPECT_EQ(alignment_summary_line(e),
              "Aligned on MAN2 (IGN RGP, 12.3 km) — 3600 epochs — absolute correction");
    EXPECT_EQ(mean_shift_line(e),
              "Mean shift E/N/U : +0.10 / -0.20 / +0.30 m — σ 0.50 / 0.60 / "
              "0.70 m");
    EXPECT_EQ(ppk_summary_line(p),
              "PPK on base.rtcm (1.23 km) — 120 positions: 95 % fixed, 5 % float");
    EXPECT_EQ(base_log_line(station("MAN2", true, 12.34)), "Base MAN2 (12.3 km)…");
    EXPECT_EQ(session_position_text(-33.8688, 151.2), "-33.86880°, 151.20000°");
    LANG = 0;
    ErreurBase rel = e;
    // Only this flag changes the end of the line, from an absolute to a relative correction.
    rel.absolue = false;
    EXPECT_EQ(alignment_summary_line(rel),
              "Recalé sur MAN2 (IGN RGP, 12.3 km) — 3600 époques — correction relative (dérive)");
    EXPECT_EQ(mean_shift_line(e),
              "Décalage moyen E/N/U : +0.10 / " MINUS "0.20 / +0.30 m — σ 0.50 / 0.60 / 0.70 m");
    EXPECT_EQ(ppk_summary_line(p),
              "PPK sur base.rtcm (1.23 km) — 120 positions : 95 % fixées, 5 % flottantes");
    EXPECT_EQ(base_log_line(station("MAN2", true, 12.34)), "Base MAN2 (12.3 km)…");
    EXPECT_EQ(session_position_text(-33.8688, 151.2), MINUS "33.86880° ; 151.20000°");
}

TEST(RtkTexts, ScanSummaryCoverageAndDamagedFrames) {
    LangGuard lang;
    LANG = 1;
    const double ten = static_cast<double>(*unix_from_civil(2024, 5, 12, 10, 0, 0));
    RtcmScan scan;
    scan.debut_utc = ten;
    scan.fin_utc = ten + 1800.0;
    scan.nb_epoques = 1801;
    scan.cadence_hz = 1.0;
    // The file covers 10:00 to 10:30 and the session runs from 10:10 to 10:40. They share 20 of
    // the session's 30 minutes, 66.7 %, printed as 67 %.
    ScanSummary s = scan_summary_line(scan, ten + 600.0, ten + 2400.0);
    EXPECT_EQ(s.text, "10:00:00 → 10:30:00 UTC · 1801 epochs (1 Hz) · covers 67 % of the session");
    EXPECT_LT(s.coverage, 98.0);
    EXPECT_EQ(scan_summary_line(scan, ten, ten + 1800.0).coverage, 100.0);
    // The part about damaged frames is added only when the count is not zero; the full text
    // compared above has no such ending.
    scan.crc_errones = 3;
    s = scan_summary_line(scan, ten + 600.0, ten + 2400.0);
    EXPECT_TRUE(s.text.ends_with(" · 3 damaged frames ignored")) << s.text;
    LANG = 0;
    // The coverage is a share of the session, not of the file: one minute inside a half-hour file
    // is 100 %.
    EXPECT_TRUE(scan_summary_line(scan, ten, ten + 60.0)
                    .text.ends_with("couvre 100 % de la séance · 3 trames abîmées ignorées"));
    LANG = 1;
    // A scan without times prints question marks and covers nothing.
    EXPECT_EQ(scan_summary_line(RtcmScan{}, ten, ten + 60.0).text,
              "? → ? UTC · 0 epochs (0 Hz) · covers 0 % of the session");
    EXPECT_EQ(format_utc_hms(std::nullopt), "?");
    // A number far outside any calendar date gives the same "?" as a missing time, and 59.9 s is
    // cut to 59 rather than rounded up to the next minute.
    EXPECT_EQ(format_utc_hms(1e30), "?");
    EXPECT_EQ(format_utc_hms(ten + 59.9), "10:00:59");
}

TEST(RtkTexts, SurveyedPositionAndItsPrefill) {
    LangGuard lang;
    const Ecef p{4200000.0, 170000.0, 4780000.0};
    const Geodetic g = ecef_to_geodetic(p[0], p[1], p[2]);
    const double d = 57.29577951308232;
    LANG = 1;
    EXPECT_EQ(surveyed_position_text(p), "Surveyed position (1005): " + format_fixed(g.lat * d, 7) +
                                             "°, " + format_fixed(g.lon * d, 7) + "°, " +
                                             format_fixed(g.h, 2) + " m");
    LANG = 0;
    EXPECT_TRUE(surveyed_position_text(p).starts_with("Position relevée (1005) : "));
    RtkWindowState st;
    // The fields get more digits than the text shown above: 8 instead of 7 for the angles and 3
    // instead of 2 for the height. The language is French here and the decimal sign is still a
    // point.
    prefill_typed_position(st, p);
    EXPECT_EQ(st.manual_lat, format_fixed(g.lat * d, 8));
    EXPECT_EQ(st.manual_lon, format_fixed(g.lon * d, 8));
    EXPECT_EQ(st.manual_height, format_fixed(g.h, 3));
    // The point and three digits make four characters.
    EXPECT_EQ(st.manual_height.substr(st.manual_height.find('.')).size(), 4u);
}

// ---- Rules and job inputs ----

TEST(RtkRules, ButtonsAreEnabledByTheirInputs) {
    SessionData s = session_of({"gps_lat", "gps_lng"});
    RtkWindowState st;
    prepare_for_session(st, s);
    // The session has no start date, so preparation leaves both texts empty; without these two
    // lines Download and Correct would be barred in every case.
    st.date_text = "2024-06-17";
    st.time_text = "10:00:00";
    st.base_file = "/data/base.rtcm";
    // Each case makes one change to a state in which Find and Correct are allowed. Download needs
    // a selected station as well, so it is false wherever the case does not select one.
    struct Case {
        const char* name;
        std::function<void(RtkWindowState&, SessionData&)> change;
        bool find, download, correct;
    } cases[] = {
        {"ready", [](RtkWindowState&, SessionData&) {}, true, false, true},
        {"a station with archives selected",
         [](RtkWindowState& t, SessionData&) {
             t.nearby_bases = {station("A", true)};
             t.selected_base = 0;
         },
         true, true, true},
        {"selected station without archives",
         [](RtkWindowState& t, SessionData&) {
             // A valid selection is not enough for Download: the station must also have archives.
             t.nearby_bases = {station("C", false)};
             t.selected_base = 0;
         },
         true, false, true},
        {"no latitude channel", [](RtkWindowState& t, SessionData&) { t.lat_channel = "none"; },
         false, false, false},
        {"unreadable date", [](RtkWindowState& t, SessionData&) { t.date_text = "17/06/2024"; },
         true, false, false},
        {"no base file", [](RtkWindowState& t, SessionData&) { t.base_file.reset(); }, true, false,
         false},
        {"rover asked without its file",
         [](RtkWindowState& t, SessionData&) { t.use_rover = true; }, true, false, false},
        {"unreadable typed position",
         [](RtkWindowState& t, SessionData&) {
             // The typed position is checked only when it is switched on. An unreadable one bars
             // Correct but leaves the other two buttons alone.
             t.manual_position = true;
             t.manual_lat = "north";
         },
         true, false, false},
        {"a Correct job runs",
         [](RtkWindowState& t, SessionData&) { t.correct_job = FakeJob<CorrectMsg>().job; }, true,
         false, false},
        {"a Download-and-align job runs",
         [](RtkWindowState& t, SessionData&) {
             // The station with archives is selected so that Download would be allowed if no job
             // ran. The running job bars Download and Correct, while Find stays available.
             t.nearby_bases = {station("A", true)};
             t.selected_base = 0;
             t.align_job = FakeJob<AlignMsg>().job;
         },
         true, false, false},
        {"a catalogue job runs",
         [](RtkWindowState& t, SessionData&) { t.catalogue_job = FakeJob<CatalogueMsg>().job; },
         false, false, true},
        {"no channel at all", [](RtkWindowState&, SessionData& x) { x.channels.clear(); }, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, so that jobs and selections from one case cannot reach the
        // next.
        RtkWindowState t;
        prepare_for_session(t, s);
        t.date_text = st.date_text;
        t.time_text = st.time_text;
        t.base_file = st.base_file;
        SessionData x = s;
        c.change(t, x);
        // Must come after the change: the rules read both the state and these values, and values
        // from before would still hold the old channel or date.
        const RtkFrameValues v = rtk_frame_values(t, x);
        EXPECT_EQ(find_bases_enabled(t, v), c.find);
        EXPECT_EQ(download_align_enabled(t, v), c.download);
        EXPECT_EQ(correct_permission(t, x, v), c.correct);
    }
}

TEST(RtkRules, JobInputs) {
    const std::vector<BaseStation> list{station("A", true), station("B", true),
                                        station("C", false)};
    // The chosen station itself is left out, and so is C, which has no archives. Only B remains to
    // try if A fails.
    const auto fb = fallback_bases(list, list[0]);
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_EQ(fb[0].id, "B");

    SessionData s = session_of({"gps_lat", "gps_lng"});
    RtkWindowState st;
    prepare_for_session(st, s);
    st.date_text = "2024-06-17";
    st.time_text = "10:00:00";
    st.smoothing_s = 45.0;
    st.base_file = "/d/base.rtcm";
    st.rover_file = "/d/rover.rtcm";
    // The switch for an absolute correction reaches the align job only; the Correct job must ask
    // for an absolute one in both rounds.
    for (bool absolute : {false, true}) {
        SCOPED_TRACE(absolute);
        st.absolute = absolute;
        const RtkFrameValues v = rtk_frame_values(st, s);
        const ParamsErreurBase a = align_params(st, v);
        EXPECT_EQ(a.epoque_utc, *v.start_epoch);
        // Start and end are the session's first and last time, 0 and 2 s, counted from epoque_utc.
        EXPECT_EQ(a.debut_s, 0.0);
        EXPECT_EQ(a.fin_s, 2.0);
        EXPECT_EQ(a.lissage_s, 45.0);
        EXPECT_EQ(a.absolue_demandee, absolute);
        const PpkRequest r = correct_request(st, v);
        EXPECT_TRUE(r.params.absolue_demandee) << "always true for the Correct job";
        EXPECT_EQ(r.base, "/d/base.rtcm");
        // The state does hold a rover file at this point, but it is passed on only once use_rover
        // is set, as happens further down.
        EXPECT_FALSE(r.rover) << "the rover only when used";
        EXPECT_FALSE(r.position_base);
        EXPECT_EQ(r.position_seance, (std::pair{48.2, 48.2}));
    }
    st.use_rover = true;
    st.manual_position = true;
    st.manual_lat = "48.5";
    st.manual_lon = "2";
    st.manual_height = "100";
    const RtkFrameValues v = rtk_frame_values(st, s);
    const PpkRequest r = correct_request(st, v);
    EXPECT_EQ(r.rover, "/d/rover.rtcm");
    EXPECT_EQ(r.position_base, typed_position("48.5", "2", "100"));
}

// The clicks through fake starters: what each resets and what it hands to its job.
TEST(RtkActions, ClicksStartTheirJobs) {
    LangGuard lang;
    LANG = 0;
    SessionData s = session_of({"gps_lat", "gps_lng"});
    RtkWindowState st;
    std::vector<std::string> calls;
    std::optional<PpkRequest> sent;
    st.starters.catalogue = [&](double lat, double lon) {
        calls.push_back("catalogue " + format_fixed(lat, 1) + " " + format_fixed(lon, 1));
        return make_channel<CatalogueMsg>().second;
    };
    st.starters.download_align = [&](BaseStation b, std::vector<BaseStation> fb, ParamsErreurBase) {
        calls.push_back("align " + b.id + " " + std::to_string(fb.size()));
        return make_channel<AlignMsg>().second;
    };
    st.starters.ppk = [&](PpkRequest r) {
        calls.push_back("ppk");
        // Keeps the request so that its contents can be checked after the click.
        sent = std::move(r);
        return make_channel<CorrectMsg>().second;
    };
    prepare_for_session(st, s);
    st.date_text = "2024-06-17";
    st.time_text = "10:00";
    st.error = "old";
    RtkFrameValues v = rtk_frame_values(st, s);
    start_catalogue(st, v);
    EXPECT_FALSE(st.error) << "cleared at once";
    EXPECT_TRUE(st.catalogue_job);

    // MAN2 is selected and B is the one station left as a fallback, which gives the 1 in "align
    // MAN2 1".
    st.nearby_bases = {station("MAN2", true, 12.34), station("B", true)};
    st.selected_base = 0;
    st.ppk_result = PpkResult{};
    st.alignment = erreur();
    st.log = {"x", "y"};
    v = rtk_frame_values(st, s);
    // Replaces the two old log lines with the station's line and drops the old alignment before
    // the new job runs, but leaves the PPK result in place.
    start_download_align(st, s, v);
    EXPECT_EQ(st.log, (std::vector<std::string>{"Base MAN2 (12.3 km)…"}));
    EXPECT_TRUE(st.ppk_result) << "kept";
    EXPECT_FALSE(st.alignment);
    // The start is stored at the click. The result is later placed on the time axis from this
    // value, so a date edited while the job runs does not shift it.
    EXPECT_EQ(st.job_origin, *v.start_epoch);
    EXPECT_EQ(st.align_job->source, s.source);

    // Stands for the end of the download job, since a running one bars Correct.
    st.align_job.reset();
    st.base_file = "/d/base.rtcm";
    // The values v were made before the base file was set. That works because the file paths are
    // read from the state and not from the frame values.
    start_correct(st, s, v);
    EXPECT_TRUE(st.log.empty());
    EXPECT_FALSE(st.ppk_result);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->params.absolue_demandee);
    EXPECT_EQ(calls, (std::vector<std::string>{"catalogue 48.2 48.2", "align MAN2 1", "ppk"}));
}

// ---- Results into channels ----

TEST(RtkApply, AlignmentWinsAndTheChannelsComeOnce) {
    SessionData s = session_of({"gps_lat", "gps_lng", "gps_alt"});
    s.epoch_utc = 1.7e9;
    RtkWindowState st;
    prepare_for_session(st, s);
    // Equal to the session's start, so the alignment's first point at 1.7e9 falls on session
    // second 0 and its two points span all three samples.
    st.job_origin = 1.7e9;
    st.alignment = erreur();
    // Both results are present on purpose. The alignment is the one turned into channels, as its
    // five names and the description show.
    st.ppk_result = PpkResult{};
    st.save_status = std::pair{std::string("old"), false};
    st.applied = false;
    const RtkFrameValues v = rtk_frame_values(st, s);
    auto out = apply_new_result(st, s, v);
    ASSERT_TRUE(out);
    std::vector<std::string> names;
    for (const CorrectedChannel& c : *out) names.push_back(c.name);
    // The corrected position followed by the east and north shifts; the height shift gets no
    // channel of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"gps_rtk_lat", "gps_rtk_lng", "gps_rtk_alt",
                                               "gps_rtk_de", "gps_rtk_dn"}));
    EXPECT_TRUE(st.applied);
    EXPECT_FALSE(st.save_status);
    EXPECT_EQ(st.description, describe_dgnss_correction(erreur()));
    EXPECT_FALSE(apply_new_result(st, s, v)) << "once";

    // The PPK result alone.
    st.alignment.reset();
    st.applied = false;
    PosPoint p;
    // GPS time runs 18 s ahead of UTC at this date. With that taken off, the point lies at 1.7e9 +
    // 1, second 1 of the session.
    p.t_gps = 1.7e9 + 18.0 + 1.0;
    p.lat = 48.0;
    p.q = 1;
    st.ppk_result->points = {p};
    out = apply_new_result(st, s, v);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 6u);
    // One point gives one value: PPK channels hold the solution's own points and are not stretched
    // to the session's three samples.
    EXPECT_EQ((*out)[0].values, (std::vector<double>{48.0}));
    EXPECT_EQ(st.description, describe_ppk_correction(*st.ppk_result));
}

TEST(RtkApply, AFailedAlignmentBecomesTheError) {
    // Without position channels there is nothing to correct, so turning the alignment into
    // channels must fail.
    SessionData s = session_of({"speed"});
    RtkWindowState st;
    prepare_for_session(st, s);
    st.alignment = erreur();
    st.applied = false;
    EXPECT_FALSE(apply_new_result(st, s, rtk_frame_values(st, s)));
    EXPECT_TRUE(st.error);
    EXPECT_FALSE(st.alignment);
    // Marked as applied although it failed; otherwise the same attempt and the same error would
    // come back on every frame.
    EXPECT_TRUE(st.applied);
}

// ---- The jobs ----

void refuse_thread(std::function<void()>) {
    // The same error that std::thread raises when the system cannot start another thread.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(RtkJobs, ARefusedThreadIsAFailureWithTheSystemsText) {
    const RtkThreadLauncher saved = rtk_thread_launcher;
    // The launcher is shared by all jobs. It is replaced for this single call and put back before
    // the first ASSERT, which could otherwise leave the test with the refusing one still in place.
    rtk_thread_launcher = refuse_thread;
    Receiver<CorrectMsg> rx = spawn_ppk_job(PpkRequest{});
    rtk_thread_launcher = saved;
    // The refusal must not come out of the spawn as an exception. It arrives as an ordinary
    // message, so the window handles it like any other failed job.
    auto m = rx.recv();
    ASSERT_TRUE(m);
    ASSERT_TRUE(std::holds_alternative<RtkFailed>(*m));
    EXPECT_EQ(std::get<RtkFailed>(*m).text,
              std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_FALSE(rx.recv()) << "then the channel closes";
}

// A folder of tools that fail, set as XELO_RTKLIB.
TEST(RtkJobs, CorrectWithFailingToolsReportsTheirText) {
    LangGuard lang;
    LANG = 1;
    gnss_test::TempDir tools;
    for (const char* t : {"convbin", "rnx2rtkp"}) {
        // A small script stands in for each tool: it writes to the error output and ends with code
        // 3. The stream is a temporary, so the file is closed and complete before anything runs
        // it.
        std::ofstream(tools.path() / t) << "#!/bin/sh\necho 'no good' >&2\nexit 3\n";
        // A file written by a stream is not executable, and without this the tool could not be
        // started at all.
        fs::permissions(tools.path() / t, fs::perms::owner_all);
    }
    // Declared after the folder, so it is destroyed first: the variable no longer names the folder
    // when that is removed.
    EnvGuard env("XELO_RTKLIB", tools.path().string());
    gnss_test::TempDir t;
    const auto files = ppk_synth::write_ppk_files(t.path(), 30);
    ASSERT_TRUE(files);
    SessionData s = session_of({"gps_lat", "gps_lng"});
    RtkWindowState st;
    st.starters = default_rtk_starters();
    prepare_for_session(st, s);
    // The typed start must match the time of the generated files, as the session has no date of
    // its own.
    st.date_text = *format_utc(files->request.params.epoque_utc, "%Y-%m-%d");
    st.time_text = *format_utc(files->request.params.epoque_utc, "%H:%M:%S");
    st.base_file = files->base;
    start_correct(st, s, rtk_frame_values(st, s));
    poll_until_idle(st);
    ASSERT_TRUE(st.error);
    // Both tools would fail, and convbin is the one named. The text it wrote to its error output
    // is part of the message.
    EXPECT_NE(st.error->find("convbin failed: no good"), std::string::npos) << *st.error;
}

// The real tools copied into a private folder: one Correct run with the rover gives the PPK
// result, then its six channels.
TEST(RtkJobs, CorrectWithTheRealRtklibAndARover) {
    if (!fs::is_regular_file("/usr/bin/convbin") || !fs::is_regular_file("/usr/bin/rnx2rtkp"))
        GTEST_SKIP() << "RTKLIB is not installed";
    gnss_test::TempDir tools;
    for (const char* tool : {"convbin", "rnx2rtkp"})
        fs::copy_file(fs::path("/usr/bin") / tool, tools.path() / tool);
    EnvGuard env("XELO_RTKLIB", tools.path().string());
    gnss_test::TempDir t;
    const auto files = ppk_synth::write_ppk_files(t.path());
    ASSERT_TRUE(files);
    const double origin = files->request.params.epoque_utc;
    SessionData s;
    s.source = (t.path() / "run.qxr").string();
    // Here the session brings its own start, so preparation fills in the date texts and reports
    // origin 0.
    s.epoch_utc = origin;
    std::vector<double> times, lat, lon;
    // 120 samples one second apart, all at one rough position. The medians of the two channels are
    // the session position given to the job.
    for (int i = 0; i < 120; ++i) {
        times.push_back(i);
        lat.push_back(48.8);
        lon.push_back(2.6);
    }
    s.time = times;
    s.channels = {channel("gps_lat", lat), channel("gps_lng", lon)};
    RtkWindowState st;
    st.starters = default_rtk_starters();
    prepare_for_session(st, s);
    EXPECT_EQ(st.date_source, 0);
    st.base_source = 1;
    st.use_rover = true;
    RtkFrameValues v = rtk_frame_values(st, s);
    // Set after v was computed. The permission check and the request both read the files from the
    // state, so v need not be made again.
    st.base_file = files->base;
    st.rover_file = files->rover;
    ASSERT_TRUE(correct_permission(st, s, v));
    start_correct(st, s, v);
    poll_until_idle(st);
    ASSERT_FALSE(st.error) << *st.error;
    ASSERT_TRUE(st.ppk_result);
    // The share is a fraction: more than nine positions in ten must have a fixed solution.
    EXPECT_GT(st.ppk_result->part_fixe, 0.9);
    EXPECT_FALSE(st.log.empty());
    // Polling only stores the result; this separate step makes the channels.
    auto out = apply_new_result(st, s, rtk_frame_values(st, s));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 6u);
    EXPECT_GT((*out)[0].values.size(), 100u);
}

// The real base file has an undated name and no 1005: the first scan fails, the second uses
// the session's start.
TEST(RtkJobs, UndatedBaseFileIsScannedAgainWithTheSessionStart) {
    LangGuard lang;
    LANG = 1;
    const fs::path gmsd = fs::path(OSTRALE_FIXTURES_DIR) / "rtcm" / "GMSD7_20121014.rtcm3";
    SKIP_WITHOUT_FIXTURE(gmsd);
    // The scan returns either a summary or a text that explains the failure. With no date in the
    // name and none given, it must be the text.
    const auto first = scan_rover_file(gmsd, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::string>(first));
    EXPECT_EQ(std::get<std::string>(first),
              "Unknown RTCM file date (neither in its name nor given).");
    const double start = static_cast<double>(*unix_from_civil(2012, 10, 14));
    // The given start supplies the missing date, and the same file now reads through.
    const auto second = scan_base_file(gmsd, start);
    ASSERT_TRUE(std::holds_alternative<RtcmScan>(second));
    const RtcmScan& scan = std::get<RtcmScan>(second);
    EXPECT_EQ(scan.nb_epoques, 257u);
    EXPECT_FALSE(scan.position_ecef);
    EXPECT_TRUE(std::holds_alternative<std::string>(scan_base_file(gmsd, std::nullopt)));

    // Through the window's scan job.
    SessionData s = session_of({"gps_lat", "gps_lng"});
    // With a start on the session, the frame values carry an epoch that the window can pass to the
    // scan.
    s.epoch_utc = start;
    RtkWindowState st;
    prepare_for_session(st, s);
    choose_base_file(st, gmsd, rtk_frame_values(st, s));
    EXPECT_FALSE(st.base_scan) << "scanned by a job";
    // The scan is one of the jobs that the poll collects, so the same waiting loop serves here.
    poll_until_idle(st);
    ASSERT_TRUE(st.base_scan);
    EXPECT_TRUE(std::holds_alternative<RtcmScan>(*st.base_scan));
    // Without a 1005 message the file says nothing about where the base stands, so there is no
    // position to offer.
    EXPECT_FALSE(rtk_frame_values(st, s).base_position_file);
}

// Find nearby bases and Download-and-align against the loopback server.
TEST(RtkJobs, FindAndDownloadThroughTheLoopbackServer) {
    REQUIRE_TEST_SERVER(server);
    // The server answers with a source table of one real-time station, NEAR, which the catalogue
    // job should turn into a single entry.
    ASSERT_TRUE(server->route(
        "/", {gnss_web_test::text("SOURCETABLE 200 OK\n"
                                  "STR;NEAR;Near;RTCM3;x;2;GPS;NONE;FRA;48.2;2.3;0\n")}));
    gnss_web_test::TestWeb web(*server);
    SessionData s = session_of({"gps_lat", "gps_lng"});
    RtkWindowState st;
    st.starters = rtk_starters_with_web(web.web);
    prepare_for_session(st, s);
    st.date_text = "2024-06-17";
    st.time_text = "10:00:00";
    RtkFrameValues v = rtk_frame_values(st, s);
    ASSERT_TRUE(find_bases_enabled(st, v));
    start_catalogue(st, v);
    poll_until_idle(st);
    ASSERT_FALSE(st.error) << *st.error;
    ASSERT_EQ(st.nearby_bases.size(), 1u);
    EXPECT_EQ(st.nearby_bases[0].id, "NEAR");
    EXPECT_FALSE(st.selected_base) << "real-time only";
    // A network that does not answer leaves a note and does not make the whole search fail.
    EXPECT_EQ(st.base_notes.size(), 3u) << "the three other networks answered nothing";

    // A station with archives whose archive is not there.
    st.nearby_bases = {station("MAN2", true, 12.34)};
    // The helper always sets the IGN network, so it is changed here to have the download take the
    // EUREF path.
    st.nearby_bases[0].network = BaseNetwork::Euref;
    st.selected_base = 0;
    // Made again after the list and the selection were replaced, before the rule and the click
    // read it.
    v = rtk_frame_values(st, s);
    ASSERT_TRUE(download_align_enabled(st, v));
    start_download_align(st, s, v);
    poll_until_idle(st);
    EXPECT_TRUE(st.error);
    EXPECT_FALSE(st.alignment);
    // The first line names the station and is written by the click. At least one more must come
    // from the job before it gives up.
    EXPECT_GE(st.log.size(), 2u);
    EXPECT_EQ(st.log[0], "Base MAN2 (12.3 km)…");
}

}  // namespace
