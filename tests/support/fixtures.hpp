// The shared fixtures, found through the build's OSTRALE_FIXTURES_DIR only, and the skip of a case
// whose fixture is missing. That skip is told apart from the others (no display, a program not
// installed): the test's main then ends with kFixtureSkipStatus, which CTest reports as a skipped
// test, and CI, which has the fixtures, fails on it.
#pragma once

#include <filesystem>
#include <string_view>

namespace test_fixtures {

// The start of the reason of every skip for a missing fixture.
inline constexpr std::string_view kMissing = "fixture missing: ";
// The exit status of a test program whose cases passed but one skipped for a missing fixture.
inline constexpr int kFixtureSkipStatus = 77;

#ifdef OSTRALE_FIXTURES_DIR
inline std::filesystem::path dir() { return OSTRALE_FIXTURES_DIR; }
// `relative` below the shared fixtures folder.
inline std::filesystem::path path(const std::filesystem::path& relative) {
    return dir() / relative;
}
#endif

}  // namespace test_fixtures

// Skips the current case, with the path as its reason, when `file` (a file or a folder) does not
// exist. In a TEST body or a function returning void, as GTEST_SKIP.
#define SKIP_WITHOUT_FIXTURE(file)                              \
    switch (0)                                                  \
    case 0:                                                     \
    default:                                                    \
        if (const std::filesystem::path fixture_path_ = (file); \
            std::filesystem::exists(fixture_path_)) {           \
        } else                                                  \
            GTEST_SKIP() << ::test_fixtures::kMissing << fixture_path_.string()
