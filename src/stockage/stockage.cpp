// The storage front: display texts, the cache folder, and the dispatch of list, read and write
// to the local folder or to the protocol of the location.
#include "stockage/stockage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <utility>

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "stockage/ftp.hpp"
#include "stockage/remote_shared.hpp"
#include "stockage/sftp.hpp"
#include "stockage/webdav.hpp"

namespace fs = std::filesystem;

namespace {

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
    // These are SipHash's fixed starting constants. With both key halves zero, mixing the key into
    // them would change nothing, so no key step appears.
    std::uint64_t v0 = 0x736f6d6570736575ull;
    std::uint64_t v1 = 0x646f72616e646f6dull;
    std::uint64_t v2 = 0x6c7967656e657261ull;
    std::uint64_t v3 = 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    };
    // One round per 8-byte word is the "1" of 1-3, and the three rounds after the 0xff mix are the
    // "3". Another count gives other folder names, and copies already cached would no longer be
    // found.
    auto absorb = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    };
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) absorb(load_le<std::uint64_t>(bytes.data() + i));
    // The last word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below it. For n = 11 the loop stops at i = 8, bytes 8, 9 and 10 land at shifts 0, 8 and 16,
    // and the top byte is 0x0b. When n is a multiple of 8 the word carries the length alone.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t{bytes[i + k]} << (8 * k);
    absorb(last);
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string_view scheme(const Emplacement& e) {
    switch (e.protocole) {
        case Protocole::Ftp:
            return "ftp";
        case Protocole::Sftp:
            return "sftp";
        case Protocole::Webdav:
            return e.https ? "https" : "http";
        case Protocole::Local:
            break;
    }
    return "";
}

fs::path local_folder(const Emplacement& e) { return fs::path(std::string(trim(e.chemin))); }

Failure refused_name(std::string_view name) {
    return fail(trf("Nom de fichier refusé : {}", "Refused file name: {}", from_utf8_lossy(name)));
}

// The files of a local folder: regular files only, each with its size and modification time.
Result<std::vector<RemoteEntry>> list_local(const fs::path& folder) {
    // An empty folder text ends in the error below, since opendir refuses an empty path with
    // ENOENT.
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) {
        return fail(
            trf("Dossier illisible : {}", "Unreadable folder: {}", system_error_text(errno)));
    }
    std::vector<RemoteEntry> out;
    // The descriptor belongs to `d`: closedir ends it, so it must not be closed separately.
    const int dir_fd = ::dirfd(d);
    while (const dirent* item = ::readdir(d)) {
        const std::string_view raw(item->d_name);
        if (raw == "." || raw == "..") continue;
        struct stat st {};
        // The raw bytes of d_name are used here because the lossy text of a name that is not UTF-8
        // need not name the file. An entry deleted since readdir is skipped instead of failing the
        // whole listing. A symbolic link is described as a link, so the S_ISREG test drops it.
        if (::fstatat(dir_fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        RemoteEntry entry{from_utf8_lossy(raw), static_cast<std::uint64_t>(st.st_size), {}};
        const double modified =
            static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        // A time of zero or before 1970 leaves `modified` as initialized. 1700000000 s and
        // 500000000 ns give 1700000000.5.
        if (modified > 0) entry.modified = modified;
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    return out;
}

Result<std::vector<std::uint8_t>> download(const Emplacement& e, std::string_view name) {
    switch (e.protocole) {
        case Protocole::Ftp:
            return ftp_download(e, name);
        case Protocole::Sftp:
            return sftp_read(e, name);
        case Protocole::Webdav:
            return webdav_get(e, name);
        case Protocole::Local:
            break;
    }
    return fail(system_error_text(EINVAL));  // a local folder is never downloaded
}

Result<void> upload(const Emplacement& e, std::string_view name,
                    std::span<const std::uint8_t> bytes) {
    switch (e.protocole) {
        case Protocole::Ftp:
            return ftp_upload(e, name, bytes);
        case Protocole::Sftp:
            return sftp_write(e, name, bytes);
        case Protocole::Webdav:
            return webdav_put(e, name, bytes);
        case Protocole::Local:
            break;
    }
    return fail(system_error_text(EINVAL));  // a local folder is never uploaded to
}

// The cache folder of a remote location, created with its parents (the user's only).
Result<fs::path> make_cache_dir(const Emplacement& e) {
    TRY(dir, remote_cache_dir(e));
    if (auto made = ensure_dir(dir, 0700); !made) return fail(system_part(made.error()));
    return dir;
}

}  // namespace

void sort_remote_entries(std::vector<RemoteEntry>& entries) {
    std::vector<std::pair<std::string, RemoteEntry>> keyed;
    keyed.reserve(entries.size());
    // The key is complete before the entry loses its name: std::move is only a cast, and the move
    // happens inside emplace_back once both arguments are evaluated. Lower-casing is thus done
    // once per entry, not in each comparison.
    for (RemoteEntry& e : entries) keyed.emplace_back(to_lower(e.name), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

std::string storage_display_url(const Emplacement& e) {
    // The password is not part of the text, so changing it keeps the same cache folder, while
    // another user name or host leads to another one.
    if (e.protocole == Protocole::Local) return e.chemin;
    std::string out(scheme(e));
    out += "://";
    if (!e.utilisateur.empty()) out += e.utilisateur + "@";
    out += trim(e.hote);
    // Port 0 and the kind's default written out give the same text, hence the same cache folder.
    out += ":" + std::to_string(effective_port(e));
    const std::string_view folder = trim(e.chemin);
    if (!folder.empty() && folder.front() != '/') out += '/';
    out += folder;
    return out;
}

std::string cache_folder_name(std::string_view display_url) {
    std::vector<std::uint8_t> bytes(display_url.begin(), display_url.end());
    // The byte 0xff never occurs in UTF-8 text. It is part of the hashed input, so dropping it
    // would rename the cache folders.
    bytes.push_back(0xff);
    return rfmt("{:016x}", siphash13(bytes));
}

Result<fs::path> remote_cache_dir(const Emplacement& e) {
    auto local = ostrale_local_dir();
    if (!local) {
        return fail(
            std::string(tr("Dossier de l'application introuvable", "No application data folder")));
    }
    return *local / "distant" / cache_folder_name(storage_display_url(e));
}

Result<std::vector<RemoteEntry>> storage_list(const Emplacement& e) {
    // A placeholder failure: each case overwrites it, and it comes back only if `protocole` holds
    // none of the listed values.
    Result<std::vector<RemoteEntry>> listed = fail(std::string());
    switch (e.protocole) {
        case Protocole::Local:
            listed = list_local(local_folder(e));
            break;
        case Protocole::Ftp:
            listed = ftp_list(e);
            break;
        case Protocole::Sftp:
            listed = sftp_list(e);
            break;
        case Protocole::Webdav:
            listed = webdav_propfind(e);
            break;
    }
    if (!listed) return listed;
    std::vector<RemoteEntry> entries = std::move(*listed);
    // Names come from the server and are later joined to a folder, so the same test that
    // storage_read applies is made here; what is listed can then also be read.
    std::erase_if(entries, [](const RemoteEntry& x) { return !is_plain_file_name(x.name); });
    sort_remote_entries(entries);
    return entries;
}

Result<fs::path> storage_read(const Emplacement& e, const RemoteEntry& entry) {
    // Checked again although storage_list filters, because the entry is the caller's and its name
    // is about to become part of a path.
    if (!is_plain_file_name(entry.name)) return refused_name(entry.name);
    if (e.protocole == Protocole::Local) return local_folder(e) / entry.name;
    TRY(dir, make_cache_dir(e));
    const fs::path cached = dir / entry.name;
    struct stat st {};
    // A size of 0 never matches, so such an entry is downloaded each time. An entry of 1200 bytes
    // with a cached file of 800 is downloaded again and the cached file replaced.
    if (entry.size != 0 && ::stat(cached.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) == entry.size) {
        return cached;
    }
    TRY(bytes, download(e, entry.name));
    // replace_file writes a temporary file of its own and renames it over the cached name.
    if (auto written = replace_file(cached, std::span<const std::uint8_t>(bytes), 0600); !written)
        return fail(system_part(written.error()));
    return cached;
}

Result<void> storage_write(const Emplacement& e, const fs::path& local_file,
                           std::string_view name) {
    if (!is_plain_file_name(name)) return refused_name(name);
    // The whole file is read before anything is written, so the upload and the cached copy get the
    // same bytes even if the file changes meanwhile. An unreadable file is an error even when it
    // is its own target.
    auto bytes = read_file(local_file);
    if (!bytes)
        return fail(trf("Lecture impossible : {}", "Cannot read: {}", system_part(bytes.error())));
    if (e.protocole == Protocole::Local) {
        const fs::path target = local_folder(e) / std::string(name);
        // The second comparison goes component by component, so "/a//b" and "/a/b" count as the
        // same file.
        if (target.native() == local_file.native() || target == local_file) return ok();
        if (auto written = replace_file(target, std::span<const std::uint8_t>(*bytes)); !written)
            return fail(system_part(written.error()));
        return ok();
    }
    // A failed upload returns here, leaving the cached copy as it was.
    if (auto sent = upload(e, name, *bytes); !sent) return sent;
    // The cached copy follows, so that the next read finds it at the right size.
    if (auto dir = make_cache_dir(e)) {
        const fs::path cached = *dir / std::string(name);
        // When the file sent is the cached copy itself, as after spawn_source_upload, it already
        // holds these bytes and is not rewritten.
        if (cached != local_file)
            (void)replace_file(cached, std::span<const std::uint8_t>(*bytes), 0600);
    }
    return ok();
}

StorageAccess storage_access() { return StorageAccess{&storage_list, &storage_read}; }
