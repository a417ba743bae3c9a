// The automatic correction job: which base and rover files it finds, fetches, keeps and joins,
// over local folders and loopback WebDAV and SFTP servers, with a stand-in for the correction
// run; one run of the real RTKLIB on the synthetic PPK files, and a failing fake tool.
#include "gnss/correction_auto.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "tests/support/ppk_synthetic.hpp"
#include "tests/support/rtcm_test_support.hpp"
#include "stockage/sftp.hpp"
#include "tests/support/storage_servers.hpp"
#include "stockage/stockage.hpp"

namespace fs = std::filesystem;
using gnss_test::TempDir;
using storage_servers::ScopedEnv;

namespace {

using namespace std::chrono_literals;

constexpr double kDay = 1715472000.0;  // 2024-05-12 00:00:00 UTC, start of GPS week 2314
constexpr double kHour = 3600.0;

// A base file: its 1005 and one MSM7 epoch every 10 s over [from, to] (UTC).
void write_base(const fs::path& p, double from, double to) {
    // The station message goes in once, ahead of the epochs, so every file written here starts
    // with its base position even when it holds a single epoch.
    rtcm_test::Bytes8 bytes = rtcm_test::station(1005, 42015750000, 1898600000, 47790640000);
    // The small tolerance keeps the epoch that falls exactly on `to` despite rounding: a
    // three-hour span gives 10800 / 10 + 1 = 1081 epochs.
    for (double t = from; t <= to + 1e-6; t += 10.0) {
        // Adding 18 s turns UTC into GPS time, and counting from kDay gives milliseconds of the
        // GPS week: 08:00:00 UTC becomes (28800 + 18) * 1000 = 28818000. The result is unsigned,
        // so `from` must not lie more than 18 s before kDay.
        const auto ms = static_cast<std::uint64_t>((t + 18.0 - kDay) * 1000.0);
        const auto f = rtcm_test::msm(1077, ms);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Gives a file a valid name but no readable epoch, so a search can list and fetch it yet gains no
// coverage from it.
void write_junk(const fs::path& p) { std::ofstream(p) << "not rtcm"; }

// "base_20240512_HHMMSSZ.rtcm" for an instant of the day (negative: days before).
std::string dated(double utc, std::string_view prefix = "base_") {
    const auto s = static_cast<long long>(utc);
    // Integer division truncates toward zero, so a negative offset with a remainder needs one more
    // day taken off. Four days before 08:00 is -316800 s: the quotient is -3, the remainder is
    // negative, the day offset becomes -4 and the name reads 20240508_080000.
    const long long days = (s - static_cast<long long>(kDay)) / 86400 -
                           ((s - static_cast<long long>(kDay)) % 86400 < 0 ? 1 : 0);
    const long long in_day = s - static_cast<long long>(kDay) - days * 86400;
    char buf[64];
    // Year and month are fixed text and only the day moves, so the instant must stay within May
    // 2024.
    std::snprintf(buf, sizeof buf, "%s202405%02lld_%02lld%02lld%02lldZ.rtcm",
                  std::string(prefix).c_str(), 12 + days, in_day / 3600, in_day / 60 % 60,
                  in_day % 60);
    return buf;
}

// Only the path is set; the other fields keep their defaults, which these tests use for a plain
// folder on disk.
Emplacement local(const fs::path& folder) {
    Emplacement e;
    e.chemin = folder.string();
    return e;
}

// A session of 08:00 to 11:00 UTC read from `file`.
AutoCorrectionParams session(const fs::path& file, double hours = 3.0) {
    AutoCorrectionParams p;
    p.file = file;
    // The source name follows the file unless a test overrides it, as the one with a cached copy
    // does.
    p.source_name = file.filename().string();
    p.epoch_utc = kDay + 8 * kHour;
    // Both bounds are seconds counted from epoch_utc, not absolute times.
    p.t_min = 0.0;
    p.t_max = hours * kHour;
    p.approx_position = std::pair{48.8, 2.6};
    return p;
}

// What one search did: the progress texts, the request handed to the run, the base file's bytes
// at that moment, and the final message or failure.
struct Search {
    std::vector<std::string> progress;
    std::optional<PpkRequest> request;
    std::vector<std::uint8_t> base_bytes;
    // Starts as a failure, so a search that never filled it cannot pass for a success.
    Result<AutoCorrectionMessage> out = fail(std::string("not run"));

    // Rebuilds the fetched file names, in order, from the progress texts. It cuts the leading
    // words and the last three bytes, as many as "…" takes in UTF-8, so a change to that progress
    // text must be followed here.
    std::vector<std::string> fetched() const {
        std::vector<std::string> names;
        const std::string lead(tr("Récupération de ", "Fetching "));
        for (const std::string& t : progress)
            if (t.starts_with(lead))
                names.push_back(t.substr(lead.size(), t.size() - lead.size() - 3));
        return names;
    }
    // Null both when the job failed and when it ended without a correction; tests that need to
    // tell the two apart look at `out`. The pointer is into this object and must not outlive it.
    const AutoDone* done() const { return out ? std::get_if<AutoDone>(&*out) : nullptr; }
};

Search search(const ReglagesGnss& settings, const AutoCorrectionParams& job) {
    Search s;
    const PpkRunner run = [&s](const PpkRequest& r, const std::function<void(std::string)>&) {
        s.request = r;
        // The bytes are read here, while the run is under way, because the file is certain to be
        // there only for the run it was prepared for.
        if (auto b = read_file(r.base)) s.base_bytes = std::move(*b);
        // Any request that reaches the run succeeds with an empty result, so AutoDone in these
        // tests means that suitable files were found, not that a position was computed.
        return Result<PpkOutcome>(PpkOutcome(ErreurBase{}));
    };
    s.out = fetch_base_files(
        settings, job, storage_access(),
        [&s](std::string t) { s.progress.push_back(std::move(t)); }, run);
    return s;
}

// Points LOCALAPPDATA at a temporary folder for the life of one test, so that joined and fetched
// files land there and not in the user's own cache. The folder is declared before the variable
// that uses its path: it is built first and removed last.
class Cache {
    storage_servers::Folder dir_{"cache"};
    ScopedEnv env_{"LOCALAPPDATA", dir_.path().string()};
};

TEST(BaseCandidates, SortKeyAndCoverage) {
    BaseCandidate before, after, undated;
    before.date = 100.0;
    after.date = 130.0;
    // A base that began before the reference time sorts by its distance to it, here 120 - 100 = 20
    // s.
    EXPECT_EQ(base_candidate_order(before, 120.0), 20.0);
    // A later start gets a large offset on top of its distance, so a base begun 10 s after the
    // reference still sorts behind one begun days before it. Undated files come behind both
    // groups.
    EXPECT_EQ(base_candidate_order(after, 120.0), 1e9 + 10.0);
    EXPECT_GT(base_candidate_order(undated, 120.0), 2e9);

    RtcmScan a, b, c;
    a.debut_utc = 0.0, a.fin_utc = 60.0;
    b.debut_utc = 40.0, b.fin_utc = 80.0;   // overlaps a: counted once
    c.debut_utc = 90.0, c.fin_utc = 200.0;  // clipped at the end
    // The scans are passed out of time order on purpose, since the merge must not depend on the
    // order in which files were read.
    const std::vector<RtcmScan> scans{c, a, b};
    const auto parts = covered_intervals(scans, 10.0, 110.0);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (std::pair{10.0, 80.0}));
    EXPECT_EQ(parts[1], (std::pair{90.0, 110.0}));
    // The merged parts last 70 s and 20 s, so 90 of the 100 s are covered. Adding the overlapping
    // scans separately would give more.
    EXPECT_DOUBLE_EQ(covered_share(scans, 10.0, 110.0), 0.9);
    // An empty window counts as not covered instead of dividing by zero.
    EXPECT_EQ(covered_share(scans, 10.0, 10.0), 0.0);
}

// Which remote candidates are fetched, in which order, and when the search stops.
TEST(BaseCandidates, WindowOrderLimitAndStop) {
    Cache cache;
    const double start = kDay + 8 * kHour, end = start + 3 * kHour;
    struct Case {
        const char* what;
        // A file with a span is written with real epochs over it; one without a span is written as
        // junk, so that only its name counts.
        std::vector<std::pair<std::string, std::optional<std::pair<double, double>>>> files;
        std::vector<std::string> fetched;
        bool corrected;
    };
    // In the second case the sort keys are 3600, 10800, 1e9 + 3600 and above 2e9, which gives the
    // expected order. In the third the gap of 0.0005 * 10800 = 5.4 s falls between two epochs, so
    // the last one written is 10 s before the end. In the fourth the first file covers 5400 of
    // 10800 s, so the second is fetched too.
    std::vector<Case> cases{
        {"four days before is dropped, two days before is kept",
         {{dated(start - 4 * 86400), std::nullopt}, {dated(start - 2 * 86400), std::nullopt}},
         {dated(start - 2 * 86400)},
         false},
        {"closest before, then during, then undated; after the end dropped",
         {{dated(start - 3 * kHour), std::nullopt},
          {"undated.rtcm", std::nullopt},
          {dated(start + kHour), std::nullopt},
          {dated(start - kHour), std::nullopt},
          {dated(end + kHour), std::nullopt},
          {"notes.txt", std::nullopt}},
         {dated(start - kHour), dated(start - 3 * kHour), dated(start + kHour), "undated.rtcm"},
         false},
        {"99.95 % covered stops the search",
         {{dated(start - 60), std::pair{start - 60, end - 0.0005 * 3 * kHour}},
          {dated(start - 120), std::pair{start - 120, end}}},
         {dated(start - 60)},
         true},
        {"50 % covered goes on",
         {{dated(start - 60), std::pair{start - 60, start + 1.5 * kHour}},
          {dated(start - 120), std::pair{start - 120, end}}},
         {dated(start - 60), dated(start - 120)},
         true},
    };
    std::vector<std::string> ten_names, eight;
    {
        Case ten{"of ten candidates eight are fetched", {}, {}, false};
        // The bases start one minute apart, the first being the closest. All of them are junk, so
        // coverage cannot end the search early and only the limit can.
        for (int i = 1; i <= 10; ++i) {
            ten.files.push_back({dated(start - i * 60), std::nullopt});
            if (i <= 8) ten.fetched.push_back(dated(start - i * 60));
        }
        cases.push_back(ten);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data, bases;
        for (const auto& [name, span] : c.files) {
            if (span) {
                write_base(bases.path() / name, span->first, span->second);
            } else {
                write_junk(bases.path() / name);
            }
        }
        ReglagesGnss settings;
        settings.base = local(bases.path());
        const Search s = search(settings, session(data.path() / "run.qxr"));
        EXPECT_EQ(s.fetched(), c.fetched);
        ASSERT_TRUE(s.out) << s.out.error();
        EXPECT_EQ(s.done() != nullptr, c.corrected);
        if (!c.corrected) {
            // Finding no usable base is a normal outcome carried inside a successful result; a
            // failure is kept for errors such as an unreadable folder.
            const auto* none = std::get_if<AutoNoCorrection>(&*s.out);
            ASSERT_TRUE(none);
            EXPECT_EQ(none->reason, tr("aucun fichier de base ne couvre la séance",
                                       "no base file covers the session"));
        }
    }
}

TEST(BaseCandidates, NoCandidateAndTheLocalTwin) {
    Cache cache;
    const double start = kDay + 8 * kHour;
    {
        TempDir data;
        const Search s = search(ReglagesGnss{}, session(data.path() / "run.qxr"));
        ASSERT_TRUE(s.out);
        ASSERT_TRUE(std::holds_alternative<AutoNoCorrection>(*s.out));
        // With no location set and nothing beside the file, there is no step to report.
        EXPECT_TRUE(s.progress.empty());
    }
    // The local base wins over the remote file of the same name in another letter case; a local
    // file not named base… is no candidate.
    TempDir data, bases;
    const std::string name = dated(start);
    write_base(data.path() / name, start, start + 3 * kHour);
    // This file covers the whole session as well, so only its name can rule it out.
    write_base(data.path() / ("other" + name), start, start + 3 * kHour);
    // The last five characters, ".rtcm", are cut before the change of case and put back in lower
    // case, giving "BASE_20240512_080000Z.rtcm".
    write_base(bases.path() / ascii_upper(name.substr(0, name.size() - 5)).append(".rtcm"), start,
               start + 3 * kHour);
    ReglagesGnss settings;
    settings.base = local(bases.path());
    const Search s = search(settings, session(data.path() / "run.qxr"));
    ASSERT_TRUE(s.done()) << (s.out ? "" : s.out.error());
    EXPECT_TRUE(s.fetched().empty());
    EXPECT_EQ(s.done()->bases, std::vector<std::string>{name});
    // A single base goes to the run under its own path; only several bases are joined into a new
    // file.
    EXPECT_EQ(s.request->base, data.path() / name);
    EXPECT_FALSE(s.request->rover);
    EXPECT_TRUE(s.request->params.absolue_demandee);
    EXPECT_FALSE(s.request->position_base);
    EXPECT_EQ(s.done()->origin, start);
}

TEST(RoverFile, BesideTheFileThenInTheRoverLocation) {
    Cache cache;
    const double start = kDay + 8 * kHour;
    TempDir data, rovers;
    // This local base covers the whole session, so no base is ever fetched and the searches below
    // differ only in the rover.
    write_base(data.path() / dated(start), start, start + 3 * kHour);
    ReglagesGnss settings;
    settings.rover = local(rovers.path());
    const fs::path file = data.path() / "session.qxr";

    // A remote session.rtcm3 is found when there is none beside the file; a local .rtcm3 is
    // never looked for.
    write_junk(rovers.path() / "session.rtcm3");
    write_junk(rovers.path() / "other.rtcm");
    write_junk(data.path() / "session.rtcm3");
    Search s = search(settings, session(file));
    ASSERT_TRUE(s.done());
    EXPECT_EQ(s.request->rover, rovers.path() / "session.rtcm3");
    EXPECT_EQ(s.done()->rover, "session.rtcm3");

    // A local session.rtcm wins.
    write_junk(data.path() / "session.rtcm");
    s = search(settings, session(file));
    ASSERT_TRUE(s.done());
    EXPECT_EQ(s.request->rover, data.path() / "session.rtcm");
    EXPECT_EQ(std::count(s.progress.begin(), s.progress.end(),
                         tr("Recherche du RTCM du mobile…", "Looking for the rover RTCM…")),
              0);

    // Without ppk there is no rover at all: an alignment on the base.
    settings.ppk = false;
    // The rover files stay in place, so it is the setting alone that leaves the rover out.
    s = search(settings, session(file));
    ASSERT_TRUE(s.done());
    EXPECT_FALSE(s.request->rover);
    EXPECT_FALSE(s.done()->rover);

    // The stem of the remote name the local copy came from.
    settings.ppk = true;
    // The local rover is removed so that the remote one has to be found again.
    fs::remove(data.path() / "session.rtcm");
    // The local copy's own stem matches no rover file; only the stem of source_name does.
    AutoCorrectionParams copy = session(data.path() / "cached-1234.qxr");
    copy.source_name = "session.qxr";
    s = search(settings, copy);
    ASSERT_TRUE(s.done());
    EXPECT_EQ(s.request->rover, rovers.path() / "session.rtcm3");
}

TEST(AutoCorrectionFailures, ListingAndRunTexts) {
    Cache cache;
    TempDir data;
    ReglagesGnss settings;
    // A folder that cannot be listed fails the job, where an empty one would only end without a
    // correction.
    settings.base = local(data.path() / "nowhere");
    Search s = search(settings, session(data.path() / "run.qxr"));
    ASSERT_FALSE(s.out);
    EXPECT_TRUE(s.out.error().starts_with(tr("Dossier illisible : ", "Unreadable folder: ")))
        << s.out.error();

    // The base location is cleared so that the rover listing is the only thing left that can fail.
    settings.base = {};
    settings.rover = local(data.path() / "nowhere");
    s = search(settings, session(data.path() / "run.qxr"));
    ASSERT_FALSE(s.out);

    // The run's failure is the job's; the thread sends it as Failed after the progress.
    const double start = kDay + 8 * kHour;
    write_base(data.path() / dated(start), start, start + 3 * kHour);
    auto [tx, rx] = make_channel<AutoCorrectionMessage>();
    // The thread function is called directly, so all its messages are queued when it returns and
    // try_recv needs no wait. Turning ppk off and keeping the base local means no search step is
    // sent ahead of "step".
    auto_correction_thread(ReglagesGnss{.ppk = false}, session(data.path() / "run.qxr"),
                           storage_access(), std::move(tx),
                           [](const PpkRequest&, const std::function<void(std::string)>& p) {
                               p("step");
                               return Result<PpkOutcome>(fail(std::string("tool broke")));
                           });
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<AutoProgress>(*first).text, "step");
    auto last = rx.try_recv();
    ASSERT_TRUE(last);
    EXPECT_EQ(std::get<AutoFailed>(*last).text, "tool broke");
    // The sender was moved into the function and ended with it, which is how a receiver learns
    // that nothing more will come.
    EXPECT_TRUE(rx.disconnected());
}

// Three one-hour bases of a three-hour session, from a local folder and from loopback servers:
// all fetched, ordered by their first epoch and joined byte for byte.
void expect_three_bases_joined(const Emplacement& location, const fs::path& served) {
    const double start = kDay + 8 * kHour;
    const std::vector<std::string> names{dated(start), dated(start + kHour),
                                         dated(start + 2 * kHour)};
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 3; ++i) {
        // Each file ends on the epoch that opens the next one. Coverage then has no gap, and the
        // shared epoch appears twice in the expected bytes, since joining does not remove
        // duplicates.
        write_base(served / names[i], start + i * kHour, start + (i + 1) * kHour);
        auto b = read_file(served / names[i]);
        ASSERT_TRUE(b);
        expected.insert(expected.end(), b->begin(), b->end());
    }
    TempDir data;
    ReglagesGnss settings;
    settings.base = location;
    const Search s = search(settings, session(data.path() / "run.qxr"));
    ASSERT_TRUE(s.done()) << (s.out ? "no correction" : s.out.error());
    // The first base starts with the session and the others later, so their fetch order is also
    // their time order.
    EXPECT_EQ(s.fetched(), names);
    EXPECT_EQ(s.done()->bases, names);
    EXPECT_EQ(s.request->base.filename(), "base_combinee.rtcm");
    EXPECT_NE(s.request->base.parent_path().filename().string().find("bases-"), std::string::npos);
    EXPECT_EQ(s.request->base.parent_path().parent_path().filename(), "Ostrale-rtk");
    EXPECT_EQ(s.base_bytes, expected);
}

TEST(ThreeBases, LocalFolder) {
    Cache cache;
    TempDir bases;
    expect_three_bases_joined(local(bases.path()), bases.path());
}

TEST(ThreeBases, WebdavServer) {
    Cache cache;
    auto server = storage_servers::WebdavServer::start();
    if (!server) GTEST_SKIP() << "nginx could not start here";
    Emplacement e{
        Protocole::Webdav, "127.0.0.1", static_cast<std::uint16_t>(server->port()), "u", "p",
        "/dav/",           false};
    expect_three_bases_joined(e, server->folder());
}

TEST(ThreeBases, SftpServer) {
    Cache cache;
    storage_servers::Folder profile("profile");
    ScopedEnv env("USERPROFILE", profile.path().string());
    auto server = storage_servers::SftpServer::start();
    if (!server) GTEST_SKIP() << "asyncssh could not start here";
    Emplacement e{Protocole::Sftp,
                  "127.0.0.1",
                  static_cast<std::uint16_t>(server->port()),
                  "u",
                  "p",
                  "",
                  false};
    // The key is accepted before the search, which has nobody to ask while it runs.
    ASSERT_TRUE(sftp_accept_host_key(e, server->fingerprint()));
    expect_three_bases_joined(e, server->root());
}

// The real tools copied into a private folder set as XELO_RTKLIB.
class RealRtklib {
  public:
    // Must be checked before an object is made, because the copy in the constructor throws when a
    // tool is missing.
    static bool available() {
        return fs::is_regular_file("/usr/bin/convbin") && fs::is_regular_file("/usr/bin/rnx2rtkp");
    }
    RealRtklib() {
        for (const char* t : {"convbin", "rnx2rtkp"})
            fs::copy_file(fs::path("/usr/bin") / t, dir_.path() / t);
    }

  private:
    // Both members are ready before the constructor body copies the tools, and the variable is
    // restored before the folder goes away.
    TempDir dir_;
    ScopedEnv env_{"XELO_RTKLIB", dir_.path().string()};
};

// One automatic PPK run on the synthetic files through the thread: the rover beside rover.qxr,
// the base beside it, progress first and Done last.
TEST(AutoCorrectionRuns, SyntheticPpkThroughTheThread) {
    if (!RealRtklib::available()) GTEST_SKIP() << "RTKLIB is not installed";
    RealRtklib tools;
    TempDir t;
    const auto files = ppk_synth::write_ppk_files(t.path());
    ASSERT_TRUE(files);
    AutoCorrectionParams job;
    job.file = t.path() / "rover.qxr";
    job.source_name = "rover.qxr";
    // Only the session times are taken from the synthetic request; the job has to find the files
    // by itself.
    job.epoch_utc = files->request.params.epoque_utc;
    job.t_min = 0.0;
    job.t_max = files->request.params.fin_s;
    auto rx = spawn_gnss_correction(ReglagesGnss{}, job, storage_access());
    // The wait ends with no value either when the sender is gone or after 120 s of silence, so a
    // stuck run cannot hang the test.
    std::vector<AutoCorrectionMessage> messages;
    while (auto m = rx.recv_for(120s)) messages.push_back(std::move(*m));
    ASSERT_FALSE(messages.empty());
    for (std::size_t i = 0; i + 1 < messages.size(); ++i)
        EXPECT_TRUE(std::holds_alternative<AutoProgress>(messages[i]));
    // The failure is looked for first, so that its text is printed instead of a bad variant access
    // below.
    const auto* failed = std::get_if<AutoFailed>(&messages.back());
    ASSERT_FALSE(failed) << failed->text;
    const auto& done = std::get<AutoDone>(messages.back());
    EXPECT_EQ(done.rover, "rover.rtcm");
    EXPECT_EQ(done.bases, std::vector<std::string>{"base_20240512_093000Z.rtcm"});
    // This type of result, and not ErreurBase, shows that the rover was really used.
    const auto& ppk = std::get<PpkResult>(done.outcome);
    EXPECT_GT(ppk.part_fixe, 0.9);
}

// A convbin that fails: the job's Failed carries the tool's text.
TEST(AutoCorrectionRuns, FailingToolIsTheFailure) {
    TempDir tools, t;
    for (const char* name : {"convbin", "rnx2rtkp"}) {
        // The temporary stream closes at the end of this statement, before the script is made
        // executable and run.
        std::ofstream(tools.path() / name) << "#!/bin/sh\necho broken >&2\nexit 3\n";
        fs::permissions(tools.path() / name, fs::perms::owner_all);
    }
    ScopedEnv env("XELO_RTKLIB", tools.path().string());
    const auto files = ppk_synth::write_ppk_files(t.path(), 20);
    ASSERT_TRUE(files);
    AutoCorrectionParams job;
    job.file = t.path() / "rover.qxr";
    job.source_name = "rover.qxr";
    job.epoch_utc = files->request.params.epoque_utc;
    job.t_max = files->request.params.fin_s;
    auto rx = spawn_gnss_correction(ReglagesGnss{}, job, storage_access());
    // Each message replaces the one before, so what remains is the message that ended the job.
    std::optional<AutoCorrectionMessage> last;
    while (auto m = rx.recv_for(60s)) last = std::move(*m);
    ASSERT_TRUE(last);
    const auto* failed = std::get_if<AutoFailed>(&*last);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->text.find("convbin"), std::string::npos) << failed->text;
    EXPECT_NE(failed->text.find("broken"), std::string::npos) << failed->text;
}

}  // namespace
