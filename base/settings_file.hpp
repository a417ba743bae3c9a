// Reading and writing the program's settings files (preferences, workspace, circuit library)
// so that losing one is hard: a file that cannot be read is set aside under a ".bad" name and
// reported rather than overwritten unseen, and every write goes to a temporary file renamed over
// the target; a failed write is reported, kept and tried again instead of being taken as written.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/i18n.hpp"
#include "base/result.hpp"

// A text for the status message, with its error flag.
struct StatusNote {
    std::string text;
    bool is_error = true;

    friend bool operator==(const StatusNote&, const StatusNote&) = default;
};

// How a settings file is named in the texts: in French the complement with its "de" ("des
// préférences", "de la disposition"), so that "Fichier des préférences" agrees; in English the
// bare noun ("preferences"), which the texts use both before "file" and after "the".
struct SettingsName {
    std::string_view fr_of;
    std::string_view en;
};

// A settings file as read: its bytes, none when there is no file (nothing to set aside), or the
// system's text when it exists but cannot be read.
struct SettingsRead {
    std::optional<std::string> text;
    std::optional<std::string> error;  // set when the file exists but could not be read
};
SettingsRead read_settings_file(const std::filesystem::path& path);

// What became of an unreadable file: `note` tells the user, `moved` says whether it now lies
// under its ".bad" name (false: it is still in place and must not be overwritten).
struct SetAside {
    StatusNote note;
    bool moved = false;
};
// Renames the file to its name with ".bad" added. `reason` says why it could not be read.
// Texts: "Fichier des préférences illisible ({reason}) : il est mis de côté sous {path}." /
// "Unreadable preferences file ({reason}): it is set aside as {path}." and, when the rename
// fails, that it is left in place and will not be overwritten.
SetAside set_aside_unreadable(const std::filesystem::path& path, SettingsName name,
                              std::string_view reason);

class SettingsWriter;

// Reads the writer's file and parses it. None when there is no file, or when it cannot be read or
// parsed (memory running out while it is read counts so): such a file is set aside under its
// ".bad" name, `note` tells of it, and the writer is held when it cannot be moved.
template <class T>
std::optional<T> load_settings_file(SettingsWriter& writer, SettingsName name,
                                    Result<T> (*parse)(std::string_view),
                                    std::optional<StatusNote>& note);

// Writes one settings file, whole, through a temporary file in its folder renamed over it.
// A write that fails is kept and tried again at the next poll once `retry_after` has passed (a
// newer text replaces it); it is reported once per run of failures, and its success after
// failures is reported too. The state is for the UI thread.
class SettingsWriter {
  public:
    using Clock = std::chrono::steady_clock;

    SettingsWriter(std::filesystem::path path, SettingsName name,
                   Clock::duration retry_after = std::chrono::seconds(2));
    // Waits for a write under way in the background and writes a text still waiting.
    ~SettingsWriter();
    SettingsWriter(SettingsWriter&&) noexcept;
    SettingsWriter& operator=(SettingsWriter&&) noexcept;

    // Writes from now on in the background, on a thread of this writer's own, so that the
    // caller never waits for the disk: write() hands the text over and tells nothing, poll() tells
    // how the write went and hands over the next one (a text given while one is being written
    // waits, and a newer one replaces it). `written`, when given, is called on that thread after
    // each write (to wake the caller's loop, so that it polls).
    void write_in_background(std::function<void()> written = {});

    const std::filesystem::path& path() const { return path_; }

    // Writes `text` now (or keeps it, while held). A note when the write failed and the previous
    // one had not, or when it succeeded after failures.
    std::optional<StatusNote> write(std::string text, Clock::time_point now);
    // Tries a kept text again when it is due; in the background, also tells how the last write
    // went and hands over the next text.
    std::optional<StatusNote> poll(Clock::time_point now);
    // Makes the file hold the newest text before it is read again, when writing in the
    // background: waits for a write under way, then writes a text still waiting, here and now (a
    // text that failed waits for its retry, as it does when written in the frame). The note of a
    // failure (the text then stays waiting) or of a success after failures.
    std::optional<StatusNote> flush(Clock::time_point now);

    // True while a text waits to be written.
    bool pending() const { return pending_.has_value(); }
    // The text of the last successful write, empty before the first.
    const std::string& last_written() const { return last_written_; }
    // The newest text given to write(): the one waiting, else the last written. A caller that
    // writes only changed texts compares with this one, so that a failing write is not handed
    // over again every frame while it waits for its retry.
    const std::string& latest_text() const { return pending_ ? *pending_ : last_written_; }

    // Refuses to replace the file for the rest of the run: it could not be read nor set aside.
    // Texts given to write() are kept and reported once, never written.
    void hold() { held_ = true; }
    bool held() const { return held_; }

  private:
    struct Background;

    std::optional<StatusNote> attempt(Clock::time_point now);
    std::optional<StatusNote> held_note();
    std::optional<StatusNote> outcome(const Result<void>& done);
    bool take_outcome(std::optional<StatusNote>& note);
    void hand_over(Clock::time_point now);

    std::unique_ptr<Background> background_;
    bool in_flight_ = false;  // the background thread has a text of ours
    std::filesystem::path path_;
    SettingsName name_;
    Clock::duration retry_after_;
    std::optional<std::string> pending_;
    std::string last_written_;
    Clock::time_point last_attempt_{};
    bool failing_ = false;
    bool held_ = false;
    bool told_held_ = false;
};

template <class T>
std::optional<T> load_settings_file(SettingsWriter& writer, SettingsName name,
                                    Result<T> (*parse)(std::string_view),
                                    std::optional<StatusNote>& note) {
    std::optional<std::string> unreadable;
    try {
        const SettingsRead read = read_settings_file(writer.path());
        unreadable = read.error;
        if (read.text) {
            Result<T> parsed = parse(*read.text);
            if (parsed) return std::move(*parsed);
            unreadable = parsed.error();
        }
    } catch (const std::bad_alloc&) {
        // A file too large to read in memory is kept aside like any other unreadable one.
        unreadable = std::string(tr("mémoire insuffisante", "out of memory"));
    }
    if (unreadable) {
        SetAside aside = set_aside_unreadable(writer.path(), name, *unreadable);
        if (!aside.moved) writer.hold();
        note = std::move(aside.note);
    }
    return std::nullopt;
}
