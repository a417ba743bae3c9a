// The importer chooser: the table's reader of an extension, the rows' content tests and the call.
#include "formats/importers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"
#include "formats/video_telemetry.hpp"

namespace fs = std::filesystem;

// Matches a data file to a reader by its extension, lets a content test override that match, and
// runs the reader. Control goes from import_by_extension to import_with_reader, which calls
// choose_importer first and passes on its error before any reader is called. The choice carries
// the reader's id and, after a successful content test, the bytes already read, so both must
// travel together to the read call. Results are passed by value and nothing is kept between calls.
std::string_view import_reader_name(ImportReader reader) { return session_reader(reader).name; }

ImportReader reader_for_extension(const fs::path& path) {
    const FormatExtension* entry = format_extension(path);
    return entry ? entry->reader->id : ImportReader::Columns;
}

bool is_video_telemetry_file(const fs::path& path) {
    return is_telemetry_file(path) || path_extension(path) == "gpmf";
}

std::string cannot_open_text(std::string_view detail) {
    return trf("Ouverture impossible : {}", "Cannot open file: {}", detail);
}

std::string as_open_failure(std::string error) {
    // Both languages are matched whatever the current one, and the first match wins: "Cannot read
    // file: X" keeps only "X", which is then worded again by cannot_open_text.
    for (std::string_view prefix :
         {std::string_view("Lecture impossible : "), std::string_view("Cannot read file: ")})
        if (error.starts_with(prefix)) return cannot_open_text(error.substr(prefix.size()));
    return error;
}

std::optional<std::string> open_failure(const fs::path& path, bool folder_allowed) {
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. A signal may
        // interrupt the call, so EINTR tries again instead of counting as a failure.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return cannot_open_text(system_error_text(errno));
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    // A read-only open succeeds on a folder, so the refusal has to be made here, with the text the
    // system gives for EISDIR.
    if (folder && !folder_allowed) return cannot_open_text(system_error_text(EISDIR));
    return std::nullopt;
}

Result<ImportChoice> choose_importer(const fs::path& path) {
    if (is_video_telemetry_file(path)) {
        return fail(
            trf("Les fichiers .{} s'ouvrent par l'import vidéo (Fichier → Importer vidéo "
                "(GoPro / VBOX)…).",
                ".{} files come in through the video import (File → Import video (GoPro "
                "/ VBOX)…).",
                *path_extension(path)));
    }
    const FormatExtension* entry = format_extension(path);
    ImportChoice choice;
    choice.reader = entry ? entry->reader->id : ImportReader::Columns;
    // A .ztx folder is a WinTAX run folder; every other reader wants a file.
    if (auto refused = open_failure(path, entry && entry->reader->reads_folders))
        return fail(std::move(*refused));
    if (!entry) return choice;
    // A later row reading the same extension takes the file when its content test says so.
    std::optional<std::vector<std::uint8_t>> bytes;
    for (const FileFormat& f : file_formats()) {
        for (const FormatExtension& e : f.extensions) {
            // The entry is skipped by address, not by extension, so another row with the same
            // extension still gets its test; rows without a test can't take the file over.
            if (&e == entry || e.extension != entry->extension || !f.magic) continue;
            if (!bytes) {
                auto read = read_file(path);
                if (!read) return fail(as_open_failure(std::move(read).error()));
                bytes = std::move(*read);
            }
            if (f.magic(*bytes)) {
                choice.reader = e.reader->id;
                // The bytes leave only with a match. When every test declines, zip_bytes stays
                // empty and the first row's reader is kept.
                choice.zip_bytes = std::move(bytes);
                return choice;
            }
        }
    }
    return choice;
}

Result<Imported> import_with_reader(const fs::path& path) {
    auto choice = choose_importer(path);
    if (!choice) return fail(std::move(choice).error());
    Imported out;
    out.reader = choice->reader;
    // Without bytes from a content test the reader gets an empty Bytes and has the path to work
    // from.
    const Bytes file = choice->zip_bytes ? Bytes(*choice->zip_bytes) : Bytes();
    Result<SessionData> session = session_reader(choice->reader).read(path, file);
    if (!session) return fail(as_open_failure(std::move(session).error()));
    out.session = std::move(*session);
    return out;
}

Result<SessionData> import_by_extension(const fs::path& path) {
    auto imported = import_with_reader(path);
    if (!imported) return fail(std::move(imported).error());
    return std::move(imported->session);
}
