// Public base-station catalogues and the retrying GET of public GNSS downloads.
#include "gnss/gnss_catalogues.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <set>
#include <thread>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/json.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "gnss/gnss.hpp"
#include "gnss/rinex_lines.hpp"

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

using rinex_lines::LineCursor;
using rinex_lines::tokens;

// Every list reader below works on this text rather than on the raw body, so a stray byte in a
// list does not have to be handled in each parser.
std::string text_of(const std::vector<std::uint8_t>& body) { return from_utf8_lossy(body); }

// Decimal year of a date: year + (day of year - 1) / 365.25.
double year_fraction(std::int64_t year, int month, int day) {
    // The subtraction puts 1 January exactly on the whole year: 2010-07-02 is day 183 and gives
    // 2010 + 182 / 365.25, about 2010.498. ssc_epoch uses the same formula, so EPN and RGP epochs
    // can be compared.
    return static_cast<double>(year) + (day_of_year(year, month, day) - 1) / 365.25;
}

bool in_earth_shell(double x, double y, double z) {
    const double r = std::sqrt(x * x + y * y + z * z);
    // The shell is half open: 6,200 km is in, 6,600 km is out. A NaN coordinate fails both
    // comparisons and is refused. A velocity triple is far too small to pass, which is how the
    // readers tell the two apart.
    return r >= 6200000.0 && r < 6600000.0;
}

void to_lat_lon(BaseStation& s, const StationCoordinates& c) {
    const Geodetic g = ecef_to_geodetic(c.x, c.y, c.z);
    // The geodetic angles come in radians, while BaseStation and haversine_km work in degrees.
    s.lat = g.lat * kRadToDeg;
    s.lon = g.lon * kRadToDeg;
}

// Integer key that puts doubles in a total order, NaN included. A plain "<" on distances is not a
// valid ordering for std::stable_sort once a NaN is present.
std::int64_t total_key(double v) {
    const auto i = std::bit_cast<std::int64_t>(v);
    // The arithmetic shift gives all ones for a negative value, and the unsigned shift then clears
    // the top bit, so the XOR flips everything but the sign. Negatives of larger magnitude thus
    // sort lower, and -0.0 becomes -1, just before +0.0 at 0. Positive values keep their bits,
    // with a positive NaN after infinity.
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// The SSC epoch "YY:DOY:SSSSS" of a position line; 2010.0 when it does not hold two numbers.
double ssc_epoch(std::string_view token) {
    const std::size_t c1 = token.find(':');
    if (c1 == std::string_view::npos) return 2010.0;
    const std::string_view rest = token.substr(c1 + 1);
    const auto yy = parse_f64(token.substr(0, c1));
    // Without a second colon, find gives npos and substr takes the whole rest, so "10:183" reads
    // like "10:183:00000". The seconds are ignored.
    const auto doy = parse_f64(rest.substr(0, rest.find(':')));
    if (!yy || !doy) return 2010.0;
    // Two-digit years from 80 up belong to the 1900s, the others to the 2000s: "95:001:00000"
    // gives 1995.0 and "10:183:00000" about 2010.498.
    const double year = *yy >= 80.0 ? 1900.0 + *yy : 2000.0 + *yy;
    return year + (*doy - 1.0) / 365.25;
}

// Shared by EPN and RGP, whose lists both come down to ECEF coordinates by identifier. The map is
// walked in identifier order, so the result does not depend on the order of the lines in the
// source file.
std::vector<BaseStation> stations_of(const std::map<std::string, StationCoordinates>& entries,
                                     BaseNetwork network) {
    std::vector<BaseStation> out;
    out.reserve(entries.size());
    for (const auto& [id, c] : entries) {
        BaseStation s;
        s.network = network;
        s.id = id;
        s.info = "30 s";
        s.has_archive = true;
        // The full ECEF solution stays with the station; latitude and longitude are derived from
        // it for the distance and the sort.
        s.coordinates = c;
        to_lat_lon(s, c);
        out.push_back(std::move(s));
    }
    return out;
}

// ---- The four networks ------------------------------------------------------------------------

Result<std::vector<BaseStation>> epn_stations(const GnssWeb& web) {
    const std::string dir = web.hosts.epn + "/pub/station/coord/EPN/";
    HttpFetch f = http_get_retry_after(dir + "EUR0OPSSNX_1996001_00U_SOL.SSC", web);
    // The second file is a fallback for a missing first one only. A first request that failed
    // after its retries is reported as it stands, without trying the other name.
    if (f.kind == HttpFetch::Kind::NotFound) f = http_get_retry_after(dir + "EPN_A_IGS14.SSC", web);
    if (f.kind == HttpFetch::Kind::Failed) return fail(f.error);
    if (f.kind == HttpFetch::Kind::NotFound) {
        return fail(std::string(tr("fichier SSC introuvable", "SSC file not found")));
    }
    const auto entries = parse_epn_ssc(text_of(f.body));
    // A page that downloads well but holds no station line ends here, so an empty list is reported
    // as a failure of the network and not as a success.
    if (entries.empty()) return fail(std::string(tr("SSC EPN illisible.", "Unreadable EPN SSC.")));
    return stations_of(entries, BaseNetwork::Euref);
}

Result<std::vector<BaseStation>> rgp_stations(const GnssWeb& web) {
    const std::string dir = web.hosts.rgp_products + "/pub/products/ITRF_coord_MaJ/";
    const HttpFetch crd = http_get_retry_after(dir + "RGP19_I14_ADD.CRD", web);
    if (crd.kind == HttpFetch::Kind::Failed) return fail(crd.error);
    if (crd.kind == HttpFetch::Kind::NotFound) {
        return fail(std::string(tr("coordonnées RGP introuvables", "RGP coordinates not found")));
    }
    const HttpFetch vel = http_get_retry_after(dir + "RGP19_I14_ADD.VEL", web);
    if (vel.kind == HttpFetch::Kind::Failed) return fail(vel.error);
    const std::string crd_text = text_of(crd.body);
    // Velocities are optional: when the VEL file does not exist the map is empty and the stations
    // keep zero velocity. A VEL request that failed, by contrast, has already given up the whole
    // network above.
    const auto velocities = vel.kind == HttpFetch::Kind::Found
                                ? rgp_velocity_map(text_of(vel.body))
                                : std::map<std::uint32_t, std::array<double, 3>>{};
    // One epoch serves the whole file, since the CRD lines carry none of their own.
    const double epoch = rgp_epoch(crd_text);
    std::map<std::string, StationCoordinates> entries;
    LineCursor lines(crd_text);
    while (auto line = lines.next()) {
        const auto l = parse_rgp_line(*line);
        // Titles and column headings fail to parse, and a line that parses but lies off the
        // Earth's surface is not a position; both are passed over.
        if (!l || !in_earth_shell(l->a, l->b, l->c)) continue;
        StationCoordinates c{l->a, l->b, l->c, 0.0, 0.0, 0.0, epoch};
        // Positions and velocities are joined by station number, not by identifier, so both files
        // must number a station alike.
        if (auto v = velocities.find(l->number); v != velocities.end()) {
            c.vx = v->second[0];
            c.vy = v->second[1];
            c.vz = v->second[2];
        }
        // An identifier listed twice keeps its last line.
        entries[l->id] = c;
    }
    if (entries.empty()) {
        return fail(std::string(tr("coordonnées RGP illisibles", "unreadable RGP coordinates")));
    }
    return stations_of(entries, BaseNetwork::IgnRgp);
}

Result<std::vector<BaseStation>> noaa_stations(const GnssWeb& web) {
    std::vector<BaseStation> out;
    // Counts features received, not stations kept, because the server's resultOffset counts its
    // own rows. Advancing by the filtered count would ask for some rows twice.
    std::size_t offset = 0;
    for (;;) {
        const std::string url = web.hosts.noaa_layer +
                                "/C8EMgrsFcRFL6LrL/arcgis/rest/services/NOAA_CORS_Network_Test/"
                                "FeatureServer/0/query?where=1%3D1&outFields=SITEID,LAT,LON,STATUS"
                                "&returnGeometry=false&resultOffset=" +
                                std::to_string(offset) + "&f=json";
        const HttpFetch f = http_get_retry_after(url, web);
        if (f.kind == HttpFetch::Kind::Failed) return fail(f.error);
        if (f.kind == HttpFetch::Kind::NotFound) return fail("service ArcGIS introuvable");
        auto page = parse_noaa_page(text_of(f.body));
        // An error on a later page also discards the stations of the pages before it, so the
        // network gives a whole list or none.
        if (!page) return fail(page.error());
        out.insert(out.end(), std::make_move_iterator(page->stations.begin()),
                   std::make_move_iterator(page->stations.end()));
        offset += page->features;
        // Another page is asked for only when the server says rows remain. A page without features
        // ends the loop even then, as the offset would no longer move, and the offset bound limits
        // the number of requests. For example, 2000 features with the flag set lead to offset
        // 2000, and a following page of 300 without the flag ends the list.
        if (!(page->exceeded && page->features > 0 && offset <= 20000)) break;
    }
    if (out.empty()) return fail("catalogue vide.");
    return out;
}

Result<std::vector<BaseStation>> centipede_stations(const GnssWeb& web) {
    // The caster publishes its sourcetable on plain HTTP only; no credentials go with it.
    const HttpFetch f = http_get_retry_after(web.hosts.centipede + "/", web, true);
    if (f.kind == HttpFetch::Kind::Failed) return fail(f.error);
    if (f.kind == HttpFetch::Kind::NotFound) return fail("caster injoignable");
    std::vector<BaseStation> out = parse_sourcetable(text_of(f.body));
    if (out.empty()) return fail("sourcetable vide.");
    return out;
}

}  // namespace

std::string_view network_label(BaseNetwork n) {
    // The views returned point to string literals and stay valid for the whole run. The empty
    // string after the switch is for a value outside the enumeration.
    switch (n) {
        case BaseNetwork::Euref:
            return "EUREF/EPN";
        case BaseNetwork::IgnRgp:
            return "IGN RGP";
        case BaseNetwork::NoaaCors:
            return "NOAA CORS";
        case BaseNetwork::Centipede:
            return "Centipede-RTK";
    }
    return "";
}

GnssWeb default_gnss_web() {
    // Hosts come from the GnssHosts initialisers, and cache_dir stays unset, which stands for the
    // default folder. Setting other hosts, sleep or now_utc on a GnssWeb redirects the downloads
    // without touching this code.
    GnssWeb w;
    w.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    w.now_utc = [] { return static_cast<double>(std::time(nullptr)); };
    return w;
}

// ---- The GET ----------------------------------------------------------------------------------

std::optional<std::chrono::seconds> retry_after_wait(std::string_view value) {
    std::string_view v = trim(value);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    // A value that holds anything but digits, such as the HTTP date form of the header, gives
    // none, and the caller falls back on its own delays.
    if (v.empty() ||
        !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Past two significant digits the value is over 30 whatever follows.
    const std::string_view digits = v.substr(std::min(v.find_first_not_of('0'), v.size()));
    // Deciding by length keeps std::stol from ever seeing a number too long for it. "007" gives 7,
    // "0" gives 0 and is raised to 1, "120" has three digits, becomes 31 and is held to 30.
    const long s = digits.size() > 2 ? 31 : digits.empty() ? 0 : std::stol(std::string(digits));
    return std::chrono::seconds(std::clamp<long>(s, 1, 30));
}

HttpFetch http_get_retry_after(std::string_view url, const GnssWeb& web, bool plain_http) {
    // A copy, so that allowing plain HTTP holds for this call and does not leak into the shared
    // options.
    http::ClientOptions options = web.http;
    if (plain_http) options.allow_http = true;
    auto wait = [&](std::chrono::milliseconds d) {
        // Calling an empty std::function throws, so a GnssWeb built without a sleep gets the real
        // one.
        if (web.sleep) {
            web.sleep(d);
        } else {
            std::this_thread::sleep_for(d);
        }
    };
    for (int i = 0; i <= 3; ++i) {
        auto r = http::get(url, {}, options);
        if (!r) {
            if (i < 3) {
                // The shift doubles the delay: 500, 1000, then 2000 ms. The last attempt has no
                // wait, as nothing follows it.
                wait(std::chrono::milliseconds(500 << i));
                continue;
            }
            return HttpFetch::failed(
                trf("réseau : {} — {}", "network: {} — {}", r.error(), std::string(url)));
        }
        const long status = r->status;
        // Any status below 400 counts as found, even with an empty body; the callers notice that
        // when their parser returns no station.
        if (status < 400) return HttpFetch::found(std::move(r->body));
        if (status == 403 || status == 404) return HttpFetch::not_found();
        // On the fourth attempt `i` is 3, so a 429 or 5xx falls through to the failure text below.
        if ((status == 429 || status >= 500) && i < 3) {
            const auto header = r->header("retry-after");
            const auto asked = header ? retry_after_wait(*header) : std::nullopt;
            // A readable "retry-after" replaces the delay of 1, 2 or 4 s, whether it is longer or
            // shorter.
            wait(asked ? std::chrono::milliseconds(*asked) : std::chrono::milliseconds(1000 << i));
            continue;
        }
        return HttpFetch::failed("HTTP " + std::to_string(status) + " — " + std::string(url));
    }
    return HttpFetch::failed("HTTP — " + std::string(url));  // not reached
}

// ---- List readers -----------------------------------------------------------------------------

std::map<std::string, StationCoordinates> parse_epn_ssc(std::string_view text) {
    std::map<std::string, StationCoordinates> out;
    // A station whose position line has been read and which still waits for its velocity line. It
    // enters the result only with that velocity.
    struct Pending {
        std::string id;
        StationCoordinates c;
    };
    std::optional<Pending> pending;
    LineCursor lines(text);
    while (auto line = lines.next()) {
        const auto t = tokens(*line);
        std::optional<Pending> position;
        if (t.size() >= 8) {
            // The columns before the coordinates vary, so the first triple inside the Earth shell
            // is searched for. In "1 GPS BRUX 4027881.6 306998.3 4919499.0 0.001 10:001:00000", j
            // = 2 fails on "BRUX" and j = 3 matches, so the identifier is t[2].
            for (std::size_t j = 2; j + 2 < t.size(); ++j) {
                const auto x = parse_f64(t[j]), y = parse_f64(t[j + 1]), z = parse_f64(t[j + 2]);
                if (!x || !y || !z || !in_earth_shell(*x, *y, *z)) continue;
                // With a shorter token before the triple, the line does not count as a position
                // and the search stops.
                if (t[j - 1].size() >= 4) {
                    position =
                        Pending{std::string(t[j - 1]),
                                StationCoordinates{*x, *y, *z, 0, 0, 0, ssc_epoch(t.back())}};
                }
                break;
            }
        }
        if (position) {
            // A new position replaces one still waiting, which is then dropped for want of a
            // velocity.
            pending = std::move(position);
            continue;
        }
        if (!pending) continue;
        if (t.size() >= 4) {
            const auto vx = parse_f64(t[1]), vy = parse_f64(t[2]), vz = parse_f64(t[3]);
            // The bound of 1 m a year keeps ordinary numeric columns from being taken for a
            // velocity; one token is expected before the three components.
            if (vx && vy && vz && std::abs(*vx) < 1.0 && std::abs(*vy) < 1.0 &&
                std::abs(*vz) < 1.0) {
                pending->c.vx = *vx;
                pending->c.vy = *vy;
                pending->c.vz = *vz;
                // When a station has several solutions in the text, the last complete one wins.
                out[pending->id] = pending->c;
            }
        }
        // The position gets one following line only. Whatever that line was, the wait ends here,
        // so a velocity further down cannot be attached to the wrong station.
        pending.reset();
    }
    return out;
}

std::optional<RgpLine> parse_rgp_line(std::string_view line) {
    const auto t = tokens(line);
    // The third token, t[2], must be there but is not read; the numbers are tokens 3 to 5. CRD and
    // VEL lines share this layout, so no range is checked here: the callers decide whether the
    // triple is a position or a velocity.
    if (t.size() < 6 || t[1].size() != 4) return std::nullopt;
    const auto number = parse_u32(t[0]);
    const auto a = parse_f64(t[3]), b = parse_f64(t[4]), c = parse_f64(t[5]);
    if (!number || !a || !b || !c) return std::nullopt;
    return RgpLine{*number, std::string(t[1]), *a, *b, *c};
}

std::map<std::uint32_t, std::array<double, 3>> rgp_velocity_map(std::string_view text) {
    std::map<std::uint32_t, std::array<double, 3>> out;
    LineCursor lines(text);
    while (auto line = lines.next()) {
        const auto l = parse_rgp_line(*line);
        // Lines with a larger component are left out, and their station then keeps zero velocity
        // in rgp_stations.
        if (l && std::abs(l->a) < 1.0 && std::abs(l->b) < 1.0 && std::abs(l->c) < 1.0) {
            out[l->number] = {l->a, l->b, l->c};
        }
    }
    return out;
}

double rgp_epoch(std::string_view crd) {
    LineCursor lines(crd);
    while (auto line = lines.next()) {
        const std::size_t at = line->find("EPOCH:");
        if (at == std::string_view::npos) continue;
        // Six is the length of "EPOCH:". For "EPOCH: 2010-01-01 00:00:00" the first token after it
        // is the date, which gives 2010.0.
        const auto t = tokens(line->substr(at + 6));
        if (t.empty()) continue;
        const auto days = parse_date(t[0], "%Y-%m-%d");
        // An unreadable date does not end the search; a later "EPOCH:" line can still supply one.
        if (!days) continue;
        const CivilDate d = civil_from_days(*days);
        return year_fraction(d.year, d.month, d.day);
    }
    return 2009.0;
}

Result<NoaaPage> parse_noaa_page(std::string_view json_text) {
    auto doc = json::parse(json_text);
    if (!doc) return fail("JSON ArcGIS : " + doc.error());
    NoaaPage page;
    if (const json::Value* exceeded = doc->find("exceededTransferLimit")) {
        // A value of another JSON type counts as false, which ends the paging.
        page.exceeded = exceeded->is_bool() && exceeded->as_bool();
    }
    const json::Value* features = doc->find("features");
    // A document without a feature array is not an error here: the page has no feature, so
    // noaa_stations stops and reports an empty catalogue if nothing came before.
    if (features == nullptr || !features->is_array()) return page;
    // Taken before any filtering, as the next offset depends on it.
    page.features = features->as_array().size();
    for (const json::Value& f : features->as_array()) {
        const json::Value* a = f.find("attributes");
        if (a == nullptr || !a->is_object()) continue;
        const json::Value* id = a->find("SITEID");
        const json::Value* lat = a->find("LAT");
        const json::Value* lon = a->find("LON");
        if (id == nullptr || !id->is_string() || lat == nullptr || !lat->is_number() ||
            lon == nullptr || !lon->is_number()) {
            continue;
        }
        const json::Value* status = a->find("STATUS");
        // A missing or non-text STATUS leaves the text empty, and the station is kept.
        std::string info = status != nullptr && status->is_string() ? status->as_string() : "";
        // Compared in lower case and as a part of the text, so "Decommissioned" is dropped as
        // well.
        if (ascii_lower(info).find("decommission") != std::string::npos) continue;
        BaseStation s;
        s.network = BaseNetwork::NoaaCors;
        s.id = ascii_lower(id->as_string());
        s.info = std::move(info);
        s.lat = lat->as_double();
        s.lon = lon->as_double();
        s.has_archive = true;
        page.stations.push_back(std::move(s));
    }
    return page;
}

std::vector<BaseStation> parse_sourcetable(std::string_view text) {
    std::vector<BaseStation> out;
    LineCursor lines(text);
    while (auto line = lines.next()) {
        if (!line->starts_with("STR;")) continue;
        std::vector<std::string_view> fields;
        std::string_view rest = *line;
        // Empty fields are kept, as the positions matter: 1 is the mount point, 9 the latitude and
        // 10 the longitude. The last piece, without a semicolon after it, is added before the loop
        // ends.
        for (;;) {
            const std::size_t semi = rest.find(';');
            fields.push_back(rest.substr(0, semi));
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
        if (fields.size() < 11) continue;
        const auto lat = parse_f64(fields[9]), lon = parse_f64(fields[10]);
        // A mount point at exactly 0, 0 has no usable position and would get a meaningless
        // distance; a single zero coordinate is accepted.
        if (!lat || !lon || (*lat == 0.0 && *lon == 0.0)) continue;
        BaseStation s;
        s.network = BaseNetwork::Centipede;
        s.id = std::string(fields[1]);
        s.info = std::string(tr("temps réel (NTRIP) seulement", "real-time (NTRIP) only"));
        s.lat = *lat;
        s.lon = *lon;
        s.has_archive = false;
        out.push_back(std::move(s));
    }
    return out;
}

double haversine_km(double lat0, double lon0, double lat, double lon) {
    const double p0 = lat0 * kDegToRad, p = lat * kDegToRad;
    const double dp = p - p0, dl = (lon - lon0) * kDegToRad;
    const double s1 = std::sin(dp / 2.0), s2 = std::sin(dl / 2.0);
    // The diameter stands for twice the radius of 6371 km in the haversine formula. One degree of
    // latitude gives about 111.2 km. The squared sine makes the 180th meridian harmless:
    // longitudes 179 and -179 count as 2 degrees apart.
    return 12742.0 * std::asin(std::sqrt(s1 * s1 + std::cos(p0) * std::cos(p) * s2 * s2));
}

Result<BaseCatalogue> load_base_catalogues(double lat, double lon, const GnssWeb& web) {
    std::vector<BaseStation> all;
    BaseCatalogue cat;
    // Adds one network's stations to `all`, or its failure to the catalogue. The prefix is what
    // tells the user which network failed.
    auto take = [&](const char* prefix, Result<std::vector<BaseStation>> r) {
        if (!r) {
            cat.failures.push_back(std::string(prefix) + r.error());
            return;
        }
        all.insert(all.end(), std::make_move_iterator(r->begin()),
                   std::make_move_iterator(r->end()));
    };
    take("EUREF : ", epn_stations(web));
    std::set<std::string> epn_ids;
    // Must run while `all` holds the EPN stations alone. An RGP station also listed by EPN is then
    // removed, so a station in both networks is offered once, with its EPN coordinates. If EPN
    // failed, the set is empty and the RGP list stays whole.
    for (const BaseStation& s : all) epn_ids.insert(ascii_upper(s.id));
    auto rgp = rgp_stations(web);
    if (rgp) {
        std::erase_if(*rgp, [&](const BaseStation& s) { return epn_ids.count(s.id) != 0; });
    }
    take("IGN RGP : ", std::move(rgp));
    take("NOAA CORS : ", noaa_stations(web));
    take("Centipede : ", centipede_stations(web));

    // Failures alone do not fail the call; a partial catalogue is returned with its `failures`
    // filled.
    if (all.empty()) {
        std::string joined;
        for (const std::string& f : cat.failures) {
            if (!joined.empty()) joined += " — ";
            joined += f;
        }
        return fail(std::string(tr("Aucun catalogue de bases accessible.",
                                   "No base catalogue reachable.")) +
                    " " + joined);
    }
    for (BaseStation& s : all) s.distance_km = haversine_km(lat, lon, s.lat, s.lon);
    // The stable sort leaves stations at equal distance in the order the networks were queried.
    std::stable_sort(all.begin(), all.end(), [](const BaseStation& a, const BaseStation& b) {
        return total_key(a.distance_km) < total_key(b.distance_km);
    });
    std::size_t with = 0, without = 0;
    for (BaseStation& s : all) {
        // Two separate quotas, so that nearby real-time stations cannot crowd out those with an
        // archive. With 40 archive stations and 3 others, 12 + 3 are kept. The walk goes by
        // distance, so the kept list stays nearest first.
        std::size_t& count = s.has_archive ? with : without;
        if (count < (s.has_archive ? 12u : 5u)) {
            ++count;
            cat.stations.push_back(std::move(s));
        }
    }
    return cat;
}

Result<BaseCatalogue> load_base_catalogues(double lat, double lon) {
    // The temporary GnssWeb lives until the call returns, which is long enough because it is used
    // only during the call.
    return load_base_catalogues(lat, lon, default_gnss_web());
}
