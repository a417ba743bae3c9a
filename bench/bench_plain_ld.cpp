// The yardstick of the .ld load: a plain single-threaded reader that reads the whole file, walks
// the channel records and turns every sample into a 64-bit float with its own time stamp
// (i / rate), as a straightforward script would. Compare its time with bench_open's load_wall_s
// on the same file.
//
//   bench_plain_ld --write FILE   writes the generated recording (240 channels at 10 Hz to 1 kHz,
//                                 i16/i32/f32, about 137 M samples, 412 MB) and exits
//   bench_plain_ld [FILE] [benchmark flags]
//                                 times the plain reader on FILE, else on the generated
//                                 recording written into a temporary folder and removed at exit
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "generated_ld.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 240;
constexpr std::uint32_t kRates[] = {10, 20, 50, 100, 200, 500, 1000};
constexpr std::uint32_t kSeconds = 2150;

fs::path g_file;

template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct PlainChannel {
    std::vector<double> time, values;
};

// The reader itself: no checks beyond staying inside the file.
std::vector<PlainChannel> read_plain(const fs::path& path, std::uint64_t& samples) {
    std::vector<std::uint8_t> file(fs::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    const std::size_t got = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    file.resize(got);
    std::vector<PlainChannel> out;
    samples = 0;
    std::uint32_t at = load<std::uint32_t>(file.data() + 8);
    while (at != 0 && at + 124 <= file.size()) {
        const std::uint8_t* r = file.data() + at;
        const auto data = load<std::uint32_t>(r + 8);
        const auto n = load<std::uint32_t>(r + 12);
        const auto size = load<std::uint16_t>(r + 20);
        const auto type = load<std::uint16_t>(r + 18);
        const auto rate = load<std::uint16_t>(r + 22);
        const double shift = load<std::int16_t>(r + 24), mul = load<std::int16_t>(r + 26);
        const double div = load<std::int16_t>(r + 28), exp10 = load<std::int16_t>(r + 30);
        const double factor = std::pow(10.0, -exp10) / div;
        if (std::uint64_t{data} + std::uint64_t{n} * size > file.size() || rate == 0) break;
        PlainChannel c;
        c.time.resize(n);
        c.values.resize(n);
        const std::uint8_t* p = file.data() + data;
        for (std::uint32_t i = 0; i < n; ++i) {
            double raw;
            if (size == 2)
                raw = load<std::int16_t>(p + 2 * i);
            else if (type == 7)
                raw = load<float>(p + 4 * i);
            else
                raw = load<std::int32_t>(p + 4 * i);
            c.values[i] = (raw * factor + shift) * mul;
            c.time[i] = static_cast<double>(i) / rate;
        }
        samples += n;
        out.push_back(std::move(c));
        at = load<std::uint32_t>(r + 4);
    }
    return out;
}

void BM_PlainLdRead(benchmark::State& state) {
    std::uint64_t samples = 0;
    for (auto _ : state) {
        auto channels = read_plain(g_file, samples);
        benchmark::DoNotOptimize(channels.data());
        state.PauseTiming();
        channels = {};  // freeing is not timed
        state.ResumeTiming();
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(g_file)) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(g_file)));
}
BENCHMARK(BM_PlainLdRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

bool write_generated(const fs::path& path) {
    const auto bytes = bench_ld::make_ld(kChannels, kRates, kSeconds);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_generated(argv[2]) ? 0 : 1;
    fs::path made_dir;
    if (argc >= 2 && argv[1][0] != '-') {
        g_file = argv[1];
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    } else {
        std::string tmpl = (fs::temp_directory_path() / "bench_plain_ld_XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return 1;
        made_dir = tmpl;
        g_file = made_dir / "generated.ld";
        if (!write_generated(g_file)) return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!made_dir.empty()) {
        std::error_code ec;
        fs::remove_all(made_dir, ec);
    }
    return 0;
}
