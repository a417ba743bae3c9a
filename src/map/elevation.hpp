// Client of the public elevation services (Open-Meteo's Copernicus 90 m model, OpenTopoData's
// SRTM 30 m and EU-DEM 25 m datasets): request URLs for a batch of points, a GET with bounded
// retries, the JSON answers read into heights, and a square grid of heights around a position.
// Everything here blocks the calling background thread; waits end early on a stop request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/core/http.hpp"

// The elevation source chosen by the user.
enum class DemSource : std::uint8_t { OpenMeteo = 0, Srtm30m = 1, EuDem25m = 2 };

// Grid cell used to merge nearby positions (degrees): 0.001, 0.0003, 0.00025.
double dem_cell_deg(DemSource source);
// Pause before every batch but the first: 400 ms for Open-Meteo, 1100 ms for OpenTopoData.
std::chrono::milliseconds dem_pause(DemSource source);

// Waits `d` on the calling thread; false when the wait ended on the stop request instead.
using GeoSleep = std::function<bool(std::chrono::milliseconds d, std::stop_token stop)>;

// Sleeps until `d` has passed or `stop` is requested; false on the stop request.
bool geo_sleep_real(std::chrono::milliseconds d, std::stop_token stop);

// Where and how the geodata requests go. The defaults are the public HTTPS services; tests point
// the origins at a local server and give a sleep that only records the waits.
struct GeoServices {
    std::string open_meteo_origin = "https://api.open-meteo.com";
    std::string opentopodata_origin = "https://api.opentopodata.org";
    std::string maptiler_origin = "https://api.maptiler.com";
    http::ClientOptions http;
    GeoSleep sleep;        // empty: geo_sleep_real
    std::stop_token stop;  // ends waits and pauses early ("Interrompu." / "Stopped.")
};

// Waits through the services' sleep; false (nothing more to do) on a stop request.
bool geo_wait(const GeoServices& services, std::chrono::milliseconds d);
// "Interrompu." / "Stopped.": the failure of a request stopped during a wait.
std::string geo_stopped_text();

// Path and query of the GET for one batch (the host is the source's origin):
//   source 0: /v1/elevation?latitude=A,B&longitude=C,D
//   sources 1, 2: /v1/srtm30m?locations=A,C%7CB,D&interpolation=bilinear (or eudem25m)
// The coordinates are already written as decimal text; pairs are made position by position and
// the extra entries of the longer list are dropped.
std::string elevation_request_url(DemSource source, const std::vector<std::string>& latitudes,
                                  const std::vector<std::string>& longitudes);

// One GET of `path_and_query` on the source's origin, retried on 429 and 5xx (at most 5 retries:
// `retry-after` seconds clamped to 1..60 when it is a whole number, else 1, 2, 4, 8, 16 s). The
// heights of the answer in order, NaN for a null OpenTopoData result. Errors:
// "Réseau : {}"; "Réponse illisible : {}" / "Unreadable response: {}"; "API élévation : {}" /
// "Elevation API: {}" (a status other than "OK"); "API élévation : HTTP {} (limite de débit ?
// réessayez plus tard)"; the stopped text.
Result<std::vector<double>> http_get_with_retry(const GeoServices& services, DemSource source,
                                                std::string_view path_and_query);

// The retry wait of a `retry-after` value: a whole number of seconds (digits, at most one
// leading "+", white space around) clamped to 1..60; none otherwise.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value);

// Reads an answer body of the source into heights. Errors: "Réponse illisible : {}" /
// "Unreadable response: {}" around the reader's text; "API élévation : {}" / "Elevation API: {}"
// for an OpenTopoData status other than "OK".
Result<std::vector<double>> read_elevation_answer(DemSource source, std::string_view body);

// Heights of an n × n grid (n below 2 counts as 2) centred on the position, `half_size_m` metres
// to each side, row-major from the south-west corner, from Open-Meteo in batches of 100 points.
// Errors: those of http_get_with_retry, "Réponse d'élévation incomplète." / "Incomplete
// elevation response.".
Result<std::vector<double>> elevation_grid(const GeoServices& services, std::size_t n,
                                           double latitude0, double longitude0, double half_size_m);

// "Réponse d'élévation incomplète." / "Incomplete elevation response."
std::string incomplete_elevation_text();
