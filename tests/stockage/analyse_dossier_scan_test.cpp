/*
 * Checks how a folder of recordings and videos is dated, paired, listed as rows and renamed, using
 * real files in temporary folders. Helpers write small videos with a chosen GPS payload, header
 * creation time and length, and recordings with a chosen start, so each expected date follows from
 * the inputs. Scans run through the same state and message channel as the application, and run_job
 * drains that channel until the final result arrives. The renaming tests skip the scan: they fill
 * the analysis state by hand, act on it, then compare the disk, the state, the links file and the
 * calls made to a fake host.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/records_test_support.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/gps_telemetry_fixture.hpp"
#include "platform/core/dialogs.hpp"
#include "qxr/qxr.hpp"
#include "stockage/analyse_dossier.hpp"
#include "studio/gpmf_mp4.hpp"
#include "studio/gpmf_writer.hpp"
#include "tests/support/fixtures.hpp"
#include "vorl-gpmf/lib.hpp"

namespace fs = std::filesystem;
using gps_fixture::Fix;
using gps_fixture::gps_devc;
using records_test::TempDir;

namespace {

// Used in the row order and file name tests, where a start that is not an ordinary number must
// still give a defined outcome.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2024-05-17T10:00:00Z.
constexpr double kMorning = 1715940000.0;

// A telemetry-only MP4 of one sample of `duration_ms`, with the movie header's creation time
// patched to `creation` (Unix seconds; 0 leaves it unset).
void write_video(const fs::path& path, const GpmfBytes& payload, std::uint32_t duration_ms,
                 std::int64_t creation) {
    // The whole payload is one telemetry sample, so its duration is also the length of the video:
    // 1000 gives an end exactly one second after the start.
    const std::vector<GpmfTrackSample> samples{{payload, duration_ms}};
    auto bytes = build_gpmf_mp4(samples, 1000);
    // ASSERT macros need a function returning void, and a failure leaves this helper alone: the
    // calling test goes on with the file absent or incomplete.
    ASSERT_TRUE(bytes) << bytes.error();
    if (creation != 0) {
        // The header box is found by its four-letter type, taking the first match in the bytes.
        // Nothing is inserted or removed, so box sizes and sample offsets stay valid after the
        // patch.
        const std::string_view tag = "mvhd";
        const auto it = std::search(bytes->begin(), bytes->end(), tag.begin(), tag.end());
        ASSERT_NE(it, bytes->end());
        // The match points at the type itself: 4 bytes of type, then 4 of version and flags, lead
        // to the creation time, which is 32 bits wide in version 0.
        const std::size_t at = static_cast<std::size_t>(it - bytes->begin()) + 8;  // version 0
        // MP4 dates count from 1904, which is 2082844800 seconds before the Unix epoch. The sum
        // must stay below 2^32: 1000000000 becomes 3082844800, which fits.
        const auto since_1904 = static_cast<std::uint32_t>(creation + 2082844800);
        // MP4 integers are big-endian, so the shifts go 24, 16, 8, 0 and the highest byte is
        // written first.
        for (int i = 0; i < 4; ++i)
            (*bytes)[at + i] = static_cast<std::uint8_t>(since_1904 >> (24 - 8 * i));
    }
    ASSERT_TRUE(replace_file(path, std::span<const std::uint8_t>(*bytes)));
}

// The payload has one GPS5 sample without a fix, so GPS gives no date and the start comes from the
// header's creation time. The end is that start plus the duration.
void write_camera_video(const fs::path& path, std::int64_t creation, std::uint32_t duration_ms) {
    write_video(path, gps_devc({{0.0, 0}}, false), duration_ms, creation);
}

// A recording from `start` for `length` seconds (no UTC when `start` is absent).
void write_recording(const fs::path& path, std::optional<double> start, double length) {
    // Three samples at 0, half and full length are enough to fix the time span: with a start S,
    // the recording runs from S to S + length. Without a start the file is still valid, but cannot
    // be placed in time.
    SessionData s;
    s.source = "test";
    s.epoch_utc = start;
    s.time = {0.0, length / 2, length};
    Channel c;
    c.name = "speed";
    c.values = {1.0, 2.0, 3.0};
    s.channels.push_back(std::move(c));
    ASSERT_TRUE(write_qxr(path, s, std::nullopt, {}, std::nullopt, std::nullopt));
}

// Sets access and modification time to the same instant. Call it after the last write to the file,
// since a later write would move the modification time again. Seconds may be negative, for dates
// before 1970.
void set_mtime(const fs::path& path, std::int64_t sec, long nsec) {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Unlike the shell command, this puts one byte of content in the file. That is enough where names
// and file types matter, but such a file cannot be read as a recording or video.
void touch(const fs::path& path) { records_test::write_text(path, "x"); }

// What a listener got from one job: the progress messages in order of arrival, and the result
// carried by the final message.
struct Scan {
    Correspondances result;
    std::vector<AnalysisProgress> progress;
};

// Runs a job to its end through the channel, as the window would hear it.
Scan run_job(const fs::path& folder) {
    // The state owns the receiving end of the channel, so it must outlive the loop below.
    FolderAnalysisState state;
    spawn_folder_analysis(state, folder);
    Scan out;
    // The loop ends on the final message, or when recv gives nothing more, in which case the
    // result keeps its default value.
    while (auto m = state.receiver->recv()) {
        if (auto* p = std::get_if<AnalysisProgress>(&*m)) {
            out.progress.push_back(*p);
        } else {
            // A message that is not progress must be AnalysisDone; std::get throws on any other
            // alternative, which fails the test.
            out.result = std::get<AnalysisDone>(*m).result;
            break;
        }
    }
    return out;
}

// Keeps the order of the elements, so comparing with a literal list checks the sorting as well as
// the content.
std::vector<std::string> names(const std::vector<ElementDossier>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(e.fichier);
    return out;
}

}  // namespace

TEST(FolderScan, FileKindsAndListing) {
    struct Case {
        const char* name;
        bool recording, video;
    };
    // The extension decides, in any case. A name such as ".qxr" is a hidden file without extension
    // for std::filesystem, and "run1.qxr.bak" has the extension ".bak", so neither counts. The
    // name with the byte 0xFF is not valid UTF-8 and must be refused without an exception.
    const Case cases[] = {
        {"RUN1.QXR", true, false}, {"run1.qxr.bak", false, false}, {".qxr", false, false},
        {"clip.MOV", false, true}, {"pano.360", false, true},      {"clip.avi", false, false},
        {"a.Mp4", false, true},    {"qxr", false, false},          {"run.", false, false},
        {"..", false, false},      {"x.q\xFFr", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These paths are not created by the test: the answer depends on the name, and the kind of
        // file on disk is left to folder_regular_files.
        EXPECT_EQ(is_recording_file(fs::path("/d") / c.name), c.recording);
        EXPECT_EQ(is_video_file(fs::path("/d") / c.name), c.video);
    }

    // A folder named like a recording and a link to a folder are left out; a link to a video
    // counts.
    TempDir dir;
    touch(dir / "b.mp4");
    touch(dir / "B.qxr");
    fs::create_directory(dir / "x.qxr");
    fs::create_symlink(dir / "b.mp4", dir / "link.mp4");
    fs::create_directory_symlink(dir / "x.qxr", dir / "dirlink.mp4");
    fs::create_symlink(dir / "gone.mp4", dir / "dangling.mp4");
    // A pipe with a video's name must stay out of the list, because opening a pipe for reading
    // normally blocks until a writer appears and would hang the scan.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    auto files = folder_regular_files(dir.path());
    // Directory iteration has no set order, so the list is sorted before the comparison. "B.qxr"
    // comes first because capitals have lower byte values.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{dir / "B.qxr", dir / "b.mp4", dir / "link.mp4"}));
    // A folder that cannot be listed gives an empty list, not an exception.
    EXPECT_TRUE(folder_regular_files(dir / "missing").empty());
}

TEST(FolderScan, VideoDatingOrder) {
    TempDir dir;
    struct Case {
        const char* name;
        GpmfBytes payload;
        std::int64_t creation;
        std::optional<double> start;
        std::optional<SourceHeure> heure;
    };
    // Ten minutes and a quarter second after the camera clock used below, so a start taken from
    // the wrong source is far outside the tolerance.
    const double gps_utc = kMorning + 600.25;
    // Ten GPS9 samples in a one-second telemetry sample: sample k is at k / 10 s.
    auto ten = [&](std::uint16_t fix_from, double utc_of_first_fixed) {
        // Samples before fix_from get fix 1, the others fix 3. With fix_from 4, sample 4 holds the
        // given UTC and lies 0.4 s into the video, so the video starts at that UTC minus 0.4. The
        // subtraction k - fix_from is done in int, so it goes negative for the earlier samples
        // without wrapping.
        std::vector<Fix> f;
        for (int k = 0; k < 10; ++k)
            f.push_back({utc_of_first_fixed + (k - fix_from) * 0.1,
                         static_cast<std::uint16_t>(k >= fix_from ? 3 : 1)});
        return f;
    };
    const std::int64_t camera = static_cast<std::int64_t>(kMorning);
    // The order is GPS, then camera clock, then file date. Fix 2 already counts as fixed: in the
    // "first_early" case the sample dated 9e8 is chosen, its date is refused, and the good sample
    // after it is not tried. A creation time of exactly 1000000000 is refused like 0, which marks
    // the lower bound as exclusive.
    const Case cases[] = {
        {"gps9_fix3.mp4", gps_devc(ten(0, gps_utc), true), camera, gps_utc, SourceHeure::gps},
        {"gps9_late_fix.mp4", gps_devc(ten(4, gps_utc), true), camera, gps_utc - 0.4,
         SourceHeure::gps},
        {"gps9_no_fix.mp4", gps_devc({{gps_utc, 1}, {gps_utc + 0.5, 0}}, true), camera,
         static_cast<double>(camera), SourceHeure::camera},
        // Only the first fixed sample counts, even when its date is not usable.
        {"gps9_first_early.mp4", gps_devc({{9e8, 2}, {gps_utc, 3}}, true), camera,
         static_cast<double>(camera), SourceHeure::camera},
        {"gps5_only.mp4", gps_devc({{0, 0}, {0, 0}}, false), camera, static_cast<double>(camera),
         SourceHeure::camera},
        {"creation_1e9.mp4", gps_devc({{0, 0}}, false), 1'000'000'000, std::nullopt,
         SourceHeure::fichier},
        {"creation_0.mp4", gps_devc({{0, 0}}, false), 0, std::nullopt, SourceHeure::fichier},
    };
    // One hour after the camera clock, plus half a second set below, so a file date cannot be
    // mistaken for a camera date and the loss of the fraction would show.
    const std::int64_t mtime = static_cast<std::int64_t>(kMorning) + 3600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_video(dir / c.name, c.payload, 1000, c.creation);
        set_mtime(dir / c.name, mtime, 500'000'000);
        const ElementDossier e = date_video_file(dir / c.name);
        EXPECT_EQ(e.fichier, c.name);
        EXPECT_EQ(e.heure, c.heure);
        EXPECT_FALSE(e.erreur);
        // Both ends must be present before they are dereferenced below; a dated video has a start
        // and an end together.
        ASSERT_TRUE(e.debut_utc && e.fin_utc);
        if (c.start) {
            EXPECT_NEAR(*e.debut_utc, *c.start, 1e-4);
            // Doubles near 1.7e9 are about 2.4e-7 apart, so a tolerance of 1e-9 asks for the exact
            // value of start plus duration.
            EXPECT_NEAR(*e.fin_utc, *e.debut_utc + 1.0, 1e-9);
        } else {
            // The file date is the end.
            EXPECT_NEAR(*e.fin_utc, mtime + 0.5, 1e-6);
            // The video lasts one second and the file date is its end: mtime + 0.5 - 1.0 = mtime -
            // 0.5.
            EXPECT_NEAR(*e.debut_utc, mtime - 0.5, 1e-6);
        }
    }

    // No GPS, no camera clock and a file date before 1970: undated, without error.
    write_video(dir / "old.mp4", gps_devc({{0, 0}}, false), 1000, 0);
    // With the other two sources ruled out, the file date is the last resort, and ten seconds
    // before the epoch is not accepted. The video is then undated, which is not the same as
    // unreadable.
    set_mtime(dir / "old.mp4", -10, 0);
    const ElementDossier old = date_video_file(dir / "old.mp4");
    EXPECT_FALSE(old.debut_utc || old.fin_utc || old.heure || old.erreur);

    records_test::write_text(dir / "text.mp4", "no");
    const ElementDossier bad = date_video_file(dir / "text.mp4");
    // An unreadable file gets an error text and no date at all, even though its file date could
    // have been used.
    EXPECT_EQ(bad.erreur, "not an MP4/MOV file");
    EXPECT_FALSE(bad.debut_utc || bad.fin_utc || bad.heure);
}

TEST(FolderScan, RealVideos) {
    const fs::path fixtures = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf";
    SKIP_WITHOUT_FIXTURE(fixtures / "max-heromode.mp4");
    // GPS5 only, creation 2019-11-18 15:45:32.
    const ElementDossier max = date_video_file(fixtures / "max-heromode.mp4");
    EXPECT_EQ(max.heure, SourceHeure::camera);
    // Whole seconds of this size are exact in a double, so plain equality is right here.
    EXPECT_EQ(max.debut_utc, 1574091932.0);
    ASSERT_TRUE(max.fin_utc);
    EXPECT_GT(*max.fin_utc, 1574091932.0);

    // hero11.raw as one telemetry sample: GPS9 sample 10 is 2022-09-20T13:29:37.898Z with fix 3,
    // at 10 samples a second.
    TempDir dir;
    auto raw = read_file(fixtures / "hero11.raw");
    ASSERT_TRUE(raw);
    // The creation time is left unset, so the start cannot come from the camera clock. The 11000
    // ms give the 11.0 s between start and end checked at the close of the test.
    write_video(dir / "hero11.mp4", *raw, 11000, 0);
    const ElementDossier hero = date_video_file(dir / "hero11.mp4");
    EXPECT_EQ(hero.heure, SourceHeure::gps);
    ASSERT_TRUE(hero.debut_utc);
    // The reader's facts: sample 10's date and fix; the start is the first fixed sample's UTC
    // minus its time in the video (the payloads' own time stamps, some 998 s into the video).
    auto telemetry = gpmf_read_file(dir / "hero11.mp4");
    ASSERT_TRUE(telemetry);
    // The series is looked up by key because a file can hold several telemetry streams and their
    // order is not assumed.
    const auto gps9 = std::find_if(telemetry->series.begin(), telemetry->series.end(),
                                   [](const GpmfSeries& s) { return s.key == FourCc("GPS9"); });
    ASSERT_NE(gps9, telemetry->series.end());
    const auto samples = gpmf_gps_samples(*gps9);
    ASSERT_GT(samples.size(), 10u);
    ASSERT_TRUE(samples[10].utc);
    EXPECT_NEAR(*samples[10].utc, 1663680577.898, 2e-3);
    EXPECT_EQ(samples[10].fix, 3);
    // Repeats the dating rule on the raw samples: the first one with fix 2 or more and a UTC. The
    // start computed from it must then equal the dated start to the last bit.
    const auto fixed = std::find_if(samples.begin(), samples.end(),
                                    [](const GpsSample& g) { return g.fix >= 2 && g.utc; });
    ASSERT_NE(fixed, samples.end());
    EXPECT_EQ(*hero.debut_utc, *fixed->utc - fixed->time);
    // Loose bounds that do not depend on the reader: sample 10 lies some 998 s into the payload's
    // own time, so the start is near 1663680577.898 - 998, about 1663679580.
    EXPECT_GT(*hero.debut_utc, 1663679000.0);
    EXPECT_LT(*hero.debut_utc, 1663680577.898);
    EXPECT_EQ(*hero.fin_utc, *hero.debut_utc + 11.0);
}

TEST(FolderScan, PairingAndProgress) {
    TempDir dir;
    // Videos: V1 10:20:00–10:25:00, V2 10:26:40–10:27:40, V3 10:30–10:31, V4 11:00–11:01.
    write_camera_video(dir / "V1.mp4", static_cast<std::int64_t>(kMorning) + 1200, 300000);
    write_camera_video(dir / "V2.MOV", static_cast<std::int64_t>(kMorning) + 1600, 60000);
    write_camera_video(dir / "V3.360", static_cast<std::int64_t>(kMorning) + 1800, 60000);
    write_camera_video(dir / "V4.mp4", static_cast<std::int64_t>(kMorning) + 3600, 60000);
    // Recordings: touching V1 only, overlapping V1 by 1 ms, a long one over V1 to V3, one
    // without UTC, one unreadable.
    write_recording(dir / "a_touch.qxr", kMorning + 900, 300.0);
    // One millisecond longer than the recording above: its end falls at 1200.001 s after kMorning,
    // just inside V1, which starts at 1200.
    write_recording(dir / "b_overlap.qxr", kMorning + 900, 300.001);
    write_recording(dir / "c_long.QXR", kMorning + 1000, 1000.0);
    // Without a UTC start its length places it nowhere, so it must get no link however long it is.
    write_recording(dir / "d_no_utc.qxr", std::nullopt, 1500.0);
    records_test::write_text(dir / "e_broken.qxr", "nope");
    touch(dir / "notes.txt");

    const Scan scan = run_job(dir.path());
    const Correspondances& c = scan.result;
    EXPECT_EQ(c.format, 1u);
    EXPECT_EQ(names(c.qxr), (std::vector<std::string>{"a_touch.qxr", "b_overlap.qxr", "c_long.QXR",
                                                      "d_no_utc.qxr", "e_broken.qxr"}));
    // Raw byte order: capitals first.
    EXPECT_EQ(names(c.videos), (std::vector<std::string>{"V1.mp4", "V2.MOV", "V3.360", "V4.mp4"}));
    // In seconds after kMorning, V1 is 1200 to 1500, V2 1600 to 1660, V3 1800 to 1860. The
    // recording ending at exactly 1200 gets no link, since a shared end point is not an overlap;
    // the one from 1000 to 2000 covers all three. V4 starts at 3600 and stays alone. Links follow
    // the recordings' order, then the videos'.
    EXPECT_EQ(c.liens, (std::vector<Lien>{{"b_overlap.qxr", "V1.mp4"},
                                          {"c_long.QXR", "V1.mp4"},
                                          {"c_long.QXR", "V2.MOV"},
                                          {"c_long.QXR", "V3.360"}}));
    EXPECT_EQ(c.qxr[0].debut_utc, kMorning + 900);
    EXPECT_EQ(c.qxr[0].fin_utc, kMorning + 1200.0);
    EXPECT_FALSE(c.qxr[3].debut_utc || c.qxr[3].fin_utc || c.qxr[3].erreur);
    // A recording that cannot be read stays in the list with its error, so the user can see it,
    // and does not stop the scan.
    EXPECT_TRUE(c.qxr[4].erreur);
    for (const auto& e : c.qxr) EXPECT_FALSE(e.heure);

    // Five recordings and four videos make nine steps; "notes.txt" is neither and is not counted.
    // The unreadable recording counts as a step too, so the count still reaches the total.
    ASSERT_EQ(scan.progress.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(scan.progress[i].done, i + 1);
        EXPECT_EQ(scan.progress[i].total, 9u);
    }

    // The long recording shows three rows and no lone row; the others are lone.
    const auto rows = analysis_rows(c);
    // Index 2 is "c_long.QXR" in the sorted list of recordings. A row without a recording has an
    // empty index, which never equals 2.
    std::size_t long_rows = 0;
    for (const AnalysisRow& r : rows)
        if (r.recording_index == 2u) {
            EXPECT_TRUE(r.video_index);
            ++long_rows;
        }
    EXPECT_EQ(long_rows, 3u);
    EXPECT_EQ(rows.size(), 4u + 3u + 1u);  // 4 links, lone a, d, e; lone V4
}

TEST(FolderScan, EmptyOrMissingFolderGivesOnlyDone) {
    TempDir dir;
    // A missing folder behaves as an empty one: the job still sends its final message, so a
    // listener is not left waiting.
    for (const fs::path& folder : {dir.path(), dir / "missing"}) {
        SCOPED_TRACE(folder.string());
        const Scan scan = run_job(folder);
        EXPECT_TRUE(scan.progress.empty());
        EXPECT_EQ(scan.result, Correspondances{});
    }
}

TEST(FolderScan, SpawnResetsStateAndPickerStartFolder) {
    TempDir dir;
    fs::create_directory(dir / "runs");
    FolderAnalysisState state;
    // Leftovers of an earlier analysis, which a new job must clear before its first message
    // arrives.
    state.result = Correspondances{};
    state.message = "old";
    state.done_count = 3;
    state.total_count = 5;
    spawn_folder_analysis(state, dir / "runs");
    EXPECT_EQ(state.folder, dir / "runs");
    // Nothing has been received from the channel here, so the result is still empty however far
    // the job has got.
    EXPECT_FALSE(state.result || state.message);
    EXPECT_EQ(state.done_count + state.total_count, 0u);
    ASSERT_TRUE(state.receiver);

    struct Case {
        const char* name;
        std::optional<fs::path> folder, data_file;
        std::optional<fs::path> expected_start;
    };
    // The last analysed folder wins over the folder of the open data file. A candidate that does
    // not exist, or is a file, gives no start folder: in the fourth case the parent of "x" is
    // "run.qxr", a plain file.
    const Case cases[] = {
        {"last folder first", dir / "runs", dir / "x" / "run.qxr", dir / "runs"},
        {"data file's folder", std::nullopt, dir / "runs" / "run.qxr", dir / "runs"},
        {"missing folder", dir / "gone", std::nullopt, std::nullopt},
        {"file, not folder", std::nullopt, dir / "runs" / "run.qxr" / "x", std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the request is built, so that the fourth case meets a real file where
        // a folder is needed.
        records_test::write_text(dir / "runs" / "run.qxr", "x");
        FolderAnalysisState s;
        s.folder = c.folder;
        const dialogs::OpenRequest request = analysis_folder_request(s, c.data_file);
        EXPECT_TRUE(request.folder);
        EXPECT_EQ(request.start_folder, c.expected_start);
        // Building the request neither starts a job nor changes the folder; that waits until the
        // user has chosen.
        EXPECT_FALSE(s.receiver);
        EXPECT_EQ(s.folder, c.folder);
    }

    FolderAnalysisState s;
    const dialogs::OpenRequest request = analysis_folder_request(s, std::nullopt);
    spawn_folder_analysis(s, dir / "runs");
    EXPECT_EQ(s.folder, dir / "runs");
    ASSERT_TRUE(s.receiver);
    const auto args = dialogs::zenity_open_arguments(request);
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[1], "--file-selection");
    EXPECT_EQ(args[2], "--directory");
}

TEST(AnalysisRows, OrderUnderTotalOrder) {
    // The end is one second after the start, or absent with it, so an element is either fully
    // dated or undated.
    auto el = [](const char* n, std::optional<double> start) {
        return ElementDossier{n, start, start ? std::optional<double>(*start + 1) : std::nullopt,
                              std::nullopt, std::nullopt};
    };
    using Row = AnalysisRow;
    struct Case {
        const char* name;
        std::vector<ElementDossier> qxr, videos;
        std::vector<Lien> liens;
        std::vector<Row> expected;
    };
    // A row is a recording index and a video index, either of which may be empty. Rows sort by the
    // recording's start, or the video's for a lone video, with undated rows last; ties go by video
    // start. Equal rows keep links first, then lone recordings, then lone videos. NaN needs a
    // total order, since plain < on NaN is not a valid ordering for a sort. In the last case the
    // link takes the first "r", start 1, so the second "r", start 0, is a lone row ahead of it.
    const Case cases[] = {
        {"lone recording without start goes last",
         {el("r0", std::nullopt), el("r1", 50)},
         {el("v0", 10)},
         {},
         {{std::nullopt, 0}, {1, std::nullopt}, {0, std::nullopt}}},
        {"same recording start ordered by video start",
         {el("r0", 0)},
         {el("v0", 30), el("v1", 20)},
         {{"r0", "v0"}, {"r0", "v1"}},
         {{0, 1}, {0, 0}}},
        {"equal keys keep link, lone recording, lone video",
         {el("r0", std::nullopt), el("r1", std::nullopt)},
         {el("v0", std::nullopt), el("v1", std::nullopt)},
         {{"r0", "v0"}},
         {{0, 0}, {1, std::nullopt}, {std::nullopt, 1}}},
        {"-0 before +0, +inf before NaN, -NaN first",
         {el("pnan", kNaN), el("inf", kInf), el("p0", 0.0), el("m0", -0.0), el("mnan", -kNaN)},
         {},
         {},
         {{4, std::nullopt},
          {3, std::nullopt},
          {2, std::nullopt},
          {1, std::nullopt},
          {0, std::nullopt}}},
        {"links with unknown names give no row; first of duplicate names kept",
         {el("r", 1), el("r", 0)},
         {el("v", 2)},
         {{"r", "v"}, {"R", "v"}, {"r", "missing"}},
         {{1, std::nullopt}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Correspondances corr{1, c.qxr, c.videos, c.liens};
        EXPECT_EQ(analysis_rows(corr), c.expected);
    }
}

// ---- Renaming ----------------------------------------------------------------------------------

TEST(Rename, DatedFileName) {
    // The time is UTC and rounded down: 1715953509 is 13509 s after 10:00:00, so 13:45:09, and
    // .999 does not reach the next second. Rounding down also holds below zero, where -0.5 falls
    // in the last second of 1969. NaN gives the epoch, while infinities and values beyond the
    // calendar give no name.
    const struct {
        double instant;
        std::optional<std::string> expected;
    } cases[] = {
        {1715953509.6, "2024-05-17_13h45m09"},
        {1715953509.999, "2024-05-17_13h45m09"},
        {0.0, "1970-01-01_00h00m00"},
        {kNaN, "1970-01-01_00h00m00"},
        {-0.5, "1969-12-31_23h59m59"},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant);
        EXPECT_EQ(dated_file_name(c.instant), c.expected);
    }
}

namespace {

// Sorted, because directory iteration has no set order. Subfolders are not entered, and a missing
// folder throws.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Rename, CompanionsAndCollisions) {
    // "before" and "after" are the full folder listings, so a file lost or left over fails the
    // case as surely as a wrong name. "stem" is the wanted name without extension; "result" is the
    // name really given to the main file.
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::string file;
        std::string stem;
        bool companions;
        std::string result;
        std::vector<std::string> after;
    };
    // A companion shares the video's stem, or for a GX name the matching GL stem: GX010042 goes
    // with GL010042. A thumbnail keeps its extension as spelled, while the view file follows the
    // full video name and gets its suffix in lower case. A taken main name gets _2, then _3, and
    // companions use that final stem; a companion whose own target is taken stays where it is.
    const Case cases[] = {
        {"GoPro pair with its low-resolution stem and view file",
         {"GX010042.MP4", "GX010042.THM", "GL010042.LRV", "GX010042.mp4.OSTRALE.JSON",
          "GX010042.MP4.ostrale.json.bak", "GX010043.THM"},
         "GX010042.MP4",
         "run1",
         true,
         "run1.MP4",
         {"GX010042.MP4.ostrale.json.bak", "GX010043.THM", "run1.LRV", "run1.MP4",
          "run1.MP4.ostrale.json", "run1.THM"}},
        {"companions matched in any case",
         {"GX010042.MP4", "gx010042.thm"},
         "GX010042.MP4",
         "run1",
         true,
         "run1.MP4",
         {"run1.MP4", "run1.thm"}},
        {"no GL stem for GOPR names",
         {"GOPR0042.MP4", "GOPR0042.THM", "GOPR0042.LRV", "GLPR0042.LRV", "GL0042.LRV"},
         "GOPR0042.MP4",
         "run1",
         true,
         "run1.MP4",
         {"GL0042.LRV", "GLPR0042.LRV", "run1.LRV", "run1.MP4", "run1.THM"}},
        {"collision takes _2 and the companions follow",
         {"GX010042.MP4", "GX010042.THM", "run1.MP4"},
         "GX010042.MP4",
         "run1",
         true,
         "run1_2.MP4",
         {"run1.MP4", "run1_2.MP4", "run1_2.THM"}},
        {"collision takes _3",
         {"GX010042.MP4", "run1.MP4", "run1_2.MP4"},
         "GX010042.MP4",
         "run1",
         true,
         "run1_3.MP4",
         {"run1.MP4", "run1_2.MP4", "run1_3.MP4"}},
        {"a companion whose name is taken stays; two to one name: one moves, none lost",
         {"GX010042.MP4", "GX010042.THM", "run1.THM", "GX010042.LRV", "GL010042.LRV"},
         "GX010042.MP4",
         "run1",
         true,
         "run1.MP4",
         {"GX010042.THM", "run1.LRV", "run1.MP4", "run1.THM", "x.LRV"}},
        {"recording without companions",
         {"a.qxr", "a.THM"},
         "a.qxr",
         "b",
         false,
         "b.qxr",
         {"a.THM", "b.qxr"}},
        {"same stem: nothing done",
         {"run1.MP4", "run1.THM"},
         "run1.MP4",
         "run1",
         true,
         "run1.MP4",
         {"run1.MP4", "run1.THM"}},
        {"name without extension", {"clip"}, "clip", "run1", false, "run1", {"run1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each file holds its original name as content, so after the renames the content still
        // tells where a file came from.
        for (const auto& n : c.before) records_test::write_text(dir / n, n);
        auto r = rename_pair_files(dir.path(), c.file, c.stem, c.companions);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.result);
        auto after = folder_names(dir.path());
        // The one of two low-resolution files left behind keeps its own name.
        for (auto& n : after)
            if (n == "GX010042.LRV" || n == "GL010042.LRV") n = "x.LRV";
        // Which low-resolution file moves may depend on listing order, so the one left behind was
        // given a neutral name above, and the list has to be sorted again.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.after);
        // A file that existed keeps its content: nothing was replaced.
        for (const auto& n : c.before)
            if (fs::exists(dir / n) && n != c.file) {
                // In the collision cases this catches an overwrite: "run1.MP4" must still contain
                // "run1.MP4", not the name of the renamed video.
                auto text = read_file(dir / n);
                ASSERT_TRUE(text);
                EXPECT_EQ(std::string(text->begin(), text->end()), n);
            }
    }
}

TEST(Rename, FileInUseTexts) {
    TempDir dir;
    // Source gone, or target folder gone: the system's reason after the fixed text.
    test_texts::expect_texts(
        [&] { return rename_pair_files(dir.path(), "GX010042.MP4", "run1", true).error(); },
        "\xC2\xAB GX010042.MP4 \xC2\xBB non renomm\xC3\xA9 (fichier ouvert ?) : " +
            system_error_text(ENOENT),
        "\xE2\x80\x9CGX010042.MP4\xE2\x80\x9D not renamed (file in use?): " +
            system_error_text(ENOENT));
    // The result converts to false on failure, with no exception even when the folder itself is
    // missing.
    EXPECT_FALSE(rename_pair_files(dir / "missing", "a.mp4", "b", false));
}

namespace {

// Stands in for the application: it holds the open files and logs the setters in order. The
// setters also update the stored path, so a second action sees the file under its new name.
struct FakeHost final : RenameHost {
    std::optional<fs::path> data, video;
    std::vector<std::string> calls;
    std::optional<fs::path> open_data_file() const override { return data; }
    void set_open_data_file(const std::string& p) override {
        data = p;
        calls.push_back("data " + p);
    }
    void set_last_file(const std::string& p) override { calls.push_back("last " + p); }
    void save_prefs() override { calls.push_back("save"); }
    std::optional<fs::path> open_video() const override { return video; }
    void set_open_video(const std::string& p) override {
        video = p;
        calls.push_back("video " + p);
    }
    void reset_video_marker() override { calls.push_back("marker"); }
};

// Gives an empty string when the links file cannot be read, so a search for an expected name then
// fails.
std::string links_text(const fs::path& folder) {
    auto bytes = read_file(folder / "correspondances.ostrale.json");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A folder with run1.qxr (from 13:45:09.6) linked to GX010042.MP4 and its companions, and the
// state of its analysis.
struct PairFolder {
    // The temporary folder is declared before the state, so it is destroyed after it.
    TempDir dir;
    FolderAnalysisState state;
    PairFolder() {
        for (const char* n : {"run1.qxr", "GX010042.MP4", "GX010042.THM", "GL010042.LRV",
                              "GX010042.MP4.ostrale.json"})
            records_test::write_text(dir / n, n);
        Correspondances c;
        // 13:45:09.6 UTC; the dated name built from it is "2024-05-17_13h45m09".
        c.qxr.push_back({"run1.qxr", 1715953509.6, 1715954000.0, std::nullopt, std::nullopt});
        c.videos.push_back(
            {"GX010042.MP4", 1715953600.0, 1715953700.0, SourceHeure::gps, std::nullopt});
        // Listed in the state but not created on disk, so a test that renames it must write it
        // first.
        c.videos.push_back({"lone.mp4", 1715960000.0, 1715960100.0, std::nullopt, std::nullopt});
        c.liens.push_back({"run1.qxr", "GX010042.MP4"});
        state.folder = dir.path();
        state.result = c;
    }
};

}  // namespace

TEST(Rename, SameNameOnAPair) {
    // LANG is a global that selects the language of the texts; 1 gives the English ones and stays
    // set after the test.
    LANG = 1;
    PairFolder f;
    FakeHost host;
    host.video = f.dir / "GX010042.MP4";
    host.data = f.dir / "run1.qxr";
    // The action names its row by recording index and video index. In this mode the video takes
    // the recording's stem and the recording keeps its name, so the open data file needs no
    // update.
    apply_rename_action(f.state, {0, 0, RenameMode::SameName}, host);
    EXPECT_EQ(folder_names(f.dir.path()),
              (std::vector<std::string>{"correspondances.ostrale.json", "run1.LRV", "run1.MP4",
                                        "run1.MP4.ostrale.json", "run1.THM", "run1.qxr"}));
    EXPECT_EQ(f.state.message, "GX010042.MP4 \xE2\x86\x92 run1.MP4");
    EXPECT_FALSE(f.state.message_is_error);
    EXPECT_EQ(f.state.result->videos[0].fichier, "run1.MP4");
    EXPECT_EQ(f.state.result->liens[0], (Lien{"run1.qxr", "run1.MP4"}));
    EXPECT_EQ(f.state.result->videos[0].heure, SourceHeure::gps);
    const std::string links = links_text(f.dir.path());
    EXPECT_NE(links.find("      \"video\": \"run1.MP4\"\n"), std::string::npos) << links;
    // The old name must be gone from the whole file: it occurs both in the list of videos and in
    // the link, and a link to a name no longer listed would give no row.
    EXPECT_EQ(links.find("GX010042"), std::string::npos);
    // The host learns the new video path first, then has its marker reset. There is no "data" call
    // although the recording is open, as its name did not change.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"video " + (f.dir / "run1.MP4").string(), "marker"}));

    // Again: nothing to change, the links file is still rewritten.
    fs::remove(f.dir / "correspondances.ostrale.json");
    // The log is emptied so that the check below sees the second action alone, which must not
    // touch the host.
    host.calls.clear();
    test_texts::expect_texts(
        [&] {
            apply_rename_action(f.state, {0, 0, RenameMode::SameName}, host);
            return *f.state.message;
        },
        "D\xC3\xA9j\xC3\xA0 \xC3\xA0 ce nom.", "Already named so.");
    EXPECT_TRUE(fs::exists(f.dir / "correspondances.ostrale.json"));
    EXPECT_TRUE(host.calls.empty());

    // No recording: nothing happens.
    f.state.message.reset();
    // A lone video has no recording to take a name from, so the action returns without even a
    // message.
    apply_rename_action(f.state, {std::nullopt, 1, RenameMode::SameName}, host);
    EXPECT_FALSE(f.state.message);
}

TEST(Rename, DatedNameFollowsTheOpenFile) {
    PairFolder f;
    FakeHost host;
    // Another spelling of the same file (a "." step) still names it.
    host.data = f.dir / "." / "run1.qxr";
    // The pair takes one stem from the recording's start, 13:45:09, not from the video's,
    // 13:46:40, so the two files still match by name.
    apply_rename_action(f.state, {0, 0, RenameMode::DatedName}, host);
    const std::string stem = "2024-05-17_13h45m09";
    EXPECT_EQ(
        folder_names(f.dir.path()),
        (std::vector<std::string>{stem + ".LRV", stem + ".MP4", stem + ".MP4.ostrale.json",
                                  stem + ".THM", stem + ".qxr", "correspondances.ostrale.json"}));
    EXPECT_EQ(f.state.message, "run1.qxr \xE2\x86\x92 " + stem +
                                   ".qxr \xC2\xB7 GX010042.MP4 \xE2\x86\x92 " + stem + ".MP4");
    const std::string moved = (f.dir / (stem + ".qxr")).string();
    // The preferences are saved last, once the remembered file has its new path; saved earlier,
    // they would keep a name that no longer exists.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"data " + moved, "last " + moved, "save"}));
    EXPECT_EQ(f.state.result->liens[0], (Lien{stem + ".qxr", stem + ".MP4"}));

    // A lone video with a start: only it changes.
    records_test::write_text(f.dir / "lone.mp4", "x");
    apply_rename_action(f.state, {std::nullopt, 1, RenameMode::DatedName}, host);
    // Without a recording the video's own start is used: 1715960000 is 20000 s after 10:00:00, so
    // 15:33:20.
    EXPECT_EQ(f.state.result->videos[1].fichier, "2024-05-17_15h33m20.mp4");
    // A row without any start: nothing happens.
    f.state.result->videos[1].debut_utc.reset();
    // Cleared so that the absence of a message below proves that this action did nothing.
    f.state.message.reset();
    apply_rename_action(f.state, {std::nullopt, 1, RenameMode::DatedName}, host);
    EXPECT_FALSE(f.state.message);
}

TEST(Rename, VideoGoneStopsAfterTheRecording) {
    LANG = 1;
    PairFolder f;
    fs::remove(f.dir / "GX010042.MP4");
    FakeHost host;
    // The recording is renamed before the video, so the failure comes when half of the pair is
    // already done.
    apply_rename_action(f.state, {0, 0, RenameMode::DatedName}, host);
    const std::string stem = "2024-05-17_13h45m09";
    EXPECT_TRUE(f.state.message_is_error);
    EXPECT_EQ(f.state.message, "\xE2\x80\x9CGX010042.MP4\xE2\x80\x9D not renamed (file in use?): " +
                                   system_error_text(ENOENT));
    // The recording's rename stays done and is recorded; the companions kept their names.
    EXPECT_TRUE(fs::exists(f.dir / (stem + ".qxr")));
    EXPECT_TRUE(fs::exists(f.dir / "GX010042.THM"));
    // The state must follow the disk even after a failure: the recording under its new name, the
    // video under its old one. The links file checked below records the same.
    EXPECT_EQ(f.state.result->qxr[0].fichier, stem + ".qxr");
    EXPECT_EQ(f.state.result->videos[0].fichier, "GX010042.MP4");
    EXPECT_NE(links_text(f.dir.path()).find(stem + ".qxr"), std::string::npos);

    // A folder gone: the rename error wins over the write error.
    f.state.folder = f.dir / "missing";
    // With the folder missing, neither the rename nor the writing of the links file can succeed,
    // and one message has to be chosen.
    apply_rename_action(f.state, {0, 0, RenameMode::SameName}, host);
    EXPECT_TRUE(f.state.message_is_error);
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // prefix and leaves out the system's reason.
    EXPECT_EQ(f.state.message->rfind("\xE2\x80\x9CGX010042.MP4\xE2\x80\x9D not renamed", 0), 0u);
}

TEST(Rename, SameFileAsksTheFileSystemWhileBothExistElseComparesNormalPathsExactly) {
    TempDir d;
    const fs::path dir = d.path();
    // On a file system that ignores case, the second name opens the first file again, so one file
    // exists under both spellings.
    for (const char* n : {"A.qxr", "a.qxr"}) std::ofstream(dir / n) << n;
    // Asked of the file system, not assumed from the platform, since case handling can differ from
    // one mounted volume to another.
    const bool case_blind = fs::equivalent(dir / "A.qxr", dir / "a.qxr");
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {dir / "A.qxr", dir / "a.qxr", case_blind},
        {dir / "A.qxr", dir / "." / "A.qxr", true},
        {dir / "gone.qxr", dir / "x" / ".." / "gone.qxr", true},
        {dir / "gone.qxr", dir / "GONE.qxr", false},
        {dir / "A.qxr", dir / "gone.qxr", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.string() + " / " + c.b.string());
        // When either path is missing, the comparison is on the normalised text: "x/.." drops out
        // although "x" does not exist, and case counts even where the file system ignores it.
        EXPECT_EQ(same_file(c.a, c.b), c.same);
    }
}
