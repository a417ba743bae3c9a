// Seam measurement by strip correlation and the seam-skipping sampler.
#include "video/stitch.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numbers.hpp"
#include "video/video360.hpp"

namespace {

constexpr std::uint8_t kSideFaces[4] = {0, 2, 5, 3};
constexpr float kRadToDeg = 57.29578f;

const EacFace* face_with_id(const EacLayout& l, std::uint8_t id) {
    for (const EacFace& f : l.faces)
        if (f.id == id) return &f;
    return nullptr;
}

// The seam column of one face from its picture, or none.
std::optional<float> face_column(const EacLayout& l, const EacFace& face, const DecodedFrame& pic,
                                 std::span<const std::uint8_t> table, float scale) {
    // Without a width table there is no band width to shift the second strip by.
    if (table.empty()) return std::nullopt;
    const float size = static_cast<float>(l.face_size);
    // For a face of 1360 pixels the search covers 122.4 pixels either side of the centre, with a
    // strip 40 pixels wide sampled every 1.67 pixels.
    const float half = size * 0.5f, reach = 0.09f * size;
    const float strip = std::max(size / 34.0f, 8.0f), tap_step = strip / 24.0f;
    const float x0 = face_left(l, face);
    const float row_step = static_cast<float>(std::max(pic.height / 96u, 1u));

    struct Candidate {
        float u, r;
    };
    std::vector<Candidate> candidates;
    for (float u = half - reach; u <= half + reach; u += 1.0f) {
        const float x = x0 + u;
        // Running sums for the correlation coefficient: r is the luma left of the candidate, s the
        // luma one band width further right.
        double n = 0, sr = 0, ss = 0, srr = 0, sss = 0, srs = 0;
        for (int k = 0; k < 96; ++k) {
            const float y = (static_cast<float>(k) + 0.5f) * row_step;
            const auto d = eac_pixel_to_direction(l, face.track, x, y);
            if (!d) continue;
            const float h = seam_width(*d, table, scale);
            // At a shift near zero both strips would be the same pixels and correlate perfectly at
            // any column, so such rows are left out.
            if (!(h > 1.0f)) continue;
            const auto row = saturating_cast<std::int64_t>(y);
            for (int t = 0; t < 24; ++t) {
                const float a = (x - strip) + static_cast<float>(t) * tap_step;
                const float b = a + h;
                // Both taps must lie on this face, since pixels past its edge belong to something
                // else.
                if (!(a >= x0 && b < x0 + size)) continue;
                const double r = nv12_luma(pic, saturating_cast<std::int64_t>(a), row);
                const double s = nv12_luma(pic, saturating_cast<std::int64_t>(b), row);
                n += 1;
                sr += r, ss += s, srr += r * r, sss += s * s, srs += r * s;
            }
        }
        // At most 96 × 24 = 2304 pairs are possible; a column with under 200 is too thinly sampled
        // to compare.
        if (n < 200) continue;
        // These are n times the variances. Requiring 4 · n means a standard deviation of at least
        // 2 luma steps in each strip, which rejects flat areas and keeps the square root below
        // from being zero.
        const double vs = sss - ss * ss / n, vr = srr - sr * sr / n;
        if (vs >= 4 * n && vr >= 4 * n)
            candidates.push_back({u, static_cast<float>((srs - sr * ss / n) / std::sqrt(vs * vr))});
    }
    float best = -INFINITY;
    for (const Candidate& c : candidates)
        if (c.r > best) best = c.r;
    // With no candidate, best is still minus infinity and fails here too.
    if (!(best > 0.55f)) return std::nullopt;
    std::optional<float> column;
    // Near-equal peaks resolve to the rightmost: with a best of 0.90 at 510 and 0.895 at 514, the
    // column is 514.
    for (const Candidate& c : candidates)
        if (c.r >= best - 0.01f && (!column || c.u > *column)) column = c.u;
    return column;
}

}  // namespace

std::size_t seam_table_index(Vec3f d, std::size_t len) {
    if (len == 0) return 0;
    // In a table of 4 entries, +y gives 45° and index 0, −x gives 135° and index 1, and +x gives
    // 315° and index 3. fmod keeps the sign, so negative angles are wrapped on the next line.
    float alpha = std::fmod(std::atan2(-d[0], d[1]) * kRadToDeg + 45.0f, 360.0f);
    if (alpha < 0.0f) alpha += 360.0f;
    const auto index =
        saturating_cast<std::size_t>(static_cast<double>(alpha) / 360.0 * static_cast<double>(len));
    // A tiny negative angle plus 360 can round to exactly 360, which would index one past the end.
    return std::min(index, len - 1);
}

float seam_width(Vec3f d, std::span<const std::uint8_t> table, float scale) {
    if (table.empty()) return 0.0f;
    return scale * static_cast<float>(table[seam_table_index(d, table.size())]);
}

SeamResult stitch_eac_faces(const EacLayout& layout, std::span<const DecodedFrame> frames,
                            std::span<const std::uint8_t> table, float scale) {
    SeamResult result;
    std::optional<float> found[6];
    std::vector<float> offsets;
    const float half = static_cast<float>(layout.face_size) * 0.5f;
    for (std::uint8_t id : kSideFaces) {
        const EacFace* face = face_with_id(layout, id);
        if (!face || face->track >= frames.size()) continue;
        const DecodedFrame& pic = frames[face->track];
        // A face that does not lie within its picture (a layout of another size) is not
        // measured; this also bounds the candidate loop, whose float steps stall past 2^24.
        const std::uint64_t right = std::uint64_t{layout.x_origin} +
                                    std::uint64_t{face->column} * layout.column_pitch +
                                    layout.face_size;
        if (!picture_readable(pic) || right > pic.width || layout.face_size > pic.height) continue;
        found[id] = face_column(layout, *face, pic, table, scale);
        if (found[id]) offsets.push_back(*found[id] - half);
    }
    // One face alone keeps its own column and the others get none. From two on, the median
    // replaces measured columns as well as missing ones: offsets −4, 2 and 6 put all four at half
    // + 2.
    if (offsets.size() >= 2) {
        std::sort(offsets.begin(), offsets.end());
        const std::size_t m = offsets.size() / 2;
        const float median = offsets.size() % 2 ? offsets[m] : (offsets[m - 1] + offsets[m]) * 0.5f;
        for (std::uint8_t id : kSideFaces) found[id] = median + half;
    }
    for (std::uint8_t id : kSideFaces)
        if (found[id]) result.faces[id] = {1, *found[id]};
    return result;
}

Rgbf sample_with_seams(const EacLayout& layout, std::span<const DecodedFrame> frames, Vec3f d,
                       const SeamState& state) {
    const auto pixel = eac_direction_to_pixel(layout, d);
    if (!pixel) return {0, 0, 0};
    int hint = -1;
    // A face id of 6 or more reads entry 0 only to form a valid reference; the next line sends it
    // to the ordinary sampler.
    const SeamEntry& seam = state.seams.faces[pixel->face < 6 ? pixel->face : 0];
    if (!seam.present || pixel->face >= 6) return sample_direction(layout, frames, d, hint);
    const EacFace* face = face_with_id(layout, pixel->face);
    if (!face) return sample_direction(layout, frames, d, hint);
    const float size = static_cast<float>(layout.face_size);
    const float x0 = face_left(layout, *face);
    const float c = seam.column, rel = pixel->x - x0;
    const float h = seam_width(d, state.table, state.scale);
    const float l = std::max(h * 0.5f, 1.0f), m = size * 18.75f / 90.0f;
    // Distance from the left edge of the repeated band, which is centred on the seam column.
    const float g = rel - (c - h * 0.5f);
    // Only the ramp of l pixels before the band and the m pixels after its start are altered; a
    // NaN also takes the ordinary path.
    if (!(g >= -l && g < m)) return sample_direction(layout, frames, d, hint);
    if (frames.empty()) return {0, 0, 0};
    // A track without a frame falls back to frame 0, which is why an empty list has to be ruled
    // out first.
    const DecodedFrame& pic = pixel->track < frames.size() ? frames[pixel->track] : frames[0];
    if (!picture_readable(pic)) return {0, 0, 0};
    // The shift is the full h at g = 0 and shrinks to nothing at g = m, so the image meets the
    // ordinary sample without a step. With h = 40, it is 20 halfway.
    if (g >= 0.0f) return nv12_sample_rgb(pic, pixel->x + h * (1.0f - g / m), pixel->y);
    // The blend weight rises from 0 at g = −l to 1 at g = 0, where the result equals the fully
    // shifted sample of the branch above.
    const float w = (l + g) / l;
    const Rgbf c1 = nv12_sample_rgb(pic, pixel->x, pixel->y);
    const Rgbf c2 = nv12_sample_rgb(pic, pixel->x + h, pixel->y);
    Rgbf out;
    for (int k = 0; k < 3; ++k) out[k] = c1[k] + (c2[k] - c1[k]) * w;
    return out;
}
