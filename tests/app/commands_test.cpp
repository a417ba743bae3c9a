// The table of menu commands: every row is found in its menu and by its id, has its texts in both
// languages, and says why when it is greyed; a window kind's row acts as its kind is built.
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "windows/window_kinds.hpp"

namespace {

using app_test::Folder;
using app_test::LangGuard;

TEST(CommandRows, EachRowIsFoundInItsMenuAndByItsId) {
    LangGuard g;
    std::size_t in_menus = 0;
    for (int m = 0; m < static_cast<int>(CommandMenu::Count); ++m) {
        const auto menu = static_cast<CommandMenu>(m);
        // A submenu opens from a menu of the bar.
        std::optional<CommandMenu> parent = menu_parent(menu);
        if (parent) {
            EXPECT_FALSE(menu_parent(*parent)) << m;
        }
        for (const std::uint8_t lang : {0, 1}) {
            LANG = lang;
            EXPECT_FALSE(menu_title(menu).empty()) << m;
        }
        for (const CommandRow& row : commands_of(menu)) {
            SCOPED_TRACE(std::string(row.id));
            EXPECT_EQ(row.menu, menu);
            EXPECT_EQ(find_command(row.id), &row);
            EXPECT_EQ(&command(row.id), &row);
            LANG = 0;
            const std::string fr(command_label(row));
            LANG = 1;
            EXPECT_FALSE(fr.empty());
            EXPECT_FALSE(command_label(row).empty());
            ++in_menus;
        }
    }
    // The menus hold every row, each once.
    EXPECT_EQ(in_menus, command_rows().size());
    EXPECT_FALSE(find_command("no_such_entry"));
}

TEST(CommandRows, AGreyedRowSaysWhyInBothLanguages) {
    LangGuard g;
    Folder folder;
    App app(app_test::start_in(folder));
    for (const bool with_session : {false, true}) {
        if (with_session) {
            app.data.session.emplace();
            app.data.session->source = "/nowhere/run.csv";
        }
        for (const CommandRow& row : command_rows()) {
            SCOPED_TRACE(std::string(row.id) + (with_session ? ", a session" : ", no session"));
            if (row.enabled(app)) continue;
            LANG = 0;
            const std::string fr(command_hover(row, app));
            LANG = 1;
            const std::string en(command_hover(row, app));
            EXPECT_FALSE(fr.empty());
            EXPECT_FALSE(en.empty());
        }
    }
    // A row without a hover text of its own tells what it needs.
    app.data.session.reset();
    const CommandRow& save = command("save_layout");
    ASSERT_FALSE(save.enabled(app));
    LANG = 0;
    EXPECT_EQ(command_hover(save, app), "Ouvrez d'abord un fichier.");
    LANG = 1;
    EXPECT_EQ(command_hover(save, app), "Open a file first.");
    app.data.session.emplace();
    EXPECT_TRUE(command_hover(save, app).empty());
}

TEST(CommandRows, AWindowKindActsExactlyWhenItIsBuiltAndASessionIsOpen) {
    Folder folder;
    App app(app_test::start_in(folder));
    std::set<PlotKind> rows;
    for (const bool with_session : {false, true}) {
        if (with_session) app.data.session.emplace();
        for (const CommandRow& row : command_rows()) {
            if (!row.kind) continue;
            SCOPED_TRACE(std::string(row.id));
            rows.insert(*row.kind);
            EXPECT_EQ(row.id, window_kind(*row.kind).record_key);
            EXPECT_EQ(row.enabled(app), with_session && window_kind(*row.kind).built);
        }
    }
    // Every kind has its row.
    EXPECT_EQ(rows.size(), window_kinds().size());
}

}  // namespace
