// The short texts of a gap between two clocks and of a UTC span, as the video window and the
// folder analysis show them.
#pragma once

#include <optional>
#include <string>
#include <utility>

// The absolute value of `seconds`: under 90 s "{:.0} s"; under 5400 s "{:.0} min" of the minutes;
// from 5400 s on the duration rounded to whole minutes as "H h MM" ("1 h 30", "10 h 00"). The
// same in both languages. A gap that is not finite gives the empty text.
std::string format_gap(double seconds);

// "{start} → {end} UTC", the start as "%d/%m/%Y %H:%M:%S" and the end as "%H:%M:%S", from whole
// Unix seconds (the fraction dropped toward zero); a time that is not finite or outside the
// handled years is written as the empty text. No span: "(pas d'horloge UTC)" / "(no UTC clock)".
std::string utc_span_text(const std::optional<std::pair<double, double>>& span);

// The cursor-outside warning's line: "Le curseur tombe hors de la vidéo, de {} — l'image ne peut
// pas suivre." / "The cursor falls outside the video, by {} — the picture cannot follow." with
// format_gap of the gap.
std::string cursor_outside_text(double gap_s);
// Its second line, only from a quarter of an hour on (|hours| ≥ 0.25, the mark of a clock set to
// local time): "Écart d'environ {:.2} h : …" / "About {:.2} h apart: …", minus signs French.
std::optional<std::string> local_clock_hint(double hours);
