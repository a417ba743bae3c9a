/*
 * Checks calendar arithmetic, text formatting and parsing, and the conversion between UTC and GPS
 * time, against fixed values and by going there and back. Days and seconds count from 1970-01-01
 * and may be negative, so failure is an empty optional and never a special number. The day
 * conversions carry the rest: date and time become Unix seconds, which the formatter writes and
 * the pattern parsers read back. The GPS tests build their boundaries with the same conversion and
 * compare them with a separate table of leap seconds.
 */
#include "dates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The Gregorian rule is carried back before year 1, with a year 0. Year 0 and -400 divide by 400
// and are leap years, -100 is not, so the remainder test must work for negative years too.
TEST(Dates, LeapYearsAndMonthLengths) {
    struct Case {
        std::int64_t year;
        bool leap;
    };
    const Case cases[] = {{1900, false}, {2000, true},  {2023, false}, {2024, true},
                          {2100, false}, {2400, true},  {0, true},     {-1, false},
                          {-4, true},    {-100, false}, {-400, true}};
    for (const auto& c : cases) EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(days_in_month(2100, 2), 28);
    EXPECT_EQ(days_in_month(2023, 4), 30);
    EXPECT_EQ(days_in_month(2023, 12), 31);
    // A month outside 1 to 12 has length 0, which no day from 1 up can fit.
    EXPECT_EQ(days_in_month(2023, 13), 0);
    EXPECT_EQ(days_in_month(2023, 0), 0);
}

// Each pair is checked in both directions. Year 0 being a leap year shows in the numbers: from
// -719528 to -719162 there are 366 days.
TEST(Dates, DaysFromCivil) {
    struct Case {
        std::int64_t y;
        int m, d;
        std::int64_t days;
    };
    const Case cases[] = {
        {1970, 1, 1, 0},     {1969, 12, 31, -1},    {2000, 2, 29, 11016},    {2000, 3, 1, 11017},
        {2021, 6, 5, 18783}, {2100, 3, 1, 47541},   {1, 1, 1, -719162},      {0, 1, 1, -719528},
        {0, 2, 29, -719469}, {-1, 12, 31, -719529}, {9999, 12, 31, 2932896},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days);
        EXPECT_EQ(civil_from_days(c.days), (CivilDate{c.y, c.m, c.d}));
    }
    // The day of the year counts from 1: 1 March 2023 is 31 + 28 + 1 = 60.
    EXPECT_EQ(day_of_year(2024, 12, 31), 366);
    EXPECT_EQ(day_of_year(2023, 3, 1), 60);
    EXPECT_EQ(day_of_year(2024, 1, 1), 1);
}

TEST(Dates, CivilRoundTripOverFarYears) {
    // Every day of a few 400-year cycles, then samples across the handled range: consecutive
    // days are consecutive dates, and a 400-year shift is 146097 days.
    CivilDate prev = civil_from_days(-150000);
    // Some 300,000 days on both sides of 1970 are walked one by one, with prev holding the day
    // before. The asserts stop at the first bad day, as one mistake would otherwise repeat many
    // thousand times.
    for (std::int64_t z = -149999; z <= 150000; ++z) {
        CivilDate d = civil_from_days(z);
        ASSERT_TRUE(is_valid_date(d.year, d.month, d.day)) << z;
        ASSERT_EQ(days_from_civil(d.year, d.month, d.day), z);
        // A step must either add a day within the month or land on the first of the next month,
        // across the year's end if need be. A skipped or repeated date satisfies neither.
        bool next_day = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
        bool next_month = d.day == 1 && ((d.year == prev.year && d.month == prev.month + 1) ||
                                         (d.year == prev.year + 1 && d.month == 1));
        ASSERT_TRUE(next_day || next_month) << z;
        prev = d;
    }
    // The condition keeps the shifted year in range as well. The step is no multiple of 400, so
    // the samples fall on different years of the cycle; 146097 is 400 × 365 plus 97 leap days.
    for (std::int64_t y = kMinYear; y + 400 <= kMaxYear; y += 9973) {
        EXPECT_EQ(days_from_civil(y + 400, 3, 1) - days_from_civil(y, 3, 1), 146097) << y;
        EXPECT_EQ(civil_from_days(days_from_civil(y, 7, 15)), (CivilDate{y, 7, 15}));
    }
}

// Without a time the result is midnight. A result of -1 is a real instant, one second before the
// epoch, so callers must test the optional and not the number. Second 60 is refused here, though
// the text parsers below accept it.
TEST(Dates, UnixFromCivilValidates) {
    EXPECT_EQ(unix_from_civil(2024, 6, 17, 8, 30, 45), 1718613045);
    EXPECT_EQ(unix_from_civil(1969, 12, 31, 23, 59, 59), -1);
    EXPECT_EQ(unix_from_civil(2024, 2, 29, 23, 59, 59), 1709251199);
    EXPECT_EQ(unix_from_civil(1970, 1, 1), 0);
    EXPECT_FALSE(unix_from_civil(2023, 2, 29));
    EXPECT_FALSE(unix_from_civil(2100, 2, 29));
    EXPECT_FALSE(unix_from_civil(2023, 4, 31));
    EXPECT_FALSE(unix_from_civil(2023, 0, 1));
    EXPECT_FALSE(unix_from_civil(2023, 1, 0));
    EXPECT_FALSE(unix_from_civil(2023, 1, 1, 24, 0, 0));
    EXPECT_FALSE(unix_from_civil(2023, 1, 1, 0, 60, 0));
    EXPECT_FALSE(unix_from_civil(2023, 1, 1, 0, 0, 60));
    EXPECT_FALSE(unix_from_civil(2023, 1, 1, -1, 0, 0));
    EXPECT_FALSE(unix_from_civil(kMaxYear + 1, 1, 1));
    // Division that truncates would put -1 on day 0 with a negative time. The day has to be
    // rounded down: day -1, second 86399.
    auto dt = civil_from_unix(-1);
    ASSERT_TRUE(dt);
    EXPECT_EQ(*dt, (CivilDateTime{1969, 12, 31, 23, 59, 59}));
}

TEST(Dates, FormatUtc) {
    struct Case {
        std::int64_t t;
        const char* pattern;
        std::optional<std::string> expected;
    };
    // The first and last second of the handled range; one second beyond either gives no text. The
    // limits of the 64-bit type are tried too, where careless arithmetic would overflow.
    const std::int64_t max_t = *unix_from_civil(kMaxYear, 12, 31, 23, 59, 59);
    const std::int64_t min_t = *unix_from_civil(kMinYear, 1, 1);
    // Years 0 to 9999 are written with four digits and no sign, later ones with a plus, earlier
    // ones with a minus and at least four digits. In the "-0041" case, 40 × 365 days are taken
    // from the start of year -1; the ten leap days on the way leave it on 11 January of year -41.
    const Case cases[] = {
        {0, "%Y-%m-%d %H:%M:%S", "1970-01-01 00:00:00"},
        {-1, "%Y-%m-%d %H:%M:%S", "1969-12-31 23:59:59"},
        {86400, "%Y-%m-%d %H:%M UTC", "1970-01-02 00:00 UTC"},
        {-60, "%Y-%m-%d %H:%M UTC", "1969-12-31 23:59 UTC"},
        {951782400, "%Y-%m-%d", "2000-02-29"},
        {4107542400, "%Y-%m-%d %H:%M:%S UTC", "2100-03-01 00:00:00 UTC"},
        {1718613045, "%Y/%m/%d %H:%M:%S", "2024/06/17 08:30:45"},
        {1718613045, "%H:%M:%S", "08:30:45"},
        {1718613045, "%d/%m/%Y 100%%", "17/06/2024 100%"},
        {253402300799, "%Y-%m-%d %H:%M:%S", "9999-12-31 23:59:59"},
        {253402300800, "%Y-%m-%d", "+10000-01-01"},
        {-62167219200, "%Y-%m-%d", "0000-01-01"},
        {-62167219201, "%Y-%m-%d %H:%M:%S", "-0001-12-31 23:59:59"},
        {-62198755200 - 86400 * 365 * 40, "%Y", "-0041"},
        {max_t, "%Y-%m-%d %H:%M:%S", "+262143-12-31 23:59:59"},
        {min_t, "%Y-%m-%d", "-262144-01-01"},
        {max_t + 1, "%Y", std::nullopt},
        {min_t - 1, "%Y", std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), "%Y", std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), "%Y", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(format_utc(c.t, c.pattern), c.expected);
    }
}

TEST(Dates, FormatUtcOfSecondsAsFloatTruncatesTowardZero) {
    EXPECT_EQ(format_utc(1718613045.7, "%H:%M:%S"), "08:30:45");
    // Half a second before the epoch becomes second 0, where rounding down would give 23:59:59 of
    // the day before. Integer seconds have no such step.
    EXPECT_EQ(format_utc(-0.5, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
    EXPECT_EQ(format_utc(-1.5, "%Y-%m-%d %H:%M:%S"), "1969-12-31 23:59:59");
    // These have no 64-bit integer value, so they must be refused before the conversion, which C++
    // leaves undefined for them.
    EXPECT_FALSE(format_utc(std::nan(""), "%Y"));
    EXPECT_FALSE(format_utc(std::numeric_limits<double>::infinity(), "%Y"));
    EXPECT_FALSE(format_utc(1e300, "%Y"));
}

TEST(Dates, ParsePatterns) {
    struct Case {
        const char* text;
        const char* pattern;
        std::optional<std::int64_t> days;  // parse_date
    };
    // Day and month take one or two digits, and the whole text must be used up: in "2024-01-010"
    // the last digit is left over. A year of more than four digits needs a sign, so "+10000" is
    // read and "10000" is not, matching what the formatter writes.
    const Case date_cases[] = {
        {"2000-02-29", "%Y-%m-%d", 11016},
        {"2100-03-01", "%Y-%m-%d", 47541},
        {"1969-12-31", "%Y-%m-%d", -1},
        {"05/06/2021", "%d/%m/%Y", 18783},
        {"5/6/2021", "%d/%m/%Y", 18783},
        {"12/25/2021", "%d/%m/%Y", std::nullopt},
        {"12/25/2021", "%m/%d/%Y", 18986},
        {"+10000-01-01", "%Y-%m-%d", days_from_civil(10000, 1, 1)},
        {"-0001-12-31", "%Y-%m-%d", -719529},
        {"1900-02-29", "%Y-%m-%d", std::nullopt},
        {"2100-02-29", "%Y-%m-%d", std::nullopt},
        {"2024-13-01", "%Y-%m-%d", std::nullopt},
        {"2024-00-10", "%Y-%m-%d", std::nullopt},
        {"2024-01-32", "%Y-%m-%d", std::nullopt},
        {"2024-01-010", "%Y-%m-%d", std::nullopt},
        {"10000-01-01", "%Y-%m-%d", std::nullopt},
        {"2024-06-17x", "%Y-%m-%d", std::nullopt},
        {"2024/06/17", "%Y-%m-%d", std::nullopt},
        {"2024-06", "%Y-%m-%d", std::nullopt},
        {"", "%Y-%m-%d", std::nullopt},
        {"08:30", "%H:%M", std::nullopt},  // no date
    };
    for (const auto& c : date_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_date(c.text, c.pattern), c.days);
    }

    struct TimeCase {
        const char* text;
        const char* pattern;
        std::optional<std::int64_t> seconds;
    };
    // Seconds since midnight: 08:30:45 is 28800 + 1800 + 45 = 30645. Seconds may be missing from
    // the pattern and count as 0, but hours and minutes are required. Second 60 is taken as 59, so
    // the result stays within the day; 61 is refused.
    const TimeCase time_cases[] = {
        {"08:30:45", "%H:%M:%S", 30645},
        {"8:05:07", "%H:%M:%S", 29107},
        {"08:30", "%H:%M", 30600},
        {"23:59:60", "%H:%M:%S", 86399},
        {"00:00:00", "%H:%M:%S", 0},
        {"08:30", "%H:%M:%S", std::nullopt},
        {"24:00:00", "%H:%M:%S", std::nullopt},
        {"23:60:00", "%H:%M:%S", std::nullopt},
        {"23:59:61", "%H:%M:%S", std::nullopt},
        {"08:30:45 ", "%H:%M:%S", std::nullopt},
        {"08", "%H", std::nullopt},  // minutes are needed
    };
    for (const auto& c : time_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_time_of_day(c.text, c.pattern), c.seconds);
    }

    // Unlike the two parsers above, this one needs both a date and a time of day; a date alone
    // gives nothing.
    EXPECT_EQ(parse_utc("2024-06-17 08:30:45", "%Y-%m-%d %H:%M:%S"), 1718613045);
    EXPECT_EQ(parse_utc("1969-12-31 23:59:59", "%Y-%m-%d %H:%M:%S"), -1);
    EXPECT_EQ(parse_utc("2024/06/17 08:30", "%Y/%m/%d %H:%M"), 1718613000);
    // A blank in the pattern takes any run of white space, and numbers may follow white space.
    EXPECT_EQ(parse_utc("2024-06-17   08:30:45", "%Y-%m-%d %H:%M:%S"), 1718613045);
    // The run of white space may also be empty: the day stops after two digits, the blank matches
    // nothing, and the hour starts at once.
    EXPECT_EQ(parse_utc("2024-06-1708:30:45", "%Y-%m-%d %H:%M:%S"), 1718613045);
    EXPECT_FALSE(parse_utc("2024-06-17", "%Y-%m-%d"));
    // Text left over after the pattern is an error. A zone name is accepted only as literal text
    // in the pattern, as in the next line, and does not shift the time.
    EXPECT_FALSE(parse_utc("2024-06-17 08:30:45 UTC", "%Y-%m-%d %H:%M:%S"));
    EXPECT_EQ(parse_utc("2024-06-17 08:30:45 UTC", "%Y-%m-%d %H:%M:%S UTC"), 1718613045);
}

TEST(Dates, FormatThenParseRoundTrips) {
    // Covers roughly 1811 to 2128. The step is 90 days and 1777 seconds, so the time of day moves
    // along with the date and negative times are included.
    for (std::int64_t t = -5'000'000'000; t < 5'000'000'000; t += 7'777'777) {
        auto text = format_utc(t, "%Y-%m-%d %H:%M:%S");
        ASSERT_TRUE(text);
        EXPECT_EQ(parse_utc(*text, "%Y-%m-%d %H:%M:%S"), t) << *text;
    }
}

TEST(Dates, Rfc3339) {
    struct Case {
        const char* text;
        // Whole seconds and nanoseconds. The fraction always counts forward, so half a second
        // before the epoch is second -1 plus 500000000 ns.
        std::optional<UtcInstant> expected;
    };
    // The offset is taken off the written time: 15:03:35+02:00 and 11:33:35-01:30 are both
    // 13:03:35 UTC. An offset or Z is required, fields must have their full width, and fraction
    // digits after the ninth are dropped. Second 60 runs on into the next minute, here the first
    // second of 2017, where parse_time_of_day holds it at 59.
    const Case cases[] = {
        {"2023-09-16T13:03:35.200000+00:00", UtcInstant{1694869415, 200000000}},
        {"2023-09-16T13:03:35Z", UtcInstant{1694869415, 0}},
        {"2023-09-16 13:03:35z", UtcInstant{1694869415, 0}},
        {"2023-09-16t13:03:35Z", UtcInstant{1694869415, 0}},
        {"2023-09-16T15:03:35+02:00", UtcInstant{1694869415, 0}},
        {"2023-09-16T11:33:35-01:30", UtcInstant{1694869415, 0}},
        {"2023-09-16T13:03:35.123456789123Z", UtcInstant{1694869415, 123456789}},
        {"2023-09-16T13:03:35.5Z", UtcInstant{1694869415, 500000000}},
        {"1969-12-31T23:59:59.5Z", UtcInstant{-1, 500000000}},
        {"2016-12-31T23:59:60Z", UtcInstant{1483228800, 0}},
        {"2023-09-16T13:03:35", std::nullopt},
        {"2023-09-16T13:03:35.Z", std::nullopt},
        {"2023-9-16T13:03:35Z", std::nullopt},
        {"2023-09-16T13:03Z", std::nullopt},
        {"2023-09-16T13:03:35+0200", std::nullopt},
        {"2023-09-16T13:03:35+02", std::nullopt},
        {"2023-09-16T13:03:35+24:00", std::nullopt},
        {"2023-09-16T13:03:35+02:60", std::nullopt},
        {"2023-02-30T00:00:00Z", std::nullopt},
        {"2023-09-16T24:00:00Z", std::nullopt},
        {"2023-09-16T13:03:61Z", std::nullopt},
        {"2023-09-16X13:03:35Z", std::nullopt},
        {"2023-09-16T13:03:35Z ", std::nullopt},
        {" 2023-09-16T13:03:35Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = parse_rfc3339(c.text);
        // Stops before the values are compared when only one side has one; two empty results are a
        // pass.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
    // Before the epoch the parts are added with their signs: -1000000 + 500000 = -500000. Digits
    // below a microsecond are cut, not rounded, as the next line shows with a seventh digit of 7.
    EXPECT_EQ(parse_rfc3339("1969-12-31T23:59:59.5Z")->micros(), -500000);
    EXPECT_EQ(parse_rfc3339("2023-09-16T13:03:35.1234567Z")->micros(), 1694869415123456);
}

}  // namespace

namespace {

// TAI − UTC from the IERS Bulletin C list, from the first step after the GPS origin (when it was
// 19 s) to the last (37 s): GPS − UTC is 19 s less.
struct IersStep {
    // The new count applies from 00:00:00 UTC on the first day of this month; the leap second is
    // the last one of the month before.
    int year, month;
    int tai_minus_utc;
};
// Each row is one higher than the row before it. The test below relies on this when it expects n -
// 1 just before a step.
constexpr IersStep kIers[] = {
    {1981, 7, 20}, {1982, 7, 21}, {1983, 7, 22}, {1985, 7, 23}, {1988, 1, 24}, {1990, 1, 25},
    {1991, 1, 26}, {1992, 7, 27}, {1993, 7, 28}, {1994, 7, 29}, {1996, 1, 30}, {1997, 7, 31},
    {1999, 1, 32}, {2006, 1, 33}, {2009, 1, 34}, {2012, 7, 35}, {2015, 7, 36}, {2017, 1, 37}};

// With b the midnight after the leap second and n the new difference, the checks go through the
// seconds around b on both time scales. For 2017, n is 37 - 19 = 18.
TEST(GpsTime, EveryLeapSecondOnBothSides) {
    for (const IersStep& s : kIers) {
        SCOPED_TRACE(std::to_string(s.year) + "-" + std::to_string(s.month));
        const double b = static_cast<double>(*unix_from_civil(s.year, s.month, 1));
        const int n = s.tai_minus_utc - 19;
        // UTC: 23:59:59 the day before still has the old count, 00:00:00 the new one.
        EXPECT_EQ(gps_minus_utc(b - 1), n - 1);
        // A millisecond before midnight still belongs to the old count, so the time must not be
        // rounded before the lookup.
        EXPECT_EQ(gps_minus_utc(b - 0.001), n - 1);
        EXPECT_EQ(gps_minus_utc(b), n);
        // One second of UTC here moves GPS time by two, from b + n - 2 to b + n. The GPS second
        // between them is the leap second, which has no Unix time of its own.
        EXPECT_EQ(gps_from_utc(b - 1), b - 1 + (n - 1));
        EXPECT_EQ(gps_from_utc(b), b + n);
        // GPS: the second of 23:59:59 UTC, the leap second (23:59:60, read as the next day's
        // first second, as the date readers take a second 60), then 00:00:00 UTC.
        EXPECT_EQ(utc_from_gps(b + n - 2), b - 1);
        EXPECT_EQ(gps_minus_utc_at_gps(b + n - 1.5), n - 1);
        // Two GPS seconds give the same UTC value, so the way back is not one-to-one here: in 2017
        // both b + 17 and b + 18 give b. From there on the fraction runs normally again.
        EXPECT_EQ(utc_from_gps(b + n - 1), b);
        EXPECT_EQ(utc_from_gps(b + n), b);
        EXPECT_EQ(utc_from_gps(b + n + 0.25), b + 0.25);
        EXPECT_EQ(gps_minus_utc_at_gps(b + n), n);
    }
}

// Before the origin and at it the difference is 0, and after the last known step it stays at 18,
// even for 2100. The days just before a step must still show the old count.
TEST(GpsTime, FromTheOriginToToday) {
    struct Case {
        const char* name;
        double utc;
        int ahead;
    } cases[] = {
        {"before the GPS origin", 0.0, 0},
        {"the GPS origin", kGpsOriginUnix, 0},
        {"2010-03-05", double(*unix_from_civil(2010, 3, 5)), 15},
        {"2015-06-30 23:59:59", double(*unix_from_civil(2015, 6, 30, 23, 59, 59)), 16},
        {"2016-06-20", double(*unix_from_civil(2016, 6, 20)), 17},
        {"2016-12-31 23:59:59", double(*unix_from_civil(2016, 12, 31, 23, 59, 59)), 17},
        {"2017-01-01", double(*unix_from_civil(2017, 1, 1)), 18},
        {"2024-05-12 09:30", double(*unix_from_civil(2024, 5, 12, 9, 30)), 18},
        {"2100-01-01", double(*unix_from_civil(2100, 1, 1)), 18},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gps_minus_utc(c.utc), c.ahead);
        // NaN never equals itself, so the comparisons below would fail for it. Its count is 0, and
        // the conversion back is checked after the loop to give NaN again.
        if (std::isnan(c.utc)) continue;
        EXPECT_EQ(gps_from_utc(c.utc), c.utc + c.ahead);
        EXPECT_EQ(utc_from_gps(c.utc + c.ahead), c.utc);
    }
    EXPECT_TRUE(std::isnan(utc_from_gps(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
