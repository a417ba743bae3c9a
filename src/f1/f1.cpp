/*
 * Turns a request URL into response bytes or typed rows, going to the network when the disk cache
 * cannot answer. Both f1_http_get and f1_fetch_rows go through fetch, which looks up the cache
 * file, pauses, sends the GET, retries on rate limits and server errors, and stores a successful
 * body. f1_fetch_rows adds parsing, and uses the from_cache flag to tell a damaged file from a bad
 * answer of the service. State lives in the caller's F1Service and in the cache folder, so calls
 * share nothing else here.
 */
#include "f1/f1.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPause{350};
// Retries, not attempts: n runs from 0 to 5, so a request is sent at most six times. Without a
// usable retry-after the waits are 1, 2, 4, 8 and 16 s, 31 s in all.
constexpr int kMaxRetries = 5;
// Counted before ".json" is added, so a full name reaches 185 bytes. URLs that agree over their
// first 180 mapped characters share one cache file.
constexpr std::size_t kMaxNameBytes = 180;

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The length of the well-formed UTF-8 sequence at s[i], or 1 for an ill-formed byte.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // Narrowed below for four lead bytes: E0 and F0 would otherwise admit overlong forms, ED the
    // surrogates, and F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so they fall to the last branch with the
    // stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    // Must come before the loop, which reads up to s[i + n - 1]. A sequence cut off by the end of
    // the text counts its lead byte alone.
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 1;
    }
    return n;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

struct Fetched {
    std::vector<std::uint8_t> bytes;
    bool from_cache = false;
};

std::optional<fs::path> cache_path(const F1Service& service, std::string_view url) {
    if (!service.cache_dir) return std::nullopt;
    return *service.cache_dir / f1_cache_file_name(url, service.base_url);
}

void pause(const F1Service& service, std::chrono::milliseconds d) {
    if (service.sleep) {
        service.sleep(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

Result<Fetched> fetch(const F1Service& service, std::string_view url, bool use_cache) {
    const auto path = cache_path(service, url);
    if (use_cache && path) {
        auto cached = read_file(*path);
        // An empty file counts as a miss, so the request goes out and a successful answer replaces
        // it.
        if (cached && !cached->empty()) return Fetched{std::move(*cached), true};
    }
    // Outside the loop: retries are spaced by f1_retry_wait instead.
    pause(service, kPause);
    // Has no exit condition because each pass returns or continues; the retry test below is what
    // bounds it.
    for (int n = 0;; ++n) {
        auto response = http::get(url, {{"Accept", "*/*"}}, service.http);
        if (!response) return fail(trf("Réseau : {}", "Network: {}", response.error()));
        const long status = response->status;
        if (!response->is_error()) {
            // The body is stored unparsed, and also when use_cache is false, so a refetch
            // overwrites the bad file. The write must precede the move of the body in the return
            // below.
            if (path) {
                // A failure to keep the answer does not fail the request.
                if (ensure_dir(path->parent_path(), 0700)) {
                    (void)replace_file(*path, std::span<const std::uint8_t>(response->body),
                                       kPrivateFileMode);
                }
            }
            return Fetched{std::move(response->body), false};
        }
        // A 404 fails at once, while a 503 is retried for n = 0 to 4 and reported when n reaches
        // 5.
        if ((status == 429 || status >= 500) && n < kMaxRetries) {
            const auto wait = f1_retry_wait(response->header("retry-after"), n);
            pause(service, std::chrono::duration_cast<std::chrono::milliseconds>(wait));
            continue;
        }
        return fail(trf("OpenF1 : HTTP {} (limite de débit ? réessayez plus tard)",
                        "OpenF1: HTTP {} (rate limit? try again later)", status));
    }
}

}  // namespace

F1Service default_f1_service() {
    F1Service s;
    s.cache_dir = f1_cache_dir();
    return s;
}

std::optional<fs::path> f1_cache_dir() {
    auto profile = profile_dir();
    if (!profile) return std::nullopt;
    return *profile / ".ostrale" / "f1cache";
}

std::string f1_cache_file_name(std::string_view url, std::string_view base_url) {
    if (url.size() > base_url.size() && url.starts_with(base_url))
        url.remove_prefix(base_url.size());
    std::string name;
    // The 5 extra bytes are for ".json".
    name.reserve(std::min(url.size(), kMaxNameBytes) + 5);
    for (std::size_t i = 0; i < url.size() && name.size() < kMaxNameBytes;) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (is_ascii_alnum(c)) {
            name.push_back(static_cast<char>(c));
            ++i;
        } else {
            name.push_back('_');
            // Skips the whole sequence so that one character gives one "_": the two bytes of "é"
            // become a single "_", and two stray bytes become two.
            i += c < 0x80 ? 1 : utf8_length(url, i);
        }
    }
    name += ".json";
    return name;
}

std::chrono::seconds f1_retry_wait(std::optional<std::string_view> retry_after, int n) {
    if (retry_after) {
        std::string_view v = *retry_after;
        while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
        // A retry-after given as an HTTP date is not a number and falls through to the doubling
        // wait. "0" becomes 1 s and "120" becomes 60 s.
        if (auto secs = parse_u64(v)) {
            return std::chrono::seconds(std::clamp<std::uint64_t>(*secs, 1, 60));
        }
    }
    // Keeps the shift defined for any n. n = 3 gives 8 s; n = 6 gives 64, which the minimum cuts
    // to 60.
    const int exp = std::clamp(n, 0, 6);
    return std::chrono::seconds(std::min<std::int64_t>(std::int64_t{1} << exp, 60));
}

Result<std::vector<std::uint8_t>> f1_http_get(const F1Service& service, std::string_view url) {
    TRY(got, fetch(service, url, true));
    return std::move(got.bytes);
}

Result<std::vector<std::uint8_t>> f1_http_get(std::string_view url) {
    return f1_http_get(default_f1_service(), url);
}

template <class T>
Result<std::vector<T>> f1_fetch_rows(const F1Service& service, std::string_view url) {
    TRY(got, fetch(service, url, true));
    auto rows = parse_rows<T>(got.bytes);
    // Rows that fail to parse straight from the network are returned as the error; asking again is
    // kept for cached bytes.
    if (rows || !got.from_cache) return rows;
    // A cached answer that does not read (a torn write, a damaged disk): drop it and ask again.
    if (auto path = cache_path(service, url)) {
        // The error_code overload does not throw. A failed removal is tolerated because the next
        // fetch skips reading the cache.
        std::error_code ec;
        fs::remove(*path, ec);
    }
    TRY(again, fetch(service, url, false));
    return parse_rows<T>(again.bytes);
}

// The template body is in this source file, so other files can link only against the record types
// instantiated here; a new record type needs its own line.
template Result<std::vector<Meeting>> f1_fetch_rows<Meeting>(const F1Service&, std::string_view);
template Result<std::vector<Session>> f1_fetch_rows<Session>(const F1Service&, std::string_view);
template Result<std::vector<Driver>> f1_fetch_rows<Driver>(const F1Service&, std::string_view);
template Result<std::vector<CarData>> f1_fetch_rows<CarData>(const F1Service&, std::string_view);
template Result<std::vector<LocRow>> f1_fetch_rows<LocRow>(const F1Service&, std::string_view);
template Result<std::vector<LapRow>> f1_fetch_rows<LapRow>(const F1Service&, std::string_view);

// The builders add the "/" themselves, so base_url is given without a trailing one. Passing the
// service's own base_url lets f1_cache_file_name strip it from the cache name.
std::string f1_meetings_url(std::string_view base_url, std::int64_t year) {
    return rfmt("{}/meetings?year={}", base_url, year);
}
std::string f1_sessions_url(std::string_view base_url, std::int64_t meeting_key) {
    return rfmt("{}/sessions?meeting_key={}", base_url, meeting_key);
}
std::string f1_drivers_url(std::string_view base_url, std::int64_t session_key) {
    return rfmt("{}/drivers?session_key={}", base_url, session_key);
}
std::string f1_car_data_url(std::string_view base_url, std::int64_t session_key,
                            std::int64_t driver_number) {
    return rfmt("{}/car_data?session_key={}&driver_number={}", base_url, session_key,
                driver_number);
}
std::string f1_location_url(std::string_view base_url, std::int64_t session_key,
                            std::int64_t driver_number) {
    return rfmt("{}/location?session_key={}&driver_number={}", base_url, session_key,
                driver_number);
}
std::string f1_laps_url(std::string_view base_url, std::int64_t session_key,
                        std::int64_t driver_number) {
    return rfmt("{}/laps?session_key={}&driver_number={}", base_url, session_key, driver_number);
}
