// Inline members of json::Value and the templates of the record readers (included by json.hpp).
#pragma once

#include <array>
#include <cassert>
#include <limits>
#include <new>

namespace json {

// No body is needed: the tag starts as Null, and no union member is live under that tag. The
// scalar constructors below can assign their member directly, while those for strings, arrays and
// objects need placement new, as the union's storage holds no constructed object yet.
inline Value::Value() {}
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : type_(Type::Bool) { b_ = b; }
inline Value::Value(int i) : type_(Type::Int) { i_ = i; }
// Each unsigned value is taken to fit an int64, so it gets the Int tag; among these constructors,
// UInt is kept for numbers above the int64 maximum.
inline Value::Value(unsigned i) : type_(Type::Int) { i_ = i; }
inline Value::Value(long i) : type_(Type::Int) { i_ = i; }
inline Value::Value(long long i) : type_(Type::Int) { i_ = i; }
// Picks the tag by size: 9223372036854775807 is stored as Int, 9223372036854775808 as UInt.
inline Value::Value(unsigned long i) {
    if (i > static_cast<unsigned long>(std::numeric_limits<std::int64_t>::max())) {
        type_ = Type::UInt;
        u_ = i;
    } else {
        type_ = Type::Int;
        i_ = static_cast<std::int64_t>(i);
    }
}
// Delegates so that the choice between Int and UInt is made in one place; this counts on unsigned
// long holding 64 bits.
inline Value::Value(unsigned long long i) : Value(static_cast<unsigned long>(i)) {}
inline Value::Value(double d) : type_(Type::Float) { d_ = d; }
inline Value::Value(float f) : type_(Type::Float), f32_(true) { f_ = f; }
inline Value::Value(const char* s) : type_(Type::String) { new (&s_) std::string(s); }
inline Value::Value(std::string_view s) : type_(Type::String) { new (&s_) std::string(s); }
inline Value::Value(std::string s) : type_(Type::String) { new (&s_) std::string(std::move(s)); }
inline Value::Value(Array a) : type_(Type::Array) { new (&a_) Array(std::move(a)); }
inline Value::Value(Object o) : type_(Type::Object) { new (&o_) Object(std::move(o)); }

// Must run only when no string, array or object is live here, since it constructs over the storage
// without destroying anything. The source keeps its tag and a moved-from member, which its own
// destructor still ends.
[[gnu::always_inline]] inline void Value::construct_from(Value&& o) noexcept {
    type_ = o.type_;
    f32_ = o.f32_;
    pos_ = o.pos_;
    switch (type_) {
        case Type::Null:
            break;
        case Type::Bool:
            b_ = o.b_;
            break;
        case Type::Int:
            i_ = o.i_;
            break;
        case Type::UInt:
            u_ = o.u_;
            break;
        case Type::Float:
            // Both widths share the Float tag, so f32_ alone tells which union member is live;
            // reading the other would give meaningless bits.
            if (f32_) {
                f_ = o.f_;
            } else {
                d_ = o.d_;
            }
            break;
        case Type::String:
            new (&s_) std::string(std::move(o.s_));
            break;
        case Type::Array:
            new (&a_) Array(std::move(o.a_));
            break;
        case Type::Object:
            new (&o_) Object(std::move(o.o_));
            break;
    }
}

inline void Value::construct_from(const Value& o) {
    type_ = Type::Null;  // until the copy below has succeeded
    switch (o.type_) {
        case Type::Null:
            break;
        case Type::Bool:
            b_ = o.b_;
            break;
        case Type::Int:
            i_ = o.i_;
            break;
        case Type::UInt:
            u_ = o.u_;
            break;
        case Type::Float:
            if (o.f32_) {
                f_ = o.f_;
            } else {
                d_ = o.d_;
            }
            break;
        case Type::String:
            new (&s_) std::string(o.s_);
            break;
        // Copying the vector runs Value's copy constructor on each element, so a deep copy
        // recurses once per level of nesting.
        case Type::Array:
            new (&a_) Array(o.a_);
            break;
        case Type::Object:
            new (&o_) Object(o.o_);
            break;
    }
    // Set only once the member exists: if an allocation above throws, the tag still says Null and
    // never names a string, array or object that was not constructed.
    type_ = o.type_;
    f32_ = o.f32_;
    pos_ = o.pos_;
}

// Ends the lifetime of the live member, if it has one that needs it. Resetting the tag to Null
// makes a second call harmless and leaves the storage ready for construct_from().
[[gnu::always_inline]] inline void Value::destroy() noexcept {
    switch (type_) {
        case Type::String:
            s_.~basic_string();
            break;
        case Type::Array:
            a_.~Array();
            break;
        case Type::Object:
            o_.~Object();
            break;
        default:
            break;
    }
    type_ = Type::Null;
}

inline Value::Value(const Value& o) { construct_from(o); }
inline Value::Value(Value&& o) noexcept { construct_from(std::move(o)); }
inline Value::~Value() { destroy(); }

inline Value& Value::operator=(const Value& o) {
    if (this != &o) {
        // The copy is also the only step that can throw, so a failed allocation leaves this value
        // as it was.
        Value copy(o);  // first, as o may lie inside this tree
        destroy();
        construct_from(std::move(copy));
    }
    return *this;
}

inline Value& Value::operator=(Value&& o) noexcept {
    // Relies on the order of Type: the tags before String own no storage. A new type that owns
    // storage must therefore come after Float in the enum.
    if (type_ < Type::String) {
        construct_from(std::move(o));  // nothing here to destroy, so o is not inside this
    } else if (this != &o) {
        // In v = std::move(v.as_array()[0]), destroying v's array first would destroy the element
        // before it was read.
        Value moved(std::move(o));  // first, as o may lie inside this tree
        destroy();
        construct_from(std::move(moved));
    }
    return *this;
}

inline bool Value::as_bool() const {
    assert(is_bool());
    return b_;
}
inline std::int64_t Value::as_int() const {
    assert(type_ == Type::Int);
    return i_;
}
// Accepts both tags because a small unsigned number is stored as Int: a Value made from 5u is read
// back through the second branch.
inline std::uint64_t Value::as_uint() const {
    if (type_ == Type::UInt) return u_;
    assert(type_ == Type::Int && i_ >= 0);
    return static_cast<std::uint64_t>(i_);
}
// Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
inline double Value::as_double() const {
    switch (type_) {
        case Type::Int:
            return static_cast<double>(i_);
        case Type::UInt:
            return static_cast<double>(u_);
        default:
            assert(type_ == Type::Float);
            return f32_ ? static_cast<double>(f_) : d_;
    }
}
inline const std::string& Value::as_string() const {
    assert(is_string());
    return s_;
}
inline const Array& Value::as_array() const {
    assert(is_array());
    return a_;
}
inline Array& Value::as_array() {
    assert(is_array());
    return a_;
}
inline const Object& Value::as_object() const {
    assert(is_object());
    return o_;
}
inline Object& Value::as_object() {
    assert(is_object());
    return o_;
}
inline bool Value::is_f32() const { return type_ == Type::Float && f32_; }

namespace detail {

// Which fields of a record have been read; no allocation for records of up to 64 fields.
class SeenFields {
  public:
    explicit SeenFields(std::size_t n) {
        // Only the fields past the first 64 need room here: with 70 fields more_ holds 6 flags,
        // and field 64 is at index 0.
        if (n > 64) more_.resize(n - 64);
    }
    // Marks field i; true when it was marked already.
    bool mark(std::size_t i) {
        if (i < 64) {
            // The 1 is widened before the shift, since shifting a plain int by up to 63 places
            // would be undefined.
            const std::uint64_t bit = std::uint64_t{1} << i;
            const bool was = (bits_ & bit) != 0;
            bits_ |= bit;
            return was;
        }
        const bool was = more_[i - 64];
        more_[i - 64] = true;
        return was;
    }
    bool seen(std::size_t i) const {
        return i < 64 ? (bits_ >> i & 1) != 0 : static_cast<bool>(more_[i - 64]);
    }

  private:
    std::uint64_t bits_ = 0;
    std::vector<bool> more_;
};

// The texts of the record readers, out of line.
Failure duplicate_field(const Reader& r, const Member& m);
Failure missing_field(const Reader& r, const Value& object, std::string_view name);
// "invalid length {index}, expected {expected}" (with " with N elements" after a record's name).
Failure too_short(const Reader& r, const Value& array, std::size_t index, std::string_view expected,
                  std::size_t record_fields);
// "trailing characters" at the first extra value, or "invalid length …, expected fewer
// elements in array".
Failure too_long(const Reader& r, const Value& array, std::size_t count);

// The largest size_t, which no real field count reaches, so it cannot be confused with a record's
// size.
constexpr std::size_t kNotRecord = static_cast<std::size_t>(-1);

// The array form: values in field order. `record_fields` is kNotRecord for a tuple (no defaults,
// `expected` used as it stands).
template <class R>
Result<void> read_in_order(const Value& v, R& out, std::string_view expected,
                           std::span<const Field<R>> fields, std::size_t record_fields,
                           const Reader& r) {
    // Callers check for an array first, as as_array() only asserts it.
    const Array& a = v.as_array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // With three fields of which only the last has a default, an array of two values is
        // accepted, while an array of one fails at index 1.
        if (i < a.size()) {
            if (auto res = fields[i].read(a[i], out, r); !res) return res;
        } else if (!fields[i].has_default || record_fields == kNotRecord) {
            return too_short(r, v, i, expected, record_fields);
        }
    }
    // Checked after the fields are read, so a bad value within the record is reported ahead of
    // surplus ones.
    if (a.size() > fields.size()) return too_long(r, v, fields.size());
    return ok();
}

}  // namespace detail

template <class R>
Result<void> read_record(const Value& v, R& out, std::string_view name,
                         std::span<const Field<std::type_identity_t<R>>> fields, const Reader& r) {
    if (v.is_object()) {
        detail::SeenFields seen(fields.size());
        for (const Member& m : v.as_object()) {
            // A linear search by name; ending at fields.size() means that no field has this key.
            std::size_t i = 0;
            while (i < fields.size() && fields[i].name != m.key) ++i;
            if (i == fields.size()) continue;  // unknown keys are skipped with their values
            // Marked before reading, so a repeated key is refused without its second value
            // overwriting the first.
            if (seen.mark(i)) return detail::duplicate_field(r, m);
            if (auto res = fields[i].read(m.value, out, r); !res) return res;
        }
        // Runs in field order, so when several required fields are absent, the error names the
        // earliest in the table, whatever the order of the keys.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen.seen(i) && !fields[i].has_default) {
                return detail::missing_field(r, v, fields[i].name);
            }
        }
        return ok();
    }
    if (v.is_array()) return detail::read_in_order<R>(v, out, name, fields, fields.size(), r);
    return r.invalid_type(v, name);
}

template <class R>
Result<void> read_tuple(const Value& v, R& out, std::string_view expected,
                        std::span<const Field<std::type_identity_t<R>>> fields, const Reader& r) {
    if (!v.is_array()) return r.invalid_type(v, expected);
    // Passing kNotRecord makes each field required, even one flagged with a default.
    return detail::read_in_order<R>(v, out, expected, fields, detail::kNotRecord, r);
}

template <class T>
Result<void> read_value(const Value& v, std::optional<T>& out, const Reader& r) {
    if (v.is_null()) {
        out.reset();
        return ok();
    }
    // Reads straight into a freshly made T. If that fails, the optional stays engaged with
    // whatever was read so far, so callers should not use it after an error.
    return read_value(v, out.emplace(), r);
}

template <class T>
Result<void> read_value(const Value& v, std::vector<T>& out, const Reader& r) {
    if (!v.is_array()) return r.invalid_type(v, "a sequence");
    const Array& a = v.as_array();
    // Earlier contents are dropped before reading; after a failure the list holds just the
    // elements read before the bad one.
    out.clear();
    out.reserve(a.size());  // bounded by the tree, which is bounded by its text
    for (const Value& e : a) {
        // A fresh item for each element, so fields left out take the record's initial values and
        // nothing carries over from the element before.
        T item{};
        if (auto res = read_value(e, item, r); !res) return res;
        out.push_back(std::move(item));
    }
    return ok();
}

template <class T>
Result<T> from_text(std::string_view text, const ParseOptions& options) {
    auto tree = parse(text, options);
    if (!tree) return fail(tree.error());
    // Value-initialised so that the defaults read_record() relies on are in place before reading.
    T out{};
    if (auto res = read_value(*tree, out, Reader(Mode::Text)); !res) return fail(res.error());
    return out;
}

template <class T>
Result<T> from_tree(const Value& v) {
    T out{};
    // Tree mode keeps positions out of the error texts, even if the tree's values carry them.
    if (auto res = read_value(v, out, Reader(Mode::Tree)); !res) return fail(res.error());
    return out;
}

}  // namespace json
