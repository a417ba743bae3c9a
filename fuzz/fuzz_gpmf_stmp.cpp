// Fuzz target of the telemetry time-stamp walk: on any payload the first stamp and the in-place
// shift stay inside the bytes, change only stamp values, and never raise a stamp.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "studio/gpmf_writer.hpp"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> original(data, data + size);
    std::vector<std::uint8_t> payload = original;
    std::uint64_t amount = 0;
    if (size >= 8) std::memcpy(&amount, data + size - 8, 8);
    const auto first = gpmf_first_stmp(payload);
    const std::size_t changed = gpmf_shift_stmp(payload, amount);
    check(payload.size() == original.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < size; ++i) differing += payload[i] != original[i];
    check(differing <= changed * 8);
    const auto after = gpmf_first_stmp(payload);
    check(after.has_value() == first.has_value());
    if (first) check(*after <= *first);
    // Shifting by nothing changes no byte.
    std::vector<std::uint8_t> same = original;
    gpmf_shift_stmp(same, 0);
    check(same == original);
    return 0;
}
