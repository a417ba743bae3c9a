// The shell's side of the storage windows.
#include "app/stockage_windows.hpp"

#include <cmath>
#include <utility>

#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "formats/open_file.hpp"
#include "gnss/correction_auto.hpp"
#include "platform/gui/repaint.hpp"

namespace fs = std::filesystem;

void pick_analysis_folder(App& app) {
    // Stays empty without a session or when the session has no source, and the request is then
    // built from the analysis state alone.
    std::optional<fs::path> data_file;
    if (app.data.session && !app.data.session->source.empty())
        data_file = fs::path(app.data.session->source);
    choose_path(
        app, analysis_folder_request(app.folder_analysis, data_file),
        [](App& a, const fs::path& folder) { spawn_folder_analysis(a.folder_analysis, folder); });
}

// Widths are taken only once the pointer is released, so that dragging a column does not save the
// preferences at each frame. With 120 stored, a reported 120.4 changes nothing, while 121.3 is
// stored as 121; the same 121.3 in the next frame is then within the half-point slack and saves
// nothing more. One column past the slack is enough to store all four.
bool take_column_widths(App& app, const std::optional<std::array<float, 4>>& widths,
                        bool pointer_held) {
    if (!widths || pointer_held) return false;
    std::array<float, 4>& stored = app.folder_analysis.column_widths;
    bool changed = false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::abs((*widths)[i] - stored[i]) > 0.5f) changed = true;
    if (!changed) return false;
    for (std::size_t i = 0; i < 4; ++i) stored[i] = std::round((*widths)[i]);
    app.save_prefs();
    return true;
}

namespace {

// The application as a rename sees it: the open data file follows its new name, and the last
// file of the preferences with it; the video window follows its video's.
class AppRenameHost final : public RenameHost {
  public:
    // Keeps a reference to the application, so a host must not outlive it; the one made below
    // lasts for a single rename.
    explicit AppRenameHost(App& app) : app_(app) {}
    std::optional<fs::path> open_data_file() const override {
        if (!app_.data.session || app_.data.session->source.empty()) return std::nullopt;
        return fs::path(app_.data.session->source);
    }
    void set_open_data_file(const std::string& path) override {
        // The setters test for a session or a video themselves, so calling them with nothing open
        // does nothing.
        if (app_.data.session) app_.data.session->source = path;
    }
    void set_last_file(const std::string& path) override { app_.data.last_file = path; }
    void save_prefs() override { app_.save_prefs(); }
    std::optional<fs::path> open_video() const override {
        if (!app_.video) return std::nullopt;
        return app_.video->path;
    }
    void set_open_video(const std::string& path) override {
        if (app_.video) follow_video_rename(*app_.video, fs::path(path));
    }
    void reset_video_marker() override {
        if (app_.video) reset_video_lookups(*app_.video);
    }

  private:
    App& app_;
};

}  // namespace

void apply_folder_analysis_clicks(App& app, const FolderAnalysisClicks& clicks) {
    FolderAnalysisState& st = app.folder_analysis;
    take_column_widths(app, clicks.column_widths, clicks.pointer_held);
    // A rename needs both the folder and its result, so a click that comes without them is
    // dropped.
    if (clicks.rename && st.folder && st.result) {
        AppRenameHost host(app);
        apply_rename_action(st, *clicks.rename, host);
    }
    // Placed after the rename, so that one asked for in the same frame is handled first. The path
    // is a separate copy, which stays valid if the state's folder changes during the call.
    if (clicks.run_again && st.folder) spawn_folder_analysis(st, fs::path(*st.folder));
    if (clicks.choose_folder) pick_analysis_folder(app);
}

void folder_analysis_frame(App& app) {
    FolderAnalysisState& st = app.folder_analysis;
    // Polled before the window is tested, so that a run still delivers its result while the window
    // is closed. The repaint request brings the next poll even without user input.
    if (poll_folder_analysis(st)) platform::request_repaint_after(0.1);
    if (!st.window_open) return;
    apply_folder_analysis_clicks(app, folder_analysis_window(st));
}

namespace {

// Replaces the pending status message.
void set_status_text(App& app, std::string text, bool is_error) {
    app.status_message = std::move(text);
    app.status_is_error = is_error;
}

}  // namespace

void open_file_dialog(App& app) {
    // The rover folder serves as a starting place only when it is local; the protocol test is
    // passed along with the path for that.
    const Emplacement& rover = app.data.gnss_settings.rover;
    choose_path(
        app,
        open_file_request(dialog_start_folder(rover.protocole == Protocole::Local, rover.chemin)),
        [](App& a, const fs::path& p) { open_data_file(a, p); });
}

// Only starts the transfer; poll_rover_jobs later receives the file and opens it.
void choose_rover_entry(App& app, const RemoteEntry& entry) {
    (void)spawn_rover_fetch(app.storage, app.data.gnss_settings.rover, entry);
}

// The three jobs are polled independently, so one call can settle several. Each is cleared either
// when its result arrives or when its sender has gone without one; otherwise it would count as
// running forever and keep the repaints coming.
bool poll_rover_jobs(App& app) {
    StorageJobs& jobs = app.storage;
    if (jobs.listing.valid()) {
        if (auto listed = jobs.listing.try_recv()) {
            // Stored as received, with no test for an error here.
            jobs.last_listing = std::move(*listed);
            jobs.listing = {};
        } else if (jobs.listing.disconnected()) {
            jobs.listing = {};
        }
    }
    if (jobs.fetch) {
        if (auto fetched = jobs.fetch->rx.try_recv()) {
            // The job is moved out and cleared before the file is opened, so the slot is already
            // free by then, while the location and entry name remain available in the local copy.
            RoverFetch fetch = std::move(*jobs.fetch);
            jobs.fetch.reset();
            if (*fetched) {
                // The double star unwraps the optional and then the result, giving the path of the
                // received file. The source is recorded before that file is opened.
                jobs.remote_source = RemoteSource{fetch.location, fetch.entry.name, **fetched};
                app.dialogs.rover_window_open = false;
                open_data_file(app, **fetched);
            } else {
                // On a failure the rover window is left as it was, so an open one allows another
                // choice.
                set_status_text(app, fetched->error(), true);
            }
        } else if (jobs.fetch->rx.disconnected()) {
            jobs.fetch.reset();
        }
    }
    if (jobs.upload.valid()) {
        if (auto sent = jobs.upload.try_recv()) {
            if (*sent) {
                set_status_text(
                    app, trf("{} envoyé dans les données.", "{} sent to the data folder.", **sent),
                    false);
            } else {
                set_status_text(
                    app, trf("Envoi impossible : {}", "Upload failed: {}", sent->error()), true);
            }
            jobs.upload = {};
        } else if (jobs.upload.disconnected()) {
            jobs.upload = {};
        }
    }
    // Evaluated after the clearing above, so a job that finished in this call no longer counts.
    return jobs.listing.valid() || jobs.fetch || jobs.upload.valid();
}

void rover_data_frame(App& app) {
    // Polling comes before the window test, so transfers finish with the window closed; a fetch
    // that succeeds also closes the window in time for that test.
    const bool running = poll_rover_jobs(app);
    // The automatic GNSS job is not polled here, but it needs frames to keep coming too.
    if (running || app.jobs.gnss_auto_job) platform::request_repaint_after(0.2);
    if (!app.dialogs.rover_window_open) return;
    const RoverBrowserActions actions =
        rover_data_window(app.dialogs.rover_view, app.dialogs.rover_filter, app.storage,
                          app.data.gnss_settings.rover, app.dialogs.rover_window_open);
    if (actions.refresh) spawn_rover_listing(app.storage, app.data.gnss_settings.rover);
    if (actions.local_file) {
        // Closed before the file dialog is asked for, so the rover window does not stay open
        // behind it.
        app.dialogs.rover_window_open = false;
        open_file_dialog(app);
    }
    if (actions.chosen) choose_rover_entry(app, *actions.chosen);
}
