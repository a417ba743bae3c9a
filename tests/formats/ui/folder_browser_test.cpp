// The folder browser's listing and its actions.
#include "formats/ui/folder_browser.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/formats_windows.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/text.hpp"
#include "formats/file_formats.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::start_in;

std::vector<std::string> names(const std::vector<FolderEntry>& list) {
    std::vector<std::string> out;
    for (const FolderEntry& e : list) out.push_back(e.name);
    return out;
}

// The contents are not valid for the formats, so a file is listed on its extension alone, in
// either letter case. Left out are x.vbo, v.mp4 and w.json, the folder "other" and the folder
// "empty.csv", whose name alone would match. The folder run7 is listed because it holds
// RunLapHeader.xml. In the sorted result RUN.CSV comes before run7, since '.' sorts before '7'
// once both names are lower-cased.
TEST(FolderBrowser, ListsRecognisedFilesAndRunFoldersSortedByLowerCasedName) {
    Folder f;
    for (const char* n : {"b.csv", "A.ld", "a.qxr", "RUN.CSV", "x.vbo", "v.mp4", "w.json", "n.TXT",
                          "p.pds", "m.mat", "z.zip", "t.ztx"})
        f.write(n, "not really");
    fs::create_directories(f.path() / "run7");
    f.write("run7/RunLapHeader.xml", "<x/>");
    fs::create_directories(f.path() / "empty.csv");  // a folder named like a file
    fs::create_directories(f.path() / "other");
    const auto list = folder_entries(f.path());
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"A.ld", "a.qxr", "b.csv", "m.mat", "n.TXT", "p.pds",
                                        "RUN.CSV", "run7", "t.ztx", "z.zip"}));
    // Index 7 follows from the order checked above. The entry's path keeps the parent folder,
    // while its name is the last component alone.
    EXPECT_EQ(list[7].path, f.path() / "run7");
    // A file whose metadata cannot be read is listed with empty texts.
    EXPECT_TRUE(list[0].meta.pilote.empty());
}

TEST(FolderBrowser, ListsAFileOfEachExtensionOfTheFormatTable) {
    Folder f;
    std::size_t n = 0;
    for (const FileFormat& format : file_formats()) {
        // The running number keeps the file names distinct even if two formats share an extension,
        // so the size can be compared with n. Upper-casing the extension also checks that matching
        // ignores case.
        for (const FormatExtension& e : format.extensions)
            f.write("f" + std::to_string(n++) + "." + ascii_upper(e.extension), "not really");
    }
    EXPECT_EQ(folder_entries(f.path()).size(), n);
}

TEST(FolderBrowser, EqualLowerCasedNamesKeepTheDirectoryOrder) {
    Folder f;
    f.write("ab.csv", "");
    f.write("AB.csv", "");
    std::vector<std::string> order;
    // The expected order is read from the file system because directory_iterator promises none.
    // Sorting must therefore be stable: "ab.csv" and "AB.csv" have the same lower-cased key and
    // must not be swapped.
    for (const auto& e : fs::directory_iterator(f.path())) order.push_back(e.path().filename());
    EXPECT_EQ(names(folder_entries(f.path())), order);
}

TEST(FolderBrowser, AnUnreadableFolderIsRecordedWithAnEmptyList) {
    Folder f;
    auto app = std::make_unique<App>(start_in(f));
    // A leftover entry is planted first, so the empty list below proves that the failed listing
    // replaced the old one.
    app->dialogs.browse_files = {FolderEntry{"x", "x", {}}};
    list_folder_files(*app, f.path() / "missing");
    EXPECT_EQ(app->dialogs.browse_folder, f.path() / "missing");
    EXPECT_TRUE(app->dialogs.browse_files.empty());
}

TEST(FolderBrowser, ChoosingCancellingAndOpening) {
    Folder f;
    dialogs::FakeDialogs d;
    auto app = std::make_unique<App>(start_in(f));
    app->native_dialogs = &d;
    const fs::path run = f.write("run.csv", kCsv);
    // One answer is queued for two choose requests: the first gets this folder, the second finds
    // nothing left and counts as a cancel.
    d.answers.push_back(f.path());
    apply_browse_requests(*app, {.choose = true});
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_TRUE(d.requests[0].folder);
    EXPECT_EQ(names(app->dialogs.browse_files), (std::vector<std::string>{"run.csv"}));
    // Unlike the placeholder files of the first test, kCsv is readable as a CSV log, so its
    // metadata gets filled in.
    EXPECT_EQ(app->dialogs.browse_files[0].meta.format.empty(), false);
    // Cancelled: the list stays, and the dialog started in the listed folder.
    apply_browse_requests(*app, {.choose = true});
    EXPECT_EQ(d.requests[1].start_folder, f.path());
    EXPECT_EQ(app->dialogs.browse_folder, f.path());
    EXPECT_EQ(app->dialogs.browse_files.size(), 1u);
    // A double-click opens the file and closes the window; a failure closes it too.
    app->dialogs.browse_open = true;
    apply_browse_requests(*app, {.open = run});
    EXPECT_FALSE(app->dialogs.browse_open);
    ASSERT_TRUE(app->data.session);
    EXPECT_EQ(app->data.session->source, run.string());
    // The previous request cleared the flag, so it is set again by hand; otherwise the check after
    // the failed opening would pass without testing anything.
    app->dialogs.browse_open = true;
    apply_browse_requests(*app, {.open = f.path() / "gone.csv"});
    EXPECT_FALSE(app->dialogs.browse_open);
    EXPECT_TRUE(app->file_error);
    app->dialogs.browse_open = true;
    apply_browse_requests(*app, {.closed = true});
    EXPECT_FALSE(app->dialogs.browse_open);
}

}  // namespace
