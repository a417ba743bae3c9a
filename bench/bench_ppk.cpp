// GNSS correction roads next to their yardsticks:
// - run_ppk on a synthetic base and rover (two minutes at 1 Hz, fixed solutions) next to the same
//   three RTKLIB runs started by hand;
// - 20,000 NOAA CORS features read by parse_noaa_page next to Python's json.load of the same
//   pages (timed inside the interpreter, its start left out);
// - download_and_align of the YORK day from the loopback server, first with an empty cache,
//   then with the archives cached.
// Needs RTKLIB in /usr/bin, python3 and gzip; a benchmark whose tool is missing is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/http_test_server.hpp"
#include "tests/support/ppk_synthetic.hpp"
#include "base/files.hpp"
#include "bench_support.hpp"
#include "gnss/gnss_archives.hpp"
#include "gnss/gnss_catalogues.hpp"
#include "platform/core/process.hpp"
#include "gnss/rtk.hpp"

namespace fs = std::filesystem;

namespace {

using bench_support::fixtures;

// One folder for the whole run, created on first use. The benchmarks keep apart through the
// subfolders ppk, tools, pages and cache; york() puts its converted files directly in it.
bench_support::Scratch& scratch() {
    static bench_support::Scratch s("bench_ppk_");
    return s;
}

bool have(const fs::path& p) { return fs::is_regular_file(p); }

// ---- PPK --------------------------------------------------------------------------------------

const ppk_synth::Files* synthetic_files() {
    // Written once and shared by both PPK benchmarks, so they work on identical input. The
    // returned pointer stays valid until exit; it is null when the files could not be made.
    static const std::optional<ppk_synth::Files> files = [] {
        const fs::path dir = scratch().dir / "ppk";
        fs::create_directories(dir);
        return ppk_synth::write_ppk_files(dir);
    }();
    return files ? &*files : nullptr;
}

bool have_rtklib() { return have("/usr/bin/convbin") && have("/usr/bin/rnx2rtkp"); }

void BM_RunPpk(benchmark::State& state) {
    const ppk_synth::Files* files = synthetic_files();
    if (!have_rtklib() || files == nullptr) {
        state.SkipWithError("RTKLIB missing");
        return;
    }
    ::setenv("XELO_RTKLIB", "/usr/bin", 1);
    for (auto _ : state) {
        // The callback discards its text, so no output cost enters the timing.
        auto out = run_ppk(files->request, [](std::string) {});
        if (!out) {
            state.SkipWithError(out.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RunPpk)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_RtklibToolsAlone(benchmark::State& state) {
    const ppk_synth::Files* files = synthetic_files();
    if (!have_rtklib() || files == nullptr) {
        state.SkipWithError("RTKLIB missing");
        return;
    }
    const fs::path dir = scratch().dir / "tools";
    fs::create_directories(dir);
    const std::string d = dir.string();
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before rnx2rtkp reads it.
    std::ofstream(dir / "ppk.conf") << ppk_conf_text(ppk_synth::kBase);
    for (auto _ : state) {
        for (const auto& [stem, in] : {std::pair{"base", files->base}, {"mobile", files->rover}}) {
            // The -tr time gives convbin the approximate date, which RTCM 3 messages do not carry
            // in full. It has to fit the synthetic recording.
            auto c = process::run(
                {"/usr/bin/convbin",
                 {"-r", "rtcm3", "-tr", "2024/05/12", "09:30:00", "-v", "3.04", "-od", "-os", "-o",
                  d + "/" + stem + ".obs", "-n", d + "/" + stem + ".nav", in.string()}});
            benchmark::DoNotOptimize(c);
        }
        // Order matters: rnx2rtkp takes the first observation file as the rover and the second as
        // the base. Both were converted earlier in this same iteration.
        auto s = process::run({"/usr/bin/rnx2rtkp",
                               {"-k", d + "/ppk.conf", "-o", d + "/mobile.pos", d + "/mobile.obs",
                                d + "/base.obs", d + "/base.nav", d + "/mobile.nav"}});
        benchmark::DoNotOptimize(s);
    }
}
// The tools run as child processes, so their cost shows in the wall time and not in this process's
// CPU time.
BENCHMARK(BM_RtklibToolsAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- NOAA pages -------------------------------------------------------------------------------

constexpr int kPages = 10;
// Together with kPages this gives the 20,000 in the benchmark names, so change the names along
// with either constant.
constexpr int kPerPage = 2000;

// Builds the pages once, in memory; both JSON benchmarks use the same text.
const std::vector<std::string>& noaa_pages() {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> out;
        for (int p = 0; p < kPages; ++p) {
            std::string s =
                R"({"objectIdFieldName":"OBJECTID","exceededTransferLimit":true,"features":[)";
            for (int i = 0; i < kPerPage; ++i) {
                // Numbers run on across pages, so every SITEID is unique: page 3, item 5 is S6005
                // at latitude 27.8065 and longitude -131.3845. The last, 19999, still has valid
                // coordinates (45.9987, -88.0031).
                const int n = p * kPerPage + i;
                if (i) s += ",";
                s += R"({"attributes":{"SITEID":"S)" + std::to_string(n) + R"(","LAT":)" +
                     std::to_string(20.0 + n * 0.0013) + R"(,"LON":)" +
                     std::to_string(-150.0 + n * 0.0031) + R"(,"STATUS":")" +
                     (n % 17 == 0 ? "Decommissioned" : "Operational") + R"("}})";
            }
            out.push_back(s + "]}");
        }
        return out;
    }();
    return pages;
}

void BM_NoaaFeatures20000(benchmark::State& state) {
    const auto& pages = noaa_pages();
    for (auto _ : state) {
        std::size_t n = 0;
        // The result is dereferenced unchecked, so a change to the generated text must keep every
        // page parseable.
        for (const std::string& p : pages) n += parse_noaa_page(p)->stations.size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}
BENCHMARK(BM_NoaaFeatures20000)->Unit(benchmark::kMillisecond);

// Python reports its own elapsed seconds on stdout and that figure becomes the iteration time. It
// includes opening and reading the page files, whereas the C++ side parses strings already in
// memory.
void BM_PythonJsonLoad20000(benchmark::State& state) {
    if (!have("/usr/bin/python3")) {
        state.SkipWithError("python3 missing");
        return;
    }
    const fs::path dir = scratch().dir / "pages";
    fs::create_directories(dir);
    // With -c, sys.argv[0] is "-c" itself, so argv[1:] is exactly the page paths appended below.
    std::vector<std::string> args = {"-c",
                                     "import json,sys,time\n"
                                     "t=time.perf_counter()\n"
                                     "for f in sys.argv[1:]:\n"
                                     "    with open(f) as h: json.load(h)\n"
                                     "print(time.perf_counter()-t)\n"};
    for (std::size_t i = 0; i < noaa_pages().size(); ++i) {
        const fs::path p = dir / ("page" + std::to_string(i) + ".json");
        std::ofstream(p) << noaa_pages()[i];
        args.push_back(p.string());
    }
    for (auto _ : state) {
        auto r = process::run({"/usr/bin/python3", args});
        if (!r || r->exit_code != 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        state.SetIterationTime(std::atof(r->out.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}
// UseManualTime makes the benchmark report the value from SetIterationTime; without it the
// interpreter's start would be counted.
BENCHMARK(BM_PythonJsonLoad20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Download and align -----------------------------------------------------------------------

struct York {
    std::unique_ptr<test_http::TestServer> server;
    GnssWeb web;
    bool ok = false;
};

// Returns the compressed bytes, or an empty vector when gzip cannot be run or exits with an error.
std::vector<std::uint8_t> gzip_file(const fs::path& in) {
    auto r = process::run({"/usr/bin/gzip", {"-c", "-9", in.string()}}, std::size_t{1} << 28);
    if (!r || r->exit_code != 0) return {};
    return std::vector<std::uint8_t>(r->out.begin(), r->out.end());
}

// Sets up the server, its three archives and the client settings once. Every early return leaves
// `ok` false, which align_york turns into a skip.
York& york() {
    static York y = [] {
        York out;
        if (!have("/usr/bin/gzip") || !have("/usr/bin/convbin")) return out;
        out.server = test_http::TestServer::start();
        if (!out.server) return out;
        const fs::path d = scratch().dir;
        // Ephemerides of another day (convbin of testglo): the solve finds no fix, the road up
        // to it is whole.
        auto c = process::run({"/usr/bin/convbin",
                               {"-r", "rtcm3", "-tr", "2009/12/18", "23:20:00", "-v", "3.04", "-o",
                                (d / "t.obs").string(), "-n", (d / "t.nav").string(),
                                (fixtures() / "rtcm" / "testglo.rtcm3").string()}});
        if (!c) return out;
        test_http::Answer obs, nav, coord;
        const auto obs_gz = gzip_file(fixtures() / "rinex" / "york0440.15d");
        const auto nav_gz = gzip_file(d / "t.nav");
        obs.body.assign(obs_gz.begin(), obs_gz.end());
        obs.binary = true;
        nav.body.assign(nav_gz.begin(), nav_gz.end());
        nav.binary = true;
        coord.body =
            "ITRF2014 POSITION (EPOCH 2010.0)\n X = 1159891.012\n Y = -4750453.678\n"
            " Z = 4082123.433\n";
        // The paths carry the year and day of year, 2015/044, and must agree with the epoch set in
        // align_york.
        out.ok = out.server->route("/rinex/2015/044/york/york0440.15d.gz", {obs}) &&
                 out.server->route(
                     "/root_ftp/IGS/BRDC/2015/044/BRDC00WRD_S_20150440000_01D_MN.rnx.gz", {nav}) &&
                 out.server->route("/corsdata/coord/coord_14/york_14.coord.txt", {coord});
        out.web.http = out.server->client_options();
        const std::string o = out.server->origin();
        // All eight hosts point at the loopback server, so the download stays on this machine.
        out.web.hosts = GnssHosts{o, o, o, o, o, o, o, o};
        // Waits requested through this hook return at once, keeping pauses out of the timing.
        out.web.sleep = [](std::chrono::milliseconds) {};
        // A fixed clock in January 2027, long after the 2015 recording, keeps runs independent of
        // the real date.
        out.web.now_utc = [] { return 1.8e9; };
        out.web.cache_dir = d / "cache";
        return out;
    }();
    return y;
}

void align_york(benchmark::State& state, bool cached) {
    York& y = york();
    if (!y.ok) {
        state.SkipWithError("gzip, convbin or python3 missing");
        return;
    }
    BaseStation s;
    s.network = BaseNetwork::NoaaCors;
    s.id = "york";
    s.has_archive = true;
    ParamsErreurBase w;
    // February 13 is day 44 of 2015, the day the server has routes for.
    w.epoque_utc = 1423868400.0;  // 2015-02-13T23:00:00Z
    w.fin_s = 60.0;
    w.lissage_s = 30.0;
    // An untimed first run fills the cache, so the cached benchmark also works when it is selected
    // alone.
    if (cached)
        (void)download_and_align(
            s, {s}, w, [](std::string) {}, y.web);
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            std::error_code ec;
            // Emptying the cache before each pass forces a fresh download. With the error_code
            // overload, a folder that does not exist yet is no problem.
            fs::remove_all(*y.web.cache_dir, ec);
            state.ResumeTiming();
        }
        // The outcome is not checked, because the ephemerides of another day leave the solve
        // without a fix; only the time taken counts.
        auto r = download_and_align(
            s, {s}, w, [](std::string) {}, y.web);
        benchmark::DoNotOptimize(r);
    }
}

void BM_DownloadAndAlignFirst(benchmark::State& state) { align_york(state, false); }
void BM_DownloadAndAlignCached(benchmark::State& state) { align_york(state, true); }
BENCHMARK(BM_DownloadAndAlignFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadAndAlignCached)->Unit(benchmark::kMillisecond);

}  // namespace
