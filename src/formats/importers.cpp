// The importer chooser: extension table, zip content test and the call of each reader.
#include "formats/importers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "formats/import_colonnes.hpp"
#include "formats/mat.hpp"
#include "formats/motec.hpp"
#include "formats/pds.hpp"
#include "base/paths.hpp"
#include "formats/video_telemetry.hpp"
#include "formats/wintax.hpp"

namespace fs = std::filesystem;

std::string_view import_reader_name(ImportReader reader) {
    switch (reader) {
        case ImportReader::Motec:
            return "motec";
        case ImportReader::Pds:
            return "pds";
        case ImportReader::Mat:
            return "mat";
        case ImportReader::WintaxZtx:
            return "wintax_ztx";
        case ImportReader::WintaxZip:
            return "wintax_zip";
        case ImportReader::MatZip:
            return "mat_zip";
        case ImportReader::Qxr:
            return "qxr";
        case ImportReader::Columns:
            return "columns";
    }
    return "columns";
}

ImportReader reader_for_extension(const fs::path& path) {
    const auto ext = path_extension(path);
    if (!ext) return ImportReader::Columns;
    if (*ext == "ld") return ImportReader::Motec;
    if (*ext == "pds") return ImportReader::Pds;
    if (*ext == "mat") return ImportReader::Mat;
    if (*ext == "ztx") return ImportReader::WintaxZtx;
    if (*ext == "zip") return ImportReader::MatZip;
    if (*ext == "qxr") return ImportReader::Qxr;
    return ImportReader::Columns;
}

bool is_video_telemetry_file(const fs::path& path) {
    return is_telemetry_file(path) || path_extension(path) == "gpmf";
}

std::string cannot_open_text(std::string_view detail) {
    return trf("Ouverture impossible : {}", "Cannot open file: {}", detail);
}

std::string as_open_failure(std::string error) {
    for (std::string_view prefix :
         {std::string_view("Lecture impossible : "), std::string_view("Cannot read file: ")})
        if (error.starts_with(prefix)) return cannot_open_text(error.substr(prefix.size()));
    return error;
}

std::optional<std::string> open_failure(const fs::path& path, bool folder_allowed) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return cannot_open_text(system_error_text(errno));
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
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
    ImportChoice choice;
    choice.reader = reader_for_extension(path);
    // A .ztx folder is a WinTAX run folder; every other reader wants a file.
    if (auto refused = open_failure(path, choice.reader == ImportReader::WintaxZtx))
        return fail(std::move(*refused));
    if (choice.reader != ImportReader::MatZip) return choice;
    auto bytes = read_file(path);
    if (!bytes) return fail(as_open_failure(std::move(bytes).error()));
    if (is_wintax_zip(*bytes)) {
        choice.reader = ImportReader::WintaxZip;
        choice.zip_bytes = std::move(*bytes);
    }
    return choice;
}

SessionData session_of_qxr_contents(QxrContents contents) { return std::move(contents.session); }

Result<Imported> import_with_reader(const fs::path& path) {
    auto choice = choose_importer(path);
    if (!choice) return fail(std::move(choice).error());
    const std::string text = path_text(path);
    Imported out;
    out.reader = choice->reader;
    Result<SessionData> session = fail(std::string());
    switch (choice->reader) {
        case ImportReader::Motec:
            session = read_motec_ld(path);
            break;
        case ImportReader::Pds:
            session = read_pds(path);
            break;
        case ImportReader::Mat:
            session = read_mat_file(path);
            break;
        case ImportReader::WintaxZtx:
            session = read_wintax_ztx(path);
            break;
        case ImportReader::WintaxZip:
            session = read_wintax_zip(*choice->zip_bytes, text);
            break;
        case ImportReader::MatZip:
            session = read_mat_in_zip(path);
            break;
        case ImportReader::Qxr: {
            auto contents = qxr_readers().read(path);
            if (!contents) return fail(as_open_failure(std::move(contents).error()));
            session = session_of_qxr_contents(std::move(*contents));
            break;
        }
        case ImportReader::Columns:
            session = import_column_file(path);
            break;
    }
    if (!session) return fail(as_open_failure(std::move(session).error()));
    out.session = std::move(*session);
    return out;
}

Result<SessionData> import_by_extension(const fs::path& path) {
    auto imported = import_with_reader(path);
    if (!imported) return fail(std::move(imported).error());
    return std::move(imported->session);
}
