// The PSD and rainfall windows in a windowless context: the empty state, the effective settings,
// the analysed period and its menu line, the legend and its suffix, the cache across the menu's
// choices, the removal of a curve, the bands and their pictures, the cursor line and click, and
// the textures the pictures hold.
#include "views/ui/spectre_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/textures.hpp"
#include "plots/plot_curve.hpp"
#include "session/session.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "windows/window_kinds.hpp"
#include "theme.hpp"

namespace {

constexpr float kWidth = 900.0f;
constexpr float kHeight = 600.0f;

// 0 … 60 s at 100 Hz: "tone" a 12 Hz sine, "high" a 40 Hz sine, "zero" all zeros; "slow" on its
// own base over 20 … 30 s at 100 Hz; "gap" the tone with one missing value at 30 s.
SessionData signal_session() {
    SessionData s;
    std::vector<double> t;
    Channel tone, high, zero, slow, gap;
    tone.name = "tone";
    high.name = "high";
    zero.name = "zero";
    slow.name = "slow";
    gap.name = "gap";
    std::vector<double> st;
    for (std::size_t i = 0; i < 6000; ++i) {
        const double x = 0.01 * static_cast<double>(i);
        t.push_back(x);
        tone.values.push_back(std::sin(2.0 * std::numbers::pi * 12.0 * x));
        high.values.push_back(std::sin(2.0 * std::numbers::pi * 40.0 * x));
        zero.values.push_back(0.0);
        if (x >= 20.0 && x < 30.0) {
            st.push_back(x);
            slow.values.push_back(tone.values.back());
        }
    }
    gap.values = tone.values;
    gap.values[3000] = std::nan("");
    slow.time = TimeBase(st);
    s.time = TimeBase(t);
    s.channels = {tone, high, zero, slow, gap};
    return s;
}

// The positions of the last frame's vertices of exactly that colour.
std::vector<ImVec2> vertices_of(ImU32 colour) {
    std::vector<ImVec2> out;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; d && i < d->CmdListsCount; ++i)
        for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
            if (v.col == colour) out.push_back(v.pos);
    return out;
}

platform::MemoryTextures& memory_textures() {
    return dynamic_cast<platform::MemoryTextures&>(platform::texture_backend());
}

class SpectreUi : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
        window = new_plot_window(3, "spectre", {}, YLayout{});
    }
    void TearDown() override { LANG.store(saved_lang); }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({kWidth, kHeight});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        env = TimeWindowEnv{};
        draw_allocations = allocations_during([&] {
            if (window.kind == PlotKind::Psd) {
                draw_psd(window, {{0, 0}, {kWidth, kHeight}}, session, env);
            } else {
                draw_rainfall(window, {{0, 0}, {kWidth, kHeight}}, session, cursor, env);
            }
        });
        ImGui::End();
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) ui.frame([&] { body(); });
    }
    void add(std::size_t channel, Rgba colour = {200, 80, 40, 255}) {
        PlotCurve c = new_curve(channel, colour);
        refresh_curve_values(c, session);
        window.curves.push_back(std::move(c));
    }
    void open_menu() {
        ui.mouse_move({450, 300});
        frames();
        ui.mouse_down(1);
        frames();
        ui.mouse_up(1);
        frames(2);
    }
    void hover(std::string_view text) {
        ui.mouse_move(app_test::centre_of(ui, text));
        frames(3);
    }
    void click(std::string_view text) {
        ui.click(app_test::centre_of(ui, text), [&] { body(); });
        frames(2);
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = signal_session();
    PlotWindow window;
    TimeWindowEnv env;
    double cursor = 0.0;
    std::uint64_t draw_allocations = 0;  // by the window's drawing in the last frame
};

TEST_F(SpectreUi, BothKindsAreReadyAndEmptyWindowsShowTheHint) {
    for (const PlotKind kind : {PlotKind::Psd, PlotKind::Rainfall}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_TRUE(window_kind(kind).built);
        window.kind = kind;
        frames();
        EXPECT_TRUE(ui.drew_text("Drop channels here (from the channel panel)."));
        EXPECT_TRUE(window.psd_cache.empty());
        EXPECT_TRUE(window.rainfall_cache.empty());
    }
}

TEST_F(SpectreUi, PsdFftLengthPeriodAndShift) {
    window.kind = PlotKind::Psd;
    add(0);
    struct Case {
        std::uint64_t asked;
        std::size_t used;
    };
    for (const Case c : {Case{100, 256}, {20000, 16384}, {1024, 1024}}) {
        SCOPED_TRACE(c.asked);
        window.psd_nfft = c.asked;
        frames();
        ASSERT_EQ(window.psd_cache.size(), 1u);
        EXPECT_EQ(window.psd_cache[0].nfft, c.used);
        // 6,000 samples give no segment of 16384.
        EXPECT_EQ(window.psd_cache[0].frequencies.size(), c.used <= 6000 ? c.used / 2 : 0u);
    }
    // Following without a period: the whole series, and the menu says so.
    window.psd_follow = true;
    window.follow_period.reset();
    frames();
    EXPECT_EQ(window.psd_cache[0].t0, -std::numeric_limits<double>::infinity());
    open_menu();
    EXPECT_TRUE(ui.drew_text("PSD analysis (Welch)"));
    EXPECT_TRUE(ui.drew_text("Period: whole series"));
    ui.press_key(platform::Key::Escape);
    frames(2);
    // A period: its line in the menu, and a shifted curve analyses its samples 2 s earlier.
    window.follow_period = std::pair{20.0, 40.0};
    window.curves[0].shift_x = 2.0;
    frames();
    const double fs = estimate_sample_rate(session, session.channels[0]);
    const PsdSlice slice = psd_slice(session.time, session.channels[0].values, 0.0, {18.0, 38.0});
    const auto expected = welch_psd(slice.times, slice.values, 1024, PsdWindow::Hann, fs);
    ASSERT_TRUE(expected);
    EXPECT_EQ(window.psd_cache[0].psd, expected->psd);
    open_menu();
    EXPECT_TRUE(ui.drew_text("Period: 20.0 s – 40.0 s"));
}

TEST_F(SpectreUi, PsdLegendSuffixHiddenCurvesAndTheFloor) {
    window.kind = PlotKind::Psd;
    add(0);
    add(2, {40, 200, 80, 255});
    window.curves[0].hidden = true;
    frames(2);
    // The hidden curve keeps its legend line.
    EXPECT_TRUE(ui.drew_text("tone"));
    EXPECT_FALSE(ui.drew_text("series too short"));
    // A density of 0 reads -300 dB under the pointer (the view fits the one flat line).
    ui.mouse_move({450, 300});
    frames(3);
    EXPECT_TRUE(ui.drew_text("-300.0 dB")) << "zero";
    // A period outside the data: the suffix on both lines, no spectrum.
    window.follow_period = std::pair{500.0, 600.0};
    frames();
    EXPECT_TRUE(window.psd_cache[0].frequencies.empty());
    EXPECT_TRUE(ui.drew_text("tone — series too short / unknown rate"));
    EXPECT_TRUE(ui.drew_text("zero — series too short / unknown rate"));
}

TEST_F(SpectreUi, PsdScaleKeepsTheSpectrumLengthAndTaperRecompute) {
    window.kind = PlotKind::Psd;
    add(0);
    frames();
    // A mark in the cached spectrum shows whether it was recomputed.
    auto mark = [&] { window.psd_cache[0].psd[0] = 12345.0; };
    auto marked = [&] { return window.psd_cache[0].psd[0] == 12345.0; };
    mark();
    open_menu();
    click("linear");
    EXPECT_FALSE(window.psd_db);
    EXPECT_TRUE(ui.drew_text("PSD analysis (Welch)"));  // the scale row leaves the menu open
    EXPECT_TRUE(marked());
    hover("FFT length : 1024");
    click("2048");
    EXPECT_EQ(window.psd_nfft, 2048u);
    EXPECT_FALSE(marked());
    EXPECT_FALSE(ui.drew_text("PSD analysis (Welch)"));  // a length closes the menu
    mark();
    open_menu();
    hover("Window : Hann");
    click("Rectangulaire");
    EXPECT_EQ(window.psd_window, PsdWindow::Rect);
    EXPECT_FALSE(marked());
}

TEST_F(SpectreUi, PsdRefitsItsRangeWhenACurveIsAdded) {
    // A flat-zero channel first (−300 dB everywhere), then the 12 Hz tone far above it.
    window.kind = PlotKind::Psd;
    add(2, {10, 200, 10, 255});
    frames(3);
    add(0, {200, 10, 10, 255});
    frames(3);
    const std::vector<ImVec2> tone = vertices_of(IM_COL32(200, 10, 10, 255));
    ASSERT_FALSE(tone.empty());
    for (const ImVec2& v : tone) {
        ASSERT_GE(v.y, 0.0f);
        ASSERT_LE(v.y, kHeight);
    }
}

TEST_F(SpectreUi, RemovingTheMiddleCurveKeepsTheOrder) {
    // A name that reads as a format and carries an id marker stays plain text in the menus.
    session.channels[1].name = "high %s%n ##x";
    for (const PlotKind kind : {PlotKind::Psd, PlotKind::Rainfall}) {
        SCOPED_TRACE(static_cast<int>(kind));
        window.kind = kind;
        window.curves.clear();
        add(0);
        add(1);
        add(2);
        frames(2);
        open_menu();
        hover("● high %s%n");
        click("Remove");
        ASSERT_EQ(window.curves.size(), 2u);
        EXPECT_EQ(window.curves[0].channel, 0u);
        EXPECT_EQ(window.curves[1].channel, 2u);
        frames();
        EXPECT_EQ(window.psd_cache.size() + window.rainfall_cache.size(), 2u);
    }
}

TEST_F(SpectreUi, RainfallSettingsBandsAndSeparators) {
    window.kind = PlotKind::Rainfall;
    add(0);
    add(1);
    add(2);
    struct Case {
        float db;
        std::uint64_t nfft;
        float range;
        std::size_t used;
    };
    for (const Case c : {Case{5, 10000, 20, 4096}, {200, 256, 140, 256}, {80, 100, 80, 128}}) {
        SCOPED_TRACE(c.db);
        window.rain_db = c.db;
        window.rain_nfft = c.nfft;
        frames();
        ASSERT_EQ(window.rainfall_cache.size(), 3u);
        EXPECT_EQ(window.rainfall_cache[0].range, c.range);
        EXPECT_EQ(window.rainfall_cache[0].nfft, c.used);
    }
    // Each band a third of the height: labels 3 px below each band's top, pictures from 17 px
    // below it to 3 px above its bottom.
    const float band = kHeight / 3.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const char* names[] = {"tone", "high", "zero"};
        const test_ui::DrawnText* t = ui.find_text(names[i]);
        ASSERT_TRUE(t) << names[i];
        EXPECT_NEAR(t->pos.y, band * static_cast<float>(i) + 3.0f, 3.0f);
    }
    ASSERT_EQ(ui.images().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(ui.images()[i].min.y, band * static_cast<float>(i) + 17.0f);
        EXPECT_FLOAT_EQ(ui.images()[i].max.y, band * static_cast<float>(i + 1) - 3.0f);
    }
    // Separators (palette colour 44) between bands 1–2 and 2–3 only.
    const ImU32 sep = platform::to_imgui(current_palette()[44]);
    bool first = false, second = false;
    for (const ImVec2 p : vertices_of(sep)) {
        const bool at_first = std::abs(p.y - band) < 2.5f;
        const bool at_second = std::abs(p.y - 2.0f * band) < 2.5f;
        EXPECT_TRUE(at_first || at_second) << p.y;
        first |= at_first;
        second |= at_second;
    }
    EXPECT_TRUE(first && second);
}

TEST_F(SpectreUi, RainfallSpanOwnTimeBaseFollowAndClick) {
    window.kind = PlotKind::Rainfall;
    add(3);  // 20 … 30 s on its own base
    window.rain_follow = false;
    frames();
    ASSERT_EQ(ui.images().size(), 1u);
    const RainfallCacheEntry& e = window.rainfall_cache[0];
    const double g = session.time.front();
    const double u = session.time.back() - g;
    auto x_of = [&](double t) { return static_cast<float>(kWidth * (t - g) / u); };
    EXPECT_NEAR(ui.images()[0].min.x, x_of(e.first_time), 0.05f);
    EXPECT_NEAR(ui.images()[0].max.x, x_of(e.last_time), 0.05f);
    EXPECT_GT(e.first_time, 20.0);
    EXPECT_LT(e.last_time, 30.0);
    // Following a 10 s zoom stretches the picture: those 10 s fill the width.
    window.rain_follow = true;
    window.follow_period = std::pair{20.0, 30.0};
    frames();
    EXPECT_NEAR(ui.images()[0].min.x, kWidth * (e.first_time - 20.0) / 10.0, 0.05f);
    EXPECT_NEAR(ui.images()[0].max.x, kWidth * (e.last_time - 20.0) / 10.0, 0.05f);
    // A click in the middle puts the cursor in the middle of the span.
    ui.click({kWidth / 2.0f, 200.0f}, [&] { body(); });
    EXPECT_DOUBLE_EQ(cursor, 25.0);
    // A cursor before the span draws its line on the left edge.
    cursor = -100.0;
    frames();
    const ImU32 accent = platform::to_imgui(current_palette()[42]);
    float min_x = kWidth;
    for (const ImVec2 p : vertices_of(accent)) min_x = std::min(min_x, p.x);
    EXPECT_LT(min_x, 1.0f);
}

TEST_F(SpectreUi, RainfallPicturesRowsMissingColumnsAndTextures) {
    window.kind = PlotKind::Rainfall;
    window.rain_nfft = 64;
    add(1);  // 40 Hz
    add(4);  // a missing value at 30 s
    const std::size_t live_before = memory_textures().live();
    frames();
    EXPECT_EQ(memory_textures().live(), live_before + 2);
    ASSERT_EQ(ui.images().size(), 2u);
    // The strongest row of the 40 Hz picture: bin 40 / (100 / 64) = 25.6 counted from the
    // lowest (rate / N), so row 31 - 25 from the top.
    const platform::RgbaPixels* high = ui.texture_pixels(ui.images()[0].texture);
    ASSERT_TRUE(high);
    EXPECT_EQ(high->height, 32);
    const int col = high->width / 2;
    auto px = [](const platform::RgbaPixels* p, int row, int c) {
        const std::uint8_t* q = &p->rgba[(static_cast<std::size_t>(row) * p->width + c) * 4];
        return std::array<std::uint8_t, 4>{q[0], q[1], q[2], q[3]};
    };
    const RainfallCells& cells = *window.rainfall_cache[0].cells;
    const float* levels = cells.level_db.data() + static_cast<std::size_t>(col) * cells.bins;
    const auto k = static_cast<int>(std::max_element(levels, levels + cells.bins) - levels);
    EXPECT_TRUE(k == 25 || k == 24) << k;  // bin k + 1 of rate / N: 40 Hz is bin 25.6
    const double range = rainfall_range(window.rain_db);
    const Rgba peak =
        value_colormap(std::clamp((levels[k] - (cells.max_db - range)) / range, 0.0, 1.0));
    EXPECT_EQ(px(high, 31 - k, col),
              (std::array<std::uint8_t, 4>{peak[0], peak[1], peak[2], peak[3]}));
    EXPECT_NE(px(high, k, col), px(high, 31 - k, col));
    // The column over the missing value has the lowest colour in every row.
    const platform::RgbaPixels* gap = ui.texture_pixels(ui.images()[1].texture);
    ASSERT_TRUE(gap);
    const RainfallCacheEntry& e = window.rainfall_cache[1];
    const double step = (e.last_time - e.first_time) / static_cast<double>(gap->width - 1);
    const int missing = static_cast<int>(std::lround((30.0 - e.first_time) / step));
    const Rgba low = value_colormap(0.0);
    for (int row = 0; row < gap->height; ++row)
        EXPECT_EQ(px(gap, row, missing),
                  (std::array<std::uint8_t, 4>{low[0], low[1], low[2], low[3]}))
            << row;
    // The textures go with their entries: another range remaps in place, a removal or an emptied
    // cache releases, and so does the window.
    window.rain_db = 40.0f;
    frames();
    EXPECT_EQ(memory_textures().live(), live_before + 2);
    window.curves.pop_back();
    frames();
    EXPECT_EQ(memory_textures().live(), live_before + 1);
    window.rainfall_cache.clear();
    EXPECT_EQ(memory_textures().live(), live_before);
    frames();
    EXPECT_EQ(memory_textures().live(), live_before + 1);
    // Curves rebound to a session (another file, a changed channel list) drop every picture.
    rebind_all_curves(&session, std::span<PlotWindow>(&window, 1), {});
    EXPECT_TRUE(window.rainfall_cache.empty());
    EXPECT_EQ(memory_textures().live(), live_before);
    frames();
    EXPECT_EQ(memory_textures().live(), live_before + 1);
    window = PlotWindow{};
    EXPECT_EQ(memory_textures().live(), live_before);
}

TEST_F(SpectreUi, RainfallMenuAndShortSeries) {
    window.kind = PlotKind::Rainfall;
    Channel tiny;
    tiny.name = "tiny";
    tiny.values = {1, 2, 3};
    tiny.time = TimeBase(std::vector<double>{0, 1, 2});
    session.channels.push_back(tiny);
    add(session.channels.size() - 1);
    frames();
    EXPECT_TRUE(ui.drew_text("Series too short / unknown rate"));
    open_menu();
    for (const char* text : {"Rainfall (spectrogram)", "FFT length : 256", "dynamic range",
                             "Follow time-window zoom", "Channels", "● tiny"})
        EXPECT_TRUE(ui.drew_text(text)) << text;
    click("Follow time-window zoom");
    EXPECT_FALSE(window.rain_follow);
}

TEST_F(SpectreUi, ADragOfTheRangeSliderOnlyChangesThePicturesPalette) {
    window.kind = PlotKind::Rainfall;
    add(0);
    frames();
    ASSERT_EQ(window.rainfall_cache.size(), 1u);
    const RainfallCacheEntry& e = window.rainfall_cache[0];
    ASSERT_TRUE(e.texture && e.indexed);
    const auto id = static_cast<ImTextureID>(e.texture.get());
    const platform::IndexedPixels* indices = memory_textures().indices(id);
    ASSERT_NE(indices, nullptr);
    const std::vector<std::uint16_t> kept = indices->index;
    open_menu();
    const ImVec2 knob = app_test::centre_of(ui, "80 dB");
    ui.mouse_move(knob);
    frames();
    ui.mouse_down(0);
    frames();
    ui.mouse_move({knob.x - 37.0f, knob.y});
    frames(2);
    ui.mouse_up(0);
    frames(2);
    // The slider lands on whole dB (its format rounds it): the same texture and indices, another
    // palette, and the pixels a recolour gives.
    EXPECT_LT(window.rain_db, 80.0f);
    EXPECT_EQ(window.rain_db, std::round(window.rain_db));
    EXPECT_EQ(e.range, window.rain_db);
    ASSERT_TRUE(e.indexed);
    EXPECT_EQ(static_cast<ImTextureID>(e.texture.get()), id);
    ASSERT_NE(memory_textures().indices(id), nullptr);
    EXPECT_TRUE(memory_textures().indices(id)->index == kept);
    std::vector<std::uint8_t> recoloured;
    rainfall_pixels(*e.cells, window.rain_db, recoloured);
    const platform::RgbaPixels* shown = ui.texture_pixels(id);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->rgba == recoloured);
    // With the menu closed, a move of the range allocates nothing.
    ui.click({5.0f, kHeight - 5.0f}, [&] { body(); });
    frames(2);
    EXPECT_FALSE(ui.drew_text("dynamic range"));
    window.rain_db = 90.0f;
    frames();
    EXPECT_EQ(draw_allocations, 0u);
    EXPECT_EQ(e.range, 90.0f);
}

TEST_F(SpectreUi, SteadyFramesAllocateNothing) {
    // Both kinds with a spectrum, a series too short for one, a hidden curve and the pointer
    // resting over the plot (the PSD's readout): after the first frames, no frame allocates.
    Channel tiny;
    tiny.name = "tiny";
    tiny.values = {1, 2, 3};
    tiny.time = TimeBase(std::vector<double>{0, 1, 2});
    session.channels.push_back(tiny);
    for (const PlotKind kind : {PlotKind::Psd, PlotKind::Rainfall}) {
        SCOPED_TRACE(kind == PlotKind::Psd ? "PSD" : "rainfall");
        window = new_plot_window(3, "spectre", {}, YLayout{});
        window.kind = kind;
        add(0);
        add(1);
        add(session.channels.size() - 1);
        window.curves[1].hidden = true;
        ui.mouse_move({450, 300});
        frames(3);
        for (int i = 0; i < 5; ++i) {
            cursor = 10.0 + i;
            frames();
            EXPECT_EQ(draw_allocations, 0u) << "frame " << i;
        }
        // Another range recolours once; the frames after it allocate nothing again.
        window.rain_db = 47.0f;
        frames(2);
        frames();
        EXPECT_EQ(draw_allocations, 0u);
    }
}

}  // namespace
