// The application object: everything the main window shows and edits (the sessions, the
// workspace tabs, the dialogs' open flags, the jobs' receivers, the status message, the
// appearance and the language, a copy of every preference), built once before the first frame.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "XeloFramework/src/appearance.hpp"
#include "session/aliases.hpp"
#include "laps/comparison_records.hpp"
#include "laps/ui/compare_selection.hpp"
#include "app/correction_gnss_records.hpp"
#include "stockage/ui/donnees.hpp"
#include "f1/ui/f1_dialogue.hpp"
#include "app/file_chooser_records.hpp"
#include "studio/ui/studio_window.hpp"
#include "app/fin_de_trame_records.hpp"
#include "formats/ui/folder_browser.hpp"
#include "formats/ui/reglages_import.hpp"
#include "laps/ui/fusion_fichiers.hpp"
#include "signal/ui/fusion_window.hpp"
#include "video/ui/engine_speed_window.hpp"
#include "scene3d/ui/view3d_window.hpp"
#include "scene3d/ui/render3d_window.hpp"
#include "app/options_records.hpp"
#include "app/panneau_canaux_records.hpp"
#include "laps/circuits.hpp"
#include "gnss/correction_auto.hpp"
#include "app/vchan_panel_records.hpp"
#include "session/data.hpp"
#include "formats/filemeta.hpp"
#include "workspace/floating.hpp"
#include "signal/fusion_records.hpp"
#include "gnss/gnss.hpp"
#include "laps/laps.hpp"
#include "formats/linked_video.hpp"
#include "map/map_window.hpp"
#include "formats/open_file.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/plot_area.hpp"
#include "platform/gui/shell.hpp"
#include "windows/plot_window.hpp"
#include "workspace/process_settings.hpp"
#include "qxr/qxr_meta_view.hpp"
#include "gnss/gnss_settings.hpp"
#include "gnss/rtcm.hpp"
#include "gnss/rtk_window.hpp"
#include "stockage/analyse_dossier.hpp"
#include "map/terrain_altitude.hpp"
#include "stockage/storage_jobs.hpp"
#include "workspace/tile_tree.hpp"
#include "formats/video_telemetry.hpp"
#include "studio/ui/export_panel.hpp"
#include "video_window/video_window_state.hpp"
#include "widgets/command_palette.hpp"
#include "workspace/workspace.hpp"
#include "workspace/ui/live_workspace.hpp"

enum class Lang : std::uint8_t;  // prefs.hpp: Fr 0, En 1
struct Prefs;
class PrefsStore;
struct WorkspaceAutosave;

// The engine speed the sound analysis estimated, and whether it became the RPM_VIDEO channel.
// Its settings (the estimate switch and the cylinders among them) are App.sound's.
struct EngineSpeedState {
    std::optional<std::pair<std::vector<double>, std::vector<double>>> result;  // times, Hz
    bool applied = false;
    std::uint32_t applied_cylinders = 0;
    EngineSpeedSchedule schedule;  // which inputs the last run was for, and the one waiting
};

// How the application is started: the file to open, and where its preferences live. The
// preferences store is handed over whole, so that a note it made while the program's entry
// read it (a file set aside as unreadable) reaches the status bar.
struct AppStart {
    AppStart();
    AppStart(AppStart&&) noexcept;
    AppStart& operator=(AppStart&&) noexcept;
    ~AppStart();

    std::optional<std::filesystem::path> path;
    std::unique_ptr<keyring::Keyring> keyring;
    std::unique_ptr<PrefsStore> prefs;  // none: a store over `prefs_file` with `keyring`
    std::optional<std::filesystem::path> prefs_file;  // none: prefs_path()
    // The preferences and workspace files are written on threads of their own, so that no frame
    // waits for the disk (the program does; a test that reads them back keeps them in the frame).
    bool settings_in_background = false;
};

// What the program's entry reads before the window opens: the appearance and the language of
// the preferences, and the start state of App (the store that read them goes with it).
struct StartPrefs {
    Settings appearance;
    std::uint8_t lang = 0;
    AppStart start;
};
// Reads the preferences file (prefs_path()) with the desktop keyring. Never fails.
StartPrefs read_start_prefs(std::optional<std::filesystem::path> path);

struct MenuRequest;   // barre_menus.hpp
struct LayoutConfig;  // workspace_file.hpp

// The main session, the session the lap cuts derive from it, the laps and the comparison.
struct SessionLaps {
    std::optional<SessionData> session;      // the path of the open file is its `source`
    std::optional<SessionData> cut_session;  // derived by the lap cuts
    bool compare_mode = false;               // while set no derived session is built
    std::vector<CompareSelection> compare_selection;
    ComparedFiles compared_files;
    DeltaRefMode delta_ref_mode = DeltaRefMode::Fastest;
    std::optional<LapRef> chosen_delta_ref;             // designated with "Δréf"
    std::optional<std::size_t> mouse_offset_selection;  // the selection a drag shifts
    std::uint64_t selection_colour_counter = 0;         // selections made since the open
    std::string comparison_key;                         // the last one the update saw
    LapConfig lap_config;
    // The laps of the main session: one tag each (255: none), and the laps kept in the derived
    // session in the order the user chose them (empty: the whole file).
    std::size_t lap_count = 0;
    std::vector<Lap> laps;                         // of the main session
    std::vector<std::vector<double>> lap_sectors;  // per lap, its sector durations
    std::vector<std::uint8_t> lap_tags;
    std::vector<std::size_t> cuts;
    std::optional<std::size_t> reference_lap;  // chosen on the lap bar
    std::size_t selected_lap = 0;              // the highlighted lap card
    std::uint8_t sector_mode = 0;              // SectorMode of the lap cards
    std::uint8_t lap_order = 0;                // LapOrder of the lap cards
    std::vector<double> lap_max_speeds;        // km/h per lap, NaN when unknown
    std::vector<Seg> split_lines;              // of the current circuit
    bool laps_edited = false;                  // the lap list was changed by hand
    // The laps came with the recording (an OpenF1 car): the lap computation leaves them alone.
    bool fixed_laps = false;
    // The derived session's map to the recording, its length, its laps and their sectors.
    std::vector<CutSegment> cut_segments;
    double cut_duration = 0.0;
    std::vector<Lap> cut_laps;
    std::vector<std::vector<double>> cut_sectors;
    // Split mode, its marked cut times (ascending) and its pending confirmation.
    bool split_mode = false;
    std::vector<double> split_marks;
    bool split_confirm = false;
    std::vector<AliasConfig> aliases;
    std::vector<std::string> alias_channel_names;  // made by the last apply_channel_aliases
    // Every channel's calibration as the recording was installed (the file's units), given
    // back by a workspace restore before it applies its own.
    std::vector<InstalledCal> installed_cals;
    std::optional<FusionConfig> fusion;
    std::vector<CorrectedChannel> rtk_channels;  // the last corrected list applied
    Library circuits;
    GeoTransform track_georef{0.0, 0.0, 0.0, 0.1};
    EngineSpeedState engine_speed;
    FileMeta session_info;  // edited by the session-information window
    std::map<std::string, std::vector<std::string>> info_history;
    VehicleConfig vehicle;
    ReglagesGnss gnss_settings;
    std::optional<std::string> last_file;
    double vbo_utc_offset_h = 0.0;
    std::vector<double> elevation_values;         // the last elevation values received
    std::optional<TimeBase> elevation_time;       // their time base; none: the session's
    std::uint64_t session_id = 0;                 // raised by every install_session
    std::vector<AlignedChannel> aligned_channels;  // written by the last GNSS correction
    // Advanced by every rebinding of the curves, so that what reads channels without a curve
    // (the session summary's positions and speed) knows their values may have changed.
    std::uint64_t values_version = 0;
};

// The channel list pane: its search, A→Z flag, pinned names and collapsed groups, and the
// glossary it reads for hover texts.
struct ChannelListState {
    std::string search;
    bool sort_az = false;
    std::set<std::string> pins;
    std::set<std::string> collapsed_groups;
    std::map<std::string, std::string> glossary;
    ChannelListKept kept;  // what the list showed last
};

// The open flags and edit state of the dialogs; every one starts closed.
struct Dialogs {
    bool about_open = false;
    bool hide_about_on_startup = false;
    bool merge_open = false;
    std::vector<MergeSource> merge_sources;  // waiting in the merge dialog
    bool options_open = false;
    bool browse_open = false;
    std::optional<std::filesystem::path> browse_folder;  // the folder the browser listed
    bool session_info_open = false;
    bool session_info_modified = false;
    std::optional<std::string> session_info_message;
    bool session_info_error = false;  // the message tells of a failure
    std::vector<FolderEntry> browse_files;
    QxrMetaView qxr_meta;
    std::optional<ImportSettingsDialog> import_settings;  // none: the window is closed
    // A video import whose clocks share no instant with the open file, waiting for the
    // disjoint-clocks window.
    std::optional<PendingTelemetryImport> pending_telemetry_import;
    bool circuits_open = false;
    bool georef_open = false;  // the geo-reference window of pos_x/pos_y traces
    std::string circuit_name;
    bool vehicle_open = false;
    bool close_session_open = false;
    bool close_resets_layout = false;
    bool laps_window_open = false;
    bool aliases_open = false;
    bool glossary_open = false;
    std::string glossary_search;  // the glossary window's filter, kept while the program runs
    bool rover_window_open = false;
    std::string rover_filter;  // the rover data window's filter, kept while the program runs
    RoverListView rover_view;
    std::optional<LinkedVideoChoice> linked_video_choice;
    CommandPalette command_palette;  // Ctrl+K
};

// The RTCM files found beside the open data file, read by the GNSS correction dialog.
struct RtcmOffer {
    std::filesystem::path data_path;
    RtcmFiles files;
};

// The automatic GNSS correction running for an opened file.
struct GnssAutoJob {
    Receiver<AutoCorrectionMessage> rx;
    std::filesystem::path file;
};

// What the background jobs have told the shell so far.
struct Jobs {
    std::optional<GnssAutoJob> gnss_auto_job;
    std::optional<std::string> gnss_auto_status;  // the progress chip's text
    // The search for RTCM files beside the file just opened (reading every candidate whole is
    // too slow for a frame), the file it was started for, and the offer it found.
    Job<std::optional<RtcmFiles>> rtcm_search;
    std::filesystem::path rtcm_search_path;
    std::optional<RtcmOffer> rtcm_offer;
    std::optional<TerrainAltitudeJob> elevation;  // the terrain altitude download, while it runs
    ProposalTexts proposal_texts;  // the proposal window's lines for `rtcm_offer`
};

// The appearance and the language, copies of the preferences'.
struct Appearance {
    Settings settings;
    Lang lang{};                         // French
    std::uint8_t series_palette = 0xff;  // 0xff: not recorded yet
    std::uint8_t video_accel = 0;        // mirror of video_accel_mode
};

class App final : public platform::App, public OpenHost {
  public:
    // Reads the preferences again, sets the process-wide values from them, builds every
    // sub-record with its defaults and opens the command-line file, or else the last file when
    // it still exists. Never fails: a file that does not open leaves a status message.
    explicit App(AppStart start);
    ~App() override;

    // The per-frame update (mise_a_jour.cpp).
    void update(platform::Frame& frame) override;
    platform::Rgba clear_color() const override {
        return {8 / 255.f, 8 / 255.f, 8 / 255.f, 180 / 255.f};
    }

    // Builds the preferences record from the application and writes it at once.
    void save_prefs() override;
    // The record save_prefs writes.
    Prefs prefs_record() const;
    PrefsStore& prefs_store() { return *prefs_; }
    keyring::Keyring& keyring() { return *keyring_; }
    // The workspace file written at the end of each frame (made at the first save).
    std::shared_ptr<WorkspaceAutosave> workspace_store;
    // The settings files are written in the background (AppStart::settings_in_background).
    bool settings_in_background = false;
    // Once a frame: writes a preferences text again when its retry is due, and joins the
    // store's notes (a file set aside, a failed write) to the status message.
    void poll_prefs();

    // The session the data windows read: the derived one when it exists, else the main one.
    const SessionData* active_session() const {
        return data.cut_session ? &*data.cut_session : data.session ? &*data.session : nullptr;
    }

    // The requests the menus and windows left in this frame, carried out by the update right
    // after the menu bar (barre_menus.hpp).
    std::vector<MenuRequest> requests;
    // The native file and folder dialogs; none: zenity.
    dialogs::Dialogs* native_dialogs = nullptr;
    // The dialogs on screen, polled once a frame (file_chooser.hpp).
    FileChoosers file_choosers;
    // Set by the File menu's Quit: the window closes after this frame.
    bool quit_requested = false;
    // The fusion dock: its open flag and width, the wizard's step, the run in the background.
    bool fusion_dock_open = false;
    float fusion_dock_width = 0.0f;
    // The comparison panel's width, as the user dragged it (0: not drawn yet, kComparePanelWidth at
    // first).
    float compare_panel_width = 0.0f;
    FusionWizard fusion_wizard;
    FusionRun fusion_run;
    // The sound analysis: the video's sound, the estimate's run and the analyser's settings (the
    // one home of the estimate switch and the cylinders), and the estimator window's own state.
    SoundAnalysis sound;
    SoundWindowState sound_window;
    // The 3D view: its settings, caches, jobs and ground texture (scene3d/ui/view3d_window.hpp).
    Scene3dWindow scene3d;
    // The 3D Render window: its model, georeference, view and recorder (scene3d/ui/render3d_window.hpp).
    SplatWindow splat_window;
    // The studio: its layouts, library and file schedule, and its editor window's own state.
    StudioState studio;
    StudioWindowState studio_window;

    // ---- the open road (open_file.hpp) ----
    SessionData* main_session() override { return data.session ? &*data.session : nullptr; }
    void set_file_error(std::string text) override;
    void append_status_message(std::string text, bool is_error) override;
    std::optional<RemoteOriginPaths> remote_origin() override;
    void drop_remote_origin() override { storage.remote_source.reset(); }
    void install_session(SessionData loaded, std::optional<StoredQxr> stored) override;
    void open_linked_video(const LinkedVideoLookup& lookup) override;
    void set_linked_video_choice(LinkedVideoChoice choice) override {
        dialogs.linked_video_choice = std::move(choice);
    }
    std::vector<LinkedVideoCandidate> read_correspondances(
        const std::filesystem::path& qxr_path) override;
    void rebind_all_curves() override;
    // Moves the shared cursor (Workspace.cursor_time) to `t`; a time that is not a finite number
    // is refused and the cursor stays where it was. Every writer of the cursor goes through here.
    void set_cursor_time(double t) {
        if (std::isfinite(t)) workspace.cursor_time = t;
    }
    bool correction_auto() override { return data.gnss_settings.correction_auto; }
    void reset_auto_correction() override {
        jobs.gnss_auto_job.reset();
        jobs.gnss_auto_status.reset();
    }
    // Starts the job over a copy of the GNSS settings; it replaces an earlier one, whose later
    // messages are no longer read.
    void spawn_gnss_correction(const AutoCorrectionParams& params) override;
    void set_auto_correction_status(std::string text) override {
        jobs.gnss_auto_status = std::move(text);
    }
    void clear_correction_offer() override;
    void offer_rtcm_files(const std::filesystem::path& file, double t_start, double t_end) override;
    // Once a frame: takes the RTCM search's result when it has come.
    void poll_rtcm_offer();
    void set_last_file(std::string text) override { data.last_file = std::move(text); }

    SessionLaps data;
    Workspace workspace;
    Dialogs dialogs;
    std::optional<VideoWindow> video;  // the one video window
    // The studio export: its job, progress, last message, request flag and ticked laps.
    StudioExportState studio_export;
    Jobs jobs;
    // The rover data folder's listing, fetch and upload, and where the open file came from.
    StorageJobs storage;
    Appearance appearance;
    ChannelListState channel_list;
    OptionsUi options_ui;  // the options and MapTiler key windows (app/options.hpp)
    VchanEditorState vchan;  // the virtual channel window and the function reference
    RtkWindowState rtk_window;  // the GNSS correction window (gnss/ui/correction_window.hpp)
    // The folder analysis: its job, result, message, column widths (saved as the preferences'
    // analyse_colonnes) and window (stockage/ui/folder_analysis_window.hpp).
    FolderAnalysisState folder_analysis;
    F1DialogState f1;  // the OpenF1 download window (f1/ui/f1_dialogue.hpp)
    // Where the elevation requests go: the public services; tests point them at a local server.
    GeoServices geo;
    // A session's position source as the frame last found it (whether there is one, the first
    // pair's channels), with the session, channel count and values counter it is valid for: the
    // main session's, then the derived one's.
    struct KeptPositionSource {
        const SessionData* session = nullptr;
        std::uint64_t session_id = 0, values_version = 0;
        std::size_t channels = 0;
        bool any = false;
        std::pair<std::string, std::string> names;
    };
    mutable std::array<KeptPositionSource, 2> kept_position_source;

    // The messages: the last failure to open or save a file, the pending status message with its
    // error flag (any part an error), and the persistent notice.
    std::optional<std::string> file_error;
    std::optional<std::string> status_message;
    bool status_is_error = false;
    std::optional<std::string> status_warning;

  private:
    std::unique_ptr<keyring::Keyring> keyring_;
    std::unique_ptr<PrefsStore> prefs_;
};

// Forgets what belonged to the recording that was open, before another is installed or when the
// session closes: its laps (count, tags, reference, fixed flag, cuts and the cut session), the
// compared files and the comparison selection, the split marks, the session information, the
// kept elevation values, the kept corrected and aligned channels, the engine-speed estimate, the
// GNSS offer and the fusion run. The lap start rule, the aliases, the glossary and every setting
// stay. The session slots, the windows and the video are the caller's.
void forget_recording(App& app);
// Forgets the views the time windows shared and kept between frames (the linked x range, the
// followed period, each plot's kept bounds), so that the next recording's windows open on its
// own whole range. When a recording is installed and when the session closes.
void forget_shared_views(App& app);

// The workspace file's record applied to the application through apply_layout (aliases and their
// channels, glossary, the main session's formula channels, calibrations and filters, the tabs
// with their windows and maps, the mode, fusion, vehicle, MapTiler key, sort flag, mini-map,
// sound analyser and pins, then the laps recomputed); its video record is kept as read. Whether
// it was applied whole: false when memory ran out half-way (a status error is left).
bool restore_workspace(App& app, const LayoutConfig& config);
