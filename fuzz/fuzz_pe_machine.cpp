// Fuzz target of the PE header read: any bytes give a machine value or none, never a read past
// the data (header offsets near 2³² included).
#include <cstdint>
#include <span>

#include "video/ffmpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto machine = pe_machine_of(std::span<const std::uint8_t>(data, size));
    if (machine) (void)pe_machine_name(*machine);
    return 0;
}
