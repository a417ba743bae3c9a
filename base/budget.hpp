// The memory budget of decoded samples: a reader never builds more sample memory than a small
// multiple of the input bytes that hold those samples, so a small hostile file (many records
// pointing at one block, short rows standing for long ones, a zip bomb) is refused before it is
// decoded instead of taking the machine's memory.
//
// Every reader counts what it is about to allocate for samples (values and times, in bytes as
// held in memory) and the input bytes behind them: for a raw format the bytes of the file that
// hold them (a block shared by several records counts once), for a compressed one the bytes the
// decompressor actually produced.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "i18n.hpp"
#include "result.hpp"

// Bytes of decoded samples allowed per input byte that holds them, and the allowance every input
// gets whatever its size. A value and its time take 16 bytes in memory: one-byte samples decode
// to 16 bytes per input byte, text cells of one digit and a separator to 8.
inline constexpr std::uint64_t kSampleBytesPerInputByte = 32;
inline constexpr std::uint64_t kSampleBudgetFloor = std::uint64_t{1} << 20;

// Bytes in memory of one sample with its own time, and of one value alone.
inline constexpr std::uint64_t kSampleBytes = 2 * sizeof(double);
inline constexpr std::uint64_t kValueBytes = sizeof(double);

// The decoded bytes allowed for `input_bytes` of input.
constexpr std::uint64_t sample_budget(std::uint64_t input_bytes) {
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    if (input_bytes > (kMax - kSampleBudgetFloor) / kSampleBytesPerInputByte) return kMax;
    return input_bytes * kSampleBytesPerInputByte + kSampleBudgetFloor;
}

// True when `decoded_bytes` fit the budget of `input_bytes`.
constexpr bool within_sample_budget(std::uint64_t decoded_bytes, std::uint64_t input_bytes) {
    return decoded_bytes <= sample_budget(input_bytes);
}

// `count` × `bytes_each`, saturating: a sum of such products stays comparable with the budget.
constexpr std::uint64_t sample_bytes_of(std::uint64_t count, std::uint64_t bytes_each) {
    std::uint64_t r;
    if (__builtin_mul_overflow(count, bytes_each, &r)) return ~std::uint64_t{0};
    return r;
}
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return ~std::uint64_t{0};
    return r;
}

// "Fichier trop volumineux une fois décodé ({} Mo d'échantillons pour {} Ko de données)." /
// "File too large once decoded ({} MB of samples for {} KB of data).", in whole MiB and KiB.
inline std::string sample_budget_text(std::uint64_t decoded_bytes, std::uint64_t input_bytes) {
    return trf(
        "Fichier trop volumineux une fois d\xC3\xA9"
        "cod\xC3\xA9 ({} Mo d'\xC3\xA9"
        "chantillons pour {} Ko de donn\xC3\xA9"
        "es).",
        "File too large once decoded ({} MB of samples for {} KB of data).", decoded_bytes >> 20,
        input_bytes >> 10);
}

// The failure when `decoded_bytes` do not fit the budget of `input_bytes`.
inline Result<void> check_sample_budget(std::uint64_t decoded_bytes, std::uint64_t input_bytes) {
    if (within_sample_budget(decoded_bytes, input_bytes)) return ok();
    return fail(sample_budget_text(decoded_bytes, input_bytes));
}

// The input bytes that hold a set of [offset, offset + length) ranges: the length of their
// union, so a block read by several records counts once.
inline std::uint64_t held_bytes(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t total = 0, end = 0;
    for (const auto& [offset, length] : ranges) {
        const std::uint64_t stop = saturating_add(offset, length);
        if (stop <= end) continue;
        total += stop - std::max(offset, end);
        end = stop;
    }
    return total;
}
