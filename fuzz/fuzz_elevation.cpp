// Fuzz target of the elevation services' answers: any body read as each source's answer gives
// heights or one text, and any `retry-after` value a wait within its bounds or none.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "map/elevation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (DemSource s : {DemSource::OpenMeteo, DemSource::Srtm30m, DemSource::EuDem25m}) {
        auto heights = read_elevation_answer(s, body);
        if (!heights && heights.error().empty()) std::abort();
    }
    if (size <= 64) {
        if (auto wait = parse_retry_after(body);
            wait && (*wait < std::chrono::seconds(1) || *wait > std::chrono::seconds(60)))
            std::abort();
    }
    return 0;
}
