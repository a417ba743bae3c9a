// Throughput of the MoTeC .ld and PDS readers on generated ~500 MB recordings of 200 channels at
// mixed rates (1 Hz to 1 kHz) and sample types, next to a memcpy of the same number of bytes.
// The files are written once into the private temporary folder at start and removed at exit.
// bytes_per_second counts the file's bytes; "samples/s" the decoded samples.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/numbers.hpp"
#include "generated_ld.hpp"
#include "formats/motec.hpp"
#include "formats/pds.hpp"

namespace {

// Index entries in make_pds hold sample offsets in 32 bits, so larger values here must still keep
// the PDS file below 4 GiB.
constexpr int kChannels = 200;
// Each rate divides 10,000,000 evenly, so make_pds can store the period as a whole number: 1000 Hz
// gives 10,000, while 3 Hz would be cut to 3,333,333.
constexpr std::uint32_t kRates[] = {1, 5, 10, 20, 50, 100, 200, 500, 1000};
constexpr std::uint32_t kSeconds = 4000;  // ~67 minutes: about 500 MB of samples

using bench_ld::kind_of;
using bench_ld::Out;
std::uint32_t rate_of(int k) { return bench_ld::rate_of(kRates, k); }

std::vector<std::uint8_t> make_ld() { return bench_ld::make_ld(kChannels, kRates, kSeconds); }

// Lays the file out as header, channel table, block index, calibration XML and samples. Offsets
// are worked out from the sizes of the earlier parts before those are written, so order and sizes
// must match the arithmetic.
std::vector<std::uint8_t> make_pds() {
    // Blocks of 10 s per channel, written time-major as a logger would; one calibration record
    // per channel.
    constexpr std::uint32_t block_s = 10;
    // Must divide without remainder (4000 / 10 = 400), or the samples written would fall short of
    // `total` and of the count in Files.
    constexpr std::uint32_t blocks_per_channel = kSeconds / block_s;
    const std::uint64_t index_entries = std::uint64_t{kChannels} * blocks_per_channel;
    Out o;
    o.b.assign(144 + 32 * 4, 0);
    o.at32(0, 1);
    const std::uint16_t date[] = {2021, 6, 0, 5, 10, 20, 30, 0};
    // Low byte first: 2021 is 0x07E5, so E5 lands in byte 24 and 07 in byte 25.
    for (int i = 0; i < 8; ++i) o.b[24 + 2 * i] = date[i] & 0xFF, o.b[25 + 2 * i] = date[i] >> 8;
    const std::uint64_t names_at = o.b.size();
    const std::uint64_t index_at = names_at + 304 * kChannels;
    // Fills the first 24 bytes of a 32-byte directory slot and leaves the other 8 zero. The slot
    // must already exist in o.b, since memcpy does not grow it.
    auto dir = [&](int slot, std::uint32_t sub, std::uint64_t count, std::uint64_t off) {
        Out d;
        d.u32(1), d.u32(sub), d.u64(count), d.u64(off);
        std::memcpy(o.b.data() + 144 + 32 * slot, d.b.data(), d.b.size());
    };
    dir(0, 3, kChannels, names_at);
    dir(1, 1, index_entries, index_at);
    for (int k = 0; k < kChannels; ++k) {
        Out e;
        e.b.assign(304, 0);
        const std::string name = rfmt("Channel {}", k);
        // Two bytes per character with the high one left zero, which is UTF-16LE for these ASCII
        // names. The longest, "Channel 199", ends at byte 29, far below the code at 208.
        for (std::size_t i = 0; i < name.size(); ++i) e.b[8 + 2 * i] = name[i];
        const int kind = kind_of(k);
        e.b[208] = kind == 0 ? 2 : (kind == 1 ? 4 : 6);  // Int16, Int32, Single (code + 1)
        o.b.insert(o.b.end(), e.b.begin(), e.b.end());
    }
    const std::uint64_t index_bytes = 16 + 64 * index_entries;
    std::string xml;
    // Even channels get a record of the form raw * 0.1 + k, so a raw 50 on Channel 10 becomes 15.
    // No directory slot points at this text.
    for (int k = 0; k < kChannels; k += 2) {
        xml += rfmt(
            "<PcodeRecord name=\"Channel {}\" dataType=\"Int16\"><mathNode xsi:type=\"BinaryNode\" "
            "mathOperator=\"plus\"><mathNode xsi:type=\"BinaryNode\" mathOperator=\"mult\">"
            "<mathNode xsi:type=\"ChannelNode\"/><mathNode xsi:type=\"ConstNode\" value=\"0.1\"/>"
            "</mathNode><mathNode xsi:type=\"ConstNode\" value=\"{}\"/></mathNode></PcodeRecord>\n",
            k, k);
    }
    const std::uint64_t data_at = index_at + index_bytes + xml.size();
    std::uint64_t total = data_at;
    for (int k = 0; k < kChannels; ++k)
        total += std::uint64_t{rate_of(k)} * kSeconds * (kind_of(k) ? 4 : 2);
    // Reserving the full size up front spares repeated reallocation and copying of hundreds of
    // megabytes as samples are appended.
    o.b.reserve(total);
    // Makes zeroed room for the index, whose entries are filled in later. It has to come before
    // the XML is appended, or the XML would land at index_at.
    o.b.resize(index_at + index_bytes, 0);
    o.b.insert(o.b.end(), xml.begin(), xml.end());
    // Tracks where the next block's samples will be appended, so it must advance by exactly the
    // bytes append_samples adds: 2 per sample for kind 0, otherwise 4.
    std::uint64_t data = data_at;
    std::size_t entry = index_at + 16;
    for (std::uint32_t blk = 0; blk < blocks_per_channel; ++blk) {
        for (int k = 0; k < kChannels; ++k) {
            const std::uint32_t n = rate_of(k) * block_s;
            const std::uint32_t period = 10'000'000 / rate_of(k);
            const int kind = kind_of(k);
            Out e;
            // Block start in the same 10,000,000-per-second ticks as the period, plus a constant
            // offset shared by all channels: block 3 starts at 300,012,345.
            e.u64(std::uint64_t{blk} * block_s * 10'000'000 + 12345);
            e.u32(period), e.u32(n);
            // Each resize pads with zeros up to the next field's fixed place: the data offset at
            // byte 40, the channel number at 52, the end at 64.
            e.b.resize(40, 0);
            e.u32(static_cast<std::uint32_t>(data));
            e.b.resize(52, 0);
            e.u32(k);
            e.b.resize(64, 0);
            std::memcpy(o.b.data() + entry, e.b.data(), 64);
            entry += 64;
            bench_ld::append_samples(o, kind, n);
            data += std::uint64_t{n} * (kind ? 4 : 2);
        }
    }
    return o.b;
}

struct Generated {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
    std::uint64_t samples = 0;
};

void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The folder and the two files, made on first use and removed at exit.
struct Files {
    std::filesystem::path dir;
    Generated ld, pds;
    Files() {
        auto tmp = private_temp_dir();
        dir = (tmp ? *tmp : std::filesystem::temp_directory_path()) / "bench_motec_pds";
        std::filesystem::create_directories(dir);
        ld.path = dir / "generated.ld";
        ld.bytes = make_ld();
        write(ld.path, ld.bytes);
        pds.path = dir / "generated.pds";
        pds.bytes = make_pds();
        write(pds.path, pds.bytes);
        // Both files hold the same channels, rates and duration, so one count serves for both.
        for (int k = 0; k < kChannels; ++k) ld.samples += std::uint64_t{rate_of(k)} * kSeconds;
        pds.samples = ld.samples;
    }
    ~Files() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The first call builds both recordings, even when a filter selects a single benchmark. Callers
// fetch the reference before their timing loop, so generation is not measured.
Files& files() {
    static Files f;
    return f;
}

// `read` must return a Result<SessionData>. The result is kept in `last` until the next iteration,
// so that its destruction falls into the paused stretch.
template <class Read>
void run_reader(benchmark::State& state, const Generated& g, Read read) {
    std::optional<Result<SessionData>> last;
    for (auto _ : state) {
        state.PauseTiming();
        last.reset();  // freeing the previous result is not timed
        state.ResumeTiming();
        last.emplace(read());
        if (!last->has_value()) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(last->error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.bytes.size()));
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(g.samples) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(g.bytes.size()) / 1e6;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& src = files().ld.bytes;
    // Filling with 1 touches every page beforehand, so the loop measures the copy without
    // first-touch page faults.
    std::vector<std::uint8_t> dst(src.size(), 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// The same copy into memory not touched before, as a reader's fresh result vectors are.
void BM_MemcpyFresh(benchmark::State& state) {
    const auto& src = files().ld.bytes;
    for (auto _ : state) {
        // Plain new[] leaves the bytes uninitialised; std::make_unique would zero them and touch
        // the pages before the copy does.
        std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[src.size()]);
        std::memcpy(dst.get(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
        state.PauseTiming();
        dst.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_MotecFromMemory(benchmark::State& state) {
    const Generated& g = files().ld;
    run_reader(state, g, [&] { return read_motec_ld(Bytes(g.bytes), "generated.ld"); });
}
void BM_MotecFromFile(benchmark::State& state) {
    const Generated& g = files().ld;
    run_reader(state, g, [&] { return read_motec_ld(g.path); });
}
void BM_PdsFromMemory(benchmark::State& state) {
    const Generated& g = files().pds;
    run_reader(state, g, [&] { return read_pds(Bytes(g.bytes), "generated.pds"); });
}
void BM_PdsFromFile(benchmark::State& state) {
    const Generated& g = files().pds;
    run_reader(state, g, [&] { return read_pds(g.path); });
}
// Times the calibration search by itself over the whole file's bytes, to show its share of a PDS
// load.
void BM_PdsCalibrationScan(benchmark::State& state) {
    const Generated& g = files().pds;
    for (auto _ : state) benchmark::DoNotOptimize(build_pds_calibration_map(Bytes(g.bytes)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.bytes.size()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MotecFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MotecFromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PdsFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PdsFromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PdsCalibrationScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
