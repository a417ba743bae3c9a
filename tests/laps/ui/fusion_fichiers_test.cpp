// The merge window's actions: a source's clock shift, the add and the merge itself.
#include "laps/ui/fusion_fichiers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/laps_windows.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "workspace/prefs.hpp"
#include "formats/open_file.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

// The order of the members matters. The folder exists before the file is written in it, and the
// file before the application opens it. The fake dialogs are declared before the application,
// which keeps a pointer to them, so they are destroyed after it.
struct MergeApp {
    LangGuard lang;
    Folder folder;
    dialogs::FakeDialogs dialogs;
    fs::path file = folder.write("base.csv", kCsv);
    std::unique_ptr<App> app = std::make_unique<App>(start_in(folder, file));
    MergeApp() { app->native_dialogs = &dialogs; }
};

// Only the label carries the file name; the prefix is fixed, which is why the status messages
// below speak of “cam” for either source.
MergeSource source(std::string file_name, std::optional<double> epoch, bool gps_unix) {
    MergeSource s;
    s.prefix = "cam";
    s.label = std::move(file_name);
    s.session.epoch_utc = epoch;
    s.session.time = std::vector<double>{0.0, 1.0};
    if (gps_unix) {
        Channel c;
        c.name = "gps_unix";
        c.values = {100.0, 101.0};
        s.session.channels.push_back(c);
        s.session.channels.push_back(c);  // only the first one moves
    }
    return s;
}

// The preference follows the extension in the label, and the upper case ".VBO" counts. The CSV
// source leaves it at -1.
TEST(MergeActions, ShiftMovesTheClockAndOnlyAVboSourceMovesThePreference) {
    MergeApp t;
    LANG = 1;
    t.app->dialogs.merge_sources.push_back(source("log.VBO", 1000.0, true));
    t.app->dialogs.merge_sources.push_back(source("cam.csv", std::nullopt, false));
    // One hour back takes the epoch from 1000 to -2600 and the first gps_unix value from 100 to
    // -3500; negative results are kept as they are.
    correct_source_clock(*t.app, 0, -1.0);
    const MergeSource& s = t.app->dialogs.merge_sources[0];
    EXPECT_EQ(s.session.epoch_utc, 1000.0 - 3600.0);
    EXPECT_EQ(s.session.channels[0].values, (std::vector<double>{100.0 - 3600, 101.0 - 3600}));
    EXPECT_EQ(s.session.channels[1].values, (std::vector<double>{100.0, 101.0}));
    EXPECT_EQ(t.app->data.vbo_utc_offset_h, -1.0);
    EXPECT_NE(t.folder.read("prefs.json").find("vbo_utc_offset_h"), std::string::npos);
    EXPECT_EQ(t.app->status_message, "Clock of “cam” shifted by -1 h.");
    // This source has neither a clock nor a gps_unix channel, and the call must cope with both
    // being absent.
    correct_source_clock(*t.app, 1, 2.0);
    EXPECT_EQ(t.app->data.vbo_utc_offset_h, -1.0);
    LANG = 0;
    correct_source_clock(*t.app, 1, 2.0);
    EXPECT_EQ(t.app->status_message, "Horloge de « cam » décalée de +2 h.")
        << "replaced, not joined";
    EXPECT_FALSE(t.app->status_is_error);
    correct_source_clock(*t.app, 7, 1.0);  // no such source
}

TEST(MergeActions, AddAFileOrItsErrorAndMergeOntoOneTimeline) {
    MergeApp t;
    const fs::path other = t.folder.write("second run.csv", kCsv);
    // The fake hands out its answers in the order they were queued, one per request. A path that
    // does not exist leaves a warning and adds no source.
    t.dialogs.answers.push_back(t.folder.path() / "missing.csv");
    apply_merge_dialog_actions(*t.app, {.add_file = true});
    EXPECT_TRUE(t.app->status_warning);
    EXPECT_TRUE(t.app->dialogs.merge_sources.empty());
    t.dialogs.answers.push_back(other);
    apply_merge_dialog_actions(*t.app, {.add_file = true});
    ASSERT_EQ(t.app->dialogs.merge_sources.size(), 1u);
    EXPECT_EQ(t.app->dialogs.merge_sources[0].label, "second run.csv");
    EXPECT_EQ(t.app->dialogs.merge_sources[0].prefix, "second run");
    // A successful add also clears the warning left by the failed one.
    EXPECT_FALSE(t.app->status_warning);
    ASSERT_EQ(t.dialogs.requests.size(), 2u);
    // Every extension of the open dialog.
    EXPECT_EQ(t.dialogs.requests[0].filters.at(0).extensions,
              open_dialog_filters().at(0).extensions);

    t.app->dialogs.merge_open = true;
    // The open session takes part without being listed among the sources: its channels get the
    // prefix "base" from base.csv, next to those of the added file.
    apply_merge_dialog_actions(*t.app, {.merge = true});
    EXPECT_FALSE(t.app->dialogs.merge_open);
    EXPECT_TRUE(t.app->dialogs.merge_sources.empty());
    ASSERT_TRUE(t.app->data.session);
    std::vector<std::string> names;
    for (const Channel& c : t.app->data.session->channels) names.push_back(c.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "base:Speed"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "second run:Speed"), names.end());
}

TEST(MergeActions, AFailedMergeKeepsTheOpenSessionAndMergingWithoutOneOnlyCloses) {
    MergeApp t;
    MergeSource empty;
    empty.prefix = "e";
    // Both sides have to be without channels for the merge to fail; a single channel in either
    // would be enough to succeed.
    t.app->data.session->channels.clear();  // nothing to merge at all
    t.app->dialogs.merge_sources.push_back(empty);
    t.app->dialogs.merge_open = true;
    apply_merge_dialog_actions(*t.app, {.merge = true});
    ASSERT_TRUE(t.app->data.session);
    // The path is still the opened file's, which shows that the session was not replaced by a
    // half-built result.
    EXPECT_EQ(t.app->data.session->source, t.file.string());
    EXPECT_TRUE(t.app->status_warning);
    EXPECT_TRUE(t.app->dialogs.merge_sources.empty());
    EXPECT_FALSE(t.app->dialogs.merge_open);

    t.app->data.session.reset();
    t.app->dialogs.merge_open = true;
    apply_merge_dialog_actions(*t.app, {.merge = true});
    EXPECT_FALSE(t.app->dialogs.merge_open);
    EXPECT_FALSE(t.app->data.session);

    t.app->dialogs.merge_open = true;
    t.app->dialogs.merge_sources.push_back(empty);
    // Zero is a real index here, distinct from a request left unset: the add requests above left
    // their source in place. Removing the last source does not close the window.
    apply_merge_dialog_actions(*t.app, {.remove = 0});
    EXPECT_TRUE(t.app->dialogs.merge_sources.empty());
    EXPECT_TRUE(t.app->dialogs.merge_open);
    apply_merge_dialog_actions(*t.app, {.close = true});
    EXPECT_FALSE(t.app->dialogs.merge_open);
}

}  // namespace
