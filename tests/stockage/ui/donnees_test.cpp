// The rover data window: which files it lists and how, the fetch that opens a file and remembers
// where it came from, the listing error and its refresh, and the upload's status texts.
#include "stockage/ui/donnees.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/mod.hpp"
#include "app/stockage_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "qxr/qxr.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

RemoteEntry entry(std::string name, std::uint64_t size = 0,
                  std::optional<double> modified = std::nullopt) {
    return RemoteEntry{std::move(name), size, modified};
}

// The rows point into the listed vector, which has to outlive them. Copying the names out makes
// them comparable with plain texts.
std::vector<std::string> names(const std::vector<const RemoteEntry*>& rows) {
    std::vector<std::string> out;
    for (const RemoteEntry* e : rows) out.push_back(e->name);
    return out;
}

// The extension is compared without regard to case and must come last, so "RUN1.QXR" stays and
// "old.qxr.bak" goes. The filter ignores case too: "RUN" finds "run2.qxr". "notes" finds nothing,
// since the filter only narrows the list of .qxr files.
TEST(RoverList, QxrFilesInListingOrderAndTheFilter) {
    const std::vector<RemoteEntry> listed{entry("run2.qxr"), entry("notes.txt"), entry("RUN1.QXR"),
                                          entry("old.qxr.bak")};
    struct Case {
        std::string filter;
        std::vector<std::string> shown;
    };
    for (const Case& c : std::vector<Case>{{"", {"run2.qxr", "RUN1.QXR"}},
                                           {"RUN", {"run2.qxr", "RUN1.QXR"}},
                                           {"1", {"RUN1.QXR"}},
                                           {"notes", {}}}) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(names(rover_qxr_entries(listed, c.filter)), c.shown);
    }
}

TEST(RoverList, SizeAndTimeTexts) {
    app_test::LangGuard lang;
    for (std::uint8_t l : {0, 1}) {
        LANG = l;
        // 2,500,000 bytes divided by 1,000,000 give 2.5, and the unit reads "Mo" in both
        // languages.
        EXPECT_EQ(rover_size_text(2'500'000), "2.5 Mo");
    }
    EXPECT_EQ(rover_time_text(std::nullopt), "");
    // The base value is 08:00 UTC on 12 May 2024, and one hour and 120 seconds more give 09:02.
    EXPECT_EQ(rover_time_text(1715500800.0 + 3600 + 120), "2024-05-12 09:02");
}

// Members are built in the order written, and that order matters: app and rover both need folder.
// The language guard comes first, so it is in place before the constructor changes the global LANG
// and is destroyed last.
struct Harness {
    app_test::LangGuard lang;
    app_test::Folder folder;
    std::unique_ptr<App> app = std::make_unique<App>(app_test::start_in(folder));
    test_ui::HeadlessUi ui{{1200, 900}};
    fs::path rover = folder.path() / "rover";
    Harness() {
        LANG = 1;
        ui.load_fonts(theme::fonts());
        // A folder whose name ends in .qxr, to show that the extension alone does not put an entry
        // in the list.
        fs::create_directories(rover / "sub.qxr");
        app->data.gnss_settings.rover.chemin = rover.string();
        app->dialogs.rover_window_open = true;
    }
    void frames(int n) {
        ui.frames(n, [&] { rover_data_frame(*app); });
    }
    // Frames until no job of the folder runs.
    void settle() {
        // Drawing the window is also what takes in finished jobs, so each round needs its frame
        // and not just the sleep. After 500 rounds, at least 2.5 seconds, the loop gives up
        // without an error and leaves the verdict to the checks that follow.
        for (int i = 0; i < 500 && (app->storage.listing.valid() || app->storage.fetch ||
                                    app->storage.upload.valid());
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frames(1);
        }
        // One more frame draws the state that the last job left.
        frames(1);
    }
};

TEST(RoverWindow, ListsFetchesAndOpens) {
    Harness h;
    SessionData s;
    s.time = {0.0, 1.0};
    Channel c;
    c.name = "speed";
    c.values = {1.0, 2.0};
    s.channels.push_back(c);
    ASSERT_TRUE(write_qxr(h.rover / "RUN1.QXR", s, std::nullopt, {}, std::nullopt, std::nullopt));
    ASSERT_TRUE(write_qxr(h.rover / "run2.qxr", s, std::nullopt, {}, std::nullopt, std::nullopt));
    h.folder.write("rover/notes.txt", "x");
    // The harness sets the open flag directly, so the listing has to be started by hand.
    spawn_rover_listing(h.app->storage, h.app->data.gnss_settings.rover);
    h.frames(1);
    h.settle();
    EXPECT_TRUE(h.ui.drew_text("Rover data"));
    EXPECT_TRUE(h.ui.drew_text("RUN1.QXR"));
    EXPECT_TRUE(h.ui.drew_text("run2.qxr"));
    EXPECT_FALSE(h.ui.drew_text("notes.txt"));
    EXPECT_FALSE(h.ui.drew_text("sub.qxr"));

    // The first choice fetches; a second one while it runs is dropped.
    const RemoteEntry first = entry("run2.qxr", 10);
    choose_rover_entry(*h.app, first);
    choose_rover_entry(*h.app, entry("RUN1.QXR", 10));
    ASSERT_TRUE(h.app->storage.fetch);
    EXPECT_EQ(h.app->storage.fetch->entry.name, "run2.qxr");
    h.settle();
    // A fetch that succeeds closes the window, opens the session from the fetched path and records
    // the source, with the location and the listed name that an upload back needs.
    EXPECT_FALSE(h.app->dialogs.rover_window_open);
    ASSERT_TRUE(h.app->data.session);
    EXPECT_EQ(fs::path(h.app->data.session->source), h.rover / "run2.qxr");
    ASSERT_TRUE(h.app->storage.remote_source);
    EXPECT_EQ(h.app->storage.remote_source->name, "run2.qxr");
    EXPECT_EQ(h.app->storage.remote_source->local_path, h.rover / "run2.qxr");
    EXPECT_EQ(h.app->storage.remote_source->emplacement, h.app->data.gnss_settings.rover);
    const auto origin = h.app->remote_origin();
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->local_path, h.rover / "run2.qxr");
}

TEST(RoverWindow, ListingErrorThenRefresh) {
    Harness h;
    h.app->data.gnss_settings.rover.chemin = (h.rover / "nowhere").string();
    spawn_rover_listing(h.app->storage, h.app->data.gnss_settings.rover);
    h.frames(1);
    h.settle();
    const test_ui::DrawnText* err = h.ui.find_text("Unreadable folder");
    ASSERT_TRUE(err);
    // The window stays open after a listing error, which keeps the Refresh button within reach.
    EXPECT_TRUE(h.app->dialogs.rover_window_open);
    h.ui.click(app_test::centre_of(h.ui, "Refresh"), [&] { rover_data_frame(*h.app); });
    EXPECT_FALSE(h.app->storage.last_listing && *h.app->storage.last_listing)
        << "a new listing was started";
    h.settle();
    // The folder is still missing, so the second listing ends in the same error.
    EXPECT_TRUE(h.ui.drew_text("Unreadable folder"));
}

// The fetch row names the file being fetched, also when one fetch follows another.
TEST(RoverWindow, TheFetchRowNamesItsFile) {
    Harness h;
    for (const char* name : {"a.qxr", "b.qxr"}) {
        // tx stays alive and sends nothing, so the fetch is still pending when the frame is drawn.
        auto [tx, rx] = make_channel<Result<fs::path>>();
        h.app->storage.fetch = RoverFetch{std::move(rx), entry(name), {}};
        h.frames(1);
        EXPECT_TRUE(h.ui.drew_text(std::string("Fetching ") + name + "…"));
        h.app->storage.fetch.reset();
    }
}

TEST(RoverWindow, UploadStatusTexts) {
    Harness h;
    {
        // The message is sent before the poll, so a single call to poll_rover_jobs finds it, with
        // no thread and no waiting.
        auto [tx, rx] = make_channel<Result<std::string>>();
        h.app->storage.upload = std::move(rx);
        tx.send(std::string("run.qxr"));
        poll_rover_jobs(*h.app);
        EXPECT_EQ(h.app->status_message, "run.qxr sent to the data folder.");
        EXPECT_FALSE(h.app->status_is_error);
        // The receiver is let go once its message is taken; settle relies on this to see that the
        // upload has ended.
        EXPECT_FALSE(h.app->storage.upload.valid());
    }
    {
        auto [tx, rx] = make_channel<Result<std::string>>();
        h.app->storage.upload = std::move(rx);
        tx.send(fail(std::string("connection refused")));
        poll_rover_jobs(*h.app);
        EXPECT_EQ(h.app->status_message, "Upload failed: connection refused");
        EXPECT_TRUE(h.app->status_is_error);
    }
    {
        auto [tx, rx] = make_channel<Result<fs::path>>();
        h.app->storage.fetch = RoverFetch{std::move(rx), entry("x.qxr"), {}};
        tx.send(fail(std::string("gone")));
        poll_rover_jobs(*h.app);
        // A fetch error is shown as it came, whereas an upload error gets the prefix "Upload
        // failed: ".
        EXPECT_EQ(h.app->status_message, "gone");
        EXPECT_TRUE(h.app->status_is_error);
        EXPECT_TRUE(h.app->dialogs.rover_window_open) << "a failed fetch leaves the window open";
    }
}

}  // namespace
