// The one draw path: every kind the registry marks built opens from its menu constructor and
// draws a frame through the real update, in the floating windows and in the tiles.
#include "windows/ui/plot_draw.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/mise_a_jour.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "theme.hpp"
#include "windows/window_kinds.hpp"

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

TEST(PlotDraw, EveryBuiltKindOpensAndDrawsAFrameInBothArrangements) {
    std::size_t built = 0;
    for (const WindowKindRow& row : window_kinds()) {
        if (!row.built) continue;
        ++built;
        for (const bool tiles : {false, true}) {
            SCOPED_TRACE(std::string(row.record_key) + (tiles ? " / tiles" : " / floating"));
            LangGuard lang;
            Folder folder;
            folder.write("prefs.json",
                         R"({"appearance": {"theme": "Night"}, "hide_about_on_startup": true})");
            test_ui::HeadlessUi ui;
            ui.load_fonts(theme::fonts());
            App app(start_in(folder, folder.write("run.csv", kCsv)));
            app.workspace.tiles_mode = tiles;
            auto frame = [&] {
                ui.frame([&] { update_frame(app, ui.context(), platform::frame_keys()); });
            };
            frame();
            const std::size_t before = ui.commands().size();
            PlotWindowHost host = plot_window_host(app);
            new_window_of_kind(host, row.kind, plot_kind_title_name(row.kind));
            ASSERT_FALSE(app.workspace.plot_windows.empty());
            PlotWindow& w = app.workspace.plot_windows.back();
            ASSERT_TRUE(drop_channel(w, *app.data.session, 1, host.series));
            frame();
            frame();
            // The window shows the channel dropped on it (the channel list aside).
            const std::string& channel = app.data.session->channels[1].name;
            bool shown = false;
            for (const test_ui::DrawnText& t : ui.texts()) {
                if (!std::string_view(t.owner).starts_with("xelo_list_pane") &&
                    t.text.find(channel) != std::string::npos)
                    shown = true;
            }
            EXPECT_TRUE(shown) << channel;
            EXPECT_GT(ui.commands().size(), before) << "the window drew nothing";
        }
    }
    EXPECT_GE(built, 1u);
}

}  // namespace
