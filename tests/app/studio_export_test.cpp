// The studio export's controls and the update's side of it: summary, bit-rate and progress texts,
// the channel filter, the lap list and its range (from the main session's laps), the export bar's
// buttons, the checks before an export and the polling of its job.
#include "app/studio_export.hpp"

#define EGL_NO_X11  // no Xlib macros in this file
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/core/process.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/shell.hpp"
#include "studio/export_plan.hpp"
#include "studio/ui/export_panel.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/child_process.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "video/ffmpeg.hpp"

// The current GLX context of the calling thread (libGL; glx.h would bring Xlib's macros in).
extern "C" struct __GLXcontextRec* glXGetCurrentContext();

namespace {

namespace fs = std::filesystem;
using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

std::vector<Lap> three_laps() {
    return {Lap{1, 0.0, 50.0}, Lap{2, 50.0, 130.5}, Lap{3, 130.5, 210.0}};
}

TEST(StudioExportTexts, SummaryBitrateAndProgress) {
    LangGuard guard;
    LANG = 1;
    const ReglagesExport hd_card{Definition::hd, Codec::h264, Encodeur::carte, Plage::film, 0};
    const LapRangeSummary none = lap_range_summary(three_laps(), {});
    const LapRangeSummary two = lap_range_summary(three_laps(), {0, 2, 7});
    ReglagesExport laps = hd_card;
    laps.plage = Plage::tours;
    struct Case {
        ReglagesExport settings;
        LapRangeSummary range;
        std::string want;
    };
    const Case cases[] = {
        {hd_card, two, "HD (1920×1080) · H.264 · Graphics card · whole video"},
        {laps, none, "HD (1920×1080) · H.264 · Graphics card · no lap ticked"},
        {laps, LapRangeSummary{}, "HD (1920×1080) · H.264 · Graphics card · whole video"},
        {laps, two, "HD (1920×1080) · H.264 · Graphics card · 2 lap(s), 3:30.000"},
        {{Definition::quatre_k, Codec::hevc, Encodeur::processeur, Plage::film, 0},
         none,
         "4K (3840×2160) · HEVC (H.265) · Processor · whole video"},
    };
    for (const Case& c : cases) EXPECT_EQ(export_summary_text(c.settings, c.range), c.want);
    LANG = 0;
    EXPECT_EQ(export_summary_text(laps, two),
              "HD (1920×1080) · H.264 · Carte graphique · 2 tour(s), 3:30.000");
    EXPECT_EQ(export_summary_text(laps, none),
              "HD (1920×1080) · H.264 · Carte graphique · aucun tour coché");

    // The field shows the definition's default while nothing is stored.
    ReglagesExport r{Definition::quatre_k, Codec::h264, Encodeur::carte, Plage::film, 0};
    EXPECT_EQ(shown_bitrate(r), 50u);
    r.definition = Definition::hd;
    EXPECT_EQ(shown_bitrate(r), 20u);
    r.debit_mbps = 25;
    r.definition = Definition::hd720;
    EXPECT_EQ(shown_bitrate(r), 25u);

    LANG = 1;
    EXPECT_EQ(export_progress_text(60, 300, 10.0),
              "Export: 60 / 300 frames · 6.0 fps · 40.000 left");
    EXPECT_EQ(export_progress_text(0, 0, std::nullopt),
              "Export: 0 / 0 frames · 0.0 fps · 0.000 left");
    EXPECT_EQ(export_progress_text(5, 3, 1.0), "Export: 5 / 3 frames · 5.0 fps · 0.000 left");
    LANG = 0;
    EXPECT_EQ(export_progress_text(60, 300, 10.0),
              "Export : 60 / 300 images · 6.0 i/s · reste 40.000");
    EXPECT_EQ(export_rate(60, 0.0), 0.0);
}

TEST(StudioExportTexts, ChannelFilterAndTicks) {
    const std::vector<std::string> names{"gps_speed_kmh", "Speed", "rpm"};
    struct Case {
        std::string filter;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"  SPEED ", {"gps_speed_kmh", "Speed"}},
        {"", names},
        {"   ", names},
        {"rp", {"rpm"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> listed;
        for (const auto& n : names) {
            if (gpmf_filter_matches(c.filter, n)) listed.push_back(n);
        }
        EXPECT_EQ(listed, c.listed) << "[" << c.filter << "]";
    }
    std::vector<std::string> chosen{"Speed", "rpm", "Speed"};
    set_gpmf_channel(chosen, "Speed", false);
    EXPECT_EQ(chosen, (std::vector<std::string>{"rpm"}));
    set_gpmf_channel(chosen, "Speed", true);
    EXPECT_EQ(chosen, (std::vector<std::string>{"rpm", "Speed"}));

    EXPECT_EQ(index_range_list(0, 3), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(index_range_list(2, 2).empty());
    EXPECT_EQ(proposed_export_name("/v/GX010042.MP4"), "GX010042_studio.mp4");
    EXPECT_EQ(proposed_export_name("/v/.hidden"), ".hidden_studio.mp4");
    EXPECT_EQ(proposed_export_name("/v/clip"), "clip_studio.mp4");
    EXPECT_EQ(proposed_export_name("/v/"), "video_studio.mp4");
}

// A frame of the lap list over three laps.
struct LapListUi {
    test_ui::HeadlessUi ui;
    LapRangeSummary laps = lap_range_summary(three_laps(), {});
    std::set<std::size_t> ticked;
    bool enabled = true;
    LapListUi() { ui.load_fonts(theme::fonts()); }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({600, 300});
            ImGui::Begin("lap_list_test");
            export_lap_list(enabled, laps, ticked);
            ImGui::End();
        };
    }
    void click_text(std::string_view text) {
        ui.frame(body());
        const test_ui::DrawnText* t = ui.find_text(text);
        ASSERT_TRUE(t) << text;
        // Texts of one line come joined: the needle lies past the width of what precedes it.
        const std::string before = t->text.substr(0, t->text.find(text));
        const float x = t->pos.x + ImGui::CalcTextSize(before.c_str()).x;
        ui.click({x + 2, t->pos.y + 4}, body());
    }
    void click_box(std::size_t lap) {
        ui.frame(body());
        const test_ui::DrawnText* t = ui.find_text(laps.session_laps[lap].label);
        ASSERT_TRUE(t);
        // The box lies left of its label.
        ui.click({t->pos.x - 10, t->pos.y + 6}, body());
    }
};

TEST(StudioExportLapList, TicksAllNoneAndDisabled) {
    LangGuard guard;
    LANG = 1;
    LapListUi l;
    l.click_box(1);
    EXPECT_EQ(l.ticked, (std::set<std::size_t>{1}));
    l.click_text("All");
    EXPECT_EQ(l.ticked, (std::set<std::size_t>{0, 1, 2}));
    l.click_box(0);
    EXPECT_EQ(l.ticked, (std::set<std::size_t>{1, 2}));
    l.click_text("None");
    EXPECT_TRUE(l.ticked.empty());

    l.ticked = {2};
    l.enabled = false;
    l.click_text("All");
    l.click_box(0);
    EXPECT_EQ(l.ticked, (std::set<std::size_t>{2}));

    LapListUi empty;
    empty.laps = lap_range_summary({}, {});
    empty.click_text("All");
    EXPECT_TRUE(empty.ticked.empty());
}

TEST(StudioExportLapList, RangeOfTheTickedLaps) {
    const auto laps = three_laps();
    const LapRangeSummary r = lap_range_summary(laps, {2, 0});
    EXPECT_TRUE(r.has_span);
    EXPECT_EQ(r.ticked, 2u);
    EXPECT_DOUBLE_EQ(r.start, 0.0);
    EXPECT_DOUBLE_EQ(r.end, 210.0);  // the unticked lap between them is included
    EXPECT_DOUBLE_EQ(r.span_s, 210.0);
    ASSERT_EQ(r.session_laps.size(), 3u);
    EXPECT_EQ(r.session_laps[0].label, lap_label(laps[0], 3));
    EXPECT_FALSE(lap_range_summary(laps, {}).has_span);
    EXPECT_FALSE(lap_range_summary(std::vector<Lap>{Lap{1, 5.0, 5.0}}, {0}).has_span);
}

// The application over a column file, with its export state.
struct ExportApp {
    LangGuard guard;
    Folder folder;
    test_ui::HeadlessUi ui;
    std::unique_ptr<App> app;
    StudioState studio;
    ExportApp() {
        ui.load_fonts(theme::fonts());
        app = std::make_unique<App>(start_in(folder, folder.write("run.csv", kCsv)));
        LANG = 1;
    }
};

// The checks in their order, the device asked of the real check (this machine's off-screen
// OpenGL); a machine without one is StudioExportDevice.NoVendorMeansNoDevice's case.
TEST(StudioExportUpdate, ChecksInOrder) {
    ExportApp a;
    App& app = *a.app;
    dialogs::FakeDialogs dialogs;
    app.native_dialogs = &dialogs;
    StudioExportState& st = app.studio_export;
    const std::optional<fs::path> ffmpeg = fs::path("/usr/bin/ffmpeg");
    auto error_of = [&](const std::optional<fs::path>& ff) {
        auto r = studio_export_checks(app, a.studio, st, ff);
        return r ? std::string() : r.error();
    };
    EXPECT_EQ(error_of(ffmpeg), "No video in the session.");
    app.video.emplace();
    app.video->path = a.folder.path() / "clip.mp4";
    app.video->offset_s = 2.0;
    if (!graphics_device_available()) GTEST_SKIP() << "no off-screen OpenGL 3.3";
    EXPECT_EQ(error_of(std::nullopt), "ffmpeg not found.");

    // Lap mode on a session without laps: the whole video.
    a.studio.bibliotheque.export_.plage = Plage::tours;
    app.data.laps.clear();
    auto whole = studio_export_checks(app, a.studio, st, ffmpeg);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->first, 0.0);
    EXPECT_EQ(whole->second, std::numeric_limits<double>::max());

    // With laps, the main session's: none ticked is refused, ticked ones give their span in
    // video time. The lap-cut laps (back to back on the cut's own clock) are never read.
    app.data.laps = three_laps();
    app.data.cut_laps = {Lap{1, 0.0, 80.5}};
    refresh_export_laps(app, st);
    EXPECT_EQ(error_of(ffmpeg), "No lap ticked.");
    st.ticked_laps = {1};
    auto range = studio_export_checks(app, a.studio, st, ffmpeg);
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->first, 52.0);
    EXPECT_DOUBLE_EQ(range->second, 132.5);
    app.data.session->epoch_utc = 1000.0;
    app.video->epoch_utc = 990.0;
    range = studio_export_checks(app, a.studio, st, ffmpeg);
    EXPECT_DOUBLE_EQ(range->first, 62.0);

    // Every check passed: the save dialog, with no starting folder, proposing the video's stem;
    // its cancel ends quietly.
    if (ffmpeg_path()) {
        st.last_message.reset();
        st.requested = true;
        request_studio_export(app, a.studio, st);
        EXPECT_FALSE(st.requested);
        EXPECT_FALSE(st.last_message) << st.last_message->text;
        ASSERT_EQ(dialogs.requests.size(), 1u);
        const dialogs::OpenRequest& asked = dialogs.requests[0];
        EXPECT_EQ(asked.title, "Export the video");
        EXPECT_TRUE(asked.save);
        EXPECT_EQ(asked.start_folder, std::nullopt);
        EXPECT_EQ(asked.proposed_name, "clip_studio.mp4");
        EXPECT_EQ(asked.filters, (std::vector<dialogs::FileFilter>{{"MP4", {"mp4"}}}));
        EXPECT_FALSE(st.job);
    }

    // A new lap count empties the ticks.
    app.data.laps.push_back(Lap{4, 210.0, 290.0});
    refresh_export_laps(app, st);
    EXPECT_TRUE(st.ticked_laps.empty());
    EXPECT_EQ(st.laps.session_laps.size(), 4u);

    // The source itself is refused as the output, and nothing starts.
    start_studio_export_at(app, a.studio, st, app.video->path, 0.0, 1.0);
    EXPECT_FALSE(st.job);
    ASSERT_TRUE(st.last_message);
    EXPECT_EQ(st.last_message->text, "The export cannot replace the original video.");
    EXPECT_TRUE(st.last_message->error);

    // A request without a video stops at the first check, with no dialog.
    const std::size_t asked = dialogs.requests.size();
    app.video.reset();
    st.requested = true;
    request_studio_export(app, a.studio, st);
    EXPECT_FALSE(st.requested);
    EXPECT_EQ(st.last_message->text, "No video in the session.");
    EXPECT_EQ(dialogs.requests.size(), asked);
    EXPECT_TRUE(app.file_choosers.open.empty());
}

// The device check in a program of its own (it is asked once per run): the export requested in
// both languages over a session with a video, then what it said and whether the save dialog
// opened, on one line. The window's case asks from inside a frame of the real window shell,
// with the window's context current, and says whether that context is still the current one
// afterwards.
constexpr const char* kDeviceChild = "OSTRALE_EXPORT_DEVICE_CHILD";

std::string request_in_both_languages(App& app, dialogs::FakeDialogs& dialogs) {
    app.native_dialogs = &dialogs;
    app.video.emplace();
    app.video->path = "/v/clip.mp4";
    std::string line;
    for (const std::uint8_t lang : {std::uint8_t{0}, std::uint8_t{1}}) {
        LANG = lang;
        app.studio_export.last_message.reset();
        app.studio_export.requested = true;
        request_studio_export(app, app.studio, app.studio_export);
        line += (lang ? " en=" : "fr=") +
                (app.studio_export.last_message ? app.studio_export.last_message->text : "-");
    }
    return line + " dialogs=" + std::to_string(dialogs.requests.size());
}

class DeviceProbeApp final : public platform::App {
  public:
    explicit DeviceProbeApp(std::unique_ptr<::App> app) : app_(std::move(app)) {}
    void update(platform::Frame& frame) override {
        // The shell makes the window's context through EGL, or GLX where EGL has none: which
        // one is current on this thread before the check must be the one current after it.
        const auto* glx_context = glXGetCurrentContext();
        const EGLContext egl_context = eglGetCurrentContext();
        dialogs::FakeDialogs dialogs;
        const std::string said = request_in_both_languages(*app_, dialogs);
        const bool before = glx_context != nullptr || egl_context != EGL_NO_CONTEXT;
        const bool kept =
            glXGetCurrentContext() == glx_context && eglGetCurrentContext() == egl_context;
        std::printf("device check: %s window_context=%d kept=%d\n", said.c_str(), before, kept);
        std::fflush(stdout);
        frame.close();
    }

  private:
    std::unique_ptr<::App> app_;
};

TEST(StudioExportDeviceChild, Probe) {
    const char* mode = std::getenv(kDeviceChild);
    if (mode == nullptr) GTEST_SKIP() << "run by the parent";
    LangGuard guard;
    Folder folder;
    const fs::path csv = folder.write("run.csv", kCsv);
    if (std::string_view(mode) == "window") {
        platform::NativeOptions options;
        options.inner_size = platform::Size2{320, 240};
        const int code = platform::run_native("ostrale-device-probe", options, [&] {
            platform::set_fonts(theme::fonts());
            return std::make_unique<DeviceProbeApp>(std::make_unique<::App>(start_in(folder, csv)));
        });
        EXPECT_EQ(code, 0);
        return;
    }
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    ::App app(start_in(folder, csv));
    dialogs::FakeDialogs dialogs;
    std::printf("device check: %s\n", request_in_both_languages(app, dialogs).c_str());
    std::fflush(stdout);
}

// Runs the child in `mode` with `env` added; its "device check:" line, or the whole output.
std::string device_child_line(const std::string& mode, test_ui::EnvOverrides env) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    env.emplace_back(kDeviceChild, mode);
    const auto run =
        test_ui::run_process({self, "--gtest_filter=StudioExportDeviceChild.Probe"}, env, 60.0);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::size_t at = run.out.find("device check: ");
    if (at == std::string::npos) return run.out + run.err;
    return run.out.substr(at, run.out.find('\n', at) - at);
}

// Where EGL finds no vendor at all (its vendor list names an empty file), the export says so in
// both languages and opens no dialog.
TEST(StudioExportDevice, NoVendorMeansNoDevice) {
    Folder folder;
    const fs::path empty = folder.write("no_vendor.json", "");
    EXPECT_EQ(device_child_line("headless", {{"__EGL_VENDOR_LIBRARY_FILENAMES", empty.string()}}),
              "device check: fr=Carte graphique indisponible. en=Graphics card unavailable. "
              "dialogs=0");
}

// In the real window, whose GLX context is current on the thread that asks, the device is found
// (the save dialog opens, once per request) and the window's context stays the current one.
TEST(StudioExportDevice, FoundWhileTheWindowContextIsCurrent) {
    if (!ffmpeg_path()) GTEST_SKIP() << "ffmpeg missing";
    {
        auto probe = platform::HeadlessGl::create(3, 3);
        if (!probe) GTEST_SKIP() << "no off-screen OpenGL 3.3: " << probe.error();
    }
    std::string why;
    auto display = test_ui::TestDisplay::open(640, 480, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    EXPECT_EQ(device_child_line("window", display->env()),
              "device check: fr=- en=- dialogs=2 window_context=1 kept=1");
}

TEST(StudioExportUpdate, PollingAndReplacing) {
    LangGuard guard;
    LANG = 1;
    StudioExportState st;
    auto [tx, rx] = make_channel<ExportMessage>();
    auto flag = std::make_shared<std::atomic<std::uint8_t>>(0);
    st.job.emplace(std::move(rx), flag);
    tx.send(ExportProgress{5, 150});
    poll_studio_export(st);
    ASSERT_TRUE(st.job);
    EXPECT_EQ(st.progress.done, 5u);
    tx.send(ExportProgress{10, 150});
    tx.send(ExportFinished{fs::path("/v/clip_studio.mp4"), ""});
    poll_studio_export(st);
    EXPECT_FALSE(st.job);
    EXPECT_EQ(st.progress.total, 0u);
    ASSERT_TRUE(st.last_message);
    EXPECT_EQ(st.last_message->text, "Exported: /v/clip_studio.mp4");
    EXPECT_FALSE(st.last_message->error);

    // Notices go to the status bar at once and stay with the outcome.
    auto [tx3, rx3] = make_channel<ExportMessage>();
    st.job.emplace(std::move(rx3), std::make_shared<std::atomic<std::uint8_t>>(0));
    std::vector<std::string> status;
    const auto to_status = [&](const std::string& t) { status.push_back(t); };
    tx3.send(ExportNotice{"No hardware encoder available: encoding on the processor."});
    poll_studio_export(st, to_status);
    EXPECT_EQ(st.notices.size(), 1u);
    tx3.send(ExportNotice{"At most 100 channels in the telemetry: the next 1 are not exported."});
    tx3.send(ExportFinished{fs::path("/v/b.mp4"), ""});
    poll_studio_export(st, to_status);
    EXPECT_EQ(status.size(), 2u);
    ASSERT_TRUE(st.last_message);
    EXPECT_EQ(st.last_message->notes, status);
    EXPECT_TRUE(st.notices.empty());
    EXPECT_EQ(export_outcome_line(*st.last_message),
              "Exported: /v/b.mp4 · No hardware encoder available: encoding on the processor. · "
              "At most 100 channels in the telemetry: the next 1 are not exported.");

    // A job dropped or replaced has its cancel flag set, so its encoder stops being fed.
    auto [tx2, rx2] = make_channel<ExportMessage>();
    auto flag2 = std::make_shared<std::atomic<std::uint8_t>>(0);
    st.job.emplace(std::move(rx2), flag2);
    st.job.reset();
    EXPECT_EQ(flag2->load(), 1);
}

// The export bar: Export raises the request, Cancel sets the job's flag; the last message shows.
TEST(StudioExportBar, ExportAndCancelClicks) {
    LangGuard guard;
    LANG = 1;
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    StudioExportState st;
    const ReglagesExport settings;
    bool has_video = false;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({900, 200});
        ImGui::Begin("export_bar_test");
        export_dialog(settings, has_video, st);
        ImGui::End();
    };
    ui.frame(body);
    const test_ui::DrawnText* b = ui.find_text("Export…");
    ASSERT_TRUE(b);
    const ImVec2 at{b->pos.x + 4, b->pos.y + 6};
    ui.click(at, body);
    EXPECT_FALSE(st.requested);  // greyed without a video
    has_video = true;
    ui.click(at, body);
    EXPECT_TRUE(st.requested);
    EXPECT_TRUE(ui.drew_text("HD (1920×1080) · H.264 · Graphics card · no lap ticked") ||
                ui.drew_text("whole video"));

    auto [tx, rx] = make_channel<ExportMessage>();
    auto flag = std::make_shared<std::atomic<std::uint8_t>>(0);
    st.job.emplace(std::move(rx), flag);
    st.progress = {60, 300};
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Export: 60 / 300 frames"));
    const test_ui::DrawnText* c = ui.find_text("Cancel");
    ASSERT_TRUE(c);
    ui.click({c->pos.x + 4, c->pos.y + 6}, body);
    EXPECT_EQ(flag->load(), 1);

    st.job.reset();
    st.last_message = ExportOutcome{"Encoding failed: broken", true};
    ui.frame(body);
    const test_ui::DrawnText* m = ui.find_text("Encoding failed: broken");
    ASSERT_TRUE(m);
    // On the row of the button and the summary, in the error colour.
    EXPECT_EQ(m->color_at(m->text.find("Encoding failed")),
              ImGui::ColorConvertFloat4ToU32(
                  platform::to_imgui_vec4(platform::style().visuals.error_fg_color)));

    // A long failure: its first line on the row, cut to the room left, the whole text on hover.
    const std::string second = "[hwupload @ 0x55d1] A hardware device reference is required";
    st.last_message =
        ExportOutcome{"Encoding failed: " + std::string(300, 'x') + "\n" + second, true};
    ui.frame(body);
    ui.frame(body);
    const test_ui::DrawnText* cut = ui.find_text("Encoding failed: xxx");
    ASSERT_TRUE(cut);
    EXPECT_NE(cut->text.find("\u2026"), std::string::npos);
    EXPECT_FALSE(ui.drew_text(second));
    const float x =
        cut->pos.x + ImGui::CalcTextSize(cut->text.substr(0, cut->text.find("Encoding")).c_str()).x;
    ui.mouse_move({x + 10, cut->pos.y + 5});
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text(second));

    // While an export runs its notices take the message's place.
    st.last_message.reset();
    st.notices = {"No hardware encoder available: encoding on the processor."};
    auto [tx4, rx4] = make_channel<ExportMessage>();
    st.job.emplace(std::move(rx4), std::make_shared<std::atomic<std::uint8_t>>(0));
    ui.mouse_move({0, 0});
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("No hardware encoder"));  // cut after the progress bar
}

}  // namespace

// The first picture of a video scaled to 320 × 180, as RGB bytes.
std::string first_picture(const fs::path& file) {
    process::Command c{"/usr/bin/ffmpeg",
                       {"-v", "error", "-i", file.string(), "-frames:v", "1", "-s", "320x180", "-f",
                        "rawvideo", "-pix_fmt", "rgb24", "-"}};
    auto r = process::run(c);
    EXPECT_TRUE(r) << r.error();
    return r ? r->out : std::string();
}

// The mean absolute difference of two pictures over the pixels [x0, x1) × [y0, y1).
double mean_difference(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = (std::size_t(y) * 320 + std::size_t(x)) * 3 + std::size_t(c);
                sum += std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i])));
                ++n;
            }
        }
    }
    return n ? sum / n : 0.0;
}

// The application's export draws every frame through the studio renderer: the first exported
// picture shows the dial over the source, and the source elsewhere. The request carries the
// studio window's dial ranges.
TEST(StudioExportRun, ApplicationRendererPaintsTheLayout) {
    const fs::path clip = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf" / "max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(clip);
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    if (!graphics_device_available()) GTEST_SKIP() << "no off-screen OpenGL 3.3";
    ExportApp a;
    App& app = *a.app;
    app.video.emplace();
    app.video->path = clip;
    a.studio.mise_en_page.elements = {
        ElementPlan{{0.0f, 0.0f, 1.0f, 1.0f}, Contenu{ContenuVideo{}}},
        ElementPlan{{0.0f, 0.0f, 0.5f, 1.0f}, Contenu{ContenuCompteur{"Speed"}}}};
    a.studio.bibliotheque.export_ = {Definition::hd720, Codec::h264, Encodeur::processeur,
                                     Plage::film, 0};
    StudioExportState& st = app.studio_export;
    const fs::path out = a.folder.path() / "hero_studio.mp4";
    start_studio_export_at(app, a.studio, st, out, 0.0, 0.5);
    ASSERT_TRUE(st.job) << (st.last_message ? st.last_message->text : "");
    for (int i = 0; i < 2400 && st.job; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        poll_studio_export(st);
    }
    ASSERT_FALSE(st.job) << "the export did not end";
    ASSERT_TRUE(st.last_message);
    ASSERT_FALSE(st.last_message->error) << st.last_message->text;

    const ExportRequest r = studio_export_request(app, a.studio, out, 0.0, 0.5);
    ASSERT_EQ(r.channel_ranges.count("Speed"), 1u);
    EXPECT_EQ(r.channel_ranges.at("Speed"), (std::pair{10.0, 16.0}));

    const std::string source = first_picture(clip), exported = first_picture(out);
    ASSERT_EQ(source.size(), 320u * 180u * 3u);
    ASSERT_EQ(exported.size(), source.size());
    // The dial's centre (left half) is painted; the right half is the source re-encoded.
    EXPECT_GT(mean_difference(source, exported, 40, 50, 120, 130), 20.0);
    EXPECT_LT(mean_difference(source, exported, 200, 20, 310, 160), 8.0);
}
