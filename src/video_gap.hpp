// The short text of a gap between two clocks, as the video window and the folder analysis show
// it; the same in both languages.
#pragma once

#include <string>

// The absolute value of `seconds`: under 90 s "{:.0} s"; under 5400 s "{:.0} min" of the minutes;
// from 5400 s on the duration rounded to whole minutes as "H h MM" ("1 h 30", "10 h 00").
std::string format_gap(double seconds);
