// The application object's construction, its preferences record and the open road's set-up.
#include "mod.hpp"

#include <cmath>
#include <system_error>
#include <utility>

#include "app/barre_menus.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "prefs.hpp"
#include "statut.hpp"
#include "vchan.hpp"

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
    const Prefs prefs = out.start.prefs->load_prefs(look_of_workspace_file);
    out.appearance = prefs.appearance;
    out.lang = static_cast<std::uint8_t>(prefs.lang);
    return out;
}

App::App(AppStart start)
    : menus(std::make_unique<MenuState>()),
      keyring_(std::move(start.keyring)),
      prefs_(std::move(start.prefs)) {
    if (!keyring_) keyring_ = std::make_unique<keyring::FakeKeyring>();
    if (!prefs_)
        prefs_ = std::make_unique<PrefsStore>(start.prefs_file.value_or(prefs_path()), *keyring_);

    const Prefs prefs = prefs_->load_prefs(look_of_workspace_file);
    LANG.store(static_cast<std::uint8_t>(prefs.lang));

    wheel_factor_map.store(wheel_factor(prefs.molette_carte));
    wheel_factor_plot.store(wheel_factor(prefs.molette_graphe));
    // The stored text is compared with its surrounding blanks removed.
    std::optional<std::string> accel;
    if (prefs.accel_ffmpeg) accel = std::string(trim(*prefs.accel_ffmpeg));
    video_accel_mode.store(static_cast<std::uint8_t>(video_accel_choice(accel)));

    tabs.push_back({std::string(tr("Panneau 1", "Panel 1"))});

    for (const char* target : {"gps_lat", "gps_lng", "acc_y", "acc_x"})
        aliases.push_back({target, {}});

    hide_about_on_startup = prefs.hide_about_on_startup;
    about_open = !hide_about_on_startup;

    settings = prefs.appearance;
    lang = prefs.lang;
    last_file = prefs.last_file;
    vbo_utc_offset_h = prefs.vbo_utc_offset_h;
    lap_config.lap0 = prefs.lap0;
    info_history = prefs.historique_infos;
    gnss_settings = prefs.donnees.value_or(ReglagesGnss{});
    video_accel = video_accel_mode.load();
    analyse_colonnes = analysis_column_widths(prefs.analyse_colonnes);

    if (start.path) {
        open_data_file(*this, *start.path);
    } else if (last_file) {
        std::error_code ec;
        const fs::path last(*last_file);
        if (fs::exists(last, ec) && !ec) open_data_file(*this, last);
    }
}

App::~App() = default;

Prefs App::prefs_record() const {
    Prefs p;
    p.appearance = settings;
    p.lang = lang;
    p.last_file = last_file;
    p.vbo_utc_offset_h = vbo_utc_offset_h;
    p.hide_about_on_startup = hide_about_on_startup;
    p.lap0 = lap_config.lap0;
    p.analyse_colonnes.assign(analyse_colonnes.begin(), analyse_colonnes.end());
    p.accel_ffmpeg =
        std::string(video_accel_text(static_cast<VideoAccel>(video_accel > 2 ? 0 : video_accel)));
    p.molette_carte = wheel_factor_map.load();
    p.molette_graphe = wheel_factor_plot.load();
    p.historique_infos = info_history;
    p.donnees = gnss_settings;
    return p;
}

void App::save_prefs() { prefs_->write_prefs(prefs_record()); }

void App::poll_prefs() {
    prefs_->poll();
    for (StatusNote& note : prefs_->take_notes())
        ::append_status_message(*this, std::move(note.text), note.is_error);
}

void App::set_file_error(std::string text) {
    file_error = text;
    ::append_status_message(*this, std::move(text), true);
}

void App::append_status_message(std::string text, bool is_error) {
    ::append_status_message(*this, std::move(text), is_error);
}

// The least of the post-load set-up: the new main session with its formula channels computed,
// the file's recorded lap settings and aliases, its metadata for the information window, and its
// import remarks as the status message. The lap list, the derived session and the workspace
// restore join here as they land.
void App::install_session(SessionData loaded, std::optional<StoredQxr> stored) {
    recompute_virtual_channels(loaded);
    if (stored) {
        if (stored->laps) lap_config = *stored->laps;
        if (!stored->aliases.empty()) aliases = stored->aliases;
    }
    std::error_code ec;
    const fs::path source(loaded.source);
    if (!loaded.source.empty() && fs::exists(source, ec) && !ec)
        session_info = read_file_meta(loaded.source);
    else
        session_info = FileMeta{};
    session_info_modified = false;
    status_message = join_status_texts(loaded.warnings);
    status_is_error = false;
    file_error.reset();
    cut_session.reset();
    cursor_time = 0.0;
    session = std::move(loaded);
}

void App::open_linked_video(const LinkedVideoLookup& lookup) {
    if (const auto* missing = std::get_if<LinkMissing>(&lookup)) {
        append_status_message(trf("Vidéo liée introuvable dans le dossier du fichier : {}",
                                  "Linked video not found in the file's folder: {}", missing->text),
                              true);
    }
}
