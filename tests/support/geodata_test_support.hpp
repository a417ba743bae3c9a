// Shared pieces of the geodata tests: services pointed at the local test server, a sleep that
// records its waits, binary answers, and a port nothing listens on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/numbers.hpp"
#include "map/elevation.hpp"
#include "tests/support/http_test_server.hpp"

namespace geotest {

// Services on the test server, waits recorded in milliseconds (a wait returns at once).
struct Fixture {
    test_http::TestServer* server = nullptr;
    std::shared_ptr<std::vector<long long>> waits = std::make_shared<std::vector<long long>>();
    GeoServices services;

    explicit Fixture(test_http::TestServer* s) : server(s) {
        services.open_meteo_origin = s->origin();
        services.opentopodata_origin = s->origin();
        services.maptiler_origin = s->origin();
        services.http = test_http::TestServer::options();
        auto w = waits;
        services.sleep = [w](std::chrono::milliseconds d, std::stop_token) {
            w->push_back(d.count());
            return true;
        };
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server->log()) out.push_back(r.path);
        return out;
    }
};

inline std::string base64(std::string_view bytes) {
    static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

// One binary answer of a route, with its headers.
struct BinaryAnswer {
    long status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Sets binary answers of a route through the server's control request.
inline bool route_binary(const test_http::TestServer& server, std::string_view path,
                         const std::vector<BinaryAnswer>& answers) {
    json::Array list;
    for (const BinaryAnswer& a : answers) {
        json::Value desc = json::object({{"status", a.status}, {"body_b64", base64(a.body)}});
        json::Value headers{json::Object{}};
        for (const auto& [k, v] : a.headers) headers.set(k, v);
        desc.set("headers", std::move(headers));
        list.push_back(std::move(desc));
    }
    const json::Value doc =
        json::object({{"route", std::string(path)}, {"answers", json::Value(std::move(list))}});
    http::Request req;
    req.method = "POST";
    req.url = server.url("/__set");
    const std::string body = json::write(doc);
    req.body.assign(body.begin(), body.end());
    auto r = http::send(req, test_http::TestServer::options());
    return r && r->status == 200;
}

// A loopback port that was free a moment ago and has nobody listening now.
inline int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

// The grid points of elevation_grid, written with 6 decimals, row-major from the south-west corner.
inline std::vector<std::pair<std::string, std::string>> grid_points(std::size_t n, double lat0,
                                                                    double lon0, double half) {
    const double d = 180.0 / std::numbers::pi;
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double lat = lat0 + d * ((2 * half * i / (n - 1) - half) / 6378137.0);
            const double lon =
                lon0 + d * ((2 * half * j / (n - 1) - half) / (6378137.0 * std::cos(lat0 / d)));
            out.emplace_back(format_fixed(lat, 6), format_fixed(lon, 6));
        }
    }
    return out;
}

}  // namespace geotest
