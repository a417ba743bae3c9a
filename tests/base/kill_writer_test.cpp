// The kill harness of the writers' tests finds the faults it is there for: a writer that empties
// its file before replacing it, and one that leaves a temporary file the next open does not
// remove.
#include "tests/support/kill_writer.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "files.hpp"

namespace fs = std::filesystem;

namespace {

// A temporary directory that lives as long as one test. The tests declare it first, so it is
// destroyed last, after the writer and its callbacks that use paths inside it. It must keep a
// single owner: a copy's destructor would delete the same directory.
class Folder {
  public:
    Folder() {
        // mkdtemp writes the chosen name over the six X in place, so it needs a writable buffer
        // that path_ can then be set from.
        std::string tmpl = (fs::temp_directory_path() / "ostrale-kill-XXXXXX").string();
        // ADD_FAILURE is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~Folder() {
        // With an error code remove_all reports a failed removal without throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The failure texts the harness reports for the writer.
std::vector<std::string> failures_of(const kill_test::Writer& w) {
    // Declared outside the inner block because the reporter writes into it and the texts are read
    // after the reporter is gone.
    testing::TestPartResultArray results;
    {
        // While this object lives, failures raised on this thread go to results and do not fail
        // the running test. Its destructor puts the usual reporter back, so the block must close
        // before the caller's own expectations run.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        kill_test::kill_while_writing(w);
    }
    std::vector<std::string> out;
    for (int i = 0; i < results.size(); ++i) out.push_back(results.GetTestPartResult(i).message());
    return out;
}

bool any_holds(const std::vector<std::string>& texts, std::string_view part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// The control case: with a whole replacement and a matching clean-up the harness must report
// nothing, so the failures expected below come from what those writers do differently.
TEST(KillWriter, SoundWriterPasses) {
    Folder dir;
    const fs::path file = dir.path() / "settings.json";
    kill_test::Writer w;
    w.file = file;
    // The unnamed stream is destroyed at the end of the statement, so "old" is flushed and the
    // file closed before reset returns.
    w.reset = [&] { std::ofstream(file, std::ios::trunc) << "old"; };
    w.write = [&] { ASSERT_TRUE(replace_file(file, std::string_view("new whole text"))); };
    w.open = [&] { remove_stale_temps(file); };
    EXPECT_EQ(failures_of(w), std::vector<std::string>{});
}

TEST(KillWriter, FindsAFileEmptiedBeforeItsReplacement) {
    Folder dir;
    const fs::path file = dir.path() / "settings.json";
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { std::ofstream(file, std::ios::trunc) << "old"; };
    w.write = [&] {
        // From here until the replacement the file holds "ne", which is neither "old" nor "new
        // whole text"; a kill in between exposes it.
        std::ofstream(file, std::ios::trunc) << "ne";
        ASSERT_TRUE(replace_file(file, std::string_view("new whole text")));
    };
    w.open = [&] { remove_stale_temps(file); };
    EXPECT_TRUE(any_holds(failures_of(w), "neither the previous bytes nor the new ones whole"));
}

TEST(KillWriter, FindsATemporaryFileTheOpenLeaves) {
    Folder dir;
    const fs::path file = dir.path() / "settings.json";
    const fs::path partial = dir.path() / "settings.json.partial";
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { std::ofstream(file, std::ios::trunc) << "old"; };
    w.write = [&] {
        const std::string_view text = "new whole text";
        // The temporary path is passed in explicitly, so the test picks a name that
        // remove_stale_temps is expected to leave behind.
        ASSERT_TRUE(replace_file_via(
            file, partial,
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    };
    w.open = [&] { remove_stale_temps(file); };
    EXPECT_TRUE(any_holds(failures_of(w), "settings.json.partial is left in the folder"));
}
