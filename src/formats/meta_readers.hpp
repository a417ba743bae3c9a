// The quick summary of a data file (format, driver, session, track, car, date …) and the
// metadata reader of each format, which reads it from a file's header or metadata alone. The
// table of formats (file_formats) names each extension's reader; read_file_meta (filemeta)
// chooses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// ---- each format's metadata reader, by path; none fails, what cannot be read stays empty ----

// The summary of a file no reader takes, or whose header cannot be read: its extension in upper
// case as the format (empty without one), nothing else.
FileMeta extension_summary(const std::filesystem::path& path);
// A MoTeC file: its first 1,600 bytes (at least 484, with the MoTeC mark; else
// extension_summary).
FileMeta motec_summary(const std::filesystem::path& path);
// A PDS file: its first 64 bytes, format "Cosworth PDS" and the start date (extension_summary
// when they cannot be read).
FileMeta pds_summary(const std::filesystem::path& path);
// A .zip: a WinTAX run (its directory and its three XML members, by position) or else
// "Pi Toolbox"; extension_summary when the file cannot be opened.
FileMeta zip_summary(const std::filesystem::path& path);
// A .ztx segment (not opened): "WinTAX".
FileMeta wintax_ztx_summary(const std::filesystem::path& path);
// A .mat file (not opened): "Pi Toolbox".
FileMeta mat_summary(const std::filesystem::path& path);
// A column file: its extension in upper case and the start date of its first 300 lines.
FileMeta column_file_summary(const std::filesystem::path& path);
// A QXR file: its metadata block (format "QXR" alone when it cannot be read).
FileMeta qxr_summary(const std::filesystem::path& path);
// A WinTAX run folder: its "RunLapHeader.xml", "Session.xml" and "Car.xml".
FileMeta wintax_folder_summary(const std::filesystem::path& folder);

// ---- the summaries from what was read ----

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
