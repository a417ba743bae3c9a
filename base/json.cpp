// The strict JSON layer: reader, writer, float notation and the texts of the record readers.
#include "json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {

// ---------------------------------------------------------------------------------------------
// Value

const Value* Value::find(std::string_view key) const {
    if (type_ != Type::Object) return nullptr;
    // The search is linear and the first match wins, so with repeated keys the earliest member is
    // the one seen. The pointer goes into the member vector and dies when that vector grows or is
    // reordered.
    for (const Member& m : o_) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    // Shares the const search; casting const away is sound because this object was reached through
    // a non-const reference.
    return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

void Value::set(std::string_view key, Value v) {
    assert(is_object());
    // An existing key keeps its place and its key position and only its value changes; a new key
    // goes to the end. Repeated calls with one key therefore leave one member.
    if (Value* old = find(key)) {
        *old = std::move(v);
        return;
    }
    o_.push_back(Member{std::string(key), std::move(v), {}});
}

void Value::push(Value v) {
    assert(is_array());
    a_.push_back(std::move(v));
}

// Deep equality on content: source positions and the f32 mark play no part. A float equals only a
// float, so 1 and 1.0 differ, while 0.0 equals -0.0.
bool operator==(const Value& a, const Value& b) {
    const Type ta = a.type();
    const Type tb = b.type();
    if (ta == Type::Float || tb == Type::Float) {
        if (ta != tb) return false;
        const double x = a.as_double();
        const double y = b.as_double();
        // NaN counts as equal to NaN, so that a tree holding one still equals its own copy.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    if (a.is_integer() && b.is_integer()) {
        // A UInt is always above the int64 range when built by this layer, but compare by value.
        if (ta == tb) {
            return ta == Type::Int ? a.as_int() == b.as_int() : a.as_uint() == b.as_uint();
        }
        const Value& i = ta == Type::Int ? a : b;
        const Value& u = ta == Type::Int ? b : a;
        // The sign test must come first: -1 cast to uint64 would otherwise equal the UInt
        // 18446744073709551615.
        return i.as_int() >= 0 && static_cast<std::uint64_t>(i.as_int()) == u.as_uint();
    }
    if (ta != tb) return false;
    switch (ta) {
        case Type::Null:
            return true;
        case Type::Bool:
            return a.as_bool() == b.as_bool();
        case Type::String:
            return a.as_string() == b.as_string();
        case Type::Array:
            return a.as_array() == b.as_array();
        case Type::Object: {
            // Members are compared in order, so the same keys in another order make unequal
            // objects. Sort both sides with sort_keys first when order should not count.
            const Object& x = a.as_object();
            const Object& y = b.as_object();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (x[i].key != y[i].key || !(x[i].value == y[i].value)) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

// Keeps the given order and does not look for repeated keys. Values are copied because the
// elements of an initializer_list are const and cannot be moved from. Key positions are left at
// their default.
Value object(std::initializer_list<std::pair<std::string_view, Value>> members) {
    Object o;
    o.reserve(members.size());
    for (const auto& [key, value] : members) o.push_back(Member{std::string(key), value, {}});
    return Value(std::move(o));
}

namespace {

// ---------------------------------------------------------------------------------------------
// Reader

bool key_less(const Member& a, const Member& b) { return a.key < b.key; }

// Stable ordering by key: insertion sort for the usual small objects, merge sort beyond.
void sort_members(Object::iterator first, Object::iterator last) {
    if (last - first <= 16) {
        // Starts at the second element; for an empty range the offset is 0, so the loop begins at
        // last and does nothing.
        for (auto i = first + (first != last); i < last; ++i) {
            // Only a strictly smaller key moves, so equal keys keep their order and find() still
            // returns the same one of them after sorting.
            if (!key_less(*i, *(i - 1))) continue;
            // Lifting the element out leaves a hole that travels left as larger neighbours shift
            // right, which costs one move per step rather than a full swap.
            Member m = std::move(*i);
            auto j = i;
            do {
                *j = std::move(*(j - 1));
                --j;
            } while (j > first && key_less(m, *(j - 1)));
            *j = std::move(m);
        }
        return;
    }
    std::stable_sort(first, last, key_less);
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end the plain run of a string: quote, backslash, control characters and every
// byte of a multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> make_string_stops() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    // Bytes from 0x80 stop the scan so that parse_string can check each multi-byte sequence;
    // without this, malformed UTF-8 would pass unnoticed.
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kStringStops = make_string_stops();

// The first byte at or after p that ends a plain run, or end.
inline const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Sixteen bytes are loaded only while that many remain, so nothing past end is read; the table
    // loop below finishes the tail and does the whole job without SSE2.
    while (end - p >= 16) {
        __m128i v;
        std::memcpy(&v, p, sizeof v);
        // A signed comparison with 0x20 catches control characters and bytes from 0x80 alike.
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(stop);
        // Bit i of the mask stands for byte i, so the lowest set bit is the first stop: a quote at
        // p[5] with a control character at p[9] gives 5.
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !kStringStops[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// Length of the well-formed UTF-8 sequence at p (shortest form, no surrogates, at most
// U+10FFFF), or 0.
inline std::size_t utf8_length(const char* p, const char* end) {
    // Needs p < end, since the first byte is read unchecked. Continuation bytes go through cont,
    // which tests the bound before it reads.
    const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const auto cont = [&](std::ptrdiff_t i) { return i < end - p && (b(i) & 0xC0) == 0x80; };
    const unsigned c = b(0);
    if (c < 0x80) return 1;
    // 0x80 to 0xBF are continuation bytes with no lead, and 0xC0 and 0xC1 could only start
    // overlong forms of ASCII.
    if (c < 0xC2) return 0;
    if (c < 0xE0) return cont(1) ? 2 : 0;
    if (c < 0xF0) {
        if (!cont(1) || !cont(2)) return 0;
        // With lead E0 a second byte under A0 would encode a value below U+0800, which fits in two
        // bytes. With lead ED, a second byte of A0 or more would give U+D800 to U+DFFF.
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c < 0xF5) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, which parse_escape ensures.
// U+20AC takes the three-byte branch: 0x20AC >> 12 is 2, giving E2, then the two lower groups of
// six bits give 82 and AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Ends at 1e22 because that is the largest power of ten a double holds exactly; parse_number's
// short path depends on every entry being exact.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A recursive-descent reader over one text, used for a single run(). Functions leave p_ just after
// what they read. On failure they record the message in error_ and return a dummy value or false,
// and each caller must test for it before going on. The text and the options are referred to, not
// copied, so both must outlive the parser.
class Parser {
  public:
    Parser(std::string_view text, const ParseOptions& options)
        : begin_(text.data()), end_(text.data() + text.size()), p_(begin_), opt_(options) {}

    Result<Value> run() {
        skip_ws();
        Value v = parse_value(0);
        if (failed()) return fail(std::move(error_));
        skip_ws();
        // One document per text: anything other than whitespace after the top-level value is
        // refused, so "1 2" fails at the 2.
        if (p_ != end_) {
            error_at(p_, "trailing characters");
            return fail(std::move(error_));
        }
        return v;
    }

  private:
    // The message doubles as the failure flag, so an empty error text would go unnoticed.
    bool failed() const { return !error_.empty(); }

    // Position of the byte at `offset` (1-based column; the offset may be -1).
    Pos pos_at(std::ptrdiff_t offset) const {
        const std::ptrdiff_t col = offset - line_start_ + 1;
        return Pos{line_, static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(
                              col, std::numeric_limits<std::uint32_t>::max()))};
    }
    Pos pos_of(const char* at) const { return pos_at(at - begin_); }

    // Records the first error; the value returned alongside is discarded.
    Value error_at(Pos pos, std::string_view msg) {
        error_.assign(msg);
        error_ += " at line ";
        error_ += std::to_string(pos.line);
        error_ += " column ";
        error_ += std::to_string(pos.column);
        return Value();
    }
    Value error_at(const char* at, std::string_view msg) { return error_at(pos_of(at), msg); }
    // An error found at the end of the text points at its last byte.
    Value error_at_end(std::string_view msg) { return error_at(pos_at(end_ - begin_ - 1), msg); }
    bool fail_at(const char* at, std::string_view msg) {
        error_at(at, msg);
        return false;
    }
    bool fail_at_end(std::string_view msg) {
        error_at_end(msg);
        return false;
    }

    [[gnu::always_inline]] void skip_ws() {
        // Most values follow their comma or colon at once.
        if (p_<end_&& static_cast<unsigned char>(*p_)> ' ') return;
        skip_ws_run();
    }
    // The only place that advances line_. That suffices because a raw newline inside a string is
    // refused as a control character, so no line break goes by uncounted.
    void skip_ws_run() {
        while (p_ < end_) {
            const char c = *p_;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++p_;
            } else if (c == '\n') {
                ++p_;
                ++line_;
                line_start_ = p_ - begin_;
            } else {
                break;
            }
        }
    }

    // The first byte alone decides the kind of value. Callers have already skipped whitespace, and
    // depth is the number of arrays and objects around this value.
    Value parse_value(std::uint32_t depth) {
        if (p_ == end_) return error_at_end("EOF while parsing a value");
        switch (*p_) {
            case '"':
                return parse_string_value();
            case '[':
                return parse_array(depth);
            case '{':
                return parse_object(depth);
            case 't':
                return parse_literal("true", true);
            case 'f':
                return parse_literal("false", false);
            case 'n':
                return parse_literal("null", nullptr);
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                return parse_number();
            default:
                return error_at(p_, "expected value");
        }
    }

    Value parse_literal(std::string_view word, Value v) {
        // The first letter was matched by parse_value's switch, so comparison starts at index 1.
        // What follows the word is left to the caller: "truex" reads true and then fails on the x.
        ++p_;
        for (std::size_t i = 1; i < word.size(); ++i, ++p_) {
            if (p_ == end_) return error_at_end("EOF while parsing a value");
            if (*p_ != word[i]) return error_at(p_, "expected ident");
        }
        // A scalar's position is its last byte, as with serde-like readers of streams; for arrays
        // and objects it is the closing bracket.
        v.set_pos(pos_of(p_ - 1));
        return v;
    }

    Value parse_number() {
        const char* const start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return error_at_end("invalid number");
        // The significand's digits are gathered as they are scanned; the sum wraps past 19
        // digits and is then not used.
        std::uint64_t mantissa = 0;
        const char* const int_start = p_;
        if (*p_ == '0') {
            ++p_;
            // A leading zero must stand alone in the integer part: "0.5" and "0" pass, "01" is
            // refused.
            if (p_ < end_ && is_digit(*p_)) return error_at(p_, "invalid number");
        } else if (is_digit(*p_)) {
            take_digits(mantissa);
        } else {
            return error_at(p_, "invalid number");
        }
        const char* const int_end = p_;
        const char* frac_start = p_;
        const char* frac_end = p_;
        // A point or an exponent makes the value a float even when it is whole, so "1.0" and "1e2"
        // never become integers.
        bool is_float = false;
        if (p_ < end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            if (p_ == end_) return error_at_end("EOF while parsing a value");
            if (!is_digit(*p_)) return error_at(p_, "invalid number");
            frac_start = p_;
            take_digits(mantissa);
            frac_end = p_;
        }
        int exponent = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            bool exp_negative = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) exp_negative = *p_++ == '-';
            if (p_ == end_) return error_at_end("EOF while parsing a value");
            if (!is_digit(*p_)) return error_at(p_, "invalid number");
            while (p_ < end_ && is_digit(*p_)) {
                // Stops growing once it reaches 100000, so it stays at most 999999 and cannot
                // overflow an int; the remaining digits are still consumed. A number that needs
                // the full exponent is converted from its text further down.
                if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
                ++p_;
            }
            if (exp_negative) exponent = -exponent;
        }
        const Pos pos = pos_of(p_ - 1);
        const std::size_t int_digits = static_cast<std::size_t>(int_end - int_start);
        const std::size_t frac_digits = static_cast<std::size_t>(frac_end - frac_start);

        // Up to 19 digits always fit a uint64.
        if (int_digits + frac_digits <= 19) {
            // 2^63 is allowed for a negative number because -9223372036854775808 is the smallest
            // int64. The subtraction from 0 is done unsigned, where it wraps instead of
            // overflowing. One unit further down, the number becomes a float.
            if (!is_float && (!negative || mantissa <= std::uint64_t{1} << 63)) {
                Value v = !negative ? Value(static_cast<unsigned long>(mantissa))
                                    : Value(static_cast<std::int64_t>(0 - mantissa));
                v.set_pos(pos);
                return v;
            }
            // The fraction digits are already part of the mantissa, so the exponent drops by their
            // count: "1.25e3" has mantissa 125 and exponent 3 - 2 = 1, giving 1250.
            exponent -= static_cast<int>(frac_digits);
            if (mantissa <= std::uint64_t{1} << 53 && exponent >= -22 && exponent <= 22) {
                // Both operands are exact, so one rounding gives the correctly rounded result.
                double d = static_cast<double>(mantissa);
                d = exponent < 0 ? d / kPow10[-exponent] : d * kPow10[exponent];
                // The sign is put on last, which lets "-0.0" keep its negative zero.
                Value v(negative ? -d : d);
                v.set_pos(pos);
                return v;
            }
        } else if (!is_float && int_digits == 20) {
            std::uint64_t u = 0;
            const auto res = std::from_chars(int_start, int_end, u);
            if (res.ec == std::errc()) {
                if (!negative) {
                    Value v(static_cast<unsigned long>(u));
                    v.set_pos(pos);
                    return v;
                }
                // Negative beyond the int64 range: a float, below.
            }
        }
        // The general path hands the whole text, sign included, to from_chars, which rounds
        // correctly for any number of digits.
        double d;
        const auto res = std::from_chars(start, p_, d);
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars reports overflow and underflow with the same code. "1e400" is refused,
            // while "1e-400" becomes a zero that keeps the sign.
            if (too_large(start, p_)) return error_at(p_ - 1, "number out of range");
            d = negative ? -0.0 : 0.0;
        } else if (res.ec != std::errc() || res.ptr != p_) {
            return error_at(p_ - 1, "invalid number");  // not reached: the syntax is checked
        }
        Value v(d);
        v.set_pos(pos);
        return v;
    }

    // Scans a run of digits, adding them to `sum` (modulo 2^64), eight at a time where it can.
    void take_digits(std::uint64_t& sum) {
        // May be called again with the same sum to append more digits, as parse_number does for
        // the fraction after the integer part. A block is taken only when all eight bytes are
        // digits; otherwise the byte loop finishes the run.
        while (end_ - p_ >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p_, 8);
            // All eight bytes in '0'..'9' (bytes taken in memory order on a little-endian CPU).
            if ((((chunk & 0xF0F0F0F0F0F0F0F0ull) |
                  (((chunk + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) !=
                 0x3333333333333333ull) ||
                std::endian::native != std::endian::little) {
                break;
            }
            // Turns each character into its digit. For "12345678" the lowest byte is now 1 and the
            // highest 8.
            chunk -= 0x3030303030303030ull;
            // Joins neighbours into two-digit numbers: bytes 0, 2, 4 and 6 become 12, 34, 56 and
            // 78. No byte exceeds 99, so nothing carries into the next one; the odd bytes hold
            // leftovers that the masks below drop.
            chunk = chunk * 10 + (chunk >> 8);
            // Each product builds its share in the upper 32 bits: 12 * 1000000 + 56 * 100 from the
            // first and 34 * 10000 + 78 from the second, which add up to 12345678 after the shift.
            chunk = (((chunk & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                     (((chunk >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
                    32;
            sum = sum * 100000000 + static_cast<std::uint32_t>(chunk);
            p_ += 8;
        }
        while (p_ < end_ && is_digit(*p_)) {
            sum = sum * 10 + static_cast<unsigned>(*p_ - '0');
            ++p_;
        }
    }

    // Whether a well-formed number that does not fit a double is too large rather than too small:
    // the decimal exponent of its first significant digit is then positive.
    static bool too_large(const char* p, const char* end) {
        if (*p == '-') ++p;
        // Counts the digits before the point from the first significant one, or, as a negative
        // number, the zeros right after it: "123" gives 3 and "0.001" gives -2. Adding the written
        // exponent then gives the true size, so "0.001e400" ends at 398 and is too large.
        long magnitude = 0;
        bool significant = false;
        bool fraction = false;
        for (; p < end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                fraction = true;
            } else if (!significant && *p == '0') {
                if (fraction) --magnitude;
            } else {
                significant = true;
                if (!fraction) ++magnitude;
            }
        }
        // With zeros only the value is zero, whatever its exponent says.
        if (!significant) return false;
        if (p < end) {
            ++p;
            const bool neg = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            long e = 0;
            // Ends as soon as e reaches 1000000, which keeps long exponents from overflowing while
            // leaving their sign decisive.
            for (; p < end && e < 1000000; ++p) e = e * 10 + (*p - '0');
            magnitude += neg ? -e : e;
        }
        return magnitude > 0;
    }

    Value parse_string_value() {
        std::string_view s;
        if (!parse_string(s)) return Value();
        Value v(s);
        v.set_pos(pos_of(p_ - 1));
        return v;
    }

    // p_ at the opening quote; leaves p_ after the closing one. `out` is valid until the next
    // string is read.
    bool parse_string(std::string_view& out) {
        ++p_;
        // run marks the first byte not yet copied to scratch_. A string without escapes is
        // returned as a view straight into the text, with no copy at all.
        const char* run = p_;
        bool escaped = false;
        for (;;) {
            p_ = scan_plain(p_, end_);
            if (p_ == end_) return fail_at_end("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                // Example: in ab\ncd the escape puts "ab" and a newline into scratch_, and the
                // closing quote adds the pending "cd".
                if (escaped) {
                    scratch_.append(run, p_);
                    out = scratch_;
                } else {
                    out = std::string_view(run, static_cast<std::size_t>(p_ - run));
                }
                ++p_;
                return true;
            }
            if (c >= 0x80) {
                const std::size_t n = utf8_length(p_, end_);
                if (n == 0) return fail_at(p_, "invalid unicode code point");
                // A valid sequence is merely stepped over; its bytes stay in the current run and
                // are copied or viewed with the rest.
                p_ += n;
                continue;
            }
            // Quote and high bytes are dealt with above, so a stop that is not a backslash can
            // only be a control character.
            if (c != '\\') {
                return fail_at(p_,
                               "control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (!escaped) {
                // Cleared at the first escape only; clearing at later ones would lose the part
                // already decoded.
                scratch_.clear();
                escaped = true;
            }
            scratch_.append(run, p_);
            if (!parse_escape()) return false;
            run = p_;
        }
    }

    // p_ at a backslash; appends the character to scratch_ and leaves p_ after the escape.
    bool parse_escape() {
        ++p_;
        if (p_ == end_) return fail_at_end("EOF while parsing a string");
        // The letter is consumed before it is examined, which is why the error below points at p_
        // - 1.
        const char c = *p_++;
        switch (c) {
            case '"':
                scratch_ += '"';
                return true;
            case '\\':
                scratch_ += '\\';
                return true;
            case '/':
                scratch_ += '/';
                return true;
            case 'b':
                scratch_ += '\b';
                return true;
            case 'f':
                scratch_ += '\f';
                return true;
            case 'n':
                scratch_ += '\n';
                return true;
            case 'r':
                scratch_ += '\r';
                return true;
            case 't':
                scratch_ += '\t';
                return true;
            case 'u':
                break;
            default:
                return fail_at(p_ - 1, "invalid escape");
        }
        std::uint32_t cp;
        if (!parse_hex4(cp)) return false;
        // A low surrogate is only valid straight after a high one, and that pair is read together
        // below, so one met here stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail_at(p_ - 1, "lone leading surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (const char want : {'\\', 'u'}) {
                if (p_ == end_) return fail_at_end("EOF while parsing a string");
                if (*p_ != want) return fail_at(p_, "unexpected end of hex escape");
                ++p_;
            }
            std::uint32_t low;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail_at(p_ - 1, "lone leading surrogate in hex escape");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, cp);
        return true;
    }

    // Reads exactly four digits in either case and leaves p_ after the fourth; on a bad digit p_
    // stays on it for the error position.
    bool parse_hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            if (p_ == end_) return fail_at_end("EOF while parsing a string");
            const char c = *p_;
            std::uint32_t d;
            if (c >= '0' && c <= '9') {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail_at(p_, "invalid escape");
            }
            out = out << 4 | d;
        }
        return true;
    }

    Value parse_array(std::uint32_t depth) {
        // Checked before descending, which bounds the recursion and so the stack used by nested
        // input. The outermost container has depth 0, so a max_depth of 1 allows it and refuses
        // one inside it.
        if (depth >= opt_.max_depth) return error_at(p_, "recursion limit exceeded");
        ++p_;
        // Everything from base upwards belongs to this array. In [1,[2,3]] the inner array starts
        // at base 1, gathers 2 and 3, and takes them off again before the outer one pushes it as
        // its second element.
        const std::size_t base = values_.size();
        skip_ws();
        if (p_ == end_) return error_at_end("EOF while parsing a list");
        if (*p_ != ']') {
            for (;;) {
                values_.push_back(parse_value(depth + 1));
                // After a failure the element just pushed is a dummy, and the stack is left as it
                // is, since the whole parse ends here.
                if (failed()) return Value();
                skip_ws();
                if (p_ == end_) return error_at_end("EOF while parsing a list");
                if (*p_ == ']') break;
                if (*p_ != ',') return error_at(p_, "expected `,` or `]`");
                ++p_;
                skip_ws();
                if (p_ == end_) return error_at_end("EOF while parsing a value");
                // Caught here because parse_value would call the bracket a missing value rather
                // than name the comma.
                if (*p_ == ']') return error_at(p_, "trailing comma");
            }
        }
        // Elements gather on one shared stack, so each array is allocated once, at its size.
        const auto first = values_.begin() + static_cast<std::ptrdiff_t>(base);
        Value v(Array(std::make_move_iterator(first), std::make_move_iterator(values_.end())));
        // Drops the moved-from elements so that the enclosing array again finds its own elements
        // on top.
        values_.erase(first, values_.end());
        v.set_pos(pos_of(p_));
        ++p_;
        return v;
    }

    Value parse_object(std::uint32_t depth) {
        if (depth >= opt_.max_depth) return error_at(p_, "recursion limit exceeded");
        ++p_;
        const std::size_t base = members_.size();
        skip_ws();
        if (p_ == end_) return error_at_end("EOF while parsing an object");
        if (*p_ != '}') {
            for (;;) {
                // p_ is before the end on every pass: both the entry to the loop and the step
                // after a comma have checked it.
                if (*p_ != '"') return error_at(p_, "key must be a string");
                std::string_view key;
                if (!parse_string(key)) return Value();
                // The member takes its place on the stack before its value is read (which may
                // move the stack), and is found again by index.
                const std::size_t slot = members_.size();
                Member& m = members_.emplace_back();
                // The key is copied now because it may be a view of scratch_, which the next
                // string with an escape overwrites.
                m.key.append(key);
                m.key_pos = pos_of(p_ - 1);
                skip_ws();
                if (p_ == end_) return error_at_end("EOF while parsing an object");
                if (*p_ != ':') return error_at(p_, "expected `:`");
                ++p_;
                skip_ws();
                Value value = parse_value(depth + 1);
                if (failed()) return Value();
                // Goes through the index, since m may dangle once a nested object has grown
                // members_. Nested members are gone again by now, so slot is the last entry.
                members_[slot].value = std::move(value);
                skip_ws();
                if (p_ == end_) return error_at_end("EOF while parsing an object");
                if (*p_ == '}') break;
                if (*p_ != ',') return error_at(p_, "expected `,` or `}`");
                ++p_;
                skip_ws();
                if (p_ == end_) return error_at_end("EOF while parsing a value");
                if (*p_ == '}') return error_at(p_, "trailing comma");
            }
        }
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
        // Runs before the sort, while the members are still in text order, so that the error names
        // the first repeat as written: {"a":1,"b":2,"a":3} fails at the second "a". When repeats
        // are not refused, all of them are kept.
        if (opt_.duplicates == Duplicates::Refuse) {
            if (const Member* dup = first_duplicate(first, members_.end())) {
                return error_at(dup->key_pos, "duplicate field `" + dup->key + "`");
            }
        }
        // Sorts this object only; nested ones were already sorted when they were read.
        if (opt_.sort_keys) sort_members(first, members_.end());
        Value v(Object(std::make_move_iterator(first), std::make_move_iterator(members_.end())));
        members_.erase(first, members_.end());
        v.set_pos(pos_of(p_));
        ++p_;
        return v;
    }

    // The earliest member, in text order, whose key an earlier member has; or null.
    static const Member* first_duplicate(Object::const_iterator first,
                                         Object::const_iterator last) {
        const std::size_t n = static_cast<std::size_t>(last - first);
        // Small objects are compared pairwise, at most 276 comparisons for 24 members, without
        // allocating. Since j ascends, the first hit is also the earliest repeat.
        if (n <= 24) {
            for (std::size_t j = 1; j < n; ++j) {
                for (std::size_t i = 0; i < j; ++i) {
                    if (first[i].key == first[j].key) return &first[j];
                }
            }
            return nullptr;
        }
        // Indices are sorted rather than members, so the text order is still known afterwards.
        std::vector<std::uint32_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return first[a].key < first[b].key;
        });
        std::size_t best = n;
        for (std::size_t i = 1; i < n; ++i) {
            // Within a run of equal keys the indices ascend: the run's second is its earliest
            // repeat.
            if (first[order[i]].key == first[order[i - 1]].key &&
                (i < 2 || first[order[i - 1]].key != first[order[i - 2]].key)) {
                // With keys a, b, a, a the sorted indices are 0, 2, 3, 1: the pair (0, 2) offers
                // 2, and the pair (2, 3) is skipped as the run's third. The minimum over all runs
                // is the earliest repeat in the text.
                best = std::min<std::size_t>(best, order[i]);
            }
        }
        return best < n ? &first[best] : nullptr;
    }

    const char* const begin_;
    const char* const end_;
    const char* p_;
    std::ptrdiff_t line_start_ = 0;  // offset of the first byte of the current line
    std::uint32_t line_ = 1;
    const ParseOptions& opt_;
    // values_ and members_ are stacks shared by all nesting levels. Each container remembers its
    // base, uses what lies above it, and removes that before it returns successfully.
    std::vector<Value> values_;
    std::vector<Member> members_;
    // Holds the decoded form of the latest string that contained an escape, so views of it are
    // short-lived.
    std::string scratch_;
    std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view text, const ParseOptions& options) {
    return Parser(text, options).run();
}

void sort_keys(Value& v) {
    // Works from the outside in: an object's members are put in order first, then each value is
    // visited. Array elements keep their order, and scalars are left alone. The recursion goes as
    // deep as the tree.
    if (v.is_array()) {
        for (Value& e : v.as_array()) sort_keys(e);
    } else if (v.is_object()) {
        Object& o = v.as_object();
        sort_members(o.begin(), o.end());
        for (Member& m : o) sort_keys(m.value);
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers as text

namespace {

// Lays out the shortest digits of a finite non-zero number as the writer spells it, at `o`
// (room for 32 bytes); returns the end. `digits` are the n significant digits, `point` the
// decimal exponent of the first one plus one (value = 0.digits × 10^point); plain notation for
// point in (min_point, max_point], which keeps every plain text under 32 bytes.
char* lay_out(char* o, bool negative, const char* digits, int n, int point, int min_point,
              int max_point) {
    if (negative) *o++ = '-';
    // Whole numbers are padded with zeros and get ".0", so that they read back as floats: digits
    // "15" with point 4 give "1500.0".
    if (point >= n && point <= max_point) {
        o = std::copy_n(digits, n, o);
        o = std::fill_n(o, point - n, '0');
        *o++ = '.';
        *o++ = '0';
    } else if (point > 0 && point <= max_point) {
        o = std::copy_n(digits, point, o);
        *o++ = '.';
        o = std::copy_n(digits + point, n - point, o);
    } else if (point > min_point && point <= 0) {
        *o++ = '0';
        *o++ = '.';
        o = std::fill_n(o, -point, '0');
        o = std::copy_n(digits, n, o);
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            o = std::copy_n(digits + 1, n - 1, o);
        }
        *o++ = 'e';
        // The exponent belongs to the form d.ddd, hence point - 1. No ".0" is needed here, because
        // the e already marks a float when read back.
        o = std::to_chars(o, o + 8, point - 1).ptr;
    }
    return o;
}

template <class F>
void write_float(std::string& out, F f, int min_point, int max_point) {
    // JSON has no notation for NaN or the infinities. read_number_or_nan turns the null back into
    // a NaN, so an infinity does not survive the round trip.
    if (!std::isfinite(f)) {
        out += "null";
        return;
    }
    // Zero is dealt with here since lay_out needs a non-zero first digit; the sign is kept.
    if (f == 0) {
        out += std::signbit(f) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e±xx.
    char sci[40];
    // Without a precision, to_chars gives the fewest digits that read back to the same F. Keeping
    // F as float thus writes 0.1f as 0.1 and not with the extra digits of its double value.
    const char* const end =
        std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific).ptr;
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[24];
    int n = 0;
    digits[n++] = *p++;
    if (*p == '.') {
        for (++p; *p != 'e'; ++p) digits[n++] = *p;
    }
    ++p;  // 'e'
    const bool exp_negative = *p == '-';
    int exp10 = 0;
    // Skips the exponent's sign, which the scientific form always has. For 1250.0 the text is
    // 1.25e+03: digits "125", exp10 3, so lay_out gets point 4 and writes "1250.0".
    for (++p; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
    if (exp_negative) exp10 = -exp10;
    char text[40];
    const char* const text_end =
        lay_out(text, negative, digits, n, exp10 + 1, min_point, max_point);
    out.append(text, static_cast<std::size_t>(text_end - text));
}

// The text of a float in descriptions; non-finite values too.
void describe_float(std::string& out, const Value& v) {
    const double d = v.as_double();
    if (std::isnan(d)) {
        out += "NaN";
    } else if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
    } else if (v.is_f32()) {
        write_f32(out, static_cast<float>(d));
    } else {
        write_f64(out, d);
    }
}

template <class I>
void write_int(std::string& out, I i) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

}  // namespace

// These limits decide where plain notation ends: 1e15 is written 1000000000000000.0 but 1e16 stays
// 1e16, and 0.00001 is plain while a tenth of it becomes 1e-6.
void write_f64(std::string& out, double d) { write_float(out, d, -5, 16); }
// For f32 plain notation runs from 0.000001 up to below 1e13; 1e13 and 1e-7 use the exponent.
void write_f32(std::string& out, float f) { write_float(out, f, -6, 13); }

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// Unlike the reader's stop table, this leaves bytes from 0x80 out: UTF-8 is written through
// unchanged and is not checked on the way out.
constexpr std::array<bool, 256> make_escapes() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
}
constexpr std::array<bool, 256> kEscapes = make_escapes();

// Walks a tree once and appends its text to a string owned by the caller. Both styles share the
// same path and differ only in newline() and in the space after a colon.
class Writer {
  public:
    Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

    // depth serves the indentation only; no nesting limit is applied, and the recursion follows
    // the tree.
    void value(const Value& v, int depth) {
        switch (v.type()) {
            case Type::Null:
                out_ += "null";
                break;
            case Type::Bool:
                out_ += v.as_bool() ? "true" : "false";
                break;
            case Type::Int:
                write_int(out_, v.as_int());
                break;
            case Type::UInt:
                write_int(out_, v.as_uint());
                break;
            case Type::Float:
                if (v.is_f32()) {
                    write_f32(out_, static_cast<float>(v.as_double()));
                } else {
                    write_f64(out_, v.as_double());
                }
                break;
            case Type::String:
                write_string(out_, v.as_string());
                break;
            case Type::Array: {
                const Array& a = v.as_array();
                // Empty containers are closed at once, so the pretty style puts no line break
                // between the brackets.
                if (a.empty()) {
                    out_ += "[]";
                    break;
                }
                out_ += '[';
                for (std::size_t i = 0; i < a.size(); ++i) {
                    if (i > 0) out_ += ',';
                    newline(depth + 1);
                    value(a[i], depth + 1);
                }
                // Back at the container's own depth, so the closing bracket lines up with the line
                // that opened it: [1,2] in pretty style has 1 and 2 indented by two spaces and the
                // bracket by none.
                newline(depth);
                out_ += ']';
                break;
            }
            case Type::Object: {
                const Object& o = v.as_object();
                if (o.empty()) {
                    out_ += "{}";
                    break;
                }
                out_ += '{';
                for (std::size_t i = 0; i < o.size(); ++i) {
                    if (i > 0) out_ += ',';
                    newline(depth + 1);
                    write_string(out_, o[i].key);
                    out_ += pretty_ ? ": " : ":";
                    value(o[i].value, depth + 1);
                }
                newline(depth);
                out_ += '}';
                break;
            }
        }
    }

  private:
    void newline(int depth) {
        // The compact style ends here, which lets value() call this without asking for the style.
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    std::string& out_;
    bool pretty_;
};

}  // namespace

void write_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!kEscapes[c]) continue;
        // Copies the unescaped bytes since the last escape in one go; run then skips the byte that
        // is replaced.
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(esc, sizeof esc);
            }
        }
    }
    // Adds what follows the last escape, or the entire string when nothing needed escaping.
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Appends to out without clearing it, so several values can be gathered in one string.
void write(std::string& out, const Value& v, Style style) { Writer(out, style).value(v, 0); }

std::string write(const Value& v, Style style) {
    std::string out;
    write(out, v, style);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Record readers

Failure Reader::error_at(Pos p, std::string_view msg) const {
    std::string text(msg);
    // A position is added only in Text mode and only when it is known; otherwise the message
    // stands alone.
    if (mode_ == Mode::Text && p.known()) {
        text += " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
    }
    return Failure{std::move(text)};
}

Failure Reader::error(const Value& v, std::string_view msg) const { return error_at(v.pos(), msg); }

// For a value of the wrong kind, such as a string where a number is wanted; invalid_value is for
// the right kind with an unacceptable content, such as 300 for a u8.
Failure Reader::invalid_type(const Value& v, std::string_view wanted) const {
    return error(v, "invalid type: " + describe(v) + ", expected " + std::string(wanted));
}

Failure Reader::invalid_value(const Value& v, std::string_view wanted) const {
    return error(v, "invalid value: " + describe(v) + ", expected " + std::string(wanted));
}

std::string describe(const Value& v) {
    std::string out;
    switch (v.type()) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Type::Int:
            // The number cases leave their backtick open and break out of the switch; the one
            // after it closes it. The other cases return directly.
            out = "integer `";
            write_int(out, v.as_int());
            break;
        case Type::UInt:
            out = "integer `";
            write_int(out, v.as_uint());
            break;
        case Type::Float:
            out = "floating point `";
            describe_float(out, v);
            break;
        case Type::String: {
            // Quoted and escaped the way the messages have always shown strings.
            static constexpr char kHex[] = "0123456789abcdef";
            out = "string \"";
            for (const char ch : v.as_string()) {
                const auto c = static_cast<unsigned char>(ch);
                switch (c) {
                    case '"':
                        out += "\\\"";
                        break;
                    case '\\':
                        out += "\\\\";
                        break;
                    case '\n':
                        out += "\\n";
                        break;
                    case '\r':
                        out += "\\r";
                        break;
                    case '\t':
                        out += "\\t";
                        break;
                    case 0:
                        out += "\\0";
                        break;
                    default:
                        if (c < 0x20 || c == 0x7F) {
                            out += "\\u{";
                            if (c >= 16) out += kHex[c >> 4];
                            out += kHex[c & 15];
                            out += '}';
                        } else {
                            out += ch;
                        }
                }
            }
            out += '"';
            return out;
        }
        case Type::Array:
            return "sequence";
        case Type::Object:
            return "map";
    }
    out += '`';
    return out;
}

// Gives `a` for one name, `a` or `b` for two, and one of `a`, `b`, `c` for more. No names give an
// empty text.
std::string one_of(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1) {
        out = "`" + std::string(names[0]) + "`";
    } else if (names.size() == 2) {
        out = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else if (names.size() > 2) {
        out = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ", ";
            out += '`';
            out += names[i];
            out += '`';
        }
    }
    return out;
}

namespace {

template <class T>
Result<void> read_integer(const Value& v, T& out, const Reader& r, std::string_view name) {
    using L = std::numeric_limits<T>;
    switch (v.type()) {
        case Type::Int: {
            const std::int64_t i = v.as_int();
            // Signed and unsigned targets are checked apart so that no comparison mixes signs: the
            // negative case is refused before the cast to uint64, where -1 would look huge.
            if constexpr (L::is_signed) {
                if (i < static_cast<std::int64_t>(L::min()) ||
                    i > static_cast<std::int64_t>(L::max())) {
                    return r.invalid_value(v, name);
                }
            } else {
                if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(L::max())) {
                    return r.invalid_value(v, name);
                }
            }
            out = static_cast<T>(i);
            return ok();
        }
        case Type::UInt: {
            const std::uint64_t u = v.as_uint();
            // Serves signed targets too, since their maximum is positive: a UInt above it is
            // refused, not wrapped.
            if (u > static_cast<std::uint64_t>(L::max())) return r.invalid_value(v, name);
            out = static_cast<T>(u);
            return ok();
        }
        default:
            // Floats end up here even when whole, so 1.0 is not accepted for an integer field. In
            // every refusal out keeps its former value.
            return r.invalid_type(v, name);
    }
}

}  // namespace

Result<void> read_value(const Value& v, std::uint8_t& out, const Reader& r) {
    // The name given here appears in the error text as what was expected, for example: invalid
    // value: integer `300`, expected u8.
    return read_integer(v, out, r, "u8");
}
Result<void> read_value(const Value& v, std::uint16_t& out, const Reader& r) {
    return read_integer(v, out, r, "u16");
}
Result<void> read_value(const Value& v, std::uint32_t& out, const Reader& r) {
    return read_integer(v, out, r, "u32");
}
Result<void> read_value(const Value& v, std::uint64_t& out, const Reader& r) {
    return read_integer(v, out, r, "u64");
}
Result<void> read_value(const Value& v, std::int32_t& out, const Reader& r) {
    return read_integer(v, out, r, "i32");
}
Result<void> read_value(const Value& v, std::int64_t& out, const Reader& r) {
    return read_integer(v, out, r, "i64");
}

Result<void> read_value(const Value& v, double& out, const Reader& r) {
    if (!v.is_number()) return r.invalid_type(v, "f64");
    out = v.as_double();
    return ok();
}

Result<void> read_number_or_nan(const Value& v, double& out, const Reader& r) {
    // The counterpart of write_f64, which writes a NaN as null. The plain double reader refuses
    // null, so a field must opt in to this one.
    if (v.is_null()) {
        out = std::numeric_limits<double>::quiet_NaN();
        return ok();
    }
    return read_value(v, out, r);
}

Result<void> read_value(const Value& v, float& out, const Reader& r) {
    if (!v.is_number()) return r.invalid_type(v, "f32");
    // A number past the f32 range would be infinite: no writer gives one, and one written back
    // would come out as another value.
    const float f = static_cast<float>(v.as_double());
    // Example: 1e39 is a valid double but overflows to infinity as a float and is refused.
    // Ordinary loss of precision is accepted.
    if (!std::isfinite(f)) return r.invalid_value(v, "a finite f32");
    out = f;
    return ok();
}

Result<void> read_value(const Value& v, bool& out, const Reader& r) {
    if (!v.is_bool()) return r.invalid_type(v, "a boolean");
    out = v.as_bool();
    return ok();
}

Result<void> read_value(const Value& v, std::string& out, const Reader& r) {
    if (!v.is_string()) return r.invalid_type(v, "a string");
    out = v.as_string();
    return ok();
}

Result<void> read_value(const Value& v, Value& out, const Reader&) {
    // Accepts any value as it is and cannot fail, so a record can keep a part of its input as a
    // tree.
    out = v;
    return ok();
}

namespace detail {

Failure duplicate_field(const Reader& r, const Member& m) {
    // Points at the key rather than at the value, using the position stored with the member.
    return r.error_at(m.key_pos, "duplicate field `" + m.key + "`");
}

Failure missing_field(const Reader& r, const Value& object, std::string_view name) {
    // A missing field has no place of its own, so the error uses the object's position, which for
    // parsed text is its closing brace.
    return r.error(object, "missing field `" + std::string(name) + "`");
}

Failure too_short(const Reader& r, const Value& array, std::size_t index, std::string_view expected,
                  std::size_t record_fields) {
    std::string text = "invalid length " + std::to_string(index) + ", expected ";
    text += expected;
    // kNotRecord marks a target that has no field count to mention. For a record of 3 fields the
    // text ends in "with 3 elements".
    if (record_fields != kNotRecord) {
        text += " with " + std::to_string(record_fields) +
                (record_fields == 1 ? " element" : " elements");
    }
    return r.error(array, text);
}

Failure too_long(const Reader& r, const Value& array, std::size_t count) {
    const Array& a = array.as_array();
    // In Text mode the error points at the first surplus element, so count must be below the
    // array's size there. Otherwise the message gives the full length instead.
    if (r.mode() == Mode::Text) return r.error(a[count], "trailing characters");
    return r.error(
        array, "invalid length " + std::to_string(a.size()) + ", expected fewer elements in array");
}

}  // namespace detail

Result<std::size_t> read_enum(const Value& v, std::string_view enum_name,
                              std::span<const Variant> variants, const Reader& r) {
    const auto find = [&](std::string_view name) {
        // Returns variants.size() when nothing matches, which both forms below test before they
        // index the table.
        std::size_t i = 0;
        while (i < variants.size() && variants[i].name != name) ++i;
        return i;
    };
    const auto unknown = [&](const std::string& name, Pos at) {
        std::string text = "unknown variant `" + name + "`";
        if (variants.empty()) {
            text += ", there are no variants";
        } else {
            std::vector<std::string_view> names;
            names.reserve(variants.size());
            for (const Variant& var : variants) names.push_back(var.name);
            text += ", expected " + one_of(names);
        }
        return r.error_at(at, text);
    };

    if (v.is_string()) {
        const std::size_t i = find(v.as_string());
        if (i == variants.size()) return unknown(v.as_string(), v.pos());
        const Variant& var = variants[i];
        // A non-empty string_refusal marks a variant that cannot be given by its name alone, and
        // supplies the wording of the error.
        if (!var.string_refusal.empty()) {
            return r.error(
                v, "invalid type: unit variant, expected " + std::string(var.string_refusal));
        }
        if (var.read_payload) {
            // The bare name has no payload to pass on, so the payload reader gets a default Value.
            if (auto res = var.read_payload(Value(), r); !res) return fail(res.error());
        }
        return i;
    }
    if (v.is_object()) {
        const Object& o = v.as_object();
        // The object form names the variant by its only key, so an empty object or a second key
        // leaves the choice open and is refused.
        if (o.size() != 1) return r.invalid_value(v, "map with a single key");
        const Member& m = o.front();
        const std::size_t i = find(m.key);
        if (i == variants.size()) return unknown(m.key, m.key_pos);
        const Variant& var = variants[i];
        // A variant that may be given by name alone carries no data, so in object form it takes
        // null and nothing else: {"A":null} then means the same as "A".
        if (var.string_refusal.empty() && !m.value.is_null()) {
            return r.invalid_type(m.value, "unit");
        }
        if (var.read_payload) {
            if (auto res = var.read_payload(m.value, r); !res) return fail(res.error());
        }
        return i;
    }
    // Neither a string nor an object: the two modes differ only in how the message says what was
    // expected.
    if (r.mode() == Mode::Tree) return r.invalid_type(v, "string or map");
    return r.invalid_type(v, "enum " + std::string(enum_name));
}

}  // namespace json
