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
