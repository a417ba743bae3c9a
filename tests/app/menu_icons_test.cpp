// Every icon the window kinds' rows, the menus' rows and the command palette name is one the
// embedded icon table holds: an unknown name would draw the question mark without a word.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/mod.hpp"
#include "app/palette.hpp"
#include "icons.hpp"
#include "platform/core/dialogs.hpp"
#include "tests/app/app_test_support.hpp"
#include "windows/window_kinds.hpp"
#include "workspace/prefs.hpp"

namespace {

struct Named {
    std::string where;
    std::string_view icon;
};

// An application over a private preferences file with a session of a recorded, a computed and
// a formula channel, and two laps: every kind of palette entry is listed.
struct Fixture {
    app_test::Folder folder;
    std::unique_ptr<App> app;
    Fixture() {
        AppStart s;
        s.keyring = std::make_unique<keyring::FakeKeyring>();
        s.prefs = std::make_unique<PrefsStore>(folder.path() / "prefs.json", *s.keyring);
        app = std::make_unique<App>(std::move(s));
        SessionData session;
        session.source = (folder.path() / "run.csv").string();
        session.time = TimeBase(std::vector<double>{0, 1, 2});
        Channel recorded{{}, "Speed", {1, 2, 3}};
        recorded.cal = ChannelCal{1.0, 0.0, "km/h"};
        Channel computed{{}, "distance", {0, 1, 2}};
        computed.computed = true;
        Channel formula{{}, "half", {}};
        formula.formula = "[Speed] / 2";
        session.channels = {recorded, computed, formula};
        app->data.session = std::move(session);
        app->data.laps = {Lap{1, 0.0, 1.0}, Lap{2, 1.0, 2.0}};
    }
};

// What every menu row, the palette and the window kinds name.
std::vector<Named> icons_named(App& app) {
    std::vector<Named> out;
    for (const WindowKindRow& row : window_kinds())
        out.push_back({"window kind " + std::string(row.record_key), row.icon});
    for (const CommandRow& row : command_rows())
        out.push_back({"menu row " + std::string(row.id), row.icon});
    const PaletteList palette = palette_list(app);
    for (const Command& c : palette.commands) out.push_back({"palette " + c.label, c.icon});
    return out;
}

TEST(IconNames, EveryIconOfTheMenusPaletteAndWindowKindsIsInTheTable) {
    Fixture f;
    const std::vector<Named> named = icons_named(*f.app);
    std::size_t palette = 0, checked = 0;
    for (const Named& n : named) {
        palette += n.where.starts_with("palette ");
        if (n.icon.empty()) continue;  // an entry drawn without an icon
        ++checked;
        EXPECT_TRUE(icon_svg(n.icon).has_value())
            << n.where << ": \"" << n.icon << "\" is not in the icon table";
    }
    // The walk reached every part: the rows, the menus and a palette with laps and channels.
    EXPECT_GE(checked, window_kinds().size() + 20);
    EXPECT_GE(palette, 2u + 3u);
}

}  // namespace
