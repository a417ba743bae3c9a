// The command palette: a keyboard-driven window that lists the application's commands, narrows
// them down as the user types (by label or shortcut, or by family with a trigger character typed
// first), and hands back the one chosen. It knows nothing of what a command does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/keys.hpp"

// One entry of the list, built by the caller.
struct Command {
    std::string id;             // identifies the row (with "xelo_palette_row")
    std::string label;          // shown, already in the current language
    std::string shortcut;       // shown at the right of the row; empty for none (such as "Ctrl +")
    std::string section;        // the group the command belongs to; empty for none
    std::string_view icon;      // a name of the embedded icon set (static text)
    std::int32_t trigger = -1;  // code point that selects this command's family ("#", "@"), or -1
    bool search_only = false;   // listed only once something is typed or a trigger is used
};

// The lower-cased labels and shortcuts of the last command list, made again only for the entries
// that changed, so typing in a long list stays cheap.
struct PaletteCache {
    struct Entry {
        std::string label, shortcut;              // as last seen
        std::string label_lower, shortcut_lower;  // their Unicode lower-case forms
    };
    std::vector<Entry> entries;
    // Brings the entries in line with `commands`.
    void update(std::span<const Command> commands);
};

// The palette's state, owned by the caller and kept across frames. While the palette is shown
// its text field holds the keyboard focus and owns `query` (ImGui writes the field's text back
// in every frame), so the caller sets the query while the palette is closed, as Ctrl+K does.
struct CommandPalette {
    std::string query;
    std::size_t selected = 0;  // position of the highlighted row in the listed commands
    bool open = false;
    mutable PaletteCache cache;
};

// A parsed query: the trigger in use (-1 for none) and the lower-cased search text.
struct PaletteQuery {
    std::int32_t trigger = -1;
    std::string text;
    bool operator==(const PaletteQuery&) const = default;
};

// The query trimmed of Unicode white space; when its first character is the trigger of some
// command, that trigger and the rest trimmed again and lower-cased; otherwise no trigger and the
// whole trimmed query lower-cased. An empty trimmed query gives no trigger and no text.
PaletteQuery parse_palette_query(std::string_view query, std::span<const Command> commands);

// Whether a command matches the lower-cased text: an empty text matches every command; otherwise
// its lower-cased label, or else its lower-cased shortcut, contains the text. The id and the
// section are never searched.
bool command_matches(std::string_view text, const Command& command);

// The indices into `commands` of the commands to list for the state's query, in the caller's
// order: those of the trigger in use (any, without one), leaving out search-only commands while
// nothing is typed and no trigger is used, that match the search text.
std::vector<std::size_t> filter_commands(const CommandPalette& state,
                                         std::span<const Command> commands);

// The palette's keys of this frame, each pressed without Ctrl (Shift and Alt ignored); every such
// press is removed from the frame's input, so the text field never sees them. Several presses
// of one key in a frame count once.
struct PaletteKeys {
    bool down = false, up = false, enter = false, escape = false;
};
PaletteKeys palette_keys(platform::KeyQueue& keys = platform::frame_keys());

// Whether K was pressed with Ctrl in this frame (Shift and Alt ignored); every such press is
// removed from the frame's input.
bool palette_toggle_key(platform::KeyQueue& keys = platform::frame_keys());

// One frame of the palette while `state.open`: reads its keys (Escape closes it at once, without
// drawing; Up and Down move the highlight; Enter chooses the highlighted command), draws the
// window "xelo_command_palette" at the top centre of the screen, 90 points below its top, and
// returns the position in `commands` of the command chosen in this frame (by Enter, or by a
// click on its row, which wins), closing the palette. Returns none at once while closed.
std::optional<std::size_t> show_command_palette(CommandPalette& state,
                                                std::span<const Command> commands);
