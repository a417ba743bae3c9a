// FTP access of storage locations: what the storage front calls for a `Protocole::Ftp`
// location. Every call blocks and opens its own control connection (15 s to connect, a stalled
// transfer ended by a low-speed abort), logs in (an empty user name as "anonymous") and works in
// the location's folder; errors begin with "FTP : " / "FTP: ". The login goes through the
// client's options, never into a URL or an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "stockage/emplacement.hpp"
#include "stockage/remote_shared.hpp"

// The files of the location's folder, in the server's order: MLSD facts, or the LIST lines when
// the server has no MLSD. A listing over remote_read_cap is refused: "FTP : liste du dossier
// trop volumineuse (plus de {} octets)" / "FTP: folder listing too large (over {} bytes)".
Result<std::vector<RemoteEntry>> ftp_list(const Emplacement& e);
// The bytes of file `name` of the location's folder, read into storage sized once from the
// length the server gives (SIZE or the RETR reply) when it gives one. A file over
// remote_read_cap, announced or not, is refused as soon as that is known: "FTP : fichier trop
// volumineux (plus de {} octets) : {name}" / "FTP: file too large (over {} bytes): {name}".
Result<std::vector<std::uint8_t>> ftp_download(const Emplacement& e, std::string_view name);
// Stores `bytes` as file `name` of the location's folder, replacing it: sent under a temporary
// name, then renamed over `name` (RNFR, RNTO), so that a failed upload never leaves a truncated
// file under the real name. When the server refuses that rename (some refuse to rename over an
// existing file) the upload takes the old file's place through replace_through_backup.
Result<void> ftp_upload(const Emplacement& e, std::string_view name,
                        std::span<const std::uint8_t> bytes);

// One listing line as an entry: an MLSD fact line ("type=file;size=5;modify=20240305101112;
// a.qxr"), or a LIST line in the Unix long form, else the DOS/IIS form, else a fact line after
// one leading space. None for folders, "." and "..", and lines no form reads. Links are files.
// `now` (Unix seconds) dates the Unix lines that give a time of day instead of a year: the most
// recent such date that is not later than a day after `now`.
std::optional<RemoteEntry> ftp_entry_from_line(std::string_view line, bool from_mlsd,
                                               std::int64_t now);
