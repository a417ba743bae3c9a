// Fuzz target of the VBOX .vbo reader: text decoding, sections, columns, time base, GPS samples,
// gates and video columns, then the log turned into a telemetry source.
#include <cmath>
#include <cstdint>
#include <span>

#include "formats/video_telemetry.hpp"
#include "vorl-vbo/vbo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto log = parse_vbo_bytes(std::span<const std::uint8_t>(data, size), "fuzz.vbo");
    if (!log) {
        (void)display_vbo_error(log.error());
        return 0;
    }
    const std::size_t rows = log->time.size();
    if (rows == 0 || log->time_of_day.size() != rows) __builtin_trap();
    for (const VboColumn& c : log->columns)
        if (c.values.size() != rows) __builtin_trap();
    if (!log->gps.empty() && log->gps.size() != rows) __builtin_trap();
    if (log->avi && (log->avi->file_index.size() != rows || log->avi->avitime_s.size() != rows))
        __builtin_trap();
    if (auto offset = vbo_video_offset(*log); offset && !std::isfinite(*offset)) __builtin_trap();
    (void)vbo_video_path(*log);
    if (rows < 2) return 0;
    const TelemetrySource source = telemetry_source_from_vbo(*log);
    if (source.session.time.size() != 2) __builtin_trap();
    for (const Channel& c : source.session.channels)
        if (!c.time || c.time->size() != c.values.size()) __builtin_trap();
    return 0;
}
