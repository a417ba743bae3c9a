/*
 * Decodes, classifies, trims, recases and converts text held as UTF-8 bytes. The scanning
 * functions skip ASCII runs quickly or step with decode_utf8, which turns each ill-formed sequence
 * into U+FFFD and moves on. ICU answers for characters beyond ASCII, while the ASCII-only
 * functions leave other bytes untouched. The UTF-16 converters build their output through
 * append_utf8. Trimming and line splitting return views into the caller's buffer, which must
 * outlive them.
 */
#include "text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <cstring>

#include "bytes.hpp"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_run(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        // Copying into w avoids an unaligned read, since p can point anywhere in a string.
        std::memcpy(&w, p + i, 8);
        // The mask picks the top bit of each of the eight bytes, so byte order doesn't matter.
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    return true;
}

// Length of the ASCII prefix of s, taken eight bytes at a time.
std::size_t ascii_prefix(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        // The block holds a non-ASCII byte somewhere; the byte loop below finds exactly where.
        if (w & 0x8080808080808080ull) break;
    }
    while (i < n && !(static_cast<unsigned char>(p[i]) & 0x80)) ++i;
    return i;
}

// Bytes from 0x80 up fall outside both ranges whether char is signed or not, so multi-byte
// sequences pass through unchanged.
char ascii_lower_byte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ascii_upper_byte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

// Well-formed sequences (Unicode table 3-7): the lead byte fixes the length and the range of the
// second byte; later bytes are 80..BF.
char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // The caller must ensure pos < s.size(), as this read is unchecked. Every path then advances
    // pos by at least one, which is what lets the callers' loops end.
    unsigned char b0 = p[pos];
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        // E0 A0 starts at U+0800, so a lower second byte would be overlong; ED 9F ends at U+D7FF,
        // just before the surrogates.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        // The same limits for four bytes: F0 90 starts at U+10000 and F4 8F ends at U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte or an impossible lead is consumed alone.
        ++pos;
        return kReplacement;
    }
    std::size_t i = pos + 1;
    for (int k = 1; k < len; ++k, ++i) {
        if (i >= n || p[i] < lo || p[i] > hi) {
            // The offending byte is not consumed, so the next call decodes it afresh: E2 82 41
            // gives one U+FFFD for E2 82, then "A".
            pos = i;
            return kReplacement;
        }
        // Each later byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. The narrowed range
        // concerned the second byte only, hence the reset that follows.
        c = (c << 6) | (p[i] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    pos = i;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them here keeps the output
    // well-formed.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 gives C3 A9: the top five bits go in the lead, the low six in the continuation
        // byte.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Counts code points, not bytes or visible characters: "e" followed by a combining accent counts
// two. An ill-formed sequence counts one, matching the single U+FFFD that from_utf8_lossy writes
// for it.
std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t run = ascii_prefix(s.data() + pos, s.size() - pos);
        count += run;
        pos += run;
        if (pos < s.size()) {
            decode_utf8(s, pos);
            ++count;
        }
    }
    return count;
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    // Wider than decimal digits: letter numbers such as "Ⅷ" and other numbers such as "½" count
    // too.
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

std::string_view trim_start(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        // Ill-formed bytes decode to U+FFFD, which is not white space, so trimming stops at them
        // and keeps them.
        if (!is_white_space(decode_utf8(s, next))) break;
        pos = next;
    }
    return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        // Step back to the start of the last code point (at most four bytes).
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = start;
        char32_t c = decode_utf8(s, next);
        // With "a" then a lone A0, the step back reaches "a", whose decoding ends before `end`;
        // the stray byte therefore stays.
        if (next != end) break;  // not one well-formed code point ending here
        if (!is_white_space(c)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string to_lower(std::string_view s) {
    if (is_ascii_run(s.data(), s.size())) return ascii_lower(s);
    std::string out;
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    // ICU functions do nothing when handed an error code already set to a failure, so it must
    // start at zero.
    UErrorCode err = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())),
                              sink, nullptr, err);
    if (U_FAILURE(err)) return std::string(s);
    return out;
}

std::string to_upper(std::string_view s) {
    if (is_ascii_run(s.data(), s.size())) return ascii_upper(s);
    std::string out;
    // Only an estimate, since case mapping can change the length: "ŉ" takes two bytes and its
    // upper case three.
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode err = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())),
                              sink, nullptr, err);
    // When ICU fails, the text comes back unchanged rather than partly converted.
    if (U_FAILURE(err)) return std::string(s);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower_byte(c);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper_byte(c);
    return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower_byte(a[i]) != ascii_lower_byte(b[i])) return false;
    return true;
}

bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && eq_ignore_ascii_case(s.substr(0, prefix.size()), prefix);
}

bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix) {
    // The size test must come first: the subtraction below would wrap around for a suffix longer
    // than s.
    return s.size() >= suffix.size() &&
           eq_ignore_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        pos += ascii_prefix(s.data() + pos, s.size() - pos);
        if (pos >= s.size()) break;
        std::size_t start = pos;
        // A broken sequence led by EF stops after at most two bytes, so three bytes with that lead
        // prove a real U+FFFD. The length alone would not do: a truncated F0 90 80 also consumes
        // three.
        if (decode_utf8(s, pos) == kReplacement) {
            // U+FFFD itself is well-formed (EF BF BD); anything else decoding to it is not.
            if (pos - start != 3 || static_cast<unsigned char>(s[start]) != 0xEF) return false;
        }
    }
    return true;
}

std::string from_utf8_lossy(std::string_view s) {
    std::string out;
    // A starting size only: a stray byte grows to the three bytes of U+FFFD.
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t run = ascii_prefix(s.data() + pos, s.size() - pos);
        out.append(s.data() + pos, run);
        pos += run;
        if (pos >= s.size()) break;
        std::size_t start = pos;
        char32_t c = decode_utf8(s, pos);
        if (c == kReplacement &&
            !(pos - start == 3 && static_cast<unsigned char>(s[start]) == 0xEF))
            append_utf8(out, kReplacement);
        else
            out.append(s.data() + start, pos - start);
    }
    return out;
}

std::string latin1_to_string(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            // Latin-1 bytes equal their code points, so two bytes suffice: E9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string utf16_to_string(std::span<const char16_t> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Without a low surrogate next, only the high one is replaced, and the following unit
            // is handled on its own turn.
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                char32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                append_utf8(out, c);
                ++i;
                continue;
            }
            append_utf8(out, kReplacement);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

namespace {
std::string utf16_bytes_to_string(std::span<const std::uint8_t> bytes, bool big) {
    // The division rounds down, so an odd last byte gets no unit.
    std::vector<char16_t> units(bytes.size() / 2);
    if (big)
        decode_be<char16_t>(bytes, units);
    else
        decode_le<char16_t>(bytes, units);
    return utf16_to_string(units);
}
}  // namespace

std::string utf16le_to_string(std::span<const std::uint8_t> bytes) {
    return utf16_bytes_to_string(bytes, false);
}

std::string utf16be_to_string(std::span<const std::uint8_t> bytes) {
    return utf16_bytes_to_string(bytes, true);
}

// "a\r\n\nb" gives "a", "" and "b". A final "\n" adds no empty line, and an empty text has no
// lines.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t lf = s.find('\n', start);
        if (lf == std::string_view::npos) {
            // A last line without "\n" is taken as it stands, keeping a trailing "\r".
            lines.push_back(s.substr(start));
            break;
        }
        std::size_t end = lf;
        // The first test keeps an empty line from looking at the byte before its own start.
        if (end > start && s[end - 1] == '\r') --end;
        lines.push_back(s.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that the shift below yields an index from 0 to 15 for bytes above 0x7F.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out += ch;
        } else {
            // Works per byte, so "é" becomes "%C3%A9". "/" and "%" are encoded as well, so a whole
            // path loses its separators and encoding twice changes the text again.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
