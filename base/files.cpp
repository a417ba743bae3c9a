#include "files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "i18n.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace {

Failure open_error(int err) {
    return fail(trf("Ouverture impossible : {}", "Cannot open file: {}", system_error_text(err)));
}
Failure read_error(int err) {
    return fail(trf("Lecture impossible : {}", "Cannot read file: {}", system_error_text(err)));
}
Failure write_error(int err) {
    return fail(trf("Écriture impossible : {}", "Cannot write file: {}", system_error_text(err)));
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives the descriptor away: it is no longer closed here.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports the error of close.
    int close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

int open_read(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads until `limit` bytes or the end of the file; returns the errno of a failed read, or 0.
int read_into(int fd, std::vector<std::uint8_t>& out, std::size_t limit) {
    struct stat st {};
    std::size_t expected = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        expected = static_cast<std::size_t>(st.st_size);
    out.clear();
    // A regular file is read into one buffer of its size (one byte more, to see the end without
    // growing); other files, and files that grow while read, grow by doubling.
    if (expected > 0) out.resize(std::min(limit, expected < limit ? expected + 1 : limit));
    std::size_t len = 0;
    while (len < limit) {
        if (out.size() == len) {
            std::size_t grow = std::max<std::size_t>(out.size(), 65536);
            out.resize(std::min(limit, out.size() + grow));
            if (out.size() == len) break;
        }
        ssize_t n = ::read(fd, out.data() + len, out.size() - len);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            out.clear();
            return err;
        }
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    out.resize(len);
    return 0;
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::atomic<FileWriteHook> write_hook{nullptr};

void step(FileWriteStep s) {
    if (const FileWriteHook hook = write_hook.load(std::memory_order_relaxed)) hook(s);
}

// The prefix of the temporary files of one target: ".{name}.tmp-", followed by the writer's
// process id, a counter and a random number.
std::string temp_prefix(const fs::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

std::string unique_suffix() {
    static std::atomic<std::uint32_t> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    return rfmt("{}-{}-{:08x}", static_cast<long>(::getpid()), counter.fetch_add(1), rng());
}

void fsync_dir(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file a write to `path` must replace: the end of its chain of symbolic links (the path
// itself when it is no link), so that writing through a link keeps the link. A chain too long
// or unreadable stops where it is.
fs::path write_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) break;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

// Removes the temporary files that earlier writes of `target` left behind when their process
// died mid-way: those named with its prefix, whose process id is not ours and no longer runs,
// that are regular files of this user.
void remove_stale_temps_of(const fs::path& target) {
    const fs::path dir = target.parent_path();
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return;
    const std::string prefix = temp_prefix(target);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        long pid = 0;
        std::size_t i = 0;
        for (; i < rest.size() && i < 10 && rest[i] >= '0' && rest[i] <= '9'; ++i)
            pid = pid * 10 + (rest[i] - '0');
        if (i == 0 || i >= rest.size() || rest[i] != '-' || pid <= 0) continue;
        if (pid == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const fs::path temp = dir / std::string(name);
        struct stat st {};
        if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        ::unlink(temp.c_str());
    }
    ::closedir(d);
}

// Runs `produce` into an open temporary file (`write_failure` then tells the first failed write
// of its sink, or 0), flushes it and renames it over the target; removes it on failure (an
// exception from `produce` included).
Result<void> finish_replace(Fd& fd, const fs::path& temp, const fs::path& target,
                            const std::function<Result<void>()>& produce,
                            const std::function<int()>& write_failure) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd.get(), st.st_mode & 07777);
    Result<void> produced;
    try {
        produced = produce();
    } catch (...) {
        fd.close();
        ::unlink(temp.c_str());
        throw;
    }
    if (!produced) {
        fd.close();
        ::unlink(temp.c_str());
        return produced;
    }
    int err = write_failure();
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (fd.close() != 0 && err == 0) err = errno;
    if (err == 0) step(FileWriteStep::Flushed);
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return write_error(err);
    }
    step(FileWriteStep::Renamed);
    fsync_dir(target.parent_path());
    return ok();
}

#ifdef __linux__
// Large files start going to disk while the rest is still being produced, so that the final
// flush has little left to wait for.
void flush_early(int fd, std::uint64_t written, std::uint64_t& flushed) {
    constexpr std::uint64_t kFlushStep = std::uint64_t{8} << 20;
    if (written - flushed < kFlushStep) return;
    ::sync_file_range(fd, static_cast<off_t>(flushed), static_cast<off_t>(written - flushed),
                      SYNC_FILE_RANGE_WRITE);
    flushed = written;
}
#else
void flush_early(int, std::uint64_t, std::uint64_t&) {}
#endif

Result<void> finish_replace(Fd& fd, const fs::path& temp, const fs::path& target,
                            const std::function<Result<void>(const WriteSink&)>& produce) {
    int err = 0;
    std::uint64_t written = 0, flushed = 0;
    const WriteSink sink = [&](std::span<const std::uint8_t> bytes) {
        if (err == 0) err = write_all(fd.get(), bytes);
        if (err != 0) return false;
        written += bytes.size();
        step(FileWriteStep::Piece);
        flush_early(fd.get(), written, flushed);
        return true;
    };
    return finish_replace(
        fd, temp, target, [&] { return produce(sink); }, [&] { return err; });
}

Result<void> finish_replace(Fd& fd, const fs::path& temp, const fs::path& target,
                            std::span<const std::uint8_t> bytes) {
    return finish_replace(fd, temp, target, [&](const WriteSink& sink) {
        sink(bytes);
        return ok();
    });
}

std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return fs::path(v);
}

}  // namespace

std::string system_error_text(int err) { return std::generic_category().message(err); }

std::string system_part(std::string_view error) {
    for (const auto& [fr, en] : {
             std::pair{"Ouverture impossible : ", "Cannot open file: "},
             std::pair{"Lecture impossible : ", "Cannot read file: "},
             std::pair{"Écriture impossible : ", "Cannot write file: "},
             std::pair{"Création du dossier impossible : ", "Cannot create folder: "},
         }) {
        const std::string_view prefix = tr(fr, en);
        if (error.starts_with(prefix)) return std::string(error.substr(prefix.size()));
    }
    return std::string(error);
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    return read_file_prefix(path, SIZE_MAX);
}

Result<std::vector<std::uint8_t>> read_file_prefix(const fs::path& path, std::size_t max_bytes) {
    Fd fd(open_read(path));
    if (fd.get() < 0) return open_error(errno);
    std::vector<std::uint8_t> out;
    if (int err = read_into(fd.get(), out, max_bytes)) return read_error(err);
    return out;
}

Result<std::string> read_text_file(const fs::path& path) {
    TRY(bytes, read_file(path));
    return from_utf8_lossy(std::span<const std::uint8_t>(bytes));
}

namespace {

// A new temporary file beside the target, for one replacement; -1 (errno set) when it cannot be
// made.
int open_temp(const fs::path& target, fs::path& temp, unsigned new_mode,
              std::string_view ending = {}) {
    remove_stale_temps_of(target);
    temp = target;
    temp.replace_filename(temp_prefix(target) + unique_suffix() + std::string(ending));
    int raw;
    do {
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     static_cast<mode_t>(new_mode));
    } while (raw < 0 && errno == EINTR);
    if (raw >= 0) step(FileWriteStep::TempMade);
    return raw;
}

}  // namespace

void remove_stale_temps(const fs::path& path) { remove_stale_temps_of(write_target(path)); }

int create_temp_beside(const fs::path& target, fs::path& temp, unsigned mode,
                       std::string_view ending) {
    return open_temp(write_target(target), temp, mode, ending);
}

void set_file_write_hook(FileWriteHook hook) { write_hook.store(hook); }

Result<void> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                          unsigned new_mode) {
    const fs::path target = write_target(path);
    fs::path temp;
    const int raw = open_temp(target, temp, new_mode);
    if (raw < 0) return write_error(errno);
    Fd fd(raw);
    return finish_replace(fd, temp, target, bytes);
}

Result<void> replace_file_streamed(const fs::path& path,
                                   const std::function<Result<void>(const WriteSink&)>& produce,
                                   unsigned new_mode) {
    const fs::path target = write_target(path);
    fs::path temp;
    const int raw = open_temp(target, temp, new_mode);
    if (raw < 0) return write_error(errno);
    Fd fd(raw);
    return finish_replace(fd, temp, target, produce);
}

Result<void> replace_file(const fs::path& path, std::string_view text, unsigned new_mode) {
    return replace_file(path, as_bytes(text), new_mode);
}

// ---- named temporary files ----
//
// A named temporary file has one name per target, so a writer marks the one it writes with an
// exclusive advisory lock (flock), held from the opening to the rename and released by the
// kernel when the writer's process ends, however it ends. A leftover of a dead writer is
// therefore a file nobody holds; a file somebody holds belongs to a running writer.

namespace {

Failure busy_error(const fs::path& temp) {
    return fail(
        trf("Écriture impossible : le fichier temporaire « {} » est en cours d'écriture "
            "par un autre programme",
            "Cannot write file: the temporary file “{}” is being written by another "
            "program",
            temp.filename().string()));
}

bool same_file(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Opens the named temporary file for a new write, locked and emptied; -1 with errno set when it
// cannot be had (EWOULDBLOCK: a running writer holds it). The lock is taken on what the name
// held when it was opened, so the name is checked again once it is held: a leftover removed in
// between is opened anew.
int open_locked_temp(const fs::path& temp) {
    // A remover holds the lock for an instant; a writer for the whole of its write.
    constexpr int kTries = 50;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        int raw;
        do {
            raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        } while (raw < 0 && errno == EINTR);
        if (raw < 0) return -1;
        Fd fd(raw);
        int locked;
        do {
            locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno != EWOULDBLOCK) return -1;
            fd.close();
            ::usleep(2000);
            continue;
        }
        if (!same_file(fd.get(), temp)) continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return -1;
        if (!S_ISREG(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (::ftruncate(fd.get(), 0) != 0) return -1;
        return fd.release();
    }
    errno = EWOULDBLOCK;
    return -1;
}

}  // namespace

Result<void> replace_file_via_streamed(
    const fs::path& path, const fs::path& temp_path,
    const std::function<Result<void>(ReplacementSink&)>& produce) {
    const int raw = open_locked_temp(temp_path);
    if (raw < 0) return errno == EWOULDBLOCK ? busy_error(temp_path) : write_error(errno);
    Fd fd(raw);
    // The lock belongs to the open file, not to this descriptor: a second descriptor keeps it
    // through the close that reports the last write errors, until the rename is done.
    Fd hold(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    step(FileWriteStep::TempMade);
    ReplacementSink sink(fd.get());
    return finish_replace(
        fd, temp_path, write_target(path), [&] { return produce(sink); },
        [&] { return sink.err_; });
}

Result<void> replace_file_via(const fs::path& path, const fs::path& temp_path,
                              std::span<const std::uint8_t> bytes) {
    return replace_file_via_streamed(path, temp_path, [&](ReplacementSink& sink) {
        sink.write(bytes);
        return ok();
    });
}

void remove_leftover_temp(const fs::path& temp_path) {
    int raw;
    do {
        raw = ::open(temp_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return;
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a running writer holds it
    // Removed only while held, and only when the name still names the file held.
    if (same_file(fd.get(), temp_path)) ::unlink(temp_path.c_str());
}

void ReplacementSink::written(std::uint64_t n) {
    written_ += n;
    step(FileWriteStep::Piece);
    flush_early(fd_, written_, flushed_);
}

bool ReplacementSink::write(std::span<const std::uint8_t> bytes) {
    if (err_ == 0) err_ = write_all(fd_, bytes);
    if (err_ != 0) return false;
    written(bytes.size());
    return true;
}

bool ReplacementSink::copy(const ReadOnlyFile& from, std::uint64_t offset, std::uint64_t length) {
    if (err_ != 0) return false;
    if (from.fd_ < 0) {
        err_ = EBADF;
        return false;
    }
    bool kernel = true;
    std::vector<std::uint8_t> buffer;
    while (length > 0) {
        constexpr std::uint64_t kStep = std::uint64_t{64} << 20;
        const std::size_t want = static_cast<std::size_t>(std::min(length, kStep));
        ssize_t n = -1;
        if (kernel) {
            loff_t in = static_cast<loff_t>(offset);
            n = ::copy_file_range(from.fd_, &in, fd_, nullptr, want, 0);
            if (n < 0 && errno == EINTR) continue;
            // File systems (and kernels) that cannot copy between these two files.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EPERM || errno == ETXTBSY)) {
                kernel = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
            n = ::pread(from.fd_, buffer.data(), std::min(want, buffer.size()),
                        static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                err_ = write_all(fd_, {buffer.data(), static_cast<std::size_t>(n)});
                if (err_ != 0) return false;
            }
        }
        if (n < 0) {
            err_ = errno;
            return false;
        }
        if (n == 0) {
            // The source ended before the range did.
            err_ = EIO;
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
        written(static_cast<std::uint64_t>(n));
    }
    return true;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), size_(std::exchange(o.size_, 0)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<ReadOnlyFile> ReadOnlyFile::open(const fs::path& path) {
    Fd fd(open_read(path));
    if (fd.get() < 0) return open_error(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return open_error(errno);
    if (S_ISDIR(st.st_mode)) return open_error(EISDIR);
    ReadOnlyFile f;
    f.size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    f.fd_ = fd.release();
    return f;
}

Result<void> ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return read_error(errno);
        }
        if (n == 0) return read_error(EIO);
        done += static_cast<std::size_t>(n);
    }
    return ok();
}

MappedFile::MappedFile(MappedFile&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      mapped_(std::exchange(o.mapped_, false)),
      owned_(std::move(o.owned_)) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        reset();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        mapped_ = std::exchange(o.mapped_, false);
        owned_ = std::move(o.owned_);
    }
    return *this;
}

MappedFile::~MappedFile() { reset(); }

void MappedFile::reset() {
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    owned_.clear();
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

void MappedFile::release(std::size_t begin, std::size_t end) const {
#ifdef __linux__
    end = std::min(end, size_);
    if (!mapped_ || end <= begin) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    // The page that holds `begin` too: the bytes before it on that page were in the range
    // before, which kept the page because it held bytes not yet read.
    const std::uintptr_t first = (base + begin) / page * page;
    // The page that holds `end` stays, unless the range reaches the end of the file.
    const std::uintptr_t last = (base + end + (end == size_ ? page - 1 : 0)) / page * page;
    // A private read-only mapping of a file: its pages come back from the file when touched.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

Result<MappedFile> MappedFile::open(const fs::path& path) {
    Fd fd(open_read(path));
    if (fd.get() < 0) return open_error(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return read_error(errno);
    if (S_ISDIR(st.st_mode)) return read_error(EISDIR);
    MappedFile out;
    // A pipe or a device has no size to map, and some file systems cannot map: read as it comes.
    const auto read_whole = [&]() -> Result<MappedFile> {
        if (int err = read_into(fd.get(), out.owned_, SIZE_MAX)) return read_error(err);
        out.data_ = out.owned_.data();
        out.size_ = out.owned_.size();
        return std::move(out);
    };
    if (!S_ISREG(st.st_mode)) return read_whole();
    if (st.st_size <= 0) return out;
    if (static_cast<std::uint64_t>(st.st_size) > SIZE_MAX) return read_error(EFBIG);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) return read_whole();
    out.data_ = static_cast<const std::uint8_t*>(p);
    out.size_ = size;
    out.mapped_ = true;
    return out;
}

Result<fs::path> set_aside_bad_file(const fs::path& path) {
    // The first free name of ".bad", ".bad.1", ".bad.2" …: an earlier set-aside copy is never
    // replaced, even by another process racing for the same name.
    int err = EEXIST;
    for (unsigned n = 0; n < kSetAsideCopies && err == EEXIST; ++n) {
        fs::path bad = path;
        bad += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0)
            return bad;
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without the no-replace rename: a hard link cannot replace either.
            if (::link(path.c_str(), bad.c_str()) == 0) {
                ::unlink(path.c_str());
                return bad;
            }
            err = errno;
        }
    }
    return fail(trf("Renommage impossible : {}", "Cannot rename file: {}", system_error_text(err)));
}

Result<void> ensure_dir(const fs::path& path, unsigned mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok();
        return fail(trf("Création du dossier impossible : {}", "Cannot create folder: {}",
                        system_error_text(ENOTDIR)));
    }
    fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto r = ensure_dir(parent, mode); !r) return r;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        int err = errno;
        if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
        return fail(trf("Création du dossier impossible : {}", "Cannot create folder: {}",
                        system_error_text(err)));
    }
    return ok();
}

Result<std::vector<DirEntry>> list_dir(const fs::path& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return fail(trf("Dossier illisible : {}", "Unreadable folder: {}", ec.message()));
    std::vector<DirEntry> out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        out.push_back(DirEntry{it->path(), it->is_directory(kind_ec)});
    }
    if (ec) return fail(trf("Dossier illisible : {}", "Unreadable folder: {}", ec.message()));
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.path.filename().native() < b.path.filename().native();
    });
    return out;
}

std::optional<fs::path> profile_dir() {
    if (auto p = env_path("USERPROFILE")) return p;
    return env_path("HOME");
}

std::optional<fs::path> local_data_dir() {
    if (auto p = env_path("LOCALAPPDATA")) return p;
    if (auto p = env_path("XDG_DATA_HOME")) return p;
    if (auto home = env_path("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> ostrale_dir() {
    auto profile = profile_dir();
    if (!profile) return std::nullopt;
    fs::path dir = *profile / ".ostrale";
    if (!ensure_dir(dir, 0700)) return std::nullopt;
    return dir;
}

std::optional<fs::path> ostrale_local_dir() {
    fs::path base;
    if (auto local = local_data_dir()) {
        base = *local;
    } else {
        auto tmp = private_temp_dir();
        if (!tmp) return std::nullopt;
        base = *tmp;
    }
    fs::path dir = base / "Ostrale";
    if (!ensure_dir(dir, 0700)) return std::nullopt;
    return dir;
}

Result<fs::path> private_temp_dir() {
    fs::path base = env_path("TMPDIR").value_or(fs::path("/tmp"));
    fs::path dir = base / ("ostrale-" + std::to_string(::getuid()));
    auto unusable = [](int err) {
        return fail(trf("Dossier temporaire inutilisable : {}", "Unusable temporary folder: {}",
                        system_error_text(err)));
    };
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return unusable(errno);
    // Whether just made or found, it must be our own real folder, closed to others.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return unusable(errno);
    if (!S_ISDIR(st.st_mode)) return unusable(ENOTDIR);
    if (st.st_uid != ::getuid()) return unusable(EPERM);
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return unusable(errno);
    return dir;
}

std::vector<fs::path> folder_and_ancestors(const fs::path& folder, int count) {
    std::vector<fs::path> out;
    fs::path ancestor = folder;
    for (int i = 0; i < count && !ancestor.empty(); ++i) {
        out.push_back(ancestor);
        if (!ancestor.has_relative_path()) break;  // the root was the last one
        ancestor = ancestor.parent_path();
    }
    return out;
}

std::vector<std::string> search_path_entries(std::string_view path) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t colon = path.find(':');
        const std::string_view entry = path.substr(0, colon);
        // An empty or relative entry names a folder below wherever the program was started.
        if (fs::path(entry).is_absolute()) out.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return out;
}
