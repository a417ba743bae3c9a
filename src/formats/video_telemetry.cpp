// Video telemetry import: source choice, VBOX logs as channels, the log's date, the VBOX clock
// correction and the overlap check.
#include "formats/video_telemetry.hpp"

#include <algorithm>
#include <cmath>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"

namespace fs = std::filesystem;

namespace {

// The range 9 to 13 covers tab, line feed, vertical tab, form feed and carriage return.
bool ascii_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The first line split at white space (Unicode white space, as the VBOX reader splits).
std::vector<std::string_view> words(std::string_view s) {
    // The words are views into `s`, so the text must outlive the returned vector; `vbo_epoch` uses
    // them only while its argument is alive.
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = 0;
    bool in_word = false;
    while (pos < s.size()) {
        std::size_t next = pos;
        bool space;
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            space = ascii_space(s[pos]);
            next = pos + 1;
        } else {
            // Decoding moves `next` past the whole multi-byte character, so a word is cut only at
            // character boundaries and the loop advances by one character at a time.
            space = is_white_space(decode_utf8(s, next));
        }
        if (space && in_word) out.push_back(s.substr(start, pos - start));
        if (!space && !in_word) start = pos;
        in_word = !space;
        pos = next;
    }
    // A word that runs up to the end of the text meets no closing space, so it is added here.
    if (in_word) out.push_back(s.substr(start));
    return out;
}

// The first word that begins with an ASCII digit and holds `sep` exactly twice, cut into three
// trimmed parts.
std::optional<std::array<std::string_view, 3>> three_parts(const std::vector<std::string_view>& ws,
                                                           char sep) {
    for (std::string_view w : ws) {
        // The count of exactly two separators guarantees that both `find` calls below succeed.
        // "12/05/2024" passes; "(12/05/2024" is passed over because it does not begin with a
        // digit.
        if (w.empty() || w[0] < '0' || w[0] > '9' || std::count(w.begin(), w.end(), sep) != 2)
            continue;
        const std::size_t a = w.find(sep);
        const std::size_t b = w.find(sep, a + 1);
        return std::array<std::string_view, 3>{
            trim(w.substr(0, a)), trim(w.substr(a + 1, b - a - 1)), trim(w.substr(b + 1))};
    }
    return std::nullopt;
}

// Column names that the VBOX road turns into the GPS channels, or that name the video.
bool is_reserved_column(std::string_view lower) {
    // The comparison is exact, so the caller must lower-case the name first, as
    // `telemetry_source_from_vbo` does.
    static constexpr std::string_view kReserved[] = {
        "lat",     "long",     "time",     "sats",      "height",
        "avitime", "latitude", "velocity", "longitude", "avifileindex"};
    return std::find(std::begin(kReserved), std::end(kReserved), lower) != std::end(kReserved);
}

// The UTC span of a session, when its epoch is finite and its time base ordered.
std::optional<std::pair<double, double>> utc_span(const SessionData& s) {
    // The negated comparison also rejects a NaN at either end of the time base. A single time
    // gives a span of zero length, which is still accepted.
    if (!s.epoch_utc || !std::isfinite(*s.epoch_utc) || s.time.empty() ||
        !(s.time.front() <= s.time.back()))
        return std::nullopt;
    return std::pair{*s.epoch_utc + s.time.front(), *s.epoch_utc + s.time.back()};
}

// Falls back to the whole source text when it has no last component or when that component is not
// UTF-8, so the overlap window still has something to show.
std::string session_file_name(const std::string& source) {
    const std::string name = fs::path(source).filename().string();
    if (name.empty() || !is_valid_utf8(name)) return source;
    return name;
}

}  // namespace

std::string telemetry_dialog_filter_name() {
    return std::string(tr("Vidéo GoPro / VBOX", "GoPro / VBOX video"));
}

std::optional<std::string> telemetry_extension(const fs::path& path) {
    return path_extension(path);
}

bool is_telemetry_file(const fs::path& path) {
    const auto ext = telemetry_extension(path);
    if (!ext) return false;
    // These are the same six extensions as `kTelemetryDialogExtensions` in the header, in another
    // order; a new format has to be added to both. They are lower case because
    // `telemetry_extension` lower-cases what it returns.
    static constexpr std::string_view kExtensions[] = {"360", "avi", "lrv", "mov", "mp4", "vbo"};
    return std::find(std::begin(kExtensions), std::end(kExtensions), *ext) != std::end(kExtensions);
}

std::string telemetry_source_name(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return "video";
    return name;
}

std::optional<double> vbo_epoch(std::string_view first_line, double first_time_of_day) {
    const std::vector<std::string_view> ws = words(first_line);
    const auto date = three_parts(ws, '/');
    if (!date) return std::nullopt;
    const auto a = parse_u64((*date)[0]);
    const auto b = parse_u64((*date)[1]);
    const auto y = parse_i64((*date)[2]);
    if (!a || !b || !y) return std::nullopt;
    // Day first is the default, and month first is taken only when the second number cannot be a
    // month. "05/03/2024" gives 5 March, "03/25/2024" gives 25 March, and "13/25/2024" stays day
    // first and is rejected below for its month 25.
    const bool month_first = *a <= 12 && *b >= 13;
    const std::uint64_t day = month_first ? *b : *a;
    const std::uint64_t month = month_first ? *a : *b;
    if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
    const double f = first_time_of_day;
    if (!std::isfinite(f)) return std::nullopt;
    // A two-digit year such as 24 becomes 2024.
    const std::int64_t year = *y < 100 ? *y + 2000 : *y;
    // The range check above makes these narrowing casts lossless; `is_valid_date` then catches
    // days that the month does not have, such as 31 April.
    const int d = static_cast<int>(day), m = static_cast<int>(month);
    if (!is_valid_date(year, m, d)) return std::nullopt;
    double epoch = static_cast<double>(days_from_civil(year, m, d)) * 86400.0 + f;

    if (const auto clock = three_parts(ws, ':')) {
        const auto h = parse_f64((*clock)[0]);
        const auto mi = parse_f64((*clock)[1]);
        const auto s = parse_f64((*clock)[2]);
        // A clock that is missing or does not parse leaves the epoch on the written date; it is
        // not an error.
        if (h && mi && s) {
            // The first line can be written on the other side of midnight from the first sample.
            // With a clock of 00:00:30 and a first time of day of 86390 s, `diff` is -86360, so
            // the samples began the day before and the epoch moves back 86400 s. A clock of
            // 23:59:50 with a first time of 10 s gives 86380 and moves it forward.
            const double diff = *h * 3600.0 + *mi * 60.0 + *s - f;
            if (diff > 43200.0)
                epoch += 86400.0;
            else if (diff < -43200.0)
                epoch -= 86400.0;
        }
    }
    return epoch;
}

TelemetrySource telemetry_source_from_vbo(const VboLog& log) {
    std::vector<Channel> channels;
    if (!log.gps.empty()) {
        const std::size_t n = log.gps.size();
        // The GPS samples have their own time base, separate from `log.time`, which serves the
        // other columns.
        std::vector<double> times(n);
        for (std::size_t i = 0; i < n; ++i) times[i] = log.gps[i].time;
        auto column = [&](auto value) {
            std::vector<double> v(n);
            for (std::size_t i = 0; i < n; ++i) v[i] = value(log.gps[i]);
            return v;
        };
        channels.push_back(make_telemetry_channel(
            "gps_lat", column([](const GpsSample& g) { return g.latitude; }), times, "\xC2\xB0"));
        channels.push_back(make_telemetry_channel(
            "gps_lng", column([](const GpsSample& g) { return g.longitude; }), times, "\xC2\xB0"));
        channels.push_back(make_telemetry_channel(
            "gps_alt", column([](const GpsSample& g) { return g.altitude; }), times, "m"));
        // The factor 3.6 turns metres per second into km/h, so 10 becomes 36.
        channels.push_back(make_telemetry_channel(
            "gps_speed_kmh", column([](const GpsSample& g) { return g.speed_2d * 3.6; }), times,
            "km/h"));
        // This channel must stay the last of the five, because it moves `times` away instead of
        // copying it.
        channels.push_back(make_telemetry_channel(
            "gps_valid", column([](const GpsSample& g) { return g.fix >= 2 ? 1.0 : 0.0; }),
            std::move(times), ""));
    }
    if (log.time_of_day.size() == log.time.size())
        channels.push_back(make_telemetry_channel("gps_utc", log.time_of_day, log.time, "s"));
    for (const VboColumn& c : log.columns) {
        std::string lower = ascii_lower(c.name);
        // A column whose length differs from the log's time base cannot be paired with it and is
        // left out without a message.
        if (is_reserved_column(lower) || c.values.size() != log.time.size()) continue;
        channels.push_back(make_telemetry_channel(std::move(lower), c.values, log.time, c.unit));
    }
    std::optional<double> epoch;
    if (!log.time_of_day.empty()) epoch = vbo_epoch(log.first_line, log.time_of_day.front());
    if (epoch) {
        std::vector<double> unix_s(log.time.size());
        // The epoch is the instant at which `log.time` is zero, for this channel as for the
        // session. `apply_vbo_utc_offset` therefore has to move both by the same amount.
        for (std::size_t i = 0; i < log.time.size(); ++i) unix_s[i] = *epoch + log.time[i];
        channels.push_back(make_telemetry_channel("gps_unix", std::move(unix_s), log.time, "s"));
    }

    TelemetrySource source;
    // An undated log passes an empty epoch, so `utc_span` later finds no span and the import skips
    // the overlap check.
    source.session = session_from_channels(log.path, std::move(channels), epoch);
    if (auto video = vbo_video_path(log)) {
        TelemetryVideo v;
        v.start_utc = epoch;
        v.path = std::move(*video);
        v.offset_s = vbo_video_offset(log).value_or(0.0);
        v.spherical = false;
        source.video = std::move(v);
    }
    return source;
}

Result<TelemetrySource> open_telemetry_source(const fs::path& path) {
    // A path without an extension compares unequal to "vbo" and so takes the GoPro road too.
    if (telemetry_extension(path) != "vbo") return gopro_to_channels(path);
    const std::string where = path_text(path);
    auto log = read_vbo_file(path);
    if (!log)
        return fail(trf("Journal VBOX illisible « {} » : {}", "Unreadable VBOX log “{}”: {}", where,
                        display_vbo_error(log.error())));
    if (log->time.size() < 2)
        return fail(trf("Journal VBOX vide « {} ».", "Empty VBOX log “{}”.", where));
    return telemetry_source_from_vbo(*log);
}

void apply_vbo_utc_offset(TelemetrySource& source, double hours) {
    // A positive value moves the log later: 2 hours add 7200 s. The `gps_utc` channel, a time of
    // day, keeps its logged values.
    const double x = hours * 3600.0;
    if (x == 0.0 || !std::isfinite(x)) return;
    if (source.session.epoch_utc) *source.session.epoch_utc += x;
    if (source.video && source.video->start_utc) *source.video->start_utc += x;
    for (Channel& c : source.session.channels) {
        if (c.name != "gps_unix") continue;
        for (double& v : c.values) v += x;
        break;
    }
}

Result<TelemetryImport> prepare_telemetry_import(const fs::path& path, double vbo_utc_offset_h,
                                                 const SessionData* loaded) {
    auto opened = open_telemetry_source(path);
    if (!opened) return fail(opened.error());
    TelemetrySource source = std::move(opened).value();
    std::string name = telemetry_source_name(path);
    const bool is_vbo = telemetry_extension(path) == "vbo";
    // The correction must come before the spans are computed, otherwise the overlap check and the
    // suggested shift would describe the uncorrected clock.
    if (is_vbo && vbo_utc_offset_h != 0.0) apply_vbo_utc_offset(source, vbo_utc_offset_h);

    if (loaded) {
        const auto session_span = utc_span(*loaded);
        const auto source_span = utc_span(source.session);
        // Without a usable span on both sides nothing can be compared, and the source is returned
        // as ready.
        if (session_span && source_span) {
            // The earlier end minus the later start is negative when the spans are apart. A
            // session at 1000 to 1600 s and a source at 4600 to 5200 s give -3000, hence a gap of
            // 3000 s, and the starts 3600 s apart suggest a shift of -1 h.
            const double overlap = std::min(session_span->second, source_span->second) -
                                   std::max(session_span->first, source_span->first);
            if (overlap <= 0.0) {
                PendingTelemetryImport p;
                p.session_span = *session_span;
                p.source_span = *source_span;
                p.source_name = std::move(name);
                p.session_name = session_file_name(loaded->source);
                p.gap_s = -overlap + 0.0;
                // Quarter hours, rounded half away from zero; + 0.0 keeps -0 out of the text.
                p.shift_h =
                    -std::round((source_span->first - session_span->first) / 900.0) * 0.25 + 0.0;
                p.is_vbo = is_vbo;
                p.remember = is_vbo;
                // Moved last, once nothing above needs the source; the spans are plain values and
                // do not depend on it.
                p.source = std::move(source);
                return TelemetryImport{std::move(p)};
            }
        }
    }
    return TelemetryImport{ReadyTelemetryImport{std::move(source), std::move(name)}};
}
