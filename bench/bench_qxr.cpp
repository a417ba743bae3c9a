// QXR writer and reader on a large session: 200 channels of 1 million samples each at mixed rates
// (1 kHz on the common time base, 10 to 500 Hz on own time bases, a few jittered), with ramps,
// quantised sensor noise, step signals, raw and binary32 values and missing samples. Throughput is
// given in MB/s of the session's raw binary64 data (values and time bases); the file size against
// that raw size; blob compression at 1 to all processors; and gzip -6 / gzip -d over the same raw
// bytes as a yardstick. The processor time of a run (every thread) is given beside its wall time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/files.hpp"
#include "qxr/qxr.hpp"

// POSIX leaves the declaration of environ to the program; run_timed hands it to the child so that
// gzip starts with this process's environment.
extern char** environ;

namespace {

// In binary64 the values alone take 200 × 1,000,000 × 8 bytes = 1.6 GB, held in memory for the
// whole run, so raising either constant raises the memory needed in step.
constexpr std::size_t kChannels = 200;
constexpr std::size_t kSamples = 1'000'000;
// Decimal megabytes, not 2^20 bytes.
constexpr double kMB = 1e6;

// Rounds to the nearest multiple of res, halves away from zero: 4.01234 at 0.001 becomes 4012
// steps, then 4.012. The product is again a binary64, so a step need not equal its decimal
// literal: three steps of 0.1 give 0.30000000000000004.
double quantise(double v, double res) { return std::round(v / res) * res; }

// One channel's values, of kind k (a realistic mix over the 200 channels).
std::vector<double> make_values(std::size_t k, std::size_t n, double rate, std::mt19937_64& rng) {
    // The distribution is local, so the values depend on nothing but the arguments and the state
    // in which the caller's generator arrives.
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> v(n);
    const double dt = 1.0 / rate;
    // Twenty channels fall to each kind. The parity of k also picks the time base in big_session,
    // so even kinds always run at 1 kHz on the common base and odd kinds at one of the slower
    // rates.
    switch (k % 10) {
        case 0:  // lap distance: a ramp, reset every 90 s, at 0.01 m
            for (std::size_t i = 0; i < n; ++i) {
                // The ramp climbs at 55 per second to just under 4950, then falls back to 0; at 1
                // kHz that is one reset per 90,000 samples, eleven in a channel.
                v[i] = quantise(std::fmod(static_cast<double>(i) * dt, 90.0) * 55.0, 0.01);
            }
            break;
        case 1:  // pressure at 0.001 bar: slow wave and noise
            for (std::size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) * dt;
                // Adding k shifts the phase, so channels of the same kind do not repeat one wave.
                v[i] = quantise(4.0 + 2.0 * std::sin(t * 0.7 + k) + 0.02 * noise(rng), 0.001);
            }
            break;
        case 2:  // gear: steps between 1 and 6
        {
            double g = 3;
            for (std::size_t i = 0; i < n; ++i) {
                // One sample in rate × 4 draws a new gear, on average every 4 s whatever the rate
                // (1 in 4000 at 1 kHz). One draw in six picks the gear already engaged and makes
                // no step. The modulus must not be 0, so rate has to be at least 0.25.
                if (rng() % static_cast<std::uint64_t>(rate * 4) == 0)
                    g = 1 + static_cast<double>(rng() % 6);
                v[i] = g;
            }
            break;
        }
        case 3:  // engine speed at 1 rpm
            for (std::size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) * dt;
                v[i] = std::round(8000 + 3500 * std::sin(t * 0.31 + k) + 40 * noise(rng));
            }
            break;
        case 4:  // temperature at 0.1 °C
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = quantise(
                    85 + 10 * std::sin(static_cast<double>(i) * dt * 0.01) + 0.3 * noise(rng), 0.1);
            }
            break;
        case 5:  // a filtered signal kept at full precision
        {
            double y = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // A first-order low-pass: each sample moves y by 5 % of its distance to fresh
                // noise, which settles at a spread of about 0.16. Without rounding, the low
                // mantissa bits stay as good as random, the hard case for compression.
                y += 0.05 * (noise(rng) - y);
                v[i] = y;
            }
            break;
        }
        case 6:  // a binary32 sensor (acceleration in g)
            for (std::size_t i = 0; i < n; ++i) {
                // The trip through float leaves the low 29 mantissa bits zero, so each value can
                // be stored as binary32 without loss.
                v[i] = static_cast<double>(static_cast<float>(
                    1.2 * std::sin(static_cast<double>(i) * dt * 1.3) + 0.05 * noise(rng)));
            }
            break;
        case 7:  // flags: 0 or 1, changing rarely
        {
            double f = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // The same scheme as the gear, with a mean of 20 s between changes; here every hit
                // does change the value.
                if (rng() % static_cast<std::uint64_t>(rate * 20) == 0) f = 1 - f;
                v[i] = f;
            }
            break;
        }
        case 8:  // speed at 0.01 km/h with dropouts (NaN)
            for (std::size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) * dt;
                // One block of 5000 samples in 40 is missing: samples 35,000 to 39,999, then
                // 235,000 to 239,999 and so on, five gaps or 2.5 % of the channel.
                v[i] = (i / 5000) % 40 == 7
                           ? std::nan("")
                           : quantise(150 + 120 * std::sin(t * 0.2 + k) + 0.5 * noise(rng), 0.01);
            }
            break;
        default:  // steering angle at 0.1 degree
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = quantise(90 * std::sin(static_cast<double>(i) * dt * 0.9 + k) + noise(rng),
                                0.1);
            }
            break;
    }
    return v;
}

struct BigSession {
    SessionData session;
    std::uint64_t raw_bytes = 0;  // every binary64 the session holds
};

// Built once, on the first call, and shared read-only by the benchmarks. They fetch it ahead of
// their timed loops, so the generation does not count in their times.
const BigSession& big_session() {
    static const BigSession big = [] {
        BigSession b;
        SessionData& s = b.session;
        s.source = "bench";
        s.epoch_utc = 1.7e9;
        std::vector<double> common(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) common[i] = static_cast<double>(i) * 0.001;
        s.time = std::move(common);
        s.channels.resize(kChannels);
        const double rates[] = {500, 200, 100, 50, 20, 10};
        std::vector<std::thread> workers;
        // hardware_concurrency may return 0 when the number is unknown; at least one worker must
        // run or the channels would stay empty.
        const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
        for (std::size_t w = 0; w < threads; ++w) {
            workers.emplace_back([&, w] {
                // Worker w takes channels w, w + threads, w + 2 × threads and so on. No channel
                // has two writers and the vector already has its final size, so no lock is needed.
                for (std::size_t k = w; k < kChannels; k += threads) {
                    // The seed comes from the channel, not the worker, so the session is the same
                    // on a machine with any number of processors.
                    std::mt19937_64 rng(1000 + k);
                    Channel& c = s.channels[k];
                    c.name = "ch" + std::to_string(k);
                    double rate = 1000;
                    if (k % 2 == 1) {  // half the channels on own time bases
                        // Channel 1 gets 500 Hz, 3 gets 200 Hz, 11 gets 10 Hz, and 13 starts again
                        // at 500 Hz. The sample count stays the same, so the slow channels last
                        // longer: 100,000 s at 10 Hz against 1000 s on the common base.
                        rate = rates[(k / 2) % 6];
                        std::vector<double> t(kSamples);
                        // Ten channels: 1, 21, up to 181. The shift of at most 0.2 ms either way
                        // is small against the shortest period of 2 ms, so neighbouring stamps
                        // stay at least about 1.6 ms apart and the times keep ascending.
                        const bool jitter = k % 20 == 1;  // GPS-like: jittered stamps
                        std::uniform_real_distribution<double> j(-2e-4, 2e-4);
                        for (std::size_t i = 0; i < kSamples; ++i) {
                            // a pause in the recording half-way
                            const double gap = i >= kSamples / 2 ? 7.25 : 0.0;
                            // From sample 500,000 on, every stamp is 7.25 s later, so even a
                            // channel without jitter is two evenly spaced runs and not one.
                            t[i] = static_cast<double>(i) / rate + gap + (jitter ? j(rng) : 0.0);
                        }
                        c.time = std::move(t);
                    }
                    c.values = make_values(k, kSamples, rate, rng);
                    if (k % 7 == 0) c.cal = ChannelCal{0.1, 0, "bar"};
                }
            });
        }
        // The sum below reads what the workers write, and they hold references to locals of this
        // lambda, so all must have ended first.
        for (auto& t : workers) t.join();
        // 8 MB for the common base, 1.6 GB of values and 0.8 GB for the 100 own time bases: 2.408
        // GB in all.
        b.raw_bytes = s.time.size() * 8;
        for (const Channel& c : s.channels) {
            b.raw_bytes += c.values.size() * 8 + (c.time ? c.time->size() * 8 : 0);
        }
        return b;
    }();
    return big;
}

// A folder of this run's files, removed at exit.
std::filesystem::path bench_dir() {
    struct Folder {
        std::filesystem::path path;
        ~Folder() {
            // The error_code overload reports a failure without throwing; an exception leaving a
            // destructor would end the program.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    // The path is chosen once per process, and the process id keeps two runs at the same time out
    // of each other's folder.
    static const Folder dir{[] {
        auto d = private_temp_dir();
        const auto base = d ? *d : std::filesystem::temp_directory_path();
        return base / ("bench_qxr_" + std::to_string(::getpid()));
    }()};
    std::filesystem::create_directories(dir.path);
    return dir.path;
}

// The processor time of the whole process so far (every thread), seconds.
double process_cpu_s() {
    // RUSAGE_SELF includes threads that have already ended, so short-lived workers count; child
    // processes such as gzip do not.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The processor time of one run, every worker counted, beside its wall time (the "Time" column).
void set_processor_time(benchmark::State& state, double cpu_s) {
    // Divided by the wall time this gives the mean number of busy processors: 40 s beside a wall
    // time of 5 s means eight.
    state.counters["cpu_all_s"] = cpu_s / static_cast<double>(state.iterations());
}

void set_rates(benchmark::State& state, std::uint64_t raw) {
    // The base is the raw session size, not the file size, so writing, reading and encoding can be
    // compared directly. The product passes 32 bits with the first iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw));
    state.counters["raw_MB"] = static_cast<double>(raw) / kMB;
}

void BM_QxrBuildImage(benchmark::State& state) {
    const BigSession& big = big_session();
    std::size_t size = 0;
    const double cpu0 = process_cpu_s();
    for (auto _ : state) {
        // The image lives inside the loop body, so releasing it counts in the time as well.
        auto image = build_qxr_image(big.session, std::nullopt, {}, std::nullopt, std::nullopt);
        if (!image) state.SkipWithError(image.error().c_str());
        size = image->size();
        benchmark::DoNotOptimize(image->data());
    }
    set_processor_time(state, process_cpu_s() - cpu0);
    set_rates(state, big.raw_bytes);
    state.counters["file_MB"] = static_cast<double>(size) / kMB;
    state.counters["file/raw"] = static_cast<double>(size) / static_cast<double>(big.raw_bytes);
}
// UseRealTime bases the rates on wall time; by default the library takes the calling thread's
// processor time, which leaves out work done on other threads.
BENCHMARK(BM_QxrBuildImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_QxrWriteFile(benchmark::State& state) {
    const BigSession& big = big_session();
    const auto path = bench_dir() / "big.qxr";
    const double cpu0 = process_cpu_s();
    for (auto _ : state) {
        // Every iteration writes to the same path, and the last file stays there for the read
        // benchmarks registered below.
        auto done = write_qxr(path, big.session, std::nullopt, {}, std::nullopt, std::nullopt);
        if (!done) state.SkipWithError(done.error().c_str());
    }
    set_processor_time(state, process_cpu_s() - cpu0);
    set_rates(state, big.raw_bytes);
}
BENCHMARK(BM_QxrWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_QxrReadFile(benchmark::State& state) {
    const BigSession& big = big_session();
    const auto path = bench_dir() / "big.qxr";
    // With a benchmark filter the write benchmark may not have run, so the file is made here,
    // before either clock starts.
    if (!std::filesystem::exists(path)) {
        (void)write_qxr(path, big.session, std::nullopt, {}, std::nullopt, std::nullopt);
    }
    const double cpu0 = process_cpu_s();
    for (auto _ : state) {
        auto read = read_qxr(path);
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read->session.channels.data());
    }
    set_processor_time(state, process_cpu_s() - cpu0);
    set_rates(state, big.raw_bytes);
}
BENCHMARK(BM_QxrReadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_QxrReadHead(benchmark::State& state) {
    const auto path = bench_dir() / "big.qxr";
    for (auto _ : state) {
        auto head = read_qxr_head(path);
        if (!head) state.SkipWithError(head.error().c_str());
        benchmark::DoNotOptimize(head->first_utc);
    }
}
BENCHMARK(BM_QxrReadHead)->Unit(benchmark::kMicrosecond);

// The channel encodings alone, one channel after the other as the writer does them.
void BM_QxrEncodeChannels(benchmark::State& state) {
    const BigSession& big = big_session();
    for (auto _ : state) {
        for (const Channel& c : big.session.channels) {
            // Each encoded channel is released before the next one is made, so one blob at a time
            // is in memory.
            EncodedChannel e = encode_channel(c);
            benchmark::DoNotOptimize(e.blob.data());
        }
    }
    set_rates(state, big.raw_bytes);
}
BENCHMARK(BM_QxrEncodeChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Blob compression alone, by number of workers.
void BM_QxrCompressBlobs(benchmark::State& state) {
    // The function runs once per worker count; the static keeps the encoding to the first of these
    // runs, and every count gets identical input.
    static const std::vector<std::vector<std::uint8_t>> blobs = [] {
        std::vector<std::vector<std::uint8_t>> out;
        for (const Channel& c : big_session().session.channels)
            out.push_back(encode_channel(c).blob);
        return out;
    }();
    std::uint64_t in_bytes = 0;
    // The rate here refers to the encoded blobs, not to the raw session, so it does not compare
    // directly with the MB/s of the other benchmarks.
    for (const auto& b : blobs) in_bytes += b.size();
    for (auto _ : state) {
        state.PauseTiming();
        // The call consumes its input, so each iteration needs a fresh copy; the pause keeps that
        // copying out of the time.
        std::vector<std::vector<std::uint8_t>> copy = blobs;
        state.ResumeTiming();
        auto packed =
            compress_blobs_parallel(std::move(copy), 6, static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in_bytes));
    state.counters["blob_MB"] = static_cast<double>(in_bytes) / kMB;
}
BENCHMARK(BM_QxrCompressBlobs)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// gzip over the same raw binary64 bytes, as a yardstick.
double run_timed(const std::vector<std::string>& args, const std::filesystem::path& out) {
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the call. The cast is there because the spawn
    // interface takes char* although it leaves the strings unchanged.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 1 is the child's standard output, where gzip -c writes; a file left from an
    // earlier call is truncated.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The span runs from before the spawn until the child has been waited for, so process start
    // and gzip's own file access are included.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    // The exit status has a meaning only after a normal exit, so that is tested first; a child
    // ended by a signal also gives -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GzipYardstick(benchmark::State& state) {
    const BigSession& big = big_session();
    const auto dir = bench_dir();
    const auto raw = dir / "raw.f64";
    {
        // Writes exactly the doubles counted in raw_bytes, so the ratios share one base. The block
        // closes the stream, and so flushes it, before gzip opens the file.
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        const SessionData& s = big.session;
        out.write(reinterpret_cast<const char*>(s.time.data()),
                  static_cast<std::streamsize>(s.time.size() * 8));
        for (const Channel& c : s.channels) {
            out.write(reinterpret_cast<const char*>(c.values.data()),
                      static_cast<std::streamsize>(c.values.size() * 8));
            if (c.time) {
                out.write(reinterpret_cast<const char*>(c.time->data()),
                          static_cast<std::streamsize>(c.time->size() * 8));
            }
        }
    }
    double zip_s = 0, unzip_s = 0;
    for (auto _ : state) {
        zip_s = run_timed({"gzip", "-6", "-c", raw.string()}, dir / "raw.f64.gz");
        // Unpacks the file the line above has just made; the output is discarded, so no disk write
        // is in this time.
        unzip_s = run_timed({"gzip", "-d", "-c", (dir / "raw.f64.gz").string()}, "/dev/null");
        if (zip_s < 0 || unzip_s < 0) state.SkipWithError("gzip failed");
        // The work happens in child processes, so the time is set by hand as the sum of both
        // directions; the counters below give each direction separately.
        state.SetIterationTime(zip_s + unzip_s);
    }
    const double raw_mb = static_cast<double>(big.raw_bytes) / kMB;
    state.counters["gzip_MB/s"] = raw_mb / zip_s;
    state.counters["gunzip_MB/s"] = raw_mb / unzip_s;
    state.counters["gz/raw"] = static_cast<double>(std::filesystem::file_size(dir / "raw.f64.gz")) /
                               static_cast<double>(big.raw_bytes);
    // Removed right away and not at exit, because the raw file alone takes about 2.4 GB; the
    // packed size has been read by now.
    std::filesystem::remove(raw);
    std::filesystem::remove(dir / "raw.f64.gz");
}
BENCHMARK(BM_GzipYardstick)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
