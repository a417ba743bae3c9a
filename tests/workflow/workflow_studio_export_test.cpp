// A GoPro clip imported, its frames stepped with the arrow keys, then exported from the studio of
// the real program, where the window's GL context is current: with the default settings and with
// "Processeur", the save dialog opens, the file is written whole (ffprobe: its length, its
// frames, its GoPro data track) and the export bar says how the export ended.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/fixtures.hpp"
#include "tests/support_ui/workflow_steps.hpp"

namespace workflow {
namespace {

const fs::path kClip = test_fixtures::path("gpmf/max-heromode.mp4").lexically_normal();

// The cursor time the status bar shows ("t = 4,190 s"), in seconds.
std::optional<double> status_cursor(const Frame& f) {
    const DrawnRun* r = f.starting("t = ", "xelo_status_bar");
    if (r == nullptr) return std::nullopt;
    std::string number = r->text.substr(4);
    for (char& c : number) {
        if (c == ',') c = '.';
    }
    return std::strtod(number.c_str(), nullptr);
}

bool render_node_present() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/dri", ec)) {
        if (e.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// The export's file against the clip it came from: as long, as many pictures, the GoPro
// telemetry kept.
void expect_exported(const fs::path& file, const MediaInfo& source, int width, int height) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    std::string why;
    const auto out = ffprobe(file, &why);
    ASSERT_TRUE(out) << why;
    EXPECT_NEAR(out->duration_s, source.duration_s, 0.1);
    const MediaStream* video = out->first("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->frames, source.first("video")->frames);
    EXPECT_EQ(video->width, width);
    EXPECT_EQ(video->height, height);
    bool gpmf = false;
    for (const MediaStream& s : out->streams) gpmf = gpmf || s.codec_tag == "gpmd";
    EXPECT_TRUE(gpmf) << "no GoPro data track (gpmd) in the export";
}

// Clicks "Exporter…", names `file` in the save dialog and waits for the export bar's last word.
testing::AssertionResult export_to(Desk& desk, const fs::path& file) {
    if (auto r = desk.click_text("Exporter…", "###studio_video"); !r) return r;
    if (auto r = desk.answer_file_dialog(DialogKind::Save, file, "Exporter la vidéo"); !r) return r;
    return desk.wait_value(
        "export_message",
        [&](const std::string& m) {
            return m.starts_with("Exporté : " + file.string()) || m.starts_with("Échec");
        },
        300.0);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    out.push_back(text.substr(start));
    return out;
}

TEST(WorkflowStudioExport, DefaultAndProcessorExportsAreWrittenAndTold) {
    SKIP_WITHOUT_FIXTURE(kClip);
    std::string why;
    const auto source = ffprobe(kClip, &why);
    ASSERT_TRUE(source) << why;
    ASSERT_NE(source->first("video"), nullptr);

    auto desk = Desk::open(OSTRALE_EXE, &why);
    if (!desk) GTEST_SKIP() << why;
    ASSERT_TRUE(desk->start());
    ASSERT_TRUE(dismiss_about(*desk));
    ASSERT_TRUE(import_video(*desk, kClip));
    ASSERT_TRUE(
        desk->wait_value("video", [](const std::string& v) { return v == kClip.string(); }));

    // A click in the time graph puts the cursor there; each arrow key then steps it.
    ASSERT_TRUE(open_time_graph(*desk, "gps_alt"));
    const Frame graph = desk->matched();
    const auto first = status_cursor(graph);
    ASSERT_TRUE(first);
    const DrawnRun* title = graph.starting("gps_alt", "xelo_central/pane_");
    ASSERT_NE(title, nullptr);
    const Box* pane = graph.window(title->owner);
    ASSERT_NE(pane, nullptr);
    desk->point(pane->cx(), pane->cy(), Desk::Gesture::Click);
    double clicked = 0.0;
    ASSERT_TRUE(desk->wait_for("the cursor at the click", [&](const Frame& f) {
        const auto t = status_cursor(f);
        if (!t || std::fabs(*t - *first) < 1e-9) return false;
        clicked = *t;
        return true;
    }));
    for (int i = 0; i < 3; ++i) desk->key("Right");
    desk->key("Left");
    EXPECT_TRUE(desk->wait_for(
        "the cursor two steps of 10 ms on",
        [&](const Frame& f) {
            const auto t = status_cursor(f);
            return t && std::fabs(*t - (clicked + 0.020)) < 0.0005;
        },
        Desk::kWait, "xelo_status_bar"));

    ASSERT_TRUE(desk->menu({"Outils", "Studio vidéo…"}));
    ASSERT_TRUE(desk->wait_text("HD (1920×1080) · H.264 · Carte graphique · film entier",
                                "###studio_video"));

    // The default settings: a machine without a video encoder on its card encodes on the
    // processor, and the export bar says so under the file's name.
    const fs::path by_default = desk->folder() / "par_defaut.mp4";
    ASSERT_TRUE(export_to(*desk, by_default));
    std::vector<std::string> said = lines(desk->matched().value("export_message").value_or(""));
    EXPECT_EQ(said.front(), "Exporté : " + by_default.string());
    if (!render_node_present()) {
        EXPECT_NE(std::find(said.begin(), said.end(),
                            "Pas d'encodeur matériel disponible : encodage par le processeur."),
                  said.end())
            << desk->matched().value("export_message").value_or("");
    }
    expect_exported(by_default, *source, 1920, 1080);

    // The same with "Processeur" chosen.
    ASSERT_TRUE(desk->click_item("studio_enc"));
    ASSERT_TRUE(desk->click_text("Processeur", "##Combo_"));
    ASSERT_TRUE(
        desk->wait_text("HD (1920×1080) · H.264 · Processeur · film entier", "###studio_video"));
    const fs::path on_processor = desk->folder() / "processeur.mp4";
    ASSERT_TRUE(export_to(*desk, on_processor));
    said = lines(desk->matched().value("export_message").value_or(""));
    EXPECT_EQ(said, std::vector<std::string>{"Exporté : " + on_processor.string()});
    expect_exported(on_processor, *source, 1920, 1080);
}

}  // namespace
}  // namespace workflow
