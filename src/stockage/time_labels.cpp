// Time and time-source labels of the folder analysis.
#include "stockage/time_labels.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "video/video_gap.hpp"

namespace {

// Whole seconds of an instant: to the nearest millisecond first, then rounded down.
std::int64_t label_seconds(double unix_seconds) {
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(unix_seconds)) return 0;
    const double ms = std::round(unix_seconds * 1000.0);
    // This bound is exact as a double, while the largest int64 is not. Values at or above it
    // saturate, infinity included; its negative is exactly the smallest int64, so only values
    // below that need the other clamp.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    std::int64_t m;
    if (ms >= kLimit) {
        m = std::numeric_limits<std::int64_t>::max();
    } else if (ms < -kLimit) {
        m = std::numeric_limits<std::int64_t>::min();
    } else {
        m = static_cast<std::int64_t>(ms);
    }
    // Integer division truncates toward zero, so a negative remainder takes off one more: -1500 ms
    // gives -1, remainder -500, hence -2, while -2000 ms stays -2.
    return m / 1000 - (m % 1000 < 0 ? 1 : 0);
}

std::string label(double unix_seconds, std::string_view pattern) {
    return format_utc(label_seconds(unix_seconds), pattern).value_or(std::string());
}

bool is_drive(std::string_view c) {
    // Only the first two characters count, so "C:clip.mov" qualifies as well as "C:".
    return c.size() >= 2 && c[1] == ':' &&
           ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

}  // namespace

std::string utc_time_label(double unix_seconds) { return label(unix_seconds, "%H:%M:%S"); }

std::string utc_datetime_label(double unix_seconds) {
    return label(unix_seconds, "%Y-%m-%d %H:%M:%S");
}

std::string file_stem_text(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The start may equal the size, giving one last empty piece that is dropped; end + 1 then
    // passes the size and ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) return {};
    std::string_view name = parts.back();
    // A drive prefix ("C:") belongs to the first component only.
    if (parts.size() == 1 && path.starts_with(name) && is_drive(name)) name.remove_prefix(2);
    if (name.empty() || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return from_utf8_lossy(name);
}

std::string time_source_label(const ElementDossier& e) {
    std::string out;
    // One bound alone counts as no time, yet the source is still appended below.
    if (e.debut_utc && e.fin_utc) {
        out = utc_time_label(*e.debut_utc) + " \xE2\x86\x92 " + utc_time_label(*e.fin_utc) +
              " \xC2\xB7 " + format_gap(*e.fin_utc - *e.debut_utc);
    } else {
        out = tr("sans heure", "no time");
    }
    if (e.heure) {
        out += " \xC2\xB7 ";
        switch (*e.heure) {
            case SourceHeure::gps:
                out += tr("GPS de la vid\xC3\xA9o", "video GPS");
                break;
            case SourceHeure::camera:
                out += tr("horloge de la cam\xC3\xA9ra", "camera clock");
                break;
            case SourceHeure::fichier:
                out += tr("date du fichier", "file date");
                break;
        }
    }
    return out;
}
