// RTCM 3 file scan: framing with CRC-24Q, message counts, station position, MSM epoch times.
#include "gnss/rtcm.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <utility>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

// First byte of an RTCM 3 frame. The same value can occur inside a payload, so it marks only a
// candidate until the CRC agrees.
constexpr std::uint8_t kPreamble = 211;
// The generator with its leading bit 24 included: the XOR also clears the bit that has just been
// shifted out, and the register stays within 24 bits.
constexpr std::uint32_t kCrcPoly = 0x1864CFB;
// Same origin and GPS scale as in the RINEX readers: Unix-style seconds without leap seconds,
// converted to UTC only when the scan is filled in.
constexpr double kGpsOrigin = 315964800.0;
constexpr double kWeek = 604800.0;

// Reads bits of one payload, most significant bit first, from bit 0 at the top of byte 0. A
// read that does not fit gives 0 and marks the reader failed.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t unsigned_at(std::size_t pos, unsigned width) {
        // The order of these tests matters: pos is checked against the size first, so the
        // subtraction in the last one cannot wrap around.
        if (width > 64 || pos > bytes_.size() * 8 || width > bytes_.size() * 8 - pos) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (unsigned k = 0; k < width; ++k) {
            const std::size_t bit = pos + k;
            v = (v << 1) | ((bytes_[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return v;
    }
    // Two's complement field of any width. Flipping the sign bit and subtracting it extends the
    // sign: for 4 bits, 1110 is 14, 14 ^ 8 = 6 and 6 - 8 = -2. Widths 0 and 64 return early, the
    // former because its shift count would be out of range.
    std::int64_t signed_at(std::size_t pos, unsigned width) {
        const std::uint64_t u = unsigned_at(pos, width);
        if (width == 0 || width >= 64) return static_cast<std::int64_t>(u);
        const std::uint64_t sign = std::uint64_t{1} << (width - 1);
        return static_cast<std::int64_t>((u ^ sign) - sign);
    }
    bool ok() const { return ok_; }

  private:
    std::span<const std::uint8_t> bytes_;
    // Stays false after the first failed read, so a caller can read several fields and test once
    // at the end.
    bool ok_ = true;
};

// GPS and Galileo MSM messages, whose 30-bit epoch field is milliseconds of a week aligned with
// the GPS week. GLONASS uses those bits for a day number and a time of day, and BeiDou time is 14
// s off, so neither can go through the same formula.
bool is_msm_with_epoch(unsigned msg) {
    return (msg >= 1071 && msg <= 1077) || (msg >= 1091 && msg <= 1097);
}

// The upper median of the positive steps between consecutive epochs, as a rate.
double cadence(const std::vector<double>& epochs) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < epochs.size(); ++i) {
        const double d = epochs[i] - epochs[i - 1];
        if (d > 0) steps.push_back(d);
    }
    if (steps.empty()) return 0.0;
    std::sort(steps.begin(), steps.end());
    return 1.0 / steps[steps.size() / 2];
}

Failure read_failure(int err) {
    return fail(trf("Lecture impossible : {}", "Cannot read file: {}", system_error_text(err)));
}

// The whole file; every failure (opening included) is the scan's one read error.
Result<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
    int fd;
    // A signal can interrupt open before it completes, so that case is retried rather than
    // reported.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return read_failure(errno);
    // Closes the descriptor on every way out below, an exception included. The error text is built
    // from errno before this destructor runs, so close cannot overwrite the cause.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return read_failure(errno);
    // Opening a directory read-only succeeds on Linux, so it is refused here explicitly with the
    // matching system error.
    if (S_ISDIR(st.st_mode)) return read_failure(EISDIR);
    std::vector<std::uint8_t> out;
    try {
        // The reported size only avoids reallocations. The loop reads until read returns 0, so a
        // file that grows, or one that reports size 0, is still taken to its end.
        if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return read_failure(errno);
            }
            if (n == 0) break;
            out.insert(out.end(), chunk, chunk + n);
        }
    } catch (const std::bad_alloc&) {
        return read_failure(ENOMEM);
    }
    return out;
}

std::string stem_text(const fs::path& p) {
    std::string s = p.stem().string();
    return is_valid_utf8(s) ? s : std::string();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::uint32_t crc24q(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0;
    for (std::uint8_t b : bytes) {
        // The byte enters at the top of the 24-bit register, which matches a CRC without
        // reflection.
        crc ^= static_cast<std::uint32_t>(b) << 16;
        for (int k = 0; k < 8; ++k) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= kCrcPoly;
        }
    }
    return crc & 0xFFFFFF;
}

std::uint32_t crc24q_table(std::span<const std::uint8_t> bytes) {
    // Entry i is the register after the eight shifts for a top byte i. The table is built on the
    // first call, and the language makes that initialisation safe between threads.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i << 16;
            for (int k = 0; k < 8; ++k) {
                crc <<= 1;
                if (crc & 0x1000000) crc ^= kCrcPoly;
            }
            t[i] = crc & 0xFFFFFF;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    // The top byte of the register and the new byte select the entry, and the remaining 16 bits
    // move up by 8. This replaces the eight single-bit steps of crc24q.
    for (std::uint8_t b : bytes) crc = ((crc << 8) & 0xFFFFFF) ^ table[((crc >> 16) ^ b) & 0xFF];
    return crc;
}

RtcmScan scan_rtcm_bytes(std::span<const std::uint8_t> bytes, double reference_utc) {
    RtcmScan scan;
    std::vector<double> epochs;
    // Running time reference on the GPS scale. It starts at the caller's date and then follows the
    // epochs found, so it is needed in full only for the first of them.
    double r = gps_from_utc(reference_utc);
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Six bytes is the smallest frame: 3 of header and 3 of CRC around an empty payload. n >= 6 is
    // tested first because n - 6 would wrap on a shorter input.
    while (n >= 6 && i <= n - 6) {
        // The six bits after the preamble are reserved and zero, so a second byte of 4 or more
        // cannot belong to a frame header.
        if (bytes[i] != kPreamble || bytes[i + 1] >= 4) {
            ++i;
            continue;
        }
        // The length has 10 bits, at most 1023. Header bytes 211, 0, 19 announce 19 payload bytes
        // and thus a frame of 25.
        const std::size_t len = (std::size_t{bytes[i + 1]} & 3u) * 256 + bytes[i + 2];
        if (len > n - 6 - i) break;  // the frame runs past the end: framing stops here
        const std::uint32_t stored = (std::uint32_t{bytes[i + 3 + len]} << 16) |
                                     (std::uint32_t{bytes[i + 4 + len]} << 8) | bytes[i + 5 + len];
        // The CRC covers the header as well as the payload. On a mismatch the scan moves by one
        // byte, not by the announced length, because a genuine frame may start inside the false
        // one.
        if (crc24q(bytes.subspan(i, len + 3)) != stored) {
            ++scan.crc_errones;
            ++i;
            continue;
        }
        const auto payload = bytes.subspan(i + 3, len);
        i += len + 6;
        // A valid frame too short to hold the 12-bit message number, such as an empty filler
        // frame, is passed over without being counted.
        if (payload.size() < 2) continue;
        BitReader bits(payload);
        const auto msg = static_cast<std::uint16_t>(bits.unsigned_at(0, 12));
        ++scan.messages[msg];
        if ((msg == 1005 || msg == 1006) && payload.size() >= 19) {
            // The three coordinates are 38-bit signed fields in units of 0.1 mm, separated by a
            // few flag bits. The last one ends at bit 114 + 38 = 152, which is the 19 bytes
            // required above. The height that 1006 adds is not read.
            const std::int64_t x = bits.signed_at(34, 38);
            const std::int64_t y = bits.signed_at(74, 38);
            const std::int64_t z = bits.signed_at(114, 38);
            if (bits.ok())
                scan.position_ecef = std::array<double, 3>{static_cast<double>(x) * 0.0001,
                                                           static_cast<double>(y) * 0.0001,
                                                           static_cast<double>(z) * 0.0001};
        } else if (is_msm_with_epoch(msg) && payload.size() >= 7) {
            // The epoch follows the message number and the station number, 12 bits each. It ends
            // at bit 54, hence the minimum of 7 bytes.
            const std::uint64_t ms = bits.unsigned_at(24, 30);
            if (!bits.ok()) continue;
            const double t = static_cast<double>(ms) * 0.001;
            // Chooses the week that puts the epoch nearest to r, which must therefore be within
            // half a week of the truth. If r is 604700 s into a week and t is 5, the quotient is
            // about 0.9998 and rounds to one week more, so the epoch falls just after the
            // rollover.
            const double k = std::round((r - kGpsOrigin - t) / kWeek);
            const double e = kGpsOrigin + kWeek * k + t;
            r = e;
            // GPS and Galileo messages of the same instant give the same value and count once. An
            // epoch earlier than the last one kept is not added, so the list stays strictly
            // increasing and its ends are the time span.
            if (epochs.empty() || e > epochs.back()) epochs.push_back(e);
        }
    }
    scan.nb_epoques = epochs.size();
    if (!epochs.empty()) {
        scan.debut_utc = utc_from_gps(epochs.front());
        scan.fin_utc = utc_from_gps(epochs.back());
    }
    scan.cadence_hz = cadence(epochs);
    return scan;
}

Result<RtcmScan> scan_rtcm_file(const fs::path& path, std::optional<double> date) {
    TRY(bytes, read_whole(path));
    // A given date takes precedence over the one in the name; callers that want the name tried
    // first pass none and retry with a date.
    const std::optional<double> reference = date ? date : rtcm_date_from_name(path);
    if (!reference)
        return fail(std::string(tr("Date du fichier RTCM inconnue (ni dans son nom, ni donnée).",
                                   "Unknown RTCM file date (neither in its name nor given).")));
    RtcmScan scan = scan_rtcm_bytes(bytes, *reference);
    scan.chemin = path.string();
    return scan;
}

std::optional<double> rtcm_date_from_name(const fs::path& path) {
    const std::string stem = path.stem().string();
    if (!is_valid_utf8(stem) || stem.size() < 16) return std::nullopt;
    // Slides a 16-character window over the stem: in rover_20240512_093015Z it matches at offset
    // 6. A window with the right shape but an impossible date does not end the search.
    for (std::size_t w = 0; w + 16 <= stem.size(); ++w) {
        const std::string_view win(stem.data() + w, 16);
        bool shape = win[8] == '_' && (win[15] == 'Z' || win[15] == 'z');
        for (std::size_t k = 0; shape && k < 15; ++k)
            if (k != 8 && !is_digit(win[k])) shape = false;
        if (!shape) continue;
        std::string digits(win.substr(0, 8));
        digits += win.substr(9, 6);
        if (const auto t = parse_utc(digits, "%Y%m%d%H%M%S")) return static_cast<double>(*t);
    }
    return std::nullopt;
}

RtcmFiles find_rtcm_files(const fs::path& data_path, double debut, double fin) {
    RtcmFiles out;
    const fs::path folder = data_path.parent_path();
    // A bare file name has no parent path, and the current directory is not searched in its place.
    if (folder.empty()) return out;
    const std::string session_stem = stem_text(data_path);
    auto listing = list_dir(folder);
    if (!listing) return out;
    std::vector<std::pair<double, RtcmScan>> bases;
    for (const DirEntry& entry : *listing) {
        if (entry.is_dir) continue;
        const std::string ext = entry.path.extension().string();
        if (ext.size() != 5 || !eq_ignore_ascii_case(std::string_view(ext).substr(1), "rtcm"))
            continue;
        const std::string stem = stem_text(entry.path);
        if (stem == session_stem) {
            // The rover file is dated by the session start, not by its own name, since it shares
            // the stem of the data file. This branch comes first, so a session whose own stem
            // begins with "base" still gets its rover.
            if (auto scan = scan_rtcm_file(entry.path, debut)) out.rover = std::move(*scan);
        } else if (stem.starts_with("base")) {
            const std::optional<double> named = rtcm_date_from_name(entry.path);
            // The date in the name is the start of the recording, so one that begins after the
            // session cannot overlap it, and a possibly large read is saved.
            if (named && *named > fin) continue;
            auto scan = scan_rtcm_file(entry.path, std::nullopt);
            // A base without a date in its name is scanned again with the session start as
            // reference, which is close enough to find the GPS week.
            if (!scan) scan = scan_rtcm_file(entry.path, debut);
            if (!scan) continue;
            const double c = rtcm_coverage(*scan, debut, fin);
            if (c > 0) bases.emplace_back(c, std::move(*scan));
        }
    }
    // Best coverage first; bases with equal coverage keep the order of the folder listing.
    std::stable_sort(bases.begin(), bases.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& b : bases) out.bases.push_back(std::move(b.second));
    return out;
}

double rtcm_coverage(const RtcmScan& scan, double debut, double fin) {
    // The negated comparison also covers NaN bounds. Past this point the division has a positive
    // divisor.
    if (!(fin > debut) || !scan.debut_utc || !scan.fin_utc) return 0.0;
    // Negative when the spans do not meet, and then raised to 0. For a session from 1000 to 2000
    // and a scan from 1500 to 2600 the overlap is 500 and the share 0.5. A scan with a single
    // epoch has no length and covers 0.
    const double overlap = std::min(*scan.fin_utc, fin) - std::max(*scan.debut_utc, debut);
    return std::min(std::max(overlap, 0.0) / (fin - debut), 1.0);
}

bool rtcm_scan_usable(const RtcmScan& scan) {
    if (scan.position_ecef) return true;
    // Steps through the MSM7 number of each constellation: 1077, 1087, 1097, 1107, 1117 and 1127.
    for (std::uint16_t m = 1077; m <= 1127; m += 10)
        if (scan.messages.contains(m)) return true;
    return false;
}

std::vector<RtcmScan> filter_rtcm_scans(std::vector<RtcmScan> scans) {
    std::erase_if(scans, [](const RtcmScan& s) { return !rtcm_scan_usable(s); });
    return scans;
}

std::optional<RtcmFiles> rtcm_offer(RtcmFiles files) {
    // A rover recording without epochs is discarded before the emptiness test, so it cannot cause
    // an offer on its own.
    if (files.rover && files.rover->nb_epoques == 0) files.rover.reset();
    files.bases = filter_rtcm_scans(std::move(files.bases));
    if (!files.rover && files.bases.empty()) return std::nullopt;
    return files;
}

Job<std::optional<RtcmFiles>> spawn_rtcm_offer(fs::path data_path, double debut, double fin) {
    return spawn_job<std::optional<RtcmFiles>>(
        [data_path = std::move(data_path), debut, fin](JobContext<std::optional<RtcmFiles>>&) {
            return rtcm_offer(find_rtcm_files(data_path, debut, fin));
        });
}
