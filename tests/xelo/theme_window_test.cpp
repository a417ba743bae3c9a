// The six themes on a real window under X: the main window opened in each theme with the fonts
// installed and a representative frame drawn (menu bar, widgets, icons, a data window on its
// painted paper, curves, a status bar); one screenshot per theme is kept in the build folder
// (theme_screenshots/) for a person to look at, and a few pixels are checked; one more window
// shows the Paper theme at an interface scale of 1.5.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "icons.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace {

using platform::Color32;
using platform::FontFamily;
using platform::FontId;
using platform::Rect;

// The window class of these windows, apart from the program's own ("Ostrale"), which another
// test may have open on the same display.
constexpr const char* WINDOW_CLASS = "OstraleThemeTest";
// update counts itself first, so the first seven calls ask for another frame and the eighth takes
// the picture. Seven drawn frames have then gone before it.
constexpr int FRAMES_BEFORE_SHOT = 8;

// Looks the slot up in the palette current at the time of the call, so a theme must have been
// applied before it is used.
ImVec4 col(int n) { return platform::to_imgui_vec4(current_palette()[n]); }

// Where the checked pixels are, in window points (the window is drawn at zoom 1).
struct Probes {
    // Both probes are written anew in each frame from the actual layout. A change to the widgets
    // above them moves the checked pixels along.
    Rect paper;
    // A spot in the list pane that no widget covers, so the plain window fill shows there.
    ImVec2 window_fill;
};

// Draws one full frame from the current palette and notes in probes where paper and window fill
// can be sampled. The theme must be applied before the call, as the palette is fetched once at the
// top.
void draw_frame(Probes& probes) {
    const Palette& p = current_palette();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // Begin reads these values when it draws the window's frame and menu bar, so they are pushed
    // before it and popped right after. Left in place, they would also remove the rounding and
    // border of the floating window below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, col(9));
    // This window fills the whole viewport. It must not come to the front on focus, or a click on
    // it would hide the floating window.
    ImGui::Begin("xelo_main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // ImGui wants EndMenuBar and EndMenu called only when the matching Begin returned true, unlike
    // End and EndChild, which are called in either case.
    if (ImGui::BeginMenuBar()) {
        for (const char* m : {"Fichier", "Affichage", "Canaux", "Fenêtres", "Aide"}) {
            if (ImGui::BeginMenu(m)) ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }

    // The channel list pane.
    ImGui::BeginChild("xelo_list_pane", {280, vp->Size.y - 80}, false);
    // The font is resolved from the style at each frame, so it follows the text size and scale of
    // the theme. Each PushFont needs its PopFont before the pane ends.
    ImGui::PushFont(platform::font(platform::style().text_font(platform::TextStyle::heading())));
    ImGui::TextUnformatted("Canaux du tour 3");
    ImGui::PopFont();
    // ImGui edits the caller's buffer in place, so the buffer has to outlive the frame; the static
    // variables further down are there for the same reason.
    static char search[64] = "";
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##chan_picker_search", "Rechercher un canal…", search, sizeof search);
    // The two arrays are read with the same index, five entries each; a channel added to one needs
    // an icon in the other and a new loop bound.
    const char* channels[] = {"gps_speed_kmh", "rpm", "throttle_pct", "brake_bar", "acc_lat_g"};
    const char* icons[] = {"gauge", "activity", "chart-line", "circle-dot", "move-horizontal"};
    for (int i = 0; i < 5; ++i) {
        ImGui::PushID(i);
        platform::add_image(tinted_icon(icons[i]));
        ImGui::SameLine();
        // The second row is drawn as selected, so that the screenshot shows the selection colour
        // too.
        ImGui::Selectable(channels[i], i == 1);
        ImGui::PopID();
    }
    ImGui::Separator();
    icon_label("triangle-alert", p[35], "Canal sans unité : brake_bar");
    icon_label("triangle-alert", p[29], "Ouverture impossible : session.qxr");
    // The line mixes Greek letters, symbols and arrows, to bring glyphs that a text face may lack
    // into the picture.
    icon_label("info", p[21], "Δt ≤ 0,5 s · π ≈ 3,14 · ★ ✔ « → »");
    ImGui::Button("Appliquer");
    ImGui::SameLine();
    ImGui::Button("Annuler");
    static bool raw = true;
    ImGui::Checkbox("Vue brute", &raw);
    static float level = 0.4f;
    ImGui::SetNextItemWidth(platform::style().spacing.slider_width);
    ImGui::SliderFloat("Niveau", &level, 0.0f, 1.0f);
    ImGui::PushFont(platform::font(platform::style().text_font(platform::TextStyle::monospace())));
    ImGui::TextUnformatted("1:32.418  −0.214  +1.07 g");
    ImGui::PopFont();
    // TextDisabled takes a format string, so the doubled sign draws a single percent.
    ImGui::TextDisabled("Échelle de l'interface : 100 %%");
    // Leaves a gap below the last widget, to set the sampled spot apart from it.
    ImGui::Dummy({1, 40});
    // 200 points to the right lies inside the pane, which is 280 wide, and clear of the short
    // texts at its left edge.
    probes.window_fill = {ImGui::GetCursorScreenPos().x + 200, ImGui::GetCursorScreenPos().y + 10};
    ImGui::EndChild();

    // A data window: the palette's paper, eight curves, the cursor.
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The corners are rounded to whole points, so at a scale of 1 the paper's edges fall on pixel
    // borders and the sample near its corner isn't a blended colour.
    const Rect paper{{std::round(at.x), std::round(at.y)},
                     {std::round(vp->Pos.x + vp->Size.x - 20), std::round(at.y + 420)}};
    probes.paper = paper;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const platform::Painter painter(list);
    // The paper comes first, because a draw list paints in the order of its calls and the curves
    // must lie on top.
    paint_paper_background(palette_index, painter, paper);
    for (int c = 0; c < 8; ++c) {
        ImVec2 pts[160];
        for (int i = 0; i < 160; ++i) {
            // The 160 points span 40 points from the left edge to 20 from the right: at i = 159
            // the term is the full width - 60. The curves thus stay clear of the corner that is
            // sampled.
            const float x = paper.left() + 40 + i * (paper.width() - 60) / 159.0f;
            // Each curve swings 16 points around its own line, 42 apart. The first stays between
            // 44 and 76 below the top edge and the last ends at 60 + 294 + 16 = 370, inside the
            // height of 420.
            const float y = paper.top() + 60 + c * 42 + 16 * std::sin(i * 0.09f + c * 0.8f);
            pts[i] = {x, y};
        }
        list->AddPolyline(pts, 160, platform::to_imgui(p[c]), 0, 1.5f);
    }
    const float cursor_x = paper.left() + paper.width() * 0.62f;
    painter.line_segment({cursor_x, paper.top()}, {cursor_x, paper.bottom()}, {1.0f, p[42]});
    // The text is anchored by its top right corner, so it ends 12 points inside the paper whatever
    // its width.
    painter.text({paper.right() - 12, paper.top() + 12},
                 {platform::Align::Max, platform::Align::Min}, "Vitesse (km/h)",
                 {12.0f, FontFamily::named("Geist-Medium")}, p[40]);
    // Drawing through the draw list does not move ImGui's layout cursor. The dummy item reserves
    // the area, so the layout knows that it is taken.
    ImGui::Dummy({paper.width(), paper.height()});

    // A floating window with the theme list.
    ImGui::SetNextWindowPos({vp->Pos.x + 560, vp->Pos.y + 480});
    ImGui::SetNextWindowSize({330, 230});
    ImGui::Begin("Thème");
    for (Theme t : Theme::ALL) {
        // The string is a temporary that lives until the call has returned, which is long enough
        // for ImGui. A row counts as selected when its palette is the current one, so two themes
        // that share a palette can be marked together.
        ImGui::Selectable(std::string(t.label()).c_str(),
                          palette_for_theme(t, nullptr) == palette_index);
    }
    ImGui::Separator();
    ImGui::TextColored(col(23), "Lien vers la documentation");
    ImGui::End();

    // The status bar.
    ImDrawList* fg = ImGui::GetWindowDrawList();
    const Rect bar{{vp->Pos.x, vp->Pos.y + vp->Size.y - 26},
                   {vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y}};
    platform::Painter(fg).rect_filled(bar, 0.0f, p[9]);
    platform::Painter(fg).line_segment(bar.min, {bar.max.x, bar.min.y}, {1.0f, p[15]});
    // The icon is 14 points high and starts 6 below the top of the bar, which leaves 6 below it in
    // a bar of 26 points.
    platform::paint_image(fg, {bar.min.x + 8, bar.min.y + 6}, {bar.min.x + 22, bar.min.y + 20},
                          icon_image("info", p[21], 14));
    platform::Painter(fg).text({bar.min.x + 30, bar.center().y}, platform::Align2::left_center(),
                               "Session chargée : 12 tours, 48 canaux",
                               {13.0f, FontFamily::proportional()}, p[19]);
    ImGui::End();
}

// Carries results out of the window, which is gone once run_native returns. The test owns it and
// reads it after that call.
struct Outcome {
    std::optional<test_ui::Screenshot> shot;
    Probes probes;
    // The palette that was really drawn. The pixel checks use it because the palette of the System
    // theme depends on the desktop.
    std::uint8_t palette = 0;
    std::string error;
};

// Draws the sample frame until enough frames have been shown, then takes the picture and closes
// its own window, so the test needs no user input. Each run uses a new object, and the frame count
// starts again from 0.
class ThemeWindow final : public platform::App {
  public:
    // out is borrowed and must outlive the window; settings, environment and path are held by the
    // object itself.
    ThemeWindow(Settings settings, test_ui::EnvOverrides env, std::string path, Outcome* out)
        : settings_(settings), env_(std::move(env)), path_(std::move(path)), out_(out) {}

    void update(platform::Frame& frame) override {
        // Runs before the drawing, so that the colours of this frame come from the theme wanted
        // and not from an older palette.
        theme::ensure_applied(ImGui::GetCurrentContext(), settings_);
        draw_frame(out_->probes);
        out_->palette = palette_index;
        if (++frames_ < FRAMES_BEFORE_SHOT) {
            // No input arrives in this test, so the window asks for its next frame itself;
            // otherwise the count might never reach the picture.
            platform::request_repaint();
            return;
        }
        // The frames before this one are on the screen: the server keeps the window's pixels.
        test_ui::shoot_window_of_class(env_, WINDOW_CLASS, path_, out_->shot, out_->error);
        // Closing comes after the picture, since the window must still be on the display to be
        // read.
        frame.close();
    }

    // Uses the same slot as the window fill, made opaque, so an area not covered by a widget has
    // the same colour as the window.
    platform::Rgba clear_color() const override {
        const ImVec4 c = col(10);
        return {c.x, c.y, c.z, 1.0f};
    }

  private:
    Settings settings_;
    test_ui::EnvOverrides env_;
    std::string path_;
    Outcome* out_;
    int frames_ = 0;
};

// Goes up two levels from the running program: /b/tests/prog gives /b/theme_screenshots. If the
// link can't be resolved, the error code is set instead of an exception and the current directory
// stands in for /b.
std::filesystem::path screenshot_folder() {
    // The test runs from the build folder's tests/ directory; the pictures go beside it.
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    const auto build = ec ? std::filesystem::current_path() : exe.parent_path().parent_path();
    return build / "theme_screenshots";
}

TEST(ThemeWindows, EachThemeOnTheMainWindow) {
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    // A machine without a usable X display skips the test instead of failing it, and the message
    // says why.
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    const char* previous = std::getenv("DISPLAY");
    // Copied at once, because the later setenv may invalidate the pointer from getenv. After that,
    // previous serves only to tell whether the variable was set.
    const std::string saved_display = previous ? previous : "";
    // The window system reads DISPLAY when the window opens, so it has to be changed before the
    // first run_native.
    setenv("DISPLAY", display->name().c_str(), 1);

    const auto folder = screenshot_folder();
    std::filesystem::create_directories(folder);

    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = "0311";
    // Fits inside the 1400 by 1000 display, so the window can have its full size, which is checked
    // on the screenshot below.
    desc.inner_size = {1200, 800};
    desc.min_inner_size = {720, 480};
    platform::NativeOptions options = native_options(desc);
    // Replaces the class from native_options, as the screenshot looks the window up by this class.
    options.app_id = WINDOW_CLASS;

    struct Case {
        Theme theme;
        float scale;
    };
    std::vector<Case> cases;
    for (Theme t : Theme::ALL) cases.push_back({t, 1.0f});
    // The interface scale: everything drawn half as large again, fonts rebuilt at that size.
    cases.push_back({Theme::Paper, 1.5f});

    for (const Case& c : cases) {
        const Theme t = c.theme;
        const std::string name(t.name());
        SCOPED_TRACE(name + " at " + std::to_string(c.scale));
        // Gives names such as 1-Paper and zoom-150-Paper, so the two Paper pictures don't
        // overwrite each other. The exact float comparison holds because the scale is the literal
        // stored above, never computed.
        const std::string file = c.scale == 1.0f
                                     ? std::to_string(static_cast<int>(t.value)) + "-" + name
                                     : "zoom-150-" + name;
        const std::string path = (folder / (file + ".png")).string();
        // Removes the picture of an earlier run; otherwise the check that the file exists could
        // pass without a new one.
        std::filesystem::remove(path);
        Settings settings;
        settings.theme = t;
        settings.scale = c.scale;
        Outcome out;
        // The callback runs once ImGui has a context, which apply needs. The references it
        // captures stay valid, because the variables outlive this call.
        const int code = platform::run_native("Ostrale", options, [&] {
            platform::set_fonts(theme::fonts());
            theme::apply(ImGui::GetCurrentContext(), settings);
            return std::make_unique<ThemeWindow>(settings, display->env(), path, &out);
        });
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(out.shot.has_value()) << out.error;
        EXPECT_TRUE(std::filesystem::exists(path));
        const test_ui::Screenshot& shot = *out.shot;
        // The size is in pixels and does not change with the scale. At 1.5 the same 1200 by 800
        // pixels hold a layout of 800 by about 533 points.
        EXPECT_EQ(shot.width, 1200);
        EXPECT_EQ(shot.height, 800);

        const Palette& p = PALETTES[out.palette];
        // System is left out: the desktop decides its palette, so no fixed value can be expected.
        if (t != Theme::System) {
            EXPECT_EQ(out.palette, palette_for_theme(t, nullptr));
        }
        auto rgb = [](Color32 c) { return test_ui::Rgb{c.r, c.g, c.b}; };
        // Between the first grid lines of every paper (and away from the curves): the fill.
        // Probes are in points; the screenshot is in pixels.
        const float z = c.scale;
        // Two points inside the corner, then converted to pixels: with the paper's left edge at
        // 300 points and a scale of 1.5, the column is (300 + 2) * 1.5 = 453.
        const int px = static_cast<int>((out.probes.paper.left() + 2) * z);
        const int py = static_cast<int>((out.probes.paper.top() + 2) * z);
        EXPECT_TRUE(test_ui::near(shot.at(px, py), rgb(p[39])))
            << "paper at " << px << "," << py << " is " << shot.at(px, py).r << ","
            << shot.at(px, py).g << "," << shot.at(px, py).b;
        const int wx = static_cast<int>(out.probes.window_fill.x * z);
        const int wy = static_cast<int>(out.probes.window_fill.y * z);
        EXPECT_TRUE(test_ui::near(shot.at(wx, wy), rgb(p[10])))
            << "window at " << wx << "," << wy << " is " << shot.at(wx, wy).r << ","
            << shot.at(wx, wy).g << "," << shot.at(wx, wy).b;
    }
    // An unset variable is not the same as an empty one, so DISPLAY is removed again if it was not
    // there before.
    if (previous) {
        setenv("DISPLAY", saved_display.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
