// Number texts as the program shows and reads them: formatting with Rust-style templates
// ("{}", "{:.3}", "{:+.2}", "{:>8.3}", "{:06.3}", "{:04}", "{:.3e}" …) and strict parsing of
// decimal numbers (no white space, no "nan(…)", no digit separators).
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// ---- Single numbers ----------------------------------------------------------------------------

// Shortest text that reads back as the same number, never in exponent notation:
// 1.0 -> "1", 0.1 -> "0.1", 1e20 -> "100000000000000000000", 1e-7 -> "0.0000001", -0.0 -> "-0",
// NaN -> "NaN", infinities -> "inf", "-inf". The float overload is shortest for a float.
std::string format_f64(double v);
std::string format_f32(float v);
// Fixed notation with `decimals` digits after the point, rounded half to even on the exact
// binary value (2.5 -> "2", 0.125 -> "0.12" with 2, 1.005 -> "1.00"); -0.001 with 2 -> "-0.00".
std::string format_fixed(double v, int decimals);
// The debug form: shortest round trip with at least one decimal ("1.0", "-0.0", "0.1"), in
// exponent notation from 1e16 up and below 1e-4 ("1e16", "1e-5", "1.5e-7").
std::string format_debug(double v);
std::string format_debug(float v);
// Exponent notation: "1.234e-5", "1e3", "0e0"; with decimals, that many digits in the mantissa
// ("1.234e-5" for 1.2341e-5 and 3). Exponents have no "+" and no leading zeros.
std::string format_exp(double v, std::optional<int> decimals = std::nullopt);

// A floating-point value as an integer type: the fraction dropped (toward zero), the type's
// minimum or maximum past its range, 0 for NaN. The one way file values become integers.
template <std::integral I>
constexpr I saturating_cast(double v) {
    if (v != v) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// ---- Templates ---------------------------------------------------------------------------------
//
// rfmt(template, args...) fills the placeholders of a template written in Rust's notation:
//   {} {:desc} {N} {N:desc}, "{{" and "}}" for braces;
//   desc = [[fill]align][sign]['#']['0'][width]['.' precision | ".*"][type]
//   align '<' '^' '>', sign '+' ('-' accepted, the default), width and precision in characters,
//   type '' or '?' (debug), 'e'/'E' (exponent) for floats, 'x' 'X' 'o' 'b' for integers
//   ('#' adds 0x/0o/0b), ".*" takes the precision from the next argument.
// Numbers are right-aligned by default, texts left-aligned; '0' pads with zeros after the sign.
// Precision on an integer is ignored; on a text it truncates to that many characters.
// Floats without precision use the shortest round-trip form (format_f64), with precision the
// fixed form (format_fixed); NaN is never signed.
// A template that does not parse, or does not match its arguments, is a programmer error
// (asserted); with assertions off the bad placeholder is copied as it stands.

struct FormatSpec {
    enum class Align : std::uint8_t { None, Left, Center, Right };
    char32_t fill = ' ';
    Align align = Align::None;
    bool plus = false;
    bool alternate = false;
    bool zero = false;
    int width = -1;              // -1: none
    int precision = -1;          // -1: none
    char type = 0;               // 0, '?', 'e', 'E', 'x', 'X', 'o', 'b'
    bool precision_arg = false;  // ".*": rfmt takes the precision from the argument list
};

// Parses the part after the colon of a placeholder ("", ">8.3", "+.2" …); none when it does not
// parse.
std::optional<FormatSpec> parse_format_spec(std::string_view desc);

// One argument of rfmt, viewed without copying (texts) or held by value (numbers, and texts made
// through fmt for other formattable types).
class FmtArg {
  public:
    enum class Kind : std::uint8_t { Int, UInt, F64, F32, Str, Char, Bool };

    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, char32_t> && !std::is_same_v<T, char16_t> &&
             !std::is_same_v<T, char8_t> && !std::is_same_v<T, wchar_t>) FmtArg(T v)
        : bits_(static_cast<std::uint8_t>(sizeof(T) * 8)) {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Int;
            i_ = v;
        } else {
            kind_ = Kind::UInt;
            u_ = v;
        }
    }
    template <class T>
    requires std::is_enum_v<T> FmtArg(T v) : FmtArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FmtArg(bool v) : kind_(Kind::Bool), b_(v) {}
    FmtArg(char c) : kind_(Kind::Char), c_(static_cast<unsigned char>(c)) {}
    FmtArg(char32_t c) : kind_(Kind::Char), c_(c) {}
    FmtArg(double v) : kind_(Kind::F64), d_(v) {}
    FmtArg(long double v) : kind_(Kind::F64), d_(static_cast<double>(v)) {}
    FmtArg(float v) : kind_(Kind::F32), f_(v) {}
    FmtArg(const char* s) : kind_(Kind::Str), s_(s) {}
    FmtArg(const std::string& s) : kind_(Kind::Str), s_(s) {}
    // A temporary string is kept (an argument may outlive the expression that made it).
    FmtArg(std::string&& s) : kind_(Kind::Str), owned_(std::move(s)) { s_ = owned_; }
    FmtArg(std::string_view s) : kind_(Kind::Str), s_(s) {}
    // Any other type that fmt can print ({} only: its text is then formatted as a text).
    template <class T>
    requires(!std::is_arithmetic_v<T> && !std::is_enum_v<T> &&
             !std::is_convertible_v<const T&, std::string_view> && fmt::is_formattable<T>::value)
        FmtArg(const T& v)
        : kind_(Kind::Str), owned_(fmt::format("{}", v)) {
        s_ = owned_;
    }
    FmtArg(const FmtArg& o) : FmtArg() { *this = o; }
    FmtArg& operator=(const FmtArg& o) {
        kind_ = o.kind_;
        bits_ = o.bits_;
        i_ = o.i_;
        u_ = o.u_;
        d_ = o.d_;
        f_ = o.f_;
        c_ = o.c_;
        b_ = o.b_;
        owned_ = o.owned_;
        s_ = o.owned_.empty() ? o.s_ : std::string_view(owned_);
        return *this;
    }

    Kind kind() const { return kind_; }
    std::int64_t as_int() const { return i_; }
    std::uint64_t as_uint() const { return u_; }
    double as_f64() const { return d_; }
    float as_f32() const { return f_; }
    std::string_view as_str() const { return s_; }
    char32_t as_char() const { return c_; }
    bool as_bool() const { return b_; }
    int bits() const { return bits_; }
    // The argument as a count (".*" precision), or -1 when it is not a non-negative integer.
    long long as_count() const;

  private:
    FmtArg() = default;
    Kind kind_ = Kind::Int;
    std::uint8_t bits_ = 64;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
    float f_ = 0;
    char32_t c_ = 0;
    bool b_ = false;
    std::string_view s_;
    std::string owned_;
};

// Appends one argument formatted by a desc.
void format_arg(std::string& out, const FmtArg& arg, const FormatSpec& desc);

// Fills a template from an argument list (see above).
std::string rfmt_args(std::string_view tmpl, std::span<const FmtArg> args);
void rfmt_append(std::string& out, std::string_view tmpl, std::span<const FmtArg> args);

template <class... Args>
std::string rfmt(std::string_view tmpl, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return rfmt_args(tmpl, {});
    } else {
        const FmtArg list[] = {FmtArg(args)...};
        return rfmt_args(tmpl, list);
    }
}

// rfmt into `out`, which it replaces: its storage is reused, so a text no longer than one it has
// held allocates nothing (nor do the arguments, unless one is a temporary std::string).
template <class... Args>
void rfmt_into(std::string& out, std::string_view tmpl, const Args&... args) {
    out.clear();
    if constexpr (sizeof...(Args) == 0) {
        rfmt_append(out, tmpl, {});
    } else {
        const FmtArg list[] = {FmtArg(args)...};
        rfmt_append(out, tmpl, list);
    }
}

// ---- Parsing -----------------------------------------------------------------------------------

// A decimal floating-point number, the whole text: an optional sign, then digits with an
// optional "." and fraction (at least one digit on either side: "5.", ".5"), then an optional
// exponent ("e" or "E", optional sign, digits); or "inf", "infinity", "nan" in any case, with an
// optional sign. Too large gives an infinity, too small zero. Refused: "", " 1", "1 ", "0x10",
// "1,5", "1_0", "nan(1)", ".", "1e".
std::optional<double> parse_f64(std::string_view s);
// The same syntax, rounded once to the nearest float.
std::optional<float> parse_f32(std::string_view s);

// An integer, the whole text: an optional "+" (or "-" for signed types), then at least one digit
// of the radix (2 to 36; letters in either case). Refused: "", "+", "-", " 1", "1 ", "-0" for
// unsigned types, anything out of the type's range.
std::optional<std::int64_t> parse_i64(std::string_view s, unsigned radix = 10);
std::optional<std::int32_t> parse_i32(std::string_view s, unsigned radix = 10);
std::optional<std::uint64_t> parse_u64(std::string_view s, unsigned radix = 10);
std::optional<std::uint32_t> parse_u32(std::string_view s, unsigned radix = 10);
std::optional<std::uint16_t> parse_u16(std::string_view s, unsigned radix = 10);
std::optional<std::uint8_t> parse_u8(std::string_view s, unsigned radix = 10);
