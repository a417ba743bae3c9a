// SFTP access of storage locations: what the storage front calls for a `Protocole::Sftp`
// location. Every call is one SSH session (15 s to connect and exchange keys, a stalled
// transfer ended after 30 s without progress), its server key checked against the program's
// known-hosts file, a password login, the SFTP subsystem; errors begin with "SFTP : " / "SFTP: ".
//
// Host keys are never trusted silently: a storage call that meets a server the file does not
// name fails with a text saying so. The options window's connection test trusts one: it probes
// the key (sftp_probe_host_key), shows its fingerprint, and records it when the user accepts
// (sftp_accept_host_key). A key that differs from the recorded one always fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "stockage/emplacement.hpp"
#include "stockage/remote_shared.hpp"

// The files of the location's folder (the login folder "." when `chemin` is empty), in the
// server's order; folders left out.
Result<std::vector<RemoteEntry>> sftp_list(const Emplacement& e);
// The bytes of file storage_join(e, name), read into storage sized once from the size the server
// gives. A file over remote_read_cap is refused as soon as that is known: "SFTP : fichier trop
// volumineux (plus de {} octets) : {name}" / "SFTP: file too large (over {} bytes): {name}".
Result<std::vector<std::uint8_t>> sftp_read(const Emplacement& e, std::string_view name);
// Stores `bytes` as file storage_join(e, name), replacing it: written under a temporary name in
// the same folder, then renamed over it, so that a failed upload never leaves a truncated file
// under the real name. A server that refuses to rename over an existing file (SFTP version 3)
// gets replace_through_backup, so the old file is never gone from both its name and its backup's.
Result<void> sftp_write(const Emplacement& e, std::string_view name,
                        std::span<const std::uint8_t> bytes);

// "host:port" of a location (host trimmed, 22 for port 0): the known-hosts key and the server
// named in the texts.
std::string sftp_server_text(const Emplacement& e);

// The fingerprint of a server key from the SHA-256 digest of its SSH wire blob: "SHA256:" and
// the digest in standard Base64 without the trailing "=", as OpenSSH prints it.
std::string ssh_fingerprint(std::span<const std::uint8_t> sha256);

// The known-hosts file: "hotes_ssh.txt" in ".ostrale" in the profile folder (USERPROFILE, else
// HOME; relative to the working folder when neither is set). One line per server: the server
// text, one space, the fingerprint.
std::filesystem::path known_hosts_path();

enum class HostKeyVerdict : std::uint8_t {
    Accepted,  // the first line naming the server holds this fingerprint
    Refused,   // the first line naming the server holds another one
    Unknown,   // no line names the server
};

// Looks the server up in the file (a missing file names no server). Lines are cut at line
// feeds, a trailing carriage return dropped; the part before the first space is compared byte
// for byte, the part after it trimmed. Error (the file is never replaced then): a file that
// exists but cannot be read, or is not UTF-8 text.
Result<HostKeyVerdict> known_hosts_check(const std::filesystem::path& path, std::string_view server,
                                         std::string_view fingerprint);

// Records the server's key: under one process-wide lock the file is read and checked again, the
// line appended when no line names the server (the folder created when missing), and the whole
// text written through a temporary file renamed over it. Success when the same key is already
// there; the key-changed error when another one is; the read errors above; the system's text of
// a failed write.
Result<void> known_hosts_record(const std::filesystem::path& path, std::string_view server,
                                std::string_view fingerprint);

// What a probe of a server found: its server text, the fingerprint of its key, and what the
// known-hosts file says of it.
struct HostKeyProbe {
    std::string server;
    std::string fingerprint;
    HostKeyVerdict verdict = HostKeyVerdict::Unknown;
};

// Connects and exchanges keys (no login) to learn the server's key; for the connection test,
// which shows the fingerprint of an unknown server and asks the user. Errors: the connection's
// texts, and the known-hosts file's.
Result<HostKeyProbe> sftp_probe_host_key(const Emplacement& e);
// Records the key the user accepted for the location's server (known_hosts_record on
// known_hosts_path()). The caller passes the fingerprint it showed; a later call then meets that
// key, or the key-changed error if the server's key is another.
Result<void> sftp_accept_host_key(const Emplacement& e, std::string_view fingerprint);
