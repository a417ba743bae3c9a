// Storage jobs: each storage operation runs on a thread of its own and sends its one result back
// over a channel, which the interface polls each frame without waiting. The job bodies take
// owned copies of their inputs; the start functions keep the receivers in `StorageJobs`, the
// part of the application's state that holds them. Starting a job of a slot again abandons the
// earlier job's result (its thread still ends on its own). No job is ever cancelled: a slow
// server is ended by the operation's own time-outs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "stockage/emplacement.hpp"
#include "stockage/sftp.hpp"
#include "stockage/stockage.hpp"

// The file last opened from a storage location: where it came from and the local copy opened.
struct RemoteSource {
    Emplacement emplacement;
    std::string name;                  // the entry's file name in the location's folder
    std::filesystem::path local_path;  // the path that was opened
};

using ListingResult = Result<std::vector<RemoteEntry>>;

// Job bodies: one operation, one message (a send into a closed channel is ignored).
void storage_list_thread(Emplacement e, Sender<ListingResult> tx);
// The count of entries the listing gave.
void test_listing_thread(Emplacement e, Sender<Result<std::uint64_t>> tx);
// The file name on success.
void storage_write_thread(Emplacement e, std::filesystem::path local, std::string name,
                          Sender<Result<std::string>> tx);
// The local path of the file: the location's own for Local, the cached copy otherwise.
void storage_read_thread(Emplacement e, RemoteEntry entry,
                         Sender<Result<std::filesystem::path>> tx);

// Starts one job body on a detached thread and gives the receiving end. When the thread cannot
// start, the receiver already holds the job's error: "Tâche impossible à lancer : {}" /
// "Cannot start the job: {}" with the system's text.
Receiver<ListingResult> spawn_storage_list(const Emplacement& e);
Receiver<Result<std::uint64_t>> spawn_test_listing(const Emplacement& e);
Receiver<Result<std::string>> spawn_storage_write(const Emplacement& e,
                                                  const std::filesystem::path& local,
                                                  const std::string& name);
Receiver<Result<std::filesystem::path>> spawn_storage_read(const Emplacement& e,
                                                           const RemoteEntry& entry);

// The SFTP half of the options window's connection test: the server's key and what the known-hosts
// file says of it (sftp_probe_host_key on a job thread). The window shows the fingerprint of an
// unknown server, records it with sftp_accept_host_key when the user accepts, then runs
// spawn_test_listing; a refused (changed) key is shown with its text and never recorded.
Receiver<Result<HostKeyProbe>> spawn_host_key_probe(const Emplacement& e);

// The fetch of one file of the rover data folder: its receiver, the entry and the location.
struct RoverFetch {
    Receiver<Result<std::filesystem::path>> rx;
    RemoteEntry entry;
    Emplacement location;
};

// The receivers and results of the application's storage jobs.
struct StorageJobs {
    Receiver<ListingResult> listing;            // the rover folder's listing being made
    std::optional<ListingResult> last_listing;  // none while one is being made
    Receiver<Result<std::string>> upload;       // one slot for both uploads
    std::optional<RoverFetch> fetch;            // at most one runs
    // The file last opened from the rover data folder; the one record of where it came from.
    std::optional<RemoteSource> remote_source;
};

// Lists the rover data folder: the last listing becomes none, the new receiver replaces the
// earlier one.
void spawn_rover_listing(StorageJobs& jobs, const Emplacement& rover);
// Starts fetching the entry from the location; false (nothing started) while a fetch runs.
bool spawn_rover_fetch(StorageJobs& jobs, const Emplacement& rover, const RemoteEntry& entry);
// Sends the open session file to the rover data folder under its own file name; nothing when no
// file is open or its path has no file name.
void spawn_rover_upload(StorageJobs& jobs, const Emplacement& rover,
                        const std::optional<std::filesystem::path>& open_file);
// Writes the open session file back to the location it was read from: only when it is the
// local copy of the remote source (same path, byte for byte or component by component) and that
// location is not Local.
void spawn_source_upload(StorageJobs& jobs, const std::optional<std::filesystem::path>& open_file);
