// Operations on a loaded recording: channel lookup, computed-channel insertion, resampling,
// sample-rate estimate, repair of absolute timestamps, the position source, and lap statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/data.hpp"

// --- Channel access -----------------------------------------------------------------------------

// The first channel named exactly `name`, else the first whose name ends with ":" + name (a
// channel of an added source, "GoPro:speed" for "speed"), else none. Byte-wise, case-sensitive.
std::optional<std::size_t> find_channel(const SessionData& session, std::string_view name);
// The first channel named exactly `name`, else none.
std::optional<std::size_t> channel_index_exact(const SessionData& session, std::string_view name);
// The full stored name of the channel find_channel finds (a copy), else none.
std::optional<std::string> resolve_channel_name(const SessionData& session, std::string_view name);

// Inserts or refreshes a computed channel. The first channel that is computed and named exactly
// `name` takes the values and time (its cal stays; without one it gets {1, 0, unit} when `unit` is
// not empty); otherwise a new computed channel is appended. Either way `unit` becomes the
// channel's own unit. Recorded and formula channels of that name are never touched.
void upsert_computed_channel(SessionData& session, std::string_view name,
                             std::vector<double> values, std::optional<TimeBase> time,
                             std::string_view unit);

// Linear interpolation of (times, values) at ascending query times, one forward pass. NaN outside
// [times[0], times[m-1]] (m = the shorter length) and on a segment with a non-finite end; a query
// equal to the last time gives the last value as stored.
std::vector<double> resample_linear(std::span<const double> times, std::span<const double> values,
                                    std::span<const double> queries);

// The channel's displayed values (value * scale + offset with a calibration) on a target time
// base: as they are when the channel's time base is that very list (same data and length, cut to
// it), else linearly resampled onto it (NaN outside the channel's range).
std::vector<double> channel_values_on_base(const SessionData& session, std::size_t channel,
                                           std::span<const double> base);

// Sample rate in hertz from the median positive step of at most 129 steps in the middle of the
// channel's time base; 0 when it cannot be estimated.
double estimate_sample_rate(const SessionData& session, const Channel& channel);

// The channels' estimate_sample_rate, computed once per change of the session and kept: for views
// that show every channel's rate each frame. `generation` names the session's state (the caller
// raises it whenever channels are added, removed or given new times); each rate is also kept with
// the identity and length of the time base it came from, so a channel given another base is
// estimated again even under the same generation.
class SampleRateCache {
  public:
    // The rate of session.channels[channel]; 0 for an index past the list.
    double rate(const SessionData& session, std::size_t channel, std::uint64_t generation);
    // How many rates were computed rather than read from the cache, since the start.
    std::uint64_t estimates() const { return estimates_; }

  private:
    struct Entry {
        const void* base = nullptr;
        std::size_t size = 0;
        double rate = 0.0;
        bool known = false;
    };
    std::uint64_t generation_ = 0;
    const SessionData* session_ = nullptr;
    std::vector<Entry> entries_;
    std::uint64_t estimates_ = 0;
};

// Repairs absolute timestamps (microseconds, absent where a row had none) that jump by more than
// 30 days: everything before such a jump is shifted so that the step across it is the typical
// step (median step under one hour, else 10 ms). Absent stamps stay absent. Shifted stamps are
// held to the int64 range.
void repair_time_jumps(std::vector<std::optional<std::int64_t>>& stamps);

// --- Position source ----------------------------------------------------------------------------

// What recorded a latitude/longitude pair; the order is the ranking, best first.
enum class PositionSourceKind : std::uint8_t { RtkCorrected, Box, Logger, Vbox, GoPro };

// One latitude/longitude pair found in a session (full channel names, prefix included).
struct PositionSource {
    std::string lat;
    std::string lng;
    PositionSourceKind kind = PositionSourceKind::Box;

    friend bool operator==(const PositionSource&, const PositionSource&) = default;
};

// Every gps_rtk_lat/gps_rtk_lng and gps_lat/gps_lng pair of the session (also under a "prefix:"),
// ranked by kind, found order kept within a kind. Computed afresh on each call.
std::vector<PositionSource> position_source_candidates(const SessionData& session);
// Whether position_source_candidates finds any, without building the list.
bool has_position_source(const SessionData& session);
// The first of position_source_candidates, found without building texts: the latitude channel's
// name, and the longitude's as the prefix and base name it joins (views into the session and a
// constant table).
struct PositionSourceNames {
    std::string_view lat;
    std::string_view lng_prefix;
    std::string_view lng_base;
    PositionSourceKind kind = PositionSourceKind::Box;
    bool lng_is(std::string_view name) const {
        return name.size() == lng_prefix.size() + lng_base.size() && name.starts_with(lng_prefix) &&
               name.ends_with(lng_base);
    }
    std::string lng() const {
        std::string out(lng_prefix);
        out += lng_base;
        return out;
    }
};
std::optional<PositionSourceNames> best_position_source(const SessionData& session);
// The first candidate's (lat, lng) names, else ("gps_lat", "gps_lng").
std::pair<std::string, std::string> resolve_position_source(const SessionData& session);
// The same into `lat` and `lng` (replaced, their storage reused).
void resolve_position_source_into(std::string& lat, std::string& lng, const SessionData& session);
// The (lat, lng) channel indices of the first candidate, else none.
std::optional<std::pair<std::size_t, std::size_t>> gps_position_channels(
    const SessionData& session);

// --- Lap statistics -----------------------------------------------------------------------------

// The best time of one sector over all laps.
struct SectorBest {
    bool present = false;   // some lap has a valid time for this sector
    double time = 0.0;      // seconds
    std::uint64_t lap = 0;  // number of the lap that set it
};

// The figures of the session-statistics report. Times in seconds.
struct LapStatistics {
    std::optional<std::pair<double, std::uint64_t>> best;  // time, lap number
    std::optional<double> theoretical_best;                // sum of the best sectors
    std::optional<double> theoretical_gain;                // best - theoretical_best
    std::optional<double> mean;                            // of the kept laps
    std::optional<double> median;
    std::optional<double> std_dev;         // sample standard deviation (n - 1)
    std::optional<double> cv_percent;      // std_dev / mean * 100
    std::optional<double> drift;           // least-squares slope, s per lap
    std::vector<SectorBest> sector_bests;  // one per sector index, when there are >= 2
    std::size_t lap_count = 0;             // lap times given, valid or not
    std::size_t kept_count = 0;
};

// A time is valid when finite and > 0. A lap is kept when valid and at most
// max(keep_percent, 100) % of the best (NaN counts as 100). `lap_numbers` may be shorter than
// `lap_times` (a lap without an entry is numbered by its position + 1). Deviations are summed
// about the mean (two passes), so large times such as Unix seconds keep their precision.
LapStatistics lap_statistics(std::span<const double> lap_times,
                             std::span<const std::uint64_t> lap_numbers,
                             std::span<const std::vector<double>> sector_times,
                             double keep_percent);
