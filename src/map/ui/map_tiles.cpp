/*
 * Draws web map tiles under the track and keeps their textures. Each frame turns finished
 * downloads into textures, paints the tiles the view covers, then hands the fetcher the list of
 * missing ones, so a tile asked for in one frame shows in a later one. A frame counter stamps the
 * textures as they are made or drawn, and the oldest stamp is dropped when the set is full. The
 * two factory functions differ only in the service they describe.
 */
#include "map/ui/map_tiles.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/files.hpp"
#include "base/mercator.hpp"
#include "base/version.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/textures.hpp"
#include "widgets/hyperlink.hpp"

#ifndef OSTRALE_MAKER_URL
#define OSTRALE_MAKER_URL "https://ostrale.invalid"
#endif

namespace {

// The tile client's folder in the cache: its name and version.
constexpr std::string_view kTileClient = "ostrale-tiles-1";
// Tiles asked for in one frame at most (a very large screen at a fractional zoom).
constexpr std::size_t kMaxTilesPerFrame = 400;

std::shared_ptr<TileSource> make_source(tiles::TileService service,
                                        const tiles::TileHttpOptions& options) {
    return std::make_shared<TileSource>(std::move(service), options,
                                        [] { platform::request_repaint(); });
}

}  // namespace

std::string tile_user_agent() {
    return "Ostrale/" + std::string(kBuildText) + " (+" + OSTRALE_MAKER_URL + ")";
}

std::optional<std::filesystem::path> tile_cache_dir() {
    const auto profile = profile_dir();
    if (!profile) return std::nullopt;
    const std::filesystem::path dir = *profile / ".ostrale" / "tiles" / kTileClient;
    if (!ensure_dir(dir, 0700)) return std::nullopt;
    return dir;
}

tiles::TileHttpOptions tile_http_options() {
    tiles::TileHttpOptions o;
    o.cache_dir = tile_cache_dir();
    o.http.user_agent = tile_user_agent();
    // A limit on one response body: 4 shifted left by 20 bits is 4,194,304 bytes.
    o.http.max_body_bytes = std::size_t{4} << 20;
    o.http.connect_timeout = std::chrono::milliseconds(10000);
    o.http.total_timeout = std::chrono::milliseconds(30000);
    o.http.allow_loopback_http = tiles::hosts().allow_loopback_http;
    o.max_parallel = 6;
    return o;
}

// A limit of 0 is raised to 1: with 0, an empty set would count as full in take_arrivals, and the
// search for its oldest entry would return end().
TileSource::TileSource(tiles::TileService service, tiles::TileHttpOptions options,
                       std::function<void()> repaint, std::size_t max_textures)
    : fetcher_(std::make_unique<tiles::TileFetcher>(std::move(service), std::move(options),
                                                    std::move(repaint))),
      max_textures_(std::max<std::size_t>(max_textures, 1)) {
    // draw queues at most this many tiles, so neither vector reallocates while drawing.
    wanted_.reserve(kMaxTilesPerFrame);
    order_.reserve(kMaxTilesPerFrame);
}

TileSource::~TileSource() {
    // The fetcher goes first, so no transfer is running while the textures are destroyed. They
    // need an explicit destroy because an entry holds only an id.
    fetcher_.reset();
    for (auto& [key, e] : textures_) platform::texture_backend().destroy(e.texture);
}

void TileSource::take_arrivals() {
    fetcher_->take(arrived_);
    for (tiles::DecodedTile& t : arrived_) {
        // Overwriting a held entry would lose its texture id without destroying the texture.
        if (textures_.contains(t.key)) continue;
        if (textures_.size() >= max_textures_) {
            // A linear scan for the smallest stamp; among equal stamps the first in key order
            // goes.
            auto oldest = std::min_element(textures_.begin(), textures_.end(),
                                           [](const auto& a, const auto& b) {
                                               return a.second.used < b.second.used;
                                           });
            platform::texture_backend().destroy(oldest->second.texture);
            textures_.erase(oldest);
        }
        platform::RgbaPixels px{tiles::kTileSize, tiles::kTileSize, std::move(t.rgba)};
        const ImTextureID id = platform::texture_backend().create(px);
        // A zero id is not stored, so the tile still counts as missing and draw can ask for it
        // again.
        if (id) textures_[t.key] = {id, frame_};
    }
    arrived_.clear();
}

void TileSource::draw(ImDrawList* list, const platform::MapProjector& projector) {
    // Raised before the arrivals are taken, so a new texture ranks as newer than those drawn in
    // the previous frame and is not the first to be evicted.
    ++frame_;
    take_arrivals();
    const tiles::TileService& service = fetcher_->service();
    const double zoom = projector.zoom();
    // A NaN would pass through the clamp below, and casting it to an integer is undefined.
    if (!std::isfinite(zoom)) return;
    // Zoom 15.7 takes the tiles of level 15, enlarged; a zoom above max_zoom stays on that highest
    // level.
    const auto tz =
        static_cast<std::uint32_t>(std::clamp(std::floor(zoom), 0.0, double(service.max_zoom)));
    // Tiles along one side of the world at this level: 8 at level 3.
    const double n = std::exp2(static_cast<double>(tz));
    const double size = mercator::world_size(zoom);
    const platform::Rect& r = projector.rect();
    const std::array<double, 2> c = projector.center();
    const std::array<double, 2> uc = mercator::unit(c[0], c[1]);
    const ImVec2 mid = r.center();
    // Screen to world, where the world is 1 wide: the distance from the middle of the rectangle,
    // divided by the world's size in pixels, is added to the centre's position.
    const auto unit_x = [&](float px) { return uc[0] + (static_cast<double>(px) - mid.x) / size; };
    const auto unit_y = [&](float py) { return uc[1] + (static_cast<double>(py) - mid.y) / size; };
    // Columns are left unclamped because the world repeats sideways; rows are held to 0 through n
    // - 1.
    const double x0 = std::floor(unit_x(r.min.x) * n), x1 = std::floor(unit_x(r.max.x) * n);
    const double y0 = std::max(std::floor(unit_y(r.min.y) * n), 0.0);
    const double y1 = std::min(std::floor(unit_y(r.max.y) * n), n - 1.0);
    // Bounds the loops to 64 columns and 64 rows. The negated form also returns when a difference
    // is NaN, which a plain >= test would let through.
    if (!(x1 - x0 < 64.0) || !(y1 - y0 < 64.0)) return;
    const double cx = uc[0] * n, cy = uc[1] * n;
    // Never more asked than can be kept: more would push out tiles still on screen.
    const std::size_t wanted_cap = std::min(kMaxTilesPerFrame, max_textures_);
    order_.clear();
    for (double y = y0; y <= y1; ++y) {
        for (double x = x0; x <= x1; ++x) {
            // With n = 8, column -1 becomes 7 and column 9 becomes 1. The corners below use the
            // unwrapped x, so each copy of the world lands in its own place.
            const double wrapped = x - std::floor(x / n) * n;  // the world repeats east and west
            const tiles::TileKey key{tz, static_cast<std::uint32_t>(wrapped),
                                     static_cast<std::uint32_t>(y)};
            const ImVec2 a = projector.project_unit({x / n, y / n});
            const ImVec2 b = projector.project_unit({(x + 1.0) / n, (y + 1.0) / n});
            if (auto it = textures_.find(key); it != textures_.end()) {
                // Renewing the stamp on each draw is what protects visible tiles from eviction.
                it->second.used = frame_;
                list->AddImage(it->second.texture, a, b);
            } else if (order_.size() < wanted_cap) {
                // Squared distance in tiles from the view's centre to the tile's. With the centre
                // at (4.5, 2.5), tile (6, 2) gives 2 and 0, so 4. Only the order matters, so no
                // root is taken.
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                order_.push_back({dx * dx + dy * dy, key});
            }
        }
    }
    // Pairs compare by distance first, then by key, so ties always sort the same way.
    std::sort(order_.begin(), order_.end());
    wanted_.clear();
    for (const auto& [d, key] : order_) wanted_.push_back(key);
    // A tile whose last download got no answer is asked again by the first frame after its wait:
    // a repaint is requested for that moment, so a map left alone fills in once the network is
    // back.
    if (const auto wait = fetcher_->want(wanted_))
        platform::request_repaint_after(std::chrono::duration<double>(*wait).count());

    // The attribution, its link opened on a click.
    const std::string& text = service.attribution;
    if (text.empty()) return;
    const ImVec2 ts = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 clip = list->GetClipRectMax();
    // The nearer of the map's edge and the clip edge is used, so the text stays in view when the
    // window cuts the map off.
    const ImVec2 pmax{std::min(r.max.x, clip.x) - 2.0f, std::min(r.max.y, clip.y) - 2.0f};
    const ImVec2 pmin{pmax.x - ts.x - 8.0f, pmax.y - ts.y - 4.0f};
    list->AddRectFilled(pmin, pmax, IM_COL32(255, 255, 255, 190), 3.0f);
    list->AddText({pmin.x + 4.0f, pmin.y + 2.0f}, IM_COL32(40, 40, 40, 255), text.data(),
                  text.data() + text.size());
    // The rectangle test looks at position alone; the window test keeps a click on another window
    // lying above from opening the link.
    if (ImGui::IsMouseHoveringRect(pmin, pmax) && ImGui::IsWindowHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) open_url(service.attribution_url);
    }
}

std::shared_ptr<TileSource> osm_tiles(const tiles::TileHttpOptions& options) {
    tiles::TileService s;
    s.name = "osm";
    s.origin = tiles::hosts().osm;
    s.prefix = "/";
    s.suffix = ".png";
    s.attribution = "OpenStreetMap contributors";
    s.attribution_url = "https://www.openstreetmap.org/copyright";
    return make_source(std::move(s), options);
}

std::shared_ptr<TileSource> esri_imagery_tiles(const tiles::TileHttpOptions& options) {
    tiles::TileService s;
    s.name = "esri_imagery";
    s.origin = tiles::hosts().esri;
    s.prefix = "/ArcGIS/rest/services/World_Imagery/MapServer/tile/";
    // This service's path puts the row before the column, unlike the OpenStreetMap one.
    s.row_first = true;
    s.attribution = "Esri, Maxar, Earthstar Geographics, and the GIS User Community";
    s.attribution_url = "https://www.esri.com";
    return make_source(std::move(s), options);
}

void TileLayerPlugin::run(const platform::Painter&, const platform::MapInput&,
                          const platform::MapProjector& projector) {
    // Draws into the window being built, so it must run between that window's Begin and End. The
    // source is held by reference and must outlive the plugin.
    source_.draw(ImGui::GetWindowDrawList(), projector);
}
