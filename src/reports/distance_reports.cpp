// Report laps, their paths, the segments of the reference lap and the rows of the delta and
// corner reports.
#include "reports/distance_reports.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "base/kept.hpp"
#include "base/numbers.hpp"
#include "laps/dist.hpp"
#include "session/session.hpp"

namespace {

// Compares laps by distance driven instead of by clock time: it picks the laps to show, turns each
// into a path of time against distance, then measures them all at the same metres. The first lap
// with a path is the reference, and its segments or corners are applied to the other laps. The row
// builders for both reports start with report_lap_paths_into, which resets the held track and
// fills the scratch's paths and has_path, indexed by report lap like the later per-lap arrays.
// Report laps and compared laps are matched by index, so the two lists must keep the same order.
// The `_into` functions reuse storage held by the caller.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "Lap N" ("Lap 0" for a standing start) into `out`, keeping its buffer.
void lap_label(std::string& out, const Lap& lap) {
    out.assign("Lap ");
    // A 64-bit unsigned number has at most 20 decimal digits, so the conversion always fits and
    // its error code needs no test.
    char digits[24];
    const std::uint64_t n = lap.standing_start ? 0 : lap.number;
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, r.ptr);
}

// Leaves the label alone. In a reused record that is still the text of an earlier call, so the
// caller must write it afterwards.
void set_lap(ReportLap& r, const SessionData& session, double start, double end,
             const ReportColour& colour) {
    r.name.assign(session.source);
    r.start = start;
    r.end = end;
    r.colour = colour;
}

// "T3 G" into `out`, keeping its buffer.
void corner_label(std::string& out, const Corner& c) {
    rfmt_into(out, "T{} {}", c.number, c.left ? "G" : "D");
}

// Reads into the scratch's track the track of `s` on the channels its lat and lng name, unless
// it already holds that one (read earlier in the same call).
void read_track(DistanceReportScratch& w, const SessionData& s) {
    // The session is compared by address, so a change in its contents goes unseen; that is why
    // report_lap_paths_into clears the pointer first. Only one track is held: laps from sessions
    // A, A, B cost two readings, but A, B, A cost three.
    if (w.track_session == &s && w.track_lat == w.lat && w.track_lng == w.lng) return;
    extract_gps_track_into(w.track, s, w.lat, w.lng);
    w.track_session = &s;
    w.track_lat.assign(w.lat);
    w.track_lng.assign(w.lng);
}

}  // namespace

void report_laps_into(std::vector<ReportLap>& out, std::span<const Lap> laps, std::size_t lap_count,
                      const SessionData& session, std::span<const ComparedLap> compared,
                      bool add_best, double cursor_time, const ReportLapColours& colours) {
    std::size_t n = 0;
    // Hands out the next record, old contents included, so every field has to be overwritten.
    // Growing the vector can move the records: a reference obtained earlier must not be used after
    // another call.
    auto next = [&]() -> ReportLap& {
        if (out.size() <= n) out.emplace_back();
        return out[n++];
    };
    if (!compared.empty()) {
        for (const ComparedLap& c : compared) {
            ReportLap& r = next();
            // A compared lap without a session gets an empty name, while report_lap_session falls
            // back to the main session for its path.
            r.name.assign(c.session ? c.session->source : std::string_view{});
            r.label.assign(c.label);
            r.start = c.start;
            r.end = c.end;
            r.colour = c.color;
        }
    } else if (!laps.empty()) {
        std::size_t current = 0;
        for (std::size_t i = 0; i < laps.size(); ++i) {
            // Both ends count as inside and the search stops at the first match. With laps 0 to 60
            // s and 60 to 118 s, a cursor at exactly 60 s selects the first one.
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
        // The strict comparison leaves out a file with a single sample, whose first and last times
        // are equal.
        ReportLap& r = next();
        set_lap(r, session, session.time[0], session.time[session.time.size() - 1], colours.accent);
        r.label.assign(tr("Fichier", "File"));
    }
    // Drops records left from a call that showed more laps. When no branch above ran, n is 0 and
    // the list ends empty.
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
    // With no compared laps the index test fails for every i, so all laps read the main session.
    // The result refers to the caller's data and is not a copy.
    if (i < compared.size() && compared[i].session) return *compared[i].session;
    return session;
}

std::vector<std::optional<LapPath>> report_lap_paths(std::span<const ReportLap> laps,
                                                     std::span<const ComparedLap> compared,
                                                     const SessionData& session) {
    DistanceReportScratch w;
    report_lap_paths_into(w, laps, compared, session);
    std::vector<std::optional<LapPath>> out;
    out.reserve(laps.size());
    // The scratch is local to this call, so its paths can be moved out instead of copied.
    for (std::size_t i = 0; i < laps.size(); ++i)
        out.push_back(w.has_path[i] ? std::optional<LapPath>(std::move(w.paths[i])) : std::nullopt);
    return out;
}

void report_lap_paths_into(DistanceReportScratch& w, std::span<const ReportLap> laps,
                           std::span<const ComparedLap> compared, const SessionData& session) {
    w.track_session = nullptr;
    // The list only grows, so it may be longer than the laps and hold paths from earlier calls. An
    // entry means something only where has_path is set for an index below the current lap count.
    if (w.paths.size() < laps.size()) w.paths.resize(laps.size());
    w.has_path.assign(laps.size(), 0);
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const SessionData& s = report_lap_session(i, compared, session);
        // Must come before read_track, which takes the channel names from the scratch's lat and
        // lng.
        resolve_position_source_into(w.lat, w.lng, s);
        read_track(w, s);
        w.has_path[i] = lap_path_metres_into(w.paths[i], w.track, laps[i].start, laps[i].end);
    }
}

std::vector<double> split_distances(const SessionData& session, const LapPath& path,
                                    std::span<const Seg> lines, std::string_view lat,
                                    std::string_view lon, double start, double end) {
    if (lines.empty()) return {};
    const TimedTrack track = extract_gps_track(session, lat, lon);
    std::vector<double> out = split_line_distances(track, lines, start, end, path);
    // build_segments drops a cut that is not past the previous one, so it needs ascending
    // distances: given 900 then 400, the cut at 400 would be lost.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// split_distances into the scratch's splits, on the positions named by its lat and lng.
void split_distances_into(DistanceReportScratch& w, const SessionData& session, const LapPath& path,
                          std::span<const Seg> lines, double start, double end) {
    // Cleared before the early return, so that having no lines leaves no splits from an earlier
    // call.
    w.splits.clear();
    if (lines.empty()) return;
    // The scratch's lat and lng must already name this session's channels. If the last path was
    // read from the same session and channels, its track is used again.
    read_track(w, session);
    append_split_line_distances(w.splits, w.crossings, w.track, lines, start, end, path);
    std::sort(w.splits.begin(), w.splits.end());
}

}  // namespace

std::vector<LapSegment> build_segments(std::span<const Corner> corners,
                                       std::span<const double> split_distances, SegMode mode,
                                       double lap_length_m, double step_m) {
    std::vector<LapSegment> out, spare;
    build_segments_into(out, spare, corners, split_distances, mode, lap_length_m, step_m);
    return out;
}

void build_segments_into(std::vector<LapSegment>& out, std::vector<LapSegment>& spare,
                         std::span<const Corner> corners, std::span<const double> split_distances,
                         SegMode mode, double lap_length_m, double step_m) {
    std::size_t n = 0;
    auto next = [&]() -> LapSegment& { return kept_slot(out, n++, spare); };
    const double L = lap_length_m;
    // Written as a negation so that a NaN length also ends here, with no segments.
    if (!(L > 1.0)) {
        resize_kept(out, 0, spare);
        return;
    }
    double prev = 0.0;
    // A segment ending at `boundary` when it lies past the last one; `label` writes its label.
    auto candidate = [&](double boundary, auto&& label) {
        // Drops a boundary that repeats or precedes the last one, and a NaN. Each kept segment
        // starts where the previous one ended, so the segments have no gaps or overlaps and a
        // length above zero.
        if (!(boundary > prev)) return;
        LapSegment& seg = next();
        label(seg.label);
        seg.start_m = prev;
        seg.end_m = boundary;
        prev = boundary;
    };
    switch (mode) {
        case SegMode::Sectors: {
            std::uint64_t k = 0;
            for (double d : split_distances) {
                // A split at the very start or end of the lap, or outside it, cuts nothing and
                // takes no number.
                if (!(d > 0.0 && d < L)) continue;
                // A split the last one already reached still takes its number.
                const std::uint64_t number = ++k;
                candidate(d, [&](std::string& label) { rfmt_into(label, "S{}", number); });
            }
            break;
        }
        // Each segment runs from the previous corner's exit to this one's, so it includes the
        // approach. Exits at 300 and 800 m on a 1000 m lap give 0 to 300, 300 to 800, then "fin"
        // from 800 to 1000.
        case SegMode::Corners:
            for (const Corner& c : corners)
                if (c.s_exit > 0.0 && c.s_exit < L)
                    candidate(c.s_exit, [&](std::string& label) { corner_label(label, c); });
            break;
        case SegMode::Step: {
            // A NaN step fails the comparison too and becomes 10.
            const double s = step_m >= 10.0 ? step_m : 10.0;
            // A corrupt fix can make the path absurdly long: the count is bounded.
            const auto count = std::min<std::uint64_t>(
                saturating_cast<std::uint64_t>(std::floor(L / s)), kMaxStepSegments);
            // If the bound stops the cuts early, the last segment below takes all the remaining
            // distance.
            for (std::uint64_t i = 1; i <= count; ++i) {
                // Multiplying instead of adding the step repeatedly keeps rounding errors from
                // building up over many segments.
                const double b = static_cast<double>(i) * s;
                // Leaves a boundary equal to the lap length to the last segment. For 1000 m in
                // steps of 200 the count is 5, but only 200 to 800 are cut here, and 800 to 1000
                // becomes "fin".
                if (b < L)
                    candidate(b, [&](std::string& label) {
                        label.clear();
                        append_french(label, "{} m", b);
                    });
            }
            break;
        }
    }
    // A remainder of 1 m or less is left out, so the segments may stop slightly short of the lap.
    // Without any cut, this makes one segment of the whole lap, so a length above 1 m always gives
    // at least one.
    if (L - prev > 1.0) {
        // Taken before next() raises n. With cuts at 400 and 900 m on a 1500 m lap it is 2, and
        // the remainder is "S3".
        const std::size_t count = n;
        LapSegment& seg = next();
        if (mode == SegMode::Sectors)
            rfmt_into(seg.label, "S{}", count + 1);
        else
            seg.label.assign("fin");
        seg.start_m = prev;
        seg.end_m = L;
    }
    resize_kept(out, n, spare);
}

std::vector<double> boundary_times(const LapPath& path, std::span<const LapSegment> segments) {
    std::vector<double> out;
    boundary_times_into(out, path, segments);
    return out;
}

void boundary_times_into(std::vector<double>& out, const LapPath& path,
                         std::span<const LapSegment> segments) {
    out.clear();
    out.reserve(segments.size() + 1);
    // The leading 0 makes the list one longer than the segments: entry l is the start of segment l
    // and entry l + 1 its end.
    out.push_back(0.0);
    const double t0 = interp_linear(path.s, path.t, 0.0);
    // Laps differ slightly in measured length, hence the tolerance. On a path of 4990 m an end at
    // 4990.8 still gets a time, while one at 5000 gets NaN.
    const double limit = (path.s.empty() ? 0.0 : path.s.back()) + 1.0;
    for (const LapSegment& seg : segments)
        out.push_back(seg.end_m <= limit ? interp_linear(path.s, path.t, seg.end_m) - t0 : kNaN);
}

DeltaTable delta_table(std::span<const ReportLap> laps, std::span<const ComparedLap> compared,
                       const SessionData& session, std::span<const Seg> split_lines, SegMode mode,
                       double step_m, const CornerConfig& corner_cfg) {
    DeltaTable table;
    DistanceReportScratch w;
    delta_table_into(table, laps, compared, session, split_lines, mode, step_m, corner_cfg, w);
    return table;
}

void delta_table_into(DeltaTable& table, std::span<const ReportLap> laps,
                      std::span<const ComparedLap> compared, const SessionData& session,
                      std::span<const Seg> split_lines, SegMode mode, double step_m,
                      const CornerConfig& corner_cfg, DistanceReportScratch& w) {
    // Reset before anything can return early, so a reused table does not keep its old total or
    // reference.
    table.total = 0.0;
    table.reference = 0;
    report_lap_paths_into(w, laps, compared, session);
    const std::size_t count = laps.size();
    std::size_t ref = 0;
    while (ref < count && !w.has_path[ref]) ++ref;
    if (ref == count) return resize_kept(table.rows, 0, w.spare_delta_rows);
    table.reference = ref;
    const LapPath& ref_path = w.paths[ref];
    const SessionData& ref_session = report_lap_session(ref, compared, session);

    // Only the chosen mode fills its list, and Step fills neither. Clearing both keeps results of
    // an earlier call out of build_segments_into.
    w.corners.clear();
    w.splits.clear();
    if (mode == SegMode::Corners) {
        if (w.speeds.empty()) w.speeds.resize(1);
        const Series* speed = speed_channel_into(w.speeds[0], ref_session) ? &w.speeds[0] : nullptr;
        segment_corners_into(w.corners, ref_path, speed, corner_cfg, w.corner);
    } else if (mode == SegMode::Sectors) {
        // The path loop left lat and lng naming the channels of the last lap's session, so they
        // are resolved again for the reference.
        resolve_position_source_into(w.lat, w.lng, ref_session);
        split_distances_into(w, ref_session, ref_path, split_lines, laps[ref].start, laps[ref].end);
    }
    const double L = ref_path.s.empty() ? 0.0 : ref_path.s.back();
    build_segments_into(w.segments, w.spare_segments, w.corners, w.splits, mode, L, step_m);
    const std::vector<LapSegment>& segments = w.segments;
    // Done before the early return, so that a table without segments also loses its old rows.
    resize_kept(table.rows, segments.size(), w.spare_delta_rows);
    if (segments.empty()) return;

    if (w.bounds.size() < count) w.bounds.resize(count);
    // An empty list marks a lap without a path. This can't be confused with a real result, because
    // boundary_times_into always writes at least the leading 0.
    for (std::size_t i = 0; i < count; ++i) {
        if (w.has_path[i])
            boundary_times_into(w.bounds[i], w.paths[i], segments);
        else
            w.bounds[i].clear();
    }
    const std::vector<double>& R = w.bounds[ref];
    // Boundary times count from the path's start; adding this puts the row's span back on the
    // reference session's time base.
    const double t_ref = interp_linear(ref_path.s, ref_path.t, 0.0);
    for (std::size_t l = 0; l < segments.size(); ++l) {
        DeltaRow& row = table.rows[l];
        row.label.assign(segments[l].label);
        row.ref_time = R[l + 1] - R[l];
        row.span = {t_ref + R[l], t_ref + R[l + 1]};
        row.cells.clear();
        // The reference was found, so count is at least 1 and the subtraction can't wrap.
        row.cells.reserve(count - 1);
        for (std::size_t e = 0; e < count; ++e) {
            if (e == ref) continue;
            const std::vector<double>& E = w.bounds[e];
            if (E.empty()) {
                row.cells.emplace_back(kNaN, kNaN);
            } else {
                // If the reference reaches the two ends at 30 and 62 s and this lap at 31 and 62.5
                // s, the segment delta is 31.5 - 32 = -0.5 and the cumulative one +0.5: time
                // gained here, still behind overall. A NaN boundary makes the deltas that use it
                // NaN.
                row.cells.emplace_back((E[l + 1] - E[l]) - row.ref_time, E[l + 1] - R[l + 1]);
            }
        }
        if (std::isfinite(row.ref_time)) table.total += row.ref_time;
    }
}

std::vector<CornerReportRow> corner_report_rows(std::span<const ReportLap> laps,
                                                std::span<const ComparedLap> compared,
                                                const SessionData& session,
                                                const CornerConfig& corner_cfg) {
    std::vector<CornerReportRow> rows;
    DistanceReportScratch w;
    corner_report_rows_into(rows, laps, compared, session, corner_cfg, w);
    return rows;
}

void corner_report_rows_into(std::vector<CornerReportRow>& rows, std::span<const ReportLap> laps,
                             std::span<const ComparedLap> compared, const SessionData& session,
                             const CornerConfig& corner_cfg, DistanceReportScratch& w) {
    std::size_t n = 0;
    report_lap_paths_into(w, laps, compared, session);
    const std::size_t count = laps.size();
    // One speed series per session (compared laps often share one).
    w.speed_sessions.clear();
    w.has_speed.clear();
    // The 0 given to a lap without a path is only a filler, so speed() must be called only for
    // laps that have one.
    w.speed_of.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!w.has_path[i]) continue;
        const SessionData* s = &report_lap_session(i, compared, session);
        const auto at = std::find(w.speed_sessions.begin(), w.speed_sessions.end(), s);
        // The position is computed before push_back, which can invalidate the iterator. For a new
        // session it equals the old size, the index the session is about to take.
        w.speed_of[i] = static_cast<std::size_t>(at - w.speed_sessions.begin());
        if (at == w.speed_sessions.end()) {
            const std::size_t k = w.speed_sessions.size();
            w.speed_sessions.push_back(s);
            // Growing can move the series, so pointers to them are taken only through speed(),
            // once this loop is over.
            if (w.speeds.size() <= k) w.speeds.resize(k + 1);
            w.has_speed.push_back(speed_channel_into(w.speeds[k], *s) ? 1 : 0);
        }
    }
    auto speed = [&](std::size_t i) -> const Series* {
        const std::size_t k = w.speed_of[i];
        return w.has_speed[k] ? &w.speeds[k] : nullptr;
    };
    std::size_t ref = 0;
    while (ref < count && !w.has_path[ref]) ++ref;
    if (ref == count) return resize_kept(rows, 0, w.spare_corner_rows);
    segment_corners_into(w.corners, w.paths[ref], speed(ref), corner_cfg, w.corner);
    for (const Corner& c : w.corners) {
        // Starts empty for each corner, so the first lap that reaches the exit sets the time the
        // later ones are compared with. If that lap takes 5.0 s and another 5.2 s, the second row
        // gets a delta of about +0.2.
        std::optional<double> ref_time;
        for (std::size_t i = 0; i < count; ++i) {
            const LapPath& path = w.paths[i];
            // has_path is tested first because paths may hold an old path at this index. The
            // negated comparison also skips a NaN distance.
            if (!w.has_path[i] || path.s.empty() || !(path.s.back() >= c.s_exit)) continue;
            CornerReportRow& row = kept_slot(rows, n, w.spare_corner_rows);
            row.metrics = corner_metrics(path, speed(i), c);
            if (ref_time)
                row.delta = row.metrics.duration_s - *ref_time;
            else {
                // The row may be a reused one, so a delta from an earlier call has to be removed
                // explicitly.
                row.delta.reset();
                ref_time = row.metrics.duration_s;
            }
            row.label.assign(laps[i].label);
            row.colour = laps[i].colour;
            row.corner = c;
            // Looks at the row written just before, so n must not be raised until after this line.
            // The flag relies on neighbouring corners having different numbers.
            row.first_of_corner = n == 0 || rows[n - 1].corner.number != c.number;
            ++n;
        }
    }
    resize_kept(rows, n, w.spare_corner_rows);
}

DeltaCellText delta_cell_text(double v) {
    DeltaCellText out;
    delta_cell_text_into(out, v);
    return out;
}

void delta_cell_text_into(DeltaCellText& out, double v) {
    if (!std::isfinite(v)) {
        out.text.assign("\xE2\x80\x94");
        out.tone = 0;
        return;
    }
    // The tone follows the unrounded value: 0.0008 stays neutral even though its text rounds to
    // 0.001.
    out.tone = v > 0.001 ? 2 : v < -0.001 ? 1 : 0;
    out.text.clear();
    append_french(out.text, "{:+.3}", v);
}

DeltaCellText corner_delta_text(const std::optional<double>& delta) {
    DeltaCellText out;
    out.tone = corner_delta_text_into(out.text, delta);
    return out;
}

std::uint8_t corner_delta_text_into(std::string& text, const std::optional<double>& delta) {
    if (!delta || !std::isfinite(*delta)) {
        text.assign("réf");
        return 0;
    }
    text.clear();
    append_french(text, "{:+.3}", *delta);
    // There is no neutral band here, unlike in delta_cell_text_into: a delta of 0.0008 is a loss
    // in this report and neutral in the other.
    return static_cast<std::uint8_t>(*delta > 0.0 ? 2 : 1);
}
