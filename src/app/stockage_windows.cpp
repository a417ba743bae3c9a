// The shell's side of the storage windows.
#include "app/stockage_windows.hpp"

#include <cmath>

#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "platform/gui/repaint.hpp"

namespace fs = std::filesystem;

void pick_analysis_folder(App& app) {
    std::optional<fs::path> data_file;
    if (app.data.session && !app.data.session->source.empty())
        data_file = fs::path(app.data.session->source);
    choose_path(
        app, analysis_folder_request(app.folder_analysis, data_file),
        [](App& a, const fs::path& folder) { spawn_folder_analysis(a.folder_analysis, folder); });
}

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
    explicit AppRenameHost(App& app) : app_(app) {}
    std::optional<fs::path> open_data_file() const override {
        if (!app_.data.session || app_.data.session->source.empty()) return std::nullopt;
        return fs::path(app_.data.session->source);
    }
    void set_open_data_file(const std::string& path) override {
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
    if (clicks.rename && st.folder && st.result) {
        AppRenameHost host(app);
        apply_rename_action(st, *clicks.rename, host);
    }
    if (clicks.run_again && st.folder) spawn_folder_analysis(st, fs::path(*st.folder));
    if (clicks.choose_folder) pick_analysis_folder(app);
}

void folder_analysis_frame(App& app) {
    FolderAnalysisState& st = app.folder_analysis;
    if (poll_folder_analysis(st)) platform::request_repaint_after(0.1);
    if (!st.window_open) return;
    apply_folder_analysis_clicks(app, folder_analysis_window(st));
}
