// Laps of a recording: lap computation, sector times and the cut session.
#include "laps/laps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "session/dsp.hpp"
#include "session/session.hpp"

// --- Lap list ---------------------------------------------------------------------------------

std::vector<Lap> laps_from_cuts(std::span<const double> boundaries) {
    std::vector<Lap> laps;
    if (boundaries.size() < 2) return laps;
    laps.reserve(boundaries.size() - 1);
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        laps.push_back(Lap{i, boundaries[i - 1], boundaries[i], false});
    }
    return laps;
}

std::string lap_label(const Lap& lap, std::size_t lap_count) {
    if (lap.standing_start) return "0";
    if (lap.number <= 1) return "OUT";
    if (lap.number >= lap_count) return "IN";
    return std::to_string(lap.number - 1);
}

bool is_full_lap(const Lap& lap, std::size_t lap_count) {
    return lap.number >= 2 && lap.number < lap_count;
}

bool is_timed_lap(const Lap& lap, std::size_t lap_count) {
    return lap.standing_start || is_full_lap(lap, lap_count);
}

std::optional<std::size_t> fastest_timed_lap(std::span<const Lap> laps, std::size_t lap_count,
                                             std::optional<std::size_t> skip) {
    std::optional<std::size_t> best;
    double best_time = 0.0;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (i == skip || !is_timed_lap(laps[i], lap_count)) continue;
        const double d = laps[i].end - laps[i].start;
        if (!std::isfinite(d) || !(d > 0.0)) continue;
        if (!best || d < best_time) {
            best = i;
            best_time = d;
        }
    }
    return best;
}

// --- Lap computation --------------------------------------------------------------------------

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where a channel's displayed values cross the trigger threshold, on its time base, after the
// channel's own filter.
void append_trigger_cuts(const SessionData& session, const TriggerConfig& trigger,
                         std::vector<double>& cuts) {
    const auto index = channel_index_exact(session, trigger.channel);
    if (!index) return;
    const Channel& ch = session.channels[*index];
    const std::span<const double> t = channel_time(session, ch);
    // The stored values serve as they are unless a calibration or a filter changes them.
    std::span<const double> v = ch.values;
    std::vector<double> changed;
    if (ch.cal || !ch.filter.is_none()) {
        changed = displayed_values(ch);
        if (!ch.filter.is_none()) changed = apply_filter(ch.filter, t, changed);
        v = changed;
    }

    const double g = trigger.threshold;
    const bool rising = trigger.edge != Edge::Falling;
    const bool falling = trigger.edge != Edge::Rising;
    const std::size_t n = std::min(v.size(), t.size());
    for (std::size_t i = 1; i < n; ++i) {
        const double p = v[i - 1];
        const double q = v[i];
        if (!std::isfinite(p) || !std::isfinite(q) || p == q) continue;
        const bool crossed = (rising && p < g && q >= g) || (falling && p > g && q <= g);
        if (!crossed) continue;
        const double f = std::clamp((g - p) / (q - p), 0.0, 1.0);
        cuts.push_back(t[i - 1] + f * (t[i] - t[i - 1]));
    }
}

// Speeds between consecutive track points (km/h, great circle), smoothed by a centred mean over
// three samples (two at the ends).
std::vector<double> track_speeds(const TimedTrack& track) {
    const std::size_t n = track.points.size();
    constexpr double kRad = std::numbers::pi / 180.0;
    std::vector<double> raw(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        const double dt = track.times[i] - track.times[i - 1];
        if (!(dt > 1e-9)) continue;
        const double phi0 = track.points[i - 1][0] * kRad;
        const double phi1 = track.points[i][0] * kRad;
        const double sp = std::sin((phi1 - phi0) / 2.0);
        const double sl = std::sin((track.points[i][1] - track.points[i - 1][1]) * kRad / 2.0);
        const double a = sp * sp + std::cos(phi0) * std::cos(phi1) * sl * sl;
        raw[i] = 12742.0 * std::asin(std::sqrt(a)) / dt * 3600.0;
    }
    std::vector<double> smooth(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i == 0 ? 0 : i - 1;
        const std::size_t hi = std::min(i + 1, n - 1);
        double sum = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) sum += raw[j];
        smooth[i] = sum / static_cast<double>(hi - lo + 1);
    }
    return smooth;
}

// Moves the first lap's start to the moment the speed last rose through `stop_kmh` before the
// lap's end, when it then reached `go_kmh` inside the lap.
void move_to_standing_start(std::span<const double> time, std::span<const double> speed,
                            const Lap0Config& lap0, Lap& first) {
    const std::size_t n = std::min(time.size(), speed.size());
    if (n < 2) return;
    const double e = first.end;
    const double stop = lap0.stop_kmh;

    std::optional<std::size_t> last_stop;
    for (std::size_t i = 0; i < n; ++i) {
        if (time[i] < e && std::isfinite(speed[i]) && speed[i] <= stop) last_stop = i;
    }
    if (!last_stop) return;
    const std::size_t k = *last_stop;
    bool left = false;
    for (std::size_t j = k + 1; j < n && !left; ++j) {
        left = time[j] < e && std::isfinite(speed[j]) && speed[j] >= lap0.go_kmh;
    }
    if (!left) return;  // also guarantees k + 1 < n

    double t = time[k];
    if (std::isfinite(speed[k + 1]) && speed[k + 1] > speed[k]) {
        const double f = std::clamp((stop - speed[k]) / (speed[k + 1] - speed[k]), 0.0, 1.0);
        t = time[k] + f * (time[k + 1] - time[k]);
    }
    if (t < e && t > first.start) {
        first.start = t;
        first.standing_start = true;
    }
}

// A channel's displayed values on a target time base: borrowed from the channel when it shares
// that base and has no calibration, else computed.
class ValuesOnBase {
  public:
    ValuesOnBase(const SessionData& session, std::size_t index, std::span<const double> base) {
        const Channel& ch = session.channels[index];
        const std::span<const double> own = channel_time(session, ch);
        if (!ch.cal && own.data() == base.data() && own.size() == base.size()) {
            view_ =
                std::span<const double>(ch.values).first(std::min(ch.values.size(), base.size()));
        } else {
            owned_ = channel_values_on_base(session, index, base);
            view_ = owned_;
        }
    }
    ValuesOnBase(const ValuesOnBase&) = delete;
    ValuesOnBase& operator=(const ValuesOnBase&) = delete;
    std::span<const double> values() const { return view_; }

  private:
    std::vector<double> owned_;
    std::span<const double> view_;
};

// Calls visit(time, point) for each kept sample of the GPS track, in sample order (see
// extract_gps_track); visits nothing when either channel is missing.
template <class Visit>
void visit_gps_track(const SessionData& session, std::string_view lat_name,
                     std::string_view lon_name, Visit&& visit) {
    const auto lat_index = channel_index_exact(session, lat_name);
    const auto lon_index = channel_index_exact(session, lon_name);
    if (!lat_index || !lon_index) return;

    // Values that share the latitude's time base are taken sample for sample; others are
    // resampled at its times.
    const std::span<const double> base = channel_time(session, session.channels[*lat_index]);
    const ValuesOnBase lat_values(session, *lat_index, base);
    const ValuesOnBase lon_values(session, *lon_index, base);
    const std::span<const double> lats = lat_values.values();
    const std::span<const double> lons = lon_values.values();
    std::optional<ValuesOnBase> valid_values;
    if (const auto valid_index = channel_index_exact(session, "gps_valid")) {
        valid_values.emplace(session, *valid_index, base);
    }
    const std::span<const double> valid =
        valid_values ? valid_values->values() : std::span<const double>();

    const std::size_t n = std::min({lats.size(), base.size(), lons.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const double la = lats[i];
        const double lo = lons[i];
        if (!std::isfinite(la) || !std::isfinite(lo)) continue;
        if (std::abs(la) > 90.0 || std::abs(lo) > 180.0) continue;
        if (la == 0.0 && lo == 0.0) continue;
        if (valid_values && !(i < valid.size() && valid[i] >= 0.5)) continue;
        visit(base[i], GeoPoint{la, lo});
    }
}

// Finds the crossings of one gate along a track fed one sample at a time, in a local plane in
// metres around the gate's midpoint.
class GateCrossing {
  public:
    GateCrossing(const GeoPoint& a, const GeoPoint& b)
        : lat_c_((a[0] + b[0]) / 2.0),
          lon_c_((a[1] + b[1]) / 2.0),
          kx_(111320.0 * std::cos(lat_c_ * std::numbers::pi / 180.0)),
          a_(plane(a)) {
        const P pb = plane(b);
        d_ = P{pb.x - a_.x, pb.y - a_.y};
    }

    // The next track sample; appends the time where the segment from the previous sample meets
    // the gate, both ends of the segment and of the gate included.
    void next(double t, const GeoPoint& point, std::vector<double>& crossings) {
        const P q = plane(point);
        if (started_) {
            const P e{q.x - prev_.x, q.y - prev_.y};
            const P w{a_.x - prev_.x, a_.y - prev_.y};
            const double den = cross(d_, e);
            if (std::abs(den) > 1e-12) {
                const double s = cross(d_, w) / den;
                const double u = cross(e, w) / den;
                if (s >= 0.0 && s <= 1.0 && u >= 0.0 && u <= 1.0) {
                    crossings.push_back(prev_t_ + s * (t - prev_t_));
                }
            }
        }
        started_ = true;
        prev_ = q;
        prev_t_ = t;
    }

  private:
    struct P {
        double x, y;
    };
    static double cross(P u, P v) { return u.x * v.y - u.y * v.x; }
    P plane(const GeoPoint& g) const {
        return P{(g[0] - lat_c_) * 110574.0, (g[1] - lon_c_) * kx_};
    }

    double lat_c_, lon_c_, kx_;
    P a_, d_{};
    P prev_{};
    double prev_t_ = 0.0;
    bool started_ = false;
};

// Lap 0 on the recorded GPS speed when it pairs one to one with its time base, else on the
// speed derived from the track (at least two points).
void apply_standing_start(const SessionData& session, const Lap0Config& lap0,
                          std::string_view lat_name, std::string_view lon_name, Lap& first) {
    if (const auto index = find_channel(session, "gps_speed_kmh")) {
        const Channel& ch = session.channels[*index];
        const std::span<const double> t = channel_time(session, ch);
        if (t.size() > 1 && t.size() == ch.values.size()) {
            if (!ch.cal) return move_to_standing_start(t, ch.values, lap0, first);
            return move_to_standing_start(t, displayed_values(ch), lap0, first);
        }
    }
    const TimedTrack track = extract_gps_track(session, lat_name, lon_name);
    if (track.points.size() < 2) return;
    move_to_standing_start(track.times, track_speeds(track), lap0, first);
}

}  // namespace

TimedTrack extract_gps_track(const SessionData& session, std::string_view lat_name,
                             std::string_view lon_name) {
    TimedTrack track;
    extract_gps_track_into(track, session, lat_name, lon_name);
    return track;
}

void extract_gps_track_into(TimedTrack& track, const SessionData& session,
                            std::string_view lat_name, std::string_view lon_name) {
    track.times.clear();
    track.points.clear();
    if (const auto lat = channel_index_exact(session, lat_name)) {
        const std::size_t n = channel_time(session, session.channels[*lat]).size();
        track.times.reserve(n);
        track.points.reserve(n);
    }
    visit_gps_track(session, lat_name, lon_name, [&](double t, const GeoPoint& p) {
        track.times.push_back(t);
        track.points.push_back(p);
    });
}

std::vector<double> detect_gate_crossings(std::span<const double> times,
                                          std::span<const GeoPoint> points,
                                          const GateConfig& gate) {
    std::vector<double> out;
    append_gate_crossings(out, times, points, gate);
    return out;
}

void append_gate_crossings(std::vector<double>& out, std::span<const double> times,
                           std::span<const GeoPoint> points, const GateConfig& gate) {
    if (times.size() < 2 || times.size() != points.size()) return;
    GateCrossing crossing(gate.a, gate.b);
    for (std::size_t i = 0; i < times.size(); ++i) crossing.next(times[i], points[i], out);
}

std::vector<Lap> compute_laps(const SessionData& session, const LapConfig& settings,
                              std::string_view lat_name, std::string_view lon_name) {
    const std::span<const double> time = session.time;
    if (time.empty()) return {};
    const double t0 = time.front();
    const double t_end = time.back();
    if (!(t_end > t0)) return {};

    std::vector<double> cuts(settings.manual.begin(), settings.manual.end());
    if (settings.trigger) append_trigger_cuts(session, *settings.trigger, cuts);
    if (settings.gate) {
        // The crossings of the track, found while it is read (the track itself is not kept).
        GateCrossing crossing(settings.gate->a, settings.gate->b);
        visit_gps_track(session, lat_name, lon_name,
                        [&](double t, const GeoPoint& p) { crossing.next(t, p, cuts); });
    }

    // NaN fails both comparisons, so it goes with the cuts outside the recording.
    std::erase_if(cuts, [&](double c) { return !(c > t0 && c < t_end); });
    std::sort(cuts.begin(), cuts.end());

    const double spacing = std::isnan(settings.min_lap_s) ? 0.2 : std::max(settings.min_lap_s, 0.2);
    std::vector<double> bounds{t0};
    for (const double c : cuts) {
        if (c - bounds.back() >= spacing) bounds.push_back(c);
    }
    if (bounds.size() == 1) return {};
    bounds.push_back(t_end);

    std::vector<Lap> laps = laps_from_cuts(bounds);
    if (settings.lap0) apply_standing_start(session, *settings.lap0, lat_name, lon_name, laps[0]);
    return laps;
}

// --- Sector times -----------------------------------------------------------------------------

std::vector<double> successive_differences(std::span<const double> times) {
    std::vector<double> out;
    if (times.size() < 2) return out;
    out.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
    return out;
}

namespace {

// The first crossing strictly inside the lap.
std::optional<double> crossing_inside(const Lap& lap, std::span<const double> line) {
    const auto at = std::find_if(line.begin(), line.end(),
                                 [&](double t) { return t > lap.start && t < lap.end; });
    if (at == line.end()) return std::nullopt;
    return *at;
}

// The lines that get a column, in the order the laps meet them: each line's share of the lap
// where it is first met, on the full laps first, then on any lap; lines never met are left out.
std::vector<std::size_t> sector_line_order(std::span<const Lap> laps,
                                           std::span<const std::vector<double>> crossings) {
    std::vector<std::pair<double, std::size_t>> keyed;
    for (std::size_t k = 0; k < crossings.size(); ++k) {
        std::optional<double> share;
        for (const bool full_only : {true, false}) {
            for (const Lap& lap : laps) {
                if (full_only && !is_full_lap(lap, laps.size())) continue;
                if (const auto t = crossing_inside(lap, crossings[k])) {
                    share = (*t - lap.start) / (lap.end - lap.start);
                    break;
                }
            }
            if (share) break;
        }
        if (share) keyed.emplace_back(*share, k);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const auto& [share, k] : keyed) order.push_back(k);
    return order;
}

}  // namespace

std::vector<std::vector<double>> lap_sector_durations(
    std::span<const Lap> laps, std::span<const std::vector<double>> crossings) {
    const std::vector<std::size_t> order = sector_line_order(laps, crossings);
    std::vector<std::vector<double>> out;
    out.reserve(laps.size());
    std::vector<std::optional<double>> marks;
    for (const Lap& lap : laps) {
        if (order.empty()) {
            out.push_back({lap.end - lap.start});
            continue;
        }
        marks.assign(1, lap.start);
        for (const std::size_t k : order) marks.push_back(crossing_inside(lap, crossings[k]));
        marks.emplace_back(lap.end);
        std::vector<double> sectors;
        sectors.reserve(marks.size() - 1);
        for (std::size_t j = 0; j + 1 < marks.size(); ++j) {
            const bool known = marks[j] && marks[j + 1] && *marks[j + 1] > *marks[j];
            sectors.push_back(known ? *marks[j + 1] - *marks[j] : kNaN);
        }
        out.push_back(std::move(sectors));
    }
    return out;
}

void sector_spans(const Lap& lap, std::span<const double> durations,
                  std::vector<std::optional<std::pair<double, double>>>& out) {
    out.assign(durations.size(), std::nullopt);
    // Forward from the start while every duration is known, then back from the end likewise.
    double at = lap.start;
    std::size_t k = 0;
    for (; k < durations.size() && std::isfinite(durations[k]); ++k) {
        out[k] = std::pair{at, at + durations[k]};
        at += durations[k];
    }
    at = lap.end;
    for (std::size_t j = durations.size(); j > k && std::isfinite(durations[j - 1]); --j) {
        out[j - 1] = std::pair{at - durations[j - 1], at};
        at -= durations[j - 1];
    }
}

std::vector<std::vector<double>> compute_sector_times(const SessionData& session,
                                                      std::span<const Lap> laps,
                                                      std::span<const Seg> split_lines,
                                                      std::string_view lat_name,
                                                      std::string_view lon_name) {
    std::vector<std::vector<double>> crossings;
    if (!laps.empty() && !split_lines.empty()) {
        // Every line's crossings in one reading of the track.
        std::vector<GateCrossing> lines;
        lines.reserve(split_lines.size());
        for (const Seg& line : split_lines) lines.emplace_back(line.a, line.b);
        crossings.resize(split_lines.size());
        visit_gps_track(session, lat_name, lon_name, [&](double t, const GeoPoint& p) {
            for (std::size_t k = 0; k < lines.size(); ++k) lines[k].next(t, p, crossings[k]);
        });
    }
    // Without split lines there are no marks inside the laps: one sector per lap.
    return lap_sector_durations(laps, crossings);
}

// --- Cut session ------------------------------------------------------------------------------

std::pair<std::size_t, std::size_t> samples_between(std::span<const double> t, double lo,
                                                    double hi) {
    if (!(lo <= hi)) return {0, 0};
    const auto first = std::lower_bound(t.begin(), t.end(), lo);
    const auto last = std::upper_bound(first, t.end(), hi);
    return {static_cast<std::size_t>(first - t.begin()),
            static_cast<std::size_t>(last - t.begin())};
}

namespace {

// A time base cut to the segments: the new times, and for each the index of the sample it came
// from.
struct CutBase {
    TimeBase times;
    std::vector<std::size_t> source;
};

CutBase cut_time_base(std::span<const double> t, std::span<const CutSegment> segments) {
    std::size_t count = 0;
    for (const CutSegment& seg : segments) {
        const auto [first, last] = samples_between(t, seg.source_start, seg.source_end);
        count += last - first;
    }
    std::vector<double> times;
    CutBase out;
    times.reserve(count);
    out.source.reserve(count);
    for (const CutSegment& seg : segments) {
        const auto [first, last] = samples_between(t, seg.source_start, seg.source_end);
        for (std::size_t i = first; i < last; ++i) {
            times.push_back(seg.new_start + (t[i] - seg.source_start));
            out.source.push_back(i);
        }
    }
    out.times = std::move(times);
    return out;
}

}  // namespace

CutSession extract_laps(const SessionData& session, std::span<const Lap> laps) {
    CutSession out;
    std::vector<Lap> sorted(laps.begin(), laps.end());
    // A NaN start sorts after every number, so the order stays a strict weak ordering.
    auto key = [](const Lap& l) {
        return std::isnan(l.start) ? std::numeric_limits<double>::infinity() : l.start;
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Lap& x, const Lap& y) { return key(x) < key(y); });

    double offset = 0.0;
    out.segments.reserve(sorted.size());
    out.laps.reserve(sorted.size());
    for (const Lap& lap : sorted) {
        double length = lap.end - lap.start;
        if (!(length > 0.0)) length = 0.0;
        out.segments.push_back(CutSegment{lap.start, lap.end, offset});
        out.laps.push_back(Lap{lap.number, offset, offset + length, false});
        offset += length;
    }
    out.duration = offset;

    // Each distinct time base is cut once, so channels that shared a base still share its cut.
    std::unordered_map<const void*, CutBase> cuts;
    auto cut_of = [&](const TimeBase& t) -> const CutBase& {
        auto [it, fresh] = cuts.try_emplace(t.buffer_id());
        if (fresh) it->second = cut_time_base(t, out.segments);
        return it->second;
    };
    const CutBase& common = cut_of(session.time);

    SessionData& cut = out.session;
    cut.source = session.source;
    cut.channels.reserve(session.channels.size());
    for (const Channel& ch : session.channels) {
        Channel c;
        c.filter = ch.filter;
        c.name = ch.name;
        c.cal = ch.cal;
        c.formula = ch.formula;
        c.labels = ch.labels;
        c.computed = ch.computed;
        c.own_unit = ch.own_unit;
        const CutBase& base = ch.time ? cut_of(*ch.time) : common;
        if (ch.time) c.time = base.times;
        c.values.reserve(base.source.size());
        for (const std::size_t i : base.source) {
            c.values.push_back(i < ch.values.size() ? ch.values[i] : kNaN);
        }
        cut.channels.push_back(std::move(c));
    }
    cut.time = common.times.size() < 2
                   ? TimeBase({0.0, std::max(out.duration, std::numeric_limits<double>::epsilon())})
                   : common.times;
    return out;
}

double cut_to_raw_time(std::span<const CutSegment> segments, double t) {
    if (segments.empty()) return t;
    for (const CutSegment& k : segments) {
        const double end = k.new_start + (k.source_end - k.source_start);
        if (t >= k.new_start && t <= end) return k.source_start + (t - k.new_start);
    }
    return t <= 0.0 ? segments.front().source_start : segments.back().source_end;
}
