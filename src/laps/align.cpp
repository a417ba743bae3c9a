// Automatic time alignment: reference sampling, the cost of an offset and the offset search.
#include "laps/align.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "session/session.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Keeps the division by the variance in align_cost finite for a channel that is constant over the
// reference selection.
constexpr double kVarianceFloor = 1e-12;
constexpr std::size_t kCoarseSteps = 400;
constexpr std::size_t kFineSteps = 40;

// Keeps the candidate when its cost is strictly lower (a NaN cost never wins).
struct Best {
    double offset = 0.0;
    double cost = kInf;
    void offer(double x, double c) {
        // On equal costs the offset offered first stays. An infinite cost is not kept either, so
        // `cost` remains infinite until some pair qualifies.
        if (c < cost) {
            cost = c;
            offset = x;
        }
    }
};

std::string not_found_text() {
    return std::string(tr("Recalage : canaux affichés introuvables dans les deux sélections.",
                          "Align: displayed channels not found in both selections."));
}

}  // namespace

double sample_series(std::span<const double> t, std::span<const double> v, double x) {
    const std::size_t n = std::min(t.size(), v.size());
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    if (x < t[0] || x > t[n - 1]) return std::numeric_limits<double>::quiet_NaN();
    if (n == 1) return v[0];
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    // Halves the bracket while keeping t[lo] <= x <= t[hi], which needs ascending times, until the
    // two are neighbours.
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (t[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    // With times 0 and 2, values 10 and 20, x = 0.5 gives 10 + 0.25 * 10 = 12.5. The test avoids a
    // division by zero on equal times: for times 0, 1, 1 and x = 1 the search ends on the last
    // two, and the earlier value is returned.
    if (t[lo] < t[hi]) return v[lo] + (x - t[lo]) / (t[hi] - t[lo]) * (v[hi] - v[lo]);
    return v[lo];
}

std::vector<double> align_reference_times(double duration) {
    std::vector<double> u(kAlignSamples);
    for (std::size_t k = 0; k < kAlignSamples; ++k)
        u[k] = static_cast<double>(k) * duration / static_cast<double>(kAlignSamples - 1);
    return u;
}

std::vector<PreparedPair> prepare_pairs(std::span<const AlignPair> pairs, double ref_base,
                                        std::span<const double> ref_times) {
    std::vector<PreparedPair> out;
    out.reserve(pairs.size());
    for (const AlignPair& p : pairs) {
        PreparedPair q;
        // Only the spans are copied, so the series of the other side must outlive the prepared
        // pairs.
        q.other_t = p.other_t;
        q.other_v = p.other_v;
        q.ref.reserve(ref_times.size());
        double sum = 0.0;
        std::size_t finite = 0;
        for (double u : ref_times) {
            const double r = sample_series(p.ref_t, p.ref_v, ref_base + u);
            // Samples that are not finite are stored too, so that index k of `ref` keeps matching
            // index k of `ref_times` in align_cost.
            q.ref.push_back(r);
            if (std::isfinite(r)) {
                sum += r;
                ++finite;
            }
        }
        // With fewer than two finite samples the default variance stays; such a pair cannot reach
        // the number of valid samples align_cost asks for.
        if (finite >= 2) {
            const double mean = sum / static_cast<double>(finite);
            double squares = 0.0;
            for (double r : q.ref)
                if (std::isfinite(r)) squares += (r - mean) * (r - mean);
            q.variance = std::max(squares / static_cast<double>(finite), kVarianceFloor);
        }
        out.push_back(std::move(q));
    }
    return out;
}

double align_cost(std::span<const PreparedPair> pairs, std::span<const double> ref_times,
                  double other_start, double x) {
    double terms = 0.0;
    std::size_t qualifying = 0;
    for (const PreparedPair& p : pairs) {
        std::size_t valid = 0;
        double squares = 0.0;
        const std::size_t n = std::min(p.ref.size(), ref_times.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (!std::isfinite(p.ref[k])) continue;
            // A larger x reads the other side earlier: with a start of 100, x = 2 and a reference
            // time of 5, it is read at 103.
            const double o = sample_series(p.other_t, p.other_v, other_start - x + ref_times[k]);
            if (!std::isfinite(o)) continue;
            ++valid;
            squares += (p.ref[k] - o) * (p.ref[k] - o);
        }
        // 150 valid samples qualify, 149 do not. Without this limit, an offset where the
        // selections barely overlap could win on a handful of matching samples. Dividing by the
        // variance removes the unit, so that channels of large and small numbers weigh alike.
        if (2 * valid >= kAlignSamples) {
            terms += squares / static_cast<double>(valid) / p.variance;
            ++qualifying;
        }
    }
    return qualifying == 0 ? kInf : terms / static_cast<double>(qualifying);
}

double auto_align_offset(std::span<const AlignPair> pairs, double ref_base, double duration,
                         double other_start, double half_range) {
    // Written as negated comparisons so that NaN is turned away as well.
    if (pairs.empty() || !(duration > 0.0) || !(half_range > 0.0)) return 0.0;
    const std::vector<double> u = align_reference_times(duration);
    const std::vector<PreparedPair> prepared = prepare_pairs(pairs, ref_base, u);
    const double d = half_range;
    Best best;
    for (std::size_t m = 0; m <= kCoarseSteps; ++m) {
        const double x = (2.0 * d * static_cast<double>(m)) / kCoarseSteps - d;
        best.offer(x, align_cost(prepared, u, other_start, x));
    }
    // The fine pass covers one coarse step on each side of the best offset, at a twentieth of that
    // step. For a half range of 60 s the coarse step is 0.3 s and the fine one 0.015 s. A best
    // offset at the edge lets the result pass the half range by up to one coarse step.
    const double step = 2.0 * d / kCoarseSteps;
    const double lo = best.offset - step;
    const double hi = best.offset + step;
    for (std::size_t c = 0; c <= kFineSteps; ++c) {
        const double x = lo + ((hi - lo) * static_cast<double>(c)) / kFineSteps;
        best.offer(x, align_cost(prepared, u, other_start, x));
    }
    return std::isfinite(best.cost) ? best.offset : 0.0;
}

Result<double> align_selection(std::span<const std::string> names,
                               const std::optional<AlignSide>& ref, double ref_offset,
                               const std::optional<AlignSide>& other) {
    // The views point into `names`. Duplicates are dropped because a channel shown in two windows
    // would otherwise weigh twice in the mean cost.
    std::vector<std::string_view> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.empty())
        return fail(std::string(tr("Recalage : aucun canal affiché dans une fenêtre temps.",
                                   "Align: no channel displayed in a time window.")));
    if (!ref || !other) return fail(not_found_text());
    std::vector<AlignPair> pairs;
    for (std::string_view name : sorted) {
        const auto ri = channel_index_exact(*ref->session, name);
        const auto oi = channel_index_exact(*other->session, name);
        if (!ri || !oi) continue;
        const Channel& rc = ref->session->channels[*ri];
        const Channel& oc = other->session->channels[*oi];
        pairs.push_back({channel_time(*ref->session, rc), rc.values,
                         channel_time(*other->session, oc), oc.values});
    }
    if (pairs.empty()) return fail(not_found_text());
    const double duration = ref->end - ref->start;
    const double other_duration = other->end - other->start;
    double shorter = duration;
    // A NaN duration on one side gives way to the other side's: the first test covers the
    // reference, and a comparison with a NaN `other_duration` is false.
    if (std::isnan(shorter) || other_duration < shorter) shorter = other_duration;
    // Searches up to half the shorter selection each way: 90 s against 80 s gives a half range of
    // 40 s. A duration that is not positive yields a successful result of 0, not a failure.
    return auto_align_offset(pairs, ref->start - ref_offset, duration, other->start, 0.5 * shorter);
}
