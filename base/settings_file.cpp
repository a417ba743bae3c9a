// Settings files: reading, setting aside an unreadable one, and writing with retries.
#include "base/settings_file.hpp"

#include <system_error>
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

SettingsWriter::SettingsWriter(std::filesystem::path path, SettingsName name,
                               Clock::duration retry_after)
    : path_(std::move(path)), name_(name), retry_after_(retry_after) {}

std::optional<StatusNote> SettingsWriter::write(std::string text, Clock::time_point now) {
    pending_ = std::move(text);
    return attempt(now);
}

std::optional<StatusNote> SettingsWriter::poll(Clock::time_point now) {
    if (!pending_ || held_ || now - last_attempt_ < retry_after_) return std::nullopt;
    return attempt(now);
}

std::optional<StatusNote> SettingsWriter::attempt(Clock::time_point now) {
    if (held_) {
        if (told_held_) return std::nullopt;
        told_held_ = true;
        return StatusNote{trf("Modifications {} non enregistrées : le fichier illisible {} n'a "
                              "pas pu être mis de côté.",
                              "Changes to the {} not saved: the unreadable file {} could not be "
                              "set aside.",
                              tr(name_.fr_of, name_.en), path_display(path_)),
                          true};
    }
    last_attempt_ = now;
    auto done = replace_file(path_, std::string_view(*pending_), kPrivateFileMode);
    if (!done) {
        if (failing_) return std::nullopt;
        failing_ = true;
        return StatusNote{trf("Échec de l'enregistrement {} : {} (nouvel essai dans quelques "
                              "secondes)",
                              "Could not save the {}: {} (trying again in a few seconds)",
                              tr(name_.fr_of, name_.en), done.error()),
                          true};
    }
    last_written_ = std::move(*pending_);
    pending_.reset();
    if (!failing_) return std::nullopt;
    failing_ = false;
    return StatusNote{trf("Enregistrement {} réussi au nouvel essai.", "Saved the {} on retry.",
                          tr(name_.fr_of, name_.en)),
                      false};
}
