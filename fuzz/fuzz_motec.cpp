// Fuzz target of the MoTeC .ld reader: any bytes give a session or one error text; a session has
// channels whose own time bases pair with their values and increase, inside the session's span.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "formats/motec.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto s = read_motec_ld(Bytes(data, size), "fuzz.ld");
    if (!s) {
        check(!s.error().empty());
        return 0;
    }
    check(!s->channels.empty());
    check(s->time.size() == 2 && s->time[0] == 0.0 && s->time[1] >= 1e-6);
    check(!s->epoch_utc.has_value());
    for (const Channel& c : s->channels) {
        check(c.time.has_value() && c.time->size() == c.values.size() && !c.values.empty());
        for (std::size_t i = 1; i < c.time->size(); ++i) check((*c.time)[i] > (*c.time)[i - 1]);
        check(c.time->back() <= s->time[1]);
        check(!c.cal || (c.cal->scale == 1.0 && c.cal->offset == 0.0 && !c.cal->unit.empty()));
    }
    return 0;
}
