// WebDAV on the HTTP client: URLs, the three requests, the upload through a temporary name, and a
// small tag scanner for the multistatus answer (no XML library).
#include "stockage/webdav.hpp"

#include <charconv>
#include <mutex>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"

namespace {

// The body of every PROPFIND, byte for byte.
constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
    "<d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>";

// Held for each read and write of ca_file: requests read the path while webdav_set_ca_file may be
// replacing it from another thread.
std::mutex ca_mutex;
std::string ca_file;  // guarded by ca_mutex

// Puts the translated prefix before `detail`. webdav_request already applies it, so errors coming
// from there are passed on as they are.
Failure webdav_error(std::string_view detail) {
    return fail(trf("WebDAV : {}", "WebDAV: {}", detail));
}

// One tag of the text: what lies between "<" and the next ">".
struct Tag {
    std::string_view inner;  // without the angle brackets
    std::size_t begin = 0;   // index of "<"
    std::size_t end = 0;     // index just after ">"
};

// Gives the first complete tag at or after `from`; none when there is no "<" or its ">" is absent,
// which also ends the callers' loops on a truncated text. In "a<d:href>b" the tag has inner
// "d:href", begin 1 and end 9, and a scan resumes at `end`. `inner` points into `text`, which must
// outlive it.
std::optional<Tag> next_tag(std::string_view text, std::size_t from) {
    const std::size_t lt = text.find('<', from);
    if (lt == std::string_view::npos) return std::nullopt;
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) return std::nullopt;
    return Tag{text.substr(lt + 1, gt - lt - 1), lt, gt + 1};
}

// A fixed ASCII set: unlike std::isspace, it does not depend on the locale and accepts negative
// char values.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The first white-space-separated word of a tag.
std::string_view first_word(std::string_view inner) {
    std::size_t i = 0;
    while (i < inner.size() && is_ws(inner[i])) ++i;
    std::size_t j = i;
    while (j < inner.size() && !is_ws(inner[j])) ++j;
    return inner.substr(i, j - i);
}

// The local name of a tag: its first word without a leading "/" (nor the trailing one of a
// self-closing tag), after its last ":".
std::string_view local_name(std::string_view word) {
    // "/d:response" gives "response", "d:collection/" gives "collection", and "href" without a
    // prefix stays as it is.
    if (word.starts_with('/')) word.remove_prefix(1);
    if (word.ends_with('/')) word.remove_suffix(1);
    const std::size_t colon = word.rfind(':');
    return colon == std::string_view::npos ? word : word.substr(colon + 1);
}

// Value of one hexadecimal digit in either case, or -1, which percent_decode takes as "not an
// escape".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns each "%" followed by two hexadecimal digits into one byte and copies everything else,
// malformed escapes included: "a%20b" gives "a b", "5%" stays "5%".
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    // Converted only once all the bytes are there: "%C3%A9" is two escapes for one UTF-8
    // character, and neither byte is valid alone.
    return from_utf8_lossy(out);
}

// Reads a decimal size after trimming white space and one leading "+". An absent, empty, malformed
// or too large value gives 0, so a bad size never drops the file from the listing.
std::uint64_t read_size(std::optional<std::string_view> text) {
    if (!text) return 0;
    std::string_view t = trim(*text);
    if (t.starts_with('+')) t.remove_prefix(1);
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // std::from_chars stops quietly at the first character that is not a digit, so the end pointer
    // is checked too: "12 kB" gives 0, not 12. A number beyond 64 bits sets `ec`.
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return 0;
    return v;
}

// A decimal number of 1..max_digits digits at the front of `s`, consumed.
std::optional<int> take_number(std::string_view& s, std::size_t min_digits,
                               std::size_t max_digits) {
    std::size_t n = 0;
    while (n < s.size() && n < max_digits && s[n] >= '0' && s[n] <= '9') ++n;
    // Tested before anything is consumed, so `s` is unchanged when the answer is none.
    if (n < min_digits) return std::nullopt;
    int v = 0;
    // Cannot overflow an int: the callers ask for four digits at most.
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
    s.remove_prefix(n);
    return v;
}

void skip_ws(std::string_view& s) {
    while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
}

// The request with the location's login (through the client's Basic option, for the first
// origin only), mapped to the WebDAV texts: transport failures and statuses of 400 and above.
Result<http::Response> webdav_request(std::string_view method, const Emplacement& e,
                                      std::string url, std::vector<http::Header> headers,
                                      std::span<const std::uint8_t> body) {
    http::Request req;
    req.method = std::string(method);
    req.url = std::move(url);
    req.headers = std::move(headers);
    req.body_view = body;
    // Without a user name no login is sent, even when a password is set.
    if (!e.utilisateur.empty()) req.auth = http::BasicAuth{e.utilisateur, e.mot_de_passe};
    auto r = http::send(req, webdav_client_options(e));
    if (!r) return webdav_error(r.error());
    if (r->status >= 400) {
        // An answer may come without a reason phrase (HTTP/2 has none); the text is then "404"
        // rather than "404 Not Found".
        return webdav_error(r->reason.empty() ? std::to_string(r->status)
                                              : std::to_string(r->status) + " " + r->reason);
    }
    return r;
}

}  // namespace

std::string webdav_split_url(const Emplacement& e, std::string_view name) {
    const std::string_view scheme = e.https ? "https" : "http";
    const std::uint16_t default_port = e.https ? 443 : 80;
    std::string url(scheme);
    url += "://";
    url += trim(e.hote);
    // Port 0 stands for the scheme's default: with https, 0 and 443 add nothing and 8443 adds
    // ":8443".
    if (e.port != 0 && e.port != default_port) url += ":" + std::to_string(e.port);
    url += '/';
    std::string_view rest = e.chemin;
    for (bool first = true;; first = false) {
        const std::size_t slash = rest.find('/');
        if (!first) url += '/';
        // Segments are encoded one at a time and the loop writes the "/" between them, so the
        // separators of `chemin` never go through percent_encode. On the last segment `slash` is
        // npos and substr takes all that is left.
        url += percent_encode(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (!name.empty()) {
        url += '/';
        url += percent_encode(name);
    } else {
        url += '/';
    }
    // Fold the doubled slashes of a leading, trailing or repeated "/" and of an empty folder,
    // then give the scheme its "//" back.
    std::string tidy;
    tidy.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '/' && i + 1 < url.size() && url[i + 1] == '/') {
            tidy += '/';
            ++i;
            continue;
        }
        tidy += url[i];
    }
    if (const std::size_t at = tidy.find(":/"); at != std::string::npos) tidy.insert(at + 1, "/");
    return tidy;
}

// Walks the tags in order, skips closing ones and compares local names, so "d:href" and "D:href"
// both match "href". The text ends at the next "</", whichever element that closes:
// `<d:resourcetype><d:collection/></d:resourcetype>` gives `<d:collection/>`. The result points
// into `text`.
std::optional<std::string_view> webdav::xml_tag_text(std::string_view text, std::string_view name) {
    for (auto tag = next_tag(text, 0); tag; tag = next_tag(text, tag->end)) {
        if (tag->inner.starts_with('/')) continue;
        const std::string_view word = first_word(tag->inner);
        if (word.empty() || local_name(word) != name) continue;
        // Must come before the search for "</", which would otherwise return the text that follows
        // a self-closing element as its content.
        if (tag->inner.ends_with('/')) return std::string_view();
        const std::size_t close = text.find("</", tag->end);
        if (close == std::string_view::npos) return std::nullopt;
        return text.substr(tag->end, close - tag->end);
    }
    return std::nullopt;
}

// Consumes `s` from left to right, field by field, and gives up at the first one that does not
// fit. Seconds are optional; the zone is required, and nothing but white space may follow it.
std::optional<std::int64_t> parse_rfc2822(std::string_view s) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    skip_ws(s);
    // An optional day of the week and its comma.
    if (const std::size_t comma = s.find(','); comma != std::string_view::npos && comma <= 4) {
        s.remove_prefix(comma + 1);
        skip_ws(s);
    }
    const auto day = take_number(s, 1, 2);
    if (!day) return std::nullopt;
    skip_ws(s);
    if (s.size() < 3) return std::nullopt;
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        // Only the three-letter English names match, in any case; `month` stays 0 when none does.
        if (eq_ignore_ascii_case(s.substr(0, 3), kMonths[m])) month = m + 1;
    }
    if (month == 0) return std::nullopt;
    s.remove_prefix(3);
    skip_ws(s);
    // The length before the read tells how many digits the year had, which its value alone cannot
    // show.
    const std::size_t year_start = s.size();
    auto year = take_number(s, 2, 4);
    if (!year) return std::nullopt;
    // A two-digit year is placed between 1950 and 2049: 24 becomes 2024 and 85 becomes 1985.
    if (year_start - s.size() == 2) *year += *year < 50 ? 2000 : 1900;
    skip_ws(s);
    const auto hour = take_number(s, 2, 2);
    if (!hour || !s.starts_with(':')) return std::nullopt;
    s.remove_prefix(1);
    const auto minute = take_number(s, 2, 2);
    if (!minute) return std::nullopt;
    int second = 0;
    if (s.starts_with(':')) {
        s.remove_prefix(1);
        const auto sec = take_number(s, 2, 2);
        if (!sec) return std::nullopt;
        second = std::min(*sec, 59);  // a leap second
    }
    skip_ws(s);
    int offset_minutes = 0;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        const bool minus = s.front() == '-';
        s.remove_prefix(1);
        const std::size_t before = s.size();
        const auto hhmm = take_number(s, 4, 4);
        if (!hhmm || before - s.size() != 4) return std::nullopt;
        // The four digits are hours and minutes, not a plain number: +0130 is read as 130, giving
        // 1 * 60 + 30 = 90 minutes.
        offset_minutes = (*hhmm / 100) * 60 + *hhmm % 100;
        if (minus) offset_minutes = -offset_minutes;
    } else {
        static constexpr std::pair<std::string_view, int> kZones[] = {
            {"GMT", 0},       {"UT", 0},        {"UTC", 0},       {"Z", 0},
            {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60}, {"CDT", -5 * 60},
            {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60},
        };
        std::size_t n = 0;
        while (n < s.size() && !is_ws(s[n])) ++n;
        const std::string_view zone = s.substr(0, n);
        bool found = false;
        for (const auto& [z, off] : kZones) {
            if (eq_ignore_ascii_case(zone, z)) {
                offset_minutes = off;
                found = true;
            }
        }
        // Reached with an empty zone as well, so a date without a zone is refused rather than
        // taken as UTC.
        if (!found) return std::nullopt;
        s.remove_prefix(n);
    }
    skip_ws(s);
    if (!s.empty()) return std::nullopt;
    const auto t = unix_from_civil(*year, month, *day, *hour, *minute, second);
    if (!t) return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 10:11 +0100 is
    // 09:11 UTC, and 10:11 -0500 is 15:11 UTC.
    return *t - std::int64_t{offset_minutes} * 60;
}

// One pass over the tags: an opening response tag marks where a block starts, its closing tag cuts
// the block out, and xml_tag_text then reads the properties within that block only, so a property
// absent from one file is never taken from the next. The entries own their names and do not depend
// on `body` afterwards.
std::optional<std::vector<RemoteEntry>> webdav_parse_multistatus(std::string_view body) {
    using webdav::xml_tag_text;
    bool multistatus = false;
    std::vector<RemoteEntry> out;
    std::size_t open = std::string_view::npos;  // start of the open response block, npos: none
    for (auto tag = next_tag(body, 0); tag; tag = next_tag(body, tag->end)) {
        const std::string_view word = first_word(tag->inner);
        if (word.empty()) continue;
        const bool closing = word.starts_with('/');
        const std::string_view name = local_name(word);
        if (name == "multistatus") multistatus = true;
        if (name != "response") continue;
        if (!closing) {
            if (open == std::string_view::npos) open = tag->end;
            continue;
        }
        if (open == std::string_view::npos) continue;
        const std::string_view block = body.substr(open, tag->begin - open);
        open = std::string_view::npos;
        // Leaves out subfolders and also the listed folder itself, which a server includes in a
        // "Depth: 1" answer.
        if (auto type = xml_tag_text(block, "resourcetype");
            type && type->find("collection") != std::string_view::npos) {
            continue;
        }
        const auto href = xml_tag_text(block, "href");
        if (!href) continue;
        std::string_view h = trim(*href);
        while (h.ends_with('/')) h.remove_suffix(1);
        // The name is cut at the last "/" before decoding, so an encoded "%2F" cannot split it:
        // "/dav/a%20b.csv" gives "a b.csv".
        if (const std::size_t slash = h.rfind('/'); slash != std::string_view::npos) {
            h.remove_prefix(slash + 1);
        }
        RemoteEntry entry{
            percent_decode(h), read_size(xml_tag_text(block, "getcontentlength")), {}};
        if (entry.name.empty()) continue;
        if (auto date = xml_tag_text(block, "getlastmodified")) {
            // An unreadable date leaves `modified` at its default and the file stays in the list.
            if (auto t = parse_rfc2822(trim(*date))) entry.modified = static_cast<double>(*t);
        }
        out.push_back(std::move(entry));
    }
    // Tells an answer of another kind (none) from a valid listing without files (an empty vector).
    if (!multistatus) return std::nullopt;
    return out;
}

http::ClientOptions webdav_client_options(const Emplacement& e) {
    http::ClientOptions o;
    o.allow_http = !e.https;
    // Files are stored as they come: asked for without a content encoding, so that the body's
    // announced length is its own; a server that encodes anyway is decoded within the cap.
    o.accept_compressed = false;
    o.max_body_bytes = remote_read_cap();
    {
        // Options are built anew for each request, so a path set later applies from the next
        // request on.
        std::lock_guard lock(ca_mutex);
        o.ca_file = ca_file;
    }
    return o;
}

void webdav_set_ca_file(std::string path) {
    std::lock_guard lock(ca_mutex);
    ca_file = std::move(path);
}

// "Depth: 1" asks for the folder and its direct children, not the whole tree below it.
Result<std::vector<RemoteEntry>> webdav_propfind(const Emplacement& e) {
    TRY(r, webdav_request("PROPFIND", e, webdav_split_url(e, ""),
                          {{"Depth", "1"}, {"Content-Type", "application/xml"}},
                          as_bytes(kPropfindBody)));
    // Must stay alive during the parse, which works on views into it.
    const std::string text = from_utf8_lossy(std::span<const std::uint8_t>(r.body));
    auto entries = webdav_parse_multistatus(text);
    if (!entries) {
        return webdav_error(tr("la réponse ne contient pas de liste de fichiers (multistatus)",
                               "the answer holds no file list (multistatus)"));
    }
    return std::move(*entries);
}

// The body is held whole in memory, within the cap set by webdav_client_options.
Result<std::vector<std::uint8_t>> webdav_get(const Emplacement& e, std::string_view name) {
    TRY(r, webdav_request("GET", e, webdav_split_url(e, name), {}, {}));
    return std::move(r.body);
}

// Three steps: PUT under a temporary name, MOVE over the real name, and the detour through a
// backup only if that MOVE fails. A failed PUT returns at once, before the file called `name` has
// been touched.
Result<void> webdav_put(const Emplacement& e, std::string_view name,
                        std::span<const std::uint8_t> bytes) {
    const std::string temp = upload_temp_name(name);
    const std::string temp_url = webdav_split_url(e, temp);
    TRY(put,
        webdav_request("PUT", e, temp_url, {{"Content-Type", "application/octet-stream"}}, bytes));
    (void)put;
    auto moved = webdav_request(
        "MOVE", e, temp_url, {{"Destination", webdav_split_url(e, name)}, {"Overwrite", "T"}}, {});
    if (moved) return ok();
    // A server that will not move over the existing file: the old file steps aside under a
    // backup name while the upload takes its place. The moves here never overwrite.
    ReplaceMoves moves;
    // Takes bare file names and builds both URLs itself, since MOVE carries its target in the
    // Destination header. The lambdas capture `e` by reference, which holds because they are used
    // before this function returns.
    moves.rename = [&](const std::string& from, const std::string& to) -> Result<void> {
        auto r = webdav_request("MOVE", e, webdav_split_url(e, from),
                                {{"Destination", webdav_split_url(e, to)}, {"Overwrite", "F"}}, {});
        // The text already carries the prefix from webdav_request; webdav_error would add it
        // twice.
        if (!r) return fail(r.error());
        return ok();
    };
    moves.remove = [&](const std::string& file) -> Result<void> {
        auto r = webdav_request("DELETE", e, webdav_split_url(e, file), {}, {});
        if (!r) return fail(r.error());
        return ok();
    };
    // The error of the first MOVE goes along, as it is the reason for taking this path.
    return replace_through_backup(moves, temp, std::string(name), replace_backup_name(name),
                                  moved.error());
}
