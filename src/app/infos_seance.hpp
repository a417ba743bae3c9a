// The session information window: the driver, track, car, session, event, date, comment and
// custom fields of the open file, each text field offering what the user typed before; the edits
// are written back into a QXR file or travel with a QXR save.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/filemeta.hpp"

class App;

// At most this many texts are kept per history key.
inline constexpr std::size_t kInfoHistoryMax = 20;

// Up to 4 suggestions for the typed text: first the entries whose lower-cased form starts with
// the trimmed, lower-cased text without equalling it, then (for a non-empty text) those that
// contain it elsewhere, in list order.
std::vector<std::string> history_suggestions(const std::vector<std::string>& history,
                                             std::string_view typed);
// Puts the trimmed text at the front of the list (dropping entries equal to it ignoring case,
// and those past the 20th). An empty text, or a list already starting with exactly that text,
// is left alone. Whether the list changed.
bool remember_history_entry(std::vector<std::string>& history, std::string_view text);
// The history key of a custom field's values: "libre:" and the trimmed, lower-cased name.
std::string custom_value_key(std::string_view name);
// Records every current text of the record under its key (the six fixed fields, then the name
// and value of each custom field with a non-blank name). Whether the history changed.
bool record_info_history(std::map<std::string, std::vector<std::string>>& history,
                         const FileMeta& info);

// The session's `source` when its extension is "qxr" in any ASCII case and the file exists.
std::optional<std::filesystem::path> session_qxr_path(std::string_view source);

// What the window asked for in one frame.
struct SessionInfoRequests {
    bool edited = false;
    bool history_changed = false;
    bool save_into_file = false;
    bool save_as_qxr = false;
    bool revert = false;
    bool closed = false;
};

// Carries out the requests of a frame: the modified flag, the history recorded and saved with
// the preferences, the rewrite of the QXR file's information (and its upload), the QXR save
// dialog and the revert, in that order.
void apply_session_info_requests(App& app, const SessionInfoRequests& requests);

// The window "Informations de séance" / "Session information" (id "infos_seance") and its
// effects, while App.dialogs.session_info_open is set.
void session_info_window(App& app);
