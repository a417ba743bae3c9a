// The application object: everything the main window shows and edits (the sessions, the
// workspace tabs, the dialogs' open flags, the jobs' receivers, the status message, the
// appearance and the language, a copy of every preference), built once before the first frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "XeloFramework/src/appearance.hpp"
#include "aliases.hpp"
#include "data.hpp"
#include "filemeta.hpp"
#include "laps.hpp"
#include "linked_video.hpp"
#include "ouvrir.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/shell.hpp"
#include "reglages_gnss.hpp"

enum class Lang : std::uint8_t;  // prefs.hpp: Fr 0, En 1
struct Prefs;
class PrefsStore;

// Zoom factors per mouse-wheel notch of the map and of the plot windows (1.01..2), and the video
// decoding choice (0 automatic, 1 graphics card, 2 processor). Set at start from the
// preferences; changed later by the menus and the options window; read from any thread.
inline std::atomic<double> wheel_factor_map{1.1};
inline std::atomic<double> wheel_factor_plot{1.1};
inline std::atomic<std::uint8_t> video_accel_mode{0};

// One ticked entry of the comparison: a compared file (none: the open file), a lap (none: the
// whole file), a time offset and a colour.
struct CompareSelection {
    std::optional<std::size_t> file;
    std::optional<std::size_t> lap;
    double offset_s = 0.0;
    platform::Color32 colour;
};

// One workspace tab. Its windows join the record when the plot windows land.
struct TabRecord {
    std::string name;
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

struct MenuState;  // barre_menus.hpp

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
    // Once a frame: writes a preferences text again when its retry is due, and joins the
    // store's notes (a file set aside, a failed write) to the status message.
    void poll_prefs();

    // The session the data windows read: the derived one when it exists, else the main one.
    const SessionData* active_session() const {
        return cut_session ? &*cut_session : session ? &*session : nullptr;
    }

    // The menus' state and this frame's requests (barre_menus.hpp); never null.
    std::unique_ptr<MenuState> menus;
    // Set by the File menu's Quit: the window closes after this frame.
    bool quit_requested = false;

    // ---- the open road (ouvrir.hpp) ----
    SessionData* main_session() override { return session ? &*session : nullptr; }
    void set_file_error(std::string text) override;
    void append_status_message(std::string text, bool is_error) override;
    const RemoteOriginPaths* remote_origin() override {
        return remote_source ? &*remote_source : nullptr;
    }
    void drop_remote_origin() override { remote_source.reset(); }
    void install_session(SessionData loaded, std::optional<StoredQxr> stored) override;
    void open_linked_video(const LinkedVideoLookup& lookup) override;
    void set_linked_video_choice(LinkedVideoChoice choice) override {
        linked_video_choice = std::move(choice);
    }
    std::vector<std::filesystem::path> read_correspondances(const std::filesystem::path&) override {
        return {};
    }
    void rebind_all_curves() override {}
    bool correction_auto() override { return gnss_settings.correction_auto; }
    void reset_auto_correction() override { gnss_auto_status.reset(); }
    void spawn_gnss_correction(const AutoCorrectionParams&) override {}
    void set_auto_correction_status(std::string text) override {
        gnss_auto_status = std::move(text);
    }
    void clear_correction_offer() override {}
    void offer_rtcm_files(const std::filesystem::path&, double, double) override {}
    void set_last_file(std::string text) override { last_file = std::move(text); }

    // ---- session, laps and comparison ----
    std::optional<SessionData> session;
    std::optional<SessionData> cut_session;
    bool compare_mode = false;
    std::vector<CompareSelection> compare_selection;
    LapConfig lap_config;
    std::vector<AliasConfig> aliases;
    FileMeta session_info;
    bool session_info_modified = false;
    std::map<std::string, std::vector<std::string>> info_history;
    ReglagesGnss gnss_settings;
    std::optional<std::string> last_file;
    std::optional<RemoteOriginPaths> remote_source;
    double vbo_utc_offset_h = 0.0;
    std::optional<std::string> file_error;

    // ---- workspace ----
    std::vector<TabRecord> tabs;
    std::size_t active_tab = 0;
    double cursor_time = 0.0;
    bool split_mode = false;
    std::vector<double> split_marks;
    bool split_confirm = false;
    bool lap_strip_open = true;
    bool tiles_mode = true;
    std::array<float, 4> analyse_colonnes{300.f, 300.f, 300.f, 300.f};

    // ---- dialogs, jobs and messages ----
    bool about_open = false;
    bool hide_about_on_startup = false;
    std::optional<LinkedVideoChoice> linked_video_choice;
    std::optional<std::string> gnss_auto_status;
    std::optional<std::string> status_message;
    bool status_is_error = false;
    std::optional<std::string> status_warning;

    // ---- appearance and language ----
    Settings settings;
    Lang lang{};                         // French
    std::uint8_t series_palette = 0xff;  // 0xff: not recorded yet
    std::uint8_t video_accel = 0;

  private:
    std::unique_ptr<keyring::Keyring> keyring_;
    std::unique_ptr<PrefsStore> prefs_;
};
