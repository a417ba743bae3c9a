/*
 * Runs the FTP client against literal listing lines and against live servers on the loopback
 * address. The parser test needs no server and fixes the current time, so guessed years come out
 * the same on each run. The fixture starts a fresh server per test and repeats its tests with and
 * without MLSD, so both listing commands must lead to the same results. Uploads are mostly checked
 * on the server's own disk rather than through the client, which keeps a matching error in both
 * directions from passing. Where the server cannot start, tests are skipped instead of failing.
 */
#include "stockage/ftp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/replace_faults.hpp"
#include "tests/support/storage_servers.hpp"

namespace fs = std::filesystem;
using storage_servers::English;
using storage_servers::FtpServer;
using storage_servers::read_text;
using storage_servers::write_text;
using test_texts::expect_texts;

namespace {

// The length comes from the view, so "new" gives three bytes with no terminating zero, which is
// what the file must hold after an upload.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(FtpListingLines, EachFormGivesItsEntries) {
    // 2024-06-01 12:00:00 UTC: dates without a year fall within the year before it.
    const std::int64_t now = *unix_from_civil(2024, 6, 1, 12, 0, 0);
    // The fixed clock decides the missing years: "Mar  5 10:11" lies before 1 June and becomes
    // 2024, while "Dec 24 10:11" would still be ahead in 2024 and so becomes 2023. A line with a
    // year, such as "Mar  5  2019", has no time of day and gives midnight.
    const struct Case {
        const char* line;
        // With false the parser has to tell the form from the line itself: Unix, DOS, or facts
        // after a leading space as in the "mlst-like" case.
        bool mlsd;
        const char* name;  // nullptr: no entry
        // Zero also stands for a size the line does not give, as in the "old" case.
        std::uint64_t size;
        // Unix seconds, as a double because MLSD may add a fraction. No value means no usable
        // date: the fact is absent, or it lies before 1970, as 19691231235959 does by one second.
        std::optional<double> modified;
    } cases[] = {
        {"type=file;size=5;modify=20240305101112; a.qxr", true, "a.qxr", 5,
         double(*unix_from_civil(2024, 3, 5, 10, 11, 12))},
        {"Type=File;Size=7;Modify=20240305101112.25;perm=r; with space.qxr", true, "with space.qxr",
         7, double(*unix_from_civil(2024, 3, 5, 10, 11, 12)) + 0.25},
        {"type=file;size=0; empty", true, "empty", 0, std::nullopt},
        {"type=file;modify=19691231235959; old", true, "old", 0, std::nullopt},
        {"type=OS.unix=symlink;size=3; link", true, "link", 3, std::nullopt},
        {"type=dir;modify=20240305101112; sub", true, nullptr, 0, std::nullopt},
        {"type=cdir; .", true, nullptr, 0, std::nullopt},
        {"type=pdir; ..", true, nullptr, 0, std::nullopt},
        {"no facts here", true, nullptr, 0, std::nullopt},
        {"-rw-r--r--   1 owner    group        1234 Mar  5 10:11 run 1.qxr", false, "run 1.qxr",
         1234, double(*unix_from_civil(2024, 3, 5, 10, 11))},
        {"-rw-r--r--   1 owner    group        1234 Dec 24 10:11 last year", false, "last year",
         1234, double(*unix_from_civil(2023, 12, 24, 10, 11))},
        {"-rw-r--r--   1 owner    group          99 Mar  5  2019 old.qxr", false, "old.qxr", 99,
         double(*unix_from_civil(2019, 3, 5))},
        {"-rw-r--r--   1 owner   42 Mar  5  2019 nogroup", false, "nogroup", 42,
         double(*unix_from_civil(2019, 3, 5))},
        {"lrwxrwxrwx   1 owner    group          10 Mar  5 10:11 latest -> run.qxr", false,
         "latest", 10, double(*unix_from_civil(2024, 3, 5, 10, 11))},
        {"drwxr-xr-x   2 owner    group        4096 Mar  5 10:11 folder", false, nullptr, 0,
         std::nullopt},
        {"-rw-r--r--   1 owner    group           5 Mar  5 10:11 .", false, nullptr, 0,
         std::nullopt},
        {"03-05-24  10:11AM                 1234 dos file.qxr", false, "dos file.qxr", 1234,
         double(*unix_from_civil(2024, 3, 5, 10, 11))},
        {"03-05-24  12:30PM                   12 noon", false, "noon", 12,
         double(*unix_from_civil(2024, 3, 5, 12, 30))},
        {"03-05-2024  01:02PM                   1 four digit year", false, "four digit year", 1,
         double(*unix_from_civil(2024, 3, 5, 13, 2))},
        {"03-05-24  10:11AM       <DIR>          folder", false, nullptr, 0, std::nullopt},
        {" type=file;size=8;modify=20240305101112; mlst-like", false, "mlst-like", 8,
         double(*unix_from_civil(2024, 3, 5, 10, 11, 12))},
        {"total 12", false, nullptr, 0, std::nullopt},
        {"", false, nullptr, 0, std::nullopt},
        {"-rw-r--r--   1 owner    group        1234 Mar  5 10:11 crlf.qxr\r", false, "crlf.qxr",
         1234, double(*unix_from_civil(2024, 3, 5, 10, 11))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = ftp_entry_from_line(c.line, c.mlsd, now);
        if (c.name == nullptr) {
            // The message is built only when the check fails, which is when e holds an entry, so
            // e->name is not read from an empty optional.
            EXPECT_FALSE(e) << e->name;
            continue;
        }
        // A failure here leaves the whole test, so the remaining cases do not run; the checks
        // below dereference e and need it to hold a value.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->name, c.name);
        EXPECT_EQ(e->size, c.size);
        // Exact equality works without a tolerance: whole seconds of this size and the fraction
        // 0.25 both have exact double values.
        EXPECT_EQ(e->modified, c.modified);
    }
}

// The real server: a folder "data" with two files and a sub-folder.
class FtpServerTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The parameter turns MLSD on or off; without it the client has to read the lines of LIST.
        server_ = FtpServer::start(GetParam());
        // A skip in SetUp also keeps the test body from running, so the bodies can use server_
        // without checking it for null.
        if (!server_) GTEST_SKIP() << "pyftpdlib could not start here";
        fs::create_directories(server_->root() / "data" / "sub");
        write_text(server_->root() / "data" / "a.qxr", "12345");
        // The space and the accented letter make the name pass through the listing and its parser
        // as UTF-8; a split at the first space would give "B".
        write_text(server_->root() / "data" / "B é.bin", "xy");
    }
    Emplacement location(std::string folder = "data", std::string user = "u",
                         std::string password = "p") const {
        // The host has a space on each side, so calls made through this location succeed only if
        // the client trims it. The port is read from the running server, which must therefore
        // exist.
        return Emplacement{Protocole::Ftp,
                           " 127.0.0.1 ",
                           static_cast<std::uint16_t>(server_->port()),
                           std::move(user),
                           std::move(password),
                           std::move(folder),
                           false};
    }
    std::unique_ptr<FtpServer> server_;
};

TEST_P(FtpServerTest, ListsFilesOnlyWithSizesAndTimes) {
    // The three spellings must reach the same folder: outer spaces and slashes at either end make
    // no difference.
    for (const std::string folder : {"data", "/data", " data/ "}) {
        SCOPED_TRACE(folder);
        auto listed = storage_list(location(folder));
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_EQ(listed->size(), 2u);
        // The order is part of the check and ignores case: by bytes, "B" (0x42) would come before
        // "a" (0x61).
        EXPECT_EQ((*listed)[0].name, "a.qxr");
        EXPECT_EQ((*listed)[0].size, 5u);
        EXPECT_EQ((*listed)[1].name, "B é.bin");
        EXPECT_EQ((*listed)[1].size, 2u);
        struct stat st {};
        ASSERT_EQ(::stat((server_->root() / "data" / "a.qxr").c_str(), &st), 0);
        // Must hold before the value is dereferenced. A time cut to the minute can lag the file's
        // real one by almost 60 seconds, hence the bound of 61 below.
        ASSERT_TRUE((*listed)[0].modified);
        // LIST lines give minutes, MLSD seconds.
        EXPECT_LT(std::abs(*(*listed)[0].modified - double(st.st_mtime)), 61.0);
    }
    // An empty folder and "/" are both the login folder here: only "data" is in it.
    for (const std::string folder : {"", "/"}) {
        auto listed = storage_list(location(folder));
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_TRUE(listed->empty());
    }
}

TEST_P(FtpServerTest, DownloadsAndUploadsThroughATemporaryName) {
    auto got = ftp_download(location(), "a.qxr");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(got->begin(), got->end()), "12345");

    std::vector<std::uint8_t> big(3 << 20);
    // Since 7 is odd, each run of 256 bytes holds every byte value once, line feeds and carriage
    // returns included (i = 1 already gives 10). A transfer in text mode that rewrites line ends
    // would change the content.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ASSERT_TRUE(ftp_upload(location(), "a.qxr", big));  // replaces
    ASSERT_TRUE(ftp_upload(location(), "new file.qxr", bytes_of("new")));
    auto back = ftp_download(location(), "a.qxr");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, big);
    EXPECT_EQ(read_text(server_->root() / "data" / "new file.qxr"), "new");
    // Nothing left under another name.
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(server_->root() / "data")) {
        names.push_back(f.path().filename().string());
    }
    // A directory iterator gives no fixed order. The sort is by bytes, which is why "B é.bin"
    // comes first here but second in the client's listing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B é.bin", "a.qxr", "new file.qxr", "sub"}));
}

TEST_P(FtpServerTest, AnonymousLoginReadsButAFailedUploadLeavesTheFileAlone) {
    // Empty user name and password select the anonymous login, which can still list the folder.
    auto listed = ftp_list(location("data", "", ""));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 2u);
    // The anonymous user may not write: the store fails, the file and the folder stay as they
    // were.
    auto sent = ftp_upload(location("data", "", ""), "a.qxr", bytes_of("truncated"));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().starts_with(tr("FTP : ", "FTP: "))) << sent.error();
    EXPECT_EQ(read_text(server_->root() / "data" / "a.qxr"), "12345");
    // The three entries are the two files and "sub"; a temporary file left by the failed upload
    // would make four.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(server_->root() / "data"), fs::directory_iterator()),
        3);
}

TEST_P(FtpServerTest, Failures) {
    // Bad password, missing folder, missing file: the client's text after the prefix, and the
    // password never in it.
    for (const auto& [e, file] :
         {std::pair{location("data", "u", "wrong-secret"), ""}, std::pair{location("nowhere"), ""},
          std::pair{location(), "missing.qxr"}}) {
        for (const std::uint8_t lang : {0, 1}) {
            // LANG is shared by the whole process, so its value is put back right after the call.
            // The message is already held in r by then and keeps the language it was made in.
            const std::uint8_t saved = LANG.load();
            LANG = lang;
            // An empty file name selects a listing, so the first two cases fail at login and at
            // the folder, the third at the file.
            auto r = std::string_view(file).empty() ? ftp_list(e).error()
                                                    : ftp_download(e, file).error();
            LANG = saved;
            EXPECT_TRUE(r.starts_with(lang == 0 ? "FTP : " : "FTP: ")) << r;
            // The longer prefix, "FTP : ", has six characters, so this fails when nothing follows
            // it.
            EXPECT_GT(r.size(), 6u);
            EXPECT_EQ(r.find("wrong-secret"), std::string::npos) << r;
        }
    }
    // A name that would end the command line is refused before anything is sent.
    expect_texts([&] { return ftp_upload(location(), "a\r\nDELE a.qxr", bytes_of("x")).error(); },
                 "FTP : nom de fichier refusé : a\r\nDELE a.qxr",
                 "FTP: refused file name: a\r\nDELE a.qxr");
    // Sent as it is, the name's second line would have been a command deleting this very file, so
    // its content shows that no such command got through.
    EXPECT_EQ(read_text(server_->root() / "data" / "a.qxr"), "12345");
}

// Bool() gives false and true. The lambda turns them into "ListOnly" and "Mlsd", so a failing
// test's name tells which listing command was in use.
INSTANTIATE_TEST_SUITE_P(MlsdAndList, FtpServerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mlsd" : "ListOnly"; });

// A server that refuses RNTO over an existing file: the upload takes the old file's place
// through a backup, and a stopped server or a failed placing at any point leaves the old file
// under its name or its backup's.
TEST(FtpReplace, NeverLosesTheFileBeingReplaced) {
    // Declared before s because the callbacks stored in s refer to it.
    std::unique_ptr<FtpServer> server;
    replace_faults::Server s;
    // Can be called again for a new server: the new one is started before the assignment destroys
    // the old one. On failure the pointer ends up null, and false is returned.
    s.start = [&] {
        server = FtpServer::start(true, true);
        if (server) fs::create_directories(server->root() / "data");
        return server != nullptr;
    };
    s.folder = [&] { return server->root() / "data"; };
    s.stop = [&] { server->stop(); };
    // The location is built anew in each call, since the port belongs to whichever server is
    // running at that moment.
    s.write = [&] {
        const Emplacement e{
            Protocole::Ftp, "127.0.0.1", static_cast<std::uint16_t>(server->port()), "u", "p",
            "data",         false};
        return ftp_upload(e, "a.qxr", bytes_of("new"));
    };
    if (!replace_faults::run_cases(s)) GTEST_SKIP() << "pyftpdlib could not start here";
    // A new name needs no backup.
    ASSERT_TRUE(s.start());
    std::vector<ReplaceStep> seen;
    // The hook is shared state and keeps a reference to seen, so it has to be cleared before seen
    // goes away. That is why the upload below uses EXPECT_TRUE: an ASSERT would return on failure
    // with the hook still set.
    replace_step_hook() = [&](ReplaceStep step) { seen.push_back(step); };
    const Emplacement e{
        Protocole::Ftp, "127.0.0.1", static_cast<std::uint16_t>(server->port()), "u", "p",
        "data",         false};
    EXPECT_TRUE(ftp_upload(e, "fresh.qxr", bytes_of("fresh")));
    replace_step_hook() = nullptr;
    // No step reported means the file went straight to its name, without the detour through a
    // backup.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(read_text(server->root() / "data" / "fresh.qxr"), "fresh");
}

TEST(FtpConnect, UnknownHostAndRefusedConnection) {
    English en;
    // The "invalid" top-level domain is reserved and never resolves, so this fails at the name
    // lookup whatever the network.
    Emplacement e{Protocole::Ftp, "no-such-host.invalid", 0, "u", "p", "", false};
    auto r = ftp_list(e);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("FTP: ")) << r.error();
    e.hote = "127.0.0.1";
    // Uses a port number taken as free, so that the connection itself fails while the address is
    // valid.
    e.port = static_cast<std::uint16_t>(storage_servers::free_port());
    r = ftp_list(e);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("FTP: ")) << r.error();
    // A host that would change the address is refused as it is.
    e.hote = "evil.example/x?";
    expect_texts([&] { return ftp_list(e).error(); }, "FTP : hôte, identifiant ou dossier invalide",
                 "FTP: invalid host, user name or folder");
}

}  // namespace
