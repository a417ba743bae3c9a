// The strict JSON layer: a tree reader with line and column positions and a nesting limit, a
// writer with shortest round-trip floats, and record readers that take a record from its object
// form or from the array of its values in field order, with the error texts users see.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "result.hpp"

namespace json {

// Where a value ends in the text: 1-based line and column of its last character.
// {0, 0} for values built in memory.
struct Pos {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool known() const { return line != 0; }
};

class Value;
struct Member;
using Array = std::vector<Value>;
// Members in the order of the text (or of insertion), or in ascending byte order of the keys
// after sort_keys(). A tree parsed with Duplicates::Keep may hold one key twice.
using Object = std::vector<Member>;

enum class Type : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value {
  public:
    // (Defined in json_impl.hpp, where Member is complete.)
    Value();
    Value(std::nullptr_t);
    Value(bool b);
    Value(int i);
    Value(unsigned i);
    Value(long i);
    Value(long long i);
    // Unsigned values above the int64 range are kept as UInt.
    Value(unsigned long i);
    Value(unsigned long long i);
    // Any double, NaN and infinities included: the writer writes non-finite numbers as null.
    Value(double d);
    Value(float f);
    Value(const char* s);
    Value(std::string_view s);
    Value(std::string s);
    Value(Array a);
    Value(Object o);
    // Value semantics: copying a Value copies its whole tree.
    Value(const Value& o);
    Value(Value&& o) noexcept;
    Value& operator=(const Value& o);
    Value& operator=(Value&& o) noexcept;
    ~Value();

    Type type() const { return type_; }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    // An integer written without fraction or exponent (Int or UInt).
    bool is_integer() const { return type() == Type::Int || type() == Type::UInt; }
    // Any number: integer or float.
    bool is_number() const { return is_integer() || type() == Type::Float; }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    // Accessors; each asserts the type (check it first).
    bool as_bool() const;
    std::int64_t as_int() const;    // Int only
    std::uint64_t as_uint() const;  // UInt, or a non-negative Int
    double as_double() const;       // any number, integers converted
    const std::string& as_string() const;
    const Array& as_array() const;
    Array& as_array();
    const Object& as_object() const;
    Object& as_object();
    // True when a Float came from a float (f32) in memory; the writer then writes the shortest
    // text that reads back as the same f32.
    bool is_f32() const;

    // The first member of an object with this key, or null pointer (also on non-objects).
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Sets the member of an object: replaces the first one with that key, else appends.
    void set(std::string_view key, Value v);
    // Appends to an array.
    void push(Value v);

    Pos pos() const { return pos_; }
    void set_pos(Pos p) { pos_ = p; }

    // Structural equality (positions ignored; an Int and a UInt of one number are equal;
    // floats compare by value, NaN equal to NaN).
    friend bool operator==(const Value& a, const Value& b);

  private:
    void construct_from(const Value& o);
    void construct_from(Value&& o) noexcept;
    void destroy() noexcept;

    // A tagged union rather than std::variant: moving and destroying the nodes of a tree is the
    // bulk of reading one, and a switch on the tag is much cheaper than the variant's visit.
    Type type_ = Type::Null;
    bool f32_ = false;  // a Float held as f_ rather than d_
    Pos pos_;
    union {
        bool b_;
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
        float f_;
        std::string s_;
        Array a_;
        Object o_;
    };
};

struct Member {
    std::string key;
    Value value;
    Pos key_pos;  // end of the key's closing quote in the text
};

// Builds an object from {key, value} pairs in the given order.
Value object(std::initializer_list<std::pair<std::string_view, Value>> members);

enum class Duplicates : std::uint8_t {
    Keep,    // kept as they stand, for the record readers to refuse with their own text
    Refuse,  // "duplicate field `x` at line L column C"
};

struct ParseOptions {
    // Deeper nesting of arrays and objects fails with "recursion limit exceeded". The reader,
    // the writer, comparison and destruction of a tree recurse once a level, so this bound is
    // also what keeps them off the end of the stack: keep it in the hundreds.
    std::uint32_t max_depth = 128;
    Duplicates duplicates = Duplicates::Keep;
    bool sort_keys = false;  // leave every object's members in ascending byte order of the keys
};

// Parses one JSON text (UTF-8; a leading byte-order mark is refused like any other character).
// White space may follow the root value; anything else fails with "trailing characters".
// Errors are in English, as the JSON reader's own words, ending in " at line L column C":
// "EOF while parsing a value", "EOF while parsing a string", "EOF while parsing a list",
// "EOF while parsing an object", "expected value", "expected ident", "expected `:`",
// "expected `,` or `]`", "expected `,` or `}`", "key must be a string", "trailing comma",
// "invalid escape", "invalid number", "number out of range", "invalid unicode code point"
// (also for bytes that are not UTF-8), "lone leading surrogate in hex escape", "unexpected end
// of hex escape", "control character (\u0000-\u001F) found while parsing a string",
// "recursion limit exceeded", "trailing characters", and with Duplicates::Refuse
// "duplicate field `x`". The column counts bytes from 1; an error at the end of the text points
// at its last character (column 0 for an empty text or after a final line feed).
// Integers without fraction or exponent stay integers (Int, or UInt above the int64 range; a
// larger one becomes a Float); other numbers are Floats: one too large fails, one too small to
// tell from zero reads as zero. The tree holds at most a few dozen bytes a byte of text.
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// Orders every object's members by key, recursively (stable: duplicates keep their order).
void sort_keys(Value& v);

enum class Style : std::uint8_t {
    Compact,  // no white space
    Pretty,   // two-space indent, "key": value, one member or element a line, [] and {} empty
};

// Writes a tree. Strings are escaped (", \, control characters as \n \t … or \u00XX; other
// characters as UTF-8); non-finite numbers are written as null.
std::string write(const Value& v, Style style = Style::Compact);
// The same, appended to `out`.
void write(std::string& out, const Value& v, Style style = Style::Compact);

// Shortest text that reads back as the same number; whole numbers keep a decimal point
// ("1.0", "-0.0", "1e20"); non-finite: "null". Plain notation from 1e-5 to below 1e16 (f32:
// 1e-6 to below 1e13), else an exponent without "+" or leading zeros ("1e-7", "1.5e300").
void write_f64(std::string& out, double d);
void write_f32(std::string& out, float f);
// Writes a string with JSON escapes and quotes.
void write_string(std::string& out, std::string_view s);

// ---------------------------------------------------------------------------------------------
// Record readers.
//
// A record is read from an object (keys in any order, matched exactly, unknown keys skipped with
// their values, a key given twice refused) or from an array of its values in field order (a field
// with a default may be left off the end). Texts, as users see them:
//   "missing field `x`", "duplicate field `x`", "unknown field `x`" (never used: unknown keys
//   are skipped), "invalid type: {found}, expected {wanted}", "invalid value: {found}, expected
//   {wanted}", "invalid length {n}, expected {wanted}", "unknown variant `x`, expected {names}",
//   "trailing characters".
// {found} describes the value as: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`" (whole floats with ".0"), "string \"abc\"", "sequence", "map".
// Read from a text (Mode::Text), every error ends with " at line L column C" (the end of the
// offending value; for a missing field the end of its object; for a duplicate the end of the
// second key) and an array form longer than the record fails with "trailing characters" (at the
// end of the first value too many); read from a tree built in memory (Mode::Tree), no position
// is added and that case reads "invalid length {n}, expected fewer elements in array".
// Errors are English in both languages: callers put them inside their own bilingual message.

enum class Mode : std::uint8_t { Text, Tree };

class Reader {
  public:
    explicit Reader(Mode mode = Mode::Text) : mode_(mode) {}
    Mode mode() const { return mode_; }
    // An error text about the value v: msg, plus " at line L column C" in Text mode.
    Failure error(const Value& v, std::string_view msg) const;
    Failure error_at(Pos p, std::string_view msg) const;
    Failure invalid_type(const Value& v, std::string_view wanted) const;
    Failure invalid_value(const Value& v, std::string_view wanted) const;

  private:
    Mode mode_;
};

// How a value is described in "invalid type" and "invalid value" texts.
std::string describe(const Value& v);
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`" (serde's wording of an expected-names list).
std::string one_of(std::span<const std::string_view> names);

// Primitive readers, each with its refusals:
// u32/u64/i64: a JSON integer in range; a Float (even 1.0) is "invalid type: floating point
// `1.0`, expected u32"; out of range "invalid value: integer `-1`, expected u32".
Result<void> read_value(const Value& v, std::uint8_t& out, const Reader& r);
Result<void> read_value(const Value& v, std::uint16_t& out, const Reader& r);
Result<void> read_value(const Value& v, std::uint32_t& out, const Reader& r);
Result<void> read_value(const Value& v, std::uint64_t& out, const Reader& r);
Result<void> read_value(const Value& v, std::int32_t& out, const Reader& r);
Result<void> read_value(const Value& v, std::int64_t& out, const Reader& r);
// f64/f32: any number ("expected f64"); null refused.
Result<void> read_value(const Value& v, double& out, const Reader& r);
// A number, or null (how the writer stores a number that was not finite) read as NaN.
Result<void> read_number_or_nan(const Value& v, double& out, const Reader& r);
// f32: a number that stays finite once narrowed ("expected a finite f32": 1e39 is refused).
Result<void> read_value(const Value& v, float& out, const Reader& r);
// "expected a boolean", "expected a string".
Result<void> read_value(const Value& v, bool& out, const Reader& r);
Result<void> read_value(const Value& v, std::string& out, const Reader& r);
// Any tree, kept as it is.
Result<void> read_value(const Value& v, Value& out, const Reader& r);

// Optional values: null gives none; anything else is read as T.
template <class T>
Result<void> read_value(const Value& v, std::optional<T>& out, const Reader& r);
// Lists: only an array ("invalid type: …, expected a sequence"); each element read as T.
template <class T>
Result<void> read_value(const Value& v, std::vector<T>& out, const Reader& r);

// A record type R takes part by declaring, in its namespace,
//   Result<void> read_value(const json::Value& v, R& out, const json::Reader& r);
// usually written with read_record and a field table.

template <class R>
struct Field {
    std::string_view name;
    // Reads the field's value into the record.
    std::function<Result<void>(const Value&, R&, const Reader&)> read;
    // A field with a default keeps the record's initial value when its key is absent (or when
    // the array form ends before it). Optional fields behave so by default.
    bool has_default = false;
};

// A field read with read_value into a member.
template <class R, class M>
Field<R> field(std::string_view name, M R::*member, bool has_default = false) {
    return Field<R>{
        name,
        [member](const Value& v, R& out, const Reader& r) { return read_value(v, out.*member, r); },
        has_default};
}
// An optional member: absent or null gives none.
template <class R, class T>
Field<R> field(std::string_view name, std::optional<T> R::*member) {
    return Field<R>{
        name,
        [member](const Value& v, R& out, const Reader& r) { return read_value(v, out.*member, r); },
        true};
}

// Reads a record from its object or array form into `out` (which holds the defaults on entry).
// `name` is the record's name in the texts: "struct Meta" for "invalid type: …, expected struct
// Meta" and "invalid length 3, expected struct Meta with 11 elements".
template <class R>
Result<void> read_record(const Value& v, R& out, std::string_view name,
                         std::span<const Field<std::type_identity_t<R>>> fields, const Reader& r);

// Reads a tuple: only an array of exactly fields.size() values, in order (defaults ignored).
// `expected` names it in every text: "invalid type: map, expected a tuple of size 3",
// "invalid length 2, expected a tuple of size 3"; too long as for read_record.
template <class R>
Result<void> read_tuple(const Value& v, R& out, std::string_view expected,
                        std::span<const Field<std::type_identity_t<R>>> fields, const Reader& r);

// Reads an enum. Variants without fields come as a string of their name, or as an object whose
// single key is the name holding null (anything else there: "invalid type: …, expected unit");
// variants with fields as an object whose single key is the name holding the payload (a string
// naming one fails: "invalid type: unit variant, expected struct variant", see
// Variant::string_refusal). An unknown name fails with "unknown variant `x`, expected …"; an
// object with no key or several keys with "invalid value: map, expected map with a single key".
struct Variant {
    std::string_view name;
    // Reads the payload (null for a unit variant) and sets the result; unset for unit variants
    // means the caller gets the index only.
    std::function<Result<void>(const Value& payload, const Reader& r)> read_payload;
    // For a variant with fields: what a bare string of its name is refused as, e.g.
    // "struct variant", "newtype variant", "tuple variant". Empty for unit variants.
    std::string_view string_refusal;
};
// Returns the index of the variant read. A value neither string nor object fails with
// "invalid type: integer `1`, expected enum ValEnc" in Text mode (`enum_name` "ValEnc") and
// "invalid type: integer `1`, expected string or map" in Tree mode.
Result<std::size_t> read_enum(const Value& v, std::string_view enum_name,
                              std::span<const Variant> variants, const Reader& r);

// Reads an enumeration whose variants carry no data: the variant name as a string, or an object
// whose one key is the name holding null. `names` are in the order of E's values.
template <class E, std::size_t N>
Result<void> read_unit_enum(const Value& v, E& out, std::string_view enum_name,
                            const std::array<std::string_view, N>& names, const Reader& r) {
    std::array<Variant, N> variants;
    for (std::size_t i = 0; i < N; ++i) variants[i] = Variant{names[i], nullptr, {}};
    auto index = read_enum(v, enum_name, variants, r);
    if (!index) return fail(index.error());
    out = static_cast<E>(*index);
    return ok();
}

// Parses a text and reads T from it, in Text mode. Syntax errors come from parse().
template <class T>
Result<T> from_text(std::string_view text, const ParseOptions& options = {});

// Reads T from a tree, in Tree mode.
template <class T>
Result<T> from_tree(const Value& v);

}  // namespace json

#include "json_impl.hpp"
