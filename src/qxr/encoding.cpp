// QXR value and time encodings: the choice of a channel's value encoding, the constant-step runs
// of a time base, and the raw bytes of a channel blob both ways.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/buffers.hpp"
#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"

using namespace qxr_detail;

namespace {

// Relative error allowed between a value and its rebuilt code. It shrinks to 0 at v = 0, where
// kAbsTolerance still leaves 1e-30.
constexpr double kRelTolerance = 1e-9;
constexpr double kAbsTolerance = 1e-30;
// A rebuilt value never strays more than this fraction of the quantum from the value saved, so a
// channel keeps its recorded resolution whatever its magnitude (UTC seconds, microsecond counts).
constexpr double kQuantumTolerance = 1e-6;
// Largest (max - min) / q coded as integers. It stays below 2^32 = 4,294,967,296, so that a code,
// even rounded up, fits U32.
constexpr double kMaxSpan = 4e9;
// Sets the sampling stride n / 4096, at least 1: 10,000 values give a stride of 2 and 5,000
// samples, while 8,191 values are all sampled.
constexpr std::size_t kSampleTarget = 4096;
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

bool exact_in_f32(double v) {
    if (!std::isfinite(v)) return true;  // NaN and infinities never prevent F32
    // Tested before the cast below, because converting a double beyond the float range is
    // undefined behaviour.
    if (std::fabs(v) > static_cast<double>(FLT_MAX)) return false;
    return static_cast<double>(static_cast<float>(v)) == v;
}

// The fallback when integer codes do not suit the data: one finite value that binary32 cannot hold
// exactly, such as 0.1, makes the whole channel F64.
ValEnc float_choice(std::span<const double> values) {
    for (double v : values) {
        if (!exact_in_f32(v)) return ValEnc{ValEnc::Kind::F64};
    }
    return ValEnc{ValEnc::Kind::F32};
}

// The code of a value, halves rounded away from zero. (v - min) / q lies in [0, 4e9] wherever
// codes are made, where truncation to an integer is exact and matches std::round, without its
// library call.
inline double code_of(double v, double min, double q) {
    // With min = 1 and q = 0.5, v = 2.2 gives x = 2.4 and code 2, while v = 2.25 gives x = 2.5 and
    // code 3.
    const double x = (v - min) / q;
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return x - t >= 0.5 ? t + 1.0 : t;
}

template <class T>
void put_codes(std::uint8_t* out, std::span<const double> values, double min, double q) {
    // T must be wide enough for the largest code, which choose_value_encoding measures with this
    // same code_of before it picks the width.
    for (std::size_t i = 0; i < values.size(); ++i) {
        store_le<T>(out + i * sizeof(T), static_cast<T>(code_of(values[i], min, q)));
    }
}

// The values of n codes, in one pass over memory that was not zeroed first.
template <class T>
std::vector<double> get_codes(const std::uint8_t* in, std::size_t n, double scale, double offset) {
    return generate(n, [=](std::size_t i) {
        return offset + scale * static_cast<double>(load_le<T>(in + i * sizeof(T)));
    });
}

void put_f64s(std::uint8_t* out, std::span<const double> values) {
    if constexpr (std::endian::native == std::endian::little) {
        // An empty span may hold a null pointer, which memcpy must not be given even for 0 bytes.
        if (!values.empty()) std::memcpy(out, values.data(), values.size() * 8);
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            store_le<std::uint64_t>(out + 8 * i, std::bit_cast<std::uint64_t>(values[i]));
        }
    }
}

}  // namespace

std::vector<std::uint8_t> qxr_detail::f64_le_bytes(std::span<const double> values) {
    std::vector<std::uint8_t> out(values.size() * 8);
    put_f64s(out.data(), values);
    return out;
}

std::size_t ValEnc::width() const {
    switch (kind) {
        case Kind::U8:
            return 1;
        case Kind::U16:
            return 2;
        case Kind::U32:
            return 4;
        case Kind::F32:
            return 4;
        case Kind::F64:
            return 8;
    }
    return 8;
}

// Tries integer codes first and falls back to floats at the first test that fails: finite values,
// a step found in the sample, a bounded span, then a check of every value. That last pass is
// needed because the sample may have missed a smaller step.
ValEnc choose_value_encoding(std::span<const double> values) {
    const std::size_t n = values.size();
    if (n == 0) return ValEnc{ValEnc::Kind::F32};

    double min = values[0];
    double max = values[0];
    bool finite = true;
    for (double v : values) {
        finite &= std::isfinite(v);
        min = std::min(min, v);
        max = std::max(max, v);
    }
    if (!finite) return float_choice(values);
    // A constant channel has no step to divide by. With scale 1 and offset min each code is 0 and
    // decodes to min.
    if (min == max) return ValEnc{ValEnc::Kind::U8, 1.0, min};

    // The quantum: the smallest step between neighbours of a sorted sample.
    const std::size_t stride = std::max<std::size_t>(1, n / kSampleTarget);
    std::vector<double> sample;
    sample.reserve(n / stride + 1);
    for (std::size_t i = 0; i < n; i += stride) sample.push_back(values[i]);
    std::sort(sample.begin(), sample.end());
    // Infinity stands for no step found: it remains when the sampled values are all equal although
    // the full set is not, as with one spike between samples.
    double q = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < sample.size(); ++i) {
        const double d = sample[i] - sample[i - 1];
        if (d > 0 && d < q) q = d;
    }
    if (!std::isfinite(q)) return float_choice(values);

    const double span = (max - min) / q;
    if (!(span <= kMaxSpan)) return float_choice(values);

    // Near 1.7e9 the relative tolerance alone would accept an error of 1.7; with a step of 0.5
    // this bound lowers it to 5e-7.
    const double quantum_tolerance = q * kQuantumTolerance;
    double kmax = 0;
    for (double v : values) {
        // For 0, 2 and 5 the step is 2: the value 5 gives x = 2.5, code 3 and a rebuilt 6, so the
        // channel goes to floats. For 0, 2 and 6 the codes are 0, 1 and 3.
        const double k = code_of(v, min, q);
        const double err = std::fabs(min + q * k - v);
        if (err > kRelTolerance * std::fabs(v) + kAbsTolerance || err > quantum_tolerance) {
            return float_choice(values);
        }
        kmax = std::max(kmax, k);
    }
    if (kmax < 256) return ValEnc{ValEnc::Kind::U8, q, min};
    if (kmax < 65536) return ValEnc{ValEnc::Kind::U16, q, min};
    return ValEnc{ValEnc::Kind::U32, q, min};
}

// Cuts the times greedily into runs whose steps match the run's first step. 0, 1, 2, 10, 11 gives
// (0, 1, 3) and (10, 1, 2); a lone last sample becomes a run with dt 0 and n 1.
TimeEnc segment_time_axis(std::span<const double> times) {
    const std::size_t n = times.size();
    TimeEnc out{TimeEnc::Kind::Segments, {}};
    std::size_t i = 0;
    while (i < n) {
        TimeSegment run{times[i], 0.0, 1};
        if (i + 1 < n) {
            run.dt = times[i + 1] - times[i];
            run.n = 2;
            const double tolerance = std::fabs(run.dt) * 1e-9 + 1e-12;
            std::size_t j = i + 2;
            // A comparison with NaN fails and ends the run.
            while (j < n && run.n < kMaxCount &&
                   std::fabs((times[j] - times[j - 1]) - run.dt) <= tolerance) {
                ++run.n;
                ++j;
            }
        }
        // A run that cannot be written as finite numbers would make the file unreadable: such a
        // time base is stored in full.
        const double last = run.t0 + run.dt * static_cast<double>(run.n - 1);
        if (!std::isfinite(run.t0) || !std::isfinite(run.dt) || !std::isfinite(last)) {
            return TimeEnc{TimeEnc::Kind::Array, {}};
        }
        out.segments.push_back(run);
        i += run.n;
    }
    // Runs are kept when they average at least 5 samples: two runs over 10 samples give 40 > 40,
    // which is false, and stay; over 9 samples they give 40 > 36 and the times are stored in full.
    // No samples leaves an empty run list.
    if (20 * static_cast<std::uint64_t>(out.segments.size()) > 4 * static_cast<std::uint64_t>(n)) {
        return TimeEnc{TimeEnc::Kind::Array, {}};
    }
    return out;
}

std::vector<double> rebuild_time_axis(std::span<const TimeSegment> segments) {
    std::uint64_t total = 0;
    for (const TimeSegment& s : segments) total += s.n;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(total));
    advise_huge_pages(out.data(), static_cast<std::size_t>(total) * sizeof(double));
    for (const TimeSegment& s : segments) {
        // Each time is computed from t0, so rounding does not build up from sample to sample along
        // a run.
        const auto at = [&s](std::size_t j) { return s.t0 + s.dt * static_cast<double>(j); };
        append_generated(out, at, 0, s.n);
    }
    return out;
}

ChanMeta qxr_detail::entry_of(const Channel& channel, std::span<const double> values,
                              std::optional<std::span<const double>> time) {
    // Cut first, so that n and the encoding describe the same values; n would otherwise wrap in
    // its 32-bit cast.
    if (values.size() > kMaxCount) values = values.first(static_cast<std::size_t>(kMaxCount));
    ChanMeta m;
    m.name = channel.name;
    m.is_virtual = channel.computed;
    m.cal = channel.cal;
    m.filter = channel.filter;
    m.formula = channel.formula;
    m.n = static_cast<std::uint32_t>(values.size());
    m.enc = choose_value_encoding(values);
    m.time = time ? segment_time_axis(*time) : TimeEnc{TimeEnc::Kind::Shared, {}};
    return m;
}

// Runs add nothing here, as they are written in the metadata. An Array entry needs the same `time`
// that entry_of was given.
std::size_t qxr_detail::blob_bytes(const ChanMeta& m, std::optional<std::span<const double>> time) {
    const std::size_t value_bytes = std::size_t{m.n} * m.enc.width();
    return m.time.kind == TimeEnc::Kind::Array ? value_bytes + time->size() * 8 : value_bytes;
}

void qxr_detail::write_blob(const ChanMeta& m, std::span<const double> values,
                            std::optional<std::span<const double>> time, std::uint8_t* p) {
    // The span must hold at least m.n values; a longer one is cut to the entry's count.
    values = values.first(m.n);
    const std::size_t value_bytes = values.size() * m.enc.width();
    const bool times_in_blob = m.time.kind == TimeEnc::Kind::Array;
    switch (m.enc.kind) {
        case ValEnc::Kind::U8:
            put_codes<std::uint8_t>(p, values, m.enc.offset, m.enc.scale);
            break;
        case ValEnc::Kind::U16:
            put_codes<std::uint16_t>(p, values, m.enc.offset, m.enc.scale);
            break;
        case ValEnc::Kind::U32:
            put_codes<std::uint32_t>(p, values, m.enc.offset, m.enc.scale);
            break;
        case ValEnc::Kind::F32:
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Finite values are exact in binary32 here; NaN and infinities keep their kind.
                store_le<std::uint32_t>(
                    p + 4 * i, std::bit_cast<std::uint32_t>(static_cast<float>(values[i])));
            }
            break;
        case ValEnc::Kind::F64:
            put_f64s(p, values);
            break;
    }
    // Times follow the last value with no padding: three U16 values take 6 bytes and the times
    // start at byte 6.
    if (times_in_blob) put_f64s(p + value_bytes, *time);
}

std::vector<std::uint8_t> qxr_detail::blob_of(const ChanMeta& m, std::span<const double> values,
                                              std::optional<std::span<const double>> time) {
    std::vector<std::uint8_t> blob(blob_bytes(m, time));
    write_blob(m, values, time, blob.data());
    return blob;
}

void qxr_detail::put_f64_le(std::span<const double> values, std::uint8_t* out) {
    put_f64s(out, values);
}

EncodedChannel encode_channel(const Channel& channel) {
    std::optional<std::span<const double>> time;
    if (channel.time) time = channel.time->span();
    EncodedChannel out;
    // The entry comes first because its encoding sets both the size and the bytes of the blob.
    out.meta = entry_of(channel, channel.values, time);
    out.blob = blob_of(out.meta, channel.values, time);
    return out;
}

Result<DecodedChannel> decode_channel(const ChanMeta& meta, Bytes blob, bool build_runs) {
    const std::size_t w = meta.enc.width();
    const std::uint64_t value_bytes = static_cast<std::uint64_t>(meta.n) * w;
    // This test comes before the subtraction below, which is unsigned and would wrap on a shorter
    // blob.
    if (blob.size() < value_bytes) return truncated_values_error();

    DecodedChannel out;
    // Own times whose count cannot match are refused before anything is built from them.
    if (meta.time.kind == TimeEnc::Kind::Segments) {
        std::uint64_t total = 0;
        for (const TimeSegment& s : meta.time.segments) total += s.n;
        if (total != meta.n) return misaligned_error(meta.name);
    } else if (meta.time.kind == TimeEnc::Kind::Array) {
        // Three U16 values in a 30-byte blob leave 24 bytes, which are 3 times.
        if ((blob.size() - value_bytes) / 8 != meta.n) return misaligned_error(meta.name);
    }

    const std::size_t n = meta.n;
    const std::uint8_t* p = blob.data();
    switch (meta.enc.kind) {
        case ValEnc::Kind::U8:
            out.values = get_codes<std::uint8_t>(p, n, meta.enc.scale, meta.enc.offset);
            break;
        case ValEnc::Kind::U16:
            out.values = get_codes<std::uint16_t>(p, n, meta.enc.scale, meta.enc.offset);
            break;
        case ValEnc::Kind::U32:
            out.values = get_codes<std::uint32_t>(p, n, meta.enc.scale, meta.enc.offset);
            break;
        case ValEnc::Kind::F32:
            out.values = generate(n, [p](std::size_t i) {
                return static_cast<double>(std::bit_cast<float>(load_le<std::uint32_t>(p + 4 * i)));
            });
            break;
        case ValEnc::Kind::F64:
            out.values = decode_f64_le(blob.first(static_cast<std::size_t>(value_bytes)));
            break;
    }
    switch (meta.time.kind) {
        case TimeEnc::Kind::Shared:
            break;
        case TimeEnc::Kind::Segments:
            // Without build_runs the runs are not expanded into out.time, even though the channel
            // has its own times; the caller still has them in meta.
            if (build_runs) out.time = rebuild_time_axis(meta.time.segments);
            break;
        case TimeEnc::Kind::Array:
            out.time = decode_f64_le(blob.subspan(static_cast<std::size_t>(value_bytes)));
            break;
    }
    return out;
}
