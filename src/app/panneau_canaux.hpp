// The channel list pane at the left of the main window: the main session's channels, searched
// (with the channel picker's matching), sorted A→Z or in file order, folded into groups by name
// prefix with the pinned channels on top; a row opens its channel in a new time graph on a
// double click, is dragged onto a data window, pinned, or reached by its channel menu. What the
// rows ask is applied after the list, in one place.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/panneau_canaux_records.hpp"
#include "session/data.hpp"
#include "session/session.hpp"
#include "plots/time_menu_state.hpp"

class App;
struct PlotWindow;

// The drag-and-drop payload type of a dragged channel: its index in the main session's channel
// list, as a 64-bit unsigned integer.
inline constexpr const char* kChannelPayload = "ostrale_channel";

// The indices of the channels whose lower-cased name holds the trimmed, lower-cased query (all
// for an empty one): by lower-cased name (byte order, stable) with `sort_az`, else file order.
std::vector<std::size_t> channel_names_sorted(std::span<const Channel> channels,
                                              std::string_view query, bool sort_az);

// The group of a channel name: the part before its first space, "." or "_".
std::string channel_group_key(std::string_view name);

// The rows of `list` (the sorted matches): the pinned group first when it has a channel, then the
// prefix groups in order of their first channel; collapsed groups keep only their header.
std::vector<ChannelListRow> channel_list_rows(std::span<const Channel> channels,
                                              std::span<const std::size_t> list,
                                              const std::set<std::string>& pins,
                                              const std::set<std::string>& collapsed);

// The rate and unit text of a row: "" for r ≤ 0, "{:.2} Hz" below 1, "{:.0} Hz" from 1 up; with a
// non-empty unit, that text, two spaces and the unit.
std::string channel_rate_text(double rate_hz, const std::optional<std::string>& unit);
// The header text of a prefix group: "{key}  ({count})".
std::string group_header_text(std::string_view key, std::uint64_t count);

// Brings `kept` up to date with the session (of identity `session_id`, rebound `values_version`
// times) and the list's settings; true when it was made again.
bool refresh_channel_list(ChannelListKept& kept, const SessionData& session,
                          std::uint64_t session_id, std::uint64_t values_version,
                          std::string_view search, bool sort_az,
                          const std::set<std::string>& pins,
                          const std::set<std::string>& collapsed);

// The requests the rows left in one frame.
struct ChannelListRequests {
    std::vector<std::string> pin_toggles;
    std::vector<std::string> group_toggles;
    std::optional<std::size_t> open;
    std::optional<std::size_t> edit_virtual;
    std::vector<ChannelCalEdit> calibrations;
    std::vector<ChannelFilterEdit> filters;
};
// Applies them in order: the channel edits (on the main and the derived session, then every
// curve recomputed), the open request (a new time graph on that channel), the pin toggles, the
// group toggles (a name toggled twice comes back as it was). The virtual-channel edit request
// waits for the editor form.
void apply_channel_list_requests(App& app, const ChannelListRequests& requests);

// The pane: a left panel "xelo_list_pane" of `width` points by default, resizable from
// min(width, 96) up, below the menu bar and above the lap strip. Records its width in
// App.workspace.pane_left.
void list_pane_panel(App& app, float width);
// The pane's content.
void channel_panel(App& app);

// Makes the rectangle a drop target for a dragged channel; a release over it adds the channel to
// the window (drop_channel). True when a channel was added.
bool channel_drop_target(PlotWindow& window, const SessionData& session, ImVec2 min, ImVec2 max);
