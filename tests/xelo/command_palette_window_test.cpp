// The command palette on a real window under X: the main window (with some of the common
// widgets) and the palette open over it with a few commands in two sections, their shortcuts and
// the second row highlighted; once with the empty query and its hint, once with a query whose
// match is highlighted in the labels. The screenshots are kept in the build folder
// (widget_screenshots/) for a person to look at, and a few pixels are checked.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "widgets/command_palette.hpp"
#include "widgets/common.hpp"
#include "widgets/zoom.hpp"
#include "window_options.hpp"

namespace {

// Drives the palette through a real window twice, once per query, then compares screenshots with
// the colours of palette 0. For each run the test hands PaletteWindow pointers into a Shot. The
// window draws itself, notes where ImGui placed the palette and its rows, and on its tenth update
// takes the picture and closes. The pixel checks run after both windows are gone, using those
// noted rectangles as coordinates. WINDOW_CLASS ties the two sides together: it is set as the app
// id and is the class that the capture is given, so both uses must stay equal.
constexpr const char* WINDOW_CLASS = "OstralePaletteTest";
// Nine updates only ask for another repaint; the tenth takes the picture.
constexpr int FRAMES_BEFORE_SHOT = 10;

// The trigger stays at -1 unless the caller names a character, as the two file entries below do
// with '@'.
Command cmd(std::string id, std::string label, std::string shortcut, std::string section,
            std::string_view icon, std::int32_t trigger = -1) {
    Command c;
    c.id = std::move(id);
    c.label = std::move(label);
    c.shortcut = std::move(shortcut);
    c.section = std::move(section);
    c.icon = icon;
    c.trigger = trigger;
    return c;
}

std::vector<Command> commands() {
    std::vector<Command> list = {
        cmd("open", "Ouvrir un fichier…", "Ctrl O", "Actions", "folder-open"),
        cmd("save", "Enregistrer la session", "Ctrl S", "Actions", "save"),
        cmd("laps", "Découper les tours", "", "Actions", "flag"),
        cmd("file.a", "essai_matin.qxr", "", "Fichiers", "file", '@'),
        cmd("file.b", "course_apres-midi.qxr", "", "Fichiers", "file", '@'),
    };
    // The zoom commands join "Actions" after the "Fichiers" entries, so the commands of one
    // section are not adjacent in this list.
    for (Command& c : zoom_commands("Actions")) list.push_back(std::move(c));
    return list;
}

// Where the checked pixels are, in window points (the window is drawn at zoom 1).
struct Probes {
    // All corners start at zero and keep it if the window is not found. The checks then fail: a
    // palette top of 0 is not near 90, and an empty row range counts no pixels.
    ImVec2 palette_min, palette_max;
    ImVec2 rows_min, rows_max;
};

// Holds plain pointers to the shot, the probes and the error text. They belong to the test's Shot,
// which must outlive the run.
class PaletteWindow final : public platform::App {
  public:
    PaletteWindow(std::string query, test_ui::EnvOverrides env, std::string path,
                  std::optional<test_ui::Screenshot>* shot, Probes* probes, std::string* error)
        : env_(std::move(env)),
          path_(std::move(path)),
          shot_(shot),
          probes_(probes),
          error_(error) {
        state_.open = true;
        state_.query = std::move(query);
    }

    void update(platform::Frame& frame) override {
        theme::ensure_applied(ImGui::GetCurrentContext(), settings_);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        // This window covers the whole viewport, so it must not come to the front when focused, or
        // it would hide the palette.
        ImGui::Begin("xelo_main", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        section_heading("Session chargée");
        ImGui::TextUnformatted("12 tours, 48 canaux");
        horizontal_separator();
        menu_item("folder-open", "Ouvrir…", "Ctrl O");
        menu_check("grid-3x3", "Grille", true);
        badge(BadgeTone::Accent, "star", "RÉF");
        ImGui::SameLine();
        card("tour 3");
        ImGui::SameLine();
        key_hint("Ctrl K", "palette");
        zoom_control(settings_);
        ImGui::End();

        // Set again before each draw, so the second row (index 1) is the selected one on entry,
        // whatever the previous frame left in the state.
        state_.selected = 1;
        show_command_palette(state_, commands_);
        if (const ImGuiWindow* w = ImGui::FindWindowByName("xelo_command_palette")) {
            probes_->palette_min = w->Pos;
            probes_->palette_max = {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
        }
        // ImGui builds a child window's full name from its parent's name and an id, so the rows
        // are found by a part of the name and not by an exact lookup.
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string(w->Name).find("xelo_palette_rows") != std::string::npos) {
                probes_->rows_min = w->Pos;
                probes_->rows_max = {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
            }
        }
        // No input arrives during the test, so each early frame has to ask for the next one
        // itself.
        if (++frames_ < FRAMES_BEFORE_SHOT) {
            platform::request_repaint();
            return;
        }
        // The capture needs the window still on screen, so closing comes after it.
        test_ui::shoot_window_of_class(env_, WINDOW_CLASS, path_, *shot_, *error_);
        frame.close();
    }

    platform::Rgba clear_color() const override {
        const ImVec4 c = platform::to_imgui_vec4(current_palette()[10]);
        return {c.x, c.y, c.z, 1.0f};
    }

  private:
    Settings settings_;
    CommandPalette state_;
    std::vector<Command> commands_ = commands();
    test_ui::EnvOverrides env_;
    std::string path_;
    std::optional<test_ui::Screenshot>* shot_;
    Probes* probes_;
    std::string* error_;
    int frames_ = 0;
};

// Goes two levels up from the real path of the executable: /b/tests/app gives
// /b/widget_screenshots. If the link cannot be resolved, the current directory takes the place of
// /b.
std::filesystem::path screenshot_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    const auto build = ec ? std::filesystem::current_path() : exe.parent_path().parent_path();
    return build / "widget_screenshots";
}

TEST(PaletteScreenshot, OpenWithAFewCommands) {
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    const char* previous = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards `previous` serves
    // only to tell an unset variable from a set one.
    const std::string saved_display = previous ? previous : "";
    setenv("DISPLAY", display->name().c_str(), 1);
    LANG = 0;

    const auto folder = screenshot_folder();
    std::filesystem::create_directories(folder);

    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = "0311";
    // Fits inside the 1400 × 1000 display, and the screenshots are later required to have exactly
    // this size.
    desc.inner_size = {1200, 800};
    desc.min_inner_size = {720, 480};
    platform::NativeOptions options = native_options(desc);
    options.app_id = WINDOW_CLASS;

    struct Shot {
        std::string query, file;
        std::optional<test_ui::Screenshot> shot;
        Probes probes;
        std::string error;
        // Differs from the expected 0 until run_native has returned a result.
        int code = -1;
    };
    Shot shots[] = {{"", "command_palette.png"}, {"inter", "command_palette_query.png"}};
    for (Shot& s : shots) {
        const std::string path = (folder / s.file).string();
        // With the old picture gone, the later existence check can only pass on a file written by
        // this run.
        std::filesystem::remove(path);
        // Fonts and theme are set inside the factory because they need the current ImGui context
        // of this run.
        s.code = platform::run_native("Ostrale", options, [&] {
            platform::set_fonts(theme::fonts());
            theme::apply(ImGui::GetCurrentContext(), Settings{});
            return std::make_unique<PaletteWindow>(s.query, display->env(), path, &s.shot,
                                                   &s.probes, &s.error);
        });
    }
    // Must come before the assertions below: a failing ASSERT returns from the test at once and
    // would leave DISPLAY pointing at the test display.
    if (previous) {
        setenv("DISPLAY", saved_display.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.file);
        // These are fatal because the pixel checks dereference the first shot and index into it.
        ASSERT_EQ(s.code, 0);
        ASSERT_TRUE(s.shot.has_value()) << s.error;
        EXPECT_TRUE(std::filesystem::exists(folder / s.file));
        ASSERT_EQ(s.shot->width, 1200);
        ASSERT_EQ(s.shot->height, 800);
    }
    // Only the picture with the empty query has its pixels checked; the other is checked for its
    // exit code, file and size.
    const test_ui::Screenshot* shot = &*shots[0].shot;
    const Probes& probes = shots[0].probes;

    const Palette& p = PALETTES[0];
    auto rgb = [](platform::Color32 c) { return test_ui::Rgb{c.r, c.g, c.b}; };
    // The palette stands at the top centre, 90 points below the top.
    EXPECT_NEAR(probes.palette_min.y, 90.0f, 0.01f);
    EXPECT_NEAR((probes.palette_min.x + probes.palette_max.x) / 2, 600.0f, 1.0f);
    // Inside it, away from the texts: the window fill.
    const int fx = static_cast<int>(probes.palette_max.x) - 6;
    // With the palette's top at 90 this samples y = 130, 6 points in from the right edge.
    const int fy = static_cast<int>(probes.palette_min.y) + 40;
    EXPECT_TRUE(test_ui::near(shot->at(fx, fy), rgb(p[10])))
        << "palette fill at " << fx << "," << fy << " is " << shot->at(fx, fy).r << ","
        << shot->at(fx, fy).g << "," << shot->at(fx, fy).b;
    // In the rows: the highlighted row's fill (colour 13) and its accent bar (colour 23) at the
    // left edge of the list.
    int fill = 0, bar = 0;
    const int x0 = static_cast<int>(probes.rows_min.x);
    // Walks down the whole list and counts matching pixels in two places, so the test need not
    // know where the second row starts.
    for (int y = static_cast<int>(probes.rows_min.y); y < static_cast<int>(probes.rows_max.y);
         ++y) {
        if (test_ui::near(shot->at(x0 + 300, y), rgb(p[13]))) ++fill;
        // Both of the first two columns must match, so a line one pixel wide does not count as the
        // bar.
        if (test_ui::near(shot->at(x0, y), rgb(p[23])) &&
            test_ui::near(shot->at(x0 + 1, y), rgb(p[23]))) {
            ++bar;
        }
    }
    EXPECT_GE(fill, 20);  // one row of 24 points, less its text
    EXPECT_GE(bar, 22);
    // One row gives about 24 pixels; a bar on two rows would give about 48 and fail here.
    EXPECT_LE(bar, 26);
}

}  // namespace
