// The storage job bodies and their start functions.
#include "stockage/storage_jobs.hpp"

#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

// Runs `body` on a detached thread with the sending end of a new channel. A thread that cannot
// start, or a body that throws (out of memory), still gives the receiver its one message.
template <class T, class Body>
Receiver<Result<T>> start(Body body) {
    auto channel = make_channel<Result<T>>();
    Sender<Result<T>>& tx = channel.first;
    try {
        // The thread gets its own copy of the sender, so the handlers below can still use `tx`
        // when the thread does not start. The lambda is mutable because `body` takes the sender by
        // non-const reference.
        std::thread([body = std::move(body), tx = tx]() mutable {
            try {
                body(tx);
            } catch (...) {
                // An exception leaving a thread's function would end the whole program through
                // std::terminate, so building and sending the error text is guarded as well.
                try {
                    tx.send(fail(internal_error_text(std::current_exception())));
                } catch (...) {
                    // Not even the text fits: the channel closes without a message.
                }
            }
        }).detach();
    } catch (const std::system_error& e) {
        tx.send(fail(trf("Tâche impossible à lancer : {}", "Cannot start the job: {}",
                         system_error_text(e.code().value()))));
    } catch (const std::bad_alloc&) {
        tx.send(fail(trf("Tâche impossible à lancer : {}", "Cannot start the job: {}",
                         system_error_text(ENOMEM))));
    }
    // A member of a pair is not moved implicitly on return, so std::move is needed.
    return std::move(channel.second);
}

// Only the texts are compared, not the files on disk: "/a//b" equals "/a/b", but a symbolic link
// to the same file counts as different.
bool same_path(const fs::path& a, const fs::path& b) { return a.native() == b.native() || a == b; }

}  // namespace

void storage_list_thread(Emplacement e, Sender<ListingResult> tx) { tx.send(storage_list(e)); }

void test_listing_thread(Emplacement e, Sender<Result<std::uint64_t>> tx) {
    auto listed = storage_list(e);
    if (!listed) {
        // The error is wrapped anew because the listing and this channel carry different result
        // types.
        tx.send(fail(listed.error()));
        return;
    }
    tx.send(static_cast<std::uint64_t>(listed->size()));
}

void storage_write_thread(Emplacement e, fs::path local, std::string name,
                          Sender<Result<std::string>> tx) {
    auto written = storage_write(e, local, name);
    if (!written) {
        tx.send(fail(written.error()));
        return;
    }
    // The name is moved only now, after storage_write has finished with it.
    tx.send(std::move(name));
}

void storage_read_thread(Emplacement e, RemoteEntry entry, Sender<Result<fs::path>> tx) {
    tx.send(storage_read(e, entry));
}

Receiver<ListingResult> spawn_storage_list(const Emplacement& e) {
    // The location is captured by value since the detached thread may outlive the caller's object.
    return start<std::vector<RemoteEntry>>(
        [e](Sender<ListingResult>& tx) { storage_list_thread(e, tx); });
}

Receiver<Result<std::uint64_t>> spawn_test_listing(const Emplacement& e) {
    return start<std::uint64_t>(
        [e](Sender<Result<std::uint64_t>>& tx) { test_listing_thread(e, tx); });
}

Receiver<Result<std::string>> spawn_storage_write(const Emplacement& e, const fs::path& local,
                                                  const std::string& name) {
    return start<std::string>([e, local, name](Sender<Result<std::string>>& tx) {
        storage_write_thread(e, local, name, tx);
    });
}

Receiver<Result<fs::path>> spawn_storage_read(const Emplacement& e, const RemoteEntry& entry) {
    return start<fs::path>(
        [e, entry](Sender<Result<fs::path>>& tx) { storage_read_thread(e, entry, tx); });
}

Receiver<Result<HostKeyProbe>> spawn_host_key_probe(const Emplacement& e) {
    return start<HostKeyProbe>(
        [e](Sender<Result<HostKeyProbe>>& tx) { tx.send(sftp_probe_host_key(e)); });
}

void spawn_rover_listing(StorageJobs& jobs, const Emplacement& rover) {
    // The new job is started before the state is touched, so an exception thrown while starting it
    // leaves the earlier listing and receiver in place.
    auto rx = spawn_storage_list(rover);
    jobs.last_listing.reset();
    jobs.listing = std::move(rx);
}

bool spawn_rover_fetch(StorageJobs& jobs, const Emplacement& rover, const RemoteEntry& entry) {
    // This function only fills the slot. It has to be emptied once the result is taken, failed or
    // not, or later calls keep returning false.
    if (jobs.fetch) return false;
    jobs.fetch = RoverFetch{spawn_storage_read(rover, entry), entry, rover};
    return true;
}

void spawn_rover_upload(StorageJobs& jobs, const Emplacement& rover,
                        const std::optional<fs::path>& open_file) {
    if (!open_file || !open_file->has_filename()) return;
    // The lossy name is used only on the remote side; the file itself is read through its
    // unchanged path.
    const std::string name = from_utf8_lossy(open_file->filename().native());
    jobs.upload = spawn_storage_write(rover, *open_file, name);
}

void spawn_source_upload(StorageJobs& jobs, const std::optional<fs::path>& open_file) {
    if (!open_file || !jobs.remote_source) return;
    const RemoteSource& source = *jobs.remote_source;
    // Another file may have been opened since the remote one; without this test the old location
    // would be overwritten with the wrong path's contents.
    if (!same_path(*open_file, source.local_path)) return;
    // For a Local source, storage_read gave the location's own file, so there is no second copy to
    // update.
    if (source.emplacement.protocole == Protocole::Local) return;
    // The target is the location recorded at opening, which may differ from the rover folder now
    // configured. The job copies its inputs, so `remote_source` may change afterwards.
    jobs.upload = spawn_storage_write(source.emplacement, source.local_path, source.name);
}
