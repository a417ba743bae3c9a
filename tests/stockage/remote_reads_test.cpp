// Remote reads against real loopback servers, with the read cap lowered: a file or a listing
// over the cap is refused with its text and leaves nothing in the cache, WebDAV asks for files
// without a content encoding (and decodes a server that encodes anyway within the cap), and a
// body whose length is announced is read into storage of exactly that length.
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "stockage/ftp.hpp"
#include "stockage/remote_shared.hpp"
#include "stockage/sftp.hpp"
#include "stockage/stockage.hpp"
#include "stockage/webdav.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/storage_servers.hpp"

namespace fs = std::filesystem;
using storage_servers::EncodingDavServer;
using storage_servers::Folder;
using storage_servers::FtpServer;
using storage_servers::read_text;
using storage_servers::ScopedEnv;
using storage_servers::SftpServer;
using storage_servers::write_text;
using test_texts::expect_texts;

namespace {

constexpr std::size_t kCap = std::size_t{256} << 10;

// Bytes that compress well but are not all alike.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i / 7) % 26);
    return s;
}

// The read cap lowered and a cache folder of its own for each test.
class RemoteReads : public ::testing::Test {
  protected:
    void SetUp() override { set_remote_read_cap(kCap); }
    void TearDown() override { set_remote_read_cap(0); }

    // What the location's cache holds: each file's name and its content, or its size for a
    // content that does not fit in a line.
    std::map<std::string, std::string> cached(const Emplacement& e) const {
        std::map<std::string, std::string> out;
        auto dir = remote_cache_dir(e);
        if (!dir || !fs::exists(*dir)) return out;
        for (const auto& f : fs::directory_iterator(*dir)) {
            out[f.path().filename().string()] = summary(read_text(f.path()));
        }
        return out;
    }
    static std::string summary(const std::string& content) {
        return content.size() <= 32 ? content : rfmt("{} bytes", content.size());
    }
    // Reads the entry through the storage front; an error text, or "" with the cached content
    // checked against `content`.
    std::string read_through_cache(const Emplacement& e, const std::string& name,
                                   std::uint64_t listed_size, const std::string& content) {
        auto path = storage_read(e, RemoteEntry{name, listed_size, {}});
        if (!path) return path.error();
        const std::string got = read_text(*path);
        EXPECT_TRUE(got == content) << name << ": " << summary(got) << " for " << summary(content);
        return "";
    }

    Folder app_data_{"remote_reads_cache"};
    ScopedEnv local_{"LOCALAPPDATA", app_data_.path().string()};
};

// ---- FTP ------------------------------------------------------------------------------------

class FtpReads : public RemoteReads, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        RemoteReads::SetUp();
        server_ = FtpServer::start(true, false, GetParam());
        if (!server_) GTEST_SKIP() << "pyftpdlib could not start here";
        fs::create_directories(server_->root() / "data");
    }
    Emplacement location() const {
        return Emplacement{
            Protocole::Ftp, "127.0.0.1", static_cast<std::uint16_t>(server_->port()), "u", "p",
            "data",         false};
    }
    std::unique_ptr<FtpServer> server_;
};

// With or without SIZE, a file over the cap is refused (the listed size says nothing, as a
// listing may lie), nothing of it reaches the cache and an older cached copy stays as it was; a
// file of exactly the cap is read.
TEST_P(FtpReads, AFileOverTheCapIsRefusedAndNothingReachesTheCache) {
    write_text(server_->root() / "data" / "at_cap.bin", pattern(kCap));
    write_text(server_->root() / "data" / "over.bin", pattern(kCap + 1));
    write_text(server_->root() / "data" / "stream.bin", pattern(4 * kCap));
    EXPECT_EQ(read_through_cache(location(), "at_cap.bin", 0, pattern(kCap)), "");
    const std::map<std::string, std::string> before = {{"at_cap.bin", summary(pattern(kCap))}};
    EXPECT_EQ(cached(location()), before);

    auto cache = remote_cache_dir(location());
    ASSERT_TRUE(cache);
    write_text(*cache / "stream.bin", "older copy");
    for (const char* name : {"over.bin", "stream.bin"}) {
        SCOPED_TRACE(name);
        expect_texts([&] { return read_through_cache(location(), name, 7, ""); },
                     rfmt("FTP : fichier trop volumineux (plus de {} octets) : {}", kCap, name),
                     rfmt("FTP: file too large (over {} bytes): {}", kCap, name));
    }
    auto expected = before;
    expected["stream.bin"] = "older copy";
    EXPECT_EQ(cached(location()), expected);
}

INSTANTIATE_TEST_SUITE_P(SizeAnsweredOrNot, FtpReads, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Size" : "NoSize"; });

// A listing over the cap is refused, by MLSD and by the LIST of a server without MLSD alike.
TEST_F(RemoteReads, AnFtpListingOverTheCapIsRefused) {
    for (const bool with_mlsd : {true, false}) {
        SCOPED_TRACE(with_mlsd ? "MLSD" : "LIST");
        auto server = FtpServer::start(with_mlsd);
        if (!server) GTEST_SKIP() << "pyftpdlib could not start here";
        fs::create_directories(server->root() / "data");
        for (int i = 0; i < 400; ++i) {
            write_text(server->root() / "data" / rfmt("run_{:04}_with_a_long_name.qxr", i), "x");
        }
        const Emplacement e{
            Protocole::Ftp, "127.0.0.1", static_cast<std::uint16_t>(server->port()), "u", "p",
            "data",         false};
        set_remote_read_cap(std::size_t{1} << 20);
        auto listed = storage_list(e);
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_EQ(listed->size(), 400u);
        set_remote_read_cap(4096);
        expect_texts([&] { return storage_list(e).error(); },
                     "FTP : liste du dossier trop volumineuse (plus de 4096 octets)",
                     "FTP: folder listing too large (over 4096 bytes)");
    }
}

// ---- SFTP -----------------------------------------------------------------------------------

TEST_F(RemoteReads, AnSftpFileOverTheCapIsRefusedAndNothingReachesTheCache) {
    Folder profile("remote_reads_profile");
    ScopedEnv hosts("USERPROFILE", profile.path().string());
    auto server = SftpServer::start();
    if (!server) GTEST_SKIP() << "asyncssh could not start here";
    fs::create_directories(server->root() / "data");
    write_text(server->root() / "data" / "at_cap.bin", pattern(kCap));
    write_text(server->root() / "data" / "over.bin", pattern(kCap + 1));
    const Emplacement e{
        Protocole::Sftp, "127.0.0.1", static_cast<std::uint16_t>(server->port()), "u", "p",
        "data",          false};
    ASSERT_TRUE(sftp_accept_host_key(e, server->fingerprint()));
    EXPECT_EQ(read_through_cache(e, "at_cap.bin", 0, pattern(kCap)), "");
    expect_texts([&] { return read_through_cache(e, "over.bin", 7, ""); },
                 rfmt("SFTP : fichier trop volumineux (plus de {} octets) : over.bin", kCap),
                 rfmt("SFTP: file too large (over {} bytes): over.bin", kCap));
    EXPECT_EQ(cached(e),
              (std::map<std::string, std::string>{{"at_cap.bin", summary(pattern(kCap))}}));
}

// ---- WebDAV ---------------------------------------------------------------------------------

Emplacement dav_at(int port) {
    return Emplacement{Protocole::Webdav, "127.0.0.1", static_cast<std::uint16_t>(port), "", "",
                       "/dav/",           false};
}

// A hostile server: asked for gzip, it answers a small gzip that decodes to far
// more than the file (here eight times the cap). The file is asked for without an encoding, so
// the raw bytes are what is stored.
TEST_F(RemoteReads, WebdavAsksForNoEncodingAndStoresTheRawBytes) {
    auto server = EncodingDavServer::start(EncodingDavServer::Gzip::WhenAsked, 8 * kCap);
    if (!server) GTEST_SKIP() << "the test server could not start here";
    write_text(server->folder() / "a.qxr", "1234567");
    const Emplacement e = dav_at(server->port());
    EXPECT_EQ(read_through_cache(e, "a.qxr", 7, "1234567"), "");
    EXPECT_EQ(server->requests(), (std::vector<std::string>{"/dav/a.qxr identity"}));
}

// A server that encodes whatever the request says: its body is decoded, the cap counted on the
// decoded bytes (the compressed answer is far under it), and a refused body leaves the cache as
// it was.
TEST_F(RemoteReads, WebdavDecodesAServerThatEncodesAnywayWithinTheCap) {
    auto server = EncodingDavServer::start(EncodingDavServer::Gzip::Always);
    if (!server) GTEST_SKIP() << "the test server could not start here";
    write_text(server->folder() / "small.bin", pattern(kCap));
    write_text(server->folder() / "big.bin", pattern(kCap + 1));
    const Emplacement e = dav_at(server->port());
    EXPECT_EQ(read_through_cache(e, "small.bin", 0, pattern(kCap)), "");
    auto cache = remote_cache_dir(e);
    ASSERT_TRUE(cache);
    write_text(*cache / "big.bin", "older copy");
    const std::string url = webdav_split_url(e, "big.bin");
    expect_texts([&] { return read_through_cache(e, "big.bin", 5, ""); },
                 rfmt("WebDAV : Réponse trop volumineuse (plus de {} octets) : {}", kCap, url),
                 rfmt("WebDAV: Response too large (over {} bytes): {}", kCap, url));
    EXPECT_EQ(cached(e), (std::map<std::string, std::string>{{"small.bin", summary(pattern(kCap))},
                                                             {"big.bin", "older copy"}}));
}

// A body whose length comes with it goes into one block of that length: at no moment more than
// the body itself is held (a vector grown by doubling holds one and a half times it and more at
// its last growth). Without a length (a body decoded on the way) the body still ends in a vector
// of its own length.
TEST_F(RemoteReads, AnAnnouncedBodyIsReadIntoStorageSizedOnce) {
    set_remote_read_cap(0);
    const std::size_t size = (std::size_t{4} << 20) + 12345;
    for (const auto gzip : {EncodingDavServer::Gzip::WhenAsked, EncodingDavServer::Gzip::Always}) {
        const bool announced = gzip == EncodingDavServer::Gzip::WhenAsked;
        SCOPED_TRACE(announced ? "announced" : "decoded");
        auto server = EncodingDavServer::start(gzip);
        if (!server) GTEST_SKIP() << "the test server could not start here";
        write_text(server->folder() / "f.bin", pattern(size));
        Result<std::vector<std::uint8_t>> got = fail(std::string());
        const std::size_t peak =
            peak_during([&] { got = webdav_get(dav_at(server->port()), "f.bin"); });
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->size(), size);
        EXPECT_EQ(got->capacity(), size);
        if (announced) EXPECT_LT(peak, size + size / 8);
    }
}

}  // namespace
