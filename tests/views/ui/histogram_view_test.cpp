// The histogram window in a windowless context: the empty hint, bars and labels of stacked and
// overlaid curves, the cursor's bin with its share in percent and seconds, a plot narrower than
// the readout's margins, and the menu (settings, names drawn as they stand, removal).
#include "views/ui/histogram_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "plots/plot_curve.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "windows/plot_window.hpp"

namespace {

constexpr float kWidth = 600.0f;
constexpr float kHeight = 400.0f;

// 0 .. 100 s at 1 Hz: "level" is 1 for the first 25 samples, 0 after; "ramp%d" = t.
SessionData hundred_seconds() {
    SessionData s;
    Channel a, b;
    a.name = "level";
    b.name = "ramp%d";
    for (int i = 0; i <= 100; ++i) {
        s.time.push_back(i);
        a.values.push_back(i < 25 ? 1.0 : 0.0);
        b.values.push_back(i);
    }
    s.channels = {a, b};
    return s;
}

class HistogramUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        window = new_plot_window(4, "hist", {}, YLayout{});
        window.kind = PlotKind::Histogram;
        window.hist_bins = 10;
    }
    void TearDown() override { LANG.store(saved_lang); }
    void add(std::size_t channel) {
        PlotCurve c = new_curve(channel, Rgba{40, 80, 200, 255});
        refresh_curve_values(c, session);
        window.curves.push_back(std::move(c));
    }
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({kWidth, kHeight});
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            TimeWindowEnv env;
            draw_allocations = allocations_during([&] {
                draw_histogram(window, {{0, 0}, {width, kHeight}}, session, cursor, env);
            });
            ImGui::End();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The point just inside `word` of the drawn text run that holds it.
    ImVec2 at_word(std::string_view word) {
        const test_ui::DrawnText* t = ui.find_text(word);
        if (!t) return {-100.0f, -100.0f};
        const std::string before = t->text.substr(0, t->text.find(word));
        return {t->pos.x + ImGui::CalcTextSize(before.c_str()).x + 3.0f, t->pos.y + 5.0f};
    }
    void click(ImVec2 at, int button = 0) {
        ui.mouse_move(at);
        frame();
        ui.mouse_down(button);
        frame();
        ui.mouse_up(button);
        frame();
        frame();
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = hundred_seconds();
    PlotWindow window;
    float width = kWidth;
    double cursor = 10.0;
    std::uint64_t draw_allocations = 0;  // by the window's drawing in the last frame
};

}  // namespace

TEST_F(HistogramUi, EmptyShowsTheHintOnly) {
    frame();
    EXPECT_TRUE(ui.drew_text("Drop channels here (from the channel panel)."));
    EXPECT_TRUE(window.histogram_cache.empty());
}

TEST_F(HistogramUi, TheCursorBinReadsItsShareInPercentAndSeconds) {
    add(0);
    frame();
    ASSERT_EQ(window.histogram_cache.size(), 1u);
    EXPECT_EQ(window.histogram_cache[0].fractions.size(), 10u);
    // The cursor's value 1 is in the last bin, a quarter of 101 samples over 100 s.
    EXPECT_TRUE(ui.drew_text("24.8 %"));
    EXPECT_TRUE(ui.drew_text("peak 75.2 %"));
    EXPECT_TRUE(ui.drew_text("level"));
    window.hist_percent = false;
    frame();
    EXPECT_TRUE(ui.drew_text("24.8 s"));
    EXPECT_TRUE(ui.drew_text("peak 75.2 s"));
    // Off the curve's range: the first or last bin.
    cursor = 60.0;
    frame();
    EXPECT_TRUE(ui.drew_text("75.2 s"));
}

TEST_F(HistogramUi, OverlaidNamesCarryTheirRangesStackedOnesTheirLabels) {
    add(0);
    add(1);
    frame();
    EXPECT_TRUE(ui.drew_text("0.00"));
    EXPECT_TRUE(ui.drew_text("100"));
    const test_ui::DrawnText* first = ui.find_text("level");
    const test_ui::DrawnText* second = ui.find_text("ramp%d");
    ASSERT_TRUE(first && second);
    EXPECT_GT(second->pos.y - first->pos.y, 150.0f) << "stacked bands";
    window.hist_overlay = true;
    frame();
    first = ui.find_text("level   [0.00 … 1.00]");
    second = ui.find_text("ramp%d   [0 … 100]");
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(second->pos.y - first->pos.y, 15.0f, 0.5f);
}

TEST_F(HistogramUi, ANarrowPlotCentresTheReadout) {
    add(0);
    width = 40.0f;
    frame();
    const test_ui::DrawnText* readout = ui.find_text("24.8 %");
    ASSERT_TRUE(readout);
    EXPECT_LT(readout->pos.x, 20.0f);
}

TEST_F(HistogramUi, TheMenuChangesSettingsAndRemovesEvenTheLastCurve) {
    add(0);
    add(1);
    frame();
    click({300.0f, 200.0f}, 1);
    EXPECT_TRUE(ui.drew_text("Histogram"));
    EXPECT_TRUE(ui.drew_text("bins"));
    EXPECT_TRUE(ui.drew_text("Follow zoom (visible period)"));
    click(at_word("Overlaid"));
    EXPECT_TRUE(window.hist_overlay);
    ASSERT_TRUE(ui.find_text("seconds")) << "the menu stays open";
    click(at_word("seconds"));
    EXPECT_FALSE(window.hist_percent);
    click(at_word("Stacked"));
    EXPECT_FALSE(window.hist_overlay);
    const test_ui::DrawnText* entry = ui.find_text("● ramp%d");
    ASSERT_TRUE(entry);
    ui.mouse_move({entry->pos.x + 5.0f, entry->pos.y + 5.0f});
    frames(3);
    const test_ui::DrawnText* remove = ui.find_text("Remove");
    ASSERT_TRUE(remove);
    click({remove->pos.x + 5.0f, remove->pos.y + 5.0f});
    ASSERT_EQ(window.curves.size(), 1u);
    // The remaining curve is counted afresh on the next frame.
    frame();
    ASSERT_EQ(window.histogram_cache.size(), 1u);
    click({300.0f, 200.0f}, 1);
    entry = ui.find_text("● level");
    ASSERT_TRUE(entry);
    ui.mouse_move({entry->pos.x + 5.0f, entry->pos.y + 5.0f});
    frames(3);
    remove = ui.find_text("Remove");
    ASSERT_TRUE(remove);
    click({remove->pos.x + 5.0f, remove->pos.y + 5.0f});
    EXPECT_TRUE(window.curves.empty());
}

TEST_F(HistogramUi, SteadyFramesAllocateNothing) {
    // Stacked and overlaid, in percent and seconds, the cursor moving from bin to bin and the
    // pointer over the plot: after the first frames, no frame allocates.
    add(0);
    add(1);
    ui.mouse_move({300, 200});
    for (const bool overlay : {false, true}) {
        for (const bool percent : {true, false}) {
            SCOPED_TRACE(std::string(overlay ? "overlaid" : "stacked") +
                         (percent ? ", percent" : ", seconds"));
            window.hist_overlay = overlay;
            window.hist_percent = percent;
            frames(3);
            for (int i = 0; i < 5; ++i) {
                cursor = 10.0 + 17.0 * i;
                frame();
                EXPECT_EQ(draw_allocations, 0u) << "frame " << i;
            }
        }
    }
}
