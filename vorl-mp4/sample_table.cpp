// Sample-table boxes flattened into one record per sample. Every count is checked against the
// bytes of its box before anything is allocated.
#include "vorl-mp4/sample_table.hpp"

#include <algorithm>

#include "vorl-mp4/boxes.hpp"

namespace {

// Whether `n` entries of `width` bytes fit after `header` bytes of a payload of `len` bytes.
bool entries_fit(std::uint64_t n, std::uint64_t width, std::uint64_t header, std::size_t len) {
    return len >= header && n <= (len - header) / width;
}

struct StscEntry {
    std::uint32_t first_chunk;
    std::uint32_t samples_per_chunk;
};

}  // namespace

Expected<std::vector<Mp4Sample>, const char*> mp4_sample_table(Bytes stbl,
                                                               std::uint64_t file_size) {
    auto stsz = mp4_find_child(stbl, FourCc("stsz"));
    std::optional<Bytes> stz2;
    if (!stsz) {
        stz2 = mp4_find_child(stbl, FourCc("stz2"));
        if (!stz2) return "no stsz";
    }
    auto stts = mp4_find_child(stbl, FourCc("stts"));
    if (!stts) return "no stts";
    auto stsc = mp4_find_child(stbl, FourCc("stsc"));
    if (!stsc) return "no stsc";

    // Sample sizes.
    const Bytes sz = stsz ? *stsz : *stz2;
    if (sz.size() < 4) return "stsz header";
    if (sz.size() < 8) return "stsz uniform";
    if (sz.size() < 12) return "stsz count";
    std::uint32_t uniform = 0;
    std::uint32_t count = load_be<std::uint32_t>(&sz[8]);
    std::vector<std::uint32_t> sizes;
    if (stsz) {
        uniform = load_be<std::uint32_t>(&sz[4]);
        if (uniform != 0) {
            // Equal-sized samples beyond what the file can hold describe nothing readable.
            count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, file_size / uniform));
        } else {
            if (!entries_fit(count, 4, 12, sz.size())) return "stsz entry";
            sizes.resize(count);
            for (std::uint32_t i = 0; i < count; ++i)
                sizes[i] = load_be<std::uint32_t>(&sz[12 + 4 * std::size_t{i}]);
        }
    } else {
        const std::uint8_t bits = sz[7];
        if (bits != 4 && bits != 8 && bits != 16) return "stsz uniform";
        const std::uint64_t need = (std::uint64_t{count} * bits + 7) / 8;
        if (need > sz.size() - 12) return "stsz entry";
        sizes.resize(count);
        const std::uint8_t* e = sz.data() + 12;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (bits == 4)
                sizes[i] = i % 2 ? e[i / 2] & 0x0F : e[i / 2] >> 4;
            else if (bits == 8)
                sizes[i] = e[i];
            else
                sizes[i] = load_be<std::uint16_t>(e + 2 * std::size_t{i});
        }
    }

    // Chunk offsets.
    std::vector<std::uint64_t> chunks;
    if (auto stco = mp4_find_child(stbl, FourCc("stco"))) {
        const Bytes p = *stco;
        if (p.size() < 4) return "stco header";
        if (p.size() < 8) return "stco count";
        const std::uint32_t n = load_be<std::uint32_t>(&p[4]);
        if (!entries_fit(n, 4, 8, p.size())) return "stco entry";
        chunks.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            chunks[i] = load_be<std::uint32_t>(&p[8 + 4 * std::size_t{i}]);
    } else if (auto co64 = mp4_find_child(stbl, FourCc("co64"))) {
        const Bytes p = *co64;
        if (p.size() < 4) return "co64 header";
        if (p.size() < 8) return "co64 count";
        const std::uint32_t n = load_be<std::uint32_t>(&p[4]);
        if (!entries_fit(n, 8, 8, p.size())) return "co64 entry";
        chunks.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            chunks[i] = load_be<std::uint64_t>(&p[8 + 8 * std::size_t{i}]);
    } else {
        return "no stco or co64";
    }

    // Sample-to-chunk: the last entry may stop after its two first fields.
    std::vector<StscEntry> map;
    {
        const Bytes p = *stsc;
        if (p.size() < 4) return "stsc header";
        if (p.size() < 8) return "stsc count";
        const std::uint32_t n = load_be<std::uint32_t>(&p[4]);
        if (n > 0 && 12 * (std::uint64_t{n} - 1) + 16 > p.size()) return "stsc entry";
        map.resize(n);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint8_t* e = p.data() + 8 + 12 * std::size_t{j};
            map[j] = {load_be<std::uint32_t>(e), load_be<std::uint32_t>(e + 4)};
        }
    }

    // The entry in effect for chunk c is the one before the first entry whose first chunk
    // exceeds c; a running maximum of the first chunks finds it in one pass, sorted or not.
    std::vector<std::uint32_t> reach(map.size());
    for (std::size_t j = 0; j < map.size(); ++j)
        reach[j] = std::max(map[j].first_chunk, j ? reach[j - 1] : 0u);
    const auto per_chunk_at = [&](std::size_t& j, std::uint64_t chunk) -> std::uint32_t {
        while (j < map.size() && reach[j] <= chunk) ++j;
        return j == 0 ? 0 : map[j - 1].samples_per_chunk;
    };

    // No more samples than the chunks describe: a declared count past them (with a uniform size
    // it is bounded by nothing else) would only size tables for samples that are not there.
    {
        std::uint64_t described = 0;
        std::size_t j = 0;
        for (std::size_t ci = 0; ci < chunks.size() && described < count; ++ci)
            described += per_chunk_at(j, ci + 1);
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, described));
    }

    // Durations: entries never reach past the sample count; the last delta fills the rest.
    std::vector<std::uint32_t> durations(count, 0);
    {
        const Bytes p = *stts;
        if (p.size() < 4) return "stts header";
        if (p.size() < 8) return "stts count";
        const std::uint32_t n = load_be<std::uint32_t>(&p[4]);
        if (!entries_fit(n, 8, 8, p.size())) return "stts entry";
        std::uint32_t filled = 0, last = 0;
        for (std::uint32_t j = 0; j < n && filled < count; ++j) {
            const std::uint8_t* e = p.data() + 8 + 8 * std::size_t{j};
            const std::uint32_t k = std::min(load_be<std::uint32_t>(e), count - filled);
            last = load_be<std::uint32_t>(e + 4);
            std::fill_n(durations.begin() + filled, k, last);
            filled += k;
        }
        std::fill(durations.begin() + filled, durations.end(), last);
    }

    // Sync samples: absent means every sample.
    std::vector<std::uint8_t> sync;
    if (auto stss = mp4_find_child(stbl, FourCc("stss"))) {
        const Bytes p = *stss;
        if (p.size() < 4) return "stss header";
        if (p.size() < 8) return "stss count";
        const std::uint32_t n = load_be<std::uint32_t>(&p[4]);
        if (!entries_fit(n, 4, 8, p.size())) return "stss entry";
        sync.assign(count, 0);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t s = load_be<std::uint32_t>(&p[8 + 4 * std::size_t{j}]);
            if (s >= 1 && s <= count) sync[s - 1] = 1;
        }
    }

    std::vector<Mp4Sample> out;
    out.reserve(count);
    std::uint64_t decode_time = 0;
    std::size_t j = 0;
    for (std::size_t ci = 0; ci < chunks.size() && out.size() < count; ++ci) {
        // 0 before the first entry's first chunk.
        const std::uint32_t per_chunk = per_chunk_at(j, ci + 1);
        std::uint64_t offset = chunks[ci];
        for (std::uint32_t k = 0; k < per_chunk && out.size() < count; ++k) {
            const std::uint32_t i = static_cast<std::uint32_t>(out.size());
            Mp4Sample s;
            s.offset = offset;
            s.decode_time = decode_time;
            s.index = i;
            s.size = uniform ? uniform : sizes[i];
            s.duration = durations[i];
            s.sync = sync.empty() || sync[i];
            out.push_back(s);
            offset += s.size;
            decode_time += s.duration;
        }
    }
    return out;
}
