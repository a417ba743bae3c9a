/*
 * Runs the storage jobs on temporary folders and on FTP and SFTP servers started on this machine,
 * then checks what each job sends. A spawn function either returns the receiver or puts it into
 * StorageJobs, and the test waits on that receiver before it looks at the files. StorageJobs also
 * carries the remote source from a read to the later upload. The two server tests are skipped when
 * their server cannot start.
 */
#include "stockage/storage_jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/storage_servers.hpp"

namespace fs = std::filesystem;
using storage_servers::Folder;
using storage_servers::FtpServer;
using storage_servers::read_text;
using storage_servers::SftpServer;
using storage_servers::write_text;

namespace {

using namespace std::chrono_literals;

// An empty optional means that no message came, either within 60 seconds or because the job ended
// without one. The Result inside a message tells success from failure, so the tests check two
// layers.
template <class T>
std::optional<T> wait(Receiver<T>& rx) {
    return rx.recv_for(60s);
}

Emplacement local(const fs::path& folder) {
    Emplacement e;
    e.chemin = folder.string();
    return e;
}

// Points LOCALAPPDATA (so the cache) at a fresh folder for the test.
class Cache {
    // The order of the members matters: env_ is built from the path of dir_, and on the way out it
    // is destroyed first.
    Folder dir_{"cache"};
    storage_servers::ScopedEnv env_{"LOCALAPPDATA", dir_.path().string()};
};

TEST(StorageJobs, EachBodySendsItsOneResult) {
    Folder dir("jobs");
    write_text(dir / "b.qxr", "bb");
    write_text(dir / "a.qxr", "a");
    fs::create_directories(dir / "empty");

    auto listing = spawn_storage_list(local(dir.path()));
    auto listed = wait(listing);
    ASSERT_TRUE(listed && *listed) << (listed ? listed->error() : "no message");
    ASSERT_EQ((*listed)->size(), 2u);
    EXPECT_EQ((**listed)[0].name, "a.qxr");
    EXPECT_FALSE(wait(listing));  // one message, then the job ended

    // The first element, written as std::pair, fixes the type that the second pair of braces
    // converts to. An empty folder is a success with count 0, not an error.
    for (const auto& [folder, count] : {std::pair{dir.path(), 2u}, {dir / "empty", 0u}}) {
        auto test = spawn_test_listing(local(folder));
        auto n = wait(test);
        ASSERT_TRUE(n && *n) << (n ? n->error() : "no message");
        EXPECT_EQ(**n, count);
    }
    auto failed = spawn_test_listing(local(dir / "nowhere"));
    auto err = wait(failed);
    ASSERT_TRUE(err);
    ASSERT_FALSE(*err);
    EXPECT_TRUE(err->error().starts_with(tr("Dossier illisible : ", "Unreadable folder: ")));

    // A local read copies nothing: the path that comes back lies in the listed folder itself.
    auto read = spawn_storage_read(local(dir.path()), RemoteEntry{"a.qxr", 1, {}});
    auto path = wait(read);
    ASSERT_TRUE(path && *path);
    EXPECT_EQ(**path, dir / "a.qxr");

    Folder other("jobs_dest");
    auto written = spawn_storage_write(local(other.path()), dir / "b.qxr", "copy.qxr");
    auto name = wait(written);
    ASSERT_TRUE(name && *name) << (name ? name->error() : "no message");
    EXPECT_EQ(**name, "copy.qxr");
    EXPECT_EQ(read_text(other / "copy.qxr"), "bb");
}

TEST(StorageJobs, ASecondListingReplacesTheFirst) {
    Folder a("jobs_a");
    Folder b("jobs_b");
    write_text(a / "from_a.qxr", "a");
    write_text(b / "from_b.qxr", "b");
    StorageJobs jobs;
    // A result is put in by hand so that the check below can show that starting a listing clears
    // it.
    jobs.last_listing = ListingResult(std::vector<RemoteEntry>{});
    spawn_rover_listing(jobs, local(a.path()));
    EXPECT_FALSE(jobs.last_listing);
    spawn_rover_listing(jobs, local(b.path()));
    // jobs.listing now belongs to the second job, so the result has to be that of folder b,
    // whichever job ends sooner.
    auto got = wait(jobs.listing);
    ASSERT_TRUE(got && *got);
    ASSERT_EQ((*got)->size(), 1u);
    EXPECT_EQ((**got)[0].name, "from_b.qxr");
}

TEST(StorageJobs, RoverUploadSendsTheOpenFileUnderItsName) {
    Folder src("jobs_src");
    Folder rover("jobs_rover");
    write_text(src / "séance.qxr", "data");
    StorageJobs jobs;
    spawn_rover_upload(jobs, local(rover.path()), std::nullopt);
    EXPECT_FALSE(jobs.upload.valid());
    spawn_rover_upload(jobs, local(rover.path()), fs::path("/"));  // no file name
    EXPECT_FALSE(jobs.upload.valid());
    spawn_rover_upload(jobs, local(rover.path()), src / "séance.qxr");
    auto sent = wait(jobs.upload);
    ASSERT_TRUE(sent && *sent) << (sent ? sent->error() : "no message");
    EXPECT_EQ(**sent, "séance.qxr");
    EXPECT_EQ(read_text(rover / "séance.qxr"), "data");
    // The file's own folder as the rover folder: nothing to copy, still a success.
    spawn_rover_upload(jobs, local(src.path()), src / "séance.qxr");
    // The first upload has already given its one message, so this result has to come from the
    // second job.
    sent = wait(jobs.upload);
    ASSERT_TRUE(sent && *sent);
    EXPECT_EQ(read_text(src / "séance.qxr"), "data");
}

// The round trip of a session from an FTP folder: read into the cache, corrected there, sent
// back under its listed name; the next read serves the cached copy.
TEST(StorageJobs, SourceUploadWritesTheCachedCopyBack) {
    // Has to exist before the first read, which puts its copy under LOCALAPPDATA.
    Cache cache;
    auto server = FtpServer::start();
    if (!server) GTEST_SKIP() << "pyftpdlib could not start here";
    fs::create_directories(server->root() / "runs");
    write_text(server->root() / "runs" / "run 1.qxr", "original");
    const Emplacement ftp{
        Protocole::Ftp, "127.0.0.1", static_cast<std::uint16_t>(server->port()), "u", "p",
        "runs",         false};

    StorageJobs jobs;
    spawn_rover_listing(jobs, ftp);
    auto listed = wait(jobs.listing);
    ASSERT_TRUE(listed && *listed) << (listed ? listed->error() : "no message");
    ASSERT_EQ((*listed)->size(), 1u);
    const RemoteEntry entry = (**listed)[0];
    auto read = spawn_storage_read(ftp, entry);
    auto path = wait(read);
    ASSERT_TRUE(path && *path) << (path ? path->error() : "no message");
    EXPECT_EQ(read_text(**path), "original");
    // Ties the cached file to the place and the name it came from. The upload needs all three: it
    // compares the open file with the cached path, then sends it to that place under that name.
    jobs.remote_source = RemoteSource{ftp, entry.name, **path};

    // Conditions that start nothing: no open file, another file, a Local source.
    Folder elsewhere("jobs_other");
    write_text(elsewhere / "run 1.qxr", "other");
    spawn_source_upload(jobs, std::nullopt);
    spawn_source_upload(jobs, elsewhere / "run 1.qxr");
    EXPECT_FALSE(jobs.upload.valid());
    // The open file matches this source's path, so the Local protocol is what holds the upload
    // back.
    RemoteSource as_local{local(elsewhere.path()), "run 1.qxr", elsewhere / "run 1.qxr"};
    std::swap(*jobs.remote_source, as_local);
    spawn_source_upload(jobs, elsewhere / "run 1.qxr");
    EXPECT_FALSE(jobs.upload.valid());
    // Puts the FTP source back, which the upload below needs.
    std::swap(*jobs.remote_source, as_local);

    // "corrected!" has 10 bytes against the 8 of "original". The last read asks for 10, so it
    // finds the corrected copy by its size even with the server stopped.
    write_text(**path, "corrected!");
    spawn_source_upload(jobs, **path);
    ASSERT_TRUE(jobs.upload.valid());
    auto sent = wait(jobs.upload);
    ASSERT_TRUE(sent && *sent) << (sent ? sent->error() : "no message");
    EXPECT_EQ(**sent, "run 1.qxr");
    EXPECT_EQ(read_text(server->root() / "runs" / "run 1.qxr"), "corrected!");

    // The server gone, a read of the listed size still comes from the cache.
    server.reset();
    auto again = storage_read(ftp, RemoteEntry{"run 1.qxr", 10, {}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_text(*again), "corrected!");
}

// The options window's connection test of an SFTP location: a storage job refuses the unknown
// server; the probe shows its key; once accepted, the test listing counts the files.
TEST(StorageJobs, ConnectionTestOfAnUnknownSftpServer) {
    // A fresh profile folder, so that no key accepted in an earlier run makes the server known.
    Folder profile("profile");
    storage_servers::ScopedEnv env("USERPROFILE", profile.path().string());
    auto server = SftpServer::start();
    if (!server) GTEST_SKIP() << "asyncssh could not start here";
    write_text(server->root() / "a.qxr", "a");
    const Emplacement e{Protocole::Sftp,
                        "127.0.0.1",
                        static_cast<std::uint16_t>(server->port()),
                        "u",
                        "p",
                        "",
                        false};
    auto refused = spawn_test_listing(e);
    auto first = wait(refused);
    ASSERT_TRUE(first);
    ASSERT_FALSE(*first);
    EXPECT_NE(first->error().find(server->fingerprint()), std::string::npos) << first->error();

    auto probing = spawn_host_key_probe(e);
    auto probe = wait(probing);
    ASSERT_TRUE(probe && *probe) << (probe ? probe->error() : "no message");
    EXPECT_EQ((*probe)->verdict, HostKeyVerdict::Unknown);
    EXPECT_EQ((*probe)->fingerprint, server->fingerprint());
    // Accepting takes the fingerprint that the probe reported, not just the location. The same
    // listing that was refused above then goes through and counts the one file.
    ASSERT_TRUE(sftp_accept_host_key(e, (*probe)->fingerprint));

    auto test = spawn_test_listing(e);
    auto count = wait(test);
    ASSERT_TRUE(count && *count) << (count ? count->error() : "no message");
    EXPECT_EQ(**count, 1u);
}

}  // namespace
