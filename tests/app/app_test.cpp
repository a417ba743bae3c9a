// The application object's start values from the preferences, and the open road at start: the
// command-line file, the last file, files that do not open, an unreadable preferences file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "workspace/prefs.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;

using app_test::start_in;

// Goes through the program's own serializer, so the tests set fields rather than JSON text. Call
// it before the App is built. A second call replaces the whole file, since Folder::write
// truncates.
void write_prefs(const Folder& f, const Prefs& p) { f.write("prefs.json", serialize_prefs(p)); }

using app_test::LangGuard;

TEST(AppCursor, TheSetterMovesTheCursorAndRefusesWhatIsNotANumber) {
    Folder f;
    App app(start_in(f));
    app.set_cursor_time(2.5);
    EXPECT_EQ(app.workspace.cursor_time, 2.5);
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities are each tried after 2.5 was set, so a refused value must leave the
    // earlier cursor in place rather than reset it.
    for (const double bad : {std::nan(""), inf, -inf}) {
        app.set_cursor_time(bad);
        EXPECT_EQ(app.workspace.cursor_time, 2.5);
    }
    // A negative time is finite and therefore accepted: the setter does not clamp at zero.
    app.set_cursor_time(-1.0);
    EXPECT_EQ(app.workspace.cursor_time, -1.0);
}

TEST(AppNew, StartValuesFromThePreferences) {
    // Starting an App changes the global LANG. Declared first, the guard is destroyed last, so the
    // saved byte returns after each App is gone.
    LangGuard lang_guard;
    struct Case {
        const char* name;
        std::optional<double> wheel;
        double factor;
        std::optional<std::string> accel;
        std::uint8_t mode;
    };
    // Wheel factors are held between 1.01 and 2.0: 5.0 gives 2.0, 1.0 gives 1.01, 1.5 passes
    // unchanged, and an absent value gives 1.1. The acceleration word is trimmed but
    // case-sensitive: " carte " gives 1, while "Carte" gives 0, the same as no word at all.
    const Case cases[] = {
        {"wheel above the range, graphics card", 5.0, 2.0, "carte", 1},
        {"wheel below the range, blanks around", 1.0, 1.01, " carte ", 1},
        {"wheel absent, other letter case", std::nullopt, 1.1, "Carte", 0},
        {"processor", 1.5, 1.5, "processeur", 2},
        {"nothing said", std::nullopt, 1.1, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps one case's preferences from reaching the next.
        Folder f;
        Prefs p;
        p.molette_carte = c.wheel;
        p.molette_graphe = c.wheel;
        p.accel_ffmpeg = c.accel;
        write_prefs(f, p);
        App app(start_in(f));
        EXPECT_DOUBLE_EQ(wheel_factor_map.load(), c.factor);
        EXPECT_DOUBLE_EQ(wheel_factor_plot.load(), c.factor);
        EXPECT_EQ(video_accel_mode.load(), c.mode);
        EXPECT_EQ(app.appearance.video_accel, c.mode);
    }
}

TEST(AppNew, LanguageTabColumnsAboutAndAliases) {
    LangGuard lang_guard;
    for (Lang l : {Lang::Fr, Lang::En}) {
        Folder f;
        Prefs p;
        p.lang = l;
        // Six widths are stored but the application keeps four. 59.9 is too narrow and becomes
        // 300, while 70 and even 1e9 are kept as they are.
        p.analyse_colonnes = {59.9f, 400.f, 70.f, 1e9f, 80.f, 90.f};
        // The flag differs between the two languages, so the loop covers both the open and the
        // hidden about window.
        p.hide_about_on_startup = l == Lang::En;
        p.appearance = Settings{Theme::Lab, 15.0f, true, 1.25f};
        write_prefs(f, p);
        App app(start_in(f));
        EXPECT_EQ(LANG.load(), static_cast<std::uint8_t>(l));
        // Fatal on a wrong size, because the next check indexes the first tab.
        ASSERT_EQ(app.workspace.tabs.size(), 1u);
        EXPECT_EQ(app.workspace.tabs[0].name, l == Lang::En ? "Panel 1" : "Panneau 1");
        EXPECT_EQ(app.folder_analysis.column_widths, (std::array<float, 4>{300.f, 400.f, 70.f, 1e9f}));
        EXPECT_EQ(app.dialogs.about_open, l != Lang::En);
        EXPECT_EQ(app.appearance.settings.theme, Theme::Lab);
        EXPECT_FLOAT_EQ(app.appearance.settings.scale, 1.25f);
        ASSERT_EQ(app.data.aliases.size(), 4u);
        EXPECT_EQ(app.data.aliases[0].target, "gps_lat");
        EXPECT_EQ(app.data.aliases[3].target, "acc_x");
        EXPECT_EQ(app.appearance.series_palette, 0xff);
        const VehicleConfig& v = app.data.vehicle;
        EXPECT_EQ(v.name, "");
        EXPECT_EQ((std::array<double, 6>{v.mass_kg, v.wheelbase_m, v.track_m, v.cg_height_m,
                                         v.front_mass_pct, v.grip_g}),
                  (std::array<double, 6>{1300, 2.6, 1.55, 0.5, 52, 1.2}));
        EXPECT_FALSE(app.data.session);
        EXPECT_FALSE(app.status_message);
    }
}

TEST(AppNew, OpensTheCommandLineFileElseAnExistingLastFile) {
    Folder f;
    const fs::path given = f.write("given.csv", kCsv);
    const fs::path last = f.write("last.csv", kCsv);
    Prefs p;
    p.last_file = last.string();
    write_prefs(f, p);
    {
        App app(start_in(f, given));
        ASSERT_TRUE(app.data.session) << app.status_message.value_or("");
        EXPECT_EQ(app.data.session->source, given.string());
        // The file has four columns, but Time becomes the time axis, which leaves three channels.
        EXPECT_EQ(app.data.session->channels.size(), 3u);
        EXPECT_EQ(app.data.last_file, given.string());
    }
    // The first start made given.csv the last file. Writing the preferences again names last.csv,
    // whatever that start saved.
    write_prefs(f, p);
    {
        App app(start_in(f));
        ASSERT_TRUE(app.data.session);
        EXPECT_EQ(app.data.session->source, last.string());
    }
    // The last file is gone: nothing is opened and nothing is said.
    fs::remove(last);
    write_prefs(f, p);
    {
        App app(start_in(f));
        EXPECT_FALSE(app.data.session);
        EXPECT_FALSE(app.status_message);
    }
}

TEST(AppNew, AFileThatDoesNotOpenLeavesTheFileError) {
    LangGuard lang_guard;
    Folder f;
    const fs::path bad = f.write("broken.ld", "not a MoTeC file");
    // Two ways to fail: a path that does not exist, and a file that exists but whose content does
    // not match its extension.
    for (const fs::path& path : {f.path() / "missing.csv", bad}) {
        SCOPED_TRACE(path.string());
        App app(start_in(f, path));
        EXPECT_FALSE(app.data.session);
        ASSERT_TRUE(app.file_error);
        EXPECT_FALSE(app.file_error->empty());
        EXPECT_FALSE(app.status_message);  // a failed open only sets the file error
    }
}

TEST(AppNew, AnUnreadablePreferencesFileIsSetAsideAndReported) {
    LangGuard lang_guard;
    Folder f;
    // The JSON object is cut off after its first entry. Its "En" must not be used: the language
    // checked below is French.
    f.write("prefs.json", "{\"lang\": \"En\", ");
    App app(start_in(f));
    EXPECT_EQ(app.appearance.lang, Lang::Fr);
    EXPECT_TRUE(fs::exists(f.path() / "prefs.json.bad"));
    // The report is looked for only after this poll, which has to come before the status checks.
    app.poll_prefs();
    ASSERT_TRUE(app.status_message);
    EXPECT_TRUE(app.status_is_error);
}

TEST(AppNew, TheMotecFixtureOpens) {
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    // The recording may be absent from a checkout, in which case the test is skipped rather than
    // failed.
    if (!fs::exists(ld)) GTEST_SKIP() << "fixture missing: " << ld;
    Folder f;
    App app(start_in(f, ld));
    ASSERT_TRUE(app.data.session) << app.status_message.value_or("");
    EXPECT_EQ(app.data.session->source, ld.string());
    EXPECT_FALSE(app.data.session->channels.empty());
}

}  // namespace
