// The importer chooser: extension table, zip content test and the call of each reader.
#include "importers.hpp"

#include <utility>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "import_colonnes.hpp"
#include "mat.hpp"
#include "motec.hpp"
#include "pds.hpp"
#include "statut.hpp"
#include "video_telemetry.hpp"
#include "wintax.hpp"

namespace fs = std::filesystem;

// The switch has no default, so a compiler that checks enum switches can point out a reader
// without a name. The last return serves only values outside the enum.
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

// Goes by the extension alone and opens nothing. A missing or unknown extension falls to the
// column reader. A zip is provisionally `MatZip`: `choose_importer` has to look inside to tell the
// two zip kinds apart.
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
    // A path without an extension gives an empty optional, which compares unequal to the text.
    return is_telemetry_file(path) || path_extension(path) == "gpmf";
}

// Settles the reader for a path. Video telemetry is refused first, with a message naming the right
// menu; otherwise only a zip is read at this stage.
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
    // The other kinds return without touching the disk, so a file that does not exist is reported
    // by its reader.
    if (choice.reader != ImportReader::MatZip) return choice;
    auto bytes = read_file(path);
    if (!bytes) {
        // read_file already words an open failure this way; a failed read after opening gets the
        // same words, with the system's text.
        const std::string& e = bytes.error();
        // Both languages are tried, whichever one the error was worded in. An opening error passes
        // unchanged, while "Cannot read file: X" loses its prefix and becomes "Cannot open file:
        // X".
        for (std::string_view prefix :
             {std::string_view("Ouverture impossible : "), std::string_view("Cannot open file: ")})
            if (e.starts_with(prefix)) return fail(e);
        for (std::string_view prefix :
             {std::string_view("Lecture impossible : "), std::string_view("Cannot read file: ")})
            if (e.starts_with(prefix))
                return fail(trf("Ouverture impossible : {}", "Cannot open file: {}",
                                e.substr(prefix.size())));
        return fail(trf("Ouverture impossible : {}", "Cannot open file: {}", e));
    }
    if (is_wintax_zip(*bytes)) {
        choice.reader = ImportReader::WintaxZip;
        // The bytes travel with the choice, so the archive is not read twice. For a MAT zip they
        // are dropped and its reader starts from the path.
        choice.zip_bytes = std::move(*bytes);
    }
    return choice;
}

// Takes the contents by value, moves the session out and lets the rest go.
SessionData session_of_qxr_contents(QxrContents contents) { return std::move(contents.session); }

// Chooses the reader, runs it and returns the session together with the reader used. An error from
// either step is passed on unchanged.
Result<Imported> import_with_reader(const fs::path& path) {
    auto choice = choose_importer(path);
    if (!choice) return fail(std::move(choice).error());
    const std::string text = path_text(path);
    Imported out;
    out.reader = choice->reader;
    // Starts as a failure only to have a value; each case below assigns it or returns.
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
            // `choose_importer` fills `zip_bytes` whenever it picks this reader, so the optional
            // holds a value here.
            session = read_wintax_zip(*choice->zip_bytes, text);
            break;
        case ImportReader::MatZip:
            session = read_mat_in_zip(path);
            break;
        case ImportReader::Qxr: {
            auto contents = read_qxr(path);
            // A QXR yields more than a session, so its error is returned here, before the session
            // is taken out.
            if (!contents) return fail(std::move(contents).error());
            session = session_of_qxr_contents(std::move(*contents));
            break;
        }
        case ImportReader::Columns:
            session = import_column_file(path);
            break;
    }
    if (!session) return fail(std::move(session).error());
    out.session = std::move(*session);
    return out;
}

// For callers that need only the session; which reader was used is dropped.
Result<SessionData> import_by_extension(const fs::path& path) {
    auto imported = import_with_reader(path);
    if (!imported) return fail(std::move(imported).error());
    return std::move(imported->session);
}
