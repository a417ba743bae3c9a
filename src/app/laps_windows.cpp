// The shell's side of the laps windows.
#include "app/laps_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/barres.hpp"
#include "app/chargement.hpp"
#include "app/circuits_ui.hpp"
#include "app/comparaison.hpp"
#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "app/panels.hpp"
#include "app/time_window_requests.hpp"
#include "base/i18n.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "formats/importers.hpp"
#include "formats/open_file.hpp"
#include "laps/align.hpp"
#include "laps/merge.hpp"
#include "map/map_window.hpp"
#include "plots/plot_curve.hpp"
#include "plots/ui/channel_menus.hpp"
#include "session/session.hpp"
#include "theme.hpp"
#include "windows/plot_window.hpp"

// ---- comparison panel ----

namespace {

// Copies the viewed text into an owned string, for the titles, filter names and messages filled
// from tr() below.
std::string s(std::string_view v) { return std::string(v); }

// The session and the laps of a file row (none: the open file).
const SessionData* file_session(const App& app, std::optional<std::size_t> file) {
    // Both cases give a borrowed pointer into app.data, so it holds good until the open session is
    // replaced or the compared file is removed. Null stands for no open session or for a file
    // index past the list.
    if (!file) return app.data.session ? &*app.data.session : nullptr;
    return *file < app.data.compared_files.size() ? &app.data.compared_files[*file]->session
                                                  : nullptr;
}

// Follows the same row convention as file_session: no index means the open file. An index out of
// range gives an empty span, so callers can test lap indexes against size() without a separate
// case.
std::span<const Lap> file_laps(const App& app, std::optional<std::size_t> file) {
    if (!file) return app.data.laps;
    if (*file < app.data.compared_files.size()) return app.data.compared_files[*file]->laps;
    return {};
}

// Turns a selection into the session and time range that the alignment works on. A selection with
// a lap uses that lap's start and end; one without a lap covers the whole recording, from its
// first to its last time sample. A missing session, a stale lap index or an empty time axis gives
// nullopt, which the caller passes on to align_selection.
std::optional<AlignSide> resolve_side(const App& app, const CompareSelection& sel) {
    const SessionData* session = file_session(app, sel.file);
    if (!session) return std::nullopt;
    if (sel.lap) {
        const std::span<const Lap> laps = file_laps(app, sel.file);
        if (*sel.lap >= laps.size()) return std::nullopt;
        return AlignSide{session, laps[*sel.lap].start, laps[*sel.lap].end};
    }
    // front() and back() are undefined on an empty vector, so a session without samples has to
    // leave here.
    if (session->time.empty()) return std::nullopt;
    return AlignSide{session, session->time.front(), session->time.back()};
}

// The names of the channels the time windows show, once each.
std::vector<std::string> displayed_channel_names(const App& app) {
    // The set removes duplicates and also sorts, so the names come out in alphabetical order
    // rather than in window order.
    std::set<std::string> names;
    const SessionData* active = app.active_session();
    for (const PlotWindow& w : app.workspace.plot_windows) {
        for (const PlotCurve& c : w.curves) {
            // The name stored in the curve wins over its index. The index is the fallback for a
            // curve without a name; it is looked up in the active session, and a curve whose index
            // is past that session's channels adds nothing.
            if (!c.channel_name.empty())
                names.insert(c.channel_name);
            else if (active && c.channel < active->channels.size())
                names.insert(active->channels[c.channel].name);
        }
    }
    return {names.begin(), names.end()};
}

}  // namespace

void align_compared_selection(App& app, std::size_t i) {
    std::vector<CompareSelection>& sel = app.data.compare_selection;
    // Selection 0 is the reference the others are aligned onto, so it cannot be aligned itself.
    if (i < 1 || i >= sel.size()) return;
    const std::vector<std::string> names = displayed_channel_names(app);
    // The reference's own offset goes in with its range, so the result takes into account where
    // selection 0 currently stands. On failure the selection keeps its previous offset and the
    // alert line shows the reason.
    Result<double> offset = align_selection(names, resolve_side(app, sel[0]), sel[0].offset_s,
                                            resolve_side(app, sel[i]));
    if (offset)
        sel[i].offset_s = *offset;
    else
        app.status_warning = offset.error();
}

void apply_compare_panel_actions(App& app, const ComparePanelActions& a) {
    SessionLaps& d = app.data;
    // Toggles come first and can change the length of the selection list, so each index below is
    // checked against the list as it stands after them.
    for (const auto& [file, lap] : a.toggles) toggle_compared_selection(app, file, lap);
    for (const auto& [i, offset] : a.offsets)
        if (i < d.compare_selection.size()) d.compare_selection[i].offset_s = offset;
    // Choosing a reference also switches the mode, since the two values are set as a pair here.
    if (a.chosen_ref) {
        d.chosen_delta_ref = *a.chosen_ref;
        d.delta_ref_mode = DeltaRefMode::Chosen;
    }
    if (a.mouse_selection) d.mouse_offset_selection = *a.mouse_selection;
    // Alignment runs after the offset edits: it reads the offset of selection 0, so an edit of
    // that offset in the same frame is already counted.
    for (std::size_t i : a.align)
        if (i >= 1 && i < d.compare_selection.size()) align_compared_selection(app, i);
}

void untick_all(App& app) {
    app.data.compare_selection.clear();
    app.data.mouse_offset_selection.reset();
}

void show_delta_window(App& app) {
    if (!app.data.session) return;
    const SessionData& main = *app.data.session;
    std::vector<PlotCurve> curves;
    // The order matters: "delta_t" is looked up first so that it ends up at the front of curves,
    // where the check after the loop expects it.
    for (std::string_view name : {"delta_t", "delta_gps"}) {
        for (std::size_t i = 0; i < main.channels.size(); ++i) {
            if (main.channels[i].name != name) continue;
            // The colour follows the number of curves found so far: "delta_t" takes colour 0 and
            // "delta_gps" colour 1.
            const platform::Color32 c = current_palette()[curves.size() % 8];
            PlotCurve curve = new_curve(i, {c.r, c.g, c.b, c.a});
            refresh_curve_values(curve, main);
            curves.push_back(std::move(curve));
            // Stops at the first channel of this name; without it, a session with two channels of
            // the same name would give two curves.
            break;
        }
    }
    // With "delta_gps" alone the front curve has the wrong name, so nothing is opened or replaced
    // in that case either.
    if (curves.empty() || curves.front().channel_name != "delta_t") return;
    Workspace& ws = app.workspace;
    // The title is what identifies the delta window from one call to the next. A window already
    // bearing it has its curves replaced and is reopened, so repeated requests don't pile up
    // windows.
    const std::string title = delta_window_title();
    for (PlotWindow& w : ws.plot_windows) {
        if (w.title != title) continue;
        w.curves = std::move(curves);
        w.open = true;
        return;
    }
    // The counter's current value goes to the new window and is then advanced, so that the next
    // window gets a different one.
    ws.plot_windows.push_back(new_plot_window(ws.window_counter, title, std::move(curves), {}));
    ++ws.window_counter;
}

void compare_panel(App& app) {
    Workspace& ws = app.workspace;
    if (!app.data.compare_mode || !app.data.session) {
        // The central area is narrowed by this width, so it must return to 0 when the panel is not
        // drawn, or an empty strip would stay on the right.
        ws.pane_right = 0.0f;
        return;
    }
    const SessionData& main = *app.data.session;
    // A side panel docked on the right, from the menu bar down to the lap strip or the status
    // bar; the central area is narrowed by its width (central_area_rect).
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float top = vp->WorkPos.y;
    const float bottom = vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight - ws.pane_bottom;
    // In a very short main window the bars can take up more than the work area and make the
    // difference negative; the height is then held at 1.
    const float height = std::max(1.0f, bottom - top);
    // A stored width of 0 means none has been set yet and selects the default. The result is then
    // raised to at least 96: a stored 50 gives 96, a stored 300 stays 300.
    const float width = std::max(
        app.compare_panel_width > 0.0f ? app.compare_panel_width : kComparePanelWidth, 96.0f);
    // The minimum and maximum heights are equal, which leaves the width as the one free dimension.
    // The width that comes back is stored and used on the next frame to place the left edge, so
    // the panel stays against the right side while it is being resized.
    app.compare_panel_width =
        begin_frame_panel("compare_tree", {vp->WorkPos.x + vp->WorkSize.x - width, top},
                          {width, height}, {96.0f, height}, {FLT_MAX, height}, {12.0f, 10.0f},
                          current_palette()[8])
            .x;
    ws.pane_right = app.compare_panel_width;
    ComparePanelInput in;
    in.main = &main;
    in.laps = app.data.laps;
    in.info = &app.data.session_info;
    in.files = &app.data.compared_files;
    in.selection = app.data.compare_selection;
    in.mouse_offset_selection = app.data.mouse_offset_selection;
    in.chosen_ref = app.data.chosen_delta_ref;
    const ComparePanelFrame frame = compare_panel_body(in, app.data.delta_ref_mode);
    // The window is closed before any request is carried out, so the selection and the windows are
    // not changed while the panel is still being drawn from them.
    ImGui::End();
    if (frame.show_deltas) show_delta_window(app);
    // Unticking comes before the other actions. Offset edits and alignments from the same frame
    // then find an empty list, unless a toggle refills it, and are dropped by their index checks.
    if (frame.untick) untick_all(app);
    apply_compare_panel_actions(app, frame.actions);
    if (frame.add_file) {
        dialogs::OpenRequest req;
        req.title = s(tr("+ Ajouter un fichier…", "+ Add a file…"));
        req.filters.push_back(
            {s(tr("Données et vidéos (CSV, TXT, PDS, MAT, ZIP, ZTX, QXR, 360, MP4, VBO)",
                  "Data and video (CSV, TXT, PDS, MAT, ZIP, ZTX, QXR, 360, MP4, VBO)")),
             {"csv", "txt", "pds", "mat", "zip", "ztx", "qxr", "360", "mp4", "mov", "lrv", "vbo",
              "avi"}});
        // The callback captures nothing and receives the App as an argument, so it does not depend
        // on the locals of this frame.
        choose_path(app, req,
                    [](App& a, const std::filesystem::path& p) { add_compared_file(a, p); });
    }
}

// ---- merge dialog ----

void correct_source_clock(App& app, std::size_t i, double h) {
    std::vector<MergeSource>& list = app.dialogs.merge_sources;
    if (i >= list.size()) return;
    MergeSource& src = list[i];
    // Hours become seconds, the unit of both clocks moved below: h = -1.5 gives a shift of -5400.
    const double shift = h * 3600.0;
    if (src.session.epoch_utc) *src.session.epoch_utc += shift;
    for (Channel& c : src.session.channels) {
        if (c.name != "gps_unix") continue;
        for (double& v : c.values) v += shift;
        // Stops after the first "gps_unix" channel; a second one of the same name keeps its
        // values.
        break;
    }
    if (path_extension(src.label) == std::optional<std::string>("vbo")) {
        // The correction is added to the preference instead of replacing it, because h is relative
        // to the clock as currently read: a preference of 1 corrected by +1 becomes 2.
        app.data.vbo_utc_offset_h += h;
        app.save_prefs();
    }
    app.status_message = trf("Horloge de « {} » décalée de {} h.", "Clock of “{}” shifted by {} h.",
                             src.prefix, signed_hours(h));
    app.status_is_error = false;
}

void add_merge_source(App& app, const std::filesystem::path& path) {
    // The file is read in full before the list is touched, so a failed import leaves the existing
    // sources as they were. A successful one also clears an earlier alert.
    Result<SessionData> loaded = import_by_extension(path);
    if (!loaded) {
        app.status_warning = loaded.error();
        return;
    }
    app.dialogs.merge_sources.push_back(merge_source_from(std::move(*loaded), path));
    app.status_warning.reset();
}

void merge_with_sources(App& app) {
    // The dialog closes whatever the outcome, even when no file is open; in that last case the
    // source list is kept.
    app.dialogs.merge_open = false;
    if (!app.data.session) return;
    std::vector<MergeSource>& list = app.dialogs.merge_sources;
    // The merge fails only when no input has a channel: that is found first, so that the open
    // file stays in its slot without being copied.
    bool any_channel = !app.data.session->channels.empty();
    for (const MergeSource& m : list) any_channel = any_channel || !m.session.channels.empty();
    if (!any_channel) {
        list.clear();
        std::vector<MergeInput> empty;
        // A merge of one session without channels is run just to obtain the error text from
        // merge_sources, so the wording stays in one place.
        empty.push_back({SessionData{}, "base", 0.0});
        Result<MergeResult> failed = merge_sources(std::move(empty));
        if (!failed) app.status_warning = failed.error();
        return;
    }
    std::vector<MergeInput> inputs;
    // The name must be taken before the session is moved into the inputs, because it is derived
    // from the session's source. "base" stands in when the path gives no usable stem.
    const std::string base_name = source_name_from_path(
        valid_stem(std::filesystem::path(app.data.session->source)).value_or("base"));
    inputs.push_back({std::move(*app.data.session), base_name, 0.0});
    // Moving out of an optional leaves it engaged with a moved-from session, so it is reset
    // explicitly. From here until install_session there is no open session.
    app.data.session.reset();
    // The open file went in first with offset 0, so it is the time base; each source follows with
    // the prefix and offset set in the dialog.
    for (MergeSource& m : list) inputs.push_back({std::move(m.session), m.prefix, m.offset});
    list.clear();
    Result<MergeResult> merged = merge_sources(std::move(inputs));
    if (!merged) {
        app.status_warning = merged.error();
        return;
    }
    SessionData session = std::move(merged->session);
    // The merged data matches no single file on disk, so it carries no path. The merge notes take
    // the place of the session's warnings and are shown by the same means.
    session.source.clear();
    session.warnings = std::move(merged->notes);
    app.install_session(std::move(session), std::nullopt);
}

void apply_merge_dialog_actions(App& app, const MergeDialogActions& a) {
    std::vector<MergeSource>& list = app.dialogs.merge_sources;
    if (a.remove && *a.remove < list.size())
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*a.remove));
    if (a.clock_h) correct_source_clock(app, a.clock_h->first, a.clock_h->second);
    if (a.add_file) {
        // The parameter `a` of the callback below is the App and hides the actions of the same
        // name.
        dialogs::OpenRequest req;
        req.title = s(tr("Ajouter un fichier…", "Add a file…"));
        // Every extension the open dialog takes.
        req.filters.push_back({s(tr("Données", "Data")), open_dialog_filters().front().extensions});
        choose_path(app, req,
                    [](App& a, const std::filesystem::path& p) { add_merge_source(a, p); });
    }
    if (a.merge) merge_with_sources(app);
    if (a.close) app.dialogs.merge_open = false;
}

void merge_dialog_frame(App& app) {
    if (!app.dialogs.merge_open) return;
    const SessionData* main = app.data.session ? &*app.data.session : nullptr;
    const MergeDialogActions actions = merge_dialog(main, app.dialogs.merge_sources);
    apply_merge_dialog_actions(app, actions);
}

// ---- circuits and geo-reference ----

namespace {

// The match is on the exact name, case included.
bool has_channel(const SessionData& session, std::string_view name) {
    return std::any_of(session.channels.begin(), session.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

// Writes the whole library from memory, so changes to app.data.circuits must be made before the
// call.
void write_library(const App& app) {
    CircuitStore(circuit_library_path()).save_circuit_library(app.data.circuits);
}

}  // namespace

void delete_circuit(App& app, std::size_t index) {
    std::vector<Circuit>& list = app.data.circuits.circuits;
    if (index >= list.size()) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    write_library(app);
}

bool save_current_circuit(App& app, std::string_view name) {
    const std::string trimmed(trim(name));
    if (trimmed.empty()) return false;
    // The bounds start inverted, minima at +infinity and maxima at -infinity, so the first valid
    // position sets all four.
    double lat_min = std::numeric_limits<double>::infinity(), lat_max = -lat_min;
    double lon_min = lat_min, lon_max = -lat_min;
    bool any = false;
    const SessionData* session = app.data.session ? &*app.data.session : nullptr;
    if (session) {
        if (auto pos = gps_position_channels(*session)) {
            const std::vector<double>& lat = session->channels[pos->first].values;
            const std::vector<double>& lon = session->channels[pos->second].values;
            // The two channels may differ in length; only samples present in both form a position.
            const std::size_t n = std::min(lat.size(), lon.size());
            for (std::size_t i = 0; i < n; ++i) {
                if (!std::isfinite(lat[i]) || !std::isfinite(lon[i])) continue;
                // A position of exactly 0, 0 is taken as "no fix". Kept, a single one would
                // stretch the box all the way to the Gulf of Guinea. A zero in one coordinate
                // alone is still accepted.
                if (lat[i] == 0.0 && lon[i] == 0.0) continue;
                any = true;
                lat_min = std::min(lat_min, lat[i]);
                lat_max = std::max(lat_max, lat[i]);
                lon_min = std::min(lon_min, lon[i]);
                lon_max = std::max(lon_max, lon[i]);
            }
        }
    }
    if (!any) {
        app.status_warning = s(tr("Pas de trace GPS : recalez d'abord la position sur la carte.",
                                  "No GPS track: georeference the position on the map first."));
        return false;
    }
    // A latitude span of 0.02° gives a margin of 0.002 + 0.0001 = 0.0021° on each side. The
    // constant term keeps the box from being empty when all positions coincide.
    const double m_lat = (lat_max - lat_min) * 0.1 + 0.0001;
    const double m_lon = (lon_max - lon_min) * 0.1 + 0.0001;
    Circuit c;
    c.name = trimmed;
    c.bbox = {lat_min - m_lat, lat_max + m_lat, lon_min - m_lon, lon_max + m_lon};
    if (const auto& gate = app.data.lap_config.gate) c.finish = Seg{gate->a, gate->b};
    c.splits = app.data.split_lines;
    // The session pointer is not null here: `any` can become true only with an open session.
    // Without "pos_x" the current geo-reference does not concern this recording and is left out of
    // the circuit.
    if (has_channel(*session, "pos_x")) c.georef = app.data.track_georef;
    save_circuit_to_library(app.data.circuits, std::move(c));
    write_library(app);
    app.status_warning.reset();
    return true;
}

void start_split_picking(App& app) {
    if (app.workspace.map) app.workspace.map->picking_split = true;
}

void apply_georef_edit(App& app, const GeoTransform& edited, bool apply) {
    // The edited values are kept even without `apply`; what `apply` adds is the recomputation of
    // the GPS trace, which needs both plane coordinates.
    app.data.track_georef = edited;
    const SessionData* session = app.data.session ? &*app.data.session : nullptr;
    if (apply && session && has_channel(*session, "pos_x") && has_channel(*session, "pos_y"))
        track_xy_to_gps(app);
}

void circuits_window(App& app) {
    if (!app.dialogs.circuits_open) return;
    const CircuitsWindowActions a =
        circuits_window_body(app.data.circuits.circuits, app.dialogs.circuit_name,
                             app.data.split_lines.size(), app.data.session.has_value());
    // Applying comes before deleting because both indexes refer to the list as it was drawn, and a
    // deletion shifts the circuits after it.
    if (a.apply) apply_circuit(app, *a.apply);
    if (a.remove) delete_circuit(app, *a.remove);
    if (a.save) save_current_circuit(app, app.dialogs.circuit_name);
    if (a.add_split) start_split_picking(app);
    if (a.clear_splits) app.data.split_lines.clear();
    app.dialogs.circuits_open = a.open;
}

void georef_window(App& app) {
    if (!app.dialogs.georef_open) return;
    const SessionData* session = app.data.session ? &*app.data.session : nullptr;
    // The window works on a copy, which apply_georef_edit then stores on every frame the window is
    // drawn, whether or not the trace is to be placed again.
    GeoTransform g = app.data.track_georef;
    const GeorefWindowFrame frame = georef_window_body(session, g);
    apply_georef_edit(app, g, frame.apply);
    app.dialogs.georef_open = frame.open;
}

// ---- lap cutting ----

void cut_at_cursor(App& app) {
    // Cuts are kept in session time, whereas the cursor is a position on the displayed axis, hence
    // the conversion.
    add_manual_cut(app.data.lap_config, cursor_to_session_time(app, app.workspace.cursor_time));
}

void set_trigger_enabled(App& app, bool on) {
    // This calls the overload that takes the lap configuration, not itself; a null session is how
    // it learns that no file is open.
    set_trigger_enabled(app.data.lap_config, app.data.session ? &*app.data.session : nullptr, on);
}

namespace {

// The bookkeeping shared by a merge and an erase once lap `removed` left the list.
void after_lap_removed(App& app, std::size_t removed) {
    SessionLaps& d = app.data;
    if (removed < d.lap_tags.size())
        d.lap_tags.erase(d.lap_tags.begin() + static_cast<std::ptrdiff_t>(removed));
    // The cut list holds lap indexes. The removed lap must go before the shift: with cuts {2, 3}
    // and lap 2 removed, this leaves {3}, which becomes {2}. Shifting first would give {2, 2} and
    // lose both.
    std::erase(d.cuts, removed);
    for (std::size_t& c : d.cuts)
        if (c > removed) --c;
    for (std::size_t i = 0; i < d.laps.size(); ++i) d.laps[i].number = i + 1;
    d.lap_count = d.laps.size();
    if (removed < d.lap_sectors.size())
        d.lap_sectors.erase(d.lap_sectors.begin() + static_cast<std::ptrdiff_t>(removed));
    if (removed < d.lap_max_speeds.size())
        d.lap_max_speeds.erase(d.lap_max_speeds.begin() + static_cast<std::ptrdiff_t>(removed));
    d.laps_edited = true;
    // Comes last, once the laps, their numbers and the cut list agree again, because the cut
    // session is rebuilt from them.
    apply_cuts(app);
}

}  // namespace

void merge_lap_with_next(App& app, std::size_t lap) {
    std::vector<Lap>& laps = app.data.laps;
    if (lap + 1 >= laps.size()) return;
    // The end must be copied before the next lap is erased. Laps of 0–60 s and 60–125 s become one
    // of 0–125 s; a gap between the two would be absorbed as well. The lap that disappears is the
    // second one, so it is its tag and cut mark that are dropped.
    laps[lap].end = laps[lap + 1].end;
    laps.erase(laps.begin() + static_cast<std::ptrdiff_t>(lap + 1));
    after_lap_removed(app, lap + 1);
}

void erase_lap(App& app, std::size_t lap) {
    std::vector<Lap>& laps = app.data.laps;
    if (lap >= laps.size()) return;
    laps.erase(laps.begin() + static_cast<std::ptrdiff_t>(lap));
    after_lap_removed(app, lap);
}

LapWindowFrame begin_lap_window_frame(const App& app) {
    // The window edits the lap configuration in place, so the earlier lap 0 setting has to be
    // noted here for the comparison in end_lap_window_frame.
    return LapWindowFrame{false, std::nullopt, app.data.lap_config.lap0};
}

void end_lap_window_frame(App& app, const LapWindowFrame& frame) {
    if (app.data.lap_config.lap0 != frame.lap0_before) app.save_prefs();
    if (frame.recompute) after_load_setup(app);
    if (frame.zoom) {
        const auto [t0, t1] = *frame.zoom;
        // The rule of the zoom history applies only to a real range; the cursor moves anyway.
        set_time_windows_x_range(app.workspace.plot_windows, app.workspace.cursor_time, t0, t1);
        app.set_cursor_time(t0);
    }
}

void lap_cutting_window(App& app) {
    if (!app.dialogs.laps_window_open) return;
    LapWindowFrame frame = begin_lap_window_frame(app);
    LapWindowInput in;
    in.session = app.data.session ? &*app.data.session : nullptr;
    in.laps = app.data.laps;
    in.laps_edited = app.data.laps_edited;
    in.cursor_time = app.workspace.cursor_time;
    in.cursor_cut_time = cursor_to_session_time(app, app.workspace.cursor_time);
    in.picking_gate = app.workspace.map && app.workspace.map->picking_gate;
    in.pick_channel = &channel_picker;
    const LapWindowRequests r = lap_cutting_window_body(in, app.data.lap_config, frame);
    if (r.pick_gate) {
        if (!app.workspace.map) {
            // Picking a gate needs a map to click on, so one is built from the session's GPS track
            // when there is none. An existing map is kept and just switched to gate picking.
            app.workspace.map = session_gps_track(*in.session, app.workspace.window_counter);
            ++app.workspace.window_counter;
        }
        app.workspace.map->picking_gate = true;
    }
    // At most one hand edit is carried out per frame: both indexes refer to the list as drawn, and
    // the first edit would shift the second.
    if (r.merge)
        merge_lap_with_next(app, *r.merge);
    else if (r.erase)
        erase_lap(app, *r.erase);
    app.dialogs.laps_window_open = r.open;
    // Runs after the hand edits, and on the frame in which the window is closed too, so a last
    // change to lap 0 is still saved.
    end_lap_window_frame(app, frame);
}
