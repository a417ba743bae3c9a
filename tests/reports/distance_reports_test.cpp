// The laps of the distance reports, the segments of the reference lap, the boundary times and
// the rows of the delta and corner reports on a synthetic circuit.
#include "reports/distance_reports.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "tests/support/circuit_laps.hpp"
#include "tests/support/circuit_log.hpp"

namespace {

// Serves both as an unusable input (step, lap length, segment end) and as an expected "no value".
// NaN never compares equal to itself, so the checks below use std::isnan or same_number where it
// can turn up, not EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The two colours differ in every component but the last, so a lap given the wrong one cannot pass
// by chance.
constexpr ReportColour kAccent{1, 2, 3, 255};
constexpr ReportColour kSecondary{4, 5, 6, 255};
const ReportLapColours kColours{kAccent, kSecondary};

// Sets the global language for one scope; in these tests 0 gives French texts and 1 English. The
// member initializer reads LANG before the constructor body overwrites it. Nested scopes unwind in
// reverse order, so an inner one puts back the outer one's language before the outer one restores
// the first.
struct LangScope {
    std::uint8_t saved = LANG.load();
    explicit LangScope(std::uint8_t lang) { LANG.store(lang); }
    ~LangScope() { LANG.store(saved); }
};

// A session with a name and a time base and nothing else. Having no position channels, it also
// serves further down as the file whose laps yield no path.
SessionData timed_session(const char* source, std::vector<double> times) {
    SessionData s;
    s.source = source;
    s.time = TimeBase(std::move(times));
    return s;
}

// Keeps the order of the laps, so comparing the result checks which laps were chosen and also that
// the current lap comes before the best.
std::vector<std::string> labels(const std::vector<ReportLap>& laps) {
    std::vector<std::string> out;
    for (const ReportLap& l : laps) out.push_back(l.label);
    return out;
}

TEST(ReportLaps, CurrentBestCompareAndWholeFile) {
    const SessionData s = timed_session("run.ld", {0.0, 300.0});
    // The laps last 100, 90, 90 and 20 s, so laps 2 and 3 tie and the earlier must win. The second
    // list lasts 100, 90, 95 and 15 s: with the cursor in lap 2, lap 3 at 95 s has to beat lap 1
    // at 100 s, while the 15 s fragment must be passed over.
    const std::vector<Lap> laps{{1, 0.0, 100.0, false},
                                {2, 100.0, 190.0, false},
                                {3, 190.0, 280.0, true},
                                {4, 280.0, 300.0, false}};
    // A pit-lane fragment after the in lap: the shortest lap, never the best.
    const std::vector<Lap> pits{{1, 0.0, 100.0, false},
                                {2, 100.0, 190.0, false},
                                {3, 190.0, 285.0, false},
                                {4, 285.0, 300.0, false}};
    // The lap count is given apart from the list because a derived list can be shorter than the
    // session's own. The count, not the list's size, tells whether a lap is the session's last.
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::size_t lap_count;  // of the main session
        double cursor;
        bool add_best;
        std::uint8_t lang;
        std::vector<std::string> expected;
    };
    // A cursor outside all the laps falls back to the first lap of the list, on either side: -5 s
    // and 400 s both do so. When no candidate is left beside the current lap, the result has one
    // entry, and with no laps at all one entry stands for the whole file.
    const Case cases[] = {
        // On the boundary of laps 1 and 2 the earlier lap is current; the best excludes it, and
        // the 20 s in lap is no candidate.
        {"boundary", laps, 4, 100.0, true, 1, {"Lap 1", "Lap 2 (best)"}},
        {"inside lap 4", laps, 4, 290.0, true, 1, {"Lap 4", "Lap 2 (best)"}},
        // A derived list of two laps keeps the main session's count: lap 2 is no in lap.
        {"before every lap", {laps[1], laps[2]}, 4, -5.0, true, 0, {"Lap 2", "Lap 0 (meilleur)"}},
        {"after every lap", laps, 4, 400.0, false, 1, {"Lap 1"}},
        {"single lap", {laps[0]}, 1, 50.0, true, 1, {"Lap 1"}},
        {"equal durations: earliest",
         {laps[0], laps[1], laps[2]},
         4,
         10.0,
         true,
         1,
         {"Lap 1", "Lap 2 (best)"}},
        {"in the flying lap: the other full lap",
         pits,
         4,
         150.0,
         true,
         1,
         {"Lap 2", "Lap 3 (best)"}},
        {"in the pits: the flying lap", pits, 4, 295.0, true, 1, {"Lap 4", "Lap 2 (best)"}},
        {"only an out and an in lap", {pits[0], pits[3]}, 2, 50.0, true, 1, {"Lap 1"}},
        {"no laps, French", {}, 0, 0.0, true, 0, {"Fichier"}},
        {"no laps, English", {}, 0, 0.0, true, 1, {"File"}},
    };
    for (const Case& c : cases) {
        // Constructed inside the loop so that each case's language is undone before the next case
        // sets its own.
        LangScope lang(c.lang);
        const auto out = report_laps(c.laps, c.lap_count, s, {}, c.add_best, c.cursor, kColours);
        EXPECT_EQ(labels(out), c.expected) << c.name;
        // The label check lets the test go on after a failure; this one stops it, because the
        // lines after it read the first element.
        ASSERT_FALSE(out.empty()) << c.name;
        // Colours go by place in the result, not by lap: the first entry takes the accent and the
        // best lap beside it the secondary.
        EXPECT_EQ(out[0].colour, kAccent) << c.name;
        EXPECT_EQ(out[0].name, "run.ld") << c.name;
        if (out.size() > 1) EXPECT_EQ(out[1].colour, kSecondary) << c.name;
    }
    // The whole file spans the time base; a single time gives nothing.
    const auto whole = report_laps({}, 0, s, {}, true, 0.0, kColours);
    EXPECT_EQ(whole[0].start, 0.0);
    EXPECT_EQ(whole[0].end, 300.0);
    // Two equal times span no duration and a default session has no times. Both must give an empty
    // list, not an entry of zero length.
    EXPECT_TRUE(
        report_laps({}, 0, timed_session("x", {5.0, 5.0}), {}, true, 0.0, kColours).empty());
    EXPECT_TRUE(report_laps({}, 0, SessionData{}, {}, true, 0.0, kColours).empty());

    // Compared laps replace the session's laps entirely.
    const SessionData other = timed_session("other.ld", {0.0, 10.0});
    // The call below also passes the session's laps, asks for the best and puts the cursor at 150
    // s, which alone would give laps 2 and 3. Getting A and B shows that none of this is used once
    // compared laps are present. The entries point at the sessions, which therefore have to
    // outlive them.
    std::vector<ComparedLap> compared(2);
    compared[0].label = "A";
    compared[0].session = &other;
    compared[0].start = 1.0;
    compared[0].end = 2.0;
    compared[0].color = {9, 9, 9, 255};
    compared[1].label = "B";
    compared[1].session = &s;
    const auto cmp = report_laps(laps, 4, s, compared, true, 150.0, kColours);
    ASSERT_EQ(labels(cmp), (std::vector<std::string>{"A", "B"}));
    // The name comes from the session each compared lap points to, so two laps of one report can
    // carry different file names.
    EXPECT_EQ(cmp[0].name, "other.ld");
    EXPECT_EQ(cmp[0].colour, (ReportColour{9, 9, 9, 255}));
    EXPECT_EQ(cmp[1].name, "run.ld");
}

// The circuit log: wherever the cursor is, the best lap beside it is the flying lap (lap 2), not
// the 34 s the car spent in the pit lane; in the flying lap it is the other full lap.
TEST(ReportLaps, CircuitLogBestIsTheFlyingLap) {
    // Without the recorded log the test is skipped and not failed. A log that is there but cannot
    // be read is a failure, caught by the assertion that follows.
    SKIP_WITHOUT_FIXTURE(circuit_log::path());
    const auto log = circuit_log::cut_log();
    ASSERT_TRUE(log) << "the circuit log does not read";
    LangScope lang(1);
    struct Case {
        double cursor;
        std::vector<std::string> expected;
    };
    // One cursor in each of the four laps. Only the case inside lap 2 expects another best,
    // because the current lap is never offered as its own comparison.
    const Case cases[] = {
        {60.0, {"Lap 1", "Lap 2 (best)"}},
        {200.0, {"Lap 2", "Lap 3 (best)"}},
        {300.0, {"Lap 3", "Lap 2 (best)"}},
        {400.0, {"Lap 4", "Lap 2 (best)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        EXPECT_EQ(labels(report_laps(log->laps, log->laps.size(), log->session, {}, true, c.cursor,
                                     kColours)),
                  c.expected);
    }
    // The delta report by the two split lines, the cursor in the lap into the pits: it meets the
    // first line only, so two segments against the flying lap.
    const auto laps =
        report_laps(log->laps, log->laps.size(), log->session, {}, true, 300.0, kColours);
    ASSERT_EQ(laps.size(), 2u);
    // Ties the label to the lap's real bounds: the entry called best must last 114.959 s, which
    // the 34 s in the pit lane could not satisfy.
    EXPECT_NEAR(laps[1].end - laps[1].start, 114.959, 0.002);
    const DeltaTable t =
        delta_table(laps, {}, log->session, log->splits, SegMode::Sectors, 200.0, CornerConfig{});
    // One line met cuts the lap in two, since n cuts make n + 1 segments. The second line must not
    // add a row when the reference lap never reaches it.
    ASSERT_EQ(t.rows.size(), 2u);
    // The reference lap has no cell of its own, so two laps leave one cell per row.
    ASSERT_EQ(t.rows[0].cells.size(), 1u);
    // The flying lap gains in the first segment (40.0 s against 40.7 s).
    EXPECT_NEAR(t.rows[0].ref_time, 40.7, 0.1);
    // A cell holds the other lap's time minus the reference's, so negative means faster: 40.0 -
    // 40.7 is about -0.7 s.
    EXPECT_LT(t.rows[0].cells[0].first, 0.0);
}

// Joins label and end distance in one string, such as "200 m:200.000000", so that one comparison
// covers both. std::to_string writes six decimals, which sets how closely the ends are compared.
std::vector<std::string> segment_labels(const std::vector<LapSegment>& segs) {
    std::vector<std::string> out;
    for (const LapSegment& s : segs) out.push_back(s.label + ":" + std::to_string(s.end_m));
    return out;
}

TEST(BuildSegments, ModesAndEdges) {
    Corner t1;
    t1.number = 1;
    // A corner segment ends at the corner's exit, so the exits at 300 and 700 m become the cuts.
    // Direction picks the suffix: G for a left-hander, D otherwise, in English as well. The third
    // corner's exit at 1000 m lies past the 900 m lap and must give no segment.
    t1.s_exit = 300.0;
    t1.left = true;
    Corner t2;
    t2.number = 2;
    t2.s_exit = 700.0;
    Corner beyond;
    beyond.number = 3;
    beyond.s_exit = 1000.0;
    const std::vector<Corner> corners{t1, t2, beyond};
    struct Case {
        const char* name;
        SegMode mode;
        double length;
        double step;
        std::vector<double> splits;
        std::vector<std::string> expected;
    };
    // Writes the expected ends with the same std::to_string as segment_labels, so both sides are
    // formatted alike.
    auto m = [](double v) { return std::to_string(v); };
    // Cuts are kept strictly inside the lap, and a closing "fin" is added only when more than 1 m
    // remains. Thus 1250 m leaves 50 m after the cut at 1200 and gets a "fin"; 1200 m has its last
    // cut at 1000 and a "fin" of 200 m; 1200.5 m drops the last half metre. Steps under 10 m, or
    // NaN, count as 10. Splits at one distance merge, and those at 0 or at the lap's end are
    // ignored.
    const Case cases[] = {
        {"step 1250 / 200",
         SegMode::Step,
         1250.0,
         200.0,
         {},
         {"200 m:" + m(200), "400 m:" + m(400), "600 m:" + m(600), "800 m:" + m(800),
          "1000 m:" + m(1000), "1200 m:" + m(1200), "fin:" + m(1250)}},
        {"step 1200 / 200",
         SegMode::Step,
         1200.0,
         200.0,
         {},
         {"200 m:" + m(200), "400 m:" + m(400), "600 m:" + m(600), "800 m:" + m(800),
          "1000 m:" + m(1000), "fin:" + m(1200)}},
        {"step 1200.5 / 200",
         SegMode::Step,
         1200.5,
         200.0,
         {},
         {"200 m:" + m(200), "400 m:" + m(400), "600 m:" + m(600), "800 m:" + m(800),
          "1000 m:" + m(1000), "1200 m:" + m(1200)}},
        {"step 5 cuts every 10",
         SegMode::Step,
         35.0,
         5.0,
         {},
         {"10 m:" + m(10), "20 m:" + m(20), "30 m:" + m(30), "fin:" + m(35)}},
        {"step NaN cuts every 10",
         SegMode::Step,
         25.0,
         kNaN,
         {},
         {"10 m:" + m(10), "20 m:" + m(20), "fin:" + m(25)}},
        {"step 212.5",
         SegMode::Step,
         500.0,
         212.5,
         {},
         {"212.5 m:" + m(212.5), "425 m:" + m(425), "fin:" + m(500)}},
        {"sectors without lines", SegMode::Sectors, 900.0, 200.0, {}, {"S1:" + m(900)}},
        {"two splits at one distance",
         SegMode::Sectors,
         1000.0,
         200.0,
         {500.0, 500.0},
         {"S1:" + m(500), "S2:" + m(1000)}},
        {"splits outside the lap",
         SegMode::Sectors,
         1000.0,
         200.0,
         {0.0, 400.0, 1000.0},
         {"S1:" + m(400), "S2:" + m(1000)}},
        {"corners",
         SegMode::Corners,
         900.0,
         200.0,
         {},
         {"T1 G:" + m(300), "T2 D:" + m(700), "fin:" + m(900)}},
        {"corner remainder of 1 m",
         SegMode::Corners,
         701.0,
         200.0,
         {},
         {"T1 G:" + m(300), "T2 D:" + m(700)}},
        {"lap of 1 m", SegMode::Step, 1.0, 200.0, {}, {}},
        {"NaN lap", SegMode::Sectors, kNaN, 200.0, {}, {}},
    };
    // Step labels use the language's decimal separator, so "212.5 m" is expected only while
    // English is set. The inner scope at the end of the test switches to French for the comma.
    LangScope lang(1);
    for (const Case& c : cases)
        EXPECT_EQ(segment_labels(build_segments(corners, c.splits, c.mode, c.length, c.step)),
                  c.expected)
            << c.name;
    // Contiguous from 0.
    const auto segs = build_segments(corners, {}, SegMode::Step, 1250.0, 200.0);
    EXPECT_EQ(segs[0].start_m, 0.0);
    // Exact equality is intended: a start has to be the very value of the previous end, so that no
    // distance is counted twice or lost between two rows.
    for (std::size_t i = 1; i < segs.size(); ++i) EXPECT_EQ(segs[i].start_m, segs[i - 1].end_m);
    // A corrupt path length cannot make the cut run away.
    EXPECT_EQ(build_segments({}, {}, SegMode::Step, 1e300, 10.0).size(), kMaxStepSegments + 1);
    // Labels follow the French typography.
    LangScope fr(0);
    EXPECT_EQ(build_segments({}, {}, SegMode::Step, 500.0, 212.5)[0].label, "212,5 m");
}

TEST(BoundaryTimes, AlongTheLapsOwnPath) {
    // A straight path at 10 m/s whose clock starts at 10 s, not 0, so that a result left on the
    // session's clock would show up at once.
    LapPath p;
    p.s = {0.0, 100.0, 200.0};
    p.t = {10.0, 20.0, 30.0};
    p.x = {0.0, 100.0, 200.0};
    p.y = {0.0, 0.0, 0.0};
    const std::vector<LapSegment> segs{{"a", 0.0, 50.0},
                                       {"b", 50.0, 200.5},
                                       {"c", 200.5, 201.0},
                                       {"d", 201.0, 201.5},
                                       {"e", 201.5, kNaN}};
    // Five segments have six boundaries: the start of the first and the end of each. Times count
    // from the lap's start and are interpolated along the path, so 50 m, halfway between the
    // points at 10 and 20 s, gives 5 s.
    const auto b = boundary_times(p, segs);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_DOUBLE_EQ(b[1], 5.0);
    EXPECT_DOUBLE_EQ(b[2], 20.0);  // within 1 m past the end: the end's time
    EXPECT_DOUBLE_EQ(b[3], 20.0);
    // 201.0 m is exactly 1 m past the 200 m path and still takes its end time; 201.5 m is beyond
    // the tolerance. The last boundary is itself NaN and has to come out as NaN, not as a time.
    EXPECT_TRUE(std::isnan(b[4]));  // more than 1 m past
    EXPECT_TRUE(std::isnan(b[5]));
    // Even without a path or segments the starting boundary is there, so the result always has one
    // entry more than the segments.
    EXPECT_EQ(boundary_times(LapPath{}, {}).size(), 1u);
}

// Compared laps of the circuit: fast lap `first`, then the others given.
std::vector<ComparedLap> compared_of(const circuit_laps::Circuit& c, std::vector<int> laps,
                                     const SessionData* session = nullptr) {
    // Indices count from 0 and labels from 1, so index 2 becomes "L3".
    std::vector<ComparedLap> out;
    for (int i : laps) {
        ComparedLap l;
        l.label = "L" + std::to_string(i + 1);
        // A session passed in replaces only the data source; the start and end still come from the
        // circuit. That is how a lap is tied to a file without a path. The pointer is kept in the
        // result, so the circuit or session must live as long as the compared laps.
        l.session = session ? session : &c.session;
        l.start = c.laps[static_cast<std::size_t>(i)].start;
        l.end = c.laps[static_cast<std::size_t>(i)].end;
        out.push_back(l);
    }
    return out;
}

TEST(DeltaTable, SlowBendShowsOneSecondInCornersMode) {
    const auto c = circuit_laps::circuit();
    const auto compared = compared_of(c, {0, 2});
    const auto laps = report_laps(c.laps, c.laps.size(), c.session, compared, true, 0.0, kColours);
    const DeltaTable t =
        delta_table(laps, compared, c.session, {}, SegMode::Corners, 200.0, CornerConfig{});
    // Two bends, and the rest of the lap after the second one's exit.
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].label, "T1 G");
    EXPECT_EQ(t.rows[1].label, "T2 G");
    EXPECT_EQ(t.reference, 0u);
    // The first number of a cell is the time lost within that segment and the second the running
    // total. The second is lost in bend 2, so both read 1.0 there and the total still reads 1.0 in
    // the last row.
    EXPECT_NEAR(t.rows[0].cells[0].first, 0.0, 0.01);
    EXPECT_NEAR(t.rows[1].cells[0].first, 1.0, 0.01);
    EXPECT_NEAR(t.rows[1].cells[0].second, 1.0, 0.01);
    EXPECT_NEAR(t.rows[2].cells[0].second, 1.0, 0.01);
    // The total is the reference lap's own time, not the difference between the laps.
    EXPECT_NEAR(t.total, circuit_laps::lap_time(0), 0.1);
    // The span of a row is its segment on the reference lap's clock.
    EXPECT_NEAR(t.rows[0].span.first, c.laps[0].start, 0.05);
    EXPECT_DOUBLE_EQ(t.rows[1].span.first, t.rows[0].span.second);
}

TEST(DeltaTable, FirstLapWithoutPathLeavesTheNextAsReference) {
    const auto c = circuit_laps::circuit();
    const SessionData empty = timed_session("empty.ld", {0.0, 1.0});
    auto compared = compared_of(c, {0});
    // Puts the lap without a path in front, making the order: no path, lap 1, lap 3. The reference
    // must then be index 1, the first lap that has a path.
    compared.insert(compared.begin(), compared_of(c, {1}, &empty).front());
    compared.push_back(compared_of(c, {2}).front());
    const auto laps = report_laps({}, 0, c.session, compared, true, 0.0, kColours);
    const DeltaTable t =
        delta_table(laps, compared, c.session, {}, SegMode::Step, 200.0, CornerConfig{});
    EXPECT_EQ(t.reference, 1u);
    ASSERT_FALSE(t.rows.empty());
    for (const DeltaRow& r : t.rows) {
        // Cells follow the order of the laps with the reference left out: cell 0 is the lap
        // without a path and cell 1 is lap 3. A missing path leaves NaN in its place and does not
        // drop the cell, so the columns stay in line with the laps.
        ASSERT_EQ(r.cells.size(), 2u);
        EXPECT_TRUE(std::isnan(r.cells[0].first));
        EXPECT_TRUE(std::isfinite(r.cells[1].second));
    }
    // No path at all: no rows.
    const auto none = compared_of(c, {0}, &empty);
    EXPECT_TRUE(delta_table(report_laps({}, 0, c.session, none, true, 0.0, kColours), none,
                            c.session, {}, SegMode::Step, 200.0, CornerConfig{})
                    .rows.empty());
}

TEST(DeltaTable, SplitLinesCutTheReference) {
    const auto c = circuit_laps::circuit();
    // Metres in one degree of longitude at the circuit's latitude. A degree of latitude is taken
    // as 111320 m, and one of longitude shrinks with the cosine of the latitude. The lines reach
    // 10 m to either side of the straight, so the lap has to cross them.
    const double east = 111320.0 * std::cos(circuit_laps::kLat0 * std::numbers::pi / 180.0);
    auto line_at = [&](double x) {
        // A line across the first straight at x metres east (laps start at 150 m).
        return Seg{{circuit_laps::kLat0 - 10.0 / 111320.0, circuit_laps::kLon0 + x / east},
                   {circuit_laps::kLat0 + 10.0 / 111320.0, circuit_laps::kLon0 + x / east}};
    };
    // Given out of order.
    const std::vector<Seg> lines{line_at(250.0), line_at(200.0), line_at(225.0)};
    const auto laps = report_laps(c.laps, c.laps.size(), c.session, {}, true, 10.0, kColours);
    const DeltaTable t =
        delta_table(laps, {}, c.session, lines, SegMode::Sectors, 200.0, CornerConfig{});
    // Laps start at 150 m east, so the lines lie 50, 75 and 100 m into the lap once sorted. Three
    // cuts make four segments, the first 50 m long and the second 25 m, each timed at the
    // circuit's fast speed. Cutting in the given order would yield other lengths.
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_EQ(t.rows[0].label, "S1");
    EXPECT_EQ(t.rows[3].label, "S4");
    EXPECT_NEAR(t.rows[0].ref_time, 50.0 / circuit_laps::kFast, 0.05);
    EXPECT_NEAR(t.rows[1].ref_time, 25.0 / circuit_laps::kFast, 0.05);
}

// A compared file whose position channels are named otherwise still gets its path.
TEST(ReportLapPaths, EachSessionResolvesItsOwnPosition) {
    const auto c = circuit_laps::circuit();
    auto renamed = circuit_laps::circuit("merged.qxr");
    // The same circuit under other channel names. Looking up the main session's names in this file
    // would find nothing, so its lap gets a path only if the position is resolved for each session
    // separately.
    renamed.session.channels[0].name = "src:gps_lat";
    renamed.session.channels[1].name = "src:gps_lng";
    std::vector<ComparedLap> compared = compared_of(c, {0});
    compared.push_back(compared_of(renamed, {2}, &renamed.session).front());
    const auto laps = report_laps({}, 0, c.session, compared, true, 0.0, kColours);
    const auto paths = report_lap_paths(laps, compared, c.session);
    ASSERT_EQ(paths.size(), 2u);
    // Paths come back one per lap and in the same order; an entry without a value would mean that
    // no path could be built.
    EXPECT_TRUE(paths[0]);
    EXPECT_TRUE(paths[1]);
}

TEST(CornerReportRows, TwoBendsAndCompared) {
    const auto c = circuit_laps::circuit();
    const auto compared = compared_of(c, {0, 2});
    const auto laps = report_laps(c.laps, c.laps.size(), c.session, compared, false, 0.0, kColours);
    const auto rows = corner_report_rows(laps, compared, c.session, CornerConfig{});
    // Two bends times two laps, grouped by bend: rows 0 and 1 are the first bend, rows 2 and 3 the
    // second. That is why an even row opens a corner and an odd row, the lap compared with the
    // first, carries the delta.
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i].corner.radius_m, 50.0, 5.0);
        EXPECT_EQ(rows[i].first_of_corner, i % 2 == 0);
        EXPECT_EQ(rows[i].delta.has_value(), i % 2 == 1);
        EXPECT_TRUE(rows[i].corner.left);
    }
    EXPECT_EQ(rows[2].corner.number, 2u);
    EXPECT_NEAR(*rows[1].delta, 0.0, 0.01);
    // The second lost by the slower lap appears only in the second bend, in agreement with the
    // delta table for the same two laps.
    EXPECT_NEAR(*rows[3].delta, 1.0, 0.05);
    EXPECT_NEAR(rows[0].metrics.v_entry, 72.0, 0.5);

    // Without a speed channel the corners are still listed, at 0 km/h without braking.
    const auto still = circuit_laps::circuit("nospeed.qxr", false);
    const auto alone =
        report_laps(still.laps, still.laps.size(), still.session, {}, false, 0.0, kColours);
    const auto plain = corner_report_rows(alone, {}, still.session, CornerConfig{});
    // With no compared laps and no best asked for, only the current lap is listed: one row per
    // bend and nothing to take a delta against.
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].metrics.v_min, 0.0);
    EXPECT_FALSE(plain[0].metrics.brake_len_m);
    EXPECT_FALSE(plain[0].delta);
}

TEST(DeltaCellText, TonesAtTheThreshold) {
    LangScope lang(1);
    struct Case {
        double v;
        const char* text;
        std::uint8_t tone;
    };
    // The tone is decided on the raw value and not on the printed one: 0.001 and 0.0011 both print
    // "+0.001", but only the second passes the threshold and is toned. Tone 1 marks a gain, 2 a
    // loss and 0 neither, which NaN also gets along with a placeholder text.
    const Case cases[] = {{0.001, "+0.001", 0},   {-0.001, "-0.001", 0}, {0.0011, "+0.001", 2},
                          {-0.0011, "-0.001", 1}, {0.125, "+0.125", 2},  {kNaN, "\xE2\x80\x94", 0}};
    for (const Case& c : cases) {
        const DeltaCellText t = delta_cell_text(c.v);
        EXPECT_EQ(t.text, c.text) << c.v;
        EXPECT_EQ(t.tone, c.tone) << c.v;
    }
    LangScope fr(0);
    // The literal is split because a hex escape takes in every hex digit that follows; joined up,
    // the 0 of "0,340" would become part of the last escape.
    EXPECT_EQ(delta_cell_text(-0.34).text,
              "\xE2\x88\x92"
              "0,340");
}

TEST(CornerDeltaText, ZeroesAreGains) {
    struct Case {
        std::optional<double> delta;
        std::uint8_t lang;
        const char* text;
        std::uint8_t tone;
    };
    // Unlike the delta cells there is no neutral band: zero and below is a gain, anything above a
    // loss, however small. The sign is kept when the digits round to zero, so -0.0004 prints
    // "-0.000". A missing delta and NaN both read as the reference, in either language.
    const Case cases[] = {{0.0, 1, "+0.000", 1},
                          {-0.0004, 1, "-0.000", 1},
                          {-0.0004, 0,
                           "\xE2\x88\x92"
                           "0,000",
                           1},
                          {0.0004, 1, "+0.000", 2},
                          {1.0, 1, "+1.000", 2},
                          {std::nullopt, 1, "réf", 0},
                          {kNaN, 0, "réf", 0}};
    for (const Case& c : cases) {
        LangScope lang(c.lang);
        const DeltaCellText t = corner_delta_text(c.delta);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.tone, c.tone) << t.text;
    }
}

// A path too long to be real gets no curvature stations beyond the bound.
TEST(PathCurvature, AbsurdLengthIsBounded) {
    // Two points 1e12 m apart. Stations laid out in proportion to that length would need far more
    // memory than there is, so the curvature must stop at a single station, from which no corner
    // can be found.
    LapPath p;
    p.s = {0.0, 1e12};
    p.t = {0.0, 1.0};
    p.x = {0.0, 1e12};
    p.y = {0.0, 0.0};
    EXPECT_EQ(path_curvature(p).stations.size(), 1u);
    EXPECT_TRUE(segment_corners(p, std::nullopt, CornerConfig{}).empty());
}

// Numbers equal, or both NaN.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Why two delta tables differ, empty when they are the same.
std::string delta_difference(const DeltaTable& a, const DeltaTable& b) {
    // Sizes are compared before any element, so the loops can index both tables with the bounds of
    // the first. The text returned names the first difference, which is what a failed comparison
    // against "" prints.
    if (a.rows.size() != b.rows.size()) return "row count";
    if (a.reference != b.reference || !same_number(a.total, b.total)) return "reference or total";
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        const DeltaRow& x = a.rows[r];
        const DeltaRow& y = b.rows[r];
        const std::string at = " of row " + std::to_string(r);
        if (x.label != y.label) return "label" + at;
        if (!same_number(x.ref_time, y.ref_time) || !same_number(x.span.first, y.span.first) ||
            !same_number(x.span.second, y.span.second))
            return "times" + at;
        if (x.cells.size() != y.cells.size()) return "cell count" + at;
        for (std::size_t k = 0; k < x.cells.size(); ++k)
            if (!same_number(x.cells[k].first, y.cells[k].first) ||
                !same_number(x.cells[k].second, y.cells[k].second))
                return "cell" + at;
    }
    return {};
}

std::string corner_difference(const std::vector<CornerReportRow>& a,
                              const std::vector<CornerReportRow>& b) {
    if (a.size() != b.size()) return "row count";
    for (std::size_t r = 0; r < a.size(); ++r) {
        const CornerReportRow& x = a[r];
        const CornerReportRow& y = b[r];
        const CornerMetrics& m = x.metrics;
        const CornerMetrics& n = y.metrics;
        // Plain metrics go through same_number so that NaN matches NaN. The delta is compared with
        // ==, under which two empty ones are equal but two holding NaN are not.
        const bool same = x.label == y.label && x.colour == y.colour && x.corner == y.corner &&
                          x.first_of_corner == y.first_of_corner && x.delta == y.delta &&
                          m.brake_before_entry_m == n.brake_before_entry_m &&
                          m.brake_len_m == n.brake_len_m && same_number(m.v_entry, n.v_entry) &&
                          same_number(m.v_min, n.v_min) && same_number(m.v_exit, n.v_exit) &&
                          same_number(m.lat_g, n.lat_g) &&
                          same_number(m.duration_s, n.duration_s) &&
                          same_number(m.t_entry, n.t_entry) && same_number(m.t_exit, n.t_exit);
        if (!same) return "row " + std::to_string(r);
    }
    return {};
}

// A window makes its report rows again in the storage it keeps (the cursor in another lap,
// other laps compared): each result is the one made from nothing, whatever came before it, in
// longer and shorter lists than the last, with and without paths, speeds and split lines.
TEST(DistanceReportScratch, RowsMadeAgainInKeptStorageAreTheFreshOnes) {
    const auto c = circuit_laps::circuit();
    const auto still = circuit_laps::circuit("nospeed.qxr", false);
    const SessionData empty = timed_session("empty.ld", {0.0, 1.0});
    const double east = 111320.0 * std::cos(circuit_laps::kLat0 * std::numbers::pi / 180.0);
    // A split line at 225 m east, 75 m into a lap that starts at 150 m, so the sectors run in this
    // test has a real cut to make.
    const Seg line{{circuit_laps::kLat0 - 10.0 / 111320.0, circuit_laps::kLon0 + 225.0 / east},
                   {circuit_laps::kLat0 + 10.0 / 111320.0, circuit_laps::kLon0 + 225.0 / east}};
    struct Step {
        const char* name;
        const SessionData* session;
        std::vector<ComparedLap> compared;
        std::vector<Lap> laps;
        double cursor;
    };
    auto with_empty_first = compared_of(c, {0, 2});
    with_empty_first.insert(with_empty_first.begin(), compared_of(c, {1}, &empty).front());
    // The order matters: long and short lists alternate, and laps with and without paths or speeds
    // follow one another, so a row, cell or path left over from the step before would show in the
    // next. The last step also turns the laps round, making the third lap the reference.
    const Step steps[] = {
        {"three compared", &c.session, compared_of(c, {0, 1, 2}), {}, 0.0},
        {"the cursor in the first lap", &c.session, {}, c.laps, c.laps[0].start + 1.0},
        {"the cursor in the last lap", &c.session, {}, c.laps, c.laps.back().start + 1.0},
        {"one compared", &c.session, compared_of(c, {1}), {}, 0.0},
        {"a first lap without path", &c.session, with_empty_first, {}, 0.0},
        {"no speed channel", &still.session, {}, still.laps, still.laps[0].start + 1.0},
        {"no path at all", &c.session, compared_of(c, {0}, &empty), {}, 0.0},
        {"two compared", &c.session, compared_of(c, {2, 0}), {}, 0.0},
    };
    const std::vector<Seg> lines{line};
    // Each mode keeps its own table and scratch through all the steps, as the reuse under test
    // requires. The lines are only a span, so the vector they view is declared first and outlives
    // them.
    struct Delta {
        SegMode mode;
        std::span<const Seg> lines;
        DeltaTable table;
        DistanceReportScratch work;
    };
    Delta deltas[] = {{SegMode::Corners, {}, {}, {}},
                      {SegMode::Step, {}, {}, {}},
                      {SegMode::Sectors, lines, {}, {}},
                      {SegMode::Sectors, {}, {}, {}}};
    std::vector<CornerReportRow> corner_rows;
    DistanceReportScratch corner_work;
    std::set<std::size_t> corner_sizes;
    // The second pass enters the first step with storage that every other step has already used, a
    // state the first pass cannot reach.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            const auto delta_laps = report_laps(s.laps, s.laps.size(), *s.session, s.compared, true,
                                                s.cursor, kColours);
            for (Delta& d : deltas) {
                SCOPED_TRACE(static_cast<int>(d.mode));
                // The same arguments go to the call that fills the kept table and to the one that
                // builds a new table, so any difference can only come from what the storage held
                // before.
                delta_table_into(d.table, delta_laps, s.compared, *s.session, d.lines, d.mode,
                                 200.0, CornerConfig{}, d.work);
                EXPECT_EQ(
                    delta_difference(d.table, delta_table(delta_laps, s.compared, *s.session,
                                                          d.lines, d.mode, 200.0, CornerConfig{})),
                    "");
            }
            // Built again without the best lap, so when nothing is compared the corner rows cover
            // the current lap alone, while the delta table above had asked for a best lap beside
            // it.
            const auto corner_laps = report_laps(s.laps, s.laps.size(), *s.session, s.compared,
                                                 false, s.cursor, kColours);
            corner_report_rows_into(corner_rows, corner_laps, s.compared, *s.session,
                                    CornerConfig{}, corner_work);
            EXPECT_EQ(
                corner_difference(corner_rows, corner_report_rows(corner_laps, s.compared,
                                                                  *s.session, CornerConfig{})),
                "");
            corner_sizes.insert(corner_rows.size());
        }
    }
    // The steps make lists of several lengths, none included.
    EXPECT_GE(corner_sizes.size(), 3u);
    // Makes sure the step without any path really emptied the kept rows. Without an empty list
    // among the steps, rows surviving from a longer one could go unnoticed.
    EXPECT_TRUE(corner_sizes.count(0));
}

}  // namespace
