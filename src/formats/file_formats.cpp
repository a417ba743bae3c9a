// The table of file formats.
#include "formats/file_formats.hpp"

#include <utility>

#include "base/paths.hpp"
#include "formats/import_colonnes.hpp"
#include "formats/mat.hpp"
#include "formats/motec.hpp"
#include "formats/pds.hpp"
#include "formats/qxr_records.hpp"
#include "formats/wintax.hpp"

namespace fs = std::filesystem;

namespace {

// These adapters give readers of different signatures the one shape SessionReader::read needs.
// Those that leave Bytes unnamed open the path themselves, so an empty `file` doesn't matter to
// them.
Result<SessionData> read_ld(const fs::path& path, Bytes) { return read_motec_ld(path); }
Result<SessionData> read_pds_file(const fs::path& path, Bytes) { return read_pds(path); }
Result<SessionData> read_mat(const fs::path& path, Bytes) { return read_mat_file(path); }
Result<SessionData> read_ztx(const fs::path& path, Bytes) { return read_wintax_ztx(path); }
// Unlike its neighbours, this one parses the bytes it is handed and uses the path as text, so the
// caller must have loaded the whole archive first, as the content test does.
Result<SessionData> read_run_zip(const fs::path& path, Bytes file) {
    return read_wintax_zip(file, path_text(path));
}
Result<SessionData> read_mat_zip(const fs::path& path, Bytes) { return read_mat_in_zip(path); }
Result<SessionData> read_qxr_session(const fs::path& path, Bytes) {
    auto contents = qxr_readers().read(path);
    // The error is passed on unchanged; the contents are moved, not copied, into the session
    // conversion.
    if (!contents) return fail(std::move(contents).error());
    return session_of_qxr_contents(std::move(*contents));
}
Result<SessionData> read_columns(const fs::path& path, Bytes) { return import_column_file(path); }

// The extension rows and the references handed out by session_reader point at these objects, so
// they need static storage.
constexpr SessionReader kMotec{ImportReader::Motec, "motec", false, read_ld};
constexpr SessionReader kPds{ImportReader::Pds, "pds", false, read_pds_file};
constexpr SessionReader kMat{ImportReader::Mat, "mat", false, read_mat};
constexpr SessionReader kWintaxZtx{ImportReader::WintaxZtx, "wintax_ztx", true, read_ztx};
constexpr SessionReader kWintaxZip{ImportReader::WintaxZip, "wintax_zip", false, read_run_zip};
constexpr SessionReader kMatZip{ImportReader::MatZip, "mat_zip", false, read_mat_zip};
constexpr SessionReader kQxr{ImportReader::Qxr, "qxr", false, read_qxr_session};
constexpr SessionReader kColumns{ImportReader::Columns, "columns", false, read_columns};

constexpr FormatExtension kColumnFiles[] = {
    {"csv", &kColumns, column_file_summary},
    {"txt", &kColumns, column_file_summary},
};
constexpr FormatExtension kPdsFiles[] = {{"pds", &kPds, pds_summary}};
// A .zip is Pi Toolbox's unless the WinTAX row's content test takes it.
constexpr FormatExtension kPiFiles[] = {
    {"mat", &kMat, mat_summary},
    {"zip", &kMatZip, zip_summary},
};
// The zip entry here can't come out of format_extension, because the Pi Toolbox row above matches
// "zip" first; it is reached through this row's content test.
constexpr FormatExtension kWintaxFiles[] = {
    {"zip", &kWintaxZip, zip_summary},
    {"ztx", &kWintaxZtx, wintax_ztx_summary},
};
constexpr FormatExtension kMotecFiles[] = {{"ld", &kMotec, motec_summary}};
constexpr FormatExtension kQxrFiles[] = {{"qxr", &kQxr, qxr_summary}};

// Row order decides ties as well as the dialog's order: moving WinTAX above Pi Toolbox would make
// "zip" resolve to kWintaxZip without a content test.
constexpr FileFormat kFormats[] = {
    {"Fichier colonnes (CSV, TXT)", "Column file (CSV, TXT)", kColumnFiles, nullptr},
    {"Cosworth PDS", "Cosworth PDS", kPdsFiles, nullptr},
    {"Export Pi Toolbox (MAT/ZIP)", "Pi Toolbox export (MAT/ZIP)", kPiFiles, nullptr},
    {"Run WinTAX (ZIP/ZTX)", "WinTAX run (ZIP/ZTX)", kWintaxFiles, is_wintax_zip},
    {"MoTeC (LD)", "MoTeC (LD)", kMotecFiles, motec_magic},
    {"Sauvegarde Pelmar (QXR)", "Pelmar save (QXR)", kQxrFiles, nullptr},
};

}  // namespace

std::span<const FileFormat> file_formats() { return kFormats; }

const FormatExtension* format_extension(const fs::path& path) {
    const auto ext = path_extension(path);
    if (!ext) return nullptr;
    // The comparison is exact, so extensions in the table must stay lower case and without a dot.
    for (const FileFormat& f : kFormats) {
        for (const FormatExtension& e : f.extensions)
            if (e.extension == *ext) return &e;
    }
    return nullptr;
}

const SessionReader& session_reader(ImportReader id) {
    // For MatZip the walk passes the column and PDS rows and stops at the second Pi Toolbox entry.
    for (const FileFormat& f : kFormats) {
        for (const FormatExtension& e : f.extensions)
            if (e.reader->id == id) return *e.reader;
    }
    return kColumns;  // every reader has its row
}
