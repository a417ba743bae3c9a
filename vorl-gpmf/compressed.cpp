// Decompression of GPMF "#" payloads with a 16-bit window table.
#include "vorl-gpmf/compressed.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Both control codes fill a whole 16-bit window and differ only in their last bit. No value code
// or run prefix begins their shared first 15 bits, so neither can be mistaken for a delta.
constexpr std::uint16_t kEscape = 0xE3C4;
constexpr std::uint16_t kEnd = 0xE3C5;

// Delta magnitude 1 … 38 and its code, most significant bit first.
constexpr std::string_view kValueCodes[] = {"10",
                                            "1100",
                                            "11011",
                                            "11101",
                                            "110100",
                                            "110101",
                                            "111110",
                                            "1110000",
                                            "1110011",
                                            "1111000",
                                            "1111001",
                                            "1111011",
                                            "11100100",
                                            "11100101",
                                            "11110100",
                                            "111000101",
                                            "111000110",
                                            "111101010",
                                            "1110001000",
                                            "1110001110",
                                            "1111010110",
                                            "1111111100",
                                            "11100010010",
                                            "11100011111",
                                            "11110101110",
                                            "111000100111",
                                            "111000111101",
                                            "111101011111",
                                            "1110001001101",
                                            "1110001111001",
                                            "1111010111101",
                                            "11100010011000",
                                            "11100011110000",
                                            "11110101111000",
                                            "11110101111001",
                                            "111000100110010",
                                            "111000100110011",
                                            "111000111100011"};

// `len` bits of w starting at bit `from` (0 = most significant).
unsigned field(unsigned w, unsigned from, unsigned len) {
    // Bit 0 is the top of the 16-bit window, so field(0xE3C4, 0, 4) gives 0xE. from + len must not
    // pass 16, or the unsigned shift count would wrap.
    return (w >> (16 - from - len)) & ((1u << len) - 1);
}

// Turns a code written as text into a number: "1100" gives 12. The length is lost here, so the
// caller must compare exactly as many bits as the text has.
unsigned code_value(std::string_view code) {
    unsigned v = 0;
    for (char c : code) v = v << 1 | (c == '1');
    return v;
}

// Big-endian bits over a range; bits past its end read as 0.
class BitReader {
  public:
    explicit BitReader(Bytes data) : data_(data) {}
    // Loads four bytes, starting with the one that holds `bit`, and cuts the field out of them, so
    // a field of up to 25 bits works at any offset. Bit 13 with len 16 starts at byte 1 and shifts
    // right by 11.
    unsigned peek(std::uint64_t bit, unsigned len) const {
        std::uint32_t v = 0;
        const std::uint64_t byte = bit / 8;
        for (int k = 0; k < 4; ++k) {
            const std::uint64_t i = byte + static_cast<std::uint64_t>(k);
            v = v << 8 | (i < data_.size() ? data_[static_cast<std::size_t>(i)] : 0u);
        }
        const unsigned shift = static_cast<unsigned>(32 - (bit % 8) - len);
        return (v >> shift) & ((1u << len) - 1);
    }

  private:
    Bytes data_;
};

}  // namespace

// Decodes every possible window in advance, so the decoder needs one lookup a code. An entry takes
// at most one long-run prefix, then the single zero bits after it, then one value code with its
// sign. A window starting 00 1100 1 gives run 2, delta -2 and 7 bits consumed, whatever the other
// 9 bits are.
std::unique_ptr<GpmfCodeTable> build_code_table() {
    auto table = std::make_unique<GpmfCodeTable>();
    for (unsigned w = 0; w < 65536; ++w) {
        GpmfCode& e = (*table)[w];
        if (w == kEscape) {
            e = {GpmfCode::Escape, 16, 0, false, 0};
            continue;
        }
        if (w == kEnd) {
            e = {GpmfCode::End, 16, 0, false, 0};
            continue;
        }
        unsigned run = 0, used = 0;
        if (field(w, 0, 10) == 0b1111111101)
            run = 128, used = 10;
        else if (field(w, 0, 9) == 0b111111111)
            run = 64, used = 9;
        else if (field(w, 0, 8) == 0b11111110)
            run = 32, used = 8;
        else if (field(w, 0, 7) == 0b1111110)
            run = 16, used = 7;
        while (used < 16 && field(w, used, 1) == 0) ++run, ++used;
        // The longest run is 134: 128 from the 10-bit prefix and six single zero bits after it. It
        // therefore fits the 8-bit field.
        run = std::min(run, 255u);
        e.kind = GpmfCode::Value;
        for (unsigned v = 0; v < std::size(kValueCodes); ++v) {
            const unsigned len = static_cast<unsigned>(kValueCodes[v].size());
            // The code and its sign bit must both fit in what is left of the window. Otherwise the
            // entry holds the run alone, and the next lookup starts at the value code. The longest
            // code, 15 bits, fits only when no run precedes it.
            if (16 - used < len + 1) continue;
            // No code is the beginning of another, so the first match is the only one.
            if (field(w, used, len) != code_value(kValueCodes[v])) continue;
            const bool negative = field(w, used + len, 1);
            e.has_value = true;
            e.delta = static_cast<std::int8_t>(negative ? -static_cast<int>(v + 1) : v + 1);
            used += len + 1;
            break;
        }
        e.bits = static_cast<std::uint8_t>(used);
        e.run = static_cast<std::uint8_t>(run);
    }
    return table;
}

const GpmfCodeTable& gpmf_code_table() {
    static const std::unique_ptr<GpmfCodeTable> table = build_code_table();
    return *table;
}

// Words are interleaved in the output but coded one channel after another. The payload has a
// 4-byte header, then the first structure uncompressed, then for each channel a quantiser and a
// stream of delta codes ending in the end code. Each channel starts from its word in the first
// structure and fills its own column.
std::optional<DecompressedPayload> decompress_payload(Bytes payload, std::uint64_t max_bytes) {
    if (payload.size() <= 7) return std::nullopt;
    const std::uint8_t type = payload[0];
    const std::uint8_t s = payload[1];
    const std::uint16_t r = load_be<std::uint16_t>(&payload[2]);
    // At most 65535 × 255 = 16,711,425, so the sizes below cannot overflow.
    const std::uint64_t total = std::uint64_t{r} * s;
    if (total == 0) return std::nullopt;
    unsigned ws, width;
    switch (type) {
        case 'b':
        case 'B':
            ws = 1, width = 1;
            break;
        case 's':
        case 'S':
            ws = 2, width = 2;
            break;
        case 'l':
        case 'L':
            ws = 2, width = 4;
            break;
        default:
            return std::nullopt;
    }
    // Channels in a structure. Type "s" with size 6 has 3; type "l" with size 20 has 5 numbers,
    // coded as 10 separate 16-bit halves. A size below one word gives 0 and is refused.
    std::uint64_t e = s / width;
    if (width == 4) e *= 2;
    if (e == 0 || total < e * ws) return std::nullopt;
    if (total > max_bytes) return std::nullopt;
    const Bytes data = payload.subspan(4);
    if (data.size() < s) return std::nullopt;

    // The output has 8 spare bytes that writes may reach but the result leaves out.
    const std::uint64_t limit = total + 8;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(limit), 0);
    std::memcpy(out.data(), data.data(), s);
    // Rows to fill for each channel: 200 structures of 6 bytes are 1200 bytes, and with e = 3 and
    // ws = 2 that makes 200 rows.
    const std::uint64_t g = total / (e * ws);
    const GpmfCodeTable& table = gpmf_code_table();
    const BitReader bits(data);

    std::uint64_t pos = s;  // block position inside data
    for (std::uint64_t i = 0; i < e; ++i) {
        std::uint32_t m;
        std::int64_t q;
        if (ws == 1) {
            m = type == 'b' ? static_cast<std::uint32_t>(static_cast<std::int8_t>(out[i])) : out[i];
            if (pos >= data.size()) return std::nullopt;
            q = data[static_cast<std::size_t>(pos)];
            pos += 1;
        } else {
            m = load_be<std::uint16_t>(&out[2 * i]);
            if (pos + 2 > data.size()) return std::nullopt;
            q = load_be<std::uint16_t>(&data[static_cast<std::size_t>(pos)]);
            pos += 2;
        }
        // Codes start on an even offset in data, so a one-byte quantiser at offset 6 is followed
        // by one byte of padding.
        pos = (pos + 1) & ~std::uint64_t{1};

        const auto write = [&](std::uint64_t t) {
            // Row t, channel i: with e = 3 and ws = 2, row 5 of channel 1 lands at byte 32.
            const std::uint64_t at = (t * e + i) * ws;
            if (at + ws > limit) return false;
            if (ws == 1) {
                out[at] = static_cast<std::uint8_t>(m);
            } else {
                store_be<std::uint16_t>(&out[at], static_cast<std::uint16_t>(m));
            }
            return true;
        };
        const auto add = [&](std::int64_t delta) {
            // The arithmetic wraps modulo 2^32 and only the low 8 or 16 bits are stored, so signed
            // and unsigned words share it. With m = 3, q = 4 and delta -2 the 16-bit result is
            // 0xFFFB, which is -5.
            m = static_cast<std::uint32_t>(static_cast<std::uint64_t>(m) +
                                           static_cast<std::uint64_t>(q * delta));
        };

        std::uint64_t bit = pos * 8, t = 1;
        for (;;) {
            // t == g is the normal state once the last row is written, because the end code is
            // still to be read. Every other code moves t on by at least one, so a stream without
            // an end code stops here or at a refused write.
            if (t > g) return std::nullopt;
            const GpmfCode& c = table[bits.peek(bit, 16)];
            if (c.kind == GpmfCode::End) {
                bit += 16;
                // An early end code repeats the channel's last value down to the final row.
                for (; t < g; ++t)
                    if (!write(t)) return std::nullopt;
                break;
            }
            if (c.kind == GpmfCode::Escape) {
                bit += 16;
                // The literal delta after an escape is still multiplied by the quantiser. A 16-bit
                // one is read unsigned, which gives the same stored word: 10 + 65535 keeps 9 in
                // its low 16 bits, as 10 - 1 would.
                const std::int64_t d =
                    ws == 1 ? static_cast<std::int8_t>(bits.peek(bit, 8)) : bits.peek(bit, 16);
                bit += ws == 1 ? 8 : 16;
                add(d);
                if (!write(t)) return std::nullopt;
                ++t;
                continue;
            }
            // An entry that consumed no bits would look up the same window for ever.
            if (c.bits == 0) return std::nullopt;
            add(c.has_value ? c.delta : 0);
            for (unsigned k = 0; k < c.run; ++k, ++t)
                if (!write(t)) return std::nullopt;
            if (c.has_value) {
                if (!write(t)) return std::nullopt;
                ++t;
            }
            bit += c.bits;
        }
        // The next block starts at the 16-bit word after the end code's last bit.
        pos = (bit + 15) / 16 * 2;
    }
    out.resize(static_cast<std::size_t>(total));
    return DecompressedPayload{std::move(out), r, type, s};
}
