// Column files into sessions: channels, units, texts, the time base and its repairs, whole-file
// imports of every dialect, the bundled sample recording, and the start date of a file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "base/i18n.hpp"
#include "formats/import_colonnes.hpp"
#include "tests/support/counting_allocator.hpp"

namespace fs = std::filesystem;

namespace {

using S = Separateur;
using D = Decimale;
using N = NatureTemps;
// Stands for an absent value in the optional fields below: no settings, no names or units line, no
// time column, no labels, no epoch, no time stamp.
constexpr auto kNone = std::nullopt;
// NaN marks a cell with no usable number. It compares unequal to itself, so the comparisons below
// test for it with isnan before they compare values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Owns one fresh directory for the length of a test: the constructor makes it and the destructor
// deletes it with its contents. Paths handed out by write() are good for as long as the object
// lives.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six X in place, so the template must be a writable string. After
        // the call the same string holds the real name.
        std::string tmpl = (fs::path(testing::TempDir()) / "seance_XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        // canonical resolves symbolic links, so path_ is an absolute path with no link in it.
        path_ = fs::canonical(tmpl);
    }
    ~TempDir() {
        // With an error_code, remove_all reports a file system failure there instead of throwing,
        // which matters in a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Writes the bytes unchanged, since binary mode leaves CR, LF and NUL alone. An existing file
    // of that name is replaced, and the loops below rely on this to reuse one name. The stream is
    // a temporary, so it is closed before the path is returned and a reader sees the full
    // contents.
    fs::path write(const std::string& name, std::string_view bytes) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Splits at LF and drops it. A final LF adds no empty line, but an LF in the middle does:
// "a\n\nb\n" gives "a", "" and "b", and "" gives no line at all. A CR would stay at the end of its
// line.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // A last line without LF ends at the end of the text. Then start becomes size + 1 and the
        // loop stops.
        if (nl == std::string_view::npos) nl = text.size();
        out.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Element-wise equality where NaN equals NaN.
void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
    // The loop indexes both vectors by want's size, so the sizes must agree first. A failed ASSERT
    // returns from this helper only, and its caller goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // EXPECT_NEAR fails when either side is NaN, so an expected NaN takes its own branch.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << got[i];
        } else {
            EXPECT_NEAR(got[i], want[i], 1e-9);
        }
    }
}

// Gives a channel without calibration a visible text, so an absent unit and an empty unit string
// do not compare equal.
std::string unit_of(const Channel& ch) { return ch.cal ? ch.cal->unit : std::string("<none>"); }

// What one channel of the result must be.
struct WantChannel {
    std::string name;
    std::string unit;  // "<none>" for no unit
    std::vector<double> values;
    // Set for a text channel only. The values are then indexes into this list, and NaN stands for
    // an empty cell.
    std::optional<std::vector<std::string>> labels;
};

// One import of a text and the whole session it must give. Channels and warnings are compared in
// order, so a case lists each warning in the order in which it is raised.
struct SessionCase {
    const char* name;
    std::string text;
    std::optional<ReglagesColonnes> settings;  // none: guessed from the lines
    std::vector<double> time;
    std::vector<WantChannel> channels;
    std::optional<double> epoch;
    std::vector<std::string> warnings;
};

// Compares a session with a case and also checks what holds for each import, whatever the case:
// channels without formula or filter, units that do not rescale, and times that never decrease.
void check(const SessionData& s, const SessionCase& c) {
    expect_values(s.time, c.time);
    // Stops here on a different count, because the loop below indexes s.channels by the expected
    // count.
    ASSERT_EQ(s.channels.size(), c.channels.size());
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        const Channel& ch = s.channels[i];
        const WantChannel& w = c.channels[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(ch.name, w.name);
        EXPECT_EQ(unit_of(ch), w.unit);
        expect_values(ch.values, w.values);
        EXPECT_EQ(ch.labels, w.labels);
        EXPECT_FALSE(ch.time);
        EXPECT_FALSE(ch.computed);
        EXPECT_FALSE(ch.formula);
        EXPECT_TRUE(ch.filter.is_none());
        // A calibration made by the import only carries the unit. Scale 1 and offset 0 leave the
        // file's numbers as they were read.
        if (ch.cal) {
            EXPECT_EQ(ch.cal->scale, 1.0);
            EXPECT_EQ(ch.cal->offset, 0.0);
        }
    }
    // Both must be present or both absent. This also guards the dereference of s.epoch_utc below.
    ASSERT_EQ(s.epoch_utc.has_value(), c.epoch.has_value());
    if (c.epoch) {
        EXPECT_NEAR(*s.epoch_utc, *c.epoch, 1e-6);
    }
    EXPECT_FALSE(s.epoch_hint_utc);
    EXPECT_EQ(s.warnings, c.warnings);
    // Equal neighbours are allowed, since two rows may carry the same time. The loop starts at 1,
    // so an empty or one-row time base passes.
    for (std::size_t i = 1; i < s.time.size(); ++i) EXPECT_LE(s.time[i - 1], s.time[i]) << i;
}

ReglagesColonnes settings(S sep, D dec, std::optional<std::size_t> names,
                          std::optional<std::size_t> units, std::size_t first,
                          std::optional<std::size_t> time, N kind) {
    return ReglagesColonnes{sep, dec, names, units, first, time, kind};
}

// Runs small texts through the import from lines and checks the whole session. A case without
// settings also exercises the guess, while one with settings pins the reading down so that only
// the parsing and the time repairs are under test.
TEST(ColumnSession, LinesToValues) {
    const std::string none = "<none>";
    // Some results need working out. Times 1.0, 1.5, 2.5, 3.0 have steps 0.5, 1 and 0.5, median
    // 0.5, so unreadable ends fall at 0.5 and 3.5. Zero is the first readable time, hence -0.5 and
    // 2.5. Labels are numbered by first appearance: on, off, on, 12 gives 0, 1, 0, 2. They keep
    // that numbering when rows are reordered, so a, b read at times 1, 0 gives values 1, 0. In the
    // months-long jump, the two early rows end one step before 12:00:00, so the epoch is
    // 1717243200 - 2.
    const SessionCase cases[] = {
        {"names, units and seconds; the time base starts at 0",
         "Time,Speed,RPM\ns,km/h,rpm\n10.0,12.5,4000\n10.5,13,4100\n11.0,13.5,4200\n",
         kNone,
         {0, 0.5, 1.0},
         {{"Speed", "km/h", {12.5, 13, 13.5}, kNone}, {"RPM", "rpm", {4000, 4100, 4200}, kNone}},
         kNone,
         {}},
        {"semicolons and decimal commas",
         "Temps;Vitesse [km/h];Régime\ns;;tr/min\n0,00;12,5;4000\n0,01;13,5;4010\n0,02;-1,5;4020\n"
         "0,03;2;4030\n",
         kNone,
         {0, 0.01, 0.02, 0.03},
         {{"Vitesse", "km/h", {12.5, 13.5, -1.5, 2}, kNone},
          {"Régime", "tr/min", {4000, 4010, 4020, 4030}, kNone}},
         kNone,
         {}},
        {"times of day crossing midnight",
         "heure,v\n23:59:59.8,1\n23:59:59.9,2\n00:00:00.0,3\n00:00:00.1,4\n",
         kNone,
         {0, 0.1, 0.2, 0.3},
         {{"v", none, {1, 2, 3, 4}, kNone}},
         kNone,
         {}},
        {"date-times after 2000 give the epoch",
         "date,v\n2024-03-09 12:30:15.5,1\n2024-03-09 12:30:16.5,2\n2024-03-09 12:30:17.5,3\n",
         kNone,
         {0, 1, 2},
         {{"v", none, {1, 2, 3}, kNone}},
         1709987415.5,
         {}},
        {"date-times before 2000 give none",
         "date,v\n1999-12-31 23:59:58,1\n1999-12-31 23:59:59,2\n2000-01-01 00:00:00,3\n",
         kNone,
         {0, 1, 2},
         {{"v", none, {1, 2, 3}, kNone}},
         kNone,
         {}},
        {"repeated names and an unnamed third column",
         "t,Speed,,Speed\n0,1,2,3\n1,4,5,6\n",
         kNone,
         {0, 1},
         {{"Speed", none, {1, 4}, kNone},
          {"col3", none, {2, 5}, kNone},
          {"Speed_2", none, {3, 6}, kNone}},
         kNone,
         {}},
        {"more texts than numbers: a text channel",
         "t,state\n0,on\n1,off\n2,on\n3,12\n4,\n",
         kNone,
         {0, 1, 2, 3, 4},
         {{"state", none, {0, 1, 0, 2, kNaN}, std::vector<std::string>{"on", "off", "12"}}},
         kNone,
         {}},
        {"more numbers than texts: texts become NaN",
         "t,v\n0,1\n1,x\n2,3\n3,4\n4,y\n5,6\n6,7\n",
         kNone,
         {0, 1, 2, 3, 4, 5, 6},
         {{"v", none, {1, kNaN, 3, 4, kNaN, 6, 7}, kNone}},
         kNone,
         {}},
        {"two unreadable times among ten are interpolated",
         "t,v\n0,0\n?,1\nbad,2\n0.3,3\n0.4,4\n0.5,5\n0.6,6\n0.7,7\n0.8,8\n0.9,9\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9},
         {{"v", none, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kNone}},
         kNone,
         {"2 temps illisibles, interpolés"}},
        {"unreadable times at both ends take the median step",
         "t,v\nx,0\n1.0,1\n1.5,2\n2.5,3\n3.0,4\ny,5\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {-0.5, 0, 0.5, 1.5, 2.0, 2.5},
         {{"v", none, {0, 1, 2, 3, 4, 5}, kNone}},
         kNone,
         {"2 temps illisibles, interpolés"}},
        {"a date-time column that is not the time column: seconds of the day",
         "n,when\n0,2024-01-01 10:00:00.25\n1,2024-01-01 10:00:01\n2,bad\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {0, 1, 2},
         {{"when", "s", {36000.25, 36001, kNaN}, kNone}},
         kNone,
         {}},
        {"longer rows are cut, shorter rows get NaN",
         "t,a,b\n0,1,2\n1,3,4,99,98\n2,5\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {0, 1, 2},
         {{"a", none, {1, 3, 5}, kNone}, {"b", none, {2, 4, kNaN}, kNone}},
         kNone,
         {}},
        {"more names than fields in the first row widen the columns",
         "t,a,b\n0,1\n1,2,3\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {0, 1},
         {{"a", none, {1, 2}, kNone}, {"b", none, {kNaN, 3}, kNone}},
         kNone,
         {}},
        {"no time column: rows are numbered; blank and empty rows skipped",
         "a;b\n1;2\n\n;\n3;4\n5;6\n",
         settings(S::PointVirgule, D::Point, 0, kNone, 1, kNone, N::Secondes),
         {0, 1, 2},
         {{"a", none, {1, 3, 5}, kNone}, {"b", none, {2, 4, 6}, kNone}},
         kNone,
         {}},
        {"milliseconds and microseconds scale to seconds",
         "ms,us\n1000,1\n1250,2\n1500,3\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Millisecondes),
         {0, 0.25, 0.5},
         {{"us", none, {1, 2, 3}, kNone}},
         kNone,
         {}},
        {"minutes",
         "m,v\n0,1\n0.5,2\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Minutes),
         {0, 30},
         {{"v", none, {1, 2}, kNone}},
         kNone,
         {}},
        {"units line in brackets, header unit first",
         "t,Speed (km/h),P\n[s],[mph],(bar)\n0,1,2\n1,3,4\n",
         kNone,
         {0, 1},
         {{"Speed", "km/h", {1, 3}, kNone}, {"P", "bar", {2, 4}, kNone}},
         kNone,
         {}},
        {"a time that goes backwards: every row kept, put in time order, warned",
         "t,v\n10,1\n11,2\n12,3\n5,4\n6,5\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {0, 1, 5, 6, 7},
         {{"v", none, {4, 5, 1, 2, 3}, kNone}},
         kNone,
         {"Temps non croissant dans le fichier (retours en arrière : 1 ; redémarrage de "
          "l'enregistreur ou changement d'heure ?) : lignes remises dans l'ordre des temps"}},
        {"equal times after going back keep their file order",
         "t,v\n2,1\n1,2\n1,3\n0,4\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {0, 1, 1, 2},
         {{"v", none, {4, 2, 3, 1}, kNone}},
         kNone,
         {"Temps non croissant dans le fichier (retours en arrière : 2 ; redémarrage de "
          "l'enregistreur ou changement d'heure ?) : lignes remises dans l'ordre des temps"}},
        {"a clock set back one hour: the epoch follows the earliest row",
         "date,v\n2024-06-01 12:00:00,1\n2024-06-01 12:00:01,2\n2024-06-01 11:00:02,3\n",
         kNone,
         {0, 3598, 3599},
         {{"v", none, {3, 1, 2}, kNone}},
         1717239602.0,
         {"Temps non croissant dans le fichier (retours en arrière : 1 ; redémarrage de "
          "l'enregistreur ou changement d'heure ?) : lignes remises dans l'ordre des temps"}},
        {"a date-time clock jumping forward by months: earlier rows moved up to it",
         "date,v\n2000-01-01 00:00:00,1\n2000-01-01 00:00:01,2\n2024-06-01 12:00:00,3\n"
         "2024-06-01 12:00:01,4\n",
         kNone,
         {0, 1, 2, 3},
         {{"v", none, {1, 2, 3, 4}, kNone}},
         1717243198.0,
         {}},
        {"a text channel follows the ordering of the rows",
         "t,s\n1,a\n0,b\n",
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes),
         {0, 1},
         {{"s", none, {1, 0}, std::vector<std::string>{"a", "b"}}},
         kNone,
         {"Temps non croissant dans le fichier (retours en arrière : 1 ; redémarrage de "
          "l'enregistreur ou changement d'heure ?) : lignes remises dans l'ordre des temps"}},
        {"names line after the first data line",
         "1,2\n3,4\nx,y\n",
         settings(S::Virgule, D::Point, 2, kNone, 0, kNone, N::Secondes),
         {0, 1, 2},
         {{"x", none, {1, 3, kNaN}, kNone}, {"y", none, {2, 4, kNaN}, kNone}},
         kNone,
         {}},
    };
    // The expected warnings are in French, which is language 0. LANG is shared by the whole
    // process, so the value found here is put back after the loop.
    const auto saved = LANG.load();
    LANG = 0;
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = lines_of(c.text);
        // Guessing and reading use the same lines, so the line indexes in the guessed settings fit
        // the text being parsed.
        const ReglagesColonnes st = c.settings ? *c.settings : guess_column_settings(lines);
        auto s = reimport_column_file(lines, st);
        ASSERT_TRUE(s) << s.error();
        // Lines in memory have no file behind them, so the source stays empty.
        EXPECT_EQ(s->source, "");
        check(*s, c);
    }
    LANG = saved;
}

// Rows after the first are read on a one-pass path when they are plain ASCII without quotes;
// these cells must read as they do through the general field splitter.
TEST(ColumnSession, QuickPathReadsCellsLikeTheGeneralPath) {
    struct Case {
        const char* row;
        ReglagesColonnes settings;
        std::optional<double> time;  // seconds on the time base (first row at 0)
        std::vector<double> values;  // the channels' values on that row
    };
    const auto comma = settings(S::Virgule, D::Point, kNone, kNone, 0, 0, N::Secondes);
    // Under a decimal comma a point is still read as a decimal mark: "2.5" gives 2.5 in one of the
    // rows below. "1,2,3" has two marks and gives NaN.
    const auto semi = settings(S::PointVirgule, D::Virgule, kNone, kNone, 0, 0, N::Secondes);
    const auto tab = settings(S::Tabulation, D::Virgule, kNone, kNone, 0, 0, N::Secondes);
    // Separator and decimal mark are the same character here. The split comes first, so "1,2,5" is
    // three cells and not 1 and 2.5.
    const auto same_mark = settings(S::Virgule, D::Virgule, kNone, kNone, 0, 0, N::Secondes);
    // The time is the last column and in milliseconds, so a row can lack its time cell while its
    // values are present.
    const auto time_last = settings(S::Virgule, D::Point, kNone, kNone, 0, 2, N::Millisecondes);
    const Case cases[] = {
        {"1,2.5,-3", comma, 1, {2.5, -3}},
        {" 1 , 2.5 ,\t-3\t", comma, 1, {2.5, -3}},
        {"1,+2,.5", comma, 1, {2, 0.5}},
        {"1,5.,-.25", comma, 1, {5, -0.25}},
        {"1,1e3,-1.5E-2", comma, 1, {1000, -0.015}},
        {"1,inf,nan", comma, 1, {std::numeric_limits<double>::infinity(), kNaN}},
        {"1,1234567890123456789,0.30000000000000004",
         comma,
         1,
         {1234567890123456789.0, 0.30000000000000004}},
        {"1,,", comma, 1, {kNaN, kNaN}},
        {"1", comma, 1, {kNaN, kNaN}},
        {"1,2", comma, 1, {2, kNaN}},
        {"1,2,3,4,5", comma, 1, {2, 3}},
        {"1,2,3,", comma, 1, {2, 3}},
        {"1,-,x", comma, 1, {kNaN, kNaN}},
        {"1,2.5.1,1,5", comma, 1, {kNaN, 1}},
        {"1,12:00:01.5,3", comma, 1, {43201.5, 3}},
        {"x,2,3", comma, 2, {2, 3}},  // unreadable time: interpolated between rows 0 and 2
        {"1;2,5;-3", semi, 1, {2.5, -3}},
        {"1;2.5;1,2,3", semi, 1, {2.5, kNaN}},
        {"1\t2,5\t3.25", tab, 1, {2.5, 3.25}},
        {"1,2,5", same_mark, 1, {2, 5}},  // the separator is never a decimal mark
        {"5,6,1000", time_last, 1, {5, 6}},
        {"5,6", time_last, 2, {5, 6}},  // no time cell: interpolated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The chain covers the three separators used in the table, with tab as the remaining case.
        const char sep = c.settings.separateur == S::Virgule        ? ','
                         : c.settings.separateur == S::PointVirgule ? ';'
                                                                    : '\t';
        const bool ms = c.settings.nature_temps == N::Millisecondes;
        // The tested row sits between a row at 0 s and a row at 4 s. The first one has three
        // fields, which fixes one time column and two channels however many fields the tested row
        // has. With a readable time the row lands on 1 s, and without one on the midpoint, 2 s.
        const std::string first = std::string("0") + sep + "0" + sep + "0";
        // In the millisecond settings the time is the third cell, so the same 4 s are written
        // there as 4000.
        const std::string last = ms ? std::string("0") + sep + "0" + sep + "4000"
                                    : std::string("4") + sep + "0" + sep + "0";
        const std::vector<std::string> lines{first, c.row, last};
        auto s = reimport_column_file(lines, c.settings);
        ASSERT_TRUE(s) << s.error();
        ASSERT_EQ(s->time.size(), 3u);
        if (c.time) {
            EXPECT_NEAR(s->time[1], *c.time, 1e-12);
        }
        // Extra fields in the tested row must not add channels: "1,2,3,4,5" still gives two.
        ASSERT_EQ(s->channels.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            SCOPED_TRACE(i);
            const double got = s->channels[i].values[1];
            if (std::isnan(c.values[i])) {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else {
                // Compared exactly: a cell such as 0.30000000000000004 must become the nearest
                // double, and a tolerance would hide a difference in the last digit.
                EXPECT_EQ(got, c.values[i]);
            }
        }
        // The same row read by the general path (a field beyond the columns that is not ASCII
        // sends the row there) gives the same cells, when the row has all its fields.
        if (split_fields(c.row, c.settings.separateur).size() >= 3) {
            // The extra field must fall beyond the three columns. After a short row such as "1,2"
            // it would land in the third one and change a cell under test.
            const std::vector<std::string> general{first, std::string(c.row) + sep + "é", last};
            auto g = reimport_column_file(general, c.settings);
            ASSERT_TRUE(g);
            // Both readings go through the same arithmetic on the same stamps, so the times must
            // be equal to the last bit.
            EXPECT_EQ(g->time, s->time);
            for (std::size_t i = 0; i < c.values.size(); ++i) {
                // a == b covers numbers and infinities, and two NaN need the second test.
                const double a = g->channels[i].values[1], b = s->channels[i].values[1];
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i;
            }
        }
    }
}

// The unreadable time lies between 0 and 2 and becomes 1, so the times are 0, 1, 2, 1 with one
// step back. Both repairs are reported, the unreadable times first. Language 1 is English.
TEST(ColumnSession, WarningsInBothLanguages) {
    const auto lines = lines_of("t,v\n0,0\nx,1\n2,2\n1,3\n");
    const auto st = settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes);
    const auto saved = LANG.load();
    LANG = 1;
    auto s = reimport_column_file(lines, st);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->warnings,
              (std::vector<std::string>{
                  "1 unreadable times, interpolated",
                  "Time goes backwards in the file (steps back: 1; logger restart or clock "
                  "change?): rows put in time order"}));
    LANG = saved;
}

// A file with headers but no usable row is an error, not an empty session. The second text has
// lines after the headers, but an empty line and cells of spaces do not count as data. The message
// follows LANG at the time of the call.
TEST(ColumnSession, NoDataRowFailsInBothLanguages) {
    const auto st = settings(S::Virgule, D::Point, 0, 1, 2, 0, N::Secondes);
    for (const char* text : {"Time,Speed\ns,km/h\n", "Time,Speed\ns,km/h\n\n , \n", ""}) {
        SCOPED_TRACE(text);
        const auto saved = LANG.load();
        LANG = 0;
        EXPECT_EQ(reimport_column_file(lines_of(text), st).error(),
                  "Aucune donnée exploitable dans le fichier.");
        LANG = 1;
        EXPECT_EQ(reimport_column_file(lines_of(text), st).error(), "No usable data in the file.");
        LANG = saved;
    }
}

// The stamps are whole microseconds, and the result is in seconds from the first stamp present,
// which is why rows before it come out negative.
TEST(BuildTimeBase, Table) {
    using T = std::vector<std::optional<std::int64_t>>;
    struct Case {
        const char* name;
        T times;
        std::vector<double> want;
    };
    // With stamps 0, 0.1, 0.2 and 1.2 s the steps are 0.1, 0.1 and 1.0. The median, 0.1, extends
    // both ends to -0.1 and 1.3, where a mean of 0.4 would let one pause stretch them. Repeated
    // stamps give steps of 0 that are left out, so 0, 0, 0, 0.5 extends by 0.5. The extreme pair
    // lies 2^64 - 1 microseconds apart, more than a signed 64-bit difference can hold.
    const Case cases[] = {
        {"empty", {}, {}},
        {"no time: row numbers", {kNone, kNone, kNone}, {0, 1, 2}},
        {"from the first present time", {5'000'000, 5'500'000, 6'000'000}, {0, 0.5, 1}},
        {"gap interpolated by position", {0, kNone, kNone, 3'000'000}, {0, 1, 2, 3}},
        {"ends extrapolated with the median step",
         {kNone, 0, 100'000, 200'000, 1'200'000, kNone},
         {-0.1, 0, 0.1, 0.2, 1.2, 1.3}},
        {"one time only: step 1 s", {kNone, 2'000'000, kNone}, {-1, 0, 1}},
        {"steps that are not positive do not count",
         {0, 0, 0, 500'000, kNone},
         {0, 0, 0, 0.5, 1.0}},
        {"extreme stamps do not overflow",
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
         {0, 18446744073709.551615}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = build_time_base(c.times);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The tolerance is 1e-9 s for small times and grows with the value beyond 1 s, since a
            // double near 1.8e13 cannot hold a billionth.
            EXPECT_NEAR(got[i], c.want[i], 1e-9 * std::max(1.0, std::fabs(c.want[i]))) << i;
        }
    }
}

// The first use of a name stays as it is and the nth gets the suffix _n, counted for each name
// separately: the third "a" becomes a_3 while the second "b" becomes b_2. The order of the
// channels does not change.
TEST(DedupeChannelNames, NumbersRepeatsFromTwo) {
    std::vector<Channel> channels(5);
    const char* names[] = {"a", "b", "a", "a", "b"};
    for (int i = 0; i < 5; ++i) channels[i].name = names[i];
    dedupe_channel_names(channels);
    std::vector<std::string> got;
    for (const auto& c : channels) got.push_back(c.name);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "a_2", "a_3", "b_2"}));
}

// ---- Whole files ---------------------------------------------------------------------------

std::string utf16(std::u16string_view text, bool big_endian) {
    // The byte-order mark comes first, FE FF for big endian and FF FE for little endian, and the
    // units follow in the same byte order.
    std::string out = big_endian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char16_t u : text) {
        // Each 16-bit unit is cut into its two bytes: é, 0x00E9, is written 00 E9 in big endian
        // and E9 00 in little endian.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Copies one char into one UTF-16 unit, which is right for ASCII only. Accented headers are
// therefore written as u"" literals and joined to the widened rows.
std::u16string widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Twenty rows of time, speed and engine speed in one dialect.
std::string dialect_rows(char sep, char mark) {
    // Row i is at i tenths of a second, with speed 100 + i + 0.5 and engine speed 4000 + i. For i
    // = 19 and a semicolon it is "1.90;119.5;4019", or "1,90;119,5;4019" with a decimal comma.
    std::string out;
    for (int i = 0; i < 20; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%d.%02d%c%d.5%c%d\r\n", i / 10, (i % 10) * 10, sep, 100 + i,
                      sep, 4000 + i);
        std::string row = buf;
        // Rows are formatted with a point and changed afterwards. Only points are replaced, so the
        // separators stay. A comma separator must go with a point, or the cells could not be told
        // apart.
        if (mark == ',') {
            for (char& ch : row) {
                if (ch == '.') ch = ',';
            }
        }
        out += row;
    }
    return out;
}

// One recording written with different separators, decimal marks, encodings and line ends must
// give the same names, units and numbers. The guessed settings are checked as well, so a wrong
// guess shows up even where it would happen to read the same values.
TEST(ImportColumnFile, EveryDialectGivesTheSameSession) {
    struct Case {
        const char* name;
        std::string bytes;
        ReglagesColonnes want;
    };
    // A hex escape takes as many hex digits as follow it. It ends after A9 here because g is not
    // one, whereas a letter from a to f would be swallowed into it.
    const std::string fr_header = "Temps;Vitesse;R\xC3\xA9gime\r\ns;km/h;tr/min\r\n";
    const Case cases[] = {
        {"comma and point", "Temps,Vitesse,Régime\r\ns,km/h,tr/min\r\n" + dialect_rows(',', '.'),
         settings(S::Virgule, D::Point, 0, 1, 2, 0, N::Secondes)},
        {"semicolon and comma", fr_header + dialect_rows(';', ','),
         settings(S::PointVirgule, D::Virgule, 0, 1, 2, 0, N::Secondes)},
        {"tab", "Temps\tVitesse\tRégime\r\ns\tkm/h\ttr/min\r\n" + dialect_rows('\t', '.'),
         settings(S::Tabulation, D::Point, 0, 1, 2, 0, N::Secondes)},
        {"Latin-1 header, semicolons",
         "Temps;Vitesse;R\xE9gime\r\ns;km/h;tr/min\r\n" + dialect_rows(';', ','),
         settings(S::PointVirgule, D::Virgule, 0, 1, 2, 0, N::Secondes)},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + fr_header + dialect_rows(';', ','),
         settings(S::PointVirgule, D::Virgule, 0, 1, 2, 0, N::Secondes)},
        {"UTF-16 LE",
         utf16(u"Temps;Vitesse;Régime\r\ns;km/h;tr/min\r\n" + widen(dialect_rows(';', ',')), false),
         settings(S::PointVirgule, D::Virgule, 0, 1, 2, 0, N::Secondes)},
        {"UTF-16 BE",
         utf16(u"Temps\tVitesse\tRégime\ns\tkm/h\ttr/min\n" + widen(dialect_rows('\t', '.')), true),
         settings(S::Tabulation, D::Point, 0, 1, 2, 0, N::Secondes)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.write("run.csv", c.bytes);
        // The guess is made from at most kGuessLines lines, and the same limit is applied here to
        // check it on its own.
        auto lines = read_text_file(p, kGuessLines);
        ASSERT_TRUE(lines);
        EXPECT_EQ(guess_column_settings(*lines), c.want);
        // Without settings the import has to find them itself, so this covers the whole way from
        // bytes to session.
        auto s = import_column_file_with(p, kNone);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->source, p.string());
        ASSERT_EQ(s->channels.size(), 2u);
        EXPECT_EQ(s->channels[0].name, "Vitesse");
        EXPECT_EQ(unit_of(s->channels[0]), "km/h");
        EXPECT_EQ(s->channels[1].name, "Régime");
        EXPECT_EQ(unit_of(s->channels[1]), "tr/min");
        ASSERT_EQ(s->time.size(), 20u);
        EXPECT_NEAR(s->time[19], 1.9, 1e-12);
        // Halves are exact in binary, so the value can be compared without a tolerance.
        EXPECT_EQ(s->channels[0].values[19], 119.5);
        EXPECT_EQ(s->channels[1].values[3], 4003.0);
        EXPECT_TRUE(s->warnings.empty());
    }
}

// With a tab separator, the comma file is one column of text. There is no names line, so the
// channel is called col1 and "a,b" is a data row like the others. An import that guessed instead
// would find other columns.
TEST(ImportColumnFile, GivenSettingsWinOverTheGuessAndErrorsPassThrough) {
    TempDir dir;
    const fs::path p = dir.write("run.txt", "a,b\n1,2\n3,4\n");
    // Read as one column per line under a tab separator.
    auto s = import_column_file_with(
        p, settings(S::Tabulation, D::Point, kNone, kNone, 0, kNone, N::Secondes));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->channels.size(), 1u);
    EXPECT_EQ(s->channels[0].name, "col1");
    EXPECT_EQ(s->channels[0].labels, (std::vector<std::string>{"a,b", "1,2", "3,4"}));

    const auto saved = LANG.load();
    // English is chosen because the error texts are compared word for word.
    LANG = 1;
    // A file that cannot be opened must come back as an error that includes the system's reason.
    EXPECT_EQ(import_column_file_with(dir.path() / "none.csv", kNone).error(),
              "Cannot open file: No such file or directory");
    // An empty file gives nothing to guess from and must still end in the ordinary no-data error.
    EXPECT_EQ(import_column_file_with(dir.write("empty.csv", ""), kNone).error(),
              "No usable data in the file.");
    LANG = saved;
}

// The same file is imported twice, before and after settings are saved for it. The saved ones are
// made wrong on purpose, so the change in the result proves that they were used and not the guess.
TEST(ImportColumnFile, UsesTheRememberedSettings) {
    TempDir dir;
    const char* old_home = getenv("HOME");
    // The value is copied before setenv runs, since changing the environment may invalidate the
    // pointer from getenv. After that old_home is only tested for null.
    const std::string saved_home = old_home ? old_home : "";
    // HOME points into the temporary directory, so whatever is kept under it starts out empty and
    // is deleted with the directory.
    setenv("HOME", dir.path().c_str(), 1);
    const fs::path p = dir.write("run.csv", "t;v\n0;1,5\n1;2,5\n2;3,5\n");
    // Nothing is remembered yet, so the settings are guessed and "1,5" reads as 1.5.
    auto guessed = import_column_file(p);
    ASSERT_TRUE(guessed);
    EXPECT_EQ(guessed->channels[0].values, (std::vector<double>{1.5, 2.5, 3.5}));
    // Remembered with a decimal point: the commas no longer read as numbers.
    ASSERT_EQ(
        save_import_memory(p, settings(S::PointVirgule, D::Point, 0, kNone, 1, 0, N::Secondes)),
        kNone);
    auto remembered = import_column_file(p);
    ASSERT_TRUE(remembered);
    // With a decimal point "1,5" is no number. All three cells are then texts, and the channel
    // turns into a text channel.
    EXPECT_EQ(remembered->channels[0].labels, (std::vector<std::string>{"1,5", "2,5", "3,5"}));
    // A HOME that was unset is removed again and not left as an empty string, which programs can
    // tell apart.
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

// The first lines of the sample recording as its generator writes them.
constexpr const char* kSampleHead =
    "Time,GPS Latitude,GPS Longitude,Speed,Engine Speed,Gear,Throttle,Brake Pressure,Lateral "
    "Acc,Longitudinal Acc\n"
    "s,deg,deg,km/h,rpm,,%,bar,g,g\n"
    "0.00,46.2030999,4.8298528,14.82,1624,1,68.1,0.0,0.019,0.090\n"
    "0.02,46.2030998,4.8298529,15.25,1645,1,75.0,0.0,0.005,0.167\n"
    "0.04,46.2031000,4.8298529,15.67,1696,1,80.8,0.0,0.004,0.232\n"
    "0.06,46.2031001,4.8298529,16.10,1723,1,84.6,0.0,0.012,0.279\n"
    "0.08,46.2031000,4.8298530,16.53,1748,1,87.6,0.0,-0.003,0.314\n";

// Checks that hold for the short head and for the full recording alike. rows is the number of data
// rows, without the names and units lines.
void check_sample(const SessionData& s, std::size_t rows) {
    ASSERT_EQ(s.time.size(), rows);
    // The file has ten columns. The time column becomes the time base and is not a channel, which
    // leaves nine.
    ASSERT_EQ(s.channels.size(), 9u);
    const char* names[] = {"GPS Latitude",   "GPS Longitude", "Speed",
                           "Engine Speed",   "Gear",          "Throttle",
                           "Brake Pressure", "Lateral Acc",   "Longitudinal Acc"};
    // Gear has an empty cell in the units line, and that must give no unit rather than an empty
    // one.
    const char* units[] = {"deg", "deg", "km/h", "rpm", "<none>", "%", "bar", "g", "g"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(s.channels[i].name, names[i]);
        EXPECT_EQ(unit_of(s.channels[i]), units[i]);
        EXPECT_FALSE(s.channels[i].labels);
        EXPECT_EQ(s.channels[i].values.size(), rows);
    }
    EXPECT_TRUE(s.warnings.empty());
    // The times are plain seconds, so nothing in the file can date the session.
    EXPECT_FALSE(s.epoch_utc);
    EXPECT_EQ(s.time[0], 0.0);
    EXPECT_NEAR(s.time[1], 0.02, 1e-12);
    // ASSERT stops at the first wrong step, which keeps a shifted recording from printing one
    // failure for each row.
    for (std::size_t i = 1; i < rows; ++i) ASSERT_NEAR(s.time[i] - s.time[i - 1], 0.02, 1e-9) << i;
}

// --- A whole file parsed in pieces ---------------------------------------------------------------

// Everything a session holds, numbers as their bits, or the error text: two imports agree when
// their descriptions are equal.
std::string describe(const Result<SessionData>& r) {
    // An error gets its own prefix, so a failed import cannot match a successful one.
    if (!r) return "error: " + r.error();
    const SessionData& s = *r;
    std::string out;
    // Printing the 64 bits tells apart numbers that a decimal text would round together, and 0.0
    // from -0.0. It also lets two NaN with the same bits compare equal, which == would not.
    auto bits = [&](std::span<const double> v) {
        for (double d : v) out += std::to_string(std::bit_cast<std::uint64_t>(d)) + " ";
        out += "\n";
    };
    out += "time ";
    bits(s.time);
    for (const Channel& c : s.channels) {
        out += c.name + " [" + (c.cal ? c.cal->unit : "-") + "] ";
        bits(c.values);
        if (c.labels) {
            for (const auto& l : *c.labels) out += l + "|";
            out += "\n";
        }
    }
    for (const auto& w : s.warnings) out += "warning " + w + "\n";
    out += "epoch " + (s.epoch_utc ? std::to_string(*s.epoch_utc) : "-") + " source " + s.source;
    return out;
}

// The import of one file read line by line, as the lines come.
Result<SessionData> line_by_line(const fs::path& path, const ReglagesColonnes& st) {
    // This is the reference for the tests below: one parser receives the lines in file order, with
    // their indexes, so nothing has to be joined.
    ColumnParse parse(st);
    auto read = for_each_text_line(path, std::nullopt, [&](std::size_t i, std::string_view line) {
        parse.parse_line(i, line);
        return true;
    });
    // A read failure is passed on with its text, so error cases can be compared through describe
    // as well.
    if (!read) return fail(read.error());
    // The parse is moved into the final step and is not used afterwards. "src" must match the
    // source given to import_column_bytes, because describe prints it.
    return finish_column_session(std::move(parse), "src");
}

// The names line sets the number of columns, and each row holds a time alone. The table wanted is
// thus far larger than the file: 2000 columns and 120 rows are 4,370 bytes of text but 240,000
// cells.
std::string many_columns_then_short_rows(int columns, int rows) {
    std::string t = "t";
    for (int c = 1; c < columns; ++c) t += ",c";
    t += '\n';
    for (int r = 0; r < rows; ++r) t += std::to_string(r) + "\n";
    return t;
}

// The settings are given in each case because the comparison is about cutting the file, not about
// guessing its layout.
struct PieceCase {
    const char* name;
    std::string text;
    ReglagesColonnes settings;
};

// Cut after every possible line end (pieces from 2 to one per byte), the file gives what reading
// it line by line gives: the same rows in the same order, texts, warnings and errors, including
// where a cut falls inside a quoted field that holds a line end, between CR and LF, or on the
// last byte.
TEST(ImportColumnBytes, AnyCutGivesTheLineByLineResult) {
    const auto comma = settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes);
    // The time cells are read as clock times or date-times. A midnight passage or a date format
    // depends on earlier rows, which makes these cases hard to cut.
    const auto clock = settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Horodatage);
    // Most cases put state that runs from row to row where a cut can break it: an open quote, the
    // label list, the last time seen, the date format. The binary text is given its length, 8,
    // because a NUL would otherwise end the string after "t,a\n".
    const std::vector<PieceCase> cases = {
        {"quoted fields, one holding a line end",
         "t,a,b\n0,\"x\ny\",1\n1,\"q,r\",2\r\n2,3,\"4\"\n3,\"open\n4,5,6\n", comma},
        {"CRLF lines, the last one without its line end",
         "t,a\r\n0,1.5\r\n1,2.5\r\n2,x\r\n3,y\r\n4,x\r\n5,4.5", comma},
        {"line end as the last byte, blank and empty lines between rows",
         "t,a,b\n\n0,1,2\n,,\n1,,3\n   \n2,4\n\n", comma},
        {"texts repeated across the file become one label list",
         "t,gear\n0,N\n1,1\n2,N\n3,2\n4,R\n5,1\n6,N\n7,R\n", comma},
        {"time going backwards and unreadable times",
         "t,a\n0,1\n1,2\n0.5,3\nx,4\n2,5\n1.5,6\n3,7\n", comma},
        {"times of day passing midnight twice",
         "t,a\n23:59:58,1\n23:59:59,2\n00:00:00,3\n12:00:00,4\n23:59:59,5\n00:00:01,6\n"
         "00:00:02,7\n",
         clock},
        {"date-times that change format (the hint differs between pieces)",
         "t,a\n2024-05-01 10:00:00,1\n2024-05-01 10:00:01,2\n01/05/2024 10:00:02,3\n"
         "01/05/2024 10:00:03,4\n2024-05-01 10:00:04,5\n",
         clock},
        {"Latin-1 and UTF-8 lines after a byte-order mark",
         "\xEF\xBB\xBFt;v\xE9lo\n0;1,5\n1;caf\xE9\n2;\xC3\xA9t\xC3\xA9\n3;2,5\n",
         settings(S::PointVirgule, D::Virgule, 0, kNone, 1, 0, N::Secondes)},
        {"whitespace columns with a units line", "t  a  b\ns  m  kg\n0  1  2\n1  3\n2  5  6\n",
         settings(S::Espace, D::Point, 0, 1, 2, 0, N::Secondes)},
        {"a file over its sample budget", many_columns_then_short_rows(2000, 120), comma},
        {"a file just within its sample budget", many_columns_then_short_rows(2000, 60), comma},
        {"no data row", "t,a\n\n,\n", comma},
        {"UTF-16", utf16(u"\uFEFFt,a\n0,1\n1,2\n2,3\n", false), comma},
        {"binary", std::string("t,a\n\0\x01\x02\x03", 8), comma},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.write("f.csv", c.text);
        const std::string want = describe(line_by_line(path, c.settings));
        // A view of the case's own text, without a copy, so the text must outlive the imports.
        const Bytes bytes(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        // The default split is checked first, since it is what a caller gets without asking for
        // pieces.
        EXPECT_EQ(describe(import_column_bytes(bytes, c.settings, "src")), want);
        // A short text is cut into up to one piece for each byte. The two wide texts, of over
        // 4,000 bytes, stop at 40 pieces to keep the run short.
        const std::size_t most = c.text.size() > 2000 ? 40 : c.text.size();
        for (std::size_t pieces = 2; pieces <= most; ++pieces) {
            // A minimum of 0 bytes permits pieces as small as one byte. Three workers share the
            // pieces, so they may finish out of file order.
            const ColumnSplit split{.pieces = pieces, .min_piece_bytes = 0, .max_workers = 3};
            // The last argument is a row count given ahead of the parse. It stays 8 while the
            // cases hold from no row to 120, so a wrong count must not change the result. ASSERT
            // stops a case at its first bad cut.
            ASSERT_EQ(describe(import_column_bytes(bytes, c.settings, "src", split, 8)), want)
                << pieces << " pieces";
        }
    }
}

// A file read in pieces holds at its peak about what its columns hold once read (8 bytes a cell):
// the pieces write their rows straight into the file's columns, so no second copy of the rows is
// alive while they are joined, nor while a file whose pieces disagree (its date format changes
// half-way) is read once more line by line. The allocations of the import are counted; it is
// told the number of rows, as the file entry estimates it from the first lines.
TEST(ImportColumnBytes, PiecesHoldTheMemoryOfAWholeRead) {
    constexpr int kColumns = 40;  // a time column and 39 channels
    // 40,000 rows of 40 columns are 1.6 million cells, or 12.8 MB of doubles. At that size the
    // fixed costs of an import weigh little in the bytes per cell.
    constexpr std::size_t kRows = 40000;
    const auto make = [&](bool dates) {
        std::string text = "t";
        for (int c = 1; c < kColumns; ++c) text += ",c" + std::to_string(c);
        text += '\n';
        char cell[64];
        for (std::size_t r = 0; r < kRows; ++r) {
            const double t = static_cast<double>(r) * 0.01;
            if (!dates) {
                std::snprintf(cell, sizeof cell, "%.2f", t);
            } else {
                // Row r is at r hundredths of a second after 10:00:00, so the rows span 400 s and
                // stay on one day. The date format changes at row 20,000, which is 10:03:20.00,
                // and the time itself runs on without a gap.
                const int s = static_cast<int>(r / 100), cs = static_cast<int>(r % 100);
                std::snprintf(cell, sizeof cell,
                              r < kRows / 2 ? "2024-05-01 %02d:%02d:%02d.%02d"
                                            : "01/05/2024 %02d:%02d:%02d.%02d",
                              10 + s / 3600, s / 60 % 60, s % 60, cs);
            }
            text += cell;
            for (int c = 1; c < kColumns; ++c) {
                // The values are scattered but the same on each run, and c % 4 gives the columns
                // from 0 to 3 decimals, so the cells differ in length.
                std::snprintf(cell, sizeof cell, ",%.*f", c % 4,
                              static_cast<double>((r * 7919 + c * 104729) % 100000) / 7.0);
                text += cell;
            }
            // Rows 17, 5017 and so on up to 35017 are followed by an empty line. These eight lines
            // must not count as rows, and the size check below still expects kRows.
            text += r % 5000 == 17 ? "\n\n" : "\n";  // a few blank lines too
        }
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        ReglagesColonnes settings;
    } cases[] = {
        {"times in seconds", make(false),
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes)},
        {"date-times whose format changes half-way", make(true),
         settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Horodatage)},
    };
    // The time column counts as cells too, since its values are stored like those of a channel.
    const std::size_t cells = kRows * kColumns;
    for (const auto& c : cases) {
        const Bytes bytes(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        // Two pieces are fewer than the four workers, while 8 and 31 are more, so a worker has to
        // take several pieces in turn.
        for (const std::size_t pieces : {std::size_t{2}, std::size_t{8}, std::size_t{31}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pieces) + " pieces");
            // The result lives outside the counted call, so its columns are still held when the
            // call ends and belong to the peak.
            std::optional<Result<SessionData>> s;
            const ColumnSplit split{.pieces = pieces, .min_piece_bytes = 0, .max_workers = 4};
            const std::size_t peak = peak_during(
                [&] { s.emplace(import_column_bytes(bytes, c.settings, "src", split, kRows)); });
            ASSERT_TRUE(*s) << s->error();
            ASSERT_EQ((*s)->time.size(), kRows);
            // The values take 8 bytes a cell, which leaves 2 for everything else: 16 MB in all
            // here. A second copy of the rows would bring it to 16 bytes a cell and fail.
            EXPECT_LE(peak, 10 * cells) << static_cast<double>(peak) / cells << " bytes a cell";
        }
    }
}

// A file read in pieces hands its bytes back in small steps as the workers read through them,
// so that what they hold of a mapped file at once stays a small part of it (15 workers holding a
// hundredth of a logger's export each hold about a byte a cell, against the 8 of the values). No
// range handed to `parsed` is over a hundredth of the file (and a line, as a range ends at a line
// end), every byte after the head (the names line and the first row, read before the file is
// cut) is handed back, and the session is the line-by-line one.
TEST(ImportColumnBytes, PiecesHandTheFileBackInSmallSteps) {
    std::string text = "t";
    for (int c = 1; c < 40; ++c) text += ",c" + std::to_string(c);
    text += '\n';
    char cell[64];
    // Length of the longest line with its LF. A range that ends at a line end can exceed its
    // target by at most about this much.
    std::size_t longest = 0;
    // Rows are added until the text reaches 16 MiB. No piece count or minimum size is set further
    // down, so the text has to be large enough for the default split to cut it.
    for (std::size_t r = 0; text.size() < (16u << 20); ++r) {
        const std::size_t start = text.size();
        std::snprintf(cell, sizeof cell, "%.2f", static_cast<double>(r) * 0.01);
        text += cell;
        for (int c = 1; c < 40; ++c) {
            std::snprintf(cell, sizeof cell, ",%.*f", c % 4,
                          static_cast<double>((r * 7919 + c * 104729) % 100000) / 7.0);
            text += cell;
        }
        text += '\n';
        longest = std::max(longest, text.size() - start);
    }
    const auto st = settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes);
    // The callback runs on the worker threads, possibly on several at once, so the shared list is
    // filled under a lock.
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    ColumnSplit split{.max_workers = 4};
    // begin and end are byte offsets into the file, with end just past the range. The offsets are
    // stored and checked later, when the import has returned.
    split.parsed = [&](std::size_t begin, std::size_t end) {
        std::lock_guard lock(mutex);
        ranges.emplace_back(begin, end);
    };
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto s = import_column_bytes(bytes, st, "src", split);
    ASSERT_TRUE(s) << s.error();

    // The workers report in no fixed order, and the scan for gaps below needs the ranges by their
    // start.
    std::sort(ranges.begin(), ranges.end());
    ASSERT_FALSE(ranges.empty());
    // Offset just after the second LF, so past the names line and the first row. The quoted-field
    // case does not arise here, and each LF ends a line.
    const std::size_t head = text.find('\n', text.find('\n') + 1) + 1;
    std::size_t largest = 0, reach = head;
    // reach is the end of what is covered so far. A range that starts at or before it leaves no
    // gap, and one that starts after it does: with reach 100, a range from 120 to 150 means that
    // bytes 100 to 119 were left out. Overlaps are accepted, hence the max.
    for (const auto& [begin, end] : ranges) {
        largest = std::max(largest, end - begin);
        EXPECT_LE(begin, reach) << "bytes " << reach << " to " << begin << " never handed back";
        reach = std::max(reach, end);
    }
    EXPECT_EQ(reach, text.size());
    // For 16 MiB a hundredth is about 168 kB, plus one line.
    EXPECT_LE(largest, text.size() / 100 + longest);

    TempDir dir;
    EXPECT_EQ(describe(s), describe(line_by_line(dir.write("f.csv", text), st)));
}

// The file's own entry maps the file and gives what the lines give.
TEST(ImportColumnBytes, LargeFileThroughTheFileEntry) {
    std::string text = "Time,a,b,gear\n";
    // LF and CRLF alternate irregularly, and N replaces the gear number on each thousandth row.
    // That makes 150 texts among 150,000 cells, so the column stays numeric and those cells become
    // NaN.
    for (int r = 0; r < 150000; ++r) {
        text += std::to_string(r * 0.01) + "," + std::to_string(r % 97) + ".25," +
                std::to_string(r * 1e-5) + "," + (r % 1000 == 0 ? "N" : std::to_string(r % 6)) +
                (r % 3 ? "\n" : "\r\n");
    }
    TempDir dir;
    const fs::path path = dir.write("big.csv", text);
    const auto st = settings(S::Virgule, D::Point, 0, kNone, 1, 0, N::Secondes);
    auto whole = import_column_file_with(path, st);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->time.size(), 150000u);
    auto want = line_by_line(path, st);
    ASSERT_TRUE(want);
    // The file entry records the path as the source and the reference holds "src". They are made
    // equal, so describe compares the contents alone.
    want->source = whole->source;
    EXPECT_EQ(describe(whole), describe(want));
}

// The guess must find the names line, the units line and the time column from seven lines. The
// values are then checked at both ends of the table, with exact equality, as the cells must give
// the same doubles as the literals here.
TEST(ImportColumnFile, SampleRecordingHeadIsGuessedRight) {
    const auto lines = lines_of(kSampleHead);
    EXPECT_EQ(guess_column_settings(lines),
              settings(S::Virgule, D::Point, 0, 1, 2, 0, N::Secondes));
    auto s = reimport_column_file(lines, guess_column_settings(lines));
    ASSERT_TRUE(s);
    check_sample(*s, 5);
    EXPECT_EQ(s->channels[0].values[0], 46.2030999);
    EXPECT_EQ(s->channels[3].values[4], 1748.0);
    EXPECT_EQ(s->channels[7].values[4], -0.003);
}

TEST(ImportColumnFile, SampleRecordingFromTheGenerator) {
    // The environment variable takes precedence over the default place in the build tree. A
    // recording that has not been built skips the test instead of failing it.
    const char* env = getenv("OSTRALE_SAMPLE_CSV");
    const fs::path sample =
        env ? fs::path(env) : fs::path(OSTRALE_SOURCE_DIR) / "build/sample/sample_session.csv";
    if (!fs::exists(sample)) {
        GTEST_SKIP() << "sample recording not built (target sample_recording): " << sample;
    }
    auto s = import_column_file_with(sample, kNone);
    ASSERT_TRUE(s) << s.error();
    // Counts the lines independently of the import. The names and units lines are taken off below,
    // which gives the expected number of rows. This holds as long as the recording stays under the
    // limit passed here.
    auto lines = read_text_file(sample, 1'000'000);
    ASSERT_TRUE(lines);
    check_sample(*s, lines->size() - 2);
    // At 0.02 s a row, more than 60 s means over 3,000 rows, so a recording cut short is noticed.
    EXPECT_GT(s->time.back(), 60.0);
}

TEST(ColumnFileStartDate, FirstDateTimeOfTheTimeColumn) {
    struct Case {
        const char* name;
        std::string text;
        // Date and time to the minute, or none. Seconds are cut off and not rounded: 23:59:59.9
        // stays 23:59 on the same day.
        std::optional<std::string> want;
    };
    // A first cell that cannot be read is passed over for the next one. 09/03/2024 is taken day
    // first and gives 2024-03-09. Times of day and plain seconds carry no date, so they give none.
    const Case cases[] = {
        {"date-times", "date;v\n2024-03-09 12:30:15;1\n2024-03-09 12:30:16;2\n",
         "2024-03-09 12:30"},
        {"day/month/year with a first unreadable cell",
         "when,v\nbad,0\n09/03/2024 23:59:59.9,1\n09/03/2024 23:59:60,2\n", "2024-03-09 23:59"},
        {"times of day only", "heure,v\n12:00:00,1\n12:00:01,2\n", kNone},
        {"seconds", "t,v\n0,1\n1,2\n", kNone},
        {"empty", "", kNone},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(column_file_start_date(dir.write("d.csv", c.text)), c.want);
    }
    // A file that does not exist gives none as well, so a caller cannot tell it from a file
    // without dates.
    EXPECT_EQ(column_file_start_date(dir.path() / "none.csv"), kNone);
}

}  // namespace
