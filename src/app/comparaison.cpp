// The comparison state, compared files and the refresh of their delta channels.
#include "app/comparaison.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/mod.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "delta.hpp"
#include "dist.hpp"
#include "dsp.hpp"
#include "importers.hpp"
#include "session.hpp"
#include "statut.hpp"
#include "theme.hpp"
#include "vchan.hpp"
#include "video_telemetry.hpp"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The lap list of a selection's file: the open file's, or the compared file's; none when the file
// index is out of range.
const std::vector<Lap>* laps_of(const App& app, std::optional<std::size_t> file) {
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
        if (!best || (best->lap.end - best->lap.start) > (c.lap.end - c.lap.start)) best = &c;
    }
    return best;
}

struct Ticked {
    std::size_t selection;
    Lap lap;
    std::size_t lap_count;
};

// Every session of the comparison: the open one, then the compared files' in order.
template <class F>
void for_each_session(App& app, F&& f) {
    if (app.data.session) f(*app.data.session, std::optional<std::size_t>{});
    for (std::size_t i = 0; i < app.data.compared_files.size(); ++i)
        f(app.data.compared_files[i]->session, std::optional<std::size_t>{i});
}

void store_distance(SessionData& s) {
    if (auto d = compute_distance(s))
        upsert_computed_channel(s, "distance", std::move(d->values), TimeBase(std::move(d->times)),
                                "m");
}

// Bakes calibrations and then filters into the values, so that a compared file reads as shown.
void bake_calibration_and_filters(SessionData& s) {
    for (Channel& c : s.channels) {
        if (!c.cal) continue;
        for (double& v : c.values) v = c.cal->offset + c.cal->scale * v;
        c.cal.reset();
    }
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
        c.filter = m.filter;
        c.cal = m.cal;
    }
    (void)recompute_virtual_channels(added);
    bake_calibration_and_filters(added);
}

void text_number(std::string& out, double v) {
    char buf[64];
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
        return s.file == file && s.lap == lap;
    });
    if (it != sel.end()) {
        const auto removed = static_cast<std::size_t>(it - sel.begin());
        sel.erase(it);
        if (d.mouse_offset_selection) {
            if (*d.mouse_offset_selection == removed)
                d.mouse_offset_selection.reset();
            else if (*d.mouse_offset_selection > removed)
                --*d.mouse_offset_selection;
        }
        return;
    }
    const platform::Color32 colour = current_palette()[d.selection_colour_counter % 8];
    sel.push_back({file, lap, 0.0, colour});
    ++d.selection_colour_counter;
}

std::optional<std::pair<std::size_t, Lap>> delta_reference_lap(const App& app) {
    std::vector<Ticked> ticked;
    for (std::size_t i = 0; i < app.data.compare_selection.size(); ++i) {
        const CompareSelection& s = app.data.compare_selection[i];
        if (!s.lap) continue;
        const std::vector<Lap>* laps = laps_of(app, s.file);
        if (!laps || *s.lap >= laps->size()) continue;
        ticked.push_back({i, (*laps)[*s.lap], laps->size()});
    }
    std::vector<Ticked> full;
    for (const Ticked& t : ticked)
        if (t.lap.number > 1 && t.lap.number < t.lap_count) full.push_back(t);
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
    return std::pair{pick->selection, pick->lap};
}

std::string compared_file_name(const std::string& path) {
    if (auto name = path_file_name(std::filesystem::path(path))) return *name;
    return path;
}

std::vector<ComparedLap> compared_lap_labels(bool compare_mode,
                                             std::span<const CompareSelection> selections,
                                             std::optional<std::size_t> mouse_offset_selection,
                                             std::span<const Lap> current_laps,
                                             const ComparedFiles& files, const SessionData* main) {
    std::vector<ComparedLap> out;
    if (!compare_mode) return out;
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
        entry.session = session;
        if (s.lap) {
            if (*s.lap >= laps.size()) continue;
            const Lap& lap = laps[*s.lap];
            entry.start = lap.start;
            entry.end = lap.end;
            entry.label = name + " \xC2\xB7 " + lap_label(lap, laps.size());
        } else {
            if (session->time.empty()) continue;
            entry.start = session->time.front();
            entry.end = session->time.back();
            entry.label = name;
        }
        entry.time_offset = s.offset_s;
        entry.color = {s.colour.r, s.colour.g, s.colour.b, s.colour.a};
        entry.drag_shift = mouse_offset_selection == i;
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<ComparedLap> compared_lap_labels(const App& app) {
    const SessionData* main = app.data.session ? &*app.data.session : nullptr;
    return compared_lap_labels(app.data.compare_mode, app.data.compare_selection,
                               app.data.mouse_offset_selection, app.data.laps,
                               app.data.compared_files, main);
}

void reset_comparison_channels(App& app) {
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
        if (!file && s.channels.size() != before) main_lost = true;
    });
    if (!main_lost) {
        // A distance made just now is not in the cut session yet.
        if (main_gained) main_session_changed(app);
        return;
    }
    auto drop = [](std::vector<DisplayedChannels>& windows) {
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
    auto opened = guard_allocation([&]() -> Result<SessionData> {
        if (is_telemetry_file(path)) {
            auto source = open_telemetry_source(path);
            if (!source) return fail(source.error());
            return std::move(source->session);
        }
        return import_by_extension(path);
    });
    if (!opened) {
        app.status_warning = std::string(tr("Comparaison :", "Comparison:")) + " " + opened.error();
        return;
    }
    auto file = std::make_unique<ComparedFile>();
    file->infos = read_file_meta(path_text(path));
    file->session = std::move(*opened);
    if (app.data.session) make_comparable(file->session, *app.data.session);
    file->name = compared_file_name(path_text(path));
    app.data.compared_files.push_back(std::move(file));
    app.status_warning.reset();
    after_load_setup(app);
}

std::string comparison_key(const App& app) {
    std::string key = std::to_string(static_cast<int>(app.data.delta_ref_mode));
    key += '|';
    if (app.data.chosen_delta_ref) {
        text_index(key, app.data.chosen_delta_ref->first);
        key += ':';
        text_index(key, app.data.chosen_delta_ref->second);
    } else {
        key += "none";
    }
    for (const CompareSelection& s : app.data.compare_selection) {
        key += '|';
        text_index(key, s.file);
        key += '/';
        text_index(key, s.lap);
        double start = kNan, end = kNan;
        if (s.lap) {
            const std::vector<Lap>* laps = laps_of(app, s.file);
            if (laps && *s.lap < laps->size()) {
                start = (*laps)[*s.lap].start;
                end = (*laps)[*s.lap].end;
            }
        }
        key += '/';
        text_number(key, start);
        key += '/';
        text_number(key, end);
    }
    return key;
}

bool refresh_comparison(App& app) {
    std::string key = comparison_key(app);
    if (key == app.data.comparison_key) return false;
    app.data.comparison_key = std::move(key);
    std::optional<std::pair<std::size_t, Lap>> ref;
    if (app.data.compare_mode) ref = delta_reference_lap(app);
    SessionData* holder =
        ref ? session_of(app, app.data.compare_selection[ref->first].file) : nullptr;
    if (!holder) {
        reset_comparison_channels(app);
        return true;
    }
    const DeltaReference reference =
        delta_reference(*holder, ref->second, compute_distance(*holder));
    for_each_session(app, [&](SessionData& s, std::optional<std::size_t> file) {
        std::vector<Lap> ticked;
        const std::vector<Lap>* laps = laps_of(app, file);
        for (const CompareSelection& sel : app.data.compare_selection)
            if (sel.file == file && sel.lap && laps && *sel.lap < laps->size())
                ticked.push_back((*laps)[*sel.lap]);
        const std::optional<Series> distance = compute_distance(s);
        if (distance) {
            upsert_computed_channel(s, "distance", distance->values, TimeBase(distance->times),
                                    "m");
            if (auto dt = delta_by_distance(ticked, *distance, reference))
                upsert_computed_channel(s, "delta_t", std::move(dt->values),
                                        TimeBase(std::move(dt->times)), "s");
        }
        if (auto dg = delta_by_position(s, ticked, reference))
            upsert_computed_channel(s, "delta_gps", std::move(dg->values),
                                    TimeBase(std::move(dg->times)), "s");
    });
    main_session_changed(app);
    return true;
}
