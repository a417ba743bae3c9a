// The storage front: the five operations through which the program lists, reads (through a local
// cache) and writes the files of a storage location without knowing its kind. Each is a plain
// blocking function that branches on the kind; the protocol work is in ftp, sftp and webdav.
// Call them from job threads only, never from the interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// The storage front as the GNSS correction reaches it: storage_list and storage_read.
StorageAccess storage_access();
