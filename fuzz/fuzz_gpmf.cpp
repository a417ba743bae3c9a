// Fuzz target of the GPMF parser: entry walking, device containers, sample decoding, series,
// camera metadata and compressed payloads, over any bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "vorl-gpmf/lib.hpp"

namespace {

// Decodes every entry of a range with the TYPE text found so far, down two levels.
void walk(Bytes range, int depth, std::string& type_text) {
    GpmfCursor c{range};
    while (auto e = next_klv_entry(c)) {
        if (e->nested()) {
            if (depth < 2) walk(e->payload, depth + 1, type_text);
            continue;
        }
        if (e->key == FourCc("TYPE")) type_text = gpmf_text(*e);
        // Descriptions are short; large payloads are only decoded as data.
        std::vector<double> scale;
        if (e->payload.size() <= 4096) {
            scale = gpmf_numbers(*e);
            (void)gpmf_units(*e);
            (void)gpmf_text(*e);
        }
        (void)decode_samples(*e, type_text, scale);
        if (e->type == '#') (void)decompress_payload(e->payload, 1u << 20);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    std::vector<GpmfSampleDevices> devices;
    std::vector<DisparityMap> maps;
    std::uint64_t budget = 4u << 20;
    for (std::size_t off : find_devc_offsets(bytes)) {
        GpmfCursor c{bytes, off};
        auto entry = next_klv_entry(c);
        if (!entry) __builtin_trap();  // a found container is always readable
        gpmf_payloads(*entry, 1.0, 1.0, maps, &budget);
        if (auto d = parse_klv(*entry)) devices.push_back({std::move(*d), 0.0, 1.0});
    }
    for (const GpmfSeries& s : build_series(devices)) {
        if (s.values.size() != s.times.size() * s.channels) __builtin_trap();
        (void)gpmf_gps_samples(s);
    }
    (void)gopro_metadata(bytes);
    std::string type_text;
    walk(bytes, 0, type_text);
    if (auto d = decompress_payload(bytes, 1u << 20)) {
        if (d->bytes.size() != std::size_t{d->repeat} * d->size) __builtin_trap();
    }
    return 0;
}
