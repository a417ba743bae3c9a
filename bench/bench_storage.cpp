// 100 MB down and up through each storage protocol, next to the curl program on the same
// loopback server (pyftpdlib, asyncssh, nginx: the servers of the storage tests). Compare the
// bytes per second of a protocol's Ostrale and Curl lines. Ours holds a download in memory, curl
// writes it to a file (as a user would keep it).
#include <benchmark/benchmark.h>

#include <random>

#include "tests/support/storage_servers.hpp"
#include "stockage/ftp.hpp"
#include "stockage/sftp.hpp"
#include "stockage/webdav.hpp"

namespace {

namespace fs = std::filesystem;
using namespace storage_servers;

// Measures the transfer of one 100 MiB random payload in both directions over FTP, SFTP and
// WebDAV, by the program's own clients and by curl. A single fixture, built on first use, holds
// the payload in memory and on disk, starts the servers and places a copy for download on each one
// that started. Every benchmark goes through the same function, which skips a protocol without a
// server, repeats the transfer and reports the bytes moved. Building the fixture comes before the
// timed loop, so it is not counted.
constexpr std::size_t kSize = 100u << 20;

// Member order matters: work is built first because profile takes its path, and it is destroyed
// last, after the servers whose files were placed for the runs.
struct Bench {
    Folder work{"bench_storage"};
    std::vector<std::uint8_t> data;
    fs::path upload_file;
    fs::path netrc;
    ScopedEnv profile{"USERPROFILE", work.path().string()};  // the known-hosts file
    std::unique_ptr<FtpServer> ftp;
    std::unique_ptr<SftpServer> sftp;
    std::unique_ptr<WebdavServer> dav;
    std::string sftp_key;  // base64 of the host key's SHA-256, for curl

    Bench() {
        data.resize(kSize);
        std::mt19937_64 rng(7);
        // Eight bytes at a time from a fixed seed, so the payload is the same in each run and
        // hardly compressible. kSize is a multiple of 8, so no tail is left unfilled.
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(data.data() + i, &v, 8);
        }
        upload_file = work / "up.bin";
        // The same bytes as data: curl sends this file while our clients send the vector.
        write_text(upload_file, std::string(data.begin(), data.end()));
        netrc = work / "netrc";
        write_text(netrc, "machine 127.0.0.1 login u password p\n");

        ftp = FtpServer::start();
        if (ftp) place(ftp->root() / "data");
        sftp = SftpServer::start();
        if (sftp) {
            place(sftp->root() / "data");
            const std::string fp = sftp->fingerprint();
            (void)sftp_accept_host_key(sftp_location(), fp);
            // Drops the seven characters of the "SHA256:" prefix and puts back the padding that
            // this form of fingerprint leaves out: 32 bytes are 43 base64 characters plus one "=".
            sftp_key = fp.substr(7) + "=";
        }
        dav = WebdavServer::start();
        if (dav) place(dav->folder());
    }
    void place(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(upload_file, folder / "big.bin", fs::copy_options::overwrite_existing);
    }
    // This and the two functions below dereference their server pointer, so they may be called
    // only once that server has started; url() has the same condition.
    Emplacement ftp_location() const {
        return {Protocole::Ftp, "127.0.0.1", static_cast<std::uint16_t>(ftp->port()), "u", "p",
                "data",         false};
    }
    Emplacement sftp_location() const {
        return {Protocole::Sftp, "127.0.0.1", static_cast<std::uint16_t>(sftp->port()), "u", "p",
                "data",          false};
    }
    Emplacement dav_location() const {
        return {Protocole::Webdav, "127.0.0.1", static_cast<std::uint16_t>(dav->port()), "u", "p",
                "/dav/",           false};
    }
    std::string url(Protocole p, const std::string& name) const {
        switch (p) {
            case Protocole::Ftp:
                return "ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/data/" + name;
            case Protocole::Sftp:
                return "sftp://127.0.0.1:" + std::to_string(sftp->port()) + "/data/" + name;
            default:
                return "http://127.0.0.1:" + std::to_string(dav->port()) + "/dav/" + name;
        }
    }
    // A server that did not start leaves a null pointer, which skips the benchmarks of its own
    // protocol and no others.
    bool ready(Protocole p) const {
        return p == Protocole::Ftp    ? ftp != nullptr
               : p == Protocole::Sftp ? sftp != nullptr
                                      : dav != nullptr;
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

// The whole file comes back in memory, which lets the caller check its size.
Result<std::vector<std::uint8_t>> download(Protocole p, const Bench& b) {
    switch (p) {
        case Protocole::Ftp:
            return ftp_download(b.ftp_location(), "big.bin");
        case Protocole::Sftp:
            return sftp_read(b.sftp_location(), "big.bin");
        default:
            return webdav_get(b.dav_location(), "big.bin");
    }
}

Result<void> upload(Protocole p, const Bench& b) {
    switch (p) {
        case Protocole::Ftp:
            return ftp_upload(b.ftp_location(), "up.bin", b.data);
        case Protocole::Sftp:
            return sftp_write(b.sftp_location(), "up.bin", b.data);
        default:
            return webdav_put(b.dav_location(), "up.bin", b.data);
    }
}

bool curl(Protocole p, const Bench& b, bool up) {
    // -s with -S hides the progress meter but still prints errors. -f turns an HTTP error status
    // into a failing exit code; otherwise the error page would count as a finished download.
    std::vector<std::string> args = {"curl", "-s", "-S", "-f", "--netrc-file", b.netrc.string()};
    // curl checks the server's host key against this hash, so it needs no known-hosts entry of its
    // own.
    if (p == Protocole::Sftp) {
        args.push_back("--hostpubsha256");
        args.push_back(b.sftp_key);
    }
    if (up) {
        args.push_back("-T");
        args.push_back(b.upload_file.string());
        // A name other than our client's up.bin, so neither side overwrites the other's upload.
        // Later iterations replace the same file.
        args.push_back(b.url(p, "up-curl.bin"));
    } else {
        args.push_back("-o");
        args.push_back((b.work / "down-curl.bin").string());
        args.push_back(b.url(p, "big.bin"));
    }
    return run(args);
}

void Transfer(benchmark::State& state, Protocole p, bool up, bool with_curl) {
    Bench& b = bench();
    if (!b.ready(p)) {
        state.SkipWithError("server not available");
        return;
    }
    for (auto _ : state) {
        if (with_curl) {
            // Each iteration starts a new curl process, so its launch and login are part of the
            // measured time.
            if (!curl(p, b, up)) {
                state.SkipWithError("curl failed");
                return;
            }
        } else if (up) {
            if (auto r = upload(p, b); !r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
        } else {
            auto r = download(p, b);
            // A truncated download would otherwise pass for a very fast one, since the rate below
            // assumes kSize bytes per iteration.
            if (!r || r->size() != kSize) {
                state.SkipWithError(r ? "short download" : r.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(r->data());
        }
    }
    // Three iterations count 3 × 104,857,600 = 314,572,800 bytes, which the library divides by the
    // elapsed time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Real time is needed here: the work of curl and the servers, and the waits on the socket, hardly
// show in this thread's processor time, and a rate based on that would come out far too high.
#define STORAGE_BENCH(name, p, up, with_curl)           \
    BENCHMARK_CAPTURE(Transfer, name, p, up, with_curl) \
        ->Iterations(3)                                 \
        ->UseRealTime()                                 \
        ->Unit(benchmark::kMillisecond)

// Each pair of lines differs only in with_curl. Downloads read big.bin, which no upload writes to,
// so the order of the benchmarks does not change what is read.
STORAGE_BENCH(FtpDownOstrale, Protocole::Ftp, false, false);
STORAGE_BENCH(FtpDownCurl, Protocole::Ftp, false, true);
STORAGE_BENCH(FtpUpOstrale, Protocole::Ftp, true, false);
STORAGE_BENCH(FtpUpCurl, Protocole::Ftp, true, true);
STORAGE_BENCH(SftpDownOstrale, Protocole::Sftp, false, false);
STORAGE_BENCH(SftpDownCurl, Protocole::Sftp, false, true);
STORAGE_BENCH(SftpUpOstrale, Protocole::Sftp, true, false);
STORAGE_BENCH(SftpUpCurl, Protocole::Sftp, true, true);
STORAGE_BENCH(WebdavDownOstrale, Protocole::Webdav, false, false);
STORAGE_BENCH(WebdavDownCurl, Protocole::Webdav, false, true);
STORAGE_BENCH(WebdavUpOstrale, Protocole::Webdav, true, false);
STORAGE_BENCH(WebdavUpCurl, Protocole::Webdav, true, true);

}  // namespace
