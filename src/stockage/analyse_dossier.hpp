// The folder analysis records (the dated recordings and videos of a folder and the links between
// them) and the links file "correspondances.ostrale.json" that keeps them beside the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

// How a video's instants were obtained; written "gps", "camera", "fichier".
enum class SourceHeure : std::uint8_t { gps, camera, fichier };

// One dated file ("Element" in the file).
struct ElementDossier {
    std::string fichier;                // file name alone
    std::optional<double> debut_utc;    // start, Unix seconds UTC
    std::optional<double> fin_utc;      // end, Unix seconds UTC
    std::optional<SourceHeure> heure;   // written only when present
    std::optional<std::string> erreur;  // in memory only, never written

    friend bool operator==(const ElementDossier&, const ElementDossier&) = default;
};

// A recording and a video of the same folder, by their `fichier`.
struct Lien {
    std::string qxr;
    std::string video;

    friend bool operator==(const Lien&, const Lien&) = default;
};

// The scan result of a folder and the root of its links file.
struct Correspondances {
    std::uint32_t format = 1;
    std::vector<ElementDossier> qxr;     // in listing order
    std::vector<ElementDossier> videos;  // in listing order
    std::vector<Lien> liens;             // in pairing order

    friend bool operator==(const Correspondances&, const Correspondances&) = default;
};

// The links file's name.
inline constexpr std::string_view kCorrespondancesFile = "correspondances.ostrale.json";

// The file's text: one pretty JSON object (two-space indent) with the members format, qxr,
// videos, liens; each element with fichier, debut_utc, fin_utc (null when absent or not finite)
// and heure only when present; no line feed at the end.
std::string correspondances_text(const Correspondances& c);

// Reads the file's text: strict JSON, nesting up to 128 levels, the four members required,
// `fichier`, `qxr` and `video` required, optional times and source (missing or null), unknown
// keys skipped, a key given twice refused, records also as arrays of their values. Errors are the
// JSON reader's English texts.
Result<Correspondances> parse_correspondances(std::string_view text);

// Writes the links file into `folder`, replacing it as one step. Error: "Écriture de
// correspondances.ostrale.json impossible : {}" / "Cannot write correspondances.ostrale.json: {}"
// with the system's text.
Result<void> write_correspondances(const Correspondances& c, const std::filesystem::path& folder);

// The videos the links file beside an opened recording pairs with it: links whose `qxr` is the
// recording's name ignoring ASCII case, each giving the first video element of exactly its name,
// sorted by start (undated last, stable), kept only when the element's name is a plain file name
// and the file exists as a regular file. Empty when there is no readable, valid links file.
// Never fails.
std::vector<std::pair<std::filesystem::path, ElementDossier>> read_correspondances(
    const std::filesystem::path& qxr_path);

Result<void> read_value(const json::Value& v, SourceHeure& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ElementDossier& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Lien& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Correspondances& out, const json::Reader& r);
