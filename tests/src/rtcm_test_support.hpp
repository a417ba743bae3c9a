// RTCM 3 frames built in tests: a bit writer, whole frames with their CRC, MSM headers and
// station positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rtcm.hpp"

namespace rtcm_test {

using Bytes8 = std::vector<std::uint8_t>;

// Writes payload fields most significant bit first, as RTCM 3 lays them out.
class BitWriter {
  public:
    BitWriter& put(std::uint64_t v, unsigned width) {
        for (unsigned k = width; k-- > 0;) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((v >> k) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
            ++bits_;
        }
        return *this;
    }
    BitWriter& put_signed(std::int64_t v, unsigned width) {
        return put(static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << width) - 1), width);
    }
    // Pads with zero bits to `n` bytes.
    BitWriter& pad_to(std::size_t n) {
        while (bytes_.size() < n) bytes_.push_back(0), bits_ = bytes_.size() * 8;
        return *this;
    }
    Bytes8 bytes() const { return bytes_; }

  private:
    Bytes8 bytes_;
    std::size_t bits_ = 0;
};

// A whole frame around a payload, with its CRC (optionally spoilt).
inline Bytes8 frame(const Bytes8& payload, bool bad_crc = false) {
    Bytes8 f{211, static_cast<std::uint8_t>(payload.size() >> 8),
             static_cast<std::uint8_t>(payload.size() & 0xFF)};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint32_t crc = crc24q(f);
    if (bad_crc) crc ^= 1;
    f.push_back(static_cast<std::uint8_t>(crc >> 16));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    return f;
}

inline Bytes8 msm(unsigned number, std::uint64_t epoch_ms) {
    return frame(BitWriter().put(number, 12).put(7, 12).put(epoch_ms, 30).pad_to(12).bytes());
}

inline Bytes8 station(unsigned number, std::int64_t x, std::int64_t y, std::int64_t z,
                      std::size_t payload_len = 19) {
    BitWriter w;
    w.put(number, 12).put(7, 12).put(0, 6).put(0b1110, 4).put_signed(x, 38).put(0, 2);
    w.put_signed(y, 38).put(0, 2).put_signed(z, 38);
    Bytes8 p = w.bytes();
    p.resize(payload_len);
    return frame(p);
}

inline Bytes8 join(std::initializer_list<Bytes8> parts) {
    Bytes8 out;
    for (const Bytes8& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace rtcm_test
