// Reading a 30 MB OpenF1 car-data answer (about 160,000 samples in the service's own form) into
// records, and the JSON tree alone for comparison. The text is also left in the private
// temporary folder as bench_f1_car_data.json, to time other readers on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "f1/f1.hpp"

namespace {

// 30u << 20 is 31,457,280 bytes. The text ends slightly above it, because the size is tested
// before each record is added.
constexpr std::size_t kTargetBytes = 30u << 20;

// Samples at about 3.7 Hz with realistic values, members in the service's order.
std::string make_answer() {
    std::string out;
    // The spare 4096 bytes hold the last record's overshoot and the closing bracket, so the string
    // never reallocates while it grows.
    out.reserve(kTargetBytes + 4096);
    out += '[';
    std::uint64_t state = 0x9161;
    // The state wraps modulo 2^64 and the shift keeps its top 31 bits, so a result is never
    // negative once cast. The low bits of such a generator repeat quickly and are dropped.
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    long long micros = 0;
    char buf[320];
    for (std::size_t i = 0; out.size() < kTargetBytes; ++i) {
        // Each gap is 230,000 to 309,999 µs, about 0.27 s on average, so the times strictly
        // increase.
        micros += 230000 + static_cast<long long>(next() % 80000);
        const long long s = micros / 1000000;
        const int speed = static_cast<int>(next() % 340);
        const int rpm = 4000 + static_cast<int>(next() % 8500);
        const int n = std::snprintf(
            buf, sizeof buf,
            "%s{\"meeting_key\":1219,\"session_key\":9161,\"driver_number\":1,"
            "\"date\":\"2023-09-17T%02lld:%02lld:%02lld.%06lld+00:00\",\"rpm\":%d,\"speed\":%d,"
            "\"n_gear\":%d,\"throttle\":%d,\"brake\":%d,\"drs\":%d}",
            i == 0 ? "" : ",", 12 + s / 3600, (s / 60) % 60, s % 60, micros % 1000000, rpm, speed,
            static_cast<int>(next() % 9), static_cast<int>(next() % 101), next() % 7 == 0 ? 100 : 0,
            next() % 5 == 0 ? 12 : 8);
        // snprintf returns the untruncated length, so n is valid here only while a record fits in
        // buf. A longer format needs a larger buffer.
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += ']';
    return out;
}

const std::string& answer() {
    // Built once, on the first call. Both benchmarks call this before their timed loop, so neither
    // generation nor the file write is measured.
    static const std::string text = [] {
        std::string t = make_answer();
        // The copy on disk is optional: a failure here leaves the benchmarks running from memory.
        if (auto dir = private_temp_dir()) {
            (void)replace_file(*dir / "bench_f1_car_data.json", std::string_view(t));
        }
        return t;
    }();
    return text;
}

void BM_ParseCarData(benchmark::State& state) {
    const std::string& text = answer();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    std::size_t rows = 0;
    for (auto _ : state) {
        // The records are freed at the end of each iteration, so the time includes their
        // destruction.
        auto r = parse_rows<CarData>(bytes);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        rows = r->size();
        benchmark::DoNotOptimize(r->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // The count from the last parse, not a sum over iterations.
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ParseCarData)->Unit(benchmark::kMillisecond);

void BM_JsonTreeOnly(benchmark::State& state) {
    const std::string& text = answer();
    for (auto _ : state) {
        auto tree = json::parse(text);
        benchmark::DoNotOptimize(tree.has_value());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonTreeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
