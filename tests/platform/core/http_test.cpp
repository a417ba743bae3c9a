#include "platform/core/http.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>

#include "base/i18n.hpp"
#include "tests/support/http_test_server.hpp"

using test_http::Answer;
using test_http::TestServer;

namespace {

// Runs the body with the English texts, then restores the language.
struct English {
    English() : saved(LANG.load()) { LANG = 1; }
    ~English() { LANG = saved; }
    std::uint8_t saved;
};

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(HttpUrlPolicy, HttpsEverywhereHttpOnlyWhenAllowed) {
    struct Case {
        const char* url;
        bool plain;     // allowed by default
        bool loopback;  // allowed with allow_loopback_http
        bool http;      // allowed with allow_http
    };
    const Case cases[] = {
        {"https://api.example.org/v1/x?y=1", true, true, true},
        {"HTTPS://API.EXAMPLE.ORG/", true, true, true},
        {"https://127.0.0.1:8443/", true, true, true},
        {"http://127.0.0.1:8080/v1", false, true, true},
        {"http://localhost:8080/", false, true, true},
        {"http://LOCALHOST/", false, true, true},
        {"http://[::1]:9/", false, true, true},
        {"http://127.0.0.2/", false, false, true},
        {"http://example.org/", false, false, true},
        {"HTTP://dav.example.org:8080/x", false, false, true},
        {"http://127.0.0.1.example.org/", false, false, true},
        {"http://localhost.example.org/", false, false, true},
        {"http://127.0.0.1@example.org/", false, false, true},
        {"http://127.0.0.1:80@example.org:80/", false, false, true},
        {"ftp://127.0.0.1/", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"not a url", false, false, false},
        {"", false, false, false},
    };
    http::ClientOptions plain;
    http::ClientOptions loop;
    loop.allow_loopback_http = true;
    http::ClientOptions any_http;
    any_http.allow_http = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(http::url_allowed(c.url, plain), c.plain);
        EXPECT_EQ(http::url_allowed(c.url, loop), c.loopback);
        EXPECT_EQ(http::url_allowed(c.url, any_http), c.http);
    }
}

TEST(HttpUrlPolicy, RefusedBeforeAnyConnection) {
    English en;
    auto r = http::get("http://127.0.0.1:9/x");  // no allowance: refused, nothing sent
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Address refused (only HTTPS is allowed): http://127.0.0.1:9/x");
    LANG = 0;
    r = http::get("http://example.org/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Adresse refusée (seul HTTPS est permis) : http://example.org/");
}

TEST(HttpClient, GetGivesStatusHeadersAndBody) {
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/v1/hello?x=1", {{200, {{"X-Thing", "  some value "}}, "héllo"}}));
    auto r = http::get(server->url("/v1/hello?x=1"), {{"Accept", "*/*"}, {"X-Mine", "7"}},
                       TestServer::options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(r->is_error());
    EXPECT_EQ(text(r->body), "héllo");
    EXPECT_EQ(r->header("x-thing"), "some value");
    EXPECT_EQ(r->header("X-THING"), "some value");
    EXPECT_EQ(r->header("content-length"), "6");
    EXPECT_FALSE(r->header("x-missing"));
    EXPECT_EQ(r->url, server->url("/v1/hello?x=1"));

    const auto log = server->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].headers.at("accept"), "*/*");
    EXPECT_EQ(log[0].headers.at("x-mine"), "7");
    EXPECT_EQ(log[0].headers.at("user-agent"), "Ostrale");
}

TEST(HttpClient, ErrorStatusesAreResponsesNotFailures) {
    REQUIRE_TEST_SERVER(server);
    struct Case {
        long status;
        const char* retry_after;  // sent
        const char* seen;         // read back, trimmed
        const char* reason;       // the server's reason phrase
    };
    const Case cases[] = {{401, nullptr, nullptr, "Unauthorized"},
                          {404, nullptr, nullptr, "Not Found"},
                          {429, " 12 ", "12", "Too Many Requests"},
                          {500, nullptr, nullptr, "Internal Server Error"},
                          {503, "Wed, 21 Oct 2015 07:28:00 GMT", "Wed, 21 Oct 2015 07:28:00 GMT",
                           "Service Unavailable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Answer a{c.status, {}, "error page"};
        if (c.retry_after) a.headers.push_back({"Retry-After", c.retry_after});
        ASSERT_TRUE(server->route("/e", {a}));
        auto r = http::get(server->url("/e"), {}, TestServer::options());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->reason, c.reason);
        EXPECT_TRUE(r->is_error());
        EXPECT_EQ(text(r->body), "error page");
        if (c.seen) {
            EXPECT_EQ(r->header("retry-after"), c.seen);
        } else {
            EXPECT_FALSE(r->header("retry-after"));
        }
    }
}

TEST(HttpClient, PutSendsBodyAndBasicAuth) {
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/dav/file.qxr", {{201, {}, ""}}));
    http::Request req;
    req.method = "PUT";
    req.url = server->url("/dav/file.qxr");
    req.auth = http::BasicAuth{"pilote", "mot de passe"};
    const std::string payload = "binary\x01\x02 data";
    req.body.assign(payload.begin(), payload.end());
    auto r = http::send(req, TestServer::options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 201);

    const auto log = server->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].body, payload);
    // base64("pilote:mot de passe")
    EXPECT_EQ(log[0].headers.at("authorization"), "Basic cGlsb3RlOm1vdCBkZSBwYXNzZQ==");
    EXPECT_FALSE(log[0].headers.contains("expect"));
}

TEST(HttpClient, CustomMethodWithBody) {
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/dav/", {{207, {}, "<multistatus/>"}}));
    http::Request req;
    req.method = "PROPFIND";
    req.url = server->url("/dav/");
    req.headers = {{"Depth", "1"}};
    const std::string xml = "<propfind xmlns=\"DAV:\"><allprop/></propfind>";
    req.body.assign(xml.begin(), xml.end());
    auto r = http::send(req, TestServer::options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 207);
    EXPECT_EQ(text(r->body), "<multistatus/>");
    const auto log = server->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PROPFIND");
    EXPECT_EQ(log[0].body, xml);
    EXPECT_EQ(log[0].headers.at("depth"), "1");
    EXPECT_FALSE(log[0].headers.contains("content-type"));  // no made-up form type
}

TEST(HttpClient, BodyViewIsSentInPlaceOfTheBody) {
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/v", {{201, {}, ""}}));
    const std::string viewed = "sent without a copy";
    for (const char* method : {"PUT", "PROPFIND"}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(server->reset());
        ASSERT_TRUE(server->route("/v", {{201, {}, ""}}));
        http::Request req;
        req.method = method;
        req.url = server->url("/v");
        req.body = {'n', 'o'};
        req.body_view = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(viewed.data()), viewed.size());
        auto r = http::send(req, TestServer::options());
        ASSERT_TRUE(r) << r.error();
        const auto log = server->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].body, viewed);
    }
}

TEST(HttpClient, RefusesMalformedMethodsAndHeaders) {
    English en;
    REQUIRE_TEST_SERVER(server);
    http::Request req;
    req.url = server->url("/x");
    req.method = "GET /evil HTTP/1.1\r\nX:";
    auto r = http::send(req, TestServer::options());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Invalid HTTP method: ")) << r.error();
    req.method = "GET";
    req.headers = {{"X-Ok", "a\r\nInjected: yes"}};
    r = http::send(req, TestServer::options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid HTTP header: X-Ok");
    EXPECT_TRUE(server->log().empty());
}

TEST(HttpClient, FollowsLoopbackRedirects) {
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/a", {{302, {{"Location", "/b"}}, ""}}));
    ASSERT_TRUE(server->route("/b", {{301, {{"Location", server->url("/c?q=2")}}, ""}}));
    ASSERT_TRUE(server->route("/c?q=2", {{200, {}, "arrived"}}));
    auto r = http::get(server->url("/a"), {}, TestServer::options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(text(r->body), "arrived");
    EXPECT_EQ(r->url, server->url("/c?q=2"));
    EXPECT_EQ(server->log().size(), 3u);
}

TEST(HttpClient, RedirectToAnotherHostOverHttpIsRefused) {
    English en;
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/away", {{302, {{"Location", "http://example.invalid/x"}}, ""}}));
    auto r = http::get(server->url("/away"), {}, TestServer::options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Redirect refused (only HTTPS is allowed): http://example.invalid/x");
}

TEST(HttpClient, PlainHttpWhenTheCallerAllowsIt) {
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/plain", {{200, {}, "plain"}}));
    http::ClientOptions o;
    o.allow_http = true;
    auto r = http::get(server->url("/plain"), {}, o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text(r->body), "plain");
    EXPECT_EQ(r->reason, "OK");
}

// An HTTPS server with a test authority: verified against the CA file, refused without it, and
// never redirected down to plain HTTP.
TEST(HttpClient, TestAuthorityFileAndNoDowngrade) {
    English en;
    REQUIRE_TEST_SERVER(plain);
    const auto dir =
        std::filesystem::temp_directory_path() / ("http_test_tls_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto cert = test_http::make_test_certificate(dir);
    if (!cert) GTEST_SKIP() << "openssl could not make a test certificate";
    auto tls = TestServer::start(&*cert);
    ASSERT_TRUE(tls);
    ASSERT_EQ(tls->origin().substr(0, 8), "https://");
    ASSERT_TRUE(tls->reset());
    ASSERT_TRUE(tls->route("/secure", {{200, {}, "secure"}}));
    ASSERT_TRUE(tls->route("/down", {{302, {{"Location", plain->url("/plain")}}, ""}}));
    ASSERT_TRUE(plain->route("/plain", {{200, {}, "plain"}}));

    auto r = http::get(tls->url("/secure"), {}, tls->client_options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text(r->body), "secure");

    r = http::get(tls->url("/secure"), {}, TestServer::options());  // system roots only
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("TLS failure (")) << r.error();

    auto o = tls->client_options();
    o.allow_http = true;
    r = http::get(tls->url("/down"), {}, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Redirect refused (only HTTPS is allowed): " + plain->url("/plain"));
    EXPECT_TRUE(plain->log().empty());
    tls.reset();
    std::filesystem::remove_all(dir);
}

TEST(HttpClient, TooManyRedirects) {
    English en;
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/loop", {{307, {{"Location", "/loop"}}, ""}}));
    auto options = TestServer::options();
    options.max_redirects = 3;
    auto r = http::get(server->url("/loop"), {}, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Too many redirects: " + server->url("/loop"));
    EXPECT_EQ(server->log().size(), 4u);  // the first request and three redirects
}

TEST(HttpClient, RedirectKeepsOrChangesTheMethodAndDropsCredentialsForAnotherOrigin) {
    REQUIRE_TEST_SERVER(server);
    const std::string other = "http://localhost:" + std::to_string(server->port());
    ASSERT_TRUE(server->route("/put307", {{307, {{"Location", "/put-here"}}, ""}}));
    ASSERT_TRUE(server->route("/put-here", {{201, {}, ""}}));
    ASSERT_TRUE(server->route("/put303", {{303, {{"Location", "/see"}}, ""}}));
    ASSERT_TRUE(server->route("/see", {{200, {}, "seen"}}));
    ASSERT_TRUE(server->route("/elsewhere", {{302, {{"Location", other + "/see"}}, ""}}));

    http::Request req;
    req.method = "PUT";
    req.auth = http::BasicAuth{"u", "p"};
    req.body = {'a', 'b'};
    req.url = server->url("/put307");
    auto r = http::send(req, TestServer::options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 201);
    req.url = server->url("/put303");
    r = http::send(req, TestServer::options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text(r->body), "seen");
    req.method = "GET";
    req.body.clear();
    req.url = server->url("/elsewhere");
    r = http::send(req, TestServer::options());
    ASSERT_TRUE(r) << r.error();

    const auto log = server->log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1].method, "PUT");  // 307 repeats the request
    EXPECT_EQ(log[1].body, "ab");
    EXPECT_TRUE(log[1].headers.contains("authorization"));
    EXPECT_EQ(log[3].method, "GET");  // 303 goes on with a GET, no body
    EXPECT_EQ(log[3].body, "");
    EXPECT_TRUE(log[4].headers.contains("authorization"));
    EXPECT_EQ(log[5].path, "/see");  // on another host name: no credentials
    EXPECT_FALSE(log[5].headers.contains("authorization"));
}

TEST(HttpClient, TruncatedBodyIsATransportFailure) {
    English en;
    REQUIRE_TEST_SERVER(server);
    Answer a{200, {}, "[{\"date\":"};
    a.declared = 1000;
    ASSERT_TRUE(server->route("/cut", {a}));
    auto r = http::get(server->url("/cut"), {}, TestServer::options());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("truncated response (")) << r.error();
}

TEST(HttpClient, StalledTransferEndsAtTheLowSpeedLimit) {
    English en;
    REQUIRE_TEST_SERVER(server);
    Answer a{200, {}, std::string(4000, 'x')};
    a.stall_after = 10;
    a.stall_s = 30.0;
    ASSERT_TRUE(server->route("/stall", {a}));
    auto options = TestServer::options();
    options.low_speed_bytes = 100;
    options.low_speed_time = std::chrono::seconds(1);
    const auto t = std::chrono::steady_clock::now();
    auto r = http::get(server->url("/stall"), {}, options);
    const auto took = std::chrono::steady_clock::now() - t;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("timed out (")) << r.error();
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(HttpClient, TotalTimeout) {
    English en;
    REQUIRE_TEST_SERVER(server);
    Answer a{200, {}, std::string(100, 'x')};
    a.stall_after = 1;
    a.stall_s = 30.0;
    ASSERT_TRUE(server->route("/slow", {a}));
    auto options = TestServer::options();
    options.total_timeout = std::chrono::milliseconds(500);
    auto r = http::get(server->url("/slow"), {}, options);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("timed out (")) << r.error();
}

TEST(HttpClient, ConnectionRefused) {
    English en;
    // A port that was free a moment ago: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    auto r = http::get("http://127.0.0.1:" + std::to_string(port) + "/", {}, TestServer::options());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("cannot connect (")) << r.error();
}

TEST(HttpClient, BodyOverTheLimit) {
    English en;
    REQUIRE_TEST_SERVER(server);
    ASSERT_TRUE(server->route("/big", {{200, {}, std::string(5000, 'y')}}));
    auto options = TestServer::options();
    options.max_body_bytes = 4096;
    auto r = http::get(server->url("/big"), {}, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Response too large (over 4096 bytes): " + server->url("/big"));
    options.max_body_bytes = 5000;
    r = http::get(server->url("/big"), {}, options);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body.size(), 5000u);
}

// The gzip stream of `text` (zlib with the gzip wrapper).
std::string gzip(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Offered encodings or the body as it is, as the caller asks; either way a body that comes
// encoded is handed over decoded, and the limit counts the decoded bytes.
TEST(HttpClient, EncodingsOfferedOrNotAndDecodedWithinTheLimit) {
    English en;
    REQUIRE_TEST_SERVER(server);
    const std::string plain(64 << 10, 'z');
    Answer encoded{200, {{"Content-Encoding", "gzip"}}, gzip(plain)};
    encoded.binary = true;
    ASSERT_LT(encoded.body.size(), 4096u);
    ASSERT_TRUE(server->route("/gz", {encoded}));
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "as it is");
        auto options = TestServer::options();
        options.accept_compressed = offered;
        auto r = http::get(server->url("/gz"), {}, options);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(std::string(r->body.begin(), r->body.end()), plain);
        options.max_body_bytes = 4096;
        r = http::get(server->url("/gz"), {}, options);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Response too large (over 4096 bytes): " + server->url("/gz"));
    }
    const auto log = server->log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].headers.at("accept-encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(log[2].headers.at("accept-encoding"), "identity");
}

}  // namespace
