// The comparison panel as the application draws it: at its default width the one-line controls of
// each ticked lap fit inside it, "Δréf" included, and a click on that button designates the delta
// reference; narrower than the line, the file list scrolls sideways and the line stays whole.
#include "laps/ui/comparison_panel.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/chargement.hpp"
#include "app/laps_windows.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "platform/gui/keys.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/app/lap_state_support.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr std::string_view kDeltaRef =
    "\xCE\x94r\xC3\xA9"
    "f";

// Twelve laps of about 100 s (two-digit labels, three-digit durations, a list taller than the
// panel: a vertical scroll bar) in comparison mode, lap 10 ticked first then the out lap (the
// widest line: "OUT", three digits and the alignment button), drawn by the real update in a
// window of the program's default size.
struct PanelApp {
    app_test::LangGuard lang;
    app_test::Folder folder;
    lap_state_test::HomeGuard home{folder.path()};
    test_ui::HeadlessUi ui{{1200, 800}};
    std::unique_ptr<App> app;

    PanelApp() {
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json", R"({"hide_about_on_startup": true})");
        app = std::make_unique<App>(app_test::start_in(folder));
        app->install_session(lap_state_test::track_session(100.5, 12, 45.0, 5.0, 0.5),
                             std::nullopt);
        std::vector<double>& cuts = app->data.lap_config.manual;
        double t = 0.0;
        for (int k = 0; k < 11; ++k) cuts.push_back(t += 100.5 + 0.5 * k);
        after_load_setup(*app);
        app->data.compare_mode = true;
        ComparePanelActions tick;
        tick.toggles = {{std::nullopt, 10}, {std::nullopt, 0}};
        apply_compare_panel_actions(*app, tick);
        frames(3);
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void click(ImVec2 at) {
        ui.click(at, [&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // The panel and its file list, as the last frame drew them.
    const ImGuiWindow* window(std::string_view prefix) const {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with(prefix) && w->WasActive) return w;
        return nullptr;
    }
    ImRect panel() const {
        const ImGuiWindow* w = window("compare_tree");
        return w ? w->Rect() : ImRect{};
    }
    ImRect list() const {
        const ImGuiWindow* w = window("compare_tree/cmp_files");
        return w ? w->Rect() : ImRect{};
    }
    // The texts of the file list holding `needle`, top to bottom.
    std::vector<const test_ui::DrawnText*> drawn(std::string_view needle) const {
        std::vector<const test_ui::DrawnText*> found;
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.owner.starts_with("compare_tree/cmp_files") &&
                t.text.find(needle) != std::string::npos)
                found.push_back(&t);
        return found;
    }
};

// The rectangle of the "Δréf" button whose label is drawn in `t`.
ImRect button_of(const test_ui::DrawnText& t) {
    const std::string before = t.text.substr(0, t.text.find(kDeltaRef));
    const std::string label(kDeltaRef);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float x = t.pos.x + ImGui::CalcTextSize(before.c_str()).x;
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    return {{x - pad.x, t.pos.y - pad.y}, {x + size.x + pad.x, t.pos.y + size.y + pad.y}};
}

TEST(ComparePanelWidth, DeltaRefFitsAtTheDefaultWidthAndDesignatesTheReference) {
    PanelApp p;
    const ImRect panel = p.panel();
    EXPECT_EQ(panel.GetWidth(), kComparePanelWidth);
    const ImRect list = p.list();
    ASSERT_GT(list.GetWidth(), 0.0f) << "the file list is drawn";
    // Lap 10 first (the alignment reference, "réf"), the out lap second (the crosshair).
    const auto refs = p.drawn(kDeltaRef);
    ASSERT_EQ(refs.size(), 2u) << "one whole button per ticked lap";
    for (const test_ui::DrawnText* t : refs) {
        const ImRect b = button_of(*t);
        EXPECT_TRUE(list.Contains(b))
            << b.Min.x << ".." << b.Max.x << " in " << list.Min.x << ".." << list.Max.x;
    }
    p.click(button_of(*refs[0]).GetCenter());
    EXPECT_EQ(p.app->data.chosen_delta_ref, (LapRef{std::nullopt, 0}));
    EXPECT_EQ(p.app->data.delta_ref_mode, DeltaRefMode::Chosen);
    p.frame();
    p.click(button_of(*p.drawn(kDeltaRef).at(1)).GetCenter());
    EXPECT_EQ(p.app->data.chosen_delta_ref, (LapRef{std::nullopt, 10}));
}

// Narrower than a lap's line, the list scrolls sideways: the line stays whole (its "Δréf" on the
// row of its lap's label), out of sight until the list is scrolled to it, and clickable then.
TEST(ComparePanelWidth, NarrowerThanTheLineTheListScrollsSideways) {
    PanelApp p;
    p.app->compare_panel_width = 180.0f;
    p.frames(2);
    EXPECT_EQ(p.panel().GetWidth(), 180.0f);
    // The out lap's row, the first of the list (the rows further down the narrow panel may lie
    // below its bottom).
    const auto out_row = p.drawn("OUT  (100,5 s)");
    ASSERT_EQ(out_row.size(), 1u);
    const float row_y = out_row[0]->pos.y;
    EXPECT_TRUE(p.drawn(kDeltaRef).empty()) << "beyond the right edge";
    ASSERT_TRUE(p.window("compare_tree/cmp_files"));
    EXPECT_TRUE(p.window("compare_tree/cmp_files")->ScrollbarX) << "a scroll bar to drag";
    const ImRect list = p.list();
    p.ui.mouse_move(list.GetCenter());
    for (int i = 0; i < 20; ++i) {
        p.ui.wheel(0.0f, -1.0f);
        p.frame();
    }
    const auto refs = p.drawn(kDeltaRef);
    ASSERT_FALSE(refs.empty());
    const test_ui::DrawnText* out_ref = refs[0];
    EXPECT_EQ(out_ref->pos.y, row_y) << "on its lap's row: the line is not wrapped";
    const ImRect b = button_of(*out_ref);
    EXPECT_TRUE(list.Contains(b)) << b.Min.x << ".." << b.Max.x << " in " << list.Min.x << ".."
                                  << list.Max.x;
    p.click(b.GetCenter());
    EXPECT_EQ(p.app->data.chosen_delta_ref, (LapRef{std::nullopt, 0}));
}

}  // namespace
