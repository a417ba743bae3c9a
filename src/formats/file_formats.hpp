// The file formats the front door reads: one row per format with the open dialog's filter name,
// the extensions it reads, each with its reader and its metadata reader, and the content test
// that tells it apart from a format reading the same extension. The open and merge dialogs'
// filters, the folder browser's listing, the importer chooser and read_file_meta read them from
// here.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/meta_readers.hpp"
#include "session/data.hpp"

// The readers the front door can hand a file to.
enum class ImportReader {
    Motec,      // .ld
    Pds,        // .pds
    Mat,        // .mat
    WintaxZtx,  // .ztx
    WintaxZip,  // .zip holding a member whose name ends with RunLapHeader.xml
    MatZip,     // any other .zip
    Qxr,        // .qxr, session part only
    Columns,    // every other extension, or none
};

// A reader of the front door.
struct SessionReader {
    ImportReader id;
    std::string_view name;  // short and stable: "motec", "mat_zip" … (import_reader_name)
    bool reads_folders;     // a folder of its extension is read too (a WinTAX run folder)
    // The session of the file at `path`; `file` holds the whole file when a content test read it
    // (empty otherwise). Errors: the reader's texts.
    Result<SessionData> (*read)(const std::filesystem::path& path, Bytes file);
};

// The files of one extension of a format: their reader and their metadata reader.
struct FormatExtension {
    std::string_view extension;  // lower case, without the dot
    const SessionReader* reader;
    FileMeta (*meta)(const std::filesystem::path& path);  // never fails
};

struct FileFormat {
    std::string_view filter_fr, filter_en;        // the open dialog's filter
    std::span<const FormatExtension> extensions;  // in the filter's order
    // Whether a whole file is this format's: a file of an extension an earlier row also reads goes
    // to this row's reader when it passes (none: the format has no such test).
    bool (*magic)(Bytes file);
};

// Every format, in the open dialog's order.
std::span<const FileFormat> file_formats();

// The reader whose id is `id`, as the rows hold it.
const SessionReader& session_reader(ImportReader id);

// The first row's entry for the extension of `path` (ASCII case ignored); none when no row reads
// it or the path has no extension.
const FormatExtension* format_extension(const std::filesystem::path& path);
