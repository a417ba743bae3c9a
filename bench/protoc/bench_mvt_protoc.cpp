// Yardstick of the vector tile decoder: the reader protoc generates from vector_tile.proto,
// over the same real-world tiles as BM_MvtDecode in bench_geodata.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rinex.hpp"
#include "vector_tile.pb.h"

namespace {

std::filesystem::path mvt_dir() {
    if (const char* env = std::getenv("OSTRALE_FIXTURES"))
        return std::filesystem::path(env) / "mvt";
    return std::filesystem::absolute(std::filesystem::path(__FILE__)).parent_path() / ".." / ".." /
           ".." / "shared" / "fixtures" / "mvt";
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_MvtProtoc(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> tiles = {
        read_file(mvt_dir() / "real-world/chicago/13-2098-3042.mvt")};
    auto gz = gunzip_bytes(read_file(mvt_dir() / "real-world/compressed/14-9385-9577.mvt.gz"));
    if (gz) tiles.push_back(std::move(*gz));
    if (tiles[0].empty()) {
        state.SkipWithError("real-world tiles missing");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& t : tiles) {
            vector_tile::Tile tile;
            benchmark::DoNotOptimize(tile.ParseFromArray(t.data(), static_cast<int>(t.size())));
            bytes += t.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MvtProtoc);

}  // namespace

BENCHMARK_MAIN();
