// Unicode text helpers over UTF-8 strings: white space and trimming, full case mapping (ICU),
// decoding of byte runs (lossy UTF-8, Latin-1, UTF-16), ASCII-case comparisons, line splitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- Code points -----------------------------------------------------------------------------

// Decodes the code point that starts at `pos` and moves `pos` past it. An ill-formed sequence
// gives U+FFFD and moves past its maximal subpart (the longest prefix of a well-formed sequence,
// at least one byte), as from_utf8_lossy replaces it. `pos` must be below s.size().
char32_t decode_utf8(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF give U+FFFD.
void append_utf8(std::string& out, char32_t c);

// The code points of a UTF-8 text, for range-for: `for (char32_t c : CodePoints(s))`.
// Each item also knows where it starts and ends in the text (it.offset(), it.next_offset()).
class CodePoints {
  public:
    class iterator {
      public:
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(std::string_view s, std::size_t pos) : s_(s), pos_(pos) { load(); }
        char32_t operator*() const { return c_; }
        iterator& operator++() {
            pos_ = next_;
            load();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return pos_ == o.pos_; }
        // Byte offset of the current code point, and of the one after it.
        std::size_t offset() const { return pos_; }
        std::size_t next_offset() const { return next_; }

      private:
        void load() {
            next_ = pos_;
            c_ = pos_ < s_.size() ? decode_utf8(s_, next_) : 0;
        }
        std::string_view s_;
        std::size_t pos_ = 0;
        std::size_t next_ = 0;
        char32_t c_ = 0;
    };

    explicit CodePoints(std::string_view s) : s_(s) {}
    iterator begin() const { return iterator(s_, 0); }
    iterator end() const { return iterator(s_, s_.size()); }

  private:
    std::string_view s_;
};

// Number of code points (ill-formed sequences count as their replacements would).
std::size_t char_count(std::string_view s);

// ---- White space and trimming ------------------------------------------------------------------

// True for the characters of the Unicode White_Space property (space, tab, line feed, U+00A0,
// U+2003, U+3000 …). Zero-width space U+200B and the byte-order mark are not white space.
bool is_white_space(char32_t c);

// Unicode classes: the Alphabetic property (letters, and marks such as U+0345 that are part of
// words), and the numeric general categories (decimal digits, letter numbers such as "Ⅻ", other
// numbers such as "²" or "½").
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// The text without leading and trailing Unicode white space (a view into `s`).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// ---- Case ------------------------------------------------------------------------------------

// Full Unicode case mapping, independent of any locale: "ẞ" and "É" lower to "ß" and "é", "İ" to
// "i̇" (i and U+0307), a final capital sigma to "ς"; "ß" upper-cases to "SS".
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// ASCII-only case mapping: bytes A-Z / a-z change, every other byte is kept.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// Comparisons that ignore the case of ASCII letters only (other bytes compare exactly).
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);
bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix);

// ---- Decoding byte runs ------------------------------------------------------------------------

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// True when the bytes are well-formed UTF-8 (no surrogates, nothing above U+10FFFF, no overlong
// forms).
bool is_valid_utf8(std::string_view s);
inline bool is_valid_utf8(std::span<const std::uint8_t> b) { return is_valid_utf8(as_text(b)); }

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD (one per maximal subpart:
// "\xF0\x9F\x98" gives one U+FFFD, "\xC0\x80" two). Valid input comes back unchanged.
std::string from_utf8_lossy(std::string_view s);
inline std::string from_utf8_lossy(std::span<const std::uint8_t> b) {
    return from_utf8_lossy(as_text(b));
}

// ISO-8859-1: each byte is the code point of the same value (0x80-0x9F are the C1 controls).
// Never fails and does not stop at a zero byte.
std::string latin1_to_string(std::span<const std::uint8_t> bytes);
inline std::string latin1_to_string(std::string_view s) { return latin1_to_string(as_bytes(s)); }

// UTF-16 code units to UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_string(std::span<const char16_t> units);
// UTF-16 in little-/big-endian byte order; an odd last byte is ignored.
std::string utf16le_to_string(std::span<const std::uint8_t> bytes);
std::string utf16be_to_string(std::span<const std::uint8_t> bytes);

// ---- Lines -----------------------------------------------------------------------------------

// Splits at each line feed; a carriage return just before it goes with it. A final line feed
// does not start an empty last line: "a\r\nb\n" gives "a", "b"; "" gives no line; "\n" one
// empty line. A carriage return elsewhere stays in its line.
std::vector<std::string_view> split_lines(std::string_view s);

// ---- URLs ------------------------------------------------------------------------------------

// Keeps the bytes A-Z, a-z, 0-9, "-", ".", "_", "~"; every other byte as "%" and two upper-case
// hexadecimal digits.
std::string percent_encode(std::string_view text);
