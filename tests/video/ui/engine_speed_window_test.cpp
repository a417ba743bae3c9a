// The engine-speed estimator in the windowless harness: its menu rows and palette actions (the
// window entry wants a video), the window's lines while the sound is missing, being decoded or
// failed, the spectrum and rainfall views over a made-up sound, and the drag fields, which
// change a setting only when let go.
#include "video/ui/engine_speed_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "app/mod.hpp"
#include "app/palette.hpp"
#include "app/video_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "tests/app/lap_state_support.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::centre_of;

// `seconds` of a 100 Hz engine (six equal harmonics) at 22050 Hz, from the video "synth.mp4".
std::shared_ptr<const AudioPcm> engine_sound(double seconds) {
    auto pcm = std::make_shared<AudioPcm>();
    // The same name as Window::video, so a window given this sound has no reason to extract it
    // again; TheSpectrumAtTheCursor checks that the count stays 0.
    pcm->path = "synth.mp4";
    pcm->samples.resize(static_cast<std::size_t>(seconds * pcm->rate));
    for (std::size_t i = 0; i < pcm->samples.size(); ++i) {
        const double t = static_cast<double>(i) / pcm->rate;
        double v = 0.0;
        // Six harmonics of 0.1 sum to 0.6 at most, so the product below stays under 19661 and fits
        // 16 bits without clipping.
        for (int h = 1; h <= 6; ++h) v += 0.1 * std::sin(2.0 * std::numbers::pi * 100.0 * h * t);
        pcm->samples[i] = static_cast<std::int16_t>(std::lround(v * 32767.0));
    }
    return pcm;
}

// The window alone, its extractions handed to the test.
struct Window {
    // The initialisers build a window on a video with the cursor at 1 s; a test changes these
    // fields between frames, and the next call of body() passes the new values on.
    app_test::LangGuard lang;
    test_ui::HeadlessUi ui{{700, 420}};
    SoundAnalysis analysis;
    SoundWindowState state;
    std::optional<fs::path> video = fs::path("synth.mp4");
    std::optional<double> cursor = 1.0;
    int extractions = 0;
    std::optional<Sender<PcmMessage>> tx;
    // The first starter stands in for the extraction: it counts the call and keeps the sending end
    // in tx, so the test decides when progress or failure arrives. The second drops the work it is
    // given. The lambda captures this, so a Window must stay where it was built.
    regime_son_detail::Starters start{[this](const fs::path&) {
                                          ++extractions;
                                          auto [s, r] = make_channel<PcmMessage>();
                                          tx = std::move(s);
                                          // The move has to be written out: a structured binding
                                          // is not moved implicitly on return.
                                          return std::move(r);
                                      },
                                      [](std::function<void()>) {}};
    Window() {
        LANG = 1;
        ui.load_fonts(theme::fonts());
        analysis.settings.open = true;
    }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        // The cursor is passed on only together with a video, so resetting video alone gives the
        // window the state of a session without one.
        engine_speed_window(analysis, state, video, video ? cursor : std::nullopt, start);
    }
    void frames(int n) {
        ui.frames(n, [&] { body(); });
    }
    void ready() {
        // Puts the decoded sound in place directly, without an extraction or its channel.
        analysis.pcm.value = PcmState::Ready{engine_sound(3.0)};
    }
};

}  // namespace

TEST(EngineSpeedWindow, TheLinesOfAMissingSound) {
    Window w;
    w.frames(2);
    EXPECT_EQ(w.extractions, 1) << "opening starts the extraction with the estimate off";
    EXPECT_FALSE(w.analysis.settings.estimer_regime);
    EXPECT_TRUE(w.ui.drew_text("Engine speed estimator"));
    EXPECT_TRUE(w.ui.drew_text("Decoding the sound… 0%"));
    // 0.456 is 45.6 %, shown rounded to 46. The message waits in the channel until the next frame
    // reads it, hence one frame after each send.
    w.tx->send({PcmMessage::Progress{0.456f}});
    w.frames(1);
    EXPECT_TRUE(w.ui.drew_text("Decoding the sound… 46%"));
    w.tx->send({PcmMessage::Failed{"no sound stream"}});
    w.frames(1);
    EXPECT_TRUE(w.ui.drew_text("Sound unavailable: no sound stream"));
    w.frames(2);
    EXPECT_EQ(w.extractions, 1) << "a failed extraction is not retried for the same video";

    w.video.reset();
    w.frames(1);
    EXPECT_TRUE(w.ui.drew_text("No video in this session."));
    EXPECT_TRUE(std::holds_alternative<PcmState::None>(w.analysis.pcm.value));

    // The video changes while the window is closed, so the count stays at 1. Once it is open again
    // below, the line at 0 % shows that the new video's sound is being fetched and that the old
    // failure is gone.
    w.analysis.settings.open = false;
    w.video = fs::path("other.mp4");
    w.frames(1);
    EXPECT_FALSE(w.ui.drew_text("Engine speed estimator"));
    EXPECT_EQ(w.extractions, 1) << "a closed window asks for no sound";

    LANG = 0;
    w.analysis.settings.open = true;
    w.frames(1);
    EXPECT_TRUE(w.ui.drew_text("Estimateur de régime"));
    EXPECT_TRUE(w.ui.drew_text("Décodage du son… 0 %"));
}

TEST(EngineSpeedWindow, TheSpectrumAtTheCursor) {
    Window w;
    w.ready();
    w.frames(2);
    EXPECT_EQ(w.extractions, 0);
    // Stops the test before the dereference below if no spectrum was computed.
    ASSERT_TRUE(w.state.spectrum);
    const double f0 = w.state.spectrum->fundamental;
    EXPECT_NEAR(f0, 100.0, 1.0);
    // The speed is formed from the measured fundamental, not from 100: an error of 0.3 Hz, well
    // within the tolerance, already moves it by 9 rpm. The resolution is one FFT bin, 22050 / 2048
    // = 10.8 Hz.
    EXPECT_TRUE(w.ui.drew_text(rfmt("Harmonic comb at this instant: 100 Hz, i.e. {:.0} rpm · "
                                    "resolution 10.8 Hz",
                                    f0 * 30.0)));
    EXPECT_TRUE(w.ui.drew_text("Spectrum"));
    EXPECT_FALSE(w.ui.drew_text("Rainfall depth"));
    // With two cylinders the same 100 Hz reads as 6000 rpm instead of 3000, since fewer firings
    // per turn need more turns for the same frequency.
    w.analysis.settings.cylindres = 2;
    w.frames(1);
    EXPECT_TRUE(w.ui.drew_text(rfmt("i.e. {:.0} rpm", f0 * 60.0)));

    // The sound is 3 s long, so 50 s lies far past its end.
    w.cursor = 50.0;
    w.frames(1);
    EXPECT_TRUE(w.ui.drew_text("Outside the sound track."));
    EXPECT_FALSE(w.ui.drew_text("Harmonic comb")) << "the line stands alone";
}

TEST(EngineSpeedWindow, TheRainfallAndItsLabels) {
    Window w;
    w.ready();
    w.analysis.settings.mode = AnalyseurMode::Rainfall;
    // Only 2.5 s of sound lie before the cursor, yet the picture keeps its full 160 columns for 10
    // s, one per 0.0625 s.
    w.cursor = 2.5;
    w.frames(2);
    EXPECT_EQ(w.analysis.rainfall.columns.size(), 160u);
    EXPECT_TRUE(w.state.texture != ImTextureID{});
    const platform::RgbaPixels* px = w.ui.texture_pixels(w.state.texture);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->width, 27);  // bins 1 … 27 for 30 … 300 Hz at FFT 2048
    EXPECT_EQ(px->height, 160);
    // The two frequency labels are the picture's outer edges: 307 − 16 = 291 Hz, which is 27 bins
    // of 10.77 Hz.
    for (const char* label : {"now", "\u22125 s", "\u221210 s", "16 Hz", "307 Hz", "10 s"})
        EXPECT_TRUE(w.ui.drew_text(label)) << label;
    // The newest column's path point follows the engine.
    ASSERT_FALSE(w.analysis.rainfall.tracked.empty());
    EXPECT_NEAR(w.analysis.rainfall.tracked.front(), 100.0, 2.0);

    // Steady frames keep the picture.
    const ImTextureID texture = w.state.texture;
    w.frames(2);
    EXPECT_EQ(w.state.texture, texture);
    // Exactly one column's worth of time, the smallest move that must give a new picture.
    w.cursor = 2.5 + 0.0625;
    w.frames(1);
    EXPECT_NE(w.state.texture, texture) << "a column came in";
}

TEST(EngineSpeedWindow, DragFieldsCommitWhenLetGo) {
    Window w;
    w.ready();
    w.frames(2);
    const ImVec2 field = centre_of(w.ui, "300 Hz");
    // Hovering, pressing and each step of the drag get a frame of their own, because ImGui works
    // out hover, press and movement once per frame.
    w.ui.mouse_move(field);
    w.frames(1);
    w.ui.mouse_down(0);
    w.frames(1);
    for (int i = 1; i <= 6; ++i) {
        w.ui.mouse_move({field.x + 8.0f * i, field.y});
        w.frames(1);
    }
    EXPECT_EQ(w.analysis.settings.pics_max, 300.0) << "nothing while dragging";
    w.ui.mouse_up(0);
    w.frames(1);
    // Only the direction is checked: how many hertz 48 pixels are worth depends on the field's
    // drag speed.
    EXPECT_GT(w.analysis.settings.pics_max, 300.0);
}

TEST(EngineSpeedMenu, TheEstimatorEntryWantsAVideo) {
    test_ui::HeadlessUi ui{{600, 300}};
    lap_state_test::Fixture f;
    LANG = 1;
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 300});
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
        engine_speed_menu(app);
        ImGui::End();
    };
    // The rows must have been drawn before centre_of can find their text.
    ui.frames(2, body);
    EXPECT_FALSE(palette_action_ready(app, PaletteKind::EngineSpeedEstimator));
    // Clicking the disabled row must leave the window closed; the hover that follows brings up the
    // reason as a tooltip.
    ui.click(centre_of(ui, "Engine speed estimator…"), body);
    EXPECT_FALSE(app.sound.settings.open);
    ui.mouse_move(centre_of(ui, "Engine speed estimator…"));
    ui.frames(3, body);
    EXPECT_TRUE(ui.drew_text("Needs a video in the session (File → Import video…)"));

    // The estimate's switch acts with or without a video; the update's step runs it.
    ui.click(centre_of(ui, "Estimate engine speed from sound"), body);
    EXPECT_TRUE(app.sound.settings.estimer_regime);
    EXPECT_TRUE(palette_action_ready(app, PaletteKind::EngineSpeedFromSound));
    EXPECT_TRUE(ui.drew_text("Cylinders"));

    // An empty video window is enough to enable the entry. The frame after it redraws the menu in
    // that state before the click.
    app.video.emplace();
    ui.frames(1, body);
    EXPECT_TRUE(palette_action_ready(app, PaletteKind::EngineSpeedEstimator));
    ui.click(centre_of(ui, "Engine speed estimator…"), body);
    EXPECT_TRUE(app.sound.settings.open);
}
