// The table of file formats.
#include "formats/file_formats.hpp"

#include <array>

#include "formats/wintax.hpp"

namespace {

constexpr std::string_view kColumns[] = {"csv", "txt"};
constexpr std::string_view kPds[] = {"pds"};
constexpr std::string_view kPi[] = {"mat", "zip"};
constexpr std::string_view kWintax[] = {"zip", "ztx"};
constexpr std::string_view kMotec[] = {"ld"};
constexpr std::string_view kQxr[] = {"qxr"};

const FileFormat kFormats[] = {
    {"Fichier colonnes (CSV, TXT)", "Column file (CSV, TXT)", kColumns, nullptr},
    {"Cosworth PDS", "Cosworth PDS", kPds, nullptr},
    {"Export Pi Toolbox (MAT/ZIP)", "Pi Toolbox export (MAT/ZIP)", kPi, nullptr},
    {"Run WinTAX (ZIP/ZTX)", "WinTAX run (ZIP/ZTX)", kWintax, is_wintax_zip},
    {"MoTeC (LD)", "MoTeC (LD)", kMotec, motec_magic},
    {"Sauvegarde Pelmar (QXR)", "Pelmar save (QXR)", kQxr, nullptr},
};

}  // namespace

std::span<const FileFormat> file_formats() { return kFormats; }

bool motec_magic(Bytes head) { return head.size() >= 4 && le_at<std::uint32_t>(head, 0) == 0x40; }
