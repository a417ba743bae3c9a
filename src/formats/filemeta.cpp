// The summary of a data file by its extension's metadata reader in the table of formats.
#include "formats/filemeta.hpp"

#include <filesystem>
#include <system_error>

#include "formats/file_formats.hpp"

namespace fs = std::filesystem;

FileMeta read_file_meta(const std::string& path_text) {
    const fs::path path(path_text);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        if (!fs::is_regular_file(path / "RunLapHeader.xml", ec)) return {};
        return wintax_folder_summary(path);
    }
    if (const FormatExtension* entry = format_extension(path)) return entry->meta(path);
    return extension_summary(path);
}
