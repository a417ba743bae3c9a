// The file formats the front door reads: one row per format with the open dialog's filter name,
// its extensions and its magic test. The open and merge dialogs' filters, the folder browser's
// listing and its metadata read them from here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.hpp"

struct FileFormat {
    std::string_view filter_fr, filter_en;         // the open dialog's filter
    std::span<const std::string_view> extensions;  // lower case, without the dot
    // Whether the first bytes of a file are this format's (none: the format has no magic).
    bool (*magic)(Bytes head);
};

// Every format, in the open dialog's order.
std::span<const FileFormat> file_formats();

// A MoTeC .ld header: its first 32-bit little-endian word is 0x40.
bool motec_magic(Bytes head);
