// The decode details panel: its lines for the adapter, the lanes and the emulation warnings, its
// two choices drawn and clicked, and the copy button putting the report on the clipboard and
// closing the menu.
#include "video_window/ui/decode_panel.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "video_window/video_window_state.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::LangGuard;

// A 1200 by 900 headless screen with the program's own fonts and theme, set up before the first
// frame. Clicks are aimed at the centre of a drawn text, so a label must be on screen before it
// can be clicked.
struct Themed : test_ui::HeadlessUi {
    Themed() : test_ui::HeadlessUi({1200, 900}) {
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    ImVec2 centre_of(std::string_view text) { return app_test::centre_of(*this, text); }
};

// Makes a window whose first `on_lrv` lanes have the .LRV companion open and the others the
// source. Every lane knows of a companion, so open_path alone sets them apart: (3, 2) opens lanes
// 0 and 1 on the .LRV and lane 2 on the .360.
VideoWindow window_with_lanes(std::size_t lanes, std::size_t on_lrv) {
    VideoWindow w = new_video_window(VideoSource{std::nullopt, "/films/GS010001.360", 0.0, false});
    for (std::size_t i = 0; i < lanes; ++i) {
        VideoLane& l = w.lanes.emplace_back();
        l.source.path = "/films/GS010001.360";
        l.decoder.emplace();
        l.lrv_companion = {true, fs::path("/films/GL010001.LRV")};
        l.open_path = i < on_lrv ? *l.lrv_companion.path : l.source.path;
    }
    return w;
}

TEST(DecodePanel, Lines) {
    LangGuard g;
    // The inputs hold pointers to these windows, so both must outlive the table of cases.
    const VideoWindow three = window_with_lanes(3, 2);
    const VideoWindow none = window_with_lanes(0, 0);
    // `adapter` is the full list of lines in order. An empty `lanes` or `emulation` means that the
    // line must be absent, not blank.
    struct Case {
        const char* name;
        DecodePanelInputs in;
        std::vector<std::string> adapter;
        std::optional<std::string> lanes;
        std::optional<std::string> emulation;
    };
    const std::string software =
        "C'est le pilote de rendu logiciel de Windows : aucune carte ne décode.";
    const Case cases[] = {
        {"no adapter known yet", {std::nullopt, {}, {}, &none, {}, false}, {}, {}, {}},
        {"the software renderer",
         {GpuAdapter{"Microsoft Basic Render Driver", 0x1414}, {}, {}, &none, {}, false},
         {"Décodé par Microsoft Basic Render Driver", software},
         {},
         {}},
        {"three lanes, two on the .LRV",
         {GpuAdapter{"RTX", 0x10DE}, {}, {}, &three, {}, false},
         {"Décodé par RTX"},
         "En ce moment : 3 piste(s), dont 2 lue(s) dans le .LRV.",
         {}},
        {"the program emulated on ARM64",
         {std::nullopt, {}, {}, &none, emulation_warning("ARM64", "x64"), false},
         {},
         {},
         "Ostrale tourne en émulation : cette machine est ARM64, l'application ne l'est pas. "
         "Tout y est plus lent et irrégulier — le décodage comme l'affichage. Installez la "
         "version ARM64 pour retrouver la cadence."},
        {"an ffmpeg of an unknown machine",
         {std::nullopt, {}, {}, &none, emulation_warning(std::nullopt, "?"), false},
         {},
         {},
         "Le ffmpeg employé est livré pour ? et tourne ici en émulation : le décodage est "
         "plusieurs fois plus lent, et surtout irrégulier. Réinstallez Ostrale avec "
         "l'installateur de cette machine, ou pointez XELO_FFMPEG sur un ffmpeg natif."},
    };
    // The expected texts are French, so these cases need LANG at 0; the view cases further down
    // change it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodePanelText t = decode_panel_text(c.in);
        std::vector<std::string> adapter;
        for (const PanelLine& l : t.adapter) adapter.push_back(l.text);
        EXPECT_EQ(adapter, c.adapter);
        // Of these cases only the software renderer gives two lines, and its second must carry the
        // alert icon.
        if (t.adapter.size() == 2) {
            EXPECT_EQ(t.adapter[1].tone, PanelTone::AlertIcon);
        }
        EXPECT_EQ(t.lanes ? std::optional(t.lanes->text) : std::nullopt, c.lanes);
        EXPECT_EQ(t.emulation ? std::optional(t.emulation->text) : std::nullopt, c.emulation);
        // A flat video has no 360-degree view: no line says where one is computed.
        EXPECT_FALSE(t.view.has_value());
        // No window here sets display_fps, so the rate reads 0, and the line is there even without
        // an adapter or lanes.
        EXPECT_EQ(t.rate, "0 images par seconde à l'écran");
    }
    // With neither argument known there is nothing to warn about.
    EXPECT_EQ(emulation_warning(std::nullopt, std::nullopt), std::nullopt);

    // A 360 video: the view on the card, or the alert when the processor computes it.
    VideoWindow sphere = window_with_lanes(0, 0);
    // This flag alone makes the view line appear: the window is otherwise the same as `none`.
    sphere.spherical = true;
    struct ViewCase {
        bool gpu;
        std::uint8_t lang;
        PanelTone tone;
        const char* text;
    } views[] = {
        {true, 0, PanelTone::Secondary, "Vue calculée sur la carte graphique"},
        {true, 1, PanelTone::Secondary, "View computed on the GPU"},
        {false, 0, PanelTone::Alert,
         "Vue calculée sur le processeur — la carte n'a pas pris la main"},
        {false, 1, PanelTone::Alert, "View computed on the CPU — the GPU did not take over"},
    };
    for (const ViewCase& c : views) {
        SCOPED_TRACE(c.text);
        // Set before the call, because the returned lines are already in the language of that
        // moment.
        LANG = c.lang;
        const auto t = decode_panel_text({std::nullopt, {}, {}, &sphere, {}, c.gpu});
        ASSERT_TRUE(t.view);
        EXPECT_EQ(t.view->tone, c.tone);
        EXPECT_EQ(t.view->text, c.text);
    }
    LANG = 1;
    // The entry joins the translated name and the picture size; Auto has no size to show.
    EXPECT_EQ(quality_entry_text(VideoQuality::Balanced), "Balanced — 2048 px");
    LANG = 0;
    EXPECT_EQ(quality_entry_text(VideoQuality::Smooth), "Fluide — 1024 px");
    EXPECT_EQ(quality_entry_text(VideoQuality::Auto), "Automatique");
}

TEST(DecodePanel, DrawnInAMenu) {
    LangGuard g;
    Themed ui;
    VideoWindow w = window_with_lanes(0, 0);
    // Rounded to the nearest whole number on screen: 29.6 reads as 30.
    w.display_fps = 29.6f;
    // Lives outside the frame body, so a choice clicked in one frame is still there in the next
    // and can be checked afterwards.
    DecodePanelInputs in{
        GpuAdapter{"RTX", 0x10DE}, VideoQuality::Smooth, LaneDetail::Auto, &w, std::nullopt, false};
    std::string clipboard;
    ui.io().ClipboardUserData = &clipboard;
    ui.io().SetClipboardTextFn = [](void* data, const char* text) {
        static_cast<std::string*>(data)->assign(text);
    };
    int reports = 0;
    // Counts its calls, which shows that the report is made on a click of the copy button and not
    // at each frame.
    const auto report = [&](const VideoWindow& v) {
        ++reports;
        return "relevé de " + v.path.string();
    };
    bool open_now = true;
    bool shown = false;
    auto body = [&] {
        ImGui::Begin("host");
        // Asked for in one frame only. Repeating it would open the menu again after the copy
        // button closes it, and the last check could not see the closing. It is called in the same
        // window as BeginPopup, since ImGui derives the popup's id from the window.
        if (open_now) ImGui::OpenPopup("decode_menu");
        open_now = false;
        shown = ImGui::BeginPopup("decode_menu");
        // EndPopup may be called only when BeginPopup returned true.
        if (shown) {
            decode_details_panel(in, report);
            ImGui::EndPopup();
        }
        ImGui::End();
    };
    // A popup fits its contents, so ImGui measures it in the first frame and shows it in the
    // second.
    ui.frames(2, body);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(ui.drew_text("Décodé par RTX"));
    EXPECT_TRUE(ui.drew_text("Fluide — 1024 px"));
    EXPECT_TRUE(ui.drew_text("30 images par seconde à l'écran"));
    // No lanes and no warning were given, so neither line may be drawn.
    EXPECT_FALSE(ui.drew_text("En ce moment"));
    EXPECT_FALSE(ui.drew_text("émulation"));

    // The two choices change the copies and leave the menu open.
    ui.click(ui.centre_of("Automatique"), body);
    EXPECT_EQ(in.quality, VideoQuality::Auto);
    ui.click(ui.centre_of("Légère (.LRV)"), body);
    EXPECT_EQ(in.lane_detail, LaneDetail::Light);
    // Still open after two choices, so the next click can reach the copy button.
    EXPECT_TRUE(shown);
    EXPECT_EQ(reports, 0);

    ui.click(ui.centre_of("Copier le relevé"), body);
    // `shown` is set before the panel handles the click, so it stays true during the frame of the
    // click. One more frame is needed for BeginPopup to report the menu closed.
    ui.frame(body);
    EXPECT_EQ(reports, 1);
    // The path is that of the window in the inputs, which shows that the report was asked for that
    // window.
    EXPECT_EQ(clipboard, "relevé de /films/GS010001.360");
    EXPECT_FALSE(shown);  // the menu closed
}

}  // namespace
