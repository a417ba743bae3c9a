// Protobuf reader, vector tile decoder and tile fetch of the 3D scene's vector ground.
#include "map/vector_tiles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "map/terrain.hpp"

namespace {

Failure overflow() { return fail(std::string(tr("dépassement", "overflow"))); }

// Bytes not yet read; 0 when the position is past the end, where a plain unsigned subtraction
// would wrap to a huge number.
std::uint64_t left(const ProtoReader& r) {
    return r.pos <= r.data.size() ? r.data.size() - r.pos : 0;
}

// Protobuf's signed mapping: 0, 1, 2, 3 stand for 0, -1, 1, -2. The right-hand term is 0 for an
// even v and all ones for an odd one, so v = 3 gives 1 with all its bits flipped, which is -2.
std::int64_t zigzag(std::uint64_t v) {
    return std::bit_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

struct Key {
    std::uint64_t field;
    std::uint32_t wire;
};

// The low three bits are the wire type and the rest the field number: byte 0x1A is 26, so field 3
// with wire type 2, which is how a tile announces a layer.
Result<Key> read_key(ProtoReader& r) {
    auto k = read_varint(r);
    if (!k) return fail(k.error());
    return Key{*k >> 3, static_cast<std::uint32_t>(*k & 7)};
}

std::string text_of(std::span<const std::uint8_t> b) { return from_utf8_lossy(b); }

// Flattens a tag value of any type into text, so that values can be compared as strings later. If
// a message holds several values the last one stays; an empty message gives an empty string.
Result<std::string> read_value_message(std::span<const std::uint8_t> bytes) {
    ProtoReader r{bytes, 0};
    std::string out;
    while (r.pos < r.data.size()) {
        auto k = read_key(r);
        if (!k) return fail(k.error());
        if (k->field == 1 && k->wire == 2) {
            auto s = read_length_delimited(r);
            if (!s) return fail(s.error());
            out = text_of(*s);
        } else if (k->field == 2 && k->wire == 5) {
            if (left(r) < 4) return overflow();
            std::uint32_t u = 0;
            // Protobuf stores fixed-width numbers with the low byte first; building the integer by
            // shifts gives the same result on any host byte order.
            for (int i = 0; i < 4; ++i) u |= std::uint32_t{r.data[r.pos + i]} << (8 * i);
            r.pos += 4;
            out = format_f32(std::bit_cast<float>(u));
        } else if (k->field == 3 && k->wire == 1) {
            if (left(r) < 8) return overflow();
            std::uint64_t u = 0;
            for (int i = 0; i < 8; ++i) u |= std::uint64_t{r.data[r.pos + i]} << (8 * i);
            r.pos += 8;
            out = format_f64(std::bit_cast<double>(u));
        } else if (k->field >= 4 && k->field <= 7 && k->wire == 0) {
            auto v = read_varint(r);
            if (!v) return fail(v.error());
            // Fields 4 to 7 share the varint encoding and differ only in reading: signed in two's
            // complement, unsigned, zigzag and boolean.
            switch (k->field) {
                case 4:
                    out = std::to_string(std::bit_cast<std::int64_t>(*v));
                    break;
                case 5:
                    out = std::to_string(*v);
                    break;
                case 6:
                    out = std::to_string(zigzag(*v));
                    break;
                default:
                    out = *v != 0 ? "true" : "false";
                    break;
            }
        } else {
            auto s = skip_field(r, k->wire);
            if (!s) return fail(s.error());
        }
    }
    return out;
}

// Geometry commands over a packed list of varints, read as they come.
Result<void> read_geometry(std::span<const std::uint8_t> bytes, VectorFeature& f) {
    ProtoReader r{bytes, 0};
    // The cursor runs on through all the commands, since each pair is an offset from the previous
    // point, even across rings.
    std::int64_t x = 0, y = 0;
    std::vector<VectorPoint> ring;
    // Hands the ring over if it has points; the clear makes the moved-from vector usable for the
    // next ring.
    auto close_ring = [&] {
        if (!ring.empty()) f.rings.push_back(std::move(ring));
        ring.clear();
    };
    // Wrapping addition: the tile's deltas are outside input.
    auto add = [](std::int64_t a, std::int64_t b) {
        return std::bit_cast<std::int64_t>(std::bit_cast<std::uint64_t>(a) +
                                           std::bit_cast<std::uint64_t>(b));
    };
    while (r.pos < r.data.size()) {
        auto c = read_varint(r);
        if (!c) return fail(c.error());
        // The low three bits are the command and the rest its repeat count. The list 9, 4, 4, 18,
        // 0, 16, 16, 0, 15 reads as move to (2,2), two lines to (2,10) and (10,10), then close.
        const std::uint64_t id = *c & 7, count = *c >> 3;
        // Closing adds no point, because the polygon code joins the last point to the first
        // itself. The ring is stored at the next move or at the end of the list.
        if (id == 7) continue;
        // An unknown command has parameters of unknown length, so reading stops; what was gathered
        // so far is still kept by the final close_ring.
        if (id != 1 && id != 2) break;
        bool short_params = false;
        for (std::uint64_t i = 0; i < count; ++i) {
            // The count is whatever the tile claims, up to 61 bits; the end of the data is what
            // bounds the loop.
            if (r.pos >= r.data.size()) {
                short_params = true;
                break;
            }
            auto dx = read_varint(r);
            if (!dx) return fail(dx.error());
            if (r.pos >= r.data.size()) {
                short_params = true;
                break;
            }
            auto dy = read_varint(r);
            if (!dy) return fail(dy.error());
            x = add(x, zigzag(*dx));
            y = add(y, zigzag(*dy));
            // Each move starts a new ring, so a move repeated three times gives three rings, the
            // first two with a single point.
            if (id == 1) close_ring();
            ring.push_back({static_cast<float>(x), static_cast<float>(y)});
        }
        // When the list ends in the middle of a command, the ring in progress is dropped and the
        // finished ones stay, without an error. A varint cut in its middle, by contrast, fails the
        // whole tile.
        if (short_params) {
            ring.clear();
            return ok();
        }
    }
    close_ring();
    return ok();
}

Result<VectorFeature> read_feature(std::span<const std::uint8_t> bytes) {
    ProtoReader r{bytes, 0};
    VectorFeature f;
    while (r.pos < r.data.size()) {
        auto k = read_key(r);
        if (!k) return fail(k.error());
        if (k->field == 2 && k->wire == 2) {
            auto s = read_length_delimited(r);
            if (!s) return fail(s.error());
            ProtoReader p{*s, 0};
            // Tags are a flat list of key index, value index, key index and so on. An odd index
            // left at the end has no partner and is dropped.
            std::optional<std::uint32_t> pending;
            while (p.pos < p.data.size()) {
                auto v = read_varint(p);
                if (!v) return fail(v.error());
                const auto v32 = static_cast<std::uint32_t>(*v);
                if (pending) {
                    f.tags.emplace_back(*pending, v32);
                    pending.reset();
                } else {
                    pending = v32;
                }
            }
        } else if (k->field == 3 && k->wire == 0) {
            auto v = read_varint(r);
            if (!v) return fail(v.error());
            f.geom_type = static_cast<std::uint8_t>(*v);
        } else if (k->field == 4 && k->wire == 2) {
            // A second geometry field in the same feature appends its rings, with the cursor back
            // at the origin.
            auto s = read_length_delimited(r);
            if (!s) return fail(s.error());
            auto g = read_geometry(*s, f);
            if (!g) return fail(g.error());
        } else {
            auto s = skip_field(r, k->wire);
            if (!s) return fail(s.error());
        }
    }
    return f;
}

// Features may precede the keys and values they refer to, so tags are stored as bare indices and
// resolved only after decoding, by feature_class, which checks their range.
Result<VectorLayer> read_layer(std::span<const std::uint8_t> bytes) {
    ProtoReader r{bytes, 0};
    VectorLayer layer;
    while (r.pos < r.data.size()) {
        auto k = read_key(r);
        if (!k) return fail(k.error());
        if (k->wire == 2 && k->field >= 1 && k->field <= 4) {
            auto s = read_length_delimited(r);
            if (!s) return fail(s.error());
            if (k->field == 1) {
                layer.name = text_of(*s);
            } else if (k->field == 2) {
                auto f = read_feature(*s);
                if (!f) return fail(f.error());
                layer.features.push_back(std::move(*f));
            } else if (k->field == 3) {
                layer.keys.push_back(text_of(*s));
            } else {
                auto v = read_value_message(*s);
                if (!v) return fail(v.error());
                layer.values.push_back(std::move(*v));
            }
        } else if (k->field == 5 && k->wire == 0) {
            auto v = read_varint(r);
            if (!v) return fail(v.error());
            // Zero is accepted here; rings_to_pixels raises it to 1 before dividing.
            layer.extent = static_cast<std::uint32_t>(*v);
        } else {
            auto s = skip_field(r, k->wire);
            if (!s) return fail(s.error());
        }
    }
    return layer;
}

}  // namespace

// Seven bits per byte, lowest group first, the top bit telling that more follow: 0xAC 0x02 is 44 +
// 2 · 128 = 300. The position moves past each byte read, even when the result is an error.
Result<std::uint64_t> read_varint(ProtoReader& r) {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
        if (r.pos >= r.data.size())
            return fail(std::string(tr("varint tronqué", "truncated varint")));
        const std::uint8_t b = r.data[r.pos++];
        // Nine bytes already hold 63 bits, so the tenth can add just bit 63 and must end the
        // number; its other payload bits are ignored.
        if (i == 9) {
            if (b & 0x80) return fail(std::string(tr("varint trop long", "varint too long")));
            v |= std::uint64_t{b & 1u} << 63;
            return v;
        }
        v |= std::uint64_t{b & 0x7Fu} << (7 * i);
        if (!(b & 0x80)) return v;
    }
    return v;
}

Result<std::span<const std::uint8_t>> read_length_delimited(ProtoReader& r) {
    auto len = read_varint(r);
    if (!len) return fail(len.error());
    // Refuses a length for which position plus length would wrap around 64 bits.
    if (*len > std::numeric_limits<std::uint64_t>::max() - r.pos) {
        return fail(std::string(tr("longueur invalide", "invalid length")));
    }
    // Compared by subtraction, after making sure the position is not past the end, so that neither
    // side can wrap.
    if (r.pos > r.data.size() || *len > r.data.size() - r.pos) {
        return fail(std::string(tr("champ tronqué", "truncated field")));
    }
    // The span is a view into the tile's bytes, not a copy. A nested reader built on it ends with
    // its field and cannot run into the next one.
    auto s = r.data.subspan(static_cast<std::size_t>(r.pos), static_cast<std::size_t>(*len));
    r.pos += *len;
    return s;
}

Result<void> skip_field(ProtoReader& r, std::uint32_t wire_type) {
    switch (wire_type) {
        case 0: {
            auto v = read_varint(r);
            if (!v) return fail(v.error());
            return ok();
        }
        case 1:
        case 5: {
            const std::uint64_t n = wire_type == 1 ? 8 : 4;
            if (left(r) < n) {
                // The reader is left at the end, so a loop that tests the position would stop.
                r.pos = r.data.size();
                return overflow();
            }
            r.pos += n;
            return ok();
        }
        case 2: {
            auto s = read_length_delimited(r);
            if (!s) return fail(s.error());
            return ok();
        }
        // The length of a field with another wire type is not known here, so there is no way to
        // find the next key, and the whole tile fails.
        default:
            return fail(rfmt("wire type inconnu : {}", wire_type));
    }
}

// Column and row are not in the bytes; the fetch sets them afterwards. Empty input decodes to a
// tile without layers, which counts as success. The catch also covers allocations made in the
// nested readers.
Result<VectorTile> decode_vector_tile(std::span<const std::uint8_t> bytes) {
    try {
        ProtoReader r{bytes, 0};
        VectorTile tile;
        while (r.pos < r.data.size()) {
            auto k = read_key(r);
            if (!k) return fail(k.error());
            if (k->field == 3 && k->wire == 2) {
                auto s = read_length_delimited(r);
                if (!s) return fail(s.error());
                auto layer = read_layer(*s);
                if (!layer) return fail(layer.error());
                tile.layers.push_back(std::move(*layer));
            } else {
                auto s = skip_field(r, k->wire);
                if (!s) return fail(s.error());
            }
        }
        return tile;
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("mémoire insuffisante", "out of memory")));
    }
}

std::string gzip_tile_text() {
    return std::string(tr("tuile compressée (gzip) non décodée par le transport",
                          "gzip-compressed tile not decoded by the transport"));
}

Result<GroundImage> fetch_vector_tile(const GeoServices& services, std::int64_t x0, std::int64_t y0,
                                      std::uint32_t z, std::uint32_t n,
                                      std::uint32_t pixels_per_tile, std::string_view key_in,
                                      double metres_per_pixel, const VectorGroundRenderer& render) {
    const std::string_view key = trim(key_in);
    if (key.empty()) {
        return fail(std::string(tr("clé MapTiler requise (bouton 🔑 de la Vue 3D)",
                                   "MapTiler key required (3D view's 🔑 button)")));
    }
    const std::string encoded_key = url_encode_key(key);
    // Tiles are requested at zoom 14 at the deepest; past that, the zoom 14 tiles are enlarged by
    // 2^dz. At z = 16, dz is 2, and picture columns 21 to 24 need tile columns 5 to 6.
    const std::uint32_t zf = std::min<std::uint32_t>(z, 14);
    const std::uint32_t dz = z - zf;
    const std::int64_t last = n == 0 ? 0 : static_cast<std::int64_t>(n) - 1;
    // Shifting a 64-bit value by 64 or more is undefined, so large shifts are answered directly.
    // The shift rounds down, so a negative column stays negative instead of landing on column 0.
    auto shift = [&](std::int64_t v) { return dz >= 63 ? (v < 0 ? -1 : 0) : v >> dz; };
    // Saturates at the largest value instead of overflowing when the origin is extreme.
    const auto add = [](std::int64_t a, std::int64_t b) {
        return b > 0 && a > std::numeric_limits<std::int64_t>::max() - b
                   ? std::numeric_limits<std::int64_t>::max()
                   : a + b;
    };
    const std::int64_t cx0 = shift(x0), cx1 = shift(add(x0, last));
    const std::int64_t ry0 = shift(y0), ry1 = shift(add(y0, last));
    const std::int64_t tiles = std::int64_t{1} << zf;
    std::vector<VectorTile> decoded;
    std::string last_error;
    if (n > 0) {
        // Only rows and columns inside the world's 2^zf grid are requested; the part of the
        // picture beyond it has no tile.
        for (std::int64_t row = std::max<std::int64_t>(ry0, 0); row <= ry1 && row < tiles; ++row) {
            for (std::int64_t col = std::max<std::int64_t>(cx0, 0); col <= cx1 && col < tiles;
                 ++col) {
                auto r = maptiler_get(
                    services, rfmt("/tiles/v3/{}/{}/{}.pbf?key={}", zf, col, row, encoded_key),
                    key);
                if (!r) {
                    // One failed tile does not end the fetch. Its message is kept for the case
                    // where no tile at all could be decoded.
                    last_error = r.error();
                    continue;
                }
                // Every request carries the same key, so a refusal would repeat for each remaining
                // tile; the fetch ends at once.
                if (r->status == 401 || r->status == 403) {
                    return fail(trf("HTTP {} — clé MapTiler invalide ?",
                                    "HTTP {} — invalid MapTiler key?", r->status));
                }
                if (r->is_error()) {
                    last_error = rfmt("tuile vectorielle : HTTP {}", r->status);
                    continue;
                }
                // 0x1F 0x8B opens a gzip stream; testing for it gives a clearer message than the
                // Protobuf error that would follow.
                if (r->body.size() > 1 && r->body[0] == 0x1F && r->body[1] == 0x8B) {
                    last_error = trf("décodage MVT : {}", "MVT decoding: {}", gzip_tile_text());
                    continue;
                }
                auto tile = decode_vector_tile(r->body);
                if (!tile) {
                    last_error = trf("décodage MVT : {}", "MVT decoding: {}", tile.error());
                    continue;
                }
                tile->x = col;
                tile->y = row;
                decoded.push_back(std::move(*tile));
            }
        }
    }
    // A single decoded tile is enough to go on, and the errors of the others are then not
    // reported. With n = 0 nothing was requested and the call ends here.
    if (decoded.empty()) {
        if (!last_error.empty()) return fail(last_error);
        return fail(std::string(tr("aucune tuile vectorielle", "no vector tile")));
    }
    // Multiplied in 64 bits, since two 32-bit factors could wrap and slip under the limit. At
    // 16384 pixels a side the buffer is already 1 GiB.
    const std::uint64_t side = std::uint64_t{n} * pixels_per_tile;
    if (side > 16384) return fail(std::string(tr("image trop grande", "picture too large")));
    GroundImage image;
    try {
        image.width = image.height = static_cast<std::uint32_t>(side);
        image.rgba.assign(side * side * 4, 0);
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("mémoire insuffisante", "out of memory")));
    }
    // Without a renderer the picture is returned as allocated, all zeros. The scale passed is
    // 2^dz, so 4 for dz = 2.
    if (render) {
        render(decoded, x0, y0, pixels_per_tile, std::ldexp(1.0, static_cast<int>(dz)),
               metres_per_pixel, image);
    }
    return image;
}
