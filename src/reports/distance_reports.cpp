// Report laps, their paths, the segments of the reference lap and the rows of the delta and
// corner reports.
#include "reports/distance_reports.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "laps/dist.hpp"
#include "session/session.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "Lap N" ("Lap 0" for a standing start) into `out`, keeping its buffer.
void lap_label(std::string& out, const Lap& lap) {
    out.assign("Lap ");
    char digits[24];
    const std::uint64_t n = lap.standing_start ? 0 : lap.number;
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, r.ptr);
}

void set_lap(ReportLap& r, const SessionData& session, double start, double end,
             const ReportColour& colour) {
    r.name.assign(session.source);
    r.start = start;
    r.end = end;
    r.colour = colour;
}

std::string corner_label(const Corner& c) { return rfmt("T{} {}", c.number, c.left ? "G" : "D"); }

}  // namespace

void report_laps_into(std::vector<ReportLap>& out, std::span<const Lap> laps, std::size_t lap_count,
                      const SessionData& session, std::span<const ComparedLap> compared,
                      bool add_best, double cursor_time, const ReportLapColours& colours) {
    std::size_t n = 0;
    auto next = [&]() -> ReportLap& {
        if (out.size() <= n) out.emplace_back();
        return out[n++];
    };
    if (!compared.empty()) {
        for (const ComparedLap& c : compared) {
            ReportLap& r = next();
            r.name.assign(c.session ? c.session->source : std::string_view{});
            r.label.assign(c.label);
            r.start = c.start;
            r.end = c.end;
            r.colour = c.color;
        }
    } else if (!laps.empty()) {
        std::size_t current = 0;
        for (std::size_t i = 0; i < laps.size(); ++i) {
            if (laps[i].start <= cursor_time && cursor_time <= laps[i].end) {
                current = i;
                break;
            }
        }
        ReportLap& cur = next();
        set_lap(cur, session, laps[current].start, laps[current].end, colours.accent);
        lap_label(cur.label, laps[current]);
        if (add_best) {
            const std::optional<std::size_t> best = fastest_timed_lap(laps, lap_count, current);
            if (best) {
                ReportLap& b = next();
                set_lap(b, session, laps[*best].start, laps[*best].end, colours.secondary);
                lap_label(b.label, laps[*best]);
                b.label.append(" (");
                b.label.append(tr("meilleur", "best"));
                b.label.push_back(')');
            }
        }
    } else if (!session.time.empty() && session.time[0] < session.time[session.time.size() - 1]) {
        ReportLap& r = next();
        set_lap(r, session, session.time[0], session.time[session.time.size() - 1], colours.accent);
        r.label.assign(tr("Fichier", "File"));
    }
    out.resize(n);
}

std::vector<ReportLap> report_laps(std::span<const Lap> laps, std::size_t lap_count,
                                   const SessionData& session,
                                   std::span<const ComparedLap> compared, bool add_best,
                                   double cursor_time, const ReportLapColours& colours) {
    std::vector<ReportLap> out;
    report_laps_into(out, laps, lap_count, session, compared, add_best, cursor_time, colours);
    return out;
}

const SessionData& report_lap_session(std::size_t i, std::span<const ComparedLap> compared,
                                      const SessionData& session) {
    if (i < compared.size() && compared[i].session) return *compared[i].session;
    return session;
}

std::vector<std::optional<LapPath>> report_lap_paths(std::span<const ReportLap> laps,
                                                     std::span<const ComparedLap> compared,
                                                     const SessionData& session) {
    std::vector<std::optional<LapPath>> out;
    out.reserve(laps.size());
    const auto main_source = resolve_position_source(session);
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const SessionData& s = report_lap_session(i, compared, session);
        const auto source = &s == &session ? main_source : resolve_position_source(s);
        out.push_back(lap_path_metres(s, source.first, source.second, laps[i].start, laps[i].end));
    }
    return out;
}

std::vector<double> split_distances(const SessionData& session, const LapPath& path,
                                    std::span<const Seg> lines, std::string_view lat,
                                    std::string_view lon, double start, double end) {
    if (lines.empty()) return {};
    const TimedTrack track = extract_gps_track(session, lat, lon);
    std::vector<double> out = split_line_distances(track, lines, start, end, path);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<LapSegment> build_segments(std::span<const Corner> corners,
                                       std::span<const double> split_distances, SegMode mode,
                                       double lap_length_m, double step_m) {
    std::vector<LapSegment> out;
    const double L = lap_length_m;
    if (!(L > 1.0)) return out;
    double prev = 0.0;
    auto candidate = [&](std::string label, double boundary) {
        if (!(boundary > prev)) return;
        out.push_back({std::move(label), prev, boundary});
        prev = boundary;
    };
    switch (mode) {
        case SegMode::Sectors: {
            std::uint64_t k = 0;
            for (double d : split_distances)
                if (d > 0.0 && d < L) candidate(rfmt("S{}", ++k), d);
            break;
        }
        case SegMode::Corners:
            for (const Corner& c : corners)
                if (c.s_exit > 0.0 && c.s_exit < L) candidate(corner_label(c), c.s_exit);
            break;
        case SegMode::Step: {
            const double s = step_m >= 10.0 ? step_m : 10.0;
            // A corrupt fix can make the path absurdly long: the count is bounded.
            const auto n = std::min<std::uint64_t>(
                saturating_cast<std::uint64_t>(std::floor(L / s)), kMaxStepSegments);
            for (std::uint64_t i = 1; i <= n; ++i) {
                const double b = static_cast<double>(i) * s;
                if (b < L) candidate(french_minus(rfmt("{} m", format_f64(b))), b);
            }
            break;
        }
    }
    if (L - prev > 1.0) {
        if (mode == SegMode::Sectors)
            out.push_back({rfmt("S{}", out.size() + 1), prev, L});
        else
            out.push_back({"fin", prev, L});
    }
    return out;
}

std::vector<double> boundary_times(const LapPath& path, std::span<const LapSegment> segments) {
    std::vector<double> out;
    out.reserve(segments.size() + 1);
    out.push_back(0.0);
    const double t0 = interp_linear(path.s, path.t, 0.0);
    const double limit = (path.s.empty() ? 0.0 : path.s.back()) + 1.0;
    for (const LapSegment& seg : segments)
        out.push_back(seg.end_m <= limit ? interp_linear(path.s, path.t, seg.end_m) - t0 : kNaN);
    return out;
}

DeltaTable delta_table(std::span<const ReportLap> laps, std::span<const ComparedLap> compared,
                       const SessionData& session, std::span<const Seg> split_lines, SegMode mode,
                       double step_m, const CornerConfig& corner_cfg) {
    DeltaTable table;
    const std::vector<std::optional<LapPath>> paths = report_lap_paths(laps, compared, session);
    const auto ref_it = std::find_if(paths.begin(), paths.end(),
                                     [](const std::optional<LapPath>& p) { return p.has_value(); });
    if (ref_it == paths.end()) return table;
    const std::size_t ref = static_cast<std::size_t>(ref_it - paths.begin());
    table.reference = ref;
    const LapPath& ref_path = **ref_it;
    const SessionData& ref_session = report_lap_session(ref, compared, session);

    std::vector<Corner> corners;
    std::vector<double> splits;
    if (mode == SegMode::Corners) {
        corners = segment_corners(ref_path, speed_channel(ref_session), corner_cfg);
    } else if (mode == SegMode::Sectors) {
        const auto source = resolve_position_source(ref_session);
        splits = split_distances(ref_session, ref_path, split_lines, source.first, source.second,
                                 laps[ref].start, laps[ref].end);
    }
    const double L = ref_path.s.empty() ? 0.0 : ref_path.s.back();
    const std::vector<LapSegment> segments = build_segments(corners, splits, mode, L, step_m);
    if (segments.empty()) return table;

    std::vector<std::vector<double>> bounds(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (paths[i]) bounds[i] = boundary_times(*paths[i], segments);
    const std::vector<double>& R = bounds[ref];
    const double t_ref = interp_linear(ref_path.s, ref_path.t, 0.0);
    table.rows.reserve(segments.size());
    for (std::size_t l = 0; l < segments.size(); ++l) {
        DeltaRow row;
        row.label = segments[l].label;
        row.ref_time = R[l + 1] - R[l];
        row.span = {t_ref + R[l], t_ref + R[l + 1]};
        row.cells.reserve(paths.size() - 1);
        for (std::size_t e = 0; e < paths.size(); ++e) {
            if (e == ref) continue;
            const std::vector<double>& E = bounds[e];
            if (E.empty()) {
                row.cells.emplace_back(kNaN, kNaN);
            } else {
                row.cells.emplace_back((E[l + 1] - E[l]) - row.ref_time, E[l + 1] - R[l + 1]);
            }
        }
        if (std::isfinite(row.ref_time)) table.total += row.ref_time;
        table.rows.push_back(std::move(row));
    }
    return table;
}

std::vector<CornerReportRow> corner_report_rows(std::span<const ReportLap> laps,
                                                std::span<const ComparedLap> compared,
                                                const SessionData& session,
                                                const CornerConfig& corner_cfg) {
    std::vector<CornerReportRow> rows;
    const std::vector<std::optional<LapPath>> paths = report_lap_paths(laps, compared, session);
    // One speed series per session (compared laps often share one).
    std::vector<const SessionData*> speed_sessions;
    std::vector<std::optional<Series>> session_speeds;
    std::vector<std::size_t> speed_of(paths.size(), 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const SessionData* s = &report_lap_session(i, compared, session);
        const auto at = std::find(speed_sessions.begin(), speed_sessions.end(), s);
        speed_of[i] = static_cast<std::size_t>(at - speed_sessions.begin());
        if (at == speed_sessions.end()) {
            speed_sessions.push_back(s);
            session_speeds.push_back(speed_channel(*s));
        }
    }
    auto speed = [&](std::size_t i) -> const std::optional<Series>& {
        return session_speeds[speed_of[i]];
    };
    const auto ref_it = std::find_if(paths.begin(), paths.end(),
                                     [](const std::optional<LapPath>& p) { return p.has_value(); });
    if (ref_it == paths.end()) return rows;
    const std::size_t ref = static_cast<std::size_t>(ref_it - paths.begin());
    const std::vector<Corner> corners = segment_corners(**ref_it, speed(ref), corner_cfg);
    for (const Corner& c : corners) {
        std::optional<double> ref_time;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!paths[i] || paths[i]->s.empty() || !(paths[i]->s.back() >= c.s_exit)) continue;
            CornerReportRow row;
            row.metrics = corner_metrics(*paths[i], speed(i), c);
            if (ref_time)
                row.delta = row.metrics.duration_s - *ref_time;
            else
                ref_time = row.metrics.duration_s;
            row.label = laps[i].label;
            row.colour = laps[i].colour;
            row.corner = c;
            row.first_of_corner = rows.empty() || rows.back().corner.number != c.number;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

DeltaCellText delta_cell_text(double v) {
    if (!std::isfinite(v)) return {"\xE2\x80\x94", 0};
    const std::uint8_t tone = v > 0.001 ? 2 : v < -0.001 ? 1 : 0;
    return {french_minus(rfmt("{:+.3}", v)), tone};
}

DeltaCellText corner_delta_text(const std::optional<double>& delta) {
    if (!delta || !std::isfinite(*delta)) return {"réf", 0};
    return {french_minus(rfmt("{:+.3}", *delta)), static_cast<std::uint8_t>(*delta > 0.0 ? 2 : 1)};
}
