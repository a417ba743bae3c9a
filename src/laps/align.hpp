// Automatic time alignment of a compared selection onto the reference selection: the offset
// that makes the channels they share coincide best in the least-squares sense, by a coarse then
// a fine search over offsets.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "session/data.hpp"

// Samples the reference selection is read at: u_k = k · D / 299 s after its start.
constexpr std::size_t kAlignSamples = 300;

// One channel of both selections: time bases and stored values (not calibrated).
struct AlignPair {
    std::span<const double> ref_t;
    std::span<const double> ref_v;
    std::span<const double> other_t;
    std::span<const double> other_v;
};

// A pair with its reference side sampled once: the 300 samples and their population variance
// (finite samples only, floored at 1e-12).
struct PreparedPair {
    std::vector<double> ref;
    double variance = 1e-12;
    std::span<const double> other_t;
    std::span<const double> other_v;
};

// Linear interpolation at x over the first min(|t|, |v|) samples; NaN outside [t0, t_last] and
// for an empty series. Equal times give the earlier value; non-finite samples propagate.
double sample_series(std::span<const double> t, std::span<const double> v, double x);

// The reference times u_k of a duration D.
std::vector<double> align_reference_times(double duration);

// Samples the reference side of each pair at reference base + u_k.
std::vector<PreparedPair> prepare_pairs(std::span<const AlignPair> pairs, double ref_base,
                                        std::span<const double> ref_times);

// Mean over the pairs with at least 150 valid samples of the mean squared difference between
// reference and other (sampled at other start − x + u_k) over the reference variance; +∞ when
// no pair qualifies.
double align_cost(std::span<const PreparedPair> pairs, std::span<const double> ref_times,
                  double other_start, double x);

// The offset in [−d − d/200, d + d/200] of lowest cost: 401 coarse offsets over [−d, d], then 41
// around the best. `ref_base` is the reference start minus its offset. 0 without pair, when
// D <= 0 or d <= 0 (NaN too), or when no offset has a finite cost.
double auto_align_offset(std::span<const AlignPair> pairs, double ref_base, double duration,
                         double other_start, double half_range);

// One selection resolved to its session and its time range.
struct AlignSide {
    const SessionData* session = nullptr;  // never null
    double start = 0.0;
    double end = 0.0;
};

// The alignment request of one compared selection. `names` are the channels shown in time
// windows (taken once each, in byte order); `ref` and `other` are none when the selection does
// not resolve. Pairs are the channels named exactly so in both sessions. Gives the new offset of
// the other selection, or the alert text: "Recalage : aucun canal affiché dans une fenêtre
// temps." / "Align: no channel displayed in a time window." without names, "Recalage : canaux
// affichés introuvables dans les deux sélections." / "Align: displayed channels not found in
// both selections." when a side does not resolve or no name is in both.
Result<double> align_selection(std::span<const std::string> names,
                               const std::optional<AlignSide>& ref, double ref_offset,
                               const std::optional<AlignSide>& other);
