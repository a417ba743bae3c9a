// The 3D scene's "Vector" ground: decoded vector tiles drawn into an RGBA picture in a fixed
// light cartographic style (land cover, land use, water, waterways, roads with casings,
// buildings). Pure computation on the caller's thread: an even-odd scanline filler, a thick-line
// drawer, the style tables and the drawing passes in their order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "map/vector_tiles.hpp"

using GroundColour = std::array<std::uint8_t, 3>;  // R, G, B

// The background every picture starts from.
inline constexpr std::array<std::uint8_t, 4> kGroundBackground{236, 233, 225, 255};

// One tile's placement in the picture: its column and row at the fetch zoom, the layer's extent
// (0 and 1 both count as 1), the scale 2^dz from the fetch zoom to the picture's, the picture's
// origin tile at the picture's zoom and the pixels per tile.
struct GroundTransform {
    std::int64_t tx = 0;
    std::int64_t ty = 0;
    std::uint32_t extent = 4096;
    double scale = 1.0;
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::uint32_t pixels_per_tile = 256;
};

using GroundRings = std::vector<std::vector<VectorPoint>>;

// Tile units to pixels: ((x/E + tx)·s − x0)·P, computed in double, stored as float.
GroundRings rings_to_pixels(const GroundRings& rings, const GroundTransform& t);

// Fills the inside of the rings by the even-odd rule, scan line y = row + 0.5. Points that are
// not finite are left out of their ring; rings of fewer than 3 points add no crossing; rows and
// columns are clamped to the picture. Writes R, G, B only.
void fill_polygon(GroundImage& image, const GroundRings& rings, GroundColour colour);

// A polyline `width_px` wide (half width at least 0.6): one band per segment of 1e-6 pixels or
// more, and, wider than 2.5 pixels, an octagon at every point that rounds joins and ends.
// Segments with a point that is not finite are skipped.
void stroke_polyline(GroundImage& image, std::span<const VectorPoint> points, GroundColour colour,
                     float width_px);

// The value of a feature's first tag keyed exactly `class` (both indices within the layer);
// empty when there is none.
std::string_view feature_class(const VectorLayer& layer, const VectorFeature& feature);

// The land-cover and land-use tables: the colour of a class in layer `landcover` or `landuse`;
// none for any other class or layer.
std::optional<GroundColour> vector_class_colour(std::string_view layer, std::string_view cls);

// The road table of layer `transportation`: width in metres, fill, and casing when it has one.
struct RoadStyle {
    double width_m = 0.0;
    GroundColour fill{};
    std::optional<GroundColour> casing;
};
std::optional<RoadStyle> road_style(std::string_view cls);

// Fills every polygon feature of the layers named `layer` of every tile, in order, whose class
// has a colour in `lookup`; a feature's rings are filled together, so holes stay open.
using ClassColour = std::optional<GroundColour> (*)(std::string_view layer, std::string_view cls);
void paint_layer_polygons(const std::vector<VectorTile>& tiles, std::string_view layer,
                          ClassColour lookup, GroundImage& image, std::int64_t x0, std::int64_t y0,
                          std::uint32_t pixels_per_tile, double scale);

// The whole drawing: the background, then land cover, land use, water, waterways, road casings
// of every tile, road fills, buildings with their outline. `metres_per_pixel` sizes the lines.
// A picture whose pixel buffer does not hold width × height pixels is left as it is.
void render_vector_ground(const std::vector<VectorTile>& tiles, std::int64_t x0, std::int64_t y0,
                          std::uint32_t pixels_per_tile, double scale, double metres_per_pixel,
                          GroundImage& image);
