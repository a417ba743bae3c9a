// The preferences file: what belongs to the user rather than to a recording (appearance,
// language, last file, video decoding, wheel factors, standing-start settings, remembered widths
// and entries, the GNSS correction settings), its JSON form, and its reading and writing with the
// storage passwords kept in the desktop keyring.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "XeloFramework/src/appearance.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "stockage/credentials.hpp"
#include "laps/laps.hpp"
#include "platform/core/keyring.hpp"
#include "session/record_json.hpp"
#include "gnss/gnss_settings.hpp"
#include "workspace/lang_records.hpp"
#include "workspace/settings_file.hpp"

// The video-decoding choice, numbered as the process-wide choice: automatic, graphics card,
// processor. Written "auto", "carte", "processeur".
enum class VideoAccel : std::uint8_t { Auto, Carte, Processeur };

std::string_view video_accel_text(VideoAccel a);
// "auto", "carte", "processeur"; none for any other text.
std::optional<VideoAccel> parse_video_accel(std::string_view text);

// "System" → System, "Paper" or "Light" → Paper, "Night" or "Dark" → Night, "Oscilloscope",
// "Lab", "Draft"; any other text (case matters) → none.
std::optional<Theme> theme_from_legacy_text(std::string_view text);
// The variant name of a theme, as written in files.
std::string_view theme_variant_name(Theme theme);

// The appearance of a preferences file without `appearance`: theme Night, 13 points, filled
// buttons, scale 1. (An `appearance` object without `theme` gives Paper, the record's default.)
inline constexpr Settings kDefaultAppearance{Theme::Night, 13.0f, false, 1.0f};

// The preferences record. Initialisers are the values of absent keys (no key is required).
struct Prefs {
    Settings appearance = kDefaultAppearance;
    std::optional<std::string> theme;  // an older file's theme name; read, never written
    Lang lang = Lang::Fr;
    std::optional<std::string> last_file;
    double vbo_utc_offset_h = 0.0;
    bool hide_about_on_startup = false;
    std::optional<Lap0Config> lap0;
    std::vector<float> analyse_colonnes;  // folder-analysis column widths, points
    std::optional<std::string> accel_ffmpeg;
    std::optional<double> molette_carte;   // map wheel factor
    std::optional<double> molette_graphe;  // graph wheel factor
    std::map<std::string, std::vector<std::string>> historique_infos;
    std::optional<ReglagesGnss> donnees;

    friend bool operator==(const Prefs&, const Prefs&) = default;
};

// ---- JSON ----

// The appearance object: `theme` by variant name, `font_size`, `buttons` "Filled" or
// "Hairline", `scale`. A size or scale that is not finite is written 13 or 1.
void write_settings(RecordWriter& w, const Settings& s);
// Keys absent: theme Paper, 13, Filled, 1. `buttons` also takes a boolean (true: Hairline).
Result<void> read_value(const json::Value& v, Theme& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Settings& out, const json::Reader& r);

// The file's text: indented, keys in the file's order, each under its rule (`appearance`, `lang`,
// `last_file`, `vbo_utc_offset_h`, `hide_about_on_startup`, `lap0` always; `analyse_colonnes`
// and `historique_infos` when not empty; `accel_ffmpeg`, `molette_carte`, `molette_graphe` and
// `donnees` when set; `theme` never). Every `mot_de_passe` is written "". A number that may not
// be null and is not finite is written as its absent value (a column width as 300).
std::string serialize_prefs(const Prefs& prefs);

// Reads a preferences text: an object (keys in any order, unknown keys skipped at every level, a
// key given twice refused, `historique_infos` included) or the array of the values in the
// record's field order (`theme` second). Any error (malformed JSON, trailing text, a value of the
// wrong form, a name that is no variant) fails the whole text with the JSON reader's message.
// Passwords are taken as found and `theme` is left as read.
Result<Prefs> parse_prefs(std::string_view text);

// The older top-level `theme`: when present and the appearance is exactly kDefaultAppearance,
// the appearance takes theme_from_legacy_text of it (Night when it names none); `theme` is then
// unset in every case.
void resolve_legacy_theme(Prefs& prefs);

// ---- location and use ----

// The profile folder (USERPROFILE, else HOME) joined with ".pelmar_viewer_prefs.json"; the
// relative "pelmar_prefs.json" when neither is set.
std::filesystem::path prefs_path();

// A wheel factor as taken into use: 1.1 when unset or not finite, else kept within 1.01..2.
double wheel_factor(std::optional<double> stored);
// The four folder-analysis column widths: 300 each, replaced by the first four stored values
// that are finite and at least 60 (position by position).
std::array<float, 4> analysis_column_widths(std::span<const float> stored);
// The decoding choice of `accel_ffmpeg`: automatic when unset or not one of the three texts.
VideoAccel video_accel_choice(const std::optional<std::string>& stored);

// What the preferences take from the workspace file when they have no file of their own: its
// language and its older theme name. Given by the workspace code; none when that file gives no
// record.
struct WorkspaceLook {
    Lang lang = Lang::Fr;
    std::optional<std::string> theme;
};
using WorkspaceLookFn = std::function<std::optional<WorkspaceLook>()>;

// The look of a workspace file: its `lang` and its older `theme`; none when the file is missing
// or cannot be read (it is only read, never set aside: the workspace store reports it later).
std::optional<WorkspaceLook> workspace_file_look(const std::filesystem::path& path);
// The same for the workspace file of this user (layout_path()).
std::optional<WorkspaceLook> workspace_file_look();

// ---- the file ----

// The preferences file of one run: reading, writing with its retries, and the storage passwords
// in the keyring. For the UI thread. Texts for the status message collect in notes().
class PrefsStore {
  public:
    using Clock = SettingsWriter::Clock;

    PrefsStore(std::filesystem::path path, keyring::Keyring& keyring);

    // Never fails. A missing file, or one that cannot be read or parsed, gives the record of the
    // workspace file's look (its language, and the theme its older `theme` names, else Night) or
    // the default record. A file that exists but cannot be read or parsed is set aside under its
    // ".bad" name and reported; when it cannot be moved it is never overwritten this run.
    // Storage passwords: a non-empty `mot_de_passe` in the file is kept (it moves to the keyring
    // at the next write); an empty one takes the keyring's. The result has `theme` unset.
    Prefs load_prefs(const WorkspaceLookFn& workspace_look);

    // Writes the record: the storage passwords to the keyring (or the session only, without
    // one), then the file with "" for every password, through a temporary file. A failed write
    // is reported and kept for poll() to try again.
    void write_prefs(const Prefs& prefs, Clock::time_point now = Clock::now());
    // Once a frame: writes a kept text again when it is due (in the background: tells how the
    // last write went).
    void poll(Clock::time_point now = Clock::now());
    // Writes the file on a thread of its own from now on (SettingsWriter::write_in_background);
    // `written` is called there after each write.
    void write_in_background(std::function<void()> written) {
        writer_.write_in_background(std::move(written));
    }

    // The status texts gathered since the last call (oldest first).
    std::vector<StatusNote> take_notes();

    const SettingsWriter& writer() const { return writer_; }
    const LocationSecrets& secrets() const { return secrets_; }

  private:
    void note(std::optional<StatusNote> n);
    // A note of a reading: start-up reads the file twice, and each text is told once.
    void note_once(std::optional<StatusNote> n);

    SettingsWriter writer_;
    LocationSecrets secrets_;
    std::vector<StatusNote> notes_;
    std::vector<std::string> load_notes_;  // the texts reading has told so far
};
