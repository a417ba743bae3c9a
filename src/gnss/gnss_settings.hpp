// The GNSS correction settings (`ReglagesGnss`): where the rover's and the base station's files
// are, and how an opened session is corrected automatically; kept in the preferences under
// "donnees" with the record name `Reglages`.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "gnss/storage_records.hpp"
#include "session/record_json.hpp"

// Initialisers are the record's defaults, also the application's record when the preferences
// hold none.
struct ReglagesGnss {
    Emplacement rover;  // the rover's session files and RTCM files
    Emplacement base;   // the base station's RTCM files
    bool correction_auto = false;
    bool enregistrer_auto = false;
    bool ppk = true;
    double lissage_s = 120.0;  // smoothing of the position alignment, seconds

    friend bool operator==(const ReglagesGnss&, const ReglagesGnss&) = default;
};

// The object, six keys in declaration order; a `lissage_s` that is not finite is written 120.0.
void write_reglages_gnss(RecordWriter& w, const ReglagesGnss& g);

// Reads the value of "donnees": null gives none; an object (every key optional, defaults above,
// unknown keys skipped, a key given twice refused) or the array of the six values in order (at
// most six). Errors are the JSON reader's texts, with "struct Reglages".
Result<std::optional<ReglagesGnss>> deserialize_gnss_reglages(const json::Value& v,
                                                              const json::Reader& r);
Result<void> read_value(const json::Value& v, ReglagesGnss& out, const json::Reader& r);
