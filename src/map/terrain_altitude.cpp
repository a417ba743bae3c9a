// Terrain altitude channel: cells, queries, anchors, the job and its poll.
#include "map/terrain_altitude.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "session/session.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The midpoint in time of one stay in a cell, with that cell's height; the final heights are
// interpolated between these.
struct Anchor {
    double t;
    double h;
};

// Packs both indices into one map key. The casts to 32-bit unsigned stop a negative b from
// sign-extending over a's half: (1, -1) gives 0x00000001FFFFFFFF.
std::uint64_t cell_key(std::int32_t a, std::int32_t b) {
    return (std::uint64_t{static_cast<std::uint32_t>(a)} << 32) | static_cast<std::uint32_t>(b);
}

}  // namespace

// Asks for each distinct cell once, gives every sample its cell's height, then interpolates over
// time to smooth the steps between cells. The result has one value per latitude, NaN where a
// sample is unusable or its height is missing. Any failed batch fails the whole call.
Result<std::vector<double>> elevation_along_track(const GeoServices& services, DemSource source,
                                                  std::span<const double> time,
                                                  std::span<const double> latitude,
                                                  std::span<const double> longitude,
                                                  std::span<const std::uint8_t> valid) {
    const double cell = dem_cell_deg(source);
    const std::size_t n = latitude.size();
    // The inputs may differ in length; only indices present in all four are used, and later
    // samples stay NaN.
    const std::size_t usable_n = std::min({n, longitude.size(), time.size(), valid.size()});
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    // The cell of each usable sample, as an index into the distinct cells; kNone otherwise.
    std::vector<std::uint32_t> sample_cell(n, kNone);
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    std::unordered_map<std::uint64_t, std::uint32_t> index;
    for (std::size_t i = 0; i < usable_n; ++i) {
        const double la = latitude[i], lo = longitude[i];
        // Exactly (0, 0) is treated as a missing position, so it costs no query and gets no
        // height.
        if (!valid[i] || !std::isfinite(la) || !std::isfinite(lo) || (la == 0.0 && lo == 0.0)) {
            continue;
        }
        // Snaps to the nearest multiple of the cell size. If the cell were 0.001°, latitude
        // 45.1234 would give index 45123 and be queried as 45.12300.
        const auto a = saturating_cast<std::int32_t>(std::round(la / cell));
        const auto b = saturating_cast<std::int32_t>(std::round(lo / cell));
        // try_emplace keeps the index of a known cell, so a track that laps the same ground adds
        // no queries. A new cell gets the next position in `cells`, and the two must grow
        // together.
        auto [it, fresh] =
            index.try_emplace(cell_key(a, b), static_cast<std::uint32_t>(cells.size()));
        if (fresh) cells.emplace_back(a, b);
        sample_cell[i] = it->second;
    }
    if (cells.empty()) {
        return fail(std::string(tr("Aucune position GPS valide pour interroger l'altitude.",
                                   "No valid GPS position to query elevation for.")));
    }
    std::vector<double> cell_height(cells.size(), kNaN);
    constexpr std::size_t kBatch = 100;
    for (std::size_t start = 0; start < cells.size(); start += kBatch) {
        // The pause falls only between batches: 250 cells make requests of 100, 100 and 50 with
        // two pauses. A wait cut short ends the work with the stop text.
        if (start > 0 && !geo_wait(services, dem_pause(source))) return fail(geo_stopped_text());
        const std::size_t end = std::min(cells.size(), start + kBatch);
        std::vector<std::string> la, lo;
        for (std::size_t k = start; k < end; ++k) {
            la.push_back(format_fixed(cells[k].first * cell, 5));
            lo.push_back(format_fixed(cells[k].second * cell, 5));
        }
        auto r = http_get_with_retry(services, source, elevation_request_url(source, la, lo));
        if (!r) return fail(r.error());
        // Heights are matched to cells by position alone, so an answer of the wrong length cannot
        // be assigned.
        if (r->size() != end - start) return fail(incomplete_elevation_text());
        std::copy(r->begin(), r->end(), cell_height.begin() + static_cast<std::ptrdiff_t>(start));
    }

    std::vector<double> heights(n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
        if (sample_cell[i] != kNone) heights[i] = cell_height[sample_cell[i]];
    }
    // One anchor per run of usable samples in one cell with a finite height.
    std::vector<Anchor> anchors;
    for (std::size_t k = 0; k < usable_n;) {
        if (sample_cell[k] == kNone || !std::isfinite(heights[k])) {
            ++k;
            continue;
        }
        // A run ends at a change of cell or at an unusable sample, so coming back to a cell later
        // adds another anchor. A run from t = 10 to t = 14 gets its anchor at 12.
        std::size_t last = k;
        while (last + 1 < usable_n && sample_cell[last + 1] == sample_cell[k]) ++last;
        anchors.push_back({(time[k] + time[last]) / 2.0, heights[k]});
        k = last + 1;
    }
    // Interpolation needs two anchors; with fewer, the plain cell heights are the result.
    if (anchors.size() <= 1) return heights;

    std::vector<double> out(n, kNaN);
    for (std::size_t i = 0; i < usable_n; ++i) {
        if (!std::isfinite(heights[i])) continue;
        const double t = time[i];
        // The negated test also catches a NaN time, which cannot be placed between anchors and so
        // keeps its own cell's height. Times before the first anchor or after the last take that
        // anchor's height, without extrapolation.
        if (!(t > anchors.front().t)) {
            out[i] = std::isnan(t) ? heights[i] : anchors.front().h;
        } else if (t >= anchors.back().t) {
            out[i] = anchors.back().h;
        } else {
            // Here t lies strictly between the first and last anchor times, so with time in
            // ascending order `hi` has a predecessor and is not end(). Anchors (12, 100) and (16,
            // 108) give 102 at t = 13.
            auto hi = std::upper_bound(anchors.begin(), anchors.end(), t,
                                       [](double v, const Anchor& a) { return v < a.t; });
            const Anchor& b = *hi;
            const Anchor& a = *(hi - 1);
            out[i] = b.t == a.t ? a.h : a.h + (b.h - a.h) * (t - a.t) / (b.t - a.t);
        }
    }
    return out;
}

Result<TerrainAltitudeJob> request_terrain_altitude(const SessionData& session,
                                                    std::uint64_t session_id, DemSource source,
                                                    GeoServices services) {
    const auto pos = gps_position_channels(session);
    if (!pos) {
        return fail(std::string(
            tr("Canaux gps_lat / gps_lng absents.", "Channels gps_lat / gps_lng are missing.")));
    }
    const Channel& lat = session.channels[pos->first];
    const Channel& lng = session.channels[pos->second];
    // The latitude channel's own base: its values pair with it, not with the session's.
    const std::span<const double> base = channel_time(session, lat);
    // The job receives its own copies, so it does not depend on the session staying alive or
    // unchanged while it runs.
    std::vector<double> t(base.begin(), base.end());
    std::vector<double> la = lat.values, lo = lng.values;
    std::vector<std::uint8_t> valid;
    // Without a gps_valid channel every sample counts as valid. A shorter one limits the usable
    // range in elevation_along_track.
    if (auto v = find_channel(session, "gps_valid")) {
        for (double x : session.channels[*v].values) valid.push_back(x != 0.0 ? 1 : 0);
    } else {
        valid.assign(t.size(), 1);
    }
    TerrainAltitudeJob out;
    // Kept so that poll_terrain_altitude can put the result on the same time base and check that
    // it belongs to the same session.
    out.time = lat.time;
    out.samples = base.size();
    out.session_id = session_id;
    out.job = spawn_job<std::vector<double>>(
        [services = std::move(services), source, t = std::move(t), la = std::move(la),
         lo = std::move(lo), valid = std::move(valid)](
            JobContext<std::vector<double>>& ctx) mutable -> Result<std::vector<double>> {
            services.stop = ctx.stop;
            return elevation_along_track(services, source, t, la, lo, valid);
        });
    return out;
}

// Meant to be called repeatedly without blocking. A finished job is reported once: the slot is
// emptied on that call, so the next returns Idle. `status` changes only on failure, which sets it,
// and on insertion, which clears it.
AltitudePoll poll_terrain_altitude(std::optional<TerrainAltitudeJob>& slot, SessionData* session,
                                   std::uint64_t session_id, std::string& status) {
    if (!slot) return AltitudePoll::Idle;
    auto msg = slot->job.rx.try_recv();
    if (!msg) {
        // A closed channel with no message means that no result will come, so the slot is freed
        // instead of reporting Running for ever.
        if (!slot->job.rx.disconnected()) return AltitudePoll::Running;
        slot.reset();
        return AltitudePoll::Discarded;
    }
    // Moved out first, so that every return below leaves the slot empty for a new request.
    TerrainAltitudeJob job = std::move(*slot);
    slot.reset();
    if (!*msg) {
        status = trf("Altitude : {}", "Elevation: {}", msg->error());
        return AltitudePoll::Failed;
    }
    // The user may have closed or changed the session meanwhile; the heights belong only to the
    // one they were requested for.
    if (session == nullptr || session_id != job.session_id) return AltitudePoll::Discarded;
    // One value per sample of the time base the channel goes on.
    std::vector<double> values = std::move(**msg);
    // The result is as long as the latitude values, which may differ from the time base, so it is
    // cut or padded with NaN to match.
    values.resize(job.samples, kNaN);
    upsert_computed_channel(*session, "altitude", std::move(values), job.time, "");
    status.clear();
    return AltitudePoll::Inserted;
}

void stop_terrain_altitude(std::optional<TerrainAltitudeJob>& slot) {
    if (!slot) return;
    // The stop request must come before join, otherwise the caller would wait for all the
    // remaining batches and pauses.
    slot->job.request_stop();
    slot->job.join();
    slot.reset();
}
