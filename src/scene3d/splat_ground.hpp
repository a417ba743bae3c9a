// The ground of an imported model: a height grid in the world frame built from the lowest
// points of the model in each cell, small holes filled from the neighbours, sampled bilinearly.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene3d/splat_georef.hpp"

struct ModelGroundGrid {
    std::vector<float> heights;  // nx × ny, cell (i, j) at i + nx·j, NaN where unknown
    double x0 = 0, y0 = 0;       // world east and north of the lower-left corner
    double cell = 2;             // metres
    std::uint64_t nx = 1, ny = 1;
};

// Build-time bins: 8 lowest heights and a saturating sample count per cell, over the widened
// area [x0, x_end) × [y0, y_end).
struct GroundBins {
    std::vector<std::array<float, 8>> slots;
    std::vector<std::uint16_t> counts;
    double x0 = 0, y0 = 0, x_end = 0, y_end = 0, cell = 2;
    std::uint64_t nx = 1, ny = 1;
};

// The grid layout for a path (east, north points; NaN ignored), or the orbit target ± 150 m
// when the path gives no rectangle, widened by 60 m; cells of 2 m grown by 1.5× until at most
// 400000 cells. Slots start at +∞ and counts at 0.
GroundBins ground_bins_for(std::span<const std::array<double, 2>> path, const Vec3& orbit_target);
// Adds one world point: the cell keeps its 8 lowest heights; points outside are ignored.
void bin_model_ground(GroundBins& bins, double x, double y, double z);
// One cell's height: NaN below 4 samples, else the second highest of the finite kept heights
// (the only one when there is one).
float cell_ground_height(const std::array<float, 8>& slots, std::uint16_t count);
// Cell heights and three hole-filling passes.
ModelGroundGrid finish_model_ground(const GroundBins& bins);

// Builds the grid from a model placed with (m, t): every mesh vertex, or every splat of the
// cloud whose opacity byte is above 99.
ModelGroundGrid build_model_ground(std::span<const std::array<double, 2>> path,
                                   const Vec3& orbit_target, const LoadedModel& model,
                                   const Mat3& m, const Vec3& t);

// Whether the view builds the grid this frame: switch on, grid built for another generation,
// no change within the last 0.4 s, and a model loaded.
bool model_ground_due(bool ground_on, std::uint64_t grid_generation,
                      std::uint64_t georef_generation,
                      std::optional<std::chrono::steady_clock::time_point> change_time,
                      std::chrono::steady_clock::time_point now, bool has_model);

// The ground height at a world position, or `fallback` when the switch is off, there is no
// grid, or nothing is known around the position.
double model_ground_height_at(const ModelGroundGrid* grid, bool ground_on, double x, double y,
                              double fallback);
