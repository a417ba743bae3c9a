// GoPro GPMF key-length-value entries: reading them from bytes, finding the device containers
// ("DEVC") of a telemetry sample, and turning one "DEVC" into a device with its streams.
// Nothing here fails: malformed bytes end a walk and contribute nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "vorl-mp4/boxes.hpp"

// One entry as stored: 8-byte header (key, type letter, structure size, repeat), the payload of
// size × repeat bytes, then padding to a multiple of 4. A view: it borrows the bytes.
struct GpmfEntry {
    FourCc key;
    std::uint8_t type = 0;  // 0: nested, the payload is a sequence of entries
    std::uint8_t size = 0;  // structure size in bytes
    std::uint16_t repeat = 0;
    Bytes payload;

    bool nested() const { return type == 0; }
};

// A position inside a range of entries.
struct GpmfCursor {
    Bytes bytes;
    std::size_t pos = 0;
};

// The entry at the cursor, moving past its padding (never beyond the range); nothing when its
// header or payload does not fit, which ends any walk.
std::optional<GpmfEntry> next_klv_entry(GpmfCursor& cursor);

// Offsets of the "DEVC" entries of a telemetry sample: a byte-by-byte scan that skips what is
// not GPMF and jumps over each "DEVC" found.
std::vector<std::size_t> find_devc_offsets(Bytes bytes);

// Decoded samples, each a run of 64-bit floats, stored flat.
class GpmfSampleList {
  public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::span<const double> operator[](std::size_t i) const {
        const std::size_t begin = i ? ends_[i - 1] : 0;
        return {values_.data() + begin, ends_[i] - begin};
    }
    // Every value of every sample, in order.
    std::span<const double> values() const { return values_; }

    void push_back(std::span<const double> sample) {
        values_.insert(values_.end(), sample.begin(), sample.end());
        ends_.push_back(values_.size());
    }
    void append(const GpmfSampleList& other);
    void reserve(std::size_t samples, std::size_t values) {
        ends_.reserve(samples);
        values_.reserve(values);
    }

  private:
    std::vector<double> values_;
    std::vector<std::size_t> ends_;  // end of sample i in values_
};

// A non-nested entry directly inside a "DEVC".
struct GpmfAttribute {
    FourCc key;
    std::uint8_t type = 0;
    std::vector<double> numbers;      // number types
    std::optional<std::string> text;  // types "F", "G", "U" and "c"
};

// One "STRM": its measurements and their description.
struct GpmfStream {
    FourCc key;                      // the data entry's key
    std::uint8_t data_type = 0;      // type letter of the last data entry
    GpmfSampleList samples;          // scaled
    std::size_t channels = 0;        // largest element count of a data entry's first sample
                                     // (of any sample when each entry is one sample)
    std::string name;                // "STNM"
    std::vector<std::string> units;  // "SIUN" or "UNIT"
    bool units_are_si = false;
    std::optional<std::string> orientation;                       // "ORIN"
    std::optional<std::uint64_t> stmp;                            // start time, microseconds
    std::optional<std::uint32_t> tsmp;                            // total samples so far
    std::uint32_t empty_count = 0;                                // "EMPT"
    std::optional<double> temperature;                            // "TMPC"
    std::vector<std::pair<FourCc, std::string>> text_attributes;  // GPSA … PRJT, every one
};

// One "DEVC".
struct GpmfDevice {
    std::string name;  // "DVNM"
    std::uint32_t id = 0;
    std::optional<FourCc> id_fourcc;  // a "DVID" of type "F"
    std::vector<GpmfStream> streams;
    std::vector<GpmfAttribute> attributes;
};

// Parses one "DEVC" entry (type 0); nothing for any other entry, or when a "DVID" of type "F"
// holds fewer than 4 bytes. Streams without a data entry are dropped.
std::optional<GpmfDevice> parse_klv(const GpmfEntry& entry);

// Saturating conversions of numbers read from a file: NaN and negatives give 0, fractions are
// cut, values past the range give the maximum.
std::uint32_t gpmf_to_u32(double v);
std::uint64_t gpmf_to_u64(double v);
