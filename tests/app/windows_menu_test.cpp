// The Display menu's arrangement and layout entries (enabled states and hover texts, the radio
// pair, the lap bar that keeps the menu open, saving and loading a layout, the video-decoding
// choice saved in the same frame) and the Windows menu with its Instruments submenu.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "windows/plot_persistence.hpp"
#include "workspace/prefs.hpp"
#include "workspace/process_settings.hpp"
#include "video/video_decode.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "workspace/workspace_file.hpp"
#include "windows/window_kinds.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::LangGuard;

struct Fixture {
    Folder folder;
    std::unique_ptr<App> app;
    dialogs::FakeDialogs dialogs;
    Fixture() {
        app = std::make_unique<App>(app_test::start_in(folder));
        app->native_dialogs = &dialogs;
    }
    // A session with two channels, in the main slot.
    void load() {
        SessionData s;
        s.source = "/nowhere/run.csv";
        s.time = {0.0, 0.1, 0.2};
        for (const char* name : {"speed", "rpm"}) {
            Channel c;
            c.name = name;
            c.values = {1.0, 2.0, 3.0};
            s.channels.push_back(std::move(c));
        }
        app->data.session = std::move(s);
    }
};

// The row of `id`, carried out as a click does: true when the menu closes after it.
bool act(std::string_view id, App& app) {
    const CommandRow& row = command(id);
    row.act(app);
    return !row.keeps_menu_open;
}

TEST(DisplayMenu, EnabledEntriesAndHoverTexts) {
    LangGuard g;
    Fixture f;
    LANG = 0;
    struct Case {
        const char* name;
        bool has_session;
        bool tiles;
        bool mosaic, save_load;
    };
    const Case cases[] = {
        {"no session, tiles", false, true, false, false},
        {"no session, floating", false, false, false, false},
        {"session, tiles", true, true, false, true},
        {"session, floating", true, false, true, true},
    };
    const auto enabled = [&](std::string_view id) { return command(id).enabled(*f.app); };
    const auto hover = [&](std::string_view id) { return command_hover(command(id), *f.app); };
    const auto ticked = [&](std::string_view id) { return command(id).ticked(*f.app); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.app->workspace.tiles_mode = c.tiles;
        if (c.has_session)
            f.load();
        else
            f.app->data.session.reset();
        EXPECT_TRUE(enabled("lap_bar"));
        EXPECT_TRUE(enabled("floating"));
        EXPECT_TRUE(enabled("tiles"));
        EXPECT_EQ(enabled("mosaic"), c.mosaic);
        EXPECT_EQ(enabled("save_layout"), c.save_load);
        EXPECT_EQ(enabled("load_layout"), c.save_load);
        // Disabled for whatever reason, the mosaic's hover text speaks of tiles mode.
        EXPECT_EQ(hover("mosaic"),
                  c.mosaic ? "Répartit les fenêtres flottantes du panneau en grille"
                           : "En mode tuiles, les fenêtres sont déjà rangées en grille");
        EXPECT_EQ(ticked("floating"), !c.tiles);
        EXPECT_EQ(ticked("tiles"), c.tiles);
    }
    LANG = 1;
    const auto label = [](std::string_view id) { return command_label(command(id)); };
    EXPECT_EQ(label("lap_bar"), "Lap bar");
    EXPECT_EQ(hover("lap_bar"), "Permanent lap strip (time, sectors, Δ) below the central area");
    EXPECT_EQ(label("tiles"), "Tiles (grid)");
    EXPECT_EQ(hover("tiles"), "Alt+arrows: focus · Alt+Enter: maximize");
    EXPECT_EQ(label("mosaic"), "Tile windows");
    EXPECT_EQ(hover("mosaic"), "Arranges the panel's floating windows in a grid");
    EXPECT_EQ(label("save_layout"), "Save layout…");
    EXPECT_EQ(label("load_layout"), "Load layout…");
}

TEST(DisplayMenu, ArrangementLapBarAndMosaic) {
    Fixture f;
    EXPECT_TRUE(f.app->workspace.lap_strip_open);
    EXPECT_FALSE(act("lap_bar", *f.app));  // the menu stays open
    EXPECT_FALSE(f.app->workspace.lap_strip_open);
    EXPECT_FALSE(act("lap_bar", *f.app));
    EXPECT_TRUE(f.app->workspace.lap_strip_open);

    EXPECT_TRUE(act("floating", *f.app));
    EXPECT_FALSE(f.app->workspace.tiles_mode);
    EXPECT_TRUE(act("floating", *f.app));  // the ticked one again: no change
    EXPECT_FALSE(f.app->workspace.tiles_mode);
    EXPECT_TRUE(act("mosaic", *f.app));
    EXPECT_EQ(f.app->workspace.floating.mosaic_frames, 3u);
    EXPECT_TRUE(act("tiles", *f.app));
    EXPECT_TRUE(f.app->workspace.tiles_mode);
    // Nothing of this is a preference.
    EXPECT_FALSE(fs::exists(f.folder.prefs()));
}

TEST(DisplayMenu, SaveAndLoadALayoutThroughTheDialogs) {
    LangGuard g;
    LANG = 0;
    Fixture f;
    f.load();
    PlotWindowHost host = plot_window_host(*f.app);
    new_time_window(host);
    PlotWindow& w = f.app->workspace.plot_windows.back();
    w.curves.push_back(new_curve(1, {1, 2, 3, 255}));
    refresh_curve_values(w.curves.back(), *f.app->data.session);
    new_window_of_kind(host, PlotKind::Gauge, "Jauges");
    f.app->workspace.tiles_mode = false;

    // A cancelled dialog writes nothing.
    EXPECT_TRUE(act("save_layout", *f.app));
    ASSERT_EQ(f.dialogs.requests.size(), 1u);
    const dialogs::OpenRequest& asked = f.dialogs.requests[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.proposed_name, "pelmar_layout.json");
    EXPECT_EQ(asked.filters, (std::vector<dialogs::FileFilter>{{"JSON", {"json"}}}));

    const fs::path file = f.folder.path() / "mine.json";
    f.dialogs.answers.push_back(file);
    EXPECT_TRUE(act("save_layout", *f.app));
    const std::string text = f.folder.read("mine.json");
    // The user's export is indented by two spaces, the windows held by channel name.
    EXPECT_NE(text.find("\n  \"tabs\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"channel\": \"rpm\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"mode\": \"Floating\""), std::string::npos) << text;

    // Loaded back into a changed application: the two windows come back with fresh
    // identifiers from a reset counter, and the arrangement mode is the file's.
    f.app->workspace.plot_windows.clear();
    f.app->workspace.window_counter = 40;
    f.app->workspace.tiles_mode = true;
    f.dialogs.answers.push_back(file);
    EXPECT_TRUE(act("load_layout", *f.app));
    ASSERT_EQ(f.app->workspace.plot_windows.size(), 2u);
    EXPECT_EQ(f.app->workspace.plot_windows[0].id, 0u);
    EXPECT_EQ(f.app->workspace.plot_windows[1].id, 1u);
    EXPECT_EQ(f.app->workspace.plot_windows[1].kind, PlotKind::Gauge);
    ASSERT_EQ(f.app->workspace.plot_windows[0].curves.size(), 1u);
    EXPECT_EQ(f.app->workspace.plot_windows[0].curves[0].channel, 1u);
    EXPECT_FALSE(f.app->workspace.tiles_mode);

    // An unreadable file changes nothing and shows nothing.
    f.folder.write("bad.json", "{");
    f.dialogs.answers.push_back(f.folder.path() / "bad.json");
    EXPECT_TRUE(act("load_layout", *f.app));
    EXPECT_EQ(f.app->workspace.plot_windows.size(), 2u);
    EXPECT_FALSE(f.app->status_message);
}

// ---- Windows menu ----

TEST(WindowsMenu, EntriesFollowTheSessionAndWhatIsBuilt) {
    LangGuard g;
    Fixture f;
    for (const std::uint8_t lang : {0, 1}) {
        LANG = lang;  // after the application took the preferences' language
        for (const bool enabled : {false, true}) {
            SCOPED_TRACE(std::to_string(lang) + (enabled ? " enabled" : " disabled"));
            if (enabled)
                f.load();
            else
                f.app->data.session.reset();
            // Each kind of this menu has one entry, its row's texts and whether it is built; the
            // windows outside the kinds table are all drawn in this build.
            std::map<PlotKind, int> seen;
            for (const CommandRow& e : commands_of(CommandMenu::Windows)) {
                const std::string_view label = command_label(e);
                const std::string_view hover = command_hover(e, *f.app);
                if (e.id == "video_view") {
                    EXPECT_FALSE(e.enabled(*f.app));  // no video is loaded, whatever the session
                } else if (!e.kind) {
                    EXPECT_EQ(e.enabled(*f.app), enabled) << label;
                }
                if (!e.kind) continue;
                const WindowKindRow& row = window_kind(*e.kind);
                ++seen[*e.kind];
                EXPECT_EQ(row.menu, KindMenu::Windows) << label;
                EXPECT_EQ(e.id, row.record_key);
                EXPECT_EQ(label, tr(row.label.fr, row.label.en));
                EXPECT_EQ(e.icon, row.icon);
                EXPECT_EQ(e.enabled(*f.app), enabled && row.built) << label;
                // Its own hover text is kept, greyed or not; a greyed entry without one says why.
                if (!row.hover.fr.empty()) {
                    EXPECT_EQ(hover, tr(row.hover.fr, row.hover.en));
                }
                if (!e.enabled(*f.app)) {
                    EXPECT_FALSE(hover.empty()) << label;
                }
            }
            const auto instruments = commands_of(CommandMenu::Instruments);
            auto inst = instruments.begin();
            for (const WindowKindRow& row : window_kinds()) {
                SCOPED_TRACE(std::string(row.record_key));
                if (row.menu == KindMenu::Windows) {
                    EXPECT_EQ(seen[row.kind], 1);
                    continue;
                }
                // The instruments, in row order, in the Instruments submenu only.
                EXPECT_EQ(seen.count(row.kind), 0u);
                ASSERT_NE(inst, instruments.end());
                EXPECT_EQ(inst->kind, row.kind);
                EXPECT_EQ(inst->icon, row.icon);
                EXPECT_EQ(command_label(*inst), tr(row.label.fr, row.label.en));
                EXPECT_EQ(command_hover(*inst, *f.app), tr(row.hover.fr, row.hover.en));
                EXPECT_EQ(inst->enabled(*f.app), enabled && row.built);
                ++inst;
            }
            EXPECT_EQ(inst, instruments.end());
        }
    }
    // With a video window the video view follows the session and acts.
    f.app->video = new_video_window(VideoSource{std::nullopt, "/v/clip.mp4", 0.0, false});
    for (const bool enabled : {false, true}) {
        if (enabled)
            f.load();
        else
            f.app->data.session.reset();
        EXPECT_EQ(command("video_view").enabled(*f.app), enabled);
    }
    LANG = 1;
    const auto rows = commands_of(CommandMenu::Windows);
    EXPECT_EQ(command_label(rows.front()), "Time graph…");
    EXPECT_EQ(command_hover(rows.front(), *f.app), "Empty window: drop channels onto it");
    EXPECT_EQ(command_label(command("SessionStats")), "Session summary…");
    EXPECT_EQ(command_label(rows.back()), "Video view");
    // A new instrument comes after these (its row is appended).
    const auto inst = commands_of(CommandMenu::Instruments);
    ASSERT_GE(inst.size(), 3u);
    EXPECT_EQ(inst[0].kind, PlotKind::Bars);
    EXPECT_EQ(inst[1].kind, PlotKind::Gauge);
    EXPECT_EQ(inst[2].kind, PlotKind::Value);
    EXPECT_EQ(command_label(inst[2]), "Display value…");
}

TEST(WindowsMenu, EachEntryMakesItsKindTitledInTheLanguage) {
    LangGuard g;
    Fixture f;
    // Without a session nothing is made.
    act("SessionStats", *f.app);
    EXPECT_TRUE(f.app->workspace.plot_windows.empty());
    f.load();
    const struct {
        PlotKind kind;
        const char* fr;
        const char* en;
    } cases[] = {
        {PlotKind::Time, "Graphe temporel", "Time graph"},
        {PlotKind::Histogram, "Histogramme", "Histogram"},
        {PlotKind::SessionStats, "Bilan de session", "Session summary"},
        {PlotKind::Trend, "Tendance", "Trend"},
        {PlotKind::DeltaReport, "Rapport d'écart", "Delta report"},
        {PlotKind::Psd, "Analyse PSD", "PSD analysis"},
        {PlotKind::Rainfall, "Rainfall", "Rainfall"},
        {PlotKind::CornerReport, "Rapport par virage", "Corner report"},
        {PlotKind::Bars, "Bargraph", "Bargraph"},
        {PlotKind::Gauge, "Jauges", "Gauges"},
        {PlotKind::Value, "Valeurs", "Values"},
    };
    for (const std::uint8_t lang : {0, 1}) {
        LANG = lang;
        for (const auto& c : cases) {
            const std::uint64_t n = f.app->workspace.window_counter;
            act(window_kind(c.kind).record_key, *f.app);
            const PlotWindow& w = f.app->workspace.plot_windows.back();
            EXPECT_EQ(w.kind, c.kind);
            EXPECT_EQ(w.title, plot_window_title(lang ? c.en : c.fr, n));
            EXPECT_EQ(f.app->workspace.window_counter, n + 1);
        }
        // Every entry of a kind drawn in this build, a new one included, makes its kind under
        // its row's name, in the Windows menu and in the Instruments submenu.
        for (const CommandMenu menu : {CommandMenu::Windows, CommandMenu::Instruments}) {
            for (const CommandRow& e : commands_of(menu)) {
                if (!e.kind || !window_kind(*e.kind).built) continue;
                SCOPED_TRACE(std::string(e.id));
                const WindowKindRow& row = window_kind(*e.kind);
                const std::uint64_t n = f.app->workspace.window_counter;
                e.act(*f.app);
                const PlotWindow& w = f.app->workspace.plot_windows.back();
                EXPECT_EQ(w.kind, *e.kind);
                EXPECT_EQ(w.title, plot_window_title(lang ? row.name.en : row.name.fr, n));
                EXPECT_EQ(f.app->workspace.window_counter, n + 1);
            }
        }
    }
    // The map is no plot window, nor is the video view, which adds a view to the video window.
    const std::size_t count = f.app->workspace.plot_windows.size();
    act("gps_map", *f.app);
    act("video_view", *f.app);
    EXPECT_EQ(f.app->workspace.plot_windows.size(), count);
    f.app->video = new_video_window(VideoSource{std::nullopt, "/v/clip.mp4", 0.0, false});
    act("video_view", *f.app);
    ASSERT_EQ(f.app->video->views.size(), 2u);
    EXPECT_EQ(f.app->video->views[1].yaw, 90.0f);
    EXPECT_EQ(f.app->workspace.plot_windows.size(), count);
}

// ---- drawn ----

struct Themed : test_ui::HeadlessUi {
    Themed() {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    ImVec2 centre_of(std::string_view text) { return app_test::centre_of(*this, text); }
};

TEST(DisplayMenuDrawn, LapBarKeepsTheMenuOpenAndProcessorIsSavedInTheFrame) {
    LangGuard g;
    Themed ui;
    Fixture f;
    const std::uint8_t accel = video_accel_mode.load();
    auto body = [&] {
        menu_bar_panel(*f.app, false, false);
        video_accel_mirror(*f.app);
    };
    ui.frame(body);
    ui.click(ui.centre_of("Affichage"), body);
    EXPECT_TRUE(ui.drew_text("Agencement"));
    EXPECT_TRUE(ui.drew_text("Disposition"));
    EXPECT_TRUE(ui.drew_text("Mosaïque"));
    ui.click(ui.centre_of("Barre de tours"), body);
    EXPECT_FALSE(f.app->workspace.lap_strip_open);
    EXPECT_TRUE(ui.drew_text("Barre de tours"));  // still open
    // A greyed entry does nothing and the menu stays.
    ui.click(ui.centre_of("Sauver la disposition…"), body);
    EXPECT_TRUE(f.dialogs.requests.empty());
    EXPECT_TRUE(ui.drew_text("Fenêtres flottantes"));
    ui.click(ui.centre_of("Fenêtres flottantes"), body);
    ui.frame(body);
    EXPECT_FALSE(f.app->workspace.tiles_mode);
    EXPECT_FALSE(ui.drew_text("Agencement"));  // closed

    ui.click(ui.centre_of("Affichage"), body);
    ui.mouse_move(ui.centre_of("Accélération vidéo"));
    ui.frames(3, body);
    ui.click(ui.centre_of("Processeur"), body);
    EXPECT_EQ(video_accel_mode.load(), 2);
    // The decoding engine reads the same byte at its next opening.
    EXPECT_EQ(accel_preference(), AccelPreference::Processor);
    EXPECT_NE(f.folder.read("prefs.json").find("\"accel_ffmpeg\": \"processeur\""),
              std::string::npos)
        << f.folder.read("prefs.json");
    video_accel_mode.store(accel);
}

TEST(OptionsEntry, ToolsMenuOpensTheOptionsWindow) {
    LangGuard g;
    Themed ui;
    Fixture f;
    auto body = [&] { menu_bar_panel(*f.app, false, false); };
    ui.frame(body);
    ui.click(ui.centre_of("Outils"), body);
    ui.click(ui.centre_of("Options…"), body);
    EXPECT_TRUE(f.app->dialogs.options_open);
}

}  // namespace
