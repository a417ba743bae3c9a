// The settings writers killed half-way: the preferences, the workspace, the circuit library and
// the view file of a 360 video, each written by the program's own store. After each kill the file
// reads back as the previous record or the new one, and reading it again leaves no temporary file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "laps/circuits.hpp"
#include "platform/core/keyring.hpp"
#include "workspace/prefs.hpp"
#include "tests/support/records_test_support.hpp"
#include "tests/support/kill_writer.hpp"
#include "video_window/video_view_file.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;
using records_test::TempDir;
using records_test::write_text;

// The two records differ in last_file, lang and analyse_colonnes, so the contents alone tell which
// one was read back. The lambdas capture the test's locals by reference, which holds because
// kill_while_writing is called while those locals are still in scope.
TEST(SettingsKill, PreferencesReadAsTheOldRecordOrTheNewOne) {
    TempDir dir;
    const fs::path file = dir / ".pelmar_viewer_prefs.json";
    keyring::FakeKeyring keyring;
    Prefs old_prefs;
    old_prefs.last_file = "/runs/a.qxr";
    Prefs new_prefs;
    new_prefs.last_file = "/runs/b.qxr";
    new_prefs.lang = Lang::En;
    new_prefs.analyse_colonnes = {120.0f, 200.0f};
    // Serialized once, up front, so that each reset puts back the same bytes without going through
    // the store under test.
    const std::string before = serialize_prefs(old_prefs);
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { write_text(file, before); };
    w.write = [&] {
        PrefsStore store(file, keyring);
        store.write_prefs(new_prefs);
        EXPECT_TRUE(store.take_notes().empty());
    };
    w.open = [&] {
        // A store built afresh holds nothing in memory from the one that wrote, so the record has
        // to come from the disk.
        PrefsStore store(file, keyring);
        const Prefs p = store.load_prefs([] { return std::nullopt; });
        EXPECT_TRUE(store.take_notes().empty()) << "the file was set aside";
        EXPECT_TRUE(p.last_file == old_prefs.last_file || p.last_file == new_prefs.last_file);
        // Ties two fields together: English must come with /runs/b.qxr, and another language with
        // /runs/a.qxr. A record naming b.qxr in the old language would pass the check above and
        // fail here. This relies on the default lang of Prefs not being En, since old_prefs leaves
        // it unset.
        EXPECT_EQ(p.lang == Lang::En, p.last_file == new_prefs.last_file);
    };
    kill_test::kill_while_writing(w);
}

TEST(SettingsKill, WorkspaceReadsAsTheOldLayoutOrTheNewOne) {
    TempDir dir;
    const fs::path file = dir / ".pelmar_viewer_layout.json";
    keyring::FakeKeyring keyring;
    LayoutConfig old_layout;
    old_layout.pins = {"rpm"};
    LayoutConfig new_layout;
    new_layout.pins = {"speed", "throttle"};
    new_layout.tabs.resize(2);
    new_layout.tabs[1].name = "Moteur";
    new_layout.mode = LayoutMode::Floating;
    const std::string before = serialize_layout(old_layout);
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { write_text(file, before); };
    w.write = [&] {
        WorkspaceStore store(file, keyring);
        store.autosave(new_layout, "", SettingsWriter::Clock::now());
        EXPECT_TRUE(store.take_notes().empty());
    };
    w.open = [&] {
        WorkspaceStore store(file, keyring);
        const std::optional<LayoutConfig> c = store.load();
        // ASSERT_TRUE returns from this lambda only, not from the test; it is needed because the
        // next check dereferences the optional.
        ASSERT_TRUE(c) << "the file was set aside";
        // Whole layouts are compared, so a mix fails: the pins speed and throttle without a tab
        // named Moteur equal neither side.
        EXPECT_TRUE(*c == old_layout || *c == new_layout);
    };
    kill_test::kill_while_writing(w);
}

TEST(SettingsKill, CircuitLibraryReadsAsTheOldOneOrTheNewOne) {
    TempDir dir;
    const fs::path file = dir / ".ostrale" / "circuits.json";
    Library old_library;
    save_circuit_to_library(old_library,
                            Circuit{"Magny-Cours", {46.85, 46.87, 3.15, 3.17}, {}, {}, {}});
    // The new library starts as a copy of the old one, so it holds Magny-Cours and Nogaro. A file
    // with Nogaro alone would match neither library.
    Library new_library = old_library;
    save_circuit_to_library(new_library,
                            Circuit{"Nogaro", {43.76, 43.77, -0.04, -0.03}, {}, {}, {}});
    // The file sits one level below the fresh temporary directory, so its folder has to exist
    // before the first reset writes there.
    fs::create_directories(file.parent_path());
    const std::string before = circuit_library_to_json(old_library);
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { write_text(file, before); };
    w.write = [&] {
        CircuitStore store(file);
        store.save_circuit_library(new_library);
        EXPECT_TRUE(store.take_notes().empty());
    };
    w.open = [&] {
        CircuitStore store(file);
        const Library lib = store.load_circuit_library();
        EXPECT_TRUE(store.take_notes().empty()) << "the file was set aside";
        EXPECT_TRUE(lib == old_library || lib == new_library);
    };
    kill_test::kill_while_writing(w);
}

TEST(SettingsKill, ViewFileReadsAsTheOldViewsOrTheNewOnes) {
    TempDir dir;
    const fs::path video = dir / "GS010042.360";
    write_text(video, "not a video");
    const std::vector<ViewAngles> old_views{{0, 0, 100}};
    const std::vector<ViewAngles> new_views{{90, -10, 120}, {180, 5, 80}};
    const std::string before = view_file_text(old_views, 0.0f);
    kill_test::Writer w;
    // The record under test is at the path derived from the video's, not the video itself. It must
    // be set before reset runs, because that lambda reads w.file through a reference when called.
    w.file = view_file_path(video);
    w.reset = [&] { write_text(w.file, before); };
    w.write = [&] {
        auto r = save_view_sidecar(video, new_views, 12.0f);
        EXPECT_TRUE(r) << r.error();
    };
    w.open = [&] {
        const auto read = load_view_sidecar(video);
        ASSERT_TRUE(read);
        // The angles and the mount must come from the same save: the two new views with a mount of
        // 0 degrees would fail, as would the single old view with 12.
        EXPECT_TRUE((read->views == old_views && read->mount_deg == 0.0f) ||
                    (read->views == new_views && read->mount_deg == 12.0f));
    };
    kill_test::kill_while_writing(w);
}
