// The source tree's shape that the compiler does not hold: loops between modules that were
// untied stay untied, the application object's header pulls in records only, every folder of
// src/ has its README, and window files are named in one word.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSrc = fs::path(OSTRALE_SOURCE_DIR) / "src";

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The program's headers a file includes, as written ("stockage/ftp.hpp").
std::vector<std::string> includes_of(const fs::path& p) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)\.hpp")re");
    std::vector<std::string> out;
    std::istringstream lines(text_of(p));
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, include)) out.push_back(m[1]);
    }
    return out;
}

// Modules of src/ (a stem's header and source together, "stockage/ftp") and the modules each
// includes.
std::map<std::string, std::set<std::string>> module_graph() {
    std::map<std::string, std::set<std::string>> graph;
    std::map<std::string, std::vector<fs::path>> files;
    for (const auto& e : fs::recursive_directory_iterator(kSrc)) {
        const fs::path& p = e.path();
        if (p.extension() != ".hpp" && p.extension() != ".cpp") continue;
        std::string module = fs::relative(p, kSrc).replace_extension().generic_string();
        files[module].push_back(p);
        graph[module];
    }
    for (const auto& [module, paths] : files) {
        for (const fs::path& p : paths) {
            for (const std::string& to : includes_of(p)) {
                if (to != module && graph.contains(to)) graph[module].insert(to);
            }
        }
    }
    return graph;
}

// The modules that lie on a circle, each with the size of its circle (strongly connected
// components of more than one module).
std::map<std::string, std::size_t> modules_on_circles(
    const std::map<std::string, std::set<std::string>>& graph) {
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> on_stack;
    std::map<std::string, std::size_t> out;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        for (const std::string& w : graph.at(v)) {
            if (!index.contains(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (on_stack.contains(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            component.push_back(w);
        } while (w != v);
        if (component.size() > 1) {
            for (const std::string& m : component) out[m] = component.size();
        }
    };
    for (const auto& [v, _] : graph) {
        if (!index.contains(v)) visit(v);
    }
    return out;
}

}  // namespace

TEST(SourceLayout, TheStorageBackEndsAndTheWorkspaceFilesLieOnNoCircle) {
    const auto graph = module_graph();
    ASSERT_TRUE(graph.contains("stockage/stockage"));
    const auto circles = modules_on_circles(graph);
    for (const char* module : {"stockage/stockage", "stockage/ftp", "stockage/sftp",
                               "stockage/webdav", "stockage/remote_shared", "workspace/prefs",
                               "workspace/workspace_file", "workspace/lang_records"}) {
        ASSERT_TRUE(graph.contains(module)) << module << " is not in the tree";
        EXPECT_FALSE(circles.contains(module))
            << module << " lies on a circle of " << circles.at(module) << " modules";
    }
}

TEST(SourceLayout, TheApplicationObjectsHeaderIncludesOnlyRecordsOfTheShell) {
    std::vector<std::string> shell;
    for (const std::string& header : includes_of(kSrc / "app/mod.hpp")) {
        if (header.starts_with("app/")) shell.push_back(header);
    }
    EXPECT_FALSE(shell.empty());
    for (const std::string& header : shell) {
        EXPECT_TRUE(header.ends_with("_records")) << "mod.hpp includes " << header;
        // A record header declares no function over the App (a callback type naming it is data).
        std::istringstream lines(text_of(kSrc / (header + ".hpp")));
        for (std::string line; std::getline(lines, line);) {
            const bool names_app = std::regex_search(line, std::regex(R"(\bApp\s*&)"));
            const bool comment = std::regex_search(line, std::regex(R"(^\s*//)"));
            EXPECT_FALSE(names_app && !comment && line.find("std::function") == std::string::npos)
                << header << ".hpp: " << line;
        }
    }
}

TEST(SourceLayout, EveryFolderHasItsReadmeAndNoFileIsAFenetre) {
    for (const auto& e : fs::directory_iterator(kSrc)) {
        if (e.is_directory()) {
            EXPECT_TRUE(fs::exists(e.path() / "README.md")) << e.path().filename() << " has none";
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(kSrc)) {
        EXPECT_FALSE(e.path().filename().string().starts_with("fenetre_"))
            << fs::relative(e.path(), kSrc) << ": a window's file is *_window";
    }
}
