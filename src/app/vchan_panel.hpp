// The "Virtual channels" window: the formula channels of the main session (edit, delete) and its
// computed channels (read-only), the form that adds or updates a formula channel, the list of the
// session's channels whose names a click inserts into the formula, and the context menu of a row
// of the channel list. The formula function reference lives in vchan_reference.hpp.
//
// What a click does lives in the plain functions below (tested without drawing); the draw
// functions only map widgets onto them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/vchan_panel_records.hpp"
#include "app/vchan_reference.hpp"
#include "session/data.hpp"
#include "plots/time_menu_state.hpp"

class App;

// ---- what the clicks do ----

// The channels whose `computed` flag is set and that have no formula, in session order (the
// formula channels are formula_channel_indices of vchan.hpp).
std::vector<std::size_t> computed_channel_indices(const SessionData& session);
// The channels whose name, lower-cased, contains `filter` trimmed and lower-cased (all for an
// empty filter), in session order.
std::vector<std::size_t> available_channel_indices(const SessionData& session,
                                                   std::string_view filter);
// "ƒ name", followed by " [unit]" when the channel has a calibration with a unit.
std::string vchan_label(const Channel& channel);

// Loads the formula channel at `index` into the form and opens the window; nothing for an index
// outside `channels` or a channel without formula.
void begin_edit_virtual_channel(VchanEditorState& state, std::span<const Channel> channels,
                                std::size_t index);
// Appends a reference to the channel at the end of the formula: the bare name when the lexer
// reads it whole (is_bare_formula_name), else "[name]"; one space first unless the formula is
// empty or ends with ",", " " or "(".
void insert_channel_into_formula(VchanEditorState& state, std::string_view channel_name);

// "Nouveau" / "New": the form emptied and back to creating, no message.
void clear_virtual_channel_form(VchanEditorState& state);
// "Ajouter" / "Add" (no loaded name) or "Mettre à jour" / "Update": checks the trimmed name (not
// empty, not borne by another channel, compared byte for byte) and parses the formula; a refusal
// only sets `error`. An add appends the channel and empties the form; an update renames the
// loaded channel, sets its formula and unit and keeps the form. Then every formula channel is
// recomputed. True when the session changed.
bool submit_virtual_channel(VchanEditorState& state, SessionData& session);
// The trash button of a formula row: the channel removed (the form emptied when it was the one
// being edited) and every formula channel recomputed. False for an index outside the session.
bool delete_virtual_channel(VchanEditorState& state, SessionData& session, std::size_t index);

// ---- drawing ----

// Draws the window while `open` is set (title "Canaux virtuels" / "Virtual channels", 460 wide,
// a close button that clears `open`); true when a channel was added, updated or deleted.
bool vchan_window(VchanEditorState& state, SessionData& session);
// The window's body; the same result.
bool vchan_panel(VchanEditorState& state, SessionData& session);
// The row of form buttons; a successful add or update sets `changed`.
void vchan_editor(VchanEditorState& state, SessionData& session, bool& changed);

// A choice made in a channel's context menu, applied by the channel list.
using ChannelEdit = std::variant<ChannelFilterEdit, ChannelCalEdit>;
// The body of the context menu of a channel row (inside the open popup): the name, the channel's
// filter and linearization entries (a choice is appended to `actions`) and, for a formula
// channel, "Modifier la formule…" / "Edit formula…", which sets `edit_request` to `index` and
// closes the menu.
void channel_context_menu(const SessionData& session, std::size_t index,
                          std::vector<ChannelEdit>& actions,
                          std::optional<std::size_t>& edit_request);

// ---- in the application ----

// The frame's step: the function reference every frame; the virtual channel window while a main
// session is loaded. After a change the curves of every window are bound again to the channels
// they showed (following a renamed channel), and the live windows that show a formula channel
// have their ranges re-fitted.
void virtual_channel_windows(App& app);
