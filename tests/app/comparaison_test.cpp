// The comparison state: ticking and unticking with the colour counter and the mouse-offset
// selection, the choice of the delta reference lap, the compared laps the views read (and that
// they keep pointing at the right session while files are added).
#include "app/comparaison.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app/mod.hpp"
#include "tests/app/lap_state_support.hpp"
#include "theme.hpp"

namespace {

using lap_state_test::Fixture;

// Numbers start at 1 here, while selections refer to laps by index from 0: lap(3, ...) is picked
// as 2 when it is third in the list.
Lap lap(std::uint64_t number, double start, double end) { return {number, start, end, false}; }

// Each file is held through its own pointer, so its session keeps its address when the list grows.
// Without a session argument the time base is empty.
void add_file(App& app, std::string name, std::vector<Lap> laps, SessionData s = {}) {
    auto f = std::make_unique<ComparedFile>();
    f->session = std::move(s);
    f->name = std::move(name);
    f->laps = std::move(laps);
    app.data.compared_files.push_back(std::move(f));
}

// Toggling the same file and lap twice adds the selection and then removes it. The colour counter
// only moves forward, and the mouse selection is an index that must follow removals.
TEST(ComparisonState, ToggleKeepsTheColourCounterAndFollowsTheMouseSelection) {
    Fixture f;
    App& app = f.app;
    toggle_compared_selection(app, std::nullopt, 2);
    toggle_compared_selection(app, std::nullopt, 2);
    EXPECT_TRUE(app.data.compare_selection.empty());
    // Unticking does not give the colour back: the counter stays at 1, so the next selection takes
    // palette entry 1.
    EXPECT_EQ(app.data.selection_colour_counter, 1u);
    toggle_compared_selection(app, std::nullopt, 3);
    ASSERT_EQ(app.data.compare_selection.size(), 1u);
    EXPECT_EQ(app.data.compare_selection[0].colour, current_palette()[1]) << "not the first";
    EXPECT_EQ(app.data.compare_selection[0].offset_s, 0.0);

    // Selections 0..3 (file none/lap 3, whole file, file 0 lap 1, file 0 whole).
    toggle_compared_selection(app, std::nullopt, std::nullopt);
    toggle_compared_selection(app, 0, 1);
    toggle_compared_selection(app, 0, std::nullopt);
    struct Case {
        const char* name;
        std::optional<std::size_t> file, lap;
        std::optional<std::size_t> mouse, expected;
    };
    // Each case removes one of the four selections. Removing index 1 shifts a mouse selection of 2
    // down to 1, removing index 2 itself clears it, and removing index 3 leaves 1 alone.
    const Case cases[] = {
        {"removal below the mouse selection", std::nullopt, std::nullopt, 2, 1},
        {"removal of the mouse selection", 0, 1, 2, std::nullopt},
        {"removal above it", 0, std::nullopt, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = app.data.compare_selection;
        app.data.mouse_offset_selection = c.mouse;
        toggle_compared_selection(app, c.file, c.lap);
        EXPECT_EQ(app.data.mouse_offset_selection, c.expected);
        EXPECT_EQ(app.data.compare_selection.size(), before.size() - 1);
        // Puts the four selections back so that the indices in the next case still hold.
        app.data.compare_selection = before;
    }
}

// A full lap is one that is neither the first nor the last of its file. The cases check when the
// reference must be full and when any ticked lap will do.
TEST(ComparisonState, DeltaReferenceLapByMode) {
    Fixture f;
    App& app = f.app;
    // The open file: OUT 0-50 (shortest), 1 at 50-110, 2 at 110-165, IN 165-175.
    app.data.laps = {lap(1, 0, 50), lap(2, 50, 110), lap(3, 110, 165), lap(4, 165, 175)};
    // Lap index 1 lasts 55 s, exactly as long as lap index 2 of the open file, which sets up the
    // tie below.
    add_file(app, "other.ld", {lap(1, 0, 30), lap(2, 30, 85), lap(3, 85, 90)});
    auto pick =
        [&](std::vector<std::pair<std::optional<std::size_t>, std::optional<std::size_t>>> ticked,
            DeltaRefMode mode, std::optional<LapRef> chosen = std::nullopt) {
            // The selection must start empty, because toggling a lap left over from an earlier
            // call would untick it.
            app.data.compare_selection.clear();
            for (auto [file, l] : ticked) toggle_compared_selection(app, file, l);
            app.data.delta_ref_mode = mode;
            app.data.chosen_delta_ref = chosen;
            auto r = delta_reference_lap(app);
            // Reduces the result to the position among the ticked selections and the start time,
            // which is enough to tell which lap was chosen.
            return r ? std::optional<std::pair<std::size_t, double>>{{r->first, r->second.start}}
                     : std::nullopt;
        };
    using P = std::optional<std::pair<std::size_t, double>>;
    const auto none = std::nullopt;
    EXPECT_EQ(pick({{none, 0}, {none, 1}, {none, 3}}, DeltaRefMode::Fastest), (P{{1, 50}}))
        << "the full lap, although the out lap is shorter";
    EXPECT_EQ(pick({{none, 0}, {none, 3}}, DeltaRefMode::Fastest), (P{{1, 165}}))
        << "no full lap: the shorter of out and in";
    EXPECT_EQ(pick({{none, 2}, {0, 1}, {none, 1}}, DeltaRefMode::Fastest), (P{{0, 110}}))
        << "laps of 55 s tie: the earlier selection wins";
    // The out lap is ticked first but passed over; the first full lap in ticking order is the one
    // starting at 110 s.
    EXPECT_EQ(pick({{none, 0}, {none, 2}, {none, 1}}, DeltaRefMode::First), (P{{1, 110}}));
    // An explicit choice wins even for the in lap, although a full lap is ticked too.
    EXPECT_EQ(pick({{none, 2}, {none, 3}}, DeltaRefMode::Chosen, LapRef{none, 3}), (P{{1, 165}}));
    // The ticked laps last 55, 10 and 5 s. The fallback takes the 5 s one, the last lap of the
    // other file, which the Fastest mode would pass over for the full lap.
    EXPECT_EQ(pick({{none, 2}, {none, 3}, {0, 2}}, DeltaRefMode::Chosen, LapRef{0, none}),
              (P{{2, 85}}))
        << "a chosen whole file matches no lap: the fastest ticked lap, full or not";
    EXPECT_EQ(pick({{none, none}, {5, 0}, {none, 9}}, DeltaRefMode::Fastest), P{})
        << "whole files, files and laps out of range never count";
}

// Five selections give three compared laps, because two have nothing to show. Positions in the
// result therefore differ from selection indices.
TEST(ComparisonState, ComparedLapsForTheViews) {
    Fixture f;
    App& app = f.app;
    SessionData main = lap_state_test::plain_session(100, {});
    main.source = "/data/day1/run 3.csv";
    f.open(main);
    app.data.laps = {lap(1, 0, 40), lap(2, 40, 99)};
    add_file(app, "other.ld", {lap(1, 0, 30)}, lap_state_test::plain_session(50, {}));
    add_file(app, "empty.ld", {});
    toggle_compared_selection(app, std::nullopt, 1);
    toggle_compared_selection(app, 0, std::nullopt);
    toggle_compared_selection(app, 1, std::nullopt);  // empty time base: skipped
    toggle_compared_selection(app, 7, std::nullopt);  // no such file: skipped
    toggle_compared_selection(app, 0, 0);
    app.data.compare_selection[1].offset_s = 2.5;
    // Selection 4 is the third entry of the result once 2 and 3 are skipped, so drag_shift is
    // expected on laps[2].
    app.data.mouse_offset_selection = 4;

    EXPECT_TRUE(compared_lap_labels(app).empty()) << "comparison mode off";
    app.data.compare_mode = true;
    const std::vector<ComparedLap> laps = compared_lap_labels(app);
    ASSERT_EQ(laps.size(), 3u);
    EXPECT_EQ(laps[0].label, "run 3.csv \xC2\xB7 IN");
    // The entry points at the live session inside the app, not at a copy.
    EXPECT_EQ(laps[0].session, &*app.data.session);
    EXPECT_EQ(laps[0].start, 40.0);
    EXPECT_EQ(laps[1].label, "other.ld");
    // A whole file runs to its last sample: 50 samples, one per second from 0, end at 49 s.
    EXPECT_EQ(laps[1].end, 49.0);
    EXPECT_EQ(laps[1].time_offset, 2.5);
    // The file's only lap is both first and last, and is labelled as the out lap.
    EXPECT_EQ(laps[2].label, "other.ld \xC2\xB7 OUT");
    EXPECT_TRUE(laps[2].drag_shift);
    EXPECT_FALSE(laps[1].drag_shift);
    // The delta reference (the fastest ticked lap: no full lap here) is flagged, and no window
    // has its cursor in metres yet.
    for (std::size_t i = 0; i < laps.size(); ++i) {
        SCOPED_TRACE(i);
        // With no full lap ticked, the 30 s out lap beats the 59 s in lap; the whole file does not
        // compete.
        EXPECT_EQ(laps[i].is_reference, i == 2);
        EXPECT_FALSE(laps[i].cursor_distance);
    }
    // The cursor distance is that of the first window whose cursor is in metres.
    for (double x : {5.0, 123.0, 456.0}) {
        PlotWindow w = new_plot_window(app.workspace.window_counter++, "t", {}, YLayout{});
        // The window at 5 has its cursor in time and is passed over; of the two in metres, 123
        // comes before 456.
        w.distance_cursor = x != 5.0;
        w.cursor_x = x;
        app.workspace.plot_windows.push_back(std::move(w));
    }
    for (const ComparedLap& l : compared_lap_labels(app)) EXPECT_EQ(l.cursor_distance, 123.0);

    // The views keep these for the frame: adding files does not move the compared sessions.
    const SessionData* other = laps[1].session;
    // Forty additions force the list of files to reallocate; the pointer taken earlier must still
    // reach the same session with its 50 samples.
    for (int i = 0; i < 40; ++i) add_file(app, "more.ld", {});
    EXPECT_EQ(other, &app.data.compared_files[0]->session);
    EXPECT_EQ(other->time.size(), 50u);
}

}  // namespace
