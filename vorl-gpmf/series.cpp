// Joining GPMF streams into series, and GPS records.
#include "vorl-gpmf/series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

// One stream's share of a series. The samples are pointed to, not copied, so the inputs must
// outlive the chunk.
struct Chunk {
    std::optional<std::uint64_t> stmp;
    const GpmfSampleList* samples;
    double start_s, duration_s;
};

struct KeyState {
    const GpmfStream* first;  // describes the series
    std::size_t channels = 0;
    std::vector<Chunk> chunks;
};

}  // namespace

// Works in two passes: the first groups the streams by key, the second sizes each series from its
// totals, then fills times and values in one sweep.
std::vector<GpmfSeries> build_series(std::span<const GpmfSampleDevices> inputs) {
    std::vector<FourCc> order;
    std::map<std::uint32_t, KeyState> keys;
    for (const GpmfSampleDevices& in : inputs) {
        for (const GpmfStream& s : in.device.streams) {
            // The four key bytes become one integer so that the map can order them. The map's own
            // order is not used for the output; `order` keeps the order of first appearance.
            const std::uint32_t id = load_be<std::uint32_t>(s.key.bytes.data());
            auto [it, fresh] = keys.try_emplace(id, KeyState{&s, 0, {}});
            if (fresh) order.push_back(s.key);
            // The widest stream sets the row width, so no values are stored before all inputs have
            // been seen.
            it->second.channels = std::max(it->second.channels, s.channels);
            it->second.chunks.push_back({s.stmp, &s.samples, in.start_s, in.duration_s});
        }
    }

    std::vector<GpmfSeries> out;
    for (FourCc key : order) {
        const KeyState& k = keys.at(load_be<std::uint32_t>(key.bytes.data()));
        if (k.channels == 0) continue;
        std::size_t samples = 0, decoded = 0;
        for (const Chunk& c : k.chunks) {
            samples += c.samples->size();
            decoded += c.samples->values().size();
        }
        // NaN padding comes from chunks with fewer channels than the widest; a few such chunks
        // are normal, a file made of them would only multiply memory.
        const std::uint64_t padded = std::uint64_t{samples} * k.channels;
        // 100000 one-value samples in a series 9 channels wide need 900000 cells against a limit
        // of 265536, so the key is dropped. With 1000 such samples, 9000 cells stay under 67536
        // and the key is kept.
        if (padded > 2 * std::uint64_t{decoded} + 65536) continue;

        GpmfSeries s;
        s.key = key;
        s.name = k.first->name;
        s.units = k.first->units;
        s.orientation = k.first->orientation;
        s.channels = k.channels;
        // One chunk without a stamp switches the whole series to sample times, so that the two
        // clocks are not mixed in one series.
        s.timed_by_stmp = std::all_of(k.chunks.begin(), k.chunks.end(),
                                      [](const Chunk& c) { return c.stmp.has_value(); });
        // Stamps are in microseconds: 2500000 becomes 2.5 s.
        std::vector<double> start(k.chunks.size());
        for (std::size_t i = 0; i < k.chunks.size(); ++i)
            start[i] = s.timed_by_stmp ? static_cast<double>(*k.chunks[i].stmp) * 1e-6
                                       : k.chunks[i].start_s;
        // next[i]: the first chunk after i that has samples.
        std::vector<std::size_t> next(k.chunks.size(), k.chunks.size());
        // Runs backwards so that next[i] is already known when an empty chunk i passes it on. An
        // entry equal to the chunk count means that no later chunk has samples.
        for (std::size_t i = k.chunks.size(); i-- > 1;)
            next[i - 1] = k.chunks[i].samples->empty() ? next[i] : i;

        s.times.resize(samples);
        s.values.assign(samples * k.channels, std::numeric_limits<double>::quiet_NaN());
        double* time = s.times.data();
        double* value = s.values.data();
        // The sample period outlives the loop turn, so a chunk without a usable gap can take over
        // the previous one.
        double p = 0.0;
        for (std::size_t i = 0; i < k.chunks.size(); ++i) {
            const GpmfSampleList& list = *k.chunks[i].samples;
            const std::size_t n = list.size();
            if (n == 0) continue;
            const double dn = static_cast<double>(n);
            // With starts 0 and 1.0 and 10 samples in the first chunk, p is 0.1. A last chunk, or
            // one followed by an equal or earlier start, falls to the next branches, and the empty
            // one keeps p as it is.
            if (next[i] < k.chunks.size() && start[next[i]] - start[i] > 0) {
                p = (start[next[i]] - start[i]) / dn;
            } else if (p > 0) {
            } else if (k.chunks[i].duration_s > 0) {
                p = k.chunks[i].duration_s / dn;
            } else {
                p = 0.0;
            }
            // `value` moves on by a full row even when the sample is narrower, which leaves NaN in
            // the channels it lacks.
            for (std::size_t j = 0; j < n; ++j, value += k.channels) {
                *time++ = start[i] + p * static_cast<double>(j);
                const std::span<const double> v = list[j];
                std::copy_n(v.begin(), std::min(v.size(), k.channels), value);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<GpsSample> gpmf_gps_samples(const GpmfSeries& series) {
    std::vector<GpsSample> out;
    const std::size_t ch = series.channels;
    if (ch < 5) return out;
    const bool gps9 = series.key == FourCc("GPS9");
    // Takes the smaller of the two counts, so a series whose times and values disagree is not read
    // past either end.
    const std::size_t n = std::min(series.times.size(), series.values.size() / ch);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* v = series.values.data() + i * ch;
        GpsSample g;
        g.time = series.times[i];
        g.latitude = v[0];
        g.longitude = v[1];
        g.altitude = v[2];
        g.speed_2d = v[3];
        g.speed_3d = v[4];
        // Both keys share the first five channels. The later ones are read for "GPS9" alone, each
        // behind its own width check, and keep their defaults when absent.
        if (gps9) {
            // Channel 5 counts days and channel 6 seconds: 1 and 10 give 946684800 + 86400 + 10 =
            // 946771210.
            if (ch >= 7) g.utc = v[6] + v[5] * 86400.0 + 946684800.0;
            if (ch >= 8) g.dop = v[7];
            // Clamped before the cast, because a larger number would otherwise wrap to its low
            // eight bits.
            if (ch >= 9) g.fix = static_cast<std::uint8_t>(std::min(gpmf_to_u32(v[8]), 255u));
        }
        out.push_back(g);
    }
    return out;
}
