// A loopback tile server for the map tile tests and benchmark: Python's http.server run as a
// child process (spawn_python_server) on a port the system picks, serving the tile files
// of a folder (written here with stb_image_write, one colour per z/x/y) under "/ok/" and, 0.2 s
// late, under "/slow/"; "/e404/", "/e500/", "/cut/" (a body shorter than announced), "/text/"
// (no image) and "/huge/" (a PNG that declares 65535 × 65535 pixels) script the failures. It
// counts requests and those in flight ("/__stats", "/__reset"), and ends with its standard input.
// A second port of its own refuses connections (bound, not listening) until "/__up" makes it
// serve the same paths: a server that comes up late.
#pragma once

#include <stb/stb_image_write.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "tests/support/http_test_server.hpp"
#include "platform/core/http.hpp"
#include "platform/core/tile_fetch.hpp"

namespace tile_server {

inline constexpr const char* kScript = R"PY(
import json, os, socket, struct, sys, threading, time, zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root = os.path.realpath(sys.argv[1])
lock = threading.Lock()
state = {"in_flight": 0, "max_in_flight": 0, "requests": 0}

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

HUGE = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, kind="image/png", declared=None):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body) if declared is None else declared))
        if declared is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            self.close_connection = True

    def tile_file(self, rest):
        p = os.path.realpath(os.path.join(root, rest))
        if not p.startswith(root + os.sep) or not os.path.isfile(p):
            return None
        with open(p, "rb") as f:
            return f.read()

    def do_GET(self):
        if self.path == "/__stats":
            with lock:
                body = json.dumps(state).encode()
            self.send(200, body, "application/json")
            return
        if self.path == "/__late":
            self.send(200, json.dumps({"port": late.getsockname()[1]}).encode(), "application/json")
            return
        if self.path == "/__up":
            with lock:
                if not late_state["up"]:
                    late_state["up"] = True
                    s = ThreadingHTTPServer(late.getsockname(), Handler, bind_and_activate=False)
                    s.socket.close()
                    s.socket = late
                    s.daemon_threads = True
                    s.server_activate()
                    threading.Thread(target=s.serve_forever, daemon=True).start()
            self.send(200, b"{}", "application/json")
            return
        if self.path == "/__reset":
            with lock:
                state.update({"in_flight": 0, "max_in_flight": 0, "requests": 0})
            self.send(200, b"{}", "application/json")
            return
        with lock:
            state["in_flight"] += 1
            state["requests"] += 1
            state["max_in_flight"] = max(state["max_in_flight"], state["in_flight"])
        try:
            mode, _, rest = self.path.lstrip("/").partition("/")
            if mode == "slow":
                time.sleep(0.2)
            if mode in ("ok", "slow"):
                data = self.tile_file(rest)
                if data is None:
                    self.send(404, b"no tile", "text/plain")
                else:
                    self.send(200, data)
            elif mode == "e404":
                self.send(404, b"no tile", "text/plain")
            elif mode == "e500":
                self.send(500, b"boom", "text/plain")
            elif mode == "cut":
                data = self.tile_file(rest) or HUGE
                self.send(200, data[:40], declared=len(data))
            elif mode == "text":
                self.send(200, b"<html>not a tile</html>", "text/html")
            elif mode == "huge":
                self.send(200, HUGE)
            else:
                self.send(404, b"unknown", "text/plain")
        finally:
            with lock:
                state["in_flight"] -= 1

# Bound without listening: a connection to it is refused until "/__up".
late = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
late.bind(("127.0.0.1", 0))
late_state = {"up": False}

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)

def watch():
    sys.stdin.read()
    os._exit(0)

threading.Thread(target=watch, daemon=True).start()
threading.Timer(900, lambda: os._exit(0)).start()
server.serve_forever()
)PY";

// The colour of tile z/x/y.
inline std::array<std::uint8_t, 3> tile_colour(const tiles::TileKey& k) {
    const std::uint32_t h = k.z * 2654435761u ^ k.x * 40503u ^ k.y * 9973u;
    return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(h >> 16)};
}

// The PNG bytes of a w × h picture of one colour.
inline std::vector<std::uint8_t> png_of(std::array<std::uint8_t, 3> c, int w = 256, int h = 256) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = c[0];
        px[i + 1] = c[1];
        px[i + 2] = c[2];
        px[i + 3] = 255;
    }
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
            const auto* b = static_cast<const std::uint8_t*>(data);
            o->insert(o->end(), b, b + size);
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

// Writes root/z/x/y.png for every tile of the block.
inline void write_tiles(const std::filesystem::path& root, std::uint32_t z, std::uint32_t x0,
                        std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t x = x0; x <= x1; ++x) {
        for (std::uint32_t y = y0; y <= y1; ++y) {
            const std::filesystem::path dir = root / std::to_string(z) / std::to_string(x);
            std::filesystem::create_directories(dir);
            const auto bytes = png_of(tile_colour({z, x, y}));
            FILE* f = std::fopen((dir / (std::to_string(y) + ".png")).c_str(), "wb");
            if (!f) continue;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}

// A clock the test moves by hand, for the fetcher's retry waits (read from its threads).
class ManualClock {
  public:
    std::function<tiles::RetryClock::time_point()> function() {
        return
            [this] { return tiles::RetryClock::time_point(std::chrono::nanoseconds(ns_.load())); };
    }
    void advance(tiles::RetryClock::duration d) {
        ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }

  private:
    std::atomic<std::int64_t> ns_{std::int64_t{1000} * 1000 * 1000 * 1000};
};

class Server {
  public:
    static std::unique_ptr<Server> start(const std::filesystem::path& root) {
        const auto child = test_http::spawn_python_server(
            "/usr/bin/python3", {"/usr/bin/python3", "-c", kScript, root.string()});
        if (!child) return nullptr;
        return std::unique_ptr<Server>(new Server(*child));
    }

    ~Server() { test_http::stop_python_server(child_); }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(child_.port); }

    static http::ClientOptions options() {
        http::ClientOptions o;
        o.allow_loopback_http = true;
        o.connect_timeout = std::chrono::milliseconds(5000);
        return o;
    }

    struct Stats {
        long long max_in_flight = -1;
        long long requests = -1;
    };
    Stats stats() const {
        Stats s;
        auto r = http::get(origin() + "/__stats", {}, options());
        if (!r || r->status != 200) return s;
        auto v = json::parse(std::string_view(reinterpret_cast<const char*>(r->body.data()),
                                              r->body.size()));
        if (!v) return s;
        if (const json::Value* m = v->find("max_in_flight")) s.max_in_flight = m->as_int();
        if (const json::Value* m = v->find("requests")) s.requests = m->as_int();
        return s;
    }
    bool reset() const {
        auto r = http::get(origin() + "/__reset", {}, options());
        return r && r->status == 200;
    }

    // The origin of the late port: connections refused until `come_up`; empty when unknown.
    std::string late_origin() const {
        auto r = http::get(origin() + "/__late", {}, options());
        if (!r || r->status != 200) return {};
        auto v = json::parse(
            std::string_view(reinterpret_cast<const char*>(r->body.data()), r->body.size()));
        const json::Value* port = v ? v->find("port") : nullptr;
        return port ? "http://127.0.0.1:" + std::to_string(port->as_int()) : std::string();
    }
    // The late port starts serving.
    bool come_up() const {
        auto r = http::get(origin() + "/__up", {}, options());
        return r && r->status == 200;
    }

    // A service of one mode of this server ("ok", "slow", "e404" …), on its late port when
    // `late_origin` is given.
    tiles::TileService service(std::string_view mode, std::string_view late_origin = {}) const {
        tiles::TileService s;
        s.name = "test";
        s.origin = late_origin.empty() ? origin() : std::string(late_origin);
        s.prefix = "/" + std::string(mode) + "/";
        s.suffix = ".png";
        s.attribution = "Test tiles";
        s.attribution_url = "https://example.org/";
        return s;
    }

  private:
    explicit Server(test_http::PythonChild child) : child_(child) {}
    test_http::PythonChild child_;
};

}  // namespace tile_server
