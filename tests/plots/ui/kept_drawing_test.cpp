// The point-cloud windows (G-G, XYZ, the 3D view of a time window) copy what they drew when
// nothing they show changed: the picture of a frame that copies equals the picture drawn afresh
// (every triangle's vertices, resolved through each command's vertex offset, with its clip
// rectangle), before and after a move of the view or the cursor; the clouds are big enough to
// span several 16-bit index windows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "platform/gui/kept_mesh.hpp"
#include "plots/plot_curve.hpp"
#include "windows/ui/plot_draw.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

constexpr float kWidth = 800.0f;
constexpr float kHeight = 500.0f;

// 30 s at 1 kHz: a = sin t, b = cos 1.3 t, c = t / 30.
SessionData cloud_session() {
    SessionData s;
    Channel a, b, c;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    for (int i = 0; i < 30000; ++i) {
        const double t = 0.001 * i;
        s.time.push_back(t);
        a.values.push_back(std::sin(t));
        b.values.push_back(std::cos(1.3 * t));
        c.values.push_back(t / 30.0);
    }
    s.channels = {a, b, c};
    return s;
}

struct Corner {
    float x, y, u, v;
    ImU32 col;
    float clip[4];
    bool operator==(const Corner&) const = default;
};

// Every triangle corner of a draw list, in drawing order, a kept mesh's where its command stands.
std::vector<Corner> corners_of(const ImDrawList* list) {
    std::vector<Corner> out;
    const auto corner = [&](const ImDrawVert& v, const ImDrawCmd& cmd) {
        out.push_back({v.pos.x,
                       v.pos.y,
                       v.uv.x,
                       v.uv.y,
                       v.col,
                       {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}});
    };
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (const platform::KeptMeshGeometry* g = platform::kept_mesh_at(cmd)) {
            std::size_t v = 0, ix = 0;
            for (const platform::KeptMeshGeometry::Piece& piece : g->pieces) {
                for (std::uint32_t i = 0; i < piece.indices; ++i)
                    corner(g->vertices[v + g->indices[ix + i]], cmd);
                v += piece.vertices;
                ix += piece.indices;
            }
            continue;
        }
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            const ImDrawIdx k = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
            corner(list->VtxBuffer[static_cast<int>(cmd.VtxOffset + k)], cmd);
        }
    }
    return out;
}

class KeptDrawingUi : public ::testing::Test {
  public:
    void SetUp() override {
        saved_lang = LANG.load();
        LANG.store(1);
        ui.load_fonts(theme::fonts());
    }
    void TearDown() override { LANG.store(saved_lang); }
    void add(std::vector<PlotCurve>& to, std::size_t channel, Rgba colour) {
        PlotCurve c = new_curve(channel, colour);
        refresh_curve_values(c, session);
        to.push_back(std::move(c));
    }
    // One frame; the picture of the window drawing the view.
    std::vector<Corner> frame() {
        std::vector<Corner> picture;
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({kWidth, kHeight});
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            env = TimeWindowEnv{};
            env.keys = &platform::frame_keys();
            draw_plot_window(window, area, session, cursor, env);
            picture = corners_of(ImGui::GetWindowDrawList());
            ImGui::End();
        });
        return picture;
    }

    std::uint8_t saved_lang = 0;
    test_ui::HeadlessUi ui{{kWidth, kHeight}};
    SessionData session = cloud_session();
    PlotWindow window = new_plot_window(3, "w", {}, YLayout{});
    TimeWindowEnv env;
    double cursor = 12.0;
    platform::Rect area{{0, 0}, {600, kHeight}};
};

TEST_F(KeptDrawingUi, AFrameThatCopiesDrawsWhatAFreshOneDraws) {
    struct Case {
        const char* name;
        std::function<void(KeptDrawingUi&)> make;
        std::function<void(PlotWindow&)> forget;  // what was kept, drawn afresh next frame
        std::function<void(KeptDrawingUi&)> move;
        std::size_t least_corners;  // the cloud alone passes a 16-bit index window
    };
    const Case cases[] = {
        {"gg",
         [](KeptDrawingUi& t) {
             t.window.kind = PlotKind::Gg;
             t.add(t.window.curves, 0, {200, 80, 40, 255});
             t.add(t.window.curves, 1, {40, 80, 200, 255});
         },
         [](PlotWindow& w) {
             ASSERT_TRUE(w.gg_cache);
             w.gg_cache->cloud_drawn.valid = false;
             w.gg_cache->trail_drawn.valid = false;
         },
         [](KeptDrawingUi& t) {
             t.cursor += 3.0;
             t.area.max.x -= 40.0f;
         },
         20000 * 12},
        {"xyz",
         [](KeptDrawingUi& t) {
             t.window.kind = PlotKind::Xyz;
             t.window.xyz_connect = true;
             t.add(t.window.xy_x_curves, 0, {200, 80, 40, 255});
             t.add(t.window.curves, 1, {40, 80, 200, 255});
             t.add(t.window.curves, 2, {40, 200, 80, 255});
         },
         [](PlotWindow& w) {
             ASSERT_TRUE(w.xyz_cache);
             w.xyz_cache->screen_valid = false;
             w.xyz_cache->drawn.valid = false;
         },
         [](KeptDrawingUi& t) {
             t.window.xyz_yaw += 0.4f;
             t.cursor += 3.0;
         },
         30000 * 6},
        {"time 3d",
         [](KeptDrawingUi& t) {
             t.window.fx3d = true;
             t.add(t.window.curves, 0, {200, 80, 40, 255});
             t.add(t.window.curves, 1, {40, 80, 200, 255});
             t.add(t.window.curves, 2, {40, 200, 80, 255});
         },
         [](PlotWindow& w) {
             ASSERT_EQ(w.time3d_drawn.size(), 3u);
             for (KeptDrawing& k : w.time3d_drawn) k.valid = false;
         },
         [](KeptDrawingUi& t) {
             t.window.fx3d_yaw += 0.4f;
             t.cursor += 3.0;
         },
         3 * 600 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = new_plot_window(3, "w", {}, YLayout{});
        cursor = 12.0;
        area = {{0, 0}, {600, kHeight}};
        c.make(*this);
        for (const char* step : {"unmoved", "moved"}) {
            SCOPED_TRACE(step);
            // A first frame draws what it keeps: after a move, or with nothing kept yet.
            if (std::string(step) == "moved") {
                c.move(*this);
            } else {
                frame();  // the window's first frame, its layout still settling
                c.forget(window);
            }
            const std::vector<Corner> first = frame();
            const std::vector<Corner> copied = frame();
            c.forget(window);
            const std::vector<Corner> fresh = frame();
            EXPECT_GE(fresh.size(), c.least_corners);
            EXPECT_EQ(first.size(), fresh.size());
            EXPECT_TRUE(first == fresh);
            EXPECT_EQ(copied.size(), fresh.size());
            EXPECT_TRUE(copied == fresh);
        }
    }
}

}  // namespace
