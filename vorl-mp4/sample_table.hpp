// The sample table of an MP4 track ("stbl"): sizes, chunk offsets, sample-to-chunk map, durations
// and sync samples, flattened into one record per sample in decoding order.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "base/bytes.hpp"
#include "vorl-mp4/expected.hpp"

// One sample of a track.
struct Mp4Sample {
    std::uint64_t offset = 0;       // absolute file offset of the first byte
    std::uint64_t decode_time = 0;  // sum of the durations of every earlier sample
    std::uint32_t index = 0;        // sample number from 0
    std::uint32_t size = 0;         // bytes
    std::uint32_t duration = 0;     // track timescale units
    bool sync = true;               // a sync (key) sample
};

// Builds the sample list from the payload of an "stbl" box. The error is the short fixed text
// naming the field that failed ("no stsz", "stsz entry" …), shown after "inconsistent sample
// table: ". `file_size` bounds a uniform "stsz" count: a table cannot describe more bytes of
// equal-sized samples than the file holds, so a larger count is cut to what fits.
Expected<std::vector<Mp4Sample>, const char*> mp4_sample_table(
    Bytes stbl_payload, std::uint64_t file_size = std::numeric_limits<std::uint64_t>::max());
