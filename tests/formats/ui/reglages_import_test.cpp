// The import settings window: its opening, the preview rebuilt only on change, the column
// labels, and Apply remembering or forgetting the settings before the file reopens.
#include "formats/ui/reglages_import.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/formats_windows.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

// The order of the members matters. The memory and file paths are built from folder, and app is
// started on file, so folder must come before them. Destruction runs in reverse: the app goes
// first, then the folder, and lang last. The path memory is only a name at this point; no file is
// written there.
struct ImportApp {
    LangGuard lang;
    Folder folder;
    fs::path memory = folder.path() / "memory.json";
    fs::path file = folder.write("run.csv", kCsv);
    std::unique_ptr<App> app = std::make_unique<App>(start_in(folder, file));
};

TEST(ImportSettings, OpensWithTheGuessAndPreviewsOnlyOnChange) {
    ImportApp t;
    ASSERT_TRUE(t.app->data.session);
    // Nothing has been remembered yet, so the edited settings start out equal to the guess made
    // from the file.
    open_import_settings_dialog(*t.app, t.memory);
    ASSERT_TRUE(t.app->dialogs.import_settings);
    ImportSettingsDialog& d = *t.app->dialogs.import_settings;
    EXPECT_FALSE(d.remembered);
    EXPECT_EQ(d.edited, d.guess);
    EXPECT_EQ(d.lines.size(), 6u);
    EXPECT_EQ(d.path, t.file.string());
    // The result tells whether the preview was rebuilt. The first call has no earlier preview to
    // compare with, so it builds one.
    EXPECT_TRUE(refresh_import_preview(d));
    // There are two levels to test: the outer one says that a preview was built, the inner one
    // that it succeeded. A failed preview still has the outer level set, as the end of this test
    // shows.
    ASSERT_TRUE(d.preview && *d.preview);
    EXPECT_EQ((*d.preview)->channels.size(), 3u);
    EXPECT_FALSE(refresh_import_preview(d)) << "nothing changed";
    d.edited.separateur = Separateur::PointVirgule;
    EXPECT_TRUE(refresh_import_preview(d));
    EXPECT_FALSE(refresh_import_preview(d));
    // A first data line past the end gives an error as the preview.
    d.edited.premiere_donnee = 200;
    EXPECT_TRUE(refresh_import_preview(d));
    EXPECT_FALSE(*d.preview);
}

TEST(ImportSettings, ColumnLabels) {
    ImportApp t;
    open_import_settings_dialog(*t.app, t.memory);
    ImportSettingsDialog& d = *t.app->dialogs.import_settings;
    EXPECT_EQ(
        import_column_labels(d),
        (std::vector<std::string>{"1 · Time", "2 · Speed", "3 · Engine Speed", "4 · Throttle"}));
    // Without a line of names the labels fall back to col1, col2 and so on, and their count comes
    // from the first data line. Labels follow the edited settings directly, with no preview
    // refresh in between.
    d.edited.ligne_noms.reset();
    EXPECT_EQ(import_column_labels(d),
              (std::vector<std::string>{"1 · col1", "2 · col2", "3 · col3", "4 · col4"}));
    d.edited.premiere_donnee = 100;  // no data line: no count from it
    EXPECT_TRUE(import_column_labels(d).empty());
}

TEST(ImportSettings, ApplyRemembersThenAutomaticSettingsForget) {
    ImportApp t;
    open_import_settings_dialog(*t.app, t.memory);
    // The settings have to differ from the guess, because applying settings equal to the guess
    // forgets them, as the second half of this test shows.
    t.app->dialogs.import_settings->edited.colonne_temps.reset();
    apply_import_settings_requests(*t.app, {.apply = true}, t.memory);
    EXPECT_FALSE(t.app->dialogs.import_settings);
    const auto kept = remembered_settings_in(t.memory, t.file);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->colonne_temps, std::nullopt);
    ASSERT_TRUE(t.app->data.session) << "the file reopened";

    // Next opening: remembered, then "Automatic settings" (edited = guess) and Apply forget it.
    open_import_settings_dialog(*t.app, t.memory);
    // Apply dropped the previous dialog object, so the reference is taken again after each
    // opening.
    ImportSettingsDialog& d = *t.app->dialogs.import_settings;
    EXPECT_TRUE(d.remembered);
    EXPECT_EQ(d.edited, *kept);
    d.edited = d.guess;
    apply_import_settings_requests(*t.app, {.apply = true}, t.memory);
    EXPECT_EQ(remembered_settings_in(t.memory, t.file), std::nullopt);
}

TEST(ImportSettings, CloseSavesNothingAndAnUnreadableFileOpensNoWindow) {
    ImportApp t;
    open_import_settings_dialog(*t.app, t.memory);
    // An unsaved change is made so that closing has something to discard; the memory file must
    // still not exist afterwards.
    t.app->dialogs.import_settings->edited.decimale = Decimale::Virgule;
    apply_import_settings_requests(*t.app, {.close = true}, t.memory);
    EXPECT_FALSE(t.app->dialogs.import_settings);
    EXPECT_FALSE(fs::exists(t.memory));

    for (std::uint8_t lang : {0, 1}) {
        LANG = lang;
        // The window works on the file named by the session's source, so pointing that at an
        // absent file is enough to make the opening fail.
        t.app->data.session->source = (t.folder.path() / "gone.csv").string();
        // Cleared on each pass, so that the message checked is the one made in the current
        // language.
        t.app->file_error.reset();
        open_import_settings_dialog(*t.app, t.memory);
        EXPECT_FALSE(t.app->dialogs.import_settings);
        ASSERT_TRUE(t.app->file_error);
        EXPECT_TRUE(
            t.app->file_error->starts_with(lang ? "Cannot open file: " : "Ouverture impossible : "))
            << *t.app->file_error;
    }
}

}  // namespace
