// VBOX .vbo reader: logs written by a generator from a table of sections, read back; sections and
// line ends, columns and units, the time base, GPS samples, gates, the log's video and its safe
// file name, errors, text decoding, and the real 100 Hz VBOX 3i log.
#include "vorl-vbo/vbo.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/numbers.hpp"

namespace fs = std::filesystem;

namespace {

// ---- Generator ---------------------------------------------------------------------------------

// One log; a section is written only when its list is not empty (rows: [data] always).
struct VboSpec {
    std::string first_line = "File created on 03/04/2021 @ 10:00:00";
    std::vector<std::string> header;
    std::vector<std::string> units;  // "" writes an empty line
    std::vector<std::string> comments;
    std::vector<std::string> laptiming;
    std::vector<std::string> avi;
    std::string columns;  // the [column names] line; none when empty
    std::vector<std::string> rows;
    // Added after every line, empty ones included, so the same spec can be replayed with other
    // line ends without touching its content.
    std::string eol = "\r\n";
};

// Builds the text in one fixed section order, which a spec cannot change. Each section but [data]
// is closed by an empty line, so a unit list of {"V"} is written as the header, "V" and an empty
// line; the reader must not take that last line for a column without a unit.
std::string make_vbo(const VboSpec& s) {
    std::string out;
    auto line = [&](const std::string& l) { out += l + s.eol; };
    auto section = [&](const char* name, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        line(std::string("[") + name + "]");
        for (const auto& l : lines) line(l);
        line("");
    };
    line(s.first_line);
    line("");
    section("header", s.header);
    section("channel units", s.units);
    section("comments", s.comments);
    section("laptiming", s.laptiming);
    section("avi", s.avi);
    // The names are one line of text, so they go in as a one-element list and get the same header
    // and closing empty line as the other sections.
    if (!s.columns.empty()) section("column names", {s.columns});
    // Written even without rows, and last, so the rows run to the end of the text with no closing
    // empty line.
    line("[data]");
    for (const auto& r : s.rows) line(r);
    return out;
}

// Parses text that is expected to be valid. A failure is recorded with its message but does not
// stop the caller, which then gets an empty log; tests therefore check sizes with ASSERT before
// they index into columns, gates or samples. The path is only attached to the log here: no file
// has to exist under it.
VboLog parse_ok(const std::string& text, const fs::path& path = "log.vbo") {
    auto log = parse_vbo(text, path);
    EXPECT_TRUE(log) << (log ? "" : display_vbo_error(log.error()));
    // The log is moved out of the result, which is a local about to end, so large value tables are
    // not copied.
    return log ? std::move(log).value() : VboLog{};
}

// Finds a column by exact, case-sensitive name. Of duplicate names the first wins, so a later one
// has to be reached by index. The pointer refers into log.columns and lasts only as long as that
// log is alive and unchanged; an unknown name gives nullptr.
const VboColumn* column(const VboLog& log, std::string_view name) {
    for (const VboColumn& c : log.columns)
        if (c.name == name) return &c;
    return nullptr;
}

// A view of the characters as raw bytes, for the functions that decode text themselves. It owns
// nothing, so the string behind it must outlive the call that uses it.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A private folder for files, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // temporary or a literal.
        std::string tmpl = (fs::temp_directory_path() / "vbo_test_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload keeps remove_all from throwing out of the destructor; a folder
        // that cannot be removed is left behind without failing the test.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path write(const fs::path& name, std::string_view bytes) const {
        // The name may hold folders, as in "logs/sub/in0001.avi"; the missing ones are created
        // first, since opening a stream does not create them.
        const fs::path p = path / name;
        fs::create_directories(p.parent_path());
        // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end
        // of this statement, so the content is written out before the caller gets the path.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return p;
    }
};

// ---- Sections ----------------------------------------------------------------------------------

TEST(VboSections, FirstLineCommentsAndLineEnds) {
    VboSpec desc;
    // Padded with spaces on both sides: the title is trimmed, while the padded comment line below
    // must keep its spaces.
    desc.first_line = "  File created on 01/03/2016 @ 14:26  ";
    desc.comments = {"Racelogic", "  GPS Time offset by -15 seconds  "};
    desc.columns = "sats time";
    desc.rows = {"008 120000.00", "008 120000.10"};
    // The third form has a doubled carriage return. It must count as one line end: no stray
    // character may stay in a comment, and no extra row may appear between the two data rows.
    for (const char* eol : {"\r\n", "\n", "\r\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        desc.eol = eol;
        const VboLog log = parse_ok(make_vbo(desc));
        EXPECT_EQ(log.first_line, "File created on 01/03/2016 @ 14:26");
        // Comment lines are kept as written, without their line end.
        EXPECT_EQ(log.comments,
                  (std::vector<std::string>{"Racelogic", "  GPS Time offset by -15 seconds  "}));
        ASSERT_EQ(log.columns.size(), 2u);
        // Column values keep the clock as the plain number written in the log, 120000.1; its
        // conversion to seconds goes to time_of_day and time only.
        EXPECT_EQ(log.columns[1].values, (std::vector<double>{120000.0, 120000.1}));
    }
}

TEST(VboSections, HeadersAndStrayLines) {
    // A header on line 0 opens its section; text before the first header is dropped; a header
    // named twice continues its section; [DATA] is [data].
    const VboLog log = parse_ok(
        "[header]\nsats\nstray\n[comments]\nc1\n[HEADER]\ntime\n[DATA]\n5 1\n[data]\n6 2\n");
    EXPECT_EQ(log.first_line, "");
    ASSERT_EQ(log.columns.size(), 3u);  // sats, stray, time: from [header]
    EXPECT_EQ(log.columns[2].name, "time");
    EXPECT_EQ(log.comments, (std::vector<std::string>{"c1"}));
    // The row under [DATA] and the row under [data] form one table in text order. Both are one
    // token short of the three columns, which is allowed.
    EXPECT_EQ(log.columns[0].values, (std::vector<double>{5, 6}));

    const VboLog before = parse_ok("title\nignored\n[column names]\na\n[data]\n1\n");
    EXPECT_EQ(before.first_line, "title");
    ASSERT_EQ(before.columns.size(), 1u);
    EXPECT_EQ(before.columns[0].name, "a");
}

TEST(VboSections, Errors) {
    // When several things are missing, the [data] section is reported first: "no section" has
    // neither data nor names and gives NoData. Names are looked up after the whole text is read,
    // so the last case, whose [header] follows an empty [data], fails for its rows and not for its
    // names.
    struct Case {
        const char* name;
        std::string text;
        VboError::Kind kind;
    } cases[] = {
        {"empty text", "", VboError::Kind::NoData},
        {"no section", "just a line\n1 2 3\n", VboError::Kind::NoData},
        {"no data section", "[column names]\na b\n", VboError::Kind::NoData},
        {"spaces inside the brackets", "[column names]\na\n[ data ]\n1\n", VboError::Kind::NoData},
        {"no names", "[data]\n1 2\n", VboError::Kind::NoColumnNames},
        {"empty names and header", "[column names]\n\n[header]\n \n[data]\n1\n",
         VboError::Kind::NoColumnNames},
        {"no rows", "[column names]\na b\n[data]\n  \n\n", VboError::Kind::NoRows},
        {"empty data section before names", "[data]\n[header]\na\n", VboError::Kind::NoRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = parse_vbo(c.text, "x.vbo");
        ASSERT_FALSE(log);
        EXPECT_EQ(log.error().kind, c.kind);
    }
}

TEST(VboSections, ErrorTexts) {
    // The braces fill an error in the order kind, message, rows, columns. Among these cases only
    // Io shows a message it carries, and only TooLarge puts its two counts into the text.
    struct Case {
        VboError error;
        const char* text;
    } cases[] = {
        {{VboError::Kind::Io, "No such file or directory"}, "No such file or directory"},
        {{VboError::Kind::NoData}, "no [data] section: this is not a VBO log"},
        {{VboError::Kind::NoColumnNames},
         "no [column names] or [header] section to name the columns"},
        {{VboError::Kind::NoRows}, "the [data] section holds no usable rows"},
        {{VboError::Kind::TooLarge, {}, 3, 100000},
         "too many columns (100000) for the 3 rows of the [data] section"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_vbo_error(c.error), c.text);
}

TEST(VboSections, ColumnsThatNoTextCouldFillAreRefused) {
    // 200,000 column names over 2,000 one-token rows would be 400 million NaN from 1.4 MB.
    std::string text = "[column names]\n";
    // Every name is followed by a space, the last one too; that trailing space must not count as
    // one more name, as the exact column count below shows.
    for (int i = 0; i < 200000; ++i) text += "c ";
    text += "\n[data]\n";
    for (int i = 0; i < 2000; ++i) text += "1\n";
    auto log = parse_vbo(text, "x.vbo");
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error().kind, VboError::Kind::TooLarge);
    // The error carries both counts, so the message can name them although no log is returned.
    EXPECT_EQ(log.error().rows, 2000u);
    EXPECT_EQ(log.error().columns, 200000u);

    // Short rows of a normal log are fine: 60 columns, 40 values a row.
    std::string names, row;
    // Each row has 240 characters for 60 columns, so missing a third of the values is plausible
    // for its length. In the refused log a row is one digit, which could never fill 200,000
    // columns. The 20 absent values of each row here read as NaN.
    for (int i = 0; i < 60; ++i) names += "c" + std::to_string(i) + " ";
    for (int i = 0; i < 40; ++i) row += "+0.25 ";
    VboSpec desc;
    desc.columns = names;
    desc.rows.assign(5000, row);
    const VboLog short_rows = parse_ok(make_vbo(desc));
    ASSERT_EQ(short_rows.columns.size(), 60u);
    EXPECT_TRUE(std::isnan(short_rows.columns[59].values[4999]));
}

// ---- Columns and units -------------------------------------------------------------------------

TEST(VboColumns, ValuesRowsAndLongNames) {
    VboSpec desc;
    desc.header = {"satellites", "time", "  Long accel g  "};
    // A tab, a run of spaces and a single space each separate names just once, so no empty columns
    // arise.
    desc.columns = "sats\ttime   Longacc extra";
    // Row by row: one value short; two values short; an unreadable first token with two tokens too
    // many; and special forms, where -.5e1 is -5. A bad token costs only its own cell: in the
    // third row "x" becomes NaN, while 5, 6 and 7 still land in columns 1 to 3.
    desc.rows = {"+014 142620.150 -1.336037E-04", "1 2", "x 5 6 7 8 9", "nan inf -.5e1 0x10"};
    const VboLog log = parse_ok(make_vbo(desc));
    ASSERT_EQ(log.columns.size(), 4u);
    EXPECT_EQ(log.columns[2].name, "Longacc");
    EXPECT_EQ(log.columns[2].long_name, "Long accel g");
    EXPECT_EQ(log.columns[3].long_name, "extra");  // no header line of that index
    const VboColumn& sats = log.columns[0];
    const VboColumn& acc = log.columns[2];
    const VboColumn& extra = log.columns[3];
    EXPECT_EQ(sats.values[0], 14.0);
    EXPECT_DOUBLE_EQ(acc.values[0], -1.336037e-4);
    EXPECT_TRUE(std::isnan(acc.values[1]));   // short row
    EXPECT_TRUE(std::isnan(sats.values[2]));  // not a number
    EXPECT_EQ(extra.values[2], 7.0);          // tokens past the last column dropped
    EXPECT_TRUE(std::isnan(sats.values[3]));
    EXPECT_TRUE(std::isinf(log.columns[1].values[3]));
    EXPECT_EQ(acc.values[3], -5.0);
    EXPECT_TRUE(std::isnan(extra.values[3]));  // hexadecimal is not a number here
    // Whatever the number of tokens in a row, each column gets exactly one value per row, so a row
    // index is valid in every column.
    for (const VboColumn& c : log.columns) EXPECT_EQ(c.values.size(), 4u);
}

// Among the edges: 1e22 is the largest power of ten a double holds exactly and 1e23 is not exact;
// 9007199254740993 is 2^53 + 1, which falls between two doubles; 4.9e-324 rounds to the smallest
// subnormal; 2e308 is too large and 1e-400 too small for a double.
TEST(VboColumns, NumbersReadAsTheNumberParserReadsThem) {
    // Every form a log writes, and the edges of the quick path for short decimals: each value
    // must be the parser's to the bit.
    const std::vector<std::string> tokens = {"+3141.68909246",
                                             "-0099.51333610",
                                             "000.015",
                                             "-1.336037E-04",
                                             "+1.210000E+01",
                                             "142620.150",
                                             "+00317",
                                             "-0",
                                             "-0.0",
                                             ".5",
                                             "5.",
                                             "1e22",
                                             "1e23",
                                             "1e-22",
                                             "1e-23",
                                             "123456789012345",
                                             "1234567890123456",
                                             "0.000000000000000000001234",
                                             "9007199254740993",
                                             "1.7976931348623157e308",
                                             "2e308",
                                             "4.9e-324",
                                             "1e-400",
                                             "1e99999",
                                             "-inf",
                                             "+NaN",
                                             "Infinity",
                                             "nan(1)",
                                             "1e",
                                             "1e-",
                                             "1e+x",
                                             "+-1",
                                             "++1",
                                             "0x10",
                                             ".",
                                             "-",
                                             "1,5",
                                             "12.5.1",
                                             "0e500",
                                             "3.14159265358979",
                                             "2.718281828459045",
                                             "0.1",
                                             "0.30000000000000004"};
    // All tokens share one row, each in a column of its own. A malformed token such as "nan(1)" or
    // "12.5.1" must be consumed whole, because splitting it would shift every value after it.
    std::string row;
    for (const auto& t : tokens) row += t + " ";
    std::string names;
    for (std::size_t i = 0; i < tokens.size(); ++i) names += "c" + std::to_string(i) + " ";
    VboSpec desc;
    desc.columns = names;
    desc.rows = {row};
    const VboLog log = parse_ok(make_vbo(desc));
    ASSERT_EQ(log.columns.size(), tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(tokens[i]);
        const double got = log.columns[i].values[0];
        const auto want = parse_f64(tokens[i]);
        // A token the parser refuses and a token it reads as NaN look the same in a column. NaN
        // bit patterns are not compared, since several of them mean NaN.
        if (!want || std::isnan(*want)) {
            EXPECT_TRUE(std::isnan(got));
            continue;
        }
        // Comparing bits instead of values also checks the sign of zero: "-0" must give negative
        // zero, which == would accept as 0. It equally catches an error in the last place.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(*want));
    }
}

TEST(VboColumns, LargeLogReadInParts) {
    // Enough rows for the [data] section to be read by several workers: every row must land
    // in its own place.
    constexpr int kRows = 100000;
    VboSpec desc;
    desc.columns = "index twice";
    desc.rows.reserve(kRows);
    // Row k holds k and 2k, so each value tells which row it came from. Rows 5, 1002, 1999 and so
    // on hold only the index: their NaN must stay in that row and not pull up the value of the
    // next one.
    for (int k = 0; k < kRows; ++k)
        desc.rows.push_back(k % 997 == 5 ? std::to_string(k)
                                         : std::to_string(k) + " " + std::to_string(2 * k));
    const VboLog log = parse_ok(make_vbo(desc));
    ASSERT_EQ(log.time.size(), static_cast<std::size_t>(kRows));
    // Every value is a whole number far below 2^53, so exact comparison is right. ASSERT stops at
    // the first wrong row, where a shifted part would otherwise print thousands of failures.
    for (int k = 0; k < kRows; ++k) {
        ASSERT_EQ(log.columns[0].values[k], k);
        if (k % 997 == 5)
            ASSERT_TRUE(std::isnan(log.columns[1].values[k])) << k;
        else
            ASSERT_EQ(log.columns[1].values[k], 2 * k) << k;
    }
}

TEST(VboColumns, NonBreakingSpaceSeparatesTokens) {
    // U+00A0 stands between the names and U+3000, the ideographic space, between the values. The
    // literals are split because a hex escape takes in every hex digit after it, and both "b" and
    // "2" are hex digits.
    const VboLog log = parse_ok(
        "[column names]\na\xC2\xA0"
        "b\n[data]\n1\xE3\x80\x80"
        "2\n");
    ASSERT_EQ(log.columns.size(), 2u);
    EXPECT_EQ(log.columns[1].name, "b");
    EXPECT_EQ(log.columns[1].values[0], 2.0);
}

TEST(VboColumns, Units) {
    // Unit lines are matched to columns from the end. In the last case the trailing empty lines
    // drop off, leaving three units for five columns: temp, qf and rate take them, and heading and
    // x use the built-in lookup. A written unit replaces a built-in one ("kph" over "km/h"),
    // except for avitime, which stays in ms. With more lines than columns, the surplus at the end
    // is ignored.
    struct Case {
        const char* name;
        std::string columns;
        std::vector<std::string> units;
        std::vector<std::string> expected;
    } cases[] = {
        {"no unit section",
         "lat LONG Heading time tsample sampleperiod height velocity vert-vel "
         "AVITIME other",
         {},
         {"°", "°", "°", "s", "s", "s", "m", "km/h", "m/s", "ms", ""}},
        {"one line per column",
         "time velocity avitime x",
         {" sec ", "kph", "s", "V"},
         {"sec", "kph", "ms", "V"}},
        {"more lines than columns", "a b", {"x", "y", "z"}, {"x", "y"}},
        // Two columns, one unit line: the first keeps its built-in unit.
        {"fewer lines: the last columns take them", "velocity b", {"bar"}, {"km/h", "bar"}},
        {"avitime keeps ms", "height avitime", {"volts"}, {"m", "ms"}},
        // An empty line is the place of a column without a unit; the empty lines after the last
        // unit only separate the sections.
        {"empty lines hold places",
         "heading x temp qf rate",
         {"°C", "", "°/s", "", ""},
         {"°", "", "°C", "", "°/s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VboSpec desc;
        desc.columns = c.columns;
        desc.units = c.units;
        // One value is enough: a log without rows is an error, and units do not depend on the
        // values.
        desc.rows = {"1"};
        const VboLog log = parse_ok(make_vbo(desc));
        std::vector<std::string> units;
        for (const VboColumn& col : log.columns) units.push_back(col.unit);
        EXPECT_EQ(units, c.expected);
    }
}

TEST(VboColumns, UnitsSectionNamedTwice) {
    // The empty line before the second part of the section only separates sections.
    const VboLog log = parse_ok(
        "[channel units]\nV\n\n\n[comments]\nc\n[channel units]\n\nbar\n\n"
        "[column names]\na b c d\n[data]\n1\n");
    std::vector<std::string> units;
    for (const VboColumn& c : log.columns) units.push_back(c.unit);
    // Three empty lines stand between V and bar inside the two parts of the section, yet just one
    // holds a column's place. The list is V, empty, bar, and from the end it fills b, c and d.
    EXPECT_EQ(units, (std::vector<std::string>{"", "V", "", "bar"}));
}

TEST(VboColumns, UnitForColumn) {
    EXPECT_EQ(vbo_unit_for_column("VERT-VEL"), "m/s");
    EXPECT_EQ(vbo_unit_for_column("Lat"), "°");
    // Case is ignored but the whole name must match. The GPS columns accept "latitude" as well as
    // "lat"; the unit lookup does not.
    EXPECT_EQ(vbo_unit_for_column("latitude"), "");
    EXPECT_EQ(vbo_unit_for_column("SamplePeriod"), "s");
}

// ---- Time base ---------------------------------------------------------------------------------

TEST(VboTime, ClockColumn) {
    struct Case {
        const char* name;
        std::vector<std::string> times;
        // Seconds from the midnight before the first row, built from the hhmmss digits: 142620.15
        // is 14*3600 + 26*60 + 20.15 = 51980.15. It keeps growing past 86400 after midnight, so
        // 000000.50 becomes 86400.5. A small step back is kept as it is and not taken for a new
        // day.
        std::vector<double> time_of_day;
    } cases[] = {
        {"hhmmss.ss", {"142620.15", "142620.25", "150000"}, {51980.15, 51980.25, 54000.0}},
        // Half a second before midnight, then half a second after it.
        {"midnight", {"235959.50", "000000.50", "000001.00"}, {86399.5, 86400.5, 86401.0}},
        // A clock that goes back by less than a second stays on its day.
        {"small step back", {"120000.00", "115959.20", "120001"}, {43200.0, 43199.2, 43201.0}},
        // An unreadable clock is NaN and leaves the previous value for the midnight test.
        {"unreadable clock", {"235959", "x", "000000.2"}, {86399.0, NAN, 86400.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VboSpec desc;
        desc.columns = "Time";
        desc.rows = c.times;
        const VboLog log = parse_ok(make_vbo(desc));
        ASSERT_EQ(log.time_of_day.size(), c.time_of_day.size());
        for (std::size_t i = 0; i < c.time_of_day.size(); ++i) {
            if (std::isnan(c.time_of_day[i])) {
                EXPECT_TRUE(std::isnan(log.time_of_day[i])) << i;
                EXPECT_TRUE(std::isnan(log.time[i])) << i;
                continue;
            }
            EXPECT_NEAR(log.time_of_day[i], c.time_of_day[i], 1e-9) << i;
            // Log time is the clock minus the first row's clock. The midnight case gives 0, 1 and
            // 1.5, and the small step back gives -0.8, so log time can be negative and need not
            // rise from row to row.
            EXPECT_NEAR(log.time[i], c.time_of_day[i] - c.time_of_day[0], 1e-9) << i;
        }
    }
}

TEST(VboTime, FirstClockUnreadableMakesEveryTimeNaN) {
    VboSpec desc;
    desc.columns = "time";
    // The first clock is the origin of log time, and NaN minus anything is NaN, so one bad first
    // row spoils the whole time column. time_of_day needs no origin and stays usable for the later
    // rows.
    desc.rows = {"-", "120000", "120001"};
    const VboLog log = parse_ok(make_vbo(desc));
    for (double t : log.time) EXPECT_TRUE(std::isnan(t));
    EXPECT_EQ(log.time_of_day[2], 43201.0);
}

TEST(VboTime, SamplePeriod) {
    struct Case {
        const char* name;
        std::string columns;
        std::string first_row;
        // Seconds between rows when there is no time column. It comes from the tsample value of
        // the first row, and is 0.1 when that value is zero, unreadable or absent.
        double step;
    } cases[] = {
        {"tsample 0.05", "a TSAMPLE", "1 0.05", 0.05},
        {"tsample 0", "a tsample", "1 0", 0.1},
        {"tsample not a number", "a tsample", "1 -", 0.1},
        {"no tsample", "a b", "1 2", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VboSpec desc;
        desc.columns = c.columns;
        // The later rows say 9 in the second column; the even steps below show that they do not
        // change the period.
        desc.rows = {c.first_row, "1 9", "1 9"};
        const VboLog log = parse_ok(make_vbo(desc));
        ASSERT_EQ(log.time.size(), 3u);
        EXPECT_EQ(log.time[0], 0.0);
        EXPECT_DOUBLE_EQ(log.time[1], c.step);
        EXPECT_DOUBLE_EQ(log.time[2], 2 * c.step);
        // Without a clock there is no time of day to give, so both series are the same and start
        // at 0.
        EXPECT_EQ(log.time_of_day, log.time);
    }
}

// ---- GPS ---------------------------------------------------------------------------------------

TEST(VboGps, SamplesFromColumns) {
    VboSpec desc;
    desc.columns = "sats time lat long velocity height vert-vel";
    // Position is in minutes, so 2911.23 / 60 = 48.5205 degrees. Longitude also changes sign,
    // since the log counts west as positive: -137.8 becomes +2.2967 degrees east. Speed goes from
    // km/h to m/s, so 36 gives 10, and the vertical 3 m/s makes the 3D speed sqrt(109).
    desc.rows = {"004 100000.00 +2911.23 -137.8 036.000 +100.5 +3.0",
                 "003 100000.10 +2911.23 +137.8 x - y", "- 100000.20 1 2 3"};
    const VboLog log = parse_ok(make_vbo(desc));
    ASSERT_EQ(log.gps.size(), 3u);
    const GpsSample& g = log.gps[0];
    EXPECT_FALSE(g.utc);
    EXPECT_EQ(g.time, 0.0);
    EXPECT_NEAR(g.latitude, 48.5205, 1e-12);
    EXPECT_NEAR(g.longitude, 2.2966666666666669, 1e-12);  // minutes, west positive
    EXPECT_EQ(g.altitude, 100.5);
    EXPECT_DOUBLE_EQ(g.speed_2d, 10.0);
    EXPECT_DOUBLE_EQ(g.speed_3d, std::sqrt(100.0 + 9.0));
    EXPECT_EQ(g.dop, 0.0);
    EXPECT_EQ(g.fix, 3);  // four satellites
    const GpsSample& h = log.gps[1];
    EXPECT_NEAR(h.time, 0.1, 1e-9);
    EXPECT_NEAR(h.longitude, -2.2966666666666669, 1e-12);
    EXPECT_EQ(h.fix, 0);         // three satellites
    EXPECT_EQ(h.speed_2d, 0.0);  // unreadable speed
    EXPECT_EQ(h.speed_3d, 0.0);  // unreadable vertical speed counts 0
    // Unreadable fields have different defaults: speeds become 0, but altitude becomes NaN,
    // because 0 m would be a believable height.
    EXPECT_TRUE(std::isnan(h.altitude));
    EXPECT_EQ(log.gps[2].fix, 0);  // unreadable satellite count
}

TEST(VboGps, LongNamesAndMissingColumns) {
    const VboLog log =
        parse_ok("[column names]\nsatellites latitude longitude\n[data]\n9 60 -60\n");
    ASSERT_EQ(log.gps.size(), 1u);
    // Sixty minutes make one degree, and -60 west-positive minutes make +1 degree east.
    EXPECT_EQ(log.gps[0].latitude, 1.0);
    EXPECT_EQ(log.gps[0].longitude, 1.0);
    EXPECT_EQ(log.gps[0].fix, 3);
    EXPECT_EQ(log.gps[0].speed_2d, 0.0);  // no velocity column
    EXPECT_TRUE(std::isnan(log.gps[0].altitude));

    // Without a satellite column the fix is 0, the same as for an unreadable count; the position
    // itself is still given.
    const VboLog no_sats = parse_ok("[column names]\nlat long\n[data]\n60 60\n");
    EXPECT_EQ(no_sats.gps[0].fix, 0);
    const VboLog no_lng = parse_ok("[column names]\nlat velocity\n[data]\n60 60\n");
    // A position needs both columns. With one missing there are no samples at all, so gps can be
    // shorter than time and must be checked before it is indexed by row.
    EXPECT_TRUE(no_lng.gps.empty());
}

// ---- Gates -------------------------------------------------------------------------------------

TEST(VboGates, LapTimingLines) {
    VboSpec desc;
    // A line is a kind, then numbers in the order longitude, latitude, longitude, latitude, in
    // minutes with west positive, then an optional name after the sign. Gate ends are stored the
    // other way round, latitude first, in degrees with east positive.
    desc.laptiming = {
        "Start   +00137.80000 +02911.23000 -00137.80000 +02911.29000 \xC2\xAC Start / Finish",
        "Split +60 +120 +0 x +180",  // a non-numeric token is skipped
        "Split +1 +2 +3",            // three numbers: left out
        "\xC2\xAC only a name",
        "Finish 1 2 3 4 \xC2\xAC   ",  // an empty name after the sign: the kind names it
    };
    desc.columns = "a";
    desc.rows = {"1"};
    const VboLog log = parse_ok(make_vbo(desc));
    // Five lines give three gates: the one with three numbers and the one with only a name are
    // dropped without an error, so gate indices do not follow line numbers.
    ASSERT_EQ(log.gates.size(), 3u);
    EXPECT_EQ(log.gates[0].name, "Start / Finish");
    EXPECT_NEAR(log.gates[0].a[0], 48.5205, 1e-12);
    EXPECT_NEAR(log.gates[0].a[1], -2.2966666666666669, 1e-12);
    EXPECT_NEAR(log.gates[0].b[0], 48.5215, 1e-12);
    EXPECT_NEAR(log.gates[0].b[1], 2.2966666666666669, 1e-12);
    EXPECT_EQ(log.gates[1].name, "Split");
    // The numbers left after skipping "x" are 60, 120, 0 and 180. The first pair gives latitude
    // 120 / 60 = 2 and longitude -60 / 60 = -1, the second pair latitude 3 and longitude 0.
    EXPECT_EQ(log.gates[1].a, (std::array<double, 2>{2.0, -1.0}));
    EXPECT_EQ(log.gates[1].b, (std::array<double, 2>{3.0, 0.0}));
    EXPECT_EQ(log.gates[2].name, "Finish");
}

TEST(VboGates, NotSignWrittenByTheLoggerCodePage) {
    // The logger's software writes "¬" as the single byte 0xAC.
    const std::string text =
        "[laptiming]\nStart 1 2 3 4 \xAC Start / Finish\n[column names]\na\n[data]\n1\n";
    // This entry point decodes the bytes before parsing. A lone 0xAC is not valid UTF-8, so it is
    // read by the code page and becomes the same sign that the UTF-8 logs of the test above
    // contain.
    auto log = parse_vbo_bytes(bytes_of(text), "x.vbo");
    ASSERT_TRUE(log);
    ASSERT_EQ(log->gates.size(), 1u);
    EXPECT_EQ(log->gates[0].name, "Start / Finish");
}

// ---- Video of the log --------------------------------------------------------------------------

VboSpec avi_spec(std::vector<std::string> avi, std::vector<std::string> rows,
                 std::string columns = "time avitime avifileindex") {
    // Only the parts a video test varies are set. The rows must follow the order of the columns
    // argument; with its default that is clock, video time in ms, file index.
    VboSpec desc;
    desc.avi = std::move(avi);
    desc.columns = std::move(columns);
    desc.rows = std::move(rows);
    return desc;
}

TEST(VboVideo, FileNameAndOffset) {
    TempDir dir;
    dir.write("VBOX0002.mp4", "x");
    dir.write("VBOX12345.mp4", "x");
    dir.write("VBOX0001.avi", "x");
    const fs::path log_path = dir.path / "run.vbo";

    const VboLog log =
        parse_ok(make_vbo(avi_spec({" VBOX ", " .mp4 "},
                                   {"100000.00 - 2", "100000.10 1600 2.9", "100000.20 1700 3"})),
                 log_path);
    ASSERT_TRUE(log.avi);
    EXPECT_EQ(log.avi->prefix, "VBOX");
    EXPECT_EQ(log.avi->extension, "mp4");
    // An index is cut to a whole number, so 2.9 is still file 2. The path below uses 2 although
    // the last row has moved on to file 3, and pads it to four digits.
    EXPECT_EQ(log.avi->file_index, (std::vector<std::uint32_t>{2, 2, 3}));
    EXPECT_EQ(vbo_video_path(log), log_path.parent_path() / "VBOX0002.mp4");
    // The first row with a video time: 1.6 s of video at 0.1 s of log.
    ASSERT_TRUE(vbo_video_offset(log));
    EXPECT_NEAR(*vbo_video_offset(log), 1.5, 1e-9);

    // Four digits are a minimum width: 12345.9 is cut to 12345 and written in full.
    const VboLog wide =
        parse_ok(make_vbo(avi_spec({"VBOX", "mp4"}, {"100000 0 12345.9"})), log_path);
    EXPECT_EQ(vbo_video_path(wide), log_path.parent_path() / "VBOX12345.mp4");

    // One [avi] line: the extension is avi; no index column: index 1.
    const VboLog single =
        parse_ok(make_vbo(avi_spec({"VBOX"}, {"100000 0"}, "time avitime")), log_path);
    EXPECT_EQ(single.avi->extension, "avi");
    EXPECT_EQ(single.avi->file_index, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(vbo_video_path(single), log_path.parent_path() / "VBOX0001.avi");
    // An offset of 0 is a real result, where video and log start together. It differs from an
    // empty optional, so callers must test for presence and not for zero.
    EXPECT_EQ(vbo_video_offset(single), 0.0);

    // How one index cell is turned into a number: negative values stop at 0, fractions are cut,
    // values too large stop at the 32-bit maximum, and an unreadable cell counts as 1, just like a
    // missing index column.
    struct Index {
        const char* value;
        std::uint32_t index;
    } indices[] = {{"-3", 0}, {"-", 1}, {"nan", 1}, {"7.99", 7}, {"1e12", 4294967295u}};
    for (const Index& i : indices) {
        SCOPED_TRACE(i.value);
        const VboLog l =
            parse_ok(make_vbo(avi_spec({"V"}, {std::string("100000 0 ") + i.value})), log_path);
        EXPECT_EQ(l.avi->file_index, (std::vector<std::uint32_t>{i.index}));
    }
}

TEST(VboVideo, AbsentVideos) {
    TempDir dir;
    fs::create_directories(dir.path / "VBOX0001.mp4");  // a folder, not a video
    const fs::path log_path = dir.path / "run.vbo";
    struct Case {
        const char* name;
        VboSpec desc;
    } cases[] = {
        {"no file", avi_spec({"GOPR", "mp4"}, {"100000 0 1"})},
        {"a folder of that name", avi_spec({"VBOX", "mp4"}, {"100000 0 1"})},
        {"no avitime column", avi_spec({"VBOX", "mp4"}, {"100000 1"}, "time avifileindex")},
        {"no [avi] section", avi_spec({}, {"100000 0 1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VboLog log = parse_ok(make_vbo(c.desc), log_path);
        EXPECT_FALSE(vbo_video_path(log));
    }
    const VboLog no_avi = parse_ok(make_vbo(avi_spec({}, {"100000 0 1"})), log_path);
    // The [avi] section alone decides whether the log has a video: the avitime and avifileindex
    // columns are present here, yet avi stays empty.
    EXPECT_FALSE(no_avi.avi);
    EXPECT_FALSE(vbo_video_offset(no_avi));
    // No row with a finite video time (or a finite log time beside it).
    const VboLog no_time = parse_ok(make_vbo(avi_spec({"V"}, {"100000 - 1", "- 5 1"})), log_path);
    EXPECT_FALSE(vbo_video_offset(no_time));
}

TEST(VboVideo, NamesThatLeaveTheFolderAreRefused) {
    // The files exist where the names point; the log must still not reach them.
    TempDir dir;
    dir.write("secret0001.avi", "x");
    dir.write("C0001.avi", "x");
    dir.write("logs/sub/in0001.avi", "x");
    // The log lies one level below the first two files, so "../secret" with index 1 names the
    // existing secret0001.avi. In that case, as in the sub-folder and absolute ones, an empty
    // result can only come from the name being refused, not from a missing file.
    const fs::path log_path = dir.path / "logs" / "run.vbo";
    struct Case {
        const char* name;
        std::vector<std::string> avi;
    } cases[] = {
        {"parent folder", {"../secret", "avi"}},
        {"backslash", {"..\\secret", "avi"}},
        {"sub-folder", {"sub/in", "avi"}},
        {"absolute", {(dir.path / "secret").string(), "avi"}},
        {"separator in the extension", {"in", "avi/../../secret0001.avi"}},
        {"drive colon", {"C:", "avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VboLog log = parse_ok(make_vbo(avi_spec(c.avi, {"100000 0 1"})), log_path);
        // Such a name is not a parse error: the log is read as usual and keeps its avi data. Only
        // the path lookup turns it down, so code that joins the prefix to a folder itself would
        // bypass this check.
        ASSERT_TRUE(log.avi);
        EXPECT_FALSE(vbo_video_path(log));
    }
    // A prefix made of dots is still a plain name in the log's folder.
    dir.write("logs/..0001.avi", "x");
    const VboLog dots = parse_ok(make_vbo(avi_spec({"..", "avi"}, {"100000 0 1"})), log_path);
    EXPECT_EQ(vbo_video_path(dots), dir.path / "logs" / "..0001.avi");
}

// ---- Files and text ----------------------------------------------------------------------------

TEST(VboFiles, ReadErrors) {
    TempDir dir;
    auto missing = read_vbo_file(dir.path / "missing.vbo");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, VboError::Kind::Io);
    EXPECT_EQ(display_vbo_error(missing.error()), "No such file or directory");
    auto folder = read_vbo_file(dir.path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, VboError::Kind::Io);
    // Opening a folder for reading can succeed on Linux and fail only at the first read, so the
    // error must be reported from there too, with the system's own text.
    EXPECT_EQ(display_vbo_error(folder.error()), "Is a directory");

    const fs::path p = dir.write("run.vbo", "x\n[column names]\na\n[data]\n1\n2\n");
    auto log = read_vbo_file(p);
    ASSERT_TRUE(log);
    // The log remembers the path it was read from; the video lookup starts from its parent folder.
    EXPECT_EQ(log->path, p);
    EXPECT_EQ(log->time.size(), 2u);
}

TEST(VboFiles, TextDecoding) {
    // The choice between UTF-8 and Windows-1252 is made for each sequence, not for the whole text:
    // in the last case C2 B0 is read as one degree sign and the lone B0 as another. In the cut
    // sequence, E2 and 82 are each read as a character of the code page. Bytes without a character
    // there become U+FFFD.
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8 as it stands",
         "\xC2\xB0"
         "C \xEF\xBF\xBD \xE2\x82\xAC",
         "°C \xEF\xBF\xBD €"},
        {"Windows-1252 degree",
         "\xB0"
         "C",
         "°C"},
        {"Windows-1252 high range", "\x80\x85\x96\x9F", "€…–Ÿ"},
        {"no character in the code page", "\x81\x8D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a cut sequence", "a\xE2\x82", "aâ‚"},
        {"UTF-8 beside a stray byte", "\xC2\xB0 \xB0", "° °"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_vbo_text(bytes_of(c.bytes)), c.text);
    }
}

// ---- The real log ------------------------------------------------------------------------------

TEST(VboFiles, RealVbox3iLog) {
    const fs::path path = OSTRALE_FIXTURES_DIR "/vbox/Example_File.VBO";
    // The log is skipped when absent, so the suite still passes without the fixture; the generated
    // logs above do not need it.
    if (!fs::exists(path)) GTEST_SKIP() << "fixture missing: " << path.string();
    auto read = read_vbo_file(path);
    ASSERT_TRUE(read) << display_vbo_error(read.error());
    const VboLog& log = *read;
    EXPECT_EQ(log.first_line, "File created on 01/03/2016 @ 14:26");
    ASSERT_GE(log.comments.size(), 2u);
    EXPECT_EQ(log.comments[0], "Racelogic");
    EXPECT_EQ(log.comments[1], "GPS Time offset by -15 seconds");
    ASSERT_EQ(log.columns.size(), 49u);
    EXPECT_EQ(log.columns[0].name, "sats");
    EXPECT_EQ(log.columns[0].long_name, "satellites");
    EXPECT_EQ(log.columns[4].long_name, "velocity kmh");
    // The duplicated name gives two columns.
    EXPECT_EQ(log.columns[43].name, "SteeringWh");
    EXPECT_EQ(log.columns[48].name, "SteeringWh");

    // Units: built-in for the first columns, then the unit lines from the end, an empty line
    // standing for a column without unit, the Windows-1252 degree sign read as such.
    struct Unit {
        const char* column;
        const char* unit;
    } units[] = {{"lat", "°"},       {"velocity", "km/h"},   {"vert-vel", "m/s"},
                 {"_vert-vel", ""},  {"Temp", "°C"},         {"PitchRate", "°/s"},
                 {"Z_Accel", "g"},   {"LongAccOG", "m/s^2"}, {"AvgWhl_V", "kph"},
                 {"Veh_VoG_QF", ""}, {"BrakePress", "Bar"},  {"RLWheelBra", "Nm"}};
    for (const Unit& u : units) {
        SCOPED_TRACE(u.column);
        // Lookup is by exact name, which keeps "vert-vel" with its built-in unit apart from
        // "_vert-vel", which has none.
        const VboColumn* c = column(log, u.column);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->unit, u.unit);
    }
    // Reached by index because column() would return the other SteeringWh, at 43. The unit is kept
    // just as the log writes it, with its unclosed bracket.
    EXPECT_EQ(log.columns[48].unit, "°_(Degree");

    // 100 Hz for 18.32 s.
    ASSERT_EQ(log.time.size(), 1833u);
    EXPECT_EQ(log.time.front(), 0.0);
    EXPECT_NEAR(log.time.back(), 18.32, 1e-6);
    EXPECT_NEAR(log.time[1], 0.01, 1e-6);
    // The first clock of the log is 14:26:19.86, given here as seconds since midnight.
    EXPECT_NEAR(log.time_of_day.front(), 14 * 3600 + 26 * 60 + 19.86, 1e-6);
    ASSERT_EQ(log.gps.size(), 1833u);
    EXPECT_NEAR(log.gps[0].latitude, 52.36148, 1e-5);
    // Negative because the place lies west of Greenwich; the log itself counts west as positive.
    EXPECT_NEAR(log.gps[0].longitude, -1.65856, 1e-5);
    EXPECT_EQ(log.gps[0].fix, 3);
    EXPECT_TRUE(log.gates.empty());
    EXPECT_FALSE(log.avi);
    // The tables must stay rectangular in a real log too, the two columns of the same name
    // included.
    for (const VboColumn& c : log.columns) ASSERT_EQ(c.values.size(), 1833u) << c.name;
}

}  // namespace
