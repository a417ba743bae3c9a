/*
 * Fetches map tiles on worker threads and hands their pixels over through take. want refills
 * queue_ under mutex_; each worker in run moves a key from queue_ to busy_, calls load without the
 * lock, then files the outcome in done_, retry_ or failed_ unless it is stopping. load tries the
 * disk cache before HTTP, and both routes pass through decode_tile. No timer drives the retries: a
 * waiting tile is queued again only when a later want lists it once it is due.
 */
#include "tile_fetch.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/image_bytes.hpp"

namespace tiles {

namespace {

namespace fs = std::filesystem;

// A cached tile larger than this is not a tile.
constexpr std::uintmax_t kMaxTileFile = 4u << 20;

// A file that shrinks between the size check and the read leaves the stream failed, so it counts
// as a miss like a missing or empty one.
std::optional<std::vector<std::uint8_t>> read_cached(const fs::path& p) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(p, ec);
    if (ec || size == 0 || size > kMaxTileFile) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) return std::nullopt;
    return bytes;
}

}  // namespace

TileHosts& hosts() {
    static TileHosts h;
    return h;
}

// For z 3, x 4, y 2 the tile's path is 3/4/2, or 3/2/4 when row_first. No slash is added before z,
// so origin and prefix must supply it.
std::string TileService::url(const TileKey& k) const {
    const std::uint32_t a = row_first ? k.y : k.x;
    const std::uint32_t b = row_first ? k.x : k.y;
    return origin + prefix + std::to_string(k.z) + "/" + std::to_string(a) + "/" +
           std::to_string(b) + suffix;
}

fs::path tile_cache_path(const fs::path& cache, const TileService& s, const TileKey& k) {
    return cache / s.name / std::to_string(k.z) / std::to_string(k.x) / std::to_string(k.y);
}

Result<std::vector<std::uint8_t>> decode_tile(std::span<const std::uint8_t> bytes) {
    // stb takes the length as an int; this bound keeps the cast below lossless.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(std::string(tr("tuile vide ou trop grande", "empty or oversized tile")));
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, comp = 0;
    if (!image_structure_sound(bytes) || !stbi_info_from_memory(bytes.data(), len, &w, &h, &comp))
        return fail(std::string(tr("tuile illisible", "unreadable tile")));
    if (w != kTileSize || h != kTileSize) {
        return fail(trf("tuile de {} × {} pixels (256 × 256 attendus)",
                        "tile of {} × {} pixels (256 × 256 expected)", w, h));
    }
    struct Free {
        void operator()(stbi_uc* p) const { stbi_image_free(p); }
    };
    std::unique_ptr<stbi_uc, Free> px(stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4));
    // The full decode writes w and h again, and the copy below reads 256 × 256 × 4 = 262144 bytes
    // from px, so the size must hold here too.
    if (!px || w != kTileSize || h != kTileSize)
        return fail(std::string(tr("tuile illisible", "unreadable tile")));
    try {
        return std::vector<std::uint8_t>(px.get(), px.get() + std::size_t{kTileSize} * kTileSize * 4);
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("mémoire insuffisante", "out of memory")));
    }
}

TileFetcher::TileFetcher(TileService service, TileHttpOptions options,
                         std::function<void()> on_change)
    : service_(std::move(service)), options_(std::move(options)), on_change_(std::move(on_change)) {
    const std::size_t n = std::clamp<std::size_t>(options_.max_parallel, 1, 6);
    threads_.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        threads_.emplace_back([this](std::stop_token st) { run(st); });
}

TileFetcher::~TileFetcher() {
    // Every worker is told to stop before the first join, so their transfers wind down together
    // rather than one after another.
    for (std::jthread& t : threads_) t.request_stop();
    ready_.notify_all();
    threads_.clear();  // joins
}

// want and run call this while holding mutex_, so a clock given in the options must not call back
// into the fetcher's locking methods.
RetryClock::time_point TileFetcher::now() const {
    return options_.clock ? options_.clock() : RetryClock::now();
}

std::optional<RetryClock::duration> TileFetcher::want(std::span<const TileKey> keys) {
    std::lock_guard lock(mutex_);
    if (keys.empty() && queue_.empty()) return std::nullopt;
    const RetryClock::time_point t = retry_.empty() ? RetryClock::time_point{} : now();
    std::optional<RetryClock::time_point> next;
    queue_.clear();
    for (const TileKey& k : keys) {
        if (busy_.contains(k) || failed_.contains(k)) continue;
        // The retry_ entry stays when a due tile is queued again, because run doubles the wait
        // stored in it. With t at 5 s and tiles due at 9 s and 12 s, both are left out and the
        // result is 4 s.
        if (const auto r = retry_.find(k); r != retry_.end() && r->second.due > t) {
            if (!next || r->second.due < *next) next = r->second.due;
            continue;
        }
        queue_.push_back(k);
    }
    if (!queue_.empty()) ready_.notify_all();
    if (!next) return std::nullopt;
    return *next - t;
}

void TileFetcher::take(std::vector<DecodedTile>& out) {
    out.clear();
    std::lock_guard lock(mutex_);
    if (!done_.empty()) out.swap(done_);
}

// busy_ covers the whole of load, so a tile being read from the disk cache counts as well.
std::size_t TileFetcher::in_flight() const {
    std::lock_guard lock(mutex_);
    return busy_.size();
}
std::size_t TileFetcher::peak_in_flight() const {
    std::lock_guard lock(mutex_);
    return peak_;
}
// run moves a key from queue_ to busy_, and from busy_ to done_, within a single hold of mutex_,
// so a tile between two stages is not missed here.
bool TileFetcher::idle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && busy_.empty() && done_.empty();
}
std::size_t TileFetcher::disk_hits() const {
    std::lock_guard lock(mutex_);
    return disk_hits_;
}
std::size_t TileFetcher::downloads() const {
    std::lock_guard lock(mutex_);
    return downloads_;
}

void TileFetcher::run(std::stop_token stop) {
    while (true) {
        TileKey key;
        {
            std::unique_lock lock(mutex_);
            // After a stop request this still returns true while keys are queued; the thread then
            // drains them, load gives up before the network, and run ends once the queue is empty.
            if (!ready_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            key = queue_.front();
            queue_.pop_front();
            busy_.insert(key);
            peak_ = std::max(peak_, busy_.size());
        }
        std::optional<std::vector<std::uint8_t>> rgba;
        bool no_answer = false;
        try {
            rgba = load(key, stop, no_answer);
        } catch (...) {
            // Out of memory on this thread: the tile stays empty.
            rgba.reset();
            // Cleared so that an exception is filed under failed_ instead of scheduling a retry.
            no_answer = false;
        }
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            busy_.erase(key);
            try {
                if (rgba) {
                    retry_.erase(key);
                    done_.push_back({key, std::move(*rgba)});
                    changed = true;
                } else if (stop.stop_requested()) {
                    // Dropped with the fetcher: neither failed nor to be asked again.
                } else if (no_answer) {
                    // Asked again once the wait is over, each wait twice the last one.
                    const auto [r, first] = retry_.try_emplace(key);
                    // The waits run 2, 4, 8, 16, 32 and then 60 s, since 2 × 32 = 64 is cut to the
                    // cap. A success erases the entry, so a later failure starts at 2 s again.
                    const RetryClock::duration wait =
                        first ? RetryClock::duration(kFirstRetry)
                              : std::min<RetryClock::duration>(2 * r->second.wait, kLongestRetry);
                    r->second = {now() + wait, wait};
                    changed = true;
                } else {
                    retry_.erase(key);
                    // Keys are never removed from failed_, so want skips this one for the life of
                    // the fetcher. changed stays false, as there is nothing new to draw.
                    failed_.insert(key);
                }
            } catch (...) {
                // No memory to keep the tile or its retry: it stays empty.
                try {
                    failed_.insert(key);
                } catch (...) {
                }
            }
        }
        // Called with mutex_ released, so the callback may itself call want or take without
        // deadlock.
        if (changed && on_change_) on_change_();
    }
}

std::optional<std::vector<std::uint8_t>> TileFetcher::load(const TileKey& k,
                                                           const std::stop_token& stop,
                                                           bool& no_answer) {
    no_answer = false;
    std::optional<fs::path> file;
    if (options_.cache_dir) file = tile_cache_path(*options_.cache_dir, service_, k);
    // A cached file that no longer decodes is fetched again.
    if (file) {
        if (auto bytes = read_cached(*file)) {
            if (auto px = decode_tile(*bytes)) {
                std::lock_guard lock(mutex_);
                ++disk_hits_;
                return std::move(*px);
            }
        }
    }
    if (stop.stop_requested()) return std::nullopt;
    http::ClientOptions o = options_.http;
    o.stop = stop;
    http::Request request;
    request.url = service_.url(k);
    auto r = http::send(request, o, no_answer);
    {
        std::lock_guard lock(mutex_);
        ++downloads_;
    }
    if (!r || r->status != 200) return std::nullopt;
    auto px = decode_tile(r->body);
    if (!px) return std::nullopt;
    // Only a body that decoded reaches the disk, in its compressed form, and a failed write is
    // ignored because the pixels are already in hand.
    if (file) {
        if (ensure_dir(file->parent_path(), 0700)) (void)replace_file(*file, r->body, 0600);
    }
    return std::move(*px);
}

}  // namespace tiles
