// Real FTP, SFTP and WebDAV servers on 127.0.0.1 for the storage tests and benchmarks: pyftpdlib
// and asyncssh scripts run by /usr/bin/python3, and nginx with its WebDAV modules, each in a
// folder of its own, started with an argument vector (no shell), writing its port to a file and
// stopped by its pid. A server that cannot start here gives none (the test then skips).
// Every server serves the user "u" with the password "p".
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/geodata_test_support.hpp"
#include "tests/support/http_test_server.hpp"
#include "base/i18n.hpp"

extern char** environ;

namespace storage_servers {

namespace fs = std::filesystem;

// Runs the scope with the English texts, then restores the language.
struct English {
    English() : saved(LANG.load()) { LANG = 1; }
    ~English() { LANG = saved; }
    std::uint8_t saved;
};

inline constexpr const char* kPython = "/usr/bin/python3";

inline constexpr const char* kFtpScript = R"PY(
import logging, os, sys, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, port_file, mode = sys.argv[1], sys.argv[2], sys.argv[3]
keep_files = len(sys.argv) > 4 and sys.argv[4] == "keep"
no_size = len(sys.argv) > 5 and sys.argv[5] == "nosize"
logging.basicConfig(level=logging.CRITICAL)
auth = DummyAuthorizer()
auth.add_user("u", "p", root, perm="elradfmw")
auth.add_anonymous(root)
class Handler(FTPHandler):
    def ftp_RNTO(self, path):
        if keep_files and os.path.exists(path):
            self._rnfr = None
            self.respond("550 Destination exists.")
            return
        return super().ftp_RNTO(path)
    def ftp_SIZE(self, path):
        if no_size:
            return self.respond("502 Command not implemented.")
        return super().ftp_SIZE(path)
Handler.authorizer = auth
if mode == "list":
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items()
                          if k not in ("MLSD", "MLST")}
server = FTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
threading.Timer(900, lambda: os._exit(0)).start()
server.serve_forever()
)PY";

inline constexpr const char* kSftpScript = R"PY(
import asyncio, os, sys, threading
import asyncssh
root, port_file, key, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return True
    def password_auth_supported(self):
        return True
    def validate_password(self, username, password):
        return username == "u" and password == "p"
async def main():
    server = await asyncssh.listen("127.0.0.1", port, server_host_keys=[key],
                                   server_factory=Server,
                                   sftp_factory=lambda c: asyncssh.SFTPServer(c, chroot=root))
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    await asyncio.Future()
threading.Timer(900, lambda: os._exit(0)).start()
asyncio.run(main())
)PY";

// A small WebDAV server over plain HTTP (PUT, GET, DELETE and MOVE on /dav/, Basic login
// "u"/"p") that, asked to MOVE over an existing file with "Overwrite: T", deletes that file and
// then fails the move, as a server may do when the move itself breaks after the deletion that
// RFC 4918 §9.9.3 asks for. A MOVE with "Overwrite: F" onto an existing file gets 412.
inline constexpr const char* kDeletingDavScript = R"PY(
import base64, os, sys, threading, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
root, port_file = sys.argv[1], sys.argv[2]
login = "Basic " + base64.b64encode(b"u:p").decode()
class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def local(self, url):
        path = urllib.parse.unquote(urllib.parse.urlsplit(url).path)
        if not path.startswith("/dav/"):
            return None
        name = path[len("/dav/"):]
        if not name or "/" in name or name in (".", ".."):
            return None
        return os.path.join(root, name)
    def answer(self, code, body=b""):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def allowed(self):
        if self.headers.get("Authorization") == login:
            return True
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="dav"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False
    def do_PUT(self):
        if not self.allowed():
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        path = self.local(self.path)
        if path is None:
            return self.answer(403)
        with open(path, "wb") as f:
            f.write(body)
        self.answer(201)
    def do_GET(self):
        if not self.allowed():
            return
        path = self.local(self.path)
        if path is None or not os.path.isfile(path):
            return self.answer(404)
        with open(path, "rb") as f:
            self.answer(200, f.read())
    def do_DELETE(self):
        if not self.allowed():
            return
        path = self.local(self.path)
        if path is None or not os.path.isfile(path):
            return self.answer(404)
        os.remove(path)
        self.answer(204)
    def do_MOVE(self):
        if not self.allowed():
            return
        source = self.local(self.path)
        dest = self.local(self.headers.get("Destination", ""))
        if source is None or dest is None or not os.path.isfile(source):
            return self.answer(404)
        if os.path.exists(dest):
            if self.headers.get("Overwrite", "T") == "F":
                return self.answer(412)
            os.remove(dest)
            return self.answer(500)
        os.rename(source, dest)
        self.answer(201)
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
threading.Timer(900, lambda: os._exit(0)).start()
server.serve_forever()
)PY";

// A WebDAV GET server over plain HTTP (files of the folder given, location "/dav/", no login)
// that may encode its answers with gzip. Mode "asked": gzip only when the request's
// Accept-Encoding accepts it; "always": gzip whatever the request says (as a misconfigured
// server does). An encoded answer is the file compressed, or, when `bomb` is above 0, that many
// zero bytes compressed in place of the file (a hostile server: a small answer that decodes to
// far more than the file). Every answer gives its Content-Length (of the compressed bytes when
// encoded). Each GET is logged to the file "requests" beside the port file: the path, one
// space, the Accept-Encoding value ("-" when the request had none).
inline constexpr const char* kEncodingDavScript = R"PY(
import os, sys, threading, urllib.parse, zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
root, port_file, mode, bomb = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
log_path = os.path.join(os.path.dirname(port_file), "requests")
lock = threading.Lock()
def accepts_gzip(value):
    for part in (value or "").split(","):
        fields = part.strip().split(";")
        if fields[0].strip().lower() not in ("gzip", "x-gzip", "*"):
            continue
        q = 1.0
        for f in fields[1:]:
            k, _, v = f.strip().partition("=")
            if k.strip() == "q":
                try:
                    q = float(v)
                except ValueError:
                    q = 0.0
        if q > 0:
            return True
    return False
def file_chunks(path):
    with open(path, "rb") as f:
        while True:
            c = f.read(1 << 20)
            if not c:
                return
            yield c
def zeros(n):
    block = bytes(1 << 20)
    while n > 0:
        k = min(n, len(block))
        yield block[:k]
        n -= k
def gzip_of(chunks):
    z = zlib.compressobj(6, zlib.DEFLATED, 31)
    out = [z.compress(c) for c in chunks]
    out.append(z.flush())
    return b"".join(out)
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        ae = self.headers.get("Accept-Encoding")
        with lock:
            with open(log_path, "a") as f:
                f.write("%s %s\n" % (self.path, "-" if ae is None else ae))
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        name = path[len("/dav/"):] if path.startswith("/dav/") else ""
        local = os.path.join(root, name)
        if not name or "/" in name or not os.path.isfile(local):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        if mode == "always" or (mode == "asked" and accepts_gzip(ae)):
            body = gzip_of(zeros(bomb) if bomb > 0 else file_chunks(local))
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.send_header("Content-Length", str(os.path.getsize(local)))
        self.end_headers()
        for c in file_chunks(local):
            self.wfile.write(c)
class Server(ThreadingHTTPServer):
    daemon_threads = True
    def handle_error(self, request, client_address):
        pass
server = Server(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
threading.Timer(900, lambda: os._exit(0)).start()
server.serve_forever()
)PY";

// Runs a program with its output to `out` (or /dev/null) and waits; true on exit status 0.
inline bool run(std::vector<std::string> args, const fs::path& out = "/dev/null") {
    return test_http::run_quietly(std::move(args), out.string());
}

// Sets an environment variable for the scope (the profile or cache folder of a test), then puts
// back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A port free at this instant (for nginx, which takes its port from its configuration).
inline int free_port() { return geotest::closed_port(); }

inline bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A folder of its own, removed with everything in it at the end.
class Folder {
  public:
    explicit Folder(const std::string& tag) {
        std::string pattern = (fs::temp_directory_path() / ("ostrale_" + tag + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// One server process: started with its argument vector, stopped by its pid.
class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    bool start(std::vector<std::string> args, const fs::path& log) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid_ = -1;
        return pid_ > 0;
    }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// Waits for the port file a script writes once it listens; 0 on time-out or an early exit.
inline int wait_port_file(Process& p, const fs::path& file) {
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(file)) return std::atoi(read_text(file).c_str());
        if (!p.running()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}

// Starts one of the Python server scripts on `folder` (its first argument), then `extra`, with
// the port file in `dir`; the port it listens on, 0 when it did not start.
inline int start_script_server(Process& p, const fs::path& dir, const char* script,
                               const fs::path& folder, std::vector<std::string> extra = {}) {
    const fs::path port_file = dir / "port";
    std::vector<std::string> args{kPython, "-c", script, folder.string(), port_file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!p.start(std::move(args), dir / "log")) return 0;
    return wait_port_file(p, port_file);
}

// pyftpdlib serving `root()` to "u"/"p" (and anonymous, read only); `with_mlsd` false leaves
// MLSD and MLST out, so the client falls back to LIST; `refuses_rename_over` makes RNTO refuse
// a destination that exists, as some servers do; `answers_size` false answers SIZE with 502, so
// a download learns its length from nothing (pyftpdlib's RETR reply gives none either).
class FtpServer {
  public:
    static std::unique_ptr<FtpServer> start(bool with_mlsd = true, bool refuses_rename_over = false,
                                            bool answers_size = true) {
        auto s = std::unique_ptr<FtpServer>(new FtpServer());
        if (s->dir_.path().empty()) return nullptr;
        fs::create_directories(s->root());
        s->port_ = start_script_server(
            s->process_, s->dir_.path(), kFtpScript, s->root(),
            {with_mlsd ? "mlsd" : "list", refuses_rename_over ? "keep" : "replace",
             answers_size ? "size" : "nosize"});
        if (s->port_ <= 0) return nullptr;
        return s;
    }
    fs::path root() const { return dir_ / "root"; }
    int port() const { return port_; }
    // Ends the server: its connections drop, later ones are refused.
    void stop() { process_.stop(); }

  private:
    FtpServer() : dir_("ftp") {}
    Folder dir_;
    Process process_;
    int port_ = 0;
};

// asyncssh with an ed25519 host key, SFTP chrooted to `root()`, password "u"/"p".
class SftpServer {
  public:
    // `port` 0 takes any; `key_name` names the host key made (and kept) in the server's folder.
    static std::unique_ptr<SftpServer> start(int port = 0) {
        auto s = std::unique_ptr<SftpServer>(new SftpServer());
        if (s->dir_.path().empty()) return nullptr;
        fs::create_directories(s->root());
        if (!s->restart_with_new_key(port)) return nullptr;
        return s;
    }
    // Stops the server and starts it again on the same port (or `port`) with a new host key.
    bool restart_with_new_key(int port = -1) {
        process_.stop();
        if (port < 0) port = port_;
        const fs::path key = dir_ / ("key" + std::to_string(++keys_));
        if (!run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()})) {
            return false;
        }
        key_ = key;
        const fs::path port_file = dir_ / ("port" + std::to_string(keys_));
        // The old server may still hold the port an instant after its end.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!process_.start({kPython, "-c", kSftpScript, root().string(), port_file.string(),
                                 key.string(), std::to_string(port)},
                                dir_ / "log")) {
                return false;
            }
            port_ = wait_port_file(process_, port_file);
            if (port_ > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The fingerprint OpenSSH prints for the current key ("SHA256:…").
    std::string fingerprint() const {
        const fs::path out = dir_ / "fp";
        if (!run({"ssh-keygen", "-l", "-E", "sha256", "-f", key_.string() + ".pub"}, out))
            return "";
        const std::string line = read_text(out);
        const std::size_t a = line.find("SHA256:");
        if (a == std::string::npos) return "";
        return line.substr(a, line.find(' ', a) - a);
    }
    fs::path root() const { return dir_ / "root"; }
    int port() const { return port_; }
    // Ends the server: its connections drop, later ones are refused.
    void stop() { process_.stop(); }

  private:
    SftpServer() : dir_("sftp") {}
    Folder dir_;
    Process process_;
    fs::path key_;
    int keys_ = 0;
    int port_ = 0;
};

// The server of kDeletingDavScript, serving `folder()` as location "/dav/".
class DeletingDavServer {
  public:
    static std::unique_ptr<DeletingDavServer> start() {
        auto s = std::unique_ptr<DeletingDavServer>(new DeletingDavServer());
        if (s->dir_.path().empty()) return nullptr;
        fs::create_directories(s->folder());
        s->port_ =
            start_script_server(s->process_, s->dir_.path(), kDeletingDavScript, s->folder());
        if (s->port_ <= 0) return nullptr;
        return s;
    }
    fs::path folder() const { return dir_ / "dav"; }
    int port() const { return port_; }
    void stop() { process_.stop(); }

  private:
    DeletingDavServer() : dir_("deleting_dav") {}
    Folder dir_;
    Process process_;
    int port_ = 0;
};

// The server of kEncodingDavScript, serving `folder()` as location "/dav/" without a login.
class EncodingDavServer {
  public:
    enum class Gzip { WhenAsked, Always };
    static std::unique_ptr<EncodingDavServer> start(Gzip gzip, std::uint64_t bomb = 0) {
        auto s = std::unique_ptr<EncodingDavServer>(new EncodingDavServer());
        if (s->dir_.path().empty()) return nullptr;
        fs::create_directories(s->folder());
        s->port_ =
            start_script_server(s->process_, s->dir_.path(), kEncodingDavScript, s->folder(),
                                {gzip == Gzip::Always ? "always" : "asked", std::to_string(bomb)});
        if (s->port_ <= 0) return nullptr;
        return s;
    }
    fs::path folder() const { return dir_ / "dav"; }
    int port() const { return port_; }
    // The GETs received, in order: path, one space, the Accept-Encoding value or "-".
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::istringstream in(read_text(dir_ / "requests"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

  private:
    EncodingDavServer() : dir_("encoding_dav") {}
    Folder dir_;
    Process process_;
    int port_ = 0;
};

// nginx with the WebDAV methods on /dav/ (root `root()`, Basic login "u"/"p"), over plain HTTP
// or over TLS with a certificate for 127.0.0.1 made by openssl (`ca_file()`).
// `refuses_move_over` answers 412 to a MOVE with "Overwrite: T" onto an existing file, as
// servers that never overwrite do.
class WebdavServer {
  public:
    static std::unique_ptr<WebdavServer> start(bool tls = false, bool refuses_move_over = false) {
        auto s = std::unique_ptr<WebdavServer>(new WebdavServer());
        const fs::path& d = s->dir_.path();
        if (d.empty()) return nullptr;
        fs::create_directories(s->root() / "dav");
        const fs::path htpasswd_hash = d / "hash";
        if (!run({"openssl", "passwd", "-apr1", "p"}, htpasswd_hash)) return nullptr;
        std::string hash = read_text(htpasswd_hash);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
        write_text(d / "htpasswd", "u:" + hash + "\n");
        if (tls) {
            auto cert = test_http::make_test_certificate(d);
            if (!cert) return nullptr;
            s->ca_ = cert->cert;
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            s->port_ = free_port();
            const std::string p = d.string();
            std::string conf =
                "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
                "daemon off;\nmaster_process off;\n"
                "pid " +
                p + "/nginx.pid;\nerror_log " + p +
                "/error.log;\n"
                "events {}\nhttp {\n  access_log off;\n"
                "  client_body_temp_path " +
                p + "/body;\n  proxy_temp_path " + p +
                "/proxy;\n"
                "  fastcgi_temp_path " +
                p + "/fastcgi;\n  uwsgi_temp_path " + p +
                "/uwsgi;\n"
                "  scgi_temp_path " +
                p +
                "/scgi;\n  client_max_body_size 0;\n"
                "  map $http_destination $destination_path {\n"
                "    default \"\";\n    \"~^https?://[^/]+(?<path>/.*)$\" $path;\n  }\n"
                "  server {\n    listen 127.0.0.1:" +
                std::to_string(s->port_) +
                (tls ? " ssl;\n    ssl_certificate " + s->ca_.string() +
                           ";\n    ssl_certificate_key " + p + "/key.pem;\n"
                     : ";\n") +
                "    root " + s->root().string() + ";\n" +
                (refuses_move_over
                     ? "    set $move_over \"\";\n"
                       "    if ($request_method = MOVE) { set $move_over M; }\n"
                       "    if ($http_overwrite = T) { set $move_over \"${move_over}T\"; }\n"
                       "    if (-f $document_root$destination_path) {\n"
                       "      set $move_over \"${move_over}E\";\n    }\n"
                       "    if ($move_over = MTE) { return 412; }\n"
                     : "") +
                "    location /dav/ {\n"
                "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                "      dav_ext_methods PROPFIND OPTIONS;\n"
                "      create_full_put_path on;\n"
                "      auth_basic \"dav\";\n      auth_basic_user_file " +
                p +
                "/htpasswd;\n"
                "    }\n  }\n}\n";
            write_text(d / "nginx.conf", conf);
            if (!s->process_.start(
                    {"/usr/sbin/nginx", "-p", p, "-e", p + "/error.log", "-c", p + "/nginx.conf"},
                    d / "log")) {
                return nullptr;
            }
            for (int i = 0; i < 200 && s->process_.running(); ++i) {
                if (accepts(s->port_)) return s;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            s->process_.stop();
        }
        return nullptr;
    }
    fs::path root() const { return dir_ / "www"; }
    fs::path folder() const { return root() / "dav"; }  // the files of location "/dav/"
    int port() const { return port_; }
    // Ends the server: later connections are refused.
    void stop() { process_.stop(); }
    const fs::path& ca_file() const { return ca_; }

  private:
    WebdavServer() : dir_("dav") {}
    Folder dir_;
    Process process_;
    fs::path ca_;
    int port_ = 0;
};

}  // namespace storage_servers
