// A scripted HTTP server on 127.0.0.1 for the HTTP client and OpenF1 tests: Python's http.server
// run as a child process (argument vector, no shell), listening on a port the system picks.
//
// Each route (path with its query) is given a list of answers, served in order, the last one
// again for every later request; unknown routes answer 404. Every request is logged with its
// method, path, headers (names in lower case) and body. An answer may declare a longer body than
// it sends and close the connection (a truncated body), or stall part-way through the body.
// The server ends when this object is destroyed, when the test program's end closes its
// standard input, or after 15 minutes at the latest. Started with a certificate it speaks HTTPS
// (make_test_certificate makes one for 127.0.0.1, its own authority, with openssl).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/text.hpp"
#include "platform/core/http.hpp"

extern char** environ;

namespace test_http {

inline constexpr const char* kServerScript = R"PY(
import base64, json, os, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

routes = {}
log = []
lock = threading.Lock()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def answer(self, status, headers, payload, declared=None, stall_after=None, stall_s=0.0):
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        length = len(payload) if declared is None else declared
        self.send_header("Content-Length", str(length))
        if length != len(payload):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        try:
            if stall_after is not None:
                self.wfile.write(payload[:stall_after])
                self.wfile.flush()
                time.sleep(stall_s)
                payload = payload[stall_after:]
            self.wfile.write(payload)
            self.wfile.flush()
        except OSError:
            self.close_connection = True

    def handle_any(self):
        body = self.read_body()
        if self.path == "/__set":
            desc = json.loads(body)
            with lock:
                routes[desc["route"]] = {"answers": desc["answers"], "next": 0}
            return self.answer(200, {}, b"ok")
        if self.path == "/__reset":
            with lock:
                routes.clear()
                log.clear()
            return self.answer(200, {}, b"ok")
        if self.path == "/__log":
            with lock:
                data = json.dumps(log).encode()
            return self.answer(200, {"Content-Type": "application/json"}, data)
        with lock:
            log.append({"method": self.command, "path": self.path,
                        "headers": {k.lower(): v for k, v in self.headers.items()},
                        "body": body.decode("latin-1")})
            route = routes.get(self.path)
            desc = None
            if route is not None:
                i = min(route["next"], len(route["answers"]) - 1)
                route["next"] += 1
                desc = route["answers"][i]
        if desc is None:
            return self.answer(404, {}, b"no such route")
        if "body_b64" in desc:
            payload = base64.b64decode(desc["body_b64"])
        elif "body_latin1" in desc:
            payload = desc["body_latin1"].encode("latin-1")
        else:
            payload = desc.get("body", "").encode("utf-8")
        self.answer(desc.get("status", 200), desc.get("headers", {}), payload,
                    desc.get("declared"), desc.get("stall_after"), desc.get("stall_s", 0.0))

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = do_PROPFIND = do_OPTIONS = handle_any

class Server(ThreadingHTTPServer):
    daemon_threads = True
    def handle_error(self, request, client_address):
        pass

def watch_stdin():
    sys.stdin.read()
    os._exit(0)

server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 2:
    import ssl
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
threading.Thread(target=watch_stdin, daemon=True).start()
threading.Timer(900, lambda: os._exit(0)).start()
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// One answer of a route.
struct Answer {
    long status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::size_t> declared;     // Content-Length sent instead of the body's size
    std::optional<std::size_t> stall_after;  // bytes of the body sent before the stall
    double stall_s = 0.0;
    bool binary = false;  // the body is bytes (a gzip archive …), not UTF-8 text
};

// A Python server run as a child process (argument vector, no shell): its process, the write end
// of its standard input (closing it ends the server) and the port it printed on its first line.
struct PythonChild {
    pid_t pid = -1;
    int stdin_fd = -1;
    int port = 0;
};

// Closes the child's standard input, then ends it (SIGTERM, SIGKILL after a second).
inline void stop_python_server(const PythonChild& c) {
    ::close(c.stdin_fd);
    ::kill(c.pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(c.pid, &status, WNOHANG) == c.pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, &status, 0);
}

// Starts `program` with `args` (args[0] included); none when it cannot start or prints no port
// within 20 s.
inline std::optional<PythonChild> spawn_python_server(const char* program,
                                                      std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return std::nullopt;
    }
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[64];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    PythonChild child{pid, in[1], std::atoi(line.c_str())};
    if (child.port <= 0) {
        stop_python_server(child);
        return std::nullopt;
    }
    return child;
}

// A self-signed certificate for the address 127.0.0.1 that is also its own authority: give
// `cert` as the client's CA file.
struct TestCertificate {
    std::string cert;
    std::string key;
};

// Runs a program (argument vector, no shell) with no input, its standard output to `out`
// (discarded by default) and its errors discarded, and waits for it; true when it exits with 0.
inline bool run_quietly(std::vector<std::string> args, const std::string& out = "/dev/null") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes cert.pem and key.pem into `dir`; none when openssl cannot make them.
inline std::optional<TestCertificate> make_test_certificate(const std::filesystem::path& dir) {
    TestCertificate c{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    if (!run_quietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.key,
                      "-out", c.cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                      "subjectAltName=IP:127.0.0.1"})) {
        return std::nullopt;
    }
    return c;
}

struct LoggedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class TestServer {
  public:
    // Starts the server; none when python3 cannot be run or does not answer (the test then
    // skips).
    static std::unique_ptr<TestServer> start(const TestCertificate* tls = nullptr) {
        std::vector<std::string> args = {"python3", "-c", kServerScript};
        if (tls != nullptr) {
            args.push_back(tls->cert);
            args.push_back(tls->key);
        }
        const auto child = spawn_python_server("python3", std::move(args));
        if (!child) return nullptr;
        auto server = std::unique_ptr<TestServer>(new TestServer(child->pid, child->stdin_fd));
        if (tls != nullptr) server->ca_file_ = tls->cert;
        server->port_ = child->port;
        return server;
    }

    ~TestServer() { stop_python_server({pid_, stdin_, port_}); }

    int port() const { return port_; }
    std::string origin() const {
        return (ca_file_.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
               std::to_string(port_);
    }
    std::string url(std::string_view path) const { return origin() + std::string(path); }

    static http::ClientOptions options() {
        http::ClientOptions o;
        o.allow_loopback_http = true;
        o.connect_timeout = std::chrono::milliseconds(5000);
        return o;
    }
    // The options that reach this server: those above, with its certificate as the CA file.
    http::ClientOptions client_options() const {
        http::ClientOptions o = options();
        o.ca_file = ca_file_;
        return o;
    }

    // Forgets every route and the log.
    bool reset() const { return control("/__reset", ""); }

    // Sets the answers of a route (path and query, as the client sends them).
    bool route(std::string_view path, const std::vector<Answer>& answers) const {
        json::Array list;
        for (const Answer& a : answers) {
            json::Value desc = json::object({{"status", a.status}});
            if (a.binary) {
                desc.set("body_latin1", latin1_to_string(a.body));
            } else {
                desc.set("body", a.body);
            }
            json::Value headers{json::Object{}};
            for (const auto& [k, v] : a.headers) headers.set(k, v);
            desc.set("headers", std::move(headers));
            if (a.declared) desc.set("declared", static_cast<std::uint64_t>(*a.declared));
            if (a.stall_after) {
                desc.set("stall_after", static_cast<std::uint64_t>(*a.stall_after));
                desc.set("stall_s", a.stall_s);
            }
            list.push_back(std::move(desc));
        }
        const json::Value doc =
            json::object({{"route", std::string(path)}, {"answers", json::Value(std::move(list))}});
        return control("/__set", json::write(doc));
    }

    // The requests received since the last reset (control requests left out).
    std::vector<LoggedRequest> log() const {
        std::vector<LoggedRequest> out;
        auto r = http::get(url("/__log"), {}, client_options());
        if (!r || r->status != 200) return out;
        auto tree = json::parse(
            std::string_view(reinterpret_cast<const char*>(r->body.data()), r->body.size()));
        if (!tree || !tree->is_array()) return out;
        for (const json::Value& e : tree->as_array()) {
            LoggedRequest q;
            q.method = e.find("method")->as_string();
            q.path = e.find("path")->as_string();
            q.body = e.find("body")->as_string();
            for (const json::Member& m : e.find("headers")->as_object()) {
                q.headers[m.key] = m.value.as_string();
            }
            out.push_back(std::move(q));
        }
        return out;
    }

  private:
    TestServer(pid_t pid, int stdin_fd) : pid_(pid), stdin_(stdin_fd) {}

    bool control(std::string_view path, std::string body) const {
        http::Request req;
        req.method = "POST";
        req.url = url(path);
        req.body.assign(body.begin(), body.end());
        req.headers.push_back({"Content-Type", "application/json"});
        auto r = http::send(req, client_options());
        return r && r->status == 200;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
    std::string ca_file_;
};

// The server shared by the tests of one program, started on first use; null when it cannot run.
inline TestServer* shared_server() {
    static std::unique_ptr<TestServer> server = TestServer::start();
    return server.get();
}

}  // namespace test_http

// Skips the test when the server cannot run here.
#define REQUIRE_TEST_SERVER(var)                                                              \
    test_http::TestServer* var = test_http::shared_server();                                  \
    if (var == nullptr) GTEST_SKIP() << "python3 could not start the local HTTP test server"; \
    ASSERT_TRUE(var->reset())
