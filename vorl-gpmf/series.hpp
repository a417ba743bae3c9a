// GPMF time series: the streams of every telemetry sample joined into one series per data key,
// with a time for every sample, and GPS records read from a "GPS5" or "GPS9" series.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorl-gpmf/klv.hpp"

// One "DEVC" of one telemetry sample, with that sample's time and duration in seconds.
struct GpmfSampleDevices {
    GpmfDevice device;
    double start_s = 0.0;
    double duration_s = 0.0;
};

// One telemetry series.
struct GpmfSeries {
    FourCc key;
    std::string name;                        // of the first stream with this key
    std::vector<std::string> units;          // idem
    std::optional<std::string> orientation;  // idem
    std::size_t channels = 0;                // largest of every stream with this key
    std::vector<double> times;               // seconds, one per sample, in chunk order
    std::vector<double> values;              // channels per sample; NaN where a sample has fewer
    bool timed_by_stmp = false;              // every chunk carried "STMP"
};

// One series per data key, in the order the keys were first met. Sample k of a chunk is at
// start + p × k, p being the gap to the next chunk with samples divided by this chunk's count
// (else the previous period, else the sample duration divided by the count, else 0). Keys
// without channels give nothing, and so does a key whose chunks disagree so far on their
// channel count that NaN padding would outweigh its values more than twice.
std::vector<GpmfSeries> build_series(std::span<const GpmfSampleDevices> sample_devices);

struct GpsSample {
    std::optional<double> utc;               // Unix seconds, "GPS9" only
    double time = 0.0;                       // series time, seconds
    double latitude = 0.0, longitude = 0.0;  // degrees
    double altitude = 0.0;                   // metres
    double speed_2d = 0.0, speed_3d = 0.0;   // m/s
    double dop = 0.0;                        // "GPS9" only
    std::uint8_t fix = 0;                    // "GPS9" only, at most 255
};

// The GPS records of a "GPS9" or "GPS5" series; none when it has fewer than 5 channels.
std::vector<GpsSample> gpmf_gps_samples(const GpmfSeries& series);
