// Parsing and formatting of typed numbers.
#include "plots/number_field.hpp"

#include <cmath>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"

// Rewrites the trimmed text into the form parse_f64 is given, so a typed "−1,5" is parsed as
// "-1.5".
std::optional<double> parse_field_number(std::string_view text) {
    const std::string_view trimmed = trim(text);
    std::string s;
    s.reserve(trimmed.size());
    constexpr std::string_view kMinus = "\u2212";
    for (std::size_t i = 0; i < trimmed.size();) {
        // U+2212 takes three bytes in UTF-8, so the index must skip the whole sequence, not one
        // char.
        if (trimmed.substr(i, kMinus.size()) == kMinus) {
            s += '-';
            i += kMinus.size();
            continue;
        }
        s += trimmed[i] == ',' ? '.' : trimmed[i];
        ++i;
    }
    const std::optional<double> v = parse_f64(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::string format_field_number(double value) {
    if (!std::isfinite(value)) return "0";
    std::string s = fmt::format("{:.6f}", value);
    // The zeros stop at the point, which goes last: "100.000000" gives "100", "2.500000" gives
    // "2.5".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-") return "0";
    return s;
}

// The suffix is appended after the minus conversion, so its own characters stay as given.
std::string drag_field_text(std::string formatted, std::string_view suffix) {
    std::string out = french_minus(std::move(formatted));
    out.append(suffix);
    return out;
}

// Empty result means nothing to commit: either no finite number, or exactly the value already
// bound.
std::optional<double> commit_field_text(std::string_view text, double bound) {
    const std::optional<double> v = parse_field_number(text);
    if (!v || *v == bound) return std::nullopt;
    return v;
}
