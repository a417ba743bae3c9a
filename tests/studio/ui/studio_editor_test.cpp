// The studio editor's rules without drawing: the canvas in its panel, hits with the handle, moves
// and resizes against the frame clamp, aiming and the wheel on 360 views, layer actions, stale
// selections, the add buttons' elements, the element labels and the ticked laps' span.
#include <gtest/gtest.h>

#include <set>

#include <cmath>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "session/data.hpp"
#include "studio/editor.hpp"
#include "studio/layouts.hpp"

namespace {

// Yaw and field of view are in degrees; the pitch starts at 0, so a test that checks it sees only
// what the gesture added. The cadre is x, y, width and height as fractions of the canvas.
ElementPlan video(std::array<float, 4> cadre, float lacet = 0, float champ = 90) {
    ElementPlan e;
    e.cadre = cadre;
    e.contenu.kind = Contenu::Video{lacet, 0.0f, champ};
    return e;
}

// The channel name matters to no test that uses this helper. The dial stands for an element that
// can be moved and resized but has no angles to aim.
ElementPlan dial(std::array<float, 4> cadre) {
    ElementPlan e;
    e.cadre = cadre;
    e.contenu.kind = Contenu::Compteur{"speed"};
    return e;
}

// A 1600 × 900 canvas at the origin.
const ZoneCanevas kCanvas{0, 0, 1600, 900};

}  // namespace

// The zones are corner pairs (x0, y0, x1, y1), not a position and a size. In the wide case 600
// points of height allow 600 × 16 / 9 = 1066.67 of width, which leaves 266.67 on both sides. In
// the tall case the 400 × 900 area gives a height of 225, so the top is 20 + (900 - 225) / 2 =
// 357.5.
TEST(StudioCanvas, SixteenNinthsCentredInTheArea) {
    struct Case {
        const char* name;
        ZoneCanevas available, expected;
    };
    const Case cases[] = {
        {"wide area: full height, centred across",
         {0, 0, 1600, 600},
         {266.6667f, 0, 1333.3333f, 600}},
        {"tall area: full width, centred down", {10, 20, 410, 920}, {10, 357.5f, 410, 582.5f}},
        {"exactly 16:9", {0, 0, 1600, 900}, {0, 0, 1600, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZoneCanevas z = canvas_zone(c.available);
        EXPECT_NEAR(z.x0, c.expected.x0, 1e-3);
        EXPECT_NEAR(z.y0, c.expected.y0, 1e-3);
        EXPECT_NEAR(z.x1, c.expected.x1, 1e-3);
        EXPECT_NEAR(z.y1, c.expected.y1, 1e-3);
    }
    EXPECT_NEAR(canvas_zone({0, 0, 1600, 600}).width(), 1066.67f, 0.01f);
}

// The order of the list is the drawing order, so a hit must prefer the higher index. On this
// canvas the first frame covers 160 to 960 by 90 to 540 and the second 480 to 1280 by 270 to 720;
// (640, 360) lies in both.
TEST(StudioCanvas, HitsTakeTheLaterElementAndIncludeTheBounds) {
    MiseEnPage layout;
    layout.elements = {dial({0.1f, 0.1f, 0.5f, 0.5f}), dial({0.3f, 0.3f, 0.5f, 0.5f})};
    EXPECT_EQ(hit_element(layout, kCanvas, 640, 360), 1u) << "the overlap";
    EXPECT_EQ(hit_element(layout, kCanvas, 200, 200), 0u);
    EXPECT_EQ(hit_element(layout, kCanvas, 160, 90), 0u) << "the top-left corner itself";
    EXPECT_EQ(hit_element(layout, kCanvas, 1280, 720), 1u) << "the bottom-right corner itself";
    EXPECT_EQ(hit_element(layout, kCanvas, 1500, 50), std::nullopt);

    // "Back" on the later one: the same click now finds the other.
    StudioEditeur ed;
    ed.selection = 1;
    apply_layer_action(ed, layout, 1, ActionCalque::derriere);
    // The selection is an index, so it has to follow its element when the layer action swaps the
    // two; left at 1 it would designate the other dial.
    EXPECT_EQ(ed.selection, 0u);
    click_select(ed, layout, kCanvas, std::array<float, 2>{640, 360});
    EXPECT_EQ(ed.selection, 1u);
    EXPECT_EQ(layout.elements[1].cadre[0], 0.1f) << "the first element is now on top";
}

TEST(StudioCanvas, TheHandleWinsOverAnElementOnTop) {
    MiseEnPage layout;
    // Element 0 covers 160 to 640 by 90 to 360 and element 1 covers 480 to 960 by 270 to 540, so
    // the corner with the handle of the lower one is hidden beneath the upper one.
    layout.elements = {dial({0.1f, 0.1f, 0.3f, 0.3f}), dial({0.3f, 0.3f, 0.3f, 0.3f})};
    StudioEditeur ed;
    ed.selection = 0;
    // The handle of element 0 ends at (640, 360), inside element 1.
    start_gesture(ed, layout, kCanvas, 635, 355, false, false);
    // The selected element's handle is tested before the ordinary hit. In the other order a
    // covered element could not be resized, since the press would select the one above it.
    EXPECT_EQ(ed.geste.mode, ModeGeste::redimensionner);
    EXPECT_EQ(ed.geste.indice, 0u);
    EXPECT_EQ(ed.selection, 0u);
    // The pointer moves by a tenth of the canvas both ways, so 0.3 + 0.1 gives 0.4. The last two
    // arguments are the movement of this frame alone; they can stay 0 here because a resize is
    // worked out from the pointer position.
    drag_gesture(ed, layout, kCanvas, 635 + 160, 355 + 90, 0, 0);
    EXPECT_NEAR(layout.elements[0].cadre[2], 0.4f, 1e-6);
    EXPECT_NEAR(layout.elements[0].cadre[3], 0.4f, 1e-6);

    // Without a selection the same press moves the element on top.
    StudioEditeur other;
    start_gesture(other, layout, kCanvas, 635, 355, false, false);
    EXPECT_EQ(other.geste.mode, ModeGeste::deplacer);
    EXPECT_EQ(other.selection, 1u);
    // A stale selection is ignored by the handle test and dropped.
    StudioEditeur stale;
    // Index 7 is past the two elements, so looking up its frame for the handle test would read
    // outside the list. The press at (1500, 850) touches neither dial.
    stale.selection = 7;
    start_gesture(stale, layout, kCanvas, 1500, 850, false, false);
    EXPECT_EQ(stale.geste.mode, ModeGeste::aucun);
    EXPECT_EQ(stale.selection, std::nullopt) << "a drag on empty canvas clears the selection";
}

// Offsets become fractions of the canvas before the clamp. For a move the size is kept and the
// position gives way: 0.5 + 1600 / 1600 = 1.5 comes back to 1 - 0.2 = 0.8. For a resize the size
// is limited first, between 0.03 and 1, then the position: 0.2 + 3200 / 1600 = 2.2 becomes 1,
// which leaves only 0 for x.
TEST(StudioCanvas, MovesAndResizesKeepTheFrameInThePicture) {
    struct Case {
        const char* name;
        std::array<float, 4> cadre;
        bool resize;
        float dx, dy;  // points on the 1600 × 900 canvas
        std::array<float, 4> expected;
    };
    const Case cases[] = {
        {"a move", {0.1f, 0.1f, 0.2f, 0.2f}, false, 160, 90, {0.2f, 0.2f, 0.2f, 0.2f}},
        {"past the right edge stops at 1 - w",
         {0.5f, 0.1f, 0.2f, 0.2f},
         false,
         1600,
         0,
         {0.8f, 0.1f, 0.2f, 0.2f}},
        {"past the top stops at 0",
         {0.5f, 0.1f, 0.2f, 0.2f},
         false,
         0,
         -900,
         {0.5f, 0.0f, 0.2f, 0.2f}},
        {"resizing down to nothing stops at 0.03",
         {0.1f, 0.1f, 0.2f, 0.2f},
         true,
         -1600,
         -900,
         {0.1f, 0.1f, 0.03f, 0.03f}},
        {"a width of 1 forces x to 0",
         {0.2f, 0.1f, 0.2f, 0.2f},
         true,
         3200,
         0,
         {0.0f, 0.1f, 1.0f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiseEnPage layout;
        layout.elements = {dial(c.cadre)};
        StudioEditeur ed;
        ed.selection = 0;
        const ZoneCanevas r = element_zone(kCanvas, c.cadre);
        // Two points inside the bottom-right corner lands on the handle; the centre of the frame
        // is far enough from it to start a move instead.
        const float x = c.resize ? r.x1 - 2 : (r.x0 + r.x1) / 2;
        const float y = c.resize ? r.y1 - 2 : (r.y0 + r.y1) / 2;
        start_gesture(ed, layout, kCanvas, x, y, false, false);
        ASSERT_EQ(ed.geste.mode, c.resize ? ModeGeste::redimensionner : ModeGeste::deplacer);
        // Two frames: each starts again from the frame at the press.
        drag_gesture(ed, layout, kCanvas, x + c.dx / 2, y + c.dy / 2, 0, 0);
        // This offset is the total since the press, not the second half. Added to the frame left
        // by the first call, the plain move would end at 0.1 + 0.05 + 0.1 = 0.25 instead of 0.2.
        drag_gesture(ed, layout, kCanvas, x + c.dx, y + c.dy, 0, 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(layout.elements[0].cadre[i], c.expected[i], 1e-5);
        end_gesture(ed);
        EXPECT_EQ(ed.geste.mode, ModeGeste::aucun);
    }
}

// The last two arguments of start_gesture are the right button and whether the video is a 360 one.
// Aiming needs both of them and a video element under the pointer.
TEST(StudioCanvas, RightDragAimsOnlyA360View) {
    MiseEnPage layout;
    layout.elements = {video({0, 0, 0.25f, 0.25f}, 170, 90), dial({0.5f, 0.5f, 0.2f, 0.2f})};
    StudioEditeur ed;
    start_gesture(ed, layout, kCanvas, 100, 100, true, true);
    ASSERT_EQ(ed.geste.mode, ModeGeste::orienter);
    EXPECT_EQ(ed.selection, 0u);
    // One element width (400 points) to the right over two frames: lacet − champ, wrapped.
    drag_gesture(ed, layout, kCanvas, 300, 100, 200, 0);
    // Aiming adds up the movement of successive frames, unlike a move or a resize. The view is
    // 0.25 × 1600 = 400 points wide, so 200 points turn it by 45° and the two calls take 170 to
    // 80.
    drag_gesture(ed, layout, kCanvas, 500, 100, 200, 0);
    const auto& v = std::get<Contenu::Video>(layout.elements[0].contenu.kind);
    EXPECT_NEAR(v.lacet, 80.0f, 1e-4);
    // Pitch follows the pointer down and stops at 89.
    drag_gesture(ed, layout, kCanvas, 500, 5000, 0, 5000);
    // The limit is assigned as is, so an exact comparison holds here, while the yaw checks need a
    // tolerance.
    EXPECT_EQ(std::get<Contenu::Video>(layout.elements[0].contenu.kind).tangage, 89.0f);
    // Wrapping: 170 + 20 comes out as -170.
    layout.elements[0].contenu.kind = Contenu::Video{170, 0, 90};
    // The gesture begun above is still active and the element's angles were replaced under it. The
    // turn therefore starts from the current yaw, and the pointer position (0, 0) plays no part.
    // The movement is -88.9 points, or +20°: 190 wraps to -170.
    drag_gesture(ed, layout, kCanvas, 0, 0, -400.0f * 20 / 90, 0);
    EXPECT_NEAR(std::get<Contenu::Video>(layout.elements[0].contenu.kind).lacet, -170.0f, 1e-3);

    struct Case {
        const char* name;
        float x, y;
        bool is_360;
    };
    const Case nothing[] = {{"a dial", 960, 540, true},
                            {"a flat video", 100, 100, false},
                            {"empty canvas", 1500, 100, true}};
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.name);
        StudioEditeur e;
        // The dial is selected beforehand so that a change would show. A right press that finds
        // nothing to aim leaves the selection alone, whereas a left press on empty canvas clears
        // it.
        e.selection = 1;
        start_gesture(e, layout, kCanvas, c.x, c.y, true, c.is_360);
        EXPECT_EQ(e.geste.mode, ModeGeste::aucun);
        EXPECT_EQ(e.selection, 1u) << "the selection stays";
    }
}

// A wheel delta of 100 narrows the field by 5°, and a negative one widens it. The result tells
// whether a 360 view under the pointer took the wheel.
TEST(StudioCanvas, TheWheelKeepsTheFieldOfViewInRange) {
    MiseEnPage layout;
    layout.elements = {video({0, 0, 0.5f, 0.5f}, 0, 90), dial({0.6f, 0.6f, 0.2f, 0.2f})};
    // Reads the value afresh at every call, since the wheel changes the element in place.
    auto champ = [&] { return std::get<Contenu::Video>(layout.elements[0].contenu.kind).champ; };
    EXPECT_TRUE(wheel_field_of_view(layout, kCanvas, 100, 100, 100, true));
    EXPECT_NEAR(champ(), 85.0f, 1e-4);
    // Far more steps than needed: 11 go from 85 down to 30, and 22 go from 30 up to 140. The
    // surplus checks that the value stays at the limit.
    for (int i = 0; i < 40; ++i) wheel_field_of_view(layout, kCanvas, 100, 100, 100, true);
    EXPECT_EQ(champ(), 30.0f);
    for (int i = 0; i < 80; ++i) wheel_field_of_view(layout, kCanvas, 100, 100, -100, true);
    EXPECT_EQ(champ(), 140.0f);
    EXPECT_FALSE(wheel_field_of_view(layout, kCanvas, 100, 100, 100, false)) << "flat video";
    EXPECT_FALSE(wheel_field_of_view(layout, kCanvas, 1200, 700, 100, true)) << "a dial";
    EXPECT_FALSE(wheel_field_of_view(layout, kCanvas, 1500, 100, 100, true)) << "no element";
}

// Front and back move an element by one place, not to the end of the list: bringing the first of
// three forward gives 0.2, 0.1, 0.3, and the selection goes with it to index 1. The x values serve
// as identities, as they are otherwise equal dials.
TEST(StudioCanvas, LayerActionsAndStaleSelections) {
    struct Case {
        const char* name;
        std::size_t index;
        ActionCalque action;
        std::vector<float> order;  // x of each element afterwards
        std::optional<std::size_t> selection;
    };
    const Case cases[] = {
        {"front", 0, ActionCalque::devant, {0.2f, 0.1f, 0.3f}, 1},
        {"back", 2, ActionCalque::derriere, {0.1f, 0.3f, 0.2f}, 1},
        {"front of the last does nothing", 2, ActionCalque::devant, {0.1f, 0.2f, 0.3f}, 2},
        {"delete keeps the order", 1, ActionCalque::supprimer, {0.1f, 0.3f}, std::nullopt},
        {"an index past the list", 5, ActionCalque::supprimer, {0.1f, 0.2f, 0.3f}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiseEnPage layout;
        for (float x : {0.1f, 0.2f, 0.3f}) layout.elements.push_back(dial({x, 0, 0.1f, 0.1f}));
        StudioEditeur ed;
        ed.selection = c.index;
        apply_layer_action(ed, layout, c.index, c.action);
        // Stops the test if the sizes differ, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(layout.elements.size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(layout.elements[i].cadre[0], c.order[i]);
        }
        EXPECT_EQ(ed.selection, c.selection);
    }

    // Delete: a valid selection removes its element; a stale one is only dropped.
    MiseEnPage layout;
    layout.elements = {dial({0, 0, 0.1f, 0.1f})};
    StudioEditeur ed;
    ed.selection = 3;
    // This call does more than read: it also clears a selection that is out of range, as the next
    // check shows.
    EXPECT_EQ(valid_selection(ed, layout), std::nullopt);
    EXPECT_EQ(ed.selection, std::nullopt);
    ed.selection = 1;
    delete_selected(ed, layout);
    EXPECT_EQ(layout.elements.size(), 1u);
    ed.selection = 0;
    delete_selected(ed, layout);
    EXPECT_TRUE(layout.elements.empty());
    EXPECT_EQ(ed.selection, std::nullopt);
    // A click on an empty layout clears the selection; so does an unknown position.
    ed.selection = 0;
    click_select(ed, layout, kCanvas, std::array<float, 2>{10, 10});
    EXPECT_EQ(ed.selection, std::nullopt);
}

TEST(StudioElements, TheAddButtonsElements) {
    app_test::LangGuard g;
    LANG = 1;
    SessionData s;
    s.time = {0, 1};
    for (const char* name : {"gps_speed_kmh", "acc_y", "acc_x"}) {
        Channel c;
        c.name = name;
        c.values = {0, 1};
        s.channels.push_back(c);
    }
    MiseEnPage layout;
    StudioEditeur ed;
    // The additions are appended in this order, and the checks below rely on it when they address
    // the elements by index.
    for (NouvelElement k : {NouvelElement::vue, NouvelElement::cadran, NouvelElement::chiffres,
                            NouvelElement::gg, NouvelElement::plan}) {
        EXPECT_TRUE(add_element(ed, layout, k, &s));
        EXPECT_EQ(ed.selection, layout.elements.size() - 1) << "the new element is selected";
    }
    ASSERT_EQ(layout.elements.size(), 5u);
    // Square in points, not in fractions: on a 16:9 canvas the height fraction is 0.2 × 16 / 9 =
    // 0.3556. At 1600 × 900 both sides are 320 points.
    const std::array<float, 4> square{0.4f, 0.32f, 0.2f, 0.35555556f};
    EXPECT_EQ(layout.elements[0].cadre, (std::array<float, 4>{0.6f, 0.05f, 0.36f, 0.36f}));
    // The expected value is wrapped in a Contenu so that both sides have the same variant type;
    // the comparison then covers the kind of content as well as its angles.
    EXPECT_EQ(layout.elements[0].contenu.kind, (Contenu{Contenu::Video{180, 0, 90}}.kind));
    EXPECT_EQ(layout.elements[1].cadre, square);
    EXPECT_EQ(std::get<Contenu::Compteur>(layout.elements[1].contenu.kind).canal, "gps_speed_kmh");
    EXPECT_EQ(std::get<Contenu::Compteur>(layout.elements[2].contenu.kind).style,
              StyleCompteur::numerique);
    EXPECT_EQ(layout.elements[2].cadre, (std::array<float, 4>{0.42f, 0.82f, 0.16f, 0.13f}));
    const auto& gg = std::get<Contenu::Gg>(layout.elements[3].contenu.kind);
    EXPECT_EQ(gg.lateral, "acc_y");
    EXPECT_EQ(gg.longitudinal, "acc_x");
    EXPECT_EQ(layout.elements[3].cadre, square);
    EXPECT_EQ(layout.elements[4].cadre, square);

    // Without a session: empty channel names, and the default layout's fallback pair.
    const auto no_session = new_element(NouvelElement::cadran, nullptr);
    EXPECT_EQ(std::get<Contenu::Compteur>(no_session->contenu.kind).canal, "");
    const auto gg_default = new_element(NouvelElement::gg, nullptr);
    EXPECT_EQ(std::get<Contenu::Gg>(gg_default->contenu.kind).lateral, "gps_a_lat");

    struct Label {
        const char* fr;
        const char* en;
    };
    // Only the descriptive words are translated; channel names appear as stored, and the view's
    // label carries its yaw.
    const Label labels[] = {{"Vue vidéo (180°)", "Video view (180°)"},
                            {"Cadran · gps_speed_kmh", "Dial · gps_speed_kmh"},
                            {"Chiffres · gps_speed_kmh", "Digits · gps_speed_kmh"},
                            {"Diagramme G-G", "G-G diagram"},
                            {"Plan du circuit", "Track map"}};
    // The label is built from LANG at the time of the call, so the same elements give both
    // languages without being created again.
    for (std::size_t i = 0; i < 5; ++i) {
        LANG = 0;
        EXPECT_EQ(element_label(layout.elements[i]), labels[i].fr);
        LANG = 1;
        EXPECT_EQ(element_label(layout.elements[i]), labels[i].en);
    }
}

TEST(StudioLaps, TheTickedSpan) {
    const std::vector<Lap> laps = {{1, 0, 60}, {2, 60, 125}, {3, 125, 190}};
    // These are positions in the list, not lap numbers: 0 and 2 designate laps 1 and 3.
    const std::set<std::size_t> ticked = {0, 2};
    LapRangeSummary s = lap_range_summary(laps, ticked);
    EXPECT_TRUE(s.has_span);
    EXPECT_EQ(s.ticked, 2u);
    // The span runs from the start of the first ticked lap to the end of the last, 190 - 0. Adding
    // up only the ticked laps would give 60 + 65 = 125.
    EXPECT_DOUBLE_EQ(s.span_s, 190.0) << "unticked laps between count";
    // The summary lists the laps of the whole session, ticked or not; index 1 is the unticked lap,
    // 125 - 60 = 65 seconds long.
    ASSERT_EQ(s.session_laps.size(), 3u);
    EXPECT_DOUBLE_EQ(s.session_laps[1].end - s.session_laps[1].start, 65.0);
    EXPECT_FALSE(lap_range_summary(laps, {}).has_span);
    // The end is excluded, so equal bounds give an empty list.
    EXPECT_EQ(index_range_list(0, 3), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(index_range_list(3, 3).empty());
}
