/*
 * Spares the studio from resampling the track and scanning whole channels on each frame. A key
 * made from the session decides whether the stored outline, position source and ranges still hold;
 * when it differs, all of them are dropped and the outline is rebuilt at once. Ranges are then
 * filled in one by one, as the layout names counter channels not met before.
 */
#include "studio/outline_cache.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "map/map_window.hpp"

namespace {

std::string outline_cache_key(const SessionData& s) {
    return s.source + "|" + std::to_string(s.channels.size());
}

// Whether `key` is outline_cache_key(s), compared in place (a frame builds no key).
bool is_outline_cache_key(std::string_view key, const SessionData& s) {
    // A 64-bit count has at most 20 digits, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, s.channels.size()).ptr;
    const std::string_view count(digits, static_cast<std::size_t>(end - digits));
    // The length is compared first, which keeps the index of the '|' inside `key`. For source
    // "a.csv" and 12 channels the key is "a.csv|12", 5 + 1 + 2 characters.
    return key.size() == s.source.size() + 1 + count.size() && key.starts_with(s.source) &&
           key[s.source.size()] == '|' && key.ends_with(count);
}

}  // namespace

void circuit_outline_cache(OutlineCache& cache, const SessionData* session,
                           const MiseEnPage* layout) {
    // An empty key stands for no session; a session's key holds at least the '|' and is never
    // empty.
    const bool same = session ? is_outline_cache_key(cache.key, *session) : cache.key.empty();
    if (!same) {
        cache.key = session ? outline_cache_key(*session) : std::string();
        cache.channel_ranges.clear();
        cache.outline.clear();
        cache.source.reset();
        if (session) {
            const std::vector<PositionSource> sources = position_source_candidates(*session);
            if (!sources.empty()) {
                cache.source = sources.front();
                cache.outline = resample_track(
                    track_for_session(*session, cache.source->lat, cache.source->lng),
                    kOutlinePoints);
            }
        }
    }
    if (!layout) return;
    for (const ElementPlan& e : layout->elements) {
        const auto* counter = std::get_if<ContenuCompteur>(&e.contenu.kind);
        if (!counter || cache.channel_ranges.contains(counter->canal)) continue;
        double lo = INFINITY, hi = -INFINITY;
        if (session) {
            if (const auto k = find_channel(*session, counter->canal)) {
                for (double v : session->channels[*k].values) {
                    if (!std::isfinite(v)) continue;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
        }
        // `lo` stays infinite when no finite value was met. The fallback is stored too, so a
        // missing channel is not looked up again until the key changes.
        cache.channel_ranges[counter->canal] =
            std::isfinite(lo) ? std::pair{lo, hi} : std::pair{0.0, 1.0};
    }
}
