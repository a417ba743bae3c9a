/*
 * Tests SFTP access from the bottom up: first the fingerprint text and the known-hosts file alone,
 * then full sessions with a server on the loopback address. The server tests point USERPROFILE at
 * a folder of their own, so each begins with no known host and leaves nothing for the next.
 * Listing, reading and writing are refused until the server's key is recorded, so tests of those
 * calls accept the key first, while the trust tests look at what happens before that and after the
 * key changes. Results are compared with the server's folder on disk and with the exact text of
 * the known-hosts file.
 */
#include "stockage/sftp.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/replace_faults.hpp"
#include "stockage/storage_probe.hpp"
#include "tests/support/storage_servers.hpp"

namespace fs = std::filesystem;
using storage_servers::English;
using storage_servers::Folder;
using storage_servers::read_text;
using storage_servers::SftpServer;
using storage_servers::write_text;
using test_texts::expect_texts;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Points USERPROFILE (so the known-hosts file) at a fresh folder for the test.
class Profile {
  public:
    // Gives the path whether or not the file exists; tests use that to check that nothing has been
    // written yet.
    fs::path known_hosts() const { return dir_.path() / ".ostrale" / "hotes_ssh.txt"; }

  private:
    // Has to stay above env_: members are built in order of declaration and env_ takes its value
    // from this folder's path. On destruction env_ goes first, so the variable does not outlive
    // the folder it names.
    Folder dir_{"profile"};
    storage_servers::ScopedEnv env_{"USERPROFILE", dir_.path().string()};
};

// A 32-byte digest makes 44 Base64 characters, the last one a padding "="; the expected text has
// the 43 others after its prefix.
TEST(SshFingerprint, UnpaddedBase64OfTheDigest) {
    // SHA-256 of the empty text.
    const std::uint8_t empty_digest[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14,
                                           0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0x6f, 0xb9, 0x24,
                                           0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c,
                                           0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
    EXPECT_EQ(ssh_fingerprint(empty_digest), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    // Bits 111111 111111 1110, filled up with two zero bits, give 63, 63 and 56, so "//4" with the
    // "=" dropped. The slashes also tell the standard alphabet from the URL one, which has "_"
    // there.
    const std::uint8_t two[2] = {0xff, 0xfe};
    EXPECT_EQ(ssh_fingerprint(two), "SHA256://4");
    EXPECT_EQ(ssh_fingerprint({}), "SHA256:");
}

TEST(KnownHosts, FirstLineNamingTheServerDecides) {
    Folder dir("hosts");
    const fs::path file = dir / "hotes_ssh.txt";
    // Names are compared whole and with their case, so a line for "h:2222" or "H:22" says nothing
    // about "h:22". Extra spaces and a carriage return around the key are ignored, and a line with
    // a name but no key does not count as naming the server.
    const struct Case {
        const char* text;
        const char* server;
        // The verdict on "SHA256:abc", the key offered in each case: another key on the deciding
        // line gives Refused, no such line gives Unknown.
        HostKeyVerdict verdict;
    } cases[] = {
        {"h:22 SHA256:abc\n", "h:22", HostKeyVerdict::Accepted},
        {"h:22 SHA256:abc   \r\n", "h:22", HostKeyVerdict::Accepted},
        {"h:22   SHA256:abc", "h:22", HostKeyVerdict::Accepted},
        {"h:22 SHA256:xyz\nh:22 SHA256:abc\n", "h:22", HostKeyVerdict::Refused},
        {"h:22 SHA256:abc\nh:22 SHA256:xyz\n", "h:22", HostKeyVerdict::Accepted},
        {"h:2222 SHA256:abc\n", "h:22", HostKeyVerdict::Unknown},
        {"H:22 SHA256:abc\n", "h:22", HostKeyVerdict::Unknown},
        {"h:22\nnonsense\n\n", "h:22", HostKeyVerdict::Unknown},
        {"", "h:22", HostKeyVerdict::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(file, c.text);
        auto v = known_hosts_check(file, c.server, "SHA256:abc");
        ASSERT_TRUE(v) << v.error();
        EXPECT_EQ(*v, c.verdict);
    }
    // A file that does not exist is no error, since that is the state before the first key is
    // recorded; it just knows no server.
    auto missing = known_hosts_check(dir / "none.txt", "h:22", "SHA256:abc");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(*missing, HostKeyVerdict::Unknown);
}

TEST(KnownHosts, RecordAppendsOnceAndNeverReplacesWhatItCannotRead) {
    Folder dir("hosts");
    const fs::path file = dir / "sub" / "hotes_ssh.txt";
    ASSERT_TRUE(known_hosts_record(file, "h:22", "SHA256:one"));  // folder made
    write_text(file, read_text(file) + "edited by hand");         // no final line feed
    // The hand-edited last line has no line feed, so one must be added before the new entry.
    // Otherwise the text would read "edited by handh:2222 SHA256:two" and the server would not be
    // found again.
    ASSERT_TRUE(known_hosts_record(file, "h:2222", "SHA256:two"));
    ASSERT_TRUE(known_hosts_record(file, "h:22", "SHA256:one"));  // already there
    // Three successful calls leave two entries: recording a key that is already there succeeds
    // without a second line, and the line that is no entry stays in place.
    const std::string expected = "h:22 SHA256:one\nedited by hand\nh:2222 SHA256:two\n";
    EXPECT_EQ(read_text(file), expected);
    // Another key for a known server: refused, the file as it was.
    English en;
    auto changed = known_hosts_record(file, "h:22", "SHA256:new");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(),
              "SFTP: the key of server h:22 changed (SHA256:new). If expected, "
              "remove its line from " +
                  file.string() + ".");
    EXPECT_EQ(read_text(file), expected);

    // Not UTF-8, or not readable: refused, never replaced.
    const std::string latin1 = "h:22 SHA256:one\n\xe9t\xe9\n";
    // In UTF-8 the byte 0xe9 must be followed by two continuation bytes; here a plain "t" follows,
    // so the text is invalid although its first line is a good entry.
    write_text(file, latin1);
    auto bad = known_hosts_record(file, "other:22", "SHA256:x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "SFTP: unreadable known-hosts file: " + file.string() + " (not UTF-8 text)");
    // False means an error here, not a verdict. The first line would accept this very key, but a
    // file that cannot be read as a whole decides nothing.
    EXPECT_FALSE(known_hosts_check(file, "h:22", "SHA256:one"));
    EXPECT_EQ(read_text(file), latin1);
    // A folder at the file's own path gives a read error that does not depend on access rights.
    const fs::path folder_in_the_way = dir / "folder";
    fs::create_directories(folder_in_the_way);
    auto unreadable = known_hosts_record(folder_in_the_way, "h:22", "SHA256:x");
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().starts_with("SFTP: unreadable known-hosts file: "))
        << unreadable.error();
    EXPECT_TRUE(fs::is_directory(folder_in_the_way));
}

TEST(KnownHosts, ServersRecordedAtOnceAreAllKept) {
    Folder dir("hosts");
    const fs::path file = dir / "hotes_ssh.txt";
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // The loop variable is captured by value because it changes while the threads run; the
        // path can be shared by reference, as it outlives them.
        threads.emplace_back([&, i] {
            EXPECT_TRUE(known_hosts_record(file, "h" + std::to_string(i) + ":22", "SHA256:k"));
        });
    }
    // All threads must be joined before the file is read, and before the vector is destroyed,
    // since destroying a joinable thread ends the program.
    for (auto& t : threads) t.join();
    const std::string text = read_text(file);
    for (int i = 0; i < 16; ++i) {
        // The text searched for runs from the name to the line feed, so "h1:22" is not satisfied
        // by the line of "h10:22", and an entry mixed with another one or cut short is noticed. An
        // entry overwritten by a thread that had read the file earlier would be missing.
        EXPECT_NE(text.find("h" + std::to_string(i) + ":22 SHA256:k\n"), std::string::npos) << i;
    }
}

class SftpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = SftpServer::start();
        // The skip also prevents the test body from running, so the bodies may rely on server_.
        if (!server_) GTEST_SKIP() << "asyncssh could not start here";
        fs::create_directories(server_->root() / "data" / "sub");
        write_text(server_->root() / "data" / "a.qxr", "12345");
        write_text(server_->root() / "data" / "b é.bin", "xy");
        // Lies beside "data", in the login folder, so that a listing with an empty folder name has
        // one file to find.
        write_text(server_->root() / "top.txt", "top");
    }
    // The user name has a space on each side, so a login through this location depends on the
    // client trimming it. The port is read at each call and needs a running server.
    Emplacement location(std::string folder = "data", std::string password = "p") const {
        return Emplacement{Protocole::Sftp,
                           "127.0.0.1",
                           static_cast<std::uint16_t>(server_->port()),
                           " u ",
                           std::move(password),
                           std::move(folder),
                           false};
    }
    // Host and port in the form that starts a known-hosts line and appears in the messages.
    std::string server_text() const { return "127.0.0.1:" + std::to_string(server_->port()); }
    // Built with the fixture, so USERPROFILE already points at the fresh folder when SetUp starts
    // the server.
    Profile profile_;
    std::unique_ptr<SftpServer> server_;
};

TEST_F(SftpServerTest, AnUnknownServerIsTrustedOnlyThroughTheConnectionTest) {
    const std::string fp = server_->fingerprint();
    ASSERT_TRUE(fp.starts_with("SHA256:")) << fp;
    expect_texts([&] { return sftp_list(location()).error(); },
                 "SFTP : le serveur " + server_text() + " n'est pas encore connu (clé " + fp +
                     "). Acceptez sa clé par le test de connexion des options.",
                 "SFTP: server " + server_text() + " is not known yet (key " + fp +
                     "). Accept its key through the connection test of the options.");
    // Being refused must not record the key as a side effect, or the next call would simply go
    // through.
    EXPECT_FALSE(fs::exists(profile_.known_hosts()));

    auto probe = sftp_probe_host_key(location());
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->server, server_text());
    EXPECT_EQ(probe->fingerprint, fp);  // as OpenSSH prints it
    EXPECT_EQ(probe->verdict, HostKeyVerdict::Unknown);
    ASSERT_TRUE(sftp_accept_host_key(location(), probe->fingerprint));
    // The probe reported the key as unknown, and the single line here comes from the explicit
    // acceptance.
    EXPECT_EQ(read_text(profile_.known_hosts()), server_text() + " " + fp + "\n");

    auto again = sftp_probe_host_key(location());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->verdict, HostKeyVerdict::Accepted);
    auto listed = sftp_list(location());
    ASSERT_TRUE(listed) << listed.error();

    // A new key on the same port: refused on every call, the file untouched.
    ASSERT_TRUE(server_->restart_with_new_key());
    const std::string fp2 = server_->fingerprint();
    // A precondition for the rest: with an unchanged key the refusals below would test nothing.
    ASSERT_NE(fp2, fp);
    expect_texts(
        [&] { return sftp_read(location(), "a.qxr").error(); },
        "SFTP : la clé du serveur " + server_text() + " a changé (" + fp2 +
            "). Si c'est voulu, retirez sa ligne de " + profile_.known_hosts().string() + ".",
        "SFTP: the key of server " + server_text() + " changed (" + fp2 +
            "). If expected, remove its line from " + profile_.known_hosts().string() + ".");
    // The probe still succeeds with a changed key and reports it as a verdict, so a caller can
    // tell it from a failed connection.
    auto changed = sftp_probe_host_key(location());
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->verdict, HostKeyVerdict::Refused);
    // Accepting cannot override a recorded key, even with the fingerprint the server now has; the
    // old line has to be removed first, as the message says.
    EXPECT_FALSE(sftp_accept_host_key(location(), fp2));
    EXPECT_EQ(read_text(profile_.known_hosts()), server_text() + " " + fp + "\n");
}

// The options window's connection test through the SFTP hooks: the key is offered, recorded only
// when the offer is accepted, and the test then lists the folder.
TEST_F(SftpServerTest, ConnectionTestOffersTheKeyAndRecordsItOnAcceptance) {
    // The hooks are shared by the process, so a copy is kept here and put back at the end of the
    // test.
    const HostKeyHooks saved = host_key_hooks();
    install_sftp_host_key_hooks();
    const StorageTestOutcome first = run_storage_test(location());
    // Must be checked first, as std::get throws when the variant holds another type. The reference
    // taken next points into first, which stays alive to the end of the test.
    ASSERT_TRUE(std::holds_alternative<HostKeyOffer>(first));
    const HostKeyOffer& offer = std::get<HostKeyOffer>(first);
    EXPECT_EQ(offer.fingerprint, server_->fingerprint());
    EXPECT_EQ(offer.status, HostKeyOffer::Status::Unknown);
    EXPECT_FALSE(fs::exists(profile_.known_hosts()));

    // Passing the offer back is what counts as acceptance: this run records the key and goes on to
    // list the folder.
    const StorageTestOutcome second = run_storage_test(location(), offer);
    ASSERT_TRUE(std::holds_alternative<TestListed>(second));
    // The two files of "data"; the folder "sub" is not counted.
    EXPECT_EQ(std::get<TestListed>(second).count, 2u);
    EXPECT_EQ(read_text(profile_.known_hosts()), server_text() + " " + offer.fingerprint + "\n");

    // A changed key fails the test and is never recorded, even when "accepted".
    ASSERT_TRUE(server_->restart_with_new_key());
    const StorageTestOutcome changed = run_storage_test(location());
    ASSERT_TRUE(std::holds_alternative<TestFailed>(changed));
    EXPECT_NE(std::get<TestFailed>(changed).text.find(server_->fingerprint()), std::string::npos);
    // Starts from the offer accepted earlier and carries the new key's fingerprint, as if the user
    // had agreed to it. The recorded line must still win.
    HostKeyOffer forced = offer;
    forced.fingerprint = server_->fingerprint();
    EXPECT_TRUE(std::holds_alternative<TestFailed>(run_storage_test(location(), forced)));
    EXPECT_EQ(read_text(profile_.known_hosts()), server_text() + " " + offer.fingerprint + "\n");
    host_key_hooks() = saved;
}

TEST_F(SftpServerTest, ListsReadsAndWrites) {
    ASSERT_TRUE(sftp_accept_host_key(location(), server_->fingerprint()));
    auto listed = storage_list(location());
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);  // "sub", "." and ".." left out
    EXPECT_EQ((*listed)[0].name, "a.qxr");
    EXPECT_EQ((*listed)[0].size, 5u);
    EXPECT_TRUE((*listed)[0].modified);
    EXPECT_EQ((*listed)[1].name, "b é.bin");
    // The login folder holds "data" and "top.txt", and only the file is listed.
    auto top = sftp_list(location(""));  // the login folder
    ASSERT_TRUE(top) << top.error();
    ASSERT_EQ(top->size(), 1u);
    EXPECT_EQ((*top)[0].name, "top.txt");

    auto got = sftp_read(location("/data/"), "a.qxr");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(got->begin(), got->end()), "12345");

    // Five mebibytes are far more than one SFTP packet carries, so both directions have to split
    // the content and put it together again.
    std::vector<std::uint8_t> big(5 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13 + 1);
    ASSERT_TRUE(sftp_write(location(), "a.qxr", big));  // over an existing file
    ASSERT_TRUE(sftp_write(location(), "new.qxr", bytes_of("new")));
    auto back = sftp_read(location(), "a.qxr");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, big);
    EXPECT_EQ(read_text(server_->root() / "data" / "new.qxr"), "new");
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(server_->root() / "data")) {
        names.push_back(f.path().filename().string());
    }
    // Sorted because a directory iterator has no fixed order. The full list of names also shows
    // that no temporary or backup file remains after the replacement.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.qxr", "b é.bin", "new.qxr", "sub"}));
}

// The test server refuses to rename over an existing file, as SFTP version 3 servers do: the
// upload takes the old file's place through a backup, and a stopped server (the connection
// dropped) or a failed placing at any point leaves the old file under its name or its backup's.
TEST(SftpReplace, NeverLosesTheFileBeingReplaced) {
    // Comes first so that the key recorded by s.start goes to this test's own known-hosts file.
    Profile profile;
    std::unique_ptr<SftpServer> server;
    // Works out the location at each call, because the server behind the pointer, and with it the
    // port, can change between cases.
    auto location = [&] {
        return Emplacement{
            Protocole::Sftp, "127.0.0.1", static_cast<std::uint16_t>(server->port()), "u", "p",
            "data",          false};
    };
    replace_faults::Server s;
    // A start counts as successful only once the key is recorded; without that, s.write would be
    // turned away at the key check and no replacement would be tried.
    s.start = [&] {
        server = SftpServer::start();
        if (!server) return false;
        fs::create_directories(server->root() / "data");
        return sftp_accept_host_key(location(), server->fingerprint()).has_value();
    };
    s.folder = [&] { return server->root() / "data"; };
    s.stop = [&] { server->stop(); };
    s.write = [&] { return sftp_write(location(), "a.qxr", bytes_of("new")); };
    if (!replace_faults::run_cases(s)) GTEST_SKIP() << "asyncssh could not start here";
}

TEST_F(SftpServerTest, Failures) {
    // With the key accepted, the failures below come from the password, the folder or the file and
    // not from an unknown server.
    ASSERT_TRUE(sftp_accept_host_key(location(), server_->fingerprint()));
    expect_texts([&] { return sftp_list(location("data", "wrong")).error(); },
                 "SFTP : identifiant ou mot de passe refusé.",
                 "SFTP: user name or password rejected.");
    // The three calls all run before the loop begins, and the loop then goes over their texts: a
    // missing folder on listing, a missing file, and a missing folder on writing.
    for (const auto& r :
         {sftp_list(location("nowhere")).error(), sftp_read(location(), "missing.qxr").error(),
          sftp_write(location("nowhere"), "x.qxr", bytes_of("x")).error()}) {
        EXPECT_TRUE(r.starts_with(tr("SFTP : ", "SFTP: "))) << r;
        // The longer prefix, "SFTP : ", has seven characters, so some text must follow it.
        EXPECT_GT(r.size(), 7u);
    }
    English en;
    Emplacement closed = location();
    // Only the port differs from the working location, so the failure comes from the connection
    // and not from the login data.
    closed.port = static_cast<std::uint16_t>(storage_servers::free_port());
    auto r = sftp_list(closed);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("SFTP: ")) << r.error();
}

}  // namespace
