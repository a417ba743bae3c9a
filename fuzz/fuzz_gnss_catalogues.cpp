// Fuzz target of the public base-station catalogues: a NOAA CORS feature page, the IGN RGP
// coordinate and velocity texts (each line, the velocity map, the epoch), an EPN station
// coordinate text and an NTRIP sourcetable; any text gives stations, none, or one text.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "gnss/gnss_catalogues.hpp"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto page = parse_noaa_page(text)) {
        check(page->stations.size() <= page->features);
    } else {
        check(!page.error().empty());
    }
    for (std::string_view line : split_lines(text)) {
        if (auto l = parse_rgp_line(line)) check(l->id.size() <= line.size());
    }
    for (const auto& [number, v] : rgp_velocity_map(text)) {
        for (double c : v) check(std::abs(c) < 1.0);
    }
    (void)rgp_epoch(text);
    for (const auto& [id, c] : parse_epn_ssc(text)) check(!id.empty());
    (void)parse_sourcetable(text);
    if (size <= 64) {
        if (auto wait = retry_after_wait(text))
            check(*wait >= std::chrono::seconds(1) && *wait <= std::chrono::seconds(30));
    }
    return 0;
}
