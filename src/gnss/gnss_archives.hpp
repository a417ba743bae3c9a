// Observation archives of a public base station for the days of a session (daily files, else
// hourly near-real-time ones, else a nearby station), the broadcast ephemerides of those days,
// the station's official position, and the base error series they give. Downloaded archives are
// kept in a per-user cache folder so a second run over finished days needs no network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gnss/gnss.hpp"
#include "gnss/gnss_catalogues.hpp"
#include "gnss/rinex.hpp"

// One UTC day of a download window.
struct DayRef {
    std::int32_t year = 0;
    int doy = 1;  // 1..366
    int yy = 0;   // year modulo 100
};

// Listing URL → listing text for one call (a NotFound listing is stored empty).
using ListingCache = std::map<std::string, std::string>;

// The cache folder: web.cache_dir, else ".pelmar_rinex_cache" in USERPROFILE, else HOME, else
// the current folder.
std::filesystem::path rinex_cache_dir(const GnssWeb& web);

// True when `name` can serve as a file name in a folder: one bare component (not empty, not "."
// or "..", no "/" and no NUL).
bool bare_file_name(std::string_view name);

// A cached download: when `cacheable`, a readable non-empty cached file is Found (from_cache
// set) with no network access; otherwise the GET, and a body found while cacheable is written
// to the cache (errors ignored). A name that is not one bare component never touches the cache.
// The file is asked for without a content encoding (it is stored as the server keeps it).
HttpFetch fetch_with_cache(bool cacheable, std::string_view url, std::string_view file_name,
                           const GnssWeb& web);

// A listing from the call's cache, else fetched (NotFound gives an empty listing) and stored.
// Error: the GET's failure (not stored).
Result<std::string> fetch_listing(const std::string& url, ListingCache& cache, const GnssWeb& web);

// The first archive name of the listing made of a 9-character site name beginning with the id
// (ASCII case ignored; letters and digits), "_R" or "_S", and the ending; none otherwise.
std::optional<std::string> find_archive_file(std::string_view listing, std::string_view id,
                                             std::string_view ending);

// Whether the UTC day is over at `now_utc` (an impossible date counts as day 0).
bool day_is_complete(std::int32_t year, int doy, double now_utc);
// The hours 0..23 of the day starting at `day_start` that meet [t_lo, t_hi].
std::vector<int> nrt_hours(double day_start, double t_lo, double t_hi);
// year + (day of year - 1) / 365.25 of the UTC date of the instant.
double decimal_year(double unix_seconds);

// Reads each observation text over [t_lo, t_hi] and appends its epochs; the first header
// position found stays. Error: the reader's.
Result<void> parse_base_texts(const std::vector<std::string>& texts, double t_lo, double t_hi,
                              std::vector<EpoqueObs>& epochs,
                              std::optional<std::array<double, 3>>& header_position);

// The value after `label`, then after the first "=", as its first token; none when a step fails.
std::optional<double> labeled_value(std::string_view text, std::string_view label);
// The ITRF2014 position, velocity and epoch of a NOAA CORS station from its NGS coordinate file.
// Errors: the GET's, "fichier coord introuvable" / "coord file not found", "section ITRF2014
// absente" / "ITRF2014 section missing", "X absent" (Y, Z).
Result<StationCoordinates> ngs_official_coordinates(std::string_view id, const GnssWeb& web);
// The same over the text of a coordinate file (the errors after the GET's).
Result<StationCoordinates> parse_ngs_coordinates(std::string_view text);

// Downloads the chosen station's archives (or those of the nearest station of `catalogue` with
// enough data) for the session window, the ephemerides and the official position, and solves
// the base error. `progress` gets each step's text. Errors: the texts of the steps, the
// download and reader failures.
Result<ErreurBase> download_and_align(const BaseStation& station,
                                      const std::vector<BaseStation>& catalogue,
                                      const ParamsErreurBase& window,
                                      const std::function<void(std::string)>& progress,
                                      const GnssWeb& web);
Result<ErreurBase> download_and_align(const BaseStation& station,
                                      const std::vector<BaseStation>& catalogue,
                                      const ParamsErreurBase& window,
                                      const std::function<void(std::string)>& progress);
