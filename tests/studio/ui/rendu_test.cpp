#include "studio/ui/rendu.hpp"

#include <gtest/gtest.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "base/i18n.hpp"
#include "headless_ui.hpp"
#include "platform/core/process.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/imgui_lock.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/textures.hpp"
#include "studio/layouts.hpp"
#include "theme.hpp"
#include "vorl-video/nv12.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "tests/support/fixtures.hpp"

namespace {

using platform::Key;

class Lang {
  public:
    explicit Lang(std::uint8_t v) : saved_(LANG.load()) { LANG.store(v); }
    ~Lang() { LANG.store(saved_); }

  private:
    std::uint8_t saved_;
};

ElementPlan element(std::array<float, 4> cadre, Contenu c) {
    ElementPlan e;
    e.cadre = cadre;
    e.contenu = std::move(c);
    return e;
}

Channel channel(std::string name, std::vector<double> values) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    return c;
}

// A two-track GoPro cubemap of 32-pixel faces, mid grey.
Studio360State& grey_sphere(Studio360State& st) {
    EacLayout layout;
    layout.faces = gopro_eac_faces();
    layout.width = 96;
    layout.height = 32;
    layout.face_size = 32;
    layout.column_pitch = 32;
    std::vector<DecodedFrame> frames(2);
    for (auto& f : frames) {
        f.width = 96;
        f.height = 32;
        f.data.assign(96 * 32 * 3 / 2, 128);
    }
    take_360_frames(st, layout, frames, 1.0);
    return st;
}

class StudioLoop : public ::testing::Test {
  protected:
    StudioLoop() : ui({640, 360}) { ui.load_fonts(theme::fonts()); }
    void paint(const std::function<void(const platform::Painter&, const platform::Rect&)>& f) {
        ui.frame([&] {
            const platform::Painter p(ImGui::GetBackgroundDrawList());
            f(p, platform::Rect{{0, 0}, {640, 360}});
        });
    }
    test_ui::HeadlessUi ui;
};

TEST_F(StudioLoop, PainterTextsGoThroughTheToolkit) {
    const SessionData s = [] {
        SessionData x;
        x.time = TimeBase({0.0, 10.0});
        x.channels = {channel("lat", {2.4, 2.4}), channel("lon", {0, 0}),
                      channel("g", {-3.5, -3.5})};
        return x;
    }();
    StudioPaintContext ctx;
    ctx.session = &s;
    ctx.time = 5;
    ContenuCompteur digits;
    digits.canal = "g";
    digits.style = StyleCompteur::numerique;
    digits.decimales = 1;
    MiseEnPage layout;
    layout.elements = {element({0, 0, 0.5f, 1}, Contenu{ContenuGg{"lat", "lon", 1.5}}),
                       element({0.5f, 0, 0.5f, 0.3f}, Contenu{digits})};
    for (const auto& [lang, minus] : {std::pair{0, "\u22123.5"}, std::pair{1, "-3.5"}}) {
        SCOPED_TRACE(lang);
        const Lang l(static_cast<std::uint8_t>(lang));
        ui.frames(2, [&] {
            studio_preview_paint(platform::Painter(ImGui::GetBackgroundDrawList()),
                                 {{0, 0}, {640, 360}}, layout, ctx, {});
        });
        EXPECT_TRUE(ui.drew_text("2.40 g"));
        EXPECT_TRUE(ui.drew_text("1.5 g"));
        EXPECT_TRUE(ui.drew_text(minus));
        // The magnitude sits centred under the disc, in the monospace face at 0.11 R.
        const test_ui::DrawnText* m = ui.find_text("2.40 g");
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(m->size, 0.11f * 0.5f * 320 * 0.96f, 0.5f);
    }
}

TEST_F(StudioLoop, DialScalesAsDrawn) {
    const Lang english(1);
    struct Case {
        const char* name;
        double lo, hi;
        const char* unit;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {"0 to 250", 0, 250, "km/h", {"50", "100", "150", "200", "250", "km/h"}},
        {"0 to 8000", 0, 8000, "rpm", {"1", "2", "7", "8", "\u00d71000 rpm"}},
        {"0 to 1", 0, 1, "", {"0.0", "0.2", "0.8", "1.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionData s;
        s.time = TimeBase({0.0, 1.0});
        s.channels = {channel("v", {c.lo, c.lo})};
        if (*c.unit) s.channels[0].cal = ChannelCal{1, 0, c.unit};
        StudioPaintContext ctx;
        ctx.session = &s;
        ContenuCompteur g;
        g.canal = "v";
        g.min = c.lo;
        g.max = c.hi;
        MiseEnPage layout;
        layout.elements = {element({0, 0, 1, 1}, Contenu{g})};
        ui.frames(2, [&] {
            studio_preview_paint(platform::Painter(ImGui::GetBackgroundDrawList()),
                                 {{0, 0}, {640, 360}}, layout, ctx, {});
        });
        for (const char* t : c.texts) EXPECT_TRUE(ui.drew_text(t)) << t;
    }
}

TEST_F(StudioLoop, PreviewWithoutVideoWindowShowsPlaceholders) {
    MiseEnPage layout;
    ContenuCompteur gauge;
    gauge.canal = "speed";
    layout.elements = {element({0, 0, 0.5f, 0.5f}, Contenu{ContenuVideo{}}),
                       element({0.5f, 0.5f, 0.5f, 0.5f}, Contenu{gauge})};
    for (const auto& [lang, word] : {std::pair{0, "vidéo"}, std::pair{1, "video"}}) {
        const Lang l(static_cast<std::uint8_t>(lang));
        paint([&](const platform::Painter& p, const platform::Rect& area) {
            studio_preview(p, area, layout, {}, nullptr);
        });
        const test_ui::DrawnText* t = ui.find_text(word);
        ASSERT_NE(t, nullptr) << word;
        EXPECT_EQ(t->text, word);
        EXPECT_EQ(t->color, IM_COL32(150, 150, 150, 255));
        EXPECT_GT(t->pos.x, 120);  // centred on the element's centre (160, 90)
        EXPECT_LT(t->pos.x, 160);
        EXPECT_TRUE(ui.drew_text("\u2014"));  // the gauge is still drawn, without a value
    }
}

TEST_F(StudioLoop, FlatPictureIsCroppedToFill) {
    MiseEnPage layout;
    layout.elements = {element({0, 0, 0.5f, 1}, Contenu{ContenuVideo{}})};  // 320 × 360
    StudioVideoInputs in;
    in.flat = StudioFlatTexture{reinterpret_cast<ImTextureID>(std::intptr_t{4242}), 1920, 1080};
    std::array<ImVec2, 2> uv{};
    ImVec4 clip{};
    ui.frame([&] {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        studio_preview_paint(platform::Painter(list), {{0, 0}, {640, 360}}, layout, {}, in);
        const int n = list->VtxBuffer.Size;
        ASSERT_GE(n, 4);
        uv = {list->VtxBuffer[n - 4].uv, list->VtxBuffer[n - 2].uv};
        clip = list->CmdBuffer.back().ClipRect;
    });
    const auto want = crop_uv(1920, 1080, 320, 360);
    EXPECT_NEAR(uv[0].x, want[0], 1e-6);
    EXPECT_NEAR(uv[1].x, want[2], 1e-6);
    EXPECT_NEAR(uv[0].y, 0, 1e-6);
    EXPECT_NEAR(uv[1].y, 1, 1e-6);
    ASSERT_EQ(ui.images().size(), 1u);
    EXPECT_EQ(ui.images()[0].min.x, 0);
    EXPECT_EQ(ui.images()[0].max.x, 320);
    (void)clip;
}

TEST_F(StudioLoop, ViewsOfASphereTakeSlotsFromTheTop) {
    auto st = std::make_shared<Studio360State>();
    grey_sphere(*st);
    MiseEnPage layout;
    for (int i = 0; i < 17; ++i) {
        layout.elements.push_back(
            element({0.05f * i, 0, 0.05f, 0.1f}, Contenu{ContenuVideo{0, 0, 90}}));
    }
    StudioVideoInputs in;
    in.spherical = true;
    in.view360 = st;
    paint([&](const platform::Painter& p, const platform::Rect& area) {
        studio_preview_paint(p, area, layout, {}, in);
    });
    for (std::size_t slot = 0; slot < 16; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(st->slots[slot].valid);
    }
    // Slot 0 was made last, by the seventeenth element.
    EXPECT_EQ(ui.images().size(), 17u);
    EXPECT_EQ(ui.images().back().texture, st->slots[0].texture.get());
    EXPECT_EQ(ui.images()[0].texture, st->slots[15].texture.get());
    EXPECT_EQ(ui.images()[2].texture, st->slots[13].texture.get());
    // The same frame again: every view keeps its picture.
    const void* before = st->slots[15].texture.get();
    paint([&](const platform::Painter& p, const platform::Rect& area) {
        studio_preview_paint(p, area, layout, {}, in);
    });
    EXPECT_EQ(st->slots[15].texture.get(), before);
}

TEST_F(StudioLoop, PreviewUploadsOnlyANewFrameTime) {
    StudioPreviewVideo preview;
    DecodedFrame f;
    f.width = 4;
    f.height = 2;
    f.data.assign(12, 128);
    ui.frame([&] {
        EXPECT_TRUE(preview_flat_texture(preview, &f, 1.0));
        EXPECT_TRUE(preview_flat_texture(preview, &f, 1.0));
    });
    EXPECT_EQ(preview.uploads, 1u);
    ui.frame([&] { EXPECT_TRUE(preview_flat_texture(preview, &f, 1.5)); });
    EXPECT_EQ(preview.uploads, 2u);
    EXPECT_EQ(preview.time, 1.5);
    DecodedFrame empty;
    ui.frame([&] {
        EXPECT_FALSE(preview_flat_texture(preview, &empty, 2.0));
        EXPECT_FALSE(preview_flat_texture(preview, nullptr, 2.0));
    });
    EXPECT_EQ(preview.uploads, 2u);
    EXPECT_EQ(preview.time, 1.5);
}

class ViewControls : public ::testing::Test {
  protected:
    ViewControls() : ui({600, 400}) { ui.load_fonts(theme::fonts()); }
    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("controls");
        video_view_controls(enabled, lacet, tangage, champ);
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { draw(); });
    }
    ImVec2 at(std::string_view text) {
        const test_ui::DrawnText* t = ui.find_text(text);
        EXPECT_NE(t, nullptr) << text;
        return t ? ImVec2{t->pos.x + 3, t->pos.y + 5} : ImVec2{0, 0};
    }
    // The k-th of the aiming buttons, which the read-back gives as one run of text.
    ImVec2 aim_button(int k) {
        const char* labels[] = {"Front", "Right", "Rear", "Left"};
        const test_ui::DrawnText* t = ui.find_text("Front");
        EXPECT_NE(t, nullptr);
        if (!t) return {0, 0};
        const ImGuiStyle& st = ImGui::GetStyle();
        float x = t->pos.x;
        for (int j = 0; j < k; ++j) {
            x += ImGui::CalcTextSize(labels[j]).x + 2 * st.FramePadding.x + st.ItemSpacing.x;
        }
        return {x + 3, t->pos.y + 5};
    }
    test_ui::HeadlessUi ui;
    bool enabled = true;
    float lacet = 10, tangage = 80, champ = 90;
};

TEST_F(ViewControls, PresetsAimTheViewAndKeepTheField) {
    const Lang english(1);
    frame();
    frame();
    EXPECT_TRUE(ui.drew_text("Field of view"));
    ui.click(aim_button(2), [&] { draw(); });
    EXPECT_EQ(lacet, 180);
    EXPECT_EQ(tangage, 0);
    EXPECT_EQ(champ, 90);
    ui.click(aim_button(3), [&] { draw(); });
    EXPECT_EQ(lacet, -90);

    enabled = false;
    frame();
    ui.click(aim_button(0), [&] { draw(); });
    EXPECT_EQ(lacet, -90);
}

TEST_F(ViewControls, DragAndTypedValuesStayInRange) {
    const Lang english(1);
    frame();
    frame();
    // Dragging the pitch 40 points right (0.5 a point) stops at 89.
    const ImVec2 p = at("80.0");
    ui.mouse_move(p);
    frame();
    ui.mouse_down();
    frame();
    for (int i = 1; i <= 10; ++i) {
        ui.mouse_move({p.x + 4.0f * i, p.y});
        frame();
    }
    ui.mouse_up();
    frame();
    EXPECT_EQ(tangage, 89);

    // Ctrl+click turns the yaw into a text field; 200 typed keeps 180.
    const ImVec2 y = at("10.0");
    ui.key_down(Key::LeftControl, platform::MOD_CTRL);
    ui.click(y, [&] { draw(); });
    ui.key_up(Key::LeftControl);
    frame();
    ui.type_text("200");
    frame();
    ui.press_key(Key::Enter);
    frame();
    frame();
    EXPECT_EQ(lacet, 180);
}

// ---- The export's frame renderer ----------------------------------------------------------------

std::unique_ptr<StudioRenderer> renderer_of(std::uint32_t w, std::uint32_t h) {
    auto r = StudioRenderer::create(w, h);
    EXPECT_TRUE(r) << r.error();
    return r ? std::move(r.value()) : nullptr;
}

TEST(StudioRendererGl, StrideAndAnEmptyLayoutIsOpaqueBlack) {
    for (const auto& [w, stride] : {std::pair{1280u, 5120u}, std::pair{1000u, 4096u}}) {
        SCOPED_TRACE(w);
        auto r = renderer_of(w, 64);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->stride(), stride);
        const auto frame = studio_render_frame(*r, MiseEnPage{}, FlatPicture{}, {});
        ASSERT_TRUE(frame) << frame.error();
        ASSERT_EQ(frame->size(), static_cast<std::size_t>(w) * 64 * 4);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < frame->size(); i += 4) {
            wrong += (*frame)[i] != 0 || (*frame)[i + 1] != 0 || (*frame)[i + 2] != 0 ||
                     (*frame)[i + 3] != 255;
        }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_FALSE(StudioRenderer::create(0, 10));
}

FlatPicture gradient(std::uint32_t w, std::uint32_t h) {
    FlatPicture p;
    p.width = w;
    p.height = h;
    p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            px[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            px[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            px[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
            px[3] = 255;
        }
    }
    return p;
}

TEST(StudioRendererGl, AFullFrameVideoIsItsSource) {
    auto r = renderer_of(160, 90);
    ASSERT_TRUE(r);
    MiseEnPage layout;
    layout.elements = {element({0, 0, 1, 1}, Contenu{ContenuVideo{}})};
    const FlatPicture src = gradient(160, 90);
    for (int round = 0; round < 2; ++round) {  // made, then replaced in place
        SCOPED_TRACE(round);
        const auto frame = studio_render_frame(*r, layout, src, {});
        ASSERT_TRUE(frame) << frame.error();
        ASSERT_EQ(frame->size(), src.rgba.size());
        int worst = 0;
        for (std::size_t i = 0; i < src.rgba.size(); ++i) {
            worst = std::max(worst, std::abs(int((*frame)[i]) - int(src.rgba[i])));
        }
        EXPECT_LE(worst, 1);
    }
    // A picture whose bytes do not match its size is not shown, not even the previous one.
    FlatPicture cut = src;
    cut.rgba.resize(100);
    const auto black = studio_render_frame(*r, layout, cut, {});
    ASSERT_TRUE(black) << black.error();
    EXPECT_EQ((*black)[(45 * 160 + 80) * 4], 0);
    EXPECT_EQ((*black)[(45 * 160 + 80) * 4 + 3], 255);
}

// Which leading video elements take the picture one to one (copied into the target rather than
// drawn).
TEST(StudioRendererGl, CopiedViewsAreTheLeadingOneToOneVideoElements) {
    const Contenu video{ContenuVideo{}};
    const Contenu dial{ContenuCompteur{"speed"}};
    struct Case {
        const char* name;
        std::vector<ElementPlan> elements;
        std::uint32_t w, h;
        std::size_t want;
    };
    const Case cases[] = {
        {"whole frame", {element({0, 0, 1, 1}, video), element({0, 0, 0.5f, 0.5f}, dial)}, 160, 90,
         1},
        {"quarter at its size", {element({0.5f, 0.5f, 0.5f, 0.5f}, video)}, 80, 45, 1},
        {"two in a row", {element({0, 0, 1, 1}, video), element({0, 0, 1, 1}, video)}, 160, 90, 2},
        {"another size", {element({0, 0, 1, 1}, video)}, 848, 480, 0},
        {"not on whole pixels", {element({0.001f, 0, 0.5f, 1}, video)}, 80, 90, 0},
        {"a data element first", {element({0, 0, 0.5f, 0.5f}, dial), element({0, 0, 1, 1}, video)},
         160, 90, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiseEnPage layout;
        layout.elements = c.elements;
        EXPECT_EQ(studio_copied_views(layout, c.w, c.h, 160, 90), c.want);
    }
}

TEST(StudioRendererGl, SphericalParametersAreCopiedOncePerChange) {
    auto r = renderer_of(128, 72);
    ASSERT_TRUE(r);
    Studio360State probe;
    grey_sphere(probe);
    SphericalPicture pic;
    pic.layout = *probe.layout;
    pic.frames = probe.frames;
    MiseEnPage layout;
    layout.elements = {element({0, 0, 1, 1}, Contenu{ContenuVideo{0, 0, 90}})};
    for (double t : {1.0, 1.1}) {
        pic.time_s = t;
        const auto frame = studio_render_frame(*r, layout, pic, {});
        ASSERT_TRUE(frame) << frame.error();
        // Mid grey through the view, not the black background.
        const std::size_t mid = (36 * 128 + 64) * 4;
        EXPECT_GT((*frame)[mid], 60);
    }
    EXPECT_EQ(r->view360().parameter_copies, 1u);
    EXPECT_EQ(r->view360().uploads, 2u);
}

// The export's 360 views come from the graphics card at the element's size in output pixels, the
// right way up: they match the processor's reprojection of the same frames at that size. A
// picture the card takes no textures for (an odd side) is reprojected on the processor.
TEST(StudioRendererGl, SphericalViewsOnTheCardMatchTheProcessor) {
    Studio360State st;
    grey_sphere(st);
    SphericalPicture pic;
    pic.layout = *st.layout;
    pic.frames = st.frames;
    for (DecodedFrame& f : pic.frames) {
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x)
                f.data[y * f.width + x] = static_cast<std::uint8_t>(30 + (x * 2 + y * 5) % 190);
    }
    pic.time_s = 2.0;
    const float yaw = 30, pitch = -20, fov = 100;
    MiseEnPage layout;
    layout.elements = {element({0, 0, 1, 1}, Contenu{ContenuVideo{yaw, pitch, fov}})};
    auto r = renderer_of(128, 72);
    ASSERT_TRUE(r);
    const auto frame = studio_render_frame(*r, layout, pic, {});
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_TRUE(r->view360().frames.empty()) << "the card took the frames";
    ReprojectionCache fresh;
    const RgbaImage want = reproject_360_cpu(fresh, pic.layout, pic.frames, 128, 72, std::nullopt,
                                             Quatf{1, 0, 0, 0}, yaw, pitch, fov);
    ASSERT_EQ(want.pixels.size(), frame->size());
    double sum = 0;
    for (std::size_t i = 0; i < frame->size(); ++i) {
        if (i % 4 != 3) sum += std::abs(int((*frame)[i]) - int(want.pixels[i]));
    }
    EXPECT_LT(sum / (128.0 * 72.0 * 3.0), 3.0);

    // An odd picture: no textures on the card, the processor draws the view.
    SphericalPicture odd = pic;
    odd.layout.height = 33;
    for (DecodedFrame& f : odd.frames) {
        f.height = 33;
        f.data.assign(96 * 33 + 96 * 17, 128);
    }
    auto r2 = renderer_of(64, 36);
    ASSERT_TRUE(r2);
    const auto grey = studio_render_frame(*r2, layout, odd, {});
    ASSERT_TRUE(grey) << grey.error();
    EXPECT_FALSE(r2->view360().frames.empty()) << "the processor took the frames";
    EXPECT_GT((*grey)[(18 * 64 + 32) * 4], 60);
}

TEST(StudioRendererGl, AReadBackThatCannotBeHadIsAnError) {
    for (const auto& [lang, text] : {std::pair{0, "Lecture de l'image GPU impossible."},
                                     std::pair{1, "Cannot read the GPU picture back."}}) {
        const Lang l(static_cast<std::uint8_t>(lang));
        const auto none = finish_readback(nullptr, 0, 256, 10, 10);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), text);
        std::vector<std::uint8_t> short_buffer(256 * 9);
        const auto cut = finish_readback(short_buffer.data(), short_buffer.size(), 256, 10, 10);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error(), text);
    }
}

// The preview's element loop drawn by the toolkit's GL renderer in a context of its own, read
// back top row first.
std::vector<std::uint8_t> preview_pixels(const MiseEnPage& layout, const StudioPaintContext& ctx,
                                         int w, int h) {
    auto made = platform::HeadlessGl::create(3, 3);
    EXPECT_TRUE(made) << made.error();
    if (!made) return {};
    auto& gl = *made;
    gl->make_current();
    const platform::gl::Api& a = *gl->api();
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    a.GenFramebuffers(1, &fbo);
    a.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    a.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);

    const std::lock_guard lock(platform::imgui_lock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* gui = ImGui::CreateContext();
    ImGui::SetCurrentContext(gui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {float(w), float(h)};
    io.DeltaTime = 1.0f / 60.0f;
    platform::set_fonts(theme::fonts());
    platform::set_texture_backend(
        std::shared_ptr<platform::TextureBackend>(platform::gl_textures()));
    ImGui_ImplOpenGL3_Init("#version 330 core");
    for (int i = 0; i < 3; ++i) {
        if (platform::prepare_fonts(1.0f) && i > 0) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        const platform::Painter p(ImGui::GetBackgroundDrawList());
        const platform::Rect area{{0, 0}, {float(w), float(h)}};
        p.rect_filled(area, 0.0f, platform::Color32::rgb(0, 0, 0));
        studio_preview(p, area, layout, ctx, nullptr);
        ImGui::Render();
    }
    a.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<std::uint8_t> bottom_first(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_first.data());
    platform::set_texture_backend(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(gui);
    ImGui::SetCurrentContext(previous);
    a.DeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    gl->release();
    std::vector<std::uint8_t> out;
    unpad_rows(bottom_first, static_cast<std::size_t>(w) * 4, w, h, out);
    return out;
}

TEST(StudioRendererGl, PreviewAndExportGiveTheSamePixels) {
    const Lang english(1);
    SessionData s;
    s.time = TimeBase({0.0, 1.0, 2.0});
    s.channels = {channel("speed", {80, 120, 160}), channel("lat", {0.5, 0.8, 1.0}),
                  channel("lon", {-0.2, 0.1, 0.3})};
    StudioPaintContext ctx;
    ctx.session = &s;
    ctx.time = 1.3;
    const StudioRanges ranges{{"speed", {80, 160}}};
    ctx.ranges = &ranges;
    const std::vector<std::array<double, 2>> outline{
        {45.0, 5.0}, {45.01, 5.02}, {45.02, 5.0}, {45.0, 5.0}};
    ctx.outline = outline;
    ContenuCompteur dial;
    dial.canal = "speed";
    ContenuCompteur digits = dial;
    digits.style = StyleCompteur::numerique;
    MiseEnPage layout;
    layout.elements = {element({0, 0, 0.4f, 0.6f}, Contenu{dial}),
                       element({0.4f, 0, 0.3f, 0.2f}, Contenu{digits}),
                       element({0.4f, 0.3f, 0.3f, 0.7f}, Contenu{ContenuGg{"lat", "lon", 1.5}}),
                       element({0.7f, 0, 0.3f, 0.5f}, Contenu{ContenuPlan{}})};
    auto r = renderer_of(480, 270);
    ASSERT_TRUE(r);
    const auto exported = studio_render_frame(*r, layout, FlatPicture{}, ctx);
    ASSERT_TRUE(exported) << exported.error();
    const std::vector<std::uint8_t> preview = preview_pixels(layout, ctx, 480, 270);
    ASSERT_EQ(preview.size(), exported->size());
    std::size_t differ = 0, lit = 0;
    for (std::size_t i = 0; i < preview.size(); ++i) {
        differ += std::abs(int(preview[i]) - int((*exported)[i])) > 2;
        lit += (*exported)[i] > 100;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, 1000u);  // something was drawn
}

// The first picture of the fixture through ffmpeg, as RGBA.
std::optional<FlatPicture> first_picture(const std::filesystem::path& video, std::uint32_t w,
                                         std::uint32_t h) {
    process::Command cmd;
    cmd.program = "/usr/bin/ffmpeg";
    cmd.args = {"-v",        "error", "-i", "file:" + video.string(),
                "-frames:v", "1",     "-f", "rawvideo",
                "-pix_fmt",  "nv12",  "-"};
    const auto done = process::run(cmd, std::size_t{64} << 20);
    if (!done || done->exit_code != 0) return std::nullopt;
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(done->out.begin(), done->out.end());
    if (f.data.size() != static_cast<std::size_t>(w) * h * 3 / 2) return std::nullopt;
    FlatPicture p;
    p.width = w;
    p.height = h;
    p.rgba = nv12_to_rgba(f);
    return p;
}

// A lap of a round track at about 100 km/h, sampled at 10 Hz, with the paint context that views
// it at 7.3 s.
struct LapScene {
    SessionData s;
    StudioRanges ranges{{"gps_speed_kmh", {70, 130}}, {"rpm", {4500, 7500}}};
    std::vector<std::array<double, 2>> outline;
    StudioPaintContext ctx;

    LapScene() {
        std::vector<double> t, kmh, rpm, glat, glon, lat, lng;
        for (int i = 0; i <= 300; ++i) {
            const double a = i * 2 * 3.14159265358979 / 300;
            t.push_back(i * 0.1);
            kmh.push_back(100 + 30 * std::sin(3 * a));
            rpm.push_back(6000 + 1500 * std::sin(3 * a));
            glat.push_back(1.1 * std::cos(2 * a));
            glon.push_back(0.6 * std::sin(3 * a));
            lat.push_back(45.0 + 0.004 * std::sin(a));
            lng.push_back(5.0 + 0.006 * std::cos(a) * (1 + 0.3 * std::sin(2 * a)));
        }
        s.time = TimeBase(t);
        s.channels = {channel("gps_speed_kmh", kmh), channel("rpm", rpm),
                      channel("gps_a_lat", glat),    channel("gps_a_long", glon),
                      channel("gps_lat", lat),       channel("gps_lng", lng)};
        s.channels[0].cal = ChannelCal{1, 0, "km/h"};
        ctx.session = &s;
        ctx.time = 7.3;
        ctx.ranges = &ranges;
        for (std::size_t i = 0; i < lat.size(); ++i) outline.push_back({lat[i], lng[i]});
        ctx.outline = outline;
        ctx.position = {"gps_lat", "gps_lng"};
    }
    LapScene(const LapScene&) = delete;
    LapScene& operator=(const LapScene&) = delete;
};

TEST(StudioRendererGl, DefaultLayoutOverTheFirstPictureOfARecording) {
    const std::filesystem::path video = OSTRALE_FIXTURES_DIR "/gpmf/max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(video);
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const auto pic = first_picture(video, 848, 480);
    ASSERT_TRUE(pic);
    const Lang english(1);
    const LapScene scene;
    const SessionData& s = scene.s;
    const StudioPaintContext& ctx = scene.ctx;
    auto r = renderer_of(1280, 720);
    ASSERT_TRUE(r);
    const MiseEnPage layout = default_studio_layout(&s);
    const auto frame = studio_render_frame(*r, layout, *pic, ctx);
    ASSERT_TRUE(frame) << frame.error();
    // Beside the test program, in the build tree.
    const std::filesystem::path out =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "studio_export_frame.png";
    EXPECT_NE(stbi_write_png(out.c_str(), 1280, 720, 4, frame->data(), 1280 * 4), 0);
    // The picture shows: not every pixel is black.
    std::size_t lit = 0;
    for (std::size_t i = 0; i < frame->size(); i += 4) lit += (*frame)[i] + (*frame)[i + 1] > 40;
    EXPECT_GT(lit, frame->size() / 8);
}

// ---- yuv420p frames: the planes' road against the drawn one --------------------------------------

// A smooth picture (no edge for the chroma to smear) as decoded yuv420p.
PlanarPicture planar_picture(std::uint32_t w, std::uint32_t h) {
    FlatPicture rgba = gradient(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            rgba.rgba[(std::size_t{y} * w + x) * 4 + 2] =
                static_cast<std::uint8_t>((x + y) * 255 / (w + h - 2));
        }
    }
    PlanarPicture p;
    p.frame.width = w;
    p.frame.height = h;
    rgba_to_yuv420p(rgba.rgba.data(), w, h, YuvMatrix::Bt709, p.frame.data);
    return p;
}

TEST(StudioRendererGl, OverlayRectanglesAreEvenGrownAndJoined) {
    const Contenu video{ContenuVideo{}};
    const Contenu dial{ContenuCompteur{"speed"}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Rects = std::vector<std::array<std::uint32_t, 4>>;
    struct Case {
        const char* name;
        std::vector<ElementPlan> elements;
        Rects want;
    } cases[] = {
        {"a pixel around, to even bounds",
         {element({0, 0, 1, 1}, video), element({0.1f, 0.105f, 0.2f, 0.2f}, dial)},
         {{8, 8, 32, 32}}},
        {"clipped to the output", {element({0.9f, -0.2f, 0.3f, 0.3f}, dial)}, {{88, 0, 100, 12}}},
        {"apart stay apart",
         {element({0, 0, 0.2f, 1}, dial), element({0.5f, 0, 0.2f, 1}, dial)},
         {{0, 0, 22, 100}, {48, 0, 72, 100}}},
        {"overlapping are joined, and what then overlaps",
         {element({0, 0, 0.3f, 0.3f}, dial), element({0.6f, 0.6f, 0.3f, 0.3f}, dial),
          element({0.25f, 0.25f, 0.4f, 0.4f}, dial)},
         {{0, 0, 92, 92}}},
        {"placed nowhere takes the whole output",
         {element({nan, 0, 0.1f, 0.1f}, dial)},
         {{0, 0, 100, 100}}},
        {"outside the output", {element({1.5f, 0, 0.1f, 0.1f}, dial)}, {}},
        {"video elements are not drawn over", {element({0.2f, 0.2f, 0.5f, 0.5f}, video)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiseEnPage layout;
        layout.elements = c.elements;
        EXPECT_EQ(studio_overlay_rects(layout, 100, 100), c.want);
    }
}

TEST(StudioRendererGl, WhichPicturesGoThroughThePlanes) {
    const Contenu video{ContenuVideo{}};
    const Contenu dial{ContenuCompteur{"speed"}};
    const PlanarPicture fits = planar_picture(64, 36);
    PlanarPicture cut = fits;
    cut.frame.data.pop_back();
    struct Case {
        const char* name;
        std::vector<ElementPlan> elements;
        ExportPicture picture;
        std::uint32_t w, h;
        bool planes;
    } cases[] = {
        {"full-frame video and a dial", {element({0, 0, 1, 1}, video), element({0, 0, .5f, .5f}, dial)},
         fits, 64, 36, true},
        {"two full-frame videos", {element({0, 0, 1, 1}, video), element({0, 0, 1, 1}, video)},
         fits, 64, 36, true},
        {"no video element", {element({0, 0, .5f, .5f}, dial)}, fits, 64, 36, false},
        {"a second video element drawn smaller",
         {element({0, 0, 1, 1}, video), element({0, 0, .5f, .5f}, video)}, fits, 64, 36, false},
        {"a dial before the video", {element({0, 0, .5f, .5f}, dial), element({0, 0, 1, 1}, video)},
         fits, 64, 36, false},
        {"another size than the output", {element({0, 0, 1, 1}, video)}, fits, 128, 72, false},
        {"short of bytes", {element({0, 0, 1, 1}, video)}, cut, 64, 36, false},
        {"an RGBA picture", {element({0, 0, 1, 1}, video)}, gradient(64, 36), 64, 36, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiseEnPage layout;
        layout.elements = c.elements;
        EXPECT_EQ(studio_passes_planes(layout, c.picture, c.w, c.h), c.planes);
    }
}

// The planes' road against the road every frame took before (drawn whole as RGBA, then
// converted): the same picture within rounding; the video alone goes through unchanged.
TEST(StudioRendererGl, PlanesGiveTheDrawnFrameAndPassTheVideoUnchanged) {
    const Lang english(1);
    const LapScene scene;
    constexpr std::uint32_t W = 640, H = 360;
    auto r = renderer_of(W, H);
    ASSERT_TRUE(r);
    const PlanarPicture src = planar_picture(W, H);

    MiseEnPage video_only;
    video_only.elements = {element({0, 0, 1, 1}, Contenu{ContenuVideo{}})};
    ExportPicture alone = src;
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(studio_render_yuv(*r, video_only, alone, scene.ctx, out));
    EXPECT_TRUE(out == src.frame.data);

    const MiseEnPage layout = default_studio_layout(&scene.s);
    // The same layout with its first dial moved over the second: drawn together, in order.
    MiseEnPage overlapping = layout;
    {
        std::vector<std::size_t> dials;
        for (std::size_t i = 0; i < overlapping.elements.size(); ++i) {
            if (!std::holds_alternative<ContenuVideo>(overlapping.elements[i].contenu.kind)) {
                dials.push_back(i);
            }
        }
        ASSERT_GE(dials.size(), 2u);
        auto& moved = overlapping.elements[dials[0]].cadre;
        const auto& under = overlapping.elements[dials[1]].cadre;
        moved[0] = under[0] + under[2] * 0.3f;
        moved[1] = under[1] + under[3] * 0.3f;
    }
    // Frames in turn through one renderer: the first draws every shape, a repeated time keeps
    // them all, a new time keeps the still ones and draws the needle, trail and car again, a
    // moved element starts over; overlapping elements take the road drawing them together.
    struct Frame {
        const char* name;
        const MiseEnPage* layout;
        double time;
    } frames[] = {
        {"first", &layout, 7.3},           {"same time", &layout, 7.3},
        {"next frame", &layout, 7.333},    {"a while later", &layout, 12.0},
        {"again", &layout, 12.0},          {"overlapping", &overlapping, 12.0},
        {"moved back", &layout, 12.5},     {"earlier", &layout, 3.0},
    };
    ExportPicture a = src, b = src;
    ASSERT_TRUE(studio_passes_planes(layout, a, W, H));
    std::vector<std::uint8_t> planes, drawn;
    StudioPaintContext ctx = scene.ctx;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        const MiseEnPage& layout = *f.layout;
        ctx.time = f.time;
        a = src;
        b = src;
        ASSERT_TRUE(studio_render_yuv(*r, layout, a, ctx, planes, StudioYuvRoad::Planes));
        ASSERT_TRUE(studio_render_yuv(*r, layout, b, ctx, drawn, StudioYuvRoad::Drawn));
        ASSERT_EQ(planes.size(), yuv420p_bytes(W, H));
        ASSERT_EQ(drawn.size(), planes.size());
        int worst = 0;
        std::size_t overlaid = 0, off = 0;
        for (std::size_t i = 0; i < planes.size(); ++i) {
            worst = std::max(worst, std::abs(int(planes[i]) - int(drawn[i])));
            overlaid += std::abs(int(planes[i]) - int(src.frame.data[i])) > 8;
            off += std::abs(int(drawn[i]) - int(src.frame.data[i])) > 8;
        }
        EXPECT_LE(worst, 3);
        EXPECT_GT(overlaid, std::size_t{W} * H / 20);  // the dials and the map are there
        EXPECT_GT(off, std::size_t{W} * H / 20);
        // Outside the overlays' rectangles the planes keep the decoded bytes.
        const auto rects = studio_overlay_rects(layout, W, H);
        std::size_t changed = 0;
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                const bool covered = std::any_of(rects.begin(), rects.end(), [&](const auto& q) {
                    return x >= q[0] && x < q[2] && y >= q[1] && y < q[3];
                });
                const std::size_t i = std::size_t{y} * W + x;
                changed += !covered && planes[i] != src.frame.data[i];
            }
        }
        EXPECT_EQ(changed, 0u);
    }
}

// A renderer readied for its first frame has built its fonts' atlas before it, so that frames
// build none; and it draws the same bytes on both roads, frame after frame, as a renderer that was
// not readied (the still shapes it keeps included): with a session, and at 4K without one (the
// layout as it comes, its texts at the largest sizes).
TEST(StudioRendererGl, AReadiedRendererDrawsTheSameFrames) {
    const Lang english(1);
    const LapScene scene;
    struct Case {
        const char* name;
        std::uint32_t w, h;
        bool session;
    };
    for (const Case c : {Case{"640x360 session", 640, 360, true},
                         Case{"4K without a session", 3840, 2160, false}}) {
        SCOPED_TRACE(c.name);
        auto readied = renderer_of(c.w, c.h);
        auto plain = renderer_of(c.w, c.h);
        ASSERT_TRUE(readied && plain);
        const PlanarPicture src = planar_picture(c.w, c.h);
        const MiseEnPage layout = default_studio_layout(c.session ? &scene.s : nullptr);
        StudioPaintContext ctx = c.session ? scene.ctx : StudioPaintContext{};
        ASSERT_TRUE(studio_prepare_frame(*readied, layout, ctx));
        const std::uint64_t builds = readied->font_builds();
        EXPECT_GT(builds, 0u);
        for (const StudioYuvRoad road : {StudioYuvRoad::Planes, StudioYuvRoad::Drawn}) {
            for (const double t : {7.3, 7.333, 7.366, 12.0, 12.0}) {
                SCOPED_TRACE(testing::Message()
                             << (road == StudioYuvRoad::Planes ? "planes " : "drawn ") << t);
                ctx.time = t;
                ExportPicture a = src, b = src;
                std::vector<std::uint8_t> from_readied, from_plain;
                ASSERT_TRUE(studio_render_yuv(*readied, layout, a, ctx, from_readied, road));
                ASSERT_TRUE(studio_render_yuv(*plain, layout, b, ctx, from_plain, road));
                ASSERT_EQ(from_readied.size(), yuv420p_bytes(c.w, c.h));
                EXPECT_TRUE(from_readied == from_plain);
                EXPECT_EQ(readied->font_builds(), builds);
            }
        }
    }
}

}  // namespace
