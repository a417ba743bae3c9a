// Load and save at the scale of a long recording, against the cost of reading the same bytes:
// a generated 412 MB MoTeC .ld (240 channels at 10 Hz to 1 kHz, i16/i32/f32, 137 M samples)
// opened through the front door, that session saved as QXR and read back, and a generated 200 MB
// CSV (a time column and 100 number columns) imported. Each step is timed `rounds` times (best
// kept) next to one read() of the same file into fresh memory, and the program prints one JSON
// object with the times and the ratios.
//
//   bench_load_save [--rounds N] [--dir DIR] [--csv-mb MB] [--csv-only]
//
// The files go into DIR (default: a private temporary folder) and are removed at exit. With
// --csv-only the .ld and QXR steps are left out.
#include <fcntl.h>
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
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "bench_support.hpp"
#include "csv_cells.hpp"
#include "generated_ld.hpp"
#include "importers.hpp"
#include "qxr.hpp"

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

// The wall time of the best of `rounds` runs of f() (which returns false on failure; -1 then),
// and the processor time of that run, all threads counted. `after` runs after each timed run
// (freeing what f made is not timed).
struct Timing {
    double wall = -1;
    double cpu = 0;
};
template <class F, class G>
Timing best_of(int rounds, F&& f, G&& after) {
    Timing best{1e300, 0};
    for (int i = 0; i < rounds; ++i) {
        const double c0 = cpu_seconds();
        const auto t0 = Clock::now();
        const bool ok = f();
        const double wall = seconds_since(t0);
        const double cpu = cpu_seconds() - c0;
        after();
        if (!ok) return {};
        if (wall < best.wall) best = {wall, cpu};
    }
    return best;
}
template <class F>
Timing best_of(int rounds, F&& f) {
    return best_of(rounds, std::forward<F>(f), [] {});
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

    double ld_read = -1, qxr_bytes = 0;
    std::uint64_t samples = 0;
    Timing ld_open, qxr_write, qxr_read;
    if (!csv_only) {
        // .ld: the front door against one read() of the file (both from the page cache).
        time_plain_read(ld);
        ld_read = best_of(rounds, [&] { return time_plain_read(ld) >= 0; }).wall;
        Result<SessionData> session = Failure{};
        ld_open = best_of(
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
        qxr_write = best_of(rounds, [&] {
            auto w = write_qxr(qxr, *session, std::nullopt, {}, std::nullopt, std::nullopt);
            if (!w) std::fprintf(stderr, "%s\n", w.error().c_str());
            return static_cast<bool>(w);
        });
        Result<QxrContents> back = Failure{};
        qxr_read = best_of(
            rounds, [&] { return static_cast<bool>(back = read_qxr(qxr)); },
            [&] { back = Failure{}; });
        qxr_bytes = static_cast<double>(fs::file_size(qxr, ec));
        session = Failure{};
    }

    // CSV: the front door against one read() of the file.
    time_plain_read(csv);
    const double csv_read = best_of(rounds, [&] { return time_plain_read(csv) >= 0; }).wall;
    std::size_t csv_rows = 0;
    Result<SessionData> imported = Failure{};
    const Timing csv_import = best_of(
        rounds,
        [&] {
            imported = import_by_extension(csv);
            if (imported) csv_rows = imported->time.size();
            return static_cast<bool>(imported);
        },
        [&] { imported = Failure{}; });
    const double raw_bytes = static_cast<double>(samples) * 16.0;
    const auto ld_bytes = csv_only ? 0.0 : static_cast<double>(fs::file_size(ld, ec));
    const auto csv_bytes = static_cast<double>(fs::file_size(csv, ec));

    const json::Value out = json::object({
        {"cores", json::Value(static_cast<long long>(std::thread::hardware_concurrency()))},
        {"load_average_before", json::Value(load_before)},
        {"load_average_after", json::Value(load_average())},
        {"rounds", json::Value(static_cast<long long>(rounds))},
        {"ld", json::object({
                   {"file_MB", num(ld_bytes / 1e6)},
                   {"samples", json::Value(static_cast<unsigned long long>(samples))},
                   {"read_s", num(ld_read)},
                   {"open_s", num(ld_open.wall)},
                   {"open_cpu_s", num(ld_open.cpu)},
                   {"open_over_read", num(ld_open.wall / ld_read)},
               })},
        {"qxr", json::object({
                    {"raw_MB", num(raw_bytes / 1e6)},
                    {"file_MB", num(qxr_bytes / 1e6)},
                    {"write_s", num(qxr_write.wall)},
                    {"write_cpu_s", num(qxr_write.cpu)},
                    {"read_s", num(qxr_read.wall)},
                    {"read_cpu_s", num(qxr_read.cpu)},
                    {"write_raw_MB_per_s", num(raw_bytes / 1e6 / qxr_write.wall)},
                    {"read_raw_MB_per_s", num(raw_bytes / 1e6 / qxr_read.wall)},
                    {"write_over_read", num(qxr_write.wall / qxr_read.wall)},
                    {"write_over_ld_open", num(qxr_write.wall / ld_open.wall)},
                })},
        {"csv", json::object({
                    {"file_MB", num(csv_bytes / 1e6)},
                    {"rows", json::Value(static_cast<unsigned long long>(csv_rows))},
                    {"read_s", num(csv_read)},
                    {"import_s", num(csv_import.wall)},
                    {"import_cpu_s", num(csv_import.cpu)},
                    {"import_MB_per_s", num(csv_bytes / 1e6 / csv_import.wall)},
                    {"read_MB_per_s", num(csv_bytes / 1e6 / csv_read)},
                })},
    });
    std::cout << json::write(out) << "\n";
    return 0;
}
