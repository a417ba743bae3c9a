// The shell's wiring through the real per-frame update: every usable menu entry acts, a greyed
// one does nothing; the walk of every menu, submenu and palette entry; the video-acceleration
// submenu; the status rules of the open road and of the linked video; the preferences notes told
// once; the small rows of the menus.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/palette.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "fmt/format.h"
#include "fmt/ranges.h"
#include "formats/open_file.hpp"
#include "qxr/qxr.hpp"
#include "session/status.hpp"
#include "tests/support/error_texts.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "widgets/hyperlink.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

// What a menu entry may change, as one text: the session, the modes, the cursor, the requests
// left over, the quit request, the status text, and the windows the last frame drew (an open flag
// alone, with no window drawing it, does not count: the user would see nothing).
std::string snapshot(const App& app, const test_ui::HeadlessUi& ui) {
    const SessionLaps& d = app.data;
    std::string out = fmt::format(
        "session={} cut={} compare={} split={}/{}/{} cuts={} cursor={} quit={} requests={} "
        "status={} windows:",
        d.session ? d.session->source : "-", d.cut_session.has_value(), d.compare_mode,
        d.split_mode, d.split_marks.size(), d.split_confirm, d.cuts.size(),
        app.workspace.cursor_time, app.quit_requested, app.requests.size(),
        app.status_message.value_or("-"));
    std::set<std::string> windows;
    for (const test_ui::DrawnCommand& c : ui.commands()) {
        const std::string_view owner = c.owner;
        if (!owner.starts_with("##Menu_") && !owner.starts_with("##Tooltip"))
            windows.insert(c.owner);
    }
    for (const std::string& w : windows) out += " " + w;
    return out;
}

// The names of a folder's files, sorted: a save shows only as a new file.
std::string files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    std::string out = " files:";
    for (const std::string& n : names) out += " " + n;
    return out;
}

// An application over a private folder, drawn by the real update in a windowless context.
struct Shell {
    LangGuard lang;
    Folder folder;
    test_ui::HeadlessUi ui;
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app;

    // The addresses handed to the browser (none is really opened).
    std::vector<std::string> opened;

    explicit Shell(bool with_session) {
        set_url_opener([this](std::string_view u) { opened.emplace_back(u); });
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json",
                     R"({"appearance": {"theme": "Night"}, "hide_about_on_startup": true})");
        std::optional<fs::path> file;
        if (with_session) file = folder.write("run.csv", kCsv);
        app = std::make_unique<App>(start_in(folder, file));
        app->native_dialogs = &dialogs;
        // The F1 window's jobs never reach the network here: they start no thread.
        app->f1.start_thread = [](std::function<void()>) {};
        // The cursor inside the recording, where a user leaves it (loading puts it at the start),
        // so that an entry that moves it changes what the walk sees.
        if (with_session) app->set_cursor_time(0.15);
        frame();
    }
    ~Shell() { set_url_opener({}); }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // Clicks a label of the menu bar or of an open menu.
    void click(std::string_view label, std::string_view owner_prefix = "##M") {
        ui.click(app_test::centre_of(ui, label, false, owner_prefix),
                 [&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
};

TEST(ShellMenus, EveryUsableEntryActsThroughTheUpdateAndAGreyedOneDoesNothing) {
    LangGuard lang;
    LANG = 0;
    for (bool with_session : {false, true}) {
        for (const CommandMenu menu : {CommandMenu::File, CommandMenu::Session}) {
            // Every entry of the menu, a new one included.
            for (const CommandRow& row : commands_of(menu)) {
                Shell s(with_session);
                const std::string title(menu_title(menu));
                const std::string label(command_label(row));
                const bool usable = row.enabled(*s.app);
                SCOPED_TRACE(fmt::format("{} / {} / session {}", title, label, with_session));
                // The open dialog answers with another file than the open one.
                s.dialogs.answers.push_back(s.folder.write("other.csv", kCsv));
                s.click(title);
                ASSERT_TRUE(s.ui.drew_text(label));
                const std::string before = snapshot(*s.app, s.ui) + files_in(s.folder.path());
                s.click(label);
                s.frame();
                const std::string after = snapshot(*s.app, s.ui) + files_in(s.folder.path());
                if (usable) {
                    EXPECT_NE(after, before);
                    EXPECT_TRUE(s.app->requests.empty()) << "a request nobody carried out";
                } else {
                    EXPECT_EQ(after, before);
                    EXPECT_FALSE(command_hover(row, *s.app).empty()) << "a greyed entry says why";
                }
            }
        }
    }
}

TEST(ShellMenus, WhatActsToday) {
    // Over an open column file these act; the two of the rover data folder, which is not set,
    // do not.
    Shell s(true);
    const auto usable_of = [&](std::string_view id) { return command(id).enabled(*s.app); };
    for (const std::string_view id :
         {"open_file", "import_settings", "browse_folder", "import_video", "download_f1",
          "merge_files", "save_qxr", "qxr_metadata", "session_info", "folder_analysis",
          "close_session", "quit", "laps_window", "split_mode", "compare_mode", "circuits",
          "vehicle_profile"})
        EXPECT_TRUE(usable_of(id)) << id;
    EXPECT_FALSE(usable_of("open_from_data"));
    EXPECT_FALSE(usable_of("send_to_data"));
    // With a rover data folder its entries act: a local folder or a server lists it in the rover
    // data window (a server also for Open and Browse); sending needs an open QXR file.
    ReglagesGnss& g = s.app->data.gnss_settings;
    g.rover.chemin = s.folder.path().string();
    EXPECT_TRUE(usable_of("open_from_data"));
    EXPECT_FALSE(usable_of("send_to_data")) << "a column file is not sent";
    const fs::path qxr = s.folder.path() / "run.qxr";
    ASSERT_TRUE(write_qxr(qxr, *s.app->data.session, std::nullopt, {}, std::nullopt, std::nullopt));
    s.app->data.session->source = qxr.string();
    EXPECT_TRUE(usable_of("send_to_data"));
    g.rover.protocole = Protocole::Sftp;
    g.rover.hote = "srv";
    EXPECT_TRUE(usable_of("open_file"));
    EXPECT_TRUE(usable_of("browse_folder")) << "the folder browser too";
    EXPECT_TRUE(usable_of("open_from_data"));
}

// The rover entries through the real update: the listing fills the rover data window, and the
// open QXR file lands in the rover folder.
TEST(ShellMenus, RoverDataEntriesAct) {
    Shell s(true);
    ReglagesGnss& g = s.app->data.gnss_settings;
    const fs::path rover = s.folder.path() / "rover";
    fs::create_directories(rover);
    g.rover.chemin = rover.string();
    const fs::path qxr = s.folder.path() / "run.qxr";
    ASSERT_TRUE(write_qxr(qxr, *s.app->data.session, std::nullopt, {}, std::nullopt, std::nullopt));
    s.app->data.session->source = qxr.string();
    s.click("Fichier");
    s.click("Envoyer dans les données");
    const auto settle = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            s.frame();
        }
    };
    settle([&] { return !s.app->storage.upload.valid(); });
    EXPECT_TRUE(fs::exists(rover / "run.qxr"));
    EXPECT_EQ(s.app->status_message, "run.qxr envoyé dans les données.");
    s.click("Fichier");
    s.click("Ouvrir depuis les données…");
    EXPECT_TRUE(s.app->dialogs.rover_window_open);
    settle([&] { return !s.app->storage.listing.valid(); });
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("Données rover"));
    EXPECT_TRUE(s.ui.drew_text(" Mo"));
    EXPECT_TRUE(s.ui.find_text("run.qxr")) << "the file sent is listed";
}

TEST(ShellMenus, VideoAccelerationSubmenuSetsTheModeAndTheUpdateSavesIt) {
    Shell s(false);
    video_accel_mode.store(0);
    s.click("Affichage");
    s.ui.mouse_move(app_test::centre_of(s.ui, "Accélération vidéo"));
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("Carte graphique (Direct3D 11)"));
    s.click("Processeur");
    EXPECT_EQ(video_accel_mode.load(), 2);
    EXPECT_EQ(s.app->appearance.video_accel, 2);
    EXPECT_NE(s.folder.read("prefs.json").find("\"processeur\""), std::string::npos);
    video_accel_mode.store(0);
}

// ---- the menu walk ----

// Everything an entry may change besides the shell snapshot: the channels, the windows, the
// arrangement, the appearance, the status texts and the preferences file.
std::string walk_state(Shell& s) {
    const App& app = *s.app;
    std::string out = snapshot(app, s.ui) + files_in(s.folder.path());
    out += fmt::format(
        " channels={} lap_strip={} tiles={} mosaic={} theme={} lang={} scale={} accel={}"
        " sound_estimate={}",
        app.data.session ? app.data.session->channels.size() : 0, app.workspace.lap_strip_open,
        app.workspace.tiles_mode, app.workspace.floating.mosaic_frames,
        app.appearance.settings.theme.value, LANG.load(), app.appearance.settings.scale,
        video_accel_mode.load(), app.sound.settings.estimer_regime);
    for (const PlotWindow& w : app.workspace.plot_windows) out += " [" + w.title + "]";
    out += app.workspace.map ? " map" : " no-map";
    out += " status=" + app.status_message.value_or("-") + "/" + app.status_warning.value_or("-");
    out += " prefs=" + s.folder.read("prefs.json");
    out += " opened=" + fmt::format("{}", fmt::join(s.opened, ","));
    return out;
}

// Whether the last frame drew a hover text.
bool drew_tooltip(const test_ui::HeadlessUi& ui) {
    for (const test_ui::DrawnText& t : ui.texts())
        if (std::string_view(t.owner).starts_with("##Tooltip") && !t.text.empty()) return true;
    return false;
}

// One row of the walk: the menu title, the submenus opened on the way, the row, and whether it
// acts. `setup` runs on the fresh shell first, which has a session when `with_session` is set.
struct WalkStep {
    std::vector<std::string> path;
    bool usable;
    std::function<void(Shell&)> setup;
    bool with_session = true;
};

void walk(const WalkStep& step) {
    SCOPED_TRACE(fmt::format("{} (usable {}, session {})", fmt::join(step.path, " > "), step.usable,
                             step.with_session));
    Shell s(step.with_session);
    s.dialogs.answers.push_back(s.folder.write("other.csv", kCsv));
    if (step.setup) step.setup(s);
    s.frame();
    const std::string& row = step.path.back();
    if (step.path.size() > 1) {
        s.click(step.path[0], "##MainMenuBar");
        for (std::size_t i = 1; i + 1 < step.path.size(); ++i) {
            s.ui.mouse_move(app_test::centre_of(s.ui, step.path[i], false, "##Menu_"));
            s.frame();
            s.frame();
        }
    }
    const std::string_view owner = step.path.size() > 1 ? "##Menu_" : "##MainMenuBar";
    ASSERT_TRUE(s.ui.find_text(row)) << "not drawn";
    const ImVec2 at = app_test::centre_of(s.ui, row, false, owner);
    s.ui.mouse_move(at);
    s.frame();
    s.frame();
    const bool tooltip = drew_tooltip(s.ui);
    const std::string before = walk_state(s);
    s.ui.click(at, [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
    s.frame();
    const std::string after = walk_state(s);
    if (step.usable) {
        EXPECT_NE(after, before) << "an enabled entry changed nothing";
        EXPECT_TRUE(s.app->requests.empty()) << "a request nobody carried out";
    } else {
        EXPECT_EQ(after, before) << "a greyed entry acted";
        EXPECT_TRUE(tooltip) << "a greyed entry says why";
    }
}

// Every row of every menu and submenu, without a session and with one: an enabled row acts, a
// greyed one does nothing and says why.
TEST(ShellMenus, TheWalkOfEveryMenuAndSubmenu) {
    LangGuard lang;
    LANG = 0;
    std::vector<WalkStep> steps;
    for (const bool with_session : {false, true}) {
        auto probe = std::make_unique<Shell>(with_session);
        const App& app = *probe->app;
        auto add = [&](std::vector<std::string> path, bool usable,
                       std::function<void(Shell&)> setup = {}) {
            steps.push_back({std::move(path), usable, std::move(setup), with_session});
        };
        // Every row of the menus and of their submenus, with the setup that lets it act where
        // the fresh shell gives it nothing to change: floating windows act from the tiles and
        // the tiles from floating windows; the layout entries are given a file.
        for (const CommandRow& row : command_rows()) {
            std::vector<std::string> path;
            for (std::optional<CommandMenu> m = row.menu; m; m = menu_parent(*m))
                path.insert(path.begin(), std::string(menu_title(*m)));
            path.emplace_back(command_label(row));
            std::function<void(Shell&)> setup;
            if (row.id == "floating") setup = [](Shell& s) { s.app->workspace.tiles_mode = true; };
            if (row.id == "tiles") setup = [](Shell& s) { s.app->workspace.tiles_mode = false; };
            if (row.id == "load_layout" && with_session) {
                setup = [](Shell& s) {
                    PlotWindowHost host = plot_window_host(*s.app);
                    new_time_window(host);
                    // A time window without a curve is not restored: give it one.
                    PlotWindow& w = s.app->workspace.plot_windows.back();
                    w.curves.push_back(new_curve(1, {1, 2, 3, 255}));
                    refresh_curve_values(w.curves.back(), *s.app->data.session);
                    const fs::path layout = s.folder.path() / "layout.json";
                    ASSERT_TRUE(save_layout(app_layout_snapshot(*s.app), layout));
                    s.app->workspace.plot_windows.clear();
                    s.dialogs.answers = {layout};
                };
            }
            if (row.id == "save_layout" && with_session)
                setup = [](Shell& s) { s.dialogs.answers = {s.folder.path() / "saved.json"}; };
            add(std::move(path), row.enabled(app), std::move(setup));
        }
        // The rows of their own widgets. The recording has no GPS: the altitude submenu is
        // greyed and says why.
        add({"Canaux", "Altitude (terrain)"}, false);
        // The appearance rows that differ from the start (Night, French, 100 %, automatic
        // decoding).
        for (const Theme t : Theme::ALL) {
            if (t != app.appearance.settings.theme)
                add({"Affichage", "Thème", std::string(t.label())}, true);
        }
        add({"Affichage", "Langue", "English"}, true);
        add({"Affichage", "Échelle de l'interface", "Agrandir"}, true);
        add({"Affichage", "Échelle de l'interface", "Réduire"}, true);
        add({"Affichage", "Accélération vidéo", "Processeur"}, true);
    }
    for (const WalkStep& step : steps) walk(step);
}

// A greyed submenu does not open: resting on it shows its hover text, not its rows.
TEST(ShellMenus, AGreyedSubmenuDoesNotOpen) {
    LangGuard lang;
    LANG = 0;
    Shell s(true);  // a recording without GPS: "Altitude (terrain)" is greyed
    s.click("Canaux", "##MainMenuBar");
    s.ui.mouse_move(app_test::centre_of(s.ui, "Altitude (terrain)", false, "##Menu_"));
    for (int i = 0; i < 4; ++i) s.frame();
    EXPECT_TRUE(s.ui.drew_text("Canaux gps_lat / gps_lng absents."));
    EXPECT_FALSE(s.ui.drew_text("Source d'élévation (DEM)"));
    s.ui.click(app_test::centre_of(s.ui, "Altitude (terrain)", false, "##Menu_"),
               [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
    for (int i = 0; i < 2; ++i) s.frame();
    EXPECT_FALSE(s.ui.drew_text("Source d'élévation (DEM)"));
}

TEST(ShellMenus, EveryListedPaletteEntryActsAndWhatIsNotBuiltIsLeftOut) {
    LangGuard lang;
    LANG = 0;
    auto probe = std::make_unique<Shell>(true);
    const PaletteList list = palette_list(*probe->app);
    const Theme theme = probe->app->appearance.settings.theme;
    probe.reset();
    std::vector<std::string> labels;
    for (const Command& c : list.commands) labels.push_back(c.label);
    // Built: listed. Its window not drawn yet: left out.
    for (const char* listed :
         {"Canaux de dynamique véhicule", "Graphe temporel…", "Graphe X/Y…", "Fermer la séance…"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), listed), labels.end()) << listed;
    for (const char* left_out : {"Estimateur de régime…"})
        EXPECT_EQ(std::find(labels.begin(), labels.end(), left_out), labels.end()) << left_out;

    for (std::size_t i = 0; i < list.actions.size(); ++i) {
        const PaletteAction& action = list.actions[i];
        SCOPED_TRACE(list.commands[i].label);
        // Choosing the theme in use or the actual size at 100 % leaves things as they are.
        if (action.kind == PaletteKind::SetTheme && action.theme == theme) continue;
        if (action.kind == PaletteKind::ZoomCommand && action.command == "xelo.zoom.reset")
            continue;
        Shell s(true);
        s.dialogs.answers.push_back(s.folder.write("other.csv", kCsv));
        // The map entry makes the map only when there is none (loading made one).
        if (action.kind == PaletteKind::GpsMap) s.app->workspace.map.reset();
        const std::string before = walk_state(s);
        run_palette_action(*s.app, action);
        carry_out_requests(*s.app);
        s.frame();
        s.frame();
        EXPECT_NE(walk_state(s), before) << "a listed entry changed nothing";
    }

    // Closing is only offered over an open session: without one its flag stays down.
    Shell s(false);
    run_palette_action(*s.app, PaletteAction{PaletteKind::CloseSession});
    EXPECT_FALSE(s.app->dialogs.close_session_open);
}

// ---- status rules ----

TEST(ShellStatus, ImportWarningsAreAnErrorAndAFailedOpenOnlyReplacesTheFileError) {
    Shell s(false);
    SessionData loaded;
    loaded.source = (s.folder.path() / "run.csv").string();
    loaded.warnings = {"2 temps illisibles, interpolés", "colonne vide"};
    s.app->file_error = "an earlier failure";
    s.app->install_session(loaded, std::nullopt);
    EXPECT_EQ(s.app->status_message, "2 temps illisibles, interpolés · colonne vide");
    EXPECT_TRUE(s.app->status_is_error);
    EXPECT_FALSE(s.app->file_error);

    // Two failed opens: the second text replaces the first; the warnings stay as they were.
    open_data_file(*s.app, s.folder.path() / "missing.csv");
    ASSERT_TRUE(s.app->file_error);
    const std::string first = *s.app->file_error;
    open_data_file(*s.app, s.folder.write("broken.ld", "not a MoTeC file"));
    ASSERT_TRUE(s.app->file_error);
    EXPECT_NE(*s.app->file_error, first);
    EXPECT_EQ(s.app->file_error->find(first), std::string::npos) << "never appended";
    EXPECT_EQ(s.app->status_message, "2 temps illisibles, interpolés · colonne vide");
    EXPECT_TRUE(s.app->data.session);
    s.frame();
    EXPECT_TRUE(s.ui.drew_text(*s.app->file_error));

    // Without warnings the message is cleared.
    loaded.warnings.clear();
    s.app->install_session(loaded, std::nullopt);
    EXPECT_FALSE(s.app->status_message);
    EXPECT_FALSE(s.app->file_error);
}

TEST(ShellStatus, LinkedVideoFoundOrMissing) {
    Shell s(false);
    TelemetryVideo video;
    video.path = s.folder.path() / "GX010042.MP4";
    video.start_utc = 1'700'000'000.0;
    s.app->open_linked_video(video);
    ASSERT_TRUE(s.app->video);
    EXPECT_EQ(s.app->video->path, video.path);
    EXPECT_EQ(s.app->video->epoch_utc, video.start_utc);
    // The same file again: the new alignment, the rest of the window kept.
    s.app->video->views[0].yaw = 45.0f;
    s.app->video->quality = VideoQuality::Smooth;
    video.offset_s = 2.5;
    video.path = s.folder.path() / "." / "GX010042.MP4";
    s.app->open_linked_video(video);
    EXPECT_EQ(s.app->video->offset_s, 2.5);
    EXPECT_EQ(s.app->video->views[0].yaw, 45.0f);
    EXPECT_EQ(s.app->video->quality, VideoQuality::Smooth);
    // Another file: a new window.
    video.path = s.folder.path() / "GX010043.MP4";
    s.app->open_linked_video(video);
    EXPECT_EQ(s.app->video->path, video.path);
    EXPECT_EQ(s.app->video->views[0].yaw, 0.0f);
    EXPECT_EQ(s.app->video->quality, VideoQuality::Auto);
    test_texts::expect_texts(
        [&] {
            s.app->status_message.reset();
            s.app->open_linked_video(LinkMissing{"GX010042.MP4"});
            EXPECT_TRUE(s.app->status_is_error);
            return s.app->status_message.value_or("");
        },
        "vidéo « GX010042.MP4 » introuvable dans le dossier du fichier",
        "video “GX010042.MP4” not found in the file's folder");
}

TEST(ShellStatus, AStatusTextWithHashesShowsWhole) {
    Shell s(false);
    s.app->append_status_message("canal ##3 absent", false);
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("canal ##3 absent"));
}

// ---- preferences notes ----

TEST(ShellPrefs, ANoteOfTheStartIsToldOnceThoughTheFileIsReadTwice) {
    LangGuard lang;
    Folder f;
    // Every set-aside name is taken: the unreadable file stays, and both readings find it.
    f.write("prefs.json", "{broken");
    f.write("prefs.json.bad", "");
    for (unsigned n = 1; n < kSetAsideCopies; ++n)
        f.write("prefs.json.bad." + std::to_string(n), "");
    AppStart start = start_in(f);
    (void)start.prefs->load_prefs(nullptr);  // the program's entry reads it first
    App app(std::move(start));
    app.poll_prefs();
    ASSERT_TRUE(app.status_message);
    EXPECT_EQ(app.status_message->find("Fichier des préférences illisible"), 0u)
        << *app.status_message;
    EXPECT_EQ(app.status_message->find(std::string(kStatusJoin)), std::string::npos)
        << *app.status_message;
}

// ---- small rows ----

TEST(ShellRows, TheTelemetryFilterNeverSplitsACharacter) {
    test_ui::HeadlessUi ui;
    std::vector<std::string> chosen;
    std::string filter;
    for (int i = 0; i < 200; ++i) filter += "é";  // 400 bytes: more than the field holds
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 100});
        ImGui::Begin("row");
        telemetry_filter_row(chosen, filter, 0);
        ImGui::End();
    };
    ui.frame(body);
    ui.click({20, 30}, body);
    ui.press_key(platform::Key::End);
    ui.frame(body);
    ui.type_text("x");
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(is_valid_utf8(filter));
    EXPECT_EQ(filter.back(), 'x');
}

TEST(ShellRows, SendToTheDataTakesARegularQxrFileOrALinkToOne) {
    Folder f;
    const fs::path qxr = f.write("run.QXR", "x");
    fs::create_symlink(qxr, f.path() / "link.qxr");
    fs::create_directory(f.path() / "folder.qxr");
    fs::create_symlink(f.path() / "folder.qxr", f.path() / "to_folder.qxr");
    fs::create_symlink(f.path() / "gone.qxr", f.path() / "dangling.qxr");
    const struct {
        const char* name;
        bool sendable;
    } cases[] = {{"run.QXR", true},        {"link.qxr", true},      {"folder.qxr", false},
                 {"to_folder.qxr", false}, {"dangling.qxr", false}, {"gone.qxr", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_sendable_qxr((f.path() / c.name).string()), c.sendable);
    }
    EXPECT_FALSE(is_sendable_qxr(f.write("run.csv", kCsv).string()));
}

}  // namespace
