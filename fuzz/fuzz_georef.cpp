// Fuzz target of the georeference sidecar of a 3D model: any text reads or is refused, and a
// placement that reads and that the sidecar's save would write reads back the same from its text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scene3d/splat_georef.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same_number(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto g = parse_georef_json(text);
    if (!g) return 0;
    for (double d : {g->lat, g->lon, g->alt, g->yaw_deg, g->pitch_deg, g->roll_deg, g->scale})
        if (!std::isfinite(d)) return 0;  // never saved
    (void)georef_matrix(*g);
    const std::string written = georef_json(*g);
    const auto back = parse_georef_json(written);
    check(back.has_value());
    check(same_number(back->lat, g->lat) && same_number(back->lon, g->lon) &&
          same_number(back->alt, g->alt) && same_number(back->yaw_deg, g->yaw_deg) &&
          same_number(back->pitch_deg, g->pitch_deg) && same_number(back->roll_deg, g->roll_deg) &&
          same_number(back->scale, g->scale));
    check(back->axes == g->axes && back->z_up == g->z_up);
    check(georef_json(*back) == written);
    return 0;
}
