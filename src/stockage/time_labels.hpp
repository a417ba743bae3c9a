// Short texts saying when a file of an analysed folder was recorded and how that was known: UTC
// times of day and date-times, file stems, and the one-line description of a dated file. Pure
// functions of their arguments and of the interface language; they never fail.
#pragma once

#include <string>
#include <string_view>

#include "stockage/analyse_dossier.hpp"

// "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS" of an instant in Unix seconds (UTC). The instant is taken
// to the nearest millisecond (halves away from zero, saturating, NaN as 0), then the milliseconds
// dropped toward minus infinity: 12.9996 shows second 13, -0.4 is 23:59:59 of 1969-12-31. Empty
// for an instant whose date cannot be shown (infinities, 1e20).
std::string utc_time_label(double unix_seconds);
std::string utc_datetime_label(double unix_seconds);

// The last name of a path ("/" and "\" both separate; trailing separators and "." skipped)
// without its last extension: "a.tar.gz" gives "a.tar", ".hidden" stays whole. Empty for
// nothing, "..", a root or a drive.
std::string file_stem_text(std::string_view path);

// "start → end · gap" of the times of day when both bounds are there, else "sans heure" /
// "no time"; then " · " and the source when there is one: "GPS de la vidéo" / "video GPS",
// "horloge de la caméra" / "camera clock", "date du fichier" / "file date".
std::string time_source_label(const ElementDossier& e);
