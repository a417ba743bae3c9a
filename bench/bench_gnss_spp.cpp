// The base solve and the alignment, each beside a yardstick: spp_epochs over 10,800 epochs next
// to rnx2rtkp -p 0 on the same RINEX files (time per epoch), lisser_erreur on 10,800 samples
// with W = 900 s next to a running median kept in an ordered multiset (same output), and
// apply_dgnss_correction on 10^6 samples next to one linear merge walk. The RINEX files are
// made by convbin from the testglo fixture in a private temporary folder removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_support.hpp"
#include "gnss/gnss.hpp"

// Each benchmark of the program's own code is followed by its yardstick on matching input. The
// glo() fixture runs convbin once, reads the resulting files into epochs and ephemerides for
// spp_epochs, and leaves the files on disk for rnx2rtkp. The smoothing pair shares one synthetic
// error series, and the correction pair shares one track with its error series. External programs
// go through run(), and a failure there makes the benchmark skip with a message.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program found on PATH with its output silenced, and waits for it. Returns its exit code,
// or -1 when it could not be started, could not be waited for or was ended by a signal, so callers
// need only compare with 0.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which outlive the call. The cast is there
    // because the spawn interface takes non-const char pointers.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means waiting again;
    // other errors give up.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using bench_support::fixtures;

struct Glo {
    fs::path dir, obs, nav;
    std::vector<EpoqueObs> epochs;  // the file's epochs
    EphemeridesGps eph;
    Ecef approx{};
    // Set only at the end of glo(), once the conversion, both reads and both parses have succeeded
    // and there is at least one epoch. Users must test it before touching the other fields.
    bool ok = false;
    ~Glo() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

const Glo& glo() {
    static const Glo g = [] {
        Glo out;
        auto base = private_temp_dir();
        if (!base) return out;
        // The process id in the name keeps two simultaneous runs from writing into the same
        // folder.
        out.dir = *base / ("bench_gnss_spp_" + std::to_string(::getpid()));
        fs::create_directories(out.dir);
        out.obs = out.dir / "glo.obs";
        out.nav = out.dir / "glo.nav";
        // RTCM 3 observation messages carry no week number, so convbin is given the approximate
        // date with -tr to place them.
        if (run({"convbin", "-r", "rtcm3", "-tr", "2009/12/18", "23:20:00", "-v", "3.04", "-o",
                 out.obs.string(), "-n", out.nav.string(),
                 (fixtures() / "rtcm" / "testglo.rtcm3").string()}) != 0)
            return out;
        const auto ob = read_file(out.obs), nb = read_file(out.nav);
        if (!ob || !nb) return out;
        const auto obs = read_rinex_obs(
            std::string_view(reinterpret_cast<const char*>(ob->data()), ob->size()), -1e12, 1e12);
        const auto eph =
            read_rinex_nav(std::string_view(reinterpret_cast<const char*>(nb->data()), nb->size()));
        // The header's approximate position is required too, as it is passed to spp_epochs with
        // the epochs.
        if (!obs || !eph || !obs->position_approchee) return out;
        out.epochs = obs->epoques_obs;
        out.eph = *eph;
        out.approx = *obs->position_approchee;
        out.ok = !out.epochs.empty();
        return out;
    }();
    return g;
}

void BM_SppEpochs(benchmark::State& state) {
    const Glo& g = glo();
    if (!g.ok) return state.SkipWithError("convbin or the testglo fixture is missing");
    // The file's epochs are repeated in turn until there are 10,800. The `ok` test above
    // guarantees at least one, so the remainder is never taken by zero.
    std::vector<EpoqueObs> epochs;
    while (epochs.size() < 10'800) epochs.push_back(g.epochs[epochs.size() % g.epochs.size()]);
    for (auto _ : state) benchmark::DoNotOptimize(spp_epochs(epochs, g.eph, g.approx));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(epochs.size()));
}
BENCHMARK(BM_SppEpochs)->Unit(benchmark::kMillisecond);

void BM_Rnx2rtkp(benchmark::State& state) {
    const Glo& g = glo();
    if (!g.ok) return state.SkipWithError("convbin or the testglo fixture is missing");
    const std::string pos = (g.dir / "glo.pos").string();
    for (auto _ : state)
        if (run({"rnx2rtkp", "-p", "0", "-sys", "G", "-m", "10", "-o", pos, g.obs.string(),
                 g.nav.string()}) != 0)
            return state.SkipWithError("rnx2rtkp failed");
    // Items are the file's own epochs here and the repeated ones in BM_SppEpochs, so the rates
    // compare per epoch. This one includes the process start and the reading of the files.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.epochs.size()));
}
BENCHMARK(BM_Rnx2rtkp)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Series {
    std::vector<double> t, v;
};

const Series& error_series() {
    static const Series s = [] {
        Series out;
        for (int i = 0; i < 10'800; ++i) {
            out.t.push_back(1.7e9 + i);
            // A slow wave of amplitude 2 with a fast one of 0.5 on top, so the median and the mean
            // both have something to smooth.
            out.v.push_back(std::sin(i * 0.01) * 2 + std::sin(i * 1.7) * 0.5);
        }
        return out;
    }();
    return s;
}

// The same smoothing with the running median kept in an ordered multiset.
std::vector<double> multiset_smoothing(const std::vector<double>& t, const std::vector<double>& v,
                                       double w) {
    const std::size_t n = t.size();
    std::vector<double> med(n), out(n);
    std::multiset<double> run;
    std::size_t lo = 0, hi = 0;  // run holds [lo, hi)
    // Needs ascending times. The window is w/2 on each side: with w = 900 and one sample per
    // second it holds up to 901 values. Leaving values are erased through find, which removes a
    // single copy; erasing by value would drop all equal ones.
    for (std::size_t i = 0; i < n; ++i) {
        while (hi < n && t[hi] - t[i] <= w / 2) run.insert(v[hi++]);
        while (t[i] - t[lo] > w / 2) run.erase(run.find(v[lo++]));
        // The middle element, or the upper of the two middle ones for an even count: index 2 of 4
        // values. At the first sample the window holds 451 values and index 225 is taken.
        med[i] = *std::next(run.begin(), static_cast<std::ptrdiff_t>(run.size() / 2));
    }
    // Second pass: a mean of the medians over w/4 on each side, 451 values away from the ends when
    // w is 900. Sample i is inside its own window, so the divisor is at least 1.
    lo = hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (t[i] - t[lo] > w / 4) ++lo;
        while (hi < n && t[hi] - t[i] <= w / 4) ++hi;
        double s = 0;
        for (std::size_t j = lo; j < hi; ++j) s += med[j];
        out[i] = s / static_cast<double>(hi - lo);
    }
    return out;
}

void BM_LisserErreur(benchmark::State& state) {
    const Series& s = error_series();
    for (auto _ : state) benchmark::DoNotOptimize(lisser_erreur(s.t, s.v, 900));
}
BENCHMARK(BM_LisserErreur)->Unit(benchmark::kMillisecond);

void BM_MultisetMedian(benchmark::State& state) {
    const Series& s = error_series();
    // Checked once before the timing, with exact equality of doubles. A change to the order of the
    // sums in either version can alter the last bit and make this benchmark skip.
    if (multiset_smoothing(s.t, s.v, 900) != lisser_erreur(s.t, s.v, 900))
        return state.SkipWithError("the multiset smoothing differs");
    for (auto _ : state) benchmark::DoNotOptimize(multiset_smoothing(s.t, s.v, 900));
}
BENCHMARK(BM_MultisetMedian)->Unit(benchmark::kMillisecond);

struct Track {
    SessionData session;
    ErreurBase err;
};

const Track& track() {
    static const Track tr = [] {
        Track out;
        constexpr std::size_t kN = 1'000'000;
        std::vector<double> t(kN), lat(kN), lon(kN);
        for (std::size_t i = 0; i < kN; ++i) {
            // Session times start at 0 and run at 100 Hz to 9999.99 s. With the offset of 1.7e9 +
            // 100 used by both benchmarks, they fall inside the 10,800 s of the error series.
            t[i] = static_cast<double>(i) * 0.01;
            lat[i] = 45 + static_cast<double>(i) * 1e-9;
            lon[i] = 7 + static_cast<double>(i) * 1e-9;
        }
        out.session.time = std::move(t);
        Channel la, lo;
        la.name = "gps_lat";
        la.values = std::move(lat);
        lo.name = "gps_lng";
        lo.values = std::move(lon);
        out.session.channels = {la, lo};
        for (int i = 0; i < 10'800; ++i) {
            out.err.temps_utc.push_back(1.7e9 + i);
            out.err.de.push_back(std::sin(i * 0.01));
            out.err.dn.push_back(std::cos(i * 0.01));
            out.err.du.push_back(0.1);
        }
        return out;
    }();
    return tr;
}

void BM_ApplyDgnss(benchmark::State& state) {
    const Track& t = track();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            apply_dgnss_correction(t.session, t.err, "gps_lat", "gps_lng", "", 1.7e9 + 100));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ApplyDgnss)->Unit(benchmark::kMillisecond);

// Four output channels in one merge walk of the ascending sample times over the series.
void BM_MergeWalk(benchmark::State& state) {
    const Track& t = track();
    const auto times = t.session.time.span();
    const auto& e = t.err;
    for (auto _ : state) {
        // The four outputs are allocated inside the loop, so their cost is part of the measured
        // time.
        std::vector<double> a(times.size()), b(times.size()), c(times.size()), d(times.size());
        std::size_t k = 0;
        const std::size_t m = e.temps_utc.size();
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double x = times[i] + 1.7e9 + 100;
            while (k + 1 < m && e.temps_utc[k + 1] < x) ++k;
            // Fraction of the way from error sample k to the next, held at 0 before the series and
            // at 1 after it. For x = 1.7e9 + 100.25 the walk stops at k = 100 and f is 0.25.
            // Because the sample times ascend, k only moves forward and the whole walk is linear.
            const double f = x <= e.temps_utc[0] ? 0.0
                             : x >= e.temps_utc[m - 1]
                                 ? 1.0
                                 : (x - e.temps_utc[k]) / (e.temps_utc[k + 1] - e.temps_utc[k]);
            // Past the last error time k is already m - 1, so the neighbour is clamped to the same
            // entry and the last error value is used.
            const std::size_t k1 = std::min(k + 1, m - 1);
            const double de = e.de[k] + f * (e.de[k1] - e.de[k]);
            const double dn = e.dn[k] + f * (e.dn[k1] - e.dn[k]);
            a[i] = t.session.channels[0].values[i] - dn * 1e-5;
            b[i] = t.session.channels[1].values[i] - de * 1e-5;
            c[i] = -de;
            d[i] = -dn;
        }
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(d.data());
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MergeWalk)->Unit(benchmark::kMillisecond);

}  // namespace
