// The command palette: query parsing and filtering, the cache of lower-cased texts, and the
// window driven by keys and clicks in a headless context.
#include "widgets/command_palette.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

using platform::Key;

Command cmd(std::string id, std::string label, std::string shortcut = {}, std::string section = {},
            std::int32_t trigger = -1, bool search_only = false, std::string_view icon = "play") {
    Command c;
    c.id = std::move(id);
    c.label = std::move(label);
    c.shortcut = std::move(shortcut);
    c.section = std::move(section);
    c.icon = icon;
    c.trigger = trigger;
    c.search_only = search_only;
    return c;
}

// What an application hands the palette: actions, one entry per lap ("#"), one per file ("@").
std::vector<Command> sample_commands() {
    return {
        cmd("open", "Ouvrir un fichier", "Ctrl O", "Actions"),
        cmd("save", "Enregistrer la session", "Ctrl S", "Actions"),
        cmd("export", "Exporter la vidéo", "", "Actions"),
        cmd("xelo.zoom.in", "Agrandir l'interface", "Ctrl +", "Actions"),
        cmd("lap.1", "Tour 1  1:35.418", "", "Tours", '#', true),
        cmd("lap.2", "Tour 2  1:31.907", "", "Tours", '#', true),
        cmd("lap.12", "Tour 12  1:33.020", "", "Tours", '#', true),
        cmd("file.a", "essai_matin.qxr", "", "Fichiers", '@'),
        cmd("file.b", "course_apres-midi.qxr", "", "Fichiers", '@'),
    };
}

std::vector<std::string> listed_ids(const std::vector<Command>& commands, const std::string& q) {
    CommandPalette state;
    state.query = q;
    std::vector<std::string> ids;
    for (std::size_t i : filter_commands(state, commands)) ids.push_back(commands[i].id);
    return ids;
}

// ---- parsing and filtering ----

TEST(PaletteQuery, TriggersOnlyWhenSomeCommandCarriesThem) {
    const std::vector<Command> commands = sample_commands();
    struct Case {
        const char* name;
        std::string query;
        PaletteQuery expected;
    };
    const Case cases[] = {
        {"empty", "", {-1, ""}},
        {"spaces only", " \t\u00A0 ", {-1, ""}},
        {"plain text lower-cased", "  Tour ", {-1, "tour"}},
        {"Unicode lower-casing", "ÉCHELLE", {-1, "échelle"}},
        {"trigger alone", "#", {'#', ""}},
        {"trigger, spaces and text", "#  1 ", {'#', "1"}},
        {"trigger after spaces", "  @Essai", {'@', "essai"}},
        {"not a trigger", "!open", {-1, "!open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_palette_query(c.query, commands), c.expected);
    }
    // Without file commands the at sign is part of the search text.
    std::vector<Command> no_files(commands.begin(), commands.begin() + 7);
    EXPECT_EQ(parse_palette_query("@e", no_files), (PaletteQuery{-1, "@e"}));
}

TEST(PaletteFilter, ListsInTheCallersOrder) {
    const std::vector<Command> commands = sample_commands();
    using Ids = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string query;
        Ids expected;
    };
    const Case cases[] = {
        // Search-only laps stay out until something is typed; files with a trigger are listed.
        {"empty query", "", {"open", "save", "export", "xelo.zoom.in", "file.a", "file.b"}},
        {"spaces only", "   ", {"open", "save", "export", "xelo.zoom.in", "file.a", "file.b"}},
        {"lap trigger alone", "#", {"lap.1", "lap.2", "lap.12"}},
        {"lap trigger and digit", "#  2", {"lap.2", "lap.12"}},
        {"file trigger and text", "@ESSAI", {"file.a"}},
        {"typed text reaches search-only commands", "tour 1", {"lap.1", "lap.12"}},
        {"label substring", "session", {"save"}},
        {"shortcut substring, any case", "ctrl", {"open", "save", "xelo.zoom.in"}},
        {"shortcut with a plus", "ctrl +", {"xelo.zoom.in"}},
        {"the section is never searched", "actions", {}},
        {"the id is never searched", "xelo", {}},
        {"nothing matches", "zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed_ids(commands, c.query), c.expected);
    }
    // The at sign is searched as text when no command carries it.
    std::vector<Command> with_at = {cmd("mail", "Écrire à support@equipe"), cmd("other", "Ouvrir")};
    EXPECT_EQ(listed_ids(with_at, "@e"), Ids{"mail"});
}

TEST(PaletteFilter, CommandMatchesLabelThenShortcut) {
    const Command c = cmd("x", "Réduire l'INTERFACE", "Ctrl \u2212");
    EXPECT_TRUE(command_matches("", c));
    EXPECT_TRUE(command_matches("interface", c));
    EXPECT_TRUE(command_matches("réduire", c));
    EXPECT_TRUE(command_matches("ctrl \u2212", c));
    EXPECT_FALSE(command_matches("Interface", c));  // the text is already lower-cased
    EXPECT_FALSE(command_matches("x", c));
}

// The lower-cased texts follow the list: a changed label is lower-cased again, others are kept.
TEST(PaletteCache, FollowsChangedLabels) {
    std::vector<Command> commands = {cmd("a", "Tour 1"), cmd("b", "Tour 2")};
    CommandPalette state;
    state.query = "tour 2";
    EXPECT_EQ(filter_commands(state, commands), (std::vector<std::size_t>{1}));
    const std::string* kept = &state.cache.entries[0].label_lower;
    commands[1].label = "TOUR 3";
    state.query = "tour 3";
    EXPECT_EQ(filter_commands(state, commands), (std::vector<std::size_t>{1}));
    EXPECT_EQ(state.cache.entries[1].label_lower, "tour 3");
    EXPECT_EQ(&state.cache.entries[0].label_lower, kept);
    commands.pop_back();
    EXPECT_TRUE(filter_commands(state, commands).empty());
    EXPECT_EQ(state.cache.entries.size(), 1u);
}

TEST(PaletteKeys, ToggleIsCtrlKAndIsConsumed) {
    platform::KeyQueue keys;
    keys.push_key(Key::K, platform::KeyAction::Press, platform::MOD_CTRL);
    keys.push_key(Key::K, platform::KeyAction::Repeat, platform::MOD_CTRL | platform::MOD_SHIFT);
    keys.push_key(Key::K, platform::KeyAction::Press, platform::MOD_NONE);
    keys.begin_frame();
    EXPECT_TRUE(palette_toggle_key(keys));
    ASSERT_EQ(keys.events().size(), 1u);  // the plain K stays for the text field
    EXPECT_EQ(keys.events()[0].mods, platform::MOD_NONE);
    EXPECT_FALSE(palette_toggle_key(keys));
}

TEST(PaletteKeys, WithoutCtrlOnlyAndAllPressesConsumed) {
    platform::KeyQueue keys;
    keys.push_key(Key::Down, platform::KeyAction::Press);
    keys.push_key(Key::Down, platform::KeyAction::Repeat);
    keys.push_key(Key::Down, platform::KeyAction::Repeat, platform::MOD_SHIFT);
    keys.push_key(Key::Up, platform::KeyAction::Press, platform::MOD_CTRL);
    keys.push_key(Key::Enter, platform::KeyAction::Press, platform::MOD_ALT);
    keys.begin_frame();
    const PaletteKeys k = palette_keys(keys);
    EXPECT_TRUE(k.down);
    EXPECT_FALSE(k.up);
    EXPECT_TRUE(k.enter);
    EXPECT_FALSE(k.escape);
    ASSERT_EQ(keys.events().size(), 1u);  // Ctrl+Up reaches the rest of the window
    EXPECT_EQ(keys.events()[0].key, Key::Up);
}

// ---- the window ----

struct Themed : test_ui::HeadlessUi {
    Themed() {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    ~Themed() { LANG = 0; }
};

// An application frame: the palette over an empty main window.
struct PaletteHost {
    CommandPalette state;
    std::vector<Command> commands = sample_commands();
    std::optional<std::size_t> chosen;       // the result of the last frame
    std::optional<std::size_t> last_choice;  // the last command chosen in any frame
    int choices = 0;
    std::function<void()> after;  // runs after the palette in each frame

    void frame() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("principale", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Fenêtre principale");
        ImGui::End();
        chosen = show_command_palette(state, commands);
        if (chosen) {
            ++choices;
            last_choice = chosen;
        }
        if (after) after();
    }
    std::function<void()> body() {
        return [this] { frame(); };
    }
    // Opens the palette on `query`. The text field owns the query while it has the focus (ImGui
    // writes its own text back), so a test sets it as the application does: while closed.
    void open(Themed& ui, std::string query = {}) {
        state.open = false;
        ui.frame(body());
        state.query = std::move(query);
        state.selected = 0;
        state.open = true;
        ui.frames(4, body());
    }
};

// The drawn texts of the palette window that contain `needle`.
int palette_texts(const Themed& ui, std::string_view needle) {
    int n = 0;
    for (const test_ui::DrawnText& t : ui.texts()) {
        if (t.owner.find("xelo_command_palette") != std::string::npos &&
            t.text.find(needle) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

ImU32 col(int n) { return platform::to_imgui(PALETTES[0][n]); }

// Where to click on a row: its label.
ImVec2 on_text(const test_ui::DrawnText& t) { return {t.pos.x + 4.0f, t.pos.y + 6.0f}; }

TEST(PaletteWindow, TypingNarrowsTheListAndResetsTheHighlight) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    EXPECT_TRUE(ui.drew_text("6 résultat(s)"));
    EXPECT_TRUE(ui.drew_text("Rechercher une commande…"));
    host.state.selected = 2;
    ui.type_text("enr");
    ui.frames(2, host.body());
    EXPECT_EQ(host.state.query, "enr");
    EXPECT_EQ(host.state.selected, 0u);
    EXPECT_TRUE(ui.drew_text("1 résultat(s)"));
    EXPECT_TRUE(ui.drew_text("Enregistrer la session"));
    EXPECT_FALSE(ui.drew_text("Ouvrir un fichier"));
}

TEST(PaletteWindow, TriggersTypedSelectTheirFamily) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    EXPECT_FALSE(ui.drew_text("Tour 1"));
    ui.type_text("#");
    ui.frames(2, host.body());
    EXPECT_TRUE(ui.drew_text("3 résultat(s)"));
    EXPECT_EQ(palette_texts(ui, "TOURS"), 1);
    EXPECT_FALSE(ui.drew_text("ACTIONS"));
    for (const char* lap : {"Tour 1 ", "Tour 2 ", "Tour 12 "})
        EXPECT_TRUE(ui.drew_text(lap)) << lap;
    ui.type_text(" 12");
    ui.frames(2, host.body());
    EXPECT_TRUE(ui.drew_text("1 résultat(s)"));
    EXPECT_TRUE(ui.drew_text("Tour 12 "));

    host.open(ui);
    ui.type_text("@cou");
    ui.frames(2, host.body());
    EXPECT_TRUE(ui.drew_text("1 résultat(s)"));
    EXPECT_TRUE(ui.drew_text("course_apres-midi.qxr"));
    EXPECT_FALSE(ui.drew_text("essai_matin.qxr"));
    ui.press_key(Key::Enter);
    ui.frame(host.body());
    ASSERT_TRUE(host.chosen.has_value());
    EXPECT_EQ(host.commands[*host.chosen].id, "file.b");
}

TEST(PaletteWindow, AnchoredAtTheTopCentre) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    const ImGuiWindow* w = ImGui::FindWindowByName("xelo_command_palette");
    ASSERT_NE(w, nullptr);
    const float width = 560.0f + 2.0f * ImGui::GetStyle().WindowPadding.x;
    EXPECT_FLOAT_EQ(w->Size.x, width);
    EXPECT_FLOAT_EQ(w->Pos.x, std::floor((1200.0f - width) * 0.5f));
    EXPECT_FLOAT_EQ(w->Pos.y, 90.0f);
    EXPECT_EQ(w->Flags & ImGuiWindowFlags_NoTitleBar, ImGuiWindowFlags_NoTitleBar);
    // Closed, the palette draws nothing and chooses nothing.
    host.state.open = false;
    ui.frame(host.body());
    EXPECT_EQ(palette_texts(ui, ""), 0);
    EXPECT_FALSE(host.chosen.has_value());
}

TEST(PaletteWindow, ArrowsMoveTheHighlightOneRowPerFrame) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    auto press_down_twice = [&] {
        ui.press_key(Key::Down);
        platform::frame_keys().push_key(Key::Down, platform::KeyAction::Repeat);
        ui.frame(host.body());
    };
    press_down_twice();
    EXPECT_EQ(host.state.selected, 1u);
    for (int i = 0; i < 8; ++i) press_down_twice();
    EXPECT_EQ(host.state.selected, 5u);  // the last of the six listed
    ui.press_key(Key::Up);
    ui.frame(host.body());
    EXPECT_EQ(host.state.selected, 4u);
    host.state.selected = 0;
    ui.press_key(Key::Up);
    ui.frame(host.body());
    EXPECT_EQ(host.state.selected, 0u);
    EXPECT_EQ(host.choices, 0);

    // Held with Ctrl, the arrows are left to the rest of the window.
    bool reached = false;
    host.after = [&] { reached = platform::frame_keys().has_press(Key::Down, platform::MOD_CTRL); };
    ui.press_key(Key::Down, platform::MOD_CTRL);
    ui.frame(host.body());
    EXPECT_TRUE(reached);
    EXPECT_EQ(host.state.selected, 0u);
    // The palette's own presses are gone from the input.
    host.after = [&] { reached = platform::frame_keys().has_press(Key::Down, platform::MOD_NONE); };
    ui.press_key(Key::Down);
    ui.frame(host.body());
    EXPECT_FALSE(reached);
}

TEST(PaletteWindow, EnterRunsTheHighlightedCommandAndCloses) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    ui.press_key(Key::Down);
    ui.frame(host.body());
    ui.press_key(Key::Enter);
    ui.frame(host.body());
    ASSERT_TRUE(host.chosen.has_value());
    EXPECT_EQ(host.commands[*host.chosen].id, "save");
    EXPECT_FALSE(host.state.open);
    // The query and the highlight survive closing; the caller clears them on Ctrl+K.
    EXPECT_EQ(host.state.selected, 1u);

    // With a trigger the position is the one in the caller's list.
    host.open(ui, "#");
    ui.press_key(Key::Down);
    ui.frame(host.body());
    ui.press_key(Key::Enter);
    ui.frame(host.body());
    ASSERT_TRUE(host.chosen.has_value());
    EXPECT_EQ(*host.chosen, 5u);
    EXPECT_EQ(host.commands[5].id, "lap.2");
}

TEST(PaletteWindow, EscapeClosesAtOnceAndKeepsTheQuery) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    ui.type_text("enr");
    ui.frames(2, host.body());
    ASSERT_EQ(host.state.query, "enr");
    ui.press_key(Key::Escape);
    ui.frame(host.body());
    EXPECT_FALSE(host.state.open);
    EXPECT_FALSE(host.chosen.has_value());
    EXPECT_EQ(palette_texts(ui, ""), 0);  // not drawn in that frame
    EXPECT_EQ(host.state.query, "enr");
}

TEST(PaletteWindow, EmptyListIgnoresTheKeys) {
    Themed ui;
    PaletteHost host;
    host.open(ui, "zzz");
    for (Key k : {Key::Down, Key::Up, Key::Enter}) {
        ui.press_key(k);
        ui.frame(host.body());
        EXPECT_EQ(host.state.selected, 0u);
    }
    EXPECT_EQ(host.choices, 0);
    EXPECT_TRUE(host.state.open);
    EXPECT_TRUE(ui.drew_text("Aucun résultat."));
    EXPECT_TRUE(ui.drew_text("0 résultat(s)"));
}

TEST(PaletteWindow, HighlightMovesToTheLastRowWhenTheListShrinks) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    host.state.selected = 5;
    ui.type_text("ctrl");
    ui.frame(host.body());
    EXPECT_EQ(host.state.selected, 0u);  // typing resets the highlight
    host.state.selected = 5;
    ui.frame(host.body());
    EXPECT_EQ(host.state.selected, 2u);
    // The highlighted row's icon takes the accent; the others colour 21.
    const test_ui::DrawnText* row = ui.find_text("Agrandir l'interface");
    ASSERT_NE(row, nullptr);
    int accent_rows = 0;
    for (const test_ui::DrawnImage& img : ui.images()) {
        if (img.max.x - img.min.x > 14.5f) continue;  // the search icon
        if (img.tint == col(23)) {
            ++accent_rows;
            EXPECT_LT(img.min.y, row->pos.y + row->size);
            EXPECT_GT(img.max.y, row->pos.y);
        } else {
            EXPECT_EQ(img.tint, col(21));
        }
    }
    EXPECT_EQ(accent_rows, 1);
}

TEST(PaletteWindow, ClickChoosesARowAndBeatsEnter) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    const test_ui::DrawnText* row = ui.find_text("Exporter la vidéo");
    ASSERT_NE(row, nullptr);
    ui.click(on_text(*row), host.body());
    EXPECT_EQ(host.choices, 1);
    ASSERT_TRUE(host.last_choice.has_value());
    EXPECT_EQ(host.commands[*host.last_choice].id, "export");
    EXPECT_FALSE(host.state.open);
    // A click chooses without moving the highlight first.
    EXPECT_EQ(host.state.selected, 0u);

    // Enter on the first row and a click on the third in one frame: the click wins.
    host.open(ui);
    host.choices = 0;
    row = ui.find_text("Exporter la vidéo");
    ASSERT_NE(row, nullptr);
    ui.mouse_move(on_text(*row));
    ui.frame(host.body());
    ui.mouse_down();
    ui.press_key(Key::Enter);
    ui.frame(host.body());
    ui.mouse_up();
    ui.frame(host.body());
    EXPECT_EQ(host.choices, 1);
    EXPECT_EQ(host.commands[*host.last_choice].id, "export");
}

TEST(PaletteWindow, SectionHeadersAndFooterHints) {
    Themed ui;
    PaletteHost host;
    host.open(ui);
    const test_ui::DrawnText* actions = ui.find_text("ACTIONS");
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->color, col(21));
    EXPECT_NEAR(actions->size, 10.5f, 0.01f);
    EXPECT_EQ(palette_texts(ui, "FICHIERS"), 1);
    EXPECT_EQ(palette_texts(ui, "TOURS"), 0);  // the laps are search-only
    for (const char* hint :
         {"↑↓", "parcourir", "Entrée", "exécuter", "Échap", "fermer", "# tours", "@ fichiers"}) {
        EXPECT_TRUE(ui.drew_text(hint)) << hint;
    }

    // A command without a section keeps the group; a return to a section heads it again.
    host.commands = {cmd("a", "Alpha", "", "Vue"), cmd("b", "Bravo"),
                     cmd("c", "Charlie", "", "Vue"), cmd("d", "Delta", "", "Outils"),
                     cmd("e", "Echo", "", "Vue")};
    ui.frames(2, host.body());
    EXPECT_EQ(palette_texts(ui, "VUE"), 2);
    EXPECT_EQ(palette_texts(ui, "OUTILS"), 1);
    const test_ui::DrawnText* first = ui.find_text("VUE");
    const test_ui::DrawnText* alpha = ui.find_text("Alpha");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(alpha, nullptr);
    EXPECT_LT(first->pos.y, alpha->pos.y);
    // The triggers' footer hints are gone with their commands.
    EXPECT_FALSE(ui.drew_text("# tours"));
}

TEST(PaletteWindow, MatchHighlightedInTheLabel) {
    Themed ui;
    PaletteHost host;
    host.commands = {cmd("save", "Enregistrer la session", "Ctrl S"),
                     cmd("open", "Ouvrir un fichier", "Ctrl O"),
                     cmd("kelvin", "\u212Aelvin"),  // the Kelvin sign lower-cases to a one-byte k
                     cmd("bad-icon", "Sans icône", "", "", -1, false, "pas-une-icone")};
    auto glyph_colour = [&](std::string_view label, std::string_view part) {
        const test_ui::DrawnText* t = ui.find_text(label);
        if (t == nullptr) return ImU32{0};
        return t->color_at(t->text.find(part));
    };
    host.open(ui, "SESSION");
    EXPECT_EQ(glyph_colour("Enregistrer la session", "Enregistrer"), col(19));
    EXPECT_EQ(glyph_colour("Enregistrer la session", "session"), col(23));
    EXPECT_EQ(glyph_colour("Enregistrer la session", "ession"), col(23));

    // Matched on the shortcut only: no highlight.
    host.open(ui, "ctrl o");
    EXPECT_EQ(glyph_colour("Ouvrir un fichier", "Ouvrir"), col(19));
    EXPECT_EQ(glyph_colour("Ouvrir un fichier", "fichier"), col(19));

    // The byte positions of the lower-cased label are used on the label: "vin" found at bytes
    // 3..6 of "kelvin" highlights bytes 3..6 of the label, "elv"; "elv" would start inside the
    // Kelvin sign, so the label is shown whole.
    host.open(ui, "vin");
    EXPECT_EQ(glyph_colour("elvin", "e"), col(23));
    EXPECT_EQ(glyph_colour("elvin", "v"), col(23));
    EXPECT_EQ(glyph_colour("elvin", "i"), col(19));
    host.open(ui, "elv");
    EXPECT_EQ(glyph_colour("elvin", "e"), col(19));
    EXPECT_EQ(glyph_colour("elvin", "v"), col(19));
}

TEST(PaletteWindow, TextsInEnglish) {
    Themed ui;
    LANG = 1;
    PaletteHost host;
    host.open(ui);
    EXPECT_TRUE(ui.drew_text("Search for a command…"));
    EXPECT_TRUE(ui.drew_text("6 result(s)"));
    for (const char* hint : {"browse", "Enter", "run", "Esc", "close"}) {
        EXPECT_TRUE(ui.drew_text(hint)) << hint;
    }
    host.open(ui, "zzz");
    EXPECT_TRUE(ui.drew_text("No results."));
}

// A long list scrolls inside its area, at most 320 points high, keeping the highlighted row in
// sight; rows out of sight are not drawn.
TEST(PaletteWindow, LongListScrollsToTheHighlight) {
    Themed ui;
    PaletteHost host;
    host.commands.clear();
    for (int i = 0; i < 60; ++i) {
        host.commands.push_back(cmd("c" + std::to_string(i), "Commande " + std::to_string(i)));
    }
    host.open(ui);
    const ImGuiWindow* w = ImGui::FindWindowByName("xelo_command_palette");
    ASSERT_NE(w, nullptr);
    EXPECT_LT(w->Size.y, 320.0f + 120.0f);
    EXPECT_TRUE(ui.drew_text("Commande 0"));
    EXPECT_FALSE(ui.drew_text("Commande 40"));
    host.state.selected = 40;
    ui.frames(3, host.body());
    EXPECT_TRUE(ui.drew_text("Commande 40"));
    EXPECT_FALSE(ui.drew_text("Commande 0 "));
    bool zero = false;
    for (const auto& t : ui.texts()) zero |= t.text == "Commande 0";
    EXPECT_FALSE(zero);
}

}  // namespace
