// Channels for the sessions that tests build: a name, stored values and an optional own time
// base, every other field at its default.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/data.hpp"

namespace test_channels {

inline Channel chan(std::string name, std::vector<double> values,
                    std::optional<std::vector<double>> time = std::nullopt) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.time = std::move(time);
    return c;
}

}  // namespace test_channels
