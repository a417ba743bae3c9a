// GPMF entry walking, "DEVC" resynchronisation and device parsing.
#include "vorl-gpmf/klv.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "vorl-gpmf/value.hpp"

namespace {

// Keys that describe a stream or time it rather than hold its measurements. A stream of the
// timing keys alone (TICK, TOCK, STMP, TSMP, TIMO) carries no data.
constexpr std::array<FourCc, 27> kMetadataKeys = {
    FourCc("DVID"), FourCc("DVNM"), FourCc("EMPT"), FourCc("FMWR"), FourCc("GPSA"), FourCc("GPSF"),
    FourCc("GPSP"), FourCc("GPSU"), FourCc("LRVO"), FourCc("LRVS"), FourCc("MTRX"), FourCc("ORIN"),
    FourCc("ORIO"), FourCc("PRJT"), FourCc("RMRK"), FourCc("SCAL"), FourCc("SIUN"), FourCc("STMP"),
    FourCc("STNM"), FourCc("TICK"), FourCc("TIMO"), FourCc("TMPC"), FourCc("TOCK"), FourCc("TSMP"),
    FourCc("TYPE"), FourCc("UNIT"), FourCc("VERS")};

// Each of these is also in kMetadataKeys, so it is kept as text and can never be picked as the
// data key.
constexpr std::array<FourCc, 7> kStreamTextKeys = {FourCc("GPSA"), FourCc("GPSF"), FourCc("GPSP"),
                                                   FourCc("GPSU"), FourCc("LRVO"), FourCc("LRVS"),
                                                   FourCc("PRJT")};

template <std::size_t N>
bool contains(const std::array<FourCc, N>& keys, FourCc k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

std::optional<double> first_number(const GpmfEntry& e) { return gpmf_number(e.type, e.payload); }

// Walks the entries more than once because the data key depends on the sizes of all of them, and
// because SCAL and TYPE may stand after the data they describe. When SCAL or TYPE repeats, the
// last one applies to every data entry.
std::optional<GpmfStream> parse_stream(const GpmfEntry& strm) {
    GpmfStream s;
    if (!strm.nested()) return std::nullopt;
    std::optional<std::string> type_text;
    std::vector<double> scale;
    bool seen_siun = false;

    // First walk: the description, and the data key (largest payload, first on equal ones).
    std::optional<FourCc> data_key;
    std::size_t data_len = 0;
    GpmfCursor c{strm.payload};
    while (auto e = next_klv_entry(c)) {
        const FourCc k = e->key;
        if (k == FourCc("EMPT")) {
            if (auto v = first_number(*e)) s.empty_count = gpmf_to_u32(*v);
        } else if (k == FourCc("ORIN")) {
            s.orientation = gpmf_text(*e);
        } else if (k == FourCc("SCAL")) {
            scale = gpmf_numbers(*e);
        } else if (k == FourCc("SIUN")) {
            s.units = gpmf_units(*e);
            s.units_are_si = true;
            seen_siun = true;
        } else if (k == FourCc("UNIT")) {
            // SI units win in either order: a later SIUN overwrites UNIT, and a later UNIT is
            // ignored.
            if (!seen_siun) {
                s.units = gpmf_units(*e);
                s.units_are_si = false;
            }
        } else if (k == FourCc("STMP")) {
            if (auto v = first_number(*e)) s.stmp = gpmf_to_u64(*v);
        } else if (k == FourCc("STNM")) {
            s.name = gpmf_text(*e);
        } else if (k == FourCc("TMPC")) {
            if (auto v = first_number(*e)) s.temperature = *v;
        } else if (k == FourCc("TSMP")) {
            if (auto v = first_number(*e)) s.tsmp = gpmf_to_u32(*v);
        } else if (k == FourCc("TYPE")) {
            type_text = gpmf_text(*e);
        } else if (contains(kStreamTextKeys, k)) {
            s.text_attributes.emplace_back(k, gpmf_text(*e));
        }
        // The test for a missing key lets an entry with an empty payload become the data key, so
        // such a stream is kept. Sizes are compared entry by entry, not summed over a key.
        if (!e->nested() && !contains(kMetadataKeys, k) &&
            (!data_key || e->payload.size() > data_len)) {
            data_key = k;
            data_len = e->payload.size();
        }
    }
    if (!data_key) return std::nullopt;

    // A key written in several entries of one stream gives one sample an entry, each entry
    // holding the sample's structures (HUES: [hue, weight] pairs, FACE: one structure a face,
    // none for a frame without a face); the stream's TSMP counts them so.
    std::size_t entries = 0;
    // The walk above left the cursor where it ended, so each new walk needs a fresh one.
    c = GpmfCursor{strm.payload};
    while (auto e = next_klv_entry(c)) entries += e->key == *data_key;
    const bool sample_per_entry = entries > 1;

    // Second walk: every entry with the data key.
    s.key = *data_key;
    c = GpmfCursor{strm.payload};
    while (auto e = next_klv_entry(c)) {
        if (e->key != *data_key) continue;
        // Set before decoding, so the type is recorded even when the entry yields no samples.
        s.data_type = e->type;
        auto samples = decode_samples(*e, type_text, scale);
        if (!samples) continue;
        if (sample_per_entry) {
            // Flattens all structures of the entry into one sample: three [hue, weight] pairs
            // become six values. An entry without structures adds an empty sample, which keeps
            // sample positions in step with the entries.
            s.samples.push_back(samples->values());
            s.channels = std::max(s.channels, samples->values().size());
            continue;
        }
        // Reading the first sample below needs at least one.
        if (samples->empty()) continue;
        s.channels = std::max(s.channels, (*samples)[0].size());
        if (s.samples.empty())
            s.samples = std::move(*samples);
        else
            s.samples.append(*samples);
    }
    return s;
}

}  // namespace

// The appended end positions count from the start of the other list, so each is shifted by the
// number of values already here: with 6 present, ends 2 and 4 become 8 and 10. The base must be
// read before the insert, and `other` must be a different list.
void GpmfSampleList::append(const GpmfSampleList& other) {
    const std::size_t base = values_.size();
    values_.insert(values_.end(), other.values_.begin(), other.values_.end());
    ends_.reserve(ends_.size() + other.ends_.size());
    for (std::size_t e : other.ends_) ends_.push_back(base + e);
}

std::uint32_t gpmf_to_u32(double v) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0. Both range
    // tests must come before the cast, which is undefined for values that do not fit.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint64_t gpmf_to_u64(double v) {
    if (!(v > 0)) return 0;
    // This constant rounds to 2^64 as a double. The next double below it still fits in 64 bits, so
    // the cast that follows is in range.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

std::optional<GpmfEntry> next_klv_entry(GpmfCursor& c) {
    const std::size_t n = c.bytes.size();
    // Testing the position first keeps n - c.pos from wrapping. On either failure the cursor stays
    // where it was.
    if (c.pos > n || n - c.pos < 8) return std::nullopt;
    const std::uint8_t* h = c.bytes.data() + c.pos;
    GpmfEntry e;
    e.key = FourCc(h[0], h[1], h[2], h[3]);
    e.type = h[4];
    e.size = h[5];
    e.repeat = load_be<std::uint16_t>(h + 6);
    const std::size_t len = std::size_t{e.size} * e.repeat;
    if (len > n - c.pos - 8) return std::nullopt;
    e.payload = c.bytes.subspan(c.pos + 8, len);
    // The padding is skipped but is not part of the payload: 6 bytes of payload move the cursor by
    // 8 + 8 = 16. The minimum allows a last entry whose padding is cut off.
    c.pos = std::min(n, c.pos + 8 + ((len + 3) & ~std::size_t{3}));
    return e;
}

std::vector<std::size_t> find_devc_offsets(Bytes b) {
    std::vector<std::size_t> out;
    std::size_t p = 0;
    while (p <= b.size() && b.size() - p >= 8) {
        const std::uint8_t* h = b.data() + p;
        if (h[0] == 'D' && h[1] == 'E' && h[2] == 'V' && h[3] == 'C' && h[4] == 0) {
            const std::size_t len = std::size_t{h[5]} * load_be<std::uint16_t>(h + 6);
            // A container that claims more bytes than remain is not accepted. The scan then moves
            // on by one byte, so it can still find a complete one further on.
            if (len <= b.size() - p - 8) {
                out.push_back(p);
                // Jumping over the payload keeps a "DEVC" inside it from being reported as a
                // second device.
                p += 8 + len;
                continue;
            }
        }
        ++p;
    }
    return out;
}

// A malformed child ends the walk, and the device is returned with what was read before it. Nested
// children other than "STRM" are passed over.
std::optional<GpmfDevice> parse_klv(const GpmfEntry& entry) {
    if (entry.key != FourCc("DEVC") || !entry.nested()) return std::nullopt;
    GpmfDevice d;
    GpmfCursor c{entry.payload};
    while (auto e = next_klv_entry(c)) {
        if (e->key == FourCc("DVNM")) {
            d.name = gpmf_text(*e);
        } else if (e->key == FourCc("DVID")) {
            // The type decides which id field is filled: letters go to id_fourcc, a number goes to
            // id.
            if (e->type == 'F') {
                if (e->payload.size() < 4) return std::nullopt;
                d.id_fourcc = FourCc::of(e->payload);
            } else if (auto v = first_number(*e)) {
                d.id = gpmf_to_u32(*v);
            }
        } else if (e->key == FourCc("STRM")) {
            if (auto s = parse_stream(*e)) d.streams.push_back(std::move(*s));
        } else if (e->nested()) {
        } else {
            GpmfAttribute a;
            a.key = e->key;
            a.type = e->type;
            if (e->type == 'F' || e->type == 'G' || e->type == 'U' || e->type == 'c')
                a.text = gpmf_text(*e);
            else
                a.numbers = gpmf_numbers(*e);
            // Repeated keys are all kept in file order, so a search from the front finds the
            // first.
            d.attributes.push_back(std::move(a));
        }
    }
    return d;
}
