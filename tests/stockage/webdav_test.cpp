#include "stockage/webdav.hpp"

#include <gtest/gtest.h>

#include "tests/support/http_test_server.hpp"
#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/replace_faults.hpp"
#include "tests/support/storage_servers.hpp"

namespace fs = std::filesystem;
using storage_servers::English;
using storage_servers::read_text;
using storage_servers::WebdavServer;
using storage_servers::write_text;
using test_texts::expect_texts;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

Emplacement dav(std::string host, std::uint16_t port, std::string folder, bool https,
                std::string user = "u", std::string password = "p") {
    return Emplacement{Protocole::Webdav,   std::move(host),   port, std::move(user),
                       std::move(password), std::move(folder), https};
}

TEST(WebdavUrl, EncodedSegmentsPortsAndFoldedSlashes) {
    const struct Case {
        Emplacement e;
        const char* name;
        const char* url;
    } cases[] = {
        {dav("h", 0, "/dav/files/team/data", true), "a b.qxr",
         "https://h/dav/files/team/data/a%20b.qxr"},
        {dav("h", 0, "/dav/files/team/", true), "", "https://h/dav/files/team/"},
        {dav("h", 0, "dav/files/team", true), "", "https://h/dav/files/team/"},
        {dav(" h ", 0, "", false), "", "http://h/"},
        {dav("h", 443, "x", true), "f", "https://h/x/f"},
        {dav("h", 80, "x", false), "f", "http://h/x/f"},
        {dav("h", 8080, "x", false), "f", "http://h:8080/x/f"},
        {dav("h", 443, "x", false), "f", "http://h:443/x/f"},
        {dav("h", 0, "a//b", false), "", "http://h/a/b/"},
        {dav("h", 0, "dossier été", false), "é~.q_-x",
         "http://h/dossier%20%C3%A9t%C3%A9/%C3%A9~.q_-x"},
        {dav("h", 0, "a?b#c", false), "x%y", "http://h/a%3Fb%23c/x%25y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(webdav_split_url(c.e, c.name), c.url);
    }
    EXPECT_EQ(percent_encode(""), "");
    EXPECT_EQ(percent_encode("AZaz09-._~ /:"), "AZaz09-._~%20%2F%3A");
}

TEST(WebdavDates, Rfc2822) {
    const std::int64_t t = *unix_from_civil(2024, 3, 5, 10, 11, 12);
    const struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Tue, 05 Mar 2024 10:11:12 GMT", t},
        {"5 Mar 2024 10:11:12 +0100", t - 3600},
        {"Tue, 5 Mar 24 10:11:12 -0230", t + 9000},
        {"Tue, 05 Mar 2024 10:11 UT", t - 12},
        {"Tue, 05 Mar 2024 05:11:12 EST", t},
        {"2024-03-05T10:11:12Z", std::nullopt},
        {"Tue, 05 Foo 2024 10:11:12 GMT", std::nullopt},
        {"Tue, 31 Feb 2024 10:11:12 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 10:11:12", std::nullopt},
        {"Tue, 05 Mar 2024 10:11:12 GMT junk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_rfc2822(c.text), c.seconds);
    }
}

TEST(WebdavScanner, TagTexts) {
    const struct Case {
        const char* text;
        const char* name;
        std::optional<std::string_view> value;
    } cases[] = {
        {"<d:href>/a</d:href>", "href", "/a"},
        {"<D:href>/a</D:href>", "href", "/a"},
        {"<href xmlns=\"DAV:\">/a</href>", "href", "/a"},
        {"<d:resourcetype/>", "resourcetype", ""},
        {"<d:resourcetype />", "resourcetype", ""},
        {"<d:resourcetype><d:collection/></d:resourcetype>", "resourcetype", "<d:collection/>"},
        {"</d:href><d:href>x</d:href>", "href", "x"},
        {"<d:hrefs>x</d:hrefs>", "href", std::nullopt},
        {"<d:href>never closed", "href", std::nullopt},
        {"<>", "href", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(webdav::xml_tag_text(c.text, c.name), c.value);
    }
}

TEST(WebdavScanner, MultistatusBlocks) {
    const std::string answer =
        "<?xml version=\"1.0\"?>\n<D:multistatus xmlns:D=\"DAV:\">"
        "<D:response><D:href>/dav/team/</D:href><D:propstat><D:prop>"
        "<D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>"
        "<D:response><D:href> /dav/team/a%20b.qxr </D:href><D:propstat><D:prop>"
        "<D:resourcetype/><D:getcontentlength>+1234</D:getcontentlength>"
        "<D:getlastmodified>Tue, 05 Mar 2024 10:11:12 GMT</D:getlastmodified>"
        "</D:prop></D:propstat></D:response>"
        "<D:response><D:href>/dav/team/%C3%A9t%c3%a9.bin</D:href>"
        "<D:getcontentlength>99999999999999999999999</D:getcontentlength>"
        "<D:getlastmodified>yesterday</D:getlastmodified></D:response>"
        "<D:response><D:href>/dav/team/nosize</D:href></D:response>"
        "<D:response><D:propstat/></D:response>"
        "<D:response><D:href>/</D:href></D:response>"
        "</D:multistatus>";
    auto entries = webdav_parse_multistatus(answer);
    ASSERT_TRUE(entries);
    const std::vector<RemoteEntry> expected = {
        {"a b.qxr", 1234, double(*unix_from_civil(2024, 3, 5, 10, 11, 12))},
        {"été.bin", 0, std::nullopt},
        {"nosize", 0, std::nullopt},
    };
    EXPECT_EQ(*entries, expected);
    // Without resourcetype the collection itself is an entry named after it.
    auto bare = webdav_parse_multistatus(
        "<multistatus xmlns=\"DAV:\"><response><href>/dav/team/</href></response></multistatus>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (std::vector<RemoteEntry>{{"team", 0, std::nullopt}}));
    auto empty = webdav_parse_multistatus("<d:multistatus xmlns:d=\"DAV:\"></d:multistatus>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // A login page is no listing.
    EXPECT_FALSE(webdav_parse_multistatus("<html><body><form>Login</form></body></html>"));
}

// What goes on the wire, against the scripted loopback server: the PROPFIND body byte for byte,
// its headers, Basic credentials only with a user name, and a 2xx answer that is not a listing.
TEST(WebdavRequests, WireFormAndAnswersThatAreNoListing) {
    REQUIRE_TEST_SERVER(server);
    const auto port = static_cast<std::uint16_t>(server->port());
    ASSERT_TRUE(server->route(
        "/dav/team/", {{207,
                        {},
                        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/team/x</d:href>"
                        "</d:response></d:multistatus>"},
                       {200, {{"Content-Type", "text/html"}}, "<html>Please log in</html>"}}));
    auto listed = webdav_propfind(dav("127.0.0.1", port, "/dav/team", false, "pilote", "s3cr:t"));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 1u);
    expect_texts(
        [&] { return webdav_propfind(dav("127.0.0.1", port, "/dav/team", false)).error(); },
        "WebDAV : la réponse ne contient pas de liste de fichiers (multistatus)",
        "WebDAV: the answer holds no file list (multistatus)");
    auto anonymous = webdav_propfind(dav("127.0.0.1", port, "/dav/team", false, "", "p"));
    const auto log = server->log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].method, "PROPFIND");
    const std::string body =
        "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
        "<d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>";
    EXPECT_EQ(body.size(), 136u);
    EXPECT_EQ(log[0].body, body);
    EXPECT_EQ(log[0].headers.at("depth"), "1");
    EXPECT_EQ(log[0].headers.at("content-type"), "application/xml");
    EXPECT_EQ(log[0].headers.at("authorization"), "Basic cGlsb3RlOnMzY3I6dA==");
    EXPECT_FALSE(log.back().headers.contains("authorization"));  // empty user name
}

TEST(WebdavRequests, CredentialsNeverFollowARedirectElsewhere) {
    REQUIRE_TEST_SERVER(server);
    const auto port = static_cast<std::uint16_t>(server->port());
    const std::string other = "http://localhost:" + std::to_string(port);
    ASSERT_TRUE(server->route("/dav/f.qxr", {{302, {{"Location", other + "/dav/g.qxr"}}, ""}}));
    ASSERT_TRUE(server->route("/dav/g.qxr", {{200, {}, "content"}}));
    auto got = webdav_get(dav("127.0.0.1", port, "dav", false, "u", "secret"), "f.qxr");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(got->begin(), got->end()), "content");
    const auto log = server->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].headers.contains("authorization"));
    EXPECT_FALSE(log[1].headers.contains("authorization"));
}

class WebdavServerTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        server_ = WebdavServer::start(GetParam());
        if (!server_) GTEST_SKIP() << "nginx with its WebDAV modules could not start here";
        fs::create_directories(server_->folder() / "sub");
        write_text(server_->folder() / "a.qxr", "12345");
        write_text(server_->folder() / "b é.bin", "xy");
        webdav_set_ca_file(server_->ca_file().string());
    }
    void TearDown() override { webdav_set_ca_file(""); }
    Emplacement location(std::string user = "u", std::string password = "p") const {
        return dav("127.0.0.1", static_cast<std::uint16_t>(server_->port()), "/dav/", GetParam(),
                   std::move(user), std::move(password));
    }
    std::unique_ptr<WebdavServer> server_;
};

TEST_P(WebdavServerTest, ListsGetsAndPuts) {
    auto listed = storage_list(location());
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].name, "a.qxr");
    EXPECT_EQ((*listed)[0].size, 5u);
    EXPECT_TRUE((*listed)[0].modified);
    EXPECT_EQ((*listed)[1].name, "b é.bin");

    auto got = webdav_get(location(), "b é.bin");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(got->begin(), got->end()), "xy");

    std::vector<std::uint8_t> big(4 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 5 + 2);
    ASSERT_TRUE(webdav_put(location(), "a.qxr", big));  // over an existing file
    ASSERT_TRUE(webdav_put(location(), "new é.qxr", bytes_of("new")));
    auto back = webdav_get(location(), "a.qxr");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, big);
    EXPECT_EQ(read_text(server_->folder() / "new é.qxr"), "new");
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(server_->folder())) {
        names.push_back(f.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.qxr", "b é.bin", "new é.qxr", "sub"}));
}

TEST_P(WebdavServerTest, StatusesAndTransport) {
    expect_texts([&] { return webdav_propfind(location("", "")).error(); },
                 "WebDAV : 401 Unauthorized", "WebDAV: 401 Unauthorized");
    expect_texts([&] { return webdav_get(location("u", "wrong"), "a.qxr").error(); },
                 "WebDAV : 401 Unauthorized", "WebDAV: 401 Unauthorized");
    expect_texts([&] { return webdav_get(location(), "missing.qxr").error(); },
                 "WebDAV : 404 Not Found", "WebDAV: 404 Not Found");
    // A refused upload leaves the file as it was.
    EXPECT_FALSE(webdav_put(location("u", "wrong"), "a.qxr", bytes_of("x")));
    EXPECT_EQ(read_text(server_->folder() / "a.qxr"), "12345");
    if (GetParam()) {
        // Without the test authority the certificate is refused.
        webdav_set_ca_file("");
        English en;
        auto r = webdav_propfind(location());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("WebDAV: TLS failure (")) << r.error();
    }
}

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, WebdavServerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

// A server that answers 412 to a MOVE over an existing file: the upload takes the old file's
// place through a backup, and a stopped server or a failed placing at any point leaves the old
// file under its name or its backup's.
TEST(WebdavReplace, NeverLosesTheFileBeingReplaced) {
    std::unique_ptr<WebdavServer> server;
    replace_faults::Server s;
    s.start = [&] {
        server = WebdavServer::start(false, true);
        return server != nullptr;
    };
    s.folder = [&] { return server->folder(); };
    s.stop = [&] { server->stop(); };
    auto location = [&] {
        return dav("127.0.0.1", static_cast<std::uint16_t>(server->port()), "/dav/", false);
    };
    s.write = [&] { return webdav_put(location(), "a.qxr", bytes_of("new")); };
    if (!replace_faults::run_cases(s)) {
        GTEST_SKIP() << "nginx with its WebDAV modules could not start here";
    }
    // The server does refuse the overwriting move, and a new name needs no backup.
    ASSERT_TRUE(s.start());
    write_text(server->folder() / "a.qxr", "old");
    write_text(server->folder() / "b.qxr", "b");
    const std::string a_url = webdav_split_url(location(), "a.qxr");
    http::Request move;
    move.method = "MOVE";
    move.url = webdav_split_url(location(), "b.qxr");
    move.headers = {{"Destination", a_url}, {"Overwrite", "T"}};
    move.auth = http::BasicAuth{"u", "p"};
    auto over = http::send(move, webdav_client_options(location()));
    ASSERT_TRUE(over) << over.error();
    EXPECT_EQ(over->status, 412);
    std::vector<ReplaceStep> seen;
    replace_step_hook() = [&](ReplaceStep step) { seen.push_back(step); };
    EXPECT_TRUE(webdav_put(location(), "fresh.qxr", bytes_of("fresh")));
    replace_step_hook() = nullptr;
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(read_text(server->folder() / "fresh.qxr"), "fresh");
}

// A server that deletes the file an overwriting MOVE lands on and then fails that move: the
// upload still takes the name, or, when another file took the name in between, stays on the
// server under its temporary name, which the error gives; the other file is not overwritten.
TEST(WebdavReplace, AServerThatDeletesTheTargetAndFailsTheMoveKeepsTheUpload) {
    auto server = storage_servers::DeletingDavServer::start();
    if (!server) GTEST_SKIP() << "the test server could not start here";
    const Emplacement at =
        dav("127.0.0.1", static_cast<std::uint16_t>(server->port()), "/dav/", false);
    write_text(server->folder() / "a.qxr", "old");
    ASSERT_TRUE(webdav_put(at, "a.qxr", bytes_of("new")));
    EXPECT_EQ(read_text(server->folder() / "a.qxr"), "new");
    EXPECT_TRUE(replace_faults::hidden(server->folder(), ".").empty()) << "nothing left beside";

    write_text(server->folder() / "a.qxr", "old");
    replace_step_hook() = [&](ReplaceStep step) {
        if (step == ReplaceStep::PlaceWithoutBackup)
            write_text(server->folder() / "a.qxr", "someone else's");
    };
    English en;
    const Result<void> r = webdav_put(at, "a.qxr", bytes_of("new"));
    replace_step_hook() = nullptr;
    ASSERT_FALSE(r);
    EXPECT_EQ(read_text(server->folder() / "a.qxr"), "someone else's");
    const auto kept = replace_faults::hidden(server->folder(), ".a.qxr.envoi-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), "new");
    EXPECT_EQ(r.error(),
              "WebDAV: 500 Internal Server Error — the upload was kept on the server "
              "as “" +
                  kept[0].filename().string() + "”");
}

}  // namespace
