// The OpenF1 client: cache names, retry waits, pacing, retries and the disk cache, against a
// real HTTP server on 127.0.0.1.
#include "f1/f1.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/f1_test_support.hpp"

using f1test::English;
using f1test::expect_texts;
using f1test::Fixture;
using f1test::read_text;
using f1test::text_of;
using test_http::Answer;

namespace {

// The expected names show the rule: a known base address is dropped, other characters such as "/",
// "?", "=", "&", "." and ":" each become one underscore, and letters keep their case. So
// "/meetings?Year=2024" gives "_meetings_Year_2024.json".
TEST(F1CacheFileName, Table) {
    const std::string base(kF1DefaultBaseUrl);
    const std::string long_query = base + "/car_data?" + std::string(300, 'a');
    struct Case {
        const char* name;
        std::string url;
        std::string expected;
    };
    // Underscores are counted per decoded character, not per byte: the two-, three- and four-byte
    // characters after "n=" add three underscores to the one for "=". Bytes that form no valid
    // character count one each, so FF and C3 add two.
    const Case cases[] = {
        {"base removed", base + "/car_data?session_key=9161&driver_number=1",
         "_car_data_session_key_9161_driver_number_1.json"},
        {"case kept", base + "/meetings?Year=2024", "_meetings_Year_2024.json"},
        {"other host keeps scheme and host", "https://mirror.example/v1/laps?x=1",
         "https___mirror_example_v1_laps_x_1.json"},
        {"base only is not removed", base, "https___api_openf1_org_v1.json"},
        {"prefix compared with its case", "HTTPS://api.openf1.org/v1/x",
         "HTTPS___api_openf1_org_v1_x.json"},
        {"one underscore per character", base + "/d?n=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8F\x81",
         "_d_n____.json"},
        {"ill-formed bytes one each", base + "/d?\xFF\xC3", "_d___.json"},
        {"cut to 180 bytes", long_query, "_car_data_" + std::string(170, 'a') + ".json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f1_cache_file_name(c.url), c.expected);
    }
    // The cut applies before the extension is added: 10 bytes of "_car_data_" plus 170 of the 300
    // letters make 180, and ".json" brings the name to 185.
    EXPECT_EQ(f1_cache_file_name(long_query).size(), 185u);
    // Another base address: its own prefix is removed.
    EXPECT_EQ(f1_cache_file_name("http://127.0.0.1:8000/v1/drivers?session_key=1",
                                 "http://127.0.0.1:8000/v1"),
              "_drivers_session_key_1.json");
}

// A readable header is held between 1 and 60 seconds. Without one the wait is 2 to the power n,
// under the same cap: n = 4 gives 16, while n = 6 would give 64 and is cut to 60.
TEST(F1RetryWait, Table) {
    struct Case {
        const char* name;
        // An absent header (nullopt) and an empty one are separate inputs, but both fall back to
        // the wait computed from n.
        std::optional<std::string_view> header;
        int n;
        long long seconds;
    };
    // The two twenty-digit values sit on either side of the unsigned 64-bit limit. The largest
    // that fits is read and capped to 60; one more cannot be read, so n = 1 decides and gives 2.
    const Case cases[] = {
        {"zero waits one second", "0", 0, 1},
        {"ninety with blanks is capped", " 90 ", 0, 60},
        {"leading plus", "+5", 0, 5},
        {"tabs and line ends trimmed", "\t7\r\n", 3, 7},
        {"largest u64 capped", "18446744073709551615", 0, 60},
        {"negative falls back", "-1", 0, 1},
        {"word falls back", "soon", 0, 1},
        {"empty falls back", "", 2, 4},
        {"overflow falls back", "18446744073709551616", 1, 2},
        {"date falls back", "Wed, 21 Oct 2015 07:28:00 GMT", 4, 16},
        {"fraction falls back", "1.5", 3, 8},
        {"none, first retry", std::nullopt, 0, 1},
        {"none, fifth retry", std::nullopt, 4, 16},
        {"none, capped", std::nullopt, 6, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f1_retry_wait(c.header, c.n).count(), c.seconds);
    }
}

// Sets or clears environment variables for one test and puts them back after.
class EnvGuard {
  public:
    // Records the present values and changes nothing; the test makes its own changes afterwards,
    // so the guard must be built before the first of them.
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (const auto& n : names_) {
            // getenv returns a pointer into the environment, which a later setenv may invalidate,
            // so the text is copied. A null result is kept as nullopt, which tells an unset
            // variable from an empty one.
            const char* v = std::getenv(n.c_str());
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    // Runs as well when a failed ASSERT leaves the test early, so later tests in the same process
    // find the environment as it was.
    ~EnvGuard() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // A variable that was unset must be removed again: setting it to an empty string would
            // leave it defined.
            if (saved_[i]) {
                ::setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(names_[i].c_str());
            }
        }
    }

  private:
    std::vector<std::string> names_;
    // Runs parallel to names_: entry i holds the earlier value of names_[i], or nullopt if it had
    // none.
    std::vector<std::optional<std::string>> saved_;
};

TEST(F1CacheDir, FromTheProfileFolderNotCreated) {
    EnvGuard guard({"USERPROFILE", "HOME"});
    f1test::TempDir dir;
    const auto home = dir.path() / "home";
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(f1_cache_dir(), home / ".ostrale" / "f1cache");
    // Asking for the path must not touch the disk, so even the home folder is still missing here.
    EXPECT_FALSE(std::filesystem::exists(home));
    ::setenv("USERPROFILE", (dir.path() / "win").c_str(), 1);
    // HOME is still set at this point, so this result shows that USERPROFILE wins when both exist.
    EXPECT_EQ(f1_cache_dir(), dir.path() / "win" / ".ostrale" / "f1cache");
    ::unsetenv("USERPROFILE");
    ::unsetenv("HOME");
    // With neither variable there is no profile folder, and the result is empty rather than a
    // relative path. The default service then comes without a cache.
    EXPECT_FALSE(f1_cache_dir());
    EXPECT_FALSE(default_f1_service().cache_dir);
}

TEST(F1HttpGet, SuccessIsCachedAndServedWithoutPauseOrRequest) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string q = "/meetings?year=2024";
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, "[{\"meeting_key\":1}]"}}));

    auto first = f1_http_get(f.service, f.url(q));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(text_of(*first), "[{\"meeting_key\":1}]");
    // Pauses are recorded in milliseconds. The 350 is the pacing pause taken before a call's first
    // request.
    EXPECT_EQ(*f.waits, std::vector<long long>{350});
    EXPECT_EQ(read_text(f.cache_file(q)), "[{\"meeting_key\":1}]");
    // Only the cache file: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*f.service.cache_dir),
                            std::filesystem::directory_iterator()),
              1);

    // The server now has another body for the same address, so getting the old one back can come
    // from the cache alone.
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, "[]"}}));  // the service changed
    auto second = f1_http_get(f.service, f.url(q));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(text_of(*second), "[{\"meeting_key\":1}]");  // never expired
    // The list has not grown: the cache is looked up before the pacing pause, and a hit costs no
    // wait.
    EXPECT_EQ(*f.waits, std::vector<long long>{350});
    const auto log = server->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].headers.at("accept"), "*/*");
}

TEST(F1HttpGet, EmptyCacheFileIsAMiss) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string q = "/drivers?session_key=9161";
    std::filesystem::create_directories(*f.service.cache_dir);
    // The file exists but holds no bytes. It must count as a miss, or the caller would get an
    // empty body for as long as the file stays.
    ASSERT_TRUE(replace_file(f.cache_file(q), std::string_view()));
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, "[1]"}}));
    auto r = f1_http_get(f.service, f.url(q));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text_of(*r), "[1]");
    EXPECT_EQ(server->log().size(), 1u);
    EXPECT_EQ(read_text(f.cache_file(q)), "[1]");
}

TEST(F1HttpGet, EmptyBodyIsWrittenAndThenAMiss) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string q = "/laps?session_key=1&driver_number=2";
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, ""}}));
    // The first pass stores a file of zero bytes and the second finds it but asks the server
    // again, hence two requests and two pacing pauses.
    for (int i = 0; i < 2; ++i) {
        auto r = f1_http_get(f.service, f.url(q));
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->empty());
    }
    EXPECT_TRUE(std::filesystem::exists(f.cache_file(q)));
    EXPECT_EQ(server->log().size(), 2u);
    EXPECT_EQ(*f.waits, (std::vector<long long>{350, 350}));
}

TEST(F1HttpGet, RateLimitWaitsFromRetryAfter) {
    REQUIRE_TEST_SERVER(server);
    struct Case {
        const char* name;
        std::optional<std::string> retry_after;
        long long wait_ms;
    };
    const Case cases[] = {
        {"zero", "0", 1000},       {"ninety with blanks", " 90 ", 60000},
        {"plus five", "+5", 5000}, {"negative", "-3", 1000},
        {"word", "later", 1000},   {"none", std::nullopt, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the cases, so its routes and log are cleared for each; otherwise
        // the count of two requests below would add up from case to case.
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        const std::string q = "/sessions?meeting_key=1219";
        Answer limited{429, {}, "slow down"};
        if (c.retry_after) limited.headers.push_back({"Retry-After", *c.retry_after});
        // Answers are given in order: the first request gets the 429 and the retry gets the 200.
        ASSERT_TRUE(server->route(Fixture::route(q), {limited, {200, {}, "[]"}}));
        auto r = f1_http_get(f.service, f.url(q));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(text_of(*r), "[]");
        // The pacing pause comes once per call. The retry waits for the header's time alone, so
        // "+5" records 350 and then 5000, not another 350.
        EXPECT_EQ(*f.waits, (std::vector<long long>{350, c.wait_ms}));
        EXPECT_EQ(server->log().size(), 2u);
        EXPECT_EQ(read_text(f.cache_file(q)), "[]");
    }
}

TEST(F1HttpGet, FiveRetriesThenTheRateLimitText) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string q = "/car_data?session_key=9161&driver_number=1";
    // One listed answer serves all the requests of this test, so the service looks busy until the
    // client gives up.
    ASSERT_TRUE(server->route(Fixture::route(q), {{503, {}, "busy"}}));
    English en;
    auto r = f1_http_get(f.service, f.url(q));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "OpenF1: HTTP 503 (rate limit? try again later)");
    // Without a Retry-After header the waits double from one second. Five retries follow the first
    // request, which makes six requests, and no wait is added after the last failure.
    EXPECT_EQ(*f.waits, (std::vector<long long>{350, 1000, 2000, 4000, 8000, 16000}));
    EXPECT_EQ(server->log().size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(f.cache_file(q)));
}

TEST(F1HttpGet, ServerErrorThenSuccess) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string q = "/location?session_key=9161&driver_number=1";
    // Statuses 500 and 502 are retried like 429 and 503, and the wait grows with each attempt:
    // 1000, then 2000.
    ASSERT_TRUE(server->route(Fixture::route(q),
                              {{500, {}, "oops"}, {502, {}, "oops"}, {200, {}, "[{}]"}}));
    auto r = f1_http_get(f.service, f.url(q));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text_of(*r), "[{}]");
    EXPECT_EQ(*f.waits, (std::vector<long long>{350, 1000, 2000}));
    EXPECT_EQ(read_text(f.cache_file(q)), "[{}]");
}

TEST(F1HttpGet, OtherErrorStatusFailsAtOnceWithoutCaching) {
    REQUIRE_TEST_SERVER(server);
    // 499 is the last status below the server errors, so it pins the edge where retrying starts.
    for (long status : {404L, 400L, 403L, 499L}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(server->reset());
        Fixture f(server);
        const std::string q = "/drivers?session_key=1";
        ASSERT_TRUE(server->route(Fixture::route(q), {{status, {}, "no"}}));
        // The call is made once for each language, French and English, which accounts for the two
        // requests and two pauses checked below.
        expect_texts(
            [&] { return f1_http_get(f.service, f.url(q)).error(); },
            "OpenF1 : HTTP " + std::to_string(status) + " (limite de débit ? réessayez plus tard)",
            "OpenF1: HTTP " + std::to_string(status) + " (rate limit? try again later)");
        EXPECT_EQ(server->log().size(), 2u);  // one request per call, no retry
        EXPECT_EQ(*f.waits, (std::vector<long long>{350, 350}));
        // The folder itself must be absent: it is made when there is something to store, not at
        // the start of a call.
        EXPECT_FALSE(std::filesystem::exists(*f.service.cache_dir));
    }
}

TEST(F1HttpGet, TransportFailureIsNotRetriedNorCached) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string q = "/car_data?session_key=1&driver_number=44";
    Answer torn{200, {}, "[{\"date\":\"2023"};
    // The server announces 5000 bytes but sends 14, so the client sees the connection end too
    // early although the status is 200.
    torn.declared = 5000;
    ASSERT_TRUE(server->route(Fixture::route(q), {torn}));
    English en;
    auto r = f1_http_get(f.service, f.url(q));
    ASSERT_FALSE(r);
    // Just the start of the text is compared; the detail in the brackets is left open.
    EXPECT_TRUE(r.error().starts_with("Network: truncated response (")) << r.error();
    LANG = 0;
    // Nothing was stored by the first failure, so this call reaches the server again. Its text
    // follows the language at the time of the call.
    r = f1_http_get(f.service, f.url(q));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Réseau : réponse tronquée (")) << r.error();
    EXPECT_EQ(server->log().size(), 2u);
    EXPECT_EQ(*f.waits, (std::vector<long long>{350, 350}));
    EXPECT_FALSE(std::filesystem::exists(f.cache_file(q)));
}

TEST(F1HttpGet, WithoutCacheFolderEveryCallGoesToTheNetwork) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server, /*with_cache=*/false);
    const std::string q = "/meetings?year=2023";
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, "[]"}}));
    for (int i = 0; i < 3; ++i) {
        auto r = f1_http_get(f.service, f.url(q));
        ASSERT_TRUE(r) << r.error();
    }
    EXPECT_EQ(server->log().size(), 3u);
    EXPECT_EQ(*f.waits, (std::vector<long long>{350, 350, 350}));
    // The client must not choose a folder of its own when the service has none.
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.path()));
}

TEST(F1HttpGet, UnwritableCacheDoesNotFailTheCall) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    // The cache folder's place is taken by a file: the folder cannot be made.
    std::filesystem::create_directories(f.service.cache_dir->parent_path());
    ASSERT_TRUE(replace_file(*f.service.cache_dir, std::string_view("not a folder")));
    const std::string q = "/meetings?year=2025";
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, "[]"}}));
    auto r = f1_http_get(f.service, f.url(q));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text_of(*r), "[]");
}

TEST(F1FetchRows, TornCacheFileIsDroppedAndFetchedAgainOnce) {
    REQUIRE_TEST_SERVER(server);
    Fixture f(server);
    const std::string q = "/meetings?year=2024";
    std::filesystem::create_directories(*f.service.cache_dir);
    // The text is cut but not empty, so the HTTP layer takes it as a hit. The damage shows when
    // the rows are parsed, and it is there that the file is dropped.
    ASSERT_TRUE(replace_file(f.cache_file(q), std::string_view("[{\"meeting_key\":12")));
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, "[{\"meeting_key\":1219}]"}}));

    auto rows = f1_fetch_rows<Meeting>(f.service, f.url(q));
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].meeting_key, 1219);
    // Reading the torn file cost no request and no pause; the one request is the fetch that
    // replaced it.
    EXPECT_EQ(server->log().size(), 1u);
    EXPECT_EQ(*f.waits, std::vector<long long>{350});
    EXPECT_EQ(read_text(f.cache_file(q)), "[{\"meeting_key\":1219}]");

    // From now on the repaired file is served.
    rows = f1_fetch_rows<Meeting>(f.service, f.url(q));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(server->log().size(), 1u);
}

TEST(F1FetchRows, UnreadableFreshAnswerIsNotFetchedAgain) {
    REQUIRE_TEST_SERVER(server);
    English en;
    Fixture f(server);
    const std::string q = "/drivers?session_key=7";
    // Valid JSON of the wrong shape: an object where a list of rows is expected. It is 14
    // characters long, which is the column given in the error.
    ASSERT_TRUE(server->route(Fixture::route(q), {{200, {}, "{\"detail\":\"x\"}"}}));
    auto rows = f1_fetch_rows<Driver>(f.service, f.url(q));
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(),
              "Unreadable OpenF1 response: invalid type: map, expected a sequence at line 1 "
              "column 14");
    // A fresh body that cannot be parsed is not asked for again, since the retry is meant for a
    // damaged cache file.
    EXPECT_EQ(server->log().size(), 1u);

    // The same answer from the cache is dropped and asked once more, and still fails.
    rows = f1_fetch_rows<Driver>(f.service, f.url(q));
    ASSERT_FALSE(rows);
    // One request more than before: the stored answer led to one new fetch, and its failure ended
    // the call without a loop.
    EXPECT_EQ(server->log().size(), 2u);
}

}  // namespace
