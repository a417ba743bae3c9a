// Fuzz target of the OpenF1 answers: every kind of row read from any body, straight from the
// text and through the JSON tree with the same result, then the dates and laps placed on the
// recording's axis as the download does.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "f1/f1.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

template <class T>
Result<std::vector<T>> rows(std::span<const std::uint8_t> bytes) {
    auto direct = parse_rows<T>(bytes);
    auto tree = parse_rows_via_tree<T>(bytes);
    check(direct.has_value() == tree.has_value());
    if (direct) {
        check(*direct == *tree);
    } else {
        check(!direct.error().empty() && direct.error() == tree.error());
    }
    return direct;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)rows<Meeting>(bytes);
    (void)rows<Session>(bytes);
    (void)rows<Driver>(bytes);
    auto car = rows<CarData>(bytes);
    auto loc = rows<LocRow>(bytes);
    auto laps = rows<LapRow>(bytes);
    const std::span<const CarData> car_rows =
        car ? std::span<const CarData>(*car) : std::span<const CarData>();
    const std::span<const LocRow> loc_rows =
        loc ? std::span<const LocRow>(*loc) : std::span<const LocRow>();
    for (const CarData& c : car_rows) (void)f1_date_unix(c.date);
    const double t0 = f1_earliest_date(car_rows, loc_rows);
    if (laps) {
        const double origin = std::isfinite(t0) ? t0 : 0.0;
        const auto samples = openf1_rows_to_samples(*laps, origin);
        for (const LapSample& s : samples) check(std::isfinite(s.t));
        for (const Lap& lap : f1_laps_to_lap_list(*laps, origin, 3600.0))
            check(lap.end > lap.start);
    }
    return 0;
}
