// Dating a folder of 100 GoPro-like videos (GPS9 telemetry, a 16 MiB mdat each, moov after it),
// warm cache, next to a loop that opens each file and reads only its moov box: the least any
// dating reads. Compare the items per second of BM_DateVideos and BM_MoovOnly. Then the table
// rows of 2,000 recordings, 2,000 videos and 2,000 links next to one pass over the links. With
// the interface built, one frame of the folder analysis window (rows from analysis_rows, the
// visible rows drawn) on that result and on 20 of each; BM_FolderWindowRatio gives their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifdef OSTRALE_BENCH_UI
#include <imgui.h>
#include <time.h>

#include "stockage/ui/folder_analysis_window.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#endif

#include "tests/support/gps_telemetry_fixture.hpp"
#include "base/files.hpp"
#include "stockage/analyse_dossier.hpp"
#include "studio/gpmf_mp4.hpp"
#include "studio/gpmf_writer.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kVideos = 100;
constexpr std::uint32_t kPadding = 16u << 20;

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// One telemetry sample per second, each with 10 fixed GPS9 samples.
std::vector<GpmfTrackSample> telemetry(double start_utc, int seconds) {
    std::vector<GpmfTrackSample> out;
    for (int s = 0; s < seconds; ++s) {
        std::vector<gps_fixture::Fix> fixes;
        for (int k = 0; k < 10; ++k) fixes.push_back({start_utc + s + k * 0.1, 3});
        out.push_back({gps_fixture::gps_devc(fixes, true), 1000});
    }
    return out;
}

// The file with kPadding bytes (a hole) added at the end of its mdat.
bool write_padded(const fs::path& path, std::vector<std::uint8_t> bytes) {
    // ftyp, then mdat: grow its size and move moov behind the padding.
    const std::size_t mdat = read_be32(bytes.data());
    if (std::memcmp(bytes.data() + mdat + 4, "mdat", 4) != 0) return false;
    const std::uint32_t mdat_size = read_be32(bytes.data() + mdat);
    const std::uint32_t grown = mdat_size + kPadding;
    for (int i = 0; i < 4; ++i) bytes[mdat + i] = static_cast<std::uint8_t>(grown >> (24 - 8 * i));
    const std::size_t moov = mdat + mdat_size;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = ::pwrite(fd, bytes.data(), moov, 0) == static_cast<ssize_t>(moov);
    ok = ok &&
         ::pwrite(fd, bytes.data() + moov, bytes.size() - moov,
                  static_cast<off_t>(moov + kPadding)) == static_cast<ssize_t>(bytes.size() - moov);
    return ::close(fd) == 0 && ok;
}

struct VideoFolder {
    fs::path dir;
    std::vector<fs::path> files;
    VideoFolder() {
        auto tmp = private_temp_dir();
        std::string tmpl = ((tmp ? *tmp : fs::temp_directory_path()) / "bench-folder-XXXXXX");
        if (!::mkdtemp(tmpl.data())) return;
        dir = tmpl;
        for (int i = 0; i < kVideos; ++i) {
            auto bytes = build_gpmf_mp4(telemetry(1715940000.0 + 600.0 * i, 60), 1000);
            const fs::path p = dir / ("GX01" + std::to_string(1000 + i) + ".MP4");
            if (!bytes || !write_padded(p, std::move(*bytes))) continue;
            files.push_back(p);
        }
    }
    ~VideoFolder() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

VideoFolder& folder() {
    static VideoFolder f;
    return f;
}

void BM_DateVideos(benchmark::State& state) {
    const auto& files = folder().files;
    if (files.size() != kVideos) return state.SkipWithError("videos not written");
    for (auto _ : state)
        for (const fs::path& p : files) {
            ElementDossier e = date_video_file(p);
            if (e.heure != SourceHeure::gps) return state.SkipWithError("not dated by GPS");
            benchmark::DoNotOptimize(e);
        }
    state.SetItemsProcessed(state.iterations() * kVideos);
}
BENCHMARK(BM_DateVideos)->Unit(benchmark::kMillisecond);

// Opens the file, walks the top-level boxes and reads the moov box whole.
std::size_t read_moov(const fs::path& path, std::vector<std::uint8_t>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::uint64_t pos = 0;
    std::size_t got = 0;
    std::uint8_t head[8];
    while (::pread(fd, head, 8, static_cast<off_t>(pos)) == 8) {
        const std::uint32_t size = read_be32(head);
        if (size < 8) break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            buffer.resize(size - 8);
            got = static_cast<std::size_t>(
                std::max<ssize_t>(0, ::pread(fd, buffer.data(), size - 8, pos + 8)));
            break;
        }
        pos += size;
    }
    ::close(fd);
    return got;
}

void BM_MoovOnly(benchmark::State& state) {
    const auto& files = folder().files;
    if (files.size() != kVideos) return state.SkipWithError("videos not written");
    std::vector<std::uint8_t> buffer;
    for (auto _ : state)
        for (const fs::path& p : files) {
            if (read_moov(p, buffer) == 0) return state.SkipWithError("no moov");
            benchmark::DoNotOptimize(buffer.data());
        }
    state.SetItemsProcessed(state.iterations() * kVideos);
}
BENCHMARK(BM_MoovOnly)->Unit(benchmark::kMillisecond);

// `n` recordings, `n` videos and `n` links between random ones.
Correspondances big_result(int n = 2000) {
    Correspondances c;
    std::mt19937 rng(11);
    for (int i = 0; i < n; ++i) {
        const double t = 1715940000.0 + 37.0 * ((i * 7919) % n);
        c.qxr.push_back(
            {"run_" + std::to_string(i) + ".qxr", t, t + 600, std::nullopt, std::nullopt});
        c.videos.push_back({"GX01" + std::to_string(10000 + i) + ".MP4", t + 5, t + 300,
                            SourceHeure::gps, std::nullopt});
    }
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int i = 0; i < n; ++i)
        c.liens.push_back({c.qxr[pick(rng)].fichier, c.videos[pick(rng)].fichier});
    return c;
}

void BM_AnalysisRows(benchmark::State& state) {
    const Correspondances c = big_result();
    for (auto _ : state) benchmark::DoNotOptimize(analysis_rows(c));
}
BENCHMARK(BM_AnalysisRows)->Unit(benchmark::kMicrosecond);

void BM_OnePassOverLinks(benchmark::State& state) {
    const Correspondances c = big_result();
    for (auto _ : state) {
        std::size_t n = 0;
        for (const Lien& l : c.liens) n += l.qxr.size() + l.video.size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_OnePassOverLinks)->Unit(benchmark::kMicrosecond);

#ifdef OSTRALE_BENCH_UI
double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The window on a held result, drawn through the windowless harness.
struct FolderWindow {
    test_ui::HeadlessUi ui{{1400, 900}};
    FolderAnalysisState state;
    double frame_s = 0.0;
    explicit FolderWindow(int n) {
        ui.load_fonts(theme::fonts());
        state.folder = "/data/rushes";
        state.result = big_result(n);
        state.message = "links saved";
        state.window_open = true;
        for (int i = 0; i < 5; ++i) frame();  // fonts, the window's size, the table's widths
        if (!ui.drew_text("Dated name") && !ui.drew_text("Nom daté")) std::abort();
    }
    void frame() {
        ui.frame([&] {
            const double t0 = thread_cpu_s();
            benchmark::DoNotOptimize(folder_analysis_window(state));
            frame_s = thread_cpu_s() - t0;
        });
    }
};

void window_frames(benchmark::State& state, int n) {
    FolderWindow w(n);
    for (auto _ : state) {
        w.frame();
        state.SetIterationTime(w.frame_s);
    }
}
void BM_FolderWindowFrame2000(benchmark::State& state) { window_frames(state, 2000); }
void BM_FolderWindowFrame20(benchmark::State& state) { window_frames(state, 20); }
BENCHMARK(BM_FolderWindowFrame2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderWindowFrame20)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The mean frame of each set over the same number of frames, and their ratio.
void BM_FolderWindowRatio(benchmark::State& state) {
    FolderWindow big(2000), small(20);
    double big_s = 0.0, small_s = 0.0;
    for (auto _ : state) {
        big.frame();
        small.frame();
        big_s += big.frame_s;
        small_s += small.frame_s;
        state.SetIterationTime(big.frame_s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_2000_ms"] = 1e3 * big_s / n;
    state.counters["frame_20_ms"] = 1e3 * small_s / n;
    state.counters["ratio"] = small_s > 0.0 ? big_s / small_s : 0.0;
}
BENCHMARK(BM_FolderWindowRatio)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
