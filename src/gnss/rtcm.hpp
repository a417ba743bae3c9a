// RTCM 3 recordings of the rover and of a fixed base: the summary of one file (message counts,
// station position, UTC span and rate of its GPS/Galileo MSM epochs), and the files beside an
// opened data file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"

// The summary of one RTCM 3 file.
struct RtcmScan {
    std::string chemin;               // the path as given to the scan
    std::optional<double> debut_utc;  // first epoch, UTC Unix seconds
    std::optional<double> fin_utc;    // last epoch; both present exactly when an epoch was found
    std::optional<std::array<double, 3>> position_ecef;  // last 1005/1006, ECEF metres
    std::uint64_t nb_epoques = 0;                        // distinct epochs
    double cadence_hz = 0.0;                             // 0 with fewer than two epochs
    std::map<std::uint16_t, std::uint64_t> messages;     // message number -> frame count
    std::uint64_t crc_errones = 0;                       // candidate frames with a wrong CRC
};

// The rover file and the base files found beside a data file.
struct RtcmFiles {
    std::optional<RtcmScan> rover;
    std::vector<RtcmScan> bases;  // those covering part of the session, best coverage first
};

// CRC-24Q of the bytes, computed bit by bit (register 0, polynomial 0x1864CFB, no reflection,
// no final XOR): "123456789" gives 0xCDE703.
std::uint32_t crc24q(std::span<const std::uint8_t> bytes);
// The same CRC through a 256-entry table (the benchmark's comparison).
std::uint32_t crc24q_table(std::span<const std::uint8_t> bytes);

// Scans RTCM 3 bytes already in memory; `reference_utc` (Unix seconds) resolves the GPS week of
// the epoch times. Damaged data never fails: bad CRCs are counted, a frame that runs past the end
// ends the framing. `chemin` is left empty.
RtcmScan scan_rtcm_bytes(std::span<const std::uint8_t> bytes, double reference_utc);

// Reads and scans a whole file; without `date` the reference time comes from the file name.
// Errors: "Lecture impossible : {}" / "Cannot read file: {}" (read first, so an unreadable
// undated file reports this one), then "Date du fichier RTCM inconnue (ni dans son nom, ni
// donnée)." / "Unknown RTCM file date (neither in its name nor given).".
Result<RtcmScan> scan_rtcm_file(const std::filesystem::path& path, std::optional<double> date);

// The UTC instant written in the file stem as 8 digits, "_", 6 digits and "Z" or "z"
// (rover_20240512_093015Z.rtcm), the first window that is a real date; none otherwise.
std::optional<double> rtcm_date_from_name(const std::filesystem::path& path);

// The rover file (the data file's stem with the extension rtcm, any case) and the base files
// (stems beginning with "base") of the data file's folder over the session [debut, fin] (UTC Unix
// seconds). A base dated after `fin` by its name is not read. Never fails.
RtcmFiles find_rtcm_files(const std::filesystem::path& data_path, double debut, double fin);

// The share of [debut, fin] covered by the scan's span, 0 to 1 (0 when fin <= debut).
double rtcm_coverage(const RtcmScan& scan, double debut, double fin);

// True when the file can serve as a base: a station position, or an MSM7 message (1077 to 1127
// ending in 7).
bool rtcm_scan_usable(const RtcmScan& scan);

// The usable scans, in their order.
std::vector<RtcmScan> filter_rtcm_scans(std::vector<RtcmScan> scans);

// What the open road keeps to offer: the rover when it has epochs, the usable bases; none when
// neither remains.
std::optional<RtcmFiles> rtcm_offer(RtcmFiles files);

// find_rtcm_files and rtcm_offer on a job thread (every candidate beside the file is read whole,
// too slow for the UI thread). The job sends one value.
Job<std::optional<RtcmFiles>> spawn_rtcm_offer(std::filesystem::path data_path, double debut,
                                               double fin);
