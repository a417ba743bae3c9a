// The dated files of a folder's links file ("correspondances.ostrale.json"): what the folder
// analysis writes and the open road reads back to pair a recording with its videos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
