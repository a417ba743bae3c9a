// Channel smoothing: the `Filter` chosen for a channel, a curve or a fusion input, its JSON form,
// and the two time-domain filters behind it (one value out per sample in, at the same times).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

// The smoothing of a channel, a curve or a fusion input. A parameter of 0 or less leaves the
// values unchanged.
struct Filter {
    enum class Kind : std::uint8_t { None, LowPass, MovingAverage };
    Kind kind = Kind::None;
    // `LowPass`: cut-off frequency in hertz; `MovingAverage`: full window width in milliseconds.
    // Zero for `None`.
    double param = 0.0;

    static Filter none() { return {}; }
    static Filter low_pass(double cutoff_hz) { return {Kind::LowPass, cutoff_hz}; }
    static Filter moving_average(double window_ms) { return {Kind::MovingAverage, window_ms}; }

    bool is_none() const { return kind == Kind::None; }
    // The parameter under its field name; 0 for the other variants.
    double cutoff_hz() const { return kind == Kind::LowPass ? param : 0.0; }
    double window_ms() const { return kind == Kind::MovingAverage ? param : 0.0; }

    // Same variant and same parameter (NaN parameters compare equal).
    friend bool operator==(const Filter& a, const Filter& b);
};

// Centred moving average over time: output i is the mean of the finite values whose times lie in
// [t_i - w/2000, t_i + w/2000] s (both ends included), NaN when there is none. Empty values give
// an empty list; window_ms <= 0 (or NaN) a copy. One pass; only the first min(|times|, |values|)
// samples are windowed, any values beyond the time base come out NaN.
std::vector<double> moving_average_window(std::span<const double> times,
                                          std::span<const double> values, double window_ms);

// First-order recursive low-pass over irregular steps, alpha = dt / (RC + dt), RC = 1/(2 pi fc).
// A non-finite input gives NaN and leaves the state; the first finite input passes unchanged.
// Empty values give an empty list; cutoff_hz <= 0 (or NaN) a copy. Values beyond the time base
// come out NaN.
std::vector<double> low_pass_first_order(std::span<const double> times,
                                         std::span<const double> values, double cutoff_hz);

// Applies a filter. `None` returns a copy; callers that can, test is_none() and keep their list.
// `times` is the channel's own time base, else the session's common one.
std::vector<double> apply_filter(const Filter& filter, std::span<const double> times,
                                 std::span<const double> values);

// JSON form: "None", {"LowPass":{"cutoff_hz":5.0}}, {"MovingAverage":{"window_ms":200.0}}.
json::Value filter_to_value(const Filter& filter);
void filter_to_json(const Filter& filter, std::string& out,
                    json::Style style = json::Style::Compact);

// Reads a Filter. Also takes {"None":null}, a parameter record as an array of one number, and
// skips unknown keys inside the parameter record. Refuses a bare "LowPass"/"MovingAverage", an
// unknown variant, a missing, repeated or non-number parameter, with the JSON reader's texts.
Result<Filter> deserialize_filter(const json::Value& v, const json::Reader& r);
// The same, for record field tables.
Result<void> read_value(const json::Value& v, Filter& out, const json::Reader& r);
