// The correction's save into a QXR file of about 100 MB: the in-place rewrite of its gps_rtk_*
// channels and its correction_gnss entry (every other blob copied as it is, the result flushed to
// disk and renamed over the file), as the interface thread does it, next to a plain copy of the
// same file flushed to disk (fsync). `ratio` is the rewrite's time over the copy's, both measured
// in the same iteration; `rewrite_s` and `copy_s` are their means.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "bench_support.hpp"
#include "qxr/qxr.hpp"

namespace fs = std::filesystem;

namespace {

struct Fixture {
    bench_support::Scratch scratch{"bench_qxr_rewrite_"};
    fs::path original, work, copy;
    std::vector<Channel> rtk;
    std::uint64_t bytes = 0;

    Fixture() {
        original = scratch.dir / "original.qxr";
        work = scratch.dir / "run.qxr";
        copy = scratch.dir / "copy.qxr";
        // Sixteen channels of 800 000 noisy values: the blobs barely compress, so the file is
        // about 100 MB.
        SessionData s;
        const std::size_t n = 800'000;
        s.time.resize(n);
        for (std::size_t i = 0; i < n; ++i) s.time[i] = static_cast<double>(i) * 0.01;
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (int k = 0; k < 16; ++k) {
            Channel c;
            c.name = "ch" + std::to_string(k);
            c.values.resize(n);
            for (double& v : c.values) v = noise(rng);
            s.channels.push_back(std::move(c));
        }
        if (!write_qxr(original, s, std::nullopt, {}, std::nullopt, std::nullopt)) return;
        std::error_code ec;
        bytes = fs::file_size(original, ec);
        for (const char* name : {"gps_rtk_lat", "gps_rtk_lng", "gps_rtk_alt"}) {
            Channel c;
            c.name = name;
            c.values.assign(s.time.size() / 10, 48.5);
            c.time = std::vector<double>(c.values.size());
            for (std::size_t i = 0; i < c.values.size(); ++i) (*c.time)[i] = i * 0.1;
            rtk.push_back(std::move(c));
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// A plain copy of the file, flushed to disk before it counts as made.
void copy_with_fsync(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RewriteInPlace(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.bytes == 0) {
        state.SkipWithError("the QXR file could not be written");
        return;
    }
    const QxrExtraEntry extra{"correction_gnss", json::object({{"methode", "ppk"}})};
    double rewrite_s = 0.0, copy_s = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(f.original, f.work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        rewrite_s += seconds_of([&] {
            auto r = rewrite_qxr_channels(f.work, f.rtk, extra);
            if (!r) state.SkipWithError(r.error().c_str());
        });
        state.PauseTiming();
        copy_s += seconds_of([&] { copy_with_fsync(f.original, f.copy); });
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(f.bytes) / 1e6;
    state.counters["rewrite_s"] = rewrite_s / static_cast<double>(state.iterations());
    state.counters["copy_s"] = copy_s / static_cast<double>(state.iterations());
    state.counters["ratio"] = copy_s > 0.0 ? rewrite_s / copy_s : 0.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(f.bytes * state.iterations()));
}
BENCHMARK(BM_RewriteInPlace)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainCopy(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) copy_with_fsync(f.original, f.copy);
    state.SetBytesProcessed(static_cast<std::int64_t>(f.bytes * state.iterations()));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
