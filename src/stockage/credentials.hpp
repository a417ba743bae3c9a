// The secrets the settings files never hold (storage passwords, the MapTiler key), kept in the
// desktop keyring and kept in step with the settings: an emptied secret loses its entry, a
// location whose protocol, server, port or user changed loses the entry of its old identity, and
// without a keyring a secret lives for the session only and the user is told.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stockage/emplacement.hpp"
#include "platform/core/keyring.hpp"
#include "gnss/gnss_settings.hpp"
#include "base/settings_file.hpp"

// The keyring entry of a location's password: the program, the protocol, the server, the port
// and the user (neither the folder nor the password counts).
keyring::Attributes location_secret_attributes(const Emplacement& e);
// The label keyring managers show for it: "Ostrale: sftp user@host:port".
std::string location_secret_label(const Emplacement& e);

// The keyring entry of the MapTiler key: the service MapTiler and the current user.
keyring::Attributes maptiler_key_attributes();

// One secret with its entry and label.
struct SecretEntry {
    keyring::Attributes attributes;
    std::string label;
    std::string secret;
};

// Keeps a keyring in step with a set of secrets, remembering what it holds for this session.
// Not thread-safe; for the UI thread.
class SecretSync {
  public:
    // What the secrets are, for the texts.
    enum class Kind : std::uint8_t { Password, MapTilerKey };

    SecretSync(keyring::Keyring& keyring, Kind kind) : keyring_(&keyring), kind_(kind) {}

    // The secret stored under `attributes`, remembered as held; none when there is none or the
    // keyring cannot be reached (a note then tells why, when it failed rather than was absent).
    std::optional<std::string> lookup(const keyring::Attributes& attributes,
                                      std::optional<StatusNote>& note);

    // Makes the keyring hold exactly `wanted` among the entries this session knows of: entries
    // known and no longer wanted (emptied, or their location changed) are erased, new or changed
    // secrets stored. Entries with an empty secret must not be passed. Returns what to tell the
    // user: once per session that secrets are not saved for want of a keyring ("mot de passe non
    // enregistré : pas de trousseau" / "password not saved: no keyring", "clé MapTiler non
    // enregistrée : pas de trousseau" / "MapTiler key not saved: no keyring"), and a failure
    // once until a later call succeeds. Failed steps are tried again at the next call.
    std::optional<StatusNote> sync(const std::vector<SecretEntry>& wanted);

    // What the keyring holds, as far as this session knows.
    const std::map<keyring::Attributes, std::string>& known() const { return known_; }

  private:
    keyring::Keyring* keyring_;
    Kind kind_;
    std::map<keyring::Attributes, std::string> known_;  // attributes sorted
    bool told_unavailable_ = false;
    std::string last_failure_;
};

// The storage passwords of the GNSS correction settings (rover and base).
class LocationSecrets {
  public:
    explicit LocationSecrets(keyring::Keyring& keyring)
        : sync_(keyring, SecretSync::Kind::Password) {}

    // After reading the settings: a location whose password is empty takes the one the keyring
    // holds for it; a password read from the file is kept (it goes to the keyring at the next
    // save). A note when the keyring failed.
    std::optional<StatusNote> fill(ReglagesGnss& g);
    // Before writing the settings: stores the non-empty passwords, erases the entries of emptied
    // passwords and of the old identities of changed locations (a location that both slots share
    // keeps one entry, the base's password when they differ).
    std::optional<StatusNote> save(const ReglagesGnss& g);

    const SecretSync& sync() const { return sync_; }

  private:
    SecretSync sync_;
};

// The MapTiler key: read at start, and kept in step at each workspace write.
class MapTilerSecret {
  public:
    explicit MapTilerSecret(keyring::Keyring& keyring)
        : sync_(keyring, SecretSync::Kind::MapTilerKey) {}

    // The stored key, none when there is none.
    std::optional<std::string> load(std::optional<StatusNote>& note);
    // Stores the key, or erases its entry when `key` is empty.
    std::optional<StatusNote> save(std::string_view key);

  private:
    SecretSync sync_;
};
