/*
 * Turns a session's position channels into a local path in metres, then answers what a replay
 * needs at a time t: position, motion, heading, cameras, dial values and label texts. path_upkeep
 * drives the path: build_raw_path fills the raw points, keep_apart picks indices into them and
 * smooth_kept averages the picked points, with all results held in one RenderPathState. Long paths
 * are cut into runs on several threads, and a run writes to its own slots, so no lock is taken.
 * The time queries bisect, so path times must ascend. Camera, clock and text functions work on
 * their arguments alone.
 */
#include "scene3d/render3d.hpp"

#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "base/jobs.hpp"
#include "base/numbers.hpp"
#include "session/data.hpp"
#include "session/session.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The pointer leads into session.channels and dies when that list changes. With duplicate names
// the first channel wins; an empty name means that no channel was chosen.
const Channel* channel_named(const SessionData& session, std::string_view name) {
    if (name.empty()) return nullptr;
    for (const Channel& c : session.channels)
        if (c.name == name) return &c;
    return nullptr;
}

double norm3(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero or NaN length fails the test and the vector comes back unchanged, so nothing is divided
// by zero; callers can then receive a vector that is not of unit length.
Vec3 normalise(const Vec3& v) {
    const double n = norm3(v);
    if (!(n > 0)) return v;
    return {v[0] / n, v[1] / n, v[2] / n};
}

// Values of `channel` on the time base `base`: copied when the channel's own base is that list,
// else resampled.
std::vector<double> on_base(const SessionData& session, const Channel& channel,
                            std::span<const double> base) {
    const std::span<const double> own = channel_time(session, channel);
    // Address and length decide, not the values: an equal time list stored elsewhere goes through
    // the resampling.
    if (own.data() == base.data() && own.size() == base.size())
        return std::vector<double>(channel.values.begin(), channel.values.end());
    return resample_linear(own, channel.values, base);
}

// In order of preference: pick_channel_name stops at the first name the session has, so
// gps_rtk_lat wins over gps_lat when both exist.
constexpr std::array<std::string_view, 4> kLatNames{"gps_rtk_lat", "gps_lat", "GPS_Lat",
                                                    "fused_lat"};
constexpr std::array<std::string_view, 4> kLonNames{"gps_rtk_lng", "gps_lng", "GPS_Long",
                                                    "fused_lon"};
constexpr std::array<std::string_view, 4> kAltNames{"gps_rtk_alt", "gps_alt", "altitude",
                                                    "GPS_Alt"};

// Pads to two digits but does not cut: 7 gives 07 and 125 gives 125.
std::string two_digits(std::int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

}  // namespace

// The empty string returned when no candidate exists is what channel_named treats as no channel.
std::string pick_channel_name(const SessionData& session,
                              std::span<const std::string_view> candidates) {
    for (std::string_view c : candidates)
        if (channel_named(session, c)) return std::string(c);
    return {};
}

// Part of the key in path_upkeep: when the longest channel grows, the path is looked at again.
// Without channels the session's time list gives the length.
std::uint64_t longest_channel(const SessionData& session) {
    if (session.channels.empty()) return session.time.size();
    std::uint64_t n = 0;
    for (const Channel& c : session.channels) n = std::max<std::uint64_t>(n, c.values.size());
    return n;
}

// Serves to notice a changed setting; the smoothing itself uses the unrounded seconds. Two
// settings within the same millisecond count as equal. The fraction is cut, not rounded: 0.7f lies
// just under 0.7 and gives 699.
std::uint32_t smoothing_ms(float smoothing_s) {
    return saturating_cast<std::uint32_t>(std::trunc(static_cast<double>(smoothing_s) * 1000.0));
}

namespace {

// Blocks from this size on are aligned to and advised as huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

// The switch to aligned blocks comes at 4 MiB, twice kHugePage. Such a block is rounded up to
// whole 2 MiB pages, so 5 MiB takes 6 MiB. Failure throws bad_alloc as operator new does, which
// path_upkeep catches.
void* path_storage(std::size_t bytes) {
    if (bytes < 2 * kHugePage) {
        return ::operator new(bytes);
    }
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, size) != 0 || p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are off the block is used as it is.
    (void)madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

// `bytes` must be the count that was passed to path_storage: the same size test tells which
// allocator owns the block, and a wrong count would hand it to the other one.
void free_path_storage(void* p, std::size_t bytes) noexcept {
    if (bytes < 2 * kHugePage) {
        ::operator delete(p);
        return;
    }
    std::free(p);
}

namespace {

// Below this many samples a path is built on the calling thread alone.
constexpr std::size_t kSerialSamples = 1 << 16;

// The number of runs a path of n samples is cut into: one per processor, none shorter than
// kSerialSamples / 4.
std::size_t run_count(std::size_t n) {
    // Callers size their tables per run with this count and over_runs asks for it again, so both
    // calls must give the same number for the same n. From 65,536 samples on, n / 16,384 is what
    // worker_count gets: 100,000 samples pass 6.
    if (n < kSerialSamples) return 1;
    return std::max<std::size_t>(1, worker_count(n / (kSerialSamples / 4), 8));
}

// Calls fn(begin, end) for the runs of [0, n), one worker each; nothing for n = 0.
template <class F>
void over_runs(std::size_t n, F&& fn) {
    if (n == 0) return;
    const std::size_t runs = run_count(n);
    // Rounded up so that the runs cover all of n. Each run begins at a multiple of len, which lets
    // callers recover the run's number as begin / len; they must compute len in the same way.
    const std::size_t len = (n + runs - 1) / std::max<std::size_t>(runs, 1);
    if (runs <= 1) {
        fn(std::size_t{0}, n);
        return;
    }
    parallel_for(
        runs,
        [&](std::size_t r) {
            // The rounding can leave the last runs short or empty: 9 items in 4 runs give three
            // runs of 3 and a fourth from 9 to 9, for which fn is not called.
            const std::size_t b = std::min(n, r * len), e = std::min(n, b + len);
            if (b < e) fn(b, e);
        },
        runs);
}

// The values of `channel` on `base`: its own values when its base is that list, else resampled
// into `store`.
std::span<const double> values_on(const SessionData& session, const Channel& channel,
                                  std::span<const double> base, std::vector<double>& store) {
    const std::span<const double> own = channel_time(session, channel);
    // The span returned views either the channel or `store`, so both must outlive it. In the first
    // case its length is the channel's, which may differ from the base's.
    if (own.data() == base.data() && own.size() == base.size()) return channel.values;
    store = on_base(session, channel, base);
    return store;
}

// Refuses the exact pair 0, 0 as well as NaN and infinities. A zero in one coordinate alone is
// kept, as on the equator.
bool valid_fix(double la, double lo) {
    return std::isfinite(la) && std::isfinite(lo) && !(la == 0 && lo == 0);
}

}  // namespace

// Everything is cleared first, so a missing channel or a session with no valid fix leaves an empty
// path without an origin. Previous thinning and smoothing go too, because they belong to the old
// points.
void build_raw_path(RenderPathState& s, const SessionData& session) {
    s.raw.time.clear();
    s.raw.points.clear();
    s.kept.clear();
    s.smoothed.time.clear();
    s.smoothed.points.clear();
    s.origin.reset();
    s.ref_alt.reset();
    const Channel* lat = channel_named(session, s.lat_channel);
    const Channel* lon = channel_named(session, s.lon_channel);
    if (!lat || !lon) return;
    const Channel* alt = channel_named(session, s.alt_channel);
    const std::span<const double> base = channel_time(session, *lat);
    std::vector<double> lon_store, alt_store;
    const std::span<const double> lons = values_on(session, *lon, base, lon_store);
    const std::span<const double> alts =
        alt ? values_on(session, *alt, base, alt_store) : std::span<const double>();
    const std::span<const double> lats = lat->values;
    // The three lists may differ in length; samples past the shortest are ignored.
    const std::size_t n = std::min({lats.size(), lons.size(), base.size()});
    // A missing or non-finite altitude counts as 0 before z0 is subtracted, so without an altitude
    // channel every height is 0.
    auto altitude = [&](std::size_t i) {
        return (i < alts.size() && std::isfinite(alts[i])) ? alts[i] : 0.0;
    };
    std::size_t first = 0;
    while (first < n && !valid_fix(lats[first], lons[first])) ++first;
    if (first == n) return;
    // The first valid fix is the origin of all three axes, which makes the first raw point (0, 0,
    // 0).
    const double lat0 = lats[first], lon0 = lons[first], z0 = altitude(first);
    s.origin = std::array<double, 2>{lat0, lon0};
    s.ref_alt = z0;
    // The local conversion is linear in (lat, lon) around a fixed origin: its two factors are
    // taken once from latlon_to_local instead of its radii being worked out for every sample.
    const auto unit = latlon_to_local(lat0 + 1.0, lon0 + 1.0, lat0, lon0);
    // The offsets for a step of one degree are the metres per degree: x follows longitude and y
    // follows latitude.
    const double per_lon = unit[0], per_lat = unit[1];
    // Each run counts its valid samples, then writes them from its offset.
    const std::size_t m = n - first;
    const std::size_t runs = run_count(m);
    std::vector<std::size_t> counts(runs + 1, 0);
    const std::size_t len = (m + runs - 1) / runs;
    auto run_of = [&](std::size_t b) { return b / len; };
    over_runs(m, [&](std::size_t b, std::size_t e) {
        std::size_t c = 0;
        for (std::size_t i = first + b; i < first + e; ++i) c += valid_fix(lats[i], lons[i]);
        // The count of run r goes into slot r + 1, leaving slot 0 at zero for the sum below. Runs
        // write different slots, and a run that is not called keeps its 0.
        counts[run_of(b) + 1] = c;
    });
    // Turns counts into offsets: 0, 5, 3, 4 becomes 0, 5, 8, 12. Run r then writes from counts[r],
    // and the last entry is the total size.
    for (std::size_t r = 0; r < runs; ++r) counts[r + 1] += counts[r];
    s.raw.time.resize(counts[runs]);
    s.raw.points.resize(counts[runs]);
    over_runs(m, [&](std::size_t b, std::size_t e) {
        std::size_t o = counts[run_of(b)];
        for (std::size_t i = first + b; i < first + e; ++i) {
            const double la = lats[i], lo = lons[i];
            // Must be the same test as in the counting pass; a sample accepted here but not
            // counted there would push o into the next run's slots.
            if (!valid_fix(la, lo)) continue;
            s.raw.points[o] = {(lo - lon0) * per_lon, (la - lat0) * per_lat, altitude(i) - z0};
            s.raw.time[o] = base[i];
            ++o;
        }
    });
}

namespace {

// More than 1 mm apart (squared distances against 1 mm²: the same pairs as the distance itself).
bool apart(const Vec3& a, const Vec3& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz > 1e-6;
}

// Appends to `out` the indices in [b, e) kept after a last kept point `last`; returns the new
// last kept point.
Vec3 keep_run(const RenderPath& raw, std::size_t b, std::size_t e, Vec3 last,
              std::vector<std::uint32_t>& out) {
    for (std::size_t i = b; i < e; ++i) {
        const Vec3& p = raw.points[i];
        // Compared with the last kept point, not with the previous sample, so slow movement adds
        // up: samples at 0, 0.4, 0.8 and 1.2 mm keep the first and the last.
        if (!apart(last, p)) continue;
        out.push_back(static_cast<std::uint32_t>(i));
        last = p;
    }
    return last;
}

}  // namespace

// Fills `kept` with ascending indices into raw.points, beginning with 0 unless the path is empty.
// The result is the same as one serial walk, however many runs are used.
void keep_apart(const RenderPath& raw, std::vector<std::uint32_t>& kept) {
    kept.clear();
    // Indices are stored in 32 bits, so points past that range are left out.
    const std::size_t n = std::min<std::size_t>(raw.points.size(), UINT32_MAX);
    if (n == 0) return;
    const std::size_t runs = run_count(n);
    if (runs <= 1) {
        kept.reserve(n);
        kept.push_back(0);
        keep_run(raw, 1, n, raw.points[0], kept);
        return;
    }
    // Each run is first thinned as if its first point were kept. Which point is kept before a run
    // is only known once the runs before it are settled; from there the run is walked again only
    // until both walks keep the same point, after which they agree (each choice depends on the
    // last kept point alone) — at once, unless the car stood still across the run's start.
    const std::size_t len = (n + runs - 1) / runs;
    std::vector<std::vector<std::uint32_t>> parts(runs);
    over_runs(n, [&](std::size_t b, std::size_t e) {
        std::vector<std::uint32_t>& part = parts[b / len];
        part.reserve(e - b);
        part.push_back(static_cast<std::uint32_t>(b));
        keep_run(raw, b + 1, e, raw.points[b], part);
    });
    // The first run needs no correction, since point 0 is kept in the serial walk as well. Its
    // last choice is the starting point for settling the second run.
    Vec3 last = raw.points[parts[0].back()];
    std::vector<std::uint32_t> fixed;
    // Settled in order on the calling thread: each run needs the final last kept point of the runs
    // before it.
    for (std::size_t r = 1; r < runs; ++r) {
        std::vector<std::uint32_t>& part = parts[r];
        // A run without samples was not called and has no choices; front() below needs at least
        // one.
        if (part.empty()) continue;
        const std::size_t b = part.front(), e = std::min(n, b + len);
        fixed.clear();
        std::size_t j = 0;  // into the first walk's choices
        bool met = false;
        // Example in mm: the last kept point is at 0 and the run's samples are at 0.5, 1.2 and
        // 3.0. The first walk chose samples 0 and 2. This walk skips sample 0, puts sample 1 into
        // `fixed`, then meets the first walk at sample 2.
        for (std::size_t i = b; i < e; ++i) {
            const Vec3& p = raw.points[i];
            if (!apart(last, p)) continue;
            last = p;
            while (j < part.size() && part[j] < i) ++j;
            if (j < part.size() && part[j] == i) {
                met = true;
                break;
            }
            fixed.push_back(static_cast<std::uint32_t>(i));
        }
        if (met) {
            // Choices of the first walk before the meeting point are replaced by those in `fixed`;
            // from the meeting point on they stand. In the example {0, 2} becomes {1, 2}.
            part.erase(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(j));
            part.insert(part.begin(), fixed.begin(), fixed.end());
        } else {
            // The walks did not meet, so `fixed` is the whole answer for this run. It is empty
            // when every sample lies within 1 mm of the last kept point.
            part.swap(fixed);
        }
        // If the run kept nothing, `last` still holds the point kept before it, which the next run
        // needs.
        if (!part.empty()) last = raw.points[part.back()];
    }
    // at[r] is where run r's choices start in `kept`, so the copies below fill separate ranges in
    // parallel.
    std::vector<std::size_t> at(runs + 1, 0);
    for (std::size_t r = 0; r < runs; ++r) at[r + 1] = at[r] + parts[r].size();
    kept.resize(at[runs]);
    over_runs(n, [&](std::size_t b, std::size_t) {
        const std::size_t r = b / len;
        std::copy(parts[r].begin(), parts[r].end(),
                  kept.begin() + static_cast<std::ptrdiff_t>(at[r]));
    });
}

// The kept indices come from raw.points and are also used on raw.time, so the time list must be at
// least as long as the points.
RenderPath dedupe_path(const RenderPath& raw) {
    std::vector<std::uint32_t> kept;
    keep_apart(raw, kept);
    RenderPath out;
    out.time.resize(kept.size());
    out.points.resize(kept.size());
    for (std::size_t j = 0; j < kept.size(); ++j) {
        out.time[j] = raw.time[kept[j]];
        out.points[j] = raw.points[kept[j]];
    }
    return out;
}

namespace {

// The moving means of the n points that `time_at` and `point_at` give, written into `out`; each
// run of outputs starts its window afresh, so the runs go on as many workers.
template <class TimeAt, class PointAt>
void smooth_points(std::size_t n, TimeAt time_at, PointAt point_at, double smoothing_s,
                   double tolerance, RenderPath& out) {
    // Half the window on each side of a sample. A smoothing of 0 or less gives 0, and the points
    // are then copied unchanged.
    const double h = std::max(smoothing_s / 2.0, 0.0);
    out.time.resize(n);
    out.points.resize(n);
    // The window's edges are widened by the tolerance on both sides alike, so that a sample
    // whose time falls on an edge counts on both sides or on neither.
    const double w = h + tolerance;
    // The first index in [lo, hi) whose time is not below t.
    auto first_from = [&](double t, std::size_t lo, std::size_t hi) {
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (time_at(mid) < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    over_runs(n, [&](std::size_t b, std::size_t e) {
        if (h == 0) {
            for (std::size_t j = b; j < e; ++j) {
                out.time[j] = time_at(j);
                out.points[j] = point_at(j);
            }
            return;
        }
        // Starts with an empty window at its left edge; the first pass of the loop then adds all
        // its points. With smoothing 1 s and samples every 0.25 s, the output at t = 10 averages
        // the 5 points from 9.5 to 10.5.
        std::size_t lo = first_from(time_at(b) - w, 0, b), hi = lo;  // window [lo, hi)
        Vec3 sum{0, 0, 0};
        for (std::size_t j = b; j < e; ++j) {
            const double t = time_at(j);
            // Both edges move forward through the run, so each point is added and removed at most
            // once per run. This relies on ascending times.
            while (hi < n && time_at(hi) <= t + w) {
                const Vec3& p = point_at(hi);
                for (int k = 0; k < 3; ++k) sum[k] += p[k];
                ++hi;
            }
            while (lo < hi && time_at(lo) < t - w) {
                const Vec3& p = point_at(lo);
                for (int k = 0; k < 3; ++k) sum[k] -= p[k];
                ++lo;
            }
            // Near the ends of the path the window holds fewer points, and the mean divides by the
            // number really present.
            const double count = static_cast<double>(hi - lo);
            out.time[j] = t;
            // A lone point is returned itself, since the running sum can carry rounding left by
            // earlier additions and subtractions. The test also avoids dividing by 0.
            out.points[j] =
                count <= 1 ? point_at(j) : Vec3{sum[0] / count, sum[1] / count, sum[2] / count};
        }
    });
}

}  // namespace

RenderPath smooth_path(const RenderPath& kept, double smoothing_s) {
    RenderPath out;
    const std::size_t n = std::min(kept.points.size(), kept.time.size());
    const std::span<const double> time(kept.time.data(), n);
    smooth_points(
        n, [&](std::size_t j) { return kept.time[j]; },
        [&](std::size_t j) -> const Vec3& { return kept.points[j]; }, smoothing_s,
        time_tie_tolerance(time), out);
    return out;
}

void smooth_kept(const RenderPath& raw, std::span<const std::uint32_t> kept, double smoothing_s,
                 RenderPath& out) {
    // The tolerance comes from all raw times, not from the kept ones, whose spacing is uneven
    // after thinning.
    const std::span<const double> time(raw.time.data(), raw.time.size());
    if (kept.size() == raw.points.size() && kept.size() == raw.time.size()) {
        // Every point kept (the indices ascend, so they are 0 … n − 1): read them in place.
        smooth_points(
            kept.size(), [&](std::size_t j) { return raw.time[j]; },
            [&](std::size_t j) -> const Vec3& { return raw.points[j]; }, smoothing_s,
            time_tie_tolerance(time), out);
        return;
    }
    smooth_points(
        kept.size(), [&](std::size_t j) { return raw.time[kept[j]]; },
        [&](std::size_t j) -> const Vec3& { return raw.points[kept[j]]; }, smoothing_s,
        time_tie_tolerance(time), out);
}

// Returns false when the path already fits the session and the setting, true when it was worked
// on, even if the result is empty. There are two levels: the key decides whether to do anything,
// the source whether the raw points must be rebuilt. Changing the smoothing alone repeats just the
// last step.
bool path_upkeep(RenderPathState& s, const SessionData& session, float smoothing_s) {
    // The three names are chosen together, and again when the latitude channel has gone from the
    // session.
    if (s.lat_channel.empty() || !channel_named(session, s.lat_channel)) {
        s.lat_channel = pick_channel_name(session, kLatNames);
        s.lon_channel = pick_channel_name(session, kLonNames);
        s.alt_channel = pick_channel_name(session, kAltNames);
    }
    const std::uint64_t longest = longest_channel(session);
    const std::uint32_t ms = smoothing_ms(smoothing_s);
    // An empty raw path does not count as up to date, so a session without usable positions, or a
    // failed allocation, is tried again on the next call.
    if (s.key && s.key->lat_channel == s.lat_channel && s.key->longest == longest &&
        s.key->smoothing_ms == ms && !s.raw.empty())
        return false;
    s.key = RenderPathKey{s.lat_channel, longest, ms};
    const Channel* lat = channel_named(session, s.lat_channel);
    const Channel* lon = channel_named(session, s.lon_channel);
    const Channel* alt = channel_named(session, s.alt_channel);
    // Addresses stand for the data: a buffer that moved forces a rebuild even when name and length
    // are unchanged.
    RenderPathSource from{s.lat_channel, longest};
    from.lat = lat ? lat->values.data() : nullptr;
    from.lon = lon ? lon->values.data() : nullptr;
    from.alt = alt ? alt->values.data() : nullptr;
    from.time = lat ? channel_time(session, *lat).data() : nullptr;
    try {
        if (!s.source || *s.source != from || s.raw.empty()) {
            // Dropped before the rebuild and set after both steps succeed, so a source that is
            // present belongs to a complete raw path and its kept indices.
            s.source.reset();
            build_raw_path(s, session);
            keep_apart(s.raw, s.kept);
            s.source = std::move(from);
        }
        smooth_kept(s.raw, s.kept, static_cast<double>(smoothing_s), s.smoothed);
    } catch (const std::bad_alloc&) {
        // No memory for the path: nothing replays, the next frame tries again.
        s.source.reset();
        s.raw = {};
        s.kept = {};
        s.smoothed = {};
        s.origin.reset();
        s.ref_alt.reset();
    }
    return true;
}

// Linear interpolation that holds the end points outside the path's times. With times 0, 1 and 3,
// t = 2 falls in the segment from 1 to 3 with f = 0.5.
std::optional<Vec3> trajectory_at(const RenderPath& path, double t) {
    const std::size_t n = std::min(path.points.size(), path.time.size());
    if (n == 0) return std::nullopt;
    if (n == 1) return path.points[0];
    const auto it = std::lower_bound(path.time.begin(), path.time.begin() + static_cast<long>(n), t);
    std::size_t i = static_cast<std::size_t>(it - path.time.begin());
    // Keeps i − 1 and i valid for a t before the first or after the last time.
    i = std::clamp<std::size_t>(i, 1, n - 1);
    const double t0 = path.time[i - 1], t1 = path.time[i];
    // Equal times would divide by zero; the earlier point is used instead.
    if (!(t1 > t0)) return path.points[i - 1];
    double f = (t - t0) / (t1 - t0);
    // Written as a negation so that NaN becomes 0 too.
    if (!(f >= 0)) f = 0;
    f = std::min(f, 1.0);
    const Vec3& a = path.points[i - 1];
    const Vec3& b = path.points[i];
    return Vec3{a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

// Compares the mean velocities over the 0.3 s before and after t. Height is ignored. None for an
// empty path.
std::optional<CarMotion> car_motion_at(const RenderPath& path, double t) {
    const auto p0 = trajectory_at(path, t - 0.3);
    const auto p1 = trajectory_at(path, t);
    const auto p2 = trajectory_at(path, t + 0.3);
    if (!p0 || !p1 || !p2) return std::nullopt;
    const double v1x = ((*p1)[0] - (*p0)[0]) / 0.3, v1y = ((*p1)[1] - (*p0)[1]) / 0.3;
    const double v2x = ((*p2)[0] - (*p1)[0]) / 0.3, v2y = ((*p2)[1] - (*p1)[1]) / 0.3;
    CarMotion m;
    m.speed = (std::hypot(v1x, v1y) + std::hypot(v2x, v2y)) / 2.0;
    const double sx = v1x + v2x, sy = v1y + v2y;
    const double s = std::hypot(sx, sy);
    // Almost at rest there is no direction to split the acceleration along, so the g values stay
    // at their defaults and the speed alone is set.
    if (s < 0.001) return m;
    const double ex = sx / s, ey = sy / s;
    const double ax = (v2x - v1x) / 0.3, ay = (v2y - v1y) / 0.3;
    // The acceleration is projected on the direction of travel (ex, ey) and on its right side.
    // Going from 10 to 13 m/s along +y gives ay = 10 m/s², about 1.02 g longitudinal and 0
    // lateral; a positive lateral value points to the right.
    m.longitudinal_g = (ax * ex + ay * ey) / 9.81;
    m.lateral_g = (ax * ey - ay * ex) / 9.81;
    return m;
}

// With two points or more the result lies in 1 … n − 1, so the point before it exists as well; 0
// means there is no segment.
std::size_t path_index_at(const RenderPath& path, double t) {
    const std::size_t n = std::min(path.points.size(), path.time.size());
    if (n < 2) return 0;
    const auto it = std::lower_bound(path.time.begin(), path.time.begin() + static_cast<long>(n), t);
    return std::clamp<std::size_t>(static_cast<std::size_t>(it - path.time.begin()), 1, n - 1);
}

double path_heading_at(const RenderPath& path, double t) {
    const std::size_t n = std::min(path.points.size(), path.time.size());
    if (n < 2) return 0;
    const std::size_t i = path_index_at(path, t);
    const std::size_t j1 = std::min(i + 2, n - 1);
    // Looks from up to three points before i to two after it, which steadies the heading against
    // noise in one point; at the ends the span is shorter.
    const std::size_t j0 = i >= 3 ? i - 3 : 0;
    const Vec3 d = sub(path.points[j1], path.points[j0]);
    // A shift of 5 cm or less gives no usable direction. The 0 returned is also the heading along
    // +y, so callers cannot tell the two apart.
    if (!(norm3(d) > 0.05)) return 0;
    // The arguments are x then y: the angle is 0 along +y and grows towards +x, so a shift of (5,
    // 0) gives π/2.
    return std::atan2(d[0], d[1]);
}

// The end is greater than the start in every case: an empty, single-sample or unordered time list
// falls back to 0 … 1.
std::array<double, 2> render_replay_range(const SessionData& session) {
    if (session.time.size() == 0) return {0, 1};
    const double a = session.time[0];
    const double b = session.time[session.time.size() - 1];
    if (!(b > a)) return {0, 1};
    return {a, b};
}

// Returns true when the clock was running, including the tick that reaches the end, so that the
// last position is still reported; the next call returns false.
bool advance_render_replay(ReplayClock& c, std::array<double, 2> range, double& cursor,
                           std::chrono::steady_clock::time_point now) {
    if (!c.playing) {
        c.last_tick.reset();
        return false;
    }
    // The first tick after play has no earlier instant and just records one. Later ticks move by
    // speed times elapsed time: 0.016 s at speed 2 adds 0.032 s. A non-finite result leaves the
    // cursor where it was.
    if (c.last_tick) {
        const double dt = std::chrono::duration<double>(now - *c.last_tick).count();
        const double next = cursor + c.speed * dt;
        if (std::isfinite(next)) cursor = next;
    }
    if (cursor >= range[1]) {
        c.playing = false;
        cursor = range[1];
    }
    c.last_tick = now;
    return true;
}

void press_play(ReplayClock& c, std::array<double, 2> range, double& cursor) {
    // Play at the end restarts from the beginning, with a nanosecond of slack for rounding.
    if (cursor >= range[1] - 0.000000001) cursor = range[0];
    c.playing = true;
    // Without this reset, a tick left from earlier would add the time in between to the cursor.
    c.last_tick.reset();
}

void orbit_drag(OrbitCamera& c, double dx, double dy) {
    // The limit has to stay below a quarter turn: looking straight up or down, the cross product
    // with the vertical in orbit_view_camera vanishes and there is no right axis.
    c.pitch = std::clamp(c.pitch + dy * 0.006, -ORBIT_PITCH_LIMIT, ORBIT_PITCH_LIMIT);
    c.yaw += dx * 0.008;
}

void pan_drag(OrbitCamera& c, double dx, double dy) {
    // Scaled by distance so that a drag shifts the picture by a similar amount at any zoom. At
    // distance 100 and yaw 0, dx = 10 moves the target 1.5 along −x. The target's height does not
    // change.
    const double k = c.distance * 0.0015;
    c.target[0] += dy * k * std::sin(c.yaw) - dx * k * std::cos(c.yaw);
    c.target[1] += dy * k * std::cos(c.yaw) + dx * k * std::sin(c.yaw);
}

void wheel_zoom(OrbitCamera& c, double scroll) {
    if (scroll == 0 || !std::isfinite(scroll)) return;
    // The exponential makes steps multiply: a scroll of 100 scales the distance by about 0.82, and
    // −100 undoes it unless a limit was reached.
    c.distance =
        std::clamp(c.distance * std::exp(-0.002 * scroll), ORBIT_MIN_DISTANCE, ORBIT_MAX_DISTANCE);
}

ViewCamera orbit_view_camera(const OrbitCamera& c, float left, float top, float width,
                             float height) {
    ViewCamera cam;
    const double cp = std::cos(c.pitch);
    cam.eye = {c.target[0] + c.distance * cp * std::sin(c.yaw),
               c.target[1] + c.distance * cp * std::cos(c.yaw),
               c.target[2] + c.distance * std::sin(c.pitch)};
    cam.forward = normalise(sub(c.target, cam.eye));
    cam.right = normalise(cross(cam.forward, {0, 0, 1}));
    // Right and forward are perpendicular unit vectors, so their product needs no normalising.
    cam.up = cross(cam.right, cam.forward);
    // Depends on the height alone: a wider view shows more at the sides at the same scale. A
    // height of 1000 gives a focal length of about 960.5.
    cam.focal = (static_cast<double>(height) / 2.0) / 0.5205670505517462;
    cam.centre = {left + width / 2.0f, top + height / 2.0f};
    return cam;
}

// Casts a ray from the eye through the screen point and cuts it with a horizontal plane. From
// height 10 with d[2] = −0.5, the plane at 0 is met after 20 m.
std::optional<Vec3> pick_on_plane(const ViewCamera& camera, float x, float y,
                                  double plane_height) {
    const double u = (x - camera.centre[0]) / camera.focal;
    const double v = (y - camera.centre[1]) / camera.focal;
    Vec3 d;
    // v is subtracted because screen y grows downwards while camera.up points up.
    for (int k = 0; k < 3; ++k) d[k] = camera.forward[k] + camera.right[k] * u - camera.up[k] * v;
    d = normalise(d);
    // A ray almost parallel to the plane would meet it at a huge, unstable distance.
    if (!(std::abs(d[2]) > 1e-6)) return std::nullopt;
    const double s = (plane_height - camera.eye[2]) / d[2];
    // Refuses hits behind the eye and beyond 100 km, and NaN with them.
    if (!(s > 0 && s < 100000)) return std::nullopt;
    return Vec3{camera.eye[0] + s * d[0], camera.eye[1] + s * d[1], camera.eye[2] + s * d[2]};
}

// Scans every raw point, so the cost grows with the path. Distance includes height, the earliest
// point wins a tie, and an empty path gives 0.
double nearest_path_height(const RenderPath& raw, const Vec3& p) {
    double best = std::numeric_limits<double>::infinity();
    double h = 0;
    for (const Vec3& q : raw.points) {
        const double d = norm3(sub(q, p));
        if (d < best) {
            best = d;
            h = q[2];
        }
    }
    return h;
}

std::array<float, 16> mesh_clip_matrix(const ViewCamera& camera, float width, float height) {
    // clip = A·(q − eye): rows (2f/W)·right, (2f/H)·up, 1.00001·forward with −0.200002, forward.
    const double sx = 2.0 * camera.focal / std::max(width, 1.0f);
    const double sy = 2.0 * camera.focal / std::max(height, 1.0f);
    std::array<std::array<double, 4>, 4> rows{};
    for (int k = 0; k < 3; ++k) {
        rows[0][k] = sx * camera.right[k];
        rows[1][k] = sy * camera.up[k];
        rows[2][k] = 1.00001 * camera.forward[k];
        rows[3][k] = camera.forward[k];
    }
    rows[0][3] = -sx * dot(camera.right, camera.eye);
    rows[1][3] = -sy * dot(camera.up, camera.eye);
    // Depth after the division by w is 0 at 0.2 in front of the eye (1.00001 · 0.2 = 0.200002) and
    // reaches 1 at about 20,000.
    rows[2][3] = -1.00001 * dot(camera.forward, camera.eye) - 0.200002;
    rows[3][3] = -dot(camera.forward, camera.eye);
    std::array<float, 16> out{};
    // Written column by column: the element at row r and column c lands at c · 4 + r. Narrowing to
    // float comes last, after the products with the eye position.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            out[static_cast<std::size_t>(col * 4 + row)] = static_cast<float>(rows[row][col]);
    return out;
}

bool glide_car(CarGlide& car, const Vec3& target, double heading, double dt) {
    // The share of the gap closed depends on elapsed time, not on the number of frames: 0.12 s
    // closes about 63 %, whether in one step or in several.
    const double a = 1.0 - std::exp(-dt / 0.12);
    // A target 20 m or more away, as after moving the cursor, is taken over at once instead of
    // being glided to.
    if (car.position && norm3(sub(target, *car.position)) < 20.0) {
        for (int k = 0; k < 3; ++k) (*car.position)[k] += a * (target[k] - (*car.position)[k]);
    } else {
        car.position = target;
    }
    if (car.heading) {
        // Turns the short way round: from 3.1 to −3.1 the raw difference is −6.2, and the
        // remainder makes it about +0.083. A non-finite heading leaves the current one.
        double d = std::remainder(heading - *car.heading, 2 * kPi);
        if (!std::isfinite(d)) d = 0;
        *car.heading += a * d;
    } else {
        car.heading = heading;
    }
    // True while the car is still more than 2 cm from its target. A heading still turning does not
    // count.
    return norm3(sub(target, *car.position)) > 0.02;
}

bool follow_car(OrbitCamera& c, const Vec3& car, double dt) {
    // Measured before the move, so the result tells whether this call had a gap to close.
    const double before = norm3(sub(car, c.target));
    const double a = 1.0 - std::exp(-8.0 * dt);
    for (int k = 0; k < 3; ++k) c.target[k] += a * (car[k] - c.target[k]);
    return before > 0.02;
}

// Bounds the step for the glides: NaN and very short times become 1 ms, and a long pause counts as
// 0.1 s, so the car does not leap after a stall.
double frame_step(double dt) {
    if (!(dt >= 0.001)) return 0.001;
    return std::min(dt, 0.1);
}

// 0 km/h is at 135°, 120 at 270° and 240 at 405°. Faster speeds stay at the end stop; negative
// ones and NaN sit at the start.
double dial_angle_deg(double kmh) {
    double f = kmh / 240.0;
    if (!(f >= 0)) f = 0;
    return 135.0 + 270.0 * std::min(f, 1.0);
}

// 36 units per g, held within a radius of 55.8 (1.55 g) with the direction kept: 2 g lateral gives
// 72, shortened to 55.8. y is negated, so positive longitudinal g goes up on a screen whose y
// grows downwards.
std::array<double, 2> gg_offset(double lateral_g, double longitudinal_g) {
    double x = lateral_g * 36.0, y = -longitudinal_g * 36.0;
    const double r = std::hypot(x, y);
    if (r > 55.8) {
        x *= 55.8 / r;
        y *= 55.8 / r;
    }
    return {x, y};
}

double hud_speed_kmh(const SessionData& session, const RenderPath& path, double t) {
    double v = 0;
    // The first source that yields a value wins, even when that value is 0. GPS_Speed and the
    // path's own speed are multiplied by 3.6; the first two are used as they are.
    if (auto a = nearest_channel_value(session, "gps_speed_kmh", t)) {
        v = *a;
    } else if (auto b = nearest_channel_value(session, "fus_speed_kmh", t)) {
        v = *b;
    } else if (auto c = nearest_channel_value(session, "GPS_Speed", t)) {
        v = *c * 3.6;
    } else if (auto m = car_motion_at(path, t)) {
        v = m->speed * 3.6;
    }
    return v > 0 ? v : 0;
}

std::optional<std::array<double, 2>> hud_gg_at(const SessionData& session, const RenderPath& path,
                                               double t) {
    const auto lat = nearest_channel_value(session, "fus_glat", t);
    const auto lon = nearest_channel_value(session, "fus_glon", t);
    // Both channels must have a value; otherwise the pair comes from the path, so the two sources
    // are not mixed.
    if (lat && lon) return std::array<double, 2>{*lat, *lon};
    if (auto m = car_motion_at(path, t)) return std::array<double, 2>{m->lateral_g, m->longitudinal_g};
    return std::nullopt;
}

// Converts the view's rectangle from points to pixels and clamps it to the image. An inverted or
// fully outside rectangle ends with size 0 and gives none.
std::optional<CutOut> recording_cut(std::uint32_t image_w, std::uint32_t image_h, float left,
                                    float top, float right, float bottom, float pixels_per_point) {
    auto px = [&](float v, std::uint32_t limit) {
        const double p = std::trunc(static_cast<double>(v) * pixels_per_point);
        return std::min<std::uint32_t>(saturating_cast<std::uint32_t>(std::max(p, 0.0)), limit);
    };
    const std::uint32_t x0 = px(left, image_w), y0 = px(top, image_h);
    const std::uint32_t x1 = px(right, image_w), y1 = px(bottom, image_h);
    std::uint32_t w = x1 > x0 ? x1 - x0 : 0;
    std::uint32_t h = y1 > y0 ? y1 - y0 : 0;
    // Clearing the lowest bit makes the sizes even, as rgb_to_i420 requires: 101 becomes 100. The
    // 16-pixel minimum matches the size under which the recorder drops frames.
    w &= ~1u;
    h &= ~1u;
    if (w < 16 || h < 16) return std::nullopt;
    return CutOut{x0, y0, w, h};
}

std::vector<std::uint8_t> cut_out_rgb(std::span<const std::uint8_t> rgba, std::uint32_t image_w,
                                      const CutOut& cut) {
    std::vector<std::uint8_t> out;
    // Sums are taken in 64 bits, where two 32-bit values cannot wrap and slip past the bounds
    // test.
    const std::uint64_t need_w = std::uint64_t{cut.x0} + cut.width;
    const std::uint64_t rows_needed = std::uint64_t{cut.y0} + cut.height;
    // A cut that does not fit the image or its buffer gives an empty result, which callers must
    // check for.
    if (need_w > image_w || rows_needed * image_w * 4 > rgba.size()) return out;
    out.resize(std::size_t{cut.width} * cut.height * 3);
    std::size_t o = 0;
    for (std::uint32_t y = 0; y < cut.height; ++y) {
        // Source rows span the full image width at 4 bytes per pixel; the output is packed at 3
        // bytes, dropping the fourth.
        const std::size_t row = (std::size_t{cut.y0} + y) * image_w * 4 + std::size_t{cut.x0} * 4;
        for (std::uint32_t x = 0; x < cut.width; ++x) {
            out[o++] = rgba[row + x * 4 + 0];
            out[o++] = rgba[row + x * 4 + 1];
            out[o++] = rgba[row + x * 4 + 2];
        }
    }
    return out;
}

// Rounds down, so 59.9 s still reads 00:59. Minutes are not split into hours: 3725 s reads 62:05.
// Negative and non-finite times read 00:00.
std::string rec_text(double seconds) {
    const std::int64_t s = std::isfinite(seconds) && seconds > 0
                               ? saturating_cast<std::int64_t>(std::floor(seconds))
                               : 0;
    return "REC " + two_digits(s / 60) + ":" + two_digits(s % 60);
}

std::string replay_time_text(double t) {
    if (!(t > 0)) t = 0;
    // Whole hundredths, so that 59.996 s reads 01:00.00 and never 00:60.00.
    const std::int64_t cs = saturating_cast<std::int64_t>(std::round(t * 100.0));
    // 6000 hundredths make a minute: 125.5 s is 12550, which leaves 2 minutes and 550, shown as
    // 02:05.50.
    const std::int64_t minutes = cs / 6000;
    const std::int64_t rest = cs % 6000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld.%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(rest / 100), static_cast<long long>(rest % 100));
    return buf;
}

std::string_view budget_label(std::uint64_t budget) {
    switch (budget) {
        case 0:
            return "tout";
        case 100'000:
            return "100 k";
        case 600'000:
            return "600 k";
        case 1'000'000:
            return "1 M";
        // Any budget without its own case is labelled 300 k, so a newly offered budget needs a
        // case here.
        default:
            return "300 k";
    }
}

std::string splat_count_text(std::uint64_t budget, std::uint64_t kept, std::uint64_t total) {
    // A budget of 0 means no limit. With 500,000 kept of 800,000, a budget of 300,000 reads 300 k
    // / 800 k; thousands are cut, not rounded.
    const std::uint64_t shown = (budget != 0 && budget < kept) ? budget : kept;
    return std::to_string(shown / 1000) + " k / " + std::to_string(total / 1000) + " k";
}

std::string mesh_count_text(std::uint64_t indices, std::uint64_t textures) {
    // Three indices per triangle and a thousand triangles per k make the divisor 3000.
    return std::to_string(indices / 3000) + " k tris — " + std::to_string(textures) + " tex";
}

bool is_mesh_file(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that merely starts with its dot, such as .obj, has no extension. Just the part after
    // the last dot counts, so x.OBJ passes and x.obj.gz does not.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    return lower(ext[0]) == 'o' && lower(ext[1]) == 'b' && lower(ext[2]) == 'j';
}

// Cuts the index list, in order, into pieces of consecutive triangles whose vertices span at most
// max_vertices. The open piece grows while the next triangle fits; otherwise it is closed and a
// new one starts.
void mesh_pieces(const PainterMesh& mesh, std::uint32_t max_vertices,
                 std::vector<MeshPiece>& out) {
    out.clear();
    if (max_vertices < 3) return;
    const std::uint64_t nv = mesh.vertices.size();
    // One or two indices left over at the end do not form a triangle and are ignored.
    const std::uint64_t ni = mesh.indices.size() - mesh.indices.size() % 3;
    bool open = false;
    MeshPiece cur;
    std::uint64_t lo = 0, hi = 0;  // vertex span of the open piece [lo, hi]
    auto close = [&] {
        if (open && cur.index_count > 0) {
            cur.vertex_first = static_cast<std::uint32_t>(lo);
            cur.vertex_count = static_cast<std::uint32_t>(hi - lo + 1);
            out.push_back(cur);
        }
        open = false;
    };
    for (std::uint64_t k = 0; k < ni; k += 3) {
        const std::uint32_t a = mesh.indices[k], b = mesh.indices[k + 1], c = mesh.indices[k + 2];
        if (a >= nv || b >= nv || c >= nv) {
            // A triangle naming a missing vertex is skipped. The piece must end here, since its
            // indices are a single unbroken range and would otherwise include it.
            close();
            continue;
        }
        const std::uint64_t tmin = std::min({a, b, c}), tmax = std::max({a, b, c});
        if (tmax - tmin + 1 > max_vertices) {
            close();
            // Too wide even alone: with a limit of 65,536, the triangle 0, 1, 70000 spans 70,001.
            // It gets a piece of its own, marked by the last field, with 0 and 3 in place of its
            // real vertex span.
            out.push_back({0, 3, k, 3, true});
            continue;
        }
        if (open) {
            const std::uint64_t nlo = std::min(lo, tmin), nhi = std::max(hi, tmax);
            // A piece can grow upwards but its first vertex is fixed. With 100 … 110 open,
            // triangle 105, 111, 112 extends it to 112, while 99, 100, 101 starts a new piece.
            if (nlo == lo && nhi - nlo + 1 <= max_vertices) {
                hi = nhi;
                cur.index_count += 3;
                continue;
            }
            close();
        }
        open = true;
        lo = tmin;
        hi = tmax;
        cur = MeshPiece{};
        cur.index_first = k;
        cur.index_count = 3;
    }
    // The last piece is still open when the indices run out.
    close();
}
