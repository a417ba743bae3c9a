// Public GNSS base stations: the station lists of four networks (EUREF/EPN, IGN RGP, NOAA CORS,
// Centipede) merged and kept nearest first, and the one GET with retries that every public GNSS
// download goes through.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/core/http.hpp"

enum class BaseNetwork : std::uint8_t { Euref = 0, IgnRgp = 1, NoaaCors = 2, Centipede = 3 };

// The network's name as shown and passed on with a chosen station: "EUREF/EPN", "IGN RGP",
// "NOAA CORS", "Centipede-RTK".
std::string_view network_label(BaseNetwork n);

// Official coordinates of a catalogue station from its network's solution.
struct StationCoordinates {
    double x = 0.0, y = 0.0, z = 0.0;     // ECEF metres
    double vx = 0.0, vy = 0.0, vz = 0.0;  // metres a year
    double epoch = 0.0;                   // decimal year of the position
};

struct BaseStation {
    BaseNetwork network = BaseNetwork::Euref;
    std::string id;               // as its network writes it; NOAA CORS ids in lower case
    std::string info;             // shown beside the station
    double lat = 0.0, lon = 0.0;  // degrees
    double distance_km = 0.0;     // to the session; 0 until computed
    bool has_archive = false;
    std::optional<StationCoordinates> coordinates;  // EPN and RGP only
};

struct BaseCatalogue {
    std::vector<BaseStation> stations;  // nearest first
    std::vector<std::string> failures;  // one per failed network, prefixed by its name
};

// The outcome of one GET: the body, NotFound (403 or 404), or a failure text.
struct HttpFetch {
    enum class Kind : std::uint8_t { Found, NotFound, Failed };
    Kind kind = Kind::Failed;
    std::vector<std::uint8_t> body;  // Found
    std::string error;               // Failed
    bool from_cache = false;         // Found in the archive cache, without the network

    static HttpFetch found(std::vector<std::uint8_t> b) { return {Kind::Found, std::move(b), {}}; }
    static HttpFetch not_found() { return {Kind::NotFound, {}, {}}; }
    static HttpFetch failed(std::string e) { return {Kind::Failed, {}, std::move(e)}; }
};

// The origins ("scheme://host[:port]") of the public services; the paths are fixed in the code.
struct GnssHosts {
    std::string epn = "https://epncb.oma.be";                   // EPN station coordinates
    std::string rgp_products = "https://rgp.ign.fr";            // RGP coordinate files
    std::string noaa_layer = "https://services2.arcgis.com";    // NOAA CORS station layer
    std::string centipede = "http://caster.centipede.fr:2101";  // NTRIP sourcetable (plain HTTP)
    std::string euref_archive = "https://igs.bkg.bund.de";      // EUREF and IGS archives
    std::string rgp_data = "https://rgpdata.ign.fr";            // RGP observation archive
    std::string noaa_archive = "https://noaa-cors-pds.s3.amazonaws.com";  // NOAA CORS archive
    std::string ngs = "https://geodesy.noaa.gov";                         // NGS coordinate files
};

// How the public GNSS downloads reach the network: the hosts, the HTTP client's options (HTTPS
// only; the Centipede sourcetable alone is fetched with plain HTTP allowed), the wait between
// retries, the clock (UTC Unix seconds) and the archive cache folder (none: the default one).
struct GnssWeb {
    GnssHosts hosts;
    http::ClientOptions http;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<double()> now_utc;
    std::optional<std::filesystem::path> cache_dir;
};

// The real network, a real sleep and the system clock.
GnssWeb default_gnss_web();

// A GET of `url` in at most four attempts. 403/404 → NotFound at once; 429 or 5xx → wait the
// "retry-after" seconds (held to 1..30) or 1, 2, 4 s, then "HTTP <status> — <url>" after the
// fourth; another 4xx → that text at once; no answer → wait 0.5, 1, 2 s, then "réseau : <text>
// — <url>" / "network: <text> — <url>". `plain_http` also allows an http:// address.
HttpFetch http_get_retry_after(std::string_view url, const GnssWeb& web, bool plain_http = false);

// The wait a "retry-after" value asks for: whole seconds (optional "+"), held to 1..30; none
// when the value is not a plain number.
std::optional<std::chrono::seconds> retry_after_wait(std::string_view value);

// ---- List readers -----------------------------------------------------------------------------

// The stations of an EPN station-coordinate (SSC) text by identifier: a position line (a triple
// of numbers 6,200 to 6,600 km from the centre, the identifier before it, the epoch "YY:DOY:…"
// last) completed by the velocity line after it (each component under 1 m a year).
std::map<std::string, StationCoordinates> parse_epn_ssc(std::string_view text);

// One RGP coordinate or velocity line: station number, 4-byte identifier, three numbers.
struct RgpLine {
    std::uint32_t number = 0;
    std::string id;
    double a = 0.0, b = 0.0, c = 0.0;
};
std::optional<RgpLine> parse_rgp_line(std::string_view line);
// The velocities of a VEL text by station number (components under 1 m a year).
std::map<std::uint32_t, std::array<double, 3>> rgp_velocity_map(std::string_view text);
// The decimal year of the CRD text's "EPOCH:" line; 2009.0 without one.
double rgp_epoch(std::string_view crd);

// The stations of one NOAA CORS feature page and what paging needs from it. Error: "JSON ArcGIS
// : <parser message>".
struct NoaaPage {
    std::vector<BaseStation> stations;
    std::size_t features = 0;  // elements of "features", skipped ones included
    bool exceeded = false;     // "exceededTransferLimit" is true
};
Result<NoaaPage> parse_noaa_page(std::string_view json_text);

// The mount points of an NTRIP sourcetable ("STR;" lines of 11 fields or more, not at 0, 0).
std::vector<BaseStation> parse_sourcetable(std::string_view text);

// Great-circle distance on a sphere of diameter 12,742 km, degrees in.
double haversine_km(double lat0, double lon0, double lat, double lon);

// Queries the four networks in turn; a network that fails adds "<name> : <text>" to
// `failures` and the others go on. Stations get their distance to (lat, lon), are sorted
// nearest first, and at most 12 with an archive and 5 without are kept. Error, when no station
// at all came: "Aucun catalogue de bases accessible." / "No base catalogue reachable." followed
// by the failures joined by " — ".
Result<BaseCatalogue> load_base_catalogues(double lat, double lon, const GnssWeb& web);
Result<BaseCatalogue> load_base_catalogues(double lat, double lon);
