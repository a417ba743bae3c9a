// The formula function reference: its fixed table, the search over names and both descriptions,
// and the drawn window (sections, examples, "No results.", the kept search).
#include "app/vchan_reference.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "session/vchan.hpp"
#include "tests/app/vchan_ui_support.hpp"

namespace {

using app_test::LangGuard;

// Per section, the names of the entries that match a search.
std::vector<std::vector<std::string>> matches(std::string_view search) {
    std::vector<std::vector<std::string>> out;
    // The search text is prepared once here, and the same query then filters each section, so the
    // padded upper-case and blank searches below test both steps together.
    const std::string query = formula_help_query(search);
    for (const FormulaHelpSection& section : formula_help_sections()) {
        std::vector<std::string> names;
        for (const FormulaHelpEntry& e : filter_formula_help(section.entries, query))
            names.emplace_back(e.name);
        // A section without a match still adds an empty list, so position k in the result stays
        // section k.
        out.push_back(std::move(names));
    }
    return out;
}

TEST(FormulaHelp, TheFixedTable) {
    const std::vector<FormulaHelpSection> sections = formula_help_sections();
    // Stops the test on a different size, since the loop and the fixed indexes below (up to 8)
    // would read past the end of a shorter table.
    ASSERT_EQ(sections.size(), 9u);
    const std::pair<const char*, const char*> titles[] = {
        {"Référencer un canal", "Referencing a channel"},
        {"Constantes", "Constants"},
        {"Opérateurs", "Operators"},
        {"Fonctions mathématiques", "Math functions"},
        {"Trigonométrie", "Trigonometry"},
        {"Signal", "Signal"},
        {"Agrégats sur la série", "Series aggregates"},
        {"Conditionnelle", "Conditional"},
        {"Exemples utiles", "Useful recipes"},
    };
    // In the order of the titles: 2 + 4 + 5 + 9 + 4 + 5 + 3 + 2 + 5 gives the 39 entries that a
    // blank search must also find.
    const std::size_t counts[] = {2, 4, 5, 9, 4, 5, 3, 2, 5};
    std::size_t total = 0;
    for (std::size_t k = 0; k < 9; ++k) {
        EXPECT_EQ(sections[k].title_fr, titles[k].first);
        EXPECT_EQ(sections[k].title_en, titles[k].second);
        EXPECT_EQ(sections[k].entries.size(), counts[k]) << k;
        total += sections[k].entries.size();
    }
    EXPECT_EQ(total, 39u);

    // A few entries pinned whole.
    const FormulaHelpEntry& lag = sections[5].entries[2];
    EXPECT_EQ(lag.name, "lag(x, dt) / lead(x, dt)");
    EXPECT_EQ(lag.desc_en,
              "Value of x dt seconds ago / dt seconds ahead (interpolated). Useful to realign a "
              "lagging sensor or compare a signal to itself. Outside the capture the value is "
              "unknown (NaN).");
    EXPECT_EQ(lag.example, "gps_speed_kmh - lag(gps_speed_kmh, 0.5)");
    const FormulaHelpEntry& cond = sections[7].entries[0];
    EXPECT_EQ(cond.name, "if(condition, alors, sinon)");
    EXPECT_EQ(cond.desc_fr, "Vaut « alors » si condition ≠ 0 (et non NaN), sinon « sinon ».");
    EXPECT_EQ(cond.desc_en, "Evaluates to “then” if condition ≠ 0 (and not NaN), else “else”.");
    EXPECT_EQ(sections[1].entries[0].desc_fr, "π ≈ 3,14159265.");
    EXPECT_EQ(sections[1].entries[0].desc_en, "π ≈ 3.14159265.");
    // A recipe's name is itself the formula, such as deriv(gps_speed_kmh / 3.6), so it has no
    // example.
    for (const FormulaHelpEntry& e : sections[8].entries) EXPECT_TRUE(e.example.empty());

    // Every function the language knows is documented by some entry's title.
    std::string titles_text;
    // One title may document two functions, as in lag(x, dt) / lead(x, dt), so names are looked
    // for in the joined text instead of being compared with whole titles.
    for (const FormulaHelpSection& s : sections)
        for (const FormulaHelpEntry& e : s.entries) titles_text += std::string(e.name) + " ";
    // The added parenthesis makes the name end there: a title with only a longer word that begins
    // the same way does not count.
    for (const FormulaFunction& f : formula_functions())
        EXPECT_NE(titles_text.find(std::string(f.name) + "("), std::string::npos) << f.name;
}

TEST(FormulaHelp, Search) {
    using N = std::vector<std::string>;
    const std::vector<N> none(9);
    struct Case {
        const char* search;
        std::vector<N> expected;
    };
    // Nine lists, empty but for one: only(5, ...) expects matches in the Signal section and
    // nowhere else, so a stray match in another section fails the case.
    auto only = [&](std::size_t section, N names) {
        std::vector<N> out(9);
        out[section] = std::move(names);
        return out;
    };
    std::vector<N> capture(9);
    capture[5] = {"integ(x)", "lag(x, dt) / lead(x, dt)"};
    capture[6] = {"chavg(x)", "chmin(x) / chmax(x)", "chstd(x)"};
    const Case cases[] = {
        {"  LAG ", only(5, {"lag(x, dt) / lead(x, dt)"})},
        // French descriptions are searched whatever the language.
        {"vitesse", only(8, {"deriv(gps_speed_kmh / 3.6)", "integ(fused_speed / 3.6)"})},
        {"capture", capture},
        {"gps_hdop", none},  // only in an example
        {"ÉCART", only(6, {"chstd(x)"})},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.search), c.expected) << c.search;

    std::size_t all = 0;
    for (const N& n : matches(" \t")) all += n.size();
    EXPECT_EQ(all, 39u);
}

// One state goes through all the steps, so their order matters: each frame draws whatever open,
// search and LANG hold at that moment.
TEST(FormulaHelpDrawn, WindowSearchAndLanguages) {
    LangGuard g;
    vchan_test::Themed ui;
    VchanReferenceState st;
    auto body = [&] { vchan_reference_window(st); };
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Constantes"));  // closed

    st.open = true;
    // ImGui sizes a window from the content measured on the frame before, so the newly opened one
    // gets a second frame before its text is checked.
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("Canaux virtuels — référence des fonctions"));
    EXPECT_TRUE(ui.drew_text("Référencer un canal"));
    EXPECT_TRUE(ui.drew_text("→ acc_x * 2"));
    const test_ui::DrawnText* name = ui.find_text("nom_canal");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->color, IM_COL32(109, 168, 242, 255));

    // Filtering works on entries, not whole sections: deriv(x) goes although its section stays for
    // lag, and a section left with no entry loses its title too.
    st.search = " LAG ";
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Signal"));
    EXPECT_TRUE(ui.drew_text("lag(x, dt) / lead(x, dt)"));
    EXPECT_FALSE(ui.drew_text("Constantes"));
    EXPECT_FALSE(ui.drew_text("deriv(x)"));

    // A recipe has no example line.
    st.search = "offset moyen";
    ui.frame(body);
    // Shows that the recipe was found, so the missing arrow below cannot come from an empty
    // result.
    EXPECT_TRUE(ui.drew_text("Exemples utiles"));
    EXPECT_FALSE(ui.drew_text("→ "));

    LANG = 1;
    st.search = "vitesse";
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Virtual channels — function reference"));
    EXPECT_TRUE(ui.drew_text("Useful recipes"));
    EXPECT_TRUE(ui.drew_text("Distance traveled (m): integral of the fused speed."));

    st.search = "gps_hdop";
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("No results."));
    LANG = 0;
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Aucun résultat."));

    // Closing keeps the search.
    st.open = false;
    // A frame is drawn while closed, so a reset done on closing would show up in the checks below.
    ui.frame(body);
    st.open = true;
    ui.frame(body);
    EXPECT_EQ(st.search, "gps_hdop");
    EXPECT_TRUE(ui.drew_text("Aucun résultat."));
}

}  // namespace
