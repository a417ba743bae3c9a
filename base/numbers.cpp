/*
 * Turns numbers and template arguments into text, and text back into numbers, on top of
 * std::to_chars and std::from_chars, which ignore the locale. Formatting runs in layers: a
 * template is scanned for placeholders, the part after the colon becomes a FormatSpec, the
 * argument's kind picks a float, integer or text routine, and the finished pieces are padded to
 * the width. The single-number functions enter the same float layer with a FormatSpec they fill
 * themselves, so they agree with the templates digit for digit. Parsing handles signs and special
 * forms first, leaves the conversion to from_chars and reports failure as an empty optional.
 * Working state is held in locals, so the functions need no particular order of calls.
 */
#include "numbers.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "text.hpp"

namespace {

// The shortest round-trip digits of a finite, non-negative value: value = 0.DIGITS × 10^decpt.
struct Shortest {
    // Not null-terminated: ndigits is the length. A double needs at most 17 significant digits to
    // round-trip, so the array has room to spare.
    char digits[32];
    int ndigits = 0;
    int decpt = 0;
};

// Instantiated for float and double separately because the shortest digits depend on the type:
// 0.1f gives the single digit 1, but widened to double it would need 0.10000000149011612. The
// value must be finite, since the code relies on an exponent being written.
template <class F>
Shortest shortest_digits(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    Shortest s;
    const char* p = buf;
    // Drops the point and stops at the 'e': "1.25e-07" leaves the digits 125 with p at the 'e'.
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') s.digits[s.ndigits++] = *p;
    int e = 0;
    // from_chars refuses a leading '+', so it is stepped over; a '-' is left for it to read.
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
    // to_chars puts the point after the first digit and Shortest puts it before, hence the one
    // added: 1.25e-07 is 0.125 × 10^-6, so decpt is -6.
    s.decpt = e + 1;
    return s;
}

// Lays the digits out in positional notation with at least `min_frac` decimals.
void positional(std::string& out, const Shortest& s, int min_frac) {
    // The value is below 1, so all its digits follow the point after -decpt zeros: digits 125 with
    // decpt -6 give "0.000000125".
    if (s.decpt <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-s.decpt), '0');
        out.append(s.digits, static_cast<std::size_t>(s.ndigits));
        int frac = -s.decpt + s.ndigits;
        if (frac < min_frac) out.append(static_cast<std::size_t>(min_frac - frac), '0');
    } else if (s.decpt >= s.ndigits) {
        // The digits end at or before the point, and zeros fill the places up to it: digits 15
        // with decpt 4 give "1500". Zero itself comes here as the digit 0 with decpt 1.
        out.append(s.digits, static_cast<std::size_t>(s.ndigits));
        out.append(static_cast<std::size_t>(s.decpt - s.ndigits), '0');
        if (min_frac > 0) {
            out += '.';
            out.append(static_cast<std::size_t>(min_frac), '0');
        }
    } else {
        // The point falls inside the digits: 125 with decpt 1 gives "1.25".
        out.append(s.digits, static_cast<std::size_t>(s.decpt));
        out += '.';
        out.append(s.digits + s.decpt, static_cast<std::size_t>(s.ndigits - s.decpt));
        int frac = s.ndigits - s.decpt;
        if (frac < min_frac) out.append(static_cast<std::size_t>(min_frac - frac), '0');
    }
}

void exponent_shortest(std::string& out, const Shortest& s, char e) {
    out += s.digits[0];
    if (s.ndigits > 1) {
        out += '.';
        out.append(s.digits + 1, static_cast<std::size_t>(s.ndigits - 1));
    }
    out += e;
    // The exponent counts from a point after the first digit, one less than decpt: 1e-7 has decpt
    // -6 and prints "e-7". std::to_string adds neither a plus nor leading zeros.
    out += std::to_string(s.digits[0] == '0' ? 0 : s.decpt - 1);
}

// Room for the digits to_chars writes: on the stack up to a few hundred characters (every
// double with a usual number of decimals), else on the heap.
class DigitBuffer {
  public:
    explicit DigitBuffer(std::size_t n) : size_(n) {
        if (n > sizeof stack_) heap_.resize(n);
    }
    // The same size test as in the constructor decides where the characters are, so size_ must not
    // change after construction.
    char* data() { return size_ > sizeof stack_ ? heap_.data() : stack_; }
    std::size_t size() const { return size_; }

  private:
    char stack_[400];
    std::string heap_;
    std::size_t size_;
};

// "d.ddde-05" from to_chars becomes "d.ddde-5".
void exponent_exact(std::string& out, double a, int decimals, char e) {
    // The 32 extra characters cover the leading digit, the point and the exponent, so to_chars
    // cannot run out of room and its error code is not examined.
    DigitBuffer buf(static_cast<std::size_t>(decimals) + 32);
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific,
                           decimals);
    std::string_view t(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    std::size_t epos = t.find('e');
    out.append(t.substr(0, epos));
    out += e;
    int x = 0;
    std::string_view xs = t.substr(epos + 1);
    // As in shortest_digits, the '+' has to go before from_chars; reading the exponent as an int
    // also drops its leading zeros.
    if (xs[0] == '+') xs.remove_prefix(1);
    std::from_chars(xs.data(), xs.data() + xs.size(), x);
    out += std::to_string(x);
}

void fixed_exact(std::string& out, double a, int decimals) {
    // The largest double has 309 digits before the point, so 330 beyond the decimals is enough for
    // any finite value. Up to 70 decimals the whole buffer stays on the stack.
    DigitBuffer buf(static_cast<std::size_t>(decimals) + 330);
    auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, decimals);
    out.append(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
}

// The unsigned body of a float for a desc (no sign).
template <class F>
void float_body(std::string& out, F v, const FormatSpec& desc) {
    // NaN and infinity must leave here: the digit routines below look for an exponent or finite
    // digits that to_chars would not write for them.
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += "inf";
        return;
    }
    F a = std::fabs(v);
    // The order of these tests sets the precedence: an exponent type wins over everything, then a
    // precision, then '?'. So "{:.2?}" prints fixed notation with two decimals.
    if (desc.type == 'e' || desc.type == 'E') {
        if (desc.precision >= 0)
            exponent_exact(out, static_cast<double>(a), desc.precision, desc.type);
        else
            exponent_shortest(out, shortest_digits(a), desc.type);
        return;
    }
    if (desc.precision >= 0) {
        // Widening a float to double is exact, so the decimals printed are those of the float's
        // own value.
        fixed_exact(out, static_cast<double>(a), desc.precision);
        return;
    }
    if (desc.type == '?') {
        // Zero is tested first because it is below 1e-4 and would otherwise print as "0e0" instead
        // of "0.0".
        if (a != 0 && (a < F(1e-4) || a >= F(1e16)))
            exponent_shortest(out, shortest_digits(a), 'e');
        else
            positional(out, shortest_digits(a), 1);
        return;
    }
    positional(out, shortest_digits(a), 0);
}

// n counts characters, not bytes: a fill outside ASCII adds several bytes for each step of width.
void pad_fill(std::string& out, char32_t fill, std::size_t n) {
    if (fill < 0x80) {
        out.append(n, static_cast<char>(fill));
    } else {
        for (std::size_t i = 0; i < n; ++i) append_utf8(out, fill);
    }
}

// Writes sign + prefix + body with the width rules of numbers (right by default; '0' pads after
// the sign and prefix).
void pad_number(std::string& out, std::string_view sign, std::string_view prefix,
                std::string_view body, const FormatSpec& desc) {
    // Byte lengths serve as character counts here because signs, prefixes and number bodies are
    // ASCII. pad_text has to count characters instead.
    std::size_t len = sign.size() + prefix.size() + body.size();
    std::size_t width = desc.width < 0 ? 0 : static_cast<std::size_t>(desc.width);
    if (len >= width) {
        out.append(sign);
        out.append(prefix);
        out.append(body);
        return;
    }
    std::size_t pad = width - len;
    // The zero flag takes precedence over alignment and fill. With width 6, "-" and "1.5" become
    // "-001.5": the zeros go between the sign and the digits.
    if (desc.zero) {
        out.append(sign);
        out.append(prefix);
        out.append(pad, '0');
        out.append(body);
        return;
    }
    // Starting with all the padding in front makes Align::None behave like Right. An odd padding
    // puts the extra character behind when centered: 5 splits into 2 and 3.
    std::size_t before = pad, after = 0;
    if (desc.align == FormatSpec::Align::Left) {
        before = 0;
        after = pad;
    } else if (desc.align == FormatSpec::Align::Center) {
        before = pad / 2;
        after = pad - before;
    }
    pad_fill(out, desc.fill, before);
    out.append(sign);
    out.append(prefix);
    out.append(body);
    pad_fill(out, desc.fill, after);
}

// Writes a text with the width rules of texts (left by default; precision truncates).
void pad_text(std::string& out, std::string_view s, const FormatSpec& desc) {
    if (desc.precision >= 0) {
        std::size_t n = 0;
        CodePoints cps(s);
        for (auto it = cps.begin(); it != cps.end(); ++it, ++n) {
            // Stops at the first character past the limit and cuts at its byte offset, so a
            // multi-byte character is never split: precision 2 on "añb" cuts at byte 3 and keeps
            // "añ". A text that is short enough leaves the loop unchanged.
            if (n == static_cast<std::size_t>(desc.precision)) {
                s = s.substr(0, it.offset());
                break;
            }
        }
    }
    std::size_t width = desc.width < 0 ? 0 : static_cast<std::size_t>(desc.width);
    // Without a width the characters are not counted; 0 >= 0 then takes the early return.
    std::size_t len = width == 0 ? 0 : char_count(s);
    if (len >= width) {
        out.append(s);
        return;
    }
    std::size_t pad = width - len;
    std::size_t before = 0, after = pad;
    if (desc.align == FormatSpec::Align::Right) {
        before = pad;
        after = 0;
    } else if (desc.align == FormatSpec::Align::Center) {
        before = pad / 2;
        after = pad - before;
    }
    pad_fill(out, desc.fill, before);
    out.append(s);
    pad_fill(out, desc.fill, after);
}

// The body is built in a string of its own because its length must be known before any padding can
// be written in front of it.
template <class F>
void format_float(std::string& out, F v, const FormatSpec& desc) {
    std::string body;
    float_body(body, v, desc);
    std::string_view sign;
    if (!std::isnan(v)) {
        // signbit, unlike a comparison with zero, also sees the sign of -0.0, so that prints "-0".
        // NaN gets no sign even when plus is set.
        if (std::signbit(v))
            sign = "-";
        else if (desc.plus)
            sign = "+";
    }
    pad_number(out, sign, {}, body, desc);
}

// Takes the value twice: magnitude is the absolute value for decimal output, raw the bit pattern,
// cut to the argument's own width, for the radix forms. The buffer must hold 64 binary digits, the
// longest output.
void format_integer(std::string& out, bool negative, std::uint64_t magnitude, std::uint64_t raw,
                    const FormatSpec& desc) {
    char buf[72];
    std::string_view prefix;
    std::to_chars_result r;
    switch (desc.type) {
        case 'x':
        case 'X':
        case 'o':
        case 'b': {
            // Radix forms show the bits of the value as stored (two's complement when negative).
            int base = desc.type == 'o' ? 8 : desc.type == 'b' ? 2 : 16;
            r = std::to_chars(buf, buf + sizeof buf, raw, base);
            if (desc.type == 'X')
                for (char* p = buf; p < r.ptr; ++p)
                    if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 32);
            if (desc.alternate) prefix = base == 16 ? "0x" : base == 8 ? "0o" : "0b";
            // The bits already express a negative value, so no minus may precede them: an 8-bit -1
            // prints as "ff" with 'x'.
            negative = false;
            break;
        }
        default:
            r = std::to_chars(buf, buf + sizeof buf, magnitude);
            break;
    }
    std::string_view sign = negative ? "-" : (desc.plus ? "+" : "");
    pad_number(out, sign, prefix, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)),
               desc);
}

// With assertions on, the program stops here. With NDEBUG defined it returns, so each caller needs
// its own way to go on.
bool bad_placeholder(const char* why) {
    assert(false && "rfmt: bad template or arguments");
    (void)why;
    return false;
}

}  // namespace

std::string format_f64(double v) {
    std::string out;
    format_float(out, v, FormatSpec{});
    return out;
}

std::string format_f32(float v) {
    std::string out;
    format_float(out, v, FormatSpec{});
    return out;
}

std::string format_fixed(double v, int decimals) {
    FormatSpec desc;
    // Clamped because a negative precision means "none" in FormatSpec and would switch to the
    // shortest form.
    desc.precision = decimals < 0 ? 0 : decimals;
    std::string out;
    format_float(out, v, desc);
    return out;
}

std::string format_debug(double v) {
    FormatSpec desc;
    desc.type = '?';
    std::string out;
    format_float(out, v, desc);
    return out;
}

std::string format_debug(float v) {
    FormatSpec desc;
    desc.type = '?';
    std::string out;
    format_float(out, v, desc);
    return out;
}

std::string format_exp(double v, std::optional<int> decimals) {
    FormatSpec desc;
    desc.type = 'e';
    // Left unset, the precision stays -1 and float_body picks the shortest digits; a negative
    // count is raised to 0.
    if (decimals) desc.precision = *decimals < 0 ? 0 : *decimals;
    std::string out;
    format_float(out, v, desc);
    return out;
}

// The limit is the maximum of int, not of long long, so that rfmt_append can store the result in
// the int precision without loss.
long long FmtArg::as_count() const {
    if (kind_ == Kind::UInt)
        return u_ > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                   ? -1
                   : static_cast<long long>(u_);
    if (kind_ == Kind::Int)
        return (i_ < 0 || i_ > std::numeric_limits<int>::max()) ? -1 : static_cast<long long>(i_);
    return -1;
}

std::optional<FormatSpec> parse_format_spec(std::string_view s) {
    FormatSpec desc;
    std::size_t pos = 0;
    auto align_of = [](char32_t c) {
        switch (c) {
            case '<':
                return FormatSpec::Align::Left;
            case '^':
                return FormatSpec::Align::Center;
            case '>':
                return FormatSpec::Align::Right;
            default:
                return FormatSpec::Align::None;
        }
    };
    // [[fill]align]: the fill may be any character.
    if (!s.empty()) {
        std::size_t after_first = 0;
        char32_t first = decode_utf8(s, after_first);
        // The two-character form has to be tried first, since the fill may itself be an alignment
        // character: "<<5" is fill '<', left, width 5. In "*^9" the '*' is the fill, while "<5"
        // falls through to the second test.
        if (after_first < s.size() &&
            align_of(static_cast<unsigned char>(s[after_first])) != FormatSpec::Align::None) {
            desc.fill = first;
            desc.align = align_of(static_cast<unsigned char>(s[after_first]));
            pos = after_first + 1;
        } else if (align_of(first) != FormatSpec::Align::None) {
            desc.align = align_of(first);
            pos = after_first;
        }
    }
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        desc.plus = s[pos] == '+';
        ++pos;
    }
    if (pos < s.size() && s[pos] == '#') {
        desc.alternate = true;
        ++pos;
    }
    if (pos < s.size() && s[pos] == '0') {
        // A '0' flag, unless it is the whole width ("{:0}" means width 0).
        desc.zero = true;
        ++pos;
    }
    // Reads digits from pos and moves it past them. It fails when there is no digit or the value
    // exceeds 1,000,000; testing that inside the loop keeps v from overflowing on a long run of
    // digits.
    auto number = [&](int& out) {
        std::size_t start = pos;
        long long v = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            v = v * 10 + (s[pos] - '0');
            if (v > 1'000'000) return false;
            ++pos;
        }
        if (pos == start) return false;
        out = static_cast<int>(v);
        return true;
    };
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (!number(desc.width)) return std::nullopt;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        if (pos < s.size() && s[pos] == '*') {
            desc.precision_arg = true;
            // A '.' must be followed by '*' or at least one digit, so "8." is refused.
            ++pos;
        } else if (!number(desc.precision)) {
            return std::nullopt;
        }
    }
    if (pos < s.size()) {
        char t = s[pos];
        if (t == '?' || t == 'e' || t == 'E' || t == 'x' || t == 'X' || t == 'o' || t == 'b') {
            desc.type = t;
            ++pos;
        }
    }
    // Anything left over makes the whole text invalid, including an unknown type letter or
    // elements in the wrong order, such as a '+' after the width.
    if (pos != s.size()) return std::nullopt;
    return desc;
}

void format_arg(std::string& out, const FmtArg& arg, const FormatSpec& desc) {
    switch (arg.kind()) {
        case FmtArg::Kind::F64:
            // A break in this switch means that the type does not suit the argument and leads to
            // the report at the end; success returns directly.
            if (desc.type && desc.type != '?' && desc.type != 'e' && desc.type != 'E') break;
            format_float(out, arg.as_f64(), desc);
            return;
        case FmtArg::Kind::F32:
            if (desc.type && desc.type != '?' && desc.type != 'e' && desc.type != 'E') break;
            format_float(out, arg.as_f32(), desc);
            return;
        case FmtArg::Kind::Int: {
            if (desc.type == 'e' || desc.type == 'E') break;
            std::int64_t v = arg.as_int();
            // Negating in unsigned arithmetic is defined for the smallest value too: -2^63 gives
            // the magnitude 2^63, which int64_t cannot hold.
            std::uint64_t mag =
                v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            std::uint64_t raw = static_cast<std::uint64_t>(v);
            // Storing a narrow negative value in 64 bits extended its sign, and the mask removes
            // those bits: a 16-bit -2 becomes 0xfffe. At 64 bits the shift would be undefined, and
            // no mask is needed.
            if (arg.bits() < 64) raw &= (std::uint64_t{1} << arg.bits()) - 1;
            format_integer(out, v < 0, mag, raw, desc);
            return;
        }
        case FmtArg::Kind::UInt:
            if (desc.type == 'e' || desc.type == 'E') break;
            format_integer(out, false, arg.as_uint(), arg.as_uint(), desc);
            return;
        case FmtArg::Kind::Str:
            if (desc.type) break;
            pad_text(out, arg.as_str(), desc);
            return;
        case FmtArg::Kind::Char: {
            if (desc.type) break;
            std::string s;
            append_utf8(s, arg.as_char());
            pad_text(out, s, desc);
            return;
        }
        case FmtArg::Kind::Bool:
            if (desc.type && desc.type != '?') break;
            pad_text(out, arg.as_bool() ? "true" : "false", desc);
            return;
    }
    bad_placeholder("type not supported for this argument");
}

void rfmt_append(std::string& out, std::string_view t, std::span<const FmtArg> args) {
    // Shared by "{}" and ".*", which both consume arguments from left to right. An explicit index
    // such as "{0}" neither uses nor advances it.
    std::size_t next_arg = 0;
    std::size_t pos = 0;
    while (pos < t.size()) {
        std::size_t brace = t.find_first_of("{}", pos);
        if (brace == std::string_view::npos) {
            out.append(t.substr(pos));
            return;
        }
        out.append(t.substr(pos, brace - pos));
        if (t[brace] == '}') {
            if (brace + 1 < t.size() && t[brace + 1] == '}') {
                out += '}';
                pos = brace + 2;
            } else {
                bad_placeholder("lone }");
                out += '}';
                pos = brace + 1;
            }
            continue;
        }
        if (brace + 1 < t.size() && t[brace + 1] == '{') {
            out += '{';
            pos = brace + 2;
            continue;
        }
        // The first '}' ends the placeholder, so that character cannot serve as a fill.
        std::size_t close = t.find('}', brace + 1);
        if (close == std::string_view::npos) {
            bad_placeholder("unclosed {");
            out.append(t.substr(brace));
            return;
        }
        std::string_view inner = t.substr(brace + 1, close - brace - 1);
        std::string_view whole = t.substr(brace, close - brace + 1);
        // Moved on before the checks below, so each continue resumes after this placeholder
        // instead of reading it again.
        pos = close + 1;

        std::size_t colon = inner.find(':');
        std::string_view index_text = inner.substr(0, colon);
        std::string_view spec_text =
            colon == std::string_view::npos ? std::string_view() : inner.substr(colon + 1);
        std::optional<FormatSpec> desc = parse_format_spec(spec_text);
        if (!desc) {
            bad_placeholder("bad desc");
            out.append(whole);
            continue;
        }
        if (desc->precision_arg) {
            // The precision is taken before the value, so the count comes first in the arguments:
            // "{:.*}" with 2 and 3.14159 reads precision 2 from argument 0, then formats argument
            // 1 as "3.14".
            if (next_arg >= args.size() || args[next_arg].as_count() < 0) {
                bad_placeholder("missing precision argument");
                out.append(whole);
                continue;
            }
            desc->precision = static_cast<int>(args[next_arg++].as_count());
        }
        std::size_t index;
        if (index_text.empty()) {
            index = next_arg++;
        } else {
            // A name is not a number, so "{width}" ends here and is copied to the output.
            auto n = parse_u32(index_text);
            if (!n) {
                bad_placeholder("named arguments are not supported");
                out.append(whole);
                continue;
            }
            index = *n;
        }
        if (index >= args.size()) {
            bad_placeholder("missing argument");
            out.append(whole);
            continue;
        }
        format_arg(out, args[index], *desc);
    }
}

std::string rfmt_args(std::string_view tmpl, std::span<const FmtArg> args) {
    std::string out;
    // Only an estimate to save reallocations; longer results still grow the string.
    out.reserve(tmpl.size() + 16 * args.size());
    rfmt_append(out, tmpl, args);
    return out;
}

// ---- Parsing -----------------------------------------------------------------------------------

namespace {

bool ieq(std::string_view a, std::string_view lower) { return eq_ignore_ascii_case(a, lower); }

// Scans the syntax itself before from_chars sees it, which keeps out forms from_chars would take,
// such as "nan(1)". The scan also records where the first nonzero digit stands, needed when the
// value is out of range.
template <class F>
std::optional<F> parse_float(std::string_view s) {
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (ieq(body, "inf") || ieq(body, "infinity"))
        return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    // The sign is accepted but has no effect on NaN.
    if (ieq(body, "nan")) return std::numeric_limits<F>::quiet_NaN();

    // Digits* [. Digits*] [e [sign] Digits+], with at least one mantissa digit.
    std::size_t i = 0, n = body.size();
    std::size_t int_digits = 0, frac_digits = 0;
    long long lead_zeros_int = 0;  // leading zeros before the first significant digit
    bool seen_nonzero = false;
    long long first_sig_pos = 0;  // power of ten of the first significant digit
    while (i < n && body[i] >= '0' && body[i] <= '9') {
        if (!seen_nonzero && body[i] != '0') {
            seen_nonzero = true;
            // Within the integer part this is the digit's index from the left, and only the fact
            // that it is not negative is used below. In the fraction it is a true power of ten: -3
            // for "0.001".
            first_sig_pos = static_cast<long long>(int_digits);
        }
        if (!seen_nonzero) ++lead_zeros_int;
        ++int_digits;
        ++i;
    }
    long long frac_zeros = 0;
    if (i < n && body[i] == '.') {
        ++i;
        while (i < n && body[i] >= '0' && body[i] <= '9') {
            if (!seen_nonzero && body[i] != '0') {
                seen_nonzero = true;
                first_sig_pos = -frac_zeros - 1;
            } else if (!seen_nonzero) {
                ++frac_zeros;
            }
            ++frac_digits;
            ++i;
        }
    }
    // Refuses texts without a mantissa digit, such as "." and "e5", while "5." and ".5" pass.
    if (int_digits + frac_digits == 0) return std::nullopt;
    long long exp = 0;
    if (i < n && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (body[i] == '+' || body[i] == '-')) {
            eneg = body[i] == '-';
            ++i;
        }
        std::size_t start = i;
        while (i < n && body[i] >= '0' && body[i] <= '9') {
            // Stops accumulating at a billion, far beyond any float's range, so a very long
            // exponent cannot overflow exp. Its remaining digits are still read and checked.
            if (exp < 1'000'000'000) exp = exp * 10 + (body[i] - '0');
            ++i;
        }
        if (i == start) return std::nullopt;
        if (eneg) exp = -exp;
    }
    if (i != n) return std::nullopt;

    F v{};
    auto r = std::from_chars(body.data(), body.data() + n, v, std::chars_format::general);
    // from_chars reports the same error for too large and too small and leaves v untouched, so the
    // decimal magnitude has to decide between infinity and zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow when the first significant digit stands at 10^0 or above, else underflow.
        long long mag;
        if (!seen_nonzero) {
            mag = -1;
        } else if (first_sig_pos >= 0) {
            // Integer digits after the leading zeros, less one, give the power of the first
            // significant digit: "0012e400" has 4 - 2 - 1 + 400 = 401 and becomes infinity. By the
            // other branch, "0.001e-400" has -3 - 400 = -403 and becomes zero.
            mag = (static_cast<long long>(int_digits) - lead_zeros_int - 1) + exp;
        } else {
            mag = first_sig_pos + exp;
        }
        v = mag >= 0 ? std::numeric_limits<F>::infinity() : F(0);
    } else if (r.ec != std::errc() || r.ptr != body.data() + n) {
        return std::nullopt;
    }
    // The sign was removed before the conversion and returns here, so "-0" yields -0.0 and a
    // negative overflow yields minus infinity.
    return negative ? -v : v;
}

template <class I>
std::optional<I> parse_integer(std::string_view s, unsigned radix) {
    // from_chars requires a base from 2 to 36, so others are refused before the call.
    if (radix < 2 || radix > 36) return std::nullopt;
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        // from_chars would read the '-' of "+-5" for a signed type, so a second sign is refused
        // once the '+' is gone.
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    if (std::is_unsigned_v<I> && s[0] == '-') return std::nullopt;
    I v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, static_cast<int>(radix));
    // Both tests are needed: the error code catches values out of range and texts without digits,
    // the end pointer catches trailing characters, as in "12x".
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> parse_f64(std::string_view s) { return parse_float<double>(s); }
std::optional<float> parse_f32(std::string_view s) { return parse_float<float>(s); }

std::optional<std::int64_t> parse_i64(std::string_view s, unsigned radix) {
    return parse_integer<std::int64_t>(s, radix);
}
std::optional<std::int32_t> parse_i32(std::string_view s, unsigned radix) {
    return parse_integer<std::int32_t>(s, radix);
}
std::optional<std::uint64_t> parse_u64(std::string_view s, unsigned radix) {
    return parse_integer<std::uint64_t>(s, radix);
}
std::optional<std::uint32_t> parse_u32(std::string_view s, unsigned radix) {
    return parse_integer<std::uint32_t>(s, radix);
}
std::optional<std::uint16_t> parse_u16(std::string_view s, unsigned radix) {
    return parse_integer<std::uint16_t>(s, radix);
}
// The range is that of the target type and nothing wraps: "255" is read, "256" gives none.
std::optional<std::uint8_t> parse_u8(std::string_view s, unsigned radix) {
    return parse_integer<std::uint8_t>(s, radix);
}
