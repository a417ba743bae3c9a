// The README's usage of the picture tool is the one the tool prints for --help, word for word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support_ui/child_process.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

}  // namespace

TEST(ShotUsage, ReadmeShowsWhatTheToolPrints) {
    if (std::string_view(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    const test_ui::ProcessOutput out = test_ui::run_process({SHOT_EXE, "--help"});
    ASSERT_EQ(out.exit_code, 0) << out.err;
    const std::string printed = out.out;
    ASSERT_TRUE(printed.starts_with("usage: shot ")) << printed;

    std::ifstream in(std::filesystem::path(OSTRALE_SOURCE_DIR) / "README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::string head = "`build/bench/shot ";
    const std::size_t at = readme.find(head);
    ASSERT_NE(at, std::string::npos) << "the README shows no usage of build/bench/shot";
    const std::size_t end = readme.find('`', at + 1);
    ASSERT_NE(end, std::string::npos);
    // The README's code span may break across lines and names the tool by its built path.
    const std::string shown =
        "usage: shot " + readme.substr(at + head.size(), end - at - head.size());
    EXPECT_EQ(words(shown), words(printed)) << "README: " << shown << "\ntool: " << printed;
}
