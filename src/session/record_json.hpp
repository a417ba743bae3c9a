// What the settings records share for their JSON forms: a writer that lays records straight into
// one text (compact, or indented exactly as json::write indents a tree), and the readers of the
// value forms the JSON layer leaves to its callers (unit enumerations by name, fixed arrays).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

// Writes JSON values in order into `out`, adding the separators and, in the Pretty style, the
// line breaks and two-space indents of json::write. Callers open and close objects and arrays in
// matching pairs and give every member its key first:
//   w.begin_object(); w.key("x").f64(1.0); w.end_object();
class RecordWriter {
  public:
    RecordWriter(std::string& out, json::Style style);

    json::Style style() const { return pretty_ ? json::Style::Pretty : json::Style::Compact; }

    RecordWriter& begin_object();
    RecordWriter& end_object();
    RecordWriter& begin_array();
    RecordWriter& end_array();
    // The key of the next member of the open object.
    RecordWriter& key(std::string_view name);

    RecordWriter& null();
    RecordWriter& boolean(bool b);
    // Shortest round-trip text; a value that is not finite is written null (for optional keys
    // only: other keys give a finite value, see finite_or).
    RecordWriter& f64(double d);
    RecordWriter& f32(float f);
    RecordWriter& u64(std::uint64_t n);
    RecordWriter& string(std::string_view s);
    // A value built as a tree by another module's writer, laid out at the current depth.
    RecordWriter& tree(const json::Value& v);

  private:
    void before_value();
    RecordWriter& close(char bracket);
    void newline(std::size_t depth);

    std::string& out_;
    bool pretty_;
    bool after_key_ = false;
    // Per open level: nothing written in it yet. The first 64 levels are bits held in place, so
    // that writing a record allocates nothing beyond its text.
    class Levels {
      public:
        bool empty() const { return size_ == 0; }
        std::size_t size() const { return size_; }
        bool back() const { return get(size_ - 1); }
        void set_back(bool v) { set(size_ - 1, v); }
        void push_back(bool v) {
            if (size_ >= 64) deep_.push_back(v);
            ++size_;
            set(size_ - 1, v);
        }
        void pop_back() {
            --size_;
            if (size_ >= 64) deep_.pop_back();
        }

      private:
        bool get(std::size_t i) const { return i < 64 ? ((bits_ >> i) & 1u) != 0 : deep_[i - 64]; }
        void set(std::size_t i, bool v) {
            if (i >= 64) {
                deep_[i - 64] = v;
            } else if (v) {
                bits_ |= std::uint64_t{1} << i;
            } else {
                bits_ &= ~(std::uint64_t{1} << i);
            }
        }
        std::uint64_t bits_ = 0;
        std::size_t size_ = 0;
        std::vector<bool> deep_;
    };
    Levels empty_;
};

// `v` when it is finite, else `fallback`: what a number key that may not be null is written as,
// so that no file holds a value its reader refuses.
inline double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
inline float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Writes an optional number: null when unset or not finite (both read back as unset).
void write_optional(RecordWriter& w, const std::optional<double>& v);
void write_optional(RecordWriter& w, const std::optional<float>& v);
void write_optional(RecordWriter& w, const std::optional<std::string>& v);
void write_optional(RecordWriter& w, const std::optional<bool>& v);
void write_optional(RecordWriter& w, const std::optional<std::uint64_t>& v);

// Reads an enumeration whose variants carry no data: the variant name as a string, or an object
// whose one key is the name holding null. Names match exactly. Errors are the JSON reader's
// ("unknown variant `x`, expected one of `A`, `B`", "invalid type: …, expected enum E").
using json::read_unit_enum;

// Reads an array of exactly N values, each with read_value. Refusals: "invalid type: …, expected
// an array of length N", "invalid length k, expected an array of length N", and one value too
// many as the JSON layer's tuples ("trailing characters" in Text mode).
template <class T, std::size_t N>
Result<void> read_fixed_array(const json::Value& v, std::array<T, N>& out, const json::Reader& r) {
    using json::read_value;
    const std::string expected = "an array of length " + std::to_string(N);
    if (!v.is_array()) return r.invalid_type(v, expected);
    const json::Array& a = v.as_array();
    std::array<T, N> read{};
    for (std::size_t i = 0; i < N; ++i) {
        if (i >= a.size())
            return json::detail::too_short(r, v, i, expected, json::detail::kNotRecord);
        if (auto res = read_value(a[i], read[i], r); !res) return res;
    }
    if (a.size() > N) return json::detail::too_long(r, v, N);
    out = read;
    return ok();
}

// An optional fixed array: null gives none.
template <class T, std::size_t N>
Result<void> read_optional_fixed_array(const json::Value& v, std::optional<std::array<T, N>>& out,
                                       const json::Reader& r) {
    if (v.is_null()) {
        out.reset();
        return ok();
    }
    std::array<T, N> a{};
    if (auto res = read_fixed_array(v, a, r); !res) return res;
    out = a;
    return ok();
}

// A field read by a function of the member, for members the JSON layer has no reader for.
template <class R, class M, class Fn>
json::Field<R> field_with(std::string_view name, M R::*member, Fn read, bool has_default) {
    return json::Field<R>{name,
                          [member, read](const json::Value& v, R& out, const json::Reader& r) {
                              return read(v, out.*member, r);
                          },
                          has_default};
}
