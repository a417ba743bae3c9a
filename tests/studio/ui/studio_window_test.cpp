// The studio window in the windowless harness: gestures over several frames with the press
// origin, the Delete key against a focused text field, the property editors, the saved-layouts
// rows writing the studio file, the save schedule on a fake clock, and the Tools menu and palette
// entries that open the window.
#include "studio/ui/studio_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "app/palette.hpp"
#include "app/commands.hpp"
#include "app/studio_export.hpp"
#include "app/studio_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "video/ffmpeg.hpp"
#include "platform/gui/keys.hpp"
#include "studio/layouts.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "video_window/video_window_state.hpp"

namespace {

using app_test::centre_of;

ElementPlan dial(std::array<float, 4> cadre, std::string canal = "speed") {
    ElementPlan e;
    e.cadre = cadre;
    e.contenu.kind = Contenu::Compteur{std::move(canal)};
    return e;
}

ElementPlan view(std::array<float, 4> cadre) {
    ElementPlan e;
    e.cadre = cadre;
    e.contenu.kind = Contenu::Video{0, 0, 90};
    return e;
}

// The window alone at the origin, over a private profile folder.
struct Window {
    app_test::LangGuard lang;
    app_test::Folder home;
    app_test::EnvGuard home_env{"HOME", home.path().string()};
    app_test::EnvGuard profile_env{"USERPROFILE", std::nullopt};
    test_ui::HeadlessUi ui{{1400, 1100}};
    StudioState state;
    StudioWindowState window;
    StudioInputs in;
    Window() {
        LANG = 1;
        ui.load_fonts(theme::fonts());
        theme::apply(ui.context(), Settings{});
        state.fenetre_ouverte = true;
    }
    void body() {
        ImGui::SetNextWindowPos({0, 0});
        if (ImGui::FindWindowByName("###studio_video")) {
            ImGui::SetWindowSize("###studio_video", {1400, 1100});
        }
        show_studio_window(state, window, in, platform::frame_keys());
    }
    void frames(int n) {
        ui.frames(n, [&] { body(); });
    }
    void click(ImVec2 p, int button = 0) {
        ui.click(
            p, [&] { body(); }, button);
    }
    ImVec2 at(std::string_view text) { return centre_of(ui, text); }
    // The middle of the first drawn text that is exactly `text`.
    ImVec2 exact(std::string_view text) {
        for (const test_ui::DrawnText& t : ui.texts()) {
            if (t.text == text) return app_test::centre_in(t, text);
        }
        ADD_FAILURE() << "not drawn: " << text;
        return {0, 0};
    }
    // The middle of the first drawn text that ends with `text`.
    ImVec2 ending(std::string_view text) {
        for (const test_ui::DrawnText& t : ui.texts()) {
            if (t.text.ends_with(text) && t.text.find("·") == std::string::npos) {
                return app_test::centre_in(t, text);
            }
        }
        ADD_FAILURE() << "not drawn: " << text;
        return {0, 0};
    }
    // The centre of a point of the picture given as fractions.
    ImVec2 on_canvas(float fx, float fy) {
        const ZoneCanevas z = *window.editeur.zone_canevas;
        return {z.x0 + z.width() * fx, z.y0 + z.height() * fy};
    }
    // A drag of `button` from `from` to `to` over several frames.
    void drag(ImVec2 from, ImVec2 to, int button = 0) {
        ui.mouse_move(from);
        frames(1);
        ui.mouse_down(button);
        frames(1);
        for (int i = 1; i <= 4; ++i) {
            ui.mouse_move({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
            frames(1);
        }
        ui.mouse_up(button);
        frames(2);
    }
};

}  // namespace

TEST(StudioWindow, DragsMoveResizeAndAimOverFrames) {
    Window w;
    w.state.mise_en_page.elements = {dial({0.1f, 0.1f, 0.2f, 0.2f}),
                                     view({0.5f, 0.5f, 0.25f, 0.25f})};
    w.in.is_360 = true;
    w.frames(2);
    ASSERT_TRUE(w.window.editeur.zone_canevas);
    const ZoneCanevas z = *w.window.editeur.zone_canevas;
    // The canvas is 16:9 inside the central panel.
    EXPECT_NEAR(z.width() / z.height(), 16.0f / 9.0f, 1e-3);

    w.drag(w.on_canvas(0.2f, 0.2f), w.on_canvas(0.3f, 0.25f));
    EXPECT_EQ(w.window.editeur.selection, 0u);
    EXPECT_NEAR(w.state.mise_en_page.elements[0].cadre[0], 0.2f, 2e-3);
    EXPECT_NEAR(w.state.mise_en_page.elements[0].cadre[1], 0.15f, 2e-3);
    EXPECT_EQ(w.window.editeur.geste.mode, ModeGeste::aucun) << "the gesture ended";

    // The handle of the selected element: a resize.
    const ZoneCanevas r = element_zone(z, w.state.mise_en_page.elements[0].cadre);
    w.drag({r.x1 - 3, r.y1 - 3}, {r.x1 - 3 + z.width() * 0.1f, r.y1 - 3});
    EXPECT_NEAR(w.state.mise_en_page.elements[0].cadre[2], 0.3f, 2e-3);

    // A right-drag of one element width on the 360 view turns it by −champ.
    const ZoneCanevas v = element_zone(z, w.state.mise_en_page.elements[1].cadre);
    w.drag({v.x0 + 10, v.y0 + 10}, {v.x0 + 10 + v.width(), v.y0 + 10}, 1);
    EXPECT_EQ(w.window.editeur.selection, 1u);
    const auto& angles = std::get<Contenu::Video>(w.state.mise_en_page.elements[1].contenu.kind);
    EXPECT_NEAR(angles.lacet, -90.0f, 1.0f);

    // The wheel over it narrows the field of view by 2.5° a notch.
    w.ui.mouse_move({v.x0 + 20, v.y0 + 20});
    w.ui.wheel(2.0f);
    w.frames(1);
    EXPECT_NEAR(std::get<Contenu::Video>(w.state.mise_en_page.elements[1].contenu.kind).champ,
                85.0f, 1e-3);

    // A click on empty canvas clears the selection.
    w.click(w.on_canvas(0.95f, 0.05f));
    EXPECT_EQ(w.window.editeur.selection, std::nullopt);
}

TEST(StudioWindow, DeleteOnlyOverTheCanvasAndNeverIntoATextField) {
    Window w;
    w.state.mise_en_page.elements = {dial({0.1f, 0.1f, 0.3f, 0.3f}),
                                     dial({0.5f, 0.5f, 0.2f, 0.2f})};
    w.frames(2);
    w.click(w.on_canvas(0.2f, 0.2f));
    ASSERT_EQ(w.window.editeur.selection, 0u);

    // Pointer over the side panel: nothing is removed.
    w.ui.mouse_move({100, 400});
    w.ui.press_key(platform::Key::Delete);
    w.frames(2);
    EXPECT_EQ(w.state.mise_en_page.elements.size(), 2u);

    // Focus in the label field, pointer resting over the canvas: nothing is removed.
    w.click(w.ending("speed") /* the channel field */);
    const ImVec2 over = w.on_canvas(0.9f, 0.1f);
    w.ui.mouse_move(over);
    w.frames(1);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    w.ui.press_key(platform::Key::Delete);
    w.frames(2);
    EXPECT_EQ(w.state.mise_en_page.elements.size(), 2u);
    EXPECT_EQ(w.window.editeur.selection, 0u);

    // Focus gone (Escape), pointer over the canvas: the selected element goes.
    w.ui.press_key(platform::Key::Escape);
    w.frames(2);
    w.ui.mouse_move(over);
    w.frames(1);
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    w.ui.press_key(platform::Key::Delete);
    w.frames(2);
    ASSERT_EQ(w.state.mise_en_page.elements.size(), 1u);
    EXPECT_EQ(w.state.mise_en_page.elements[0].cadre[0], 0.5f);
    EXPECT_EQ(w.window.editeur.selection, std::nullopt);
}

TEST(StudioWindow, PropertyEditors) {
    Window w;
    w.state.mise_en_page.elements = {dial({0.1f, 0.1f, 0.005f, 0.3f}, "rpm"),
                                     dial({0.5f, 0.2f, 1.0f, 0.2f})};
    w.window.editeur.selection = 0;
    w.frames(2);
    // 0.5 % comes back as 3 %; a width of 100 % forces x to 0.
    EXPECT_EQ(w.state.mise_en_page.elements[0].cadre[2], 0.03f);
    EXPECT_TRUE(w.ui.drew_text("3.0 %"));
    w.window.editeur.selection = 1;
    w.frames(2);
    EXPECT_EQ(w.state.mise_en_page.elements[1].cadre[0], 0.0f);
    w.window.editeur.selection = 0;
    w.frames(2);

    // The label field's hint is the channel while the label is empty (with the combo's face).
    EXPECT_TRUE(w.ui.drew_text("Label       rpm"));

    // Minimum ticked: 0.0; unticked: none, written null.
    auto& gauge = std::get<Contenu::Compteur>(w.state.mise_en_page.elements[0].contenu.kind);
    EXPECT_TRUE(w.ui.drew_text("auto"));
    w.click(w.at("Minimum"));
    ASSERT_TRUE(gauge.min.has_value());
    EXPECT_EQ(*gauge.min, 0.0);
    w.click(w.at("Minimum"));
    EXPECT_FALSE(gauge.min.has_value());
    EXPECT_NE(
        studio_json_text(Bibliotheque{w.state.mise_en_page, {}, {}, {}}).find("\"min\": null"),
        std::string::npos);

    // Digits hides the bounds and keeps them.
    gauge.min = 5.0;
    w.click(w.exact("Digits"));
    EXPECT_EQ(gauge.style, StyleCompteur::numerique);
    w.frames(1);
    EXPECT_FALSE(w.ui.drew_text("Minimum"));
    EXPECT_EQ(gauge.min, 5.0);

    // A flat video: the note, and inert angle controls.
    w.state.mise_en_page.elements.push_back(view({0, 0, 1, 1}));
    w.window.editeur.selection = 2;
    w.frames(2);
    EXPECT_TRUE(w.ui.drew_text("Flat video: the whole picture"));
    w.click(w.exact("Rear"));
    EXPECT_EQ(std::get<Contenu::Video>(w.state.mise_en_page.elements[2].contenu.kind).lacet, 0.0f);
    w.in.is_360 = true;
    w.frames(2);
    EXPECT_FALSE(w.ui.drew_text("Flat video"));
    w.click(w.exact("Rear"));
    EXPECT_EQ(std::get<Contenu::Video>(w.state.mise_en_page.elements[2].contenu.kind).lacet,
              180.0f);
}

TEST(StudioWindow, SavedLayoutsRows) {
    Window w;
    w.frames(2);
    // Nothing saved: the load menu says so.
    w.click(w.at("Load…"));
    w.frames(1);
    EXPECT_TRUE(w.ui.drew_text("No saved layout"));
    w.click(w.on_canvas(0.5f, 0.5f));
    w.frames(1);
    ASSERT_FALSE(w.ui.drew_text("No saved layout"));

    // Default without a session: the default layout with the fallback names.
    w.click(w.at("Default"));
    EXPECT_EQ(w.state.mise_en_page, default_studio_layout(nullptr));
    EXPECT_EQ(w.window.editeur.selection, std::nullopt);

    // Save under a name with spaces: saved trimmed, the file written at once.
    w.state.nom_saisi = "  Circuit  ";
    w.frames(1);
    w.click(w.at("Save"));
    ASSERT_EQ(w.state.bibliotheque.enregistrees.size(), 1u);
    EXPECT_EQ(w.state.bibliotheque.enregistrees[0].nom, "Circuit");
    const auto path = studio_json_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(read_studio_json().enregistrees.size(), 1u) << "written at once";
    EXPECT_FALSE(w.state.modifie_depuis);

    // Delete is enabled right after: its click removes the layout and writes the file.
    w.click(w.at("Delete"));
    EXPECT_TRUE(w.state.bibliotheque.enregistrees.empty());
    EXPECT_TRUE(read_studio_json().enregistrees.empty());

    // A saved layout loads with its name into the field, and the selection dropped.
    MiseEnPage saved;
    saved.nom = "Piste";
    saved.elements = {dial({0, 0, 0.5f, 0.5f})};
    w.state.bibliotheque.enregistrees = {saved};
    w.state.nom_saisi.clear();
    w.window.editeur.selection = 3;
    w.frames(1);
    w.click(w.at("Load…"));
    w.frames(1);
    w.click(w.exact("Piste"));
    EXPECT_EQ(w.state.mise_en_page, saved);
    EXPECT_EQ(w.state.nom_saisi, "Piste");
    EXPECT_EQ(w.window.editeur.selection, std::nullopt);
}

TEST(StudioWindow, AddButtonsAndTheLayerRow) {
    Window w;
    w.frames(2);
    w.click(w.at("+ Map"));
    w.click(w.at("+ View"));
    ASSERT_EQ(w.state.mise_en_page.elements.size(), 2u);
    EXPECT_EQ(w.window.editeur.selection, 1u);
    EXPECT_TRUE(w.ui.drew_text("Video view (180°)"));
    w.click(w.exact("Back"));
    EXPECT_EQ(w.window.editeur.selection, 0u);
    EXPECT_TRUE(
        std::holds_alternative<Contenu::Video>(w.state.mise_en_page.elements[0].contenu.kind));
    w.frames(1);
    // The lower "Delete" is the layer row's (the saved-layouts row's is disabled).
    const test_ui::DrawnText* lower = nullptr;
    for (const auto& t : w.ui.texts()) {
        if (t.text == "Delete" && (!lower || t.pos.y > lower->pos.y)) lower = &t;
    }
    ASSERT_TRUE(lower);
    const ImVec2 at = app_test::centre_in(*lower, "Delete");
    w.click(at);
    EXPECT_EQ(w.state.mise_en_page.elements.size(), 1u);
    EXPECT_EQ(w.window.editeur.selection, std::nullopt);
}

namespace {

struct AppFixture {
    app_test::LangGuard lang;
    app_test::Folder folder;
    app_test::EnvGuard home_env{"HOME", folder.path().string()};
    app_test::EnvGuard profile_env{"USERPROFILE", std::nullopt};
    std::unique_ptr<App> app;
    test_ui::HeadlessUi ui{{1400, 800}};
    AppFixture() {
        LANG = 0;
        ui.load_fonts(theme::fonts());
        theme::apply(ui.context(), Settings{});
        app = std::make_unique<App>(app_test::start_in(folder));
    }
};

}  // namespace

TEST(StudioFrame, AnEditThenACloseWritesOnceAtOnce) {
    AppFixture f;
    f.app->studio.fenetre_ouverte = true;
    f.app->studio.mise_en_page = default_studio_layout(nullptr);
    int saves = 0;
    auto save = [&](StudioState& s) {
        ++saves;
        s.modifie_depuis.reset();
    };
    const auto t0 = StudioState::Clock::time_point{} + std::chrono::hours(1);
    auto now = t0;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        studio_window_frame(*f.app, platform::frame_keys(), now, save);
    };
    f.ui.frames(2, body);
    // An edit through the window (a map added), then the window closed within the second: one
    // save, in the closing frame.
    now = t0 + std::chrono::milliseconds(100);
    f.ui.click(centre_of(f.ui, "+ Plan"), body);
    ASSERT_EQ(f.app->studio.mise_en_page.elements.size(), 5u);
    now = t0 + std::chrono::milliseconds(400);
    f.ui.frame(body);
    EXPECT_EQ(saves, 0) << "within the second";
    f.app->studio.fenetre_ouverte = false;
    now = t0 + std::chrono::milliseconds(500);
    f.ui.frame(body);
    EXPECT_EQ(saves, 1);
    now = t0 + std::chrono::milliseconds(3000);
    f.ui.frames(2, body);
    EXPECT_EQ(saves, 1) << "nothing more";

    // Open again: an edit alone is written a little over a second later.
    f.app->studio.fenetre_ouverte = true;
    f.ui.frames(2, body);
    f.ui.click(centre_of(f.ui, "+ Plan"), body);
    now = t0 + std::chrono::milliseconds(3900);
    f.ui.frame(body);
    EXPECT_EQ(saves, 1);
    now = t0 + std::chrono::milliseconds(4100);
    f.ui.frame(body);
    EXPECT_EQ(saves, 2);
    f.ui.frame(body);
    EXPECT_EQ(saves, 2);
}

TEST(StudioFrame, ToolsMenuAndPaletteOpenTheWindow) {
    AppFixture f;
    EXPECT_TRUE(command("video_studio").enabled(*f.app));
    EXPECT_TRUE(palette_action_ready(*f.app, PaletteKind::VideoStudio));
    auto body = [&] { menu_bar_panel(*f.app, false, false); };
    f.ui.frame(body);
    f.ui.click(centre_of(f.ui, "Outils"), body);
    f.ui.click(centre_of(f.ui, "Studio vidéo…"), body);
    EXPECT_TRUE(f.app->studio.fenetre_ouverte);
    EXPECT_EQ(f.app->studio.mise_en_page, default_studio_layout(nullptr))
        << "no file and no session: the default layout";

    // The palette's command, on a closed window.
    f.app->studio.fenetre_ouverte = false;
    f.app->studio.mise_en_page.elements.clear();
    PaletteAction a;
    a.kind = PaletteKind::VideoStudio;
    run_palette_action(*f.app, a);
    EXPECT_TRUE(f.app->studio.fenetre_ouverte);
    EXPECT_EQ(f.app->studio.mise_en_page.elements.size(), 4u);
}

TEST(StudioFrame, A360VideoWindowAimsTheViewsAndGetsThem) {
    AppFixture f;
    LANG = 1;
    SessionData s;
    s.source = "/nowhere/run.mp4";
    s.time = {0.0, 1.0, 2.0};
    f.app->data.session = std::move(s);
    VideoSource source;
    source.path = f.folder.path() / "missing360.mp4";
    source.spherical = true;
    f.app->video = new_video_window(source);
    f.app->studio.fenetre_ouverte = true;
    f.app->studio.mise_en_page.elements = {view({0.0f, 0.0f, 0.5f, 0.5f}),
                                           dial({0.6f, 0.6f, 0.2f, 0.2f})};
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        studio_window_frame(*f.app, platform::frame_keys());
    };
    f.ui.frames(2, body);
    // The layout's video views are handed to the video window.
    ASSERT_TRUE(f.app->video->studio_views);
    ASSERT_EQ(f.app->video->studio_views->size(), 1u);
    EXPECT_EQ(f.app->video->studio_views->front(), (ViewAngles{0, 0, 90}));

    // A right-drag across half the view's width turns it by half its field of view.
    const ZoneCanevas z = *f.app->studio_window.editeur.zone_canevas;
    const ZoneCanevas v = element_zone(z, f.app->studio.mise_en_page.elements[0].cadre);
    const ImVec2 from{v.x0 + 20, v.y0 + 20};
    f.ui.mouse_move(from);
    f.ui.frame(body);
    f.ui.mouse_down(1);
    f.ui.frame(body);
    for (int i = 1; i <= 4; ++i) {
        f.ui.mouse_move({from.x + v.width() / 2 * i / 4, from.y});
        f.ui.frame(body);
    }
    f.ui.mouse_up(1);
    f.ui.frames(2, body);
    const auto& angles =
        std::get<Contenu::Video>(f.app->studio.mise_en_page.elements[0].contenu.kind);
    EXPECT_NEAR(angles.lacet, -45.0f, 1.0f);
    EXPECT_EQ(f.app->video->studio_views->front().yaw, angles.lacet) << "the new direction follows";

    // Closed: the video window needs no studio views.
    f.app->studio.fenetre_ouverte = false;
    f.ui.frame(body);
    EXPECT_FALSE(f.app->video->studio_views);
}

TEST(StudioFrame, TickedLapsFollowTheMainSessionsLapCount) {
    AppFixture f;
    LANG = 1;
    SessionData s;
    s.source = "/nowhere/run.csv";
    s.time = {0.0, 100.0, 200.0};
    f.app->data.session = std::move(s);
    f.app->data.laps = {{1, 0, 60}, {2, 60, 125}, {3, 125, 190}};
    f.app->studio.fenetre_ouverte = true;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        studio_window_frame(*f.app, platform::frame_keys());
    };
    f.ui.frames(2, body);
    EXPECT_TRUE(f.ui.drew_text("Ticked laps (none)"));
    f.app->studio_export.ticked_laps = {0, 2};
    f.ui.frames(2, body);
    EXPECT_TRUE(f.ui.drew_text("Ticked laps (2), first to last: 3:10.000"));
    // Another lap count: the ticks are emptied.
    f.app->data.laps.push_back({4, 190, 250});
    f.ui.frames(2, body);
    EXPECT_TRUE(f.app->studio_export.ticked_laps.empty());
    EXPECT_TRUE(f.ui.drew_text("Ticked laps (none)"));
    // No laps: the disabled choice.
    f.app->data.laps.clear();
    f.ui.frames(2, body);
    EXPECT_TRUE(f.ui.drew_text("Laps (the session has none)"));
}

// The window's panels edit the export's own state: "All" of the lap list ticks the main
// session's laps in App::studio_export, whose summary the range choice shows; Export in the
// bottom strip is greyed without a video and otherwise raises the request, which the same frame
// takes and answers (the save dialog, or the check's message).
TEST(StudioFrame, LapListAndExportBarDriveTheExport) {
    AppFixture f;
    LANG = 1;
    SessionData s;
    s.source = "/nowhere/run.csv";
    s.time = {0.0, 100.0, 200.0};
    f.app->data.session = std::move(s);
    f.app->data.laps = {{1, 0, 60}, {2, 60, 125}, {3, 125, 190}};
    f.app->studio.fenetre_ouverte = true;
    f.app->studio.bibliotheque.export_.plage = Plage::tours;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        studio_window_frame(*f.app, platform::frame_keys());
    };
    f.ui.frames(2, body);
    f.ui.click(centre_of(f.ui, "All"), body);
    EXPECT_EQ(f.app->studio_export.ticked_laps, (std::set<std::size_t>{0, 1, 2}));
    f.ui.frames(2, body);
    EXPECT_TRUE(f.ui.drew_text("Ticked laps (3), first to last: 3:10.000"));
    EXPECT_TRUE(f.app->studio_export.laps.has_span);

    // Export is greyed without a video: a click asks nothing.
    f.ui.click(centre_of(f.ui, "Export…"), body);
    EXPECT_FALSE(f.app->studio_export.requested);
    EXPECT_FALSE(f.app->studio_export.last_message);
    EXPECT_TRUE(f.app->file_choosers.open.empty());
    f.app->video.emplace();
    f.app->video->path = f.folder.path() / "clip.mp4";
    f.ui.frames(2, body);
    f.ui.click(centre_of(f.ui, "Export…"), body);
    EXPECT_FALSE(f.app->studio_export.requested);
    EXPECT_TRUE(!f.app->file_choosers.open.empty() || f.app->studio_export.last_message);
}

namespace {

// The screen rectangle of the studio window's bottom strip, as last drawn.
std::optional<std::array<float, 4>> strip_rect(ImGuiContext* context) {
    for (ImGuiWindow* w : context->Windows) {
        if (std::string_view(w->Name).find("/studio_bas") != std::string_view::npos) {
            return std::array<float, 4>{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x,
                                        w->Pos.y + w->Size.y};
        }
    }
    return std::nullopt;
}

// The first drawn text that starts with `prefix`.
const test_ui::DrawnText* text_starting(test_ui::HeadlessUi& ui, std::string_view prefix) {
    for (const test_ui::DrawnText& t : ui.texts()) {
        const std::size_t at = t.text.find(prefix);
        if (at != std::string::npos) return &t;
    }
    return nullptr;
}

}  // namespace

// A real export of a real clip from the studio window, with the settings as they come (the
// graphics card, which this machine lacks), then a failed one: each outcome is drawn inside the
// window's bottom strip, on the row of the Export button, and the processor's line reaches the
// status bar.
TEST(StudioFrame, TheOutcomeOfEveryExportShowsInTheBottomStrip) {
    const std::filesystem::path clip = test_fixtures::path("gpmf/max-heromode.mp4");
    SKIP_WITHOUT_FIXTURE(clip);
    if (!ffmpeg_path()) GTEST_SKIP() << "ffmpeg missing";
    if (!graphics_device_available()) GTEST_SKIP() << "no off-screen OpenGL 3.3";
    AppFixture f;
    LANG = 1;
    App& app = *f.app;
    SessionData s;
    s.source = clip.string();
    s.time = {0.0, 5.0, 10.0};
    app.data.session = std::move(s);
    app.video.emplace();
    app.video->path = clip;
    app.studio.fenetre_ouverte = true;
    app.studio.bibliotheque.export_.plage = Plage::film;
    app.studio.mise_en_page.elements = {view({0.0f, 0.0f, 1.0f, 1.0f})};
    ASSERT_EQ(app.studio.bibliotheque.export_.encodeur, Encodeur::carte);
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        studio_window_frame(app, platform::frame_keys());
    };
    StudioExportState& st = app.studio_export;
    auto wait = [&] {
        for (int i = 0; i < 2400 && st.job; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            poll_studio_export(
                st, [&](const std::string& text) { app.append_status_message(text, false); });
        }
        ASSERT_FALSE(st.job) << "the export did not end";
        f.ui.frames(2, body);
    };
    const std::string line = "No hardware encoder available: encoding on the processor.";
    struct Case {
        const char* name;
        double start_s, end_s;
        std::string want;  // the start of the message
        bool error;
    };
    const Case cases[] = {{"success", 0.0, 0.5, "Exported: ", false},
                          {"failure", 100.0, 101.0, "Empty range: nothing to export.", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_studio_export_at(app, app.studio, st, f.folder.path() / "hero_studio.mp4", c.start_s,
                               c.end_s);
        ASSERT_TRUE(st.job) << (st.last_message ? st.last_message->text : "");
        wait();
        ASSERT_TRUE(st.last_message);
        EXPECT_EQ(st.last_message->error, c.error) << st.last_message->text;
        const test_ui::DrawnText* t = text_starting(f.ui, c.want);
        ASSERT_TRUE(t) << "not drawn: " << c.want;
        const auto strip = strip_rect(f.ui.context());
        ASSERT_TRUE(strip);
        const std::size_t at = t->text.find(c.want);
        const float x = t->pos.x + ImGui::CalcTextSize(t->text.substr(0, at).c_str()).x;
        EXPECT_GE(x, (*strip)[0]);
        EXPECT_LT(x, (*strip)[2]);
        EXPECT_GE(t->pos.y, (*strip)[1]);
        EXPECT_LE(t->pos.y + t->size, (*strip)[3]);
        // On the row of the Export button.
        const test_ui::DrawnText* b = f.ui.find_text("Export…");
        ASSERT_TRUE(b);
        EXPECT_LT(std::abs(t->pos.y - b->pos.y), b->size);
        if (!c.error) {
            // The whole message on hover: the written file and the processor's line.
            f.ui.mouse_move({x + 4, t->pos.y + t->size * 0.5f});
            f.ui.frames(2, body);
            EXPECT_TRUE(f.ui.drew_text("hero_studio.mp4"));
            EXPECT_TRUE(f.ui.drew_text(line));
            f.ui.mouse_move({0, 0});
        }
    }
    // The first run went to the processor and said so, with its outcome and in the status bar.
    ASSERT_TRUE(app.status_message);
    EXPECT_NE(app.status_message->find(line), std::string::npos) << *app.status_message;
}
