// The framework's per-frame costs: an unchanged frame must rebuild no theme, no font atlas and no
// icon picture, and painted paper must stay cheap on a 4K data window.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <string>

#include "icons.hpp"
#include "platform/gui/dark_mode.hpp"
#include "platform/gui/font_builder.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "platform/gui/painter.hpp"
#include "platform/gui/style.hpp"
#include "theme.hpp"

namespace {

class LightDesktop final : public platform::SystemTheme {
  public:
    std::optional<bool> dark_mode() override { return false; }
};

// A windowless context with the program's fonts, drawn at 1920 × 1080.
class Context {
  public:
    Context() {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1920, 1080};
        io.DeltaTime = 1.0f / 60.0f;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        platform::set_system_theme(std::make_shared<LightDesktop>());
        platform::set_fonts(theme::fonts());
    }
    ~Context() { ImGui::DestroyContext(ctx_); }
    ImGuiContext* get() const { return ctx_; }

    template <class Body>
    void frame(Body&& body) {
        ImGuiIO& io = ImGui::GetIO();
        if (platform::prepare_frame(1.0f) || !io.Fonts->IsBuilt()) {
            unsigned char* px = nullptr;
            int w = 0, h = 0;
            io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
        }
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }

  private:
    ImGuiContext* ctx_;
};

// A frame of framework pieces: the theme check, texts in the text styles, icons, a warning row
// and a small painted data window.
void typical_frame(ImGuiContext* ctx, const Settings& settings) {
    theme::ensure_applied(ctx, settings);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({900, 700});
    ImGui::Begin("banc");
    const char* names[] = {"activity",  "gauge", "chart-line", "folder-open", "save",
                           "settings",  "map",   "video",      "zoom-in",     "zoom-out",
                           "trash-2",   "x",     "check",      "search",      "sun-moon",
                           "languages", "film",  "table",      "timer",       "flag"};
    for (const char* n : names) {
        platform::add_image(tinted_icon(n));
        ImGui::SameLine();
        ImGui::TextUnformatted(n);
    }
    icon_label("triangle-alert", current_palette()[35], "Canal sans unité");
    const platform::Painter painter = platform::Painter::window();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint_paper_background(palette_index, painter, {at, {at.x + 600, at.y + 300}});
    painter.text({at.x + 10, at.y + 10}, platform::Align2::left_top(), "Vitesse (km/h)",
                 {11.0f, platform::FontFamily::named("GeistMono-Medium")}, current_palette()[40]);
    ImGui::End();
}

void BM_SteadyFrame(benchmark::State& state) {
    Context c;
    Settings settings;
    settings.theme = static_cast<Theme::Value>(state.range(0));
    theme::apply(c.get(), settings);
    for (int i = 0; i < 5; ++i) c.frame([&] { typical_frame(c.get(), settings); });
    const auto styles = platform::style_installs();
    const auto fonts = platform::font_rebuilds();
    const auto pictures = platform::image_rasterisations();
    for (auto _ : state) c.frame([&] { typical_frame(c.get(), settings); });
    const auto style_rebuilds = platform::style_installs() - styles;
    const auto font_rebuilds = platform::font_rebuilds() - fonts;
    const auto rasterisations = platform::image_rasterisations() - pictures;
    state.counters["theme_rebuilds"] = static_cast<double>(style_rebuilds);
    state.counters["font_rebuilds"] = static_cast<double>(font_rebuilds);
    state.counters["rasterisations"] = static_cast<double>(rasterisations);
    if (style_rebuilds || font_rebuilds || rasterisations) {
        state.SkipWithError("an unchanged frame rebuilt the theme, the fonts or an icon");
    }
}
BENCHMARK(BM_SteadyFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// What ensure_applied costs when nothing changed.
void BM_EnsureAppliedUnchanged(benchmark::State& state) {
    Context c;
    Settings settings;
    theme::apply(c.get(), settings);
    for (auto _ : state) theme::ensure_applied(c.get(), settings);
}
BENCHMARK(BM_EnsureAppliedUnchanged);

// One full apply (palette, visuals, text styles), as after a change in the settings.
void BM_ThemeApply(benchmark::State& state) {
    Context c;
    Settings settings;
    for (auto _ : state) {
        settings.theme = settings.theme == Theme::Paper ? Theme::Night : Theme::Paper;
        theme::apply(c.get(), settings);
    }
}
BENCHMARK(BM_ThemeApply)->Unit(benchmark::kMicrosecond);

// Painted paper over a 3840 × 2160 data window, per palette (3: graph paper).
void BM_Paper4K(benchmark::State& state) {
    Context c;
    c.frame([] {});
    ImDrawList list(ImGui::GetDrawListSharedData());
    const auto palette = static_cast<std::uint8_t>(state.range(0));
    const platform::Rect rect{{0, 0}, {3840, 2160}};
    for (auto _ : state) {
        list._ResetForNewFrame();
        list.PushClipRect({0, 0}, {3840, 2160});
        paint_paper_background(palette, platform::Painter(&list), rect);
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    state.counters["vertices"] = list.VtxBuffer.Size;
}
BENCHMARK(BM_Paper4K)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

// A font atlas build at the default text styles (what a font size or zoom change costs once),
// with every block (0) or with the first blocks of glyphs on demand, as the window starts (1).
void BM_FontAtlasRebuild(benchmark::State& state) {
    Context c;
    platform::set_glyphs_on_demand(state.range(0) == 1);
    theme::apply(c.get(), Settings{});
    c.frame([] {});
    float ppp = 1.0f;
    for (auto _ : state) {
        ppp = ppp == 1.0f ? 1.25f : 1.0f;
        platform::prepare_frame(ppp);
    }
}
BENCHMARK(BM_FontAtlasRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6);

// One atlas of the program's faces at the default text styles' sizes (every face of a family
// merged into its first), built by the toolkit's own stb_truetype builder (builder 0) or by the
// parallel one (1), with every block (blocks 0) or the first blocks of glyphs on demand (1).
void BM_AtlasBuilder(benchmark::State& state) {
    const bool parallel = state.range(0) == 1;
    const bool first_blocks = state.range(1) == 1;
    const platform::FontDefinitions defs = theme::fonts();
    const struct {
        platform::FontFamily family;
        float size;
    } fonts[] = {{platform::FontFamily::proportional(), 11.0f},
                 {platform::FontFamily::proportional(), 13.0f},
                 {platform::FontFamily::named("Geist-SemiBold"), 16.0f},
                 {platform::FontFamily::monospace(), 12.0f},
                 {platform::FontFamily::named("Geist-SemiBold"), 10.0f}};
    for (auto _ : state) {
        ImFontAtlas atlas;
        for (const auto& f : fonts) {
            bool merge = false;
            for (const std::string& face : defs.families.at(f.family)) {
                const auto data = defs.font_data.at(face);
                ImFontConfig cfg;
                cfg.FontDataOwnedByAtlas = false;
                cfg.MergeMode = merge;
                cfg.OversampleH = 2;
                atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()),
                                           static_cast<int>(data.size()), f.size, &cfg,
                                           platform::atlas_glyph_ranges(first_blocks));
                merge = true;
            }
        }
        atlas.FontBuilderIO =
            parallel ? platform::parallel_font_builder() : ImFontAtlasGetBuilderForStbTruetype();
        atlas.Build();
        benchmark::DoNotOptimize(atlas.TexPixelsAlpha8);
    }
    state.counters["workers"] = parallel ? platform::font_builder_workers() : 1;
}
BENCHMARK(BM_AtlasBuilder)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"parallel", "first_blocks"})
    ->Unit(benchmark::kMillisecond);

// The look for a missing glyph that a frame pays while glyphs on demand lack blocks: every vertex
// of a frame of text (one per glyph corner) against the placeholder's texel.
void BM_MissingGlyphLook(benchmark::State& state) {
    Context c;
    platform::set_glyphs_on_demand(true);
    theme::apply(c.get(), Settings{});
    auto text = [] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1920, 1080});
        ImGui::Begin("texte");
        for (int i = 0; i < 70; ++i)
            ImGui::TextUnformatted(
                "vitesse 123,45 km/h · régime 8 450 tr/min · Δt −0,125 s · "
                "gps_lat 46,203 · frein 12 bar · rapport 4 · "
                "accélération latérale 1,2 g");
        ImGui::End();
    };
    c.frame(text);
    c.frame(text);
    const ImDrawData& frame = *ImGui::GetDrawData();
    for (auto _ : state) benchmark::DoNotOptimize(platform::frame_fonts_missing(frame));
    state.counters["vertices"] = frame.TotalVtxCount;
    if (platform::all_glyphs_built()) state.SkipWithError("the text needed more glyphs");
}
BENCHMARK(BM_MissingGlyphLook)->Unit(benchmark::kMicrosecond);

// Rasterising one 14 px icon (first use of an icon at a size).
void BM_IconRasterise(benchmark::State& state) {
    const auto src = icon("triangle-alert");
    for (auto _ : state) benchmark::DoNotOptimize(platform::rasterize_svg(src->bytes, 14, 14));
}
BENCHMARK(BM_IconRasterise)->Unit(benchmark::kMicrosecond);

}  // namespace
