// GPMF compressed payloads (type "#"): a quantised, delta-coded, variable-length-coded copy of an
// ordinary payload of 8- or 16-bit words, turned back into that payload.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/bytes.hpp"

struct DecompressedPayload {
    std::vector<std::uint8_t> bytes;  // repeat × size bytes, words big-endian
    std::uint16_t repeat = 0;
    std::uint8_t type = 0;  // letter of the uncompressed payload
    std::uint8_t size = 0;  // its structure size
};

// One entry of the code table, indexed by the next 16 bits of a code stream.
struct GpmfCode {
    enum Kind : std::uint8_t { Value, Escape, End };
    Kind kind = Value;
    std::uint8_t bits = 0;  // consumed, 1 to 16
    std::uint8_t run = 0;   // zero deltas before the value
    bool has_value = false;
    std::int8_t delta = 0;
};

using GpmfCodeTable = std::array<GpmfCode, 65536>;

// Builds the table from the codebook.
std::unique_ptr<GpmfCodeTable> build_code_table();
// The table, built once per process on first use (safe from several threads), read-only after.
const GpmfCodeTable& gpmf_code_table();

// The uncompressed payload, or nothing: too short, an unsupported type (only "b", "B", "s",
// "S", "l", "L"), a quantiser outside the data, more codes than structures, or a write past the
// output. An output larger than `max_bytes` is refused before it is allocated.
std::optional<DecompressedPayload> decompress_payload(
    Bytes payload, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
