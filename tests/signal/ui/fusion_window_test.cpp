// The fusion dock in the windowless harness: the wizard's steps, which edits count as a change
// (and so ask for a run), the presets and filter rows, the texts in both languages; and the run
// itself, which goes on while frames are drawn, can be cancelled, is replaced by a newer one and
// is dropped when the session changes.
#include "app/signal_windows.hpp"
#include "signal/ui/fusion_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/commands.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "signal/fusion_run.hpp"
#include "tests/support/fusion_trajectory.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using app_test::centre_of;

SessionData drive(double seconds) {
    fusion_traj::Options o;
    o.duration_s = seconds;
    return fusion_traj::generate(fusion_traj::Motion{}, o).session;
}

// The dialog alone in a 420 × 860 window over a small session.
struct Dialog {
    app_test::LangGuard lang;
    test_ui::HeadlessUi ui{{420, 860}};
    SessionData session = drive(1.0);
    FusionConfig config = fusion_traj::config_for(fusion_traj::Options{});
    FusionWizard wizard;
    FusionRun run;
    int runs = 0;  // frames whose dialog asked for a run
    explicit Dialog(std::uint8_t lang_byte = 1) {
        LANG = lang_byte;
        ui.load_fonts(theme::fonts());
        frames(2);
    }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({420, 860});
        ImGui::Begin("dock", nullptr, ImGuiWindowFlags_NoDecoration);
        if (fusion_dialog(session, config, wizard, run).run) ++runs;
        ImGui::End();
    }
    void frames(int n) {
        ui.frames(n, [&] { body(); });
    }
    void click(std::string_view text) {
        ui.click(centre_of(ui, text), [&] { body(); });
        frames(1);
    }
    // The point `dx` left of the start of `label` (the drag field before it).
    ImVec2 left_of(std::string_view label, float dx) {
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.text.starts_with(label)) return {t.pos.x - dx, t.pos.y + t.size / 2};
        ADD_FAILURE() << "not drawn: " << label;
        return {};
    }
};

}  // namespace

TEST(FusionWizard, BackAndNextByStep) {
    Dialog d;
    EXPECT_TRUE(d.ui.drew_text("Next ▶"));
    EXPECT_FALSE(d.ui.drew_text("Back"));
    d.click("Next ▶");
    EXPECT_EQ(d.wizard.step, 1);
    EXPECT_TRUE(d.ui.drew_text("Back"));
    EXPECT_TRUE(d.ui.drew_text("Next ▶"));
    d.click("3 · Preview");
    EXPECT_EQ(d.wizard.step, 2);
    EXPECT_FALSE(d.ui.drew_text("Next ▶"));
    // Back on the last step shows Next in that same frame.
    d.ui.click(centre_of(d.ui, "Back"), [&] { d.body(); });
    EXPECT_EQ(d.wizard.step, 1);
    EXPECT_TRUE(d.ui.drew_text("Next ▶"));
    EXPECT_EQ(d.runs, 0) << "moving between steps is no change";
    d.wizard.step = 7;
    d.frames(1);
    EXPECT_EQ(d.wizard.step, 2) << "a step above 2 reads as 2";
}

TEST(FusionWizard, TheModeCountsOnlyWhenAnotherIsChosen) {
    Dialog d;
    d.click("GNSS/INS navigation");  // opens the list
    d.ui.click(centre_of(d.ui, "GNSS/INS navigation", false, "##Combo"), [&] { d.body(); });
    EXPECT_EQ(d.runs, 0);
    d.frames(1);
    d.click("GNSS/INS navigation");
    d.ui.click(centre_of(d.ui, "Orientation (IMU + GPS heading)", false, "##Combo"),
               [&] { d.body(); });
    EXPECT_EQ(d.config.mode, FusionMode::Orientation);
    EXPECT_EQ(d.runs, 1);
}

TEST(FusionWizard, ADragCountsOnceAtItsRelease) {
    Dialog d;
    d.click("Next ▶");
    d.click("IMU noise");
    const double before = d.config.gyro_noise;
    d.ui.mouse_move(d.left_of("σ gyro (rad/s)", 30.0f));
    d.frames(1);
    d.ui.mouse_down(0);
    d.frames(1);
    for (int i = 1; i <= 6; ++i) {
        d.ui.mouse_move({d.left_of("σ gyro (rad/s)", 30.0f).x + 10.0f * i,
                         d.left_of("σ gyro (rad/s)", 30.0f).y});
        d.frames(1);
    }
    EXPECT_EQ(d.runs, 0) << "nothing while dragging";
    EXPECT_GT(d.config.gyro_noise, before);
    d.ui.mouse_up(0);
    d.frames(2);
    EXPECT_EQ(d.runs, 1);
}

TEST(FusionWizard, FilterRowsPresetsAndTheNoChannelEntry) {
    Dialog d;
    d.click("Next ▶");
    d.click("IMU filtering (before fusion)");
    struct Case {
        const char* entry;
        Filter before, after;
        int runs;
    } cases[] = {
        {"Low-pass", Filter::none(), Filter::low_pass(5.0), 1},
        {"Low-pass", Filter::low_pass(7.0), Filter::low_pass(7.0), 0},
        {"Moving avg", Filter::low_pass(7.0), Filter::moving_average(100.0), 1},
        {"None", Filter::none(), Filter::none(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        d.config.accel_filter = c.before;
        d.runs = 0;
        d.frames(1);
        // The accelerometer's list is the first of the section.
        const ImVec2 row = d.left_of("Accelerometer", -120.0f);
        d.ui.click(row, [&] { d.body(); });
        d.frames(1);
        d.ui.click(centre_of(d.ui, c.entry, false, "##Combo"), [&] { d.body(); });
        d.frames(1);
        EXPECT_EQ(d.config.accel_filter, c.after);
        EXPECT_EQ(d.runs, c.runs);
    }

    // The PPK preset leaves both IMU noises.
    d.config.gyro_noise = 0.123;
    d.config.accel_noise = 0.456;
    d.runs = 0;
    d.click("Precise PPK GNSS");
    EXPECT_EQ(d.config.gyro_noise, 0.123);
    EXPECT_EQ(d.config.accel_noise, 0.456);
    EXPECT_EQ(d.config.gnss_horiz_std, 0.05);
    EXPECT_EQ(d.config.gnss_vel_std, 0.05);
    EXPECT_EQ(d.runs, 1);

    // "—" clears an input, written null in the workspace.
    d.click("1 · Inputs");
    d.runs = 0;
    d.ui.click(d.left_of("Acc forward (m/s²)", -150.0f), [&] { d.body(); });
    d.frames(1);
    d.ui.click(centre_of(d.ui, "—", false, "##Combo"), [&] { d.body(); });
    d.frames(1);
    EXPECT_FALSE(d.config.ax.channel);
    EXPECT_EQ(d.runs, 1);
    EXPECT_NE(serialize_fusion_config(d.config).find(R"("ax":{"channel":null)"),
              std::string::npos);
}

TEST(FusionWizard, LabelsInBothLanguages) {
    for (const std::uint8_t lang : {std::uint8_t{0}, std::uint8_t{1}}) {
        Dialog d(lang);
        SCOPED_TRACE(lang);
        EXPECT_TRUE(d.ui.drew_text(lang ? "Acc forward (m/s²)" : "Acc avant (m/s²)"));
        EXPECT_TRUE(d.ui.drew_text(lang ? "GPS heading (°)" : "GPS cap (°)"));
        for (const char* same : {"GPS lat (rad)", "GPS lon (rad)", "GPS alt (m)"})
            EXPECT_TRUE(d.ui.drew_text(same)) << same;
        EXPECT_TRUE(d.ui.drew_text(lang ? "Σ  GNSS/INS fusion" : "Σ  Fusion GNSS/INS"));
        d.wizard.step = 2;
        d.frames(2);
        EXPECT_TRUE(d.ui.drew_text(lang ? "Compute fusion" : "Calculer la fusion"));
        EXPECT_TRUE(d.ui.drew_text("σ GPS ≈ 1.00 m (H) / 2.00 m (V) · σ vitesse 0.30 m/s") ||
                    d.ui.drew_text("σ GPS ≈ 1,00 m (H) / 2,00 m (V) · σ vitesse 0,30 m/s"));
    }
}

namespace {

struct AppRun {
    app_test::LangGuard lang;
    app_test::Folder folder;
    std::unique_ptr<App> app = std::make_unique<App>(app_test::start_in(folder));
    explicit AppRun(double seconds) {
        LANG = 1;
        app->install_session(drive(seconds), std::nullopt);
        app->data.fusion = fusion_traj::config_for(fusion_traj::Options{});
    }
    std::size_t count(std::string_view name) const {
        const auto& ch = app->data.session->channels;
        return static_cast<std::size_t>(
            std::count_if(ch.begin(), ch.end(), [&](const Channel& c) { return c.name == name; }));
    }
    // Waits for the run under way and installs it.
    bool finish() {
        if (!app->fusion_run.job) return false;
        app->fusion_run.job->join();
        return poll_fusion(*app);
    }
};

}  // namespace

TEST(FusionDockRun, TheChannelsEntryOpensTheDock) {
    AppRun r(1.0);
    const CommandRow& entry = command("fusion");
    EXPECT_EQ(entry.menu, CommandMenu::Channels);
    EXPECT_TRUE(entry.enabled(*r.app));
    entry.act(*r.app);
    EXPECT_TRUE(r.app->fusion_dock_open);
}

TEST(FusionDockRun, RunsInTheBackgroundAndIsReplacedCancelledOrDropped) {
    AppRun r(20.0);
    request_fusion(*r.app);
    ASSERT_TRUE(r.app->fusion_run.job);
    ASSERT_TRUE(r.finish());
    EXPECT_EQ(r.count("fused_lat"), 1u);
    EXPECT_FALSE(r.app->fusion_run.job);

    // A second request replaces the first: only the Orientation channels land.
    request_fusion(*r.app);
    r.app->data.fusion->mode = FusionMode::Orientation;
    request_fusion(*r.app);
    ASSERT_TRUE(r.finish());
    EXPECT_EQ(r.count("fused_lat"), 0u);
    EXPECT_EQ(r.count("fused_roll"), 1u);

    // Cancel keeps the channels of the last finished run.
    r.app->data.fusion->mode = FusionMode::Navigation;
    request_fusion(*r.app);
    cancel_fusion(*r.app);
    EXPECT_FALSE(poll_fusion(*r.app));
    EXPECT_EQ(r.count("fused_roll"), 1u);
    EXPECT_EQ(r.count("fused_lat"), 0u);

    // A session installed during the run never receives its channels.
    request_fusion(*r.app);
    r.app->install_session(drive(2.0), std::nullopt);
    EXPECT_FALSE(r.app->fusion_run.job);
    EXPECT_FALSE(poll_fusion(*r.app));
    EXPECT_EQ(r.count("fused_lat"), 0u);
}

TEST(FusionDockRun, FramesGoOnWhileItRunsWithItsProgressAndCancel) {
    AppRun r(2.0);
    r.app->fusion_dock_open = true;
    r.app->fusion_wizard.step = 2;
    test_ui::HeadlessUi ui{{1200, 900}};
    ui.load_fonts(theme::fonts());
    // A run that goes on until it is stopped, a quarter done.
    r.app->fusion_run.job =
        spawn_job<std::vector<Channel>>([](JobContext<std::vector<Channel>>& ctx) {
            ctx.progress.total = 4;
            ctx.progress.done = 1;
            while (!ctx.stop.stop_requested()) std::this_thread::yield();
        });
    ui.frames(3, [&] { fusion_dock_panel(*r.app); });
    EXPECT_FALSE(poll_fusion(*r.app));
    EXPECT_TRUE(r.app->fusion_run.job);
    EXPECT_TRUE(ui.drew_text("Cancel"));
    EXPECT_TRUE(ui.drew_text("25%"));
    EXPECT_FALSE(ui.drew_text("Compute fusion"));
    EXPECT_GT(r.app->workspace.pane_dock, 96.0f);
    ui.click(centre_of(ui, "Cancel"), [&] { fusion_dock_panel(*r.app); });
    EXPECT_FALSE(r.app->fusion_run.job);
    ui.frames(1, [&] { fusion_dock_panel(*r.app); });
    EXPECT_TRUE(ui.drew_text("Compute fusion"));
    EXPECT_EQ(r.count("fused_lat"), 0u);
    // Closed, the dock leaves the central area its room.
    r.app->fusion_dock_open = false;
    ui.frames(1, [&] { fusion_dock_panel(*r.app); });
    EXPECT_EQ(r.app->workspace.pane_dock, 0.0f);
}
