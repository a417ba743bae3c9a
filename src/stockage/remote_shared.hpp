// What the FTP, SFTP and WebDAV back ends share below the storage front: the cap of a remote
// read, the names an upload and a replaced file take on the server, the replace through a backup
// on a server that refuses to rename over a file, and the server-side path of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "stockage/emplacement.hpp"

// The most a remote read takes into memory, a file or a folder's listing: 1 GiB, as HTTP bodies.
// A larger one is refused with the protocol's text, and nothing of it reaches the cache.
inline constexpr std::size_t kRemoteReadCap = std::size_t{1} << 30;
// The cap the FTP, SFTP and WebDAV reads apply: kRemoteReadCap, unless a test lowered it with
// set_remote_read_cap (0 puts it back). Set it only while no storage call runs.
std::size_t remote_read_cap();
void set_remote_read_cap(std::size_t bytes);

// The name an upload of `name` is first sent under, in the same folder, before the server renames
// it over `name`: "." + name + ".envoi-" + a number unique to this process and call. A failed
// upload thus never leaves a truncated file under the real name.
std::string upload_temp_name(std::string_view name);

// The name a file being replaced is kept under while the upload takes its place, in the same
// folder: "." + name + ".ancien-" + a number unique to this process and call.
std::string replace_backup_name(std::string_view name);

// The two moves a replace through a backup asks of a protocol, on server-side names.
struct ReplaceMoves {
    // Renames file `from` to `to`, never over an existing `to`; the protocol's text on failure.
    std::function<Result<void>(const std::string& from, const std::string& to)> rename;
    // Removes file `path`; the protocol's text on failure.
    std::function<Result<void>(const std::string& path)> remove;
};

// Puts the complete upload `temp` in the place of `target` on a server that refused to rename
// it over the existing file (`refused`, the text of that refusal): `target` renamed to `backup`,
// `temp` renamed to `target`, then `backup` removed. Whatever fails or stops between, the file
// being replaced is always there under `target` or `backup`, and the upload is never removed
// unless `target` is known to hold the old file or the new one:
// - when `target` cannot be moved aside (it may be gone: some servers delete the destination of
//   an overwriting move before failing it), `temp` is renamed to `target` without overwriting,
//   which succeeds only on a free name; when that fails too, `temp` stays on the server and the
//   error is `refused` followed by " — l'envoi est resté sur le serveur sous « temp »" /
//   " — the upload was kept on the server as “temp”";
// - when `temp` cannot take the place of the moved file, the backup is renamed back and `temp`
//   removed, and the error is the text of the failed placing; when the backup cannot go back,
//   both stay and that text is followed by the same words and ", l'ancien fichier sous
//   « backup »" / ", the old file as “backup”".
// A backup that cannot be removed once the upload is in place is left behind without an error.
Result<void> replace_through_backup(const ReplaceMoves& moves, const std::string& temp,
                                    const std::string& target, const std::string& backup,
                                    const std::string& refused);

// The points between the moves of replace_through_backup, in order.
enum class ReplaceStep : std::uint8_t {
    MoveAside,           // before `target` is renamed to the backup
    PlaceWithoutBackup,  // `target` did not move: before `temp` is renamed to it
    Place,               // before `temp` is renamed to `target`
    RemoveBackup,        // before the backup is removed
};
// Called at each point when set, so that a test can break the transport there; empty otherwise.
// Set it only while no storage call runs.
std::function<void(ReplaceStep)>& replace_step_hook();

// The server-side path of file `name`: the trimmed folder without its trailing "/" characters,
// "/", then `name`; `name` alone when nothing of the folder is left ("" or "/").
std::string storage_join(const Emplacement& e, std::string_view name);
