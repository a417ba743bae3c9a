// RINEX 2 and 3 observation reader (GPS code ranges of a time window) and gzip decompression.
#include "gnss/rinex.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "gnss/rinex_lines.hpp"

using namespace rinex_lines;

namespace {

// The views point into the text given to read_rinex_obs, so the header is valid only as long as
// that text.
struct ObsHeader {
    double version = 0.0;
    std::vector<std::string_view> gps_types;  // RINEX 3 "G" list
    std::vector<std::string_view> v2_types;   // RINEX 2 list
};

// A value counts only when it parses and is not 0.
std::optional<double> present(std::string_view field) {
    const auto v = parse_f64(blank_trim(field));
    // RINEX writes a missing observation as blanks or as 0.0; both must give none, or a zero range
    // would pass for a measurement.
    if (!v || *v == 0.0) return std::nullopt;
    return v;
}

// The header's positions of the candidate codes, in candidate order, missing ones dropped.
std::vector<std::size_t> indices(const std::vector<std::string_view>& types,
                                 std::initializer_list<std::string_view> candidates) {
    // The order of the candidates is an order of preference. With types L1, C1, P1 and candidates
    // P1, C1 the result is {2, 1}, so P1 is tried first.
    std::vector<std::size_t> out;
    for (std::string_view c : candidates) {
        const auto it = std::find(types.begin(), types.end(), c);
        if (it != types.end()) out.push_back(static_cast<std::size_t>(it - types.begin()));
    }
    return out;
}

// The first present value among the indices; `value_at(k)` gives the text of observation k.
template <class F>
std::optional<double> first_present(const std::vector<std::size_t>& idx, F&& value_at) {
    // The choice is made per satellite: one without a value for the preferred code falls back on
    // the next code.
    for (std::size_t k : idx)
        if (auto v = present(value_at(k))) return v;
    return std::nullopt;
}

// Seconds since 1970 on the written calendar; none for a month above 12, a day above 31 or a
// date that does not exist.
std::optional<double> epoch_seconds(std::int64_t y, std::uint32_t mo, std::uint32_t d,
                                    std::uint32_t h, std::uint32_t mi, double s) {
    if (mo > 12 || d > 31 || !is_valid_date(y, static_cast<int>(mo), static_cast<int>(d)))
        return std::nullopt;
    const std::int64_t days = days_from_civil(y, static_cast<int>(mo), static_cast<int>(d));
    // No leap second is added, so the result stays on the time scale the file is written in, and
    // t_min and t_max must use the same one. 2000-01-01 00:00 is day 10957 and gives 946684800.
    return static_cast<double>(days) * 86400.0 + static_cast<double>(h) * 3600.0 +
           static_cast<double>(mi) * 60.0 + s;
}

std::optional<std::uint32_t> u32_field(std::string_view line, std::size_t from, std::size_t to) {
    const auto f = cols_whole(line, from, to);
    if (!f) return std::nullopt;
    return parse_u32(blank_trim(*f));
}

Failure type_error(std::string_view type) {
    return fail(trf("Fichier RINEX de type « {} » (observations attendues).",
                    "RINEX file of type “{}” (observations expected).", type));
}

Result<ObservationsRinex> read_v2_body(LineCursor& lines, const ObsHeader& h, double t_min,
                                       double t_max, ObservationsRinex out) {
    const auto l1 = indices(h.v2_types, {"P1", "C1"});
    if (l1.empty())
        return fail(std::string(tr("Aucun code C1/P1 dans l'en-tête RINEX v2.",
                                   "No C1/P1 code in the RINEX v2 header.")));
    const auto l2 = indices(h.v2_types, {"P2", "C2"});
    // Five observations fit on a line, so this rounds up: 7 types give (7 + 4) / 5 = 2 lines for
    // each satellite.
    const std::size_t lines_per_sat = (h.v2_types.size() + 4) / 5;
    std::vector<std::string_view> obs_lines;
    std::string sat_list;
    while (auto line = lines.next()) {
        const std::string_view ep = *line;
        // The satellite count ends at column 32, so a shorter line cannot open an epoch.
        if (ep.size() < 32) continue;
        const auto count = parse_u64(blank_trim(cols(ep, 29, 32)));
        if (!count) continue;
        const auto flag = parse_i64(blank_trim(cols(ep, 28, 29)));
        // A flag above 1 announces an event, and the count then gives the number of lines that
        // follow instead of satellites. They are skipped so that they are not read as epochs.
        if (!flag || *flag > 1) {
            lines.skip(*count);
            continue;
        }
        const auto yy = u32_field(ep, 1, 3), mo = u32_field(ep, 4, 6), d = u32_field(ep, 7, 9),
                   hh = u32_field(ep, 10, 12), mi = u32_field(ep, 13, 15);
        if (!yy || !mo || !d || !hh || !mi) continue;
        double sec = 0.0;
        if (ep.size() >= 26) sec = parse_f64(blank_trim(cols(ep, 15, 26))).value_or(0.0);
        // Two-digit years up to 79 belong to the 2000s: 05 gives 2005, 98 gives 1998.
        const std::int64_t year = *yy <= 79 ? 2000 + std::int64_t{*yy} : 1900 + std::int64_t{*yy};
        const auto t = epoch_seconds(year, *mo, *d, *hh, *mi, sec);
        if (!t) continue;
        sat_list.assign(cols(ep, 32, 68));
        // An epoch line lists 12 satellites of 3 characters each, in columns 32 to 68; the rest
        // are on continuation lines in the same columns. A count of 15 reads one such line, a
        // count of 12 none.
        for (std::uint64_t more = 12; more < *count; more += 12) {
            const auto cont = lines.next();
            if (!cont) break;
            sat_list += cols(*cont, 32, 68);
        }
        // Both bounds are included. An epoch outside the window is still read through to the end,
        // since its lines must be consumed to reach the next one.
        const bool keep = t_min <= *t && *t <= t_max;
        EpoqueObs epoch;
        epoch.t_gps = *t;
        bool text_ended = false;
        // The end of the text also ends this loop, so a count far larger than the file does not
        // keep it running.
        for (std::uint64_t i = 0; i < *count && !text_ended; ++i) {
            obs_lines.clear();
            // The lines of a satellite are taken before any test on it; skipping a satellite
            // earlier would shift all those after it.
            for (std::size_t k = 0; k < lines_per_sat; ++k) {
                const auto l = lines.next();
                if (!l) {
                    text_ended = true;
                    break;
                }
                obs_lines.push_back(*l);
            }
            if (!keep) continue;
            const std::string_view id = cols(sat_list, 3 * i, 3 * i + 3);
            // A blank system letter means GPS in RINEX 2. Other systems are passed over.
            if (id.size() != 3 || (id[0] != 'G' && id[0] != ' ')) continue;
            const auto prn = parse_u8(blank_trim(id.substr(1)));
            if (!prn) continue;
            auto value_at = [&](std::size_t k) -> std::string_view {
                // Each observation takes 16 columns, of which the first 14 are the value and the
                // last two are flags. Observation 6 is on row 1 at column 16. A row cut off by the
                // end of the text gives an empty field, which counts as missing.
                const std::size_t row = k / 5, col = 16 * (k % 5);
                return row < obs_lines.size() ? cols(obs_lines[row], col, col + 14)
                                              : std::string_view();
            };
            const auto c1 = first_present(l1, value_at);
            // A satellite without a first-frequency code is dropped; a missing second one is kept
            // as none.
            if (!c1) continue;
            epoch.satellites.push_back({*prn, *c1, first_present(l2, value_at)});
        }
        // An epoch left without any usable satellite is not stored.
        if (keep && !epoch.satellites.empty()) out.epoques_obs.push_back(std::move(epoch));
    }
    return out;
}

Result<ObservationsRinex> read_v3_body(LineCursor& lines, const ObsHeader& h, double t_min,
                                       double t_max, ObservationsRinex out) {
    const auto l1 = indices(h.gps_types, {"C1C", "C1W", "C1P", "C1X"});
    if (l1.empty())
        return fail(std::string(
            tr("Aucun code C1 GPS dans l'en-tête RINEX.", "No GPS C1 code in the RINEX header.")));
    // This list may come out empty without an error: the second frequency is then none for every
    // satellite.
    const auto l2 = indices(h.gps_types, {"C2W", "C2P", "C2L", "C2X", "C2S", "C2C"});
    std::array<std::string_view, 9> tok;
    while (auto line = lines.next()) {
        // Lines that do not open an epoch are passed over here, so reading picks up again at the
        // next ">".
        if (!line->starts_with('>')) continue;
        std::size_t nt = 0;
        for_each_token(line->substr(1), [&](std::string_view t) {
            // Slots 1 to 8 hold year, month, day, hour, minute, second, flag and count; slot 0
            // stays unused and further tokens are ignored.
            if (nt + 1 < tok.size()) tok[++nt] = t;
        });
        auto token = [&](std::size_t k) { return k <= nt ? tok[k] : std::string_view(); };
        const auto year = parse_i64(token(1));
        // Unlike the RINEX 2 reader, which passes over an epoch line it cannot read, this one
        // fails the whole file on a bad date field.
        if (!year) return fail(std::string(tr("époque : année", "epoch: year")));
        const auto mo = parse_u32(token(2));
        if (!mo) return fail(std::string(tr("époque : mois", "epoch: month")));
        const auto d = parse_u32(token(3));
        if (!d) return fail(std::string(tr("époque : jour", "epoch: day")));
        const auto hh = parse_u32(token(4));
        if (!hh) return fail(std::string(tr("époque : heure", "epoch: hour")));
        const auto mi = parse_u32(token(5));
        if (!mi) return fail(std::string(tr("époque : minute", "epoch: minute")));
        const auto sec = parse_f64(token(6));
        if (!sec) return fail(std::string(tr("époque : seconde", "epoch: second")));
        const auto t = epoch_seconds(*year, *mo, *d, *hh, *mi, *sec);
        if (!t) return fail(std::string(tr("époque : date invalide", "epoch: invalid date")));
        const std::uint64_t flag = parse_u64(token(7)).value_or(0);
        // A missing count is taken as 0, so no satellite line is consumed for that epoch.
        const std::uint64_t count = parse_u64(token(8)).value_or(0);
        if (flag > 1) {
            lines.skip(count);
            continue;
        }
        const bool keep = t_min <= *t && *t <= t_max;
        EpoqueObs epoch;
        epoch.t_gps = *t;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto sl = lines.next();
            if (!sl) break;
            // Tested after the line has been taken, so that satellites of other systems and epochs
            // outside the window still move the cursor on.
            if (!keep || sl->size() < 3 || (*sl)[0] != 'G') continue;
            const auto prn = parse_u8(blank_trim(sl->substr(1, 2)));
            if (!prn || *prn == 0) continue;
            // RINEX 3 keeps a satellite on one line: three characters of identifier, then 16
            // columns for each observation. Observation 1 is in columns 19 to 33.
            auto value_at = [&](std::size_t k) { return cols(*sl, 3 + 16 * k, 17 + 16 * k); };
            const auto c1 = first_present(l1, value_at);
            if (!c1) continue;
            epoch.satellites.push_back({*prn, *c1, first_present(l2, value_at)});
        }
        if (keep && !epoch.satellites.empty()) out.epoques_obs.push_back(std::move(epoch));
    }
    return out;
}

}  // namespace

Result<ObservationsRinex> read_rinex_obs(std::string_view text, double t_min, double t_max) {
    try {
        LineCursor lines(text);
        ObsHeader h;
        ObservationsRinex out;
        // True while the last system line belonged to the GPS list. A continuation line has a
        // blank system letter, so only this tells a continued "G" list from that of another
        // system.
        bool continuation = false;
        while (auto line = lines.next()) {
            const std::string_view lab = label(*line);
            if (lab == "END OF HEADER") break;
            if (lab == "RINEX VERSION / TYPE") {
                // An unreadable version becomes 0 and leads to the RINEX 2 reader.
                h.version = parse_f64(blank_trim(cols(*line, 0, 9))).value_or(0.0);
                const std::string_view type = cols(*line, 20, 21);
                if (type != "O") return type_error(type);
            } else if (lab == "APPROX POSITION XYZ") {
                std::array<std::optional<double>, 3> xyz;
                std::size_t n = 0;
                for_each_token(cols(*line, 0, 60), [&](std::string_view t) {
                    if (n < 3) xyz[n++] = parse_f64(t);
                });
                // The position is set only when all three numbers parse; otherwise it stays as
                // ObservationsRinex initialises it.
                if (xyz[0] && xyz[1] && xyz[2])
                    out.position_approchee = std::array<double, 3>{*xyz[0], *xyz[1], *xyz[2]};
            } else if (lab == "SYS / # / OBS TYPES") {
                const char sys = line->empty() ? '\0' : line->front();
                if (sys == 'G' || (sys == ' ' && continuation)) {
                    continuation = true;
                    for_each_token(cols(*line, 7, 60),
                                   [&](std::string_view t) { h.gps_types.push_back(t); });
                } else {
                    continuation = false;
                }
            } else if (lab == "# / TYPES OF OBSERV") {
                for_each_token(cols(*line, 6, 60),
                               [&](std::string_view t) { h.v2_types.push_back(t); });
            }
        }
        // The cursor stands just after "END OF HEADER", and the body readers go on from there.
        // Without that line the header loop has used up the whole text, and no epoch is found.
        if (h.version < 3.0) return read_v2_body(lines, h, t_min, t_max, std::move(out));
        return read_v3_body(lines, h, t_min, t_max, std::move(out));
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour lire le fichier RINEX.",
                                   "Not enough memory to read the RINEX file.")));
    }
}

Result<std::vector<std::uint8_t>> gunzip_bytes(std::span<const std::uint8_t> bytes,
                                               std::size_t max_out) {
    auto gzip_error = [](std::string_view message) {
        return fail("gzip : " + std::string(message));
    };
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer, instead
    // of the zlib format.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return gzip_error(tr("initialisation impossible", "cannot initialise the decoder"));
    // Frees the decoder on every way out, including the early error returns and an exception. It
    // is declared after inflateInit2 has succeeded, as there is nothing to free before.
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    std::vector<std::uint8_t> out;
    try {
        // One byte of room past the bound tells a stream that is too large from one that fits.
        const std::size_t room = max_out == SIZE_MAX ? max_out : max_out + 1;
        // The first guess is four times the input, compared by division so that the product cannot
        // overflow. With max_out 1000 and 100 bytes of input, room is 1001 and the buffer starts
        // at 1001, the larger of 400 and the floor of 4096 held to room.
        const std::size_t first = bytes.size() > room / 4 ? room : bytes.size() * 4;
        out.resize(std::max(first, std::min<std::size_t>(room, 4096)));
        const std::uint8_t* in = bytes.data();
        std::size_t in_left = bytes.size();
        std::size_t produced = 0;
        for (;;) {
            if (produced == out.size()) {
                // A full buffer that already has its largest size holds max_out + 1 bytes, which
                // is over the bound.
                if (out.size() >= room)
                    return gzip_error(trf("données décompressées au-delà de {} octets",
                                          "decompressed data beyond {} bytes", max_out));
                out.resize(out.size() > room / 2 ? room : out.size() * 2);
            }
            // The pointers are set again on each turn because resize may have moved the buffer.
            // Both lengths are held to UINT_MAX, as zlib counts in uInt, and larger data goes
            // through in several turns.
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
            zs.next_out = out.data() + produced;
            zs.avail_out =
                static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
            const uInt in_before = zs.avail_in, out_before = zs.avail_out;
            const int ret = inflate(&zs, Z_NO_FLUSH);
            in += in_before - zs.avail_in;
            in_left -= in_before - zs.avail_in;
            // The differences between the counts before and after the call give what this turn
            // consumed and wrote.
            produced += out_before - zs.avail_out;
            if (ret == Z_STREAM_END) break;
            // Z_BUF_ERROR with no output room left only asks for a larger buffer, which the top of
            // the loop provides.
            if (ret == Z_OK || (ret == Z_BUF_ERROR && zs.avail_out == 0)) continue;
            // All input is used and the end mark has not come, so the data is truncated.
            if (ret == Z_BUF_ERROR && in_left == 0)
                return gzip_error(tr("fin de flux inattendue", "unexpected end of stream"));
            if (ret == Z_MEM_ERROR) throw std::bad_alloc();
            // zlib may leave msg null, hence the text of our own.
            return gzip_error(zs.msg ? std::string_view(zs.msg)
                                     : tr("flux corrompu", "corrupt stream"));
        }
        // The stream can end exactly on the extra byte, without passing through the test for a
        // full buffer: with max_out 1000, 1001 bytes produced are refused here.
        if (produced > max_out)
            return gzip_error(trf("données décompressées au-delà de {} octets",
                                  "decompressed data beyond {} bytes", max_out));
        out.resize(produced);
    } catch (const std::bad_alloc&) {
        return gzip_error(tr("mémoire insuffisante", "out of memory"));
    }
    return out;
}
