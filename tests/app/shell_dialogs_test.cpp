// The shell's small dialogs driven through their apply functions and the real update in a
// windowless context: closing the session, the vehicle profile, the About window and the help
// page, the channel aliases and the channel glossary.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/about_window.hpp"
#include "app/channel_aliases.hpp"
#include "app/close_session.hpp"
#include "app/fin_de_trame.hpp"
#include "app/glossary.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/signal_windows.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/keys.hpp"
#include "plots/plot_curve.hpp"
#include "session/session.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "widgets/hyperlink.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

// An application over a private folder, with the About window off at start.
struct Shell {
    // Members are destroyed in reverse order: the application goes first, then the UI, the folder
    // and last the language guard. Keep the guard first and the application last, so that the
    // application never outlives what it runs in.
    LangGuard lang;
    Folder folder;
    test_ui::HeadlessUi ui;
    std::unique_ptr<App> app;

    // The order matters: the language, the fonts and prefs.json are in place before start_in
    // builds the application, so it starts from them. With `with_session` false, `file` stays
    // empty and the application starts without a recording.
    explicit Shell(bool with_session, std::string_view prefs =
                                          R"({"hide_about_on_startup": true})") {
        LANG = 0;
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json", std::string(prefs));
        std::optional<fs::path> file;
        if (with_session) file = folder.write("run one.csv", kCsv);
        app = std::make_unique<App>(start_in(folder, file));
    }
    // Runs one whole update of the application inside a UI frame. Assertions on drawn text read
    // what the last frame drew, so a change made straight in the state needs a frame before it can
    // be looked for.
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // Clicks the drawn text that is exactly `label`, else the first one that holds it.
    void click(std::string_view label) {
        // An exact match wins over the first run that merely contains the label, because a short
        // label such as "Aide" can also be part of a longer text drawn earlier.
        const test_ui::DrawnText* found = nullptr;
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.text == label && !found) found = &t;
        if (!found) found = ui.find_text(label);
        // ASSERT returns from this helper alone, not from the test that called it: after a missing
        // label the test goes on, with the failure recorded.
        ASSERT_TRUE(found) << "not drawn: " << label;
        // The click runs the same update as frame(), so the application handles it here. The tests
        // often call frame() once more to see the state that follows.
        ui.click(app_test::centre_in(*found, label),
                 [&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
};

// ---- close session ----

TEST(CloseSession, ConfirmWithAndWithoutTheResetCancelAndTheCloseButton) {
    // `reset` is the state of the layout box before the action. Cancel and the close button are
    // tried with the box ticked, so their two remaining tabs show that the box counts for nothing
    // unless the closing is confirmed.
    struct Case {
        const char* name;
        CloseSessionActions actions;
        bool reset;
        bool closes;
        std::size_t tabs_after;
    } cases[] = {
        {"confirm, keep the layout", {.confirm = true}, false, true, 2},
        {"confirm and reset", {.confirm = true}, true, true, 1},
        {"cancel", {.cancel = true}, true, false, 2},
        {"close button", {.closed = true}, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own application, since a confirmed close uses up the session.
        Shell s(true);
        App& app = *s.app;
        ASSERT_TRUE(app.data.session);
        // The application starts with one tab. The second one tells the outcomes apart: 2 tabs
        // left when the layout is kept, 1 when it is reset.
        app.workspace.tabs.push_back({"B", {}, std::nullopt});
        app.data.compare_mode = true;
        app.dialogs.close_session_open = true;
        app.dialogs.close_resets_layout = c.reset;
        // An error is planted in the status bar to test both ways: a confirmed close must replace
        // the text and clear the error flag, the other actions must leave both as they were.
        app.status_message = "import failed";
        app.status_is_error = true;
        apply_close_session(app, c.actions);
        EXPECT_FALSE(app.dialogs.close_session_open);
        EXPECT_EQ(app.data.session.has_value(), !c.closes);
        EXPECT_EQ(app.workspace.tabs.size(), c.tabs_after);
        if (c.closes) {
            EXPECT_EQ(app.status_message, "Séance fermée.");
            EXPECT_FALSE(app.status_is_error);
            EXPECT_FALSE(app.data.compare_mode);
            if (c.reset) {
                EXPECT_EQ(app.workspace.tabs[0].name, "Panneau 1");
            }
        } else {
            EXPECT_EQ(app.status_message, "import failed");
            EXPECT_TRUE(app.status_is_error);
        }
    }
}

// Goes through the drawn window rather than the apply function. This session has neither
// comparison files nor a video, so the lines about them must be absent, while the one about the
// kept preferences is there.
TEST(CloseSession, TheWindowNamesTheFileAndOnlyWhatGoesWithIt) {
    Shell s(true);
    EXPECT_EQ(close_session_view(*s.app).file_name, "run one.csv");
    s.app->dialogs.close_session_open = true;
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("« run one.csv » va être fermé"));
    EXPECT_FALSE(s.ui.drew_text("fichier(s) de comparaison"));
    EXPECT_FALSE(s.ui.drew_text("La vidéo sera fermée."));
    EXPECT_TRUE(s.ui.drew_text("Préférences conservées"));
    s.click("Fermer");
    s.frame();
    EXPECT_FALSE(s.app->data.session);
    EXPECT_FALSE(s.app->dialogs.close_session_open);
    EXPECT_EQ(s.app->status_message, "Séance fermée.");
    // Once the session is gone the view gives an empty name, not the one of the file just closed.
    EXPECT_EQ(close_session_view(*s.app).file_name, "");
}

// Closing with a linked video open: the window says the video goes, and afterwards nothing of
// the recording is left (video, laps and their tags, reference and fixed flag, cuts, corrected
// and aligned channels, elevation, session information), while the windows stay with their
// curves bound to no channel, ready for the next file.
TEST(CloseSession, WithALinkedVideoOpenEverythingOfTheRecordingGoes) {
    Shell s(true);
    App& app = *s.app;
    ASSERT_TRUE(app.data.session);
    // The test writes no such video file in the folder. The assertion below still requires
    // `app.video` to be set, since a close without a video would make the later checks
    // meaningless.
    app.open_linked_video(TelemetryVideo{1.7e9, s.folder.path() / "GX010001.MP4", 2.0, false});
    ASSERT_TRUE(app.video);
    // A reference to the member itself, so it stays usable after the close and the checks below
    // read the state that the close left.
    SessionLaps& d = app.data;
    // From here on each field gets a value that differs from its cleared state, otherwise finding
    // it empty after the close would prove nothing. A new per-recording field belongs both here
    // and in the checks after the click.
    d.laps = {Lap{1, 0.0, 0.1, false}, Lap{2, 0.1, 0.3, false}};
    d.lap_count = 2;
    d.lap_tags = {1, 3};
    d.reference_lap = 1;
    d.fixed_laps = true;
    d.cuts = {1};
    d.rtk_channels = {CorrectedChannel{{45.0}, std::nullopt, "gps_rtk_lat", "°"}};
    d.aligned_channels = {AlignedChannel{"gps_lat", {45.0}, std::nullopt, "°"}};
    d.elevation_values = {120.0, 121.0};
    d.session_info.pilote = "Anne";
    // This flag lives with the dialogs, not with the recording's data, so clearing the data alone
    // would leave it set.
    app.dialogs.session_info_modified = true;
    new_time_window(app);
    ASSERT_FALSE(app.workspace.plot_windows.empty());
    PlotWindow& w = app.workspace.plot_windows.back();
    w.curves.push_back(new_curve(1, {1, 2, 3, 255}));
    refresh_curve_values(w.curves.back(), *d.session);
    // The name is copied before the close and must not be empty: the check afterwards compares the
    // curve's name with it, and two empty names would match for no reason.
    const std::string bound = w.curves.back().channel_name;
    ASSERT_FALSE(bound.empty());

    EXPECT_TRUE(close_session_view(app).video_open);
    app.dialogs.close_session_open = true;
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("La vidéo sera fermée."));
    s.click("Fermer");
    s.frame();

    EXPECT_FALSE(d.session);
    EXPECT_FALSE(app.video);
    EXPECT_FALSE(close_session_view(app).video_open);
    EXPECT_TRUE(d.laps.empty());
    EXPECT_EQ(d.lap_count, 0u);
    EXPECT_TRUE(d.lap_tags.empty());
    EXPECT_FALSE(d.reference_lap);
    EXPECT_FALSE(d.fixed_laps);
    EXPECT_TRUE(d.cuts.empty());
    EXPECT_TRUE(d.rtk_channels.empty());
    EXPECT_TRUE(d.aligned_channels.empty());
    EXPECT_TRUE(d.elevation_values.empty());
    EXPECT_EQ(d.session_info.pilote, "");
    EXPECT_FALSE(app.dialogs.session_info_modified);
    EXPECT_EQ(app.status_message, "Séance fermée.");
    // The window stays (the box was left unticked); its curve waits for a channel of its name.
    ASSERT_EQ(app.workspace.plot_windows.size(), 1u);
    // The curve is reached again through the workspace instead of through `w`, which refers to a
    // vector element that the close is free to replace.
    const PlotCurve& c = app.workspace.plot_windows[0].curves.back();
    EXPECT_EQ(c.channel_name, bound);
    EXPECT_FALSE(c.effective);
    // The test asks for an index of 1000 or more, not for an exact value, so the index given to an
    // unbound curve may change within that range.
    EXPECT_GE(c.channel, std::size_t{1000});
    // One more frame draws the window that was kept, now with an unbound curve and no session to
    // read from.
    s.frame();
    EXPECT_FALSE(s.ui.drew_text("La vidéo sera fermée."));
}

// ---- vehicle profile ----

// The screen point of the field right of `label` (the numeric fields start 190 points after it).
ImVec2 field_right_of(const test_ui::HeadlessUi& ui, std::string_view label) {
    const test_ui::DrawnText* t = ui.find_text(label);
    if (!t) {
        // ASSERT cannot be used in a function that returns a value. The failure is recorded and
        // the caller carries on with the point (0, 0).
        ADD_FAILURE() << "not drawn: " << label;
        return {0, 0};
    }
    // The field starts 190 points after the label's left edge, so 230 lands 40 points inside it,
    // at mid-height of the text. A change to the dialog's column width has to be followed here.
    return {t->pos.x + 230.0f, t->pos.y + t->size / 2};
}

// Each value goes in through the keyboard, as a user would enter it. 50 kg is raised to 100, 9000
// kg lowered to 5000 and a grip of 0 raised to 0.3, while 61.5 % is within its range and is stored
// unchanged.
TEST(VehicleProfile, ATypedValueIsClampedToItsRangeAndComputeUsesTheValuesOfThatFrame) {
    struct Case {
        const char* label;
        const char* typed;
        // A pointer to member lets one table aim at different fields of the vehicle. It is read
        // back at the end with `.*`.
        double VehicleConfig::*member;
        double stored;
    } cases[] = {
        {"Masse en ordre de marche", "50", &VehicleConfig::mass_kg, 100.0},
        {"Masse en ordre de marche", "9000", &VehicleConfig::mass_kg, 5000.0},
        {"Masse sur le train avant", "61.5", &VehicleConfig::front_mass_pct, 61.5},
        {"Adhérence de référence", "0", &VehicleConfig::grip_g, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.typed);
        Shell s(true);
        s.app->dialogs.vehicle_open = true;
        s.frame();
        s.frame();
        const ImVec2 at = field_right_of(s.ui, c.label);
        // Ctrl and a click turn the drag field into a text field, which takes the keyboard once
        // the click is over; its text is then selected and replaced.
        s.ui.key_down(platform::Key::LeftControl, platform::MOD_CTRL);
        s.ui.click(at, [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
        s.ui.key_up(platform::Key::LeftControl);
        s.frame();
        s.frame();
        s.ui.press_key(platform::Key::A, platform::MOD_CTRL);
        s.frame();
        s.ui.type_text(c.typed);
        s.frame();
        // Enter ends the text edit. The frames after it let the dialog take the value, clamp it
        // and store it before the check.
        s.ui.press_key(platform::Key::Enter);
        s.frame();
        s.frame();
        EXPECT_DOUBLE_EQ(s.app->data.vehicle.*c.member, c.stored);
    }
}

TEST(VehicleProfile, FieldsWriteTheirNumbersAsTheOtherWindowsDo) {
    struct Case {
        std::uint8_t lang;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {0, {"1300 kg", "2,60 m", "1,55 m", "0,50 m", "52,0 %", "1,20 g"}},
        {1, {"1300 kg", "2.60 m", "1.55 m", "0.50 m", "52.0 %", "1.20 g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        Shell s(true);
        // The language is set on the application's appearance, which the drawn frames follow, and
        // not through LANG as in the tests that call text functions directly.
        s.app->appearance.lang = c.lang == 1 ? Lang::En : Lang::Fr;
        s.app->data.vehicle = VehicleConfig{};  // not what an earlier run's workspace held
        s.app->dialogs.vehicle_open = true;
        s.frame();
        s.frame();
        for (const std::string& want : c.drawn) {
            // The run must equal the wanted text. A search for a part would also accept the number
            // inside a longer run, with extra digits in front for instance.
            bool drawn = false;
            for (const test_ui::DrawnText& t : s.ui.texts()) drawn = drawn || t.text == want;
            EXPECT_TRUE(drawn) << want;
        }
    }
}

TEST(VehicleProfile, ComputeRunsOnceWithTheCurrentValuesAndTheCloseButtonCloses) {
    Shell s(true);
    App& app = *s.app;
    app.dialogs.vehicle_open = true;
    // Both messages are cleared first, so that whatever is found after the computation comes from
    // it and not from the start of the application.
    app.status_message.reset();
    app.status_warning.reset();
    apply_vehicle_dialog(app, {.compute = true});
    EXPECT_TRUE(app.dialogs.vehicle_open);
    // The sample has no accelerations: the computation tells why.
    const std::string before = app.status_message.value_or("-") + app.status_warning.value_or("-");
    // Each unset message counts as "-", so "--" would mean that neither was set. Anything else
    // shows that the computation reported something, whichever of the two it used.
    EXPECT_NE(before, "--");
    // The mass is changed behind the dialog's back and a frame is drawn. The unchanged messages
    // show that a new value does not start the computation, which waits for its button.
    app.data.vehicle.mass_kg = 900.0;
    s.frame();
    EXPECT_EQ(app.status_message.value_or("-") + app.status_warning.value_or("-"), before)
        << "an edit alone computes nothing";
    apply_vehicle_dialog(app, {.closed = true});
    EXPECT_FALSE(app.dialogs.vehicle_open);
    EXPECT_DOUBLE_EQ(app.data.vehicle.mass_kg, 900.0) << "the values stay for the next opening";
}

// ---- About, help and diagnostics ----

// Records the addresses handed to the browser while it lives.
struct OpenedUrls {
    std::vector<std::string> urls;
    OpenedUrls() {
        // The callback keeps `this`, so the object must stay where it was built while it is
        // installed. The address arrives as a view and is copied into a string, because the view
        // may not outlast the call.
        set_url_opener([this](std::string_view u) { urls.emplace_back(u); });
    }
    // An empty opener replaces the callback, which would otherwise refer to a destroyed list.
    // Declared after a Shell, this object is destroyed before the application.
    ~OpenedUrls() { set_url_opener({}); }
};

// The four values of a report are, in order: the machine's kind when the program is emulated
// (empty when native), the path of ffmpeg (empty when not found), the program's kind, and ffmpeg's
// kind (empty when it could not be read). ffmpeg counts as emulated when its kind differs from the
// program's or when the program itself is emulated. The flag and the warning are not the same
// thing: an unreadable ffmpeg raises the warning while its row stays unflagged.
TEST(AboutDiagnostics, RowsAndTheTranslationWarning) {
    struct Case {
        const char* name;
        ArchitectureReport report;
        const char* app_value;
        bool app_flagged;
        const char* ffmpeg_value;
        bool ffmpeg_flagged;
        bool warning;
    } cases[] = {
        {"native, ffmpeg native", {{}, "/usr/bin/ffmpeg", "x64", "x64"}, "x64", false,
         "x64 — natif", false, false},
        {"native, ffmpeg of another kind", {{}, "/opt/ffmpeg", "x64", "ARM64"}, "x64", false,
         "ARM64 — émulé", true, true},
        {"native, ffmpeg of an unnamed kind", {{}, "/opt/ffmpeg", "x64", "?"}, "x64", false,
         "? — émulé", true, true},
        {"emulated, ffmpeg like the program", {"ARM64", "/opt/ffmpeg", "x64", "x64"},
         "x64 — émulée sur une machine ARM64", true, "x64 — émulé", true, true},
        {"no ffmpeg", {{}, {}, "x64", {}}, "x64", false, "introuvable — pas de vidéo", true,
         true},
        {"ffmpeg unreadable", {{}, "/opt/ffmpeg", "x64", {}}, "x64", false,
         "architecture inconnue", false, true},
    };
    LangGuard lang;
    LANG = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DiagnosticRow> rows = diagnostic_rows(c.report);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].label, "Application :");
        EXPECT_EQ(rows[0].value, c.app_value);
        EXPECT_EQ(rows[0].flagged, c.app_flagged);
        EXPECT_EQ(rows[1].label, "ffmpeg :");
        EXPECT_EQ(rows[1].value, c.ffmpeg_value);
        EXPECT_EQ(rows[1].flagged, c.ffmpeg_flagged);
        EXPECT_EQ(translation_warning(c.report), c.warning);
    }
    // The texts follow LANG at the time of the call. Index 3 is the emulated case, so a row
    // inserted before it in the table shifts this check to another report.
    LANG = 1;
    EXPECT_EQ(diagnostic_rows(cases[3].report)[0].value, "x64 — emulated on a ARM64 machine");
}

TEST(AboutContents, EveryComponentIsListedOnceAndCounted) {
    LangGuard lang;
    LANG = 0;
    const AboutInfo info = about_info();
    EXPECT_EQ(info.services.size(), 7u);
    // The pair is in parentheses because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the angle brackets and the braces.
    EXPECT_EQ(info.services[0], (std::pair<std::string, std::string>{"Fonds de carte OpenStreetMap", "ODbL"}));
    // The product, the framework, one row per component, their count, then the two programs.
    ASSERT_EQ(info.components.size(), kThirdPartyComponents.size() + 5);
    EXPECT_EQ(info.components[0].first, "Ostrale");
    EXPECT_EQ(info.components[1].first, "XeloFramework");
    // The table's rows start at index 2, after the product and the framework, and must come in the
    // same order as kThirdPartyComponents.
    for (std::size_t i = 0; i < kThirdPartyComponents.size(); ++i) {
        EXPECT_EQ(info.components[2 + i].first, kThirdPartyComponents[i].name);
        EXPECT_EQ(info.components[2 + i].second, kThirdPartyComponents[i].licence);
    }
    // The row after the last component holds the count as its name and the summary of all licences
    // as its licence.
    const auto& [count, licences] = info.components[2 + kThirdPartyComponents.size()];
    EXPECT_EQ(count, std::to_string(kThirdPartyComponents.size()) + " composants open source");
    std::set<std::string> names;
    for (const ThirdPartyComponent& c : kThirdPartyComponents) {
        SCOPED_TRACE(c.name);
        // insert() reports false for a name already in the set, which is how a component listed
        // twice shows up.
        EXPECT_TRUE(names.insert(std::string(c.name)).second);
        // Each licence of the row ("A, B" lists two) is in the summary.
        std::string_view rest = c.licence;
        while (!rest.empty()) {
            // For "MIT, Zlib" the comma is at 3: "MIT" is looked up and 5 characters are removed.
            // "Zlib" then has no comma, so find gives npos and min brings it down to 4, the whole
            // rest. The second min removes 4 characters instead of 6, which empties the view and
            // ends the loop.
            const std::size_t comma = std::min(rest.find(", "), rest.size());
            EXPECT_NE(licences.find(rest.substr(0, comma)), std::string::npos);
            rest.remove_prefix(std::min(rest.size(), comma + 2));
        }
    }
    EXPECT_EQ(info.components.back().second, "BSD-2 — voir rtklib/NOTICE-rtklib.txt");
}

// The build writes what `ostrale` links (cmake/ostrale.cmake, ostrale_linked_libraries): each
// library has its row, and no row names a library the program does not link. The parts of the C
// library (threads, dynamic loading, mathematics) come with the system and have none.
TEST(AboutContents, EveryLibraryTheProgramLinksHasARow) {
    std::ifstream in(OSTRALE_LINKED_LIBRARIES);
    ASSERT_TRUE(in) << OSTRALE_LINKED_LIBRARIES;
    std::set<std::string> linked;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) linked.insert(line);
    // An empty list would let the first loop below pass without checking anything, so it is
    // refused here.
    ASSERT_FALSE(linked.empty());
    // Erasing a name that is not in the set does nothing, so the list may hold names that a given
    // build does not link.
    for (const char* system : {"Threads::Threads", "dl", "m", "pthread", "rt"})
        linked.erase(system);
    // A row's `links` may hold empty entries. They are skipped, or the empty name would be
    // reported as not linked.
    std::set<std::string> named;
    for (const ThirdPartyComponent& c : kThirdPartyComponents)
        for (std::string_view l : c.links)
            if (!l.empty()) named.insert(std::string(l));
    // The two loops check the two directions: a linked library without a row, then a row whose
    // library is no longer linked. Adding or dropping a dependency therefore means changing the
    // table as well.
    for (const std::string& l : linked) EXPECT_TRUE(named.count(l)) << "no row for " << l;
    for (const std::string& l : named) EXPECT_TRUE(linked.count(l)) << "not linked: " << l;
}

// The rows of ffmpeg and RTKLIB point to notices that lie where they say, beside the program.
TEST(AboutContents, TheNoticesAreBesideTheProgram) {
    const AboutInfo info = about_info();
    const std::string marker = "voir ";
    // Counts the rows that name a notice. Without the final check for 2, a change in the wording
    // of the marker would skip every row and the test would pass with nothing read.
    int found = 0;
    for (const auto& [name, licence] : info.components) {
        const std::size_t at = licence.find(marker);
        if (at == std::string::npos) continue;
        ++found;
        // All that follows the marker is taken as a path relative to the program's folder: "BSD-2
        // — voir rtklib/NOTICE-rtklib.txt" gives "rtklib/NOTICE-rtklib.txt". The path must
        // therefore stay the last thing in the row.
        const fs::path notice = fs::path(OSTRALE_PROGRAM_DIR) / licence.substr(at + marker.size());
        SCOPED_TRACE(notice.string());
        std::ifstream file(notice);
        ASSERT_TRUE(file);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        EXPECT_NE(text.find("Licence"), std::string::npos);
        // The folder that holds the notice decides which licence text it must contain: the GNU one
        // under "ffmpeg", the BSD one otherwise.
        EXPECT_NE(text.find(notice.parent_path().filename() == "ffmpeg" ? "GNU General Public"
                                                                        : "BSD 2-clause"),
                  std::string::npos);
    }
    EXPECT_EQ(found, 2);
}

TEST(HelpPage, FileNameAndAddressByLanguageInAFolderWithASpaceAndAHash) {
    Folder root;
    // The name gathers characters that mean something else in an address: an unescaped "#" would
    // begin a fragment and a bare "%" an escape. They must come out as %23 and %25, and the spaces
    // as %20.
    const fs::path folder = root.path() / "mes docs #2 100%";
    fs::create_directories(folder);
    struct Case {
        std::uint8_t lang;
        const char* file;
        const char* lang_attr;
    } cases[] = {{0, "Ostrale_aide_fr.html", "<html lang=\"fr\">"},
                 {1, "Ostrale_help_en.html", "<html lang=\"en\">"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Shell s(false);
        // Set after the Shell is built, because its constructor puts LANG back to 0. The other way
        // round, both cases would write the French page.
        LANG = c.lang;
        OpenedUrls opened;
        open_help_in(*s.app, folder);
        const fs::path written = folder / c.file;
        ASSERT_TRUE(fs::exists(written));
        std::ifstream in(written, std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(page.find(c.lang_attr), std::string::npos);
        ASSERT_EQ(opened.urls.size(), 1u);
        const std::string expected = "file://" + (folder.parent_path()).string() +
                                     "/mes%20docs%20%232%20100%25/" + c.file;
        EXPECT_EQ(opened.urls[0], expected);
        EXPECT_FALSE(s.app->status_warning);
    }
}

// The folder "missing" is never created, so the page cannot be written. The browser must then not
// be sent to a page that does not exist, and the warning tells the user instead.
TEST(HelpPage, AFailedWriteWarnsAndOpensNothing) {
    Folder root;
    Shell s(false);
    OpenedUrls opened;
    open_help_in(*s.app, root.path() / "missing");
    EXPECT_TRUE(opened.urls.empty());
    ASSERT_TRUE(s.app->status_warning);
    // Just the beginning is compared, since what follows the colon is the cause and may vary.
    EXPECT_TRUE(s.app->status_warning->starts_with("Impossible d'ouvrir l'aide : "));
}

// Both languages must keep the same number of sections, so a section added to one page has to be
// added to the other and counted here.
TEST(HelpPage, BothPagesHoldTheFifteenSections) {
    for (bool french : {true, false}) {
        const std::string_view page = help_page_text(french);
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
        std::size_t sections = 0;
        for (std::size_t at = page.find("<h2 id="); at != std::string_view::npos;
             at = page.find("<h2 id=", at + 1))
            ++sections;
        EXPECT_EQ(sections, 15u);
        // The search covers https as well, and plain text too: even a mention of a web address in
        // the prose of the page makes this check fail.
        EXPECT_EQ(page.find("http"), std::string_view::npos) << "no outside resource";
    }
}

// The two entry points split the addresses between them: open_file_url ignores whatever is not a
// file address, and open_url refuses file addresses. Out of four calls one address gets through.
TEST(FileUrls, OnlyFileAddressesOpenThroughTheSecondEntryPoint) {
    OpenedUrls opened;
    open_file_url("https://example.org");
    open_file_url("javascript:alert(1)");
    open_url("file:///etc/passwd");
    open_file_url("file:///tmp/a.html");
    EXPECT_EQ(opened.urls, std::vector<std::string>{"file:///tmp/a.html"});
}

// The centre of the close button of the window whose id is `id`.
ImVec2 close_button_of(const char* title_and_id) {
    // ImGui makes a window's id from "###" and what follows when the name holds it, so the window
    // is found whatever its translated title. It must have been drawn once before, or the lookup
    // returns null.
    ImGuiWindow* w = ImGui::FindWindowByName(title_and_id);
    if (!w) {
        ADD_FAILURE() << "no window " << title_and_id;
        return {0, 0};
    }
    const ImGuiStyle& st = ImGui::GetStyle();
    const float h = ImGui::GetFrameHeight();
    // Works back from the right end of the title bar: for a window at x = 100, 400 wide, with a
    // padding of 4 and a bar 20 high, x is 100 + 400 - 4 - 10 + 2 = 488 and y lies 10 below the
    // top.
    return {w->Pos.x + w->Size.x - st.FramePadding.x - h * 0.5f + 2.0f, w->Pos.y + h * 0.5f};
}

TEST(AboutWindow, OpensAtStartUnlessHiddenAndTheCheckboxAloneSavesThePreferences) {
    {
        // The inner block ends this application, its UI and its folder before the second one
        // starts, so the two runs share nothing.
        Shell hidden(false);
        hidden.frame();
        EXPECT_FALSE(hidden.ui.drew_text("À propos de Ostrale"));
    }
    Shell s(false, R"({"hide_about_on_startup": false})");
    s.frame();
    s.frame();
    EXPECT_TRUE(s.app->dialogs.about_open);
    EXPECT_TRUE(s.ui.drew_text("À propos de Ostrale"));
    EXPECT_TRUE(s.ui.drew_text("v0311"));
    // The row describes the machine that runs the test, so this text expects a native x64 build
    // with an x64 ffmpeg beside it or on the system.
    EXPECT_TRUE(s.ui.drew_text("x64 — natif"));
    // A click on the label ticks the box. The preferences must be in the file right after it,
    // while the window is still open.
    s.click("Ne plus afficher au démarrage");
    s.frame();
    EXPECT_TRUE(s.app->dialogs.hide_about_on_startup);
    EXPECT_NE(s.folder.read("prefs.json").find("\"hide_about_on_startup\": true"),
              std::string::npos);
    // Closing writes nothing: a marker put in the file stays.
    s.folder.write("prefs.json", "marker");
    s.ui.click(close_button_of("À propos de Ostrale###xelo_about"),
               [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
    s.frame();
    EXPECT_FALSE(s.app->dialogs.about_open);
    EXPECT_EQ(s.folder.read("prefs.json"), "marker");
}

// The guide opens in the browser and the window stays. The language is then changed while the
// window is open: its title must follow on the next frames without closing and reopening it.
TEST(AboutWindow, TheGuideButtonOpensTheHelpAndLeavesTheWindowOpenAndTheTitleFollowsTheLanguage) {
    Shell s(false, R"({"hide_about_on_startup": false})");
    OpenedUrls opened;
    s.frame();
    s.frame();
    s.click("Guide d'utilisation");
    s.frame();
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_TRUE(opened.urls[0].ends_with("/Ostrale_aide_fr.html"));
    EXPECT_TRUE(s.app->dialogs.about_open);
    s.app->appearance.lang = Lang::En;
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("About Ostrale"));
}

TEST(HelpMenu, BothEntriesAct) {
    Shell s(false);
    OpenedUrls opened;
    s.frame();
    s.click("Aide");
    s.click("À propos");
    s.frame();
    EXPECT_TRUE(s.app->dialogs.about_open);
    // The About window has a button with the same label as the menu entry. It is closed and a
    // frame drawn, so that the click below can find nothing but the entry of the menu.
    s.app->dialogs.about_open = false;
    s.frame();
    s.click("Aide");
    s.click("Guide d'utilisation");
    EXPECT_EQ(opened.urls.size(), 1u);
}

// ---- channel aliases ----

// The middle of `needle` in the `nth` drawn run holding it from the top, in the window whose
// name starts with `owner`.
ImVec2 point_of(const test_ui::HeadlessUi& ui, std::string_view owner, std::string_view needle,
                std::size_t nth = 0) {
    // The same text can be drawn in several windows, so runs are kept by owner first. They are
    // then sorted by height, because drawing order need not follow the layout. `nth` counts runs
    // and not lines, and the order of two runs at the same height is unspecified.
    std::vector<const test_ui::DrawnText*> found;
    for (const test_ui::DrawnText& t : ui.texts())
        if (t.text.find(needle) != std::string::npos && std::string_view(t.owner).starts_with(owner))
            found.push_back(&t);
    std::sort(found.begin(), found.end(),
              [](auto* a, auto* b) { return a->pos.y < b->pos.y; });
    if (found.size() <= nth) {
        ADD_FAILURE() << "not drawn: " << needle << " #" << nth;
        return {0, 0};
    }
    return app_test::centre_in(*found[nth], needle);
}

// The `nth` small "×" button of the aliases window from the top.
ImVec2 remove_button(const test_ui::HeadlessUi& ui, std::size_t nth) {
    // The buttons of entries and of candidates look alike and are counted together, each entry's
    // button coming before those of its candidates. With one candidate per entry, 0 is the first
    // entry, 1 its candidate and 2 the second entry.
    std::vector<const test_ui::DrawnText*> found;
    for (const test_ui::DrawnText& t : ui.texts())
        if (t.text == "×" && std::string_view(t.owner).starts_with("Alias de canaux"))
            found.push_back(&t);
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->pos.y < b->pos.y; });
    if (found.size() <= nth) {
        ADD_FAILURE() << "no remove button #" << nth;
        return {0, 0};
    }
    return app_test::centre_in(*found[nth], "×");
}

// Blanks around the target are ignored, but letter case and the whole name count: "GPS_LAT" and
// "lat" do not reach "gps_lat". A blank target is None rather than Unresolved, so an entry still
// being filled in is not reported as a missing channel.
TEST(AliasResolution, TrimmedTargetExactChannel) {
    SessionData session;
    session.channels.push_back(Channel{});
    session.channels.back().name = "gps_lat";
    const std::pair<const char*, AliasResolution> cases[] = {
        {" gps_lat ", AliasResolution::Resolved},
        {"gps_lat", AliasResolution::Resolved},
        {"   ", AliasResolution::None},
        {"", AliasResolution::None},
        {"GPS_LAT", AliasResolution::Unresolved},
        {"lat", AliasResolution::Unresolved},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(alias_resolution(session, target), expected);
    }
}

// An application whose alias table copies Speed under "vitesse" and whose aliases window is open.
struct AliasShell : Shell {
    AliasShell() : Shell(true) {
        // Filling the table changes nothing in the session by itself. The channel "vitesse"
        // appears with reapply_aliases, which must come after it and before the frames that draw
        // the window.
        app->data.aliases = {{"vitesse", {{"Speed", 1.0, 0.0}}}};
        reapply_aliases(*app);
        app->dialogs.aliases_open = true;
        frame();
        frame();
    }
    // Drags the field whose value text is `value` by `dx` points.
    void drag(std::string_view value, float dx) {
        // The point is found from the text drawn before the drag, and that text changes with the
        // value: after a drag of the slope, "1.000" can no longer be used to find the field.
        const ImVec2 at = point_of(ui, "Alias de canaux", value);
        // Hovering, pressing, moving and releasing each get their own frame, since ImGui takes the
        // state of the mouse once per frame and recognises a drag from the changes between frames.
        ui.mouse_move(at);
        frame();
        ui.mouse_down();
        frame();
        ui.mouse_move({at.x + dx, at.y});
        frame();
        ui.mouse_up();
        frame();
    }
};

TEST(AliasesWindow, WithoutASessionOnlyAsksForAFile) {
    Shell s(false);
    s.app->dialogs.aliases_open = true;
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("Ouvrez d'abord un fichier."));
    EXPECT_FALSE(s.ui.drew_text("+ Ajouter une entrée"));
}

// The slope is drawn with three decimals and the offset with two, which is how the two fields are
// told apart. 100 points at 0.001 take the slope from 1 to 1.1, and 100 points at 0.01 take the
// offset from 0 to 1.
TEST(AliasesWindow, SlopeAndOffsetDragsReapplyTheTable) {
    AliasShell s;
    const SessionData& session = *s.app->data.session;
    ASSERT_TRUE(channel_index_exact(session, "vitesse"));
    EXPECT_TRUE(s.ui.drew_text("résolu"));
    s.drag("1.000", 100.0f);
    // This reference into the table is read again after the second drag, which works because a
    // drag changes the candidate in place and adds or removes no row.
    const AliasCandidate& c = s.app->data.aliases[0].candidates[0];
    EXPECT_NEAR(c.scale, 1.1, 1e-9) << "0.001 a point";
    s.drag("0.00", 100.0f);
    EXPECT_NEAR(c.offset, 1.0, 1e-9) << "0.01 a point";
    // The channel is looked up again after the drags, because applying the table builds the
    // aliased channels anew.
    const SessionData& after = *s.app->data.session;
    const auto v = channel_index_exact(after, "vitesse");
    ASSERT_TRUE(v);
    // A value is the source times the slope plus the offset. The first value of Speed is 10, so
    // "vitesse" starts at 1.1 × 10 + 1 = 12.
    EXPECT_NEAR(after.channels[*v].values.front(), 1.1 * 10.0 + 1.0, 1e-9);
}

TEST(AliasesWindow, RemovingTheFirstOfThreeCandidatesKeepsTheOtherTwoInOrder) {
    AliasShell s;
    // The three candidates have different slopes, so the result tells which one was used. "nope"
    // is no channel of the sample and is drawn as absent.
    s.app->data.aliases[0].candidates = {{"Speed", 1, 0}, {"Throttle", 2, 0}, {"nope", 3, 0}};
    // The rows just put in the table must be drawn before their buttons can be found by position.
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("(absent)"));
    // The first "×" is the entry's, the second the first candidate's.
    s.ui.click(remove_button(s.ui, 1),
               [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
    s.frame();
    const std::vector<AliasCandidate>& left = s.app->data.aliases[0].candidates;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].channel, "Throttle");
    EXPECT_EQ(left[1].channel, "nope");
    // The table was applied again: vitesse now comes from Throttle, twice over.
    const SessionData& session = *s.app->data.session;
    const auto v = channel_index_exact(session, "vitesse");
    ASSERT_TRUE(v);
    // The first value of Throttle is 10, and its slope of 2 gives 20. The removed candidate, Speed
    // with a slope of 1, would have left 10.
    EXPECT_DOUBLE_EQ(session.channels[*v].values.front(), 20.0);
}

// An empty row cannot change any channel, so adding one must not trigger the computation. The
// number of channels before the clicks is the witness. Typing a name does apply the table, from
// the first letter on.
TEST(AliasesWindow, AddingRowsDoesNotReapplyButTypingATargetDoes) {
    AliasShell s;
    const std::size_t channels = s.app->data.session->channels.size();
    s.click("+ Ajouter une entrée");
    s.frame();
    ASSERT_EQ(s.app->data.aliases.size(), 2u);
    // The new entry's button, below the first entry's.
    s.ui.click(point_of(s.ui, "Alias de canaux", "+ canal équivalent", 1),
               [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
    s.frame();
    ASSERT_EQ(s.app->data.aliases[1].candidates.size(), 1u);
    EXPECT_EQ(s.app->data.aliases[0].candidates.size(), 1u);
    EXPECT_EQ(s.app->data.session->channels.size(), channels) << "nothing applied";
    // A new entry on Throttle under "gaz": typing its first letter applies the table.
    s.app->data.aliases[1].candidates.back().channel = "Throttle";
    s.frame();
    // Button 0 is the first entry, 1 its candidate and 2 the new entry. The name field lies to the
    // right of that button, and 60 points further is inside it.
    const ImVec2 field = remove_button(s.ui, 2);
    s.ui.click({field.x + 60.0f, field.y},
               [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
    s.ui.type_text("g");
    s.frame();
    s.frame();
    EXPECT_EQ(s.app->data.aliases[1].target, "g");
    EXPECT_TRUE(channel_index_exact(*s.app->data.session, "g"));
}

// Curves hold ranges computed from their channel, so a change to the table must reach the windows
// of stored tabs too and not just those on screen. With the slope doubled, the highest value goes
// from 16 to 32 in both.
TEST(AliasesWindow, ReapplicationRecomputesTheCurvesOfEveryTab) {
    AliasShell s;
    App& app = *s.app;
    // A time window on "vitesse" in the live tab and another in a stored tab.
    new_time_window(app);
    PlotWindow& live = app.workspace.plot_windows.back();
    live.curves.push_back(new_curve(*channel_index_exact(*app.data.session, "vitesse"), {1, 2, 3, 255}));
    refresh_curve_values(live.curves.back(), *app.data.session);
    // The stored tab gets a copy of the window, so its curve is a separate object that has to be
    // refreshed on its own.
    app.workspace.tabs.push_back({"B", {live}, std::nullopt});
    EXPECT_DOUBLE_EQ(live.curves[0].value_range.second, 16.0);
    app.data.aliases[0].candidates[0].scale = 2.0;
    reapply_aliases(app);
    // The window is taken again from the workspace, so the check does not depend on the earlier
    // reference surviving the reapplication.
    const PlotWindow& live_after = app.workspace.plot_windows.back();
    ASSERT_EQ(live_after.curves.size(), 1u);
    EXPECT_DOUBLE_EQ(live_after.curves[0].value_range.second, 32.0);
    const PlotWindow& stored = app.workspace.tabs.back().windows.back();
    ASSERT_EQ(stored.curves.size(), 1u);
    EXPECT_DOUBLE_EQ(stored.curves[0].value_range.second, 32.0);
}

// ---- channel glossary ----

SessionData session_of(std::initializer_list<const char*> names) {
    SessionData s;
    for (const char* n : names) {
        s.channels.push_back(Channel{});
        s.channels.back().name = n;
    }
    return s;
}

// Copies the names into strings, so that the result can be compared even after the listing it came
// from has changed.
std::vector<std::string> shown_names(const GlossaryNames& g) {
    std::vector<std::string> out;
    for (const auto& row : g.shown) out.emplace_back(row.name);
    return out;
}

TEST(GlossaryNames, SessionAndGlossaryMergedSortedAndFiltered) {
    // "Speed" comes twice in the session and "Engine_rpm" is in both sources, yet each must give
    // one row. "old" is in the glossary alone and must be listed too. Byte order puts the capitals
    // first: "Engine_rpm", "Speed", then "old".
    const SessionData session = session_of({"revs", "rpm_sound", "Engine_rpm", "Speed", "Speed"});
    const Glossary glossary{{"Engine_rpm", "engine"}, {"old", "kept"}};
    struct Case {
        const char* name;
        const SessionData* session;
        Glossary glossary;
        const char* search;
        std::vector<std::string> expected;
    } cases[] = {
        {"no file: the described names", nullptr, glossary, "", {"Engine_rpm", "old"}},
        {"no file, empty glossary", nullptr, {}, "", {}},
        {"both, byte order, duplicates merged", &session, glossary, "",
         {"Engine_rpm", "Speed", "old", "revs", "rpm_sound"}},
        {"trimmed, case-insensitive", &session, glossary, "  RPM ", {"Engine_rpm", "rpm_sound"}},
        {"nothing matches", &session, glossary, "zz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlossaryNames g;
        list_glossary_names(g, c.session, c.glossary, c.search);
        EXPECT_EQ(shown_names(g), c.expected);
    }
    GlossaryNames g;
    list_glossary_names(g, &session, glossary, "");
    // `names` holds the whole merged list and `shown` the part that passes the search. Index 1 is
    // "Speed", which has no entry in the glossary: its description is a null pointer and not an
    // empty text, so callers must test it before reading it.
    ASSERT_EQ(g.names.size(), 5u);
    ASSERT_TRUE(g.names[0].description);
    EXPECT_EQ(*g.names[0].description, "engine");
    EXPECT_FALSE(g.names[1].description);
}

// The list is asked for again and again, so the sorted names of the session are kept between
// calls. `rebuilds` counts the sorts: three equal calls make one, a new glossary entry none, a
// renamed channel one more.
TEST(GlossaryNames, TheSortedSessionNamesAreKeptUntilTheSessionChanges) {
    SessionData session = session_of({"b", "a"});
    Glossary glossary;
    GlossaryNames g;
    for (int i = 0; i < 3; ++i) list_glossary_names(g, &session, glossary, "");
    EXPECT_EQ(g.rebuilds, 1u);
    glossary["c"] = "x";
    list_glossary_names(g, &session, glossary, "");
    EXPECT_EQ(g.rebuilds, 1u) << "a glossary change needs no new sort";
    EXPECT_EQ(shown_names(g), (std::vector<std::string>{"a", "b", "c"}));
    // Comparing the number of channels would miss this change, so the names themselves have to
    // take part in the test for a new sort.
    session.channels[0].name = "d";  // same count, another name
    list_glossary_names(g, &session, glossary, "");
    EXPECT_EQ(g.rebuilds, 2u);
    EXPECT_EQ(shown_names(g), (std::vector<std::string>{"a", "c", "d"}));
}

// `filters` counts the runs of the search: one for the first "rpm", a second for "spe", a third on
// going back to "rpm" and a fourth once the glossary has been replaced. Editing a description adds
// none.
TEST(GlossaryNames, TheFilterRunsAgainOnlyWhenTheRowsOrTheSearchChange) {
    SessionData session = session_of({"rpm", "speed"});
    Glossary glossary{{"rpm_sound", "from the video"}};
    GlossaryNames g;
    for (int i = 0; i < 3; ++i) list_glossary_names(g, &session, glossary, "rpm");
    EXPECT_EQ(g.filters, 1u);
    glossary["rpm_sound"] = "edited";  // a new description keeps the rows
    list_glossary_names(g, &session, glossary, "rpm");
    EXPECT_EQ(g.filters, 1u);
    ASSERT_EQ(g.shown.size(), 2u);
    // The row points to the description instead of copying it, so it shows the edited text
    // although no filter ran.
    EXPECT_EQ(*g.shown[1].description, "edited");
    list_glossary_names(g, &session, glossary, "spe");
    EXPECT_EQ(g.filters, 2u);
    EXPECT_EQ(shown_names(g), (std::vector<std::string>{"speed"}));
    // A glossary replaced by an equal one (a restored workspace) holds its names elsewhere: the
    // rows are taken again so that none points into the old one.
    list_glossary_names(g, &session, glossary, "rpm");
    // The content is equal but the strings are new objects. Comparing contents alone would keep
    // rows that point to descriptions already destroyed.
    glossary = Glossary{{"rpm_sound", "edited"}};
    list_glossary_names(g, &session, glossary, "rpm");
    EXPECT_EQ(g.filters, 4u);
    // Addresses are compared, not texts: the texts are equal by design and would not tell a fresh
    // row from a stale one.
    EXPECT_EQ(g.shown[1].description, &glossary.begin()->second);
}

// An edit with a blank text removes the entry, or adds none if there was none. Any other text is
// kept with its surrounding spaces, as trimming serves to decide whether it is blank and does not
// change what is stored.
TEST(Glossary, EditingRule) {
    Glossary g{{"rpm", "engine"}};
    edit_description(g, "rpm", "   ");
    EXPECT_FALSE(g.count("rpm")) << "a blank text removes the entry";
    edit_description(g, "speed", " fast ");
    EXPECT_EQ(g["speed"], " fast ") << "stored as typed";
    edit_description(g, "ghost", "");
    EXPECT_FALSE(g.count("ghost"));
}

// Pins the exact layout of the text, indentation included, then reads it back into an empty
// glossary, which must equal the first one.
TEST(Glossary, ExportSortsByByteOrder) {
    const Glossary g{{"b", "lower"}, {"A", "upper"}};
    const std::string text = glossary_export_text(g);
    EXPECT_LT(text.find("\"A\""), text.find("\"b\"")) << "A before b";
    EXPECT_NE(text.find("\n  {\n    \"channel\": \"A\",\n    \"description\": \"upper\"\n  }"),
              std::string::npos)
        << text;
    EXPECT_EQ(glossary_export_text({}), "[]");
    Glossary back;
    EXPECT_TRUE(import_glossary(back, text));
    EXPECT_EQ(back, g);
}

// An import is merged into the glossary and taken whole or not at all: `["c", "y"]` followed by
// trailing text stores nothing, though the entry itself is well formed. Unlike an edit in the
// window, an import stores a blank description.
TEST(Glossary, ImportForms) {
    struct Case {
        const char* name;
        std::string text;
        bool taken;
        // No value means that channel c must be absent afterwards, which differs from being
        // present with a blank description.
        std::optional<std::string> c;  // the description of channel c afterwards
    } cases[] = {
        {"object, keys in any order, an unknown key",
         R"([{"description": "x", "channel": "c", "unit": "rpm"}])", true, "x"},
        {"two strings", R"([["c", "y"]])", true, "y"},
        {"the later of two wins", R"([["c", "1"], {"channel": "c", "description": "2"}])", true,
         "2"},
        {"a blank description is stored", R"([["c", "  "]])", true, "  "},
        {"only the channel key", R"([{"channel": "c"}])", false, std::nullopt},
        {"a repeated key", R"([{"channel": "c", "channel": "d", "description": "x"}])", false,
         std::nullopt},
        {"trailing text", R"([["c", "y"]] x)", false, std::nullopt},
        {"root not an array", R"({"channel": "c", "description": "x"})", false, std::nullopt},
        {"three strings", R"([["c", "y", "z"]])", false, std::nullopt},
        {"not UTF-8", "[[\"c\", \"\xff\"]]", false, std::nullopt},
        {"white space after the root", "[[\"c\", \"y\"]]\n  ", true, "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry "b" is in no imported text. It must survive accepted and refused imports
        // alike, which shows that an import does not replace the glossary.
        Glossary g{{"b", "kept"}};
        EXPECT_EQ(import_glossary(g, c.text), c.taken);
        EXPECT_EQ(g["b"], "kept");
        const auto it = g.find("c");
        EXPECT_EQ(it == g.end() ? std::nullopt : std::optional<std::string>(it->second), c.c);
    }
}

TEST(GlossaryWindow, TypingADescriptionExportAndImportThroughTheDialogs) {
    Shell s(true);
    dialogs::FakeDialogs fake;
    // The fake stands in for the system's file dialogs, which would wait for a user. It hands back
    // the paths queued in `answers` and records what was asked, so an answer must be queued before
    // the click that opens a dialog.
    s.app->native_dialogs = &fake;
    s.app->channel_list.glossary = {{"zeta", "last"}};
    s.app->dialogs.glossary_open = true;
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("Engine Speed"));
    EXPECT_TRUE(s.ui.drew_text("zeta"));
    // Type into Speed's row.
    const ImVec2 row = point_of(s.ui, "Glossaire des canaux", "Speed", 1);
    s.ui.click({row.x + 300.0f, row.y},
               [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
    s.ui.type_text("km/h");
    s.frame();
    s.frame();
    EXPECT_EQ(s.app->channel_list.glossary["Speed"], "km/h");

    const fs::path out = s.folder.path() / "export.json";
    fake.answers.push_back(out);
    s.click("Exporter JSON…");
    s.frame();
    ASSERT_FALSE(fake.requests.empty());
    EXPECT_TRUE(fake.requests.back().save);
    EXPECT_EQ(fake.requests.back().proposed_name, "glossaire.json");
    // The file must hold the whole glossary, with the description just typed and the older entry
    // alike, in the same form as glossary_export_text.
    EXPECT_EQ(s.folder.read("export.json"), glossary_export_text(s.app->channel_list.glossary));

    fake.answers.push_back(s.folder.write("in.json", R"([["Throttle", "pedal"]])"));
    s.click("Importer JSON…");
    s.frame();
    EXPECT_EQ(s.app->channel_list.glossary["Throttle"], "pedal");
    // The imported file does not mention "zeta", which must still be there: importing through the
    // window merges as well.
    EXPECT_EQ(s.app->channel_list.glossary["zeta"], "last");
}

}  // namespace
