// The channel glossary window: every channel of the session and every described name in one
// sorted list with a description field each, a filter, and the whole glossary exported to and
// imported from a JSON file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/data.hpp"

class App;

using Glossary = std::map<std::string, std::string>;

// The names the window lists, kept between frames: the session's names sorted once (and sorted
// again only when the session's names differ from the copy), merged each frame with the
// glossary's names, and filtered again only when the merged rows (the same names at the same
// places) or the search text changed. Steady frames allocate nothing.
struct GlossaryNames {
    std::vector<std::string> session_names;   // the copy, in session order
    std::vector<std::uint32_t> session_order; // indices of session_names, sorted, distinct
    // A listed name and its description in the glossary (null: none).
    struct Row {
        std::string_view name;
        const std::string* description = nullptr;
    };
    std::vector<Row> names;  // every name, byte order, distinct
    std::vector<Row> shown;  // those the filter keeps
    std::vector<Row> spare;  // this frame's merge, before it is compared with `names`
    std::string filtered_search;  // the search text `shown` was filtered with
    bool filtered = false;
    std::size_t rebuilds = 0;  // how often the session's names were sorted
    std::size_t filters = 0;   // how often `shown` was filtered
};
// Fills `names` and `shown` for this frame. The filter is the search text trimmed and lower-
// cased (ASCII): a name is kept when its lower-cased form contains it; an empty filter keeps
// all. The views stay valid until the glossary or the session changes.
void list_glossary_names(GlossaryNames& out, const SessionData* session,
                         const Glossary& glossary, std::string_view search);

// The editing rule of a row: a text that is not blank once trimmed becomes the name's
// description as typed; a blank one removes the name's entry.
void edit_description(Glossary& glossary, std::string_view name, const std::string& text);

// The export text: every entry, sorted by channel in byte order, as the indented JSON array.
std::string glossary_export_text(const Glossary& glossary);
// Reads an export (object elements or two-string arrays) and stores each description under its
// channel in file order, replacing what was there; other entries stay. A text that is not
// UTF-8 or not a valid glossary changes nothing. Whether it was taken.
bool import_glossary(Glossary& glossary, std::string_view text);
// The same from a file (a file that cannot be read changes nothing).
bool import_glossary_file(Glossary& glossary, const std::filesystem::path& path);
// Writes the export to `path`, replacing the file there; a failure is not reported.
void export_glossary_file(const Glossary& glossary, const std::filesystem::path& path);

// What the window's buttons asked for in one frame.
struct GlossaryActions {
    bool export_json = false;
    bool import_json = false;
};
// The window's content over the main session (may be null), the glossary and the search text:
// the rows' edits are applied here; the buttons are returned.
GlossaryActions channel_description_editor(const SessionData* session, Glossary& glossary,
                                           std::string& search);
// The buttons' effects: the save dialog (filter "JSON", proposed "glossaire.json") then the
// export, the open dialog then the import.
void apply_glossary_actions(App& app, const GlossaryActions& actions);

// The window "Glossaire des canaux" / "Channel glossary" (id "glossaire_canaux"), drawn while
// App.dialogs.glossary_open is set.
void glossary_window(App& app);
