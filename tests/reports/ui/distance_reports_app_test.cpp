// The delta and corner reports inside the application: their Windows menu entries act and the
// circuit's split lines reach every window each frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "tests/app/lap_state_support.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using app_test::Folder;

TEST(DistanceReportsApp, MenuEntriesActAndSplitLinesReachTheWindows) {
    app_test::LangGuard lang;
    Folder folder;
    // The home folder is redirected and the preferences are written before the App is built, so
    // startup finds these and not the ones of the user running the tests.
    lap_state_test::HomeGuard home{folder.path()};
    folder.write("prefs.json",
                 R"({"appearance": {"theme": "Night"}, "hide_about_on_startup": true})");
    Folder files;
    test_ui::HeadlessUi ui{{1400, 900}};
    ui.load_fonts(theme::fonts());
    auto owned =
        std::make_unique<App>(app_test::start_in(folder, files.write("run.csv", app_test::kCsv)));
    App& app = *owned;
    app.appearance.lang = static_cast<Lang>(1);
    // The texts checked at the end are English, so the language is set both in the app's settings
    // and in the global. The guard at the top restores the global.
    LANG.store(1);
    auto frame = [&] {
        ui.frame([&] { update_frame(app, ui.context(), platform::frame_keys()); });
    };
    frame();
    // The session is checked only after a first frame has run, and everything below depends on it.
    ASSERT_TRUE(app.data.session);
    const auto entries = commands_of(CommandMenu::Windows);
    for (const PlotKind kind : {PlotKind::DeltaReport, PlotKind::CornerReport}) {
        const auto e = std::find_if(entries.begin(), entries.end(),
                                    [&](const CommandRow& m) { return m.kind == kind; });
        ASSERT_NE(e, entries.end());
        EXPECT_TRUE(e->enabled(app)) << command_hover(*e, app);
        // act is expected to add exactly one window, at the end of the list, which is why back()
        // is the one to check.
        const std::size_t before = app.workspace.plot_windows.size();
        e->act(app);
        ASSERT_EQ(app.workspace.plot_windows.size(), before + 1);
        EXPECT_EQ(app.workspace.plot_windows.back().kind, kind);
    }
    const Seg line{{45.0, 7.0}, {45.001, 7.001}};
    // The lines are set after both windows exist and only in the app's data, so the windows can
    // have them only if a frame hands them over.
    app.data.split_lines = {line};
    frame();
    frame();
    for (const PlotWindow& w : app.workspace.plot_windows)
        EXPECT_EQ(w.split_lines, std::vector<Seg>{line});
    // The CSV has no GPS: both reports say so.
    EXPECT_TRUE(ui.drew_text("GPS track too short to split the lap."));
    EXPECT_TRUE(ui.drew_text("No corner detected"));
}

}  // namespace
