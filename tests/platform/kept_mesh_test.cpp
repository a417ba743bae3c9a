// A kept mesh draws what the drawing it keeps would have drawn in its place: the same triangles
// under the same clip rectangle read back through the windowless harness, the same pixels
// through the toolkit's GL renderer and through DrawDataGl; its GL copy is uploaded when its
// key changes and not otherwise.
#include "platform/gui/kept_mesh.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/gui/draw_data_gl.hpp"
#include "platform/gui/gl_api.hpp"
#include "platform/gui/headless_gl.hpp"
#include "tests/support_ui/headless_ui.hpp"

namespace {

// The calling thread's operator new calls so far.
thread_local std::uint64_t t_allocations = 0;

}  // namespace

// Replaces the allocation function for the whole program this is linked into; the counter is per
// thread, so other threads do not disturb a measurement. A request for 0 bytes asks malloc for 1,
// since malloc(0) may return null and would be taken for running out of memory. The deletes below
// are replaced too because this memory has to go back through free.
void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kW = 320, kH = 200;

using Drawing = std::function<void(ImDrawList*)>;

// A wavy line of `n` points across the picture, wide enough to cover pixels, in polylines of
// at most 1000 points (each within one 16-bit index window), and a dot.
Drawing wave(int n, ImU32 colour) {
    // Captures by value, so the returned Drawing can be run in later frames. n has to be at least
    // 2, as the x position divides by n - 1.
    return [n, colour](ImDrawList* dl) {
        std::vector<ImVec2> pts;
        for (int i = 0; i < n; ++i) {
            const float x = 10.0f + 300.0f * static_cast<float>(i) / static_cast<float>(n - 1);
            pts.push_back({x, 100.0f + 60.0f * std::sin(x * 0.05f)});
        }
        // Steps by 999 while taking up to 1000 points, so neighbouring pieces share a point and
        // the line has no break: 0 to 999, then 999 to 1998. For 60000 points that makes 61
        // pieces, the last from 59940 with 60 points.
        for (int i = 0; i + 1 < n; i += 999)
            dl->AddPolyline(pts.data() + i, std::min(1000, n - i), colour, ImDrawFlags_None, 3.0f);
        dl->AddCircleFilled({160, 60}, 18.0f, colour, 24);
    };
}

// The picture: a ground below the drawing, the drawing (kept in `mesh` when given, under
// `key`), a bar over it, all inside a clip rectangle.
void picture(ImDrawList* dl, const Drawing& drawing, platform::KeptMesh* mesh, std::uint64_t key) {
    dl->PushClipRect({5, 5}, {300, 190}, true);
    dl->AddRectFilled({0, 0}, {kW, kH}, IM_COL32(20, 30, 40, 255));
    if (mesh == nullptr) {
        drawing(dl);
    } else {
        if (!mesh->holds(key)) {
            ImDrawList tmp(dl->_Data);
            // The reset gives the list its first draw command and puts the flags and fringe scale
            // back to their defaults, so the two copies from dl have to come after it. Without
            // them the anti-aliased edges could differ from the direct drawing.
            tmp._ResetForNewFrame();
            tmp.Flags = dl->Flags;
            tmp._FringeScale = dl->_FringeScale;
            drawing(&tmp);
            mesh->take(tmp, key);
        }
        mesh->add_to(dl);
    }
    // Translucent, and crossed by the wave near x = 188, so a mesh drawn out of its turn changes
    // the blended pixels.
    dl->AddRectFilled({140, 90}, {200, 110}, IM_COL32(240, 240, 240, 200));
    dl->PopClipRect();
}

struct Corner {
    ImVec2 pos, uv;
    ImU32 col;
    ImVec4 clip;
    // Compares the floats exactly: the kept copy has to reproduce the same values, not near ones.
    bool operator==(const Corner& o) const {
        return pos.x == o.pos.x && pos.y == o.pos.y && uv.x == o.uv.x && uv.y == o.uv.y &&
               col == o.col && clip.x == o.clip.x && clip.y == o.clip.y && clip.z == o.clip.z &&
               clip.w == o.clip.w;
    }
};

// Every triangle corner of the frame's draw data, in drawing order.
std::vector<Corner> corners() {
    std::vector<Corner> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            EXPECT_EQ(platform::kept_mesh_at(cmd), nullptr) << "a mesh left in the draw list";
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices are 16 bits and count from the command's own VtxOffset, so the two are
                // added: offset 60000 with index 10000 means vertex 70000. The index alone would
                // name the wrong vertex in any command with a nonzero offset.
                const ImDrawVert& v =
                    list->VtxBuffer[static_cast<int>(cmd.VtxOffset) +
                                    list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]];
                out.push_back({v.pos, v.uv, v.col, cmd.ClipRect});
            }
        }
    }
    return out;
}

struct Case {
    const char* name;
    Drawing drawing;
    // A lower bound on the mesh's vertices, so that a case is known to reach its size: 65537 is
    // one more than 16-bit indices can tell apart.
    std::size_t least_vertices;
};

std::vector<Case> cases() {
    return {{"a few points", wave(50, IM_COL32(250, 120, 30, 255)), 100},
            // Past one 16-bit index window: several pieces.
            {"several index windows", wave(60000, IM_COL32(40, 200, 90, 255)), 65536 + 1}};
}

TEST(KeptMesh, TheHarnessReadsWhatTheDrawingWouldHaveDrawn) {
    test_ui::HeadlessUi ui{{kW, kH}};
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        platform::KeptMesh mesh;
        const auto frame = [&](platform::KeptMesh* m, std::uint64_t key) {
            ui.frame([&] { picture(ImGui::GetBackgroundDrawList(), c.drawing, m, key); });
            return corners();
        };
        // Three frames: one without a mesh, one with a mesh that lacks key 1 and so runs the
        // drawing, and one where the mesh holds the key and the drawing is not run.
        const std::vector<Corner> direct = frame(nullptr, 0);
        const std::vector<Corner> recorded = frame(&mesh, 1);
        const std::vector<Corner> kept = frame(&mesh, 1);
        ASSERT_NE(mesh.geometry(), nullptr);
        EXPECT_GE(mesh.geometry()->vertices.size(), c.least_vertices);
        EXPECT_EQ(recorded.size(), direct.size());
        EXPECT_TRUE(recorded == direct);
        EXPECT_TRUE(kept == direct);
        EXPECT_EQ(mesh.uploads(), 0u) << "nothing goes to a card without GL";
    }
}

TEST(KeptMesh, AMeshWhoseOwnerWentWithinTheFrameIsStillDrawn) {
    test_ui::HeadlessUi ui{{kW, kH}};
    const Drawing drawing = wave(200, IM_COL32(200, 60, 60, 255));
    ui.frame([&] { picture(ImGui::GetBackgroundDrawList(), drawing, nullptr, 0); });
    const std::vector<Corner> direct = corners();
    ui.frame([&] {
        // The owner dies inside the frame, after its mesh was added to the draw list but before
        // corners() reads the draw data, so what the list refers to has to outlast it.
        auto owner = std::make_unique<platform::KeptMesh>();
        picture(ImGui::GetBackgroundDrawList(), drawing, owner.get(), 7);
        owner.reset();  // a window closed at the end of the frame
    });
    EXPECT_TRUE(corners() == direct);
}

TEST(KeptMesh, ACopyStartsEmpty) {
    test_ui::HeadlessUi ui{{kW, kH}};
    platform::KeptMesh mesh;
    ui.frame([&] { picture(ImGui::GetBackgroundDrawList(), wave(20, IM_COL32_WHITE), &mesh, 3); });
    ASSERT_TRUE(mesh.holds(3));
    // Copying leaves the source as it was: the move below still finds key 3 in it and hands it
    // over.
    const platform::KeptMesh copy = mesh;
    EXPECT_FALSE(copy.holds(3));
    EXPECT_EQ(copy.geometry(), nullptr);
    platform::KeptMesh moved = std::move(mesh);
    EXPECT_TRUE(moved.holds(3));
}

// Drawing again under a new key (draw_kept) reuses the storage of the last recording: while the
// drawing is no larger, recording it again allocates nothing, through operator new or the
// toolkit's allocator (the recording list's buffers and the mesh's own are kept). A recording
// made while another one is being made gets a list of its own, set up as the outer one.
TEST(KeptMesh, ARecordingAgainAllocatesNothing) {
    ImGuiMemAllocFunc alloc_before = nullptr;
    ImGuiMemFreeFunc free_before = nullptr;
    void* user_before = nullptr;
    ImGui::GetAllocatorFunctions(&alloc_before, &free_before, &user_before);
    // Installed before the HeadlessUi below is made, so the toolkit's blocks for it come from the
    // same malloc and free pair and are counted.
    ImGui::SetAllocatorFunctions(
        [](std::size_t n, void*) -> void* {
            ++t_allocations;
            return std::malloc(n);
        },
        [](void* p, void*) { std::free(p); });
    // Declared before ui and so destroyed after it: the toolkit's memory is freed by the functions
    // that allocated it, also when an assertion leaves the test early.
    struct Restore {
        ImGuiMemAllocFunc a;
        ImGuiMemFreeFunc f;
        void* u;
        ~Restore() { ImGui::SetAllocatorFunctions(a, f, u); }
    } restore{alloc_before, free_before, user_before};
    test_ui::HeadlessUi ui{{kW, kH}};
    platform::KeptMesh mesh;
    // The points of the drawings, made before any recording.
    std::vector<ImVec2> large, small;
    for (int i = 0; i < 3000; ++i) {
        const float x = 10.0f + 0.1f * static_cast<float>(i);
        large.push_back({x, 100.0f + 60.0f * std::sin(x * 0.05f)});
        if (i < 2000) small.push_back(large.back());
    }
    for (std::uint64_t key = 1; key <= 4; ++key) {
        SCOPED_TRACE(key);
        // The first round is the largest and sizes the storage; keys 2 to 4 each force a new
        // recording of 2000 points, which has to fit in it.
        const std::vector<ImVec2>& pts = key == 1 ? large : small;
        ui.frame([&] {
            ImDrawList* dl = ImGui::GetBackgroundDrawList();
            dl->PushClipRect({5, 5}, {300, 190}, true);
            const std::uint64_t before = t_allocations;
            std::uint64_t during = 0;
            platform::draw_kept(dl, mesh, key, [&](ImDrawList* into) {
                for (std::size_t i = 0; i + 1 < pts.size(); i += 999)
                    into->AddPolyline(pts.data() + i,
                                      static_cast<int>(std::min<std::size_t>(1000, pts.size() - i)),
                                      IM_COL32(30, 90, 200, 255), ImDrawFlags_None, 3.0f);
                // Done in the first round, whose count is not checked against zero. The cost of
                // the inner list is measured right around its construction and taken off the outer
                // figure below.
                if (key == 1) {
                    const std::uint64_t a = t_allocations;
                    const platform::RecordingList inner(into);
                    during = t_allocations - a;
                    EXPECT_NE(inner.list(), into);
                    EXPECT_EQ(inner.list()->VtxBuffer.Size, 0);
                    EXPECT_EQ(inner.list()->_Data, dl->_Data);
                    EXPECT_EQ(inner.list()->Flags, dl->Flags);
                }
            });
            const std::uint64_t made = t_allocations - before - during;
            ASSERT_NE(mesh.geometry(), nullptr);
            EXPECT_GT(mesh.geometry()->vertices.size(), 2000u);
            if (key > 1) EXPECT_EQ(made, 0u) << "recorded again into the kept storage";
            dl->PopClipRect();
        });
    }
}

// A GL context with the toolkit's renderer and DrawDataGl over a kW × kH target.
class KeptMeshGlTest : public ::testing::Test {
  protected:
    // The order matters: the context is current before the first GL call, the target is complete
    // before anything draws, and the ImGui context exists before its renderer is initialised. A
    // failed create skips the test and leaves gl_ null, which TearDown checks.
    void SetUp() override {
        auto made = platform::HeadlessGl::create(3, 3);
        if (!made) GTEST_SKIP() << "no GL 3.3 context: " << made.error();
        gl_ = std::move(*made);
        ASSERT_TRUE(gl_->make_current());
        api_ = gl_->api();
        ASSERT_NE(api_, nullptr);
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        api_->GenFramebuffers(1, &fbo_);
        api_->BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        api_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        ASSERT_EQ(api_->CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
        previous_ = ImGui::GetCurrentContext();
        gui_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(gui_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {float(kW), float(kH)};
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
        auto draw = platform::DrawDataGl::create(*api_);
        ASSERT_TRUE(draw) << draw.error();
        draw_ = std::move(*draw);
    }
    void TearDown() override {
        if (!gl_) return;
        // GL objects go while the context is still held: the two renderers first, then the target,
        // then the release. The toolkit's renderer shuts down before its ImGui context is
        // destroyed, since it keeps its state there.
        draw_.reset();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(gui_);
        ImGui::SetCurrentContext(previous_);
        api_->DeleteFramebuffers(1, &fbo_);
        glDeleteTextures(1, &target_);
        gl_->release();
    }

    enum class Renderer { Toolkit, DrawDataGl };
    // One frame of `body` drawn by `renderer`, read back.
    std::vector<std::uint8_t> pixels(Renderer renderer, const std::function<void()>& body) {
        ImGui_ImplOpenGL3_NewFrame();
        if (renderer == Renderer::DrawDataGl) {
            unsigned char* px = nullptr;
            int w = 0, h = 0;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            // Set before NewFrame because draw commands record the atlas's texture id as they are
            // made; this puts the id from draw_ in place of the one the toolkit's renderer gave.
            ImGui::GetIO().Fonts->SetTexID(draw_->set_font_texture(px, w, h));
        }
        ImGui::NewFrame();
        body();
        ImGui::Render();
        api_->BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (renderer == Renderer::Toolkit) {
            // A named object, so that it lasts through the toolkit's render call; a temporary
            // would be gone before it. The DrawDataGl branch makes none.
            const platform::KeptMeshGl kept(api_);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        } else {
            draw_->render(*ImGui::GetDrawData());
        }
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    std::unique_ptr<platform::HeadlessGl> gl_;
    const platform::gl::Api* api_ = nullptr;
    std::unique_ptr<platform::DrawDataGl> draw_;
    GLuint target_ = 0, fbo_ = 0;
    ImGuiContext* gui_ = nullptr;
    ImGuiContext* previous_ = nullptr;
};

// Counts bytes, not pixels, and adds any difference in length, so pictures of different sizes
// cannot compare as equal: 8 bytes against 12 with the same first 8 give 4.
std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST_F(KeptMeshGlTest, BothRenderersDrawTheMeshAsTheDrawingAndUploadOnAKeyChange) {
    const Drawing other = wave(300, IM_COL32(90, 90, 250, 255));
    for (const Renderer renderer : {Renderer::Toolkit, Renderer::DrawDataGl}) {
        SCOPED_TRACE(renderer == Renderer::Toolkit ? "toolkit" : "DrawDataGl");
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.name);
            platform::KeptMesh mesh;
            const auto frame = [&](const Drawing& d, platform::KeptMesh* m, std::uint64_t key) {
                return pixels(renderer,
                              [&] { picture(ImGui::GetBackgroundDrawList(), d, m, key); });
            };
            const std::vector<std::uint8_t> direct = frame(c.drawing, nullptr, 0);
            std::size_t lit = 0;
            for (std::size_t i = 0; i < direct.size(); i += 4) lit += direct[i + 1] > 100;
            EXPECT_GT(lit, 500u) << "the drawing shows";
            // The first call records and draws, the second draws what was kept, so a difference in
            // either one is reported on its own line.
            EXPECT_EQ(differing(frame(c.drawing, &mesh, 1), direct), 0u);
            EXPECT_EQ(differing(frame(c.drawing, &mesh, 1), direct), 0u);
            // The upload count is expected to move in the toolkit's path alone: 1 after two frames
            // under key 1, then 2 after two under key 2. With DrawDataGl it stays at 0.
            const std::uint64_t once = renderer == Renderer::Toolkit ? 1 : 0;
            EXPECT_EQ(mesh.uploads(), once) << "the same key keeps the card's copy";
            // Another key: drawn again, uploaded again, then kept.
            const std::vector<std::uint8_t> moved = frame(other, nullptr, 0);
            // Compared with a frame of the other drawing made without a mesh, so a mesh still
            // showing what it kept under key 1 would differ.
            EXPECT_EQ(differing(frame(other, &mesh, 2), moved), 0u);
            EXPECT_EQ(differing(frame(other, &mesh, 2), moved), 0u);
            EXPECT_EQ(mesh.uploads(), 2 * once);
        }
    }
}

}  // namespace
