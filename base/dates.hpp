// UTC calendar arithmetic on the proleptic Gregorian calendar (no time zones, no leap seconds):
// civil dates to and from days and Unix seconds, strftime-style formatting and parsing, and
// RFC 3339 date-times; and GPS time against UTC through the table of leap seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Dates handled: years -262144 to 262143 (the range of the date-time texts the program reads
// and writes); anything outside is "out of range" below.
inline constexpr std::int64_t kMinYear = -262144;
inline constexpr std::int64_t kMaxYear = 262143;

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct CivilDateTime {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

bool is_leap_year(std::int64_t year);
// 28..31; 0 for a month outside 1..12.
int days_in_month(std::int64_t year, int month);
// True when the date exists in the calendar and lies within the handled years.
bool is_valid_date(std::int64_t year, int month, int day);

// Days from 1970-01-01 to the date (negative before it). The date must be valid.
std::int64_t days_from_civil(std::int64_t year, int month, int day);
// The date `days` after 1970-01-01 (any int64 whose year fits in int64).
CivilDate civil_from_days(std::int64_t days);
// Day of the year, 1 for 1 January.
int day_of_year(std::int64_t year, int month, int day);

// Unix seconds of a UTC date and time; none when a field is out of its range (month 1..12, day
// in the month, hour 0..23, minute 0..59, second 0..59) or the year is not handled.
std::optional<std::int64_t> unix_from_civil(std::int64_t year, int month, int day, int hour = 0,
                                            int minute = 0, int second = 0);
// The UTC date and time of whole Unix seconds (earlier times round down: -1 is 1969-12-31
// 23:59:59); none outside the handled years.
std::optional<CivilDateTime> civil_from_unix(std::int64_t unix_seconds);

// Formats a UTC instant with a pattern of %Y (year, four digits at least; outside 0..9999 with
// its sign: "-0001", "+10000"), %m %d %H %M %S (two digits), %% and literal text.
// None when the instant is outside the handled years. An unknown directive is a programmer
// error (asserted).
std::optional<std::string> format_utc(std::int64_t unix_seconds, std::string_view pattern);
// Seconds as a float are truncated toward zero first; none for NaN and infinities.
std::optional<std::string> format_utc(double unix_seconds, std::string_view pattern);

// Reads the whole text with a pattern of the same directives. Numbers take one or two digits
// (%Y up to four, or any count after an explicit sign), white space before a number is skipped,
// white space in the pattern matches any run of white space (none included), other characters
// must match exactly; nothing may follow. %S accepts 60 (a leap second), read as 59.
// Refused: dates that do not exist, fields out of range.
//
// parse_utc needs a date (%Y %m %d) and at least hours and minutes (seconds default to 0):
// Unix seconds.
std::optional<std::int64_t> parse_utc(std::string_view text, std::string_view pattern);
// A date alone (%Y %m %d, no time directive): days from 1970-01-01.
std::optional<std::int64_t> parse_date(std::string_view text, std::string_view pattern);
// A time of day alone (%H %M, optional %S): seconds from midnight.
std::optional<std::int64_t> parse_time_of_day(std::string_view text, std::string_view pattern);

// An instant with nanoseconds: seconds rounded down, then 0 <= nanos < 1e9.
struct UtcInstant {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;
    // Whole microseconds since 1970 (the fraction below the microsecond dropped, toward minus
    // infinity).
    std::int64_t micros() const { return seconds * 1'000'000 + nanos / 1000; }
    friend bool operator==(const UtcInstant&, const UtcInstant&) = default;
};

// RFC 3339 date-time, the whole text: "YYYY-MM-DD", a separator "T", "t" or " ", "HH:MM:SS",
// an optional "." and one or more digits (nanoseconds; digits past the ninth are ignored), then
// "Z", "z", or a sign with "HH:MM" (an offset below 24 hours); the result is the instant in
// UTC. Second 60 is accepted as a leap second and counts as the second after 59. None
// otherwise.
std::optional<UtcInstant> parse_rfc3339(std::string_view text);

// ---- GPS time ----------------------------------------------------------------------------------
// GPS time is counted here as seconds since 1970-01-01 on the GPS calendar (week × 604800 +
// seconds of the week + kGpsOriginUnix), UTC as Unix seconds. They differ by the leap seconds UTC
// took after the GPS origin: 0 s from 1980-01-06, one more at each leap second the IERS
// announced, 18 s since 2017-01-01 (the last one; later dates keep 18 s).

// The GPS origin, 1980-01-06T00:00:00Z, in Unix seconds.
inline constexpr double kGpsOriginUnix = 315964800.0;

// GPS − UTC in whole seconds at a UTC instant: the count in force from 00:00:00 of the day after
// each leap second; 0 before 1980-01-06 and for NaN.
int gps_minus_utc(double utc_unix);
// GPS − UTC at a GPS instant. The leap second itself (23:59:60 UTC) still takes the count before
// it, so it reads as the first second of the next day, as the date readers take a second 60.
int gps_minus_utc_at_gps(double gps_seconds);
// The GPS instant of a UTC one, and back.
double gps_from_utc(double utc_unix);
double utc_from_gps(double gps_seconds);
