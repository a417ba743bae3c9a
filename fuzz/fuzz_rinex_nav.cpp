// Fuzz target of the RINEX 3 navigation reader, with an ephemeris choice and a satellite
// position for every record read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gnss/rinex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto eph = read_rinex_nav(text);
    if (!eph) return 0;
    for (const auto& [prn, list] : *eph) {
        for (const Ephemeride& e : list) {
            if (auto chosen = choose_ephemeris(list, e.toe + 60.0))
                (void)satellite_position(*chosen, e.toe + 60.0, 2.2e7);
        }
    }
    return 0;
}
