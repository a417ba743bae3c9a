/*
 * Checks that user preferences survive being turned into JSON text, read back and stored on disk.
 * The first half calls serialize_prefs and parse_prefs directly, along with the helpers that turn
 * raw stored values into usable ones. The second half drives a PrefsStore on a temporary folder
 * with a fake keyring: load_prefs reads the file or falls back to the workspace's look,
 * write_prefs and poll save, and take_notes hands over and empties the messages for the user. A
 * second store on the same file and keyring plays the next start of the program.
 */
#include "workspace/prefs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "base/files.hpp"
#include "tests/support/records_test_support.hpp"

using namespace std::chrono_literals;
using records_test::English;
using records_test::file_text;
using records_test::names_in;
using records_test::TempDir;
using records_test::write_text;

namespace {

// A record that sets every key away from its absent value.
Prefs full_prefs() {
    Prefs p;
    p.appearance = Settings{Theme::Oscilloscope, 14.5f, true, 1.25f};
    p.lang = Lang::En;
    p.last_file = "/runs/é 1.qxr";
    p.vbo_utc_offset_h = -2.5;
    p.hide_about_on_startup = true;
    p.lap0 = Lap0Config{5.0, 20.0};
    p.analyse_colonnes = {120.0f, 300.0f, 80.5f, 400.0f};
    p.accel_ffmpeg = "carte";
    p.molette_carte = 1.25;
    p.molette_graphe = 1.5;
    p.historique_infos = {{"circuit", {"Magny-Cours", "Nogaro"}}, {"pilote", {"A. B."}}};
    ReglagesGnss g;
    // No password is set here or in `base`: the text never carries one, so a value would make the
    // round trips below fail.
    g.rover = Emplacement{Protocole::Ftp, "ftp.example", 2121, "u", "", "/qxr", false};
    g.correction_auto = true;
    g.lissage_s = 60.0;
    p.donnees = g;
    return p;
}

TEST(PrefsFile, RoundTripsAndIsIndentedAsTheJsonLayerIndents) {
    for (const Prefs& p : {Prefs{}, full_prefs()}) {
        const std::string text = serialize_prefs(p);
        auto back = parse_prefs(text);
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        EXPECT_EQ(*back, p) << text;
        // Parsing the text and writing it through the JSON layer must give the same bytes, so
        // spacing and number forms such as 13.0 have to agree.
        EXPECT_EQ(json::write(*json::parse(text), json::Style::Pretty), text);
    }
}

TEST(PrefsFile, WrittenForm) {
    EXPECT_EQ(serialize_prefs(Prefs{}),
              "{\n"
              "  \"appearance\": {\n"
              "    \"theme\": \"Night\",\n"
              "    \"font_size\": 13.0,\n"
              "    \"buttons\": \"Filled\",\n"
              "    \"scale\": 1.0\n"
              "  },\n"
              "  \"lang\": \"Fr\",\n"
              "  \"last_file\": null,\n"
              "  \"vbo_utc_offset_h\": 0.0,\n"
              "  \"hide_about_on_startup\": false,\n"
              "  \"lap0\": null\n"
              "}");
    Prefs p = full_prefs();
    p.theme = "Dark";  // never written
    p.donnees->base.mot_de_passe = "secret";
    const std::string text = serialize_prefs(p);
    EXPECT_EQ(text.find("\"theme\": \"Dark\""), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("\"buttons\": \"Hairline\""), std::string::npos);
    EXPECT_NE(text.find("\"accel_ffmpeg\": \"carte\""), std::string::npos);
    EXPECT_NE(text.find("\"historique_infos\": {\n    \"circuit\": [\n      \"Magny-Cours\""),
              std::string::npos)
        << text;
}

TEST(PrefsFile, Reading) {
    Prefs paper;
    // A missing `appearance` gives Night, but one that is present and empty gives Settings{} with
    // Paper; the two defaults differ and must stay apart.
    paper.appearance = Settings{};  // an appearance object without theme: Paper
    Prefs flat;
    flat.appearance.buttons = true;
    Prefs english;
    english.lang = Lang::En;
    Prefs unset_wheel;
    Prefs array_form;
    // An array is read by position: appearance, older theme, language, and the absent tail keeps
    // its defaults. The older theme is still unresolved here, since parse_prefs does not apply it
    // to the appearance.
    array_form.theme = "Light";
    array_form.lang = Lang::En;
    struct Case {
        const char* name;
        const char* text;
        Prefs expected;
    };
    const Case cases[] = {
        {"empty object", "{}", Prefs{}},
        {"empty appearance", R"({"appearance":{}})", paper},
        {"buttons as a boolean", R"({"appearance":{"theme":"Night","buttons":true}})", flat},
        {"buttons by name", R"({"appearance":{"theme":"Night","buttons":"Hairline"}})", flat},
        {"unit variant as an object holding null", R"({"lang":{"En":null}})", english},
        {"null wheel factors", R"({"molette_carte":null,"molette_graphe":null})", unset_wheel},
        {"unknown keys at every level",
         R"({"x":1,"appearance":{"theme":"Night","y":[{}]},"donnees":{"rover":{"z":2}}})",
         [] {
             Prefs p;
             // An object holding nothing known still makes `donnees` present with default values,
             // unlike null, which leaves it unset.
             p.donnees = ReglagesGnss{};
             return p;
         }()},
        {"array form, theme second", R"([{"theme":"Night"},"Light","En"])", array_form},
        {"donnees null", R"({"donnees":null})", Prefs{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = parse_prefs(c.text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.expected);
    }
}

TEST(PrefsFile, Refusals) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count from 1 and, for a whole token, name its last character: in the first case the
    // second "lang" fills columns 14 to 19. For a stray comma it is the brace after it, in column
    // 14. Null is refused for the plain numbers, though the optional wheel factors accept it.
    const Case cases[] = {
        {R"({"lang":"Fr","lang":"En"})", "duplicate field `lang` at line 1 column 19"},
        {R"({"historique_infos":{"a":[],"a":["x"]}})", "duplicate field `a` at line 1 column 31"},
        {R"({"appearance":{"theme":"Dark"}})",
         "unknown variant `Dark`, expected one of `System`, `Paper`, `Night`, `Oscilloscope`, "
         "`Lab`, `Draft` at line 1 column 29"},
        {R"({"lang":"fr"})", "unknown variant `fr`, expected `Fr` or `En` at line 1 column 12"},
        {R"({"vbo_utc_offset_h":null})", "invalid type: null, expected f64 at line 1 column 24"},
        {R"({"lang":"Fr",})", "trailing comma at line 1 column 14"},
        {R"({} {})", "trailing characters at line 1 column 4"},
        {R"({"analyse_colonnes":[300,null]})",
         "invalid type: null, expected f32 at line 1 column 29"},
        {"{\"last_file\":\"\xff\"}", "invalid unicode code point at line 1 column 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_prefs(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(PrefsFile, OlderTheme) {
    struct Case {
        const char* text;
        Theme expected;
    };
    // The older name applies when no appearance is given. The fifth case differs from the default
    // appearance only in its font size, yet its Night wins over the older Light. A name in the
    // wrong case is ignored and leaves the default Night.
    const Case cases[] = {
        {R"({"theme":"Light"})", Theme::Paper},
        {R"({"theme":"Dark"})", Theme::Night},
        {R"({"theme":"Lab"})", Theme::Lab},
        {R"({"theme":"light"})", Theme::Night},  // names no theme
        {R"({"theme":"Light","appearance":{"theme":"Night","font_size":14}})", Theme::Night},
        {R"({"theme":"Light","appearance":{"theme":"Draft"}})", Theme::Draft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = parse_prefs(c.text);
        ASSERT_TRUE(p);
        resolve_legacy_theme(*p);
        EXPECT_EQ(p->appearance.theme, c.expected);
        EXPECT_FALSE(p->theme);
    }
    EXPECT_EQ(theme_from_legacy_text("System"), Theme::System);
    EXPECT_EQ(theme_from_legacy_text("Oscilloscope"), Theme::Oscilloscope);
    EXPECT_FALSE(theme_from_legacy_text("NIGHT"));
}

TEST(PrefsFile, TakingValuesIntoUse) {
    // Unset and non-finite factors become 1.1, while finite ones are held between 1.01 and 2.0:
    // 5.0 becomes 2.0, yet infinity is not clamped.
    EXPECT_EQ(wheel_factor(std::nullopt), 1.1);
    EXPECT_EQ(wheel_factor(5.0), 2.0);
    EXPECT_EQ(wheel_factor(0.5), 1.01);
    EXPECT_EQ(wheel_factor(1.3), 1.3);
    EXPECT_EQ(wheel_factor(std::numeric_limits<double>::quiet_NaN()), 1.1);
    EXPECT_EQ(wheel_factor(std::numeric_limits<double>::infinity()), 1.1);
    const std::vector<float> two{40.0f, 500.0f};
    // The result has four widths whatever was stored. A missing, non-finite or too small width
    // becomes 300 in its own place: 40 is not raised to a minimum, while 60 below is kept. Values
    // after the fourth are dropped.
    EXPECT_EQ(analysis_column_widths(two), (std::array<float, 4>{300.0f, 500.0f, 300.0f, 300.0f}));
    const std::vector<float> six{
        60.0f, std::numeric_limits<float>::quiet_NaN(), 70.0f, 80.0f, 90.0f, 100.0f};
    EXPECT_EQ(analysis_column_widths(six), (std::array<float, 4>{60.0f, 300.0f, 70.0f, 80.0f}));
    EXPECT_EQ(video_accel_choice(std::nullopt), VideoAccel::Auto);
    EXPECT_EQ(video_accel_choice("processeur"), VideoAccel::Processeur);
    EXPECT_EQ(video_accel_choice("carte"), VideoAccel::Carte);
    EXPECT_EQ(video_accel_choice("gpu"), VideoAccel::Auto);
    for (const VideoAccel a : {VideoAccel::Auto, VideoAccel::Carte, VideoAccel::Processeur}) {
        EXPECT_EQ(parse_video_accel(video_accel_text(a)), a);
    }
}

TEST(PrefsFile, NonFiniteValuesNeverMakeTheFileUnreadable) {
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    Prefs p = full_prefs();
    // JSON has no NaN or infinity, and parse_prefs refuses null for a plain number, which would
    // lose the whole file. Such values therefore come back as defaults, here 300 for the first
    // column beside an untouched 100; an optional one such as `molette_carte` may become null.
    p.appearance.font_size = fnan;
    p.appearance.scale = std::numeric_limits<float>::infinity();
    p.vbo_utc_offset_h = std::numeric_limits<double>::quiet_NaN();
    p.analyse_colonnes = {fnan, 100.0f};
    p.molette_carte = std::numeric_limits<double>::infinity();
    p.donnees->lissage_s = std::numeric_limits<double>::quiet_NaN();
    auto back = parse_prefs(serialize_prefs(p));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->appearance.font_size, 13.0f);
    EXPECT_EQ(back->appearance.scale, 1.0f);
    EXPECT_EQ(back->vbo_utc_offset_h, 0.0);
    EXPECT_EQ(back->analyse_colonnes, (std::vector<float>{300.0f, 100.0f}));
    EXPECT_FALSE(back->molette_carte);  // null reads back as unset
    EXPECT_EQ(back->donnees->lissage_s, 120.0);
}

// ---- the file on disk ----

class PrefsStoreTest : public testing::Test {
  protected:
    std::filesystem::path path() const { return dir_ / "prefs.json"; }
    Prefs load(PrefsStore& store, std::optional<WorkspaceLook> look = std::nullopt) {
        return store.load_prefs([look] { return look; });
    }

    TempDir dir_;
    // Shared by the stores built in one test, so a password saved by the first can be found by the
    // second.
    keyring::FakeKeyring keyring_;
    English en_;
};

TEST_F(PrefsStoreTest, NoFileNoWorkspace) {
    PrefsStore store(path(), keyring_);
    const Prefs p = load(store);
    EXPECT_EQ(p, Prefs{});
    EXPECT_EQ(p.appearance, kDefaultAppearance);
    EXPECT_TRUE(store.take_notes().empty());
    EXPECT_FALSE(std::filesystem::exists(path()));  // nothing is created at start
}

TEST_F(PrefsStoreTest, WorkspaceLookWhenThereIsNoFile) {
    PrefsStore store(path(), keyring_);
    Prefs expected;
    expected.lang = Lang::En;
    // Dark maps to Night, which the default appearance already has, so only the language differs
    // from Prefs{}.
    EXPECT_EQ(load(store, WorkspaceLook{Lang::En, "Dark"}), expected);
    expected.appearance.theme = Theme::Paper;
    EXPECT_EQ(load(store, WorkspaceLook{Lang::En, "Light"}), expected);
    expected.appearance.theme = Theme::Night;
    expected.lang = Lang::Fr;
    EXPECT_EQ(load(store, WorkspaceLook{Lang::Fr, std::nullopt}), expected);
}

TEST_F(PrefsStoreTest, WriteThenLoad) {
    PrefsStore store(path(), keyring_);
    const Prefs p = full_prefs();
    store.write_prefs(p);
    EXPECT_TRUE(store.take_notes().empty());
    EXPECT_EQ(file_text(path()), serialize_prefs(p));
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"prefs.json"});
    PrefsStore next(path(), keyring_);
    EXPECT_EQ(load(next), p);
}

TEST_F(PrefsStoreTest, UnreadableFileIsSetAsideReportedAndKept) {
    for (const char* text :
         {"{\"lang\":\"En\",}", "{\"lang\":\"En\"} trailing", "{\"lang\":\"En\",\"lang\":\"Fr\"}",
          "{\"last_file\":\"\xc3\x28\"}", "{\"appearance\":{\"theme\":\"Dark\"}}"}) {
        SCOPED_TRACE(text);
        // Frees the name for this round; with the earlier copy still there the file would be set
        // aside as prefs.json.bad.1.
        std::filesystem::remove(dir_ / "prefs.json.bad");
        write_text(path(), text);
        PrefsStore store(path(), keyring_);
        Prefs expected;
        // The language comes from the workspace, not from readable pieces of the bad file: the
        // last two texts hold no `lang` and still give English.
        expected.lang = Lang::En;
        // The workspace fallback applies, as for a missing file.
        EXPECT_EQ(load(store, WorkspaceLook{Lang::En, std::nullopt}), expected);
        const auto notes = store.take_notes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_TRUE(notes[0].is_error);
        EXPECT_NE(notes[0].text.find("Unreadable preferences file ("), std::string::npos);
        EXPECT_NE(notes[0].text.find("prefs.json.bad"), std::string::npos);
        EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"prefs.json.bad"});
        // The next save writes a new file and leaves the one set aside as it was.
        store.write_prefs(expected);
        EXPECT_EQ(file_text(dir_ / "prefs.json.bad"), text);
        EXPECT_EQ(file_text(path()), serialize_prefs(expected));
    }
}

TEST_F(PrefsStoreTest, AnUnreadableFileThatCannotBeSetAsideIsNeverOverwritten) {
    write_text(path(), "{oops");
    // Every set-aside name is taken by an earlier copy, which is never replaced: the rename
    // fails.
    write_text(dir_ / "prefs.json.bad", "");
    for (unsigned n = 1; n < kSetAsideCopies; ++n)
        write_text(dir_ / ("prefs.json.bad." + std::to_string(n)), "");
    PrefsStore store(path(), keyring_);
    EXPECT_EQ(load(store), Prefs{});
    auto notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].text.find("it stays in place and will not be replaced"), std::string::npos);
    store.write_prefs(full_prefs());
    // An hour ahead is well past the retry time, so a writer that was merely waiting would write
    // now; the unreadable text must still be there.
    store.poll(SettingsWriter::Clock::now() + 1h);
    EXPECT_EQ(file_text(path()), "{oops");
    notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text.rfind("Changes to the preferences not saved", 0), 0u);
}

TEST_F(PrefsStoreTest, FailedWriteIsReportedAndRetried) {
    const auto folder = dir_ / "profile";
    // Opening a file below a plain file fails for any user, root included, so the failure does not
    // depend on permissions.
    write_text(folder, "");  // a file where the folder should be
    PrefsStore store(folder / "prefs.json", keyring_);
    const auto t0 = SettingsWriter::Clock::now();
    store.write_prefs(full_prefs(), t0);
    auto notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text.rfind("Could not save the preferences", 0), 0u);
    EXPECT_TRUE(store.writer().pending());
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    // The store takes the time as an argument, so the retry falls due without a real wait; this
    // works because write_prefs was given the same t0.
    store.poll(t0 + 5s);
    notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(notes[0].is_error);
    EXPECT_EQ(file_text(folder / "prefs.json"), serialize_prefs(full_prefs()));
}

TEST_F(PrefsStoreTest, PasswordsLiveInTheKeyring) {
    // An older file holding a password in the clear.
    Prefs old = full_prefs();
    std::string text = serialize_prefs(old);
    const std::string empty_password = "\"mot_de_passe\": \"\"";
    // Replaces the first empty password in the text, which is the rover's, as the load below
    // shows. The text is edited by hand because serialize_prefs would not write a password itself.
    text.replace(text.find(empty_password), empty_password.size(), "\"mot_de_passe\": \"clear\"");
    write_text(path(), text);

    PrefsStore store(path(), keyring_);
    Prefs p = load(store);
    EXPECT_EQ(p.donnees->rover.mot_de_passe, "clear");  // used as read
    // Saving moves the password from the clear text to the keyring. One entry results, since the
    // base's empty password makes none.
    store.write_prefs(p);
    EXPECT_EQ(file_text(path()).find("clear"), std::string::npos);
    EXPECT_EQ(keyring_.entries().size(), 1u);

    // The next start finds it again through the keyring.
    PrefsStore next(path(), keyring_);
    Prefs again = load(next);
    EXPECT_EQ(again.donnees->rover.mot_de_passe, "clear");
    EXPECT_EQ(again.donnees->base.mot_de_passe, "");

    // Emptying it erases the entry.
    again.donnees->rover.mot_de_passe.clear();
    // An empty password erases the stored entry, so a record has to be loaded through the store,
    // which fills passwords in, before it is written back.
    next.write_prefs(again);
    EXPECT_TRUE(keyring_.entries().empty());
    EXPECT_TRUE(next.take_notes().empty());
}

TEST_F(PrefsStoreTest, WithoutAKeyringPasswordsStayForTheSession) {
    keyring_.set_available(false);
    PrefsStore store(path(), keyring_);
    Prefs p = full_prefs();
    p.donnees->base.mot_de_passe = "pw";
    store.write_prefs(p);
    const auto notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "password not saved: no keyring");
    EXPECT_EQ(file_text(path()).find("\"pw\""), std::string::npos);
    EXPECT_EQ(p.donnees->base.mot_de_passe, "pw");  // the session keeps it
    // The second save through the same store stays silent about the missing keyring.
    store.write_prefs(p);
    EXPECT_TRUE(store.take_notes().empty());
}

TEST(PrefsPath, ProfileFolderElseWorkingFolder) {
    const char* saved_profile = std::getenv("USERPROFILE");
    const char* saved_home = std::getenv("HOME");
    // Copied into strings because the pointers from getenv may stop being valid once the
    // environment is changed below.
    const std::optional<std::string> profile =
        saved_profile ? std::optional<std::string>(saved_profile) : std::nullopt;
    const std::optional<std::string> home =
        saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", "/home/pilote", 1);
    EXPECT_EQ(prefs_path(), std::filesystem::path("/home/pilote/.pelmar_viewer_prefs.json"));
    ::setenv("USERPROFILE", "/profil", 1);
    // With both variables set, USERPROFILE wins over HOME.
    EXPECT_EQ(prefs_path(), std::filesystem::path("/profil/.pelmar_viewer_prefs.json"));
    ::unsetenv("USERPROFILE");
    ::unsetenv("HOME");
    EXPECT_EQ(prefs_path(), std::filesystem::path("pelmar_prefs.json"));
    // Both variables are unset here, so one that was absent at the start stays absent. The checks
    // above are EXPECT and not ASSERT, which would return early and leave later tests with a
    // changed environment.
    if (profile) ::setenv("USERPROFILE", profile->c_str(), 1);
    if (home) ::setenv("HOME", home->c_str(), 1);
}

}  // namespace
