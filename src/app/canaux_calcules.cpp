// Computed channels, corrected positions and the rebinding of curves by channel name.
#include "app/canaux_calcules.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/chargement.hpp"
#include "base/i18n.hpp"
#include "laps/delta.hpp"
#include "laps/dist.hpp"
#include "session/session.hpp"
#include "session/vchan.hpp"

namespace {

const SessionData* active_of(const App& app) { return app.active_session(); }

// Touches the message and its error flag but leaves status_warning as it is, so actions that want
// an earlier alert gone reset it themselves.
void set_status(App& app, std::string text) {
    app.status_message = std::move(text);
    app.status_is_error = false;
}

void set_alert(App& app, std::string text) { app.status_warning = std::move(text); }

// Turns channel indexes into names. A curve with an index out of range yields an empty string
// instead of being skipped, so entry i of a list always belongs to curve i; rebind_to_names relies
// on that pairing.
DisplayedChannels displayed_channels(const PlotWindow& w, const SessionData& session) {
    auto names = [&](const std::vector<PlotCurve>& curves) {
        std::vector<std::string> out;
        out.reserve(curves.size());
        for (const PlotCurve& c : curves)
            out.push_back(c.channel < session.channels.size() ? session.channels[c.channel].name
                                                              : std::string());
        return out;
    };
    return {names(w.curves), names(w.xy_x_curves)};
}

// Binds each curve to the first channel named as recorded; curves without one are dropped.
void rebind_to_names(const SessionData& session, std::vector<PlotCurve>& curves,
                     std::span<const std::string> names) {
    // Survivors are moved into a new vector in their old order, and the index i keeps matching
    // `names` while curves are being dropped.
    std::vector<PlotCurve> kept;
    kept.reserve(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        PlotCurve& c = curves[i];
        // The recorded name wins over the one the curve carries; a curve beyond the end of the
        // recorded list is looked up by its own name.
        if (i < names.size()) c.channel_name = names[i];
        // An index equal to the channel count means "no channel". The old index cannot be kept:
        // after channel 3 is erased, index 5 designates what used to be channel 6.
        c.channel = session.channels.size();  // looked up again by the name
        if (c.channel_name.empty()) continue;
        refresh_curve_values(c, session);
        // An index still out of range after the refresh means that no channel has this name, so
        // the curve is not kept.
        if (c.channel < session.channels.size()) kept.push_back(std::move(c));
    }
    curves = std::move(kept);
}

// Takes the series by value and moves both vectors out of it; callers give up their copy with
// std::move.
void store_series(SessionData& session, std::string_view name, Series series,
                  std::string_view unit) {
    upsert_computed_channel(session, name, std::move(series.values),
                            TimeBase(std::move(series.times)), unit);
}

}  // namespace

// ---- curve maintenance ----

std::vector<DisplayedChannels> displayed_channels_of_windows(std::span<const PlotWindow> windows,
                                                             const SessionData& session) {
    std::vector<DisplayedChannels> out;
    out.reserve(windows.size());
    for (const PlotWindow& w : windows) out.push_back(displayed_channels(w, session));
    return out;
}

std::vector<std::vector<DisplayedChannels>> displayed_channels_by_tab(
    std::span<const TabRecord> tabs, const SessionData& session) {
    std::vector<std::vector<DisplayedChannels>> out;
    out.reserve(tabs.size());
    for (const TabRecord& t : tabs)
        out.push_back(displayed_channels_of_windows(t.windows, session));
    return out;
}

void refresh_window_curves(const SessionData& session, std::span<PlotWindow> windows,
                           std::span<const DisplayedChannels> names) {
    // Windows without a recorded entry are left untouched, curves and caches included.
    const std::size_t n = std::min(windows.size(), names.size());
    for (std::size_t i = 0; i < n; ++i) {
        rebind_to_names(session, windows[i].curves, names[i].curves);
        rebind_to_names(session, windows[i].xy_x_curves, names[i].x_curves);
        // Cached results belong to the values the curves had before the rebinding, so both caches
        // are emptied even when the same channels were found again.
        windows[i].psd_cache.clear();
        windows[i].rainfall_cache.clear();
    }
}

void remove_curves_of_channels(std::vector<PlotCurve>& curves, std::span<const Channel> channels,
                               std::string_view name1, std::string_view name2) {
    std::erase_if(curves, [&](const PlotCurve& c) {
        // This test has to come first: it keeps the name lookup below within the bounds of
        // `channels`.
        if (c.channel >= channels.size()) return true;
        const std::string& name = channels[c.channel].name;
        return name == name1 || name == name2;
    });
}

// Has to run before channels are added or removed, because it resolves names through the curves'
// current indexes. The result owns copies of the strings and so stays valid while the session
// changes.
ShownChannels record_shown_channels(const App& app) {
    ShownChannels out;
    const SessionData* s = active_of(app);
    if (!s) return out;
    out.live = displayed_channels_of_windows(app.workspace.plot_windows, *s);
    out.tabs = displayed_channels_by_tab(app.workspace.tabs, *s);
    out.floating = displayed_channels_of_windows(app.workspace.floating_windows, *s);
    return out;
}

void rebind_curves_by_name(App& app, const ShownChannels* shown) {
    // Advanced ahead of the early return below, so the counter also moves when there is nothing to
    // bind.
    ++app.data.values_version;
    // Without a session every curve is bound to none: no channel, no values, its name kept for
    // the next file.
    static const SessionData kNoSession;
    const SessionData* s = active_of(app);
    // Recorded names cannot be looked up without a session, and going on would drop every curve;
    // the windows are left as they are.
    if (!s && shown) return;
    if (!s) s = &kNoSession;
    // Two ways to rebind: with recorded names, curves whose channel has disappeared are erased;
    // without them, control falls through to rebind_all_curves, which works from the names the
    // curves hold themselves.
    if (shown) {
        refresh_window_curves(*s, app.workspace.plot_windows, shown->live);
        // Tabs are paired by position, so the tab list must keep its order between the recording
        // and this call; the double bound covers lists of different length.
        for (std::size_t t = 0; t < app.workspace.tabs.size() && t < shown->tabs.size(); ++t)
            refresh_window_curves(*s, app.workspace.tabs[t].windows, shown->tabs[t]);
        refresh_window_curves(*s, app.workspace.floating_windows, shown->floating);
        return;
    }
    ::rebind_all_curves(s, app.workspace.plot_windows, {});
    for (TabRecord& t : app.workspace.tabs) ::rebind_all_curves(s, t.windows, {});
    ::rebind_all_curves(s, app.workspace.floating_windows, {});
}

void main_session_changed(App& app, const ShownChannels* shown) {
    // The rebuild comes first because the rebinding reads the active session; in the other order,
    // curves could be bound to a cut session that lacks the new channels.
    if (app.data.cut_session) rebuild_cut_session(app);
    rebind_curves_by_name(app, shown);
}

// ---- computed channels ----

void remove_computed_channel(SessionData& session, std::string_view name) {
    // Erasing shifts the indexes of the channels behind it, so curves have to be rebound by name
    // before their indexes are used again.
    std::erase_if(session.channels, [&](const Channel& c) { return c.computed && c.name == name; });
}

// Called without a null check, so a replacement must be a real function.
GpsAccelerationsFn gps_accelerations_hook = compute_gps_accelerations;

// Any channel named "distance", recorded or computed, stops this one, whereas add_distance_channel
// computes and stores anew each time. No curve is rebound here; that is left to the caller.
bool add_missing_distance(SessionData& session) {
    if (channel_index_exact(session, "distance")) return false;
    auto d = compute_distance(session);
    if (!d) return false;
    store_series(session, "distance", std::move(*d), "m");
    return true;
}

void store_gps_acceleration_channels(SessionData& session, const GpsAccelerations& acc) {
    // One time base built from the result serves the three channels, so they share the same sample
    // times.
    const TimeBase times(acc.times);
    upsert_computed_channel(session, "gps_a_long", acc.a_long, times, "g");
    upsert_computed_channel(session, "gps_a_lat", acc.a_lat, times, "g");
    upsert_computed_channel(session, "gps_slope", acc.slope_pct, times, "%");
}

void add_distance_channel(App& app) {
    if (!app.data.session) return;
    // Computed before anything is stored: on failure the session and its curves stay as they were.
    auto distance = compute_distance(*app.data.session);
    if (!distance) {
        set_alert(app, std::string(tr("Ni vitesse ni GPS : impossible de calculer la distance.",
                                      "Neither speed nor GPS: cannot compute distance.")));
        return;
    }
    store_series(*app.data.session, "distance", std::move(*distance), "m");
    set_status(app,
               std::string(tr("Canal « distance » ajouté (m). Axe X d'une fenêtre X/Y pour "
                              "superposer par distance.",
                              "Channel “distance” added (m). Use it as an X/Y window's X axis to "
                              "overlay by distance.")));
    main_session_changed(app);
}

namespace {

// The lap chosen on the lap bar, else the shortest full lap (neither the first nor the last),
// else the shortest lap; ties keep the earlier.
const Lap& delta_channels_reference(const App& app) {
    // `laps` must not be empty, since the last line dereferences `best`; compute_delta_channels
    // checks this beforehand. The returned reference points into app.data.laps.
    const std::vector<Lap>& laps = app.data.laps;
    // The chosen index is compared with the current lap count, so a choice that no longer fits the
    // list falls back to the automatic one.
    if (app.data.reference_lap && *app.data.reference_lap < laps.size())
        return laps[*app.data.reference_lap];
    const Lap* best = nullptr;
    auto consider = [&](const Lap& l) {
        // The strict comparison keeps the earlier lap on a tie. With laps of 95, 82, 80, 80 and 40
        // s, the full laps are the middle three and the third lap wins; the 40 s lap is last and
        // is not considered.
        if (!best || (best->end - best->start) > (l.end - l.start)) best = &l;
    };
    for (const Lap& l : laps)
        if (is_full_lap(l, laps.size())) consider(l);
    // Reached when no lap counts as full, as with one or two laps; the first and last laps then
    // compete too.
    if (!best)
        for (const Lap& l : laps) consider(l);
    return *best;
}

}  // namespace

void compute_delta_channels(App& app, bool by_position) {
    if (!app.data.session) return;
    SessionData& session = *app.data.session;
    const std::vector<Lap>& laps = app.data.laps;
    if (laps.empty()) {
        set_alert(app, std::string(tr("Aucun tour : découpez d'abord (Séance → Laps).",
                                      "No laps: split first (Session → Laps).")));
        return;
    }
    const Lap reference_lap = delta_channels_reference(app);
    // May be empty when there is neither speed nor GPS. That rules out the distance method below,
    // while the position method is still tried.
    const std::optional<Series> distance = compute_distance(session);
    const DeltaReference reference = delta_reference(session, reference_lap, distance);
    // Stays empty both when the distance is missing and when the chosen delta function gives up,
    // so a single test below covers each failure, before anything is stored.
    std::optional<Series> result;
    if (by_position)
        result = delta_by_position(session, laps, reference);
    else if (distance)
        result = delta_by_distance(laps, *distance, reference);
    if (!result) {
        set_alert(app, by_position
                           ? std::string(tr("Pas de position GPS exploitable sur le tour de "
                                            "référence : écart par GPS impossible.",
                                            "No usable GPS position on the reference lap: "
                                            "GPS-matched delta impossible."))
                           : std::string(tr("Ni vitesse ni GPS, ou tour de référence trop "
                                            "court : delta-temps impossible.",
                                            "Neither speed nor GPS, or reference lap too short: "
                                            "delta-time impossible.")));
        return;
    }
    // The two methods write to different names, so both results can be present and compared;
    // running one method again concerns its own channel alone.
    store_series(session, by_position ? "delta_gps" : "delta_t", std::move(*result), "s");
    app.status_warning.reset();
    if (by_position)
        set_status(app, std::string(tr("Canal « delta_gps » ajouté (s) : écart au tour de "
                                       "référence apparié par position GPS (positif = plus lent).",
                                       "Channel delta_gps added (s): delta vs reference lap "
                                       "matched by GPS position (positive = slower).")));
    else
        set_status(app, std::string(tr("Canal « delta_t » ajouté (s) : temps perdu/gagné vs tour "
                                       "de référence (positif = plus lent).",
                                       "Channel delta_t added (s): time lost/gained vs reference "
                                       "lap (positive = slower).")));
    main_session_changed(app);
}

void add_gps_acceleration_channels(App& app) {
    if (!app.data.session) return;
    SessionData& session = *app.data.session;
    const std::optional<GpsAccelerations> acc = gps_accelerations_hook(session);
    if (!acc) {
        set_alert(app, std::string(tr("Trace GPS inexploitable : les accélérations GPS en "
                                      "dépendent.",
                                      "Unusable GPS track: the GPS accelerations depend on it.")));
        return;
    }
    // The closing part of the status message: it names the altitude channel behind the slope, or
    // says that the slope is zero for want of one.
    const std::string note =
        acc->altitude_channel
            ? trf("pente tirée de « {} »", "slope from “{}”", *acc->altitude_channel)
            : std::string(tr("sans altitude : pente nulle", "no altitude: zero slope"));
    // Order matters: the new channels are stored, then the virtual channels are recomputed so they
    // can use them, and only then are the curves rebound to the final values.
    store_gps_acceleration_channels(session, *acc);
    (void)recompute_virtual_channels(session);
    main_session_changed(app);
    app.status_warning.reset();
    set_status(app,
               trf("Canaux « gps_a_long », « gps_a_lat » (g) et « gps_slope » (%) "
                   "calculés — {}.",
                   "Channels gps_a_long, gps_a_lat (g) and gps_slope (%) computed — {}.", note));
}

// Every failure returns before the first channel is stored, so an unsuccessful call leaves the
// session unchanged.
GpsXyOutcome compute_gps_xy_channels(SessionData& session) {
    GpsXyOutcome out;
    // The names are filled in before any check, which lets compute_gps_xy quote them in its alert.
    std::tie(out.lat, out.lon) = resolve_position_source(session);
    const auto lat_i = channel_index_exact(session, out.lat);
    const auto lon_i = channel_index_exact(session, out.lon);
    if (!lat_i || !lon_i) return out;
    const Series lat = channel_series(session, *lat_i);
    Series lon = channel_series(session, *lon_i);
    // The loops below use one index for times and values, so unequal lengths are refused here.
    if (lat.times.size() != lat.values.size() || lon.times.size() != lon.values.size()) return out;
    // Afterwards, index i means the same instant in both lists. Identical time lists skip the
    // interpolation and keep the longitude samples exact.
    if (lon.times != lat.times) lon.values = resample_linear(lon.times, lon.values, lat.times);

    const std::size_t n = lat.values.size();
    auto usable = [&](std::size_t i) {
        const double a = lat.values[i], b = lon.values[i];
        // A pair that is exactly 0/0 counts as "no fix", but a single zero is accepted: latitude
        // 0.0 with longitude 9.5 is a usable point on the equator.
        return std::isfinite(a) && std::isfinite(b) && !(a == 0.0 && b == 0.0);
    };
    // `n` stands for "none found", which also covers an empty channel: with n = 0 the search does
    // not run and the function returns.
    std::size_t origin = n;
    for (std::size_t i = 0; i < n; ++i)
        if (usable(i)) {
            origin = i;
            break;
        }
    if (origin == n) return out;

    // Semi-major axis in metres and squared first eccentricity of the WGS84 ellipsoid; kRad
    // converts degrees to radians.
    constexpr double kA = 6378137.0;
    constexpr double kE2 = 0.0066943799901413165;
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    struct Ecef {
        double x, y, z;
    };
    // Places a point on the ellipsoid surface. Altitude is not taken into account, so the results
    // are positions at height zero.
    auto ecef = [&](double lat_deg, double lon_deg) {
        const double phi = lat_deg * kRad, lam = lon_deg * kRad;
        // Radius of curvature in the prime vertical: 6378137 m at the equator, growing to about
        // 6399594 m at the poles.
        const double nr = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
        return Ecef{nr * std::cos(phi) * std::cos(lam), nr * std::cos(phi) * std::sin(lam),
                    nr * (1.0 - kE2) * std::sin(phi)};
    };
    const double phi0 = lat.values[origin] * kRad, lam0 = lon.values[origin] * kRad;
    const Ecef o = ecef(lat.values[origin], lon.values[origin]);
    // Rounds to the nearest thousandth: 12.34567 becomes 12345.67, then 12346, then 12.346.
    auto mm = [](double v) { return std::round(v * 1000.0) / 1000.0; };
    // Points without a usable fix stay NaN, so the channels keep one value per latitude sample and
    // a lost fix is not mistaken for the origin.
    std::vector<double> east(n, std::nan("")), north(n, std::nan(""));
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable(i)) continue;
        const Ecef p = ecef(lat.values[i], lon.values[i]);
        // The offset from the origin is rotated into the origin's local east and north axes; the
        // vertical component is not computed. From an origin at 0°/0°, a point 0.001° further east
        // gives about 111.319 m east, and one 0.001° further north about 110.574 m north.
        const double dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z;
        east[i] = mm(-std::sin(lam0) * dx + std::cos(lam0) * dy);
        north[i] = mm(-std::sin(phi0) * std::cos(lam0) * dx - std::sin(phi0) * std::sin(lam0) * dy +
                      std::cos(phi0) * dz);
    }
    const TimeBase times(lat.times);
    upsert_computed_channel(session, "GPS_X", std::move(east), times, "m");
    upsert_computed_channel(session, "GPS_Y", std::move(north), times, "m");
    (void)recompute_virtual_channels(session);
    out.ok = true;
    return out;
}

void compute_gps_xy(App& app) {
    if (!app.data.session) return;
    const GpsXyOutcome r = compute_gps_xy_channels(*app.data.session);
    if (!r.ok) {
        set_alert(app, trf("Aucun point GPS valide dans « {} » / « {} » : position en mètres "
                           "impossible.",
                           "No valid GPS point in “{}” / “{}”: metric position impossible.", r.lat,
                           r.lon));
        return;
    }
    main_session_changed(app);
    app.status_warning.reset();
    set_status(app, trf("Canaux « GPS_X » (est) et « GPS_Y » (nord) calculés en mètres depuis le "
                        "départ, d'après « {} » / « {} ».",
                        "Channels GPS_X (east) and GPS_Y (north) computed in metres from the "
                        "start, from “{}” / “{}”.",
                        r.lat, r.lon));
}

void compute_sound_channels(App& app) {
    EngineSpeedState& e = app.data.engine_speed;
    const AnalyseurConfig& settings = app.sound.settings;
    // Without a finished estimate the existing channels are left alone.
    if (!settings.estimer_regime || !e.result || !app.data.session) return;
    SessionData& session = *app.data.session;
    const bool has_rpm = channel_index_exact(session, "RPM_VIDEO").has_value();
    // Repeated calls stop here while nothing has changed. Testing for the channel as well makes a
    // session that lost RPM_VIDEO get it back although the flag is still set.
    if (e.applied && e.applied_cylinders == settings.cylindres && has_rpm) return;
    // Computed channels under these names are cleared before RPM_VIDEO is stored; a recorded
    // channel with the same name survives.
    for (const char* name : {"son_pic_hz", "son_pic_bas_hz", "son_pic_haut_hz", "son_pic_suivi_hz",
                             "rpm_sound", "son_freq_max_hz", "son_freq_max_plage_hz",
                             "son_freq_continu_hz", "regime_estime", "regime_estime_2"})
        remove_computed_channel(session, name);
    // Counts below 2 are treated as 1, which also keeps a zero or negative setting out of the
    // division.
    const double c = settings.cylindres < 2 ? 1.0 : static_cast<double>(settings.cylindres);
    const auto& [times, hz] = *e.result;
    std::vector<double> rpm(hz.size());
    // With 4 cylinders, 100 Hz gives 100 × 120 / 4 = 3000 rpm.
    for (std::size_t i = 0; i < hz.size(); ++i) rpm[i] = hz[i] * 120.0 / c;
    // The times are copied, not moved: the result stays in the state so that a later change of the
    // cylinder count can be applied to it.
    upsert_computed_channel(session, "RPM_VIDEO", std::move(rpm), TimeBase(times), "tr/min");
    (void)recompute_virtual_channels(session);
    e.applied = true;
    e.applied_cylinders = settings.cylindres;
    // With a cut session, the cuts are applied again in place of the direct rebinding used
    // otherwise.
    if (app.data.cut_session)
        apply_cuts(app);
    else
        rebind_curves_by_name(app);
}

// ---- corrected positions ----

void remove_rtk_channels(SessionData& session, std::span<const std::string> names) {
    std::erase_if(session.channels, [&](const Channel& c) {
        // The prefix is required even when names are given, so a listed name without it is never
        // removed.
        if (!c.name.starts_with("gps_rtk_")) return false;
        return names.empty() || std::find(names.begin(), names.end(), c.name) != names.end();
    });
}

void apply_track_alignment(App& app, std::vector<CorrectedChannel> corrected) {
    ShownChannels shown;
    std::pair<std::string, std::string> source_before;
    if (app.data.session) {
        // Names and position source are both taken before the removal below; afterwards the curve
        // indexes would be stale and the former source could no longer be determined.
        shown = record_shown_channels(app);
        source_before = resolve_position_source(*app.data.session);
        SessionData& session = *app.data.session;
        // Every earlier corrected channel goes, also those the new list no longer holds, so that
        // no stale correction stays in the session (and in a file saved from it).
        remove_rtk_channels(session, {});
        for (const CorrectedChannel& c : corrected) {
            // Left empty when the corrected channel brings no times of its own.
            std::optional<TimeBase> time;
            if (c.time) time = TimeBase(*c.time);
            // Values are copied here because the whole list is kept further down.
            upsert_computed_channel(session, c.name, c.values, std::move(time), c.unit);
        }
        (void)recompute_virtual_channels(session);
        // One computed channel of the pair is enough to trigger the recomputation of both.
        // Recorded channels with these names do not count, so metric positions are not added to a
        // session that had none computed.
        const bool has_xy =
            std::any_of(session.channels.begin(), session.channels.end(), [](const Channel& c) {
                return c.computed && (c.name == "GPS_X" || c.name == "GPS_Y");
            });
        if (has_xy && compute_gps_xy_channels(session).ok)
            set_status(app, std::string(tr("Recalage appliqué : « GPS_X » et « GPS_Y » "
                                           "recalculés d'après la trace recalée.",
                                           "Alignment applied: GPS_X and GPS_Y recomputed from "
                                           "the aligned track.")));
    }
    // Moved only after the loop has read it. The list is kept even without a session, in which
    // case nothing else happens.
    app.data.rtk_channels = std::move(corrected);
    if (!app.data.session) return;
    // Passing the recorded names makes curves disappear when their corrected channel is not in the
    // new list.
    main_session_changed(app, &shown);
    if (app.workspace.map) {
        MapView& map = *app.workspace.map;
        const auto source_now = resolve_position_source(*app.data.session);
        // The map follows the source only if it was showing the former one and that source has
        // changed; a map set to another channel pair keeps its choice.
        if (map.lat_channel == source_before.first && map.lng_channel == source_before.second &&
            source_now != source_before) {
            map.lat_channel = source_now.first;
            map.lng_channel = source_now.second;
        }
        // Needed even when the names are unchanged, since the values under them may be new. The
        // track is read from the active session, after main_session_changed has updated it.
        refresh_map_track(map, *app.active_session());
    }
}
