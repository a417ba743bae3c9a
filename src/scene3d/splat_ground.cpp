// The model ground grid.

#include "scene3d/splat_ground.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.hpp"
#include "scene3d/mesh.hpp"
#include "scene3d/splat.hpp"

namespace {

// Estimates the ground height under a 3D model on a regular grid and answers height queries from
// it. build_model_ground sizes the bins around the path, drops each model point into its cell,
// then condenses every cell to one height and fills small gaps from neighbours. Bins and finished
// grid share one layout, cell (i, j) at i + nx · j, and a height that is not finite means unknown.
// model_ground_due tells when a rebuild is wanted, and model_ground_height_at interpolates between
// cells, returning the caller's fallback where nothing is known.
constexpr double kMargin = 60;
constexpr double kMaxCells = 400000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

GroundBins ground_bins_for(std::span<const std::array<double, 2>> path, const Vec3& orbit_target) {
    double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
    double ymin = xmin, ymax = xmax;
    for (const auto& p : path) {
        // Each coordinate is checked alone, so a point with a NaN x still widens the y range. An
        // infinite value is kept and makes the box invalid below.
        if (!std::isnan(p[0])) xmin = std::min(xmin, p[0]), xmax = std::max(xmax, p[0]);
        if (!std::isnan(p[1])) ymin = std::min(ymin, p[1]), ymax = std::max(ymax, p[1]);
    }
    const bool valid = std::isfinite(xmin) && std::isfinite(xmax) && std::isfinite(ymin) &&
                       std::isfinite(ymax) && xmin <= xmax && ymin <= ymax;
    // An empty path lands here too: 300 m around the target plus both margins is 420 m, or 210 by
    // 210 cells of 2 m.
    if (!valid) {
        xmin = orbit_target[0] - 150, xmax = orbit_target[0] + 150;
        ymin = orbit_target[1] - 150, ymax = orbit_target[1] + 150;
    }
    GroundBins b;
    b.x0 = xmin - kMargin, b.x_end = xmax + kMargin;
    b.y0 = ymin - kMargin, b.y_end = ymax + kMargin;
    const double width = b.x_end - b.x0, height = b.y_end - b.y0;
    if (!std::isfinite(width) || !std::isfinite(height)) {
        // An orbit target that is not a number: one unknown cell, which nothing falls into.
        b.x_end = b.x0, b.y_end = b.y0;
    } else {
        b.cell = 2.0;
        double w = width / b.cell, h = height / b.cell;
        // Each step divides the cell count by 2.25. A 3000 m square goes from 2 m to 3, 4.5 and
        // then 6.75 m cells, about 197,500 of them. The limit applies before rounding up, so nx ·
        // ny can end slightly above it.
        while (w * h > kMaxCells) {
            b.cell *= 1.5;
            w = width / b.cell, h = height / b.cell;
        }
        b.nx = std::max<std::uint64_t>(saturating_cast<std::uint64_t>(std::ceil(w)), 1);
        b.ny = std::max<std::uint64_t>(saturating_cast<std::uint64_t>(std::ceil(h)), 1);
    }
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity marks a free slot, which any finite height replaces.
    b.slots.assign(b.nx * b.ny, {inf, inf, inf, inf, inf, inf, inf, inf});
    b.counts.assign(b.nx * b.ny, 0);
    return b;
}

void bin_model_ground(GroundBins& b, double x, double y, double z) {
    // The negated test also drops NaN coordinates, and everything when the range is empty.
    if (!(x >= b.x0 && x < b.x_end && y >= b.y0 && y < b.y_end)) return;
    const auto i = saturating_cast<std::uint64_t>(std::floor((x - b.x0) / b.cell));
    const auto j = saturating_cast<std::uint64_t>(std::floor((y - b.y0) / b.cell));
    // The last partial cell's far edge can round to nx (1120 m over 2 m cells).
    if (i >= b.nx || j >= b.ny) return;
    const std::uint64_t k = i + b.nx * j;
    auto& slots = b.slots[k];
    std::size_t top = 0;
    for (std::size_t s = 1; s < slots.size(); ++s)
        if (slots[s] > slots[top]) top = s;
    const float zf = static_cast<float>(z);
    // Replacing the highest slot by a lower value keeps the eight lowest heights of the cell in no
    // particular order. A NaN height fails the comparison and is not stored, though it is counted.
    if (slots[top] > zf) slots[top] = zf;
    // The count stops at 65535; wrapping to 0 would make a dense cell look too sparse to use.
    if (b.counts[k] < 65535) ++b.counts[k];
}

float cell_ground_height(const std::array<float, 8>& slots, std::uint16_t count) {
    if (count < 4) return kNaN;
    std::array<float, 8> s = slots;
    std::sort(s.begin(), s.end(), [](float a, float b) {
        // IEEE total order for what the slots hold (NaN never enters them): plain less-than,
        // with any NaN placed last.
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    const auto finite = std::count_if(s.begin(), s.end(), [](float v) { return std::isfinite(v); });
    // Takes the second highest of the kept heights, so a few stray low points do not set the
    // ground: 1, 2, 3, 9 gives 3, and eight full slots give the seventh lowest. With no finite
    // slot, s[0] is infinite and is later handled as a gap.
    return finite >= 2 ? s[static_cast<std::size_t>(finite - 2)] : s[0];
}

ModelGroundGrid finish_model_ground(const GroundBins& b) {
    ModelGroundGrid g;
    g.x0 = b.x0, g.y0 = b.y0, g.cell = b.cell, g.nx = b.nx, g.ny = b.ny;
    g.heights.resize(b.nx * b.ny);
    for (std::size_t k = 0; k < g.heights.size(); ++k)
        g.heights[k] = cell_ground_height(b.slots[k], b.counts[k]);
    std::vector<float> copy;
    for (int pass = 0; pass < 3; ++pass) {
        // Reading from a snapshot makes each pass spread by one cell whatever the scan order, so
        // three passes reach at most three cells from known ground.
        copy = g.heights;
        for (std::uint64_t j = 0; j < g.ny; ++j)
            for (std::uint64_t i = 0; i < g.nx; ++i) {
                const std::uint64_t k = i + g.nx * j;
                if (std::isfinite(copy[k])) continue;
                float sum = 0;
                int n = 0;
                // The inside flag must be tested first: at a border the index passed in may wrap
                // around or belong to another row.
                auto take = [&](bool inside, std::uint64_t kk) {
                    if (inside && std::isfinite(copy[kk])) sum += copy[kk], ++n;
                };
                take(i + 1 < g.nx, k + 1);
                take(i > 0, k - 1);
                take(j + 1 < g.ny, k + g.nx);
                take(j > 0, k - g.nx);
                if (n > 0) g.heights[k] = sum / static_cast<float>(n);
            }
    }
    return g;
}

ModelGroundGrid build_model_ground(std::span<const std::array<double, 2>> path,
                                   const Vec3& orbit_target, const LoadedModel& model,
                                   const Mat3& m, const Vec3& t) {
    GroundBins bins = ground_bins_for(path, orbit_target);
    // With neither a mesh nor a cloud every cell stays unknown, and queries return their fallback.
    if (model.mesh) {
        for (const MeshVertex& v : model.mesh->vertices) {
            const Vec3 w = model_to_world(m, t, {v.px, v.py, v.pz});
            bin_model_ground(bins, w[0], w[1], w[2]);
        }
    } else if (model.cloud) {
        const SplatCloud& c = *model.cloud;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            // The top byte is alpha; splats at 99 of 255 or less, about 39 % opaque, are too faint
            // to count as ground.
            if ((c.colours[i] >> 24) <= 99) continue;
            const Vec3 w = model_to_world(m, t, c.positions[i]);
            bin_model_ground(bins, w[0], w[1], w[2]);
        }
    }
    return finish_model_ground(bins);
}

bool model_ground_due(bool ground_on, std::uint64_t grid_generation,
                      std::uint64_t georef_generation,
                      std::optional<std::chrono::steady_clock::time_point> change_time,
                      std::chrono::steady_clock::time_point now, bool has_model) {
    if (!ground_on || grid_generation == georef_generation || !has_model) return false;
    // Waits until the georeference has been still for 400 ms, so a drag does not rebuild at every
    // step: changes at 0 and 300 ms make it due at 700. Without a change time, as after a model
    // arrives, it is due at once.
    return !change_time || now - *change_time >= std::chrono::milliseconds(400);
}

double model_ground_height_at(const ModelGroundGrid* grid, bool ground_on, double x, double y,
                              double fallback) {
    if (!ground_on || !grid) return fallback;
    // Heights belong to cell centres, hence the half cell: with x0 = 0 and 2 m cells, x = 4 gives
    // 1.5, midway between the centres at 3 and 5.
    const double fx = (x - grid->x0) / grid->cell - 0.5;
    const double fy = (y - grid->y0) / grid->cell - 0.5;
    const double fi = std::floor(fx), fj = std::floor(fy);
    const double tx = fx - fi, ty = fy - fj;
    const auto i = saturating_cast<std::int64_t>(fi);
    const auto j = saturating_cast<std::int64_t>(fj);
    auto at = [&](std::int64_t a, std::int64_t b) -> double {
        // Negative indices are refused before the unsigned casts; a corner off the grid counts as
        // unknown.
        if (a < 0 || b < 0 || static_cast<std::uint64_t>(a) >= grid->nx ||
            static_cast<std::uint64_t>(b) >= grid->ny)
            return std::numeric_limits<double>::quiet_NaN();
        return grid
            ->heights[static_cast<std::uint64_t>(a) + grid->nx * static_cast<std::uint64_t>(b)];
    };
    const double h00 = at(i, j), h10 = at(i + 1, j), h01 = at(i, j + 1), h11 = at(i + 1, j + 1);
    double sum = 0;
    int m = 0;
    for (double h : {h00, h10, h01, h11})
        if (std::isfinite(h)) sum += h, ++m;
    if (m == 0) return fallback;
    // One unknown corner would turn the weighted sum into NaN, so the known ones are averaged
    // evenly: 10 and 12 give 11.
    if (m < 4) return sum / m;
    return (1 - ty) * ((1 - tx) * h00 + tx * h10) + ty * ((1 - tx) * h01 + tx * h11);
}
