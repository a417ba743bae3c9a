// The text of a time gap.
#include "video_gap.hpp"

#include <cmath>

#include "base/numbers.hpp"

std::string format_gap(double seconds) {
    const double a = std::fabs(seconds);
    if (a < 90.0) return rfmt("{:.0} s", a);
    if (a < 5400.0) return rfmt("{:.0} min", a / 60.0);
    // Minutes are rounded before the hours are split off, so 7199 s becomes 120 minutes and reads
    // "2 h 00", never "1 h 60".
    const double minutes = std::round(a / 60.0);
    const double hours = std::floor(minutes / 60.0);
    return rfmt("{:.0} h {:02.0}", hours, minutes - 60.0 * hours);
}
