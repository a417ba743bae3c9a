// The open road against a recording host: failures touch only the file error, successes install
// and save, a QXR file brings its linked video or a choice of videos, the GNSS hook's conditions,
// and the open dialog.
#include "formats/open_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/i18n.hpp"
#include "tests/support/open_test_support.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/zip_test_builder.hpp"
#include "formats/file_formats.hpp"
#include "open_test_support.hpp"
#include "zip_test_builder.hpp"

namespace fs = std::filesystem;
using opentest::FakeHost;
using opentest::TempDir;

namespace {

// Three samples one second apart, whose values are picked for the median rule. The latitude zero
// is left out, so 45 and 46 remain and the upper one, 46, is the position; the longitudes 5, 6, 7
// give 6.
SessionData gps_session(double epoch) {
    SessionData s;
    s.epoch_utc = epoch;
    s.time = {0.0, 1.0, 2.0};
    Channel lat, lng;
    lat.name = "gps_lat";
    lat.values = {45.0, 0.0, 46.0};
    lng.name = "gps_lng";
    lng.values = {5.0, 6.0, 7.0};
    s.channels = {lat, lng};
    return s;
}

// Writes a session, with its video link if one is given, as the input of a test. ASSERT_TRUE
// returns from this helper alone, so after a failed write the calling test goes on and fails again
// at the opening.
void write_session_qxr(const fs::path& p, const SessionData& s,
                       std::optional<VideoLien> video = std::nullopt) {
    auto r = write_qxr(p, s, std::nullopt, {}, video, std::nullopt);
    ASSERT_TRUE(r) << r.error();
}

}  // namespace

// Fills the host with a session and a remote origin first, then opens paths that cannot be read,
// so that a change to what was there would show. The failing calls must not install, save or
// remember a last file.
TEST(OpenDataFile, FailureOnlySetsTheFileError) {
    TempDir dir;
    FakeHost host;
    host.session = SessionData{};
    host.session->source = "previous";
    host.status.emplace_back("pending", false);
    // The origin names other.csv, not the file opened below. An origin belongs to one local path,
    // so trying another path drops it even though the opening fails.
    host.origin = RemoteOriginPaths{dir / "other.csv", "/remote/other.csv"};
    // LANG is a global that picks the language of messages, 1 for English and 0 for French. It
    // outlives the test, which is why it is back at 0 by the end.
    LANG = 1;
    open_data_file(host, dir / "missing.ld");
    EXPECT_EQ(host.session->source, "previous");
    ASSERT_TRUE(host.file_error);
    EXPECT_NE(host.file_error->find("No such file or directory"), std::string::npos);
    EXPECT_FALSE(host.origin);  // another file: dropped
    EXPECT_TRUE(host.installs.empty());
    EXPECT_EQ(host.saves, 0);
    EXPECT_FALSE(host.last_file);

    // The same failure again replaces the text; a zip that cannot be read gets the door's words.
    open_data_file(host, dir / "missing.zip");
    EXPECT_EQ(host.file_error, "Cannot open file: No such file or directory");
    LANG = 0;
    open_data_file(host, dir / "missing.zip");
    EXPECT_EQ(host.file_error, "Ouverture impossible : No such file or directory");
    open_data_file(host, dir / "missing.qxr");
    EXPECT_EQ(host.file_error, "Ouverture impossible : No such file or directory");
    // A folder with the right extension exists but cannot be read as a file, so the text ends in
    // the system's words for a directory and not for a missing file.
    fs::create_directory(dir / "folder.qxr");
    open_data_file(host, dir / "folder.qxr");
    EXPECT_EQ(host.file_error, "Ouverture impossible : Is a directory");
    EXPECT_TRUE(host.installs.empty());
}

// The upper-case extension checks that the format is found whatever the case. The host starts with
// an old error, which a successful opening must clear, and with an origin for this very path,
// which it must keep.
TEST(OpenDataFile, ColumnFileInstallsAndSaves) {
    TempDir dir;
    FakeHost host;
    const fs::path p = dir / "data.CSV";
    opentest::write_text(p, opentest::kSmallCsv);
    host.origin = RemoteOriginPaths{p, "/remote/data.CSV"};
    host.file_error = "old";
    open_data_file(host, p);
    ASSERT_TRUE(host.session);
    EXPECT_FALSE(host.file_error);
    ASSERT_EQ(host.installs.size(), 1u);
    EXPECT_FALSE(host.installs[0]);  // no stored laps for a logger file
    EXPECT_TRUE(host.origin);        // same file: kept
    EXPECT_TRUE(host.videos_opened.empty());
    EXPECT_EQ(host.offers_cleared, 0);  // no GNSS hook for a logger file
    EXPECT_EQ(host.last_file, p.string());
    EXPECT_EQ(host.saves, 1);
    EXPECT_TRUE(host.status.empty());
}

// Follows a linked video from the file to the host. The link holds a Windows path in lower case,
// yet GX01.MP4 beside the session is found: only the last path part counts, and case does not
// matter.
TEST(OpenDataFile, QxrWithLinkedVideo) {
    TempDir dir;
    opentest::write_text(dir / "GX01.MP4", "not a real video");
    VideoLien link;
    link.file = "D:\\cam\\gx01.mp4";
    // The recording starts 3 s into the video, so the offset handed to the host below is the same
    // number with its sign turned, -3.
    link.rec_time_s = 3.0;
    write_session_qxr(dir / "run.Qxr", gps_session(1.7e9), link);
    // What a killed rewrite of the file left beside it (nobody holds it) goes with the opening.
    opentest::write_text(dir / "run.qxr.tmp", "half a rewrite");
    FakeHost host;
    open_data_file(host, dir / "run.Qxr");
    // The session is run.Qxr and the leftover run.qxr.tmp, so the clean-up has to find the
    // temporary name with the extension in lower case.
    EXPECT_FALSE(fs::exists(dir / "run.qxr.tmp"));
    ASSERT_TRUE(host.session) << host.file_error.value_or("");
    ASSERT_EQ(host.installs.size(), 1u);
    EXPECT_TRUE(host.installs[0]);
    ASSERT_EQ(host.videos_opened.size(), 1u);
    const auto* v = std::get_if<TelemetryVideo>(&host.videos_opened[0]);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->path, dir / "GX01.MP4");
    EXPECT_EQ(v->offset_s, -3.0);
    EXPECT_TRUE(host.status.empty());  // unreadable telemetry is silent
    EXPECT_EQ(host.offers_cleared, 1);
    ASSERT_EQ(host.rtcm_lookups.size(), 1u);
    // The lookup covers the session in UTC: the epoch plus the first time, 0 s, to the epoch plus
    // the last, 2 s.
    EXPECT_EQ(host.rtcm_lookups[0], (std::pair{1.7e9, 1.7e9 + 2.0}));
    EXPECT_EQ(host.saves, 1);
}

// When the host already has videos paired with the session, none is opened. The host gets a choice
// holding those candidates, the file's own link and a preselected entry.
TEST(OpenDataFile, QxrWithPairedVideosLeavesAChoice) {
    TempDir dir;
    opentest::write_text(dir / "b.mp4", "x");
    VideoLien link;
    link.file = "b.mp4";
    write_session_qxr(dir / "run.qxr", gps_session(1.7e9), link);
    FakeHost host;
    host.paired = {{"C:\\rushes\\a.mp4", {}}, {(dir / "B.MP4").string(), {}}};
    open_data_file(host, dir / "run.qxr");
    ASSERT_TRUE(host.choice);
    EXPECT_TRUE(host.videos_opened.empty());
    // The link b.mp4 matches the second candidate, B.MP4, by file name without regard to case,
    // hence index 1.
    EXPECT_EQ(host.choice->chosen, 1u);
    ASSERT_TRUE(host.choice->own_link);
    EXPECT_EQ(host.choice->recording, "run.qxr");
    EXPECT_EQ(host.choice->candidates.size(), 2u);

    // No match: the first entry.
    host.paired = {{"a.mp4", {}}, {"c.mp4", {}}};
    open_data_file(host, dir / "run.qxr");
    EXPECT_EQ(host.choice->chosen, 0u);
}

// Nothing exists at the linked place or beside the session. The host still gets one entry, a
// LinkMissing instead of a video, and its text is the bare file name without the folders.
TEST(OpenDataFile, MissingLinkedVideoIsPassedOn) {
    TempDir dir;
    VideoLien link;
    link.file = "../elsewhere/none.mp4";
    write_session_qxr(dir / "run.qxr", gps_session(1.7e9), link);
    FakeHost host;
    open_data_file(host, dir / "run.qxr");
    ASSERT_EQ(host.videos_opened.size(), 1u);
    const auto* m = std::get_if<LinkMissing>(&host.videos_opened[0]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "none.mp4");
}

// With automatic correction on, each opening resets the earlier state once and then spawns one job
// if the session qualifies. The RTCM lookup stays unused in each case, also where no job starts.
TEST(GnssHook, AutomaticCorrectionConditions) {
    TempDir dir;
    const fs::path p = dir / "run.qxr";
    struct Case {
        const char* name;
        SessionData session;
        bool starts;
    };
    SessionData rtk = gps_session(1.7e9);
    // The corrected latitude channel marks the session by its name alone; it has no samples here.
    rtk.channels.push_back(Channel{.name = "gps_rtk_lat"});
    SessionData single_time = gps_session(1.7e9);
    // Two equal times and a NaN leave no span between the first and last usable time, so there is
    // nothing to correct over.
    single_time.time = {1.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
    SessionData no_lat = gps_session(1.7e9);
    // Latitude is the first channel that gps_session adds, so erasing the front one leaves
    // longitude alone and no position can be formed.
    no_lat.channels.erase(no_lat.channels.begin());
    const Case cases[] = {
        {"usable", gps_session(1.7e9), true},
        {"already corrected", rtk, false},
        {"one second before 2000", gps_session(946684799.0), false},
        {"single time", single_time, false},
        {"no latitude", no_lat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_session_qxr(p, c.session);
        FakeHost host;
        host.auto_correction = true;
        open_data_file(host, p);
        // The session must have loaded before the counts mean anything; otherwise a case that
        // expects no job would pass just because the file failed to open.
        ASSERT_TRUE(host.session) << host.file_error.value_or("");
        EXPECT_EQ(host.resets, 1);
        EXPECT_EQ(host.spawned.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(host.auto_status.has_value(), c.starts);
        EXPECT_TRUE(host.rtcm_lookups.empty());
    }
}

// Checks what the job is given, without a host. Times are session seconds, not UTC, and the place
// is the local folder unless a remote origin is passed.
TEST(GnssHook, Parameters) {
    const fs::path p = "/data/day1/run.qxr";
    const SessionData s = gps_session(1.7e9);
    auto params = auto_correction_params(s, p, nullptr);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->place, "/data/day1");
    EXPECT_EQ(params->t_min, 0.0);
    EXPECT_EQ(params->t_max, 2.0);
    EXPECT_EQ(params->approx_position, (std::pair{46.0, 6.0}));  // zeros left out, upper middle
    const RemoteOriginPaths origin{p, "/ftp/run.qxr"};
    // With an origin the place is the full remote path, file name included, while a local file
    // gives its folder. A bare file name has no folder and gives an empty place.
    EXPECT_EQ(auto_correction_params(s, p, &origin)->place, "/ftp/run.qxr");
    EXPECT_EQ(auto_correction_params(s, "run.qxr", nullptr)->place, "");
}

// The epoch lies exactly on the limit, which does not count as after it. Old offers are still
// cleared once, since they belong to the file opened before.
TEST(GnssHook, OfferNeedsEpochAndTimes) {
    TempDir dir;
    SessionData old = gps_session(946684800.0);  // not after 2000-01-01
    write_session_qxr(dir / "old.qxr", old);
    FakeHost host;
    open_data_file(host, dir / "old.qxr");
    EXPECT_EQ(host.offers_cleared, 1);
    EXPECT_TRUE(host.rtcm_lookups.empty());
}

// Zeros are dropped before sorting: 0, 0, 3, 1, 2 becomes 1, 2, 3 with middle 2. Keeping them
// would give 1.
TEST(ChannelMedian, Rule) {
    SessionData s;
    Channel c;
    c.name = "x";
    c.values = {0, 0, 3, 1, 2};
    s.channels.push_back(c);
    EXPECT_EQ(channel_median(s, "x"), 2.0);
    s.channels[0].values = {-0.0, std::nan(""), INFINITY, 4, 8};
    // When 4 and 8 are the values left, the upper one is taken rather than their mean, 6, so the
    // result is a value that was really sampled.
    EXPECT_EQ(channel_median(s, "x"), 8.0);
    s.channels[0].values = {0.0};
    // A channel holding nothing but zeros has no median, the same answer as for a channel that
    // does not exist.
    EXPECT_FALSE(channel_median(s, "x"));
    EXPECT_FALSE(channel_median(s, "y"));
}

// The session's source counts as the current QXR only if it has that extension, in any case, and
// names an existing file. A missing session, a folder and a missing path all give nothing.
TEST(CurrentQxrPath, Rule) {
    TempDir dir;
    opentest::write_text(dir / "a.QXR", "x");
    fs::create_directory(dir / "folder.qxr");
    SessionData s;
    EXPECT_FALSE(current_qxr_path(nullptr));
    s.source = (dir / "a.QXR").string();
    EXPECT_EQ(current_qxr_path(&s), dir / "a.QXR");
    for (const char* name : {"folder.qxr", "missing.qxr", "a.csv"}) {
        s.source = (dir / name).string();
        EXPECT_FALSE(current_qxr_path(&s)) << name;
    }
}

// The filters take their names from LANG when the request is built, so the language is set before
// the first call. White space around the remembered folder is trimmed before it is used.
TEST(OpenDialog, FiltersAndStartFolder) {
    TempDir dir;
    LANG = 1;
    const dialogs::OpenRequest requests[] = {
        open_file_request(dialog_start_folder(true, "  " + dir.path().string() + "\t")),
        open_file_request(std::nullopt)};
    EXPECT_EQ(requests[0].start_folder, dir.path());
    EXPECT_FALSE(requests[1].start_folder);
    EXPECT_FALSE(requests[0].folder || requests[0].save);
    const auto& f = requests[0].filters;
    // One filter per row of the format table after the data filter, which holds each extension
    // of every row once; a format added later puts its extensions after these.
    ASSERT_EQ(f.size(), file_formats().size() + 1);
    // Rows may share an extension, so the set counts each one once. Together with the check that
    // each occurs exactly once in the data filter, equal sizes prove that the filter holds nothing
    // else.
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < file_formats().size(); ++i) {
        const FileFormat& format = file_formats()[i];
        EXPECT_EQ(f[i + 1].name, format.filter_en);
        std::vector<std::string> extensions;
        for (const FormatExtension& e : format.extensions) {
            extensions.emplace_back(e.extension);
            distinct.emplace(e.extension);
            EXPECT_EQ(std::count(f[0].extensions.begin(), f[0].extensions.end(), e.extension), 1)
                << e.extension;
        }
        EXPECT_EQ(f[i + 1].extensions, extensions);
    }
    EXPECT_EQ(f[0].extensions.size(), distinct.size());
    const std::vector<std::string> first{"csv", "txt", "pds", "mat", "zip", "ztx", "ld", "qxr"};
    ASSERT_GE(f[0].extensions.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), f[0].extensions.begin()));
    EXPECT_TRUE(f[0].name.starts_with("Data (CSV, TXT, PDS, MAT, ZIP, ZTX, LD, QXR")) << f[0].name;
    EXPECT_TRUE(f[0].name.ends_with(")")) << f[0].name;
    EXPECT_EQ(f[6].name, "Pelmar save (QXR)");
    LANG = 0;
    EXPECT_EQ(open_dialog_filters()[3].name, "Export Pi Toolbox (MAT/ZIP)");
    EXPECT_EQ(open_dialog_filters()[6].name, "Sauvegarde Pelmar (QXR)");

    // No start folder comes from a false flag, even with a folder that exists, nor from blank
    // text, nor from a path that is not a folder.
    EXPECT_FALSE(dialog_start_folder(false, dir.path().string()));
    EXPECT_FALSE(dialog_start_folder(true, "   "));
    EXPECT_FALSE(dialog_start_folder(true, (dir / "data.csv").string()));
}

// Each option is one element of the vector, so spaces and semicolons in the folder need no
// quoting. The slash added at the end makes zenity open the folder instead of selecting it in its
// parent.
TEST(ZenityArguments, ArgumentVector) {
    dialogs::OpenRequest r;
    r.title = "Open";
    r.start_folder = fs::path("/data/run; rm -rf x");
    // A bar separates a filter's name from its patterns in zenity's syntax, so a bar inside the
    // name becomes a slash. Letters are spelled in both cases and digits stay single, as in m4t.
    r.filters = {{"Data | all", {"csv", "ld"}}, {"MAT", {"m4t"}}};
    EXPECT_EQ(dialogs::zenity_open_arguments(r),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Open",
                                        "--filename=/data/run; rm -rf x/",
                                        "--file-filter=Data / all | *.[cC][sS][vV] *.[lL][dD]",
                                        "--file-filter=MAT | *.[mM]4[tT]"}));
}

// The start folder comes from the file already shown in the dialog, then from the session's own
// QXR file, and is left unset when neither is there.
TEST(OpenDialog, QxrMetadataDialog) {
    TempDir dir;
    opentest::write_text(dir / "a.qxr", "x");
    SessionData s;
    s.source = (dir / "a.qxr").string();
    EXPECT_EQ(qxr_metadata_request(fs::path("/shown/m.qxr"), &s).start_folder, fs::path("/shown"));
    EXPECT_EQ(qxr_metadata_request(std::nullopt, &s).start_folder, dir.path());
    EXPECT_FALSE(qxr_metadata_request(std::nullopt, nullptr).start_folder);
    EXPECT_EQ(qxr_metadata_request(std::nullopt, nullptr).filters,
              std::vector<dialogs::FileFilter>{qxr_dialog_filter()});
}
