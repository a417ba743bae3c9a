// Elevation service client: URLs, GET with retries, answers, grid query.
#include "map/elevation.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>

#include "base/i18n.hpp"
#include "base/json.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"

namespace geo_json {

using json::Field;
using json::Reader;
using json::Value;

struct OpenMeteoResp {
    std::vector<double> elevation;
};

// The height is optional so that a null result stays distinct from a height of 0;
// read_elevation_answer later turns the gap into NaN.
struct TopoResult {
    std::optional<double> elevation;
};

struct TopoResp {
    std::vector<TopoResult> results;
    std::optional<std::string> status;
};

Result<void> read_value(const Value& v, OpenMeteoResp& out, const Reader& r) {
    static const std::array<Field<OpenMeteoResp>, 1> f = {
        json::field("elevation", &OpenMeteoResp::elevation)};
    return json::read_record(v, out, "struct OpenMeteoResp", std::span(f), r);
}

Result<void> read_value(const Value& v, TopoResult& out, const Reader& r) {
    static const std::array<Field<TopoResult>, 1> f = {
        json::field("elevation", &TopoResult::elevation)};
    return json::read_record(v, out, "struct TopoResult", std::span(f), r);
}

Result<void> read_value(const Value& v, TopoResp& out, const Reader& r) {
    static const std::array<Field<TopoResp>, 2> f = {json::field("results", &TopoResp::results),
                                                     json::field("status", &TopoResp::status)};
    return json::read_record(v, out, "struct TopoResp", std::span(f), r);
}

}  // namespace geo_json

double dem_cell_deg(DemSource source) {
    switch (source) {
        case DemSource::OpenMeteo:
            return 0.001;
        case DemSource::Srtm30m:
            return 0.0003;
        case DemSource::EuDem25m:
            return 0.00025;
    }
    return 0.001;
}

std::chrono::milliseconds dem_pause(DemSource source) {
    return source == DemSource::OpenMeteo ? std::chrono::milliseconds(400)
                                          : std::chrono::milliseconds(1100);
}

bool geo_sleep_real(std::chrono::milliseconds d, std::stop_token stop) {
    // The mutex and the condition variable are local, so nothing ever notifies them: only the
    // timeout or the stop token can end the wait.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate stays false, so a spurious wake-up goes back to waiting for the rest of `d`.
    cv.wait_for(lock, stop, d, [] { return false; });
    // Asks the token rather than the wait's result, so a stop that arrives just as the time runs
    // out still counts as a stop.
    return !stop.stop_requested();
}

bool geo_wait(const GeoServices& services, std::chrono::milliseconds d) {
    // Checked first so that a stop already requested returns at once, even with a replaced sleep
    // that does not look at the token.
    if (services.stop.stop_requested()) return false;
    return services.sleep ? services.sleep(d, services.stop) : geo_sleep_real(d, services.stop);
}

std::string geo_stopped_text() { return std::string(tr("Interrompu.", "Stopped.")); }

std::string incomplete_elevation_text() {
    return std::string(tr("Réponse d'élévation incomplète.", "Incomplete elevation response."));
}

std::string elevation_request_url(DemSource source, const std::vector<std::string>& latitudes,
                                  const std::vector<std::string>& longitudes) {
    const std::size_t n = std::min(latitudes.size(), longitudes.size());
    std::string url;
    if (source == DemSource::OpenMeteo) {
        url = "/v1/elevation?latitude=";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) url += ',';
            url += latitudes[i];
        }
        url += "&longitude=";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) url += ',';
            url += longitudes[i];
        }
        return url;
    }
    url = source == DemSource::Srtm30m ? "/v1/srtm30m?locations=" : "/v1/eudem25m?locations=";
    for (std::size_t i = 0; i < n; ++i) {
        // %7C is the percent-encoded "|" between pairs; it goes before every pair except the
        // first.
        if (i) url += "%7C";
        url += latitudes[i];
        url += ',';
        url += longitudes[i];
    }
    url += "&interpolation=bilinear";
    return url;
}

std::optional<std::chrono::seconds> parse_retry_after(std::string_view value) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    // One sign is dropped after trimming, so " +5 " gives 5 s, while "++5" and "+ 5" fail in the
    // digit loop.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping at 1000 on each digit keeps a very long number from overflowing and does not
        // change the result, since anything above 60 is clamped below: "99999" goes 9, 99, 999,
        // 1000, 1000 and ends as 60 s.
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1000);
    }
    // A value of "0" becomes 1 s, so the server's answer can never lead to an immediate retry.
    return std::chrono::seconds(std::clamp<std::uint64_t>(n, 1, 60));
}

namespace {
std::string unreadable(const std::string& detail) {
    return trf("Réponse illisible : {}", "Unreadable response: {}", detail);
}
}  // namespace

Result<std::vector<double>> read_elevation_answer(DemSource source, std::string_view body) {
    if (source == DemSource::OpenMeteo) {
        auto r = json::from_text<geo_json::OpenMeteoResp>(body);
        if (!r) return fail(unreadable(r.error()));
        return std::move(r->elevation);
    }
    auto r = json::from_text<geo_json::TopoResp>(body);
    if (!r) return fail(unreadable(r.error()));
    if (r->status && *r->status != "OK") {
        return fail(trf("API élévation : {}", "Elevation API: {}", *r->status));
    }
    std::vector<double> out;
    out.reserve(r->results.size());
    for (const auto& res : r->results) {
        // NaN holds the place of a missing height, so that entry k of the answer still belongs to
        // point k of the request.
        out.push_back(res.elevation ? *res.elevation : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

// Loops until a return ends it: a network failure is final at once, a body that came without an
// error status is read once and never fetched again, and only a retryable error status leads to a
// wait and another GET.
Result<std::vector<double>> http_get_with_retry(const GeoServices& services, DemSource source,
                                                std::string_view path_and_query) {
    const std::string& origin =
        source == DemSource::OpenMeteo ? services.open_meteo_origin : services.opentopodata_origin;
    const std::string url = origin + std::string(path_and_query);
    for (int attempt = 0;; ++attempt) {
        auto r = http::get(url, {}, services.http);
        if (!r) return fail(rfmt("Réseau : {}", r.error()));
        const http::Response& resp = *r;
        if (!resp.is_error()) {
            const std::string_view body(reinterpret_cast<const char*>(resp.body.data()),
                                        resp.body.size());
            return read_elevation_answer(source, body);
        }
        const bool retryable = resp.status == 429 || resp.status >= 500;
        // `attempt` counts from 0, so the sixth failed GET is the last one and no wait follows it.
        if (!retryable || attempt >= 5) {
            return fail(rfmt("API élévation : HTTP {} (limite de débit ? réessayez plus tard)",
                             resp.status));
        }
        // The shift sees attempts 0 to 4 only, which gives 1, 2, 4, 8 and 16 s; a readable
        // retry-after value replaces this wait, even with a shorter one.
        std::chrono::seconds wait(std::min(60LL, 1LL << attempt));
        if (auto h = resp.header("retry-after")) {
            if (auto s = parse_retry_after(*h)) wait = *s;
        }
        if (!geo_wait(services, wait)) return fail(geo_stopped_text());
    }
}

Result<std::vector<double>> elevation_grid(const GeoServices& services, std::size_t n,
                                           double latitude0, double longitude0,
                                           double half_size_m) {
    // Two points per side at least, as the step divides by n - 1.
    n = std::max<std::size_t>(n, 2);
    constexpr double kR = 6378137.0;
    const double deg = 180.0 / std::numbers::pi;
    // One cosine, taken at the centre, serves every row, so all rows share the same longitudes. At
    // latitude 60 it is 0.5, and a metre eastwards takes twice as many degrees as a metre
    // northwards.
    const double cos0 = std::cos(latitude0 / deg);
    std::vector<std::string> lats, lngs;
    lats.reserve(n * n);
    lngs.reserve(n * n);
    // Metres between neighbours: n = 3 and half_size_m = 100 give a step of 100 and offsets of
    // -100, 0 and 100.
    const double step = 2.0 * half_size_m / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double lat = latitude0 + deg * ((step * static_cast<double>(i) - half_size_m) / kR);
        for (std::size_t j = 0; j < n; ++j) {
            const double lng =
                longitude0 + deg * ((step * static_cast<double>(j) - half_size_m) / (kR * cos0));
            lats.push_back(format_fixed(lat, 6));
            lngs.push_back(format_fixed(lng, 6));
        }
    }
    std::vector<double> heights;
    heights.reserve(n * n);
    constexpr std::size_t kBatch = 100;
    for (std::size_t start = 0; start < lats.size(); start += kBatch) {
        // The pause separates batches and is skipped before the first: an 11 × 11 grid has 121
        // points and goes out as 100, one pause, then 21.
        if (start > 0 && !geo_wait(services, dem_pause(DemSource::OpenMeteo))) {
            return fail(geo_stopped_text());
        }
        const std::size_t end = std::min(lats.size(), start + kBatch);
        const std::vector<std::string> bl(lats.begin() + static_cast<std::ptrdiff_t>(start),
                                          lats.begin() + static_cast<std::ptrdiff_t>(end));
        const std::vector<std::string> bg(lngs.begin() + static_cast<std::ptrdiff_t>(start),
                                          lngs.begin() + static_cast<std::ptrdiff_t>(end));
        auto r = http_get_with_retry(services, DemSource::OpenMeteo,
                                     elevation_request_url(DemSource::OpenMeteo, bl, bg));
        if (!r) return fail(r.error());
        // A wrong count would shift every later height against its point, so the whole grid fails
        // and the batches already read are dropped.
        if (r->size() != end - start) return fail(incomplete_elevation_text());
        heights.insert(heights.end(), r->begin(), r->end());
    }
    return heights;
}
