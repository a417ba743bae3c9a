// The map's tiles and the vector ground picture.
//
// Tiles: a 1920 × 1080 view at zoom 16 needs 8 × 5 = 40 tiles. BM_TilesFromServer fetches them
// from the loopback tile server with an empty disk cache (six threads, checks, decoding, cache
// writes); BM_CurlSixTransfers fetches the same addresses with six threads of plain transfers and
// nothing else. BM_TilesFromDisk reads them back from the disk cache; BM_ReadDecodeAlone reads and
// decodes the same files on six threads. BM_FrameFromMemory draws the tile layer of a view whose
// tiles are all in memory: `allocs` and `requests` per frame (both should be 0).
//
// Ground: BM_VectorGround draws the Chicago tile of the shared fixtures (its `road` layer renamed
// `transportation`) at 768 × 768; BM_CairoGround draws the same geometry, in the same order,
// colours and widths, through cairo.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stb/stb_image.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "alloc_count.hpp"
#include "map/ui/map_tiles.hpp"
#include "base/mercator.hpp"
#include "tests/support/tile_test_server.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "map/vector_ground.hpp"

namespace {

namespace fs = std::filesystem;

// The block runs from x 33190 to 33197 and y 22540 to 22544. The served tiles, the keys and the
// centre of the drawn view are all derived from these constants, so changing them here moves
// everything together.
constexpr std::uint32_t kZ = 16, kX0 = 33190, kY0 = 22540, kCols = 8, kRows = 5;

// Fixture shared by the tile benchmarks. `root` and `cache` are siblings under one temporary
// directory, which is why the destructor can remove both through the parent of `root`. `server`
// may be null, so a benchmark tests it before use.
struct World {
    fs::path root, cache;
    std::unique_ptr<tile_server::Server> server;
    std::vector<tiles::TileKey> keys;
    World() {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char t[] = "/tmp/ostrale-bench-tiles-XXXXXX";
        const fs::path base = ::mkdtemp(t);
        root = base / "served";
        cache = base / "cache";
        // The last column and row are passed, not one past them: 33190 + 8 - 1 = 33197, the same
        // last x that the half-open loop below reaches.
        tile_server::write_tiles(root, kZ, kX0, kX0 + kCols - 1, kY0, kY0 + kRows - 1);
        server = tile_server::Server::start(root);
        for (std::uint32_t y = kY0; y < kY0 + kRows; ++y)
            for (std::uint32_t x = kX0; x < kX0 + kCols; ++x) keys.push_back({kZ, x, y});
    }
    ~World() {
        // The server goes first, so that it is no longer running over the directory when the files
        // are deleted. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        server.reset();
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }
    // With `cache_on` false, `cache_dir` keeps its default value, and only the HTTP options are
    // set.
    tiles::TileHttpOptions options(bool cache_on) const {
        tiles::TileHttpOptions o;
        if (cache_on) o.cache_dir = cache;
        o.http = tile_server::Server::options();
        return o;
    }
};

World& world() {
    // Built on the first call and destroyed at normal exit. The benchmarks therefore share one
    // cache directory, and files written by one are still there for the next unless it clears
    // them.
    static World w;
    return w;
}

// Polls the fetcher until `n` tiles have come out and returns the number received, which can be
// below `n`; callers that care compare it. The whole vector is counted after each take, so this
// relies on `take` replacing the contents of `some` and not appending to them.
std::size_t collect(tiles::TileFetcher& f, std::size_t n) {
    std::vector<tiles::DecodedTile> some;
    std::size_t got = 0;
    while (got < n) {
        f.take(some);
        got += some.size();
        // Without this exit, a tile that never arrives would keep the loop waiting forever.
        if (got < n && f.idle()) break;
        // Sleeps only when the last take was empty. The pause is part of the time measured by the
        // callers.
        if (some.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return got;
}

void BM_TilesFromServer(benchmark::State& state) {
    World& w = world();
    if (!w.server) return state.SkipWithError("no tile server");
    const tiles::TileService s = w.server->service("ok");
    for (auto _ : state) {
        // Emptying the cache is kept out of the measured time; it has to happen again in each
        // iteration because the previous one filled the directory.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(w.cache, ec);
        state.ResumeTiming();
        // A new fetcher per iteration starts without tiles from the last one. Its construction and
        // destruction both fall inside the measured time.
        tiles::TileFetcher f(s, w.options(true));
        f.want(w.keys);
        if (collect(f, w.keys.size()) != w.keys.size()) state.SkipWithError("tiles missing");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.keys.size()));
}
// The work is done on other threads while this one mostly sleeps, so wall time is the meaningful
// figure; the CPU time of the calling thread would miss most of it.
BENCHMARK(BM_TilesFromServer)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlSixTransfers(benchmark::State& state) {
    World& w = world();
    if (!w.server) return state.SkipWithError("no tile server");
    const tiles::TileService s = w.server->service("ok");
    std::vector<std::string> urls;
    for (const auto& k : w.keys) urls.push_back(s.url(k));
    const http::ClientOptions o = tile_server::Server::options();
    for (auto _ : state) {
        // Declared before `threads` on purpose: locals are destroyed in reverse order, so the
        // jthreads join before the counter they share goes away. That join also ends the iteration
        // only when all transfers are done.
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&] {
                // The atomic increment hands out each index once. With 40 addresses, each of the
                // six threads stops on its first index of 40 or more, so the counter ends at 46.
                for (std::size_t k; (k = next++) < urls.size();) {
                    auto r = http::get(urls[k], {}, o);
                    benchmark::DoNotOptimize(r);
                }
            });
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_CurlSixTransfers)->UseRealTime()->Unit(benchmark::kMillisecond);

// Lets the disk benchmarks run on their own, without relying on BM_TilesFromServer having filled
// the cache. It dereferences the server, so callers must have tested it for null first.
void fill_cache() {
    World& w = world();
    tiles::TileFetcher f(w.server->service("ok"), w.options(true));
    f.want(w.keys);
    collect(f, w.keys.size());
}

void BM_TilesFromDisk(benchmark::State& state) {
    World& w = world();
    if (!w.server) return state.SkipWithError("no tile server");
    fill_cache();
    const tiles::TileService s = w.server->service("ok");
    for (auto _ : state) {
        tiles::TileFetcher f(s, w.options(true));
        f.want(w.keys);
        // The download count shows that the tiles really came from the cache; a single request to
        // the server turns the run into an error.
        if (collect(f, w.keys.size()) != w.keys.size() || f.downloads() != 0)
            state.SkipWithError("not from the disk");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.keys.size()));
}
BENCHMARK(BM_TilesFromDisk)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadDecodeAlone(benchmark::State& state) {
    World& w = world();
    if (!w.server) return state.SkipWithError("no tile server");
    fill_cache();
    const tiles::TileService s = w.server->service("ok");
    std::vector<fs::path> files;
    // The paths come from the same service and cache directory that fill_cache used, so these are
    // the files it left there.
    for (const auto& k : w.keys) files.push_back(tiles::tile_cache_path(w.cache, s, k));
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&] {
                for (std::size_t k; (k = next++) < files.size();) {
                    std::ifstream in(files[k], std::ios::binary);
                    const std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(in), {});
                    int x = 0, y = 0, c = 0;
                    // The final 4 asks for four channels per pixel whatever the file holds; `c`
                    // receives the file's own count.
                    stbi_uc* px = stbi_load_from_memory(b.data(), static_cast<int>(b.size()), &x,
                                                        &y, &c, 4);
                    benchmark::DoNotOptimize(px);
                    stbi_image_free(px);
                }
            });
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_ReadDecodeAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameFromMemory(benchmark::State& state) {
    World& w = world();
    if (!w.server) return state.SkipWithError("no tile server");
    test_ui::HeadlessUi ui{{1920, 1080}};
    TileSource source(w.server->service("ok"), w.options(false), [] {});
    // The centre of the block, so that the 1920 × 1080 view covers it.
    const double n = std::exp2(kZ);
    // Tile numbers divided by 2^16 = 65536 give map coordinates from 0 to 1: x is (33190 + 4) /
    // 65536, about 0.5065, and y is (22540 + 2.5) / 65536, about 0.3440.
    const std::array<double, 2> centre =
        mercator::position((kX0 + kCols / 2.0) / n, (kY0 + kRows / 2.0) / n);
    std::uint64_t allocs = 0;
    auto frame = [&](bool count) {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1920, 1080});
            ImGui::Begin("tiles");
            const platform::MapProjector projector({{0, 0}, {1920, 1080}}, centre, kZ);
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The counter is read right around `draw`, so allocations made by ImGui's window calls
            // and by the harness are left out.
            const std::uint64_t before = allocations_so_far();
            source.draw(list, projector);
            if (count) allocs += allocations_so_far() - before;
            ImGui::End();
        });
    };
    // At least three frames run even if nothing is loading yet, since the first draws may be what
    // starts the requests. The cap of 3000 frames bounds the sleeping at about 6 s.
    for (int i = 0; i < 3000 && (i < 3 || source.loading()); ++i) {
        frame(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 3; ++i) frame(false);
    // Downloads made while loading are subtracted later, so the counter shows only requests made
    // during the measured frames.
    const std::size_t requests = source.fetcher().downloads();
    for (auto _ : state) frame(true);
    state.counters["tiles"] = static_cast<double>(source.textures());
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["requests"] = benchmark::Counter(
        static_cast<double>(source.fetcher().downloads() - requests),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameFromMemory)->Unit(benchmark::kMicrosecond);

// ---- the vector ground ----

std::optional<VectorTile> chicago() {
    const fs::path file = fs::path(OSTRALE_FIXTURES_DIR) / "mvt" / "real-world" / "chicago" /
                          "13-2098-3042.mvt";
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto t = decode_vector_tile(bytes);
    if (!t) return std::nullopt;
    // The position must agree with the 2098 and 3042 passed to render_vector_ground and to
    // GroundTransform below, or the geometry would land outside the picture.
    t->x = 2098;
    t->y = 3042;
    for (VectorLayer& l : t->layers)
        if (l.name == "road") l.name = "transportation";
    return std::move(*t);
}

constexpr std::uint32_t kSide = 768;
constexpr double kMetresPerPixel = 4.75;

void BM_VectorGround(benchmark::State& state) {
    const auto tile = chicago();
    if (!tile) return state.SkipWithError("no Chicago tile");
    const std::vector<VectorTile> tiles{*tile};
    GroundImage g;
    g.width = g.height = kSide;
    // 768 × 768 × 4 = 2,359,296 bytes, allocated before timing starts.
    g.rgba.assign(std::size_t{kSide} * kSide * 4, 0);
    for (auto _ : state) {
        render_vector_ground(tiles, 2098, 3042, kSide, 1.0, kMetresPerPixel, g);
        benchmark::DoNotOptimize(g.rgba.data());
    }
}
BENCHMARK(BM_VectorGround)->Unit(benchmark::kMillisecond);

void cairo_colour(cairo_t* cr, GroundColour c) {
    cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
}

// Only adds to the current path and draws nothing, so a caller can gather several rings before one
// fill. Lines pass `close` as false, or their ends would be joined.
void cairo_path(cairo_t* cr, const std::vector<VectorPoint>& ring, bool close) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (i == 0)
            cairo_move_to(cr, ring[i].x, ring[i].y);
        else
            cairo_line_to(cr, ring[i].x, ring[i].y);
    }
    if (close) cairo_close_path(cr);
}

// The drawing passes of render_vector_ground, through cairo.
void cairo_ground(cairo_t* cr, const VectorTile& tile) {
    cairo_set_source_rgb(cr, 236 / 255.0, 233 / 255.0, 225 / 255.0);
    // Painting the whole surface covers the picture left by the previous iteration.
    cairo_paint(cr);
    // With the even-odd rule an inner ring cuts a hole whichever way it winds, provided it is in
    // the same path as its outer ring.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const auto transform = [&](const VectorLayer& l) {
        // Built per layer because the extent, the tile's own coordinate range, belongs to the
        // layer.
        return GroundTransform{tile.x, tile.y, l.extent, 1.0, 2098, 3042, kSide};
    };
    const auto polygons = [&](std::string_view name, auto colour_of) {
        for (const VectorLayer& l : tile.layers) {
            if (l.name != name) continue;
            for (const VectorFeature& f : l.features) {
                // In the vector tile format, geometry type 3 is a polygon and type 2, tested in
                // `lines`, a line string.
                if (f.geom_type != 3) continue;
                const auto c = colour_of(feature_class(l, f));
                if (!c) continue;
                for (const auto& ring : rings_to_pixels(f.rings, transform(l)))
                    cairo_path(cr, ring, true);
                cairo_colour(cr, *c);
                // One fill for all rings of the feature, which is what makes holes work. It also
                // clears the path, so the next feature starts empty.
                cairo_fill(cr);
            }
        }
    };
    const auto lines = [&](std::string_view name, auto style_of) {
        for (const VectorLayer& l : tile.layers) {
            if (l.name != name) continue;
            for (const VectorFeature& f : l.features) {
                if (f.geom_type != 2) continue;
                const auto s = style_of(feature_class(l, f));
                if (!s) continue;
                for (const auto& ring : rings_to_pixels(f.rings, transform(l))) {
                    cairo_path(cr, ring, false);
                    cairo_colour(cr, s->first);
                    cairo_set_line_width(cr, s->second);
                    cairo_stroke(cr);
                }
            }
        }
    };
    // Metres to pixels with limits: 10 m gives about 2.1 px, while the 2.5 m waterway would be
    // 0.53 px and is raised to 1.2.
    const auto width = [](double m) { return std::clamp(m / kMetresPerPixel, 1.2, 48.0); };
    polygons("landcover", [](std::string_view c) { return vector_class_colour("landcover", c); });
    polygons("landuse", [](std::string_view c) { return vector_class_colour("landuse", c); });
    polygons("water", [](std::string_view) { return std::optional<GroundColour>{{166, 199, 232}}; });
    using Style = std::optional<std::pair<GroundColour, double>>;
    lines("waterway", [&](std::string_view) { return Style{{{166, 199, 232}, width(2.5)}}; });
    // All casings are drawn before any road fill, so where roads meet the fills cover the casings
    // and the junction stays open. The 2.4 px are added after the clamp, leaving a 1.2 px edge on
    // both sides: a 10 m road gets a casing of about 4.5 px under a fill of 2.1 px.
    lines("transportation", [&](std::string_view c) -> Style {
        const auto r = road_style(c);
        if (!r || !r->casing) return std::nullopt;
        return Style{{*r->casing, width(r->width_m) + 2.4}};
    });
    lines("transportation", [&](std::string_view c) -> Style {
        const auto r = road_style(c);
        if (!r) return std::nullopt;
        return Style{{r->fill, width(r->width_m)}};
    });
    for (const VectorLayer& l : tile.layers) {
        if (l.name != "building") continue;
        for (const VectorFeature& f : l.features) {
            if (f.geom_type != 3) continue;
            for (const auto& ring : rings_to_pixels(f.rings, transform(l))) cairo_path(cr, ring, true);
            cairo_set_source_rgb(cr, 214 / 255.0, 207 / 255.0, 196 / 255.0);
            // Keeps the path for the outline; a plain cairo_fill would clear it and the stroke
            // below would draw nothing. That stroke then clears it for the next building.
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 187 / 255.0, 178 / 255.0, 164 / 255.0);
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        }
    }
}

void BM_CairoGround(benchmark::State& state) {
    const auto tile = chicago();
    if (!tile) return state.SkipWithError("no Chicago tile");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_ground(cr, *tile);
        // Cairo requires a flush before the pixels are read directly, so that pending drawing has
        // reached the buffer.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    // The context holds its own reference to the surface, so both have to be released.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoGround)->Unit(benchmark::kMillisecond);

}  // namespace
