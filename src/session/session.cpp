// Operations on a loaded recording: lookup, computed channels, resampling, time repair, position
// source and lap statistics.
#include "session/session.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace {

// Looks up the channels of a recording, stores computed ones, moves values onto other time bases,
// estimates sample rates, repairs clock jumps, picks a latitude/longitude pair and summarises
// laps. Among the functions taking a session, only upsert_computed_channel() modifies it. The
// position functions all draw on for_each_position_pair(), so the ranked list and the single best
// choice follow the same rules. channel_values_on_base() hands displayed values to
// resample_linear(), which walks both time lists forward once and so relies on ascending order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether `name` ends with ':' and then `suffix`.
bool ends_with_colon_name(std::string_view name, std::string_view suffix) {
    // The strict size test guarantees a character before the suffix, so the index cannot wrap. For
    // "a:speed" and "speed" the sizes are 7 and 5, and the character tested is at 1.
    return name.size() > suffix.size() && name[name.size() - suffix.size() - 1] == ':' &&
           name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

// --- Channel access
// -------------------------------------------------------------------------------

std::optional<std::size_t> channel_index_exact(const SessionData& session, std::string_view name) {
    const auto& chans = session.channels;
    for (std::size_t i = 0; i < chans.size(); ++i) {
        if (chans[i].name == name) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_channel(const SessionData& session, std::string_view name) {
    // An exact name wins even if a channel with a matching "source:" prefix stands earlier; among
    // prefixed matches the first in session order is taken.
    if (auto exact = channel_index_exact(session, name)) return exact;
    const auto& chans = session.channels;
    for (std::size_t i = 0; i < chans.size(); ++i) {
        if (ends_with_colon_name(chans[i].name, name)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> resolve_channel_name(const SessionData& session, std::string_view name) {
    auto index = find_channel(session, name);
    if (!index) return std::nullopt;
    return session.channels[*index].name;
}

void upsert_computed_channel(SessionData& session, std::string_view name,
                             std::vector<double> values, std::optional<TimeBase> time,
                             std::string_view unit) {
    for (Channel& ch : session.channels) {
        // A recorded channel of the same name is never overwritten: the computed one is appended
        // beside it, and lookups by name then return whichever comes first in the list.
        if (!ch.computed || ch.name != name) continue;
        ch.values = std::move(values);
        ch.time = std::move(time);
        // A calibration already on the channel survives a recomputation, as does its filter, which
        // this branch leaves alone. Only a channel without calibration gets the identity one (gain
        // 1, offset 0) carrying the unit.
        if (!ch.cal && !unit.empty()) ch.cal = ChannelCal{1.0, 0.0, std::string(unit)};
        ch.own_unit = std::string(unit);
        return;
    }
    Channel ch;
    ch.filter = Filter::none();
    ch.name = std::string(name);
    ch.values = std::move(values);
    ch.time = std::move(time);
    if (!unit.empty()) ch.cal = ChannelCal{1.0, 0.0, std::string(unit)};
    ch.own_unit = std::string(unit);
    ch.computed = true;
    session.channels.push_back(std::move(ch));
}

namespace {

// The last index of t[0, m) at or before c, given lo with t[lo] <= c (times non-decreasing).
// The first probe is `guess` samples on from lo - 1 (the previous query's advance); from there
// the search gallops up or down and ends in a binary search, so that evenly spread queries touch
// a few neighbouring samples each, and a dense run of queries steps one sample at a time.
std::size_t last_at_or_before(const double* t, std::size_t m, std::size_t lo, double c,
                              std::size_t guess) {
    std::size_t hi = m;  // t[hi] > c, or the end
    // lo must be at least 1 here, which the caller ensures by passing i + 1. With a previous index
    // of 10 and an advance of 5, lo is 11 and the probe goes to 15. A guess of 1 gives g == lo,
    // and the probe is skipped.
    const std::size_t g = lo - 1 + std::max<std::size_t>(guess, 1);
    if (g > lo && g < m) {
        if (t[g] <= c) {
            lo = g;
        } else {
            hi = g;
            // The probe overshot, so step back by 1, 2, 4 and so on. hi moves down only to samples
            // known to be later than c, which keeps the answer inside [lo, hi).
            for (std::size_t step = 1; hi - lo > step; step *= 2) {
                if (t[hi - step] <= c) {
                    lo = hi - step;
                    break;
                }
                hi -= step;
            }
        }
    }
    // Gallop upwards only if the probe was skipped or landed at or before c. After an overshoot hi
    // is already a close upper bound and this search would add nothing.
    if (hi == m || g <= lo) {
        for (std::size_t step = 1; lo + step < hi; step *= 2) {
            if (t[lo + step] > c) {
                hi = lo + step;
                break;
            }
            lo += step;
        }
    }
    // Holds t[lo] <= c throughout, with hi either at a later sample or at m. mid lies strictly
    // between the two, so t[m] is never read.
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (t[mid] <= c ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

std::vector<double> resample_linear(std::span<const double> times, std::span<const double> values,
                                    std::span<const double> queries) {
    std::vector<double> out(queries.size(), kNaN);
    // Lists of unequal length are cut to their common part; with nothing in common, every query
    // yields NaN.
    const std::size_t m = std::min(times.size(), values.size());
    if (m == 0) return out;
    const double* t = times.data();
    const double* v = values.data();
    const double first = t[0];
    const double last = t[m - 1];
    // Index of the current sample, kept from one query to the next and never moved back. Queries
    // must therefore be non-decreasing: a smaller one after a larger one would be computed from
    // the wrong segment.
    std::size_t i = 0;
    std::size_t advance = 1;
    for (std::size_t j = 0; j < queries.size(); ++j) {
        const double c = queries[j];
        // The last sample at or before c, searched forward from the previous query's.
        if (i + 1 < m && t[i + 1] <= c) {
            const std::size_t from = i;
            i = last_at_or_before(t, m, i + 1, c, advance);
            advance = i - from;
            // Sparse queries land far apart: ask for the samples a few queries on early.
            if (advance > 8 && advance < m / 16 && i + 8 * advance + 1 < m) {
                // A hint to the processor with no influence on the result. It looks eight strides
                // ahead, and the bounds test before it keeps the address inside both arrays.
                __builtin_prefetch(t + i + 8 * advance);
                __builtin_prefetch(v + i + 8 * advance);
            }
        }
        // No extrapolation: queries before the first or after the last sample keep the NaN they
        // were filled with.
        if (c < first || c > last) continue;
        const std::size_t k = i;
        // Only a query at the last time gets here, and there is no right-hand neighbour to
        // interpolate with, so the last value is returned as it is.
        if (k + 1 == m) {
            out[j] = v[m - 1];
            continue;
        }
        const double a = v[k];
        const double b = v[k + 1];
        // Both neighbours must be finite even when c falls exactly on t[k], so a query on the last
        // good sample before a gap also gives NaN.
        if (!std::isfinite(a) || !std::isfinite(b)) continue;  // never bridge a gap
        // Keeps the division below away from a zero or negative time step.
        if (t[k + 1] <= t[k]) {
            out[j] = a;
        } else {
            // With samples 10 at 1.0 s and 20 at 2.0 s, a query at 1.25 s gives 10 + 0.25 * 10 / 1
            // = 12.5.
            out[j] = a + ((c - t[k]) * (b - a)) / (t[k + 1] - t[k]);
        }
    }
    return out;
}

std::vector<double> channel_values_on_base(const SessionData& session, std::size_t channel,
                                           std::span<const double> base) {
    if (channel >= session.channels.size()) return {};
    const Channel& ch = session.channels[channel];
    const std::span<const double> own = channel_time(session, ch);
    // Same address and length means the base is the channel's own time list, so values match it
    // index for index and need no interpolation. This path trims extra values but does not pad
    // missing ones, whereas resampling returns exactly one value per base time.
    if (own.data() == base.data() && own.size() == base.size()) {
        std::vector<double> out = displayed_values(ch);
        if (out.size() > base.size()) out.resize(base.size());
        return out;
    }
    return resample_linear(own, displayed_values(ch), base);
}

double estimate_sample_rate(const SessionData& session, const Channel& channel) {
    const std::span<const double> t = channel_time(session, channel);
    const std::size_t n = t.size();
    if (n < 2) return 0.0;
    // At most 129 consecutive steps from the middle of the recording are examined, so the cost
    // does not grow with its length. For 1001 times, start is (1000 - 129) / 2 = 435 and the steps
    // run from 435 to 563.
    const std::size_t s = std::min<std::size_t>(n - 1, 129);
    const std::size_t start = (n - 1 - s) / 2;
    std::array<double, 129> steps;
    std::size_t count = 0;
    for (std::size_t i = start; i < start + s; ++i) {
        const double d = t[i + 1] - t[i];
        // Repeated and backward times say nothing about the rate, and NaN differences fail the
        // comparison too. If no step remains the rate is 0.
        if (d > 0.0) steps[count++] = d;
    }
    if (count == 0) return 0.0;
    std::sort(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(count));
    // The median, taking the upper middle one for an even count, keeps a single long gap from
    // distorting the rate. A median step of 0.01 gives a rate of 100.
    const double step = steps[count / 2];
    return step > 0.0 ? 1.0 / step : 0.0;
}

double SampleRateCache::rate(const SessionData& session, std::size_t channel,
                             std::uint64_t generation) {
    if (channel >= session.channels.size()) return 0.0;
    // Entries are addressed by channel index, so another session, another generation or a changed
    // channel count discards the whole table rather than risk matching an index to a different
    // channel.
    if (generation != generation_ || &session != session_ ||
        entries_.size() != session.channels.size()) {
        generation_ = generation;
        session_ = &session;
        entries_.assign(session.channels.size(), Entry{});
    }
    const Channel& c = session.channels[channel];
    const TimeBase& base = c.time ? *c.time : session.time;
    Entry& e = entries_[channel];
    // Within one generation an entry still lapses when its time base has another buffer or length.
    // Channels without their own base are checked against the session's common one.
    if (!e.known || e.base != base.buffer_id() || e.size != base.size()) {
        e = {base.buffer_id(), base.size(), estimate_sample_rate(session, c), true};
        ++estimates_;
    }
    return e.rate;
}

void repair_time_jumps(std::vector<std::optional<std::int64_t>>& stamps) {
    // Differences of two int64 stamps may not fit an int64: they are taken in 128 bits, and a
    // shifted stamp is held to the int64 range.
    using Wide = __int128;
    // Stamps count microseconds: 3600 s times 1,000,000. Only steps shorter than an hour in either
    // direction help find the typical step, and only jumps beyond thirty days are repaired;
    // anything between is left as it is.
    constexpr std::int64_t kHour = 3'600'000'000;
    constexpr std::int64_t kThirtyDays = 2'592'000'000'000;
    constexpr Wide kMin = std::numeric_limits<std::int64_t>::min();
    constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();
    auto wide_abs = [](Wide x) { return x < 0 ? -x : x; };

    // Positions of the stamps that exist. Missing ones are stepped over, so a jump is measured
    // between the nearest present neighbours, and they stay missing.
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        if (stamps[i]) present.push_back(i);
    }
    if (present.size() < 2) return;

    std::vector<Wide> steps;
    steps.reserve(present.size() - 1);
    for (std::size_t p = 0; p + 1 < present.size(); ++p) {
        const Wide d = Wide(*stamps[present[p + 1]]) - Wide(*stamps[present[p]]);
        if (wide_abs(d) < kHour) steps.push_back(d);
    }
    // Fallback of 10 ms, used when no pair of neighbouring stamps lies within an hour.
    Wide typical = 10'000;
    if (!steps.empty()) {
        std::sort(steps.begin(), steps.end());
        typical = steps[steps.size() / 2];
    }

    // Walking the pairs from the last back, a jump at pair (a, b) shifts every stamp up to a by
    // (jump - typical). A shift moves both stamps of every earlier pair, so each jump can be taken
    // from the stamps as given and the shifts summed from the end: one pass, however many jumps.
    Wide shift = 0;
    // The last present stamp is the anchor and never moves; earlier stamps are brought up or down
    // to meet it.
    Wide later = *stamps[present.back()];  // the later stamp of the pair, as given
    for (std::size_t p = present.size() - 1; p-- > 0;) {
        auto& s = stamps[present[p]];
        const Wide given = *s;
        const Wide jump = later - given;
        // For 0, 10000, 5e12, 5e12 + 10000 the typical step is 10000 and the jump is 5e12 - 10000.
        // The shift becomes 5e12 - 20000, so the second stamp ends at 5e12 - 10000, one typical
        // step before the third, and the first moves by the same amount.
        if (wide_abs(jump) > kThirtyDays) shift += jump - typical;
        if (shift != 0) s = static_cast<std::int64_t>(std::clamp(given + shift, kMin, kMax));
        // Must be the unshifted value: using the repaired one would count the accumulated shift
        // again in the next jump.
        later = given;
    }
}

// --- Position source
// ------------------------------------------------------------------------------

namespace {

struct BasePair {
    std::string_view lat;
    std::string_view lng;
    // When set, the pair is ranked as RtkCorrected straight away, without looking at sibling
    // channels.
    bool rtk;
};

constexpr std::array<BasePair, 2> kBasePairs{{
    {"gps_rtk_lat", "gps_rtk_lng", true},
    {"gps_lat", "gps_lng", false},
}};

constexpr std::array<std::string_view, 6> kGoProSiblings{"gps_dop", "cori_w", "grav_x",
                                                         "accl_x",  "gyro_x", "iori_w"};
constexpr std::array<std::string_view, 6> kBoxSiblings{"gps_hdop", "gps_age_ms", "gps_sats",
                                                       "t_us",     "qmi_ax",     "bno_ax"};
constexpr std::array<std::string_view, 3> kVboxSiblings{"gps_utc", "gps_valid", "gps_speed_kmh"};

// A channel named exactly prefix + name (compared in place: no joined text is built).
bool has_sibling(const SessionData& session, std::string_view prefix, std::string_view name) {
    for (const Channel& c : session.channels) {
        const std::string_view n = c.name;
        // The length test makes prefix and name meet exactly, with nothing between them and no
        // overlap.
        if (n.size() == prefix.size() + name.size() && n.starts_with(prefix) &&
            n.ends_with(name))
            return true;
    }
    return false;
}

// The prefix of a latitude channel of a base pair ("" or "source:"), when `name` is one.
std::optional<std::string_view> pair_prefix(std::string_view name, std::string_view lat) {
    // An empty prefix means the bare name matched, which differs from nullopt for no match.
    // Otherwise the prefix keeps its colon: "roof:gps_lat" gives "roof:", ready to be put before
    // the longitude name. The returned view points into `name`.
    if (name == lat) return std::string_view{};
    if (name.size() > lat.size() && name.substr(name.size() - lat.size()) == lat &&
        name[name.size() - lat.size() - 1] == ':')
        return name.substr(0, name.size() - lat.size());
    return std::nullopt;
}

PositionSourceKind plain_pair_kind(const SessionData& session, std::string_view prefix) {
    auto any = [&](std::span<const std::string_view> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](std::string_view n) { return has_sibling(session, prefix, n); });
    };
    auto all = [&](std::span<const std::string_view> names) {
        return std::all_of(names.begin(), names.end(),
                           [&](std::string_view n) { return has_sibling(session, prefix, n); });
    };
    // Order matters when siblings of several kinds share a prefix: the first test that succeeds
    // decides. One channel is enough for GoPro or Box, while Vbox needs all three of its names,
    // and Logger is what remains.
    if (any(kGoProSiblings)) return PositionSourceKind::GoPro;
    if (any(kBoxSiblings)) return PositionSourceKind::Box;
    if (all(kVboxSiblings)) return PositionSourceKind::Vbox;
    return PositionSourceKind::Logger;
}

}  // namespace

namespace {

// Calls f(lat_name, prefix, pair, kind) for every base pair of the session whose longitude
// channel exists, in found order (pairs in table order, channels in session order).
template <class F>
void for_each_position_pair(const SessionData& session, F&& f) {
    for (const BasePair& pair : kBasePairs) {
        for (const Channel& ch : session.channels) {
            const std::string_view name = ch.name;
            const std::optional<std::string_view> at = pair_prefix(name, pair.lat);
            // The longitude must carry the same prefix as the latitude, so halves from two
            // different sources are never combined.
            if (!at || !has_sibling(session, *at, pair.lng)) continue;
            const PositionSourceKind kind =
                pair.rtk ? PositionSourceKind::RtkCorrected : plain_pair_kind(session, *at);
            f(name, *at, pair, kind);
        }
    }
}

}  // namespace

std::vector<PositionSource> position_source_candidates(const SessionData& session) {
    std::vector<PositionSource> found;
    for_each_position_pair(session, [&](std::string_view name, std::string_view prefix,
                                        const BasePair& pair, PositionSourceKind kind) {
        std::string lng;
        lng.reserve(prefix.size() + pair.lng.size());
        lng += prefix;
        lng += pair.lng;
        found.push_back(PositionSource{std::string(name), std::move(lng), kind});
    });
    // Ranking relies on the numeric order of PositionSourceKind, lower being preferred, so
    // reordering that enumeration changes which source is picked. Stability leaves equal kinds in
    // session order.
    std::stable_sort(found.begin(), found.end(),
                     [](const PositionSource& a, const PositionSource& b) {
                         return static_cast<int>(a.kind) < static_cast<int>(b.kind);
                     });
    return found;
}

bool has_position_source(const SessionData& session) {
    return best_position_source(session).has_value();
}

std::optional<PositionSourceNames> best_position_source(const SessionData& session) {
    std::optional<PositionSourceNames> best;
    for_each_position_pair(session, [&](std::string_view name, std::string_view prefix,
                                        const BasePair& pair, PositionSourceKind kind) {
        // The first of the lowest kind, as the stable ranking puts it first.
        if (!best || static_cast<int>(kind) < static_cast<int>(best->kind))
            best = PositionSourceNames{name, prefix, pair.lng, kind};
    });
    return best;
}

std::pair<std::string, std::string> resolve_position_source(const SessionData& session) {
    std::pair<std::string, std::string> out;
    resolve_position_source_into(out.first, out.second, session);
    return out;
}

void resolve_position_source_into(std::string& lat, std::string& lng, const SessionData& session) {
    const std::optional<PositionSourceNames> best = best_position_source(session);
    // Without any complete pair the plain names are still returned, so callers cannot take the
    // result as proof that such channels exist; has_position_source() answers that.
    if (!best) {
        lat.assign("gps_lat");
        lng.assign("gps_lng");
        return;
    }
    lat.assign(best->lat);
    lng.assign(best->lng_prefix);
    lng.append(best->lng_base);
}

std::optional<std::pair<std::size_t, std::size_t>> gps_position_channels(
    const SessionData& session) {
    const auto candidates = position_source_candidates(session);
    // Unlike resolve_position_source(), there is no fallback here: without a complete pair no
    // indices are given.
    if (candidates.empty()) return std::nullopt;
    const auto lat = channel_index_exact(session, candidates.front().lat);
    const auto lng = channel_index_exact(session, candidates.front().lng);
    if (!lat || !lng) return std::nullopt;
    return std::pair{*lat, *lng};
}

// --- Lap statistics
// -------------------------------------------------------------------------------

namespace {

// Rejects NaN, infinities, zero and negative times, for laps and sectors alike.
bool valid_time(double t) { return std::isfinite(t) && t > 0.0; }

}  // namespace

LapStatistics lap_statistics(std::span<const double> lap_times,
                             std::span<const std::uint64_t> lap_numbers,
                             std::span<const std::vector<double>> sector_times,
                             double keep_percent) {
    LapStatistics st;
    st.lap_count = lap_times.size();
    // Laps beyond the end of the number list are counted from 1, so index 4 without an entry is
    // lap 5.
    auto number = [&](std::size_t index) -> std::uint64_t {
        return index < lap_numbers.size() ? lap_numbers[index]
                                          : static_cast<std::uint64_t>(index) + 1;
    };

    std::optional<std::size_t> best_index;
    for (std::size_t i = 0; i < lap_times.size(); ++i) {
        if (!valid_time(lap_times[i])) continue;
        // A strict comparison credits the earliest lap when two share the best time.
        if (!best_index || lap_times[i] < lap_times[*best_index]) best_index = i;
    }
    // With no valid lap only the lap count is filled in; sector bests are not worked out either.
    if (!best_index) return st;
    const double best = lap_times[*best_index];
    st.best = std::pair{best, number(*best_index)};

    // NaN or anything below 100 counts as 100. With 107 and a best of 60 s, laps up to 107 * 60 /
    // 100 = 64.2 s are kept.
    const double p = std::isnan(keep_percent) ? 100.0 : std::max(keep_percent, 100.0);
    const double threshold = (p * best) / 100.0;
    std::vector<double> kept;
    for (double t : lap_times) {
        if (valid_time(t) && t <= threshold) kept.push_back(t);
    }
    st.kept_count = kept.size();

    const std::size_t n = kept.size();
    if (n >= 1) {
        double sum = 0.0;
        for (double t : kept) sum += t;
        const double mean = sum / static_cast<double>(n);
        st.mean = mean;

        // Sorted in a copy because the drift below needs `kept` in driving order.
        std::vector<double> sorted = kept;
        std::sort(sorted.begin(), sorted.end());
        st.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;

        // Second passes about the mean: no cancellation between large sums of squares.
        if (n >= 2) {
            double ss = 0.0;
            for (double t : kept) ss += (t - mean) * (t - mean);
            // Sample deviation, dividing by n - 1, hence the need for two laps. Laps of 60 and 62
            // s have mean 61 and ss 2, giving about 1.41 s and a cv of about 2.32 %.
            const double sd = std::sqrt(ss / static_cast<double>(n - 1));
            st.std_dev = sd;
            if (mean > 0.0) st.cv_percent = sd / mean * 100.0;
        }
        // Least-squares slope of lap time against position among the kept laps, not against lap
        // number, so dropped laps leave no gap. Times of 60, 61 and 62 s give sxy = 2 and sxx = 2:
        // a drift of 1 s per kept lap.
        if (n >= 3) {
            double xsum = 0.0;
            for (std::size_t i = 0; i < n; ++i) xsum += static_cast<double>(i);
            const double xbar = xsum / static_cast<double>(n);
            double sxy = 0.0;
            double sxx = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double dx = static_cast<double>(i) - xbar;
                sxy += dx * (kept[i] - mean);
                sxx += dx * dx;
            }
            if (sxx > 0.0) st.drift = sxy / sxx;
        }
    }

    // The lap with the most sectors sets the count, and shorter laps simply do not compete in the
    // later ones. Fewer than two sectors yields no sector results.
    std::size_t sectors = 0;
    for (const auto& lap : sector_times) sectors = std::max(sectors, lap.size());
    if (sectors < 2) return st;
    st.sector_bests.resize(sectors);
    for (std::size_t s = 0; s < sectors; ++s) {
        SectorBest& sb = st.sector_bests[s];
        // Laps dropped by the keep threshold, or without a valid lap time, still compete here:
        // only the sector's own time is checked.
        for (std::size_t lap = 0; lap < sector_times.size(); ++lap) {
            if (s >= sector_times[lap].size()) continue;
            const double t = sector_times[lap][s];
            if (!valid_time(t)) continue;
            if (!sb.present || t < sb.time) {
                sb.present = true;
                sb.time = t;
                sb.lap = number(lap);
            }
        }
    }
    const bool all_present = std::all_of(st.sector_bests.begin(), st.sector_bests.end(),
                                         [](const SectorBest& sb) { return sb.present; });
    // A sector nobody completed would make the sum too short, so one missing best suppresses both
    // theoretical figures. Bests of 20.1, 19.5 and 20.0 s sum to 59.6 s, a gain of 0.4 s on a best
    // lap of 60 s.
    if (all_present) {
        double sum = 0.0;
        for (const SectorBest& sb : st.sector_bests) sum += sb.time;
        if (sum > 0.0) {
            st.theoretical_best = sum;
            st.theoretical_gain = best - sum;
        }
    }
    return st;
}
