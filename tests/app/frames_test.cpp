// The update's frames around the video: the engine-speed estimate kept in step with the video
// and the analyser settings, the linked-video choice, the no-overlap window with its clock
// correction, what the mini-map is given, both 3D windows on the compared lap's timeline of a
// real circuit log, and the 3D windows' cursor reaching the video in the same frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "app/comparaison.hpp"
#include "app/engine_speed_estimate.hpp"
#include "scene3d/ui/view3d_window.hpp"
#include "video/ui/engine_speed_window.hpp"
#include "scene3d/ui/render3d_window.hpp"
#include "app/video_window_windows.hpp"
#include "app/map_windows.hpp"
#include "map/ui/miniature_circuit.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/scene3d_windows.hpp"
#include "app/palette.hpp"
#include "app/video_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "tests/app/lap_state_support.hpp"
#include "laps/laps.hpp"
#include "session/session.hpp"
#include "scene3d/splat_georef.hpp"
#include "studio/gpmf_mp4.hpp"
#include "tests/support/gps_telemetry_fixture.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "formats/video_telemetry.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::centre_of;
using lap_state_test::channel;
using lap_state_test::count_named;
using lap_state_test::Fixture;
using lap_state_test::plain_session;

const fs::path kFixtures = test_fixtures::dir();

// `seconds` of a 100 Hz engine (six equal harmonics) at 22050 Hz, as read from `path`.
std::shared_ptr<const AudioPcm> engine_sound(double seconds, const fs::path& path) {
    // The path tells which file the sound was read from; sound_ready gives the one that belongs to
    // the open video.
    auto pcm = std::make_shared<AudioPcm>();
    pcm->path = path;
    pcm->samples.resize(static_cast<std::size_t>(seconds * pcm->rate));
    for (std::size_t i = 0; i < pcm->samples.size(); ++i) {
        const double t = static_cast<double>(i) / pcm->rate;
        double v = 0.0;
        // Six harmonics of 0.1 add up to 0.6 at most, so the scaled value stays below 19661 and
        // cannot overflow 16 bits.
        for (int h = 1; h <= 6; ++h) v += 0.1 * std::sin(2.0 * std::numbers::pi * 100.0 * h * t);
        pcm->samples[i] = static_cast<std::int16_t>(std::lround(v * 32767.0));
    }
    return pcm;
}

// An application with a session and a video, its sound extractions and estimate workers handed
// to the test: the workers run at once, or wait in `kept` until the test runs them.
struct Estimate {
    // `app` refers to the fixture's application, so `f` must be declared first. The starters
    // capture `this`, so an Estimate has to stay where it was made.
    Fixture f;
    App& app = f.app;
    int extractions = 0;
    int workers = 0;
    bool keep_workers = false;
    std::vector<std::function<void()>> kept;
    std::optional<Sender<PcmMessage>> tx;
    regime_son_detail::Starters start{[this](const fs::path&) {
                                          // Counts the request and keeps the sending end, so the
                                          // test itself plays the part of the extraction and sends
                                          // progress or failure through `tx`. A new request
                                          // replaces the sender of the one before.
                                          ++extractions;
                                          auto [s, r] = make_channel<PcmMessage>();
                                          tx = std::move(s);
                                          return std::move(r);
                                      },
                                      [this](std::function<void()> body) {
                                          // Counts each start, whether the body runs here or is
                                          // put aside. Run here, the estimate is finished before
                                          // upkeep returns.
                                          ++workers;
                                          if (keep_workers)
                                              kept.push_back(std::move(body));
                                          else
                                              body();
                                      }};
    // A session of four samples and a video offset by 2 s, with the estimate switched on. The file
    // synth.mp4 is never read, since the sound comes from the test.
    Estimate() {
        LANG = 1;
        f.open(plain_session(4, {channel("speed", {1, 2, 3, 4})}));
        app.video.emplace();
        app.video->path = "synth.mp4";
        app.video->offset_s = 2.0;
        app.sound.settings.estimer_regime = true;
    }
    // Puts a finished sound in place directly, so no extraction has to be asked for.
    void sound_ready() {
        app.sound.pcm.value = PcmState::Ready{engine_sound(1.0, lrv_or_video_path(*app.video))};
    }
    // The time is passed in, so the tests step through the 0.4 s delay without waiting.
    void upkeep(double now) { engine_speed_upkeep(app, now, start); }
    // Null while the channel does not exist. The pointer leads into the session's channel list, so
    // ask again after an upkeep or a new session that may have changed the list.
    const Channel* rpm() const {
        const auto i = channel_index_exact(*app.data.session, "RPM_VIDEO");
        return i ? &app.data.session->channels[*i] : nullptr;
    }
};

}  // namespace

// The action is ready although the test has opened neither a session nor a video.
TEST(EngineSpeedUpkeep, TheEstimateIsReadyInTheMenusAndThePalette) {
    Fixture f;
    EXPECT_TRUE(palette_action_ready(f.app, PaletteKind::EngineSpeedFromSound));
}

// The first estimate starts without delay. Later changes of an analysis setting wait until the
// settings have been still for 0.4 s, so dragging a value does not start a run at each step.
TEST(EngineSpeedUpkeep, TheFirstRunAtOnceThenOneRunPerStillChange) {
    Estimate e;
    e.sound_ready();
    e.upkeep(0.0);
    EXPECT_EQ(e.workers, 1);
    const Channel* rpm = e.rpm();
    ASSERT_TRUE(rpm);
    ASSERT_FALSE(rpm->values.empty());
    // Video time 0 is session time -2 (the video's offset); 100 Hz of a four-cylinder engine.
    EXPECT_DOUBLE_EQ(rpm->time->front(), -2.0);
    // A four-cylinder four-stroke engine fires twice per turn, so 100 Hz is 50 turns a second, or
    // 3000 a minute. The middle value is used to keep clear of the ends of the sound.
    EXPECT_NEAR(rpm->values[rpm->values.size() / 2], 3000.0, 30.0);
    EXPECT_FALSE(e.app.status_message);

    // Three changes of pics_max within 0.3 s: one run, 0.4 s after the last.
    struct Step {
        double t;
        double pics_max;
        int workers;
    };
    // The last change is at 1.2 s. At 1.59 s only 0.39 s have passed and nothing starts; at 1.6 s
    // the second run does. At 2.5 s the settings are unchanged and the count stays at 2.
    for (const Step& s :
         {Step{1.0, 310, 1}, Step{1.1, 320, 1}, Step{1.2, 330, 1}, Step{1.3, 330, 1},
          Step{1.59, 330, 1}, Step{1.6, 330, 2}, Step{2.5, 330, 2}}) {
        e.app.sound.settings.pics_max = s.pics_max;
        e.upkeep(s.t);
        EXPECT_EQ(e.workers, s.workers) << "at " << s.t;
    }

    // The cylinders change the channel, not the run.
    const double before = e.rpm()->values[10];
    e.app.sound.settings.cylindres = 2;
    e.upkeep(3.0);
    // One second after the change, well past the delay, so a run that had merely been put off
    // would show in the count.
    e.upkeep(4.0);
    EXPECT_EQ(e.workers, 2);
    EXPECT_DOUBLE_EQ(e.rpm()->values[10], 2.0 * before);
    EXPECT_EQ(e.extractions, 0);
}

// Switching off removes the channel, its curves and the kept result. The window itself stays, with
// the curve that has nothing to do with the estimate.
TEST(EngineSpeedUpkeep, SwitchedOffTheChannelAndItsCurvesGo) {
    Estimate e;
    e.sound_ready();
    e.upkeep(0.0);
    ASSERT_TRUE(e.rpm());
    App& app = e.app;
    app.workspace.plot_windows.push_back(
        lap_state_test::window_on(*app.data.session, {"speed", "RPM_VIDEO"}));
    app.sound.settings.estimer_regime = false;
    e.upkeep(1.0);
    EXPECT_FALSE(e.rpm());
    ASSERT_EQ(app.workspace.plot_windows.size(), 1u);
    EXPECT_EQ(lap_state_test::bound_names(app.workspace.plot_windows[0], *app.data.session),
              std::vector<std::string>{"speed"});
    EXPECT_FALSE(app.data.engine_speed.result);
    // On again: a run at once, as the first one.
    app.sound.settings.estimer_regime = true;
    // Only 0.1 s after the switch-off: switching on again does not wait for the 0.4 s.
    e.upkeep(1.1);
    EXPECT_EQ(e.workers, 2);
    EXPECT_TRUE(e.rpm());
}

// RPM_VIDEO lives in the session, so a newly installed session comes without it. Equal inputs
// alone must not count as done; the result has to belong to the present session.
TEST(EngineSpeedUpkeep, AReloadedFileIsEstimatedAgain) {
    Estimate e;
    e.sound_ready();
    e.upkeep(0.0);
    ASSERT_TRUE(e.rpm());
    e.app.install_session(plain_session(4, {channel("speed", {1, 2, 3, 4})}), std::nullopt);
    ASSERT_FALSE(e.rpm());
    e.upkeep(0.1);
    EXPECT_EQ(e.workers, 2) << "the same inputs, but nothing kept for the new session";
    EXPECT_TRUE(e.rpm());
    // The new session now has its estimate, so the next upkeep starts nothing.
    e.upkeep(0.2);
    EXPECT_EQ(e.workers, 2);
}

TEST(EngineSpeedUpkeep, ProgressTexts) {
    app_test::LangGuard lang;
    struct Case {
        std::uint8_t lang;
        double fraction;
        const char* text;
    };
    // Exact halves go to the even number: 0.125 is 12.5 % and shows 12, 0.375 is 37.5 % and shows
    // 38. Both fractions are exact in binary, so these are true ties. French puts a space before
    // the percent sign.
    for (const Case& c : {Case{0, 0.426, "Estimation du régime : lecture de la bande son… 43 %"},
                          Case{1, 0.426, "Engine speed estimate: reading the sound track… 43%"},
                          Case{1, 0.125, "Engine speed estimate: reading the sound track… 12%"},
                          Case{1, 0.375, "Engine speed estimate: reading the sound track… 38%"},
                          Case{1, 0.0, "Engine speed estimate: reading the sound track… 0%"}}) {
        LANG = c.lang;
        EXPECT_EQ(sound_reading_text(c.fraction), c.text);
    }
}

// The progress is a status message that goes when the run ends; a failure becomes a warning. The
// second half of the test covers the computing stage with a worker held back.
TEST(EngineSpeedUpkeep, TheStatusBarFollowsTheRunAndAFailureIsNotRetried) {
    Estimate e;
    App& app = e.app;
    e.upkeep(0.0);
    EXPECT_EQ(e.extractions, 1);
    EXPECT_EQ(app.status_message, "Engine speed estimate: reading the sound track… 0%");
    // The message waits in the channel until the next upkeep reads it and changes the status text.
    e.tx->send({PcmMessage::Progress{0.426f}});
    e.upkeep(0.1);
    EXPECT_EQ(app.status_message, "Engine speed estimate: reading the sound track… 43%");
    EXPECT_FALSE(app.status_is_error);
    e.tx->send({PcmMessage::Failed{"no sound track"}});
    e.upkeep(0.2);
    EXPECT_FALSE(app.status_message);
    EXPECT_EQ(app.status_warning, "Sound analysis impossible: no sound track");
    // Cleared so that a repeated failure would show as a new warning in the checks below.
    app.status_warning.reset();
    // These times go well past the 0.4 s delay, so a retry would have had its chance.
    for (double t : {0.3, 1.0, 2.0}) e.upkeep(t);
    EXPECT_EQ(e.extractions, 1);
    EXPECT_EQ(e.workers, 0);
    EXPECT_FALSE(app.status_warning);

    // The sound is there, the worker computes: "computing…", then the channel.
    Estimate c;
    // The body is put aside, so the state between start and result can be looked at.
    c.keep_workers = true;
    c.sound_ready();
    c.upkeep(0.0);
    EXPECT_EQ(c.app.status_message, "Engine speed estimate: computing…");
    ASSERT_EQ(c.kept.size(), 1u);
    // Runs the worker's body. Its result is taken in by the next upkeep, which sets the channel
    // and clears the message.
    c.kept[0]();
    c.upkeep(0.1);
    EXPECT_FALSE(c.app.status_message);
    EXPECT_TRUE(c.rpm());
}

TEST(EngineSpeedUpkeep, NoVideoNoRun) {
    Estimate e;
    e.app.video.reset();
    e.sound_ready();
    e.upkeep(0.0);
    EXPECT_EQ(e.workers, 0);
    EXPECT_FALSE(e.app.status_message);
    EXPECT_FALSE(e.rpm());
}

// Each case turns cursor 10 into a time in the video, whose offset is 2 s. Plain: 10 + 2 = 12.
// With clocks, the session starts 10 s after the video: 10 + 10 + 2 = 22.
TEST(EngineSpeedUpkeep, TheEstimatorAnalysesTheCursorOnTheVideosClock) {
    struct Case {
        const char* name;
        bool epochs;   // session 1000, video 990
        bool compare;  // the open file's lap from 30 s, offset 5 s
        bool cut;      // one kept part, 100 … 200 s of the recording
        double video_time;
    };
    for (const Case& c : {Case{"plain", false, false, false, 12.0},
                          Case{"absolute clocks", true, false, false, 22.0},
                          Case{"comparison", false, true, false, 37.0},
                          Case{"lap cuts", false, false, true, 112.0}}) {
        Estimate e;
        App& app = e.app;
        app.workspace.cursor_time = 10.0;
        if (c.epochs) {
            app.data.session->epoch_utc = 1000.0;
            app.video->epoch_utc = 990.0;
        }
        if (c.compare) {
            // The compared lap starts at 30 s and its own offset of 5 s is taken off: 10 + 30 - 5
            // = 35 in the session, and 37 in the video.
            app.data.laps = {Lap{1, 30.0, 60.0, false}};
            app.data.compare_mode = true;
            app.data.compare_selection.push_back({std::nullopt, 0, 5.0, {}});
        }
        if (c.cut) {
            // The kept part starts at 100 s of the recording, so cursor 10 is 110 s there and 112
            // in the video.
            app.data.cut_segments = {CutSegment{100.0, 200.0, 0.0}};
            app.data.cut_session = *app.data.session;
        }
        EXPECT_EQ(estimator_analysis_time(app), c.video_time) << c.name;
    }
    // Without a video there is no time to analyse, and the result is empty.
    Estimate none;
    none.app.video.reset();
    EXPECT_FALSE(estimator_analysis_time(none.app));
}

// The real sound of a GoPro video through ffmpeg: one estimate, RPM_VIDEO in the session.
TEST(EngineSpeedUpkeep, ARealSoundTrackGivesRpmVideo) {
    const fs::path video = kFixtures / "gpmf" / "max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    Estimate e;
    e.app.video->path = video;
    e.app.video->offset_s = 0.0;
    e.app.video->spherical = false;
    // The application's own starters, so the extraction and the worker run in the background and
    // the loop below has to wait for them.
    const regime_son_detail::Starters real = regime_son_detail::default_starters();
    double now = 0.0;
    // Ends at the channel or at a warning, and after 3000 pauses of 10 ms, about 30 s, at the
    // latest. `now` advances by the length of the pause, so the delays count roughly as real time.
    for (int i = 0; i < 3000 && !e.rpm() && !e.app.status_warning; ++i) {
        engine_speed_upkeep(e.app, now, real);
        now += 0.01;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The text after << is evaluated only when the assertion fails, that is, when there is a
    // warning to read.
    ASSERT_FALSE(e.app.status_warning) << *e.app.status_warning;
    ASSERT_TRUE(e.rpm());
    EXPECT_FALSE(e.rpm()->values.empty());
    // The unit is the French one although the language is English here.
    EXPECT_EQ(e.rpm()->cal->unit, "tr/min");
}

// ---- the linked-video choice ----

namespace {

// Builds the choice as the folder analysis would leave it. All candidates start at 1.7e9, the
// value the confirm test expects as the video's clock.
LinkedVideoChoice choice_of(std::vector<fs::path> paths, std::optional<std::size_t> chosen) {
    LinkedVideoChoice c;
    c.recording = "run.qxr";
    c.chosen = chosen;
    for (fs::path& p : paths) {
        LinkedVideoCandidate cand;
        cand.path = std::move(p);
        cand.element.fichier = cand.path.filename().string();
        cand.element.debut_utc = 1.7e9;
        c.candidates.push_back(std::move(cand));
    }
    return c;
}

}  // namespace

// No choice and an index outside the list both close the open video. Otherwise the candidate
// replaces it, and a .360 file is taken as spherical.
TEST(LinkedVideoChoice, ConfirmingOpensTheChosenVideo) {
    struct Case {
        const char* name;
        std::optional<std::size_t> chosen;
        bool own_link;  // the file's own link names the second candidate, offset 4.5 s
        bool video_after;
        double offset;
        bool spherical;
    };
    for (const Case& c : {Case{"none closes the open video", std::nullopt, false, false, 0, false},
                          Case{"an index outside the list", 7, false, false, 0, false},
                          Case{"a flat video", 0, false, true, 0.0, false},
                          Case{"a 360 video", 1, false, true, 0.0, true},
                          Case{"the own link keeps its offset", 1, true, true, 4.5, true}}) {
        Fixture f;
        f.app.video.emplace();
        // A video is already open, so closing it and replacing it can both be seen.
        f.app.video->path = "/old/open.mp4";
        LinkedVideoChoice choice = choice_of({"/v/a.mp4", "/v/b.360"}, c.chosen);
        if (c.own_link) {
            TelemetryVideo own;
            own.path = "/v/b.360";
            own.offset_s = 4.5;
            own.spherical = true;
            choice.own_link = own;
        }
        confirm_linked_video(f.app, std::move(choice));
        ASSERT_EQ(f.app.video.has_value(), c.video_after) << c.name;
        // The checks below read the video, which is absent in the closing cases.
        if (!c.video_after) continue;
        EXPECT_EQ(f.app.video->offset_s, c.offset) << c.name;
        EXPECT_EQ(f.app.video->spherical, c.spherical) << c.name;
        // A candidate brings its start time as the video's clock, with offset 0. The file's own
        // link brings the offset of 4.5 s instead and no clock.
        EXPECT_EQ(f.app.video->epoch_utc, c.own_link ? std::nullopt : std::optional(1.7e9))
            << c.name;
    }
}

TEST(LinkedVideoChoice, TheGoProChannelsJoinTheSession) {
    const fs::path video = kFixtures / "gpmf" / "max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    Fixture f;
    LANG = 1;
    f.open(plain_session(4, {channel("speed", {1, 2, 3, 4})}));
    f.app.status_message = "Opened.";
    confirm_linked_video(f.app, choice_of({video}, 0));
    ASSERT_TRUE(f.app.video);
    std::size_t gopro = 0;
    // Each comparison adds 0 or 1, which gives the number of channels with the prefix.
    for (const Channel& c : f.app.data.session->channels) gopro += c.name.starts_with("GoPro:");
    EXPECT_GT(gopro, 0u);
    ASSERT_TRUE(f.app.status_message);
    // The count in the message must equal the number of channels really added. It is searched for
    // inside the text, so other words may stand before or after it.
    EXPECT_NE(f.app.status_message->find(std::to_string(gopro) + " GoPro channels (GoPro:…)"),
              std::string::npos)
        << *f.app.status_message;
    EXPECT_FALSE(f.app.status_is_error);
}

TEST(LinkedVideoChoice, TheWindow) {
    Fixture f;
    LANG = 1;
    test_ui::HeadlessUi ui{{900, 600}};
    ui.load_fonts(theme::fonts());
    // The same body is passed to each frame and click, as ImGui needs the window submitted again
    // in every frame.
    auto body = [&] { linked_video_choice_window(f.app); };
    f.app.video.emplace();
    f.app.dialogs.linked_video_choice = choice_of({"/v/a.mp4", "/v/b.mp4"}, 0);
    // An ImGui window that fits itself to its content settles only after its first frame, and the
    // clicks below need its final place.
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("“run.qxr”: video(s) linked by the folder analysis."));
    EXPECT_TRUE(ui.drew_text("a.mp4   "));
    EXPECT_TRUE(ui.drew_text("b.mp4   "));
    ui.click(centre_of(ui, "b.mp4"), body);
    EXPECT_EQ(f.app.dialogs.linked_video_choice->chosen, 1u);
    ui.click(centre_of(ui, "No video"), body);
    // "No video" is a choice too: `chosen` becomes empty while the dialog stays open until it is
    // confirmed.
    EXPECT_FALSE(f.app.dialogs.linked_video_choice->chosen);
    ui.click(centre_of(ui, "Confirm"), body);
    EXPECT_FALSE(f.app.dialogs.linked_video_choice);
    EXPECT_FALSE(f.app.video) << "no video closes the open one";

    // The close button drops the choice and leaves the video as it is.
    f.app.video.emplace();
    f.app.dialogs.linked_video_choice = choice_of({"/v/a.mp4"}, 0);
    ui.frames(2, body);
    // ImGui takes a window's identity from the part after ###, so the translated title before it
    // does not affect the search.
    const ImGuiWindow* w = ImGui::FindWindowByName("Linked video###choix_video_liee");
    ASSERT_TRUE(w);
    // The close button has no text to look for, so its place is worked out: near the right edge,
    // half a letter in plus a small margin, and in the middle of the title bar's height.
    const ImVec2 close{w->Pos.x + w->Size.x - ImGui::GetFontSize() * 0.5f - 4.0f,
                       w->Pos.y + ImGui::GetFrameHeight() * 0.5f};
    ui.click(close, body);
    EXPECT_FALSE(f.app.dialogs.linked_video_choice);
    EXPECT_TRUE(f.app.video);
}

// ---- the no-overlap window ----

namespace {

constexpr double kSessionStart = 1.7e9;

// A GoPro video whose GPS clock starts `after_s` after kSessionStart, ten fixes 0.1 s apart.
fs::path write_gopro(const fs::path& folder, double after_s) {
    std::vector<gps_fixture::Fix> fixes;
    for (int i = 0; i < 10; ++i) fixes.push_back({kSessionStart + after_s + 0.1 * i, 3});
    const std::vector<GpmfTrackSample> samples{{gps_fixture::gps_devc(fixes, true), 1000}};
    const fs::path path = folder / "cam.mp4";
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // nothing.
    EXPECT_TRUE(write_gpmf_mp4(path, samples, 1000));
    return path;
}

// A session of a minute from `start`, with a speed channel.
SessionData session_from(double start) {
    // 61 samples, both ends of the minute included.
    SessionData s = plain_session(61, {channel("speed", std::vector<double>(61, 1.0))});
    s.epoch_utc = start;
    s.source = "run.csv";
    return s;
}

// The window's body captures `this` and reads `app`, so an instance must not be copied or moved.
struct NoOverlap {
    Fixture f;
    App& app = f.app;
    test_ui::HeadlessUi ui{{900, 700}};
    std::function<void()> body = [this] { no_overlap_window(app); };
    NoOverlap() {
        LANG = 1;
        ui.load_fonts(theme::fonts());
    }
};

}  // namespace

// Goes through the whole correction: import, proposed shift, window, click, merge. The video
// starts 7200 s after the session, hence the proposal of -2 h.
TEST(NoOverlapWindow, AGoProTwoHoursLateIsCorrectedAndMerged) {
    NoOverlap w;
    App& app = w.app;
    w.f.open(session_from(kSessionStart));
    import_video_file(app, write_gopro(w.f.folder.path(), 7200.0));
    ASSERT_TRUE(app.dialogs.pending_telemetry_import);
    const PendingTelemetryImport& p = *app.dialogs.pending_telemetry_import;
    EXPECT_EQ(p.shift_h, -2.0);
    // A copy of the clock before the correction. `p` refers into the pending import, which is gone
    // after the merge.
    const double epoch = *p.source.session.epoch_utc;
    w.ui.frames(2, w.body);
    EXPECT_TRUE(w.ui.drew_text("This video and the open file share no instant"));
    EXPECT_TRUE(w.ui.drew_text("Open file"));
    // The gap runs from the end of the session to the start of the video: 7200 - 60 = 7140 s,
    // which is 1 h 59 min.
    EXPECT_TRUE(w.ui.drew_text("1 h 59"));
    EXPECT_TRUE(w.ui.drew_text("Offset to apply to the video"));
    EXPECT_FALSE(w.ui.drew_text("Remember this offset")) << "a GoPro is no VBOX log";

    // At 0 h the button does nothing.
    app.dialogs.pending_telemetry_import->shift_h = 0.0;
    // One frame draws the changed value before the button is looked up and clicked.
    w.ui.frames(1, w.body);
    w.ui.click(centre_of(w.ui, "Correct and merge"), w.body);
    ASSERT_TRUE(app.dialogs.pending_telemetry_import);

    app.dialogs.pending_telemetry_import->shift_h = -2.0;
    w.ui.frames(1, w.body);
    w.ui.click(centre_of(w.ui, "Correct and merge"), w.body);
    EXPECT_FALSE(app.dialogs.pending_telemetry_import);
    ASSERT_EQ(app.dialogs.merge_sources.size(), 1u);
    const SessionData& merged = app.dialogs.merge_sources[0].session;
    EXPECT_DOUBLE_EQ(*merged.epoch_utc, epoch - 7200.0);
    const auto unix_at = channel_index_exact(merged, "gps_unix");
    ASSERT_TRUE(unix_at);
    // The recorded GPS clock moves along with the session's epoch. If only the epoch were shifted,
    // the two would disagree by two hours.
    EXPECT_NEAR(merged.channels[*unix_at].values[0], kSessionStart, 1.0);
    ASSERT_TRUE(app.status_message);
    EXPECT_TRUE(app.status_message->ends_with(" Clock shifted by -2 h.")) << *app.status_message;
    EXPECT_TRUE(app.video);
    // The remembered offset is for VBOX logs alone, so a GoPro's correction leaves it at 0.
    EXPECT_EQ(app.data.vbo_utc_offset_h, 0.0);
}

TEST(NoOverlapWindow, TheClockTextCarriesItsSign) {
    app_test::LangGuard lang;
    struct Case {
        std::uint8_t lang;
        double hours;
        const char* tail;
    };
    for (const Case& c :
         {Case{1, 2.0, " Clock shifted by +2 h."}, Case{1, -2.0, " Clock shifted by -2 h."},
          Case{0, 0.25, " Horloge décalée de +0.25 h."}}) {
        Fixture f;
        LANG = c.lang;
        f.open(session_from(kSessionStart));
        PendingTelemetryImport p;
        // Three days away, so none of the tested corrections would make the two recordings meet.
        // The merge goes ahead with the given shift all the same.
        p.source.session = session_from(kSessionStart + 3.0 * 86400.0);
        p.source_name = "cam";
        p.shift_h = c.hours;
        f.app.dialogs.pending_telemetry_import = std::move(p);
        // The action is applied without drawing the window; the button leads to the same result in
        // the test above.
        apply_no_overlap_action(f.app, NoOverlapAction::CorrectAndMerge);
        ASSERT_TRUE(f.app.status_message);
        EXPECT_TRUE(f.app.status_message->ends_with(c.tail)) << *f.app.status_message;
        // The shift is in hours and the clock in seconds: 0.25 h moves it by 900 s.
        EXPECT_DOUBLE_EQ(*f.app.dialogs.merge_sources.at(0).session.epoch_utc,
                         kSessionStart + 3.0 * 86400.0 + c.hours * 3600.0);
    }
}

// One application imports the same log three times, and the remembered offset goes from 3 to 4 and
// stays there. The steps depend on each other and on their order.
TEST(NoOverlapWindow, AVboxLogOfAnotherDayAndItsRememberedOffset) {
    const fs::path vbo = kFixtures / "vbox" / "Example_File.VBO";
    SKIP_WITHOUT_FIXTURE(vbo);
    NoOverlap w;
    App& app = w.app;
    w.f.open(session_from(1.0e9));
    import_video_file(app, vbo);
    ASSERT_TRUE(app.dialogs.pending_telemetry_import) << app.status_message.value_or("");
    EXPECT_TRUE(app.dialogs.pending_telemetry_import->is_vbo);
    // For a VBOX log the offer to remember is ticked from the start.
    EXPECT_TRUE(app.dialogs.pending_telemetry_import->remember);
    app.dialogs.pending_telemetry_import->shift_h = 3.0;
    w.ui.frames(2, w.body);
    EXPECT_TRUE(w.ui.drew_text("Remember this offset for the next VBOX logs"));
    w.ui.click(centre_of(w.ui, "Correct and merge"), w.body);
    EXPECT_FALSE(app.dialogs.pending_telemetry_import);
    EXPECT_EQ(app.data.vbo_utc_offset_h, 3.0);
    // The offset is in the preferences file right after the merge, not only when the program ends.
    EXPECT_NE(w.f.folder.read("prefs.json").find("vbo_utc_offset_h"), std::string::npos);

    // The next log is moved by the remembered 3 h before it is compared; a further correction
    // of 1 h is remembered on top of it.
    import_video_file(app, vbo);
    ASSERT_TRUE(app.dialogs.pending_telemetry_import);
    app.dialogs.pending_telemetry_import->shift_h = 1.0;
    apply_no_overlap_action(app, NoOverlapAction::CorrectAndMerge);
    // 3 h from before plus 1 h now. Storing only the new correction would give 1.
    EXPECT_EQ(app.data.vbo_utc_offset_h, 4.0);

    // Unticked, nothing is remembered.
    import_video_file(app, vbo);
    ASSERT_TRUE(app.dialogs.pending_telemetry_import);
    app.dialogs.pending_telemetry_import->shift_h = 1.0;
    // The 1 h still corrects this import, but the offset for later logs stays at 4.
    app.dialogs.pending_telemetry_import->remember = false;
    apply_no_overlap_action(app, NoOverlapAction::CorrectAndMerge);
    EXPECT_EQ(app.data.vbo_utc_offset_h, 4.0);
}

TEST(NoOverlapWindow, LoadTheVideoKeepTheDataOrClose) {
    // The three ways out without a merge. Loading replaces the session and opens the video;
    // keeping the data and closing the window both leave things as they were.
    for (const char* button : {"Load the video and its data", "Keep the open data", "close"}) {
        NoOverlap w;
        App& app = w.app;
        w.f.open(session_from(kSessionStart));
        const std::size_t tabs = app.workspace.tabs.size();
        import_video_file(app, write_gopro(w.f.folder.path(), 7200.0));
        ASSERT_TRUE(app.dialogs.pending_telemetry_import);
        w.ui.frames(2, w.body);
        if (std::string_view(button) == "close") {
            const ImGuiWindow* win =
                ImGui::FindWindowByName("Recordings do not overlap###sans_recouvrement");
            ASSERT_TRUE(win);
            w.ui.click({win->Pos.x + win->Size.x - ImGui::GetFontSize() * 0.5f - 4.0f,
                        win->Pos.y + ImGui::GetFrameHeight() * 0.5f},
                       w.body);
        } else {
            w.ui.click(centre_of(w.ui, button), w.body);
        }
        EXPECT_FALSE(app.dialogs.pending_telemetry_import) << button;
        ASSERT_TRUE(app.data.session);
        const bool loaded = std::string_view(button) == "Load the video and its data";
        // The session's own speed channel tells which data is open: it is there when the data was
        // kept and gone once the video's data replaced it.
        EXPECT_EQ(channel_index_exact(*app.data.session, "speed").has_value(), !loaded) << button;
        EXPECT_EQ(app.video.has_value(), loaded) << button;
        EXPECT_TRUE(app.dialogs.merge_sources.empty()) << button;
        EXPECT_EQ(app.workspace.tabs.size(), tabs) << button;
    }
}

// ---- the mini-map's inputs ----

TEST(MinimapInputs, ChannelsAndMarkers) {
    // Each case gives the latitude channel the mini-map should use and how many cars it should
    // draw. Without a session or a position the name is still gps_lat, but there is no car.
    struct Case {
        const char* name;
        bool session;
        bool position;
        bool rtk;       // a corrected pair as well, which the position source prefers
        bool map_view;  // a map view on gps_lat/gps_lng
        bool compare;   // comparison mode without any compared lap
        const char* lat;
        std::size_t markers;
    };
    for (const Case& c : {Case{"no session", false, false, false, false, false, "gps_lat", 0},
                          Case{"no position", true, false, false, false, false, "gps_lat", 0},
                          Case{"gps", true, true, false, false, false, "gps_lat", 1},
                          Case{"rtk first", true, true, true, false, false, "gps_rtk_lat", 1},
                          Case{"map view", true, true, true, true, false, "gps_lat", 1},
                          Case{"compare", true, true, false, false, true, "gps_lat", 1}}) {
        Fixture f;
        if (c.session) {
            SessionData s = c.position ? lap_state_test::track_session(60.0, 1)
                                       : plain_session(4, {channel("speed", {1, 2, 3, 4})});
            if (c.rtk) {
                // Copies, not references: adding to the list can move its elements in memory.
                Channel lat = s.channels[0], lng = s.channels[1];
                lat.name = "gps_rtk_lat";
                lng.name = "gps_rtk_lng";
                s.channels.push_back(lat);
                s.channels.push_back(lng);
            }
            f.open(std::move(s));
        }
        if (c.map_view) {
            f.app.workspace.map.emplace();
            // The map view's own pair wins over the corrected one, which would be preferred
            // without it.
            f.app.workspace.map->lat_channel = "gps_lat";
            f.app.workspace.map->lng_channel = "gps_lng";
        }
        f.app.data.compare_mode = c.compare;
        f.app.workspace.cursor_time = 5.0;
        // The list starts with one marker left in it, so the cases expecting none show that
        // minimap_inputs clears it.
        std::vector<CarMarker> markers{CarMarker{}};
        const auto names = minimap_inputs(f.app, markers);
        EXPECT_EQ(names.first, c.lat) << c.name;
        ASSERT_EQ(markers.size(), c.markers) << c.name;
        if (markers.empty()) continue;
        const platform::Color32 colour = current_palette()[42];
        EXPECT_EQ(markers[0].color[0], colour.r) << c.name;
        EXPECT_EQ(markers[0].color[3], colour.a) << c.name;
    }
}

// ---- the 3D windows ----

namespace {

// Job starters of the 3D view whose jobs never answer: nothing is downloaded.
Scene3dStarters quiet_starters() {
    // An empty Job has nobody behind it to answer, so the view goes on waiting with nothing
    // loaded.
    Scene3dStarters none;
    none.imagery = [](const ImageryRequest&) { return Job<GroundImagery>{}; };
    none.terrain = [](const TerrainInput&) { return Job<TerrainRelief>{}; };
    none.buildings = [](double, double) { return Job<BuildingSet>{}; };
    return none;
}

// Both 3D windows open on the application, their downloads and loads refused, no GPU.
struct Windows3d {
    // Both windows share one application and so one cursor. What can be compared is where each of
    // them places the car for that cursor.
    test_ui::HeadlessUi ui{{1000, 800}};
    Fixture f;
    App& app = f.app;

    Windows3d() {
        LANG = 1;
        ui.load_fonts(theme::fonts());
        app.scene3d.starters = quiet_starters();
        app.scene3d.state.open = true;
        // With no GPU and a spawn that refuses, the Render window starts no thread and still works
        // out the car's position.
        app.splat_window.gpu_available = [] { return false; };
        app.splat_window.spawn = [](std::function<void()>) { return false; };
        app.splat_window.open = true;
        // Both tracks smoothed over the same 0.4 s.
        app.splat_window.smoothing = 0.4f;
    }
    void frames(int n) {
        // Both windows are drawn in each frame, the 3D view first. Several frames let a cursor
        // moved by one of them reach the other.
        ui.frames(n, [&] {
            scene3d_window_frame(app);
            splat_window_frame(app);
        });
    }
    // Metres between the two cars, each where its window drew it.
    double apart() const {
        const SplatWindow& w = app.splat_window;
        const Scene3dDrawing& d = app.scene3d.drawing;
        EXPECT_TRUE(d.has_position);
        EXPECT_TRUE(w.car.position && w.path.origin);
        // A missing position gives a huge distance, so the callers' upper limits fail and no empty
        // value is read.
        if (!d.has_position || !w.car.position || !w.path.origin) return 1e9;
        const auto& o = *w.path.origin;
        const auto en = latlon_to_local(d.car.latitude, d.car.longitude, o[0], o[1]);
        return std::hypot(en[0] - (*w.car.position)[0], en[1] - (*w.car.position)[1]);
    }
};

}  // namespace

// The circuit log with laps cut at 135 s and the second lap ticked: both windows show the session
// at cursor + 135 s, and a replay in the 3D Render window moves the cursor along that lap.
TEST(Windows3dFrames, BothWindowsShowTheComparedLap) {
    const fs::path vbo = kFixtures / "vbox" / "25IR05_RdAm_FP1_Run04_KO.vbo";
    SKIP_WITHOUT_FIXTURE(vbo);
    auto source = open_telemetry_source(vbo);
    ASSERT_TRUE(source) << source.error();
    Windows3d w;
    App& app = w.app;
    // Three cuts make two laps, the second from 135 s to the end. They are read here because the
    // session is moved away just below.
    const std::vector<double> cuts{source->session.time.front(), 135.0,
                                   source->session.time.back()};
    app.install_session(std::move(source->session), std::nullopt);
    app.data.laps = laps_from_cuts(cuts);
    // No file name means the open file, and index 1 is its second lap. Cursor 10 then means 145 s
    // in the session.
    toggle_compared_selection(app, std::nullopt, 1);
    app.data.compare_mode = true;
    // Sample times of the 25 Hz log, spread over the lap.
    for (const double cursor : {10.0, 42.0, 77.52, 104.0}) {
        SCOPED_TRACE(cursor);
        app.set_cursor_time(cursor);
        w.frames(3);
        EXPECT_LT(w.apart(), 1.0);
        // While nothing plays, drawing the windows must not move the cursor.
        EXPECT_DOUBLE_EQ(app.workspace.cursor_time, cursor);
    }
    // Play in the 3D Render window, its last step a second ago: the cursor moves on by that second
    // on its own timeline, and both cars stay together on the compared lap (within the 0.8 m the
    // 3D view's nearest sample may lie from the Render window's interpolated point at 40 m/s).
    app.set_cursor_time(10.0);
    w.frames(2);
    SplatWindow& sw = app.splat_window;
    sw.clock.playing = true;
    // Setting the last step back by a second makes the next frame advance by at least that much,
    // without waiting.
    sw.clock.last_tick = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    w.frames(1);
    // Stopped at once, so the real time spent in the later frames does not move the cursor
    // further.
    sw.clock.playing = false;
    EXPECT_GE(app.workspace.cursor_time, 11.0);
    // The step also includes the time the test itself took, so the upper limit leaves room for a
    // slow machine. It still rules out a jump to session time, near 145.
    EXPECT_LT(app.workspace.cursor_time, 13.0);
    w.frames(3);
    EXPECT_LT(w.apart(), 2.0);
}

// A 3D view that plays moves the cursor before the video window reads it, in the same frame.
TEST(Windows3dFrames, TheVideoSeesTheCursorThe3dViewMoved) {
    test_ui::HeadlessUi ui{{1000, 800}};
    Fixture f;
    LANG = 1;
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    f.open(lap_state_test::track_session(60.0, 2));
    app.video = new_video_window(VideoSource{std::nullopt, "/videos/absent.mp4", 0.0, false},
                                 std::chrono::steady_clock::now());
    app.video->open_error = "no such file";  // nothing to open: the window only follows the cursor
    app.scene3d.starters = quiet_starters();
    app.scene3d.state.open = true;
    app.set_cursor_time(20.0);
    // Lets the windows settle at 20 s with nothing playing, so that the single frame below is the
    // only one that can move the cursor.
    ui.frames(2, [&] { update_frame(app, ui.context(), platform::frame_keys()); });
    // Played twenty times faster, even a very short frame moves the cursor by a clear amount.
    app.scene3d.state.speed = 20.0;
    app.scene3d.state.playing = true;
    ui.frames(1, [&] { update_frame(app, ui.context(), platform::frame_keys()); });
    EXPECT_GT(app.workspace.cursor_time, 20.0);
    // Only one frame has run since play began. Had the video window read the cursor before the 3D
    // view moved it, it would still hold 20.
    EXPECT_DOUBLE_EQ(app.video->last_cursor, app.workspace.cursor_time);
}
