// The session information window: its suggestions and history, and what its buttons do to the
// open file, the preferences and the window's texts.
#include "app/infos_seance.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mod.hpp"
#include "qxr/ui/qxr_save_window.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "qxr/qxr.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::Folder;
using app_test::LangGuard;
using app_test::start_in;
using Strings = std::vector<std::string>;

// Matching trims the typed text and ignores case. Entries that start with it come first, then
// those that merely contain it, each group in history order: "pi" gives Pierre and pierre DUVAL
// ahead of Alpine pilot, although Alpine pilot is first in the history. Philippe has no "pi" in it
// and is left out.
TEST(SessionInfoHistory, Suggestions) {
    const Strings h{"Alpine pilot", "Pierre", "pierre DUVAL", "Philippe"};
    struct Case {
        const char* typed;
        Strings expected;
    } cases[] = {
        {"pi", {"Pierre", "pierre DUVAL", "Alpine pilot"}},
        {"  PI ", {"Pierre", "pierre DUVAL", "Alpine pilot"}},
        {"pierre", {"pierre DUVAL"}},  // equal ignoring case: not offered
        {"", {"Alpine pilot", "Pierre", "pierre DUVAL", "Philippe"}},
        {"zz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(history_suggestions(h, c.typed), c.expected);
    }
    // Five entries start with "a" and "ba" contains it, but the list stops at four. The cap holds
    // for an empty field too.
    const Strings many{"a1", "a2", "a3", "a4", "a5", "ba"};
    EXPECT_EQ(history_suggestions(many, "a"), (Strings{"a1", "a2", "a3", "a4"}));
    EXPECT_EQ(history_suggestions(many, ""), (Strings{"a1", "a2", "a3", "a4"}));
}

TEST(SessionInfoHistory, Remember) {
    // The new entry equals "pierre" once trimmed and compared without case, so it takes that
    // entry's place with the new spelling instead of adding a second one.
    Strings h{"pierre", "Paul"};
    EXPECT_TRUE(remember_history_entry(h, " Pierre "));
    EXPECT_EQ(h, (Strings{"Pierre", "Paul"}));
    // The return value says whether the list changed: the same spelling already at the front, or a
    // blank text, gives false.
    EXPECT_FALSE(remember_history_entry(h, "Pierre"));
    EXPECT_FALSE(remember_history_entry(h, "   "));
    EXPECT_EQ(h, (Strings{"Pierre", "Paul"}));
    Strings full;
    // The list is newest first and holds 20. With t0 to t19 in it, "new" goes to the front and t19
    // falls off the end, leaving t18 last.
    for (int i = 0; i < 20; ++i) full.push_back("t" + std::to_string(i));
    EXPECT_TRUE(remember_history_entry(full, "new"));
    ASSERT_EQ(full.size(), 20u);
    EXPECT_EQ(full.front(), "new");
    EXPECT_EQ(full.back(), "t18") << "the oldest is dropped";
}

TEST(SessionInfoHistory, RecordingKeysCustomFieldsByTheirTrimmedLowerCasedName) {
    std::map<std::string, Strings> h;
    FileMeta m;
    m.pilote = "Ana";
    // Both spellings of Pneus share the key "libre:pneus", where Hard lands ahead of the earlier
    // Soft. The names themselves go into "libre": PNEUS replaces Pneus, then Setup goes in front,
    // even though its value is empty. A blank name is dropped along with its value.
    m.autres = {{"Pneus", "Soft"}, {" PNEUS ", "Hard"}, {"  ", "lost"}, {"Setup", ""}};
    EXPECT_TRUE(record_info_history(h, m));
    EXPECT_EQ(h["pilote"], Strings{"Ana"});
    EXPECT_EQ(h["libre:pneus"], (Strings{"Hard", "Soft"}));
    EXPECT_EQ(h["libre"], (Strings{"Setup", "PNEUS"})) << "one name ignoring case";
    // Tested with count before the first h["circuit"], because operator[] on a map creates the
    // missing key.
    EXPECT_TRUE(h.count("circuit")) << "a key's list is made even when nothing goes into it";
    EXPECT_TRUE(h["circuit"].empty());
    EXPECT_EQ(h.count("libre:"), 0u);
    EXPECT_EQ(h["libre:setup"], Strings{});
    FileMeta again;
    again.pilote = "Ana";
    EXPECT_FALSE(record_info_history(h, again)) << "the same text again changes nothing";
}

TEST(SessionInfoPath, OnlyAnExistingQxrFile) {
    Folder f;
    // The content is not a real session, so this shows that the path is judged by its extension,
    // in either case, and by the file being there.
    const fs::path qxr = f.write("RUN.QXR", "x");
    const fs::path csv = f.write("run.csv", "x");
    EXPECT_EQ(session_qxr_path(qxr.string()), qxr);
    EXPECT_EQ(session_qxr_path(csv.string()), std::nullopt);
    EXPECT_EQ(session_qxr_path((f.path() / "gone.qxr").string()), std::nullopt);
    EXPECT_EQ(session_qxr_path(""), std::nullopt);
}

// Starts an App on a real session file in a temporary folder, with pilote "Ana" stored in it, so
// that each request runs against a file on disk.
struct InfoApp {
    LangGuard lang;
    Folder folder;
    dialogs::FakeDialogs dialogs;
    // Declared after the folder and the dialogs so that it is destroyed before them: the App keeps
    // a pointer to the dialogs.
    std::unique_ptr<App> app;
    fs::path qxr;
    InfoApp() {
        SessionData s;
        s.time = std::vector<double>{0.0, 1.0};
        Channel c;
        c.name = "speed";
        c.values = {1, 2};
        s.channels.push_back(c);
        Infos infos;
        infos.pilote = "Ana";
        qxr = folder.path() / "run.qxr";
        // EXPECT rather than ASSERT, since the fatal GoogleTest macros cannot be used in a
        // constructor.
        EXPECT_TRUE(write_qxr(qxr, s, std::nullopt, {}, std::nullopt, infos));
        app = std::make_unique<App>(start_in(folder, qxr));
        app->native_dialogs = &dialogs;
    }
};

TEST(SessionInfoActions, EditSaveIntoTheFileAndRevert) {
    InfoApp t;
    App& app = *t.app;
    ASSERT_TRUE(app.data.session);
    EXPECT_EQ(app.data.session_info.pilote, "Ana");
    app.dialogs.session_info_message = "old";
    // The tests change the texts directly and then raise the edited flag, which marks them as
    // modified and clears the previous message.
    app.data.session_info.pilote = " Bea ";
    app.data.session_info.autres = {{" Pneus ", "Soft  "}, {" ", "x"}};
    apply_session_info_requests(app, {.edited = true});
    EXPECT_TRUE(app.dialogs.session_info_modified);
    EXPECT_EQ(app.dialogs.session_info_message, std::nullopt);

    apply_session_info_requests(app, {.save_into_file = true});
    EXPECT_FALSE(app.dialogs.session_info_modified);
    EXPECT_EQ(app.dialogs.session_info_message, "Enregistré dans le fichier.");
    EXPECT_FALSE(app.dialogs.session_info_error);
    // Read back from disk to show what was really written: names and values trimmed, and the field
    // with a blank name left out.
    const FileMeta written = read_file_meta(t.qxr.string());
    EXPECT_EQ(written.pilote, "Bea");
    EXPECT_EQ(written.autres, (std::vector<ChampLibre>{{"Pneus", "Soft"}}));
    // The history went to the preferences file.
    EXPECT_EQ(app.data.info_history["pilote"].front(), "Bea");
    EXPECT_NE(t.folder.read("prefs.json").find("Bea"), std::string::npos);
    auto data = read_qxr(t.qxr);
    ASSERT_TRUE(data) << "the data are untouched";
    EXPECT_EQ(data->session.channels.at(0).values, (std::vector<double>{1, 2}));

    app.data.session_info.pilote = "Cleo";
    apply_session_info_requests(app, {.edited = true});
    apply_session_info_requests(app, {.revert = true});
    // Revert rereads the file, so it returns to the last saved "Bea", not to the "Ana" loaded at
    // the start.
    EXPECT_EQ(app.data.session_info.pilote, "Bea");
    EXPECT_FALSE(app.dialogs.session_info_modified);
    EXPECT_EQ(app.dialogs.session_info_message, std::nullopt);
}

// A file fetched from a server of the rover data folder is sent back once rewritten, and only
// then; a local file is not sent anywhere.
TEST(SessionInfoActions, ASavedFileFromAServerIsSentBack) {
    InfoApp t;
    App& app = *t.app;
    apply_session_info_requests(app, {.save_into_file = true});
    EXPECT_FALSE(app.storage.upload.valid());
    Emplacement server;
    server.protocole = Protocole::Ftp;
    server.hote = "127.0.0.1";
    server.port = 9;
    // With a remote source set, the same save also starts an upload. Only the start is checked,
    // not how the transfer ends.
    app.storage.remote_source = RemoteSource{server, "run.qxr", t.qxr};
    apply_session_info_requests(app, {.save_into_file = true});
    EXPECT_FALSE(app.dialogs.session_info_error);
    EXPECT_TRUE(app.storage.upload.valid());
    // Cleared so that a valid upload after the next save could only come from that save.
    app.storage.upload = {};
    // The temporary stream closes at the end of the statement, so the broken content is on disk
    // before the save runs.
    std::ofstream(t.qxr, std::ios::trunc) << "broken";
    apply_session_info_requests(app, {.save_into_file = true});
    EXPECT_TRUE(app.dialogs.session_info_error);
    EXPECT_FALSE(app.storage.upload.valid()) << "a failed rewrite sends nothing";
}

TEST(SessionInfoActions, AFailedRewriteKeepsTheEditsAndShowsTheError) {
    for (std::uint8_t lang : {0, 1}) {
        InfoApp t;
        // Set before any request is made, so that the message is produced in this round's
        // language.
        LANG = lang;
        App& app = *t.app;
        app.data.session_info.pilote = "Bea";
        apply_session_info_requests(app, {.edited = true});
        // The file becomes something that is not a session file.
        std::ofstream(t.qxr, std::ios::trunc) << "broken";
        apply_session_info_requests(app, {.save_into_file = true});
        EXPECT_TRUE(app.dialogs.session_info_modified);
        ASSERT_TRUE(app.dialogs.session_info_message);
        EXPECT_TRUE(app.dialogs.session_info_error);
        EXPECT_NE(*app.dialogs.session_info_message,
                  lang ? "Saved into the file." : "Enregistré dans le fichier.");
        // The failed save leaves the file's content exactly as it found it.
        EXPECT_EQ(t.folder.read("run.qxr"), "broken");
        // Revert on a file that cannot be read: the texts stay, the flags go.
        fs::remove(t.qxr);
        apply_session_info_requests(app, {.revert = true});
        EXPECT_EQ(app.data.session_info.pilote, "Bea");
        EXPECT_FALSE(app.dialogs.session_info_modified);
        EXPECT_EQ(app.dialogs.session_info_message, std::nullopt);
    }
}

TEST(SessionInfoActions, SaveAsQxrOpensTheSaveDialogAndKeepsTheModifiedFlag) {
    InfoApp t;
    App& app = *t.app;
    app.data.session_info.circuit = "Calder";
    apply_session_info_requests(app, {.edited = true});
    // The answer is queued first because the save dialog is answered during the request itself.
    t.dialogs.answers.push_back(t.folder.path() / "copy.qxr");
    apply_session_info_requests(app, {.save_as_qxr = true});
    ASSERT_EQ(t.dialogs.requests.size(), 1u);
    EXPECT_TRUE(t.dialogs.requests[0].save);
    EXPECT_EQ(read_file_meta((t.folder.path() / "copy.qxr").string()).circuit, "Calder");
    // The copy has the new circuit but the open file does not, so the edits still count as
    // unsaved. The history is recorded all the same.
    EXPECT_TRUE(app.dialogs.session_info_modified);
    EXPECT_EQ(app.data.info_history["circuit"], Strings{"Calder"});
    apply_session_info_requests(app, {.closed = true});
    EXPECT_FALSE(app.dialogs.session_info_open);
}

TEST(SessionInfoWindow, ArrowsAndEnterTakeASuggestionThatStaysInTheField) {
    InfoApp t;
    App& app = *t.app;
    test_ui::HeadlessUi ui;
    ui.load_fonts(theme::fonts());
    // The file supplied "Ana"; the field must be empty for the typed "p" to be its whole text.
    app.data.session_info.pilote.clear();
    app.data.info_history["pilote"] = {"Pierre", "Paul", "Anne"};
    app.dialogs.session_info_open = true;
    auto draw = [&] { session_info_window(app); };
    // The label has to be drawn before its position can be looked up; the click then lands to its
    // right, in the field on the same row.
    ui.frames(2, draw);
    const ImVec2 label = app_test::centre_of(ui, "Pilote");
    ui.click({label.x + 150, label.y}, draw);
    ui.type_text("p");
    ui.frames(2, draw);
    EXPECT_EQ(app.data.session_info.pilote, "p");
    EXPECT_TRUE(ui.drew_text("Pierre"));
    EXPECT_TRUE(ui.drew_text("Paul"));
    EXPECT_FALSE(ui.drew_text("Anne"));
    // A frame between presses, so that the toolkit sees each key go up.
    for (platform::Key k : {platform::Key::Down, platform::Key::Down, platform::Key::Enter}) {
        // Nothing is highlighted at first: the first Down selects Pierre, the second Paul, and
        // Enter takes Paul.
        ui.press_key(k);
        ui.frames(2, draw);
    }
    // An active ImGui text field edits its own copy of the text and could write the typed "p"
    // back, so further frames are drawn before checking that "Paul" has stayed.
    ui.frames(3, draw);
    EXPECT_EQ(app.data.session_info.pilote, "Paul");
    // Taking a suggestion also records it, which moves Paul from second place to the front.
    EXPECT_EQ(app.data.info_history["pilote"].front(), "Paul");
    EXPECT_TRUE(app.dialogs.session_info_modified);
}

}  // namespace
