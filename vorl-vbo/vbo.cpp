// VBOX .vbo logs: sections, columns, time base, GPS samples, gates and the log's video.
#include "vorl-vbo/vbo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "base/budget.hpp"
#include "base/bytes.hpp"
#include "base/files.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows times columns may exceed the values the text could write (missing tokens read as NaN),
// but only by this much per byte of text, plus a floor for small files.
// Rows below which one thread reads the [data] section alone.
constexpr std::size_t kRowsPerWorker = 16384;

struct Section {
    std::string name;
    std::vector<std::string_view> lines;        // untrimmed, without their line ends; no empty line
    std::vector<std::string_view> with_blanks;  // [channel units]: every line, up to the last
                                                // that is not empty
};

// In [channel units] an empty line is the place of a column without a unit; empty lines after
// the last unit only separate the sections.
constexpr std::string_view kUnitsSection = "channel units";

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Whether the character at `pos` is white space; moves `next` past it.
bool space_at(std::string_view s, std::size_t pos, std::size_t& next) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        next = pos + 1;
        return ascii_space(c);
    }
    next = pos;
    return is_white_space(decode_utf8(s, next));
}

// The next run of characters that are not white space at or after `pos`, moving past it; empty
// at the end of the text.
std::string_view next_token(std::string_view s, std::size_t& pos) {
    const std::size_t n = s.size();
    std::size_t next = pos;
    while (pos < n && space_at(s, pos, next)) pos = next;
    const std::size_t start = pos;
    for (;;) {
        // Numbers and names are ASCII: step over them without decoding.
        while (pos<n&& static_cast<unsigned char>(s[pos])> ' ' &&
               static_cast<unsigned char>(s[pos]) < 0x80)
            ++pos;
        if (pos == n || space_at(s, pos, next)) break;
        pos = next;
    }
    return s.substr(start, pos - start);
}

std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    for (auto t = next_token(s, pos); !t.empty(); t = next_token(s, pos)) out.push_back(t);
    return out;
}

// Decimal tokens of at most 15 significant digits and a power of ten up to 22 away: the digits
// and the power are exact doubles, so one multiplication or division rounds correctly (the
// classic fast path). Anything else is none here.
std::optional<double> simple_decimal(std::string_view t) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::size_t i = 0;
    const std::size_t n = t.size();
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::uint64_t mantissa = 0;
    int digits = 0, scale = 0, seen = 0;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i, ++seen) {
        if (mantissa == 0 && t[i] == '0') continue;
        if (++digits > 15) return std::nullopt;
        mantissa = mantissa * 10 + static_cast<unsigned>(t[i] - '0');
    }
    if (i < n && t[i] == '.') {
        for (++i; i < n && t[i] >= '0' && t[i] <= '9'; ++i, ++seen) {
            --scale;
            if (mantissa == 0 && t[i] == '0') continue;
            if (++digits > 15) return std::nullopt;
            mantissa = mantissa * 10 + static_cast<unsigned>(t[i] - '0');
        }
    }
    if (seen == 0) return std::nullopt;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
        if (i == n) return std::nullopt;
        int e = 0;
        for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
            if (e > 1000) return std::nullopt;
            e = e * 10 + (t[i] - '0');
        }
        scale += exp_negative ? -e : e;
    }
    if (i != n) return std::nullopt;
    double v = static_cast<double>(mantissa);
    if (mantissa != 0) {
        if (scale < -22 || scale > 22) return std::nullopt;
        v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
    }
    return negative ? -v : v;
}

// A token as parse_f64 reads it (which decides every form the fast path leaves).
double number_or_nan(std::string_view token) {
    if (auto v = simple_decimal(token)) return *v;
    return parse_f64(token).value_or(kNaN);
}

const Section* find_section(const std::vector<Section>& sections, std::string_view name) {
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

const VboColumn* find_column(const std::vector<VboColumn>& columns, std::string_view name) {
    for (const VboColumn& c : columns)
        if (eq_ignore_ascii_case(c.name, name)) return &c;
    return nullptr;
}

const VboColumn* find_column(const std::vector<VboColumn>& columns, std::string_view name,
                             std::string_view other) {
    const VboColumn* c = find_column(columns, name);
    return c ? c : find_column(columns, other);
}

// Empty lines before the next header only separate the sections.
void drop_trailing_blanks(Section& sec) {
    while (!sec.with_blanks.empty() && trim(sec.with_blanks.back()).empty())
        sec.with_blanks.pop_back();
}

// Splits the text into lines and sections. Line 0 that is not a header becomes `first_line`.
std::vector<Section> split_sections(std::string_view text, std::string& first_line) {
    std::vector<Section> sections;
    std::size_t current = std::string_view::npos;
    std::size_t start = 0;
    for (std::size_t index = 0; start <= text.size(); ++index) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        const std::string_view t = trim(line);
        if (t.empty()) {
            if (current != std::string_view::npos && sections[current].name == kUnitsSection)
                sections[current].with_blanks.push_back(line);
            continue;
        }
        if (index == 0 && t.front() != '[') {
            first_line = std::string(t);
            continue;
        }
        if (t.front() == '[' && t.back() == ']' && t.size() >= 2) {
            if (current != std::string_view::npos) drop_trailing_blanks(sections[current]);
            const std::string name = ascii_lower(t.substr(1, t.size() - 2));
            current = sections.size();
            for (std::size_t i = 0; i < sections.size(); ++i)
                if (sections[i].name == name) current = i;
            if (current == sections.size()) sections.push_back({name, {}});
            continue;
        }
        if (current != std::string_view::npos) {
            Section& sec = sections[current];
            sec.lines.push_back(line);
            if (sec.name == kUnitsSection) sec.with_blanks.push_back(line);
        }
    }
    for (Section& sec : sections) drop_trailing_blanks(sec);
    return sections;
}

// hhmmss.ss clock times to seconds, counting a day each time the clock goes back by more than a
// second.
std::vector<double> clock_seconds(const std::vector<double>& values) {
    std::vector<double> out(values.size(), kNaN);
    double offset = 0.0;
    double previous = kNaN;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = values[i];
        if (!std::isfinite(x)) continue;
        const double h = std::floor(x / 10000.0);
        const double r = x - 10000.0 * h;
        const double m = std::floor(r / 100.0);
        const double s = r - 100.0 * m;
        const double seconds = 3600.0 * h + 60.0 * m + s;
        if (std::isfinite(previous) && seconds + offset < previous - 1.0) offset += 86400.0;
        out[i] = seconds + offset;
        previous = out[i];
    }
    return out;
}

void read_gates(const Section& laptiming, std::vector<VboGate>& gates) {
    static constexpr std::string_view kNot = "\xC2\xAC";  // U+00AC NOT SIGN
    for (std::string_view line : laptiming.lines) {
        VboGate g;
        std::string_view coords = line;
        if (const std::size_t cut = line.find(kNot); cut != std::string_view::npos) {
            g.name = std::string(trim(line.substr(cut + kNot.size())));
            coords = line.substr(0, cut);
        }
        std::size_t pos = 0;
        const std::string_view kind = next_token(coords, pos);
        if (kind.empty()) continue;
        if (g.name.empty()) g.name = std::string(kind);
        double n[4];
        int count = 0;
        for (auto t = next_token(coords, pos); !t.empty() && count < 4; t = next_token(coords, pos))
            if (auto v = parse_f64(t)) n[count++] = *v;
        if (count < 4) continue;
        g.a = {n[1] / 60.0, n[0] / -60.0};
        g.b = {n[3] / 60.0, n[2] / -60.0};
        gates.push_back(std::move(g));
    }
}

std::uint32_t file_index_of(double v) {
    if (!std::isfinite(v)) return 1;
    const double t = std::trunc(v);
    if (t <= 0.0) return 0;
    if (t >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(t);
}

// A name that stays in the folder it is joined to.
bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 where the code page defines none.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t cp1252(std::uint8_t b) {
    if (b < 0x80 || b >= 0xA0) return b;
    const char16_t c = kCp1252High[b - 0x80];
    return c ? c : U'\uFFFD';
}

fs::path utf8_path(std::string_view s) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

}  // namespace

std::string display_vbo_error(const VboError& e) {
    switch (e.kind) {
        case VboError::Kind::Io:
            return e.io;
        case VboError::Kind::NoData:
            return "no [data] section: this is not a VBO log";
        case VboError::Kind::NoColumnNames:
            return "no [column names] or [header] section to name the columns";
        case VboError::Kind::NoRows:
            return "the [data] section holds no usable rows";
        case VboError::Kind::TooLarge:
            return rfmt("too many columns ({}) for the {} rows of the [data] section", e.columns,
                        e.rows);
    }
    return {};
}

std::string_view vbo_unit_for_column(std::string_view name) {
    struct Unit {
        std::string_view name, unit;
    };
    static constexpr Unit kUnits[] = {
        {"lat", "\xC2\xB0"},  {"long", "\xC2\xB0"},  {"heading", "\xC2\xB0"}, {"time", "s"},
        {"tsample", "s"},     {"sampleperiod", "s"}, {"avitime", "ms"},       {"height", "m"},
        {"velocity", "km/h"}, {"vert-vel", "m/s"},
    };
    for (const Unit& u : kUnits)
        if (eq_ignore_ascii_case(name, u.name)) return u.unit;
    return {};
}

VboResult<VboLog> parse_vbo(std::string_view text, const fs::path& path) {
    VboLog log;
    log.path = path;
    const std::vector<Section> sections = split_sections(text, log.first_line);
    const Section* data = find_section(sections, "data");
    if (!data) return VboError{VboError::Kind::NoData};

    std::vector<std::string> header;
    if (const Section* s = find_section(sections, "header"))
        for (std::string_view line : s->lines) header.emplace_back(trim(line));
    std::vector<std::string> names;
    if (const Section* s = find_section(sections, "column names"); s && !s->lines.empty())
        for (std::string_view t : tokens(s->lines.front())) names.emplace_back(t);
    else
        names = header;
    if (names.empty()) return VboError{VboError::Kind::NoColumnNames};

    const std::size_t rows = data->lines.size();
    if (rows == 0) return VboError{VboError::Kind::NoRows};
    // A name holding a space ("battery vo") splits the names line into one name too many: when
    // the first rows agree on their count of values, the header (one name a line) counts it and
    // the names line does not, the header names the columns.
    if (names.size() != header.size() && !header.empty()) {
        const auto values_in = [](std::string_view line) {
            std::size_t count = 0, pos = 0;
            while (!next_token(line, pos).empty()) ++count;
            return count;
        };
        const std::size_t per_row = values_in(data->lines.front());
        bool agree = per_row == header.size();
        for (std::size_t r = 1; agree && r < std::min<std::size_t>(rows, 8); ++r)
            agree = values_in(data->lines[r]) == per_row;
        if (agree) names = header;
    }
    const std::size_t n = names.size();
    // Every row keeps a value per column, its time and its time of day.
    const std::uint64_t decoded =
        saturating_add(sample_bytes_of(sample_bytes_of(rows, n), kValueBytes),
                       sample_bytes_of(rows, kSampleBytes));
    if (!within_sample_budget(decoded, text.size()))
        return VboError{VboError::Kind::TooLarge, {}, rows, n};

    // Columns and their units.
    const Section* units_section = find_section(sections, kUnitsSection);
    const std::vector<std::string_view> no_units;
    const std::vector<std::string_view>& units =
        units_section ? units_section->with_blanks : no_units;
    const std::size_t u = units.size();
    // Some loggers write "(null)" for a column without a unit.
    const auto unit_line = [&](std::size_t i) {
        const std::string_view t = trim(units[i]);
        return std::string(t == "(null)" ? std::string_view() : t);
    };
    log.columns.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        VboColumn& c = log.columns[j];
        c.name = std::move(names[j]);
        c.long_name = j < header.size() ? header[j] : c.name;
        if (eq_ignore_ascii_case(c.name, "avitime"))
            c.unit = "ms";
        else if (u >= n)
            c.unit = unit_line(j);
        else if (j < n - u)
            c.unit = std::string(vbo_unit_for_column(c.name));
        else
            c.unit = unit_line(j - (n - u));
        c.values.assign(rows, kNaN);
    }

    // Values, row by row; tokens past the last column are left. Large logs are read by a few
    // workers, each on its own rows.
    auto read_rows = [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const std::string_view line = data->lines[r];
            std::size_t pos = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const std::string_view t = next_token(line, pos);
                if (t.empty()) break;
                log.columns[j].values[r] = number_or_nan(t);
            }
        }
    };
    const std::size_t workers = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), rows / kRowsPerWorker, 8});
    if (workers <= 1) {
        read_rows(0, rows);
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(workers - 1);
        const std::size_t step = (rows + workers - 1) / workers;
        for (std::size_t w = 1; w < workers; ++w) {
            const std::size_t begin = w * step, end = std::min(rows, (w + 1) * step);
            try {
                pool.emplace_back(read_rows, begin, end);
            } catch (const std::system_error&) {
                read_rows(begin, end);  // no thread to be had: this one reads them
            }
        }
        read_rows(0, std::min(rows, step));
    }

    // Time base.
    if (const VboColumn* time = find_column(log.columns, "time")) {
        log.time_of_day = clock_seconds(time->values);
    } else {
        double period = 0.1;
        if (const VboColumn* ts = find_column(log.columns, "tsample")) {
            const double p = ts->values.front();
            if (std::isfinite(p) && p > 0.0) period = p;
        }
        log.time_of_day.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) log.time_of_day[r] = static_cast<double>(r) * period;
    }
    const double t0 = log.time_of_day.front();
    log.time.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) log.time[r] = log.time_of_day[r] - t0;

    // GPS samples: minutes of arc, longitude positive to the west.
    const VboColumn* lat = find_column(log.columns, "lat", "latitude");
    const VboColumn* lng = find_column(log.columns, "long", "longitude");
    if (lat && lng) {
        const VboColumn* sats = find_column(log.columns, "sats", "satellites");
        // "velocity kmh": the speed's name in the header, when the header names the columns.
        const VboColumn* velocity = find_column(log.columns, "velocity", "velocity kmh");
        const VboColumn* height = find_column(log.columns, "height");
        const VboColumn* vert = find_column(log.columns, "vert-vel");
        log.gps.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            GpsSample& g = log.gps[r];
            g.time = log.time[r];
            g.latitude = lat->values[r] / 60.0;
            g.longitude = lng->values[r] / -60.0;
            g.altitude = height ? height->values[r] : kNaN;
            const double v = velocity ? velocity->values[r] / 3.6 : 0.0;
            g.speed_2d = std::isfinite(v) ? v : 0.0;
            const double vv = vert && std::isfinite(vert->values[r]) ? vert->values[r] : 0.0;
            g.speed_3d = std::sqrt(g.speed_2d * g.speed_2d + vv * vv);
            g.fix = sats && std::isfinite(sats->values[r]) && sats->values[r] >= 4.0 ? 3 : 0;
        }
    }

    if (const Section* s = find_section(sections, "comments"))
        for (std::string_view line : s->lines) log.comments.emplace_back(line);
    if (const Section* s = find_section(sections, "laptiming")) read_gates(*s, log.gates);

    const Section* avi = find_section(sections, "avi");
    const VboColumn* avitime = find_column(log.columns, "avitime");
    if (avi && !avi->lines.empty() && avitime) {
        VboAvi a;
        a.prefix = std::string(trim(avi->lines[0]));
        if (avi->lines.size() >= 2) {
            std::string_view ext = trim(avi->lines[1]);
            while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
            a.extension = std::string(ext);
        } else {
            a.extension = "avi";
        }
        const VboColumn* index = find_column(log.columns, "avifileindex");
        a.file_index.resize(avitime->values.size());
        a.avitime_s.resize(avitime->values.size());
        for (std::size_t r = 0; r < avitime->values.size(); ++r) {
            a.file_index[r] = index ? file_index_of(index->values[r]) : 1;
            a.avitime_s[r] = avitime->values[r] / 1000.0;
        }
        log.avi = std::move(a);
    }
    return log;
}

std::string decode_vbo_text(std::span<const std::uint8_t> bytes) {
    const std::string_view s = as_text(bytes);
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        // Runs of ASCII, most of a log, are copied as they are, eight bytes at a test.
        std::size_t ascii = pos;
        for (std::uint64_t w; s.size() - ascii >= 8; ascii += 8) {
            std::memcpy(&w, s.data() + ascii, 8);
            if (w & 0x8080808080808080ull) break;
        }
        while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
        out.append(s.substr(pos, ascii - pos));
        pos = ascii;
        if (pos == s.size()) break;
        const std::size_t start = pos;
        const char32_t c = decode_utf8(s, pos);
        if (c != U'\uFFFD' || s.substr(start, pos - start) == "\xEF\xBF\xBD") {
            out.append(s.substr(start, pos - start));
            continue;
        }
        for (std::size_t i = start; i < pos; ++i)
            append_utf8(out, cp1252(static_cast<std::uint8_t>(s[i])));
    }
    return out;
}

VboResult<VboLog> parse_vbo_bytes(std::span<const std::uint8_t> bytes, const fs::path& path) {
    // A log that is UTF-8 throughout is read in place.
    if (is_valid_utf8(bytes)) return parse_vbo(as_text(bytes), path);
    return parse_vbo(decode_vbo_text(bytes), path);
}

VboResult<VboLog> read_vbo_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return VboError{VboError::Kind::Io, system_error_text(errno)};
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return VboError{VboError::Kind::Io, system_error_text(err)};
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buf, buf + got);
    }
    ::close(fd);
    return parse_vbo_bytes(bytes, path);
}

std::optional<fs::path> vbo_video_path(const VboLog& log) {
    if (!log.avi || log.avi->file_index.empty()) return std::nullopt;
    const VboAvi& a = *log.avi;
    const std::string name = rfmt("{}{:04}.{}", a.prefix, a.file_index.front(), a.extension);
    if (!is_plain_file_name(name)) return std::nullopt;
    fs::path p = log.path.parent_path() / utf8_path(name);
    std::error_code ec;
    if (!fs::exists(p, ec) || ec || fs::is_directory(p, ec)) return std::nullopt;
    return p;
}

std::optional<double> vbo_video_offset(const VboLog& log) {
    if (!log.avi) return std::nullopt;
    const std::size_t n = std::min(log.time.size(), log.avi->avitime_s.size());
    for (std::size_t k = 0; k < n; ++k) {
        const double d = log.avi->avitime_s[k] - log.time[k];
        if (std::isfinite(d)) return d;
    }
    return std::nullopt;
}
