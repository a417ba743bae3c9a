// The test programs' main: Google Test's, except that a run whose cases passed while some skipped
// for a missing fixture ends with kFixtureSkipStatus (CTest's skip code for these tests) and names
// each such case, so that a missing fixture is never counted as a pass. A test program run by
// hand, outside CTest, gets a scratch profile folder of its own, so that it never reads or writes
// the caller's preferences, workspace or caches.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fixtures.hpp"

namespace {

class FixtureSkips final : public testing::EmptyTestEventListener {
  public:
    // The name is kept here: Google Test holds its lock while it reports a result, so the unit
    // test cannot be asked for the current test then.
    void OnTestStart(const testing::TestInfo& test) override {
        current_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestSuiteStart(const testing::TestSuite& suite) override {
        current_ = std::string(suite.name()) + " (set-up)";
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        current_ = std::string(test.test_suite_name()) + " (tear-down)";
    }
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        const std::string_view message = result.message();
        const auto at = message.find(test_fixtures::kMissing);
        if (at == std::string_view::npos) return;
        const auto end = message.find('\n', at);
        found_.push_back(current_ + ": " + std::string(message.substr(at, end - at)));
    }
    const std::vector<std::string>& found() const { return found_; }

  private:
    std::string current_ = "(environment set-up)";
    std::vector<std::string> found_;
};

// The profile folders of a run outside CTest (which sets OSTRALE_TEST_PROFILE and gives each
// test its own emptied folder): HOME and the XDG folders point into a new private folder under
// the temporary folder, removed when the program ends. Returns that folder, or empty under CTest.
std::filesystem::path scratch_profile() {
    if (std::getenv("OSTRALE_TEST_PROFILE") != nullptr) return {};
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/ostrale-test-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        std::fprintf(stderr, "test_main: no scratch profile folder could be made in %s\n",
                     templ.c_str());
        std::exit(1);
    }
    const std::filesystem::path home = templ;
    // The caller's X display stays reachable: its cookie is named before HOME moves.
    const char* old_home = std::getenv("HOME");
    if (std::getenv("XAUTHORITY") == nullptr && old_home != nullptr) {
        const std::filesystem::path cookie = std::filesystem::path(old_home) / ".Xauthority";
        std::error_code ec;
        if (std::filesystem::exists(cookie, ec)) setenv("XAUTHORITY", cookie.c_str(), 1);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("OSTRALE_TEST_PROFILE", home.c_str(), 1);
    return home;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::filesystem::path scratch = scratch_profile();
    const auto remove_scratch = [&scratch] {
        std::error_code ec;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
    };
    auto* skips = new FixtureSkips;  // owned by the listener list
    testing::UnitTest::GetInstance()->listeners().Append(skips);
    const int status = RUN_ALL_TESTS();
    remove_scratch();
    if (status != 0 || skips->found().empty()) return status;
    for (const std::string& line : skips->found()) std::printf("[ NO FIXTURE ] %s\n", line.c_str());
    std::fflush(stdout);
    return test_fixtures::kFixtureSkipStatus;
}
