// The menu bar's menus: each entry's enabled state with and without a session, what its click
// does (flags, requests, the open dialog), the lap selection and tags, the Display submenus and
// the confirm row, both as plain functions and drawn in a windowless context.
#include "app/barre_menus.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/fonts.hpp"
#include "workspace/prefs.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;

// Two header lines, names then units, come before the rows. Tests that only check for a file's
// existence also write this text, but the open-file test really imports it, so it must stay a
// valid column file.
const std::string kCsv =
    "Time,Speed\n"
    "s,km/h\n"
    "0.00,10.0\n"
    "0.10,12.0\n"
    "0.20,14.0\n";

using app_test::LangGuard;

// An application over a private preferences file, with no file opened at start.
struct Fixture {
    // Declared before the app, so it exists when the constructor builds the preferences path and
    // is destroyed after the app that uses that path.
    Folder folder;
    std::unique_ptr<App> app;
    dialogs::FakeDialogs dialogs;
    Fixture() {
        AppStart s;
        s.keyring = std::make_unique<keyring::FakeKeyring>();
        // The store takes the keyring by dereferencing it, so the keyring has to be made first.
        // Moving `s` into the app hands over the pointers only, and the keyring object keeps its
        // address.
        s.prefs = std::make_unique<PrefsStore>(folder.path() / "prefs.json", *s.keyring);
        app = std::make_unique<App>(std::move(s));
        // The app gets a plain pointer to the fixture's own fake. Tests queue replies in `answers`
        // and read what was asked in `requests`, and no real dialog opens.
        app->native_dialogs = &dialogs;
    }
    // A loaded session whose source is `path` (the file need not exist).
    void load(const fs::path& path) {
        // Replaces any earlier session with a default one, so nothing but the source carries
        // meaning and a second load in the same test starts afresh.
        app->data.session.emplace();
        app->data.session->source = path.string();
    }
};

// Carries out the row of `id` (whether it can act is the caller's test).
void act(std::string_view id, App& app) { command(id).act(app); }

TEST(FileMenu, EnabledEntriesWithAndWithoutASession) {
    LangGuard g;
    LANG = 0;
    Fixture f;
    // The upper-case extensions are deliberate: the "column file" and "qxr with rover" cases pass
    // only if extensions are matched without regard to case.
    const fs::path csv = f.folder.write("run.CSV", kCsv);
    const fs::path qxr = f.folder.write("run.QXR", "x");
    // A folder whose name ends in .csv, to show that the extension alone does not enable the
    // import settings.
    const fs::path dir = f.folder.path() / "a.csv";
    fs::create_directory(dir);
    fs::create_symlink(csv, f.folder.path() / "link.csv");

    // `on` lists the ids expected to be enabled. A row of the menu missing from it must be
    // disabled, so a new File entry has to be added to the lists below if it can act.
    struct Case {
        const char* name;
        std::optional<fs::path> source;
        bool rover_local_path;
        std::vector<std::string_view> on;
    };
    using V = std::vector<std::string_view>;
    // Enabled in each case below, even with no session and no rover folder.
    const V always = {"open_file",    "browse_folder",   "import_video", "download_f1",
                      "qxr_metadata", "folder_analysis", "quit"};
    auto plus = [&](V extra) {
        V v = always;
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    const V session = {"merge_files", "save_qxr", "session_info", "close_session"};
    // Adds up three lists: the column file case expects 7 permanent entries, 4 session entries and
    // import_settings, so 12 enabled rows.
    auto with_session = [&](V extra) {
        V v = plus(session);
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    // The pairs isolate one condition each. Opening from the rover folder depends on that folder
    // being set, session or not, while sending also needs the open QXR file to exist on disk.
    // Import settings need an existing regular .csv file, and a link to one does not count.
    const Case cases[] = {
        {"no session", std::nullopt, false, always},
        {"no session, rover folder set", std::nullopt, true, plus({"open_from_data"})},
        {"column file", csv, false, with_session({"import_settings"})},
        {"folder named .csv", dir, false, with_session({})},
        {"link to a column file", f.folder.path() / "link.csv", false, with_session({})},
        {"missing column file", f.folder.path() / "gone.csv", false, with_session({})},
        {"qxr without rover", qxr, false, with_session({})},
        {"qxr with rover", qxr, true, with_session({"open_from_data", "send_to_data"})},
        {"missing qxr with rover", f.folder.path() / "gone.qxr", true,
         with_session({"open_from_data"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One app serves the whole table, so the session and the rover location are put back to
        // empty before each case; otherwise a case would inherit the previous one's state.
        f.app->data.session.reset();
        if (c.source) f.load(*c.source);
        f.app->data.gnss_settings.rover = {};
        if (c.rover_local_path) f.app->data.gnss_settings.rover.chemin = f.folder.path().string();
        const auto rows = commands_of(CommandMenu::File);
        // Keeps the loop below from passing on an empty or shortened menu. The 14 are the 7
        // permanent entries, the 4 session ones, import_settings, open_from_data and send_to_data.
        ASSERT_GE(rows.size(), 14u);
        for (const CommandRow& row : rows) {
            const bool expected = std::find(c.on.begin(), c.on.end(), row.id) != c.on.end();
            EXPECT_EQ(row.enabled(*f.app), expected) << row.id;
        }
    }
}

TEST(FileMenu, LabelsIconsAndSeparators) {
    LangGuard g;
    Fixture f;
    // The test relies on the order of the menu: the open entry comes first and the quit entry
    // last.
    const auto rows = commands_of(CommandMenu::File);
    const CommandRow& open = rows.front();
    const CommandRow& quit = rows.back();
    LANG = 1;
    EXPECT_EQ(command_label(open), "Open file…");
    EXPECT_TRUE(command_hover(open, *f.app).empty());
    EXPECT_EQ(command_label(quit), "Quit");
    // The same row now gives its French label, because the language is read when the label is
    // asked for, not when the rows are listed.
    LANG = 0;
    EXPECT_EQ(command_label(open), "Ouvrir fichier…");
    EXPECT_EQ(open.icon, "folder-open");
    EXPECT_EQ(quit.icon, "log-out");
    std::vector<std::string_view> separated;
    for (const CommandRow& row : rows) {
        if (row.separator) separated.push_back(row.id);
    }
    // Compared as a vector, so the order of the separated entries counts as well as which ones
    // they are.
    EXPECT_EQ(separated,
              (std::vector<std::string_view>{"import_video", "save_qxr", "open_from_data",
                                             "folder_analysis", "quit"}));
}

TEST(FileMenu, RoverLocationDecidesOpenAndItsHoverText) {
    LangGuard g;
    LANG = 1;
    struct Case {
        const char* name;
        Protocole protocole;
        std::string host, path;
        bool configured, remote;
    };
    // A local location is judged by its path and a server by its host, and blanks count as empty.
    // Hence "local blank" is not configured despite its host, nor "ftp blank host" despite its
    // path. A server without a host is not remote either.
    const Case cases[] = {
        {"local folder", Protocole::Local, "", "/data", true, false},
        {"local blank", Protocole::Local, "srv", "  \t", false, false},
        {"sftp with host", Protocole::Sftp, " srv ", "", true, true},
        {"ftp blank host, path set", Protocole::Ftp, "  ", "/data", false, false},
        {"webdav with host", Protocole::Webdav, "dav", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emplacement e;
        e.protocole = c.protocole;
        e.hote = c.host;
        e.chemin = c.path;
        EXPECT_EQ(rover_configured(e), c.configured);
        EXPECT_EQ(rover_remote(e), c.remote);

        // A new app for each case, so the flag, the requests and the dialog count checked below
        // start from nothing.
        Fixture f;
        LANG = 1;
        f.app->data.gnss_settings.rover = e;
        EXPECT_EQ(command_hover(command("open_from_data"), *f.app),
                  c.configured ? "The QXR files of the rover data folder (local folder or FTP, "
                                 "SFTP, WebDAV server)"
                               : "First set the rover data folder (Tools > Options).");
        // The same entry takes one of two ways: with a usable server it opens the rover window and
        // asks for its listing, and otherwise, even when nothing is configured, it shows the
        // native file dialog.
        act("open_file", *f.app);
        if (c.remote) {
            EXPECT_TRUE(f.app->dialogs.rover_window_open);
            EXPECT_EQ(f.app->requests,
                      (std::vector<MenuRequest>{{MenuRequestKind::SpawnRoverListing, {}}}));
            EXPECT_TRUE(f.dialogs.requests.empty());
        } else {
            EXPECT_FALSE(f.app->dialogs.rover_window_open);
            EXPECT_TRUE(f.app->requests.empty());
            EXPECT_EQ(f.dialogs.requests.size(), 1u);
        }
    }
}

TEST(FileMenu, OpenFileOpensTheChosenFileAndACancelChangesNothing) {
    LangGuard g;
    LANG = 0;
    Fixture f;
    const fs::path csv = f.folder.write("run.csv", kCsv);
    act("open_file", *f.app);  // cancelled: no answer
    EXPECT_FALSE(f.app->data.session.has_value());
    // The fake hands out queued answers, so this click gets the file where the first one, with an
    // empty queue, was a cancel.
    f.dialogs.answers.push_back(csv);
    act("open_file", *f.app);
    // The session is there as soon as the click returns: a chosen file is loaded directly, not
    // through a request to be served later.
    ASSERT_TRUE(f.app->data.session.has_value());
    EXPECT_EQ(fs::path(f.app->data.session->source), csv);
    // Two clicks, two dialogs: the cancelled one was shown too, and index 1 below is the one that
    // was answered.
    ASSERT_EQ(f.dialogs.requests.size(), 2u);
    EXPECT_FALSE(f.dialogs.requests[1].filters.empty());
}

TEST(FileMenu, EntriesSetTheirFlagsAndRequests) {
    using K = MenuRequestKind;
    struct Case {
        std::string_view entry;
        std::vector<MenuRequest> requests;
        // Pointer to the dialog flag the entry must raise, or nullptr when only the requests are
        // checked.
        bool Dialogs::*flag;
    };
    const Case cases[] = {
        {"import_settings", {{K::OpenImportSettings, {}}}, nullptr},
        {"import_video", {{K::ImportVideoTelemetry, {}}}, nullptr},
        {"merge_files", {}, &Dialogs::merge_open},
        {"save_qxr", {{K::SaveQxr, {}}}, nullptr},
        {"qxr_metadata", {{K::OpenQxrMetadataViewer, {}}}, nullptr},
        {"open_from_data", {{K::SpawnRoverListing, {}}}, &Dialogs::rover_window_open},
        {"send_to_data", {{K::SpawnRoverUpload, {}}}, nullptr},
        {"quit", {{K::Quit, {}}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Fixture f;
        // This source does not exist on disk, which is why qxr_metadata is expected to ask for the
        // viewer here and not for the file's own metadata.
        f.load("/nowhere/run.csv");
        // Runs the row's action without looking at its enabled state. That is how send_to_data can
        // be tried here with a .csv source and no rover folder.
        act(c.entry, *f.app);
        EXPECT_EQ(f.app->requests, c.requests);
        if (c.flag) {
            EXPECT_TRUE(f.app->dialogs.*c.flag);
        }
    }

    Fixture f;
    // A message left from an earlier opening, which the click must clear along with opening the
    // window.
    f.app->dialogs.session_info_message = "old";
    act("session_info", *f.app);
    EXPECT_TRUE(f.app->dialogs.session_info_open);
    EXPECT_FALSE(f.app->dialogs.session_info_message);

    f.load("/nowhere/run.csv");
    // Set beforehand so that the check below proves the click lowers it: a plain close must not
    // keep a layout reset asked for earlier.
    f.app->dialogs.close_resets_layout = true;
    act("close_session", *f.app);
    EXPECT_TRUE(f.app->dialogs.close_session_open);
    EXPECT_FALSE(f.app->dialogs.close_resets_layout);

    // The open file is an existing QXR file: its own metadata is loaded.
    const fs::path qxr = f.folder.write("a.qxr", "x");
    // The content "x" is enough, since the click only chooses the request and passes the path on;
    // it does not parse the file.
    f.load(qxr);
    f.app->requests.clear();
    act("qxr_metadata", *f.app);
    EXPECT_EQ(f.app->requests, (std::vector<MenuRequest>{{K::LoadQxrMeta, qxr}}));
}

TEST(FileMenu, BrowseF1AndAnalysisAskOnlyOnce) {
    using K = MenuRequestKind;
    Fixture f;
    act("browse_folder", *f.app);
    EXPECT_TRUE(f.app->dialogs.browse_open);
    EXPECT_EQ(f.app->requests, (std::vector<MenuRequest>{{K::BrowseFolder, {}}}));
    // A cancelled folder dialog lists nothing: the next click asks again.
    f.app->requests.clear();
    act("browse_folder", *f.app);
    EXPECT_EQ(f.app->requests.size(), 1u);
    // Once a folder is known the click only opens the window. The flag is lowered first, so
    // finding it raised again is the click's doing.
    f.app->dialogs.browse_folder = f.folder.path();
    f.app->dialogs.browse_open = false;
    f.app->requests.clear();
    act("browse_folder", *f.app);
    EXPECT_TRUE(f.app->dialogs.browse_open);
    EXPECT_TRUE(f.app->requests.empty());

    // The local rover data folder is listed without asking.
    Fixture r;
    // Needs its own app, because the first one already has a folder to browse and would ask for
    // nothing.
    r.app->data.gnss_settings.rover.chemin = r.folder.path().string();
    act("browse_folder", *r.app);
    EXPECT_EQ(r.app->requests, (std::vector<MenuRequest>{{K::ListFolderFiles, r.folder.path()}}));

    // The F1 window opens and asks for its Grands Prix once; listed ones are not asked again.
    f.app->requests.clear();
    int started = 0;
    // Counts the starts and drops the work, so no thread runs and no list ever arrives. The second
    // click therefore comes while the first request is still pending, and must not start another.
    f.app->f1.start_thread = [&](std::function<void()>) { ++started; };
    act("download_f1", *f.app);
    act("download_f1", *f.app);
    EXPECT_TRUE(f.app->f1.dialog_open);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(f.app->requests.empty());
    Fixture loaded;
    loaded.app->f1.start_thread = [&](std::function<void()>) { ++started; };
    // One listed meeting is enough to count as loaded. The counter is shared with the first app,
    // so it staying at 1 shows that this click started nothing.
    loaded.app->f1.meetings = {Meeting{}};
    act("download_f1", *loaded.app);
    EXPECT_EQ(started, 1);

    f.app->requests.clear();
    act("folder_analysis", *f.app);
    EXPECT_TRUE(f.app->folder_analysis.window_open);
    EXPECT_EQ(f.app->requests, (std::vector<MenuRequest>{{K::PickAnalysisFolder, {}}}));
    // With a folder already chosen, the click opens the window without asking for one again.
    f.app->folder_analysis.folder = f.folder.path();
    f.app->requests.clear();
    act("folder_analysis", *f.app);
    EXPECT_TRUE(f.app->requests.empty());
}

TEST(SessionMenu, EnabledEntriesAndActions) {
    LangGuard g;
    Fixture f;
    LANG = 1;
    // Each entry against its own condition, whatever its place in the menu.
    struct Condition {
        std::string_view id;
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; what they need
        // comes in as arguments.
        bool (*holds)(bool has_session, const App& app);
    };
    const Condition conditions[] = {
        {"laps_window", "laps window", [](bool s, const App&) { return s; }},
        {"split_mode", "split mode", [](bool s, const App& a) { return s && !a.data.split_mode; }},
        {"compare_mode", "comparison mode", [](bool s, const App&) { return s; }},
        {"circuits", "circuits (the library needs no session)",
         [](bool, const App&) { return true; }},
        {"vehicle_profile", "vehicle profile", [](bool s, const App&) { return s; }},
    };
    // Run before and after split mode is turned on, because split_mode is the one entry here whose
    // condition depends on the app's state beyond the session.
    const auto expect_conditions = [&](const char* when) {
        SCOPED_TRACE(when);
        // The order matters to the code after the first call: the true case comes last and leaves
        // a session loaded for the actions that follow.
        for (bool has_session : {false, true}) {
            if (has_session)
                f.load("/nowhere/run.csv");
            else
                f.app->data.session.reset();
            for (const Condition& c : conditions) {
                SCOPED_TRACE(std::string(c.name) + (has_session ? ", a session" : ", no session"));
                const CommandRow* row = find_command(c.id);
                ASSERT_TRUE(row);
                EXPECT_EQ(row->menu, CommandMenu::Session);
                EXPECT_EQ(row->enabled(*f.app), c.holds(has_session, *f.app));
            }
        }
    };
    expect_conditions("at start");
    EXPECT_EQ(command_label(command("circuits")), "Circuits…");

    // Marks and a pending confirmation from an earlier split. Entering the mode must drop both, or
    // old cuts would show up in the new split.
    f.app->data.split_marks = {1.0, 2.0};
    f.app->data.split_confirm = true;
    act("split_mode", *f.app);
    EXPECT_TRUE(f.app->data.split_mode);
    EXPECT_FALSE(f.app->data.split_confirm);
    EXPECT_TRUE(f.app->data.split_marks.empty());
    expect_conditions("in split mode");

    for (int i = 0; i < 2; ++i) {  // again while on: still asks for the cuts
        act("compare_mode", *f.app);
        EXPECT_TRUE(f.app->data.compare_mode);
    }
    // One request for each of the two comparison clicks, which also shows that entering split mode
    // asked for nothing.
    EXPECT_EQ(f.app->requests.size(), 2u);

    act("laps_window", *f.app);
    act("vehicle_profile", *f.app);
    EXPECT_TRUE(f.app->dialogs.laps_window_open);
    EXPECT_TRUE(f.app->dialogs.vehicle_open);
}

TEST(SessionMenu, CircuitsTakesTheSessionCircuitOnlyIntoABlankName) {
    const struct {
        const char* name;
        std::string typed, expected;
    } cases[] = {
        {"empty", "", "  Magny Cours "},
        {"spaces", "   ", "  Magny Cours "},
        {"typed", "Spa", "Spa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The surrounding spaces show that the name is copied as it is, without trimming, while a
        // typed name made only of spaces still counts as blank.
        f.app->data.session_info.circuit = "  Magny Cours ";
        f.app->dialogs.circuit_name = c.typed;
        act("circuits", *f.app);
        EXPECT_TRUE(f.app->dialogs.circuits_open);
        EXPECT_EQ(f.app->dialogs.circuit_name, c.expected);
    }
}

TEST(MenuBar, ModeSwitchLapChipsAndTags) {
    Fixture f;
    // The mode is already off, so the call reports no change and queues no request.
    EXPECT_FALSE(set_compare_mode(*f.app, false));
    EXPECT_TRUE(f.app->requests.empty());
    EXPECT_TRUE(set_compare_mode(*f.app, true));
    EXPECT_TRUE(f.app->data.compare_mode);
    EXPECT_EQ(f.app->requests.size(), 1u);

    // A chip toggles its lap: 3 gives {3}, 1 gives {3, 1}, and 3 again leaves {1}.
    for (std::size_t lap : {3u, 1u, 3u}) click_lap_chip(*f.app, lap);
    EXPECT_EQ(f.app->data.cuts, (std::vector<std::size_t>{1}));
    // Laps are kept in click order, not sorted: {1} becomes {1, 4, 0, 2}, and the next click on 0
    // leaves {1, 4, 2}. An empty lap then clears the whole selection.
    for (std::size_t lap : {4u, 0u, 2u}) click_lap_chip(*f.app, lap);
    click_lap_chip(*f.app, 0);
    EXPECT_EQ(f.app->data.cuts, (std::vector<std::size_t>{1, 4, 2}));
    click_lap_chip(*f.app, std::nullopt);
    EXPECT_TRUE(f.app->data.cuts.empty());
    EXPECT_EQ(f.app->requests.back().kind, MenuRequestKind::ApplyCuts);

    // 255 marks a lap without a tag. The list holds laps 0 to 3, so the tag for lap 4 is ignored
    // and the list does not grow.
    f.app->data.lap_tags = {255, 255, 255, 255};
    apply_lap_tag(*f.app, 2, 3);
    apply_lap_tag(*f.app, 4, 1);
    EXPECT_EQ(f.app->data.lap_tags, (std::vector<std::uint8_t>{255, 255, 3, 255}));
}

TEST(DisplayMenus, ThemeAndLanguageSaveThePreferences) {
    LangGuard g;
    LANG = 0;
    Fixture f;
    EXPECT_EQ(Theme(Theme::Lab).label(), "Laboratoire (papier millimétré)");
    // One call has to change three places: the global language, the app's appearance and the file
    // on disk.
    choose_language(*f.app, Lang::En);
    EXPECT_EQ(LANG.load(), 1);
    EXPECT_EQ(f.app->appearance.lang, Lang::En);
    EXPECT_NE(f.folder.read("prefs.json").find("\"En\""), std::string::npos);
    EXPECT_EQ(Theme(Theme::Draft).label(), "Draft (handwritten)");

    // Removed so that finding the file again can only come from a save, even though the chosen
    // theme is the current one.
    fs::remove(f.folder.path() / "prefs.json");
    choose_theme(*f.app, f.app->appearance.settings.theme);  // the same theme still saves
    EXPECT_TRUE(fs::exists(f.folder.path() / "prefs.json"));
}

// ---- drawn ----

struct Themed : test_ui::HeadlessUi {
    Themed() {
        // The drawn tests look for texts by their French labels, so the language is fixed before
        // the first frame.
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    ~Themed() { LANG = 0; }
    ImVec2 centre_of(std::string_view text, bool mono = false) {
        return app_test::centre_of(*this, text, mono);
    }
};

TEST(MenuBarDrawn, BarWithAndWithoutASessionAndAClickedEntry) {
    LangGuard g;
    Themed ui;
    Fixture f;
    bool has_session = false;
    // Captures by reference, so the next frame follows a change of `has_session`. That flag and
    // the app's session are separate, and the test has to change both together.
    auto body = [&] { menu_bar_panel(*f.app, has_session, false); };
    ui.frame(body);
    for (const char* title :
         {"Fichier", "Séance", "Canaux", "Fenêtres", "Outils", "Affichage", "Aide"}) {
        EXPECT_TRUE(ui.drew_text(title)) << title;
    }
    EXPECT_FALSE(ui.drew_text("Brut"));

    has_session = true;
    f.load("/nowhere/run.csv");
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Brut"));
    EXPECT_TRUE(ui.drew_text("Comparaison"));
    EXPECT_FALSE(ui.drew_text("Tours"));  // no laps
    // The lap chips need laps as well as a session, and they go away again below once the
    // comparison mode is on.
    f.app->data.lap_count = 3;
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Tours :"));

    // The mode switch: the selected option does nothing, the other switches and asks for cuts.
    ui.click(ui.centre_of("Brut", true), body);
    EXPECT_TRUE(f.app->requests.empty());
    ui.click(ui.centre_of("Comparaison", true), body);
    EXPECT_TRUE(f.app->data.compare_mode);
    EXPECT_EQ(f.app->requests.size(), 1u);
    EXPECT_FALSE(ui.drew_text("Tours :"));
    f.app->requests.clear();

    // The File menu opens on a click; "Fermer la séance…" opens its dialog and closes the
    // menu; "Quitter" asks to quit and closes it.
    ui.click(ui.centre_of("Fichier"), body);
    EXPECT_TRUE(ui.drew_text("Ouvrir fichier…"));
    EXPECT_TRUE(ui.drew_text("Quitter"));
    ui.click(ui.centre_of("Fermer la séance…"), body);
    EXPECT_TRUE(f.app->dialogs.close_session_open);
    // One more frame before looking: the frames of the click itself may still have drawn the menu
    // it closes.
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Ouvrir fichier…"));
    f.app->dialogs.close_session_open = false;
    ui.click(ui.centre_of("Fichier"), body);
    ui.click(ui.centre_of("Quitter"), body);
    ui.frame(body);
    // Exactly one request since the last clear, so opening the close dialog before it queued
    // nothing.
    EXPECT_EQ(f.app->requests, (std::vector<MenuRequest>{{MenuRequestKind::Quit, {}}}));
    EXPECT_FALSE(ui.drew_text("Ouvrir fichier…"));
    f.app->requests.clear();

    // Without a session a greyed entry does not act.
    has_session = false;
    f.app->data.session.reset();
    ui.click(ui.centre_of("Fichier"), body);
    ui.click(ui.centre_of("Sauver fichier QXR…"), body);
    EXPECT_TRUE(f.app->requests.empty());
}

TEST(MenuBarDrawn, LanguageSubmenuTurnsTheSameFrameToEnglish) {
    LangGuard g;
    Themed ui;
    Fixture f;
    auto body = [&] { menu_bar_panel(*f.app, false, false); };
    ui.frame(body);
    ui.click(ui.centre_of("Affichage"), body);
    // A submenu opens on hovering, and the few frames give ImGui time to show it before its entry
    // is looked for.
    ui.mouse_move(ui.centre_of("Langue"));
    ui.frames(3, body);
    ui.click(ui.centre_of("English"), body);
    EXPECT_EQ(f.app->appearance.lang, Lang::En);
    EXPECT_EQ(LANG.load(), 1);
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("File"));
    EXPECT_NE(f.folder.read("prefs.json").find("\"En\""), std::string::npos);
}

TEST(SmallMenusDrawn, LapTagMenuConfirmRowAndFilterRow) {
    LangGuard g;
    Themed ui;
    std::uint8_t tag = 255;
    std::optional<LapTagRequest> req;
    // A fixed place and size keep the menu fully visible and its texts at the same spot between
    // the frame that locates them and the click.
    auto tags = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 300});
        ImGui::Begin("essai");
        lap_tag_menu(tag, req, 2);
        ImGui::End();
    };
    ui.frame(tags);
    // With no tag set (255) there is nothing to remove, so the "Aucun" entry appears only once the
    // tag is 3.
    EXPECT_TRUE(ui.drew_text("Marqueur"));
    EXPECT_FALSE(ui.drew_text("Aucun"));
    tag = 3;
    ui.frame(tags);
    EXPECT_TRUE(ui.drew_text("Aucun"));
    ui.click(ui.centre_of("Aucun"), tags);
    // The request pairs the lap given to the menu, 2, with the new tag: 255 removes it, and "BEST"
    // is tag 3.
    EXPECT_EQ(req, (LapTagRequest{2, 255}));
    ui.click(ui.centre_of("BEST"), tags);
    EXPECT_EQ(req, (LapTagRequest{2, 3}));

    bool apply = false, cancel = false;
    auto row = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 300});
        ImGui::Begin("essai");
        confirm_row(apply, cancel);
        ImGui::End();
    };
    // Ends with English selected, which the clicks on "Apply" and "Cancel" below depend on.
    for (std::uint8_t l : {0, 1}) {
        LANG = l;
        ui.frame(row);
        EXPECT_TRUE(ui.drew_text(l ? "Apply" : "Valider"));
        EXPECT_TRUE(ui.drew_text(l ? "Cancel" : "Annuler"));
    }
    // Hovering shows the key hint and must not count as a click, hence the check that `apply` is
    // still false.
    ui.mouse_move(ui.centre_of("Apply"));
    ui.frames(2, row);
    EXPECT_TRUE(ui.drew_text("Enter"));
    EXPECT_FALSE(apply);
    ui.click(ui.centre_of("Apply"), row);
    EXPECT_TRUE(apply);
    EXPECT_FALSE(cancel);
    ui.click(ui.centre_of("Cancel"), row);
    EXPECT_TRUE(apply);  // never reset here
    EXPECT_TRUE(cancel);

    std::vector<std::string> chosen;
    std::string filter;
    // The number of chosen channels as the row is told it, kept apart from `chosen`. It decides
    // whether "None" can be clicked, so the caller has to update it before drawing.
    std::size_t count = 0;
    auto filt = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 300});
        ImGui::Begin("essai");
        telemetry_filter_row(chosen, filter, count);
        ImGui::End();
    };
    LANG = 1;
    // Draws the row once so that "None" has a position for the click to aim at.
    ui.frame(filt);
    chosen = {"a", "b", "c"};
    ui.click(ui.centre_of("None"), filt);  // counted as none before the row: greyed
    EXPECT_EQ(chosen.size(), 3u);
    count = 3;
    ui.click(ui.centre_of("None"), filt);
    EXPECT_TRUE(chosen.empty());
}

}  // namespace
