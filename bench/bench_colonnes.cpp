// Import of large column files: a generated CSV of 100 numeric columns (a time column and 99
// channels, about 200 MB) in the two common dialects, "," with "." and ";" with ",". Reports the
// throughput and the peak memory of one import per cell.
// Environment: OSTRALE_BENCH_MB (size of each file, default 200), OSTRALE_BENCH_DIR (where the
// files are written and kept; default a private temporary folder, files removed at exit).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/files.hpp"
#include "bench_support.hpp"
#include "csv_cells.hpp"
#include "formats/import_colonnes.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 100;

struct BenchFile {
    fs::path path;
    std::size_t bytes = 0;
    std::size_t rows = 0;
};

std::size_t target_bytes() {
    const char* mb = std::getenv("OSTRALE_BENCH_MB");
    const long v = mb ? std::atol(mb) : 200;
    return static_cast<std::size_t>(v > 0 ? v : 200) * 1'000'000;
}

// Removes the generated files at exit unless the folder was chosen by the user.
struct Cleanup {
    std::vector<fs::path> files;
    ~Cleanup() {
        std::error_code ec;
        for (const auto& f : files) fs::remove(f, ec);
    }
};
Cleanup cleanup;

// Values of the kinds a logger writes: a time in seconds at 100 Hz, then channels of varied
// magnitude and precision.
BenchFile generate(char sep, char mark, const char* name) {
    fs::path dir;
    bool keep = false;
    if (const char* d = std::getenv("OSTRALE_BENCH_DIR")) {
        dir = d;
        keep = true;
    } else {
        auto tmp = private_temp_dir();
        if (!tmp) {
            std::fprintf(stderr, "%s\n", tmp.error().c_str());
            std::exit(1);
        }
        dir = *tmp;
    }
    BenchFile f;
    f.path = dir / name;
    const std::size_t want = target_bytes();
    std::error_code ec;
    if (keep && fs::exists(f.path, ec)) {
        f.bytes = fs::file_size(f.path);
        std::ifstream in(f.path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) ++f.rows;
        f.rows -= 2;
        return f;
    }
    if (!keep) cleanup.files.push_back(f.path);
    std::FILE* out = std::fopen(f.path.c_str(), "wb");
    if (!out) {
        std::perror(f.path.c_str());
        std::exit(1);
    }
    std::string line = "Time";
    for (int c = 1; c < kColumns; ++c) line += sep + std::string("ch") + std::to_string(c);
    line += "\ns";
    for (int c = 1; c < kColumns; ++c) line += sep + std::string(c % 3 == 0 ? "bar" : "km/h");
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    f.bytes = line.size();
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    while (f.bytes < want) {
        line.clear();
        append_time_cell(line, f.rows);
        for (int c = 1; c < kColumns; ++c) append_channel_cell(line, sep, c, rng, true);
        line += '\n';
        if (mark == ',') {
            for (char& ch : line) {
                if (ch == '.') ch = ',';
            }
        }
        std::fwrite(line.data(), 1, line.size(), out);
        f.bytes += line.size();
        ++f.rows;
    }
    std::fclose(out);
    return f;
}

void run_import(benchmark::State& state, const BenchFile& f, const ReglagesColonnes& want) {
    std::size_t rows = 0;
    double peak_bytes = 0;
    double rss_before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool reset = bench_support::reset_peak_memory();
        rss_before = bench_support::status_bytes("VmRSS:");
        state.ResumeTiming();
        auto s = import_column_file_with(f.path, std::nullopt);
        state.PauseTiming();
        if (!s) {
            state.SkipWithError(s.error().c_str());
            return;
        }
        rows = s->time.size();
        if (reset) peak_bytes = bench_support::status_bytes("VmHWM:") - rss_before;
        benchmark::DoNotOptimize(s->channels.data());
        s = Failure{};  // free before the next round
        state.ResumeTiming();
    }
    auto lines = read_text_file(f.path, kGuessLines);
    if (!lines || guess_column_settings(*lines) != want) {
        state.SkipWithError("wrong settings guessed");
        return;
    }
    const double cells = static_cast<double>(rows) * kColumns;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["file_MB"] = static_cast<double>(f.bytes) / 1e6;
    if (peak_bytes > 0) {
        state.counters["peak_MB"] = peak_bytes / 1e6;
        state.counters["peak_B_per_cell"] = peak_bytes / cells;
    }
}

void BM_ImportCommaPoint(benchmark::State& state) {
    static const BenchFile f = generate(',', '.', "bench_colonnes_virgule_point.csv");
    run_import(
        state, f,
        ReglagesColonnes{Separateur::Virgule, Decimale::Point, 0, 1, 2, 0, NatureTemps::Secondes});
}

void BM_ImportSemicolonComma(benchmark::State& state) {
    static const BenchFile f = generate(';', ',', "bench_colonnes_pointvirgule_virgule.csv");
    run_import(state, f,
               ReglagesColonnes{Separateur::PointVirgule, Decimale::Virgule, 0, 1, 2, 0,
                                NatureTemps::Secondes});
}

// The settings guess alone, from the first 300 lines.
void BM_GuessSettings(benchmark::State& state) {
    static const BenchFile f = generate(';', ',', "bench_colonnes_pointvirgule_virgule.csv");
    auto lines = read_text_file(f.path, kGuessLines);
    for (auto _ : state) benchmark::DoNotOptimize(guess_column_settings(*lines));
}

}  // namespace

// The import runs on all processors: its throughput is over wall time.
BENCHMARK(BM_ImportCommaPoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportSemicolonComma)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GuessSettings)->Unit(benchmark::kMillisecond);
