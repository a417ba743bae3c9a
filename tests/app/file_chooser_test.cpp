// The file dialogs as the application shows them, with fake dialog programs: the open, save,
// folder and layout dialogs when the program is missing, fails, is cancelled or answers, and the
// window's frames while a dialog waits.
#include "app/file_chooser.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/barre_menus.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/formats_windows.hpp"
#include "app/qxr_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "platform/core/dialogs.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::kCsv;
using app_test::LangGuard;
using app_test::start_in;

// The two languages by number: set_lang stores these same values, 0 and 1, in the global LANG.
constexpr Lang kFrench = static_cast<Lang>(0);
constexpr Lang kEnglish = static_cast<Lang>(1);

// An application over a column file whose dialogs run a fake dialog program of its folder.
class Chooser {
  public:
    // `body`: the shell script of the program; empty, the program does not exist.
    explicit Chooser(const std::string& body = {}) {
        ui.load_fonts(theme::fonts());
        // run.csv is opened at construction, so a session exists before any dialog does, and the
        // tests have a source to compare with afterwards.
        app = std::make_unique<App>(start_in(folder, folder.write("run.csv", kCsv)));
        use_program(body);
        // The application holds the address of the member, not a copy. use_program can therefore
        // assign a new program to zenity later, and the application uses it without being told.
        app->native_dialogs = &zenity;
    }
    // Makes `body` the script the dialogs run. With an empty body no file is written, yet the path
    // is still handed over, so starting the program fails with ENOENT. An empty body after a
    // non-empty one would leave the earlier script in place.
    void use_program(const std::string& body) {
        const fs::path p = folder.path() / "fake-zenity";
        if (!body.empty()) {
            // The stream is a temporary, closed at the end of this statement. The script is thus
            // complete on disk and no longer open for writing when it is run, which Linux would
            // refuse.
            std::ofstream(p) << "#!/bin/sh\n" << body;
            fs::permissions(p, fs::perms::owner_all);
        }
        zenity = dialogs::ZenityDialogs(p.string());
    }
    // The language is held in two places, the application's own setting and the global LANG, and
    // both must agree.
    void set_lang(Lang lang) {
        app->appearance.lang = lang;
        LANG.store(static_cast<std::uint8_t>(lang));
    }
    void frame() {
        ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    // Frames until no dialog is open, with a bound so that a fault fails instead of hanging.
    void frames_until_answered() {
        // Only the frame can take an answer and empty the list, so it runs first in each turn. The
        // 2 ms pause comes only while a dialog is still open, which bounds the wait at 3000 turns,
        // at least 6 s of pauses.
        for (int i = 0; i < 3000 && !app->file_choosers.open.empty(); ++i) {
            frame();
            if (!app->file_choosers.open.empty()) ::usleep(2000);
        }
        // A fatal assertion leaves only this method: the calling test goes on with its next
        // statement.
        ASSERT_TRUE(app->file_choosers.open.empty()) << "the dialog never ended";
    }

    // Members are destroyed in reverse order, so `app` goes first, while the dialogs it points at
    // and the folder it works in still exist. Keep `app` last.
    LangGuard lang_guard;
    Folder folder;
    test_ui::HeadlessUi ui;
    dialogs::ZenityDialogs zenity;
    std::unique_ptr<App> app;
};

// The roads: how each asks for its dialog, the answer its fake gives, and what that answer
// leaves in the application.
struct Road {
    const char* name;
    // Only asks for the dialog; the answer is taken in by later frames.
    std::function<void(App&)> ask;
    std::string answer;  // a name in the test's folder
    // Takes the whole Chooser, because some answers show in the application's state and others as
    // files in its folder.
    std::function<void(Chooser&)> check_answer;
};

// The same four roads serve the failure, cancel and answer tests, so a new dialog added here is
// covered by all of them.
std::vector<Road> roads() {
    return {
        {"open", [](App& app) { command("open_file").act(app); }, "other.csv",
         [](Chooser& c) {
             ASSERT_TRUE(c.app->data.session);
             EXPECT_EQ(c.app->data.session->source, (c.folder.path() / "other.csv").string());
         }},
        {"save", [](App& app) { save_qxr_dialog(app); }, "saved.qxr",
         [](Chooser& c) {
             EXPECT_EQ(c.app->file_error, std::nullopt);
             EXPECT_TRUE(fs::exists(c.folder.path() / "saved.qxr"));
         }},
        {"folder", [](App& app) { browse_folder(app); }, "runs",
         [](Chooser& c) {
             EXPECT_EQ(c.app->dialogs.browse_folder, c.folder.path() / "runs");
             // The answer test puts one column file, b.csv, into "runs", hence one entry.
             EXPECT_EQ(c.app->dialogs.browse_files.size(), 1u);
         }},
        {"layout", [](App& app) { command("save_layout").act(app); }, "layout.json",
         [](Chooser& c) { EXPECT_TRUE(fs::exists(c.folder.path() / "layout.json")); }},
    };
}

// Runs 2 cases × 4 roads × 2 languages, each with a new application, so that no message can be
// left over from the combination before.
TEST(FileChooser, AMissingOrFailingProgramIsToldInTheStatusBar) {
    const std::string no_display = "Gtk-WARNING **: cannot open display: :97";
    struct Case {
        const char* name;
        std::string body;  // empty: no program at all
        std::string detail;
    };
    // The failing program ends with code 1, just as the cancelled one in the next test does. What
    // sets them apart is the text on standard error: with text it is a failure to report, without
    // it a cancel.
    const Case cases[] = {
        {"missing", "", system_error_text(ENOENT)},
        {"fails", "echo '" + no_display + "' >&2\nexit 1\n", no_display},
    };
    for (const Case& c : cases) {
        for (const Road& road : roads()) {
            for (const Lang lang : {kFrench, kEnglish}) {
                SCOPED_TRACE(std::string(c.name) + " " + road.name +
                             (lang == kFrench ? " fr" : " en"));
                Chooser f(c.body);
                f.frame();
                f.set_lang(lang);
                // Cleared after the first frame, so that the message checked below can only come
                // from the dialog.
                f.app->status_message.reset();
                f.app->status_is_error = false;
                road.ask(*f.app);
                f.frames_until_answered();
                // The é is spelled as its two UTF-8 bytes. The second hex escape ends before the
                // l, which is no hex digit.
                const std::string expected =
                    lang == kFrench
                        ? "S\xC3\xA9lecteur de fichiers indisponible : " + c.detail +
                              " (installez zenity)."
                        : "File chooser unavailable: " + c.detail + " (install zenity).";
                EXPECT_EQ(f.app->status_message, expected);
                EXPECT_TRUE(f.app->status_is_error);
                // The message was set during the last frame or before it, so one more frame is run
                // to be sure the status bar draws it.
                f.frame();
                EXPECT_TRUE(f.ui.drew_text(expected)) << "shown in the status bar";
            }
        }
    }
}

TEST(FileChooser, ACancelDoesNothingAndAnAnswerActs) {
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        {
            // Exit code 1 with nothing on standard error: a cancel.
            Chooser f("exit 1\n");
            f.frame();
            f.app->status_message.reset();
            // A copy, since a dialog that wrongly acted could replace the session and its string.
            const std::string source = f.app->data.session->source;
            road.ask(*f.app);
            f.frames_until_answered();
            EXPECT_EQ(f.app->status_message, std::nullopt);
            EXPECT_EQ(f.app->data.session->source, source);
            EXPECT_FALSE(fs::exists(f.folder.path() / "saved.qxr"));
            EXPECT_FALSE(f.app->dialogs.browse_folder);
            EXPECT_FALSE(fs::exists(f.folder.path() / "layout.json"));
        }
        {
            // Built without a program at first: the script has to print a path in the
            // application's folder, and that folder exists only once the Chooser does.
            Chooser f;
            f.use_program("echo '" + (f.folder.path() / road.answer).string() + "'\n");
            // The files to be opened or browsed must exist before the answer. saved.qxr and
            // layout.json are left out on purpose, as the application has to create them.
            f.folder.write("other.csv", kCsv);
            fs::create_directories(f.folder.path() / "runs");
            f.folder.write("runs/b.csv", kCsv);
            f.frame();
            road.ask(*f.app);
            f.frames_until_answered();
            road.check_answer(f);
        }
    }
}

// The fake dialog loops until the file `go` appears, so the test decides when the answer comes. A
// separate folder is needed because the script's text is a constructor argument, written before
// the Chooser's own folder exists.
TEST(FileChooser, TheWindowKeepsDrawingWhileTheDialogWaits) {
    Folder shared;
    const fs::path go = shared.path() / "go";
    Chooser f("while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\necho '" +
              (shared.path() / "other.csv").string() + "'\n");
    shared.write("other.csv", kCsv);
    f.set_lang(kEnglish);
    f.frame();
    command("open_file").act(*f.app);
    // If update_frame waited for the program, the first turn would never return, since `go` is
    // created only after this loop.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        f.frame();
        ASSERT_EQ(f.app->file_choosers.open.size(), 1u) << "the dialog is still open";
        EXPECT_TRUE(f.ui.drew_text("run.csv")) << "and the window drew its frame";
    }
    EXPECT_EQ(f.app->data.session->source, (f.folder.path() / "run.csv").string());
    // Creating the file lets the script leave its loop at its next look, about 0.01 s later, and
    // print its answer.
    std::ofstream(go) << "";
    f.frames_until_answered();
    ASSERT_TRUE(f.app->data.session);
    EXPECT_EQ(f.app->data.session->source, (shared.path() / "other.csv").string());
}

}  // namespace
