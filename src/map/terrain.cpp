// Terrain-RGB block, elevation-grid fallback and relief lookup.
#include "map/terrain.hpp"

#include <stb/stb_image.h>
#include <webp/decode.h>

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numbers>

#include "base/i18n.hpp"
#include "base/image_bytes.hpp"
#include "base/numbers.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Tiles are 512 pixels square; a picture far larger is refused before it is decoded.
constexpr std::uint64_t kMaxPixels = std::uint64_t{2048} * 2048;

// Web Mercator's vertical coordinate as a fraction of the world, growing southwards. Latitude 0
// gives tan 0 + 1/cos 0 = 1, whose logarithm is 0, hence 0.5; northern latitudes give less.
double mercator_y01(double latitude) {
    const double phi = latitude * std::numbers::pi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
}

// Requires px and py within [0, last], because they are cast to unsigned indices without a check;
// terrain_height_at tests this first. On the last row or column the neighbour index is held at
// `last` and its weight is 0. A NaN corner makes the result NaN even at weight 0, since 0 · NaN is
// NaN.
template <class T>
double bilinear(const T* h, std::size_t stride, std::size_t last, double px, double py) {
    const double cf = std::floor(px), rf = std::floor(py);
    const std::size_t c = static_cast<std::size_t>(cf), r = static_cast<std::size_t>(rf);
    const double fx = px - cf, fy = py - rf;
    const std::size_t c1 = std::min(c + 1, last), r1 = std::min(r + 1, last);
    const double h00 = h[r * stride + c], h01 = h[r * stride + c1];
    const double h10 = h[r1 * stride + c], h11 = h[r1 * stride + c1];
    return (1 - fy) * (1 - fx) * h00 + (1 - fy) * fx * h01 + fy * (1 - fx) * h10 + fy * fx * h11;
}

}  // namespace

std::string url_encode_key(std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and index
    // outside kHex. A slash, 0x2F, becomes %2F.
    for (unsigned char c : key) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string maptiler_network_text(std::string_view client_error, std::string_view key) {
    std::string text(client_error);
    // Values of `key=` parameters, up to the next delimiter of a URL inside a message.
    for (std::size_t pos = 0; (pos = text.find("key=", pos)) != std::string::npos;) {
        pos += 4;
        std::size_t end = pos;
        while (end < text.size() && text[end] != '&' && text[end] != ' ' && text[end] != ')' &&
               text[end] != '"' && text[end] != '\'' && text[end] != '\n') {
            ++end;
        }
        // The scan resumes after the three stars, so "key=abc&x=1" becomes "key=***&x=1" and the
        // search goes on from the ampersand.
        text.replace(pos, end - pos, "***");
        pos += 3;
    }
    // A message may quote the key as given or as it was written into the URL, so both spellings
    // are replaced. An empty key must be skipped: it would match at every position and the loop
    // would never end.
    for (const std::string& k : {std::string(key), url_encode_key(key)}) {
        if (k.empty()) continue;
        for (std::size_t pos = 0; (pos = text.find(k, pos)) != std::string::npos;) {
            text.replace(pos, k.size(), "***");
            pos += 3;
        }
    }
    return trf("réseau : {}", "network: {}", text);
}

Result<http::Response> maptiler_get(const GeoServices& services, std::string_view path_and_query,
                                    std::string_view key) {
    // An HTTP error status still comes back as a response, so callers have to test is_error()
    // themselves.
    auto r = http::get(services.maptiler_origin + std::string(path_and_query),
                       {{"User-Agent", std::string(kMapTilerUserAgent)}}, services.http);
    if (!r) return fail(maptiler_network_text(r.error(), key));
    return r;
}

Result<RgbImage> decode_rgb_image(std::span<const std::uint8_t> bytes) {
    RgbImage img;
    int w = 0, h = 0;
    if (WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) {
        // The limit is on area, not on each side: 8192 × 512 is exactly 4,194,304 pixels and
        // passes. The product is taken in 64 bits because two large ints could overflow.
        if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPixels) {
            return fail(std::string(tr("image trop grande", "image too large")));
        }
        // The buffer belongs to libwebp and must go back through WebPFree; the unique_ptr does so
        // even if the copy below throws.
        std::unique_ptr<std::uint8_t, void (*)(void*)> px(
            WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h), WebPFree);
        if (!px) return fail(std::string(tr("WebP invalide", "invalid WebP")));
        img.rgb.assign(px.get(), px.get() + static_cast<std::size_t>(w) * h * 3);
        img.width = w;
        img.height = h;
        return img;
    }
    // stb takes the length as an int, so a longer buffer has to be refused before the narrowing
    // cast.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return fail(std::string(tr("image trop grande", "image too large")));
    }
    const int len = static_cast<int>(bytes.size());
    int comp = 0;
    // This check comes before any stb call, so bytes it rejects never reach that decoder.
    if (!image_structure_sound(bytes))
        return fail(std::string(tr("image corrompue", "corrupt image")));
    // Reads only the dimensions, which lets the pixel limit be applied before stb allocates the
    // full picture.
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp) || w <= 0 || h <= 0) {
        const char* why = stbi_failure_reason();
        return fail(std::string(why ? why : "unknown image format"));
    }
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPixels) {
        return fail(std::string(tr("image trop grande", "image too large")));
    }
    // The final 3 asks for RGB whatever the file holds; comp receives the file's own channel count
    // and must not be used to size the copy.
    std::unique_ptr<stbi_uc, void (*)(void*)> px(
        stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 3), stbi_image_free);
    if (!px) {
        const char* why = stbi_failure_reason();
        return fail(std::string(why ? why : "decoding failed"));
    }
    img.rgb.assign(px.get(), px.get() + static_cast<std::size_t>(w) * h * 3);
    img.width = w;
    img.height = h;
    return img;
}

Result<TerrainGrid> fetch_terrain_rgb(const GeoServices& services, std::string_view key,
                                      double latitude, double longitude) {
    std::string last_error;
    const std::string encoded_key = url_encode_key(key);
    for (std::uint32_t z : {12u, 11u}) {
        const double world = std::ldexp(1.0, static_cast<int>(z));
        const double X = world * (longitude + 180.0) / 360.0;
        const double Y = world * mercator_y01(latitude);
        TerrainGrid grid;
        // Rounding picks the tile edge nearest to the position, and the block takes one tile on
        // each side of it. X = 2100.3 gives x0 = 2099 and X = 2100.7 gives 2100, so the position
        // falls 1.3 or 0.7 tiles into the block, between pixels 256 and 768.
        grid.x0 = saturating_cast<std::int64_t>(std::round(X)) - 1;
        grid.y0 = saturating_cast<std::int64_t>(std::round(Y)) - 1;
        grid.size = 1024;
        grid.zoom = z;
        // Slots whose tile is skipped or fails keep these NaN values, which terrain_height_at
        // later reports as no height.
        grid.heights.assign(std::size_t{1024} * 1024, std::numeric_limits<float>::quiet_NaN());
        std::string error(tr("aucune tuile récupérée", "no tile fetched"));
        int decoded = 0;
        const std::int64_t tiles = std::int64_t{1} << z;
        for (int k = 0; k < 2; ++k) {
            for (int l = 0; l < 2; ++l) {
                const std::int64_t tx = grid.x0 + l, ty = grid.y0 + k;
                // Tiles beyond the edge of the world are left out without replacing `error`; the
                // block does not wrap around the 180° meridian.
                if (tx < 0 || ty < 0 || tx >= tiles || ty >= tiles) continue;
                auto r = maptiler_get(
                    services,
                    rfmt("/tiles/terrain-rgb-v2/{}/{}/{}.webp?key={}", z, tx, ty, encoded_key),
                    key);
                if (!r) {
                    error = r.error();
                    continue;
                }
                if (r->is_error()) {
                    error = rfmt("Terrain-RGB : HTTP {}", r->status);
                    continue;
                }
                auto img = decode_rgb_image(r->body);
                if (!img) {
                    error = trf("tuile illisible : {}", "unreadable tile: {}", img.error());
                    continue;
                }
                // The copy below assumes exactly 512 × 512 pixels; a smaller picture would be read
                // past its end.
                if (img->width != 512 || img->height != 512) {
                    error = rfmt("taille de tuile inattendue : {}px", img->width);
                    continue;
                }
                for (std::size_t row = 0; row < 512; ++row) {
                    // k selects the upper or lower half and l the left or right half of the
                    // 1024-wide grid. For k = 1, l = 1, row 0 the offset is 512 · 1024 + 512 =
                    // 524800.
                    float* dst = grid.heights.data() + (k * 512 + row) * 1024 + l * 512;
                    const std::uint8_t* src = img->rgb.data() + row * 512 * 3;
                    for (std::size_t col = 0; col < 512; ++col, src += 3) {
                        // The three bytes form one 24-bit count of 0.1 m steps above -10000 m: 1,
                        // 134, 160 gives 100000, which is 0 m. Each 24-bit value fits a float
                        // exactly.
                        const float v = static_cast<float>(src[0] * 65536 + src[1] * 256 + src[2]);
                        dst[col] = v * 0.1f - 10000.0f;
                    }
                }
                ++decoded;
            }
        }
        if (decoded > 0) return grid;
        // The status is recognised from the message text built above, so rewording "HTTP {}" there
        // would disable this test. A refused key returns at once instead of trying the next zoom.
        if (error.find("HTTP 401") != std::string::npos ||
            error.find("HTTP 403") != std::string::npos) {
            return fail(trf("{} — clé MapTiler invalide ?", "{} — invalid MapTiler key?", error));
        }
        last_error = std::move(error);
    }
    // Reached once both zooms have failed; the text is that of zoom 11, which overwrote the one
    // from zoom 12.
    return fail(last_error);
}

std::optional<double> terrain_height_at(const TerrainRelief& relief, double latitude,
                                        double longitude) {
    double h = kNaN;
    if (const auto* g = std::get_if<TerrainGrid>(&relief)) {
        if (g->size == 0 || g->heights.size() < std::size_t{g->size} * g->size) return std::nullopt;
        // W is the width of the world in pixels, 2,097,152 at zoom 12. Subtracting the block's
        // origin turns global pixels into grid pixels.
        const double W = std::ldexp(512.0, static_cast<int>(g->zoom));
        const double px = W * (longitude + 180.0) / 360.0 - static_cast<double>(g->x0) * 512.0;
        const double py = W * mercator_y01(latitude) - static_cast<double>(g->y0) * 512.0;
        const double last = static_cast<double>(g->size - 1);
        // Written as a negated range test so that NaN coordinates are rejected too, before
        // bilinear casts them to indices.
        if (!(px >= 0.0 && px <= last && py >= 0.0 && py <= last)) return std::nullopt;
        h = bilinear(g->heights.data(), g->size, g->size - 1, px, py);
    } else {
        const auto& e = std::get<ElevationGridRelief>(relief);
        const std::size_t n = e.n;
        if (n < 2 || e.heights.size() < n * n || !(e.half_size_m > 0.0)) return std::nullopt;
        constexpr double kR = 6378137.0;
        const double rad = std::numbers::pi / 180.0;
        // Flat-earth offsets in metres from the grid's centre, with longitude shortened by the
        // cosine of the centre's latitude. This suits a grid only a few hundred metres wide.
        const double east = (longitude - e.lon0) * rad * kR * std::cos(e.lat0 * rad);
        const double north = (latitude - e.lat0) * rad * kR;
        const double last = static_cast<double>(n - 1);
        // Maps -half_size_m..half_size_m onto 0..last: with n = 17 and 220 m, the centre gives 220
        // / 440 · 16 = 8, and neighbouring columns are 27.5 m apart.
        const double col = (east + e.half_size_m) / (2.0 * e.half_size_m) * last;
        const double row = (north + e.half_size_m) / (2.0 * e.half_size_m) * last;
        if (!(col >= 0.0 && col <= last && row >= 0.0 && row <= last)) return std::nullopt;
        h = bilinear(e.heights.data(), n, n - 1, col, row);
    }
    if (!std::isfinite(h)) return std::nullopt;
    return h;
}

Result<TerrainRelief> compute_terrain(const GeoServices& services, const TerrainInput& input) {
    if (input.use_key) {
        auto g = fetch_terrain_rgb(services, input.key, input.latitude, input.longitude);
        if (!g) return fail(g.error());
        return TerrainRelief(std::move(*g));
    }
    // The count and half size requested here must equal the n and half_size_m stored below, or
    // terrain_height_at would read heights at the wrong places.
    auto h = elevation_grid(services, 17, input.latitude, input.longitude, 220.0);
    if (!h) return fail(h.error());
    ElevationGridRelief e;
    e.heights = std::move(*h);
    e.lat0 = input.latitude;
    e.lon0 = input.longitude;
    e.half_size_m = 220.0;
    e.n = 17;
    return TerrainRelief(std::move(e));
}

Job<TerrainRelief> spawn_terrain_job(GeoServices services, TerrainInput input) {
    return spawn_job<TerrainRelief>(
        [services = std::move(services), input = std::move(input)](
            JobContext<TerrainRelief>& ctx) mutable -> Result<TerrainRelief> {
            // The stop handle exists only once the job has its context, so it is set here on the
            // job's own copy of the services; that assignment is why the lambda is mutable.
            services.stop = ctx.stop;
            return compute_terrain(services, input);
        });
}
