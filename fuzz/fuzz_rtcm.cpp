// Fuzz target of the RTCM 3 scan: framing, CRC, message decoding and epoch resolution, and the
// date found in a name made of the first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gnss/rtcm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const RtcmScan scan = scan_rtcm_bytes(bytes, 1715506215.0);
    (void)rtcm_scan_usable(scan);
    (void)rtcm_coverage(scan, 1715506215.0, 1715509815.0);
    const std::string name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    if (name.find('\0') == std::string::npos && name.find('/') == std::string::npos)
        (void)rtcm_date_from_name(name);
    return 0;
}
