// The instrument windows in a windowless context, drawn through the one plot draw path: the hints
// of empty windows, the G-G rings and readouts, the bars' texts, the gauges' compared-lap lines,
// the big digits with a datum and compared laps, the menus (swap, automatic scale), and the
// numbers of every instrument and of the X/Y readout in French and English.
#include "reports/ui/instruments_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "plots/plot_curve.hpp"
#include "windows/ui/plot_draw.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr float kWidth = 800.0f;
constexpr float kHeight = 500.0f;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 10 s at 100 Hz: lat = 0.8 sin t, lon = 0.5 cos t, rpm = 1000 t (unit "rpm"), brake = -t.
SessionData instrument_session() {
    SessionData s;
    Channel lat, lon, rpm, brake;
    lat.name = "lat";
    lon.name = "lon";
    rpm.name = "rpm";
    rpm.cal = ChannelCal{1.0, 0.0, "rpm"};
    brake.name = "brake";
    for (int i = 0; i < 1000; ++i) {
        const double t = 0.01 * i;
        s.time.push_back(t);
        lat.values.push_back(0.8 * std::sin(t));
        lon.values.push_back(0.5 * std::cos(t));
        rpm.values.push_back(1000.0 * t);
        brake.values.push_back(-t);
    }
    s.channels = {lat, lon, rpm, brake};
    return s;
}

class InstrumentsUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
    }
    void TearDown() override { LANG.store(saved_lang); }
    void make(PlotKind kind, std::vector<std::size_t> channels) {
        window = new_plot_window(3, "w", {}, YLayout{});
        window.kind = kind;
        for (std::size_t c : channels) {
            PlotCurve curve = new_curve(c, {200, 80, 40, 255});
            refresh_curve_values(curve, session);
            window.curves.push_back(std::move(curve));
        }
    }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({kWidth, kHeight});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        env.keys = &platform::frame_keys();
        draw_plot_window(window, {{0, 0}, {kWidth, kHeight}}, session, cursor, env);
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void right_click(ImVec2 at) {
        ui.mouse_move(at);
        frame();
        ui.mouse_down(1);
        frame();
        ui.mouse_up(1);
        frames(2);
    }
    // The texts drawn, top to bottom, that contain `needle`.
    std::vector<std::string> texts_with(std::string_view needle) {
        std::vector<test_ui::DrawnText> found;
        for (const auto& t : ui.texts())
            if (t.text.find(needle) != std::string::npos) found.push_back(t);
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.pos.y < b.pos.y; });
        std::vector<std::string> out;
        for (const auto& t : found) out.push_back(t.text);
        return out;
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = instrument_session();
    PlotWindow window;
    TimeWindowEnv env;
    double cursor = 0.0;
};

}  // namespace

TEST_F(InstrumentsUi, EmptyWindowsShowTheirHint) {
    struct Case {
        PlotKind kind;
        std::vector<std::size_t> channels;
        const char* hint;
    };
    const Case cases[] = {
        {PlotKind::Gg, {0}, "Drop 2 channels: lateral (X) then longitudinal (Y)"},
        {PlotKind::Bars, {}, "Drop channels here: one bar per channel (value at cursor)."},
        {PlotKind::Gauge, {}, "Drop channels here: one gauge per channel (value at cursor)."},
        {PlotKind::Value, {}, "Drop channels here: value at cursor in big digits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        make(c.kind, c.channels);
        frames(2);
        EXPECT_TRUE(ui.drew_text(c.hint));
    }
}

TEST_F(InstrumentsUi, GgDiagramRingsReadoutsAndMenu) {
    make(PlotKind::Gg, {0, 1});
    cursor = 5.0;
    frames(2);
    ASSERT_TRUE(window.gg_cache);
    // Largest magnitude 0.8: scale 1, rings 0.5 and 1.0.
    EXPECT_TRUE(ui.drew_text("0.5"));
    EXPECT_TRUE(ui.drew_text("1.0"));
    EXPECT_TRUE(ui.drew_text("lat = " + format_fixed(0.8 * std::sin(5.0), 3)));
    EXPECT_TRUE(ui.drew_text("lon = " + format_fixed(0.5 * std::cos(5.0), 3)));
    const std::uint64_t built = gg_clouds_built();
    frames(3);
    EXPECT_EQ(gg_clouds_built(), built) << "steady frames keep the cloud";

    // Scales typed at the ends of the doubles draw a frame and stop.
    for (const double typed : {1e-300, 1.7e308, 5e-324}) {
        SCOPED_TRACE(typed);
        window.gg_max = typed;
        frame();
        EXPECT_TRUE(ui.drew_text("lat = "));
    }
    // A fixed scale of 1.5 from the menu's field, then back to automatic.
    window.gg_max = 1.5;
    frame();
    EXPECT_TRUE(ui.drew_text("1.5"));
    right_click({400, 250});
    EXPECT_TRUE(ui.drew_text("G-G diagram"));
    const ImVec2 automatic = app_test::centre_of(ui, "auto");
    ui.click(automatic, [&] { body(); });
    EXPECT_EQ(window.gg_max, 0.0);
    // Swap X and Y: the curves change places and the cloud is dropped.
    right_click({400, 250});
    ui.click(app_test::centre_of(ui, "Swap X and Y"), [&] { body(); });
    ASSERT_EQ(window.curves.size(), 2u);
    EXPECT_EQ(window.curves[0].channel, 1u);
    frame();
    EXPECT_TRUE(ui.drew_text("lon = "));
    EXPECT_EQ(ui.find_text("lon = ")->pos.y < ui.find_text("lat = ")->pos.y, true);
}

TEST_F(InstrumentsUi, BarsShowValueAndMissingChannel) {
    make(PlotKind::Bars, {2, 3, 9});
    cursor = 2.5;
    frames(2);
    EXPECT_TRUE(ui.drew_text("rpm [rpm]"));
    EXPECT_TRUE(ui.drew_text("2500.000"));
    EXPECT_TRUE(ui.drew_text("-2.500"));
    EXPECT_TRUE(ui.drew_text("\xE2\x80\x94")) << "a missing channel shows a dash";
}

TEST_F(InstrumentsUi, NumbersInFrenchAndEnglishAcrossTheWindows) {
    // At 2.5 s: lat = 0.8 sin 2.5 = 0.4788, lon = 0.5 cos 2.5 = -0.4006, rpm 2500, brake -2.5.
    struct Case {
        const char* name;
        PlotKind kind;
        std::vector<std::size_t> channels;
        std::vector<std::string> french, english;  // texts drawn whole
    };
    const std::string m = "\u2212";
    const Case cases[] = {
        {"big digits with a unit",
         PlotKind::Value,
         {2, 3},
         {"2500,000 rpm", m + "2,500"},
         {"2500.000 rpm", "-2.500"}},
        {"bar value", PlotKind::Bars, {3}, {m + "2,500"}, {"-2.500"}},
        {"gauge value and end labels",
         PlotKind::Gauge,
         {0},
         {"0,479", m + "0,8", "0,8"},
         {"0.479", "-0.8", "0.8"}},
        {"G-G readout and rings",
         PlotKind::Gg,
         {0, 1},
         {"lat = 0,479", "lon = " + m + "0,401", "0,5", "1,0"},
         {"lat = 0.479", "lon = -0.401", "0.5", "1.0"}},
        {"X/Y readout",
         PlotKind::Xy,
         {1},
         {"lat = 0,479", "lon = " + m + "0,401"},
         {"lat = 0.479", "lon = -0.401"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.kind, c.channels);
        if (c.kind == PlotKind::Xy) {
            PlotCurve x = new_curve(0, {40, 80, 200, 255});
            refresh_curve_values(x, session);
            window.xy_x_curves = {x};
        }
        cursor = 2.5;
        for (const std::uint8_t lang : {0, 1}) {
            SCOPED_TRACE(lang == 0 ? "French" : "English");
            LANG.store(lang);
            frames(2);
            for (const std::string& want : lang == 0 ? c.french : c.english) {
                bool drawn = false;
                for (const test_ui::DrawnText& t : ui.texts()) drawn = drawn || t.text == want;
                EXPECT_TRUE(drawn) << want;
            }
        }
    }
}

TEST_F(InstrumentsUi, GaugesKeepOneLinePerComparedLapWithTheChannel) {
    SessionData other = instrument_session();
    other.channels[2].values.assign(other.channels[2].values.size(), kNaN);
    SessionData lacking;
    lacking.time = session.time;
    make(PlotKind::Gauge, {2});
    cursor = 1.0;
    ComparedLap a, b, c;
    a.session = &session;
    a.label = "A";
    a.color = {10, 200, 10, 255};
    a.is_reference = true;
    b.session = &other;
    b.label = "B";
    b.color = {10, 10, 200, 255};
    c.session = &lacking;
    c.label = "C";
    env.compared = {a, b, c};
    frames(2);
    // The lap whose value is NaN keeps its line; the one without the channel takes none.
    const std::vector<std::string> lines = texts_with(" rpm");
    const auto dash = texts_with("\xE2\x80\x94");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "1000.000 rpm");
    ASSERT_EQ(dash.size(), 1u);
    EXPECT_GT(ui.find_text("\xE2\x80\x94")->pos.y, ui.find_text("1000.000 rpm")->pos.y);

    // Outside comparison: one value under the hub, the dial's end labels.
    env.compared.clear();
    frames(2);
    EXPECT_TRUE(ui.drew_text("1000.000 rpm"));
    EXPECT_TRUE(ui.drew_text("9990")) << "range 0 … 9990, quarter step above 1: no decimals";
    // Five curves: three columns of dials, each labelled.
    make(PlotKind::Gauge, {0, 1, 2, 3, 2});
    frames(2);
    EXPECT_EQ(texts_with("rpm [rpm]").size(), 2u);
}

TEST_F(InstrumentsUi, BigDigitsWithDatumAndComparedLaps) {
    make(PlotKind::Value, {2, 3});
    cursor = 3.0;
    window.trace.reference_time = 1.0;
    ComparedLap ref;
    ref.session = &session;
    ref.label = "Ref";
    ref.start = 1.0;
    env.compared = {ref};
    frames(2);
    EXPECT_TRUE(ui.drew_text("3000.000 rpm"));
    // Δ since the datum, then the lap's value at its own clock (start + cursor).
    EXPECT_TRUE(ui.drew_text("\xCE\x94+2000.000   Ref : 4000.000"));
    EXPECT_TRUE(ui.drew_text("\xCE\x94-2.000   Ref : -4.000"));
    right_click({400, 100});
    EXPECT_TRUE(ui.drew_text("Display value"));
}
