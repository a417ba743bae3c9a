/*
 * Checks reading, replacing and setting aside one settings file on disk. A SettingsWriter keeps
 * the newest text given to write and saves it at once or, after write_in_background, on the side;
 * a failed text stays pending until a later poll finds the retry due. Times are passed in, so
 * retries are tested without waiting, and what the user should be told comes back as an optional
 * StatusNote. A file that cannot be read is moved away by set_aside_unreadable, and a held writer
 * leaves the existing file alone.
 */
#include "workspace/settings_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/records_test_support.hpp"
#include "tests/support/error_texts.hpp"

using namespace std::chrono_literals;
using records_test::English;
using records_test::file_text;
using records_test::names_in;
using records_test::TempDir;
using records_test::write_text;

namespace {

using Clock = SettingsWriter::Clock;

TEST(SettingsFile, ReadingTellsMissingFromUnreadable) {
    TempDir dir;
    const SettingsRead missing = read_settings_file(dir / "none.json");
    // Neither field is set for a missing file, so a first start can be told from a read that
    // failed, which sets `error`.
    EXPECT_FALSE(missing.text);
    EXPECT_FALSE(missing.error);
    write_text(dir / "a.json", "{\"x\":1}");
    EXPECT_EQ(read_settings_file(dir / "a.json").text, std::optional<std::string>("{\"x\":1}"));
    std::filesystem::create_directory(dir / "folder.json");
    const SettingsRead folder = read_settings_file(dir / "folder.json");
    EXPECT_FALSE(folder.text);
    EXPECT_TRUE(folder.error);
}

TEST(SettingsFile, UnreadableFileIsSetAsideAndReported) {
    TempDir dir;
    const auto path = dir / "prefs.json";
    // Set aside once per language: the second copy goes beside the first, never over it.
    test_texts::expect_texts(
        [&] {
            // The callable runs once in French, then once in English, so the broken file is
            // written anew each time and the English run finds the .bad name taken, hence .bad.1
            // in its text.
            write_text(path, "{broken");
            const SetAside aside = set_aside_unreadable(path, kPrefsName, "expected ident");
            EXPECT_TRUE(aside.moved);
            EXPECT_TRUE(aside.note.is_error);
            return aside.note.text;
        },
        "Fichier des préférences illisible (expected ident) : il est mis de côté sous " +
            (dir / "prefs.json.bad").string() + ".",
        "Unreadable preferences file (expected ident): it is set aside as " +
            (dir / "prefs.json.bad.1").string() + ".");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"prefs.json.bad", "prefs.json.bad.1"}));
    EXPECT_EQ(file_text(dir / "prefs.json.bad"), "{broken");

    test_texts::expect_texts(
        [&] {
            // The source does not exist, so the rename itself fails with ENOENT and the note
            // carries the system's words.
            const SetAside stuck = set_aside_unreadable(dir / "gone.json", kWorkspaceName, "x");
            EXPECT_FALSE(stuck.moved);
            return stuck.note.text;
        },
        "Fichier de la disposition illisible (x), et impossible de le mettre de côté "
        "(Renommage impossible : No such file or directory) : il reste en place et ne sera pas "
        "remplacé.",
        "Unreadable workspace file (x), and it cannot be set aside (Cannot rename file: No such "
        "file or directory): it stays in place and will not be replaced.");
}

TEST(SettingsFile, WritesThroughATemporaryFile) {
    TempDir dir;
    const auto path = dir / "layout.json";
    write_text(path, "old");
    SettingsWriter writer(path, kWorkspaceName);
    EXPECT_FALSE(writer.write("{\"new\":true}", Clock::now()));
    EXPECT_EQ(file_text(path), "{\"new\":true}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"layout.json"});
    EXPECT_FALSE(writer.pending());
    EXPECT_EQ(writer.last_written(), "{\"new\":true}");

    // A settings file made by the program is the user's only.
    SettingsWriter fresh(dir / "prefs.json", kPrefsName);
    EXPECT_FALSE(fresh.write("{}", Clock::now()));
    // perms::all covers the nine read, write and execute bits, so this demands exactly mode 600,
    // with nothing for group or others.
    EXPECT_EQ(
        std::filesystem::status(dir / "prefs.json").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(SettingsFile, FailedWriteIsReportedOnceKeptAndRetried) {
    English en;
    TempDir dir;
    // A file where the folder should be: every write fails until it is replaced by a folder.
    const auto folder = dir / "profile";
    write_text(folder, "");
    const auto path = folder / "prefs.json";
    SettingsWriter writer(path, kPrefsName, 2s);
    // The retry delay is 2 s and the times below are counted from t0: failures at 0 and 0.1 s,
    // polls at 1 s that are too early, and a poll at 3 s that writes.
    const Clock::time_point t0 = Clock::now();

    const auto first = writer.write("one", t0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_error);
    EXPECT_EQ(first->text.rfind("Could not save the preferences: ", 0), 0u) << first->text;
    EXPECT_TRUE(writer.pending());
    EXPECT_EQ(writer.last_written(), "");  // not counted as written
    // latest_text is what the program last asked to save, last_written what reached the disk; they
    // differ as long as a write is failing.
    EXPECT_EQ(writer.latest_text(), "one");

    EXPECT_FALSE(writer.write("two", t0 + 100ms));  // still failing: told once
    EXPECT_FALSE(writer.poll(t0 + 1s));             // not due yet

    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    // The folder is writable now but the 2 s have not passed: the delay, not the state of the
    // disk, decides when to try.
    EXPECT_FALSE(writer.poll(t0 + 1s));
    EXPECT_TRUE(std::filesystem::exists(path) == false);
    const auto recovered = writer.poll(t0 + 3s);
    ASSERT_TRUE(recovered);
    EXPECT_FALSE(recovered->is_error);
    EXPECT_EQ(recovered->text, "Saved the preferences on retry.");
    EXPECT_EQ(file_text(path), "two");  // the newest text
    EXPECT_EQ(writer.last_written(), "two");
    EXPECT_FALSE(writer.pending());
    EXPECT_FALSE(writer.poll(t0 + 10s));
}

TEST(SettingsFile, WriteNotesReadAsFrenchAndEnglish) {
    TempDir dir;
    const auto folder = dir / "profile";
    const auto path = folder / "layout.json";
    const Clock::time_point t0 = Clock::now();
    test_texts::expect_texts(
        [&] {
            write_text(folder, "");  // a file where the folder should be
            // Built anew for each language so that the failure is told each time; with a delay of
            // 0 s the poll a second later is due.
            SettingsWriter writer(path, kWorkspaceName, 0s);
            const std::string failed = writer.write("{}", t0).value_or(StatusNote{}).text;
            std::filesystem::remove(folder);
            std::filesystem::create_directory(folder);
            const std::string saved = writer.poll(t0 + 1s).value_or(StatusNote{}).text;
            // Clears the way for the plain file that the next language's run puts at the same
            // path.
            std::filesystem::remove_all(folder);
            return failed + " | " + saved;
        },
        "Échec de l'enregistrement de la disposition : Écriture impossible : Not a directory "
        "(nouvel essai dans quelques secondes) | Enregistrement de la disposition réussi au "
        "nouvel essai.",
        "Could not save the workspace: Cannot write file: Not a directory (trying again in a few "
        "seconds) | Saved the workspace on retry.");

    test_texts::expect_texts(
        [&] {
            SettingsWriter w(dir / "prefs.json", kPrefsName, 0s);
            // hold() alone brings about the note; prefs.json is never created in this test.
            w.hold();
            return w.write("{}", t0).value_or(StatusNote{}).text;
        },
        "Modifications des préférences non enregistrées : le fichier illisible " +
            (dir / "prefs.json").string() + " n'a pas pu être mis de côté.",
        "Changes to the preferences not saved: the unreadable file " +
            (dir / "prefs.json").string() + " could not be set aside.");
}

TEST(SettingsFile, HeldFileIsNeverReplaced) {
    English en;
    TempDir dir;
    const auto path = dir / "prefs.json";
    write_text(path, "unreadable");
    SettingsWriter writer(path, kPrefsName, 0s);
    writer.hold();
    const auto told = writer.write("{}", Clock::now());
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text, "Changes to the preferences not saved: the unreadable file " +
                              path.string() + " could not be set aside.");
    // The refusal was told above, so the second write is refused in silence. With a 0 s delay the
    // poll an hour on would be due if a held text could be retried.
    EXPECT_FALSE(writer.write("{}", Clock::now()));
    EXPECT_FALSE(writer.poll(Clock::now() + 1h));
    EXPECT_EQ(file_text(path), "unreadable");
}

// Polls `writer` until `done` holds (false after ten seconds), gathering the notes it tells.
template <class Done>
bool poll_until(SettingsWriter& writer, Clock::time_point now, std::vector<StatusNote>& notes,
                Done&& done) {
    // Two clocks: `now` is the time shown to the writer and stays fixed, so waiting does not
    // itself make a retry due, while the deadline runs on real time because the writing happens in
    // the background. The condition is tested before the deadline, so a late success still counts.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (auto n = writer.poll(now)) notes.push_back(*n);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SettingsFile, BackgroundWritesTellThroughPollAndLoseNothing) {
    English en;
    TempDir dir;
    const auto path = dir / "layout.json";
    // Declared before the inner block so that it outlives the writer, whose destruction may still
    // write and call back; atomic because that call may come from another thread.
    std::atomic<int> written{0};
    std::vector<StatusNote> notes;
    const Clock::time_point t0 = Clock::now();
    {
        SettingsWriter writer(path, kWorkspaceName, 2s);
        writer.write_in_background([&] { ++written; });
        // Handed over: nothing to tell yet, the text waits until a poll sees it written.
        EXPECT_FALSE(writer.write("one", t0));
        EXPECT_TRUE(writer.pending());
        EXPECT_EQ(writer.latest_text(), "one");
        ASSERT_TRUE(poll_until(writer, t0, notes, [&] { return !writer.pending(); }));
        EXPECT_EQ(file_text(path), "one");
        EXPECT_EQ(writer.last_written(), "one");
        EXPECT_GE(written.load(), 1);

        // Texts given while one is written: the newest is written next, the others skipped.
        for (const char* text : {"a", "b", "c"}) EXPECT_FALSE(writer.write(text, t0));
        EXPECT_EQ(writer.latest_text(), "c");
        ASSERT_TRUE(poll_until(writer, t0, notes, [&] { return !writer.pending(); }));
        EXPECT_EQ(file_text(path), "c");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"layout.json"});

        // At the end of the run a text still waiting is written before the writer goes.
        EXPECT_FALSE(writer.write("last", t0));
    }
    // The block's end destroyed the writer with no poll in between, so the waiting text was
    // written by the destructor.
    EXPECT_EQ(file_text(path), "last");
    EXPECT_TRUE(notes.empty());

    // A failing write is told by a poll, kept, tried again when due, and its recovery told.
    const auto folder = dir / "profile";
    write_text(folder, "");  // a file where the folder should be
    const auto inside = folder / "prefs.json";
    SettingsWriter writer(inside, kPrefsName, 2s);
    writer.write_in_background();
    EXPECT_FALSE(writer.write("{}", t0));
    // Waits for the note and not for pending() to clear, since a failed text stays pending.
    ASSERT_TRUE(poll_until(writer, t0, notes, [&] { return !notes.empty(); }));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].is_error);
    EXPECT_EQ(notes[0].text.rfind("Could not save the preferences: ", 0), 0u) << notes[0].text;
    EXPECT_TRUE(writer.pending());
    EXPECT_EQ(writer.last_written(), "");
    EXPECT_FALSE(writer.poll(t0 + 1s));  // not due yet
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    // The time handed to poll jumps to 3 s, past the 2 s delay, which is what allows the second
    // try; `notes` still holds the failure, so one more makes two.
    ASSERT_TRUE(poll_until(writer, t0 + 3s, notes, [&] { return !writer.pending(); }));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].text, "Saved the preferences on retry.");
    EXPECT_EQ(file_text(inside), "{}");

    // A held writer is never replaced, in the background either.
    write_text(dir / "held.json", "unreadable");
    SettingsWriter held(dir / "held.json", kPrefsName, 0s);
    held.write_in_background();
    held.hold();
    // Here write itself answers, where the background writes above told nothing until a poll.
    EXPECT_TRUE(held.write("{}", t0));
    EXPECT_FALSE(held.poll(t0 + 1h));
}

Result<std::string> parse_whole(std::string_view text) { return std::string(text); }
// Throws instead of returning an error, to show that load_settings_file catches the exception and
// treats the file as unreadable.
Result<std::string> parse_out_of_memory(std::string_view) { throw std::bad_alloc(); }

TEST(SettingsFile, LoadingSetsAsideWhatCannotBeRead) {
    TempDir dir;
    const auto path = dir / "settings.json";
    SettingsWriter writer(path, kPrefsName);
    std::optional<StatusNote> note;
    EXPECT_FALSE(load_settings_file(writer, kPrefsName, &parse_whole, note));  // no file
    EXPECT_FALSE(note);
    write_text(path, "{}");
    EXPECT_EQ(load_settings_file(writer, kPrefsName, &parse_whole, note),
              std::optional<std::string>("{}"));
    EXPECT_FALSE(note);
    // Memory running out while the file is read: the file goes aside, whole, and is reported.
    English english;
    EXPECT_FALSE(load_settings_file(writer, kPrefsName, &parse_out_of_memory, note));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "Unreadable preferences file (out of memory): it is set aside as " +
                              (dir / "settings.json.bad").string() + ".");
    EXPECT_EQ(file_text(dir / "settings.json.bad"), "{}");
    // The move succeeded, so the writer is not held and the next write may create settings.json
    // again.
    EXPECT_FALSE(writer.held());
}

}  // namespace
