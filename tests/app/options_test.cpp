// The options window: the wheel factors (clamping, preview, the Default button saving in the
// same frame), the location editor (rows per kind, the port shown, the masked password and the
// warning for a password sent in the clear, passwords kept in the keyring), the connection test
// on its thread with the SSH host-key check, and the MapTiler key window.
#include "app/options.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/core/dialogs.hpp"
#include "workspace/prefs.hpp"
#include "workspace/process_settings.hpp"
#include "stockage/storage_probe.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::LangGuard;

// Waits for a test job to end, polling as the window does each frame.
void finish(StorageTestState& state) {
    for (int i = 0; i < 2000 && poll_storage_test(state); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(state.running());
}

// The process-wide host-key hooks, emptied again after a test.
struct HooksGuard {
    ~HooksGuard() { host_key_hooks() = {}; }
};

// Puts the process-wide wheel factors back.
struct WheelGuard {
    double map = wheel_factor_map.load(), plot = wheel_factor_plot.load();
    ~WheelGuard() {
        wheel_factor_map.store(map);
        wheel_factor_plot.store(plot);
    }
};

TEST(OptionsWheel, FactorsAreClampedAndPreviewed) {
    LangGuard g;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double in, out;
    } clamps[] = {{1.01, 1.01}, {2.0, 2.0},  {1.5, 1.5},  {1.0, 1.01}, {0.2, 1.01},
                  {3.0, 2.0},   {kNaN, 1.1}, {kInf, 1.1}, {-kInf, 1.1}};
    for (const auto& c : clamps) EXPECT_EQ(clamp_wheel_factor(c.in), c.out) << c.in;

    LANG = 1;
    EXPECT_EQ(wheel_preview(1.1), "forward × 1.10, back × 0.91");
    EXPECT_EQ(wheel_preview(2.0), "forward × 2.00, back × 0.50");
    EXPECT_EQ(wheel_preview(1.01), "forward × 1.01, back × 0.99");
    LANG = 0;
    EXPECT_EQ(wheel_preview(1.1), "avant × 1.10, arrière × 0.91");
}

TEST(OptionsLocation, PortShownAndTestButton) {
    Emplacement e;
    e.protocole = Protocole::Sftp;
    EXPECT_EQ(shown_port(e), 22);
    e.protocole = Protocole::Webdav;
    EXPECT_EQ(shown_port(e), 80);
    e.https = true;
    EXPECT_EQ(shown_port(e), 443);
    e.protocole = Protocole::Ftp;
    EXPECT_EQ(shown_port(e), 21);
    e.port = 2121;
    EXPECT_EQ(shown_port(e), 2121);

    StorageTestState idle;
    const struct {
        const char* name;
        Protocole kind;
        const char* hote;
        const char* chemin;
        bool enabled;
    } cases[] = {
        {"server made of spaces", Protocole::Sftp, "  \t ", "/x", false},
        {"server given", Protocole::Ftp, " h ", "", true},
        {"local folder given", Protocole::Local, "", "/data", true},
        {"local folder blank, server set", Protocole::Local, "h", "   ", false},
        {"webdav without server", Protocole::Webdav, "", "/dav", false},
    };
    for (const auto& c : cases) {
        Emplacement loc;
        loc.protocole = c.kind;
        loc.hote = c.hote;
        loc.chemin = c.chemin;
        EXPECT_EQ(test_enabled(loc, idle), c.enabled) << c.name;
    }
}

TEST(OptionsLocation, PasswordInTheClearIsWarned) {
    LangGuard g;
    const struct {
        Protocole kind;
        bool https;
        const char* password;
        bool warned;
    } cases[] = {
        {Protocole::Ftp, false, "pw", true},    {Protocole::Ftp, false, "", false},
        {Protocole::Webdav, false, "pw", true}, {Protocole::Webdav, true, "pw", false},
        {Protocole::Sftp, false, "pw", false},  {Protocole::Local, false, "pw", false},
    };
    for (const auto& c : cases) {
        Emplacement e;
        e.protocole = c.kind;
        e.https = c.https;
        e.mot_de_passe = c.password;
        EXPECT_EQ(password_in_clear(e), c.warned) << protocole_name(c.kind) << c.https;
    }
    Emplacement ftp;
    ftp.protocole = Protocole::Ftp;
    Emplacement dav;
    dav.protocole = Protocole::Webdav;
    LANG = 0;
    EXPECT_EQ(password_in_clear_warning(ftp),
              "Le mot de passe circule en clair sur le réseau (FTP sans chiffrement)");
    EXPECT_EQ(password_in_clear_warning(dav),
              "Le mot de passe circule en clair sur le réseau (WebDAV sans HTTPS)");
    LANG = 1;
    EXPECT_EQ(password_in_clear_warning(ftp),
              "The password travels in the clear over the network (unencrypted FTP)");
    EXPECT_EQ(password_in_clear_warning(dav),
              "The password travels in the clear over the network (WebDAV without HTTPS)");
}

TEST(OptionsTest, LocalFolderIsListedOnItsOwnThread) {
    LangGuard g;
    Folder f;
    f.write("a.qxr", "x");
    f.write("b.rtcm3", "y");
    fs::create_directory(f.path() / "sub");
    Emplacement e;
    e.chemin = f.path().string();

    StorageTestState state;
    state.last = TestFailed{"old"};
    start_storage_test(e, state);
    EXPECT_FALSE(state.last);  // an earlier result is cleared at the press
    EXPECT_FALSE(test_enabled(e, state));
    finish(state);
    ASSERT_TRUE(state.last);
    ASSERT_TRUE(std::holds_alternative<TestListed>(*state.last));
    EXPECT_EQ(std::get<TestListed>(*state.last).count, 2u);
    LANG = 0;
    EXPECT_EQ(storage_test_text(*state.last), "Connexion réussie : 2 fichiers.");
    LANG = 1;
    EXPECT_EQ(storage_test_text(*state.last), "Connected: 2 files.");

    e.chemin = (f.path() / "absent").string();
    start_storage_test(e, state);
    finish(state);
    ASSERT_TRUE(state.last && std::holds_alternative<TestFailed>(*state.last));
    EXPECT_TRUE(storage_test_text(*state.last).starts_with("Unreadable folder: "));
}

TEST(OptionsHostKey, UnknownKeyIsShownAndRecordedOnlyOnAcceptance) {
    LangGuard g;
    HooksGuard hg;
    HostKeyOffer server{"sftp.example", 22, "SHA256:AQID", HostKeyOffer::Status::Unknown};
    std::vector<HostKeyOffer> recorded;
    int checks = 0;
    host_key_hooks().check = [&](const Emplacement&) -> Result<HostKeyOffer> {
        ++checks;
        HostKeyOffer o = server;
        if (!recorded.empty()) o.status = HostKeyOffer::Status::Known;
        return o;
    };
    host_key_hooks().record = [&](const Emplacement&, const HostKeyOffer& o) -> Result<void> {
        recorded.push_back(o);
        return {};
    };
    Emplacement e;
    e.protocole = Protocole::Sftp;
    e.hote = "sftp.example";

    // First test: the key is offered, nothing is recorded, no listing is tried.
    StorageTestOutcome first = run_storage_test(e);
    ASSERT_TRUE(std::holds_alternative<HostKeyOffer>(first));
    EXPECT_TRUE(recorded.empty());
    LANG = 1;
    EXPECT_EQ(storage_test_text(first), "Unknown host key for sftp.example:22: SHA256:AQID");
    LANG = 0;
    EXPECT_EQ(storage_test_text(first), "Clé d'hôte inconnue pour sftp.example:22 : SHA256:AQID");

    // Accepted: recorded once, checked again, then listed (whatever the listing says).
    StorageTestOutcome second = run_storage_test(e, std::get<HostKeyOffer>(first));
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], server);
    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(std::holds_alternative<HostKeyOffer>(second));

    // A failure to record ends the test with its text.
    host_key_hooks().record = [](const Emplacement&, const HostKeyOffer&) -> Result<void> {
        return fail("no disk");
    };
    StorageTestOutcome third = run_storage_test(e, server);
    ASSERT_TRUE(std::holds_alternative<TestFailed>(third));
    EXPECT_EQ(std::get<TestFailed>(third).text, "no disk");
}

TEST(OptionsHostKey, ChangedKeyIsRefusedWithItsFingerprint) {
    LangGuard g;
    HooksGuard hg;
    const HostKeyOffer changed{"h", 2222, "SHA256:CQ", HostKeyOffer::Status::Changed};
    int records = 0;
    host_key_hooks().check = [&](const Emplacement&) -> Result<HostKeyOffer> { return changed; };
    host_key_hooks().record = [&](const Emplacement&, const HostKeyOffer&) -> Result<void> {
        ++records;
        return {};
    };
    Emplacement e;
    e.protocole = Protocole::Sftp;
    e.hote = "h";
    const std::string fp = changed.fingerprint;
    LANG = 0;
    auto fr = run_storage_test(e);
    ASSERT_TRUE(std::holds_alternative<TestFailed>(fr));
    EXPECT_EQ(std::get<TestFailed>(fr).text,
              "SFTP : la clé d'hôte de h a changé (" + fp + ") ; connexion refusée");
    LANG = 1;
    auto en = run_storage_test(e);
    EXPECT_EQ(std::get<TestFailed>(en).text,
              "SFTP: the host key of h has changed (" + fp + "); connection refused");
    // A changed key cannot be "accepted" through an offer of a changed key.
    (void)run_storage_test(e, changed);
    EXPECT_EQ(records, 0);
}

// ---- drawn ----

struct Fixture {
    Folder folder;
    keyring::FakeKeyring* keys = nullptr;
    std::unique_ptr<App> app;
    dialogs::FakeDialogs dialogs;
    Fixture() {
        AppStart s = app_test::start_in(folder);
        keys = static_cast<keyring::FakeKeyring*>(s.keyring.get());
        app = std::make_unique<App>(std::move(s));
        app->native_dialogs = &dialogs;
        app->dialogs.options_open = true;
    }
    std::string prefs() const { return folder.read("prefs.json"); }
};

struct Themed : test_ui::HeadlessUi {
    Themed() : test_ui::HeadlessUi({1200, 1000}) {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    // The middle of `text` within the topmost drawn run that holds `anchor` (the rover's rows
    // come before the base's; the access buttons are read back as one run, and their names also
    // appear in the section's wording).
    ImVec2 in_run(std::string_view anchor, std::string_view text) {
        const test_ui::DrawnText* top = nullptr;
        for (const test_ui::DrawnText& t : texts()) {
            if (t.text.find(anchor) == std::string::npos) continue;
            if (!top || t.pos.y < top->pos.y) top = &t;
        }
        if (top) return app_test::centre_in(*top, text);
        ADD_FAILURE() << "not drawn: " << anchor;
        return {0, 0};
    }
    ImVec2 centre_of(std::string_view text) { return in_run(text, text); }
    ImVec2 access(std::string_view kind) { return in_run("Dossier local", kind); }
    // The middle of the first drawn run holding `text` that lies right of `x` on the row of `y`.
    ImVec2 right_of(std::string_view text, ImVec2 row) {
        for (const test_ui::DrawnText& t : texts()) {
            if (t.text.find(text) == std::string::npos) continue;
            if (t.pos.x <= row.x || std::abs(t.pos.y + t.size / 2 - row.y) > 6) continue;
            return app_test::centre_in(t, text);
        }
        ADD_FAILURE() << "not drawn on that row: " << text;
        return {0, 0};
    }
};

TEST(OptionsWindowDrawn, DefaultButtonSavesInTheSameFrameAndClosingClearsTheFlag) {
    LangGuard g;
    WheelGuard wg;
    Themed ui;
    Fixture f;
    wheel_factor_plot.store(1.5);
    wheel_factor_map.store(2.0);
    auto body = [&] {
        if (f.app->dialogs.options_open) options_window(*f.app);
    };
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("Options"));
    EXPECT_TRUE(ui.drew_text("Zoom à la molette (par cran)"));
    EXPECT_TRUE(ui.drew_text("avant × 2.00, arrière × 0.50"));
    EXPECT_TRUE(ui.drew_text("avant × 1.50, arrière × 0.67"));
    EXPECT_TRUE(ui.drew_text("Données et correction GNSS"));
    // Nothing changed: nothing written.
    EXPECT_FALSE(fs::exists(f.folder.prefs()));

    // "Défaut" of the second row (plots).
    const ImVec2 plots = ui.centre_of("Graphiques");
    ui.click(ui.right_of("Défaut", plots), body);
    EXPECT_EQ(wheel_factor_plot.load(), 1.1);
    EXPECT_EQ(wheel_factor_map.load(), 2.0);
    EXPECT_NE(f.prefs().find("\"molette_graphe\": 1.1"), std::string::npos) << f.prefs();

    // The title-bar close button.
    ImGuiWindow* w = ImGui::FindWindowByName("Options###options");
    ASSERT_NE(w, nullptr);
    const ImRect title = w->TitleBarRect();
    ui.click({title.Max.x - ImGui::GetFrameHeight() / 2 - 2, title.GetCenter().y}, body);
    EXPECT_FALSE(f.app->dialogs.options_open);
}

TEST(OptionsWindowDrawn, LocationRowsFollowTheKindAndPasswordsGoToTheKeyring) {
    LangGuard g;
    WheelGuard wg;
    Themed ui;
    Fixture f;
    auto body = [&] { options_window(*f.app); };
    ui.frames(2, body);
    Emplacement& rover = f.app->data.gnss_settings.rover;
    // Local: access, folder and test rows only.
    EXPECT_TRUE(ui.drew_text("Accès"));
    EXPECT_TRUE(ui.drew_text("Dossier"));
    EXPECT_TRUE(ui.drew_text("Essayer"));
    EXPECT_FALSE(ui.drew_text("Serveur"));
    EXPECT_FALSE(ui.drew_text("Mot de passe"));

    ui.click(ui.access("SFTP"), body);
    EXPECT_EQ(rover.protocole, Protocole::Sftp);
    EXPECT_NE(f.prefs().find("\"Sftp\""), std::string::npos);
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Serveur"));
    EXPECT_TRUE(ui.drew_text("Utilisateur"));
    EXPECT_TRUE(ui.drew_text("22"));

    // WebDAV on an untouched port shows 80, with HTTPS 443; the stored port stays 0.
    ui.click(ui.access("WebDAV"), body);
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("80"));
    EXPECT_TRUE(ui.drew_text("HTTPS"));
    rover.https = true;
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("443"));
    EXPECT_EQ(rover.port, 0);
    rover.https = false;

    // The password: typed into its field, saved at each keystroke, never drawn, kept in the
    // keyring and written empty in the file; over plain HTTP a warning shows.
    const ImVec2 label = ui.centre_of("Mot de passe");
    ui.click({label.x + 140, label.y}, body);
    ui.type_text("s3cret");
    ui.frame(body);
    EXPECT_EQ(rover.mot_de_passe, "s3cret");
    EXPECT_FALSE(ui.drew_text("s3cret"));
    EXPECT_TRUE(ui.drew_text("Le mot de passe circule en clair"));
    EXPECT_EQ(f.prefs().find("s3cret"), std::string::npos);
    bool in_keyring = false;
    for (const auto& [attrs, secret] : f.keys->entries()) in_keyring |= secret == "s3cret";
    EXPECT_TRUE(in_keyring);

    // Back to a local folder: the server rows go, their values stay.
    rover.hote = "dav.example";
    ui.click(ui.access("Dossier local"), body);
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Serveur"));
    EXPECT_EQ(rover.hote, "dav.example");
    EXPECT_EQ(rover.mot_de_passe, "s3cret");
}

TEST(OptionsWindowDrawn, FolderPickerAndTestResultInItsColours) {
    LangGuard g;
    WheelGuard wg;
    Themed ui;
    Fixture f;
    f.folder.write("run.qxr", "x");
    auto body = [&] { options_window(*f.app); };
    ui.frames(2, body);
    // A cancelled picker changes nothing; a picked folder becomes the path.
    ui.click(ui.centre_of("Choisir…"), body);
    EXPECT_TRUE(f.app->data.gnss_settings.rover.chemin.empty());
    ASSERT_EQ(f.dialogs.requests.size(), 1u);
    EXPECT_TRUE(f.dialogs.requests[0].folder);
    f.dialogs.answers.push_back(f.folder.path());
    ui.click(ui.centre_of("Choisir…"), body);
    EXPECT_EQ(f.app->data.gnss_settings.rover.chemin, f.folder.path().string());

    ui.click(ui.centre_of("Essayer"), body);
    finish(f.app->options_ui.tests[0]);
    ui.frame(body);
    const test_ui::DrawnText* ok = ui.find_text("Connexion réussie : 2 fichiers.");  // prefs too
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->color_at(ok->text.find("Connexion")), platform::to_imgui(current_palette()[40]));
    // Editing the location clears its result.
    ui.click(ui.access("FTP"), body);
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Connexion réussie"));

    // A failure shows the listing's text in colour 47.
    f.app->data.gnss_settings.rover = Emplacement{};
    f.app->data.gnss_settings.rover.chemin = (f.folder.path() / "absent").string();
    ui.frames(3, body);  // the window takes its new height
    ui.click(ui.centre_of("Essayer"), body);
    finish(f.app->options_ui.tests[0]);
    ui.frame(body);
    const test_ui::DrawnText* bad = ui.find_text("Dossier illisible : ");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->color_at(bad->text.find("Dossier illisible")),
              platform::to_imgui(current_palette()[47]));
}

TEST(MaptilerKeyWindow, RequestOpensItAndTheFieldEditsTheKey) {
    LangGuard g;
    Themed ui;
    Fixture f;
    auto body = [&] { maptiler_key_window(*f.app); };
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Clé MapTiler"));
    f.app->options_ui.maptiler_request = true;
    ui.frames(2, body);
    EXPECT_FALSE(f.app->options_ui.maptiler_request);
    EXPECT_TRUE(ui.drew_text("Clé MapTiler"));
    EXPECT_TRUE(ui.drew_text("coller la clé ici"));
    ui.click(ui.centre_of("coller la clé ici"), body);
    ui.type_text("KEY42");
    ui.frame(body);
    EXPECT_EQ(f.app->options_ui.maptiler_key, "KEY42");
    EXPECT_FALSE(fs::exists(f.folder.prefs()));  // nothing here saves the preferences
}

}  // namespace
