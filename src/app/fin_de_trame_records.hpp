// What the end of a frame keeps in the application between frames: the channels the last GNSS
// correction wrote, put back after a fusion run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/time_base.hpp"

// A channel written by the last GNSS correction, put back after a fusion run.
struct AlignedChannel {
    std::string name;
    std::vector<double> values;
    std::optional<TimeBase> time;
    std::string unit;
};
