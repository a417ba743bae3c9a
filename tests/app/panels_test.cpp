// The side panes of the frame: layout presets, the lap strip's inputs (reference lap, best
// sectors, theoretical best, order), lap cards, lap keys and requests, lap chips, the channel
// list (search, groups, pins, rates), and, in a windowless frame, cards, chips, the search field
// and a channel dragged onto a time window.
#include "app/panels.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "laps/ui/lap_strip.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/panneau_canaux.hpp"
#include "app/time_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "workspace/workspace_file.hpp"

namespace {

using app_test::Folder;
using app_test::LangGuard;
using platform::Key;

// The sign U+2212 in UTF-8, not the ASCII hyphen. Expected gap texts of faster laps are built with
// it, so a card that wrote "-1.20" would not compare equal.
const std::string kMinus = "\xE2\x88\x92";
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Laps from their durations, one after the other from 0, numbered from 1.
std::vector<Lap> laps_of(std::initializer_list<double> durations) {
    // Each lap starts at the very double where the one before ended, so there is neither gap nor
    // overlap: {120, 95, 93} gives 0 to 120, 120 to 215 and 215 to 308. The stripe test relies on
    // such a shared boundary. The size is read before the push, hence numbers from 1 while indices
    // start at 0.
    std::vector<Lap> out;
    double t = 0.0;
    for (double d : durations) {
        out.push_back({out.size() + 1, t, t + d, false});
        t += d;
    }
    return out;
}

// LANG is shared by all tests of the program, so a test that sets it holds a LangGuard; the Panes
// fixture has one as a member. In these tests 1 gives English texts and 0 French ones.
void set_lang(std::uint8_t lang) { LANG.store(lang); }

// ---- lap times ----

TEST(LapTime, MinutesSecondsAndRoundingToMilliseconds) {
    // Rounding has to come before the split into minutes and seconds. 119.9996 s rounds to 120.000
    // and gives 2:00.000, while splitting first would leave 59.9996 s to be written as 60.000. For
    // the same reason 59.9996 gains a minute part, which times under 60 s go without. NaN and
    // infinity both give the dash.
    struct Case {
        double t;
        const char* en;
        const char* fr;
    } const cases[] = {
        {83.456, "1:23.456", "1:23,456"},
        {59.9, "59.900", "59,900"},
        {600.0, "10:00.000", "10:00,000"},
        {119.9996, "2:00.000", "2:00,000"},  // never 1:60.000
        {59.9996, "1:00.000", "1:00,000"},
        {0.0, "0.000", "0,000"},
        {kNaN, "\xE2\x80\x94", "\xE2\x80\x94"},
        {kInf, "\xE2\x80\x94", "\xE2\x80\x94"},
    };
    // format_lap_time takes no language and writes the decimal point, so it must agree with
    // lap_time_text(true, ...). The flag false changes the point to a comma and leaves the rest,
    // the dash included, as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_EQ(format_lap_time(c.t), c.en);
        EXPECT_EQ(lap_time_text(true, c.t), c.en);
        EXPECT_EQ(lap_time_text(false, c.t), c.fr);
    }
}

// ---- lap strip inputs ----

TEST(LapStripInputs, ReferenceBestSectorsAndOrder) {
    // OUT, 1, 2, 3, IN: the first of the two 93 s laps is the reference; IN never counts.
    const std::vector<Lap> laps = laps_of({120, 95, 93, 93, 60});
    EXPECT_EQ(reference_lap_index(laps, std::nullopt), 2u);
    // An explicit choice is taken as it stands, even the in lap, which the automatic search passes
    // over. An index past the last lap counts as no choice.
    EXPECT_EQ(reference_lap_index(laps, 4u), 4u);
    EXPECT_EQ(reference_lap_index(laps, 9u), 2u) << "a stale choice falls back";
    // Two laps are a first and a last with no full lap between them, so the search widens to all
    // laps and 40 s beats 50 s. A single lap is its own reference. The result is empty when there
    // are no laps at all, so it may be dereferenced once a lap is known to exist.
    EXPECT_EQ(reference_lap_index(laps_of({50, 40}), std::nullopt), 1u) << "no full lap";
    EXPECT_EQ(reference_lap_index(laps_of({50}), std::nullopt), 0u);
    EXPECT_EQ(reference_lap_index({}, std::nullopt), std::nullopt);

    // Full laps with 3, 3 and 2 sectors: three sectors, minima from the first two only.
    const std::vector<std::vector<double>> sectors = {
        {1, 1, 1}, {30, 31, 34}, {29, 32, 32}, {10, 10}, {5, 5, 5}};
    EXPECT_EQ(best_sector_count(laps, sectors), 3u);
    // Column by column: min(30, 29) = 29, min(31, 32) = 31, min(34, 32) = 32, which add up to the
    // 92 expected below. The 10 s sectors of lap 3 would win the first two columns, but a lap with
    // another sector count is left out, as are the first and last laps.
    EXPECT_EQ(best_sector_times(laps, sectors, 3), (std::vector<double>{29, 31, 32}));
    EXPECT_EQ(theoretical_best(laps, sectors), 92.0);
    // A sector without a valid time: infinite; one sector or none: no theoretical best.
    const std::vector<std::vector<double>> holes = {{}, {30, kNaN}, {29, -1}, {}, {}};
    // Sector 1 has the minimum 29, but sector 2 offers just NaN and -1, neither of them a time, so
    // its minimum stays infinite and the sum with it. Infinity means "sectors exist but one has no
    // time", the empty result "too few sectors to add up"; callers have to tell the two apart.
    EXPECT_EQ(theoretical_best(laps, holes), kInf);
    EXPECT_EQ(theoretical_best(laps, std::vector<std::vector<double>>{{}, {90}, {91}, {}, {}}),
              std::nullopt);
    // The sector list may be shorter than the lap list, here empty, and must not be indexed by lap
    // without a check.
    EXPECT_EQ(theoretical_best(laps, {}), std::nullopt);

    // Stable orders: equal durations keep recorded order either way.
    EXPECT_EQ(lap_display_order(laps, LapOrder::LapNumber),
              (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // The out and in laps are sorted with the others: 60, 93, 93, 95, 120 s gives 4, 2, 3, 1, 0.
    // Slowest first is not this list reversed, which would put lap 3 before lap 2; both sorts keep
    // the two 93 s laps as recorded.
    EXPECT_EQ(lap_display_order(laps, LapOrder::FastestFirst),
              (std::vector<std::size_t>{4, 2, 3, 1, 0}));
    EXPECT_EQ(lap_display_order(laps, LapOrder::SlowestFirst),
              (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// The arguments of build_lap_card are the lap index, the laps, the sector times per lap, the top
// speeds per lap, the reference index, the best sector times, the start-to-split mode and the
// English flag. Several share a type or convert to one another, so a swapped pair can compile
// unnoticed. An empty list stands for data that is not there.
TEST(LapCards, StatusGapSectorsAndSpeed) {
    LangGuard g;
    // Three laps: the middle one is the only full lap, reference and best.
    {
        const std::vector<Lap> laps = laps_of({100, 90, 80});
        // The 80 s lap is the shortest but comes last, so the reference is index 1, the only full
        // lap. It is also the best lap, and its card shows the status Reference.
        const std::size_t ref = *reference_lap_index(laps, std::nullopt);
        const LapCard out = build_lap_card(0, laps, {}, {}, ref, {}, false, true);
        const LapCard mid = build_lap_card(1, laps, {}, {}, ref, {}, false, true);
        const LapCard in = build_lap_card(2, laps, {}, {}, ref, {}, false, true);
        EXPECT_EQ(mid.status, LapCardStatus::Reference);
        EXPECT_TRUE(mid.best_lap && mid.full && mid.timed);
        // The label is the index, not the number stored in the lap: laps_of numbered this one 2,
        // yet the card says 1 because the out lap takes place 0.
        EXPECT_EQ(mid.label, "1");
        EXPECT_EQ(out.status, LapCardStatus::OutLap);
        EXPECT_EQ(out.label, "OUT");
        EXPECT_EQ(in.status, LapCardStatus::InLap);
        EXPECT_FALSE(out.timed || in.timed || out.best_lap);
    }
    // Gaps against the reference (lap index 2, 93 s).
    const std::vector<Lap> laps = laps_of({120, 93.35, 93, 91.8, 93.0000005, 60});
    // One speed per lap, at the same index as the lap. NaN at index 0 means no speed was measured,
    // which leaves the card without a speed text instead of printing a number.
    const std::vector<double> speeds = {kNaN, 201.6, 199.2, 198, 197, 150};
    struct Case {
        std::size_t lap;
        bool english;
        std::string text;
        DeltaTone tone;
    } const cases[] = {
        {1, true, "+0.35", DeltaTone::Slower},
        {1, false, "+0,35", DeltaTone::Slower},
        {3, true, kMinus + "1.20", DeltaTone::Faster},
        {3, false, kMinus + "1,20", DeltaTone::Faster},
        {4, true, "+0.00", DeltaTone::Equal},
    };
    // The gap is the lap's duration less the reference's: 93.35 - 93 = +0.35 and 91.8 - 93 =
    // -1.20. The reference is passed in, so it need not be the fastest lap and a gap may be
    // negative. Half a microsecond more, as for lap 4, counts as Equal, so a gap shown as +0.00 is
    // not coloured as slower.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LapCard card = build_lap_card(c.lap, laps, {}, speeds, 2, {}, false, c.english);
        EXPECT_EQ(card.status, LapCardStatus::Gap);
        EXPECT_EQ(card.gap_text, c.text);
        EXPECT_EQ(card.gap_tone, c.tone);
    }
    // Speeds are rounded to whole km/h, not cut: 201.6 becomes 202.
    EXPECT_EQ(build_lap_card(1, laps, {}, speeds, 2, {}, false, true).top_speed, "202 km/h");
    EXPECT_EQ(build_lap_card(0, laps, {}, speeds, 2, {}, false, true).top_speed, std::nullopt);
    EXPECT_EQ(build_lap_card(3, laps, {}, speeds, 2, {}, false, true).time_text, "1:31.800");
    Lap standing = laps[0];
    // The flag by itself turns the first lap from an untimed OUT card into a timed one labelled 0.
    // All other data stay as in the cases above.
    standing.standing_start = true;
    std::vector<Lap> with_start = laps;
    with_start[0] = standing;
    const LapCard start = build_lap_card(0, with_start, {}, {}, 2, {}, false, true);
    EXPECT_EQ(start.status, LapCardStatus::StandingStart);
    EXPECT_TRUE(start.timed);
    EXPECT_EQ(start.label, "0");
}

TEST(LapCards, SectorCellsModesMarksAndTones) {
    const std::vector<Lap> laps = laps_of({100, 83.4, 84, 85, 90});
    const std::vector<std::vector<double>> sectors = {
        {}, {30.1, 25.0, 28.3}, {30.0, 25.5, 28.5}, {31, 54}, {40, 50}};
    // The minima are 30.0 from lap 2, then 25.0 and 28.3 from lap 1; lap 3 has two sectors and is
    // left out. So the card of lap 1 must mark its second and third cells as best, but not its
    // first.
    const std::vector<double> best = best_sector_times(laps, sectors, 3);
    struct Case {
        const char* name;
        bool start_to_split;
        std::vector<std::string> texts;
    } const cases[] = {
        {"split to split", false, {"30.10", "25.00", "28.30"}},
        {"start to split", true, {"30.10", "55.10", "83.40"}},
    };
    // In start-to-split mode a cell shows the running sum: 30.1, 30.1 + 25.0 = 55.1, 55.1 + 28.3 =
    // 83.4. Against the reference the differences are +0.1, -0.5, -0.2 by sector and +0.1, -0.4,
    // -0.6 as sums, so the same tones are expected in both modes. The best marks belong to the
    // sector itself and do not change either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lap 1 against the reference lap 2 (84 s, sectors 30.0, 25.5, 28.5).
        const LapCard card = build_lap_card(1, laps, sectors, {}, 2, best, c.start_to_split, true);
        ASSERT_EQ(card.sectors.size(), 3u);
        std::vector<std::string> texts;
        for (const SectorCell& s : card.sectors) texts.push_back(s.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_FALSE(card.sectors[0].best);
        EXPECT_TRUE(card.sectors[1].best);
        EXPECT_TRUE(card.sectors[2].best);
        EXPECT_EQ(card.sectors[0].tone, DeltaTone::Slower);
        EXPECT_EQ(card.sectors[1].tone, DeltaTone::Faster);
        EXPECT_EQ(card.sectors[2].tone, DeltaTone::Faster);
        // Start and end are session times of the single sector, whatever the mode shows as text:
        // the lap starts at 100, so its second sector runs from 130.1 to 155.1. A zoom to a cell
        // uses these bounds.
        EXPECT_DOUBLE_EQ(card.sectors[1].start, 100.0 + 30.1);
        EXPECT_DOUBLE_EQ(card.sectors[1].end, 100.0 + 55.1);
        EXPECT_EQ(card.sectors[2].number, 3u);
    }
    // Another sector count than the reference's: no tones, no best marks (the best list has 3).
    const LapCard two = build_lap_card(3, laps, sectors, {}, 2, best, false, true);
    ASSERT_EQ(two.sectors.size(), 2u);
    for (const SectorCell& s : two.sectors) EXPECT_TRUE(s.tone == DeltaTone::Equal && !s.best);
    // The out lap as reference: nothing is coloured.
    const LapCard against_out = build_lap_card(1, laps, sectors, {}, 0, best, false, true);
    for (const SectorCell& s : against_out.sectors) EXPECT_EQ(s.tone, DeltaTone::Equal);
    // Just the sector tones are dropped against an out lap; the lap gap is still computed, 83.4 -
    // 100 = -16.60. The out lap's own card then has the status Reference, which comes before
    // OutLap.
    EXPECT_EQ(against_out.gap_text, kMinus + "16.60");
    EXPECT_EQ(build_lap_card(0, laps, sectors, {}, 0, best, false, true).status,
              LapCardStatus::Reference);
    // One sector: no cells.
    EXPECT_TRUE(build_lap_card(4, laps, std::vector<std::vector<double>>{{}, {}, {}, {}, {90}}, {},
                               2, best, false, true)
                    .sectors.empty());
    // The in lap misses the second line: S2 and S3 show "—" with no place to zoom to; S1 stays in
    // its column, and the best sector times skip the missing ones.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> missed = {
        {nan, nan, nan}, {30.1, 25.0, 28.3}, {30.0, 25.5, 28.5}, {nan, 24.0, nan}, {40, nan, nan}};
    // A lap with missing times still counts for those it has: lap 3 gives the 24.0 of the second
    // column. NaN must be skipped explicitly, since each comparison with it is false and a plain
    // minimum could keep it.
    EXPECT_EQ(best_sector_times(laps, missed, 3), (std::vector<double>{30.0, 24.0, 28.3}));
    for (const bool start_to_split : {false, true}) {
        const LapCard in = build_lap_card(4, laps, missed, {}, 2, best, start_to_split, true);
        ASSERT_EQ(in.sectors.size(), 3u);
        EXPECT_EQ(in.sectors[0].text, "40.00");
        // The in lap starts at 100 + 83.4 + 84 + 85 = 352.4, and its first sector ends 40 s later.
        // Its start_to_split text is the same, as the first running sum is the first sector.
        EXPECT_DOUBLE_EQ(in.sectors[0].end, 352.4 + 40.0);
        for (std::size_t i : {1, 2}) {
            EXPECT_EQ(in.sectors[i].text, "\xE2\x80\x94");
            EXPECT_TRUE(std::isnan(in.sectors[i].start));
        }
    }
}

TEST(LapCards, StripeFollowsCursorOrComparison) {
    const std::vector<Lap> laps = laps_of({10, 10, 10});
    const Palette& p = PALETTES[0];
    LapStripInput in;
    in.laps = laps;
    in.cursor_time = 10.0;  // on the boundary: both cards
    // A lap holds the cursor with both of its ends included, so at 10.0 the lap from 0 to 10 and
    // the lap from 10 to 20 both get the stripe.
    EXPECT_TRUE(lap_card_stripe(in, 0, p) && lap_card_stripe(in, 1, p));
    EXPECT_FALSE(lap_card_stripe(in, 2, p));
    EXPECT_EQ(*lap_card_stripe(in, 0, p), p[42]);
    // Both entries name lap 1, but the first has a file index and so means a lap of another file.
    // The entry without a file is the one for this session, hence the colour 9, 9, 9 below. In
    // comparison mode the cursor no longer counts: lap 0 still holds it and gets no stripe.
    const std::vector<CompareSelection> sel = {{1u, 1u, 0.0, {1, 2, 3, 255}},
                                               {std::nullopt, 1u, 0.0, {9, 9, 9, 255}}};
    in.compare_mode = true;
    in.compare_selection = sel;
    EXPECT_FALSE(lap_card_stripe(in, 0, p));
    EXPECT_EQ(lap_card_stripe(in, 1, p), (platform::Color32{9, 9, 9, 255}));
}

TEST(LapChips, TextsWithTags) {
    const std::vector<Lap> laps = laps_of({1, 1, 1, 1, 1, 1});
    EXPECT_EQ(lap_chip_text(laps[0], 6, 1), "OUT");  // tagged as its label
    EXPECT_EQ(lap_chip_text(laps[5], 6, 0), "IN");
    // The literal is cut after \xB7 because a hex escape takes every hex digit that follows: the B
    // and E of BEST would become part of it. "LAP" below starts with no hex digit and can stay
    // joined.
    EXPECT_EQ(lap_chip_text(laps[4], 6, 3),
              "4\xC2\xB7"
              "BEST");
    EXPECT_EQ(lap_chip_text(laps[0], 6, 2), "OUT\xC2\xB7LAP");
    // 255 stands for no tag, the value set_laps fills in. As on the cards, the chip shows the
    // index 2 although the lap's stored number is 3.
    EXPECT_EQ(lap_chip_text(laps[2], 6, 255), "2");
}

// ---- the application's side ----

class Panes : public ::testing::Test {
  protected:
    // The app is built here and not as a plain member, so a derived fixture has to call this SetUp
    // before it touches app.
    void SetUp() override {
        app.emplace(app_test::start_in(folder));
        // The About window of the first start would cover the panes.
        app->dialogs.about_open = false;
    }
    void load(std::vector<std::string> names = {"GPS_Speed", "gps_lat", "Vgps"}) {
        SessionData s;
        s.source = "/nowhere/run.csv";
        // 41 samples from 0 to 4.0 s, so the whole range of the session is 0 to 4, which the chip
        // test expects once no lap is chosen. The times must be in place before the channels,
        // whose values are sized from them. The session is filled in memory; its source path is
        // just a name.
        for (int i = 0; i <= 40; ++i) s.time.push_back(i * 0.1);
        for (const std::string& n : names) {
            Channel c;
            c.name = n;
            c.values.assign(s.time.size(), 1.0);
            s.channels.push_back(std::move(c));
        }
        app->data.session = std::move(s);
    }
    // Laps, their count and their tags have to change together, one tag per lap. The sector times
    // are not touched, so a test that needs them for its new laps sets lap_sectors itself.
    void set_laps(std::vector<Lap> laps) {
        app->data.laps = std::move(laps);
        app->data.lap_count = app->data.laps.size();
        app->data.lap_tags.assign(app->data.lap_count, 255);
    }
    // The reference points into the window list. A test that adds a second window keeps the id of
    // the first, not the reference, since a growing list may move its elements.
    PlotWindow& add_time_window() {
        new_time_window(*app);
        return app->workspace.plot_windows.back();
    }
    LangGuard lang_guard;
    // Members are destroyed in reverse order, so the app goes first, while its folder still
    // exists, and the language guard last.
    Folder folder;
    std::optional<App> app;
};

TEST_F(Panes, LayoutPresetKeys) {
    struct Case {
        Key key;
        std::optional<LayoutPreset> preset;
        bool maximize;
    } const cases[] = {
        {Key::F4, LayoutPreset::All, false},
        {Key::F5, LayoutPreset::Video, true},
        {Key::F6, LayoutPreset::Graphs, false},
        {Key::F7, LayoutPreset::All, false},
        {Key::F8, LayoutPreset::VideoGraphs, false},
        {Key::F9, LayoutPreset::Graphs, true},
        {Key::F10, std::nullopt, false},
        {Key::F11, LayoutPreset::Map, true},
        {Key::F12, LayoutPreset::All, false},
        {Key::R, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        platform::KeyQueue keys;
        keys.push_key(c.key, platform::KeyAction::Press);
        // The press is queued first and the frame begun after it, so that the keys read next
        // include it. The other tests that fill their own queue keep this order.
        keys.begin_frame();
        const auto hit = layout_preset_keys(keys);
        // ASSERT leaves the test on a mismatch, so *c.preset below is read only when it holds a
        // value. F10 and R must give no preset at all.
        ASSERT_EQ(hit.has_value(), c.preset.has_value());
        if (hit) {
            EXPECT_EQ(*hit, std::pair(*c.preset, c.maximize));
        }
    }
    // The first in table order decides.
    platform::KeyQueue both;
    // F12 is queued first and would give All; the expected Graphs shows that the order of the
    // presses plays no part.
    both.push_key(Key::F12, platform::KeyAction::Press);
    both.push_key(Key::F9, platform::KeyAction::Press);
    both.begin_frame();
    EXPECT_EQ(layout_preset_keys(both), std::pair(LayoutPreset::Graphs, true));
}

TEST_F(Panes, LayoutPresetsSetPaneAndMessage) {
    load();
    set_lang(1);
    // F5 without a video: the preset only, and the message in English.
    apply_layout_preset(*app, LayoutPreset::Video, true);
    // The workspace keeps the preset as a number: this test expects 2 for Video, 3 for Map, 4 for
    // VideoGraphs and 0 for All.
    EXPECT_EQ(app->workspace.layout_preset, 2);
    EXPECT_FALSE(app->workspace.maximised_pane);
    EXPECT_EQ(app->status_message, "Layout: Video.");
    EXPECT_FALSE(app->status_is_error);
    // F9 maximizes the first plot window; F11 without a map maximizes nothing.
    const std::uint64_t first = add_time_window().id;
    add_time_window();
    // Set beforehand so that the check below proves something: the layout message must clear the
    // error mark left by an earlier one.
    app->status_is_error = true;
    apply_layout_preset(*app, LayoutPreset::Graphs, true);
    EXPECT_EQ(app->workspace.maximised_pane, Pane::plot(first));
    EXPECT_FALSE(app->status_is_error);
    // A preset that finds nothing to maximize has to clear the pane maximized before, here the
    // plot window left by F9, and not just leave it alone.
    apply_layout_preset(*app, LayoutPreset::Map, true);
    EXPECT_FALSE(app->workspace.maximised_pane);
    EXPECT_EQ(app->workspace.layout_preset, 3);
    // F5 with a video window maximizes its first view.
    app->video = new_video_window(TelemetryVideo{std::nullopt, "/videos/clip.mp4", 0.0, false});
    add_video_view(*app->video);
    apply_layout_preset(*app, LayoutPreset::Video, true);
    EXPECT_EQ(app->workspace.maximised_pane, Pane::video(app->video->views.front().id));
    app->video->views.clear();
    apply_layout_preset(*app, LayoutPreset::Video, true);
    EXPECT_FALSE(app->workspace.maximised_pane) << "a window without a view maximizes nothing";
    app->video.reset();
    set_lang(0);
    apply_layout_preset(*app, LayoutPreset::VideoGraphs, false);
    EXPECT_EQ(app->status_message, "Disposition : Vid\xC3\xA9o + graphiques.");
    // With a text field holding the keyboard the keys do nothing.
    platform::KeyQueue keys;
    keys.push_key(Key::F4, platform::KeyAction::Press);
    keys.begin_frame();
    layout_preset_step(*app, keys, true);
    EXPECT_EQ(app->workspace.layout_preset, 4);
    // No new press is queued: the refused call left F4 in the frame's queue, so the same press
    // works once the text field flag is false.
    layout_preset_step(*app, keys, false);
    EXPECT_EQ(app->workspace.layout_preset, 0);
    EXPECT_EQ(app->status_message, "Disposition : Tout.");
}

TEST_F(Panes, LapKeysStepAndMarkTheReference) {
    load();
    set_laps(laps_of({1, 1, 1, 1}));
    // LapStripKeys lists up, down, reference in that order. With both arrows on the last lap, down
    // is applied first and stops at 3, then up gives 2; the other way round the result would be 3.
    // A stale selection is brought back to the last lap without any key, and then the cursor must
    // stay where it was.
    struct Case {
        const char* name;
        std::size_t from;
        LapStripKeys keys;
        std::size_t to;
        std::optional<double> cursor;
    } const cases[] = {
        {"down", 1, {false, true, false}, 2, 2.0},
        {"down on the last", 3, {false, true, false}, 3, 3.0},
        {"up on the first", 0, {true, false, false}, 0, 0.0},
        {"both on the last", 3, {true, true, false}, 2, 2.0},
        {"stale selection", 9, {false, false, false}, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->data.selected_lap = c.from;
        // -5 lies outside the session, so it shows whether the cursor was written. An arrow at
        // either end moves no selection but still puts the cursor on the start of the lap.
        app->workspace.cursor_time = -5.0;
        apply_lap_strip_keys(*app, c.keys);
        EXPECT_EQ(app->data.selected_lap, c.to);
        EXPECT_EQ(app->workspace.cursor_time, c.cursor.value_or(-5.0));
    }
    app->data.selected_lap = 7;
    // The stale 7 is brought down to the last lap before it is used, so the reference becomes 3
    // and not an index without a lap.
    apply_lap_strip_keys(*app, {false, false, true});
    EXPECT_EQ(app->data.reference_lap, 3u);
    // The keys as read from the queue, whatever the modifiers.
    platform::KeyQueue keys;
    keys.push_key(Key::Down, platform::KeyAction::Press, platform::MOD_SHIFT);
    keys.push_key(Key::R, platform::KeyAction::Press);
    keys.begin_frame();
    const LapStripKeys read = lap_strip_keys(keys);
    EXPECT_TRUE(read.down && read.reference && !read.up);
}

TEST_F(Panes, CardRequestsZoomSelectReferenceAndOverlay) {
    load();
    set_laps(laps_of({1, 1.5, 1}));
    PlotWindow& w = add_time_window();
    // The undo list is filled to its limit of 50 with {0, 1} to {49, 50}. The zoom then adds the
    // present range {0, 4} at the back and drops {0, 1} from the front, so the size stays 50. A
    // new zoom also empties redo, as those steps no longer follow from the current range.
    for (int i = 0; i < 50; ++i) w.undo.push_back({i, i + 1.0});
    w.redo.push_back({7, 8});
    w.x_range = {0.0, 4.0};
    LapStripRequests r;
    r.zoom = std::pair{1.2, 1.7};
    apply_lap_strip_requests(*app, r);
    EXPECT_EQ(w.undo.size(), 50u);
    EXPECT_EQ(w.undo.front(), (std::pair<double, double>{1, 2})) << "the oldest went";
    EXPECT_EQ(w.undo.back(), (std::pair<double, double>{0, 4}));
    EXPECT_TRUE(w.redo.empty());
    // A zoom is left as a request, which the window takes up when it is drawn; no frame runs here,
    // so the request itself is checked. The cursor goes to the start of the range at once.
    EXPECT_EQ(w.range_request, (std::pair{1.2, 1.7}));
    EXPECT_EQ(app->workspace.cursor_time, 1.2);

    // The fields are zoom, select, reference and overlay. Selecting lap 2 moves the cursor to its
    // start, 1 + 1.5 = 2.5; the reference set in the same call does not move it to 1.
    apply_lap_strip_requests(*app, {std::nullopt, 2u, 1u, std::nullopt});
    EXPECT_EQ(app->data.selected_lap, 2u);
    EXPECT_EQ(app->workspace.cursor_time, 2.5);
    EXPECT_EQ(app->data.reference_lap, 1u);

    apply_lap_strip_requests(*app, {std::nullopt, std::nullopt, std::nullopt, 1u});
    EXPECT_TRUE(app->data.compare_mode);
    EXPECT_EQ(app->requests, (std::vector<MenuRequest>{{MenuRequestKind::ApplyCuts, {}}}))
        << "the derived session goes with comparison mode";
    ASSERT_EQ(app->data.compare_selection.size(), 1u);
    EXPECT_FALSE(app->data.compare_selection[0].file);
    EXPECT_EQ(app->data.compare_selection[0].lap, 1u);
    // Overlay is a toggle keyed on the lap, so the same request sent twice adds the lap and then
    // removes it.
    apply_lap_strip_requests(*app, {std::nullopt, std::nullopt, std::nullopt, 1u});
    EXPECT_TRUE(app->data.compare_selection.empty()) << "a second overlay removes it";
    // Indices beyond the laps are dropped.
    apply_lap_strip_requests(*app, {std::nullopt, 5u, 5u, std::nullopt});
    EXPECT_EQ(app->data.selected_lap, 2u);
    EXPECT_EQ(app->data.reference_lap, 1u);
}

// ---- channel list ----

std::vector<Channel> channels_named(std::initializer_list<const char*> names) {
    std::vector<Channel> out;
    for (const char* n : names) {
        Channel c;
        c.name = n;
        out.push_back(std::move(c));
    }
    return out;
}

TEST(ChannelList, SearchAndSort) {
    const std::vector<Channel> gps = channels_named({"GPS_Speed", "rpm", "gps_lat", "Vgps"});
    struct Case {
        const char* name;
        const std::vector<Channel>* channels;
        const char* query;
        bool sort_az;
        std::vector<std::size_t> expected;
    };
    const std::vector<Channel> speeds = channels_named({"Speed", "b", "speed", "SPEED", "a"});
    // The results are indices into the channel list as loaded, not names. The query is trimmed and
    // matched anywhere in the name without regard to case. The sort ignores case too: gps_lat,
    // GPS_Speed, Vgps gives 2, 0, 3, where a comparison of bytes would put both capitals first and
    // give 0, 3, 2. Equal names stay in file order.
    const Case cases[] = {
        {"gps, file order", &gps, "gps", false, {0, 2, 3}},
        {"gps, A to Z", &gps, "gps", true, {2, 0, 3}},
        {"only spaces", &gps, "   ", false, {0, 1, 2, 3}},
        {"trimmed, upper case", &gps, "  GPS_S ", false, {0}},
        {"nothing", &gps, "xyz", true, {}},
        {"equal names keep file order", &speeds, "", true, {4, 1, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channel_names_sorted(*c.channels, c.query, c.sort_az), c.expected);
    }
}

TEST(ChannelList, GroupsPinsAndRows) {
    // Hides platform::Key inside this test. The group key is the name up to the first underscore,
    // dot or space, or the whole name without one: GPSX is therefore no member of GPS, and _raw,
    // with its separator in front, falls in the group with the empty key.
    struct Key {
        const char* name;
        const char* key;
    } const keys[] = {{"GPS_Lat", "GPS"}, {"GPS.Lon", "GPS"}, {"GPS Alt", "GPS"}, {"GPS", "GPS"},
                      {"GPSX", "GPSX"},   {"_raw", ""},       {"a:b-c", "a:b-c"}};
    for (const Key& k : keys) EXPECT_EQ(channel_group_key(k.name), k.key) << k.name;

    const std::vector<Channel> ch =
        channels_named({"GPS_Lat", "GPS.Lon", "rpm", "GPS Alt", "GPS", "GPSX", "_raw"});
    const std::vector<std::size_t> list = channel_names_sorted(ch, "", false);
    using R = ChannelListRow;
    using K = ChannelListRow::Kind;
    auto header = [](const char* key, std::uint64_t n, bool folded = false) {
        return R{K::Header, key, n, folded, 0};
    };
    auto row = [](std::size_t i) { return R{K::Channel, {}, 0, false, i}; };
    // Groups stand in the order of their first channel and gather members that lie apart: GPS Alt
    // (3) comes before rpm (2). With pins, below, GPS and rpm move to the starred group in file
    // order, so the GPS header counts 3 instead of 4 and the rpm group, now empty, disappears. The
    // star is among the collapsed keys too, yet the pinned group stays open.
    EXPECT_EQ(channel_list_rows(ch, list, {}, {}),
              (std::vector<R>{header("GPS", 4), row(0), row(1), row(3), row(4), header("rpm", 1),
                              row(2), header("GPSX", 1), row(5), header("", 1), row(6)}));
    // Pinned channels only in the pinned group (a pin without channel is ignored); a collapsed
    // group keeps its header.
    EXPECT_EQ(channel_list_rows(ch, list, {"GPS", "rpm", "gone"}, {"GPS", "\xE2\x98\x85"}),
              (std::vector<R>{header("\xE2\x98\x85", 2), row(2), row(4), header("GPS", 3, true),
                              header("GPSX", 1), row(5), header("", 1), row(6)}));
    // With no channel left by the search there are no headers either, not even the pinned one.
    EXPECT_TRUE(channel_list_rows(ch, {}, {"GPS"}, {}).empty());
    EXPECT_EQ(group_header_text("", 1), "  (1)");
    EXPECT_EQ(group_header_text("GPS", 4), "GPS  (4)");
}

TEST(ChannelList, RateTexts) {
    // Rates below 1 Hz keep two decimals and others are rounded to whole numbers, so 9.6 gives 10.
    // A rate of 0 means unknown and is left out, but the unit keeps its two leading spaces. An
    // empty unit counts as none and adds no spaces.
    struct Case {
        double rate;
        std::optional<std::string> unit;
        const char* text;
    } const cases[] = {
        {0.2, std::nullopt, "0.20 Hz"},       {0.5, std::nullopt, "0.50 Hz"},
        {9.6, std::nullopt, "10 Hz"},         {100, std::string("km/h"), "100 Hz  km/h"},
        {0.0, std::string("km/h"), "  km/h"}, {0.0, std::nullopt, ""},
        {1.0, std::string(""), "1 Hz"},
    };
    for (const Case& c : cases) EXPECT_EQ(channel_rate_text(c.rate, c.unit), c.text) << c.text;
}

TEST_F(Panes, ChannelListRequests) {
    load({"speed", "rpm"});
    app->channel_list.pins = {"speed"};
    ChannelListRequests r;
    // Toggles are applied one by one in order, repeats included: rpm on, speed off, rpm off, rpm
    // on leaves rpm alone. Among the groups, x goes on and off again and GPS remains.
    r.pin_toggles = {"rpm", "speed", "rpm", "rpm"};
    r.group_toggles = {"GPS", "x", "x"};
    // The index of a channel in the session, here rpm. With no plot window present, opening it
    // makes a new time window that holds the one curve.
    r.open = 1;
    r.calibrations.push_back({0, ChannelCal{2.0, 1.0, "km/h"}});
    apply_channel_list_requests(*app, r);
    EXPECT_EQ(app->channel_list.pins, (std::set<std::string>{"rpm"}));
    EXPECT_EQ(app->channel_list.collapsed_groups, (std::set<std::string>{"GPS"}));
    ASSERT_EQ(app->workspace.plot_windows.size(), 1u);
    ASSERT_EQ(app->workspace.plot_windows[0].curves.size(), 1u);
    EXPECT_EQ(app->workspace.plot_windows[0].curves[0].channel_name, "rpm");
    EXPECT_EQ(app->workspace.plot_windows[0].kind, PlotKind::Time);
    ASSERT_TRUE(app->data.session->channels[0].cal);
    EXPECT_EQ(app->data.session->channels[0].cal->unit, "km/h");
}

TEST_F(Panes, PinsAndSortGoWithTheWorkspaceFile) {
    load({"speed", "rpm"});
    // A pin whose channel is not in this session is still saved, so it is not lost when another
    // file is open. The set sorts its names, hence "gone" before "rpm" in the text.
    app->channel_list.pins = {"rpm", "gone"};
    app->channel_list.sort_az = true;
    const std::string text = serialize_layout(app_layout_snapshot(*app));
    EXPECT_NE(text.find(R"("channel_sort_az":true)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("pins":["gone","rpm"])"), std::string::npos) << text;

    auto back =
        parse_layout(R"({"channel_sort_az": false, "pins": ["speed"],)"
                     R"( "glossary": [{"channel": "rpm", "description": "Engine speed"}]})");
    ASSERT_TRUE(back) << back.error();
    // Restoring replaces the pins and does not merge them: rpm and gone, set above, must be absent
    // afterwards.
    restore_workspace(*app, *back);
    EXPECT_FALSE(app->channel_list.sort_az);
    EXPECT_EQ(app->channel_list.pins, (std::set<std::string>{"speed"}));
    EXPECT_EQ(app->channel_list.glossary.at("rpm"), "Engine speed");
}

// ---- in a frame ----

class PanesFrame : public Panes {
  protected:
    void SetUp() override {
        // The base comes first because it creates the app that the following lines use. In the
        // frame tests the language is set through appearance.lang, which the next frame applies,
        // and not through set_lang.
        Panes::SetUp();
        ui.load_fonts(theme::fonts());
        app->appearance.lang = static_cast<Lang>(1);
        load({"Speed", "Engine Speed", "Throttle"});
        set_laps({{1, 0.0, 0.1, false}, {2, 0.1, 0.25, false}, {3, 0.25, 0.3, false}});
        // One row per lap. The middle lap, the only full one, runs from 0.1 to 0.25 s; its sectors
        // 0.06 and 0.09 fill those 0.15 s and make the theoretical best of 0.150 looked for below.
        app->data.lap_sectors = {{}, {0.06, 0.09}, {}};
        add_time_window();
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // Runs whole frames with the same update as frame(), so what a click causes has already
    // reached the app when this returns. Positions found earlier may be out of date by then.
    void click(ImVec2 at, int button = 0) {
        ui.click(
            at, [&] { update_frame(*app, ui.context(), platform::frame_keys()); }, button);
    }
    // Where the last frame drew `text` in a window whose name starts with `owner`.
    std::optional<ImVec2> where(std::string_view text, std::string_view owner) {
        // The whole run has to match, so "0.09" is not found inside a longer number. The owner is
        // compared by its start because ImGui adds to the names of child windows. The point lies 2
        // px inside the left edge at half height, so it hits even a very short text.
        for (const test_ui::DrawnText& t : ui.texts())
            if (std::string_view(t.owner).starts_with(owner) && t.text == text)
                return ImVec2{t.pos.x + 2.0f, t.pos.y + t.size / 2};
        return std::nullopt;
    }
    // The middle of `text` inside a run of a window whose name starts with `owner`, measured in
    // the run's face (the default one without `family`).
    std::optional<ImVec2> inside(std::string_view text, std::string_view owner,
                                 std::optional<platform::FontFamily> family = std::nullopt) {
        for (const test_ui::DrawnText& t : ui.texts()) {
            const std::size_t at = t.text.find(text);
            if (!std::string_view(t.owner).starts_with(owner) || at == std::string::npos) continue;
            // The prefix must be measured in the face that drew the run; with another face its
            // width differs and the click lands beside the word. The size comes from the run
            // itself.
            ImFont* f = family ? platform::font({t.size, *family}) : ImGui::GetFont();
            // Copies, because CalcTextSizeA without an end pointer reads up to a terminating zero,
            // which a string_view does not promise.
            const std::string prefix = t.text.substr(0, at), needle(text);
            const float before = f->CalcTextSizeA(t.size, FLT_MAX, 0, prefix.c_str()).x;
            const float width = f->CalcTextSizeA(t.size, FLT_MAX, 0, needle.c_str()).x;
            return ImVec2{t.pos.x + before + width / 2, t.pos.y + t.size / 2};
        }
        return std::nullopt;
    }
    test_ui::HeadlessUi ui{{1200, 800}};
};

TEST_F(PanesFrame, LapCardsAnswerClicks) {
    frame();
    frame();
    ASSERT_TRUE(where("LAP 1", "lap_bar")) << "the full lap's header";
    ASSERT_TRUE(where("reference", "lap_bar"));
    ASSERT_TRUE(where("Laps", "lap_bar"));
    // One full lap with two sectors gives the theoretical-best badge.
    bool badge = false;
    for (const auto& t : ui.texts()) badge |= t.text.find("theoretical 0.150") != std::string::npos;
    EXPECT_TRUE(badge);

    // A click on the in lap's time selects it and moves the cursor to its start.
    const auto in_time = where("0.050", "lap_bar");
    ASSERT_TRUE(in_time);
    click(*in_time);
    EXPECT_EQ(app->data.selected_lap, 2u);
    EXPECT_DOUBLE_EQ(app->workspace.cursor_time, 0.25);
    // A right click makes it the reference.
    click(*in_time, 1);
    EXPECT_EQ(app->data.reference_lap, 2u);
    // A click on a sector time zooms every time window to it.
    frame();
    // The second sector of the middle lap: it starts at 0.1 + 0.06 = 0.16 and ends at 0.16 + 0.09
    // = 0.25. The range is compared with a tolerance because these sums are not exact in binary.
    const auto sector = where("0.09", "lap_bar");
    ASSERT_TRUE(sector);
    click(*sector);
    // The window took the range in the frames of the click.
    EXPECT_NEAR(app->workspace.plot_windows[0].x_range.first, 0.16, 1e-9);
    EXPECT_NEAR(app->workspace.plot_windows[0].x_range.second, 0.25, 1e-9);
    EXPECT_DOUBLE_EQ(app->workspace.cursor_time, 0.16);
    EXPECT_EQ(app->data.selected_lap, 2u) << "a sector click does not select";
    // "slowest first" orders the cards from the next frame on.
    const auto slowest =
        inside("slowest first", "lap_bar", platform::FontFamily::named("GeistMono-Medium"));
    ASSERT_TRUE(slowest);
    click(*slowest);
    EXPECT_EQ(app->data.lap_order, 2);
    // The strip switched off: no panel, no room taken.
    app->workspace.lap_strip_open = false;
    frame();
    EXPECT_FALSE(where("Laps", "lap_bar"));
    EXPECT_EQ(app->workspace.pane_bottom, 0.0f);
}

// A strip of many laps draws only the cards in view once their sizes are known, the others
// standing as empty places: scrolled anywhere, a steady frame draws the card headers where a
// frame that draws every card puts them (the first after the cards were made again, by a change
// of language and back), the row is as wide, and the cards out of view add nothing to the draw
// list.
TEST_F(PanesFrame, LapCardsOutOfViewKeepTheirPlaces) {
    std::vector<Lap> laps;
    for (int i = 0; i < 40; ++i)
        laps.push_back({static_cast<std::uint64_t>(i + 1), 0.1 * i, 0.1 * (i + 1), false});
    set_laps(laps);
    // One empty row per lap, in place of the fixture's three, so the rows match the new laps and
    // the cards have no sector cells.
    app->data.lap_sectors.assign(laps.size(), {});
    ImGuiWindow* cards = nullptr;
    struct Seen {
        std::map<std::string, ImVec2> headers;  // "LAP n" → where
        float scroll = 0.0f;
        float content = 0.0f;  // the width of the previous frame's row
        int vertices = 0;
    };
    const auto look = [&] {
        cards = nullptr;
        // The window is looked up again at each call. ImGui builds the name of a child from its
        // parent's name and an id, so the label is searched for within the name.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("##lap_cards") != std::string_view::npos) cards = w;
        Seen out;
        for (const test_ui::DrawnText& t : ui.texts())
            if (std::string_view(t.owner).starts_with("lap_bar") && t.text.starts_with("LAP "))
                out.headers[t.text] = t.pos;
        if (cards) {
            out.scroll = cards->Scroll.x;
            out.content = cards->ContentSize.x;
            out.vertices = cards->DrawList->VtxBuffer.Size;
        }
        return out;
    };
    frame();
    frame();
    look();
    ASSERT_NE(cards, nullptr);
    for (const float part : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(part);
        // A frame in the other language and the switch back force the cards to be made again, so
        // the next frame is one that draws them all. The scroll is set before that frame, as ImGui
        // applies it when the window begins.
        app->appearance.lang = static_cast<Lang>(0);
        frame();
        app->appearance.lang = static_cast<Lang>(1);
        ASSERT_NE(look().content, 0.0f);
        ImGui::SetScrollX(cards, part * cards->ScrollMax.x);
        frame();
        const Seen every = look();
        frame();
        // ImGui's ContentSize describes the row laid out one frame earlier. The width of the frame
        // that drew every card can therefore be read only now, not together with its headers in
        // `every`.
        const float every_content = look().content;
        frame();
        const Seen steady = look();
        ASSERT_NE(cards, nullptr);
        EXPECT_FLOAT_EQ(steady.scroll, every.scroll);
        // Without some headers in view the comparisons below would pass on empty maps.
        EXPECT_GE(every.headers.size(), 3u);
        EXPECT_EQ(steady.headers.size(), every.headers.size());
        for (const auto& [text, pos] : every.headers) {
            const auto it = steady.headers.find(text);
            ASSERT_NE(it, steady.headers.end()) << text;
            EXPECT_FLOAT_EQ(it->second.x, pos.x) << text;
            EXPECT_FLOAT_EQ(it->second.y, pos.y) << text;
        }
        EXPECT_FLOAT_EQ(steady.content, every_content);
        EXPECT_LT(steady.vertices, every.vertices) << "the cards out of view drew nothing";
    }
}

TEST_F(PanesFrame, LapChipsChooseTheLapsOfTheDerivedSession) {
    frame();
    const auto out = inside("OUT", "##MainMenuBar/##laps_selector");
    ASSERT_TRUE(out);
    click(*out);
    EXPECT_EQ(app->data.cuts, (std::vector<std::size_t>{0}));
    ASSERT_TRUE(app->data.cut_session);
    EXPECT_EQ(app->workspace.cursor_time, 0.0);
    // The window took the refit in the frames of the click.
    EXPECT_GT(app->data.cut_duration, 0.0);
    EXPECT_EQ(app->workspace.plot_windows[0].x_range, (std::pair{0.0, app->data.cut_duration}));
    frame();
    const auto all = inside("All", "##MainMenuBar/##laps_selector");
    ASSERT_TRUE(all) << "shown while a lap is chosen";
    click(*all);
    EXPECT_TRUE(app->data.cuts.empty());
    EXPECT_FALSE(app->data.cut_session);
    // With no lap chosen the window is refitted to the whole session, 0 to 4.0 s as filled by
    // load().
    EXPECT_EQ(app->workspace.plot_windows[0].x_range, (std::pair{0.0, 4.0}));
    frame();
    EXPECT_FALSE(inside("All", "##MainMenuBar/##laps_selector"));
}

TEST_F(PanesFrame, SearchPinAndDragAChannelOntoATimeWindow) {
    frame();
    frame();
    ASSERT_TRUE(where("Engine Speed", "xelo_list_pane"));
    // The star of the first row (Speed, in file order) pins it; it then heads the pinned group.
    std::optional<ImVec2> star;
    for (const test_ui::DrawnImage& im : ui.images()) {
        // The stars are known by their width of 12 px. Keeping the topmost one makes the result
        // independent of the order in which the images were drawn.
        const bool small = std::abs(im.max.x - im.min.x - 12.0f) < 0.5f;
        if (small && std::string_view(im.owner).starts_with("xelo_list_pane") &&
            (!star || im.min.y < star->y))
            star = ImVec2{(im.min.x + im.max.x) / 2, (im.min.y + im.max.y) / 2};
    }
    ASSERT_TRUE(star);
    click(*star);
    EXPECT_EQ(app->channel_list.pins, (std::set<std::string>{"Speed"}));
    frame();
    EXPECT_TRUE(where("Pinned  (1)", "xelo_list_pane"));
    // A double click on a name opens it in a new time graph.
    const auto engine = where("Engine Speed", "xelo_list_pane");
    ASSERT_TRUE(engine);
    // Two clicks on the same spot in succession make the double click; the position is not looked
    // up again in between, so the row must not move after the first.
    click(*engine);
    click(*engine);
    ASSERT_EQ(app->workspace.plot_windows.size(), 2u);
    ASSERT_EQ(app->workspace.plot_windows[1].curves.size(), 1u);
    EXPECT_EQ(app->workspace.plot_windows[1].curves[0].channel_name, "Engine Speed");
    // The window just opened is removed again, so that the centre of the plot area belongs to the
    // first window when the channel is dropped there.
    app->workspace.plot_windows.pop_back();
    frame();
    // Typing in the search field filters the list.
    const auto hint = where("Search\xE2\x80\xA6", "xelo_list_pane");
    ASSERT_TRUE(hint);
    click(*hint);
    ui.type_text("thr");
    frame();
    frame();
    EXPECT_EQ(app->channel_list.search, "thr");
    EXPECT_FALSE(where("Engine Speed", "xelo_list_pane"));
    const auto throttle = where("Throttle", "xelo_list_pane");
    ASSERT_TRUE(throttle);

    // Dragged onto the time window, the channel becomes one of its curves.
    PlotWindow& w = app->workspace.plot_windows[0];
    // Emptied so that the single curve expected at the end can only come from the drop.
    w.curves.clear();
    const platform::Rect centre = central_area_rect(*app);
    EXPECT_GT(centre.min.x, throttle->x) << "the pane keeps its room";
    const ImVec2 target{(centre.min.x + centre.max.x) / 2, (centre.min.y + centre.max.y) / 2};
    ui.mouse_move(*throttle);
    frame();
    ui.mouse_down();
    frame();
    // The pointer travels in sixths of the way with a frame after each step. ImGui starts a drag
    // only once the held mouse has moved past a threshold, and a target must see the payload over
    // it in a frame before the release. A single jump with an immediate release would skip these
    // stages. At i = 6 the pointer is on the target.
    for (int i = 1; i <= 6; ++i) {
        ui.mouse_move({throttle->x + (target.x - throttle->x) * i / 6,
                       throttle->y + (target.y - throttle->y) * i / 6});
        frame();
    }
    frame();
    ui.mouse_up();
    frame();
    frame();
    ASSERT_EQ(app->workspace.plot_windows[0].curves.size(), 1u);
    EXPECT_EQ(app->workspace.plot_windows[0].curves[0].channel_name, "Throttle");
}

TEST_F(PanesFrame, WithoutSessionThePaneSaysSo) {
    app->data.session.reset();
    // The laps go with the session, since their times refer to it.
    set_laps({});
    frame();
    frame();
    EXPECT_TRUE(where("Open a file to list the channels.", "xelo_list_pane"));
    EXPECT_FALSE(where("Search\xE2\x80\xA6", "xelo_list_pane"));
    // The next frame must already draw the pane in French, its title included, although no session
    // is open.
    app->appearance.lang = static_cast<Lang>(0);
    frame();
    EXPECT_TRUE(where("Ouvrez un fichier pour lister les canaux.", "xelo_list_pane"));
    EXPECT_TRUE(where("Canaux", "xelo_list_pane"));
}

}  // namespace
