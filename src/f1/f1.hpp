// Formula 1 data from the OpenF1 web service: paced, retried GET requests with a response cache
// on disk, the six records of its answers, and the download of one car into a recording.
// Everything here blocks; it runs on background threads, never on the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "formats/filemeta.hpp"
#include "laps/laps.hpp"
#include "platform/core/http.hpp"

// ---- Service and HTTP client with its cache ----------------------------------------------------

// The public service: its HTTPS address and the version path.
inline constexpr std::string_view kF1DefaultBaseUrl = "https://api.openf1.org/v1";

// Waits on the calling thread (the pause before a request and the waits between retries).
using F1Sleep = std::function<void(std::chrono::milliseconds)>;

// Where and how requests go. The defaults are the program's; tests point `base_url` at a local
// server, give their own cache folder and a sleep that only records the waits.
struct F1Service {
    std::string base_url = std::string(kF1DefaultBaseUrl);
    std::optional<std::filesystem::path> cache_dir;  // none: the cache is neither read nor written
    http::ClientOptions http;
    F1Sleep sleep;  // empty: really sleep
};

// The program's service: the public address, the cache folder f1_cache_dir().
F1Service default_f1_service();

// The cache folder: the profile folder (USERPROFILE, else HOME), then ".ostrale", then
// "f1cache"; none when neither variable is set. Not created here.
std::optional<std::filesystem::path> f1_cache_dir();

// The cache file name of a URL: the URL without the base URL when it is longer than the base and
// begins with it (byte for byte), every character (Unicode scalar value; each ill-formed byte
// counts as one) other than an ASCII letter or digit replaced by "_", cut to 180 bytes, then
// ".json". "<base>/car_data?session_key=9161&driver_number=1" gives
// "_car_data_session_key_9161_driver_number_1.json".
std::string f1_cache_file_name(std::string_view url, std::string_view base_url = kF1DefaultBaseUrl);

// The wait before retry n (0 for the first) after a 429 or 5xx answer: the `retry-after` value
// (trimmed, an unsigned decimal with an optional "+", clamped to 1..60 s) when it is usable,
// else 2^n s capped at 60 s.
std::chrono::seconds f1_retry_wait(std::optional<std::string_view> retry_after, int n);

// The answer's body for a GET of `url` (the base URL and a path with its query), with the request
// header Accept "*/*":
// 1. a non-empty cache file of the URL is the answer, with no pause and no request;
// 2. otherwise the thread sleeps 350 ms once, then sends the request; a 429 or a status of 500
//    and above is retried up to five times after f1_retry_wait;
// 3. a success (status below 400) is written to the cache (folder created when missing, file
//    replaced through a temporary file; failures ignored) and returned.
// Errors: "Réseau : {}" / "Network: {}" with the client's text for a transport failure (no
// retry); "OpenF1 : HTTP {} (limite de débit ? réessayez plus tard)" / "OpenF1: HTTP {} (rate
// limit? try again later)" with the status for any other error status and for a 429 or 5xx
// after the fifth retry. Error answers are never cached.
Result<std::vector<std::uint8_t>> f1_http_get(const F1Service& service, std::string_view url);
Result<std::vector<std::uint8_t>> f1_http_get(std::string_view url);

// ---- Records -----------------------------------------------------------------------------------
// Read from the objects of the service's answers (members matched by name, others skipped, a
// member named twice refused) or from arrays of the values in field order. Integer fields take
// JSON integers only; float fields any number; text fields strings only. A text field that is
// not required reads as empty when absent or null; required fields (the keys and `date`) fail
// when absent or null.

// One Grand Prix.
struct Meeting {
    std::int64_t meeting_key = 0;  // required
    std::string meeting_name;
    std::string circuit_short_name;
    std::string country_name;
    std::string date_start;

    friend bool operator==(const Meeting&, const Meeting&) = default;
};

// One session of a Grand Prix.
struct Session {
    std::int64_t session_key = 0;  // required
    std::string session_name;
    std::string session_type;
    std::string circuit_short_name;
    std::string country_name;
    std::string date_start;
    std::int64_t year = 0;  // 0 when absent or null

    friend bool operator==(const Session&, const Session&) = default;
};

// One car of a session.
struct Driver {
    std::int64_t driver_number = 0;  // required
    std::string full_name;
    std::string name_acronym;
    std::string team_name;
    std::string team_colour;  // six hexadecimal digits, as sent

    friend bool operator==(const Driver&, const Driver&) = default;
};

// One telemetry sample.
struct CarData {
    std::string date;  // RFC 3339, required, kept unparsed
    std::optional<double> speed;
    std::optional<double> throttle;
    std::optional<double> brake;
    std::optional<double> drs;
    std::optional<double> n_gear;
    std::optional<double> rpm;

    friend bool operator==(const CarData&, const CarData&) = default;
};

// One position sample in the service's track frame.
struct LocRow {
    std::string date;  // RFC 3339, required
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> z;

    friend bool operator==(const LocRow&, const LocRow&) = default;
};

// One lap.
struct LapRow {
    std::optional<std::int64_t> lap_number;
    std::optional<double> lap_duration;     // seconds
    std::optional<std::string> date_start;  // RFC 3339

    friend bool operator==(const LapRow&, const LapRow&) = default;
};

Result<void> read_value(const json::Value& v, Meeting& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Session& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Driver& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, CarData& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, LocRow& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, LapRow& out, const json::Reader& r);

// Reads an answer: one JSON array (white space only after it) of records, in array order; one
// bad element fails the whole answer. T is one of the six records above. Error: "Réponse OpenF1
// illisible : {}" / "Unreadable OpenF1 response: {}" with the JSON reader's message, which ends
// with the line and column ("missing field `date` at line 1 column 12").
template <class T>
Result<std::vector<T>> parse_rows(std::span<const std::uint8_t> bytes);
// The same, always through the JSON tree. parse_rows reads the usual answers (flat objects of
// ASCII texts, numbers and nulls) straight from the text and hands every other one to this
// reader; both give the same result for every input.
template <class T>
Result<std::vector<T>> parse_rows_via_tree(std::span<const std::uint8_t> bytes);

// f1_http_get, then parse_rows. An answer from the cache that does not read is deleted from the
// cache and fetched again from the service once (a torn or damaged file is never served again).
template <class T>
Result<std::vector<T>> f1_fetch_rows(const F1Service& service, std::string_view url);

// The request URLs (the base URL followed by the path and query of each answer).
std::string f1_meetings_url(std::string_view base_url, std::int64_t year);
std::string f1_sessions_url(std::string_view base_url, std::int64_t meeting_key);
std::string f1_drivers_url(std::string_view base_url, std::int64_t session_key);
std::string f1_car_data_url(std::string_view base_url, std::int64_t session_key,
                            std::int64_t driver_number);
std::string f1_location_url(std::string_view base_url, std::int64_t session_key,
                            std::int64_t driver_number);
std::string f1_laps_url(std::string_view base_url, std::int64_t session_key,
                        std::int64_t driver_number);

// ---- One car into a recording ------------------------------------------------------------------

// A downloaded car, ready to be installed or compared.
struct DownloadedCar {
    // epoch_utc = t0; source "OpenF1:{session_key}:{driver_number}"; time [0, end]; one channel
    // per field that has samples, each on its own time base (s from t0): speed (km/h), throttle
    // (%), brake (%), n_gear, rpm (tr/min), drs, then pos_x, pos_y, pos_z; no warnings.
    SessionData session_data;
    // "{acronym, or #number} — {circuit_short_name} {year} {session_name}".
    std::string label;
    // format "OpenF1", pilote = full_name, session = session_name, circuit = circuit_short_name,
    // voiture = team_name, date = the session's date_start as sent.
    FileMeta file_meta;
    std::vector<Lap> lap_list;  // empty without laps
};

// An RFC 3339 date-time as Unix seconds, in whole microseconds; none when it does not parse.
std::optional<double> f1_date_unix(std::string_view text);

// The earliest parsed `date` of the car and position rows, Unix seconds; +infinity when none
// parses.
double f1_earliest_date(std::span<const CarData> car, std::span<const LocRow> positions);

// One lap row placed on the recording's axis.
struct LapSample {
    std::int64_t number = 0;  // lap_number when present and not negative, else 0
    double t = 0.0;           // date_start - t0, seconds
    std::optional<double> duration;

    friend bool operator==(const LapSample&, const LapSample&) = default;
};

// The rows whose date_start parses and gives a finite time from t0, in row order.
std::vector<LapSample> openf1_rows_to_samples(std::span<const LapRow> rows, double t0);

// The lap list: samples sorted by time (stable); each lap starts at max(t, 0) and ends at the next
// lap's t, the last at t + duration (else `end`), every end held to at most `end`; laps that do
// not end after they start are left out; numbers max(n, 1); never a standing start.
std::vector<Lap> f1_laps_to_lap_list(std::span<const LapRow> rows, double t0, double end);

// Downloads one car: its telemetry, its positions when `with_positions`, its laps when
// `with_laps` (up to three requests through f1_fetch_rows). Errors: those of the requests and of
// the answers, "Aucune donnée horodatée pour ce pilote." / "No time-stamped data for this
// driver." when no date parses, "Aucun canal exploitable pour ce pilote." / "No usable channel
// for this driver." when no channel has a sample (the laps are then not asked for). Samples
// whose date does not parse, whose field is missing, or whose time does not follow the
// channel's previous sample are dropped from that channel only.
Result<DownloadedCar> download_f1_driver(const F1Service& service, const Session& session,
                                         const Driver& driver, bool with_positions, bool with_laps);
Result<DownloadedCar> download_f1_driver(const Session& session, const Driver& driver,
                                         bool with_positions, bool with_laps);
