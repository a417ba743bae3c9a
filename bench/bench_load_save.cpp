// Load and save at the scale of a long recording, against the cost of reading the same bytes:
// a generated 412 MB MoTeC .ld (240 channels at 10 Hz to 1 kHz, i16/i32/f32, 137 M samples)
// opened through the front door, that session saved as QXR and read back, and a generated 200 MB
// CSV (a time column and 100 number columns) imported. Each step runs `rounds` times next to one
// read() of the same file into fresh memory, taken the same way. The headline figure of a step
// is its first round, cold as a user opening a file meets it (freed memory is given back to the
// system before it, so it inherits no memory an earlier step touched); the best of the other
// rounds is given beside it. The save is set against its floor: the processor time of
// compressing the same blobs on all workers, divided by the workers, plus the time of writing
// the compressed bytes. The program prints one JSON object with the times and the ratios.
//
//   bench_load_save [--rounds N] [--dir DIR] [--csv-mb MB] [--csv-only]
//
// The files go into DIR (default: a private temporary folder) and are removed at exit. With
// --csv-only the .ld and QXR steps are left out.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/jobs.hpp"
#include "base/json.hpp"
#include "bench_support.hpp"
#include "csv_cells.hpp"
#include "generated_ld.hpp"
#include "formats/importers.hpp"
#include "qxr/qxr.hpp"
#include "qxr/internal.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kLdChannels = 240;
constexpr std::uint32_t kLdRates[] = {10, 20, 50, 100, 200, 500, 1000};
constexpr std::uint32_t kLdSeconds = 2150;
constexpr int kCsvColumns = 100;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A time column at 100 Hz and number columns of the kinds a logger writes.
bool write_csv(const fs::path& path, std::size_t want) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::string line = "Time";
    for (int c = 1; c <= kCsvColumns; ++c) line += ",ch" + std::to_string(c);
    line += '\n';
    std::size_t bytes = 0;
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    for (std::size_t row = 0; bytes < want; ++row) {
        std::fwrite(line.data(), 1, line.size(), out);
        bytes += line.size();
        line.clear();
        append_time_cell(line, row);
        for (int c = 1; c <= kCsvColumns; ++c) append_channel_cell(line, ',', c, rng, false);
        line += '\n';
    }
    return std::fclose(out) == 0;
}

// One read() of the whole file into memory allocated for it and not touched before.
double time_plain_read(const fs::path& path) {
    const auto t0 = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[size]);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf.get() + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const double s = seconds_since(t0);
    return got == size ? s : -1;
}

double cpu_seconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One run's wall time and processor time (all threads); wall -1 when it failed or did not run.
struct Timing {
    double wall = -1;
    double cpu = 0;
};
// The first of `rounds` runs of f() (which returns false on failure), and the best of the others.
// Freed memory goes back to the system before the first run, so that it starts cold. `after`
// runs after each timed run (freeing what f made is not timed).
struct Rounds {
    Timing first;
    Timing best;  // of rounds 2 … N; wall -1 with one round
};
template <class F, class G>
Rounds time_rounds(int rounds, F&& f, G&& after) {
    Rounds out;
    malloc_trim(0);
    for (int i = 0; i < rounds; ++i) {
        const double c0 = cpu_seconds();
        const auto t0 = Clock::now();
        const bool ok = f();
        const double wall = seconds_since(t0);
        const double cpu = cpu_seconds() - c0;
        after();
        if (!ok) return {};
        if (i == 0) {
            out.first = {wall, cpu};
        } else if (out.best.wall < 0 || wall < out.best.wall) {
            out.best = {wall, cpu};
        }
    }
    return out;
}
template <class F>
Rounds time_rounds(int rounds, F&& f) {
    return time_rounds(rounds, std::forward<F>(f), [] {});
}

std::uint64_t session_samples(const SessionData& s) {
    std::uint64_t n = 0;
    for (const Channel& c : s.channels) n += c.values.size();
    return n;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

json::Value num(double v) { return json::Value(v); }
// A time, null when it was not taken.
json::Value secs(double v) { return v < 0 ? json::Value(nullptr) : json::Value(v); }
// a / b, null unless both were taken.
json::Value ratio(double a, double b) {
    return a < 0 || b <= 0 ? json::Value(nullptr) : json::Value(a / b);
}
// MB/s of `mb` in `s`, null when not taken.
json::Value rate(double mb, double s) {
    return s <= 0 ? json::Value(nullptr) : json::Value(mb / s);
}

// The floor of a save: the blobs of the session compressed on all workers, each taking the
// largest blob left (their processor time and wall time), and the time of writing the compressed
// file's bytes through a temporary file, as the save does.
struct SaveFloor {
    double compress_cpu = -1;
    double compress_wall = -1;
    double write = -1;
};
SaveFloor save_floor(const SessionData& session, const fs::path& saved, const fs::path& copy) {
    SaveFloor out;
    {
        std::vector<std::vector<std::uint8_t>> blobs;
        if (segment_time_axis(session.time).kind == TimeEnc::Kind::Array)
            blobs.push_back(qxr_detail::f64_le_bytes(session.time));
        for (const Channel& c : session.channels) blobs.push_back(encode_channel(c).blob);
        std::vector<std::size_t> order(blobs.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return blobs[a].size() > blobs[b].size();
        });
        std::vector<std::vector<std::uint8_t>> packed(blobs.size());
        malloc_trim(0);
        const double c0 = cpu_seconds();
        const auto t0 = Clock::now();
        parallel_queue(order.size(), [&](std::size_t j) {
            packed[order[j]] = qxr_detail::deflate_zlib(blobs[order[j]], 6);
        });
        out.compress_wall = seconds_since(t0);
        out.compress_cpu = cpu_seconds() - c0;
    }
    auto bytes = qxr_detail::read_whole_file(saved);
    if (!bytes) return out;
    const auto t0 = Clock::now();
    if (replace_file(copy, std::span<const std::uint8_t>(*bytes))) out.write = seconds_since(t0);
    std::error_code ec;
    fs::remove(copy, ec);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::size_t csv_mb = 200;
    bool csv_only = false;
    fs::path dir_arg;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dir" && i + 1 < argc) {
            dir_arg = argv[++i];
        } else if (a == "--csv-only") {
            csv_only = true;
        } else if (a == "--csv-mb" && i + 1 < argc) {
            csv_mb = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fputs(
                "usage: bench_load_save [--rounds N] [--dir DIR] [--csv-mb MB] [--csv-only]\n",
                stderr);
            return 2;
        }
    }
    bench_support::Scratch scratch("bench_load_save_");
    fs::path dir =
        dir_arg.empty() ? scratch.dir : dir_arg / ("bench_load_save_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (dir.empty() || ec) {
        std::fputs("no scratch folder\n", stderr);
        return 1;
    }
    struct Remove {
        fs::path dir;
        ~Remove() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } remove{dir_arg.empty() ? fs::path() : dir};

    const fs::path ld = dir / "generated.ld", qxr = dir / "generated.qxr",
                   csv = dir / "generated.csv";
    if ((!csv_only && !write_bytes(ld, bench_ld::make_ld(kLdChannels, kLdRates, kLdSeconds))) ||
        !write_csv(csv, csv_mb * 1'000'000)) {
        std::fputs("cannot write the generated files\n", stderr);
        return 1;
    }
    const std::string load_before = load_average();

    double qxr_bytes = 0;
    std::uint64_t samples = 0;
    Rounds ld_read, ld_open, qxr_write, qxr_read;
    SaveFloor floor;
    const auto workers = static_cast<double>(worker_count(std::numeric_limits<std::size_t>::max()));
    if (!csv_only) {
        // .ld: the front door against one read() of the file (both from the page cache, where the
        // file was just written).
        ld_read = time_rounds(rounds, [&] { return time_plain_read(ld) >= 0; });
        Result<SessionData> session = Failure{};
        ld_open = time_rounds(
            rounds,
            [&] {
                session = import_by_extension(ld);
                if (!session) std::fprintf(stderr, "%s\n", session.error().c_str());
                if (session) samples = session_samples(*session);
                return static_cast<bool>(session);
            },
            [&] { session = Failure{}; });
        session = import_by_extension(ld);
        if (!session) return 1;

        // QXR: raw data is a binary64 value and a binary64 time per sample.
        qxr_write = time_rounds(rounds, [&] {
            auto w = write_qxr(qxr, *session, std::nullopt, {}, std::nullopt, std::nullopt);
            if (!w) std::fprintf(stderr, "%s\n", w.error().c_str());
            return static_cast<bool>(w);
        });
        floor = save_floor(*session, qxr, dir / "copy.qxr");
        session = Failure{};
        Result<QxrContents> back = Failure{};
        qxr_read = time_rounds(
            rounds, [&] { return static_cast<bool>(back = read_qxr(qxr)); },
            [&] { back = Failure{}; });
        qxr_bytes = static_cast<double>(fs::file_size(qxr, ec));
    }

    // CSV: the front door against one read() of the file; the peak memory of the first import.
    const Rounds csv_read = time_rounds(rounds, [&] { return time_plain_read(csv) >= 0; });
    std::size_t csv_rows = 0;
    double csv_peak = -1;
    int csv_round = 0;
    Result<SessionData> imported = Failure{};
    const Rounds csv_import = time_rounds(
        rounds,
        [&] {
            const bool reset = csv_round++ == 0 && bench_support::reset_peak_memory();
            const double before = bench_support::status_bytes("VmRSS:");
            imported = import_by_extension(csv);
            if (reset) csv_peak = bench_support::status_bytes("VmHWM:") - before;
            if (imported) csv_rows = imported->time.size();
            return static_cast<bool>(imported);
        },
        [&] { imported = Failure{}; });
    const double raw_mb = static_cast<double>(samples) * 16.0 / 1e6;
    const auto ld_mb = csv_only ? 0.0 : static_cast<double>(fs::file_size(ld, ec)) / 1e6;
    const auto csv_mb_real = static_cast<double>(fs::file_size(csv, ec)) / 1e6;
    const double csv_cells = static_cast<double>(csv_rows) * (kCsvColumns + 1);
    // The floor of the save: compression's processor time spread over the workers, then the
    // compressed bytes written.
    const double save_floor_s =
        floor.compress_cpu < 0 || floor.write < 0 ? -1 : floor.compress_cpu / workers + floor.write;
    // The same with the wall time the compression took on all workers in this run: on a machine
    // others load, the workers do not get a processor each.
    const double busy_floor_s =
        floor.compress_wall < 0 || floor.write < 0 ? -1 : floor.compress_wall + floor.write;

    const json::Value out = json::object({
        {"cores", json::Value(static_cast<long long>(std::thread::hardware_concurrency()))},
        {"load_average_before", json::Value(load_before)},
        {"load_average_after", json::Value(load_average())},
        {"rounds", json::Value(static_cast<long long>(rounds))},
        {"note", json::Value("*_s: first round (cold); *_best_s: best of rounds 2..N")},
        {"ld", json::object({
                   {"file_MB", num(ld_mb)},
                   {"samples", json::Value(static_cast<unsigned long long>(samples))},
                   {"read_s", secs(ld_read.first.wall)},
                   {"read_best_s", secs(ld_read.best.wall)},
                   {"open_s", secs(ld_open.first.wall)},
                   {"open_best_s", secs(ld_open.best.wall)},
                   {"open_cpu_s", secs(ld_open.first.cpu)},
                   {"open_over_read", ratio(ld_open.first.wall, ld_read.first.wall)},
                   {"open_over_read_best", ratio(ld_open.best.wall, ld_read.best.wall)},
               })},
        {"qxr",
         json::object({
             {"raw_MB", num(raw_mb)},
             {"file_MB", num(qxr_bytes / 1e6)},
             {"write_s", secs(qxr_write.first.wall)},
             {"write_best_s", secs(qxr_write.best.wall)},
             {"write_cpu_s", secs(qxr_write.first.cpu)},
             {"compress_cpu_s", secs(floor.compress_cpu)},
             {"compress_wall_s", secs(floor.compress_wall)},
             {"workers", num(workers)},
             {"write_compressed_s", secs(floor.write)},
             {"save_floor_s", secs(save_floor_s)},
             {"write_over_floor", ratio(qxr_write.first.wall, save_floor_s)},
             {"write_best_over_floor", ratio(qxr_write.best.wall, save_floor_s)},
             {"write_over_compress_wall_and_write", ratio(qxr_write.first.wall, busy_floor_s)},
             {"read_s", secs(qxr_read.first.wall)},
             {"read_best_s", secs(qxr_read.best.wall)},
             {"read_cpu_s", secs(qxr_read.first.cpu)},
             {"write_raw_MB_per_s", rate(raw_mb, qxr_write.first.wall)},
             {"write_best_raw_MB_per_s", rate(raw_mb, qxr_write.best.wall)},
             {"read_raw_MB_per_s", rate(raw_mb, qxr_read.first.wall)},
             {"read_best_raw_MB_per_s", rate(raw_mb, qxr_read.best.wall)},
             {"read_over_write_speed", ratio(qxr_write.first.wall, qxr_read.first.wall)},
             {"write_over_ld_open", ratio(qxr_write.first.wall, ld_open.first.wall)},
         })},
        {"csv", json::object({
                    {"file_MB", num(csv_mb_real)},
                    {"rows", json::Value(static_cast<unsigned long long>(csv_rows))},
                    {"read_s", secs(csv_read.first.wall)},
                    {"read_best_s", secs(csv_read.best.wall)},
                    {"import_s", secs(csv_import.first.wall)},
                    {"import_best_s", secs(csv_import.best.wall)},
                    {"import_cpu_s", secs(csv_import.first.cpu)},
                    {"import_MB_per_s", rate(csv_mb_real, csv_import.first.wall)},
                    {"import_best_MB_per_s", rate(csv_mb_real, csv_import.best.wall)},
                    {"read_MB_per_s", rate(csv_mb_real, csv_read.first.wall)},
                    {"read_best_MB_per_s", rate(csv_mb_real, csv_read.best.wall)},
                    {"import_peak_B_per_cell", csv_peak < 0 || csv_cells <= 0
                                                   ? json::Value(nullptr)
                                                   : json::Value(csv_peak / csv_cells)},
                })},
    });
    std::cout << json::write(out) << "\n";
    return 0;
}
