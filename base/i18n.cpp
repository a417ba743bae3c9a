#include "i18n.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text.hpp"

namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool needs_french(std::string_view text, bool decimal_comma) {
    return !english() && text.find_first_of(decimal_comma ? "-." : "-") != std::string_view::npos;
}

// The text's code points copied byte for byte to `out`, but for the "." between two digits
// (with `decimal_comma`) and the "-" that starts a number.
void french_numbers_append(std::string& out, std::string_view text, bool decimal_comma) {
    if (!needs_french(text, decimal_comma)) {
        out.append(text);
        return;
    }
    const CodePoints cps(text);
    const auto end = cps.end();
    char32_t prev = 0;
    bool has_prev = false;
    for (auto it = cps.begin(); it != end; ++it) {
        const char32_t c = *it;
        // The next two code points (0 past the end).
        auto ahead = it;
        const char32_t next = *++ahead;
        if (decimal_comma && c == '.' && has_prev && is_ascii_digit(prev) &&
            is_ascii_digit(next)) {
            out += ',';
            prev = c;
            continue;
        }
        if (c == '-') {
            const char32_t next2 = *++ahead;
            const bool starts_number =
                is_ascii_digit(next) || (next == '.' && is_ascii_digit(next2));
            const bool continues_word =
                has_prev && (is_alphanumeric(prev) || prev == '-' || prev == '.' || prev == '_');
            if (starts_number && !continues_word) {
                out += "\u2212";
                prev = c;
                has_prev = true;
                continue;
            }
        }
        out.append(text.substr(it.offset(), it.next_offset() - it.offset()));
        prev = c;
        has_prev = true;
    }
}

std::string french_numbers(std::string text, bool decimal_comma) {
    if (!needs_french(text, decimal_comma)) return text;
    std::string out;
    out.reserve(text.size() + 8);
    french_numbers_append(out, text, decimal_comma);
    return out;
}

}  // namespace

std::string french_minus(std::string text) { return french_numbers(std::move(text), true); }

std::string french_minus_sign(std::string text) { return french_numbers(std::move(text), false); }

void french_minus_append(std::string& out, std::string_view text) {
    french_numbers_append(out, text, true);
}

void french_minus_sign_append(std::string& out, std::string_view text) {
    french_numbers_append(out, text, false);
}

void append_french_args(std::string& out, std::string_view tmpl, std::span<const FmtArg> args) {
    thread_local std::string scratch;
    scratch.clear();
    rfmt_append(scratch, tmpl, args);
    // A text that outgrows its storage takes half as much again (each minus sign may take two
    // bytes more): one rewritten every frame with numbers of changing length soon stops growing.
    const std::size_t need = out.size() + scratch.size() + 8;
    if (need > out.capacity()) out.reserve(need + need / 2);
    french_minus_append(out, scratch);
}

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
