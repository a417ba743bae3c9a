// The application's video window: attaching an imported recording (install or merge, the window
// replaced or dropped, the status text naming the video it closed), the File entry on a real GoPro file, the workspace's
// video record both ways and the link a QXR save writes.
#include "app/video_window_windows.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/barre_menus.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/qxr_windows.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "laps/merge.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

// Member order matters: members are destroyed in reverse, so the app goes first, while the dialogs
// it points to, the UI it draws in and the folder it runs in still exist. The language guard goes
// last.
struct Shell {
    LangGuard lang;
    Folder folder;
    test_ui::HeadlessUi ui;
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app;

    // Fonts are loaded before the first frame and the preferences are written before start_in, so
    // the app starts with both in place. One frame is drawn at the end, so a test receives an app
    // that has already run once.
    explicit Shell(bool with_session) {
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json",
                     R"({"appearance": {"theme": "Night"}, "hide_about_on_startup": true})");
        std::optional<fs::path> file;
        // Without a session the optional stays empty, and the app starts with no file to open.
        if (with_session) file = folder.write("run.csv", kCsv);
        app = std::make_unique<App>(start_in(folder, file));
        // The app holds only a raw pointer to the fake, which the shell owns. Requests are
        // recorded there and answers are taken from its queue.
        app->native_dialogs = &dialogs;
        frame();
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
};

// Builds an import of the wanted number of channels, named c0, c1 and so on, without reading a
// file. The time base has three samples, at 0, 1 and 2 s, so each channel must hold three values
// too. An empty epoch stands for a recording with no absolute clock.
TelemetrySource recording(std::size_t channels, std::optional<double> epoch,
                          std::optional<TelemetryVideo> video, std::string source) {
    TelemetrySource r;
    r.session.time = TimeBase(std::vector<double>{0.0, 1.0, 2.0});
    r.session.epoch_utc = epoch;
    r.session.source = std::move(source);
    for (std::size_t i = 0; i < channels; ++i) {
        Channel c;
        c.name = "c" + std::to_string(i);
        c.values = {1.0, 2.0, 3.0};
        r.session.channels.push_back(std::move(c));
    }
    r.video = std::move(video);
    return r;
}

// Each row is one import over a window that already shows old.mp4. Without a session the recording
// becomes the session; with one it waits in the merge list and the session is left alone. The
// epoch decides between the automatic and manual alignment text, and the video record decides
// whether the old window is replaced or dropped.
TEST(AttachVideo, InstallsMergesAndReplacesTheWindow) {
    const TelemetryVideo flat{1'700'000'000.0, "/videos/GX010042.MP4", 0.0, false};
    const TelemetryVideo sphere{std::nullopt, "/videos/GS010001.360", 0.0, true};
    const struct {
        bool open_session;
        std::optional<double> epoch;
        std::optional<TelemetryVideo> video;
        std::uint8_t lang;
        const char* status;
    } cases[] = {
        {false, 1'700'000'000.0, flat, 0,
         "« GX010042.MP4 » : 42 canaux importés — alignement automatique sur l'heure GPS · vidéo "
         "détectée."},
        {false, 1'700'000'000.0, flat, 1,
         "“GX010042.MP4”: 42 channels imported — automatic alignment on GPS time · video "
         "detected."},
        {true, std::nullopt, sphere, 1,
         "“GX010042.MP4”: 42 channels imported — no absolute GPS clock: manual offset to set · "
         "360 video detected."},
        {true, std::nullopt, std::nullopt, 0,
         "« GX010042.MP4 » : 42 canaux importés — pas d'heure GPS absolue : décalage manuel à "
         "régler."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Shell s(c.open_session);
        // Stored after the shell is built, since its construction draws a frame. No frame runs
        // between here and the checks, so the value holds; a test that draws frames has to set
        // appearance.lang instead.
        LANG.store(c.lang);
        s.app->video = new_video_window(TelemetryVideo{std::nullopt, "/videos/old.mp4", 0, false});
        // A warning left from an earlier action, which the import has to clear along with setting
        // its own status.
        s.app->status_warning = "old notice";
        // Copied before the import, because the check further down compares the session's source
        // with what it was at this point.
        const std::string before = s.app->data.session ? s.app->data.session->source : "";
        attach_video(*s.app, recording(42, c.epoch, c.video, "/cam/GX010042.MP4"), "GX010042.MP4");
        // The video that was open is named as closed, after the import's own text.
        EXPECT_EQ(s.app->status_message,
                  std::string(c.status) + (c.lang ? " · The video “old.mp4” was closed."
                                                  : " · La vidéo « old.mp4 » a été fermée."));
        EXPECT_FALSE(s.app->status_is_error);
        EXPECT_FALSE(s.app->status_warning);
        // In the last row the import has no video, so the window opened above must be gone and not
        // merely left as it was.
        ASSERT_EQ(s.app->video.has_value(), c.video.has_value());
        if (c.video) {
            EXPECT_EQ(s.app->video->path, c.video->path);
            EXPECT_EQ(s.app->video->spherical, c.video->spherical);
        }
        ASSERT_TRUE(s.app->data.session);
        if (c.open_session) {
            EXPECT_EQ(s.app->data.session->source, before);  // the session stays
            ASSERT_EQ(s.app->dialogs.merge_sources.size(), 1u);
            // The prefix is the recording's file name without its extension, while the label is
            // the name given to attach_video: /cam/GX010042.MP4 gives the prefix GX010042 and the
            // label GX010042.MP4.
            EXPECT_EQ(s.app->dialogs.merge_sources[0].prefix, "GX010042");
            EXPECT_EQ(s.app->dialogs.merge_sources[0].label, "GX010042.MP4");
            EXPECT_EQ(s.app->dialogs.merge_sources[0].session.channels.size(), 42u);
            EXPECT_TRUE(s.app->dialogs.merge_open);
        } else {
            // A lower bound, not an equality: the test accepts an installed session that holds
            // more than the 42 imported channels.
            EXPECT_GE(s.app->data.session->channels.size(), 42u);
            EXPECT_TRUE(s.app->dialogs.merge_sources.empty());
        }
    }
}

// The same file brought again is not said closed; without a window open nothing is said either,
// unless the caller closed one just before (the disjoint-clocks window's "load the video").
TEST(AttachVideo, TheClosedVideoIsNamedOnlyWhenItGoes) {
    // The video's path differs from the recording's source, /cam/clip.mp4, given below. The rows
    // for the same file match on the video's path, so the source must play no part in deciding
    // whether a video was closed.
    const TelemetryVideo clip{std::nullopt, "/videos/clip.mp4", 0.0, false};
    // The open column is the window present at the call; closed_before is the path of a video the
    // caller has already closed. Either one is named only if it differs from the incoming clip:
    // old.MP4 is reported, clip.mp4 is not.
    const struct {
        const char* name;
        std::optional<fs::path> open;
        std::optional<fs::path> closed_before;
        std::string_view closed_text;
    } cases[] = {
        {"the same file again", "/videos/clip.mp4", std::nullopt, ""},
        {"none open", std::nullopt, std::nullopt, ""},
        {"closed just before", std::nullopt, "/videos/old.MP4",
         " · La vidéo « old.MP4 » a été fermée."},
        {"closed just before, same file", std::nullopt, "/videos/clip.mp4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell s(true);
        LANG.store(0);
        // Starting the app can bring back a window from the profile the tests share, which would
        // add a closing sentence to the rows that expect none.
        s.app->video.reset();
        if (c.open)
            s.app->video = new_video_window(TelemetryVideo{std::nullopt, *c.open, 0, false});
        attach_video(*s.app, recording(3, std::nullopt, clip, "/cam/clip.mp4"), "clip.mp4",
                     c.closed_before);
        EXPECT_EQ(s.app->status_message,
                  "« clip.mp4 » : 3 canaux importés — pas d'heure GPS absolue : décalage manuel à "
                  "régler · vidéo détectée." +
                      std::string(c.closed_text));
        ASSERT_TRUE(s.app->video);
        EXPECT_EQ(s.app->video->path, clip.path);
    }
}

// The VBOX log imported over a session holding the GoPro clip: the log has no video, so the clip
// goes, and the status bar says so after the import's own text, in both languages.
TEST(ImportVideo, AVboxLogOverTheGoProVideoSaysTheVideoWasClosed) {
    const fs::path video = OSTRALE_FIXTURES_DIR "/gpmf/max-heromode.mp4";
    const fs::path vbox = OSTRALE_FIXTURES_DIR "/vbox/25IR05_RdAm_FP1_Run04_KO.vbo";
    SKIP_WITHOUT_FIXTURE(video);
    SKIP_WITHOUT_FIXTURE(vbox);
    for (const std::uint8_t lang : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(int(lang));
        Shell s(true);
        s.app->appearance.lang = lang ? Lang::En : Lang::Fr;  // the frames apply it
        // The language only reaches the texts once a frame has run, so this frame has to come
        // before the first import.
        s.frame();
        s.app->video.reset();
        import_video_file(*s.app, video);
        s.frame();
        // The rest of the test needs an open video to close. If the import failed, the status text
        // printed here tells why.
        ASSERT_TRUE(s.app->video) << s.app->status_message.value_or("");
        import_video_file(*s.app, vbox);
        s.frame();
        // Nothing is left waiting for an answer, so the status checked below is that of a finished
        // import.
        EXPECT_FALSE(s.app->dialogs.pending_telemetry_import);
        EXPECT_FALSE(s.app->video);
        EXPECT_FALSE(s.app->status_is_error);
        EXPECT_EQ(s.app->status_message,
                  lang ? "“25IR05_RdAm_FP1_Run04_KO.vbo”: 32 channels imported — automatic "
                         "alignment on GPS time. · The video “max-heromode.mp4” was closed."
                       : "« 25IR05_RdAm_FP1_Run04_KO.vbo » : 32 canaux importés — alignement "
                         "automatique sur l'heure GPS. · La vidéo « max-heromode.mp4 » a été "
                         "fermée.");
    }
}

// Only the last extension is removed, so run.final.MP4 keeps "run.final". A leading dot does not
// start an extension, and ".." is kept whole. An empty source has no name to give and falls back
// to "video".
TEST(AttachVideo, MergeNameOfOddSources) {
    const struct {
        const char* source;
        const char* name;
    } cases[] = {{"/cam/run.final.MP4", "run.final"},
                 {"/cam/.hidden", ".hidden"},
                 {"/cam/plain", "plain"},
                 {"", "video"},
                 {"/cam/..", ".."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Shell s(true);
        // The label is a plain "x" in each row, so a prefix taken from the label instead of the
        // source would fail.
        attach_video(*s.app, recording(1, std::nullopt, std::nullopt, c.source), "x");
        ASSERT_EQ(s.app->dialogs.merge_sources.size(), 1u);
        // The expected name goes through source_name_from_path as well, so the table can give the
        // bare name whatever that function does to it.
        EXPECT_EQ(s.app->dialogs.merge_sources[0].prefix, source_name_from_path(c.name));
    }
}

// Goes through the menu command, the file dialog and the real reader, where the tests above call
// attach_video with a built recording.
TEST(ImportVideo, TheFileEntryOpensARealGoProFile) {
    Shell s(false);
    const fs::path video = OSTRALE_FIXTURES_DIR "/gpmf/max-heromode.mp4";
    // The fake dialog's answer is queued before the command runs, so it is there when the file is
    // asked for.
    s.dialogs.answers.push_back(video);
    command("import_video").act(*s.app);
    s.frame();
    s.frame();
    // Exactly one dialog was opened, and its request carries at least one file filter.
    ASSERT_EQ(s.dialogs.requests.size(), 1u);
    EXPECT_FALSE(s.dialogs.requests[0].filters.empty());
    ASSERT_TRUE(s.app->video) << s.app->status_message.value_or("");
    EXPECT_EQ(s.app->video->path, video);
    ASSERT_TRUE(s.app->data.session);
    ASSERT_TRUE(s.app->status_message);
    // The camera's GPS clock gives the automatic alignment.
    const std::string& status = *s.app->status_message;
    // Only the start and end of the text are compared, so the test does not depend on how many
    // channels the reader finds in the file.
    EXPECT_TRUE(status.starts_with("« max-heromode.mp4 » : ")) << status;
    EXPECT_TRUE(status.ends_with(
        " canaux importés — alignement automatique sur l'heure GPS · vidéo détectée."))
        << status;
    // A file that cannot be read is told as an error and changes nothing.
    s.dialogs.answers.push_back(s.folder.write("broken.mp4", "not a movie"));
    command("import_video").act(*s.app);
    s.frame();
    EXPECT_TRUE(s.app->status_is_error);
    EXPECT_EQ(s.app->video->path, video);
}

// Follows one window through the layout record, the saved QXR file and back into the app. The
// steps build on each other: the record taken first is the one restored and altered at the end.
TEST(VideoWorkspace, SnapshotRestoreAndTheQxrLink) {
    Shell s(true);
    // The content is not a playable movie. The checks below need a path that exists, not a
    // picture.
    const fs::path file = s.folder.write("clip.mp4", "x");
    // The profile is this program's for all its tests: an earlier test's window may come back.
    s.app->video.reset();
    EXPECT_FALSE(video_link_values(*s.app));
    EXPECT_FALSE(app_layout_snapshot(*s.app).video);

    s.app->video = new_video_window(TelemetryVideo{std::nullopt, file, 1.5, false});
    // The quality and the yaw are set to values that can be recognised after the restore.
    s.app->video->quality = VideoQuality::Smooth;
    s.app->video->views[0].yaw = 30.0f;
    const LayoutConfig saved = app_layout_snapshot(*s.app);
    ASSERT_TRUE(saved.video);
    EXPECT_EQ(saved.video->path, file.string());
    EXPECT_EQ(saved.video->quality, VideoQuality::Smooth);
    EXPECT_EQ(saved.video->views.size(), 1u);

    // The link is built from the window as it stands: the full path and the offset of 1.5 s.
    auto link = video_link_values(*s.app);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->path, file);
    EXPECT_EQ(link->offset_s, 1.5);
    // The QXR save writes the window's link.
    save_qxr_to(*s.app, s.folder.path() / "saved.qxr");
    // A failed save leaves its text in file_error, which is printed here before the file is read
    // back.
    ASSERT_FALSE(s.app->file_error) << *s.app->file_error;
    auto saved_qxr = read_qxr(s.folder.path() / "saved.qxr");
    ASSERT_TRUE(saved_qxr) << saved_qxr.error();
    ASSERT_TRUE(saved_qxr->video);
    // The clip lies in the same folder as the saved file, and the link holds its bare name. The
    // time changes sign: video time is session time plus the offset, so with 1.5 s the video
    // starts at -1.5 s on the session's clock.
    EXPECT_EQ(saved_qxr->video->file, "clip.mp4");
    EXPECT_EQ(saved_qxr->video->rec_time_s, -1.5);

    // Restored into an application without a window: the window comes back.
    s.app->video.reset();
    ASSERT_TRUE(restore_workspace(*s.app, saved));
    ASSERT_TRUE(s.app->video);
    EXPECT_EQ(s.app->video->quality, VideoQuality::Smooth);
    // The test set only the quality. 1024 is the decode width that goes with Smooth, so the
    // restored window must have both in agreement.
    EXPECT_EQ(s.app->video->decode_width, 1024u);
    EXPECT_EQ(s.app->video->views[0].yaw, 30.0f);
    EXPECT_EQ(s.app->video->offset_s, 1.5);

    // A null record keeps the current window; a record of a missing file drops it.
    LayoutConfig none = saved;
    none.video.reset();
    ASSERT_TRUE(restore_workspace(*s.app, none));
    EXPECT_TRUE(s.app->video);
    LayoutConfig gone = saved;
    gone.video->path = (s.folder.path() / "missing.mp4").string();
    // The restore still returns true: a missing video drops the window without failing the rest of
    // the workspace.
    ASSERT_TRUE(restore_workspace(*s.app, gone));
    EXPECT_FALSE(s.app->video);
}

}  // namespace
