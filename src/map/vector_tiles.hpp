// MapTiler vector tiles (Mapbox Vector Tile format) for the 3D scene's "Vector" ground: a small
// protobuf reader of our own, the tile decoder, and the fetch of the tiles covering a square
// picture around the car, handed to the ground renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "map/elevation.hpp"

// The bytes of one protobuf message and a position in them.
struct ProtoReader {
    std::span<const std::uint8_t> data;
    std::uint64_t pos = 0;
};

// Up to 10 groups of 7 bits, least significant first. Errors: "varint tronqué" / "truncated
// varint"; "varint trop long" / "varint too long" (the tenth byte still continues).
Result<std::uint64_t> read_varint(ProtoReader& r);
// A varint length, then that many bytes. Errors: those of read_varint, "longueur invalide" /
// "invalid length" (position + length overflows), "champ tronqué" / "truncated field".
Result<std::span<const std::uint8_t>> read_length_delimited(ProtoReader& r);
// Skips a field of the wire type. Errors: "dépassement" / "overflow" (past the end), "wire type
// inconnu : {}" (3, 4, 6, 7), those of the reads above.
Result<void> skip_field(ProtoReader& r, std::uint32_t wire_type);

struct VectorPoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct VectorFeature {
    std::vector<std::vector<VectorPoint>> rings;                // tile units
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tags;  // (key index, value index)
    std::uint8_t geom_type = 0;                                 // 1 point, 2 line, 3 polygon
};

struct VectorLayer {
    std::string name;
    std::vector<VectorFeature> features;
    std::vector<std::string> keys;
    std::vector<std::string> values;  // every value held as text
    std::uint32_t extent = 4096;
};

struct VectorTile {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::vector<VectorLayer> layers;
};

// Decodes one tile's bytes (layers, features, keys, values as text, geometry rings); the error
// is the reader's text. Never allocates more than the bytes can hold.
Result<VectorTile> decode_vector_tile(std::span<const std::uint8_t> bytes);

// The picture handed to the ground renderer: width × height pixels of 8-bit R, G, B, A,
// row-major from the top-left.
struct GroundImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Draws decoded tiles into the picture: (tiles, origin x0, y0, pixels per tile, scale 2^dz,
// metres per pixel, image).
using VectorGroundRenderer =
    std::function<void(const std::vector<VectorTile>&, std::int64_t, std::int64_t, std::uint32_t,
                       double, double, GroundImage&)>;

// "tuile compressée (gzip) non décodée par le transport" / "gzip-compressed tile not decoded by
// the transport".
std::string gzip_tile_text();

// Fetches the tiles covering tiles x0..x0+n−1, y0..y0+n−1 at zoom z (fetched at min(z, 14)),
// decodes them and renders the (n·P)² picture. Errors: "clé MapTiler requise (bouton 🔑 de la Vue
// 3D)" / "MapTiler key required (3D view's 🔑 button)"; "HTTP {} — clé MapTiler invalide ?" /
// "HTTP {} — invalid MapTiler key?" at once on 401 or 403; otherwise, when no tile decoded, the
// last tile error ("réseau : {}" / "network: {}", "tuile vectorielle : HTTP {}", "décodage MVT :
// {}" / "MVT decoding: {}") or "aucune tuile vectorielle" / "no vector tile". Blocking.
Result<GroundImage> fetch_vector_tile(const GeoServices& services, std::int64_t x0, std::int64_t y0,
                                      std::uint32_t z, std::uint32_t n,
                                      std::uint32_t pixels_per_tile, std::string_view key,
                                      double metres_per_pixel, const VectorGroundRenderer& render);
