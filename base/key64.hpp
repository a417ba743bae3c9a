// A 64-bit key made of texts and numbers, for what is kept between frames under the values it
// was made from.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

// A 64-bit key of texts and numbers (FNV-1a; each text closed by its length, numbers by their
// bits), for the texts and drawings kept under their inputs: equal inputs, equal keys.
class XyKey64 {
  public:
    XyKey64& text(std::string_view t) {
        for (const char c : t) byte(static_cast<unsigned char>(c));
        return integer(t.size());
    }
    XyKey64& number(double v) { return integer(std::bit_cast<std::uint64_t>(v)); }
    XyKey64& integer(std::uint64_t v) {
        for (int k = 0; k < 8; ++k) byte(static_cast<unsigned char>(v >> (8 * k)));
        return *this;
    }
    std::uint64_t value() const { return h_; }

  private:
    void byte(unsigned char c) {
        h_ ^= c;
        h_ *= 1099511628211ull;
    }
    std::uint64_t h_ = 1469598103934665603ull;
};
