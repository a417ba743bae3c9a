// Reading the six kinds of OpenF1 answer: what each member gives when present, absent or null,
// and the exact text of every refusal.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <type_traits>

#include "f1/f1.hpp"
#include "tests/support/f1_test_support.hpp"

using f1test::English;
using f1test::expect_texts;

namespace {

// A view of the same bytes with no copy, so the text has to outlive the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// For texts that must be read. A function that returns a value cannot use ASSERT, so a refusal is
// reported and gives an empty list; the size checks in the tests then stop them before an element
// is touched.
template <class T>
std::vector<T> rows_of(std::string_view text) {
    auto r = parse_rows<T>(bytes(text));
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<T>{};
}

// For texts that must be refused. A successful read gives "(read)", which no expected text equals,
// so it shows as a failed comparison and error() is not called on a result that has none.
template <class T>
std::string error_of(std::string_view text) {
    auto r = parse_rows<T>(bytes(text));
    return r ? std::string("(read)") : r.error();
}

TEST(F1Records, EmptyArrayIsAnEmptyList) {
    EXPECT_TRUE(rows_of<Meeting>("[]").empty());
    EXPECT_TRUE(rows_of<CarData>(" [ ] \n").empty());
    EXPECT_TRUE(rows_of<LapRow>("[]").empty());
}

// The nested object has a meeting_key of its own, holding a text: skipping an unknown member has
// to pass over its whole value, or that text would reach the key. The second record has the key
// alone, and its texts come out empty.
TEST(F1Records, MeetingsInArrayOrderUnknownMembersSkipped) {
    const auto m = rows_of<Meeting>(R"([
        {"circuit_key": 7, "meeting_key": 1219, "meeting_name": "Singapore Grand Prix",
         "circuit_short_name": "Singapore", "country_name": "Singapore",
         "date_start": "2023-09-15T09:30:00+00:00", "gmt_offset": "08:00:00",
         "nested": {"meeting_key": "ignored", "list": [1, null, {"a": []}]}},
        {"meeting_key": 1220}
    ])");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].meeting_key, 1219);
    EXPECT_EQ(m[0].meeting_name, "Singapore Grand Prix");
    EXPECT_EQ(m[0].circuit_short_name, "Singapore");
    EXPECT_EQ(m[0].country_name, "Singapore");
    EXPECT_EQ(m[0].date_start, "2023-09-15T09:30:00+00:00");
    EXPECT_EQ(m[1].meeting_key, 1220);
    EXPECT_EQ(m[1].meeting_name, "");
    EXPECT_EQ(m[1].date_start, "");
}

// A year of 0 stands for no year, and whoever reads it cannot tell null from absent.
TEST(F1Records, SessionYearAbsentOrNullIsZero) {
    const auto s = rows_of<Session>(R"([
        {"session_key": 9161, "session_name": "Race", "session_type": "Race",
         "circuit_short_name": "Singapore", "country_name": "Singapore",
         "date_start": "2023-09-17T12:00:00+00:00", "year": 2023},
        {"session_key": 9162, "year": null},
        {"session_key": 9163}
    ])");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].session_key, 9161);
    EXPECT_EQ(s[0].session_name, "Race");
    EXPECT_EQ(s[0].session_type, "Race");
    EXPECT_EQ(s[0].year, 2023);
    EXPECT_EQ(s[1].year, 0);
    EXPECT_EQ(s[2].year, 0);
    EXPECT_EQ(s[2].session_name, "");
}

TEST(F1Records, DriverTextsEmptyWhenAbsentOrNull) {
    const auto d = rows_of<Driver>(R"([
        {"driver_number": 1, "full_name": "Max VERSTAPPEN", "name_acronym": "VER",
         "team_name": "Red Bull Racing", "team_colour": "3671C6"},
        {"driver_number": 44},
        {"driver_number": 81, "full_name": null, "name_acronym": "PIA", "team_name": null,
         "team_colour": null}
    ])");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].full_name, "Max VERSTAPPEN");
    EXPECT_EQ(d[0].team_colour, "3671C6");
    EXPECT_EQ(d[1].driver_number, 44);
    EXPECT_EQ(d[1].full_name, "");
    EXPECT_EQ(d[1].name_acronym, "");
    EXPECT_EQ(d[1].team_name, "");
    EXPECT_EQ(d[1].team_colour, "");
    EXPECT_EQ(d[2].name_acronym, "PIA");
    EXPECT_EQ(d[2].team_colour, "");  // a null colour does not spoil the whole list
    EXPECT_EQ(d[2].team_name, "");
}

TEST(F1Records, CarDataNumbersAndNones) {
    const auto c = rows_of<CarData>(R"([
        {"date": "2023-09-16T13:03:35.200000+00:00", "session_key": 9161, "meeting_key": 1219,
         "driver_number": 1, "speed": 312, "throttle": 99.5, "brake": 0, "drs": 12,
         "n_gear": 8, "rpm": 11141},
        {"date": "2023-09-16T13:03:35.400000+00:00", "speed": null, "rpm": 1.05e4}
    ])");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].date, "2023-09-16T13:03:35.200000+00:00");
    // An optional equals a number only when it has a value, so the check on brake proves a real
    // zero and not a missing one.
    EXPECT_EQ(c[0].speed, 312.0);
    EXPECT_EQ(c[0].throttle, 99.5);
    EXPECT_EQ(c[0].brake, 0.0);
    EXPECT_EQ(c[0].drs, 12.0);
    EXPECT_EQ(c[0].n_gear, 8.0);
    EXPECT_EQ(c[0].rpm, 11141.0);
    EXPECT_FALSE(c[1].speed);
    EXPECT_FALSE(c[1].throttle);
    EXPECT_EQ(c[1].rpm, 10500.0);
}

TEST(F1Records, LocationAndLapRows) {
    const auto l = rows_of<LocRow>(R"([{"date": "2023-09-16T13:03:35Z", "x": -1.5, "y": 2,
                                        "z": null}])");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].x, -1.5);
    EXPECT_EQ(l[0].y, 2.0);
    EXPECT_FALSE(l[0].z);

    // A lap row has no required member, so {} is a good record. Absent and null members end up the
    // same, and the array of segments is passed over.
    const auto laps = rows_of<LapRow>(R"([{}, {"lap_number": 3, "lap_duration": 98.123,
        "date_start": "2023-09-17T12:05:00.5+00:00", "segments_sector_1": [2049, 2051]},
        {"lap_number": null, "lap_duration": null, "date_start": null}])");
    ASSERT_EQ(laps.size(), 3u);
    EXPECT_FALSE(laps[0].lap_number);
    EXPECT_FALSE(laps[0].lap_duration);
    EXPECT_FALSE(laps[0].date_start);
    EXPECT_EQ(laps[1].lap_number, 3);
    EXPECT_EQ(laps[1].lap_duration, 98.123);
    EXPECT_EQ(laps[1].date_start, "2023-09-17T12:05:00.5+00:00");
    EXPECT_FALSE(laps[2].lap_number);
    EXPECT_FALSE(laps[2].date_start);
}

// A record may also be an array, read by position: in the car row 100 is speed, null is throttle
// and 5 is brake. Optional members past its end come out as if absent, but a required first member
// has to be there, which is why [[]] is refused in ErrorTexts.
TEST(F1Records, ArrayFormInFieldOrder) {
    const auto d = rows_of<Driver>(R"([[16, "Charles LECLERC", "LEC", "Ferrari", null], [4]])");
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].driver_number, 16);
    EXPECT_EQ(d[0].name_acronym, "LEC");
    EXPECT_EQ(d[0].team_name, "Ferrari");
    EXPECT_EQ(d[0].team_colour, "");
    EXPECT_EQ(d[1].driver_number, 4);
    const auto c = rows_of<CarData>(R"([["2023-01-01T00:00:00Z", 100, null, 5]])");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].speed, 100.0);
    EXPECT_FALSE(c[0].throttle);
    EXPECT_EQ(c[0].brake, 5.0);
    EXPECT_FALSE(c[0].rpm);
}

// Every refusal, with the JSON reader's own words and where it stopped.
TEST(F1Records, ErrorTexts) {
    English en;
    using Read = std::function<std::string(std::string_view)>;
    // Binding each record type to one function type lets a single table hold the cases of all six.
    const Read meeting = error_of<Meeting>, session = error_of<Session>, driver = error_of<Driver>,
               car = error_of<CarData>, loc = error_of<LocRow>, lap = error_of<LapRow>;
    struct Case {
        const char* name;
        Read read;
        std::string_view input;
        std::string_view error;  // after "Unreadable OpenF1 response: "
    };
    // Columns count from 1 and give the place where the reader stopped. A value of the wrong kind
    // is reported at its last byte: 9223372036854775808, one more than an i64 holds, fills columns
    // 18 to 36. A missing member is known only at the closing brace, a repeated one as soon as its
    // name has been read, at column 53. An empty text stops at column 0.
    const Case cases[] = {
        {"car sample without date", car, R"([{"speed": 1}])",
         "missing field `date` at line 1 column 13"},
        {"null date", loc, R"([{"date": null}])",
         "invalid type: null, expected a string at line 1 column 14"},
        {"meeting without its key", meeting, R"([{"meeting_name": "X"}])",
         "missing field `meeting_key` at line 1 column 22"},
        {"null key", driver, R"([{"driver_number": null}])",
         "invalid type: null, expected i64 at line 1 column 23"},
        {"key with a zero fraction", meeting, R"([{"meeting_key": 1219.0}])",
         "invalid type: floating point `1219.0`, expected i64 at line 1 column 23"},
        {"key with an exponent", session, R"([{"session_key": 9e3}])",
         "invalid type: floating point `9000.0`, expected i64 at line 1 column 20"},
        {"key as text", driver, R"([{"driver_number": "1"}])",
         "invalid type: string \"1\", expected i64 at line 1 column 22"},
        {"key out of range", meeting, R"([{"meeting_key": 9223372036854775808}])",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
        {"year as a float", session, R"([{"session_key": 1, "year": 2023.5}])",
         "invalid type: floating point `2023.5`, expected i64 at line 1 column 34"},
        {"lap number as a float", lap, R"([{"lap_number": 2.0}])",
         "invalid type: floating point `2.0`, expected i64 at line 1 column 19"},
        {"text as a number", driver, R"([{"driver_number": 1, "team_colour": 3671}])",
         "invalid type: integer `3671`, expected a string at line 1 column 41"},
        {"text as a boolean", meeting, R"([{"meeting_key": 1, "country_name": true}])",
         "invalid type: boolean `true`, expected a string at line 1 column 40"},
        {"number as text", car, R"([{"date": "2023-01-01T00:00:00Z", "rpm": "11000"}])",
         "invalid type: string \"11000\", expected f64 at line 1 column 48"},
        {"duplicate member", car, R"([{"date": "2023-01-01T00:00:00Z", "speed": 1, "speed": 2}])",
         "duplicate field `speed` at line 1 column 53"},
        {"element not a record", meeting, "[5]",
         "invalid type: integer `5`, expected struct Meeting at line 1 column 2"},
        {"array form too short", car, "[[]]",
         "invalid length 0, expected struct CarData with 7 elements at line 1 column 3"},
        {"array form too long", loc, R"([["2023-01-01T00:00:00Z", 1, 2, 3, 4]])",
         "trailing characters at line 1 column 36"},
        {"answer not an array", driver, R"({"detail": "Not found"})",
         "invalid type: map, expected a sequence at line 1 column 23"},
        {"something after the array", lap, "[] []", "trailing characters at line 1 column 4"},
        {"one bad element spoils all", lap,
         R"([{"lap_number": 1}, {"lap_number": 2}, {"lap_number": "3"}])",
         "invalid type: string \"3\", expected i64 at line 1 column 57"},
        {"truncated answer", car, R"([{"date": "2023-01-01T00:0)",
         "EOF while parsing a string at line 1 column 26"},
        {"empty answer", meeting, "", "EOF while parsing a value at line 1 column 0"},
        {"not UTF-8", driver, "[{\"driver_number\": 1, \"full_name\": \"\xff\"}]",
         "invalid unicode code point at line 1 column 37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.input), "Unreadable OpenF1 response: " + std::string(c.error));
    }
}

// ---- The direct reader and the tree reader agree on everything ---------------------------------

// Doubles compared bit for bit (0.0 and -0.0 apart).
std::string bits(const std::optional<double>& d) {
    if (!d) return "none";
    char buf[40];
    // %a writes the double in hexadecimal with no digit lost, and it keeps the sign of zero, which
    // == ignores.
    std::snprintf(buf, sizeof buf, "%a", *d);
    return buf;
}
std::string dump(const std::vector<CarData>& rows) {
    std::string out;
    for (const auto& r : rows) {
        out += r.date + "|" + bits(r.speed) + "|" + bits(r.throttle) + "|" + bits(r.brake) + "|" +
               bits(r.drs) + "|" + bits(r.n_gear) + "|" + bits(r.rpm) + "\n";
    }
    return out;
}
std::string dump(const std::vector<LocRow>& rows) {
    std::string out;
    for (const auto& r : rows)
        out += r.date + "|" + bits(r.x) + "|" + bits(r.y) + "|" + bits(r.z) + "\n";
    return out;
}
// An absent date and a date with the text "none" look alike here; expect_same compares the rows
// themselves first, which keeps the two apart.
std::string dump(const std::vector<LapRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        out += (r.lap_number ? std::to_string(*r.lap_number) : "none") + "|" +
               bits(r.lap_duration) + "|" + r.date_start.value_or("none") + "\n";
    }
    return out;
}

// The readers must agree on whether the text is read, then on the error text with its line and
// column, or on the rows. The order matters because a result holds either rows or an error.
// ASSERT_EQ leaves only this function, so a disagreement on one text does not stop the others.
template <class T>
void expect_same(std::string_view text) {
    auto direct = parse_rows<T>(bytes(text));
    auto tree = parse_rows_via_tree<T>(bytes(text));
    ASSERT_EQ(direct.has_value(), tree.has_value()) << text << "\n"
                                                    << direct.error() << tree.error();
    if (!direct) {
        EXPECT_EQ(direct.error(), tree.error()) << text;
        return;
    }
    EXPECT_EQ(*direct, *tree) << text;
    // The rows are equal by now, but 0.0 and -0.0 count as equal too; the dumps tell them apart.
    // There is a dump for these three types only, and if constexpr keeps the call from being
    // compiled for the others.
    if constexpr (std::is_same_v<T, CarData> || std::is_same_v<T, LocRow> ||
                  std::is_same_v<T, LapRow>) {
        EXPECT_EQ(dump(*direct), dump(*tree)) << text;
    }
}

// Each text, every prefix of it, and copies with one byte replaced at every place.
template <class T>
void expect_same_with_damage(std::string_view text) {
    expect_same<T>(text);
    // Starts at the empty text and stops one byte short of the full one, so an answer cut at any
    // place has to give the same outcome from both readers.
    for (std::size_t n = 0; n < text.size(); ++n) expect_same<T>(text.substr(0, n));
    // Bytes that change how the text splits into tokens, a control character, a UTF-8 lead byte
    // left without its follower, and a byte that UTF-8 never uses. With 21 of them a text of 100
    // bytes gives up to 2100 damaged copies, so the length of a text sets the time of the test.
    const char replacements[] = {'"',  '\\', '0', '9', ',', ':', '}', ']',    '{',    '[',   ' ',
                                 '\n', 'x',  'n', '-', '+', '.', 'e', '\x01', '\xc3', '\xff'};
    std::string copy(text);
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const char saved = copy[i];
        for (char c : replacements) {
            if (c == saved) continue;
            copy[i] = c;
            expect_same<T>(copy);
        }
        // Put back before the next place, so that a copy has one wrong byte and no more.
        copy[i] = saved;
    }
}

TEST(F1Records, DirectReaderAgreesWithTheTree) {
    // These rows hold numbers a reader can easily get wrong: -0 and -0.0, both spellings of the
    // exponent, and 123456789012345678, which is past 2^53 and has to be rounded to fit a double.
    // The line breaks spread the text over three lines, so the line number in the error texts is
    // compared as well.
    expect_same_with_damage<CarData>(
        R"([{"meeting_key":1219,"date":"2023-09-16T13:03:35.2+00:00","rpm":11141,"speed":-0,)"
        R"("throttle":-0.0,"brake":1e2,"drs":12.5E-1,"n_gear":null},)"
        "\n {\"date\" : \"d\"\t, \"speed\":123456789012345678}\r\n]");
    expect_same_with_damage<LocRow>(R"([{"date":"2023-09-16T13:03:35Z","x":-1.5,"y":2,"z":null}])");
    expect_same_with_damage<LapRow>(
        R"([{"lap_number":3,"lap_duration":98.123,"date_start":"d"},{}])");
    // A boolean under a name that Driver does not have is skipped, while the null colour goes to a
    // member that exists.
    expect_same_with_damage<Driver>(
        R"([{"driver_number":1,"full_name":"Max","team_colour":null,"x":true}])");
    expect_same_with_damage<Session>(R"([{"session_key":9161,"year":null,"session_name":"Race"}])");
    expect_same_with_damage<Meeting>(R"([{"meeting_key":1,"meeting_name":"GP"}])");

    // Forms the direct reader leaves to the tree, and numbers at the edges.
    const std::string_view others[] = {
        R"([{"date":"caf\u00e9","speed":1}])",
        "[{\"date\":\"caf\xc3\xa9\",\"speed\":1}]",
        R"([{"date":"x","meta":{"a":[1,2]},"speed":1}])",
        R"([{"date":"x","flag":false}])",
        R"([["x",1,2,3,4,5,6]])",
        R"([{"date":"x","speed":1,"speed":2}])",
        R"([{"date":"x","session_key":1,"session_key":2}])",
        R"([{"date":"x","speed":9223372036854775807}])",
        R"([{"date":"x","speed":-9223372036854775808}])",
        R"([{"date":"x","speed":18446744073709551616}])",
        R"([{"date":"x","speed":1234567890123456789}])",
        R"([{"date":"x","speed":1e400}])",
        R"([{"date":"x","speed":1e-400}])",
        R"([{"date":"x","speed":0.1000000000000000055511151231257827}])",
        R"([{"date":"x","speed":01}])",
        R"([{"date":"x","speed":1.}])",
        R"([{"date":"x","speed":.5}])",
        R"([{"date":"x","speed":+1}])",
        R"([{"date":"x","speed":NaN}])",
        "\xef\xbb\xbf[]",
        "[]\f",
        "[],",
    };
    // Only the agreement is tested here, not what the outcome is. The list goes past the integer
    // and double ranges (2^64, 1e400, 1e-400) and has forms that JSON does not allow, such as 01,
    // .5, +1 and NaN.
    for (std::string_view t : others) expect_same<CarData>(t);
    // 9223372036854775807 is the largest i64 and has to come through whole: going by way of a
    // double would turn it into 2^63.
    expect_same<LapRow>(R"([{"lap_number":9223372036854775807},{"lap_number":-12}])");
    // Twenty-one digits fit in no 64-bit integer, so a reader that adds up digits has to notice
    // before the sum wraps.
    expect_same<LapRow>(R"([{"lap_number":123456789012345678901}])");
    expect_same<Session>(R"([{"session_key":1,"year":2023.0}])");
}

// Only the words before the reader's message are translated; the message itself is the same
// English text in both, with its line and column.
TEST(F1Records, ErrorTextInBothLanguages) {
    expect_texts([] { return error_of<CarData>(R"([{"speed": 1}])"); },
                 "Réponse OpenF1 illisible : missing field `date` at line 1 column 13",
                 "Unreadable OpenF1 response: missing field `date` at line 1 column 13");
}

}  // namespace
