// Fuzz target of RTKLIB's solution file as rnx2rtkp writes it (mobile.pos): any text gives the
// points of its readable lines, which become the corrected-position channels and the PPK
// description that the correction saves into the session file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gnss/gnss.hpp"
#include "gnss/rtk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<PosPoint> points = read_pos_points(text);
    if (points.empty()) return 0;
    const double origin = points.front().t_gps - 18.0;
    const double last = points.back().t_gps - 18.0 - origin;
    for (const CorrectedChannel& c : write_rtk_channels(points, origin, 0.0, last)) {
        if (c.time && c.time->size() != c.values.size()) std::abort();
    }
    PpkResult ppk;
    ppk.points = points;
    (void)json::write(describe_ppk_correction(ppk));
    return 0;
}
