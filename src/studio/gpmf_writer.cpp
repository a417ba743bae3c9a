// GPMF entries and device containers of the exported telemetry.
#include "studio/gpmf_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/bytes.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"

namespace {

// Rounds up to a multiple of four, the alignment GPMF entries keep: 5 becomes 8, while 0 and 8
// stay as they are.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The first 255 characters, each outside space … "~" replaced by "_", one byte each.
std::string gpmf_label(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    // The limit of 255 lets text_entry store the length in one byte. A sequence cut off at the end
    // of the text may push `i` past the size, which simply ends the loop.
    while (i < text.size() && out.size() < 255) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        // The lead byte tells the length of the UTF-8 sequence, so a whole character yields a
        // single "_": "m/s²" becomes "m/s_". A stray continuation byte counts as one character.
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        out.push_back(c >= 32 && c <= 126 ? static_cast<char>(c) : '_');
        i += len;
    }
    return out;
}

GpmfBytes text_entry(std::string_view key, std::string_view label) {
    // An empty label is written as a single zero byte, so that the entry still has a value.
    if (label.empty()) {
        const std::uint8_t zero = 0;
        return gpmf_klv(key, 'c', 1, 1, std::span(&zero, 1));
    }
    return gpmf_klv(key, 'c', static_cast<std::uint8_t>(label.size()), 1,
                    std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
}

// Walks the entries of [begin, end) of `payload`, the first header ending at begin + 8, and calls
// `use(position of the value)` for every "STMP" of size 8 (and repeat 1 when `need_single`).
// `use` returns false to stop; so does the walk.
template <class Use>
bool walk_stmp(std::span<const std::uint8_t> payload, std::size_t begin, std::size_t end, int depth,
               bool need_single, Use& use) {
    // `pos` is where an entry's value starts, its header being the 8 bytes before it. The test
    // `pos <= end` therefore proves the header lies inside the range, and a payload under 8 bytes
    // is not read at all.
    std::size_t pos = begin + 8;
    while (pos <= end) {
        const std::uint8_t* h = payload.data() + pos - 8;
        if (h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0) break;
        const std::uint8_t type = h[4];
        const std::uint8_t size = h[5];
        const std::size_t repeat = load_be<std::uint16_t>(h + 6);
        // The value's length is padded to four and clamped to the enclosing range, so a length
        // that claims too much cannot lead the walk outside its container. Repeat 3 of size 5 is
        // 15 bytes, stepped over as 16.
        const std::size_t entry_end = std::min(end, pos + ((repeat * size + 3) & ~std::size_t{3}));
        // Type 0 marks a container whose value is itself a list of entries. One nested deeper than
        // kGpmfMaxDepth is stepped over and the walk goes on after it; a stop asked for inside is
        // passed up through every level.
        if (type == 0) {
            if (depth < kGpmfMaxDepth &&
                !walk_stmp(payload, pos, entry_end, depth + 1, need_single, use)) {
                return false;
            }
        } else if (std::memcmp(h, "STMP", 4) == 0 && size == 8 && (!need_single || repeat == 1) &&
                   8 <= end - pos) {
            if (!use(pos)) return false;
        }
        // Moves at least 8 bytes on even for an empty value, so the walk terminates.
        pos = entry_end + 8;
    }
    return true;
}

struct Stream {
    std::size_t channel;
    GpmfBytes bytes;  // the whole "STRM" entry
};

}  // namespace

// The key is cut or filled with spaces to four characters. Size and repeat are written as given,
// so the caller must make their product equal the payload's length before padding; the zero
// padding is not counted in them. A 5-byte payload gives a 16-byte entry.
GpmfBytes gpmf_klv(std::string_view key, std::uint8_t type, std::uint8_t size, std::uint16_t repeat,
                   std::span<const std::uint8_t> payload) {
    GpmfBytes b;
    b.reserve(8 + padded(payload.size()));
    for (std::size_t i = 0; i < 4; ++i) {
        b.push_back(i < key.size() ? static_cast<std::uint8_t>(key[i]) : std::uint8_t{' '});
    }
    b.push_back(type);
    b.push_back(size);
    append_be<std::uint16_t>(b, repeat);
    b.insert(b.end(), payload.begin(), payload.end());
    b.resize(8 + padded(payload.size()), 0);
    return b;
}

// Makes one stream per channel that has samples in the window, then packs the streams into
// devices. `counters` carries the running sample totals from call to call, so consecutive windows
// must be encoded in time order with the same counters.
Result<std::optional<GpmfBytes>> gpmf_encode(std::span<const GpmfChannel> channels,
                                             std::span<std::uint32_t> counters,
                                             std::int64_t stmp_offset, double t_start,
                                             double t_end) {
    try {
        const std::uint8_t dvid_value[4] = {'Q', 'X', 'R', 0};
        GpmfBytes device_head = gpmf_klv("DVID", 'L', 4, 1, dvid_value);
        const GpmfBytes dvnm = text_entry("DVNM", "Pelmar");
        device_head.insert(device_head.end(), dvnm.begin(), dvnm.end());

        std::vector<Stream> streams;
        const std::size_t written = std::min({channels.size(), counters.size(), kGpmfMaxChannels});
        for (std::size_t k = 0; k < written; ++k) {
            const GpmfChannel& ch = channels[k];
            // Times and values are paired by index, so the surplus of the longer list is ignored.
            const std::size_t n = std::min(ch.times.size(), ch.values.size());
            if (n == 0) continue;
            const auto times = std::span(ch.times).first(n);
            // Both searches need ascending times. The window includes t_start and excludes t_end,
            // so adjoining windows share no sample: one at 5.0 s falls in 5 to 6, not in 4 to 5.
            const auto first = static_cast<std::size_t>(
                std::lower_bound(times.begin(), times.end(), t_start) - times.begin());
            const auto past = static_cast<std::size_t>(
                std::lower_bound(times.begin(), times.end(), t_end) - times.begin());
            if (past <= first) continue;

            GpmfBytes head;
            const double stamp = std::round(1e6 * times[first]);
            // Seconds become whole microseconds, 12.3456789 giving 12345679. A sum that overflows
            // is held at the largest value or at 0 according to its sign, and a negative stamp is
            // written as 0.
            const std::int64_t rounded = saturating_cast<std::int64_t>(stamp);
            std::int64_t stmp = 0;
            if (__builtin_add_overflow(stmp_offset, rounded, &stmp)) {
                stmp = rounded > 0 ? INT64_MAX : 0;
            }
            GpmfBytes stmp_bytes;
            append_be<std::uint64_t>(stmp_bytes,
                                     static_cast<std::uint64_t>(std::max<std::int64_t>(0, stmp)));
            const GpmfBytes name = text_entry("STNM", gpmf_label(ch.name));
            GpmfBytes unit;
            if (ch.unit && !ch.unit->empty()) unit = text_entry("SIUN", gpmf_label(*ch.unit));

            // What the stream's repeat can count, the values' header and the device's own
            // entries and header included, so that one stream always fits in a device.
            const std::size_t fixed = 16 + 12 + name.size() + unit.size() + 8;
            // The 8 is the STRM header. In the fixed part above, 16 is the STMP entry and 12 the
            // TSMP entry, headers included.
            const std::size_t room = kGpmfMaxNestPayload - device_head.size() - 8;
            if (fixed > room)
                return fail(std::string(tr("Télémétrie trop grande pour un bloc GPMF.",
                                           "Telemetry too large for a GPMF block.")));
            // The repeat field has 16 bits and each value takes 4 bytes; when either limit is the
            // smaller, the window's first samples are the ones kept.
            const std::size_t count =
                std::min({past - first, std::size_t{65535}, (room - fixed) / 4});
            // Counts the samples written, before TSMP is made, so TSMP includes the current block:
            // 200 earlier samples and 50 new ones give 250.
            counters[k] += static_cast<std::uint32_t>(count);

            // The order matters: in a GPMF stream the data entry comes last and the entries before
            // it describe it.
            GpmfBytes body = gpmf_klv("STMP", 'J', 8, 1, stmp_bytes);
            GpmfBytes tsmp;
            append_be<std::uint32_t>(tsmp, counters[k]);
            const GpmfBytes tsmp_entry = gpmf_klv("TSMP", 'L', 4, 1, tsmp);
            body.insert(body.end(), tsmp_entry.begin(), tsmp_entry.end());
            body.insert(body.end(), name.begin(), name.end());
            body.insert(body.end(), unit.begin(), unit.end());
            GpmfBytes values(count * 4);
            for (std::size_t i = 0; i < count; ++i) {
                store_be<float>(values.data() + 4 * i, ch.values[first + i]);
            }
            // The number is the channel's index in the input, not its rank among the streams
            // written, so a channel keeps its key when others have no samples in a window. Index 7
            // gives "QX07"; two digits hold indices up to 99.
            const char key[5] = {'Q', 'X', static_cast<char>('0' + k / 10),
                                 static_cast<char>('0' + k % 10), 0};
            const GpmfBytes data = gpmf_klv(std::string_view(key, 4), 'f', 4,
                                            static_cast<std::uint16_t>(count), values);
            body.insert(body.end(), data.begin(), data.end());
            // A container's length is counted in units of 4 bytes, which divides evenly because
            // each entry is padded: a 240-byte body has repeat 60.
            streams.push_back(
                {k, gpmf_klv("STRM", 0, 4, static_cast<std::uint16_t>(body.size() / 4), body)});
        }
        // No value, rather than an empty device, tells the caller that no channel had a sample in
        // the window.
        if (streams.empty()) return std::optional<GpmfBytes>{};

        // Streams go into devices in order, a new device when the next one would overflow.
        GpmfBytes out;
        std::size_t i = 0;
        while (i < streams.size()) {
            GpmfBytes payload = device_head;
            // The first stream goes in without a test, since its size was limited above to fit
            // beside the device head. Each pass thus takes at least one stream and the outer loop
            // ends.
            do {
                payload.insert(payload.end(), streams[i].bytes.begin(), streams[i].bytes.end());
                ++i;
            } while (i < streams.size() &&
                     payload.size() + streams[i].bytes.size() <= kGpmfMaxNestPayload);
            const GpmfBytes devc =
                gpmf_klv("DEVC", 0, 4, static_cast<std::uint16_t>(payload.size() / 4), payload);
            out.insert(out.end(), devc.begin(), devc.end());
        }
        return std::optional<GpmfBytes>(std::move(out));
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour la télémétrie.",
                                   "Not enough memory for the telemetry.")));
    }
}

Result<std::vector<GpmfTrackSample>> gpmf_track_samples(std::span<const GpmfChannel> channels,
                                                        std::span<std::uint32_t> counters,
                                                        std::int64_t first, std::int64_t end) {
    try {
        std::vector<GpmfTrackSample> out;
        // One sample per whole second, `end` excluded: 3 to 6 gives the windows 3–4, 4–5 and 5–6.
        // The stamps get no offset, so they stay on the channels' own time.
        for (std::int64_t k = first; k < end; ++k) {
            auto devc = gpmf_encode(channels, counters, 0, static_cast<double>(k),
                                    static_cast<double>(k + 1));
            if (!devc) return fail(devc.error());
            if (*devc) {
                out.push_back({std::move(**devc), 1000});
            } else {
                // A second without data still gets an empty device, because a track places its
                // samples by adding up durations; skipping it would pull the later ones forward.
                out.push_back({gpmf_klv("DEVC", 0, 4, 0, {}), 1000});
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour la télémétrie.",
                                   "Not enough memory for the telemetry.")));
    }
}

std::size_t gpmf_shift_stmp(std::span<std::uint8_t> payload, std::uint64_t microseconds) {
    std::size_t changed = 0;
    auto use = [&](std::size_t pos) {
        std::uint8_t* p = payload.data() + pos;
        const std::uint64_t v = load_be<std::uint64_t>(p);
        // Stops at 0 instead of wrapping round: a stamp of 3000000 lowered by 5000000 becomes 0.
        // Only the 8 value bytes are rewritten, never a header, so the walk can go on over the
        // same buffer.
        const std::uint64_t lowered = v < microseconds ? 0 : v - microseconds;
        store_be<std::uint64_t>(p, lowered);
        ++changed;
        return true;
    };
    walk_stmp(std::span<const std::uint8_t>(payload), 0, payload.size(), 0, true, use);
    return changed;
}

// Gives the first stamp in byte order, containers entered as they are met, which need not be the
// smallest. Unlike gpmf_shift_stmp it accepts any repeat count, and it returns none when no stamp
// is found.
std::optional<std::uint64_t> gpmf_first_stmp(std::span<const std::uint8_t> payload) {
    std::optional<std::uint64_t> found;
    auto use = [&](std::size_t pos) {
        found = load_be<std::uint64_t>(payload.data() + pos);
        return false;
    };
    walk_stmp(payload, 0, payload.size(), 0, false, use);
    return found;
}
