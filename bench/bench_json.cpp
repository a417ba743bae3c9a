// Speed of the JSON layer on a ~5 MB telemetry metadata document built in memory: parsing (in
// text order and sorted), writing (compact and pretty) and reading records from the text. The
// document is also left in /tmp/bench_json_5mb.json to compare with other readers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace {

// Deterministic numbers for the document.
class Lcg {
  public:
    // The product wraps modulo 2^64, which is defined for unsigned types. The shift keeps the
    // upper 31 bits, so results lie in 0 to 2147483647; the low bits of such a generator repeat
    // after short periods.
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 33;
    }
    // The remainder is at most 1000000006, so the fraction stays below 1. With lo = 60 and hi =
    // 120, a remainder of 500000003 gives about 90.
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() % 1000000007) / 1000000007.0;
    }

  private:
    // A fixed seed makes every run measure the same document. An added or removed draw changes all
    // values drawn after it.
    std::uint64_t state_ = 0x5DEECE66Dull;
};

// A session's metadata: channels with calibrations and encodings, lap times, a GPS track.
json::Value make_tree() {
    Lcg rng;
    // Both tables have 8 entries and share the index i % 8, so a name and its unit belong
    // together: entry 2 is Brake Pressure in bar.
    static const char* kUnits[] = {"km/h", "rpm", "bar", "degC", "g", "%", "V", "deg"};
    static const char* kNames[] = {"Speed",     "Engine RPM", "Brake Pressure", "Oil Temp",
                                   "Lat Accel", "Throttle",   "Battery",        "Steering Angle"};
    json::Array channels;
    for (int i = 0; i < 3000; ++i) {
        // The same member is a plain string or an object with one key: i = 3 gives "F32", i = 4 a
        // U16 object and i = 5 a U8 object.
        json::Value enc =
            (i % 3 == 0) ? json::Value("F32")
                         : json::object({{i % 3 == 1 ? "U16" : "U8",
                                          json::object({{"scale", rng.uniform(1e-4, 0.1)},
                                                        {"offset", rng.uniform(-100, 100)}})}});
        json::Array segments;
        // Two rows of three numbers; the middle one is a step from 0.01 to 0.10.
        for (int s = 0; s < 2; ++s) {
            segments.push_back(
                json::Array{json::Value(rng.uniform(0, 3600)),
                            json::Value(0.01 * static_cast<double>(1 + rng.next() % 10)),
                            json::Value(static_cast<int>(rng.next() % 400000))});
        }
        // The divisors vary the shape of the members from one channel to the next. Channel 0 is
        // virtual with a formula and has objects for cal, filter and time; channel 1 has null for
        // cal and formula, and plain strings for filter and time. is_virtual and formula both test
        // i % 17, so they agree.
        channels.push_back(json::object({
            {"name", std::string(kNames[i % 8]) + " " + std::to_string(i)},
            {"is_virtual", i % 17 == 0},
            {"cal", i % 2 ? json::Value()
                          : json::object({{"scale", rng.uniform(0.5, 2)},
                                          {"offset", rng.uniform(-1, 1)},
                                          {"unit", kUnits[i % 8]}})},
            {"filter", i % 5 ? json::Value("None")
                             : json::object({{"LowPass", json::object({{"cutoff_hz", 5.0}})}})},
            {"formula", i % 17 ? json::Value() : json::Value("[Speed] * 3.6 / max(1, [RPM])")},
            {"n", static_cast<int>(rng.next() % 2000000)},
            {"enc", std::move(enc)},
            {"time",
             i % 4 ? json::Value("Shared") : json::object({{"Segments", std::move(segments)}})},
        }));
    }
    json::Array laps;
    // The values grow with i only on average, since each has its own random factor; they aren't
    // sorted.
    for (int i = 0; i < 2000; ++i) laps.push_back(rng.uniform(60, 120) * (i + 1));
    json::Array track;
    // BM_ReadRecords checks for this count of 38000, so change both together.
    for (int i = 0; i < 38000; ++i) {
        track.push_back(json::object({
            {"t", 0.1 * i},
            {"lat", rng.uniform(45.60, 45.63)},
            {"lon", rng.uniform(9.27, 9.30)},
            {"speed_kmh", rng.uniform(0, 330)},
            {"sats", static_cast<int>(rng.next() % 20)},
            {"fix", i % 50 ? "3D" : "2D"},
        }));
    }
    // The quotes inside source must be escaped in the text, so writing and parsing meet escapes
    // too.
    return json::object({
        {"format", 1},
        {"app_version", "0311"},
        {"source", "Logger import: session 2026-12-21 Monza, car 7, \"long run\""},
        {"epoch_utc", 1797854400.125},
        {"channels", std::move(channels)},
        {"laps", json::object({{"manual", std::move(laps)}})},
        {"track", std::move(track)},
    });
}

const std::string& document() {
    // Runs once, on the first call, which the benchmarks make before their loops. The temporary
    // stream closes at the end of its statement. If the file can't be opened, the write does
    // nothing and the benchmarks go on with the text in memory.
    static const std::string text = [] {
        std::string t = json::write(make_tree());
        std::ofstream("/tmp/bench_json_5mb.json", std::ios::binary) << t;
        return t;
    }();
    return text;
}

const json::Value& tree() {
    // Parsed back from the text, so the writers work on a tree as the parser builds it. Both
    // writing benchmarks share it, and the parse falls outside their timed loops.
    static const json::Value v = *json::parse(document());
    return v;
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // The tree is destroyed at the end of each pass, so the time includes freeing it.
        auto v = json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ParseSortedRefusingDuplicates(benchmark::State& state) {
    const std::string& text = document();
    json::ParseOptions opt;
    opt.sort_keys = true;
    // Within each object of this document the keys differ, so this measures the cost of the check
    // and not of a refusal.
    opt.duplicates = json::Duplicates::Refuse;
    for (auto _ : state) {
        auto v = json::parse(text, opt);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSortedRefusingDuplicates)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
    const json::Value& v = tree();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = json::write(v);
        // Counts the text produced, so the rate is per byte of output.
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
    const json::Value& v = tree();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = json::write(v, json::Style::Pretty);
        // Indented text is longer than compact text for the same tree, so compare the times with
        // BM_WriteCompact rather than the bytes per second.
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

// Records read from the text: parse plus the field tables.
struct Fix {
    double t = 0;
    double lat = 0;
    double lon = 0;
    double speed_kmh = 0;
    std::uint32_t sats = 0;
    std::string fix;
};
Result<void> read_value(const json::Value& v, Fix& out, const json::Reader& r) {
    // Static, so the table is built once and not for each of the 38000 fixes. Each entry ties a
    // JSON key to the member it fills. The function shares its namespace with Fix, which lets
    // argument-dependent lookup find it from the json templates.
    static const json::Field<Fix> fields[] = {
        json::field("t", &Fix::t),       json::field("lat", &Fix::lat),
        json::field("lon", &Fix::lon),   json::field("speed_kmh", &Fix::speed_kmh),
        json::field("sats", &Fix::sats), json::field("fix", &Fix::fix),
    };
    return json::read_record(v, out, "struct Fix", fields, r);
}
struct Doc {
    // Holds four of the document's seven top-level members; app_version, channels and laps have no
    // field here.
    std::uint32_t format = 0;
    std::string source;
    std::optional<double> epoch_utc;
    std::vector<Fix> track;
};
Result<void> read_value(const json::Value& v, Doc& out, const json::Reader& r) {
    static const json::Field<Doc> fields[] = {
        json::field("format", &Doc::format),
        json::field("source", &Doc::source),
        json::field("epoch_utc", &Doc::epoch_utc),
        json::field("track", &Doc::track),
    };
    return json::read_record(v, out, "struct Doc", fields, r);
}

void BM_ReadRecords(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto doc = json::from_text<Doc>(text);
        // The size is looked at only after a successful read. It catches a result that is
        // incomplete and would otherwise show up as a good time.
        if (!doc || doc->track.size() != 38000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(doc);
    }
    // Based on the whole text, including the members Doc doesn't keep, so the rate compares
    // directly with BM_Parse.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace
