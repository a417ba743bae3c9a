// Fuzz target of the WinTAX readers: the input as a segment archive, as a standalone .ztx, as a
// zipped run, and as the text of a run header inside a small archive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "formats/wintax.hpp"

namespace {

// A one-member stored archive named RunLapHeader.xml holding the input.
std::vector<std::uint8_t> header_archive(Bytes text) {
    constexpr std::string_view name = "RunLapHeader.xml";
    ByteWriter w;
    w.u32_le(0x04034B50);
    for (int i = 0; i < 5; ++i) w.u16_le(0);  // version, flags, method, time, date
    w.u32_le(0);                              // CRC
    w.u32_le(static_cast<std::uint32_t>(text.size()));
    w.u32_le(static_cast<std::uint32_t>(text.size()));
    w.u16_le(name.size());
    w.u16_le(0);
    w.text(name);
    w.bytes(text);
    const auto cd = static_cast<std::uint32_t>(w.size());
    w.u32_le(0x02014B50);
    for (int i = 0; i < 8; ++i) w.u16_le(0);  // versions, flags, method, time, date, CRC
    w.u32_le(static_cast<std::uint32_t>(text.size()));
    w.u32_le(static_cast<std::uint32_t>(text.size()));
    w.u16_le(name.size());
    for (int i = 0; i < 4; ++i) w.u16_le(0);
    w.u32_le(0);
    w.u32_le(0);
    w.text(name);
    const auto cd_size = static_cast<std::uint32_t>(w.size() - cd);
    w.u32_le(0x06054B50);
    w.u32_le(0);
    w.u16_le(1);
    w.u16_le(1);
    w.u32_le(cd_size);
    w.u32_le(cd);
    w.u16_le(0);
    return std::vector<std::uint8_t>(w.out().begin(), w.out().end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes in(data, size);
    WinTaxSegment seg;
    seg.folder = "Lap_001";
    seg.crono_time = 60;
    seg.abs_free_count_start = 1000;
    seg.abs_free_count_end = 2200;
    seg.present = true;
    ChannelAccumulator acc;
    auto table = read_wintax_dltable(in, seg, acc, 0.0);
    (void)table;
    auto standalone = read_wintax_segment_file(in, "fuzz.ztx");
    (void)standalone;
    if (is_wintax_zip(in)) {
        auto run = read_wintax_zip(in, "fuzz.zip");
        (void)run;
    }
    if (size < (std::size_t{1} << 20)) {
        const std::vector<std::uint8_t> archive = header_archive(in);
        auto header = read_wintax_laps(RunZip{Bytes(archive), ""}, "fuzz.zip");
        (void)header;
    }
    return 0;
}
