// The open-file front door: the road of every data file the user opens (QXR file with its linked
// video, or a logger file through the importer chooser) up to the installed session, and the
// open dialog. The application object is reached through OpenHost, which the shell implements.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/aliases.hpp"
#include "session/data.hpp"
#include "formats/importers.hpp"
#include "formats/lap_config_records.hpp"
#include "formats/linked_video.hpp"
#include "platform/core/dialogs.hpp"

// What a QXR file records beside its session and hands to the post-load set-up.
struct StoredQxr {
    std::optional<LapConfig> laps;
    std::vector<AliasConfig> aliases;
};

// Where the current local copy of a remote file came from (the paths only; the location stays
// in the shell).
struct RemoteOriginPaths {
    std::filesystem::path local_path;
    std::string remote_path;
};

// What the automatic GNSS correction thread is given.
struct AutoCorrectionParams {
    std::optional<std::pair<double, double>> approx_position;  // latitude, longitude (°)
    std::filesystem::path file;
    std::string place;
    // The name whose stem identifies the rover's RTCM file: the remote file's name for the local
    // copy of a remote file, else the file's own name.
    std::string source_name;
    double epoch_utc = 0.0;
    double t_min = 0.0;
    double t_max = 0.0;
};

// The parts of the application the open road reads and writes.
class OpenHost {
  public:
    virtual ~OpenHost() = default;
    virtual SessionData* main_session() = 0;
    // Replaces `file_error` by the text.
    virtual void set_file_error(std::string text) = 0;
    // Joins a text to the pending status message (the status bar's joining rule).
    virtual void append_status_message(std::string text, bool is_error) = 0;
    virtual std::optional<RemoteOriginPaths> remote_origin() = 0;
    virtual void drop_remote_origin() = 0;
    // The post-load set-up: replaces the main session and the status message (the warnings),
    // clears file_error, the correction offer and laps_erased, and goes on with the lap set-up.
    virtual void install_session(SessionData session, std::optional<StoredQxr> stored) = 0;
    virtual void open_linked_video(const LinkedVideoLookup& lookup) = 0;
    virtual void set_linked_video_choice(LinkedVideoChoice choice) = 0;
    // The videos the folder's links file pairs with this file (empty when none).
    virtual std::vector<LinkedVideoCandidate> read_correspondances(
        const std::filesystem::path& qxr_path) = 0;
    virtual void rebind_all_curves() = 0;
    virtual bool correction_auto() = 0;
    // Drops the previous automatic-correction receiver and clears its status text.
    virtual void reset_auto_correction() = 0;
    // Starts the correction thread with a copy of the GNSS settings and keeps its receiver.
    virtual void spawn_gnss_correction(const AutoCorrectionParams& params) = 0;
    virtual void set_auto_correction_status(std::string text) = 0;
    virtual void clear_correction_offer() = 0;
    // Looks for RTCM files beside `file` over [t_start, t_end] (Unix seconds) and keeps an offer
    // when usable ones are found.
    virtual void offer_rtcm_files(const std::filesystem::path& file, double t_start,
                                  double t_end) = 0;
    virtual void set_last_file(std::string text) = 0;
    virtual void save_prefs() = 0;
};

// The whole road of an opened file; the outcome is the host's state. A failed read only
// replaces file_error (and drops a remote origin that names another file).
void open_data_file(OpenHost& host, const std::filesystem::path& path);

// True when the path's extension is "qxr" in any ASCII letter case.
bool is_qxr_path(const std::filesystem::path& path);

// The median of a channel's finite non-zero values (upper middle for an even count); none
// without such a channel or value.
std::optional<double> channel_median(const SessionData& session, std::string_view name);

// The parameters of the automatic correction for the installed session, or none when it must
// not start (already corrected, no epoch after 2000, no position channel, no time span).
std::optional<AutoCorrectionParams> auto_correction_params(const SessionData& session,
                                                           const std::filesystem::path& path,
                                                           const RemoteOriginPaths* origin);

// The `source` of the session when it names an existing regular file with the extension qxr.
std::optional<std::filesystem::path> current_qxr_path(const SessionData* main_session);

// The start folder of the open dialog: the rover location's trimmed path when the location is
// local and the path names an existing folder.
std::optional<std::filesystem::path> dialog_start_folder(bool rover_is_local,
                                                         std::string_view rover_path);

// The filters of the open dialog, names in the current language: every extension of the file
// formats together, then one filter per format.
std::vector<dialogs::FileFilter> open_dialog_filters();
// The single filter of the QXR metadata viewer's dialog.
dialogs::FileFilter qxr_dialog_filter();

// The open dialog's request: those filters, starting in `start_folder` when given. The file
// chosen in it goes to open_data_file.
dialogs::OpenRequest open_file_request(std::optional<std::filesystem::path> start_folder);

// The request of the QXR metadata viewer's dialog: its one filter, starting in the folder of the
// file the viewer shows, else in that of current_qxr_path.
dialogs::OpenRequest qxr_metadata_request(const std::optional<std::filesystem::path>& shown_file,
                                          const SessionData* main_session);
