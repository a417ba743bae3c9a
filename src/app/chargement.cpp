// The lap recomputation, the derived session and the alias channels.
#include "app/chargement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "app/canaux_calcules.hpp"
#include "app/mod.hpp"
#include "base/text.hpp"
#include "map/map_window.hpp"
#include "session/session.hpp"

namespace {

// The highest finite displayed speed inside each lap, NaN for a lap without one.
std::vector<double> lap_max_speeds(const SessionData& s, const std::vector<Lap>& laps) {
    // The names are tried in order and the first one found serves for every lap.
    std::optional<std::size_t> ch;
    for (const char* name : {"gps_speed_kmh", "fus_speed_kmh", "speed_kmh"})
        if ((ch = find_channel(s, name))) break;
    // An empty list rather than one filled with NaN, so a reader must check its size before
    // indexing it by lap.
    if (!ch) return {};
    const Channel& c = s.channels[*ch];
    const std::span<const double> t = channel_time(s, c);
    const std::vector<double> v = displayed_values(c);
    std::vector<double> out;
    out.reserve(laps.size());
    for (const Lap& lap : laps) {
        // Both lap bounds are included, and the times must be ascending for the searches to hold.
        // With times 0, 1, 2, 3 and a lap from 1 to 2, lo is 1 and hi is 3, so samples 1 and 2 are
        // read. A sample exactly on the border of two laps counts in both.
        const auto lo =
            static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), lap.start) - t.begin());
        auto hi =
            static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), lap.end) - t.begin());
        // Guards against fewer values than times; if lo then lies beyond hi, the loop does not run
        // and the lap stays NaN.
        hi = std::min(hi, v.size());
        double best = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t i = lo; i < hi; ++i)
            if (std::isfinite(v[i]) && !(v[i] <= best)) best = v[i];
        out.push_back(best);
    }
    return out;
}

// Every map view of the application: the live tab's and the stashed tabs'.
template <class F>
void for_each_map(App& app, F&& f) {
    if (app.workspace.map) f(*app.workspace.map);
    for (TabRecord& t : app.workspace.tabs)
        if (t.map) f(*t.map);
}

}  // namespace

void after_load_setup(App& app) {
    SessionLaps& d = app.data;
    std::pair<std::string, std::string> pos{"gps_lat", "gps_lng"};
    // The map's pair comes first, so the laps are cut on the same trace the map shows.
    if (app.workspace.map)
        pos = {app.workspace.map->lat_channel, app.workspace.map->lng_channel};
    else if (d.session)
        pos = resolve_position_source(*d.session);
    const auto& [lat, lon] = pos;

    // Fixed laps are kept as they are, yet their sectors and top speeds are still computed again
    // below.
    if (!d.fixed_laps)
        d.laps = d.session ? compute_laps(*d.session, d.lap_config, lat, lon) : std::vector<Lap>{};
    d.lap_count = d.laps.size();
    d.lap_sectors.clear();
    d.lap_max_speeds.clear();
    if (d.session && !d.laps.empty()) {
        d.lap_sectors = compute_sector_times(*d.session, d.laps, d.split_lines, lat, lon);
        d.lap_max_speeds = lap_max_speeds(*d.session, d.laps);
    }
    d.laps_edited = false;
    for (auto& f : d.compared_files) {
        if (f->keep_laps) continue;
        // Each file is cut on its own position pair: a compared recording need not carry the
        // channels the open one is cut on.
        const auto [flat, flon] = resolve_position_source(f->session);
        f->laps = compute_laps(f->session, d.lap_config, flat, flon);
    }

    // The selections hold lap indices, so a shorter lap list can leave some past its end: going
    // from 5 laps to 3, cuts 1 and 4 become 1 alone. An index still in range is kept even if its
    // lap now has other bounds.
    std::erase_if(d.cuts, [&](std::size_t i) { return i >= d.laps.size(); });
    // Tags follow the lap index: existing ones stay, added laps get 255, and those past the end
    // are cut off.
    d.lap_tags.resize(d.laps.size(), 255);
    // An entry without a lap is kept. For a compared file, the file index is tested first, as the
    // lap test reads that file's list.
    std::erase_if(d.compare_selection, [&](const CompareSelection& s) {
        if (!s.lap) return false;
        if (!s.file) return *s.lap >= d.laps.size();
        return *s.file >= d.compared_files.size() ||
               *s.lap >= d.compared_files[*s.file]->laps.size();
    });
    // An index into compare_selection, checked only now because the erase above may have shortened
    // that list.
    if (d.mouse_offset_selection && *d.mouse_offset_selection >= d.compare_selection.size())
        d.mouse_offset_selection.reset();
    apply_cuts(app);
}

void rebuild_cut_session(App& app) {
    SessionLaps& d = app.data;
    // Everything derived is emptied first, so each early return below leaves no remains of the
    // previous cut.
    d.cut_session.reset();
    d.cut_laps.clear();
    d.cut_sectors.clear();
    d.cut_segments.clear();
    d.cut_duration = 0.0;
    if (d.compare_mode || d.cuts.empty() || !d.session) return;
    // Each lap travels with its original index, which is needed after the sort to find its sector
    // times.
    std::vector<std::pair<std::size_t, Lap>> kept;
    for (std::size_t i : d.cuts)
        if (i < d.laps.size()) kept.emplace_back(i, d.laps[i]);
    if (kept.empty()) return;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.second.start < b.second.start; });
    std::vector<Lap> laps;
    laps.reserve(kept.size());
    for (const auto& [i, lap] : kept) laps.push_back(lap);
    CutSession cut = extract_laps(*d.session, laps);
    const double total = std::max(cut.duration, 0.0);
    // The derived session starts at 0, so a cursor at 95 s over a 60 s cut moves to 60. The early
    // returns above leave the cursor where it was.
    double& cursor = app.workspace.cursor_time;
    if (cursor < 0.0) cursor = 0.0;
    if (cursor > total) cursor = total;
    d.cut_session = std::move(cut.session);
    d.cut_laps = std::move(cut.laps);
    d.cut_segments = std::move(cut.segments);
    d.cut_duration = total;
    // Filled in the sorted order that was given to extract_laps; a lap without sector times gets
    // an empty list, so the entries stay aligned with the kept laps.
    for (const auto& [i, lap] : kept)
        d.cut_sectors.push_back(i < d.lap_sectors.size() ? d.lap_sectors[i]
                                                         : std::vector<double>{});
}

void apply_cuts(App& app) {
    // Read before the rebuild, which resets cut_session. Leaving a cut needs a redraw as much as
    // entering one; with no cut on either side, the tracks are left alone.
    const bool before = app.data.cut_session.has_value();
    rebuild_cut_session(app);
    rebind_curves_by_name(app);
    if (!before && !app.data.cut_session) return;
    const SessionData* active = app.active_session();
    if (!active) return;
    for_each_map(app, [&](MapView& m) { refresh_map_track(m, *active); });
}

void apply_channel_aliases(App& app) {
    SessionLaps& d = app.data;
    if (!d.session) {
        d.alias_channel_names.clear();  // their channels went with the closed recording
        return;
    }
    SessionData& s = *d.session;
    // Only the channels the last run made go: they carry the computed flag, so a recorded
    // channel under one of those names (the list outliving its recording) is never taken.
    std::erase_if(s.channels, [&](const Channel& c) {
        return c.computed && std::find(d.alias_channel_names.begin(), d.alias_channel_names.end(),
                                       c.name) != d.alias_channel_names.end();
    });
    d.alias_channel_names.clear();
    // New channels wait here until all aliases are read. Adding them to s.channels at once could
    // move the storage `from` refers to, and would let one alias feed on another: with "b" taken
    // from "a", and "a" itself an alias made in this run, "b" finds no source.
    std::vector<Channel> made;
    for (const AliasConfig& alias : d.aliases) {
        const std::string target(trim(alias.target));
        // A channel already in the session wins over an alias of the same name and is never
        // overwritten.
        if (target.empty() || channel_index_exact(s, target)) continue;
        // Of two aliases with the same target, the first that found a source wins; the second
        // still gets its chance if the first found none.
        if (std::any_of(made.begin(), made.end(),
                        [&](const Channel& c) { return c.name == target; }))
            continue;
        for (const AliasCandidate& cand : alias.candidates) {
            const auto src = channel_index_exact(s, cand.channel);
            if (!src) continue;
            const Channel& from = s.channels[*src];
            Channel c;
            c.name = target;
            c.values.reserve(from.values.size());
            // Works on stored values: slope 2 and offset 1 turn 10 into 21.
            for (double v : from.values) c.values.push_back(v * cand.scale + cand.offset);
            c.time = from.time;
            c.computed = true;  // derived here: never saved as recorded data
            made.push_back(std::move(c));
            // Later candidates are only fallbacks for a file that lacks the earlier ones.
            break;
        }
    }
    for (Channel& c : made) {
        // The name is copied before the channel is moved from; the next run uses this list to know
        // what to remove.
        d.alias_channel_names.push_back(c.name);
        s.channels.push_back(std::move(c));
    }
}
