// ByteReader: bounds-checked reads over a span of bytes, named by byte order, with sticky failure;
// values at a place (loads and stores) and bulk decoders, named by byte order, for the readers'
// sample loops and the writers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::span<const std::uint8_t>;

// Multiplies two sizes read from a file; none on overflow.
inline std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Reads values from a span. After the first read that does not fit, every read gives 0 (or an
// empty span) and ok() is false, so a header can be read whole and checked once.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(Bytes data) : data_(data) {}

    std::size_t pos() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool ok() const { return ok_; }
    bool at_end() const { return pos_ == data_.size(); }
    // Marks the reader failed (a value read was out of range, say).
    void set_failed() { ok_ = false; }

    // Moves to an absolute position; fails when it is past the end.
    bool seek(std::size_t pos) {
        if (!ok_ || pos > data_.size()) return ok_ = false;
        pos_ = pos;
        return true;
    }
    bool skip(std::uint64_t n) {
        if (!ok_ || n > remaining()) return ok_ = false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }

    // The next n bytes, consumed; empty and failed when fewer remain.
    Bytes bytes(std::uint64_t n) {
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return {};
        }
        Bytes out = data_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return out;
    }
    // A child reader over the next n bytes, which cannot read past them; consumes them here.
    ByteReader sub(std::uint64_t n) {
        ByteReader child(bytes(n));
        child.ok_ = ok_;
        return child;
    }
    // The bytes not yet read, without consuming them.
    Bytes rest() const { return data_.subspan(pos_); }
    Bytes data() const { return data_; }

    std::uint8_t u8() { return read<std::uint8_t, false>(); }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16_le() { return read<std::uint16_t, false>(); }
    std::uint16_t u16_be() { return read<std::uint16_t, true>(); }
    std::uint32_t u32_le() { return read<std::uint32_t, false>(); }
    std::uint32_t u32_be() { return read<std::uint32_t, true>(); }
    std::uint64_t u64_le() { return read<std::uint64_t, false>(); }
    std::uint64_t u64_be() { return read<std::uint64_t, true>(); }
    std::int16_t i16_le() { return static_cast<std::int16_t>(u16_le()); }
    std::int16_t i16_be() { return static_cast<std::int16_t>(u16_be()); }
    std::int32_t i32_le() { return static_cast<std::int32_t>(u32_le()); }
    std::int32_t i32_be() { return static_cast<std::int32_t>(u32_be()); }
    std::int64_t i64_le() { return static_cast<std::int64_t>(u64_le()); }
    std::int64_t i64_be() { return static_cast<std::int64_t>(u64_be()); }
    float f32_le() { return std::bit_cast<float>(u32_le()); }
    float f32_be() { return std::bit_cast<float>(u32_be()); }
    double f64_le() { return std::bit_cast<double>(u64_le()); }
    double f64_be() { return std::bit_cast<double>(u64_be()); }
    // Four bytes as stored, as a 32-bit big-endian number ('moov' reads as 0x6D6F6F76).
    std::uint32_t fourcc() { return u32_be(); }
    // n bytes as text, as stored (no decoding).
    std::string_view text(std::uint64_t n) {
        Bytes b = bytes(n);
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }

private:
    template <class T, bool Big>
    T read() {
        if (!ok_ || sizeof(T) > remaining()) {
            ok_ = false;
            return 0;
        }
        T v;
        std::memcpy(&v, data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        if constexpr (sizeof(T) > 1) {
            if constexpr (Big == (std::endian::native == std::endian::little)) v = byteswap(v);
        }
        return v;
    }
    template <class T>
    static T byteswap(T v) {
        if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
        else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
        else return static_cast<T>(__builtin_bswap64(v));
    }

    Bytes data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Appends values in a named byte order (the writers of the program's own formats).
class ByteWriter {
public:
    std::string& out() { return out_; }
    std::size_t size() const { return out_.size(); }
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16_le(std::uint16_t v) { put(v, false); }
    void u32_le(std::uint32_t v) { put(v, false); }
    void u64_le(std::uint64_t v) { put(v, false); }
    void u16_be(std::uint16_t v) { put(v, true); }
    void u32_be(std::uint32_t v) { put(v, true); }
    void u64_be(std::uint64_t v) { put(v, true); }
    void f32_le(float v) { u32_le(std::bit_cast<std::uint32_t>(v)); }
    void f64_le(double v) { u64_le(std::bit_cast<std::uint64_t>(v)); }
    void f32_be(float v) { u32_be(std::bit_cast<std::uint32_t>(v)); }
    void f64_be(double v) { u64_be(std::bit_cast<std::uint64_t>(v)); }
    void bytes(Bytes b) { out_.append(reinterpret_cast<const char*>(b.data()), b.size()); }
    void text(std::string_view s) { out_.append(s); }

private:
    template <class T>
    void put(T v, bool big) {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            std::size_t shift = big ? (sizeof(T) - 1 - i) * 8 : i * 8;
            out_.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }
    std::string out_;
};

// ---- values at a place, and bulk decoders ----
// `T` is an integer, character or floating type of 1, 2, 4 or 8 bytes; values go in and out with
// memcpy and a byte swap where the order differs from the machine's.

namespace bytes_detail {
template <std::size_t N>
struct UintOf;
template <>
struct UintOf<1> {
    using type = std::uint8_t;
};
template <>
struct UintOf<2> {
    using type = std::uint16_t;
};
template <>
struct UintOf<4> {
    using type = std::uint32_t;
};
template <>
struct UintOf<8> {
    using type = std::uint64_t;
};

// `u` in the order `Big` names from the machine's, or back.
template <bool Big, class U>
U ordered(U u) {
    if constexpr (sizeof(U) > 1 && Big == (std::endian::native == std::endian::little)) {
        if constexpr (sizeof(U) == 2)
            u = __builtin_bswap16(u);
        else if constexpr (sizeof(U) == 4)
            u = __builtin_bswap32(u);
        else
            u = __builtin_bswap64(u);
    }
    return u;
}

template <class T, bool Big>
T load(const std::uint8_t* p) {
    using U = typename UintOf<sizeof(T)>::type;
    U u;
    std::memcpy(&u, p, sizeof u);
    return std::bit_cast<T>(ordered<Big>(u));
}
template <class T, bool Big>
void store(std::uint8_t* p, T v) {
    using U = typename UintOf<sizeof(T)>::type;
    const U u = ordered<Big>(std::bit_cast<U>(v));
    std::memcpy(p, &u, sizeof u);
}
}  // namespace bytes_detail

// The value stored at `p`; the caller has checked that sizeof(T) bytes follow it.
template <class T>
T load_le(const std::uint8_t* p) {
    return bytes_detail::load<T, false>(p);
}
template <class T>
T load_be(const std::uint8_t* p) {
    return bytes_detail::load<T, true>(p);
}

// Stores `v` at `p`; the caller has checked that sizeof(T) bytes fit there.
template <class T>
void store_le(std::uint8_t* p, T v) {
    bytes_detail::store<T, false>(p, v);
}
template <class T>
void store_be(std::uint8_t* p, T v) {
    bytes_detail::store<T, true>(p, v);
}
// Appends the sizeof(T) bytes of `v` to `out`.
template <class T>
void append_le(std::vector<std::uint8_t>& out, T v) {
    std::uint8_t b[sizeof(T)];
    store_le<T>(b, v);
    out.insert(out.end(), b, b + sizeof(T));
}
template <class T>
void append_be(std::vector<std::uint8_t>& out, T v) {
    std::uint8_t b[sizeof(T)];
    store_be<T>(b, v);
    out.insert(out.end(), b, b + sizeof(T));
}

// The value at `pos` of `b`, or 0 when it does not fit.
template <class T>
T le_at(Bytes b, std::uint64_t pos) {
    if (pos > b.size() || sizeof(T) > b.size() - pos) return T{};
    return load_le<T>(b.data() + pos);
}
template <class T>
T be_at(Bytes b, std::uint64_t pos) {
    if (pos > b.size() || sizeof(T) > b.size() - pos) return T{};
    return load_be<T>(b.data() + pos);
}

// Decodes consecutive values of `in` into `out`, as many as both hold whole; returns that count.
template <class T>
std::size_t decode_le(Bytes in, std::span<T> out) {
    const std::size_t n = std::min(out.size(), in.size() / sizeof(T));
    for (std::size_t i = 0; i < n; ++i) out[i] = load_le<T>(in.data() + i * sizeof(T));
    return n;
}
template <class T>
std::size_t decode_be(Bytes in, std::span<T> out) {
    const std::size_t n = std::min(out.size(), in.size() / sizeof(T));
    for (std::size_t i = 0; i < n; ++i) out[i] = load_be<T>(in.data() + i * sizeof(T));
    return n;
}

// Converts a double read from a file to an integer type when it is finite, whole or not, and
// within the type's range (the conversion is undefined behaviour otherwise); none else.
template <class I>
std::optional<I> to_int_checked(double v) {
    if (!(v == v)) return std::nullopt;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // 2^digits is exact in a double; values below it fit.
    constexpr double hi_excl = 2.0 * static_cast<double>(std::numeric_limits<I>::max() / 2 + 1);
    if (v < lo || v >= hi_excl) return std::nullopt;
    return static_cast<I>(v);
}
