// Map tile downloads against the loopback tile server: the tile check and decoding, at most six
// requests in flight nearest first, the disk cache made and read back, a cached file that no
// longer decodes fetched again, the scripted failures left empty (only those that got no whole
// answer asked again, after growing waits on a hand-moved clock, until a server that comes up
// late gives its tiles), and a fetcher dropped in the middle of its transfers.
#include "platform/core/tile_fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/bounded_child.hpp"
#include "tests/support/image_findings.hpp"
#include "tests/support/tile_test_server.hpp"

namespace {

namespace fs = std::filesystem;
using tiles::TileKey;

struct Scratch {
    fs::path path;
    Scratch() {
        char t[] = "/tmp/ostrale-tiles-test-XXXXXX";
        path = ::mkdtemp(t);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The served tiles: z16, x 33000..33007, y 22000..22004 (40 tiles).
constexpr std::uint32_t kZ = 16, kX0 = 33000, kX1 = 33007, kY0 = 22000, kY1 = 22004;

std::vector<TileKey> block() {
    std::vector<TileKey> out;
    for (std::uint32_t y = kY0; y <= kY1; ++y)
        for (std::uint32_t x = kX0; x <= kX1; ++x) out.push_back({kZ, x, y});
    return out;
}

struct Fixture {
    Scratch tiles_root, cache;
    std::unique_ptr<tile_server::Server> server;
    Fixture() {
        tile_server::write_tiles(tiles_root.path, kZ, kX0, kX1, kY0, kY1);
        server = tile_server::Server::start(tiles_root.path);
    }
    tiles::TileHttpOptions options(bool with_cache = true) const {
        tiles::TileHttpOptions o;
        if (with_cache) o.cache_dir = cache.path;
        o.http = tile_server::Server::options();
        o.http.max_body_bytes = 1 << 20;
        return o;
    }
};

// Takes tiles until `n` have come or the fetcher is idle (at most about 20 s).
std::vector<tiles::DecodedTile> collect(tiles::TileFetcher& f, std::size_t n) {
    std::vector<tiles::DecodedTile> all, some;
    for (int i = 0; i < 2000 && all.size() < n; ++i) {
        f.take(some);
        for (auto& t : some) all.push_back(std::move(t));
        if (all.size() < n && f.idle()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    f.take(some);
    for (auto& t : some) all.push_back(std::move(t));
    return all;
}

#define REQUIRE_TILE_SERVER(f)                                                    \
    Fixture f;                                                                     \
    if (!f.server) GTEST_SKIP() << "python3 could not start the local tile server"; \
    ASSERT_TRUE(f.server->reset())

TEST(TileDecode, OnlyWholeTilesOf256Pixels) {
    const auto tile = tile_server::png_of({10, 20, 30});
    const auto small = tile_server::png_of({10, 20, 30}, 16, 16);
    const std::vector<std::uint8_t> text{'<', 'h', 't', 'm', 'l', '>'};
    const std::vector<std::uint8_t> cut(tile.begin(), tile.begin() + 40);
    // A data chunk that declares 1.5 GB in a tile of a few hundred bytes (the reader would
    // allocate that much before reading it).
    std::vector<std::uint8_t> overlong = tile;
    overlong[33] = 0x5d, overlong[34] = 0, overlong[35] = 0, overlong[36] = 0x3d;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    } cases[] = {
        {"a 256-pixel PNG", tile, true},
        {"a 16-pixel PNG", small, false},
        {"no image", text, false},
        {"a cut PNG", cut, false},
        {"a PNG chunk longer than the file", overlong, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = tiles::decode_tile(c.bytes);
        EXPECT_EQ(r.has_value(), c.decodes);
        if (!r) continue;
        ASSERT_EQ(r->size(), 256u * 256u * 4u);
        EXPECT_EQ((*r)[0], 10);
        EXPECT_EQ((*r)[2], 30);
    }
    // The tile whose chunk claims 1.5 GB, and each of the image reader's findings, decoded in a
    // child of its own under a memory bound and a time-out: refused (the JPEG findings are
    // 256-pixel tiles the reader would decode).
    EXPECT_TRUE(
        bounded::within(bounded::run([&] { return tiles::decode_tile(overlong) ? 1 : 0; }), 0));
    for (const image_findings::Finding& f : image_findings::kFindings) {
        SCOPED_TRACE(std::string(f.seed) + ": " + f.what);
        const auto bytes = image_findings::bytes_of(f.seed);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(
            bounded::within(bounded::run([&] { return tiles::decode_tile(bytes) ? 1 : 0; }), 0));
    }
    // Another size is refused from its header, with the size in the text.
    const auto r = tiles::decode_tile(tile_server::png_of({1, 2, 3}, 300, 256));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("300"), std::string::npos) << r.error();
}

TEST(TileFetch, AtMostSixInFlightThenTheDiskCache) {
    REQUIRE_TILE_SERVER(f);
    const auto wanted = block();
    {
        tiles::TileFetcher fetcher(f.server->service("slow"), f.options());
        fetcher.want(wanted);
        const auto got = collect(fetcher, wanted.size());
        ASSERT_EQ(got.size(), wanted.size());
        for (const auto& t : got) {
            const auto c = tile_server::tile_colour(t.key);
            ASSERT_EQ(t.rgba.size(), 256u * 256u * 4u);
            EXPECT_EQ(t.rgba[0], c[0]);
            EXPECT_EQ(t.rgba[1], c[1]);
        }
        EXPECT_LE(fetcher.peak_in_flight(), 6u);
        EXPECT_EQ(fetcher.downloads(), wanted.size());
        // The first asked came first (six threads take the queue in its order).
        EXPECT_EQ(got.front().key.y, kY0);
    }
    const auto stats = f.server->stats();
    EXPECT_EQ(stats.requests, static_cast<long long>(wanted.size()));
    EXPECT_GE(stats.max_in_flight, 2);
    EXPECT_LE(stats.max_in_flight, 6);
    // The cache folder holds every tile.
    const tiles::TileService s = f.server->service("slow");
    for (const TileKey& k : wanted)
        EXPECT_TRUE(fs::is_regular_file(tiles::tile_cache_path(f.cache.path, s, k)));
    // Read back from the disk, without a request.
    ASSERT_TRUE(f.server->reset());
    tiles::TileFetcher again(s, f.options());
    again.want(wanted);
    EXPECT_EQ(collect(again, wanted.size()).size(), wanted.size());
    EXPECT_EQ(again.disk_hits(), wanted.size());
    EXPECT_EQ(again.downloads(), 0u);
    EXPECT_EQ(f.server->stats().requests, 0);
}

TEST(TileFetch, ACachedFileThatNoLongerDecodesIsFetchedAgain) {
    REQUIRE_TILE_SERVER(f);
    const TileKey k{kZ, kX0, kY0};
    const tiles::TileService s = f.server->service("ok");
    const fs::path file = tiles::tile_cache_path(f.cache.path, s, k);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "broken";
    tiles::TileFetcher fetcher(s, f.options());
    fetcher.want(std::span(&k, 1));
    ASSERT_EQ(collect(fetcher, 1).size(), 1u);
    EXPECT_EQ(fetcher.downloads(), 1u);
    EXPECT_GT(fs::file_size(file), 100u) << "the good tile replaced it";
}

TEST(TileFetch, FailuresLeaveTheTileEmptyAndOnlyThoseWithoutAnAnswerAreAskedAgain) {
    REQUIRE_TILE_SERVER(f);
    const TileKey k{kZ, kX0, kY0};
    // An answer the map cannot use is final; a body cut short got no whole answer.
    const struct {
        const char* mode;
        bool asked_again;
    } cases[] = {
        {"e404", false}, {"e500", false}, {"text", false}, {"huge", false}, {"cut", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(f.server->reset());
        tile_server::ManualClock clock;
        tiles::TileHttpOptions o = f.options();
        o.clock = clock.function();
        tiles::TileFetcher fetcher(f.server->service(c.mode), o);
        fetcher.want(std::span(&k, 1));
        EXPECT_TRUE(collect(fetcher, 1).empty());
        EXPECT_FALSE(fs::exists(tiles::tile_cache_path(f.cache.path, f.server->service(c.mode), k)));
        // Not asked again at once.
        const auto wait = fetcher.want(std::span(&k, 1));
        EXPECT_TRUE(fetcher.idle());
        EXPECT_EQ(wait.has_value(), c.asked_again);
        if (wait) {
            EXPECT_EQ(*wait, tiles::kFirstRetry);
        }
        // Once the wait is over (and long after it), only the cut one is asked again.
        clock.advance(std::chrono::minutes(10));
        EXPECT_FALSE(fetcher.want(std::span(&k, 1)));
        EXPECT_TRUE(collect(fetcher, 1).empty());
        EXPECT_EQ(f.server->stats().requests, c.asked_again ? 2 : 1);
    }
    // A body over the limit is refused by the transport, and is final too.
    ASSERT_TRUE(f.server->reset());
    tile_server::ManualClock clock;
    tiles::TileHttpOptions tight = f.options();
    tight.http.max_body_bytes = 64;
    tight.clock = clock.function();
    tiles::TileFetcher fetcher(f.server->service("ok"), tight);
    fetcher.want(std::span(&k, 1));
    EXPECT_TRUE(collect(fetcher, 1).empty());
    clock.advance(std::chrono::minutes(10));
    EXPECT_FALSE(fetcher.want(std::span(&k, 1)));
    EXPECT_TRUE(collect(fetcher, 1).empty());
    EXPECT_EQ(f.server->stats().requests, 1);
}

TEST(TileFetch, TilesRefusedUntilTheServerComesUpArriveAfterGrowingWaits) {
    REQUIRE_TILE_SERVER(f);
    const std::string late = f.server->late_origin();
    ASSERT_FALSE(late.empty());
    std::vector<TileKey> row;
    for (std::uint32_t x = kX0; x <= kX1; ++x) row.push_back({kZ, x, kY0});
    tile_server::ManualClock clock;
    tiles::TileHttpOptions o = f.options();
    o.clock = clock.function();
    std::atomic<int> changes{0};
    tiles::TileFetcher fetcher(f.server->service("ok", late), o, [&] { ++changes; });
    fetcher.want(row);
    EXPECT_TRUE(collect(fetcher, row.size()).empty());
    EXPECT_EQ(fetcher.downloads(), row.size());
    // Each refusal wakes the caller (called just after the tile's state is kept).
    for (int i = 0; i < 500 && changes.load() < static_cast<int>(row.size()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(changes.load(), static_cast<int>(row.size()));
    // Refused again and again: each wait twice the last, at most a minute, and nothing is asked
    // before a wait is over.
    using std::chrono::seconds;
    const seconds waits[] = {seconds(2),  seconds(4),  seconds(8), seconds(16),
                             seconds(32), seconds(60), seconds(60)};
    for (const seconds wait : waits) {
        SCOPED_TRACE(wait.count());
        const auto left = fetcher.want(row);
        ASSERT_TRUE(left);
        EXPECT_EQ(*left, wait);
        clock.advance(wait - std::chrono::milliseconds(1));
        EXPECT_EQ(fetcher.want(row), std::chrono::milliseconds(1));
        EXPECT_TRUE(fetcher.idle());
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(fetcher.want(row)) << "every tile asked again";
        EXPECT_TRUE(collect(fetcher, row.size()).empty());
    }
    EXPECT_EQ(fetcher.downloads(), row.size() * (std::size(waits) + 1));
    // The server comes up: the tiles come at the end of the current wait, from the same fetcher.
    ASSERT_TRUE(f.server->come_up());
    EXPECT_EQ(fetcher.want(row), seconds(60));
    EXPECT_TRUE(fetcher.idle());
    clock.advance(seconds(60));
    fetcher.want(row);
    const auto got = collect(fetcher, row.size());
    ASSERT_EQ(got.size(), row.size());
    for (const auto& t : got) EXPECT_EQ(t.rgba[0], tile_server::tile_colour(t.key)[0]);
    EXPECT_EQ(f.server->stats().requests, static_cast<long long>(row.size()));
}

TEST(TileFetch, WithoutACacheFolderTilesStillCome) {
    REQUIRE_TILE_SERVER(f);
    const TileKey k{kZ, kX1, kY1};
    tiles::TileFetcher fetcher(f.server->service("ok"), f.options(false));
    fetcher.want(std::span(&k, 1));
    EXPECT_EQ(collect(fetcher, 1).size(), 1u);
    EXPECT_TRUE(fs::is_empty(f.cache.path));
}

TEST(TileFetch, DroppingTheFetcherStopsItsTransfersAndJoins) {
    REQUIRE_TILE_SERVER(f);
    const auto wanted = block();
    {
        tiles::TileFetcher fetcher(f.server->service("slow"), f.options(false));
        fetcher.want(wanted);
        for (int i = 0; i < 500 && fetcher.in_flight() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The queue was dropped with the fetcher: only what was under way reached the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(f.server->stats().requests, 12);
}

}  // namespace
