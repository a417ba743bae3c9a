// The connection test of a storage location: list its folder once and say how it went, without
// ever trusting an unknown SSH host key silently. The SFTP access plugs its host-key check and
// its known-hosts writer in through `host_key_hooks()`; until it does, SFTP is listed as the
// storage front lists it. Also the warning for a password that would travel in the clear.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/result.hpp"
#include "stockage/emplacement.hpp"

// What an SSH server showed of itself, and how it compares with the known-hosts file.
struct HostKeyOffer {
    enum class Status : std::uint8_t { Known, Unknown, Changed };
    std::string host;
    std::uint16_t port = 0;
    std::string fingerprint;  // "SHA256:" and the unpadded base64 of the key's SHA-256
    Status status = Status::Unknown;

    friend bool operator==(const HostKeyOffer&, const HostKeyOffer&) = default;
};

// The SFTP access's part in the test. Both may be empty (then SFTP is listed directly).
struct HostKeyHooks {
    // Connects to the location's server and gives its host key with its status; the text of a
    // failure to connect otherwise. Must not record anything.
    std::function<Result<HostKeyOffer>(const Emplacement&)> check;
    // Records a key the user accepted for the location's server in the known-hosts file.
    std::function<Result<void>(const Emplacement&, const HostKeyOffer&)> record;
};
// The process-wide hooks; set once at start, before any test runs.
HostKeyHooks& host_key_hooks();

// The SFTP access's hooks: its key probe and its known-hosts writer.
void install_sftp_host_key_hooks();

// How one test ended: the number of files listed, a failure text, or a host key to show the
// user before anything is trusted.
struct TestListed {
    std::uint64_t count = 0;
};
struct TestFailed {
    std::string text;
};
using StorageTestOutcome = std::variant<TestListed, TestFailed, HostKeyOffer>;

// Runs the test on a copy of the location (job threads only: it blocks). With `accepted`, that
// key is recorded first (a failure to record ends the test with its text). An SFTP server whose
// key is unknown gives the offer; a changed key fails with "SFTP : la clé d'hôte de {} a changé
// ({}) ; connexion refusée" / "SFTP: the host key of {} has changed ({}); connection refused"
// and its new fingerprint.
StorageTestOutcome run_storage_test(const Emplacement& location,
                                    const std::optional<HostKeyOffer>& accepted = std::nullopt);

// True when a password is set and the kind sends it unencrypted: FTP, or WebDAV without HTTPS.
bool password_in_clear(const Emplacement& location);
// "Le mot de passe circule en clair sur le réseau (FTP sans chiffrement)" / "The password
// travels in the clear over the network (unencrypted FTP)", or "(WebDAV sans HTTPS)" /
// "(WebDAV without HTTPS)".
std::string password_in_clear_warning(const Emplacement& location);
