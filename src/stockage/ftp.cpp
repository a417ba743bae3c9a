// FTP through libcurl: one easy handle per call (its control connection reused for the LIST
// fallback and closed with QUIT at the end), the folder entered with one CWD, and our own parsers
// for the three listing-line forms.
#include "stockage/ftp.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/body_buffer.hpp"
#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/core/curl_support.hpp"
#include "stockage/webdav.hpp"

namespace {

Failure ftp_error(std::string_view detail) { return fail(trf("FTP : {}", "FTP: {}", detail)); }

// ---- Listing lines ------------------------------------------------------------------------------

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<std::uint64_t> to_u64(std::string_view s) {
    if (!is_digits(s)) return std::nullopt;
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

int to_int(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

enum class Kind { File, Folder, Link };

struct Parsed {
    Kind kind = Kind::File;
    std::string_view name;
    std::uint64_t size = 0;
    std::optional<double> modified;
};

// "YYYYMMDDHHMMSS[.fff]" in UTC.
std::optional<double> mlsd_time(std::string_view v) {
    if (v.size() < 14 || !is_digits(v.substr(0, 14))) return std::nullopt;
    const auto t = unix_from_civil(to_int(v.substr(0, 4)), to_int(v.substr(4, 2)),
                                   to_int(v.substr(6, 2)), to_int(v.substr(8, 2)),
                                   to_int(v.substr(10, 2)), std::min(59, to_int(v.substr(12, 2))));
    if (!t) return std::nullopt;
    double out = static_cast<double>(*t);
    std::string_view rest = v.substr(14);
    if (!rest.empty()) {
        if (rest.front() != '.' || !is_digits(rest.substr(1))) return std::nullopt;
        double scale = 0.1;
        for (char c : rest.substr(1)) {
            out += (c - '0') * scale;
            scale /= 10;
        }
    }
    return out;
}

// An RFC 3659 fact line: facts "name=value;" then one space and the name.
std::optional<Parsed> parse_facts(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    std::string_view facts = line.substr(0, space);
    Parsed p;
    p.name = line.substr(space + 1);
    if (p.name.empty()) return std::nullopt;
    while (!facts.empty()) {
        const std::size_t semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        const std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        const std::string_view key = fact.substr(0, eq);
        const std::string_view value = fact.substr(eq + 1);
        if (eq_ignore_ascii_case(key, "type")) {
            if (eq_ignore_ascii_case(value, "dir") || eq_ignore_ascii_case(value, "cdir") ||
                eq_ignore_ascii_case(value, "pdir")) {
                p.kind = Kind::Folder;
            } else if (starts_with_ignore_ascii_case(value, "os.unix=symlink") ||
                       starts_with_ignore_ascii_case(value, "os.unix=slink")) {
                p.kind = Kind::Link;
            }
        } else if (eq_ignore_ascii_case(key, "size")) {
            p.size = to_u64(value).value_or(0);
        } else if (eq_ignore_ascii_case(key, "modify")) {
            p.modified = mlsd_time(value);
        }
    }
    return p;
}

// The white-space separated words of a line with where each begins and ends.
struct Word {
    std::string_view text;
    std::size_t end = 0;
};

std::vector<Word> words(std::string_view line, std::size_t max) {
    std::vector<Word> out;
    std::size_t i = 0;
    while (out.size() < max) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        out.push_back({line.substr(start, i - start), i});
    }
    return out;
}

int month_number(std::string_view m) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (eq_ignore_ascii_case(m, kMonths[i])) return i + 1;
    }
    return 0;
}

// The name after the word ending at `end`: one run of spaces skipped.
std::string_view name_after(std::string_view line, std::size_t end) {
    std::size_t i = end;
    if (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // ls pads the year column; a name never starts with the padding of a right-aligned year.
    while (i < line.size() && line[i] == ' ') ++i;
    return line.substr(std::min(i, line.size()));
}

// "-rw-r--r--  1 owner group  1234 Mar  5 10:11 name" (also without the group, and
// "Mar  5  2023" for older files; "name -> target" for links).
std::optional<Parsed> parse_unix(std::string_view line, std::int64_t now) {
    const auto w = words(line, 9);
    if (w.size() < 8) return std::nullopt;
    const std::string_view perms = w[0].text;
    if (perms.size() < 10 || std::string_view("-dlbcpsD").find(perms[0]) == std::string_view::npos)
        return std::nullopt;
    for (char c : perms.substr(1, 9)) {
        if (std::string_view("rwxsStTlL-").find(c) == std::string_view::npos) return std::nullopt;
    }
    // The month follows the size, which follows the owner (and group): look for it.
    for (std::size_t k = 4; k + 2 < w.size() && k <= 5; ++k) {
        const int month = month_number(w[k].text);
        if (month == 0 || !is_digits(w[k - 1].text) || !is_digits(w[k + 1].text)) continue;
        const std::string_view when = w[k + 2].text;
        const int day = to_int(w[k + 1].text.substr(0, 2));
        Parsed p;
        p.kind = perms[0] == 'd' ? Kind::Folder : perms[0] == 'l' ? Kind::Link : Kind::File;
        p.size = to_u64(w[k - 1].text).value_or(0);
        std::optional<std::int64_t> t;
        if (when.size() == 4 && is_digits(when)) {
            t = unix_from_civil(to_int(when), month, day);
        } else if (when.size() == 5 && when[2] == ':' && is_digits(when.substr(0, 2)) &&
                   is_digits(when.substr(3))) {
            const int hour = to_int(when.substr(0, 2));
            const int minute = to_int(when.substr(3));
            const auto civil = civil_from_unix(now);
            std::int64_t year = civil ? civil->year : 1970;
            t = unix_from_civil(year, month, day, hour, minute);
            if (t && *t > now + 86400) t = unix_from_civil(year - 1, month, day, hour, minute);
        } else {
            continue;
        }
        if (t) p.modified = static_cast<double>(*t);
        p.name = name_after(line, w[k + 2].end);
        if (p.kind == Kind::Link) {
            if (const std::size_t arrow = p.name.find(" -> "); arrow != std::string_view::npos)
                p.name = p.name.substr(0, arrow);
        }
        if (p.name.empty()) return std::nullopt;
        return p;
    }
    return std::nullopt;
}

// "03-05-24  10:11AM       <DIR>          folder" / "03-05-24  10:11PM   1234 name".
std::optional<Parsed> parse_dos(std::string_view line) {
    const auto w = words(line, 3);
    if (w.size() < 3) return std::nullopt;
    const std::string_view date = w[0].text;
    const std::string_view time = w[1].text;
    if (!(date.size() == 8 || date.size() == 10) || date[2] != '-' || date[5] != '-' ||
        !is_digits(date.substr(0, 2)) || !is_digits(date.substr(3, 2)) ||
        !is_digits(date.substr(6))) {
        return std::nullopt;
    }
    if (time.size() != 7 || time[2] != ':' || !is_digits(time.substr(0, 2)) ||
        !is_digits(time.substr(3, 2))) {
        return std::nullopt;
    }
    const std::string_view half = time.substr(5);
    const bool pm = eq_ignore_ascii_case(half, "PM");
    if (!pm && !eq_ignore_ascii_case(half, "AM")) return std::nullopt;
    Parsed p;
    if (w[2].text == "<DIR>") {
        p.kind = Kind::Folder;
    } else if (auto size = to_u64(w[2].text)) {
        p.size = *size;
    } else {
        return std::nullopt;
    }
    int year = to_int(date.substr(6));
    if (date.size() == 8) year += year < 70 ? 2000 : 1900;
    int hour = to_int(time.substr(0, 2)) % 12 + (pm ? 12 : 0);
    if (auto t = unix_from_civil(year, to_int(date.substr(0, 2)), to_int(date.substr(3, 2)), hour,
                                 to_int(time.substr(3, 2)))) {
        p.modified = static_cast<double>(*t);
    }
    p.name = name_after(line, w[2].end);
    if (p.name.empty()) return std::nullopt;
    return p;
}

// ---- libcurl ------------------------------------------------------------------------------------

using curl_support::append;
using curl_support::Slist;

// What a transfer brings, held to the read cap; the length the server announced (SIZE, or the
// RETR reply) sizes its storage once.
struct Sink {
    explicit Sink(std::size_t cap) : body(cap) {}
    CURL* handle = nullptr;
    bool started = false;
    BodyBuffer body;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (!s->started) {
        s->started = true;
        if (auto length = curl_support::announced_length(s->handle)) {
            (void)s->body.announce(*length);
        }
    }
    const auto added = s->body.append({reinterpret_cast<const std::uint8_t*>(data), n});
    return added == BodyBuffer::Status::Ok ? n : 0;  // 0 ends the transfer
}

struct Source {
    std::span<const std::uint8_t> bytes;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<Source*>(user);
    const std::size_t n = std::min(size * count, s->bytes.size());
    if (n > 0) std::memcpy(buffer, s->bytes.data(), n);
    s->bytes = s->bytes.subspan(n);
    return n;
}

// A name that can travel in an FTP command: no control characters (a line break would end the
// command and start another).
bool safe_in_command(std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

// A host name or address as it can stand in a URL: no characters that would end or change the
// host part.
bool safe_host(std::string_view h) {
    if (h.empty()) return false;
    for (char c : h) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || std::strchr("/?#@[]\\%", c) != nullptr) return false;
    }
    return true;
}

// One call's connection: the easy handle set up for the location, its folder URL, and the
// address found by the system's resolver pinned for libcurl.
class Connection {
  public:
    static Result<Connection> open(const Emplacement& e) {
        curl_support::global_init();
        const std::string host(trim(e.hote));
        if (!safe_host(host) || !safe_in_command(e.utilisateur) ||
            !safe_in_command(e.mot_de_passe) || !safe_in_command(e.chemin)) {
            return ftp_error(
                tr("hôte, identifiant ou dossier invalide", "invalid host, user name or folder"));
        }
        const std::string port = std::to_string(e.port == 0 ? 21 : e.port);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
            return ftp_error(::gai_strerror(rc));
        }
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
        if (found == nullptr) return fail(trf("FTP : {}", "FTP: {}", "adresse introuvable"));
        char addr[INET6_ADDRSTRLEN] = {};
        const void* raw = found->ai_family == AF_INET6
                              ? static_cast<const void*>(
                                    &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr)
                              : static_cast<const void*>(
                                    &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
        if (::inet_ntop(found->ai_family, raw, addr, sizeof addr) == nullptr) {
            return fail(trf("FTP : {}", "FTP: {}", "adresse introuvable"));
        }
        Connection c;
        c.handle_.reset(curl_easy_init());
        if (!c.handle_) return ftp_error(tr("client FTP indisponible", "FTP client unavailable"));
        const bool v6_host = host.find(':') != std::string::npos;
        const std::string url_host = v6_host ? "[" + host + "]" : host;
        const std::string pinned_addr =
            found->ai_family == AF_INET6 ? "[" + std::string(addr) + "]" : std::string(addr);
        if (!append(c.resolve_, url_host + ":" + port + ":" + pinned_addr)) {
            return ftp_error(tr("mémoire insuffisante", "out of memory"));
        }
        c.folder_url_ = "ftp://" + url_host + ":" + port + "/" + folder_path(e.chemin);
        c.user_ = e.utilisateur.empty() ? std::string("anonymous") : e.utilisateur;
        c.password_ = e.mot_de_passe;
        return c;
    }

    const std::string& folder_url() const { return folder_url_; }
    std::string file_url(std::string_view name) const { return folder_url_ + percent_encode(name); }

    // Sets the options every transfer of the call shares; the per-transfer ones come after.
    CURL* prepare(const std::string& url) {
        CURL* h = handle_.get();
        curl_easy_reset(h);
        errbuf_[0] = '\0';
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(h, CURLOPT_RESOLVE, resolve_.get());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
        // Replies to commands (login, CWD …) within the same bound.
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, 15L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 16L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
        curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
        return h;
    }

    Result<void> perform(CURLcode* code_out = nullptr) {
        const CURLcode code = curl_easy_perform(handle_.get());
        if (code_out != nullptr) *code_out = code;
        if (code == CURLE_OK) return ok();
        return ftp_error(errbuf_[0] != '\0' ? std::string(errbuf_) : curl_easy_strerror(code));
    }

  private:
    // The folder as a URL path that libcurl enters with one CWD: segments percent-encoded, an
    // absolute folder led by "%2F", an empty one left as the login folder; ends with "/".
    static std::string folder_path(std::string_view chemin) {
        std::string_view folder = trim(chemin);
        if (folder.empty()) return "";
        std::string out;
        if (folder.starts_with('/')) {
            out = "%2F";
            folder.remove_prefix(1);
        }
        while (!folder.empty()) {
            const std::size_t slash = folder.find('/');
            const std::string_view seg = folder.substr(0, slash);
            if (!seg.empty()) out += percent_encode(seg) + "/";
            if (slash == std::string_view::npos) break;
            folder.remove_prefix(slash + 1);
        }
        if (!out.ends_with('/')) out += '/';
        return out;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_{nullptr, curl_easy_cleanup};
    Slist resolve_;
    std::string folder_url_;
    std::string user_;
    std::string password_;
    char errbuf_[CURL_ERROR_SIZE] = {};
};

Failure refused_name(std::string_view name) {
    return ftp_error(
        trf("nom de fichier refusé : {}", "refused file name: {}", from_utf8_lossy(name)));
}

Failure out_of_memory() { return ftp_error(tr("mémoire insuffisante", "out of memory")); }

// The bytes of a finished transfer: `over_cap` when they passed the read cap (whatever the
// transfer says of its end), the transfer's failure, or the bytes.
Result<std::vector<std::uint8_t>> bytes_of(Sink& sink, Result<void> done, Failure over_cap) {
    if (sink.body.status() == BodyBuffer::Status::TooLarge) return over_cap;
    if (sink.body.status() == BodyBuffer::Status::OutOfMemory) return out_of_memory();
    if (!done) return fail(done.error());
    auto bytes = sink.body.take();
    if (!bytes) return out_of_memory();
    return std::move(*bytes);
}

Failure listing_too_large(std::size_t cap) {
    return ftp_error(trf("liste du dossier trop volumineuse (plus de {} octets)",
                         "folder listing too large (over {} bytes)", cap));
}

// A listing with one command ("MLSD", or none for LIST) on the call's connection. `code` gets
// libcurl's result; `too_large` is set when the listing passed the read cap.
Result<std::vector<std::uint8_t>> list_with(Connection& c, const char* command,
                                            CURLcode* code = nullptr, bool* too_large = nullptr) {
    const std::size_t cap = remote_read_cap();
    Sink sink(cap);
    CURL* h = c.prepare(c.folder_url());
    sink.handle = h;
    if (command != nullptr) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    auto done = c.perform(code);
    if (too_large != nullptr) *too_large = sink.body.status() == BodyBuffer::Status::TooLarge;
    return bytes_of(sink, std::move(done), listing_too_large(cap));
}

}  // namespace

std::optional<RemoteEntry> ftp_entry_from_line(std::string_view line, bool from_mlsd,
                                               std::int64_t now) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<Parsed> p;
    if (from_mlsd) {
        p = parse_facts(line);
    } else {
        p = parse_unix(line, now);
        if (!p) p = parse_dos(line);
        if (!p) p = parse_facts(line.starts_with(' ') ? line.substr(1) : line);
    }
    if (!p || p->kind == Kind::Folder || p->name == "." || p->name == "..") return std::nullopt;
    RemoteEntry entry{from_utf8_lossy(p->name), p->size, {}};
    if (p->modified && *p->modified > 0) entry.modified = p->modified;
    return entry;
}

Result<std::vector<RemoteEntry>> ftp_list(const Emplacement& e) {
    TRY(c, Connection::open(e));
    bool from_mlsd = true;
    CURLcode code = CURLE_OK;
    bool too_large = false;
    auto text = list_with(c, "MLSD", &code, &too_large);
    // LIST is asked only when MLSD itself failed: a refused login or folder, or no connection,
    // would fail the same way (and a server slows down every refused login); a listing over the
    // cap would be as large again.
    const bool before_listing = code == CURLE_LOGIN_DENIED || code == CURLE_COULDNT_CONNECT ||
                                code == CURLE_COULDNT_RESOLVE_HOST ||
                                code == CURLE_OPERATION_TIMEDOUT ||
                                code == CURLE_REMOTE_ACCESS_DENIED;
    if (!text && (before_listing || too_large)) return fail(text.error());
    if (!text) {
        from_mlsd = false;
        text = list_with(c, nullptr);
        if (!text) return fail(text.error());
    }
    const auto now = static_cast<std::int64_t>(::time(nullptr));
    std::vector<RemoteEntry> out;
    const std::string_view lines(reinterpret_cast<const char*>(text->data()), text->size());
    for (std::string_view line : split_lines(lines)) {
        if (auto entry = ftp_entry_from_line(line, from_mlsd, now))
            out.push_back(std::move(*entry));
    }
    return out;
}

Result<std::vector<std::uint8_t>> ftp_download(const Emplacement& e, std::string_view name) {
    if (!is_plain_file_name(name) || !safe_in_command(name)) return refused_name(name);
    TRY(c, Connection::open(e));
    const std::size_t cap = remote_read_cap();
    Sink sink(cap);
    CURL* h = c.prepare(c.file_url(name));
    sink.handle = h;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    auto done = c.perform();
    return bytes_of(
        sink, std::move(done),
        ftp_error(trf("fichier trop volumineux (plus de {} octets) : {}",
                      "file too large (over {} bytes): {}", cap, from_utf8_lossy(name))));
}

Result<void> ftp_upload(const Emplacement& e, std::string_view name,
                        std::span<const std::uint8_t> bytes) {
    if (!is_plain_file_name(name) || !safe_in_command(name)) return refused_name(name);
    TRY(c, Connection::open(e));
    const std::string temp = upload_temp_name(name);
    const std::string target(name);
    // Commands sent after entering the folder (post-transfer quotes of a transfer-less request on
    // the folder; plain quotes would go before the CWD).
    auto in_folder = [&](std::initializer_list<std::string> commands) -> Result<void> {
        Slist list;
        for (const std::string& command : commands) {
            if (!append(list, command))
                return ftp_error(tr("mémoire insuffisante", "out of memory"));
        }
        CURL* h = c.prepare(c.folder_url());
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_POSTQUOTE, list.get());
        return c.perform();
    };
    Slist rename;
    if (!append(rename, "RNFR " + temp) || !append(rename, "RNTO " + target)) {
        return ftp_error(tr("mémoire insuffisante", "out of memory"));
    }
    Source source{bytes};
    CURL* h = c.prepare(c.file_url(temp));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, rename.get());
    CURLcode code = CURLE_OK;
    auto done = c.perform(&code);
    if (done) return ok();
    if (code == CURLE_QUOTE_ERROR) {
        // The whole file arrived and only the rename was refused (some servers refuse to rename
        // over an existing file): the old file steps aside under a backup name while the upload
        // takes its place.
        ReplaceMoves moves;
        moves.rename = [&](const std::string& from, const std::string& to) {
            return in_folder({"RNFR " + from, "RNTO " + to});
        };
        moves.remove = [&](const std::string& file) { return in_folder({"DELE " + file}); };
        return replace_through_backup(moves, temp, target, replace_backup_name(name), done.error());
    }
    // Whatever part of the temporary file arrived goes; the real name was never touched.
    (void)in_folder({"*DELE " + temp});
    return done;
}
