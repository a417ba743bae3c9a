// The lap report, the session summary and the lap trend in a windowless context: their rows and
// marks, the texts of the summary, the trend's labels and readout, the clicks that zoom the time
// windows, and the summary's rows standing while its inputs do not change.
#include "reports/ui/lap_reports_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "laps/corners.hpp"
#include "tests/app/lap_state_support.hpp"
#include "plots/plot_curve.hpp"
#include "tests/support/circuit_log.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr float kWidth = 1400.0f;
constexpr float kHeight = 700.0f;
constexpr std::string_view kDash = "\xE2\x80\x94";

// 0 … 600 s at 10 Hz: "rpm" = t, "v" (km/h) = 100 + t / 10 on its own 1 Hz base.
SessionData run_session() {
    SessionData s;
    Channel rpm, v;
    rpm.name = "rpm";
    v.name = "v";
    v.cal = ChannelCal{1.0, 0.0, "km/h"};
    std::vector<double> vt;
    for (std::size_t i = 0; i <= 6000; ++i) {
        const double t = static_cast<double>(i) / 10.0;
        s.time.push_back(t);
        rpm.values.push_back(t);
        if (i % 10 == 0) {
            vt.push_back(t);
            v.values.push_back(100.0 + t / 10.0);
        }
    }
    v.time = TimeBase(vt);
    s.channels = {rpm, v};
    return s;
}

// Consecutive laps of the given times from 0, numbered from `first`.
std::vector<Lap> laps_of(std::vector<double> times, std::uint64_t first = 1) {
    std::vector<Lap> laps;
    double t = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        laps.push_back(Lap{first + i, t, t + times[i], false});
        t += times[i];
    }
    return laps;
}

class ReportsUi : public ::testing::Test {
  protected:
    void SetUp() override {
        LANG.store(1);
        ui.load_fonts(theme::fonts());
    }
    void use(PlotKind kind) {
        window = new_plot_window(3, "w", {}, YLayout{});
        window.kind = kind;
    }
    // The flying laps of a run that also has an out lap and an in lap, as a derived list shows
    // them: numbered from 2, the main session's count two more.
    void use_flying_laps(std::vector<double> times) {
        window.lap_count = times.size() + 2;
        window.laps = laps_of(std::move(times), 2);
    }
    void add_curve(std::size_t channel, Rgba colour) {
        window.curves.push_back(new_curve(channel, colour));
        refresh_curve_values(window.curves.back(), session);
    }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({host_width, kHeight});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const platform::Rect body{{0, 0}, {host_width, kHeight}};
        switch (window.kind) {
            case PlotKind::LapReport:
                draw_lap_report(window, body, session);
                break;
            case PlotKind::SessionStats:
                draw_session_stats(window, body, session);
                break;
            default:
                draw_trend(window, body, session);
                break;
        }
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void click(ImVec2 at) {
        ui.click(at, [&] { body(); });
    }
    // Whether some drawn run holds `needle`, runs of blanks counted as one on both sides.
    bool shown(std::string_view needle) {
        const std::string n = squeeze(needle);
        for (const test_ui::DrawnText& t : ui.texts())
            if (squeeze(t.text).find(n) != std::string::npos) return true;
        return false;
    }
    // Whether some drawn run is exactly `text`, blanks around it aside.
    bool drew_exact(std::string_view text) {
        for (const test_ui::DrawnText& t : ui.texts())
            if (squeeze(t.text) == text) return true;
        return false;
    }
    // The cells of the table row whose first cell reads `first`, left to right, with their
    // colours (neighbouring cells may be read back as one run: split on blanks).
    std::vector<std::pair<std::string, ImU32>> row_of(std::string_view first) {
        std::vector<const test_ui::DrawnText*> runs;
        const test_ui::DrawnText* head = nullptr;
        for (const test_ui::DrawnText& t : ui.texts())
            if (!head && (t.text == first || t.text.starts_with(std::string(first) + " ")))
                head = &t;
        std::vector<std::pair<std::string, ImU32>> out;
        if (!head) return out;
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.owner == head->owner && std::abs(t.pos.y - head->pos.y) < 1.0f &&
                t.pos.x >= head->pos.x)
                runs.push_back(&t);
        std::sort(runs.begin(), runs.end(), [](auto* l, auto* r) { return l->pos.x < r->pos.x; });
        for (const test_ui::DrawnText* t : runs) {
            std::size_t at = 0;
            while (at < t->text.size()) {
                if (t->text[at] == ' ') {
                    ++at;
                    continue;
                }
                const std::size_t end = std::min(t->text.find(' ', at), t->text.size());
                out.emplace_back(t->text.substr(at, end - at), t->color_at(at));
                at = end;
            }
        }
        return out;
    }
    std::string row_text(std::string_view first) {
        std::string out;
        for (const auto& [text, colour] : row_of(first)) out += (out.empty() ? "" : " ") + text;
        return out;
    }
    // The colour of cell `column` of the row whose lap cell reads `lap`.
    ImU32 cell_colour(std::string_view lap, std::size_t column) {
        const auto row = row_of(lap);
        if (column < row.size()) return row[column].second;
        ADD_FAILURE() << "no cell " << column << " in row " << lap;
        return 0;
    }
    // The value drawn to the right of the summary label `label`, on its row.
    std::string beside(std::string_view label) {
        const test_ui::DrawnText* head = nullptr;
        for (const test_ui::DrawnText& t : ui.texts())
            if (!head && t.text == label) head = &t;
        if (!head) return "(no label)";
        const test_ui::DrawnText* best = nullptr;
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.owner == head->owner && std::abs(t.pos.y - head->pos.y) < 4.0f &&
                t.pos.x > head->pos.x && (!best || t.pos.x < best->pos.x))
                best = &t;
        return best ? best->text : "(no value)";
    }
    static std::string squeeze(std::string_view text) {
        std::string out;
        for (char c : text) {
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += c;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // The colour of `needle` where the last frame drew it first.
    ImU32 colour_of(std::string_view needle) {
        const test_ui::DrawnText* t = ui.find_text(needle);
        if (!t) {
            ADD_FAILURE() << "not drawn: " << needle;
            return 0;
        }
        return t->color_at(t->text.find(needle));
    }
    // The row texts of the last frame that contain `needle` (one per row, cells joined).
    std::vector<std::string> lines_with(std::string_view needle) {
        std::vector<std::string> out;
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.text.find(needle) != std::string::npos) out.push_back(t.text);
        return out;
    }

    app_test::LangGuard lang;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = run_session();
    PlotWindow window;
    float host_width = kWidth;
};

ImU32 accent() { return platform::to_imgui(current_palette()[42]); }
ImU32 secondary() { return platform::to_imgui(current_palette()[40]); }

TEST_F(ReportsUi, LapReportWithoutLapsCoversTheWholeFileAndItsClickZooms) {
    use(PlotKind::LapReport);
    add_curve(0, {200, 80, 40, 255});
    frame();
    frame();
    EXPECT_TRUE(shown("No laps defined — Session → Laps… (the report covers the whole file)."));
    EXPECT_TRUE(shown("rpm"));
    EXPECT_TRUE(shown("start (s)"));
    EXPECT_TRUE(shown("avg"));
    EXPECT_EQ(row_text("Run"), "Run 0.000 600.000 0.000 600.000 300.000");
    // A single row: nothing highlighted.
    EXPECT_EQ(cell_colour("Run", 2), secondary());
    const test_ui::DrawnText* run = ui.find_text("Run");
    ASSERT_TRUE(run);
    click({run->pos.x + 10.0f, run->pos.y + 6.0f});
    ASSERT_TRUE(window.zoom_all_request);
    EXPECT_EQ(*window.zoom_all_request, (std::pair{0.0, 600.0}));
}

TEST_F(ReportsUi, LapReportMarksTheBestLapAndBestSectors) {
    struct Cell {
        std::string lap;
        std::size_t column;  // 0 lap, 1 start, 2 time, 3 S1 …
    };
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::size_t lap_count;
        std::vector<std::vector<double>> sectors;
        std::vector<Cell> accented;   // drawn in the accent colour
        std::vector<Cell> secondary;  // drawn in the secondary colour
        bool sector_hint;
        bool no_full_lap;
    };
    const Case cases[] = {
        {"one lap: no highlight", laps_of({60}, 2), 3, {{60}}, {}, {{"2", 2}}, true, false},
        {"equal times: the earlier",
         laps_of({60, 60}, 2),
         4,
         {{60}, {60}},
         {{"2", 2}},
         {{"3", 2}},
         true,
         false},
        {"3, 3 and 2 sectors; a tie in S2 goes to the earlier",
         laps_of({61, 62, 63}, 2),
         5,
         {{20.5, 20.25, 20.25}, {20.75, 20.25, 21.0}, {20.0, 43.0}},
         {{"4", 3}, {"2", 4}, {"2", 5}, {"2", 2}},
         {{"2", 3}, {"3", 3}, {"3", 4}, {"3", 5}, {"4", 4}, {"3", 2}},
         false,
         false},
        // The out lap and the in lap are listed, never best, their sectors neither.
        {"out and in laps",
         laps_of({70, 60, 50}),
         3,
         {{30, 40}, {32, 28}, {20, 30}},
         {{"2", 2}, {"2", 3}, {"2", 4}},
         {{"1", 2}, {"1", 3}, {"3", 2}, {"3", 3}, {"3", 4}},
         false,
         false},
        {"no full lap", laps_of({70, 50}), 2, {{70}, {50}}, {}, {{"1", 2}, {"2", 2}}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(PlotKind::LapReport);
        window.laps = c.laps;
        window.lap_count = c.lap_count;
        window.trace.sector_times = c.sectors;
        frame();
        frame();
        EXPECT_EQ(shown("No sectors — define split lines"), c.sector_hint);
        EXPECT_EQ(shown("No full lap: no best lap."), c.no_full_lap);
        for (const Cell& t : c.accented)
            EXPECT_EQ(cell_colour(t.lap, t.column), accent()) << t.lap << " " << t.column;
        for (const Cell& t : c.secondary)
            EXPECT_EQ(cell_colour(t.lap, t.column), secondary()) << t.lap << " " << t.column;
    }
    LANG.store(0);
    frame();
    EXPECT_TRUE(shown("Aucun tour complet : pas de meilleur tour."));
    LANG.store(1);
    // Three sector columns; the lap with two shows a dash in S3.
    window.laps = laps_of({61, 62, 63}, 2);
    window.lap_count = 5;
    window.trace.sector_times = cases[2].sectors;
    frame();
    EXPECT_TRUE(shown("S3"));
    EXPECT_EQ(row_text("4"), "4 123.000 63.000 20.00 43.00 " + std::string(kDash));
    EXPECT_EQ(row_text("2"), "2 0.000 61.000 20.50 20.25 20.25");
}

TEST_F(ReportsUi, LapReportWithoutCurvesShowsOnlyLapColumns) {
    use(PlotKind::LapReport);
    window.laps = laps_of({60, 61});
    frame();
    EXPECT_TRUE(shown("time (s)"));
    EXPECT_FALSE(shown("min"));
    EXPECT_FALSE(shown("avg"));
    // With a curve: its three statistics per lap, in the curve's colour at 85 %.
    add_curve(0, {200, 100, 40, 255});
    frame();
    EXPECT_EQ(row_text("2"), "2 60.000 61.000 60.000 121.000 90.500");
    // Each premultiplied component at 85 %: (170, 85, 34, 217).
    EXPECT_EQ(cell_colour("2", 5), platform::to_imgui(platform::Color32{170, 85, 34, 217}));
}

TEST_F(ReportsUi, NoDataHint) {
    session = SessionData{};
    for (const PlotKind kind : {PlotKind::LapReport, PlotKind::SessionStats}) {
        use(kind);
        frame();
        EXPECT_TRUE(shown("No data."));
    }
}

TEST_F(ReportsUi, SessionSummaryTexts) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double keep_pct;
        std::vector<std::vector<double>> sectors;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    const Case cases[] = {
        {"four laps at 107 %",
         {60, 61, 62, 70},
         107,
         {},
         {"3 / 4 laps", "1:00.000   (Lap 2)", "Median of kept laps=1:01.000",
          "Mean of kept laps=1:01.000", "1.000 s   (1.64 %)", "+1.000 s / lap"},
         {"Best sectors"}},
        {"two kept laps: no drift",
         {60, 62},
         107,
         {},
         {"2 / 2 laps", "1.414 s", "Lap time drift=\xE2\x80\x94"},
         {"s / lap"}},
        {"90 % counts as 100 %", {60, 60.5, 60}, 90, {}, {"2 / 3 laps"}, {}},
        {"a lap under a minute", {59.5}, 107, {}, {"59.500   (Lap 2)"}, {"1:59"}},
        {"best sectors and the theoretical best",
         {80, 81},
         107,
         {{20, 30, 30}, {21, 29, 31}},
         {"Best sectors",
          "1:19.000   (\xE2\x88\x92"
          "1.000 s)",
          "S2=29.000 s   (Lap 3)"},
         {}},
        // The best lap lacks its last sector: the sum of the best sectors is slower, and the
        // difference is written once with its own sign.
        {"the best lap lacks a sector",
         {60, 63},
         107,
         {{20, 20}, {21, 22, 23}},
         {"1:03.000   (+3.000 s)"},
         {"\xE2\x88\x92+", "\xE2\x88\x92\xE2\x88\x92"}},
        {"no speed channel", {60, 61}, 107, {}, {}, {"Speeds", "Top speed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(PlotKind::SessionStats);
        use_flying_laps(c.times);
        window.trace.sector_times = c.sectors;
        window.keep_pct = c.keep_pct;
        session.channels.resize(1);  // no speed
        frame();
        frame();
        // "label=value": the value on the label's row; else a text drawn somewhere.
        for (const std::string& t : c.shown) {
            const std::size_t eq = t.find('=');
            if (eq == std::string::npos)
                EXPECT_TRUE(shown(t)) << t;
            else
                EXPECT_EQ(beside(t.substr(0, eq)), t.substr(eq + 1));
        }
        for (const std::string& t : c.hidden) EXPECT_FALSE(shown(t)) << t;
    }
}

TEST_F(ReportsUi, SessionSummarySpeedsAndNegativeDriftInFrench) {
    use(PlotKind::SessionStats);
    session.channels[1].name = "speed";
    use_flying_laps({100, 90, 80, 70});
    window.keep_pct = 200;
    frame();
    EXPECT_TRUE(shown("Speeds"));
    // 100 + t / 10 peaks at the end of the last lap (340 s).
    EXPECT_TRUE(shown("134.0 km/h   (Lap 5)"));
    // No GPS path: the average is a dash.
    EXPECT_EQ(beside("Best lap average"), kDash);
    LANG.store(0);
    frame();
    EXPECT_TRUE(
        shown("\xE2\x88\x92"
              "10,000 s / tour"));
}

TEST_F(ReportsUi, SessionSummaryBestLapAverageFollowsItsGpsPath) {
    use(PlotKind::SessionStats);
    session = lap_state_test::track_session(60.0, 3, 45.0, 5.0, 2.0);
    use_flying_laps({60, 62, 64});
    frame();
    const auto path = lap_path_metres(session, "gps_lat", "gps_lng", 0.0, 60.0);
    ASSERT_TRUE(path);
    const double d = path->s.back();
    EXPECT_NEAR(d, 2.0 * M_PI * 200.0, 5.0);
    EXPECT_EQ(beside("Best lap average"), rfmt("{:.1} km/h   ({} m)", d / 60.0 * 3.6, d));
    EXPECT_EQ(beside("Top speed"), rfmt("{:.1} km/h   (Lap 2)", 2.0 * M_PI * 200.0 / 60.0 * 3.6));
}

TEST_F(ReportsUi, SessionSummaryRowsStandUntilAnInputChanges) {
    use(PlotKind::SessionStats);
    use_flying_laps({60, 61, 62, 70});
    frame();
    // A mark in the kept rows shows that a frame drew them without making them again.
    auto mark = [&] { window.reports.summary.rows[0].value = "kept"; };
    mark();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(drew_exact("kept"));
    const std::vector<std::function<void()>> changes{
        [&] { window.keep_pct = 120; },
        [&] { window.laps[3].end += 1.0; },
        [&] {
            window.trace.sector_times = {{30, 30}};
        },
        [&] { ++window.session_values_version; },
        [&] { LANG.store(0); },
        [&] { window.lap_count = 5; },  // the last lap becomes the in lap
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        mark();
        changes[i]();
        frame();
        EXPECT_FALSE(drew_exact("kept"));
    }
    // The threshold applies on the next frame: 120 % keeps the 71 s lap.
    LANG.store(1);
    window.lap_count = 6;
    frame();
    EXPECT_TRUE(shown("4 / 4 laps"));
}

TEST_F(ReportsUi, SessionSummaryWithoutFullLap) {
    use(PlotKind::SessionStats);
    window.laps = laps_of({70, 50});
    window.lap_count = 2;
    frame();
    EXPECT_EQ(beside("Best lap"), "No full lap: no best lap.");
    EXPECT_EQ(colour_of("No full lap: no best lap."), accent());
    EXPECT_TRUE(shown("0 / 2 laps"));
    EXPECT_EQ(beside("Median of kept laps"), kDash);
    LANG.store(0);
    frame();
    EXPECT_EQ(beside("Meilleur tour"), "Aucun tour complet : pas de meilleur tour.");
    EXPECT_TRUE(shown("0 / 2 tours"));
}

// The circuit log with two split lines: the summary and the lap report name the flying lap
// (114.96 s, written 1:54.960), and the lap into the pits keeps its one sector in S1.
TEST_F(ReportsUi, CircuitLogSummaryAndLapReport) {
    SKIP_WITHOUT_FIXTURE(circuit_log::path());
    auto log = circuit_log::cut_log();
    ASSERT_TRUE(log) << "the circuit log does not read";
    session = std::move(log->session);
    const auto sectors =
        compute_sector_times(session, log->laps, log->splits, "gps_lat", "gps_lng");
    auto show = [&](PlotKind kind) {
        use(kind);
        window.laps = log->laps;
        window.lap_count = log->laps.size();
        window.trace.sector_times = sectors;
        frame();
        frame();
    };
    show(PlotKind::SessionStats);
    EXPECT_EQ(beside("Best lap"), "1:54.960   (Lap 2)");
    EXPECT_TRUE(beside("Theoretical best").starts_with("1:54.960   ("))
        << beside("Theoretical best");
    EXPECT_TRUE(shown("1 / 4 laps"));
    EXPECT_EQ(beside("Median of kept laps"), "1:54.960");
    EXPECT_EQ(beside("Mean of kept laps"), "1:54.960");
    for (const char* s : {"S1", "S2", "S3"}) EXPECT_TRUE(beside(s).ends_with("(Lap 2)")) << s;
    LANG.store(0);
    frame();
    EXPECT_EQ(beside("Meilleur tour"), "1:54,960   (Lap 2)");
    EXPECT_TRUE(shown("1 / 4 tours"));
    EXPECT_EQ(beside("Médiane des tours retenus"), "1:54,960");
    LANG.store(1);

    show(PlotKind::LapReport);
    for (std::size_t column : {2, 3, 4, 5}) EXPECT_EQ(cell_colour("2", column), accent());
    for (const char* lap : {"1", "3", "4"})
        for (std::size_t column : {2, 3, 4, 5})
            EXPECT_EQ(cell_colour(lap, column), secondary()) << lap << " " << column;
    const auto into_pits = row_of("3");
    ASSERT_EQ(into_pits.size(), 6u);
    EXPECT_EQ(into_pits[2].first, "131.719");
    EXPECT_NE(into_pits[3].first, kDash);
    EXPECT_EQ(into_pits[4].first, kDash);
    EXPECT_EQ(into_pits[5].first, kDash);
    EXPECT_EQ(row_text("4"),
              rfmt("4 {} 34.358 {} {} {}", row_of("4")[1].first, kDash, kDash, kDash));
}

TEST_F(ReportsUi, TrendHintsLabelsAndReadout) {
    use(PlotKind::Trend);
    frame();
    EXPECT_TRUE(shown("Drop channels here: one statistic per lap, plotted per lap."));
    add_curve(0, {200, 80, 40, 255});
    window.laps = laps_of({60});
    frame();
    EXPECT_TRUE(shown("Define laps (Session → Laps…): the trend plots one value per lap."));

    // Two laps: slots at a quarter and three quarters of the plot area (14 px margins).
    use_flying_laps({60, 70});
    frame();
    const float width = kWidth - 28.0f;
    for (const auto& [label, f] : {std::pair{"L2", 0.25f}, std::pair{"L3", 0.75f}}) {
        const ImVec2 at = app_test::centre_of(ui, label, true);
        EXPECT_NEAR(at.x, 14.0f + width * f, 1.0f) << label;
    }
    // With the pointer away, the last lap is read out.
    EXPECT_TRUE(shown("Lap 3  ·  70.000 s"));
    EXPECT_TRUE(shown("rpm max = 130.000"));

    // The pointer past either end selects the first or the last lap; a click zooms on it.
    for (const auto& [x, lap] : {std::pair{6.0f, 0}, std::pair{kWidth - 6.0f, 1}}) {
        ui.mouse_move({x, 300.0f});
        frame();
        EXPECT_TRUE(shown(lap == 0 ? "Lap 2  ·  60.000 s" : "Lap 3  ·  70.000 s")) << x;
        window.zoom_all_request.reset();
        click({x, 300.0f});
        ASSERT_TRUE(window.zoom_all_request);
        EXPECT_EQ(window.zoom_all_request->first, window.laps[lap].start);
        EXPECT_EQ(window.zoom_all_request->second, window.laps[lap].end);
    }

    // Only timed laps are plotted: the out and in laps stay off the chart. A standing start is
    // timed, named Lap 0, and its axis label keeps its number.
    window.laps = laps_of({60, 70, 80});
    window.lap_count = 3;
    ui.mouse_move({-100.0f, -100.0f});
    frame();
    EXPECT_TRUE(shown("Lap 2  ·  70.000 s"));
    EXPECT_TRUE(drew_exact("L2"));
    EXPECT_FALSE(drew_exact("L1"));
    EXPECT_FALSE(drew_exact("L3"));
    window.laps[0].standing_start = true;
    ui.mouse_move({20.0f, 300.0f});
    frame();
    EXPECT_TRUE(shown("Lap 0  ·  60.000 s"));
    EXPECT_TRUE(drew_exact("L1"));
    EXPECT_FALSE(drew_exact("L3"));

    // An out lap and an in lap only: nothing to plot, and the report says why.
    window.laps = laps_of({60, 70});
    window.lap_count = 2;
    frame();
    EXPECT_TRUE(shown("No full lap: no best lap."));

    // Thirty laps: a label on every second lap.
    use_flying_laps(std::vector<double>(30, 20.0));
    ui.mouse_move({-100.0f, -100.0f});
    frame();
    EXPECT_TRUE(drew_exact("L2"));
    EXPECT_TRUE(drew_exact("L30"));
    EXPECT_FALSE(drew_exact("L3"));
    EXPECT_FALSE(drew_exact("L31"));
}

TEST_F(ReportsUi, TrendMenuChoosesTheStatistic) {
    use(PlotKind::Trend);
    add_curve(0, {200, 80, 40, 255});
    use_flying_laps({60, 70});
    frame();
    ui.mouse_move({400, 300});
    frame();
    ui.mouse_down(1);
    frame();
    ui.mouse_up(1);
    frame();
    frame();
    EXPECT_TRUE(shown("Statistic"));
    EXPECT_TRUE(shown("range"));
    const ImVec2 at = app_test::centre_of(ui, "range");
    click(at);
    EXPECT_EQ(window.trend_stat, TrendStat::Range);
    ui.mouse_move({-100, -100});
    frame();
    frame();
    EXPECT_TRUE(shown("rpm range = 70.000"));
}

}  // namespace

TEST_F(ReportsUi, LapReportScrolledSidewaysKeepsItsHeadersOverTheirColumns) {
    use(PlotKind::LapReport);
    add_curve(0, {200, 80, 40, 255});
    add_curve(1, {40, 80, 200, 255});
    host_width = 420.0f;
    frames(2);
    // "v [km/h]" heads the min, max and mean of v: 100, 160 and 130 over the whole file.
    auto offset = [&] {
        return app_test::centre_of(ui, "v [km/h]").x - app_test::centre_of(ui, "160.000", true).x;
    };
    ui.mouse_move({200.0f, 150.0f});
    for (int i = 0; i < 6; ++i) {
        ui.wheel(0.0f, -2.0f);
        frame();
    }
    frame();
    ASSERT_FALSE(ui.drew_text("Run")) << "scrolled past the lap column";
    EXPECT_NEAR(offset(), 0.0f, 2.0f);
    const ImVec2 max_head = app_test::centre_of(ui, "max");
    const ImVec2 avg_head = app_test::centre_of(ui, "avg");
    EXPECT_GT(avg_head.x, max_head.x);
    // The headers stay above the rows.
    EXPECT_LT(app_test::centre_of(ui, "v [km/h]").y, app_test::centre_of(ui, "160.000", true).y);
}
