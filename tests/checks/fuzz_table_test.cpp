// The README's table of fuzz targets against the tree: one row per target in fuzz/, none for a
// target that is gone, and each weight the one scripts/test gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(FuzzTable, TheReadmeListsEveryTargetWithItsWeight) {
    const fs::path root(OSTRALE_SOURCE_DIR);
    std::map<std::string, int> in_tree;
    for (const auto& e : fs::directory_iterator(root / "fuzz")) {
        const std::string name = e.path().stem().string();
        if (e.path().extension() == ".cpp" && name.starts_with("fuzz_")) in_tree[name] = 1;
    }
    ASSERT_FALSE(in_tree.empty());
    // The weights scripts/test gives; the others have 1.
    const std::string script = text_of(root / "scripts/test");
    const std::regex weights_line(R"(declare -A weight=\(([^)]*)\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, weights_line)) << "scripts/test gives no weights";
    const std::string weights = m[1];
    const std::regex weight(R"(\[(fuzz_\w+)\]=(\d+))");
    for (auto it = std::sregex_iterator(weights.begin(), weights.end(), weight);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        EXPECT_TRUE(in_tree.contains(name)) << "scripts/test weighs " << name << ", not in fuzz/";
        in_tree[name] = std::stoi((*it)[2]);
    }

    std::map<std::string, int> in_readme;
    std::istringstream readme(text_of(root / "README.md"));
    const std::regex row(R"(^\| `(fuzz_\w+)` \| .* \| (\d+) \|$)");
    for (std::string line; std::getline(readme, line);) {
        if (std::regex_match(line, m, row)) in_readme[m[1]] = std::stoi(m[2]);
    }
    EXPECT_EQ(in_readme, in_tree);
}
