// The lap and comparison windows driven through their apply functions: the lap cutting window
// (cuts, confirmation, lap 0), the hand edits of the lap list, the comparison panel's actions and
// delta window, the circuit library, the Channels menu entries and the merge dialog.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/barre_menus.hpp"
#include "app/chargement.hpp"
#include "app/comparaison.hpp"
#include "laps/ui/lap_cutting_window.hpp"
#include "laps/ui/fusion_fichiers.hpp"
#include "laps/ui/circuits_window.hpp"
#include "app/commands.hpp"
#include "app/mod.hpp"
#include "app/laps_windows.hpp"
#include "app/time_window_requests.hpp"
#include "base/i18n.hpp"
#include "laps/circuits.hpp"
#include "tests/app/lap_state_support.hpp"
#include "formats/open_file.hpp"
#include "platform/core/dialogs.hpp"
#include "workspace/prefs.hpp"
#include "session/session.hpp"

namespace fs = std::filesystem;

namespace {

using lap_state_test::Fixture;

Lap lap(std::uint64_t number, double start, double end) { return {number, start, end, false}; }

// A file that cannot be opened reads as an empty string, with no exception, so a search in it
// simply finds nothing.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Five laps of 10 s each from t = 0 on a plain 60 s session.
void five_laps(Fixture& f) {
    f.open(lap_state_test::plain_session(
        60, {lap_state_test::channel("v", std::vector<double>(60, 1.0))}));
    // The list is written by hand rather than computed, so the count and the tags must be set to
    // match. Each tag equals the lap's starting index, which later shows which laps survived an
    // edit.
    f.app.data.laps = {lap(1, 0, 10), lap(2, 10, 20), lap(3, 20, 30), lap(4, 30, 40),
                       lap(5, 40, 50)};
    f.app.data.lap_count = 5;
    f.app.data.lap_tags = {0, 1, 2, 3, 4};
}

TEST(LapCutting, CutTimesMapBackToTheRecording) {
    // Each segment gives its start and end in the recording, then its start on the cut timeline.
    // Time 61 is 1 s into the second segment, so it maps to 300 + 1 = 301, while 60 still belongs
    // to the end of the first, 160. Times outside are held to the ends, 100 and 350.
    const std::vector<CutSegment> segs = {{100, 160, 0}, {300, 350, 60}};
    struct Case {
        double t, expected;
    };
    const Case cases[] = {{0, 100},   {30, 130}, {60, 160}, {61, 301},
                          {110, 350}, {-5, 100}, {500, 350}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(cut_to_raw_time(segs, c.t), c.expected) << c.t;
    // Without segments there is nothing to undo, and the time comes back unchanged.
    EXPECT_DOUBLE_EQ(cut_to_raw_time({}, 42.5), 42.5);
}

TEST(LapCutting, CutAtCursorAndConfirmedCursorCuts) {
    Fixture f;
    f.open(lap_state_test::track_session(60.0, 4));
    App& app = f.app;
    app.workspace.cursor_time = 90.0;
    cut_at_cursor(app);
    cut_at_cursor(app);
    app.workspace.cursor_time = 30.0;
    cut_at_cursor(app);
    EXPECT_EQ(app.data.lap_config.manual, (std::vector<double>{30.0, 90.0, 90.0}))
        << "twice at one time is stored twice, kept sorted";

    // A cut session of lap 2: its time 0 lands on the lap's start in the recording.
    app.data.lap_config.manual = {60.0, 120.0, 180.0};
    after_load_setup(app);
    ASSERT_GE(app.data.laps.size(), 3u);
    // The list holds lap indices, not lap numbers: 1 keeps the lap from 60 to 120 s.
    app.data.cuts = {1};
    apply_cuts(app);
    ASSERT_TRUE(app.data.cut_session);
    app.workspace.cursor_time = 0.0;
    cut_at_cursor(app);
    // The cuts are kept sorted, so a cursor time stored without mapping would put 0 in front; the
    // lap's start of 60 shows that it was converted first.
    EXPECT_DOUBLE_EQ(app.data.lap_config.manual.at(0), app.data.laps[1].start);

    // Pending cursor cuts: one equal to an existing cut within 1e-6 s is kept once.
    app.data.cuts.clear();
    apply_cuts(app);
    app.data.lap_config.manual = {30.0};
    app.data.split_mode = true;
    app.data.split_confirm = true;
    // The first mark lies 4e-7 s from the cut at 30, inside the tolerance, and is dropped; the
    // second is new. This differs from cut_at_cursor, which stores repeats.
    app.data.split_marks = {30.0 + 4e-7, 150.0};
    apply_split_marks(app);
    EXPECT_EQ(app.data.lap_config.manual.size(), 2u);
    EXPECT_DOUBLE_EQ(app.data.lap_config.manual[1], 150.0);
    EXPECT_TRUE(app.data.split_marks.empty());
    EXPECT_FALSE(app.data.split_mode);
    EXPECT_FALSE(app.data.split_confirm);
    // Cuts belong to the lap configuration, so applying them does not count as a hand edit of the
    // list.
    EXPECT_FALSE(app.data.laps_edited);
}

TEST(LapCutting, TriggerAndLapZeroSettings) {
    Fixture f;
    App& app = f.app;
    // Enabling works before any file is open; threshold and edge get their defaults, and the
    // channel is filled in only once a session can supply one.
    set_trigger_enabled(app, true);
    EXPECT_EQ(app.data.lap_config.trigger, (TriggerConfig{"", 1.0, Edge::Rising}))
        << "no session: an empty channel name";
    f.open(lap_state_test::track_session());
    set_trigger_enabled(app, true);
    EXPECT_EQ(app.data.lap_config.trigger->channel, "gps_lat");
    set_trigger_enabled(app, false);
    EXPECT_FALSE(app.data.lap_config.trigger);

    // Ticking and unticking lap 0 resets both speeds and saves the preferences, which keep it.
    const fs::path prefs = f.folder.prefs();
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        // Each round starts from the opposite state. The speeds 5 and 30 differ from the defaults
        // 2 and 10, so values left over from before would show.
        app.data.lap_config.lap0 = on ? std::nullopt : std::optional<Lap0Config>({5.0, 30.0});
        // The frame has to begin before the setting changes: the end compares against the state
        // noted here to decide whether the preferences need saving.
        LapWindowFrame frame = begin_lap_window_frame(app);
        set_lap0_enabled(app.data.lap_config, on);
        frame.recompute = true;
        // With the file removed first, its presence afterwards proves that this frame wrote it.
        fs::remove(prefs);
        end_lap_window_frame(app, frame);
        EXPECT_TRUE(fs::exists(prefs)) << "saved";
        EXPECT_EQ(app.data.lap_config.lap0,
                  on ? std::optional<Lap0Config>({2.0, 10.0}) : std::nullopt);
        EXPECT_EQ(app.prefs_record().lap0, app.data.lap_config.lap0);
    }
    // A frame without a lap 0 change writes nothing.
    fs::remove(prefs);
    end_lap_window_frame(app, begin_lap_window_frame(app));
    EXPECT_FALSE(fs::exists(prefs));
}

TEST(LapCutting, ZoomRequestMovesTheWindowsAndTheCursor) {
    Fixture f;
    f.open(lap_state_test::track_session());
    App& app = f.app;
    app.workspace.plot_windows.push_back(
        lap_state_test::window_on(*app.data.session, {"gps_speed_kmh"}));
    // A zoom is only noted in the frame and takes effect when the frame ends. A real range leaves
    // one undo step in the plot window.
    LapWindowFrame frame = begin_lap_window_frame(app);
    frame.zoom = std::pair{60.0, 120.0};
    end_lap_window_frame(app, frame);
    EXPECT_EQ(app.workspace.cursor_time, 60.0);
    EXPECT_EQ(app.workspace.plot_windows[0].undo.size(), 1u);
    // The same frame object is used again with a range of no width, which must not add a second
    // undo step.
    frame.zoom = std::pair{80.0, 80.0};
    end_lap_window_frame(app, frame);
    EXPECT_EQ(app.workspace.cursor_time, 80.0) << "an empty range moves only the cursor";
    EXPECT_EQ(app.workspace.plot_windows[0].undo.size(), 1u);
}

TEST(LapList, BestLapRule) {
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::optional<std::size_t> best;
    };
    // With three laps or more, the first and last do not compete. In the first case the durations
    // are 5, 15, 12 and 1 s: the 5 and the 1 are left out and 12 wins, index 2. With two laps both
    // count, so 8 s beats 12 s.
    const Case cases[] = {
        {"inner laps only", {lap(1, 0, 5), lap(2, 5, 20), lap(3, 20, 32), lap(4, 32, 33)}, 2},
        {"equal inner laps: the earlier",
         {lap(1, 0, 50), lap(2, 50, 60), lap(3, 60, 70), lap(4, 70, 71)},
         1},
        {"two laps: the whole list", {lap(1, 0, 12), lap(2, 12, 20)}, 1},
        {"one lap", {lap(1, 0, 12)}, 0},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(best_lap_index(c.laps), c.best) << c.name;
}

TEST(LapList, MergeAndEraseFollowMarkersAndCutList) {
    {
        SCOPED_TRACE("merge the second of five with the third");
        Fixture f;
        five_laps(f);
        // The indices are deliberately out of order. Merging 1 with 2 makes both of them 1, kept
        // once, and 4 moves down to 3, which gives 3 then 1: the order of the list is preserved.
        f.app.data.cuts = {4, 2, 1};
        merge_lap_with_next(f.app, 1);
        const SessionLaps& d = f.app.data;
        EXPECT_EQ(d.laps, (std::vector<Lap>{lap(1, 0, 10), lap(2, 10, 30), lap(3, 30, 40),
                                            lap(4, 40, 50)}));
        // The merged lap keeps the tag of its first half, so tag 2 disappears and the others stay
        // with their laps.
        EXPECT_EQ(d.lap_tags, (std::vector<std::uint8_t>{0, 1, 3, 4}));
        EXPECT_EQ(d.cuts, (std::vector<std::size_t>{3, 1}));
        EXPECT_TRUE(d.laps_edited);
        EXPECT_TRUE(d.cut_session) << "the cut session is rebuilt";
    }
    {
        SCOPED_TRACE("merge the second-to-last with the last");
        Fixture f;
        five_laps(f);
        // The laps from 30 to 40 and from 40 to 50 become one. Being renumbered 4 in a list of 4,
        // it is now the last lap and takes the "IN" label.
        merge_lap_with_next(f.app, 3);
        ASSERT_EQ(f.app.data.laps.size(), 4u);
        EXPECT_EQ(lap_label(f.app.data.laps[3], 4), "IN");
        EXPECT_EQ(f.app.data.laps[3].end, 50.0);
        merge_lap_with_next(f.app, 3);
        EXPECT_EQ(f.app.data.laps.size(), 4u) << "the last lap has no next";
    }
    {
        SCOPED_TRACE("erase a kept lap");
        Fixture f;
        five_laps(f);
        f.app.data.cuts = {2, 3};
        // The erased index 2 leaves the cut list and 3 moves down to 2, so the list still points
        // at the lap from 30 to 40 s.
        erase_lap(f.app, 2);
        const SessionLaps& d = f.app.data;
        // Numbers close up after an erase but times do not: nothing covers 20 to 30 s any more.
        EXPECT_EQ(d.laps,
                  (std::vector<Lap>{lap(1, 0, 10), lap(2, 10, 20), lap(3, 30, 40), lap(4, 40, 50)}))
            << "a gap is left";
        EXPECT_EQ(d.cuts, (std::vector<std::size_t>{2}));
        EXPECT_EQ(d.lap_tags, (std::vector<std::uint8_t>{0, 1, 3, 4}));
        // The "OUT" label goes with the position, so the lap that moves to the front takes it
        // over.
        erase_lap(f.app, 0);
        EXPECT_EQ(lap_label(f.app.data.laps[0], f.app.data.laps.size()), "OUT");
        // An index past the end changes nothing; the count of 3 comes from the two valid erasures
        // out of five.
        erase_lap(f.app, 9);
        EXPECT_EQ(f.app.data.laps.size(), 3u);
    }
    {
        SCOPED_TRACE("reset restores the computed list");
        Fixture f;
        f.open(lap_state_test::track_session(60.0, 4));
        f.app.data.lap_config.manual = {60.0, 120.0, 180.0};
        after_load_setup(f.app);
        // This must be a copy, as the erasure below alters the list it is compared with.
        const std::vector<Lap> computed = f.app.data.laps;
        ASSERT_GE(computed.size(), 2u);
        erase_lap(f.app, 0);
        EXPECT_TRUE(f.app.data.laps_edited);
        LapWindowFrame frame = begin_lap_window_frame(f.app);
        // Asking for a recomputation is how hand edits are discarded: the list is built again from
        // the three cuts and the edited flag drops.
        frame.recompute = true;
        end_lap_window_frame(f.app, frame);
        EXPECT_FALSE(f.app.data.laps_edited);
        EXPECT_EQ(f.app.data.laps, computed);
    }
}

// ---- comparison panel ----

TEST(ComparePanel, ActionsApplyInOrder) {
    Fixture f;
    f.open(lap_state_test::track_session(60.0, 5));
    App& app = f.app;
    app.data.lap_config.manual = {60.0, 120.0, 180.0, 240.0};
    after_load_setup(app);
    app.data.compare_mode = true;
    ComparePanelActions a;
    // An absent first member stands for the open session. The entry without a lap is a selection
    // of its own, hence the three selections expected below.
    a.toggles = {{std::nullopt, 1}, {std::nullopt, 2}, {std::nullopt, std::nullopt}};
    // Offsets address selections by position, so the ticks must be applied before them: position 1
    // does not exist until then. Position 7 never does and is ignored.
    a.offsets = {{1, 0.25}, {7, 3.0}};
    a.chosen_ref = LapRef{std::nullopt, 2};
    a.mouse_selection = std::optional<std::size_t>(2);
    apply_compare_panel_actions(app, a);
    ASSERT_EQ(app.data.compare_selection.size(), 3u);
    EXPECT_EQ(app.data.compare_selection[1].offset_s, 0.25);
    EXPECT_EQ(app.data.delta_ref_mode, DeltaRefMode::Chosen) << "Δréf switches to « au choix »";
    EXPECT_EQ(app.data.chosen_delta_ref, (LapRef{std::nullopt, 2}));
    EXPECT_EQ(app.data.mouse_offset_selection, 2u);

    // "Tout décocher" takes the mouse-offset selection with it, keeps the chosen reference.
    untick_all(app);
    EXPECT_TRUE(app.data.compare_selection.empty());
    EXPECT_FALSE(app.data.mouse_offset_selection);
    EXPECT_EQ(app.data.chosen_delta_ref, (LapRef{std::nullopt, 2}));
}

TEST(ComparePanel, AlignmentWithoutDisplayedChannelsSaysSo) {
    app_test::LangGuard lang;
    Fixture f;
    f.open(lap_state_test::track_session(60.0, 4));
    App& app = f.app;
    app.data.lap_config.manual = {60.0, 120.0, 180.0};
    after_load_setup(app);
    // The lap ticked first is the reference for alignment, so position 0 below means the reference
    // itself and position 1 the lap to move.
    toggle_compared_selection(app, std::nullopt, 1);
    toggle_compared_selection(app, std::nullopt, 2);
    LANG.store(1);
    ComparePanelActions a;
    // Position 5 is past the two selections and must be harmless. The requests end in one warning,
    // because no time window shows a channel to align on.
    a.align = {0, 1, 5};
    apply_compare_panel_actions(app, a);
    EXPECT_EQ(app.status_warning, "Align: no channel displayed in a time window.");

    // With the speed shown, the lap of equal shape aligns onto the reference near offset 0.
    app.workspace.plot_windows.push_back(
        lap_state_test::window_on(*app.data.session, {"gps_speed_kmh", "gps_lat"}));
    // Starting 4 s away makes the check meaningful: a result near 0 can only come from the
    // alignment having moved the lap.
    app.data.compare_selection[1].offset_s = 4.0;
    align_compared_selection(app, 1);
    EXPECT_NEAR(app.data.compare_selection[1].offset_s, 0.0, 0.2);
}

TEST(ComparePanel, TwoLapsOfASessionGiveTheirDeltaAndItsWindow) {
    app_test::LangGuard lang;
    Fixture f;
    // Laps 1.5 s slower each time round.
    f.open(lap_state_test::track_session(60.0, 5, 45.0, 5.0, 1.5));
    App& app = f.app;
    LapConfig cfg;
    // The cuts follow the lengthening laps: 60, then 61.5 more makes 121.5, 63 more makes 184.5
    // and 64.5 more makes 249. Four cuts give the five laps asserted below.
    cfg.manual = {60.0, 121.5, 184.5, 249.0};
    app.data.lap_config = cfg;
    after_load_setup(app);
    ASSERT_EQ(app.data.laps.size(), 5u);
    // Comparison mode is switched on before the ticks, since the delta is only offered in that
    // mode.
    app.data.compare_mode = true;
    apply_cuts(app);
    ComparePanelActions a;
    // These indices are the laps of 61.5 and 63 s, so the gap at the end of the slower one should
    // come to 1.5 s.
    a.toggles = {{std::nullopt, 1}, {std::nullopt, 2}};
    apply_compare_panel_actions(app, a);
    refresh_comparison(app);
    const SessionData& s = *app.data.session;
    const auto d = channel_index_exact(s, "delta_t");
    ASSERT_TRUE(d) << "ticking two laps computes the delta";
    // At the end of lap 2 (index 2), the gap to lap 1 (the faster) is about 1.5 s.
    const Lap& slow = app.data.laps[2];
    const Channel& delta = s.channels[*d];
    // The times must be those that go with the delta's values, which need not be the session's
    // common ones.
    const std::span<const double> t = channel_time(s, delta);
    // Starting from NAN makes the check fail if no sample qualifies, where a zero could pass for a
    // measured gap. The loop keeps the last finite value strictly inside the lap and stops 0.5 s
    // before its end, so that samples at the border do not decide the result.
    double last = NAN;
    for (std::size_t i = 0; i < t.size() && i < delta.values.size(); ++i)
        if (t[i] > slow.start && t[i] < slow.end - 0.5 && std::isfinite(delta.values[i]))
            last = delta.values[i];
    EXPECT_NEAR(last, 1.5, 0.2);

    for (std::uint8_t language : {0, 0, 1}) {
        LANG.store(language);
        show_delta_window(app);
    }
    ASSERT_EQ(app.workspace.plot_windows.size(), 2u)
        << "twice in French makes one window, the English title a second";
    EXPECT_EQ(app.workspace.plot_windows[0].title, "Écart au tour de référence");
    EXPECT_EQ(app.workspace.plot_windows[1].title, "Delta to reference lap");
    ASSERT_EQ(app.workspace.plot_windows[0].curves.size(), 2u);
    EXPECT_EQ(app.workspace.plot_windows[0].curves[0].channel_name, "delta_t");
    // LANG is still 1 here, so the call looks for the English title and must reopen this window
    // rather than add a third.
    app.workspace.plot_windows[1].open = false;
    show_delta_window(app);
    EXPECT_TRUE(app.workspace.plot_windows[1].open) << "shown again";
}

TEST(ComparePanel, FileInformationLineAndTooltip) {
    app_test::LangGuard lang;
    // The fields are filled in step by step to show which of them make a line appear.
    FileMeta m;
    m.format = "MoTeC";
    EXPECT_EQ(file_info_line(m), "") << "the format alone shows no line";
    m.pilote = "Ana";
    m.circuit = "Calder";
    m.voiture = "11A";
    m.evenement = "i2 data day";
    // An extra entry with a blank name is left out of the tooltip, and one with a real name keeps
    // that name untranslated in both languages.
    m.autres = {{"  ", "x"}, {"Pneus", "soft"}};
    // The line has its own order, car then track then driver, and leaves out the format, the event
    // and the extra entries, which only the tooltip shows.
    EXPECT_EQ(file_info_line(m), "11A  \xC2\xB7  Calder  \xC2\xB7  Ana");
    LANG.store(0);
    EXPECT_EQ(file_info_tooltip(m),
              "Format : MoTeC\nPilote : Ana\nCircuit : Calder\nVoiture : 11A\n"
              "Événement : i2 data day\nPneus : soft");
    LANG.store(1);
    EXPECT_EQ(file_info_tooltip(m),
              "Format : MoTeC\nDriver : Ana\nTrack : Calder\nCar : 11A\nEvent : i2 data day\n"
              "Pneus : soft");
}

// ---- circuit library ----

TEST(CircuitLibrary, SaveReplaceDeleteAndTheirFile) {
    app_test::LangGuard lang;
    Fixture f;
    App& app = f.app;
    const fs::path file = f.folder.path() / ".ostrale" / "circuits.json";

    LANG.store(0);
    // No session is open yet, so there is no position to save; the call refuses and says why.
    EXPECT_FALSE(save_current_circuit(app, "Calder"));
    EXPECT_EQ(app.status_warning, "Pas de trace GPS : recalez d'abord la position sur la carte.");
    EXPECT_FALSE(save_current_circuit(app, "   ")) << "blank: nothing";

    // A session standing on one point (and a 0/0 sample that does not count).
    SessionData s =
        lap_state_test::plain_session(3, {lap_state_test::channel("gps_lat", {45.0, 0.0, 45.0}),
                                          lap_state_test::channel("gps_lng", {5.0, 0.0, 5.0})});
    f.open(s);
    // The geo-reference is set although the session has no pos_x. That is what gives the later
    // check its meaning: the saved circuit must leave it out.
    app.data.track_georef = {1, 2, 3, 4};
    ASSERT_TRUE(save_current_circuit(app, "  Calder "));
    EXPECT_FALSE(app.status_warning);
    ASSERT_EQ(app.data.circuits.circuits.size(), 1u);
    const Circuit& c = app.data.circuits.circuits[0];
    EXPECT_EQ(c.name, "Calder");
    // A single point has no extent, so the box is widened by 0.0001 on each side, 0.0002 in all.
    // Had the 0/0 sample counted, the first difference would be about 45.
    EXPECT_NEAR(c.bbox[1] - c.bbox[0], 0.0002, 1e-12);
    EXPECT_NEAR(c.bbox[3] - c.bbox[2], 0.0002, 1e-12);
    EXPECT_FALSE(c.georef) << "no pos_x: no geo-reference";
    EXPECT_EQ(circuit_list_text(c), "Calder  (0 split(s))");
    // Without a gate the finish is written out as null rather than omitted.
    EXPECT_NE(read_file(file).find("\"finish\": null"), std::string::npos) << read_file(file);

    // A second one, then the first saved again in other letter case, with a gate and splits.
    ASSERT_TRUE(save_current_circuit(app, "Magny"));
    // The gate is saved as the circuit's finish and the two lines as its splits, which is what the
    // list text below reports.
    app.data.lap_config.gate = GateConfig{{45.0, 5.0}, {45.001, 5.0}};
    app.data.split_lines = {Seg{{1, 2}, {3, 4}}, Seg{{5, 6}, {7, 8}}};
    // Names are matched without regard to letter case, yet the stored name takes the new spelling.
    // The entry keeps its place, ahead of "Magny".
    ASSERT_TRUE(save_current_circuit(app, "CALDER"));
    ASSERT_EQ(app.data.circuits.circuits.size(), 2u);
    EXPECT_EQ(circuit_list_text(app.data.circuits.circuits[0]),
              "CALDER  (2 split(s) \xC2\xB7 arriv\xC3\xA9"
              "e)")
        << "replaced in place";
    // Built by hand to show the full text: the split count is always given, while the finish and
    // the geo-reference are added only when present.
    Circuit geo;
    geo.name = "F1";
    geo.georef = GeoTransform{};
    geo.finish = Seg{};
    EXPECT_EQ(circuit_list_text(geo),
              "F1  (0 split(s) \xC2\xB7 arriv\xC3\xA9"
              "e \xC2\xB7 recalage)");

    // Index 5 is out of range and ignored. Index 0 is then deleted twice, because the second
    // circuit moves to the front after the first deletion.
    delete_circuit(app, 5);
    delete_circuit(app, 0);
    delete_circuit(app, 0);
    EXPECT_TRUE(app.data.circuits.circuits.empty());
    // Reading the file back through the parser shows that deletions are saved as well, and that an
    // empty library is still valid content.
    const auto back = circuit_library_from_json(read_file(file));
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(back->circuits.empty()) << "the file holds an empty list";

    LANG.store(1);
    // With the session gone, the refusal is the same as at the start of the test, now in English.
    app.data.session.reset();
    save_current_circuit(app, "x");
    EXPECT_EQ(app.status_warning, "No GPS track: georeference the position on the map first.");
}

TEST(CircuitLibrary, SplitPickingAndGeoreference) {
    Fixture f;
    App& app = f.app;
    start_split_picking(app);  // no map view: nothing
    EXPECT_FALSE(app.workspace.map);
    // The positions trace a square in plane coordinates and there is no GPS channel, so a gps_lat
    // found later can only come from the geo-reference.
    f.open(lap_state_test::plain_session(4, {lap_state_test::channel("pos_x", {0, 100, 100, 0}),
                                             lap_state_test::channel("pos_y", {0, 0, 100, 100})}));
    const GeoTransform g{45.0, 5.0, 10.0, 1.0};
    // With the last argument false the transform is stored for the circuit but no channel is
    // produced.
    apply_georef_edit(app, g, false);
    EXPECT_EQ(app.data.track_georef, g);
    EXPECT_FALSE(channel_index_exact(*app.data.session, "gps_lat")) << "no apply flag";
    // Applying it computes the GPS channels and also brings up the map view, which split picking
    // needs.
    apply_georef_edit(app, g, true);
    EXPECT_TRUE(channel_index_exact(*app.data.session, "gps_lat"));
    ASSERT_TRUE(app.workspace.map) << "the map follows";
    // The same call did nothing at the start of the test; now that a map exists it switches
    // picking on.
    start_split_picking(app);
    EXPECT_TRUE(app.workspace.map->picking_split);
}

// ---- Channels menu ----

TEST(ChannelsMenu, EnabledRulesAndActions) {
    app_test::LangGuard lang;
    LANG.store(0);
    Fixture f;
    App& app = f.app;
    // Asks each command of the menu whether it is enabled for the application as it stands at the
    // moment of the call, and keeps the menu's order.
    auto usable = [&] {
        std::vector<std::string_view> ids;
        for (const CommandRow& e : commands_of(CommandMenu::Channels))
            if (e.enabled(app)) ids.push_back(e.id);
        return ids;
    };
    // Before a file is open, these two are the only entries of the menu that can be used.
    EXPECT_EQ(usable(), (std::vector<std::string_view>{"georeference", "glossary"}));
    f.open(lap_state_test::track_session());
    // The row holds a rule, not a state: the same reference answers false now and true once
    // comparison mode is on.
    const CommandRow& delta = command("delta_time");
    EXPECT_FALSE(delta.enabled(app)) << "raw mode";
    EXPECT_NE(command_hover(delta, app).find("Demande le mode Comparaison"), std::string::npos);
    app.data.compare_mode = true;
    EXPECT_TRUE(delta.enabled(app));
    EXPECT_TRUE(command("delta_gps").enabled(app));

    // The actions run directly on the application, without drawing the menu, and leave their
    // channels in the open session.
    command("distance_channel").act(app);
    EXPECT_TRUE(channel_index_exact(*app.data.session, "distance"));
    command("gps_position_metres").act(app);
    EXPECT_TRUE(channel_index_exact(*app.data.session, "GPS_X"));
    command("georeference").act(app);
    EXPECT_TRUE(app.dialogs.georef_open);
}

// ---- merge dialog ----

TEST(MergeDialog, TimeZoneSuggestion) {
    struct Case {
        double gap;
        std::optional<double> hours;
    };
    // The gap is matched to the nearest half hour and the sign is turned round, so that the
    // correction cancels it: 3598 is close to 3600 and gives -1 h, 1850 is close to 1800 and gives
    // -0.5 h. The gaps 450, 100 and -2 lie nearest to zero, and NAN matches nothing, so none of
    // them gets a suggestion.
    const Case cases[] = {{3598, -1.0},        {-7201, 2.0}, {450, std::nullopt},
                          {100, std::nullopt}, {1850, -0.5}, {NAN, std::nullopt},
                          {-2, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(time_zone_correction_h(c.gap), c.hours) << c.gap;
}

TEST(MergeDialog, ClockCorrectionAndTheVboxPreference) {
    app_test::LangGuard lang;
    LANG.store(0);
    Fixture f;
    App& app = f.app;
    SessionData s =
        lap_state_test::plain_session(2, {lap_state_test::channel("gps_unix", {1000.0, 1001.0})});
    s.epoch_utc = 1000.0;
    // The path is only taken apart, not opened: the prefix is the file name without its extension
    // and the label is the whole name.
    app.dialogs.merge_sources.push_back(merge_source_from(s, "/data/Run 1.VBO"));
    EXPECT_EQ(app.dialogs.merge_sources[0].prefix, "Run 1");
    EXPECT_EQ(app.dialogs.merge_sources[0].label, "Run 1.VBO");
    const double before = app.data.vbo_utc_offset_h;
    // Corrections add up rather than replace each other: two steps of -2 h make -4 h, so the epoch
    // goes from 1000 to -13400. The preference and the gps_unix values follow by the same amount.
    correct_source_clock(app, 0, -2.0);
    correct_source_clock(app, 0, -2.0);
    EXPECT_DOUBLE_EQ(app.data.vbo_utc_offset_h, before - 4.0);
    EXPECT_EQ(app.prefs_record().vbo_utc_offset_h, before - 4.0);
    EXPECT_DOUBLE_EQ(*app.dialogs.merge_sources[0].session.epoch_utc, 1000.0 - 4 * 3600);
    EXPECT_DOUBLE_EQ(app.dialogs.merge_sources[0].session.channels[0].values[1], 1001.0 - 4 * 3600);
    // The message gives the latest step, not the total of -4 h.
    EXPECT_EQ(app.status_message, "Horloge de « Run 1 » décalée de -2 h.");
    LANG.store(1);
    correct_source_clock(app, 0, 0.5);
    EXPECT_EQ(app.status_message, "Clock of “Run 1” shifted by +0.5 h.");
    // The half hour forward is added to the earlier -4 h, which leaves -3.5 h.
    EXPECT_DOUBLE_EQ(app.data.vbo_utc_offset_h, before - 3.5);
    // With no path to take a name from, prefix and label both fall back to the same word, so a
    // prefix is never blank.
    EXPECT_EQ(merge_source_from({}, "").prefix, "source");
    EXPECT_EQ(merge_source_from({}, "").label, "source");
}

TEST(MergeDialog, MergeReplacesTheOpenFileOrKeepsIt) {
    app_test::LangGuard lang;
    {
        SCOPED_TRACE("failure: no channel anywhere");
        Fixture f;
        LANG.store(1);
        // The open file needs to be without channels too, or its own would be enough for the merge
        // to succeed.
        f.open(lap_state_test::plain_session(3, {}));
        f.app.dialogs.merge_open = true;
        f.app.dialogs.merge_sources.push_back(
            merge_source_from(lap_state_test::plain_session(2, {}), "b.csv"));
        merge_with_sources(f.app);
        ASSERT_TRUE(f.app.data.session) << "the open file stays";
        EXPECT_EQ(f.app.data.session->source, "plain.csv");
        // A failed merge still clears the sources and closes the window, so they have to be added
        // again for another try.
        EXPECT_TRUE(f.app.dialogs.merge_sources.empty());
        EXPECT_FALSE(f.app.dialogs.merge_open);
        EXPECT_EQ(f.app.status_warning, "The sources contain no channel.");
    }
    {
        SCOPED_TRACE("success");
        Fixture f;
        f.open(lap_state_test::plain_session(3, {lap_state_test::channel("rpm", {1, 2, 3})}));
        f.app.dialogs.merge_sources.push_back(merge_source_from(
            lap_state_test::plain_session(2, {lap_state_test::channel("speed", {4, 5})}),
            "/x/gps.csv"));
        // Neither recording was given a clock, so this manual offset is what places the second
        // one, 10 s after the start.
        f.app.dialogs.merge_sources[0].offset = 10.0;
        merge_with_sources(f.app);
        ASSERT_TRUE(f.app.data.session);
        const SessionData& m = *f.app.data.session;
        EXPECT_EQ(m.source, "");
        // The prefix of the open file comes from its own source name, plain.csv, and not from an
        // entry in the list.
        EXPECT_TRUE(channel_index_exact(m, "plain:rpm"));
        EXPECT_TRUE(channel_index_exact(m, "gps:speed"));
        EXPECT_TRUE(f.app.dialogs.merge_sources.empty());
    }
    {
        SCOPED_TRACE("add a file through the dialog, an unreadable one, remove");
        Fixture f;
        LANG.store(1);
        const fs::path csv = f.folder.path() / "extra.csv";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the importer reads it.
        std::ofstream(csv) << "time,v\n0,1\n1,2\n";
        dialogs::FakeDialogs fake;
        // Answers are given in this order, one per add request: the first gets the CSV file and
        // the second a path that does not exist.
        fake.answers = {csv, f.folder.path() / "missing.csv", std::nullopt};
        f.app.native_dialogs = &fake;
        MergeDialogActions add;
        add.add_file = true;
        apply_merge_dialog_actions(f.app, add);
        ASSERT_EQ(f.app.dialogs.merge_sources.size(), 1u);
        EXPECT_EQ(f.app.dialogs.merge_sources[0].label, "extra.csv");
        ASSERT_EQ(fake.requests.size(), 1u);
        EXPECT_EQ(fake.requests[0].filters.at(0).name, "Data");
        EXPECT_EQ(fake.requests[0].filters.at(0).extensions,
                  open_dialog_filters().at(0).extensions);
        apply_merge_dialog_actions(f.app, add);
        EXPECT_TRUE(f.app.status_warning) << "the importer's error";
        // The failed add leaves the source accepted before it in the list.
        EXPECT_EQ(f.app.dialogs.merge_sources.size(), 1u);
        MergeDialogActions remove;
        // Both requests sit in one set of actions and both must take effect; neither cancels the
        // other. The window is marked open just below so that closing it can be observed.
        remove.remove = 0;
        remove.close = true;
        f.app.dialogs.merge_open = true;
        apply_merge_dialog_actions(f.app, remove);
        EXPECT_TRUE(f.app.dialogs.merge_sources.empty());
        EXPECT_FALSE(f.app.dialogs.merge_open);
    }
}

}  // namespace
