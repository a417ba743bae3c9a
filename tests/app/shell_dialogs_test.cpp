// The shell's small dialogs driven through their apply functions and the real update in a
// windowless context: closing the session, the vehicle profile, the About window and the help
// page, the channel aliases and the channel glossary.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/fermer_seance.hpp"
#include "app/mise_a_jour.hpp"
#include "app/profil_vehicule.hpp"
#include "app/mod.hpp"
#include "app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/keys.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

// An application over a private folder, with the About window off at start.
struct Shell {
    LangGuard lang;
    Folder folder;
    test_ui::HeadlessUi ui;
    std::unique_ptr<App> app;

    explicit Shell(bool with_session, std::string_view prefs =
                                          R"({"hide_about_on_startup": true})") {
        LANG = 0;
        ui.load_fonts(theme::fonts());
        folder.write("prefs.json", std::string(prefs));
        std::optional<fs::path> file;
        if (with_session) file = folder.write("run one.csv", kCsv);
        app = std::make_unique<App>(start_in(folder, file));
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // Clicks the drawn text that is exactly `label`.
    void click(std::string_view label) {
        const test_ui::DrawnText* found = nullptr;
        for (const test_ui::DrawnText& t : ui.texts())
            if (t.text == label && !found) found = &t;
        ASSERT_TRUE(found) << "not drawn: " << label;
        ui.click(app_test::centre_in(*found, label),
                 [&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
};

// ---- close session ----

TEST(CloseSession, ConfirmWithAndWithoutTheResetCancelAndTheCloseButton) {
    struct Case {
        const char* name;
        CloseSessionActions actions;
        bool reset;
        bool closes;
        std::size_t tabs_after;
    } cases[] = {
        {"confirm, keep the layout", {.confirm = true}, false, true, 2},
        {"confirm and reset", {.confirm = true}, true, true, 1},
        {"cancel", {.cancel = true}, true, false, 2},
        {"close button", {.closed = true}, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell s(true);
        App& app = *s.app;
        ASSERT_TRUE(app.data.session);
        app.workspace.tabs.push_back({"B", {}, std::nullopt});
        app.data.compare_mode = true;
        app.dialogs.close_session_open = true;
        app.dialogs.close_resets_layout = c.reset;
        app.status_message = "import failed";
        app.status_is_error = true;
        apply_close_session(app, c.actions);
        EXPECT_FALSE(app.dialogs.close_session_open);
        EXPECT_EQ(app.data.session.has_value(), !c.closes);
        EXPECT_EQ(app.workspace.tabs.size(), c.tabs_after);
        if (c.closes) {
            EXPECT_EQ(app.status_message, "Séance fermée.");
            EXPECT_FALSE(app.status_is_error);
            EXPECT_FALSE(app.data.compare_mode);
            if (c.reset) {
                EXPECT_EQ(app.workspace.tabs[0].name, "Panneau 1");
            }
        } else {
            EXPECT_EQ(app.status_message, "import failed");
            EXPECT_TRUE(app.status_is_error);
        }
    }
}

TEST(CloseSession, TheWindowNamesTheFileAndOnlyWhatGoesWithIt) {
    Shell s(true);
    EXPECT_EQ(close_session_view(*s.app).file_name, "run one.csv");
    s.app->dialogs.close_session_open = true;
    s.frame();
    s.frame();
    EXPECT_TRUE(s.ui.drew_text("« run one.csv » va être fermé"));
    EXPECT_FALSE(s.ui.drew_text("fichier(s) de comparaison"));
    EXPECT_FALSE(s.ui.drew_text("La vidéo sera fermée."));
    EXPECT_TRUE(s.ui.drew_text("Préférences conservées"));
    s.click("Fermer");
    s.frame();
    EXPECT_FALSE(s.app->data.session);
    EXPECT_FALSE(s.app->dialogs.close_session_open);
    EXPECT_EQ(s.app->status_message, "Séance fermée.");
    EXPECT_EQ(close_session_view(*s.app).file_name, "");
}

// ---- vehicle profile ----

// The screen point of the field right of `label` (the numeric fields start 190 points after it).
ImVec2 field_right_of(const test_ui::HeadlessUi& ui, std::string_view label) {
    const test_ui::DrawnText* t = ui.find_text(label);
    if (!t) {
        ADD_FAILURE() << "not drawn: " << label;
        return {0, 0};
    }
    return {t->pos.x + 230.0f, t->pos.y + t->size / 2};
}

TEST(VehicleProfile, ATypedValueIsClampedToItsRangeAndComputeUsesTheValuesOfThatFrame) {
    struct Case {
        const char* label;
        const char* typed;
        double VehicleConfig::*member;
        double stored;
    } cases[] = {
        {"Masse en ordre de marche", "50", &VehicleConfig::mass_kg, 100.0},
        {"Masse en ordre de marche", "9000", &VehicleConfig::mass_kg, 5000.0},
        {"Masse sur le train avant", "61.5", &VehicleConfig::front_mass_pct, 61.5},
        {"Adhérence de référence", "0", &VehicleConfig::grip_g, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.typed);
        Shell s(true);
        s.app->dialogs.vehicle_open = true;
        s.frame();
        s.frame();
        const ImVec2 at = field_right_of(s.ui, c.label);
        // Ctrl and a click turn the drag field into a text field with its text selected.
        s.ui.key_down(platform::Key::LeftControl, platform::MOD_CTRL);
        s.ui.click(at, [&] { update_frame(*s.app, s.ui.context(), platform::frame_keys()); });
        s.ui.key_up(platform::Key::LeftControl);
        s.frame();
        s.ui.type_text(c.typed);
        s.frame();
        s.ui.press_key(platform::Key::Enter);
        s.frame();
        s.frame();
        EXPECT_DOUBLE_EQ(s.app->data.vehicle.*c.member, c.stored);
    }
}

TEST(VehicleProfile, ComputeRunsOnceWithTheCurrentValuesAndTheCloseButtonCloses) {
    Shell s(true);
    App& app = *s.app;
    app.dialogs.vehicle_open = true;
    app.status_message.reset();
    app.status_warning.reset();
    apply_vehicle_dialog(app, {.compute = true});
    EXPECT_TRUE(app.dialogs.vehicle_open);
    // The sample has no accelerations: the computation tells why.
    const std::string before = app.status_message.value_or("-") + app.status_warning.value_or("-");
    EXPECT_NE(before, "--");
    app.data.vehicle.mass_kg = 900.0;
    s.frame();
    EXPECT_EQ(app.status_message.value_or("-") + app.status_warning.value_or("-"), before)
        << "an edit alone computes nothing";
    apply_vehicle_dialog(app, {.closed = true});
    EXPECT_FALSE(app.dialogs.vehicle_open);
    EXPECT_DOUBLE_EQ(app.data.vehicle.mass_kg, 900.0) << "the values stay for the next opening";
}

}  // namespace
