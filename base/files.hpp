// File and folder helpers: whole and bounded reads, atomic replacement of a file (temporary file
// beside it, flushed, renamed over it), setting aside an unreadable file, folder listing, and the
// per-user folders of the program.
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

#include "result.hpp"

// Reads a whole file. Errors: "Ouverture impossible : {}" / "Cannot open file: {}" and
// "Lecture impossible : {}" / "Cannot read file: {}", with the system's description.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
// Reads at most `max_bytes` from the start of a file (fewer when the file is shorter); same
// errors.
Result<std::vector<std::uint8_t>> read_file_prefix(const std::filesystem::path& path,
                                                   std::size_t max_bytes);
// Reads a whole file as UTF-8 text, each ill-formed sequence replaced by U+FFFD; same errors.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file's contents as one step: the bytes go to a new temporary file in the same
// folder, which is flushed to disk and renamed over the target (keeping an existing target's
// permission bits; a new file gets `new_mode`, less the umask); readers see the old file or the
// new one, never a part. A path that is a symbolic link replaces the link's target, not the
// link. The temporary files that earlier writes of the same target left when their process died
// are removed first. On failure the target is untouched and the temporary file removed. Error:
// "Écriture impossible : {}" / "Cannot write file: {}" with the system's description.
Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          unsigned new_mode = 0666);
Result<void> replace_file(const std::filesystem::path& path, std::string_view text,
                          unsigned new_mode = 0666);
// The same for a file produced in pieces: `produce` hands the file's bytes, in order, to the
// sink it is given (which returns false once a write has failed; later pieces are then
// ignored), and only the temporary file ever holds them. A failure of `produce` is returned as
// it is and the target left untouched, as on a failed write.
using WriteSink = std::function<bool(std::span<const std::uint8_t>)>;
Result<void> replace_file_streamed(const std::filesystem::path& path,
                                   const std::function<Result<void>(const WriteSink&)>& produce,
                                   unsigned new_mode = 0666);
// The mode of the per-user files the program writes (preferences, workspace): the user's only.
inline constexpr unsigned kPrivateFileMode = 0600;
// The same through a temporary file of a given name (it must be in the target's folder); an
// existing file of that name is replaced, unless a running writer holds it: a write through a
// named temporary keeps an exclusive advisory lock on it from its opening to the rename, and the
// second writer then fails with "Écriture impossible : le fichier temporaire « {} » est en cours
// d'écriture par un autre programme" / "Cannot write file: the temporary file “{}” is being
// written by another program", leaving both files as they are.
Result<void> replace_file_via(const std::filesystem::path& path,
                              const std::filesystem::path& temp_path,
                              std::span<const std::uint8_t> bytes);

// A file open for reading by offset, the source of the ranges a replacement copies.
class ReadOnlyFile {
  public:
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // Errors: "Ouverture impossible : {}" / "Cannot open file: {}" (a folder included).
    static Result<ReadOnlyFile> open(const std::filesystem::path& path);
    // The size when opened.
    std::uint64_t size() const { return size_; }
    // Fills `out` from `offset`. Errors: "Lecture impossible : {}" / "Cannot read file: {}",
    // also when the file ends first.
    Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

  private:
    friend class ReplacementSink;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Where the bytes of a replacement go, in order: bytes given, or byte ranges of an open file,
// which the kernel copies without bringing them into this process where the file system offers
// it (copy_file_range), else through a small buffer. After the first failure every call returns
// false and writes nothing more.
class ReplacementSink {
  public:
    bool write(std::span<const std::uint8_t> bytes);
    bool copy(const ReadOnlyFile& from, std::uint64_t offset, std::uint64_t length);

  private:
    friend Result<void> replace_file_via_streamed(
        const std::filesystem::path&, const std::filesystem::path&,
        const std::function<Result<void>(ReplacementSink&)>&);
    explicit ReplacementSink(int fd) : fd_(fd) {}
    void written(std::uint64_t n);
    int fd_;
    int err_ = 0;
    std::uint64_t written_ = 0, flushed_ = 0;
};

// replace_file_via for a file produced in pieces (see replace_file_streamed): `produce` hands its
// pieces to the sink; a failure of `produce` is returned as it is, the target left untouched and
// the temporary file removed.
Result<void> replace_file_via_streamed(
    const std::filesystem::path& path, const std::filesystem::path& temp_path,
    const std::function<Result<void>(ReplacementSink&)>& produce);

// Removes a named temporary file that a writer left behind when its process died: a regular file
// of this user that no running writer holds (replace_file_via keeps its lock while it writes).
// One in use, of another user, a link or not a file is left as it is; so is a missing one.
void remove_leftover_temp(const std::filesystem::path& temp_path);

// Removes the temporary files that writes of `path` (of the file it links to) left behind when
// their process died mid-way: the names replace_file and create_temp_beside make,
// ".{file name}.tmp-{pid}-…", whose process is not this one and no longer runs, that are regular
// files of this user. Readers of the program's files call it when they open one, so that a write
// killed half-way leaves nothing once the file is next opened.
void remove_stale_temps(const std::filesystem::path& path);
// A new temporary file beside `target`, named as remove_stale_temps knows ("…" followed by
// `ending`, such as ".mp4"), created empty and open for writing; stale ones are removed first.
// Returns the descriptor, or -1 with errno set.
int create_temp_beside(const std::filesystem::path& target, std::filesystem::path& temp,
                       unsigned mode, std::string_view ending = {});

// The steps of a replacement, for tests that stop a writer at each one: the temporary file made,
// each piece written into it, the file flushed and closed, then renamed over the target.
enum class FileWriteStep : std::uint8_t { TempMade, Piece, Flushed, Renamed };
using FileWriteHook = void (*)(FileWriteStep);
// Called at each step of every replacement while set; none is set in the program.
void set_file_write_hook(FileWriteHook hook);

// A whole file mapped read-only, for readers that take it as one span without copying it; the
// mapping lives as long as the object. A file that cannot be mapped (a pipe, a device, a file
// system without mappings) is read into memory instead. Errors: those of read_file. A file that
// another program shortens while it is mapped is not guarded against.
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(MappedFile&& o) noexcept;
    MappedFile& operator=(MappedFile&& o) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    static Result<MappedFile> open(const std::filesystem::path& path);
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Gives back the memory of the pages of a mapped file from the one that holds byte `begin` up
    // to the one that holds byte `end`, that one kept (it may hold bytes not read yet) unless
    // `end` is the end of the file: ranges read one after the other give every page back. The
    // pages stay readable (read from the file again when touched). Nothing for a file read into
    // memory.
    void release(std::size_t begin, std::size_t end) const;

  private:
    void reset();
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<std::uint8_t> owned_;  // a file that cannot be mapped, read whole
};

// Renames a file that could not be read to the same name with ".bad" added, or ".bad.1",
// ".bad.2" … when that name is taken (an earlier copy is never replaced), and returns the new
// path. Error: "Renommage impossible : {}" /
// "Cannot rename file: {}".
// At most kSetAsideCopies copies are kept; with all names taken the rename fails.
Result<std::filesystem::path> set_aside_bad_file(const std::filesystem::path& path);
inline constexpr unsigned kSetAsideCopies = 100;

// Creates a folder and its missing parents (new folders get `mode`, less the umask); success
// when it already exists as a folder. Error: "Création du dossier impossible : {}" /
// "Cannot create folder: {}".
Result<void> ensure_dir(const std::filesystem::path& path, unsigned mode = 0755);

struct DirEntry {
    std::filesystem::path path;
    bool is_dir = false;
};
// The entries of a folder (without "." and ".."), sorted by name, byte by byte. Entries whose
// kind cannot be read count as files. Error: "Dossier illisible : {}" / "Unreadable folder: {}".
Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& path);

// The system's description of an error number (strerror).
std::string system_error_text(int err);

// The system's own words of an error text of these helpers (read_file, replace_file, ensure_dir):
// the text without its leading "Écriture impossible : " / "Cannot write file: " and the like.
std::string system_part(std::string_view error);

// ---- Per-user folders --------------------------------------------------------------------------
// Environment variables are taken as paths and never resolved further; an empty value counts as
// unset.

// The profile folder: USERPROFILE, else HOME; none when neither is set.
std::optional<std::filesystem::path> profile_dir();
// The local application-data folder: LOCALAPPDATA, else XDG_DATA_HOME, else HOME/.local/share;
// none when none is set.
std::optional<std::filesystem::path> local_data_dir();
// The folder ".ostrale" in the profile folder, created (mode 0700) when missing; none when there
// is no profile folder or the folder cannot be created.
std::optional<std::filesystem::path> ostrale_dir();
// The folder "Ostrale" in the local application-data folder, created (mode 0700) when missing;
// without a local application-data folder, inside the private temporary folder.
std::optional<std::filesystem::path> ostrale_local_dir();
// A private temporary folder of this user for named temporary files: "ostrale-<uid>" in the
// system's temporary folder (TMPDIR, else /tmp), mode 0700, refused when it exists but is not a
// real folder owned by this user with no access for others.
// Error: "Dossier temporaire inutilisable : {}" / "Unusable temporary folder: {}".
Result<std::filesystem::path> private_temp_dir();

// ---- Program search ----------------------------------------------------------------------------

// The folder, then its parent, its parent's parent …: `count` folders at most, fewer when the
// root (or an empty path) comes first.
std::vector<std::filesystem::path> folder_and_ancestors(const std::filesystem::path& folder,
                                                        int count);
// The absolute folders of a PATH-style list, split at each ":", in order. Empty and relative
// entries are dropped: the system would read them from the working folder, and a program found
// there is whatever file of that name the folder the program was started from holds.
std::vector<std::string> search_path_entries(std::string_view path);
