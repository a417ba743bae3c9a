// The back ends' shared rules: the read cap, upload and backup names, the replace through a
// backup, the server-side join.
#include "stockage/remote_shared.hpp"

#include <unistd.h>

#include <atomic>
#include <optional>

#include "base/i18n.hpp"
#include "base/text.hpp"

namespace {
std::atomic<std::size_t> read_cap{kRemoteReadCap};
}  // namespace

std::size_t remote_read_cap() { return read_cap.load(std::memory_order_relaxed); }

void set_remote_read_cap(std::size_t bytes) {
    read_cap.store(bytes == 0 ? kRemoteReadCap : bytes, std::memory_order_relaxed);
}

std::string upload_temp_name(std::string_view name) {
    static std::atomic<std::uint64_t> counter{0};
    return rfmt(".{}.envoi-{}-{}", name, static_cast<long>(::getpid()), ++counter);
}

std::string replace_backup_name(std::string_view name) {
    static std::atomic<std::uint64_t> counter{0};
    return rfmt(".{}.ancien-{}-{}", name, static_cast<long>(::getpid()), ++counter);
}

std::function<void(ReplaceStep)>& replace_step_hook() {
    static std::function<void(ReplaceStep)> hook;
    return hook;
}

namespace {

// The error of a replace that could not finish, naming where the upload was left on the server
// (and the old file, when it is under its backup name).
Failure upload_kept(std::string_view why, std::string_view temp,
                    std::optional<std::string_view> backup = std::nullopt) {
    if (backup) {
        return fail(
            trf("{} — l'envoi est resté sur le serveur sous « {} », l'ancien fichier sous "
                "« {} »",
                "{} — the upload was kept on the server as “{}”, the old file as “{}”", why, temp,
                *backup));
    }
    return fail(trf("{} — l'envoi est resté sur le serveur sous « {} »",
                    "{} — the upload was kept on the server as “{}”", why, temp));
}

}  // namespace

Result<void> replace_through_backup(const ReplaceMoves& moves, const std::string& temp,
                                    const std::string& target, const std::string& backup,
                                    const std::string& refused) {
    auto step = [](ReplaceStep s) {
        if (const auto& hook = replace_step_hook()) hook(s);
    };
    step(ReplaceStep::MoveAside);
    if (!moves.rename(target, backup)) {
        // The old file did not move: it is still under its name, or it is gone (a server that
        // deletes the destination of an overwriting move before failing it). Placed without
        // overwriting, the upload can only take a free name; when it cannot, it stays where it
        // is, for nothing says the server still holds the file under its name.
        step(ReplaceStep::PlaceWithoutBackup);
        if (moves.rename(temp, target)) return ok();
        return upload_kept(refused, temp);
    }
    step(ReplaceStep::Place);
    if (auto placed = moves.rename(temp, target); !placed) {
        // Only once the old file is back under its name may the upload go; otherwise both stay
        // for the user to find.
        if (moves.rename(backup, target)) {
            (void)moves.remove(temp);
            return placed;
        }
        return upload_kept(placed.error(), temp, backup);
    }
    step(ReplaceStep::RemoveBackup);
    (void)moves.remove(backup);
    return ok();
}

std::string storage_join(const Emplacement& e, std::string_view name) {
    std::string_view folder = trim(e.chemin);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    out += '/';
    out += name;
    return out;
}
