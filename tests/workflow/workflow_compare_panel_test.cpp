// The comparison panel at its default width with two laps ticked: each ticked lap's "Δréf" button
// is drawn whole inside the panel, and a click on it designates that lap as the delta reference.
#include <gtest/gtest.h>

#include "tests/support/fixtures.hpp"
#include "tests/support_ui/workflow_steps.hpp"

namespace workflow {
namespace {

const fs::path kSample = test_fixtures::path("motec/Sample1.ld").lexically_normal();
constexpr std::string_view kPanel = "compare_tree";

constexpr std::string_view kDeltaRef = "\u0394r\u00e9f";

// The texts drawn on the panel's row of a lap (its check box's label, "2  (65,0 s)"), and where
// its "Δréf" is, when it is drawn whole.
struct Row {
    std::string label, texts;
    std::optional<Box> delta_ref;
    // Ticked, the row shows more than its label: the lap's controls.
    bool ticked() const { return texts.size() > label.size(); }
};
std::optional<Row> row_of(const Frame& f, std::string_view lap, const Box& panel) {
    const DrawnRun* start = f.starting(lap, kPanel);
    if (start == nullptr) return std::nullopt;
    Row row;
    row.label = start->text.substr(0, start->text.find(')') + 1);
    const Box line{panel.x0 - 400.0f, start->box.y0 - 4.0f, panel.x1 + 400.0f,
                   start->box.y1 + 4.0f};
    row.texts = f.text_in(line, kPanel);
    for (const DrawnRun* r : f.runs(kPanel)) {
        if (r->box.cy() < line.y0 || r->box.cy() > line.y1) continue;
        for (auto at = r->text.find(kDeltaRef); at != std::string::npos;
             at = r->text.find(kDeltaRef, at + 1)) {
            const auto end = at + kDeltaRef.size();
            if ((at == 0 || r->text[at - 1] == ' ') &&
                (end == r->text.size() || r->text[end] == ' '))
                row.delta_ref = r->part(at, kDeltaRef.size());
        }
    }
    return row;
}

TEST(WorkflowComparePanel, TickedLapsShowTheirDeltaRefInsideThePanel) {
    SKIP_WITHOUT_FIXTURE(kSample);
    std::string why;
    auto desk = Desk::open(OSTRALE_EXE, &why);
    if (!desk) GTEST_SKIP() << why;
    ASSERT_TRUE(desk->start({kSample.string()}));
    ASSERT_TRUE(dismiss_about(*desk));
    ASSERT_TRUE(set_up_trigger(*desk, "Running", "Running Lap Time"));
    std::string shown;
    ASSERT_TRUE(type_threshold(*desk, "30", 90, shown));
    ASSERT_TRUE(desk->wait_for("laps on the lap strip",
                               [](const Frame& f) { return lap_strip_times(f).size() >= 4; }));
    ASSERT_TRUE(desk->close_window("###laps_window"));

    ASSERT_TRUE(desk->click_text("Comparaison", "##MainMenuBar"));
    ASSERT_TRUE(desk->wait_for("the comparison panel and its laps", [](const Frame& f) {
        return f.window(kPanel) && f.starting("2  (", kPanel);
    }));
    // As it opens, untouched: its default width.
    const Box panel = *desk->matched().window(kPanel);

    // Ticked, a lap's row grows its controls: colour, offset, the mouse offset, alignment, Δréf.
    // One lap after the other, each seen ticked before the next, as a person ticks them.
    for (const char* lap : {"1  (", "2  ("}) {
        SCOPED_TRACE(lap);
        const auto ticked = [&](const Frame& f) {
            const auto row = row_of(f, lap, panel);
            return row && row->ticked();
        };
        bool done = false;
        for (int click = 0; click < 2 && !done; ++click) {
            const auto row = row_of(desk->frame(), lap, panel);
            ASSERT_TRUE(row.has_value());
            ASSERT_TRUE(desk->click_text(row->label, kPanel));
            done = desk->wait_for("the lap ticked", ticked, 5.0);
        }
        ASSERT_TRUE(done || desk->wait_for("the lap ticked, its row with controls", ticked));
    }
    const Frame ticked = desk->matched();
    // The panel's inside: its child list, where the rows are drawn and cut.
    const Box* list = ticked.window("compare_tree/cmp_files");
    ASSERT_NE(list, nullptr);
    for (const char* lap : {"1  (", "2  ("}) {
        SCOPED_TRACE(lap);
        const auto row = row_of(ticked, lap, panel);
        ASSERT_TRUE(row.has_value());
        ASSERT_TRUE(row->delta_ref.has_value())
            << "no whole “Δréf” on the lap's row; the row shows: " << row->texts
            << "; the panel's list spans " << list->x0 << "–" << list->x1;
        EXPECT_TRUE(list->holds(*row->delta_ref))
            << "“Δréf” at " << row->delta_ref->x0 << "–" << row->delta_ref->x1 << ", the list at "
            << list->x0 << "–" << list->x1;
    }

    // A click on the second lap's Δréf designates it (the main file's lap 2).
    const Box second = *row_of(ticked, "2  (", panel)->delta_ref;
    desk->point(second.cx(), second.cy(), Desk::Gesture::Click);
    EXPECT_TRUE(desk->wait_value("delta_ref", [](const std::string& v) { return v == "-1 2"; }));
}

}  // namespace
}  // namespace workflow
