// The quick summary of a data file (format, driver, session, track, car, date …) read from its
// header or metadata alone, for the folder browser, the comparison list and the session installer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/data.hpp"

// The summary; every text is empty when unknown.
struct FileMeta {
    std::string format;  // "MoTeC", "WinTAX", "Pi Toolbox", "Cosworth PDS", "QXR", "CSV" …
    std::string pilote;
    std::string session;
    std::string circuit;
    std::string voiture;
    std::string date;
    std::string evenement;
    std::string commentaire;
    std::vector<ChampLibre> autres;

    friend bool operator==(const FileMeta&, const FileMeta&) = default;
};

// The largest XML file of a WinTAX run the summary takes (inflated, for a zip): 4 MiB. A longer
// one counts as one that cannot be read.
inline constexpr std::size_t kMetaMemberLimit = std::size_t{4} << 20;

// The summary of a file or of a WinTAX run folder. Reads 1,600 bytes of a MoTeC file, 64 of a
// PDS file, the metadata block of a QXR file, the three small XML files of a WinTAX run (of a zip,
// only its directory and those three members, by position), 300 lines of a column file; .mat and
// .ztx files are not opened. Never fails: what cannot be read stays empty.
FileMeta read_file_meta(const std::string& path);

// The WinTAX summary from the texts of RunLapHeader.xml, Session.xml and Car.xml.
FileMeta wintax_file_meta(std::string_view run_lap_header, std::string_view session_xml,
                          std::string_view car_xml);
// The MoTeC summary from the first bytes of a .ld file (`format` "MoTeC"; the caller checks the
// header's size and mark).
FileMeta motec_file_meta(std::span<const std::uint8_t> head);
// The PDS start date from the first bytes of a file, "YYYY-MM-DD HH:MM"; empty when unusable.
std::string pds_header_date(std::span<const std::uint8_t> head);
// The QXR summary from the metadata JSON text.
FileMeta qxr_file_meta(std::string_view meta_json);
