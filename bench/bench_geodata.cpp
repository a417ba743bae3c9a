// Geodata: vector tile decoding over the real-world tiles, four 512-pixel Terrain-RGB WebP tiles
// decoded into heights, and elevation_along_track over 3.6 M samples against a local server
// that answers every batch at once (waits recorded, never slept).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "geodata_tiles.hpp"
#include "map/terrain.hpp"
#include "map/terrain_altitude.hpp"
#include "map/vector_tiles.hpp"

// Inputs are built ahead of each timed loop, so the clock sees only decoding, height conversion or
// track sampling. The elevation run also needs a live HTTP peer: a static Server spawns a Python
// child once, reads from a pipe the port the kernel gave it, and the service origin is pointed
// there. The child is stopped and reaped when that static object is destroyed at exit. Missing
// tiles or a server that did not start end their benchmark through SkipWithError, so no misleading
// rate is reported.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

void BM_MvtDecode(benchmark::State& state) {
    const std::vector<Bytes> tiles = bench_geodata::real_world_tiles();
    if (tiles.empty()) {
        state.SkipWithError("real-world tiles missing");
        return;
    }
    // Summed over tiles and iterations alike, so the total goes to SetBytesProcessed without a
    // further factor.
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& t : tiles) {
            auto r = decode_vector_tile(t);
            benchmark::DoNotOptimize(r);
            bytes += t.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MvtDecode);

void BM_TerrainRgbTiles(benchmark::State& state) {
    std::vector<Bytes> tiles;
    for (int k = 0; k < 4; ++k) {
        std::vector<std::uint8_t> rgb(512 * 512 * 3);
        for (int i = 0; i < 512 * 512; ++i) {
            // The largest value, 100000 + 37 * 262143 + 3000 = 9802291, stays below 2^24, so three
            // bytes hold it. The ramp changes at each pixel, which keeps the image from collapsing
            // to a flat colour.
            const std::uint32_t v = 100000u + 37u * i + 1000u * k;
            rgb[i * 3] = static_cast<std::uint8_t>(v >> 16);
            rgb[i * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
            rgb[i * 3 + 2] = static_cast<std::uint8_t>(v);
        }
        std::uint8_t* out = nullptr;
        // Lossless matters: one step in the red byte is worth 6553.6 m of height. The encoder
        // allocates `out`, so the bytes are copied into the vector before WebPFree.
        const std::size_t n = WebPEncodeLosslessRGB(rgb.data(), 512, 512, 512 * 3, &out);
        tiles.emplace_back(out, out + n);
        WebPFree(out);
        std::ofstream(std::filesystem::temp_directory_path() /
                          ("bench_terrain_" + std::to_string(k) + ".webp"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(tiles.back().data()),
                   static_cast<std::streamsize>(n));
    }
    std::vector<float> heights(512 * 512);
    for (auto _ : state) {
        for (const Bytes& t : tiles) {
            auto img = decode_rgb_image(t);
            for (std::size_t i = 0; i < heights.size(); ++i) {
                const std::uint8_t* p = &img->rgb[i * 3];
                // Pixel 0 of tile 0 holds 100000, stored as bytes 1, 134, 160: 65536 + 34304 + 160
                // = 100000, and 100000 * 0.1 - 10000 gives a height of about 0 m.
                heights[i] = static_cast<float>(p[0] * 65536 + p[1] * 256 + p[2]) * 0.1f - 10000.0f;
            }
            benchmark::DoNotOptimize(heights.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_TerrainRgbTiles)->Unit(benchmark::kMillisecond);

// A server on 127.0.0.1 answering every Open-Meteo batch with one height per latitude.
constexpr const char* kServer = R"PY(
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlparse, parse_qs
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        q = parse_qs(urlparse(self.path).query)
        n = len(q.get("latitude", [""])[0].split(","))
        body = ('{"elevation":[' + ",".join(["123.4"] * n) + ']}').encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
s = ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// Owns the child process. A port of 0 means that no usable server came up, whether the pipe, the
// spawn or the port line failed.
struct Server {
    pid_t pid = -1;
    int port = 0;
    Server() {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output becomes the pipe's write end, which is how its printed port
        // reaches this process.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<std::string> args = {"python3", "-c", kServer};
        std::vector<char*> argv;
        // These pointers lead into the strings of `args`, which must stay alive and unchanged
        // until the spawn returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // After a failed spawn the value of pid can't be relied on, so it is put back to -1 and
        // the destructor signals nobody.
        if (posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // The parent's write end is closed by now, so a child that dies early gives end of file
        // instead of a hang. The script binds its socket before printing, so once the line is read
        // the server accepts connections.
        std::string line;
        char c;
        while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port = std::atoi(line.c_str());
    }
    ~Server() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void BM_ElevationAlongTrack(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; one child serves them all.
    static Server server;
    if (server.port <= 0) {
        state.SkipWithError("python3 server did not start");
        return;
    }
    // One hour at 1 kHz around a 4 km loop near 45°N.
    const std::size_t n = 3'600'000;
    std::vector<double> t(n), la(n), lo(n);
    std::vector<std::uint8_t> valid(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = i * 0.001;
        // A lap takes 90 s, so the hour makes 40 laps. The longitude swing is wider since a degree
        // of longitude shrinks by cos 45°: 0.0081 * 0.707 is about 0.0057.
        const double a = 2.0 * std::numbers::pi * std::fmod(t[i], 90.0) / 90.0;
        la[i] = 45.0 + 0.0057 * std::sin(a);
        lo[i] = 6.0 + 0.0081 * std::cos(a);
    }
    GeoServices services;
    services.open_meteo_origin = "http://127.0.0.1:" + std::to_string(server.port);
    services.http.allow_loopback_http = true;
    // Ignores the duration and the stop token and returns true at once, so a pause asked through
    // it adds nothing to the measured time.
    services.sleep = [](std::chrono::milliseconds, std::stop_token) { return true; };
    for (auto _ : state) {
        auto r = elevation_along_track(services, DemSource::OpenMeteo, t, la, lo, valid);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ElevationAlongTrack)->Unit(benchmark::kMillisecond);

}  // namespace
