// Yardstick of the vector tile decoder: the reader protoc generates from vector_tile.proto,
// over the same real-world tiles as BM_MvtDecode in bench_geodata.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/geodata_tiles.hpp"
#include "vector_tile.pb.h"

namespace {

void BM_MvtProtoc(benchmark::State& state) {
    const auto tiles = bench_geodata::real_world_tiles();
    if (tiles.empty()) {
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
