// The widgets' per-frame costs: typing in a command palette of 5,000 commands (the list rebuilt
// by the application in every frame, as it does), its filtering alone, the cost when every label
// is new (the lower-casing the palette's cache saves), and a frame of common widgets.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dark_mode.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/style.hpp"
#include "theme.hpp"
#include "widgets/chip.hpp"
#include "widgets/command_palette.hpp"
#include "widgets/common.hpp"
#include "widgets/input.hpp"
#include "widgets/zoom.hpp"

namespace {

class LightDesktop final : public platform::SystemTheme {
  public:
    std::optional<bool> dark_mode() override { return false; }
};

// A windowless context with the program's fonts and theme, drawn at 1920 × 1080.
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
        theme::apply(ctx_, Settings{});
    }
    ~Context() { ImGui::DestroyContext(ctx_); }

    template <class Body>
    void frame(Body&& body) {
        ImGuiIO& io = ImGui::GetIO();
        if (platform::prepare_frame(1.0f) || !io.Fonts->IsBuilt()) {
            unsigned char* px = nullptr;
            int w = 0, h = 0;
            io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
        }
        platform::frame_keys().begin_frame();
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }

  private:
    ImGuiContext* ctx_;
};

// What an application of many laps and files hands the palette: actions in sections, one entry
// per lap ("#"), one per file ("@").
std::vector<Command> many_commands(std::size_t n, const std::string& salt = {}) {
    std::vector<Command> list;
    list.reserve(n);
    const char* verbs[] = {"Ouvrir", "Enregistrer", "Exporter", "Afficher", "Masquer", "Comparer"};
    const char* things[] = {"la session", "le tour",    "la vidéo",
                            "la carte",   "les canaux", "le rapport"};
    for (std::size_t i = 0; i < n; ++i) {
        Command c;
        c.id = "cmd." + std::to_string(i);
        c.icon = "play";
        if (i % 5 == 3) {
            c.label =
                "Tour " + std::to_string(i) + "  1:3" + std::to_string(i % 10) + ".418" + salt;
            c.section = "Tours";
            c.trigger = '#';
            c.search_only = true;
        } else if (i % 5 == 4) {
            c.label = "Séance_" + std::to_string(i) + "_Magny-Cours.qxr" + salt;
            c.section = "Fichiers";
            c.trigger = '@';
        } else {
            c.label = std::string(verbs[i % 6]) + " " + things[(i / 6) % 6] + " n° " +
                      std::to_string(i) + salt;
            c.section = "Actions";
            if (i % 7 == 0) c.shortcut = "Ctrl Maj " + std::to_string(i % 10);
        }
        list.push_back(std::move(c));
    }
    return list;
}

// One frame in which the user types the next character of a query; after the query, the
// palette is closed for a frame (not timed) and reopened empty.
void BM_PaletteTyping(benchmark::State& state) {
    Context c;
    const std::vector<Command> source = many_commands(static_cast<std::size_t>(state.range(0)));
    CommandPalette palette;
    palette.open = true;
    const std::string query = "ouvrir la session n";
    std::size_t typed = 0;
    auto frame = [&] {
        // The application rebuilds its list in every frame in which the palette is open.
        std::vector<Command> commands = source;
        benchmark::DoNotOptimize(show_command_palette(palette, commands));
    };
    for (int i = 0; i < 6; ++i) c.frame(frame);
    for (auto _ : state) {
        if (typed == query.size()) {
            state.PauseTiming();
            palette.open = false;
            c.frame(frame);
            palette.query.clear();
            palette.open = true;
            for (int i = 0; i < 4; ++i) c.frame(frame);
            typed = 0;
            state.ResumeTiming();
        }
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(query[typed++]));
        c.frame(frame);
    }
    state.counters["listed_at_end"] = static_cast<double>(filter_commands(palette, source).size());
    if (palette.query.empty()) state.SkipWithError("the palette's field took no text");
}
BENCHMARK(BM_PaletteTyping)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// A frame of the open palette with the empty query: every command but the laps is listed.
void BM_PaletteOpenEmptyQuery(benchmark::State& state) {
    Context c;
    const std::vector<Command> commands = many_commands(static_cast<std::size_t>(state.range(0)));
    CommandPalette palette;
    palette.open = true;
    auto frame = [&] { benchmark::DoNotOptimize(show_command_palette(palette, commands)); };
    for (int i = 0; i < 6; ++i) c.frame(frame);
    for (auto _ : state) c.frame(frame);
}
BENCHMARK(BM_PaletteOpenEmptyQuery)->Arg(5000)->Unit(benchmark::kMillisecond);

// Filtering alone, the cache up to date, for a few queries.
void BM_FilterCommands(benchmark::State& state) {
    const std::vector<Command> commands = many_commands(5000);
    CommandPalette palette;
    const char* queries[] = {"", "ouvrir", "#  12", "@magny", "ctrl maj", "zzz"};
    std::size_t k = 0;
    for (auto _ : state) {
        palette.query = queries[k++ % std::size(queries)];
        benchmark::DoNotOptimize(filter_commands(palette, commands));
    }
}
BENCHMARK(BM_FilterCommands)->Unit(benchmark::kMicrosecond);

// Every label new in every frame: the lower-casing the cache saves when the list is unchanged.
void BM_FilterCommandsAllLabelsNew(benchmark::State& state) {
    const std::vector<Command> a = many_commands(5000, " a");
    const std::vector<Command> b = many_commands(5000, " b");
    CommandPalette palette;
    palette.query = "ouvrir";
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(filter_commands(palette, flip ? a : b));
    }
}
BENCHMARK(BM_FilterCommandsAllLabelsNew)->Unit(benchmark::kMicrosecond);

// A frame of the common widgets a status bar, a lap panel and a menu show.
void BM_CommonWidgetsFrame(benchmark::State& state) {
    Context c;
    Settings settings;
    std::string search = "vitesse";
    bool sorted = true;
    auto frame = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({900, 700});
        ImGui::Begin("banc");
        for (int i = 0; i < 20; ++i) {
            ImGui::PushID(i);
            status_dot(current_palette()[33]);
            ImGui::SameLine();
            badge(BadgeTone::Accent, "star", "RÉF");
            ImGui::SameLine();
            card("tour 3");
            ImGui::SameLine();
            key_hint("Ctrl K", "palette");
            ImGui::SameLine();
            vertical_separator();
            menu_item("folder-open", "Ouvrir…", "Ctrl O");
            menu_check("grid-3x3", "Grille", true);
            toggle_chip(sorted, "A→Z");
            ImGui::PopID();
        }
        text_field(search, "Rechercher un canal…");
        zoom_control(settings);
        horizontal_separator();
        ImGui::End();
    };
    for (int i = 0; i < 6; ++i) c.frame(frame);
    for (auto _ : state) c.frame(frame);
}
BENCHMARK(BM_CommonWidgetsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
