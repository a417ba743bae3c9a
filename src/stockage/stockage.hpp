// The storage front: the five operations through which the program lists, reads (through a local
// cache) and writes the files of a storage location without knowing its kind. Each is a plain
// blocking function that branches on the kind; the protocol work is in ftp, sftp and webdav.
// Call them from job threads only, never from the interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/result.hpp"
#include "stockage/emplacement.hpp"

// The display text of a location, also its cache key. Local: `chemin` as stored. Otherwise
// scheme "://" [user "@"] host ":" port ["/"] folder, with host and folder trimmed, the port
// always written (the kind's default for 0) and "/" added only before a folder not starting
// with one: "sftp://u@h:22/x", "ftp://h:21", "https://dav.example:8443/runs".
std::string storage_display_url(const Emplacement& e);

// The 16 lower-case hexadecimal digits naming a location's cache folder: SipHash-1-3 with zero
// keys over the UTF-8 bytes of its display text followed by one byte 0xFF.
std::string cache_folder_name(std::string_view display_url);

// The cache folder of a remote location: "distant" in the program's local application-data
// folder, then cache_folder_name of its display text. Not created here. Error when there is no
// such folder: "Dossier de l'application introuvable" / "No application data folder".
Result<std::filesystem::path> remote_cache_dir(const Emplacement& e);

// The most a remote read takes into memory, a file or a folder's listing: 1 GiB, as HTTP bodies.
// A larger one is refused with the protocol's text, and nothing of it reaches the cache.
inline constexpr std::size_t kRemoteReadCap = std::size_t{1} << 30;
// The cap the FTP, SFTP and WebDAV reads apply: kRemoteReadCap, unless a test lowered it with
// set_remote_read_cap (0 puts it back). Set it only while no storage call runs.
std::size_t remote_read_cap();
void set_remote_read_cap(std::size_t bytes);

// The files of the location's folder in the order of sort_remote_entries. Entries whose name is not
// a plain file name are dropped. Local: regular files only (no folders, no symbolic links); error
// "Dossier illisible : " / "Unreadable folder: " and the system's text. Remote kinds: the
// protocol's text.
Result<std::vector<RemoteEntry>> storage_list(const Emplacement& e);

// A local path holding the entry's file. Local: the folder joined with the name, unverified.
// Remote: the cached copy when its length is the entry's non-zero size, else the file downloaded
// into the cache (under a name of its own, then renamed over the cached name, so readers never
// see a part). Errors: "Nom de fichier refusé : {}" / "Refused file name: {}" for a name that is
// not a plain file name, the system's text for the cache folder or file, the protocol's text.
Result<std::filesystem::path> storage_read(const Emplacement& e, const RemoteEntry& entry);

// The order of listings: by name ignoring case (each name lower-cased with full Unicode
// lower-casing, then compared byte by byte); names equal after lower-casing keep their order.
void sort_remote_entries(std::vector<RemoteEntry>& entries);

// Stores the bytes of `local_file` as file `name` of the location's folder, replacing a file of
// that name. Local: written through a temporary file renamed over the target; nothing is written
// when the target is the local file itself. Remote: uploaded, then the cached copy brought up to
// date (failures there ignored). Errors: "Lecture impossible : " / "Cannot read: " and the
// system's text, the system's text of a failed local write, the protocol's text.
Result<void> storage_write(const Emplacement& e, const std::filesystem::path& local_file,
                           std::string_view name);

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

// The storage front as the GNSS correction reaches it: storage_list and storage_read.
StorageAccess storage_access();
