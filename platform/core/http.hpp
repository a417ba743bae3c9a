// A blocking HTTP(S) client on libcurl: one request at a time on the calling thread (GET, PUT and
// any other method such as PROPFIND), with request headers, Basic authorisation, the status,
// headers and whole body of the final response, and the time-outs that end a stalled transfer.
//
// Only HTTPS addresses are fetched unless the caller allows plain HTTP, and every redirect is
// checked by the same rule before it is followed; a redirect from HTTPS to plain HTTP is always
// refused. TLS peers and host names are always verified, against the system's roots or the
// certificate file a caller names. Plain HTTP is allowed in two cases: `allow_http`, for an
// address the user chose as plain HTTP (a WebDAV location without TLS, a catalogue published so);
// and, for tests, `allow_loopback_http`, to 127.0.0.1, ::1 and localhost only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace http {

struct Header {
    std::string name;
    std::string value;
};

struct BasicAuth {
    std::string user;
    std::string password;
};

struct Request {
    std::string method = "GET";  // any token: "GET", "PUT", "PROPFIND", "HEAD" …
    std::string url;
    std::vector<Header> headers;
    std::optional<BasicAuth> auth;
    // Sent as the request body when not empty (or always for PUT, which sends an empty body).
    std::vector<std::uint8_t> body;
    // When set, sent in place of `body` without a copy; the bytes must outlive the call.
    std::optional<std::span<const std::uint8_t>> body_view;

    // The bytes sent: `body_view` when set, else `body`.
    std::span<const std::uint8_t> body_bytes() const {
        return body_view ? *body_view : std::span<const std::uint8_t>(body);
    }
};

struct Response {
    long status = 0;              // of the final response, after redirects
    std::string reason;           // its reason phrase ("Unauthorized"); empty when none was sent
    std::vector<Header> headers;  // of the final response, in the order received
    std::vector<std::uint8_t> body;
    std::string url;  // the address that gave the final response

    // The value of the first header of that name (compared without regard to ASCII case), with
    // the white space around it removed; none when there is no such header.
    std::optional<std::string_view> header(std::string_view name) const;
    // True for a status of 400 or above.
    bool is_error() const { return status >= 400; }
};

struct ClientOptions {
    // Time allowed for the connection (TCP and TLS) to one server.
    std::chrono::milliseconds connect_timeout{15000};
    // A transfer slower than `low_speed_bytes` bytes a second for `low_speed_time` is ended
    // (whole seconds; 0 turns the check off).
    long low_speed_bytes = 16;
    std::chrono::seconds low_speed_time{30};
    // Limit of the whole request, redirects included; 0 for none.
    std::chrono::milliseconds total_timeout{0};
    // Redirects followed (3xx with a Location header); more is an error.
    int max_redirects = 5;
    // A body larger than this (counted after decoding) ends the transfer with an error; a
    // Content-Length over it refuses the body before it comes. A body whose length is announced
    // is read into storage of exactly that length; one without grows in blocks joined once.
    std::size_t max_body_bytes = std::size_t{1} << 30;
    std::string user_agent = "Ostrale";
    // True: offers the compressed encodings (gzip, deflate …), for answers that shrink in transit
    // (JSON, vector tiles, listings). False: asks for the body as it is ("Accept-Encoding:
    // identity"), for a file that is stored as it comes, so its announced length is its own.
    // Either way a body that comes encoded is handed over decoded, within max_body_bytes.
    bool accept_compressed = true;
    // Also allow plain HTTP to any host: for an address the user chose without TLS. A redirect
    // from HTTPS to HTTP stays refused, and credentials only go to the first address's origin.
    bool allow_http = false;
    // Tests only: also allow plain HTTP to the loopback addresses (see the file comment).
    bool allow_loopback_http = false;
    // A PEM file of certificate authorities that replaces the system's roots (a test CA, a
    // company's own authority); empty for the system's roots. Verification stays on either way.
    std::string ca_file;
    // A stop request ends the transfer at once: "Interrompu." / "Stopped.".
    std::stop_token stop;
};

// Sends the request and waits for the whole answer. Any status is a response (404 and 503
// included: check `status`); the error text is for a failure to get one: an address that is
// not allowed ("Adresse refusée (seul HTTPS est permis) : {}" / "Address refused (only HTTPS is
// allowed): {}"), a refused redirect, too many redirects, a body over the limit, or a transport
// failure (host not found, connection refused, time-out, TLS failure, truncated body …) with
// libcurl's description. Texts are in the current language; the URL or the library's detail in
// place of {}.
Result<Response> send(const Request& request, const ClientOptions& options = {});

// As `send`, and on a failure tells a caller that asks again later whether no HTTP answer came
// at all: `no_answer` is true for a host not found, a connection refused or cut, a time-out or a
// TLS failure (the same request may succeed once the network is back), false for a response and
// for every other failure (an address or redirect refused, a body over the limit, an undecodable
// encoding, a stop, a lack of memory).
Result<Response> send(const Request& request, const ClientOptions& options, bool& no_answer);

// A GET with the given request headers.
Result<Response> get(std::string_view url, std::vector<Header> headers = {},
                     const ClientOptions& options = {});

// Whether a URL may be fetched under these options: https to any host; http to any host when
// `allow_http` is set, to a loopback host when `allow_loopback_http` is set. Malformed URLs are
// not allowed.
bool url_allowed(std::string_view url, const ClientOptions& options);

}  // namespace http
