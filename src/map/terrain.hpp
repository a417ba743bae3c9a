// Terrain heights for the 3D scene: a 2 × 2 block of MapTiler Terrain-RGB tiles around a
// position (zoom 12, else 11), or, without a key, a 17 × 17 grid from the elevation service; and
// the height of the relief at a position by bilinear interpolation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "base/result.hpp"
#include "map/elevation.hpp"

// A Terrain-RGB height grid: `size` × `size` heights (m), row 0 at the north edge, NaN where no
// tile was decoded; grid pixel (c, r) is global pixel (x0·512 + c, y0·512 + r) at `zoom`.
struct TerrainGrid {
    std::vector<float> heights;
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::uint32_t size = 1024;
    std::uint32_t zoom = 12;
};

// The fallback relief: n × n heights (m), row 0 at the south edge, column 0 at the west edge,
// centred on (lat0, lon0), `half_size_m` to each side.
struct ElevationGridRelief {
    std::vector<double> heights;
    double lat0 = 0.0;
    double lon0 = 0.0;
    double half_size_m = 220.0;
    std::uint32_t n = 17;
};

// The relief held by the 3D scene: the grid (variant 0) or Terrain-RGB (variant 1).
using TerrainRelief = std::variant<ElevationGridRelief, TerrainGrid>;

// What the terrain job is given.
struct TerrainInput {
    std::string key;
    bool use_key = false;
    double latitude = 0.0;
    double longitude = 0.0;
};

// MapTiler's User-Agent for the 3D view's requests.
inline constexpr std::string_view kMapTilerUserAgent = "Pelmar-Viewer/1.0 (3D view)";

// The key written for a URL query: every byte but A–Z a–z 0–9 - . _ ~ percent-encoded.
std::string url_encode_key(std::string_view key);

// "réseau : {}" / "network: {}" around the client's error text, with every `key=` value and
// every occurrence of the key itself replaced by "***", so the key never reaches a message.
std::string maptiler_network_text(std::string_view client_error, std::string_view key);

// A GET of a MapTiler path with the 3D view's User-Agent; a transport failure gives the network
// text above.
Result<http::Response> maptiler_get(const GeoServices& services, std::string_view path_and_query,
                                    std::string_view key);

// The 2 × 2 Terrain-RGB block nearest to the position at zoom 12, else zoom 11; a partial block
// (1 to 3 tiles) is a success. Errors (only the last tile error of a zoom is kept): "aucune tuile
// récupérée" / "no tile fetched"; "réseau : {}" / "network: {}"; "Terrain-RGB : HTTP {}";
// "tuile illisible : {}" / "unreadable tile: {}"; "taille de tuile inattendue : {}px";
// "{} — clé MapTiler invalide ?" / "{} — invalid MapTiler key?" at once when zoom 12's last
// error names status 401 or 403. Blocking.
Result<TerrainGrid> fetch_terrain_rgb(const GeoServices& services, std::string_view key,
                                      double latitude, double longitude);

// Decodes one tile image (WebP, PNG or JPEG, recognised from its bytes) into 8-bit RGB; the error
// is the decoder's text.
struct RgbImage {
    std::vector<std::uint8_t> rgb;
    int width = 0;
    int height = 0;
};
Result<RgbImage> decode_rgb_image(std::span<const std::uint8_t> bytes);

// The height of the relief at a position; none outside it or where the interpolation is not
// finite. Allocates nothing.
std::optional<double> terrain_height_at(const TerrainRelief& relief, double latitude,
                                        double longitude);

// The terrain work of the 3D scene: Terrain-RGB with the key, else the 17 × 17 grid of 220 m
// half size from the elevation service.
Result<TerrainRelief> compute_terrain(const GeoServices& services, const TerrainInput& input);

// Runs compute_terrain as a job; its waits end on the job's stop request.
Job<TerrainRelief> spawn_terrain_job(GeoServices services, TerrainInput input);
