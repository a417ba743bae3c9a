// The video view drawn in a headless context: compared lanes fed to the window directly, their
// captions and textures, the Space key, the cursor-outside warning, the sound icon's alert tint,
// and the disjoint-clocks information rows.
#include "video_window/ui/video_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "session/data.hpp"
#include "platform/gui/images.hpp"
#include "workspace/prefs.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "video_window/video_view_rules.hpp"
#include "video_window/ui/kept_icon.hpp"
#include "video_window/ui/video360_paint.hpp"
#include "video_window/ui/video_alignment.hpp"

namespace {

// The size of the rectangle given to the view. The harness puts it at (10, 10), so it reaches
// (1010, 610) on a screen of 1100 by 700.
const ImVec2 kPane{1000.0f, 600.0f};

// A uniform picture of one luma byte per pixel and half as many chroma bytes: 32 × 18 takes 864
// bytes. The value 128 is mid-grey in luma and neutral in chroma. The width is widened first, so
// the product is not computed in 32 bits.
DecodedFrame grey_frame(std::uint32_t w, std::uint32_t h) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(std::size_t{w} * h * 3 / 2, 128);
    return f;
}

// Every lane gets the same lap, from 100 to 160 s, so `time` alone decides whether it has reached
// the end of its lap.
LaneRequest lane_request(const char* key, const char* path, const char* label, double time) {
    LaneRequest r;
    r.source = VideoSource{std::nullopt, path, 0.0, false};
    r.key = key;
    r.label = label;
    r.time = time;
    r.lap_range = std::pair{100.0, 160.0};
    r.color = 0xFF3080F0u;
    return r;
}

// A lane decoder with a picture on screen.
void give_picture(VideoLane& lane, double time) {
    // Replaces any decoder that the lane had. The step is put straight into `shown`, so no file is
    // opened and the paths need not exist.
    lane.decoder.emplace();
    lane.decoder->duration_s = 300.0;
    TimeStep step;
    step.time = time;
    step.frames.push_back(grey_frame(32, 18));
    lane.decoder->shown = std::move(step);
}

// Keeps the session, the window and the cursor from one draw to the next, so a test can change a
// field and draw again to see the effect. The texts are in English while it lives; the destructor
// puts LANG back to 0, which other tests count on for French.
struct Harness : test_ui::HeadlessUi {
    SessionData session;
    VideoWindow w = new_video_window(VideoSource{std::nullopt, "/v/main.mp4", 0.0, false});
    double cursor = 10.0;
    ViewRequest last = ViewRequest::None;
    Harness() : HeadlessUi({1100, 700}) {
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
        LANG = 1;
        session.time = TimeBase(std::vector<double>{0.0, 50.0, 100.0});
        // The same length as the session's time base, which runs from 0 to 100 s.
        w.duration_s = 100.0;
    }
    ~Harness() { LANG = 0; }
    void draw() {
        frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            // Twenty points larger than the pane, which leaves a margin of 10 on each side.
            ImGui::SetNextWindowSize({kPane.x + 20.0f, kPane.y + 20.0f});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            last = video_view(w, {{10.0f, 10.0f}, {10.0f + kPane.x, 10.0f + kPane.y}}, session,
                              cursor, w.views.front().id);
            ImGui::End();
        });
    }
};

}  // namespace

TEST(VideoViewUi, TwoComparedLanesAndTheirTextures) {
    Harness h;
    // The first lane is 0.04 s before the end of its lap at 160, near enough for the "end of lap"
    // caption. The second, at 120, is well inside and must not have it.
    assign_lanes(h.w, {lane_request(":3", "/v/a.mp4", "a.mp4 · Lap 3", 159.96),
                       lane_request("0:1", "/v/b.mp4", "b.mp4 · Lap 1", 120.0)});
    give_picture(h.w.lanes[0], 159.96);
    give_picture(h.w.lanes[1], 120.0);
    h.w.playing = true;
    h.draw();
    const VideoView& v = h.w.views.front();
    ASSERT_EQ(v.lane_textures.size(), 2u);
    // Copied out as plain numbers, because later draws shrink and then empty the vector, and the
    // freed ids are still looked up.
    const std::uint32_t first = v.lane_textures[0].texture;
    const std::uint32_t second = v.lane_textures[1].texture;
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Texture names are plain integers, and ImGui's id type has to be made from them through a
    // pointer-sized one.
    auto id = [](std::uint32_t t) { return reinterpret_cast<ImTextureID>(std::intptr_t{t}); };
    // A live texture has pixels here; a freed one gives null, which the checks below use.
    ASSERT_NE(h.texture_pixels(id(first)), nullptr);
    EXPECT_TRUE(h.drew_text("a.mp4 · Lap 3 · end of lap"));
    EXPECT_TRUE(h.drew_text("b.mp4 · Lap 1"));
    EXPECT_FALSE(h.drew_text("b.mp4 · Lap 1 · end of lap"));

    // A picture at the same time reuses the texture; a new time updates it in place.
    h.draw();
    EXPECT_EQ(h.w.views.front().lane_textures[0].texture, first);
    // The step's time is what tells the view that the picture changed. The data is the same grey
    // as before, yet the texture must record the new time and keep its name.
    h.w.lanes[0].decoder->shown->time = 150.0;
    h.draw();
    EXPECT_EQ(h.w.views.front().lane_textures[0].texture, first);
    EXPECT_EQ(h.w.views.front().lane_textures[0].time, 150.0);

    // The second lane goes: its texture is freed with it.
    assign_lanes(h.w, {lane_request(":3", "/v/a.mp4", "a.mp4 · Lap 3", 140.0)});
    h.draw();
    ASSERT_EQ(h.w.views.front().lane_textures.size(), 1u);
    // Shrinking the vector is not enough: the texture itself must be gone too.
    EXPECT_EQ(h.texture_pixels(id(second)), nullptr);
    // No lanes: the window's own picture ("Decoding…" until it has one); the lane textures go.
    assign_lanes(h.w, {});
    h.draw();
    EXPECT_TRUE(h.drew_text("Decoding…"));
    EXPECT_TRUE(h.w.views.front().lane_textures.empty());
    EXPECT_EQ(h.texture_pixels(id(first)), nullptr);
}

TEST(VideoViewUi, LanePicturesKeepTheirAspect) {
    Harness h;
    assign_lanes(h.w, {lane_request(":3", "/v/a.mp4", "wide", 120.0),
                       lane_request("0:1", "/v/b.mp4", "square", 120.0)});
    give_picture(h.w.lanes[0], 120.0);  // 32 × 18: the grid's aspect
    give_picture(h.w.lanes[1], 120.0);
    // Swapped in after give_picture, which makes 32 × 18 frames only.
    h.w.lanes[1].decoder->shown->frames[0] = grey_frame(18, 18);
    h.draw();
    const VideoView& v = h.w.views.front();
    ASSERT_EQ(v.lane_textures.size(), 2u);
    // Filled in lane order, so drawn[0] is the wide picture and drawn[1] the square one. The
    // texture id is what links a drawn image to its lane.
    std::vector<const test_ui::DrawnImage*> drawn;
    for (const LaneTexture& t : v.lane_textures)
        for (const test_ui::DrawnImage& i : h.images())
            if (i.texture == reinterpret_cast<ImTextureID>(std::intptr_t{t.texture}))
                drawn.push_back(&i);
    ASSERT_EQ(drawn.size(), 2u);
    const auto width = [](const test_ui::DrawnImage* i) { return i->max.x - i->min.x; };
    const auto height = [](const test_ui::DrawnImage* i) { return i->max.y - i->min.y; };
    // 32 / 18 is 1.78, the grid's own aspect, so this picture fills its rectangle. Its width can
    // therefore stand for that of the other rectangle below.
    EXPECT_NEAR(width(drawn[0]) / height(drawn[0]), 32.0f / 18, 0.01f);
    // The square picture in its 16:9 rectangle (whose left edge is 14 points before its
    // caption): as high, centred across.
    EXPECT_NEAR(width(drawn[1]), height(drawn[1]), 0.01f);
    EXPECT_NEAR(drawn[1]->min.y, drawn[0]->min.y, 0.01f);
    EXPECT_NEAR(drawn[1]->max.y, drawn[0]->max.y, 0.01f);
    const test_ui::DrawnText* caption = h.find_text("square");
    ASSERT_NE(caption, nullptr);
    // The caption begins 14 points inside the left edge, so going back 14 and then adding half a
    // rectangle's width gives the centre.
    const float rect_centre = caption->pos.x - 14.0f + 0.5f * width(drawn[0]);
    EXPECT_NEAR(drawn[1]->min.x + 0.5f * width(drawn[1]), rect_centre, 0.5f);
}

TEST(VideoViewUi, TheMountButtonShowsItsIconAndAngle) {
    // At 0 the button shows the icon alone; at 90 it shows the angle as well.
    for (const float mount : {0.0f, 90.0f}) {
        SCOPED_TRACE(mount);
        Harness h;
        h.w.spherical = true;
        h.w.mount_deg = mount;
        h.draw();
        // The check compares ids, so the source and the 28 × 28 size must be the ones the button
        // asks for.
        const ImTextureID icon = platform::image_texture(kept_icon_source("rotate-cw"), 28, 28);
        EXPECT_TRUE(std::any_of(h.images().begin(), h.images().end(),
                                [&](const test_ui::DrawnImage& i) { return i.texture == icon; }));
        EXPECT_EQ(h.drew_text("90°"), mount == 90.0f);
        EXPECT_FALSE(h.drew_text("\xE2\x86\xBB"));  // no longer the "↻" text
    }
}

TEST(VideoViewUi, ALaneTakenOverByFileKeepsItsGpuState) {
    Harness h;
    assign_lanes(h.w, {lane_request(":3", "/v/a.mp4", "a · Lap 3", 120.0)});
    give_picture(h.w.lanes[0], 120.0);
    // Held here as well, so the check below compares the very same object and not an equal one.
    const auto gpu = std::make_shared<Video360Gpu>();
    h.w.lanes[0].gpu = gpu;
    // Lap 4 of the same file: a new key, the same decoder, and the textures that hold its
    // pictures on the card.
    assign_lanes(h.w, {lane_request(":4", "/v/a.mp4", "a · Lap 4", 130.0)});
    // The key went from ":3" to ":4" and only the path matches, so the lane is taken over by its
    // file.
    ASSERT_EQ(h.w.lanes.size(), 1u);
    EXPECT_TRUE(h.w.lanes[0].decoder);
    EXPECT_EQ(h.w.lanes[0].gpu, gpu);
}

TEST(VideoViewUi, SpaceTogglesOnlyWithThePointerOverThePane) {
    Harness h;
    h.mouse_move({500.0f, 400.0f});
    // A first draw with the pointer in place, before the key is pressed, so the view already knows
    // that the pointer is over the pane.
    h.draw();
    h.press_key(platform::Key::Space);
    h.draw();
    EXPECT_TRUE(h.w.playing);
    h.press_key(platform::Key::Space);
    h.draw();
    EXPECT_FALSE(h.w.playing);
    // Still on the 1100 by 700 screen, but past the pane's right and bottom edges at 1010 and 610.
    h.mouse_move({1080.0f, 690.0f});  // outside the pane
    h.draw();
    h.press_key(platform::Key::Space);
    h.draw();
    EXPECT_FALSE(h.w.playing);
}

TEST(VideoViewUi, UnknownViewDrawsNothing) {
    Harness h;
    h.frame([&] {
        ImGui::Begin("host");
        // Calls the view directly, because draw() passes the id of an existing view.
        h.last = video_view(h.w, {{0, 0}, {100, 100}}, h.session, h.cursor, 999);
        ImGui::End();
    });
    EXPECT_EQ(h.last, ViewRequest::None);
    EXPECT_FALSE(h.drew_text("Decoding…"));
}

TEST(VideoViewUi, CursorOutsideTheVideoWarns) {
    Harness h;
    // 900 s, the gap of the last case, is 15 min.
    const std::string line =
        "The cursor falls outside the video, by 15 min — the picture cannot follow.";
    // Without a gap there is no warning. The hint needs at least 900 s, a quarter of an hour (900
    // / 3600 = 0.25 h), so 899 s gives the warning alone.
    const struct {
        std::optional<double> gap;
        bool line, hint;
    } cases[] = {{std::nullopt, false, false}, {899.0, true, false}, {900.0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap.value_or(-1));
        h.w.outside_gap_s = c.gap;
        h.draw();
        // Searches for the part before the amount, so the same text serves for both gaps.
        const test_ui::DrawnText* t = h.find_text("The cursor falls outside the video, by ");
        EXPECT_EQ(t != nullptr, c.line);
        if (t) EXPECT_EQ(t->color, platform::to_imgui(current_palette()[47]));
        EXPECT_EQ(h.drew_text("About 0.25 h apart:"), c.hint);
    }
    // The last case, 900 s, is still the one on screen.
    EXPECT_TRUE(h.drew_text(line));
    // The same gap next frame: the kept texts are not made again.
    const char* bytes = h.w.views.front().texts.outside.text().data();
    h.draw();
    EXPECT_EQ(h.w.views.front().texts.outside.text().data(), bytes);
}

TEST(VideoViewUi, SoundIconTakesTheAlertColourOnAnError) {
    Harness h;
    const auto& pal = current_palette();
    // Takes the tints of every image drawn, not only the sound icon's. The count of 0 before the
    // error is what lets the single alert tint after it be put down to the sound icon.
    auto sound_tints = [&] {
        std::vector<ImU32> tints;
        for (const test_ui::DrawnImage& img : h.images()) tints.push_back(img.tint);
        return tints;
    };
    h.draw();
    const auto plain = sound_tints();
    EXPECT_EQ(std::count(plain.begin(), plain.end(), platform::to_imgui(pal[47])), 0);
    h.w.sound_on = true;
    h.w.sound_error = "no device";
    h.draw();
    const auto alert = sound_tints();
    EXPECT_EQ(std::count(alert.begin(), alert.end(), platform::to_imgui(pal[47])), 1);
    // The other icons must keep their usual colour.
    EXPECT_GT(std::count(alert.begin(), alert.end(), platform::to_imgui(pal[20])), 0);
}

TEST(VideoInfoPanel, ThreeRowsInTheGrid) {
    test_ui::HeadlessUi ui({900, 400});
    ui.load_fonts(theme::fonts());
    for (const std::uint8_t lang : {std::uint8_t{1}, std::uint8_t{0}}) {
        LANG = lang;
        // Two frames: the table measures its columns in the first.
        ui.frames(2, [&] {
            ImGui::SetNextWindowSize({860.0f, 300.0f});
            ImGui::Begin("host");
            if (ImGui::BeginTable("disjoint_grid", 2)) {
                // The start's 0.9 s is dropped, giving 22:13:20, and the end is 3600 s after that
                // second, at 23:13:20. The video has no range, hence "no UTC clock". The gap of
                // 7170 s is 1 h 59 min 30 s and shows as "2 h 00", rounded to the minute.
                video_info_panel(std::pair{1'700'000'000.9, 1'700'003'600.0}, "run.qxr",
                                 std::nullopt, "GX010042.MP4", 7170.0);
                ImGui::EndTable();
            }
            ImGui::End();
        });
        SCOPED_TRACE(int{lang});
        const bool en = lang == 1;
        EXPECT_TRUE(ui.drew_text(en ? "Open file" : "Fichier ouvert"));
        EXPECT_TRUE(ui.drew_text("run.qxr   14/11/2023 22:13:20 → 23:13:20 UTC"));
        EXPECT_TRUE(ui.drew_text(en ? "GX010042.MP4   (no UTC clock)"
                                    : "GX010042.MP4   (pas d'horloge UTC)"));
        EXPECT_TRUE(ui.drew_text(en ? "Gap" : "Écart"));
        EXPECT_TRUE(ui.drew_text("2 h 00"));
        // Labels in the first column, texts in the second.
        const test_ui::DrawnText* label = ui.find_text(en ? "Video" : "Vidéo");
        const test_ui::DrawnText* value = ui.find_text("2 h 00");
        ASSERT_TRUE(label && value);
        // Compares positions across, since finding both texts would not show that they are in
        // separate columns.
        EXPECT_LT(label->pos.x, value->pos.x);
    }
    // No harness here to put the language back, so the test does it itself.
    LANG = 0;
}
