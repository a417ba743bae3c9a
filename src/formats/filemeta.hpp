// The quick summary of a data file (format, driver, session, track, car, date …) read from its
// header or metadata alone, for the folder browser, the comparison list and the session installer.
#pragma once

#include <string>

#include "formats/meta_readers.hpp"

// The summary of a file or of a WinTAX run folder, by the metadata reader the table of formats
// gives its extension (meta_readers): 1,600 bytes of a MoTeC file, 64 of a PDS file, the metadata
// block of a QXR file, the three small XML files of a WinTAX run (of a zip, only its directory
// and those three members, by position), 300 lines of a column file; .mat and .ztx files are not
// opened; another extension gives the extension in upper case as the format. Never fails: what
// cannot be read stays empty.
FileMeta read_file_meta(const std::string& path);
