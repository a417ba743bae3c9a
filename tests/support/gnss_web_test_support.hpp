// The public GNSS services pointed at the loopback test server for the catalogue and archive
// tests: every host the server, an injected sleep that records its waits, an injected clock and
// a private archive cache; and the server answers those tests build.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gnss/gnss_catalogues.hpp"
#include "tests/support/gnss_test_support.hpp"
#include "tests/support/http_test_server.hpp"

namespace gnss_web_test {

struct TestWeb {
    GnssWeb web;
    gnss_test::TempDir cache;
    double now = 1.8e9;  // 2027: every day of the tests is over
    std::vector<std::chrono::milliseconds> waits;
    explicit TestWeb(const test_http::TestServer& server) {
        web.http = server.client_options();
        const std::string o = server.origin();
        web.hosts = GnssHosts{o, o, o, o, o, o, o, o};
        web.sleep = [this](std::chrono::milliseconds d) { waits.push_back(d); };
        web.now_utc = [this] { return now; };
        web.cache_dir = cache.path() / "cache";
    }
    TestWeb(const TestWeb&) = delete;
    TestWeb& operator=(const TestWeb&) = delete;
};

inline test_http::Answer status(long s,
                                std::vector<std::pair<std::string, std::string>> headers = {}) {
    test_http::Answer a;
    a.status = s;
    a.headers = std::move(headers);
    return a;
}
inline test_http::Answer text(std::string b) {
    test_http::Answer a;
    a.body = std::move(b);
    return a;
}
inline test_http::Answer bytes(const std::vector<std::uint8_t>& b) {
    test_http::Answer a;
    a.body.assign(b.begin(), b.end());
    a.binary = true;
    return a;
}

}  // namespace gnss_web_test
