// Reduction of long curves to what a plot of a given width can show: per bucket the exact first,
// lowest, highest and last sample (never point-sampled), cached in the curve; the min/max
// pyramid that makes a 10-million-sample view cheap; and the mappings from reduced points and
// compared-lap samples to plot coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "laps/compared_lap.hpp"
#include "session/data.hpp"

struct LapSlice;    // plot_curve.hpp
struct PlotCurve;   // plot_curve.hpp
struct PlotWindowBase;  // plot_window_base.hpp

// A point in plot units.
struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

// Smallest and largest finite value; (+inf, -inf) when there is none.
struct ValueExtent {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

// The points of one reduction: x = sample time + shift, y = value (a y of NaN marks a break),
// the sample each point was read from, and the extent of the finite values looked at.
struct ReducedPoints {
    std::vector<PlotPoint> points;
    std::vector<std::size_t> index;  // one per point
    ValueExtent extent;
};

// The one entry of a curve's reduction cache and the key it was built for (exact comparison).
struct ReductionCache {
    double t0 = 0.0;  // visible range, session seconds, before the shift is taken off
    double t1 = 0.0;
    std::uint64_t width = 0;           // requested bucket count, before clamping
    double shift = 0.0;                // the curve's shift_x
    std::uint64_t count = 0;           // number of values the curve read
    std::uint64_t values_version = 0;  // the curve's values counter
    std::uint64_t serial = 0;          // which build this is (reductions_made() after it)
    ReducedPoints reduced;
};

// How many reductions the caches have built since the start (all threads): a frame that leaves
// it unchanged reduced nothing.
std::uint64_t reductions_made();
// Takes one build number (the new value of reductions_made()).
std::uint64_t next_reduction_serial();

// Per-block minimum and maximum (with their first indexes) of a value list, over blocks of 32
// samples and every power of two of them. A range query scans at most two partial blocks and
// reads O(log n) nodes. Non-finite values are left out of the extremes and flagged.
class MinMaxPyramid {
  public:
    static constexpr std::size_t kLeaf = 32;

    // The extremes of a range: lo / hi index the smallest / largest finite value, the first
    // occurrence winning ties; `any_finite` false when the range has no finite value (lo and hi
    // are then meaningless); `broken` when the range holds a non-finite value.
    struct Extremes {
        std::size_t lo = 0;
        std::size_t hi = 0;
        double lo_value = std::numeric_limits<double>::infinity();
        double hi_value = -std::numeric_limits<double>::infinity();
        bool any_finite = false;
        bool broken = false;
    };

    // Builds the pyramid of `values` (one pass over the values, then over the nodes). Lists of
    // 2^31 values or more get no pyramid (empty(): callers scan).
    void build(std::span<const double> values);
    void clear();
    // The value count it was built for (0 when empty).
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    // Extremes over [a, b) of the same `values` it was built from; a < b <= size().
    Extremes query(std::span<const double> values, std::size_t a, std::size_t b) const;
    // Asks the memory for what a query with a range edge at `index` will read (the values around
    // it and one node per level), so that a walk over many ranges does not wait on each edge.
    void prefetch_edge(std::span<const double> values, std::size_t index) const;
    // Extremes over [a, b) by a plain scan.
    static Extremes scan(std::span<const double> values, std::size_t a, std::size_t b);

  private:
    // 24 bytes: the extremes' values and indexes; a node without finite value holds
    // lo = +inf; the top bit of `ihi` flags a non-finite value in the block.
    struct Node {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        std::uint32_t ilo = 0;
        std::uint32_t ihi = 0;
    };
    static constexpr std::uint32_t kBrokenBit = 0x80000000u;
    static Node make_node(const Extremes& e);
    static void take(Extremes& acc, const Node& node);
    std::vector<std::vector<Node>> levels_;
    std::size_t n_ = 0;
};

// The bucket count used for a requested width: the width kept within 16..8192.
std::size_t reduction_buckets(std::uint64_t width);

// Reduces the samples of (times, values) visible in [t0, t1] once `shift` is added to the times:
// n = the shorter length; the index range runs from one sample before the visible ones to one
// after (a curve with samples always gives a point). At most 4 x buckets samples give every
// sample as a point; more are walked in buckets of equal time, each giving its first, lowest,
// highest and last sample (distinct indexes once, in index order), then a NaN point at the
// bucket's last time when the bucket holds a non-finite value. With a pyramid built for
// `values` the bucket extremes are read from it, else scanned; both give the same points.
ReducedPoints reduce_samples(std::span<const double> times, std::span<const double> values,
                             double shift, std::uint64_t width, double t0, double t1,
                             const MinMaxPyramid* pyramid);
// The same into `out` (its storage reused).
void reduce_samples_into(std::span<const double> times, std::span<const double> values,
                         double shift, std::uint64_t width, double t0, double t1,
                         const MinMaxPyramid* pyramid, ReducedPoints& out);

// The cache entry of a curve for that range, rebuilt first when its key (t0, t1, width, the
// curve's shift_x, its value count and values counter) differs. The curve's pyramid is built on
// the first reduction that walks buckets. The entry stays valid until the next call on the curve
// or the next refresh of its values.
const ReducedPoints& visible_points(PlotCurve& curve, const SessionData& session,
                                    std::uint64_t width, double t0, double t1);

// The window's visible range in session seconds: x_range_time on an axis in metres, else
// x_range.
std::pair<double, double> visible_time_range(const PlotWindowBase& window);

// The reduction of a compared lap's slice (its `times` and `values`, as lap_slice_series gives
// them) over the lap times [u0, u1], x = time - lap_start; cached in the slice until the range,
// the width, the lap start or the slice change. The slice's pyramid is built on the first walk.
const ReducedPoints& lap_visible_points(LapSlice& slice, std::span<const double> times,
                                        std::span<const double> values, double lap_start,
                                        std::uint64_t width, double u0, double u1);

// The x of each point through the table (times to x), into `out`: the same values as
// interp_linear gives, found by a walk from the previous point while the points ascend.
void map_through_table(std::span<const PlotPoint> points, const DistanceTable& table,
                       std::vector<double>& out);

// The same for points reduced from `times`, the very time base the table was copied from (its
// rows index for index), with no shift: each point's x read at its sample's row, the rows where
// the look-up would not give that row's value (a repeated time, a missing next value) looked up.
void map_through_table_rows(const ReducedPoints& reduced, std::span<const double> times,
                            const DistanceTable& table, std::vector<double>& out);

// True when some curve that is not hidden has no cache entry or one whose key differs from the
// window's visible range in session seconds, plot width and the curve's state.
bool window_points_out_of_date(const PlotWindowBase& window, const SessionData& session);

// visible_points for every curve of `curves` that is not hidden, with the window's visible range
// in session seconds and its plot width; hidden curves keep their entries.
void refill_window_points(PlotWindowBase& window, const SessionData& session);

// The bands of a lanes layout: one (lo, hi) pair per lane, in plot units.
using LaneBands = std::span<const std::pair<double, double>>;

// Plot coordinates of reduced points: x through the distance table when one is given, y into
// band `lane` of `lanes` (when given) from the curve's range `y_range`.
std::vector<PlotPoint> points_to_plot(std::span<const PlotPoint> points,
                                      const std::optional<DistanceTable>& distance_table,
                                      std::optional<LaneBands> lanes, std::size_t lane,
                                      std::pair<double, double> y_range);

// Plot coordinates of the samples first..last-1 of a compared lap: x = time - lap start + the
// lap's offset, or the distance table at time - lap start (no offset); y = value - datum, then
// the lane mapping as points_to_plot.
std::vector<PlotPoint> lap_points_to_plot(std::span<const double> times,
                                          std::span<const double> values, std::size_t first,
                                          std::size_t last, const ComparedLap& lap,
                                          const std::optional<DistanceTable>& distance_table,
                                          double datum, std::optional<LaneBands> lanes,
                                          std::size_t lane, std::pair<double, double> y_range);
