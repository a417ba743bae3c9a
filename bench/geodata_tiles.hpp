// The real-world vector tiles of the shared fixtures (the compressed one gunzipped), read once
// by the decoding benchmarks; empty when the fixtures are missing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gnss/rinex.hpp"

namespace bench_geodata {

// The shared fixtures beside the source tree (OSTRALE_FIXTURES overrides).
inline std::filesystem::path mvt_dir() {
    if (const char* env = std::getenv("OSTRALE_FIXTURES"))
        return std::filesystem::path(env) / "mvt";
    return std::filesystem::absolute(std::filesystem::path(__FILE__)).parent_path() / ".." / ".." /
           "shared" / "fixtures" / "mvt";
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::vector<std::uint8_t>> real_world_tiles() {
    std::vector<std::vector<std::uint8_t>> tiles;
    auto chicago = read_file(mvt_dir() / "real-world/chicago/13-2098-3042.mvt");
    if (chicago.empty()) return tiles;
    tiles.push_back(std::move(chicago));
    auto gz = gunzip_bytes(read_file(mvt_dir() / "real-world/compressed/14-9385-9577.mvt.gz"));
    if (gz) tiles.push_back(std::move(*gz));
    return tiles;
}

}  // namespace bench_geodata
