// Base archive downloads, their cache, and the alignment on a public base.
#include "gnss/gnss_archives.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "gnss/rinex_lines.hpp"

namespace fs = std::filesystem;

namespace {

// Fetches a base station's observation files and the ephemerides for a session window, and hands
// them with a reference position to base_spp_solve. Work runs through download_and_align, which
// turns the window into UTC days and tries candidate stations in turn, daily file first, then
// hourly files. Downloads go through fetch_decoded and fetch_with_cache, so decoding and cache
// repair sit in one place, while a per-call ListingCache spares repeated directory requests. A
// missing file is an empty value that leads to the next choice; a failed download or decode ends
// the run. Epochs and ephemerides are gathered file by file and must be complete before they are
// sorted.
constexpr std::size_t kMaxCandidates = 12;

// Maps a double to an integer whose signed order is the IEEE total order, so a NaN time still has
// a fixed place and the sorts keep a valid ordering. For a negative value the shift yields a mask
// of all bits but the sign, and the XOR reverses the magnitude order: -2.0 then sorts below -1.0.
// Positive values are unchanged.
std::int64_t total_key(double v) {
    const auto i = std::bit_cast<std::int64_t>(v);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

std::string text_of(const std::vector<std::uint8_t>& body) { return from_utf8_lossy(body); }

// Left-pads with zeros and never cuts: 7 at width 3 gives "007", while 2024 at width 3 stays
// "2024".
std::string pad(long v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

// A path component of a URL: unreserved characters kept, every other byte percent-encoded.
std::string url_component(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned so that values of 0x80 and above give table indexes 0 to 15
    // rather than negative ones. A space becomes "%20" and a "/" becomes "%2F", so an id cannot
    // add a path segment.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The second modulo keeps the two-digit year in 0..99 even for a negative year; 2024 gives 24.
DayRef day_ref(std::int64_t day_number) {
    const CivilDate d = civil_from_days(day_number);
    return {static_cast<std::int32_t>(d.year), day_of_year(d.year, d.month, d.day),
            static_cast<int>(((d.year % 100) + 100) % 100)};
}

// Day 1 is January 1, hence the minus one: day 60 of 2024 is February 29, or 1709164800. An
// impossible day gives 0.0 instead of an error, which day_is_complete then treats as a day long
// past.
double day_start_utc(std::int32_t year, int doy) {
    if (doy < 1 || doy > (is_leap_year(year) ? 366 : 365) || !is_valid_date(year, 1, 1)) return 0.0;
    return static_cast<double>(days_from_civil(year, 1, 1) + doy - 1) * 86400.0;
}

// The caller's clock wins when one is set, so the completeness checks and the publication hint can
// run against a chosen time.
double now_of(const GnssWeb& web) {
    return web.now_utc ? web.now_utc() : default_gnss_web().now_utc();
}

// A downloaded archive body turned into a value by `decode` (a Result); a cached body that does
// not decode is removed from the cache and fetched once more. None for NotFound.
template <class Decode>
auto fetch_decoded(bool cacheable, const std::string& url, const std::string& name,
                   const GnssWeb& web, Decode&& decode)
    -> Result<std::optional<std::decay_t<decltype(*decode(std::vector<std::uint8_t>{}))>>> {
    using T = std::decay_t<decltype(*decode(std::vector<std::uint8_t>{}))>;
    for (int attempt = 0;; ++attempt) {
        // Two passes at most. The second one normally reaches the network because the bad cached
        // file has just been removed; if the removal failed, the same body comes back and the
        // attempt count ends the loop.
        HttpFetch f = fetch_with_cache(cacheable, url, name, web);
        if (f.kind == HttpFetch::Kind::Failed) return fail(f.error);
        if (f.kind == HttpFetch::Kind::NotFound) return std::optional<T>{};
        auto value = decode(f.body);
        if (value) return std::optional<T>{std::move(*value)};
        // A body that came straight from the network is not asked for again: its decode error goes
        // to the caller.
        if (!f.from_cache || attempt > 0) return fail(value.error());
        std::error_code ec;
        // Reached only for a body read from the cache, which means the name already passed
        // bare_file_name and the path is directly inside the cache folder. The error code overload
        // keeps a failed removal from throwing.
        fs::remove(rinex_cache_dir(web) / name, ec);
    }
}

// Only the decompression can fail here; invalid UTF-8 is replaced, not reported.
Result<std::string> gunzip_text(const std::vector<std::uint8_t>& body) {
    auto raw = gunzip_bytes(body);
    if (!raw) return fail(raw.error());
    return from_utf8_lossy(*raw);
}

// The flag picks the compact RINEX decoder: false for the NOAA daily files, true for the EUREF and
// RGP ones.
Result<std::string> gunzip_crinex(const std::vector<std::uint8_t>& body, bool v3) {
    auto text = gunzip_text(body);
    if (!text) return fail(text.error());
    return v3 ? decode_crinex3(*text) : decode_crinex(*text);
}

// Day 60 of 2024 gives "_20240600000_01D_30S_MO.crx.gz". The site name and source letter in front
// are unknown, so find_archive_file looks them up in a listing.
std::string daily_ending(const DayRef& d) {
    return "_" + std::to_string(d.year) + pad(d.doy, 3) + "0000_01D_30S_MO.crx.gz";
}

// Hour 7 of day 60 of 2024 gives "_20240600700_01H_30S_MO.crx.gz".
std::string hourly_ending(const DayRef& d, int h) {
    return "_" + std::to_string(d.year) + pad(d.doy, 3) + pad(h, 2) + "00_01H_30S_MO.crx.gz";
}

// The daily observation text of a candidate for one day; none when the archive has no file.
Result<std::optional<std::string>> daily_text(const BaseStation& s, const DayRef& d,
                                              ListingCache& listings, const GnssWeb& web) {
    const std::string year = std::to_string(d.year), doy = pad(d.doy, 3);
    // NOAA names follow from the id and the date, so no listing is needed. For id "ABCD" on day 60
    // of 2024 the stem is "abcd0600.24", and the files tried are "abcd0600.24o.gz" and then
    // "abcd0600.24d.gz".
    if (s.network == BaseNetwork::NoaaCors) {
        const std::string id = url_component(ascii_lower(s.id));
        const std::string dir = web.hosts.noaa_archive + "/rinex/" + year + "/" + doy + "/" + id;
        const std::string stem = ascii_lower(s.id) + doy + "0." + pad(d.yy, 2);
        auto o = fetch_decoded(true, dir + "/" + url_component(stem + "o.gz"), stem + "o.gz", web,
                               gunzip_text);
        // An error or a found text ends the search here; only a missing "o" file leads on to the
        // "d" file.
        if (!o || *o) return o;
        return fetch_decoded(
            true, dir + "/" + url_component(stem + "d.gz"), stem + "d.gz", web,
            [](const std::vector<std::uint8_t>& b) { return gunzip_crinex(b, false); });
    }
    std::string listing;
    std::string dir;
    if (s.network == BaseNetwork::Euref) {
        dir = web.hosts.euref_archive + "/root_ftp/EUREF/obs/" + year + "/" + doy + "/";
        const HttpFetch f = http_get_retry_after(dir, web);
        if (f.kind == HttpFetch::Kind::Failed) return fail(f.error);
        if (f.kind == HttpFetch::Kind::NotFound) return std::optional<std::string>{};
        listing = text_of(f.body);
    } else {
        // The RGP hourly files are looked up in this same folder, so when no daily file turns up
        // hourly_texts reuses the stored listing without another request.
        dir = web.hosts.rgp_data + "/pub/data_v3/" + year + "/" + doy + "/data_30/";
        auto l = fetch_listing(dir, listings, web);
        if (!l) return fail(l.error());
        listing = std::move(*l);
    }
    const auto file = find_archive_file(listing, s.id, daily_ending(d));
    if (!file) return std::optional<std::string>{};
    // The file of an unfinished day is not cached: a kept copy would be served on later runs even
    // after the archive had replaced it with a fuller one.
    return fetch_decoded(day_is_complete(d.year, d.doy, now_of(web)), dir + *file, *file, web,
                         [](const std::vector<std::uint8_t>& b) { return gunzip_crinex(b, true); });
}

// The hourly texts of an EUREF or RGP candidate for one day, and the number of hours asked.
Result<std::vector<std::string>> hourly_texts(const BaseStation& s, const DayRef& d,
                                              const std::vector<int>& hours, ListingCache& listings,
                                              const GnssWeb& web) {
    std::vector<std::string> out;
    const std::string year = std::to_string(d.year), doy = pad(d.doy, 3);
    const bool complete = day_is_complete(d.year, d.doy, now_of(web));
    for (int h : hours) {
        // EUREF has one folder per hour and its path carries no year, so the year is checked only
        // through the file name ending. RGP uses one folder for the whole day, so all its hours
        // share one stored listing.
        const std::string dir =
            s.network == BaseNetwork::Euref
                ? web.hosts.euref_archive + "/root_ftp/EUREF/nrt/" + doy + "/" + pad(h, 2) + "/"
                : web.hosts.rgp_data + "/pub/data_v3/" + year + "/" + doy + "/data_30/";
        auto listing = fetch_listing(dir, listings, web);
        if (!listing) return fail(listing.error());
        const auto file = find_archive_file(*listing, s.id, hourly_ending(d, h));
        // A missing hour is skipped and the others still count, whereas a failed request or decode
        // drops the whole day with an error.
        if (!file) continue;
        auto text = fetch_decoded(
            complete, dir + *file, *file, web,
            [](const std::vector<std::uint8_t>& b) { return gunzip_crinex(b, true); });
        if (!text) return fail(text.error());
        if (*text) out.push_back(std::move(**text));
    }
    return out;
}

// The chosen station comes first and counts toward the limit, leaving room for eleven others. They
// are taken in catalogue order with no sorting here, so trying the nearest first depends on the
// catalogue being sorted by distance. The pointers refer to the arguments, which must outlive the
// result.
std::vector<const BaseStation*> candidate_bases(const BaseStation& chosen,
                                                const std::vector<BaseStation>& catalogue) {
    std::vector<const BaseStation*> out{&chosen};
    for (const BaseStation& s : catalogue) {
        if (out.size() >= kMaxCandidates) break;
        if (s.has_archive && s.id != chosen.id) out.push_back(&s);
    }
    return out;
}

}  // namespace

fs::path rinex_cache_dir(const GnssWeb& web) {
    if (web.cache_dir) return *web.cache_dir;
    for (const char* var : {"USERPROFILE", "HOME"}) {
        const char* v = std::getenv(var);
        // A variable that is set but empty counts as unset; otherwise the folder would be relative
        // to wherever the program runs.
        if (v != nullptr && *v != '\0') return fs::path(v) / ".pelmar_rinex_cache";
    }
    return fs::path(".pelmar_rinex_cache");
}

bool bare_file_name(std::string_view name) {
    // The length 2 is given explicitly because the set contains a NUL, which would otherwise end
    // the literal after "/".
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

HttpFetch fetch_with_cache(bool cacheable, std::string_view url, std::string_view file_name,
                           const GnssWeb& web) {
    const bool use_cache = cacheable && bare_file_name(file_name);
    const fs::path cached = use_cache ? rinex_cache_dir(web) / std::string(file_name) : fs::path();
    if (use_cache) {
        auto bytes = read_file(cached);
        // An empty cached file counts as absent, so it is downloaded again and overwritten.
        if (bytes && !bytes->empty()) {
            HttpFetch f = HttpFetch::found(std::move(*bytes));
            f.from_cache = true;
            return f;
        }
    }
    // The archive file is kept as the server holds it (already gzip): asked for without a
    // content encoding.
    GnssWeb as_stored = web;
    // Changed on a copy, so the caller's settings stay as they were for listings and other
    // requests.
    as_stored.http.accept_compressed = false;
    HttpFetch f = http_get_retry_after(url, as_stored);
    // Only a found body is stored; a NotFound leaves no trace, so a file published later is seen
    // on the next run. The write comes before any decoding, which is why fetch_decoded has to cope
    // with cached bodies that do not decode.
    if (f.kind == HttpFetch::Kind::Found && use_cache) {
        if (ensure_dir(cached.parent_path())) (void)replace_file(cached, f.body);
    }
    return f;
}

Result<std::string> fetch_listing(const std::string& url, ListingCache& cache, const GnssWeb& web) {
    if (auto it = cache.find(url); it != cache.end()) return it->second;
    const HttpFetch f = http_get_retry_after(url, web);
    if (f.kind == HttpFetch::Kind::Failed) return fail(f.error);
    // A missing folder becomes an empty text, in which find_archive_file finds nothing, so callers
    // handle a missing folder and a missing file alike.
    std::string text = f.kind == HttpFetch::Kind::Found ? text_of(f.body) : std::string();
    cache.emplace(url, text);
    return text;
}

std::optional<std::string> find_archive_file(std::string_view listing, std::string_view id,
                                             std::string_view ending) {
    const std::string up = ascii_upper(id);
    // A site name has nine characters, so a longer id cannot be its beginning. An empty ending
    // would match at every position of the listing.
    if (up.size() > 9 || ending.empty()) return std::nullopt;
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    auto alnum = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // Searches for the ending and then checks the 11 characters before it: nine of site name and
    // two of "_R" or "_S". In "ABCD00FRA_R_20240600000_01D_30S_MO.crx.gz" those are "ABCD00FRA"
    // and "_R", which id "abcd" accepts. A rejected match moves the search on by one character.
    for (std::size_t e = listing.find(ending); e != std::string_view::npos;
         e = listing.find(ending, e + 1)) {
        if (e < 11) continue;
        const std::string_view head = listing.substr(e - 11, 11);
        if (!std::all_of(head.begin(), head.end(), ascii)) continue;
        const std::string_view site = head.substr(0, 9);
        const std::string_view kind = head.substr(9, 2);
        if (kind != "_R" && kind != "_S") continue;
        if (!std::all_of(site.begin(), site.end(), alnum)) continue;
        if (!ascii_upper(site).starts_with(up)) continue;
        // The name is returned in the listing's own letter case, since it goes into the URL; upper
        // case serves only for the comparison.
        return std::string(head) + std::string(ending);
    }
    return std::nullopt;
}

bool day_is_complete(std::int32_t year, int doy, double now_utc) {
    // Strictly greater, so at exactly midnight the day just ended is not yet complete.
    return now_utc > day_start_utc(year, doy) + 86400.0;
}

std::vector<int> nrt_hours(double day_start, double t_lo, double t_hi) {
    std::vector<int> out;
    for (int h = 0; h < 24; ++h) {
        // Both bounds are inclusive, so an hour that only touches the window is kept: a window
        // from 07:00 to 07:30 gives hours 6 and 7.
        if (t_lo <= day_start + (h + 1) * 3600.0 && t_hi >= day_start + h * 3600.0)
            out.push_back(h);
    }
    return out;
}

double decimal_year(double t) {
    // Rounding down rather than toward zero keeps instants before 1970 on the right day. The time
    // of day is dropped: any instant of July 1, 2024 (day 183) gives about 2024.498.
    const CivilDate d = civil_from_days(static_cast<std::int64_t>(std::floor(t / 86400.0)));
    return static_cast<double>(d.year) + (day_of_year(d.year, d.month, d.day) - 1) / 365.25;
}

Result<void> parse_base_texts(const std::vector<std::string>& texts, double t_lo, double t_hi,
                              std::vector<EpoqueObs>& epochs,
                              std::optional<std::array<double, 3>>& header_position) {
    for (const std::string& text : texts) {
        auto obs = read_rinex_obs(text, t_lo, t_hi);
        if (!obs) return fail(obs.error());
        // Epochs are appended in text order without sorting or removing duplicates. When a later
        // text fails, those already appended stay in the caller's vector.
        epochs.insert(epochs.end(), std::make_move_iterator(obs->epoques_obs.begin()),
                      std::make_move_iterator(obs->epoques_obs.end()));
        if (!header_position) header_position = obs->position_approchee;
    }
    return {};
}

std::optional<double> labeled_value(std::string_view text, std::string_view label) {
    // Takes the first occurrence of the label and the first "=" anywhere after it, even on a later
    // line. With label "X ", the text "X = 4027893.1 m" gives 4027893.1.
    const std::size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view after = text.substr(at + label.size());
    const std::size_t eq = after.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto t = rinex_lines::tokens(after.substr(eq + 1));
    if (t.empty()) return std::nullopt;
    return parse_f64(t[0]);
}

Result<StationCoordinates> ngs_official_coordinates(std::string_view id, const GnssWeb& web) {
    const std::string lower = ascii_lower(id);
    const HttpFetch f = http_get_retry_after(
        web.hosts.ngs + "/corsdata/coord/coord_14/" + url_component(lower + "_14.coord.txt"), web);
    if (f.kind == HttpFetch::Kind::Failed) return fail(f.error);
    if (f.kind == HttpFetch::Kind::NotFound) {
        return fail(std::string(tr("fichier coord introuvable", "coord file not found")));
    }
    return parse_ngs_coordinates(text_of(f.body));
}

Result<StationCoordinates> parse_ngs_coordinates(std::string_view text) {
    const std::size_t pos = text.find("ITRF2014 POSITION");
    if (pos == std::string_view::npos) {
        return fail(std::string(tr("section ITRF2014 absente", "ITRF2014 section missing")));
    }
    // 17 is the length of "ITRF2014 POSITION", and of the velocity title used below.
    const std::string_view section = text.substr(pos + 17);
    // Stays in force when the section has no "EPOCH" or when no number can be read after it.
    double epoch = 2010.0;
    if (const std::size_t e = section.find("EPOCH"); e != std::string_view::npos) {
        std::size_t i = e + 5;
        // Skips blanks and an opening parenthesis, then takes digits and dots: "EPOCH (2010.0)"
        // gives 2010.0, the closing parenthesis ending the number.
        while (i < section.size() &&
               (section[i] == ' ' || section[i] == '\t' || section[i] == '(' ||
                section[i] == '\r' || section[i] == '\n')) {
            ++i;
        }
        std::size_t j = i;
        while (j < section.size() &&
               ((section[j] >= '0' && section[j] <= '9') || section[j] == '.'))
            ++j;
        if (auto v = parse_f64(section.substr(i, j - i))) epoch = *v;
    }
    StationCoordinates c;
    c.epoch = epoch;
    const std::pair<const char*, double*> axes[] = {{"X", &c.x}, {"Y", &c.y}, {"Z", &c.z}};
    for (const auto& [axis, out] : axes) {
        // The section runs to the end of the text, and "VX " also contains "X ". Reading the
        // position therefore relies on its lines coming before the velocity lines.
        const auto v = labeled_value(section, std::string(axis) + " ");
        if (!v) return fail(std::string(axis) + " absent");
        *out = *v;
    }
    const std::size_t vpos = text.find("ITRF2014 VELOCITY");
    // Velocity is optional where position is not: without this section or one of its values the
    // component is 0.0, and the position is then not moved in time along that axis.
    const std::string_view vsec =
        vpos == std::string_view::npos ? std::string_view() : text.substr(vpos + 17);
    c.vx = labeled_value(vsec, "VX ").value_or(0.0);
    c.vy = labeled_value(vsec, "VY ").value_or(0.0);
    c.vz = labeled_value(vsec, "VZ ").value_or(0.0);
    return c;
}

Result<ErreurBase> download_and_align(const BaseStation& station,
                                      const std::vector<BaseStation>& catalogue,
                                      const ParamsErreurBase& window,
                                      const std::function<void(std::string)>& progress,
                                      const GnssWeb& web) {
    if (!station.has_archive) {
        return fail(
            std::string(tr("Cette base n'a pas d'archive téléchargeable (temps réel seulement).",
                           "This base has no downloadable archive (real-time only).")));
    }
    // The window is widened by 600 seconds on each side, so base epochs also surround the start
    // and end of the session.
    const double t_lo = gps_from_utc(window.epoque_utc + window.debut_s - 600.0);
    const double t_hi = gps_from_utc(window.epoque_utc + window.fin_s + 600.0);
    // Written as a negated comparison so that a NaN bound is refused as well.
    if (!(t_hi > t_lo))
        return fail(std::string(tr("Fenêtre temporelle vide.", "Empty time window.")));
    // 259200 seconds is three days, margins included, so the longest accepted session is 20
    // minutes shorter.
    if (t_hi - t_lo > 259200.0) {
        return fail(std::string(tr("Session de plus de 3 jours : recalage non prévu.",
                                   "Session longer than 3 days: not supported.")));
    }
    const auto d0 = static_cast<std::int64_t>(std::floor(t_lo / 86400.0));
    // Three days can touch four calendar days: a window from noon to noon three days later covers
    // d0 to d0 + 3.
    const auto d1 = std::min(d0 + 3, static_cast<std::int64_t>(std::floor(t_hi / 86400.0)));
    std::vector<DayRef> days;
    for (std::int64_t d = d0; d <= d1; ++d) days.push_back(day_ref(d));

    ListingCache listings;
    std::vector<std::string> notes;
    const auto candidates = candidate_bases(station, catalogue);
    const BaseStation* used = nullptr;
    std::vector<EpoqueObs> epochs;
    std::optional<std::array<double, 3>> header_position;
    for (std::size_t k = 0; k < candidates.size() && used == nullptr; ++k) {
        const BaseStation& cand = *candidates[k];
        // Emptied for each candidate so that the epochs or header position of a rejected station
        // never mix with those of the next one.
        epochs.clear();
        header_position.reset();
        for (const DayRef& d : days) {
            progress(std::string(
                         tr("Téléchargement des observations de", "Downloading observations of")) +
                     " " + cand.id + " — " + std::to_string(d.year) + "/" + pad(d.doy, 3) + "…");
            auto daily = daily_text(cand, d, listings, web);
            // Only missing data leads to another station; a failed download or decode ends the
            // whole call.
            if (!daily) return fail(daily.error());
            if (*daily) {
                progress(std::string(tr("Analyse des observations…", "Parsing observations…")));
                if (auto p =
                        parse_base_texts({std::move(**daily)}, t_lo, t_hi, epochs, header_position);
                    !p) {
                    return fail(p.error());
                }
                continue;
            }
            // There is no hourly source for NOAA stations here, so a missing daily file simply
            // leaves that day empty.
            if (cand.network == BaseNetwork::NoaaCors) continue;
            const auto hours = nrt_hours(day_start_utc(d.year, d.doy), t_lo, t_hi);
            auto texts = hourly_texts(cand, d, hours, listings, web);
            if (!texts) return fail(texts.error());
            if (texts->empty()) continue;
            progress(std::string(tr("Heures NRT récupérées :", "NRT hours retrieved:")) + " " +
                     std::to_string(texts->size()) + "/" + std::to_string(hours.size()) + " — " +
                     std::string(tr("analyse…", "parsing…")));
            if (auto p = parse_base_texts(*texts, t_lo, t_hi, epochs, header_position); !p) {
                return fail(p.error());
            }
        }
        // The count covers all days together, so a station missing one day can still be used.
        if (epochs.size() >= 10) {
            used = &cand;
            if (k > 0) {
                notes.push_back(french_minus(std::string(tr("Pas de données pour la période sur",
                                                            "No data for the period on")) +
                                             " " + station.id + " → " + cand.id + " (" +
                                             format_fixed(cand.distance_km, 0) + " km)."));
            }
            break;
        }
        if (k == 0 && candidates.size() >= 2) {
            progress(
                std::string(tr("Pas assez de données sur cette base — essai des bases voisines…",
                               "Not enough data on this base — trying nearby bases…")));
        }
    }
    if (used == nullptr) {
        std::string text(
            tr("Trop peu d'époques de base dans la fenêtre de la session — vérifiez la "
               "date/heure de session.",
               "Too few base epochs inside the session window — check the session "
               "date/time."));
        // The publication delay is mentioned only when the session ended less than two hours ago
        // or has not ended yet: for an end at 14:00 UTC, until 16:00.
        if (now_of(web) - 7200.0 < window.epoque_utc + window.fin_s) {
            text += " ";
            text +=
                tr("NB : les archives des bases sont publiées en différé (EUREF, IGN RGP : peu "
                   "après chaque heure UTC révolue ; NOAA CORS : le lendemain). Pour une session "
                   "qui vient d'être enregistrée, réessayez un peu plus tard.",
                   "Note: base archives are published with a delay (EUREF, IGN RGP: shortly after "
                   "each full UTC hour; NOAA CORS: the next day). For a just-recorded session, "
                   "try again a bit later.");
        }
        return fail(std::move(text));
    }
    // Sorted once the station is settled, since epochs arrive file by file. The stable sort keeps
    // file order between epochs with equal times.
    std::stable_sort(epochs.begin(), epochs.end(), [](const EpoqueObs& a, const EpoqueObs& b) {
        return total_key(a.t_gps) < total_key(b.t_gps);
    });

    EphemeridesGps ephemerides;
    for (const DayRef& d : days) {
        const std::string year = std::to_string(d.year), doy = pad(d.doy, 3);
        progress(std::string(tr("Téléchargement des éphémérides", "Downloading ephemerides")) +
                 " " + year + "/" + doy + "…");
        const bool complete = day_is_complete(d.year, d.doy, now_of(web));
        // The three names are tried in order and the first one found serves the day; an error
        // stops the call instead of trying the next name.
        for (const char* prefix : {"BRDC00IGS_R", "BRDC00WRD_S", "BRDC00WRD_R"}) {
            const std::string name = std::string(prefix) + "_" + year + doy + "0000_01D_MN.rnx.gz";
            const std::string url =
                web.hosts.euref_archive + "/root_ftp/IGS/BRDC/" + year + "/" + doy + "/" + name;
            auto eph =
                fetch_decoded(complete, url, name, web,
                              [](const std::vector<std::uint8_t>& b) -> Result<EphemeridesGps> {
                                  auto text = gunzip_text(b);
                                  if (!text) return fail(text.error());
                                  return read_rinex_nav(*text);
                              });
            if (!eph) return fail(eph.error());
            if (!*eph) continue;
            // Each satellite's records from successive days join one list, duplicates included,
            // and the lists are put in toe order only after the last day.
            for (auto& [prn, list] : **eph) {
                auto& into = ephemerides[prn];
                into.insert(into.end(), list.begin(), list.end());
            }
            break;
        }
    }
    for (auto& [prn, list] : ephemerides) {
        std::stable_sort(list.begin(), list.end(), [](const Ephemeride& a, const Ephemeride& b) {
            return total_key(a.toe) < total_key(b.toe);
        });
    }
    // A day without ephemerides is tolerated; the call fails only when no day gave any.
    if (ephemerides.empty()) {
        return fail(std::string(
            tr("Éphémérides broadcast indisponibles.", "Broadcast ephemerides unavailable.")));
    }

    // The middle of the session itself, without the 600 second margins.
    const double y = decimal_year(window.epoque_utc + (window.debut_s + window.fin_s) / 2.0);
    std::optional<StationCoordinates> coords = used->coordinates;
    // Coordinates already in the catalogue take precedence. The NGS file is asked for only for a
    // NOAA station without them, and its failure becomes a note, not an error, leaving the
    // official position empty.
    if (!coords && used->network == BaseNetwork::NoaaCors) {
        progress(std::string(tr("Coordonnées officielles (NGS)…", "Official coordinates (NGS)…")));
        auto ngs = ngs_official_coordinates(used->id, web);
        if (ngs) {
            coords = *ngs;
        } else {
            notes.push_back(std::string(tr("Coordonnées officielles indisponibles :",
                                           "Official coordinates unavailable:")) +
                            " " + ngs.error());
        }
    }
    std::optional<Ecef> official;
    if (coords) {
        // Years between the reference epoch and the session, so velocities count as per year: from
        // 2010.0 to 2024.5, a vx of -0.02 shifts x by -0.29.
        const double dt = y - coords->epoch;
        official = Ecef{coords->x + coords->vx * dt, coords->y + coords->vy * dt,
                        coords->z + coords->vz * dt};
    }
    // The identity passed is that of the station actually used, which may be a neighbour of the
    // one chosen.
    return base_spp_solve(
        epochs, ephemerides, official, header_position, window, std::move(notes),
        IdentiteBase{used->id, std::string(network_label(used->network)), used->distance_km},
        progress);
}

Result<ErreurBase> download_and_align(const BaseStation& station,
                                      const std::vector<BaseStation>& catalogue,
                                      const ParamsErreurBase& window,
                                      const std::function<void(std::string)>& progress) {
    return download_and_align(station, catalogue, window, progress, default_gnss_web());
}
