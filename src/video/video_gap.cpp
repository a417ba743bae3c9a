// The texts of a time gap and of a UTC span.
#include "video/video_gap.hpp"

#include <cmath>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"

std::string format_gap(double seconds) {
    if (!std::isfinite(seconds)) return {};
    const double a = std::fabs(seconds);
    // The limits test the unrounded value, so 89.6 s prints as "90 s", and 5399 s as "90 min"
    // where 5400 s gives "1 h 30".
    if (a < 90.0) return rfmt("{:.0} s", a);
    if (a < 5400.0) return rfmt("{:.0} min", a / 60.0);
    // Rounding to whole minutes comes before the split into hours, which keeps the minutes part
    // below 60: 7199 s rounds to 120 minutes and gives "2 h 00", where rounding after the split
    // would give "1 h 60".
    const double minutes = std::round(a / 60.0);
    const double hours = std::floor(minutes / 60.0);
    return rfmt("{:.0} h {:02.0}", hours, minutes - 60.0 * hours);
}

std::string utc_span_text(const std::optional<std::pair<double, double>>& span) {
    if (!span) return std::string(tr("(pas d'horloge UTC)", "(no UTC clock)"));
    // format_utc truncates toward zero and gives nothing for non-finite or unhandled instants.
    const std::string start = format_utc(span->first, "%d/%m/%Y %H:%M:%S").value_or("");
    const std::string end = format_utc(span->second, "%H:%M:%S").value_or("");
    return start + " → " + end + " UTC";
}

std::string cursor_outside_text(double gap_s) {
    return trf("Le curseur tombe hors de la vidéo, de {} — l'image ne peut pas suivre.",
               "The cursor falls outside the video, by {} — the picture cannot follow.",
               format_gap(gap_s));
}

std::optional<std::string> local_clock_hint(double hours) {
    // The negated comparison also catches NaN, for which >= is false. The sign does not matter:
    // -0.25 gets a hint, 0.2 does not.
    if (!(std::fabs(hours) >= 0.25)) return std::nullopt;
    return french_minus(
        trf("Écart d'environ {:.2} h : une horloge est réglée sur l'heure locale. "
            "Fichier → Importer vidéo… propose de la corriger.",
            "About {:.2} h apart: a clock is set to local time. File → Import "
            "video… offers to correct it.",
            hours));
}
