/*
 * Runs a blocking request on one libcurl easy handle and follows redirects itself, one loop turn
 * per hop. send checks the method, headers and address, then for each hop parses and checks the
 * URL, resets the handle, sets the options and performs. During the transfer libcurl calls
 * on_header, on_body, on_upload and on_progress, which share state through that hop's Transfer.
 * Afterwards body errors and a stop are tested before libcurl's own code, and the hop then gives
 * either the next URL or the Response. url_parts and allowed form the address rule that
 * url_allowed and send both apply.
 */
#include "http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/body_buffer.hpp"
#include "base/i18n.hpp"
#include "curl_support.hpp"

namespace http {

namespace {

// Only A to Z change, whatever the locale, so the bytes of a UTF-8 sequence pass through as they
// are.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the same characters as s, so it must not outlive them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Scheme, host and port of a URL as libcurl reads it; none for a malformed URL or a scheme
// libcurl does not know.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 address in brackets
    std::string port;    // explicit or the scheme's default
};

// Uses libcurl's own parser, so the host checked here is read the same way as the host libcurl
// connects to. Each part comes back in lower case, which lets callers compare with ==.
std::optional<UrlParts> url_parts(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u) return std::nullopt;
    const std::string text(url);
    // With no flags set, libcurl guesses nothing: "example.org/a" has no scheme and fails here.
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(u.get(), which, &value, flags) != CURLUE_OK || value == nullptr) {
            return std::nullopt;
        }
        std::string out(value);
        curl_free(value);
        std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
        return out;
    };
    UrlParts p;
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty()) return std::nullopt;
    p.scheme = std::move(*scheme);
    p.host = std::move(*host);
    p.port = port.value_or("");
    return p;
}

bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool allowed(const UrlParts& p, const ClientOptions& options) {
    if (p.scheme == "https") return true;
    if (p.scheme != "http") return false;
    return options.allow_http || (options.allow_loopback_http && is_loopback_host(p.host));
}

// The reason phrase of a status line "HTTP/1.1 401 Unauthorized": what follows the code.
std::string reason_phrase(std::string_view line) {
    // Trimming first drops the line end, and matters when there is no phrase: "HTTP/2 404 "
    // becomes "HTTP/2 404", has no second space and gives an empty reason.
    line = trim(line);
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(trim(line.substr(second + 1)));
}

// A method is an HTTP token: letters, digits and a few marks, no white space.
bool valid_method(std::string_view m) {
    if (m.empty()) return false;
    for (char c : m) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        // strchr also finds the terminating zero of its string, so a '\0' in the method would
        // count as a mark without the second test.
        if (!ok || c == '\0') return false;
    }
    return true;
}

bool valid_header(const Header& h) {
    if (!valid_method(h.name)) return false;  // the same token rule
    for (char c : h.value) {
        // A line break would end the header early and start another one; a zero would cut the
        // line, which goes to libcurl as a C string.
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

Failure out_of_memory() { return fail(std::string(tr("Mémoire insuffisante", "Out of memory"))); }

Failure refused_address(std::string_view url) {
    return fail(trf("Adresse refusée (seul HTTPS est permis) : {}",
                    "Address refused (only HTTPS is allowed): {}", url));
}

Failure transport_failure(CURLcode code, const char* errbuf) {
    // libcurl does not fill the error buffer for every failure. send zeroes it before each hop, so
    // an empty one means the general text for the code must serve.
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return fail(trf("hôte introuvable ({})", "host not found ({})", detail));
        case CURLE_COULDNT_CONNECT:
            return fail(trf("connexion impossible ({})", "cannot connect ({})", detail));
        case CURLE_OPERATION_TIMEDOUT:
            return fail(trf("délai dépassé ({})", "timed out ({})", detail));
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return fail(trf("échec TLS ({})", "TLS failure ({})", detail));
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_BAD_CONTENT_ENCODING:
            return fail(trf("réponse tronquée ({})", "truncated response ({})", detail));
        default:
            return fail(detail);
    }
}

// The transport failures after which no HTTP answer came: the network or the server may be back
// later.
bool got_no_answer(CURLcode code) {
    // Codes that point at this machine's set-up or at the content, such as
    // CURLE_SSL_CACERT_BADFILE or CURLE_BAD_CONTENT_ENCODING, fall to the default: asking again
    // later would not help.
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return true;
        default:
            return false;
    }
}

// The state of one hop, reached by the callbacks through their user pointer. It must stay at the
// same address until curl_easy_perform returns.
struct Transfer {
    explicit Transfer(std::size_t max_body) : body(max_body) {}
    CURL* handle = nullptr;
    bool started = false;  // the body's first bytes came
    BodyBuffer body;
    Response response;
    // Next byte to send and the count still to go; on_upload moves both together, and only a PUT
    // sets them.
    const std::uint8_t* upload = nullptr;
    std::size_t upload_left = 0;
    // Stays null when the caller's token can never be stopped; on_progress accepts that.
    const std::stop_token* stop = nullptr;
};

// Whether the body is decoded on its way in (a Content-Encoding other than identity): its
// announced length is then that of the encoded bytes, not of the body.
bool decoded(const Response& r) {
    const auto coding = r.header("Content-Encoding");
    return coding && !coding->empty() && !iequals(*coding, "identity");
}

// Non-zero ends the transfer: the caller asked it to stop.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const Transfer*>(user);
    return t->stop && t->stop->stop_requested() ? 1 : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t->started) {
        t->started = true;
        // The headers have all arrived by the first body bytes, so Content-Encoding can be
        // consulted now. A gzip answer announcing 1000 bytes may decode to 5000, so its length is
        // not passed on.
        if (!decoded(t->response)) {
            // The outcome of announce is dropped here because send reads the buffer's status once
            // the transfer is over.
            if (auto length = curl_support::announced_length(t->handle)) {
                (void)t->body.announce(*length);
            }
        }
    }
    const auto added = t->body.append({reinterpret_cast<const std::uint8_t*>(data), n});
    return added == BodyBuffer::Status::Ok ? n : 0;  // 0 ends the transfer with CURLE_WRITE_ERROR
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // libcurl passes one whole line, line end included and without a terminating zero, hence the
    // explicit length.
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t->response.headers.clear();  // a new response (an interim 100 or a redirect) begins
        t->response.reason = reason_phrase(line);
        return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;  // blank line or folding
    // Repeated names are kept as separate entries in order of arrival; Response::header returns
    // the first.
    t->response.headers.push_back(Header{std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1)))});
    return n;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Bounded by both libcurl's buffer and what is left: 100000 bytes through a 65536-byte buffer
    // go as 65536, then 34464. After that the result is 0, which libcurl takes as the end of the
    // data.
    const std::size_t n = std::min(size * count, t->upload_left);
    // An empty body may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(buffer, t->upload, n);
    t->upload += n;
    t->upload_left -= n;
    return n;
}

using curl_support::append;
using curl_support::Slist;

// Other 3xx codes, such as 300 and 304, are not followed and reach the caller as ordinary
// responses.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The view points into this Response's headers and is valid only while they are unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const Header& h : headers) {
        if (iequals(h.name, name)) return trim(h.value);
    }
    return std::nullopt;
}

bool url_allowed(std::string_view url, const ClientOptions& options) {
    auto p = url_parts(url);
    return p && allowed(*p, options);
}

Result<Response> send(const Request& request, const ClientOptions& options) {
    bool no_answer = false;
    return send(request, options, no_answer);
}

Result<Response> send(const Request& request, const ClientOptions& options, bool& no_answer) {
    // Cleared before anything can fail, so each refusal below leaves it false; only a libcurl
    // error code can set it.
    no_answer = false;
    curl_support::global_init();
    if (!valid_method(request.method)) {
        return fail(trf("Méthode HTTP invalide : {}", "Invalid HTTP method: {}", request.method));
    }
    for (const Header& h : request.headers) {
        if (!valid_header(h)) {
            return fail(trf("En-tête HTTP invalide : {}", "Invalid HTTP header: {}", h.name));
        }
    }
    // Kept for the whole call: later hops are compared with this origin, not with the previous
    // hop's, before credentials are sent.
    auto first = url_parts(request.url);
    if (!first || !allowed(*first, options)) return refused_address(request.url);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        return fail(std::string(tr("Client HTTP indisponible", "HTTP client unavailable")));
    CURL* h = handle.get();

    using Clock = std::chrono::steady_clock;
    const bool has_deadline = options.total_timeout.count() > 0;
    // Fixed once, before the loop, so that the hops share one allowance: of 10000 ms, a first hop
    // that takes 4000 leaves 6000 for the rest.
    const Clock::time_point deadline = Clock::now() + options.total_timeout;

    std::string url = request.url;
    std::string method = request.method;
    // A view of the request's bytes, not a copy. libcurl reads straight from it, so the request
    // must stay unchanged until send returns.
    const std::span<const std::uint8_t> body = request.body_bytes();
    bool send_body = !body.empty() || method == "PUT";
    bool secure_before = false;
    // hop counts the redirects already followed. With max_redirects at 5, up to six requests are
    // made and a redirect answered to hop 5 is an error; with 0 the first redirect is.
    for (int hop = 0;; ++hop) {
        auto parts = url_parts(url);
        // Once on TLS, a redirect never leads back to plain HTTP.
        const bool downgrade = parts && secure_before && parts->scheme != "https";
        // Hop 0 passed this test before the loop, so a refusal here concerns a redirect's target,
        // as the message says.
        if (!parts || !allowed(*parts, options) || downgrade) {
            return fail(trf("Redirection refusée (seul HTTPS est permis) : {}",
                            "Redirect refused (only HTTPS is allowed): {}", url));
        }
        const bool same_origin = parts->scheme == first->scheme && parts->host == first->host &&
                                 parts->port == first->port;

        // Clears the options of the previous hop, credentials and body included, so that nothing
        // set for one origin carries over to another. Open connections survive a reset and can be
        // reused.
        curl_easy_reset(h);
        // A fresh Transfer drops the body of a redirect answer and puts the upload back at its
        // first byte for a repeated PUT.
        Transfer t(options.max_body_bytes);
        t.handle = h;
        char errbuf[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // Only the scheme checked above; redirects are followed here, each one checked again.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, parts->scheme.c_str());
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this libcurl may use signals for its time-outs, which does not suit a process
        // with several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 makes libcurl require that the certificate names the host in the URL.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
        // An empty proxy string also overrides the proxy environment variables, so loopback
        // requests go direct.
        if (is_loopback_host(parts->host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
        // At least 1, because libcurl reads 0 as its own default time-out.
        curl_easy_setopt(
            h, CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(std::max<std::int64_t>(1, options.connect_timeout.count())));
        if (options.low_speed_bytes > 0 && options.low_speed_time.count() > 0) {
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                             static_cast<long>(options.low_speed_time.count()));
        }
        if (has_deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // libcurl takes 0 as no limit at all, so a deadline that is already past becomes 1 ms
            // and the hop times out.
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(std::max<std::int64_t>(1, left.count())));
        }
        if (!options.user_agent.empty()) {
            curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
        }
        // Either way libcurl decodes what comes encoded, within the body's limit.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, options.accept_compressed ? "" : "identity");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        if (options.stop.stop_possible()) {
            t.stop = &options.stop;
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
            // The progress callback is off by default; without this line on_progress would never
            // run and a stop would go unnoticed.
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        }

        // libcurl keeps the pointer to this list and does not copy it, so it has to live past
        // curl_easy_perform.
        Slist headers;
        bool has_content_type = false;
        for (const Header& hd : request.headers) {
            if (iequals(hd.name, "Content-Type")) has_content_type = true;
            // "Name;" is libcurl's way of sending a header with an empty value.
            const std::string line = hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value;
            if (!append(headers, line)) return out_of_memory();
        }
        if (send_body) {
            // No "Expect: 100-continue" round trip, and no form content type the caller did not ask
            // for.
            if (!append(headers, "Expect:")) return out_of_memory();
            // A name with nothing after the colon tells libcurl to leave out a header it would add
            // itself, unlike the "Name;" form above.
            if (!has_content_type && !append(headers, "Content-Type:")) {
                return out_of_memory();
            }
        }
        if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

        if (request.auth && same_origin) {
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_USERNAME, request.auth->user.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, request.auth->password.c_str());
        }

        if (method == "GET" && !send_body) {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD" && !send_body) {
            // Tells libcurl to expect no body, so it does not wait for the bytes that a HEAD
            // answer's Content-Length announces.
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (method == "PUT") {
            t.upload = body.data();
            t.upload_left = body.size();
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, on_upload);
            curl_easy_setopt(h, CURLOPT_READDATA, &t);
            // With the size known libcurl can declare a Content-Length, and an empty PUT declares
            // 0.
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else {
            if (send_body) {
                // The size is given because the bytes may contain zeros; otherwise libcurl would
                // measure them with strlen.
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(body.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
            }
            // Replaces only the method word: a PROPFIND with a body is sent like a POST under that
            // name.
            if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        const CURLcode code = curl_easy_perform(h);
        // The buffer's status comes before the code: when on_body returns 0, libcurl reports only
        // a write error, which would hide the real cause.
        if (t.body.status() == BodyBuffer::Status::OutOfMemory) return out_of_memory();
        if (t.body.status() == BodyBuffer::Status::TooLarge) {
            return fail(trf("Réponse trop volumineuse (plus de {} octets) : {}",
                            "Response too large (over {} bytes): {}", options.max_body_bytes, url));
        }
        if (code == CURLE_ABORTED_BY_CALLBACK && t.stop && t.stop->stop_requested())
            return fail(std::string(tr("Interrompu.", "Stopped.")));
        if (code != CURLE_OK) {
            no_answer = got_no_answer(code);
            return transport_failure(code, errbuf);
        }

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // libcurl gives the target as an absolute URL, even for a relative Location. The string
        // belongs to the handle, so it is copied into url below and not freed. Without a Location
        // it stays null and the 3xx is returned as a response.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (is_redirect(status) && location != nullptr) {
            if (hop >= options.max_redirects) {
                return fail(
                    trf("Trop de redirections : {}", "Too many redirects: {}", request.url));
            }
            // As browsers do: a 303 (and a 301 or 302 after a POST) continues as a GET without
            // a body; 307 and 308 repeat the request as it was.
            if ((status == 303 && method != "HEAD") ||
                ((status == 301 || status == 302) && method == "POST")) {
                // Both changes last for the remaining hops. A HEAD keeps its method after a 303,
                // and a PROPFIND keeps its method and body after a 301 or 302.
                method = "GET";
                send_body = false;
            }
            // Never goes back to false, so with allow_http set a chain http, https, http is still
            // refused at its third address.
            secure_before = secure_before || parts->scheme == "https";
            url = location;
            continue;
        }
        auto body = t.body.take();
        if (!body) return out_of_memory();
        t.response.body = std::move(*body);
        t.response.status = status;
        t.response.url = url;
        // The explicit move is needed because response is a member of t; returning it plainly
        // would copy the whole body.
        return std::move(t.response);
    }
}

Result<Response> get(std::string_view url, std::vector<Header> headers,
                     const ClientOptions& options) {
    Request r;
    r.url = std::string(url);
    r.headers = std::move(headers);
    return send(r, options);
}

}  // namespace http
