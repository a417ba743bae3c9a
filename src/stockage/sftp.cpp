// SFTP through libssh2 in blocking mode: one socket and session per call, the host-key check
// against the known-hosts file before any login, and transfers in requests of 1 MiB (libssh2
// keeps several SFTP packets in flight within one request).
#include "stockage/sftp.hpp"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "base/body_buffer.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

// Bounds the wait on one address in connect_socket, and is also the total from which
// Session::connect takes the time left for the key exchange.
constexpr int kConnectTimeoutMs = 15000;
// A blocking transfer call that makes no progress for this long ends the call.
constexpr long kStallTimeoutMs = 30000;
// Size of the read buffer and upper limit of one write request; libssh2 may take less of a
// request, so the loops advance by what it returns.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Serialises every read-check-append of the known-hosts file in this process.
std::mutex known_hosts_mutex;

Failure sftp_error(std::string_view detail) { return fail(trf("SFTP : {}", "SFTP: {}", detail)); }

// Shared by the storage calls and known_hosts_record: a recorded key is never replaced by the
// program, only by the user deleting its line.
Failure key_changed(std::string_view server, std::string_view fingerprint, const fs::path& path) {
    return fail(
        trf("SFTP : la clé du serveur {} a changé ({}). Si c'est voulu, retirez sa ligne de "
            "{}.",
            "SFTP: the key of server {} changed ({}). If expected, remove its line from {}.",
            server, fingerprint, path.string()));
}

// Only the storage calls end here; sftp_probe_host_key hands the Unknown verdict back as a result,
// so that the key can be shown and accepted.
Failure unknown_host(std::string_view server, std::string_view fingerprint) {
    return fail(
        trf("SFTP : le serveur {} n'est pas encore connu (clé {}). Acceptez sa clé par le "
            "test de connexion des options.",
            "SFTP: server {} is not known yet (key {}). Accept its key through the "
            "connection test of the options.",
            server, fingerprint));
}

Failure no_answer(std::string_view server) {
    return fail(trf("SFTP : pas de réponse de {}", "SFTP: no answer from {}", server));
}

Failure unreadable_known_hosts(const fs::path& path, std::string_view why) {
    return sftp_error(trf("fichier des hôtes illisible : {} ({})",
                          "unreadable known-hosts file: {} ({})", path.string(), why));
}

// The text of the known-hosts file: empty when it does not exist; an error when it exists but
// cannot be read or is not UTF-8.
Result<std::string> read_known_hosts(const fs::path& path) {
    struct stat st {};
    // lstat and not stat: a symbolic link whose target is gone counts as existing and goes on to
    // read_file, instead of passing for a file not yet created. Other lstat failures go there too.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::string();
    auto bytes = read_file(path);
    if (!bytes) return unreadable_known_hosts(path, system_part(bytes.error()));
    std::string text(bytes->begin(), bytes->end());
    // Must be an error, not an empty text: read as empty, the file would make every server
    // Unknown, and known_hosts_record would write it back without its old lines.
    if (!is_valid_utf8(text)) {
        return unreadable_known_hosts(path, tr("pas du texte UTF-8", "not UTF-8 text"));
    }
    return text;
}

// Each line is "server fingerprint", and the first line of the server decides; later ones are not
// looked at. With the line "nas:22 SHA256:AAA", server "nas:22" and fingerprint "SHA256:BBB" give
// Refused, while server "nas:2222" gives Unknown.
HostKeyVerdict verdict_in(std::string_view text, std::string_view server,
                          std::string_view fingerprint) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // The last line may lack its "\n". npos + 1 wraps to 0, so without this case the same text
        // would be read again forever.
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t space = line.find(' ');
        // Blank lines and lines without a space are skipped, not reported.
        if (space == std::string_view::npos) continue;
        // Exact comparison, upper and lower case included: "NAS:22" and "nas:22" are two servers,
        // each with its own line.
        if (line.substr(0, space) != server) continue;
        return trim(line.substr(space + 1)) == fingerprint ? HostKeyVerdict::Accepted
                                                           : HostKeyVerdict::Refused;
    }
    return HostKeyVerdict::Unknown;
}

// libssh2_init must not run in two threads at once, so call_once makes the first connection do it
// while any other waits.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

// The last error of a session as "message (libssh2 code)", with the SFTP status when there is one.
std::string render(LIBSSH2_SESSION* s, LIBSSH2_SFTP* sftp = nullptr) {
    char* message = nullptr;
    int length = 0;
    // The final 0 asks for no copy: `message` points into the session's own memory, must not be
    // freed, and is copied before another libssh2 call can change it.
    const int code = libssh2_session_last_error(s, &message, &length, 0);
    std::string out =
        message != nullptr && length > 0 ? std::string(message, length) : std::string("libssh2");
    out += " (libssh2 " + std::to_string(code);
    // The SFTP status means something only for this code; after any other error it would be left
    // over from an earlier request. A full text ends like "(libssh2 -31, SFTP status 4)".
    if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp != nullptr) {
        out += trf(", statut SFTP {}", ", SFTP status {}", libssh2_sftp_last_error(sftp));
    }
    out += ")";
    return from_utf8_lossy(out);
}

// A TCP connection to the first address that answers within the time-out; -1 with `timed_out`
// or the system's text otherwise.
int connect_socket(const std::string& host, std::uint16_t port, bool& timed_out,
                   std::string& error) {
    // Zeroed hints leave the family unspecified, so both IPv4 and IPv6 addresses are returned.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port_text = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
        error = ::gai_strerror(rc);
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    // Kept only if the list is empty: each address that fails overwrites it, so the caller gets
    // the text of the last one.
    error = "adresse introuvable";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Non-blocking only for the connect, which would otherwise wait as long as the system
        // likes; poll sets the bound.
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = system_error_text(errno);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, kConnectTimeoutMs);
            // A silent address ends the whole search, whereas a refused one moves on to the next:
            // the wait is not granted again to every address.
            if (rc == 0) {
                ::close(fd);
                timed_out = true;
                return -1;
            }
            int so_error = 0;
            socklen_t len = sizeof so_error;
            // A writable socket only says that the attempt is over; SO_ERROR says how. It is
            // copied into errno so that the shared failure path below can render it.
            if (rc > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0) {
                errno = so_error;
                rc = so_error == 0 ? 0 : -1;
            } else {
                rc = -1;
            }
        }
        // The caller owns the descriptor and gets it back in blocking mode.
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        // Taken before close, which may change errno.
        error = system_error_text(errno);
        ::close(fd);
    }
    return -1;
}

// One SSH session: socket, handshake, key check; login and SFTP on demand. Closed with a
// disconnect "by application" at the end of the call.
class Session {
  public:
    // Runs after a connect stopped at any stage, hence the tests. The order matters: the SFTP
    // channel belongs to the session, and both still need the socket to say goodbye. The storage
    // calls declare their file handles after the session, so those are closed first.
    ~Session() {
        if (sftp_ != nullptr) libssh2_sftp_shutdown(sftp_);
        if (session_ != nullptr) {
            // Before the handshake there is no SSH transport to carry a disconnect message.
            if (handshaken_) {
                libssh2_session_disconnect_ex(session_, SSH_DISCONNECT_BY_APPLICATION, "", "fr");
            }
            libssh2_session_free(session_);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    // Connects and exchanges keys; fills the server text and the key's fingerprint.
    Result<void> connect(const Emplacement& e) {
        global_init();
        // Started before the name lookup, so a slow lookup also shortens the time left for the key
        // exchange.
        const auto started = std::chrono::steady_clock::now();
        server_ = sftp_server_text(e);
        const std::string host(trim(e.hote));
        bool timed_out = false;
        std::string error;
        // Port 0 means 22, as in sftp_server_text; the two must agree, or a key would be recorded
        // under a port other than the one connected to.
        fd_ = connect_socket(host, e.port == 0 ? 22 : e.port, timed_out, error);
        if (fd_ < 0) return timed_out ? no_answer(server_) : sftp_error(error);
        session_ = libssh2_session_init();
        if (session_ == nullptr) return sftp_error(tr("mémoire insuffisante", "out of memory"));
        libssh2_session_set_blocking(session_, 1);
        // The key exchange gets what is left of the connect bound.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count();
        // With 4000 ms spent, 11000 remain. Once the bound is used up the value stays at 1, since
        // 0 would mean no time-out at all to libssh2.
        libssh2_session_set_timeout(session_, std::max<long>(1, kConnectTimeoutMs - spent));
        if (const int rc = libssh2_session_handshake(session_, fd_); rc != 0) {
            if (rc == LIBSSH2_ERROR_TIMEOUT) return no_answer(server_);
            return sftp_error(render(session_));
        }
        handshaken_ = true;
        // 32 raw bytes inside the session's memory, not a terminated string, which is why the
        // length is given explicitly below.
        const char* hash = libssh2_hostkey_hash(session_, LIBSSH2_HOSTKEY_HASH_SHA256);
        if (hash == nullptr) return sftp_error(render(session_));
        fingerprint_ = ssh_fingerprint(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(hash), 32));
        // Login and transfers must not inherit the remainder of the connect bound, which can be as
        // little as 1 ms.
        libssh2_session_set_timeout(session_, kStallTimeoutMs);
        return ok();
    }

    // The key check of a storage call: only a recorded key goes on.
    Result<void> check_key() {
        const fs::path path = known_hosts_path();
        // An unreadable known-hosts file stops the call here with its own error, before any
        // password is sent.
        TRY(verdict, known_hosts_check(path, server_, fingerprint_));
        switch (verdict) {
            case HostKeyVerdict::Accepted:
                return ok();
            case HostKeyVerdict::Refused:
                return key_changed(server_, fingerprint_, path);
            case HostKeyVerdict::Unknown:
                break;
        }
        return unknown_host(server_, fingerprint_);
    }

    // Sends the password, so it must come after a successful check_key. Once the server accepts
    // it, the SFTP channel that sftp() returns is opened.
    Result<void> login(const Emplacement& e) {
        const std::string user(trim(e.utilisateur));
        const int rc = libssh2_userauth_password_ex(
            session_, user.data(), static_cast<unsigned>(user.size()), e.mot_de_passe.data(),
            static_cast<unsigned>(e.mot_de_passe.size()), nullptr);
        // A return of 0 without the authenticated state is treated as a rejection too, so no call
        // goes on half logged in.
        if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED ||
            (rc == 0 && !libssh2_userauth_authenticated(session_))) {
            return fail(std::string(tr("SFTP : identifiant ou mot de passe refusé.",
                                       "SFTP: user name or password rejected.")));
        }
        if (rc != 0) return sftp_error(render(session_));
        sftp_ = libssh2_sftp_init(session_);
        if (sftp_ == nullptr) return sftp_error(render(session_));
        return ok();
    }

    // Reads the session's last error, so call it right after the failing call: a close or an
    // unlink in between can replace that error.
    Failure error() const { return sftp_error(render(session_, sftp_)); }

    LIBSSH2_SFTP* sftp() const { return sftp_; }
    const std::string& server() const { return server_; }
    const std::string& fingerprint() const { return fingerprint_; }

  private:
    int fd_ = -1;
    LIBSSH2_SESSION* session_ = nullptr;
    LIBSSH2_SFTP* sftp_ = nullptr;
    bool handshaken_ = false;
    std::string server_;
    std::string fingerprint_;
};

// Drops the result of the close, which is enough for reads and listings; sftp_write closes its
// file itself to see it.
struct HandleCloser {
    void operator()(LIBSSH2_SFTP_HANDLE* h) const { libssh2_sftp_close_handle(h); }
};
using Handle = std::unique_ptr<LIBSSH2_SFTP_HANDLE, HandleCloser>;

// The common start of the three calls: connected, key checked, logged in, SFTP open.
Result<std::unique_ptr<Session>> open_session(const Emplacement& e) {
    auto s = std::make_unique<Session>();
    // Each early return destroys the session, which disconnects and closes the socket.
    if (auto r = s->connect(e); !r) return fail(r.error());
    if (auto r = s->check_key(); !r) return fail(r.error());
    if (auto r = s->login(e); !r) return fail(r.error());
    return s;
}

}  // namespace

// The key of a known-hosts line: host " nas " with port 0 gives "nas:22", the same line as an
// explicit port 22.
std::string sftp_server_text(const Emplacement& e) {
    return std::string(trim(e.hote)) + ":" + std::to_string(e.port == 0 ? 22 : e.port);
}

// "SHA256:" then base64 without "=" padding, the form OpenSSH prints. A 32-byte digest gives 10
// groups of 4 characters and 3 more for the last 2 bytes: 43 after the prefix.
std::string ssh_fingerprint(std::span<const std::uint8_t> d) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "SHA256:";
    std::size_t i = 0;
    for (; i + 3 <= d.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{d[i]} << 16) | (std::uint32_t{d[i + 1]} << 8) | d[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
    }
    // One byte left gives 2 characters, two give 3: the bytes 4D 61 make v = 0x4D6100, read as 19,
    // 22, 4, hence "TWE".
    if (const std::size_t left = d.size() - i; left > 0) {
        std::uint32_t v = std::uint32_t{d[i]} << 16;
        if (left == 2) v |= std::uint32_t{d[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (left == 2) out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

fs::path known_hosts_path() {
    const auto profile = profile_dir();
    // Without a profile folder the path is relative, so the file is looked up under the working
    // directory.
    const fs::path base = profile ? *profile : fs::path();
    return base / ".ostrale" / "hotes_ssh.txt";
}

Result<HostKeyVerdict> known_hosts_check(const fs::path& path, std::string_view server,
                                         std::string_view fingerprint) {
    std::lock_guard lock(known_hosts_mutex);
    TRY(text, read_known_hosts(path));
    return verdict_in(text, server, fingerprint);
}

Result<void> known_hosts_record(const fs::path& path, std::string_view server,
                                std::string_view fingerprint) {
    // Held from the read to the write, so that two threads cannot each append to the same old text
    // and lose a line. known_hosts_check takes this same non-recursive mutex, so calling it here
    // would deadlock; verdict_in is used directly.
    std::lock_guard lock(known_hosts_mutex);
    TRY(text, read_known_hosts(path));
    switch (verdict_in(text, server, fingerprint)) {
        // Already recorded with this key: nothing is written, so accepting twice adds no second
        // line.
        case HostKeyVerdict::Accepted:
            return ok();
        case HostKeyVerdict::Refused:
            return key_changed(server, fingerprint, path);
        case HostKeyVerdict::Unknown:
            break;
    }
    // A failure here is not reported by itself; the caller sees the error of replace_file.
    if (path.has_parent_path()) (void)ensure_dir(path.parent_path(), 0700);
    // A file edited by hand may end without "\n"; the new entry would then be glued to the last
    // line and lost as an entry.
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += std::string(server) + " " + std::string(fingerprint) + "\n";
    if (auto written = replace_file(path, std::string_view(text), kPrivateFileMode); !written) {
        return sftp_error(system_part(written.error()));
    }
    return ok();
}

// Stops after the key exchange: no login, no password sent, nothing recorded. An unknown or
// changed key is a successful result carrying its verdict.
Result<HostKeyProbe> sftp_probe_host_key(const Emplacement& e) {
    Session s;
    if (auto r = s.connect(e); !r) return fail(r.error());
    TRY(verdict, known_hosts_check(known_hosts_path(), s.server(), s.fingerprint()));
    return HostKeyProbe{s.server(), s.fingerprint(), verdict};
}

// Makes no connection: the fingerprint given is recorded as it is. If the server later shows
// another key, check_key refuses it.
Result<void> sftp_accept_host_key(const Emplacement& e, std::string_view fingerprint) {
    return known_hosts_record(known_hosts_path(), sftp_server_text(e), fingerprint);
}

Result<std::vector<RemoteEntry>> sftp_list(const Emplacement& e) {
    TRY(s, open_session(e));
    std::string folder(trim(e.chemin));
    // "." is the folder the server starts the login in, the same one that the bare names from
    // storage_join refer to.
    if (folder.empty()) folder = ".";
    Handle dir(libssh2_sftp_open_ex(s->sftp(), folder.data(), static_cast<unsigned>(folder.size()),
                                    0, 0, LIBSSH2_SFTP_OPENDIR));
    if (!dir) return s->error();
    std::vector<RemoteEntry> out;
    std::vector<char> name(4096);
    for (;;) {
        // Reset on every turn, so that no flag or value of the previous entry carries over.
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const int n =
            libssh2_sftp_readdir_ex(dir.get(), name.data(), name.size(), nullptr, 0, &attrs);
        if (n == 0) break;
        // An error midway drops the entries already read: a partial listing is never returned as
        // complete.
        if (n < 0) return s->error();
        // Links do not carry the folder bit (0xA000 against 0x4000), so they are listed, as is an
        // entry whose permissions the server does not send.
        if ((attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 &&
            (attrs.permissions & LIBSSH2_SFTP_S_IFDIR) != 0) {
            continue;
        }
        // Size 0 and an empty date stand when the server sends neither.
        RemoteEntry entry{
            from_utf8_lossy(std::string_view(name.data(), static_cast<std::size_t>(n))), 0, {}};
        if ((attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0) entry.size = attrs.filesize;
        if ((attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) != 0) {
            entry.modified = static_cast<double>(attrs.mtime);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

Result<std::vector<std::uint8_t>> sftp_read(const Emplacement& e, std::string_view name) {
    TRY(s, open_session(e));
    const std::string path = storage_join(e, name);
    Handle file(libssh2_sftp_open_ex(s->sftp(), path.data(), static_cast<unsigned>(path.size()),
                                     LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE));
    if (!file) return s->error();
    // Read once, so that the limit applied and the number in the error text are the same.
    const std::size_t cap = remote_read_cap();
    BodyBuffer body(cap);
    // The size the server gives sizes the storage once (a size over the cap refuses the file
    // before a byte is read); reading goes on to the end of the file whatever it said.
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    // A failed or sizeless stat is not an error: the file is then read without an announced size.
    if (libssh2_sftp_fstat_ex(file.get(), &attrs, 0) == 0 &&
        (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0) {
        (void)body.announce(attrs.filesize);
    }
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(kChunk);
    } catch (const std::bad_alloc&) {
        return sftp_error(tr("mémoire insuffisante", "out of memory"));
    }
    // The results of announce and append are dropped because status() keeps them: a file announced
    // over the cap never enters the loop, and one that grows past it leaves it.
    while (body.status() == BodyBuffer::Status::Ok) {
        const ssize_t n =
            libssh2_sftp_read(file.get(), reinterpret_cast<char*>(chunk.data()), chunk.size());
        if (n < 0) return s->error();
        if (n == 0) break;
        (void)body.append({chunk.data(), static_cast<std::size_t>(n)});
    }
    if (body.status() == BodyBuffer::Status::TooLarge) {
        return sftp_error(trf("fichier trop volumineux (plus de {} octets) : {}",
                              "file too large (over {} bytes): {}", cap, from_utf8_lossy(name)));
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    // Any status left other than Ok, or an empty take(), ends in the out-of-memory error below.
    if (body.status() == BodyBuffer::Status::Ok) bytes = body.take();
    if (!bytes) return sftp_error(tr("mémoire insuffisante", "out of memory"));
    // Without the move, the whole file would be copied into the result.
    return std::move(*bytes);
}

Result<void> sftp_write(const Emplacement& e, std::string_view name,
                        std::span<const std::uint8_t> bytes) {
    TRY(s, open_session(e));
    LIBSSH2_SFTP* sftp = s->sftp();
    const std::string path = storage_join(e, name);
    // The temporary name is built from `name` before the join, so both files share a folder:
    // "docs" and "a.txt" give "docs/.a.txt.envoi-412-1" for the first upload of process 412.
    const std::string temp = storage_join(e, upload_temp_name(name));
    auto remove_temp = [&] {
        (void)libssh2_sftp_unlink_ex(sftp, temp.data(), static_cast<unsigned>(temp.size()));
    };
    {
        // The inner block ends the handle's life before the rename. An empty `bytes` skips the
        // loop and still creates an empty file.
        Handle file(libssh2_sftp_open_ex(sftp, temp.data(), static_cast<unsigned>(temp.size()),
                                         LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                         LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR |
                                             LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH,
                                         LIBSSH2_SFTP_OPENFILE));
        if (!file) return s->error();
        std::span<const std::uint8_t> left = bytes;
        while (!left.empty()) {
            const std::size_t want = std::min(left.size(), kChunk);
            const ssize_t n =
                libssh2_sftp_write(file.get(), reinterpret_cast<const char*>(left.data()), want);
            // 0 counts as a failure too, since a write that takes nothing would keep the loop
            // turning.
            if (n <= 0) {
                // The text is taken first, because closing and unlinking can replace the session's
                // last error.
                auto failure = s->error();
                file.reset();
                remove_temp();
                return failure;
            }
            left = left.subspan(static_cast<std::size_t>(n));
        }
        // release() keeps the unique_ptr from closing a second time. The result is checked because
        // a server may report a failed write only at the close; the old file has not been touched
        // yet.
        if (libssh2_sftp_close_handle(file.release()) != 0) {
            auto failure = s->error();
            remove_temp();
            return failure;
        }
    }
    auto rename = [&](const std::string& from, const std::string& to, long flags) {
        return libssh2_sftp_rename_ex(sftp, from.data(), static_cast<unsigned>(from.size()),
                                      to.data(), static_cast<unsigned>(to.size()), flags);
    };
    // One step when the server allows it: `path` goes from the old file to the new one with no
    // backup needed.
    if (rename(temp, path,
               LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                   LIBSSH2_SFTP_RENAME_NATIVE) == 0) {
        return ok();
    }
    // Version 3 servers refuse to rename over an existing file: the old file steps aside under a
    // backup name while the complete copy takes its place.
    const std::string refused = s->error().text;
    // The two functions refer to locals of this call, which is enough because
    // replace_through_backup uses them only while it runs.
    ReplaceMoves moves;
    moves.rename = [&](const std::string& from, const std::string& to) -> Result<void> {
        // No OVERWRITE flag here, as ReplaceMoves::rename requires: when the old file could not be
        // moved aside, the upload may only take a free name.
        if (rename(from, to, LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE) != 0) {
            return s->error();
        }
        return ok();
    };
    moves.remove = [&](const std::string& file) -> Result<void> {
        if (libssh2_sftp_unlink_ex(sftp, file.data(), static_cast<unsigned>(file.size())) != 0) {
            return s->error();
        }
        return ok();
    };
    // Reached after any failed rename, whatever its cause. In the usual case "docs/a.txt" becomes
    // "docs/.a.txt.ancien-412-1", the upload becomes "docs/a.txt", and the backup is removed.
    return replace_through_backup(moves, temp, path, storage_join(e, replace_backup_name(name)),
                                  refused);
}
