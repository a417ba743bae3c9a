/*
 * Rasterises decoded vector tiles into an RGBA buffer, one pass over the tiles per kind of
 * feature, with later passes painting over earlier ones. Each feature's rings go from tile units
 * to pixels, then to the even-odd scanline filler; lines reach the same filler as one quad per
 * segment plus octagons at the points. Colours and widths come from fixed tables looked up by the
 * feature's class. The background pass must come first, since it alone writes alpha.
 */
#include "map/vector_ground.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr GroundColour kWater{166, 199, 232};
constexpr GroundColour kBuilding{214, 207, 196};
constexpr GroundColour kBuildingOutline{187, 178, 164};

bool finite(const VectorPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Both loops of fill_polygon use this count to drop rings below three usable points, so the row
// range and the crossings are taken from the same rings.
std::size_t finite_points(const std::vector<VectorPoint>& ring) {
    return static_cast<std::size_t>(std::count_if(ring.begin(), ring.end(), finite));
}

// The product is formed in size_t, not in the image's own integer type. fill_span writes through a
// raw pointer without a bounds check and relies on this test having passed.
bool holds_pixels(const GroundImage& image) {
    return image.rgba.size() ==
           std::size_t{image.width} * std::size_t{image.height} * std::size_t{4};
}

// Paints the half-open column range [from, to) of one row and leaves alpha as it was. The caller
// must keep row below the height and to at or below the width.
void fill_span(GroundImage& image, std::size_t row, std::size_t from, std::size_t to,
               GroundColour colour) {
    std::uint8_t* p = image.rgba.data() + (row * image.width + from) * 4;
    for (std::size_t x = from; x < to; ++x, p += 4) {
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
    }
}

// The band of half width h along the segment a → b; nothing for a segment below 1e-6 pixels.
void fill_band(GroundImage& image, VectorPoint a, VectorPoint b, float h, GroundColour colour,
               GroundRings& quad) {
    // The segment's unit normal times h gives the offset to each side. From (0,0) to (10,0) with h
    // = 2 the normal is (0,2), and the quad is (0,2), (10,2), (10,-2), (0,-2).
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double len = std::hypot(dx, dy);
    // Written as a negation so that a NaN length is refused too; it also keeps the divisions below
    // away from zero.
    if (!(len >= 1e-6)) return;
    const auto nx = static_cast<float>(-dy / len * h);
    const auto ny = static_cast<float>(dx / len * h);
    // The caller lends the quad as scratch space, so a long line reuses one allocation for all its
    // segments.
    quad.resize(1);
    quad[0] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny},
               {a.x - nx, a.y - ny}};
    fill_polygon(image, quad, colour);
}

// The layer is needed because each layer of a tile states its own extent.
GroundTransform tile_transform(const VectorTile& tile, const VectorLayer& layer, std::int64_t x0,
                               std::int64_t y0, std::uint32_t pixels_per_tile, double scale) {
    return {tile.x, tile.y, layer.extent, scale, x0, y0, pixels_per_tile};
}

// Metres to pixels, kept between 1.2 and 48. A 9 m road is 18 pixels wide at 0.5 m per pixel; at
// 10 m per pixel it would be 0.9 and is raised to 1.2.
double line_width(double width_m, double metres_per_pixel) {
    const double w = width_m / metres_per_pixel;
    // A NaN width (no scale) takes the thinnest line.
    return std::isnan(w) ? 1.2 : std::clamp(w, 1.2, 48.0);
}

// Each line feature of the named layer accepted by `style`, drawn with the colour and width it
// gives.
template <class Style>
void stroke_layer_lines(const std::vector<VectorTile>& tiles, std::string_view name,
                        GroundImage& image, std::int64_t x0, std::int64_t y0, std::uint32_t ppt,
                        double scale, Style style) {
    for (const VectorTile& tile : tiles) {
        for (const VectorLayer& layer : tile.layers) {
            if (layer.name != name) continue;
            const GroundTransform t = tile_transform(tile, layer, x0, y0, ppt, scale);
            for (const VectorFeature& f : layer.features) {
                // Geometry type 2 is a line in the vector tile format; points and polygons in the
                // same layer are passed over.
                if (f.geom_type != 2) continue;
                // The style is asked before the rings are converted, so a refused class costs no
                // coordinate work.
                const auto how = style(feature_class(layer, f));
                if (!how) continue;
                const GroundRings px = rings_to_pixels(f.rings, t);
                for (const auto& ring : px)
                    stroke_polyline(image, ring, how->first, static_cast<float>(how->second));
            }
        }
    }
}

}  // namespace

GroundRings rings_to_pixels(const GroundRings& rings, const GroundTransform& t) {
    // An extent of 0 would divide by zero below.
    const double e = std::max<std::uint32_t>(t.extent, 1);
    const double p = t.pixels_per_tile;
    GroundRings out;
    out.reserve(rings.size());
    for (const auto& ring : rings) {
        auto& o = out.emplace_back();
        o.reserve(ring.size());
        for (const VectorPoint& q : ring) {
            // With extent 4096, tx = 5, scale 4, x0 = 21 and 256 pixels per tile, x = 2048 gives
            // (0.5 + 5) · 4 = 22, less 21 is 1, so pixel 256. The origin is subtracted while still
            // in double: tile numbers at deep zooms are too large for a float to keep the fraction
            // of a pixel.
            const double x = ((q.x / e + static_cast<double>(t.tx)) * t.scale -
                              static_cast<double>(t.x0)) * p;
            const double y = ((q.y / e + static_cast<double>(t.ty)) * t.scale -
                              static_cast<double>(t.y0)) * p;
            o.push_back({static_cast<float>(x), static_cast<float>(y)});
        }
    }
    return out;
}

void fill_polygon(GroundImage& image, const GroundRings& rings, GroundColour colour) {
    // An empty picture would also pass the size test, hence the separate checks on width and
    // height.
    if (!holds_pixels(image) || image.width == 0 || image.height == 0) return;
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& ring : rings) {
        if (finite_points(ring) < 3) continue;
        for (const VectorPoint& p : ring) {
            if (!finite(p)) continue;
            lo = std::min(lo, static_cast<double>(p.y));
            hi = std::max(hi, static_cast<double>(p.y));
        }
    }
    // lo is still infinite when no ring had three finite points, so there is nothing to fill.
    if (!std::isfinite(lo)) return;
    // Clamped in double, so a far-away polygon never overflows the conversion.
    const double last_row = static_cast<double>(image.height) - 1.0;
    // The row range may hold one row too many at the bottom: for y from 2.2 to 4.6 it is rows 2 to
    // 5, and row 5, sampled at 5.5, simply finds no crossing.
    const double first = std::max(std::floor(lo), 0.0);
    const double end = std::min(std::ceil(hi), last_row);
    // A polygon wholly above the picture gives a negative end, one wholly below gives a first row
    // past the last; both stop here, before the casts to an unsigned type.
    if (first > end) return;
    const double width = image.width;
    std::vector<double> xs;
    for (auto r = static_cast<std::size_t>(first); r <= static_cast<std::size_t>(end); ++r) {
        const double y = static_cast<double>(r) + 0.5;
        xs.clear();
        for (const auto& ring : rings) {
            if (finite_points(ring) < 3) continue;
            // The ring through its finite points, the last joined to the first.
            const VectorPoint* prev = nullptr;
            // The search cannot leave prev null, because the ring has at least three finite
            // points; the dereference below depends on that.
            for (auto it = ring.rbegin(); it != ring.rend() && !prev; ++it)
                if (finite(*it)) prev = &*it;
            for (const VectorPoint& b : ring) {
                if (!finite(b)) continue;
                const VectorPoint& a = *prev;
                prev = &b;
                const double y1 = a.y, y2 = b.y;
                // Each edge owns its lower y but not its upper one, so a vertex lying exactly on
                // the scan line is not counted twice. At y = 2.5, the edge from 1 to 2.5 is
                // refused and the next, from 2.5 to 4, is taken. A horizontal edge never matches,
                // so the division by y2 - y1 is never by zero.
                if ((y1 <= y && y < y2) || (y2 <= y && y < y1)) {
                    xs.push_back(a.x + (y - y1) / (y2 - y1) * (static_cast<double>(b.x) - a.x));
                }
            }
        }
        // Once sorted, the crossings pair up as entry and exit. An outer ring crossed at 10 and 20
        // with a hole at 13 and 16 gives the pairs 10–13 and 16–20, and the hole stays unpainted.
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Spans are widened to whole pixels: 2.3 to 4.1 paints columns 2, 3 and 4. A span
            // wholly left of the picture collapses to 0–0 and one wholly right of it to
            // width–width, and neither is painted.
            const double from = std::min(std::trunc(std::max(xs[k], 0.0)), width);
            const double to = std::min(std::ceil(std::max(xs[k + 1], 0.0)), width);
            if (to > from) {
                fill_span(image, r, static_cast<std::size_t>(from), static_cast<std::size_t>(to),
                          colour);
            }
        }
    }
}

void stroke_polyline(GroundImage& image, std::span<const VectorPoint> points, GroundColour colour,
                     float width_px) {
    // A horizontal band 1.2 pixels thick covers at least one row centre, as these lie 1 apart; a
    // thinner one could fall between two rows and vanish.
    const float h = std::max(width_px / 2.0f, 0.6f);
    GroundRings shape;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (!finite(points[i]) || !finite(points[i + 1])) continue;
        fill_band(image, points[i], points[i + 1], h, colour, shape);
    }
    // Thin lines skip the octagons, whose cost would be one more polygon per point for a join too
    // small to matter.
    if (!(width_px > 2.5f)) return;
    for (const VectorPoint& p : points) {
        if (!finite(p)) continue;
        shape.resize(1);
        shape[0].clear();
        // The corners lie every 45 degrees on a circle of radius h, the band's half width, so the
        // cap does not bulge past the band's sides.
        for (int k = 0; k < 8; ++k) {
            const double a = k * 2.0 * std::numbers::pi / 8.0;
            shape[0].push_back({static_cast<float>(p.x + h * std::cos(a)),
                                static_cast<float>(p.y + h * std::sin(a))});
        }
        fill_polygon(image, shape, colour);
    }
}

// The view returned points into layer.values, so the layer must outlive it and its values must not
// change meanwhile.
std::string_view feature_class(const VectorLayer& layer, const VectorFeature& feature) {
    for (const auto& [k, v] : feature.tags) {
        // The indices come straight from the tile, so both are checked before use. A class tag
        // whose value index is out of range is passed over and the search goes on.
        if (k < layer.keys.size() && v < layer.values.size() && layer.keys[k] == "class") {
            return layer.values[v];
        }
    }
    return {};
}

std::optional<GroundColour> vector_class_colour(std::string_view layer, std::string_view cls) {
    struct Row {
        std::string_view cls;
        GroundColour colour;
    };
    static constexpr Row kLandcover[] = {
        {"ice", {232, 240, 244}},      {"glacier", {232, 240, 244}}, {"park", {206, 229, 192}},
        {"grass", {206, 229, 192}},    {"meadow", {206, 229, 192}},  {"farmland", {206, 229, 192}},
        {"wood", {173, 209, 162}},     {"forest", {173, 209, 162}},  {"sand", {240, 230, 192}},
        {"beach", {240, 230, 192}},    {"rock", {216, 212, 204}},    {"bare_rock", {216, 212, 204}},
        {"wetland", {195, 222, 204}},
    };
    static constexpr Row kLanduse[] = {
        {"pitch", {194, 222, 198}},      {"track", {194, 222, 198}},
        {"stadium", {194, 222, 198}},    {"playground", {194, 222, 198}},
        {"suburb", {227, 223, 215}},     {"residential", {227, 223, 215}},
        {"neighbourhood", {227, 223, 215}}, {"retail", {231, 222, 214}},
        {"railway", {231, 222, 214}},    {"industrial", {231, 222, 214}},
        {"commercial", {231, 222, 214}}, {"school", {234, 227, 211}},
        {"college", {234, 227, 211}},    {"hospital", {234, 227, 211}},
        {"university", {234, 227, 211}}, {"cemetery", {201, 219, 194}},
    };
    std::span<const Row> rows;
    // Any other layer leaves the rows empty, so the loop finds nothing. The layer matters as well
    // as the class: "track" is green here under landuse but brown in the road table.
    if (layer == "landcover") rows = kLandcover;
    else if (layer == "landuse") rows = kLanduse;
    for (const Row& r : rows)
        if (r.cls == cls) return r.colour;
    return std::nullopt;
}

// Class names must match exactly; an unlisted one gives no style, and the feature is then not
// drawn.
std::optional<RoadStyle> road_style(std::string_view cls) {
    struct Row {
        std::string_view cls;
        RoadStyle style;
    };
    constexpr GroundColour white{255, 255, 255};
    // Widths are metres on the ground, turned into pixels by line_width. Rows without a casing are
    // drawn in the fill pass alone.
    static const Row kRoads[] = {
        {"motorway", {9, {247, 192, 107}, GroundColour{201, 145, 68}}},
        {"motorway_link", {9, {247, 192, 107}, GroundColour{201, 145, 68}}},
        {"trunk", {8, {249, 209, 139}, GroundColour{201, 163, 92}}},
        {"trunk_link", {8, {249, 209, 139}, GroundColour{201, 163, 92}}},
        {"primary", {7.5, {252, 227, 168}, GroundColour{194, 172, 116}}},
        {"primary_link", {7.5, {252, 227, 168}, GroundColour{194, 172, 116}}},
        {"secondary", {6.5, white, GroundColour{180, 174, 162}}},
        {"secondary_link", {6.5, white, GroundColour{180, 174, 162}}},
        {"tertiary", {6, white, GroundColour{180, 174, 162}}},
        {"tertiary_link", {6, white, GroundColour{180, 174, 162}}},
        {"minor", {5, white, GroundColour{195, 190, 178}}},
        {"street", {5, white, GroundColour{195, 190, 178}}},
        {"residential", {5, white, GroundColour{195, 190, 178}}},
        {"unclassified", {5, white, GroundColour{195, 190, 178}}},
        {"living_street", {5, white, GroundColour{195, 190, 178}}},
        {"service", {3, white, GroundColour{205, 200, 188}}},
        {"driveway", {3, white, GroundColour{205, 200, 188}}},
        {"parking_aisle", {3, white, GroundColour{205, 200, 188}}},
        {"track", {2.2, {184, 168, 140}, std::nullopt}},
        {"rail", {2, {142, 142, 146}, std::nullopt}},
        {"transit", {2, {142, 142, 146}, std::nullopt}},
        {"path", {1.6, {168, 156, 138}, std::nullopt}},
        {"footway", {1.6, {168, 156, 138}, std::nullopt}},
        {"cycleway", {1.6, {168, 156, 138}, std::nullopt}},
        {"steps", {1.6, {168, 156, 138}, std::nullopt}},
        {"bridleway", {1.6, {168, 156, 138}, std::nullopt}},
        {"pedestrian", {1.6, {168, 156, 138}, std::nullopt}},
    };
    for (const Row& r : kRoads)
        if (r.cls == cls) return r.style;
    return std::nullopt;
}

void paint_layer_polygons(const std::vector<VectorTile>& tiles, std::string_view layer_name,
                          ClassColour lookup, GroundImage& image, std::int64_t x0, std::int64_t y0,
                          std::uint32_t pixels_per_tile, double scale) {
    for (const VectorTile& tile : tiles) {
        for (const VectorLayer& layer : tile.layers) {
            if (layer.name != layer_name) continue;
            const GroundTransform t = tile_transform(tile, layer, x0, y0, pixels_per_tile, scale);
            for (const VectorFeature& f : layer.features) {
                if (f.geom_type != 3) continue;
                // A feature without a class tag passes an empty class: the two colour tables
                // refuse it, while the lookup for water ignores its arguments and accepts it.
                const auto colour = lookup(layer_name, feature_class(layer, f));
                if (colour) fill_polygon(image, rings_to_pixels(f.rings, t), *colour);
            }
        }
    }
}

void render_vector_ground(const std::vector<VectorTile>& tiles, std::int64_t x0, std::int64_t y0,
                          std::uint32_t ppt, double scale, double m, GroundImage& image) {
    if (!holds_pixels(image)) return;
    // The sole write to alpha, setting it to 255; fill_span leaves it alone, so a buffer that
    // starts as zeros would otherwise stay transparent. The step of 4 stays in bounds because
    // holds_pixels makes the size a multiple of 4.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        std::copy(kGroundBackground.begin(), kGroundBackground.end(), image.rgba.begin() + i);
    paint_layer_polygons(tiles, "landcover", vector_class_colour, image, x0, y0, ppt, scale);
    paint_layer_polygons(tiles, "landuse", vector_class_colour, image, x0, y0, ppt, scale);
    paint_layer_polygons(
        tiles, "water",
        [](std::string_view, std::string_view) -> std::optional<GroundColour> { return kWater; },
        image, x0, y0, ppt, scale);
    const double water_width = line_width(2.5, m);
    // Waterways share one colour and one width whatever their class, so the style ignores its
    // argument.
    stroke_layer_lines(tiles, "waterway", image, x0, y0, ppt, scale, [&](std::string_view) {
        return std::optional<std::pair<GroundColour, double>>{{kWater, water_width}};
    });
    // Every casing before any fill, so crossing roads join over their casings.
    stroke_layer_lines(tiles, "transportation", image, x0, y0, ppt, scale,
                       [&](std::string_view cls) -> std::optional<std::pair<GroundColour, double>> {
                           const auto r = road_style(cls);
                           if (!r || !r->casing) return std::nullopt;
                           // The margin is added after the clamp, so 1.2 pixels of casing show on
                           // each side at any scale: a motorway at 0.5 m per pixel has an 18 pixel
                           // fill over a 20.4 pixel casing.
                           return std::pair{*r->casing, line_width(r->width_m, m) + 2.4};
                       });
    stroke_layer_lines(tiles, "transportation", image, x0, y0, ppt, scale,
                       [&](std::string_view cls) -> std::optional<std::pair<GroundColour, double>> {
                           const auto r = road_style(cls);
                           if (!r) return std::nullopt;
                           return std::pair{r->fill, line_width(r->width_m, m)};
                       });
    GroundRings band;
    // Buildings come last and so cover any road that runs beneath them.
    for (const VectorTile& tile : tiles) {
        for (const VectorLayer& layer : tile.layers) {
            if (layer.name != "building") continue;
            const GroundTransform t = tile_transform(tile, layer, x0, y0, ppt, scale);
            for (const VectorFeature& f : layer.features) {
                if (f.geom_type != 3) continue;
                const GroundRings px = rings_to_pixels(f.rings, t);
                fill_polygon(image, px, kBuilding);
                // Each ring gets its outline, so the edge of a courtyard is drawn as well as the
                // outer wall.
                for (const auto& ring : px) {
                    for (std::size_t i = 0; i < ring.size(); ++i) {
                        const VectorPoint& a = ring[i];
                        // The modulo joins the last point back to the first. In a ring of one
                        // point both ends are the same, and fill_band drops the zero-length
                        // segment.
                        const VectorPoint& b = ring[(i + 1) % ring.size()];
                        if (finite(a) && finite(b))
                            fill_band(image, a, b, 0.6f, kBuildingOutline, band);
                    }
                }
            }
        }
    }
}
