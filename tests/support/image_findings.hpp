// The image files the fuzz targets found the image reader mishandling, kept as seeds: each must
// be refused by every decoder of outside pictures (mesh textures, ground pictures, map tiles)
// before the reader sees it, at no more memory and in no more time than a small file takes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace image_findings {

struct Finding {
    const char* seed;  // below fuzz/corpus
    const char* what;  // what the reader does with it
};

inline constexpr Finding kFindings[] = {
    {"fuzz_tile/png-chunk-longer-than-the-file", "reserves the 1.5 GB its data chunk declares"},
    {"fuzz_tile/jpeg-scan-with-an-undefined-table", "decodes with a Huffman table nothing defined"},
    {"fuzz_tile/jpeg-undefined-table-past-stray-bytes", "the same behind stray bytes"},
    {"fuzz_tile/jpeg-undefined-table-behind-fill-bytes", "the same behind fill bytes"},
    {"fuzz_tile/jpeg-progressive-scan-before-its-dc",
     "refines coefficients its memory held before"},
    {"fuzz_tile/radiance-runs-cut-short", "reads counts of zero for ever"},
    {"fuzz_tile/radiance-header-ended-by-a-nul", "the same behind a header ended by a NUL"},
    {"fuzz_mesh_texture/radiance-size-as-strtol-reads-it",
     "decodes flat pixels past the end of the file"},
    {"fuzz_mesh_texture/radiance-flat-pixels-past-the-end",
     "decodes flat pixels past the end of the file"},
    {"fuzz_mesh_texture/png-deflate-distance-of-zero",
     "copies its own uninitialised output into the picture"},
};

inline std::vector<std::uint8_t> bytes_of(const char* seed) {
    std::ifstream in(std::filesystem::path(OSTRALE_SOURCE_DIR) / "fuzz/corpus" / seed,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace image_findings
