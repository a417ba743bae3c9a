// The comparison state, compared files and the refresh of their delta channels.
#include "app/comparaison.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/mod.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "laps/delta.hpp"
#include "laps/dist.hpp"
#include "session/dsp.hpp"
#include "formats/importers.hpp"
#include "session/session.hpp"
#include "base/paths.hpp"
#include "theme.hpp"
#include "session/vchan.hpp"
#include "formats/video_telemetry.hpp"

namespace {

// Marks a missing value: the samples outside every lap in lap_relative_distance, and the lap
// bounds that comparison_key cannot resolve. The key compares these as text, so an unresolved lap
// keeps the same key from frame to frame, which two NaN doubles compared directly would not.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The lap list of a selection's file: the open file's, or the compared file's; none when the file
// index is out of range.
const std::vector<Lap>* laps_of(const App& app, std::optional<std::size_t> file) {
    // An absent file index means the open file, here and in every selection. The result points
    // into app.data, so it must not be kept across a change of the laps or of the compared files.
    if (!file) return &app.data.laps;
    if (*file >= app.data.compared_files.size()) return nullptr;
    return &app.data.compared_files[*file]->laps;
}

// The session a selection's file names; null when out of range or when nothing is open.
SessionData* session_of(App& app, std::optional<std::size_t> file) {
    if (!file) return app.data.session ? &*app.data.session : nullptr;
    if (*file >= app.data.compared_files.size()) return nullptr;
    return &app.data.compared_files[*file]->session;
}

// The first candidate of least duration; ties and NaN durations keep the current best.
template <class T>
const T* shortest(const std::vector<T>& candidates) {
    const T* best = nullptr;
    for (const T& c : candidates) {
        // Strictly greater, so the earlier candidate wins a tie: with 92.1, 90.4 and 90.4 s the
        // second is returned. An empty list gives null.
        if (!best || (best->lap.end - best->lap.start) > (c.lap.end - c.lap.start)) best = &c;
    }
    return best;
}

// A ticked lap that resolved. `selection` is its index in compare_selection, kept because skipped
// entries and the full-lap filter shift positions; `lap_count` is the lap total of its own file,
// which is_full_lap needs.
struct Ticked {
    std::size_t selection;
    Lap lap;
    std::size_t lap_count;
};

// Every session of the comparison: the open one, then the compared files' in order.
template <class F>
void for_each_session(App& app, F&& f) {
    // The callback gets no index for the open session, which is how reset_comparison_channels
    // tells it from a compared one.
    if (app.data.session) f(*app.data.session, std::optional<std::size_t>{});
    for (std::size_t i = 0; i < app.data.compared_files.size(); ++i)
        f(app.data.compared_files[i]->session, std::optional<std::size_t>{i});
}

// Stores a computed series, unless the recording has a channel of that name of its own: the
// recorded one is what the views read under that name.
void store_computed(SessionData& s, std::string_view name, Series series, std::string_view unit) {
    // The whole list is searched before anything is written; when a recorded namesake exists, the
    // computed series is dropped and the channel list stays as it was.
    for (const Channel& c : s.channels)
        if (c.name == name && !c.computed) return;
    upsert_computed_channel(s, name, std::move(series.values), TimeBase(std::move(series.times)),
                            unit);
}

// Stores the distance as compute_distance gives it, running over the whole recording;
// store_comparison_channels stores the one that restarts at each lap. Without a distance nothing
// is written.
void store_distance(SessionData& s) {
    if (auto d = compute_distance(s)) store_computed(s, "distance", std::move(*d), "m");
}

// Bakes calibrations and then filters into the values, so that a compared file reads as shown.
void bake_calibration_and_filters(SessionData& s) {
    for (Channel& c : s.channels) {
        if (!c.cal) continue;
        // With offset 2 and scale 0.5, a stored 10 becomes 7. The calibration is then cleared,
        // otherwise it would apply a second time to values that already contain it.
        for (double& v : c.values) v = c.cal->offset + c.cal->scale * v;
        c.cal.reset();
    }
    // A second pass, because the first one skips channels without a calibration and these may
    // still have a filter. Filters thus work on calibrated values, and each is cleared once its
    // result is stored.
    for (Channel& c : s.channels) {
        if (c.filter.is_none()) continue;
        c.values = apply_filter(c.filter, channel_time(s, c), c.values);
        c.filter = Filter::none();
    }
}

// The new session takes the main session's virtual channels it lacks and the calibrations and
// filters of its namesakes, then its values are baked.
void make_comparable(SessionData& added, const SessionData& main) {
    for (const Channel& c : main.channels) {
        // Only virtual channels are copied, and a channel the added file already has under that
        // name wins. The copy carries the name and formula alone; its values come from the
        // recompute below.
        if (!c.formula || channel_index_exact(added, c.name)) continue;
        Channel v;
        v.name = c.name;
        v.formula = c.formula;
        added.channels.push_back(std::move(v));
    }
    for (Channel& c : added.channels) {
        const auto twin = channel_index_exact(main, c.name);
        if (!twin) continue;
        const Channel& m = main.channels[*twin];
        // The main session's settings replace the added file's own, even when the main channel has
        // none. A channel without a namesake keeps its settings, which are baked all the same.
        c.filter = m.filter;
        c.cal = m.cal;
    }
    (void)recompute_virtual_channels(added);
    // Baking comes last: the virtual channels just added have no values to calibrate or filter
    // until the recompute has run.
    bake_calibration_and_filters(added);
}

void text_number(std::string& out, double v) {
    char buf[64];
    // Three decimals make the key ignore smaller changes: 90.1231 and 90.1234 both give "90.123"
    // and trigger no refresh.
    std::snprintf(buf, sizeof buf, "%.3f", v);
    out += buf;
}

void text_index(std::string& out, std::optional<std::size_t> i) {
    out += i ? std::to_string(*i) : std::string("-");
}

}  // namespace

void toggle_compared_selection(App& app, std::optional<std::size_t> file,
                               std::optional<std::size_t> lap) {
    SessionLaps& d = app.data;
    auto& sel = d.compare_selection;
    const auto it = std::find_if(sel.begin(), sel.end(), [&](const CompareSelection& s) {
        // Both optionals must match, so a whole-file selection (no lap) is distinct from lap 0 of
        // the same file.
        return s.file == file && s.lap == lap;
    });
    if (it != sel.end()) {
        const auto removed = static_cast<std::size_t>(it - sel.begin());
        sel.erase(it);
        // The mouse-offset selection is an index into the same list. If it is 3, removing 1 makes
        // it 2, removing 3 clears it, and removing 5 leaves it alone.
        if (d.mouse_offset_selection) {
            if (*d.mouse_offset_selection == removed)
                d.mouse_offset_selection.reset();
            else if (*d.mouse_offset_selection > removed)
                --*d.mouse_offset_selection;
        }
        return;
    }
    // Unticking does not lower the counter, so a lap ticked again takes the next colour rather
    // than its former one. A counter of 9 gives colour 1.
    const platform::Color32 colour = current_palette()[d.selection_colour_counter % 8];
    sel.push_back({file, lap, 0.0, colour});
    ++d.selection_colour_counter;
}

std::optional<std::pair<std::size_t, Lap>> delta_reference_lap(const App& app) {
    std::vector<Ticked> ticked;
    for (std::size_t i = 0; i < app.data.compare_selection.size(); ++i) {
        const CompareSelection& s = app.data.compare_selection[i];
        // Whole-file selections cannot be a reference, and a lap index beyond its file's list is
        // passed over.
        if (!s.lap) continue;
        const std::vector<Lap>* laps = laps_of(app, s.file);
        if (!laps || *s.lap >= laps->size()) continue;
        ticked.push_back({i, (*laps)[*s.lap], laps->size()});
    }
    std::vector<Ticked> full;
    for (const Ticked& t : ticked)
        if (is_full_lap(t.lap, t.lap_count)) full.push_back(t);
    if (full.empty()) full = ticked;

    const Ticked* pick = nullptr;
    switch (app.data.delta_ref_mode) {
        case DeltaRefMode::Fastest:
            pick = shortest(full);
            break;
        case DeltaRefMode::First:
            pick = full.empty() ? nullptr : &full.front();
            break;
        case DeltaRefMode::Chosen:
            // The designated lap is sought among all ticked laps, so a first or last lap of a file
            // can be the reference here. If it is no longer ticked, the fallback also takes the
            // shortest of all ticked laps, where Fastest prefers the full ones.
            if (app.data.chosen_delta_ref) {
                for (const Ticked& t : ticked) {
                    const CompareSelection& s = app.data.compare_selection[t.selection];
                    if (s.file == app.data.chosen_delta_ref->first &&
                        s.lap == app.data.chosen_delta_ref->second) {
                        pick = &t;
                        break;
                    }
                }
            }
            if (!pick) pick = shortest(ticked);
            break;
    }
    if (!pick) return std::nullopt;
    // `pick` points into the local vectors, so the lap is returned by copy, with its index in
    // compare_selection.
    return std::pair{pick->selection, pick->lap};
}

void forget_compared_values(App& app) {
    auto forget = [](std::vector<PlotWindow>& windows) {
        for (PlotWindow& w : windows) w.compared_cache = ComparedLapCache{};
    };
    forget(app.workspace.plot_windows);
    forget(app.workspace.floating_windows);
    for (TabRecord& tab : app.workspace.tabs) forget(tab.windows);
}

std::vector<ComparedLap> compared_lap_labels(bool compare_mode,
                                             std::span<const CompareSelection> selections,
                                             std::optional<std::size_t> mouse_offset_selection,
                                             std::span<const Lap> current_laps,
                                             const ComparedFiles& files, const SessionData* main,
                                             std::optional<std::size_t> reference_selection,
                                             std::optional<double> cursor_distance) {
    std::vector<ComparedLap> out;
    if (!compare_mode) return out;
    // `i` is the position in `selections`, and the mouse-offset and reference arguments are
    // compared with it. Entries that do not resolve are skipped, so it can differ from the
    // position in the result.
    for (std::size_t i = 0; i < selections.size(); ++i) {
        const CompareSelection& s = selections[i];
        const SessionData* session = main;
        std::span<const Lap> laps = current_laps;
        std::string name;
        if (s.file) {
            if (*s.file >= files.size()) continue;
            session = &files[*s.file]->session;
            laps = files[*s.file]->laps;
            name = files[*s.file]->name;
        } else {
            if (!main) continue;
            name = compared_file_name(main->source);
        }
        ComparedLap entry;
        // A plain pointer to the open or the compared file's session: the entry must not outlive
        // that session.
        entry.session = session;
        if (s.lap) {
            if (*s.lap >= laps.size()) continue;
            const Lap& lap = laps[*s.lap];
            entry.start = lap.start;
            entry.end = lap.end;
            entry.label = name + " \xC2\xB7 " + lap_label(lap, laps.size());
        } else {
            // A whole file spans its first to its last time, so a session without samples has no
            // bounds to give.
            if (session->time.empty()) continue;
            entry.start = session->time.front();
            entry.end = session->time.back();
            entry.label = name;
        }
        entry.time_offset = s.offset_s;
        entry.color = {s.colour.r, s.colour.g, s.colour.b, s.colour.a};
        // An empty optional equals no index, so without a mouse-offset selection or a reference
        // both flags are false.
        entry.drag_shift = mouse_offset_selection == i;
        entry.is_reference = reference_selection == i;
        entry.cursor_distance = cursor_distance;
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<ComparedLap> compared_lap_labels(const App& app) {
    const SessionData* main = app.data.session ? &*app.data.session : nullptr;
    if (!app.data.compare_mode) return {};
    std::optional<std::size_t> reference;
    if (const auto ref = delta_reference_lap(app)) reference = ref->first;
    std::optional<double> cursor_distance;
    // Only the live plot windows are searched, and the first with a distance cursor decides;
    // without one, the laps get no cursor distance.
    for (const PlotWindow& w : app.workspace.plot_windows) {
        if (!w.distance_cursor) continue;
        cursor_distance = w.cursor_x;
        break;
    }
    return compared_lap_labels(app.data.compare_mode, app.data.compare_selection,
                               app.data.mouse_offset_selection, app.data.laps,
                               app.data.compared_files, main, reference, cursor_distance);
}

void reset_comparison_channels(App& app) {
    // The channel count is compared before and after storing: it grows only if the open session
    // had no distance channel and gains one.
    const std::size_t main_count = app.data.session ? app.data.session->channels.size() : 0;
    for_each_session(app, [](SessionData& s, std::optional<std::size_t>) { store_distance(s); });
    const bool main_gained = app.data.session && app.data.session->channels.size() != main_count;
    // The names the windows show are taken before any channel goes, so that no curve is left
    // pointing at the index of a channel that moved.
    ShownChannels shown = record_shown_channels(app);
    bool main_lost = false;
    for_each_session(app, [&](SessionData& s, std::optional<std::size_t> file) {
        const std::size_t before = s.channels.size();
        remove_computed_channel(s, "delta_t");
        remove_computed_channel(s, "delta_gps");
        // Only a loss in the open session matters here; compared files lose their deltas without
        // the windows being rebound.
        if (!file && s.channels.size() != before) main_lost = true;
    });
    if (!main_lost) {
        // A distance made just now is not in the cut session yet.
        if (main_gained) main_session_changed(app);
        return;
    }
    auto drop = [](std::vector<DisplayedChannels>& windows) {
        // Names are blanked in place, so each window's curve list keeps its length while the two
        // deltas have no name left to be rebound to.
        for (DisplayedChannels& w : windows)
            for (std::string& name : w.curves)
                if (name == "delta_t" || name == "delta_gps") name.clear();
    };
    drop(shown.live);
    for (auto& tab : shown.tabs) drop(tab);
    drop(shown.floating);
    main_session_changed(app, &shown);
}

void add_compared_file(App& app, const std::filesystem::path& path) {
    // Held outside the lambda, which returns only the session; it stays empty for a recording that
    // is not telemetry.
    std::optional<TelemetryVideo> video;
    auto opened = guard_allocation([&]() -> Result<SessionData> {
        if (is_telemetry_file(path)) {
            auto source = open_telemetry_source(path);
            if (!source) return fail(source.error());
            video = source->video;
            return std::move(source->session);
        }
        return import_by_extension(path);
    });
    // Nothing in the compared files has changed at this point, so a failed import leaves the
    // comparison as it was.
    if (!opened) {
        app.status_warning = std::string(tr("Comparaison :", "Comparison:")) + " " + opened.error();
        return;
    }
    auto file = std::make_unique<ComparedFile>();
    file->infos = read_file_meta(path_text(path));
    file->session = std::move(*opened);
    // With no open session there is nothing to match, and the file keeps its own calibrations and
    // filters unbaked.
    if (app.data.session) make_comparable(file->session, *app.data.session);
    file->name = compared_file_name(path_text(path));
    file->video = std::move(video);
    app.data.compared_files.push_back(std::move(file));
    forget_compared_values(app);
    app.status_warning.reset();
    // Runs after the file is in the list, so that the setup covers it too.
    after_load_setup(app);
}

// With a mode numbered 0 and no chosen lap, ticking lap 2 of the open file (61.5 to 152.25 s) and
// the whole of compared file 0 gives "0|-:2:61.500:152.250|0:-:nan:nan".
std::string comparison_key(const App& app) {
    if (!app.data.compare_mode) return {};
    // The reference choice: the mode, and the designated lap when there is one.
    std::string key = std::to_string(static_cast<int>(app.data.delta_ref_mode));
    if (app.data.chosen_delta_ref) {
        key += '@';
        text_index(key, app.data.chosen_delta_ref->first);
        key += ':';
        text_index(key, app.data.chosen_delta_ref->second);
    }
    for (const CompareSelection& s : app.data.compare_selection) {
        key += '|';
        text_index(key, s.file);
        key += ':';
        text_index(key, s.lap);
        // The bounds are in the key so that laps cut again at other times trigger a refresh even
        // though their indices are unchanged.
        double start = kNan, end = kNan;
        if (s.lap) {
            const std::vector<Lap>* laps = laps_of(app, s.file);
            if (laps && *s.lap < laps->size()) {
                start = (*laps)[*s.lap].start;
                end = (*laps)[*s.lap].end;
            }
        }
        key += ':';
        text_number(key, start);
        key += ':';
        text_number(key, end);
    }
    return key;
}

// A real key is empty or starts with the mode's number, so it never equals this word.
void mark_comparison_stale(App& app) { app.data.comparison_key = "stale"; }

Series lap_relative_distance(const Series& distance, std::span<const Lap> laps) {
    const std::size_t n = std::min(distance.times.size(), distance.values.size());
    // Every sample starts as NaN and only those inside a lap are overwritten, which leaves the
    // gaps between laps undrawn.
    Series out{distance.times, std::vector<double>(n, kNan)};
    out.times.resize(n);
    const std::span<const double> t(distance.times.data(), n);
    const std::span<const double> v(distance.values.data(), n);
    for (const Lap& lap : laps) {
        const double start[] = {lap.start};
        // The distance at the lap start is interpolated, since the start may fall between samples.
        // If it is 1200 m, a sample at 1350 m becomes 150 m. Without a finite value there, the lap
        // writes nothing.
        const double zero = resample_linear(t, v, start)[0];
        if (!std::isfinite(zero)) continue;
        for (std::size_t i = 0; i < n; ++i)
            if (t[i] >= lap.start && t[i] <= lap.end && std::isfinite(v[i]))
                out.values[i] = v[i] - zero;
    }
    return out;
}

std::vector<Lap> ticked_laps_of_file(std::span<const CompareSelection> selection,
                                     std::optional<std::size_t> file, std::span<const Lap> laps) {
    std::vector<Lap> out;
    for (const CompareSelection& s : selection)
        if (s.file == file && s.lap && *s.lap < laps.size()) out.push_back(laps[*s.lap]);
    return out;
}

double longest_ticked_lap(const App& app) {
    double longest = 0.0;
    for (const CompareSelection& s : app.data.compare_selection) {
        const std::vector<Lap>* laps = laps_of(app, s.file);
        if (!s.lap || !laps || *s.lap >= laps->size()) continue;
        const double d = (*laps)[*s.lap].end - (*laps)[*s.lap].start;
        if (d > longest) longest = d;  // NaN never wins
    }
    return longest;
}

void wrap_replay_cursor(App& app, bool replay_running) {
    if (!app.data.compare_mode || !replay_running) return;
    const double longest = longest_ticked_lap(app);
    // Written as a negation so that NaN also leaves, as does a length of practically zero, which
    // has no room to loop in.
    if (!(longest > 1e-6)) return;
    double& cursor = app.workspace.cursor_time;
    if (!(cursor >= longest)) return;
    const double wrapped = cursor - longest;
    // With a longest lap of 90 s, a cursor at 90.5 goes to 0.5; one at 200 would land at 110,
    // still outside, and goes to 0.
    cursor = wrapped >= 0.0 && wrapped < longest ? wrapped : 0.0;
}

bool replay_running(const App& app) {
    return (app.video && app.video->playing) ||
           (app.scene3d.state.open && app.scene3d.state.playing) ||
           splat_window_replaying(app.splat_window);
}

namespace {

// The distance (re-zeroed at every lap start) and the two delta channels of one file taking
// part, over its ticked laps.
void store_comparison_channels(SessionData& s, std::span<const Lap> laps,
                               std::span<const Lap> ticked, const DeltaReference& reference) {
    const std::optional<Series> distance = compute_distance(s);
    if (distance) {
        // The re-zeroed series is only for display; the delta below is computed from the running
        // distance.
        store_computed(s, "distance", lap_relative_distance(*distance, laps), "m");
        if (auto dt = delta_by_distance(ticked, *distance, reference))
            store_computed(s, "delta_t", std::move(*dt), "s");
    }
    // Outside the distance test, since the position delta does not use that series: a file without
    // a distance can still get this channel.
    if (auto dg = delta_by_position(s, ticked, reference))
        store_computed(s, "delta_gps", std::move(*dg), "s");
}

}  // namespace

bool refresh_comparison(App& app) {
    // Comes before the key test because the cursor must loop on every frame, including those where
    // the comparison has not changed.
    wrap_replay_cursor(app, replay_running(app));
    std::string key = comparison_key(app);
    if (key == app.data.comparison_key) return false;
    // Stored before the work, so that every return below counts the change as handled and the next
    // frame does not repeat it.
    app.data.comparison_key = std::move(key);
    if (!app.data.compare_mode) {
        reset_comparison_channels(app);
        return true;
    }
    const std::optional<std::pair<std::size_t, Lap>> ref = delta_reference_lap(app);
    if (!ref) {
        reset_comparison_channels(app);
        return true;
    }
    // The reference lap resolved, so its file is the open one or a compared file that exists.
    const SessionData* holder = session_of(app, app.data.compare_selection[ref->first].file);
    if (!holder) return true;
    // Built once from the reference lap's own file, before any channel is stored, and shared by
    // all files so that their deltas have the same zero.
    const DeltaReference reference =
        delta_reference(*holder, ref->second, compute_distance(*holder));

    SessionLaps& d = app.data;
    // The open file is handled even when none of its laps is ticked, while a compared file needs a
    // selection that names it.
    if (d.session && !d.laps.empty())
        store_comparison_channels(*d.session, d.laps,
                                  ticked_laps_of_file(d.compare_selection, std::nullopt, d.laps),
                                  reference);
    std::vector<std::size_t> files;
    for (const CompareSelection& sel : d.compare_selection)
        if (sel.file) files.push_back(*sel.file);
    // Each file is rebuilt once, however many of its laps are ticked: 2, 0, 2 becomes 0, 2.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (std::size_t i : files) {
        // The indices are sorted, so after the first one out of range none can be valid.
        if (i >= d.compared_files.size()) break;
        ComparedFile& f = *d.compared_files[i];
        if (f.laps.empty()) continue;
        store_comparison_channels(f.session, f.laps,
                                  ticked_laps_of_file(d.compare_selection, i, f.laps), reference);
    }
    // Called once, after all the channels are stored, so that what is derived from the main
    // session includes the new distance and deltas.
    main_session_changed(app);
    return true;
}
