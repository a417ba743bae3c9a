// Column files: text decoding, the cell readers, the line-by-line parse of a whole file, the time
// base and the session built from it, and the start date of a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "base/budget.hpp"
#include "base/bytes.hpp"
#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "formats/import_colonnes.hpp"
#include "session/session.hpp"
#include "base/paths.hpp"

namespace fs = std::filesystem;

// ---- Text reading --------------------------------------------------------------------------

namespace {

constexpr std::size_t kReadBuffer = 1'048'576;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

Failure read_failure(int err) {
    return fail(trf("Lecture impossible : {}", "Cannot read file: {}", system_error_text(err)));
}

// Appends up to `room` bytes; returns the count (0 at the end of the file) or -errno.
long read_some(int fd, char* dst, std::size_t room) {
    for (;;) {
        const ssize_t n = ::read(fd, dst, room);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -static_cast<long>(errno);
    }
}

bool is_ascii(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    std::uint64_t acc = 0;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        acc |= w;
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        acc |= static_cast<unsigned char>(*p);
        ++p;
        --n;
    }
    return (acc & 0x8080808080808080ull) == 0;
}

// The first bytes of a file that tell a text file from a binary one.
constexpr std::size_t kSniffBytes = 8192;

// Whether the first bytes of a file are text: no NUL byte, and at most half of them control
// characters other than tab and the line ends. Bytes from 0x80 on are the characters of UTF-8
// or of a one-byte code page.
bool looks_like_text(std::string_view head) {
    if (!head.empty() && std::memchr(head.data(), '\0', head.size()) != nullptr) return false;
    std::size_t control = 0;
    for (const char ch : head) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7F) ++control;
    }
    return 2 * control <= head.size();
}

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// One line of 8-bit text as handed out: its line end dropped, taken as UTF-8 when it is valid
// UTF-8, else as Latin-1 (converted into `latin1`).
std::string_view decode_text_line(std::string_view raw, std::string& latin1) {
    const std::string_view line = strip_line_end(raw);
    if (is_ascii(line) || is_valid_utf8(line)) return line;
    latin1 = latin1_to_string(line);
    return latin1;
}

// How a file starts: a UTF-16 byte-order mark, or 8-bit text after an optional UTF-8 one.
enum class TextStart : std::uint8_t { Utf16Le, Utf16Be, Binary, Text };
// From the first bytes (at least kSniffBytes of them unless the file is shorter); `skip` is set
// to the bytes of the mark.
TextStart text_start(std::string_view head, std::size_t& skip) {
    skip = 0;
    const auto b0 = !head.empty() ? static_cast<unsigned char>(head[0]) : 0;
    const auto b1 = head.size() > 1 ? static_cast<unsigned char>(head[1]) : 0;
    if (head.size() >= 2 && b0 == 0xFF && b1 == 0xFE) {
        skip = 2;
        return TextStart::Utf16Le;
    }
    if (head.size() >= 2 && b0 == 0xFE && b1 == 0xFF) {
        skip = 2;
        return TextStart::Utf16Be;
    }
    if (!looks_like_text(head.substr(0, kSniffBytes))) return TextStart::Binary;
    if (head.size() >= 3 && b0 == 0xEF && b1 == 0xBB && static_cast<unsigned char>(head[2]) == 0xBF)
        skip = 3;
    return TextStart::Text;
}

Failure binary_failure() {
    return fail(std::string(tr("Fichier binaire : ce n'est pas un fichier texte en colonnes.",
                               "Binary file: this is not a column text file.")));
}

// Lines handed out so far and the limit: the callbacks below stop the reading through it.
struct LineSink {
    const std::function<bool(std::size_t, std::string_view)>& on_line;
    std::optional<std::size_t> limit;
    std::size_t count = 0;

    bool full() const { return limit && count >= *limit; }
    // Hands one line out; false when reading must stop.
    bool emit(std::string_view line) {
        if (full()) return false;
        const bool go_on = on_line(count, line);
        ++count;
        return go_on && !full();
    }
};

// UTF-16 in either byte order, decoded as it arrives.
class Utf16Lines {
  public:
    Utf16Lines(bool big_endian, LineSink& sink) : big_(big_endian), sink_(sink) {}

    // Takes the next bytes; false when reading must stop.
    bool feed(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!have_odd_) {
                odd_ = static_cast<unsigned char>(p[i]);
                have_odd_ = true;
                continue;
            }
            const std::uint8_t pair[2] = {odd_, static_cast<std::uint8_t>(p[i])};
            have_odd_ = false;
            const char16_t u = big_ ? load_be<char16_t>(pair) : load_le<char16_t>(pair);
            if (!unit(u)) return false;
        }
        return true;
    }

    // End of the file: the last line, if any (an odd last byte is ignored).
    bool finish() {
        if (high_) {
            append_utf8(line_, 0xFFFD);
            high_ = 0;
        }
        if (!line_.empty()) return emit();
        return true;
    }

  private:
    bool unit(char16_t u) {
        if (high_) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                append_utf8(line_, 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (u - 0xDC00));
                high_ = 0;
                return true;
            }
            append_utf8(line_, 0xFFFD);
            high_ = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
            return true;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(line_, 0xFFFD);
            return true;
        }
        if (u == u'\n') return emit();
        if (u < 0x80) {
            line_.push_back(static_cast<char>(u));
        } else {
            append_utf8(line_, u);
        }
        return true;
    }

    bool emit() {
        const bool go_on = sink_.emit(strip_line_end(line_));
        line_.clear();
        return go_on;
    }

    bool big_;
    LineSink& sink_;
    std::string line_;
    char16_t high_ = 0;
    unsigned char odd_ = 0;
    bool have_odd_ = false;
};

}  // namespace

Result<void> for_each_text_line(const fs::path& path, std::optional<std::size_t> line_limit,
                                const std::function<bool(std::size_t, std::string_view)>& on_line) {
    int raw;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        return fail(
            trf("Ouverture impossible : {}", "Cannot open file: {}", system_error_text(errno)));
    }
    FileDescriptor fd(raw);
    LineSink sink{on_line, line_limit};
    if (sink.full()) return ok();

    std::vector<char> buf(kReadBuffer);
    std::size_t end = 0;
    bool eof = false;
    // The first fill: enough bytes to see a byte-order mark and to tell text from binary.
    while (end < kSniffBytes && !eof) {
        const long n = read_some(fd.get(), buf.data() + end, buf.size() - end);
        if (n < 0) return read_failure(static_cast<int>(-n));
        if (n == 0) eof = true;
        end += static_cast<std::size_t>(n);
    }

    std::size_t start = 0;
    const TextStart kind = text_start(std::string_view(buf.data(), end), start);
    if (kind == TextStart::Utf16Le || kind == TextStart::Utf16Be) {
        Utf16Lines lines(kind == TextStart::Utf16Be, sink);
        if (!lines.feed(buf.data() + start, end - start)) return ok();
        while (!eof) {
            const long n = read_some(fd.get(), buf.data(), buf.size());
            if (n < 0) return read_failure(static_cast<int>(-n));
            if (n == 0) break;
            if (!lines.feed(buf.data(), static_cast<std::size_t>(n))) return ok();
        }
        lines.finish();
        return ok();
    }
    if (kind == TextStart::Binary) return binary_failure();
    std::string latin1;
    const auto emit = [&](std::string_view raw) {
        return sink.emit(decode_text_line(raw, latin1));
    };
    for (;;) {
        const char* base = buf.data();
        const void* nl = std::memchr(base + start, '\n', end - start);
        if (nl != nullptr) {
            const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
            if (!emit(std::string_view(base + start, stop - start))) return ok();
            start = stop + 1;
            continue;
        }
        if (eof) {
            if (start < end) emit(std::string_view(base + start, end - start));
            return ok();
        }
        // Keep the unfinished line at the front and read more after it.
        if (start > 0) {
            std::memmove(buf.data(), buf.data() + start, end - start);
            end -= start;
            start = 0;
        }
        if (end == buf.size()) buf.resize(buf.size() * 2);
        const long n = read_some(fd.get(), buf.data() + end, buf.size() - end);
        if (n < 0) return read_failure(static_cast<int>(-n));
        if (n == 0) eof = true;
        end += static_cast<std::size_t>(n);
    }
}

Result<std::vector<std::string>> read_text_file(const fs::path& path, std::size_t line_limit) {
    std::vector<std::string> lines;
    auto done = for_each_text_line(path, line_limit, [&](std::size_t, std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    if (!done) return fail(done.error());
    return lines;
}

// ---- Cell readers --------------------------------------------------------------------------

namespace {

bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// trim() with a shortcut for the usual cell that starts and ends with a visible ASCII character.
std::string_view trim_cell(std::string_view s) {
    if (s.empty()) return s;
    const auto f = static_cast<unsigned char>(s.front());
    const auto b = static_cast<unsigned char>(s.back());
    if (f < 0x80 && b < 0x80 && !ascii_space(f) && !ascii_space(b)) return s;
    return trim(s);
}

char separator_char(Separateur s) {
    switch (s) {
        case Separateur::Tabulation:
            return '\t';
        case Separateur::PointVirgule:
            return ';';
        case Separateur::Virgule:
            return ',';
        case Separateur::Espace:
            break;
    }
    return ' ';
}

// The position of the quote closing a quoted field that opens at `open`, or npos. A doubled
// quote does not close.
std::size_t closing_quote(std::string_view line, std::size_t open) {
    std::size_t i = open + 1;
    for (;;) {
        i = line.find('"', i);
        if (i == std::string_view::npos) return i;
        if (i + 1 < line.size() && line[i + 1] == '"') {
            i += 2;
            continue;
        }
        return i;
    }
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void split_fields_into(std::string_view line, Separateur separator,
                       std::vector<std::string_view>& out) {
    out.clear();
    const std::size_t n = line.size();
    if (separator == Separateur::Espace) {
        std::size_t i = 0;
        for (;;) {
            while (i < n && is_blank_char(line[i])) ++i;
            if (i >= n) return;
            if (line[i] == '"') {
                const std::size_t close = closing_quote(line, i);
                if (close == std::string_view::npos) {
                    out.push_back(trim(line.substr(i + 1)));
                    return;
                }
                out.push_back(trim(line.substr(i + 1, close - i - 1)));
                i = close + 1;
                while (i < n && !is_blank_char(line[i])) ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < n && !is_blank_char(line[i])) ++i;
            out.push_back(line.substr(start, i - start));
        }
    }

    const char sep = separator_char(separator);
    const char* p = line.data();
    std::size_t pos = 0;
    for (;;) {
        std::size_t first = pos;
        while (first < n && p[first] == ' ') ++first;
        if (first < n && p[first] == '"') {
            const std::size_t close = closing_quote(line, first);
            if (close == std::string_view::npos) {
                out.push_back(trim(line.substr(first + 1)));
                return;
            }
            out.push_back(trim(line.substr(first + 1, close - first - 1)));
            const std::size_t next = line.find(sep, close + 1);
            if (next == std::string_view::npos) return;
            pos = next + 1;
            continue;
        }
        std::size_t stop = first;
        while (stop < n && p[stop] != sep) ++stop;
        out.push_back(trim_cell(std::string_view(p + pos, stop - pos)));
        if (stop >= n) return;
        pos = stop + 1;
    }
}

std::vector<std::string_view> split_fields(std::string_view line, Separateur separator) {
    std::vector<std::string_view> out;
    split_fields_into(line, separator, out);
    return out;
}

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Plain decimals of at most 15 digits: the integer of the digits divided by a power of ten,
// both exact doubles, so the one rounding of the division gives the correctly rounded value.
// None when the text is of another form (the general reader decides then).
std::optional<double> fast_decimal(std::string_view s, bool comma_too) {
    const char* p = s.data();
    const char* e = p + s.size();
    bool negative = false;
    if (p < e && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int frac = -1;  // digits after the mark; -1 before any mark
    for (; p < e; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d <= 9) {
            mantissa = mantissa * 10 + d;
            ++digits;
            if (frac >= 0) ++frac;
            continue;
        }
        if ((*p == '.' || (comma_too && *p == ',')) && frac < 0) {
            frac = 0;
            continue;
        }
        return std::nullopt;
    }
    if (digits == 0 || digits > 15) return std::nullopt;
    double v = static_cast<double>(mantissa);
    if (frac > 0) v /= kPow10[frac];
    return negative ? -v : v;
}

}  // namespace

std::optional<double> parse_number(std::string_view text, Decimale decimal) {
    const bool comma = decimal == Decimale::Virgule;
    if (auto v = fast_decimal(text, comma)) return v;
    if (comma && text.find(',') != std::string_view::npos) {
        std::string dotted(text);
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        return parse_f64(dotted);
    }
    return parse_f64(text);
}

// ---- Timestamps ----------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, kTimestampFormats> kTimestampPatterns{
    "%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S%.f", "%Y/%m/%d %H:%M:%S%.f",
    "%d/%m/%Y %H:%M:%S%.f", "%d.%m.%Y %H:%M:%S%.f", "%d-%m-%Y %H:%M:%S%.f",
    "%Y-%m-%d %H:%M",       "%d/%m/%Y %H:%M",       "%H:%M:%S%.f",
};

// Skips white space (Unicode) from `pos`.
void skip_white(std::string_view s, std::size_t& pos) {
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
            if (!ascii_space(c)) return;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!is_white_space(decode_utf8(s, next))) return;
        pos = next;
    }
}

// Reads 1..max_digits digits.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t max_digits, std::int64_t& v) {
    std::size_t count = 0;
    v = 0;
    while (pos < s.size() && count < max_digits && s[pos] >= '0' && s[pos] <= '9') {
        if (v < 1'000'000'000'000'000) v = v * 10 + (s[pos] - '0');
        ++pos;
        ++count;
    }
    return count > 0;
}

struct TimeFields {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;  // fraction of the second
};

// Reads the whole text with one pattern. Numbers may follow white space; a space of the
// pattern matches any white space, none included; "%.f" is an optional "." with digits.
bool match_pattern(std::string_view s, std::string_view pattern, TimeFields& f) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        const char c = pattern[k];
        if (c == ' ') {
            skip_white(s, pos);
            continue;
        }
        if (c != '%') {
            if (pos >= s.size() || s[pos] != c) return false;
            ++pos;
            continue;
        }
        const char d = pattern[++k];
        if (d == '.') {
            ++k;  // the 'f' of "%.f"
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                std::size_t count = 0;
                std::int64_t micros = 0;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    if (count < 6) micros = micros * 10 + (s[pos] - '0');
                    ++count;
                    ++pos;
                }
                if (count == 0) return false;
                for (std::size_t i = count; i < 6; ++i) micros *= 10;
                f.micros = micros;
            }
            continue;
        }
        skip_white(s, pos);
        std::int64_t v = 0;
        if (d == 'Y') {
            if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) {
                const bool negative = s[pos] == '-';
                ++pos;
                if (!read_digits(s, pos, std::string_view::npos, v)) return false;
                if (negative) v = -v;
            } else if (!read_digits(s, pos, 4, v)) {
                return false;
            }
            f.year = v;
            continue;
        }
        if (!read_digits(s, pos, 2, v)) return false;
        switch (d) {
            case 'm':
                f.month = v;
                break;
            case 'd':
                f.day = v;
                break;
            case 'H':
                f.hour = v;
                break;
            case 'M':
                f.minute = v;
                break;
            case 'S':
                f.second = v;
                break;
            default:
                return false;
        }
    }
    return pos == s.size();
}

std::optional<ParsedTime> try_format(std::string_view s, std::uint8_t index) {
    TimeFields f;
    if (!match_pattern(s, kTimestampPatterns[index], f)) return std::nullopt;
    if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
    const std::int64_t in_day = ((f.hour * 60 + f.minute) * 60 + f.second) * 1'000'000 + f.micros;
    if (index == 8) return ParsedTime{ParsedTime::Kind::TimeOfDay, in_day};
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) return std::nullopt;
    if (!is_valid_date(f.year, static_cast<int>(f.month), static_cast<int>(f.day))) {
        return std::nullopt;
    }
    const std::int64_t days =
        days_from_civil(f.year, static_cast<int>(f.month), static_cast<int>(f.day));
    return ParsedTime{ParsedTime::Kind::DateTime, days * 86'400'000'000 + in_day};
}

}  // namespace

std::optional<ParsedTime> parse_timestamp(std::string_view text, std::uint8_t& hint) {
    while (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
    if (text.find(':') == std::string_view::npos) return std::nullopt;
    std::string dotted;
    if (text.find(',') != std::string_view::npos) {
        dotted.assign(text);
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        text = dotted;
    }
    if (hint < kTimestampFormats) {
        if (auto t = try_format(text, hint)) return t;
    }
    for (std::uint8_t i = 0; i < kTimestampFormats; ++i) {
        if (i == hint) continue;
        if (auto t = try_format(text, i)) {
            hint = i;
            return t;
        }
    }
    return std::nullopt;
}

// ---- Parsing a whole file -----------------------------------------------------------------

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kDayMicros = 86'400'000'000;
constexpr std::int64_t kHalfDayMicros = 43'200'000'000;

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One column while a file is parsed.
struct ColumnAccumulator {
    std::vector<double> values;  // one per data row; NaN for empty, missing and text cells
    // A piece of a file parsed on its own writes its rows straight into the file's column,
    // from `slot_begin` on, instead of into `values`.
    double* slot_begin = nullptr;
    double* slot = nullptr;
    std::vector<std::string> texts;  // distinct text cells, in order of first appearance
    std::optional<std::vector<std::int32_t>> text_index;  // per row, -1 when not text
    std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> index_of;
    std::size_t numeric = 0;  // cells read as numbers, date-times or times of day
    std::size_t text_cells = 0;
    std::size_t timestamp_cells = 0;  // cells read as date-times or times of day
    std::uint8_t hint = 0;

    // The index of a text, added when new; none when the list is full.
    std::optional<std::int32_t> intern(std::string_view text) {
        if (auto it = index_of.find(text); it != index_of.end()) return it->second;
        if (texts.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            return std::nullopt;
        }
        const auto i = static_cast<std::int32_t>(texts.size());
        texts.emplace_back(text);
        index_of.emplace(texts.back(), i);
        return i;
    }

    // Rows read so far.
    std::size_t count() const {
        return slot_begin ? static_cast<std::size_t>(slot - slot_begin) : values.size();
    }

    [[gnu::always_inline]] void put(double v) {
        if (slot_begin) {
            *slot++ = v;
        } else {
            values.push_back(v);
        }
    }

    // A cell read as a number by the caller (on the quick path of every cell: kept inline).
    [[gnu::always_inline]] void add_number(double v) {
        put(v);
        if (text_index) text_index->push_back(-1);
        ++numeric;
    }

    void add_missing() {
        put(kNaN);
        if (text_index) text_index->push_back(-1);
    }

    void add(std::string_view cell, Decimale decimal) {
        if (cell.empty()) return add_missing();
        if (auto v = parse_number(cell, decimal)) return add_number(*v);
        if (auto t = parse_timestamp(cell, hint)) {
            std::int64_t m = t->micros % kDayMicros;
            if (m < 0) m += kDayMicros;
            add_number(static_cast<double>(m) / 1e6);
            ++timestamp_cells;
            return;
        }
        if (auto i = intern(cell)) {
            if (!text_index) text_index.emplace(count(), -1);
            text_index->push_back(*i);
            put(kNaN);
            ++text_cells;
            return;
        }
        add_missing();
    }

    // The channel values and, for a column of mostly text cells, its value labels.
    std::pair<std::vector<double>, std::optional<std::vector<std::string>>> finish() {
        std::vector<double> v = std::move(values);
        if (!text_index || text_cells <= numeric) return {std::move(v), std::nullopt};
        const std::vector<std::int32_t>& idx = *text_index;
        for (std::size_t r = 0; r < v.size(); ++r) {
            if (idx[r] >= 0) {
                v[r] = idx[r];
            } else if (std::isfinite(v[r])) {
                const auto i = intern(format_f64(v[r]));
                v[r] = i ? static_cast<double>(*i) : kNaN;
            } else {
                v[r] = kNaN;
            }
        }
        return {std::move(v), std::move(texts)};
    }
};

bool blank(std::string_view line) {
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) return trim(line).empty();
        if (u != ' ' && (u < '\t' || u > '\r')) return false;
    }
    return true;
}

std::vector<std::string> owned(const std::vector<std::string_view>& fields) {
    return {fields.begin(), fields.end()};
}

// Microseconds of a finite number of a time unit, rounded half away from zero; none out of the
// 64-bit range.
std::optional<std::int64_t> to_micros(double v, std::int64_t factor) {
    if (!std::isfinite(v)) return std::nullopt;
    const double us = std::round(v * static_cast<double>(factor));
    if (!(us >= -9.2233720368547758e18 && us < 9.2233720368547758e18)) return std::nullopt;
    return static_cast<std::int64_t>(us);
}

// (b - a) / 1e6 without overflowing the difference.
double seconds_between(std::int64_t a, std::int64_t b) {
    return static_cast<double>(static_cast<__int128>(b) - a) / 1e6;
}

std::string_view strip_brackets(std::string_view s) {
    const auto bracket = [](char c) { return c == '[' || c == ']' || c == '(' || c == ')'; };
    while (!s.empty() && bracket(s.front())) s.remove_prefix(1);
    while (!s.empty() && bracket(s.back())) s.remove_suffix(1);
    return s;
}

// True when the line can take the quick path: ASCII only (so trimming is ASCII) and no double
// quote (so each field runs to the next separator).
bool plain_ascii(std::string_view line) {
    const char* p = line.data();
    std::size_t n = line.size();
    std::uint64_t high = 0, quotes = 0;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kQuote = kOnes * '"';
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        high |= w;
        const std::uint64_t x = w ^ kQuote;  // a zero byte where a quote was
        quotes |= (x - kOnes) & ~x;
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p) {
        high |= static_cast<unsigned char>(*p);
        if (*p == '"') return false;
    }
    return (high & 0x8080808080808080ull) == 0 && (quotes & 0x8080808080808080ull) == 0;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && ascii_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && ascii_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

struct ColumnParse::State {
    ReglagesColonnes settings;
    std::optional<std::size_t> column_count;  // fixed by the first data row
    std::vector<std::string> names;
    std::vector<std::string> units;
    std::vector<ColumnAccumulator> columns;
    std::vector<std::optional<std::int64_t>> times;  // one per data row
    std::uint8_t time_hint = 0;
    bool date_time = false;  // a date-time was read in the time column
    std::optional<std::int64_t> previous_time_of_day;
    std::int64_t day_offset = 0;
    std::vector<std::string_view> fields;  // scratch
    std::size_t rows = 0;
    std::size_t expected_rows = 0;
    std::uint64_t expected_bytes = 0;
    // The sample budget: bytes of the lines read so far, and what the rows kept take in memory
    // (a value per column and a time per row, short rows padded to the full width).
    std::uint64_t input_bytes = 0;
    std::uint64_t decoded_bytes = 0;
    bool over_budget = false;

    // Set on a state that parses one piece of a file on its own (see import_column_bytes). Its
    // rows go straight into the file's columns and times, at the piece's place, which has room
    // for as many rows as the piece has lines. Whether a row fits the budget depends on the rows
    // and bytes before the piece, known only once the pieces are joined: the piece keeps the
    // largest (rows + 1) × row bytes − 32 × input bytes over its rows for that check, and stops
    // early only once the pieces together pass the budget of the whole file.
    struct Piece {
        std::atomic<std::uint64_t>* decoded_all = nullptr;
        std::uint64_t bound = 0;
        __int128 worst = std::numeric_limits<std::int64_t>::min();
        std::optional<std::int64_t>* time_slot = nullptr;
        std::size_t room = 0;  // rows the piece's place holds
    };
    std::optional<Piece> piece;
    // Times of day: the first one read, and per row (pieces only) whether its time is one, so
    // that the days passed before the piece can be added once they are known.
    std::optional<std::int64_t> first_time_of_day;
    bool row_time_of_day = false;
    std::vector<bool> time_of_day_rows;

    std::uint64_t row_bytes() const {
        return saturating_add(sample_bytes_of(*column_count, kValueBytes), kSampleBytes);
    }

    // Counts one more row against the budget; false (and the parse refused) past it.
    bool admit_row() {
        const std::uint64_t bytes = row_bytes();
        if (piece) {
            if (rows >= piece->room) {  // more rows than lines: never, but never past the room
                over_budget = true;
                return false;
            }
            const __int128 margin = static_cast<__int128>(rows + 1) * bytes -
                                    static_cast<__int128>(input_bytes) * kSampleBytesPerInputByte;
            piece->worst = std::max(piece->worst, margin);
            const std::uint64_t all = piece->decoded_all->fetch_add(bytes) + bytes;
            if (over_budget || all > piece->bound) {
                over_budget = true;
                return false;
            }
            decoded_bytes += bytes;
            return true;
        }
        const std::uint64_t total = saturating_add(decoded_bytes, bytes);
        if (over_budget || !within_sample_budget(total, input_bytes)) {
            over_budget = true;
            return false;
        }
        decoded_bytes = total;
        return true;
    }

    void push_time(std::optional<std::int64_t> t) {
        if (piece) {
            *piece->time_slot++ = t;
            if (settings.nature_temps == NatureTemps::Horodatage)
                time_of_day_rows.push_back(row_time_of_day);
        } else {
            times.push_back(t);
        }
        row_time_of_day = false;
    }

    std::optional<std::int64_t> row_time(std::string_view cell) {
        if (settings.nature_temps != NatureTemps::Horodatage) {
            const auto v = parse_number(cell, settings.decimale);
            if (!v) return std::nullopt;
            return to_micros(*v, micros_per_unit(settings.nature_temps));
        }
        const auto t = parse_timestamp(cell, time_hint);
        if (!t) return std::nullopt;
        if (t->kind == ParsedTime::Kind::DateTime) {
            date_time = true;
            return t->micros;
        }
        // Times of day: a clock going back by more than twelve hours has passed midnight.
        if (previous_time_of_day && t->micros + kHalfDayMicros < *previous_time_of_day) {
            day_offset += kDayMicros;
        }
        if (!first_time_of_day) first_time_of_day = t->micros;
        previous_time_of_day = t->micros;
        row_time_of_day = true;
        return t->micros + day_offset;
    }

    void start_columns(std::size_t count) {
        column_count = count;
        columns.resize(count);
        // The reservation stays within what the whole file may decode to.
        if (expected_rows > 0 &&
            within_sample_budget(sample_bytes_of(expected_rows, count * kValueBytes + kSampleBytes),
                                 expected_bytes)) {
            const std::size_t time_col = settings.colonne_temps.value_or(count);
            for (std::size_t c = 0; c < count; ++c) {
                if (c != time_col) columns[c].values.reserve(expected_rows);
            }
            times.reserve(expected_rows);
        }
    }

    // A data row from its fields.
    void add_row(const std::vector<std::string_view>& row) {
        if (!admit_row()) return;
        const std::size_t count = *column_count;
        if (settings.colonne_temps) {
            const std::size_t tc = *settings.colonne_temps;
            push_time(row_time(tc < row.size() ? row[tc] : std::string_view()));
        } else {
            push_time(std::nullopt);
        }
        const std::size_t time_col =
            settings.colonne_temps.value_or(std::numeric_limits<std::size_t>::max());
        const std::size_t present = std::min(count, row.size());
        for (std::size_t c = 0; c < present; ++c) {
            if (c != time_col) columns[c].add(row[c], settings.decimale);
        }
        for (std::size_t c = present; c < count; ++c) {
            if (c != time_col) columns[c].add_missing();
        }
        ++rows;
    }

    // The same for a plain ASCII line without quotes under a one-character separator, read in one
    // pass: each field runs to the next separator and plain decimals are read on the way.
    // Returns false, having read nothing, when the line is not a data row.
    bool add_plain_row(std::string_view line, char sep) {
        const char* p = line.data();
        const char* const end = p + line.size();
        // A line of separators and blanks only has no non-empty field: not a data row.
        {
            const char* q = p;
            while (q < end && (*q == sep || ascii_space(static_cast<unsigned char>(*q)))) ++q;
            if (q == end) return false;
        }
        if (!admit_row()) return true;
        const std::size_t count = *column_count;
        const std::size_t time_col =
            settings.colonne_temps.value_or(std::numeric_limits<std::size_t>::max());
        const bool comma = settings.decimale == Decimale::Virgule;
        std::optional<std::int64_t> time;
        std::size_t c = 0;
        for (; c < count; ++c) {
            const char* f = p;
            // Plain decimal: optional sign, digits with at most one mark, up to the separator.
            const char* q = f;
            bool negative = false;
            if (q < end && (*q == '-' || *q == '+')) {
                negative = *q == '-';
                ++q;
            }
            std::uint64_t mantissa = 0;
            int digits = 0, frac = -1;
            for (; q < end; ++q) {
                const unsigned d = static_cast<unsigned char>(*q) - '0';
                if (d <= 9) {
                    mantissa = mantissa * 10 + d;
                    ++digits;
                    frac += frac >= 0;
                } else if ((*q == '.' || (comma && *q == ',')) && frac < 0 && *q != sep) {
                    frac = 0;
                } else {
                    break;
                }
            }
            const char* stop = q;
            const bool at_end = q == end || *q == sep;
            if (!at_end) {
                stop = static_cast<const char*>(
                    std::memchr(q, sep, static_cast<std::size_t>(end - q)));
                if (stop == nullptr) stop = end;
            }
            if (c == time_col) {
                time =
                    row_time(trim_ascii(std::string_view(f, static_cast<std::size_t>(stop - f))));
            } else if (at_end && digits > 0 && digits <= 15) {
                double v = static_cast<double>(mantissa);
                if (frac > 0) v /= kPow10[frac];
                columns[c].add_number(negative ? -v : v);
            } else {
                columns[c].add(trim_ascii(std::string_view(f, static_cast<std::size_t>(stop - f))),
                               settings.decimale);
            }
            if (stop == end) {
                ++c;
                break;
            }
            p = stop + 1;
        }
        for (; c < count; ++c) {
            if (c == time_col) {
                time = row_time(std::string_view());
            } else {
                columns[c].add_missing();
            }
        }
        push_time(time);
        ++rows;
        return true;
    }
};

ColumnParse::ColumnParse(const ReglagesColonnes& settings) : state_(std::make_unique<State>()) {
    state_->settings = settings;
}
ColumnParse::~ColumnParse() = default;
ColumnParse::ColumnParse(ColumnParse&&) noexcept = default;
ColumnParse& ColumnParse::operator=(ColumnParse&&) noexcept = default;

std::size_t ColumnParse::rows() const { return state_->rows; }

void ColumnParse::expect_rows(std::size_t rows, std::uint64_t file_bytes) {
    state_->expected_rows = rows;
    state_->expected_bytes = file_bytes;
}

void ColumnParse::parse_line(std::size_t index, std::string_view line) {
    State& s = *state_;
    const ReglagesColonnes& st = s.settings;
    s.input_bytes += line.size() + 1;
    if (s.over_budget) return;
    if (st.ligne_noms == index) {
        split_fields_into(line, st.separateur, s.fields);
        s.names = owned(s.fields);
    }
    if (st.ligne_unites == index) {
        split_fields_into(line, st.separateur, s.fields);
        s.units = owned(s.fields);
    }
    if (index < st.premiere_donnee) return;
    // The quick path once the columns are known, when the time column is one of them.
    if (s.column_count && st.separateur != Separateur::Espace &&
        st.colonne_temps.value_or(0) < *s.column_count && plain_ascii(line)) {
        s.add_plain_row(line, separator_char(st.separateur));
        return;
    }
    if (blank(line)) return;
    split_fields_into(line, st.separateur, s.fields);
    const std::vector<std::string_view>& fields = s.fields;
    if (std::all_of(fields.begin(), fields.end(), [](std::string_view f) { return f.empty(); })) {
        return;
    }
    if (!s.column_count) {
        std::size_t count = fields.size();
        if (st.ligne_noms) count = std::max(count, s.names.size());
        s.start_columns(count);
    }
    s.add_row(fields);
}

void parse_column_line(ColumnParse& parse, std::size_t index, std::string_view line) {
    parse.parse_line(index, line);
}

std::vector<double> build_time_base(std::span<const std::optional<std::int64_t>> times) {
    const std::size_t n = times.size();
    std::vector<double> out(n);
    std::size_t first = 0;
    while (first < n && !times[first]) ++first;
    if (first == n) {
        std::iota(out.begin(), out.end(), 0.0);
        return out;
    }
    const std::int64_t t0 = *times[first];

    std::vector<double> steps;
    std::size_t last = first;
    for (std::size_t j = first + 1; j < n; ++j) {
        if (!times[j]) continue;
        const double step =
            seconds_between(*times[last], *times[j]) / static_cast<double>(j - last);
        if (step > 0) steps.push_back(step);
        last = j;
    }
    double step = 1.0;
    if (!steps.empty()) {
        const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
        std::nth_element(steps.begin(), mid, steps.end());
        step = *mid;
    }
    steps = {};

    std::size_t prev = first;
    out[first] = 0.0;
    for (std::size_t r = 0; r < first; ++r) out[r] = -step * static_cast<double>(first - r);
    for (std::size_t j = first + 1; j < n; ++j) {
        if (!times[j]) continue;
        out[j] = seconds_between(t0, *times[j]);
        const double a = out[prev];
        const double b = out[j];
        const double span = static_cast<double>(j - prev);
        for (std::size_t r = prev + 1; r < j; ++r) {
            out[r] = a + (b - a) * static_cast<double>(r - prev) / span;
        }
        prev = j;
    }
    for (std::size_t r = prev + 1; r < n; ++r) {
        out[r] = out[prev] + step * static_cast<double>(r - prev);
    }
    return out;
}

void dedupe_channel_names(std::vector<Channel>& channels) {
    std::unordered_map<std::string, std::size_t> seen;
    for (Channel& ch : channels) {
        const std::size_t n = ++seen[ch.name];
        if (n > 1) ch.name = rfmt("{}_{}", ch.name, n);
    }
}

namespace {

// Puts the rows in time order when the time goes backwards somewhere (a logger restarted, a
// clock changed): a stable sort, so rows of equal time keep their file order. Returns the number
// of steps back, 0 when the rows were in order.
std::size_t order_rows_by_time(std::vector<double>& time, std::vector<Channel>& channels) {
    std::size_t back = 0;
    for (std::size_t i = 1; i < time.size(); ++i) {
        if (time[i] < time[i - 1]) ++back;
    }
    if (back == 0) return 0;
    std::vector<std::size_t> order(time.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return time[a] < time[b]; });
    std::vector<double> scratch(time.size());
    const auto permute = [&](std::vector<double>& v) {
        for (std::size_t i = 0; i < order.size(); ++i) scratch[i] = v[order[i]];
        v.swap(scratch);
    };
    permute(time);
    for (Channel& ch : channels) permute(ch.values);
    return back;
}

}  // namespace

Result<SessionData> finish_column_session(ColumnParse&& parse, std::string source) {
    auto state = std::move(parse.state_);
    ColumnParse::State& s = *state;
    const ReglagesColonnes& st = s.settings;
    if (s.rows == 0) {
        return fail(std::string(
            tr("Aucune donnée exploitable dans le fichier.", "No usable data in the file.")));
    }
    if (s.over_budget) return fail(sample_budget_text(s.decoded_bytes, s.input_bytes));
    SessionData out;
    out.source = std::move(source);

    std::vector<std::optional<std::int64_t>> times = std::move(s.times);
    if (st.colonne_temps) {
        const auto absent = static_cast<std::size_t>(
            std::count_if(times.begin(), times.end(), [](const auto& t) { return !t; }));
        if (absent > 0 && absent < times.size()) {
            out.warnings.push_back(trf("{} temps illisibles, interpolés",
                                       "{} unreadable times, interpolated", absent));
        }
    }
    if (s.date_time) repair_time_jumps(times);
    std::optional<std::int64_t> t0;
    for (const auto& t : times) {
        if (t) {
            t0 = *t;
            break;
        }
    }
    std::vector<double> time_base = build_time_base(times);
    times = {};

    const std::size_t count = *s.column_count;
    for (std::size_t c = 0; c < count; ++c) {
        if (st.colonne_temps == c) continue;
        ColumnAccumulator& acc = s.columns[c];
        auto [name, unit] = split_name_unit(c < s.names.size() ? s.names[c] : std::string_view());
        if (name.empty()) name = rfmt("col{}", c + 1);
        if (!unit && c < s.units.size()) {
            const std::string_view u = strip_brackets(s.units[c]);
            if (!u.empty()) unit = std::string(u);
        }
        if (!unit && acc.timestamp_cells > 0) unit = "s";
        auto [values, texts] = acc.finish();
        acc = ColumnAccumulator();
        Channel ch;
        ch.filter = Filter::none();
        ch.name = std::move(name);
        ch.values = std::move(values);
        if (unit) ch.cal = ChannelCal{1.0, 0.0, std::move(*unit)};
        ch.labels = std::move(texts);
        out.channels.push_back(std::move(ch));
    }
    dedupe_channel_names(out.channels);

    // The rows in time order; the time base then starts at the earliest row.
    double shift = 0.0;
    if (const std::size_t back = order_rows_by_time(time_base, out.channels); back > 0) {
        shift = time_base.front();
        for (double& t : time_base) t -= shift;
        out.warnings.push_back(trf(
            "Temps non croissant dans le fichier (retours en arrière : {} ; redémarrage de "
            "l'enregistreur ou changement d'heure ?) : lignes remises dans l'ordre des temps",
            "Time goes backwards in the file (steps back: {}; logger restart or clock change?): "
            "rows put in time order",
            back));
    }
    out.time = std::move(time_base);
    if (s.date_time && t0) {
        const double epoch = static_cast<double>(*t0) / 1e6 + shift;
        if (epoch > 946'684'800.0) out.epoch_utc = epoch;
    }
    return out;
}

Result<SessionData> reimport_column_file(std::span<const std::string> lines,
                                         const ReglagesColonnes& settings) {
    ColumnParse parse(settings);
    for (std::size_t i = 0; i < lines.size(); ++i) parse.parse_line(i, lines[i]);
    return finish_column_session(std::move(parse), std::string());
}

namespace {

// About how many data rows the file holds, from its size and the mean length of the data lines
// among its first lines: a reservation, not a limit; 0 when unknown.
std::size_t estimate_rows(const fs::path& path, std::span<const std::string> lines,
                          const ReglagesColonnes& settings) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_size <= 0) return 0;
    const auto size = static_cast<double>(info.st_size);
    double head = 0, data = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto bytes = static_cast<double>(lines[i].size() + 1);
        if (i < settings.premiere_donnee) {
            head += bytes;
        } else {
            data += bytes;
            ++n;
        }
    }
    if (n == 0) return 0;
    if (lines.size() < kGuessLines) return n;  // the whole file
    const double rows = std::max(size - head, 0.0) / (data / static_cast<double>(n));
    return static_cast<std::size_t>(std::min(rows * 1.05 + 64, size / 2 + 1));
}

}  // namespace

namespace {

using State = ColumnParse::State;

// The next line of 8-bit text from `pos` (without its "\n"), `pos` moved past it; none at the end.
std::optional<std::string_view> next_raw_line(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t stop =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    const std::string_view line = text.substr(pos, stop - pos);
    pos = nl ? stop + 1 : stop;
    return line;
}

// How the bytes read through are handed to ColumnSplit::parsed: every `step` bytes, a step sized
// to the file (a 256th of it, between 128 KiB and 1 MiB), so that what the workers hold of a
// mapped file at once stays a small part of it (each holds at most a step and the pages the
// system maps around the one read). Each hand-back costs a call that flushes the mapping from
// every processor running a worker: smaller steps would slow the parse for little memory.
struct Progress {
    const ColumnSplit& split;
    std::size_t step;

    Progress(const ColumnSplit& s, std::size_t file_bytes)
        : split(s), step(std::clamp<std::size_t>(file_bytes / 256, 128 << 10, 1 << 20)) {}

    // Hands the bytes parsed so far, from `done` to `at`, to ColumnSplit::parsed once there are
    // a step of them (or `last`).
    void report(std::size_t& done, std::size_t at, bool last) const {
        if (!split.parsed || at <= done || (!last && at - done < step)) return;
        split.parsed(done, at);
        done = at;
    }
};

// Lines of a file of 8-bit text from `pos` to `stop`, the last one possibly without its line
// end; the bytes are handed to ColumnSplit::parsed as they are counted.
std::size_t count_lines(std::string_view text, std::size_t pos, std::size_t stop,
                        const Progress& progress) {
    const std::size_t begin = pos;
    std::size_t n = 0, done = pos;
    while (pos < stop) {
        const std::size_t step = std::min(stop - pos, progress.step);
        const char* p = text.data() + pos;
        const char* const end = p + step;
        for (;;) {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (nl == nullptr) break;
            ++n;
            p = static_cast<const char*>(nl) + 1;
        }
        pos += step;
        progress.report(done, pos, pos == stop);
    }
    // A last line without its line end.
    if (stop > begin && text[stop - 1] != '\n') ++n;
    return n;
}

// A state for one piece, continuing from the state after the head of the file: its rows go into
// the head's columns and times from row `at` on, where there is room for `room` rows.
std::unique_ptr<State> piece_state(State& head, std::atomic<std::uint64_t>& decoded_all,
                                   std::uint64_t bound, std::size_t at, std::size_t room) {
    auto st = std::make_unique<State>();
    st->settings = head.settings;
    st->column_count = head.column_count;
    st->time_hint = head.time_hint;
    st->columns.resize(head.columns.size());
    const std::size_t time_col =
        st->settings.colonne_temps.value_or(std::numeric_limits<std::size_t>::max());
    for (std::size_t c = 0; c < head.columns.size(); ++c) {
        ColumnAccumulator& col = st->columns[c];
        col.hint = head.columns[c].hint;
        if (c != time_col) col.slot_begin = col.slot = head.columns[c].values.data() + at;
    }
    st->piece = State::Piece{.decoded_all = &decoded_all,
                             .bound = bound,
                             .time_slot = head.times.data() + at,
                             .room = room};
    return st;
}

// The hints every timestamp reader of a state would start the next row with.
std::vector<std::uint8_t> hints_of(const State& s) {
    std::vector<std::uint8_t> h{s.time_hint};
    for (const ColumnAccumulator& c : s.columns) h.push_back(c.hint);
    return h;
}

// Moves the rows of each piece (`rows[k]` of them at `at[k]`) up against those before it, from
// row `from` on, then cuts the list to `total` rows; a list left with much more room than rows
// gives the rest back.
template <class T>
void close_gaps(std::vector<T>& v, std::span<const std::size_t> at,
                std::span<const std::size_t> rows, std::size_t from, std::size_t total) {
    std::size_t to = from;
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (to != at[k]) {
            const auto src = v.begin() + static_cast<std::ptrdiff_t>(at[k]);
            std::move(src, src + static_cast<std::ptrdiff_t>(rows[k]),
                      v.begin() + static_cast<std::ptrdiff_t>(to));
        }
        to += rows[k];
    }
    const std::size_t room = v.size();
    v.resize(total);
    if (room - total > total / 8 + 64) v.shrink_to_fit();
}

// Joins the pieces, in file order, to the state of the head of the file, as if their lines had
// followed each other there: their rows are already in the head's columns and times, piece k's
// from row at[k] on. False when the result could differ from one parse of the whole file: a
// piece that ended with other timestamp hints than the head gave the next piece, a budget passed
// (its exact failure is the whole parse's), a full text list.
bool join_pieces(State& head, std::vector<std::unique_ptr<State>>& pieces,
                 std::span<const std::size_t> at) {
    const std::vector<std::uint8_t> start_hints = hints_of(head);
    std::uint64_t rows = head.rows, input = head.input_bytes;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const State& p = *pieces[k];
        if (p.over_budget) return false;
        if (k + 1 < pieces.size() && hints_of(p) != start_hints) return false;
        const __int128 limit = static_cast<__int128>(input) * kSampleBytesPerInputByte +
                               kSampleBudgetFloor - static_cast<__int128>(rows) * p.row_bytes();
        if (p.rows > 0 && p.piece->worst > limit) return false;
        rows += p.rows;
        input += p.input_bytes;
    }
    const std::size_t head_rows = head.rows;
    const auto total = static_cast<std::size_t>(rows);
    std::vector<std::size_t> piece_rows(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) piece_rows[k] = pieces[k]->rows;

    // Times: the days a clock of times of day passed before each piece.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        State& p = *pieces[k];
        if (p.first_time_of_day) {
            if (head.previous_time_of_day &&
                *p.first_time_of_day + kHalfDayMicros < *head.previous_time_of_day) {
                head.day_offset += kDayMicros;
            }
            std::optional<std::int64_t>* t = head.times.data() + at[k];
            for (std::size_t r = 0; r < p.rows; ++r) {
                if (p.time_of_day_rows[r] && t[r]) *t[r] += head.day_offset;
            }
            head.day_offset += p.day_offset;
            head.previous_time_of_day = p.previous_time_of_day;
        }
        head.date_time = head.date_time || p.date_time;
    }
    if (!pieces.empty()) head.time_hint = pieces.back()->time_hint;
    close_gaps(head.times, at, piece_rows, head_rows, total);

    // Columns, each on its own: rows moved up over the lines that held none, counts added, texts
    // interned in order of first appearance and their indices renumbered.
    const std::size_t time_col =
        head.settings.colonne_temps.value_or(std::numeric_limits<std::size_t>::max());
    std::atomic<bool> full{false};
    parallel_queue(head.columns.size(), [&](std::size_t c) {
        ColumnAccumulator& into = head.columns[c];
        if (c != time_col) close_gaps(into.values, at, piece_rows, head_rows, total);
        bool texts = into.text_index.has_value();
        for (auto& p : pieces) texts = texts || p->columns[c].text_index.has_value();
        if (texts) {
            if (!into.text_index) into.text_index.emplace(head_rows, -1);
            into.text_index->reserve(total);
        }
        std::vector<std::int32_t> renumber;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            ColumnAccumulator& from = pieces[k]->columns[c];
            if (texts) {
                if (from.text_index) {
                    renumber.clear();
                    for (const std::string& t : from.texts) {
                        const auto i = into.intern(t);
                        if (!i) full = true;
                        renumber.push_back(i.value_or(-1));
                    }
                    for (const std::int32_t i : *from.text_index)
                        into.text_index->push_back(i < 0 ? -1 : renumber[i]);
                } else {
                    into.text_index->insert(into.text_index->end(), piece_rows[k], -1);
                }
            }
            into.numeric += from.numeric;
            into.text_cells += from.text_cells;
            into.timestamp_cells += from.timestamp_cells;
            into.hint = from.hint;
            from = ColumnAccumulator();
        }
    });
    if (full) return false;
    head.rows = total;
    head.input_bytes = input;
    head.decoded_bytes = rows * (head.column_count ? head.row_bytes() : 0);
    return true;
}

// Lines of a file of 8-bit text from `pos` to the end, into one state; index counted from
// `index`.
void parse_rest(ColumnParse& parse, std::string_view text, std::size_t pos, std::size_t index,
                const Progress& progress) {
    std::string latin1;
    std::size_t done = pos;
    while (auto raw = next_raw_line(text, pos)) {
        parse.parse_line(index++, decode_text_line(*raw, latin1));
        progress.report(done, pos, false);
    }
    progress.report(done, pos, true);
}

}  // namespace

Result<SessionData> import_column_bytes(Bytes file, const ReglagesColonnes& settings,
                                        std::string source, const ColumnSplit& split,
                                        std::size_t expected_rows) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    std::size_t pos = 0;
    const TextStart kind = text_start(text.substr(0, kSniffBytes), pos);
    if (kind == TextStart::Binary) return binary_failure();
    ColumnParse parse(settings);
    parse.expect_rows(expected_rows, file.size());
    State& s = *parse.state_;
    if (kind == TextStart::Utf16Le || kind == TextStart::Utf16Be) {
        const std::function<bool(std::size_t, std::string_view)> on_line =
            [&](std::size_t i, std::string_view line) {
                parse.parse_line(i, line);
                return true;
            };
        LineSink sink{on_line, std::nullopt};
        Utf16Lines lines(kind == TextStart::Utf16Be, sink);
        lines.feed(text.data() + pos, text.size() - pos);
        lines.finish();
        return finish_column_session(std::move(parse), std::move(source));
    }

    // The head: the lines up to the last header line and the first data row, one by one.
    const std::size_t header_end =
        std::max({settings.premiere_donnee, settings.ligne_noms ? *settings.ligne_noms + 1 : 0,
                  settings.ligne_unites ? *settings.ligne_unites + 1 : 0});
    std::size_t index = 0;
    std::string latin1;
    while (index < header_end || !s.column_count) {
        auto raw = next_raw_line(text, pos);
        if (!raw) break;
        parse.parse_line(index++, decode_text_line(*raw, latin1));
    }
    const std::size_t rest = text.size() - pos;
    const std::size_t workers = worker_count(std::max<std::size_t>(rest, 1), split.max_workers);
    std::size_t count = split.pieces ? split.pieces : 2 * workers;
    if (split.min_piece_bytes > 0) count = std::min(count, rest / split.min_piece_bytes);
    const Progress progress(split, file.size());
    const auto serial = [&] {
        parse_rest(parse, text, pos, index, progress);
        return finish_column_session(std::move(parse), std::move(source));
    };
    if (pos >= text.size() || !s.column_count || s.over_budget || count < 2 || workers < 2) {
        return serial();
    }

    // The rest in pieces cut after a line end; every line after the head is a data line,
    // whatever index it is given.
    std::vector<std::size_t> cuts{pos};
    for (std::size_t k = 1; k < count; ++k) {
        std::size_t at = pos + rest / count * k;
        if (at <= cuts.back()) continue;
        const void* nl = std::memchr(text.data() + at - 1, '\n', text.size() - (at - 1));
        if (nl == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
        if (at > cuts.back() && at < text.size()) cuts.push_back(at);
    }
    cuts.push_back(text.size());
    const std::size_t n = cuts.size() - 1;

    // Each piece has a place in the file's columns for as many rows as it has lines; the
    // columns are made that long at once (on the workers), when that fits the file's sample
    // budget, else the file is read line by line.
    std::vector<std::size_t> room(n), at(n);
    parallel_queue(
        n, [&](std::size_t k) { room[k] = count_lines(text, cuts[k], cuts[k + 1], progress); },
        workers);
    std::uint64_t lines = s.rows;
    for (std::size_t k = 0; k < n; ++k) {
        at[k] = static_cast<std::size_t>(lines);
        lines += room[k];
    }
    if (!within_sample_budget(sample_bytes_of(lines, s.row_bytes()), file.size())) {
        return serial();
    }
    const auto length = static_cast<std::size_t>(lines);
    const std::size_t time_col =
        settings.colonne_temps.value_or(std::numeric_limits<std::size_t>::max());
    parallel_queue(
        s.columns.size() + 1,
        [&](std::size_t c) {
            if (c == s.columns.size()) {
                s.times.resize(length);
            } else if (c != time_col) {
                s.columns[c].values.resize(length);
            }
        },
        workers);

    std::atomic<std::uint64_t> decoded_all{s.decoded_bytes};
    // Latin-1 lines grow to two bytes a character: the most input a parse can count.
    const std::uint64_t bound = sample_budget(saturating_add(2 * std::uint64_t{file.size()}, 1));
    std::vector<std::unique_ptr<State>> pieces(n);
    for (std::size_t k = 0; k < n; ++k)
        pieces[k] = piece_state(s, decoded_all, bound, at[k], room[k]);
    parallel_queue(
        n,
        [&](std::size_t k) {
            ColumnParse one(settings);
            one.state_ = std::move(pieces[k]);
            std::string scratch;
            std::size_t from = cuts[k], done = cuts[k];
            const std::string_view piece = text.substr(0, cuts[k + 1]);
            while (auto raw = next_raw_line(piece, from)) {
                one.parse_line(index, decode_text_line(*raw, scratch));
                if (one.state_->over_budget) break;
                progress.report(done, from, false);
            }
            progress.report(done, from, true);
            pieces[k] = std::move(one.state_);
        },
        workers);
    if (!join_pieces(s, pieces, at)) {
        // The whole file once more, line by line: its exact result. The columns made for the
        // pieces are given back first, so that they are not held beside the new ones.
        pieces.clear();
        parse = ColumnParse(settings);
        parse.expect_rows(expected_rows, file.size());
        std::size_t start = 0;
        (void)text_start(text.substr(0, kSniffBytes), start);
        parse_rest(parse, text, start, 0, progress);
        return finish_column_session(std::move(parse), std::move(source));
    }
    return finish_column_session(std::move(parse), std::move(source));
}

Result<SessionData> import_column_file_with(const fs::path& path,
                                            const std::optional<ReglagesColonnes>& settings) {
    TRY(lines, read_text_file(path, kGuessLines));
    const ReglagesColonnes chosen = settings ? *settings : guess_column_settings(lines);
    const std::size_t expected = estimate_rows(path, lines, chosen);
    lines = {};
    TRY(mapped, MappedFile::open(path));
    // The pages of the file are given back as they are parsed: only the columns stay.
    ColumnSplit split;
    split.parsed = [&mapped](std::size_t begin, std::size_t end) { mapped.release(begin, end); };
    return import_column_bytes(mapped.bytes(), chosen, path_text(path), split, expected);
}

Result<SessionData> import_column_file(const fs::path& path) {
    return import_column_file_with(path, remembered_settings(path));
}

std::optional<std::string> column_file_start_date(const fs::path& path) {
    auto lines = read_text_file(path, kGuessLines);
    if (!lines) return std::nullopt;
    auto remembered = remembered_settings(path);
    const ReglagesColonnes settings = remembered ? *remembered : guess_column_settings(*lines);
    if (!settings.colonne_temps || settings.nature_temps != NatureTemps::Horodatage) {
        return std::nullopt;
    }
    const std::size_t tc = *settings.colonne_temps;
    std::uint8_t hint = 0;
    std::vector<std::string_view> fields;
    for (std::size_t i = settings.premiere_donnee; i < lines->size(); ++i) {
        split_fields_into((*lines)[i], settings.separateur, fields);
        if (tc >= fields.size()) continue;
        const auto t = parse_timestamp(fields[tc], hint);
        if (!t || t->kind != ParsedTime::Kind::DateTime) continue;
        const std::int64_t micros = t->micros;
        std::int64_t seconds = micros / 1'000'000;
        if (micros % 1'000'000 < 0) --seconds;
        return format_utc(seconds, "%Y-%m-%d %H:%M");
    }
    return std::nullopt;
}
