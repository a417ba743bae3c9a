// The application object's construction, its preferences record and the open road's set-up.
#include "app/mod.hpp"

#include <cmath>
#include <new>
#include <system_error>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/circuits_ui.hpp"
#include "app/comparaison.hpp"
#include "app/fin_de_trame.hpp"
#include "app/time_windows.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "laps/dist.hpp"
#include "laps/laps.hpp"
#include "platform/gui/repaint.hpp"
#include "workspace/prefs.hpp"
#include "session/session.hpp"
#include "session/status.hpp"
#include "stockage/analyse_dossier.hpp"
#include "stockage/stockage.hpp"
#include "session/vchan.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

AppStart::AppStart() = default;
AppStart::AppStart(AppStart&&) noexcept = default;
AppStart& AppStart::operator=(AppStart&&) noexcept = default;
AppStart::~AppStart() = default;

namespace {

// Without a preferences file, the workspace file's language and older theme name.
std::optional<WorkspaceLook> look_of_workspace_file() { return workspace_file_look(); }

}  // namespace

StartPrefs read_start_prefs(std::optional<fs::path> path) {
    StartPrefs out;
    out.start.path = std::move(path);
    out.start.keyring = keyring::make_system_keyring();
    out.start.prefs = std::make_unique<PrefsStore>(prefs_path(), *out.start.keyring);
    out.start.settings_in_background = true;
    const Prefs prefs = out.start.prefs->load_prefs(look_of_workspace_file);
    out.appearance = prefs.appearance;
    out.lang = static_cast<std::uint8_t>(prefs.lang);
    return out;
}

App::App(AppStart start) : keyring_(std::move(start.keyring)), prefs_(std::move(start.prefs)) {
    if (!keyring_) keyring_ = std::make_unique<keyring::FakeKeyring>();
    if (!prefs_)
        prefs_ = std::make_unique<PrefsStore>(start.prefs_file.value_or(prefs_path()), *keyring_);
    settings_in_background = start.settings_in_background;
    // A finished write wakes the frame loop, whose next frame tells how it went.
    if (settings_in_background) prefs_->write_in_background([] { platform::request_repaint(); });

    const Prefs prefs = prefs_->load_prefs(look_of_workspace_file);
    LANG.store(static_cast<std::uint8_t>(prefs.lang));

    wheel_factor_map.store(wheel_factor(prefs.molette_carte));
    wheel_factor_plot.store(wheel_factor(prefs.molette_graphe));
    // The stored text is compared with its surrounding blanks removed.
    std::optional<std::string> accel;
    if (prefs.accel_ffmpeg) accel = std::string(trim(*prefs.accel_ffmpeg));
    video_accel_mode.store(static_cast<std::uint8_t>(video_accel_choice(accel)));

    workspace.tabs.push_back({std::string(tr("Panneau 1", "Panel 1"))});

    for (const char* target : {"gps_lat", "gps_lng", "acc_y", "acc_x"})
        data.aliases.push_back({target, {}});

    dialogs.hide_about_on_startup = prefs.hide_about_on_startup;
    dialogs.about_open = !dialogs.hide_about_on_startup;

    appearance.settings = prefs.appearance;
    appearance.lang = prefs.lang;
    data.last_file = prefs.last_file;
    data.vbo_utc_offset_h = prefs.vbo_utc_offset_h;
    data.lap_config.lap0 = prefs.lap0;
    data.info_history = prefs.historique_infos;
    data.gnss_settings = prefs.donnees.value_or(ReglagesGnss{});
    data.circuits = CircuitStore(circuit_library_path()).load_circuit_library();
    appearance.video_accel = video_accel_mode.load();
    folder_analysis.column_widths = analysis_column_widths(prefs.analyse_colonnes);

    if (start.path) {
        open_data_file(*this, *start.path);
    } else if (data.last_file) {
        std::error_code ec;
        const fs::path last(*data.last_file);
        if (fs::exists(last, ec) && !ec) open_data_file(*this, last);
    }
}

// A running altitude download is stopped and joined before the program's HTTP state goes away.
App::~App() { stop_terrain_altitude(jobs.elevation); }

Prefs App::prefs_record() const {
    Prefs p;
    p.appearance = appearance.settings;
    p.lang = appearance.lang;
    p.last_file = data.last_file;
    p.vbo_utc_offset_h = data.vbo_utc_offset_h;
    p.hide_about_on_startup = dialogs.hide_about_on_startup;
    p.lap0 = data.lap_config.lap0;
    p.analyse_colonnes.assign(folder_analysis.column_widths.begin(),
                              folder_analysis.column_widths.end());
    const std::uint8_t accel = appearance.video_accel > 2 ? 0 : appearance.video_accel;
    p.accel_ffmpeg = std::string(video_accel_text(static_cast<VideoAccel>(accel)));
    p.molette_carte = wheel_factor_map.load();
    p.molette_graphe = wheel_factor_plot.load();
    p.historique_infos = data.info_history;
    p.donnees = data.gnss_settings;
    return p;
}

void App::save_prefs() { prefs_->write_prefs(prefs_record()); }

void App::poll_prefs() {
    prefs_->poll();
    for (StatusNote& note : prefs_->take_notes())
        ::append_status_message(*this, std::move(note.text), note.is_error);
}

void App::set_file_error(std::string text) { file_error = std::move(text); }

std::vector<LinkedVideoCandidate> App::read_correspondances(
    const std::filesystem::path& qxr_path) {
    std::vector<LinkedVideoCandidate> videos;
    for (auto& [path, element] : ::read_correspondances(qxr_path))
        videos.push_back({std::move(path), std::move(element)});
    return videos;
}

std::optional<RemoteOriginPaths> App::remote_origin() {
    if (!storage.remote_source) return std::nullopt;
    const RemoteSource& r = *storage.remote_source;
    std::string remote = r.emplacement.chemin;
    if (!remote.empty() && !remote.ends_with('/')) remote.push_back('/');
    remote += r.name;
    return RemoteOriginPaths{r.local_path, std::move(remote)};
}

void App::spawn_gnss_correction(const AutoCorrectionParams& params) {
    jobs.gnss_auto_job =
        GnssAutoJob{::spawn_gnss_correction(data.gnss_settings, params, storage_access()),
                    params.file};
}

void App::clear_correction_offer() {
    jobs.rtcm_offer.reset();
    jobs.proposal_texts = {};
    jobs.rtcm_search = {};  // an older search runs to its end unheard
}

void App::offer_rtcm_files(const fs::path& file, double t_start, double t_end) {
    jobs.rtcm_search = spawn_rtcm_offer(file, t_start, t_end);
    jobs.rtcm_search_path = file;
}

void App::poll_rtcm_offer() {
    if (!jobs.rtcm_search.rx.valid()) return;
    if (auto sent = jobs.rtcm_search.rx.try_recv()) {
        if (*sent && sent->value()) {
            jobs.rtcm_offer = RtcmOffer{jobs.rtcm_search_path, std::move(*sent->value())};
            jobs.proposal_texts = {};
        }
        jobs.rtcm_search = {};
    } else if (jobs.rtcm_search.rx.disconnected()) {
        jobs.rtcm_search = {};
    }
}

void App::append_status_message(std::string text, bool is_error) {
    ::append_status_message(*this, std::move(text), is_error);
}

namespace {

bool has_channel_named(const SessionData& s, std::string_view name) {
    return channel_index_exact(s, name).has_value();
}

std::vector<std::string> channel_names(const SessionData& s) {
    std::vector<std::string> names;
    names.reserve(s.channels.size());
    for (const Channel& c : s.channels) names.push_back(c.name);
    return names;
}

}  // namespace

bool restore_workspace(App& app, const LayoutConfig& config) {
    try {
        WorkspaceState ws = workspace_state(app);
        ApplyHooks hooks;
        hooks.apply_aliases = [&] {
            app.data.aliases = ws.aliases;
            apply_channel_aliases(app);
        };
        hooks.installed_cals = app.data.installed_cals;
        SessionData* session = app.data.session ? &*app.data.session : nullptr;
        apply_layout(ws, session, config, hooks);
        take_workspace_state(app, std::move(ws));
        if (session) after_load_setup(app);
        return true;
    } catch (const std::bad_alloc&) {
        app.append_status_message(
            std::string(tr("Mémoire insuffisante : la disposition n'a pas pu être appliquée.",
                           "Out of memory: the workspace could not be applied.")),
            true);
        return false;
    }
}

void forget_recording(App& app) {
    SessionLaps& d = app.data;
    app.clear_correction_offer();
    // A run started on the recording must not land in another.
    app.fusion_run.job.reset();
    app.status_warning.reset();
    d.session_info = FileMeta{};
    app.dialogs.session_info_modified = false;
    // The altitude: its job's answer is dropped, its values forgotten.
    ++d.session_id;
    app.jobs.elevation.reset();
    d.elevation_values.clear();
    d.elevation_time.reset();
    d.rtk_channels.clear();
    d.aligned_channels.clear();
    d.engine_speed.result.reset();
    d.engine_speed.schedule.kept.reset();  // the same inputs run again for the next recording
    d.engine_speed.applied = false;
    // The channels the aliases made belonged to the recording: a channel of the next one under
    // such a name is recorded and must stay.
    d.alias_channel_names.clear();

    d.compared_files.clear();
    forget_compared_values(app);
    d.split_lines.clear();
    d.compare_selection.clear();
    d.chosen_delta_ref.reset();
    d.selection_colour_counter = 0;
    d.mouse_offset_selection.reset();
    mark_comparison_stale(app);
    d.split_mode = false;
    d.split_marks.clear();
    d.split_confirm = false;

    // Its laps: the lap settings go back to the defaults, the start rule (a preference) kept.
    const std::optional<Lap0Config> lap0 = d.lap_config.lap0;
    d.lap_config = LapConfig{};
    d.lap_config.lap0 = lap0;
    d.laps.clear();
    d.lap_count = 0;
    d.lap_sectors.clear();
    d.lap_max_speeds.clear();
    d.lap_tags.clear();
    d.reference_lap.reset();
    d.selected_lap = 0;
    d.laps_edited = false;
    d.fixed_laps = false;
    d.cuts.clear();
    d.cut_session.reset();
    d.cut_segments.clear();
    d.cut_duration = 0.0;
    d.cut_laps.clear();
    d.cut_sectors.clear();
}

void forget_shared_views(App& app) {
    app.workspace.plot_links = {};
    app.workspace.follow_period.reset();
    platform::forget_plot_views();
}

// The post-load set-up, in its fixed order: the previous recording's state goes, the standard
// computed channels are derived, the workspace file is applied, the file's own lap settings and
// aliases are taken, laps and the cut session are recomputed and the circuit is recognised.
void App::install_session(SessionData loaded, std::optional<StoredQxr> stored) {
    recompute_virtual_channels(loaded);
    set_cursor_time(loaded.time.empty() ? 0.0 : loaded.time.front());
    status_message = join_status_texts(loaded.warnings);
    status_is_error = status_message.has_value();
    file_error.reset();
    forget_recording(*this);
    std::error_code ec;
    const fs::path source(loaded.source);
    if (!loaded.source.empty() && fs::exists(source, ec) && !ec)
        data.session_info = read_file_meta(loaded.source);
    data.session = std::move(loaded);

    workspace.plot_windows.clear();
    workspace.floating_windows.clear();
    workspace.map.reset();
    workspace.tabs.clear();
    workspace.tabs.push_back({std::string(tr("Panneau 1", "Panel 1")), {}, std::nullopt});
    workspace.active_tab = 0;
    workspace.window_counter = 0;
    forget_shared_views(*this);

    apply_channel_aliases(*this);
    SessionData& s = *data.session;
    data.fusion = default_fusion_config(channel_names(s));
    add_missing_distance(s);
    if (!has_channel_named(s, "gps_a_long") && !has_channel_named(s, "gps_a_lat") &&
        !has_channel_named(s, "gps_slope")) {
        if (auto acc = gps_accelerations_hook(s)) store_gps_acceleration_channels(s, *acc);
    }

    // What the file and the standard computed channels brought (units above all) is what a
    // workspace restore starts again from.
    data.installed_cals = installed_cals(s);

    // The workspace file follows the user from one recording to the next. A file that cannot be
    // read is set aside by the store; one that stopped half-way keeps the store from writing.
    WorkspaceAutosave& autosave = workspace_autosave_store(*this);
    if (auto record = autosave.store.load())
        autosave.restore_failed = !restore_workspace(*this, *record);
    else
        autosave.restore_failed = false;
    for (StatusNote& n : autosave.store.take_notes()) append_status_message(n.text, n.is_error);

    if (stored) {
        if (stored->laps) {
            const std::optional<Lap0Config> before = data.lap_config.lap0;
            data.lap_config = *stored->laps;
            if (!data.lap_config.lap0) data.lap_config.lap0 = before;
        }
        if (!stored->aliases.empty()) {
            data.aliases = stored->aliases;
            apply_channel_aliases(*this);
        }
    }
    after_load_setup(*this);
    recognise_circuit(*this);
    rebind_curves_by_name(*this);
}

void App::rebind_all_curves() { rebind_curves_by_name(*this); }

// A found video opens in the video window (the same file keeps its window); a missing one is
// reported.
void App::open_linked_video(const LinkedVideoLookup& lookup) {
    if (const auto* missing = std::get_if<LinkMissing>(&lookup)) {
        append_status_message(trf("vidéo « {} » introuvable dans le dossier du fichier",
                                  "video “{}” not found in the file's folder", missing->text),
                              true);
    } else if (const auto* found = std::get_if<TelemetryVideo>(&lookup)) {
        // The same file keeps its window (views, lanes, settings) with the new alignment.
        if (video && video->path.lexically_normal() == found->path.lexically_normal()) {
            video->epoch_utc = found->start_utc;
            video->path = found->path;
            video->offset_s = found->offset_s;
            video->spherical = found->spherical;
        } else {
            video = new_video_window(*found);
        }
    }
}
