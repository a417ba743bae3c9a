// Base archive downloads: listings and archive names, the day rules, the NGS coordinate file, the
// cache, and whole download-and-align runs against the loopback HTTP server (an injected clock
// and sleep; the real NOAA CORS file of station YORK on its archive path).
#include "gnss/gnss_archives.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/gnss_synthetic.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "tests/support/gnss_web_test_support.hpp"
#include "tests/support/http_test_server.hpp"
#include "tests/support/rinex_test_writers.hpp"

namespace fs = std::filesystem;
using gnss_test::TempDir;
using test_texts::expect_texts;

namespace {

using Bytes8 = std::vector<std::uint8_t>;

using gnss_web_test::bytes;
using gnss_web_test::status;
using gnss_web_test::TestWeb;
using gnss_web_test::text;

// Compresses through the gzip program and returns the bytes. Every call reuses the same two file
// names in `dir`, so the result is a copy and not a path that the next call would overwrite.
// Callers check that gzip exists first.
Bytes8 gzip_of(const TempDir& dir, const std::string& data) {
    const fs::path in = dir.write("plain", data), out = dir.path() / "plain.gz";
    EXPECT_EQ(gnss_test::run_program({"gzip", "-c", "-9", in.string()}, out), 0);
    auto b = read_file(out);
    return b ? *b : Bytes8{};
}

// Requests whose path begins with `prefix`, counted from the `from`-th of the log.
std::size_t requests_under(const test_http::TestServer& server, std::string_view prefix,
                           std::size_t from = 0) {
    // Works on one copy of the log, so the count is not disturbed by later requests. A `from`
    // beyond the end gives 0.
    const auto log = server.log();
    std::size_t n = 0;
    for (std::size_t i = from; i < log.size(); ++i) n += log[i].path.starts_with(prefix);
    return n;
}

BaseStation station(BaseNetwork n, std::string id, double km = 0.0) {
    BaseStation s;
    s.network = n;
    s.id = std::move(id);
    // Centipede is the one network marked as having no archive, which is what the refusal and the
    // skipped neighbour tests rely on.
    s.has_archive = n != BaseNetwork::Centipede;
    s.distance_km = km;
    return s;
}

// The bounds are seconds relative to `epoque`, so an end below the start makes an empty or
// negative window.
ParamsErreurBase window_of(double epoque, double debut, double fin) {
    ParamsErreurBase p;
    p.epoque_utc = epoque;
    p.debut_s = debut;
    p.fin_s = fin;
    p.lissage_s = 30.0;
    return p;
}

Result<ErreurBase> run(const BaseStation& s, const std::vector<BaseStation>& cat,
                       const ParamsErreurBase& w, const GnssWeb& web,
                       std::vector<std::string>* steps = nullptr) {
    return download_and_align(
        s, cat, w,
        [&](std::string t) {
            // Steps are kept only when the caller passes a list; other runs drop them.
            if (steps) steps->push_back(std::move(t));
        },
        web);
}

// ---- Pieces -----------------------------------------------------------------------------------

TEST(FindArchiveFile, ListingEntries) {
    const std::string ending = "_20240440000_01D_30S_MO.crx.gz";
    // The near misses come first and the two valid PARI entries last, _S before _R. A look-up that
    // finds _S therefore takes the first match of the listing and has no preference for _R.
    const std::string listing = "<a href=\"x\">ABCD00FRA_X" + ending +
                                "</a>\n"  // neither _R nor _S
                                "<a href=\"y\">PAR-00FRA_R" +
                                ending +
                                "</a>\n"  // not a letter or digit
                                "<a href=\"z\">PARI00FRA_S" +
                                ending +
                                "</a>\n"
                                "<a href=\"w\">PARI00FRA_R" +
                                ending + "</a>\n";
    struct Case {
        const char* id;
        const char* ending;
        std::optional<std::string> file;
    } cases[] = {
        {"pari", ending.c_str(), "PARI00FRA_S" + ending},
        {"PARI00FRA", ending.c_str(), "PARI00FRA_S" + ending},
        {"abcd", ending.c_str(), std::nullopt},
        {"par-", ending.c_str(), std::nullopt},
        {"PARI00FRAX", ending.c_str(), std::nullopt},  // ten characters never match
        {"pari", "_20240450000_01D_30S_MO.crx.gz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(find_archive_file(listing, c.id, c.ending), c.file);
    }
    // An entry at the very start, and one whose name holds a non-ASCII byte.
    EXPECT_EQ(find_archive_file("PARI00FRA_R" + ending, "PARI", ending), "PARI00FRA_R" + ending);
    // The literal is split after the escape because the "A" that follows is a hexadecimal digit
    // and would otherwise be read as part of it.
    EXPECT_EQ(find_archive_file("\xC3\xA9"
                                "ARI00FRA_R" +
                                    ending,
                                "ARI", ending),
              std::nullopt);
    // An empty identifier matches nothing here: the entry has only four characters ahead of _R,
    // too few for a station name.
    EXPECT_EQ(find_archive_file("0FRA_R" + ending, "", ending), std::nullopt);
}

TEST(ArchiveDays, CompleteDaysHoursAndYears) {
    // Midnight UTC at the start of 13 February, day 31 + 13 = 44 of the year.
    const double d044 = static_cast<double>(*unix_from_civil(2015, 2, 13));
    struct Case {
        double now;
        bool complete;
    } days[] = {{d044 + 86400.0, false}, {d044 + 86400.5, true}, {d044, false}};
    // The limit is strict: at the very midnight that ends the day it is not complete yet, half a
    // second later it is.
    for (const Case& c : days) EXPECT_EQ(day_is_complete(2015, 44, c.now), c.complete) << c.now;
    EXPECT_TRUE(day_is_complete(2015, 400, 86401.0));  // an impossible date is day 0
    EXPECT_FALSE(day_is_complete(2015, 400, 86400.0));

    struct Hours {
        double lo, hi;
        std::vector<int> hours;
    } hours[] = {
        {d044 + 2 * 3600 + 10, d044 + 4 * 3600 + 10, {2, 3, 4}},
        {d044 + 3600, d044 + 3600, {0, 1}},  // touching both ends
        {d044 - 10, d044 + 86400 * 2, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {d044 + 86401, d044 + 90000, {}},
    };
    // An hour counts when its closed interval meets the window, so the single instant 01:00
    // belongs to hours 0 and 1. A wider window is clipped to 0 to 23, and one that starts a second
    // past the next midnight has no hour at all.
    for (const Hours& h : hours) EXPECT_EQ(nrt_hours(d044, h.lo, h.hi), h.hours);

    // Only whole days elapsed count, over a year of 365.25 days: noon on day 44 gives 43 and not
    // 43.5.
    EXPECT_DOUBLE_EQ(decimal_year(d044 + 43200.0), 2015.0 + 43.0 / 365.25);
    // One second before 1970 is the last day of 1969, with 364 days elapsed, so negative times
    // must round down to the day before.
    EXPECT_DOUBLE_EQ(decimal_year(-1.0), 1969.0 + 364.0 / 365.25);
}

TEST(LabeledValue, Steps) {
    EXPECT_EQ(labeled_value("a X = 12.5 m", "X "), 12.5);
    // Text may stand between the label and the equals sign, and the number may have an exponent.
    EXPECT_EQ(labeled_value("X := -3e2 x", "X "), -300.0);
    // Without an equals sign the number is not taken, so a label met in running text gives no
    // false value.
    EXPECT_EQ(labeled_value("X 12", "X "), std::nullopt);
    EXPECT_EQ(labeled_value("X = m", "X "), std::nullopt);
    EXPECT_EQ(labeled_value("X =", "X "), std::nullopt);
    EXPECT_EQ(labeled_value("Y = 1", "X "), std::nullopt);
}

// The labels overlap, since "VX =" contains "X =", and each data line carries a second value on
// its right. Reading it needs the right section first, then the first number after the label.
const char* kCoordFile =
    "YORK  ITRF2014 POSITION (EPOCH 2010.0)\n"
    "     X =    1159891.012 m     latitude    =  39 58 45.52\n"
    "     Y =   -4750453.678 m     longitude   = 283 43 05.90\n"
    "     Z =    4082123.433 m     ellipsoid height =   53.12 m\n"
    "YORK  ITRF2014 VELOCITY\n"
    "     VX =    -0.0153 m/yr     northward =   0.0035 m/yr\n"
    "     VY =    -0.0002 m/yr     eastward  =  -0.0149 m/yr\n"
    "     VZ =     0.0031 m/yr     upward    =  -0.0010 m/yr\n";

TEST(NgsCoordinates, SectionsAndErrors) {
    REQUIRE_TEST_SERVER(server);
    TestWeb t(*server);
    const std::string path = "/corsdata/coord/coord_14/york_14.coord.txt";
    ASSERT_TRUE(server->route(path, {text(kCoordFile)}));
    // The station is asked for in capitals while the served path is in lower case, so the name
    // must be lowered when the path is built.
    auto c = ngs_official_coordinates("YORK", t.web);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->x, 1159891.012);
    EXPECT_EQ(c->y, -4750453.678);
    EXPECT_EQ(c->z, 4082123.433);
    EXPECT_EQ(c->vx, -0.0153);
    EXPECT_EQ(c->vz, 0.0031);
    EXPECT_EQ(c->epoch, 2010.0);

    struct Case {
        const char* name;
        std::string file;
        const char* fr;
        const char* en;
    } errors[] = {
        {"no section", "ITRF2008 POSITION\n X = 1\n", "section ITRF2014 absente",
         "ITRF2014 section missing"},
        {"no Y", "ITRF2014 POSITION\n X = 1\n Z = 3\n", "Y absent", "Y absent"},
    };
    for (const Case& e : errors) {
        SCOPED_TRACE(e.name);
        // Setting the same path again replaces the earlier answer, so each case sees its own file.
        ASSERT_TRUE(server->route(path, {text(e.file)}));
        // The call is passed as a function because the message has to be produced again in each
        // language.
        expect_texts([&] { return ngs_official_coordinates("york", t.web).error(); }, e.fr, e.en);
    }
    // No velocity section and no epoch: 0 and 2010.0.
    ASSERT_TRUE(
        server->route(path, {text("ITRF2014 POSITION (EPOCH soon)\n X = 1\n Y = 2\n Z = 3\n")}));
    // "soon" is not a number, so the epoch falls back to 2010.0 as if none had been given.
    c = ngs_official_coordinates("york", t.web);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->vx, 0.0);
    EXPECT_EQ(c->epoch, 2010.0);
    ASSERT_TRUE(
        server->route(path, {text("ITRF2014 POSITION (EPOCH 2005.5)\n X = 1\n Y = 2\n Z = 3\n")}));
    EXPECT_EQ(ngs_official_coordinates("york", t.web)->epoch, 2005.5);
    expect_texts([&] { return ngs_official_coordinates("none", t.web).error(); },
                 "fichier coord introuvable", "coord file not found");
}

TEST(FetchWithCache, SecondReadNeedsNoNetwork) {
    REQUIRE_TEST_SERVER(server);
    TestWeb t(*server);
    ASSERT_TRUE(server->route("/a.gz", {text("archive")}));
    const std::string url = server->url("/a.gz");
    // The cached copy keeps the bare name it is asked under, whatever the address.
    const fs::path cached = *t.web.cache_dir / "a.gz";

    // Not cacheable: fetched each time, never written.
    EXPECT_EQ(fetch_with_cache(false, url, "a.gz", t.web).kind, HttpFetch::Kind::Found);
    EXPECT_FALSE(fs::exists(cached));
    // Cacheable: fetched once, then read from the folder.
    HttpFetch f = fetch_with_cache(true, url, "a.gz", t.web);
    EXPECT_FALSE(f.from_cache);
    EXPECT_EQ(gnss_test::read_text(cached), "archive");
    f = fetch_with_cache(true, url, "a.gz", t.web);
    EXPECT_TRUE(f.from_cache);
    EXPECT_EQ(std::string(f.body.begin(), f.body.end()), "archive");
    // One request comes from the uncached call and one from the first cacheable call; the last
    // read added none.
    EXPECT_EQ(requests_under(*server, "/a.gz"), 2u);
    // An empty cached file counts as missing.
    std::ofstream(cached, std::ios::trunc).close();
    EXPECT_FALSE(fetch_with_cache(true, url, "a.gz", t.web).from_cache);
    EXPECT_EQ(requests_under(*server, "/a.gz"), 3u);
    // NotFound is not cached.
    EXPECT_EQ(fetch_with_cache(true, server->url("/none.gz"), "none.gz", t.web).kind,
              HttpFetch::Kind::NotFound);
    EXPECT_FALSE(fs::exists(*t.web.cache_dir / "none.gz"));

    // A name that is not one bare component never reaches the file system.
    for (const char* name : {"../escape.gz", "sub/x.gz", "..", ".", "", "/abs.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(bare_file_name(name));
        // Such a name only turns the cache off: the download itself still works even though
        // caching was asked for.
        EXPECT_EQ(fetch_with_cache(true, url, name, t.web).kind, HttpFetch::Kind::Found);
    }
    EXPECT_FALSE(fs::exists(t.cache.path() / "escape.gz"));
    EXPECT_FALSE(fs::exists(*t.web.cache_dir / "sub"));
    EXPECT_TRUE(bare_file_name("york0440.15d.gz"));

    // The default folder follows USERPROFILE, then HOME.
    GnssWeb plain = t.web;
    // With no folder set, the environment decides. The check below runs only where USERPROFILE is
    // absent and HOME is present, since otherwise the expected path would differ.
    plain.cache_dir.reset();
    const char* home = std::getenv("HOME");
    const char* profile = std::getenv("USERPROFILE");
    if (profile == nullptr && home != nullptr) {
        EXPECT_EQ(rinex_cache_dir(plain), fs::path(home) / ".pelmar_rinex_cache");
    }
}

// ---- Whole runs -------------------------------------------------------------------------------

TEST(DownloadAndAlign, RefusedBeforeAnyDownload) {
    GnssWeb web = default_gnss_web();
    // With every host empty a download could not succeed, so getting these exact texts shows that
    // the refusal comes before any request.
    web.hosts = GnssHosts{"", "", "", "", "", "", "", ""};
    const ParamsErreurBase w = window_of(1.7e9, 0, 100);
    expect_texts([&] { return run(station(BaseNetwork::Centipede, "LIENSS"), {}, w, web).error(); },
                 "Cette base n'a pas d'archive téléchargeable (temps réel seulement).",
                 "This base has no downloadable archive (real-time only).");
    // The window is widened by 600 s on each side before the checks. Here 258000.1 + 1200 =
    // 259200.1 s, just above 3 * 86400 = 259200.
    expect_texts(
        [&] {
            return run(station(BaseNetwork::Euref, "PARI"), {}, window_of(1.7e9, 0, 258000.1), web)
                .error();
        },
        "Session de plus de 3 jours : recalage non prévu.",
        "Session longer than 3 days: not supported.");
    // The same margin decides this case: -1200 + 1200 leaves a width of 0, which already counts as
    // empty.
    expect_texts(
        [&] {
            return run(station(BaseNetwork::Euref, "PARI"), {}, window_of(1.7e9, 0, -1200), web)
                .error();
        },
        "Fenêtre temporelle vide.", "Empty time window.");
}

// 2015-02-13 (day 044) 23:00 to 23:01 UTC: the YORK daily file of that day.
constexpr double kYorkSession = 1423868400.0;

struct YorkArchive {
    std::string obs_gz_path = "/rinex/2015/044/york/york0440.15d.gz";
    std::string nav_path = "/root_ftp/IGS/BRDC/2015/044/BRDC00WRD_S_20150440000_01D_MN.rnx.gz";
};

// Serves YORK's Compact RINEX file gzip'ed on its archive path, broadcast ephemerides from
// convbin (another day's, so no satellite finds an orbit) under the second prefix, and its NGS
// coordinate file. False when gzip or convbin is missing.
bool serve_york(const test_http::TestServer& server, const TempDir& dir) {
    // The gzip check comes first because gzip_of would otherwise record a test failure where the
    // caller wants to skip.
    if (!gnss_test::have_program("gzip")) return false;
    // The ephemerides are readable but belong to another date, which lets the run go through every
    // download and stop only at the position solve.
    auto nav = gnss_test::convbin_fixture(dir, "testglo.rtcm3", "2009/12/18", "23:20:00");
    if (!nav) return false;
    const YorkArchive a;
    const Bytes8 obs =
        gzip_of(dir, gnss_test::read_text(gnss_test::fixture("rinex", "york0440.15d")));
    return server.route(a.obs_gz_path, {bytes(obs)}) &&
           server.route(a.nav_path, {bytes(gzip_of(dir, nav->nav))}) &&
           server.route("/corsdata/coord/coord_14/york_14.coord.txt", {text(kCoordFile)});
}

TEST(DownloadAndAlign, NoaaDailyFileThroughTheCache) {
    REQUIRE_TEST_SERVER(server);
    TempDir dir;
    if (!serve_york(*server, dir)) GTEST_SKIP() << "gzip or convbin missing";
    TestWeb t(*server);
    const BaseStation york = station(BaseNetwork::NoaaCors, "york", 3.0);
    const ParamsErreurBase w = window_of(kYorkSession, 0, 60);
    std::vector<std::string> steps;
    // LANG is a global switch, 1 for English and 0 for French. It is set back before any
    // assertion, so a failing one cannot leave English on for the tests that follow.
    LANG = 1;
    auto first = run(york, {york}, w, t.web, &steps);
    LANG = 0;
    // The 42 epochs of 22:50:30 to 23:11:00 GPS time are read; the ephemerides of another day
    // give no satellite position, so the base solve finds no fix.
    ASSERT_FALSE(first);
    // In GPS time, 16 s ahead of UTC on that date, the session with its 600 s margins runs from
    // 22:50:16 to 23:11:16. At 30 s intervals the epochs inside go from 22:50:30 to 23:11:00,
    // which makes 42.
    EXPECT_EQ(first.error(), "Too few valid SPP solutions (0/42).");
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Downloading observations of york — 2015/044…", "Parsing observations…",
                         "Downloading ephemerides 2015/044…", "Official coordinates (NGS)…",
                         "Base SPP solve (42 epochs)…"}));
    // "o.gz" was tried first, the IGS prefix before the one served.
    const auto log = server->log();
    // Two observation names, two ephemeris names and the coordinate file make five requests; the
    // size is checked before the entries are read by index.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0].path, "/rinex/2015/044/york/york0440.15o.gz");
    EXPECT_EQ(log[1].path, YorkArchive().obs_gz_path);
    EXPECT_EQ(log[2].path, "/root_ftp/IGS/BRDC/2015/044/BRDC00IGS_R_20150440000_01D_MN.rnx.gz");
    EXPECT_EQ(log[3].path, YorkArchive().nav_path);
    EXPECT_TRUE(fs::exists(*t.web.cache_dir / "york0440.15d.gz"));

    // A second run reads both archives from the cache: only the names that were not found and
    // the coordinates are asked again.
    std::size_t mark = server->log().size();
    auto second = run(york, {york}, w, t.web);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Trop peu de solutions SPP valides (0/42).");
    EXPECT_EQ(requests_under(*server, YorkArchive().obs_gz_path, mark), 0u);
    EXPECT_EQ(requests_under(*server, YorkArchive().nav_path, mark), 0u);
    // A name that was not found leaves nothing in the cache, so it costs one request in every run.
    EXPECT_EQ(requests_under(*server, "/rinex/2015/044/york/york0440.15o.gz", mark), 1u);
    EXPECT_EQ(requests_under(*server, "/corsdata/", mark), 1u);

    // A damaged cached archive is removed and fetched once more.
    std::ofstream(*t.web.cache_dir / "york0440.15d.gz", std::ios::trunc) << "not gzip";
    mark = server->log().size();
    auto third = run(york, {york}, w, t.web);
    EXPECT_EQ(third.error(), second.error());
    EXPECT_EQ(requests_under(*server, YorkArchive().obs_gz_path, mark), 1u);
    // The size tells the real archive from the few bytes of damaged text written above.
    EXPECT_GT(fs::file_size(*t.web.cache_dir / "york0440.15d.gz"), 1000u);

    // A day not over yet: NOAA daily files are still cached, ephemerides are not.
    t.now = kYorkSession + 3600.0;
    // The folder is emptied so that whatever is found in it below was written by this run.
    fs::remove_all(*t.web.cache_dir);
    (void)run(york, {york}, w, t.web);
    EXPECT_TRUE(fs::exists(*t.web.cache_dir / "york0440.15d.gz"));
    EXPECT_FALSE(fs::exists(*t.web.cache_dir / "BRDC00WRD_S_20150440000_01D_MN.rnx.gz"));
}

TEST(DownloadAndAlign, NearbyStationAndOfficialPosition) {
    REQUIRE_TEST_SERVER(server);
    if (!gnss_test::have_program("gzip")) GTEST_SKIP() << "gzip missing";
    using namespace gnss_synth;
    TempDir dir;
    TestWeb t(*server);
    // A synthetic station at kTruth observed from 2012-10-12 00:00:00 GPS time (day 286), 60
    // epochs at 1 Hz, and its orbits; the window reaches back into day 285.
    ASSERT_TRUE(
        server->route("/rinex/2012/286/syn1/syn12860.12o.gz",
                      {bytes(gzip_of(dir, rinex_test::rinex2_obs_text(epochs_of(60), kTruth)))}));
    ASSERT_TRUE(
        server->route("/root_ftp/IGS/BRDC/2012/286/BRDC00IGS_R_20122860000_01D_MN.rnx.gz",
                      {bytes(gzip_of(dir, rinex_test::rinex3_nav_text(constellation().eph)))}));
    // Nothing is served for this station, which forces the switch to the neighbour.
    const BaseStation chosen = station(BaseNetwork::NoaaCors, "aaaa", 3.0);
    const BaseStation near = station(BaseNetwork::NoaaCors, "syn1", 12.4);
    // The session starts around midnight, so its 600 s margin reaches into the evening before and
    // the files of two days are asked for.
    ParamsErreurBase w = window_of(kT0 - 18.0, 0, 60);
    // An absolute result is asked for, so the missing coordinate file must show as remarks and a
    // relative result, not as a failure.
    w.absolue_demandee = true;

    std::vector<std::string> steps;
    LANG = 1;
    auto r = run(chosen, {chosen, near}, w, t.web, &steps);
    LANG = 0;
    ASSERT_TRUE(r) << r.error();
    // Nothing is served for day 285, neither observations nor ephemerides, and the run still
    // succeeds: a missing day is passed over as long as the other one gives enough data.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Downloading observations of aaaa — 2012/285…",
                         "Downloading observations of aaaa — 2012/286…",
                         "Not enough data on this base — trying nearby bases…",
                         "Downloading observations of syn1 — 2012/285…",
                         "Downloading observations of syn1 — 2012/286…",
                         "Parsing observations…",
                         "Downloading ephemerides 2012/285…",
                         "Downloading ephemerides 2012/286…",
                         "Official coordinates (NGS)…",
                         "Base SPP solve (60 epochs)…",
                     }));
    // The distance is rounded in the text, 12.4 km becoming 12 km, while the result keeps 12.4.
    EXPECT_EQ(r->remarques, (std::vector<std::string>{
                                "No data for the period on aaaa → syn1 (12 km).",
                                "Official coordinates unavailable: coord file not found",
                                "No official coordinates: relative correction (drift only)."}));
    EXPECT_EQ(r->identite.nom, "syn1");
    EXPECT_EQ(r->identite.source, "NOAA CORS");
    EXPECT_EQ(r->identite.nombre, 12.4);
    EXPECT_EQ(r->nb_epoques, 60u);
    EXPECT_FALSE(r->absolue);

    // With its NGS file the error is measured against the official position, moved by its
    // velocity from 2010.0 to the session; 3 cm a year east over 2.78 years.
    const Geodetic g = ecef_to_geodetic(kTruth[0], kTruth[1], kTruth[2]);
    // The position is moved to the middle of the session, 30 s into its 60 s, so the same instant
    // is used to build the file.
    const double years = decimal_year(kT0 - 18.0 + 30.0) - 2010.0;
    const double ve = 0.03;
    // East at a given longitude is the vector (-sin lon, cos lon, 0), which is why Z needs no
    // velocity.
    const double vx = -std::sin(g.lon) * ve, vy = std::cos(g.lon) * ve;
    char coord[512];
    // The file holds the true position moved back by 2.78 years of drift, about 8 cm, so that
    // bringing it forward lands on kTruth. A run that ignored the velocity would miss the 2 mm
    // limits below.
    std::snprintf(coord, sizeof coord,
                  "SYN1 ITRF2014 POSITION (EPOCH 2010.0)\n X = %.6f m\n Y = %.6f m\n Z = %.6f m\n"
                  "SYN1 ITRF2014 VELOCITY\n VX = %.6f m/yr\n VY = %.6f m/yr\n VZ = 0.0 m/yr\n",
                  kTruth[0] - vx * years, kTruth[1] - vy * years, kTruth[2], vx, vy);
    ASSERT_TRUE(server->route("/corsdata/coord/coord_14/syn1_14.coord.txt", {text(coord)}));
    LANG = 0;
    // The coordinate file now exists, so of the three remarks only the change of station remains.
    r = run(chosen, {chosen, near}, w, t.web);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->absolue);
    EXPECT_EQ(
        r->remarques,
        (std::vector<std::string>{"Pas de données pour la période sur aaaa → syn1 (12 km)."}));
    // The observations were simulated at kTruth, the same point as the moved official position, so
    // the mean error must vanish on all three axes.
    EXPECT_NEAR(r->moyenne_e, 0.0, 0.002);
    EXPECT_NEAR(r->moyenne_n, 0.0, 0.002);
    EXPECT_NEAR(r->moyenne_u, 0.0, 0.002);
}

TEST(DownloadAndAlign, HourlyFilesAndNearbyStations) {
    REQUIRE_TEST_SERVER(server);
    if (!gnss_test::have_program("gzip")) GTEST_SKIP() << "gzip missing";
    TempDir dir;
    TestWeb t(*server);
    // 2010-03-05 (day 064) 01:00 to 04:00 UTC: hours 0 to 4 meet the window; EUREF has no daily
    // file, and hourly files for hours 0, 2 and 4 (one epoch each, outside the window).
    const double session = 1267750800.0;
    // The same hourly file is served for all three hours, since only the number of hours found and
    // the lack of epochs in the window matter.
    const Bytes8 hour =
        gzip_of(dir, gnss_test::read_text(gnss_test::fixture("rinex", "sample.crx")));
    for (int h : {0, 2, 4}) {
        const std::string hh = h < 10 ? "0" + std::to_string(h) : std::to_string(h);
        const std::string name = "PARI00FRA_R_2010064" + hh + "00_01H_30S_MO.crx.gz";
        // Each hour needs both its listing and its file, because the file name is read from the
        // listing.
        ASSERT_TRUE(
            server->route("/root_ftp/EUREF/nrt/064/" + hh + "/", {text("<a>" + name + "</a>")}));
        ASSERT_TRUE(server->route("/root_ftp/EUREF/nrt/064/" + hh + "/" + name, {bytes(hour)}));
    }
    const BaseStation pari = station(BaseNetwork::Euref, "PARI", 0.0);
    const BaseStation rgp = station(BaseNetwork::IgnRgp, "SMNE", 12.4);
    // This is the nearest neighbour, but it has no archive, so it must not appear among the steps.
    const BaseStation centipede = station(BaseNetwork::Centipede, "CT", 1.0);
    // Even at 5000 km the station is tried, so distance does not end the search here.
    const BaseStation noaa = station(BaseNetwork::NoaaCors, "aaaa", 5000.0);
    std::vector<std::string> steps;
    LANG = 1;
    auto r =
        run(pari, {pari, centipede, rgp, noaa}, window_of(session, 0, 3 * 3600), t.web, &steps);
    LANG = 0;
    ASSERT_FALSE(r);
    // The session ended long before the clock: no delay note.
    EXPECT_EQ(r.error(),
              "Too few base epochs inside the session window — check the session date/time.");
    // With its margins the window runs from 00:50 to 04:10 and meets five hours, three of which
    // are served. No ephemeris step follows, because the run stops once no station has enough
    // epochs.
    const std::vector<std::string> expected = {
        "Downloading observations of PARI — 2010/064…",
        "NRT hours retrieved: 3/5 — parsing…",
        "Not enough data on this base — trying nearby bases…",
        "Downloading observations of SMNE — 2010/064…",
        "Downloading observations of aaaa — 2010/064…",
    };
    EXPECT_EQ(steps, expected);
    // The RGP folder listing serves its daily and hourly look-ups: asked once.
    EXPECT_EQ(requests_under(*server, "/pub/data_v3/2010/064/data_30/"), 1u);

    // A session that ended an hour ago gets the delay note.
    t.now = session + 3 * 3600 + 3600.0;
    LANG = 0;
    // The station list is empty, so no neighbour is tried and the message comes from the chosen
    // base alone.
    auto recent = run(pari, {}, window_of(session, 0, 3 * 3600), t.web);
    ASSERT_FALSE(recent);
    // Only the end is compared, as the note is added after the ordinary error text.
    EXPECT_TRUE(recent.error().ends_with(
        " NB : les archives des bases sont publiées en différé (EUREF, IGN RGP : peu après chaque "
        "heure UTC révolue ; NOAA CORS : le lendemain). Pour une session qui vient d'être "
        "enregistrée, réessayez un peu plus tard."))
        << recent.error();
}

TEST(DownloadAndAlign, AServerErrorEndsTheCall) {
    REQUIRE_TEST_SERVER(server);
    TestWeb t(*server);
    const double session = 1267750800.0;
    // A 500 answer differs from a file that is not found: it says nothing about whether the data
    // exists, so the search must not move on as if there were none.
    ASSERT_TRUE(server->route("/root_ftp/EUREF/obs/2010/064/", {status(500)}));
    const BaseStation pari = station(BaseNetwork::Euref, "PARI");
    const BaseStation other = station(BaseNetwork::Euref, "BRST", 400);
    auto r = run(pari, {pari, other}, window_of(session, 0, 60), t.web);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "HTTP 500 — " + server->url("/root_ftp/EUREF/obs/2010/064/"));
    // Three waits separate four attempts at the same address. They go through the injected sleep,
    // so the test records them without really waiting.
    EXPECT_EQ(t.waits.size(), 3u);
    // The neighbour belongs to the same network and would use this same folder, so exactly four
    // requests also show that it was not tried.
    EXPECT_EQ(requests_under(*server, "/root_ftp/EUREF/obs/"), 4u);
    EXPECT_EQ(requests_under(*server, "/root_ftp/EUREF/nrt/"), 0u);  // no neighbour, no hour
}

}  // namespace
