// The folder analysis window in the windowless harness: the job polled whether or not the window
// is open, the messages of a finished run, the column widths kept in the preferences, the folder
// dialog asked only when no folder is known, and renames that follow the open file exactly.
#include "stockage/ui/folder_analysis_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>
#include <thread>

#include "app/barre_menus.hpp"
#include "app/video_window_windows.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/stockage_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "video/ffmpeg.hpp"
#include "formats/open_file.hpp"
#include "platform/core/dialogs.hpp"
#include "workspace/prefs.hpp"
#include "qxr/qxr.hpp"
#include "stockage/time_labels.hpp"
#include "studio/gpmf_mp4.hpp"
#include "tests/support/ffmpeg_test_support.hpp"
#include "tests/support/gps_telemetry_fixture.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

// 2024-05-17T10:00:00Z.
constexpr double kMorning = 1715940000.0;

// A telemetry-only MP4 of `duration_ms` whose movie header says it was made at `creation`.
void write_camera_video(const fs::path& path, std::int64_t creation, std::uint32_t duration_ms) {
    const std::vector<GpmfTrackSample> samples{
        {gps_fixture::gps_devc({{0.0, 0}}, false), duration_ms}};
    auto bytes = build_gpmf_mp4(samples, 1000);
    ASSERT_TRUE(bytes) << bytes.error();
    const std::string_view tag = "mvhd";
    const auto it = std::search(bytes->begin(), bytes->end(), tag.begin(), tag.end());
    ASSERT_NE(it, bytes->end());
    const std::size_t at = static_cast<std::size_t>(it - bytes->begin()) + 8;
    const auto since_1904 = static_cast<std::uint32_t>(creation + 2082844800);
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<std::uint8_t>(since_1904 >> (24 - 8 * i));
    ASSERT_TRUE(replace_file(path, std::span<const std::uint8_t>(*bytes)));
}

// A recording from `start` for `length` seconds.
void write_recording(const fs::path& path, double start, double length) {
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

struct Harness {
    app_test::LangGuard lang;
    app_test::Folder profile;
    app_test::Folder files;
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app = std::make_unique<App>(app_test::start_in(profile));
    test_ui::HeadlessUi ui{{1400, 900}};
    Harness() {
        LANG = 1;
        ui.load_fonts(theme::fonts());
        app->native_dialogs = &dialogs;
    }
    FolderAnalysisState& st() { return app->folder_analysis; }
    void frames(int n) {
        ui.frames(n, [&] { folder_analysis_frame(*app); });
    }
    // Frames until the job has reported its result (bounded, in case it never does).
    void until_done() {
        for (int i = 0; i < 2000 && st().receiver; ++i) {
            frames(1);
            if (st().receiver) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(st().receiver);
        frames(2);
    }
    Prefs saved_prefs() {
        auto p = parse_prefs(profile.read("prefs.json"));
        return p ? *p : Prefs{};
    }
};

TEST(FolderAnalysisWindow, AFolderWithoutFilesWritesNoLinksFileAndShowsAnEmptyTable) {
    Harness h;
    h.files.write("notes.txt", "x");
    h.dialogs.answers.push_back(h.files.path());
    command("folder_analysis").act(*h.app);
    carry_out_requests(*h.app);
    ASSERT_EQ(h.dialogs.requests.size(), 1u);
    EXPECT_TRUE(h.dialogs.requests[0].folder);
    EXPECT_TRUE(h.st().window_open);
    h.until_done();
    EXPECT_EQ(h.st().message, "No QXR file or video in this folder.");
    EXPECT_FALSE(h.st().message_is_error);
    EXPECT_FALSE(fs::exists(h.files.path() / "correspondances.ostrale.json"));
    ASSERT_TRUE(h.st().result);
    EXPECT_TRUE(h.ui.drew_text("Recording (QXR)"));
    EXPECT_TRUE(h.ui.drew_text("Run again"));
    EXPECT_FALSE(h.ui.drew_text("Dated name"));
}

TEST(FolderAnalysisWindow, APairIsLinkedInTheLinksFileAndRenamedInOneClick) {
    Harness h;
    write_recording(h.files.path() / "run.qxr", kMorning, 600.0);
    write_camera_video(h.files.path() / "GX010001.MP4", static_cast<std::int64_t>(kMorning) + 60,
                       60000);
    spawn_folder_analysis(h.st(), h.files.path());
    h.st().window_open = true;
    h.until_done();
    EXPECT_EQ(h.st().message,
              "1 link(s) saved in correspondances.ostrale.json: opening one of these QXR files "
              "will offer its videos.");
    EXPECT_TRUE(fs::exists(h.files.path() / "correspondances.ostrale.json"));
    EXPECT_TRUE(h.ui.drew_text(utc_datetime_label(kMorning)));
    EXPECT_TRUE(h.ui.drew_text("GX010001.MP4"));
    ASSERT_TRUE(h.ui.drew_text("Same name"));
    h.ui.click(app_test::centre_of(h.ui, "Same name"), [&] { folder_analysis_frame(*h.app); });
    EXPECT_TRUE(fs::exists(h.files.path() / "run.MP4"));
    EXPECT_FALSE(fs::exists(h.files.path() / "GX010001.MP4"));
    EXPECT_EQ(h.st().message, "GX010001.MP4 \xE2\x86\x92 run.MP4");
    h.frames(2);
    // The pair now shares its stem: only the dated name is offered.
    EXPECT_FALSE(h.ui.drew_text("Same name"));
    EXPECT_TRUE(h.ui.drew_text("Dated name"));
    // Closing keeps the result; reopening from the menu asks for no folder.
    h.st().window_open = false;
    h.frames(1);
    command("folder_analysis").act(*h.app);
    EXPECT_TRUE(h.app->requests.empty());
    EXPECT_TRUE(h.dialogs.requests.empty());
    h.frames(2);
    EXPECT_TRUE(h.ui.drew_text("run.MP4"));
}

// Renaming the pair whose video the video window shows: the window follows the new name, and
// the video, decoded from the old name before, decodes again from the new one.
TEST(FolderAnalysisWindow, RenamingThePairOfTheOpenVideoKeepsItDecoding) {
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    Harness h;
    const fs::path qxr = h.files.path() / "run.qxr", old_video = h.files.path() / "GX010001.MP4";
    write_recording(qxr, kMorning, 600.0);
    // A real clip of a minute, made at 10:01 UTC: it pairs with the recording.
    fftest::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=10:duration=60", "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", "-metadata",
                        "creation_time=2024-05-17T10:01:00Z", old_video.string()});
    open_data_file(*h.app, qxr);
    ASSERT_TRUE(h.app->data.session) << h.app->file_error.value_or("");
    h.app->open_linked_video(TelemetryVideo{kMorning + 60.0, old_video, 0.0, false});
    ASSERT_TRUE(h.app->video);
    h.app->set_cursor_time(90.0);  // 30 s into the clip
    VideoWindow& w = *h.app->video;
    const auto decodes_from = [&](const fs::path& file) {
        for (int i = 0; i < 2000; ++i) {
            h.ui.frames(1, [&] {
                folder_analysis_frame(*h.app);
                video_window_frame(*h.app);
            });
            if (w.decoder && w.open_path == file && w.decoder->shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(decodes_from(old_video));

    spawn_folder_analysis(h.st(), h.files.path());
    h.st().window_open = true;
    h.until_done();
    ASSERT_TRUE(h.ui.drew_text("Same name"));
    h.ui.click(app_test::centre_of(h.ui, "Same name"), [&] { folder_analysis_frame(*h.app); });
    const fs::path new_video = h.files.path() / "run.MP4";
    ASSERT_TRUE(fs::exists(new_video));
    EXPECT_FALSE(fs::exists(old_video));
    ASSERT_TRUE(h.app->video);
    EXPECT_EQ(h.app->video->path, new_video);
    EXPECT_TRUE(decodes_from(new_video)) << h.app->video->open_error.value_or("");
    EXPECT_FALSE(h.app->video->open_error);
}

TEST(FolderAnalysisWindow, AJobThatCouldNotRunShowsItsErrorAndNoTable) {
    Harness h;
    auto [tx, rx] = make_channel<AnalysisMessage>();
    h.st().folder = h.files.path();
    h.st().receiver = std::move(rx);
    h.st().window_open = true;
    ASSERT_TRUE(tx.send(AnalysisProgress{2, 5}));
    h.frames(2);
    EXPECT_TRUE(h.ui.drew_text("Analysing: 2 / 5 files"));
    EXPECT_FALSE(h.ui.drew_text("Run again"));
    ASSERT_TRUE(tx.send(AnalysisDone{{}, std::string("Cannot start the folder analysis: x")}));
    h.frames(2);
    EXPECT_FALSE(h.st().receiver);
    EXPECT_EQ(h.st().message, "Cannot start the folder analysis: x");
    EXPECT_TRUE(h.st().message_is_error);
    EXPECT_FALSE(h.st().result);
    EXPECT_FALSE(h.ui.drew_text("Recording (QXR)"));
    EXPECT_FALSE(fs::exists(h.files.path() / "correspondances.ostrale.json"));
}

TEST(FolderAnalysisWindow, ColumnWidthsAreSavedOnlyPastHalfAPointAndOnceTheButtonIsUp) {
    Harness h;
    const std::array<float, 4> start{300.f, 300.f, 300.f, 300.f};
    struct Case {
        const char* name;
        std::array<float, 4> reported;
        bool held;
        bool saved;
    };
    const Case cases[] = {
        {"0.4 point", {300.4f, 300.f, 300.f, 300.f}, false, false},
        {"10 points held", {310.f, 300.f, 300.f, 300.f}, true, false},
        {"10 points released", {310.f, 299.6f, 300.f, 300.f}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.st().column_widths = start;
        EXPECT_EQ(take_column_widths(*h.app, c.reported, c.held), c.saved);
        const std::array<float, 4> expect =
            c.saved ? std::array<float, 4>{310.f, 300.f, 300.f, 300.f} : start;
        EXPECT_EQ(h.st().column_widths, expect);
    }
    EXPECT_EQ(h.saved_prefs().analyse_colonnes, (std::vector<float>{310.f, 300.f, 300.f, 300.f}));
    // No table drawn: nothing reported, nothing changes.
    EXPECT_FALSE(take_column_widths(*h.app, std::nullopt, false));
    // A drawn table reports the widths it was seeded with, which saves nothing.
    h.st().column_widths = {120.f, 250.f, 250.f, 200.f};
    h.st().folder = h.files.path();
    h.st().result = Correspondances{};
    h.st().window_open = true;
    h.frames(3);
    EXPECT_EQ(h.st().column_widths, (std::array<float, 4>{120.f, 250.f, 250.f, 200.f}));
}

TEST(FolderAnalysisWindow, ANewFolderDuringAJobReplacesIt) {
    Harness h;
    auto [tx, rx] = make_channel<AnalysisMessage>();
    h.st().folder = h.files.path() / "old";
    h.st().receiver = std::move(rx);
    // Opening during the job: the folder is known, no dialog.
    command("folder_analysis").act(*h.app);
    EXPECT_TRUE(h.app->requests.empty());
    const fs::path other = h.files.path() / "new";
    fs::create_directories(other);
    h.dialogs.answers.push_back(other);
    apply_folder_analysis_clicks(*h.app, {.choose_folder = true});
    EXPECT_EQ(h.st().folder, other);
    // The old job's messages no longer reach the window.
    EXPECT_FALSE(tx.send(AnalysisProgress{1, 9}));
    EXPECT_FALSE(tx.send(AnalysisDone{}));
    h.until_done();
    EXPECT_EQ(h.st().message, "No QXR file or video in this folder.");
    EXPECT_EQ(h.st().done_count, 0u);
}

// Two recordings whose names differ only in case are two files: renaming one never moves the
// open session onto the other.
TEST(FolderAnalysisWindow, RenamingAQxrBesideItsCaseTwinLeavesTheOpenFileAlone) {
    Harness h;
    const fs::path upper = h.files.path() / "A.qxr";
    const fs::path lower = h.files.path() / "a.qxr";
    write_recording(upper, kMorning, 60.0);
    write_recording(lower, kMorning + 3600, 60.0);
    if (fs::equivalent(upper, lower)) GTEST_SKIP() << "the file system ignores case";
    SessionData open;
    open.source = upper.string();
    h.app->data.session = open;
    h.app->data.last_file = upper.string();
    h.st().folder = h.files.path();
    Correspondances c;
    c.qxr = {ElementDossier{"A.qxr", kMorning, kMorning + 60, {}, {}},
             ElementDossier{"a.qxr", kMorning + 3600, kMorning + 3660, {}, {}}};
    h.st().result = c;
    const std::string dated_lower = *dated_file_name(kMorning + 3600) + ".qxr";
    apply_folder_analysis_clicks(*h.app, {.rename = RenameAction{1, {}, RenameMode::DatedName}});
    EXPECT_TRUE(fs::exists(h.files.path() / dated_lower));
    EXPECT_EQ(h.app->data.session->source, upper.string());
    EXPECT_EQ(h.app->data.last_file, upper.string());
    // Renaming the open one moves the session and the last file with it.
    const std::string dated_upper = *dated_file_name(kMorning) + ".qxr";
    apply_folder_analysis_clicks(*h.app, {.rename = RenameAction{0, {}, RenameMode::DatedName}});
    const std::string moved = (h.files.path() / dated_upper).string();
    EXPECT_EQ(h.app->data.session->source, moved);
    EXPECT_EQ(h.app->data.last_file, moved);
    EXPECT_EQ(h.saved_prefs().last_file, moved);
}

TEST(FolderAnalysisWindow, ARenameWithoutAResultIsDropped) {
    Harness h;
    h.st().folder = h.files.path();
    apply_folder_analysis_clicks(*h.app, {.rename = RenameAction{0, 0, RenameMode::SameName}});
    EXPECT_FALSE(h.st().message);
}

TEST(FolderAnalysisWindow, ACameraDatedVideoIsListedAlone) {
    Harness h;
    const fs::path video = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf/max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    fs::copy_file(video, h.files.path() / "max-heromode.mp4");
    spawn_folder_analysis(h.st(), h.files.path());
    h.st().window_open = true;
    h.until_done();
    ASSERT_TRUE(h.st().result);
    ASSERT_EQ(h.st().result->videos.size(), 1u);
    EXPECT_TRUE(h.ui.drew_text("max-heromode.mp4"));
    EXPECT_TRUE(h.ui.drew_text("Dated name"));
    EXPECT_FALSE(h.ui.drew_text("Same name"));
}

}  // namespace
