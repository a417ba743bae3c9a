// A generated MoTeC .ld recording for the load benchmarks: channels at rates taken in turn from a
// list, sample kinds i16, i16, i32, f32 by groups of three, every other channel scaled by 1/10.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "base/numbers.hpp"

namespace bench_ld {

// Channel k's sample kind: 0 = i16, 1 = i32, 2 = f32.
inline int kind_of(int k) { return (k / 3) % 4 == 3 ? 2 : ((k / 3) % 4 == 2 ? 1 : 0); }
// Rates repeat when there are more channels than rates: with {100, 50, 10}, channel 4 takes index
// 1, so 50. The list must not be empty, as the remainder would divide by zero.
inline std::uint32_t rate_of(std::span<const std::uint32_t> rates, int k) {
    return rates[static_cast<std::size_t>(k) % rates.size()];
}
inline std::uint64_t sample_count(int channels, std::span<const std::uint32_t> rates,
                                  std::uint32_t seconds) {
    // Counts samples, not bytes, in 64 bits. Four channels at {100, 50} over 10 seconds give 1000
    // + 500 + 1000 + 500 = 3000.
    std::uint64_t n = 0;
    for (int k = 0; k < channels; ++k) n += std::uint64_t{rate_of(rates, k)} * seconds;
    return n;
}

struct Out {
    std::vector<std::uint8_t> b;
    void u8(std::uint8_t v) { b.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    // Appends the n low bytes of v, lowest first, so the file is little-endian on any host.
    void put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Overwrites four bytes already present instead of appending; `at + 4` must not pass the end
    // of the buffer.
    void at32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Writes exactly `width` bytes: longer text is cut, shorter text is filled with zeros. This
    // keeps every channel record the same size.
    void text(std::string_view s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? s[i] : 0);
    }
};

// Samples 0 … n - 1 of a channel of the given kind: i * 7, i * 13, i / 2.
inline void append_samples(Out& o, int kind, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (kind == 0)
            o.u16(static_cast<std::uint16_t>(i * 7));
        else if (kind == 1)
            o.u32(i * 13);
        else
            o.u32(std::bit_cast<std::uint32_t>(static_cast<float>(i) * 0.5f));
    }
}

// Lays out a 256-byte header, one 124-byte record per channel, then the samples of each channel in
// turn. Offsets are computed before anything is written, so the three parts must keep these sizes
// and this order.
inline std::vector<std::uint8_t> make_ld(int channels, std::span<const std::uint32_t> rates,
                                         std::uint32_t seconds) {
    Out o;
    constexpr std::uint32_t first = 0x100, record = 124;
    const std::uint32_t data_at = first + record * channels;
    std::uint64_t total = data_at;
    for (int k = 0; k < channels; ++k)
        total += std::uint64_t{rate_of(rates, k)} * seconds * (kind_of(k) ? 4 : 2);
    o.b.reserve(total);
    o.b.assign(first, 0);
    o.at32(0, 0x40);
    o.at32(8, first);
    o.at32(12, data_at);
    o.b[86] = static_cast<std::uint8_t>(channels);
    o.b[87] = static_cast<std::uint8_t>(channels >> 8);
    std::memcpy(o.b.data() + 94, "23/11/2005", 10);
    std::memcpy(o.b.data() + 126, "09:53:00", 8);
    std::uint64_t data = data_at;
    for (int k = 0; k < channels; ++k) {
        const std::uint32_t at = first + record * k;
        const std::uint32_t n = rate_of(rates, k) * seconds;
        const int kind = kind_of(k);
        // The records form a doubly linked list of file offsets, with 0 at both ends. For three
        // channels they sit at 256, 380 and 504, and the middle one stores 256 and 504.
        o.u32(k ? at - record : 0);
        o.u32(k + 1 < channels ? at + record : 0);
        o.u32(static_cast<std::uint32_t>(data));
        o.u32(n);
        o.u16(0);
        o.u16(kind == 2 ? 7 : 3);
        o.u16(kind ? 4 : 2);
        o.u16(static_cast<std::uint16_t>(rate_of(rates, k)));
        const bool scaled = k % 2 == 1;
        o.u16(0), o.u16(1), o.u16(scaled ? 10 : 1), o.u16(scaled ? 1 : 0);
        o.text(rfmt("Channel {}", k), 32);
        o.text("Chan", 8);
        o.text("unit", 12);
        o.text("", 40);
        // Must advance by what append_samples writes for this kind, 2 or 4 bytes a sample, or the
        // next record would point into the wrong data.
        data += std::uint64_t{n} * (kind ? 4 : 2);
    }
    for (int k = 0; k < channels; ++k) {
        const std::uint32_t n = rate_of(rates, k) * seconds;
        const int kind = kind_of(k);
        append_samples(o, kind, n);
    }
    return o.b;
}

}  // namespace bench_ld
