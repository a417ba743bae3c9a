// The language byte and the bilingual text rules: every user-visible text is a French/English
// pair chosen where it is built; French numbers take a decimal comma and the minus sign U+2212.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "numbers.hpp"

// Process-wide language: 1 is English, every other value French (0 is written for French).
// Written on the UI thread only; readers anywhere.
inline std::atomic<std::uint8_t> LANG{0};

inline bool english() { return LANG.load(std::memory_order_relaxed) == 1; }

// Picks the text of the current language.
inline std::string_view tr(std::string_view fr, std::string_view en) { return english() ? en : fr; }

// Picks the template of the current language and fills its placeholders, written in Rust's
// notation ("{}", "{:.3}", "{:+.1}" …; see rfmt in numbers.hpp).
template <class... Args>
std::string trf(std::string_view fr, std::string_view en, Args&&... args) {
    return rfmt(tr(fr, en), args...);
}

// French number typography, applied to a finished text; unchanged in English.
// A "." between two ASCII digits becomes ","; a "-" that starts a number (a digit, or "." and a
// digit, follows) and does not continue a word (after a letter, digit, "-", "." or "_") becomes
// U+2212. "Letter" and "digit" there mean any Unicode alphabetic or numeric character.
std::string french_minus(std::string text);
// The minus half of french_minus: only the "-" that starts a number becomes U+2212, decimal
// points stay points (for the composed lines whose numbers keep the point in both languages).
std::string french_minus_sign(std::string text);
// The same rules on `text`, appended to `out` (which must not hold `text`): nothing is allocated
// once `out` has room for it, so texts made again every frame can live in kept storage.
void french_minus_append(std::string& out, std::string_view text);
void french_minus_sign_append(std::string& out, std::string_view text);
// rfmt(tmpl, args…) through french_minus, appended to `out`. The template is filled in a scratch
// text the calling thread keeps: neither allocates once they have held a text that long.
void append_french_args(std::string& out, std::string_view tmpl, std::span<const FmtArg> args);
template <class... Args>
void append_french(std::string& out, std::string_view tmpl, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        append_french_args(out, tmpl, {});
    } else {
        const FmtArg list[] = {FmtArg(args)...};
        append_french_args(out, tmpl, list);
    }
}
// `value` with `decimals` fixed decimals; every "-" written U+2212 in both languages and, in
// French, the decimal point written as a comma.
std::string format_number(int decimals, bool is_english, double value);
