// Channel smoothing: the two time-domain filters and the JSON form of Filter.
#include "session/dsp.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Smooths channel samples over time and converts Filter to and from JSON. apply_filter picks one
// of two single-pass filters, which return a new vector as long as `values` and leave the input
// unchanged. Times are in seconds and expected to be non-decreasing; NaN in the output marks a
// sample without a result, including values beyond the end of a shorter time base. On the JSON
// side, filter_to_value and deserialize_filter share the same variant and parameter names, which
// must change together.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

bool operator==(const Filter& a, const Filter& b) {
    if (a.kind != b.kind) return false;
    // NaN differs from itself, so without the second test a filter with a NaN parameter would not
    // equal its own copy.
    return a.param == b.param || (std::isnan(a.param) && std::isnan(b.param));
}

// Averages a window centred on each sample, using a running total between two indexes that only
// move forward, so the cost stays linear. With window_ms 2000, times 0, 1, 2 and values 3, 6, 9,
// the half width is 1 s and the output is 4.5, 6, 7.5.
std::vector<double> moving_average_window(std::span<const double> times,
                                          std::span<const double> values, double window_ms) {
    if (values.empty()) return {};
    // Written as a negated test so that a NaN width also returns the values unsmoothed.
    if (!(window_ms > 0.0)) return {values.begin(), values.end()};

    // Entries from `n` on are never assigned and keep this NaN.
    std::vector<double> out(values.size(), kNaN);
    const std::size_t n = std::min(times.size(), values.size());
    const double h = (window_ms / 1000.0) * 0.5;
    std::size_t left = 0;
    std::size_t right = 0;
    double total = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = times[i];
        while (right < n && times[right] <= t + h) {
            // One NaN or infinity would spoil the running total for every later window. The
            // removal loop uses the same test, so it subtracts exactly what was added.
            if (std::isfinite(values[right])) {
                total += values[right];
                ++count;
            }
            ++right;
        }
        // Both window ends are inclusive; `left < right` ensures that only samples already added
        // are removed.
        while (left < right && times[left] < t - h) {
            if (std::isfinite(values[left])) {
                total -= values[left];
                --count;
            }
            ++left;
        }
        // An empty window holds nothing: drop the rounding left over from the running total.
        if (count == 0) total = 0.0;
        // A missing sample with finite neighbours in its window gets their mean, so short gaps are
        // filled, unlike in the low pass.
        out[i] = count > 0 ? total / static_cast<double>(count) : kNaN;
    }
    return out;
}

// Moves the output `y` toward each sample by a share `alpha` that grows with the time step, so
// uneven sampling is allowed. When the step equals `rc`, alpha is 0.5: from y 10, a sample of 20
// gives 15.
std::vector<double> low_pass_first_order(std::span<const double> times,
                                         std::span<const double> values, double cutoff_hz) {
    if (values.empty()) return {};
    if (!(cutoff_hz > 0.0)) return {values.begin(), values.end()};

    std::vector<double> out(values.size(), kNaN);
    const std::size_t n = std::min(times.size(), values.size());
    // Time constant in seconds; a cutoff of 1 Hz gives about 0.159.
    const double rc = 1.0 / (cutoff_hz * 2.0 * std::numbers::pi);
    double y = kNaN;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = values[i];
        if (!std::isfinite(x)) continue;  // output NaN, state kept
        // The first finite sample seeds the state, so the output starts on the signal instead of
        // climbing from 0.
        if (!std::isfinite(y)) {
            y = x;
        } else {
            double dt = i > 0 ? times[i] - times[i - 1] : 0.0;
            if (!(dt > 0.0)) dt = 0.0;  // negative or NaN steps count as 0
            // For a zero step the formula would give 0 and ignore the sample; 1.0 makes the output
            // take it over at once.
            const double alpha = dt > 0.0 ? dt / (rc + dt) : 1.0;
            y = y + (x - y) * alpha;
        }
        out[i] = y;
    }
    return out;
}

// `param` is read as Hz or as milliseconds depending on the kind; None returns a plain copy.
std::vector<double> apply_filter(const Filter& filter, std::span<const double> times,
                                 std::span<const double> values) {
    switch (filter.kind) {
        case Filter::Kind::LowPass:
            return low_pass_first_order(times, values, filter.param);
        case Filter::Kind::MovingAverage:
            return moving_average_window(times, values, filter.param);
        case Filter::Kind::None:
            break;
    }
    return {values.begin(), values.end()};
}

// --- JSON ---------------------------------------------------------------------------------------

json::Value filter_to_value(const Filter& filter) {
    switch (filter.kind) {
        case Filter::Kind::LowPass:
            return json::object({{"LowPass", json::object({{"cutoff_hz", filter.param}})}});
        case Filter::Kind::MovingAverage:
            return json::object({{"MovingAverage", json::object({{"window_ms", filter.param}})}});
        case Filter::Kind::None:
            break;
    }
    return json::Value("None");
}

void filter_to_json(const Filter& filter, std::string& out, json::Style style) {
    out += json::write(filter_to_value(filter), style);
}

namespace {

// The parameter record of a variant with one number field.
struct FilterParam {
    double value = 0.0;
};

Result<double> read_param(const json::Value& payload, std::string_view field_name,
                          std::string_view record_name, const json::Reader& r) {
    FilterParam p;
    // Not static like the other field tables, because the field name changes with the caller.
    const std::array<json::Field<FilterParam>, 1> fields{
        json::field(field_name, &FilterParam::value)};
    auto done = json::read_record<FilterParam>(payload, p, record_name, fields, r);
    if (!done) return fail(done.error());
    return p.value;
}

}  // namespace

Result<Filter> deserialize_filter(const json::Value& v, const json::Reader& r) {
    Filter result;
    // "None" must stay at index 0, which is tested below. It has no payload reader, while the
    // other two set `result` from theirs.
    const std::array<json::Variant, 3> variants{
        json::Variant{"None", nullptr, {}},
        json::Variant{"LowPass",
                      [&](const json::Value& payload, const json::Reader& rd) -> Result<void> {
                          TRY(hz, read_param(payload, "cutoff_hz", "struct variant Filter::LowPass",
                                             rd));
                          result = Filter::low_pass(hz);
                          return ok();
                      },
                      "struct variant"},
        json::Variant{"MovingAverage",
                      [&](const json::Value& payload, const json::Reader& rd) -> Result<void> {
                          TRY(ms, read_param(payload, "window_ms",
                                             "struct variant Filter::MovingAverage", rd));
                          result = Filter::moving_average(ms);
                          return ok();
                      },
                      "struct variant"},
    };
    // An error from a payload reader comes back through `index`, so a half-read filter is never
    // returned.
    auto index = json::read_enum(v, "Filter", variants, r);
    if (!index) return fail(index.error());
    if (*index == 0) result = Filter::none();
    return result;
}

Result<void> read_value(const json::Value& v, Filter& out, const json::Reader& r) {
    // `out` is assigned only once the whole filter has been read.
    TRY(f, deserialize_filter(v, r));
    out = f;
    return ok();
}
