// A VBOX log imported over a session that shows a GoPro clip, in each language: the log's clock
// shares no instant with the clip's, the user loads the log with its own data, the clip's video
// goes as it must, and the status line says that it went.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fixtures.hpp"
#include "tests/support_ui/workflow_steps.hpp"

namespace workflow {
namespace {

const fs::path kClip = test_fixtures::path("gpmf/max-heromode.mp4").lexically_normal();
const fs::path kLog = test_fixtures::path("vbox/25IR05_RdAm_FP1_Run04_KO.vbo").lexically_normal();

struct Language {
    const char* name;
    std::vector<std::string_view> switch_to;  // the menu path that sets it (none: the default)
    std::string_view file_menu, import_entry, load_both, video_closed;
};

void PrintTo(const Language& lang, std::ostream* os) { *os << lang.name; }

class WorkflowImportOverVideo : public testing::TestWithParam<Language> {};

TEST_P(WorkflowImportOverVideo, StatusLineSaysTheVideoWasClosed) {
    SKIP_WITHOUT_FIXTURE(kClip);
    SKIP_WITHOUT_FIXTURE(kLog);
    const Language& lang = GetParam();
    std::string why;
    auto desk = Desk::open(OSTRALE_EXE, &why);
    if (!desk) GTEST_SKIP() << why;
    ASSERT_TRUE(desk->start());
    ASSERT_TRUE(dismiss_about(*desk));
    if (!lang.switch_to.empty()) {
        ASSERT_TRUE(desk->menu({lang.switch_to[0], lang.switch_to[1], lang.switch_to[2]}));
        ASSERT_TRUE(desk->wait_text(lang.file_menu, "##MainMenuBar"));
    }
    const auto import = [&](const fs::path& file) {
        if (auto r = desk->menu({lang.file_menu, lang.import_entry}); !r) return r;
        return desk->answer_file_dialog(DialogKind::Open, file, lang.import_entry);
    };
    ASSERT_TRUE(import(kClip));
    ASSERT_TRUE(
        desk->wait_value("video", [](const std::string& v) { return v == kClip.string(); }));

    ASSERT_TRUE(import(kLog));
    ASSERT_TRUE(desk->click_text(lang.load_both, "###sans_recouvrement"));
    ASSERT_TRUE(
        desk->wait_value("session", [](const std::string& v) { return v == kLog.string(); }));
    const Frame f = desk->matched();
    EXPECT_EQ(f.value("video"), std::string()) << "the clip's video after the log's import";
    EXPECT_THAT(f.value("status").value_or(""), testing::HasSubstr(std::string(lang.video_closed)))
        << "the status line after the log's import";
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WorkflowImportOverVideo,
    testing::Values(Language{"French",
                             {},
                             "Fichier",
                             "Importer vidéo (GoPro / VBOX)…",
                             "Charger la vidéo et ses données",
                             "La vidéo « max-heromode.mp4 » a été fermée."},
                    Language{"English",
                             {"Affichage", "Langue", "English"},
                             "File",
                             "Import video (GoPro / VBOX)…",
                             "Load the video and its data",
                             "The video \u201cmax-heromode.mp4\u201d was closed."}),
    [](const testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace workflow
