// The test programs' main: Google Test's, except that a run whose cases passed while some skipped
// for a missing fixture ends with kFixtureSkipStatus (CTest's skip code for these tests) and names
// each such case, so that a missing fixture is never counted as a pass.
#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    auto* skips = new FixtureSkips;  // owned by the listener list
    testing::UnitTest::GetInstance()->listeners().Append(skips);
    const int status = RUN_ALL_TESTS();
    if (status != 0 || skips->found().empty()) return status;
    for (const std::string& line : skips->found()) std::printf("[ NO FIXTURE ] %s\n", line.c_str());
    std::fflush(stdout);
    return test_fixtures::kFixtureSkipStatus;
}
