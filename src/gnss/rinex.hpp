// RINEX readers for the base solution: GPS code ranges of RINEX 2 and 3 observation files,
// Compact RINEX 1 and 3 expanded back to RINEX text, GPS broadcast ephemerides of RINEX 3
// navigation files with satellite positions, and the gzip decompression of downloaded archives.
// Every function is pure: text or bytes in, a record or one error text out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// ---- Observations -------------------------------------------------------------------------------

struct MesureSat {
    std::uint8_t prn = 0;      // GPS satellite number
    double c1 = 0.0;           // L1 code pseudorange, metres
    std::optional<double> p2;  // L2 code pseudorange, metres
};

struct EpoqueObs {
    double t_gps = 0.0;  // seconds since 1970-01-01 on the file's calendar (no leap seconds)
    std::vector<MesureSat> satellites;  // never empty, in the epoch's order
};

struct ObservationsRinex {
    std::optional<std::array<double, 3>> position_approchee;  // "APPROX POSITION XYZ", ECEF m
    std::vector<EpoqueObs> epoques_obs;                       // in file order
};

// Reads a RINEX 2 or 3 observation text, keeping the GPS epochs with t_min <= t_gps <= t_max.
// L1 codes P1, C1 (v2) or C1C, C1W, C1P, C1X (v3), L2 codes P2, C2 or C2W, C2P, C2L, C2X, C2S,
// C2C, the first present one per satellite (a blank or 0.000 field is absent). Errors: a file
// type other than "O", no L1 code in the header, and in RINEX 3 an unreadable epoch line
// ("epoch: year" … "epoch: invalid date"). Damaged RINEX 2 epoch lines are skipped.
Result<ObservationsRinex> read_rinex_obs(std::string_view text, double t_min, double t_max);

// The most gunzip_bytes writes unless told otherwise.
inline constexpr std::size_t kGunzipMax = std::size_t{1} << 30;

// Decompresses one gzip stream (data after its end is ignored). A truncated or corrupt stream,
// or one that decompresses past `max_out` bytes, is an error, never a partial result:
// "gzip : " followed by the decoder's message.
Result<std::vector<std::uint8_t>> gunzip_bytes(std::span<const std::uint8_t> bytes,
                                               std::size_t max_out = kGunzipMax);

// ---- Compact RINEX ----------------------------------------------------------------------------

// The state of one numeric field of Compact RINEX (one observation type of one satellite, or the
// receiver clock): a differential arc of order 1 to 9 in thousandths of the unit.
struct ArcDiff {
    unsigned ordre = 0;
    std::array<std::int64_t, 10> differences{};  // orders 1 to `ordre`; element 0 unused
    std::int64_t valeur = 0;
    std::uint64_t nb = 0;  // differences fed since the initialisation
    bool initialise = false;
};

// n fresh states.
std::vector<ArcDiff> new_arcs(std::size_t n);

// Feeds one field text: "" gives no value; "o&v" initialises an arc of order o (3 when empty or
// unreadable, clamped to 1..9) at v; an integer is a difference of the highest order reached.
// Sums wrap around (two's complement) instead of overflowing. None when the field gives no value.
std::optional<std::int64_t> feed_arc(ArcDiff& state, std::string_view field);

// Applies an epoch-line difference, character by character: a blank keeps, "&" blanks, any
// other character replaces (the line padded with blanks as needed).
std::string apply_text_diff(std::string_view previous, std::string_view diff);

// The most the decoders write unless told otherwise (a crafted header can ask for many empty
// observations per short line).
inline constexpr std::size_t kCrinexMax = std::size_t{1} << 30;

// Compact RINEX 1 to RINEX 2 observation text, and Compact RINEX 3 to RINEX 3: the header, the
// epoch lines and the observation values (flags and clock offsets are dropped). Errors: "Empty
// CRINEX.", "Not a Compact RINEX file.", a version outside [1, 2) (resp. [3, 4)), a RINEX 2
// header without "# / TYPES OF OBSERV", and a decoded text longer than `max_out` bytes.
Result<std::string> decode_crinex(std::string_view text, std::size_t max_out = kCrinexMax);
Result<std::string> decode_crinex3(std::string_view text, std::size_t max_out = kCrinexMax);

// ---- Navigation -------------------------------------------------------------------------------

// One healthy GPS broadcast ephemeris; times in seconds since 1970 on the GPS calendar.
struct Ephemeride {
    double toc = 0, af0 = 0, af1 = 0, af2 = 0;
    double crs = 0, delta_n = 0, m0 = 0;
    double cuc = 0, e = 0, cus = 0, sqrt_a = 0;
    double toe = 0;
    double cic = 0, omega0 = 0, cis = 0;
    double i0 = 0, crc = 0, omega = 0, omega_dot = 0, idot = 0;
    double sante = 0;
};

// PRN -> that satellite's ephemerides sorted by toe (ties in file order); never empty.
using EphemeridesGps = std::map<std::uint8_t, std::vector<Ephemeride>>;

// Reads the healthy GPS records of a RINEX 3 navigation text. Errors: "Navigation RINEX v{}
// (v3 attendue)." (both languages) below version 3, and no sane GPS record.
Result<EphemeridesGps> read_rinex_nav(std::string_view text);

// Field k (0 to 3) of a navigation line (columns 4 + 19k to 23 + 19k, "D" exponents read as
// "E"); NaN when absent or unreadable.
double nav_field(std::string_view line, unsigned k);

// The record whose toe is nearest to t within 7,500 s (the earliest on a tie); none otherwise.
std::optional<Ephemeride> choose_ephemeris(const std::vector<Ephemeride>& list, double t);

struct SatellitePosition {
    std::array<double, 3> ecef{};  // metres, Earth-fixed frame of the transmission time
    double clock_offset = 0.0;     // seconds
    double t_emission = 0.0;       // transmission time used, corrected for the clock offset
};

// The satellite's position and clock offset for a signal received at t with the pseudorange
// (metres), from the broadcast orbit (IS-GPS-200); no Sagnac rotation.
SatellitePosition satellite_position(const Ephemeride& eph, double t, double pseudorange);
