// The picture tool with the 3D view open on the shared VBOX log, every download answered by a
// loopback stand-in: a checkered ground tile, three buildings around the requested point and a
// flat relief. The picture shows the ground texture, the buildings and the car.
#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <filesystem>
#include <string>

#include "tests/app/shot_picture_support.hpp"
#include "tests/support/http_test_server.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/child_process.hpp"

#ifndef SHOT_EXE
#error "SHOT_EXE names the picture tool built by this tree"
#endif

namespace fs = std::filesystem;

namespace {

// Runs the picture tool as a child process against a small Python server on the loopback address,
// then sorts the pixels of the picture it writes by colour. The server takes a free port and
// prints it, and the test builds the tool's download address from that port, so the server has to
// be running before the tool starts and has to stay up until it exits. The picture file is the one
// result examined, beside the tool's exit code and error text.
const fs::path kVbo = fs::path(OSTRALE_FIXTURES_DIR) / "vbox" / "Example_File.VBO";

// The end of the request path picks the reply: /api/interpreter gets building outlines placed
// around the point found in the query, /v1/elevation gets 100.0 once per requested latitude, and
// other paths get the PNG tile. Offsets in metres become degrees by dividing by 111320, so 25 m
// north is about 0.000225 degrees; longitude has a further factor of 0.72. The port line is
// flushed because a piped stdout is buffered, and the parent would wait for it.
constexpr const char* kStandIn = R"PY(
import json, re, struct, sys, zlib, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

def png(w, h):
    rows = b""
    for y in range(h):
        row = bytearray([0])
        for x in range(w):
            c = (70, 110, 60) if ((x // 32) + (y // 32)) % 2 else (120, 150, 90)
            row += bytes(c)
        rows += bytes(row)
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

TILE = png(256, 256)

class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def send(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        u = urllib.parse.urlparse(self.path)
        q = urllib.parse.parse_qs(u.query)
        if u.path.endswith("/api/interpreter"):
            m = re.search(r"around:[0-9.]+,(-?[0-9.]+),(-?[0-9.]+)", q.get("data", [""])[0])
            lat, lon = float(m.group(1)), float(m.group(2))
            els = []
            for k, (dn, de, h) in enumerate([(25, 12, "14"), (-30, -25, "9"), (40, -20, "22")]):
                dlat = dn / 111320.0
                dlon = de / (111320.0 * 0.72)
                s = 0.00008
                g = [{"lat": lat + dlat, "lon": lon + dlon}, {"lat": lat + dlat + s, "lon": lon + dlon},
                     {"lat": lat + dlat + s, "lon": lon + dlon + s}, {"lat": lat + dlat, "lon": lon + dlon + s},
                     {"lat": lat + dlat, "lon": lon + dlon}]
                els.append({"type": "way", "id": k, "geometry": g, "tags": {"height": h}})
            return self.send(200, json.dumps({"elements": els}).encode(), "application/json")
        if u.path.endswith("/v1/elevation"):
            n = len(q.get("latitude", [""])[0].split(","))
            return self.send(200, json.dumps({"elevation": [100.0] * n}).encode(), "application/json")
        return self.send(200, TILE, "image/png")

srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

}  // namespace

TEST(Scene3dShotWindow, GroundBuildingsAndCarFromLoopbackDownloads) {
    if (std::string(SHOT_EXE).empty()) GTEST_SKIP() << "built without the benchmarks";
    SKIP_WITHOUT_FIXTURE(kVbo);
    const auto child = test_http::spawn_python_server("python3", {"python3", "-c", kStandIn});
    if (!child) GTEST_SKIP() << "no python3";
    app_test::ShotDir dir("scene3d_shot_test");
    const fs::path out = dir.path / "out.png";
    const std::string base = "http://127.0.0.1:" + std::to_string(child->port);
    const auto r =
        test_ui::run_process({SHOT_EXE, kVbo.string(), out.string(), "--open", "scene3d_window",
                              "--tile-base", base, "--size", "1000x700", "--cursor", "8"},
                             {}, 120.0);
    // Stopped before the first ASSERT, which leaves the test at once on failure and would skip
    // this call.
    test_http::stop_python_server(*child);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int w = 0, h = 0, ch = 0;
    // The last argument asks for four channels whatever the file holds, hence the step of 4 bytes
    // per pixel below; ch still reports the file's own count.
    unsigned char* px = stbi_load(out.string().c_str(), &w, &h, &ch, 4);
    ASSERT_TRUE(px);
    const int n = w * h;
    // The two squares of the ground tile, the building walls (154, 161, 172 shaded), the car's
    // body (216, 51, 48 shaded) and the viewport's sky.
    const int ground = app_test::count_near(px, n, {70, 110, 60}, 6) +
                       app_test::count_near(px, n, {120, 150, 90}, 6);
    const int sky = app_test::count_near(px, n, {14, 18, 24}, 2);
    int walls = 0, body = 0;
    // A wall at 75 % light is about (115, 120, 129): blue is 14 above red, inside the 5 to 19
    // allowed, and green lies between the two.
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = px + 4 * i;
        // Walls and roofs, lit at 55 to 92 %: grey with a little more blue than red.
        if (p[0] >= 75 && p[0] <= 145 && p[2] > p[0] + 4 && p[2] < p[0] + 20 && p[1] >= p[0] &&
            p[1] <= p[2])
            ++walls;
        // The full body colour (216, 51, 48) passes, and red stays above 150 down to about 70 %
        // light; darker faces of the car are not counted.
        if (p[0] > 150 && p[1] < 70 && p[2] < 70) ++body;
    }
    stbi_image_free(px);
    // These are floors, not exact counts: a 1000x700 picture has 700,000 pixels, so 20,000 is just
    // under 3 % of it.
    EXPECT_GT(ground, 20000);
    EXPECT_GT(sky, 10000);
    EXPECT_GT(walls, 3000);
    EXPECT_GT(body, 10000);
}
