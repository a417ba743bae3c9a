// The virtual channel window: adding, updating, renaming and deleting formula channels with every
// refusal of the form, inserting channel names, the lists and their filter, the drawn panel, the
// channel row's context menu, the Channels menu rows, and the frame step that refreshes the
// curves showing a changed formula channel.
#include "app/vchan_panel.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/fin_de_trame.hpp"
#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "windows/plot_window.hpp"
#include "tests/support/channels.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "session/vchan.hpp"
#include "tests/app/vchan_ui_support.hpp"

namespace {

using app_test::Folder;
using app_test::LangGuard;
using test_channels::chan;
using vchan_test::Themed;

// Four samples of gps_speed_kmh, rpm and "Speed FL", and a computed distance channel.
SessionData session() {
    SessionData s;
    s.source = "/nowhere/run.csv";
    s.time = TimeBase(std::vector<double>{0.0, 0.1, 0.2, 0.3});
    s.channels.push_back(chan("gps_speed_kmh", {10, 20, 30, 40}));
    s.channels.push_back(chan("rpm", {1000, 2000, 3000, 4000}));
    s.channels.push_back(chan("Speed FL", {1, 2, 3, 4}));
    Channel d = chan("distance", {0, 1, 2, 3});
    // Marked computed but without a formula, so it belongs to the read-only list and not to the
    // formula channels.
    d.computed = true;
    s.channels.push_back(std::move(d));
    return s;
}

// The names in channel order, so one comparison with a fresh session() shows that nothing was
// added, removed or moved.
std::vector<std::string> names(const SessionData& s) {
    std::vector<std::string> out;
    for (const Channel& c : s.channels) out.push_back(c.name);
    return out;
}

// Leaves the editing name unset, so submitting this form adds a channel instead of updating one.
VchanEditorState form(std::string name, std::string unit, std::string formula) {
    VchanEditorState st;
    st.name = std::move(name);
    st.unit = std::move(unit);
    st.formula = std::move(formula);
    return st;
}

TEST(VchanForm, AddAppendsTheChannelRecomputesAndEmptiesTheForm) {
    LangGuard g;
    SessionData s = session();
    // The blanks around the name and the unit are dropped on submission; the double space inside
    // the formula must survive.
    VchanEditorState st = form("  speed2 ", " km/h ", "gps_speed_kmh  * 2");
    // A message left from an earlier refusal, which the successful add has to clear.
    st.error = "old";
    ASSERT_TRUE(submit_virtual_channel(st, s));
    ASSERT_EQ(s.channels.size(), 5u);
    const Channel& c = s.channels.back();
    EXPECT_EQ(c.name, "speed2");
    // A unit alone gives a neutral calibration, scale 1 and offset 0, so the values stay those of
    // the formula.
    EXPECT_EQ(c.cal, (ChannelCal{1.0, 0.0, "km/h"}));
    EXPECT_EQ(c.formula, "gps_speed_kmh  * 2");  // as typed
    EXPECT_TRUE(c.filter.is_none());
    EXPECT_FALSE(c.computed);
    EXPECT_EQ(c.values, (std::vector<double>{20, 40, 60, 80}));
    // Only an add empties the form; an update keeps its texts, as the update test checks.
    EXPECT_TRUE(st.name.empty() && st.unit.empty() && st.formula.empty());
    EXPECT_FALSE(st.editing);
    EXPECT_FALSE(st.error);

    // Without a unit: no calibration.
    st = form("half", "  ", "rpm / 2");
    ASSERT_TRUE(submit_virtual_channel(st, s));
    // The unit is two spaces, which count as no unit once trimmed.
    EXPECT_FALSE(s.channels.back().cal);
}

TEST(VchanForm, RefusalsSetOnlyTheMessage) {
    LangGuard g;
    struct Case {
        const char* name;
        const char* formula;
        std::uint8_t lang;
        const char* error;
    };
    // A name of blanks is refused even when it holds a no-break space. A clash counts against
    // recorded and computed channels alike, after trimming. "self" cannot read itself here because
    // the channel does not exist yet when its formula is checked.
    const Case cases[] = {
        {"   ", "rpm", 1, "Give the channel a name."},
        {"\u00a0\t", "rpm", 0, "Donnez un nom au canal."},
        {"rpm", "rpm * 2", 1, "Name already in use : rpm"},
        {" distance ", "rpm", 0, "Nom déjà utilisé : distance"},
        {"x", "", 1, "Empty formula"},
        {"self", "self * 2", 1, "Unknown channel « self »"},
        {"self", "self * 2", 0, "Canal inconnu « self »"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is stored as text in the form, so the language has to be set before the
        // submission that produces it.
        LANG = c.lang;
        // Each case starts from a new session and form, so no case depends on the one before.
        SessionData s = session();
        VchanEditorState st = form(c.name, "u", c.formula);
        EXPECT_FALSE(submit_virtual_channel(st, s));
        EXPECT_EQ(st.error, c.error);
        EXPECT_EQ(names(s), names(session()));
        // The name keeps its padding: a refused form is left exactly as typed, ready to be
        // corrected.
        EXPECT_EQ(st.name, c.name);
        EXPECT_EQ(st.formula, c.formula);
    }
    // Names are compared case-sensitively.
    SessionData s = session();
    VchanEditorState st = form("RPM", "", "rpm");
    EXPECT_TRUE(submit_virtual_channel(st, s));
    EXPECT_EQ(s.channels.back().name, "RPM");
}

TEST(VchanForm, UpdateRenameAndUnitRules) {
    LangGuard g;
    LANG = 1;
    SessionData s = session();
    VchanEditorState st = form("speed2", "km/h", "gps_speed_kmh * 2");
    ASSERT_TRUE(submit_virtual_channel(st, s));
    // Updates and renames work in place and nothing is deleted in this test, so this index stays
    // valid to its end.
    const std::size_t at = s.channels.size() - 1;

    begin_edit_virtual_channel(st, s.channels, at);
    EXPECT_EQ(st.name, "speed2");
    EXPECT_EQ(st.unit, "km/h");
    EXPECT_EQ(st.formula, "gps_speed_kmh * 2");
    // The form remembers the loaded channel by name, not by index; a submission looks that name up
    // to find what to update.
    EXPECT_EQ(st.editing, "speed2");
    EXPECT_TRUE(st.open);
    // Its own name is no clash; the formula may then read the channel itself (left to the
    // computation).
    st.formula = "speed2 + 1";
    // Accepted although the formula reads its own channel, because the channel now exists; the
    // same kind of formula is refused for an add.
    EXPECT_TRUE(submit_virtual_channel(st, s));
    EXPECT_EQ(st.editing, "speed2");
    st.formula = "gps_speed_kmh * 3";
    ASSERT_TRUE(submit_virtual_channel(st, s));
    // Computed from gps_speed_kmh alone (10 * 3 = 30), with nothing left of the self-reading
    // formula.
    EXPECT_EQ(s.channels[at].values, (std::vector<double>{30, 60, 90, 120}));
    EXPECT_EQ(st.formula, "gps_speed_kmh * 3");  // the form keeps its texts

    // Renaming onto another channel is refused; onto a free name it is kept as the loaded name.
    st.name = "rpm";
    EXPECT_FALSE(submit_virtual_channel(st, s));
    EXPECT_EQ(st.error, "Name already in use : rpm");
    st.name = " speed3 ";
    ASSERT_TRUE(submit_virtual_channel(st, s));
    EXPECT_FALSE(st.error);
    EXPECT_EQ(s.channels[at].name, "speed3");
    // The remembered name follows the rename; otherwise the next submission would look for
    // "speed2" and find nothing.
    EXPECT_EQ(st.editing, "speed3");

    // The unit: a calibrated channel keeps scale and offset, even with an empty unit; one
    // without calibration gets one only for a unit.
    s.channels[at].cal = ChannelCal{2.0, 1.0, "bar"};
    st.unit = " ";
    ASSERT_TRUE(submit_virtual_channel(st, s));
    // The blank unit is stored as an empty one, while scale 2 and offset 1 are kept.
    EXPECT_EQ(s.channels[at].cal, (ChannelCal{2.0, 1.0, ""}));
    // With the calibration removed and the unit still blank, the update must not create one.
    s.channels[at].cal.reset();
    ASSERT_TRUE(submit_virtual_channel(st, s));
    EXPECT_FALSE(s.channels[at].cal);
    st.unit = "g";
    ASSERT_TRUE(submit_virtual_channel(st, s));
    // The new calibration starts at scale 1 and offset 0; the earlier 2 and 1 do not come back.
    EXPECT_EQ(s.channels[at].cal, (ChannelCal{1.0, 0.0, "g"}));

    // The loaded channel is gone: refused, still editing.
    s.channels[at].name = "elsewhere";
    EXPECT_FALSE(submit_virtual_channel(st, s));
    EXPECT_EQ(st.error, "Channel not found.");
    EXPECT_EQ(st.editing, "speed3");

    // "New" empties the form.
    clear_virtual_channel_form(st);
    EXPECT_TRUE(st.name.empty() && st.unit.empty() && st.formula.empty());
    EXPECT_FALSE(st.editing || st.error);
}

TEST(VchanForm, LoadingIgnoresRecordedChannelsAndOutOfRangeIndices) {
    const SessionData s = session();
    VchanEditorState st = form("a", "b", "c");
    // Index 0 is a recorded channel without a formula and 99 is past the end of the four; both
    // calls return without touching the form.
    begin_edit_virtual_channel(st, s.channels, 0);
    begin_edit_virtual_channel(st, s.channels, 99);
    EXPECT_EQ(st.name, "a");
    EXPECT_FALSE(st.editing || st.open);
}

TEST(VchanForm, DeletionRemovesTheChannelAndLeavesTheEditedForm) {
    SessionData s = session();
    VchanEditorState st = form("double", "", "rpm * 2");
    ASSERT_TRUE(submit_virtual_channel(st, s));
    st = form("quad", "", "double * 2");
    ASSERT_TRUE(submit_virtual_channel(st, s));
    // "quad" reads another formula channel, so "double" must be computed first: rpm 1000 gives
    // 2000, then 4000.
    EXPECT_EQ(s.channels.back().values, (std::vector<double>{4000, 8000, 12000, 16000}));

    // Deleting another channel keeps the form; deleting the edited one empties it.
    begin_edit_virtual_channel(st, s.channels, 5);
    st.error = "x";
    // Removing index 4 moves "quad" from 5 to 4, which is why the second deletion below uses the
    // same index.
    ASSERT_TRUE(delete_virtual_channel(st, s, 4));  // "double": "quad" now reads a lost name
    EXPECT_EQ(st.editing, "quad");
    EXPECT_EQ(names(s).back(), "quad");
    // The channel that read the deleted one stays in the list, but its values are recomputed to
    // NaN instead of keeping the old numbers.
    EXPECT_TRUE(std::isnan(s.channels.back().values[0]));
    ASSERT_TRUE(delete_virtual_channel(st, s, 4));
    EXPECT_FALSE(st.editing || st.error);
    EXPECT_TRUE(st.name.empty() && st.formula.empty());
    EXPECT_EQ(names(s), names(session()));
    // Four channels are left, so index 4 is now past the end and the call reports false.
    EXPECT_FALSE(delete_virtual_channel(st, s, 4));
}

TEST(VchanForm, InsertingNames) {
    // A name goes in bare when it is made of letters (accented ones too), digits, underscores or
    // dots and does not start with a digit; the others get brackets. A space is put before it only
    // when the formula ends in a word, as after "rpm", not after an opening bracket, a comma or a
    // space.
    const struct {
        const char* before;
        const char* name;
        const char* after;
    } cases[] = {
        {"", "gps_speed_kmh", "gps_speed_kmh"},
        {"abs(", "Speed FL", "abs([Speed FL]"},
        {"1 + ", "acc_x", "1 + acc_x"},
        {"min(a,", "b", "min(a,b"},
        {"rpm", "acc.x", "rpm acc.x"},
        {"", "2nd", "[2nd]"},
        {"", "a:b", "[a:b]"},
        {"", "_x1", "_x1"},
        {"", "vitesse_été", "vitesse_été"},
        {"", "x-y", "[x-y]"},
    };
    for (const auto& c : cases) {
        VchanEditorState st;
        st.formula = c.before;
        insert_channel_into_formula(st, c.name);
        EXPECT_EQ(st.formula, c.after) << c.name;
        // What is inserted names the channel for the parser.
        SessionData s;
        // A channel without samples is enough, since the tokenizer is only asked to recognise the
        // name.
        s.channels.push_back(chan(c.name, {}));
        // The text before the insertion is cut off, so only the inserted piece is parsed, with its
        // leading space if it got one.
        EXPECT_TRUE(tokenize_formula(s, st.formula.substr(std::string(c.before).size()))) << c.name;
    }
}

TEST(VchanLists, FormulaComputedAvailableAndLabels) {
    SessionData s = session();
    VchanEditorState st = form("speed2", "km/h", "gps_speed_kmh * 2");
    ASSERT_TRUE(submit_virtual_channel(st, s));
    s.channels[4].computed = true;  // a formula channel is listed with the formulas
    // The formula decides the list: the channel appears here and not among the computed ones, even
    // with its computed flag set.
    EXPECT_EQ(formula_channel_indices(s), (std::vector<std::size_t>{4}));
    EXPECT_EQ(computed_channel_indices(s), (std::vector<std::size_t>{3}));
    EXPECT_EQ(vchan_label(s.channels[4]), "ƒ speed2 [km/h]");
    EXPECT_EQ(vchan_label(s.channels[3]), "ƒ distance");
    s.channels[3].cal = ChannelCal{1.0, 0.0, ""};
    // A calibration with an empty unit adds no brackets to the label.
    EXPECT_EQ(vchan_label(s.channels[3]), "ƒ distance");

    // The filter is trimmed and ignores case: "spe" is found in gps_speed_kmh, "Speed FL" and
    // speed2.
    EXPECT_EQ(available_channel_indices(s, " SPE\t"), (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(available_channel_indices(s, ""), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(available_channel_indices(s, "zzz").empty());
}

// ---- drawn ----

struct Fixture {
    // Declared before the program, so it is destroyed after it and the folder outlives its user.
    Folder folder;
    std::unique_ptr<App> app;
    Fixture() {
        app = std::make_unique<App>(app_test::start_in(folder));
        app->dialogs.about_open = false;
        // The session is set directly, without loading a file, so the channel indices are those of
        // session().
        app->data.session = session();
    }
};

TEST(VchanPanelDrawn, ListsHeadingsAndEmptyTexts) {
    LangGuard g;
    Themed ui;
    LANG = 1;
    SessionData s = session();
    VchanEditorState st;
    st.open = true;
    auto body = [&] { vchan_window(st, s); };

    // Without this flag there is neither a formula nor a computed channel, the one state in which
    // the empty text is shown.
    s.channels[3].computed = false;
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("Virtual channels"));
    EXPECT_TRUE(ui.drew_text("No virtual channel yet."));
    EXPECT_FALSE(ui.drew_text("Formula (editable)"));
    EXPECT_TRUE(ui.drew_text("Available channels (click to insert)"));
    EXPECT_TRUE(ui.drew_text("Add"));
    // The button reads "Add" while no channel is being edited and "Update" once one is loaded.
    EXPECT_FALSE(ui.drew_text("Update"));

    s.channels[3].computed = true;
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("No virtual channel yet."));
    // The formula heading needs a formula channel; one computed channel is enough to remove the
    // empty text but not to bring this heading.
    EXPECT_FALSE(ui.drew_text("Formula (editable)"));
    EXPECT_TRUE(ui.drew_text("Computed (fusion, distance, recal… — read-only)"));
    // A click on a computed channel inserts its name.
    ui.click(ui.centre_of("ƒ distance"), body);
    EXPECT_EQ(st.formula, "distance");

    st.filter_text = "zz";
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("No channel."));
    st.filter_text = " SPE ";
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("No channel."));
    EXPECT_FALSE(ui.drew_text("rpm"));
    ui.click(ui.centre_of("Speed FL"), body);
    // The filter hides rows without changing what a click inserts: a space separates the name from
    // "distance", and the blank in it calls for brackets.
    EXPECT_EQ(st.formula, "distance [Speed FL]");

    // A refused add shows its message in red.
    st.name = "rpm";
    ui.click(ui.centre_of("Add"), body);
    // The refusal is decided while the click is handled, so one more frame is run to have its
    // message drawn.
    ui.frame(body);
    const test_ui::DrawnText* err = ui.find_text("Name already in use : rpm");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->color, IM_COL32(226, 93, 93, 255));

    // The reference button opens the function reference.
    ui.click(ui.centre_of("Full function reference…"), body);
    EXPECT_TRUE(st.reference.open);

    // French texts.
    LANG = 0;
    // The language changes between two frames with the window still open: the labels are chosen at
    // each drawing.
    ui.frame(body);
    for (const char* t :
         {"Canaux virtuels", "Nom", "Unité", "Formule", "Ajouter",
          "Canaux disponibles (cliquer pour insérer)", "Référence complète des fonctions…",
          "Calculés (fusion, distance, recalage… — lecture seule)"})
        EXPECT_TRUE(ui.drew_text(t)) << t;
}

// The user's road through the window: add, edit, rename and delete, each followed by the frame
// step that rebinds the curves of every window.
TEST(VchanPanelDrawn, AddEditRenameDeleteRefreshTheCurves) {
    LangGuard g;
    Themed ui;
    Fixture f;
    App& app = *f.app;
    app.vchan.open = true;
    // This one call draws the window and also brings the curves up to date; the test runs no other
    // step of the frame.
    auto body = [&] { virtual_channel_windows(app); };
    ui.frames(2, body);

    app.vchan.name = "speed2";
    app.vchan.unit = "km/h";
    app.vchan.formula = "gps_speed_kmh * 2";
    // The test sets no LANG itself, so the labels it looks for rely on French being in force under
    // the guard.
    ui.click(ui.centre_of("Ajouter"), body);
    // Refers to the session inside the program, so it shows each later change; it would dangle if
    // the session were reset or replaced.
    const SessionData& s = *app.data.session;
    ASSERT_EQ(s.channels.size(), 5u);
    EXPECT_EQ(s.channels[4].name, "speed2");
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("ƒ speed2 [km/h]"));
    EXPECT_TRUE(ui.drew_text("= gps_speed_kmh * 2"));

    // A live window on it (Fixed range), one on a recorded channel, and a stashed tab's window.
    PlotWindow w = new_plot_window(1, "w", {}, {});
    // Index 4 is the new speed2 and index 1 is rpm, the curve that must survive the deletion at
    // the end.
    w.curves.push_back(new_curve(4, {1, 2, 3, 255}));
    w.curves.push_back(new_curve(1, {1, 2, 3, 255}));
    // A range of 0 to 1 lies well away from the data, so the refit after the update is visible.
    w.curves[0].y_mode = {CurveYMode::Fixed, 0.0, 1.0};
    // The curves take the present values, 20 to 80, so the update has something stale to replace.
    for (PlotCurve& c : w.curves) refresh_curve_values(c, s);
    app.workspace.plot_windows.push_back(w);
    // The window is copied into the workspace and again into the tab, so the two are separate
    // objects and each has to be refreshed.
    app.workspace.tabs.push_back({"Panneau 2", {w}, {}});
    auto curve_values_of = [&](const PlotWindow& pw) {
        const std::span<const double> v = curve_values(pw.curves[0], s);
        return std::vector<double>(v.begin(), v.end());
    };

    // Edit with the pencil: the form is loaded, an update changes the curves' values.
    const test_ui::DrawnText* label = ui.find_text("ƒ speed2");
    ASSERT_NE(label, nullptr);
    // The pencil has no text to search for, so it is located from the label: 14 pixels to its
    // left, at half the text's height.
    ImVec2 pencil{label->pos.x - 14, label->pos.y + label->size / 2};
    ui.click(pencil, body);
    EXPECT_EQ(app.vchan.editing, "speed2");
    // Draws the window again with the channel loaded, so that the button carries its update label
    // before it is looked up.
    ui.frame(body);
    app.vchan.formula = "gps_speed_kmh * 3";
    ui.click(ui.centre_of("Mettre à jour"), body);
    EXPECT_EQ(s.channels[4].values, (std::vector<double>{30, 60, 90, 120}));
    EXPECT_EQ(curve_values_of(app.workspace.plot_windows[0]),
              (std::vector<double>{30, 60, 90, 120}));
    EXPECT_EQ(curve_values_of(app.workspace.tabs.back().windows[0]),
              (std::vector<double>{30, 60, 90, 120}));
    const CurveYMode fitted = app.workspace.plot_windows[0].curves[0].y_mode;
    // The fixed range takes the lowest and highest new value, 30 and 120.
    EXPECT_EQ(fitted, (CurveYMode{CurveYMode::Fixed, 30.0, 120.0}));

    // Rename: the curves follow the channel.
    app.vchan.name = "speed3";
    ui.click(ui.centre_of("Mettre à jour"), body);
    EXPECT_EQ(s.channels[4].name, "speed3");
    for (const PlotWindow* pw :
         {&app.workspace.plot_windows[0], &app.workspace.tabs.back().windows[0]}) {
        ASSERT_EQ(pw->curves.size(), 2u);
        EXPECT_EQ(pw->curves[0].channel_name, "speed3");
        // The rename changes the channel in place, so the index stays 4 and only the stored name
        // is new.
        EXPECT_EQ(pw->curves[0].channel, 4u);
        EXPECT_EQ(pw->curves[1].channel_name, "rpm");
    }

    // Delete with the trash button: the form leaves the editing state, the curves on it go.
    ui.frame(body);
    label = ui.find_text("ƒ speed3");
    ASSERT_NE(label, nullptr);
    // The trash button is 28 pixels left of the pencil; the height comes from the label just
    // found, in case the row has moved.
    ui.click({pencil.x - 28, label->pos.y + label->size / 2}, body);
    EXPECT_EQ(s.channels.size(), 4u);
    EXPECT_FALSE(app.vchan.editing);
    for (const PlotWindow* pw :
         {&app.workspace.plot_windows[0], &app.workspace.tabs.back().windows[0]}) {
        ASSERT_EQ(pw->curves.size(), 1u);
        EXPECT_EQ(pw->curves[0].channel_name, "rpm");
        // The removed channel was at index 4, behind rpm, so rpm keeps index 1.
        EXPECT_EQ(pw->curves[0].channel, 1u);
    }
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Ajouter"));
}

TEST(VchanPanelDrawn, WindowOnlyWithASessionReferenceAlways) {
    LangGuard g;
    Themed ui;
    Fixture f;
    App& app = *f.app;
    app.vchan.open = true;
    app.vchan.reference.open = true;
    // Both open flags stay set while the session is gone, so the channel window comes back by
    // itself once a session is there; the reference reads no channel data and is drawn either way.
    app.data.session.reset();
    auto body = [&] { virtual_channel_windows(app); };
    ui.frames(2, body);
    EXPECT_FALSE(ui.drew_text("Ajouter"));
    EXPECT_TRUE(ui.drew_text("Canaux virtuels — référence des fonctions"));
    app.data.session = session();
    ui.frame(body);
    EXPECT_TRUE(ui.drew_text("Ajouter"));

    // The title bar's close button clears the flag and keeps the form.
    app.vchan.name = "kept";
    // ImGui takes a window's identity from the part after "###", so the visible title can change
    // with the language and still name the same window.
    ImGuiWindow* w = ImGui::FindWindowByName("Canaux virtuels###vchan_window");
    ASSERT_NE(w, nullptr);
    const ImRect title = w->TitleBarRect();
    // The close button sits at the right end of the title bar, its centre about half a frame
    // height from the edge.
    ui.click({title.Max.x - ImGui::GetFrameHeight() / 2 - 2, title.GetCenter().y}, body);
    EXPECT_FALSE(app.vchan.open);
    EXPECT_EQ(app.vchan.name, "kept");
}

TEST(VchanContextMenu, EditFormulaRowOnlyForFormulaChannels) {
    LangGuard g;
    Themed ui;
    LANG = 1;
    SessionData s = session();
    VchanEditorState st = form("speed2", "", "rpm * 2");
    ASSERT_TRUE(submit_virtual_channel(st, s));
    std::vector<ChannelEdit> actions;
    std::optional<std::size_t> request;
    // The drawing lambda captures the row and the flag below by reference, so the test can switch
    // channel and reopen the menu between frames.
    std::size_t row = 4;
    bool open_now = true;
    auto body = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("list");
        // The exchange makes the popup open in a single frame; opening it in each one would bring
        // it back after a choice closes it. It is opened in the window that begins it, since popup
        // identifiers depend on the current window.
        if (std::exchange(open_now, false)) ImGui::OpenPopup("row_menu");
        if (ImGui::BeginPopup("row_menu")) {
            channel_context_menu(s, row, actions, request);
            ImGui::EndPopup();
        }
        ImGui::End();
    };
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("speed2"));
    EXPECT_TRUE(ui.drew_text("Channel filter…"));
    EXPECT_TRUE(ui.drew_text("Linearization…"));
    ui.click(ui.centre_of("Edit formula…"), body);
    // The menu only reports the index asked for; loading the form is left to the caller, as done
    // below.
    EXPECT_EQ(request, 4u);
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Edit formula…"));  // the menu closed
    begin_edit_virtual_channel(st, s.channels, *request);
    EXPECT_EQ(st.editing, "speed2");
    EXPECT_TRUE(st.open);

    // A recorded channel: no such row; a linearization choice lands in the actions.
    s.channels[1].cal = ChannelCal{2.0, 1.0, "bar"};
    row = 1;
    open_now = true;
    ui.frames(2, body);
    EXPECT_TRUE(ui.drew_text("rpm"));
    EXPECT_FALSE(ui.drew_text("Edit formula…"));
    ui.click(ui.centre_of("Linearization ✔"), body);
    // The first click opens the submenu; this frame has its rows drawn before one of them is
    // looked up.
    ui.frame(body);
    ui.click(ui.centre_of("Reset to raw"), body);
    ASSERT_EQ(actions.size(), 1u);
    // The choice is queued as an edit for channel 1, with no value standing for the removal of its
    // calibration.
    EXPECT_EQ(std::get<ChannelCalEdit>(actions[0]), (ChannelCalEdit{1, std::nullopt}));
}

TEST(VchanMenu, EntriesOpenTheirWindows) {
    LangGuard g;
    Folder folder;
    App app(app_test::start_in(folder));
    const CommandRow& vchan = command("virtual_channels");
    const CommandRow& reference = command("function_reference");
    LANG = 0;
    // An empty session is enough: the rows depend on there being a session, not on its channels.
    app.data.session.emplace();
    EXPECT_EQ(command_label(vchan), "Canaux virtuels…");
    EXPECT_EQ(vchan.icon, "square-function");
    EXPECT_EQ(command_hover(vchan, app),
              "Canaux calculés par une formule (sauvés dans la disposition)");
    EXPECT_EQ(command_label(reference), "Référence des fonctions…");
    EXPECT_EQ(reference.icon, "circle-help");
    EXPECT_TRUE(command_hover(reference, app).empty());
    EXPECT_TRUE(vchan.enabled(app) && reference.enabled(app));
    LANG = 1;
    app.data.session.reset();
    EXPECT_EQ(command_label(vchan), "Virtual channels…");
    EXPECT_EQ(command_hover(vchan, app), "Channels computed from a formula (saved in the layout)");
    EXPECT_EQ(command_label(reference), "Function reference…");
    // Both rows are disabled without a session, although the reference window itself is drawn
    // without one once its flag is set.
    EXPECT_FALSE(vchan.enabled(app) || reference.enabled(app));

    // The action is called directly, past the enabled test, and only sets its own window's flag;
    // the reference stays closed until its own row acts.
    vchan.act(app);
    EXPECT_TRUE(app.vchan.open);
    EXPECT_FALSE(app.vchan.reference.open);
    reference.act(app);
    EXPECT_TRUE(app.vchan.reference.open);
}

TEST(VchanMenu, ChannelsMenuOfTheBarOpensTheWindow) {
    LangGuard g;
    Themed ui;
    Fixture f;
    auto body = [&] { menu_bar_panel(*f.app, true, false); };
    // A first frame, so that the menu title has been drawn and its position can be looked up.
    ui.frame(body);
    ui.click(ui.centre_of("Canaux"), body);
    ui.click(ui.centre_of("Canaux virtuels…"), body);
    EXPECT_TRUE(f.app->vchan.open);
    ui.frame(body);
    EXPECT_FALSE(ui.drew_text("Référence des fonctions…"));  // the menu closed
}

TEST(VchanRefit, SharedFixedAndFixedCurvesTakeTheirSpan) {
    SessionData s = session();
    // The flat channel becomes index 4 and the all-NaN one index 5, the two cases in which the
    // values give no usable span.
    s.channels.push_back(chan("flat", {5, 5, 5, 5}));
    s.channels.push_back(chan("none", {NAN, NAN, NAN, NAN}));
    // The shared range starts at -9 to 9, which matches none of the data, so a range left alone
    // would show.
    PlotWindow w = new_plot_window(1, "w", {}, {YLayout::SharedFixed, -9, 9});
    for (std::size_t ch : {0u, 4u, 5u}) {
        w.curves.push_back(new_curve(ch, {1, 1, 1, 255}));
        w.curves.back().y_mode = {CurveYMode::Fixed, -1, 1};
        refresh_curve_values(w.curves.back(), s);
    }
    // The rpm curve keeps its default automatic mode: it counts towards the shared range, but its
    // own mode must not change.
    w.curves.push_back(new_curve(1, {1, 1, 1, 255}));
    refresh_curve_values(w.curves.back(), s);
    refit_window_ranges(w, s);
    // The data span of the Y curves: the flat 5 and the rpm 4000; the all-NaN curve adds nothing.
    EXPECT_EQ(w.y_layout, (YLayout{YLayout::SharedFixed, 5.0, 4000.0}));
    EXPECT_EQ(w.curves[0].y_mode, (CurveYMode{CurveYMode::Fixed, 10.0, 40.0}));
    // A constant value has no span, so the range is widened by 0.5 on each side of 5.
    EXPECT_EQ(w.curves[1].y_mode, (CurveYMode{CurveYMode::Fixed, 4.5, 5.5}));
    // With no finite value to fit, the range falls back to 0 to 1 instead of keeping -1 to 1.
    EXPECT_EQ(w.curves[2].y_mode, (CurveYMode{CurveYMode::Fixed, 0.0, 1.0}));
    EXPECT_EQ(w.curves[3].y_mode.kind, CurveYMode::AutoFull);
}

}  // namespace
