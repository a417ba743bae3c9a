// The lap count and lap statistics of a plot window's curves.
#include "plots/plot_window_base.hpp"

#include <algorithm>
#include <bit>

#include "laps/lap_stats_source.hpp"

std::size_t window_lap_count(const PlotWindowBase& window) {
    return std::max<std::size_t>(window.lap_count, window.laps.size());
}

// ---- lap statistics of a window's curves ----

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

void mix(std::uint64_t& h, std::uint64_t w) { h = (h ^ w) * kFnvPrime; }
void mix(std::uint64_t& h, double d) { mix(h, std::bit_cast<std::uint64_t>(d)); }

// The key of a curve's inputs: its channel index, the bits of its value range, its value count
// and values counter, and where its values and times are.
std::uint64_t curve_key(const PlotCurve& c, const SessionData& session) {
    std::uint64_t h = kFnvOffset;
    const std::span<const double> values = curve_values(c, session);
    const std::span<const double> times = curve_time(c, session);
    mix(h, static_cast<std::uint64_t>(c.channel));
    mix(h, c.value_range.first);
    mix(h, c.value_range.second);
    mix(h, static_cast<std::uint64_t>(values.size()));
    mix(h, c.values_version);
    mix(h, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(values.data())));
    mix(h, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(times.data())));
    mix(h, static_cast<std::uint64_t>(times.size()));
    return h;
}

// The window's Y curves, in curve order.
class WindowLapStatsCurves final : public LapStatsSource {
  public:
    WindowLapStatsCurves(const PlotWindowBase& window, const SessionData& session)
        : window_(window), session_(session) {}
    std::size_t curve_count() const override { return window_.curves.size(); }
    LapStatsCurve curve(std::size_t index) const override {
        const PlotCurve& c = window_.curves[index];
        return {curve_key(c, session_), curve_time(c, session_), curve_values(c, session_)};
    }

  private:
    const PlotWindowBase& window_;
    const SessionData& session_;
};

}  // namespace

std::uint64_t lap_stats_fingerprint(const PlotWindowBase& window, const SessionData& session,
                                    std::span<const Lap> laps) {
    return lap_stats_fingerprint(WindowLapStatsCurves(window, session), laps);
}

const LapStatsTable& lap_stats_cache(PlotWindowBase& window, const SessionData& session,
                                     std::span<const Lap> laps) {
    return lap_stats_cache(window.lap_stats, WindowLapStatsCurves(window, session), laps);
}
