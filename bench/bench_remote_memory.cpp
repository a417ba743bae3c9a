// The resident memory of one large remote read: storage_read of a file of SIZE bytes (1 GiB by
// default, the cap) from the loopback servers of the storage tests, each case in a process of
// its own, so that its peak resident size (VmHWM) is the read's alone. Prints one line a case:
// the peak over the process's resident size before the read, and the read's wall time.
//
//   bench_remote_memory [SIZE]         every case, each in a child process
//   bench_remote_memory CASE [SIZE]    one case in this process
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "stockage/sftp.hpp"
#include "stockage/stockage.hpp"
#include "tests/support/storage_servers.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace storage_servers;

constexpr const char* kCases[] = {"ftp_size",  "ftp_no_size",         "sftp",
                                  "dav_nginx", "dav_gzip_when_asked", "dav_gzip_always"};

// A kibibyte figure of /proc/self/status ("VmHWM", "VmRSS").
long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0 && line[std::strlen(key)] == ':') {
            return std::atol(line.c_str() + std::strlen(key) + 1);
        }
    }
    return -1;
}

// Zeros of `size` bytes, written sparse.
void place(const fs::path& folder, std::uint64_t size) {
    fs::create_directories(folder);
    std::ofstream(folder / "big.bin", std::ios::binary | std::ios::trunc);
    fs::resize_file(folder / "big.bin", size);
}

int run_case(const std::string& name, std::uint64_t size) {
    Folder work("bench_remote_memory");
    ScopedEnv app_data("LOCALAPPDATA", (work / "appdata").string());
    ScopedEnv profile("USERPROFILE", work.path().string());  // the known-hosts file
    std::unique_ptr<FtpServer> ftp;
    std::unique_ptr<SftpServer> sftp;
    std::unique_ptr<WebdavServer> nginx;
    std::unique_ptr<EncodingDavServer> dav;
    Emplacement e;
    if (name == "ftp_size" || name == "ftp_no_size") {
        ftp = FtpServer::start(true, false, name == "ftp_size");
        if (!ftp) return 2;
        place(ftp->root() / "data", size);
        e = {Protocole::Ftp, "127.0.0.1", static_cast<std::uint16_t>(ftp->port()), "u", "p",
             "data",         false};
    } else if (name == "sftp") {
        sftp = SftpServer::start();
        if (!sftp) return 2;
        place(sftp->root() / "data", size);
        e = {Protocole::Sftp, "127.0.0.1", static_cast<std::uint16_t>(sftp->port()), "u", "p",
             "data",          false};
        (void)sftp_accept_host_key(e, sftp->fingerprint());
    } else if (name == "dav_nginx") {
        nginx = WebdavServer::start();
        if (!nginx) return 2;
        place(nginx->folder(), size);
        e = {Protocole::Webdav, "127.0.0.1", static_cast<std::uint16_t>(nginx->port()), "u", "p",
             "/dav/",           false};
    } else if (name == "dav_gzip_when_asked" || name == "dav_gzip_always") {
        dav = EncodingDavServer::start(name == "dav_gzip_always"
                                           ? EncodingDavServer::Gzip::Always
                                           : EncodingDavServer::Gzip::WhenAsked);
        if (!dav) return 2;
        place(dav->folder(), size);
        e = {Protocole::Webdav, "127.0.0.1", static_cast<std::uint16_t>(dav->port()), "", "",
             "/dav/",           false};
    } else {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    const long before = status_kib("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    auto got = storage_read(e, RemoteEntry{"big.bin", size, {}});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = status_kib("VmHWM");
    std::uint64_t cached = 0;
    if (got) cached = fs::file_size(*got);
    std::printf("%-20s size %llu: peak resident %7.1f MiB over %5.1f MiB before, %5.2f s, %s\n",
                name.c_str(), static_cast<unsigned long long>(size), (peak - before) / 1024.0,
                before / 1024.0, s,
                got ? ("cached " + std::to_string(cached) + " bytes").c_str()
                    : ("refused: " + got.error()).c_str());
    return got ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool one = argc > 1 && !std::isdigit(static_cast<unsigned char>(argv[1][0]));
    const char* size_arg = one ? (argc > 2 ? argv[2] : nullptr) : (argc > 1 ? argv[1] : nullptr);
    const std::uint64_t size =
        size_arg != nullptr ? std::strtoull(size_arg, nullptr, 10) : std::uint64_t{1} << 30;
    if (one) return run_case(argv[1], size);
    int worst = 0;
    for (const char* c : kCases) {
        std::string self = "/proc/self/exe", name = c, size_text = std::to_string(size);
        char* args[] = {self.data(), name.data(), size_text.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) return 2;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) worst = 2;
        std::fflush(stdout);
    }
    return worst;
}
