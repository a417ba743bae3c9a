// The delta and corner reports in a windowless context on the synthetic circuit: their hints,
// headers, cells and colours, the clicks that ask the time windows to zoom, and the rows that
// stand while their key does not change.
#include "reports/ui/distance_reports_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/color.hpp"
#include "reports/ui/report_cells.hpp"
#include "tests/support/circuit_laps.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr float kWidth = 1200.0f;
constexpr float kHeight = 700.0f;

class DistanceReportsUi : public ::testing::Test {
  protected:
    void SetUp() override {
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        use(PlotKind::DeltaReport);
    }
    void use(PlotKind kind) {
        window = new_plot_window(5, "w", {}, YLayout{});
        window.kind = kind;
        window.laps = circuit.laps;
    }
    void compare(std::vector<std::pair<const SessionData*, int>> laps) {
        compared.clear();
        for (const auto& [session, lap] : laps) {
            ComparedLap l;
            l.label = "L" + std::to_string(lap + 1);
            l.session = session;
            l.start = circuit.laps[static_cast<std::size_t>(lap)].start;
            l.end = circuit.laps[static_cast<std::size_t>(lap)].end;
            l.color = {200, 10, 10, 255};
            compared.push_back(l);
        }
    }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({host_width, kHeight});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const platform::Rect body{{0, 0}, {host_width, kHeight}};
        if (window.kind == PlotKind::DeltaReport)
            draw_delta_report(window, body, *session, compared, cursor);
        else
            draw_corner_report(window, body, *session, compared, cursor);
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void click(std::string_view text) {
        const ImVec2 at = app_test::centre_of(ui, text, true);
        ui.click(at, [&] { body(); });
    }
    // The texts drawn on the row of `first` (same height), left to right.
    std::vector<std::string> row(std::string_view first) {
        const test_ui::DrawnText* head = ui.find_text(first);
        std::vector<const test_ui::DrawnText*> runs;
        if (head)
            for (const test_ui::DrawnText& t : ui.texts())
                if (std::abs(t.pos.y - head->pos.y) < 1.0f && t.owner == head->owner)
                    runs.push_back(&t);
        std::sort(runs.begin(), runs.end(), [](auto* l, auto* r) { return l->pos.x < r->pos.x; });
        std::vector<std::string> out;
        for (auto* t : runs) out.push_back(t->text);
        return out;
    }
    ImU32 colour_of(std::string_view text) {
        const test_ui::DrawnText* t = ui.find_text(text);
        return t ? t->color : 0;
    }
    static ImU32 pal(std::size_t i) { return platform::to_imgui(current_palette()[i]); }

    app_test::LangGuard lang;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    circuit_laps::Circuit circuit = circuit_laps::circuit();
    const SessionData* session = &circuit.session;
    std::vector<ComparedLap> compared;
    double cursor = 1.0;
    PlotWindow window;
    float host_width = kWidth;
};

TEST_F(DistanceReportsUi, DeltaReportInCornersModeShowsTheSlowBend) {
    window.seg_mode = SegMode::Corners;
    compare({{session, 0}, {session, 2}});
    frame();
    EXPECT_TRUE(ui.drew_text("L1 (s)"));
    const auto t2 = row("T2 G");
    ASSERT_EQ(t2.size(), 4u);
    EXPECT_EQ(t2[2], "+1.000");
    EXPECT_EQ(t2[3], "+1.000");
    EXPECT_EQ(colour_of("+1.000"), pal(47));
    const auto t1 = row("T1 G");
    ASSERT_EQ(t1.size(), 4u);
    EXPECT_EQ(colour_of(t1[2]), pal(40));  // within ±0.001
    // A click on a segment zooms on its span; the total row does nothing.
    click("T2 G");
    ASSERT_TRUE(window.zoom_all_request);
    EXPECT_DOUBLE_EQ(window.zoom_all_request->first, window.delta_cache.table.rows[1].span.first);
    window.zoom_all_request.reset();
    click("TOTAL");
    EXPECT_FALSE(window.zoom_all_request);
}

TEST_F(DistanceReportsUi, FirstLapWithoutPathShowsDashesAndTheNextIsReference) {
    window.seg_mode = SegMode::Step;
    const SessionData bare = [] {
        SessionData s;
        s.source = "bare.ld";
        s.time = TimeBase(std::vector<double>{0.0, 100.0});
        return s;
    }();
    compare({{&bare, 0}, {session, 1}});
    frame();
    EXPECT_TRUE(ui.drew_text("L2 (s)"));
    const auto first = row("400 m");
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[2], "\xE2\x80\x94");
    EXPECT_EQ(first[3], "\xE2\x80\x94");
    // The step field shows in Step mode only.
    EXPECT_TRUE(ui.drew_text("200 m"));
}

TEST_F(DistanceReportsUi, HintsOfTheDeltaReport) {
    // Sectors without split lines: the note, then the whole lap as S1.
    frame();
    EXPECT_TRUE(ui.drew_text("No split line: the whole lap is one sector."));
    EXPECT_TRUE(ui.drew_text("S1"));
    EXPECT_TRUE(ui.drew_text("Lap 1 (s)"));
    EXPECT_TRUE(ui.drew_text("Lap 2 (best)"));
    // No GPS: too short to split; nothing at all: no data.
    SessionData no_gps;
    no_gps.time = TimeBase(std::vector<double>{0.0, 10.0});
    session = &no_gps;
    window.laps.clear();
    frame();
    EXPECT_TRUE(ui.drew_text("GPS track too short to split the lap."));
    SessionData empty;
    session = &empty;
    frame();
    EXPECT_TRUE(ui.drew_text("No data."));
}

// An out lap and an in lap only: the lap under the cursor alone, and the note that says why no
// best lap is beside it.
TEST_F(DistanceReportsUi, DeltaReportWithoutFullLapSaysSo) {
    window.laps = {circuit.laps[0], circuit.laps[1]};
    window.lap_count = 2;
    frame();
    EXPECT_TRUE(ui.drew_text("No full lap: no best lap."));
    EXPECT_TRUE(ui.drew_text("Lap 1 (s)"));
    EXPECT_FALSE(ui.drew_text("(best)"));
    LANG.store(0);
    frame();
    EXPECT_TRUE(ui.drew_text("Aucun tour complet : pas de meilleur tour."));
    // With a full lap the note goes.
    LANG.store(1);
    window.laps = circuit.laps;
    window.lap_count = circuit.laps.size();
    frame();
    EXPECT_FALSE(ui.drew_text("No full lap: no best lap."));
    EXPECT_TRUE(ui.drew_text("Lap 2 (best)"));
}

TEST_F(DistanceReportsUi, RowsStandUntilTheKeyChanges) {
    window.seg_mode = SegMode::Corners;
    frame();
    const DeltaRow* rows = window.delta_cache.table.rows.data();
    ASSERT_NE(rows, nullptr);
    frame();
    EXPECT_EQ(window.delta_cache.table.rows.data(), rows);
    // New values in the session (a GNSS correction, a re-alignment) advance the counter.
    window.session_values_version += 1;
    frame();
    EXPECT_EQ(window.delta_cache.key.values_version, window.session_values_version);
    // Another lap under the cursor recuts.
    cursor = circuit.laps[2].start + 1.0;
    frame();
    EXPECT_EQ(window.delta_cache.key.laps[0].label, "Lap 3");
    window.split_lines.push_back(Seg{{45.0, 7.0}, {45.001, 7.0}});
    frame();
    EXPECT_EQ(window.delta_cache.key.split_lines.size(), 1u);
}

TEST_F(DistanceReportsUi, CornerReportComparedRows) {
    use(PlotKind::CornerReport);
    compare({{session, 0}, {session, 2}});
    frame();
    EXPECT_TRUE(ui.drew_text("2 corners"));
    EXPECT_TRUE(ui.drew_text("Corner"));
    EXPECT_TRUE(ui.drew_text("\xCE\x94 s"));
    const auto& rows = window.corner_cache.rows;
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> ref = row("T1 G");
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(ref.back(), "réf");
    EXPECT_EQ(window.corner_cache.texts[3 * kCornerTextColumns + 10], "+1.000");
    click("T2 G");
    ASSERT_TRUE(window.zoom_all_request);
    EXPECT_DOUBLE_EQ(window.zoom_all_request->first, rows[2].metrics.t_entry - 1.0);
    EXPECT_DOUBLE_EQ(window.zoom_all_request->second, rows[2].metrics.t_exit + 1.0);
}

TEST_F(DistanceReportsUi, CornerReportWithoutSpeedAndWithoutGps) {
    use(PlotKind::CornerReport);
    const auto still = circuit_laps::circuit("still.qxr", false);
    session = &still.session;
    frame();
    const auto t1 = row("T1 G");
    ASSERT_GE(t1.size(), 9u);
    EXPECT_EQ(t1[2], "0.0");           // entry speed
    EXPECT_EQ(t1[5], "\xE2\x80\x94");  // braking point
    EXPECT_EQ(t1[6], "\xE2\x80\x94");  // braking length
    EXPECT_EQ(t1[7], "0.00");
    SessionData no_gps;
    no_gps.time = TimeBase(std::vector<double>{0.0, 10.0});
    session = &no_gps;
    window.laps.clear();
    frame();
    EXPECT_TRUE(ui.drew_text("No corner detected"));
    EXPECT_TRUE(ui.drew_text("Max radius"));
}

TEST_F(DistanceReportsUi, HalfWidthReportsFitTheirColumnsAndKeepReadableHeaders) {
    // A half-width tile, three compared laps with long labels: every column shows without a
    // sideways scroll, each header over its column, and no header runs over another.
    host_width = 440.0f;
    auto right_of = [&](std::string_view text, bool mono) {
        const test_ui::DrawnText* t = ui.find_text(text);
        if (!t) return 1e9f;
        ImFont* font = mono ? report_ui::mono(12.0f) : ImGui::GetFont();
        return t->pos.x + font->CalcTextSizeA(t->size, FLT_MAX, 0.0f, t->text.c_str()).x;
    };
    for (const PlotKind kind : {PlotKind::CornerReport, PlotKind::DeltaReport}) {
        SCOPED_TRACE(static_cast<int>(kind));
        use(kind);
        window.seg_mode = SegMode::Corners;
        compare({{session, 0}, {session, 2}, {session, 1}});
        compared[1].label = "Sample1.ld · Lap 3 · relais du matin";
        compared[2].label = "Sample1.ld · Lap 2 · relais du soir";
        frame();
        frame();
        if (kind == PlotKind::CornerReport) {
            for (const char* head : {"Corner", "lap", "V apex", "ay g", "time s", "\xCE\x94 s"}) {
                ASSERT_TRUE(ui.find_text(head)) << head;
                EXPECT_LE(right_of(head, false), host_width) << head;
            }
            // The delta column: its header over its "réf" cells; the lap labels cut to theirs.
            EXPECT_NEAR(app_test::centre_of(ui, "\xCE\x94 s").x,
                        app_test::centre_of(ui, "réf", true).x, 4.0f);
            EXPECT_TRUE(ui.drew_text("Sample1"));
            EXPECT_TRUE(ui.drew_text("\xE2\x80\xA6"));
            EXPECT_FALSE(ui.drew_text("relais du matin"));
        } else {
            // Each other lap's label over its Δ and cumulative columns, cut to them.
            const test_ui::DrawnText* label = ui.find_text("Sample1.ld");
            ASSERT_TRUE(label);
            EXPECT_NE(label->text.find("\xE2\x80\xA6"), std::string::npos);
            EXPECT_LE(right_of("Sample1.ld", false), host_width);
            ASSERT_TRUE(ui.find_text("cum."));
            EXPECT_LE(right_of("TOTAL", true), host_width);
            const auto total = row("TOTAL");
            ASSERT_FALSE(total.empty());
            EXPECT_LE(right_of(total.back(), true), host_width) << total.back();
        }
    }
}

}  // namespace
