#include "i18n.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text.hpp"

namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::string french_numbers(std::string text, bool decimal_comma) {
    if (english()) return text;
    if (text.find_first_of(decimal_comma ? "-." : "-") == std::string::npos) return text;

    // Code points with where they start, so unchanged ones are copied byte for byte.
    struct Item {
        char32_t c;
        std::size_t begin, end;
    };
    std::vector<Item> items;
    items.reserve(text.size());
    CodePoints cps(text);
    for (auto it = cps.begin(); it != cps.end(); ++it)
        items.push_back({*it, it.offset(), it.next_offset()});

    std::string out;
    out.reserve(text.size() + 8);
    const std::size_t n = items.size();
    for (std::size_t j = 0; j < n; ++j) {
        const char32_t c = items[j].c;
        const char32_t prev = j > 0 ? items[j - 1].c : 0;
        const char32_t next = j + 1 < n ? items[j + 1].c : 0;
        const char32_t next2 = j + 2 < n ? items[j + 2].c : 0;
        const bool has_prev = j > 0;
        if (decimal_comma && c == '.' && has_prev && is_ascii_digit(prev) &&
            is_ascii_digit(next)) {
            out += ',';
            continue;
        }
        if (c == '-') {
            const bool starts_number =
                is_ascii_digit(next) || (next == '.' && is_ascii_digit(next2));
            const bool continues_word =
                has_prev && (is_alphanumeric(prev) || prev == '-' || prev == '.' || prev == '_');
            if (starts_number && !continues_word) {
                out += "\u2212";
                continue;
            }
        }
        out.append(text, items[j].begin, items[j].end - items[j].begin);
    }
    return out;
}

}  // namespace

std::string french_minus(std::string text) { return french_numbers(std::move(text), true); }

std::string french_minus_sign(std::string text) { return french_numbers(std::move(text), false); }

std::string format_number(int decimals, bool is_english, double value) {
    std::string text = fmt::format("{:.{}f}", value, std::max(decimals, 0));
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '-')
            out += "\xE2\x88\x92";  // U+2212
        else if (c == '.' && !is_english)
            out += ',';
        else
            out += c;
    }
    return out;
}
