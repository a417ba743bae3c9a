// Settings files: reading, setting aside an unreadable one, and writing with retries.
#include "base/settings_file.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"

namespace {

// A path as text for the user, every sequence that is not UTF-8 replaced.
std::string path_display(const std::filesystem::path& path) {
    return from_utf8_lossy(path.native());
}

}  // namespace

SettingsRead read_settings_file(const std::filesystem::path& path) {
    remove_stale_temps(path);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    auto bytes = read_file(path);
    if (!bytes) return SettingsRead{std::nullopt, bytes.error()};
    return SettingsRead{std::string(bytes->begin(), bytes->end()), std::nullopt};
}

SetAside set_aside_unreadable(const std::filesystem::path& path, SettingsName name,
                              std::string_view reason) {
    auto moved = set_aside_bad_file(path);
    if (moved) {
        return SetAside{StatusNote{trf("Fichier {} illisible ({}) : il est mis de côté sous {}.",
                                       "Unreadable {} file ({}): it is set aside as {}.",
                                       tr(name.fr_of, name.en), reason, path_display(*moved)),
                                   true},
                        true};
    }
    return SetAside{
        StatusNote{trf("Fichier {} illisible ({}), et impossible de le mettre de côté ({}) : "
                       "il reste en place et ne sera pas remplacé.",
                       "Unreadable {} file ({}), and it cannot be set aside ({}): it stays in "
                       "place and will not be replaced.",
                       tr(name.fr_of, name.en), reason, moved.error()),
                   true},
        false};
}

// The background thread of a writer: one text at a time, the last write's outcome kept for the
// UI thread to take.
struct SettingsWriter::Background {
    std::filesystem::path path;
    std::function<void()> written;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::optional<std::string> job;  // handed over, not taken yet
    bool busy = false;               // a text is being written
    std::optional<std::pair<std::string, Result<void>>> done;
    bool stop = false;
    std::jthread thread;  // last: started once the rest exists, joined first

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return job.has_value() || stop; });
            // A text handed over before the stop is still written.
            if (!job) return;
            std::string text = std::move(*job);
            job.reset();
            busy = true;
            lock.unlock();
            Result<void> r = replace_file(path, std::string_view(text), kPrivateFileMode);
            lock.lock();
            done.emplace(std::move(text), std::move(r));
            busy = false;
            idle.notify_all();
            if (written) {
                lock.unlock();
                written();
                lock.lock();
            }
        }
    }
};

SettingsWriter::SettingsWriter(std::filesystem::path path, SettingsName name,
                               Clock::duration retry_after)
    : path_(std::move(path)), name_(name), retry_after_(retry_after) {}

SettingsWriter::SettingsWriter(SettingsWriter&&) noexcept = default;
SettingsWriter& SettingsWriter::operator=(SettingsWriter&&) noexcept = default;

SettingsWriter::~SettingsWriter() {
    if (!background_) return;
    {
        const std::lock_guard lock(background_->mutex);
        // The newest text is written last (in place of an older one not taken yet, after one
        // being written), unless it was just written.
        const auto& done = background_->done;
        if (pending_ && !held_ && !(done && done->second && done->first == *pending_))
            background_->job = *pending_;
        background_->stop = true;
    }
    background_->wake.notify_one();
    background_->thread.join();
}

void SettingsWriter::write_in_background(std::function<void()> written) {
    if (background_) return;
    background_ = std::make_unique<Background>();
    background_->path = path_;
    background_->written = std::move(written);
    Background* b = background_.get();
    b->thread = std::jthread([b] { b->run(); });
}

std::optional<StatusNote> SettingsWriter::write(std::string text, Clock::time_point now) {
    pending_ = std::move(text);
    if (!background_) return attempt(now);
    if (held_) return held_note();
    if (!in_flight_) hand_over(now);
    return std::nullopt;
}

std::optional<StatusNote> SettingsWriter::poll(Clock::time_point now) {
    if (!background_) {
        if (!pending_ || held_ || now - last_attempt_ < retry_after_) return std::nullopt;
        return attempt(now);
    }
    std::optional<StatusNote> note;
    if (in_flight_) {
        if (!take_outcome(note)) return std::nullopt;
    }
    // A newer text waits (handed over at once), or a failed one is due again.
    if (pending_ && !held_ && (!failing_ || now - last_attempt_ >= retry_after_)) hand_over(now);
    return note;
}

bool SettingsWriter::take_outcome(std::optional<StatusNote>& note) {
    std::optional<std::pair<std::string, Result<void>>> done;
    {
        const std::lock_guard lock(background_->mutex);
        done = std::exchange(background_->done, std::nullopt);
    }
    if (!done) return false;
    in_flight_ = false;
    if (done->second) {
        last_written_ = std::move(done->first);
        if (pending_ && *pending_ == last_written_) pending_.reset();
    }
    note = outcome(done->second);
    return true;
}

std::optional<StatusNote> SettingsWriter::flush(Clock::time_point now) {
    // Written in the frame, the file is as fresh as it can be (a failed text waits its retry).
    if (!background_) return std::nullopt;
    std::optional<StatusNote> note;
    if (in_flight_) {
        {
            std::unique_lock lock(background_->mutex);
            background_->idle.wait(lock, [&] { return !background_->job && !background_->busy; });
        }
        take_outcome(note);
    }
    if (pending_ && !held_ && !failing_) {
        if (auto n = attempt(now)) note = std::move(n);
    }
    return note;
}

void SettingsWriter::hand_over(Clock::time_point now) {
    last_attempt_ = now;
    in_flight_ = true;
    {
        const std::lock_guard lock(background_->mutex);
        background_->job = *pending_;
    }
    background_->wake.notify_one();
}

std::optional<StatusNote> SettingsWriter::held_note() {
    if (told_held_) return std::nullopt;
    told_held_ = true;
    return StatusNote{trf("Modifications {} non enregistrées : le fichier illisible {} n'a "
                          "pas pu être mis de côté.",
                          "Changes to the {} not saved: the unreadable file {} could not be "
                          "set aside.",
                          tr(name_.fr_of, name_.en), path_display(path_)),
                      true};
}

// The note of a write that ended: a failure after a success, or a success after failures.
std::optional<StatusNote> SettingsWriter::outcome(const Result<void>& done) {
    if (!done) {
        if (failing_) return std::nullopt;
        failing_ = true;
        return StatusNote{trf("Échec de l'enregistrement {} : {} (nouvel essai dans quelques "
                              "secondes)",
                              "Could not save the {}: {} (trying again in a few seconds)",
                              tr(name_.fr_of, name_.en), done.error()),
                          true};
    }
    if (!failing_) return std::nullopt;
    failing_ = false;
    return StatusNote{trf("Enregistrement {} réussi au nouvel essai.", "Saved the {} on retry.",
                          tr(name_.fr_of, name_.en)),
                      false};
}

std::optional<StatusNote> SettingsWriter::attempt(Clock::time_point now) {
    if (held_) return held_note();
    last_attempt_ = now;
    auto done = replace_file(path_, std::string_view(*pending_), kPrivateFileMode);
    if (done) {
        last_written_ = std::move(*pending_);
        pending_.reset();
    }
    return outcome(done);
}
