// Helpers of the settings-record tests: round trips through both layouts, reading a record from a
// text, and the English texts of the JSON reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/i18n.hpp"
#include "base/json.hpp"
#include "session/record_json.hpp"

namespace records_test {

// Runs the body with the English texts, then restores the language.
struct English {
    English() : saved(LANG.load()) { LANG = 1; }
    ~English() { LANG = saved; }
    std::uint8_t saved;
};

// Writes `value` with `write` in the given layout.
template <class T, class WriteFn>
std::string written(const T& value, WriteFn write, json::Style style) {
    std::string out;
    RecordWriter w(out, style);
    write(w, value);
    return out;
}

// Writes `value` compact and indented: each text reads back to an equal record, and each is laid
// out exactly as the JSON layer writes the same tree.
template <class T, class WriteFn>
void expect_round_trip(const T& value, WriteFn write) {
    for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
        SCOPED_TRACE(style == json::Style::Compact ? "compact" : "indented");
        const std::string text = written(value, write, style);
        auto back = json::from_text<T>(text);
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        EXPECT_EQ(*back, value) << text;
        auto tree = json::parse(text);
        ASSERT_TRUE(tree) << tree.error();
        EXPECT_EQ(json::write(*tree, style), text);
    }
}

// The record read from a text, or its error.
template <class T>
Result<T> read_text(std::string_view text) {
    return json::from_text<T>(text);
}

// The error of reading `text` as T (empty when it read).
template <class T>
std::string read_error(std::string_view text) {
    auto r = json::from_text<T>(text);
    return r ? std::string() : r.error();
}

// The same without the " at line L column C" that ends a text read.
template <class T>
std::string read_error_text(std::string_view text) {
    std::string e = read_error<T>(text);
    const std::size_t at = e.rfind(" at line ");
    if (at != std::string::npos) e.resize(at);
    return e;
}

}  // namespace records_test

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace records_test {

// A fresh folder removed with its contents at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ostrale-prefs-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& p, std::string_view text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

inline std::string file_text(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace records_test
