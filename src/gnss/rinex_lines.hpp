// Line and fixed-column helpers shared by the RINEX readers: every slice is bounds-checked, so a
// short or damaged line gives an empty (or absent) field, never a read past its end.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace rinex_lines {

// The lines of a text one at a time: split at line feeds, a carriage return before the line feed
// removed; a final line feed does not start an empty line.
class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next() {
        if (pos_ >= text_.size()) return std::nullopt;
        const std::size_t lf = text_.find('\n', pos_);
        const std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
        std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }
    // Passes over up to n lines.
    void skip(std::size_t n) {
        for (std::size_t k = 0; k < n && next(); ++k) {
        }
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Surrounding white space removed (ASCII quickly, Unicode when a non-ASCII byte is at an edge).
inline std::string_view blank_trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 ||
                       static_cast<unsigned char>(s.back()) >= 0x80))
        return trim(s);
    return s;
}

// Columns [from, to) of the line, shorter when the line ends sooner, empty past its end.
inline std::string_view cols(std::string_view line, std::size_t from, std::size_t to) {
    if (from >= line.size() || to <= from) return {};
    return line.substr(from, to - from);
}

// Columns [from, to) only when they lie wholly inside the line.
inline std::optional<std::string_view> cols_whole(std::string_view line, std::size_t from,
                                                  std::size_t to) {
    if (to > line.size() || to < from) return std::nullopt;
    return line.substr(from, to - from);
}

// Columns [from, end of line).
inline std::string_view cols_from(std::string_view line, std::size_t from) {
    return from >= line.size() ? std::string_view() : line.substr(from);
}

// The header label: column 60 to the end of the line, trimmed (empty on lines of 60 or fewer).
inline std::string_view label(std::string_view line) { return blank_trim(cols_from(line, 60)); }

// Calls fn(token) for each white-space separated token of the text.
template <class F>
void for_each_token(std::string_view s, F&& fn) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !space(s[i])) ++i;
        if (i > start) fn(s.substr(start, i - start));
    }
}

// The white-space separated tokens of the text, in order.
inline std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    for_each_token(s, [&](std::string_view t) { out.push_back(t); });
    return out;
}

}  // namespace rinex_lines
