// RTCM 3 frames built in tests: a bit writer, whole frames with their CRC, MSM headers and
// station positions.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gnss/rinex.hpp"
#include "gnss/rtcm.hpp"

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

// ---- Observations and ephemerides -------------------------------------------------------------

inline constexpr double kPi = 3.1415926535898;  // the GPS value, as RTKLIB scales semicircles
inline constexpr double kLight = 299792458.0;

// A value in units of 2^-exp (times pi for semicircles), rounded to the message's integer.
inline std::int64_t scaled(double v, int exp, bool semicircles = false) {
    return std::llround((semicircles ? v / kPi : v) * std::ldexp(1.0, exp));
}
inline double unscaled(std::int64_t q, int exp, bool semicircles = false) {
    const double v = static_cast<double>(q) * std::ldexp(1.0, -exp);
    return semicircles ? v * kPi : v;
}

// A GPS ephemeris message 1019 for `eph` (toe and toc seconds of `week` multiples of 16), and the
// ephemeris its receiver decodes: every field rounded to the message's scale.
inline std::pair<Bytes8, Ephemeride> gps_ephemeris_1019(std::uint8_t prn, const Ephemeride& eph,
                                                        int week) {
    const double week_start = 315964800.0 + week * 604800.0;
    Ephemeride q = eph;
    BitWriter w;
    auto s = [&](double v, unsigned width, int exp, bool sc, double& into) {
        const std::int64_t i = scaled(v, exp, sc);
        w.put_signed(i, width);
        into = unscaled(i, exp, sc);
    };
    auto u = [&](double v, unsigned width, int exp, double& into) {
        const std::int64_t i = scaled(v, exp);
        w.put(static_cast<std::uint64_t>(i), width);
        into = unscaled(i, exp);
    };
    const auto toe16 = static_cast<std::uint64_t>(std::llround((eph.toe - week_start) / 16.0));
    const auto toc16 = static_cast<std::uint64_t>(std::llround((eph.toc - week_start) / 16.0));
    w.put(1019, 12)
        .put(prn, 6)
        .put(static_cast<std::uint64_t>(week % 1024), 10)
        .put(0, 4)
        .put(1, 2);
    s(eph.idot, 14, 43, true, q.idot);
    w.put(10, 8).put(toc16, 16);
    s(eph.af2, 8, 55, false, q.af2);
    s(eph.af1, 16, 43, false, q.af1);
    s(eph.af0, 22, 31, false, q.af0);
    w.put(10, 10);
    s(eph.crs, 16, 5, false, q.crs);
    s(eph.delta_n, 16, 43, true, q.delta_n);
    s(eph.m0, 32, 31, true, q.m0);
    s(eph.cuc, 16, 29, false, q.cuc);
    u(eph.e, 32, 33, q.e);
    s(eph.cus, 16, 29, false, q.cus);
    u(eph.sqrt_a, 32, 19, q.sqrt_a);
    w.put(toe16, 16);
    s(eph.cic, 16, 29, false, q.cic);
    s(eph.omega0, 32, 31, true, q.omega0);
    s(eph.cis, 16, 29, false, q.cis);
    s(eph.i0, 32, 31, true, q.i0);
    s(eph.crc, 16, 5, false, q.crc);
    s(eph.omega, 32, 31, true, q.omega);
    s(eph.omega_dot, 24, 43, true, q.omega_dot);
    w.put(0, 8).put(0, 6).put(0, 1).put(0, 1);  // tgd, health, L2 P flag, fit interval
    q.toe = week_start + static_cast<double>(toe16) * 16.0;
    q.toc = week_start + static_cast<double>(toc16) * 16.0;
    return {frame(w.bytes()), q};
}

// One satellite of an MSM7 epoch: code ranges and carrier phases (as ranges) in metres on L1 C/A
// and L2 P(Y), and the range rate (m/s) its Doppler gives.
struct Msm7Sat {
    std::uint8_t prn = 0;
    double code_m[2] = {0, 0};
    double phase_m[2] = {0, 0};
    double rate_mps = 0.0;
};

// A GPS MSM7 (1077) frame of one epoch, signals 1C and 2W, every cell present, lock times held.
inline Bytes8 gps_msm7(std::uint64_t tow_ms, const std::vector<Msm7Sat>& sats) {
    constexpr double kRangeMs = kLight * 0.001;
    BitWriter w;
    w.put(1077, 12).put(7, 12).put(tow_ms, 30).put(0, 1).put(0, 3).put(0, 7).put(0, 2).put(0, 2);
    w.put(0, 1).put(0, 3);
    std::uint64_t mask = 0;
    for (const Msm7Sat& s : sats) mask |= std::uint64_t{1} << (64 - s.prn);
    w.put(mask, 64);
    // Signal IDs 2 (1C) and 10 (2W) of the 32.
    w.put((std::uint64_t{1} << 30) | (std::uint64_t{1} << 22), 32);
    std::vector<const Msm7Sat*> order;
    for (int prn = 1; prn <= 64; ++prn)
        for (const Msm7Sat& s : sats)
            if (s.prn == prn) order.push_back(&s);
    w.put((std::uint64_t{1} << (2 * order.size())) - 1, static_cast<unsigned>(2 * order.size()));
    std::vector<double> rough;
    // Rounded to the nearest 1/1024 ms, so the fine values stay inside their signed fields.
    for (const Msm7Sat* s : order)
        rough.push_back(std::round(s->code_m[0] / kRangeMs * 1024.0) / 1024.0);
    for (double r : rough) w.put(static_cast<std::uint64_t>(std::floor(r)), 8);
    for (std::size_t i = 0; i < order.size(); ++i) w.put(0, 4);
    for (double r : rough)
        w.put(static_cast<std::uint64_t>(std::llround((r - std::floor(r)) * 1024.0)), 10);
    for (const Msm7Sat* s : order) w.put_signed(std::llround(s->rate_mps), 14);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (int f = 0; f < 2; ++f)
            w.put_signed(scaled(order[i]->code_m[f] / kRangeMs - rough[i], 29), 20);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (int f = 0; f < 2; ++f)
            w.put_signed(scaled(order[i]->phase_m[f] / kRangeMs - rough[i], 31), 24);
    for (std::size_t c = 0; c < 2 * order.size(); ++c) w.put(700, 10);      // lock time
    for (std::size_t c = 0; c < 2 * order.size(); ++c) w.put(0, 1);         // half-cycle
    for (std::size_t c = 0; c < 2 * order.size(); ++c) w.put(45 * 16, 10);  // C/N0 45 dB-Hz
    for (const Msm7Sat* s : order)
        for (int f = 0; f < 2; ++f)
            w.put_signed(std::llround((s->rate_mps - std::llround(s->rate_mps)) * 1e4), 15);
    return frame(w.bytes());
}

}  // namespace rtcm_test
