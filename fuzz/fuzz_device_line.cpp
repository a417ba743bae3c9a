// Fuzz target of what the decoding monitor reads from other programs: ffmpeg's adapter probe
// ("Using device …" lines) and the Windows tools' outputs (tasklist CSV, typeperf counters).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "video/video_monitor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto adapter = adapter_of_probe_output(text); adapter && adapter->name.empty())
        std::abort();
    for (std::string_view line : split_lines(text)) {
        if (auto adapter = parse_using_device_line(line)) {
            if (adapter->name.empty()) std::abort();
            (void)vendor_name(adapter->vendor_id);
        }
    }
    (void)tasklist_process_ids(text);
    (void)tasklist_memory_of(text);
    (void)typeperf_engine_load(text);
    return 0;
}
