// GoPro telemetry of a video file: finds the telemetry track, reads its samples, parses their
// device containers and returns the series, the camera metadata and the disparity maps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorl-gpmf/compressed.hpp"
#include "vorl-gpmf/gopro.hpp"
#include "vorl-gpmf/klv.hpp"
#include "vorl-gpmf/series.hpp"
#include "vorl-gpmf/value.hpp"
#include "vorl-mp4/boxes.hpp"

// A decompressed "DISP" payload of a 360-degree camera.
struct DisparityMap {
    std::vector<std::uint8_t> bytes;
    double time_s = 0.0;
};

struct GpmfExtraction {
    std::optional<GoProMetadata> metadata;  // when the movie has a "GPMF" user-data box
    std::string device_name;                // first non-empty "DVNM" of the samples
    std::vector<GpmfSeries> series;
    std::vector<DisparityMap> disparity;
    double duration_s = 0.0;  // telemetry track; 0 when its timescale is 0
    std::size_t devc_count = 0;
};

struct GpmfError {
    enum class Kind : std::uint8_t { NoTelemetryTrack, Mp4 };
    Kind kind = Kind::NoTelemetryTrack;
    Mp4Error mp4;  // Kind::Mp4
};

// "no GPMF telemetry track ('gpmd') in this file", or the MP4 error's own text.
std::string display_gpmf_error(const GpmfError& e);

template <class T>
using GpmfResult = Expected<T, GpmfError>;

// Reads the telemetry of an opened movie, whose file it consumes. The track is the first whose
// codec is "gpmd" or whose handler is Metadata (else NoTelemetryTrack). A sample that cannot be
// read whole is Mp4 (Io); so is a track whose samples add up to more than the file. Malformed
// telemetry never fails: it contributes nothing.
GpmfResult<GpmfExtraction> gpmf_extract(Mp4Movie movie);
// Opens the path and runs gpmf_extract.
GpmfResult<GpmfExtraction> gpmf_read_file(const std::filesystem::path& path);
// Thread body: gpmf_read_file on its own copy of the path; nothing on any failure.
std::optional<GpmfExtraction> read_gpmf_thread(std::filesystem::path path);

// Reads a video's telemetry on a thread of its own. join() waits for it and takes the result;
// a reader dropped without join() lets the thread finish on its own and drops its result.
class GpmfReadThread {
  public:
    explicit GpmfReadThread(std::filesystem::path path);
    GpmfReadThread(GpmfReadThread&&) = default;
    GpmfReadThread& operator=(GpmfReadThread&&) = delete;
    ~GpmfReadThread();

    std::optional<GpmfExtraction> join();

  private:
    std::future<std::optional<GpmfExtraction>> result_;
    std::thread thread_;
};

// Appends the disparity maps of one "DEVC": the "DISP" entries of type "#" of each of its
// streams that decompress, spread evenly over the sample's duration. When `budget` is given, a
// map larger than what is left of it is left out, and the kept ones are taken from it.
void gpmf_payloads(const GpmfEntry& devc, double start_s, double duration_s,
                   std::vector<DisparityMap>& out, std::uint64_t* budget = nullptr);
