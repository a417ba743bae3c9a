// The QXR metadata window drawn in a windowless context: the rows before any load, the filtered
// tree, the text view and the Copy button.
#include "qxr/ui/qxr_metadata_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "app/mod.hpp"
#include "app/qxr_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "qxr/qxr.hpp"
#include "qxr/qxr_meta_view.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::LangGuard;
using app_test::start_in;

// Draws the metadata window without a screen and judges it by the strings that were drawn. A
// MetaUi brings together the App, its fake file dialogs and the drawing context, with the theme's
// fonts loaded before the first frame. The tests change the view's state directly, run a few
// frames, then ask for the text, so a change shows only once frames have run after it. The
// expected labels are the French ones.
struct MetaUi {
    LangGuard lang;
    Folder folder;
    // Declared before app and so destroyed after it: the pointer handed to the App stays valid for
    // the App's whole life.
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app = std::make_unique<App>(start_in(folder));
    test_ui::HeadlessUi ui;
    MetaUi() {
        app->native_dialogs = &dialogs;
        ui.load_fonts(theme::fonts());
    }
    void frames(int n) {
        ui.frames(n, [&] { qxr_meta_window(*app); });
    }
    fs::path write_run() {
        SessionData s;
        s.time = std::vector<double>{0.0, 1.0};
        for (const char* n : {"rpm", "speed"}) {
            Channel c;
            c.name = n;
            c.values = {1, 2};
            s.channels.push_back(c);
        }
        const fs::path p = folder.path() / "run.qxr";
        // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(write_qxr(p, s, std::nullopt, {}, std::nullopt, std::nullopt));
        return p;
    }
};

TEST(QxrMetaWindow, BeforeAnyLoadOnlyTheTwoRows) {
    MetaUi t;
    t.app->dialogs.qxr_meta.open = true;
    t.frames(2);
    EXPECT_TRUE(t.ui.drew_text("Ouvrir…"));
    EXPECT_TRUE(t.ui.drew_text("Arborescence"));
    EXPECT_FALSE(t.ui.drew_text("Copier"));
    // Open… with a cancelled dialog changes nothing.
    t.ui.click(app_test::centre_of(t.ui, "Ouvrir…"), [&] { qxr_meta_window(*t.app); });
    // The recorded request proves that the click reached the button; an unset path alone would
    // also pass if nothing had been clicked.
    ASSERT_EQ(t.dialogs.requests.size(), 1u);
    EXPECT_EQ(t.dialogs.requests[0].filters.at(0).extensions, std::vector<std::string>{"qxr"});
    EXPECT_FALSE(t.app->dialogs.qxr_meta.path);
}

TEST(QxrMetaWindow, FilterNarrowsTheTreeAndCopyTakesTheWholeText) {
    MetaUi t;
    const fs::path run = t.write_run();
    QxrMetaView& view = t.app->dialogs.qxr_meta;
    load_qxr_meta_text(view, run);
    t.frames(2);
    EXPECT_TRUE(t.ui.drew_text("channels  [2]"));
    EXPECT_TRUE(t.ui.drew_text("0 · rpm"));
    EXPECT_TRUE(t.ui.drew_text("format :"));
    // Stray spaces and capitals must not matter: this still matches "rpm", while the speed and
    // format rows go.
    view.filter = "  RPM ";
    t.frames(2);
    EXPECT_TRUE(t.ui.drew_text("0 · rpm"));
    EXPECT_FALSE(t.ui.drew_text("1 · speed"));
    EXPECT_FALSE(t.ui.drew_text("format :"));
    t.ui.click(app_test::centre_of(t.ui, "Copier"), [&] { qxr_meta_window(*t.app); });
    ASSERT_NE(ImGui::GetClipboardText(), nullptr);
    // The filter is still active here, yet the clipboard gets the full text.
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), view.loaded()->text);
    // The text view hides the filter field but keeps its text.
    view.text_mode = true;
    t.frames(2);
    EXPECT_FALSE(t.ui.drew_text("Filtrer…"));
    EXPECT_EQ(view.filter, "  RPM ");
    // A file that is not a session file: its error, no Copy.
    const fs::path bad = t.folder.write("bad.qxr", "nope");
    load_qxr_meta_text(view, bad);
    t.frames(2);
    EXPECT_FALSE(t.ui.drew_text("Copier"));
    EXPECT_TRUE(t.ui.drew_text(bad.string()));
}

}  // namespace
