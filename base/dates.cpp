/*
 * Turns calendar dates and times into Unix seconds and back, and shifts instants between UTC and
 * GPS time. The calendar work rests on one pair of inverse functions that map a civil date to a
 * day count from 1970-01-01 and back; seconds of the day are added or split off around them.
 * Pattern parsing runs in two stages: the text is first split into optional fields, then a date
 * part and a time part are checked and combined. The GPS functions share a table of leap-second
 * steps, built on first use and constant afterwards.
 */
#include "dates.hpp"

#include <array>
#include <cassert>
#include <cmath>

#include "numbers.hpp"
#include "text.hpp"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// C++ division rounds toward zero, which would put instants before 1970 in the wrong day: -1 /
// 86400 is 0, while this gives -1. The quotient is lowered only when there is a remainder and the
// signs differ.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Both directions use this bound: dates are checked with it before conversion, and civil_from_unix
// applies it to its result.
bool year_handled(std::int64_t y) { return y >= kMinYear && y <= kMaxYear; }

// Needs `v` in 0 to 99; a larger value would give a character that is not a digit.
void append_2(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

// The sign matters for reading back: parse_fields takes at most four digits for an unsigned %Y,
// and any number of them after a sign.
void append_year(std::string& out, std::int64_t y) {
    if (y >= 0 && y <= 9999) {
        out += rfmt("{:04}", y);
    } else {
        // Years that do not fit four digits carry their sign.
        out += rfmt("{:+05}", y);
    }
}

// The fields a pattern read; absent ones stay unset.
struct Parsed {
    std::optional<std::int64_t> year;
    std::optional<int> month, day, hour, minute, second;
};

// Consumes `s` from the front as the pattern advances, and succeeds only when both are used up.
// Values are not range-checked here; date_of and time_of do that. A directive that occurs twice
// keeps its last value.
std::optional<Parsed> parse_fields(std::string_view s, std::string_view pattern) {
    Parsed p;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c != '%') {
            std::size_t next = i;
            char32_t pc = decode_utf8(pattern, next);
            if (is_white_space(pc)) {
                // White space in the pattern matches any amount in the text, even none.
                s = trim_start(s);
            } else {
                // The literal is compared as the whole UTF-8 character, bytes `i` to `next`, so a
                // multi-byte character matches entirely or not at all.
                std::string_view lit = pattern.substr(i, next - i);
                if (s.substr(0, lit.size()) != lit) return std::nullopt;
                s.remove_prefix(lit.size());
            }
            i = next;
            continue;
        }
        if (i + 1 >= pattern.size()) {
            assert(false && "date pattern ends with %");
            return std::nullopt;
        }
        char d = pattern[i + 1];
        i += 2;
        // Handled before the trim below, so a literal percent sign must come at once, with no
        // white space before it.
        if (d == '%') {
            if (s.empty() || s[0] != '%') return std::nullopt;
            s.remove_prefix(1);
            continue;
        }
        // A number of one to `width` digits, after optional white space.
        s = trim_start(s);
        // Takes as many digits as it may, so fields without a separator need their full width:
        // "0930" with %H%M gives 9 and 30, but "930" gives 93 and 0, and time_of then refuses the
        // hour.
        auto digits = [&](std::size_t min, std::size_t max) -> std::optional<std::int64_t> {
            std::size_t n = 0;
            std::int64_t v = 0;
            while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') {
                // Stops before v * 10 + 9 could pass INT64_MAX. Only a signed year can be long
                // enough to get here.
                if (v > (INT64_MAX - 9) / 10) return std::nullopt;
                v = v * 10 + (s[n] - '0');
                ++n;
            }
            if (n < min) return std::nullopt;
            s.remove_prefix(n);
            return v;
        };
        switch (d) {
            case 'Y': {
                std::optional<std::int64_t> v;
                if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
                    bool neg = s[0] == '-';
                    s.remove_prefix(1);
                    v = digits(1, SIZE_MAX);
                    if (v && neg) *v = -*v;
                } else {
                    v = digits(1, 4);
                }
                if (!v) return std::nullopt;
                p.year = *v;
                break;
            }
            case 'm':
            case 'd':
            case 'H':
            case 'M':
            case 'S': {
                auto v = digits(1, 2);
                if (!v) return std::nullopt;
                int x = static_cast<int>(*v);
                if (d == 'm')
                    p.month = x;
                else if (d == 'd')
                    p.day = x;
                else if (d == 'H')
                    p.hour = x;
                else if (d == 'M')
                    p.minute = x;
                else
                    p.second = x;
                break;
            }
            default:
                assert(false && "date directive not supported");
                return std::nullopt;
        }
    }
    // Text left over fails the parse, including trailing white space unless the pattern ends with
    // some.
    if (!s.empty()) return std::nullopt;
    return p;
}

// Days since 1970-01-01; none when a field is missing or the date does not exist, such as 30
// February.
std::optional<std::int64_t> date_of(const Parsed& p) {
    if (!p.year || !p.month || !p.day) return std::nullopt;
    if (!is_valid_date(*p.year, *p.month, *p.day)) return std::nullopt;
    return days_from_civil(*p.year, *p.month, *p.day);
}

// Seconds since midnight. Hour and minute are required, while a missing second counts as 0.
std::optional<std::int64_t> time_of(const Parsed& p) {
    if (!p.hour || !p.minute) return std::nullopt;
    int sec = p.second.value_or(0);
    if (*p.hour > 23 || *p.minute > 59 || sec > 60) return std::nullopt;
    // A leap second is folded into the one before it, so 23:59:60 gives 86399 and the result stays
    // within the same day.
    if (sec == 60) sec = 59;
    return std::int64_t{*p.hour} * 3600 + *p.minute * 60 + sec;
}

}  // namespace

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The 0 for a month outside 1 to 12 makes is_valid_date refuse it, since no day is both at least 1
// and at most 0. The test also guards the table index.
int days_in_month(std::int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && is_leap_year(year)) return 29;
    return kDays[month - 1];
}

bool is_valid_date(std::int64_t year, int month, int day) {
    return year_handled(year) && day >= 1 && day <= days_in_month(year, month);
}

// Days from civil, counted in 400-year eras from 0000-03-01 (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last, so month lengths before it never
    // depend on the year. January and February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;                                   // [0, 399]
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
    // 61 and so on.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // [0, 146096]
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself: era 4, yoe
    // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil, through the same March-based eras. The year is not limited here;
// civil_from_unix checks it afterwards.
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
    // The corrections remove the leap days before dividing by 365. The last term counts only on
    // the final day of an era: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give
    // year 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
    CivilDate out;
    out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following civil year, undoing the shift made in
    // days_from_civil.
    out.year = yoe + era * 400 + (out.month <= 2);
    return out;
}

// Counts from 1, and leap days come out of the subtraction: 1 March 2024 is day 61, 1 March 2023
// day 60. The date is not checked.
int day_of_year(std::int64_t year, int month, int day) {
    return static_cast<int>(days_from_civil(year, month, day) - days_from_civil(year, 1, 1) + 1);
}

// Stricter than parse_utc: a second of 60 is refused, not folded into 59.
std::optional<std::int64_t> unix_from_civil(std::int64_t year, int month, int day, int hour,
                                            int minute, int second) {
    if (!is_valid_date(year, month, day)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return days_from_civil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::optional<CivilDateTime> civil_from_unix(std::int64_t t) {
    const std::int64_t days = floor_div(t, kSecondsPerDay);
    // Never negative, because the day was rounded down: t = -1 gives day -1 and second 86399,
    // which is 1969-12-31 23:59:59.
    const std::int64_t sod = t - days * kSecondsPerDay;
    CivilDate d = civil_from_days(days);
    if (!year_handled(d.year)) return std::nullopt;
    CivilDateTime out;
    out.year = d.year;
    out.month = d.month;
    out.day = d.day;
    out.hour = static_cast<int>(sod / 3600);
    out.minute = static_cast<int>(sod / 60 % 60);
    out.second = static_cast<int>(sod % 60);
    return out;
}

std::optional<std::string> format_utc(std::int64_t unix_seconds, std::string_view pattern) {
    auto dt = civil_from_unix(unix_seconds);
    if (!dt) return std::nullopt;
    std::string out;
    out.reserve(pattern.size() + 8);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%') {
            // Copied byte by byte, so UTF-8 text in the pattern passes through unchanged.
            out += c;
            continue;
        }
        if (i + 1 >= pattern.size()) {
            assert(false && "date pattern ends with %");
            out += '%';
            break;
        }
        char d = pattern[++i];
        switch (d) {
            case 'Y':
                append_year(out, dt->year);
                break;
            case 'm':
                append_2(out, dt->month);
                break;
            case 'd':
                append_2(out, dt->day);
                break;
            case 'H':
                append_2(out, dt->hour);
                break;
            case 'M':
                append_2(out, dt->minute);
                break;
            case 'S':
                append_2(out, dt->second);
                break;
            case '%':
                out += '%';
                break;
            default:
                // Where assertions are compiled out, an unknown directive is written as it stands,
                // whereas parse_fields fails on it.
                assert(false && "date directive not supported");
                out += '%';
                out += d;
                break;
        }
    }
    return out;
}

std::optional<std::string> format_utc(double unix_seconds, std::string_view pattern) {
    // Must come first: a NaN would pass the magnitude test below, as comparisons with it are
    // false, and reach the integer conversion.
    if (!std::isfinite(unix_seconds)) return std::nullopt;
    // The fraction is dropped toward zero, so 1.9 gives second 1 and -0.9 gives second 0.
    double t = std::trunc(unix_seconds);
    // Far beyond the handled years, and within int64 for the conversion.
    if (std::fabs(t) > 1e16) return std::nullopt;
    return format_utc(static_cast<std::int64_t>(t), pattern);
}

// The pattern must supply year, month, day, hour and minute, otherwise the result is none whatever
// the text.
std::optional<std::int64_t> parse_utc(std::string_view text, std::string_view pattern) {
    auto p = parse_fields(text, pattern);
    if (!p) return std::nullopt;
    auto days = date_of(*p);
    auto secs = time_of(*p);
    if (!days || !secs) return std::nullopt;
    return *days * kSecondsPerDay + *secs;
}

// Time fields in the pattern must match as digits, but their values are neither checked nor used.
std::optional<std::int64_t> parse_date(std::string_view text, std::string_view pattern) {
    auto p = parse_fields(text, pattern);
    if (!p) return std::nullopt;
    return date_of(*p);
}

std::optional<std::int64_t> parse_time_of_day(std::string_view text, std::string_view pattern) {
    auto p = parse_fields(text, pattern);
    if (!p) return std::nullopt;
    return time_of(*p);
}

// Reads the shape of the text from left to right, with `i` as the position shared by the two
// lambdas, and checks most ranges only at the end. The UTC offset is mandatory.
std::optional<UtcInstant> parse_rfc3339(std::string_view s) {
    std::size_t i = 0;
    auto fixed = [&](std::size_t n) -> std::optional<int> {
        if (s.size() - i < n) return std::nullopt;
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        i += n;
        return v;
    };
    auto expect = [&](char c) {
        if (i >= s.size() || s[i] != c) return false;
        ++i;
        return true;
    };
    auto year = fixed(4);
    if (!year || !expect('-')) return std::nullopt;
    auto month = fixed(2);
    if (!month || !expect('-')) return std::nullopt;
    auto day = fixed(2);
    if (!day || i >= s.size()) return std::nullopt;
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
    ++i;
    auto hour = fixed(2);
    if (!hour || !expect(':')) return std::nullopt;
    auto minute = fixed(2);
    if (!minute || !expect(':')) return std::nullopt;
    auto second = fixed(2);
    if (!second) return std::nullopt;
    std::uint32_t nanos = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t start = i;
        std::uint32_t scale = 100'000'000;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // The first digit is worth 100,000,000, so ".5" gives 500,000,000. After nine digits
            // `scale` is 0 and further ones add nothing, which keeps the sum below one second.
            nanos += static_cast<std::uint32_t>(s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    if (i >= s.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        bool neg = s[i] == '-';
        ++i;
        auto oh = fixed(2);
        if (!oh || !expect(':')) return std::nullopt;
        auto om = fixed(2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        // Local time is ahead of UTC for a positive offset, so it is subtracted below:
        // 12:00:00+02:00 is 10:00:00 UTC.
        offset = (std::int64_t{*oh} * 3600 + *om * 60) * (neg ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    if (!is_valid_date(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    UtcInstant out;
    // A second of 60 is kept here, unlike in time_of, so 23:59:60Z equals 00:00:00Z of the next
    // day.
    out.seconds = days_from_civil(*year, *month, *day) * kSecondsPerDay + *hour * 3600 +
                  *minute * 60 + *second - offset;
    out.nanos = nanos;
    return out;
}

namespace {

// The UTC days from which GPS − UTC took each new value (the day after each leap second).
struct LeapStep {
    double utc;  // Unix seconds of 00:00:00 that day
    int gps_minus_utc;
};

// The position in the list gives the count: entry 0 (July 1981) stands for 1 and entry 17 (January
// 2017) for 18. Entries must therefore stay in date order without gaps, and a new one needs the
// array size changed wherever it is written.
const std::array<LeapStep, 18>& leap_steps() {
    static const std::array<LeapStep, 18> steps = [] {
        constexpr struct {
            int year, month;
        } kDays[] = {{1981, 7}, {1982, 7}, {1983, 7}, {1985, 7}, {1988, 1}, {1990, 1},
                     {1991, 1}, {1992, 7}, {1993, 7}, {1994, 7}, {1996, 1}, {1997, 7},
                     {1999, 1}, {2006, 1}, {2009, 1}, {2012, 7}, {2015, 7}, {2017, 1}};
        std::array<LeapStep, 18> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = {static_cast<double>(days_from_civil(kDays[i].year, kDays[i].month, 1) *
                                          kSecondsPerDay),
                      static_cast<int>(i) + 1};
        return out;
    }();
    return steps;
}

}  // namespace

// Searches from the newest step, so the first one reached is the one in force. Before July 1981
// the answer is 0.
int gps_minus_utc(double utc_unix) {
    const auto& steps = leap_steps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (utc_unix >= it->utc) return it->gps_minus_utc;
    return 0;
}

// `gps_seconds` runs on the GPS scale but is counted from the Unix epoch, as gps_from_utc returns
// it, not from the GPS epoch of 1980.
int gps_minus_utc_at_gps(double gps_seconds) {
    // On the GPS scale a new count starts once the leap second is over: at its day's 00:00:00
    // UTC plus the new count.
    const auto& steps = leap_steps();
    // For the 2017 step the count becomes 18 at 1483228800 + 18 = 1483228818; one second earlier
    // it is still 17.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (gps_seconds >= it->utc + it->gps_minus_utc) return it->gps_minus_utc;
    return 0;
}

double gps_from_utc(double utc_unix) { return utc_unix + gps_minus_utc(utc_unix); }

// Uses the lookup by GPS time, since the UTC time is not known yet. A leap second shares its
// result with the second after it: 1483228817 and 1483228818 both give 1483228800.
double utc_from_gps(double gps_seconds) { return gps_seconds - gps_minus_utc_at_gps(gps_seconds); }
